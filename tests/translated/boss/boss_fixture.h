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

// Guest variables that the fire, spawn, contact, fall and extra fakes read
// when they are called, so that a test sees what a callee would see at that
// moment (a countdown before or after the caller's own subtraction).
struct Watch {
    uint16_t seg, off;
    bool word;
};
inline std::vector<Watch> g_watch;
struct Seen {
    int kind;                     // a Kind, or KINDS + n for extra fake n
    std::vector<int16_t> values;  // the watched variables in g_watch order
};
inline std::vector<Seen> g_seen;

template <int K>
void watch_fake(CpuContext *) {
    Seen s{K, {}};
    for (const Watch &w : g_watch)
        s.values.push_back(w.word ? (int16_t)mem_rd16(w.seg, w.off) : (int16_t)mem_rd8(w.seg, w.off));
    g_seen.push_back(s);
}

// What the fakes of `kind` saw, one row per call.
inline std::vector<std::vector<int16_t>> seen(int kind) {
    std::vector<std::vector<int16_t>> out;
    for (const Seen &s : g_seen)
        if (s.kind == kind) out.push_back(s.values);
    return out;
}

// Watches `vars` from now on and forgets what was seen so far.
inline void watch(std::initializer_list<Watch> vars) {
    g_watch = vars;
    g_seen.clear();
}

inline void fakes() {
    const Callees &k = g_callees;
    for (int &f : g_fake) f = -1;
    g_watch.clear();
    g_seen.clear();
    g_fake[FIRE] = gh_fake(k.fire_seg, k.fire_off, "fire", GH_RET_FAR, 0, -1, watch_fake<FIRE>);
    g_fake[SPAWN] = gh_fake(k.spawn_seg, k.spawn_off, "spawn", GH_RET_FAR, 0, -1, watch_fake<SPAWN>);
    g_fake[CONTACT] = gh_fake(k.contact_seg, k.contact_off, "contact", GH_RET_FAR, 0, -1, watch_fake<CONTACT>);
    if (k.fall_seg || k.fall_off)
        g_fake[FALL] = gh_fake(k.fall_seg, k.fall_off, "fall", GH_RET_FAR, 0, -1, watch_fake<FALL>);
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

namespace boss_test {

// start() with further recording fakes at (seg, off), registered ahead of the
// program like the others; g_extra_fake holds their indices in order.
inline int g_extra_fake[4];
inline void start_with(CpuContext *c, const char *prog, const Callees &k,
                       std::initializer_list<std::pair<uint16_t, uint16_t>> extra, uint16_t far_seg_rel,
                       std::initializer_list<uint16_t> far_words, std::initializer_list<uint16_t> low_words,
                       uint16_t sine_table, std::vector<uint16_t> rands = {}) {
    g_callees = k;
    g_rand_values = rands;
    g_rand_next = 0;
    gh_reset(c);
    fakes();
    int n = 0;
    static void (*const kWatch[4])(CpuContext *) = {watch_fake<KINDS>, watch_fake<KINDS + 1>,
                                                     watch_fake<KINDS + 2>, watch_fake<KINDS + 3>};
    for (auto e : extra) {
        g_extra_fake[n] = gh_fake(e.first, e.second, "extra", GH_RET_FAR, 0, -1, kWatch[n]);
        ++n;
    }
    gh_register(prog);
    for (uint16_t w : far_words) mem_wr16(c->DS, w, rt_seg(far_seg_rel));
    for (uint16_t w : low_words) mem_wr16(c->DS, w, LOW);
    for (int d = 0; d <= 90; ++d) mem_wr16(c->DS, (uint16_t)(sine_table + 2 * d), (uint16_t)table_sine(d));
}

// The recorded calls of fake `fake` (an index gh_fake returned), each as its argument words.
inline std::vector<std::vector<int16_t>> calls_of(int fake, int args) {
    std::vector<std::vector<int16_t>> out;
    for (int i = 0; i < g_gh_call_count; ++i) {
        if (g_gh_calls[i].fake != fake) continue;
        std::vector<int16_t> a;
        for (int j = 0; j < args; ++j) a.push_back((int16_t)gh_arg(g_gh_calls[i], j));
        out.push_back(a);
    }
    return out;
}

}  // namespace boss_test

namespace boss_test {

// The boss bank with `sizes` (its far pointer at far `boss_ptr`) and the
// craft's bank (far pointer at `craft_ptr`) whose frame 1, the one the frame
// byte at `craft_frame` names, is 16 x 8.
inline void banks(uint16_t far_seg, uint16_t boss_ptr, std::initializer_list<std::pair<uint16_t, uint16_t>> sizes,
                  uint16_t craft_ptr, uint16_t craft_frame) {
    sprite_table(BOSS_TABLE, sizes);
    sprite_table(CRAFT_TABLE, {{99, 99}, {16, 8}});
    mem_wr16(far_seg, boss_ptr, BOSS_TABLE);
    mem_wr16(far_seg, (uint16_t)(boss_ptr + 2), SPRITES);
    mem_wr16(far_seg, craft_ptr, CRAFT_TABLE);
    mem_wr16(far_seg, (uint16_t)(craft_ptr + 2), SPRITES);
    mem_wr8(far_seg, craft_frame, 1);
}

}  // namespace boss_test
