// The stage build's zoomed clipped sprite draw draw_sprite_zoomed: scales,
// the clip cases of both paths against the picture the sampling rule gives,
// the wrapping scaled width, transparency, the craft's entry zoom, and every
// copy's registration, words, polls and divide faults.
#include <gtest/gtest.h>

#include "tests/translated/gfx/gfx_blit_fixture.h"

namespace {

using namespace gfx;

const BlitRow kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, base, clip, buffer, a, b, c, d, e, f, g, h, i, j, edges) \
    GFX_BLIT_ROW(prog, seg, off, isr, base, clip, buffer, a, b, c, d, e, f, g, h, i, j)
#include "tests/translated/gfx/figures/blit_b.inc"
#undef RECOMP_COPY
};

// The build column of every row.
enum { BLIT_B_EXCLUSIVE, BLIT_B_INCLUSIVE };
struct RowEdges {
    const char *prog;
    int edges;
};
const RowEdges kEdges[] = {
#define RECOMP_COPY(prog, seg, off, isr, base, clip, buffer, a, b, c, d, e, f, g, h, i, j, edges) {#prog, edges},
#include "tests/translated/gfx/figures/blit_b.inc"
#undef RECOMP_COPY
};
bool inclusive(const BlitRow &r) { return by_prog(kEdges, r.prog).edges == BLIT_B_INCLUSIVE; }

// What the programs' tables give for each copy: image entry, the drawing
// library's segment, the window's right, top and bottom words, the DGROUP
// base.
struct Expect {
    const char *prog;
    uint32_t image;
    uint16_t lib, right, top, bottom, base;
};
const Expect kExpect[] = {
    {"st2", 0xC10E, 0x0D04, 0x0010, 0x0012, 0x0014, 0x0EB0},
    {"st22", 0xC872, 0x0D7A, 0x0014, 0x0016, 0x0018, 0x0F00},
    {"st3", 0xBDCC, 0x0CD0, 0x000E, 0x0010, 0x0012, 0x0E90},
    {"st32", 0xD160, 0x0E09, 0x0012, 0x0014, 0x0016, 0x0E98},
    {"st4", 0xC820, 0x0D75, 0x0012, 0x0014, 0x0016, 0x0E90},
    {"st42", 0xBFE6, 0x0CF1, 0x0018, 0x001A, 0x001C, 0x0E66},
    {"st5", 0x66AC, 0x075E, 0x000E, 0x0010, 0x0012, 0x0C7C},
    {"st6", 0xA8B8, 0x0B7F, 0x000A, 0x000C, 0x000E, 0x0E12},
    {"st62", 0xAFA8, 0x0BEE, 0x000A, 0x000C, 0x000E, 0x0E86},
    {"st63", 0xAE32, 0x0BD6, 0x0014, 0x0016, 0x0018, 0x0E54},
    {"pro3", 0x0F778, 0x1081, 0x000C, 0x000E, 0x0010, 0x182A},
    {"pro4", 0x11968, 0x12A0, 0x000C, 0x000E, 0x0010, 0x1866},
    {"epil", 0x05EE2, 0x06E1, 0x0016, 0x0018, 0x001A, 0x154E},
    {"ove", 0x04704, 0x0563, 0x0018, 0x001A, 0x001C, 0x0C30},
    {"score", 0x048CE, 0x0580, 0x0012, 0x0014, 0x0016, 0x0C3E},
    {"so", 0x04DF6, 0x05D2, 0x001A, 0x001C, 0x001E, 0x0CB2},
    {"start", 0x04224, 0x0515, 0x0018, 0x001A, 0x001C, 0x0630},
    {"tit", 0x0413E, 0x0507, 0x0012, 0x0014, 0x0016, 0x0BC8},
    {"vis1", 0x04384, 0x052B, 0x0018, 0x001A, 0x001C, 0x0CF8},
    {"vis2", 0x04A9C, 0x059D, 0x0010, 0x0012, 0x0014, 0x0E8A},
    {"vis4", 0x04EE6, 0x05E1, 0x001A, 0x001C, 0x001E, 0x0E48},
    {"vis5", 0x0462A, 0x0556, 0x000E, 0x0010, 0x0012, 0x0D38},
};

// The menu, scene, stage-start and ending programs' tables: the build, the
// loop heads (mirrored columns, mirrored rows, normal columns, normal rows)
// and the divisions (mirrored rows, mirrored columns, normal rows, normal
// columns). The stage and prologue copies are all of the exclusive build.
struct SceneFigures {
    const char *prog;
    bool inclusive;
    uint32_t heads[4], divs[4];
};
const SceneFigures kScene[] = {
    {"epil", true, {0x06176, 0x061A6, 0x06350, 0x06380}, {0x060A8, 0x06119, 0x06282, 0x062F3}},
    {"ove", false, {0x04998, 0x049C8, 0x04B72, 0x04BA2}, {0x048CA, 0x0493B, 0x04AA4, 0x04B15}},
    {"score", false, {0x04B62, 0x04B92, 0x04D3C, 0x04D6C}, {0x04A94, 0x04B05, 0x04C6E, 0x04CDF}},
    {"so", false, {0x0508A, 0x050BA, 0x05264, 0x05294}, {0x04FBC, 0x0502D, 0x05196, 0x05207}},
    {"start", true, {0x044B8, 0x044E8, 0x04692, 0x046C2}, {0x043EA, 0x0445B, 0x045C4, 0x04635}},
    {"tit", false, {0x043D2, 0x04402, 0x045AC, 0x045DC}, {0x04304, 0x04375, 0x044DE, 0x0454F}},
    {"vis1", true, {0x04618, 0x04648, 0x047F2, 0x04822}, {0x0454A, 0x045BB, 0x04724, 0x04795}},
    {"vis2", true, {0x04D30, 0x04D60, 0x04F0A, 0x04F3A}, {0x04C62, 0x04CD3, 0x04E3C, 0x04EAD}},
    {"vis4", true, {0x0517A, 0x051AA, 0x05354, 0x05384}, {0x050AC, 0x0511D, 0x05286, 0x052F7}},
    {"vis5", true, {0x048BE, 0x048EE, 0x04A98, 0x04AC8}, {0x047F0, 0x04861, 0x049CA, 0x04A3B}},
};

// The second stage's 36 words and those of them that hold the window's
// segment; every copy's lie at the same distances from its base.
constexpr uint16_t kWords22[] = {0x0F00, 0x0F0C, 0x0F10, 0x0F12, 0x0F14, 0x0F16, 0x0F18, 0x0F1A, 0x0F1C,
                                 0x0F1E, 0x0F20, 0x0F22, 0x0F24, 0x0F26, 0x0F28, 0x0F2A, 0x0F2C, 0x0F2E,
                                 0x0F30, 0x0F32, 0x0F34, 0x0F36, 0x0F38, 0x0F3A, 0x0F3C, 0x0F3E, 0x0F40,
                                 0x0F42, 0x0F44, 0x0F46, 0x0F48, 0x0F4A, 0x0F4C, 0x0F4E, 0x0F50, 0x0F52};
constexpr uint16_t kClipWords22[] = {0x0F14, 0x0F16, 0x0F1A, 0x0F1C, 0x0F1E, 0x0F38, 0x0F3A};
// The same words, each with the variable it serves.
const WordVar kWordVars22[] = {
#include "tests/translated/gfx/figures/blit_b_words.inc"
};
constexpr uint16_t kBase22 = 0x0F00;
// Loop heads and divisions as the builds list them: heads mirrored columns,
// mirrored rows, normal columns, normal rows; divisions mirrored rows,
// mirrored columns, normal rows, normal columns.
constexpr uint32_t kHeads[4] = {0x294, 0x2C4, 0x46E, 0x49E};
constexpr uint32_t kDivs[4] = {0x1C6, 0x237, 0x3A0, 0x411};
// The second stage's: rows and columns mirrored, rows and columns normal.
constexpr uint32_t kPolls22[4] = {0x0CB36, 0x0CB06, 0x0CD10, 0x0CCE0};
constexpr uint32_t kDivs22[4] = {0x0CA38, 0x0CAA9, 0x0CC12, 0x0CC83};
// Loop l (0 mirrored rows, 1 mirrored columns, 2 normal rows, 3 normal
// columns): its head and its division.
constexpr int kHeadOf[4] = {1, 0, 3, 2};

// The prologue programs' divisions: mirrored rows and columns, normal rows and columns.
const ProgDivs kPrologueDivs[] = {
    {"pro3", {0x0F93E, 0x0F9AF, 0x0FB18, 0x0FB89}},
    {"pro4", {0x11B2E, 0x11B9F, 0x11D08, 0x11D79}},
};

const Expect &expect_of(const BlitRow &r) { return by_prog(kExpect, r.prog); }

std::vector<uint16_t> words(const Expect &e, const uint16_t *w22, size_t n) {
    std::vector<uint16_t> w;
    for (size_t i = 0; i < n; ++i) w.push_back((uint16_t)(w22[i] - kBase22 + e.base));
    return w;
}

struct Args {
    int16_t x, y;
    uint16_t mirror, scale;
};

// The copy's words, each with its variable.
std::vector<WordVar> word_vars(const Expect &e) {
    std::vector<WordVar> v;
    for (const WordVar &x : kWordVars22) v.push_back({(uint16_t)(x.word - kBase22 + e.base), x.var});
    return v;
}

// Draws with the copy's own words, every variable on a paragraph of its own
// with decoys behind the others; no decoy is written.
void draw(CpuContext *c, const BlitRow &r, Window win, Args a, const std::function<void()> &item) {
    const Expect &e = expect_of(r);
    blit_start(c, r, words(e, kWords22, 36), words(e, kClipWords22, 7), win);
    spread_by_variable(c, r, word_vars(e), win);
    item();
    mark(c);
    gh_push_args(c, {(uint16_t)a.x, (uint16_t)a.y, ITEM, ITEMS, a.mirror, a.scale});
    gh_far_call(c, r.seg, r.off);
    expect_kept(*c, c->DS);
    g_blit_put.expect_kept();
}

uint16_t scaled(uint16_t scale, uint16_t extent) { return (uint16_t)((scale & 0xFF) * extent) >> 7; }

// What the sampling rule puts at (x, y): -1 where nothing is drawn. Right
// and bottom are the first column and row outside the window.
int model(Window win, Args a, int x, int y) {
    const int width = mem_rd16(ITEMS, ITEM), height = mem_rd16(ITEMS, ITEM + 2);
    const int sw = scaled(a.scale, width), sh = scaled(a.scale, height);
    const int r = y - a.y;
    if (r < 0 || r >= sh || y < win.top || y >= win.bottom) return -1;
    const int col = a.mirror ? a.x - x : x - a.x;
    if (col < 0 || col >= sw || x < win.left || x >= win.right) return -1;
    const int p = item_px(((uint16_t)(col * width)) / sw, ((uint16_t)(r * height)) / sh);
    return p ? p : -1;
}

// The clip cases of both paths, a 16 x 12 item at natural size (scale 128)
// unless stated: the argument slots after the call and the rows and columns
// the loops visit.
struct Case {
    const char *what;
    Window win;
    Args a;
    int16_t slot_x, slot_y;
    int rows, cols;  // -1: returns before the row loop
};
constexpr Window W = {10, 300, 20, 180};
constexpr Window FULL = {0, 320, 0, 200};
const Case kCases[] = {
    {"inside", W, {50, 40, 0, 128}, 50, 40, 12, 16},
    {"y below the bottom", W, {50, 181, 0, 128}, 50, 181, -1, 0},
    {"y on the bottom", W, {50, 180, 0, 128}, 50, 180, -1, 0},
    {"cut at the bottom", W, {50, 175, 0, 128}, 50, 175, 5, 16},
    {"last row just above the bottom", W, {50, 168, 0, 128}, 50, 168, 12, 16},
    {"cut at the top", W, {50, 15, 0, 128}, 50, 20, 7, 16},
    {"cut at top 0", FULL, {50, -5, 0, 128}, 50, 0, 7, 16},
    {"top 10, y 4", {0, 320, 10, 200}, {50, 4, 0, 128}, 50, 10, 6, 16},
    {"cut at the top, then right of the window", W, {301, 15, 0, 128}, 301, 20, -1, 0},
    {"normal: x on right", W, {300, 40, 0, 128}, 300, 40, 12, 0},
    {"normal: x right of right", W, {301, 40, 0, 128}, 301, 40, -1, 0},
    {"normal: cut at the right", W, {290, 40, 0, 128}, 290, 40, 12, 10},
    {"normal: left 0, x -3", FULL, {-3, 40, 0, 128}, 0, 40, 12, 13},
    {"normal: left 10, x 5", W, {5, 40, 0, 128}, 10, 40, 12, 11},
    {"mirrored: inside", W, {65, 40, 1, 128}, 65, 40, 12, 16},
    {"mirrored: cut at the top", W, {65, 15, 1, 128}, 65, 20, 7, 16},
    {"mirrored: x left of left", W, {9, 40, 1, 128}, 9, 40, -1, 0},
    {"mirrored: x on right", W, {300, 40, 1, 128}, 299, 40, 12, 15},
    {"mirrored: x right + 2", W, {302, 40, 1, 128}, 299, 40, 12, 13},
    {"mirrored: cut at the left", W, {20, 40, 1, 128}, 20, 40, 12, 11},
    {"mirrored: the whole word counts", W, {65, 40, 0x0100, 128}, 65, 40, 12, 16},
    {"scale 0", W, {50, 40, 0, 0}, 50, 40, -1, 0},
    {"scale word 0180h", W, {50, 40, 0, 0x0180}, 50, 40, 12, 16},
    {"scale 64", W, {50, 40, 0, 64}, 50, 40, 6, 8},
    {"scale 255", W, {50, 40, 0, 255}, 50, 40, 23, 31},
    {"scale 255 mirrored", W, {100, 40, 1, 255}, 100, 40, 23, 31},
};

TEST(GfxBlitB, ScalesAndClipCasesInEveryExclusiveCopy) {
    for (const BlitRow &r : kRows) {
        if (inclusive(r)) continue;
        for (const Case &k : kCases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            CpuContext c;
            draw(&c, r, k.win, k.a, [] { write_item(16, 12, solid); });
            expect_buffer([&](int x, int y) { return model(k.win, k.a, x, y); });
            EXPECT_EQ((int16_t)slot(c, 0), k.slot_x);
            EXPECT_EQ((int16_t)slot(c, 1), k.slot_y);
            EXPECT_EQ(slot(c, 4), k.a.mirror);
            EXPECT_EQ(slot(c, 5), k.a.scale);
            const uint32_t entry = expect_of(r).image;
            const int nest = k.a.mirror ? 0 : 2;
            if (k.rows < 0) {
                EXPECT_EQ(count('p'), 0);
                EXPECT_EQ(var(r, V_ROW), MARK);
                EXPECT_EQ(var(r, V_DEST_ROW), MARK);
            } else {
                EXPECT_EQ(polls_at(entry + kHeads[kHeadOf[nest]]), k.rows);
                EXPECT_EQ(polls_at(entry + kHeads[kHeadOf[nest + 1]]), k.rows * k.cols);
                EXPECT_EQ(count('p'), k.rows + k.rows * k.cols);
                EXPECT_EQ(var(r, V_ROW), var(r, V_HEIGHT));
                EXPECT_EQ(var(r, V_HEIGHT), var(r, V_SKIP_ROWS) + k.rows);
                if (k.cols > 0) {
                    EXPECT_EQ(var(r, V_WIDTH), var(r, V_SKIP_COLS) + k.cols);
                }
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Scale 128 draws the item pixel for pixel; scale 0 writes only the four
// start values, all 0.
TEST(GfxBlitB, NaturalSizeAndNothing) {
    const BlitRow &r = by_prog(kRows, "st22");
    CpuContext c;
    draw(&c, r, FULL, {7, 9, 0, 128}, [] { write_item(16, 12, solid); });
    expect_buffer([](int x, int y) {
        return x >= 7 && x < 23 && y >= 9 && y < 21 ? solid(x - 7, y - 9) : -1;
    });
    draw(&c, r, FULL, {7, 9, 0, 0}, [] { write_item(16, 12, solid); });
    expect_buffer([](int, int) { return -1; });
    for (int v : {V_SKIP_ROWS, V_SKIP_COLS, V_WIDTH, V_HEIGHT}) EXPECT_EQ(var(r, v), 0) << v;
    for (int v : {V_ROW, V_COL, V_DEST, V_SRC_ROW, V_DEST_ROW}) EXPECT_EQ(var(r, v), MARK) << v;
}

// Width 300 at scale 255: the product wraps to 16 bits and the item is
// drawn 85 pixels wide, not 597; each column samples (c x 300 mod 65536) / 85.
TEST(GfxBlitB, ScaledWidthWraps) {
    const BlitRow &r = by_prog(kRows, "st5");
    CpuContext c;
    const Args a = {0, 0, 0, 255};
    draw(&c, r, FULL, a, [] { write_item(300, 1, [](int col, int) { return (uint8_t)(1 + col % 250); }); });
    EXPECT_EQ(var(r, V_WIDTH), 85);
    EXPECT_EQ(var(r, V_HEIGHT), 1);
    expect_buffer([&](int x, int y) { return model(FULL, a, x, y); });
    EXPECT_EQ(px(84, 0), item_px((uint16_t)(84 * 300) / 85, 0));
    EXPECT_EQ(px(85, 0), 0xEE);
}

// Colour 0 leaves the buffer alone and still lands in g_blit_pixel.
TEST(GfxBlitB, ColourZeroIsTransparent) {
    const BlitRow &r = by_prog(kRows, "st6");
    for (uint16_t mirror : {0, 1}) {
        CpuContext c;
        draw(&c, r, FULL, {40, 40, mirror, 128}, [] {
            write_item(3, 1, [](int col, int) { return (uint8_t)(col == 1 ? 0 : 0xC0 + col); });
        });
        const int step = mirror ? -1 : 1;
        EXPECT_EQ(px(40, 40), 0xC0);
        EXPECT_EQ(px(40 + step, 40), 0xEE);
        EXPECT_EQ(px(40 + 2 * step, 40), 0xC2);
        EXPECT_EQ(var8(r, V_PIXEL), 0xC2);
        draw(&c, r, FULL, {40, 40, mirror, 128}, [] { write_item(1, 1, [](int, int) { return (uint8_t)0; }); });
        EXPECT_EQ(px(40, 40), 0xEE);
        EXPECT_EQ(var8(r, V_PIXEL), 0);
    }
}

// The stage main loop's entry zoom: 22 calls with the scales 249 down to 123
// in steps of 6; an item 32 pixels wide is drawn 62 pixels wide at the first
// and 30 at the last, each call at the width its scale gives.
TEST(GfxBlitB, CraftEntryZoom) {
    const BlitRow &r = by_prog(kRows, "st2");
    std::vector<int> widths;
    for (uint16_t scale = 249; scale >= 123; scale = (uint16_t)(scale - 6)) {
        SCOPED_TRACE(scale);
        CpuContext c;
        const Args a = {120, 80, 0, scale};
        draw(&c, r, FULL, a, [] { write_item(32, 24, solid); });
        const int w = (scale * 32) >> 7;
        widths.push_back(w);
        EXPECT_EQ(var(r, V_WIDTH), w);
        EXPECT_NE(px(120 + w - 1, 80), 0xEE);
        EXPECT_EQ(px(120 + w, 80), 0xEE);
        expect_buffer([&](int x, int y) { return model(FULL, a, x, y); });
    }
    ASSERT_EQ(widths.size(), 22u);
    EXPECT_EQ(widths.front(), 62);
    EXPECT_EQ(widths.back(), 30);
}

// Every copy: registered under its name at its entry; its words and window
// as the programs have them; each loop head polls at its own address.
TEST(GfxBlitB, EveryCopyAddressesAndWords) {
    ASSERT_EQ(sizeof kRows / sizeof kRows[0], sizeof kExpect / sizeof kExpect[0]);
    for (const BlitRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        const Expect &e = expect_of(r);
        EXPECT_EQ(r.seg * 16u + r.off, e.image);
        EXPECT_EQ(r.clip + 2, e.right);
        EXPECT_EQ(r.clip + 4, e.top);
        EXPECT_EQ(r.clip + 6, e.bottom);
        EXPECT_EQ(r.word, e.base);
        if (!std::strcmp(r.prog, "st22"))
            for (int l = 0; l < 4; ++l) {
                EXPECT_EQ(e.image + kHeads[kHeadOf[l]], kPolls22[l]);
                EXPECT_EQ(e.image + kDivs[l], kDivs22[l]);
            }
        for (const auto &d : kPrologueDivs) {
            if (!std::strcmp(r.prog, d.prog)) {
                for (int i = 0; i < 4; ++i) EXPECT_EQ(e.image + kDivs[i], d.div[i]) << i;
            }
        }
        bool scene = false;
        for (const SceneFigures &f : kScene) {
            if (std::strcmp(r.prog, f.prog) != 0) continue;
            scene = true;
            EXPECT_EQ(inclusive(r), f.inclusive);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(e.image + kHeads[i], f.heads[i]) << i;
                EXPECT_EQ(e.image + kDivs[i], f.divs[i]) << i;
            }
        }
        if (!scene) {
            EXPECT_FALSE(inclusive(r));
        }
        expect_registered(r, e.image);
        for (uint16_t mirror : {1, 0}) {
            CpuContext c;
            blit_start(&c, r, words(e, kWords22, 36), {}, FULL);
            window_in(&c, r, rt_seg(e.lib), words(e, kClipWords22, 7), FULL);
            write_item(3, 2, solid);
            mark(&c);
            const Args a = {mirror ? (int16_t)12 : (int16_t)10, 5, mirror, 128};
            gh_push_args(&c, {(uint16_t)a.x, 5, ITEM, ITEMS, mirror, 128});
            gh_far_call(&c, r.seg, r.off);
            expect_buffer([&](int x, int y) { return model(FULL, a, x, y); });
            const int nest = mirror ? 0 : 2;
            expect_poll_order(e.image + kHeads[kHeadOf[nest]], e.image + kHeads[kHeadOf[nest + 1]], 2, 3);
        }
    }
}

// The two builds at the window's edges, the case list run over every copy of
// the menu, scene, stage-start and ending programs with the window (0, 319,
// 0, 199) as the inclusive build counts it and (0, 320, 0, 200) as the
// exclusive build does, each with a 16 x 16 item: the inclusive build draws
// row bottom and, mirrored, column right; a normal draw stops before right
// in both.
TEST(GfxBlitB, TheTwoBuildsAtTheWindowsEdges) {
    const struct {
        const char *what;
        Args a;
        int16_t slot_inc, slot_exc;  // the x slot after a draw, by build
        int rows_inc, rows_exc;      // rows drawn with the window (0, 319, 0, 199) by each build
    } kEdgeCases[] = {
        {"y 190", {50, 190, 0, 128}, 50, 50, 10, 9},
        {"y 200", {50, 200, 0, 128}, 50, 50, 0, 0},
        {"y 199", {50, 199, 0, 128}, 50, 50, 1, 0},
        {"y -5", {50, -5, 0, 128}, 50, 50, 11, 11},
        {"y -20", {50, -20, 0, 128}, 50, 50, 0, 0},
        {"plain x 310", {310, 40, 0, 128}, 310, 310, 16, 16},
        {"plain x 319: the rows are walked, nothing drawn", {319, 40, 0, 128}, 319, 319, 0, 0},
        {"plain x 320", {320, 40, 0, 128}, 320, 320, 0, 0},
        {"plain x -5", {-5, 40, 0, 128}, 0, 0, 16, 16},
        {"mirrored x 5", {5, 40, 1, 128}, 5, 5, 16, 16},
        {"mirrored x -1", {-1, 40, 1, 128}, -1, -1, 0, 0},
        {"mirrored x 319", {319, 40, 1, 128}, 319, 318, 16, 16},
        {"mirrored x 325", {325, 40, 1, 128}, 319, 318, 16, 16},
        {"scale 64", {50, 40, 0, 64}, 50, 50, 8, 8},
        {"scale 255 mirrored", {50, 40, 1, 255}, 50, 50, 31, 31},
    };
    const Window inc = {0, 319, 0, 199};
    for (const SceneFigures &f : kScene) {
        const BlitRow &r = by_prog(kRows, f.prog);
        for (const auto &k : kEdgeCases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            CpuContext c;
            draw(&c, r, inc, k.a, [] { write_item(16, 16, solid); });
            // What each build draws, as the first row and column outside.
            Window model_win = inc;
            if (f.inclusive) {
                model_win.bottom = 200;
                if (k.a.mirror) model_win.right = 320;
            }
            expect_buffer([&](int x, int y) { return model(model_win, k.a, x, y); });
            int drawn_rows = 0;
            for (int y = 0; y < 200; ++y) {
                bool any = false;
                for (int x = 0; x < 320 && !any; ++x) any = px(x, y) != 0xEE;
                drawn_rows += any;
            }
            EXPECT_EQ(drawn_rows, f.inclusive ? k.rows_inc : k.rows_exc);
            EXPECT_EQ((int16_t)slot(c, 0), f.inclusive ? k.slot_inc : k.slot_exc);
            if (::testing::Test::HasFailure()) return;
        }
    }
    // The exclusive build with right 320 draws mirrored x 325 as the
    // inclusive build does with right 319.
    for (const char *prog : {"ove", "start"}) {
        SCOPED_TRACE(prog);
        const BlitRow &r = by_prog(kRows, prog);
        CpuContext c;
        const Window win = inclusive(r) ? inc : Window{0, 320, 0, 200};
        draw(&c, r, win, {325, 40, 1, 128}, [] { write_item(16, 16, solid); });
        for (int x = 310; x < 320; ++x) EXPECT_EQ(px(x, 40), solid(325 - x, 0)) << x;
        EXPECT_EQ(px(309, 40), 0xEE);
        EXPECT_EQ(slot(c, 0), 319);
    }
}

// The plain path's left cut, right cut and loop set-up reach g_blit_skip_cols
// and g_blit_width through the words at base + 2Eh and base + 34h: with
// either word naming a stray paragraph, a draw cut at the left or at the
// right differs from the draw with every word right.
TEST(GfxBlitB, ThePlainPathsCutsGoThroughTheirOwnWords) {
    constexpr uint16_t STRAY = 0x4800;
    const BlitRow &r = by_prog(kRows, "st22");
    const Expect &e = expect_of(r);
    auto run = [&](int16_t x, int stray_delta) {
        CpuContext c;
        blit_start(&c, r, words(e, kWords22, 36), words(e, kClipWords22, 7), W);
        for (uint16_t i = 0; i < 0x2000; i += 2) mem_wr16(STRAY, i, 400);  // wider than the window, still a bounded loop
        if (stray_delta >= 0) mem_wr16(c.DS, (uint16_t)(e.base + stray_delta), STRAY);
        write_item(16, 12, solid);
        mark(&c);
        gh_push_args(&c, {(uint16_t)x, 40, ITEM, ITEMS, 0, 128});
        gh_far_call(&c, r.seg, r.off);
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < 64000; ++i) out.push_back(mem_rd8(BUFFER, (uint16_t)i));
        for (uint16_t seg : {VARS, STRAY})
            for (uint16_t i = 0; i < 0x2000; ++i) out.push_back(mem_rd8(seg, i));
        return out;
    };
    for (int16_t x : {5, 290}) {  // cut at the left, cut at the right
        const std::vector<uint8_t> good = run(x, -1);
        for (int delta : {0x2E, 0x34}) EXPECT_TRUE(run(x, delta) != good) << "x " << x << ", word base + " << delta;
    }
}

// The exit below the window leaves the window's bottom in AX.
TEST(GfxBlitB, TheExitBelowTheWindowLeavesItsBottomInAX) {
    for (const BlitRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        for (uint16_t mirror : {0, 1}) {
            CpuContext c;
            draw(&c, r, W, {50, 181, mirror, 128}, [] { write_item(16, 12, solid); });
            EXPECT_EQ(c.AX, W.bottom);
        }
    }
}

// A divisor that turns 0 under the loop (an interrupt handler clobbering it
// at the poll before the division) raises the divide fault at the division's
// own address: DI holds the scaled height, SI the scaled width during a row.
int g_fault_loop;  // 0 mirrored rows, 1 mirrored columns, 2 normal rows, 3 normal columns

void clobber(CpuContext *c) {
    if (g_fault_loop % 2 == 0)
        c->DI = 0;
    else
        c->SI = 0;
}

void fault_run(const BlitRow &r, int loop) {
    CpuContext c;
    g_fault_loop = loop;
    const Expect &e = expect_of(r);
    blit_start(&c, r, words(e, kWords22, 36), words(e, kClipWords22, 7), FULL);
    write_item(3, 2, solid);
    g_gh_poll_action = clobber;
    gh_push_args(&c, {20, 5, ITEM, ITEMS, (uint16_t)(loop < 2), 128});
    gh_far_call(&c, r.seg, r.off);
}

class GfxBlitBDeathTest : public ::testing::TestWithParam<int> {};

TEST_P(GfxBlitBDeathTest, EveryDivisionFaultsAtItsAddress) {
    expect_div_faults(kRows, [](const BlitRow &r) { return expect_of(r).image; }, kDivs, fault_run, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Division, GfxBlitBDeathTest, ::testing::Range(0, 4), div_name);

}  // namespace
