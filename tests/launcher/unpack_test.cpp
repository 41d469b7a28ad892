// The packed-program unpacker: round trips through the test packers of both
// formats and their layers, the format's limits, damaged files and the MZ
// rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/unpack.h"
#include "tests/support/mz_fixture.h"
#include "tests/support/packer_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t *const kUntouched = reinterpret_cast<uint8_t *>(0x1234);
constexpr size_t kUntouchedLength = 4321;

struct Unpacked {
    int rc;
    Bytes out;
};

// Runs exe_unpack; on any result but 0 the result variables must be untouched.
Unpacked unpack(const Bytes &in) {
    uint8_t *out = kUntouched;
    size_t n = kUntouchedLength;
    Unpacked u;
    u.rc = exe_unpack(in.data(), in.size(), &out, &n);
    if (u.rc == 0) {
        u.out.assign(out, out + n);
        free(out);
    } else {
        EXPECT_EQ(out, kUntouched);
        EXPECT_EQ(n, kUntouchedLength);
    }
    return u;
}

uint32_t next_rand(uint32_t *seed) {
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 16;
}

// An image with random stretches, runs and repeats, and relocations at random
// places written with varying segment:offset splits.
MzFixture program(uint32_t seed, size_t size, size_t relocs, size_t trailing_zeros = 0) {
    MzFixture mz;
    Bytes &img = mz.image;
    while (img.size() < size) {
        uint32_t kind = next_rand(&seed) % 3, n = 1 + next_rand(&seed) % 300;
        if (kind == 0) {
            for (uint32_t i = 0; i < n; ++i) img.push_back((uint8_t)next_rand(&seed));
        } else if (kind == 1) {
            img.insert(img.end(), n, (uint8_t)next_rand(&seed));
        } else if (img.size() > 16) {
            size_t from = next_rand(&seed) % (img.size() - 8);
            for (uint32_t i = 0; i < n && from + i < img.size(); ++i) img.push_back(img[from + i]);
        }
    }
    img.resize(size);
    if (size > 0) img[size - 1] = 0xC3;  // the content ends on a nonzero byte
    img.insert(img.end(), trailing_zeros, 0);
    for (size_t i = 0; i < relocs && size > 2; ++i) {
        uint32_t lin = (next_rand(&seed) << 8 | next_rand(&seed)) % (uint32_t)(size - 1);
        uint16_t seg = (uint16_t)((lin >> 4) - std::min<uint32_t>(lin >> 4, next_rand(&seed) % 0x800));
        mz.relocs.push_back({(uint16_t)(lin - seg * 16u), seg});
    }
    mz.ss = (uint16_t)(size / 16 + 4);
    mz.sp = 0x0800;
    mz.cs = (uint16_t)(next_rand(&seed) % 64);
    mz.ip = (uint16_t)(next_rand(&seed) % 0x400);
    mz.min_extra = (uint16_t)(next_rand(&seed) % 0x300);
    return mz;
}

Bytes rebuilt(const Bytes &image, const std::vector<uint32_t> &relocs, uint16_t ss, uint16_t sp, uint16_t cs,
              uint16_t ip, uint16_t min_extra) {
    std::vector<uint32_t> r(relocs);
    uint8_t *out = nullptr;
    size_t n = 0;
    EXPECT_EQ(build_mz(image.data(), image.size(), r.data(), r.size(), ss, sp, cs, ip, min_extra, &out, &n), 0);
    Bytes v(out, out + n);
    free(out);
    return v;
}

// What unpacking a packed copy of the program must give: build_mz of the
// original with the packed file's minimum extra paragraphs.
Bytes expected(const MzFixture &plain, const Bytes &packed) {
    std::vector<uint32_t> lin;
    for (const MzFixtureReloc &r : plain.relocs) lin.push_back(mz_fixture_reloc_linear(r));
    return rebuilt(plain.image, lin, plain.ss, plain.sp, plain.cs, plain.ip, mz_fixture_word(packed, 0x0A));
}

PkliteFixtureOptions pk(bool large, bool extra, PkliteRelocForm form = kPkliteRelocsByFlag,
                        uint32_t markers = 0) {
    PkliteFixtureOptions o;
    o.large_model = large;
    o.extra_compression = extra;
    o.relocs = form;
    o.segment_marker_every = markers;
    return o;
}

// Header size words set so that the image ends at `size` bytes of the file.
void set_size(Bytes &f, size_t size) {
    mz_fixture_set_word(f, 0x02, (uint16_t)(size % 512));
    mz_fixture_set_word(f, 0x04, (uint16_t)((size + 511) / 512));
}

// ---- Code tables ----

// Every table must be a complete prefix code: no code is a prefix of another
// and the Kraft sum is exactly 1. A slip in transcribing a code breaks this.
TEST(Unpack, CodeTablesAreCompletePrefixCodes) {
    struct Table {
        const char *name;
        const char *const *codes;
        size_t count;
    } tables[] = {{"LEN_LG", LEN_LG, 24}, {"LEN_SM", LEN_SM, 9}, {"OFFS", OFFS, 32}};
    for (const Table &t : tables) {
        size_t n = 0;
        while (t.codes[n] != nullptr) ++n;
        EXPECT_EQ(n, t.count) << t.name;
        double kraft = 0;
        for (size_t i = 0; i < n; ++i) {
            std::string a = t.codes[i];
            ASSERT_FALSE(a.empty()) << t.name;
            EXPECT_EQ(a.find_first_not_of("01"), std::string::npos) << t.name << " " << a;
            kraft += 1.0 / (double)(1u << a.size());
            for (size_t j = 0; j < n; ++j) {
                std::string b = t.codes[j];
                if (i == j) continue;
                EXPECT_NE(b.compare(0, a.size(), a), 0) << t.name << ": " << a << " prefixes " << b;
            }
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << t.name;
    }
}

TEST(Unpack, DecodeReadsLowBitsFirstAndGivesUpAfter15Bits) {
    static const char *const one_code[] = {"0", nullptr};
    struct Case {
        const char *const *table;
        uint16_t word;
        int want;
        int want_bits_left;
        bool exhausted;
    } cases[] = {
        {LEN_LG, 0x0003, 0, 14, false},    // "11"
        {LEN_LG, 0x0001, 23, 14, false},   // "10"
        {LEN_SM, 0x0006, 7, 13, false},    // "011"
        {OFFS, 0x0001, 0, 15, false},      // "1"
        {OFFS, 0x007E, 31, 9, false},      // "0111111"
        {one_code, 0xFFFF, -1, 1, true},   // 15 ones match nothing
    };
    const uint8_t stream[2] = {0, 0};
    for (const Case &c : cases) {
        PkliteReader r{stream, 0, sizeof stream, c.word, 16, 0};
        EXPECT_EQ(decode(&r, c.table), c.want) << c.word;
        EXPECT_EQ(r.bits_left, c.want_bits_left) << c.word;
        EXPECT_EQ(r.exhausted != 0, c.exhausted) << c.word;
    }
}

// ---- Round trips ----

struct PkliteTrip {
    const char *label;
    uint32_t seed;
    size_t size, relocs, zeros;
    PkliteFixtureOptions options;
};

TEST(Unpack, PkliteRoundTripsInEveryModelAndForm) {
    const PkliteTrip trips[] = {
        {"small", 1, 3000, 20, 0, pk(false, false)},
        {"small_extra", 2, 3000, 20, 0, pk(false, true)},
        {"large", 3, 9000, 40, 0, pk(true, false)},
        {"large_extra", 4, 9000, 40, 0, pk(true, true)},
        {"small_many_blocks", 5, 60000, 300, 0, pk(false, false)},
        {"small_extra_far", 6, 150000, 300, 0, pk(false, true)},
        {"large_markers", 7, 40000, 50, 0, pk(true, true, kPkliteRelocsByFlag, 0x2000)},
        {"far_relocs_long", 8, 200000, 400, 0, pk(true, true)},
        {"far_relocs_short", 9, 200000, 400, 0, pk(false, false)},
        {"trailing_zeros", 10, 1000, 3, 77, pk(true, false)},
        {"no_relocs", 11, 700, 0, 0, pk(false, true)},
        {"empty_image", 12, 0, 0, 0, pk(true, true)},
    };
    for (const PkliteTrip &t : trips) {
        MzFixture plain = program(t.seed, t.size, t.relocs, t.zeros);
        Bytes packed = packer_fixture_pklite(mz_fixture_build(plain), t.options);
        ASSERT_FALSE(packed.empty()) << t.label;
        if (packed.size() < 64) packed.resize(64);  // bytes past the image
        Unpacked u = unpack(packed);
        ASSERT_EQ(u.rc, 0) << t.label;
        EXPECT_TRUE(u.out == expected(plain, packed)) << t.label;
    }
}

struct ExepackTrip {
    const char *label;
    uint32_t seed;
    size_t size, relocs, zeros;
    int trailing_ff;
};

TEST(Unpack, ExepackRoundTrips) {
    const ExepackTrip trips[] = {
        {"small", 21, 2000, 10, 0, -1},          {"runs_and_relocs", 22, 30000, 100, 0, -1},
        {"all_sections", 23, 0xF0000, 600, 0, -1}, {"trailing_zeros", 24, 999, 2, 200, -1},
        {"ff_0", 25, 4000, 5, 0, 0},             {"ff_15", 26, 4000, 5, 0, 15},
        {"no_relocs", 27, 300, 0, 0, -1},
    };
    for (const ExepackTrip &t : trips) {
        MzFixture plain = program(t.seed, t.size, t.relocs, t.zeros);
        ExepackFixtureOptions o;
        o.trailing_ff = t.trailing_ff;
        Bytes packed = packer_fixture_exepack(mz_fixture_build(plain), o);
        ASSERT_FALSE(packed.empty()) << t.label;
        Unpacked u = unpack(packed);
        ASSERT_EQ(u.rc, 0) << t.label;
        EXPECT_TRUE(u.out == expected(plain, packed)) << t.label;

        uint8_t *one = nullptr;
        size_t n = 0;
        ASSERT_EQ(exepack_unpack(packed.data(), packed.size(), &one, &n), 0) << t.label;
        EXPECT_TRUE(Bytes(one, one + n) == u.out) << t.label;
        free(one);
    }
}

// Unpacking one layer of `outer` whose inner program is `inner_file`: build_mz
// of the inner image with the outer file's minimum extra paragraphs.
Bytes layer_expected(const Bytes &inner_file, uint16_t outer_min_extra) {
    MzFixture in;
    EXPECT_TRUE(mz_fixture_parse(inner_file, &in));
    std::vector<uint32_t> lin;
    for (const MzFixtureReloc &r : in.relocs) lin.push_back(mz_fixture_reloc_linear(r));
    return rebuilt(in.image, lin, in.ss, in.sp, in.cs, in.ip, outer_min_extra);
}

TEST(Unpack, ExepackInsidePkliteUnpacksBothLayers) {
    MzFixture plain = program(31, 12000, 25);
    Bytes inner = packer_fixture_exepack(mz_fixture_build(plain));
    for (bool large : {false, true}) {
        Bytes outer = packer_fixture_pklite(inner, pk(large, large));
        ASSERT_FALSE(outer.empty());
        Bytes middle = layer_expected(inner, mz_fixture_word(outer, 0x0A));
        Unpacked u = unpack(outer);
        ASSERT_EQ(u.rc, 0);
        EXPECT_TRUE(u.out == expected(plain, middle)) << large;
    }
}

TEST(Unpack, StopsAfterFourLayers) {
    MzFixture plain = program(32, 2500, 8);
    std::vector<Bytes> files = {mz_fixture_build(plain)};
    for (int i = 0; i < 5; ++i) files.push_back(packer_fixture_exepack(files.back()));
    // Four passes over files[5] leave files[1], rebuilt, still packed.
    Bytes want = files[5];
    for (int layer = 4; layer >= 1; --layer) want = layer_expected(files[layer], mz_fixture_word(want, 0x0A));
    Unpacked u = unpack(files[5]);
    ASSERT_EQ(u.rc, 0);
    EXPECT_TRUE(u.out == want);
    Unpacked last = unpack(u.out);
    ASSERT_EQ(last.rc, 0);
    EXPECT_TRUE(last.out == expected(plain, u.out));
}

// ---- Not recognised ----

TEST(Unpack, UnknownInputIsLeftAlone) {
    MzFixture plain = program(41, 500, 3);
    Bytes mz = mz_fixture_build(plain);
    Bytes ip10 = mz;
    mz_fixture_set_word(ip10, 0x14, 0x10);  // IP 10h but no "RB" header
    Bytes other_pklite = packer_fixture_pklite(mz, pk(true, false));
    other_pklite[0x1C] = 0x0D;  // PKLITE 1.13 is not accepted
    Bytes short_mz(mz.begin(), mz.begin() + 63);
    Bytes not_mz = mz;
    not_mz[0] = 'Z';
    not_mz[1] = 'M';
    struct Case {
        const char *label;
        Bytes in;
    } cases[] = {{"63 bytes", short_mz},    {"no MZ", not_mz},          {"plain", mz},
                 {"ip 10h", ip10},          {"pklite 1.13", other_pklite}, {"empty", {}}};
    for (const Case &c : cases) EXPECT_EQ(unpack(c.in).rc, 1) << c.label;
}

// ---- Damaged PKLITE ----

// A stream of hand-picked tokens in front of a program with no relocations.
Bytes pklite_tokens(std::vector<PkliteToken> tokens, bool large) {
    MzFixture plain = program(51, 64, 0);
    Bytes f = packer_fixture_pklite_from_tokens(mz_fixture_build(plain), tokens, pk(large, false));
    if (!f.empty() && f.size() < 64) f.resize(64);  // bytes past the image keep it a full-size file
    return f;
}

PkliteToken lit(uint8_t v) { return {kPkliteLiteral, v, 0, 0}; }
PkliteToken match(uint16_t len, uint16_t dist) { return {kPkliteMatch, 0, len, dist}; }
PkliteToken esc(uint8_t v) { return {kPkliteEscape, v, 0, 0}; }

TEST(Unpack, PkliteTokenStreams) {
    struct Case {
        const char *label;
        bool large;
        std::vector<PkliteToken> tokens;
        int rc;
        Bytes image;  // expected image (before trimming) when rc is 0
    } cases[] = {
        {"distance equals position", true, {lit(1), lit(2), match(5, 2)}, 0, {1, 2, 1, 2, 1, 2, 1}},
        {"distance past position", true, {lit(1), lit(2), match(5, 3)}, -1, {}},
        {"length 2 at distance 1", false, {lit(9), match(2, 1)}, 0, {9, 9, 9}},
        {"long match", true, {lit(7), match(277, 1)}, 0, Bytes(278, 7)},
        {"marker in large model", true, {lit(4), esc(0xFE), lit(5)}, 0, {4, 5}},
        {"marker in small model", false, {lit(4), esc(0xFE), lit(5)}, -1, {}},
        {"escape FDh large", true, {lit(4), esc(0xFD)}, -1, {}},
        {"escape FDh small", false, {lit(4), esc(0xFD)}, -1, {}},
        {"match on empty output", false, {match(3, 1)}, -1, {}},
    };
    for (const Case &c : cases) {
        Bytes f = pklite_tokens(c.tokens, c.large);
        ASSERT_FALSE(f.empty()) << c.label;
        Unpacked u = unpack(f);
        ASSERT_EQ(u.rc, c.rc) << c.label;
        if (c.rc == 0) {
            MzFixture plain = program(51, 64, 0);
            EXPECT_TRUE(u.out == rebuilt(c.image, {}, plain.ss, plain.sp, plain.cs, plain.ip,
                                         mz_fixture_word(f, 0x0A)))
                << c.label;
        }
    }
}

TEST(Unpack, PkliteStubMustLieWithin1000Bytes) {
    MzFixture plain = program(52, 400, 2);
    Bytes mz = mz_fixture_build(plain);
    for (int offset : {0, 999, 1000, 3000}) {
        PkliteFixtureOptions o = pk(true, true);
        o.stub_offset = offset;
        Bytes f = packer_fixture_pklite(mz, o);
        ASSERT_FALSE(f.empty());
        Unpacked u = unpack(f);
        EXPECT_EQ(u.rc, offset < 1000 ? 0 : -1) << offset;
        if (u.rc == 0) {
            EXPECT_TRUE(u.out == expected(plain, f)) << offset;
        }
    }
}

// The packed data may lie before the stub. The search goes on while the
// position after a mismatch still has nine bytes below the image end, so a
// stub whose imm8 is the third byte from the end is found and one a byte
// later is not.
TEST(Unpack, PkliteStubSearchEndsNineBytesBeforeTheImageEnd) {
    MzFixture plain = program(55, 64, 0);
    const PkliteFixtureOptions o = pk(false, false);
    for (int after : {2, 1}) {
        Bytes f = mz_fixture_build(plain);  // header: regs and min_extra from the program
        f.resize(32);
        f[0x1C] = 0x0C;
        f[0x1D] = 0x01;
        Bytes data = packer_fixture_pklite_stream({lit(3), lit(4), match(3, 2)}, o);
        f.insert(f.end(), data.begin(), data.end());
        f.push_back(0);  // empty short relocation table
        for (uint16_t w : {plain.ss, plain.sp, plain.cs, plain.ip}) f.insert(f.end(), {(uint8_t)w, (uint8_t)(w >> 8)});
        f.resize(80, 0x90);
        const uint8_t stub[] = {0xFD, 0x8C, 0xDB, 0x53, 0x83, 0xC3, 0x10};  // data at the image start
        f.insert(f.end(), stub, stub + sizeof stub);
        f.insert(f.end(), (size_t)after, 0x90);
        set_size(f, f.size());
        Unpacked u = unpack(f);
        ASSERT_EQ(u.rc, after == 2 ? 0 : -1) << after;
        if (u.rc == 0) {
            EXPECT_TRUE(u.out == rebuilt({3, 4, 3, 4, 3}, {}, plain.ss, plain.sp, plain.cs, plain.ip,
                                         mz_fixture_word(f, 0x0A)));
        }
    }
}

TEST(Unpack, PkliteOutputLimit) {
    // 261,844 bytes fit below the limit; one more is refused.
    for (size_t size : {(size_t)261844, (size_t)261845}) {
        MzFixture plain = program(53, size, 5);
        Bytes f = packer_fixture_pklite(mz_fixture_build(plain), pk(true, true));
        ASSERT_FALSE(f.empty());
        Unpacked u = unpack(f);
        EXPECT_EQ(u.rc, size < 261845 ? 0 : -1) << size;
        if (u.rc == 0) {
            EXPECT_TRUE(u.out == expected(plain, f));
        }
    }
}

// The image end moved into the data, the relocation table or the register
// words: each cut is -1, never a read past the image.
TEST(Unpack, PkliteCutImagesAreDamaged) {
    for (bool extra : {false, true}) {
        MzFixture plain = program(54, 3000, 30);
        Bytes f = packer_fixture_pklite(mz_fixture_build(plain), pk(extra, extra));
        size_t size = mz_fixture_size_by_header(f);
        const size_t tail = 8;                     // SS, SP, CS, IP
        const size_t table = extra ? 2 + 2 + 60 : 1 + 2 + 60 + 1;  // one block of 30, then the end
        for (size_t cut : {(size_t)1, (size_t)4, tail, tail + 1, tail + table / 2, tail + table,
                           tail + table + 3, size / 2, size - 0x40}) {
            Bytes g = f;
            set_size(g, size - cut);
            EXPECT_EQ(unpack(g).rc, -1) << extra << " cut " << cut;
            Bytes h(f.begin(), f.begin() + (long)(size - cut));  // the file itself short
            EXPECT_EQ(unpack(h).rc, -1) << extra << " short " << cut;
        }
    }
}

// ---- Damaged EXEPACK ----

TEST(Unpack, ExepackTrailingFfAndMessage) {
    MzFixture plain = program(61, 5000, 12);
    Bytes mz = mz_fixture_build(plain);
    struct Case {
        int trailing_ff;
        bool message;
        int rc;
    } cases[] = {{15, true, 0}, {16, true, -1}, {-1, false, -1}, {0, true, 0}};
    for (const Case &c : cases) {
        ExepackFixtureOptions o;
        o.trailing_ff = c.trailing_ff;
        o.message = c.message;
        Bytes f = packer_fixture_exepack(mz, o);
        ASSERT_FALSE(f.empty()) << c.trailing_ff;
        Unpacked u = unpack(f);
        EXPECT_EQ(u.rc, c.rc) << c.trailing_ff << " " << c.message;
        if (u.rc == 0) {
            EXPECT_TRUE(u.out == expected(plain, f));
        }
    }
}

// EXEPACK header offset in a packed file.
size_t exepack_header(const Bytes &f) { return mz_fixture_word(f, 0x08) * 16u + mz_fixture_word(f, 0x16) * 16u; }

TEST(Unpack, ExepackDamage) {
    MzFixture plain = program(62, 6000, 40);
    const Bytes f = packer_fixture_exepack(mz_fixture_build(plain));
    const size_t eh = exepack_header(f);
    const size_t top = eh - 1;  // the top command byte, below the paragraph padding
    size_t cmd = top;
    while (f[cmd] == 0xFF) --cmd;
    struct Case {
        const char *label;
        size_t at;
        int width;  // 1 byte or 2 (word)
        uint16_t value;
    } cases[] = {
        {"bad command", cmd, 1, 0xB4},
        {"fill longer than the image", cmd - 2, 2, 0xFFFF},
        {"unpacked size below the packed size", eh + 0x0C, 2, 1},
        {"unpacked size zero", eh + 0x0C, 2, 0},
        {"relocation count past the image", mz_fixture_size_by_header(f) - 2 * 15 - 2 * 40 - 2, 2, 0x7FFF},
    };
    for (const Case &c : cases) {
        Bytes g = f;
        if (c.width == 1)
            g[c.at] = (uint8_t)c.value;
        else
            mz_fixture_set_word(g, c.at, c.value);
        EXPECT_EQ(unpack(g).rc, -1) << c.label;
    }
}

// The relocation table's last count word (the 16th section's, zero in the
// fixture) ends exactly at the image end: it is read as a count, so a count
// of 1 there wants an entry past the image. With the image one byte shorter
// the word no longer fits and counts as 0, whatever its bytes.
TEST(Unpack, ExepackCountWordEndingAtTheImageEnd) {
    MzFixture plain = program(62, 6000, 40);
    const Bytes f = packer_fixture_exepack(mz_fixture_build(plain));
    const size_t size = mz_fixture_size_by_header(f);
    ASSERT_EQ(mz_fixture_word(f, size - 2), 0);
    Bytes g = f;
    mz_fixture_set_word(g, size - 2, 1);
    EXPECT_EQ(unpack(g).rc, -1);
    const size_t shorter = size - 1;
    mz_fixture_set_word(g, 0x02, (uint16_t)(shorter % 512));
    mz_fixture_set_word(g, 0x04, (uint16_t)((shorter + 511) / 512));
    ASSERT_EQ(mz_fixture_size_by_header(g), shorter);
    const Unpacked u = unpack(g);
    EXPECT_EQ(u.rc, 0);
    EXPECT_TRUE(u.out == expected(plain, f));
}

TEST(Unpack, ExepackHandMadeCommands) {
    // Unpacking works in place: what the commands do not overwrite keeps the
    // packed bytes, as the lowest part of a real image does.
    struct Case {
        const char *label;
        Bytes data;   // the packed data, CS * 16 bytes after padding with FFh
        int rc;
        Bytes image;  // unpacked image, 16 bytes
    } cases[] = {
        {"fill then copy", {'z', 3, 0, 0xB1, 'a', 'b', 2, 0, 0xB2}, 0,
         {'z', 3, 0, 0xB1, 'a', 'b', 2, 0, 0xB2, 0xFF, 0xFF, 'z', 'z', 'z', 'a', 'b'}},
        {"copy of zero", {0, 0, 0xB3}, 0, {0, 0, 0xB3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF}},
        {"fill without its byte", {3, 0, 0xB1}, -1, {}},
        {"copy longer than its source", {'a', 2, 0, 0xB3}, -1, {}},
        {"no last command", {'z', 3, 0, 0xB0}, -1, {}},
    };
    for (const Case &c : cases) {
        Bytes data = c.data;
        while (data.size() % 16) data.insert(data.end(), 0xFF);
        Bytes img = data;
        const uint8_t header[16] = {0x10, 0, 0x20, 0, 0, 0, 0, 0, 0x00, 0x01, 0x40, 0, 1, 0, 'R', 'B'};
        img.insert(img.end(), header, header + 16);
        const char msg[] = "Packed file is corrupt";
        img.insert(img.end(), msg, msg + 22);
        for (int m = 0; m < 16; ++m) img.insert(img.end(), {0, 0});
        MzFixture mz;
        mz.image = img;
        mz.ip = 0x10;
        mz.cs = (uint16_t)(data.size() / 16);
        mz.min_extra = 5;
        Bytes f = mz_fixture_build(mz);
        Unpacked u = unpack(f);
        ASSERT_EQ(u.rc, c.rc) << c.label;
        if (c.rc == 0) {
            EXPECT_TRUE(u.out == rebuilt(c.image, {}, 0x40, 0x100, 0x20, 0x10, 5)) << c.label;
        }
    }
}

// A layer that fails below a good one fails the whole call, nothing returned.
TEST(Unpack, FailingInnerLayerFailsTheCall) {
    MzFixture plain = program(63, 3000, 4);
    ExepackFixtureOptions o;
    o.message = false;
    Bytes inner = packer_fixture_exepack(mz_fixture_build(plain), o);
    Bytes outer = packer_fixture_pklite(inner, pk(true, true));
    ASSERT_FALSE(outer.empty());
    EXPECT_EQ(unpack(outer).rc, -1);
}

// ---- MZ rebuild ----

TEST(Unpack, BuildMzHeaderAndTable) {
    struct Case {
        Bytes image;
        std::vector<uint32_t> relocs;
        uint16_t want_paras;
        std::vector<uint32_t> sorted;
        size_t want_image;  // bytes after trimming and padding
    } cases[] = {
        {{1, 2, 3}, {}, 2, {}, 16},
        {Bytes(40, 9), {0x12345}, 2, {0x12345}, 48},
        {{5, 0, 0, 0}, {0x30, 0x10, 0xFFFFF, 0x0F}, 3, {0x0F, 0x10, 0x30, 0xFFFFF}, 16},
        {Bytes(20, 0), {}, 2, {}, 0},
        {{}, {7, 3}, 3, {3, 7}, 0},
        {Bytes(512 - 32, 1), {}, 2, {}, 480},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> r(c.relocs);
        uint8_t *out = nullptr;
        size_t n = 0;
        ASSERT_EQ(build_mz(c.image.data(), c.image.size(), r.data(), r.size(), 0x11, 0x22, 0x33, 0x44, 0, &out, &n),
                  0);
        Bytes f(out, out + n);
        free(out);
        const size_t header = c.want_paras * 16u;
        ASSERT_EQ(f.size(), header + c.want_image);
        EXPECT_EQ(f[0], 'M');
        EXPECT_EQ(f[1], 'Z');
        EXPECT_EQ(mz_fixture_word(f, 0x02), f.size() % 512);
        EXPECT_EQ(mz_fixture_word(f, 0x04), (f.size() + 511) / 512);
        EXPECT_EQ(mz_fixture_size_by_header(f), f.size());
        EXPECT_EQ(mz_fixture_word(f, 0x06), c.relocs.size());
        EXPECT_EQ(mz_fixture_word(f, 0x08), c.want_paras);
        EXPECT_EQ(mz_fixture_word(f, 0x0C), 0xFFFF);
        EXPECT_EQ(mz_fixture_word(f, 0x0E), 0x11);
        EXPECT_EQ(mz_fixture_word(f, 0x10), 0x22);
        EXPECT_EQ(mz_fixture_word(f, 0x12), 0);
        EXPECT_EQ(mz_fixture_word(f, 0x14), 0x44);
        EXPECT_EQ(mz_fixture_word(f, 0x16), 0x33);
        EXPECT_EQ(mz_fixture_word(f, 0x18), 0x1C);
        EXPECT_EQ(mz_fixture_word(f, 0x1A), 0);
        EXPECT_TRUE(r == c.sorted);
        for (size_t i = 0; i < c.sorted.size(); ++i) {
            EXPECT_EQ(mz_fixture_word(f, 0x1C + 4 * i), c.sorted[i] & 0xF);
            EXPECT_EQ(mz_fixture_word(f, 0x1E + 4 * i), (c.sorted[i] >> 4) & 0xFFFF);
        }
        for (size_t i = 0; i < c.want_image; ++i)
            EXPECT_EQ(f[header + i], i < c.image.size() ? c.image[i] : 0) << i;
    }
}

TEST(Unpack, BuildMzMinimumExtraParagraphs) {
    struct Case {
        uint16_t ss, sp;
        size_t image;  // image bytes, all nonzero (a multiple of 16)
        uint16_t min_extra;
        uint16_t want;
    } cases[] = {
        {0x0010, 0x0100, 0x100, 0, 16 + 16},            // stack 100h above the image
        {0x0010, 0x0101, 0x100, 3, 17 + 3 + 16},        // a part paragraph rounds up
        {0x0000, 0x0010, 0x200, 7, 0 + 7 + 16},         // stack inside the image: 0
        {0xFFF0, 0x0200, 0x100, 0, 0 + 16},             // SS is signed: -100h + 200h - 100h
        {0xFFFF, 0x0000, 0x20, 1, 0 + 1 + 16},          // (-16 - 32 + 15) / 16 truncates to -2 -> 0
        {0x7FFF, 0xFFFF, 0x10, 0xFFFF, 0xFFFF},         // capped
        {0x1000, 0x0000, 0x10, 0x100, 0x0FFF + 0x100 + 16},
    };
    for (const Case &c : cases) {
        Bytes image(c.image, 0x5A);
        uint8_t *out = nullptr;
        size_t n = 0;
        ASSERT_EQ(build_mz(image.data(), image.size(), nullptr, 0, c.ss, c.sp, 0, 0, c.min_extra, &out, &n), 0);
        EXPECT_EQ(mz_fixture_word(Bytes(out, out + n), 0x0A), c.want) << c.ss << ":" << c.sp;
        free(out);
    }
}

TEST(Unpack, BuildMzRefusesMoreRelocationsThanTheHeaderHolds) {
    std::vector<uint32_t> r(0x10000, 0);
    uint8_t *out = kUntouched;
    size_t n = kUntouchedLength;
    const uint8_t image[16] = {1};
    EXPECT_EQ(build_mz(image, sizeof image, r.data(), r.size(), 0, 0, 0, 0, 0, &out, &n), -1);
    EXPECT_EQ(out, kUntouched);
    r.resize(0xFFFF);
    ASSERT_EQ(build_mz(image, sizeof image, r.data(), r.size(), 0, 0, 0, 0, 0, &out, &n), 0);
    EXPECT_EQ(mz_fixture_word(Bytes(out, out + 0x20), 0x06), 0xFFFF);
    free(out);
}

}  // namespace
