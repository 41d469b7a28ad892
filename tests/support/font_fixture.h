// Font files of the graphics library for tests: no header, glyph blocks back
// to back from offset 0 (the 8x8 ASCII set, then one text set's ASCII,
// initial, medial and final blocks). A pattern file's bytes encode their own
// file offset, so a block read to the wrong place or with the wrong length
// shows in any byte of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t FONT_FILE_16 = 11096;  // the 8x8 set and the 16-pixel text set
constexpr size_t FONT_FILE_24 = 25168;  // the 8x8 set and the 24-pixel text set

// One block of a font file: where it starts and its length.
struct FontBlock {
    size_t offset, bytes;
};
enum { FONT_8X8, FONT_ASCII, FONT_INITIAL, FONT_MEDIAL, FONT_FINAL, FONT_BLOCKS };

// The five blocks of a file of the 16-pixel (big = false) or 24-pixel set.
const FontBlock *font_blocks(bool big);

// The pattern byte at file offset i.
uint8_t font_pattern_byte(size_t i);

// A pattern font file of `bytes` bytes.
std::vector<uint8_t> font_pattern_file(size_t bytes);
