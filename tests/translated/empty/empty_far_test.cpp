// The empty far routine over all its copies: a far call returns with SP, BP,
// SI and DI as they were, the other registers unchanged, nothing written at or
// above the caller's stack pointer, the three saved words just below it, and
// the flags of its SUB SP, 0.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/guest_harness.h"

namespace {

struct EmptyAt {
    const char *prog;
    uint16_t seg, off;
};

// The case by its name in test listings.
void PrintTo(const EmptyAt &k, std::ostream *os) {
    char b[32];
    snprintf(b, sizeof b, "%s_%04X_%04X", k.prog, k.seg, k.off);
    *os << b;
}

// Every copy, as the copy tables list them.
const EmptyAt kCopies[] = {
    {"jex2b", 0x04E2, 0x0098},
    {"st1", 0x02D5, 0x0953},
    {"st1", 0x02D5, 0x0962},
    {"st1", 0x0675, 0x14EA},
    {"st2", 0x0000, 0x1F17},
    {"st2", 0x030F, 0x05CE},
    {"st2", 0x030F, 0x05DD},
    {"st2", 0x04E3, 0x299C},
    {"st2", 0x04E3, 0x29AB},
    {"st22", 0x02F6, 0x0609},
    {"st22", 0x02F6, 0x0618},
    {"st22", 0x04BB, 0x33E1},
    {"st22", 0x04BB, 0x33F0},
    {"st32", 0x031C, 0x04D2},
    {"st32", 0x031C, 0x04E1},
    {"st3", 0x02E1, 0x12D8},
    {"st3", 0x0835, 0x04BC},
    {"st3", 0x0835, 0x04CB},
    {"st42", 0x02C1, 0x04A8},
    {"st42", 0x02C1, 0x04B7},
    {"st4", 0x02B1, 0x04B2},
    {"st4", 0x02B1, 0x04C1},
    {"st5", 0x02D7, 0x0502},
    {"st5", 0x02D7, 0x0511},
    {"st5", 0x0341, 0x000E},
    {"st62", 0x02BB, 0x0607},
    {"st62", 0x02BB, 0x0616},
    {"st62", 0x02BB, 0x07B4},
    {"st62", 0x02BB, 0x07C3},
    {"st62", 0x02BB, 0x07D2},
    {"st62", 0x02BB, 0x07E1},
    {"st62", 0x02BB, 0x07F0},
    {"st62", 0x02BB, 0x07FF},
    {"st62", 0x02BB, 0x080E},
    {"st62", 0x033C, 0x33C6},
    {"st62", 0x033C, 0x33D5},
    {"st63", 0x02F9, 0x0630},
    {"st63", 0x02F9, 0x063F},
    {"st63", 0x02F9, 0x07DC},
    {"st63", 0x02F9, 0x07EB},
    {"st63", 0x02F9, 0x07FA},
    {"st63", 0x02F9, 0x0809},
    {"st63", 0x02F9, 0x0818},
    {"st63", 0x02F9, 0x0827},
    {"st63", 0x02F9, 0x0836},
    {"st63", 0x037D, 0x3333},
    {"st63", 0x037D, 0x3342},
    {"st6", 0x02E4, 0x060C},
    {"st6", 0x02E4, 0x061B},
    {"st6", 0x02E4, 0x07B8},
    {"st6", 0x02E4, 0x07C7},
    {"st6", 0x02E4, 0x07D6},
    {"st6", 0x02E4, 0x07E5},
    {"st6", 0x02E4, 0x07F4},
    {"st6", 0x02E4, 0x0803},
    {"st6", 0x02E4, 0x0812},
    {"st6", 0x0366, 0x297B},
    {"st6", 0x0366, 0x298A},
};

class EmptyFar : public ::testing::TestWithParam<EmptyAt> {};

TEST_P(EmptyFar, ReturnsWithTheCallersFrameAndStackUntouched) {
    const EmptyAt &e = GetParam();
    CpuContext c;
    gh_reset(&c);
    gh_register(e.prog);
    gh_expect_registered(e.prog, e.seg, e.off);
    c.AX = 0x1111;
    c.BX = 0x2222;
    c.CX = 0x3333;
    c.DX = 0x4444;
    c.SI = 0x5151;
    c.DI = 0xD1D1;
    c.BP = 0xB0B0;
    c.ES = 0x7777;
    c.SP = 0xFFF4;  // the return address lands at FFF0, the frame value is FFEE
    for (uint16_t o = 0xFFE0; o >= 0xFFE0; ++o) mem_wr8(c.SS, o, 0xA5);
    c.CF = c.OF = c.AF = 1;
    c.ZF = 1;
    c.SF = c.PF = 0;
    const CpuContext before = c;
    gh_far_call(&c, e.seg, e.off);
    EXPECT_EQ(gh_regs_changed(c, before), "");
    for (uint16_t o = 0xFFF4; o >= 0xFFF4; ++o) ASSERT_EQ(mem_rd8(c.SS, o), 0xA5) << std::hex << o;
    EXPECT_EQ(mem_rd16(c.SS, 0xFFEE), 0xB0B0);  // BP, then SI and DI below it
    EXPECT_EQ(mem_rd16(c.SS, 0xFFEC), 0x5151);
    EXPECT_EQ(mem_rd16(c.SS, 0xFFEA), 0xD1D1);
    EXPECT_EQ(mem_rd16(c.SS, 0xFFE8), 0xA5A5);
    // SUB SP, 0 with SP = FFEEh: CF OF AF 0, ZF 0, SF 1, PF 1 (EEh has six bits).
    EXPECT_EQ(c.CF, 0);
    EXPECT_EQ(c.ZF, 0);
    EXPECT_EQ(c.SF, 1);
    EXPECT_EQ(c.OF, 0);
    EXPECT_EQ(c.PF, 1);
    EXPECT_EQ(c.AF, 0);
}

std::string copy_name(const ::testing::TestParamInfo<EmptyAt> &i) { return ::testing::PrintToString(i.param); }

INSTANTIATE_TEST_SUITE_P(Copies, EmptyFar, ::testing::ValuesIn(kCopies), copy_name);

// A frame value of 0 (entry SP 2 after the return address) sets ZF.
TEST(EmptyFarFlags, FrameValueZeroSetsZero) {
    CpuContext c;
    gh_reset(&c);
    gh_register("st1");
    c.SP = 0x0006;
    gh_far_call(&c, 0x0675, 0x14EA);
    EXPECT_EQ(c.SP, 0x0006);
    EXPECT_EQ(c.ZF, 1);
    EXPECT_EQ(c.SF, 0);
    EXPECT_EQ(c.PF, 1);
}

}  // namespace
