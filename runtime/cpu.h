// The emulated x86 register file handed to every translated function and to
// every native function that stands where guest code would be.
#pragma once

#include <cstddef>
#include <cstdint>

struct CpuContext {
    uint16_t AX, BX, CX, DX;
    uint16_t SI, DI, BP, SP;
    uint16_t CS, DS, ES, SS;  // absolute paragraphs
    // The flag group: six arithmetic flags, contiguous in this order, which the
    // instruction routines take by pointer.
    uint8_t CF, ZF, SF, OF, PF, AF;
    uint8_t DF;
    uint8_t IF;
};

static_assert(offsetof(CpuContext, AX) == 0, "register layout");
static_assert(offsetof(CpuContext, SS) == 22, "register layout");
static_assert(offsetof(CpuContext, CF) == 24, "flag group follows the registers");
static_assert(offsetof(CpuContext, ZF) == 25 && offsetof(CpuContext, SF) == 26 &&
                  offsetof(CpuContext, OF) == 27 && offsetof(CpuContext, PF) == 28 &&
                  offsetof(CpuContext, AF) == 29,
              "flag group is contiguous CF ZF SF OF PF AF");
static_assert(offsetof(CpuContext, DF) == 30 && offsetof(CpuContext, IF) == 31, "DF, IF");
static_assert(sizeof(CpuContext) == 32, "no padding");

// Index of each flag inside the flag group (a uint8_t[6] view).
enum { FG_CF = 0, FG_ZF = 1, FG_SF = 2, FG_OF = 3, FG_PF = 4, FG_AF = 5 };

// The flag group as that view: the context's own bytes from the group's
// offset. A pointer taken from CF reaches CF alone, and indexing it to the
// other five would leave the object it points into; the context's bytes
// hold all six, in the order the checks above fix.
inline uint8_t *cpu_flags(CpuContext *c) { return reinterpret_cast<uint8_t *>(c) + offsetof(CpuContext, CF); }
inline const uint8_t *cpu_flags(const CpuContext *c) {
    return reinterpret_cast<const uint8_t *>(c) + offsetof(CpuContext, CF);
}

// Byte halves of the general registers.
inline uint8_t lo8(uint16_t r) { return (uint8_t)r; }
inline uint8_t hi8(uint16_t r) { return (uint8_t)(r >> 8); }
inline void set_lo8(uint16_t &r, uint8_t v) { r = (uint16_t)((r & 0xFF00) | v); }
inline void set_hi8(uint16_t &r, uint8_t v) { r = (uint16_t)((r & 0x00FF) | (v << 8)); }

// FLAGS word in the 8086 layout, as PUSHF, IRET and interrupt frames use it.
enum : uint16_t {
    FLAGS_CF = 1u << 0,
    FLAGS_ONE = 1u << 1,
    FLAGS_PF = 1u << 2,
    FLAGS_AF = 1u << 4,
    FLAGS_ZF = 1u << 6,
    FLAGS_SF = 1u << 7,
    FLAGS_IF = 1u << 9,
    FLAGS_DF = 1u << 10,
    FLAGS_OF = 1u << 11,
};

inline uint16_t cpu_flags_word(const CpuContext *c) {
    return (uint16_t)(FLAGS_ONE | (c->CF & 1) << 0 | (c->PF & 1) << 2 | (c->AF & 1) << 4 |
                      (c->ZF & 1) << 6 | (c->SF & 1) << 7 | (c->IF & 1) << 9 |
                      (c->DF & 1) << 10 | (c->OF & 1) << 11);
}

inline void cpu_load_flags_word(CpuContext *c, uint16_t f) {
    c->CF = (f >> 0) & 1;
    c->PF = (f >> 2) & 1;
    c->AF = (f >> 4) & 1;
    c->ZF = (f >> 6) & 1;
    c->SF = (f >> 7) & 1;
    c->IF = (f >> 9) & 1;
    c->DF = (f >> 10) & 1;
    c->OF = (f >> 11) & 1;
}
