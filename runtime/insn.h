// The instruction routines, with the exact results and flags of the
// x86 instructions they stand for. Inline translations produce the same
// values, including the fixed values chosen where the 8086 leaves a flag
// undefined. `fg` points at a flag group: CF ZF SF OF PF AF.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"
#include "runtime/memory.h"

// Parity flag: 1 when the low eight bits hold an even number of ones (on x86
// hosts a test and the host's own parity flag).
inline uint8_t insn_parity(uint32_t r) { return (uint8_t)(__builtin_parity(r & 0xFF) ^ 1); }

// The push of every guest call and PUSH: SP drops by 2 (wrapping), then the
// word goes to SS:SP through the memory rule. Inline: every call routine
// pushes. When both bytes lie in conventional memory below the VGA window
// without wrapping inside the stack segment, they are two plain stores and
// two counted writes, as the rule leaves them.
inline void push16(CpuContext *c, uint16_t value) {
    const uint16_t sp = (uint16_t)(c->SP - 2);
    c->SP = sp;
    const uint32_t lin = mem_linear(c->SS, sp);
    if (sp != 0xFFFF && lin + 2 <= 0xA0000u) {
        ram[lin] = (uint8_t)value;
        ram[lin + 1] = (uint8_t)(value >> 8);
        g_mem_writes += 2;
        return;
    }
    mem_wr16(c->SS, sp, value);
}

inline uint16_t pop16(CpuContext *c) {
    const uint16_t v = mem_rd16(c->SS, c->SP);
    c->SP = (uint16_t)(c->SP + 2);
    return v;
}

inline uint16_t rd16(uint16_t seg, uint16_t off) { return mem_rd16(seg, off); }
inline void wr16(uint16_t seg, uint16_t off, uint16_t value) { mem_wr16(seg, off, value); }
inline void wr8(uint16_t seg, uint16_t off, uint8_t value) { mem_wr8(seg, off, value); }

// Zero, sign and parity of an 8- or 16-bit result.
inline void insn_zsp8(uint8_t *fg, uint32_t r) {
    fg[FG_ZF] = (r & 0xFF) == 0;
    fg[FG_SF] = (r >> 7) & 1;
    fg[FG_PF] = insn_parity(r);
}

inline void insn_zsp16(uint8_t *fg, uint32_t r) {
    fg[FG_ZF] = (r & 0xFFFF) == 0;
    fg[FG_SF] = (r >> 15) & 1;
    fg[FG_PF] = insn_parity(r);
}

// Zero, sign and parity of a result of `bits` width (8 or 16).
inline void insn_zsp(uint8_t *fg, uint32_t r, int bits) {
    if (bits == 8)
        insn_zsp8(fg, r);
    else
        insn_zsp16(fg, r);
}

// The arithmetic routines. Inline: translated code calls them in its inner
// loops, and inline the compiler drops the flag stores that the next flag
// writer overwrites before anything reads them (the flag group is a local of
// the translated function), while every flag that a reader, a call, an
// interrupt, a poll or a return sees is the exact one.

// Addition of `bits` width: r = a + b + carry-in, untruncated.
inline uint32_t insn_add(uint8_t *fg, uint32_t a, uint32_t b, uint32_t cin, int bits) {
    const uint32_t r = a + b + (cin & 1);
    fg[FG_CF] = (r >> bits) & 1;
    fg[FG_OF] = (((r ^ a) & (r ^ b)) >> (bits - 1)) & 1;
    fg[FG_AF] = ((a ^ b ^ r) >> 4) & 1;
    insn_zsp(fg, r, bits);
    return r;
}

// Subtraction of `bits` width: r = a - b - borrow-in as a 32-bit value.
inline uint32_t insn_sub(uint8_t *fg, uint32_t a, uint32_t b, uint32_t bin, int bits) {
    const uint32_t r = a - b - (bin & 1);
    fg[FG_CF] = a < b + (bin & 1);
    fg[FG_OF] = (((a ^ b) & (a ^ r)) >> (bits - 1)) & 1;
    fg[FG_AF] = ((a ^ b ^ r) >> 4) & 1;
    insn_zsp(fg, r, bits);
    return r;
}

inline uint8_t add8(uint8_t *fg, uint32_t a, uint32_t b) { return (uint8_t)insn_add(fg, a, b, 0, 8); }

inline uint16_t add16(uint8_t *fg, uint32_t a, uint32_t b, uint32_t carry_in) {
    return (uint16_t)insn_add(fg, a, b, carry_in, 16);
}

inline uint8_t sub8(uint8_t *fg, uint32_t a, uint32_t b) { return (uint8_t)insn_sub(fg, a, b, 0, 8); }

inline uint16_t sub16(uint8_t *fg, uint32_t a, uint32_t b, uint32_t borrow_in) {
    return (uint16_t)insn_sub(fg, a, b, borrow_in, 16);
}

// INC and DEC of a word: CF kept.
inline uint16_t inc16(uint8_t *fg, uint32_t value) {
    const uint32_t r = (value + 1) & 0xFFFF;
    fg[FG_OF] = value == 0x7FFF;
    fg[FG_AF] = ((value ^ r) >> 4) & 1;
    insn_zsp16(fg, r);
    return (uint16_t)r;
}

inline uint16_t dec16(uint8_t *fg, uint32_t value) {
    const uint32_t r = (value - 1) & 0xFFFF;
    fg[FG_OF] = value == 0x8000;
    fg[FG_AF] = ((value ^ r) >> 4) & 1;
    insn_zsp16(fg, r);
    return (uint16_t)r;
}

// SHL and SHR of a word; a count of 0 changes nothing, flags included.
inline uint16_t shl16(uint8_t *fg, uint32_t value, uint32_t count) {
    const uint32_t n = count & 0x1F;
    if (n == 0) return (uint16_t)value;
    const uint32_t r = value << n;
    const uint32_t res = r & 0xFFFF;
    fg[FG_CF] = n <= 16 ? (r >> 16) & 1 : 0;
    fg[FG_OF] = fg[FG_CF] ^ ((res >> 15) & 1);
    insn_zsp16(fg, res);
    return (uint16_t)res;
}

inline uint16_t shr16(uint8_t *fg, uint32_t value, uint32_t count) {
    const uint32_t n = count & 0x1F;
    if (n == 0) return (uint16_t)value;
    const uint32_t res = n <= 15 ? value >> n : 0;
    fg[FG_CF] = n <= 16 ? (value >> (n - 1)) & 1 : 0;
    fg[FG_OF] = n == 1 ? (value >> 15) & 1 : 0;
    insn_zsp16(fg, res);
    return (uint16_t)res;
}

// DIV and IDIV: a zero divisor or a quotient past the register ends in the
// divide fault at the division's image address. When rt_divide_log is set,
// every division first hands it that address, so a division that no input
// can fault still shows where it stands.
extern void (*rt_divide_log)(uint32_t image_addr);
void div16(CpuContext *c, uint16_t divisor, uint32_t image_addr);
void idiv16(CpuContext *c, uint16_t divisor, uint32_t image_addr);

// ---- the rest of the instruction set the game's code uses ---------------------------
//
// Inline: these stand in the middle of translated loops. Where the processor
// leaves a flag undefined, the value is fixed here once for all translated
// code, as shl16 and shr16 fix theirs:
//   - AF after a logic operation or a shift, and ZF SF PF AF after MUL and
//     IMUL, are left as they were;
//   - OF after a shift or rotate by more than one is what the rule for a
//     count of 1 gives (SHL: CF XOR the top bit of the result; SHR and SAR:
//     0; rotates as noted there);
//   - CF after SHL or SHR past the operand's width is 0.

// ADC and SBB of bytes (add8 and sub8 are the forms without carry).
inline uint8_t adc8(uint8_t *fg, uint32_t a, uint32_t b, uint32_t cin) {
    a &= 0xFF;
    b &= 0xFF;
    uint32_t r = a + b + (cin & 1);
    fg[FG_CF] = (r >> 8) & 1;
    fg[FG_OF] = (((r ^ a) & (r ^ b)) >> 7) & 1;
    fg[FG_AF] = ((a ^ b ^ r) >> 4) & 1;
    insn_zsp8(fg, r);
    return (uint8_t)r;
}

inline uint8_t sbb8(uint8_t *fg, uint32_t a, uint32_t b, uint32_t bin) {
    a &= 0xFF;
    b &= 0xFF;
    uint32_t r = a - b - (bin & 1);
    fg[FG_CF] = a < b + (bin & 1);
    fg[FG_OF] = (((a ^ b) & (a ^ r)) >> 7) & 1;
    fg[FG_AF] = ((a ^ b ^ r) >> 4) & 1;
    insn_zsp8(fg, r);
    return (uint8_t)r;
}

// CMP: the flags of the subtraction, nothing stored.
inline void cmp8(uint8_t *fg, uint32_t a, uint32_t b) { (void)sbb8(fg, a, b, 0); }
inline void cmp16(uint8_t *fg, uint32_t a, uint32_t b) { (void)sub16(fg, a, b, 0); }

// INC and DEC of a byte: CF kept.
inline uint8_t inc8(uint8_t *fg, uint32_t value) {
    uint32_t v = value & 0xFF, r = (v + 1) & 0xFF;
    fg[FG_OF] = v == 0x7F;
    fg[FG_AF] = ((v ^ r) >> 4) & 1;
    insn_zsp8(fg, r);
    return (uint8_t)r;
}

inline uint8_t dec8(uint8_t *fg, uint32_t value) {
    uint32_t v = value & 0xFF, r = (v - 1) & 0xFF;
    fg[FG_OF] = v == 0x80;
    fg[FG_AF] = ((v ^ r) >> 4) & 1;
    insn_zsp8(fg, r);
    return (uint8_t)r;
}

// NEG: 0 - x; CF is set unless x is 0.
inline uint8_t neg8(uint8_t *fg, uint32_t value) { return sbb8(fg, 0, value, 0); }
inline uint16_t neg16(uint8_t *fg, uint32_t value) { return sub16(fg, 0, value & 0xFFFF, 0); }

// NOT changes no flag.
inline uint8_t not8(uint32_t value) { return (uint8_t)~value; }
inline uint16_t not16(uint32_t value) { return (uint16_t)~value; }

// AND, OR, XOR, TEST: CF = OF = 0, ZF SF PF of the result, AF kept.
inline uint8_t insn_logic8(uint8_t *fg, uint32_t r) {
    fg[FG_CF] = fg[FG_OF] = 0;
    insn_zsp8(fg, r);
    return (uint8_t)r;
}

inline uint16_t insn_logic16(uint8_t *fg, uint32_t r) {
    fg[FG_CF] = fg[FG_OF] = 0;
    insn_zsp16(fg, r);
    return (uint16_t)r;
}

inline uint8_t and8(uint8_t *fg, uint32_t a, uint32_t b) { return insn_logic8(fg, a & b & 0xFF); }
inline uint8_t or8(uint8_t *fg, uint32_t a, uint32_t b) { return insn_logic8(fg, (a | b) & 0xFF); }
inline uint8_t xor8(uint8_t *fg, uint32_t a, uint32_t b) { return insn_logic8(fg, (a ^ b) & 0xFF); }
inline void test8(uint8_t *fg, uint32_t a, uint32_t b) { (void)insn_logic8(fg, a & b & 0xFF); }
inline uint16_t and16(uint8_t *fg, uint32_t a, uint32_t b) { return insn_logic16(fg, a & b & 0xFFFF); }
inline uint16_t or16(uint8_t *fg, uint32_t a, uint32_t b) { return insn_logic16(fg, (a | b) & 0xFFFF); }
inline uint16_t xor16(uint8_t *fg, uint32_t a, uint32_t b) { return insn_logic16(fg, (a ^ b) & 0xFFFF); }
inline void test16(uint8_t *fg, uint32_t a, uint32_t b) { (void)insn_logic16(fg, a & b & 0xFFFF); }

// Shifts of bytes and SAR. The count is taken modulo 32 as the 80286 and
// later take it; a count of 0 changes nothing, flags included.
inline uint8_t shl8(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = count & 0x1F, v = value & 0xFF;
    if (n == 0) return (uint8_t)v;
    uint32_t r = n <= 8 ? v << n : 0;
    fg[FG_CF] = n <= 8 ? (r >> 8) & 1 : 0;
    fg[FG_OF] = fg[FG_CF] ^ ((r >> 7) & 1);
    insn_zsp8(fg, r);
    return (uint8_t)r;
}

inline uint8_t shr8(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = count & 0x1F, v = value & 0xFF;
    if (n == 0) return (uint8_t)v;
    uint32_t r = n <= 7 ? v >> n : 0;
    fg[FG_CF] = n <= 8 ? (v >> (n - 1)) & 1 : 0;
    fg[FG_OF] = n == 1 ? (v >> 7) & 1 : 0;
    insn_zsp8(fg, r);
    return (uint8_t)r;
}

inline uint8_t sar8(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = count & 0x1F;
    if (n == 0) return (uint8_t)value;
    int32_t v = (int8_t)(uint8_t)value;
    uint32_t k = n < 8 ? n : 8;
    fg[FG_CF] = (uint8_t)((v >> (k - 1)) & 1);
    uint32_t r = (uint32_t)(v >> k) & 0xFF;
    fg[FG_OF] = 0;
    insn_zsp8(fg, r);
    return (uint8_t)r;
}

inline uint16_t sar16(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = count & 0x1F;
    if (n == 0) return (uint16_t)value;
    int32_t v = (int16_t)(uint16_t)value;
    uint32_t k = n < 16 ? n : 16;
    fg[FG_CF] = (uint8_t)((v >> (k - 1)) & 1);
    uint32_t r = (uint32_t)(v >> k) & 0xFFFF;
    fg[FG_OF] = 0;
    insn_zsp16(fg, r);
    return (uint16_t)r;
}

// Rotates: only CF and OF change. ROL and ROR take the count modulo 32 and
// rotate by it modulo the width; a count that is a multiple of the width but
// not 0 still sets CF from the result. OF is set as the count-1 rule gives
// it for every count (the processor defines it for a count of 1 only).
inline uint8_t rol8(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = count & 0x1F, v = value & 0xFF;
    if (n == 0) return (uint8_t)v;
    uint32_t k = n & 7;
    uint32_t r = ((v << k) | (v >> ((8 - k) & 7))) & 0xFF;
    fg[FG_CF] = r & 1;
    fg[FG_OF] = ((r >> 7) ^ r) & 1;
    return (uint8_t)r;
}

inline uint16_t rol16(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = count & 0x1F, v = value & 0xFFFF;
    if (n == 0) return (uint16_t)v;
    uint32_t k = n & 15;
    uint32_t r = ((v << k) | (v >> ((16 - k) & 15))) & 0xFFFF;
    fg[FG_CF] = r & 1;
    fg[FG_OF] = ((r >> 15) ^ r) & 1;
    return (uint16_t)r;
}

inline uint8_t ror8(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = count & 0x1F, v = value & 0xFF;
    if (n == 0) return (uint8_t)v;
    uint32_t k = n & 7;
    uint32_t r = ((v >> k) | (v << ((8 - k) & 7))) & 0xFF;
    fg[FG_CF] = (r >> 7) & 1;
    fg[FG_OF] = ((r >> 7) ^ (r >> 6)) & 1;
    return (uint8_t)r;
}

inline uint16_t ror16(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = count & 0x1F, v = value & 0xFFFF;
    if (n == 0) return (uint16_t)v;
    uint32_t k = n & 15;
    uint32_t r = ((v >> k) | (v << ((16 - k) & 15))) & 0xFFFF;
    fg[FG_CF] = (r >> 15) & 1;
    fg[FG_OF] = ((r >> 15) ^ (r >> 14)) & 1;
    return (uint16_t)r;
}

// RCL and RCR rotate through CF: the count modulo 32, then modulo 9 or 17.
inline uint8_t rcl8(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = (count & 0x1F) % 9;
    if ((count & 0x1F) == 0) return (uint8_t)value;
    uint32_t v = (value & 0xFF) | (uint32_t)(fg[FG_CF] & 1) << 8;  // 9-bit quantity
    if (n) v = ((v << n) | (v >> (9 - n))) & 0x1FF;
    fg[FG_CF] = (v >> 8) & 1;
    fg[FG_OF] = ((v >> 7) ^ (v >> 8)) & 1;
    return (uint8_t)v;
}

inline uint16_t rcl16(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = (count & 0x1F) % 17;
    if ((count & 0x1F) == 0) return (uint16_t)value;
    uint32_t v = (value & 0xFFFF) | (uint32_t)(fg[FG_CF] & 1) << 16;  // 17-bit quantity
    if (n) v = ((v << n) | (v >> (17 - n))) & 0x1FFFF;
    fg[FG_CF] = (v >> 16) & 1;
    fg[FG_OF] = ((v >> 15) ^ (v >> 16)) & 1;
    return (uint16_t)v;
}

inline uint8_t rcr8(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = (count & 0x1F) % 9;
    if ((count & 0x1F) == 0) return (uint8_t)value;
    uint32_t v = (value & 0xFF) | (uint32_t)(fg[FG_CF] & 1) << 8;
    if (n) v = ((v >> n) | (v << (9 - n))) & 0x1FF;
    fg[FG_CF] = (v >> 8) & 1;
    fg[FG_OF] = ((v >> 7) ^ (v >> 6)) & 1;
    return (uint8_t)v;
}

inline uint16_t rcr16(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = (count & 0x1F) % 17;
    if ((count & 0x1F) == 0) return (uint16_t)value;
    uint32_t v = (value & 0xFFFF) | (uint32_t)(fg[FG_CF] & 1) << 16;
    if (n) v = ((v >> n) | (v << (17 - n))) & 0x1FFFF;
    fg[FG_CF] = (v >> 16) & 1;
    fg[FG_OF] = ((v >> 15) ^ (v >> 14)) & 1;
    return (uint16_t)v;
}

// CBW and CWD: sign extension, no flags.
inline void cbw(CpuContext *c) { c->AX = (uint16_t)(int16_t)(int8_t)(uint8_t)c->AX; }
inline void cwd(CpuContext *c) { c->DX = (c->AX & 0x8000) ? 0xFFFF : 0x0000; }

// MUL and IMUL, one operand: AX = AL * v (bytes) or DX:AX = AX * v (words).
// CF = OF = the upper half is significant (MUL: nonzero; IMUL: not the sign
// extension of the lower half). The other flags are left as they were.
inline void mul8(CpuContext *c, uint8_t *fg, uint32_t v) {
    uint32_t p = (uint32_t)(uint8_t)c->AX * (v & 0xFF);
    c->AX = (uint16_t)p;
    fg[FG_CF] = fg[FG_OF] = (p >> 8) != 0;
}

inline void mul16(CpuContext *c, uint8_t *fg, uint32_t v) {
    uint32_t p = (uint32_t)c->AX * (v & 0xFFFF);
    c->AX = (uint16_t)p;
    c->DX = (uint16_t)(p >> 16);
    fg[FG_CF] = fg[FG_OF] = (p >> 16) != 0;
}

inline void imul8(CpuContext *c, uint8_t *fg, uint32_t v) {
    int32_t p = (int32_t)(int8_t)(uint8_t)c->AX * (int32_t)(int8_t)(uint8_t)v;
    c->AX = (uint16_t)p;
    fg[FG_CF] = fg[FG_OF] = p != (int32_t)(int8_t)p;
}

inline void imul16(CpuContext *c, uint8_t *fg, uint32_t v) {
    int32_t p = (int32_t)(int16_t)c->AX * (int32_t)(int16_t)(uint16_t)v;
    c->AX = (uint16_t)p;
    c->DX = (uint16_t)((uint32_t)p >> 16);
    fg[FG_CF] = fg[FG_OF] = p != (int32_t)(int16_t)p;
}

// IMUL r16, r/m16 [, imm]: the low word of the signed product; CF = OF = the
// product does not fit in 16 bits.
inline uint16_t imul16_2(uint8_t *fg, uint32_t a, uint32_t b) {
    int32_t p = (int32_t)(int16_t)(uint16_t)a * (int32_t)(int16_t)(uint16_t)b;
    fg[FG_CF] = fg[FG_OF] = p != (int32_t)(int16_t)p;
    return (uint16_t)p;
}

// DIV and IDIV of a byte: AL = AX / v, AH = AX % v; a zero divisor or a
// quotient that does not fit faults with fault code 2. No flag changes.
void div8(CpuContext *c, uint8_t divisor, uint32_t image_addr);
void idiv8(CpuContext *c, uint8_t divisor, uint32_t image_addr);

// ---- condition tests of the Jcc family, on the flags a CMP, TEST or
// arithmetic instruction left ------------------------------------------------

inline bool cc_e(const uint8_t *fg) { return fg[FG_ZF]; }                             // JE / JZ
inline bool cc_ne(const uint8_t *fg) { return !fg[FG_ZF]; }                           // JNE / JNZ
inline bool cc_b(const uint8_t *fg) { return fg[FG_CF]; }                             // JB / JC
inline bool cc_ae(const uint8_t *fg) { return !fg[FG_CF]; }                           // JAE / JNC
inline bool cc_be(const uint8_t *fg) { return fg[FG_CF] || fg[FG_ZF]; }               // JBE
inline bool cc_a(const uint8_t *fg) { return !fg[FG_CF] && !fg[FG_ZF]; }              // JA
inline bool cc_l(const uint8_t *fg) { return fg[FG_SF] != fg[FG_OF]; }                // JL
inline bool cc_ge(const uint8_t *fg) { return fg[FG_SF] == fg[FG_OF]; }               // JGE
inline bool cc_le(const uint8_t *fg) { return fg[FG_ZF] || fg[FG_SF] != fg[FG_OF]; }  // JLE
inline bool cc_g(const uint8_t *fg) { return !fg[FG_ZF] && fg[FG_SF] == fg[FG_OF]; }  // JG
inline bool cc_s(const uint8_t *fg) { return fg[FG_SF]; }                             // JS
inline bool cc_ns(const uint8_t *fg) { return !fg[FG_SF]; }                           // JNS
inline bool cc_o(const uint8_t *fg) { return fg[FG_OF]; }                             // JO
inline bool cc_no(const uint8_t *fg) { return !fg[FG_OF]; }                           // JNO
inline bool cc_p(const uint8_t *fg) { return fg[FG_PF]; }                             // JP
inline bool cc_np(const uint8_t *fg) { return !fg[FG_PF]; }                           // JNP

// ---- string instructions ------------------------------------------------------------
//
// Over the memory rule, byte by byte (a word is its low byte, then its high
// byte at the next offset within the segment). SI and DI step by the operand
// size, down when DF is set, and wrap at 64 KiB. The source is DS:SI unless a
// segment override names another segment (the two-argument forms); the
// destination is always ES:DI. A REP form with CX = 0 does nothing; REPE and
// REPNE stop after the element whose comparison ends the run, with CX counted
// down for it. These forms do not poll: the game's string instructions are
// short blocks.

inline int16_t insn_str_step(const CpuContext *c, int size) { return (int16_t)(c->DF ? -size : size); }

inline void movsb(CpuContext *c, uint16_t src_seg) {
    mem_wr8(c->ES, c->DI, mem_rd8(src_seg, c->SI));
    int16_t d = insn_str_step(c, 1);
    c->SI = (uint16_t)(c->SI + d);
    c->DI = (uint16_t)(c->DI + d);
}

inline void movsw(CpuContext *c, uint16_t src_seg) {
    mem_wr16(c->ES, c->DI, mem_rd16(src_seg, c->SI));
    int16_t d = insn_str_step(c, 2);
    c->SI = (uint16_t)(c->SI + d);
    c->DI = (uint16_t)(c->DI + d);
}

inline void stosb(CpuContext *c) {
    mem_wr8(c->ES, c->DI, (uint8_t)c->AX);
    c->DI = (uint16_t)(c->DI + insn_str_step(c, 1));
}

inline void stosw(CpuContext *c) {
    mem_wr16(c->ES, c->DI, c->AX);
    c->DI = (uint16_t)(c->DI + insn_str_step(c, 2));
}

inline void lodsb(CpuContext *c, uint16_t src_seg) {
    set_lo8(c->AX, mem_rd8(src_seg, c->SI));
    c->SI = (uint16_t)(c->SI + insn_str_step(c, 1));
}

inline void lodsw(CpuContext *c, uint16_t src_seg) {
    c->AX = mem_rd16(src_seg, c->SI);
    c->SI = (uint16_t)(c->SI + insn_str_step(c, 2));
}

// CMPS compares the source with the destination: flags of [src] - [ES:DI].
inline void cmpsb(CpuContext *c, uint8_t *fg, uint16_t src_seg) {
    cmp8(fg, mem_rd8(src_seg, c->SI), mem_rd8(c->ES, c->DI));
    int16_t d = insn_str_step(c, 1);
    c->SI = (uint16_t)(c->SI + d);
    c->DI = (uint16_t)(c->DI + d);
}

inline void cmpsw(CpuContext *c, uint8_t *fg, uint16_t src_seg) {
    cmp16(fg, mem_rd16(src_seg, c->SI), mem_rd16(c->ES, c->DI));
    int16_t d = insn_str_step(c, 2);
    c->SI = (uint16_t)(c->SI + d);
    c->DI = (uint16_t)(c->DI + d);
}

// SCAS compares AL or AX with the destination: flags of AL - [ES:DI].
inline void scasb(CpuContext *c, uint8_t *fg) {
    cmp8(fg, (uint8_t)c->AX, mem_rd8(c->ES, c->DI));
    c->DI = (uint16_t)(c->DI + insn_str_step(c, 1));
}

inline void scasw(CpuContext *c, uint8_t *fg) {
    cmp16(fg, c->AX, mem_rd16(c->ES, c->DI));
    c->DI = (uint16_t)(c->DI + insn_str_step(c, 2));
}

inline void movsb(CpuContext *c) { movsb(c, c->DS); }
inline void movsw(CpuContext *c) { movsw(c, c->DS); }
inline void lodsb(CpuContext *c) { lodsb(c, c->DS); }
inline void lodsw(CpuContext *c) { lodsw(c, c->DS); }
inline void cmpsb(CpuContext *c, uint8_t *fg) { cmpsb(c, fg, c->DS); }
inline void cmpsw(CpuContext *c, uint8_t *fg) { cmpsw(c, fg, c->DS); }

// The REP forms of MOVS and STOS take the block fast paths of the memory rule
// when they apply (runtime/memory.h) and walk element by element otherwise;
// either way they end with CX = 0 and SI and DI moved past the block. With DF
// set the block runs down from SI and DI, so its lowest offsets are
// (CX - 1) elements below them.
inline uint16_t insn_block_low(const CpuContext *c, uint16_t at, int size) {
    return c->DF ? (uint16_t)(at - (uint32_t)size * (uint32_t)(c->CX - 1)) : at;
}

inline void insn_block_done(CpuContext *c, int size, bool moves_si) {
    const uint16_t step = (uint16_t)((uint32_t)size * c->CX);
    c->DI = (uint16_t)(c->DF ? c->DI - step : c->DI + step);
    if (moves_si) c->SI = (uint16_t)(c->DF ? c->SI - step : c->SI + step);
    c->CX = 0;
}

inline void insn_rep_movs(CpuContext *c, uint16_t src_seg, int size) {
    if (!c->CX) return;
    if (mem_copy_fast(c->ES, insn_block_low(c, c->DI, size), src_seg, insn_block_low(c, c->SI, size),
                      (uint32_t)size * c->CX, size, c->DF != 0)) {
        insn_block_done(c, size, true);
        return;
    }
    for (; c->CX; c->CX = (uint16_t)(c->CX - 1)) size == 1 ? movsb(c, src_seg) : movsw(c, src_seg);
}

inline void insn_rep_stos(CpuContext *c, int size) {
    if (!c->CX) return;
    const uint8_t lo = (uint8_t)c->AX, hi = size == 1 ? lo : (uint8_t)(c->AX >> 8);
    if (mem_fill_fast(c->ES, insn_block_low(c, c->DI, size), lo, hi, (uint32_t)size * c->CX)) {
        insn_block_done(c, size, false);
        return;
    }
    for (; c->CX; c->CX = (uint16_t)(c->CX - 1)) size == 1 ? stosb(c) : stosw(c);
}

inline void rep_movsb(CpuContext *c, uint16_t src_seg) { insn_rep_movs(c, src_seg, 1); }
inline void rep_movsw(CpuContext *c, uint16_t src_seg) { insn_rep_movs(c, src_seg, 2); }
inline void rep_movsb(CpuContext *c) { rep_movsb(c, c->DS); }
inline void rep_movsw(CpuContext *c) { rep_movsw(c, c->DS); }
inline void rep_stosb(CpuContext *c) { insn_rep_stos(c, 1); }
inline void rep_stosw(CpuContext *c) { insn_rep_stos(c, 2); }

// REPE / REPNE: `until_zf` is the ZF value that ends the run (0 for REPE,
// 1 for REPNE).
inline void insn_rep_cmps(CpuContext *c, uint8_t *fg, uint16_t src_seg, int size, uint8_t until_zf) {
    while (c->CX) {
        if (size == 1)
            cmpsb(c, fg, src_seg);
        else
            cmpsw(c, fg, src_seg);
        c->CX = (uint16_t)(c->CX - 1);
        if (fg[FG_ZF] == until_zf) break;
    }
}

inline void insn_rep_scas(CpuContext *c, uint8_t *fg, int size, uint8_t until_zf) {
    while (c->CX) {
        if (size == 1)
            scasb(c, fg);
        else
            scasw(c, fg);
        c->CX = (uint16_t)(c->CX - 1);
        if (fg[FG_ZF] == until_zf) break;
    }
}

inline void repe_cmpsb(CpuContext *c, uint8_t *fg, uint16_t src_seg) { insn_rep_cmps(c, fg, src_seg, 1, 0); }
inline void repne_cmpsb(CpuContext *c, uint8_t *fg, uint16_t src_seg) { insn_rep_cmps(c, fg, src_seg, 1, 1); }
inline void repe_cmpsw(CpuContext *c, uint8_t *fg, uint16_t src_seg) { insn_rep_cmps(c, fg, src_seg, 2, 0); }
inline void repne_cmpsw(CpuContext *c, uint8_t *fg, uint16_t src_seg) { insn_rep_cmps(c, fg, src_seg, 2, 1); }
inline void repe_cmpsb(CpuContext *c, uint8_t *fg) { repe_cmpsb(c, fg, c->DS); }
inline void repne_cmpsb(CpuContext *c, uint8_t *fg) { repne_cmpsb(c, fg, c->DS); }
inline void repe_cmpsw(CpuContext *c, uint8_t *fg) { repe_cmpsw(c, fg, c->DS); }
inline void repne_cmpsw(CpuContext *c, uint8_t *fg) { repne_cmpsw(c, fg, c->DS); }
inline void repe_scasb(CpuContext *c, uint8_t *fg) { insn_rep_scas(c, fg, 1, 0); }
inline void repne_scasb(CpuContext *c, uint8_t *fg) { insn_rep_scas(c, fg, 1, 1); }
inline void repe_scasw(CpuContext *c, uint8_t *fg) { insn_rep_scas(c, fg, 2, 0); }
inline void repne_scasw(CpuContext *c, uint8_t *fg) { insn_rep_scas(c, fg, 2, 1); }

// FIST/FISTP of a 32-bit integer with the rounding control set to chop: the
// value truncated toward zero. A value that is not finite, or whose truncation
// does not fit a signed 32-bit integer, stores the coprocessor's integer
// indefinite, 80000000h (the host never converts it: that is undefined
// behaviour in C++).
inline int32_t insn_fist32_chop(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;  // NaN fails both tests
    return (int32_t)v;
}
