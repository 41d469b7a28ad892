// Every copy of the drawing library's sprite entries, glyph drawers and FLI
// decoders: registration under its name, its entry's distance from the
// window, and one draw or decode per loop that shows the poll addresses it
// derives, the variable offsets it reads and that it writes no other word of
// the block.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/translated/drawlib/drawlib_fixture.h"

namespace {

using namespace dl;

void expect_registered(const char *prog, uint16_t seg, uint16_t off) {
    const FarEntry *f = far_find_key(seg * 16u + off);
    ASSERT_NE(f, nullptr);
    char name[32];
    std::snprintf(name, sizeof name, "f_%s_%04X_%04X", prog, seg, off);
    EXPECT_STREQ(f->name, name);
    EXPECT_NE(f->fn, nullptr);
    EXPECT_EQ(f->flags, 0u);
}

std::vector<uint32_t> poll_log() {
    std::vector<uint32_t> out;
    for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) out.push_back(g_gh_polls[i].addr);
    return out;
}

TEST(DrawLibCopies, EveryCopyTableRowIsRegisteredAtItsDistanceFromTheWindow) {
    ASSERT_EQ(sizeof kCopies / sizeof kCopies[0] + sizeof kFliCopies / sizeof kFliCopies[0], 98u);
    for (const Copy &k : kCopies) {
        SCOPED_TRACE(testing::Message() << k.prog << " " << k.entry);
        const uint16_t distance[] = {0x27, 0x1C3, 0x35A, 0x856, 0x9F5};
        EXPECT_EQ(k.off, k.clip + distance[k.entry - 'A']);
        EXPECT_TRUE(k.dest == k.clip - 8 || k.dest == k.clip - 0x0A);
        far_reset();
        gh_register(k.prog);
        expect_registered(k.prog, k.seg, k.off);
    }
    for (const FliCopy &k : kFliCopies) {
        SCOPED_TRACE(k.prog);
        far_reset();
        gh_register(k.prog);
        expect_registered(k.prog, k.seg, k.off);
    }
}

// A 2 x 2 draw as stored and one mirrored: the first polls at the pixel, row,
// pixel points, the second at the mirrored ones (the opaque row move polls
// only between its rows). The window and the pointer at the row's offsets
// decide where the pixels land; the block's other bytes keep their values.
TEST(DrawLibCopies, EveryCopyPollsAtItsOwnAddressesAndReadsItsOwnBlock) {
    for (const Copy &k : kCopies) {
        for (uint16_t mirror : {0, 1}) {
            SCOPED_TRACE(testing::Message() << k.prog << " " << k.entry << " mirror " << mirror);
            CpuContext c;
            gh_reset(&c);
            gh_register(k.prog);
            for (uint16_t o = 0; o < k.clip + 0x40; ++o) mem_wr8(lib(k), o, (uint8_t)(0x80 + o));
            mem_fill_block(buf(), BUF_OFF, BACKGROUND, 64000);
            set_dest(k, buf(), BUF_OFF);
            const Window w = {10, 12, 20, 22};
            set_window(k, w);
            uint8_t before[0x80];
            mem_read_block(lib(k), 0, before, sizeof before);
            put_item(2, 2);
            const int16_t x = centred(k.entry) ? 11 : (mirror ? 12 : 10);
            const int16_t y = centred(k.entry) ? 21 : 20;
            c.DF = 1;
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            draw(&c, k, x, y, mirror);
            EXPECT_EQ(c.SP, gh_sp_after_args());
            EXPECT_EQ(buffer_diff(reference(k.entry, x, y, 2, 2, mirror, w)), "");
            // Made whole: GCC 12 at -O3 warns inside the library of a list
            // assigned to a vector just made empty.
            using Polls = std::vector<uint32_t>;
            const Polls want =
                mirror ? Polls{k.poll[BLIT_POLL_MIRROR_PIXEL], k.poll[BLIT_POLL_MIRROR_ROW], k.poll[BLIT_POLL_MIRROR_PIXEL]}
                : k.entry == 'C' ? Polls{k.poll[BLIT_POLL_ROW]}
                                 : Polls{k.poll[BLIT_POLL_PIXEL], k.poll[BLIT_POLL_ROW], k.poll[BLIT_POLL_PIXEL]};
            EXPECT_EQ(poll_log(), want);
            // The opaque row move clears the direction flag; every other path keeps it.
            EXPECT_EQ(c.DF, (k.entry == 'C' && !mirror) ? 0 : 1);
            uint8_t after[0x80];
            mem_read_block(lib(k), 0, after, sizeof after);
            for (uint16_t o = 0; o < sizeof after; ++o) {
                const bool scratch = o >= k.clip + DL_SRC_START && o < k.clip + DL_SCRATCH_END;
                if (!scratch) {
                    EXPECT_EQ(after[o], before[o]) << o;
                }
            }
            EXPECT_EQ(var(k, DL_COLS), 2);
            EXPECT_EQ(var(k, DL_ROWS), 2);
        }
    }
}

TEST(DrawLibCopies, EveryGlyphDrawerIsRegisteredAtItsDistanceFromTheWindow) {
    ASSERT_EQ(sizeof kGlyphCopies / sizeof kGlyphCopies[0], 110u);
    for (const GlyphRow &k : kGlyphCopies) {
        SCOPED_TRACE(testing::Message() << k.prog << " " << k.size().name);
        EXPECT_EQ(k.off, k.clip + k.size().distance);
        EXPECT_TRUE(k.dest == k.clip - 8 || k.dest == k.clip - 0x0A);
        far_reset();
        gh_register(k.prog);
        expect_registered(k.prog, k.seg, k.off);
    }
}

// Two rows of ones: seven column polls, one row poll, seven column polls.
// The destination, the cell pointer and the window at the row's offsets
// decide what is drawn; only the row pointer and the two cuts change in the
// block.
TEST(DrawLibCopies, EveryGlyphDrawerPollsAtItsOwnAddressesAndReadsItsOwnBlock) {
    for (const GlyphRow &k : kGlyphCopies) {
        SCOPED_TRACE(testing::Message() << k.prog << " " << k.size().name);
        CpuContext c;
        glyph_start(&c, k, 20, 22);
        for (uint16_t o = 0; o < 0x80; ++o) {
            const bool pointers = o >= k.dest && o < k.dest + 8, window = o >= k.clip && o < k.clip + 8;
            if (!pointers && !window) mem_wr8(lib(k), o, (uint8_t)(0x80 + o));
        }
        const std::vector<uint8_t> ones((size_t)k.size().width / 8 * k.size().height, 0xFF);
        put_glyph(k, ones);
        uint8_t before[0x80];
        mem_read_block(lib(k), 0, before, sizeof before);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        draw_glyph(&c, k, 30, 20, 0x0102);
        EXPECT_EQ(c.SP, gh_sp_after_args());
        EXPECT_EQ(buffer_diff(glyph_reference(k.size(), 30, 20, ones, 20, 22, 0x02)), "");
        std::vector<uint32_t> want(7, k.poll[0]);
        want.push_back(k.poll[1]);
        want.insert(want.end(), 7, k.poll[0]);
        EXPECT_EQ(poll_log(), want);
        uint8_t after[0x80];
        mem_read_block(lib(k), 0, after, sizeof after);
        for (uint16_t o = 0; o < sizeof after; ++o) {
            const uint16_t d = (uint16_t)(o - k.clip);
            const bool scratch = d == DL_ROW_DEST || d == DL_ROW_DEST + 1 || (d >= DL_CUT_TOP && d < DL_CUT_BOTTOM + 2);
            if (!scratch) {
                EXPECT_EQ(after[o], before[o]) << o;
            }
        }
        EXPECT_EQ(var(k, DL_CUT_BOTTOM), k.size().height - 2);
    }
}

// BRUN, two rows: (repeat, literal, repeat), (literal); LC, two rows:
// (literal, fill, literal), (none). A row's first packet polls at the second
// address, every later packet at the address of the packet kind before it.
TEST(DrawLibCopies, EveryFliDecoderPollsAtItsOwnAddresses) {
    static const uint8_t brun[] = {3, 0x01, 0xAA, 0xFF, 0xBB, 0x01, 0xDD, 1, 0x00, 0xCC};
    static const uint8_t lc[] = {0, 0, 2, 0, 3, 0x00, 0x01, 0xAA, 0x00, 0xFF, 0xBB, 0x00, 0x01, 0xDD, 0};
    for (const FliCopy &k : kFliCopies) {
        SCOPED_TRACE(testing::Message() << k.prog << (k.kind == FLI_BRUN ? " BRUN" : " LC"));
        CpuContext c;
        gh_reset(&c);
        gh_register(k.prog);
        const uint16_t src = rt_seg(GH_FAR_SEG);
        if (k.kind == FLI_BRUN) {
            mem_write_block(src, 0, brun, sizeof brun);
            gh_push_args(&c, {0, src, BUF_OFF, buf(), 2});
        } else {
            mem_write_block(src, 0, lc, sizeof lc);
            gh_push_args(&c, {0, src, BUF_OFF, buf()});
        }
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_far_call(&c, k.seg, k.off);
        EXPECT_EQ(c.SP, gh_sp_after_args());
        const std::vector<uint32_t> want =
            k.kind == FLI_BRUN ? std::vector<uint32_t>{k.poll[1], k.poll[0], k.poll[1], k.poll[2], k.poll[1]}
                               : std::vector<uint32_t>{k.poll[1], k.poll[0], k.poll[1], k.poll[2]};
        EXPECT_EQ(poll_log(), want);
        EXPECT_EQ(px(0, 0), 0xAA);
        EXPECT_EQ(px(1, 0), 0xBB);
        EXPECT_EQ(px(2, 0), 0xDD);
    }
}

}  // namespace
