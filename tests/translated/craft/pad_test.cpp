// The printer-port pad reader over its ten copies: the two selects and
// reads through the program's own library offsets, the flags from the
// status bits, and the third button's latch.
#include <gtest/gtest.h>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/craft/craft_rows.h"

namespace {

constexpr uint16_t REC_SEG = GH_FAR_SEG;

int s_inp = -1;
uint8_t s_status[2];
int s_reads;
void next_status(CpuContext *) { g_gh_fakes[s_inp].ax = (uint16_t)(0xAB00 | s_status[s_reads++ & 1]); }

struct PadRun {
    CpuContext c, before;
    int outp;
};

// One call with the two status bytes; `flags` holds the eight flags before.
PadRun run_pad(const PadRow &r, uint8_t first, uint8_t second, const uint8_t *flags) {
    PadRun run{};
    CpuContext &c = run.c;
    gh_reset(&c);
    run.outp = gh_fake(r.crt_seg, r.outp, "outp", GH_RET_FAR);
    s_inp = gh_fake(r.crt_seg, r.inp, "inp", GH_RET_FAR, 0, -1, next_status);
    s_status[0] = first;
    s_status[1] = second;
    s_reads = 0;
    gh_register(r.prog);
    c.DS = c.SS = rt_seg(do2_module_find(r.prog)->dgroup);
    mem_wr16(c.DS, r.pad_word, rt_seg(REC_SEG));
    for (int i = 0; i < 8; ++i) mem_wr8(rt_seg(REC_SEG), (uint16_t)(r.up + i), flags[i]);
    c.BX = 0x1111;
    c.CX = 0x2222;
    c.DX = 0x3333;
    c.SI = 0x4444;
    c.DI = 0x5555;
    gh_push_args(&c, {});
    run.before = c;
    gh_far_call(&c, r.seg, r.off);
    return run;
}

std::vector<int> flags_of(const PadRow &r) {
    std::vector<int> v;
    for (int i = 0; i < 8; ++i) v.push_back(mem_rd8(rt_seg(REC_SEG), (uint16_t)(r.up + i)));
    return v;
}

TEST(CraftPad, CallsTheLibraryAndKeepsTheRegisters) {
    for (const PadRow &r : kPadRows) {
        SCOPED_TRACE(r.prog);
        const uint8_t zero[8] = {};
        PadRun run = run_pad(r, 0x7F, 0xFF, zero);
        ASSERT_EQ(g_gh_call_count, 4);
        const uint16_t want_ret[4] = {0x16, 0x22, 0xC7, 0xD3};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g_gh_calls[i].fake, i % 2 == 0 ? run.outp : s_inp);
            EXPECT_EQ(g_gh_calls[i].stack[0], (uint16_t)(r.off + want_ret[i]));
            EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(r.seg));
        }
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0x378);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 1), 0xFE);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 0x379);
        EXPECT_EQ(gh_arg(g_gh_calls[2], 0), 0x378);
        EXPECT_EQ(gh_arg(g_gh_calls[2], 1), 0xFD);
        EXPECT_EQ(gh_arg(g_gh_calls[3], 0), 0x379);
        EXPECT_EQ(flags_of(r), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(run.c.AX, 0x0080);
        EXPECT_EQ(gh_regs_changed(run.c, run.before, "AX ES SP"), "");
        EXPECT_EQ(run.c.SP, gh_sp_after_args());
    }
}

struct StatusCase {
    uint8_t first, second, latch_before;
    std::vector<int> flags;  // up down left right fire button2 aux1 aux2
};

TEST(CraftPad, FlagsFromTheStatusBits) {
    const StatusCase cases[] = {
        {0x7F, 0x7F, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x8F, 0x7F, 0, {1, 1, 1, 1, 0, 0, 0, 0}},
        {0x70, 0x70, 0, {0, 0, 0, 0, 0, 0, 0, 0}},  // bits 0 to 3 change nothing
        {0x7F, 0xBF, 0, {0, 0, 0, 0, 0, 0, 1, 1}},
        {0x7F, 0xBF, 2, {0, 0, 0, 0, 0, 0, 2, 1}},  // the latch keeps a nonzero value
        {0x7F, 0x7F, 2, {0, 0, 0, 0, 0, 0, 0, 0}},  // and clears once the button is up
        {0x7F, 0xDF, 0, {0, 0, 0, 0, 1, 0, 0, 1}},
        {0x6F, 0xEF, 0, {0, 0, 0, 1, 0, 1, 0, 1}},
        {0x3F, 0x0F, 0, {0, 1, 0, 0, 1, 1, 1, 0}},
        {0xFF, 0xFF, 0, {1, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const char *prog : {"st2", "st5", "st63"}) {
        const PadRow *r = craft_row(kPadRows, prog);
        ASSERT_NE(r, nullptr);
        for (const StatusCase &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << std::hex << " " << int(k.first) << " " << int(k.second));
            uint8_t before[8] = {1, 1, 1, 1, 1, 1, k.latch_before, 1};
            run_pad(*r, k.first, k.second, before);
            EXPECT_EQ(flags_of(*r), k.flags);
        }
    }
}

// Through the real library shims a port without a pad reads FFh.
TEST(CraftPad, NothingConnectedThroughTheShims) {
    const PadRow &r = kPadRows[0];
    CpuContext c;
    gh_reset(&c);
    ASSERT_GE(gh_fake_shim(r.crt_seg, r.outp, "outp"), 0);
    ASSERT_GE(gh_fake_shim(r.crt_seg, r.inp, "inp"), 0);
    gh_register(r.prog);
    c.DS = c.SS = rt_seg(do2_module_find(r.prog)->dgroup);
    mem_wr16(c.DS, r.pad_word, rt_seg(REC_SEG));
    gh_far_call(&c, r.seg, r.off);
    EXPECT_EQ(flags_of(r), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1}));
    ASSERT_EQ(g_gh_port_count, 2);
    EXPECT_EQ(g_gh_ports[0].port, 0x378);
    EXPECT_EQ(g_gh_ports[0].value, 0xFE);
    EXPECT_EQ(g_gh_ports[1].value, 0xFD);
}


}  // namespace

namespace {

// Every copy, one line at a time: each status line of the direction group
// and of the button group alone gives its own flag and no other (status
// bits 6 to 4 count when low, bit 7 when high).
TEST(CraftPad, EachLineAloneInEveryCopy) {
    const StatusCase cases[] = {
        {0xFF, 0x7F, 0, {1, 0, 0, 0, 0, 0, 0, 0}},  // up
        {0x3F, 0x7F, 0, {0, 1, 0, 0, 0, 0, 0, 0}},  // down
        {0x5F, 0x7F, 0, {0, 0, 1, 0, 0, 0, 0, 0}},  // left
        {0x6F, 0x7F, 0, {0, 0, 0, 1, 0, 0, 0, 0}},  // right
        {0x7F, 0x5F, 0, {0, 0, 0, 0, 1, 0, 0, 0}},  // fire
        {0x7F, 0x6F, 0, {0, 0, 0, 0, 0, 1, 0, 0}},  // second button
        {0x7F, 0x3F, 0, {0, 0, 0, 0, 0, 0, 1, 0}},  // third button, latched from 0
        {0x7F, 0xFF, 0, {0, 0, 0, 0, 0, 0, 0, 1}},  // fourth button
    };
    for (const PadRow &r : kPadRows) {
        for (const StatusCase &k : cases) {
            SCOPED_TRACE(testing::Message() << r.prog << std::hex << " " << int(k.first) << " " << int(k.second));
            const uint8_t before[8] = {1, 1, 1, 1, 1, 1, 0, 1};
            run_pad(r, k.first, k.second, before);
            EXPECT_EQ(flags_of(r), k.flags);
        }
    }
}

}  // namespace
