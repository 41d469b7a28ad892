// The background hazard check of the fourth stage's second program: the
// craft's hit box, and the shield emptied by a visible tile that overlaps it
// (edges, empty cells, the left edge, the map's end, a zero tile width).
//
// Every DGROUP word the check reads through holds a paragraph of its own; a
// variable lies on the paragraph of the word the check uses for it, and every
// other paragraph holds a decoy at the same offset: a craft further left on a
// wider item, a narrower tile bank, no tiles, an empty map, another scroll and
// a hit box over the whole screen. The box edges that the check reads back
// through other words than it wrote them through hold, on the reading word's
// paragraph, the edge that the craft's position and item give.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"

namespace {

constexpr uint16_t BANKS_SEG = 0x5000, MAP_SEG = 0x5800, TILES_SEG = 0x6000, DECOY_BANKS = 0x6800, EMPTY_MAP = 0x6C00;
constexpr uint16_t FAR = 0x1671;

enum : uint16_t {
    F_SCROLL = 0x0002,
    F_TILE_COUNT = 0x05B0,
    F_CRAFT_W = 0x06E4,
    F_CRAFT_H = 0x06E6,
    F_BOX_LEFT = 0x0A92,
    F_BOX_TOP = 0x0A94,
    F_BOX_RIGHT = 0x0A9C,
    F_SPRITE_TILES = 0x0A4C,
    F_BOX_BOTTOM = 0x0C20,
    F_MAP = 0x0C4C,
    F_SHIELD = 0x0D48,
    F_X = 0x0D4A,
    F_Y = 0x0D4C,
    F_FRAME = 0x0D56,
    F_CRAFT = 0x0D60,
    D_MAP_ROW = 0x0048,
};

// The words the check reaches far data through, as its description names them.
enum Word {
    W_PLAYER, W_TILES, W_TILE_COUNT, W_MAP, W_SCROLL,                             // reads
    W_SET_W, W_SET_H, W_SET_LEFT, W_SET_RIGHT, W_SET_TOP, W_SET_BOTTOM,           // box writes
    W_GET_RIGHT, W_GET_LEFT, W_GET_TOP, WORDS                                     // box reads (bottom: W_SET_BOTTOM)
};
constexpr uint16_t kWord[WORDS] = {0x0AF4, 0x0BBA, 0x0BD4, 0x0BC2, 0x0BC0, 0x0BC4, 0x0BC6,
                                   0x0BC8, 0x0BCC, 0x0BCE, 0x0BD2, 0x0BD6, 0x0BD8, 0x0BDA};
uint16_t para(int w) { return (uint16_t)(0x7000 + 0x100 * w); }  // absolute

void put_ptr(uint16_t seg, uint16_t off, uint16_t pseg, uint16_t poff) {
    mem_wr16(seg, off, poff);
    mem_wr16(seg, (uint16_t)(off + 2), pseg);
}

// Map column `col` holding `tiles` from row 0 up.
void put_column(int col, const std::vector<uint8_t> &tiles) {
    const uint16_t rec = (uint16_t)(5 * col);
    mem_wr8(MAP_SEG, rec, (uint8_t)tiles.size());
    put_ptr(MAP_SEG, (uint16_t)(rec + 1), TILES_SEG, (uint16_t)(0x20 * col));
    for (size_t i = 0; i < tiles.size(); ++i) mem_wr8(TILES_SEG, (uint16_t)(0x20 * col + i), tiles[i]);
}

// The variable at `off` on word `owner`'s paragraph holds `value`, the same
// offset on every other paragraph `decoy`.
void put_var(int owner, uint16_t off, uint16_t value, uint16_t decoy) {
    for (int w = 0; w < WORDS; ++w) mem_wr16(para(w), off, w == owner ? value : decoy);
    mem_wr16(rt_seg(FAR), off, decoy);
}

// The craft at (x, y) on its 32 x 16 item; on the paragraphs of the words
// the check reads the box back through, the left, right and top edges that
// a craft at (bx, by) gives (the bottom edge is read back through the word
// it is written through).
void put_craft(int16_t x, int16_t y, int16_t bx, int16_t by) {
    put_var(W_PLAYER, F_X, (uint16_t)x, 3);
    put_var(W_PLAYER, F_Y, (uint16_t)y, 7);
    put_var(W_GET_LEFT, F_BOX_LEFT, (uint16_t)(bx + 5), 0);
    put_var(W_GET_RIGHT, F_BOX_RIGHT, (uint16_t)(bx + 32 - 5), 0xFFFF);
    put_var(W_GET_TOP, F_BOX_TOP, (uint16_t)(by + 3), 0);
    put_var(W_SET_BOTTOM, F_BOX_BOTTOM, (uint16_t)(y + 16 - 3), 0xFFFF);
}

void start(CpuContext *c, int16_t x = 100, int16_t y = 50) {
    gh_reset(c);
    gh_register("st42");
    c->DS = rt_seg(do2_module_find("st42")->dgroup);
    for (int w = 0; w < WORDS; ++w) mem_wr16(c->DS, kWord[w], para(w));
    // Craft item 1: 32 x 16; tiles 16 x 16, four of them. The decoy bank's
    // items are 40 x 24, its tiles 8 x 8.
    for (uint16_t bank : {BANKS_SEG, DECOY_BANKS}) {
        const uint16_t big = bank == DECOY_BANKS ? 8 : 0;
        mem_wr16(bank, 10, (uint16_t)(32 + big));
        mem_wr16(bank, 12, (uint16_t)(16 + big));
        mem_wr16(bank, 0x100, (uint16_t)(16 - big));
        mem_wr16(bank, 0x102, (uint16_t)(16 - big));
    }
    for (int w = 0; w < WORDS; ++w) {
        put_ptr(para(w), F_CRAFT, w == W_PLAYER ? BANKS_SEG : DECOY_BANKS, 0);
        put_ptr(para(w), F_SPRITE_TILES, w == W_TILES ? BANKS_SEG : DECOY_BANKS, 0x100);
        put_ptr(para(w), F_MAP, w == W_MAP ? MAP_SEG : EMPTY_MAP, 0);
        mem_wr8(para(w), F_FRAME, w == W_PLAYER ? 1 : 0);
        mem_wr8(para(w), F_FRAME + 1, 1);  // after the frame: the frame is a byte
    }
    put_var(W_TILE_COUNT, F_TILE_COUNT, 4, 0);
    put_var(W_SCROLL, F_SCROLL, 0, 7);
    put_var(W_PLAYER, F_SHIELD, 4, 4);
    put_var(W_SET_W, F_CRAFT_W, 0x4444, 0x4444);
    put_var(W_SET_H, F_CRAFT_H, 0x4444, 0x4444);
    put_craft(x, y, x, y);
    // Both maps empty in every column the check can reach, the screen at
    // the map's first column.
    for (uint16_t col = 0; col < 280; ++col)
        for (uint16_t map : {MAP_SEG, EMPTY_MAP}) mem_wr8(map, (uint16_t)(5 * col), 0);
    mem_wr16(c->DS, D_MAP_ROW, 0);
}

TEST(Stage4Hazard, Registers) { gh_expect_program_registers("st42", 0x0000, 0x15AB); }

// Each box variable on the paragraph of the word it is written through, and
// nothing written behind the other words.
TEST(Stage4Hazard, HitBoxFromTheCraftItem) {
    CpuContext c;
    start(&c);
    gh_far_call(&c, 0x0000, 0x15AB);
    const struct {
        int word;
        uint16_t off, want, elsewhere;
    } want[] = {{W_SET_W, F_CRAFT_W, 32, 0x4444},  {W_SET_H, F_CRAFT_H, 16, 0x4444},
                {W_SET_LEFT, F_BOX_LEFT, 105, 0},   {W_SET_RIGHT, F_BOX_RIGHT, 127, 0xFFFF},
                {W_SET_TOP, F_BOX_TOP, 53, 0},      {W_SET_BOTTOM, F_BOX_BOTTOM, 63, 0xFFFF}};
    for (const auto &w : want) {
        EXPECT_EQ(mem_rd16(para(w.word), w.off), w.want) << std::hex << w.off;
        for (int other = 0; other < WORDS; ++other) {
            if (other == w.word) continue;
            // The read-back words hold the edge the test put there.
            const bool read_back = (w.off == F_BOX_LEFT && other == W_GET_LEFT) ||
                                   (w.off == F_BOX_RIGHT && other == W_GET_RIGHT) ||
                                   (w.off == F_BOX_TOP && other == W_GET_TOP);
            EXPECT_EQ(mem_rd16(para(other), w.off), read_back ? w.want : w.elsewhere) << std::hex << w.off << " " << other;
        }
    }
    EXPECT_EQ(mem_rd16(para(W_PLAYER), F_SHIELD), 4);
    EXPECT_EQ(c.SP, gh_sp_after_args());
}

TEST(Stage4Hazard, Tiles) {
    struct Case {
        const char *what;
        int16_t x, y, map_row;  // the box the check reads back: a craft at (x, y)
        uint16_t scroll;
        int col;
        std::vector<uint8_t> tiles;
        bool hit;
        int16_t y_written = 0;  // the craft's own y where it is not y
    };
    const std::vector<uint8_t> row8 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3};
    // A column taller than the screen: its one tile, row 12, has its top at
    // 200 - 13 x 16 = -8, tested as the rows 0 to 15.
    std::vector<uint8_t> tall(12, 0xFF);
    tall.push_back(3);
    const Case cases[] = {
        {"overlap", 100, 50, 0, 0, 6, row8, true},
        {"right edge touches", 100, 50, 0, 1, 8, row8, false},
        {"right edge overlaps", 100, 50, 0, 2, 8, row8, true},
        {"left edge touches", 91, 50, 0, 0, 5, row8, false},
        {"left edge overlaps", 90, 50, 0, 0, 5, row8, true},
        {"bottom edge touches", 100, 43, 0, 0, 6, row8, false},
        {"bottom edge overlaps", 100, 44, 0, 0, 6, row8, true},
        {"top edge touches", 100, 69, 0, 0, 6, row8, false, 60},
        {"top edge overlaps", 100, 68, 0, 0, 6, row8, true},
        {"top edge read back below the written one", 100, 60, 0, 0, 6, row8, false, 50},
        {"tile at the count", 100, 50, 0, 0, 6, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4}, false},
        {"below the craft only", 100, 50, 0, 0, 6, {0, 1, 2, 3, 0, 1, 2}, false},
        {"left edge clamped", 5, 50, 0, 10, 0, row8, true},
        {"scrolled column", 100, 50, 2, 0, 8, row8, true},
        {"top above the screen clamped: box top on the last row", 100, 12, 0, 0, 6, tall, true},
        {"top above the screen clamped: box top below the tile", 100, 13, 0, 0, 6, tall, false},
        {"top above the screen clamped: a box above the screen too", 100, -10, 0, 0, 6, tall, true},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        CpuContext c;
        start(&c, t.x, t.y);
        // The craft itself lies 64 pixels further right (and, for the top
        // edge, higher): only the edges read back decide.
        put_craft((int16_t)(t.x + 64), t.y_written ? t.y_written : t.y, t.x, t.y);
        mem_wr16(c.DS, D_MAP_ROW, (uint16_t)t.map_row);
        put_var(W_SCROLL, F_SCROLL, t.scroll, 7);
        put_column(t.col, t.tiles);
        gh_far_call(&c, 0x0000, 0x15AB);
        EXPECT_EQ(mem_rd16(para(W_PLAYER), F_SHIELD), t.hit ? 0 : 4);
        for (int w = 0; w < WORDS; ++w)
            if (w != W_PLAYER) { EXPECT_EQ(mem_rd16(para(w), F_SHIELD), 4) << w; }
    }
}

// Columns past the 256 of the map are empty, whatever lies after it.
TEST(Stage4Hazard, MapEndIsEmpty) {
    for (int16_t map_row : {235, 250}) {
        CpuContext c;
        start(&c);
        mem_wr16(c.DS, D_MAP_ROW, (uint16_t)map_row);
        for (int col = 256; col < 280; ++col) put_column(col, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3});
        gh_far_call(&c, 0x0000, 0x15AB);
        // At 235 map column 241 (screen column 6) holds a real hit.
        EXPECT_EQ(mem_rd16(para(W_PLAYER), F_SHIELD), 4) << map_row;
        put_column(241, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3});
        gh_far_call(&c, 0x0000, 0x15AB);
        EXPECT_EQ(mem_rd16(para(W_PLAYER), F_SHIELD), map_row == 235 ? 0 : 4) << map_row;
    }
}

TEST(Stage4Hazard, ZeroTileWidthFaults) {
    CpuContext c;
    start(&c);
    mem_wr16(BANKS_SEG, 0x100, 0);
    EXPECT_EQ(gh_trap_far_call(&c, 0x0000, 0x15AB), 2);
}

// The polls at the loops' back edges: after an empty cell, after a tested
// tile, after a column.
TEST(Stage4Hazard, PollPoints) {
    CpuContext c;
    start(&c);
    put_column(3, {0xFF, 1});
    gh_poll_every_point();
    gh_far_call(&c, 0x0000, 0x15AB);
    std::vector<uint32_t> got;
    for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) got.push_back(g_gh_polls[i].addr);
    std::vector<uint32_t> want(3, 0x184F);
    want.push_back(0x1718);
    want.push_back(0x1846);
    for (int col = 3; col < 21; ++col) want.push_back(0x184F);
    EXPECT_EQ(got, want);
}

}  // namespace
