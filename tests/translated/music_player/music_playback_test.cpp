// Play a song and start playback: the refusal without the music timer, the
// stop only while a song plays, the controller resets, the start's steps and
// its order, a song that ends at tick 0, and the music tick at every poll of a
// play with the real stop, loader, start, tempo routine and timer routines.
// The event reader is a recording fake that returns the ticks to the next event.
#include <gtest/gtest.h>

#include "tests/translated/music_player/music_control_fixture.h"

namespace {

using namespace mus;

constexpr uint16_t SONG_OFF = 0x0100;
// Both words are marker values unlike the new song's offset, so a test can tell whether the
// recorded song pointer is still the old one or has been replaced.
constexpr uint16_t OLD_SONG_OFF = 0x4444, OLD_SONG_SEG = 0x5555;

// The counts matter to the tests: the header's division of 96 and the three tracks are what the
// real loader has to leave in the music state after a play.
MidiBytes three_tracks() {
    return midi_file(1, 96, {midi_track({midi_tempo(0, 500000), midi_end_of_track(0)}),
                             midi_track({midi_note_on(0, 0, 60, 100), midi_note_off(96, 0, 60), midi_end_of_track()}),
                             midi_track({midi_note_on(48, 1, 64, 90), midi_end_of_track(48)})});
}

// The pointers are unset until prepare fills them. The context has to go through begin and finish
// first, because prepare writes through its DS.
struct Played {
    CpuContext c;
    const MusicState *ms;
    const PlayFigures *play;
    const StartFigures *start;
};

// The player after its sound set-up: timer installed, the byte output at
// MIDI_OUT_OFF, the old song recorded, `playing` and `repeat` as given.
void prepare(Played &p, const char *prog, uint8_t playing, uint8_t repeat) {
    p.ms = music_state_find(prog);
    p.play = row_of(kPlayFigures, prog);
    p.start = row_of(kStartFigures, prog);
    // A fatal assertion returns without a value, so prepare has to be void and hands its results
    // back through p.
    ASSERT_TRUE(p.ms && p.play && p.start);
    mem_wr8(p.c.DS, p.ms->timer_installed, 1);
    far_wr8(p.ms, p.ms->playing, playing);
    far_wr8(p.ms, p.ms->repeat, repeat);
    far_wr8(p.ms, p.ms->device, 2);
    far_wr16(p.ms, p.ms->song, OLD_SONG_OFF);
    far_wr16(p.ms, (uint16_t)(p.ms->song + 2), OLD_SONG_SEG);
    set_midi_out(p.ms, p.ms->player_seg, MIDI_OUT_OFF);
    put_bytes(SONG_SEG, SONG_OFF, three_tracks());
}

// SI and BP get marker values that the routine must preserve. The song goes in as offset, then
// segment, and the SP check expects both words still on the stack after the far return, since the
// caller removes them.
void run_play(Played &p) {
    p.c.SI = 0x5151;
    p.c.BP = 0xB0B0;
    gh_push_args(&p.c, {SONG_OFF, SONG_SEG});
    gh_far_call(&p.c, p.play->seg, p.play->off);
    EXPECT_EQ(p.c.SI, 0x5151);
    EXPECT_EQ(p.c.BP, 0xB0B0);
    EXPECT_EQ(p.c.SP, gh_sp_after_args());
}

TEST(MusicPlay, WithoutTheMusicTimerNothingHappens) {
    for (const char *prog : {"tit", "st1"}) {
        SCOPED_TRACE(prog);
        Played p;
        begin(&p.c);
        // The state row is looked up directly here because p.ms is not set until prepare, while
        // the fakes are registered between begin and finish.
        const int midi = gh_fake(music_state_find(prog)->player_seg, MIDI_OUT_OFF, "byte output", GH_RET_FAR);
        finish(&p.c, prog);
        prepare(p, prog, 1, 1);
        mem_wr8(p.c.DS, p.ms->timer_installed, 0);
        // The flag is a byte: the fade step above it counts for nothing here.
        mem_wr8(p.c.DS, music_fade_step(p.ms), 0xFF);
        // The pattern makes any write to the track tables visible: an untouched position offset
        // reads back as A5A5h and a status as A5h.
        fill_tracks(p.ms, 0xA5, 0);
        // A nonzero AX beforehand shows that the 0 returned was set by the routine and not left
        // over.
        p.c.AX = 0x7777;
        run_play(p);
        EXPECT_EQ(p.c.AX, 0);
        EXPECT_EQ(g_call_count, 1);  // the harness's own
        EXPECT_EQ(fake_calls(midi), 0);
        EXPECT_EQ(g_gh_port_count, 0);
        EXPECT_EQ(far_byte(p.ms, p.ms->playing), 1);
        EXPECT_EQ(far_byte(p.ms, p.ms->repeat), 1);
        EXPECT_EQ(far_word(p.ms, p.ms->song), OLD_SONG_OFF);
        EXPECT_EQ(pos_off(p.ms, 0), 0xA5A5);
        EXPECT_EQ(status(p.ms, 2), 0xA5);
    }
}

// Play with the stop and start playback faked.
struct Faked {
    // Handles returned by gh_fake, used later to ask how often each fake was called and with what.
    int stop, start, midi;
};
// The hooks receive only the CpuContext, so the handles and state they need are kept in globals,
// set before each run.
Faked g_faked;
int g_midi_at_start;
uint16_t g_song_at_stop;
const MusicState *g_ms;

// Records how many bytes had gone out when start was entered, which proves the resets come before
// it.
void at_start(CpuContext *) { g_midi_at_start = fake_calls(g_faked.midi); }
// The stop must run while the old song is still recorded, so the song offset is sampled on entry.
void at_stop(CpuContext *) { g_song_at_stop = far_word(g_ms, g_ms->song); }

// st3 in the common layout, st1 in its own (every routine 2 higher).
TEST(MusicPlay, StopsOnlyAPlayingSongThenResetsAndStarts) {
    for (const char *prog : {"st3", "st1"}) {
        for (uint8_t playing : {0, 1}) {
            SCOPED_TRACE(testing::Message() << prog << " playing " << (int)playing);
            Played p;
            begin(&p.c);
            const PlayFigures &r = *row_of(kPlayFigures, prog);
            g_faked.stop = gh_fake(r.seg, (uint16_t)(r.off + 0x3E0), "stop", GH_RET_FAR, 0, -1, at_stop);
            g_faked.start = gh_fake(r.seg, (uint16_t)(r.off + 0x386), "start", GH_RET_FAR, 0, -1, at_start);
            g_faked.midi = gh_fake(r.seg, MIDI_OUT_OFF, "byte output", GH_RET_FAR);
            finish(&p.c, prog);
            prepare(p, prog, playing, 0);
            g_ms = p.ms;
            // No call count can be -1, so a start that never ran cannot pass the check for 48.
            g_midi_at_start = -1;
            g_song_at_stop = 0;
            run_play(p);
            EXPECT_EQ(p.c.AX, 1);
            // The flag doubles as the expected number of stop calls: 0 when idle, 1 when a song
            // plays.
            EXPECT_EQ(fake_calls(g_faked.stop), playing);
            if (playing) {
                EXPECT_EQ(g_song_at_stop, OLD_SONG_OFF);
            }
            EXPECT_EQ(fake_args(g_faked.midi), channel_messages(0x79));
            EXPECT_EQ(fake_calls(g_faked.start), 1);
            // One three-byte controller message on each of 16 channels makes 48 bytes, all sent
            // before start is entered.
            EXPECT_EQ(g_midi_at_start, 48);
            EXPECT_EQ(far_word(p.ms, p.ms->song), SONG_OFF);
            EXPECT_EQ(far_word(p.ms, (uint16_t)(p.ms->song + 2)), SONG_SEG);
            // The real loader took the new song.
            EXPECT_EQ(far_word(p.ms, p.ms->track_count), 3);
            EXPECT_EQ(far_word(p.ms, p.ms->division), 96);
        }
    }
}

TEST(MusicPlay, AnOutputPointerToNothingDropsTheResets) {
    Played p;
    begin(&p.c);
    const PlayFigures &r = *row_of(kPlayFigures, "st1");
    const int start = gh_fake(r.seg, (uint16_t)(r.off + 0x386), "start", GH_RET_FAR);
    finish(&p.c, "st1");
    prepare(p, "st1", 0, 0);
    // This has to follow prepare, which points the output at MIDI_OUT_OFF. With a null pointer the
    // play must still return 1 and call start.
    far_wr16(p.ms, p.ms->midi_out, 0);
    far_wr16(p.ms, (uint16_t)(p.ms->midi_out + 2), 0);
    EXPECT_EQ(gh_trap([&] { run_play(p); }), 0);
    EXPECT_EQ(p.c.AX, 1);
    EXPECT_EQ(fake_calls(start), 1);
}

// ---- start playback -------------------------------------------------------------------

struct Seen {
    uint8_t playing, ended;
    uint32_t cur_pos, cur_status;
};
Seen g_at_events, g_at_countdown;
bool g_end_at_tick0;

Seen seen() {
    return {far_byte(g_ms, g_ms->playing), far_byte(g_ms, g_ms->song_ended), far_dword(g_ms, g_ms->cur_pos),
            far_dword(g_ms, g_ms->cur_status)};
}
// The snapshot is taken before the flags change, so it shows what start had set up rather than
// what this hook wrote. The hook then imitates a song whose last event falls at tick 0.
void at_events(CpuContext *) {
    g_at_events = seen();
    if (g_end_at_tick0) {
        far_wr8(g_ms, g_ms->song_ended, 1);
        far_wr8(g_ms, g_ms->playing, 0);
    }
}
void at_countdown(CpuContext *) { g_at_countdown = seen(); }

TEST(MusicStart, TrackZeroTheStandardRateTheCountdownThenPlaying) {
    for (bool end_at_tick0 : {false, true}) {
        SCOPED_TRACE(end_at_tick0);
        const StartFigures &r = *row_of(kStartFigures, "st22");
        CpuContext c;
        begin(&c);
        const int events = gh_fake(r.seg, r.events, "event reader", GH_RET_FAR, 7, -1, at_events);
        const int countdown = gh_fake(r.cd_seg, r.cd_off, "set countdown", GH_RET_FAR, 7, -1, at_countdown);
        const MusicState *ms = finish(&c, "st22");
        g_ms = ms;
        g_end_at_tick0 = end_at_tick0;
        // Stale values from an earlier song: start has to clear the ended flag and point both
        // current-track pointers at track 0 before it reads events.
        far_wr8(ms, ms->song_ended, 1);
        far_wr16(ms, ms->cur_pos, 0x1111);
        far_wr16(ms, ms->cur_status, 0x2222);
        gh_far_call(&c, r.seg, r.off);
        // A far pointer read as one dword has its segment in the high word, so the expected value
        // is the segment shifted up by 16, or'ed with the offset.
        const uint32_t para = (uint32_t)music_far_seg(ms) << 16;
        EXPECT_EQ(g_at_events.cur_pos, para | music_track_pos(ms, 0));
        EXPECT_EQ(g_at_events.cur_status, para | music_track_status(ms, 0));
        EXPECT_EQ(g_at_events.ended, 0);
        EXPECT_EQ(g_at_events.playing, 0);
        EXPECT_EQ(g_at_countdown.playing, 0);
        EXPECT_EQ(fake_calls(events), 1);
        // The 7 is the event reader's return value, passed on unchanged as the countdown.
        EXPECT_EQ(fake_args(countdown), std::vector<uint16_t>{7});
        // Start must not set the playing flag once the event reader has ended the song, or a
        // finished song would count as playing.
        EXPECT_EQ(far_byte(ms, ms->playing), end_at_tick0 ? 0 : 1);
        // The real tempo routine with division 0: divisor 0, no arithmetic.
        const FarCall *tempo = nullptr;
        ASSERT_EQ(calls_to(r.seg, r.tempo, &tempo), 1);
        EXPECT_EQ(tempo->args[0], 0x0000);
        // The tempo is passed low word first: 0007h:A120h is 7 × 65536 + 41248 = 500000
        // microseconds per quarter note. The division before it is 0 because no song was loaded in
        // this test.
        EXPECT_EQ(tempo->args[1], 0xA120);
        EXPECT_EQ(tempo->args[2], 0x0007);
        const TempoFigures &t = *row_of(kTempoFigures, "st22");
        EXPECT_EQ(calls_to(t.crt_seg, t.ldiv), 0);
        const FarCall *rate = nullptr;
        ASSERT_EQ(calls_to(t.rate_seg, t.rate_off, &rate), 1);
        EXPECT_EQ(rate->args[0], 0);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

// ---- a music tick at every poll ---------------------------------------------------------

int g_ticks, g_restarts;

// Counts a restart whenever a poll finds playing clear while repeat is set, the state in which a
// music tick would start the song again.
void tick(CpuContext *) {
    ++g_ticks;
    if (far_byte(g_ms, g_ms->playing) == 0 && far_byte(g_ms, g_ms->repeat) != 0) ++g_restarts;
}

TEST(MusicPlay, NoTickInsideItSeesASongToRestart) {
    // The first row begins in the very state that tick counts, so play must hide it from every
    // poll and still end with repeat at 1. In the second row the real stop runs and repeat ends at
    // 0.
    const struct {
        uint8_t playing, repeat, repeat_after;
    } cases[] = {{0, 1, 1}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << (int)t.playing << " " << (int)t.repeat);
        Played p;
        begin(&p.c);
        const StartFigures &s = *row_of(kStartFigures, "vis5");
        const int midi = gh_fake(s.seg, MIDI_OUT_OFF, "byte output", GH_RET_FAR);
        const int events = gh_fake(s.seg, s.events, "event reader", GH_RET_FAR, 3);
        // The real stop runs in the rows where a song is playing, so the FM routines it may reach
        // are faked.
        const StopFigures &st = *row_of(kStopFigures, "vis5");
        gh_fake(st.volume.seg, st.volume.off, "FM volume", GH_RET_FAR);
        gh_fake(st.note_off.seg, st.note_off.off, "FM note off", GH_RET_FAR);
        finish(&p.c, "vis5");
        prepare(p, "vis5", t.playing, t.repeat);
        g_ms = p.ms;
        g_ticks = g_restarts = 0;
        // Installed after prepare, so only polls during the play itself are counted.
        g_gh_poll_action = tick;
        poll_everywhere();
        run_play(p);
        // Without this check, zero restarts would also pass if no poll had ever happened.
        EXPECT_GT(g_ticks, 16);
        EXPECT_EQ(g_restarts, 0);
        EXPECT_EQ(far_byte(p.ms, p.ms->repeat), t.repeat_after);
        EXPECT_EQ(far_byte(p.ms, p.ms->playing), 1);
        // The total is 48 with or without a stop, so the real stop adds no bytes to the resets
        // here.
        EXPECT_EQ(fake_calls(midi), 48);
        EXPECT_EQ(fake_calls(events), 1);
        EXPECT_EQ(calls_to(s.seg, s.off), 1);  // started once
        // The countdown the real timer routine holds: the event reader's 3.
        EXPECT_EQ(mem_rd16(rt_seg(s.cd_seg), (uint16_t)(s.cd_off - 0xA3)), 3);
    }
}

}  // namespace
