// Fixture of the boss-fight tests: the program's registration with recording
// fakes at the fire, aim, direction, explosion, contact and fall routines, a
// scripted rand, the program's DGROUP words planted with its far data
// paragraph, a synthetic 91-word sine table for the program's real sine
// routine, and the sprite tables the routines read sizes from.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"

namespace boss_test {

constexpr uint16_t LOW = 0x3000;     // absolute: the segment of the small DGROUP-word variables
constexpr uint16_t SPRITES = 0x3400; // absolute: the sprite tables
constexpr uint16_t CRAFT_TABLE = 0x0000, BOSS_TABLE = 0x0200;

// The callees a test fakes, by relative address; 0:0 where a program has none.
struct Callees {
    uint16_t fire_seg, fire_off;
    uint16_t spawn_seg, spawn_off;
    uint16_t contact_seg, contact_off;
    uint16_t fall_seg, fall_off;
    uint16_t crt_seg, rand_off;
    uint16_t aim_seg, aim_off;
    uint16_t vel_seg, vel_off;
};

enum Kind { FIRE, SPAWN, CONTACT, FALL, RAND, AIM, VEL, KINDS };

inline int g_fake[KINDS];
inline std::vector<uint16_t> g_rand_values;
inline size_t g_rand_next;
inline uint16_t g_aim_result;
inline Callees g_callees;

inline void next_rand(CpuContext *) {
    g_gh_fakes[g_fake[RAND]].ax = g_rand_next < g_rand_values.size() ? g_rand_values[g_rand_next] : 0;
    ++g_rand_next;
}

inline void fakes() {
    const Callees &k = g_callees;
    for (int &f : g_fake) f = -1;
    g_fake[FIRE] = gh_fake(k.fire_seg, k.fire_off, "fire", GH_RET_FAR);
    g_fake[SPAWN] = gh_fake(k.spawn_seg, k.spawn_off, "spawn", GH_RET_FAR);
    g_fake[CONTACT] = gh_fake(k.contact_seg, k.contact_off, "contact", GH_RET_FAR);
    if (k.fall_seg || k.fall_off) g_fake[FALL] = gh_fake(k.fall_seg, k.fall_off, "fall", GH_RET_FAR);
    g_fake[RAND] = gh_fake(k.crt_seg, k.rand_off, "rand", GH_RET_FAR, 0, -1, next_rand);
    if (k.aim_seg || k.aim_off) g_fake[AIM] = gh_fake(k.aim_seg, k.aim_off, "aim", GH_RET_FAR, 0, -1, [](CpuContext *) {
            g_gh_fakes[g_fake[AIM]].ax = g_aim_result;
        });
}

// Quarter-wave table: round(10000 x sin(d degrees)).
inline int16_t table_sine(int d) { return (int16_t)std::lround(10000.0 * std::sin(d * M_PI / 180.0)); }

// What the program's sine routine gives for `angle`: reduced modulo 360
// (signed) and folded with the sign of its half-turn.
inline int16_t model_sine(int16_t angle) {
    int a = angle % 360, sign = 1;
    if (a > 180) {
        a -= 180;
        sign = -1;
    }
    if (a > 90) a = 180 - a;
    return (int16_t)(sign * (a >= 0 ? table_sine(a) : 0));
}

// A fresh machine with `prog` registered behind the fakes; `far_words` get
// the far data paragraph, `low_words` the LOW segment; the sine table at
// DS:sine_table; rand answers `rands` in order.
inline void start(CpuContext *c, const char *prog, const Callees &k, uint16_t far_seg_rel,
                  std::initializer_list<uint16_t> far_words, std::initializer_list<uint16_t> low_words,
                  uint16_t sine_table, std::vector<uint16_t> rands = {}) {
    g_callees = k;
    g_rand_values = rands;
    g_rand_next = 0;
    gh_reset(c);
    fakes();
    gh_register(prog);
    for (uint16_t w : far_words) mem_wr16(c->DS, w, rt_seg(far_seg_rel));
    for (uint16_t w : low_words) mem_wr16(c->DS, w, LOW);
    for (int d = 0; d <= 90; ++d) mem_wr16(c->DS, (uint16_t)(sine_table + 2 * d), (uint16_t)table_sine(d));
}

// A table of 10-byte BankItem entries with the given sizes.
inline void sprite_table(uint16_t at, std::initializer_list<std::pair<uint16_t, uint16_t>> sizes) {
    uint16_t off = at;
    for (auto s : sizes) {
        mem_wr16(SPRITES, off, s.first);
        mem_wr16(SPRITES, (uint16_t)(off + 2), s.second);
        off = (uint16_t)(off + 10);
    }
}

// The recorded calls of one kind, each as its argument words.
inline std::vector<std::vector<int16_t>> calls(Kind kind, int args) {
    std::vector<std::vector<int16_t>> out;
    for (int i = 0; i < g_gh_call_count; ++i) {
        const GhCall &g = g_gh_calls[i];
        if (g.fake != g_fake[kind]) continue;
        std::vector<int16_t> a;
        for (int j = 0; j < args; ++j) a.push_back((int16_t)gh_arg(g, j));
        out.push_back(a);
    }
    return out;
}

inline int count(Kind kind) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count; ++i) n += g_gh_calls[i].fake == g_fake[kind];
    return n;
}

// The kinds of the recorded calls in order (FIRE, SPAWN, ...), for the order
// of rand draws against the other calls.
inline std::vector<int> sequence() {
    std::vector<int> out;
    for (int i = 0; i < g_gh_call_count; ++i)
        for (int k = 0; k < KINDS; ++k)
            if (g_fake[k] >= 0 && g_gh_calls[i].fake == g_fake[k]) out.push_back(k);
    return out;
}

// A far call with no arguments that must give SI, DI and BP back and leave SP.
inline void run(CpuContext *c, uint16_t seg, uint16_t off) {
    c->SI = 0x1111;
    c->DI = 0x2222;
    c->BP = 0x3333;
    gh_push_args(c, {});
    gh_far_call(c, seg, off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->SI, 0x1111);
    EXPECT_EQ(c->DI, 0x2222);
    EXPECT_EQ(c->BP, 0x3333);
}

}  // namespace boss_test
