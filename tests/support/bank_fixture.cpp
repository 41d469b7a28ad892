/*
 * Lays out bank and song files in memory, and decodes the packing used inside picture banks. The
 * bank builders grow one output vector from front to back, and their 16-bit words go through
 * put_le16, so the byte order doesn't depend on the host. Both picture builders run picture_bank,
 * which gets each item's bytes from item_data; the list and frame builders share append_list_item.
 * Nothing is kept between calls.
 */
#include "tests/support/bank_fixture.h"

#include <algorithm>
#include <stdexcept>

void put_le16(Bytes &b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

std::string bytes_string(const Bytes &b) { return std::string(b.begin(), b.end()); }

// `from` must be a different vector from `to`: insert may not read from the vector it is growing.
static void append(Bytes &to, const Bytes &from) { to.insert(to.end(), from.begin(), from.end()); }

// ---- BankRle ----------------------------------------------------------------------------

Bytes bankrle_repeat(uint8_t count, uint8_t value) {
    if (count > 0x7F) throw std::invalid_argument("bankrle_repeat: count above 127");
    return Bytes{(uint8_t)(0x80 | count), value};
}

Bytes bankrle_literal(const Bytes &bytes) {
    if (bytes.size() > 0x7F) throw std::invalid_argument("bankrle_literal: more than 127 bytes");
    // Fills all the bytes with the count; the copy then overwrites all but the first, which stays
    // as the control byte.
    Bytes out(1 + bytes.size(), (uint8_t)bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.begin() + 1);
    return out;
}

Bytes bankrle_pack(const Bytes &pixels) {
    Bytes out;
    Bytes literal;
    auto flush = [&]() {
        if (!literal.empty()) append(out, bankrle_literal(literal));
        literal.clear();
    };
    size_t i = 0;
    while (i < pixels.size()) {
        size_t run = 1;
        while (i + run < pixels.size() && pixels[i + run] == pixels[i] && run < 0x7F) ++run;
        // A pair costs two bytes as a repeat packet or as literals, so only from three does a run
        // save space. 5 5 5 5 9 packs to 84 05 01 09; 128 equal bytes give a repeat of 127, then a
        // literal of one.
        if (run >= 3) {
            // Pending literals come before this run in the pixels, so they must be written first.
            flush();
            append(out, bankrle_repeat((uint8_t)run, pixels[i]));
            i += run;
            continue;
        }
        literal.push_back(pixels[i]);
        ++i;
        if (literal.size() == 0x7F) flush();
    }
    flush();
    return out;
}

Bytes bankrle_unpack(const Bytes &packed, size_t length) {
    Bytes out;
    size_t p = 0;
    while (out.size() < length && p < packed.size()) {
        uint8_t c = packed[p++];
        size_t n = c & 0x7F;
        if (c & 0x80) {
            if (p >= packed.size()) break;
            // The value byte is consumed even for a count of 0 (control 80h), which yields no
            // output.
            uint8_t v = packed[p++];
            for (size_t k = 0; k < n && out.size() < length; ++k) out.push_back(v);
        } else {
            for (size_t k = 0; k < n && out.size() < length && p < packed.size(); ++k) out.push_back(packed[p++]);
            if (n && p >= packed.size() && out.size() < length) break;
        }
    }
    return out;
}

// ---- DataBank ---------------------------------------------------------------------------

Bytes data_bank(const std::vector<Bytes> &items, size_t gap) {
    Bytes out;
    put_le16(out, (uint16_t)items.size());
    for (const Bytes &item : items) append(out, item);
    // The gap shifts the size table, so it can't be found by adding up item sizes, only from the
    // file's end. Items of 3 and 5 bytes with a gap of 4 put the table at 2 + 8 + 4 = 14 in an
    // 18-byte file.
    out.insert(out.end(), gap, 0xEE);
    for (const Bytes &item : items) put_le16(out, (uint16_t)item.size());
    return out;
}

// ---- PictureBank ------------------------------------------------------------------------

Bytes palette_bytes() { return Bytes(768, 0); }

// Index 255 writes bytes 765 to 767; 256 or a negative index makes at() throw std::out_of_range
// before anything is written.
void palette_set(Bytes &palette, int index, uint8_t r, uint8_t g, uint8_t b) {
    palette.at(3 * index) = r;
    palette.at(3 * index + 1) = g;
    palette.at(3 * index + 2) = b;
}

// The bytes an item occupies in the file and its length word (0 for raw).
static Bytes item_data(const PictureItem &item, uint16_t &length_word) {
    // Stored bytes win over both `pixels` and `packed`, and skip the size check below, so a test
    // can pair them with any width and height.
    if (!item.stored.empty()) {
        length_word = (uint16_t)item.stored.size();
        return item.stored;
    }
    if (item.pixels.size() != (size_t)item.width * item.height)
        throw std::invalid_argument("picture item: pixels do not match width x height");
    if (item.packed) {
        Bytes p = bankrle_pack(item.pixels);
        length_word = (uint16_t)p.size();
        return p;
    }
    length_word = 0;
    return item.pixels;
}

static Bytes picture_bank(const Bytes &palette, const std::vector<PictureItem> &items, int entry_size) {
    if (palette.size() != 768) throw std::invalid_argument("picture bank: palette is not 768 bytes");
    // Data and directory grow side by side in one pass, so entry n describes the nth item. One raw
    // 2 x 2 item gives 768 + 4 + 8 + 2 = 782 bytes with 8-byte entries.
    Bytes out = palette, dir;
    for (const PictureItem &item : items) {
        uint16_t length_word = 0;
        append(out, item_data(item, length_word));
        put_le16(dir, item.width);
        put_le16(dir, item.height);
        if (entry_size == 8) {
            put_le16(dir, item.third);
            put_le16(dir, length_word);
        } else {
            put_le16(dir, length_word);
        }
    }
    append(out, dir);
    put_le16(out, (uint16_t)items.size());
    return out;
}

Bytes picture_bank8(const Bytes &palette, const std::vector<PictureItem> &items) {
    return picture_bank(palette, items, 8);
}

Bytes picture_bank6(const Bytes &palette, const std::vector<PictureItem> &items) {
    return picture_bank(palette, items, 6);
}

// ---- entry lists and frame banks --------------------------------------------------------

static void append_list_item(Bytes &out, const ListItem &item) {
    // The count has a single byte. An item takes 6 + 9m bytes, so three entries make 33.
    if (item.entries.size() > 255) throw std::invalid_argument("list item: more than 255 entries");
    out.push_back((uint8_t)item.entries.size());
    out.insert(out.end(), item.header_rest, item.header_rest + 5);
    for (const Bytes &e : item.entries) {
        if (e.size() != 9) throw std::invalid_argument("list item: an entry is not 9 bytes");
        append(out, e);
    }
}

Bytes entry_list_bank(const std::vector<ListItem> &items) {
    Bytes out;
    put_le16(out, (uint16_t)items.size());
    for (const ListItem &item : items) append_list_item(out, item);
    return out;
}

Bytes frame_bank(const std::vector<FrameItem> &items) {
    Bytes out;
    for (const FrameItem &item : items) {
        put_le16(out, (uint16_t)item.frames.size());
        for (const ListItem &frame : item.frames) append_list_item(out, frame);
    }
    put_le16(out, (uint16_t)items.size());
    return out;
}

// ---- songs ------------------------------------------------------------------------------

Bytes song_scramble(const Bytes &song, uint8_t key) {
    Bytes out = song;
    for (uint8_t &b : out) b ^= key;
    return out;
}

Bytes song_bank(const std::vector<Bytes> &songs, uint8_t key) {
    Bytes out;
    // The directory is always 42 bytes and stays unscrambled, so the first song starts at offset
    // 42 whatever the key.
    for (size_t n = 0; n < 21; ++n) put_le16(out, n < songs.size() ? (uint16_t)songs[n].size() : 0);
    for (const Bytes &song : songs) {
        const Bytes scrambled = song_scramble(song, key);
        out.insert(out.end(), scrambled.begin(), scrambled.end());
    }
    return out;
}
