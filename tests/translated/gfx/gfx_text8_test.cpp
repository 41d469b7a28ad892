// The 8x8 ASCII text draw of every program that links the graphics library,
// against a recording glyph drawer at each program's drawer address and the
// real _fstrlen.
#include <gtest/gtest.h>

#include "runtime/far.h"
#include "tests/translated/gfx/gfx_fixture.h"

namespace {

using namespace gfx;

struct Row {
    const char *prog;
    uint16_t seg, off, crt, fstrlen, word, font, drawer_seg, drawer_off;
};

const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, fs, word, font, dseg, doff) \
    {#prog, 0x##seg, 0x##off, crt, fs, word, font, dseg, doff},
#include "tests/translated/gfx/figures/text8.inc"
#undef RECOMP_COPY
};

// The programs' code places: the two return offsets and the poll address.
struct Placed {
    const char *prog;
    uint16_t seg, off, ret_fstrlen, ret_drawer;
    uint32_t poll;
};
const Placed kPlaced[] = {
    {"epil", 0x032B, 0x0040, 0x0058, 0x009F, 0x03352},
    {"ove", 0x01AD, 0x0042, 0x005A, 0x00A1, 0x01B74},
    {"pro3", 0x0CB5, 0x0042, 0x005A, 0x00A1, 0x0CBF4},
    {"pro4", 0x0ED4, 0x0042, 0x005A, 0x00A1, 0x0EDE4},
    {"score", 0x01CA, 0x003C, 0x0054, 0x009B, 0x01D3E},
    {"so", 0x021D, 0x0034, 0x004C, 0x0093, 0x02266},
    {"st2", 0x094F, 0x0038, 0x0050, 0x0097, 0x0958A},
    {"st22", 0x09C5, 0x003C, 0x0054, 0x009B, 0x09CEE},
    {"st3", 0x091B, 0x0036, 0x004E, 0x0095, 0x09248},
    {"st32", 0x0A54, 0x003A, 0x0052, 0x0099, 0x0A5DC},
    {"st4", 0x09C0, 0x003A, 0x0052, 0x0099, 0x09C9C},
    {"st42", 0x093C, 0x0040, 0x0058, 0x009F, 0x09462},
    {"st5", 0x03A9, 0x0036, 0x004E, 0x0095, 0x03B28},
    {"st6", 0x07C9, 0x0042, 0x005A, 0x00A1, 0x07D34},
    {"st62", 0x0838, 0x0042, 0x005A, 0x00A1, 0x08424},
    {"st63", 0x0821, 0x003C, 0x0054, 0x009B, 0x082AE},
    {"start", 0x015F, 0x0042, 0x005A, 0x00A1, 0x01694},
    {"tit", 0x0151, 0x003C, 0x0054, 0x009B, 0x015AE},
    {"vis1", 0x0175, 0x0042, 0x005A, 0x00A1, 0x017F4},
    {"vis2", 0x01E7, 0x003A, 0x0052, 0x0099, 0x01F0C},
    {"vis4", 0x022C, 0x0034, 0x004C, 0x0093, 0x02356},
    {"vis5", 0x01A0, 0x0038, 0x0050, 0x0097, 0x01A9A},
};

const Placed &placed(const Row &r) {
    for (const Placed &p : kPlaced)
        if (p.seg == r.seg && p.off == r.off && !std::strcmp(p.prog, r.prog)) return p;
    ADD_FAILURE() << r.prog;
    return kPlaced[0];
}

constexpr uint16_t FONT_SEG = 0x5000, FONT_OFF = 0x0010;  // g_font_8x8
constexpr uint16_t TEXT = 0x0100;                          // the string, in ITEMS

const Row *g_row;
void drawer_fake() { gh_fake(g_row->drawer_seg, g_row->drawer_off, "draw_glyph_8x8", GH_RET_FAR); }

// Draws `text` (a NUL is added) through copy `r`.
void draw(CpuContext *c, const Row &r, const std::string &text, uint16_t x, uint16_t y, uint16_t colour) {
    g_row = &r;
    start(c, r.prog, {r.word}, drawer_fake);
    set_far(VARS, r.font, FONT_SEG, FONT_OFF);
    for (size_t i = 0; i <= text.size(); ++i) mem_wr8(ITEMS, (uint16_t)(TEXT + i), i < text.size() ? text[i] : 0);
    mark(c);
    gh_push_args(c, {x, y, colour, TEXT, ITEMS});
    gh_far_call(c, r.seg, r.off);
}

// The drawer calls: x, y, colour and the glyph's far address of each.
struct Cell {
    uint16_t x, y, colour, glyph_off, glyph_seg;
};
std::vector<Cell> cells() {
    std::vector<Cell> v;
    for (const Event &e : g_events)
        if (e.kind == 'c' && e.callee == "?") v.push_back({e.args[0], e.args[1], e.args[2], e.args[3], e.args[4]});
    return v;
}

// Every copy, registered under its name, draws "Hi" at (10, 20) in colour 15
// as the programs' code does: measure, draw, measure, draw, measure, each
// call returning to its own offset, the poll after each character at its own
// address, the glyphs read through its own word and far offset.
TEST(GfxText8x8, EveryCopyDrawsThroughItsOwnDrawer) {
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        const Placed &p = placed(r);
        CpuContext c;
        draw(&c, r, "Hi", 10, 20, 15);
        expect_kept(c, c.DS);
        EXPECT_EQ(c.AX, 2);
        gh_expect_registered(r.prog, r.seg, r.off);
        EXPECT_EQ(r.crt, g_crt);
        const char *order = "ccpccpc";  // fstrlen, drawer, poll, ..., fstrlen
        const char *callee[] = {"_fstrlen", "?", "", "_fstrlen", "?", "", "_fstrlen"};
        ASSERT_EQ(g_events.size(), 7u);
        for (size_t i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            const Event &ev = g_events[i];
            ASSERT_EQ(ev.kind, order[i]);
            if (ev.kind == 'p') {
                EXPECT_EQ(ev.poll, p.poll);
                continue;
            }
            EXPECT_EQ(ev.callee, callee[i]);
            EXPECT_EQ(ev.ret_seg, rt_seg(r.seg));
            EXPECT_EQ(ev.ret_off, ev.callee == "?" ? p.ret_drawer : p.ret_fstrlen);
        }
        const std::vector<Cell> v = cells();
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].x, 10);
        EXPECT_EQ(v[1].x, 18);
        EXPECT_EQ(v[0].glyph_off, FONT_OFF + 320);
        EXPECT_EQ(v[1].glyph_off, FONT_OFF + 584);
        for (const Cell &k : v) {
            EXPECT_EQ(k.y, 20);
            EXPECT_EQ(k.colour, 15);
            EXPECT_EQ(k.glyph_seg, FONT_SEG);
        }
        // The drawer's calls went to its address in this program.
        EXPECT_EQ(g_gh_calls[0].regs.CS, rt_seg(r.drawer_seg));
    }
}

// The glyph offset is c x 8 - 100h in 16 bits, added to the set's offset
// without a carry into its segment: the first and last glyph, a byte without a
// glyph before the set (wrapping) and one past it; the colour word goes to the
// drawer whole, and x runs on without a cut.
TEST(GfxText8x8, GlyphAddressesAndPen) {
    const Row &r = kRows[0];
    CpuContext c;
    const std::string text = {' ', '~', '\x05', '\xC8'};
    draw(&c, r, text, 316, 199, 0x0107);
    const std::vector<Cell> v = cells();
    ASSERT_EQ(v.size(), 4u);
    const uint16_t want[] = {FONT_OFF, FONT_OFF + 752, (uint16_t)(FONT_OFF + 5 * 8 - 256), FONT_OFF + 200 * 8 - 256};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].glyph_off, want[i]);
        EXPECT_EQ(v[i].glyph_seg, FONT_SEG);
        EXPECT_EQ(v[i].x, 316 + 8 * i);
        EXPECT_EQ(v[i].colour, 0x0107);
    }
    // The colour slot is written back with what it held.
    EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(gh_sp_after_args() + 4)), 0x0107);
}

// An empty string measures once and draws nothing; one of 32768 bytes or more
// is a negative length and draws nothing either.
TEST(GfxText8x8, EmptyAndOverlongStrings) {
    const Row &r = kRows[1];
    CpuContext c;
    draw(&c, r, "", 0, 0, 1);
    EXPECT_EQ(count('c', "_fstrlen"), 1);
    EXPECT_TRUE(cells().empty());
    EXPECT_EQ(c.AX, 0);
    expect_kept(c, c.DS);
    draw(&c, r, std::string(40000, 'A'), 0, 0, 1);
    EXPECT_EQ(count('c', "_fstrlen"), 1);
    EXPECT_TRUE(cells().empty());
    EXPECT_EQ(count('p'), 0);
    EXPECT_EQ(c.AX, 40000);
    expect_kept(c, c.DS);
}

}  // namespace
