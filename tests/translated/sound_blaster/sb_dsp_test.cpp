// The Sound Blaster layer's port primitives on the real port layer: the FM
// status wait, the DSP data read, the two DSP byte writes, the FM register
// write and the DSP reset. The card answers at 220h; at 240h nothing answers
// and every port reads FFh.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/runner.h"
#include "tests/translated/sound_blaster/sb_fixture.h"

namespace {

using namespace sbt;

// Registers the routines must give back, with the entry context to compare.
CpuContext entry_regs(CpuContext *c) {
    c->BX = 0xB1B1;
    c->CX = 0xC1C1;
    c->DX = 0xD1D1;
    c->SI = 0x5151;
    c->DI = 0xD0D0;
    c->BP = 0xBEBE;
    c->ES = 0x4444;
    return *c;
}

// ---- FM status wait ----------------------------------------------------------------------------

TEST(SbStatusWait, ComparesBitsSevenToFiveWithinSixtyFourReads) {
    struct Case {
        uint16_t base;
        uint8_t status;  // the FM emulation's status byte (what 228h reads)
        uint8_t al;
        uint16_t port;
        int reads;
        const char *flags;  // CF ZF SF OF PF AF
        uint16_t ax;
    };
    const Case cases[] = {
        {0x220, 0x00, 0x00, 0x228, 1, "010010", 0x0000},
        {0x220, 0xC0, 0xC5, 0x228, 1, "010010", 0xC0C0},   // only C0h of C5h is compared
        {0x220, 0x1F, 0x00, 0x228, 1, "010010", 0x0000},   // bits 4-0 are ignored
        {0x240, 0x00, 0x00, 0x248, 64, "100000", 0x00E0},  // nothing there: AH - AL = 20h
        {0x220, 0xE0, 0xC0, 0x228, 64, "101000", 0xC0E0},  // AH - AL = E0h
        {0x2F8, 0x00, 0xE0, 0x200, 1, "010010", 0xE0E0},   // 8 is added to the low byte alone
    };
    for (const char *name : {"epil", "st1", "pro1"}) {
        const SbProgram &p = program(name);
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << name << " base " << std::hex << k.base << " al " << (int)k.al);
            CpuContext c;
            start(&c, p, k.base);
            g_opl_status = k.status;
            every_point();
            c.AX = 0x5500 | k.al;
            c.CF = c.ZF = c.SF = c.OF = c.PF = c.AF = 1;
            const CpuContext before = entry_regs(&c);
            near_call(&c, p, R_STATUS);
            EXPECT_EQ(c.AX, k.ax);
            EXPECT_EQ(flags(c), k.flags);
            EXPECT_EQ(reads_of(k.port), k.reads);
            EXPECT_EQ(g_reads_total, k.reads);
            EXPECT_EQ(polls_at(image(p, R_STATUS, 0x18)), k.reads - 1);
            EXPECT_EQ(g_polls_total, k.reads - 1);
            EXPECT_EQ(gh_regs_changed(c, before, "AX CS"), "");
            EXPECT_EQ(c.IF, 1);
        }
    }
}

// A status that matches only at the 64th read still counts as a match.
TEST(SbStatusWait, MatchAtTheLastReadIsAMatch) {
    const SbProgram &p = program("score");
    CpuContext c;
    start(&c, p);
    g_opl_status = 0xE0;
    every_point();
    g_poll_action = [](CpuContext *, long n) {
        if (n == 63) g_opl_status = 0x00;
    };
    c.AX = 0x0000;
    near_call(&c, p, R_STATUS);
    EXPECT_EQ(c.CF, 0);
    EXPECT_EQ(c.ZF, 1);
    EXPECT_EQ(reads_of(0x228), 64);
    EXPECT_EQ(g_polls_total, 63);
}

// ---- DSP data read -----------------------------------------------------------------------------

void reset_pulse() {
    port_out8(0x226, 1);
    port_out8(0x226, 0);
}

void identify() {
    port_out8(0x22C, 0xE0);
    port_out8(0x22C, 0xC6);
}

TEST(SbDspRead, TakesTheWaitingByteOrTimesOutAfter512StatusReads) {
    struct Case {
        const char *what;
        uint16_t base;
        void (*prepare)();
        uint16_t status_port, data_port;
        int status_reads, data_reads;
        uint8_t cf, al;
        const char *flags;
    };
    const Case cases[] = {
        {"ready byte after a reset", 0x220, reset_pulse, 0x22E, 0x22A, 1, 1, 0, 0xAA, "000000"},
        {"answer of the identification", 0x220, identify, 0x22E, 0x22A, 1, 1, 0, 0x39, "000000"},
        {"nothing queued", 0x220, nullptr, 0x22E, 0x22A, 512, 0, 1, 0x7F, "100000"},
        {"no card: FFh looks like a byte", 0x240, nullptr, 0x24E, 0x24A, 1, 1, 0, 0xFF, "000000"},
        // 0Eh and then -4 in the low byte alone: status 202h, data 2FEh.
        {"low-byte wrap", 0x2F4, nullptr, 0x202, 0x2FE, 1, 1, 0, 0xFF, "001001"},
    };
    for (const char *name : {"epil", "st1", "pro1"}) {
        const SbProgram &p = program(name);
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << name << ": " << k.what);
            CpuContext c;
            start(&c, p, k.base);
            if (k.prepare) k.prepare();
            clear_port_log();
            every_point();
            c.AX = 0x6600;
            c.DS = rt_seg(0x0123);  // the routine loads its own DS and gives this back
            const CpuContext before = entry_regs(&c);
            near_call(&c, p, R_READ);
            EXPECT_EQ(c.CF, k.cf);
            EXPECT_EQ(c.AX, 0x6600 | k.al) << "AH kept";
            EXPECT_EQ(flags(c).substr(1), std::string(k.flags).substr(1));
            EXPECT_EQ(reads_of(k.status_port), k.status_reads);
            EXPECT_EQ(reads_of(k.data_port), k.data_reads);
            EXPECT_EQ(g_reads_total, k.status_reads + k.data_reads);
            EXPECT_EQ(g_polls_total, k.status_reads - 1);
            EXPECT_EQ(polls_at(image(p, R_READ, 0x19)), k.status_reads - 1);
            EXPECT_EQ(gh_regs_changed(c, before, "AX CS"), "");
        }
    }
}

// Taking a byte takes it out of the DSP's queue; a byte that arrives during
// the last status read's wait is still taken.
TEST(SbDspRead, ByteTakenOnceAndLateByteStillRead) {
    const SbProgram &p = program("vis2");
    CpuContext c;
    start(&c, p);
    reset_pulse();
    near_call(&c, p, R_READ);
    EXPECT_EQ(c.CF, 0);
    EXPECT_EQ(c.AX & 0xFF, 0xAA);
    near_call(&c, p, R_READ);
    EXPECT_EQ(c.CF, 1) << "the queue is empty again";

    start(&c, p);
    every_point();
    g_poll_action = [](CpuContext *, long n) {
        if (n == 511) identify();
    };
    near_call(&c, p, R_READ);
    EXPECT_EQ(c.CF, 0);
    EXPECT_EQ(c.AX & 0xFF, 0x39);
    EXPECT_EQ(reads_of(0x22E), 512);
}

// ---- DSP byte writes ---------------------------------------------------------------------------

TEST(SbDspWrite, BoundedWriteWritesAtOnceOrGivesUpAfter512Reads) {
    struct Case {
        uint16_t base, port;
        int reads;
        bool written;
        uint8_t cf, al;
        const char *flags;
    };
    const Case cases[] = {
        {0x220, 0x22C, 1, true, 0, 0xE0, "010010"},
        {0x240, 0x24C, 512, false, 1, 0xFF, "101010"},
        {0x2F4, 0x200, 512, false, 1, 0xFF, "101011"},  // 0Ch added to the low byte alone; AF its carry
    };
    for (const char *name : {"epil", "st1", "pro1"}) {
        const SbProgram &p = program(name);
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << name << " base " << std::hex << k.base);
            CpuContext c;
            start(&c, p, k.base);
            every_point();
            c.AX = 0x11E0;
            const CpuContext before = entry_regs(&c);
            near_call(&c, p, R_BWRITE);
            const int reads = k.reads;
            EXPECT_EQ(c.CF, k.cf);
            EXPECT_EQ(c.AX, 0xE000 | k.al) << "AH = the byte";
            EXPECT_EQ(flags(c), k.flags);
            EXPECT_EQ(reads_of(k.port), reads);
            EXPECT_EQ(g_polls_total, reads - 1);
            EXPECT_EQ(polls_at(image(p, R_BWRITE, 0x1B)), reads - 1);
            const std::vector<PortAccess> w = writes_to({});
            if (k.written) {
                ASSERT_EQ(w.size(), 1u);
                EXPECT_EQ(w[0].port, k.port);
                EXPECT_EQ(w[0].value, 0xE0);
                EXPECT_EQ(g_dsp.last_command, 0xE0);
            } else {
                EXPECT_TRUE(w.empty());
            }
            EXPECT_EQ(gh_regs_changed(c, before, "AX CS"), "") << "CX comes back although the wait counts in it";
        }
    }
}

TEST(SbDspWrite, UnboundedWriteWritesAtOnceAt220) {
    for (const char *name : {"epil", "st1", "pro1"}) {
        const SbProgram &p = program(name);
        CpuContext c;
        start(&c, p);
        c.AX = 0x00F2;
        const CpuContext before = entry_regs(&c);
        near_call(&c, p, R_UWRITE);
        EXPECT_EQ(c.AX, 0xF2F2);
        const std::vector<PortAccess> w = writes_to({});
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].port, 0x22C);
        EXPECT_EQ(w[0].value, 0xF2);
        EXPECT_EQ(g_polls_total, 0);
        EXPECT_EQ(gh_regs_changed(c, before, "AX CS"), "");
        EXPECT_EQ(flags(c), "010010");
        EXPECT_EQ(io_sb_irq_pending(), 1) << "F2h raised the card's interrupt";
    }
}

// A buffer that never frees: the wait ends after 65536 busy reads and the
// byte goes out all the same; the bound is reported once per run. At 2F4h
// the port is 300h: 0Ch is added to the whole word.
void two_unbounded_writes_at_2f4() {
    const SbProgram &p = program("epil");
    for (int run = 0; run < 2; ++run) {
        CpuContext c;
        start(&c, p, 0x2F4);
        every_point();
        c.AX = 0x00F2;
        near_call(&c, p, R_UWRITE);
        EXPECT_EQ(g_reads_total, 65536);
        EXPECT_EQ(polls_at(image(p, R_UWRITE, 0x17)), 65535);
        EXPECT_EQ(g_polls_total, 65535);
        const std::vector<PortAccess> w = writes_to({});
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].port, 0x300);
        EXPECT_EQ(w[0].value, 0xF2);
        EXPECT_EQ(c.AX, 0xF2F2);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

TEST(SbDspWrite, UnboundedWriteEndsItsWaitAfter65536BusyReads) {
    ++g_program_runs;  // a program run of its own, as a program start counts it
    testing::internal::CaptureStderr();
    two_unbounded_writes_at_2f4();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: sound blaster: DSP write buffer busy for 65536 reads; writing the byte anyway\n");
}

// ---- FM register write -------------------------------------------------------------------------

TEST(SbFmWrite, WritesRegisterAndValueWithCountedWaits) {
    struct Case {
        uint16_t base, index_port;
        uint16_t delay_index, delay_data;
        long index_polls, data_polls;
    };
    const Case cases[] = {
        {0x220, 0x228, 1, 1, 0, 0},
        {0x220, 0x228, 3, 21, 2, 20},
        {0x220, 0x228, 0, 0, 65535, 65535},  // a word of 0 counts 65536
        {0x2F8, 0x200, 2, 1, 1, 0},          // index in the low byte alone, value port + 1
    };
    for (const char *name : {"epil", "st1", "pro1"}) {
        const SbProgram &p = program(name);
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << name << " delays " << k.delay_index << "/" << k.delay_data);
            CpuContext c;
            start(&c, p, k.base);
            wr(p, p.delay_index, k.delay_index);
            wr(p, p.delay_data, k.delay_data);
            every_point();
            c.AX = 0x0421;
            c.CF = c.ZF = c.SF = c.OF = c.PF = c.AF = 1;
            c.DF = 1;
            c.IF = 0;
            const CpuContext before = entry_regs(&c);
            near_call(&c, p, R_FMWRITE);
            const std::vector<PortAccess> w = writes_to({});
            ASSERT_EQ(w.size(), 2u);
            EXPECT_EQ(w[0].port, k.index_port);
            EXPECT_EQ(w[0].value, 0x04);
            EXPECT_EQ(w[1].port, k.index_port + 1);
            EXPECT_EQ(w[1].value, 0x21);
            EXPECT_EQ(polls_at(image(p, R_FMWRITE, 0x15)), k.index_polls);
            EXPECT_EQ(polls_at(image(p, R_FMWRITE, 0x23)), k.data_polls);
            EXPECT_EQ(g_polls_total, k.index_polls + k.data_polls);
            EXPECT_EQ(g_reads_total, 0);
            EXPECT_EQ(flags(c), "010010");
            EXPECT_EQ(c.DF, 1);
            EXPECT_EQ(c.IF, 0);
            EXPECT_EQ(gh_regs_changed(c, before, "CS"), "");
            if (k.base == 0x220) {
                EXPECT_EQ(g_opl_status, 0xC0) << "timer 1 started in the FM emulation";
                ASSERT_EQ(g_ring.write_index.load(), 1);
                EXPECT_EQ(g_ring.entries[0], 0x0421u);
            }
        }
    }
}

// ---- DSP reset ---------------------------------------------------------------------------------

TEST(SbDspReset, PulsesTheResetPortAndWaitsForAAh) {
    struct Case {
        uint16_t base, reset_port, status_port;
        uint16_t ax, cx;
        const char *flags;
        int reads;  // DSP data reads made
    };
    const Case cases[] = {
        {0x220, 0x226, 0x22E, 0x0000, 0x0020, "010010", 1},
        {0x240, 0x246, 0x24E, 0x0001, 0x0000, "100010", 32},  // FFh - AAh, then STC
        {0x2FA, 0x200, 0x208, 0x0001, 0x0000, "100010", 32},  // 6 added to the low byte alone
    };
    for (const char *name : {"epil", "st1", "pro1"}) {
        const SbProgram &p = program(name);
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << name << " base " << std::hex << k.base);
            CpuContext c;
            start(&c, p, k.base);
            every_point();
            c.DS = rt_seg(0x0123);
            c.AX = 0x7777;
            const CpuContext before = entry_regs(&c);
            far_call(&c, p, R_RESET);
            EXPECT_EQ(c.AX, k.ax);
            EXPECT_EQ(c.CX, k.cx);
            EXPECT_EQ(c.DX, k.reset_port);
            EXPECT_EQ(flags(c), k.flags);
            EXPECT_EQ(gh_regs_changed(c, before, "AX CX DX"), "") << "DS and SP come back";
            const std::vector<PortAccess> w = writes_to({});
            ASSERT_EQ(w.size(), 2u);
            EXPECT_EQ(w[0].port, k.reset_port);
            EXPECT_EQ(w[0].value, 0x01);
            EXPECT_EQ(w[1].port, k.reset_port);
            EXPECT_EQ(w[1].value, 0x00);
            EXPECT_EQ(reads_of(k.status_port), k.reads);
            EXPECT_EQ(polls_at(image(p, R_RESET, 0x14)), 255) << "the fixed delay";
            EXPECT_EQ(polls_at(image(p, R_RESET, 0x27)), k.reads - 1);
            int data_read_calls = 0;
            for (int i = 0; i < g_call_count; ++i)
                if (g_calls[i].off == p.e[R_READ]) {
                    ++data_read_calls;
                    EXPECT_EQ(g_calls[i].ret, p.e[R_RESET] + 0x1D);
                }
            EXPECT_EQ(data_read_calls, k.reads);
        }
    }
}

}  // namespace
