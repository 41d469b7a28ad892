// The byte that switches the prologue players' note-on velocity cut on: in
// every prologue program it is the first byte of the far data segment (far
// 0000h), not the byte after it. The handler's own tables, the player's state
// table and its word table agree on 0000h, and the far offsets and the DGROUP
// word are written out here rather than taken from the player's record.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_harness.h"

namespace {

struct SwitchFigures {
    const char *prog;
    uint16_t seg, off;            // the external channel handler
    uint16_t far_seg;             // the far data segment, relative
    uint16_t out_word, pos_word;  // g_music_midi_out, g_music_cur_pos
    uint16_t cut_word, switch_word;
    uint16_t midi_out, cur_pos, track_pos, cut;  // far offsets
};

const SwitchFigures kSwitch[] = {
    {"pro1", 0x02B5, 0x110F, 0x0E2A, 0x0FB2, 0x0FB6, 0x0FEE, 0x0FF0, 0x0014, 0x02DA, 0x0356, 0x0350},
    {"pro2", 0x029B, 0x1115, 0x0DC3, 0x0C90, 0x0C94, 0x0CCC, 0x0CCE, 0x000E, 0x0234, 0x02A6, 0x02A4},
    {"pro3", 0x0180, 0x1109, 0x1081, 0x16B4, 0x16B8, 0x16F0, 0x16F2, 0x0010, 0x0480, 0x05B0, 0x05F4},
    {"pro4", 0x0390, 0x1115, 0x12A0, 0x16EA, 0x16EE, 0x1726, 0x1728, 0x0010, 0x0480, 0x05B0, 0x05F4},
};

constexpr uint16_t OUT_SEG = 0x0600, OUT_OFF = 0x0040;
constexpr uint16_t SONG_SEG = 0x3000, SONG_OFF = 0x0200;

// The velocity a note on 90h 3Ch 64h goes out with, the byte at far 0000h
// and the byte at far 0001h planted as given, the cut 20h.
uint8_t velocity_sent(const SwitchFigures &f, uint8_t at_0000, uint8_t at_0001) {
    CpuContext c;
    gh_reset(&c);
    const int out = gh_fake(OUT_SEG, OUT_OFF, "midi out", GH_RET_FAR);
    gh_register(f.prog);
    const uint16_t far = rt_seg(f.far_seg);
    for (uint16_t w : {f.out_word, f.pos_word, f.cut_word, f.switch_word}) mem_wr16(c.DS, w, far);
    mem_wr32(far, f.midi_out, (uint32_t)rt_seg(OUT_SEG) << 16 | OUT_OFF);
    mem_wr32(far, f.cur_pos, (uint32_t)far << 16 | f.track_pos);
    mem_wr32(far, f.track_pos, (uint32_t)SONG_SEG << 16 | SONG_OFF);
    mem_wr8(SONG_SEG, SONG_OFF, 0x3C);
    mem_wr8(SONG_SEG, SONG_OFF + 1, 0x64);
    mem_wr8(far, f.cut, 0x20);
    mem_wr8(far, 0x0000, at_0000);
    mem_wr8(far, 0x0001, at_0001);
    gh_far_call_c(&c, f.seg, f.off, {0x90});
    EXPECT_EQ(g_gh_call_count, 3);
    if (g_gh_call_count != 3) return 0xEE;
    EXPECT_EQ(g_gh_calls[2].fake, out);
    return (uint8_t)gh_arg(g_gh_calls[2], 0);
}

TEST(MusicProVelocitySwitch, IsTheFirstByteOfTheFarData) {
    struct Case {
        uint8_t at_0000, at_0001, sent;
    } cases[] = {
        {1, 0, 0x44},     // the switch on: 64h - 20h
        {0, 1, 0x64},     // the byte after it does not switch the cut on
        {0x80, 0, 0x44},  // any nonzero value switches it on
        {0, 0, 0x64},
    };
    for (const SwitchFigures &f : kSwitch)
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << " " << (int)k.at_0000 << " " << (int)k.at_0001);
            EXPECT_EQ(velocity_sent(f, k.at_0000, k.at_0001), k.sent);
        }
}

}  // namespace
