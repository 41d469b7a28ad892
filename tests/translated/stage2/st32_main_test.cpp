// The third stage's second program (st32) on the second stage's main body:
// its launch letter, its frame, the wave backdrop and its fade, the panel,
// the craft's damage cycle and pods, the stage-logic gate and the boss, the
// boss's end with the white-out, the game over through exit A, the third
// sound request and the F1 toggle during the boss fight.
#include "tests/support/sound_requests.h"
#include "tests/translated/stage2/stage2_fixture.h"

namespace {

using namespace st2t;

const Prog &P = kProgSt32;

TEST(St32Main, RegistersTheMain) { gh_expect_program_registers("st32", 0x0000, 0x0000); }

// Only an upper-case Z as the first character of the fourth argument starts
// the stage; anything else ends with exit(0) before the loader runs.
TEST(St32Main, LaunchLetterIsExact) {
    struct Case {
        const char *letter;
        bool starts;
    };
    const Case cases[] = {{"Z", true}, {"Zed", true}, {"z", false}, {"Y", false}, {"", false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.letter);
        CpuContext c;
        start(&c, P);
        g_frame_limit = 0;
        const int code = run_main(&c, k.letter);
        if (k.starts) {
            EXPECT_EQ(code, END_CODE);
            EXPECT_EQ(names(g_events), "loader ref_load craft_init sound_init song_start craft_control");
        } else {
            EXPECT_EQ(code, EXIT_CODE);
            EXPECT_EQ(names(g_events), "exit");
            ASSERT_GE(calls_to("exit").size(), 1u);
            EXPECT_EQ(calls_to("exit")[0]->args[0], 0);
        }
    }
}

// One frame: no flame after the craft, the craft control called from the
// return offset the frame-sync hook keys on.
TEST(St32Main, FrameOrder) {
    CpuContext c;
    start(&c, P);
    ASSERT_EQ(run_main(&c), END_CODE);
    const std::vector<Event> f = frame(0);
    EXPECT_EQ(names(f),
              "craft_control objects bullets logic items explosions fill fill wave tiles "
              "corner corner corner corner corner corner corner corner corner "
              "aflrem aflmul corner afldiv "
              "bullets_draw object_walk shots_draw items_draw corner explosion_draw fmemcpy");
    ASSERT_GE(f.size(), 1u);
    EXPECT_EQ(f[0].ret, 0x0110);
    EXPECT_EQ(f.back().args[3], BUFFER_SEG);
    EXPECT_EQ(f.back().args[4], 64000);
}

// The backdrop by event index, fade step and phase.
TEST(St32Main, WaveBackdropAndItsFade) {
    enum Want { WAVE, WAVE_FADE, CLEAR };
    struct Case {
        int16_t index;
        uint8_t fade, phase;
        Want want;
    };
    const Case cases[] = {{103, 0, 0, WAVE}, {104, 0, 0, WAVE_FADE}, {113, 62, 0, WAVE_FADE}, {104, 63, 0, CLEAR},
                          {104, 0, 3, CLEAR}, {114, 0, 0, CLEAR},     {103, 63, 3, WAVE}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.index << " fade " << (int)k.fade << " phase " << (int)k.phase);
        CpuContext c;
        start(&c, P);
        mem_wr16(c.DS, D_PROGRESS, (uint16_t)k.index);
        mem_wr8(fs(), F_FADE_STEP, k.fade);
        mem_wr8(fs(), P.f.phase, k.phase);
        mem_wr16(fs(), F_SCROLL, 4);
        ASSERT_EQ(run_main(&c), END_CODE);
        std::string seq;
        for (const Event &e : frame(0))
            if (e.what == "fill" || e.what == "wave" || e.what == "fade" || e.what == "fmemset" || e.what == "tiles")
                seq += (seq.empty() ? "" : " ") + e.what;
        EXPECT_EQ(seq, k.want == WAVE ? "fill fill wave tiles" : k.want == WAVE_FADE ? "fill fill wave fade tiles"
                                                                                     : "fmemset tiles");
        for (const Event *e : calls_to("fade")) {
            EXPECT_EQ(e->args[0], 1);
            EXPECT_EQ(e->args[1], 208);
            EXPECT_EQ(e->args[2], 223);
            EXPECT_EQ(e->ret, P.fade_ret);
        }
        for (const Event *e : calls_to("fmemset")) {
            EXPECT_EQ(e->args[1], BUFFER_SEG);
            EXPECT_EQ(e->args[3], 64000);
        }
    }
}

struct Draw {
    uint16_t x, y, bank, item;
};

// The panel: its left edge from the unsigned halving, the lives digit being
// the lives' own item (none outside 0-9), the score's digits leftwards from
// column 60.
TEST(St32Main, PanelAndScoreColumns) {
    struct Case {
        uint16_t panel_w;
        int16_t lives;
        int32_t score;
        uint16_t want_x0;
        int want_lives_item;  // -1: no digit
        std::vector<uint16_t> columns;
        std::vector<uint16_t> digits;
    };
    const Case cases[] = {
        {100, 3, 1234, 110, 3, {60, 54, 48, 42}, {4, 3, 2, 1}},
        {320, 0, 0, 0, 0, {60}, {0}},
        {101, -1, 1000000, 109, -1, {60, 54, 48, 42, 36, 30, 24}, {0, 0, 0, 0, 0, 0, 1}},
        {330, 10, 7, (uint16_t)(0xFFF6u >> 1), -1, {60}, {7}},
        {100, 9, 0, 110, 9, {60}, {0}},
        {100, 3, 1999999999, 110, 3, {60, 54, 48, 42, 36, 30, 24, 18, 12, 6}, {9, 9, 9, 9, 9, 9, 9, 9, 9, 1}},
        // 6,553,600 leaves a quotient of 655,360: a low word of 0, a high word not.
        {100, 2, 6553600, 110, 2, {60, 54, 48, 42, 36, 30, 24}, {0, 0, 6, 3, 5, 5, 6}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "width " << k.panel_w << " lives " << k.lives << " score " << k.score);
        CpuContext c;
        start(&c, P);
        mem_wr16(BANKS_SEG, BANK_ITEMS, k.panel_w);
        mem_wr16(fs(), P.f.lives, (uint16_t)k.lives);
        mem_wr16(fs(), F_SCORE, (uint16_t)k.score);
        mem_wr16(fs(), F_SCORE + 2, (uint16_t)((uint32_t)k.score >> 16));
        ASSERT_EQ(run_main(&c), END_CODE);
        const std::vector<Event> f = frame(0);
        std::vector<const Event *> corners;
        for (const Event &e : f)
            if (e.what == "corner") corners.push_back(&e);
        ASSERT_GE(corners.size(), 8u);
        EXPECT_EQ(corners[0]->args[0], k.want_x0);
        EXPECT_EQ(corners[0]->args[1], 0);
        bool lives_drawn = false;
        for (const Event *e : corners)
            if (e->args[0] == 310 && e->args[1] == 182) {
                lives_drawn = true;
                EXPECT_EQ(e->args[2], (uint16_t)(BANK_DIGITS + 10 * k.want_lives_item));
            }
        EXPECT_EQ(lives_drawn, k.want_lives_item >= 0);
        std::vector<uint16_t> cols, digits;
        for (const Event *e : corners)
            if (e->args[1] == 4 && e->args[3] == BANKS_SEG && e->args[2] >= BANK_DIGITS &&
                e->args[2] < BANK_DIGITS + 100) {
                cols.push_back(e->args[0]);
                digits.push_back((uint16_t)((e->args[2] - BANK_DIGITS) / 10));
            }
        EXPECT_EQ(cols, k.columns);
        EXPECT_EQ(digits, k.digits);
    }
}

// The damage cycle, one frame each: the hit's flash over the craft, the
// blink on odd ticks up to the end tick, the end of the blink one tick past
// it, and the last shield segment starting the destroyed sequence.
TEST(St32Main, DamageCycle) {
    struct Case {
        const char *what;
        int16_t shield;
        uint8_t hit, blink;
        uint16_t tick, until;
        const char *draws;
        int16_t shield_after;
        uint8_t hit_after, blink_after;
        uint16_t until_after;
    };
    const Case cases[] = {
        {"hit", 3, 1, 0, 200, 0, "corner sil_corner", 2, 0, 1, 215},
        {"blink, odd tick", 3, 1, 1, 101, 110, "corner sil_corner", 3, 0, 1, 110},
        {"blink, even tick", 3, 0, 1, 102, 110, "corner corner", 3, 0, 1, 110},
        {"blink, tick 111 past 110", 3, 0, 1, 111, 110, "corner corner", 3, 0, 0, 110},
        {"blink, odd tick 111 at its end", 3, 0, 1, 111, 111, "corner sil_corner", 3, 0, 1, 111},
        {"last segment", 1, 1, 0, 300, 0, "corner sil_corner craft_destroyed", 0, 0, 1, 315},
        {"destroyed, hit pending", 0, 1, 1, 301, 315, "craft_destroyed", 0, 1, 1, 315},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        start(&c, P);
        mem_wr16(fs(), P.f.shield, (uint16_t)k.shield);
        mem_wr8(fs(), P.f.hit, k.hit);
        mem_wr8(fs(), P.f.blink, k.blink);
        mem_wr16(c.DS, D_TICK_WORD, k.tick);
        mem_wr16(c.DS, D_DEADLINE, k.until);
        mem_wr16(fs(), P.f.flash_colour, 77);
        ASSERT_EQ(run_main(&c), END_CODE);
        const std::vector<Event> part = between(frame(0), "items_draw", "explosion_draw", "stage_logic");
        EXPECT_EQ(names(part), k.draws);
        for (const Event &e : part)
            if (e.what == "sil_corner") {
                EXPECT_EQ(e.args[0], 145);
                EXPECT_EQ(e.args[1], 170);
                EXPECT_EQ(e.args[5], 77);
            }
        EXPECT_EQ((int16_t)mem_rd16(fs(), P.f.shield), k.shield_after);
        EXPECT_EQ(mem_rd8(fs(), P.f.hit), k.hit_after);
        EXPECT_EQ(mem_rd8(fs(), P.f.blink), k.blink_after);
        EXPECT_EQ(mem_rd16(c.DS, D_DEADLINE), k.until_after);
    }
}

// The arriving craft: its own frame zoomed by the respawn counter, then the
// hit handling as in every frame; the pods above and below, 2 pixels left
// per unit of the fire request, their frame from the craft's counter.
TEST(St32Main, ArrivalAndPods) {
    // The zoom's scale is the respawn byte alone, whatever the byte after it holds.
    for (uint8_t beside : {0, 0x5A}) {
        SCOPED_TRACE(testing::Message() << "beside " << (int)beside);
        CpuContext c;
        start(&c, P);
        mem_wr8(VARS_SEG, 0x0005, 1);
        mem_wr8(fs(), P.f.craft_frame, 2);
        mem_wr8(fs(), P.f.respawn, 249);
        mem_wr8(fs(), (uint16_t)(P.f.respawn + 1), beside);
        mem_wr16(fs(), P.f.shield, 0);
        ASSERT_EQ(run_main(&c), END_CODE);
        const std::vector<Event> part = between(frame(0), "items_draw", "explosion_draw", "stage_logic");
        ASSERT_FALSE(part.empty());
        EXPECT_EQ(part[0].what, "scaled");
        EXPECT_EQ(part[0].args[2], BANK_CRAFT + 20);
        EXPECT_EQ(part[0].args[5], 249);
        EXPECT_EQ(part[0].ret, P.zoom_ret);
    }
    // The fire request is a byte: the blast request beside it moves nothing.
    struct Case {
        uint8_t counter, fire, blast;
        uint16_t item, x;
    };
    const Case cases[] = {{0, 0, 0, 3, 133}, {1, 1, 0, 4, 131}, {2, 0, 0, 5, 133}, {3, 2, 0, 3, 129},
                          {1, 1, 1, 4, 131}, {2, 0, 1, 5, 133}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "counter " << (int)k.counter << " fire " << (int)k.fire << " blast "
                                        << (int)k.blast);
        CpuContext c;
        start(&c, P);
        mem_wr8(fs(), P.f.pods, 1);
        mem_wr8(fs(), P.f.frame_count, k.counter);
        mem_wr16(fs(), P.f.craft_x, 100);
        mem_wr16(fs(), P.f.craft_y, 80);
        static const Case *s_case;
        s_case = &k;
        g_action = [](CpuContext *c, const std::string &what) {
            if (what != "logic") return;
            mem_wr8(c->DS, D_SFX_FIRE, s_case->fire);
            mem_wr8(c->DS, D_SFX_BLAST, s_case->blast);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        const auto pods = calls_to("centred");
        ASSERT_EQ(pods.size(), 2u);
        EXPECT_EQ(pods[0]->args[0], k.x);
        EXPECT_EQ(pods[0]->args[1], 76);
        EXPECT_EQ(pods[1]->args[0], k.x);
        EXPECT_EQ(pods[1]->args[1], 102);
        for (const Event *e : pods) EXPECT_EQ(e->args[2], BANK_CRAFT + 10 * k.item);
    }
}

// The gate by phase, and the boss: eleven draws at their places, or in a
// hit frame 300 points and the silhouettes on an odd tick only.
TEST(St32Main, GateAndBoss) {
    struct Gate {
        uint8_t phase;
        int16_t index;
        bool open;
    };
    const Gate gates[] = {{2, 0, true},    {3, 0, true},     {12, 0, true},   {4, 113, false},
                          {4, 114, true},  {100, 114, false}, {11, 0, false}, {0, 0, false}};
    for (const Gate &g : gates) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)g.phase << " index " << g.index);
        CpuContext c;
        start(&c, P);
        mem_wr8(fs(), P.f.phase, g.phase);
        mem_wr16(c.DS, D_PROGRESS, (uint16_t)g.index);
        put_schedule(114, {}, {}, {});
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "explosion_draw") longjmp(*rt_trap, END_CODE);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        EXPECT_EQ(calls_to("stage_logic").size(), g.open ? 1u : 0u);
    }

    static const int16_t kPieceX[8] = {200, 210, 220, 230, 240, 250, 260, 270};
    static const int16_t kPieceY[8] = {20, 21, 22, 23, 24, 25, 26, 27};
    const Draw want[11] = {{110, 21, 0, 1}, {210, 21, 0, 1}, {230, 23, 0, 1}, {220, 22, 0, 1},
                           {200, 20, 0, 2}, {110, 25, 0, 1}, {210, 25, 0, 1}, {230, 27, 0, 1},
                           {220, 26, 0, 1}, {240, 24, 0, 2}, {100, 59, 0, 0}};
    struct Case {
        uint8_t hit;
        uint32_t tick;
        uint16_t score_lo, score_hi;
        const char *entry;
        uint16_t want_lo, want_hi;
    };
    const Case cases[] = {{0, 1, 10, 0, "corner", 10, 0},
                          {201, 1, 10, 0, "sil_corner", 310, 0},
                          {201, 2, 10, 0, nullptr, 310, 0},
                          {201, 0x10001, 65300, 4, "sil_corner", 64, 5}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "hit " << (int)k.hit << " tick " << k.tick);
        CpuContext c;
        start(&c, P);
        mem_wr8(fs(), P.f.phase, 2);
        mem_wr16(fs(), F_BOSS_X, 100);
        mem_wr16(fs(), F_BOSS_Y, 50);
        for (int i = 0; i < 8; ++i) {
            mem_wr16(fs(), (uint16_t)(0x09F5 + 2 * i), (uint16_t)kPieceX[i]);
            mem_wr16(fs(), (uint16_t)(0x0A05 + 2 * i), (uint16_t)kPieceY[i]);
        }
        mem_wr8(fs(), F_BOSS_HIT, k.hit);
        mem_wr16(c.DS, D_TICK_COUNT, (uint16_t)k.tick);
        mem_wr16(c.DS, D_TICK_COUNT + 2, (uint16_t)(k.tick >> 16));
        mem_wr16(fs(), F_SCORE, k.score_lo);
        mem_wr16(fs(), F_SCORE + 2, k.score_hi);
        mem_wr16(fs(), P.f.flash_colour, 55);
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "explosion_draw") longjmp(*rt_trap, END_CODE);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        std::vector<Event> boss = between(g_events, "stage_logic", "explosion_draw");
        std::vector<Event> draws;
        for (const Event &e : boss)
            if (e.what == "corner" || e.what == "sil_corner") draws.push_back(e);
        if (!k.entry) {
            EXPECT_TRUE(draws.empty());
        } else {
            ASSERT_EQ(draws.size(), 11u);
            for (int i = 0; i < 11; ++i) {
                EXPECT_EQ(draws[i].what, k.entry) << i;
                EXPECT_EQ(draws[i].args[0], want[i].x) << i;
                EXPECT_EQ(draws[i].args[1], want[i].y) << i;
                EXPECT_EQ(draws[i].args[2], BANK_BOSS + 10 * want[i].item) << i;
                EXPECT_EQ(draws[i].args[4], 0) << i;
                if (draws[i].what == "sil_corner") {
                    EXPECT_EQ(draws[i].args[5], 55) << i;
                }
            }
        }
        EXPECT_EQ(mem_rd16(fs(), F_SCORE), k.want_lo);
        EXPECT_EQ(mem_rd16(fs(), F_SCORE + 2), k.want_hi);
        EXPECT_EQ(mem_rd8(fs(), F_BOSS_HIT), 0);
    }
}

// The boss's end: phases 3 and 12 park the craft at (10, 101) with frame 1
// and phase 100; the white-out runs from that frame on and the loop leaves
// through exit A in the frame whose white-out step reaches 63.
TEST(St32Main, BossEndWhitesOutThenExitA) {
    for (uint8_t phase : {12, 3}) {
        SCOPED_TRACE((int)phase);
        CpuContext c;
        start(&c, P);
        mem_wr8(fs(), P.f.phase, phase);
        g_frame_limit = 100;
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "whiteout") mem_wr8(fs(), 0x1127, (uint8_t)(mem_rd8(fs(), 0x1127) + 1));
        };
        ASSERT_EQ(run_main(&c), EXIT_CODE);
        EXPECT_EQ(mem_rd16(fs(), P.f.craft_x), 10);
        EXPECT_EQ(mem_rd16(fs(), P.f.craft_y), 101);
        EXPECT_EQ(mem_rd8(fs(), P.f.phase), 100);
        EXPECT_EQ(mem_rd8(fs(), P.f.craft_frame), 1);
        const auto white = calls_to("whiteout");
        ASSERT_EQ(white.size(), 63u);
        EXPECT_EQ(white[0]->args[0], 0);
        EXPECT_EQ(white[0]->args[1], 255);
        // The white-out started in the frame that set phase 100.
        EXPECT_NE(names(frame(0)).find("whiteout"), std::string::npos);
        EXPECT_EQ(calls_to("craft_control").size(), 63u);
        ASSERT_FALSE(g_events.empty());
        EXPECT_EQ(g_events.back().what, "exit_a");
        EXPECT_TRUE(calls_to("fmemset").empty());
    }
}

// Game over: the music's fade mode set before each fade step of the whole
// palette, the level capped at 121, the program leaving through exit A in
// the first frame with the level above 119 and the fade step above 62.
TEST(St32Main, GameOverLeavesThroughExitA) {
    CpuContext c;
    start(&c, P);
    mem_wr8(fs(), P.f.phase, 4);
    g_frame_limit = 200;
    static bool mode_before_fade;
    mode_before_fade = true;
    g_action = [](CpuContext *, const std::string &what) {
        if (what == "fade") {
            if (mem_rd8(fs(), F_FADEOUT) != 1) mode_before_fade = false;
            const uint8_t s = mem_rd8(fs(), F_FADE_STEP);
            if (s < 63) mem_wr8(fs(), F_FADE_STEP, (uint8_t)(s + 1));
        }
    };
    ASSERT_EQ(run_main(&c), EXIT_CODE);
    EXPECT_TRUE(mode_before_fade);
    const auto fades = calls_to("fade");
    ASSERT_EQ(fades.size(), 63u);
    EXPECT_EQ(fades[0]->args[0], 1);
    EXPECT_EQ(fades[0]->args[1], 0);
    EXPECT_EQ(fades[0]->args[2], 255);
    for (const Event *e : fades) EXPECT_EQ(e->ret, P.over_fade_ret);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.back().what, "exit_a");
    EXPECT_EQ(mem_rd8(fs(), P.f.music_fade), 121);
    EXPECT_EQ(calls_to("craft_control").size(), 63u);
}

// With the fade step already complete the level alone decides: the 30th
// game-over frame, the one whose level reaches 120, leaves; and during the
// backdrop's fade both fades run, two steps a frame, leaving in the 32nd.
TEST(St32Main, GameOverLeavesWhenBothCountsAreDone) {
    struct Case {
        int16_t index;
        uint8_t fade;
        size_t frames;
    };
    const Case cases[] = {{0, 63, 30}, {104, 0, 32}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.index << " " << (int)k.fade);
        CpuContext c;
        start(&c, P);
        mem_wr8(fs(), P.f.phase, 4);
        mem_wr16(c.DS, D_PROGRESS, (uint16_t)k.index);
        mem_wr16(fs(), F_SCROLL, 4);
        mem_wr8(fs(), F_FADE_STEP, k.fade);
        g_frame_limit = 200;
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "fade") {
                const uint8_t s = mem_rd8(fs(), F_FADE_STEP);
                if (s < 63) mem_wr8(fs(), F_FADE_STEP, (uint8_t)(s + 1));
            }
        };
        ASSERT_EQ(run_main(&c), EXIT_CODE);
        EXPECT_EQ(calls_to("craft_control").size(), k.frames);
        ASSERT_FALSE(g_events.empty());
        EXPECT_EQ(g_events.back().what, "exit_a");
    }
}

// The third sound request: its note after the other two, then all three
// cleared (the extra one first).
TEST(St32Main, ThirdSoundRequest) {
    for (uint8_t device : {2, 3}) {
        SCOPED_TRACE((int)device);
        CpuContext c;
        start(&c, P);
        mem_wr8(fs(), F_REF, device);
        g_frame_limit = 2;
        g_action = [](CpuContext *c, const std::string &what) {
            if (what == "logic") {
                mem_wr8(c->DS, D_SFX_FIRE, 1);
                mem_wr8(c->DS, 0x0046, 1);
            }
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        std::vector<uint16_t> bytes;
        for (const Event &e : frame(1))
            if (e.what == "midi") bytes.push_back(e.args[0]);
        if (device == 2) {
            EXPECT_TRUE(bytes.empty());
        } else {
            const std::vector<uint16_t> want = {0xBE, 0x78, 0x00, 0x9E, 0x4A, 0x7F, 0x9E, 0x4B, 0x7F};
            EXPECT_EQ(bytes, want);
        }
        EXPECT_EQ(mem_rd8(c.DS, 0x0046), 0);
        EXPECT_EQ(mem_rd8(c.DS, D_SFX_FIRE), 0);
    }
    // One request byte at a time, its neighbours 0: each note follows its own byte only, and
    // the clearing stops at the third byte.
    for (const SoundRequestRow &r : kSoundRequestRows) {
        SCOPED_TRACE(r.what);
        CpuContext c;
        start(&c, P);
        mem_wr8(fs(), F_REF, 3);
        static const SoundRequestRow *s_row;
        s_row = &r;
        g_action = [](CpuContext *c, const std::string &what) {
            if (what == "logic")
                for (int i = 0; i < 4; ++i) mem_wr8(c->DS, (uint16_t)(D_SFX_FIRE + i), s_row->bytes[i]);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        std::vector<uint8_t> bytes;
        for (const Event &e : frame(0))
            if (e.what == "midi") bytes.push_back((uint8_t)e.args[0]);
        EXPECT_EQ(bytes, r.notes);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(mem_rd8(c.DS, (uint16_t)(D_SFX_FIRE + i)), 0) << i;
        EXPECT_EQ(mem_rd8(c.DS, 0x0047), r.bytes[3]);
    }
}

// F1 during the boss fight makes phase 9, no pause: the next tail starts the
// stage logic again, which sets phase 2.
TEST(St32Main, F1DuringTheBossFightRestartsTheLogic) {
    CpuContext c;
    start(&c, P);
    mem_wr8(fs(), P.f.phase, 2);
    mem_wr16(c.DS, D_PROGRESS, 114);
    put_schedule(114, {}, {}, {});
    g_frame_limit = 2;
    g_action = [](CpuContext *, const std::string &what) {
        if (what == "explosion_draw" && g_frames == 1) mem_wr8(fs(), g_prog->f.phase, 2 ^ 11);
        if (what == "logic_init") mem_wr8(fs(), g_prog->f.phase, 2);
    };
    ASSERT_EQ(run_main(&c), END_CODE);
    EXPECT_EQ(calls_to("logic_init").size(), 1u);
    EXPECT_NE(names(frame(0)).find("logic_init"), std::string::npos);
    EXPECT_EQ(mem_rd8(fs(), P.f.phase), 2);
}

}  // namespace
