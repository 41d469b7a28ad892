// The compiler's frame idioms of translated/framework/recomp.h against the instruction
// sequences they stand for, written out one instruction at a time: the same
// stack bytes, SP, registers, flags and counted memory writes, for every
// combination of locals, saved registers, SP reset, return kind and argument
// bytes, also where SP wraps at the bottom of the stack segment.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/memory.h"
#include "translated/framework/recomp.h"

namespace {

constexpr uint16_t STACK_SEG = 0x3000;

struct FrameShape {
    uint16_t locals;
    unsigned saves;
    RtSpReset reset;
    bool sub_always;  // SUB SP stands even with 0 locals (rt_enter_sub)
    bool far_ret;
    uint16_t n;  // argument bytes the return removes
};

// The prologue, body and epilogue as single instructions.
void open_coded(CpuContext *c, uint8_t *fl, const FrameShape &s) {
    push16(c, c->BP);                                                     // push bp
    c->BP = c->SP;                                                        // mov bp, sp
    if (s.locals || s.sub_always) c->SP = sub16(fl, c->SP, s.locals, 0);  // sub sp, n
    if (s.saves == RT_SAVE_SI || s.saves == RT_SAVE_SI_DI) push16(c, c->SI);
    if (s.saves == RT_SAVE_DI || s.saves == RT_SAVE_SI_DI || s.saves == RT_SAVE_DI_SI) push16(c, c->DI);
    if (s.saves == RT_SAVE_DI_SI) push16(c, c->SI);
    // body: a local word, an argument read, a call's arguments pushed and removed
    if (s.locals >= 2) mem_wr16(c->SS, (uint16_t)(c->BP - 2), 0xBEEF);
    c->AX = mem_rd16(c->SS, (uint16_t)(c->BP + (s.far_ret ? 6 : 4)));
    c->SI = 0x5151;
    c->DI = 0xD1D1;
    push16(c, c->AX);
    push16(c, 0x0003);
    c->SP = add16(fl, c->SP, 4, 0);  // add sp, 4
    // epilogue
    if (s.saves == RT_SAVE_DI_SI) c->SI = pop16(c);
    if (s.saves == RT_SAVE_DI || s.saves == RT_SAVE_SI_DI || s.saves == RT_SAVE_DI_SI) c->DI = pop16(c);
    if (s.saves == RT_SAVE_SI || s.saves == RT_SAVE_SI_DI) c->SI = pop16(c);
    if (s.reset) c->SP = c->BP;  // mov sp, bp
    c->BP = pop16(c);            // pop bp
    rt_flags_put(c, fl);
    c->SP = (uint16_t)(c->SP + (s.far_ret ? 4 : 2) + s.n);  // retf n / ret n
}

void with_idioms(CpuContext *c, uint8_t *fl, const FrameShape &s) {
    if (s.sub_always)
        rt_enter_sub(c, fl, s.locals, s.saves);
    else
        rt_enter(c, fl, s.locals, s.saves);
    if (s.locals >= 2) rt_bp_wr16(c, -2, 0xBEEF);
    c->AX = rt_bp16(c, s.far_ret ? 6 : 4);
    c->SI = 0x5151;
    c->DI = 0xD1D1;
    push16(c, c->AX);
    push16(c, 0x0003);
    rt_add_sp(c, fl, 4);
    if (s.far_ret)
        rt_leave_far(c, fl, s.saves, s.reset, s.n);
    else
        rt_leave_near(c, fl, s.saves, s.reset, s.n);
}

struct FrameRun {
    CpuContext c;
    uint8_t fl[6];
    std::vector<uint8_t> stack;  // the whole stack segment afterwards
    uint32_t writes;
};

// The caller's state: a return address and two argument words below SP0,
// registers and flags with recognisable values.
FrameRun run(bool idioms, const FrameShape &s, uint16_t sp0) {
    mem_reset();
    FrameRun r{};
    CpuContext &c = r.c;
    c.SS = STACK_SEG;
    c.SP = sp0;
    c.AX = 0x1111;
    c.BX = 0x2222;
    c.SI = 0x3333;
    c.DI = 0x4444;
    c.BP = 0x5555;
    c.CS = 0x0840;
    push16(&c, 0x00A2);  // argument 1
    push16(&c, 0x00A1);  // argument 0
    if (s.far_ret) push16(&c, 0x0810);
    push16(&c, 0x0123);
    const uint8_t fl0[6] = {1, 1, 0, 1, 0, 1};
    std::memcpy(r.fl, fl0, 6);
    const uint32_t before = g_mem_writes;
    if (idioms)
        with_idioms(&c, r.fl, s);
    else
        open_coded(&c, r.fl, s);
    r.writes = g_mem_writes - before;
    r.stack.resize(0x10000);
    for (uint32_t o = 0; o < 0x10000; ++o) r.stack[o] = ram[mem_linear(STACK_SEG, (uint16_t)o)];
    return r;
}

TEST(FrameIdioms, MatchTheOpenCodedSequences) {
    const uint16_t kLocals[] = {0, 2, 6, 0x4C};
    const unsigned kSaves[] = {RT_SAVE_NONE, RT_SAVE_SI, RT_SAVE_DI, RT_SAVE_SI_DI, RT_SAVE_DI_SI};
    const uint16_t kSp[] = {0xF000, 0x000A, 0x0003};  // the last two wrap below 0
    for (uint16_t locals : kLocals)
        for (unsigned saves : kSaves)
            for (int reset = 0; reset < 2; ++reset)
                for (int sub_always = 0; sub_always < 2; ++sub_always)
                    for (int far_ret = 0; far_ret < 2; ++far_ret)
                        for (uint16_t n : {0, 6})
                            for (uint16_t sp0 : kSp) {
                                // Without MOV SP, BP the locals would stay on the stack.
                                if (locals && !reset) continue;
                                if (sub_always && locals) continue;
                                const FrameShape s{locals,          saves,        reset ? RT_RESET_SP : RT_KEEP_SP,
                                                   sub_always != 0, far_ret != 0, n};
                                SCOPED_TRACE(::testing::Message()
                                             << "locals " << locals << " saves " << saves << " reset " << reset
                                             << " sub " << sub_always << " far " << far_ret << " n " << n << " sp "
                                             << std::hex << sp0);
                                const FrameRun a = run(false, s, sp0), b = run(true, s, sp0);
                                ASSERT_EQ(std::memcmp(&a.c, &b.c, sizeof a.c), 0)
                                    << "SP " << a.c.SP << "/" << b.c.SP << " BP " << a.c.BP << "/" << b.c.BP;
                                ASSERT_EQ(std::memcmp(a.fl, b.fl, 6), 0) << "local flag group";
                                ASSERT_EQ(a.stack, b.stack) << "stack bytes";
                                ASSERT_EQ(a.writes, b.writes) << "counted writes";
                                // And what the caller relies on.
                                const uint16_t words = far_ret ? 4 : 3;  // return address and two arguments
                                EXPECT_EQ(b.c.SP, (uint16_t)(sp0 - 2 * words + 2 * (words - 2) + n));
                                EXPECT_EQ(b.c.BP, 0x5555);
                                EXPECT_EQ(b.c.SI, saves == RT_SAVE_NONE || saves == RT_SAVE_DI ? 0x5151 : 0x3333);
                                EXPECT_EQ(b.c.DI, saves == RT_SAVE_NONE || saves == RT_SAVE_SI ? 0xD1D1 : 0x4444);
                                EXPECT_EQ(b.c.AX, 0x00A1) << "argument 0 read through BP";
                            }
}

// A frame without locals has no SUB: the caller's flags pass through the
// prologue; SUB SP, 0 sets CF OF AF to 0 and ZF SF PF from SP.
TEST(FrameIdioms, SubtractionFlagsOnlyWhereTheSubStands) {
    CpuContext c{};
    mem_reset();
    c.SS = STACK_SEG;
    c.SP = 0x8002;  // SP after push bp: 8000h, SF 1, ZF 0, PF 1
    uint8_t fl[6] = {1, 1, 0, 1, 0, 1};
    rt_enter(&c, fl, 0, RT_SAVE_SI_DI);
    const uint8_t kept[6] = {1, 1, 0, 1, 0, 1};
    EXPECT_EQ(std::memcmp(fl, kept, 6), 0);
    c.SP = 0x8002;
    rt_enter_sub(&c, fl, 0, RT_SAVE_SI_DI);
    EXPECT_EQ(fl[FG_CF], 0);
    EXPECT_EQ(fl[FG_ZF], 0);
    EXPECT_EQ(fl[FG_SF], 1);
    EXPECT_EQ(fl[FG_OF], 0);
    EXPECT_EQ(fl[FG_PF], 1);
    EXPECT_EQ(fl[FG_AF], 0);
    EXPECT_EQ(c.BP, 0x8000);
    EXPECT_EQ(c.SP, 0x7FFC);
}

// [BP + disp] wraps inside the stack segment, both ways.
TEST(FrameIdioms, BpOperandsWrapInsideTheStackSegment) {
    mem_reset();
    CpuContext c{};
    c.SS = STACK_SEG;
    c.BP = 0xFFFC;
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};  // at FFFEh .. 0003h
    for (int i = 0; i < 6; ++i) ram[mem_linear(STACK_SEG, (uint16_t)(0xFFFE + i))] = bytes[i];
    EXPECT_EQ(rt_bp16(&c, 3), 0x3322);
    EXPECT_EQ(rt_bp8(&c, 4), 0x33);
    EXPECT_EQ(rt_bp32(&c, 2), 0x44332211u);
    c.BP = 0x0001;
    const uint32_t before = g_mem_writes;
    rt_bp_wr16(&c, -2, 0xA1B2);
    rt_bp_wr8(&c, -3, 0xC3);
    rt_bp_wr32(&c, 2, 0x01020304);
    EXPECT_EQ(g_mem_writes - before, 7u);
    EXPECT_EQ(ram[mem_linear(STACK_SEG, 0xFFFF)], 0xB2);
    EXPECT_EQ(ram[mem_linear(STACK_SEG, 0x0000)], 0xA1);
    EXPECT_EQ(ram[mem_linear(STACK_SEG, 0xFFFE)], 0xC3);
    EXPECT_EQ(rt_bp32(&c, 2), 0x01020304u);
    EXPECT_EQ(ram[mem_linear(STACK_SEG, 0x0003)], 0x04);
}

}  // namespace
