#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "machine/platform.h"
#include "machine/poll.h"
#include "machine/ports.h"
#include "runtime/call.h"
#include "runtime/diag.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "tests/support/guest_harness.h"

namespace {

// One traced port access and the line it prints (nullptr: nothing).
struct TraceCase {
    int dir;
    uint16_t port;
    uint8_t value;
    const char *line;
};

template <size_t N>
void expect_trace(void (*trace)(int, uint16_t, uint8_t), const TraceCase (&cases)[N]) {
    for (const TraceCase &k : cases) {
        testing::internal::CaptureStderr();
        trace(k.dir, k.port, k.value);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.line ? k.line : "") << std::hex << k.port;
    }
}

// Every diagnostic off and empty, as a run finds them before it reads its
// switches; each case starts from there and leaves them so.
void diag_off() {
    // The switches read again with none set: the port trace's own flag too.
    for (const char *name : {"DO2_TRACE_PORTS", "DO2_TRACE_SOUND", "DO2_CALLHIST", "DO2_WATCH"}) unsetenv(name);
    diag_init_from_env();
    g_callhist_on = 0;
    for (CallHistEntry &e : g_ch) e = CallHistEntry{};
    g_watch = WatchState{};
    g_port_trace_stacks = 0;
    rt_call_log = nullptr;
    g_io.trace = nullptr;
}

struct DiagOff : ::testing::Test {
    void SetUp() override { diag_off(); }
    void TearDown() override { diag_off(); }
};
using PortTrace = DiagOff;
using CallHistogram = DiagOff;
using PointerWatch = DiagOff;
using DiagEnvironment = DiagOff;
using SoundTrace = DiagOff;

TEST_F(PortTrace, SoundPortsOnlyAndStacksForTheFirstTwoResets) {
    const TraceCase cases[] = {
        {0, 0x388, 0x06, "IN  388 06\n"}, {1, 0x388, 0x20, nullptr},       {1, 0x389, 0x00, nullptr},
        {1, 0x22C, 0xD1, "OUT 22C D1\n"}, {0, 0x22E, 0x80, "IN  22E 80\n"}, {1, 0x083, 0x01, "OUT 083 01\n"},
        {1, 0x00A, 0x05, "OUT 00A 05\n"}, {0, 0x331, 0x3F, "IN  331 3F\n"}, {1, 0x3C8, 0x00, nullptr},
        {1, 0x040, 0x12, nullptr},
    };
    expect_trace(port_trace, cases);
    for (int i = 0; i < 3; ++i) {
        testing::internal::CaptureStderr();
        port_trace(1, 0x226, 1);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.rfind("OUT 226 01\n", 0), 0u);
        EXPECT_EQ(out.find("far call stack") != std::string::npos, i < 2) << i;
    }
    EXPECT_EQ(g_port_trace_stacks, 3);
}

TEST_F(SoundTrace, TheMusicsWritesWithTheirTime) {
    // A headless run's clock.
    const int headless = g_platform.opts.headless;
    g_platform.opts.headless = 1;
    platform_test_set_clock(1234567);
    const TraceCase cases[] = {
        {1, 0x388, 0xB0, "SND 1234567 388 B0\n"}, {1, 0x389, 0x31, "SND 1234567 389 31\n"},
        {1, 0x38A, 0x05, "SND 1234567 38A 05\n"}, {1, 0x042, 0xA9, "SND 1234567 042 A9\n"},
        {1, 0x043, 0xB6, "SND 1234567 043 B6\n"}, {1, 0x061, 0x4F, "SND 1234567 061 4F\n"},
        {0, 0x388, 0x06, nullptr},                 {1, 0x040, 0x12, nullptr},
        {1, 0x22C, 0xD1, nullptr},                 {1, 0x3C8, 0x00, nullptr},
    };
    expect_trace(sound_trace, cases);
    platform_test_set_clock(0);
    g_platform.opts.headless = headless;
}

TEST_F(CallHistogram, CountsSortsAndKeepsTheNewerName) {
    g_callhist_on = 1;
    CpuContext c{};
    for (int i = 0; i < 3; ++i) ch_log(&c, 0x0010, 0x0020, "first");
    ch_log(&c, 0x0010, 0x0020, "renamed");
    ch_log(&c, 0x0200, 0x0005, nullptr);
    testing::internal::CaptureStderr();
    ch_dump(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "---- far call histogram ----\n"
              "         4  0010:0020  renamed\n"
              "         1  0200:0005  \n");
    g_callhist_on = 0;
    testing::internal::CaptureStderr();
    ch_dump(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The histogram filled to its last slot, once with every key on one offset
// (one home slot: the last key's probe runs a whole lap, past the top of the
// table) and once with the keys spread over offsets. Every key keeps its own
// count and name; a key the full histogram does not hold is not counted and
// changes nothing, and its search ends.
TEST_F(CallHistogram, FullHistogramKeepsEveryKeyAndCountsNoNewOne) {
    struct Fill {
        const char *name;
        bool one_offset;
    };
    static char names[CH_SLOTS][16];
    for (const Fill &f : {Fill{"one offset", true}, Fill{"spread", false}}) {
        SCOPED_TRACE(f.name);
        diag_off();
        g_callhist_on = 1;
        CpuContext c{};
        std::vector<uint32_t> keys;
        for (uint32_t i = 0; i < (uint32_t)CH_SLOTS; ++i)
            keys.push_back(f.one_offset ? (i + 1) << 16 | 0x0020 : (i % 7) << 16 | (uint16_t)(i * 13 + 5));
        // Key i is logged i % 3 + 1 times, the rounds interleaved.
        for (uint32_t round = 0; round < 3; ++round)
            for (uint32_t i = 0; i < keys.size(); ++i) {
                std::snprintf(names[i], sizeof names[i], "f%u", i);
                if (i % 3 >= round) ch_log(&c, (uint16_t)(keys[i] >> 16), (uint16_t)keys[i], names[i]);
            }
        std::unordered_map<uint32_t, uint32_t> index;
        for (uint32_t i = 0; i < keys.size(); ++i) index[keys[i]] = i;
        std::vector<const CallHistEntry *> at(keys.size());
        for (const CallHistEntry &e : g_ch) {
            ASSERT_NE(e.count, 0u) << "every slot is used";
            const auto it = index.find(e.key);
            ASSERT_NE(it, index.end()) << std::hex << e.key;
            ASSERT_EQ(at[it->second], nullptr) << "one slot per key " << std::hex << e.key;
            at[it->second] = &e;
        }
        for (uint32_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(at[i]->count, i % 3 + 1) << std::hex << keys[i];
            EXPECT_EQ(at[i]->name, names[i]);
        }
        // New keys, one on the shared offset: nothing is counted or moved.
        static CallHistEntry before[CH_SLOTS];
        std::memcpy(before, g_ch, sizeof g_ch);
        ch_log(&c, 0x9999, 0x0020, "new");
        ch_log(&c, 0x9999, 0x4321, "new");
        EXPECT_EQ(std::memcmp(before, g_ch, sizeof g_ch), 0);
    }
}

TEST_F(PointerWatch, PrimesThenReportsChanges) {
    mem_reset();
    g_watch = WatchState{};
    g_watch.on = 1;
    g_watch.a = 0x1234;
    g_watch.b = 0x0010;
    CpuContext c{};
    c.DS = 0x2000;
    mem_wr16(0x2000, 0x1234, 0x3000);
    mem_wr32(0x3000, 0x0010, 0x11223344);
    testing::internal::CaptureStderr();
    ch_log(&c, 0x0001, 0x0002, "f_a");
    ch_log(&c, 0x0001, 0x0004, "f_b");
    mem_wr32(0x3000, 0x0010, 0x55667788);
    ch_log(&c, 0x0005, 0x0006, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WATCH 3000:0010 11223344 -> 55667788 between 0001:0004(f_b) and 0005:0006()\n");
}

TEST_F(DiagEnvironment, SwitchesInstallWhatTheyName) {
    rt_call_log = nullptr;
    g_io.trace = nullptr;
    g_watch = WatchState{};
    setenv("DO2_WATCH", "1234", 1);  // one number: nothing
    diag_init_from_env();
    EXPECT_EQ(g_watch.on, 0);
    EXPECT_EQ(rt_call_log, nullptr);
    setenv("DO2_WATCH", "1234,0010", 1);
    setenv("DO2_TRACE_PORTS", "", 1);
    diag_init_from_env();
    EXPECT_EQ(g_watch.on, 1);
    EXPECT_EQ(g_watch.a, 0x1234);
    EXPECT_EQ(g_watch.b, 0x0010);
    EXPECT_EQ(rt_call_log, ch_log);
    EXPECT_EQ(g_io.trace, port_trace);
    EXPECT_EQ(g_callhist_on, 0);
    setenv("DO2_CALLHIST", "1", 1);
    diag_init_from_env();
    EXPECT_EQ(g_callhist_on, 1);
    unsetenv("DO2_WATCH");
    unsetenv("DO2_TRACE_PORTS");
    unsetenv("DO2_CALLHIST");
    g_io.trace = nullptr;
    rt_call_log = nullptr;
}

TEST_F(CallHistogram, FarCallsReachTheLogger) {
    CpuContext c;
    gh_reset(&c);  // load segment 0800h, an empty table, no call hook
    static int runs;
    far_register(0x0040, 0x0010, [](CpuContext *) { ++runs; }, "f_target");
    rt_call_log = ch_log;
    g_callhist_on = 1;
    c.SS = 0x5000;
    c.SP = 0x1000;
    for (int i = 0; i < 2; ++i) {
        rt_call_far(&c, nullptr, 0x0040, 0x0010, 0x0900, 0x1234);
        c.SP = (uint16_t)(c.SP + 4);  // the callee's RETF
    }
    testing::internal::CaptureStderr();
    ch_dump(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "---- far call histogram ----\n         2  0040:0010  f_target\n");
    rt_call_log = nullptr;
    g_callhist_on = 0;
}

}  // namespace
