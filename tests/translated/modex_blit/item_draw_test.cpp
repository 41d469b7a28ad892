// The item draws through the emulated VGA: unclipped, a map-mask write
// before every pixel written; the transparent builds skip 0 bytes, the
// opaque builds write them.
#include "tests/translated/modex_blit/blit_fixture.h"

namespace {

using namespace blit;

// An item draw in one build. opaque selects the expectation for 0 bytes: written with their own
// mask write, or skipped with neither a pixel nor a mask write.
struct Entry {
    const char *prog;
    uint16_t seg, off;
    bool opaque;
};
const Entry kEntries[] = {
    {"st1", 0x05FC, 0x0716, false}, {"pwd", 0x0C4C, 0x0E0F, false},
    {"pro1", 0x06DE, 0x05BF, true},  {"pro2", 0x0677, 0x091C, true},
};

struct Case {
    const char *what;
    uint16_t w, h, x, y, page;
};
// x and y give the top left corner. A page other than A000h shifts the planes' offsets: A400h
// starts at 4000h, so (6, 10) lands at 4000h + 801.
const Case kCases[] = {
    {"3 wide at x 2", 3, 2, 2, 0, 0xA000},    {"x 3", 4, 3, 3, 5, 0xA000},
    {"x 6, y 10", 9, 4, 6, 10, 0xA400},       {"one pixel wide", 1, 5, 7, 20, 0xA000},
    {"page A800h at (0, 22)", 8, 3, 0, 22, 0xA800}, {"width 0", 0, 3, 5, 5, 0xA000},
    {"height 0", 3, 0, 5, 5, 0xA000},
};

TEST(ItemDraw, CopiesTheItemPixelByPixelInEveryBuild) {
    for (const Entry &e : kEntries)
        for (const Case &k : kCases) {
            SCOPED_TRACE(testing::Message() << e.prog << ": " << k.what);
            const std::vector<uint8_t> px = item_pixels(k.w, k.h);
            CpuContext c;
            const Lib l = start(&c, e.prog, e.seg, k.page);
            // 05h is none of the masks a draw writes (11h, 22h, 44h, 88h), so finding it
            // afterwards proves that no mask was written. It is set after start(), which sets up
            // the registers itself.
            g_vga.seq[VGA_SEQ_MAP_MASK] = 0x05;
            vga_registers_changed(&g_vga);
            put_item(k.w, k.h, px);
            mark(&c);
            gh_push_args(&c, {k.x, k.y, ITEM_OFF, DATA_SEG});
            gh_far_call(&c, e.seg, e.off);
            Screen s;
            std::vector<uint8_t> masks;
            for (int r = 0; r < k.h; ++r)
                for (int col = 0; col < k.w; ++col) {
                    const uint8_t b = px[(size_t)r * k.w + col];
                    if (!b && !e.opaque) continue;
                    s.put(k.page, k.x + col, k.y + r, b);
                    // Collected row by row from left to right, because the order of the writes is
                    // compared too.
                    masks.push_back((uint8_t)(0x11 << ((k.x + col) & 3)));
                }
            EXPECT_SCREEN(s);
            EXPECT_EQ(map_masks(), masks);
            // The index is written even when the item has no pixels, as the width 0 and height 0
            // cases show.
            EXPECT_EQ(index_writes(), 1);
            EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], masks.empty() ? 0x05 : masks.back());
            const uint16_t start_off = (uint16_t)(k.y * 80 + (k.x >> 2));
            if (k.w && k.h) {
                // The variable ends one row past the item and leaves the page out: four rows from
                // (6, 10) take it from 801 to 1121.
                EXPECT_EQ(var(l, l.b->row_start), start_off + 80 * k.h);
            }
            // Height and width must still be whole after the draw, so neither variable may serve
            // as a running counter.
            EXPECT_EQ(var(l, l.b->row_count), k.h);
            EXPECT_EQ(var(l, l.b->row_width), k.w);
            EXPECT_EQ(mem_rd8(abs_seg(l), l.b->start_mask), 0x11 << (k.x & 3));
            expect_kept(c);
        }
}

// An item's pixels lie in one 64 KiB block: a record of more than 65536
// pixels (a damaged file) draws its rows until one reaches 65536 pixels,
// and a record of exactly 65536 draws whole.
TEST(ItemDraw, StopsAfterTheRowThatReaches65536Pixels) {
    struct Size {
        uint16_t w, h;
        int rows;  // rows drawn
    };
    // Two rows of 7FFFh make 65534 pixels, so a third is drawn; 204 rows of 320 make 65280, so a
    // 205th is. One by FFFFh stays below the limit and draws every row.
    const Size sizes[] = {{0x7FFF, 0x7FFF, 3}, {320, 0xFFFF, 205}, {256, 256, 256}, {1, 0xFFFF, 0xFFFF}};
    for (const Entry &e : kEntries)
        for (const Size &z : sizes) {
            SCOPED_TRACE(testing::Message() << e.prog << ": " << z.w << " x " << z.h);
            CpuContext c;
            const Lib l = start(&c, e.prog, e.seg, 0xA000);
            // One pixel is set and the rest of the source is whatever memory holds, so the test
            // reads the row count from row_start instead of comparing planes.
            put_item(z.w, z.h, std::vector<uint8_t>(1, 9));
            mark(&c);
            gh_push_args(&c, {0, 0, ITEM_OFF, DATA_SEG});
            gh_far_call(&c, e.seg, e.off);
            // The product wraps at 16 bits: FFFFh rows leave 65456.
            EXPECT_EQ(var(l, l.b->row_start), (uint16_t)(80 * z.rows));
            expect_kept(c);
        }
}

TEST(ItemDraw, AllZeroItemLeavesTheMapMaskAsItWas) {
    CpuContext c;
    start(&c, "st1", 0x05FC);
    g_vga.seq[VGA_SEQ_MAP_MASK] = 0x06;
    vga_registers_changed(&g_vga);
    put_item(4, 2, std::vector<uint8_t>(8, 0));
    gh_push_args(&c, {10, 10, ITEM_OFF, DATA_SEG});
    gh_far_call(&c, 0x05FC, 0x0716);
    EXPECT_TRUE(map_masks().empty());
    EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], 0x06);
    // A model with nothing put on it: every plane byte must still hold the pattern.
    Screen s;
    EXPECT_SCREEN(s);
}

}  // namespace
