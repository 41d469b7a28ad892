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
// frame the wait goes on until four frame periods have gone by. That it
// gave up is a note of the emulation, said to a verbose run only: an
// ordinary run ends the wait the same way without a word.
TEST(ModexRetrace, PortThatNeverChangesEndsOnTheBound) {
    struct Case {
        uint16_t crtc;  // + 6: FFh for ever (the first loop), 00h for ever (the second)
        int loops_bounded;
        int verbose;
    };
    const Case cases[] = {{0x2D4, 1, 1}, {0x226, 2, 1}, {0x2D4, 1, 0}, {0x226, 2, 0}};
    ++g_program_runs;  // a program run of its own, as a program start counts it
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.crtc) + (k.verbose ? ", verbose" : ""));
        CpuContext c;
        prepare(&c, T0 + 5000, k.crtc);
        g_platform.opts.verbose = k.verbose;
        testing::internal::CaptureStderr();
        const int r = wait(&c);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(r, 0) << "the test's own bound ended the wait";
        // 65536 reads in the bounded loop; the first loop of the second
        // case ends on its first read.
        EXPECT_EQ(g_polls, 65536);
        EXPECT_EQ(c.DX, k.crtc + 6);
        expect_kept(c);
        const std::string note = k.loops_bounded == 1 ? "status port 2DAh: retrace bit never became 0; going on\n"
                                                       : "status port 22Ch: retrace bit never became 1; going on\n";
        EXPECT_EQ(err, k.verbose ? note : "");
    }
    g_platform.opts.verbose = 0;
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
        // 1 + 15 × 4369 = 65536: the bound falls on a poll, so a read counted
        // short at the call would end the wait a poll later.
        {"the grid ahead, long polls, the countdown spent at the call", T0, 1000 * 14268, 2000, 15, 0, 0x3D4, true},
    };
    g_platform.opts.verbose = 1;  // a wait that gives up says so
    for (const SkipCase &k : cases) {
        SCOPED_TRACE(k.what);
        const WaitEnd every = wait_case(k, true);
        const WaitEnd skipped = wait_case(k, false);
        EXPECT_EQ(every.r, 0);
        EXPECT_EQ(every.err, k.gives_up ? "status port 3DAh: retrace bit never became 0; going on\n" : "");
        EXPECT_EQ(skipped, every);
    }
    g_platform.opts.verbose = 0;
}

// ---- when the reads are skipped ----------------------------------------------------
//
// The skip is taken only where no read can differ from the one before it and
// nobody watches the reads: a headless run (its clock moves only in the
// poll), the poll's own status clock behind the register, the input status
// port (3BAh or 3DAh), and no port trace. Under any other condition every
// pass reads the port: a trace hook sees each read, a status clock of
// another's each refresh, a windowed run the change that real time brings
// between two polls, and another port the side effect of each read. Where
// the skip is taken no read can be counted; the wait then ends at the same
// poll and clock as the reading wait.

struct RetraceCopy {
    const char *prog;
    uint16_t seg, off;
    uint32_t first_loop, second_loop;  // image addresses of the two loops' polls
};

const RetraceCopy kRetraceCopies[] = {
    {"st1", 0x0000, 0x02D1, 0x002E9, 0x002EE},   {"jex2b", 0x033E, 0x070B, 0x03B03, 0x03B08},
    {"pwd", 0x02A3, 0x0529, 0x02F71, 0x02F76},   {"pro1", 0x00B4, 0x0A88, 0x015E0, 0x015E5},
    {"pro2", 0x00A6, 0x0A8A, 0x01502, 0x01507},
};

constexpr int SEGMENTS = 512;

struct ReadLog {
    uint16_t port;         // the port whose reads are counted
    uint64_t reads;        // reads of `port` the trace hook saw
    uint64_t refreshes;    // calls of the counting status clock
    uint64_t since_poll;   // reads since the last poll
    uint64_t segment[SEGMENTS];  // reads before each poll
    int polls;
    uint32_t addr[SEGMENTS];
    int32_t interval;
    uint64_t step_us;
} g_log;

void counting_trace(int direction, uint16_t port, uint8_t) {
    if (direction == 0 && port == g_log.port) {
        ++g_log.reads;
        ++g_log.since_poll;
    }
}

void counting_clock(VgaState *v) {
    ++g_log.refreshes;
    status_read(v);
}

void log_poll(CpuContext *, uint32_t addr) {
    if (g_log.polls < SEGMENTS) {
        g_log.segment[g_log.polls] = g_log.since_poll;
        g_log.addr[g_log.polls] = addr;
    }
    g_log.since_poll = 0;
    rt_poll_countdown = g_log.interval;
    if (g_platform.opts.headless) {
        g_now += g_log.step_us;
        platform_test_set_clock(g_now);
    }
    if (++g_log.polls > POLL_LIMIT) std::longjmp(*rt_trap, 99);
}

void log_start(uint16_t port, int32_t interval, uint64_t step_us) {
    g_log = ReadLog{};
    g_log.port = port;
    g_log.interval = interval;
    g_log.step_us = step_us;
    rt_poll_fn = log_poll;
}

int copy_wait(CpuContext *c, const RetraceCopy &k) {
    gh_push_args(c, {});
    return gh_trap([&] { gh_far_call(c, k.seg, k.off); });
}

enum StatusClock { CLOCK_POLL, CLOCK_COUNTING };

TEST(ModexRetrace, HeadlessReadsAreSkippedOnlyUntracedOnThePollsClock) {
    struct Case {
        const char *what;
        bool traced;
        StatusClock clock;
        uint16_t crtc;
        bool every_read;
    };
    const Case cases[] = {
        {"no trace, the poll's clock, 3DAh: skipped", false, CLOCK_POLL, 0x3D4, false},
        {"no trace, the poll's clock, 3BAh: skipped", false, CLOCK_POLL, 0x3B4, false},
        {"traced, 3DAh", true, CLOCK_POLL, 0x3D4, true},
        {"traced, 3BAh", true, CLOCK_POLL, 0x3B4, true},
        {"no trace, a status clock of its own", false, CLOCK_COUNTING, 0x3D4, true},
        {"traced, a status clock of its own", true, CLOCK_COUNTING, 0x3D4, true},
    };
    // Called 5000 us into a frame, outside the window: the first loop ends
    // on its first read. Each poll moves the clock 50 us, so the window
    // opens between the 185th poll (14250 us) and the 186th (14300 us). The
    // second loop reads 300 times before its first poll, 1024 times between
    // two polls and once after the 186th.
    constexpr int32_t FIRST = 300, INTERVAL = 1024;
    constexpr int POLLS = 186;
    constexpr uint64_t READS = 1 + FIRST + (uint64_t)(POLLS - 1) * INTERVAL + 1;
    for (const RetraceCopy &r : kRetraceCopies) {
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << r.prog << ": " << k.what);
            CpuContext c;
            prepare(&c, T0 + 5000, k.crtc);
            load(r.prog);
            mark(&c);
            const uint16_t port = (uint16_t)(k.crtc + 6);
            log_start(port, INTERVAL, 50);
            g_io.trace = k.traced ? counting_trace : nullptr;
            if (k.clock == CLOCK_COUNTING) g_vga.status_clock = counting_clock;
            rt_poll_countdown = FIRST;
            ASSERT_EQ(copy_wait(&c, r), 0);
            EXPECT_EQ(g_log.polls, POLLS);
            EXPECT_EQ(g_now, T0 + 5000 + 50 * POLLS);
            EXPECT_EQ(c.AX, 0x0008);
            EXPECT_EQ(c.DX, port);
            expect_kept(c);
            for (int i = 0; i < POLLS && i < SEGMENTS; ++i) EXPECT_EQ(g_log.addr[i], r.second_loop) << i;
            if (!k.every_read) continue;  // nothing counts the reads: none can be seen
            if (k.traced) {
                // Every read reached the trace, each in its pass.
                EXPECT_EQ(g_log.reads, READS);
                EXPECT_EQ(g_log.segment[0], (uint64_t)(1 + FIRST));
                for (int i = 1; i < POLLS && i < SEGMENTS; ++i) ASSERT_EQ(g_log.segment[i], (uint64_t)INTERVAL) << i;
                EXPECT_EQ(g_log.since_poll, 1u);
            }
            if (k.clock == CLOCK_COUNTING) {
                EXPECT_EQ(g_log.refreshes, READS);
            }
        }
    }
}

// A windowed run's status register follows real time, which moves between
// two polls: the wait reads on and sees the window open without a poll,
// traced or not.
TEST(ModexRetrace, WindowedRunReadsOnToTheChange) {
    for (bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced" : "no trace");
        CpuContext c;
        prepare(&c, T0, 0x3D4);
        g_platform.opts.headless = 0;
        platform_time_init();
        // The grid starts 3 ms from now: the bit is set until 1430 us after
        // that, and set again one frame later, some 18 ms of real time from
        // now, far inside the countdown's reads.
        g_grid_origin_us = (double)(platform_now_us() + 3000);
        log_start(0x3DA, 1 << 30, 0);
        g_io.trace = traced ? counting_trace : nullptr;
        rt_poll_countdown = 1 << 30;
        ASSERT_EQ(wait(&c), 0);
        EXPECT_EQ(g_log.polls, 0);
        EXPECT_EQ(c.AX, 0x0008);
        if (traced) {
            EXPECT_GE(g_log.reads, 2u);
        }
        g_platform.opts.headless = 1;
        platform_time_init();
    }
}

// A BIOS word naming another port: each read of the DAC data port (3C9h,
// from a word of 3C3h) moves the DAC's read position on, so every pass
// reads, on a headless run, untraced, with the poll's status clock. The
// first loop ends on colour 0's red (00h), the second on colour 3's red
// (08h), the tenth read; the next read gives colour 3's green.
TEST(ModexRetrace, AnotherPortIsReadAtEveryPass) {
    for (const RetraceCopy &r : kRetraceCopies) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        prepare(&c, T0 + 5000, 0x3C3);
        load(r.prog);
        mark(&c);
        port_out8(0x3C8, 0);
        const uint8_t dac[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0x08, 0x2A, 0}};
        for (const auto &colour : dac)
            for (uint8_t v : colour) port_out8(0x3C9, v);
        port_out8(0x3C7, 0);
        log_start(0x3C9, 1024, 50);
        g_io.trace = nullptr;
        rt_poll_countdown = 1024;
        ASSERT_EQ(copy_wait(&c, r), 0);
        EXPECT_EQ(g_log.polls, 0);
        EXPECT_EQ(c.AX, 0x0008);
        EXPECT_EQ(c.DX, 0x3C9);
        expect_kept(c);
        EXPECT_EQ(port_in8(0x3C9), 0x2A);
    }
}

}  // namespace
