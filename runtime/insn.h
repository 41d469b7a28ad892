// The instruction routines, with the exact results and flags of the
// x86 instructions they stand for. Inline translations produce the same
// values, including the fixed values chosen where the 8086 leaves a flag
// undefined. `fg` points at a flag group: CF ZF SF OF PF AF.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"
#include "runtime/memory.h"

// Parity flag: 1 when the low eight bits hold an even number of ones.
inline uint8_t insn_parity(uint32_t r) {
    uint32_t x = r & 0xFF;
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return (uint8_t)(~x & 1);
}

// The push of every guest call and PUSH: SP drops by 2 (wrapping), then the
// word goes to SS:SP through the memory rule. Inline: every call routine pushes.
inline void push16(CpuContext *c, uint16_t value) {
    c->SP = (uint16_t)(c->SP - 2);
    mem_wr16(c->SS, c->SP, value);
}

uint16_t pop16(CpuContext *c);
uint16_t rd16(uint16_t seg, uint16_t off);
void wr16(uint16_t seg, uint16_t off, uint16_t value);
void wr8(uint16_t seg, uint16_t off, uint8_t value);

uint8_t add8(uint8_t *fg, uint32_t a, uint32_t b);
uint16_t add16(uint8_t *fg, uint32_t a, uint32_t b, uint32_t carry_in);
uint8_t sub8(uint8_t *fg, uint32_t a, uint32_t b);
uint16_t sub16(uint8_t *fg, uint32_t a, uint32_t b, uint32_t borrow_in);
uint16_t inc16(uint8_t *fg, uint32_t value);
uint16_t dec16(uint8_t *fg, uint32_t value);
uint16_t shl16(uint8_t *fg, uint32_t value, uint32_t count);
uint16_t shr16(uint8_t *fg, uint32_t value, uint32_t count);
void div16(CpuContext *c, uint16_t divisor, uint32_t image_addr);
void idiv16(CpuContext *c, uint16_t divisor, uint32_t image_addr);
