// The enemy-bullet spawn over every copy, with the real search and
// direction-to-velocity routines of its program, and once with both replaced
// by recording fakes to see the calls.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/bullets/bullet_rows.h"
#include "tests/translated/shots/shot_calls.h"

namespace {

// The direction-to-velocity entry each spawn calls, and (where the copy
// table gives them) the return offsets of its two calls.
struct SpawnCalls {
    const char *prog;
    uint16_t direction, search_ret, direction_ret;
};
const SpawnCalls kSpawnCalls[] = {
    {"st2", 0x25DE, 0, 0},
    {"st22", 0x3023, 0, 0},
    {"st3", 0x2666, 0, 0},
    {"st32", 0x23D9, 0, 0},
    {"st4", 0x23A8, 0, 0},
    {"st42", 0x2330, 0, 0},
    {"st62", 0x3008, 0x2ED3, 0x2F41},
    {"st63", 0x2F75, 0x2E40, 0x2EAE},
    {"st6", 0x25BD, 0x2488, 0x24F6},
};

CpuContext g_c;

// The program with its table in the far data segment, every entry busy but
// those listed; the stale fields are a pattern.
void world(const SpawnRow &r, std::initializer_list<int> free_entries, bool fakes = false) {
    gh_reset(&g_c);
    if (fakes) {
        gh_fake(r.seg, r.search, "search", GH_RET_FAR, 0x011F);
        gh_fake(r.seg, (uint16_t)(r.off + 0x146), "direction", GH_RET_FAR, 0x0008);
    }
    gh_register(r.prog);
    g_c.DS = g_c.SS = rt_seg(do2_module_find(r.prog)->dgroup);
    const BulletSearchRow *s = bullet_row(kBulletSearchRows, r.prog);
    ASSERT_NE(s, nullptr);
    mem_wr16(g_c.DS, s->table_word, rt_seg(r.far_para));
    mem_wr16(g_c.DS, r.state_word, rt_seg(r.far_para));
    for (uint16_t o = 0; o < 0x268; ++o) mem_wr8(rt_seg(r.far_para), o, (uint8_t)(o * 3 + 1));
    for (int i = 0; i < BULLET_SLOTS; ++i) mem_wr16(rt_seg(r.far_para), (uint16_t)(BULLET_TABLE + 19 * i), 1);
    for (int i : free_entries) mem_wr16(rt_seg(r.far_para), (uint16_t)(BULLET_TABLE + 19 * i), 0);
}

struct Spawn {
    uint16_t direction, state, motion, kind, x, y, speed;
};
void spawn(const SpawnRow &r, const Spawn &a) {
    shot_call(&g_c, r.seg, r.off, {a.direction, a.state, a.motion, a.kind, a.x, a.y, a.speed});
}

uint16_t field(const SpawnRow &r, int i, uint16_t f) { return mem_rd16(rt_seg(r.far_para), (uint16_t)(BULLET_TABLE + 19 * i + f)); }

struct SpawnCase {
    const char *what;
    std::vector<int> free;
    Spawn args;
    int slot;
    uint16_t state, kind, motion, x, y, vx, vy, x100, y100;
};

TEST(BulletSpawn, FillsHighestFreeEntryInEveryCopy) {
    const SpawnCase cases[] = {
        {"empty table", {}, {3, 1, 2, 4, 100, 50, 2}, 31, 1, 4, 2, 100, 50, (uint16_t)-554, 230, 10000, 5000},
        {"only 10 free, low bytes", {10}, {13, 7, 0xFF80, 0x7F81, (uint16_t)-20, 250, 3}, 10, 7, 0x81, 0x80,
         (uint16_t)-20, 250, 831, 345, (uint16_t)-2000, 25000},
        {"0..4 free, speed -1", {0, 1, 2, 3, 4}, {9, 1, 1, 0, 320, 200, 0xFFFF}, 4, 1, 0, 1, 320, 200, (uint16_t)-115, 277,
         32000, 20000},
        {"products wrap", {0}, {1, 1, 1, 0, 400, 400, 120}, 0, 1, 0, 1, 400, 400, (uint16_t)-13800, (uint16_t)-32296,
         (uint16_t)-25536, (uint16_t)-25536},
        {"speed 0", {6}, {5, 1, 1, 0, 1, 1, 0}, 6, 1, 0, 1, 1, 1, 0, 0, 100, 100},
        {"direction 16 as 0", {6}, {16, 1, 1, 0, 1, 1, 1}, 6, 1, 0, 1, 1, 1, 0, 300, 100, 100},
        {"direction -1 as 15", {6}, {0xFFFF, 1, 1, 0, 1, 1, 1}, 6, 1, 0, 1, 1, 1, 115, 277, 100, 100},
        {"state 0 fills but stays free", {6}, {0, 0, 1, 0, 1, 1, 1}, 6, 0, 0, 1, 1, 1, 0, 300, 100, 100},
        // No vector for these directions: the bullet gets no velocity.
        {"direction 17 stands still", {6}, {17, 1, 1, 0, 1, 1, 5}, 6, 1, 0, 1, 1, 1, 0, 0, 100, 100},
        {"direction -2 stands still", {6}, {0xFFFE, 1, 1, 0, 1, 1, 5}, 6, 1, 0, 1, 1, 1, 0, 0, 100, 100},
    };
    std::vector<int> all;
    for (int i = 0; i < BULLET_SLOTS; ++i) all.push_back(i);
    for (const SpawnRow &r : kSpawnRows) {
        for (const SpawnCase &sc : cases) {
            SCOPED_TRACE(std::string(r.prog) + " " + sc.what);
            world(r, {});
            for (int i : (sc.free.empty() ? all : sc.free)) mem_wr16(rt_seg(r.far_para), (uint16_t)(BULLET_TABLE + 19 * i), 0);
            const uint8_t byte6 = mem_rd8(rt_seg(r.far_para), (uint16_t)(BULLET_TABLE + 19 * sc.slot + 6));
            spawn(r, sc.args);
            EXPECT_EQ(g_c.AX, 19 * sc.slot);
            EXPECT_EQ(field(r, sc.slot, BULLET_STATE), sc.state);
            EXPECT_EQ(field(r, sc.slot, BULLET_SPARE), 0);
            EXPECT_EQ(mem_rd8(rt_seg(r.far_para), (uint16_t)(BULLET_TABLE + 19 * sc.slot + BULLET_SPRITE)), sc.kind);
            EXPECT_EQ(mem_rd8(rt_seg(r.far_para), (uint16_t)(BULLET_TABLE + 19 * sc.slot + BULLET_ACCEL)), sc.motion);
            EXPECT_EQ(mem_rd8(rt_seg(r.far_para), (uint16_t)(BULLET_TABLE + 19 * sc.slot + 6)), byte6);
            EXPECT_EQ(field(r, sc.slot, BULLET_X), sc.x);
            EXPECT_EQ(field(r, sc.slot, BULLET_Y), sc.y);
            EXPECT_EQ(field(r, sc.slot, BULLET_VEL_X), sc.vx);
            EXPECT_EQ(field(r, sc.slot, BULLET_VEL_Y), sc.vy);
            EXPECT_EQ(field(r, sc.slot, BULLET_FINE_X), sc.x100);
            EXPECT_EQ(field(r, sc.slot, BULLET_FINE_Y), sc.y100);
        }
    }
}

TEST(BulletSpawn, FullTableDropsTheBullet) {
    for (const SpawnRow &r : kSpawnRows) {
        SCOPED_TRACE(r.prog);
        world(r, {});
        std::vector<uint8_t> before;
        for (uint16_t o = 0; o < 0x268; ++o) before.push_back(mem_rd8(rt_seg(r.far_para), o));
        spawn(r, {3, 1, 1, 1, 10, 10, 2});
        EXPECT_EQ(g_c.AX, SLOT_NONE);
        for (uint16_t o = 0; o < 0x268; ++o) ASSERT_EQ(mem_rd8(rt_seg(r.far_para), o), before[o]) << o;
    }
}

// The two calls: the search with nothing pushed, then the direction with
// the direction word and far pointers to the frame's two vector words.
TEST(BulletSpawn, CallsSearchThenDirectionWithFramePointers) {
    ASSERT_EQ(std::size(kSpawnRows), std::size(kSpawnCalls));
    for (const SpawnCalls &f : kSpawnCalls) {
        SCOPED_TRACE(f.prog);
        const SpawnRow *r = bullet_row(kSpawnRows, f.prog);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->off + 0x146, f.direction);
        const BulletSearchRow *s = bullet_row(kBulletSearchRows, f.prog);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(r->search, s->off);
        EXPECT_EQ(r->seg, s->seg);
        world(*r, {}, true);
        spawn(*r, {0x1234, 1, 1, 1, 10, 10, 2});
        ASSERT_EQ(g_gh_call_count, 2);
        const uint16_t search_ret = f.search_ret ? f.search_ret : (uint16_t)(r->off + 0x11);
        const uint16_t direction_ret = f.direction_ret ? f.direction_ret : (uint16_t)(r->off + 0x7F);
        EXPECT_EQ(g_gh_calls[0].stack[0], search_ret);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(r->seg));
        const GhCall &d = g_gh_calls[1];
        EXPECT_EQ(d.stack[0], direction_ret);
        EXPECT_EQ(d.stack[1], rt_seg(r->seg));
        EXPECT_EQ(d.stack[2], 0x1234);
        // BP of the spawn's frame: above the three pushed words of SI, DI and
        // the locals, the pointers name BP-4 then BP-6.
        EXPECT_EQ(d.stack[3], (uint16_t)(d.stack[5] + 2));
        EXPECT_EQ(d.stack[4], g_c.SS);
        EXPECT_EQ(d.stack[6], g_c.SS);
        // The faked direction stored nothing: the velocity is zero.
        EXPECT_EQ(field(*r, 31, BULLET_VEL_X), 0);
        EXPECT_EQ(field(*r, 31, BULLET_VEL_Y), 0);
    }
}

}  // namespace
