// The tile-map backgrounds of both forms in every program that carries them:
// the calls they make for a small map of the test's own.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"

namespace {

struct Tile {
    const char *prog;
    uint16_t seg, off;
    uint16_t bank_word, map_word, count_word, scroll_word, map_word_b, scroll_word_b;
    uint16_t bank, map, count, scroll, lines;
    uint16_t opaque_seg, opaque_off, corner_seg, corner_off, signed_count, cycle_seg, cycle_off;
    bool rows;
};
const Tile kTiles[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__, true},
#include "tests/translated/stage_fx/figures/tile_rows.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__, false},
#include "tests/translated/stage_fx/figures/tile_columns.inc"
#undef RECOMP_COPY
};

constexpr uint16_t FAR = 0x2400, BANK = 0x2800, MAP = 0x2A00, TILES = 0x2C00;  // relative paragraphs
constexpr uint16_t BANK_OFF = 0x0100;

struct Drawn {
    bool opaque;
    int16_t x, y;
    uint16_t item;  // item number
    bool operator==(const Drawn &o) const { return opaque == o.opaque && x == o.x && y == o.y && item == o.item; }
};
std::ostream &operator<<(std::ostream &o, const Drawn &d) {
    return o << (d.opaque ? "opaque" : "corner") << " (" << d.x << ", " << d.y << ") item " << d.item;
}

const Tile *g_tile;
int g_opaque, g_corner, g_cycle;
void fakes() {
    g_opaque = gh_fake(g_tile->opaque_seg, g_tile->opaque_off, "opaque", GH_RET_FAR);
    g_corner = gh_fake(g_tile->corner_seg, g_tile->corner_off, "corner", GH_RET_FAR);
    g_cycle = g_tile->cycle_off ? gh_fake(g_tile->cycle_seg, g_tile->cycle_off, "cycle", GH_RET_FAR) : -1;
}

// A machine for copy `k`: every word names the far data; a bank of `kinds`
// items (item 0 w x h); `count` in the tile count; the map's lines from
// `lines` (line n at MAP:5n, its tiles at TILES:16n), the table's other lines
// empty, first line `first`.
void setup(CpuContext *c, const Tile &k, uint16_t w, uint16_t h, std::vector<uint16_t> kinds, uint16_t count,
           const std::vector<std::vector<uint8_t>> &lines, int16_t first, uint16_t scroll) {
    g_tile = &k;
    gh_reset(c);
    fakes();
    gh_register(k.prog);
    const uint16_t fs = rt_seg(FAR);
    for (uint16_t word : {k.bank_word, k.map_word, k.count_word, k.scroll_word, k.map_word_b, k.scroll_word_b})
        mem_wr16(c->DS, word, fs);
    mem_wr16(fs, k.bank, BANK_OFF);
    mem_wr16(fs, k.bank + 2, rt_seg(BANK));
    for (size_t i = 0; i < kinds.size(); ++i) {
        const uint16_t o = (uint16_t)(BANK_OFF + 10 * i);
        mem_wr16(rt_seg(BANK), o, i ? 7 : w);
        mem_wr16(rt_seg(BANK), o + 2, i ? 9 : h);
        mem_wr16(rt_seg(BANK), o + 4, kinds[i]);
    }
    mem_wr16(fs, k.count, count);
    mem_wr16(fs, k.map, 0);
    mem_wr16(fs, k.map + 2, rt_seg(MAP));
    for (size_t n = 0; n < lines.size(); ++n) {
        mem_wr8(rt_seg(MAP), (uint16_t)(5 * n), (uint8_t)lines[n].size());
        mem_wr16(rt_seg(MAP), (uint16_t)(5 * n + 1), (uint16_t)(16 * n));
        mem_wr16(rt_seg(MAP), (uint16_t)(5 * n + 3), rt_seg(TILES));
        for (size_t j = 0; j < lines[n].size(); ++j) mem_wr8(rt_seg(TILES), (uint16_t)(16 * n + j), lines[n][j]);
    }
    for (size_t n = lines.size(); n < k.lines; ++n) mem_wr8(rt_seg(MAP), (uint16_t)(5 * n), 0);  // the rest empty
    mem_wr16(c->DS, 0x0048, (uint16_t)first);
    mem_wr16(fs, k.scroll, scroll);
}

std::vector<Drawn> run(CpuContext *c, const Tile &k) {
    c->SI = 0x1111;
    c->DI = 0x2222;
    gh_push_args(c, {});
    gh_far_call(c, k.seg, k.off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->SI, 0x1111);
    EXPECT_EQ(c->DI, 0x2222);
    std::vector<Drawn> out;
    for (int i = 0; i < g_gh_call_count; ++i) {
        const GhCall &g = g_gh_calls[i];
        if (g.fake == g_cycle) continue;
        EXPECT_EQ(g.stack[1], rt_seg(k.seg));
        EXPECT_EQ(gh_arg(g, 3), rt_seg(BANK));
        EXPECT_EQ(gh_arg(g, 4), 0);
        EXPECT_EQ((gh_arg(g, 2) - BANK_OFF) % 10, 0);
        out.push_back({g.fake == g_opaque, (int16_t)gh_arg(g, 0), (int16_t)gh_arg(g, 1),
                       (uint16_t)((gh_arg(g, 2) - BANK_OFF) / 10)});
    }
    return out;
}

// The map of both forms: line 0 holds tiles 0, 1, 2 (= the count: empty) and
// 1; line 1 is empty; line 2 holds 1; the others 0.
const std::vector<std::vector<uint8_t>> kMap = {{0, 1, 2, 1}, {}, {1}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}};

// Row form, tiles 32 x 40: six rows from y = 160 (scroll 0) or 198 (scroll
// 38) upward; scroll h + 3 draws as scroll 3.
TEST(TileMap, RowFormRows) {
    for (const Tile &k : kTiles) {
        if (!k.rows) continue;
        for (uint16_t scroll : {0, 38, 43}) {
            SCOPED_TRACE(std::string(k.prog) + " scroll " + std::to_string(scroll));
            CpuContext c;
            setup(&c, k, 32, 40, {24, 25}, 2, kMap, 0, scroll);
            const int16_t s = (int16_t)(scroll % 40);
            const std::vector<Drawn> want = {
                {true, 0, (int16_t)(160 + s), 0},  {false, 32, (int16_t)(160 + s), 1},
                {false, 96, (int16_t)(160 + s), 1}, {false, 0, (int16_t)(80 + s), 1},
                {true, 0, (int16_t)(40 + s), 0},   {true, 0, s, 0},
                {true, 0, (int16_t)(-40 + s), 0},
            };
            EXPECT_EQ(run(&c, k), want);
        }
    }
}

// Column form, tiles 32 x 40, scroll 5: eleven columns at x = -5, 27, ...,
// 315; the tiles of a column from y = 160 upward.
TEST(TileMap, ColumnFormColumns) {
    for (const Tile &k : kTiles) {
        if (k.rows) continue;
        SCOPED_TRACE(k.prog);
        CpuContext c;
        setup(&c, k, 32, 40, {24, 25}, 2, kMap, 0, 5);
        std::vector<Drawn> want = {{true, -5, 160, 0}, {false, -5, 120, 1}, {false, -5, 40, 1}, {false, 59, 160, 1}};
        for (int i = 3; i < 11; ++i) want.push_back({true, (int16_t)(32 * i - 5), 160, 0});
        EXPECT_EQ(run(&c, k), want);
    }
}

// The count test: tile 1 with a count of FFFFh is drawn by the copies that
// compare unsigned and skipped by those that compare signed; tile
// count - 1 is drawn, a tile equal to the count is not.
TEST(TileMap, TileNumberAgainstTheCount) {
    for (const Tile &k : kTiles) {
        SCOPED_TRACE(k.prog);
        for (uint16_t count : {0xFFFF, 1}) {
            CpuContext c;
            setup(&c, k, 64, 100, {24, 25}, count, {{1, 0}}, 0, 0);
            const auto got = run(&c, k);
            std::vector<uint16_t> items;
            for (const Drawn &d : got) items.push_back(d.item);
            if (count == 1)
                EXPECT_EQ(items, std::vector<uint16_t>({0}));
            else
                EXPECT_EQ(items, k.signed_count ? std::vector<uint16_t>() : std::vector<uint16_t>({1, 0}));
        }
    }
}

// Lines at or past the end of the table, or below 0, draw as empty lines,
// whatever lies behind the table.
TEST(TileMap, LinesOutsideTheTableAreEmpty) {
    for (const Tile &k : kTiles) {
        SCOPED_TRACE(k.prog);
        for (int16_t first : {(int16_t)(k.lines - 2), (int16_t)-1}) {
            std::vector<std::vector<uint8_t>> map(k.lines + 12, std::vector<uint8_t>{0});
            CpuContext c;
            // 200 / 40 + 1 = 6 rows, 320 / 64 + 1 = 6 columns.
            setup(&c, k, 64, 40, {24, 25}, 2, map, first, 0);
            if (first < 0) {  // line -1's record, where the offset wraps to: one tile 0
                mem_wr8(rt_seg(MAP), 0xFFFB, 1);
                mem_wr16(rt_seg(MAP), 0xFFFC, 0);
                mem_wr16(rt_seg(MAP), 0xFFFE, rt_seg(TILES));
            }
            EXPECT_EQ(run(&c, k).size(), first < 0 ? 5u : 2u) << first;
        }
    }
}

// A zero grid size is the divide fault.
TEST(TileMap, ZeroGridSizeIsTheDivideFault) {
    for (const Tile &k : kTiles) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        setup(&c, k, k.rows ? 32 : 0, k.rows ? 0 : 40, {24, 25}, 2, kMap, 0, 0);
        gh_push_args(&c, {});
        testing::internal::CaptureStderr();
        EXPECT_EQ(gh_trap_far_call(&c, k.seg, k.off), RT_FAULT_DIVIDE);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_gh_call_count, 0);
    }
}

// The fourth stage's build cycles three palette ranges after every pass,
// also when it draws nothing; no other copy calls anything after its tiles.
TEST(TileMap, FourthStageCyclesThreeRangesAfterThePass) {
    for (const Tile &k : kTiles) {
        SCOPED_TRACE(k.prog);
        for (bool empty : {false, true}) {
            CpuContext c;
            setup(&c, k, 64, 40, {24, 25}, 2, empty ? std::vector<std::vector<uint8_t>>(8) : kMap, 0, 0);
            const size_t drawn = run(&c, k).size();
            EXPECT_EQ(drawn == 0, empty);
            if (!k.cycle_off) {
                EXPECT_EQ((size_t)g_gh_call_count, drawn);
                continue;
            }
            ASSERT_EQ((size_t)g_gh_call_count, drawn + 3);
            const uint16_t args[3][3] = {{1, 192, 207}, {0, 208, 223}, {1, 224, 239}};
            for (int i = 0; i < 3; ++i) {
                const GhCall &g = g_gh_calls[drawn + i];
                EXPECT_EQ(g.fake, g_cycle);
                for (int a = 0; a < 3; ++a) EXPECT_EQ(gh_arg(g, a), args[i][a]);
            }
        }
    }
}

}  // namespace
