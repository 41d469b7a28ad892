// The fire routine over its nine copies and two builds: single and twin
// volleys by the pods byte and the free entries, placed into the highest
// free entries in turn through the program's real shot slot search, with
// positions and steps per build, and the shot-fired byte.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/shots/shot_calls.h"
#include "tests/translated/shots/shot_rows.h"
#include "translated/craft/craft.h"

namespace {

// Figures of the copy tables: the count, index, shot-bank and shot-fired
// words and the return offsets of the two search calls.
struct FireFigures {
    const char *prog;
    uint16_t count_word, index_word, bank_word, fired_word, ret1, ret2;
};
const FireFigures kFigures[] = {
    {"st2", 0x0CBE, 0x0CC0, 0x0CC2, 0x0CC4, 0x008A, 0x01A8},
    {"st22", 0x0CC4, 0x0CC6, 0x0CC8, 0x0CCA, 0x0088, 0x01A6},
    {"st62", 0x0C4E, 0x0C50, 0x0C52, 0x0C54, 0x0094, 0x01B2},
    {"st32", 0x0CBE, 0x0CC0, 0x0CC2, 0x0CC4, 0x008A, 0x01AC},
    {"st3", 0x0CA4, 0x0CA6, 0x0CA8, 0x0CAA, 0x008E, 0x01B0},
    {"st42", 0x0CAC, 0x0CAE, 0x0CB0, 0x0CB2, 0x0092, 0x01B4},
    {"st4", 0x0CAA, 0x0CAC, 0x0CAE, 0x0CB0, 0x0090, 0x01B2},
    {"st63", 0x0C34, 0x0C36, 0x0C38, 0x0C3A, 0x008C, 0x01AA},
    {"st6", 0x0C24, 0x0C26, 0x0C28, 0x0C2A, 0x0088, 0x01A6},
};

constexpr uint16_t PIC_SEG_REL = 0x5000;
constexpr uint16_t CRAFT_PICS = 0x0100, SHOT_PICS = 0x0200;

struct World {
    CpuContext c;
    const FireRow *k;
    uint16_t fs, ps;
    int fake;
};
World g_w;

uint16_t shot(int i, uint16_t field) { return (uint16_t)(g_w.k->shot_table + 19 * i + field); }
uint16_t craft(uint16_t field) { return (uint16_t)(g_w.k->rec + field); }
uint16_t rd16(uint16_t off) { return mem_rd16(g_w.fs, off); }
uint8_t rd8(uint16_t off) { return mem_rd8(g_w.fs, off); }
uint8_t fired() { return mem_rd8(g_w.c.DS, 0x0044); }

// The program with every DGROUP word of the routine and of its slot search
// naming the far data segment (the shot-fired word DGROUP itself), every
// shot entry busy, the craft at (x, y) in frame 1 of pictures whose frame 1
// is w x h (frame 0 differs), shot picture 0 w0 x h0.
struct Craft {
    uint16_t x = 100, y = 80, w = 48, h = 31, w0 = 12, h0 = 8, level = 2;
    uint8_t pods = 0, tick = 5;
};

void world(const char *prog, const Craft &cr = Craft{}, bool fake_search = false) {
    g_w = World{};
    for (const FireRow &r : kFireRows)
        if (std::strcmp(r.prog, prog) == 0) g_w.k = &r;
    ASSERT_NE(g_w.k, nullptr) << prog;
    const SlotSearchRow *s = slot_row(prog, SLOT_SHOTS);
    ASSERT_NE(s, nullptr);
    CpuContext &c = g_w.c;
    gh_reset(&c);
    g_w.fake = fake_search ? gh_fake(g_w.k->seg, g_w.k->search, "search", GH_RET_FAR) : -1;
    gh_register(prog);
    c.DS = c.SS = rt_seg(do2_module_find(prog)->dgroup);
    g_w.fs = rt_seg(g_w.k->far_para);
    g_w.ps = rt_seg(PIC_SEG_REL);
    for (uint16_t w : {g_w.k->craft_word, (uint16_t)(g_w.k->craft_word + 2), (uint16_t)(g_w.k->craft_word + 4),
                       (uint16_t)(g_w.k->craft_word + 6), g_w.k->shot_word, s->shot_word, s->count_word,
                       (uint16_t)(s->count_word + 2)})
        mem_wr16(c.DS, w, g_w.fs);
    mem_wr16(c.DS, (uint16_t)(g_w.k->craft_word + 8), c.DS);
    mem_wr8(c.DS, 0x0044, 0x5A);
    mem_wr16(g_w.fs, craft(CRAFT_SPRITES), CRAFT_PICS);
    mem_wr16(g_w.fs, craft(CRAFT_SPRITES + 2), g_w.ps);
    mem_wr16(g_w.fs, g_w.k->shots, SHOT_PICS);
    mem_wr16(g_w.fs, (uint16_t)(g_w.k->shots + 2), g_w.ps);
    mem_wr16(g_w.ps, CRAFT_PICS, 7);
    mem_wr16(g_w.ps, CRAFT_PICS + 2, 9);
    mem_wr16(g_w.ps, CRAFT_PICS + 10, cr.w);
    mem_wr16(g_w.ps, CRAFT_PICS + 12, cr.h);
    mem_wr16(g_w.ps, SHOT_PICS, cr.w0);
    mem_wr16(g_w.ps, SHOT_PICS + 2, cr.h0);
    mem_wr16(g_w.ps, SHOT_PICS + 10, 99);  // shot picture 1: never used
    mem_wr16(g_w.ps, SHOT_PICS + 12, 99);
    mem_wr8(g_w.fs, craft(CRAFT_FRAME), 1);
    mem_wr16(g_w.fs, craft(CRAFT_X), cr.x);
    mem_wr16(g_w.fs, craft(CRAFT_Y), cr.y);
    mem_wr16(g_w.fs, craft(CRAFT_POWER), cr.level);
    mem_wr8(g_w.fs, craft(CRAFT_PODS), cr.pods);
    mem_wr8(g_w.fs, craft(CRAFT_TICK), cr.tick);
    for (int i = 0; i < 20; ++i) {
        for (int b = 0; b < 19; ++b) mem_wr8(g_w.fs, shot(i, (uint16_t)b), (uint8_t)(0xC0 + b));
        mem_wr16(g_w.fs, shot(i, SHOT_STATE), 9);
    }
}

void free_entries(std::initializer_list<int> list) {
    for (int i : list) mem_wr16(g_w.fs, shot(i, SHOT_STATE), 0);
}

void fire() { shot_call(&g_w.c, g_w.k->seg, g_w.k->off); }

std::vector<uint8_t> shot_bytes() {
    std::vector<uint8_t> v;
    for (int i = 0; i < 20 * 19; ++i) v.push_back(rd8(shot(0, (uint16_t)i)));
    return v;
}

struct Placed {
    uint16_t x, y, state;
    uint8_t sprite;
    uint16_t step_x, step_y;
};

void expect_shot(int i, const Placed &p) {
    SCOPED_TRACE(testing::Message() << "entry " << i);
    EXPECT_EQ(rd16(shot(i, SHOT_X)), p.x);
    EXPECT_EQ(rd16(shot(i, SHOT_Y)), p.y);
    EXPECT_EQ(rd16(shot(i, SHOT_STATE)), p.state);
    EXPECT_EQ(rd8(shot(i, SHOT_SPRITE)), p.sprite);
    EXPECT_EQ(rd16(shot(i, SHOT_STEP_X)), p.step_x);
    EXPECT_EQ(rd16(shot(i, SHOT_STEP_Y)), p.step_y);
    // The bytes no fire writes keep the entry's old contents.
    for (int b : {2, 3, 5, 6, 15, 16, 17, 18}) EXPECT_EQ(rd8(shot(i, (uint16_t)b)), 0xC0 + b) << "byte " << b;
}

// The search fake of the figures test: two free entries, then the lower.
int g_search_calls;
void two_free(CpuContext *) {
    const uint16_t count = g_w.k->count, index = g_w.k->index;
    mem_wr16(g_w.fs, count, g_search_calls ? 1 : 2);
    mem_wr16(g_w.fs, index, g_search_calls ? 3 : 7);
    ++g_search_calls;
}

TEST(ShotFire, EveryCopyMatchesItsFigures) {
    ASSERT_EQ(std::size(kFireRows), std::size(kFigures));
    for (const FireFigures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        Craft cr;
        cr.pods = 1;
        world(f.prog, cr, true);
        g_gh_fakes[g_w.fake].action = two_free;
        g_search_calls = 0;
        EXPECT_EQ(f.count_word, g_w.k->craft_word + 2);
        EXPECT_EQ(f.index_word, g_w.k->craft_word + 4);
        EXPECT_EQ(f.bank_word, g_w.k->craft_word + 6);
        EXPECT_EQ(f.fired_word, g_w.k->craft_word + 8);
        fire();
        ASSERT_EQ(g_gh_call_count, 2);
        EXPECT_EQ(g_gh_calls[0].stack[0], f.ret1);
        EXPECT_EQ(g_gh_calls[1].stack[0], f.ret2);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(g_w.k->seg));
        EXPECT_EQ(rd16(shot(7, SHOT_STATE)), 3);
        EXPECT_EQ(rd16(shot(3, SHOT_STATE)), 3);
        EXPECT_EQ(fired(), 1);
    }
}

// Positions and steps of both builds: craft (100, 80), its picture 48 x 31,
// shot picture 0 12 x 8, shot power 2, frame counter 5.
TEST(ShotFire, VolleysPerBuild) {
    struct Case {
        const char *prog;
        uint8_t pods;
        std::vector<std::pair<int, Placed>> want;
    };
    const uint16_t up = (uint16_t)-32;
    const Case cases[] = {
        // single: the two highest free entries on two calls
        {"st2", 0, {{19, {124, 80, 3, 2, 0, up}}}},
        {"st62", 0, {{19, {124, 80, 3, 2, 0, up}}}},
        {"st3", 0, {{19, {148, 95, 3, 2, 24, 0}}}},
        {"st4", 0, {{19, {148, 95, 3, 2, 24, 0}}}},
        // twins: the upper or left one into the highest free entry
        {"st22", 1, {{19, {103, 80, 3, 2, 0, up}}, {18, {129, 80, 3, 2, 0, up}}}},
        {"st6", 5, {{19, {103, 80, 3, 2, 0, up}}, {18, {129, 80, 3, 2, 0, up}}}},
        {"st32", 2, {{19, {133, 76, 3, 2, 24, 0}}, {18, {133, 102, 3, 2, 24, 0}}}},
        {"st42", 1, {{19, {133, 76, 3, 2, 24, 0}}, {18, {133, 102, 3, 2, 24, 0}}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.prog);
        Craft cr;
        cr.pods = k.pods;
        world(k.prog, cr);
        for (int i = 0; i < 20; ++i) free_entries({i});
        fire();
        for (const auto &p : k.want) expect_shot(p.first, p.second);
        EXPECT_EQ(fired(), 1);
        EXPECT_EQ(rd16(shot((int)(19 - k.want.size()), SHOT_STATE)), 0);
        if (k.pods == 0) {
            fire();
            expect_shot(18, k.want[0].second);
        }
    }
}

// Twins take the two highest free entries, a single shot the highest; too
// few free entries write nothing and leave the shot-fired byte.
TEST(ShotFire, FreeEntriesDecideTheVolley) {
    for (const char *prog : {"st2", "st3"}) {
        SCOPED_TRACE(prog);
        const bool right = std::strcmp(prog, "st3") == 0;
        Craft cr;
        cr.pods = 1;
        world(prog, cr);
        free_entries({4, 11, 17});
        fire();
        EXPECT_EQ(rd16(shot(17, SHOT_Y)), right ? 76 : 80);
        EXPECT_EQ(rd16(shot(17, SHOT_X)), right ? 133 : 103);
        EXPECT_EQ(rd16(shot(11, SHOT_X)), right ? 133 : 129);
        EXPECT_EQ(rd16(shot(4, SHOT_STATE)), 0);
        // one free entry: no twin volley at all
        const std::vector<uint8_t> before = shot_bytes();
        mem_wr8(g_w.c.DS, 0x0044, 0x5A);
        fire();
        EXPECT_EQ(shot_bytes(), before);
        EXPECT_EQ(fired(), 0x5A);
        // none free: no single shot
        cr.pods = 0;
        world(prog, cr);
        fire();
        EXPECT_EQ(rd16(shot(0, SHOT_X)), 0xC8C7);
        EXPECT_EQ(fired(), 0x5A);
        free_entries({2, 9});
        fire();
        EXPECT_EQ(rd16(shot(9, SHOT_STATE)), 3);
        EXPECT_EQ(rd16(shot(2, SHOT_STATE)), 0);
    }
}

// The state is the shot power + 1 and the picture the animation step of the
// frame counter; positions wrap at 16 bits.
TEST(ShotFire, StateStepAndWrap) {
    struct Case {
        uint16_t level;
        uint8_t tick, sprite;
    };
    const Case cases[] = {{0, 1, 0}, {2, 3, 1}, {1, 5, 2}, {0, 7, 3}, {0, 9, 0}, {0, 255, 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << (int)k.tick);
        Craft cr;
        cr.level = k.level;
        cr.tick = k.tick;
        world("st22", cr);
        free_entries({0});
        fire();
        EXPECT_EQ(rd16(shot(0, SHOT_STATE)), k.level + 1);
        EXPECT_EQ(rd8(shot(0, SHOT_SPRITE)), k.sprite);
    }
    Craft cr;
    cr.pods = 1;
    cr.x = 0x7FFE;
    world("st2", cr);
    free_entries({5, 6});
    fire();
    EXPECT_EQ(rd16(shot(6, SHOT_X)), 0x8001);
    EXPECT_EQ(rd16(shot(5, SHOT_X)), 0x801B);
    // Shot power -1 gives state 0: the second search finds the same entry,
    // the second shot replaces the first there, the volley still counts.
    cr.x = 100;
    cr.level = 0xFFFF;
    world("st2", cr);
    free_entries({5, 6});
    fire();
    EXPECT_EQ(rd16(shot(6, SHOT_X)), 129);
    EXPECT_EQ(rd16(shot(6, SHOT_STATE)), 0);
    EXPECT_EQ(rd16(shot(5, SHOT_X)), 0xC8C7);
    EXPECT_EQ(fired(), 1);
    // A single shot from a picture 31 wide (up build): x + 15.
    cr = Craft{};
    cr.w = 31;
    world("st6", cr);
    free_entries({3});
    fire();
    EXPECT_EQ(rd16(shot(3, SHOT_X)), 115);
}

}  // namespace
