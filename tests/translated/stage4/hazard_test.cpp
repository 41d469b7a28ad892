// The background hazard check of the fourth stage's second program: the
// craft's hit box, and the shield emptied by a visible tile that overlaps it
// (edges, empty cells, the left edge, the map's end, a zero tile width).
#include <gtest/gtest.h>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"

namespace {

constexpr uint16_t BANKS_SEG = 0x5000, MAP_SEG = 0x5800, TILES_SEG = 0x6000;
constexpr uint16_t FAR = 0x1671;
constexpr uint16_t kWords[] = {0x0AF4, 0x0BBA, 0x0BD4, 0x0BC2, 0x0BC0, 0x0BC4, 0x0BC6, 0x0BC8,
                               0x0BCC, 0x0BCE, 0x0BD2, 0x0BD6, 0x0BD8, 0x0BDA};

enum : uint16_t {
    F_SCROLL = 0x0002,
    F_TILE_COUNT = 0x05B0,
    F_SPRITE_TILES = 0x0A4C,
    F_MAP = 0x0C4C,
    F_SHIELD = 0x0D48,
    F_X = 0x0D4A,
    F_Y = 0x0D4C,
    F_FRAME = 0x0D56,
    F_CRAFT = 0x0D60,
    D_MAP_ROW = 0x0048,
};

uint16_t fs() { return rt_seg(FAR); }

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

void start(CpuContext *c) {
    gh_reset(c);
    gh_register("st42");
    c->DS = rt_seg(do2_module_find("st42")->dgroup);
    for (uint16_t w : kWords) mem_wr16(c->DS, w, fs());
    // Craft item 1: 32 x 16; tiles 16 x 16, four of them.
    put_ptr(fs(), F_CRAFT, BANKS_SEG, 0);
    mem_wr16(BANKS_SEG, 10, 32);
    mem_wr16(BANKS_SEG, 12, 16);
    put_ptr(fs(), F_SPRITE_TILES, BANKS_SEG, 0x100);
    mem_wr16(BANKS_SEG, 0x100, 16);
    mem_wr16(BANKS_SEG, 0x102, 16);
    mem_wr16(fs(), F_TILE_COUNT, 4);
    put_ptr(fs(), F_MAP, MAP_SEG, 0);
    mem_wr8(fs(), F_FRAME, 1);
    mem_wr16(fs(), F_X, 100);
    mem_wr16(fs(), F_Y, 50);
    mem_wr16(fs(), F_SHIELD, 4);
}

TEST(Stage4Hazard, Registers) { gh_expect_program_registers("st42", 0x0000, 0x15AB); }

TEST(Stage4Hazard, HitBoxFromTheCraftItem) {
    CpuContext c;
    start(&c);
    gh_far_call(&c, 0x0000, 0x15AB);
    const uint16_t want[][2] = {{0x06E4, 32}, {0x06E6, 16}, {0x0A92, 105}, {0x0A9C, 127}, {0x0A94, 53}, {0x0C20, 63}};
    for (const auto &w : want) EXPECT_EQ(mem_rd16(fs(), w[0]), w[1]) << std::hex << w[0];
    EXPECT_EQ(mem_rd16(fs(), F_SHIELD), 4);
    EXPECT_EQ(c.SP, gh_sp_after_args());
}

TEST(Stage4Hazard, Tiles) {
    struct Case {
        const char *what;
        int16_t x, y, map_row;
        uint16_t scroll;
        int col;
        std::vector<uint8_t> tiles;
        bool hit;
    };
    const std::vector<uint8_t> row8 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3};
    const Case cases[] = {
        {"overlap", 100, 50, 0, 0, 6, row8, true},
        {"right edge touches", 100, 50, 0, 1, 8, row8, false},
        {"right edge overlaps", 100, 50, 0, 2, 8, row8, true},
        {"bottom edge touches", 100, 43, 0, 0, 6, row8, false},
        {"bottom edge overlaps", 100, 44, 0, 0, 6, row8, true},
        {"tile at the count", 100, 50, 0, 0, 6, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4}, false},
        {"below the craft only", 100, 50, 0, 0, 6, {0, 1, 2, 3, 0, 1, 2}, false},
        {"left edge clamped", 5, 50, 0, 10, 0, row8, true},
        {"scrolled column", 100, 50, 2, 0, 8, row8, true},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        CpuContext c;
        start(&c);
        mem_wr16(fs(), F_X, (uint16_t)t.x);
        mem_wr16(fs(), F_Y, (uint16_t)t.y);
        mem_wr16(c.DS, D_MAP_ROW, (uint16_t)t.map_row);
        mem_wr16(fs(), F_SCROLL, t.scroll);
        put_column(t.col, t.tiles);
        gh_far_call(&c, 0x0000, 0x15AB);
        EXPECT_EQ(mem_rd16(fs(), F_SHIELD), t.hit ? 0 : 4);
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
        EXPECT_EQ(mem_rd16(fs(), F_SHIELD), 4) << map_row;
        put_column(241, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3});
        gh_far_call(&c, 0x0000, 0x15AB);
        EXPECT_EQ(mem_rd16(fs(), F_SHIELD), map_row == 235 ? 0 : 4) << map_row;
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
