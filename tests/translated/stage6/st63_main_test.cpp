// The third sixth-stage part's main: the route check, the boss in its
// phases with the hit flashes and bonuses, the status display, the craft
// and its flame, the hit and blinking across the 16-bit wrap, the two boss
// forms in order with the end-of-stage flash, the game over, the MIDI
// messages and the loop test. Every callee is a recording fake.
#include "tests/translated/stage6/sixth_progs.h"

#include <algorithm>

namespace {

using namespace sixth_test;

// The same name as in the second part's test, without a clash, because each stands in an unnamed
// namespace. The return offsets below are those of this program and cannot be taken over from the
// other test.
const Prog &P = kSt63;

int g_end_frame;
void end_hook(CpuContext *c, const Seen &s) { end_at_frame(c, s, g_end_frame); }

TEST(St63Main, OnlyTheRouteLetterFStartsTheProgram) {
    // "f" and "E" must both fail: the letter is case-sensitive, and the route of the part before
    // is refused.
    for (const char *arg : {"f", "E", "F"}) {
        Knobs r;
        r.arg3 = arg;
        setup(P, r);
        g_end_frame = 1;
        g_act = end_hook;
        const int code = run();
        if (arg[0] == 'F') {
            EXPECT_EQ(code, EXITED_A);
            ASSERT_FALSE(g_seen.empty());
            // The call behind the main loop, which makes this an ordinary end; the refused routes
            // stop at 0x005E with nothing recorded before.
            EXPECT_EQ(g_seen.back().ret, 0x10EA);
        } else {
            EXPECT_EQ(code, EXITED_0) << arg;
            ASSERT_EQ(g_seen.size(), 1u);
            EXPECT_EQ(g_seen[0].ret, 0x005E);
        }
    }
}

TEST(St63Main, StartUpAndFrameHeadShareTheTemplateOffsets) {
    Knobs r;
    r.device = 3;
    setup(P, r);
    g_end_frame = 1;
    g_act = end_hook;
    EXPECT_EQ(run(), EXITED_A);
    // The count covers the whole run, so it also shows that frame 1, without a request and at a
    // step that brings no all sound off, adds nothing to the 199 set-up bytes.
    EXPECT_EQ(calls_to({MIDI_SEG, MIDI_OFF}).size(), 199u);
    std::vector<uint16_t> head;
    // Offsets rise with the position in the main routine, so this limit cuts off the head of the
    // frame and leaves its later calls to other tests.
    for (const Seen &s : calls_in(1))
        if (s.ret <= 0x01A3) head.push_back(s.ret);
    EXPECT_EQ(head, (std::vector<uint16_t>{0x012A, 0x013E, 0x0146, 0x015E, 0x0163, 0x0168, 0x016D, 0x0172, 0x0177,
                                           0x0196, 0x019E, 0x01A3}));
    ASSERT_GE(calls_to(crt(P.c_fmemset)).size(), 1u);
    EXPECT_EQ(calls_to(crt(P.c_fmemset))[0].a[1], 0x7000);  // g_draw_buffer at 000Ah of the library
}

struct BossCase {
    const char *name;
    // The scroll byte matters for the first form only: at 0 a hit in phase 2 stays pending without
    // flash or bonus, while in phase 14 it counts all the same.
    uint8_t phase, hit, scroll;
    uint16_t rand;
    uint32_t score_before, score_after;
    bool flash;
    uint8_t hit_after;
};

TEST(St63Main, TheBossInItsPhasesWithFlashesAndBonuses) {
    // The first form gives 100 to 1000, the second 200 to 2000. A rand of 32767 leaves 331 modulo
    // 901 and so gives 431; modulo 1801 it leaves 349 and gives 549. The carry case adds 2000 to
    // 0xFFFF, which reaches the high word of the score and would be lost in a 16-bit addition.
    const std::vector<BossCase> cases = {
        {"phase 2, hit", 2, 1, 1, 0, 0, 100, true, 0},
        {"phase 4, hit, top bonus", 4, 1, 1, 900, 0, 1000, true, 0},
        {"phase 2, hit, scroll 0", 2, 1, 0, 900, 0, 0, false, 1},
        {"phase 2, no hit", 2, 0, 1, 0, 0, 0, false, 0},
        {"phase 14, hit, scroll 0", 14, 1, 0, 0, 0, 200, true, 0},
        {"phase 14, top bonus, carry", 14, 1, 0, 1800, 0xFFFF, 0xFFFF + 2000, true, 0},
        {"phase 14, no hit", 14, 0, 0, 0, 0, 0, false, 0},
        // The two bonus draws, rand % 901 + 100 and rand % 1801 + 200, at,
        // above and at twice their divisors and at the top of rand.
        {"phase 2, hit, rand 901", 2, 1, 1, 901, 0, 100, true, 0},
        {"phase 2, hit, rand 902", 2, 1, 1, 902, 0, 101, true, 0},
        {"phase 4, hit, rand 1802", 4, 1, 1, 1802, 0, 100, true, 0},
        {"phase 2, hit, rand 32767", 2, 1, 1, 32767, 0, 32767 % 901 + 100, true, 0},
        {"phase 14, hit, rand 1801", 14, 1, 0, 1801, 0, 200, true, 0},
        {"phase 14, hit, rand 1802", 14, 1, 0, 1802, 0, 201, true, 0},
        {"phase 14, hit, rand 3602", 14, 1, 0, 3602, 0, 200, true, 0},
        {"phase 14, hit, rand 32767", 14, 1, 0, 32767, 0, 32767 % 1801 + 200, true, 0},
    };
    for (const BossCase &k : cases) {
        Knobs r;
        // The first number goes to the decoration draw at the head of the frame; 0 offers none, so
        // the second one is left for the bonus.
        r.rands = {0, k.rand};
        setup(P, r);
        fwr8(P.phase, k.phase);
        fwr8(P.boss_hit, k.hit);
        fwr8(P.scroll, k.scroll);
        fwr16(P.boss_x, 10);
        fwr16(P.boss_y, 20);
        fwr16(P.brightest, 250);
        mem_wr32(fs(), P.score, k.score_before);
        g_end_frame = 1;
        g_act = end_hook;
        run();
        EXPECT_EQ(mem_rd32(fs(), P.score), k.score_after) << k.name;
        EXPECT_EQ(frd8(P.boss_hit), k.hit_after) << k.name;
        std::vector<Draw> want;
        if (k.phase == 14) {
            // The second form is a single sprite at the boss position. The first form is built
            // from two pairs, the right one of each drawn with the last field at 1, and a centre
            // piece at 136 right and 62 down from the boss position.
            want = {{10, 20, OBJECTS, 3, 0}};
        } else {
            want = {{10, 20, OBJECTS, 1, 0}, {328, 20, OBJECTS, 1, 1}, {10, 105, OBJECTS, 2, 0},
                    {328, 105, OBJECTS, 2, 1}, {146, 82, OBJECTS, 0, 0}};
        }
        std::vector<Draw> got;
        // A hit moves all pieces of the boss from the plain routine to the silhouette one, so the
        // same list is expected from whichever of the two applies.
        for (const Draw &d : draws(k.flash ? P.silhouette : P.corner, 1))
            if (d.table == OBJECTS) got.push_back(d);
        EXPECT_EQ(got, want) << k.name;
        if (k.flash) {
            for (const Seen &s : calls_to(P.silhouette)) {
                if (item_of(s).table == OBJECTS) {
                    EXPECT_EQ(s.a[5], 250);
                }
            }
        }
    }
}

TEST(St63Main, AFullWidthTopBarStartsAtXZeroAndLivesZeroShowsTheDigit) {
    setup(P);
    // The width of the top bar is the first word of the sprite data. At 320 the centring gives
    // (320 - 320) / 2 = 0, the smallest x without running off the left edge.
    mem_wr16(SPR, 0, 320);
    fwr16(P.lives, 0);
    g_end_frame = 1;
    g_act = end_hook;
    run();
    const std::vector<Draw> d = draws(P.corner, 1);
    ASSERT_GE(d.size(), 4u);
    EXPECT_EQ(d[0], (Draw{0, 0, ITEMS, 0, 0}));
    ASSERT_GE(calls_to(P.corner).size(), 1u);
    EXPECT_EQ(calls_to(P.corner)[0].ret, 0x054E);
    // Zero lives is still a digit to draw; only its presence is checked, wherever it stands in the
    // order.
    EXPECT_NE(std::find(d.begin(), d.end(), Draw{310, 182, DIGITS, 0, 0}), d.end());
}

TEST(St63Main, TheFlameChangesWithTheTickCount) {
    // One odd and one even tick: the odd one shows item 0 at the flame's own x, the even one item
    // 1 a pixel further right and lower.
    for (uint32_t tick : {7u, 8u}) {
        setup(P);
        fwr16(P.shield, 4);
        fwr16(P.flame_x, 150);
        fwr8(P.frame, 2);
        mem_wr32(g_c.DS, P.tick32, tick);
        g_act = [](CpuContext *c, const Seen &s) { end_at_frame(c, s, 2); };
        run();
        std::vector<Draw> craft;
        for (const Draw &d : draws(P.corner, 1))
            if (d.table == CRAFT || d.table == FLAME) craft.push_back(d);
        const Draw flame = tick & 1 ? Draw{150, 199, FLAME, 0, 0} : Draw{151, 200, FLAME, 1, 0};
        EXPECT_EQ(craft, (std::vector<Draw>{{145, 170, CRAFT, 2, 0}, flame})) << tick;
        const uint16_t ret = tick & 1 ? 0x09B7 : 0x09F3;
        ASSERT_FALSE(calls_to(P.corner).empty());
        // The flame is the last corner drawing of the run, and its two shapes come from two
        // separate calls, so the offset proves which branch ran.
        EXPECT_EQ(calls_to(P.corner).back().ret, ret);
    }
}

uint16_t g_tick_of[8];
TEST(St63Main, AHitAtTick65530BlinksUntilTheWrappedEnd) {
    setup(P);
    fwr16(P.shield, 4);
    // The hit at 65530 sets the end to 65540, which wraps to 4 in 16 bits. In frame 2 the tick
    // 65531 is above 4 as an unsigned word, so the craft is plain although the tick is odd, and
    // the blink is over after that one frame.
    const uint16_t ticks[8] = {0, 65530, 65531, 0, 0, 0, 0, 0};
    std::memcpy(g_tick_of, ticks, sizeof ticks);
    g_act = [](CpuContext *c, const Seen &s) {
        if (s.at == P.craft_control) {
            dwr16(P.tick16, g_tick_of[s.frame]);
            if (s.frame == 1) fwr8(P.hit, 1);
        }
        end_at_frame(c, s, 3);
    };
    EXPECT_EQ(run(), EXITED_A);
    EXPECT_EQ(drd16(0x004A), 4);
    EXPECT_EQ(frd16(P.shield), 3);
    EXPECT_EQ(frd8(P.blink), 0);
    std::vector<std::pair<int, uint16_t>> seen;
    // The flash of the hit, the blink's silhouette and the blink's plain craft; the middle one
    // must not occur here.
    for (const Seen &s : g_seen)
        if (s.ret == 0x0A62 || s.ret == 0x0B37 || s.ret == 0x0B7A) seen.push_back({s.frame, s.ret});
    EXPECT_EQ(seen, (std::vector<std::pair<int, uint16_t>>{{1, 0x0A62}, {2, 0x0B7A}}));
}

TEST(St63Main, ALastHitStartsTheLossInTheSameFrame) {
    setup(P);
    fwr16(P.shield, 1);
    // The hit lowers the shield from 1 to 0 before the test for the loss, so no frame passes with
    // an empty shield and a living craft.
    fwr8(P.hit, 1);
    g_end_frame = 1;
    g_act = end_hook;
    run();
    EXPECT_EQ(frd16(P.shield), 0);
    ASSERT_EQ(calls_to(P.destroyed).size(), 1u);
    ASSERT_GE(calls_to(P.destroyed).size(), 1u);
    EXPECT_EQ(calls_to(P.destroyed)[0].ret, 0x0BB6);
}

// The two forms: the approach ends in frame 1 (form 1), the stage logic ends
// it in frame 3 (phase 12: form 2 with the new starfield), ends form 2 in
// frame 5 asking for the flash, which runs 63 steps to exit A.
void forms_hook(CpuContext *, const Seen &s) {
    // The argument of the start chooses the form: 0 leads to phase 2, anything else to phase 14.
    // The hook must set the phase itself, because the fakes only record.
    if (s.at == P.stage_init) fwr8(P.phase, s.a[0] ? 14 : 2);
    if (s.at == P.stars_again) fwr8(P.scroll, 0);
    if (s.at == P.stage_logic && s.frame == 3) fwr8(P.phase, 12);
    if (s.at == P.stage_logic && s.frame == 5) {
        fwr8(P.phase, 3);
        // A scroll value of 100 together with phase 3 is the request for the flash.
        fwr8(P.scroll, 100);
    }
    // Each call is one step of the flash; without this the count would stay below 63 and the loop
    // would not end.
    if (s.at == P.flash) fwr8(P.flash_count, (uint8_t)(frd8(P.flash_count) + 1));
}

TEST(St63Main, TheTwoBossFormsFollowEachOtherAndTheFlashEndsTheStage) {
    setup(P);
    fwr8(P.phase, 0);
    dwr16(0x0048, 113);
    fwr16(0x0002, 14);
    fwr16(P.brightest, 61);
    g_act = forms_hook;
    EXPECT_EQ(run(), EXITED_A);
    std::vector<std::pair<int, uint16_t>> inits;
    for (const Seen &s : calls_to(P.stage_init)) inits.push_back({s.frame, s.a[0]});
    EXPECT_EQ(inits, (std::vector<std::pair<int, uint16_t>>{{1, 0}, {3, 1}}));
    ASSERT_EQ(calls_to(P.stars_again).size(), 1u);
    ASSERT_GE(calls_to(P.stars_again).size(), 1u);
    EXPECT_EQ(calls_to(P.stars_again)[0].frame, 3);
    std::vector<int> logic;
    for (const Seen &s : calls_to(P.stage_logic)) logic.push_back(s.frame);
    // Frame 1 is still the approach, and after frame 5 the phase is 100, so the logic runs in
    // neither.
    EXPECT_EQ(logic, (std::vector<int>{2, 3, 4, 5}));
    std::vector<int> fills;
    for (const Seen &s : calls_to(crt(P.c_fmemset)))
        if (s.ret == 0x0DA7) {
            fills.push_back(s.frame);
            EXPECT_EQ(s.a[2], 61);
        }
    // The fill with the brightest colour comes at the end of each form, told from the buffer
    // clearings by its return offset.
    EXPECT_EQ(fills, (std::vector<int>{3, 5}));
    const std::vector<Seen> flashes = calls_to(P.flash);
    ASSERT_EQ(flashes.size(), 63u);
    EXPECT_EQ(flashes.front().frame, 5);
    // 63 steps at one per frame from frame 5 end in frame 67, which is also the last frame of the
    // run.
    EXPECT_EQ(flashes.back().frame, 67);
    EXPECT_EQ(g_frame, 67);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().ret, 0x10EA);
    EXPECT_EQ(frd8(P.phase), 100);
    EXPECT_EQ(frd8(P.frame), 1);
}

TEST(St63Main, GameOverLeavesByExitBAtTheEndOfThe158thFrame) {
    setup(P);
    fwr8(P.phase, 4);
    g_act = [](CpuContext *, const Seen &s) {
        // Stands in for the fade: one level per call, held at 63.
        if (s.at == P.fade && frd8(P.fade_level) < 63) fwr8(P.fade_level, (uint8_t)(frd8(P.fade_level) + 1));
    };
    EXPECT_EQ(run(), EXITED_B);
    EXPECT_EQ(g_frame, 158);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().ret, 0x0E66);
    ASSERT_GE(calls_to(P.fade).size(), 1u);
    EXPECT_EQ(calls_to(P.fade)[0].ret, 0x0DEB);
    // Phase 4 runs the stage logic only once the approach counter has reached 114.
    EXPECT_TRUE(calls_to(P.stage_logic).empty());  // the approach never ended
}

TEST(St63Main, MidiMessagesGoOutAtTheirOwnOffsets) {
    Knobs r;
    r.device = 3;
    setup(P, r);
    g_act = [](CpuContext *c, const Seen &s) {
        if (s.at == P.craft_control) dwr8(0x0045, 1);
        end_at_frame(c, s, 2);
    };
    run();
    std::vector<uint16_t> rets;
    for (const Seen &s : calls_to({MIDI_SEG, MIDI_OFF}))
        if (s.frame >= 1) rets.push_back(s.ret);
    // The request is raised again in both frames. Frame 1 sends just the note; frame 2, at step
    // 10, first sends all sound off at 0x0FC3 to 0x0FE3 and then the note.
    EXPECT_EQ(rets, (std::vector<uint16_t>{0x103F, 0x104F, 0x105F, 0x0FC3, 0x0FD3, 0x0FE3, 0x103F, 0x104F, 0x105F}));
}

TEST(St63Main, TheLoopEndsAtYMinus5OrAFinishedFlash) {
    struct Case {
        int16_t y;
        uint8_t flash;
        int frames;
    };
    // Both conditions are tried on each side of their border: y -4 and 62 flash steps let the loop
    // go on to the limit of frame 2, while y -5 and 63 steps end it in frame 1.
    for (const Case &k : {Case{-4, 0, 2}, Case{-5, 0, 1}, Case{100, 62, 2}, Case{100, 63, 1}}) {
        setup(P);
        g_end_frame = 2;
        static Case now;
        // Assigned apart from its declaration, because the initialiser of a static runs once and
        // the later cases would then repeat the first.
        now = k;
        g_act = [](CpuContext *c, const Seen &s) {
            if (s.at == P.craft_control && s.frame == 1) {
                fwr16(P.y, (uint16_t)now.y);
                fwr8(P.flash_count, now.flash);
            }
            end_at_frame(c, s, 2);
        };
        EXPECT_EQ(run(), EXITED_A);
        EXPECT_EQ(g_frame, k.frames) << k.y << " " << (int)k.flash;
    }
}

}  // namespace
