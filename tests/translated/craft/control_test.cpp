// The per-frame craft control over its nine copies: the entry of each build,
// the moves and clamps, the frame choice, the fire and second-button calls
// on odd ticks, the game-over and boss-beaten phases, the shield test, and
// the call through the frame-pacing hook. The record, the phase and the
// entering flag each lie in a segment of their own, so a wrong DGROUP word
// misses.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/patches.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/craft/craft_rows.h"

namespace {

constexpr uint16_t REC_SEG = 0x4000, PHASE_SEG = 0x5000, FLAG_SEG = 0x6000, SPR_SEG = 0x7000;
constexpr uint16_t SPRITES = 0x0300;
// Frames 0, 1, 2: width, height.
constexpr uint16_t kSize[3][2] = {{30, 20}, {32, 24}, {24, 28}};

// Each program's control as the stages' code has it, written down apart from
// the copy list: its build, what phase 100 (boss beaten) does, and whether
// it stops while the shield is 0 or below.
struct ControlFig {
    const char *prog;
    ControlBuild build;
    ControlPhase100 phase100;
    uint8_t shield_test;
};
const ControlFig kControlFigures[] = {
    {"st2", CONTROL_BUILD_H, CONTROL_100_NONE, 1},
    {"st22", CONTROL_BUILD_H, CONTROL_100_CLIMB3, 1},
    {"st32", CONTROL_BUILD_V, CONTROL_100_LEFT3, 1},
    {"st3", CONTROL_BUILD_V, CONTROL_100_NONE, 1},
    {"st4", CONTROL_BUILD_V, CONTROL_100_NONE, 1},
    {"st42", CONTROL_BUILD_V, CONTROL_100_NONE, 0},
    {"st6", CONTROL_BUILD_H, CONTROL_100_CLIMB10, 1},
    {"st62", CONTROL_BUILD_H, CONTROL_100_CLIMB10, 1},
    {"st63", CONTROL_BUILD_H, CONTROL_100_NONE, 1},
};

const ControlFig &fig_of(const char *prog) {
    for (const ControlFig &f : kControlFigures)
        if (!std::strcmp(f.prog, prog)) return f;
    ADD_FAILURE() << prog;
    return kControlFigures[0];
}

struct Ctl {
    CpuContext c;
    const ControlRow *r;
    int fire, button2;
};
Ctl g;

uint16_t rs() { return rt_seg(REC_SEG); }
uint16_t rf(uint16_t field) { return (uint16_t)(g.r->rec + field); }
uint16_t w(uint16_t field) { return mem_rd16(rs(), rf(field)); }
uint8_t b(uint16_t field) { return mem_rd8(rs(), rf(field)); }
void set16(uint16_t field, uint16_t v) { mem_wr16(rs(), rf(field), v); }
void set8(uint16_t field, uint8_t v) { mem_wr8(rs(), rf(field), v); }
uint8_t entering() { return mem_rd8(rt_seg(FLAG_SEG), CRAFT_ENTERING); }
void phase(uint8_t p) { mem_wr8(rt_seg(PHASE_SEG), g.r->phase, p); }

// A craft under control at (150, 100), shield 4, frame 1, tick 0.
void world(const char *prog, bool hooks = false) {
    g = Ctl{};
    g.r = craft_row(kControlRows, prog);
    ASSERT_NE(g.r, nullptr) << prog;
    gh_reset(&g.c);
    g.fire = gh_fake(g.r->fire_seg, g.r->fire_off, "fire", GH_RET_FAR);
    g.button2 = gh_fake(g.r->button2_seg, g.r->button2_off, "button2", GH_RET_FAR);
    if (hooks) do2_register_patches(prog);
    gh_register(prog);
    CpuContext &c = g.c;
    c.DS = c.SS = rt_seg(do2_module_find(prog)->dgroup);
    mem_wr16(c.DS, g.r->rec_word, rs());
    mem_wr16(c.DS, g.r->phase_word, rt_seg(PHASE_SEG));
    mem_wr16(c.DS, g.r->flag_word, rt_seg(FLAG_SEG));
    set16(CRAFT_SPRITES, SPRITES);
    set16(CRAFT_SPRITES + 2, rt_seg(SPR_SEG));
    for (int i = 0; i < 3; ++i) {
        mem_wr16(rt_seg(SPR_SEG), (uint16_t)(SPRITES + 10 * i), kSize[i][0]);
        mem_wr16(rt_seg(SPR_SEG), (uint16_t)(SPRITES + 10 * i + 2), kSize[i][1]);
    }
    set16(CRAFT_SHIELD, 4);
    set16(CRAFT_X, 150);
    set16(CRAFT_Y, 100);
    set16(CRAFT_FLAME_X, 0x7777);
    set8(CRAFT_FRAME, 1);
    set8(CRAFT_PODS, 1);  // the byte after the frame holds a value: the frame is a byte
    set8(CRAFT_ENTRY, 100);
    set8(CRAFT_TICK, 0);
    mem_wr8(rt_seg(FLAG_SEG), CRAFT_ENTERING, 1);
    phase(2);
}

void hold(std::initializer_list<uint16_t> flags) {
    for (uint16_t f = CRAFT_UP; f <= CRAFT_BUTTON2; ++f) set8(f, 0);
    for (uint16_t f : flags) set8(f, 1);
}

void step() {
    g.c.SP = GH_STACK_TOP;
    gh_push_args(&g.c, {});
    const CpuContext before = g.c;
    gh_far_call(&g.c, g.r->seg, g.r->off);
    EXPECT_EQ(g.c.SP, gh_sp_after_args());
    EXPECT_EQ(gh_regs_changed(g.c, before, "AX BX CX DX ES SP"), "");
}

int calls_of(int fake) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count; ++i) n += g_gh_calls[i].fake == fake;
    return n;
}

TEST(CraftControl, EntryOfTheHorizontalBuildRisesWithoutSteering) {
    for (const char *prog : {"st2", "st22", "st6", "st62", "st63"}) {
        SCOPED_TRACE(prog);
        world(prog);
        set16(CRAFT_X, 145);
        set16(CRAFT_Y, 170);
        set8(CRAFT_ENTRY, 255);
        hold({CRAFT_UP, CRAFT_LEFT, CRAFT_FIRE, CRAFT_BUTTON2});
        for (int i = 0; i < 22; ++i) step();
        EXPECT_EQ(w(CRAFT_Y), 148);
        EXPECT_EQ(w(CRAFT_X), 145);
        EXPECT_EQ(b(CRAFT_ENTRY), 123);
        EXPECT_EQ(b(CRAFT_TICK), 0);
        EXPECT_EQ(b(CRAFT_FRAME), 1);
        EXPECT_EQ(w(CRAFT_FLAME_X), 0x7777);
        EXPECT_EQ(entering(), 1);
        EXPECT_EQ(g_gh_call_count, 0);
        step();  // the 23rd call clears the flag and steers
        EXPECT_EQ(entering(), 0);
        EXPECT_EQ(w(CRAFT_Y), 142);
        EXPECT_EQ(w(CRAFT_X), 137);
        EXPECT_EQ(b(CRAFT_FRAME), 0);
        EXPECT_EQ(w(CRAFT_FLAME_X), 147);
        EXPECT_EQ(b(CRAFT_TICK), 1);
    }
    // A tick that is no multiple of 10 holds the craft where it is.
    world("st2");
    set8(CRAFT_ENTRY, 255);
    set8(CRAFT_TICK, 7);
    step();
    EXPECT_EQ(w(CRAFT_Y), 100);
}

TEST(CraftControl, EntryOfTheVerticalBuildDriftsAndSteers) {
    for (const char *prog : {"st32", "st3", "st4", "st42"}) {
        SCOPED_TRACE(prog);
        world(prog);
        set16(CRAFT_X, 0);
        set16(CRAFT_Y, 100);
        set8(CRAFT_ENTRY, 255);
        hold({CRAFT_DOWN, CRAFT_FIRE});
        for (int i = 0; i < 22; ++i) step();
        EXPECT_EQ(w(CRAFT_X), 3);  // ticks 0, 10 and 20
        EXPECT_EQ(w(CRAFT_Y), 200 - kSize[2][1]);  // down to the edge with frame 2
        EXPECT_EQ(b(CRAFT_FRAME), 2);
        EXPECT_EQ(b(CRAFT_TICK), 22);
        EXPECT_EQ(b(CRAFT_ENTRY), 123);
        EXPECT_EQ(entering(), 1);
        EXPECT_EQ(g_gh_call_count, 0);
        step();  // clears the flag; tick 22 is even
        EXPECT_EQ(entering(), 0);
        EXPECT_EQ(g_gh_call_count, 0);
        step();  // tick 23: the first fire
        EXPECT_EQ(calls_of(g.fire), 1);
    }
}

struct MoveCase {
    const char *prog;
    std::initializer_list<uint16_t> held;
    uint16_t x, y;
    uint8_t frame;
    uint16_t x_after, y_after;
    uint8_t frame_after;
};

TEST(CraftControl, MovesAndClampsPerBuild) {
    const MoveCase cases[] = {
        {"st2", {CRAFT_UP}, 150, 3, 1, 150, 0, 1},
        {"st3", {CRAFT_UP}, 150, 6, 1, 150, 0, 0},
        {"st6", {CRAFT_LEFT}, 5, 100, 1, 0, 100, 0},
        {"st42", {CRAFT_LEFT}, 5, 100, 1, 0, 100, 1},
        // Down: the bottom clamp uses the frame of the previous call.
        {"st22", {CRAFT_DOWN}, 150, 170, 1, 150, 176, 1},   // 176 + 24 = 200 stays
        {"st22", {CRAFT_DOWN}, 150, 170, 2, 150, 172, 1},   // 176 + 28 > 200
        {"st4", {CRAFT_DOWN}, 150, 170, 1, 150, 176, 2},
        {"st4", {CRAFT_DOWN}, 150, 171, 1, 150, 176, 2},    // 177 + 24 > 200
        // Right: the vertical build moves 8 and uses this call's frame, the
        // horizontal build moves 6 and uses frame 2.
        {"st32", {CRAFT_RIGHT}, 290, 100, 2, 288, 100, 1},
        {"st32", {CRAFT_RIGHT, CRAFT_DOWN}, 290, 100, 1, 296, 106, 2},
        {"st62", {CRAFT_RIGHT}, 290, 100, 1, 296, 100, 2},
        {"st2", {CRAFT_RIGHT}, 291, 100, 1, 296, 100, 2},
        // Up over down, left over right; a diagonal moves on both axes.
        {"st63", {CRAFT_UP, CRAFT_DOWN, CRAFT_LEFT, CRAFT_RIGHT}, 150, 100, 1, 142, 94, 0},
        {"st3", {CRAFT_UP, CRAFT_DOWN, CRAFT_LEFT, CRAFT_RIGHT}, 150, 100, 1, 142, 94, 0},
        {"st6", {}, 150, 100, 0, 150, 100, 1},
        {"st4", {}, 150, 100, 0, 150, 100, 1},
    };
    for (const MoveCase &m : cases) {
        SCOPED_TRACE(testing::Message() << m.prog << " at " << m.x << "," << m.y << " frame " << int(m.frame));
        world(m.prog);
        hold(m.held);
        set16(CRAFT_X, m.x);
        set16(CRAFT_Y, m.y);
        set8(CRAFT_FRAME, m.frame);
        step();
        EXPECT_EQ(w(CRAFT_X), m.x_after);
        EXPECT_EQ(w(CRAFT_Y), m.y_after);
        EXPECT_EQ(b(CRAFT_FRAME), m.frame_after);
        if (fig_of(g.r->prog).build == CONTROL_BUILD_H) {
            EXPECT_EQ(w(CRAFT_FLAME_X), m.x_after + (m.frame_after == 0 ? 10 : m.frame_after == 2 ? 13 : 14));
        } else {
            EXPECT_EQ(w(CRAFT_FLAME_X), 0x7777);
        }
    }
}

TEST(CraftControl, FiresOnOddTicksOnly) {
    for (const ControlRow &r : kControlRows) {
        SCOPED_TRACE(r.prog);
        world(r.prog);
        mem_wr8(rt_seg(FLAG_SEG), CRAFT_ENTERING, 0);
        hold({CRAFT_FIRE, CRAFT_BUTTON2});
        set8(CRAFT_TICK, 254);
        for (int i = 0; i < 6; ++i) step();  // ticks 254, 255, 0, 1, 2, 3
        EXPECT_EQ(b(CRAFT_TICK), 4);
        ASSERT_EQ(g_gh_call_count, 6);
        for (int i = 0; i < 6; ++i) {
            const bool fire = i % 2 == 0;
            EXPECT_EQ(g_gh_calls[i].fake, fire ? g.fire : g.button2);
            EXPECT_EQ(g_gh_calls[i].stack[0], fire ? r.fire_ret : r.button2_ret);
            EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(r.seg));
        }
        // Only the fire flag: the fire routine alone.
        hold({CRAFT_FIRE});
        step();
        step();
        EXPECT_EQ(calls_of(g.fire), 4);
        EXPECT_EQ(calls_of(g.button2), 3);
    }
}

TEST(CraftControl, GameOverAndShieldStopTheControl) {
    for (const ControlRow &r : kControlRows) {
        SCOPED_TRACE(r.prog);
        world(r.prog);
        hold({CRAFT_UP, CRAFT_LEFT, CRAFT_FIRE});
        set8(CRAFT_TICK, 1);
        phase(4);
        step();
        EXPECT_EQ(w(CRAFT_X), 150);
        EXPECT_EQ(w(CRAFT_Y), 100);
        EXPECT_EQ(b(CRAFT_TICK), 1);
        EXPECT_EQ(entering(), 1);
        EXPECT_EQ(g_gh_call_count, 0);
        phase(2);
        set16(CRAFT_SHIELD, 0);
        step();
        if (fig_of(r.prog).shield_test) {
            EXPECT_EQ(w(CRAFT_X), 150);
            EXPECT_EQ(b(CRAFT_TICK), 1);
            EXPECT_EQ(g_gh_call_count, 0);
            set16(CRAFT_SHIELD, 0xFFFF);
            step();
            EXPECT_EQ(b(CRAFT_TICK), 1);
        } else {
            // Without the test the craft moves and fires with the shield at 0.
            EXPECT_EQ(w(CRAFT_X), 142);
            EXPECT_EQ(calls_of(g.fire), 1);
        }
    }
}

TEST(CraftControl, BossBeatenPerCopy) {
    for (const ControlRow &r : kControlRows) {
        SCOPED_TRACE(r.prog);
        world(r.prog);
        hold({CRAFT_DOWN});
        set16(CRAFT_X, 160);
        set16(CRAFT_Y, 180);
        set16(CRAFT_SHIELD, fig_of(r.prog).phase100 == CONTROL_100_NONE ? 4 : 0);
        phase(100);
        step();
        step();
        switch (fig_of(r.prog).phase100) {
        case CONTROL_100_NONE:  // under control: down to the bottom edge
            EXPECT_EQ(w(CRAFT_X), 160);
            EXPECT_EQ(w(CRAFT_Y), 200 - kSize[fig_of(r.prog).build == CONTROL_BUILD_H ? 1 : 2][1]);
            break;
        case CONTROL_100_CLIMB3:
            EXPECT_EQ(w(CRAFT_Y), 174);
            EXPECT_EQ(w(CRAFT_FLAME_X), 174);
            break;
        case CONTROL_100_CLIMB10:
            EXPECT_EQ(w(CRAFT_Y), 160);
            EXPECT_EQ(w(CRAFT_FLAME_X), 174);
            break;
        case CONTROL_100_LEFT3:
            EXPECT_EQ(w(CRAFT_X), 154);
            EXPECT_EQ(w(CRAFT_Y), 180);
            break;
        }
        if (fig_of(r.prog).phase100 != CONTROL_100_NONE) {
            EXPECT_EQ(b(CRAFT_TICK), 0);
        }
    }
    // The climb has no bound.
    world("st62");
    phase(100);
    set16(CRAFT_Y, 5);
    step();
    EXPECT_EQ(w(CRAFT_Y), 0xFFFB);
}

// The frame-pacing hook runs the control: from the main's call site it sets
// the frame flag first; from elsewhere it only runs it.
TEST(CraftControl, ReachedThroughTheFramePacingHook) {
    for (const FrameSyncSite &s : g_frame_sync) {
        SCOPED_TRACE(s.program);
        world(s.program, true);
        hold({CRAFT_LEFT});
        EXPECT_EQ(far_lookup(rt_seg(g.r->seg), g.r->off), frame_sync_wait);
        mem_wr8(g.c.DS, s.flag_offset, 0);
        g.c.SP = GH_STACK_TOP;
        g.c.IF = 1;
        rt_call_far(&g.c, nullptr, g.r->seg, g.r->off, rt_seg((uint16_t)(s.expected_return >> 4)),
                    (uint16_t)(s.expected_return & 0xF));
        EXPECT_EQ(mem_rd8(g.c.DS, s.flag_offset), 1);
        EXPECT_EQ(w(CRAFT_X), 142);
        EXPECT_EQ(g.c.SP, GH_STACK_TOP);
        mem_wr8(g.c.DS, s.flag_offset, 0);
        step();
        EXPECT_EQ(mem_rd8(g.c.DS, s.flag_offset), 0);
        EXPECT_EQ(w(CRAFT_X), 134);
    }
}


}  // namespace

namespace {

// Every copy, from (150, 100) in frame 1: one free step in each direction,
// then the clamp at each edge, and the unsigned right and bottom clamps of a
// craft whose far edge is still negative. The horizontal build moves left 8
// and right, up and down 6, choosing the frame by the sideways move; the
// vertical build moves left and right 8 and up and down 6, choosing the
// frame by the vertical move (its right clamp takes this call's frame).
TEST(CraftControl, FreeStepsAndEdgesInEveryCopy) {
    struct Want {
        const char *what;
        uint16_t held;
        int16_t x, y;
        int16_t h_x, h_y;
        uint8_t h_frame;
        int16_t v_x, v_y;
        uint8_t v_frame;
    };
    const Want kWants[] = {
        {"left", CRAFT_LEFT, 150, 100, 142, 100, 0, 142, 100, 1},
        {"right", CRAFT_RIGHT, 150, 100, 156, 100, 2, 158, 100, 1},
        {"up", CRAFT_UP, 150, 100, 150, 94, 1, 150, 94, 0},
        {"down", CRAFT_DOWN, 150, 100, 150, 106, 1, 150, 106, 2},
        {"left edge", CRAFT_LEFT, 5, 100, 0, 100, 0, 0, 100, 1},
        {"right edge", CRAFT_RIGHT, 300, 100, 296, 100, 2, 288, 100, 1},  // 320 - 24 (frame 2), 320 - 32 (frame 1)
        {"top edge", CRAFT_UP, 150, 3, 150, 0, 1, 150, 0, 0},
        {"bottom edge", CRAFT_DOWN, 150, 190, 150, 176, 1, 150, 176, 2},  // 200 - 24, the previous frame 1
        {"right, far edge negative", CRAFT_RIGHT, -100, 100, 296, 100, 2, 288, 100, 1},
        {"down, far edge negative", CRAFT_DOWN, 150, -100, 150, 176, 1, 150, 176, 2},
    };
    for (const ControlFig &fig : kControlFigures) {
        for (const Want &k : kWants) {
            SCOPED_TRACE(testing::Message() << fig.prog << " " << k.what);
            world(fig.prog);
            hold({k.held});
            set16(CRAFT_X, (uint16_t)k.x);
            set16(CRAFT_Y, (uint16_t)k.y);
            step();
            const bool h = fig.build == CONTROL_BUILD_H;
            EXPECT_EQ((int16_t)w(CRAFT_X), h ? k.h_x : k.v_x);
            EXPECT_EQ((int16_t)w(CRAFT_Y), h ? k.h_y : k.v_y);
            EXPECT_EQ(b(CRAFT_FRAME), h ? k.h_frame : k.v_frame);
        }
    }
}

}  // namespace
