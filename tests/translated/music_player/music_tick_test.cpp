// The music tick: the fade steps, the stop of a completed fade-out, the
// restart of a looping song and the result the fast timer's handler loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runner.h"

#include "tests/translated/music_player/music_output.h"

namespace {

using namespace mus;

constexpr uint16_t SONG_AT = 0x0120;

struct TickState {
    uint8_t playing, loop, mode, level, step;
};

const MusicState *tick_machine(CpuContext *c, const char *prog, const TickState &s) {
    const MusicState *ms = output_machine(c, prog);
    if (!ms) return nullptr;
    const TickFigures *t = row_of(kTickFigures, prog);
    const uint16_t far = music_far_seg(ms);
    mem_wr8(far, ms->playing, s.playing);
    mem_wr8(far, ms->repeat, s.loop);
    mem_wr8(far, t->far[3], s.mode);
    mem_wr8(far, ms->fade_level, s.level);
    mem_wr8(c->DS, music_fade_step(ms), s.step);
    // The step is a byte: the cue flag above it, on here, is no part of it.
    mem_wr8(c->DS, music_channel_split(ms), 1);
    set_far_ptr(ms, ms->song, SONG_SEG, SONG_AT);
    c->BP = 0x4B4B;
    c->SI = 0x5151;
    c->DI = 0xD1D1;
    return ms;
}

// The fakes the tick called, in order: H header load, S start, X stop, E events.
std::string called() {
    std::string s;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) {
        const int f = g_gh_calls[i].fake;
        s += f == g_out_fakes.header ? 'H' : f == g_out_fakes.start ? 'S' : f == g_out_fakes.stop ? 'X'
             : f == g_out_fakes.events                                                     ? 'E'
                                                                                           : '?';
    }
    return s;
}

uint16_t tick(CpuContext *c, const char *prog) {
    const TickFigures *t = row_of(kTickFigures, prog);
    g_gh_call_count = 0;
    gh_far_call(c, t->seg, t->off);
    EXPECT_EQ(c->SP, GH_STACK_TOP);
    EXPECT_EQ(c->BP, 0x4B4B);
    EXPECT_EQ(c->SI, 0x5151);
    EXPECT_EQ(c->DI, 0xD1D1);
    return c->AX;
}

struct OneCall {
    const char *what;
    TickState in;
    uint8_t level;
    const char *calls;
    uint16_t ax;
};

const OneCall kOneCall[] = {
    {"not playing, no loop", {0, 0, 2, 40, 8}, 40, "", 1},
    {"not playing, loop: restart", {0, 1, 2, 40, 8}, 40, "HS", 1},
    {"fade in 5, step 8", {1, 0, 1, 5, 8}, 0, "E", 0x0030},
    {"fade in: level equal to the step", {1, 0, 1, 8, 8}, 0, "E", 0x0030},
    {"fade in at 0", {1, 0, 1, 0, 8}, 0, "E", 0x0030},
    {"fade in, step 127", {1, 0, 1, 127, 127}, 0, "E", 0x0030},
    {"fade in from above 127", {1, 0, 1, 200, 8}, 192, "E", 0x0030},
    {"fade out 120, step 8", {1, 0, 2, 120, 8}, 127, "E", 0x0030},
    {"fade out, step 200", {1, 0, 2, 0, 200}, 127, "E", 0x0030},
    {"fade out at 126, step 1", {1, 0, 2, 126, 1}, 127, "E", 0x0030},
    {"fade out at 126, step 8", {1, 0, 2, 126, 8}, 127, "E", 0x0030},
    {"fade out at 126, step 0", {1, 0, 2, 126, 0}, 126, "E", 0x0030},
    // AX as the stop left it.
    {"fade out at 127: stop", {1, 1, 2, 127, 8}, 127, "X", STOP_AX},
    {"fade out at 128", {1, 0, 2, 128, 8}, 128, "E", 0x0030},
    {"fade out, step 0", {1, 0, 2, 50, 0}, 50, "E", 0x0030},
    {"fade out at 200", {1, 0, 2, 200, 8}, 200, "E", 0x0030},
    {"mode 3", {1, 0, 3, 50, 8}, 50, "E", 0x0030},
    {"mode 0", {1, 0, 0, 50, 8}, 50, "E", 0x0030},
};

TEST(MusicTick, OneCallByTheStateItFinds) {
    for (const char *prog : {"ove", "st2", "st1"}) {
        for (const OneCall &k : kOneCall) {
            SCOPED_TRACE(prog);
            SCOPED_TRACE(k.what);
            CpuContext c;
            const MusicState *ms = tick_machine(&c, prog, k.in);
            ASSERT_NE(ms, nullptr);
            const TickFigures *t = row_of(kTickFigures, prog);
            EXPECT_EQ(tick(&c, prog), k.ax);
            EXPECT_EQ(called(), k.calls);
            EXPECT_EQ(far_byte(ms, ms->fade_level), k.level);
            EXPECT_EQ(mem_rd8(c.DS, music_fade_step(ms)), k.in.step);
            if (k.calls[0] != 'X') {
                EXPECT_EQ(far_byte(ms, t->far[3]), k.in.mode);
                EXPECT_EQ(far_byte(ms, ms->repeat), k.in.loop);
            }
            if (k.calls[0] == 'H') {
                // The song pointer's two words, the offset at the loader's [BP+6].
                EXPECT_EQ(g_gh_calls[0].stack[2], SONG_AT);
                EXPECT_EQ(g_gh_calls[0].stack[3], SONG_SEG);
            }
        }
    }
}

TEST(MusicTick, FadesMoveOnceACallAndAFadeOutEndsInTheStop) {
    const struct {
        const char *what;
        TickState in;
        std::vector<int> levels;  // after each call; -1: the call stops the song
    } kRuns[] = {
        {"fade in 127, step 30", {1, 0, 1, 127, 30}, {97, 67, 37, 7, 0, 0}},
        {"fade out 0, step 30", {1, 1, 2, 0, 30}, {30, 60, 90, 120, 127, -1}},
    };
    for (const auto &k : kRuns) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        const MusicState *ms = tick_machine(&c, "vis1", k.in);
        ASSERT_NE(ms, nullptr);
        for (size_t i = 0; i < k.levels.size(); ++i) {
            SCOPED_TRACE(i);
            const uint16_t ax = tick(&c, "vis1");
            if (k.levels[i] < 0) {
                EXPECT_EQ(called(), "X");
                EXPECT_EQ(ax, STOP_AX);
                EXPECT_EQ(far_byte(ms, ms->fade_level), 127);
            } else {
                EXPECT_EQ(called(), "E");
                EXPECT_EQ(ax, 0x0030);
                EXPECT_EQ(far_byte(ms, ms->fade_level), k.levels[i]);
            }
        }
        // After the stop (which cleared the loop flag) a call restarts nothing.
        if (k.levels.back() < 0) {
            EXPECT_EQ(tick(&c, "vis1"), 1);
            EXPECT_EQ(called(), "");
        }
    }
}

TEST(MusicTick, ReturnsTheEventReadersResult) {
    for (uint16_t wait : {1, 2, 0x1234, 0xFFFF}) {
        CpuContext c;
        const MusicState *ms = tick_machine(&c, "so", {1, 0, 0, 0, 0});
        ASSERT_NE(ms, nullptr);
        g_gh_fakes[g_out_fakes.events].ax = wait;
        EXPECT_EQ(tick(&c, "so"), wait);
    }
}

// ove's fast timer: its segment, its variable block and the handler in it.
constexpr uint16_t OVE_TIMER_SEG = 0x0744, OVE_TIMER_BLOCK = 0x000A, OVE_TIMER_HANDLER = 0x00CC;
// A looping song that ends before its first event: the restart finds it not
// playing, turns the loop off and the next call restarts nothing, so the
// fast timer's handler, which calls the tick again at once while a call is
// due, comes out of the interrupt. The registers are those the start left.
// A song that a line of the player named already in the run (the bound of
// a first event more than a minute away) is not named again for it.
TEST(MusicTick, ASongThatEndsAtOnceIsNotRestartedAgain) {
    const std::string bound = "do2: a song holds an event more than a minute away; the song ends there\n";
    for (const bool named_before : {false, true}) {
        for (const char *prog : {"ove", "st2", "st1", "vis1"}) {
            SCOPED_TRACE(std::string(prog) + (named_before ? ", named before" : ""));
            CpuContext c;
            const MusicState *ms = tick_machine(&c, prog, {0, 1, 0, 0, 8});
            ASSERT_NE(ms, nullptr);
            g_start_plays = false;
            mem_wr16(music_far_seg(ms), ms->track_count, 1);  // a song with a track: the loader said nothing
            ++g_program_runs;
            testing::internal::CaptureStderr();
            if (named_before) music_note_song("holds an event more than a minute away; the song ends there");
            EXPECT_EQ(tick(&c, prog), 1);
            EXPECT_EQ(called(), "HS");
            EXPECT_EQ(far_byte(ms, ms->repeat), 0);
            EXPECT_EQ(tick(&c, prog), 1);
            EXPECT_EQ(called(), "");
            // Said once in each program's run, naming the song as the player's other lines do.
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      named_before ? bound : "do2: a song ends before its first event; it is not started again\n");
            g_start_plays = true;
            // A song that plays keeps its loop.
            mem_wr8(music_far_seg(ms), ms->repeat, 1);
            EXPECT_EQ(tick(&c, prog), 1);
            EXPECT_EQ(called(), "HS");
            EXPECT_EQ(far_byte(ms, ms->repeat), 1);
        }
    }
}

constexpr uint16_t TV_DIVISOR_HIGH = 0x00, TV_DIVISOR_LOW = 0x02, TV_CHAIN_ACCUM = 0x04, TV_DGROUP = 0x0A;
constexpr uint16_t TV_COUNTDOWN = 0x10, TV_NESTING = 0x12;

void set_tv16(uint16_t field, uint16_t v) { mem_wr16(rt_seg(OVE_TIMER_SEG), (uint16_t)(OVE_TIMER_BLOCK + field), v); }
uint16_t tv16(uint16_t field) { return mem_rd16(rt_seg(OVE_TIMER_SEG), (uint16_t)(OVE_TIMER_BLOCK + field)); }

TEST(MusicTick, TheFastTimersHandlerRunsTheTickAndLoadsItsResult) {
    CpuContext c;
    const MusicState *ms = tick_machine(&c, "ove", {1, 0, 1, 100, 10});
    ASSERT_NE(ms, nullptr);
    set_tv16(TV_DIVISOR_HIGH, 0);
    set_tv16(TV_DIVISOR_LOW, 0x1000);  // no carry: the handler acknowledges the interrupt itself
    set_tv16(TV_CHAIN_ACCUM, 0);
    set_tv16(TV_DGROUP, rt_seg(GH_DGROUP));
    set_tv16(TV_COUNTDOWN, 1);
    mem_wr8(rt_seg(OVE_TIMER_SEG), (uint16_t)(OVE_TIMER_BLOCK + TV_NESTING), 0);
    mem_wr16(0, 0x20, OVE_TIMER_HANDLER);
    mem_wr16(0, 0x22, rt_seg(OVE_TIMER_SEG));
    c.DS = rt_seg(0x3100);
    c.SS = rt_seg(0x3000);
    c.SP = 0x0800;
    g_call_count = 0;
    g_gh_call_count = 0;
    ASSERT_TRUE(gh_irq(&c, 0x08));
    EXPECT_EQ(c.SP, 0x0800);
    const TickFigures *t = row_of(kTickFigures, "ove");
    const FarCall *k = nullptr;
    ASSERT_EQ(calls_to(t->seg, t->off, &k), 1);
    EXPECT_EQ(k->ret_seg, rt_seg(OVE_TIMER_SEG));
    EXPECT_EQ(k->ret_off, 0x0125);
    EXPECT_EQ(far_byte(ms, ms->fade_level), 90);
    EXPECT_EQ(fake_call_count(g_out_fakes.events), 1);
    EXPECT_EQ(tv16(TV_COUNTDOWN), 0x0030);
}

}  // namespace
