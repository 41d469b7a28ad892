// The drawing of shots and weapon objects over its nine copies, through
// recording fakes at the centred and the corner sprite entries: the picture
// of each draw, its point, the entry chosen by the record, the order, and the
// hit marker drawn once and freed.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/shots/shot_calls.h"
#include "tests/translated/shots/shot_rows.h"

namespace {

// Figures of the copy table: the picture and weapon words, the return
// offsets (hit marker, shot, missile point, bomb, corner) and the loop polls
// (shots, missile points, weapons).
struct DrawFigures {
    const char *prog;
    uint16_t pictures_word, weapon_word;
    uint16_t rets[5];
    uint32_t polls[3];
};
const DrawFigures kFigures[] = {
    {"st2", 0x0D7E, 0x0D80, {0x2A41, 0x2AC4, 0x2B88, 0x2C13, 0x2C75}, {0x78FF, 0x79C3, 0x7AB0}},
    {"st22", 0x0DD0, 0x0DD2, {0x3486, 0x3509, 0x35CD, 0x3658, 0x36BA}, {0x80C4, 0x8188, 0x8275}},
    {"st3", 0x0D44, 0x0D46, {0x2AAB, 0x2B2E, 0x2BF2, 0x2C7D, 0x2CDF}, {0x6C29, 0x6CED, 0x6DDA}},
    {"st32", 0x0D64, 0x0D66, {0x3AA7, 0x3B2A, 0x3BEE, 0x3C79, 0x3CDB}, {0x8875, 0x8939, 0x8A26}},
    {"st4", 0x0D54, 0x0D56, {0x3A76, 0x3AF9, 0x3BBD, 0x3C48, 0x3CAA}, {0x8164, 0x8228, 0x8315}},
    {"st42", 0x0D4E, 0x0D50, {0x39FE, 0x3A81, 0x3B45, 0x3BD0, 0x3C32}, {0x81BC, 0x8280, 0x836D}},
    {"st6", 0x0CE2, 0x0CE4, {0x2A20, 0x2AA3, 0x2B67, 0x2BF2, 0x2C54}, {0x610E, 0x61D2, 0x62BF}},
    {"st62", 0x0D60, 0x0D62, {0x346B, 0x34EE, 0x35B2, 0x363D, 0x369F}, {0x68B9, 0x697D, 0x6A6A}},
    {"st63", 0x0D42, 0x0D44, {0x33D8, 0x345B, 0x351F, 0x35AA, 0x360C}, {0x6C36, 0x6CFA, 0x6DE7}},
};

constexpr uint16_t PIC_SEG_REL = 0x5000, PICS = 0xFF80;  // items from 13 on wrap inside the segment

struct World {
    CpuContext c;
    const ShotDrawRow *k;
    uint16_t fs, ps;
    int centred, corner;
};
World g_w;

uint16_t shot(int i, uint16_t field) { return (uint16_t)(g_w.k->shot_table + 19 * i + field); }
uint16_t weapon(int i, uint16_t field) { return (uint16_t)(WEAPON_TABLE + 39 * i + field); }
void wr16(uint16_t off, uint16_t v) { mem_wr16(g_w.fs, off, v); }
void wr8(uint16_t off, uint8_t v) { mem_wr8(g_w.fs, off, v); }

void world(const char *prog, uint16_t level = 0) {
    g_w = World{};
    for (const ShotDrawRow &r : kShotDrawRows)
        if (std::strcmp(r.prog, prog) == 0) g_w.k = &r;
    ASSERT_NE(g_w.k, nullptr) << prog;
    CpuContext &c = g_w.c;
    gh_reset(&c);
    g_w.centred = gh_fake(g_w.k->sprite_seg, g_w.k->centred, "centred", GH_RET_FAR);
    g_w.corner = gh_fake(g_w.k->sprite_seg, g_w.k->corner, "corner", GH_RET_FAR);
    gh_register(prog);
    c.DS = c.SS = rt_seg(do2_module_find(prog)->dgroup);
    g_w.fs = rt_seg(g_w.k->far_para);
    g_w.ps = rt_seg(PIC_SEG_REL);
    for (uint16_t w : {g_w.k->level_word, g_w.k->shot_word, (uint16_t)(g_w.k->shot_word + 2),
                       (uint16_t)(g_w.k->shot_word + 4)})
        mem_wr16(c.DS, w, g_w.fs);
    wr16(g_w.k->shots, PICS);
    wr16((uint16_t)(g_w.k->shots + 2), g_w.ps);
    wr16(g_w.k->level, level);
    for (int i = 0; i < 20; ++i) wr16(shot(i, SHOT_STATE), 0);
    for (int i = 0; i < 6; ++i) wr16(weapon(i, WEAPON_STATE), 0);
}

struct Drawn {
    char entry;  // 'c' centred, 'k' corner
    uint16_t item, x, y;
    bool operator==(const Drawn &o) const { return entry == o.entry && item == o.item && x == o.x && y == o.y; }
};
std::ostream &operator<<(std::ostream &os, const Drawn &d) {
    return os << d.entry << " item " << d.item << " at " << (int16_t)d.x << "," << (int16_t)d.y;
}

std::vector<Drawn> draw() {
    g_gh_call_count = 0;
    shot_call(&g_w.c, g_w.k->seg, g_w.k->off);
    std::vector<Drawn> v;
    for (int i = 0; i < g_gh_call_count; ++i) {
        const GhCall &k = g_gh_calls[i];
        const uint16_t item = (uint16_t)((uint16_t)(gh_arg(k, 2) - PICS) / 10);
        EXPECT_EQ(gh_arg(k, 2), (uint16_t)(PICS + 10 * item));
        EXPECT_EQ(gh_arg(k, 3), g_w.ps);
        EXPECT_EQ(gh_arg(k, 4), 0);  // never mirrored
        v.push_back({k.fake == g_w.centred ? 'c' : 'k', item, gh_arg(k, 0), gh_arg(k, 1)});
    }
    return v;
}

TEST(ShotDraw, EveryCopyMatchesItsFigures) {
    ASSERT_EQ(std::size(kShotDrawRows), std::size(kFigures));
    for (const DrawFigures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        world(f.prog, 1);
        EXPECT_EQ(f.pictures_word, g_w.k->shot_word + 2);
        EXPECT_EQ(f.weapon_word, g_w.k->shot_word + 4);
        wr16(shot(0, SHOT_STATE), 1);
        wr8(shot(0, SHOT_SPRITE), SHOT_HIT_MARKER);
        wr16(shot(1, SHOT_STATE), 1);
        wr8(shot(1, SHOT_SPRITE), 2);
        for (int i = 0; i < 3; ++i) {
            wr16(weapon(i, WEAPON_STATE), 10);
            wr8(weapon(i, WEAPON_KIND), (uint8_t)i);
            wr8(weapon(i, WEAPON_SPRITE), 12);
        }
        shot_poll_every_point();
        const std::vector<Drawn> d = draw();
        ASSERT_EQ(d.size(), 10u);
        const uint16_t rets[] = {f.rets[0], f.rets[1], f.rets[2], f.rets[2], f.rets[2],
                                 f.rets[2], f.rets[2], f.rets[2], f.rets[3], f.rets[4]};
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(g_gh_calls[i].stack[0], rets[i]) << i;
            EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(g_w.k->seg));
        }
        std::vector<uint32_t> want(20, f.polls[0]);
        want.push_back(f.polls[2]);
        want.insert(want.end(), 6, f.polls[1]);
        want.insert(want.end(), 5, f.polls[2]);
        EXPECT_EQ(shot_polls(), want);
    }
}

// Shots by picture power x 4 + step, the hit marker once; weapons by kind.
TEST(ShotDraw, PicturesPointsAndEntries) {
    for (const char *prog : {"st22", "st42", "st6"}) {
        SCOPED_TRACE(prog);
        world(prog, 2);
        EXPECT_TRUE(draw().empty());
        wr16(shot(3, SHOT_STATE), 0x0100);  // a high byte alone is live
        wr8(shot(3, SHOT_SPRITE), 2);
        wr16(shot(3, SHOT_X), (uint16_t)-20);
        wr16(shot(3, SHOT_Y), 77);
        // The marker's state word with both bytes set: its clear takes the
        // whole word, or the high byte left alone keeps the shot live.
        wr16(shot(9, SHOT_STATE), 0x0103);
        wr8(shot(9, SHOT_SPRITE), SHOT_HIT_MARKER);
        wr16(shot(9, SHOT_X), 5);
        wr16(shot(9, SHOT_Y), 6);
        // A missile of six points, a bomb, the special weapon and kind 7.
        wr16(weapon(1, WEAPON_STATE), 10);
        wr8(weapon(1, WEAPON_KIND), 0);
        wr8(weapon(1, WEAPON_SPRITE), 12);
        for (int k = 0; k < 6; ++k) {
            wr16(weapon(1, (uint16_t)(WEAPON_X + 2 * k)), (uint16_t)(100 + k));
            wr16(weapon(1, (uint16_t)(WEAPON_Y + 2 * k)), (uint16_t)(200 + k));
        }
        const uint8_t kinds[][2] = {{2, 1}, {3, 2}, {5, 7}};
        for (const auto &w : kinds) {
            wr16(weapon(w[0], WEAPON_STATE), 30);
            wr8(weapon(w[0], WEAPON_KIND), w[1]);
            wr8(weapon(w[0], WEAPON_SPRITE), (uint8_t)(15 + w[0]));
            wr16(weapon(w[0], WEAPON_X), (uint16_t)(w[0] * 10));
            wr16(weapon(w[0], WEAPON_Y), (uint16_t)(w[0] * 11));
        }
        const std::vector<Drawn> want = {
            {'c', 10, (uint16_t)-20, 77}, {'c', 21, 5, 6},     {'c', 12, 100, 200}, {'c', 12, 101, 201},
            {'c', 13, 102, 202},          {'c', 13, 103, 203}, {'c', 14, 104, 204}, {'c', 14, 105, 205},
            {'c', 17, 20, 22},            {'k', 18, 30, 33},   {'k', 20, 50, 55},
        };
        EXPECT_EQ(draw(), want);
        EXPECT_EQ(mem_rd16(g_w.fs, shot(9, SHOT_STATE)), 0);
        EXPECT_EQ(mem_rd16(g_w.fs, shot(3, SHOT_STATE)), 0x0100);
        std::vector<Drawn> again = draw();
        ASSERT_EQ(again.size(), want.size() - 1);
        EXPECT_EQ(again[1], want[2]);
        // Power 0: the step is the picture.
        wr16(g_w.k->level, 0);
        const std::vector<Drawn> step = draw();
        ASSERT_GE(step.size(), 1u);
        EXPECT_EQ(step[0], (Drawn{'c', 2, (uint16_t)-20, 77}));
    }
}

}  // namespace
