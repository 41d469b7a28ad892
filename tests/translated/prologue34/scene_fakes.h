// Recording fakes of the scene tests: each callee registered under a name,
// every call kept (a scene makes thousands, more than the harness log holds)
// with the words on the stack, and read back by name or as a trace of names.
// A real C-library shim without side effects on memory (_fstrlen, rand) can
// stand behind a fake: it runs on a copy of the registers and its AX and DX
// are handed back.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/poll.h"
#include "tests/support/guest_harness.h"

struct SceneCallee {
    const char *name;
    int fake;
    void (*action)(CpuContext *);
    FarFn shim;
};

struct SceneCall {
    int callee;
    uint16_t stack[14];  // return offset and segment, then the arguments
};

inline std::vector<SceneCallee> g_scene_callees;
inline std::vector<SceneCall> g_scene_log;

inline void scene_fakes_reset() {
    g_scene_callees.clear();
    g_scene_log.clear();
}

inline void scene_record(size_t k, CpuContext *c) {
    SceneCall call{(int)k, {}};
    for (int i = 0; i < 14; ++i) call.stack[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 2 * i));
    g_scene_log.push_back(call);
    const SceneCallee &e = g_scene_callees[k];
    if (e.action) e.action(c);
    if (e.shim) {
        CpuContext tmp = *c;
        e.shim(&tmp);
        g_gh_fakes[e.fake].ax = tmp.AX;
        c->DX = tmp.DX;
    }
}

template <size_t K>
void scene_trampoline(CpuContext *c) {
    scene_record(K, c);
}

template <size_t... K>
constexpr std::array<void (*)(CpuContext *), sizeof...(K)> scene_trampolines(std::index_sequence<K...>) {
    return {{&scene_trampoline<K>...}};
}

inline const auto kSceneTrampolines = scene_trampolines(std::make_index_sequence<GH_FAKES>());

inline int scene_fake(const char *name, uint16_t seg, uint16_t off, void (*action)(CpuContext *) = nullptr,
                      FarFn shim = nullptr) {
    for (const SceneCallee &e : g_scene_callees)
        if (std::strcmp(e.name, name) == 0) return e.fake;  // a test's own fake of that name came first
    const size_t k = g_scene_callees.size();
    const int f = gh_fake(seg, off, name, GH_RET_FAR, 0, -1, kSceneTrampolines[k]);
    g_scene_callees.push_back({name, f, action, shim});
    return f;
}

inline int scene_shim(const char *name, uint16_t seg, uint16_t off) {
    return scene_fake(name, seg, off, nullptr, crt_shim_lookup(name));
}

inline const char *scene_name(const SceneCall &call) { return g_scene_callees[(size_t)call.callee].name; }

inline std::vector<const SceneCall *> scene_calls(const char *name) {
    std::vector<const SceneCall *> v;
    for (const SceneCall &call : g_scene_log)
        if (std::strcmp(scene_name(call), name) == 0) v.push_back(&call);
    return v;
}

// Argument word i of a call.
inline uint16_t scene_arg(const SceneCall *call, int i) { return call->stack[2 + i]; }

// The names of the calls in order, those named in `skip` (" a b ") left out.
inline std::string scene_trace(const char *skip = "") {
    std::string s;
    for (const SceneCall &call : g_scene_log) {
        const std::string n = scene_name(call);
        if (std::strstr(skip, (" " + n + " ").c_str())) continue;
        s += (s.empty() ? "" : " ") + n;
    }
    return s;
}

// The segment word of the destination of every clear ("clear" and "clear2"),
// in call order.
inline std::vector<uint16_t> scene_clear_segs() {
    std::vector<uint16_t> v;
    for (const SceneCall &k : g_scene_log) {
        const std::string n = scene_name(k);
        if (n == "clear" || n == "clear2") v.push_back(k.stack[3]);
    }
    return v;
}

// DialogueTable entry i of the DGROUP at ds, the line placed at `lines` + 64 i.
inline void scene_set_line(uint16_t ds, uint16_t lines, int i, const char *text) {
    const uint16_t at = (uint16_t)(lines + 64 * i);
    mem_write_block(ds, at, text, std::strlen(text) + 1);
    mem_wr16(ds, (uint16_t)(0x0678 + 4 * i), at);
    mem_wr16(ds, (uint16_t)(0x067A + 4 * i), ds);
}

// ---- the voice driver, the song and the clock as the scenes see them ----------
//
// A clip started through a clip routine's fake (scene_on_clip) plays for
// g_scene_clip_length polls (0: it has ended before anyone looks, -1: it never
// ends): the driver sets g_voice_status at its start and clears it at its end.
// The song ends after g_scene_song_polls polls (-1: never). Each poll moves the
// virtual clock on by one second.
inline uint16_t g_scene_dgroup;  // absolute DGROUP: g_voice_status at 0CB0h
inline uint16_t g_scene_far;     // absolute far data segment: g_music_playing at 001Ah
// Further paragraphs that hold g_music_playing at 001Ah: the song's end
// clears it behind every word that names it.
inline std::vector<uint16_t> g_scene_playing_paras;
inline int g_scene_clip_length, g_scene_clip_left, g_scene_song_polls;
inline uint64_t g_scene_clock;

inline void scene_on_clip(CpuContext *) {
    if (g_scene_clip_length == 0) return;
    mem_wr16(g_scene_dgroup, 0x0CB0, 0xFFFF);
    g_scene_clip_left = g_scene_clip_length;
}

inline void scene_on_poll(CpuContext *) {
    g_scene_clock += 1000000;
    platform_test_set_clock(g_scene_clock);
    if (g_scene_clip_left > 0 && --g_scene_clip_left == 0) mem_wr16(g_scene_dgroup, 0x0CB0, 0);
    if (g_scene_song_polls > 0 && --g_scene_song_polls == 0) {
        mem_wr8(g_scene_far, 0x001A, 0);
        for (uint16_t p : g_scene_playing_paras) mem_wr8(p, 0x001A, 0);
    }
}

// The model's start: no clip playing, clips of two polls, a song that plays
// on, the clock at 0, every poll point polling.
inline void scene_model_start(uint16_t dgroup, uint16_t far) {
    g_scene_dgroup = dgroup;
    g_scene_far = far;
    mem_wr16(dgroup, 0x0CB0, 0);
    g_scene_playing_paras.clear();
    g_scene_clip_length = 2;
    g_scene_clip_left = 0;
    g_scene_song_polls = -1;
    g_scene_clock = 0;
    platform_test_set_clock(0);
    gh_poll_every_point();
    g_gh_poll_action = scene_on_poll;
}

// One callee of a fake table: its name, its address and its action, or the
// real shim behind it.
struct SceneFakeRow {
    const char *name;
    uint16_t seg, off;
    void (*action)(CpuContext *);
    bool shim;
};
