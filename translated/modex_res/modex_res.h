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

// Before the item-data loader reads the items of its item file, which is
// the item bank: the file holds the items back to back from its start and,
// at its end, the directory of `count` 6-byte entries they came from (with
// any bytes between), or it is not what that directory says
// (loader_require_item_fit ends the run, naming the file at
// name_seg:name_off). An item takes width x height bytes in 16 bits; the
// width is read through the DGROUP word DS:width_word, the height at
// table_seg:table.
inline void require_item_fit(const CpuContext *c, uint16_t stream_word, uint16_t stream, uint16_t name_seg,
                             uint16_t name_off, uint16_t table_seg, uint16_t table, uint16_t width_word,
                             uint16_t count) {
    uint64_t items = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t record = (uint16_t)(table + ITEM_RECORD * i);
        const uint16_t width = mem_rd16(mem_rd16(c->DS, width_word), (uint16_t)(record + ITEM_WIDTH));
        items += (uint16_t)(width * mem_rd16(table_seg, (uint16_t)(record + ITEM_HEIGHT)));
    }
    loader_require_item_fit(name_seg, name_off, loader_stream_length(c, stream_word, stream), count, DIRECTORY_ENTRY,
                            items);
}

}  // namespace planar_res
