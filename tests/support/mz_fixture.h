// Test fixture builder for plain MZ executables: header fields, relocation
// table and load image, laid out the way DOS linkers write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MzFixtureReloc {
    uint16_t offset;
    uint16_t segment;  // relative to the load segment
};

struct MzFixture {
    std::vector<uint8_t> image;          // the load image
    std::vector<MzFixtureReloc> relocs;  // written in this order
    uint16_t ss = 0, sp = 0, cs = 0, ip = 0;
    uint16_t min_extra = 0;
    uint16_t max_extra = 0xFFFF;
    uint16_t checksum = 0;
    uint16_t overlay = 0;
    uint16_t reloc_offset = 0x1C;
    // Header size in paragraphs; -1 picks the smallest that holds the
    // relocation table ((reloc_offset + 4 * count + 15) / 16). A given value
    // must leave room for the 28 header bytes.
    int header_paras = -1;
};

// The file: header, relocation table, zero padding to the header size, image.
// Words 02h/04h describe exactly header + image.
std::vector<uint8_t> mz_fixture_build(const MzFixture &mz);

// Reads a file back into the record (image by the header's size fields,
// relocation entries from the table). False when it is not a readable MZ file.
bool mz_fixture_parse(const std::vector<uint8_t> &file, MzFixture *out);

// Writes a built file to `path` (its folder must exist); false on failure.
bool mz_fixture_write(const std::string &path, const std::vector<uint8_t> &file);

// Size of header + image as words 02h and 04h give it.
uint32_t mz_fixture_size_by_header(const std::vector<uint8_t> &file);

uint16_t mz_fixture_word(const std::vector<uint8_t> &bytes, size_t offset);
void mz_fixture_set_word(std::vector<uint8_t> &bytes, size_t offset, uint16_t value);

// Relocation entry as a linear offset into the load image (segment * 16 + offset).
inline uint32_t mz_fixture_reloc_linear(const MzFixtureReloc &r) {
    return (uint32_t)r.segment * 16u + r.offset;
}
