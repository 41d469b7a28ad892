// The prologue and code-entry copies of the FM command routine: each command
// reaches its FM driver routine with its argument and return address, the
// timbre goes out as 28 words widened without sign, other commands do
// nothing, and the code-entry copy keeps its counter in its frame word.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_harness.h"
#include "tests/translated/music_prologue/music_pro_fixture.h"

namespace {

using namespace music_pro_test;

struct FmCommandFigures {
    const char *prog;
    uint16_t seg, off, fm, timbre, rhythm, range;
    bool counter_in_frame;
};

// As the routine's tables list them.
const FmCommandFigures kFmCommand[] = {
    {"pro1", 0x02B5, 0x0CDA, 0x07EB, 0x021E, 0x00E0, 0x01B9, false},
    {"pro2", 0x029B, 0x0CE0, 0x0794, 0x022A, 0x00EC, 0x01C5, false},
    {"pro3", 0x0180, 0x0CD4, 0x067E, 0x022A, 0x00EC, 0x01C5, false},
    {"pro4", 0x0390, 0x0CE0, 0x089A, 0x0224, 0x00E6, 0x01BF, false},
    {"pwd", 0x00FC, 0x0D50, 0x067E, 0x021E, 0x00E0, 0x01B9, true},
};

constexpr uint16_t DATA_SEG = 0x3000, DATA_OFF = 0x0400;

std::vector<uint16_t> g_timbre;
void read_timbre(CpuContext *c) {
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 6)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
    g_timbre.clear();
    for (int i = 0; i < 28; ++i) g_timbre.push_back(mem_rd16(seg, (uint16_t)(off + 2 * i)));
}

TEST(MusicProFmCommand, EachCommandReachesItsDriverRoutine) {
    for (const FmCommandFigures &f : kFmCommand)
        for (uint16_t command : {1, 2, 3, 0x0101, 0}) {
            SCOPED_TRACE(testing::Message() << f.prog << " command " << command);
            CpuContext c;
            gh_reset(&c);
            const int timbre = gh_fake(f.fm, f.timbre, "timbre", GH_RET_FAR, 0, -1, read_timbre);
            const int rhythm = gh_fake(f.fm, f.rhythm, "rhythm", GH_RET_FAR);
            const int range = gh_fake(f.fm, f.range, "range", GH_RET_FAR);
            gh_register(f.prog);
            gh_expect_registered(f.prog, f.seg, f.off);
            // The voice 5, then 28 bytes 80h, 81h, ... that must not be sign-extended.
            mem_wr8(DATA_SEG, DATA_OFF, 5);
            for (int i = 0; i < 28; ++i) mem_wr8(DATA_SEG, (uint16_t)(DATA_OFF + 1 + i), (uint8_t)(0x80 + i));
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            g_timbre.clear();
            gh_push_args(&c, {command, DATA_OFF, DATA_SEG});
            // The frame word below the saved BP holds a mark of the test's own.
            const uint16_t counter_at = (uint16_t)(gh_sp_after_args() - 8);
            mem_wr16(c.SS, counter_at, 0xBEEF);
            far_call_keeping(&c, f.seg, f.off, gh_sp_after_args());
            int polls = 0;
            for (int i = 0; i < g_gh_poll_count; ++i) polls += g_gh_polls[i].addr == f.seg * 16u + f.off + 0x39;
            if (command == 1) {
                ASSERT_EQ(g_gh_call_count, 1);
                expect_calls(0, f.seg, f.off, {{timbre, 0x5A, {5}}});
                EXPECT_EQ(gh_arg(g_gh_calls[0], 2), c.SS);
                ASSERT_EQ(g_timbre.size(), 28u);
                for (int i = 0; i < 28; ++i) EXPECT_EQ(g_timbre[i], 0x80 + i) << i;
                EXPECT_EQ(polls, 28);
                EXPECT_EQ(mem_rd16(c.SS, counter_at), f.counter_in_frame ? 28 : 0xBEEF);
            } else if (command == 2) {
                ASSERT_EQ(g_gh_call_count, 1);
                expect_calls(0, f.seg, f.off, {{rhythm, 0x78, {5}}});
            } else if (command == 3) {
                ASSERT_EQ(g_gh_call_count, 1);
                expect_calls(0, f.seg, f.off, {{range, 0x96, {5}}});
            } else {
                EXPECT_EQ(g_gh_call_count, 0);
            }
        }
}

}  // namespace
