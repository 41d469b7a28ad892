// The song number readers: the variable-length reader on the position of the
// track that g_music_cur_pos designates, and the two big-endian readers on
// the far address they are given.
#include <gtest/gtest.h>

#include "runtime/runner.h"
#include "tests/translated/music_player/music_fixture.h"

namespace {

using namespace mus;

// tit's copies (scene build) and st5's (stage build, whose next_time array
// begins at far offset 0).
constexpr uint16_t TIT = 0x0CFD, ST5 = 0x0F38;
constexpr uint16_t READ16 = 0x00E2, READ32 = 0x011E, VLQ = 0x01FE;

// Points g_music_cur_pos at track `track`'s entry and the entry at seg:off.
void point_track(const MusicState *ms, int track, uint16_t seg, uint16_t off) {
    const uint16_t far = music_far_seg(ms);
    mem_wr16(far, ms->cur_pos, music_track_pos(ms, track));
    mem_wr16(far, (uint16_t)(ms->cur_pos + 2), far);
    mem_wr16(far, music_track_pos(ms, track), off);
    mem_wr16(far, (uint16_t)(music_track_pos(ms, track) + 2), seg);
}

struct VlqCase {
    MidiBytes bytes;
    uint32_t value;
    uint16_t consumed;
};

const VlqCase kVlqCases[] = {
    {{0x40}, 0x40, 1},
    {{0x7F}, 0x7F, 1},
    {{0x81, 0x00}, 0x80, 2},
    {{0xFF, 0x7F}, 0x3FFF, 2},
    {{0x83, 0x60}, 0x1E0, 2},
    {{0x81, 0x80, 0x00}, 0x4000, 3},
    {{0x80, 0x80, 0x80, 0x00}, 0, 4},
    {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
    {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF, 5},
    {{0x90, 0x80, 0x80, 0x80, 0x01}, 1, 5},  // the set bit falls off the top
    {{0x81, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 6},
};

TEST(MusicVlq, ValuesBytesTakenCallsAndPolls) {
    for (const VlqCase &t : kVlqCases) {
        SCOPED_TRACE(testing::Message() << "value " << std::hex << t.value << " in " << std::dec << t.consumed);
        CpuContext c;
        const MusicState *ms = start(&c, "tit");
        point_track(ms, 2, SONG_SEG, 0x0300);
        put_bytes(SONG_SEG, 0x0300, midi_cat(t.bytes, {0xFF, 0xFF}));  // bytes after it are not read
        c.CX = 0xBEEF;
        c.SI = 0x1111;
        c.DI = 0x2222;
        c.BP = 0x3333;
        const CpuContext before = c;
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_far_call(&c, TIT, VLQ);
        EXPECT_EQ((uint32_t)c.DX << 16 | c.AX, t.value);
        EXPECT_EQ(pos_off(ms, 2), 0x0300 + t.consumed);
        EXPECT_EQ(pos_seg(ms, 2), SONG_SEG);
        EXPECT_EQ(c.CX, t.consumed == 1 ? 0xBEEF : t.bytes.back() & 0x7F);
        EXPECT_EQ(c.ES, music_far_seg(ms));
        EXPECT_EQ(c.BX, music_track_pos(ms, 2));
        EXPECT_EQ(calls_to(0x06FD, 0x2D34), t.consumed - 1);
        for (int i = 0; i < g_call_count; ++i)
            if (g_calls[i].off == 0x2D34) {
                EXPECT_EQ(g_calls[i].cx, 7);
            }
        EXPECT_EQ(g_gh_poll_count, t.consumed > 2 ? t.consumed - 2 : 0);
        EXPECT_EQ(c.ZF, 1);
        EXPECT_EQ(c.CF, 0);
        EXPECT_EQ(c.SF, 0);
        EXPECT_EQ(c.OF, 0);
        EXPECT_EQ(c.PF, 1);
        EXPECT_EQ(gh_regs_changed(c, before, "AX BX CX DX ES"), "");
        EXPECT_EQ(far_word(ms, ms->cur_pos), music_track_pos(ms, 2));  // never written
    }
}

TEST(MusicVlq, PositionWrapsInsideItsSegment) {
    CpuContext c;
    const MusicState *ms = start(&c, "st5");
    point_track(ms, 0, SONG_SEG, 0xFFFF);
    mem_wr8(SONG_SEG, 0xFFFF, 0x81);
    mem_wr8(SONG_SEG, 0x0000, 0x00);
    mem_wr8((uint16_t)(SONG_SEG + 0x1000), 0x0000, 0x7F);  // the next segment's byte stays unread
    gh_far_call(&c, ST5, VLQ);
    EXPECT_EQ(c.AX, 0x80);
    EXPECT_EQ(c.DX, 0);
    EXPECT_EQ(pos_off(ms, 0), 0x0001);
    EXPECT_EQ(pos_seg(ms, 0), SONG_SEG);
}

// An interrupt handler that runs at the loop's poll and moves
// g_music_cur_pos: the advanced position goes where it points at the end.
const MusicState *g_moved_state;
void move_cur_pos(CpuContext *) {
    mem_wr16(music_far_seg(g_moved_state), g_moved_state->cur_pos, music_track_pos(g_moved_state, 5));
}

TEST(MusicVlq, WritesBackThroughTheCurrentTrackPointerAsItStandsAtTheEnd) {
    CpuContext c;
    const MusicState *ms = start(&c, "tit");
    g_moved_state = ms;
    point_track(ms, 3, SONG_SEG, 0x0400);
    mem_wr16(music_far_seg(ms), music_track_pos(ms, 5), 0x1234);
    put_bytes(SONG_SEG, 0x0400, {0x81, 0x80, 0x00});
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = move_cur_pos;
    gh_far_call(&c, TIT, VLQ);
    EXPECT_EQ(c.AX, 0x4000);
    EXPECT_EQ(g_gh_poll_count, 1);
    EXPECT_EQ(pos_off(ms, 3), 0x0400);  // the track it began on keeps its position
    EXPECT_EQ(pos_off(ms, 5), 0x0403);
    EXPECT_EQ(pos_seg(ms, 5), SONG_SEG);
    EXPECT_EQ(c.BX, music_track_pos(ms, 5));
}

// The test's own bound on the reader's loop: one poll per byte, and a little
// more than two laps of polls ends the run through the trap.
void stop_far_past_two_laps(CpuContext *c) {
    if (g_gh_poll_count > 2 * 65536 + 16) rt_fault(c, RT_FAULT_UNTRANSLATED, 0, "test bound");
}

TEST(MusicVlq, NumberWithoutEndStopsAfterOneLapOfItsSegment) {
    CpuContext c;
    const MusicState *ms = start(&c, "tit");
    point_track(ms, 1, SONG_SEG, 0x0500);
    mem_fill_block(SONG_SEG, 0, 0x80, 0x10000);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = stop_far_past_two_laps;
    g_gh_poll_limit = 3 * 65536;  // two whole laps poll 131068 times
    ++g_program_runs;  // a program run of its own, as a program start counts it
    testing::internal::CaptureStderr();
    const int fault = gh_trap([&] {
        gh_far_call(&c, TIT, VLQ);
        gh_far_call(&c, TIT, VLQ);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(fault, 0);
    EXPECT_EQ(g_gh_poll_count, 2 * 65534);
    EXPECT_EQ(c.AX, 0);
    EXPECT_EQ(c.DX, 0);
    EXPECT_EQ(pos_off(ms, 1), 0x0500);  // 2 × 65536 bytes on
    EXPECT_EQ(g_call_count, 2 + 2 * 65535);  // the two calls and their shifts
    EXPECT_EQ(err, "do2: music: a variable-length number at 5000:0500 runs round its segment; it ends after 65536 bytes\n");
    EXPECT_EQ(c.SP, GH_STACK_TOP);
}

struct Be16Case {
    uint8_t hi, lo;
    uint16_t ax;
    uint8_t zf, sf;
};

TEST(MusicBigEndian, TwoByteReader) {
    const Be16Case cases[] = {{0x01, 0xE0, 0x01E0, 0, 0}, {0xFF, 0xFF, 0xFFFF, 0, 1}, {0x00, 0x00, 0, 1, 0}, {0x80, 0x00, 0x8000, 0, 1}};
    for (const Be16Case &t : cases) {
        SCOPED_TRACE(t.ax);
        CpuContext c;
        start(&c, "tit");
        put_bytes(SONG_SEG, 0x0100, {t.hi, t.lo});
        c.DX = 0xBEEF;
        c.SI = 0x1111;
        const CpuContext before = c;
        gh_push_args(&c, {0x0100, SONG_SEG});
        gh_far_call(&c, TIT, READ16);
        EXPECT_EQ(c.AX, t.ax);
        EXPECT_EQ(c.CX, t.ax);
        EXPECT_EQ(c.BX, 0x0101);
        EXPECT_EQ(c.ES, SONG_SEG);
        EXPECT_EQ(c.CF, 0);
        EXPECT_EQ(c.OF, 0);
        EXPECT_EQ(c.ZF, t.zf);
        EXPECT_EQ(c.SF, t.sf);
        EXPECT_EQ(gh_regs_changed(c, before, "AX BX CX ES SP"), "");
        // Only its own argument word moved; the caller's pointer is what it pushed.
        EXPECT_EQ(mem_rd16(c.SS, c.SP), 0x0102);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), SONG_SEG);
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

struct Be32Case {
    MidiBytes bytes;
    uint32_t value;
};

TEST(MusicBigEndian, FourByteReader) {
    const Be32Case cases[] = {{{0x12, 0x34, 0x56, 0x78}, 0x12345678},
                              {{0x80, 0x00, 0x00, 0x00}, 0x80000000},
                              {{0x00, 0x00, 0x00, 0x06}, 6},
                              {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF}};
    for (const Be32Case &t : cases) {
        SCOPED_TRACE(t.value);
        CpuContext c;
        start(&c, "st5");
        put_bytes(SONG_SEG, 0x0100, t.bytes);
        c.SI = 0x1111;
        c.DI = 0x2222;
        const CpuContext before = c;
        gh_push_args(&c, {0x0100, SONG_SEG});
        gh_far_call(&c, ST5, READ32);
        EXPECT_EQ((uint32_t)c.DX << 16 | c.AX, t.value);
        EXPECT_EQ(c.BX, 0);
        EXPECT_EQ(c.CX, t.bytes[3]);
        EXPECT_EQ(c.ES, SONG_SEG);
        EXPECT_EQ(c.ZF, 1);
        EXPECT_EQ(c.PF, 1);
        EXPECT_EQ(c.CF | c.SF | c.OF, 0);
        EXPECT_EQ(gh_regs_changed(c, before, "AX BX CX DX ES SP"), "");
        // Four shifts by 8 of the value so far, the first of 0.
        const FarCall *first = nullptr;
        ASSERT_EQ(calls_to(0x0913, 0x2F1A, &first), 4);
        EXPECT_EQ(first[0].ax, 0);
        EXPECT_EQ(first[0].dx, 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(first[i].cx & 0xFF, 8);
        EXPECT_EQ(first[3].ax, (uint16_t)(t.value >> 8));
        EXPECT_EQ(first[3].dx, (uint16_t)(t.value >> 24));
        EXPECT_EQ(mem_rd16(c.SS, c.SP), 0x0104);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), SONG_SEG);
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

TEST(MusicBigEndian, ReadersWrapInsideTheSegment) {
    CpuContext c;
    start(&c, "tit");
    put_bytes(SONG_SEG, 0xFFFE, {0x12, 0x34, 0x56, 0x78});
    mem_wr8((uint16_t)(SONG_SEG + 0x1000), 0x0000, 0xAA);  // not read: no carry into the segment
    gh_push_args(&c, {0xFFFE, SONG_SEG});
    gh_far_call(&c, TIT, READ16);
    EXPECT_EQ(c.AX, 0x1234);
    EXPECT_EQ(mem_rd16(c.SS, c.SP), 0x0000);
    c.SP = gh_sp_after_args();
    gh_push_args(&c, {0xFFFE, SONG_SEG});
    gh_far_call(&c, TIT, READ32);
    EXPECT_EQ(c.DX, 0x1234);
    EXPECT_EQ(c.AX, 0x5678);
    EXPECT_EQ(mem_rd16(c.SS, c.SP), 0x0002);
    EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), SONG_SEG);
}

}  // namespace
