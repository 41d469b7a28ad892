// The aim routine over every copy, with the real abs shim at each copy's
// C-library address: the sector table with the quadrant signs, zero and
// -32768 magnitudes, the remainder in DX, the abs calls and the polls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/bullets/bullet_rows.h"
#include "tests/translated/shots/shot_calls.h"

namespace {


// Shared by the tests in this file. aim() resets it on entry, so the registers of one call can be
// read until the next.
CpuContext g_c;
// Three different nonzero values, so a register that is cleared or swapped with another shows up
// as a mismatch.
constexpr uint16_t SEED_BX = 0x1111, SEED_CX = 0x2222, SEED_ES = 0x3333;

// Runs the routine with dx and dy pushed as 16-bit words and returns the direction from AX. BX, CX
// and ES must come back as seeded. DX and the recorded abs calls stay behind for the caller to
// check.
uint16_t aim(const AimRow &r, int16_t dx, int16_t dy) {
    gh_reset(&g_c);
    gh_fake_shim(r.crt_seg, r.abs, "abs");
    gh_register(r.prog);
    g_c.DS = g_c.SS = rt_seg(do2_module_find(r.prog)->dgroup);
    g_c.BX = SEED_BX;
    g_c.CX = SEED_CX;
    g_c.ES = SEED_ES;
    shot_call(&g_c, r.seg, r.off, {(uint16_t)dx, (uint16_t)dy});
    EXPECT_EQ(g_c.BX, SEED_BX);
    EXPECT_EQ(g_c.CX, SEED_CX);
    EXPECT_EQ(g_c.ES, SEED_ES);
    return g_c.AX;
}

// Directions count sixteenths of a turn: 0 points along +y, 4 along -x, 8 along -y and 12 along
// +x.
struct AimCase {
    int16_t dx, dy;
    uint16_t direction;
};
// The expected sector follows the whole quotient of the larger magnitude by the smaller: 1 is the
// diagonal, 2 the sector beside it, 3 or more the axis. So 100 / 33 = 3 gives 12, while 100 / 34 =
// 2 gives 11. A zero divisor counts as 1, hence {0, 2} gives 15. The magnitude of -32768 stays
// negative in 16 bits and ranks as the smaller one, so {-32768, 7} lands on the y axis.
const AimCase kCases[] = {
    {0, 0, 14}, {0, 1, 14}, {1, 0, 14}, {0, 2, 15}, {2, 0, 13}, {0, 3, 0}, {3, 0, 12}, {-1, 0, 2}, {0, -1, 10},
    {1, 2, 15}, {1, 3, 0}, {2, 3, 14}, {2, 1, 13}, {3, 1, 12}, {5, 5, 14},
    {-2, -8, 8}, {-3, -8, 7}, {-4, -8, 7}, {-5, -8, 6},
    {100, -33, 12}, {100, -34, 11}, {-100, 49, 3}, {-100, 50, 3}, {-100, 51, 2},
    {-32768, 0, 0}, {-32768, 7, 0}, {-32768, -7, 8}, {0, -32768, 12}, {5, -32768, 12}, {-5, -32768, 4},
    {-32768, -32768, 6},
    // Every sector in every quadrant.
    {10, 40, 0}, {-10, 40, 0}, {-10, -40, 8}, {10, -40, 8},
    {10, 25, 15}, {-10, 25, 1}, {-10, -25, 7}, {10, -25, 9},
    {10, 12, 14}, {-10, 12, 2}, {-10, -12, 6}, {10, -12, 10},
    {25, 10, 13}, {-25, 10, 3}, {-25, -10, 5}, {25, -10, 11},
    {40, 10, 12}, {-40, 10, 4}, {-40, -10, 4}, {40, -10, 12},
};

TEST(BulletAim, SectorsAndQuadrantsInEveryCopy) {
    for (const AimRow &r : kAimRows) {
        for (const AimCase &ac : kCases) {
            SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(ac.dx) + "," + std::to_string(ac.dy));
            EXPECT_EQ(aim(r, ac.dx, ac.dy), ac.direction);
        }
    }
}

TEST(BulletAim, RemainderStaysInDx) {
    const AimRow &r = kAimRows[0];
    // 5 / 3 leaves 2, 5 / 1 leaves 0, and 7 against the magnitude of -32768 has quotient 0 and
    // leaves 7.
    aim(r, 5, 3);
    EXPECT_EQ(g_c.DX, 2);
    aim(r, 1, 5);
    EXPECT_EQ(g_c.DX, 0);
    aim(r, -32768, 7);
    EXPECT_EQ(g_c.DX, 7);
}

// The two abs calls of st22 and of the sixth-stage copy, as their tables
// give the return offsets.
TEST(BulletAim, AbsCallsReturnIntoTheRoutine) {
    struct Ret {
        const char *prog;
        uint16_t first, second;
    };
    // The second return lies 0x23 bytes after the first in each of these copies.
    for (const Ret &want : {Ret{"st22", 0x31B1, 0x31D4}, Ret{"st62", 0x3196, 0x31B9}, Ret{"st63", 0x3103, 0x3126},
                            Ret{"st6", 0x274B, 0x276E}}) {
        SCOPED_TRACE(want.prog);
        const AimRow *r = nullptr;
        for (const AimRow &row : kAimRows)
            if (std::strcmp(row.prog, want.prog) == 0) r = &row;
        ASSERT_NE(r, nullptr);
        aim(*r, -7, 9);
        // An assertion rather than an expectation, since the entries read below exist only if both
        // calls were recorded.
        ASSERT_EQ(g_gh_call_count, 2);
        EXPECT_EQ(g_gh_calls[0].stack[0], want.first);
        // abs receives the signed value as pushed, x first and then y.
        EXPECT_EQ(g_gh_calls[0].stack[2], (uint16_t)-7);
        EXPECT_EQ(g_gh_calls[1].stack[0], want.second);
        EXPECT_EQ(g_gh_calls[1].stack[2], 9);
    }
}

// The two polls of st62 on each path: the sector chosen, then the index.
TEST(BulletAim, PollsAtTheJumpsOfThePathTaken) {
    struct PathCase {
        int16_t dx, dy;
        uint32_t first, second;
    };
    // The first address tells which magnitude was larger and the quotient, with equal magnitudes
    // on the x side. The second is a base per quadrant plus 8 times the sector index: {8, 4} has
    // quotient 2 along x, index 2, so 0x663A + 16.
    const PathCase cases[] = {
        {5, 5, 0x65BB, 0x663A}, {8, 4, 0x65C3, 0x663A + 16}, {9, 3, 0x65C6, 0x663A + 24},
        {5, 6, 0x65EF, 0x663A}, {2, 4, 0x65F7, 0x663A + 8}, {1, 9, 0x65FA, 0x663A + 32},
        {5, -5, 0x65BB, 0x66A0}, {-5, 5, 0x65BB, 0x6706}, {-5, -5, 0x65BB, 0x675A}, {-9, -3, 0x65C6, 0x675A + 24},
    };
    for (const char *prog : {"st62", "st63", "st6"}) {
        // Distance of the copy's code from st62's. The poll 0x65BB becomes 0x6938 in st63 and
        // 0x5E10 in st6; adding the negative shift to an unsigned address wraps to the right
        // value.
        const int32_t shift = std::strcmp(prog, "st63") == 0 ? 0x37D : std::strcmp(prog, "st6") == 0 ? -0x7AB : 0;
        const AimRow *r = nullptr;
        for (const AimRow &row : kAimRows)
            if (std::strcmp(row.prog, prog) == 0) r = &row;
        ASSERT_NE(r, nullptr);
        for (const PathCase &pc : cases) {
            SCOPED_TRACE(std::string(prog) + " " + std::to_string(pc.dx) + "," + std::to_string(pc.dy));
            gh_reset(&g_c);
            gh_fake_shim(r->crt_seg, r->abs, "abs");
            gh_register(r->prog);
            g_c.DS = g_c.SS = rt_seg(do2_module_find(r->prog)->dgroup);
            // Has to come after gh_reset and before the call, which is why the setup is written
            // out here instead of going through aim().
            shot_poll_every_point();
            shot_call(&g_c, r->seg, r->off, {(uint16_t)pc.dx, (uint16_t)pc.dy});
            EXPECT_EQ(shot_polls(), (std::vector<uint32_t>{pc.first + shift, pc.second + shift}));
        }
    }
}

}  // namespace
