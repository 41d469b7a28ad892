// The enemy bullets of the stage programs: the 32-entry table whose record
// layout is in translated/shots/shots.h, aimed in 16 directions and moved in
// hundredths of a pixel.
#pragma once

#include <cstdint>

#include "runtime/insn.h"
#include "translated/framework/recomp.h"
#include "translated/shots/shots.h"

// The two builds of the free-slot search; both return the same word.
enum BulletSearchBuild : uint8_t {
    BULLET_SEARCH_SI,    // index in SI, signed loop test; polls at the entry + 3Ah
    BULLET_SEARCH_BYTE,  // index in a byte local, unsigned loop test; polls at the entry + 49h
};

// x of a removed bullet: far outside every play field.
constexpr uint16_t BULLET_PARKED_X = 500;

// BX <- 19 x SI, the offset of entry SI from the table's start, through AX
// by a signed multiply into DX:AX.
inline void bullet_offset(CpuContext *c, uint8_t *fl) {
    c->AX = c->SI;
    imul16(c, fl, BULLET_SIZE);
    c->BX = c->AX;
}
