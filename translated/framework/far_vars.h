// Far variables as the game's C code reaches them: each access loads ES from
// a DGROUP word that holds the paragraph of the variable's segment, then
// reads or writes the variable at its far offset. A routine keeps its own
// DGROUP word for nearly every access (even the write and the read of one
// variable may go through two words), so a variable is known by its far
// offset and each access names the word it goes through.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"
#include "runtime/memory.h"

// MOV ES, DS:[word]
inline void far_es(CpuContext *c, uint16_t dgroup_word) { c->ES = mem_rd16(c->DS, dgroup_word); }

inline uint16_t far_rd16(CpuContext *c, uint16_t dgroup_word, uint16_t off) {
    far_es(c, dgroup_word);
    return mem_rd16(c->ES, off);
}

inline uint8_t far_rd8(CpuContext *c, uint16_t dgroup_word, uint16_t off) {
    far_es(c, dgroup_word);
    return mem_rd8(c->ES, off);
}

inline void far_wr16(CpuContext *c, uint16_t dgroup_word, uint16_t off, uint16_t v) {
    far_es(c, dgroup_word);
    mem_wr16(c->ES, off, v);
}

inline void far_wr8(CpuContext *c, uint16_t dgroup_word, uint16_t off, uint8_t v) {
    far_es(c, dgroup_word);
    mem_wr8(c->ES, off, v);
}
