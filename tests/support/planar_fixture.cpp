/*
 * Makes font bytes from their offsets and builds item banks from plain or packed items. An item
 * carries its stored bytes and directory words together, and planar_item_bank writes the former
 * for the whole list before the latter.
 */
#include "tests/support/planar_fixture.h"

// The high part of the offset keeps the pattern from repeating every 256 bytes: offset 0 gives 1,
// offset 256 gives 6.
uint8_t planar_font_byte(size_t offset) { return (uint8_t)(offset * 13 + (offset >> 8) * 5 + 1); }

Bytes planar_font_file(size_t bytes) {
    Bytes b(bytes);
    for (size_t i = 0; i < bytes; ++i) b[i] = planar_font_byte(i);
    return b;
}

PlanarItem planar_plain_item(uint16_t width, uint16_t height, uint8_t first) {
    // The pixel count is cut to 16 bits, so 256 x 256 stores nothing.
    PlanarItem it = {width, height, 0, Bytes((size_t)(uint16_t)(width * height))};
    for (size_t i = 0; i < it.stored.size(); ++i) it.stored[i] = (uint8_t)(first + i);
    return it;
}

PlanarItem planar_packed_item(uint16_t width, uint16_t height, const Bytes &pixels) {
    PlanarItem it = {width, height, 0, bankrle_pack(pixels)};
    it.third = (uint16_t)it.stored.size();
    return it;
}

Bytes planar_item_data(const std::vector<PlanarItem> &items) {
    Bytes b;
    for (const PlanarItem &it : items) b.insert(b.end(), it.stored.begin(), it.stored.end());
    return b;
}

Bytes planar_item_bank(const std::vector<PlanarItem> &items) {
    Bytes b = planar_item_data(items);
    for (const PlanarItem &it : items)
        for (uint16_t w : {it.width, it.height, it.third}) {
            b.push_back((uint8_t)w);
            b.push_back((uint8_t)(w >> 8));
        }
    return b;
}
