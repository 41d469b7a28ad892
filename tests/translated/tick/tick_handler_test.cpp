// The tick handler of each build and its installer and remover, run the way
// the platform runs them: IRQ 0 delivered through vector 8, or the fast timer
// handler's PUSHF and far call through its saved vector; _chain_intr passing
// on to the BIOS timer entry.
#include <gtest/gtest.h>

#include "machine/poll.h"
#include "runtime/far.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/framework/crt_fakes.h"
#include "tests/translated/tick/tick_rows.h"
#include "translated/framework/recomp_decls.h"

namespace {

// The paragraphs that the programs' DGROUP words hold in these tests, clear
// of every program's DGROUP and of its stack: the far data (g_tick_far_seg)
// and, each on a paragraph of its own, the segments of g_tick_flag and of
// g_tick_hold or g_tick_countdown, so that a byte reached through another
// of these words than its own is another byte.
constexpr uint16_t FAR_DATA = 0x0800 + 0x4000, FLAG_DATA = 0x0800 + 0x5000, EXTRA_DATA = 0x0800 + 0x6000;

struct TickSetup {
    const TickHandlerRow *h;
    const TickInstallRow *in;
    const TickRemoveRow *rm;
    uint16_t ds;  // the program's DGROUP, absolute
};

// A fresh machine with the program registered behind the C-library fakes and
// the BIOS timer entry (and behind `fake_first`, when given); DS = ES = SS =
// the program's DGROUP, the DGROUP words of the tick module pointing at
// FAR_DATA, FLAG_DATA and EXTRA_DATA.
TickSetup tick_setup(CpuContext *c, const char *prog, void (*fake_first)(const TickSetup &) = nullptr) {
    TickSetup s{tick_row(kTickHandlerRows, prog), tick_row(kTickInstallRows, prog), tick_row(kTickRemoveRows, prog),
                0};
    gh_reset(c);
    crt_fakes_register(prog);
    crt_fakes_register_bios_timer();
    if (fake_first) fake_first(s);
    gh_register(prog);
    s.ds = rt_seg(s.h->dgroup);
    c->DS = c->ES = c->SS = s.ds;
    c->SP = 0xF000;
    mem_wr16(s.ds, s.h->far_seg_word, FAR_DATA);
    if (s.h->flag_seg_word) mem_wr16(s.ds, s.h->flag_seg_word, FLAG_DATA);
    if (s.h->extra_seg_word) mem_wr16(s.ds, s.h->extra_seg_word, EXTRA_DATA);
    mem_wr32(s.ds, s.h->tick_vars, 0);  // the program's tick count, as its image holds it
    mem_wr16(0, 0x20, BIOS_INT08_OFF);
    mem_wr16(0, 0x22, BIOS_SEG);
    return s;
}

// The interrupted code's registers.
void interrupted_regs(CpuContext *c) {
    c->AX = 0x1111;
    c->BX = 0x2222;
    c->CX = 0x3333;
    c->DX = 0x4444;
    c->SI = 0x5555;
    c->DI = 0x6666;
    c->BP = 0x7777;
    c->ES = 0x1234;
    c->IF = 1;
    c->DF = 1;
}

uint8_t flag_byte(const TickSetup &s) {
    return s.h->flag_seg_word ? mem_rd8(FLAG_DATA, s.h->flag_off) : mem_rd8(s.ds, (uint16_t)(s.h->tick_vars + 0x0A));
}
void set_flag_byte(const TickSetup &s, uint8_t v) {
    if (s.h->flag_seg_word)
        mem_wr8(FLAG_DATA, s.h->flag_off, v);
    else
        mem_wr8(s.ds, (uint16_t)(s.h->tick_vars + 0x0A), v);
}

// g_old_int08 at F000:FEA5, vector 8 at the handler.
void hook_handler(const TickSetup &s) {
    mem_wr16(FAR_DATA, s.h->old_int08, BIOS_INT08_OFF);
    mem_wr16(FAR_DATA, (uint16_t)(s.h->old_int08 + 2), BIOS_SEG);
    mem_wr16(0, 0x20, s.h->off);
    mem_wr16(0, 0x22, rt_seg(s.h->seg));
}

uint16_t chain_return(int build) {
    const uint16_t r[] = {0x47, 0x5A, 0x3D, 0x6D};
    return r[build];
}

struct CounterCase {
    uint32_t count, total;
    uint16_t short_word;  // the byte build takes its low byte; the byte above is checked unchanged
    uint8_t flag, extra;  // extra: g_tick_hold or g_tick_countdown
    uint32_t count_after, total_after;
    uint16_t short_after;
    uint8_t flag_after, extra_after;
};

// The counter cases of each build; every copy of the build runs them all.
struct BuildCases {
    int build;
    std::vector<CounterCase> cases;
};

const BuildCases kBuildCases[] = {
    {TICK_FOUR_COUNTER,
     {{0, 0, 0, 1, 0, 1, 1, 1, 0, 0},
      {0x0000FFFF, 0xFFFFFFFF, 0xFFFF, 0, 0, 0x00010000, 0, 0, 0, 0},
      {0xFFFFFFFF, 0x0000FFFF, 0x1234, 1, 0, 0, 0x00010000, 0x1235, 0, 0},
      {0x12345678, 0x9ABCDEF0, 0x7FFF, 1, 0, 0x12345679, 0x9ABCDEF1, 0x8000, 0, 0},
      {0xFFFFFFFF, 5, 0xFFFF, 1, 0, 0, 6, 0, 0, 0}}},
    {TICK_HOLD,
     {{0, 0, 0xA5FF, 1, 0, 1, 1, 0xA500, 0, 0},
      {0x0000FFFF, 0xFFFFFFFF, 0x0010, 1, 1, 0x00010000, 0, 0x0011, 1, 1},
      {7, 7, 0x0007, 1, 2, 8, 8, 0x0008, 0, 2},
      {1, 2, 0x3303, 1, 1, 2, 3, 0x3304, 1, 1}}},
    {TICK_SINGLE,
     {{0x0000FFFF, 0, 0, 1, 0, 0x00010000, 0, 0, 0, 0},
      {0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {41, 0, 0, 1, 0, 42, 0, 0, 0, 0}}},
    {TICK_COUNTDOWN,
     {{0, 0, 0, 1, 0, 1, 0, 0, 0, 0},
      {5, 0, 0, 1, 1, 6, 0, 0, 0, 0},
      {5, 0, 0, 1, 19, 6, 0, 0, 0, 18},
      {5, 0, 0, 1, 20, 6, 0, 0, 0, 20},
      {5, 0, 0, 0, 100, 6, 0, 0, 0, 100},
      {0xFFFFFFFF, 0, 0, 1, 255, 0, 0, 0, 0, 255}}},
};

const std::vector<CounterCase> &build_cases(int build) {
    for (const BuildCases &b : kBuildCases)
        if (b.build == build) return b.cases;
    ADD_FAILURE() << "no cases for build " << build;
    static const std::vector<CounterCase> kNone;
    return kNone;
}

// One IRQ 0 through vector 8, on every copy with each case of its build:
// the counters advanced at the copy's own DGROUP offsets, the flag cleared
// (hold build: unless held), the interrupted code's registers, SP, IF and DF
// back, no port written, the BIOS tick counted, and _chain_intr called from
// the copy's own return address with the interrupt frame at SS:BP and, as
// its argument, the vector that the copy's own g_old_int08 holds.
TEST(TickHandler, EachCopyCountsItsTickAndChainsToTheBios) {
    for (const TickHandlerRow &row : kTickHandlerRows) {
        for (const CounterCase &k : build_cases(row.build)) {
            SCOPED_TRACE(testing::Message() << row.prog << " count " << std::hex << k.count << " extra "
                                            << (int)k.extra);
            CpuContext c;
            TickSetup s = tick_setup(&c, row.prog);
            hook_handler(s);
            const uint16_t t = s.h->tick_vars;
            const bool wide = s.h->build == TICK_FOUR_COUNTER || s.h->build == TICK_HOLD;
            // The DGROUP bytes T+0..T+0Bh with a pattern; the counters on top.
            for (uint16_t i = 0; i < 12; ++i) mem_wr8(s.ds, (uint16_t)(t + i), (uint8_t)(0xC0 + i));
            mem_wr32(s.ds, t, k.count);
            if (wide) {
                mem_wr32(s.ds, (uint16_t)(t + 4), k.total);
                mem_wr16(s.ds, (uint16_t)(t + 8), k.short_word);
            }
            set_flag_byte(s, k.flag);
            if (s.h->extra_seg_word) mem_wr8(EXTRA_DATA, s.h->extra_off, k.extra);
            mem_wr32(0, BIOS_TICK_ADDR, 0x00001000);
            interrupted_regs(&c);
            const CpuContext before = c;
            g_gh_port_count = 0;

            deliver(&c, 0);

            EXPECT_EQ(g_gh_port_count, 0);
            EXPECT_EQ(mem_rd32(s.ds, t), k.count_after);
            if (wide) {
                EXPECT_EQ(mem_rd32(s.ds, (uint16_t)(t + 4)), k.total_after);
                // Hold build: the byte above g_tick_short is part of short_after, unchanged.
                EXPECT_EQ(mem_rd16(s.ds, (uint16_t)(t + 8)), k.short_after);
            } else {
                for (uint16_t i = 4; i < 12; ++i) EXPECT_EQ(mem_rd8(s.ds, (uint16_t)(t + i)), 0xC0 + i) << i;
            }
            EXPECT_EQ(flag_byte(s), k.flag_after);
            if (s.h->extra_seg_word) {
                EXPECT_EQ(mem_rd8(EXTRA_DATA, s.h->extra_off), k.extra_after);
            }
            EXPECT_EQ(mem_rd32(0, BIOS_TICK_ADDR), 0x00001001u);

            EXPECT_EQ(gh_regs_changed(c, before), "");
            EXPECT_EQ(c.IF, 1);
            EXPECT_EQ(c.DF, 1);
            EXPECT_EQ(rt_isr_depth(), 0);

            ASSERT_EQ(g_crt_call_count, 1);
            const CrtFakeCall &ch = g_crt_calls[0];
            EXPECT_EQ(ch.kind, CF_CHAIN);
            const uint16_t e = (uint16_t)(before.SP - 6);  // SP at the handler's entry
            EXPECT_EQ(ch.regs.SP, (uint16_t)(e - 28));
            EXPECT_EQ(ch.regs.BP, (uint16_t)(e - 20));
            EXPECT_EQ(ch.regs.DS, s.ds);
            EXPECT_EQ(ch.regs.ES, FAR_DATA);
            EXPECT_EQ(ch.regs.DF, 0);
            EXPECT_EQ(ch.regs.IF, 0);
            EXPECT_EQ(ch.regs.CS, rt_seg(s.h->crt_seg));
            EXPECT_EQ(ch.stack[0], s.h->off + chain_return(s.h->build));
            EXPECT_EQ(ch.stack[1], rt_seg(s.h->seg));
            EXPECT_EQ(crt_fake_arg(ch, 0), BIOS_INT08_OFF);
            EXPECT_EQ(crt_fake_arg(ch, 1), BIOS_SEG);
            // The interrupt frame, left below SP.
            const uint16_t frame[] = {before.ES, before.DS, before.DI, before.SI, before.BP, (uint16_t)(e - 8),
                                      before.BX, before.DX, before.CX, before.AX, 0xFFFF,   before.CS,
                                      (uint16_t)(FLAGS_ONE | FLAGS_IF | FLAGS_DF)};
            for (int i = 0; i < 13; ++i)
                EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(e - 20 + 2 * i)), frame[i]) << "frame word " << i;
        }
    }
}

// Guest bytes written by one delivered tick: the delivery's three words (6),
// the handler's frame (20), its counters and flag, the two argument words and
// the return address of _chain_intr (8), and the BIOS tick dword (4).
TEST(TickHandler, WritesItsFrameCountersAndCallOnly) {
    const struct {
        const char *prog;
        uint8_t extra;
        uint32_t writes;
    } kWrites[] = {
        {"so", 0, 6 + 20 + 11 + 8 + 4},     // count 4, short 2, total 4, flag 1
        {"st1", 0, 6 + 20 + 5 + 8 + 4},     // count 4, far flag 1
        {"pro3", 0, 6 + 20 + 10 + 8 + 4},   // count 4, short byte 1, total 4, flag 1
        {"pro3", 1, 6 + 20 + 9 + 8 + 4},    // held: no flag store
        {"pwd", 0, 6 + 20 + 5 + 8 + 4},     // countdown at 0: no store
        {"pwd", 7, 6 + 20 + 6 + 8 + 4},     // countdown 7 becomes 6
    };
    for (const auto &k : kWrites) {
        SCOPED_TRACE(testing::Message() << k.prog << " extra " << (int)k.extra);
        CpuContext c;
        TickSetup s = tick_setup(&c, k.prog);
        hook_handler(s);
        if (s.h->extra_seg_word) mem_wr8(EXTRA_DATA, s.h->extra_off, k.extra);
        const uint32_t writes = g_mem_writes;
        deliver(&c, 0);
        EXPECT_EQ(g_mem_writes - writes, k.writes);
    }
}

// With nothing registered at g_old_int08, _chain_intr does the BIOS tick
// itself and ends the interrupt; the interrupted code sees the same result.
TEST(TickHandler, ChainsToAnUnregisteredVectorThroughTheLibrarysOwnTick) {
    CpuContext c;
    TickSetup s = tick_setup(&c, "ove");
    hook_handler(s);
    mem_wr16(FAR_DATA, s.h->old_int08, 0x0100);
    mem_wr16(FAR_DATA, (uint16_t)(s.h->old_int08 + 2), 0x7000);
    interrupted_regs(&c);
    const CpuContext before = c;
    deliver(&c, 0);
    EXPECT_EQ(mem_rd32(s.ds, s.h->tick_vars), 1u);
    EXPECT_EQ(mem_rd32(0, BIOS_TICK_ADDR), 1u);
    EXPECT_EQ(c.SP, before.SP);
    EXPECT_EQ(c.AX, before.AX);
    EXPECT_EQ(c.DS, before.DS);
    EXPECT_EQ(c.IF, 1);
    EXPECT_EQ(c.DF, 1);
    EXPECT_EQ(rt_isr_depth(), 0);
}

// A waiter that set the flag finds it cleared by the next tick and not before.
TEST(TickHandler, AWaitersFlagIsClearedByTheNextTick) {
    for (const char *prog : {"score", "pro4", "pro2", "pwd", "st1", "tit"}) {
        SCOPED_TRACE(prog);
        CpuContext c;
        TickSetup s = tick_setup(&c, prog);
        hook_handler(s);
        if (s.h->extra_seg_word) mem_wr8(EXTRA_DATA, s.h->extra_off, 0);
        set_flag_byte(s, 1);
        EXPECT_EQ(flag_byte(s), 1);
        deliver(&c, 0);
        EXPECT_EQ(flag_byte(s), 0);
        set_flag_byte(s, 1);
        deliver(&c, 0);
        EXPECT_EQ(flag_byte(s), 0);
        EXPECT_EQ(mem_rd32(0, BIOS_TICK_ADDR), 2u);
    }
}

// The fast timer handler reaches the tick handler through its saved vector:
// PUSHF with IF = 0 and a far call. The tick handler's run ends in
// _chain_intr, and the fast timer handler goes on after its call with its
// registers as at the call and SP as before its PUSHF.
CpuContext g_after_chain;
uint16_t g_sp_before_pushf;
constexpr uint16_t FAST_SEG = 0x0600, FAST_OFF = 0x00CA, FAST_RET = 0x0123;

void fast_timer_fake(CpuContext *c) {
    c->AX = 0xA1A1;
    c->BX = 0xB2B2;
    c->DS = 0x4321;
    g_sp_before_pushf = c->SP;
    push16(c, FLAGS_ONE);  // IF = 0
    rt_call_far_ptr(c, mem_rd16(0, 0x0200 + 2), mem_rd16(0, 0x0200), rt_seg(FAST_SEG), FAST_RET);
    g_after_chain = *c;
    rt_iret(c);
}

TEST(TickHandler, ReachedThroughTheFastTimersChainItReturnsThere) {
    for (const char *prog : {"epil", "pro3", "jex2b", "pwd", "st2"}) {
        SCOPED_TRACE(prog);
        CpuContext c;
        TickSetup s = tick_setup(&c, prog);
        hook_handler(s);
        far_register_flags(FAST_SEG, FAST_OFF, fast_timer_fake, "fast_timer", FAR_FLAG_ISR);
        // The fast timer's saved vector (kept at 0000:0200 here) is the tick handler.
        mem_wr16(0, 0x0200, s.h->off);
        mem_wr16(0, 0x0202, rt_seg(s.h->seg));
        mem_wr16(0, 0x20, FAST_OFF);
        mem_wr16(0, 0x22, rt_seg(FAST_SEG));
        mem_wr32(s.ds, s.h->tick_vars, 9);
        interrupted_regs(&c);
        const CpuContext before = c;

        deliver(&c, 0);

        EXPECT_EQ(mem_rd32(s.ds, s.h->tick_vars), 10u);
        EXPECT_EQ(mem_rd32(0, BIOS_TICK_ADDR), 1u);
        EXPECT_EQ(g_after_chain.SP, g_sp_before_pushf);
        EXPECT_EQ(g_after_chain.AX, 0xA1A1);
        EXPECT_EQ(g_after_chain.BX, 0xB2B2);
        EXPECT_EQ(g_after_chain.DS, 0x4321);
        EXPECT_EQ(g_after_chain.IF, 0);
        EXPECT_EQ(g_after_chain.CS, rt_seg(FAST_SEG));
        EXPECT_EQ(c.SP, before.SP);
        EXPECT_EQ(c.IF, 1);
        EXPECT_EQ(rt_isr_depth(), 0);
    }
}

// ---- installer and remover ----------------------------------------------------

TEST(TickInstall, KeepsTheVectorAndHooksTheHandler) {
    for (const char *prog : {"epil", "pwd", "tit", "st1", "jex2b", "so"}) {
        SCOPED_TRACE(prog);
        CpuContext c;
        TickSetup s = tick_setup(&c, prog);
        for (uint16_t i = 0; i < 12; ++i) mem_wr8(s.ds, (uint16_t)(s.h->tick_vars + i), (uint8_t)(0x30 + i));
        c.BX = 0xB0B0;
        c.CX = 0xC0C0;
        c.SI = 0x5151;
        c.DI = 0xD1D1;
        c.BP = 0xBBBB;
        const CpuContext before = c;
        gh_push_args(&c, {});
        gh_far_call(&c, s.in->seg, s.in->off);

        EXPECT_EQ(mem_rd16(FAR_DATA, s.h->old_int08), BIOS_INT08_OFF);
        EXPECT_EQ(mem_rd16(FAR_DATA, (uint16_t)(s.h->old_int08 + 2)), BIOS_SEG);
        EXPECT_EQ(mem_rd16(0, 0x20), s.h->off);
        EXPECT_EQ(mem_rd16(0, 0x22), rt_seg(s.h->seg));
        EXPECT_EQ(c.AX, 0x0008);
        EXPECT_EQ(c.DX, rt_seg(s.h->seg));
        EXPECT_EQ(c.ES, FAR_DATA);
        EXPECT_EQ(c.BX, before.BX);
        EXPECT_EQ(c.CX, before.CX);
        EXPECT_EQ(c.SI, before.SI);
        EXPECT_EQ(c.DI, before.DI);
        EXPECT_EQ(c.BP, before.BP);
        EXPECT_EQ(c.DS, before.DS);
        EXPECT_EQ(c.SP, before.SP);
        for (uint16_t i = 0; i < 12; ++i) EXPECT_EQ(mem_rd8(s.ds, (uint16_t)(s.h->tick_vars + i)), 0x30 + i);

        ASSERT_EQ(g_crt_call_count, 2);
        const CrtFakeCall &gv = g_crt_calls[0];
        EXPECT_EQ(gv.kind, CF_GETVECT);
        EXPECT_EQ(gv.regs.SP, (uint16_t)(before.SP - 4 - 12));
        EXPECT_EQ(gv.stack[0], s.in->off + 0x12);
        EXPECT_EQ(gv.stack[1], rt_seg(s.in->seg));
        EXPECT_EQ(crt_fake_arg(gv, 0), 8);
        EXPECT_EQ(crt_fake_arg(gv, 1), before.DI);
        EXPECT_EQ(crt_fake_arg(gv, 2), before.SI);
        EXPECT_EQ(crt_fake_arg(gv, 3), before.BP);
        const CrtFakeCall &sv = g_crt_calls[1];
        EXPECT_EQ(sv.kind, CF_SETVECT);
        EXPECT_EQ(sv.regs.SP, (uint16_t)(before.SP - 4 - 16));
        EXPECT_EQ(sv.stack[0], s.in->off + 0x33);
        EXPECT_EQ(sv.stack[1], rt_seg(s.in->seg));
        EXPECT_EQ(crt_fake_arg(sv, 0), 8);
        EXPECT_EQ(crt_fake_arg(sv, 1), s.h->off);
        EXPECT_EQ(crt_fake_arg(sv, 2), rt_seg(s.h->seg));
    }
}

TEST(TickInstall, ThenRemoveGivesTheVectorBackAndSilencesTheSpeaker) {
    for (const char *prog : {"epil", "pwd", "tit", "st1", "pro4", "vis2"}) {
        SCOPED_TRACE(prog);
        CpuContext c;
        TickSetup s = tick_setup(&c, prog);
        // A vector other than the BIOS entry is kept and given back unchanged.
        mem_wr16(0, 0x20, 0x5678);
        mem_wr16(0, 0x22, 0x9ABC);
        gh_far_call(&c, s.in->seg, s.in->off);
        EXPECT_EQ(mem_rd16(FAR_DATA, s.h->old_int08), 0x5678);
        EXPECT_EQ(mem_rd16(FAR_DATA, (uint16_t)(s.h->old_int08 + 2)), 0x9ABC);
        g_crt_call_count = 0;
        g_gh_port_count = 0;
        c.DX = 0xD00D;
        c.SI = 0x5151;
        c.BP = 0xBBBB;
        const CpuContext before = c;
        gh_far_call(&c, s.rm->seg, s.rm->off);

        EXPECT_EQ(mem_rd16(0, 0x20), 0x5678);
        EXPECT_EQ(mem_rd16(0, 0x22), 0x9ABC);
        EXPECT_EQ(mem_rd16(FAR_DATA, s.h->old_int08), 0x5678);
        ASSERT_EQ(g_gh_port_count, 1);
        EXPECT_EQ(g_gh_ports[0].port, 0x61);
        EXPECT_EQ(g_gh_ports[0].value, 0x4C);
        EXPECT_EQ(g_io.port61.load(), 0x4C);
        EXPECT_EQ(c.AX, 0x004C);
        EXPECT_EQ(c.DX, 0xD00D);
        EXPECT_EQ(c.ES, FAR_DATA);
        EXPECT_EQ(c.SI, before.SI);
        EXPECT_EQ(c.BP, before.BP);
        EXPECT_EQ(c.DS, before.DS);
        EXPECT_EQ(c.SP, before.SP);

        ASSERT_EQ(g_crt_call_count, 2);
        const CrtFakeCall &sv = g_crt_calls[0];
        EXPECT_EQ(sv.kind, CF_SETVECT);
        EXPECT_EQ(sv.regs.SP, (uint16_t)(before.SP - 4 - 16));
        EXPECT_EQ(sv.stack[0], s.rm->off + 0x20);
        EXPECT_EQ(crt_fake_arg(sv, 0), 8);
        EXPECT_EQ(crt_fake_arg(sv, 1), 0x5678);
        EXPECT_EQ(crt_fake_arg(sv, 2), 0x9ABC);
        const CrtFakeCall &op = g_crt_calls[1];
        EXPECT_EQ(op.kind, CF_OUTP);
        EXPECT_EQ(op.stack[0], s.rm->speaker_off + 0x16);
        EXPECT_EQ(op.stack[1], rt_seg(s.rm->seg));
    }
}

// The remover reaches the speaker-off routine by a far call from entry + 28h.
TEST(TickRemove, CallsTheSpeakerOffRoutineAfterTheVector) {
    CpuContext c;
    TickSetup s = tick_setup(&c, "score", [](const TickSetup &t) {
        gh_fake(t.rm->seg, t.rm->speaker_off, "speaker_off", GH_RET_FAR, 0x004C);
    });
    const int off = 0;
    mem_wr16(FAR_DATA, s.h->old_int08, 0x1111);
    mem_wr16(FAR_DATA, (uint16_t)(s.h->old_int08 + 2), 0x2222);
    const uint16_t sp = c.SP;
    gh_far_call(&c, s.rm->seg, s.rm->off);
    ASSERT_EQ(g_gh_call_count, 1);
    EXPECT_EQ(g_gh_calls[0].fake, off);
    EXPECT_EQ(g_gh_calls[0].stack[0], s.rm->off + 0x28);
    EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(s.rm->seg));
    EXPECT_EQ(g_gh_calls[0].regs.SP, (uint16_t)(sp - 4 - 10));
    // The vector was written before the call.
    EXPECT_EQ(mem_rd16(0, 0x20), 0x1111);
    EXPECT_EQ(mem_rd16(0, 0x22), 0x2222);
    EXPECT_EQ(c.SP, sp);
}

// The remover names the speaker-off routine as the call's direct function:
// with only the remover in the table, the speaker is still switched off.
TEST(TickRemove, ReachesTheSpeakerOffRoutineAsItsDirectFunction) {
    CpuContext c;
    gh_reset(&c);
    crt_fakes_register("st4");
    far_register(0x0293, 0x003C, f_st4_0293_003C, "f_st4_0293_003C");
    c.DS = c.SS = rt_seg(0x1813);
    c.SP = 0xF000;
    mem_wr16(c.DS, 0x0C42, FAR_DATA);
    gh_far_call(&c, 0x0293, 0x003C);
    ASSERT_EQ(g_gh_port_count, 1);
    EXPECT_EQ(g_gh_ports[0].value, 0x4C);
    EXPECT_EQ(c.AX, 0x004C);
    EXPECT_EQ(c.SP, 0xF000);
}

TEST(TickRemove, ANullSavedVectorLeavesVectorEightAndStillSilences) {
    for (const char *prog : {"ove", "st5"}) {
        SCOPED_TRACE(prog);
        CpuContext c;
        TickSetup s = tick_setup(&c, prog);
        mem_wr32(FAR_DATA, s.h->old_int08, 0);
        mem_wr16(0, 0x20, s.h->off);
        mem_wr16(0, 0x22, rt_seg(s.h->seg));
        gh_far_call(&c, s.rm->seg, s.rm->off);
        gh_far_call(&c, s.rm->seg, s.rm->off);
        EXPECT_EQ(mem_rd16(0, 0x20), s.h->off);
        EXPECT_EQ(mem_rd16(0, 0x22), rt_seg(s.h->seg));
        ASSERT_EQ(g_gh_port_count, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(g_gh_ports[i].port, 0x61);
            EXPECT_EQ(g_gh_ports[i].value, 0x4C);
        }
    }
}

// A second install without a removal in between keeps the first saved
// vector: the handler never chains to itself.
TEST(TickInstall, ASecondInstallKeepsTheFirstSavedVector) {
    for (const char *prog : {"epil", "pwd", "tit"}) {
        SCOPED_TRACE(prog);
        CpuContext c;
        TickSetup s = tick_setup(&c, prog);
        gh_far_call(&c, s.in->seg, s.in->off);
        gh_far_call(&c, s.in->seg, s.in->off);
        EXPECT_EQ(mem_rd16(FAR_DATA, s.h->old_int08), BIOS_INT08_OFF);
        EXPECT_EQ(mem_rd16(FAR_DATA, (uint16_t)(s.h->old_int08 + 2)), BIOS_SEG);
        EXPECT_EQ(mem_rd16(0, 0x20), s.h->off);
        EXPECT_EQ(mem_rd16(0, 0x22), rt_seg(s.h->seg));
        deliver(&c, 0);
        EXPECT_EQ(mem_rd32(0, BIOS_TICK_ADDR), 1u);
        gh_far_call(&c, s.rm->seg, s.rm->off);
        EXPECT_EQ(mem_rd16(0, 0x20), BIOS_INT08_OFF);
        EXPECT_EQ(mem_rd16(0, 0x22), BIOS_SEG);
    }
}

// Between install and remove IRQ 0 reaches the handler; afterwards only the
// BIOS entry counts.
TEST(TickInstall, TheHandlerCountsOnlyWhileInstalled) {
    for (const char *prog : {"vis1", "pro2", "pwd", "pro3"}) {
        SCOPED_TRACE(prog);
        CpuContext c;
        TickSetup s = tick_setup(&c, prog);
        if (s.h->extra_seg_word) mem_wr8(EXTRA_DATA, s.h->extra_off, 0);
        mem_wr32(s.ds, s.h->tick_vars, 0);
        deliver(&c, 0);
        gh_far_call(&c, s.in->seg, s.in->off);
        deliver(&c, 0);
        deliver(&c, 0);
        gh_far_call(&c, s.rm->seg, s.rm->off);
        deliver(&c, 0);
        EXPECT_EQ(mem_rd32(s.ds, s.h->tick_vars), 2u);
        EXPECT_EQ(mem_rd32(0, BIOS_TICK_ADDR), 4u);
        EXPECT_EQ(c.SP, 0xF000);
    }
}

}  // namespace
