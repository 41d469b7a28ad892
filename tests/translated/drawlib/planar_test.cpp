// The XOR draw and the three plane-by-plane draws, on the emulated adapter in
// its unchained mode with the planes read back.
#include <gtest/gtest.h>

#include "tests/translated/drawlib/planar_fixture.h"

namespace {

using namespace pl;

const char *const kProg = "so";  // a build with a positive shift

constexpr uint16_t P = dl::PIX_OFF;

std::vector<uint8_t> holed(int w, int h) {
    std::vector<uint8_t> px((size_t)w * h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) px[(size_t)i * w + j] = ((i * w + j) % 5 == 3) ? 0 : dl::pattern(j, i);
    return px;
}

// Screen pixel X of row Y: plane X AND 3, byte 80 * Y + X / 4 taken
// downwards for a negative X, modulo 65536.
int plane_of(int X) { return X & 3; }
uint16_t byte_of(int X, int Y) { return (uint16_t)(80 * Y + (X >> 2)); }

// ---- XOR draw -----------------------------------------------------------------------

// The 3 x 1 item (5, 0, 7) at x 6: mask 44h and byte 1 of plane 2 XOR 5,
// nothing for the 0, mask 11h and byte 2 of plane 0 XOR 7; the byte read
// is the one of the plane that the read map select names.
TEST(PlanarXorDraw, ThreePixelItemAgainstTheReadPlane) {
    const Copy &k = copy_of(kProg, PL_XOR);
    CpuContext c;
    start(&c, k);
    g_vga.gc[VGA_GC_READ_MAP] = 1;
    vga_registers_changed(&g_vga);
    dl::put_item(3, 1, {5, 0, 7});
    Planes want;
    want.at(2, 1) = (uint8_t)(pat(1, 1) ^ 5);
    want.at(0, 2) = (uint8_t)(pat(1, 2) ^ 7);
    set_caller_registers(&c);
    draw(&c, k, 6, 0);
    EXPECT_EQ(planes_diff(want), "");
    EXPECT_EQ(ports(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x3C4, 0x02}, {0x3C5, 0x44}, {0x3C5, 0x11}}));
    expect_caller_registers(c);
    EXPECT_EQ(lo8(c.AX), 0x44);
    EXPECT_EQ(hi8(c.AX), 7);
    EXPECT_EQ(c.BX, 1);
    EXPECT_EQ(c.CX, 0);
    EXPECT_EQ(c.DX, 0x3C5);
    EXPECT_EQ(var(k, PL_ROW_START), 81);
    EXPECT_EQ(var(k, PL_ITEM_W), 3);
    EXPECT_EQ(var(k, PL_ITEM_H), 1);
    EXPECT_EQ(var8(k, PL_ROW_MASK), 0x44);
}

// Row by row, left to right, each nonzero pixel XORed into its plane with the
// byte the read map select names at that moment.
TEST(PlanarXorDraw, EveryPixelXorsIntoItsPlane) {
    const Copy &k = copy_of(kProg, PL_XOR);
    for (int x : {8, 9, 10, 11, 0xFFFF}) {
        for (int read_map : {0, 3}) {
            SCOPED_TRACE(testing::Message() << "x " << x << " read map " << read_map);
            CpuContext c;
            start(&c, k);
            g_vga.gc[VGA_GC_READ_MAP] = (uint8_t)read_map;
            vga_registers_changed(&g_vga);
            const std::vector<uint8_t> px = holed(7, 3);
            dl::put_item(7, 3, px);
            Planes want;
            std::vector<uint8_t> want_masks;
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 7; ++col) {
                    const uint8_t v = px[(size_t)r * 7 + col];
                    if (!v) continue;
                    const int X = (x >> 2) * 4 + (x & 3) + col;  // x / 4 is a logical shift of the word
                    const uint16_t o = (uint16_t)(80 * (5 + r) + (x >> 2) + ((x & 3) + col) / 4);
                    want.at(X & 3, o) = (uint8_t)(want.at(read_map, o) ^ v);
                    want_masks.push_back((uint8_t)(0x11 << (X & 3)));
                }
            draw(&c, k, (uint16_t)x, 5);
            EXPECT_EQ(planes_diff(want), "");
            EXPECT_EQ(masks(), want_masks);
        }
    }
}

// A page segment outside the window XORs into plain memory: four pixels on
// one byte, the map mask without effect.
TEST(PlanarXorDraw, SegmentOutsideTheWindow) {
    const Copy &k = copy_of(kProg, PL_XOR);
    CpuContext c;
    start(&c, k, 0x7000);
    mem_fill_block(0x7000, 0, 0xA5, 240);  // what the plain memory holds before
    dl::put_item(8, 2, {1, 2, 4, 8, 0x10, 0, 0x40, 0x80, 3, 3, 3, 3, 5, 6, 7, 8});
    const Planes want;
    draw(&c, k, 0, 1);
    EXPECT_EQ(planes_diff(want), "");
    EXPECT_EQ(mem_rd8(0x7000, 79), 0xA5);
    EXPECT_EQ(mem_rd8(0x7000, 80), 0xA5 ^ 0x0F);
    EXPECT_EQ(mem_rd8(0x7000, 81), 0xA5 ^ 0xD0);
    EXPECT_EQ(mem_rd8(0x7000, 160), 0xA5);
    EXPECT_EQ(mem_rd8(0x7000, 161), 0xA5 ^ 5 ^ 6 ^ 7 ^ 8);
    EXPECT_EQ(mem_rd8(0x7000, 162), 0xA5);
}

// The flags at the return are those of the last ADD of 80 to row_start.
TEST(PlanarXorDraw, FlagsOfTheLastRowStep) {
    struct Case {
        uint16_t x, y, end;
        std::vector<int> fl;
    };
    const Case cases[] = {
        {0, 0, 0x0050, {0, 0, 0, 0, 1, 0}},
        {64, 818, 0x0000, {1, 1, 0, 0, 1, 0}},
        {64, 409, 0x8030, {0, 0, 1, 1, 1, 0}},
    };
    const Copy &k = copy_of(kProg, PL_XOR);
    for (const Case &s : cases) {
        CpuContext c;
        start(&c, k);
        dl::put_item(2, 1, {1, 2});
        c.CF = 1 - s.fl[0];
        c.ZF = 1 - s.fl[1];
        draw(&c, k, s.x, s.y);
        EXPECT_EQ(var(k, PL_ROW_START), s.end);
        EXPECT_EQ(flags(c), s.fl) << s.x << ", " << s.y;
    }
}

// ---- plane-by-plane draws -----------------------------------------------------------

bool mirrorable(PlanarRoutine r) { return r == PL_STORE || r == PL_OFFSET; }

// What a plane-by-plane draw leaves, from its description: the pixels in
// pass order (pass k draws source columns k, k + 4, ... of every row), the
// masks of the passes that draw, and the registers, flags and words at the
// return.
struct PassResult {
    Planes planes;
    std::vector<uint8_t> masks;
    uint8_t al, ah;
    uint16_t bx, cx, x_word, pass_src, pass_dest;
    int cf;
};

PassResult expected(PlanarRoutine r, const std::vector<uint8_t> &px, int w, int h, int x, int y, bool mirror,
                    int read_map) {
    PassResult e;
    const int x0 = (r == PL_OFFSET && mirror) ? x + w - 1 : x;  // the colour offset draw keeps x as the left edge
    const uint16_t d0 = byte_of(x0, y);
    const int n = w < 4 ? w : 4;
    const uint8_t start_mask = (uint8_t)(0x11 << (x0 & 3));
    int wraps = 0;
    uint8_t last = 0;
    for (int k = 0; k < n; ++k) {
        const int plane = mirror ? (x0 - k) & 3 : (x0 + k) & 3;
        e.masks.push_back((uint8_t)(0x11 << plane));
        if (plane == (mirror ? 0 : 3)) ++wraps;
        for (int row = 0; row < h; ++row)
            for (int col = k; col < w; col += 4) {
                const uint8_t v = px[(size_t)row * w + col];
                last = v;
                if (!v) continue;
                const int X = mirror ? x0 - col : x0 + col;
                const uint16_t o = byte_of(X, y + row);
                uint8_t out = v;
                if (r == PL_OR) out = (uint8_t)(e.planes.at(read_map, o) | v);
                if (r == PL_OFFSET) out = (uint8_t)(v + 0x30);
                if (r == PL_OFFSET) last = out;
                e.planes.at(plane_of(X), o) = out;
            }
    }
    const bool full = w >= 4;
    e.ah = w == 0 ? 0 : last;
    e.al = start_mask;
    for (int k = 0; k < (full ? 0 : n); ++k)
        e.al = mirror ? (uint8_t)(e.al >> 1 | e.al << 7) : (uint8_t)(e.al << 1 | e.al >> 7);
    e.bx = full ? 0 : (uint16_t)(4 - w);
    e.cx = full ? (uint16_t)w : 0;
    e.x_word = full ? (uint16_t)(w >> 2) : 0;
    e.pass_src = (uint16_t)(P + n);
    e.pass_dest = (uint16_t)(mirror ? d0 - wraps : d0 + wraps);
    e.cf = full && mirror && start_mask != 0x88;
    return e;
}

// Every width from 0 to 9 at every plane of x, mirrored and not: where each
// pixel lands with which value, the masks of the passes, and the state at
// the return.
TEST(PlanarPassDraw, EveryWidthAtEveryPlane) {
    for (PlanarRoutine r : {PL_STORE, PL_OR, PL_OFFSET}) {
        const Copy &k = copy_of(kProg, r);
        for (int mirror = 0; mirror < (mirrorable(r) ? 2 : 1); ++mirror)
            for (int w = 0; w <= 9; ++w)
                for (int x = 12; x < 16; ++x) {
                    SCOPED_TRACE(testing::Message() << "routine " << r << " mirror " << mirror << " width " << w << " x " << x);
                    CpuContext c;
                    start(&c, k);
                    g_vga.gc[VGA_GC_READ_MAP] = 2;
                    vga_registers_changed(&g_vga);
                    const int h = 3, y = 7;
                    const std::vector<uint8_t> px = holed(w, h);
                    dl::put_item((uint16_t)w, (uint16_t)h, px);
                    const PassResult e = expected(r, px, w, h, x, y, mirror, 2);
                    set_caller_registers(&c);
                    c.CF = 1 - e.cf;
                    c.ZF = 0;
                    c.PF = 0;
                    c.SF = 1;
                    c.OF = 1;
                    c.AF = 1;
                    c.DF = 1;
                    draw(&c, k, (uint16_t)x, (uint16_t)y, (uint16_t)mirror);
                    ASSERT_EQ(planes_diff(e.planes), "");
                    EXPECT_EQ(masks(), e.masks);
                    ASSERT_FALSE(ports().empty());
                    EXPECT_EQ(ports().front(), (std::pair<uint16_t, uint8_t>{0x3C4, 0x02}));
                    expect_caller_registers(c);
                    EXPECT_EQ(lo8(c.AX), e.al);
                    EXPECT_EQ(hi8(c.AX), e.ah);
                    EXPECT_EQ(c.BX, e.bx);
                    EXPECT_EQ(c.CX, e.cx);
                    EXPECT_EQ(c.DX, 0x3C5);
                    EXPECT_EQ(flags(c), (std::vector<int>{e.cf, 1, 0, 0, 1, 0}));
                    EXPECT_EQ(c.DF, 1);
                    EXPECT_EQ(mem_rd16(c.SS, c.SP), e.x_word);
                    EXPECT_EQ(var(k, PL_COL_COUNT), e.pass_src);
                    EXPECT_EQ(var(k, PL_ITEM_PIX_OFF), e.pass_src);
                    EXPECT_EQ(var(k, PL_ROW_COUNT), e.pass_dest);
                    EXPECT_EQ(var(k, PL_ROW_START), e.pass_dest);
                    EXPECT_EQ(var(k, PL_EXTRA_COLS), w & 3);
                    EXPECT_EQ(var(k, PL_ITEM_W), w);
                    EXPECT_EQ(var(k, PL_ITEM_H), h);
                }
    }
}

// The column count of each pass, as the x argument word holds it at the
// pass loop's poll and at the return.
TEST(PlanarPassDraw, ColumnsPerPass) {
    struct Case {
        int w;
        std::vector<uint16_t> counts;
    };
    const Case cases[] = {{5, {2, 1, 1, 1}}, {7, {2, 2, 2, 1}}, {8, {2, 2, 2, 2}}};
    static std::vector<uint16_t> seen;
    static uint32_t pass_poll;
    for (PlanarRoutine r : {PL_STORE, PL_OR, PL_OFFSET})
        for (const Case &s : cases)
            for (int x : {20, 22}) {
                const Copy &k = copy_of(kProg, r);
                CpuContext c;
                start(&c, k);
                dl::put_item((uint16_t)s.w, 1);
                seen.clear();
                pass_poll = k.polls[2];
                g_gh_poll_every_point = true;
                rt_poll_countdown = 1;
                g_gh_poll_action = [](CpuContext *cc) {
                    if (g_gh_polls[g_gh_poll_count - 1].addr == pass_poll) seen.push_back(mem_rd16(cc->SS, (uint16_t)(cc->BP + 6)));
                };
                draw(&c, k, (uint16_t)x, 0);
                seen.push_back(mem_rd16(c.SS, c.SP));
                EXPECT_EQ(seen, s.counts) << "routine " << r << " width " << s.w << " x " << x;
            }
}

// The cases the routines' description spells out, pixel by pixel: screen
// column, plane and byte of each source column, and the pass masks.
TEST(PlanarPassDraw, DescribedPlacements) {
    struct Pixel {
        int col;  // source column
        int plane;
        uint16_t byte;
    };
    struct Case {
        PlanarRoutine r;
        int w, x, mirror;
        std::vector<Pixel> pixels;
        std::vector<uint8_t> masks;
        uint16_t bx;
        uint8_t al;
        int dest_step;  // the pass start at the return, from the start byte
    };
    const Case cases[] = {
        // Width 3 at x AND 3 = 2: planes 2, 3, 0, the last a byte further right.
        {PL_STORE, 3, 2, 0, {{0, 2, 0}, {1, 3, 0}, {2, 0, 1}}, {0x44, 0x88, 0x11}, 1, 0x22, +1},
        {PL_OR, 3, 2, 0, {{0, 2, 0}, {1, 3, 0}, {2, 0, 1}}, {0x44, 0x88, 0x11}, 1, 0x22, +1},
        // Mirrored at x = 5: columns 5, 4, 3.
        {PL_STORE, 3, 5, 1, {{0, 1, 1}, {1, 0, 1}, {2, 3, 0}}, {0x22, 0x11, 0x88}, 1, 0x44, -1},
        // Colour offset mirrored at x = 0, width 5: columns 4 .. 0.
        {PL_OFFSET, 5, 0, 1, {{0, 0, 1}, {4, 0, 0}, {1, 3, 0}, {2, 2, 0}, {3, 1, 0}}, {0x11, 0x88, 0x44, 0x22}, 0, 0x11, -1},
    };
    for (const Case &s : cases) {
        SCOPED_TRACE(testing::Message() << "routine " << s.r << " width " << s.w << " x " << s.x);
        const Copy &k = copy_of(kProg, s.r);
        CpuContext c;
        start(&c, k);
        std::memset(g_vga.vram, 0, sizeof g_vga.vram);
        std::vector<uint8_t> px;
        for (int j = 0; j < s.w; ++j) px.push_back((uint8_t)(j + 1));
        dl::put_item((uint16_t)s.w, 1, px);
        draw(&c, k, (uint16_t)s.x, 0, (uint16_t)s.mirror);
        const uint8_t add = s.r == PL_OFFSET ? 0x30 : 0;
        int drawn = 0;
        for (const Pixel &p : s.pixels) EXPECT_EQ(vga_plane_at(&g_vga, p.plane, p.byte), p.col + 1 + add) << p.col;
        for (int p = 0; p < 4; ++p)
            for (int o = 0; o < 4; ++o) drawn += vga_plane_at(&g_vga, p, o) != 0;
        EXPECT_EQ(drawn, s.w);
        EXPECT_EQ(masks(), s.masks);
        EXPECT_EQ(c.BX, s.bx);
        EXPECT_EQ(lo8(c.AX), s.al);
        const int x0 = s.r == PL_OFFSET && s.mirror ? s.x + s.w - 1 : s.x;
        EXPECT_EQ(var(k, PL_ROW_COUNT), (uint16_t)((x0 >> 2) + s.dest_step));
    }
}

// The colour offset draw tests the source byte: D0h is stored as 00h, FFh as
// 2Fh, 0 leaves the screen byte without a write (one guest write fewer than
// the same draw with a nonzero byte there).
TEST(PlanarPassDraw, ColourOffsetWrapsAndZeroIsSkipped) {
    const Copy &k = copy_of(kProg, PL_OFFSET);
    uint32_t writes[2];
    for (uint8_t second : {0x00, 0x01}) {
        CpuContext c;
        start(&c, k);
        dl::put_item(4, 1, {0xD0, second, 0xFF, 0x01});
        Planes want;
        want.at(0, 0) = 0x00;
        if (second) want.at(1, 0) = 0x31;
        want.at(2, 0) = 0x2F;
        want.at(3, 0) = 0x31;
        const uint32_t before = g_mem_writes;
        draw(&c, k, 0, 0);
        writes[second] = g_mem_writes - before;
        EXPECT_EQ(planes_diff(want), "");
    }
    EXPECT_EQ(writes[0] + 1, writes[1]);
}

// OR reads the byte of the read map select's plane: 30h over 0Fh gives 3Fh.
TEST(PlanarPassDraw, OrCombinesWithTheReadPlane) {
    const Copy &k = copy_of(kProg, PL_OR);
    CpuContext c;
    start(&c, k);
    g_vga.gc[VGA_GC_READ_MAP] = 1;
    vga_registers_changed(&g_vga);
    vga_plane_at(&g_vga, 1, 0) = 0x0F;
    dl::put_item(2, 1, {0x00, 0x30});
    Planes want;
    want.at(1, 0) = 0x3F;
    draw(&c, k, 0, 0);
    EXPECT_EQ(planes_diff(want), "");
}

// The mirror flag is the byte at [BP+14]: a nonzero high byte alone draws as
// stored.
TEST(PlanarPassDraw, MirrorFlagIsTheLowByte) {
    for (PlanarRoutine r : {PL_STORE, PL_OFFSET}) {
        const Copy &k = copy_of(kProg, r);
        CpuContext c;
        start(&c, k);
        const std::vector<uint8_t> px = holed(6, 2);
        dl::put_item(6, 2, px);
        const PassResult e = expected(r, px, 6, 2, 9, 4, false, 0);
        draw(&c, k, 9, 4, 0x0100);
        EXPECT_EQ(planes_diff(e.planes), "") << r;
    }
}

// The start byte 80 * y + x / 4 wraps inside the page: y 819 starts at
// 65520, y 820 at 64.
TEST(PlanarPassDraw, StartOffsetWraps) {
    for (PlanarRoutine r : {PL_STORE, PL_OR, PL_OFFSET})
        for (int y : {819, 820}) {
            const Copy &k = copy_of(kProg, r);
            CpuContext c;
            start(&c, k);
            dl::put_item(0, 1);
            draw(&c, k, 0, (uint16_t)y);
            EXPECT_EQ(var(k, PL_ROW_START), y == 819 ? 65520 : 64);
            EXPECT_TRUE(masks().empty());
        }
}

// A height of 0 runs 65536 rows in every pass.
TEST(PlanarPassDraw, ZeroHeightRunsRoundTheRowCounter) {
    for (PlanarRoutine r : {PL_STORE, PL_OR, PL_OFFSET}) {
        const Copy &k = copy_of(kProg, r);
        CpuContext c;
        start(&c, k);
        // The rows run round the whole segment of the pixels: all 0 there.
        mem_fill_block(rt_seg(dl::PIX_SEG), 0, 0, 0x10000);
        dl::put_item(4, 0);
        Planes want;
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        g_gh_poll_limit = 4 * 65536;
        draw(&c, k, 0, 0);
        EXPECT_EQ(g_gh_poll_count, 4 * 65535 + 3) << r;
        EXPECT_EQ(planes_diff(want), "");
    }
}

// ---- the flags inside the loops ---------------------------------------------------

// These routines write their flags back only at the return: every poll sees
// the caller's flags, the return the routine's own.
TEST(PlanarFlags, PollsSeeTheCallersFlags) {
    for (PlanarRoutine r : {PL_XOR, PL_STORE, PL_OR, PL_OFFSET})
        for (int mirror = 0; mirror < (mirrorable(r) ? 2 : 1); ++mirror) {
            const Copy &k = copy_of(kProg, r);
            CpuContext c;
            start(&c, k);
            dl::put_item(6, 3);
            c.CF = 1;
            c.ZF = 0;
            c.SF = 1;
            c.OF = 1;
            c.PF = 0;
            c.AF = 1;
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            draw(&c, k, 1, 1, (uint16_t)mirror);
            ASSERT_GT(g_gh_poll_count, 3);
            for (int i = 0; i < g_gh_poll_count; ++i)
                EXPECT_EQ(flags(g_gh_polls[i].regs), (std::vector<int>{1, 0, 1, 1, 0, 1})) << r << " poll " << i;
            EXPECT_EQ(c.SF, 0) << r;
        }
}

}  // namespace
