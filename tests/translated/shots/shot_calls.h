// Calls and poll logs the tests of the shot routines share.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tests/support/guest_harness.h"

constexpr uint16_t SHOT_SEED_SI = 0x1357, SHOT_SEED_DI = 0x2468, SHOT_SEED_BP = 0x3579;

// A far call from the synthetic caller with distinct SI, DI and BP; checks
// that they come back and that SP lies past the return address with the
// arguments left on the stack.
inline void shot_call(CpuContext *c, uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args = {}) {
    c->SP = GH_STACK_TOP;
    gh_push_args(c, args);
    c->SI = SHOT_SEED_SI;
    c->DI = SHOT_SEED_DI;
    c->BP = SHOT_SEED_BP;
    gh_far_call(c, seg, off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->SI, SHOT_SEED_SI);
    EXPECT_EQ(c->DI, SHOT_SEED_DI);
    EXPECT_EQ(c->BP, SHOT_SEED_BP);
}

// Every poll point polls from now on; the log starts empty.
inline void shot_poll_every_point() {
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_count = 0;
}

// The addresses the polls passed since the log was last taken.
inline std::vector<uint32_t> shot_polls() {
    std::vector<uint32_t> v;
    for (int i = 0; i < g_gh_poll_count; ++i) v.push_back(g_gh_polls[i].addr);
    g_gh_poll_count = 0;
    return v;
}
