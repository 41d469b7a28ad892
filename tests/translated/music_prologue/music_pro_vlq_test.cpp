// The prologue programs' variable-length number reader, every copy, with the
// C library's real shift: the numbers of one to five bytes, the position
// moved on through g_music_cur_pos, the wrap at offset FFFFh within the
// song's segment, and each copy's DGROUP word and callee.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_harness.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

// Plants encoded numbers in a song segment, calls each program's reader on them and checks the
// result in DX:AX, the advanced position and the recorded shift calls. The reader has to follow a
// chain: a DGROUP word to the far segment, a far pointer there to a track entry, and the far
// pointer in that entry to the song bytes. Only the entry's offset may change; the pointer to the
// entry and the song's segment must stay as planted.
struct VlqFigures {
    const char *prog;
    uint16_t seg, off, cur_pos_word, cur_pos;
    struct {
        uint16_t seg, off;
    } lshl;
};

const VlqFigures kVlqFigures[] = {
    {"pro1", 0x02B5, 0x027A, 0x0FB6, 0x02DA, {0x08E2, 0x0D7E}},
    {"pro2", 0x029B, 0x0280, 0x0C94, 0x0234, {0x087B, 0x2DE0}},
    {"pro3", 0x0180, 0x0274, 0x16B8, 0x0480, {0x0765, 0x2E82}},
    {"pro4", 0x0390, 0x0280, 0x16EE, 0x0480, {0x0981, 0x2EB2}},
    {"pwd", 0x00FC, 0x028D, 0x0BD0, 0x1074, {0x0765, 0x3214}},
};

// Used as it stands, without rt_seg, both in the planted pointer and for the byte writes.
constexpr uint16_t SONG_SEG = 0x3000;

TEST(MusicProVlq, NumbersAndPositionsInEveryCopy) {
    // Each byte adds seven low bits and a set top bit means another follows: 83h 80h 01h gives 3,
    // then 180h, then C000h + 1 = C001h.
    const struct {
        uint16_t at;
        std::vector<uint8_t> bytes;
        uint32_t value;
        uint16_t taken;
    } cases[] = {
        {0x0100, {0x00}, 0, 1},
        {0x0100, {0x7F}, 127, 1},
        {0x0100, {0x81, 0x00}, 128, 2},
        {0x0100, {0xFF, 0x7F}, 0x3FFF, 2},
        {0x0100, {0x81, 0x80, 0x00}, 0x4000, 3},
        {0x0100, {0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
        {0x0100, {0x81, 0x80, 0x80, 0x80, 0x00}, 0x10000000, 5},
        {0x0100, {0x90, 0x80, 0x80, 0x80, 0x00}, 0, 5},  // the set bit falls off the top
        {0xFFFE, {0x83, 0x80, 0x01}, 0xC001, 3},          // bytes at FFFEh, FFFFh, 0000h
    };
    for (const VlqFigures &f : kVlqFigures)
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << " value " << std::hex << t.value);
            const MusicProState *ms = music_pro_state_find(f.prog);
            ASSERT_NE(ms, nullptr);
            EXPECT_EQ(ms->word[MPW_CUR_POS], f.cur_pos_word);
            EXPECT_EQ(ms->cur_pos, f.cur_pos);
            CpuContext c;
            gh_reset(&c);
            const int lshl = gh_fake_shim(f.lshl.seg, f.lshl.off, "_aFlshl");
            ASSERT_GE(lshl, 0);
            gh_register(f.prog);
            gh_expect_registered(f.prog, f.seg, f.off);
            const uint16_t ds = rt_seg(GH_DGROUP), far = rt_seg(ms->far_seg);
            // The decoy goes into all the words first; the current-position word must be set after
            // this loop or it would be overwritten.
            for (int w = 0; w < MPW_COUNT; ++w)
                if (ms->word[w] != MUSIC_NONE) mem_wr16(ds, ms->word[w], 0x7000);
            mem_wr16(ds, f.cur_pos_word, far);
            const uint16_t entry = music_pro_track_pos(ms, 3);
            mem_wr16(far, ms->cur_pos, entry);
            mem_wr16(far, (uint16_t)(ms->cur_pos + 2), far);
            mem_wr16(far, entry, t.at);
            mem_wr16(far, (uint16_t)(entry + 2), SONG_SEG);
            // The cast wraps the offset as the reader must: from FFFEh the third byte lands at
            // 0000h of the same segment.
            for (size_t i = 0; i < t.bytes.size(); ++i) mem_wr8(SONG_SEG, (uint16_t)(t.at + i), t.bytes[i]);
            // Its top bit is set, so a reader running past the end would take it as part of the
            // number and go on.
            mem_wr8(SONG_SEG, (uint16_t)(t.at + t.bytes.size()), 0xFF);  // not read
            c.SI = 0x5151;
            c.DI = 0x6161;
            c.BP = 0x7171;
            gh_far_call(&c, f.seg, f.off);
            EXPECT_EQ(c.SI, 0x5151);
            EXPECT_EQ(c.DI, 0x6161);
            EXPECT_EQ(c.BP, 0x7171);
            EXPECT_EQ(c.SP, GH_STACK_TOP);
            // The high word comes back in DX and the low one in AX: 0FFFFFFFh is 0FFFh and FFFFh.
            EXPECT_EQ(c.DX, (uint16_t)(t.value >> 16));
            EXPECT_EQ(c.AX, (uint16_t)t.value);
            // The sum is cut to 16 bits, so FFFEh + 3 gives 0001h, with no carry into the segment
            // checked next.
            EXPECT_EQ(mem_rd16(far, entry), (uint16_t)(t.at + t.taken));
            EXPECT_EQ(mem_rd16(far, (uint16_t)(entry + 2)), SONG_SEG);
            EXPECT_EQ(mem_rd16(far, ms->cur_pos), entry);
            // The shift runs once before each byte after the first, so a one-byte number makes no
            // call and a five-byte one makes four.
            ASSERT_EQ(g_gh_call_count, t.taken - 1);
            for (int i = 0; i < g_gh_call_count; ++i) {
                EXPECT_EQ(g_gh_calls[i].fake, lshl);
                // Only the low byte of CX, the shift count, is compared; the high byte is left
                // open.
                EXPECT_EQ(g_gh_calls[i].regs.CX & 0xFF, 7);
                // The call lies at the same distance from the entry in every copy: for pro1 it
                // returns to 027Ah + 6Eh = 02E8h.
                EXPECT_EQ(g_gh_calls[i].stack[0], (uint16_t)(f.off + 0x6E));
                EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(f.seg));
            }
        }
}

}  // namespace
