// The ZIP test encoders judged by Debian's unzip: every kind of archive they
// make must test clean with `unzip -tq` and extract to the original bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/zip_fixture.h"

namespace {

// Builds ZIP archives from generated bytes and has the system's unzip judge them. The generators
// are seeded, so each run makes the same input. The Shrink and Implode tests first ask the encoder
// for its statistics, to prove that the data reached the feature the case is for, and then pass
// the same data to a shared helper. That helper writes the archive, tests it, extracts it and
// compares the files. Archives, logs and output folders go into the working directory under the
// case's label, so labels must differ.
std::vector<uint8_t> lcg_bytes(size_t n, uint32_t seed, int range) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so the byte comes from bit 16 upwards.
        // A range of 256 gives every byte value, 64 only 0 to 63.
        v[i] = (uint8_t)((seed >> 16) % (uint32_t)range);
    }
    return v;
}

// Words of a small vocabulary: repeats at every distance, good for matches.
std::vector<uint8_t> text_bytes(size_t n, uint32_t seed) {
    static const char *const words[] = {"jex ", "mivane ", "ostravel ", "stage ", "shield ", "the ",
                                        "craft\r\n", "of ", "bonus ", "0123456789 "};
    std::vector<uint8_t> v;
    while (v.size() < n) {
        seed = seed * 1103515245u + 12345u;
        const char *w = words[(seed >> 16) % 10];
        v.insert(v.end(), w, w + std::string(w).size());
    }
    // The loop may overshoot by part of a word; this cuts the last word to give exactly n bytes.
    v.resize(n);
    return v;
}

std::vector<uint8_t> concat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (auto &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

std::vector<uint8_t> repeat(uint8_t b, size_t n) { return std::vector<uint8_t>(n, b); }

std::vector<uint8_t> read_file(const std::string &path) {
    // A path that cannot be opened gives an empty vector, just as an empty file does.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Writes the archive, lets unzip test it and extract it, and compares every file.
void expect_unzip_accepts(const std::string &label, const std::vector<ZipFixtureEntry> &entries) {
    std::string zip = label + ".zip", dir = label + ".out";
    // A failed ASSERT leaves only this helper, so the calling loop still goes on to its next case.
    ASSERT_TRUE(zip_fixture_write(zip, zip_fixture_archive(entries))) << label;
    std::string test = "unzip -tq '" + zip + "' >'" + label + ".log' 2>&1";
    EXPECT_EQ(std::system(test.c_str()), 0) << label << ": " << std::string(
        [&] { auto l = read_file(label + ".log"); return std::string(l.begin(), l.end()); }());
    // The -o option overwrites without asking, so files left by an earlier run cannot stop the
    // test at a prompt.
    std::string extract = "unzip -qo '" + zip + "' -d '" + dir + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(extract.c_str()), 0) << label;
    for (const ZipFixtureEntry &e : entries) EXPECT_EQ(read_file(dir + "/" + e.name), e.data) << label << " " << e.name;
}

TEST(ZipFixture, CrcMatchesKnownValues) {
    struct Case {
        const char *text;
        uint32_t crc;
    } cases[] = {{"", 0}, {"a", 0xE8B7BE43u}, {"123456789", 0xCBF43926u}};
    for (const Case &c : cases) {
        std::string s = c.text;
        EXPECT_EQ(zip_fixture_crc32(std::vector<uint8_t>(s.begin(), s.end())), c.crc) << c.text;
    }
}

struct ShrinkCase {
    const char *label;
    std::vector<uint8_t> data;
    // Compared for equality, so a stream with wider codes than expected fails as well.
    int max_code_bits;   // widest code the stream must reach
    int min_clears;      // partial clears at least
    bool kwkwk;          // a code used in the step it is defined
};

TEST(ZipFixture, ShrinkStreamsPassUnzip) {
    // Shrink's string codes run from 257 to 8191. Noise defines a new one at almost every byte, so
    // 9000 bytes pass code 4095 and need 13 bits, while 30000 use up the table and force a partial
    // clear.
    const ShrinkCase cases[] = {
        {"shrink_one_byte", {0x41}, 9, 0, false},
        {"shrink_kwkwk", concat({text_bytes(40, 1), repeat('a', 30), text_bytes(40, 2)}), 9, 0, true},
        {"shrink_13bit", concat({lcg_bytes(9000, 7, 256), text_bytes(3000, 3)}), 13, 0, false},
        {"shrink_clear", concat({lcg_bytes(30000, 11, 256), text_bytes(6000, 5), lcg_bytes(4000, 12, 256)}), 13,
         1, false},
        {"shrink_clears", concat({lcg_bytes(60000, 13, 256), text_bytes(20000, 6), lcg_bytes(40000, 14, 64)}),
         13, 2, false},
    };
    for (const ShrinkCase &c : cases) {
        ZipFixtureShrinkStats st;
        zip_fixture_shrink(c.data, &st);
        EXPECT_EQ(st.max_code_bits, c.max_code_bits) << c.label;
        EXPECT_GE(st.partial_clears, c.min_clears) << c.label;
        // A clear proves little unless the freed codes are then defined again, so both are
        // required.
        if (c.min_clears > 0) {
            EXPECT_GT(st.reused_codes, 0) << c.label;
        }
        if (c.kwkwk) {
            EXPECT_GT(st.kwkwk, 0) << c.label;
        }
        // Method 1 is Shrink; the two flags after it matter only to Implode.
        expect_unzip_accepts(c.label, {{"DATA.BIN", c.data, 1, false, false, 0}});
    }
}

struct ImplodeCase {
    const char *label;
    std::vector<uint8_t> data;
    bool long_match;    // needs a length code 63 match
    bool before_start;  // needs a match reaching before the first byte
};

TEST(ZipFixture, ImplodeStreamsPassUnzipInEveryFlagCombination) {
    // The far case repeats 7000 noise bytes from the same seed, so the copy lies 7000 bytes back:
    // within the 8k window but outside the 4k one. The run of 700 exceeds the longest single
    // match, 320 or 321 bytes, and so needs several.
    const ImplodeCase cases[] = {
        {"implode_text", text_bytes(5000, 21), false, false},
        {"implode_runs", concat({text_bytes(300, 22), repeat(0x55, 700), text_bytes(300, 23), repeat(0xAA, 330)}),
         true, false},
        {"implode_zero_start", concat({repeat(0, 40), text_bytes(2000, 24)}), false, true},
        {"implode_far", concat({lcg_bytes(7000, 25, 256), lcg_bytes(7000, 25, 256), lcg_bytes(500, 26, 16)}), false,
         false},
        {"implode_one_byte", {0x7F}, false, false},
    };
    for (const ImplodeCase &c : cases) {
        for (int flags = 0; flags < 4; ++flags) {
            // Bit 0 picks the window and bit 1 the literal tree: flags 2 means a 4k window with a
            // literal tree, labelled _4k_lit.
            bool dict8k = flags & 1, lit = flags & 2;
            std::string label = std::string(c.label) + (dict8k ? "_8k" : "_4k") + (lit ? "_lit" : "_raw");
            ZipFixtureImplodeStats st;
            zip_fixture_implode(c.data, dict8k, lit, &st);
            if (c.long_match) {
                EXPECT_GT(st.long_matches, 0) << label;
            }
            if (c.before_start) {
                EXPECT_GT(st.before_start, 0) << label;
            }
            // A tree description stores a code's length less one in four bits, so 16 is the
            // longest it can express.
            EXPECT_LE(st.max_code_bits, 16) << label;
            expect_unzip_accepts(label, {{"DATA.BIN", c.data, 6, dict8k, lit, 0}});
        }
    }
}

TEST(ZipFixture, MixedArchivePassesUnzip) {
    // Empty data is tried both stored and shrunk. All entries land in one folder, so their names
    // must differ.
    std::vector<ZipFixtureEntry> entries = {
        {"EMPTY.TXT", {}, 0, false, false, 0},
        {"STORED.DAT", lcg_bytes(700, 31, 256), 0, false, false, 0},
        {"SHRUNK.DAT", text_bytes(4000, 32), 1, false, false, 0},
        {"IMP8K.DAT", text_bytes(9000, 33), 6, true, true, 0},
        {"IMP4K.DAT", lcg_bytes(3000, 34, 8), 6, false, false, 0},
        {"EMPTY.SHR", {}, 1, false, false, 0},
    };
    expect_unzip_accepts("mixed", entries);
}

// Local records given a directory by the builder make the same archive as
// the archive writer, and with a comment after the end record (holding a
// stray record) one that unzip still tests clean and extracts whole.
TEST(ZipFixture, RecordsGivenADirectoryPassUnzip) {
    const std::vector<ZipFixtureEntry> entries = {
        {"STORED.DAT", lcg_bytes(700, 41, 256), 0, false, false, 0},
        {"SHRUNK.DAT", text_bytes(3000, 42), 1, false, false, 0},
        {"IMP.DAT", text_bytes(5000, 43), 6, true, false, 0},
    };
    const std::vector<uint8_t> whole = zip_fixture_archive(entries);
    // The end record is 22 bytes long only when no comment follows it, which holds for this
    // archive.
    const size_t end = whole.size() - 22;
    // The directory's offset is stored at byte 16 of the end record, lowest byte first: 10 02 00
    // 00 would be 0x210, or 528.
    const size_t directory = (size_t)whole[end + 16] | (size_t)whole[end + 17] << 8 | (size_t)whole[end + 18] << 16 |
                             (size_t)whole[end + 19] << 24;
    const std::vector<uint8_t> locals(whole.begin(), whole.begin() + (long)directory);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both archives byte by byte.
    EXPECT_TRUE(zip_fixture_with_directory(locals) == whole);
    // These 100 bytes are the first entry's 40-byte header, name included, and 60 bytes of its
    // data, so the comment starts with a real local signature.
    const std::vector<uint8_t> comment(whole.begin(), whole.begin() + 100);
    struct Case {
        const char *label;
        std::vector<uint8_t> archive;
    } const cases[] = {
        {"directory", zip_fixture_with_directory(locals)},
        {"directory_comment", zip_fixture_with_directory(locals, comment)},
    };
    for (const Case &c : cases) {
        const std::string zip = std::string(c.label) + ".zip", dir = std::string(c.label) + ".out";
        ASSERT_TRUE(zip_fixture_write(zip, c.archive)) << c.label;
        EXPECT_EQ(std::system(("unzip -tq '" + zip + "' >/dev/null 2>&1").c_str()), 0) << c.label;
        ASSERT_EQ(std::system(("unzip -qo '" + zip + "' -d '" + dir + "' >/dev/null 2>&1").c_str()), 0) << c.label;
        for (const ZipFixtureEntry &e : entries) EXPECT_EQ(read_file(dir + "/" + e.name), e.data) << c.label << " " << e.name;
    }
}

TEST(ZipFixture, WriteFailsWhereNoFileCanBe) {
    // The first path lacks its folder, so the open fails; /dev/full opens but refuses the data,
    // which buffered output may notice only on flush or close.
    const char *paths[] = {"missing/folder/a.zip", "/dev/full"};
    std::vector<uint8_t> bytes(100, 1);
    for (const char *p : paths) EXPECT_FALSE(zip_fixture_write(p, bytes)) << p;
    // With -p, mkdir also succeeds when the folder is left from an earlier run.
    ASSERT_EQ(std::system("mkdir -p standing.zip"), 0);
    EXPECT_FALSE(zip_fixture_write("standing.zip", bytes));
}

}  // namespace
