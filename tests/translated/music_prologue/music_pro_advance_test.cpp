// The prologue player's track advance, every copy, with the real
// variable-length reader: the track it chooses and the wait it returns, the
// song's end without repeat, the restart of a repeating song with its calls
// in order, and a repeating song that ends again inside its own restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/ports.h"
#include "runtime/runner.h"

#include "tests/support/guest_harness.h"
#include "tests/support/midi_fixture.h"
#include "tests/translated/music_prologue/music_pro_fixture.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

using namespace music_pro_test;

struct Var {
    uint16_t at, word;  // far offset, DGROUP word
};

struct AdvanceFigures {
    const char *prog;
    uint16_t seg, off, para, now, cur_track;
    Var status_ptr, pos_ptr, time;
    uint16_t time_word_2;  // the word of the last step's reads of the track times
    Var status, count, repeat, song, ended;
    uint16_t track_pos;
};

// As the track advance's tables list them (the code-entry program's as its
// scheduler's description gives them).
const AdvanceFigures kAdvance[] = {
    {"pro1", 0x02B5, 0x05F8, 0x0E2A, 0x058A, 0x058E, {0x039C, 0x0FC2}, {0x02DA, 0x0FB6}, {0x0304, 0x0FCC}, 0x0FD8, {0x01C6, 0x0FCE}, {0x02AE, 0x0FD0}, {0x001C, 0x0FD2}, {0x0010, 0x0FD4}, {0x0294, 0x0FD6}, 0x0356},
    {"pro2", 0x029B, 0x05FE, 0x0DC3, 0x02A0, 0x02A4, {0x02E8, 0x0CA0}, {0x0234, 0x0C94}, {0x025C, 0x0CAA}, 0x0CB6, {0x01BC, 0x0CAC}, {0x0214, 0x0CAE}, {0x0016, 0x0CB0}, {0x000A, 0x0CB2}, {0x01FA, 0x0CB4}, 0x02A6},
    {"pro3", 0x0180, 0x05F2, 0x1081, 0x073C, 0x0740, {0x05FE, 0x16C4}, {0x0480, 0x16B8}, {0x048A, 0x16CE}, 0x16DA, {0x0036, 0x16D0}, {0x0156, 0x16D2}, {0x002A, 0x16D4}, {0x001C, 0x16D6}, {0x0118, 0x16D8}, 0x05B0},
    {"pro4", 0x0390, 0x05FE, 0x12A0, 0x073C, 0x0740, {0x05FE, 0x16FA}, {0x0480, 0x16EE}, {0x048A, 0x1704}, 0x1710, {0x0036, 0x1706}, {0x0156, 0x1708}, {0x002A, 0x170A}, {0x001C, 0x170C}, {0x0118, 0x170E}, 0x05B0},
    // The code-entry program's scheduler: the words in the order of the others.
    {"pwd", 0x00FC, 0x0620, 0x0D37, 0x0066, 0x006A, {0x2658, 0x0BDC}, {0x1074, 0x0BD0}, {0x2392, 0x0BE6}, 0x0BF2, {0x0F88, 0x0BE8}, {0x106E, 0x0BEA}, {0x0F84, 0x0BEC}, {0x0A3A, 0x0BEE}, {0x1050, 0x0BF0}, 0x2416},
};

struct Callees {
    const char *prog;
    uint16_t vlq, loader, tempo, tick, stop, cd_seg, cd_off;
};
const Callees kCallees[] = {
    {"pro1", 0x027A, 0x0341, 0x057F, 0x0FE4, 0x04AA, 0x08BD, 0x00B3},
    {"pro2", 0x0280, 0x0347, 0x0585, 0x0FEA, 0x04B0, 0x0866, 0x00BF},
    {"pro3", 0x0274, 0x033B, 0x0579, 0x0FDE, 0x04A4, 0x0750, 0x00BF},
    {"pro4", 0x0280, 0x0347, 0x0585, 0x0FEA, 0x04B0, 0x096C, 0x00B9},
    {"pwd", 0x028D, 0x0354, 0x05AB, 0x1062, 0x04C7, 0x0750, 0x00B3},
};


constexpr uint16_t SONG_SEG = 0x3000, SONG_OFF = 0x0900;
constexpr uint16_t WRONG_PARA = 0x7000;
constexpr uint16_t TRACK_DATA = 0x0100;  // track i's data at SONG_SEG:TRACK_DATA + 40h × i
constexpr uint8_t ENDED = 0x2F;

// What the fakes see.
struct Fakes {
    int loader, tempo, tick, countdown, stop;
};

struct Rig {
    CpuContext c;
    const AdvanceFigures *f;
    const Callees *k;
    uint16_t far;
    Fakes fakes;
};

const AdvanceFigures *g_f;
const Callees *g_k;
void (*g_loader_action)(CpuContext *);
void (*g_tick_action)(CpuContext *);
uint32_t g_pos_at_tempo, g_status_at_tempo;

void loader_action(CpuContext *c) {
    if (g_loader_action) g_loader_action(c);
}
void tick_action(CpuContext *c) {
    if (g_tick_action) g_tick_action(c);
}
void tempo_action(CpuContext *) {
    const uint16_t far = rt_seg(g_f->para);
    g_pos_at_tempo = mem_rd32(far, g_f->pos_ptr.at);
    g_status_at_tempo = mem_rd32(far, g_f->status_ptr.at);
}

// Fakes at every callee but the reader, which is real; the advance's words
// (and the reader's) hold the paragraph, every other word of the record
// another one.
void rig(Rig &r, const AdvanceFigures &f, const Callees &k) {
    r.f = g_f = &f;
    r.k = g_k = &k;
    g_loader_action = g_tick_action = nullptr;
    gh_reset(&r.c);
    fake_lshl(f.prog);
    r.fakes.loader = gh_fake(f.seg, k.loader, "loader", GH_RET_FAR, 0, -1, loader_action);
    r.fakes.tempo = gh_fake(f.seg, k.tempo, "tempo", GH_RET_FAR, 0, -1, tempo_action);
    r.fakes.tick = gh_fake(f.seg, k.tick, "tick", GH_RET_FAR, 7, -1, tick_action);
    r.fakes.countdown = gh_fake(k.cd_seg, k.cd_off, "countdown", GH_RET_FAR);
    r.fakes.stop = gh_fake(f.seg, k.stop, "stop", GH_RET_FAR);
    gh_register(f.prog);
    gh_expect_registered(f.prog, f.seg, f.off);
    const MusicProState *ms = music_pro_state_find(f.prog);
    ASSERT_NE(ms, nullptr);
    r.far = rt_seg(f.para);
    for (int w = 0; w < MPW_COUNT; ++w)
        if (ms->word[w] != MUSIC_NONE) mem_wr16(r.c.DS, ms->word[w], WRONG_PARA);
    for (const Var *v : {&f.status_ptr, &f.pos_ptr, &f.time, &f.status, &f.count, &f.repeat, &f.song, &f.ended})
        mem_wr16(r.c.DS, v->word, r.far);
    mem_wr16(r.c.DS, f.time_word_2, r.far);
    mem_wr16(r.far, f.song.at, SONG_OFF);
    mem_wr16(r.far, (uint16_t)(f.song.at + 2), SONG_SEG);
}

void set_track(const Rig &r, int i, uint32_t time, uint8_t status) {
    mem_wr32(r.far, (uint16_t)(r.f->time.at + 4 * i), time);
    mem_wr8(r.far, (uint16_t)(r.f->status.at + i), status);
    mem_wr16(r.far, (uint16_t)(r.f->track_pos + 4 * i), (uint16_t)(TRACK_DATA + 0x40 * i));
    mem_wr16(r.far, (uint16_t)(r.f->track_pos + 4 * i + 2), SONG_SEG);
}

// Track `cur` current, its event just handled; the song clock at `now`.
void set_current(const Rig &r, int cur, uint32_t now) {
    mem_wr16(r.far, r.f->pos_ptr.at, (uint16_t)(r.f->track_pos + 4 * cur));
    mem_wr16(r.far, (uint16_t)(r.f->pos_ptr.at + 2), r.far);
    mem_wr16(r.far, r.f->status_ptr.at, (uint16_t)(r.f->status.at + cur));
    mem_wr16(r.far, (uint16_t)(r.f->status_ptr.at + 2), r.far);
    mem_wr16(r.c.DS, r.f->cur_track, (uint16_t)cur);
    mem_wr32(r.c.DS, r.f->now, now);
}

uint32_t call(Rig &r) {
    far_call_keeping(&r.c, r.f->seg, r.f->off, GH_STACK_TOP);
    return (uint32_t)r.c.DX << 16 | r.c.AX;
}

void expect_current(const Rig &r, int track, uint32_t now) {
    EXPECT_EQ(mem_rd16(r.c.DS, r.f->cur_track), track);
    EXPECT_EQ(mem_rd32(r.c.DS, r.f->now), now);
    EXPECT_EQ(mem_rd32(r.far, r.f->pos_ptr.at), (uint32_t)r.far << 16 | (uint16_t)(r.f->track_pos + 4 * track));
    EXPECT_EQ(mem_rd32(r.far, r.f->status_ptr.at), (uint32_t)r.far << 16 | (uint16_t)(r.f->status.at + track));
}

const Callees &callees_of(const AdvanceFigures &f) {
    for (const Callees &k : kCallees)
        if (std::string(k.prog) == f.prog) return k;
    return kCallees[0];
}

// Calls made to the fakes other than the reader's shift.
int callee_calls(const Rig &r) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count; ++i)
        for (int fake : {r.fakes.loader, r.fakes.tempo, r.fakes.tick, r.fakes.countdown, r.fakes.stop})
            n += g_gh_calls[i].fake == fake;
    return n;
}

struct ChoiceCase {
    const char *what;
    int count, cur;
    uint32_t times[3];   // before the call; the current track's grows by its delta
    uint8_t status[3];
    std::vector<uint8_t> delta;  // the current track's next delta time
    uint32_t now;
    int chosen;
    uint32_t cur_time;   // the current track's time after the call
    uint32_t wait;
};

TEST(MusicProAdvance, ChoosesTheTrackDueNext) {
    const ChoiceCase cases[] = {
        {"times 10, 5, 5 choose track 1", 3, 0, {4, 5, 5}, {0x90, 0x90, 0x90}, {6}, 4, 1, 10, 1},
        {"a zero delta keeps the turn", 3, 1, {10, 5, 5}, {0x90, 0x90, 0x90}, {0}, 5, 1, 5, 0},
        {"an ended track 0 is parked and loses", 3, 0, {3, 20, 15}, {ENDED, 0x90, 0x90}, {}, 3, 2, 0x7FFFFFFF, 12},
        {"a later ended track never comes back", 3, 2, {0x7FFFFFFF, 40, 30}, {ENDED, 0x90, ENDED}, {}, 30, 1,
         0x7FFFFFFF, 10},
        {"one track, a wait above 65535", 1, 0, {100, 0, 0}, {0x90, 0, 0}, {0x84, 0x80, 0x00}, 100, 0, 0x10064,
         0x10000},
        {"times compare as signed numbers", 2, 0, {0, 0x80000000, 0}, {0x90, 0x90, 0}, {5}, 0x7FFFFFF0, 1, 5, 0x10},
    };
    for (const AdvanceFigures &f : kAdvance)
        for (const ChoiceCase &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << ": " << t.what);
            Rig r;
            rig(r, f, callees_of(f));
            mem_wr16(r.far, f.count.at, (uint16_t)t.count);
            for (int i = 0; i < 3; ++i) set_track(r, i, t.times[i], t.status[i]);
            set_current(r, t.cur, t.now);
            mem_write_block(SONG_SEG, (uint16_t)(TRACK_DATA + 0x40 * t.cur), t.delta.data(), t.delta.size());
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            EXPECT_EQ(call(r), t.wait);
            EXPECT_EQ(callee_calls(r), 0);
            EXPECT_EQ(mem_rd32(r.far, (uint16_t)(f.time.at + 4 * t.cur)), t.cur_time);
            // The current track's position moved past its delta time only.
            EXPECT_EQ(mem_rd16(r.far, (uint16_t)(f.track_pos + 4 * t.cur)), TRACK_DATA + 0x40 * t.cur + t.delta.size());
            expect_current(r, t.chosen, t.chosen == t.cur ? t.cur_time : t.times[t.chosen]);
            // The search loop polls at its closing jump once per track after the first.
            int polls = 0;
            for (int i = 0; i < g_gh_poll_count; ++i) polls += g_gh_polls[i].addr == f.seg * 16u + f.off + 0xB7;
            EXPECT_EQ(polls, t.count - 1);
        }
}

// The wait the player makes is the low word of the difference (the tick
// passes on no more), one timer interrupt a tick: a wait of more than a
// minute at the timer's rate in force ends the song as its end would (marked
// ended, the stop called, AX 0) and names it once; a shorter one is waited
// for, whatever the high word.
TEST(MusicProAdvance, AWaitOfMoreThanAMinuteEndsTheSong) {
    const struct {
        const char *what;
        uint16_t reload;
        uint32_t delta;
        bool ends;
    } cases[] = {
        {"a delta run on into its event", 0, 2088960, true},
        {"a delta of 65,544 at the standard rate", 0, 65544, false},
        {"just past the minute at the standard rate", 0, 1093, true},
        {"just within the minute at the standard rate", 0, 1092, false},
        {"within the minute at 1000 a second", 1193, 60009, false},
        {"past the minute at 1000 a second", 1193, 60010, true},
        {"past the minute in the low word at 1000 a second", 1193, 0x0FFFEA6A, true},
        {"a delta of 0FFFFFFFh at the fastest rate", 298, 0x0FFFFFFF, false},
    };
    for (const AdvanceFigures &f : kAdvance)
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << ": " << t.what);
            Rig r;
            rig(r, f, callees_of(f));
            ++g_program_runs;
            mem_wr16(r.far, f.count.at, 1);
            set_track(r, 0, 100, 0x90);
            set_current(r, 0, 100);
            mem_wr8(r.far, f.repeat.at, 0);
            mem_wr8(r.far, f.ended.at, 0);
            const MidiBytes delta = midi_vlq(t.delta);
            mem_write_block(SONG_SEG, TRACK_DATA, delta.data(), delta.size());
            g_io.pit_reload[0] = t.reload;
            testing::internal::CaptureStderr();
            const uint32_t wait = call(r);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(mem_rd8(r.far, f.ended.at), t.ends ? 1 : 0);
            int stops = 0;
            for (int i = 0; i < g_gh_call_count; ++i) stops += g_gh_calls[i].fake == r.fakes.stop;
            EXPECT_EQ(stops, t.ends ? 1 : 0);
            if (t.ends) {
                EXPECT_EQ(r.c.AX, 0);
                EXPECT_EQ(err, "do2: a song holds an event more than a minute away; the song ends there\n");
            } else {
                EXPECT_EQ(wait, t.delta);
                EXPECT_EQ(err, "");
            }
        }
}

TEST(MusicProAdvance, ASongThatDoesNotRepeatEndsAndStops) {
    for (const AdvanceFigures &f : kAdvance) {
        SCOPED_TRACE(f.prog);
        Rig r;
        rig(r, f, callees_of(f));
        // The last track to end is track 2; the search still ends on track 0.
        mem_wr16(r.far, f.count.at, 3);
        set_track(r, 0, 0x7FFFFFFF, ENDED);
        set_track(r, 1, 0x7FFFFFFF, ENDED);
        set_track(r, 2, 90, ENDED);
        set_current(r, 2, 90);
        mem_wr8(r.far, f.repeat.at, 0);
        mem_wr8(r.far, f.ended.at, 0);
        r.c.DX = 0x4444;
        call(r);
        EXPECT_EQ(r.c.AX, 0);
        EXPECT_EQ(mem_rd8(r.far, f.ended.at), 1);
        ASSERT_EQ(g_gh_call_count, 1);
        expect_calls(0, f.seg, f.off, {{r.fakes.stop, 0xE7, {}}});
        EXPECT_EQ(mem_rd32(r.far, (uint16_t)(f.time.at + 8)), 0x7FFFFFFFu);
        // The clock, the current track and its pointers stay on track 2.
        expect_current(r, 2, 90);
    }
}

// The loader's fake primes track 0 (time 3, a note) and track 1 (time 0) of
// a two-track song and zeroes the clock as the loader does.
void prime_two_tracks(CpuContext *c) {
    const uint16_t far = rt_seg(g_f->para);
    mem_wr16(far, g_f->count.at, 2);
    mem_wr32(far, g_f->time.at, 3);
    mem_wr8(far, g_f->status.at, 0x90);
    mem_wr32(far, (uint16_t)(g_f->time.at + 4), 0);
    mem_wr8(far, (uint16_t)(g_f->status.at + 1), 0xC0);
    mem_wr32(c->DS, g_f->now, 0);
    mem_wr16(c->DS, g_f->cur_track, 0);
}

// The tick's fake leaves the clock where its events brought it: song time 1,
// track 1 current.
void tick_moves_on(CpuContext *c) {
    mem_wr32(c->DS, g_f->now, 1);
    mem_wr16(c->DS, g_f->cur_track, 1);
}

// A one-track repeating song whose only track has just ended at `time`.
void last_track_ended(Rig &r, const AdvanceFigures &f, uint32_t time) {
    rig(r, f, callees_of(f));
    mem_wr16(r.far, f.count.at, 1);
    set_track(r, 0, time, ENDED);
    set_current(r, 0, time);
    mem_wr8(r.far, f.repeat.at, 1);
    mem_wr8(r.far, f.ended.at, 0);
}

// A two-track repeating song whose track 0 has ended and whose track 1 is
// current with the song clock at 40 and its next event 3000 ticks on, more
// than a minute at the standard rate: the bound ends the song there.
void far_event_on_track_1(Rig &r, const AdvanceFigures &f) {
    rig(r, f, callees_of(f));
    mem_wr16(r.far, f.count.at, 2);
    set_track(r, 0, 0x7FFFFFFF, ENDED);
    set_track(r, 1, 3039, 0x90);
    set_current(r, 1, 40);
    const uint8_t delta = 1;
    mem_write_block(SONG_SEG, TRACK_DATA + 0x40, &delta, 1);
    mem_wr8(r.far, f.repeat.at, 1);
    mem_wr8(r.far, f.ended.at, 0);
    g_io.pit_reload[0] = 0;
}

TEST(MusicProAdvance, ARepeatingSongStartsOver) {
    const struct {
        const char *what;
        void (*set)(Rig &, const AdvanceFigures &);
        const char *err;
    } cases[] = {
        {"its last track ended", [](Rig &r, const AdvanceFigures &f) { last_track_ended(r, f, 50); }, ""},
        // The search chose track 1; the restart still hands over track 0.
        {"track 1's next event more than a minute away",
         far_event_on_track_1,
         "do2: a song holds an event more than a minute away; the song ends there\n"},
    };
    for (const AdvanceFigures &f : kAdvance)
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << ": " << t.what);
            Rig r;
            t.set(r, f);
            ++g_program_runs;
            g_loader_action = prime_two_tracks;
            g_tick_action = tick_moves_on;
            testing::internal::CaptureStderr();
            // After the restart, track 0 is made current again and its wait returned.
            EXPECT_EQ(call(r), 2u);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), t.err);
            expect_current(r, 0, 3);
            EXPECT_EQ(mem_rd8(r.far, f.ended.at), 0);
            ASSERT_EQ(g_gh_call_count, 4);
            expect_calls(0, f.seg, f.off,
                         {{r.fakes.loader, 0xFF, {SONG_OFF, SONG_SEG}},
                          {r.fakes.tempo, 0x136, {0, 0xA120, 0x0007}},
                          {r.fakes.tick, 0x13E, {}},
                          {r.fakes.countdown, 0x144, {7}}});
            // The pointers were on entry 0 before the tempo call.
            EXPECT_EQ(g_pos_at_tempo, (uint32_t)r.far << 16 | f.track_pos);
            EXPECT_EQ(g_status_at_tempo, (uint32_t)r.far << 16 | f.status.at);
        }
}

// The loader's fake leaves one track whose status is already the end mark,
// at time 0; the tick's fake runs the advance after that "event", as the
// music tick would.
void prime_ended_track(CpuContext *c) {
    const uint16_t far = rt_seg(g_f->para);
    mem_wr16(far, g_f->count.at, 1);
    mem_wr32(far, g_f->time.at, 0);
    mem_wr8(far, g_f->status.at, ENDED);
    mem_wr32(c->DS, g_f->now, 0);
    mem_wr16(c->DS, g_f->cur_track, 0);
}
void tick_runs_advance(CpuContext *c) {
    rt_call_far(c, nullptr, g_f->seg, g_f->off, rt_seg(g_f->seg), 0x0EEE);
    EXPECT_EQ(c->AX, 0);
}

TEST(MusicProAdvance, ASongThatEndsInsideItsRestartStops) {
    for (const AdvanceFigures &f : kAdvance) {
        SCOPED_TRACE(f.prog);
        Rig r;
        last_track_ended(r, f, 0);
        g_loader_action = prime_ended_track;
        g_tick_action = tick_runs_advance;
        ++g_program_runs;
        testing::internal::CaptureStderr();
        call(r);
        EXPECT_EQ(r.c.AX, 0);  // the restart's advance returns as at the song's end
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "do2: a song ends before its first event; it is not started again\n");
        // One restart; inside it the song ends as one that does not repeat,
        // and it repeats no more.
        EXPECT_EQ(mem_rd8(r.far, f.ended.at), 1);
        EXPECT_EQ(mem_rd8(r.far, f.repeat.at), 0);
        int loads = 0, stops = 0;
        for (int i = 0; i < g_gh_call_count; ++i) {
            loads += g_gh_calls[i].fake == r.fakes.loader;
            stops += g_gh_calls[i].fake == r.fakes.stop;
        }
        EXPECT_EQ(loads, 1);
        EXPECT_EQ(stops, 1);
        // The stop comes from the inner advance, inside the tick, before the countdown.
        ASSERT_EQ(g_gh_call_count, 5);
        EXPECT_EQ(g_gh_calls[2].fake, r.fakes.tick);
        EXPECT_EQ(g_gh_calls[3].fake, r.fakes.stop);
        EXPECT_EQ(g_gh_calls[4].fake, r.fakes.countdown);

        // The guard ends with the restart: the next end of a song played as
        // repeating restarts it.
        g_tick_action = nullptr;
        g_gh_call_count = 0;
        set_current(r, 0, 0);
        mem_wr8(r.far, f.repeat.at, 1);
        call(r);
        ASSERT_GE(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].fake, r.fakes.loader);
    }
}

}  // namespace
