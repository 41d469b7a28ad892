// Machine of the third stage's first main program (st3) tests: recording
// fakes at every routine the main calls (the real C-library shims behind
// the block moves and the 32-bit arithmetic), the far data reached through
// its DGROUP words, a drawing buffer, picture banks of known item sizes, an
// event table, the game-state record and main's argument vector. The craft
// control's fake counts frames and ends the run through the trap after the
// frames a test asks for.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"

namespace st3t {

constexpr uint16_t BLOCK_SEG = 0x4000;   // the drawing library's block
constexpr uint16_t ARGS_SEG = 0x4100;    // the argument vector
constexpr uint16_t BANKS_SEG = 0x5000;   // the bank tables
constexpr uint16_t EVENTS_SEG = 0x5800;  // the event table
constexpr uint16_t BUFFER_SEG = 0x8000;  // the drawing buffer
constexpr uint16_t MIDI_OUT_SEG = 0x0100, MIDI_OUT_OFF = 0x0000;  // relative: the byte output's fake
constexpr uint16_t FAR_SEG = 0x1649;

enum : uint16_t {
    BANK_CRAFT = 0x0000,
    BANK_SHIELD = 0x0200,
    BANK_ITEMS = 0x0400,
    BANK_DIGITS = 0x0500,
};

// Far offsets and DGROUP variables, as the main's description names them.
enum : uint16_t {
    F_SCROLL = 0x0002,
    F_FADE_MODE = 0x0004,
    F_ARRIVAL = 0x0005,
    F_CYCLE = 0x06FA,
    F_DIGITS = 0x0706,
    F_MUSIC_REPEAT = 0x0711,
    F_LAST_SCAN = 0x071E,
    F_REF = 0x0962,
    F_SCORE = 0x0978,
    F_ITEMS = 0x0A9E,
    F_FADE_STEP = 0x0C43,
    F_EVENTS = 0x0C56,
    F_MIDI_OUT = 0x0C5A,
    F_FADE_LEVEL = 0x0C70,
    F_MIDI_SETUP = 0x0C76,
    F_LIVES = 0x0D46,
    F_TICK_SNAPSHOT = 0x0D48,
    F_SHOT_LEVEL = 0x0D4A,
    F_SHIELD = 0x0D4C,
    F_X = 0x0D4E,
    F_Y = 0x0D50,
    F_INVULNERABLE = 0x0D58,
    F_FRAME = 0x0D5A,
    F_PODS = 0x0D5B,
    F_HIT = 0x0D5C,
    F_ANIM = 0x0D5D,
    F_RESPAWN = 0x0D5E,
    F_OWNED = 0x0D5F,
    F_WEAPON = 0x0D62,
    F_CRAFT = 0x0D64,
    F_PHASE = 0x0DB6,
    F_SHIELD_BANK = 0x10BC,
    F_SONG = 0x112C,
    F_FLASH = 0x113E,
    D_SHOT_FIRED = 0x0044,
    D_EXPLOSION_SOUND = 0x0045,
    D_EXTRA_SOUND = 0x0046,
    D_EVENT_INDEX = 0x0048,
    D_HORIZON = 0x004A,
    D_FRAME_COUNT = 0x004C,
    D_INVULN_UNTIL = 0x0072,
    D_SECOND_FADE_DONE = 0x0074,
    D_TICK = 0x00AA,
};

// Locals of main (from BP).
enum : int { L_SCORE = -0x34, L_GAUGE_X = -0x3C, L_GAUGE_Y = -0x44, L_SFX_CLOCK = -0x46 };

struct Callee {
    const char *name;
    uint16_t seg, off;
};

inline const Callee kCallees[] = {
    {"loader", 0x0000, 0x0DF8},         {"ref_load", 0x0000, 0x1D82},      {"craft_init", 0x0835, 0x0006},
    {"sound_init", 0x14B4, 0x1476},     {"song_start", 0x14B4, 0x001E},    {"craft_control", 0x0835, 0x00E8},
    {"objects", 0x06E7, 0x003A},        {"bullets", 0x040F, 0x2072},       {"logic", 0x040F, 0x0B9E},
    {"items", 0x08A8, 0x00FD},          {"explosions", 0x02E1, 0x1040},    {"stage_logic", 0x02E1, 0x00E6},
    {"horizon", 0x0000, 0x1C68},        {"second_fade", 0x0C27, 0x0244},   {"cycle", 0x0C27, 0x0006},
    {"fade", 0x0C27, 0x06BC},           {"boss_fight", 0x0000, 0x151D},    {"scaled", 0x091B, 0x2C1C},
    {"corner", 0x0CD0, 0x01CF},         {"silhouette", 0x0CD0, 0x0A01},    {"destroyed", 0x0835, 0x0668},
    {"centred", 0x0CD0, 0x0033},        {"object_walk", 0x06E7, 0x1149},   {"bullets_draw", 0x040F, 0x2CF3},
    {"shots_draw", 0x040F, 0x2A24},     {"items_draw", 0x08A8, 0x0633},    {"explosion_draw", 0x02E1, 0x1243},
    {"exit_a", 0x0000, 0x1447},         {"exit_b", 0x0000, 0x14AE},        {"spawn", 0x06E7, 0x0C9C},
    {"logic_init", 0x02E1, 0x0006},
};

constexpr int END_CODE = 77;   // the craft control's fake ended the run
constexpr int EXIT_CODE = 78;  // an exit (exit A, exit B or exit) ended the run

struct Event {
    std::string what;
    uint16_t ret, ret_cs;
    uint16_t args[8];
};

inline std::vector<Event> g_events;
inline int g_frames, g_frame_limit;
// Optional behaviour of a fake, by callee name, run after it is recorded.
inline void (*g_action)(CpuContext *c, const std::string &what);
// Optional registrations ahead of the fakes (a hook in front of a routine).
inline void (*g_pre_register)();

inline uint16_t fs() { return rt_seg(FAR_SEG); }
inline uint16_t dg() { return rt_seg(do2_module_find("st3")->dgroup); }

inline void record(CpuContext *c, const std::string &what) {
    Event e;
    e.what = what;
    e.ret = mem_rd16(c->SS, c->SP);
    e.ret_cs = mem_rd16(c->SS, (uint16_t)(c->SP + 2));
    for (int i = 0; i < 8; ++i) e.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    g_events.push_back(e);
}

inline std::string callee_name() {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    for (const Callee &k : kCallees)
        if (k.seg == f.segment && k.off == f.offset) return k.name;
    return "?";
}

inline void fake_callee(CpuContext *c) {
    const std::string what = callee_name();
    record(c, what);
    c->SP = (uint16_t)(c->SP + 4);
    if (what == "craft_control" && ++g_frames > g_frame_limit) longjmp(*rt_trap, END_CODE);
    if (g_action) g_action(c, what);
    if (what == "exit_a" || what == "exit_b") longjmp(*rt_trap, EXIT_CODE);
}

inline void fake_exit(CpuContext *c) {
    record(c, "exit");
    longjmp(*rt_trap, EXIT_CODE);
}

inline void fake_midi_out(CpuContext *c) {
    record(c, "midi");
    c->SP = (uint16_t)(c->SP + 4);
}

#define ST3T_SHIM(id, shim)                 \
    inline void wrap_##id(CpuContext *c) { \
        record(c, #id);                    \
        shim(c);                           \
    }
ST3T_SHIM(fmemcpy, s_fmemcpy)
ST3T_SHIM(fmemset, s_fmemset)
ST3T_SHIM(aflrem, s_lrem)
ST3T_SHIM(aflmul, s_lmul)
ST3T_SHIM(afldiv, s_ldiv)
#undef ST3T_SHIM

inline uint16_t crt_offset(const ModuleInfo *m, const char *name) {
    for (const ShimRef *s = m->shims; s->name; ++s)
        if (std::strcmp(s->name, name) == 0) return s->offset;
    ADD_FAILURE() << name;
    return 0;
}

inline void put_far_ptr(uint16_t seg, uint16_t off, uint16_t pseg, uint16_t poff) {
    mem_wr16(seg, off, poff);
    mem_wr16(seg, (uint16_t)(off + 2), pseg);
}

inline void put_bank(uint16_t table, int items, uint16_t w, uint16_t h) {
    for (int i = 0; i < items; ++i) {
        const uint16_t at = (uint16_t)(table + 10 * i);
        mem_wr16(BANKS_SEG, at, w);
        mem_wr16(BANKS_SEG, (uint16_t)(at + 2), h);
        put_far_ptr(BANKS_SEG, (uint16_t)(at + 6), BANKS_SEG, (uint16_t)(0x2000 + 0x100 * i));
    }
}

// The event table's record r: n objects, their kinds, type codes and items.
inline void put_event(int r, const std::vector<uint8_t> &kinds, const std::vector<uint8_t> &types,
                      const std::vector<uint8_t> &items) {
    const uint16_t rec = (uint16_t)(13 * r);
    mem_wr8(EVENTS_SEG, rec, (uint8_t)kinds.size());
    const std::vector<uint8_t> *arrays[3] = {&kinds, &types, &items};
    for (int a = 0; a < 3; ++a) {
        const uint16_t at = (uint16_t)(0x1000 + 0x800 * a + 0x10 * r);
        put_far_ptr(EVENTS_SEG, (uint16_t)(rec + 1 + 4 * a), EVENTS_SEG, at);
        for (size_t j = 0; j < arrays[a]->size(); ++j) mem_wr8(EVENTS_SEG, (uint16_t)(at + j), (*arrays[a])[j]);
    }
}

// A fresh machine: every fake, st3's functions, the far data and the
// fixtures in their start state (shield 4, two lives, the craft at (145, 80),
// device 2, phase 0, event index 0, the horizon at 116).
inline void start(CpuContext *c) {
    gh_reset(c);
    g_events.clear();
    g_frames = 0;
    g_frame_limit = 1;
    g_action = nullptr;
    if (g_pre_register) g_pre_register();
    for (const Callee &k : kCallees) far_register(k.seg, k.off, fake_callee, k.name);
    const ModuleInfo *m = do2_module_find("st3");
    far_register(m->crt_seg, crt_offset(m, "exit"), fake_exit, "exit");
    far_register(m->crt_seg, crt_offset(m, "_fmemcpy"), wrap_fmemcpy, "_fmemcpy");
    far_register(m->crt_seg, crt_offset(m, "_fmemset"), wrap_fmemset, "_fmemset");
    far_register(m->crt_seg, crt_offset(m, "_aFlrem"), wrap_aflrem, "_aFlrem");
    far_register(m->crt_seg, crt_offset(m, "_aFlmul"), wrap_aflmul, "_aFlmul");
    far_register(m->crt_seg, crt_offset(m, "_aFldiv"), wrap_afldiv, "_aFldiv");
    far_register(MIDI_OUT_SEG, MIDI_OUT_OFF, fake_midi_out, "midi byte out");
    gh_register("st3");
    c->DS = dg();

    // Every segment word the main reads holds the far data's paragraph but
    // the tick count's two (DGROUP) and the drawing library's block.
    for (uint16_t w = 0x0B02; w <= 0x0B36; w = (uint16_t)(w + 2)) mem_wr16(c->DS, w, fs());
    mem_wr16(c->DS, 0x0B18, c->DS);
    mem_wr16(c->DS, 0x0B2A, c->DS);
    mem_wr16(c->DS, 0x0B26, BLOCK_SEG);
    put_far_ptr(BLOCK_SEG, 0x0004, BUFFER_SEG, 0);

    put_far_ptr(fs(), F_CRAFT, BANKS_SEG, BANK_CRAFT);
    put_far_ptr(fs(), F_SHIELD_BANK, BANKS_SEG, BANK_SHIELD);
    put_far_ptr(fs(), F_ITEMS, BANKS_SEG, BANK_ITEMS);
    put_far_ptr(fs(), F_DIGITS, BANKS_SEG, BANK_DIGITS);
    put_far_ptr(fs(), F_EVENTS, EVENTS_SEG, 0);
    put_far_ptr(fs(), F_MIDI_OUT, rt_seg(MIDI_OUT_SEG), MIDI_OUT_OFF);
    put_far_ptr(fs(), F_SONG, 0x6000, 0x0010);
    put_bank(BANK_CRAFT, 8, 36, 30);
    put_bank(BANK_SHIELD, 5, 14, 14);
    put_bank(BANK_ITEMS, 13, 10, 8);
    mem_wr16(BANKS_SEG, BANK_ITEMS, 100);  // the panel: 100 wide
    put_bank(BANK_DIGITS, 10, 6, 8);
    for (int i = 0; i < 199; ++i) mem_wr8(fs(), (uint16_t)(F_MIDI_SETUP + i), (uint8_t)(i * 7 + 1));
    mem_wr8(fs(), F_REF, 2);
    mem_wr8(fs(), F_REF + 1, 1);
    mem_wr16(fs(), F_LIVES, 2);
    mem_wr16(fs(), F_SHIELD, 4);
    mem_wr16(fs(), F_X, 145);
    mem_wr16(fs(), F_Y, 80);
    mem_wr8(c->DS, D_HORIZON, 116);
}

// main(argc, argv) with argv[3] = letter3; the run ends through the trap.
inline int run_main(CpuContext *c, const char *letter3 = "Y", uint16_t argc = 4) {
    const char *args[4] = {"st3", "a", "v", letter3};
    for (int i = 0; i < 4; ++i) {
        const uint16_t at = (uint16_t)(0x0200 + 0x20 * i);
        for (size_t j = 0; j <= std::strlen(args[i]); ++j) mem_wr8(ARGS_SEG, (uint16_t)(at + j), (uint8_t)args[i][j]);
        put_far_ptr(ARGS_SEG, (uint16_t)(0x0100 + 4 * i), ARGS_SEG, at);
    }
    put_far_ptr(ARGS_SEG, 0x0110, 0, 0);
    gh_push_args(c, {argc, 0x0100, ARGS_SEG});
    return gh_trap_far_call(c, 0x0000, 0x0000);
}

inline std::vector<const Event *> calls_to(const std::string &what) {
    std::vector<const Event *> v;
    for (const Event &e : g_events)
        if (e.what == what) v.push_back(&e);
    return v;
}

// The events from the n-th craft-control call (0 = the first) up to the next.
inline std::vector<Event> frame(int n) {
    std::vector<Event> v;
    int seen = -1;
    for (const Event &e : g_events) {
        if (e.what == "craft_control") ++seen;
        if (seen == n) v.push_back(e);
        if (seen > n) break;
    }
    return v;
}

inline std::string names(const std::vector<Event> &v) {
    std::string s;
    for (const Event &e : v) s += (s.empty() ? "" : " ") + e.what;
    return s;
}

// The names in `v` among `keep`, in order.
inline std::string names_of(const std::vector<Event> &v, std::initializer_list<const char *> keep) {
    std::string s;
    for (const Event &e : v)
        for (const char *k : keep)
            if (e.what == k) s += (s.empty() ? "" : " ") + e.what;
    return s;
}

}  // namespace st3t
