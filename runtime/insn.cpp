#include "runtime/insn.h"

#include "runtime/call.h"
#include "runtime/memory.h"

uint16_t pop16(CpuContext *c) {
    uint16_t v = mem_rd16(c->SS, c->SP);
    c->SP = (uint16_t)(c->SP + 2);
    return v;
}

uint16_t rd16(uint16_t seg, uint16_t off) { return mem_rd16(seg, off); }
void wr16(uint16_t seg, uint16_t off, uint16_t value) { mem_wr16(seg, off, value); }
void wr8(uint16_t seg, uint16_t off, uint8_t value) { mem_wr8(seg, off, value); }

// Zero, sign and parity of a result of `bits` width.
static inline void set_zsp(uint8_t *fg, uint32_t r, int bits) {
    uint32_t mask = (bits == 8) ? 0xFFu : 0xFFFFu;
    fg[FG_ZF] = (r & mask) == 0;
    fg[FG_SF] = (r >> (bits - 1)) & 1;
    fg[FG_PF] = insn_parity(r);
}

static inline uint32_t add_flags(uint8_t *fg, uint32_t a, uint32_t b, uint32_t cin, int bits) {
    uint32_t r = a + b + (cin & 1);
    fg[FG_CF] = (r >> bits) & 1;
    fg[FG_OF] = (((r ^ a) & (r ^ b)) >> (bits - 1)) & 1;
    fg[FG_AF] = ((a ^ b ^ r) >> 4) & 1;
    set_zsp(fg, r, bits);
    return r;
}

static inline uint32_t sub_flags(uint8_t *fg, uint32_t a, uint32_t b, uint32_t bin, int bits) {
    uint32_t r = a - b - (bin & 1);
    fg[FG_CF] = a < b + (bin & 1);
    fg[FG_OF] = (((a ^ b) & (a ^ r)) >> (bits - 1)) & 1;
    fg[FG_AF] = ((a ^ b ^ r) >> 4) & 1;
    set_zsp(fg, r, bits);
    return r;
}

uint8_t add8(uint8_t *fg, uint32_t a, uint32_t b) { return (uint8_t)add_flags(fg, a, b, 0, 8); }

uint16_t add16(uint8_t *fg, uint32_t a, uint32_t b, uint32_t carry_in) {
    return (uint16_t)add_flags(fg, a, b, carry_in, 16);
}

uint8_t sub8(uint8_t *fg, uint32_t a, uint32_t b) { return (uint8_t)sub_flags(fg, a, b, 0, 8); }

uint16_t sub16(uint8_t *fg, uint32_t a, uint32_t b, uint32_t borrow_in) {
    return (uint16_t)sub_flags(fg, a, b, borrow_in, 16);
}

uint16_t inc16(uint8_t *fg, uint32_t value) {
    uint32_t r = (value + 1) & 0xFFFF;
    fg[FG_OF] = value == 0x7FFF;
    fg[FG_AF] = ((value ^ r) >> 4) & 1;
    set_zsp(fg, r, 16);
    return (uint16_t)r;
}

uint16_t dec16(uint8_t *fg, uint32_t value) {
    uint32_t r = (value - 1) & 0xFFFF;
    fg[FG_OF] = value == 0x8000;
    fg[FG_AF] = ((value ^ r) >> 4) & 1;
    set_zsp(fg, r, 16);
    return (uint16_t)r;
}

uint16_t shl16(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = count & 0x1F;
    if (n == 0) return (uint16_t)value;
    uint32_t r = value << n;
    uint32_t res = r & 0xFFFF;
    fg[FG_CF] = n <= 16 ? (r >> 16) & 1 : 0;
    fg[FG_OF] = fg[FG_CF] ^ ((res >> 15) & 1);
    set_zsp(fg, res, 16);
    return (uint16_t)res;
}

uint16_t shr16(uint8_t *fg, uint32_t value, uint32_t count) {
    uint32_t n = count & 0x1F;
    if (n == 0) return (uint16_t)value;
    uint32_t res = n <= 15 ? value >> n : 0;
    fg[FG_CF] = n <= 16 ? (value >> (n - 1)) & 1 : 0;
    fg[FG_OF] = n == 1 ? (value >> 15) & 1 : 0;
    set_zsp(fg, res, 16);
    return (uint16_t)res;
}

void div16(CpuContext *c, uint16_t divisor, uint32_t image_addr) {
    uint32_t dividend = (uint32_t)c->DX << 16 | c->AX;
    if (divisor == 0 || dividend / divisor > 0xFFFF) rt_fault(c, 2, image_addr, "div16");
    c->AX = (uint16_t)(dividend / divisor);
    c->DX = (uint16_t)(dividend % divisor);
}

void idiv16(CpuContext *c, uint16_t divisor, uint32_t image_addr) {
    int64_t dividend = (int32_t)((uint32_t)c->DX << 16 | c->AX);
    int64_t d = (int16_t)divisor;
    if (d == 0) rt_fault(c, 2, image_addr, "idiv16");
    int64_t q = dividend / d;
    if (q < -32768 || q > 32767) rt_fault(c, 2, image_addr, "idiv16");
    c->AX = (uint16_t)q;
    c->DX = (uint16_t)(dividend - q * d);
}

void div8(CpuContext *c, uint8_t divisor, uint32_t image_addr) {
    uint32_t dividend = c->AX;
    if (divisor == 0 || dividend / divisor > 0xFF) rt_fault(c, 2, image_addr, "div8");
    c->AX = (uint16_t)((dividend % divisor) << 8 | (dividend / divisor));
}

void idiv8(CpuContext *c, uint8_t divisor, uint32_t image_addr) {
    int32_t dividend = (int16_t)c->AX;
    int32_t d = (int8_t)divisor;
    if (d == 0) rt_fault(c, 2, image_addr, "idiv8");
    int32_t q = dividend / d;
    if (q < -128 || q > 127) rt_fault(c, 2, image_addr, "idiv8");
    int32_t r = dividend - q * d;
    c->AX = (uint16_t)(((uint32_t)r & 0xFF) << 8 | ((uint32_t)q & 0xFF));
}
