// The glyph drawers through the emulated VGA: the 8x8 drawer unclipped, the
// 16x16 and 8x16 drawers cut at the window's top and bottom rows; a map-mask
// write for every pixel step, the fill switch painting clear bits 0.
#include <algorithm>

#include "tests/translated/modex_blit/blit_fixture.h"

namespace {

using namespace blit;

// Offset of the glyph bits within DATA_SEG; the largest glyph, 16x16, takes 32 bytes from here.
constexpr uint16_t GLYPH_OFF = 0x0200;

struct Drawer {
    const char *prog;
    uint16_t seg, off;
    int rows, bytes;  // bytes a row
    // True where a non-zero high byte of the colour makes clear bits paint 0; where false, clear
    // bits leave the screen alone whatever that byte holds.
    bool honours_fill;
};
// The blank glyph test pairs entry 0 with a machine started for st1, so that build must stay
// first.
const Drawer kGlyph8[] = {
    {"st1", 0x05FC, 0x063A, 8, 1, true}, {"jex2b", 0x0214, 0x0E16, 8, 1, true}, {"pwd", 0x0C4C, 0x0A01, 8, 1, true}};
// Entry 0 must stay the st1 16x16 drawer, since the x = 4k + 2 test loads st1 and expects two
// bytes a row.
const Drawer kClipped[] = {
    {"st1", 0x05FC, 0x045B, 16, 2, false}, {"jex2b", 0x0214, 0x0B7A, 16, 2, false},
    {"pwd", 0x0C4C, 0x0765, 16, 2, false}, {"st1", 0x05FC, 0x0534, 16, 1, true},
    {"jex2b", 0x0214, 0x0C53, 16, 1, true}, {"pwd", 0x0C4C, 0x083E, 16, 1, true},
};

std::vector<uint8_t> glyph_bytes(int n) {
    std::vector<uint8_t> g((size_t)n);
    // The multiplier is odd, so no two bytes of a glyph are equal (A5h, 9Eh, D3h and so on) and a
    // row taken from the wrong place shows up.
    for (int i = 0; i < n; ++i) g[(size_t)i] = (uint8_t)(0xA5 ^ (i * 0x3B));
    return g;
}

// The cell as a picture: rows first..last of the cell at (x, y + r).
void model(Screen &s, const Drawer &d, const std::vector<uint8_t> &g, uint16_t x, uint16_t y, uint16_t colour,
           int first, int last) {
    // r counts from the top of the cell even when the first rows are cut, so the glyph bytes of
    // the cut rows are skipped as well.
    for (int r = first; r < last; ++r)
        for (int col = 0; col < 8 * d.bytes; ++col) {
            // Bits run from the left, high bit first: in a 16x16 glyph, row 3 column 9 is byte 7,
            // bit 40h.
            const uint8_t byte = g[(size_t)(r * d.bytes + col / 8)];
            const bool set = byte & (0x80 >> (col % 8));
            if (set) s.put(0xA000, (uint16_t)(x + col), (uint16_t)(y + r), (uint8_t)colour);
            else if (d.honours_fill && (colour >> 8)) s.put(0xA000, (uint16_t)(x + col), (uint16_t)(y + r), 0);
        }
}

void draw(CpuContext *c, const Drawer &d, uint16_t x, uint16_t y, uint16_t colour) {
    // The registers are marked before the arguments are pushed; callers finish with expect_kept().
    mark(c);
    gh_push_args(c, {x, y, colour, GLYPH_OFF, DATA_SEG});
    gh_far_call(c, d.seg, d.off);
}

TEST(Glyph8, DrawsEightRowsWithAMaskWriteBeforeEveryPixel) {
    struct Case {
        uint16_t x, y, colour;
    };
    // The x values start a row in planes 2, 1 and 0. Colour 0x2009 shows that any non-zero high
    // byte, not just 1, switches the fill on.
    const Case cases[] = {{6, 3, 0x0105}, {6, 3, 0x0005}, {13, 100, 0x0007}, {0, 0, 0x2009}};
    for (const Drawer &d : kGlyph8)
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << d.prog << " x " << k.x << " colour " << std::hex << k.colour);
            CpuContext c;
            start(&c, d.prog, d.seg);
            const std::vector<uint8_t> g = glyph_bytes(8);
            for (int i = 0; i < 8; ++i) mem_wr8(DATA_SEG, (uint16_t)(GLYPH_OFF + i), g[(size_t)i]);
            draw(&c, d, k.x, k.y, k.colour);
            Screen s;
            model(s, d, g, k.x, k.y, k.colour, 0, 8);
            EXPECT_SCREEN(s);
            const std::vector<uint8_t> masks = map_masks();
            ASSERT_EQ(masks.size(), 64u);
            // Each row starts again from x, so x = 6 gives 44h, 88h, 11h, 22h twice a row. The
            // mask is written for clear bits too, even with the fill off, hence 64 writes for
            // every glyph.
            for (int i = 0; i < 64; ++i) EXPECT_EQ(masks[(size_t)i], 0x11 << ((k.x + i % 8) & 3)) << i;
            // The index is selected once for the whole glyph, and the 64 mask values then go to
            // the data port alone.
            EXPECT_EQ(index_writes(), 1);
            expect_kept(c);
        }
}

TEST(Glyph8, FillSwitchPaintsABlankGlyphInColour0) {
    for (uint16_t colour : {0x0105, 0x0005}) {
        CpuContext c;
        start(&c, "st1", 0x05FC);
        for (int i = 0; i < 8; ++i) mem_wr8(DATA_SEG, (uint16_t)(GLYPH_OFF + i), 0);
        draw(&c, kGlyph8[0], 20, 20, colour);
        Screen s;
        // With the high byte clear the model stays the bare pattern, so the blank glyph must leave
        // no trace.
        if (colour >> 8)
            for (int r = 0; r < 8; ++r)
                for (int col = 0; col < 8; ++col) s.put(0xA000, 20 + col, 20 + r, 0);
        EXPECT_SCREEN(s);
    }
}

struct Clip {
    const char *what;
    uint16_t x, y;
    int16_t top, bottom;  // the window's rows
    uint16_t colour;
    // A half-open range, as a rule max(0, top - y) to min(16, bottom - y): y 10 in rows 12 to 20
    // gives 2 to 10. Cells with nothing visible use 0, 0 so that the step count comes out as 0.
    int first, last;      // the cell rows drawn (none when first == last)
};

// The last two cases depart from the signed reading of y: FFF0h is not taken as 16 rows above the
// window but drawn whole, its first row at offset FB00h. From FFFAh, cell row 6 wraps round to
// screen row 0.
const Clip kClips[] = {
    {"inside", 10, 40, 0, 200, 0x0105, 0, 16},
    {"inside, fill off", 10, 40, 0, 200, 0x0005, 0, 16},
    {"y = clip top - 15: the last row on clip top", 22, 35, 50, 200, 0x0007, 15, 16},
    {"y = clip top - 16: nothing", 22, 34, 50, 200, 0x0007, 0, 0},
    {"y = 0 far above clip top", 22, 0, 50, 200, 0x0007, 0, 0},
    {"y = clip top", 22, 50, 50, 200, 0x0107, 0, 16},
    {"y = clip bottom - 1: the first row", 22, 99, 0, 100, 0x0007, 0, 1},
    {"y = clip bottom: nothing", 22, 100, 0, 100, 0x0007, 0, 0},
    {"cut at both ends", 7, 10, 12, 20, 0x0103, 2, 10},
    {"empty window", 7, 10, 30, 20, 0x0103, 0, 0},
    {"ink 0, fill off", 9, 60, 0, 200, 0x0000, 0, 16},
    {"y = FFF0h: no cut, rows wrap in the segment", 5, 0xFFF0, 0, 200, 0x0006, 0, 16},
    {"y = FFFAh", 5, 0xFFFA, 0, 200, 0x0106, 0, 16},
};

TEST(ClippedGlyph, CutsAtTheWindowsTopAndBottomRows) {
    for (const Drawer &d : kClipped)
        for (const Clip &k : kClips) {
            SCOPED_TRACE(testing::Message() << d.prog << " " << std::hex << d.off << ": " << k.what);
            CpuContext c;
            start(&c, d.prog, d.seg, 0xA000, {0, 320, k.top, k.bottom});
            const std::vector<uint8_t> g = glyph_bytes(16 * d.bytes);
            for (size_t i = 0; i < g.size(); ++i) mem_wr8(DATA_SEG, (uint16_t)(GLYPH_OFF + i), g[i]);
            draw(&c, d, k.x, k.y, k.colour);
            Screen s;
            model(s, d, g, k.x, k.y, k.colour, k.first, k.last);
            EXPECT_SCREEN(s);
            // Eight steps a row for both widths: in a 16-pixel row, pixels 8 apart share a plane,
            // so one mask write serves both. Rows 2 to 10 make 64 steps.
            const size_t steps = (size_t)(k.last - k.first) * 8;
            const std::vector<uint8_t> masks = map_masks();
            ASSERT_EQ(masks.size(), steps);
            for (size_t i = 0; i < steps; ++i) EXPECT_EQ(masks[i], 0x11 << ((k.x + i % 8) & 3)) << i;
            // A cell with no visible row must not touch the sequencer ports at all.
            EXPECT_EQ(index_writes(), steps ? 1 : 0);
            expect_kept(c);
        }
}

TEST(ClippedGlyph, XOf4kPlus2StepsTheMaskAndTheByte) {
    // x = 4k + 2: masks 44h 88h 11h 22h twice; the byte moves on after the
    // second and the sixth step. A 16x16 row's pixel 8 lands two bytes right
    // of pixel 0 in the same plane.
    CpuContext c;
    start(&c, "st1", 0x05FC);
    // Only the high bit of each byte in the first row is set, which leaves pixels 0 and 8 as the
    // whole picture.
    for (int i = 0; i < 32; ++i) mem_wr8(DATA_SEG, (uint16_t)(GLYPH_OFF + i), i < 2 ? 0x80 : 0);
    draw(&c, kClipped[0], 42, 0, 0x0009);
    const std::vector<uint8_t> want = {0x44, 0x88, 0x11, 0x22, 0x44, 0x88, 0x11, 0x22};
    const std::vector<uint8_t> masks = map_masks();
    ASSERT_GE(masks.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(masks.begin(), masks.begin() + 8), want);
    // Pixel 0 is at x 42, plane 2 byte 10; pixel 8 is at x 50, plane 2 byte 12.
    EXPECT_EQ(vga_plane_at(&g_vga, 2, 10), 9);
    EXPECT_EQ(vga_plane_at(&g_vga, 2, 12), 9);
}

}  // namespace
