// The Sound Blaster MIDI driver against the emulated card, on one program
// of each layout: initialisation on the first call and its retry after a
// time-out, what the caller gets back, the dispatch and its stand-in, the
// DSP byte routines' flags and bounds, and the prologue chain from the MIDI
// set-up to a byte sent through the driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/runner.h"
#include "tests/translated/sound_drivers/sd_fixture.h"

namespace {

using namespace sdt;

const char *const kLayouts[] = {"score", "pro3"};

void expect_caller_state(const CpuContext &out, const CpuContext &in) {
    EXPECT_EQ(gh_regs_changed(out, in, "AX DX"), "");
    EXPECT_EQ(cpu_flags_word(&out), cpu_flags_word(&in)) << "the whole FLAGS word comes back";
}

uint16_t flag_at(const MidiRow &m) { return m.vars[V_FLAG]; }
uint16_t version_at(const MidiRow &m) { return (uint16_t)(m.vars[V_FLAG] + 5); }

// The function-1 table target, with a recording fake there.
const MidiRow *g_m;
void fake_function1() { gh_fake(g_m->seg, free_target(*g_m, 1), "table function 1", GH_RET_NEAR, 0x7E7E, 0); }

TEST(SbMidi, FirstCallInitialisesThenCallsTheFunctionWithTheDriversSegment) {
    for (const char *prog : kLayouts) {
        SCOPED_TRACE(prog);
        const MidiRow &m = midi_row(prog);
        g_m = &m;
        CpuContext c;
        midi_start(&c, m, 0x220, 7, fake_function1);
        set_var16(m, m.vars[V_RESULT], 0xBEEF);
        c = caller_regs(c, 1);
        const CpuContext in = c;
        gh_far_call(&c, m.seg, m.e[M_ENTRY]);
        EXPECT_EQ(c.AX, 0);
        EXPECT_EQ(c.DX, 0xBEEF);
        expect_caller_state(c, in);
        EXPECT_EQ(mem_rd8(drv_seg(m), version_at(m)), 0x02);
        EXPECT_EQ(mem_rd8(drv_seg(m), version_at(m) + 1), 0x03);
        EXPECT_EQ(mem_rd8(drv_seg(m), flag_at(m)), 1);
        const std::vector<sbt::PortAccess> w = sbt::writes_to({0x22C});
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].value, 0xE1);

        ASSERT_EQ(g_gh_call_count, 1);
        const GhCall &f = g_gh_calls[0];
        EXPECT_EQ(f.regs.BX, 2) << "BX = 2 x the function";
        EXPECT_EQ(f.regs.DS, drv_seg(m));
        EXPECT_EQ(f.regs.ES, drv_seg(m));
        EXPECT_EQ(f.regs.DF, 0);
        EXPECT_EQ(f.regs.IF, 1);
        EXPECT_EQ(f.regs.AX, in.AX);
        EXPECT_EQ(f.regs.CX, in.CX);
        EXPECT_EQ(f.regs.DX, in.DX);
        const uint16_t frame[] = {m.rets[1], in.BP, in.SI, in.DI, in.CX, in.BX, cpu_flags_word(&in), in.ES, in.DS,
                                  GH_CALLER_OFF};
        for (int i = 0; i < 10; ++i) EXPECT_EQ(f.stack[i], frame[i]) << "stack word " << i;

        // The next call goes straight to the function.
        sbt::clear_port_log();
        c = caller_regs(c, 1);
        gh_far_call(&c, m.seg, m.e[M_ENTRY]);
        EXPECT_EQ(sbt::g_reads_total + sbt::g_write_count, 0);
        EXPECT_EQ(g_gh_call_count, 2);
    }
}

TEST(SbMidi, NoDspTimesOutWithoutDispatchAndTheNextCallTriesAgain) {
    for (const char *prog : kLayouts) {
        SCOPED_TRACE(prog);
        const MidiRow &m = midi_row(prog);
        g_m = &m;
        CpuContext c;
        midi_start(&c, m, 0x240, 0, fake_function1);
        set_var16(m, version_at(m), 0x1111);
        set_var16(m, m.vars[V_RESULT], 0xBEEF);
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            sbt::clear_port_log();
            c = caller_regs(c, 1);
            const CpuContext in = c;
            gh_far_call(&c, m.seg, m.e[M_ENTRY]);
            EXPECT_EQ(c.AX, 1);
            EXPECT_EQ(c.DX, 0xBEEF);
            expect_caller_state(c, in);
            EXPECT_EQ(sbt::reads_of(0x24C), 4095);
            EXPECT_EQ(sbt::reads_of(0x24E), 2) << "both reads still run, FFh at once";
            EXPECT_EQ(sbt::writes_to({0x24C}).size(), 0u);
            EXPECT_EQ(g_gh_call_count, 0) << "no dispatch";
            EXPECT_EQ(mem_rd8(drv_seg(m), flag_at(m)), 0);
            EXPECT_EQ(var16(m, version_at(m)), 0x1111);
            EXPECT_EQ(var16(m, flag_at(m) + 1), 0x0240) << "the base port is copied all the same";
            EXPECT_EQ(var16(m, flag_at(m) + 3), 0) << "an IRQ of 0 as well";
        }
        // With the card back at 220h the error of the last call is gone.
        mem_wr16(rt_seg(m.dgroup), m.port, 0x220);
        c = caller_regs(c, 1);
        gh_far_call(&c, m.seg, m.e[M_ENTRY]);
        EXPECT_EQ(c.AX, 0);
        EXPECT_EQ(g_gh_call_count, 1);
    }
}

TEST(SbMidi, FunctionsOutsideTheTableAndItsEnds) {
    for (const char *prog : kLayouts) {
        SCOPED_TRACE(prog);
        const MidiRow &m = midi_row(prog);
        g_m = &m;
        CpuContext c;
        midi_start(&c, m, 0x220, 7, [] {
            gh_fake(g_m->seg, free_target(*g_m, 0), "table function 0", GH_RET_NEAR);
            gh_fake(g_m->seg, free_target(*g_m, 4), "table function 4", GH_RET_NEAR);
        });
        set_var16(m, m.vars[V_RESULT], 0xBEEF);
        const struct {
            uint16_t bx;
            int fake;  // -1: no dispatch
            uint16_t bx_seen;
        } cases[] = {{5, -1, 0}, {0, 0, 0}, {4, 1, 8}, {0xFFFF, -1, 0}};
        for (const auto &k : cases) {
            SCOPED_TRACE(k.bx);
            g_gh_call_count = 0;
            c = caller_regs(c, k.bx);
            const CpuContext in = c;
            gh_far_call(&c, m.seg, m.e[M_ENTRY]);
            EXPECT_EQ(c.AX, 0);
            EXPECT_EQ(c.DX, 0xBEEF);
            expect_caller_state(c, in);
            if (k.fake < 0) {
                EXPECT_EQ(g_gh_call_count, 0);
            } else {
                ASSERT_EQ(g_gh_call_count, 1);
                EXPECT_EQ(g_gh_calls[0].fake, k.fake);
                EXPECT_EQ(g_gh_calls[0].regs.BX, k.bx_seen);
            }
        }
        EXPECT_EQ(mem_rd8(drv_seg(m), flag_at(m)), 1) << "the first call, BX = 5, initialised";
    }
}

// With nothing at the table's target the stand-in takes the call: the byte
// is dropped, nothing reaches the DSP after the version query, AX = 0.
TEST(SbMidi, StandInTakesTheByteWhenTheTableTargetHoldsNothing) {
    for (const char *prog : kLayouts) {
        SCOPED_TRACE(prog);
        const MidiRow &m = midi_row(prog);
        CpuContext c;
        midi_start(&c, m);
        for (int byte : {0x90, 0x3C}) {
            SCOPED_TRACE(byte);
            mem_wr8(c.SS, 0xE000, (uint8_t)byte);
            gh_push_args(&c, {0xE000, c.SS, 1});
            ASSERT_EQ(gh_trap([&] { gh_far_call(&c, m.layer_seg, m.calls[2]); }), 0) << "no missing-function stop";
            EXPECT_EQ(c.AX, 0);
            EXPECT_EQ(c.SP, gh_sp_after_args());
            c.SP = (uint16_t)(c.SP + 6);
        }
        const std::vector<sbt::PortAccess> w = sbt::writes_to({});
        ASSERT_EQ(w.size(), 1u) << "E1h and nothing else";
        EXPECT_EQ(w[0].port, 0x22C);
        EXPECT_EQ(w[0].value, 0xE1);
        EXPECT_EQ(near_calls_to(m, free_target(m, 1)), 2);
    }
}

// The byte write's flags on its two outcomes, and the error word it sets
// through its own segment whatever DS holds.
TEST(SbMidi, ByteWriteFlagsAndTimeOut) {
    const struct {
        uint16_t base;
        const char *flags;  // CF ZF SF OF PF AF
        uint16_t error;
        int writes;
    } cases[] = {{0x220, "010011", 0, 1}, {0x240, "110010", 1, 0}};
    for (const char *prog : kLayouts) {
        const MidiRow &m = midi_row(prog);
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << " " << std::hex << k.base);
            CpuContext c;
            midi_start(&c, m);
            c.AX = 0x55E1;
            c.CX = 0x3333;
            c.DX = (uint16_t)(k.base + 0x0C);
            c.DS = rt_seg(GH_FAR_SEG);
            const CpuContext in = c;
            gh_near_call(&c, m.seg, m.e[M_WRITE]);
            EXPECT_EQ(sbt::flags(c), k.flags);
            EXPECT_EQ(var16(m, m.vars[V_ERROR]), k.error);
            EXPECT_EQ((int)sbt::writes_to({(uint16_t)(k.base + 0x0C)}).size(), k.writes);
            EXPECT_EQ(gh_regs_changed(c, in, "CS"), "");
        }
    }
}

// The read waits at most 65536 status reads, then reads the data port; the
// bound is told once per run on standard error.
void two_unbounded_byte_reads() {
    const MidiRow &m = midi_row("pro3");
    CpuContext c;
    midi_start(&c, m);
    set_var16(m, flag_at(m) + 1, 0x0220);
    for (int n = 0; n < 2; ++n) {
        sbt::clear_port_log();
        c.AX = 0x1200;
        c.DX = 0x4444;
        gh_near_call(&c, m.seg, m.e[M_READ]);
        EXPECT_EQ(sbt::reads_of(0x22E), 65536);
        EXPECT_EQ(sbt::reads_of(0x22A), 1);
        EXPECT_EQ(c.AX, 0x12AA) << "the empty queue's AAh, AH kept";
        EXPECT_EQ(c.DX, 0x4444);
    }
}

TEST(SbMidi, ByteReadEndsItsWaitAfter65536StatusReads) {
    ++g_program_runs;  // a program run of its own, as a program start counts it
    testing::internal::CaptureStderr();
    two_unbounded_byte_reads();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: sound blaster midi: no DSP byte in 65536 status reads; reading anyway\n");
}

// Port numbers are formed in DL alone.
TEST(SbMidi, PortsWrapInTheLowByte) {
    const MidiRow &m = midi_row("score");
    CpuContext c;
    midi_start(&c, m, 0x02F8);
    c.BX = 1;
    gh_far_call(&c, m.seg, m.e[M_ENTRY]);
    EXPECT_EQ(c.AX, 1);
    EXPECT_EQ(sbt::reads_of(0x0204), 4095);
    EXPECT_EQ(sbt::reads_of(0x0206), 2);
    EXPECT_EQ(sbt::reads_of(0x0202), 2);
    EXPECT_EQ(sbt::reads_of(0x0304), 0);
}

// Bytes left waiting on the card are taken as the version.
TEST(SbMidi, VersionQueryTakesTheOldestBytesWaiting) {
    const MidiRow &m = midi_row("score");
    CpuContext c;
    midi_start(&c, m);
    port_out8(0x226, 1);
    port_out8(0x226, 0);  // the reset leaves AAh waiting
    set_var16(m, flag_at(m) + 1, 0x0220);
    c.DS = drv_seg(m);
    c.DX = 0x4444;
    c.CX = 0x3333;
    gh_near_call(&c, m.seg, m.e[M_QUERY]);
    EXPECT_EQ(c.AX, 0xAA03);
    EXPECT_EQ(c.DX, 0x4444);
    EXPECT_EQ(c.CX, 0x3333);
    EXPECT_EQ(port_in8(0x22E), 0xFF) << "02h still waiting";
    EXPECT_EQ(port_in8(0x22A), 0x02);
}

// The prologue chain on the machine's own poll: the MIDI set-up finds the
// card and its line, then a byte goes from a sender through the data-block
// call and the driver's first call to the stand-in.
TEST(SbMidi, PrologueSetUpThenAByteFromASender) {
    const MidiStartRow &s = kMidiStartRows[2];
    ASSERT_STREQ(s.prog, "pro3");
    const MidiRow &m = midi_row(s.prog);
    CpuContext c;
    sbt::start_on_machine_poll(&c, sbt::program(s.prog));
    midi_vars_fresh(m);
    mem_wr16(c.DS, m.port, 0x1234);
    gh_far_call(&c, s.seg, s.setup);
    EXPECT_EQ(c.AX, 7);
    EXPECT_EQ(mem_rd16(c.DS, m.port), 0x0220);
    EXPECT_EQ(mem_rd16(c.DS, m.irq), 7);

    sbt::clear_port_log();
    gh_push_args(&c, {0x1290});
    ASSERT_EQ(gh_trap([&] { gh_far_call(&c, s.seg, s.send[0]); }), 0);
    EXPECT_EQ(c.AX, 0);
    EXPECT_EQ(c.BX, 1);
    EXPECT_EQ(var16(m, flag_at(m) + 1), 0x0220);
    EXPECT_EQ(var16(m, flag_at(m) + 3), 7);
    EXPECT_EQ(var16(m, version_at(m)), 0x0302);
    const std::vector<sbt::PortAccess> w = sbt::writes_to({});
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].value, 0xE1);
}

}  // namespace
