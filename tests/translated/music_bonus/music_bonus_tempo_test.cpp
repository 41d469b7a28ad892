// The bonus build's tempo to timer rate on both programs, with the real
// C-library arithmetic: (tempo / 1000) x 1194 / division, 0 for a division
// of 0, the slowest rate (divisor 0) for every quotient of 65536 or more
// instead of its low 16 bits, and 298 for a quotient from 1 to 297.
#include <gtest/gtest.h>

#include "tests/translated/music_bonus/music_bonus_fixture.h"

namespace {

using namespace bonus;

struct RateOf {
    const char *prog;
    uint16_t seg, rate_seg, rate_off;  // the fast timer's set-rate routine
};
const RateOf kRates[] = {{"jex2b", 0x0E61, 0x0604, 0x0040}, {"vis1", 0x0D3B, 0x070C, 0x003C}};

struct TempoCase {
    uint32_t tempo;
    uint16_t division, divisor;
};
const TempoCase kCases[] = {
    {500000, 96, 6218},  {500000, 120, 4975}, {500000, 192, 3109},     {500000, 480, 1243},
    {600000, 96, 7462},  {500999, 96, 6218},  {999, 96, 0},            {500000, 0, 0},
    {500000, 10, 59700}, {0x00FFFFFF, 96, 0},                           // 208666: too slow for the PIT
    // Counts 9, 18 and 297: below 298, so 298; 298 and 310 stay.
    {500000, 0xFFFF, 298}, {500000, 0x8000, 298}, {500000, 2004, 298}, {500000, 2003, 298}, {250000, 960, 310},
    {500000, 9, 0},      {500000, 1, 0},      {1500000, 24, 0},        // 66333, 597000, 74625
    {65535000, 1194, 65535}, {65536000, 1194, 0},                        // the largest divisor that fits, and one past it
};

TEST(MusicBonusTempo, RatesOfBothProgramsWithTheSlowestRateForQuotientsPast16Bits) {
    for (const RateOf &p : kRates)
        for (const TempoCase &t : kCases) {
            SCOPED_TRACE(::testing::Message() << p.prog << " " << t.tempo << " / " << t.division);
            CpuContext c;
            static int rate;
            rate = -1;
            start(&c, p.prog, [](const char *prog) {
                const RateOf *q = std::strcmp(prog, "jex2b") == 0 ? &kRates[0] : &kRates[1];
                rate = gh_fake(q->rate_seg, q->rate_off, "set rate", GH_RET_FAR);
            });
            gh_far_call_c(&c, p.seg, TEMPO, {t.division, (uint16_t)t.tempo, (uint16_t)(t.tempo >> 16)});
            ASSERT_EQ(g_gh_call_count, 1);
            EXPECT_EQ(g_gh_calls[0].fake, rate);
            EXPECT_EQ(gh_arg(g_gh_calls[0], 0), t.divisor);
        }
}

}  // namespace
