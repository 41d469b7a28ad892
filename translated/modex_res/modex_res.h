// The resource and text source file of the older Mode X programs: the
// loaders of the font, the item bank's directory, the item data, the sound
// clips and the code-entry program's packed items, and the string drawers.
//
// Their variables live in the program's far data and are reached as the
// compiler laid the code out: ES from a DGROUP word holding the far data's
// paragraph before each access, or a fixed segment for the arrays. The
// stream variable is one far FILE pointer that every loader of a program
// shares.
#pragma once

#include <cstdint>

#include "translated/loader/loader.h"

namespace planar_res {

enum : uint16_t { NONE = 0xFFFF };

// What the resource loader does when DOS refuses a 64 KiB block.
enum BlockRefusal : uint8_t { BLOCK_EXIT, BLOCK_CHAIN, BLOCK_NONE };

// Where the resource loader's read loops keep their counter.
enum Counters : uint8_t { COUNT_SI, COUNT_FRAME_SI_FINAL, COUNT_FRAME };

// The 11-byte item record (PlanarBankItem).
enum : uint16_t {
    ITEM_RECORD = 11, ITEM_WIDTH = 0, ITEM_HEIGHT = 2, ITEM_THIRD = 4, ITEM_PIXELS_OFF = 7, ITEM_PIXELS_SEG = 9,
    DIRECTORY_ENTRY = 6,
};

// The far call into the program's C library, with the return address the
// call pushes: the calling routine's segment and entry + delta.
inline void call_crt(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t off, uint16_t delta) {
    loader_call_crt(c, fl, at, crt_seg, off, delta);
}

}  // namespace planar_res
