// What the prologue player's tests share: the real C-library shift in front
// of a program's readers, and the check of a run of recorded calls.
#pragma once

#include <string>
#include <vector>

#include "tests/support/guest_harness.h"
#include "translated/music_prologue/music_pro_state.h"

namespace music_pro_test {

// The player's state variables as the program's image holds them: 0, each
// at its width (far data and DGROUP; places the record lacks are skipped).
inline void pro_vars_clear(const MusicProState *ms, uint16_t ds) {
    const uint16_t far = music_pro_far_seg(ms);
    struct Var {
        uint16_t seg, at, bytes;
    };
    const Var vars[] = {
        {far, ms->velocity_cut_on, 1}, {far, ms->playing, 1},        {far, ms->repeat, 1},
        {far, ms->song_ended, 1},      {far, ms->device, 1},         {far, ms->velocity_cut, 1},
        {far, ms->voice_state, 1},     {far, ms->track_status, MUSIC_TRACKS},
        {far, ms->track_count, 2},     {far, ms->division, 2},       {far, ms->fm_voice_note, 22},
        {far, ms->fm_voice_bend, 22},  {far, ms->next_time, 4 * MUSIC_TRACKS},
        {far, ms->track_pos, 4 * MUSIC_TRACKS},
        {far, ms->song, 4},            {far, ms->midi_out, 4},       {far, ms->meta_handler, 4},
        {far, ms->cur_pos, 4},         {far, ms->channel_handler, 4}, {far, ms->data_handler, 4},
        {far, ms->cur_status, 4},      {ds, ms->time, 4},            {ds, ms->cur_track, 2},
        {ds, ms->timer_installed, 1},  {ds, ms->bend_range, 2},
    };
    for (const Var &v : vars)
        if (v.at != MUSIC_NONE) mem_fill_block(v.seg, v.at, 0, v.bytes);
}

// The readers' _aFlshl in each program's C library, as the variable-length
// reader's table gives it.
struct Lshl {
    const char *prog;
    uint16_t seg, off;
};
inline const Lshl kLshl[] = {
    {"pro1", 0x08E2, 0x0D7E},
    {"pro2", 0x087B, 0x2DE0},
    {"pro3", 0x0765, 0x2E82},
    {"pro4", 0x0981, 0x2EB2},
    {"pwd", 0x0765, 0x3214},
};

// The real _aFlshl shim behind a recording fake at `prog`'s address of it.
inline void fake_lshl(const char *prog) {
    for (const Lshl &s : kLshl)
        if (std::string(s.prog) == prog) {
            ASSERT_GE(gh_fake_shim(s.seg, s.off, "_aFlshl"), 0);
            return;
        }
    FAIL() << "no _aFlshl for " << prog;
}

// A far call of a routine of the C calling convention whose arguments are
// already pushed: distinct SI, DI and BP handed in, checked to come back, and
// SP checked to be `sp` (the caller removes the arguments).
inline void far_call_keeping(CpuContext *c, uint16_t seg, uint16_t off, uint16_t sp) {
    c->SI = 0x5151;
    c->DI = 0x6161;
    c->BP = 0x7171;
    gh_far_call(c, seg, off);
    EXPECT_EQ(c->SI, 0x5151);
    EXPECT_EQ(c->DI, 0x6161);
    EXPECT_EQ(c->BP, 0x7171);
    EXPECT_EQ(c->SP, sp);
}

// One expected call: the fake, the return offset from the caller's entry, the arguments.
struct WantCall {
    int fake;
    uint16_t ret;
    std::vector<uint16_t> args;
};

// The recorded calls from `first` on are `want`, in order, each returning
// into segment `seg` (relative) at entry `off` + its return offset.
inline void expect_calls(int first, uint16_t seg, uint16_t off, const std::vector<WantCall> &want) {
    ASSERT_GE(g_gh_call_count, first + (int)want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i);
        const GhCall &k = g_gh_calls[first + i];
        EXPECT_EQ(k.fake, want[i].fake);
        EXPECT_EQ(k.stack[0], (uint16_t)(off + want[i].ret));
        EXPECT_EQ(k.stack[1], rt_seg(seg));
        for (size_t a = 0; a < want[i].args.size(); ++a) EXPECT_EQ(gh_arg(k, (int)a), want[i].args[a]);
    }
}

}  // namespace music_pro_test
