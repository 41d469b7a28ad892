// The far variables a stage loader reaches through DGROUP words, each on the
// paragraph of its own word; every other paragraph holds a decoy at the
// variable's offset, so an access through the wrong word shows. A copy
// without the words takes the far data's paragraph as an immediate. The
// loader tests and the loader's fuzz target run on this one layout.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/memory.h"
#include "tests/translated/stage_loader/stage_loader_figures.h"

namespace stlw {

enum Var { W_SONG, W_STREAM, W_COUNT, W_TILE, W_EVENTS, W_PALETTE, W_FLASH, VARS };
constexpr uint16_t kParagraph[VARS] = {0x3200, 0x3400, 0x3600, 0x3800, 0x3A00, 0x3C00, 0x3E00};  // absolute
constexpr uint16_t DECOY_SONG = 0x4000, DECOY_STREAM_OFF = 0x0010, DECOY_STREAM_SEG = 0x4444, DECOY_COUNT = 0x7777,
                   DECOY_TABLE = 0x4800, DECOY_PALETTE = 0x4A00, DECOY_FLASH = 0x5A5A;

// One copy's variables: their far offsets, their DGROUP words (0 for none)
// and the far data segment (relative to the load segment).
struct Words {
    uint16_t var[VARS];
    uint16_t word[VARS];
    uint16_t far_seg;

    uint16_t para(int v) const { return word[v] ? kParagraph[v] : rt_seg(far_seg); }
    std::vector<uint16_t> decoy_paras(int v) const {
        std::vector<uint16_t> out;
        for (uint16_t q : kParagraph)
            if (q != para(v)) out.push_back(q);
        if (rt_seg(far_seg) != para(v)) out.push_back(rt_seg(far_seg));
        return out;
    }
};

inline uint16_t u(uint32_t v) { return (uint16_t)v; }

// The variables and words of a copy as its figures give them.
inline Words words_of(const stlfig::Row &f) {
    return {{u(f.song.var), u(f.files.stream), u(f.banks.count_var), u(f.tile_map.var), u(f.events.var),
             u(f.palette.palette), u(f.palette.flash)},
            {u(f.song.word), u(f.files.stream_word), u(f.banks.count_word), u(f.tile_map.word), u(f.events.word),
             u(f.palette.palette_word), u(f.palette.flash_word)},
            u(f.files.far_seg)};
}

inline void put_ptr(uint16_t seg, uint16_t off, uint16_t ptr_off, uint16_t ptr_seg) {
    mem_wr16(seg, off, ptr_off);
    mem_wr16(seg, (uint16_t)(off + 2), ptr_seg);
}

// The words as the program sets them, the decoys behind the others.
inline void put_words(const Words &w, uint16_t ds) {
    for (int v = 0; v < VARS; ++v) {
        if (w.word[v]) mem_wr16(ds, w.word[v], w.para(v));
        for (uint16_t q : w.decoy_paras(v)) switch (v) {
            case W_SONG: put_ptr(q, w.var[v], 0, DECOY_SONG); break;
            case W_STREAM: put_ptr(q, w.var[v], DECOY_STREAM_OFF, DECOY_STREAM_SEG); break;
            case W_TILE:
            case W_EVENTS: put_ptr(q, w.var[v], 0, DECOY_TABLE); break;
            case W_PALETTE: put_ptr(q, w.var[v], 0, DECOY_PALETTE); break;
            case W_COUNT: mem_wr16(q, w.var[v], DECOY_COUNT); break;
            default: mem_wr16(q, w.var[v], DECOY_FLASH); break;
            }
    }
    // A decoy palette whose colour 12 is the brightest.
    for (uint16_t i = 0; i < 768; ++i) mem_wr8(DECOY_PALETTE, i, (uint8_t)(i / 3 == 12 ? 63 : 1));
}

}  // namespace stlw
