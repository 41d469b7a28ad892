// The bank and song builders of tests/support against the file layouts'
// own worked examples, so the loader tests stand on a checked fixture.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/bank_fixture.h"

namespace {

TEST(BankFixture, PackingDecodesToItsInputAndKeepsPacketsWithinBounds) {
    std::mt19937 rng(4711);
    for (int round = 0; round < 200; ++round) {
        Bytes pixels(rng() % 700);
        // Long runs and noise mixed, so both packet kinds and the 127 limit occur.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (rng() % 4 == 0) ? (uint8_t)rng() : (uint8_t)(i / 150);
        Bytes packed = bankrle_pack(pixels);
        EXPECT_EQ(bankrle_unpack(packed, pixels.size()), pixels);
        size_t p = 0, produced = 0;
        while (p < packed.size()) {  // walk the packets: each is whole
            uint8_t c = packed[p];
            produced += c & 0x7F;
            p += (c & 0x80) ? 2 : 1 + (c & 0x7F);
        }
        EXPECT_EQ(p, packed.size());
        EXPECT_EQ(produced, pixels.size());
    }
}

TEST(BankFixture, ReferenceDecodingCutsTheLastPacket) {
    // 82 11 03 01 02 03 for five bytes gives 11 11 01 02 03.
    EXPECT_EQ(bankrle_unpack(Bytes{0x82, 0x11, 0x03, 0x01, 0x02, 0x03}, 5), (Bytes{0x11, 0x11, 0x01, 0x02, 0x03}));
    EXPECT_EQ(bankrle_unpack(Bytes{0x85, 0x07}, 3), (Bytes{7, 7, 7}));
    EXPECT_EQ(bankrle_unpack(Bytes{0x05, 'a', 'b', 'c', 'd', 'e'}, 2), (Bytes{'a', 'b'}));
    EXPECT_EQ(bankrle_unpack(Bytes{0x00, 0x80, 0x09, 0x81, 0x04}, 1), (Bytes{4}));
}

TEST(BankFixture, PictureBanksOfBothEntrySizes) {
    // One 2 x 2 item packed as 84 07: 768 + 2 + 8 + 2 = 780 bytes with
    // 8-byte entries, 778 with 6-byte entries.
    PictureItem item;
    item.width = item.height = 2;
    item.stored = {0x84, 0x07};
    item.third = 0x1234;
    Bytes pal = palette_bytes();
    palette_set(pal, 255, 1, 2, 3);
    Bytes b8 = picture_bank8(pal, {item});
    ASSERT_EQ(b8.size(), 780u);
    EXPECT_EQ(b8[765], 1);
    EXPECT_EQ(Bytes(b8.begin() + 768, b8.end()), (Bytes{0x84, 0x07, 2, 0, 2, 0, 0x34, 0x12, 2, 0, 1, 0}));
    Bytes b6 = picture_bank6(pal, {item});
    ASSERT_EQ(b6.size(), 778u);
    EXPECT_EQ(Bytes(b6.begin() + 768, b6.end()), (Bytes{0x84, 0x07, 2, 0, 2, 0, 2, 0, 1, 0}));

    PictureItem raw;
    raw.width = 3;
    raw.height = 1;
    raw.pixels = {9, 8, 7};
    Bytes r8 = picture_bank8(palette_bytes(), {raw});
    EXPECT_EQ(Bytes(r8.begin() + 768, r8.end()), (Bytes{9, 8, 7, 3, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
    PictureItem packed = raw;
    packed.pixels = {5, 5, 5};
    packed.packed = true;
    Bytes p6 = picture_bank6(palette_bytes(), {packed});
    EXPECT_EQ(Bytes(p6.begin() + 768, p6.end()), (Bytes{0x83, 5, 3, 0, 1, 0, 2, 0, 1, 0}));
}

TEST(BankFixture, DataListAndFrameBanks) {
    EXPECT_EQ(data_bank({{1, 2, 3}, {}, {4}}, 2), (Bytes{3, 0, 1, 2, 3, 4, 0xEE, 0xEE, 3, 0, 0, 0, 1, 0}));

    ListItem li;
    li.header_rest[0] = 0xAA;
    li.entries = {Bytes(9, 1), Bytes(9, 2)};
    Bytes list = entry_list_bank({li, ListItem()});
    ASSERT_EQ(list.size(), 2u + (6 + 18) + 6);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[2], 2);   // m of item 0
    EXPECT_EQ(list[3], 0xAA);
    EXPECT_EQ(list[8], 1);   // first entry byte
    EXPECT_EQ(list[26], 0);  // m of item 1

    FrameItem fi;
    fi.frames = {li, ListItem()};
    Bytes frames = frame_bank({fi, FrameItem()});
    // item 0: 2 + 24 + 6; item 1: 2; count word.
    ASSERT_EQ(frames.size(), 2u + 24 + 6 + 2 + 2);
    EXPECT_EQ(frames[0], 2);
    EXPECT_EQ(frames[2], 2);
    EXPECT_EQ(frames[frames.size() - 2], 2);
}

TEST(BankFixture, SongScramblingIsItsOwnInverse) {
    Bytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    Bytes s = song_scramble(song, 0x5A);
    EXPECT_EQ(s[0], 'M' ^ 0x5A);
    EXPECT_EQ(song_scramble(s, 0x5A), song);
}

}  // namespace
