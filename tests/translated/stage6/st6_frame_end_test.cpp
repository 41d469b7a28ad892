// The sixth stage's main: the frame end's stage end, game over, boss
// approach, MIDI sound effects, pause and fly-off.
#include "tests/translated/stage6/st6_world.h"

#include "machine/ports.h"
#include "tests/support/bounded_run.h"
#include "tests/support/sound_requests.h"

using namespace st6w;

namespace {

// The frame end's variables on their words' paragraphs, by the block that
// reads them. The stage end leaves craft y off the fly-off word, so that its
// paragraph holds a decoy where the stage end parks the craft.
const St6Var kPhase = {W_PHASE, F_PHASE, 1};
const std::vector<St6Var> kStageEndVars = {kPhase,
                                           {W_END_CRAFT, F_X, 2},
                                           {W_END_CRAFT, F_Y, 2},
                                           {W_END_CRAFT, F_FRAME, 1},
                                           {W_END_COLOUR, F_COLOUR, 2},
                                           {W_END_CRAFT_Y, F_TICK_COPY, 2},
                                           {W_FRAME_FLAG, D_FRAME_FLAG, 1}};
const std::vector<St6Var> kGameOverVars = {kPhase, {W_OVER_COUNTER, F_OVER, 1}, {W_OVER_FLAG, O_OVER_FLAG, 1},
                                           {W_APPROACH_STEP, O_APPROACH_STEP, 2}};
const std::vector<St6Var> kMidiVars = {{W_END_REF, F_DEVICE, 1}, {W_END_MIDI_OUT, F_MIDI_OUT, 4}, kPhase};
const std::vector<St6Var> kTickVars = {{W_END_CRAFT_Y, F_Y, 2}, {W_END_CRAFT_Y, F_TICK_COPY, 2},
                                       {W_END_TICKS, D_TICK_WORD, 2}, {W_END_CRAFT, F_X, 2},
                                       {W_FRAME_FLAG, D_FRAME_FLAG, 1}, kPhase};

std::vector<St6Var> with(std::vector<St6Var> v, std::initializer_list<St6Var> more) {
    v.insert(v.end(), more);
    return v;
}

// Phase 12 or 3: the craft parked, phase 100, craft frame 1, the screen
// filled with the flash colour's low byte, exit A in the same frame.
TEST(St6FrameEnd, BossDestroyedFillsTheScreenAndTakesExitA) {
    for (uint8_t phase : {12, 3}) {
        SCOPED_TRACE((int)phase);
        static uint8_t s_phase;
        s_phase = phase;
        MainRun r;
        // The stage logic reports the boss destroyed.
        r.on_call = [](CpuContext *, const Call &c) {
            if (c.at == STAGE_LOGIC) set_word8(W_PHASE, F_PHASE, s_phase);
        };
        r.spread = kStageEndVars;
        r.setup = [](CpuContext *) {
            set_far16(F_COLOUR, 0x0207);
            set_far8(F_FRAME, 2);
            set_far8(F_PHASE, 2);
            set_far16(F_X, 300);  // high bytes that a narrower store would leave
            set_far16(F_Y, 260);
        };
        ASSERT_EQ(run(r), EXIT_A);
        ASSERT_GE(g_calls.size(), 2u);
        EXPECT_EQ(g_calls.back().at, EXIT_A_AT);
        EXPECT_EQ(g_calls.back().frame, 0);
        EXPECT_EQ((int16_t)far16(F_X), 160);
        EXPECT_EQ((int16_t)far16(F_Y), 180);
        EXPECT_EQ(far8(F_PHASE), 100);
        EXPECT_EQ(far8(F_FRAME), 1);
        const Call fill = g_calls[g_calls.size() - 2];
        EXPECT_EQ(fill.at, C_FMEMSET);
        EXPECT_EQ(fill.arg(0), 0);
        EXPECT_EQ(fill.arg(1), 0xA000);
        EXPECT_EQ(fill.arg(2), 0x0207);
        EXPECT_EQ(fill.arg(3), 64000);
        for (uint32_t at : {0u, 31999u, 63999u}) EXPECT_EQ(vga_read(&g_vga, (uint16_t)at), 7) << at;
    }
}

// The game over from the after-death routine's values: the real one-step
// fade on the DAC every frame, the counter up by 4 and held at 121, exit B
// in the 63rd game-over frame with the palette black.
TEST(St6FrameEnd, GameOverFadesSixtyThreeFramesThenExitB) {
    MainRun r;
    r.real_fade = true;
    r.stop_frame = 100;
    r.spread = kGameOverVars;
    r.setup = [](CpuContext *c) {
        set_far8(F_PHASE, 4);
        set_far8(F_OVER, 0);
        set_far8(F_FADE, 0);
        set_far16(F_SHIELD, 0);
        // The palette module's DGROUP words and the stage palette, all 63.
        for (uint16_t w = 0x0E66; w <= 0x0E78; w = (uint16_t)(w + 2)) mem_wr16(c->DS, w, fs());
        set_far16(F_PALETTE, 0x0000);
        set_far16(F_PALETTE + 2, 0x5800);
        for (uint16_t i = 0; i < 768; ++i) mem_wr8(0x5800, i, 63);
        std::memset(g_vga.palette, 63, sizeof g_vga.palette);
    };
    static std::vector<uint8_t> s_counter;
    static std::vector<uint8_t> s_red;
    s_counter.clear();
    s_red.clear();
    r.on_call = [](CpuContext *, const Call &c) {
        if (c.at == CYCLE) {
            s_counter.push_back(word8(W_OVER_COUNTER, F_OVER));
            s_red.push_back(g_vga.palette[5][0]);
        }
    };
    ASSERT_EQ(run(r), EXIT_B);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.back().frame, 62);  // the 63rd frame
    // The counter as each frame began: 0, 4, ... 120, then 121.
    ASSERT_EQ(s_counter.size(), 63u);
    for (int f = 0; f < 63; ++f) EXPECT_EQ(s_counter[f], f <= 30 ? 4 * f : 121) << f;
    EXPECT_EQ(far8(F_OVER), 121);
    EXPECT_EQ(far8(F_FADE), 63);
    EXPECT_EQ(mem_rd8(END_VARS, O_OVER_FLAG), 1);
    // The DAC fades step by step to black.
    ASSERT_GE(s_red.size(), 41u);
    EXPECT_EQ(s_red[0], 63);
    EXPECT_LT(s_red[40], s_red[10]);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(g_vga.palette[i][0], 0) << i;
}

// A counter of 118 with the game over begun: 122 is stored as 121.
TEST(St6FrameEnd, GameOverCounterHeldAt121) {
    MainRun r;
    r.setup = [](CpuContext *) {
        set_far8(F_PHASE, 4);
        set_far8(F_OVER, 118);
        set_far8(F_FADE, 10);
    };
    r.spread = with(kGameOverVars, {{W_FADE, F_FADE, 1}});
    ASSERT_EQ(run(r), RAN_TO_STOP);
    EXPECT_EQ(far8(F_OVER), 121);
    ASSERT_EQ(calls_to(FADE_STEP).size(), 1u);
    ASSERT_GE(calls_to(FADE_STEP).size(), 1u);
    const Call fade = calls_to(FADE_STEP)[0];
    EXPECT_EQ(fade.arg(0), 1);
    EXPECT_EQ(fade.arg(1), 0);
    EXPECT_EQ(fade.arg(2), 255);
    EXPECT_EQ(fade.ret, 0x102B);
}

// Exit B needs the game-over flag, a counter of 120 or more and the fade at
// 63, each read afresh through its own word; outside the game over the flag
// stays clear and the counter stands still.
TEST(St6FrameEnd, GameOverExitNeedsFlagCounterAndFade) {
    struct Case {
        uint8_t phase, counter, fade;
        uint8_t want_counter;
        bool exit_b;
    };
    const Case cases[] = {
        {0, 40, 63, 40, false},    // no game over: nothing counts
        {0, 121, 63, 121, false},  // counter and fade run out, the flag clear
        {4, 100, 63, 104, false},  // the fade over, the counter not yet
        {4, 116, 63, 120, true},   // the counter reaches 120 in this frame
        {4, 120, 10, 121, false},  // the counter up, the fade not over
        {4, 120, 63, 121, true},
    };
    static const Case *s_case;
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)k.phase << " counter " << (int)k.counter << " fade "
                                        << (int)k.fade);
        s_case = &k;
        MainRun r;
        r.setup = [](CpuContext *) {
            set_far8(F_PHASE, s_case->phase);
            set_far8(F_OVER, s_case->counter);
            set_far8(F_FADE, s_case->fade);
        };
        r.spread = with(kGameOverVars, {{W_FADE, F_FADE, 1}});
        ASSERT_EQ(run(r), k.exit_b ? EXIT_B : RAN_TO_STOP);
        EXPECT_EQ(far8(F_OVER), k.want_counter);
        EXPECT_EQ(mem_rd8(END_VARS, O_OVER_FLAG), k.phase == 4 ? 1 : 0);
    }
}

struct ApproachCase {
    int16_t counter, step;
    uint8_t phase;
    int16_t want_counter, want_step;
    bool boss_start;
};

TEST(St6FrameEnd, BossApproachCounter) {
    const ApproachCase cases[] = {
        {113, 14, 0, 114, 0, true},     // reaches 114: the boss logic starts
        {113, 14, 2, 114, 0, false},    // already in play
        {113, 14, 100, 114, 0, false},
        {113, 12, 0, 113, 14, false},
        {0, 0, 0, 0, 2, false},
        {50, 15, 0, 50, 1, false},      // 17 mod 16
        {114, 0, 11, 114, 0, true},     // counter at 114 out of play: set up afresh
        {114, 6, 0, 114, 6, true},      // the step counter stands still at 114
        {120, 0, 0, 114, 0, true},      // above 114 with the step at 0: back to 114
        {120, 4, 0, 120, 4, false},
        {-3, 14, 0, -2, 0, false},
    };
    static const ApproachCase *s_case;
    for (const ApproachCase &k : cases) {
        SCOPED_TRACE(testing::Message() << k.counter << " step " << k.step << " phase " << (int)k.phase);
        s_case = &k;
        MainRun r;
        r.setup = [](CpuContext *) {
            set_ds16(D_APPROACH, (uint16_t)s_case->counter);
            mem_wr16(END_VARS, O_APPROACH_STEP, (uint16_t)s_case->step);
            set_far8(F_PHASE, s_case->phase);
        };
        // The boss logic set-up puts the game into play; the boss step's
        // stage logic plays no part here.
        r.on_call = [](CpuContext *, const Call &c) {
            if (c.at == BOSS_START) set_word8(W_PHASE, F_PHASE, 2);
        };
        r.spread = kGameOverVars;
        ASSERT_EQ(run(r), RAN_TO_STOP);
        EXPECT_EQ((int16_t)ds16(D_APPROACH), k.want_counter);
        EXPECT_EQ((int16_t)mem_rd16(END_VARS, O_APPROACH_STEP), k.want_step);
        EXPECT_EQ(calls_to(BOSS_START).size(), k.boss_start ? 1u : 0u);
    }
}

// On an external device the sound requests become notes on channel 15,
// after the all-sound-off on every tenth step of the frame-end counter;
// every device has the three bytes cleared.
TEST(St6FrameEnd, MidiSoundEffects) {
    for (uint8_t device : {1, 2, 3, 4}) {
        SCOPED_TRACE((int)device);
        MainRun r;
        r.device = device;
        r.stop_frame = 3;
        r.spread = kMidiVars;
        r.on_call = [](CpuContext *, const Call &c) {
            if (c.at == OBJECTS) {  // the requests of frames 0 and 1
                if (c.frame == 0) {
                    set_ds8(D_FIRED, 1);
                    set_ds8(D_EXPLOSION, 1);
                }
                if (c.frame == 1) set_ds8(D_THIRD, 1);
            }
        };
        ASSERT_EQ(run(r), RAN_TO_STOP);
        std::vector<std::vector<uint8_t>> frames(3);
        for (const Call &c : calls_to(MIDI))
            if (c.frame >= 0) frames[c.frame].push_back((uint8_t)c.arg(0));
        const bool external = device == 3 || device == 4;
        // Frame-end counter 5, 10, 15.
        const std::vector<std::vector<uint8_t>> want = {
            {0x9E, 0x4A, 0x7F, 0x9E, 0x3D, 0x7F}, {0xBE, 0x78, 0x00, 0x9E, 0x4B, 0x7F}, {}};
        for (int f = 0; f < 3; ++f) EXPECT_EQ(frames[f], external ? want[f] : std::vector<uint8_t>{}) << f;
        EXPECT_EQ(mem_rd8(ds(), D_FIRED), 0);
        EXPECT_EQ(mem_rd8(ds(), D_EXPLOSION), 0);
        EXPECT_EQ(mem_rd8(ds(), D_THIRD), 0);
    }
    // One request byte at a time, its neighbours 0: each note follows its own
    // byte only, and the clearing stops at the third.
    static const SoundRequestRow *s_row;
    for (const SoundRequestRow &row : kSoundRequestRows) {
        SCOPED_TRACE(row.what);
        s_row = &row;
        MainRun r;
        r.device = 3;
        r.spread = kMidiVars;
        r.on_call = [](CpuContext *, const Call &c) {
            if (c.at == OBJECTS)
                for (int i = 0; i < 4; ++i) set_ds8((uint16_t)(D_FIRED + i), s_row->bytes[i]);
        };
        ASSERT_EQ(run(r), RAN_TO_STOP);
        std::vector<uint8_t> bytes;
        for (const Call &c : calls_to(MIDI))
            if (c.frame == 0) bytes.push_back((uint8_t)c.arg(0));
        EXPECT_EQ(bytes, row.notes);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(mem_rd8(ds(), (uint16_t)(D_FIRED + i)), 0) << i;
        EXPECT_EQ(mem_rd8(ds(), 0x0047), row.bytes[3]);
    }
}

// One word pushed per message, overwritten between its three calls.
TEST(St6FrameEnd, MidiMessageReusesOneStackWord) {
    MainRun r;
    r.device = 3;
    r.spread = kMidiVars;
    static std::vector<uint16_t> s_sp;
    s_sp.clear();
    r.on_call = [](CpuContext *c, const Call &k) {
        if (k.at == OBJECTS) set_ds8(D_FIRED, 1);
        if (k.at == MIDI && k.frame == 0) s_sp.push_back(c->SP);
    };
    ASSERT_EQ(run(r), RAN_TO_STOP);
    ASSERT_EQ(s_sp.size(), 3u);
    EXPECT_EQ(s_sp[0], s_sp[1]);
    EXPECT_EQ(s_sp[1], s_sp[2]);
    const std::vector<Call> m = calls_to(MIDI, 0);
    ASSERT_GE(m.size(), 3u);
    EXPECT_NE(m[0].ret, m[1].ret);
    EXPECT_NE(m[1].ret, m[2].ret);
}

// The pause holds the frame end, polling, until the program's own keyboard
// handler sees F1 and turns phase 11 back into 0.
TEST(St6FrameEnd, PauseHoldsUntilF1) {
    MainRun r;
    r.setup = [](CpuContext *c) {
        set_far8(F_PHASE, 11);
        // The keyboard handler's DGROUP words, its chain to the BIOS entry
        // and vector 9 on it.
        for (uint16_t w = 0x0BF8; w <= 0x0C00; w = (uint16_t)(w + 2)) mem_wr16(c->DS, w, fs());
        set_far16(0x004C, 0xE987);
        set_far16(0x004E, 0xF000);
        mem_wr16(0, 0x24, 0x0071);
        mem_wr16(0, 0x26, rt_seg(0x028D));
        gh_fake((uint16_t)(0xF000 - GH_LOAD_SEG), 0xE987, "bios_int09", GH_RET_IRET);
        gh_poll_every_point();
    };
    static int s_polls;
    s_polls = 0;
    g_gh_poll_action = nullptr;
    r.on_call = [](CpuContext *, const Call &c) {
        if (c.at == EXPLOSIONS_DRAW)
            g_gh_poll_action = [](CpuContext *c) {
                if (far8(F_PHASE) != 11) return;
                if (++s_polls == 5) {
                    g_io.kbd_data = 0x3B;
                    ASSERT_TRUE(gh_irq(c, 9));
                }
            };
    };
    ASSERT_EQ(run(r), RAN_TO_STOP);
    EXPECT_EQ(s_polls, 5);
    EXPECT_EQ(far8(F_PHASE), 0);
}

// Craft y −4 goes on; −5 and above the top take exit A.
TEST(St6FrameEnd, FlyOffTheTop) {
    for (int16_t y : {-4, -5, -300}) {
        SCOPED_TRACE(y);
        static int16_t s_y;
        s_y = y;
        MainRun r;
        r.on_call = [](CpuContext *, const Call &c) {
            if (c.at == CRAFT_CONTROL) set_word16(W_END_CRAFT_Y, F_Y, (uint16_t)s_y);
        };
        r.spread = kTickVars;
        const int how = run(r);
        EXPECT_EQ(how, y <= -5 ? EXIT_A : RAN_TO_STOP);
        if (y <= -5) {
            ASSERT_FALSE(g_calls.empty());
            EXPECT_EQ(g_calls.back().at, EXIT_A_AT);
        }
    }
}

// The tick copy takes the tick word at every frame end.
TEST(St6FrameEnd, TickCopy) {
    MainRun r;
    r.setup = [](CpuContext *) { set_ds16(D_TICK_WORD, 0xBEEF); };
    r.spread = kTickVars;
    ASSERT_EQ(run(r), RAN_TO_STOP);
    EXPECT_EQ(far16(F_TICK_COPY), 0xBEEF);
}

// The frame waits, polling, until the tick handler has cleared the frame flag.
TEST(St6FrameEnd, FrameWaitsForTheTick) {
    MainRun r;
    r.setup = [](CpuContext *) { gh_poll_every_point(); };
    r.spread = kTickVars;
    static int s_polls;
    s_polls = 0;
    r.on_call = [](CpuContext *, const Call &c) {
        if (c.at == C_FMEMCPY) {
            set_word8(W_FRAME_FLAG, D_FRAME_FLAG, 1);  // no tick yet
            g_gh_poll_action = [](CpuContext *) {
                if (s_polls < 4 && word8(W_FRAME_FLAG, D_FRAME_FLAG) && ++s_polls == 4)
                    set_word8(W_FRAME_FLAG, D_FRAME_FLAG, 0);
            };
        }
    };
    ASSERT_EQ(run(r), RAN_TO_STOP);
    EXPECT_EQ(s_polls, 4);
    EXPECT_EQ(mem_rd8(ds(), D_FRAME_FLAG), 1);
}

}  // namespace

namespace {

// Main with the frame flag set and phase 11 from the first frame's copy to
// the screen: the tick wait waits three polls, then the pause three. Every
// poll point polls, or with `only_waiting` only the waiting ones
// (gh_poll_only_waiting). How the run ended.
int wait_then_pause(bool only_waiting) {
    MainRun r;
    if (only_waiting)
        r.setup = [](CpuContext *) { gh_poll_only_waiting(); };
    else
        r.setup = [](CpuContext *) { gh_poll_every_point(); };
    r.spread = kTickVars;
    static int s_wait, s_pause;
    s_wait = s_pause = 0;
    r.on_call = [](CpuContext *, const Call &c) {
        if (c.at == C_FMEMCPY) {
            set_word8(W_FRAME_FLAG, D_FRAME_FLAG, 1);
            set_word8(W_PHASE, F_PHASE, 11);
            g_gh_poll_count = 0;
            g_gh_poll_action = [](CpuContext *) {
                if (s_wait < 3) {
                    if (++s_wait == 3) set_word8(W_FRAME_FLAG, D_FRAME_FLAG, 0);
                } else if (word8(W_PHASE, F_PHASE) == 11 && ++s_pause == 3) {
                    set_word8(W_PHASE, F_PHASE, 0);
                }
            };
        }
    };
    return run(r);
}

// The tick wait and the pause poll at addresses of their own inside main.
TEST(St6FrameEnd, WaitsPollAtTheirOwnAddresses) {
    ASSERT_EQ(wait_then_pause(false), RAN_TO_STOP);
    ASSERT_GE(g_gh_poll_count, 6);
    const uint32_t wait = g_gh_polls[0].addr, pause = g_gh_polls[3].addr;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_gh_polls[i].addr, wait);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(g_gh_polls[i].addr, pause);
    EXPECT_NE(wait, pause);
    EXPECT_LT(wait, 0x12B9u);
    EXPECT_LT(pause, 0x12B9u);
}

}  // namespace

namespace {

// The frame wait and the pause only read their flags, so each reaches the
// poll at its next pass although the countdown never runs out by itself:
// the same three polls at each as above. With the plain countdown each poll
// would cost 2^31 passes (the child's time bound ends it).
TEST(St6FrameEnd, WaitsReachEachPollAtTheirNextPass) {
    const std::string text = run_bounded_text([] {
        const int how = wait_then_pause(true);
        std::string at;
        for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i)
            at += g_gh_polls[i].addr == g_gh_polls[0].addr ? " wait" : " other";
        return std::to_string(how == RAN_TO_STOP) + ", " + std::to_string(g_gh_poll_count) + " polls:" + at +
               ", phase " + std::to_string(word8(W_PHASE, F_PHASE));
    });
    EXPECT_EQ(text, "1, 6 polls: wait wait wait other other other, phase 0");
}

}  // namespace
