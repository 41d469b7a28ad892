// The second-, third- and fourth-stage loader's figures
// (figures/stage_loader.inc and figures/stage_loader_banks.inc) read in the
// copy list's own columns: the rows test and the loader tests take every
// address, offset and DGROUP word from them.
#pragma once

#include <cstdint>
#include <cstring>

namespace stlfig {

constexpr uint32_t NO_FIGURE = 0xFFFFFFFF;
enum : uint32_t { STAGE_TAIL_MIDI, STAGE_TAIL_MODE, STAGE_TAIL_DAC, STAGE_TAIL_SCAN };

struct StageBank {
    uint32_t name, var, ret;
};
struct Callee {
    uint32_t seg, off;
};
struct Call {
    uint32_t seg, off, ret;
};
struct Files {
    uint32_t dgroup, far_seg, crt_seg, fmalloc, fopen, fread, fclose, stream_word, stream;
};
struct Song {
    uint32_t bytes, name, mode, word, var, ret_alloc, ret_open, ret_read, ret_close, poll;
};
struct Banks {
    Callee loader;
    const StageBank *banks;
    uint32_t n, counted, count_word, count_var;
};
struct Records {
    uint32_t blocks, name, mode, word, var, ret_table, ret_open, ret_count, ret_alloc[3], ret_read[3], ret_close, poll;
    uint32_t records = 128;
};
struct Midi {
    uint32_t name, mode, var, ret_open, ret_read, ret_close;
};
struct Palette {
    Call dac;
    uint32_t palette_word, palette, flash_word, flash, poll;
};
struct Row {
    const char *prog;
    uint32_t seg, off, isr;
    Files files;
    Call graphics;
    uint32_t font;
    Song song;
    Banks banks;
    uint32_t has_tile_map;
    Records tile_map, events;
    Call object_types;
    uint32_t types_name, types_var;
    Call clears[4];
    Midi midi;
    Palette palette;
    Call keyboard, tick;
    uint32_t tail[4];
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
namespace figures {
#include "tests/translated/stage_loader/figures/stage_loader_banks.inc"
inline const Row kRows[] = {
#include "tests/translated/stage_loader/figures/stage_loader.inc"
};
}  // namespace figures
#undef RECOMP_COPY

// The figure row of a program, or null.
inline const Row *figure_of(const char *prog) {
    for (const Row &f : figures::kRows)
        if (!std::strcmp(f.prog, prog)) return &f;
    return nullptr;
}

}  // namespace stlfig
