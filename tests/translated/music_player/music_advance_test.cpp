// The track advance: the order in which it makes tracks current, the waits and
// song times it returns, and the song's end with and without repeat.
#include <gtest/gtest.h>

#include <string>

#include "machine/ports.h"
#include "runtime/runner.h"

#include "tests/translated/music_player/music_play.h"

namespace {

using namespace mus;

// Track 0: a tempo event and its end; track 1: a note on, 96 ticks later its
// note off, and its end.
MidiBytes two_track_song() {
    return midi_file(1, 96,
                     {midi_track({midi_tempo(0, 500000), midi_end_of_track()}),
                      midi_track({midi_note_on(0, 0, 60, 100), midi_note_off(96, 0, 60), midi_end_of_track()})});
}

TEST(MusicAdvance, TwoTrackSongToItsEnd) {
    for (int repeat : {0, 1}) {
        SCOPED_TRACE(repeat);
        CpuContext c;
        const MusicState *ms = play_start(&c, "epil", two_track_song());
        ASSERT_NE(ms, nullptr);
        mem_wr8(music_far_seg(ms), ms->repeat, (uint8_t)repeat);
        EXPECT_EQ(read_events(&c, "epil"), 96);
        EXPECT_EQ(read_events(&c, "epil"), 1);
        // (current track, wait, song time) after each event.
        const Advanced want[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 96, 96, 96}, {1, 0, 0, 96}};
        ASSERT_EQ(g_advanced_count, 5);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(g_advanced[i].track, want[i].track);
            EXPECT_EQ(g_advanced[i].wait, want[i].wait);
            EXPECT_EQ(g_advanced[i].time, want[i].time);
        }
        // The end: AX 0, the song time and the current track as they were.
        EXPECT_EQ(g_advanced[4].ax, 0);
        EXPECT_EQ(g_advanced[4].time, 96u);
        EXPECT_EQ(g_advanced[4].track, 1);
        EXPECT_EQ(far_byte(ms, ms->song_ended), 1);
        EXPECT_EQ(far_byte(ms, ms->playing), 0);
        EXPECT_EQ(next_time(ms, 0), 0x7FFFFFFFu);
        EXPECT_EQ(next_time(ms, 1), 0x7FFFFFFFu);
        EXPECT_EQ(far_word(ms, ms->cur_pos), music_track_pos(ms, 1));
        EXPECT_EQ(far_word(ms, ms->cur_status), music_track_status(ms, 1));
        const GhCall *set_rate = nullptr;
        ASSERT_EQ(timer_calls(&set_rate), repeat ? 0 : 1);
        if (!repeat) {
            EXPECT_EQ(set_rate->regs.CS, rt_seg(0x08C2));
            EXPECT_EQ(gh_arg(*set_rate, 0), 0);
            EXPECT_EQ(set_rate->stack[0], 0x0628);
            EXPECT_EQ(set_rate->stack[1], rt_seg(0x0EE8));
        }
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

// The advance on its own: the track table set as a test case has it, the
// current track's next delta time in the song segment.
struct Track {
    uint32_t next;
    uint8_t status;
};

struct Choice {
    const char *what;
    int count, current;
    Track tracks[6];
    MidiBytes delta;  // the current track's next delta time (none when it has ended)
    int chosen;
    uint32_t wait;
    uint32_t now = 400;  // the song time before the call
};

const Choice kChoices[] = {
    {"tie between tracks 2 and 5 goes to track 2", 6, 0,
     {{400, 0x2F}, {~0u >> 1, 0x2F}, {480, 0x90}, {~0u >> 1, 0x2F}, {~0u >> 1, 0x2F}, {480, 0x90}}, {}, 2, 80},
    {"after track 2's event, a delta of 0 keeps it", 6, 2,
     {{~0u >> 1, 0x2F}, {~0u >> 1, 0x2F}, {400, 0x90}, {~0u >> 1, 0x2F}, {~0u >> 1, 0x2F}, {400, 0x90}}, {0x00}, 2, 0},
    {"after track 2's event, a later one gives track 5", 6, 2,
     {{~0u >> 1, 0x2F}, {~0u >> 1, 0x2F}, {400, 0x90}, {~0u >> 1, 0x2F}, {~0u >> 1, 0x2F}, {400, 0x90}}, {0x05}, 5, 0},
    {"a time of 80000000h counts as earlier", 3, 0,
     {{400, 0x90}, {0x80000000u, 0x90}, {450, 0x90}}, {0x05}, 1, 0x100, 0x7FFFFF00u},
    {"an ended track is passed over though earliest", 3, 0,
     {{400, 0x2F}, {410, 0x2F}, {500, 0x90}}, {}, 2, 100},
    {"track 0 stays the choice when it is not later", 2, 1,
     {{420, 0x90}, {400, 0x90}}, {0x14}, 0, 20},
    {"tracks 0 and 1 ended, track 2 steps on by 600", 3, 2,
     {{~0u >> 1, 0x2F}, {~0u >> 1, 0x2F}, {400, 0x90}}, {0x84, 0x58}, 2, 600},
};

TEST(MusicAdvance, ChoosesTheEarliestLiveTrack) {
    for (const Choice &k : kChoices) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        const MusicState *ms = play_machine(&c, "epil");
        ASSERT_NE(ms, nullptr);
        const uint16_t far = music_far_seg(ms);
        mem_wr16(far, ms->track_count, (uint16_t)k.count);
        for (int i = 0; i < k.count; ++i) {
            mem_wr32(far, music_track_next_time(ms, i), k.tracks[i].next);
            mem_wr8(far, music_track_status(ms, i), k.tracks[i].status);
            set_far_ptr(ms, music_track_pos(ms, i), SONG_SEG, (uint16_t)(0x1000 * (i + 1)));
        }
        put_bytes(SONG_SEG, (uint16_t)(0x1000 * (k.current + 1)), k.delta);
        make_current(&c, ms, k.current);
        mem_wr32(c.DS, music_time(ms), k.now);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_far_call(&c, 0x0EE8, 0x0534);
        EXPECT_EQ((uint32_t)c.DX << 16 | c.AX, k.wait);
        EXPECT_EQ(mem_rd16(c.DS, music_cur_track(ms)), k.chosen);
        EXPECT_EQ(mem_rd32(c.DS, music_time(ms)), k.now + k.wait);
        EXPECT_EQ(far_word(ms, ms->cur_pos), music_track_pos(ms, k.chosen));
        EXPECT_EQ(far_word(ms, (uint16_t)(ms->cur_pos + 2)), far);
        EXPECT_EQ(far_word(ms, ms->cur_status), music_track_status(ms, k.chosen));
        EXPECT_EQ(far_word(ms, (uint16_t)(ms->cur_status + 2)), far);
        // The stepped track: parked, or moved on by the delta read past.
        if (k.delta.empty()) {
            EXPECT_EQ(next_time(ms, k.current), 0x7FFFFFFFu);
        } else {
            EXPECT_EQ(pos_off(ms, k.current), 0x1000 * (k.current + 1) + k.delta.size());
        }
        EXPECT_EQ(far_byte(ms, ms->song_ended), 0);
        // One poll per track after the first.
        int polls = 0;
        for (int i = 0; i < g_gh_poll_count; ++i) polls += g_gh_polls[i].addr == 0xF46Bu;
        EXPECT_EQ(polls, k.count - 1);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

TEST(MusicAdvance, OneTrackSongNeverSearches) {
    CpuContext c;
    const MusicState *ms = play_start(&c, "st4", midi_file(0, 96, {midi_track({midi_note_on(0, 0, 60, 1),
                                                                                midi_note_off(10, 0, 60),
                                                                                midi_end_of_track(5)})}));
    ASSERT_NE(ms, nullptr);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    EXPECT_EQ(read_events(&c, "st4"), 10);
    EXPECT_EQ(read_events(&c, "st4"), 5);
    EXPECT_EQ(read_events(&c, "st4"), 1);
    ASSERT_EQ(g_advanced_count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_advanced[i].track, 0);
    for (int i = 0; i < g_gh_poll_count; ++i) EXPECT_NE(g_gh_polls[i].addr, 0x15BEBu);
    EXPECT_EQ(far_byte(ms, ms->song_ended), 1);
}

TEST(MusicAdvance, LongWaitIsReturnedWhole) {
    for (const char *prog : {"epil", "st4"}) {
        SCOPED_TRACE(prog);
        CpuContext c;
        const MusicState *ms = play_start(&c, prog, midi_file(1, 96, {midi_track({midi_note_on(0, 0, 60, 1),
                                                                                     midi_note_off(70000, 0, 60),
                                                                                     midi_end_of_track()})}));
        ASSERT_NE(ms, nullptr);
        mem_wr32(c.DS, music_time(ms), 0);
        g_io.pit_reload[0] = 1193;  // 1000 ticks a second: 70 seconds
        EXPECT_EQ(read_events(&c, prog), 0x1170);  // the reader passes on the low word
        ASSERT_EQ(g_advanced_count, 1);
        EXPECT_EQ(g_advanced[0].wait, 70000u);
        EXPECT_EQ(g_advanced[0].time, 70000u);
        EXPECT_EQ(next_time(ms, 0), 70000u);
    }
}

// The wait the player makes is the low word of the difference the advance
// returns, one timer interrupt a tick: a wait of more than a minute at the
// timer's rate in force ends the song where its delta time is read, as its
// end would, and names the song once; a shorter one is waited for, however
// large the whole difference (a delta of 65,544 ticks is a wait of 8, one of
// 65,536 no wait at all). The first delta of a track (read by the header
// loader) and a later one (read by the advance), at the standard rate and at
// 1000 ticks a second, in the player's build and the bonus build.
TEST(MusicAdvance, AWaitOfMoreThanAMinuteEndsTheSong) {
    struct Case {
        const char *what;
        bool first;       // the delta before the note on, else before the note off
        uint16_t reload;  // PIT channel 0
        uint32_t delta;
        bool ends;
        uint16_t waited;  // the reader's result at song time 0 when the song goes on
    };
    const Case cases[] = {
        {"a first delta run on into its event", true, 0, 2088960, true, 0},
        {"a first delta of 65,544 waits 8", true, 0, 65544, false, 8},
        {"a first delta of 65,536 waits nothing", true, 0, 65536, false, 10},
        {"a later delta of 65,544 waits 8", false, 0, 65544, false, 8},
        {"a later delta just past the minute", false, 0, 1093, true, 0},
        {"a later delta just within the minute", false, 0, 1092, false, 1092},
        {"a first delta within the minute at 1000 a second", true, 1193, 60009, false, 60009},
        {"a later delta past the minute at 1000 a second", false, 1193, 60010, true, 0},
        {"a later delta past the minute in its low word", false, 1193, 0x0FFEEA6A, true, 0},
        {"a delta of 0FFFFFFFh", false, 0, 0x0FFFFFFF, true, 0},
        {"a delta of 0FFFFFFFh at the fastest rate", false, 298, 0x0FFFFFFF, false, 0xFFFF},
    };
    for (const char *prog : {"epil", "st4", "jex2b"})
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << ": " << k.what);
            // Track 0 ends at once; track 1 holds one note.
            const MidiBytes song = midi_file(
                1, 96,
                {midi_track({midi_end_of_track()}),
                 midi_track({midi_note_on(k.first ? k.delta : 0, 0, 60, 100), midi_note_off(k.first ? 10 : k.delta, 0, 60),
                             midi_end_of_track()})});
            CpuContext c;
            ++g_program_runs;
            const MusicState *ms = play_start(&c, prog, song);
            ASSERT_NE(ms, nullptr);
            mem_wr8(music_far_seg(ms), ms->repeat, 0);
            g_io.pit_reload[0] = k.reload;
            testing::internal::CaptureStderr();
            const uint16_t waited = read_events(&c, prog);  // the tick at song time 0
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(far_byte(ms, ms->song_ended), k.ends ? 1 : 0);
            EXPECT_EQ(far_byte(ms, ms->playing), k.ends ? 0 : 1);
            if (k.ends) {
                // Nothing of the note beyond is handed out; the timer goes back to its standard rate.
                EXPECT_EQ(g_handed_count, k.first ? 1 : 2);
                EXPECT_EQ(timer_calls(), 1);
                EXPECT_EQ(err, "do2: a song holds an event more than a minute away; the song ends there\n");
            } else {
                EXPECT_EQ(waited, k.waited);
                // The advance returns the whole difference; the song time keeps every bit.
                // A wait of 0 in the low word hands the note on out at once.
                const bool at_once = (k.delta & 0xFFFF) == 0;
                ASSERT_GE(g_advanced_count, k.first ? 1 : 2);
                EXPECT_EQ(g_advanced[k.first ? 0 : 1].wait, k.delta);
                EXPECT_EQ(mem_rd32(c.DS, music_time(ms)), k.delta + (at_once ? 10 : 0));
                EXPECT_EQ(g_handed_count, k.first && !at_once ? 1 : 2);
                EXPECT_EQ(timer_calls(), 0);
                EXPECT_EQ(err, "");
            }
        }
}

}  // namespace
