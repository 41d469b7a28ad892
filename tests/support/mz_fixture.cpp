// Plain MZ executable builder and reader for the tests.
#include "tests/support/mz_fixture.h"

#include <cstdio>

// Low byte first. A word that does not lie whole inside the bytes reads as 0, even when its first
// byte is there.
uint16_t mz_fixture_word(const std::vector<uint8_t> &bytes, size_t offset) {
    if (offset + 2 > bytes.size()) return 0;
    return (uint16_t)(bytes[offset] | bytes[offset + 1] << 8);
}

// Writing past the end grows the vector with zeros, so setting a word never fails.
void mz_fixture_set_word(std::vector<uint8_t> &bytes, size_t offset, uint16_t value) {
    if (offset + 2 > bytes.size()) bytes.resize(offset + 2);
    bytes[offset] = (uint8_t)value;
    bytes[offset + 1] = (uint8_t)(value >> 8);
}

std::vector<uint8_t> mz_fixture_build(const MzFixture &mz) {
    const uint32_t table_end = mz.reloc_offset + 4u * (uint32_t)mz.relocs.size();
    // Two relocations from 1Ch end at byte 36, which rounds up to 3 paragraphs.
    const uint32_t header_paras = mz.header_paras >= 0 ? (uint32_t)mz.header_paras : (table_end + 15u) / 16u;
    const uint32_t header_bytes = header_paras * 16u;
    const uint32_t total = header_bytes + (uint32_t)mz.image.size();

    // At least 28 bytes, so that the fixed header fields below have room whatever sizes were
    // given.
    std::vector<uint8_t> f(total < 28 ? 28 : total, 0);
    f[0] = 'M';
    f[1] = 'Z';
    // Word 02h is the bytes used in the last page, 0 for a full one, and word 04h counts the
    // pages, a partial one included: 1000 bytes give 488 and 2, 1024 give 0 and 2.
    mz_fixture_set_word(f, 0x02, (uint16_t)(total % 512));
    mz_fixture_set_word(f, 0x04, (uint16_t)((total + 511) / 512));
    mz_fixture_set_word(f, 0x06, (uint16_t)mz.relocs.size());
    mz_fixture_set_word(f, 0x08, (uint16_t)header_paras);
    mz_fixture_set_word(f, 0x0A, mz.min_extra);
    mz_fixture_set_word(f, 0x0C, mz.max_extra);
    mz_fixture_set_word(f, 0x0E, mz.ss);
    mz_fixture_set_word(f, 0x10, mz.sp);
    mz_fixture_set_word(f, 0x12, mz.checksum);
    mz_fixture_set_word(f, 0x14, mz.ip);
    mz_fixture_set_word(f, 0x16, mz.cs);
    mz_fixture_set_word(f, 0x18, mz.reloc_offset);
    mz_fixture_set_word(f, 0x1A, mz.overlay);
    for (size_t i = 0; i < mz.relocs.size(); ++i) {
        mz_fixture_set_word(f, mz.reloc_offset + 4 * i, mz.relocs[i].offset);
        mz_fixture_set_word(f, mz.reloc_offset + 4 * i + 2, mz.relocs[i].segment);
    }
    if (f.size() < total) f.resize(total);
    // The image is written after the table, so its bytes win where a given header size is too
    // small for the table.
    for (size_t i = 0; i < mz.image.size(); ++i) f[header_bytes + i] = mz.image[i];
    return f;
}

bool mz_fixture_write(const std::string &path, const std::vector<uint8_t> &file) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The file is closed even after a short write, and a failure to flush at the close counts as a
    // failed write.
    return std::fclose(f) == 0 && ok;
}

uint32_t mz_fixture_size_by_header(const std::vector<uint8_t> &file) {
    const uint32_t last = mz_fixture_word(file, 0x02), pages = mz_fixture_word(file, 0x04);
    return last == 0 ? pages * 512u : (pages - 1u) * 512u + last;
}

// All sizes are checked before anything is copied, and *out is set only at the end, so a refused
// file leaves it as it was.
bool mz_fixture_parse(const std::vector<uint8_t> &file, MzFixture *out) {
    if (file.size() < 28 || file[0] != 'M' || file[1] != 'Z') return false;
    const uint32_t size = mz_fixture_size_by_header(file);
    const uint32_t header_bytes = mz_fixture_word(file, 0x08) * 16u;
    // Bytes after the size the header gives are allowed and left out of the image. A size below
    // the header's would turn the image's range around.
    if (size > file.size() || size < header_bytes) return false;
    const uint32_t count = mz_fixture_word(file, 0x06);
    const uint32_t table = mz_fixture_word(file, 0x18);
    // The table is held against the whole file, not the header, so it may lie anywhere in it.
    if (table + 4u * count > file.size()) return false;

    MzFixture mz;
    mz.image.assign(file.begin() + header_bytes, file.begin() + size);
    for (uint32_t i = 0; i < count; ++i)
        mz.relocs.push_back({mz_fixture_word(file, table + 4 * i), mz_fixture_word(file, table + 4 * i + 2)});
    mz.min_extra = mz_fixture_word(file, 0x0A);
    mz.max_extra = mz_fixture_word(file, 0x0C);
    mz.ss = mz_fixture_word(file, 0x0E);
    mz.sp = mz_fixture_word(file, 0x10);
    mz.checksum = mz_fixture_word(file, 0x12);
    mz.ip = mz_fixture_word(file, 0x14);
    mz.cs = mz_fixture_word(file, 0x16);
    mz.reloc_offset = (uint16_t)table;
    mz.overlay = mz_fixture_word(file, 0x1A);
    // Keeping the header's size makes a rebuild put the image at the same offset instead of
    // picking the smallest header.
    mz.header_paras = mz_fixture_word(file, 0x08);
    *out = mz;
    return true;
}
