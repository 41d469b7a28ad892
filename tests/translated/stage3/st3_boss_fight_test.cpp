// The boss fight's picture of st3 on the guest harness with recording fakes
// at the row copies, the blits and rand: the sky, the ground bands for
// several horizons, the boss's sprites by part strength, and the hit flash
// by the random draw. Each DGROUP word the routine reads names a paragraph
// of its own, holding its variables; every other word's paragraph holds
// decoys at the same offsets (game over, another colour, other tables,
// broken parts, another hit and score), so a read or write through the
// wrong word shows.
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"

namespace {

constexpr uint16_t BANKS_SEG = 0x5000, DECOY_SEG = 0x5800;
// The boss bank's table as the normal draws' word names it, and as the
// flash draws' word names it.
constexpr uint16_t BANK_BACKDROP = 0x0000, BANK_BOSS = 0x0200, BANK_BOSS_FLASH = 0x0400;

// The routine's DGROUP words, as its description's table gives them.
enum Word { W_PHASE, W_FLASH, W_BACKDROP, W_BOSS_RECORD, W_BOSS, W_SCORE, W_BOSS_FLASH, WORDS };
constexpr uint16_t kWordAt[WORDS] = {0x0B0C, 0x0BA2, 0x0BDE, 0x0BE0, 0x0BE2, 0x0BE4, 0x0BE6};
constexpr uint16_t para(int w) { return (uint16_t)(0x6000 + 0x120 * w); }

enum : uint16_t {
    F_STRENGTH = 0x09E0,
    F_HIT_PART = 0x09EC,
    F_PIECES_X = 0x09F3,
    F_PIECES_Y = 0x0A03,
    F_BACKDROP = 0x0A4C,
    F_SCORE = 0x0978,
    F_PHASE = 0x0DB6,
    F_BOSS = 0x1132,
    F_FLASH = 0x113E,
    D_HORIZON = 0x004A,
};

struct Call {
    std::string what;
    uint16_t ret;
    uint16_t args[8];
};

std::vector<Call> g_log;
uint16_t g_rand;

// The word's value on its own paragraph, the decoy on every other one.
void put8(int own, uint16_t off, uint8_t v, uint8_t decoy) {
    for (int w = 0; w < WORDS; ++w) mem_wr8(para(w), off, w == own ? v : decoy);
}
void put16(int own, uint16_t off, uint16_t v, uint16_t decoy) {
    for (int w = 0; w < WORDS; ++w) mem_wr16(para(w), off, w == own ? v : decoy);
}
void set_phase(uint8_t v) { put8(W_PHASE, F_PHASE, v, v == 4 ? 2 : 4); }
void set_hit(uint8_t v) { put8(W_BOSS_RECORD, F_HIT_PART, v, v ? 0 : 3); }
void set_strength(int part, int16_t v) {
    put16(W_BOSS_RECORD, (uint16_t)(F_STRENGTH + 2 * part), (uint16_t)v, (uint16_t)(v > 0 ? -1 : 500));
}
constexpr uint16_t DECOY_SCORE_LOW = 0x2222, DECOY_SCORE_HIGH = 0x1111;
void set_score(uint16_t low, uint16_t high) {
    put16(W_SCORE, F_SCORE, low, DECOY_SCORE_LOW);
    put16(W_SCORE, F_SCORE + 2, high, DECOY_SCORE_HIGH);
}
uint8_t hit() { return mem_rd8(para(W_BOSS_RECORD), F_HIT_PART); }
uint16_t score(int half) { return mem_rd16(para(W_SCORE), (uint16_t)(F_SCORE + 2 * half)); }

// The routine wrote the hit and the score through their own words only.
void expect_decoys_kept(uint8_t hit_decoy) {
    for (int w = 0; w < WORDS; ++w) {
        if (w != W_BOSS_RECORD) {
            EXPECT_EQ(mem_rd8(para(w), F_HIT_PART), hit_decoy) << w;
        }
        if (w != W_SCORE) {
            EXPECT_EQ(mem_rd16(para(w), F_SCORE), DECOY_SCORE_LOW) << w;
            EXPECT_EQ(mem_rd16(para(w), F_SCORE + 2), DECOY_SCORE_HIGH) << w;
        }
    }
}

void record(CpuContext *c, const char *what) {
    Call e;
    e.what = what;
    e.ret = mem_rd16(c->SS, c->SP);
    for (int i = 0; i < 8; ++i) e.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    g_log.push_back(e);
    c->SP = (uint16_t)(c->SP + 4);
}

void fake_sky(CpuContext *c) { record(c, "sky"); }
void fake_band(CpuContext *c) { record(c, "band"); }
void fake_corner(CpuContext *c) { record(c, "corner"); }
void fake_silhouette(CpuContext *c) { record(c, "silhouette"); }
void fake_rand(CpuContext *c) {
    record(c, "rand");
    c->AX = g_rand;
}

void start(CpuContext *c) {
    gh_reset(c);
    g_log.clear();
    g_rand = 0;
    far_register(0x091B, 0x23B4, fake_sky, "sky");
    far_register(0x091B, 0x264C, fake_band, "band");
    far_register(0x0CD0, 0x01CF, fake_corner, "corner");
    far_register(0x0CD0, 0x0A01, fake_silhouette, "silhouette");
    far_register(do2_module_find("st3")->crt_seg, 0x23B8, fake_rand, "rand");
    gh_register("st3");
    c->DS = rt_seg(do2_module_find("st3")->dgroup);
    for (int w = 0; w < WORDS; ++w) mem_wr16(c->DS, kWordAt[w], para(w));
    set_phase(0);
    put16(W_FLASH, F_FLASH, 0x0133, 0x0DEC);
    put16(W_BACKDROP, F_BACKDROP, BANK_BACKDROP, 0x0700);
    put16(W_BACKDROP, F_BACKDROP + 2, BANKS_SEG, DECOY_SEG);
    for (int w = 0; w < WORDS; ++w) {
        mem_wr16(para(w), F_BOSS, w == W_BOSS ? BANK_BOSS : w == W_BOSS_FLASH ? BANK_BOSS_FLASH : 0x0800);
        mem_wr16(para(w), F_BOSS + 2, w == W_BOSS || w == W_BOSS_FLASH ? BANKS_SEG : DECOY_SEG);
    }
    static const int16_t kStrength[4] = {600, 600, 600, 700};
    for (int i = 0; i < 4; ++i) set_strength(i, kStrength[i]);
    set_hit(0);
    for (int i = 0; i < 8; ++i) {
        put16(W_BOSS_RECORD, (uint16_t)(F_PIECES_X + 2 * i), (uint16_t)(100 + i), (uint16_t)(300 + i));
        put16(W_BOSS_RECORD, (uint16_t)(F_PIECES_Y + 2 * i), (uint16_t)(50 + i), (uint16_t)(150 + i));
    }
    set_score(0, 0);
    mem_wr8(c->DS, D_HORIZON, 116);
}

int run(CpuContext *c) {
    const uint8_t hit_decoy = mem_rd8(para(W_PHASE), F_HIT_PART);
    const int code = gh_trap_far_call(c, 0x0000, 0x151D);
    expect_decoys_kept(hit_decoy);
    return code;
}

std::vector<const Call *> calls(const char *what) {
    std::vector<const Call *> v;
    for (const Call &e : g_log)
        if (e.what == what) v.push_back(&e);
    return v;
}

TEST(St3BossFight, Registers) { gh_expect_program_registers("st3", 0x0000, 0x151D); }

TEST(St3BossFight, GameOverDrawsNothing) {
    CpuContext c;
    start(&c);
    set_phase(4);
    set_hit(2);
    set_score(77, 0);
    ASSERT_EQ(run(&c), 0);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(hit(), 2);
    EXPECT_EQ(score(0), 77);
}

// The sky four times 80 apart; the six bands from the horizon to row 199,
// farthest first.
TEST(St3BossFight, SkyAndBands) {
    struct Case {
        uint8_t horizon;
        uint16_t tops[6], heights[6];
    };
    const Case cases[] = {
        {116, {116, 120, 128, 140, 156, 176}, {4, 8, 12, 16, 20, 24}},
        {54, {54, 60, 73, 93, 120, 154}, {6, 13, 20, 27, 34, 46}},
        {199, {199, 199, 199, 199, 199, 199}, {0, 0, 0, 0, 0, 1}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE((int)k.horizon);
        CpuContext c;
        start(&c);
        mem_wr8(c.DS, D_HORIZON, k.horizon);
        ASSERT_EQ(run(&c), 0);
        const auto sky = calls("sky");
        ASSERT_EQ(sky.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sky[i]->args[0], 80 * i);
            EXPECT_EQ(sky[i]->args[1], 0);
            EXPECT_EQ(sky[i]->args[2], 0);
            EXPECT_EQ(sky[i]->args[3], 116);
            EXPECT_EQ(sky[i]->args[4], BANK_BACKDROP);
            EXPECT_EQ(sky[i]->args[5], BANKS_SEG);
            EXPECT_EQ(sky[i]->ret, 0x1562);
        }
        const auto bands = calls("band");
        ASSERT_EQ(bands.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(bands[i]->args[0], 0);
            EXPECT_EQ(bands[i]->args[1], 0);
            EXPECT_EQ(bands[i]->args[2], 0);
            EXPECT_EQ(bands[i]->args[3], k.tops[i]) << i;
            EXPECT_EQ(bands[i]->args[4], k.heights[i]) << i;
            EXPECT_EQ(bands[i]->args[5], BANK_BACKDROP + 10 * (6 - i)) << i;
            EXPECT_EQ(bands[i]->ret, 0x15DE);
        }
        EXPECT_EQ(g_log.size(), 4u + 6u + 19u);
    }
}

// The boss: a part's overlay while its strength is above 0, its base from
// the call site of its state; the pieces from the boss record.
TEST(St3BossFight, BossSpritesByPartStrength) {
    struct Case {
        int16_t strength[4];
        std::vector<uint16_t> items;
        std::vector<uint16_t> base_rets;
    };
    const Case cases[] = {
        {{600, 600, 600, 700}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 10, 9, 9, 9, 10}, {0x1642, 0x16CF, 0x175C, 0x17E9}},
        {{0, 1, -10, 700}, {0, 2, 3, 4, 6, 7, 8, 9, 9, 9, 9, 9, 10, 9, 9, 9, 10}, {0x161D, 0x16CF, 0x1730, 0x17E9}},
    };
    for (const Case &k : cases) {
        CpuContext c;
        start(&c);
        for (int i = 0; i < 4; ++i) set_strength(i, k.strength[i]);
        ASSERT_EQ(run(&c), 0);
        std::vector<uint16_t> items;
        for (const Call *e : calls("corner")) items.push_back((uint16_t)((e->args[2] - BANK_BOSS) / 10));
        EXPECT_EQ(items, k.items);
        std::vector<uint16_t> base_rets;
        for (const Call *e : calls("corner"))
            if (e->args[2] - BANK_BOSS < 80 && (e->args[2] - BANK_BOSS) / 10 % 2 == 0) base_rets.push_back(e->ret);
        EXPECT_EQ(base_rets, k.base_rets);
        const auto corner = calls("corner");
        // The first follower of group 0 and the head of group 1.
        for (const Call *e : corner) {
            if (e->ret == 0x18C0) {
                EXPECT_EQ(e->args[0], 101);
                EXPECT_EQ(e->args[1], 51);
            }
            if (e->ret == 0x1A25) {
                EXPECT_EQ(e->args[0], 104);
                EXPECT_EQ(e->args[1], 54);
                EXPECT_EQ(e->args[2], BANK_BOSS + 100);
            }
            if (e->ret == 0x1642) {
                EXPECT_EQ(e->args[0], 257);
                EXPECT_EQ(e->args[1], 5);
            }
            EXPECT_EQ(e->args[3], BANKS_SEG);
            EXPECT_EQ(e->args[4], 0);
        }
    }
}

// A pending hit flashes the body when rand mod 100 is 60 or more: 100
// points with the carry, the silhouettes of items 0-8, the hit cleared;
// at 59 nothing (rand answered at and around 100 and 200); without a hit
// rand is not called.
TEST(St3BossFight, HitFlash) {
    struct Case {
        uint8_t hit;
        uint16_t rand;
        int16_t strength1;
        bool flash;
    };
    const Case cases[] = {{3, 60, 600, true},  {3, 159, 600, false}, {1, 32699, 0, true}, {0, 60, 600, false},
                          {3, 100, 600, false}, {3, 160, 600, true}, {3, 259, 600, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "hit " << (int)k.hit << " rand " << k.rand);
        CpuContext c;
        start(&c);
        set_hit(k.hit);
        set_strength(1, k.strength1);
        set_score(65500, 2);
        g_rand = k.rand;
        ASSERT_EQ(run(&c), 0);
        EXPECT_EQ(calls("rand").size(), k.hit ? 1u : 0u);
        if (k.hit) {
            ASSERT_GE(calls("rand").size(), 1u);
            EXPECT_EQ(calls("rand")[0]->ret, 0x1A40);
        }
        const auto sil = calls("silhouette");
        if (!k.flash) {
            EXPECT_TRUE(sil.empty());
            EXPECT_EQ(hit(), k.hit);
            EXPECT_EQ(score(0), 65500);
            continue;
        }
        std::vector<uint16_t> items, rets;
        for (const Call *e : sil) {
            items.push_back((uint16_t)((e->args[2] - BANK_BOSS_FLASH) / 10));
            EXPECT_EQ(e->args[3], BANKS_SEG);
            rets.push_back(e->ret);
            EXPECT_EQ(e->args[5], 0x0133);
            EXPECT_EQ(e->args[4], 0);
        }
        const std::vector<uint16_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8}, broken = {0, 1, 2, 4, 5, 6, 7, 8};
        ASSERT_EQ(items, k.strength1 > 0 ? all : broken);
        ASSERT_FALSE(rets.empty());
        EXPECT_EQ(rets.front(), 0x1A89);
        EXPECT_EQ(rets.back(), 0x1C55);
        EXPECT_EQ(score(0), 64);
        EXPECT_EQ(score(1), 3);
        EXPECT_EQ(hit(), 0);
    }
}

// Piece j of group g as the fixture places it: x 100 + 4g + j, y 50 + 4g + j.
constexpr int px(int g, int j) { return 100 + 4 * g + j; }
constexpr int py(int g, int j) { return 50 + 4 * g + j; }

// Every draw site of the boss with its arguments, for intact and broken
// parts, with and without the flash: the boss layout's x, y and item at
// each return address (the base's by its part's state), mirror flag 0,
// and the flash's silhouettes of rows 1-9 in the flash colour.
TEST(St3BossFight, EveryDrawSiteWithItsPlace) {
    const struct Site {
        int order, item, x, y;
        int part;      // the part whose strength the row depends on, -1 none
        bool overlay;  // drawn only while that part is intact; else a base whose call site tells its state
        uint16_t ret_broken, ret_intact, flash_ret;
    } kSites[] = {
        {1, 0, 257, 5, 0, false, 0x161D, 0x1642, 0x1A89},
        {2, 1, 254, 22, 0, true, 0x166B, 0x166B, 0x1ACA},
        {3, 2, 260, 57, 1, false, 0x16A3, 0x16CF, 0x1AFC},
        {4, 3, 259, 56, 1, true, 0x16F8, 0x16F8, 0x1B3D},
        {5, 4, 230, 137, 2, false, 0x1730, 0x175C, 0x1B6F},
        {6, 5, 231, 140, 2, true, 0x1785, 0x1785, 0x1BB0},
        {7, 6, 208, 169, 3, false, 0x17BD, 0x17E9, 0x1BE2},
        {8, 7, 208, 169, 3, true, 0x1812, 0x1812, 0x1C23},
        {9, 8, 43, 178, -1, false, 0x183B, 0x183B, 0x1C55},
        {10, 9, 188, 157, -1, false, 0x1864, 0x1864, 0},
        {11, 9, 208, 135, -1, false, 0x188D, 0x188D, 0},
        {12, 9, px(0, 1), py(0, 1), -1, false, 0x18C0, 0x18C0, 0},
        {13, 9, px(0, 2), py(0, 2), -1, false, 0x18F3, 0x18F3, 0},
        {14, 9, px(0, 3), py(0, 3), -1, false, 0x1926, 0x1926, 0},
        {15, 10, px(0, 0), py(0, 0), -1, false, 0x1959, 0x1959, 0},
        {16, 9, px(1, 1), py(1, 1), -1, false, 0x198C, 0x198C, 0},
        {17, 9, px(1, 2), py(1, 2), -1, false, 0x19BF, 0x19BF, 0},
        {18, 9, px(1, 3), py(1, 3), -1, false, 0x19F2, 0x19F2, 0},
        {19, 10, px(1, 0), py(1, 0), -1, false, 0x1A25, 0x1A25, 0},
    };
    const struct {
        int16_t strength[4];
        bool flash;
    } kCases[] = {{{600, 600, 600, 700}, false}, {{0, 1, -10, 700}, false}, {{600, 0, 600, -1}, true}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.strength[0] << " " << k.strength[1] << " " << k.strength[2] << " "
                                        << k.strength[3] << (k.flash ? " flash" : ""));
        CpuContext c;
        start(&c);
        for (int i = 0; i < 4; ++i) set_strength(i, k.strength[i]);
        if (k.flash) {
            set_hit(2);
            g_rand = 60;
        }
        ASSERT_EQ(run(&c), 0);
        std::vector<std::vector<int>> want, want_flash, drawn, flashed;
        for (const Site &t : kSites) {
            const bool intact = t.part >= 0 && k.strength[t.part] > 0;
            if (t.overlay && !intact) continue;
            want.push_back({t.order, t.part < 0 || intact ? t.ret_intact : t.ret_broken, t.x, t.y,
                            BANK_BOSS + 10 * t.item, BANKS_SEG, 0});
            if (k.flash && t.flash_ret)
                want_flash.push_back({t.order, t.flash_ret, t.x, t.y, BANK_BOSS_FLASH + 10 * t.item, BANKS_SEG, 0, 0x0133});
        }
        // Each call beside the row it answers, in order.
        size_t n = 0;
        for (const Call *e : calls("corner")) {
            const int order = n < want.size() ? want[n++][0] : 0;
            drawn.push_back({order, e->ret, (int16_t)e->args[0], (int16_t)e->args[1], e->args[2], e->args[3], e->args[4]});
        }
        n = 0;
        for (const Call *e : calls("silhouette")) {
            const int order = n < want_flash.size() ? want_flash[n++][0] : 0;
            flashed.push_back({order, e->ret, (int16_t)e->args[0], (int16_t)e->args[1], e->args[2], e->args[3], e->args[4],
                               e->args[5]});
        }
        EXPECT_EQ(drawn, want);
        EXPECT_EQ(flashed, want_flash);
    }
}

}  // namespace
