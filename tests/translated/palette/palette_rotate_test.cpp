// The range rotation: both directions over the ranges the stage programs
// cycle and the edge cases, with the work palette's save area, the middle
// move's count, what reaches the DAC and the registers and flags at return.
// Representative copies: st3, st4, st5 and st6 (the callers) and epil.
#include <gtest/gtest.h>

#include "tests/translated/palette/palette_fixture.h"

namespace {

using namespace pal;

void call_rotate(CpuContext *c, const Program &p, uint16_t dir, uint16_t first, uint16_t last) {
    gh_push_args(c, {dir, first, last});
    gh_far_call(c, p.seg, p.rotate);
}

struct RotateCase {
    const char *program;
    uint16_t first, last;
};

const RotateCase kCases[] = {
    {"st3", 0xA0, 0xAE}, {"st4", 0xC0, 0xCF}, {"st4", 0xD0, 0xDF}, {"st5", 0xD4, 0xDD}, {"st6", 0xF0, 0xFD},
    {"epil", 0, 255},    // the whole palette: the middle move is 765 bytes
    {"st3", 10, 11},     // last = first + 1: the two entries swap
    {"st5", 7, 7},       // first = last: nothing moves
};

// The entry whose former colour entry e holds after one turn.
int source_of(const RotateCase &rc, uint16_t dir, int e) {
    if (e < rc.first || e > rc.last || rc.first == rc.last) return e;
    if (dir) return e == rc.last ? rc.first : e + 1;
    return e == rc.first ? rc.last : e - 1;
}

TEST(PaletteRotate, BothDirectionsOverEveryRange) {
    for (const RotateCase &rc : kCases) {
        for (uint16_t dir : {0x0000, 0x0001, 0x0002, 0xFFFF}) {
            SCOPED_TRACE(testing::Message() << rc.program << " " << rc.first << ".." << rc.last << " dir " << dir);
            const Program &p = program(rc.program);
            CpuContext c;
            start(&c, p);
            fill_palette_pattern();
            for (int i = 0; i < 768; ++i) set_work_byte(p, i, 0x5A);
            fill_dac(0x2A);
            mark_registers(&c);
            call_rotate(&c, p, dir, rc.first, rc.last);
            for (int e = 0; e < 256; ++e) {
                const int from = source_of(rc, dir, e);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(pal_byte(3 * e + k), pattern(3 * from + k)) << e;
                    const bool in = e >= rc.first && e <= rc.last;
                    EXPECT_EQ(dac(e, k), in ? pattern(3 * from + k) : 0x2A) << e;
                }
            }
            const int saved = dir ? rc.first : rc.last;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(work_byte(p, k), pattern(3 * saved + k));
            for (int i = 3; i < 768; ++i) EXPECT_EQ(work_byte(p, i), 0x5A) << i;
            // Three moves and the DAC: the middle move is (last - first) x 3 bytes.
            const Call *moves[3] = {nullptr, nullptr, nullptr};
            ASSERT_EQ(calls_of(F_FMEMMOVE, moves, 3), 3);
            EXPECT_EQ(moves[0]->args[4], 3);
            EXPECT_EQ(moves[1]->args[4], 3 * (rc.last - rc.first));
            EXPECT_EQ(moves[2]->args[4], 3);
            EXPECT_EQ(g_outp_count, 1 + 3 * (rc.last - rc.first + 1));
            // Registers as the DAC range writer leaves them; the flags of ADD SP,8.
            EXPECT_EQ(c.AX, pattern(3 * source_of(rc, dir, rc.last) + 2));  // blue of the last colour sent
            EXPECT_EQ(c.BX, PAL_OFF + 3 * rc.last);
            EXPECT_EQ(c.CX, PAL_SEG);
            EXPECT_EQ(c.ES, PAL_SEG);
            EXPECT_EQ(c.DX, 0);
            expect_kept(c, p);
            uint8_t fl[6] = {};
            add16(fl, (uint16_t)(gh_sp_after_args() - 4 - 6 - 8), 8, 0);
            EXPECT_EQ(c.CF, fl[FG_CF]);
            EXPECT_EQ(c.ZF, fl[FG_ZF]);
            EXPECT_EQ(c.SF, fl[FG_SF]);
            EXPECT_EQ(c.OF, fl[FG_OF]);
            EXPECT_EQ(c.PF, fl[FG_PF]);
            EXPECT_EQ(c.AF, fl[FG_AF]);
        }
    }
}

// last - first + 1 turns in one direction bring the range back; a turn with
// direction 0 undoes one with direction 1.
TEST(PaletteRotate, TurnsComeRoundAndUndoEachOther) {
    const Program &p = program("st6");
    CpuContext c;
    start(&c, p);
    fill_palette_pattern();
    for (uint16_t dir : {0, 1}) {
        for (int n = 0; n < 14; ++n) {
            c.SP = GH_STACK_TOP;
            call_rotate(&c, p, dir, 0xF0, 0xFD);
            bool same = true;
            for (int i = 0; i < 768; ++i) same = same && pal_byte(i) == pattern(i);
            EXPECT_EQ(same, n == 13) << "dir " << dir << " turn " << n + 1;
        }
    }
    c.SP = GH_STACK_TOP;
    call_rotate(&c, p, 1, 0xC0, 0xCF);
    c.SP = GH_STACK_TOP;
    call_rotate(&c, p, 0, 0xC0, 0xCF);
    for (int i = 0; i < 768; ++i) EXPECT_EQ(pal_byte(i), pattern(i)) << i;
}

}  // namespace
