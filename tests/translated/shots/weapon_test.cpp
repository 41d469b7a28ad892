// The second-button weapon over its nine copies and two builds: the owned
// test, the homing missiles with their targets, trails and velocities, the
// bomb and the special weapon, each by the free weapon entries the
// program's real weapon slot search reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/shots/shot_calls.h"
#include "tests/translated/shots/shot_rows.h"
#include "translated/craft/craft.h"

namespace {

// Figures of the copy tables: the index, object, phase and boss words, the
// return offsets of the four search calls and the poll addresses (entry of
// kinds 0, 1, 2; missile loop; target search; trail copy).
struct WeaponFigures {
    const char *prog;
    uint16_t words[4];
    uint16_t rets[4];
    uint32_t polls[6];
};
const WeaponFigures kFigures[] = {
    {"st2", {0x0CC8, 0x0CCA, 0x0CCC, 0x0CCE}, {0x041E, 0x078C, 0x079F, 0x08A1}, {0x57B0, 0x57B8, 0x57C0, 0x55C4, 0x54EE, 0x5593}},
    {"st22", {0x0CCE, 0x0CD0, 0x0CD2, 0x0CD4}, {0x041C, 0x078A, 0x079D, 0x089F}, {0x552E, 0x5536, 0x553E, 0x5342, 0x526C, 0x5311}},
    {"st62", {0x0C58, 0x0C5A, 0x0C5C, 0x0C5E}, {0x0428, 0x0796, 0x07A9, 0x08AB}, {0x3D4A, 0x3D52, 0x3D5A, 0x3B5E, 0x3A88, 0x3B2D}},
    {"st32", {0x0CC8, 0x0CCA, 0x0CCC, 0x0CCE}, {0x04EF, 0x085D, 0x0870, 0x0973}, {0x5792, 0x579A, 0x57A2, 0x55A5, 0x54CF, 0x5574}},
    {"st3", {0x0CAE, 0x0CB0, 0x0CB2, 0x0CB4}, {0x04F3, 0x0861, 0x0874, 0x0977}, {0x4B46, 0x4B4E, 0x4B56, 0x4959, 0x4883, 0x4928}},
    {"st42", {0x0CB6, 0x0CB8, 0x0CBA, 0x0CBC}, {0x04F7, 0x0865, 0x0878, 0x097B}, {0x518A, 0x5192, 0x519A, 0x4F9D, 0x4EC7, 0x4F6C}},
    {"st4", {0x0CB4, 0x0CB6, 0x0CB8, 0x0CBA}, {0x04F5, 0x0863, 0x0876, 0x0979}, {0x50B8, 0x50C0, 0x50C8, 0x4ECB, 0x4DF5, 0x4E9A}},
    {"st63", {0x0C3E, 0x0C40, 0x0C42, 0x0C44}, {0x0420, 0x078E, 0x07A1, 0x08A3}, {0x4152, 0x415A, 0x4162, 0x3F66, 0x3E90, 0x3F35}},
    {"st6", {0x0C2E, 0x0C30, 0x0C32, 0x0C34}, {0x041C, 0x078A, 0x079D, 0x089F}, {0x3FDE, 0x3FE6, 0x3FEE, 0x3DF2, 0x3D1C, 0x3DC1}},
};

constexpr uint16_t PIC_SEG_REL = 0x5000;
constexpr uint16_t CRAFT_PICS = 0x0100;

struct World {
    CpuContext c;
    const WeaponRow *k;
    uint16_t fs, ps;
    uint16_t seg[7];  // by Para
    int fake;
};
World g_w;

// The paragraphs the DGROUP words name. The weapon table's word holds the far
// data segment itself, which the routine also reaches through its constant
// (the entries' fields, the owned bytes); every other word has a paragraph of
// its own, with a decoy of each of the other words' variables at its offset.
enum Para { P_TABLE, P_CRAFT, P_COUNT, P_INDEX, P_OBJECTS, P_PHASE, P_BOSS, PARAS };
constexpr uint16_t kParaBase = 0x6000;
uint16_t ws(Para p) { return g_w.seg[p]; }
uint16_t object(int j) { return (uint16_t)(0x0268 + 21 * j); }

uint16_t entry(int i, uint16_t field) { return (uint16_t)(WEAPON_TABLE + 39 * i + field); }
uint16_t craft(uint16_t field) { return (uint16_t)(g_w.k->rec + field); }
uint16_t rd16(uint16_t off) { return mem_rd16(g_w.fs, off); }
uint8_t rd8(uint16_t off) { return mem_rd8(g_w.fs, off); }

// The weapon table's state words as the real search sees them, every entry
// busy (30) unless freed; the other bytes a pattern.
void world(const char *prog, uint8_t kind, bool fake_search = false) {
    g_w = World{};
    for (const WeaponRow &r : kWeaponRows)
        if (std::strcmp(r.prog, prog) == 0) g_w.k = &r;
    ASSERT_NE(g_w.k, nullptr) << prog;
    const SlotSearchRow *s = slot_row(prog, SLOT_WEAPONS);
    ASSERT_NE(s, nullptr);
    CpuContext &c = g_w.c;
    gh_reset(&c);
    g_w.fake = fake_search ? gh_fake(g_w.k->seg, g_w.k->search, "search", GH_RET_FAR) : -1;
    gh_register(prog);
    c.DS = c.SS = rt_seg(do2_module_find(prog)->dgroup);
    g_w.fs = rt_seg(g_w.k->far_para);
    g_w.ps = rt_seg(PIC_SEG_REL);
    g_w.seg[P_TABLE] = g_w.fs;
    for (int p = 1; p < PARAS; ++p) g_w.seg[p] = (uint16_t)(kParaBase + 0x200 * p);
    // The real slot search reaches the table, the count and the index
    // through the same words.
    EXPECT_EQ(s->shot_word + 2, g_w.k->weapon_word);
    EXPECT_EQ(s->count_word, g_w.k->count_word);
    mem_wr16(c.DS, g_w.k->craft_word, ws(P_CRAFT));
    mem_wr16(c.DS, g_w.k->weapon_word, ws(P_TABLE));
    for (int i = 0; i < 5; ++i) mem_wr16(c.DS, (uint16_t)(g_w.k->count_word + 2 * i), ws((Para)(P_COUNT + i)));
    for (int p = 0; p < PARAS; ++p) {
        const uint16_t d = ws((Para)p);
        if (p != P_CRAFT) {
            mem_wr16(d, craft(CRAFT_SPRITES), 0x4000);
            mem_wr16(d, craft(CRAFT_SPRITES + 2), 0x4000);
            mem_wr8(d, craft(CRAFT_FRAME), 3);
            mem_wr16(d, craft(CRAFT_X), 7);
            mem_wr16(d, craft(CRAFT_Y), 9);
            mem_wr8(d, craft(CRAFT_WEAPON), (uint8_t)(kind + 1));
            mem_wr8(d, craft(CRAFT_DECOY), 0x66);
        }
        if (p != P_TABLE)
            for (int i = 0; i < 3; ++i) mem_wr8(d, craft((uint16_t)(CRAFT_WEAPON_OWNED + i)), 0x99);
        if (p != P_COUNT) mem_wr16(d, g_w.k->count, 0x4000);
        if (p != P_INDEX) mem_wr16(d, g_w.k->index, 0x4000);
        if (p != P_OBJECTS)
            for (int j = 0; j < 40; ++j) mem_wr16(d, object(j), 5);
        if (p != P_PHASE) mem_wr8(d, g_w.k->phase, 2);
        if (p != P_BOSS) mem_wr16(d, g_w.k->boss, 600);
    }
    mem_wr8(ws(P_PHASE), g_w.k->phase, 0);
    mem_wr16(ws(P_BOSS), g_w.k->boss, 0);
    mem_wr16(ws(P_CRAFT), craft(CRAFT_SPRITES), CRAFT_PICS);
    mem_wr16(ws(P_CRAFT), craft(CRAFT_SPRITES + 2), g_w.ps);
    mem_wr16(g_w.ps, CRAFT_PICS, 7);
    mem_wr16(g_w.ps, CRAFT_PICS + 2, 9);
    mem_wr16(g_w.ps, CRAFT_PICS + 10, 32);
    mem_wr16(g_w.ps, CRAFT_PICS + 12, 24);
    mem_wr8(ws(P_CRAFT), craft(CRAFT_FRAME), 1);
    mem_wr16(ws(P_CRAFT), craft(CRAFT_X), 100);
    mem_wr16(ws(P_CRAFT), craft(CRAFT_Y), 120);
    mem_wr8(ws(P_CRAFT), craft(CRAFT_WEAPON), kind);
    for (int i = 0; i < 3; ++i) mem_wr8(g_w.fs, craft((uint16_t)(CRAFT_WEAPON_OWNED + i)), 1);
    mem_wr8(ws(P_CRAFT), craft(CRAFT_DECOY), 0x44);
    for (int i = 0; i < 6; ++i) {
        for (int b = 0; b < 39; ++b) mem_wr8(g_w.fs, entry(i, (uint16_t)b), (uint8_t)(0x80 + b));
        mem_wr16(g_w.fs, entry(i, WEAPON_STATE), 30);
    }
    for (int j = 0; j < 40; ++j) mem_wr16(ws(P_OBJECTS), object(j), 0);
}

void free_all() {
    for (int i = 0; i < 6; ++i) mem_wr16(g_w.fs, entry(i, WEAPON_STATE), 0);
}
void live_objects(std::initializer_list<int> list, uint16_t state = 5) {
    for (int j : list) mem_wr16(ws(P_OBJECTS), object(j), state);
}

void launch() { shot_call(&g_w.c, g_w.k->seg, g_w.k->off); }

std::vector<uint8_t> table_bytes() {
    std::vector<uint8_t> v;
    for (int i = 0; i < 6 * 39; ++i) v.push_back(rd8(entry(0, (uint16_t)i)));
    v.push_back(mem_rd8(ws(P_CRAFT), craft(CRAFT_DECOY)));
    return v;
}

// The search fake of the figures test: the search's answer from the state
// words, as the real one gives it.
void search_like(CpuContext *) {
    int count = 0, index = 0xFF;
    for (int i = 0; i < 6; ++i)
        if (rd16(entry(i, WEAPON_STATE)) == 0) ++count, index = i;
    mem_wr16(ws(P_COUNT), g_w.k->count, (uint16_t)count);
    mem_wr16(ws(P_INDEX), g_w.k->index, (uint16_t)index);
}

TEST(ShotWeapon, EveryCopyMatchesItsFigures) {
    ASSERT_EQ(std::size(kWeaponRows), std::size(kFigures));
    for (const WeaponFigures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        for (uint8_t kind = 0; kind < 3; ++kind) {
            world(f.prog, kind, true);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(f.words[i], g_w.k->count_word + 2 + 2 * i);
            g_gh_fakes[g_w.fake].action = search_like;
            free_all();
            live_objects({3, 7});
            shot_poll_every_point();
            launch();
            std::vector<uint32_t> want = {f.polls[kind]};
            std::vector<uint16_t> rets;
            if (kind == 0) {
                // Each missile: its loop pass, the target search over 0..3
                // and then 4..7, the five trail passes.
                for (int m = 0; m < 2; ++m) {
                    want.push_back(f.polls[3]);
                    want.insert(want.end(), 4, f.polls[4]);
                    want.insert(want.end(), 5, f.polls[5]);
                }
                rets = {f.rets[0], f.rets[1], f.rets[1]};
            } else {
                rets = {f.rets[kind + 1]};
            }
            EXPECT_EQ(shot_polls(), want) << "kind " << (int)kind;
            ASSERT_EQ(g_gh_call_count, (int)rets.size());
            for (size_t i = 0; i < rets.size(); ++i) {
                EXPECT_EQ(g_gh_calls[i].stack[0], rets[i]);
                EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(g_w.k->seg));
            }
        }
    }
}

// Two missiles into entries 5 and 4 from the craft's centre, with their
// whole histories, fixed-point positions and velocities per build.
TEST(ShotWeapon, MissilesPerBuild) {
    for (const char *prog : {"st2", "st62", "st3", "st42"}) {
        SCOPED_TRACE(prog);
        world(prog, 0);
        const bool up = g_w.k->build == WEAPON_BUILD_UP;
        free_all();
        live_objects({3, 7});
        launch();
        for (int i : {5, 4}) {
            SCOPED_TRACE(testing::Message() << "entry " << i);
            const int n = 5 - i;
            EXPECT_EQ(rd16(entry(i, WEAPON_STATE)), 10);
            EXPECT_EQ(rd16(entry(i, WEAPON_TARGET)), n ? 7 : 3);
            EXPECT_EQ(rd8(entry(i, WEAPON_SPRITE)), 12);
            EXPECT_EQ(rd8(entry(i, WEAPON_KIND)), 0);
            EXPECT_EQ(rd8(entry(i, WEAPON_TRAIL_COUNT)), 0);
            for (int h = 0; h < 6; ++h) {
                EXPECT_EQ(rd16(entry(i, (uint16_t)(WEAPON_X + 2 * h))), 116);
                EXPECT_EQ(rd16(entry(i, (uint16_t)(WEAPON_Y + 2 * h))), 132);
            }
            EXPECT_EQ(rd16(entry(i, WEAPON_FINE_X)), 11600);
            EXPECT_EQ(rd16(entry(i, WEAPON_FINE_Y)), 13200);
            const uint16_t turning = n ? (uint16_t)-200 : 300;
            EXPECT_EQ(rd16(entry(i, WEAPON_VEL_X)), up ? turning : 1200);
            EXPECT_EQ(rd16(entry(i, WEAPON_VEL_Y)), up ? (uint16_t)-1200 : turning);
        }
        EXPECT_EQ(rd16(entry(3, WEAPON_STATE)), 0);  // one pair only
        EXPECT_EQ(mem_rd8(ws(P_CRAFT), craft(CRAFT_DECOY)), 0x44);
    }
}

// Targets by the stage objects' states and the boss fight.
TEST(ShotWeapon, MissileTargets) {
    struct Case {
        const char *what;
        std::vector<std::pair<int, uint16_t>> objects;
        uint8_t phase;
        uint16_t countdown;
        uint16_t first, second;
    };
    const Case cases[] = {
        {"two live objects", {{3, 5}, {7, 1}}, 0, 0, 3, 7},
        {"one live object", {{3, 5}}, 0, 0, 3, TARGET_NONE},
        {"none", {}, 0, 0, TARGET_NONE, TARGET_NONE},
        {"1200 and negative states are no targets", {{2, 1200}, {4, 0xFFFF}, {9, 2}}, 0, 0, 9, TARGET_NONE},
        {"the last object, then none is left", {{39, 1}}, 0, 0, 39, TARGET_NONE},
        {"boss fight: the objects in turn", {}, 2, 50, 0, 1},
        {"boss countdown 1200: by state", {{6, 3}}, 2, 1200, 6, TARGET_NONE},
        {"boss countdown 0: by state", {{6, 3}}, 2, 0, 6, TARGET_NONE},
        {"boss countdown -5: by state", {{6, 3}}, 2, 0xFFFB, 6, TARGET_NONE},
        {"other phase with a countdown", {{6, 3}}, 1, 50, 6, TARGET_NONE},
    };
    for (const char *prog : {"st22", "st4"}) {
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << ": " << k.what);
            world(prog, 0);
            free_all();
            for (const auto &o : k.objects) live_objects({o.first}, o.second);
            mem_wr8(ws(P_PHASE), g_w.k->phase, k.phase);
            mem_wr16(ws(P_BOSS), g_w.k->boss, k.countdown);
            launch();
            EXPECT_EQ(rd16(entry(5, WEAPON_TARGET)), k.first);
            EXPECT_EQ(rd16(entry(4, WEAPON_TARGET)), k.second);
        }
    }
}

// The bomb into the highest free entry; the special weapon only into an
// empty table, entry 5, aiming the enemies at it. Fields a launch does not
// write keep the previous occupant's bytes.
TEST(ShotWeapon, BombAndSpecialWeapon) {
    for (const char *prog : {"st2", "st6", "st32", "st4"}) {
        SCOPED_TRACE(prog);
        world(prog, 1);
        const bool up = g_w.k->build == WEAPON_BUILD_UP;
        std::vector<uint8_t> before = table_bytes();
        launch();  // none free
        EXPECT_EQ(table_bytes(), before);
        mem_wr16(g_w.fs, entry(2, WEAPON_STATE), 0);
        launch();
        EXPECT_EQ(rd16(entry(2, WEAPON_STATE)), 30);
        EXPECT_EQ(rd8(entry(2, WEAPON_KIND)), 1);
        EXPECT_EQ(rd8(entry(2, WEAPON_SPRITE)), 15);
        EXPECT_EQ(rd16(entry(2, WEAPON_X)), up ? 116 : 260);
        EXPECT_EQ(rd16(entry(2, WEAPON_Y)), up ? 40 : 132);
        EXPECT_EQ(rd16(entry(2, WEAPON_TARGET)), 0);
        for (int b : {6, 9, 17, 18, 21, 31, 32, 35, 38}) EXPECT_EQ(rd8(entry(2, (uint16_t)b)), 0x80 + b) << b;
        // The bomb high above the top: y wraps below zero.
        world(prog, 1);
        mem_wr16(ws(P_CRAFT), craft(CRAFT_Y), 50);
        mem_wr16(g_w.fs, entry(0, WEAPON_STATE), 0);
        launch();
        EXPECT_EQ(rd16(entry(0, WEAPON_Y)), up ? 0xFFE2 : 62);
        // Special weapon: five free entries are not enough.
        world(prog, 2);
        free_all();
        mem_wr16(g_w.fs, entry(0, WEAPON_STATE), 10);
        before = table_bytes();
        launch();
        EXPECT_EQ(table_bytes(), before);
        mem_wr16(g_w.fs, entry(0, WEAPON_STATE), 0);
        launch();
        EXPECT_EQ(rd16(entry(5, WEAPON_STATE)), 30);
        EXPECT_EQ(rd8(entry(5, WEAPON_KIND)), 2);
        EXPECT_EQ(rd8(entry(5, WEAPON_SPRITE)), up ? 19 : 20);
        EXPECT_EQ(rd16(entry(5, WEAPON_X)), 100);
        EXPECT_EQ(rd16(entry(5, WEAPON_Y)), 120);
        EXPECT_EQ(rd16(entry(5, WEAPON_TARGET)), 0);
        EXPECT_EQ(mem_rd8(ws(P_CRAFT), craft(CRAFT_DECOY)), 6);
        EXPECT_EQ(rd16(entry(4, WEAPON_STATE)), 0);
    }
}

// Nothing happens, not even a search, unless the selected kind is owned and
// is 0, 1 or 2; a kind past 2 reads the bytes after the owned ones.
TEST(ShotWeapon, OwnedKindOnly) {
    struct Case {
        uint8_t kind;
        uint8_t owned[3];
    };
    const Case cases[] = {{1, {1, 0, 1}}, {0, {0, 1, 1}}, {2, {1, 1, 0}}, {3, {1, 1, 1}}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << (int)k.kind);
        world("st62", k.kind, true);
        free_all();
        for (int i = 0; i < 3; ++i) mem_wr8(g_w.fs, craft((uint16_t)(CRAFT_WEAPON_OWNED + i)), k.owned[i]);
        const std::vector<uint8_t> before = table_bytes();
        shot_poll_every_point();
        launch();
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(g_gh_poll_count, 0);
        EXPECT_EQ(table_bytes(), before);
    }
}

}  // namespace
