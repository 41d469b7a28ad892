// The scaled sprite draw, the band rotate and the scaled bank item copy,
// on the emulated adapter in its unchained mode with the planes read back.
#include <gtest/gtest.h>

#include "tests/translated/drawlib/planar_fixture.h"

namespace {

using namespace pl;

const char *const kProg = "tit";  // a build with a negative shift

// An item whose pixels are pattern() except every fifth, which is 0.
std::vector<uint8_t> holed(int w, int h) {
    std::vector<uint8_t> px((size_t)w * h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) px[(size_t)i * w + j] = ((i * w + j) % 5 == 3) ? 0 : dl::pattern(j, i);
    return px;
}

// ---- scaled sprite draw -----------------------------------------------------------

void scaled(CpuContext *c, const Copy &k, uint16_t x, uint16_t y, uint16_t dw, uint16_t dh) {
    call(c, k, {x, y, dw, dh, dl::ITEM_OFF, item_seg()});
}

struct ScaleCase {
    int w, h, dw, dh, x, y;
};

// Destination pixel (c, r) shows source pixel (W * c / dW, H * r / dH) at
// screen pixel (x + c, y + r), zeros leaving the screen; the map mask gets
// the pixel's plane before each opaque pixel, in drawing order.
TEST(PlanarScaledDraw, EveryPixelShowsItsNearestSourcePixelInItsPlane) {
    const ScaleCase cases[] = {
        {4, 3, 4, 3, 10, 5},   // 1:1
        {3, 2, 6, 4, 7, 2},    // 2:1, every pixel a 2 x 2 block
        {3, 1, 5, 1, 1, 0},    // columns 0, 0, 1, 1, 2
        {5, 1, 3, 1, 2, 9},    // columns 0, 1, 3
        {2, 4, 2, 2, 3, 30},   // rows 0 and 2
        {7, 5, 11, 3, 301, 190},
    };
    const Copy &k = copy_of(kProg, PL_SCALED);
    for (const ScaleCase &s : cases) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " -> " << s.dw << "x" << s.dh);
        CpuContext c;
        start(&c, k);
        const std::vector<uint8_t> px = holed(s.w, s.h);
        dl::put_item((uint16_t)s.w, (uint16_t)s.h, px);
        Planes want;
        std::vector<std::pair<uint16_t, uint8_t>> want_ports = {{0x3C4, 0x02}};
        for (int r = 0; r < s.dh; ++r)
            for (int col = 0; col < s.dw; ++col) {
                const uint8_t v = px[(size_t)(s.h * r / s.dh) * s.w + s.w * col / s.dw];
                if (v == 0) continue;
                const int X = s.x + col, Y = s.y + r;
                want.at(X & 3, (uint16_t)(80 * Y + X / 4)) = v;
                want_ports.push_back({0x3C5, (uint8_t)(0x11 << (X & 3))});
            }
        scaled(&c, k, (uint16_t)s.x, (uint16_t)s.y, (uint16_t)s.dw, (uint16_t)s.dh);
        EXPECT_EQ(planes_diff(want), "");
        EXPECT_EQ(ports(), want_ports);
    }
}

// The source columns and rows a row and a column take, by value.
TEST(PlanarScaledDraw, SourceColumnsAndRowsOfTheMapping) {
    struct Case {
        int w, h, dw, dh;
        std::vector<int> cols, rows;
    };
    const Case cases[] = {
        {3, 1, 5, 1, {0, 0, 1, 1, 2}, {0}},
        {5, 1, 3, 1, {0, 1, 3}, {0}},
        {1, 4, 1, 2, {0}, {0, 2}},
        {2, 2, 4, 4, {0, 0, 1, 1}, {0, 0, 1, 1}},
    };
    const Copy &k = copy_of(kProg, PL_SCALED);
    for (const Case &s : cases) {
        CpuContext c;
        start(&c, k);
        std::vector<uint8_t> px;
        for (int i = 0; i < s.h; ++i)
            for (int j = 0; j < s.w; ++j) px.push_back((uint8_t)(0x10 * i + j + 1));
        dl::put_item((uint16_t)s.w, (uint16_t)s.h, px);
        scaled(&c, k, 0, 0, (uint16_t)s.dw, (uint16_t)s.dh);
        for (int r = 0; r < s.dh; ++r)
            for (int col = 0; col < s.dw; ++col)
                EXPECT_EQ(vga_plane_at(&g_vga, col & 3, 80 * r + col / 4), 0x10 * s.rows[r] + s.cols[col] + 1)
                    << "column " << col << " row " << r;
    }
}

// x = 5: the masks walk 22h, 44h, 88h, 11h, ... and the byte advances after
// plane 3; every row starts again at the plane of x.
TEST(PlanarScaledDraw, PlaneWalkFromAnUnalignedColumn) {
    const Copy &k = copy_of(kProg, PL_SCALED);
    CpuContext c;
    start(&c, k);
    dl::put_item(8, 2);
    scaled(&c, k, 5, 0, 8, 2);
    const std::vector<uint8_t> row = {0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88, 0x11};
    std::vector<uint8_t> want = row;
    want.insert(want.end(), row.begin(), row.end());
    EXPECT_EQ(masks(), want);
    const int bytes[] = {1, 1, 1, 2, 2, 2, 2, 3};
    for (int r = 0; r < 2; ++r)
        for (int col = 0; col < 8; ++col)
            EXPECT_EQ(vga_plane_at(&g_vga, (5 + col) & 3, 80 * r + bytes[col]), dl::pattern(col, r)) << col;
}

// The last pixel of the page, and the one after it, which no clipping stops.
TEST(PlanarScaledDraw, BottomRightCornerAndPastIt) {
    const Copy &k = copy_of(kProg, PL_SCALED);
    for (uint16_t dw : {1, 2}) {
        CpuContext c;
        start(&c, k);
        dl::put_item(dw, 1);
        Planes want;
        want.at(3, 0x3E7F) = dl::pattern(0, 0);
        if (dw == 2) want.at(0, 0x3E80) = dl::pattern(1, 0);
        scaled(&c, k, 319, 199, dw, 1);
        EXPECT_EQ(planes_diff(want), "");
    }
}

// An item of zeros: the index write and the block words, nothing else.
TEST(PlanarScaledDraw, AllZeroItemWritesNoMapMaskAndNoPixel) {
    const Copy &k = copy_of(kProg, PL_SCALED);
    CpuContext c;
    start(&c, k);
    dl::put_item(3, 2, std::vector<uint8_t>(6, 0));
    Planes want;
    scaled(&c, k, 6, 3, 5, 4);
    EXPECT_EQ(planes_diff(want), "");
    EXPECT_EQ(ports(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x3C4, 0x02}}));
    EXPECT_EQ(var(k, PL_ROW_START), 80 * 7 + 1);
    EXPECT_EQ(var(k, PL_ITEM_W), 3);
    EXPECT_EQ(var(k, PL_ITEM_H), 2);
    EXPECT_EQ(var(k, PL_COL_COUNT), 0);
    EXPECT_EQ(var(k, PL_ROW_COUNT), 4);
    EXPECT_EQ(var(k, PL_SRC_ROW), 1);  // 2 * 3 / 4
    EXPECT_EQ(var8(k, PL_ROW_MASK), 0x44);
}

// Registers and flags at the return: the final ADD of 80 to row_start gives
// the flags; AL, AH and DX tell whether the last pixel was drawn.
TEST(PlanarScaledDraw, RegistersAndFlagsAtTheReturn) {
    struct Case {
        uint16_t x, y;
        uint8_t last;  // the last pixel's source byte
        std::vector<int> fl;
    };
    const Case cases[] = {
        {0, 0, 9, {0, 0, 0, 0, 1, 0}},        // row_start 0 -> 50h
        {64, 818, 9, {1, 1, 0, 0, 1, 0}},     // FFB0h -> 0
        {64, 409, 0, {0, 0, 1, 1, 1, 0}},     // 7FE0h -> 8030h, last pixel transparent
        {1100, 0, 9, {0, 0, 0, 0, 1, 0}},     // x / 4 = 113h: BH = 1; 113h -> 163h
    };
    const Copy &k = copy_of(kProg, PL_SCALED);
    for (const Case &s : cases) {
        SCOPED_TRACE(testing::Message() << s.x << ", " << s.y);
        CpuContext c;
        start(&c, k);
        // 7 x 1 drawn 3 wide: columns 0, 2 and 4 (7 * 2 / 3 = 4, remainder 2).
        dl::put_item(7, 1, {1, 2, 3, 4, s.last, 6, 7});
        set_caller_registers(&c);
        c.CF = 1 - s.fl[0];
        c.DF = 1;
        scaled(&c, k, s.x, s.y, 3, 1);
        expect_caller_registers(c);
        EXPECT_EQ(flags(c), s.fl);
        EXPECT_EQ(c.DF, 1);
        EXPECT_EQ(c.CX, 0);
        const uint8_t mask = (uint8_t)(0x11 << (s.x & 3));
        EXPECT_EQ(lo8(c.BX), mask);
        EXPECT_EQ(hi8(c.BX), hi8((uint16_t)(s.x >> 2)));
        EXPECT_EQ(hi8(c.AX), s.last);
        if (s.last) {
            EXPECT_EQ(lo8(c.AX), (uint8_t)(0x11 << ((s.x + 2) & 3)));
            EXPECT_EQ(c.DX, 0x3C5);
        } else {
            EXPECT_EQ(lo8(c.AX), 4);
            EXPECT_EQ(c.DX, 2);
        }
        EXPECT_EQ(var(k, PL_ROW_START), (uint16_t)(80 * (s.y + 1) + (s.x >> 2)));
    }
}

// A zero height or width is the divide fault, before any pixel: the index
// write and the words up to row_mask are made, nothing of the page.
TEST(PlanarScaledDraw, ZeroSizeFaultsBeforeDrawing) {
    const Copy &k = copy_of(kProg, PL_SCALED);
    for (int which : {0, 1}) {
        CpuContext c;
        start(&c, k);
        dl::put_item(2, 2);
        Planes want;
        const uint16_t dw = which ? 0 : 2, dh = which ? 2 : 0;
        gh_push_args(&c, {4, 1, dw, dh, dl::ITEM_OFF, item_seg()});
        EXPECT_EQ(gh_trap_far_call(&c, k.seg, k.off), RT_FAULT_DIVIDE);
        EXPECT_EQ(planes_diff(want), "");
        EXPECT_EQ(ports(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x3C4, 0x02}}));
        EXPECT_EQ(var8(k, PL_ROW_MASK), 0x11);
        EXPECT_EQ(var(k, PL_ROW_START), 81);
    }
}

// ---- band rotate ------------------------------------------------------------------

constexpr uint16_t SAVE_SEG = 0xA400;  // save area: window offset 4000h
constexpr uint16_t SAVE = 0x4000;

void band(CpuContext *c, const Copy &k, uint16_t y, uint16_t h, uint16_t w) { call(c, k, {y, h, w, VGA_SEG}); }

// The band's rows turn left by w byte columns in all four planes; the save
// area's band rows get the former left columns at their right-hand end.
// Nothing else of video memory changes.
TEST(PlanarBandRotate, RotatesTheBandAndKeepsEverythingElse) {
    struct Case {
        int y, h, w;
    };
    const Case cases[] = {{0, 1, 1}, {0, 1, 0}, {3, 2, 80}, {3, 5, 7}, {10, 20, 40}, {0, 3, 79}, {180, 24, 13}};
    const Copy &k = copy_of(kProg, PL_BAND);
    for (const Case &s : cases) {
        SCOPED_TRACE(testing::Message() << "y " << s.y << " h " << s.h << " w " << s.w);
        CpuContext c;
        start(&c, k, SAVE_SEG);
        Planes before;
        Planes want;
        for (int p = 0; p < 4; ++p)
            for (int r = s.y; r < s.y + s.h; ++r)
                for (int col = 0; col < 80; ++col) {
                    want.at(p, (uint16_t)(80 * r + col)) = before.at(p, (uint16_t)(80 * r + (col + s.w) % 80));
                    if (col >= 80 - s.w)
                        want.at(p, (uint16_t)(SAVE + 80 * r + col)) =
                            before.at(p, (uint16_t)(80 * r + col - (80 - s.w)));
                }
        band(&c, k, (uint16_t)s.y, (uint16_t)s.h, (uint16_t)s.w);
        EXPECT_EQ(planes_diff(want), "");
        EXPECT_EQ(var(k, PL_ROW_START), 80 * s.y);
        EXPECT_EQ(var(k, PL_ITEM_PIX_OFF), 80 * s.y + 80 - s.w);
    }
}

// The adapter is left with all planes enabled and write mode 1, the mode
// register's other bits as they were: a later store writes the latches.
TEST(PlanarBandRotate, LeavesWriteModeOneAndAllPlanes) {
    const Copy &k = copy_of(kProg, PL_BAND);
    CpuContext c;
    start(&c, k, SAVE_SEG);
    g_vga.gc[VGA_GC_MODE] = 0x4A;  // 256-colour shift, read mode 1, write mode 2
    vga_registers_changed(&g_vga);
    set_caller_registers(&c);
    c.DF = 1;
    band(&c, k, 2, 3, 5);
    EXPECT_EQ(ports(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x3C4, 0x02}, {0x3C5, 0x0F}, {0x3CE, 0x05}, {0x3CF, 0x49}}));
    EXPECT_EQ(g_vga.seq_index, VGA_SEQ_MAP_MASK);
    EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], 0x0F);
    EXPECT_EQ(g_vga.gc_index, VGA_GC_MODE);
    EXPECT_EQ(g_vga.gc[VGA_GC_MODE], 0x49);
    expect_caller_registers(c);
    EXPECT_EQ(c.AX, SAVE_SEG);
    EXPECT_EQ(c.BX, 75);
    EXPECT_EQ(c.CX, 0);
    EXPECT_EQ(c.DX, 0);
    EXPECT_EQ(c.DF, 0);
    EXPECT_EQ(flags(c), (std::vector<int>{0, 1, 0, 0, 1, 0}));
    // The latches hold the last byte moved; a store now writes them.
    mem_wr8(VGA_SEG, 0x9000, 0x00);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(vga_plane_at(&g_vga, p, 0x9000), g_vga.latches[p]);
}

// CF is the carry of the restore pass's last offset step: past FFFFh for a
// band that ends at the segment's top.
TEST(PlanarBandRotate, CarryOfTheLastOffsetStep) {
    const Copy &k = copy_of(kProg, PL_BAND);
    CpuContext c;
    start(&c, k, SAVE_SEG);
    Planes want;
    band(&c, k, 818, 1, 0);
    EXPECT_EQ(planes_diff(want), "");
    EXPECT_EQ(flags(c), (std::vector<int>{1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(c.BX, 80);
}

// Zero rows: both row passes run 65536 times, polling once per row.
TEST(PlanarBandRotate, ZeroRowsRunBothPassesRoundTheCounter) {
    const Copy &k = copy_of(kProg, PL_BAND);
    CpuContext c;
    start(&c, k, SAVE_SEG);
    Planes want;
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_limit = 2 * 65536;
    band(&c, k, 0, 0, 0);
    EXPECT_EQ(g_gh_poll_count, 2 * 65535);
    EXPECT_EQ(planes_diff(want), "");
    EXPECT_EQ(c.DX, 0);
}

// ---- scaled bank item copy ----------------------------------------------------------

constexpr uint16_t DEST = 0x0200;

uint16_t dest_seg() { return rt_seg(dl::BUF_SEG); }

void copy(CpuContext *c, const Copy &k, uint16_t nw, uint16_t nh, uint16_t dseg = 0, uint16_t doff = DEST) {
    call(c, k, {nw, nh, dl::ITEM_OFF, item_seg(), doff, dseg ? dseg : dest_seg()});
}

// newW x newH bytes, zeros included, at their nearest source pixels; the
// bytes around the block stay.
TEST(PlanarScaledCopy, CopiesTheResampledItemAsAPackedBlock) {
    const ScaleCase cases[] = {
        {4, 3, 4, 3, 0, 0}, {3, 2, 6, 4, 0, 0}, {3, 1, 5, 1, 0, 0}, {5, 1, 3, 1, 0, 0},
        {2, 4, 2, 2, 0, 0}, {1, 1, 1, 1, 0, 0}, {9, 7, 4, 11, 0, 0},
    };
    const Copy &k = copy_of(kProg, PL_COPY);
    for (const ScaleCase &s : cases) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " -> " << s.dw << "x" << s.dh);
        CpuContext c;
        start(&c, k);
        mem_fill_block(dest_seg(), 0, 0xEE, 0x800);
        const std::vector<uint8_t> px = holed(s.w, s.h);
        dl::put_item((uint16_t)s.w, (uint16_t)s.h, px);
        copy(&c, k, (uint16_t)s.dw, (uint16_t)s.dh);
        for (int o = 0; o < 0x800; ++o) {
            const int n = o - DEST;
            uint8_t want = 0xEE;
            if (n >= 0 && n < s.dw * s.dh) {
                const int r = n / s.dw, col = n % s.dw;
                want = px[(size_t)(s.h * r / s.dh) * s.w + s.w * col / s.dw];
            }
            ASSERT_EQ(mem_rd8(dest_seg(), (uint16_t)o), want) << "byte " << n;
        }
        EXPECT_EQ(var(k, PL_COL_COUNT), 0);
        EXPECT_EQ(var(k, PL_ROW_COUNT), s.dh);
    }
}

// Each source byte is read just before its destination byte is written, in
// rising order: a destination one byte above the source repeats the first
// pixel, one byte below it shifts the row down.
TEST(PlanarScaledCopy, OverlappingSourceAndDestination) {
    const Copy &k = copy_of(kProg, PL_COPY);
    struct Case {
        int delta;
        std::vector<uint8_t> want;  // pixel offset - 1 .. + 4
    };
    const Case cases[] = {{+1, {0xEE, 1, 1, 1, 1, 1}}, {-1, {1, 2, 3, 4, 4, 0xEE}}};
    for (const Case &s : cases) {
        CpuContext c;
        start(&c, k);
        mem_fill_block(pix_seg(), 0, 0xEE, 0x200);
        dl::put_item(4, 1, {1, 2, 3, 4});
        copy(&c, k, 4, 1, pix_seg(), (uint16_t)(dl::PIX_OFF + s.delta));
        std::vector<uint8_t> got(6);
        mem_read_block(pix_seg(), dl::PIX_OFF - 1, got.data(), got.size());
        EXPECT_EQ(got, s.want) << s.delta;
    }
}

// AL the last byte, AH and DX the last column's quotient high byte and
// remainder, CF the carry of the last column step, the others the final
// INC of row_count; BX untouched, DF kept.
TEST(PlanarScaledCopy, RegistersAndFlagsAtTheReturn) {
    const Copy &k = copy_of(kProg, PL_COPY);
    struct Case {
        uint16_t pix_off;
        int cf;
    };
    for (const Case &s : {Case{dl::PIX_OFF, 0}, Case{0xFF00, 1}}) {
        CpuContext c;
        start(&c, k);
        // 600 x 1 drawn 7 wide: the last column is 600 * 6 / 7 = 514 (202h), remainder 2.
        dl::put_item(600, 1);
        mem_wr16(item_seg(), dl::ITEM_OFF + 6, s.pix_off);
        mem_wr8(pix_seg(), (uint16_t)(s.pix_off + 514), 0x5A);
        set_caller_registers(&c);
        c.BX = 0xBEEF;
        c.DF = 1;
        copy(&c, k, 7, 1);
        expect_caller_registers(c);
        EXPECT_EQ(c.BX, 0xBEEF);
        EXPECT_EQ(c.DF, 1);
        EXPECT_EQ(c.CX, 0);
        EXPECT_EQ(lo8(c.AX), 0x5A);
        EXPECT_EQ(hi8(c.AX), 0x02);
        EXPECT_EQ(c.DX, 2);
        EXPECT_EQ(mem_rd8(dest_seg(), DEST + 6), 0x5A);
        // INC of row_count from 0 to 1: ZF 0, SF 0, OF 0, PF 0, AF 0.
        EXPECT_EQ(flags(c), (std::vector<int>{s.cf, 0, 0, 0, 0, 0}));
        EXPECT_EQ(var(k, PL_ITEM_PIX_OFF), s.pix_off);
    }
}

// A zero size faults before any destination byte.
TEST(PlanarScaledCopy, ZeroSizeFaultsBeforeWriting) {
    const Copy &k = copy_of(kProg, PL_COPY);
    for (int which : {0, 1}) {
        CpuContext c;
        start(&c, k);
        mem_fill_block(dest_seg(), 0, 0xEE, 0x400);
        dl::put_item(2, 2);
        const uint16_t nw = which ? 0 : 2, nh = which ? 2 : 0;
        gh_push_args(&c, {nw, nh, dl::ITEM_OFF, item_seg(), DEST, dest_seg()});
        EXPECT_EQ(gh_trap_far_call(&c, k.seg, k.off), RT_FAULT_DIVIDE);
        for (int o = 0; o < 0x400; ++o) ASSERT_EQ(mem_rd8(dest_seg(), (uint16_t)o), 0xEE);
        EXPECT_EQ(var(k, PL_ITEM_W), 2);
        EXPECT_EQ(var(k, PL_ITEM_PIX_OFF), dl::PIX_OFF);
    }
}

}  // namespace
