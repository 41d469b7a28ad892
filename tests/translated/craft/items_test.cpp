// The power-up items over all nine copies: clear, drop, update with its two
// builds (falling, drifting), and drawing with the corner and centred
// placement. The slots, the picture pointer and the craft record live in the
// program's far data segment, reached both through its DGROUP words and its
// segment constant; the picture tables in a segment of their own.
#include <gtest/gtest.h>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/craft/craft_rows.h"

namespace {

// Figures of the copy table per program: poll addresses (clear, drop, update
// loop and dispatch, draw), the draw's return offsets, the DGROUP words of
// the pictures and the craft, and the far offsets of the craft fields.
struct ItemsFigures {
    const char *prog;
    uint32_t clear_poll, drop_poll, update_poll, dispatch_poll, draw_poll;
    uint16_t ret_kind, ret_anim;
    uint16_t pics_word, craft_word, draw_pics_word;
    uint16_t power, shield, x, y, hit_guard, frame, pods, owned, weapon, craft_pics;
};
const ItemsFigures kFigures[] = {
    {"st2", 0x8DDE, 0x8E2A, 0x93E3, 0x93AF, 0x094EA, 0x06CD, 0x072F, 0x0DD2, 0x0DD4, 0x0DD2, 0x0D46, 0x0D48, 0x0D4A, 0x0D4C, 0x0D54, 0x0D56, 0x0D57, 0x0D5B, 0x0D5E, 0x0D60},
    {"st22", 0x9542, 0x958E, 0x9B47, 0x9B13, 0x09C4E, 0x06D1, 0x0733, 0x0E22, 0x0E24, 0x0E22, 0x0D44, 0x0D46, 0x0D48, 0x0D4A, 0x0D52, 0x0D54, 0x0D55, 0x0D59, 0x0D5C, 0x0D5E},
    {"st3", 0x8AB0, 0x8AFC, 0x90AA, 0x9080, 0x091A9, 0x06BC, 0x071E, 0x0DB2, 0x0DB4, 0x0DB2, 0x0D4A, 0x0D4C, 0x0D4E, 0x0D50, 0, 0x0D5A, 0x0D5B, 0x0D5F, 0x0D62, 0x0D64},
    {"st32", 0x9E44, 0x9E90, 0xA43E, 0xA414, 0x0A53D, 0x06C0, 0x0722, 0x0DBA, 0x0DBC, 0x0DBA, 0x0D46, 0x0D48, 0x0D4A, 0x0D4C, 0, 0x0D56, 0x0D57, 0x0D5B, 0x0D5E, 0x0D60},
    {"st4", 0x9504, 0x9550, 0x9AFE, 0x9AD4, 0x09BFD, 0x06C0, 0x0722, 0x0DB2, 0x0DB4, 0x0DB2, 0x0D46, 0x0D48, 0x0D4A, 0x0D4C, 0, 0x0D56, 0x0D57, 0x0D5B, 0x0D5E, 0x0D60},
    {"st42", 0x8CCA, 0x8D16, 0x92C4, 0x929A, 0x093C3, 0x06B6, 0x0718, 0x0D88, 0x0D8A, 0x0D88, 0x0D46, 0x0D48, 0x0D4A, 0x0D4C, 0, 0x0D56, 0x0D57, 0x0D5B, 0x0D5E, 0x0D60},
    {"st6", 0x7588, 0x75D4, 0x7B8D, 0x7B59, 0x07C94, 0x06C7, 0x0729, 0x0D34, 0x0D36, 0x0D34, 0x0D4C, 0x0D4E, 0x0D50, 0x0D52, 0x0D5A, 0x0D5C, 0x0D5D, 0x0D61, 0x0D64, 0x0D66},
    {"st62", 0x7C78, 0x7CC4, 0x827D, 0x8249, 0x08384, 0x06C7, 0x0729, 0x0DA8, 0x0DAA, 0x0DA8, 0x0D4C, 0x0D4E, 0x0D50, 0x0D52, 0x0D5A, 0x0D5C, 0x0D5D, 0x0D61, 0x0D64, 0x0D66},
    {"st63", 0x7B02, 0x7B4E, 0x8107, 0x80D3, 0x0820E, 0x06D1, 0x0733, 0x0D76, 0x0D78, 0x0D76, 0x0D4E, 0x0D50, 0x0D52, 0x0D54, 0x0D5C, 0x0D5E, 0x0D5F, 0x0D63, 0x0D66, 0x0D68},
};

constexpr uint16_t PIC_SEG_REL = 0x5000;
constexpr uint16_t ITEM_PICS = 0x0100, CRAFT_PICS = 0x0200;
// Item picture 5 is 16 x 12 and the craft's frame 1 32 x 24; every other
// picture and frame has a width and a height of its own, so that a box read
// from the wrong picture, frame or field is another box.
constexpr uint16_t ITEM_W = 16, ITEM_H = 12, CRAFT_W = 32, CRAFT_H = 24;
constexpr uint16_t kItemSizes[10][2] = {{40, 30}, {18, 10}, {20, 14}, {22, 8},  {24, 18},
                                        {ITEM_W, ITEM_H}, {26, 20}, {10, 6}, {12, 16}, {14, 4}};
constexpr uint16_t kCraftSizes[3][2] = {{20, 40}, {CRAFT_W, CRAFT_H}, {48, 10}};

struct World {
    CpuContext c;
    const ItemsRow *clear, *drop, *update, *draw;
    uint16_t fs, ps;
    int sprite;
};

World g_w;

uint16_t slot(int i, uint16_t field) { return (uint16_t)(g_w.clear->table + 7 * i + field); }
uint8_t rd8(uint16_t off) { return mem_rd8(g_w.fs, off); }
uint16_t rd16(uint16_t off) { return mem_rd16(g_w.fs, off); }
uint16_t rec(uint16_t field) { return (uint16_t)(g_w.clear->rec + field); }

void call(const ItemsRow *r, std::initializer_list<uint16_t> args = {}) {
    g_w.c.SP = GH_STACK_TOP;
    gh_push_args(&g_w.c, args);
    gh_far_call(&g_w.c, r->seg, r->off);
    EXPECT_EQ(g_w.c.SP, gh_sp_after_args());
}

void drop(uint16_t x, uint16_t y, uint16_t kind) { call(g_w.drop, {x, y, kind}); }

// The program with its DGROUP words, the picture tables and a craft at
// (cx, cy) in its frame 1, 32 x 24.
void world(const char *prog, uint16_t cx = 0, uint16_t cy = 0) {
    g_w = World{};
    g_w.clear = items_row(prog, "clear");
    g_w.drop = items_row(prog, "drop");
    g_w.update = items_row(prog, "update");
    g_w.draw = items_row(prog, "draw");
    ASSERT_TRUE(g_w.clear && g_w.drop && g_w.update && g_w.draw) << prog;
    CpuContext &c = g_w.c;
    gh_reset(&c);
    g_w.sprite = gh_fake(g_w.draw->sprite_seg, g_w.draw->sprite_off, "sprite", GH_RET_FAR);
    gh_register(prog);
    const uint16_t ds = rt_seg(do2_module_find(prog)->dgroup);
    c.DS = c.SS = ds;
    g_w.fs = rt_seg(g_w.clear->far_para);
    g_w.ps = rt_seg(PIC_SEG_REL);
    for (int i = 0; i < 3; ++i) mem_wr16(ds, (uint16_t)(g_w.clear->ds_word + 2 * i), g_w.fs);
    mem_wr16(g_w.fs, g_w.clear->pictures, ITEM_PICS);
    mem_wr16(g_w.fs, (uint16_t)(g_w.clear->pictures + 2), g_w.ps);
    mem_wr16(g_w.fs, rec(CRAFT_SPRITES), CRAFT_PICS);
    mem_wr16(g_w.fs, rec(CRAFT_SPRITES + 2), g_w.ps);
    for (int k = 0; k < 10; ++k) {
        mem_wr16(g_w.ps, (uint16_t)(ITEM_PICS + 10 * k), kItemSizes[k][0]);
        mem_wr16(g_w.ps, (uint16_t)(ITEM_PICS + 10 * k + 2), kItemSizes[k][1]);
    }
    for (int f = 0; f < 3; ++f) {
        mem_wr16(g_w.ps, (uint16_t)(CRAFT_PICS + 10 * f), kCraftSizes[f][0]);
        mem_wr16(g_w.ps, (uint16_t)(CRAFT_PICS + 10 * f + 2), kCraftSizes[f][1]);
    }
    mem_wr8(g_w.fs, rec(CRAFT_FRAME), 1);
    mem_wr16(g_w.fs, rec(CRAFT_POWER), 0);  // no power level yet
    mem_wr16(g_w.fs, rec(CRAFT_X), cx);
    mem_wr16(g_w.fs, rec(CRAFT_Y), cy);
    // The clear runs first, as at stage start.
    for (int i = 0; i < 6; ++i) mem_wr8(g_w.fs, slot(i, ITEM_ACTIVE), 0x55);
    call(g_w.clear);
}

std::vector<uint32_t> polls() {
    std::vector<uint32_t> v;
    for (int i = 0; i < g_gh_poll_count; ++i) v.push_back(g_gh_polls[i].addr);
    g_gh_poll_count = 0;
    return v;
}

// Every row: the derived poll addresses and return offsets, the DGROUP words
// and the craft fields against the table's figures.
TEST(CraftItems, EveryCopyMatchesItsFigures) {
    ASSERT_EQ(sizeof kItemsRows / sizeof kItemsRows[0], 4 * (sizeof kFigures / sizeof kFigures[0]));
    for (const ItemsFigures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        world(f.prog, 100, 100);
        const bool fall = g_w.update->build == ITEM_BUILD_FALL;
        EXPECT_EQ(f.pics_word, g_w.clear->ds_word + 2);
        EXPECT_EQ(f.craft_word, g_w.clear->ds_word + 4);
        EXPECT_EQ(f.draw_pics_word, g_w.clear->ds_word + 2);
        EXPECT_EQ(f.power, rec(CRAFT_POWER));
        EXPECT_EQ(f.shield, rec(CRAFT_SHIELD));
        EXPECT_EQ(f.x, rec(CRAFT_X));
        EXPECT_EQ(f.y, rec(CRAFT_Y));
        EXPECT_EQ(f.frame, rec(CRAFT_FRAME));
        EXPECT_EQ(f.pods, rec(CRAFT_PODS));
        EXPECT_EQ(f.owned, rec(CRAFT_WEAPON_OWNED));
        EXPECT_EQ(f.weapon, rec(CRAFT_WEAPON));
        EXPECT_EQ(f.craft_pics, rec(CRAFT_SPRITES));
        EXPECT_EQ(f.hit_guard != 0, fall);
        if (fall) {
            EXPECT_EQ(f.hit_guard, rec(CRAFT_HIT_GUARD));
        }
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        g_gh_poll_count = 0;
        call(g_w.clear);
        EXPECT_EQ(polls(), std::vector<uint32_t>(6, f.clear_poll));
        drop(110, 110, 1);
        EXPECT_EQ(polls(), std::vector<uint32_t>(1, f.drop_poll));
        call(g_w.update);  // taken: the craft covers (100..132, 100..124)
        std::vector<uint32_t> want(6, f.update_poll);
        want.insert(want.begin() + 1, f.dispatch_poll);
        EXPECT_EQ(polls(), want);
        EXPECT_EQ(rd16(f.power), 1);
        EXPECT_EQ(rd8(slot(0, ITEM_ACTIVE)), 0);
        drop(110, 110, 5);
        call(g_w.draw);
        const std::vector<uint32_t> drawn = polls();
        ASSERT_GE(drawn.size(), 2u);
        EXPECT_EQ(drawn[1], f.draw_poll);
        ASSERT_EQ(g_gh_call_count, 2);
        EXPECT_EQ(g_gh_calls[0].stack[0], f.ret_kind);
        EXPECT_EQ(g_gh_calls[1].stack[0], f.ret_anim);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(g_w.draw->seg));
    }
}

TEST(CraftItems, DropFillsTheLowestFreeSlot) {
    world("st22");
    drop(5, 6, 0);  // no item
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rd8(slot(i, ITEM_ACTIVE)), 0);
    for (int i = 0; i < 6; ++i) mem_wr8(g_w.fs, slot(i, ITEM_STEP), 0x77);
    for (int i = 0; i < 6; ++i) drop((uint16_t)(100 + i), (uint16_t)(0xFFF0 + i), (uint16_t)(1 + i));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rd8(slot(i, ITEM_ACTIVE)), 1);
        EXPECT_EQ(rd8(slot(i, ITEM_STEP)), 0);
        EXPECT_EQ(rd8(slot(i, ITEM_KIND)), 1 + i);
        EXPECT_EQ(rd16(slot(i, ITEM_X)), 100 + i);
        EXPECT_EQ(rd16(slot(i, ITEM_Y)), 0xFFF0 + i);
    }
    const uint8_t phase = rd8(slot(6, 0));
    drop(1, 1, 3);  // the seventh is lost
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rd8(slot(i, ITEM_KIND)), 1 + i);
    EXPECT_EQ(rd8(slot(6, 0)), phase);
    // Busy is any nonzero byte; the freed slot 2 is the next one taken.
    mem_wr8(g_w.fs, slot(0, ITEM_ACTIVE), 255);
    mem_wr8(g_w.fs, slot(2, ITEM_ACTIVE), 0);
    drop(7, 8, 0x0104);  // only the low byte is the kind
    EXPECT_EQ(rd8(slot(2, ITEM_KIND)), 4);
    EXPECT_EQ(rd8(slot(0, ITEM_ACTIVE)), 255);
    // The "no item" test takes the whole word: 0100h files an item of kind 0.
    mem_wr8(g_w.fs, slot(4, ITEM_ACTIVE), 0);
    drop(9, 10, 0x0100);
    EXPECT_EQ(rd8(slot(4, ITEM_ACTIVE)), 1);
    EXPECT_EQ(rd8(slot(4, ITEM_KIND)), 0);
    EXPECT_EQ(rd16(slot(4, ITEM_X)), 9);
    EXPECT_EQ(rd16(slot(4, ITEM_Y)), 10);
}

// The clear frees the six slots and leaves their other bytes.
TEST(CraftItems, ClearTouchesOnlyTheActiveBytes) {
    world("st63");
    for (int i = 0; i < 6; ++i) drop(1, 2, 3);
    mem_wr8(g_w.fs, slot(6, 0), 0x99);
    call(g_w.clear);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rd8(slot(i, ITEM_ACTIVE)), 0);
        EXPECT_EQ(rd8(slot(i, ITEM_KIND)), 3);
    }
    EXPECT_EQ(rd8(slot(6, 0)), 0x99);
}

struct MoveCase {
    const char *prog;
    uint16_t x, y;
    uint16_t x_after, y_after;
    bool freed;
};

// Craft far away at (0, 0) with the item nowhere near it.
TEST(CraftItems, UpdateMovesAnimatesAndFreesPerBuild) {
    const MoveCase cases[] = {
        {"st2", 200, 202, 200, 210, false},  {"st2", 200, 203, 200, 211, true},
        {"st6", 200, 0xFFF0, 200, 0xFFF8, false}, {"st62", 200, 300, 200, 308, true},
        {"st3", 290, 150, 286, 150, false}, {"st32", 0xFFFA, 150, 0xFFF6, 150, false},
        {"st4", 0xFFF9, 150, 0xFFF5, 150, true},  {"st42", 2, 150, 0xFFFE, 150, false},
    };
    for (const MoveCase &m : cases) {
        SCOPED_TRACE(testing::Message() << m.prog << " " << m.x << "," << m.y);
        world(m.prog, 0, 0);
        mem_wr8(g_w.fs, rec(CRAFT_HIT_GUARD), 0);
        drop(m.x, m.y, 1);
        call(g_w.update);
        EXPECT_EQ(rd16(slot(0, ITEM_X)), m.x_after);
        EXPECT_EQ(rd16(slot(0, ITEM_Y)), m.y_after);
        EXPECT_EQ(rd8(slot(0, ITEM_ACTIVE)), m.freed ? 0 : 1);
        EXPECT_EQ(rd8(slot(0, ITEM_STEP)), 1);
        EXPECT_EQ(rd16(rec(CRAFT_POWER)), 0);
    }
    world("st2", 0, 0);
    drop(250, 0, 2);
    mem_wr8(g_w.fs, slot(0, ITEM_STEP), 200);  // out of range: brought back by mod 3
    call(g_w.update);
    EXPECT_EQ(rd8(slot(0, ITEM_STEP)), 201 % 3);
    for (int want : {1, 2, 0, 1}) {
        call(g_w.update);
        EXPECT_EQ(rd8(slot(0, ITEM_STEP)), want);
    }
}

struct PickCase {
    uint8_t kind;
    uint16_t power_before, power_after;
    int weapon;  // -1: unchanged (9)
    bool shield, pods;
    uint16_t shield_before = 1;
};

TEST(CraftItems, PickUpByKindAndBuild) {
    const PickCase cases[] = {
        {1, 0, 1, -1, false, false}, {1, 1, 2, -1, false, false}, {1, 2, 2, -1, false, false},
        {1, 0xFFFF, 0, -1, false, false}, {2, 0, 0, 0, false, false}, {3, 0, 0, 1, false, false},
        {4, 0, 0, 2, false, false}, {5, 0, 0, -1, true, false},  {6, 0, 0, -1, false, true},
        {7, 0, 0, -1, false, false}, {0, 0, 0, -1, false, false},
        {5, 0, 0, -1, true, false, 0xFFFF},  // a used-up shield: the whole word refilled
    };
    for (const char *prog : {"st22", "st32", "st63", "st42"}) {
        for (const PickCase &p : cases) {
            SCOPED_TRACE(testing::Message() << prog << " kind " << int(p.kind) << " power " << p.power_before);
            world(prog, 100, 100);
            const bool fall = g_w.update->build == ITEM_BUILD_FALL;
            mem_wr16(g_w.fs, rec(CRAFT_POWER), p.power_before);
            mem_wr16(g_w.fs, rec(CRAFT_SHIELD), p.shield_before);
            mem_wr8(g_w.fs, rec(CRAFT_WEAPON), 9);
            for (int w = 0; w < 3; ++w)  // weapon 1 set earlier, stays set
                mem_wr8(g_w.fs, rec((uint16_t)(CRAFT_WEAPON_OWNED + w)), w == 1 ? 1 : 0);
            mem_wr8(g_w.fs, rec(CRAFT_PODS), 0);
            mem_wr8(g_w.fs, rec(CRAFT_HIT_GUARD), 0);
            // The moved item sits inside the craft's box in both builds.
            drop(fall ? 116 : 120, fall ? 104 : 112, 0x00FF);
            mem_wr8(g_w.fs, slot(0, ITEM_KIND), p.kind);
            call(g_w.update);
            EXPECT_EQ(rd8(slot(0, ITEM_ACTIVE)), 0);
            EXPECT_EQ(rd16(rec(CRAFT_POWER)), p.power_after);
            EXPECT_EQ(rd8(rec(CRAFT_WEAPON)), p.weapon < 0 ? 9 : p.weapon);
            for (int w = 0; w < 3; ++w)
                EXPECT_EQ(rd8(rec(CRAFT_WEAPON_OWNED + w)), (w == 1 || w == p.weapon) ? 1 : 0) << w;
            EXPECT_EQ(rd16(rec(CRAFT_SHIELD)), p.shield ? 4 : p.shield_before);
            EXPECT_EQ(rd8(rec(CRAFT_PODS)), p.pods ? 1 : 0);
            EXPECT_EQ(rd8(rec(CRAFT_HIT_GUARD)), fall ? 1 : 0);
        }
    }
}

// Touching boxes do not count; one pixel of overlap does. Item box
// [x-8, x+8) x [y-6, y+6); craft box [100, 132) x [100, 124).
TEST(CraftItems, BoxesThatOnlyTouchAreNotTaken) {
    struct Edge {
        uint16_t x, y;
        bool taken;
    };
    const Edge edges[] = {
        {92, 112, false}, {93, 112, true}, {140, 112, false}, {139, 112, true},
        {116, 94, false}, {116, 95, true}, {116, 130, false}, {116, 129, true},
    };
    for (const Edge &e : edges) {
        SCOPED_TRACE(testing::Message() << e.x << "," << e.y);
        world("st3", 100, 100);
        drop((uint16_t)(e.x + 4), e.y, 5);  // drifts 4 left first
        call(g_w.update);
        EXPECT_EQ(rd8(slot(0, ITEM_ACTIVE)), e.taken ? 0 : 1);
    }
    // A falling item freed by the bound is still taken in the same pass.
    world("st2", 100, 190);
    drop(116, 205, 6);
    call(g_w.update);
    EXPECT_EQ(rd16(slot(0, ITEM_Y)), 213);
    EXPECT_EQ(rd8(rec(CRAFT_PODS)), 1);
}

struct DrawCall {
    uint16_t x, y, pic;
};

TEST(CraftItems, DrawsKindThenAnimationPicture) {
    for (const char *prog : {"st2", "st4"}) {
        SCOPED_TRACE(prog);
        world(prog);
        const bool corner = g_w.draw->build == ITEM_BUILD_FALL;
        drop(100, 50, 1);
        drop(7, 8, 9);
        drop(0xFFF6, 300, 200);
        mem_wr8(g_w.fs, slot(1, ITEM_ACTIVE), 0);
        mem_wr8(g_w.fs, slot(2, ITEM_STEP), 2);
        mem_wr8(g_w.fs, slot(2, ITEM_ACTIVE), 255);
        call(g_w.draw);
        const DrawCall want[] = {
            {(uint16_t)(corner ? 107 : 100), (uint16_t)(corner ? 55 : 50), 1 * 10}, {100, 50, 70},
            {(uint16_t)(corner ? 0xFFFD : 0xFFF6), (uint16_t)(corner ? 305 : 300), 2000}, {0xFFF6, 300, 90},
        };
        ASSERT_EQ(g_gh_call_count, 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(gh_arg(g_gh_calls[i], 0), want[i].x);
            EXPECT_EQ(gh_arg(g_gh_calls[i], 1), want[i].y);
            EXPECT_EQ(gh_arg(g_gh_calls[i], 2), (uint16_t)(ITEM_PICS + want[i].pic));
            EXPECT_EQ(gh_arg(g_gh_calls[i], 3), g_w.ps);
            EXPECT_EQ(gh_arg(g_gh_calls[i], 4), 0);
        }
    }
    // A picture table near the end of its segment wraps inside it.
    world("st62");
    mem_wr16(g_w.fs, g_w.clear->pictures, 0xFFF0);
    drop(1, 1, 2);
    call(g_w.draw);
    EXPECT_EQ(gh_arg(g_gh_calls[0], 2), 0x0004);
}


}  // namespace
