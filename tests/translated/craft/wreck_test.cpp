// The craft-destroyed sequence and the next life or game over over their
// nine copies: the explosion paced by the tick word's parity, the wreck's
// motion and limits, the hand-over, the game-over phase, the shield hook,
// and both branches of the next-life routine with the record save faked.
// Each DGROUP word names a segment of its own, so a wrong word misses.
#include <gtest/gtest.h>

#include "launcher/cheat.h"
#include "launcher/patches.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/craft/craft_rows.h"

namespace {

constexpr uint16_t REC_SEG = 0x4000, PHASE_SEG = 0x4800, BANK_SEG = 0x5000, FLAG_SEG = 0x5800;
constexpr uint16_t COUNT_SEG = 0x6000, FADE_SEG = 0x6800, REF_SEG = 0x7000, OVER_SEG = 0x7800;
constexpr uint16_t BANK = 0x0400;

// Figures of the table per program: the sprite call's and the next-life
// call's return offsets and the tick division; the save call's return offset.
struct WreckFigures {
    const char *prog;
    uint16_t ret_blit, ret_next_life, div;
};
const WreckFigures kWreckFigures[] = {
    {"st3", 0x072E, 0x06D4, 0x069E}, {"st4", 0x0724, 0x06CA, 0x0694}, {"st42", 0x071A, 0x06C0, 0x068A},
    {"st6", 0x0603, 0x05A8, 0x0572}, {"st62", 0x05FE, 0x05A3, 0x056D}, {"st63", 0x0627, 0x05CC, 0x0596},
};
struct SaveFigures {
    const char *prog;
    uint16_t ret_save;
};
const SaveFigures kSaveFigures[] = {
    {"st3", 0x0430}, {"st4", 0x0426}, {"st42", 0x041C}, {"st6", 0x04B0}, {"st62", 0x04AB},
};

struct World {
    CpuContext c;
    const WreckRow *w;
    const NextLifeRow *n;
    int blit, save, next_life;
    uint16_t ds;
};
World g;

uint16_t rs() { return rt_seg(REC_SEG); }
uint16_t rf(uint16_t field) { return (uint16_t)(g.w->rec + field); }
uint16_t w16(uint16_t field) { return mem_rd16(rs(), rf(field)); }
uint8_t b8(uint16_t field) { return mem_rd8(rs(), rf(field)); }
void set16(uint16_t field, uint16_t v) { mem_wr16(rs(), rf(field), v); }
void set8(uint16_t field, uint8_t v) { mem_wr8(rs(), rf(field), v); }
uint8_t phase() { return mem_rd8(rt_seg(PHASE_SEG), g.w->phase); }
void set_tick(uint16_t t) { mem_wr16(g.ds, g.w->tick, t); }
uint16_t tick() { return mem_rd16(g.ds, g.w->tick); }

// A destroyed craft (shield 0) at (100, 100), step 0, lives 3, tick 0.
void world(const char *prog, bool fake_next_life = false, bool hooks = false) {
    g = World{};
    g.w = craft_row(kWreckRows, prog);
    g.n = craft_row(kNextLifeRows, prog);
    ASSERT_TRUE(g.w && g.n) << prog;
    ASSERT_EQ(g.w->rec, g.n->rec);
    gh_reset(&g.c);
    g.blit = gh_fake(g.w->blit_seg, g.w->blit_off, "blit", GH_RET_FAR);
    g.save = g.n->ending == NEXT_LIFE_SAVE ? gh_fake(g.n->save_seg, g.n->save_off, "save", GH_RET_FAR) : -1;
    g.next_life = fake_next_life ? gh_fake(g.w->seg, g.w->next_life, "next life", GH_RET_FAR) : -1;
    if (hooks) do2_register_patches(prog);
    gh_register(prog);
    g.ds = rt_seg(do2_module_find(prog)->dgroup);
    g.c.DS = g.c.SS = g.ds;
    for (uint16_t word : {g.w->rec_word, g.n->life_word, g.n->rec_word}) mem_wr16(g.ds, word, rs());
    for (const ShieldSite &s : g_shield_vars)
        if (std::strcmp(s.program, prog) == 0) mem_wr16(g.ds, s.segment_word, rs());
    mem_wr16(g.ds, g.w->phase_word, rt_seg(PHASE_SEG));
    mem_wr16(g.ds, g.n->phase_word, rt_seg(PHASE_SEG));
    mem_wr16(g.ds, g.w->tick_word, g.ds);
    mem_wr16(g.ds, g.w->bank_word, rt_seg(REC_SEG + 0x100));
    mem_wr16(rt_seg(REC_SEG + 0x100), g.w->bank, BANK);
    mem_wr16(rt_seg(REC_SEG + 0x100), (uint16_t)(g.w->bank + 2), rt_seg(BANK_SEG));
    mem_wr16(g.ds, g.n->flag_word, rt_seg(FLAG_SEG));
    mem_wr16(g.ds, g.n->count_word, rt_seg(COUNT_SEG));
    mem_wr16(g.ds, g.n->fade_word, rt_seg(FADE_SEG));
    mem_wr16(g.ds, g.n->ref_word, rt_seg(REF_SEG));
    if (g.n->over_flag_word) mem_wr16(g.ds, g.n->over_flag_word, rt_seg(OVER_SEG));
    mem_wr8(rt_seg(PHASE_SEG), g.w->phase, 2);
    mem_wr8(rt_seg(FLAG_SEG), CRAFT_ENTERING, 0);  // no craft flying in
    set16(CRAFT_LIVES, 3);
    set16(CRAFT_SHIELD, 0);
    set16(CRAFT_X, 100);
    set16(CRAFT_Y, 100);
    set8(CRAFT_EXPLOSION_STEP, 0);
    set_tick(0);
}

void call(uint16_t seg, uint16_t off) {
    g.c.SP = GH_STACK_TOP;
    gh_push_args(&g.c, {});
    const CpuContext before = g.c;
    gh_far_call(&g.c, seg, off);
    EXPECT_EQ(g.c.SP, gh_sp_after_args());
    EXPECT_EQ(gh_regs_changed(g.c, before, "AX BX CX DX ES SP"), "");
}
void wreck() { call(g.w->seg, g.w->off); }
void next_life() { call(g.n->seg, g.n->off); }

int count(int fake) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count; ++i) n += g_gh_calls[i].fake == fake;
    return n;
}

// One call per tick: an odd first tick skips frame 0 and hands over on the
// 11th call, an even one shows frame 0 once and hands over on the 12th.
TEST(CraftWreck, ExplosionPacedByTheTickParity) {
    for (const WreckRow &r : kWreckRows) {
        for (uint16_t first : {1, 2}) {
            SCOPED_TRACE(testing::Message() << r.prog << " first tick " << first);
            world(r.prog);
            set_tick(first);
            int calls = 0;
            std::vector<int> frames;
            while (w16(CRAFT_LIVES) == 3 && calls < 20) {
                const int before = g_gh_call_count;
                wreck();
                ++calls;
                if (g_gh_call_count > before) frames.push_back((gh_arg(g_gh_calls[before], 2) - BANK) / 10);
                set_tick((uint16_t)(tick() + 1));
            }
            EXPECT_EQ(calls, first & 1 ? 11 : 12);
            std::vector<int> want = first & 1 ? std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5}
                                              : std::vector<int>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
            EXPECT_EQ(frames, want);
            for (int i = 0; i < g_gh_call_count; ++i) {
                EXPECT_EQ(gh_arg(g_gh_calls[i], 3), rt_seg(BANK_SEG));
                EXPECT_EQ(gh_arg(g_gh_calls[i], 4), 0);
            }
            // The hand-over ran the real next life: a fresh craft.
            EXPECT_EQ(w16(CRAFT_LIVES), 2);
            EXPECT_EQ(w16(CRAFT_SHIELD), 4);
            EXPECT_EQ(b8(CRAFT_EXPLOSION_STEP), 0);
        }
    }
    // Two calls on one odd tick advance the step twice; a step past 6 ends.
    world("st42");
    set_tick(7);
    wreck();
    wreck();
    EXPECT_EQ(b8(CRAFT_EXPLOSION_STEP), 2);
    world("st6", true);
    set8(CRAFT_EXPLOSION_STEP, 200);
    wreck();
    EXPECT_EQ(b8(CRAFT_EXPLOSION_STEP), 6);
    EXPECT_EQ(count(g.next_life), 1);
    EXPECT_EQ(count(g.blit), 0);
}

TEST(CraftWreck, CallsAndDivisionAtTheirAddresses) {
    for (const WreckFigures &f : kWreckFigures) {
        SCOPED_TRACE(f.prog);
        world(f.prog, true);
        wreck();
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].stack[0], f.ret_blit);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(g.w->seg));
        set8(CRAFT_EXPLOSION_STEP, 6);
        wreck();
        ASSERT_EQ(g_gh_call_count, 2);
        EXPECT_EQ(g_gh_calls[1].fake, g.next_life);
        EXPECT_EQ(g_gh_calls[1].stack[0], f.ret_next_life);
        EXPECT_EQ(f.div - g.w->off, 0x36);
    }
}

struct LimitCase {
    const char *prog;
    int16_t at;
    std::vector<int16_t> drawn;  // where the next calls draw
};

TEST(CraftWreck, WreckLimits) {
    const LimitCase cases[] = {
        {"st2", 197, {180, 185, 190, 195, 180}}, {"st63", 194, {199, 180, 185}}, {"st62", 195, {180}},
        {"st32", 10, {-15, -15, -15}},            {"st3", 11, {1, -15}},          {"st4", 6, {-15, -15}},
    };
    for (const LimitCase &k : cases) {
        SCOPED_TRACE(testing::Message() << k.prog << " at " << k.at);
        world(k.prog);
        const bool fall = g.w->motion == WRECK_FALL;
        set16(fall ? CRAFT_Y : CRAFT_X, (uint16_t)k.at);
        for (size_t i = 0; i < k.drawn.size(); ++i) {
            wreck();
            ASSERT_EQ(g_gh_call_count, (int)i + 1);
            EXPECT_EQ((int16_t)gh_arg(g_gh_calls[i], fall ? 1 : 0), k.drawn[i]);
            EXPECT_EQ(gh_arg(g_gh_calls[i], fall ? 0 : 1), 100);
        }
    }
    // The call that hands over still moves the wreck; the limit is not applied.
    world("st22", true);
    set16(CRAFT_Y, 197);
    set8(CRAFT_EXPLOSION_STEP, 6);
    wreck();
    EXPECT_EQ(w16(CRAFT_Y), 202);
}

TEST(CraftWreck, GameOverPhaseAndInfiniteShieldLeaveEverything) {
    for (const WreckRow &r : kWreckRows) {
        SCOPED_TRACE(r.prog);
        world(r.prog);
        set_tick(1);
        mem_wr8(rt_seg(PHASE_SEG), r.phase, 4);
        wreck();
        EXPECT_EQ(w16(CRAFT_X), 100);
        EXPECT_EQ(w16(CRAFT_Y), 100);
        EXPECT_EQ(b8(CRAFT_EXPLOSION_STEP), 0);
        EXPECT_EQ(g_gh_call_count, 0);
        // Through the shield hook with the switch on: the shield is refilled
        // and the body never runs.
        world(r.prog, false, true);
        set_tick(1);
        cheat_set_infinite_shield(1);
        wreck();
        cheat_set_infinite_shield(0);
        EXPECT_EQ(w16(CRAFT_SHIELD), 4);
        EXPECT_EQ(w16(CRAFT_Y), 100);
        EXPECT_EQ(w16(CRAFT_X), 100);
        EXPECT_EQ(b8(CRAFT_EXPLOSION_STEP), 0);
        EXPECT_EQ(g_gh_call_count, 0);
        // With the switch off the hook runs the body.
        wreck();
        EXPECT_EQ(b8(CRAFT_EXPLOSION_STEP), 1);
        EXPECT_EQ(g_gh_call_count, 1);
    }
}

TEST(CraftNextLife, ALifeLeftRestartsTheCraft) {
    for (const NextLifeRow &r : kNextLifeRows) {
        SCOPED_TRACE(r.prog);
        world(r.prog);
        set16(CRAFT_LIVES, 1);
        set16(CRAFT_POWER, 2);
        // High bytes that a narrower store would leave behind.
        set16(CRAFT_SHIELD, 0xFFFF);
        set16(CRAFT_X, 300);
        set16(CRAFT_Y, 0xFFFB);
        set8(CRAFT_WEAPON, 2);
        for (int i = 0; i < 3; ++i) set8((uint16_t)(CRAFT_WEAPON_OWNED + i), 1);
        set8(CRAFT_DECOY, 3);
        set8(CRAFT_PODS, 1);
        set8(CRAFT_HIT, 1);
        set8(CRAFT_TICK, 9);
        set8(CRAFT_ENTRY, 7);
        set8(CRAFT_EXPLOSION_STEP, 6);
        set8(CRAFT_HIT_GUARD, 1);
        set8(CRAFT_FRAME, 2);
        set8(CRAFT_UP, 1);
        set8(CRAFT_FIRE, 1);
        next_life();
        EXPECT_EQ(w16(CRAFT_LIVES), 0);
        EXPECT_EQ(w16(CRAFT_SHIELD), 4);
        EXPECT_EQ(w16(CRAFT_X), r.start_x);
        EXPECT_EQ(w16(CRAFT_Y), r.start_y);
        EXPECT_EQ(b8(CRAFT_HIT), 0);
        EXPECT_EQ(b8(CRAFT_TICK), 0);
        EXPECT_EQ(b8(CRAFT_ENTRY), 255);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(b8((uint16_t)(CRAFT_WEAPON_OWNED + i)), 0);
        EXPECT_EQ(b8(CRAFT_DECOY), 0);
        EXPECT_EQ(b8(CRAFT_PODS), 0);
        EXPECT_EQ(b8(CRAFT_EXPLOSION_STEP), 0);
        EXPECT_EQ(mem_rd8(rt_seg(FLAG_SEG), CRAFT_ENTERING), 1);
        // Kept: power, weapon kind, hit guard, frame, input flags.
        EXPECT_EQ(w16(CRAFT_POWER), 2);
        EXPECT_EQ(b8(CRAFT_WEAPON), 2);
        EXPECT_EQ(b8(CRAFT_HIT_GUARD), 1);
        EXPECT_EQ(b8(CRAFT_FRAME), 2);
        EXPECT_EQ(b8(CRAFT_UP), 1);
        EXPECT_EQ(b8(CRAFT_FIRE), 1);
        EXPECT_EQ(phase(), 2);
        EXPECT_EQ(g_gh_call_count, 0);
    }
    // A lives word of -32768 wraps to 32767: a new life.
    world("st62");
    set16(CRAFT_LIVES, 0x8000);
    next_life();
    EXPECT_EQ(w16(CRAFT_LIVES), 0x7FFF);
    EXPECT_EQ(w16(CRAFT_SHIELD), 4);
}

TEST(CraftNextLife, NoLifeLeftEndsTheGame) {
    for (const NextLifeRow &r : kNextLifeRows) {
        SCOPED_TRACE(r.prog);
        world(r.prog);
        set16(CRAFT_LIVES, 0);
        set16(CRAFT_X, 33);
        set8(CRAFT_EXPLOSION_STEP, 6);
        mem_wr16(rt_seg(COUNT_SEG), r.count, 0x7777);
        mem_wr16(rt_seg(FADE_SEG), r.fade, 0x6666);
        mem_wr8(rt_seg(REF_SEG), (uint16_t)(r.ref + 5), 0);
        mem_wr8(rt_seg(OVER_SEG), 0x0074, 0);
        next_life();
        EXPECT_EQ(w16(CRAFT_LIVES), 0xFFFF);
        EXPECT_EQ(w16(CRAFT_SHIELD), 0);
        EXPECT_EQ(w16(CRAFT_X), 33);
        EXPECT_EQ(b8(CRAFT_EXPLOSION_STEP), 0);
        EXPECT_EQ(phase(), 4);
        EXPECT_EQ(mem_rd8(rt_seg(REF_SEG), (uint16_t)(r.ref + 5)), 255);
        const bool words = r.ending == NEXT_LIFE_NO_SAVE;
        EXPECT_EQ(mem_rd16(rt_seg(COUNT_SEG), r.count), words ? 0 : 0x7700);
        EXPECT_EQ(mem_rd16(rt_seg(FADE_SEG), r.fade), words ? 0 : 0x6600);
        EXPECT_EQ(mem_rd8(rt_seg(OVER_SEG), 0x0074), r.over_flag_word ? 1 : 0);
        EXPECT_EQ(mem_rd8(rt_seg(FLAG_SEG), CRAFT_ENTERING), 0);
        if (words) {
            EXPECT_EQ(g_gh_call_count, 0);
        } else {
            ASSERT_EQ(g_gh_call_count, 1);
            EXPECT_EQ(g_gh_calls[0].fake, g.save);
            EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(r.seg));
            const SaveFigures *f = craft_row(kSaveFigures, r.prog);
            if (f) {
                EXPECT_EQ(g_gh_calls[0].stack[0], f->ret_save);
            }
        }
        // A second call: the guarded copies do nothing, the others take a
        // further life and end the game again.
        g_gh_call_count = 0;
        next_life();
        EXPECT_EQ(w16(CRAFT_LIVES), r.guard ? 0xFFFF : 0xFFFE);
        EXPECT_EQ(mem_rd8(rt_seg(REF_SEG), (uint16_t)(r.ref + 5)), r.guard ? 255 : 254);
        EXPECT_EQ(g_gh_call_count, r.guard || words ? 0 : 1);
    }
}


}  // namespace
