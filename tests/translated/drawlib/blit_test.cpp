// The clipped blit behind the drawing library's sprite entries, through the
// five entries of one program (st2 carries all of them): placement, clipping
// and mirroring against a pixel-by-pixel reference, the pixel operations, the
// poll steps, the registers at return and a draw into video memory.
#include <gtest/gtest.h>

#include "machine/vga.h"
#include "tests/translated/drawlib/drawlib_fixture.h"

namespace {

using namespace dl;

constexpr Window kSmall = {10, 60, 20, 50};

struct Geometry {
    const char *what;
    int16_t x, y;
    uint16_t w, h, mirror;
    Window win;
};

void run_geometry(const Geometry *cases, size_t n, const char *entries) {
    for (const char *e = entries; *e; ++e) {
        const Copy &k = copy_of("st2", *e);
        for (size_t i = 0; i < n; ++i) {
            const Geometry &g = cases[i];
            SCOPED_TRACE(testing::Message() << "entry " << *e << ": " << g.what);
            CpuContext c;
            start(&c, k, g.win);
            put_item(g.w, g.h);
            draw(&c, k, g.x, g.y, g.mirror);
            EXPECT_EQ(buffer_diff(reference(*e, g.x, g.y, g.w, g.h, g.mirror != 0, g.win)), "");
            EXPECT_EQ(c.SP, gh_sp_after_args());
        }
    }
}

// Centred boxes of width 5, height 3 (left x - 2, top y - 1) unless given.
TEST(DrawLibBlit, CentredPlacementClipsAndMirrorsInsideTheBox) {
    static const Geometry cases[] = {
        {"inside", 30, 30, 5, 3, 0, kSmall},
        {"inside, mirrored", 30, 30, 5, 3, 1, kSmall},
        {"mirror FFFFh", 30, 30, 5, 3, 0xFFFF, kSmall},
        {"mirror 0100h", 30, 30, 5, 3, 0x0100, kSmall},
        {"even sizes", 30, 30, 4, 6, 0, kSmall},
        {"even sizes, mirrored", 30, 30, 4, 6, 1, kSmall},
        {"left column on the window's left edge", 12, 30, 5, 3, 0, kSmall},
        {"one column further left", 11, 30, 5, 3, 0, kSmall},
        {"one column further left, mirrored", 11, 30, 5, 3, 1, kSmall},
        {"right end on the window's right edge", 57, 30, 5, 3, 0, kSmall},
        {"one column further right", 58, 30, 5, 3, 0, kSmall},
        {"one column further right, mirrored", 58, 30, 5, 3, 1, kSmall},
        {"top row on the window's top", 30, 21, 5, 3, 0, kSmall},
        {"one row further up", 30, 20, 5, 3, 0, kSmall},
        {"bottom end on the window's bottom", 30, 48, 5, 3, 0, kSmall},
        {"one row further down", 30, 49, 5, 3, 0, kSmall},
        {"cut on both sides", 35, 35, 70, 40, 0, kSmall},
        {"cut on both sides, mirrored", 35, 35, 70, 40, 1, kSmall},
        {"wholly left", 7, 30, 5, 3, 0, kSmall},
        {"wholly right", 62, 30, 5, 3, 1, kSmall},
        {"wholly above", 30, 19, 5, 3, 0, kSmall},
        {"wholly below", 30, 51, 5, 3, 0, kSmall},
        {"negative x and y", -3, -2, 10, 7, 0, kFull},
        {"negative x and y, mirrored", -3, -2, 10, 7, 1, kFull},
        {"screen corner", 318, 198, 5, 5, 0, kFull},
        {"width 0", 30, 30, 0, 3, 0, kSmall},
        {"height 0", 30, 30, 5, 0, 0, kSmall},
        {"width 8000h on x 100: cut to the whole window", 100, 5, 0x8000, 1, 0, kFull},
        {"width 8000h on x 20000: a negative count, nothing", 20000, 5, 0x8000, 1, 0, kFull},
        {"wholly left of column 0", -8, 30, 5, 3, 0, kFull},
        {"right end on column 0: nothing", -3, 30, 5, 3, 0, kFull},
        {"one column on column 0", -2, 30, 5, 3, 0, kFull},
        {"wholly above row 0", 30, -9, 5, 3, 0, kFull},
        {"bottom end on row 0: nothing", 30, -2, 5, 3, 0, kFull},
        {"one row on row 0", 30, -1, 5, 3, 0, kFull},
    };
    run_geometry(cases, sizeof cases / sizeof cases[0], "AD");
}

// Corner boxes of width 5, height 3 at (x, y), or (x - 5, y) mirrored.
TEST(DrawLibBlit, CornerPlacementClipsAndMirrorsLeftOfX) {
    static const Geometry cases[] = {
        {"inside", 30, 30, 5, 3, 0, kSmall},
        {"inside, mirrored: left of x", 30, 30, 5, 3, 1, kSmall},
        {"mirror FFFFh", 30, 30, 5, 3, 0xFFFF, kSmall},
        {"mirror 0100h", 30, 30, 5, 3, 0x0100, kSmall},
        {"left edge on the window's left", 10, 30, 5, 3, 0, kSmall},
        {"one column further left", 9, 30, 5, 3, 0, kSmall},
        {"mirrored, left edge on the window's left", 15, 30, 5, 3, 1, kSmall},
        {"mirrored, one column further left", 14, 30, 5, 3, 1, kSmall},
        {"right end on the window's right", 55, 30, 5, 3, 0, kSmall},
        {"one column further right", 56, 30, 5, 3, 0, kSmall},
        {"mirrored, x on the window's right", 60, 30, 5, 3, 1, kSmall},
        {"mirrored, one column further right", 61, 30, 5, 3, 1, kSmall},
        {"top on the window's top", 30, 20, 5, 3, 0, kSmall},
        {"one row further up", 30, 19, 5, 3, 0, kSmall},
        {"bottom end on the window's bottom", 30, 47, 5, 3, 0, kSmall},
        {"two rows further down", 30, 49, 5, 3, 0, kSmall},
        {"cut on both sides", 0, 10, 70, 50, 0, kSmall},
        {"cut on both sides, mirrored", 70, 10, 70, 50, 1, kSmall},
        {"wholly left", 5, 30, 5, 3, 0, kSmall},
        {"wholly right", 60, 30, 5, 3, 0, kSmall},
        {"mirrored, x on the window's left: nothing", 10, 30, 5, 3, 1, kSmall},
        {"mirrored, wholly right", 65, 30, 5, 3, 1, kSmall},
        {"wholly above", 30, 17, 5, 3, 0, kSmall},
        {"wholly below", 30, 50, 5, 3, 0, kSmall},
        {"negative x and y", -3, -2, 10, 7, 0, kFull},
        {"negative y, mirrored", 4, -2, 10, 7, 1, kFull},
        {"screen corner", 317, 198, 5, 5, 0, kFull},
        {"width 0", 30, 30, 0, 3, 0, kSmall},
        {"height 0", 30, 30, 5, 0, 0, kSmall},
        {"wholly left of column 0", -10, 30, 5, 3, 0, kFull},
        {"far left of column 0", -300, 30, 5, 3, 0, kFull},
        {"right end on column 0: nothing", -5, 30, 5, 3, 0, kFull},
        {"one column on column 0", -4, 30, 5, 3, 0, kFull},
        {"mirrored, wholly left of column 0", -2, 30, 5, 3, 1, kFull},
        {"mirrored, x on column 0: nothing", 0, 30, 5, 3, 1, kFull},
        {"mirrored, one column on column 0", 1, 30, 5, 3, 1, kFull},
        {"wholly above row 0", 30, -10, 5, 3, 0, kFull},
        {"far above row 0", 30, -190, 5, 3, 0, kFull},
        {"bottom end on row 0: nothing", 30, -3, 5, 3, 0, kFull},
        {"one row on row 0", 30, -2, 5, 3, 0, kFull},
        {"wholly left of and above the screen", -10, -10, 5, 3, 0, kFull},
    };
    run_geometry(cases, sizeof cases / sizeof cases[0], "BCE");
}

// Worked cases, written out: on row y, which source column lands on which
// destination column; every other column of the row keeps the background.
struct Worked {
    const char *what;
    char entry;
    int16_t x;
    uint16_t w, mirror;
    Window win;
    int first_col, last_col;  // destination columns drawn, left to right
    int src_at_first;         // source column drawn at first_col
    int src_step;             // +1 or -1 per column to the right
};

TEST(DrawLibBlit, WorkedPlacements) {
    static const Worked cases[] = {
        {"width 5 at x 10: columns 8-12, source 2 on 10", 'A', 10, 5, 0, kFull, 8, 12, 0, 1},
        {"width 4 at x 10: columns 8-11, source 2 on 10", 'A', 10, 4, 0, kFull, 8, 11, 0, 1},
        {"width 4 at x 10 mirrored: source 0 on 11, 3 on 8", 'A', 10, 4, 1, kFull, 8, 11, 3, -1},
        {"width 1 at x 10", 'D', 10, 1, 0, kFull, 10, 10, 0, 1},
        {"width 10 on the window's left edge", 'D', 0, 10, 0, kFull, 0, 4, 5, 1},
        {"the same mirrored: source 0 on column 4", 'D', 0, 10, 1, kFull, 0, 4, 4, -1},
        {"three columns left of the window", 'B', 7, 10, 0, {10, 60, 0, 200}, 10, 16, 3, 1},
        {"mirrored at the window's right + 5: source 5-9", 'B', 65, 10, 1, {10, 60, 0, 200}, 55, 59, 9, -1},
        {"mirrored at the window's left + 3: source 0-2", 'B', 13, 10, 1, {10, 60, 0, 200}, 10, 12, 2, -1},
        {"mirrored at the window's right + 2: source 2 on right - 1", 'C', 62, 10, 1, {10, 60, 0, 200}, 52, 59, 9, -1},
        {"mirrored at x 100: columns 90-99, source 0 on 99", 'E', 100, 10, 1, kFull, 90, 99, 9, -1},
        {"x on the window's last column: one column", 'E', 59, 10, 0, {10, 60, 0, 200}, 59, 59, 0, 1},
    };
    for (const Worked &t : cases) {
        SCOPED_TRACE(t.what);
        const Copy &k = copy_of("st2", t.entry);
        CpuContext c;
        start(&c, k, t.win);
        std::vector<uint8_t> pixels(t.w);
        for (int j = 0; j < t.w; ++j) pixels[j] = (uint8_t)(0x40 + j);
        put_item(t.w, 1, pixels);
        draw(&c, k, t.x, 100, t.mirror, 0x0105);
        for (int col = 0; col < 320; ++col) {
            uint8_t want = BACKGROUND;
            if (col >= t.first_col && col <= t.last_col)
                want = one_colour(t.entry) ? 0x05 : (uint8_t)(0x40 + t.src_at_first + t.src_step * (col - t.first_col));
            EXPECT_EQ(px(col, 100), want) << "column " << col;
        }
    }
}

TEST(DrawLibBlit, CentredRowsOfOddAndEvenHeights) {
    const Copy &k = copy_of("st2", 'A');
    for (uint16_t h : {7, 6}) {
        SCOPED_TRACE(h);
        CpuContext c;
        start(&c, k);
        put_item(1, h);
        draw(&c, k, 10, 50, 0);
        for (int row = 45; row < 56; ++row)
            EXPECT_EQ(px(10, row) != BACKGROUND, row >= 47 && row < 47 + h) << "row " << row;
    }
}

// With nothing visible, only the cuts and the box corner are written; the
// column count only when the columns were found visible. AX holds the count
// found not positive, BX the window bound of the last cut taken (or the
// caller's BX), CX the halved height (centred) or the caller's CX; DX is kept.
struct Empty {
    const char *what;
    char entry;
    int16_t x, y;
    uint16_t w, h;
    bool cols_written;
    uint16_t ax, bx, cx;
};

TEST(DrawLibBlit, NothingVisibleWritesNoPixelAndLeavesTheCounts) {
    static const Empty cases[] = {
        {"width 0", 'A', 30, 30, 0, 3, false, 0x0000, 0xB0B0, 1},
        {"height 0", 'A', 30, 30, 5, 0, true, 0x0000, 0xB0B0, 0},
        {"wholly left, cut at the left", 'A', 7, 30, 5, 3, false, 0x0000, 10, 1},
        {"wholly right", 'B', 60, 30, 5, 3, false, 0x0000, 0xB0B0, 0xC0C0},
        {"wholly above, cut at the top", 'C', 30, 10, 5, 3, true, 0xFFF9, 20, 0xC0C0},
        {"wholly below", 'E', 30, 55, 5, 3, true, 0xFFFB, 0xB0B0, 0xC0C0},
        {"far right, the right cut past the width", 'D', 100, 30, 5, 3, false, 0xFFDA, 0xB0B0, 1},
        {"cut at the left and wholly above: the top's bound", 'B', 5, 10, 8, 3, true, 0xFFF9, 20, 0xC0C0},
        {"cut at the left and wholly below: the left's bound", 'E', 5, 55, 8, 3, true, 0xFFFB, 10, 0xC0C0},
        {"centred, cut at the left and wholly above", 'A', 8, 10, 8, 3, true, 0xFFF8, 20, 1},
    };
    for (const Empty &t : cases) {
        SCOPED_TRACE(t.what);
        const Copy &k = copy_of("st2", t.entry);
        CpuContext c;
        start(&c, k, kSmall);
        put_item(t.w, t.h);
        mem_wr16(lib(k), (uint16_t)(k.clip + DL_COLS), 0xBEEF);
        mem_wr16(lib(k), (uint16_t)(k.clip + DL_ROWS), 0xBEEF);
        c.BX = 0xB0B0;
        c.CX = 0xC0C0;
        c.DX = 0xD0D0;
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        draw(&c, k, t.x, t.y, 0);
        EXPECT_EQ(buffer_diff(std::vector<uint8_t>(64000, BACKGROUND)), "");
        EXPECT_EQ(g_gh_poll_count, 0);
        EXPECT_EQ(var(k, DL_ROWS), 0xBEEF);
        EXPECT_EQ(var(k, DL_COLS) != 0xBEEF, t.cols_written);
        const int16_t left = centred(t.entry) ? t.x - (t.w >> 1) : t.x;
        EXPECT_EQ((int16_t)var(k, DL_START_X), left);
        EXPECT_EQ(var(k, DL_CUT_LEFT), left < kSmall.left ? kSmall.left - left : 0);
        EXPECT_EQ(c.AX, t.ax);
        EXPECT_EQ(c.BX, t.bx);
        EXPECT_EQ(c.CX, t.cx);
        EXPECT_EQ(c.DX, 0xD0D0);
        EXPECT_EQ(c.CF | c.OF | c.AF, 0);
        EXPECT_EQ(c.ZF, t.ax == 0);
        EXPECT_EQ(c.SF, (t.ax >> 15) & 1);
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

// 0 is skipped by the transparent and one-colour entries and copied by the
// opaque one; every other value, 255 included, is written (as the colour's
// low byte by the one-colour entries). A skipped pixel writes nothing.
TEST(DrawLibBlit, PixelOperations) {
    const std::vector<uint8_t> pixels = {0, 1, 255, 0x80, 0, 0x05, 0xEE, 0};
    const std::vector<uint8_t> zeros(8, 0);
    for (char e : {'A', 'B', 'C', 'D', 'E'}) {
        for (uint16_t colour : {0x0105, 0x0000}) {
            SCOPED_TRACE(testing::Message() << "entry " << e << " colour " << colour);
            const Copy &k = copy_of("st2", e);
            CpuContext c;
            start(&c, k);
            put_item(4, 2, pixels);
            draw(&c, k, 100, 50, 0, colour);
            EXPECT_EQ(buffer_diff(reference(e, 100, 50, 4, 2, false, kFull, pixels, (uint8_t)colour)), "");
            // The same draw of a picture of zeros writes fewer bytes by the
            // number of nonzero pixels (none fewer for the opaque entry).
            const uint32_t full = g_mem_writes;
            draw(&c, k, 100, 50, 0, colour);
            const uint32_t drawn = g_mem_writes - full;
            put_item(4, 2, zeros);
            const uint32_t before = g_mem_writes;
            draw(&c, k, 100, 50, 0, colour);
            EXPECT_EQ(drawn - (g_mem_writes - before), e == 'C' ? 0u : 5u);
        }
    }
}

// A picture cut by the window to 3 x 2 visible pixels: two pixel steps per
// row and one between the rows; the opaque row move steps only between rows.
TEST(DrawLibBlit, PollStepsOverTheVisibleRectangle) {
    const Window w = {10, 13, 20, 22};
    for (char e : {'A', 'B', 'C', 'D', 'E'}) {
        for (uint16_t mirror : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "entry " << e << " mirror " << mirror);
            const Copy &k = copy_of("st2", e);
            CpuContext c;
            start(&c, k, w);
            put_item(9, 6);  // box 8..16 x 18..23 in every placement
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            if (centred(e))
                draw(&c, k, 12, 21, mirror);
            else
                draw(&c, k, mirror ? 17 : 8, 18, mirror);
            const uint32_t pixel = k.poll[mirror ? BLIT_POLL_MIRROR_PIXEL : BLIT_POLL_PIXEL];
            const uint32_t row = k.poll[mirror ? BLIT_POLL_MIRROR_ROW : BLIT_POLL_ROW];
            if (e == 'C' && !mirror) {
                ASSERT_EQ(g_gh_poll_count, 1);
                EXPECT_EQ(g_gh_polls[0].addr, row);
                EXPECT_EQ(g_gh_polls[0].regs.BX, 1);
                continue;
            }
            ASSERT_EQ(g_gh_poll_count, 5);
            const uint32_t want[] = {pixel, pixel, row, pixel, pixel};
            for (int i = 0; i < 5; ++i) EXPECT_EQ(g_gh_polls[i].addr, want[i]) << i;
            // At the first step one pixel is done: CX counts the two left,
            // DI has moved one column on.
            const CpuContext &r = g_gh_polls[0].regs;
            EXPECT_EQ(r.CX, 2);
            EXPECT_EQ(r.BX, 2);
            EXPECT_EQ(r.DI, (uint16_t)(var(k, DL_START_X) + 20 * 320 + BUF_OFF + (mirror ? -1 : 1)));
        }
    }
}

TEST(DrawLibBlit, OpaqueRowMoveStepsOncePerRowWhateverTheWidth) {
    const Copy &k = copy_of("st2", 'C');
    CpuContext c;
    start(&c, k);
    put_item(50, 4);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    draw(&c, k, 0, 0, 0);
    EXPECT_EQ(g_gh_poll_count, 3);
    EXPECT_EQ(buffer_diff(reference('C', 0, 0, 50, 4, false, kFull)), "");
}

TEST(DrawLibBlit, TheFirstStepPollsWhenTheCountdownRunsOut) {
    for (char e : {'A', 'B', 'C', 'D', 'E'}) {
        for (uint16_t mirror : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "entry " << e << " mirror " << mirror);
            const Copy &k = copy_of("st2", e);
            CpuContext c;
            start(&c, k);
            put_item(3, 2);
            rt_poll_countdown = 1;
            draw(&c, k, 50, 50, mirror);
            ASSERT_EQ(g_gh_poll_count, 1);
            const int first = (e == 'C' && !mirror) ? BLIT_POLL_ROW : mirror ? BLIT_POLL_MIRROR_PIXEL : BLIT_POLL_PIXEL;
            EXPECT_EQ(g_gh_polls[0].addr, k.poll[first]);
            EXPECT_EQ(rt_poll_countdown, rt_poll_interval - ((e == 'C' && !mirror) ? 0 : 4));
        }
    }
}

TEST(DrawLibBlit, OnePixelTakesNoStep) {
    for (char e : {'A', 'B', 'C', 'D', 'E'}) {
        SCOPED_TRACE(e);
        const Copy &k = copy_of("st2", e);
        CpuContext c;
        start(&c, k);
        put_item(1, 1, {0x33});
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        draw(&c, k, 77, 66, 0);
        EXPECT_EQ(g_gh_poll_count, 0);
        EXPECT_EQ(buffer_diff(reference(e, 77, 66, 1, 1, false, kFull, {0x33})), "");
    }
}

// Registers after a draw: AL the last source byte read (the transparent and
// mirrored loops) or the left cut's low byte (the opaque row move), AH the
// left cut's high byte, BX = CX = 0, DX the high word of top cut x width (the
// one-colour entries: the colour word); CF the carry of the last row step,
// ZF PF set, SF OF AF clear; BP SI DI DS ES as the caller had them.
struct AfterDraw {
    const char *what;
    char entry;
    int16_t x, y;
    uint16_t w, h, mirror;
    uint16_t dest_seg_less, dest_off;  // DrawLibVars.dest: buf() - dest_seg_less : dest_off
    uint16_t ax, dx;
    uint8_t cf;
};

TEST(DrawLibBlit, RegistersAndFlagsAfterADraw) {
    // pattern(269, 1) = 31, pattern(9, 1) = 26, pattern(299, 229) = 139, pattern(269, 0) = 15.
    static const AfterDraw cases[] = {
        {"left cut 260", 'B', -260, 0, 270, 2, 0, 0, BUF_OFF, 0x011F, 0, 0},
        {"left cut 260, row move", 'C', -260, 0, 270, 2, 0, 0, BUF_OFF, 0x0104, 0, 0},
        {"left cut 260, mirrored", 'C', 10, 0, 270, 2, 1, 0, BUF_OFF, 0x011A, 0, 0},
        {"top cut 220 x width 300", 'A', 150, -105, 300, 230, 0, 0, BUF_OFF, 139, 1, 0},
        {"one colour", 'E', -260, 0, 270, 2, 0, 0, BUF_OFF, 0x011F, 0x0105, 0},
        {"last row step carries", 'B', -260, 0, 270, 1, 0, 0x0FF0, 0xFF40, 0x010F, 0, 1},
    };
    for (const AfterDraw &t : cases) {
        SCOPED_TRACE(t.what);
        const Copy &k = copy_of("st2", t.entry);
        CpuContext c;
        start(&c, k);
        set_dest(k, (uint16_t)(buf() - t.dest_seg_less), t.dest_off);
        put_item(t.w, t.h);
        set_caller_registers(&c);
        c.DF = 1;
        draw(&c, k, t.x, t.y, t.mirror);
        EXPECT_EQ(c.AX, t.ax);
        EXPECT_EQ(c.BX, 0);
        EXPECT_EQ(c.CX, 0);
        EXPECT_EQ(c.DX, t.dx);
        EXPECT_EQ(c.CF, t.cf);
        EXPECT_EQ(c.ZF, 1);
        EXPECT_EQ(c.PF, 1);
        EXPECT_EQ(c.SF | c.OF | c.AF, 0);
        expect_caller_registers(c);
        EXPECT_EQ(buffer_diff(reference(t.entry, t.x, t.y, t.w, t.h, t.mirror != 0, kFull)), "");
    }
}

// After a draw the block keeps the call's last values: the row skip in the
// right-cut word and the row below the last one drawn.
TEST(DrawLibBlit, ScratchWordsAfterADraw) {
    const Copy &k = copy_of("st2", 'D');
    CpuContext c;
    start(&c, k, kSmall);
    put_item(20, 10);
    draw(&c, k, 12, 22, 1);  // box 2..21 x 17..26: cut 8 left, 3 top
    EXPECT_EQ(var(k, DL_CUT_LEFT), 8);
    EXPECT_EQ(var(k, DL_CUT_RIGHT), 8);
    EXPECT_EQ(var(k, DL_CUT_TOP), 3);
    EXPECT_EQ(var(k, DL_COLS), 12);
    EXPECT_EQ(var(k, DL_ROWS), 7);
    EXPECT_EQ(var(k, DL_START_X), 21);
    EXPECT_EQ(var(k, DL_START_Y), 17);
    EXPECT_EQ(var(k, DL_SRC_START), PIX_OFF + 3 * 20);
    EXPECT_EQ(var(k, DL_ROW_DEST), BUF_OFF + 20 * 320 + 21 + 7 * 320);
}

// The fifth stage's centred call pushes four words: the entry takes the next
// word on the stack (the caller's saved DI, 0 there) as its mirror flag.
TEST(DrawLibBlit, CentredCallOfFourWordsTakesTheNextStackWordAsTheMirrorFlag) {
    for (uint16_t saved_di : {0, 1}) {
        const Copy &k = copy_of("st5", 'A');
        CpuContext c;
        start(&c, k);
        put_item(5, 3);
        gh_push(&c, saved_di);
        gh_push_args(&c, {100, 80, ITEM_OFF, rt_seg(GH_FAR_SEG)});
        gh_far_call(&c, k.seg, k.off);
        EXPECT_EQ(buffer_diff(reference('A', 100, 80, 5, 3, saved_di != 0, kFull)), "") << saved_di;
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

// A destination in the A000h window: every pixel goes through the adapter.
TEST(DrawLibBlit, DrawIntoVideoMemoryInMode13h) {
    const uint8_t src[] = {1, 2, 0, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12, 13, 14, 0, 15};
    for (char e : {'B', 'C'}) {
        SCOPED_TRACE(e);
        const Copy &k = copy_of("st2", e);
        CpuContext c;
        start(&c, k);
        vga_set_mode13(&g_vga);
        for (uint16_t o = 197 * 320; o < 64000; ++o) mem_wr8(0xA000, o, BACKGROUND);
        set_dest(k, 0xA000, 0x0000);
        put_item(6, 3, std::vector<uint8_t>(src, src + sizeof src));
        draw(&c, k, 317, 198, 1);  // mirrored: columns 311-316, rows 198-199 inside the window
        for (int row = 197; row < 200; ++row)
            for (int col = 300; col < 320; ++col) {
                uint8_t want = BACKGROUND;
                if (row >= 198 && col >= 311 && col <= 316) {
                    const uint8_t v = src[(row - 198) * 6 + (316 - col)];
                    if (v != 0 || e == 'C') want = v;
                }
                EXPECT_EQ(mem_rd8(0xA000, (uint16_t)(row * 320 + col)), want) << col << "," << row;
            }
    }
}

}  // namespace
