// Fixture of the playback routine tests: their copy lists as test tables, a
// program set up for them (recording fakes first, then the program, the C
// library's shims, and the DGROUP words that the descriptions name for play,
// start, the stop and the shutdown holding the far data paragraph), and
// helpers for the player's far variables.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/music_player/music_control_figures.h"
#include "tests/translated/music_player/music_fixture.h"

namespace mus {

struct PlayRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t w0;
};
struct StartRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t w0, tempo, events, cd_seg, cd_off;
};
struct TempoRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t crt_seg, ldiv, lmul, rate_seg, rate_off;
};
struct HookRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t install_seg, install_off;
};
struct StopRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t w0, fade, rate_seg, rate_off, fm_seg, volume, note_off, spk_seg, spk_off;
};
struct ShutdownRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t stop, mpu, voice_word, remove_seg, remove_off, spk_seg, spk_off, end_off;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const PlayRow kPlayCopies[] = {
#include "translated/music_player/music_play.inc"
};
inline const StartRow kStartCopies[] = {
#include "translated/music_player/music_start.inc"
};
inline const TempoRow kTempoCopies[] = {
#include "translated/music_player/music_tempo.inc"
};
inline const HookRow kHookCopies[] = {
#include "translated/music_player/music_hook.inc"
};
inline const StopRow kStopCopies[] = {
#include "translated/music_player/music_stop.inc"
};
inline const ShutdownRow kShutdownCopies[] = {
#include "translated/music_player/music_shutdown.inc"
};
#undef RECOMP_COPY

// ---- a program -------------------------------------------------------------------------

// Step 1: a fresh machine; the test registers its fakes next.
inline void begin(CpuContext *c) {
    gh_reset(c);
    g_call_count = 0;
}

// Step 2: the program behind the fakes, its C library's shims, and every
// DGROUP word that the descriptions give for the program's play, start, stop
// and shutdown (and the header loader's and the variable-length reader's
// rows) holding the far data paragraph. Far calls are logged from here on.
inline const MusicState *finish(CpuContext *c, const char *prog) {
    gh_register(prog);
    const ModuleInfo *m = do2_module_find(prog);
    EXPECT_NE(m, nullptr) << prog;
    if (m) {
        EXPECT_EQ(crt_register_shims(m->shims, m->crt_seg), nullptr);
    }
    const MusicState *ms = music_state_find(prog);
    EXPECT_NE(ms, nullptr) << prog;
    if (!ms) return nullptr;
    const uint16_t para = music_far_seg(ms);
    music_vars_clear(c, ms);  // before the words, which may lie in the far data's extent
    std::vector<uint16_t> words;
    if (const PlayFigures *f = row_of(kPlayFigures, prog)) words.insert(words.end(), f->w, f->w + 3);
    if (const StartFigures *f = row_of(kStartFigures, prog)) words.insert(words.end(), f->w, f->w + 4);
    if (const StopFigures *f = row_of(kStopFigures, prog)) words.insert(words.end(), f->w, f->w + 6);
    if (const ShutdownFigures *f = row_of(kShutdownFigures, prog)) words.push_back(f->voice_word);
    uint16_t header[6];
    if (header_words(prog, header)) words.insert(words.end(), header, header + 6);
    if (const VlqFigures *v = row_of(kVlqFigures, prog)) words.push_back(v->word);
    for (uint16_t w : words) mem_wr16(c->DS, w, para);
    g_call_count = 0;
    rt_call_hook = record_call;
    return ms;
}

inline void poll_everywhere() {
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
}

// ---- the player's variables ----------------------------------------------------------

inline void far_wr8(const MusicState *ms, uint16_t off, uint8_t v) { mem_wr8(music_far_seg(ms), off, v); }
inline void far_wr16(const MusicState *ms, uint16_t off, uint16_t v) { mem_wr16(music_far_seg(ms), off, v); }

// g_music_midi_out pointing at seg:off of the program (relative segment).
inline void set_midi_out(const MusicState *ms, uint16_t seg, uint16_t off) {
    far_wr16(ms, ms->midi_out, off);
    far_wr16(ms, (uint16_t)(ms->midi_out + 2), rt_seg(seg));
}

// Where the tests put their byte output: the player's MPU-401 byte output.
constexpr uint16_t MIDI_OUT_OFF = 0x16DC;

// The argument words of every recorded call of fake `f`, in order.
inline std::vector<uint16_t> fake_args(int f, int arg = 0) {
    std::vector<uint16_t> out;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (g_gh_calls[i].fake == f) out.push_back(gh_arg(g_gh_calls[i], arg));
    return out;
}

inline int fake_calls(int f) { return (int)fake_args(f).size(); }

// The 48 bytes of one message per channel: B0h + channel, `controller`, 00h.
inline std::vector<uint16_t> channel_messages(uint16_t controller) {
    std::vector<uint16_t> out;
    for (uint16_t ch = 0; ch < 16; ++ch) {
        out.push_back((uint16_t)(0xB0 + ch));
        out.push_back(controller);
        out.push_back(0);
    }
    return out;
}

// The return offset that recorded call `i` of the harness log pushed, and its segment.
inline uint16_t pushed_off(const GhCall &call) { return call.stack[0]; }
inline uint16_t pushed_seg(const GhCall &call) { return call.stack[1]; }

// Recording fakes for every callee of a shutdown copy, by role.
enum { SD_STOP, SD_REMOVE, SD_MPU, SD_SPEAKER, SD_END, SD_CALLEES };
struct ShutdownFakes {
    int f[SD_CALLEES];
};
inline ShutdownFakes shutdown_fakes(const ShutdownFigures &r) {
    return {{gh_fake(r.stop.seg, r.stop.off, "stop", GH_RET_FAR), gh_fake(r.remove.seg, r.remove.off, "remove", GH_RET_FAR),
             gh_fake(r.mpu.seg, r.mpu.off, "MPU-401 reset", GH_RET_FAR, 1),
             gh_fake(r.speaker.seg, r.speaker.off, "speaker", GH_RET_FAR),
             gh_fake(r.end.seg, r.end.off, "function 9", GH_RET_FAR)}};
}
// The shutdown's return offsets, by role, from its entry.
constexpr uint16_t kShutdownReturns[SD_CALLEES] = {0x05, 0x11, 0x1B, 0x33, 0x3B};

}  // namespace mus
