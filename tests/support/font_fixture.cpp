#include "tests/support/font_fixture.h"

namespace {

const FontBlock kBlocks16[FONT_BLOCKS] = {{0, 760}, {760, 1536}, {2296, 4864}, {7160, 1344}, {8504, 2592}};
const FontBlock kBlocks24[FONT_BLOCKS] = {{0, 760}, {760, 4608}, {5368, 10944}, {16312, 3024}, {19336, 5832}};

}  // namespace

const FontBlock *font_blocks(bool big) { return big ? kBlocks24 : kBlocks16; }

// Low byte scrambled by an odd factor, the high bits folded in, so that no
// shift by a whole number of bytes below the file's size gives the same run.
uint8_t font_pattern_byte(size_t i) { return (uint8_t)((i * 131) ^ (i >> 8) ^ ((i >> 16) * 0x5A)); }

std::vector<uint8_t> font_pattern_file(size_t bytes) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = font_pattern_byte(i);
    return v;
}
