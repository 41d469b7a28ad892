// ZIP archives for tests: encoders for the two old PKWARE methods the game's
// installer archives use (Shrink, method 1, and Implode, method 6) and an
// archive writer with local headers, central directory and end record.
//
// The encoders are written from the published format description, not from
// any decoder of this project; Debian's unzip judges their output in
// tests/launcher/zip_fixture_test.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipFixtureEntry {
    std::string name;
    std::vector<uint8_t> data;  // uncompressed contents
    int method;                 // 0 stored, 1 shrink, 6 implode; any other value
                                // stores the data unchanged under that method number
    bool dict8k;                // implode: 8 KiB window (flag bit 1)
    bool literal_tree;          // implode: literals through a tree (flag bit 2)
    uint16_t flags_extra;       // ORed into the general-purpose flag word
    // Data encoded already (with method, and for method 6 the two flags
    // above): when set, data is not used, and size and crc are the
    // uncompressed size and its CRC-32.
    const std::vector<uint8_t> *packed = nullptr;
    uint32_t size = 0;
    uint32_t crc = 0;
    // The central directory's record as another (or a damaged) writer gives
    // it: another name for the entry (empty: its own), and sizes that many
    // bytes off the local header's.
    std::string directory_name = std::string();
    int32_t directory_packed_off = 0;
    int32_t directory_unpacked_off = 0;
};

// What an encoder did, so that a test can check that its input really
// exercised the case it is named after.
struct ZipFixtureShrinkStats {
    int max_code_bits = 9;    // widest code written
    int partial_clears = 0;   // 256,2 sequences written
    int kwkwk = 0;            // codes written in the same step they were defined
    int reused_codes = 0;     // codes defined again after a partial clear freed them
    int codes = 0;            // codes written, control codes included
};

struct ZipFixtureImplodeStats {
    int literals = 0;
    int matches = 0;
    int long_matches = 0;     // matches written with length code 63 and its extra byte
    int before_start = 0;     // matches that reach before the first output byte
    int max_code_bits = 0;    // longest Shannon-Fano code of the three trees
};

// LZW with 9..13-bit codes, code 256 followed by 1 (code size up) or 2
// (partial clear, written whenever the table is full and a code must be
// defined).
std::vector<uint8_t> zip_fixture_shrink(const std::vector<uint8_t> &in);
std::vector<uint8_t> zip_fixture_shrink(const std::vector<uint8_t> &in, ZipFixtureShrinkStats *stats);

// Sliding-window matches with Shannon-Fano coded lengths and distances (and
// literals when literal_tree is set); the window reaches back before the first
// byte, where the format defines zero bytes.
std::vector<uint8_t> zip_fixture_implode(const std::vector<uint8_t> &in, bool dict8k, bool literal_tree);
std::vector<uint8_t> zip_fixture_implode(const std::vector<uint8_t> &in, bool dict8k, bool literal_tree,
                                         ZipFixtureImplodeStats *stats);

// An Implode stream (4 KiB window, no literal tree) of `size` zero bytes, made
// of the longest matches copying from before the first byte: cheap for
// entries of any size, where the encoder above searches its window.
std::vector<uint8_t> zip_fixture_implode_zeros(uint32_t size);

// A whole archive: each entry encoded with its method, local headers, central
// directory and end record, CRC-32 filled in. No entries: the end record
// alone.
std::vector<uint8_t> zip_fixture_archive(const std::vector<ZipFixtureEntry> &entries);

// Local records made by hand (or cut from an archive) as a whole archive:
// the records, a central directory listing every local header met from the
// start up to the first record that is none, and the end record carrying
// comment (which may hold anything, a stray record too).
std::vector<uint8_t> zip_fixture_with_directory(const std::vector<uint8_t> &locals,
                                                const std::vector<uint8_t> &comment = {});

// CRC-32 as ZIP uses it (computed bit by bit, independent of any table).
uint32_t zip_fixture_crc32(const std::vector<uint8_t> &data);

// Writes the bytes to a host file; false when the file cannot be written whole.
bool zip_fixture_write(const std::string &path, const std::vector<uint8_t> &bytes);
