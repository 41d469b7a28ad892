/*
 * Checks vga_render_argb() and vga_render_indexed() against the registers, palette and plane bytes
 * a test sets in g_vga. Each test resets g_vga, sets the state it needs and renders into g_px or
 * into vectors filled with marker values, which reveal writes outside the picture. Small tests pin
 * down one rule each, the walk table adds worked addresses for paging, wrapping and clamping, and
 * the last test recomputes each pixel for random geometry.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/picture.h"
#include "runtime/memory.h"

namespace {

TEST(Picture, ColourTableWidensSixBitComponents) {
    vga_reset(&g_vga);
    // A six-bit component c widens to c << 2 | c >> 4, so 63 reaches FFh: 32 gives 80h | 02h = 82h
    // and 31 gives 7Ch | 01h = 7Dh.
    const struct { uint8_t r, g, b; uint32_t argb; } entries[] = {
        {63, 0, 32, 0xFFFF0082u}, {0, 0, 0, 0xFF000000u}, {63, 63, 63, 0xFFFFFFFFu},
        {1, 16, 31, 0xFF04417Du},
    };
    for (const auto &e : entries) {
        g_vga.palette[9][0] = e.r;
        g_vga.palette[9][1] = e.g;
        g_vga.palette[9][2] = e.b;
        vga_plane_at(&g_vga, 0, 0) = 9;
        vga_render_argb(&g_vga, g_px, 320);
        EXPECT_EQ(g_px[0], e.argb) << (int)e.r << "," << (int)e.g << "," << (int)e.b;
    }
}

// A pixel expected at (x, y) of the picture, as a colour index.
struct Probe {
    // A negative x ends the list; the one case that uses all six probes has no end mark.
    int x, y;
    uint8_t index;
};

// An offset_reg of 28h moves 2 * 40 = 80 plane bytes down per row, and a hdisp_end of 4Fh shows
// (79 + 1) * 4 = 320 pixels. pitch is the row length of the target buffer in pixels, not the
// display width.
struct WalkCase {
    const char *name;
    bool chained_writes;  // fill through the memory window in mode 13h
    uint16_t start;
    uint8_t offset_reg, hdisp_end, pixel_mask;
    int pitch;
    Probe probes[6];
};

// Planes hold a pattern that names each byte: plane p, offset o holds
// (p * 64 + o) AND FFh, except where a case writes through the window.
uint8_t pattern(int plane, uint32_t off) { return (uint8_t)(plane * 64 + off); }

// On the second page pixel 7 is plane 3, offset 4000h + 7 / 4 = 4001h, so 192 + 1 = C1h. In the
// wrap case row 1 starts at FFFFh + 50h, cut to 004Fh. With the wider display row 1 still starts
// at offset 96, although just 80 bytes per plane of row 0 fit the pitch.
const WalkCase kWalks[] = {
    {"mode 13h, row y at window offset 320 y", true, 0x0000, 0x28, 0x4F, 0xFF, 320,
     {{0, 0, 0x00}, {1, 0, 0x01}, {319, 0, 0x3F}, {0, 1, 0x40}, {5, 199, 0xC5}, {-1, 0, 0}}},
    {"second unchained page", false, 0x4000, 0x28, 0x4F, 0xFF, 320,
     {{0, 0, pattern(0, 0x4000)}, {1, 0, pattern(1, 0x4000)}, {4, 0, pattern(0, 0x4001)},
      {7, 0, pattern(3, 0x4001)}, {0, 1, pattern(0, 0x4050)}, {319, 199, pattern(3, 0x4000 + 199 * 80 + 79)}}},
    {"plane offsets wrap at 64 KiB", false, 0xFFFF, 0x28, 0x4F, 0xFF, 320,
     {{0, 0, pattern(0, 0xFFFF)}, {4, 0, pattern(0, 0x0000)}, {9, 0, pattern(1, 0x0001)},
      {0, 1, pattern(0, 0x004F)}, {-1, 0, 0}}},
    {"pixel mask", false, 0x0000, 0x28, 0x4F, 0x0F, 320,
     {{0, 0, 0x00}, {1, 0, 0x00}, {6, 0, 0x01}, {-1, 0, 0}}},  // 00h, 40h, 81h masked
    {"wider display clamped to the pitch", false, 0x0000, 0x30, 0x5F, 0xFF, 320,
     {{319, 0, pattern(3, 79)}, {0, 1, pattern(0, 96)}, {3, 1, pattern(3, 96)}, {-1, 0, 0}}},
    {"pitch not a multiple of four", false, 0x0000, 0x28, 0x4F, 0xFF, 318,
     {{316, 0, pattern(0, 79)}, {317, 0, pattern(1, 79)}, {0, 1, pattern(0, 80)}, {-1, 0, 0}}},
};

void fill_pattern() {
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 65536; ++o) vga_plane_at(&g_vga, p, o) = pattern(p, o);
}

TEST(Picture, WalkOfBothRenderers) {
    for (const WalkCase &wc : kWalks) {
        SCOPED_TRACE(wc.name);
        mem_reset();
        vga_reset(&g_vga);
        if (wc.chained_writes) {
            // Window offset i is pixel i here. No register is set first, so this relies on
            // vga_reset() leaving the chained mode.
            for (uint32_t i = 0; i < 64000; ++i) mem_wr8(0xA000, (uint16_t)i, (uint8_t)((i / 320) + (i % 320)));
        } else {
            fill_pattern();
        }
        // Low six bits go to red and the top two to green, so each index has its own colour and
        // the ARGB check also proves the index.
        for (int i = 0; i < 256; ++i) {
            g_vga.palette[i][0] = (uint8_t)(i & 63);
            g_vga.palette[i][1] = (uint8_t)(i >> 6);
            g_vga.palette[i][2] = 1;
        }
        g_vga.crtc[VGA_CRTC_START_HI] = (uint8_t)(wc.start >> 8);
        g_vga.crtc[VGA_CRTC_START_LO] = (uint8_t)wc.start;
        g_vga.crtc[VGA_CRTC_OFFSET] = wc.offset_reg;
        g_vga.crtc[VGA_CRTC_HDISP_END] = wc.hdisp_end;
        g_vga.pixel_mask = wc.pixel_mask;
        const int rows = vga_height(&g_vga);
        ASSERT_EQ(rows, 200);
        // One row of slack behind the picture: nothing may land there.
        std::vector<uint32_t> argb((size_t)wc.pitch * (rows + 1), 0x12345678u);
        std::vector<uint8_t> idx((size_t)wc.pitch * (rows + 1), 0xEE);
        vga_render_argb(&g_vga, argb.data(), wc.pitch);
        vga_render_indexed(&g_vga, idx.data(), wc.pitch);
        for (const Probe &pr : wc.probes) {
            if (pr.x < 0) break;
            uint8_t want = pr.index;
            // The window fill put row plus column here, which replaces the probe's own index.
            if (wc.chained_writes) want = (uint8_t)(pr.y + pr.x);
            const size_t at = (size_t)pr.y * wc.pitch + pr.x;
            EXPECT_EQ(idx[at], want) << pr.x << "," << pr.y;
            // Green and blue are at most 3, so their repeated top bits are zero and left out.
            // Index C1h has red 1 and green 3, giving FF040C04h.
            const uint32_t colour = 0xFF000000u | (uint32_t)(((want & 63) << 2) | ((want & 63) >> 4)) << 16 |
                                    (uint32_t)((want >> 6) << 2) << 8 | 0x04u;
            EXPECT_EQ(argb[at], colour) << pr.x << "," << pr.y;
        }
        // Without the clamp, a 384 pixel last row at pitch 320 would spill its last 64 pixels
        // here.
        for (size_t i = (size_t)wc.pitch * rows; i < argb.size(); ++i) {
            ASSERT_EQ(argb[i], 0x12345678u) << "past the picture at " << i;
            ASSERT_EQ(idx[i], 0xEE) << "past the picture at " << i;
        }
    }
}

TEST(Picture, PixelMaskSelectsPaletteEntry) {
    vga_reset(&g_vga);
    g_vga.palette[0x0F][0] = 63;
    g_vga.palette[0x1F][2] = 63;
    // 1Fh AND 0Fh is 0Fh, the red entry; an unmasked lookup would show the blue one.
    vga_plane_at(&g_vga, 0, 0) = 0x1F;
    g_vga.pixel_mask = 0x0F;
    vga_render_argb(&g_vga, g_px, 320);
    EXPECT_EQ(g_px[0], 0xFFFF0000u);
}

TEST(Picture, StartAddressIsReadOnEveryCall) {
    vga_reset(&g_vga);
    g_vga.palette[1][1] = 63;
    vga_plane_at(&g_vga, 0, 0x4000) = 1;
    vga_render_argb(&g_vga, g_px, 320);
    EXPECT_EQ(g_px[0], 0xFF000000u);
    // The low byte of the word selects CRTC register 0Ch, the high half of the start address, and
    // the high byte 40h is its new value.
    vga_port_out16(&g_vga, 0x3D4, 0x400C);
    vga_render_argb(&g_vga, g_px, 320);
    EXPECT_EQ(g_px[0], 0xFF00FF00u);
}

TEST(Picture, TallestPictureFitsThePixelBuffer) {
    vga_reset(&g_vga);
    // Bit 1 of the overflow register is bit 8 of the display end, so the last line is 1DFh = 479,
    // which makes 480 rows at one scan line a row.
    g_vga.crtc[VGA_CRTC_VDISP_END] = 0xDF;
    g_vga.crtc[VGA_CRTC_OVERFLOW] = 0x02;
    g_vga.crtc[VGA_CRTC_MAX_SCAN] = 0x00;
    g_vga.crtc[VGA_CRTC_HDISP_END] = 0xFF;
    ASSERT_EQ(vga_height(&g_vga), VGA_PICTURE_MAX_H);
    g_vga.palette[0][2] = 63;
    vga_render_argb(&g_vga, g_px, VGA_PICTURE_MAX_W);
    EXPECT_EQ(g_px[VGA_PICTURE_MAX_W * VGA_PICTURE_MAX_H - 1], 0xFF0000FFu);
}

// Both renderers against the pixel rule itself, computed pixel by pixel: row
// y, column x (below min(width, pitch)) shows plane x AND 3 at plane offset
// (start + y * 2 * offset register + x / 4) AND FFFFh, masked with the pixel
// mask; nothing else in the buffer changes. The geometry is random, with
// start addresses near the top of the planes (rows and the last pixels of
// a row wrap), pitches below and above the width and not multiples of four,
// and every height from one row up.
TEST(Picture, EveryPixelFollowsTheRuleForRandomGeometry) {
    // The fixed seed gives the same rounds on each run, so a failing round can be repeated. It
    // must not be 0, from which a xorshift never leaves.
    uint32_t seed = 0x9E3779B9u;
    auto next = [&seed]() {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    auto dac8 = [](uint8_t c) { return (uint32_t)(c << 2 | c >> 4); };  // the top bits repeated below
    for (int round = 0; round < 300; ++round) {
        vga_reset(&g_vga);
        for (uint8_t &b : g_vga.vram) b = (uint8_t)next();
        for (auto &entry : g_vga.palette)
            for (uint8_t &c : entry) c = (uint8_t)(next() % 64);
        const uint16_t start = next() % 2 ? (uint16_t)(0x10000 - 1 - next() % 400) : (uint16_t)next();
        g_vga.crtc[VGA_CRTC_START_HI] = (uint8_t)(start >> 8);
        g_vga.crtc[VGA_CRTC_START_LO] = (uint8_t)start;
        g_vga.crtc[VGA_CRTC_OFFSET] = (uint8_t)next();
        g_vga.crtc[VGA_CRTC_HDISP_END] = (uint8_t)(next() % 100);
        g_vga.crtc[VGA_CRTC_VDISP_END] = (uint8_t)next();
        g_vga.crtc[VGA_CRTC_OVERFLOW] = (uint8_t)(next() & 0x42);
        g_vga.crtc[VGA_CRTC_MAX_SCAN] = (uint8_t)(next() % 4 == 0 ? 0x80 | next() % 4 : next() % 8);
        g_vga.pixel_mask = next() % 2 ? 0xFF : (uint8_t)next();
        const int width = (g_vga.crtc[VGA_CRTC_HDISP_END] + 1) * 4;
        const int pitch = next() % 8 == 0 ? (int)(next() % 4) : (int)(width - 8 + next() % 17);
        // Taken from vga_height() itself, so this test checks what the renderers do with the
        // height, not the height.
        const int rows = vga_height(&g_vga);
        const int cols = width < pitch ? width : pitch;
        const uint32_t stride = g_vga.crtc[VGA_CRTC_OFFSET] * 2u;
        const size_t size = (size_t)pitch * (size_t)(rows + 1) + 8;
        std::vector<uint32_t> argb(size, 0x12345678u);
        std::vector<uint8_t> idx(size, 0xEE);
        vga_render_argb(&g_vga, argb.data(), pitch);
        vga_render_indexed(&g_vga, idx.data(), pitch);
        for (size_t at = 0; at < size; ++at) {
            // Pitch 0 leaves no columns: y becomes rows, so the whole buffer counts as outside,
            // and nothing is divided by zero.
            const int y = pitch ? (int)(at / (size_t)pitch) : rows;
            const int x = pitch ? (int)(at % (size_t)pitch) : 0;
            if (y >= rows || x >= cols) {
                ASSERT_EQ(argb[at], 0x12345678u) << "round " << round << " outside the picture at " << x << "," << y;
                ASSERT_EQ(idx[at], 0xEE) << "round " << round << " outside the picture at " << x << "," << y;
                continue;
            }
            const uint32_t off = (start + (uint32_t)y * stride + (uint32_t)x / 4) & 0xFFFFu;
            // vram keeps the four plane bytes of one offset side by side, so offset 4001h of plane
            // 3 is vram[10007h].
            const uint8_t want = g_vga.vram[off * 4 + (x & 3)] & g_vga.pixel_mask;
            const uint8_t *e = g_vga.palette[want];
            const uint32_t colour = 0xFF000000u | dac8(e[0]) << 16 | dac8(e[1]) << 8 | dac8(e[2]);
            ASSERT_EQ(idx[at], want) << "round " << round << " at " << x << "," << y;
            ASSERT_EQ(argb[at], colour) << "round " << round << " at " << x << "," << y;
        }
    }
}

}  // namespace
