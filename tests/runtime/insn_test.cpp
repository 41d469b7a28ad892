// The instruction routines against the host CPU as an independent oracle:
// every flag the x86 defines for an operation must match what the processor
// itself computes; flags the processor leaves undefined are checked against
// the values this port fixes for them.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cmath>
#include <cstdint>
#include <random>

#include "runtime/call.h"
#include "runtime/insn.h"
#include "runtime/memory.h"

namespace {

// These are the bit positions of the x86 FLAGS register, so a host flags word can be masked and
// compared as it is, with no translation on the host side.
constexpr uint32_t H_CF = 1u << 0, H_PF = 1u << 2, H_AF = 1u << 4, H_ZF = 1u << 6, H_SF = 1u << 7, H_OF = 1u << 11;

// Host flags -> the flag group layout, restricted to `mask`.
uint32_t group_bits(const uint8_t *fg) {
    // A flag byte counts as set when it is not zero, so a group still holding a sentinel such as 7
    // would read as all flags set; the oracle tests therefore start from zeros. CF and ZF set give
    // 41h.
    return (fg[FG_CF] ? H_CF : 0) | (fg[FG_PF] ? H_PF : 0) | (fg[FG_AF] ? H_AF : 0) | (fg[FG_ZF] ? H_ZF : 0) |
           (fg[FG_SF] ? H_SF : 0) | (fg[FG_OF] ? H_OF : 0);
}

// Masks the pushed host word down to the six arithmetic flags; the rest of it, such as the
// interrupt flag and the fixed bit 1, has no counterpart in the flag group.
constexpr uint32_t ALL = H_CF | H_PF | H_AF | H_ZF | H_SF | H_OF;

// Runs one byte instruction on the host and hands back its result and flags. BTL copies bit 0 of
// the carry-in to CF and must stand directly before the instruction; PUSHFQ must follow directly,
// before other code changes the flags. All of it is one asm statement because the compiler keeps
// no flags between statements. ADDB and SUBB ignore the carry-in.
#define HOST_OP8(insn, a, b, cin, res, fl)                                                              \
    do {                                                                                                \
        uint8_t r_ = (uint8_t)(a);                                                                      \
        uint64_t f_;                                                                                    \
        uint32_t c_ = (cin);                                                                            \
        asm volatile("btl $0, %k3\n\t" insn " %b2, %b0\n\tpushfq\n\tpopq %1"                             \
                     : "+q"(r_), "=r"(f_)                                                               \
                     : "q"((uint8_t)(b)), "r"(c_)                                                       \
                     : "cc");                                                                           \
        res = r_;                                                                                       \
        fl = (uint32_t)f_;                                                                              \
    } while (0)

// The word form of the macro above. Here the carry-in matters, since its callers pass ADCW and
// SBBW, which read the CF that BTL has just set.
#define HOST_OP16(insn, a, b, cin, res, fl)                                                             \
    do {                                                                                                \
        uint16_t r_ = (uint16_t)(a);                                                                    \
        uint64_t f_;                                                                                    \
        uint32_t c_ = (cin);                                                                            \
        asm volatile("btl $0, %k3\n\t" insn " %w2, %w0\n\tpushfq\n\tpopq %1"                             \
                     : "+r"(r_), "=r"(f_)                                                               \
                     : "r"((uint16_t)(b)), "r"(c_)                                                      \
                     : "cc");                                                                           \
        res = r_;                                                                                       \
        fl = (uint32_t)f_;                                                                              \
    } while (0)

// 65,536 operand pairs are few enough to try them all, so the byte routines need no sampling.
// ASSERT ends the test at the first mismatch instead of printing thousands.
TEST(InsnOracle, Add8AndSub8Exhaustive) {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) {
            uint8_t fg[6] = {0};
            uint32_t hr, hf;
            uint8_t r = add8(fg, a, b);
            HOST_OP8("addb", a, b, 0, hr, hf);
            ASSERT_EQ(r, hr) << a << "+" << b;
            ASSERT_EQ(group_bits(fg), hf & ALL) << "add8 " << a << "," << b;
            // The group is not cleared after add8, so a flag that sub8 failed to write would keep
            // the value of the addition and show up against the host.
            r = sub8(fg, a, b);
            HOST_OP8("subb", a, b, 0, hr, hf);
            ASSERT_EQ(r, hr) << a << "-" << b;
            ASSERT_EQ(group_bits(fg), hf & ALL) << "sub8 " << a << "," << b;
        }
    }
}

// 16-bit operations over every pair of byte-sized operands, then a seeded
// random sample of full 16-bit operands; both carry-in values each time.
template <typename Check>
void for_16bit_pairs(Check check) {
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t b = 0; b < 256; ++b) check(a, b);
    // A fixed seed makes a failure repeat on the next run.
    std::mt19937 rng(20261218);
    for (int i = 0; i < 400000; ++i) check(rng() & 0xFFFF, rng() & 0xFFFF);
    // Values on either side of each border a flag depends on: 000Fh/0010h for the half carry,
    // 00FFh/0100h between the bytes, 7FFFh/8000h for the sign and overflow, FFFFh/0 for the wrap.
    // Random operands would seldom pair them.
    const uint32_t edges[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x000F, 0x0010, 0x00FF, 0x0100};
    for (uint32_t a : edges)
        for (uint32_t b : edges) check(a, b);
}

TEST(InsnOracle, Add16AndAdc16) {
    // An ASSERT returns from the lambda alone: a failing pair skips the rest of its own carry
    // loop, and the pairs after it are still checked.
    for_16bit_pairs([](uint32_t a, uint32_t b) {
        for (uint32_t cin = 0; cin < 2; ++cin) {
            uint8_t fg[6] = {0};
            uint32_t hr, hf;
            // With a carry-in of 0 this is a plain ADD, so ADCW serves as the oracle for both.
            // FFFFh + 0 + 1 gives 0 with CF and AF set by the carry-in alone.
            uint16_t r = add16(fg, a, b, cin);
            HOST_OP16("adcw", a, b, cin, hr, hf);
            ASSERT_EQ(r, hr) << a << "+" << b << "+" << cin;
            ASSERT_EQ(group_bits(fg), hf & ALL) << "add16 " << a << "," << b << "," << cin;
        }
    });
}

TEST(InsnOracle, Sub16AndSbb16) {
    for_16bit_pairs([](uint32_t a, uint32_t b) {
        for (uint32_t bin = 0; bin < 2; ++bin) {
            uint8_t fg[6] = {0};
            uint32_t hr, hf;
            // The borrow-in works likewise: with 0, SBBW equals SUB, and one routine covers both
            // instructions.
            uint16_t r = sub16(fg, a, b, bin);
            HOST_OP16("sbbw", a, b, bin, hr, hf);
            ASSERT_EQ(r, hr) << a << "-" << b << "-" << bin;
            ASSERT_EQ(group_bits(fg), hf & ALL) << "sub16 " << a << "," << b << "," << bin;
        }
    });
}

TEST(InsnOracle, Inc16AndDec16KeepCarry) {
    for (uint32_t v = 0; v < 0x10000; ++v) {
        for (uint8_t cf = 0; cf < 2; ++cf) {
            // The carry is put in at index 0, which has to be the place of FG_CF; the other five
            // flags start clear and must be computed.
            uint8_t fg[6] = {cf, 0, 0, 0, 0, 0};
            uint16_t hr = (uint16_t)v;
            uint64_t hf;
            uint32_t c = cf;
            // INC does not touch CF, so the carry loaded by BTL has to come out again in the
            // pushed flags. Both carry values are tried, as a routine that cleared or set CF would
            // pass with one of them.
            asm volatile("btl $0, %k2\n\tincw %w0\n\tpushfq\n\tpopq %1" : "+r"(hr), "=r"(hf) : "r"(c) : "cc");
            uint16_t r = inc16(fg, v);
            ASSERT_EQ(r, hr);
            ASSERT_EQ(group_bits(fg), (uint32_t)hf & ALL) << "inc16 " << v;
            // Sets the carry again so that the DEC check does not depend on what inc16 left; hr is
            // reloaded too, because the asm increments it in place.
            fg[FG_CF] = cf;
            hr = (uint16_t)v;
            asm volatile("btl $0, %k2\n\tdecw %w0\n\tpushfq\n\tpopq %1" : "+r"(hr), "=r"(hf) : "r"(c) : "cc");
            r = dec16(fg, v);
            ASSERT_EQ(r, hr);
            ASSERT_EQ(group_bits(fg), (uint32_t)hf & ALL) << "dec16 " << v;
        }
    }
}

// Shifts: the host defines CF, ZF, SF and PF for counts 1-16 of a 16-bit
// operand and OF only for a count of 1; AF is never defined.
TEST(InsnOracle, Shl16AndShr16DefinedFlags) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // The first 256 values repeat one byte in both halves (i = 80h gives 8080h), which covers
        // each byte pattern at both ends of the word; the rest are random.
        uint32_t v = (i < 256) ? (uint32_t)i << 8 | (uint32_t)i : rng() & 0xFFFF;
        for (uint32_t n = 1; n <= 16; ++n) {
            uint32_t mask = H_CF | H_ZF | H_SF | H_PF | (n == 1 ? H_OF : 0);
            uint8_t fg[6] = {0};
            uint16_t hr = (uint16_t)v;
            uint64_t hf;
            uint8_t cnt = (uint8_t)n;
            // A variable shift count has to be in CL, hence the "c" constraint.
            asm volatile("shlw %%cl, %w0\n\tpushfq\n\tpopq %1" : "+r"(hr), "=r"(hf) : "c"(cnt) : "cc");
            // This call also fills fg for the flag comparison on the next line, so the two must
            // stay in this order.
            ASSERT_EQ(shl16(fg, v, n), hr) << v << "<<" << n;
            ASSERT_EQ(group_bits(fg) & mask, (uint32_t)hf & mask) << "shl16 " << v << "," << n;
            hr = (uint16_t)v;
            asm volatile("shrw %%cl, %w0\n\tpushfq\n\tpopq %1" : "+r"(hr), "=r"(hf) : "c"(cnt) : "cc");
            ASSERT_EQ(shr16(fg, v, n), hr) << v << ">>" << n;
            ASSERT_EQ(group_bits(fg) & mask, (uint32_t)hf & mask) << "shr16 " << v << "," << n;
        }
    }
}

// The fixed values chosen where the processor leaves results undefined.
struct ShiftCase {
    bool left;
    uint32_t value, count;
    uint16_t result;
    int cf, of;  // -1: flag left as it was
    bool flags_written;
};

// Counts work modulo 32: 32 and 64 act as 0 and leave value and flags alone, while 17 and 31 shift
// everything out and leave CF 0. At 16 the last bit out is bit 0 on the left and bit 15 on the
// right. For left shifts OF is CF xor the top bit of the result: 8001h by 1 gives 0002h with CF 1,
// so OF is 1.
const ShiftCase kShiftCases[] = {
    {true, 0x8001, 1, 0x0002, 1, 1, true},    {true, 0x0001, 16, 0x0000, 1, 1, true},
    {true, 0x0002, 16, 0x0000, 0, 0, true},   {true, 0xFFFF, 17, 0x0000, 0, 0, true},
    {true, 0x4000, 2, 0x0000, 1, 1, true},    {true, 0x1234, 32, 0x1234, -1, -1, false},
    {true, 0x1234, 0, 0x1234, -1, -1, false}, {false, 0x8000, 1, 0x4000, 0, 1, true},
    {false, 0x8000, 16, 0x0000, 1, 0, true},  {false, 0x7FFF, 16, 0x0000, 0, 0, true},
    {false, 0xFFFF, 17, 0x0000, 0, 0, true},  {false, 0xFFFF, 31, 0x0000, 0, 0, true},
    {false, 0x0003, 2, 0x0000, 1, 0, true},   {false, 0x5678, 64, 0x5678, -1, -1, false},
};

TEST(InsnRoutines, ShiftTableOfChosenValues) {
    for (const ShiftCase &sc : kShiftCases) {
        uint8_t fg[6] = {7, 7, 7, 7, 7, 7};  // sentinel: "not written"
        uint16_t r = sc.left ? shl16(fg, sc.value, sc.count) : shr16(fg, sc.value, sc.count);
        EXPECT_EQ(r, sc.result) << sc.left << " " << sc.value << " " << sc.count;
        if (!sc.flags_written) {
            // A count of zero after the modulo must not store to the group at all, so the sentinel
            // has to survive in all six places.
            for (int i = 0; i < 6; ++i) EXPECT_EQ(fg[i], 7) << "flag " << i;
            continue;
        }
        EXPECT_EQ(fg[FG_CF], sc.cf) << sc.value << " " << sc.count;
        EXPECT_EQ(fg[FG_OF], sc.of) << sc.value << " " << sc.count;
        EXPECT_EQ(fg[FG_AF], 7) << "AF is never written by a shift";
        EXPECT_EQ(fg[FG_ZF], r == 0);
        // A right shift by a count that is not zero brings a 0 into bit 15, so the sign is always
        // clear here.
        if (!sc.left) {
            EXPECT_EQ(fg[FG_SF], 0);
        }
    }
}

// One row for any of the four routines; c is the carry or borrow in, which the increment and
// decrement rows do not use.
struct ArithCase {
    const char *op;
    uint32_t a, b, c;
    uint16_t result;
    int cf, zf, sf, of, af, pf;  // -1: don't care
};

// The 9 in the cf column of inc16 and dec16 is the sentinel: the carry must stay unwritten. In
// 0005h - FFFFh - 1 the amount taken off is 10000h, so the result is 0005h again, yet CF must be
// 1; a borrow derived from the 16-bit sum of operand and borrow would miss it.
const ArithCase kArith[] = {
    {"add16", 0xFFFF, 0x0001, 0, 0x0000, 1, 1, 0, 0, 1, 1},
    {"add16", 0x7FFF, 0x0001, 0, 0x8000, 0, 0, 1, 1, -1, -1},
    {"sub16", 0x0000, 0x0001, 0, 0xFFFF, 1, 0, 1, 0, 1, -1},
    {"sub16", 0x8000, 0x0001, 0, 0x7FFF, 0, 0, 0, 1, -1, -1},
    {"sub16", 0x0005, 0xFFFF, 1, 0x0005, 1, 0, -1, -1, -1, -1},
    {"inc16", 0xFFFF, 0, 0, 0x0000, 9, 1, 0, 0, 1, -1},
    {"dec16", 0x8000, 0, 0, 0x7FFF, 9, 0, 0, 1, -1, -1},
};

TEST(InsnRoutines, ArithmeticEdgeTable) {
    for (const ArithCase &ac : kArith) {
        uint8_t fg[6] = {9, 9, 9, 9, 9, 9};
        std::string op = ac.op;
        // A name that matches none of the three runs dec16, so a new operation needs its own
        // branch here.
        uint16_t r = op == "add16"   ? add16(fg, ac.a, ac.b, ac.c)
                     : op == "sub16" ? sub16(fg, ac.a, ac.b, ac.c)
                     : op == "inc16" ? inc16(fg, ac.a)
                                     : dec16(fg, ac.a);
        SCOPED_TRACE(op + " " + std::to_string(ac.a));
        EXPECT_EQ(r, ac.result);
        // Puts the flags into the index order of the group; the struct lists af before pf, the
        // group has PF before AF.
        const int want[6] = {ac.cf, ac.zf, ac.sf, ac.of, ac.pf, ac.af};
        for (int i = 0; i < 6; ++i)
            if (want[i] >= 0) {
                EXPECT_EQ(fg[i], want[i]) << "flag " << i;
            }
    }
}

TEST(InsnOracle, Div16MatchesHost) {
    std::mt19937 rng(99);
    for (int i = 0; i < 300000; ++i) {
        // Setting bit 0 keeps the divisor from being zero.
        uint16_t divisor = (uint16_t)(rng() | 1);
        // With DX below the divisor the dividend is less than divisor * 10000h, so the quotient is
        // at most FFFFh. Otherwise the host's own DIVW would raise a divide error and kill the
        // test process.
        uint16_t dx = (uint16_t)(rng() % divisor);  // quotient fits
        uint16_t ax = (uint16_t)rng();
        CpuContext c{};
        c.AX = ax;
        c.DX = dx;
        div16(&c, divisor, 0);
        uint16_t hax = ax, hdx = dx;
        asm volatile("divw %w2" : "+a"(hax), "+d"(hdx) : "r"(divisor) : "cc");
        ASSERT_EQ(c.AX, hax);
        ASSERT_EQ(c.DX, hdx);
    }
}

TEST(InsnOracle, Idiv16MatchesHost) {
    std::mt19937 rng(123);
    int done = 0;
    while (done < 300000) {
        int32_t dividend = (int32_t)rng();
        // Shifting by 15 leaves -65536 to 65535. The counter moves on accepted pairs only, so a
        // rejected draw is repeated with the same kind of dividend and the halves stay even.
        if (done & 1) dividend >>= 15;  // many small dividends too
        int16_t divisor = (int16_t)rng();
        if (divisor == 0) continue;
        // Worked out in 64 bits because -2^31 / -1 does not fit 32. Quotients outside a signed
        // word are skipped, since the host's IDIVW would fault on them.
        int64_t q = (int64_t)dividend / divisor;
        if (q < -32768 || q > 32767) continue;
        CpuContext c{};
        c.AX = (uint16_t)dividend;
        c.DX = (uint16_t)((uint32_t)dividend >> 16);
        idiv16(&c, (uint16_t)divisor, 0);
        uint16_t hax = c.AX, hdx = c.DX;
        hax = (uint16_t)dividend;
        hdx = (uint16_t)((uint32_t)dividend >> 16);
        asm volatile("idivw %w2" : "+a"(hax), "+d"(hdx) : "r"(divisor) : "cc");
        ASSERT_EQ(c.AX, hax) << dividend << "/" << divisor;
        ASSERT_EQ(c.DX, hdx) << dividend << "/" << divisor;
        ++done;
    }
}

// For a row that faults, q and r are placeholders and are not compared.
struct DivCase {
    bool is_signed;
    uint16_t dx, ax, divisor;
    bool faults;
    uint16_t q, r;
};

// Rows sit on both sides of the limits: 1FFFFh / 2 is FFFFh remainder 1 and fits, 20000h / 2 is
// 10000h and faults. Signed, -65536 / 2 is -32768 and fits, but -32768 / -1 is 32768 and faults.
// -7 / 2 gives -3 remainder -1: the quotient is cut toward zero and the remainder has the sign of
// the dividend.
const DivCase kDiv[] = {
    {false, 0x0000, 0x0007, 2, false, 3, 1},         {false, 0x0002, 0x0000, 2, true, 0, 0},
    {false, 0x0001, 0x0000, 0, true, 0, 0},          {false, 0x0001, 0xFFFF, 2, false, 0xFFFF, 1},
    {true, 0xFFFF, 0x8000, 0xFFFF, true, 0, 0},      {true, 0xFFFF, 0x0000, 2, false, 0x8000, 0},
    {true, 0xFFFF, 0xFFF9, 2, false, 0xFFFD, 0xFFFF}, {true, 0x0000, 0x0005, 0, true, 0, 0},
    {true, 0x0000, 0x8000, 1, true, 0, 0},
};

TEST(InsnRoutines, DivisionResultsAndFaults) {
    for (const DivCase &dc : kDiv) {
        CpuContext c{};
        c.AX = dc.ax;
        c.DX = dc.dx;
        c.CF = c.ZF = c.SF = c.OF = c.PF = c.AF = 1;  // a division leaves every flag alone
        jmp_buf trap;
        // A fault comes back here as a second return of setjmp with the fault number, so the
        // division runs only on the first pass, when the code is 0.
        volatile int code = setjmp(trap);
        if (code == 0) {
            rt_trap = &trap;
            if (dc.is_signed)
                idiv16(&c, dc.divisor, 0x1234);
            else
                div16(&c, dc.divisor, 0x1234);
        }
        // The trap must not outlive this pass, as the jump buffer is a local of the loop body; the
        // exit test below also relies on no trap being set.
        rt_trap = nullptr;
        SCOPED_TRACE(std::to_string(dc.dx) + ":" + std::to_string(dc.ax) + "/" + std::to_string(dc.divisor));
        if (dc.faults) {
            // Registers are not checked after a fault: c was changed after setjmp and is not
            // volatile, so its contents are not dependable after the jump.
            EXPECT_EQ(code, 2);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(c.AX, dc.q);
            EXPECT_EQ(c.DX, dc.r);
            EXPECT_EQ(c.CF + c.ZF + c.SF + c.OF + c.PF + c.AF, 6);
        }
    }
}

TEST(InsnRoutinesDeath, DivideErrorReport) {
    CpuContext c{};
    c.DX = 5;
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program.
    // 50000h / 2 is 28000h, too large for AX; the last argument is the address the report prints.
    EXPECT_EXIT(div16(&c, 2, 0x01A2B), ::testing::ExitedWithCode(1), "do2: recomp fault 2 \\(div16\\) at image 01A2B");
    EXPECT_EXIT(idiv16(&c, 0, 0x00042), ::testing::ExitedWithCode(1), "do2: recomp fault 2 \\(idiv16\\) at image 00042");
}

TEST(InsnRoutines, StackAndMemoryWrap) {
    mem_reset();
    CpuContext c{};
    c.SS = 0x3000;
    c.SP = 0x0001;
    // SP goes from 0001h to FFFFh, so the low byte lands on the last byte of the segment and the
    // high byte wraps to its first, 30000h, not on to 40000h.
    push16(&c, 0xABCD);
    EXPECT_EQ(c.SP, 0xFFFF);
    EXPECT_EQ(ram[0x3FFFF], 0xCD);
    EXPECT_EQ(ram[0x30000], 0xAB);
    EXPECT_EQ(pop16(&c), 0xABCD);
    EXPECT_EQ(c.SP, 0x0001);

    uint32_t before = g_mem_writes;
    wr16(0x4000, 0xFFFF, 0x1122);
    wr8(0x4000, 0x0010, 0x33);
    // The counter counts bytes: two for the word and one for the byte.
    EXPECT_EQ(g_mem_writes, before + 3);
    EXPECT_EQ(ram[0x4FFFF], 0x22);
    EXPECT_EQ(ram[0x40000], 0x11);
    EXPECT_EQ(rd16(0x4000, 0xFFFF), 0x1122);
    EXPECT_EQ(ram[0x40010], 0x33);
}

// FISTP with chop: truncation toward zero where the value fits 32 bits, the
// integer indefinite 80000000h where it is not finite or does not fit.
TEST(InsnRoutines, Fist32ChopTruncatesOrStoresTheIntegerIndefinite) {
    struct Case {
        double v;
        uint32_t want;
    };
    // The row 2147483647.99 shows that the fraction goes before the range is judged: it is above
    // 7FFFFFFFh but truncates to it. For values that truncate to -2^31 the true result and the
    // indefinite are the same bits, so those rows cannot tell the two apart.
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {49.99, 49},
        {-0.99, 0},
        {-1.5, 0xFFFFFFFFu},
        {2147483647.0, 0x7FFFFFFFu},
        {2147483647.99, 0x7FFFFFFFu},
        {2147483648.0, 0x80000000u},
        {-2147483648.0, 0x80000000u},
        {-2147483648.99, 0x80000000u},  // truncates to -2^31, which fits
        {-2147483649.0, 0x80000000u},
        {1e300, 0x80000000u},
        {-1e300, 0x80000000u},
        {HUGE_VAL, 0x80000000u},
        {-HUGE_VAL, 0x80000000u},
        {std::nan(""), 0x80000000u},
        {-std::nan(""), 0x80000000u},
    };
    for (const Case &k : cases) EXPECT_EQ((uint32_t)insn_fist32_chop(k.v), k.want) << k.v;
    // Just inside the top: the largest double below 2^31 truncates to 7FFFFFFFh.
    EXPECT_EQ((uint32_t)insn_fist32_chop(std::nextafter(2147483648.0, 0.0)), 0x7FFFFFFFu);
}

}  // namespace
