// The rest of the instruction routines against the host CPU as the oracle:
// logic, byte arithmetic, NEG, shifts and rotates of bytes and words, MUL and
// IMUL, byte division, sign extension and the Jcc condition tests. Every flag
// the processor defines for an operation must match what the host computes
// from the same flags going in; a flag the processor leaves undefined must
// hold the value this port fixes for it (most are left as they were).
//
// 8-bit operands are tried exhaustively (with every count 0-31 for shifts and
// rotates, and both carry-ins where the carry goes in), 16-bit operands on a
// large seeded sample plus the edge values.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "runtime/call.h"
#include "runtime/insn.h"

namespace {

constexpr uint32_t H_CF = 1u << 0, H_PF = 1u << 2, H_AF = 1u << 4, H_ZF = 1u << 6, H_SF = 1u << 7, H_OF = 1u << 11;
constexpr uint32_t ALL = H_CF | H_PF | H_AF | H_ZF | H_SF | H_OF;
constexpr uint32_t H_BIT[6] = {H_CF, H_ZF, H_SF, H_OF, H_PF, H_AF};  // in flag-group order

// The flag group as host FLAGS bits.
uint32_t group_bits(const uint8_t *fg) {
    uint32_t f = 0;
    for (int i = 0; i < 6; ++i)
        if (fg[i]) f |= H_BIT[i];
    return f;
}

// A flag group from host FLAGS bits.
void set_group(uint8_t *fg, uint32_t f) {
    for (int i = 0; i < 6; ++i) fg[i] = (f & H_BIT[i]) != 0;
}

// The flags going in: the six flags of `f` and the always-one bit 1. The asm
// blocks step over the red zone before they push.
#define HOST_PRE "subq $128, %%rsp\n\tpushq %q[fin]\n\tpopfq\n\t"
#define HOST_POST "\n\tpushfq\n\tpopq %q[fout]\n\taddq $128, %%rsp"

// insn src, dst (AT&T order): dst = a, src = b.
#define HOST_BIN8(insn, a, b, fin_, res, fout_)              \
    do {                                                     \
        uint8_t r_ = (uint8_t)(a);                           \
        uint64_t o_, i_ = (uint64_t)((fin_) | 2u);           \
        asm volatile(HOST_PRE insn " %b[b], %b[r]" HOST_POST \
                     : [r] "+q"(r_), [fout] "=&r"(o_)        \
                     : [b] "q"((uint8_t)(b)), [fin] "r"(i_)  \
                     : "cc", "memory");                      \
        res = r_;                                            \
        fout_ = (uint32_t)o_;                                \
    } while (0)

#define HOST_BIN16(insn, a, b, fin_, res, fout_)             \
    do {                                                     \
        uint16_t r_ = (uint16_t)(a);                         \
        uint64_t o_, i_ = (uint64_t)((fin_) | 2u);           \
        asm volatile(HOST_PRE insn " %w[b], %w[r]" HOST_POST \
                     : [r] "+r"(r_), [fout] "=&r"(o_)        \
                     : [b] "r"((uint16_t)(b)), [fin] "r"(i_) \
                     : "cc", "memory");                      \
        res = r_;                                            \
        fout_ = (uint32_t)o_;                                \
    } while (0)

#define HOST_UN8(insn, a, fin_, res, fout_)           \
    do {                                              \
        uint8_t r_ = (uint8_t)(a);                    \
        uint64_t o_, i_ = (uint64_t)((fin_) | 2u);    \
        asm volatile(HOST_PRE insn " %b[r]" HOST_POST \
                     : [r] "+q"(r_), [fout] "=&r"(o_) \
                     : [fin] "r"(i_)                  \
                     : "cc", "memory");               \
        res = r_;                                     \
        fout_ = (uint32_t)o_;                         \
    } while (0)

#define HOST_UN16(insn, a, fin_, res, fout_)          \
    do {                                              \
        uint16_t r_ = (uint16_t)(a);                  \
        uint64_t o_, i_ = (uint64_t)((fin_) | 2u);    \
        asm volatile(HOST_PRE insn " %w[r]" HOST_POST \
                     : [r] "+r"(r_), [fout] "=&r"(o_) \
                     : [fin] "r"(i_)                  \
                     : "cc", "memory");               \
        res = r_;                                     \
        fout_ = (uint32_t)o_;                         \
    } while (0)

#define HOST_SHIFT8(insn, a, n, fin_, res, fout_)           \
    do {                                                    \
        uint8_t r_ = (uint8_t)(a);                          \
        uint64_t o_, i_ = (uint64_t)((fin_) | 2u);          \
        asm volatile(HOST_PRE insn " %%cl, %b[r]" HOST_POST \
                     : [r] "+q"(r_), [fout] "=&r"(o_)       \
                     : "c"((uint8_t)(n)), [fin] "r"(i_)     \
                     : "cc", "memory");                     \
        res = r_;                                           \
        fout_ = (uint32_t)o_;                               \
    } while (0)

#define HOST_SHIFT16(insn, a, n, fin_, res, fout_)          \
    do {                                                    \
        uint16_t r_ = (uint16_t)(a);                        \
        uint64_t o_, i_ = (uint64_t)((fin_) | 2u);          \
        asm volatile(HOST_PRE insn " %%cl, %w[r]" HOST_POST \
                     : [r] "+r"(r_), [fout] "=&r"(o_)       \
                     : "c"((uint8_t)(n)), [fin] "r"(i_)     \
                     : "cc", "memory");                     \
        res = r_;                                           \
        fout_ = (uint32_t)o_;                               \
    } while (0)

// Flags going in: a pattern that changes with the operands, so that a flag
// wrongly kept or wrongly written shows.
uint32_t flags_in(uint32_t a, uint32_t b) {
    uint32_t x = (a * 0x9E3779B1u) ^ (b * 0x85EBCA77u);
    x ^= x >> 13;
    uint32_t f = 0;
    for (int i = 0; i < 6; ++i)
        if (x >> (i * 3) & 1) f |= H_BIT[i];
    return f;
}

// Runs the port's routine on the flags `fin` and compares: `defined` flags
// with the host's, every other flag with the flags going in (left as it was).
#define ASSERT_FLAGS(fg, fin, hf, defined, what)                                                                  \
    do {                                                                                                          \
        const uint32_t got_ = group_bits(fg);                                                                     \
        ASSERT_EQ(got_ &(defined), (hf) & (defined)) << what << " defined flags";                                 \
        ASSERT_EQ(got_ & ~(defined)&ALL, (fin) & ~(defined)&ALL) << what << " undefined flags left as they were"; \
    } while (0)

// 16-bit operand pairs: every pair of byte-sized values with the high byte
// spread, a seeded sample and the edges.
// Stops at the first pair that fails.
template <typename Check>
void for_word_pairs(Check check) {
    auto run = [&](uint32_t a, uint32_t b) {
        if (!::testing::Test::HasFatalFailure()) check(a, b);
    };
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t b = 0; b < 256; ++b) run(a << 8 | (a ^ 0x5A), b);
    std::mt19937 rng(20261219);
    for (int i = 0; i < 200000; ++i) run(rng() & 0xFFFF, rng() & 0xFFFF);
    const uint32_t edges[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
    for (uint32_t a : edges)
        for (uint32_t b : edges) run(a, b);
}

// ---- two-operand and one-operand instructions, as tables -------------------------------------
//
// Each row pairs a port routine with the host instruction it stands for and
// names the flags the processor defines after it; every other flag must be
// left as it was. CMP and TEST store nothing: their rows give back the
// first operand, as the host's register keeps it.

typedef uint32_t (*PortBin)(uint8_t *fg, uint32_t a, uint32_t b, uint32_t cf);
typedef void (*HostBin)(uint32_t a, uint32_t b, uint32_t fin, uint32_t *r, uint32_t *f);

struct BinOp {
    const char *name;
    PortBin port;
    HostBin host;
    uint32_t defined;
};

#define HOST_FN8(fn, insn) \
    void fn(uint32_t a, uint32_t b, uint32_t fin, uint32_t *r, uint32_t *f) { HOST_BIN8(insn, a, b, fin, *r, *f); }
#define HOST_FN16(fn, insn) \
    void fn(uint32_t a, uint32_t b, uint32_t fin, uint32_t *r, uint32_t *f) { HOST_BIN16(insn, a, b, fin, *r, *f); }
#define HOST_UNFN8(fn, insn) \
    void fn(uint32_t a, uint32_t, uint32_t fin, uint32_t *r, uint32_t *f) { HOST_UN8(insn, a, fin, *r, *f); }
#define HOST_UNFN16(fn, insn) \
    void fn(uint32_t a, uint32_t, uint32_t fin, uint32_t *r, uint32_t *f) { HOST_UN16(insn, a, fin, *r, *f); }

HOST_FN8(h_adcb, "adcb")
HOST_FN8(h_sbbb, "sbbb")
HOST_FN8(h_cmpb, "cmpb")
HOST_FN8(h_andb, "andb")
HOST_FN8(h_orb, "orb")
HOST_FN8(h_xorb, "xorb")
HOST_FN8(h_testb, "testb")
HOST_UNFN8(h_incb, "incb")
HOST_UNFN8(h_decb, "decb")
HOST_UNFN8(h_negb, "negb")
HOST_UNFN8(h_notb, "notb")
HOST_FN16(h_andw, "andw")
HOST_FN16(h_orw, "orw")
HOST_FN16(h_xorw, "xorw")
HOST_FN16(h_testw, "testw")
HOST_FN16(h_cmpw, "cmpw")
HOST_FN16(h_imulw, "imulw")
HOST_UNFN16(h_negw, "negw")
HOST_UNFN16(h_notw, "notw")

constexpr uint32_t LOGIC = ALL & ~H_AF;  // AF is undefined after a logic operation

// A port routine as a row's PortBin: `expr` over fg, a, b and cf.
#define PORT_OP(expr)                                                  \
    [](uint8_t *fg, uint32_t a, uint32_t b, uint32_t cf) -> uint32_t { \
        (void)fg, (void)b, (void)cf;                                   \
        return expr;                                                   \
    }

const BinOp kByteOps[] = {
    {"adc8", PORT_OP(adc8(fg, a, b, cf)), h_adcb, ALL},
    {"sbb8", PORT_OP(sbb8(fg, a, b, cf)), h_sbbb, ALL},
    {"cmp8", PORT_OP((cmp8(fg, a, b), a)), h_cmpb, ALL},
    {"and8", PORT_OP(and8(fg, a, b)), h_andb, LOGIC},
    {"or8", PORT_OP(or8(fg, a, b)), h_orb, LOGIC},
    {"xor8", PORT_OP(xor8(fg, a, b)), h_xorb, LOGIC},
    {"test8", PORT_OP((test8(fg, a, b), a)), h_testb, LOGIC},
    {"inc8", PORT_OP(inc8(fg, a)), h_incb, ALL & ~H_CF},
    {"dec8", PORT_OP(dec8(fg, a)), h_decb, ALL & ~H_CF},
    {"neg8", PORT_OP(neg8(fg, a)), h_negb, ALL},
    {"not8", PORT_OP(not8(a)), h_notb, 0},
};

const BinOp kWordOps[] = {
    {"and16", PORT_OP(and16(fg, a, b)), h_andw, LOGIC},
    {"or16", PORT_OP(or16(fg, a, b)), h_orw, LOGIC},
    {"xor16", PORT_OP(xor16(fg, a, b)), h_xorw, LOGIC},
    {"test16", PORT_OP((test16(fg, a, b), a)), h_testw, LOGIC},
    {"cmp16", PORT_OP((cmp16(fg, a, b), a)), h_cmpw, ALL},
    // IMUL r16, r/m16: only CF and OF are defined.
    {"imul16_2", PORT_OP(imul16_2(fg, a, b)), h_imulw, H_CF | H_OF},
    {"neg16", PORT_OP(neg16(fg, a)), h_negw, ALL},
    {"not16", PORT_OP(not16(a)), h_notw, 0},
};

// One operation on one pair, the carry going in as `cf` (also in the flags).
void check_bin(const BinOp &op, uint32_t a, uint32_t b, uint32_t cf) {
    const uint32_t fin = (flags_in(a, b) & ~H_CF) | cf;
    uint8_t fg[6];
    set_group(fg, fin);
    const uint32_t r = op.port(fg, a, b, cf);
    uint32_t hr, hf;
    op.host(a, b, fin, &hr, &hf);
    ASSERT_EQ(r, hr) << op.name << " " << a << "," << b << "," << cf;
    ASSERT_FLAGS(fg, fin, hf, op.defined, op.name << " " << a << "," << b << "," << cf);
}

TEST(InsnSetOracle, ByteOperationsExhaustive) {
    for (const BinOp &op : kByteOps)
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t b = 0; b < 256; ++b)
                for (uint32_t cf = 0; cf < 2; ++cf) ASSERT_NO_FATAL_FAILURE(check_bin(op, a, b, cf));
}

TEST(InsnSetOracle, WordOperations) {
    for (const BinOp &op : kWordOps)
        for_word_pairs([&](uint32_t a, uint32_t b) { ASSERT_NO_FATAL_FAILURE(check_bin(op, a, b, a & 1)); });
}

// ---- shifts and rotates -----------------------------------------------------------------
//
// The processor defines, for a count n (taken modulo 32) that is not 0: the
// result; ZF SF PF of shifts; CF of SHL and SHR for n up to the width and of
// SAR, ROL, ROR, RCL and RCR for every n; OF for n = 1 only. AF after a shift
// is undefined. A count of 0 changes nothing. The values fixed for the rest:
// AF left as it was; OF as the n = 1 rule gives it (SHL: CF XOR the top bit
// of the result; SHR and SAR: 0; ROL and RCL: the top bit XOR CF; ROR and
// RCR: the top two bits XORed); CF of SHL and SHR past the width 0.

typedef uint32_t (*PortShift)(uint8_t *fg, uint32_t v, uint32_t n);
typedef void (*HostShift)(uint32_t v, uint32_t n, uint32_t fin, uint32_t *r, uint32_t *f);
enum OfRule { OF_TOP_XOR_CF, OF_ZERO, OF_TOP_TWO };

struct ShiftOp {
    const char *name;
    PortShift port;
    HostShift host;
    int width;
    bool shift;        // SHL/SHR/SAR: ZF SF PF are set
    bool cf_to_width;  // CF defined only for counts up to the width
    OfRule of;         // OF for counts above 1
};

#define HOST_SHFN8(fn, insn) \
    void fn(uint32_t v, uint32_t n, uint32_t fin, uint32_t *r, uint32_t *f) { HOST_SHIFT8(insn, v, n, fin, *r, *f); }
#define HOST_SHFN16(fn, insn) \
    void fn(uint32_t v, uint32_t n, uint32_t fin, uint32_t *r, uint32_t *f) { HOST_SHIFT16(insn, v, n, fin, *r, *f); }
// A port routine as a row's PortShift: `expr` over fg, v and n.
#define PORT_SHIFT(expr) [](uint8_t *fg, uint32_t v, uint32_t n) -> uint32_t { return expr; }

HOST_SHFN8(h_shlb, "shlb")
HOST_SHFN8(h_shrb, "shrb")
HOST_SHFN8(h_sarb, "sarb")
HOST_SHFN8(h_rolb, "rolb")
HOST_SHFN8(h_rorb, "rorb")
HOST_SHFN8(h_rclb, "rclb")
HOST_SHFN8(h_rcrb, "rcrb")
HOST_SHFN16(h_sarw, "sarw")
HOST_SHFN16(h_rolw, "rolw")
HOST_SHFN16(h_rorw, "rorw")
HOST_SHFN16(h_rclw, "rclw")
HOST_SHFN16(h_rcrw, "rcrw")

const ShiftOp kByteShifts[] = {
    {"shl8", PORT_SHIFT(shl8(fg, v, n)), h_shlb, 8, true, true, OF_TOP_XOR_CF},
    {"shr8", PORT_SHIFT(shr8(fg, v, n)), h_shrb, 8, true, true, OF_ZERO},
    {"sar8", PORT_SHIFT(sar8(fg, v, n)), h_sarb, 8, true, false, OF_ZERO},
    {"rol8", PORT_SHIFT(rol8(fg, v, n)), h_rolb, 8, false, false, OF_TOP_XOR_CF},
    {"ror8", PORT_SHIFT(ror8(fg, v, n)), h_rorb, 8, false, false, OF_TOP_TWO},
    {"rcl8", PORT_SHIFT(rcl8(fg, v, n)), h_rclb, 8, false, false, OF_TOP_XOR_CF},
    {"rcr8", PORT_SHIFT(rcr8(fg, v, n)), h_rcrb, 8, false, false, OF_TOP_TWO},
};

const ShiftOp kWordShifts[] = {
    {"sar16", PORT_SHIFT(sar16(fg, v, n)), h_sarw, 16, true, false, OF_ZERO},
    {"rol16", PORT_SHIFT(rol16(fg, v, n)), h_rolw, 16, false, false, OF_TOP_XOR_CF},
    {"ror16", PORT_SHIFT(ror16(fg, v, n)), h_rorw, 16, false, false, OF_TOP_TWO},
    {"rcl16", PORT_SHIFT(rcl16(fg, v, n)), h_rclw, 16, false, false, OF_TOP_XOR_CF},
    {"rcr16", PORT_SHIFT(rcr16(fg, v, n)), h_rcrw, 16, false, false, OF_TOP_TWO},
};

// One operation on one value and count, against the host and the fixed values.
void check_shift(const ShiftOp &op, uint32_t v, uint32_t n, uint32_t cf) {
    SCOPED_TRACE(std::string(op.name) + " " + std::to_string(v) + " by " + std::to_string(n));
    const uint32_t fin = (flags_in(v, n) & ~H_CF) | cf;
    uint8_t fg[6];
    set_group(fg, fin);
    const uint32_t r = op.port(fg, v, n);
    uint32_t hr, hf;
    op.host(v, n, fin, &hr, &hf);
    ASSERT_EQ(r, hr);
    const uint32_t m = n & 0x1F;
    const uint32_t got = group_bits(fg);
    if (m == 0) {
        ASSERT_EQ(got, fin) << "a count of 0 changes no flag";
        return;
    }
    uint32_t defined = H_CF;
    if (op.shift) defined |= H_ZF | H_SF | H_PF;
    if (m == 1) defined |= H_OF;
    if (op.cf_to_width && m > (uint32_t)op.width) defined &= ~H_CF;
    ASSERT_EQ(got & defined, hf & defined) << "defined flags";
    ASSERT_EQ(got & H_AF, fin & H_AF) << "AF left as it was";
    if (!op.shift) {
        ASSERT_EQ(got & (H_ZF | H_SF | H_PF), fin & (H_ZF | H_SF | H_PF)) << "a rotate keeps ZF SF PF";
    }
    if (op.cf_to_width && m > (uint32_t)op.width) {
        ASSERT_EQ(got & H_CF, 0u) << "CF past the width";
    }
    if (m > 1) {
        const uint32_t top = r >> (op.width - 1) & 1, next = r >> (op.width - 2) & 1;
        const uint32_t of = op.of == OF_ZERO ? 0 : op.of == OF_TOP_TWO ? top ^ next : top ^ fg[FG_CF];
        ASSERT_EQ(fg[FG_OF], of) << "OF past a count of 1";
    }
}

TEST(InsnSetOracle, ByteShiftsAndRotatesEveryCount) {
    for (const ShiftOp &op : kByteShifts)
        for (uint32_t v = 0; v < 256; ++v)
            for (uint32_t n = 0; n < 32; ++n)
                for (uint32_t cf = 0; cf < 2; ++cf) ASSERT_NO_FATAL_FAILURE(check_shift(op, v, n, cf));
}

TEST(InsnSetOracle, WordSarAndRotates) {
    std::mt19937 rng(1993);
    for (const ShiftOp &op : kWordShifts)
        for (int i = 0; i < 20000; ++i) {
            const uint32_t v = i < 16 ? (0x8000u >> i) | (i & 1) : rng() & 0xFFFF;
            for (uint32_t n = 0; n < 32; ++n) ASSERT_NO_FATAL_FAILURE(check_shift(op, v, n, (v ^ n) & 1));
        }
}

// ---- MUL, IMUL, CBW, CWD ------------------------------------------------------------------
//
// After MUL and IMUL only CF and OF are defined; the port leaves the others
// as they were.

TEST(InsnSetOracle, ByteMultiplyExhaustive) {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t fin = flags_in(a, b);
            const uint16_t ax_in = (uint16_t)(0xA500 | a);  // AH is replaced
            CpuContext c{};
            set_group(cpu_flags(&c), fin);
            c.AX = ax_in;
            c.DX = 0x1357;
            mul8(&c, cpu_flags(&c), b);
            uint16_t hax = ax_in;
            uint64_t hf, i = fin | 2u;
            asm volatile(HOST_PRE "mulb %b[v]" HOST_POST
                         : "+a"(hax), [fout] "=&r"(hf)
                         : [v] "q"((uint8_t)b), [fin] "r"(i)
                         : "cc", "memory");
            ASSERT_EQ(c.AX, hax) << "mul8 " << a << "*" << b;
            ASSERT_EQ(c.DX, 0x1357) << "a byte MUL leaves DX";
            ASSERT_FLAGS(cpu_flags(&c), fin, (uint32_t)hf, H_CF | H_OF, "mul8 " << a << "*" << b);

            set_group(cpu_flags(&c), fin);
            c.AX = ax_in;
            imul8(&c, cpu_flags(&c), b);
            hax = ax_in;
            asm volatile(HOST_PRE "imulb %b[v]" HOST_POST
                         : "+a"(hax), [fout] "=&r"(hf)
                         : [v] "q"((uint8_t)b), [fin] "r"(i)
                         : "cc", "memory");
            ASSERT_EQ(c.AX, hax) << "imul8 " << a << "*" << b;
            ASSERT_FLAGS(cpu_flags(&c), fin, (uint32_t)hf, H_CF | H_OF, "imul8 " << a << "*" << b);
        }
    }
}

TEST(InsnSetOracle, WordMultiply) {
    for_word_pairs([](uint32_t a, uint32_t b) {
        const uint32_t fin = flags_in(a, b);
        CpuContext c{};
        set_group(cpu_flags(&c), fin);
        c.AX = (uint16_t)a;
        c.DX = 0xDEAD;
        mul16(&c, cpu_flags(&c), b);
        uint16_t hax = (uint16_t)a, hdx = 0xDEAD;
        uint64_t hf, i = fin | 2u;
        asm volatile(HOST_PRE "mulw %w[v]" HOST_POST
                     : "+a"(hax), "+d"(hdx), [fout] "=&r"(hf)
                     : [v] "r"((uint16_t)b), [fin] "r"(i)
                     : "cc", "memory");
        ASSERT_EQ(c.AX, hax) << "mul16 " << a << "*" << b;
        ASSERT_EQ(c.DX, hdx) << "mul16 " << a << "*" << b;
        ASSERT_FLAGS(cpu_flags(&c), fin, (uint32_t)hf, H_CF | H_OF, "mul16 " << a << "*" << b);

        set_group(cpu_flags(&c), fin);
        c.AX = (uint16_t)a;
        c.DX = 0xDEAD;
        imul16(&c, cpu_flags(&c), b);
        hax = (uint16_t)a;
        hdx = 0xDEAD;
        asm volatile(HOST_PRE "imulw %w[v]" HOST_POST
                     : "+a"(hax), "+d"(hdx), [fout] "=&r"(hf)
                     : [v] "r"((uint16_t)b), [fin] "r"(i)
                     : "cc", "memory");
        ASSERT_EQ(c.AX, hax) << "imul16 " << a << "*" << b;
        ASSERT_EQ(c.DX, hdx) << "imul16 " << a << "*" << b;
        ASSERT_FLAGS(cpu_flags(&c), fin, (uint32_t)hf, H_CF | H_OF, "imul16 " << a << "*" << b);

        uint8_t fg[6];
        set_group(fg, fin);
        const uint16_t r = imul16_2(fg, a, b);
        uint32_t hr, hf2;
        HOST_BIN16("imulw", a, b, fin, hr, hf2);
        ASSERT_EQ(r, hr) << "imul16_2 " << a << "*" << b;
        ASSERT_FLAGS(fg, fin, hf2, H_CF | H_OF, "imul16_2 " << a << "*" << b);
    });
}

TEST(InsnSetOracle, SignExtension) {
    for (uint32_t v = 0; v < 0x10000; ++v) {
        CpuContext c{};
        c.AX = (uint16_t)v;
        c.DX = 0x4242;
        c.CF = c.ZF = c.SF = c.OF = c.PF = c.AF = 1;
        cbw(&c);
        uint16_t hax = (uint16_t)v;
        asm volatile("cbtw" : "+a"(hax));
        ASSERT_EQ(c.AX, hax) << v;
        ASSERT_EQ(c.DX, 0x4242) << "CBW leaves DX";
        c.AX = (uint16_t)v;
        cwd(&c);
        uint16_t hdx = 0x4242;
        hax = (uint16_t)v;
        asm volatile("cwtd" : "+a"(hax), "+d"(hdx));
        ASSERT_EQ(c.DX, hdx) << v;
        ASSERT_EQ(c.AX, (uint16_t)v) << "CWD leaves AX";
        ASSERT_EQ(c.CF + c.ZF + c.SF + c.OF + c.PF + c.AF, 6) << "no flag changes";
    }
}

// ---- DIV and IDIV of a byte ------------------------------------------------------------------

TEST(InsnSetOracle, ByteDivisionEveryDividendFitting) {
    // Every divisor and a spread of dividends; only those whose quotient fits
    // (the host faults on the others, the port's fault is tested below).
    std::mt19937 rng(58);
    for (uint32_t d = 1; d < 256; ++d) {
        for (int i = 0; i < 1024; ++i) {
            const uint16_t ax = i < 256 ? (uint16_t)(i << 8 | i) : (uint16_t)rng();
            if (ax / d <= 0xFF) {
                CpuContext c{};
                c.AX = ax;
                c.CF = c.ZF = c.SF = c.OF = c.PF = c.AF = 1;
                div8(&c, (uint8_t)d, 0);
                uint16_t hax = ax;
                asm volatile("divb %b1" : "+a"(hax) : "q"((uint8_t)d) : "cc");
                ASSERT_EQ(c.AX, hax) << "div8 " << ax << "/" << d;
                ASSERT_EQ(c.CF + c.ZF + c.SF + c.OF + c.PF + c.AF, 6) << "a division leaves every flag";
            }
            const int32_t q = (int16_t)ax / (int8_t)d;
            if (q >= -128 && q <= 127) {
                CpuContext c{};
                c.AX = ax;
                idiv8(&c, (uint8_t)d, 0);
                uint16_t hax = ax;
                asm volatile("idivb %b1" : "+a"(hax) : "q"((uint8_t)d) : "cc");
                ASSERT_EQ(c.AX, hax) << "idiv8 " << (int16_t)ax << "/" << (int)(int8_t)d;
            }
        }
    }
}

struct ByteDivCase {
    bool is_signed;
    uint16_t ax;
    uint8_t divisor;
    bool faults;
    uint16_t ax_after;  // AH remainder, AL quotient
};

const ByteDivCase kByteDiv[] = {
    {false, 0x0007, 2, false, 0x0103},   {false, 0x01FF, 2, false, 0x01FF},  // 511 / 2 = 255 r 1
    {false, 0x0200, 2, true, 0},         {false, 0x0005, 0, true, 0},
    {true, 0xFF80, 1, false, 0x0080},    {true, 0x0080, 1, true, 0},        // -128 fits, +128 does not
    {true, 0x8000, 0xFF, true, 0},       {true, 0xFFF9, 2, false, 0xFFFD},  // -7 / 2 = -3 r -1
    {true, 0x0007, 0xFE, false, 0x01FD}, {true, 0x0010, 0, true, 0},        // 7 / -2 = -3 r 1
};

TEST(InsnSetRoutines, ByteDivisionResultsAndFaults) {
    for (const ByteDivCase &dc : kByteDiv) {
        SCOPED_TRACE(std::to_string(dc.ax) + "/" + std::to_string(dc.divisor) + (dc.is_signed ? " signed" : ""));
        CpuContext c{};
        c.AX = dc.ax;
        c.DX = 0x7777;
        jmp_buf trap;
        volatile int code = setjmp(trap);
        if (code == 0) {
            rt_trap = &trap;
            if (dc.is_signed)
                idiv8(&c, dc.divisor, 0x0ABCD);
            else
                div8(&c, dc.divisor, 0x0ABCD);
        }
        rt_trap = nullptr;
        if (dc.faults) {
            EXPECT_EQ(code, 2);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(c.AX, dc.ax_after);
            EXPECT_EQ(c.DX, 0x7777) << "a byte division leaves DX";
        }
    }
}

TEST(InsnSetRoutinesDeath, ByteDivideErrorReport) {
    CpuContext c{};
    c.AX = 0x0300;
    EXPECT_EXIT(div8(&c, 2, 0x01A2B), ::testing::ExitedWithCode(1), "do2: recomp fault 2 \\(div8\\) at image 01A2B");
    EXPECT_EXIT(idiv8(&c, 0, 0x00042), ::testing::ExitedWithCode(1), "do2: recomp fault 2 \\(idiv8\\) at image 00042");
}

// ---- condition tests ---------------------------------------------------------------------------
//
// The host's own SETcc on the flags its CMP or TEST left is the oracle for
// cc_* on the flags cmp8/cmp16/test8/test16 left.

#define HOST_SETCC(cc, f, out)                                                                     \
    do {                                                                                           \
        uint64_t i_ = (uint64_t)((f) | 2u);                                                        \
        uint8_t o_;                                                                                \
        asm volatile("subq $128, %%rsp\n\tpushq %q1\n\tpopfq\n\tset" cc " %b0\n\taddq $128, %%rsp" \
                     : "=q"(o_)                                                                    \
                     : "r"(i_)                                                                     \
                     : "cc", "memory");                                                            \
        out = o_;                                                                                  \
    } while (0)

typedef bool (*CcFn)(const uint8_t *);

void check_conditions(const uint8_t *fg, uint32_t hf, const char *after, uint32_t a, uint32_t b) {
    uint8_t h[16];
    HOST_SETCC("e", hf, h[0]);
    HOST_SETCC("ne", hf, h[1]);
    HOST_SETCC("b", hf, h[2]);
    HOST_SETCC("ae", hf, h[3]);
    HOST_SETCC("be", hf, h[4]);
    HOST_SETCC("a", hf, h[5]);
    HOST_SETCC("l", hf, h[6]);
    HOST_SETCC("ge", hf, h[7]);
    HOST_SETCC("le", hf, h[8]);
    HOST_SETCC("g", hf, h[9]);
    HOST_SETCC("s", hf, h[10]);
    HOST_SETCC("ns", hf, h[11]);
    HOST_SETCC("o", hf, h[12]);
    HOST_SETCC("no", hf, h[13]);
    HOST_SETCC("p", hf, h[14]);
    HOST_SETCC("np", hf, h[15]);
    static const CcFn kCc[16] = {cc_e,  cc_ne, cc_b, cc_ae, cc_be, cc_a,  cc_l, cc_ge,
                                 cc_le, cc_g,  cc_s, cc_ns, cc_o,  cc_no, cc_p, cc_np};
    static const char *const kName[16] = {"e",  "ne", "b", "ae", "be", "a",  "l", "ge",
                                          "le", "g",  "s", "ns", "o",  "no", "p", "np"};
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(kCc[i](fg), h[i] != 0) << "cc_" << kName[i] << " after " << after << " " << a << "," << b;
}

TEST(InsnSetOracle, ConditionsAfterByteCompareAndTest) {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) {
            uint8_t fg[6] = {0};
            uint32_t hr, hf;
            cmp8(fg, a, b);
            HOST_BIN8("cmpb", a, b, 0, hr, hf);
            check_conditions(fg, hf, "cmp8", a, b);
            test8(fg, a, b);
            HOST_BIN8("testb", a, b, 0, hr, hf);
            check_conditions(fg, hf & ~H_AF, "test8", a, b);
            (void)hr;
        }
    }
}

TEST(InsnSetOracle, ConditionsAfterWordCompareAndTest) {
    for_word_pairs([](uint32_t a, uint32_t b) {
        uint8_t fg[6] = {0};
        uint32_t hr, hf;
        cmp16(fg, a, b);
        HOST_BIN16("cmpw", a, b, 0, hr, hf);
        check_conditions(fg, hf, "cmp16", a, b);
        test16(fg, a, b);
        HOST_BIN16("testw", a, b, 0, hr, hf);
        check_conditions(fg, hf & ~H_AF, "test16", a, b);
        (void)hr;
    });
}

}  // namespace
