// The retrace wait on the headless virtual clock: the input status register
// follows the display clock (retrace in the first 1430 us of every
// 14268.18 us frame), and time passes only at the wait's polls, here 50 us
// each.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cmath>

#include "machine/platform.h"
#include "machine/poll.h"
#include "runtime/runner.h"
#include "tests/translated/modex_screen/modex_fixture.h"
#include "translated/modex_screen/modex_screen.h"

namespace {

using namespace mx;

constexpr uint64_t T0 = 1000000;  // the grid's origin: a frame starts here
constexpr uint64_t POLL_STEP_US = 50;
constexpr int POLL_LIMIT = 200000;  // the test's own bound: far above any wait

uint64_t g_now;
int g_polls;

// Every back-edge polls; each poll moves the virtual clock on. A run of
// polls past the test's own limit leaves through the trap.
void clock_poll(CpuContext *, uint32_t) {
    rt_poll_countdown = 1;
    g_now += POLL_STEP_US;
    platform_test_set_clock(g_now);
    if (++g_polls > POLL_LIMIT) std::longjmp(*rt_trap, 99);
}

void prepare(CpuContext *c, uint64_t at, uint16_t crtc_port = 0x3D4) {
    start(c);
    load("st1");
    g_platform.opts.headless = 1;
    g_grid_origin_us = (double)T0;
    g_vga.status_clock = status_read;
    g_now = at;
    g_polls = 0;
    modex::g_status_wait_said = 0;
    platform_test_set_clock(at);
    rt_poll_fn = clock_poll;
    rt_poll_countdown = 1;
    mem_wr16(0, 0x0463, crtc_port);
    mark(c);
}

int wait(CpuContext *c) {
    gh_push_args(c, {});
    return gh_trap([&] { gh_far_call(c, 0x0000, 0x02D1); });
}

double phase(uint64_t t) { return std::fmod((double)(t - T0), POLL_FRAME_PERIOD_US); }
double frame_of(uint64_t t) { return std::floor((double)(t - T0) / POLL_FRAME_PERIOD_US); }

TEST(ModexRetrace, InsideTheWindowReturnsAtTheNextOne) {
    CpuContext c;
    prepare(&c, T0 + 100);
    ASSERT_EQ(wait(&c), 0);
    EXPECT_EQ(frame_of(g_now), 1) << "a frame later";
    EXPECT_LT(phase(g_now), (double)POLL_STEP_US) << "at the window's opening";
    EXPECT_EQ(c.AX, 0x0008);
    EXPECT_EQ(c.DX, 0x3DA);
    EXPECT_EQ(c.ES, 0);
    expect_kept(c);
}

TEST(ModexRetrace, OutsideTheWindowReturnsAtItsOpening) {
    CpuContext c;
    prepare(&c, T0 + 5000);
    ASSERT_EQ(wait(&c), 0);
    EXPECT_EQ(frame_of(g_now), 1);
    EXPECT_LT(phase(g_now), (double)POLL_STEP_US);
}

TEST(ModexRetrace, TwoCallsAreOneFrameApart) {
    CpuContext c;
    prepare(&c, T0 + 3 * 14268 + 7000);
    ASSERT_EQ(wait(&c), 0);
    const uint64_t first = g_now;
    ASSERT_EQ(wait(&c), 0);
    EXPECT_EQ(frame_of(g_now), frame_of(first) + 1);
    EXPECT_LT(phase(g_now), (double)POLL_STEP_US);
}

// The port comes from the BIOS word each time: 3B4h polls 3BAh, which this
// adapter answers like 3DAh.
TEST(ModexRetrace, PortFromTheBiosWord) {
    CpuContext c;
    prepare(&c, T0 + 5000, 0x3B4);
    ASSERT_EQ(wait(&c), 0);
    EXPECT_EQ(c.DX, 0x3BA);
    EXPECT_EQ(frame_of(g_now), 1);
}

// A pause of the run inside one poll (ten frames go by in it) does not count
// as a wait that never ends: the wait still ends at a window's opening.
void pausing_poll(CpuContext *c, uint32_t addr) {
    clock_poll(c, addr);
    if (g_polls == 1) {
        g_now += (uint64_t)(10 * POLL_FRAME_PERIOD_US);
        platform_test_set_clock(g_now);
    }
}

TEST(ModexRetrace, PauseInsideAPollIsNoEndlessWait) {
    CpuContext c;
    prepare(&c, T0 + 100);
    rt_poll_fn = pausing_poll;
    testing::internal::CaptureStderr();
    ASSERT_EQ(wait(&c), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(frame_of(g_now), 11);
    EXPECT_LT(phase(g_now), (double)POLL_STEP_US);
}

// A fast host: 1024 reads between polls, 10 us of emulated time per poll, so
// a frame's wait makes over a million reads. The wait still ends at the
// window's opening, silently.
void fast_poll(CpuContext *c, uint32_t addr) {
    clock_poll(c, addr);
    rt_poll_countdown = 1024;
    g_now += 10 - POLL_STEP_US;
    platform_test_set_clock(g_now);
}

TEST(ModexRetrace, ManyReadsInsideAFrameAreNoEndlessWait) {
    CpuContext c;
    prepare(&c, T0 + 100);
    rt_poll_fn = fast_poll;
    testing::internal::CaptureStderr();
    ASSERT_EQ(wait(&c), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(frame_of(g_now), 1);
    EXPECT_LT(phase(g_now), 10.0);
    EXPECT_GT(g_polls, 1000);
}

// A BIOS word naming another adapter: a port that never changes. Each loop
// gives up after 65536 reads (here one poll of 50 us after each, so the
// emulated time is long past the frames it also needs), and the run goes
// on. The first case ends on the first loop, the second on the second loop.
// With the time floor the other way round: after 65536 reads inside one
// frame the wait goes on until four frame periods have gone by.
TEST(ModexRetrace, PortThatNeverChangesEndsOnTheBound) {
    struct Case {
        uint16_t crtc;  // + 6: FFh for ever (the first loop), 00h for ever (the second)
        int loops_bounded;
    };
    const Case cases[] = {{0x2D4, 1}, {0x226, 2}};
    ++g_program_runs;  // a program run of its own, as a program start counts it
    for (const Case &k : cases) {
        SCOPED_TRACE(k.crtc);
        CpuContext c;
        prepare(&c, T0 + 5000, k.crtc);
        testing::internal::CaptureStderr();
        const int r = wait(&c);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(r, 0) << "the test's own bound ended the wait";
        // 65536 reads in the bounded loop; the first loop of the second
        // case ends on its first read.
        EXPECT_EQ(g_polls, 65536);
        EXPECT_EQ(c.DX, k.crtc + 6);
        expect_kept(c);
        EXPECT_EQ(err, k.loops_bounded == 1 ? "status port 2DAh: retrace bit never became 0; going on\n"
                                             : "status port 22Ch: retrace bit never became 1; going on\n");
    }
}

void tiny_poll(CpuContext *c, uint32_t addr) {
    clock_poll(c, addr);
    g_now += 1 - POLL_STEP_US;
    platform_test_set_clock(g_now);
}

TEST(ModexRetrace, NeverChangingPortAlsoWaitsFourFrames) {
    CpuContext c;
    // One microsecond a poll: 65536 reads take 65536 us, past the four
    // frame periods (57072 us) already; the wait ends on the reads.
    prepare(&c, T0 + 5000, 0x2D4);
    rt_poll_fn = tiny_poll;
    testing::internal::CaptureStderr();
    ASSERT_EQ(wait(&c), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_polls, 65536);
    // About a hundred reads a microsecond: the reads run out long before the
    // frames have gone by.
    prepare(&c, T0 + 5000, 0x2D4);
    rt_poll_fn = fast_poll;
    testing::internal::CaptureStderr();
    ASSERT_EQ(wait(&c), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_GE(g_now - (T0 + 5000), 4u * 14268);
    EXPECT_LT(g_now - (T0 + 5000), 4u * 14268 + 30);
}

// On a headless run the status register gives the same bit at every read
// between two polls, so the wait skips the reads up to the next poll when no
// port trace watches them; with the harness's trace installed it makes every
// read. Both ways the wait must end after the same polls, at the same clock,
// with the same registers, flags, countdown and message.
struct SkipCase {
    const char *what;
    uint64_t at;            // clock at the call
    uint64_t origin_ahead;  // the grid's origin this far after T0
    uint64_t step_us;       // clock step of each poll
    int32_t interval;       // countdown after each poll
    int32_t first;          // countdown at the call
    uint16_t crtc;
    bool gives_up;          // the first loop ends on its bound
};

const SkipCase *g_case;

void case_poll(CpuContext *c, uint32_t addr) {
    clock_poll(c, addr);
    rt_poll_countdown = g_case->interval;
    g_now += g_case->step_us - POLL_STEP_US;
    platform_test_set_clock(g_now);
}

struct WaitEnd {
    int r, polls;
    uint64_t now;
    uint16_t ax, dx;
    uint8_t cf, zf, sf, pf, of;
    int32_t countdown;
    std::string err;
};

bool operator==(const WaitEnd &a, const WaitEnd &b) {
    return a.r == b.r && a.polls == b.polls && a.now == b.now && a.ax == b.ax && a.dx == b.dx && a.cf == b.cf &&
           a.zf == b.zf && a.sf == b.sf && a.pf == b.pf && a.of == b.of && a.countdown == b.countdown &&
           a.err == b.err;
}

std::ostream &operator<<(std::ostream &o, const WaitEnd &e) {
    return o << "r=" << e.r << " polls=" << e.polls << " now=" << e.now << " ax=" << e.ax << " dx=" << e.dx
             << " flags=" << (int)e.cf << (int)e.zf << (int)e.sf << (int)e.pf << (int)e.of
             << " countdown=" << e.countdown << " err=" << e.err;
}

WaitEnd wait_case(const SkipCase &k, bool traced) {
    CpuContext c;
    prepare(&c, k.at, k.crtc);
    g_grid_origin_us = (double)(T0 + k.origin_ahead);
    if (!traced) g_io.trace = nullptr;
    g_case = &k;
    rt_poll_fn = case_poll;
    rt_poll_countdown = k.first;
    testing::internal::CaptureStderr();
    WaitEnd e;
    e.r = wait(&c);
    e.err = testing::internal::GetCapturedStderr();
    e.polls = g_polls;
    e.now = g_now;
    e.ax = c.AX;
    e.dx = c.DX;
    e.cf = c.CF;
    e.zf = c.ZF;
    e.sf = c.SF;
    e.pf = c.PF;
    e.of = c.OF;
    e.countdown = rt_poll_countdown;
    return e;
}

TEST(ModexRetrace, SkippedReadsEndTheWaitAsEveryReadDoes) {
    const SkipCase cases[] = {
        {"inside the window, a poll each 1024 reads", T0 + 100, 0, 50, 1024, 1024, 0x3D4, false},
        {"outside the window, the countdown part run", T0 + 5000, 0, 7, 1024, 5, 0x3D4, false},
        {"a poll after every read", T0 + 700, 0, 50, 1, 1, 0x3D4, false},
        {"a poll after every third read, port 3BAh", T0 + 3 * 14268 + 9000, 0, 11, 3, 2, 0x3B4, false},
        {"the grid ahead: the bit stays set, the time floor ends the wait", T0, 10 * 14268, 50, 1024, 1024, 0x3D4,
         true},
        {"the grid ahead, long polls: the read count ends the wait", T0, 1000 * 14268, 2000, 16, 16, 0x3D4, true},
        {"the grid ahead, long polls, the countdown part run", T0, 1000 * 14268, 2000, 16, 9, 0x3D4, true},
    };
    for (const SkipCase &k : cases) {
        SCOPED_TRACE(k.what);
        const WaitEnd every = wait_case(k, true);
        const WaitEnd skipped = wait_case(k, false);
        EXPECT_EQ(every.r, 0);
        EXPECT_EQ(every.err, k.gives_up ? "status port 3DAh: retrace bit never became 0; going on\n" : "");
        EXPECT_EQ(skipped, every);
    }
}

}  // namespace
