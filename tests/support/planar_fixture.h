// Builders of the older Mode X programs' files for tests: the font file
// (PlanarFontFile) and the item bank (PlanarItemBank). Each returns the
// file's bytes; the item bank's items use the layout the item files share
// (items back to back from offset 0; an item stored packed takes the BankRle
// packing of bank_fixture.h).
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/bank_fixture.h"

// Font file: the 8x8 set (760 bytes), the 8x16 set (1520), 8 initial sets
// of 608, 2 medial sets of 672 and 3 final sets of 864: 11080 bytes. Every
// byte holds planar_font_byte(offset), so a test sees where a byte came from.
constexpr size_t PLANAR_FONT_BYTES = 11080;
constexpr size_t PLANAR_FONT_8X16_AT = 760, PLANAR_FONT_INITIAL_AT = 2280, PLANAR_FONT_MEDIAL_AT = 7144,
                 PLANAR_FONT_FINAL_AT = 8488;
uint8_t planar_font_byte(size_t offset);
Bytes planar_font_file(size_t bytes = PLANAR_FONT_BYTES);

// One item of a bank: its directory entry and its stored bytes.
struct PlanarItem {
    uint16_t width, height;
    uint16_t third;  // 0: stored unpacked; else the packed length
    Bytes stored;
};

// An unpacked item whose pixels count up from `first`.
PlanarItem planar_plain_item(uint16_t width, uint16_t height, uint8_t first = 1);
// A packed item of these pixels: stored is their BankRle packing, third its length.
PlanarItem planar_packed_item(uint16_t width, uint16_t height, const Bytes &pixels);

// The items' stored bytes back to back: the item file.
Bytes planar_item_data(const std::vector<PlanarItem> &items);
// The item file followed by the directory of 6-byte entries (width, height,
// third word): the item bank.
Bytes planar_item_bank(const std::vector<PlanarItem> &items);
