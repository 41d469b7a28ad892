// The Sound Blaster layer's interrupt side: the vector routines, the four
// probe handlers and the calibration timer handler entered the way the
// hardware delivery enters them, the FM write delay calibration against IRQ 0
// delivered through vector 08h, and the IRQ probe against the card's IRQ 7.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/runner.h"
#include "tests/translated/sound_blaster/sb_fixture.h"

namespace {

using namespace sbt;

// ---- vector set and get ----------------------------------------------------------------------

TEST(SbVectors, GetReturnsTheEntryAndTheCallersFlags) {
    // The index in BX is a vector number and comes back as its table address, four times as large:
    // 0Fh gives 3Ch. The segment arrives in DX and the offset in AX.
    for (const char *name : {"epil", "st1", "pro1"}) {
        const SbProgram &p = program(name);
        // Each flag goes in both clear and set, so a routine that forces a flag either way fails
        // one of the two passes.
        for (uint8_t fl : {0, 1}) {
            SCOPED_TRACE(testing::Message() << name << " flags " << (int)fl);
            CpuContext c;
            start(&c, p);
            c.CF = c.ZF = c.SF = c.OF = c.PF = c.AF = c.DF = c.IF = fl;
            c.BX = 0x000F;
            const CpuContext before = c;
            near_call(&c, p, R_VGET);
            EXPECT_EQ(c.AX, 0xFF53);
            EXPECT_EQ(c.DX, 0xF000);
            EXPECT_EQ(c.BX, 0x003C);
            EXPECT_EQ(gh_regs_changed(c, before, "AX BX DX CS"), "");
            EXPECT_EQ(cpu_flags_word(&c), cpu_flags_word(&before));
            // BX has to be loaded again, since the first call left the table address 3Ch in it.
            // Vector 08h has an entry offset of its own, FEA5h, so this read also proves that the
            // index is used.
            c.BX = 0x0008;
            near_call(&c, p, R_VGET);
            EXPECT_EQ(c.DX, 0xF000);
            EXPECT_EQ(c.AX, 0xFEA5);
        }
    }
}

// Vector 0Bh lies at 0000:002Ch. The four bytes are checked one by one to pin the layout: offset
// low, offset high, segment low, segment high.
TEST(SbVectors, SetWritesTheEntryAndKeepsAxDxAndFlags) {
    for (const char *name : {"epil", "st1", "pro1"}) {
        const SbProgram &p = program(name);
        for (uint8_t fl : {0, 1}) {
            SCOPED_TRACE(testing::Message() << name << " flags " << (int)fl);
            CpuContext c;
            start(&c, p);
            c.CF = c.ZF = c.SF = c.OF = c.PF = c.AF = c.DF = c.IF = fl;
            c.BX = 0x000B;
            c.AX = p.e[R_IRQ3];
            c.DX = rt_seg(p.seg);
            const CpuContext before = c;
            near_call(&c, p, R_VSET);
            EXPECT_EQ(mem_rd8(0, 0x2C), p.e[R_IRQ3] & 0xFF);
            EXPECT_EQ(mem_rd8(0, 0x2D), p.e[R_IRQ3] >> 8);
            EXPECT_EQ(mem_rd8(0, 0x2E), rt_seg(p.seg) & 0xFF);
            EXPECT_EQ(mem_rd8(0, 0x2F), rt_seg(p.seg) >> 8);
            EXPECT_EQ(c.BX, 0x002C);
            EXPECT_EQ(gh_regs_changed(c, before, "BX CS"), "");
            EXPECT_EQ(cpu_flags_word(&c), cpu_flags_word(&before));
            // Both neighbours still hold the default offset FF53h, so the store neither began
            // early nor ran past its four bytes.
            EXPECT_EQ(vec_off(0x0A), 0xFF53) << "neighbours untouched";
            EXPECT_EQ(vec_off(0x0C), 0xFF53);
            // The set routine scaled BX to 2Ch, so the vector number is loaded afresh before the
            // entry is read back through the matching get routine.
            c.BX = 0x000B;
            near_call(&c, p, R_VGET);
            EXPECT_EQ(c.AX, p.e[R_IRQ3]);
            EXPECT_EQ(c.DX, rt_seg(p.seg));
        }
    }
}

// ---- handlers -------------------------------------------------------------------------------

// The interrupted code of the handler tests: its own registers and stack.
CpuContext interrupted(const SbProgram &p) {
    // Every register gets a distinct value, so one that a handler loses or swaps shows up in the
    // comparison. DS is deliberately not the program's data segment: a handler has to load its own
    // and give this one back.
    CpuContext c;
    start(&c, p);
    c.AX = 0x1A1A;
    c.BX = 0x2B2B;
    c.CX = 0x3C3C;
    c.DX = 0x4D4D;
    c.SI = 0x5E5E;
    c.DI = 0x6F6F;
    c.BP = 0x7070;
    c.DS = rt_seg(0x0321);
    c.ES = rt_seg(0x0432);
    c.CF = c.SF = c.PF = 1;
    c.ZF = c.OF = c.AF = 0;
    c.IF = 1;
    return c;
}

// Each handler is entered through its vector and must store its line number, read the card's
// status port 22Eh once and send 20h to port 20h. Without those two acknowledgements the card and
// the interrupt controller would keep the line busy.
TEST(SbHandlers, EachProbeHandlerStoresItsLineAndAcknowledges) {
    struct Case {
        uint8_t vector;
        Routine handler;
        uint16_t line;
        bool jumps;
    };
    // The last column marks the handlers that reach their ending by a jump, which counts as one
    // poll. The IRQ 3 handler runs through without one.
    const Case cases[] = {
        {0x0A, R_IRQ2, 2, true},
        {0x0B, R_IRQ3, 3, false},
        {0x0D, R_IRQ5, 5, true},
        {0x0F, R_IRQ7, 7, true},
    };
    for (const char *name : {"epil", "st1", "pro1", "score"}) {
        const SbProgram &p = program(name);
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << name << " IRQ " << k.line);
            CpuContext c = interrupted(p);
            set_vec(k.vector, rt_seg(p.seg), p.e[k.handler]);
            // The high byte is preset to FFh, so a handler that stored a mere byte would leave
            // FF02h instead of 0002h for IRQ 2.
            wr(p, p.irq, 0xFF00);  // the handler stores a whole word
            every_point();
            const CpuContext before = c;
            ASSERT_TRUE(gh_irq(&c, k.vector));
            EXPECT_EQ(rd(p, p.irq), k.line);
            EXPECT_EQ(reads_of(0x22E), 1);
            EXPECT_EQ(g_reads_total, 1);
            const std::vector<PortAccess> w = writes_to({});
            ASSERT_EQ(w.size(), 1u);
            EXPECT_EQ(w[0].port, 0x20);
            EXPECT_EQ(w[0].value, 0x20);
            EXPECT_EQ(gh_regs_changed(c, before), "") << "every register as it was, SP past the frame";
            // The delivery's frame holds IF and DF only: IRET takes the flags from it.
            EXPECT_EQ(cpu_flags_word(&c), FLAGS_ONE | FLAGS_IF);
            // With every_point() in force each poll point counts, so the total also shows that a
            // handler has no further loop or backward jump.
            EXPECT_EQ(g_polls_total, k.jumps ? 1 : 0);
            if (k.jumps) {
                EXPECT_EQ(polls_at(image(p, k.handler, 0x0B)), 1) << "the jump back into the tail";
            }
        }
    }
}

// AX is the one register this handler changes on purpose: the interrupted calibration code sees
// its tick as a flipped AX. 1234h becomes EDCBh, and a second tick would flip it back.
TEST(SbHandlers, TimerHandlerComplementsAx) {
    const SbProgram &p = program("st1");
    CpuContext c = interrupted(p);
    set_vec(0x08, rt_seg(p.seg), p.e[R_TIMER]);
    const uint16_t ax_in[] = {0x0000, 0xFFFF, 0x1234};
    const uint16_t ax_out[] = {0xFFFF, 0x0000, 0xEDCB};
    for (int i = 0; i < 3; ++i) {
        c.AX = ax_in[i];
        const CpuContext before = c;
        ASSERT_TRUE(gh_irq(&c, 0x08));
        EXPECT_EQ(c.AX, ax_out[i]);
        EXPECT_EQ(gh_regs_changed(c, before, "AX"), "");
        EXPECT_EQ(cpu_flags_word(&c), FLAGS_ONE | FLAGS_IF);
    }
    // The port log runs on across the three deliveries, so it holds one end-of-interrupt write for
    // each.
    const std::vector<PortAccess> w = writes_to({});
    ASSERT_EQ(w.size(), 3u);
    for (const PortAccess &a : w) {
        EXPECT_EQ(a.port, 0x20);
        EXPECT_EQ(a.value, 0x20);
    }
    // Unlike the probe handlers, this one has no card to acknowledge and must leave port 22Eh
    // alone.
    EXPECT_EQ(g_reads_total, 0);
}

// ---- delay calibration -------------------------------------------------------------------------

// Calibration runs: IRQ 0 on every `g_tick_every`-th poll.
long g_tick_every;

void tick_every(CpuContext *c, long n) {
    // g_tick_every must be set to a nonzero value before a run installs this action, as it is the
    // divisor here. With 8, ticks come at polls 8, 16 and 24.
    if (n % g_tick_every == 0) irq0(c);
}

struct CalibRun {
    CpuContext before, after;
};

// Runs the calibration of `p` from a detection-like caller: DS = DGROUP,
// entry mask `mask`, channel 0 at `divisor`, IF as given.
CalibRun run_calib(const SbProgram &p, uint8_t mask, uint16_t divisor, uint8_t if_flag) {
    CalibRun r;
    CpuContext &c = r.after;
    start(&c, p);
    g_io.pic_mask = mask;
    g_io.pit_reload[0].store(divisor);
    // A vector unlike the default one, so that putting back a fixed value instead of the saved one
    // would be noticed.
    set_vec(0x08, 0xF123, 0x4567);
    c.IF = if_flag;
    c.BX = 0x0004;
    c.SI = 0x5151;
    c.DI = 0xD1D1;
    c.BP = 0xBEBE;
    c.ES = rt_seg(0x0777);
    r.before = c;
    near_call(&c, p, R_CALIB);
    return r;
}

// Checks what the calibration leaves behind. IF is expected set whatever it was at entry, and
// channel 0 ends at FFFFh instead of its entry divisor. BX = 20h (8 * 4) and DX = F123h are left
// over from restoring vector 08h.
void expect_restored(const SbProgram &p, const CalibRun &r, uint8_t mask) {
    EXPECT_EQ(vec_off(0x08), 0x4567);
    EXPECT_EQ(vec_seg(0x08), 0xF123);
    EXPECT_EQ(g_io.pic_mask, mask);
    EXPECT_EQ(g_io.pit_reload[0].load(), 0xFFFF) << "channel 0 left at FFFFh";
    EXPECT_EQ(r.after.IF, 1);
    EXPECT_EQ(r.after.BX, 0x0020);
    EXPECT_EQ(r.after.DX, 0xF123);
    EXPECT_EQ(gh_regs_changed(r.after, r.before, "AX BX CX DX CS"), "");
    // The mask went to FEh for the measurement and back; the rates 7000
    // and FFFFh went to channel 0.
    const std::vector<PortAccess> pic = writes_to({0x21});
    // FEh has bit 0 alone clear, so IRQ 0 is the one line open during the measurement and other
    // interrupts cannot stretch the count.
    ASSERT_EQ(pic.size(), 2u);
    EXPECT_EQ(pic[0].value, 0xFE);
    EXPECT_EQ(pic[1].value, mask);
    const std::vector<PortAccess> pit = writes_to({0x43, 0x40});
    ASSERT_EQ(pit.size(), 6u);
    // Each rate is a 36h followed by the divisor, low byte first: 7000 is 1B58h and goes out as
    // 58h, 1Bh.
    const uint8_t want[6] = {0x36, 0x58, 0x1B, 0x36, 0xFF, 0xFF};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pit[i].value, want[i]) << i;
    (void)p;
}

TEST(SbCalibration, CountsPassesBetweenTicksDeliveredAtThePoll) {
    struct Case {
        long k;
        uint16_t index, data;
    };
    // A poll comes every 1024 passes here, so ticks k polls apart give a count of 1024 * k + 1.
    // For k = 8 that is 8193, the same count as in the exact table below; for k = 64 it is 65537,
    // which wraps to 1 in a word and yields 0.
    const Case cases[] = {{1, 9, 63}, {2, 18, 126}, {8, 8, 56}, {64, 0, 0}};
    for (const char *name : {"epil", "st1", "pro1", "vis5"}) {
        const SbProgram &p = program(name);
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << name << " k " << k.k);
            g_tick_every = k.k;
            CalibRun r;
            {
                // Set up by hand because run_calib() has no place for a poll action between
                // start() and the call.
                CpuContext &c = r.after;
                start(&c, p);
                g_poll_action = tick_every;
                g_io.pic_mask = 0xB8;
                set_vec(0x08, 0xF123, 0x4567);
                c.BX = 4;
                r.before = c;
                near_call(&c, p, R_CALIB);
            }
            EXPECT_EQ(rd(p, p.delay_index), k.index);
            EXPECT_EQ(rd(p, p.delay_data), k.data);
            EXPECT_EQ(r.after.AX, 4 * k.index);
            EXPECT_EQ(r.after.CX, k.data);
            // The calibration waits for three ticks: the first two line it up with the timer and
            // the passes up to the third are counted.
            EXPECT_EQ(g_polls_total, 3 * k.k);
            expect_restored(p, r, 0xB8);
        }
    }
}

// With every pass polling, the tick lands on a chosen pass of the count: the
// result arithmetic on exact counts n.
TEST(SbCalibration, ResultArithmeticOnExactCounts) {
    struct Case {
        long n;
        uint16_t index, data;
    };
    // The rows fit index = (9 * n in 16 bits) / 1024 and data = 7 * index. For n = 1000, 9000 /
    // 1024 gives 8, then 56. The pairs 113/114 and 7281/7282 sit on the edges: 9 * 114 = 1026
    // first reaches 1, and 9 * 7282 = 65538 wraps to 2 and gives 0.
    const Case cases[] = {{1000, 8, 56},  {113, 0, 0},     {114, 1, 7},     {7281, 63, 441},
                          {7282, 0, 0},   {1025, 9, 63},   {8193, 8, 56},   {2, 0, 0}};
    // Static, so that the poll action below can read it without a capture.
    static long third;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.n);
        const SbProgram &p = program("score");
        CpuContext c;
        start(&c, p);
        every_point();
        // Example: for n = 1000 the third tick falls on poll 1001, after 999 polled passes of the
        // counting loop; the count then stands at 1000.
        third = 2 + (k.n - 1);  // ticks at the first two polls, then after n - 1 counting passes
        g_poll_action = [](CpuContext *c, long n) {
            if (n == 1 || n == 2 || n == third) irq0(c);
        };
        near_call(&c, p, R_CALIB);
        EXPECT_EQ(rd(p, p.delay_index), k.index);
        EXPECT_EQ(rd(p, p.delay_data), k.data);
        EXPECT_EQ(c.AX, 4 * k.index);
        EXPECT_EQ(c.CX, k.data);
        // The three poll points are the three waits in order. One poll in each of the first two
        // shows that both ended at their first tick and that all other polls belong to the count.
        EXPECT_EQ(polls_at(image(p, R_CALIB, 0x34)), 1);
        EXPECT_EQ(polls_at(image(p, R_CALIB, 0x38)), 1);
        EXPECT_EQ(polls_at(image(p, R_CALIB, 0x3E)), k.n - 1);
    }
}

// The saved mask lives in g_sb_delay_index while the measurement runs.
TEST(SbCalibration, KeepsTheMaskInTheIndexWordWhileItCounts) {
    const SbProgram &p = program("pwd");
    CpuContext c;
    start(&c, p);
    g_io.pic_mask = 0xB8;
    static uint16_t seen_word, seen_mask;
    static const SbProgram *prog;
    prog = &p;
    g_poll_action = [](CpuContext *c, long n) {
        // The snapshot is taken at the second poll, before its tick is delivered, while the result
        // has not yet been written over the saved mask.
        if (n == 2) {
            seen_word = rd(*prog, prog->delay_index);
            seen_mask = g_io.pic_mask;
        }
        irq0(c);
    };
    near_call(&c, p, R_CALIB);
    EXPECT_EQ(seen_word & 0xFF, 0xB8);
    EXPECT_EQ(seen_word >> 8, 0xFE) << "AH: the high byte of the old vector offset FEA5h";
    EXPECT_EQ(seen_mask, 0xFE);
    EXPECT_EQ(g_io.pic_mask, 0xB8);
    // By the end the result has replaced the saved mask. One tick per poll is the k = 1 case
    // above: count 1025, index 9.
    EXPECT_EQ(rd(p, p.delay_index), 9);
}

// A timer that is never delivered: each wait ends after 2^24 passes as if
// its tick had come, and everything is put back.
void calibrate_without_ticks() {
    const SbProgram &p = program("epil");
    // IF is clear at entry, and expect_restored() still wants it set afterwards.
    const CalibRun r = run_calib(p, 0x12, 0x1234, 0);
    EXPECT_EQ(rd(p, p.delay_index), 0);  // n = 2^24 + 1 wraps to 1
    EXPECT_EQ(rd(p, p.delay_data), 0);
    // Each of the three waits runs its full 2^24 passes with a poll every 1024, which makes 16384
    // polls per wait and 49152 in all.
    EXPECT_EQ(g_polls_total, 3 * (16777216 / 1024));
    expect_restored(p, r, 0x12);
}

TEST(SbCalibration, EndsWhenNoTickEverComes) {
    ++g_program_runs;  // a program run of its own, as a program start counts it
    testing::internal::CaptureStderr();
    calibrate_without_ticks();
    // All three waits run out, yet the text is expected once: the whole output is compared, so a
    // second report would fail the test.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: sound blaster: no timer tick in 2^24 passes of the delay calibration; going on\n");
}

// ---- IRQ probe -----------------------------------------------------------------------------------

void sb_irq_at_poll(CpuContext *c, long) { irq7(c); }

struct ProbeRun {
    CpuContext before, after;
};

ProbeRun run_probe(const SbProgram &p, uint8_t mask, void (*action)(CpuContext *, long), uint8_t if_flag = 1) {
    ProbeRun r;
    CpuContext &c = r.after;
    start(&c, p);
    g_io.pic_mask = mask;
    g_poll_action = action;
    // Each candidate vector carries its own number in both segment and offset, so entries restored
    // to the wrong slot are caught.
    set_vec(0x0A, 0xF00A, 0x000A);
    set_vec(0x0B, 0xF00B, 0x000B);
    set_vec(0x0D, 0xF00D, 0x000D);
    set_vec(0x0F, 0xF00F, 0x000F);
    c.IF = if_flag;
    // DS is not the program's data segment at entry, so the probe has to load its own and restore
    // this one.
    c.DS = rt_seg(0x0123);
    c.BP = 0xBEBE;
    c.SI = 0x5151;
    c.DI = 0xD1D1;
    c.ES = rt_seg(0x0777);
    r.before = c;
    far_call(&c, p, R_PROBE);
    return r;
}

// BX = 28h (0Ah * 4) and DX = F00Ah show that vector 0Ah is put back last. IF must match its entry
// value here, whereas the calibration leaves it set.
void expect_probe_restored(const ProbeRun &r, uint8_t mask) {
    EXPECT_EQ(vec_off(0x0A), 0x000A);
    EXPECT_EQ(vec_seg(0x0A), 0xF00A);
    EXPECT_EQ(vec_off(0x0B), 0x000B);
    EXPECT_EQ(vec_seg(0x0B), 0xF00B);
    EXPECT_EQ(vec_off(0x0D), 0x000D);
    EXPECT_EQ(vec_seg(0x0D), 0xF00D);
    EXPECT_EQ(vec_off(0x0F), 0x000F);
    EXPECT_EQ(vec_seg(0x0F), 0xF00F);
    EXPECT_EQ(g_io.pic_mask, mask);
    EXPECT_EQ(r.after.BX, 0x0028);
    EXPECT_EQ(r.after.DX, 0xF00A);
    EXPECT_EQ(r.after.IF, r.before.IF);
    EXPECT_EQ(gh_regs_changed(r.after, r.before, "AX BX CX DX"), "") << "DS, BP and SP come back";
}

TEST(SbProbe, FindsIrq7ThroughTheCardsInterrupt) {
    for (const char *name : {"epil", "st1", "pro1", "score"}) {
        SCOPED_TRACE(name);
        const SbProgram &p = program(name);
        const ProbeRun r = run_probe(p, 0xB8, sb_irq_at_poll);
        EXPECT_EQ(r.after.AX, 7);
        EXPECT_EQ(rd(p, p.irq), 7);
        EXPECT_EQ(mem_rd8(dgroup_seg(p), p.pic), 0xB8);
        // CX starts at 0 and counts down, so it stands for 65536 passes. The first poll comes
        // after 1024 of them and the wait ends there, with FC00h left.
        EXPECT_EQ(r.after.CX, (uint16_t)(65536 - 1024)) << "the first slow poll delivered";
        EXPECT_EQ(g_polls_total, 1);
        EXPECT_EQ(polls_at(image(p, R_PROBE, 0x87)), 1);
        // The handler's read of the status port took the card's request back, so nothing remains
        // to fire after the probe.
        EXPECT_EQ(io_sb_irq_pending(), 0);
        // F2h to the DSP; the mask 10h for the wait, B8h again after.
        const std::vector<PortAccess> w = writes_to({0x21, 0x22C});
        // The wait mask is the entry mask AND 53h, which clears bits 2, 3, 5 and 7 for the four
        // candidate lines: B8h AND 53h = 10h. The lines are opened before F2h makes the card raise
        // its interrupt.
        ASSERT_EQ(w.size(), 3u);
        EXPECT_EQ(w[0].port, 0x21);
        EXPECT_EQ(w[0].value, 0x10);
        EXPECT_EQ(w[1].port, 0x22C);
        EXPECT_EQ(w[1].value, 0xF2);
        EXPECT_EQ(w[2].port, 0x21);
        EXPECT_EQ(w[2].value, 0xB8);
        expect_probe_restored(r, 0xB8);
    }
}

// The card's request on IRQ 7 through the machine's own poll, in a headless
// run: the probe finds 7; with DO2_NO_SB_IRQ set it finds nothing after its
// 65536 passes and the request stays pending.
void real_poll_probe(const char *name, bool no_irq) {
    // The death test runs this function in a child process, so the variable does not reach the
    // other tests.
    if (no_irq) setenv("DO2_NO_SB_IRQ", "", 1);
    const SbProgram &p = program(name);
    CpuContext c;
    start_on_machine_poll(&c, p);
    g_io.pic_mask = 0xB8;
    c.IF = 1;
    far_call(&c, p, R_PROBE);
    const bool restored = vec_seg(0x0F) == 0xF000 && vec_off(0x0F) == 0xFF53 && g_io.pic_mask == 0xB8;
    if (no_irq)
        std::exit(c.AX == 0 && rd(p, p.irq) == 0 && c.CX == 0 && io_sb_irq_pending() && restored ? 0 : 1);
    // The exit code is the one result the parent sees, so all conditions are folded into it: 0 if
    // every one holds, 1 otherwise.
    std::exit(c.AX == 7 && rd(p, p.irq) == 7 && !io_sb_irq_pending() && restored ? 0 : 1);
}

TEST(SbProbeDeathTest, MachinePollDeliversIrq7) {
    EXPECT_EXIT(real_poll_probe("vis1", false), testing::ExitedWithCode(0), "");
}

TEST(SbProbeDeathTest, NoSbIrqSwitchLeavesTheProbeEmptyHanded) {
    EXPECT_EXIT(real_poll_probe("pro3", true), testing::ExitedWithCode(0), "");
}

TEST(SbProbe, NothingArrivesWithinTheWait) {
    struct Case {
        const char *what;
        uint8_t mask, if_flag, mask_during;
        uint16_t leftover;  // g_sb_irq before the call
    };
    // The third column is the entry mask AND 53h: FFh gives 53h. The last row leaves 0105h in the
    // result word, and the probe must clear it before waiting or it would report a line that never
    // fired.
    const Case cases[] = {
        {"no delivery", 0xFF, 1, 0x53, 0x0000},
        {"IF clear for the whole call", 0x00, 0, 0x00, 0x0000},
        {"an old value does not end the wait", 0x10, 1, 0x10, 0x0105},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const SbProgram &p = program("st1");
        // The poll action takes no captures, so the current case and its verdict are static and
        // are set again for each row.
        static const Case *cur;
        cur = &k;
        static bool ok;
        ok = true;
        // Deliveries follow the machine's rules, so a clear IF holds the request back.
        ProbeRun r;
        {
            CpuContext &c = r.after;
            start(&c, p);
            wr(p, p.irq, k.leftover);
            g_io.pic_mask = k.mask;
            g_poll_action = [](CpuContext *c, long) {
                if (g_io.pic_mask != cur->mask_during) ok = false;
                // With IF set the action withholds the interrupt itself. With IF clear it does try
                // to deliver IRQ 7 at every poll, and the clear flag must stop it.
                if (cur->if_flag) return;  // the card's request is not delivered in these runs
                irq7(c);
            };
            c.IF = k.if_flag;
            r.before = c;
            far_call(&c, p, R_PROBE);
        }
        EXPECT_TRUE(ok) << "mask during the wait";
        EXPECT_EQ(r.after.AX, 0);
        EXPECT_EQ(rd(p, p.irq), 0);
        EXPECT_EQ(r.after.CX, 0);
        // A poll goes with a jump back, and the last of the 65536 passes does not jump: 65535 /
        // 1024 gives 63. The count also proves that the mask check in the poll action really ran.
        EXPECT_EQ(g_polls_total, 65536 / 1024 - 1);
        EXPECT_EQ(g_io.pic_mask, k.mask);
        EXPECT_EQ(mem_rd8(dgroup_seg(p), p.pic), k.mask);
        EXPECT_EQ(io_sb_irq_pending(), 1) << "the request waits for a later poll";
        EXPECT_EQ(r.after.IF, k.if_flag);
    }
}

// Any interrupt on a candidate line counts: IRQ 3 arriving instead of the card's.
TEST(SbProbe, AnyCandidateLineCounts) {
    const SbProgram &p = program("pro2");
    // Vector 0Bh belongs to IRQ 3. The probe reports whichever handler stored a line first and
    // does not check that the card caused it.
    const ProbeRun r = run_probe(p, 0x00, [](CpuContext *c, long) { gh_irq(c, 0x0B); });
    EXPECT_EQ(r.after.AX, 3);
    EXPECT_EQ(rd(p, p.irq), 3);
    expect_probe_restored(r, 0x00);
}

}  // namespace
