#include <gtest/gtest.h>

#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/bios.h"
#include "machine/keyboard.h"
#include "machine/platform.h"
#include "machine/poll.h"
#include "machine/ports.h"
#include "machine/vga.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "support/guest_harness.h"

namespace {

constexpr uint64_t T0 = 1000000;

// While g_sdl_faked is set, SDL's performance counter reads g_sdl_counter,
// which moves only by SDL's waits: each that no event ends moves it by the
// time asked, the first of them g_sdl_short_us less (g_sdl_waits counts
// them). Unset, each call is SDL's own.
std::atomic<bool> g_sdl_faked;
uint64_t g_sdl_counter;
uint64_t g_sdl_short_us;
int g_sdl_waits;

constexpr uint16_t HANDLER_SEG = 0x0400;  // relative; the handlers are harness fakes
constexpr uint16_t RELOAD_1000HZ = 1193;

// What the handlers' actions see inside the interrupt, per IRQ; the harness
// records the registers and the stack words at entry in g_gh_calls.
struct HandlerLog {
    int calls[8];
    uint8_t port60[16];
    int n60;
    int depth;
    int32_t shadow;
};
HandlerLog g_log;

void note(int irq) {
    ++g_log.calls[irq];
    g_log.depth = rt_isr_depth();
    g_log.shadow = g_shadow_count;
}

void h_timer(CpuContext *) { note(0); }

void h_kbd(CpuContext *) {
    note(1);
    if (g_log.n60 < 16) g_log.port60[g_log.n60++] = port_in8(0x60);
}

void h_sb(CpuContext *) { note(7); }

// Points vector 8 + irq at a recording fake that runs `action` and returns
// with IRET.
void set_vector(int irq, void (*action)(CpuContext *)) {
    const uint16_t off = (uint16_t)(0x100 * (irq + 1));
    gh_fake(HANDLER_SEG, off, "irq handler", GH_RET_IRET, 0, -1, action);
    mem_wr16(0, (uint16_t)((8 + irq) * 4), off);
    mem_wr16(0, (uint16_t)((8 + irq) * 4 + 2), rt_seg(HANDLER_SEG));
}

void set_pit(uint16_t reload) { g_io.pit_reload[0].store(reload); }

CpuContext g_start;  // the context gh_reset prepares: SS:SP on the harness stack, IF set

// The poll as a run's start leaves it (platform_time_init: its counts, its
// switches, what it last saw of the guest), the machine fresh, the clock at
// T0 and the BIOS installed.
void fresh(uint16_t reload = 0) {
    platform_time_init();
    gh_reset(&g_start);
    g_io.pic_mask = 0;
    set_pit(reload);
    g_dsp.irq_pending = 0;
    g_platform.opts = PlatformOptions{};
    g_platform.opts.headless = 1;
    g_platform.exit_fn = nullptr;
    g_paused = 0;
    g_fire_held = 0;
    g_script_events = nullptr;
    g_script_count = 0;
    g_script_cursor = 0;
    key_ring_clear(&g_bios_keys);
    platform_test_set_clock(T0);
    platform_install();
    g_platform_stats = PlatformStats{};
    g_log = HandlerLog{};
}

CpuContext guest() { return g_start; }

void poll_at(CpuContext *c, uint64_t t) {
    platform_test_set_clock(t);
    poll(c, 0x1234);
}

// ---- Host time ----------------------------------------------------------------

TEST(PollClock, CounterTimeNeverOverflows) {
    struct Case {
        uint64_t counter, origin, freq, us;
    };
    const Case cases[] = {
        {100, 50, 10, 5000000},
        {1234567, 0, 1000000, 1234567},
        {2, 0, 3, 666666},
        {99, 0, 0, 0},  // no counter
        // Six hours at a 1 GHz counter: ticks * 1000000 alone would overflow.
        {21600000000000ull + 7, 7, 1000000000, 21600000000ull},
        {0xFFFFFFFFFFFFFFFFull, 0, 1000000000, 18446744073709551ull},
        // The counter wrapped since the origin.
        {4, 0xFFFFFFFFFFFFFFFCull, 8, 1000000},
        {1999, 0, 1000000000, 1},
        {1000000999999, 0, 1000000000, 1000000999},
        {5, 0xFFFFFFFFFFFFF000ull, 1000000000, 4},
    };
    for (const Case &k : cases) EXPECT_EQ(platform_counter_us(k.counter, k.origin, k.freq), k.us) << k.counter;
}

TEST(PollClock, StatusPortShowsTheRetraceWindow) {
    struct Case {
        uint64_t after;
        uint8_t status;
    };
    const Case cases[] = {{0, 0x09},     {1429, 0x09},  {1430, 0x00},  {7000, 0x00},
                          {14268, 0x00}, {14269, 0x09}, {15698, 0x09}, {15699, 0x00}};
    fresh();
    for (const Case &k : cases) {
        platform_test_set_clock(T0 + k.after);
        EXPECT_EQ(port_in8(0x3DA), k.status) << k.after;
        EXPECT_EQ(port_in8(0x3BA), k.status) << k.after;
    }
}

// The integer flag against the floating-point formula it stands for: every
// clock value of a long stretch read in order (as a waiting guest reads), the
// values on both sides of each frame start and window end far out on the
// clock and near the end of the exact range, reads that go back in time, and
// origins the grid never uses (negative, fractional, huge).
TEST(PollClock, IntegerRetraceFlagEqualsTheFormulaForEveryClockValue) {
    int mismatches = 0;
    auto check = [&](uint64_t now, double origin) {
        if (status_flag(now, origin) != status_flag_fmod(now, origin) && ++mismatches <= 5)
            ADD_FAILURE() << "now " << now << " origin " << origin;
    };
    for (uint64_t t = 0; t < 30000000; ++t) check(t, 1000000.0);
    const double origins[] = {0.0, 1000000.0, 123456789.0, 4503599627370000.0};
    for (double origin : origins) {
        const uint64_t o = (uint64_t)origin;
        for (uint64_t k = 0; k < 300000; k += (k < 2000 ? 1 : 997)) {
            const double edges[] = {k * POLL_FRAME_PERIOD_US, k * POLL_FRAME_PERIOD_US + POLL_RETRACE_US};
            for (double e : edges)
                for (int64_t d = -3; d <= 3; ++d) check(o + (uint64_t)((int64_t)e + d), origin);
        }
        const uint64_t top = 1ull << 53;
        for (uint64_t t = top - 40000; t < top + 40000; ++t) check(t, origin);
    }
    uint64_t seed = 12345;
    auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
    const double odd_origins[] = {-5000.0, 2500.5, 1e18, 9007199254740993.0};
    for (int i = 0; i < 2000000; ++i) {
        const uint64_t r = next();
        const uint64_t now = (r >> 60) == 0 ? r : (r >> 33);  // mostly below 2^31, some anywhere
        check(now, i % 8 == 0 ? odd_origins[(r >> 20) & 3] : 1000000.0);
        check(now - (r & 0xFFFF), 1000000.0);  // a step back
    }
    EXPECT_EQ(mismatches, 0);
}

// ---- Timer interrupt ------------------------------------------------------------

TEST(PollTimer, DeliversAtTheBiosRateWithoutABacklog) {
    struct Case {
        uint64_t after;
        int delivered;
    };
    // 18.2065 Hz: ticks fall due 54925 us apart; more than 250 ms of lateness
    // is dropped and a single tick goes out.
    const Case cases[] = {{54000, 0}, {54926, 1}, {200000, 3}, {300000, 5}, {310000, 1}, {1000000, 1}};
    for (const Case &k : cases) {
        fresh(0);
        set_vector(0, h_timer);
        CpuContext c = guest();
        poll_at(&c, T0 + k.after);
        EXPECT_EQ(g_log.calls[0], k.delivered) << k.after;
        EXPECT_EQ(g_platform_stats.timer_irqs, (uint64_t)k.delivered);
        EXPECT_GT(g_next_tick_us, (double)(T0 + k.after)) << "nothing due is left behind";
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
    // After a one-second stall the schedule restarts from the poll's time.
    EXPECT_NEAR(g_next_tick_us, T0 + 1000000 + 1000000.0 / pit_ch0_hz(), 1e-6);
}

TEST(PollTimer, CatchesUpAtMostEightPerPoll) {
    struct Case {
        uint64_t interval;
        int polls;
        int min_per_poll, max_per_poll;
        int first_full;  // leading polls that deliver exactly max_per_poll
        bool resyncs;    // the backlog passes 250 ms and is dropped
    };
    const Case cases[] = {{5000, 40, 4, 6, 0, false}, {20000, 40, 1, 8, 10, true}};
    for (const Case &k : cases) {
        fresh(RELOAD_1000HZ);
        set_vector(0, h_timer);
        CpuContext c = guest();
        int total = 0, singles = 0;
        double worst_lag = 0;
        for (int p = 1; p <= k.polls; ++p) {
            const uint64_t now = T0 + (uint64_t)p * k.interval;
            const int before = g_log.calls[0];
            poll_at(&c, now);
            const int n = g_log.calls[0] - before;
            total += n;
            if (n == 1) ++singles;
            EXPECT_GE(n, k.min_per_poll) << k.interval << " poll " << p;
            EXPECT_LE(n, k.max_per_poll) << k.interval << " poll " << p;
            if (p <= k.first_full) {
                EXPECT_EQ(n, k.max_per_poll) << k.interval << " poll " << p;
            }
            worst_lag = std::max(worst_lag, (double)now - g_next_tick_us);
        }
        if (k.resyncs) {
            EXPECT_GE(singles, 1) << "the backlog was dropped";
            EXPECT_LE(worst_lag, 250000.0 + (double)k.interval);
            EXPECT_LT(total, k.polls * 8);
        } else {
            EXPECT_EQ(singles, 0);
            EXPECT_NEAR(total, k.polls * (int)(k.interval / 1000), 2);
            EXPECT_LT(worst_lag, 1000.0);
        }
    }
}

void h_reprogram(CpuContext *c) {
    if (g_log.calls[0] == 0) {  // first tick: 100 Hz from now on
        port_out8(0x43, 0x36);
        port_out8(0x40, 11932 & 0xFF);
        port_out8(0x40, 11932 >> 8);
    }
    h_timer(c);
}

TEST(PollTimer, HandlerReprogrammingThePitChangesTheNextStep) {
    fresh(RELOAD_1000HZ);
    set_vector(0, h_reprogram);
    const double p1 = 1000000.0 / pit_ch0_hz();
    CpuContext c = guest();
    poll_at(&c, T0 + (uint64_t)(p1 + 2500));  // three ticks at the old rate
    EXPECT_EQ(g_log.calls[0], 2);
    EXPECT_NEAR(g_next_tick_us, T0 + 2 * p1 + 1000000.0 / pit_ch0_hz(), 1e-6);
    EXPECT_EQ(g_io.pit_reload[0].load(), 11932);
}

TEST(PollDeliver, PushesTheInterruptFrameAndRestoresCs) {
    fresh();
    set_vector(0, h_timer);
    CpuContext c = guest();
    c.DF = 1;
    c.CS = 0x0ABC;
    const uint32_t w = g_mem_writes;
    const int32_t shadow = g_shadow_count;
    deliver(&c, 0);
    EXPECT_EQ(g_mem_writes - w, 6u) << "three words, counted";
    ASSERT_EQ(g_gh_call_count, 1);
    const GhCall &entry = g_gh_calls[0];
    EXPECT_EQ(entry.stack[0], 0xFFFF);
    EXPECT_EQ(entry.stack[1], 0x0ABC);
    EXPECT_EQ(entry.stack[2], 0x0602);
    EXPECT_EQ(entry.regs.CS, rt_seg(HANDLER_SEG));
    EXPECT_EQ(entry.regs.IF, 0);
    EXPECT_EQ(g_log.depth, 1);
    EXPECT_EQ(g_log.shadow, shadow + 1);
    EXPECT_EQ(c.CS, 0x0ABC);
    EXPECT_EQ(c.SP, GH_STACK_TOP);
    EXPECT_EQ(c.IF, 1);
    EXPECT_EQ(c.DF, 1);
    EXPECT_EQ(g_shadow_count, shadow);
    EXPECT_EQ(rt_isr_depth(), 0);
}

TEST(PollDeliver, VectorWithoutHandlerIsReportedOnce) {
    fresh();
    mem_wr16(0, 0x20, 0x0000);
    mem_wr16(0, 0x22, 0x3000);
    CpuContext c = guest();
    poll_at(&c, T0 + 1);  // settle the write count
    testing::internal::CaptureStderr();
    const uint32_t w = g_mem_writes;
    poll_at(&c, T0 + 60000);
    poll_at(&c, T0 + 120000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "do2: IRQ0: vector 3000:0000 has no handler\n");
    EXPECT_EQ(g_mem_writes, w) << "the guest is not touched";
    EXPECT_EQ(c.SP, GH_STACK_TOP);
    EXPECT_EQ(g_platform_stats.timer_irqs, 0u);
}

// ---- Interrupt window ---------------------------------------------------------------

int g_nest_left;
uint64_t g_nest_time;

// Enters `g_nest_left` handler levels, then polls from the innermost one.
void nest(CpuContext *c) {
    if (g_nest_left-- > 0) {
        rt_isr_call(c, nest);
        return;
    }
    poll_at(c, g_nest_time);
}

TEST(PollWindow, DeliversOnlyWithIfSetAndShallowNesting) {
    struct Case {
        int levels;
        uint8_t if_flag;
        int irq;
        int delivered;
    };
    const Case cases[] = {
        {0, 1, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0},
        {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 0}, {1, 0, 1, 0},
    };
    for (const Case &k : cases) {
        fresh(0);
        set_vector(0, h_timer);
        set_vector(1, h_kbd);
        CpuContext c = guest();
        c.IF = k.if_flag;
        if (k.irq == 0) {
            g_nest_time = T0 + 60000;  // one tick due
        } else {
            g_nest_time = T0 + 100;  // no tick due, a scancode waits
            key_ring_put(&g_scancode_queue, 0x1E);
        }
        g_nest_left = k.levels;
        nest(&c);
        EXPECT_EQ(g_log.calls[k.irq], k.delivered) << k.levels << " " << (int)k.if_flag << " " << k.irq;
        if (k.delivered == 0 && k.irq == 0) {
            EXPECT_LE(g_next_tick_us, (double)g_nest_time) << "the tick stays due";
        }
        if (k.delivered == 0 && k.irq == 1) {
            EXPECT_FALSE(key_ring_empty(&g_scancode_queue));
        }
        EXPECT_EQ(rt_isr_depth(), 0);
    }
}

TEST(PollWindow, MaskedInterruptStaysPending) {
    struct Case {
        int irq;
        int queued;  // scancodes waiting, for IRQ 1
    };
    const Case cases[] = {{0, 0}, {1, 2}, {7, 0}};
    for (const Case &k : cases) {
        fresh(0);
        set_vector(0, h_timer);
        set_vector(1, h_kbd);
        set_vector(7, h_sb);
        CpuContext c = guest();
        uint64_t now = T0 + 100;
        if (k.irq == 0) now = T0 + 60000;
        if (k.irq == 7) port_out8(0x22C, 0xF2);  // the DSP raises its interrupt
        for (int i = 0; i < k.queued; ++i) key_ring_put(&g_scancode_queue, (uint8_t)(0x1E + i));
        g_io.pic_mask = (uint8_t)(1u << k.irq);
        poll_at(&c, now);
        poll_at(&c, now);
        EXPECT_EQ(g_log.calls[k.irq], 0) << k.irq;
        if (k.irq == 0) {
            EXPECT_LE(g_next_tick_us, (double)now);
        }
        if (k.irq == 1) {
            EXPECT_FALSE(key_ring_empty(&g_scancode_queue));
        }
        if (k.irq == 7) {
            EXPECT_EQ(io_sb_irq_pending(), 1);
        }
        g_io.pic_mask = 0;
        poll_at(&c, now);
        EXPECT_EQ(g_log.calls[k.irq], 1) << k.irq << ": one per poll once unmasked";
        if (k.irq == 7) {
            EXPECT_EQ(io_sb_irq_pending(), 0) << "acknowledged";
        }
        for (int i = 1; i < k.queued; ++i) {
            poll_at(&c, now);
            EXPECT_EQ(g_log.calls[1], i + 1);
        }
        EXPECT_EQ(g_platform_stats.other_irqs, (uint64_t)(k.irq == 0 ? 0 : k.irq == 1 ? k.queued : 1));
    }
}

// ---- Sound Blaster interrupt ----------------------------------------------------------

// Returns from the interrupt with IF clear, as a handler that ends in CLI
// and rewrites its frame would.
void h_sb_leaves_if_clear(CpuContext *c) {
    note(7);
    mem_wr16(c->SS, (uint16_t)(c->SP + 4), (uint16_t)(mem_rd16(c->SS, (uint16_t)(c->SP + 4)) & ~0x0200u));
}

TEST(PollSb, IfClearAfterTheSbHandlerHoldsTheKeyboardBack) {
    fresh();
    set_vector(1, h_kbd);
    set_vector(7, h_sb_leaves_if_clear);
    port_out8(0x22C, 0xF2);
    key_ring_put(&g_scancode_queue, 0x1E);
    CpuContext c = guest();
    poll_at(&c, T0 + 10);
    EXPECT_EQ(g_log.calls[7], 1);
    EXPECT_EQ(c.IF, 0);
    EXPECT_EQ(g_log.calls[1], 0) << "no delivery with IF clear";
    EXPECT_FALSE(key_ring_empty(&g_scancode_queue));
    c.IF = 1;
    poll_at(&c, T0 + 20);
    EXPECT_EQ(g_log.calls[1], 1);
}

TEST(PollSb, VoiceTraceFramesTheDelivery) {
    fresh();
    set_vector(7, h_sb);
    port_out8(0x22C, 0xF2);
    g_io.pic_mask = 0x01;  // shows in the line
    setenv("DO2_TRACE_VOICE", "1", 1);
    CpuContext c = guest();
    testing::internal::CaptureStderr();
    poll_at(&c, T0 + 10);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("DO2_TRACE_VOICE");
    EXPECT_EQ(g_log.calls[7], 1);
    EXPECT_EQ(err, "IRQ7 deliver: vector 0C00:0800 imr=01 at=01234\nIRQ7 done\n");
}

// ---- Frame grid ---------------------------------------------------------------------

TEST(PollFrame, MissedBoundariesAreSkippedNotCaughtUp) {
    fresh(0);
    CpuContext c = guest();
    // A one-second stall passes some seventy boundaries: one frame counts, and
    // the grid goes on a period after the poll.
    poll_at(&c, T0 + 1000000);
    EXPECT_EQ(g_platform_stats.frames, 1u);
    EXPECT_DOUBLE_EQ(g_next_frame_us, T0 + 1000000 + POLL_FRAME_PERIOD_US);
    // On time again, the boundary moves by exactly one period.
    poll_at(&c, T0 + 1000000 + 14269);
    EXPECT_EQ(g_platform_stats.frames, 2u);
    EXPECT_DOUBLE_EQ(g_next_frame_us, T0 + 1000000 + 2 * POLL_FRAME_PERIOD_US);
    poll_at(&c, T0 + 1000000 + 20000);
    EXPECT_EQ(g_platform_stats.frames, 2u) << "no boundary due";
}

// ---- Keyboard interrupt -------------------------------------------------------------

TEST(PollKeyboard, MakeAndBreakGoOutInTwoPolls) {
    fresh();
    set_vector(1, h_kbd);
    CpuContext c = guest();
    key_event(4, 1);
    key_event(4, 0);
    poll_at(&c, T0 + 10);
    ASSERT_EQ(g_log.n60, 1);
    EXPECT_EQ(g_log.port60[0], 0x1E);
    poll_at(&c, T0 + 20);
    ASSERT_EQ(g_log.n60, 2);
    EXPECT_EQ(g_log.port60[1], 0x9E);
    poll_at(&c, T0 + 30);
    EXPECT_EQ(g_log.n60, 2);
}

TEST(PollKeyboard, BiosHandlerFillsTheKeyRing) {
    fresh();
    CpuContext c = guest();
    key_event(7, 1);  // D: Ctrl make, D make
    key_event(7, 0);
    for (int i = 0; i < 4; ++i) poll_at(&c, T0 + 10 + i);
    ASSERT_FALSE(key_ring_empty(&g_bios_keys));
    EXPECT_EQ(key_ring_get(&g_bios_keys), 0x00) << "Ctrl has no ASCII";
    EXPECT_EQ(key_ring_get(&g_bios_keys), 'd');
    EXPECT_TRUE(key_ring_empty(&g_bios_keys)) << "releases add nothing";
    EXPECT_EQ(g_platform_stats.other_irqs, 4u);
}

TEST(PollKeyboard, AutofireTogglesCtrlWhileFireIsHeld) {
    struct Case {
        int32_t autofire, held;
        std::vector<uint8_t> queued;
    };
    const Case cases[] = {{1, 1, {0x9D, 0x1D, 0x9D, 0x1D}}, {1, 0, {}}, {0, 1, {}}};
    for (const Case &k : cases) {
        fresh();
        g_platform.opts.autofire = k.autofire;
        g_fire_held = k.held;
        g_io.pic_mask = 0x02;  // keep the scancodes in the queue
        CpuContext c = guest();
        for (int i = 0; i < 8; ++i) poll_at(&c, T0 + 10 + i);
        std::vector<uint8_t> got;
        while (!key_ring_empty(&g_scancode_queue)) got.push_back(key_ring_get(&g_scancode_queue));
        EXPECT_EQ(got, k.queued) << k.autofire << " " << k.held;
    }
}

// ---- Idle wait and the virtual clock ------------------------------------------------

TEST(PollIdle, VirtualClockJumpsToTheNextWakePoint) {
    struct Step {
        bool write_first;
        uint64_t clock_after;  // since T0
    };
    const Step steps[] = {
        {false, 2},      // the interrupt table was just written: busy
        {false, 1431},   // end of the retrace window
        {false, 14269},  // the next frame boundary
        {false, 15699},  // end of that frame's retrace window
        {true, 15701},   // the guest wrote memory: 2 us busy step
        {false, 28537},  // the frame boundary after
    };
    fresh(0);
    CpuContext c = guest();
    platform_test_set_clock(T0);
    int idle = 0;
    for (const Step &s : steps) {
        if (s.write_first) mem_wr8(0x5000, 0, 1);
        poll(&c, 0x1234);
        if (!s.write_first && s.clock_after != 2) ++idle;
        EXPECT_EQ(platform_now_us(), T0 + s.clock_after);
    }
    EXPECT_EQ(g_platform_stats.idle_waits, (uint64_t)idle);
    EXPECT_EQ(g_platform_stats.frames, 1u) << "one boundary was polled at";
    EXPECT_EQ(g_platform_stats.polls, 6u);
}

// A native far procedure: RETF.
void retf_only(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

// Headless, a poll interval whose loop passes make many guest calls moves the
// clock by the calls beyond one a pass (1 us each), not only by the 2 us
// step: a loop of heavy passes that never ends still reaches the seconds
// limit. The calls also write the stack, so no such poll is idle.
TEST(PollBusy, HeavyPassesMoveTheClockByTheirCalls) {
    struct Step {
        uint32_t calls;
        uint64_t step;
    };
    const Step steps[] = {{1, 2}, {1024, 2}, {1025, 3}, {3072, 2050}, {1024 + 65536, 65538}, {2, 2}};
    fresh(0);
    CpuContext c = guest();
    poll(&c, 0x1234);  // the interrupt table was just written: one busy step
    for (const Step &s : steps) {
        SCOPED_TRACE(s.calls);
        const uint64_t before = platform_now_us();
        for (uint32_t i = 0; i < s.calls; ++i) rt_call_far(&c, retf_only, 0x0300, 0x0010, c.CS, 0x0020);
        poll(&c, 0x1234);
        EXPECT_EQ(platform_now_us() - before, s.step);
    }
    EXPECT_EQ(g_platform_stats.idle_waits, 0u);
    EXPECT_EQ(c.SP, g_start.SP);
}

TEST(PollIdle, WakesForTheNextScriptEvent) {
    fresh(0);
    ScriptEvent ev = {T0 + 500, SCRIPT_KEY_UP, 47, ""};  // an ignored key
    g_script_events = &ev;
    g_script_count = 1;
    CpuContext c = guest();
    poll_at(&c, T0);  // busy after the install
    poll(&c, 0);
    EXPECT_EQ(platform_now_us(), T0 + 501);
    EXPECT_EQ(g_script_cursor, 0);
    poll(&c, 0);
    EXPECT_EQ(g_script_cursor, 1);
    g_script_events = nullptr;
    g_script_count = 0;
}

TEST(PollIdle, IfClearDoesNotSleepPastADueTick) {
    fresh(0);
    set_vector(0, h_timer);
    CpuContext c = guest();
    c.IF = 0;
    poll_at(&c, T0 + 1);
    poll_at(&c, T0 + 60000);
    EXPECT_EQ(g_log.calls[0], 0);
    EXPECT_EQ(platform_now_us(), T0 + 60000 + 11) << "the smallest headless step, not a sleep";
}

// ---- Diagnostics and switches -------------------------------------------------------

TEST(PollDiagnostics, PrintsTheLinesItsSwitchesAskFor) {
    struct Case {
        const char *env;  // switch in the environment, or null
        int32_t verbose;
        uint64_t poll_at;  // since T0, after a priming poll at T0 that settles the write count
        const char *line;
    };
    const Case cases[] = {
        {nullptr, 1, 600000, "[poll t=1.60s] at=01234 ifl=1 isr=0 irq0=0 irq1=0 IVT8=F000:FEA5\n"},
        {"JEX_IDLE_LOG", 0, 100,
         "idle at 01234: 1.0001 -> 1.0014 (tick 1.0549 frame 1.0143) ifl=1 imr=00\n"},
        {nullptr, 0, 100, ""},
    };
    for (const Case &k : cases) {
        fresh(0);
        if (k.env) setenv(k.env, "1", 1);
        platform_time_init();
        CpuContext c = guest();
        poll_at(&c, T0);
        g_platform.opts.verbose = k.verbose;
        testing::internal::CaptureStderr();
        poll_at(&c, T0 + k.poll_at);
        const std::string err = testing::internal::GetCapturedStderr();
        if (k.env) unsetenv(k.env);
        platform_time_init();
        EXPECT_EQ(err, k.line) << (k.env ? k.env : "verbose");
    }
}

TEST(PollDiagnostics, IdleLogStopsAfterFiftyNineLines) {
    fresh(0);
    setenv("JEX_IDLE_LOG", "1", 1);
    platform_time_init();
    CpuContext c = guest();
    poll_at(&c, T0);  // busy after the install
    testing::internal::CaptureStderr();
    // Idle polls jump the clock; the timer ticks in between are busy ones.
    for (int i = 0; i < 200 && g_platform_stats.idle_waits < 80; ++i) poll(&c, 0x1234);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("JEX_IDLE_LOG");
    EXPECT_EQ(g_platform_stats.idle_waits, 80u);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 59);
}

TEST(PollDiagnostics, RateLineReportsTheLastSecond) {
    fresh(0);
    setenv("JEX_RATE_LOG", "1", 1);
    platform_time_init();
    CpuContext c = guest();
    testing::internal::CaptureStderr();
    poll_at(&c, T0);
    poll_at(&c, T0 + 10);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("JEX_RATE_LOG");
    EXPECT_EQ(err, "[  0s] PIT 18.2 Hz, IRQ0 delivered 0/s, ifl=1 depth=0 lag -54.9 ms\n") << "once a second";
}

TEST(PollDeliverDeathTest, NoSbIrqSwitchKeepsIrq7Undelivered) {
    EXPECT_EXIT(
        {
            setenv("DO2_NO_SB_IRQ", "1", 1);
            fresh(0);
            set_vector(7, h_sb);
            port_out8(0x22C, 0xF2);
            CpuContext c = guest();
            poll_at(&c, T0 + 10);
            std::exit(g_log.calls[7] == 0 && io_sb_irq_pending() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ---- The seconds limit ----------------------------------------------------------------

jmp_buf g_exit_env;
int g_exit_code;
void exit_to_test(int code) {
    g_exit_code = code;
    longjmp(g_exit_env, 1);
}

TEST(PollLimit, EndsTheRunAtTheFirstPollPastIt) {
    struct Case {
        double limit;
        uint64_t now;
        bool callback;
        bool exits;
    };
    const Case cases[] = {
        {2.0, 1999999, true, false}, {2.0, 2000000, true, true}, {2.0, 2000001, true, true},
        {0.0, 900000000, true, false}, {0.5, 500000, true, true}, {2.0, 3000000, false, false},
    };
    for (const Case &k : cases) {
        fresh();
        g_platform.opts.seconds_limit = k.limit;
        // The limit is what is looked at: the minutes of sound a jump of the
        // clock would have the headless poll mix are not.
        g_platform.opts.no_mix = 1;
        g_platform.exit_fn = k.callback ? exit_to_test : nullptr;
        CpuContext c = guest();
        g_exit_code = -1;
        volatile bool exited = false;
        if (setjmp(g_exit_env) == 0)
            poll_at(&c, k.now);
        else
            exited = true;
        EXPECT_EQ(exited, k.exits) << k.limit << " " << k.now;
        if (k.exits) {
            EXPECT_EQ(g_exit_code, 0);
        }
    }
}

// The host's time of a windowed run, driven by the test: the clock moves
// only when the pause waits without an event, by the whole wait, so that
// what the pause counts cannot move with the machine's load.
uint64_t g_host_now_us;
uint64_t test_host_now_us() { return g_host_now_us; }
int test_host_wait(SDL_Event *e, int ms) {
    if (e != nullptr && SDL_PollEvent(e)) return 1;
    g_host_now_us += (uint64_t)ms * 1000u;
    return 0;
}
const PlatformHostTime TEST_HOST_TIME = {test_host_now_us, test_host_wait};

// A windowed run on the test's host clock, at 0.
void windowed() {
    g_platform.opts.headless = 0;
    platform_time_init();
    platform_test_set_host_time(&TEST_HOST_TIME);
    g_host_now_us = 0;
}

// A poll that begins paused; true when the exit callback ended it.
bool paused_poll_ends() {
    g_paused = 1;
    CpuContext c = guest();
    volatile bool exited = false;
    if (setjmp(g_exit_env) == 0)
        poll(&c, 0);
    else
        exited = true;
    g_paused = 0;
    return exited;
}

TEST(PollLimit, EndsTheRunWhilePaused) {
    fresh();
    windowed();
    g_platform.opts.seconds_limit = 0.001;
    g_platform.exit_fn = exit_to_test;
    EXPECT_TRUE(paused_poll_ends());
    EXPECT_EQ(g_platform_stats.polls, 0u) << "the limit ended the pause itself";
    EXPECT_EQ(g_platform_stats.frames, 0u) << "nothing asked for the paused picture";
    EXPECT_EQ(g_platform_stats.pause_waits, 1u);
    EXPECT_EQ(g_host_now_us, 2000u) << "one wait, cut at the limit";
    platform_test_set_host_time(nullptr);
}

// The host's own wait, on the host's own clock, in a run with a video
// driver (SDL's dummy one, which needs no display): with nothing queued it
// lasts the whole time asked, with or without the event system, so that a
// paused game sleeps instead of spinning a core; a queued event is taken at
// once. Only a lower bound is checked, which holds at any load, on the
// clock the pause reads: SDL's own millisecond clock, on which it ends an
// event wait, does not make it shorter.
TEST(PollHostTime, AWaitWithNothingQueuedLastsTheTimeAsked) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    platform_time_init();
    const PlatformHostTime *host = platform_host_time();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const struct {
        const char *what;
        bool events;  // the event system runs: the wait is for an event
    } waits[] = {{"for an event", true}, {"without the event system", false}};
    for (const auto &w : waits) {
        SDL_Event e{};
        const uint64_t t0 = host->now_us();
        EXPECT_EQ(host->wait_event(w.events ? &e : nullptr, 20), 0) << w.what << ": no event was queued";
        const uint64_t took = host->now_us() - t0;
        EXPECT_GE(took, 20000u) << w.what << ": a wait of 20 ms took " << took << " us";
    }
    SDL_Event queued{};
    queued.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&queued), 1);
    SDL_Event e{};
    EXPECT_EQ(host->wait_event(&e, 20), 1);
    EXPECT_EQ(e.type, (uint32_t)SDL_USEREVENT);
    SDL_Quit();
}

// The host's own wait over SDL's counter and waits in the test's hands (see
// the stand-ins at the end of this file): the run's clock set up long
// before the wait, and SDL's first wait ending 1.5 ms short, as it can on
// its own millisecond clock. The wait measures the time on the counter from
// its own start and waits what is left, so that it lasts the whole time
// asked, and no more than the millisecond its rounding up adds.
TEST(PollHostTime, AWaitCutShortBySdlIsWaitedToItsEnd) {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    ASSERT_GT(freq, 0u);
    for (const bool events : {true, false}) {
        SCOPED_TRACE(events ? "for an event" : "without the event system");
        g_sdl_counter = 1000 * freq;
        g_sdl_short_us = 1500;
        g_sdl_waits = 0;
        g_sdl_faked = true;
        platform_time_init();
        g_sdl_counter += 5 * freq;  // the run went on for 5 s
        const uint64_t start = g_sdl_counter;
        SDL_Event e{};
        const int r = platform_host_time()->wait_event(events ? &e : nullptr, 20);
        const uint64_t waited_us = platform_counter_us(g_sdl_counter, start, freq);
        g_sdl_faked = false;
        platform_time_init();  // the run's clock on SDL's own counter again
        EXPECT_EQ(r, 0);
        EXPECT_GE(waited_us, 20000u) << "a wait of 20 ms ended after " << g_sdl_waits << " of SDL's";
        EXPECT_LT(waited_us, 21000u) << "a wait of 20 ms ended after " << g_sdl_waits << " of SDL's";
    }
}

// ---- The pause ------------------------------------------------------------------------

// While paused the poll waits for host events and shows the picture again only
// when the window needs it (uncovered, resized, refocused); the pause key
// ends the pause. A pause that nothing disturbs presents nothing and only
// waits, at most 100 ms at a time and the last cut at the limit, until the
// seconds limit ends it.
int pause_key(int scancode) {
    if (scancode != 19) return 0;  // P
    g_paused = 0;
    return 1;
}

SDL_Event window_event(uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

SDL_Event host_key(int scancode, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = (SDL_Scancode)scancode;
    return e;
}

TEST(PollPause, PresentsOnlyWhatTheWindowNeedsAndWaitsForEvents) {
    // The limit is 250 ms away: 100, 100 and the last 50 cut at it (and 1 ms
    // more, so that the clock has reached it), after the one wait that took
    // the events, which passes no time.
    struct Case {
        const char *what;
        std::vector<SDL_Event> events;  // in the queue when the pause begins
        uint64_t presents;
        uint64_t waits;
    };
    const Case cases[] = {
        {"nothing", {}, 0, 3},
        {"moved, pointer in and out", {window_event(SDL_WINDOWEVENT_MOVED), window_event(SDL_WINDOWEVENT_ENTER),
                                       window_event(SDL_WINDOWEVENT_LEAVE)}, 0, 4},
        {"a key of the game", {host_key(4, true), host_key(4, false)}, 0, 4},
        {"uncovered", {window_event(SDL_WINDOWEVENT_EXPOSED)}, 1, 4},
        {"resized", {window_event(SDL_WINDOWEVENT_RESIZED), window_event(SDL_WINDOWEVENT_SIZE_CHANGED)}, 1, 4},
        {"focus gained", {window_event(SDL_WINDOWEVENT_FOCUS_GAINED)}, 1, 4},
        {"focus lost", {window_event(SDL_WINDOWEVENT_FOCUS_LOST)}, 1, 4},
        {"shown again", {window_event(SDL_WINDOWEVENT_RESTORED)}, 1, 4},
    };
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    for (const Case &k : cases) {
        fresh();
        windowed();
        g_platform.exit_fn = exit_to_test;
        g_platform.opts.seconds_limit = 0.25;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        for (SDL_Event e : k.events) SDL_PushEvent(&e);
        EXPECT_TRUE(paused_poll_ends()) << k.what;
        EXPECT_EQ(g_platform_stats.frames, k.presents) << k.what;
        EXPECT_EQ(g_platform_stats.pause_waits, k.waits) << k.what << ": the pause waits in steps of at most 100 ms";
        EXPECT_EQ(g_host_now_us, 251000u) << k.what << ": the last wait is cut at the limit";
        EXPECT_EQ(g_platform_stats.polls, 0u) << k.what;
    }
    // The pause key ends the pause at once, the poll goes on, and the next
    // frame boundary presents as usual.
    fresh();
    windowed();
    g_platform.exit_fn = exit_to_test;
    platform_set_key_hook(pause_key);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event p = host_key(19, true);
    SDL_PushEvent(&p);
    g_paused = 1;
    CpuContext c = guest();
    poll(&c, 0);
    EXPECT_EQ(g_paused, 0);
    EXPECT_EQ(g_platform_stats.polls, 1u);
    EXPECT_EQ(g_platform_stats.frames, 0u);
    EXPECT_EQ(g_platform_stats.pause_waits, 1u);
    EXPECT_EQ(g_host_now_us, 0u) << "the key ended the pause without a wait's time";
    platform_set_key_hook(nullptr);
    platform_test_set_host_time(nullptr);
    key_event(19, 0);  // the pause key's release, swallowed with its press
    SDL_Quit();
}

// ---- A synthetic guest on the virtual clock -------------------------------------------

void h_count_ticks(CpuContext *) {
    mem_wr16(0x5000, 0, (uint16_t)(mem_rd16(0x5000, 0) + 1));
    port_out8(0x20, 0x20);
}

int g_guest_frames;

// Waits for each retrace, then draws a row of the picture, as a mode 13h game
// loop does.
void guest_loop(CpuContext *c) {
    for (;;) {
        while (!(port_in8(0x3DA) & 0x08)) rt_poll_point(c, 0x0100);
        for (uint16_t x = 0; x < 320; ++x) mem_wr8(0xA000, (uint16_t)(g_guest_frames % 200 * 320 + x), (uint8_t)x);
        ++g_guest_frames;
        while (port_in8(0x3DA) & 0x08) rt_poll_point(c, 0x0110);
    }
}

TEST(PollHeadless, SyntheticGuestKeepsPaceWithTheVirtualClock) {
    fresh(0);
    g_platform.opts.seconds_limit = 3.0;
    g_platform.exit_fn = exit_to_test;
    g_guest_frames = 0;
    g_audio_frames = 0;
    CpuContext c = guest();
    platform_test_set_clock(0);
    platform_install();
    set_vector(0, h_count_ticks);
    mem_wr16(0x5000, 0, 0);  // the handler's tick count starts at 0
    volatile bool exited = false;
    if (setjmp(g_exit_env) == 0)
        guest_loop(&c);
    else
        exited = true;
    ASSERT_TRUE(exited);
    const uint64_t now = platform_now_us();
    EXPECT_GE(now, 3000000u);
    EXPECT_LT(now, 3000000u + 20000u);
    const int ticks = mem_rd16(0x5000, 0);
    EXPECT_NEAR(ticks, 3 * 18.2065, 1.0);
    EXPECT_NEAR(g_guest_frames, 3 * 70.086, 2.0);
    EXPECT_NEAR((double)g_platform_stats.frames, 3 * 70.086, 2.0);
    EXPECT_NEAR((double)g_audio_frames, 3 * 44100.0, 44100.0 * 0.02) << "audio follows the virtual time";
    EXPECT_LE(g_audio_frames, 3u * 44100u) << "the limiting poll renders no audio";
}

// With the mixing switched off the guest and the virtual clock keep the same
// pace, and no audio frame is rendered.
TEST(PollHeadless, NoMixRendersNoAudioAndKeepsThePace) {
    fresh(0);
    g_platform.opts.no_mix = 1;
    g_platform.opts.seconds_limit = 3.0;
    g_platform.exit_fn = exit_to_test;
    g_guest_frames = 0;
    g_audio_frames = 0;
    CpuContext c = guest();
    platform_test_set_clock(0);
    platform_install();
    set_vector(0, h_count_ticks);
    mem_wr16(0x5000, 0, 0);  // the handler's tick count starts at 0
    volatile bool exited = false;
    if (setjmp(g_exit_env) == 0)
        guest_loop(&c);
    else
        exited = true;
    ASSERT_TRUE(exited);
    EXPECT_GE(platform_now_us(), 3000000u);
    EXPECT_NEAR(mem_rd16(0x5000, 0), 3 * 18.2065, 1.0);
    EXPECT_NEAR(g_guest_frames, 3 * 70.086, 2.0);
    EXPECT_EQ(g_audio_frames, 0u);
}

}  // namespace

// The stand-ins for SDL's counter and waits that the test above drives: the
// test program's own definitions come before the library's for every call
// the port's code makes, and hand each call to the library's own unless
// g_sdl_faked is set.
namespace {
template <typename F>
F sdl_own(F, const char *name) {
    return (F)dlsym(RTLD_NEXT, name);
}
void sdl_fake_wait(int ms) {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    uint64_t us = (uint64_t)(ms > 0 ? ms : 0) * 1000u;
    if (g_sdl_waits++ == 0) us = us > g_sdl_short_us ? us - g_sdl_short_us : 0;
    g_sdl_counter += us / 1000000u * freq + us % 1000000u * freq / 1000000u;
}
}  // namespace

extern "C" Uint64 SDL_GetPerformanceCounter(void) {
    static Uint64 (*own)(void) = sdl_own(&SDL_GetPerformanceCounter, "SDL_GetPerformanceCounter");
    return g_sdl_faked ? g_sdl_counter : own();
}

extern "C" void SDL_Delay(Uint32 ms) {
    static void (*own)(Uint32) = sdl_own(&SDL_Delay, "SDL_Delay");
    if (!g_sdl_faked) return own(ms);
    sdl_fake_wait((int)ms);
}

extern "C" int SDL_WaitEventTimeout(SDL_Event *e, int ms) {
    static int (*own)(SDL_Event *, int) = sdl_own(&SDL_WaitEventTimeout, "SDL_WaitEventTimeout");
    if (!g_sdl_faked) return own(e, ms);
    sdl_fake_wait(ms);
    return 0;
}
