// The two aimed-fire entries over every copy: with the aim routine and the
// spawn replaced by recording fakes to see what each is handed, and once
// through the real routines into the table. The DGROUP word of aim_target
// names a segment of its own, apart from the far data segment of the rows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/bullets/bullet_rows.h"
#include "tests/translated/shots/shot_calls.h"

namespace {

constexpr uint16_t SEG_VARS = 0x3800;
constexpr uint16_t AIMED = 0x000B;

// Return offsets of the calls where the copy tables give them: point entry
// to aim and spawn, object entry to aim (weapon object, craft) and spawn.
struct FireRets {
    const char *prog;
    uint16_t point_aim, point_spawn, object_aim_weapon, object_aim_craft, object_spawn;
};
const FireRets kFireRets[] = {
    {"st62", 0x29F1, 0x2A12, 0x291D, 0x2941, 0x2978},
    {"st63", 0x295E, 0x297F, 0x288A, 0x28AE, 0x28E5},
    {"st6", 0x1FA6, 0x1FC7, 0x1ED2, 0x1EF6, 0x1F2D},
};

CpuContext g_c;

void world(const char *prog, uint16_t seg, uint16_t aim, uint16_t spawn, uint16_t target_word, bool fakes) {
    gh_reset(&g_c);
    if (fakes) {
        gh_fake(seg, aim, "aim", GH_RET_FAR, AIMED);
        gh_fake(seg, spawn, "spawn", GH_RET_FAR, 0x1234);
    } else {
        const AimRow *a = bullet_row(kAimRows, prog);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->off, aim);
        gh_fake_shim(a->crt_seg, a->abs, "abs");
    }
    gh_register(prog);
    g_c.DS = g_c.SS = rt_seg(do2_module_find(prog)->dgroup);
    mem_wr16(g_c.DS, target_word, rt_seg(SEG_VARS));
}

void weapon_at(uint16_t far_para, int row, uint16_t x, uint16_t y) {
    mem_wr16(rt_seg(far_para), (uint16_t)(WEAPON_TABLE + 39 * row + WEAPON_X), x);
    mem_wr16(rt_seg(far_para), (uint16_t)(WEAPON_TABLE + 39 * row + WEAPON_Y), y);
    mem_wr16(rt_seg(far_para), (uint16_t)(WEAPON_TABLE + 39 * row), 0);  // even a free row is aimed at
}

std::vector<uint16_t> args(const GhCall &call, int n) {
    std::vector<uint16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(gh_arg(call, i));
    return v;
}

const FireRets *rets(const char *prog) {
    for (const FireRets &r : kFireRets)
        if (std::strcmp(r.prog, prog) == 0) return &r;
    return nullptr;
}

TEST(BulletFire, PointEntryKeepsDirectionOrAimsAtWeaponObject) {
    for (const FirePointRow &r : kFirePointRows) {
        SCOPED_TRACE(r.prog);
        const FireRets *f = rets(r.prog);
        const uint16_t aim_ret = f ? f->point_aim : (uint16_t)(r.off + 0x70);
        const uint16_t spawn_ret = f ? f->point_spawn : (uint16_t)(r.off + 0x91);
        // No weapon object named: the caller's direction, 16 included.
        world(r.prog, r.seg, r.aim, r.spawn, r.target_word, true);
        mem_wr8(rt_seg(SEG_VARS), r.aim_target, 0);
        shot_call(&g_c, r.seg, r.off, {16, 0x0105, 145, (uint16_t)-5, 4});
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].stack[0], spawn_ret);
        EXPECT_EQ(args(g_gh_calls[0], 7), (std::vector<uint16_t>{16, 1, 1, 5, 145, (uint16_t)-5, 4}));
        EXPECT_EQ(g_c.AX, 0x1234);
        // Weapon object 3: row 2, the direction argument dropped.
        world(r.prog, r.seg, r.aim, r.spawn, r.target_word, true);
        mem_wr8(rt_seg(SEG_VARS), r.aim_target, 3);
        weapon_at(r.far_para, 2, 40, 300);
        shot_call(&g_c, r.seg, r.off, {16, 7, 100, 50, 3});
        ASSERT_EQ(g_gh_call_count, 2);
        EXPECT_EQ(g_gh_calls[0].stack[0], aim_ret);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(r.seg));
        EXPECT_EQ(args(g_gh_calls[0], 2), (std::vector<uint16_t>{(uint16_t)-60, 250}));
        EXPECT_EQ(g_gh_calls[1].stack[0], spawn_ret);
        EXPECT_EQ(args(g_gh_calls[1], 7), (std::vector<uint16_t>{AIMED, 1, 1, 7, 100, 50, 3}));
    }
}

TEST(BulletFire, ObjectEntryAimsAtCraftOrWeaponObject) {
    for (const FireObjectRow &r : kFireObjectRows) {
        SCOPED_TRACE(r.prog);
        const FireRets *f = rets(r.prog);
        const uint16_t aim_weapon_ret = f ? f->object_aim_weapon : (uint16_t)(r.off + 0x91);
        const uint16_t aim_craft_ret = f ? f->object_aim_craft : (uint16_t)(r.off + 0xB5);
        const uint16_t spawn_ret = f ? f->object_spawn : (uint16_t)(r.off + 0xEC);
        for (uint8_t target : {0, 3}) {
            SCOPED_TRACE(target);
            world(r.prog, r.seg, r.aim, r.spawn, r.target_word, true);
            mem_wr8(rt_seg(SEG_VARS), r.aim_target, target);
            // The craft 100 right of and 120 below the object: the two
            // differences differ.
            mem_wr16(rt_seg(SEG_VARS), r.craft_x, 200);
            mem_wr16(rt_seg(SEG_VARS), (uint16_t)(r.craft_x + 2), 170);
            weapon_at(r.far_para, 2, 10, 20);
            const uint16_t obj = (uint16_t)(STAGE_OBJECTS + 21 * 39);
            mem_wr8(rt_seg(r.far_para), (uint16_t)(obj + 7), 0x81);
            mem_wr16(rt_seg(r.far_para), (uint16_t)(obj + 11), 100);
            mem_wr16(rt_seg(r.far_para), (uint16_t)(obj + 13), 50);
            shot_call(&g_c, r.seg, r.off, {39, 0x0204});
            ASSERT_EQ(g_gh_call_count, 2);
            EXPECT_EQ(g_gh_calls[0].stack[0], target ? aim_weapon_ret : aim_craft_ret);
            EXPECT_EQ(args(g_gh_calls[0], 2),
                      target ? (std::vector<uint16_t>{(uint16_t)-90, (uint16_t)-30}) : (std::vector<uint16_t>{100, 120}));
            EXPECT_EQ(g_gh_calls[1].stack[0], spawn_ret);
            EXPECT_EQ(args(g_gh_calls[1], 7), (std::vector<uint16_t>{AIMED, 1, 0x81, 4, 100, 50, 2}));
        }
    }
}

// Through the real aim and spawn: an object at (100, 50) under the craft at
// (100, 150) fires straight down at speed 2 into entry 31.
TEST(BulletFire, ObjectEntryFiresIntoTheTable) {
    for (const FireObjectRow &r : kFireObjectRows) {
        SCOPED_TRACE(r.prog);
        world(r.prog, r.seg, r.aim, r.spawn, r.target_word, false);
        const BulletSearchRow *s = bullet_row(kBulletSearchRows, r.prog);
        const SpawnRow *sp = bullet_row(kSpawnRows, r.prog);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(sp, nullptr);
        EXPECT_EQ(sp->off, r.spawn);
        mem_wr16(g_c.DS, s->table_word, rt_seg(r.far_para));
        mem_wr16(g_c.DS, sp->state_word, rt_seg(r.far_para));
        for (int i = 0; i < BULLET_SLOTS; ++i) mem_wr16(rt_seg(r.far_para), (uint16_t)(BULLET_TABLE + 19 * i), 0);
        mem_wr8(rt_seg(SEG_VARS), r.aim_target, 0);
        mem_wr16(rt_seg(SEG_VARS), r.craft_x, 100);
        mem_wr16(rt_seg(SEG_VARS), (uint16_t)(r.craft_x + 2), 150);
        const uint16_t obj = (uint16_t)(STAGE_OBJECTS + 21 * 2);
        mem_wr8(rt_seg(r.far_para), (uint16_t)(obj + 7), 1);
        mem_wr16(rt_seg(r.far_para), (uint16_t)(obj + 11), 100);
        mem_wr16(rt_seg(r.far_para), (uint16_t)(obj + 13), 50);
        shot_call(&g_c, r.seg, r.off, {2, 6});
        const uint16_t e = (uint16_t)(BULLET_TABLE + 19 * 31);
        EXPECT_EQ(mem_rd16(rt_seg(r.far_para), e + BULLET_STATE), 1);
        EXPECT_EQ(mem_rd8(rt_seg(r.far_para), e + BULLET_SPRITE), 6);
        EXPECT_EQ(mem_rd16(rt_seg(r.far_para), e + BULLET_VEL_X), 0);
        EXPECT_EQ(mem_rd16(rt_seg(r.far_para), e + BULLET_VEL_Y), 600);
        EXPECT_EQ(mem_rd16(rt_seg(r.far_para), e + BULLET_X), 100);
    }
}

}  // namespace
