// Builders of the game's bank and song files for tests: the BankRle packing,
// data banks, picture banks (6- and 8-byte directory entries), entry-list
// banks, frame banks and scrambled songs. Each returns the file's bytes; a
// test writes them into its game folder with write_file.
//
// The builders follow the file layouts only; they know nothing of the
// loaders that read them, so a loader test checks the loader against an
// independent account of the format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// ---- BankRle --------------------------------------------------------------------------
//
// Packets of a control byte c, count n = c & 7Fh: c >= 80h repeats the one
// value byte that follows n times, c < 80h is followed by n literal bytes.

// A packing of `pixels`: runs of three or more equal bytes become repeat
// packets, everything else literal packets, each at most 127 bytes.
Bytes bankrle_pack(const Bytes &pixels);

// One packet, for streams a test lays out itself (counts 0-127).
Bytes bankrle_repeat(uint8_t count, uint8_t value);
Bytes bankrle_literal(const Bytes &bytes);

// The reference decoding: `length` bytes from `packed`, the last packet cut
// short, packets past the length ignored. Returns fewer bytes when the
// stream ends first.
Bytes bankrle_unpack(const Bytes &packed, size_t length);

// ---- DataBank -------------------------------------------------------------------------
//
// Count word, the items back to back, then one size word per item at the
// end of the file. `gap` bytes (0xEE) stand between the last item and the
// size table.
Bytes data_bank(const std::vector<Bytes> &items, size_t gap = 0);

// ---- PictureBank ----------------------------------------------------------------------
//
// A 768-byte palette, the item data in directory order, the directory and
// the count word.
struct PictureItem {
    uint16_t width = 0, height = 0;
    Bytes pixels;         // width * height bytes, row by row
    bool packed = false;  // store as BankRle (bankrle_pack) instead of raw
    uint16_t third = 0;   // 8-byte entries: the third word, carried through
    Bytes stored;         // when not empty: the exact bytes stored for the item
                          // (a hand-made packing); the length word gives their size
};

// A palette of 768 bytes: every colour (0, 0, 0) unless set.
Bytes palette_bytes();
void palette_set(Bytes &palette, int index, uint8_t r, uint8_t g, uint8_t b);

// Directory entries of 8 bytes: width, height, third word, packed length
// (0 for a raw item).
Bytes picture_bank8(const Bytes &palette, const std::vector<PictureItem> &items);

// Directory entries of 6 bytes: width, height, stored length (0 for a raw
// item; a packed item's third word is its stored length).
Bytes picture_bank6(const Bytes &palette, const std::vector<PictureItem> &items);

// ---- entry-list bank ------------------------------------------------------------------
//
// Count word, then per item: entry count m, five header bytes, m entries of
// nine bytes.
struct ListItem {
    uint8_t header_rest[5] = {0, 0, 0, 0, 0};
    std::vector<Bytes> entries;  // each exactly 9 bytes
};
Bytes entry_list_bank(const std::vector<ListItem> &items);

// ---- frame bank -----------------------------------------------------------------------
//
// The items back to back, then the count word. An item: its frame count
// word, then its frames; a frame: entry count n, five header bytes, n
// entries of nine bytes.
struct FrameItem {
    std::vector<ListItem> frames;
};
Bytes frame_bank(const std::vector<FrameItem> &items);

// ---- songs ----------------------------------------------------------------------------

// Every byte XOR-ed with `key`: the game's song scrambling, with a key the
// test chooses.
Bytes song_scramble(const Bytes &song, uint8_t key);

// A song bank: a directory of 21 little-endian words, the size of each song
// (0 for the songs not given), then the songs back to back, each scrambled
// with `key`. At most 21 songs.
Bytes song_bank(const std::vector<Bytes> &songs, uint8_t key);

// Little-endian word helpers for tests that lay out bytes themselves.
void put_le16(Bytes &b, uint16_t v);
std::string bytes_string(const Bytes &b);
