// The glyph drawers, through the five drawers of one program (st2): row cuts
// at the window's top and bottom against a bit-by-bit reference, the columns
// run on uncut, the cases the drawers settle themselves (an empty window, a
// cell above row 0, pixels past the buffer), the column steps and polls, the
// registers and scratch words at return and a draw into video memory.
#include <gtest/gtest.h>

#include <set>

#include "machine/vga.h"
#include "tests/translated/drawlib/drawlib_fixture.h"

namespace {

using namespace dl;

const GlyphKind kKinds[] = {G16x16, G8x16, G24x24, G16x24, G8x8};

constexpr uint8_t OUTSIDE = 0x77;

// Placements in terms of the cell height H.
enum Base { AT_TOP, AT_BOTTOM, ABSOLUTE };

struct Place {
    const char *what;
    uint16_t top, bottom;
    Base base;
    int per_h, add;  // y = base + per_h * H / 2 + add
    uint16_t x;
};

uint16_t place_y(const Place &p, int h) {
    const int base = p.base == AT_TOP ? p.top : p.base == AT_BOTTOM ? p.bottom : 0;
    return (uint16_t)(base + p.per_h * h / 2 + p.add);
}

TEST(DrawLibGlyph, RowsAreCutAtTheWindowsTopAndBottom) {
    static const Place cases[] = {
        {"y = top: nothing cut", 50, 150, AT_TOP, 0, 0, 100},
        {"y = top - 3", 50, 150, AT_TOP, 0, -3, 100},
        {"y = top - (H - 1): the last row only", 50, 150, AT_TOP, -2, 1, 100},
        {"y = top - H: nothing", 50, 150, AT_TOP, -2, 0, 100},
        {"y + H = bottom: nothing cut", 50, 150, AT_BOTTOM, -2, 0, 100},
        {"y = bottom - 1: the first row only", 50, 150, AT_BOTTOM, 0, -1, 100},
        {"y = bottom: nothing", 50, 150, AT_BOTTOM, 0, 0, 100},
        {"a window of 5 rows inside the cell", 62, 67, ABSOLUTE, 0, 60, 100},
        {"y below the window top, however far", 0, 200, ABSOLUTE, 0, 150, 100},
        {"y = 8000h: below the window", 50, 150, ABSOLUTE, 0, 0x8000, 100},
        {"y = 10000h - H - 1: below the window", 50, 150, ABSOLUTE, -2, 0xFFFF, 100},
        {"window top 0, y = 0", 0, 200, ABSOLUTE, 0, 0, 100},
        {"x = 312: the cell runs on into the next row", 0, 200, ABSOLUTE, 0, 60, 312},
        {"x = 0FFF0h: the cell starts in the row above", 0, 200, ABSOLUTE, 0, 60, 0xFFF0},
        // The cases the drawers settle themselves.
        {"an inverted window across the cell: nothing", 50, 46, ABSOLUTE, -1, 48, 100},
        {"an empty window across the cell: nothing", 50, 50, ABSOLUTE, -1, 50, 100},
        {"y = -3: the rows above row 0 cut", 0, 200, ABSOLUTE, 0, 0xFFFD, 100},
        {"y = -3, window top 2", 2, 200, ABSOLUTE, 0, 0xFFFD, 100},
        {"y = 10000h - H: wholly above row 0", 0, 200, ABSOLUTE, -2, 0x10000, 100},
        {"window bottom past the buffer: rows from 200 dropped", 0, 230, ABSOLUTE, -1, 200, 100},
        {"x = 312 on the last rows: the run past the end dropped", 0, 200, AT_BOTTOM, -2, 0, 312},
    };
    for (GlyphKind kind : kKinds) {
        const GlyphRow &k = glyph_copy_of("st2", kind);
        const std::vector<uint8_t> g = glyph_pattern(k.size());
        for (const Place &p : cases) {
            const uint16_t y = place_y(p, k.size().height);
            SCOPED_TRACE(testing::Message() << k.size().name << ": " << p.what << " (y " << y << ")");
            CpuContext c;
            glyph_start(&c, k, p.top, p.bottom);
            // The bytes of the segment around the buffer.
            mem_fill_block(buf(), 0, OUTSIDE, BUF_OFF);
            mem_fill_block(buf(), BUF_OFF + 64000, OUTSIDE, 0x10000 - BUF_OFF - 64000);
            put_glyph(k, g);
            draw_glyph(&c, k, p.x, y, 0x1234);
            EXPECT_EQ(buffer_diff(glyph_reference(k.size(), p.x, y, g, p.top, p.bottom, 0x34)), "");
            for (uint32_t o = 0; o < BUF_OFF; ++o) ASSERT_EQ(mem_rd8(buf(), (uint16_t)o), OUTSIDE) << o;
            for (uint32_t o = BUF_OFF + 64000; o < 0x10000; ++o) ASSERT_EQ(mem_rd8(buf(), (uint16_t)o), OUTSIDE) << o;
            EXPECT_EQ(c.SP, gh_sp_after_args());
        }
    }
}

// Zero bytes write nothing; a row of ones writes every column, colour 0 as
// any other. The 24x24 row 80h 00h 01h writes columns 0 and 23 only, the
// 16-column row 01h 80h columns 7 and 8.
TEST(DrawLibGlyph, BitsAndColours) {
    for (GlyphKind kind : kKinds) {
        const GlyphRow &k = glyph_copy_of("st2", kind);
        const GlyphSize &s = k.size();
        const size_t n = (size_t)s.width / 8 * s.height;
        std::vector<uint8_t> edges(n, 0);
        if (s.width == 24) edges[0] = 0x80, edges[2] = 0x01;
        if (s.width == 16) edges[0] = 0x01, edges[1] = 0x80;
        if (s.width == 8) edges[0] = 0x81;
        struct Glyph {
            const char *what;
            std::vector<uint8_t> bytes;
            uint16_t colour;
        } glyphs[] = {
            {"all zero", std::vector<uint8_t>(n, 0), 0x0105},
            {"all one", std::vector<uint8_t>(n, 0xFF), 0x0105},
            {"all one, colour 0", std::vector<uint8_t>(n, 0xFF), 0xFF00},
            {"the edge columns", edges, 0x0007},
        };
        for (const Glyph &gl : glyphs) {
            SCOPED_TRACE(testing::Message() << s.name << ": " << gl.what);
            CpuContext c;
            glyph_start(&c, k, 0, 200);
            put_glyph(k, gl.bytes);
            if (s.from_cell)
                gh_push_args(&c, {40, 30, gl.colour});
            else
                gh_push_args(&c, {40, 30, gl.colour, GLYPH_OFF, rt_seg(GLYPH_SEG)});
            const uint32_t before = g_mem_writes;
            gh_far_call(&c, k.seg, k.off);
            EXPECT_EQ(buffer_diff(glyph_reference(s, 40, 30, gl.bytes, 0, 200, (uint8_t)gl.colour)), "");
            // The return address, ten bytes of saved registers, the two
            // cuts, the row pointer once and after every row, one byte per
            // set bit.
            int bits = 0;
            for (uint8_t b : gl.bytes) bits += __builtin_popcount(b);
            EXPECT_EQ(g_mem_writes - before, 4u + 10u + 4u + 2u + 2u * s.height + (uint32_t)bits);
            EXPECT_EQ(var(k, DL_ROW_DEST), BUF_OFF + 320 * (30 + s.height) + 40);
        }
    }
}

// The column steps: step j writes bit 7 - j of every byte of the row, lane k
// at column 8k + j; the poll after step j finds columns 0..j of each lane
// drawn and nothing else of the row.
std::vector<std::set<int>> g_steps;
uint16_t g_step_row;

void record_step(CpuContext *) {
    std::set<int> drawn;
    for (int col = 0; col < 24; ++col)
        if (px(col, g_step_row) != BACKGROUND) drawn.insert(col);
    g_steps.push_back(drawn);
}

TEST(DrawLibGlyph, ColumnStepsTakeEveryLaneTogether) {
    for (GlyphKind kind : kKinds) {
        const GlyphRow &k = glyph_copy_of("st2", kind);
        const GlyphSize &s = k.size();
        SCOPED_TRACE(s.name);
        CpuContext c;
        glyph_start(&c, k, 20, 21);  // one row drawn
        put_glyph(k, std::vector<uint8_t>((size_t)s.width / 8 * s.height, 0xFF));
        g_steps.clear();
        g_step_row = 20;
        g_gh_poll_action = record_step;
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        draw_glyph(&c, k, 0, 20, 1);
        ASSERT_EQ(g_steps.size(), 7u);
        for (int j = 0; j < 7; ++j) {
            std::set<int> want;
            for (int lane = 0; lane < s.width / 8; ++lane)
                for (int i = 0; i <= j; ++i) want.insert(8 * lane + i);
            EXPECT_EQ(g_steps[j], want) << "after step " << j;
        }
    }
}

// Seven column polls per row and one between rows; at the first, one step
// is done: CX counts the seven left, DI has moved one column on.
TEST(DrawLibGlyph, PollsOverTheRowsDrawn) {
    for (GlyphKind kind : kKinds) {
        const GlyphRow &k = glyph_copy_of("st2", kind);
        const GlyphSize &s = k.size();
        for (uint16_t top : {0, 55}) {
            SCOPED_TRACE(testing::Message() << s.name << " top " << top);
            CpuContext c;
            glyph_start(&c, k, top, 200);
            put_glyph(k, glyph_pattern(s));
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            draw_glyph(&c, k, 10, 50, 3);
            const int rows = top ? s.height - 5 : s.height;
            int column = 0, row = 0;
            for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) {
                column += g_gh_polls[i].addr == k.poll[0];
                row += g_gh_polls[i].addr == k.poll[1];
            }
            EXPECT_EQ(column, 7 * rows);
            EXPECT_EQ(row, rows - 1);
            EXPECT_EQ(g_gh_poll_count, 8 * rows - 1);
            const CpuContext &r = g_gh_polls[0].regs;
            EXPECT_EQ(r.CX, 7);
            EXPECT_EQ(r.BX, rows);
            EXPECT_EQ(r.DI, BUF_OFF + 320 * (50 + s.height - rows) + 10 + 1);
        }
    }
}

TEST(DrawLibGlyph, TheFirstStepPollsWhenTheCountdownRunsOut) {
    for (GlyphKind kind : kKinds) {
        const GlyphRow &k = glyph_copy_of("st2", kind);
        SCOPED_TRACE(k.size().name);
        CpuContext c;
        glyph_start(&c, k, 0, 200);
        put_glyph(k, glyph_pattern(k.size()));
        rt_poll_countdown = 1;
        draw_glyph(&c, k, 10, 50, 3);
        ASSERT_EQ(g_gh_poll_count, 1);
        EXPECT_EQ(g_gh_polls[0].addr, k.poll[0]);
    }
}

// After a draw: AX 0 (the 8x16 drawer: AH the high byte of the first row's
// offset from the buffer's start, at column x; AL 0), BX = CX = 0, DX the colour word (24x24: DH
// shifted to 0), ZF PF set, SF OF AF clear, CF the carry of the last SI
// step (one byte per row: of the last row step).
struct AfterDraw {
    const char *what;
    uint16_t dest_off, glyph_off;
    uint8_t cf;
};

TEST(DrawLibGlyph, RegistersAndFlagsAfterADraw) {
    for (GlyphKind kind : kKinds) {
        const GlyphRow &k = glyph_copy_of("st2", kind);
        const GlyphSize &s = k.size();
        const int bytes = s.width / 8;
        const AfterDraw cases[] = {
            {"plain", BUF_OFF, s.from_cell ? CELL_OFF : GLYPH_OFF, 0},
            {"the last step carries", (uint16_t)(bytes == 1 ? 0x10000 - 320 * (60 + s.height) + 5 : BUF_OFF),
             (uint16_t)(0x10000 - bytes * s.height), 1},
        };
        for (const AfterDraw &t : cases) {
            SCOPED_TRACE(testing::Message() << s.name << ": " << t.what);
            CpuContext c;
            glyph_start(&c, k, 0, 200);
            mem_wr16(lib(k), k.dest, t.dest_off);
            mem_wr16(lib(k), (uint16_t)(k.dest + 4), t.glyph_off);
            const std::vector<uint8_t> g = glyph_pattern(s);
            for (size_t i = 0; i < g.size(); ++i)
                mem_wr8(rt_seg(s.from_cell ? CELL_SEG : GLYPH_SEG), (uint16_t)(t.glyph_off + i), g[i]);
            set_caller_registers(&c);
            c.DF = 1;
            if (s.from_cell)
                gh_push_args(&c, {10, 60, 0x1234});
            else
                gh_push_args(&c, {10, 60, 0x1234, t.glyph_off, rt_seg(GLYPH_SEG)});
            gh_far_call(&c, k.seg, k.off);
            EXPECT_EQ(c.AX, kind == G8x16 ? (320 * 60 + 10) & 0xFF00 : 0);
            EXPECT_EQ(c.BX, 0);
            EXPECT_EQ(c.CX, 0);
            EXPECT_EQ(c.DX, kind == G24x24 ? 0x0034 : 0x1234);
            EXPECT_EQ(c.CF, t.cf);
            EXPECT_EQ(c.ZF, 1);
            EXPECT_EQ(c.PF, 1);
            EXPECT_EQ(c.SF | c.OF | c.AF, 0);
            EXPECT_EQ(c.DF, 1);
            expect_caller_registers(c);
        }
    }
}

// A cell wholly outside the window writes no pixel and leaves the row
// pointer; AX holds the cut that ended the call, the flags its comparison
// with H; BX, CX and DX are the caller's.
TEST(DrawLibGlyph, NothingDrawnLeavesTheCutInAx) {
    for (GlyphKind kind : kKinds) {
        const GlyphRow &k = glyph_copy_of("st2", kind);
        const int h = k.size().height;
        struct Out {
            const char *what;
            uint16_t y, cut_top, cut_bottom, ax;
        } cases[] = {
            {"y = top - H", (uint16_t)(50 - h), (uint16_t)h, 0, (uint16_t)h},
            {"y = top - H - 5", (uint16_t)(45 - h), (uint16_t)(h + 5), 0, (uint16_t)(h + 5)},
            {"y = bottom", 150, 0, (uint16_t)h, (uint16_t)h},
            {"y = bottom + 3", 153, 0, (uint16_t)(h + 3), (uint16_t)(h + 3)},
        };
        for (const Out &t : cases) {
            SCOPED_TRACE(testing::Message() << k.size().name << ": " << t.what);
            CpuContext c;
            glyph_start(&c, k, 50, 150);
            put_glyph(k, glyph_pattern(k.size()));
            mem_wr16(lib(k), (uint16_t)(k.clip + DL_ROW_DEST), 0xBEEF);
            c.BX = 0xB0B0;
            c.CX = 0xC0C0;
            c.DX = 0xD0D0;
            draw_glyph(&c, k, 100, t.y, 0x1234);
            EXPECT_EQ(buffer_diff(std::vector<uint8_t>(64000, BACKGROUND)), "");
            EXPECT_EQ(var(k, DL_ROW_DEST), 0xBEEF);
            EXPECT_EQ(var(k, DL_CUT_TOP), t.cut_top);
            EXPECT_EQ(var(k, DL_CUT_BOTTOM), t.cut_bottom);
            EXPECT_EQ(c.AX, t.ax);
            EXPECT_EQ(c.BX, 0xB0B0);
            EXPECT_EQ(c.CX, 0xC0C0);
            EXPECT_EQ(c.DX, 0xD0D0);
            EXPECT_EQ(c.CF, 0);
            EXPECT_EQ(c.ZF, t.ax == h);
        }
    }
}

// The work cell is read at every call: the same arguments draw what the
// cell holds now.
TEST(DrawLibGlyph, CellDrawersDrawTheCellAsItIsNow) {
    for (GlyphKind kind : {G16x16, G24x24}) {
        const GlyphRow &k = glyph_copy_of("st2", kind);
        SCOPED_TRACE(k.size().name);
        CpuContext c;
        glyph_start(&c, k, 0, 200);
        std::vector<uint8_t> g = glyph_pattern(k.size());
        put_glyph(k, g);
        draw_glyph(&c, k, 20, 20, 9);
        mem_fill_block(buf(), BUF_OFF, BACKGROUND, 64000);
        for (uint8_t &b : g) b = (uint8_t)~b;
        put_glyph(k, g);
        draw_glyph(&c, k, 20, 20, 9);
        EXPECT_EQ(buffer_diff(glyph_reference(k.size(), 20, 20, g, 0, 200, 9)), "");
    }
}

// A destination in the A000h window: each set bit goes through the adapter;
// at x = 300 the wide cells run on into the next row, and the rows past 199
// stay out.
TEST(DrawLibGlyph, DrawIntoVideoMemoryInMode13h) {
    for (GlyphKind kind : kKinds) {
        const GlyphRow &k = glyph_copy_of("st2", kind);
        SCOPED_TRACE(k.size().name);
        CpuContext c;
        glyph_start(&c, k, 0, 210);
        vga_set_mode13(&g_vga);
        for (uint16_t o = 170 * 320; o < 64000; ++o) mem_wr8(0xA000, o, BACKGROUND);
        mem_wr16(lib(k), k.dest, 0x0000);
        mem_wr16(lib(k), (uint16_t)(k.dest + 2), 0xA000);
        const std::vector<uint8_t> g = glyph_pattern(k.size());
        put_glyph(k, g);
        draw_glyph(&c, k, 300, 190, 0x4D);
        const std::vector<uint8_t> want = glyph_reference(k.size(), 300, 190, g, 0, 210, 0x4D);
        for (uint16_t o = 170 * 320; o < 64000; ++o)
            ASSERT_EQ(mem_rd8(0xA000, o), want[o]) << "column " << o % 320 << " row " << o / 320;
    }
}

}  // namespace
