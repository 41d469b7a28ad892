// Self-checks of the MZ, EXEPACK and PKLITE fixture builders: the layouts
// they write, checked field by field against the formats (not by unpacking).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/support/mz_fixture.h"
#include "tests/support/packer_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes pattern_image(size_t n, uint32_t seed) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = (uint8_t)(seed >> 16);
    }
    return v;
}

MzFixture sample_program(Bytes image) {
    MzFixture mz;
    mz.image = std::move(image);
    mz.relocs = {{0x0010, 0x0000}, {0x0002, 0x0001}, {0x0004, 0x1000}};
    mz.ss = 0x0123;
    mz.sp = 0x0400;
    mz.cs = 0x0002;
    mz.ip = 0x0034;
    mz.min_extra = 0x0050;
    return mz;
}

// ---------------------------------------------------------------- MZ

struct MzCase {
    size_t image_size;
    size_t relocs;
    uint16_t want_last_page;  // word 02h
    uint16_t want_pages;      // word 04h
    uint16_t want_paras;      // word 08h
};

TEST(MzFixture, HeaderFieldsAndRoundTrip) {
    const MzCase cases[] = {
        {0, 0, 32, 1, 2},          // 28-byte header rounds to 2 paragraphs
        {512 - 32, 0, 0, 1, 2},    // exactly one page: last-page count 0
        {100, 5, 148, 1, 3},       // 28 + 20 = 48 bytes of header
        {1000, 1, (1032 % 512), 3, 2},
    };
    for (const MzCase &c : cases) {
        MzFixture mz;
        mz.image = pattern_image(c.image_size, 7);
        for (size_t i = 0; i < c.relocs; ++i) mz.relocs.push_back({(uint16_t)(i * 2), (uint16_t)i});
        mz.ss = 1;
        mz.sp = 2;
        mz.cs = 3;
        mz.ip = 4;
        mz.min_extra = 5;
        Bytes f = mz_fixture_build(mz);
        EXPECT_EQ(mz_fixture_word(f, 0x02), c.want_last_page) << c.image_size;
        EXPECT_EQ(mz_fixture_word(f, 0x04), c.want_pages) << c.image_size;
        EXPECT_EQ(mz_fixture_word(f, 0x08), c.want_paras) << c.image_size;
        EXPECT_EQ(mz_fixture_size_by_header(f), f.size());
        MzFixture back;
        ASSERT_TRUE(mz_fixture_parse(f, &back));
        EXPECT_EQ(back.image, mz.image);
        ASSERT_EQ(back.relocs.size(), mz.relocs.size());
        for (size_t i = 0; i < c.relocs; ++i) {
            EXPECT_EQ(back.relocs[i].offset, mz.relocs[i].offset);
            EXPECT_EQ(back.relocs[i].segment, mz.relocs[i].segment);
        }
        EXPECT_EQ(back.ss, 1);
        EXPECT_EQ(back.sp, 2);
        EXPECT_EQ(back.cs, 3);
        EXPECT_EQ(back.ip, 4);
        EXPECT_EQ(back.min_extra, 5);
        EXPECT_EQ(back.max_extra, 0xFFFF);
    }
}

// ---------------------------------------------------------------- EXEPACK

struct ExepackLayout {
    uint32_t header_bytes, packed_len, block;  // block: file offset of the EXEPACK header
};

ExepackLayout exepack_layout_of(const Bytes &f) {
    ExepackLayout l;
    l.header_bytes = mz_fixture_word(f, 0x08) * 16u;
    l.packed_len = mz_fixture_word(f, 0x16) * 16u;
    l.block = l.header_bytes + l.packed_len;
    return l;
}

size_t trailing_ff(const Bytes &f, const ExepackLayout &l) {
    size_t n = 0;
    while (n < l.packed_len && f[l.block - 1 - n] == 0xFF) ++n;
    return n;
}

struct ExepackCase {
    const char *what;
    Bytes image;
    int trailing;  // option value
};

TEST(ExepackFixture, HeaderStubAndRecords) {
    Bytes runs(300, 0x11);
    std::fill(runs.begin() + 40, runs.begin() + 90, 0x00);
    std::fill(runs.begin() + 200, runs.end(), 0xAB);
    const ExepackCase cases[] = {
        {"random", pattern_image(333, 1), -1},  {"runs", runs, -1},
        {"forced 0", pattern_image(50, 2), 0},  {"forced 15", pattern_image(50, 3), 15},
        {"forced 16", pattern_image(77, 4), 16}, {"forced 7", runs, 7},
        {"empty", Bytes(), -1},
    };
    for (const ExepackCase &c : cases) {
        SCOPED_TRACE(c.what);
        ExepackFixtureOptions o;
        o.trailing_ff = c.trailing;
        const Bytes f = packer_fixture_exepack(mz_fixture_build(sample_program(c.image)), o);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(mz_fixture_size_by_header(f), f.size());
        EXPECT_EQ(mz_fixture_word(f, 0x14), 0x10);
        const ExepackLayout l = exepack_layout_of(f);
        ASSERT_LE(l.block + 16, f.size());
        EXPECT_EQ(f[l.block + 0x0E], 'R');
        EXPECT_EQ(f[l.block + 0x0F], 'B');
        EXPECT_EQ(mz_fixture_word(f, l.block + 0x00), 0x0034);
        EXPECT_EQ(mz_fixture_word(f, l.block + 0x02), 0x0002);
        EXPECT_EQ(mz_fixture_word(f, l.block + 0x08), 0x0400);
        EXPECT_EQ(mz_fixture_word(f, l.block + 0x0A), 0x0123);
        EXPECT_EQ(mz_fixture_word(f, 0x0A), 0x0050);
        const uint32_t unpacked = mz_fixture_word(f, l.block + 0x0C) * 16u;
        EXPECT_GE(unpacked, c.image.size());
        EXPECT_GE(unpacked, l.packed_len);

        const size_t ff = trailing_ff(f, l);
        if (c.trailing < 0) EXPECT_LT(ff, 16u);
        else EXPECT_EQ(ff, (size_t)c.trailing);
        // The top record (first walked): a command byte with its length
        // below; the top of the unpacked image is zeros, so a fill of 0 or a
        // copy of zeros.
        const size_t top = l.block - 1 - ff;
        const uint8_t cmd = f[top];
        EXPECT_TRUE((cmd & 0xFE) == 0xB0 || (cmd & 0xFE) == 0xB2) << std::hex << (int)cmd;
        const uint16_t n = mz_fixture_word(f, top - 2);
        if ((cmd & 0xFE) == 0xB0) {
            EXPECT_EQ(f[top - 3], 0x00);
        } else {
            for (size_t i = 0; i < n; ++i) EXPECT_EQ(f[top - 3 - i], 0x00);
        }
        EXPECT_LE(n, unpacked);
    }
}

TEST(ExepackFixture, RelocationSectionsFollowTheMessage) {
    const char msg[] = "Packed file is corrupt";
    for (bool with_message : {true, false}) {
        ExepackFixtureOptions o;
        o.message = with_message;
        const Bytes f = packer_fixture_exepack(mz_fixture_build(sample_program(pattern_image(64, 9))), o);
        ASSERT_FALSE(f.empty());
        const ExepackLayout l = exepack_layout_of(f);
        auto it = std::search(f.begin() + l.block, f.end(), msg, msg + strlen(msg));
        if (!with_message) {
            EXPECT_EQ(it, f.end());
            continue;
        }
        ASSERT_NE(it, f.end());
        size_t p = (size_t)(it - f.begin()) + strlen(msg);
        // Sections 0-15: linear 10h and 12h in section 0, 10004h in section 1.
        const std::vector<std::vector<uint16_t>> want = {{0x10, 0x12}, {0x0004}};
        for (uint32_t m = 0; m < 16; ++m) {
            const uint16_t count = mz_fixture_word(f, p);
            p += 2;
            const std::vector<uint16_t> exp = m < want.size() ? want[m] : std::vector<uint16_t>();
            ASSERT_EQ(count, exp.size()) << m;
            for (uint16_t e : exp) {
                EXPECT_EQ(mz_fixture_word(f, p), e) << m;
                p += 2;
            }
        }
        EXPECT_EQ(p, f.size());
    }
}

// The packed data keep the lowest, incompressible part of the image as it
// is: random bytes cost more as copy records than they take raw.
TEST(ExepackFixture, LowestBlockStaysRaw) {
    const Bytes image = pattern_image(208, 5);
    const Bytes f = packer_fixture_exepack(mz_fixture_build(sample_program(image)));
    ASSERT_FALSE(f.empty());
    const ExepackLayout l = exepack_layout_of(f);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), f.begin() + l.header_bytes));
    // Above it: the zero fill marked as the last command, then FFh padding.
    const size_t top = l.block - 1 - trailing_ff(f, l);
    EXPECT_EQ(f[top], 0xB1);
    EXPECT_EQ(top - 3, l.header_bytes + 208);  // image padded to a paragraph
}

// ---------------------------------------------------------------- PKLITE

struct StreamCase {
    const char *what;
    bool large, extra;
    std::vector<PkliteToken> tokens;
    Bytes want;
};

PkliteToken lit(uint8_t v) { return {kPkliteLiteral, v, 0, 0}; }
PkliteToken match(uint16_t len, uint16_t dist) { return {kPkliteMatch, 0, len, dist}; }
PkliteToken esc(uint8_t v) { return {kPkliteEscape, v, 0, 0}; }

Bytes sixteen_literals(bool extra) {
    // The 16th flag bit empties the first word, so the second word comes
    // before the 16th literal; with extra compression each literal is XORed
    // with the bits left after its flag (15 down to 1, then 16 after the reload).
    Bytes w = {0x00, 0x00};
    for (int i = 0; i < 15; ++i) w.push_back((uint8_t)(extra ? i ^ (15 - i) : i));
    if (extra) {
        // end: flag 1 + large escape 011100
        w.push_back(0x1D);
        w.push_back(0x00);
        w.push_back(15 ^ 16);
    } else {
        // end: flag 1 + small escape 011
        w.push_back(0x0D);
        w.push_back(0x00);
        w.push_back(15);
    }
    w.push_back(0xFF);
    return w;
}

std::vector<PkliteToken> literals_0_to_15() {
    std::vector<PkliteToken> t;
    for (int i = 0; i < 16; ++i) t.push_back(lit((uint8_t)i));
    return t;
}

TEST(PkliteFixture, StreamBitsAndBytes) {
    const StreamCase cases[] = {
        // flag 0, 'A', flag 1, 011 -> bits 0 1 0 1 1
        {"small literal", false, false, {lit('A')}, {0x1A, 0x00, 'A', 0xFF}},
        // flag 0 leaves 15 bits: 41h ^ 0Fh; end flag 1, 011100
        {"large extra literal", true, true, {lit(0x41)}, {0x3A, 0x00, 0x4E, 0xFF}},
        // two literals, match length 4 (100) high byte 0 (1), low byte 2
        {"small match", false, false, {lit('a'), lit('b'), match(4, 2)}, {0xCC, 0x06, 'a', 'b', 0x02, 0xFF}},
        // length 2 (10) takes no offset code
        {"large length 2", true, false, {lit('x'), match(2, 1)}, {0xD6, 0x01, 'x', 0x01, 0xFF}},
        // escape 011100, byte 30-25, OFFS[1] 0000, low byte; the end code's
        // fourth bit fills the word, so the next word comes before FFh
        {"large escape length", true, false, {match(30, 0x123)}, {0x1D, 0xE8, 0x05, 0x23, 0x00, 0x00, 0xFF}},
        {"large marker", true, false, {esc(0xFE)}, {0x9D, 0x0E, 0xFE, 0xFF}},
        {"sixteen literals", false, false, literals_0_to_15(), sixteen_literals(false)},
        {"sixteen literals extra", true, true, literals_0_to_15(), sixteen_literals(true)},
    };
    for (const StreamCase &c : cases) {
        PkliteFixtureOptions o;
        o.large_model = c.large;
        o.extra_compression = c.extra;
        EXPECT_EQ(packer_fixture_pklite_stream(c.tokens, o), c.want) << c.what;
    }
}

TEST(PkliteFixture, RejectsTokensWithoutACode) {
    const PkliteToken bad[] = {match(1, 1), match(278, 1), match(2, 256), match(3, 0x2000)};
    PkliteFixtureOptions o;
    o.large_model = true;
    for (const PkliteToken &t : bad) EXPECT_TRUE(packer_fixture_pklite_stream({t}, o).empty()) << t.length;
    o.large_model = false;
    EXPECT_TRUE(packer_fixture_pklite_stream({match(263, 1)}, o).empty());
    EXPECT_FALSE(packer_fixture_pklite_stream({match(262, 1)}, o).empty());
}

struct FileCase {
    const char *what;
    PkliteFixtureOptions o;
    Bytes want_relocs;
};

TEST(PkliteFixture, HeaderStubRelocationsAndRegisters) {
    PkliteFixtureOptions small, large_extra, short_forced, long_forced, offset;
    large_extra.large_model = large_extra.extra_compression = true;
    short_forced.extra_compression = true;
    short_forced.relocs = kPkliteRelocsShort;
    long_forced.relocs = kPkliteRelocsLong;
    offset.stub_offset = 1000;
    const Bytes long_form = {0x02, 0x00, 0x10, 0x00, 0x12, 0x00, 0x01, 0x00, 0x14, 0x00, 0xFF, 0xFF};
    const Bytes short_form = {0x01, 0x00, 0x00, 0x10, 0x00, 0x01, 0x01, 0x00, 0x02, 0x00,
                              0x01, 0x00, 0x10, 0x04, 0x00, 0x00};
    const FileCase cases[] = {
        {"small", small, short_form},          {"large extra", large_extra, long_form},
        {"short forced", short_forced, short_form}, {"long forced", long_forced, long_form},
        {"stub offset", offset, short_form},
    };
    const Bytes image = pattern_image(500, 11);
    const std::vector<PkliteToken> tokens = {lit(1), lit(2)};
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes plain = mz_fixture_build(sample_program(image));
        const Bytes f = packer_fixture_pklite_from_tokens(plain, tokens, c.o);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(mz_fixture_size_by_header(f), f.size());
        EXPECT_EQ(f[0x1C], 0x0C);
        EXPECT_EQ(f[0x1D], 0x01 | (c.o.extra_compression ? 0x10 : 0) | (c.o.large_model ? 0x20 : 0));
        EXPECT_EQ(mz_fixture_word(f, 0x0A), 0x0050);
        const uint32_t hb = mz_fixture_word(f, 0x08) * 16u;
        const uint8_t sig[] = {0xFD, 0x8C, 0xDB, 0x53, 0x83, 0xC3};
        const size_t at = hb + (size_t)c.o.stub_offset;
        ASSERT_TRUE(std::equal(sig, sig + 6, f.begin() + at));
        EXPECT_EQ(std::search(f.begin() + hb, f.end(), sig, sig + 6) - f.begin(), (long)at);
        const uint32_t start = hb + f[at + 6] * 16u - 0x100u;
        const Bytes stream = packer_fixture_pklite_stream(tokens, c.o);
        ASSERT_TRUE(std::equal(stream.begin(), stream.end(), f.begin() + start));
        const size_t r = start + stream.size();
        ASSERT_EQ(f.size(), r + c.want_relocs.size() + 8);
        EXPECT_TRUE(std::equal(c.want_relocs.begin(), c.want_relocs.end(), f.begin() + r));
        const size_t regs = f.size() - 8;
        EXPECT_EQ(mz_fixture_word(f, regs + 0), 0x0123);
        EXPECT_EQ(mz_fixture_word(f, regs + 2), 0x0400);
        EXPECT_EQ(mz_fixture_word(f, regs + 4), 0x0002);
        EXPECT_EQ(mz_fixture_word(f, regs + 6), 0x0034);
    }
}

// Expanding the greedy tokens must give the image back, within the limits
// each model's codes can carry, with markers where asked.
Bytes expand(const std::vector<PkliteToken> &tokens, size_t *markers) {
    Bytes out;
    *markers = 0;
    for (const PkliteToken &t : tokens) {
        if (t.kind == kPkliteLiteral) out.push_back(t.value);
        else if (t.kind == kPkliteEscape) ++*markers;
        else
            for (int i = 0; i < t.length; ++i) out.push_back(out[out.size() - t.distance]);
    }
    return out;
}

TEST(PkliteFixture, GreedyTokensCoverTheImage) {
    Bytes mixed = pattern_image(3000, 3);
    for (size_t i = 0; i < 2000; ++i) mixed.push_back(mixed[i % 700]);
    mixed.insert(mixed.end(), 600, 0x00);
    mixed.push_back('x');
    mixed.push_back('y');
    mixed.push_back('q');
    mixed.push_back('x');
    mixed.push_back('y');
    struct Case {
        bool large;
        uint32_t every;
    } cases[] = {{false, 0}, {true, 0}, {true, 1000}};
    for (const Case &c : cases) {
        PkliteFixtureOptions o;
        o.large_model = c.large;
        o.segment_marker_every = c.every;
        const std::vector<PkliteToken> t = packer_fixture_pklite_tokens(mixed, o);
        size_t markers = 0;
        EXPECT_EQ(expand(t, &markers), mixed);
        EXPECT_EQ(markers, c.every ? (mixed.size() - 1) / c.every : 0u);
        bool len2 = false, escaped = false;
        for (const PkliteToken &k : t) {
            if (k.kind != kPkliteMatch) continue;
            EXPECT_LE(k.length, c.large ? 277 : 262);
            EXPECT_GE(k.distance, 1);
            EXPECT_LE(k.distance, k.length == 2 ? 0xFF : 0x1FFF);
            len2 |= k.length == 2;
            escaped |= k.length > (c.large ? 24 : 9);
        }
        EXPECT_TRUE(len2);
        EXPECT_TRUE(escaped);
        EXPECT_FALSE(packer_fixture_pklite_stream(t, o).empty());
    }
}

TEST(PackerFixture, RefusesWhatIsNotAnMzFile) {
    const Bytes junk(100, 0x41);
    EXPECT_TRUE(packer_fixture_exepack(junk).empty());
    EXPECT_TRUE(packer_fixture_pklite(junk).empty());
}

}  // namespace
