// The prologue programs' tempo-to-timer-rate routine, every copy, with the C
// library's real long division and multiplication: the set-rate argument for
// a table of tempos and divisions, a rate the PIT's 16 bits cannot hold
// becoming the slowest rate, and the callees and return offsets of each copy.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_harness.h"

namespace {

struct Callee {
    uint16_t seg, off;
};
struct TempoFigures {
    const char *prog;
    uint16_t seg, off;
    Callee ldiv, lmul, rate;
    uint16_t shift = 0;  // the code-entry copy saves DI too: its calls return one byte later
};

const TempoFigures kTempoFigures[] = {
    {"pro1", 0x02B5, 0x057F, {0x08E2, 0x0C12}, {0x08E2, 0x0CAC}, {0x08BD, 0x0032}},
    {"pro2", 0x029B, 0x0585, {0x087B, 0x2C74}, {0x087B, 0x2D0E}, {0x0866, 0x003E}},
    {"pro3", 0x0180, 0x0579, {0x0765, 0x2D16}, {0x0765, 0x2DB0}, {0x0750, 0x003E}},
    {"pro4", 0x0390, 0x0585, {0x0981, 0x2D46}, {0x0981, 0x2DE0}, {0x096C, 0x0038}},
    {"pwd", 0x00FC, 0x05AB, {0x0765, 0x30A8}, {0x0765, 0x3142}, {0x0750, 0x0032}, 1},
};

TEST(MusicProTempo, SetRateArgumentOfEveryCaseInEveryCopy) {
    const struct {
        uint32_t tempo;
        uint16_t division, rate;
    } cases[] = {
        {500000, 0, 0},    {0x00FFFFFF, 0, 0}, {999, 96, 0},        {500000, 96, 6218}, {500000, 480, 1243},
        // Counts 10, 18, 18, 9, 238 and 297: below 298, so 298; 298 and 310 stay.
        {500000, 0xE728, 298}, {500000, 0x7FFF, 298}, {500000, 0x8000, 298}, {500000, 0xFFFF, 298},
        {1000, 5, 298},        {500000, 2004, 298},   {500000, 2003, 298},   {250000, 960, 310},
        // 597000 and 99500 do not fit the PIT's 16 bits: the slowest rate.
        {500000, 1, 0},    {2000000, 24, 0},   {65535000, 1194, 65535}, {65536000, 1194, 0},
    };
    for (const TempoFigures &f : kTempoFigures)
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << " " << t.tempo << " / " << t.division);
            CpuContext c;
            gh_reset(&c);
            const int ldiv = gh_fake_shim(f.ldiv.seg, f.ldiv.off, "_aFldiv");
            const int lmul = gh_fake_shim(f.lmul.seg, f.lmul.off, "_aFlmul");
            const int rate = gh_fake(f.rate.seg, f.rate.off, "set rate", GH_RET_FAR);
            ASSERT_GE(ldiv, 0);
            ASSERT_GE(lmul, 0);
            gh_register(f.prog);
            gh_expect_registered(f.prog, f.seg, f.off);
            c.SI = 0x5151;
            c.DI = 0x6161;
            c.BP = 0x7171;
            gh_push_args(&c, {t.division, (uint16_t)t.tempo, (uint16_t)(t.tempo >> 16)});
            gh_far_call(&c, f.seg, f.off);
            EXPECT_EQ(c.SI, 0x5151);
            EXPECT_EQ(c.DI, 0x6161);
            EXPECT_EQ(c.BP, 0x7171);
            EXPECT_EQ(c.SP, gh_sp_after_args());
            const uint16_t cs = rt_seg(f.seg);
            struct Want {
                int fake;
                uint16_t ret;
            };
            std::vector<Want> want;
            if (t.division) want = {{ldiv, 0x2E}, {lmul, 0x4C}, {ldiv, 0x53}};
            want.push_back({rate, 0x65});
            ASSERT_EQ(g_gh_call_count, (int)want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(g_gh_calls[i].fake, want[i].fake) << "call " << i;
                EXPECT_EQ(g_gh_calls[i].stack[0], (uint16_t)(f.off + want[i].ret + f.shift)) << "call " << i;
                EXPECT_EQ(g_gh_calls[i].stack[1], cs) << "call " << i;
            }
            EXPECT_EQ(gh_arg(g_gh_calls[want.size() - 1], 0), t.rate);
        }
}

}  // namespace
