// The stage build's scaled clipped sprite blit draw_sprite_scaled: the clip
// cases of both paths against the picture the sampling rule gives,
// transparency, the column sampling, the product wrap, the argument slots,
// and every copy's registration, words, polls and divide faults.
#include <gtest/gtest.h>

#include "tests/translated/gfx/gfx_blit_fixture.h"

namespace {

using namespace gfx;

const BlitRow kRows[] = {
#define RECOMP_COPY GFX_BLIT_ROW
#include "tests/translated/gfx/figures/blit_a.inc"
#undef RECOMP_COPY
};

// What the programs' tables give for each copy: image entry, the window's
// right, top and bottom words, the first and last DGROUP word of the copy's
// block, the drawing library's segment.
struct Expect {
    const char *prog;
    uint32_t image;
    uint16_t right, top, bottom, first, last, lib;
};
const Expect kExpect[] = {
    {"st2", 0xBC8C, 0x0010, 0x0012, 0x0014, 0x0E7E, 0x0EBE, 0x0D04},
    {"st22", 0xC3F0, 0x0014, 0x0016, 0x0018, 0x0ECE, 0x0F0E, 0x0D7A},
    {"st3", 0xB94A, 0x000E, 0x0010, 0x0012, 0x0E5E, 0x0E9E, 0x0CD0},
    {"st32", 0xCCDE, 0x0012, 0x0014, 0x0016, 0x0E66, 0x0EA6, 0x0E09},
    {"st4", 0xC39E, 0x0012, 0x0014, 0x0016, 0x0E5E, 0x0E9E, 0x0D75},
    {"st42", 0xBB64, 0x0018, 0x001A, 0x001C, 0x0E34, 0x0E74, 0x0CF1},
    {"st5", 0x622A, 0x000E, 0x0010, 0x0012, 0x0C4A, 0x0C8A, 0x075E},
    {"st6", 0xA436, 0x000A, 0x000C, 0x000E, 0x0DE0, 0x0E20, 0x0B7F},
    {"st62", 0xAB26, 0x000A, 0x000C, 0x000E, 0x0E54, 0x0E94, 0x0BEE},
    {"st63", 0xA9B0, 0x0014, 0x0016, 0x0018, 0x0E22, 0x0E62, 0x0BD6},
    {"pro3", 0x0F2F6, 0x000C, 0x000E, 0x0010, 0x17F8, 0x1838, 0x1081},
    {"pro4", 0x114E6, 0x000C, 0x000E, 0x0010, 0x1834, 0x1874, 0x12A0},
    {"epil", 0x05A60, 0x0016, 0x0018, 0x001A, 0x151C, 0x155C, 0x06E1},
    {"ove", 0x04282, 0x0018, 0x001A, 0x001C, 0x0BFE, 0x0C3E, 0x0563},
    {"score", 0x0444C, 0x0012, 0x0014, 0x0016, 0x0C0C, 0x0C4C, 0x0580},
    {"so", 0x04974, 0x001A, 0x001C, 0x001E, 0x0C80, 0x0CC0, 0x05D2},
    {"start", 0x03DA2, 0x0018, 0x001A, 0x001C, 0x05FE, 0x063E, 0x0515},
    {"tit", 0x03CBC, 0x0012, 0x0014, 0x0016, 0x0B96, 0x0BD6, 0x0507},
    {"vis1", 0x03F02, 0x0018, 0x001A, 0x001C, 0x0CC6, 0x0D06, 0x052B},
    {"vis2", 0x0461A, 0x0010, 0x0012, 0x0014, 0x0E58, 0x0E98, 0x059D},
    {"vis4", 0x04A64, 0x001A, 0x001C, 0x001E, 0x0E16, 0x0E56, 0x05E1},
    {"vis5", 0x041A8, 0x000E, 0x0010, 0x0012, 0x0D06, 0x0D46, 0x0556},
};

// The second stage's words, each with the variable it serves; every copy's
// are these less its delta.
const WordVar kWordVars22[] = {
#include "tests/translated/gfx/figures/blit_a_words.inc"
};

// The second stage's window words; every copy's are these less its delta.
constexpr uint16_t kClipWords22[] = {0x0ED6, 0x0ED8, 0x0EDA, 0x0EDC, 0x0EF6};
constexpr uint16_t kFirst22 = 0x0ECE;
// Loop addresses: mirrored rows, mirrored columns, normal rows, normal columns.
constexpr uint32_t kPollDelta[4] = {0x296, 0x266, 0x472, 0x442};
constexpr uint32_t kDivDelta[4] = {0x197, 0x209, 0x373, 0x3E5};
constexpr uint32_t kPolls22[4] = {0xC686, 0xC656, 0xC862, 0xC832};
constexpr uint32_t kDivs22[4] = {0xC587, 0xC5F9, 0xC763, 0xC7D5};

// The prologue programs' divisions: mirrored rows and columns, normal rows and columns.
const ProgDivs kPrologueDivs[] = {
    {"pro3", {0x0F48D, 0x0F4FF, 0x0F669, 0x0F6DB}},
    {"pro4", {0x1167D, 0x116EF, 0x11859, 0x118CB}},
};

const Expect &expect_of(const BlitRow &r) { return by_prog(kExpect, r.prog); }

// The copy's block, from the programs' own first and last word.
std::vector<uint16_t> block(const Expect &e) {
    std::vector<uint16_t> w;
    for (uint16_t x = e.first; x <= e.last; x += 2) w.push_back(x);
    return w;
}

std::vector<uint16_t> clip_words(const Expect &e) {
    std::vector<uint16_t> w;
    for (uint16_t x : kClipWords22) w.push_back((uint16_t)(x - (kFirst22 - e.first)));
    return w;
}

struct Args {
    int16_t x, y;
    uint16_t w, h, mirror;
};

// The copy's words, each with its variable.
std::vector<WordVar> word_vars(const Expect &e) {
    std::vector<WordVar> v;
    for (const WordVar &x : kWordVars22) v.push_back({(uint16_t)(x.word - (kFirst22 - e.first)), x.var});
    return v;
}

// Draws with the copy's own words, every variable on a paragraph of its own
// with decoys behind the others, and the item `item` writes; no decoy is
// written.
void draw(CpuContext *c, const BlitRow &r, Window win, Args a, const std::function<void()> &item) {
    const Expect &e = expect_of(r);
    blit_start(c, r, block(e), clip_words(e), win);
    spread_by_variable(c, r, word_vars(e), win);
    item();
    mark(c);
    gh_push_args(c, {(uint16_t)a.x, (uint16_t)a.y, a.w, a.h, ITEM, ITEMS, a.mirror});
    gh_far_call(c, r.seg, r.off);
    expect_kept(*c, c->DS);
    g_blit_put.expect_kept();
}

// What the sampling rule puts at (x, y): -1 where nothing is drawn.
int model(Window win, Args a, int x, int y) {
    const int sw = mem_rd16(ITEMS, ITEM), sh = mem_rd16(ITEMS, ITEM + 2);
    const int r = y - a.y;
    if (r < 0 || r >= a.h || y < win.top || y > win.bottom) return -1;
    const int col = a.mirror ? a.x - x : x - a.x;
    const int right = a.mirror ? win.right : win.right - 1;
    if (col < 0 || col >= a.w || x < win.left || x > right) return -1;
    const int p = item_px(((uint16_t)(col * sw)) / a.w, ((uint16_t)(r * sh)) / a.h);
    return p ? p : -1;
}

const BlitRow &row_of(const char *prog) { return by_prog(kRows, prog); }

// The clip cases of both paths, an 8 x 6 item drawn 16 x 12 against the
// window 10..300 x 20..180: the argument slots after the call, the rows and
// columns visited, and the picture. The two "cut at the right edge" rows
// cover the same columns but for ClipWindow.right itself, which only the
// mirrored path draws.
struct Case {
    const char *what;
    Args a;
    int16_t slot_x, slot_y;  // the x and y slots afterwards
    int rows, cols;          // rows the row loop visits, columns per row; -1: returns before it
};
const Case kCases[] = {
    {"inside", {50, 40, 16, 12, 0}, 50, 40, 12, 16},
    {"y on the bottom row", {50, 180, 16, 12, 0}, 50, 180, 1, 16},
    {"y below the bottom row", {50, 181, 16, 12, 0}, 50, 181, -1, 0},
    {"last row on the bottom row", {50, 169, 16, 12, 0}, 50, 169, 12, 16},
    {"cut at the top", {50, 15, 16, 12, 0}, 50, 20, 7, 16},
    {"wholly above", {50, 8, 16, 12, 0}, 50, 8, -1, 0},
    {"cut at the bottom", {50, 175, 16, 12, 0}, 50, 175, 6, 16},
    {"height 0", {50, 40, 16, 0, 0}, 50, 40, -1, 0},
    {"width 0", {50, 40, 0, 12, 0}, 50, 40, 12, 0},
    {"normal: x on the right edge", {300, 40, 16, 12, 0}, 300, 40, 12, 0},
    {"normal: x right of the edge", {301, 40, 16, 12, 0}, 301, 40, -1, 0},
    {"normal: cut at the right edge", {290, 40, 16, 12, 0}, 290, 40, 12, 10},
    {"normal: cut at the left edge", {4, 40, 16, 12, 0}, 10, 40, 12, 10},
    {"normal: wholly left", {-40, 40, 16, 12, 0}, 10, 40, 12, 0},
    {"mirrored: inside", {65, 40, 16, 12, 1}, 65, 40, 12, 16},
    {"mirrored: x on the right edge", {300, 40, 16, 12, 1}, 300, 40, 12, 16},
    {"mirrored: cut at the right edge", {305, 40, 16, 12, 1}, 300, 40, 12, 11},
    {"mirrored: x left of the left edge", {9, 40, 16, 12, 1}, 9, 40, -1, 0},
    {"mirrored: x on the left edge", {10, 40, 16, 12, 1}, 10, 40, 12, 1},
    {"mirrored: cut at the left edge", {20, 40, 16, 12, 1}, 20, 40, 12, 11},
    {"mirrored: any nonzero flag", {65, 40, 16, 12, 0x8000}, 65, 40, 12, 16},
    {"mirrored: cut at the top", {65, 15, 16, 12, 1}, 65, 20, 7, 16},
};

TEST(GfxBlitA, ClipCasesOfBothPathsInEveryCopy) {
    const Window win = {10, 300, 20, 180};
    for (const BlitRow &r : kRows) {
        for (const Case &k : kCases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            CpuContext c;
            draw(&c, r, win, k.a, [] { write_item(8, 6, solid); });
            expect_buffer([&](int x, int y) { return model(win, k.a, x, y); });
            EXPECT_EQ((int16_t)slot(c, 0), k.slot_x);
            EXPECT_EQ((int16_t)slot(c, 1), k.slot_y);
            EXPECT_EQ(slot(c, 2), k.a.w);
            EXPECT_EQ(slot(c, 3), k.a.h);
            const int nest = k.a.mirror ? 0 : 2;
            const uint32_t entry = expect_of(r).image;
            if (k.rows < 0) {
                EXPECT_EQ(count('p'), 0);
                EXPECT_EQ(var(r, V_ROW), MARK);
                EXPECT_EQ(var(r, V_DEST_ROW), MARK);
            } else {
                EXPECT_EQ(polls_at(entry + kPollDelta[nest]), k.rows);
                EXPECT_EQ(polls_at(entry + kPollDelta[nest + 1]), k.rows * k.cols);
                EXPECT_EQ(count('p'), k.rows + k.rows * k.cols);
                EXPECT_EQ(var(r, V_ROW), var(r, V_HEIGHT));
                EXPECT_EQ(var(r, V_HEIGHT), var(r, V_SKIP_ROWS) + k.rows);
                if (k.cols > 0) {
                    EXPECT_EQ(var(r, V_WIDTH), var(r, V_SKIP_COLS) + k.cols);
                }
                EXPECT_EQ(c.AX, var(r, V_HEIGHT));
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Early returns write only the four start values; the cut-off counts land in
// the skip variables.
TEST(GfxBlitA, StartValuesAndSkips) {
    const BlitRow &r = row_of("st5");
    const Window win = {10, 300, 20, 180};
    CpuContext c;
    auto run = [&](Args a) { draw(&c, r, win, a, [] { write_item(8, 6, solid); }); };
    run({50, 181, 16, 12, 0});
    EXPECT_EQ(var(r, V_SKIP_ROWS), 0);
    EXPECT_EQ(var(r, V_SKIP_COLS), 0);
    EXPECT_EQ(var(r, V_WIDTH), 16);
    EXPECT_EQ(var(r, V_HEIGHT), 12);
    EXPECT_EQ(c.AX, 12);  // h, as the first test left it
    for (int v : {V_ROW, V_COL, V_DEST, V_SRC_ROW, V_DEST_ROW}) EXPECT_EQ(var(r, v), MARK) << v;
    EXPECT_EQ(var8(r, V_PIXEL), MARK & 0xFF);

    run({301, 15, 16, 12, 0});  // cut at the top, then beside the window
    EXPECT_EQ(var(r, V_SKIP_ROWS), 5);
    EXPECT_EQ(var(r, V_HEIGHT), 7);
    EXPECT_EQ(var(r, V_ROW), MARK);

    run({4, 15, 16, 12, 0});
    EXPECT_EQ(var(r, V_SKIP_ROWS), 5);
    EXPECT_EQ(var(r, V_SKIP_COLS), 6);
    EXPECT_EQ(var(r, V_WIDTH), 16);
    EXPECT_EQ(var(r, V_HEIGHT), 12);
    EXPECT_EQ(var(r, V_DEST_ROW), 320 * 27 + 10);  // one row below the last one, on column 10
    EXPECT_EQ(var(r, V_DEST), 320 * 26 + 20);
    EXPECT_EQ(var(r, V_SRC_ROW), PIXELS + 5 * 8);

    run({305, 40, 16, 12, 1});
    EXPECT_EQ(var(r, V_SKIP_COLS), 5);
    EXPECT_EQ(var(r, V_DEST), 320 * 51 + 289);  // mirrored: one step left of the last column
}

// Colour 0 leaves the buffer alone but is still fetched into g_blit_pixel;
// 255 is drawn like any colour.
TEST(GfxBlitA, ColourZeroIsTransparent) {
    const BlitRow &r = row_of("st22");
    const Window win = {0, 319, 0, 199};
    for (uint16_t mirror : {0, 1}) {
        CpuContext c;
        const Args a = {mirror ? (int16_t)103 : (int16_t)100, 50, 4, 2, mirror};
        draw(&c, r, win, a, [] {
            write_item(4, 2, [](int col, int row) { return (uint8_t)((col + row) % 2 == 0 ? 0 : (col == 2 ? 255 : 9)); });
        });
        expect_buffer([&](int x, int y) { return model(win, a, x, y); });
        auto at = [&](int col) { return mirror ? 103 - col : 100 + col; };
        EXPECT_EQ(px(at(0), 50), 0xEE);
        EXPECT_EQ(px(at(1), 50), 9);
        EXPECT_EQ(px(at(2), 51), 255);
        EXPECT_EQ(var8(r, V_PIXEL), 0);  // the last pixel fetched, (3, 1), is 0
        EXPECT_EQ(count('p'), 2 + 8);
    }
}

// An item 4 wide drawn 8 wide reads columns 0 0 1 1 2 2 3 3, drawn 2 wide
// 0 2; the mirrored path writes them leftwards from x.
TEST(GfxBlitA, ColumnSampling) {
    const BlitRow &r = row_of("st63");
    const Window win = {0, 319, 0, 199};
    struct S {
        uint16_t w, mirror;
        int16_t x;
        std::vector<int> cols;  // source column at x, x +- 1, ...
    } cases[] = {{8, 0, 30, {0, 0, 1, 1, 2, 2, 3, 3}}, {2, 0, 30, {0, 2}}, {8, 1, 37, {0, 0, 1, 1, 2, 2, 3, 3}},
                 {2, 1, 31, {0, 2}}};
    for (const S &s : cases) {
        CpuContext c;
        draw(&c, r, win, {s.x, 7, s.w, 1, s.mirror},
             [] { write_item(4, 1, [](int col, int) { return (uint8_t)(0x40 + col); }); });
        for (size_t i = 0; i < s.cols.size(); ++i) {
            const int x = s.mirror ? s.x - (int)i : s.x + (int)i;
            EXPECT_EQ(px(x, 7), 0x40 + s.cols[i]) << "w=" << s.w << " mirror=" << s.mirror << " i=" << i;
        }
        EXPECT_EQ(px(s.mirror ? s.x - s.w : s.x + s.w, 7), 0xEE);
    }
}

// Source width and w both 320: column index 205 makes the product 65600,
// whose low word 64 picks source column 0; a row index past 65535 / height
// wraps the same way.
TEST(GfxBlitA, ProductsWrapBeforeTheDivision) {
    const BlitRow &r = row_of("st3");
    const Window win = {0, 319, 0, 199};
    CpuContext c;
    const Args a = {0, 3, 320, 2, 0};
    draw(&c, r, win, a, [] { write_item(320, 2, [](int col, int row) { return (uint8_t)(1 + (col + row * 100) % 250); }); });
    expect_buffer([&](int x, int y) { return model(win, a, x, y); });
    EXPECT_EQ(px(204, 3), item_px(204, 0));
    EXPECT_EQ(px(205, 3), item_px(0, 0));
    EXPECT_EQ(px(206, 3), item_px(1, 0));
    EXPECT_EQ(px(319, 3), 0xEE);  // the normal path stops before ClipWindow.right
}

// Every copy: registered under its name at its entry; its block and window
// words as the programs have them (every other DGROUP word is 0 here); each
// loop polls at its own address, and each division faults at its own.
TEST(GfxBlitA, EveryCopyAddressesAndWords) {
    ASSERT_EQ(sizeof kRows / sizeof kRows[0], sizeof kExpect / sizeof kExpect[0]);
    for (const BlitRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        const Expect &e = expect_of(r);
        EXPECT_EQ(r.seg * 16u + r.off, e.image);
        EXPECT_EQ(r.clip + 2, e.right);
        EXPECT_EQ(r.clip + 4, e.top);
        EXPECT_EQ(r.clip + 6, e.bottom);
        EXPECT_EQ((uint16_t)(kFirst22 - r.word), e.first);
        EXPECT_EQ((uint16_t)(0x0F0E - r.word), e.last);
        if (!std::strcmp(r.prog, "st22"))
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(e.image + kPollDelta[i], kPolls22[i]);
                EXPECT_EQ(e.image + kDivDelta[i], kDivs22[i]);
            }
        for (const auto &d : kPrologueDivs) {
            if (!std::strcmp(r.prog, d.prog)) {
                for (int i = 0; i < 4; ++i) EXPECT_EQ(e.image + kDivDelta[i], d.div[i]) << i;
            }
        }
        expect_registered(r, e.image);
        CpuContext c;

        // The window in the drawing library's own segment.
        const Window win = {0, 319, 0, 199};
        for (uint16_t mirror : {1, 0}) {
            blit_start(&c, r, block(e), clip_words(e), win);
            window_in(&c, r, rt_seg(e.lib), clip_words(e), win);
            write_item(3, 2, solid);
            mark(&c);
            const Args a = {mirror ? (int16_t)12 : (int16_t)10, 5, 3, 2, mirror};
            gh_push_args(&c, {(uint16_t)a.x, 5, 3, 2, ITEM, ITEMS, mirror});
            gh_far_call(&c, r.seg, r.off);
            expect_buffer([&](int x, int y) { return model(win, a, x, y); });
            const int nest = mirror ? 0 : 2;
            expect_poll_order(e.image + kPollDelta[nest], e.image + kPollDelta[nest + 1], 2, 3);
        }
    }
}

// A divisor that turns 0 under the loop (an interrupt handler clobbering it
// at the poll before the division) raises the divide fault at the division's
// own address.
int g_fault_loop;  // 0 mirrored rows, 1 mirrored columns, 2 normal rows, 3 normal columns

void clobber(CpuContext *c) {
    if (g_fault_loop % 2 == 0)
        mem_wr16(c->SS, (uint16_t)(c->BP + 0x0C), 0);  // h
    else
        c->SI = 0;  // w, in SI during a row
}

void fault_run(const BlitRow &r, int loop) {
    CpuContext c;
    g_fault_loop = loop;
    blit_start(&c, r, block(expect_of(r)), clip_words(expect_of(r)), {0, 319, 0, 199});
    write_item(3, 2, solid);
    g_gh_poll_action = clobber;
    gh_push_args(&c, {20, 5, 3, 2, ITEM, ITEMS, (uint16_t)(loop < 2)});
    gh_far_call(&c, r.seg, r.off);
}

class GfxBlitADeathTest : public ::testing::TestWithParam<int> {};

TEST_P(GfxBlitADeathTest, EveryDivisionFaultsAtItsAddress) {
    expect_div_faults(kRows, [](const BlitRow &r) { return expect_of(r).image; }, kDivDelta, fault_run, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Division, GfxBlitADeathTest, ::testing::Range(0, 4), div_name);

}  // namespace
