// The three wrap-around copies of the scene builds' graphics library write
// the two arguments they hold in SI and DI back into their argument slots on
// the way out. A _fmemcpy that scribbles over every argument slot but the
// item pointer's shows it: after the return exactly those two slots hold
// their entry values again, the others what the scribble left.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_harness.h"

namespace {

struct WrapFigures {
    const char *prog;
    uint16_t seg, plain, wrap, scaled;  // the three copies' entries
    uint16_t crt_seg, fmemcpy;
    uint16_t dst_word;  // g_gfx_dst's DGROUP word; the others at + 2, + 16h, + 18h, + 1Ah
};

const WrapFigures kWrap[] = {
    {"ove", 0x01AD, 0x23CC, 0x2536, 0x2664, 0x0759, 0x21DA, 0x0BE2},
    {"score", 0x01CA, 0x23C6, 0x2530, 0x265E, 0x0776, 0x21B0, 0x0BF0},
    {"so", 0x021D, 0x23BE, 0x2528, 0x2656, 0x07C8, 0x2182, 0x0C64},
    {"start", 0x015F, 0x23CC, 0x2536, 0x2664, 0x0613, 0x2044, 0x05E2},
    {"tit", 0x0151, 0x23C6, 0x2530, 0x265E, 0x06FD, 0x1FE2, 0x0B7A},
    {"vis1", 0x0175, 0x23CC, 0x2536, 0x2664, 0x0721, 0x2180, 0x0CAA},
    {"vis2", 0x01E7, 0x23C4, 0x252E, 0x265C, 0x0793, 0x20EE, 0x0E3C},
    {"vis4", 0x022C, 0x23BE, 0x2528, 0x2656, 0x07D7, 0x20F8, 0x0DFA},
    {"vis5", 0x01A0, 0x23C2, 0x252C, 0x265A, 0x074C, 0x20EC, 0x0CEA},
};

constexpr uint16_t WORK_PARA = 0x6000, ITEM_SEG = 0x7000, ITEM_OFF = 0x0000, SCRIBBLE = 0xDEAD;

uint16_t g_slots;   // SS offset of the first argument slot
int g_scribbled;    // argument slots before the item pointer

void scribble(CpuContext *c) {
    for (int i = 0; i < g_scribbled; ++i) mem_wr16(c->SS, (uint16_t)(g_slots + 2 * i), SCRIBBLE);
}

// Calls `off` with `args` and the item pointer after them (pushed right to
// left, so the first argument lies lowest) and returns the slots before the
// item pointer after the return.
std::vector<uint16_t> slots_after(const WrapFigures &f, uint16_t off, std::vector<uint16_t> args) {
    CpuContext c;
    gh_reset(&c);
    gh_fake(f.crt_seg, f.fmemcpy, "_fmemcpy", GH_RET_FAR, 0, -1, scribble);
    gh_register(f.prog);
    for (uint16_t d : {0, 2, 0x16, 0x18, 0x1A}) mem_wr16(c.DS, (uint16_t)(f.dst_word + d), WORK_PARA);
    mem_wr16(ITEM_SEG, ITEM_OFF, 8);                  // width
    mem_wr16(ITEM_SEG, (uint16_t)(ITEM_OFF + 2), 4);  // height
    mem_wr16(ITEM_SEG, (uint16_t)(ITEM_OFF + 6), 0x0100);
    mem_wr16(ITEM_SEG, (uint16_t)(ITEM_OFF + 8), ITEM_SEG);
    g_scribbled = (int)args.size();
    args.push_back(ITEM_OFF);
    args.push_back(ITEM_SEG);
    for (size_t i = args.size(); i-- > 0;) {
        c.SP = (uint16_t)(c.SP - 2);
        mem_wr16(c.SS, c.SP, args[i]);
    }
    g_slots = c.SP;
    gh_far_call(&c, f.seg, off);
    std::vector<uint16_t> out;
    for (int i = 0; i < g_scribbled; ++i) out.push_back(mem_rd16(c.SS, (uint16_t)(g_slots + 2 * i)));
    EXPECT_GT(g_gh_call_count, 0) << "no _fmemcpy: nothing scribbled";
    return out;
}

TEST(GfxWrapSlots, EachCopyWritesBackTheTwoArgumentsItHolds) {
    const uint16_t S = SCRIBBLE;
    for (const WrapFigures &f : kWrap) {
        SCOPED_TRACE(f.prog);
        // x 3, y 5, shift 2, rows 2: rows and shift go back.
        EXPECT_EQ(slots_after(f, f.plain, {3, 5, 2, 2}), (std::vector<uint16_t>{S, S, 2, 2})) << "plain";
        // column 2, start row 1, x 3, y 5: column and start row go back.
        EXPECT_EQ(slots_after(f, f.wrap, {2, 1, 3, 5}), (std::vector<uint16_t>{2, 1, S, S})) << "wrap";
        // column 2, start row 1, x 3, y 5, rows 3: column and rows go back.
        EXPECT_EQ(slots_after(f, f.scaled, {2, 1, 3, 5, 3}), (std::vector<uint16_t>{2, S, S, S, 3})) << "scaled";
    }
}

}  // namespace
