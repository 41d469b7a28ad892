// The fast timer module in every program that links it: registration and the
// constants each copy derives from its entry, run once over all 26 copies,
// and the behaviour of each routine on representative copies (block offsets
// 0Ch, 08h, 00h and 0Eh).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "machine/ports.h"
#include "runtime/far.h"
#include "tests/support/guest_harness.h"
#include "translated/framework/recomp_family.h"

namespace {

// Where each program keeps the module: the timer segment, the offset B of the
// variable block in it, the Sound Blaster layer's near twin of the PIT
// routine, the handler's private stack top in DGROUP and the music tick.
struct FtProgram {
    const char *name;
    uint16_t seg, b;
    uint16_t sb_seg, sb_off;
    uint16_t stack_top;
    uint16_t tick_seg, tick_off;
};

const FtProgram kPrograms[] = {
    {"epil", 0x08C2, 0x08, 0x0BC1, 0x0355, 0x0958, 0x0EE8, 0x0E16},
    {"jex2b", 0x0604, 0x0E, 0x0B3A, 0x0359, 0x0608, 0x0E61, 0x0E88},
    {"ove", 0x0744, 0x0A, 0x0A57, 0x0359, 0x0690, 0x0D7E, 0x0E16},
    {"pro1", 0x08BD, 0x00, 0x0BC6, 0x026D, 0x08AE, 0x02B5, 0x0FB1},
    {"pro2", 0x0866, 0x0C, 0x0B5F, 0x034F, 0x0804, 0x029B, 0x0FB7},
    {"pro3", 0x0750, 0x0C, 0x0A53, 0x0351, 0x0CAC, 0x0180, 0x0FAB},
    {"pro4", 0x096C, 0x06, 0x0C72, 0x0351, 0x0CAC, 0x0390, 0x0FB7},
    {"pwd", 0x0750, 0x00, 0x0A92, 0x0351, 0x064A, 0x00FC, 0x102F},
    {"score", 0x0761, 0x04, 0x0A72, 0x034F, 0x0690, 0x0D98, 0x0E16},
    {"so", 0x07B3, 0x0C, 0x0ABB, 0x0353, 0x075A, 0x0DE2, 0x0E16},
    {"st1", 0x1535, 0x06, 0x154A, 0x0275, 0x03E2, 0x12D0, 0x0E18},
    {"st22", 0x0F1B, 0x00, 0x123E, 0x0357, 0x0712, 0x1565, 0x0E16},
    {"st2", 0x0EA4, 0x0C, 0x11C8, 0x0353, 0x0716, 0x14EF, 0x0E16},
    {"st32", 0x0FA9, 0x0E, 0x12CD, 0x0355, 0x0716, 0x15F4, 0x0E16},
    {"st3", 0x0E70, 0x0A, 0x118D, 0x0357, 0x0738, 0x14B4, 0x0E16},
    {"st42", 0x0E92, 0x04, 0x11B5, 0x035B, 0x0712, 0x14DC, 0x0E16},
    {"st4", 0x0F15, 0x0E, 0x1239, 0x0355, 0x0712, 0x1560, 0x0E16},
    {"st5", 0x08FE, 0x0A, 0x0C11, 0x0353, 0x069C, 0x0F38, 0x0E16},
    {"st62", 0x0D8E, 0x06, 0x10B1, 0x035D, 0x0712, 0x13D8, 0x0E16},
    {"st63", 0x0D77, 0x00, 0x109A, 0x0357, 0x06E8, 0x13C1, 0x0E16},
    {"st6", 0x0D1F, 0x06, 0x1042, 0x035D, 0x06EC, 0x1369, 0x0E16},
    {"tit", 0x06E8, 0x04, 0x09D6, 0x0353, 0x068E, 0x0CFD, 0x0E16},
    {"vis1", 0x070C, 0x0A, 0x0A14, 0x0351, 0x06B4, 0x0D3B, 0x0E88},
    {"vis2", 0x077E, 0x02, 0x0A7D, 0x034F, 0x06E4, 0x0DA3, 0x0E16},
    {"vis4", 0x07C2, 0x0C, 0x0AC1, 0x0359, 0x06D8, 0x0DE8, 0x0E16},
    {"vis5", 0x0737, 0x00, 0x0A35, 0x035D, 0x06B8, 0x0D5C, 0x0E16},
};

// Representative copies for the behaviour tests.
const char *const kReps[] = {"so", "epil", "pwd", "st32"};

const FtProgram &program(const char *name) {
    for (const FtProgram &p : kPrograms)
        if (std::strcmp(p.name, name) == 0) return p;
    ADD_FAILURE() << "no program " << name;
    return kPrograms[0];
}

// Distances of the routines from the block, and the fields of the block.
enum : uint16_t {
    PIT = 0x13,
    SET_IF = 0x22,
    SET_RATE = 0x32,
    INSTALL = 0x56,
    REMOVE = 0x9E,
    SET_COUNTDOWN = 0xB3,
    HANDLER = 0xC2,
};

enum : uint16_t {
    TIMER_DIVISOR_HIGH = 0x00,
    TIMER_DIVISOR_LOW = 0x02,
    TIMER_CHAIN_ACCUM = 0x04,
    TIMER_OLD_INT08 = 0x06,
    TIMER_DGROUP = 0x0A,
    TIMER_SAVED_SS = 0x0C,
    TIMER_SAVED_SP = 0x0E,
    TIMER_MUSIC_COUNTDOWN = 0x10,
    TIMER_NESTING = 0x12,
};

uint16_t tseg(const FtProgram &p) { return rt_seg(p.seg); }
uint16_t tv16(const FtProgram &p, uint16_t field) { return mem_rd16(tseg(p), (uint16_t)(p.b + field)); }
uint8_t tv8(const FtProgram &p, uint16_t field) { return mem_rd8(tseg(p), (uint16_t)(p.b + field)); }
void set_tv16(const FtProgram &p, uint16_t field, uint16_t v) { mem_wr16(tseg(p), (uint16_t)(p.b + field), v); }
void set_tv8(const FtProgram &p, uint16_t field, uint8_t v) { mem_wr8(tseg(p), (uint16_t)(p.b + field), v); }

uint16_t vector8_off() { return mem_rd16(0, 0x20); }
uint16_t vector8_seg() { return mem_rd16(0, 0x22); }
void set_vector8(uint16_t seg, uint16_t off) {
    mem_wr16(0, 0x20, off);
    mem_wr16(0, 0x22, seg);
}

// The int 08h handler that was there before install: a recording fake that
// returns like an interrupt handler.
constexpr uint16_t OLD_SEG = 0x0030, OLD_OFF = 0x0040;

// The interrupted code of the handler tests: its own stack and data segments.
constexpr uint16_t INT_SS = 0x3000, INT_DS = 0x3100, INT_ES = 0x3200, INT_SP = 0x0800;

void expect_ports(const char *what, std::initializer_list<GhPortWrite> want) {
    ASSERT_EQ(g_gh_port_count, (int)want.size()) << what;
    int i = 0;
    for (const GhPortWrite &w : want) {
        EXPECT_EQ(g_gh_ports[i].port, w.port) << what << " write " << i;
        EXPECT_EQ(g_gh_ports[i].value, w.value) << what << " write " << i;
        ++i;
    }
}

// Fresh machine with the program registered, after the fakes the test needs.
// INT 21h is the DOS service itself: its vector functions read and write the
// guest interrupt table.
void start(const FtProgram &p) { gh_register(p.name); }

// The arithmetic flags and DF/IF of the context as one FLAGS word.
uint16_t flags_of(const CpuContext &c) { return cpu_flags_word(&c); }

// ---- the music tick's script ------------------------------------------------------------------

// One call of the fake music tick: `nested` IRQ 0s arrive while it runs, it
// may store a countdown through set countdown, and it returns `result`.
struct TickStep {
    int nested;
    uint16_t result;
    int arm;  // -1: none; else the countdown the tick stores
};

const TickStep *g_steps;
int g_step_count;
int g_step;
int g_tick_fake = -1;
const FtProgram *g_prog;
// What the tick saw of the handler's state and of the nested interrupts.
uint8_t g_nesting_in_tick[16];
bool g_nested_kept_stack;

// A handler always leaves its tick loop once the script has run out (the
// tick then returns 1 with nothing pending); far more calls than the script
// holds mean the loop does not end.
constexpr int TICK_CALLS_PAST_SCRIPT = 8;

void tick_action(CpuContext *c) {
    int i = g_step++;
    if (i > g_step_count + TICK_CALLS_PAST_SCRIPT)
        gh_runaway("the handler called the music tick " + std::to_string(i + 1) + " times for a script of " +
                   std::to_string(g_step_count) + " steps: its tick loop does not end");
    TickStep s = i < g_step_count ? g_steps[i] : TickStep{0, 1, -1};
    if (i < 16) g_nesting_in_tick[i] = tv8(*g_prog, TIMER_NESTING);
    for (int n = 0; n < s.nested; ++n) {
        const uint16_t ss = c->SS, sp = c->SP, ds = c->DS;
        EXPECT_TRUE(gh_irq(c, 0x08));
        if (c->SS != ss || c->SP != sp || c->DS != ds || c->IF != 1) g_nested_kept_stack = false;
    }
    if (s.arm >= 0) {
        gh_push(c, (uint16_t)s.arm);
        rt_call_far(c, nullptr, g_prog->seg, (uint16_t)(g_prog->b + SET_COUNTDOWN), rt_seg(g_prog->tick_seg),
                    0x0100);
        c->SP = (uint16_t)(c->SP + 2);
    }
    // Registers the handler must restore for the interrupted code.
    c->BX = 0xB0B0;
    c->CX = 0xC0C0;
    c->DX = 0xD0D0;
    c->SI = 0x5151;
    c->DI = 0xD1D1;
    c->BP = 0xB9B9;
    c->ES = 0x4444;
    c->CF = c->ZF = c->SF = c->OF = c->PF = c->AF = 1;
    g_gh_fakes[g_tick_fake].ax = s.result;
}

int g_old_fake = -1;

// Fakes of the old handler and the music tick, then the program; the block
// armed as install and set rate would leave it, the vector on the handler,
// and the context turned into the interrupted code's.
void handler_setup(CpuContext &c, const FtProgram &p, uint16_t high, uint16_t low, uint16_t accum,
                   uint16_t countdown, uint8_t nesting = 0) {
    gh_reset(&c);
    g_prog = &p;
    g_steps = nullptr;
    g_step_count = 0;
    g_step = 0;
    std::memset(g_nesting_in_tick, 0xFF, sizeof g_nesting_in_tick);
    g_nested_kept_stack = true;
    g_old_fake = gh_fake(OLD_SEG, OLD_OFF, "old_int08", GH_RET_IRET);
    g_tick_fake = gh_fake(p.tick_seg, p.tick_off, "music_tick", GH_RET_FAR, 1, -1, tick_action);
    start(p);
    set_tv16(p, TIMER_DIVISOR_HIGH, high);
    set_tv16(p, TIMER_DIVISOR_LOW, low);
    set_tv16(p, TIMER_CHAIN_ACCUM, accum);
    set_tv16(p, TIMER_OLD_INT08, OLD_OFF);
    set_tv16(p, TIMER_OLD_INT08 + 2, rt_seg(OLD_SEG));
    set_tv16(p, TIMER_DGROUP, rt_seg(GH_DGROUP));
    set_tv16(p, TIMER_MUSIC_COUNTDOWN, countdown);
    set_tv8(p, TIMER_NESTING, nesting);
    set_vector8(tseg(p), (uint16_t)(p.b + HANDLER));
    c.AX = 0x1A1A;
    c.BX = 0x1B1B;
    c.CX = 0x1C1C;
    c.DX = 0x1D1D;
    c.SI = 0x1E1E;
    c.DI = 0x1F1F;
    c.BP = 0x2B2B;
    c.DS = rt_seg(INT_DS);
    c.ES = rt_seg(INT_ES);
    c.SS = rt_seg(INT_SS);
    c.SP = INT_SP;
}

int calls_of(int fake) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) n += g_gh_calls[i].fake == fake;
    return n;
}

const GhCall *nth_call_of(int fake, int nth) {
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (g_gh_calls[i].fake == fake && nth-- == 0) return &g_gh_calls[i];
    return nullptr;
}

// ---- registration and derived constants, every copy --------------------------------------------

TEST(FastTimerCopies, EveryRoutineOfEveryProgramIsRegistered) {
    const uint16_t distances[] = {PIT, SET_IF, SET_RATE, INSTALL, REMOVE, SET_COUNTDOWN, HANDLER};
    for (const FtProgram &p : kPrograms) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        gh_reset(&c);
        gh_register(p.name);
        struct Want {
            uint16_t seg, off;
            uint32_t flags;
        } want[8];
        int n = 0;
        for (uint16_t d : distances) want[n++] = {p.seg, (uint16_t)(p.b + d), d == HANDLER ? FAR_FLAG_ISR : 0u};
        want[n++] = {p.sb_seg, p.sb_off, 0u};
        for (const Want &w : want) {
            const FarEntry *e = far_find_key(w.seg * 16u + w.off);
            ASSERT_NE(e, nullptr) << std::hex << w.seg << ":" << w.off;
            char name[40];
            std::snprintf(name, sizeof name, "f_%s_%04X_%04X", p.name, w.seg, w.off);
            EXPECT_STREQ(e->name, name);
            EXPECT_EQ(e->flags, w.flags) << name;
            EXPECT_NE(e->fn, nullptr) << name;
        }
        // The module's rows of this program are exactly these eight.
        int rows = 0;
        for (const RecompRow *r = g_recomp_rows; r->program; ++r) {
            if (std::strcmp(r->program, p.name) != 0) continue;
            for (const Want &w : want) rows += r->seg == w.seg && r->off == w.off;
        }
        EXPECT_EQ(rows, 8);
    }
}

// Each copy finds its block at B, pushes the return addresses B+53h, B+5Fh and
// B+A5h for its PIT calls, installs B+C2h, chains with return H+20h, calls the
// tick with return H+59h on its private stack, polls at H+71h, and leaves the
// bytes below B alone.
TEST(FastTimerCopies, EveryCopyFindsItsBlockStackTickAndReturnAddresses) {
    for (const FtProgram &p : kPrograms) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        gh_reset(&c);
        const int old = gh_fake(OLD_SEG, OLD_OFF, "old_int08", GH_RET_IRET);
        const int pit = gh_fake(p.seg, (uint16_t)(p.b + PIT), "pit", GH_RET_FAR);
        static const TickStep steps[] = {{0, 0, -1}, {0, 1, -1}};
        g_prog = &p;
        g_steps = steps;
        g_step_count = 2;
        g_step = 0;
        g_tick_fake = gh_fake(p.tick_seg, p.tick_off, "music_tick", GH_RET_FAR, 1, -1, tick_action);
        start(p);
        for (uint16_t i = 0; i < p.b; ++i) mem_wr8(tseg(p), i, 0xA5);
        set_vector8(rt_seg(OLD_SEG), OLD_OFF);

        // set rate 8000h, then install, set countdown 1, and back to 8000h.
        gh_push_args(&c, {0x8000});
        gh_far_call(&c, p.seg, (uint16_t)(p.b + SET_RATE));
        c.SP = GH_STACK_TOP;
        EXPECT_EQ(tv16(p, TIMER_DIVISOR_LOW), 0x8000);
        EXPECT_EQ(tv16(p, TIMER_DIVISOR_HIGH), 0);
        gh_far_call(&c, p.seg, (uint16_t)(p.b + INSTALL));
        EXPECT_EQ(vector8_seg(), tseg(p));
        EXPECT_EQ(vector8_off(), p.b + HANDLER);
        EXPECT_EQ(tv16(p, TIMER_OLD_INT08), OLD_OFF);
        EXPECT_EQ(tv16(p, TIMER_OLD_INT08 + 2), rt_seg(OLD_SEG));
        EXPECT_EQ(tv16(p, TIMER_DGROUP), rt_seg(GH_DGROUP));
        EXPECT_EQ(tv16(p, TIMER_DIVISOR_HIGH), 1);
        gh_push_args(&c, {1});
        gh_far_call(&c, p.seg, (uint16_t)(p.b + SET_COUNTDOWN));
        c.SP = GH_STACK_TOP;
        EXPECT_EQ(tv16(p, TIMER_MUSIC_COUNTDOWN), 1);
        gh_push_args(&c, {0x8000});
        gh_far_call(&c, p.seg, (uint16_t)(p.b + SET_RATE));
        c.SP = GH_STACK_TOP;

        ASSERT_EQ(calls_of(pit), 3);
        const uint16_t pit_returns[] = {0x53, 0x5F, 0x53};
        for (int i = 0; i < 3; ++i) {
            const GhCall *call = nth_call_of(pit, i);
            EXPECT_EQ(call->stack[0], p.b + pit_returns[i]) << "PIT call " << i;
            EXPECT_EQ(call->stack[1], tseg(p)) << "PIT call " << i;
        }

        // Two interrupts: the first acknowledged and running the tick twice
        // (delay 0, then 1), the second chained and running it once more.
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        c.SS = rt_seg(INT_SS);
        c.SP = INT_SP;
        EXPECT_TRUE(gh_irq(&c, 0x08));
        EXPECT_TRUE(gh_irq(&c, 0x08));
        EXPECT_EQ(c.SP, INT_SP);
        ASSERT_EQ(g_gh_poll_count, 1);
        EXPECT_EQ(g_gh_polls[0].addr, p.seg * 16u + p.b + HANDLER + 0x71);
        ASSERT_EQ(calls_of(g_tick_fake), 3);
        for (int i = 0; i < 3; ++i) {
            const GhCall *t = nth_call_of(g_tick_fake, i);
            EXPECT_EQ(t->stack[0], p.b + HANDLER + 0x59);
            EXPECT_EQ(t->stack[1], tseg(p));
            EXPECT_EQ(t->regs.SS, rt_seg(GH_DGROUP));
            EXPECT_EQ(t->regs.SP, p.stack_top - 4);
        }
        ASSERT_EQ(calls_of(old), 1);
        EXPECT_EQ(nth_call_of(old, 0)->stack[0], p.b + HANDLER + 0x20);
        EXPECT_EQ(nth_call_of(old, 0)->stack[1], tseg(p));
        EXPECT_EQ(tv16(p, TIMER_SAVED_SS), rt_seg(INT_SS));
        EXPECT_EQ(tv16(p, TIMER_SAVED_SP), INT_SP - 24);

        // Remove returns to B+A5h and puts the old vector back.
        c.SS = rt_seg(GH_DGROUP);
        c.SP = GH_STACK_TOP;
        gh_far_call(&c, p.seg, (uint16_t)(p.b + REMOVE));
        ASSERT_EQ(calls_of(pit), 4);
        EXPECT_EQ(nth_call_of(pit, 3)->stack[0], p.b + 0xA5);
        EXPECT_EQ(vector8_seg(), rt_seg(OLD_SEG));
        EXPECT_EQ(vector8_off(), OLD_OFF);

        // The interrupt-flag routine and the Sound Blaster twin.
        gh_push_args(&c, {0});
        gh_far_call(&c, p.seg, (uint16_t)(p.b + SET_IF));
        EXPECT_EQ(c.IF, 0);
        c.SP = GH_STACK_TOP;
        g_gh_port_count = 0;
        c.AX = 0x1B58;
        gh_near_call(&c, p.sb_seg, p.sb_off);
        EXPECT_EQ(c.AX, 0x1B1B);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        expect_ports("sb twin", {{0x43, 0x36}, {0x40, 0x58}, {0x40, 0x1B}});

        for (uint16_t i = 0; i < p.b; ++i) EXPECT_EQ(mem_rd8(tseg(p), i), 0xA5) << "byte " << i << " below B";
    }
}

// ---- PIT channel 0 output and its near twin -----------------------------------------------------

struct PitCase {
    uint16_t ax;
    uint8_t lo, hi;
};

const PitCase kPitCases[] = {{0x0000, 0x00, 0x00}, {0x1234, 0x34, 0x12}, {0xFFFF, 0xFF, 0xFF}};

TEST(FastTimerPit, SendsControlWordAndBothBytesKeepingAxAndFlags) {
    for (const char *name : kReps)
        for (const PitCase &pc : kPitCases) {
            const FtProgram &p = program(name);
            SCOPED_TRACE(testing::Message() << name << " AX " << pc.ax);
            CpuContext c;
            gh_reset(&c);
            start(p);
            c.AX = pc.ax;
            c.CF = c.SF = c.OF = c.AF = c.DF = 1;
            c.ZF = c.PF = 0;
            c.IF = 0;
            const CpuContext before = c;
            gh_far_call(&c, p.seg, (uint16_t)(p.b + PIT));
            expect_ports("pit", {{0x43, 0x36}, {0x40, pc.lo}, {0x40, pc.hi}});
            EXPECT_EQ(c.AX, pc.ax);
            EXPECT_EQ(flags_of(c), flags_of(before));
            EXPECT_EQ(c.SP, GH_STACK_TOP);
            EXPECT_EQ(mem_rd16(c.SS, GH_STACK_TOP - 6), pc.ax);  // its own push below the return address
            EXPECT_EQ(g_io.pit_reload[0].load(), pc.ax);
            EXPECT_EQ(g_io.pit_control[0], 0x36);
        }
}

TEST(FastTimerPit, SoundBlasterTwinLeavesAlEqualToAhAndReturnsNear) {
    for (const char *name : kReps)
        for (const PitCase &pc : kPitCases) {
            const FtProgram &p = program(name);
            SCOPED_TRACE(testing::Message() << name << " AX " << pc.ax);
            CpuContext c;
            gh_reset(&c);
            start(p);
            c.AX = pc.ax;
            c.CF = c.ZF = c.IF = 1;
            const CpuContext before = c;
            gh_near_call(&c, p.sb_seg, p.sb_off);
            expect_ports("twin", {{0x43, 0x36}, {0x40, pc.lo}, {0x40, pc.hi}});
            EXPECT_EQ(c.AX, (uint16_t)(pc.hi << 8 | pc.hi));
            EXPECT_EQ(flags_of(c), flags_of(before));
            EXPECT_EQ(c.SP, GH_STACK_TOP);
        }
}

// ---- interrupt flag ---------------------------------------------------------------------------

struct SetIfCase {
    uint16_t arg;
    uint8_t iflag, zf, sf, pf;
};

const SetIfCase kSetIf[] = {
    {0x0000, 0, 1, 0, 1}, {0x0100, 1, 0, 0, 1}, {0x8001, 1, 0, 1, 0}, {0x0001, 1, 0, 0, 0}, {0x8000, 1, 0, 1, 1},
};

TEST(FastTimerSetIf, SetsIfFromTheWholeWordWithTheFlagsOfACompareWithZero) {
    for (const char *name : kReps)
        for (const SetIfCase &sc : kSetIf) {
            const FtProgram &p = program(name);
            SCOPED_TRACE(testing::Message() << name << " arg " << sc.arg);
            CpuContext c;
            gh_reset(&c);
            start(p);
            c.AX = 0x5A5A;
            c.BP = 0xBEEF;
            c.CF = c.OF = c.AF = c.DF = 1;
            c.IF = !sc.iflag;
            gh_push_args(&c, {sc.arg});
            gh_far_call(&c, p.seg, (uint16_t)(p.b + SET_IF));
            EXPECT_EQ(c.IF, sc.iflag);
            EXPECT_EQ(c.ZF, sc.zf);
            EXPECT_EQ(c.SF, sc.sf);
            EXPECT_EQ(c.PF, sc.pf);
            EXPECT_EQ(c.CF, 0);
            EXPECT_EQ(c.OF, 0);
            EXPECT_EQ(c.AF, 0);
            EXPECT_EQ(c.DF, 1);
            EXPECT_EQ(c.AX, 0x5A5A);
            EXPECT_EQ(c.BP, 0xBEEF);
            EXPECT_EQ(c.SP, gh_sp_after_args());
            EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(gh_sp_after_args() - 6)), 0xBEEF);  // its push of BP
            EXPECT_EQ(g_gh_port_count, 0);
        }
}

// ---- set rate ---------------------------------------------------------------------------------

struct RateCase {
    uint16_t arg;
    uint16_t high_before, low_before;
    uint16_t high, low;
};

const RateCase kRates[] = {
    {0x0000, 0, 0x1234, 1, 0x0000},  // 65536, the standard 18.2 Hz
    {1193, 1, 0x0000, 0, 0x04A9},    // a high word of 1 goes back to 0
    {0x0001, 0, 0x0000, 0, 0x0001},
    {0xFFFF, 1, 0x0000, 0, 0xFFFF},
};

TEST(FastTimerSetRate, StoresTheDivisorAndProgramsChannel0WithTheCallersFlags) {
    for (const char *name : kReps)
        for (const RateCase &rc : kRates)
            for (uint8_t iflag : {0, 1}) {
                const FtProgram &p = program(name);
                SCOPED_TRACE(testing::Message() << name << " rate " << rc.arg << " IF " << (int)iflag);
                CpuContext c;
                gh_reset(&c);
                start(p);
                set_tv16(p, TIMER_DIVISOR_HIGH, rc.high_before);
                set_tv16(p, TIMER_DIVISOR_LOW, rc.low_before);
                set_tv16(p, TIMER_CHAIN_ACCUM, 0x1357);
                set_tv16(p, TIMER_MUSIC_COUNTDOWN, 0x2468);
                set_tv8(p, TIMER_NESTING, 0x5C);
                c.DX = 0x7777;
                c.BP = 0x3C3C;
                c.CF = c.ZF = 1;
                c.SF = c.OF = c.PF = c.AF = 0;
                c.DF = 1;
                c.IF = iflag;
                const CpuContext before = c;
                gh_push_args(&c, {rc.arg});
                gh_far_call(&c, p.seg, (uint16_t)(p.b + SET_RATE));
                EXPECT_EQ(tv16(p, TIMER_DIVISOR_HIGH), rc.high);
                EXPECT_EQ(tv16(p, TIMER_DIVISOR_LOW), rc.low);
                EXPECT_EQ(tv16(p, TIMER_CHAIN_ACCUM), 0x1357);
                EXPECT_EQ(tv16(p, TIMER_MUSIC_COUNTDOWN), 0x2468);
                EXPECT_EQ(tv8(p, TIMER_NESTING), 0x5C);
                expect_ports("rate", {{0x43, 0x36}, {0x40, (uint8_t)rc.arg}, {0x40, (uint8_t)(rc.arg >> 8)}});
                EXPECT_EQ(c.AX, rc.arg);
                EXPECT_EQ(c.DX, 0x7777);
                EXPECT_EQ(c.BP, 0x3C3C);
                EXPECT_EQ(flags_of(c), flags_of(before));
                EXPECT_EQ(c.SP, gh_sp_after_args());
            }
}

// The PIT routine runs with interrupts off, the divisor already stored, and
// the flags of the ADC that made the high word; the caller's FLAGS and BP lie
// above its return address.
TEST(FastTimerSetRate, CallsThePitRoutineWithInterruptsOff) {
    struct Case {
        uint16_t arg;
        uint8_t cf, zf, pf;
    } cases[] = {{0x0000, 0, 0, 0}, {0x0005, 0, 1, 1}};
    for (const char *name : kReps)
        for (const Case &k : cases) {
            const FtProgram &p = program(name);
            SCOPED_TRACE(testing::Message() << name << " rate " << k.arg);
            CpuContext c;
            gh_reset(&c);
            const int pit = gh_fake(p.seg, (uint16_t)(p.b + PIT), "pit", GH_RET_FAR, 0x0000);
            start(p);
            c.BP = 0x4B4B;
            c.IF = 1;
            c.CF = 1;
            const uint16_t caller_flags = flags_of(c);
            gh_push_args(&c, {k.arg});
            gh_far_call(&c, p.seg, (uint16_t)(p.b + SET_RATE));
            ASSERT_EQ(calls_of(pit), 1);
            const GhCall &call = *nth_call_of(pit, 0);
            EXPECT_EQ(call.regs.AX, k.arg);
            EXPECT_EQ(call.regs.IF, 0);
            EXPECT_EQ(call.regs.CF, k.cf);
            EXPECT_EQ(call.regs.ZF, k.zf);
            EXPECT_EQ(call.regs.PF, k.pf);
            EXPECT_EQ(call.regs.SF, 0);
            EXPECT_EQ(call.regs.OF, 0);
            EXPECT_EQ(call.stack[0], p.b + 0x53);
            EXPECT_EQ(call.stack[1], tseg(p));
            EXPECT_EQ(gh_arg(call, 0), caller_flags);
            EXPECT_EQ(gh_arg(call, 1), 0x4B4B);
            EXPECT_EQ(c.IF, 1);
            EXPECT_EQ(c.CF, 1);
        }
}

// ---- set countdown ----------------------------------------------------------------------------

TEST(FastTimerSetCountdown, StoresTheCountUncheckedWithTheCallersFlags) {
    for (const char *name : kReps)
        for (uint16_t n : {0x0000, 0xFFFF, 0x0003})
            for (uint8_t iflag : {0, 1}) {
                const FtProgram &p = program(name);
                SCOPED_TRACE(testing::Message() << name << " countdown " << n << " IF " << (int)iflag);
                CpuContext c;
                gh_reset(&c);
                start(p);
                set_tv16(p, TIMER_DIVISOR_HIGH, 0);
                set_tv16(p, TIMER_DIVISOR_LOW, 0x0400);
                set_tv8(p, TIMER_NESTING, 1);
                c.DX = 0x7777;
                c.BP = 0x3C3C;
                c.CF = c.ZF = c.AF = 1;
                c.IF = iflag;
                const CpuContext before = c;
                gh_push_args(&c, {n});
                gh_far_call(&c, p.seg, (uint16_t)(p.b + SET_COUNTDOWN));
                EXPECT_EQ(tv16(p, TIMER_MUSIC_COUNTDOWN), n);
                EXPECT_EQ(tv16(p, TIMER_DIVISOR_LOW), 0x0400);
                EXPECT_EQ(tv8(p, TIMER_NESTING), 1);
                EXPECT_EQ(c.AX, n);
                EXPECT_EQ(c.DX, 0x7777);
                EXPECT_EQ(c.BP, 0x3C3C);
                EXPECT_EQ(flags_of(c), flags_of(before));
                EXPECT_EQ(c.SP, gh_sp_after_args());
                EXPECT_EQ(g_gh_port_count, 0);
                // BP and the caller's FLAGS below the return address.
                const uint16_t entry_sp = (uint16_t)(gh_sp_after_args() - 4);
                EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(entry_sp - 2)), 0x3C3C);
                EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(entry_sp - 4)), flags_of(before));
            }
}

// ---- install and remove ---------------------------------------------------------------------------

void fill_block(const FtProgram &p) {
    for (uint16_t i = 0; i < 0x13; ++i) mem_wr8(tseg(p), (uint16_t)(p.b + i), (uint8_t)(0xC0 + i));
    for (uint16_t i = 0; i < p.b; ++i) mem_wr8(tseg(p), i, 0xA5);
}

TEST(FastTimerInstall, SavesTheVectorResetsTheRateAndKeepsTheCountdown) {
    for (const char *name : kReps)
        for (uint8_t iflag : {0, 1}) {
            const FtProgram &p = program(name);
            SCOPED_TRACE(testing::Message() << name << " IF " << (int)iflag);
            CpuContext c;
            gh_reset(&c);
            start(p);
            fill_block(p);
            set_vector8(rt_seg(OLD_SEG), OLD_OFF);
            c.AX = 0x1111;
            c.DX = 0x2222;
            c.CX = 0x3333;
            c.SI = 0x4444;
            c.DI = 0x5555;
            c.BP = 0x6666;
            c.ES = rt_seg(INT_ES);
            c.IF = iflag;
            c.AF = 1;
            c.DF = 1;
            // At most 10 bytes of stack below the return address.
            mem_fill_block(c.SS, GH_STACK_TOP - 4 - 32, 0xEE, 32);
            gh_far_call(&c, p.seg, (uint16_t)(p.b + INSTALL));
            for (uint16_t a = GH_STACK_TOP - 4 - 32; a < GH_STACK_TOP - 4 - 10; ++a)
                EXPECT_EQ(mem_rd8(c.SS, a), 0xEE) << "stack byte " << std::hex << a;
            EXPECT_EQ(c.AX, 0x1111);
            EXPECT_EQ(c.DX, 0x2222);
            EXPECT_EQ(c.CX, 0x3333);
            EXPECT_EQ(c.SI, 0x4444);
            EXPECT_EQ(c.DI, 0x5555);
            EXPECT_EQ(c.BP, 0x6666);
            EXPECT_EQ(c.DS, rt_seg(GH_DGROUP));
            EXPECT_EQ(c.ES, rt_seg(INT_ES));
            EXPECT_EQ(c.SS, rt_seg(GH_DGROUP));
            EXPECT_EQ(c.BX, tseg(p));
            EXPECT_EQ(c.SP, GH_STACK_TOP);
            EXPECT_EQ(c.CF, 0);
            EXPECT_EQ(c.ZF, 1);
            EXPECT_EQ(c.SF, 0);
            EXPECT_EQ(c.OF, 0);
            EXPECT_EQ(c.PF, 1);
            EXPECT_EQ(c.AF, 1);
            EXPECT_EQ(c.DF, 1);
            EXPECT_EQ(c.IF, iflag);
            const uint8_t head[6] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
            for (uint16_t i = 0; i < 6; ++i) EXPECT_EQ(tv8(p, i), head[i]) << "B+" << i;
            EXPECT_EQ(tv16(p, TIMER_OLD_INT08), OLD_OFF);
            EXPECT_EQ(tv16(p, TIMER_OLD_INT08 + 2), rt_seg(OLD_SEG));
            EXPECT_EQ(tv16(p, TIMER_DGROUP), rt_seg(GH_DGROUP));
            for (uint16_t i = 0x0C; i < 0x12; ++i) EXPECT_EQ(tv8(p, i), 0xC0 + i) << "B+" << i << " kept";
            EXPECT_EQ(tv8(p, TIMER_NESTING), 0);
            for (uint16_t i = 0; i < p.b; ++i) EXPECT_EQ(mem_rd8(tseg(p), i), 0xA5);
            EXPECT_EQ(vector8_seg(), tseg(p));
            EXPECT_EQ(vector8_off(), p.b + HANDLER);
            expect_ports("install", {{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}});
        }
}

TEST(FastTimerRemove, PutsTheVectorBackAndChannel0At65536LeavingTheBlock) {
    for (const char *name : kReps) {
        const FtProgram &p = program(name);
        SCOPED_TRACE(name);
        CpuContext c;
        gh_reset(&c);
        start(p);
        set_vector8(rt_seg(OLD_SEG), OLD_OFF);
        gh_far_call(&c, p.seg, (uint16_t)(p.b + INSTALL));
        gh_push_args(&c, {1193});
        gh_far_call(&c, p.seg, (uint16_t)(p.b + SET_RATE));
        c.SP = GH_STACK_TOP;
        uint8_t block[0x13];
        for (uint16_t i = 0; i < 0x13; ++i) block[i] = tv8(p, i);
        g_gh_port_count = 0;
        c.BX = 0x1234;
        c.CX = 0x5678;
        // At most 6 bytes of stack below the return address.
        mem_fill_block(c.SS, GH_STACK_TOP - 4 - 32, 0xEE, 32);
        gh_far_call(&c, p.seg, (uint16_t)(p.b + REMOVE));
        for (uint16_t a = GH_STACK_TOP - 4 - 32; a < GH_STACK_TOP - 4 - 6; ++a)
            EXPECT_EQ(mem_rd8(c.SS, a), 0xEE) << "stack byte " << std::hex << a;
        expect_ports("remove", {{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}});
        EXPECT_EQ(g_io.pit_reload[0].load(), 0);
        EXPECT_EQ(vector8_seg(), rt_seg(OLD_SEG));
        EXPECT_EQ(vector8_off(), OLD_OFF);
        EXPECT_EQ(c.AX, 0x2508);
        EXPECT_EQ(c.DX, OLD_OFF);
        EXPECT_EQ(c.BX, 0x1234);
        EXPECT_EQ(c.CX, 0x5678);
        EXPECT_EQ(c.DS, rt_seg(GH_DGROUP));
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        EXPECT_EQ(c.ZF, 1);
        EXPECT_EQ(c.CF, 0);
        for (uint16_t i = 0; i < 0x13; ++i) EXPECT_EQ(tv8(p, i), block[i]) << "B+" << i;
        EXPECT_EQ(tv16(p, TIMER_DIVISOR_LOW), 0x04A9);  // the fast rate stays recorded

        // An install right after saves the handler remove put back.
        set_tv16(p, TIMER_OLD_INT08, 0);
        gh_far_call(&c, p.seg, (uint16_t)(p.b + INSTALL));
        EXPECT_EQ(tv16(p, TIMER_OLD_INT08), OLD_OFF);
        EXPECT_EQ(tv16(p, TIMER_OLD_INT08 + 2), rt_seg(OLD_SEG));
        EXPECT_EQ(tv16(p, TIMER_DIVISOR_LOW), 0);

        // A saved vector of 0000:0000 leaves the entry as it is.
        set_tv16(p, TIMER_OLD_INT08, 0);
        set_tv16(p, TIMER_OLD_INT08 + 2, 0);
        gh_far_call(&c, p.seg, (uint16_t)(p.b + REMOVE));
        EXPECT_EQ(vector8_seg(), tseg(p));
        EXPECT_EQ(vector8_off(), p.b + HANDLER);
    }
}

// ---- the handler: chaining ----------------------------------------------------------------------

struct ChainCase {
    const char *what;
    uint16_t high, low, accum;
    int interrupts;
    const char *chained;  // per interrupt: 'c' chained, 'e' end of interrupt; empty: see counts
    int chained_count_min, chained_count_max, first_chained;
    uint16_t accum_after;
};

const ChainCase kChains[] = {
    {"65536: every interrupt chained", 1, 0x0000, 0x1234, 5, "ccccc", 5, 5, 1, 0x1234},
    {"8000h: every second", 0, 0x8000, 0x0000, 6, "ececec", 3, 3, 2, 0x0000},
    {"1193: 18 or 19 of 1000, the first after 55", 0, 1193, 0x0000, 1000, "", 18, 19, 55,
     (uint16_t)(1193u * 1000u)},
    {"1000h onto F800h carries", 0, 0x1000, 0xF800, 1, "c", 1, 1, 1, 0x0800},
    {"1000h onto 0100h does not", 0, 0x1000, 0x0100, 1, "e", 0, 0, 0, 0x1100},
};

TEST(FastTimerHandler, ChainsOnTheCarryAndAcknowledgesTheRest) {
    for (const char *name : kReps)
        for (const ChainCase &cc : kChains) {
            const FtProgram &p = program(name);
            SCOPED_TRACE(testing::Message() << name << ": " << cc.what);
            CpuContext c;
            handler_setup(c, p, cc.high, cc.low, cc.accum, 0x8000);
            c.DF = 1;
            int chained = 0, first = 0, eois = 0;
            for (int i = 1; i <= cc.interrupts; ++i) {
                const int calls_before = calls_of(g_old_fake), ports_before = g_gh_port_count;
                ASSERT_TRUE(gh_irq(&c, 0x08));
                const bool was_chained = calls_of(g_old_fake) != calls_before;
                const bool was_eoi = g_gh_port_count != ports_before;
                ASSERT_NE(was_chained, was_eoi) << "interrupt " << i;
                if (was_eoi && ports_before < GH_LOG) {
                    EXPECT_EQ(g_gh_ports[ports_before].port, 0x20);
                    EXPECT_EQ(g_gh_ports[ports_before].value, 0x20);
                }
                if (was_chained && !first) first = i;
                chained += was_chained;
                eois += was_eoi;
                if (cc.chained[0]) {
                    EXPECT_EQ(was_chained, cc.chained[i - 1] == 'c') << "interrupt " << i;
                }
                EXPECT_EQ(c.SP, INT_SP);
                EXPECT_EQ(c.AX, 0x1A1A);
            }
            EXPECT_GE(chained, cc.chained_count_min);
            EXPECT_LE(chained, cc.chained_count_max);
            EXPECT_EQ(first, cc.first_chained);
            EXPECT_EQ(chained + eois, cc.interrupts);
            EXPECT_EQ(tv16(p, TIMER_CHAIN_ACCUM), cc.accum_after);
            EXPECT_EQ(tv16(p, TIMER_MUSIC_COUNTDOWN), (uint16_t)(0x8000 - cc.interrupts));
            EXPECT_EQ(calls_of(g_tick_fake), 0);
        }
}

// The chained call: the pushed FLAGS word (IF 0, DF as at entry, the flags of
// the ADC 0 + 0 + carry), the return address H+20h, IF 0 afterwards.
TEST(FastTimerHandler, ChainedHandlerGetsAFlagsWordAndTheReturnAddress) {
    for (const char *name : kReps)
        for (uint8_t df : {0, 1}) {
            const FtProgram &p = program(name);
            SCOPED_TRACE(testing::Message() << name << " DF " << (int)df);
            CpuContext c;
            handler_setup(c, p, 0, 0x1000, 0xF800, 0x8000);
            c.DF = df;
            ASSERT_TRUE(gh_irq(&c, 0x08));
            ASSERT_EQ(calls_of(g_old_fake), 1);
            const GhCall &call = *nth_call_of(g_old_fake, 0);
            EXPECT_EQ(call.stack[0], p.b + HANDLER + 0x20);
            EXPECT_EQ(call.stack[1], tseg(p));
            EXPECT_EQ(call.stack[2], (uint16_t)(FLAGS_ONE | df << 10));
            EXPECT_EQ(call.regs.IF, 0);
            EXPECT_EQ(call.regs.SS, rt_seg(INT_SS));
            EXPECT_EQ(call.regs.SP, INT_SP - 6 - 2 - 6);  // frame, AX, FLAGS and return address
            EXPECT_EQ(g_gh_port_count, 0);
            EXPECT_EQ(c.SP, INT_SP);
            EXPECT_EQ(c.DF, df);
        }
}

// ---- the handler: countdown and music tick -------------------------------------------------------

struct CountdownCase {
    const char *what;
    uint16_t countdown;
    uint8_t nesting;
    int interrupts;  // delivered one after another from the interrupted code
    TickStep steps[3];
    int step_count;
    int ticks, polls;
    uint16_t countdown_after;
};

const CountdownCase kCountdowns[] = {
    {"0 becomes FFFFh without a tick", 0x0000, 0, 1, {}, 0, 0, 0, 0xFFFF},
    {"1 while a tick call is open: no tick", 0x0001, 1, 1, {}, 0, 0, 0, 0x0000},
    {"1 with any nonzero nesting byte", 0x0001, 0x80, 1, {}, 0, 0, 0, 0x0000},
    {"2: the second interrupt runs the tick", 0x0002, 0, 2, {{0, 3, -1}}, 1, 1, 0, 0x0003},
    {"3, no interrupt during it: the third after runs it", 0x0001, 0, 4, {{0, 3, -1}, {0, 7, -1}}, 2, 2, 0, 0x0007},
    {"0, 0 and 3: three calls in one interrupt", 0x0001, 0, 1, {{0, 0, -1}, {0, 0, -1}, {0, 3, -1}}, 3, 3, 2,
     0x0003},
    {"5 with 2 during it gives 3", 0x0001, 0, 1, {{2, 5, -1}}, 1, 1, 0, 0x0003},
    {"5 with 5 during it, then 4 with 1", 0x0001, 0, 1, {{5, 5, -1}, {1, 4, -1}}, 2, 2, 1, 0x0003},
    {"5 with 9 during it, then 4: the surplus dropped", 0x0001, 0, 1, {{9, 5, -1}, {0, 4, -1}}, 2, 2, 1, 0x0004},
    {"1 with 2 during it: again at once, then 4", 0x0001, 0, 1, {{2, 1, -1}, {0, 4, -1}}, 2, 2, 1, 0x0004},
    {"0: again at once, then 4", 0x0001, 0, 1, {{0, 0, -1}, {0, 4, -1}}, 2, 2, 1, 0x0004},
    {"8001h compares unsigned", 0x0001, 0, 1, {{0, 0x8001, -1}}, 1, 1, 0, 0x8001},
    {"FFFFh with 1 during it", 0x0001, 0, 1, {{1, 0xFFFF, -1}}, 1, 1, 0, 0xFFFE},
    {"the tick arms 5 and returns 2: again at once", 0x0001, 0, 1, {{0, 2, 5}, {0, 4, -1}}, 2, 2, 1, 0x0004},
};

TEST(FastTimerHandler, CountdownRunsTheTickAndCatchesUp) {
    for (const char *name : kReps)
        for (const CountdownCase &cc : kCountdowns) {
            const FtProgram &p = program(name);
            SCOPED_TRACE(testing::Message() << name << ": " << cc.what);
            CpuContext c;
            handler_setup(c, p, 1, 0, 0, cc.countdown, cc.nesting);
            set_tv16(p, TIMER_SAVED_SS, 0x5A5A);
            set_tv16(p, TIMER_SAVED_SP, 0xA5A5);
            g_steps = cc.steps;
            g_step_count = cc.step_count;
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            for (int i = 0; i < cc.interrupts; ++i) ASSERT_TRUE(gh_irq(&c, 0x08));
            EXPECT_EQ(calls_of(g_tick_fake), cc.ticks);
            EXPECT_EQ(tv16(p, TIMER_MUSIC_COUNTDOWN), cc.countdown_after);
            EXPECT_EQ(tv8(p, TIMER_NESTING), cc.nesting);
            ASSERT_EQ(g_gh_poll_count, cc.polls);
            for (int i = 0; i < g_gh_poll_count; ++i) {
                EXPECT_EQ(g_gh_polls[i].addr, p.seg * 16u + p.b + HANDLER + 0x71);
                EXPECT_EQ(g_gh_polls[i].regs.IF, 0);
                EXPECT_EQ(g_gh_polls[i].regs.SS, rt_seg(GH_DGROUP));
            }
            for (int i = 0; i < cc.ticks && i < 16; ++i) EXPECT_EQ(g_nesting_in_tick[i], 1) << "tick " << i;
            EXPECT_TRUE(g_nested_kept_stack);
            // Every interrupt, nested ones included, is chained (divisor 65536).
            int nested = 0;
            for (int i = 0; i < cc.step_count; ++i) nested += cc.steps[i].nested;
            EXPECT_EQ(calls_of(g_old_fake), cc.interrupts + nested);
            EXPECT_EQ(c.SP, INT_SP);
            EXPECT_EQ(c.SS, rt_seg(INT_SS));
            if (cc.ticks == 0) {
                // Only AX was pushed: the saved SS and SP were never written.
                EXPECT_EQ(tv16(p, TIMER_SAVED_SS), 0x5A5A);
                EXPECT_EQ(tv16(p, TIMER_SAVED_SP), 0xA5A5);
            }
        }
}

// Repeated calls in one interrupt get the previous result in AX and the late
// count in BX; the first gets DGROUP in AX and the interrupted BX to BP.
TEST(FastTimerHandler, TickCallsSeeDgroupThePrivateStackAndTheLateCount) {
    static const TickStep steps[] = {{0, 0, -1}, {3, 2, -1}, {0, 6, -1}};
    for (const char *name : kReps) {
        const FtProgram &p = program(name);
        SCOPED_TRACE(name);
        CpuContext c;
        handler_setup(c, p, 1, 0, 0, 1);
        g_steps = steps;
        g_step_count = 3;
        ASSERT_TRUE(gh_irq(&c, 0x08));
        ASSERT_EQ(calls_of(g_tick_fake), 3);
        const uint16_t dgroup = rt_seg(GH_DGROUP);
        for (int i = 0; i < 3; ++i) {
            const GhCall &t = *nth_call_of(g_tick_fake, i);
            SCOPED_TRACE(testing::Message() << "tick " << i);
            EXPECT_EQ(t.regs.DS, dgroup);
            EXPECT_EQ(t.regs.SS, dgroup);
            EXPECT_EQ(t.regs.SP, p.stack_top - 4);
            EXPECT_EQ(t.regs.IF, 1);
            EXPECT_EQ(t.regs.CS, rt_seg(p.tick_seg));
            EXPECT_EQ(t.stack[0], p.b + HANDLER + 0x59);
            EXPECT_EQ(t.stack[1], tseg(p));
        }
        const GhCall &t0 = *nth_call_of(g_tick_fake, 0);
        EXPECT_EQ(t0.regs.AX, dgroup);
        EXPECT_EQ(t0.regs.ES, dgroup);
        EXPECT_EQ(t0.regs.BX, 0x1B1B);
        EXPECT_EQ(t0.regs.CX, 0x1C1C);
        EXPECT_EQ(t0.regs.DX, 0x1D1D);
        EXPECT_EQ(t0.regs.SI, 0x1E1E);
        EXPECT_EQ(t0.regs.DI, 0x1F1F);
        EXPECT_EQ(t0.regs.BP, 0x2B2B);
        const GhCall &t1 = *nth_call_of(g_tick_fake, 1);
        EXPECT_EQ(t1.regs.AX, 0);
        EXPECT_EQ(t1.regs.BX, 0);
        EXPECT_EQ(t1.regs.DS, dgroup);  // not reloaded
        const GhCall &t2 = *nth_call_of(g_tick_fake, 2);
        EXPECT_EQ(t2.regs.AX, 2);
        EXPECT_EQ(t2.regs.BX, 3);  // three interrupts came during the second call
        EXPECT_EQ(tv16(p, TIMER_MUSIC_COUNTDOWN), 6);
    }
}

// Whatever the tick leaves, the interrupted code gets its registers, stack and
// flags back; the interrupted stack holds AX, then BX, CX, DX, DS, ES, SI,
// DI and BP while the tick runs.
TEST(FastTimerHandler, InterruptedCodeGetsEverythingBack) {
    static const TickStep steps[] = {{1, 4, -1}};
    for (const char *name : kReps)
        for (bool chained_in : {false, true}) {
            const FtProgram &p = program(name);
            SCOPED_TRACE(testing::Message() << name << (chained_in ? " entered by a chain" : " entered by IRQ 0"));
            CpuContext c;
            handler_setup(c, p, 0, 0x8000, 0, 1);
            g_steps = steps;
            g_step_count = 1;
            c.CF = c.PF = c.AF = c.OF = 1;
            c.ZF = c.SF = 0;
            c.DF = 1;
            c.IF = 1;
            const CpuContext before = c;
            // Below the frame the handler uses 18 bytes of the interrupted stack.
            mem_fill_block(rt_seg(INT_SS), INT_SP - 6 - 64, 0xEE, 64);
            uint16_t frame_flags;
            if (chained_in) {
                // Another handler passes it on: PUSHF and a far call.
                frame_flags = (uint16_t)(flags_of(c) & ~FLAGS_IF);
                c.IF = 0;
                gh_push(&c, frame_flags);
                rt_call_far(&c, nullptr, p.seg, (uint16_t)(p.b + HANDLER), rt_seg(0x0050), 0x0060);
            } else {
                frame_flags = (uint16_t)(FLAGS_ONE | FLAGS_IF | FLAGS_DF);
                ASSERT_TRUE(gh_irq(&c, 0x08));
            }
            ASSERT_EQ(calls_of(g_tick_fake), 1);
            EXPECT_EQ(gh_regs_changed(c, before, "SP"), "");
            EXPECT_EQ(c.SP, INT_SP);
            EXPECT_EQ(flags_of(c), frame_flags);
            EXPECT_TRUE(g_nested_kept_stack);
            for (uint16_t a = INT_SP - 6 - 64; a < INT_SP - 6 - 18; ++a)
                EXPECT_EQ(mem_rd8(rt_seg(INT_SS), a), 0xEE) << "stack byte " << std::hex << a;
            // The interrupted stack as the tick saw it.
            EXPECT_EQ(tv16(p, TIMER_SAVED_SS), rt_seg(INT_SS));
            const uint16_t sp = tv16(p, TIMER_SAVED_SP);
            EXPECT_EQ(sp, INT_SP - 6 - 18);
            const uint16_t want[] = {before.BP, before.DI, before.SI, before.ES, before.DS,
                                     before.DX, before.CX, before.BX, before.AX};
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(mem_rd16(rt_seg(INT_SS), (uint16_t)(sp + 2 * i)), want[i]) << "word " << i;
            // 8000h from 0: no carry, so the end of interrupt came first, then
            // the nested interrupt's carry chained it.
            ASSERT_GE(g_gh_port_count, 1);
            EXPECT_EQ(g_gh_ports[0].port, 0x20);
            EXPECT_EQ(calls_of(g_old_fake), 1);
            EXPECT_LT(nth_call_of(g_tick_fake, 0) - g_gh_calls, nth_call_of(g_old_fake, 0) - g_gh_calls);
            EXPECT_EQ(tv16(p, TIMER_MUSIC_COUNTDOWN), 3);
        }
}

// The chained call comes before the tick in the same interrupt.
TEST(FastTimerHandler, ChainsBeforeTheTick) {
    for (const char *name : kReps) {
        const FtProgram &p = program(name);
        SCOPED_TRACE(name);
        CpuContext c;
        handler_setup(c, p, 1, 0, 0, 1);
        ASSERT_TRUE(gh_irq(&c, 0x08));
        ASSERT_EQ(g_gh_call_count, 2);
        EXPECT_EQ(g_gh_calls[0].fake, g_old_fake);
        EXPECT_EQ(g_gh_calls[1].fake, g_tick_fake);
        EXPECT_EQ(g_gh_calls[0].regs.SS, rt_seg(INT_SS));
        EXPECT_EQ(g_gh_port_count, 0);
    }
}

// The program's tick handler is the usual chained target: registered as an
// interrupt handler, it runs one level deeper and ends through the C
// library's chaining routine, which pops the return address and FLAGS word
// and unwinds its level. The fast timer handler goes on from its call.
int g_unwinds;
int32_t g_unwind_depth;
void tick_handler_that_unwinds(CpuContext *c) {
    ++g_unwinds;
    g_unwind_depth = rt_isr_depth();
    c->SP = (uint16_t)(c->SP + 6);
    c->IF = 0;
    rt_isr_unwind(c);
}

TEST(FastTimerHandler, GoesOnAfterAChainedHandlerThatUnwinds) {
    for (const char *name : kReps) {
        const FtProgram &p = program(name);
        SCOPED_TRACE(name);
        CpuContext c;
        gh_reset(&c);
        g_prog = &p;
        g_steps = nullptr;
        g_step_count = 0;
        g_step = 0;
        g_unwinds = 0;
        far_register_flags(OLD_SEG, OLD_OFF, tick_handler_that_unwinds, "tick_handler", FAR_FLAG_ISR);
        g_tick_fake = gh_fake(p.tick_seg, p.tick_off, "music_tick", GH_RET_FAR, 2, -1, tick_action);
        start(p);
        set_vector8(rt_seg(OLD_SEG), OLD_OFF);
        gh_far_call(&c, p.seg, (uint16_t)(p.b + INSTALL));
        gh_push_args(&c, {1});
        gh_far_call(&c, p.seg, (uint16_t)(p.b + SET_COUNTDOWN));
        c.SP = GH_STACK_TOP;
        g_gh_port_count = 0;
        c.BX = 0x0B0B;
        const CpuContext before = c;
        ASSERT_TRUE(gh_irq(&c, 0x08));  // divisor 65536: chained
        EXPECT_EQ(g_unwinds, 1);
        EXPECT_EQ(g_unwind_depth, 2);
        EXPECT_EQ(rt_isr_depth(), 0);
        EXPECT_EQ(calls_of(g_tick_fake), 1);
        EXPECT_EQ(tv16(p, TIMER_MUSIC_COUNTDOWN), 1);  // the tick's result
        EXPECT_EQ(g_gh_port_count, 0);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        EXPECT_EQ(c.BX, before.BX);
        EXPECT_EQ(c.AX, before.AX);
        EXPECT_EQ(c.CS, before.CS);
        EXPECT_EQ(c.IF, 1);
        EXPECT_EQ(g_shadow_count, 0);
    }
}

}  // namespace
