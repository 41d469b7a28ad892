// A first-stage world for the tests of its enemy, effect, contact and
// sequence routines: the program registered behind recording fakes of the
// C library's rand, _aFlmul and _aFldiv (which run the real shims) and of the
// routines of other areas that these call; DS on the program's DGROUP, whose
// segment words name the far data (and DGROUP itself where the program's do);
// a seeded random sequence; every pool slot free, no steering, the pad off;
// helpers to read and write the far data.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "machine/crt_mem.h"
#include "tests/support/guest_harness.h"
#include "translated/stage1/st1_world.h"

struct St1World {
    CpuContext c;
    uint16_t fs, ds;
    int rand_fake, lmul_fake, ldiv_fake, blit_fake;
};
inline St1World g_st1;

// The segment words the routines here load: those that hold DGROUP's own
// paragraph, then every other one, which names the far data.
inline const uint16_t kSt1DgroupWords[] = {0x0DDE, 0x0DEE, 0x0D38, 0x0E9C};

struct St1Fake {
    uint16_t seg, off;
    const char *name;
    void (*action)(CpuContext *c) = nullptr;
};

// The words st1_spread gave paragraphs of their own.
inline std::vector<uint16_t> g_st1_spread;

// The values a scripted rand hands out, in order (0 once they are used up).
inline std::vector<uint16_t> g_st1_rand_answers;
inline size_t g_st1_rand_next;
inline void st1_answer_rand(CpuContext *) {
    g_gh_fakes[g_st1.rand_fake].ax = g_st1_rand_next < g_st1_rand_answers.size() ? g_st1_rand_answers[g_st1_rand_next] : 0;
    ++g_st1_rand_next;
}

// Builds the world; `fakes` are further recording fakes (returning far).
// rand is the C library's own from `seed`, or, when `answers` is not empty,
// a fake that hands out these values.
inline void st1_world(std::initializer_list<St1Fake> fakes = {}, uint32_t seed = 12345,
                      std::vector<uint16_t> answers = {}) {
    g_st1 = St1World{};
    CpuContext &c = g_st1.c;
    gh_reset(&c);
    g_st1_rand_answers = std::move(answers);
    g_st1_rand_next = 0;
    g_st1.rand_fake = g_st1_rand_answers.empty() ? gh_fake_shim(ST1_CRT_SEG, ST1_RAND, "rand")
                                                 : gh_fake(ST1_CRT_SEG, ST1_RAND, "rand", GH_RET_FAR, 0, -1, st1_answer_rand);
    g_st1.lmul_fake = gh_fake_shim(ST1_CRT_SEG, ST1_LMUL, "_aFlmul");
    g_st1.ldiv_fake = gh_fake_shim(ST1_CRT_SEG, ST1_LDIV, "_aFldiv");
    g_st1.blit_fake = gh_fake(ST1_BLIT_SEG, ST1_BLIT_SCALED, "blit", GH_RET_FAR);
    for (const St1Fake &f : fakes) gh_fake(f.seg, f.off, f.name, GH_RET_FAR, 0, -1, f.action);
    gh_register("st1");
    g_st1.ds = c.DS = c.SS = rt_seg(ST1_DGROUP);
    g_st1.fs = rt_seg(ST1_FAR_SEG);
    for (uint16_t w = 0x0D00; w < 0x0F00; w += 2) mem_wr16(c.DS, w, g_st1.fs);
    for (uint16_t w : kSt1DgroupWords) mem_wr16(c.DS, w, c.DS);
    // The pools as the stage's start leaves them: every slot free, its state
    // byte 0 (the records' other bytes keep what the rig put there).
    for (uint16_t i = 0; i < ST1_ENEMY_SLOTS; ++i) mem_wr8(g_st1.fs, st1_enemy_field(i, EN_STATE), 0);
    for (uint16_t n = 0; n < ST1_EFFECT_SLOTS; ++n) mem_wr8(g_st1.fs, st1_effect(n, EF_STATE), 0);
    for (uint16_t j = 0; j < ST1_SHOT_SLOTS; ++j) mem_wr8(g_st1.fs, st1_shot_field(j, SH_STATE), 0);
    // No steering and the pad off.
    mem_wr16(g_st1.fs, ST1_INPUT, 0);
    mem_wr8(c.DS, ST1_PAD_ENABLE, 0);
    g_st1_spread.clear();
    g_rand_state = seed;
}

// Words on paragraphs of their own: the n-th word of st1_spread's list holds
// a paragraph of its own, far enough from the others and from the far data
// that no two share a byte of the far data's extent. A variable sits on the
// paragraph of the word the routine reaches it through, a decoy at the same
// offset of the far data's paragraph and of every other spread word's.
inline uint16_t st1_word_para(int n) { return (uint16_t)(0x3900 + 0x0520 * n); }
inline void st1_spread(std::initializer_list<uint16_t> words) {
    g_st1_spread = words;
    for (size_t n = 0; n < g_st1_spread.size(); ++n) mem_wr16(g_st1.ds, g_st1_spread[n], st1_word_para((int)n));
}
inline uint16_t st1_para(uint16_t word) { return mem_rd16(g_st1.ds, word); }
// The far data's paragraph and every spread word's but `word`'s.
inline std::vector<uint16_t> st1_decoy_paras(uint16_t word) {
    std::vector<uint16_t> v = {g_st1.fs};
    for (uint16_t w : g_st1_spread)
        if (w != word) v.push_back(st1_para(w));
    return v;
}
inline void st1_on8(uint16_t word, uint16_t off, uint8_t v, uint8_t decoy) {
    for (uint16_t p : st1_decoy_paras(word)) mem_wr8(p, off, decoy);
    mem_wr8(st1_para(word), off, v);
}
inline void st1_on16(uint16_t word, uint16_t off, uint16_t v, uint16_t decoy) {
    for (uint16_t p : st1_decoy_paras(word)) mem_wr16(p, off, decoy);
    mem_wr16(st1_para(word), off, v);
}
inline void st1_on32(uint16_t word, uint16_t off, int32_t v, int32_t decoy) {
    for (uint16_t p : st1_decoy_paras(word)) mem_wr32(p, off, (uint32_t)decoy);
    mem_wr32(st1_para(word), off, (uint32_t)v);
}

// The sine table on `sin_word`'s paragraph and the cosine on `cos_word`'s,
// each with the other table behind every other word.
inline void st1_trig_on(uint16_t sin_word, uint16_t cos_word) {
    for (int a = 0; a < 360; ++a) {
        const int32_t sn = (int32_t)(100 * std::sin(a * M_PI / 180)), cs = (int32_t)(100 * std::cos(a * M_PI / 180));
        st1_on32(sin_word, (uint16_t)(ST1_SIN + 4 * a), sn, cs);
        st1_on32(cos_word, (uint16_t)(ST1_COS + 4 * a), cs, sn);
    }
}

// The C library's rand from a given state, for expected values.
struct St1Rand {
    uint32_t s;
    uint16_t next() {
        s = s * 214013u + 2531011u;
        return (uint16_t)((s >> 16) & 0x7FFF);
    }
};

inline uint8_t far8(uint16_t off) { return mem_rd8(g_st1.fs, off); }
inline uint16_t far16(uint16_t off) { return mem_rd16(g_st1.fs, off); }
inline int32_t far32(uint16_t off) { return (int32_t)mem_rd32(g_st1.fs, off); }
inline void put8(uint16_t off, uint8_t v) { mem_wr8(g_st1.fs, off, v); }
inline void put16(uint16_t off, uint16_t v) { mem_wr16(g_st1.fs, off, v); }
inline void put32(uint16_t off, int32_t v) { mem_wr32(g_st1.fs, off, (uint32_t)v); }

// The sine and cosine tables as the start-up builds them: 100 x the sine and
// cosine of each degree, truncated.
inline void st1_trig() {
    for (int a = 0; a < 360; ++a) {
        mem_wr32(g_st1.fs, (uint16_t)(ST1_SIN + 4 * a), (uint32_t)(int32_t)(100 * std::sin(a * M_PI / 180)));
        mem_wr32(g_st1.fs, (uint16_t)(ST1_COS + 4 * a), (uint32_t)(int32_t)(100 * std::cos(a * M_PI / 180)));
    }
}

// Sprite record s of w x h.
inline void put_sprite(uint16_t s, uint16_t w, uint16_t h) {
    put16(st1_sprite(s), w);
    put16((uint16_t)(st1_sprite(s) + 2), h);
}

// Calls of one fake, in order.
inline std::vector<const GhCall *> st1_fake_calls(int fake) {
    std::vector<const GhCall *> v;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (g_gh_calls[i].fake == fake) v.push_back(&g_gh_calls[i]);
    return v;
}
inline int st1_fake_count(int fake) { return (int)st1_fake_calls(fake).size(); }

// A blit as the scaled sprite blit sees it.
struct St1Blit {
    int16_t sx, sy;
    uint16_t sw, sh, rec;
    bool operator==(const St1Blit &o) const {
        return sx == o.sx && sy == o.sy && sw == o.sw && sh == o.sh && rec == o.rec;
    }
};
inline std::ostream &operator<<(std::ostream &os, const St1Blit &b) {
    return os << "(" << b.sx << "," << b.sy << " " << b.sw << "x" << b.sh << " rec " << std::hex << b.rec << std::dec
              << ")";
}
inline std::vector<St1Blit> st1_blits() {
    std::vector<St1Blit> v;
    for (const GhCall *call : st1_fake_calls(g_st1.blit_fake)) {
        EXPECT_EQ(gh_arg(*call, 5), g_st1.fs);
        v.push_back({(int16_t)gh_arg(*call, 0), (int16_t)gh_arg(*call, 1), gh_arg(*call, 2), gh_arg(*call, 3),
                     gh_arg(*call, 4)});
    }
    return v;
}

// Calls routine seg:off with `args` the way the guest does; checks SI, DI,
// BP and SP.
inline uint16_t st1_guest_call(uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args = {}) {
    return gh_far_call_c(&g_st1.c, seg, off, args);
}

// The projection of the stage, for expected values.
inline int16_t st1_px(int32_t x, int32_t z) { return (int16_t)((int32_t)((x - 1600) * z) / 500 + 161); }
inline int16_t st1_py(int32_t y, int32_t z) { return (int16_t)((int32_t)((y - 1000) * z) / 500 + 101); }
inline uint16_t st1_size(int32_t z, uint16_t s, int32_t d = 500) { return (uint16_t)((int32_t)(z * s) / d + 1); }
