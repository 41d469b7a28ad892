// The translated-code contract: flag write-back at calls, interrupts and
// polls, return segments, returns, and the switch and computed-jump faults.
#include <gtest/gtest.h>

#include <string>

#include "machine/platform.h"
#include "machine/ports.h"
#include "runtime/call.h"
#include "tests/support/guest_harness.h"
#include "translated/framework/program_main.h"
#include "translated/framework/recomp.h"

namespace {

// ---- a caller in relative segment 0EE8h ----------------------------------------------
//
//   0EE8:0010  F9              stc / clc (per test)
//   0EE8:0011  9A 00 00 40 00  call far 0040:0000 (a C-library routine)
//   0EE8:0016  1B DB           sbb bx, bx
//   0EE8:0018  CB              retf
uint8_t g_caller_cf;

void caller_0EE8_0010(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    fl[FG_CF] = g_caller_cf;
    rt_call_far_fl(c, fl, nullptr, 0x0040, 0x0000, rt_seg(0x0EE8), 0x0016);
    c->BX = sub16(fl, c->BX, c->BX, fl[FG_CF]);
    rt_retf(c, fl);
}

struct ShimCfCase {
    uint8_t cf_before;  // what the caller sets
    int shim_cf;        // what the shim returns
    uint16_t bx;        // sbb bx, bx after the call
};

TEST(Contract, CallerSeesTheShimsFlagsAndPassesItsAbsoluteSegment) {
    const ShimCfCase cases[] = {{1, 0, 0x0000}, {0, 1, 0xFFFF}, {1, 1, 0xFFFF}};
    for (const ShimCfCase &sc : cases) {
        CpuContext c;
        gh_reset(&c);
        int shim = gh_fake(0x0040, 0x0000, "_dos_open", GH_RET_FAR, 0x1234, sc.shim_cf);
        far_register(0x0EE8, 0x0010, caller_0EE8_0010, "f_tst_0EE8_0010");
        g_caller_cf = sc.cf_before;
        gh_far_call(&c, 0x0EE8, 0x0010);
        ASSERT_EQ(g_gh_call_count, 1);
        const GhCall &call = g_gh_calls[0];
        EXPECT_EQ(call.fake, shim);
        EXPECT_EQ(call.regs.CF, sc.cf_before);  // written before the call
        EXPECT_EQ(call.stack[0], 0x0016);       // return offset
        EXPECT_EQ(call.stack[1], 0x16E8);       // (0800h + 0EE8h) return segment
        EXPECT_EQ(call.regs.CS, 0x0840);
        EXPECT_EQ(c.BX, sc.bx);                 // read back after the call
        EXPECT_EQ(c.CF, sc.bx ? 1 : 0);
        EXPECT_EQ(c.AX, 0x1234);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

// ---- INT 21h with the local flag group ------------------------------------------------

TEST(Contract, InterruptSeesAndReturnsTheFlagGroup) {
    CpuContext c;
    gh_reset(&c);
    uint8_t fl[6] = {0, 1, 0, 0, 1, 0};
    c.AX = 0x3E00;  // close handle 0: DOS sets CF and leaves the other flags
    c.BX = 0;
    rt_interrupt_fl(&c, fl, 0x21);
    EXPECT_EQ(c.ZF, 1);  // written before the service
    EXPECT_EQ(c.PF, 1);
    EXPECT_EQ(fl[FG_CF], 1);  // read back after it
    EXPECT_EQ(fl[FG_ZF], 1);
    EXPECT_EQ(c.AX, 6);
    EXPECT_EQ(c.SP, GH_STACK_TOP);  // nothing pushed
}

// ---- polls --------------------------------------------------------------------------

TEST(Contract, PollWritesTheFlagsOnlyWhenTheHostPollRuns) {
    CpuContext c;
    gh_reset(&c);
    uint8_t fl[6] = {1, 0, 1, 0, 0, 1};
    for (int i = 0; i < 1023; ++i) rt_poll_fl(&c, fl, 0x01234);
    EXPECT_EQ(g_gh_poll_count, 0);
    EXPECT_EQ(c.CF, 0);  // the fast path leaves the context alone
    rt_poll_fl(&c, fl, 0x01234);
    ASSERT_EQ(g_gh_poll_count, 1);
    EXPECT_EQ(g_gh_polls[0].addr, 0x01234u);
    EXPECT_EQ(g_gh_polls[0].regs.CF, 1);
    EXPECT_EQ(g_gh_polls[0].regs.SF, 1);
    EXPECT_EQ(g_gh_polls[0].regs.AF, 1);
    EXPECT_EQ(rt_poll_countdown, 1024);
}

// The tick wait skips the passes that cannot see the byte change (only a poll
// runs the handler that clears it); it must poll as often, at the same
// address, with the same registers and flags, and leave the countdown and
// the byte as the plain loop, which polls at its 1024th back-edge.
constexpr uint16_t TICK_WORD = 0x0040;  // DGROUP word holding the tick byte's paragraph
constexpr uint16_t TICK_OFF = 0x0123;
constexpr uint16_t TICK_SEG = 0x2345;   // absolute
int g_tick_clear_at;

void clear_tick_at_poll(CpuContext *) {
    if (g_gh_poll_count == g_tick_clear_at) mem_wr8(TICK_SEG, TICK_OFF, 0);
}

void plain_tick_wait(CpuContext *c, uint8_t *fl, uint32_t poll) {
    for (;;) {
        cmp8(fl, far_rd8(c, TICK_WORD, TICK_OFF), 0);
        if (cc_e(fl)) break;
        rt_poll_fl(c, fl, poll);
    }
    far_wr8(c, TICK_WORD, TICK_OFF, 1);
}

struct TickCase {
    int32_t first, interval;  // countdown at the start and after each poll
    int clear_at;             // the poll whose handler clears the byte (0: clear already)
};

struct TickEnd {
    int polls;
    uint32_t addr[4];
    uint8_t zf[4], cf[4];
    int32_t countdown;
    uint16_t es;
    uint8_t byte, fl_zf, fl_cf;
};

TickEnd run_tick_wait(const TickCase &k, bool plain, void (*setup)() = nullptr) {
    CpuContext c;
    gh_reset(&c);
    if (setup) setup();
    mem_wr16(c.DS, TICK_WORD, TICK_SEG);
    mem_wr8(TICK_SEG, TICK_OFF, k.clear_at ? 1 : 0);
    g_tick_clear_at = k.clear_at;
    g_gh_poll_action = clear_tick_at_poll;
    const int32_t saved_interval = rt_poll_interval;
    rt_poll_interval = k.interval;
    rt_poll_countdown = k.first;
    uint8_t fl[6] = {1, 0, 1, 0, 0, 1};
    if (plain)
        plain_tick_wait(&c, fl, 0x0456A);
    else
        prog_wait_tick(&c, fl, TICK_WORD, TICK_OFF, 0x0456A);
    rt_poll_interval = saved_interval;
    g_gh_poll_action = nullptr;
    TickEnd e{};
    e.polls = g_gh_poll_count;
    for (int i = 0; i < 4 && i < g_gh_poll_count; ++i) {
        e.addr[i] = g_gh_polls[i].addr;
        e.zf[i] = g_gh_polls[i].regs.ZF;
        e.cf[i] = g_gh_polls[i].regs.CF;
    }
    e.countdown = rt_poll_countdown;
    e.es = c.ES;
    e.byte = mem_rd8(TICK_SEG, TICK_OFF);
    e.fl_zf = fl[FG_ZF];
    e.fl_cf = fl[FG_CF];
    return e;
}

TEST(Contract, TickWaitPollsAsThePlainLoop) {
    const TickCase cases[] = {
        {1024, 1024, 0}, {1024, 1024, 1}, {1024, 1024, 3}, {5, 1024, 2}, {1, 1024, 1},
        {1, 1, 4},       {7, 3, 3},       {2, 2, 1},       {300, 1024, 0},
    };
    for (const TickCase &k : cases) {
        SCOPED_TRACE(testing::Message() << "first " << k.first << " interval " << k.interval << " clear at "
                                        << k.clear_at);
        const TickEnd plain = run_tick_wait(k, true);
        const TickEnd skipping = run_tick_wait(k, false);
        EXPECT_EQ(plain.polls, k.clear_at);
        EXPECT_EQ(skipping.polls, plain.polls);
        for (int i = 0; i < 4 && i < plain.polls; ++i) {
            EXPECT_EQ(skipping.addr[i], plain.addr[i]) << i;
            EXPECT_EQ(skipping.zf[i], plain.zf[i]) << i;
            EXPECT_EQ(skipping.cf[i], plain.cf[i]) << i;
        }
        EXPECT_EQ(skipping.countdown, plain.countdown);
        EXPECT_EQ(skipping.es, TICK_SEG);
        EXPECT_EQ(skipping.byte, 1);
        EXPECT_EQ(skipping.fl_zf, plain.fl_zf);
        EXPECT_EQ(skipping.fl_cf, plain.fl_cf);
    }
}

// The tick wait skips its passes under every mode and diagnostic: a pass
// reads one byte of guest memory and nothing else, so no port trace, far-call
// log or clock could tell one pass from the next. Under each, the trace and
// the log see nothing of the wait, and the polls come as the plain loop's.
// A port read or a call in the pass would be hidden by the skip; these
// counts catch it.
int g_tick_port_events, g_tick_far_calls;
bool g_tick_traced, g_tick_logged;
int32_t g_tick_headless;

void tick_trace(int, uint16_t, uint8_t) { ++g_tick_port_events; }
void tick_call_log(CpuContext *, uint16_t, uint16_t, const char *) { ++g_tick_far_calls; }

void tick_diagnostics() {
    g_platform.opts.headless = g_tick_headless;
    g_io.trace = g_tick_traced ? tick_trace : nullptr;
    rt_call_log = g_tick_logged ? tick_call_log : nullptr;
}

TEST(Contract, TickWaitSkipsAlikeUnderEveryDiagnostic) {
    const TickCase k = {1024, 1024, 3};
    for (int32_t headless : {0, 1})
        for (bool traced : {false, true})
            for (bool logged : {false, true}) {
                SCOPED_TRACE(testing::Message() << "headless " << headless << " traced " << traced << " call log "
                                                << logged);
                g_tick_headless = headless;
                g_tick_traced = traced;
                g_tick_logged = logged;
                g_tick_port_events = g_tick_far_calls = 0;
                const TickEnd plain = run_tick_wait(k, true, tick_diagnostics);
                const TickEnd skipping = run_tick_wait(k, false, tick_diagnostics);
                rt_call_log = nullptr;
                EXPECT_EQ(g_tick_port_events, 0);
                EXPECT_EQ(g_tick_far_calls, 0);
                EXPECT_EQ(skipping.polls, 3);
                EXPECT_EQ(skipping.polls, plain.polls);
                for (int i = 0; i < 3; ++i) EXPECT_EQ(skipping.addr[i], 0x0456Au) << i;
                EXPECT_EQ(skipping.countdown, plain.countdown);
                EXPECT_EQ(skipping.byte, 1);
            }
}

// ---- returns --------------------------------------------------------------------------

enum RetOp { OP_RET, OP_RETF, OP_IRET, OP_PUSHF };

struct RetCase {
    RetOp op;
    uint16_t n;
    uint16_t sp_before, sp_after;
};

TEST(Contract, ReturnsRemoveTheirFrame) {
    const RetCase cases[] = {
        {OP_RET, 0, 0x1000, 0x1002},  {OP_RET, 6, 0x1000, 0x1008}, {OP_RETF, 0, 0x1000, 0x1004},
        {OP_RETF, 4, 0xFFFE, 0x0006}, {OP_IRET, 0, 0x1000, 0x1006}, {OP_PUSHF, 0, 0x1000, 0x0FFE},
    };
    for (const RetCase &rc : cases) {
        CpuContext c;
        gh_reset(&c);
        c.SP = rc.sp_before;
        uint8_t fl[6] = {1, 0, 0, 1, 0, 0};  // CF, OF
        mem_wr16(c.SS, (uint16_t)(rc.sp_before + 4), FLAGS_ZF | FLAGS_IF | FLAGS_DF | FLAGS_ONE);
        switch (rc.op) {
        case OP_RET: rt_ret(&c, fl, rc.n); break;
        case OP_RETF: rt_retf(&c, fl, rc.n); break;
        case OP_IRET: rt_iret(&c); break;
        case OP_PUSHF: rt_pushf(&c, fl); break;
        }
        EXPECT_EQ(c.SP, rc.sp_after) << rc.op;
        if (rc.op == OP_IRET) {
            EXPECT_EQ(c.ZF + c.IF + c.DF, 3);
            EXPECT_EQ(c.CF + c.OF + c.SF + c.PF + c.AF, 0);
        } else {
            EXPECT_EQ(c.CF, 1) << rc.op;
            EXPECT_EQ(c.OF, 1) << rc.op;
        }
        if (rc.op == OP_PUSHF) {
            EXPECT_EQ(mem_rd16(c.SS, c.SP), FLAGS_CF | FLAGS_OF | FLAGS_IF | FLAGS_ONE);  // IF 1 from reset
        }
    }
}

// ---- a near call through a word in memory ------------------------------------------------
//
//   0030:0000  FF 16 40 00  call word ptr [0040h]
//   0030:0004  CB           retf
void calls_through_memory(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_call_near_fl(c, fl, nullptr, 0x0030, mem_rd16(c->DS, 0x0040), 0x0004);
    rt_retf(c, fl);
}

TEST(ContractDeathTest, NearCallThroughMemoryToAnUnregisteredOffset) {
    CpuContext c;
    gh_reset(&c);
    far_register(0x0030, 0x0000, calls_through_memory, "f_tst_0030_0000");
    mem_wr16(c.DS, 0x0040, 0x0777);
    GH_EXPECT_FAULT(gh_far_call(&c, 0x0030, 0x0000),
                    "do2: call to 0030:0777: no recompiled or native function (from 0030:0004, ds=1000)\n"
                    "do2: recent far calls (oldest first):\n"
                    "do2:   0030:0000 f_tst_0030_0000              from 0010:0123\n"
                    "do2: far call stack (innermost last):\n"
                    "do2:   0030:0000  called from 0010:0123\n");
}

// ---- switch and computed jump ---------------------------------------------------------------
//
//   0100:0200  8B DE        mov bx, si
//   0100:0202  83 FB 02     cmp bx, 2        ; the table has 3 entries
//   0100:0205  D1 E3        shl bx, 1
//   0100:0207  ...
//   0100:020A  2E FF A7 ..  jmp cs:[bx+table]   ; poll point, then dispatch
//   targets set AX to 10h, 20h, 30h and return far.
//
//   0100:0300  FF E0        jmp ax           ; computed: 0310h or 0320h
void switch_0100_0200(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_poll_fl(c, fl, 0x0120A);
    switch (c->SI) {
    case 0: c->AX = 0x10; break;
    case 1: c->AX = 0x20; break;
    case 2: c->AX = 0x30; break;
    default: rt_switch_fault(c, 0x0120A);
    }
    rt_retf(c, fl);
}

void computed_0100_0300(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    switch (c->AX) {
    case 0x0310: c->BX = 1; break;
    case 0x0320: c->BX = 2; break;
    default: rt_computed_jmp_fault(c, 0x01300);
    }
    rt_retf(c, fl);
}

struct JumpCase {
    uint16_t off;
    uint16_t si, ax;
    int fault;
    uint16_t result;  // AX for the switch, BX for the computed jump
};

TEST(Contract, SwitchAndComputedJumpDispatchOrFault) {
    const JumpCase cases[] = {
        {0x0200, 0, 0, 0, 0x10},      {0x0200, 2, 0, 0, 0x30},      {0x0200, 3, 0, 4, 0},
        {0x0200, 0xFFFF, 0, 4, 0},    {0x0300, 0, 0x0310, 0, 1},    {0x0300, 0, 0x0320, 0, 2},
        {0x0300, 0, 0x0315, 4, 0},
    };
    for (const JumpCase &jc : cases) {
        CpuContext c;
        gh_reset(&c);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        far_register(0x0100, 0x0200, switch_0100_0200, "f_tst_0100_0200");
        far_register(0x0100, 0x0300, computed_0100_0300, "f_tst_0100_0300");
        c.SI = jc.si;
        c.AX = jc.ax;
        EXPECT_EQ(gh_trap_far_call(&c, 0x0100, jc.off), jc.fault) << jc.off << " " << jc.si << " " << jc.ax;
        if (jc.fault == 0) {
            EXPECT_EQ(jc.off == 0x0200 ? c.AX : c.BX, jc.result);
        }
        // The switch polls at its dispatch, also on the way to the fault.
        EXPECT_EQ(g_gh_poll_count, jc.off == 0x0200 ? 1 : 0);
        if (jc.off == 0x0200) {
            EXPECT_EQ(g_gh_polls[0].addr, 0x0120Au);
        }
    }
}

struct JumpReport {
    uint16_t off;
    uint16_t si, ax;
    const char *text;
};

TEST(ContractDeathTest, JumpFaultsPrintTheirLabelAndAddress) {
    const JumpReport reports[] = {
        {0x0200, 3, 0,
         "do2: recomp fault 4 (switch) at image 0120A\n"
         "do2: recent far calls (oldest first):\n"
         "do2:   0100:0200 f_tst_0100_0200              from 0010:0123\n"
         "do2: far call stack (innermost last):\n"
         "do2:   0100:0200  called from 0010:0123\n"},
        {0x0300, 0, 0x0315,
         "do2: recomp fault 4 (computed jmp) at image 01300\n"
         "do2: recent far calls (oldest first):\n"
         "do2:   0100:0300 f_tst_0100_0300              from 0010:0123\n"
         "do2: far call stack (innermost last):\n"
         "do2:   0100:0300  called from 0010:0123\n"},
    };
    for (const JumpReport &jr : reports) {
        CpuContext c;
        gh_reset(&c);
        far_register(0x0100, 0x0200, switch_0100_0200, "f_tst_0100_0200");
        far_register(0x0100, 0x0300, computed_0100_0300, "f_tst_0100_0300");
        c.SI = jr.si;
        c.AX = jr.ax;
        GH_EXPECT_FAULT(gh_far_call(&c, 0x0100, jr.off), jr.text);
    }
}

}  // namespace
