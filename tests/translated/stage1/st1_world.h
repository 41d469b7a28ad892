// The first stage on the guest harness: its registration, the C library's
// 32-bit arithmetic, rand and file routines as the real shims behind
// recording fakes, DS and SS on the stage's DGROUP, and the DGROUP segment
// words a routine names pointed at St1FarData (or at DGROUP itself).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "machine/crt_mem.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "translated/stage1/st1_vars.h"

constexpr uint16_t ST1_CRT = 0x0DBD;

struct St1Shims {
    int ldiv, lmul, rand;
};

inline St1Shims g_st1_shims;

// When not empty, the next st1_register takes these values over: rand is then
// a fake that hands them out in order (0 once they are used up) instead of
// the C library's own.
inline std::vector<uint16_t> g_st1_rand_script;
inline std::vector<uint16_t> g_st1_rand_running;
inline size_t g_st1_rand_taken;
inline void st1_scripted_rand(CpuContext *) {
    g_gh_fakes[g_st1_shims.rand].ax =
        g_st1_rand_taken < g_st1_rand_running.size() ? g_st1_rand_running[g_st1_rand_taken] : 0;
    ++g_st1_rand_taken;
}

inline uint16_t st1_fs() { return rt_seg(ST1_FAR); }
inline uint16_t st1_ds() { return rt_seg(ST1_DGROUP); }

// Fresh machine with the stage registered behind the fakes the test put
// first (call before it: gh_reset, then the fakes, then this).
inline void st1_register(CpuContext *c, std::initializer_list<uint16_t> far_words,
                         std::initializer_list<uint16_t> dgroup_words = {}) {
    g_st1_shims.ldiv = gh_fake_shim(ST1_CRT, 0x0A6A, "_aFldiv");
    g_st1_shims.lmul = gh_fake_shim(ST1_CRT, 0x0B04, "_aFlmul");
    g_st1_rand_taken = 0;
    g_st1_rand_running = std::move(g_st1_rand_script);
    g_st1_rand_script.clear();
    g_st1_shims.rand = g_st1_rand_running.empty()
                           ? gh_fake_shim(ST1_CRT, 0x09C0, "rand")
                           : gh_fake(ST1_CRT, 0x09C0, "rand", GH_RET_FAR, 0, -1, st1_scripted_rand);
    gh_register("st1");
    c->DS = c->ES = c->SS = st1_ds();
    c->SP = GH_STACK_TOP;
    for (uint16_t w : far_words) mem_wr16(c->DS, w, st1_fs());
    for (uint16_t w : dgroup_words) mem_wr16(c->DS, w, c->DS);
    crt_rand_reset();
}

// A variable a routine reaches through a DGROUP word: the word, and the
// variable's offset and length in the far data (or, `in_dgroup`, in DGROUP).
struct St1Var {
    uint16_t word, off, len;
    bool in_dgroup = false;
};

// Gives each word of `vars` a paragraph of its own (far enough apart that no
// two share a byte of the far data's extent) and moves every variable from
// its place in the one-paragraph world onto its word's paragraph; a decoy
// stands at the variable's offset of every other paragraph (the far data's,
// DGROUP's for a DGROUP variable, every other word's), so a read through the
// wrong word sees a different value: every bit inverted, and for a byte the
// other truth value (0 for a set byte, FFh for a clear one).
inline void st1_spread_vars(CpuContext *c, const std::vector<St1Var> &vars) {
    std::vector<uint16_t> words;
    for (const St1Var &v : vars)
        if (std::find(words.begin(), words.end(), v.word) == words.end()) words.push_back(v.word);
    for (size_t n = 0; n < words.size(); ++n) mem_wr16(c->DS, words[n], (uint16_t)(0x3900 + 0x0520 * n));
    for (const St1Var &v : vars) {
        const uint16_t home = v.in_dgroup ? c->DS : st1_fs(), own = mem_rd16(c->DS, v.word);
        std::vector<uint16_t> others = {st1_fs()};
        if (v.in_dgroup) others.push_back(c->DS);
        for (uint16_t w : words)
            if (w != v.word) others.push_back(mem_rd16(c->DS, w));
        for (uint16_t i = 0; i < v.len; ++i) {
            const uint8_t b = mem_rd8(home, (uint16_t)(v.off + i));
            const uint8_t decoy = v.len == 1 ? (b ? 0 : 0xFF) : (uint8_t)~b;
            for (uint16_t p : others) mem_wr8(p, (uint16_t)(v.off + i), decoy);
            mem_wr8(own, (uint16_t)(v.off + i), b);
        }
    }
}

// Moves every variable back from its word's paragraph to its place, so that
// the test reads the results where the one-paragraph world has them.
inline void st1_gather_vars(CpuContext *c, const std::vector<St1Var> &vars) {
    for (const St1Var &v : vars) {
        const uint16_t home = v.in_dgroup ? c->DS : st1_fs(), own = mem_rd16(c->DS, v.word);
        for (uint16_t i = 0; i < v.len; ++i) mem_wr8(home, (uint16_t)(v.off + i), mem_rd8(own, (uint16_t)(v.off + i)));
    }
}

// A far call from the synthetic caller with the arguments pushed and
// distinct SI, DI, BP; checks that they come back and that SP is left with
// the arguments on the stack.
inline void st1_call(CpuContext *c, uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args = {},
                     uint16_t di = 0x2468) {
    c->SP = GH_STACK_TOP;
    gh_push_args(c, args);
    c->SI = 0x1357;
    c->DI = di;
    c->BP = 0x3579;
    gh_far_call(c, seg, off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->SI, 0x1357);
    EXPECT_EQ(c->DI, di);
    EXPECT_EQ(c->BP, 0x3579);
}

// The calls a fake saw, in order.
inline std::vector<const GhCall *> st1_calls_of(int fake) {
    std::vector<const GhCall *> v;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (g_gh_calls[i].fake == fake) v.push_back(&g_gh_calls[i]);
    return v;
}

inline int st1_count(int fake) { return (int)st1_calls_of(fake).size(); }

// Return offset (the first stack word) of every recorded call to fakes other than the C library's.
inline std::vector<uint16_t> st1_returns(std::initializer_list<int> skip = {}) {
    std::vector<uint16_t> v;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) {
        bool skipped = false;
        for (int s : skip) skipped |= g_gh_calls[i].fake == s;
        if (!skipped) v.push_back(g_gh_calls[i].stack[0]);
    }
    return v;
}

// The rand values the shim will hand out from the state the test starts with.
inline std::vector<uint16_t> st1_rand_values(int n, uint32_t state = 1) {
    std::vector<uint16_t> v;
    for (int i = 0; i < n; ++i) {
        state = state * 214013u + 2531011u;
        v.push_back((uint16_t)((state >> 16) & 0x7FFF));
    }
    return v;
}

inline int32_t st1_rd32(uint16_t off) { return (int32_t)mem_rd32(st1_fs(), off); }
inline void st1_wr32(uint16_t off, int32_t v) { mem_wr32(st1_fs(), off, (uint32_t)v); }
inline uint16_t st1_rd16(uint16_t off) { return mem_rd16(st1_fs(), off); }
inline uint8_t st1_rd8(uint16_t off) { return mem_rd8(st1_fs(), off); }

// Picture entry n of w x h pixels.
inline void st1_picture_size(uint16_t n, uint16_t w, uint16_t h) {
    mem_wr16(st1_fs(), st1_picture(n), w);
    mem_wr16(st1_fs(), (uint16_t)(st1_picture(n) + 2), h);
}
