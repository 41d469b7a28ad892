// The event reader: which handler each status reaches, the running status it
// keeps per track, the cue track, the events one call hands out and what it
// returns, and its bound on the events of one call.
#include <gtest/gtest.h>

#include "machine/crt_stream.h"
#include "runtime/runner.h"
#include "tests/translated/music_player/music_play.h"

namespace {

using namespace mus;

constexpr uint16_t DATA = SONG_OFF + 14 + 8;  // the first track's data

// A track of raw bytes: delta 0, `event`, delta 10h, end of track.
MidiBytes one_event_song(const MidiBytes &event) {
    MidiBytes data = {0x00};
    data = midi_cat(data, event);
    data = midi_cat(data, {0x10, 0xFF, 0x2F, 0x00});
    return midi_file(0, 96, {midi_chunk("MTrk", data)});
}

struct Route {
    MidiBytes event;
    char kind;
    uint16_t status, ret_off;
    bool status_byte;  // the event has a status byte of its own
};

const Route kRoutes[] = {
    {{0x80, 0x3C, 0x40}, 'c', 0x80, 0x107D, true},
    {{0x9F, 0x3C, 0x40}, 'c', 0x9F, 0x107D, true},
    {{0xC5, 0x07}, 'c', 0xC5, 0x107D, true},
    {{0xEF, 0x00, 0x40}, 'c', 0xEF, 0x107D, true},
    {{0xF0, 0x02, 0x11, 0x22}, 's', 0xF0, 0x0FF7, true},
    {{0xF7, 0x01, 0x33}, 's', 0xF7, 0x0FF7, true},
    {{0xFF, 0x01, 0x01, 0x41}, 'm', 0xFF, 0x102B, true},
    {{0xF1}, 'c', 0xF1, 0x107D, true},
    {{0xF6}, 'c', 0xF6, 0x107D, true},
    {{0xF8}, 'c', 0xF8, 0x107D, true},
    {{0xFE}, 'c', 0xFE, 0x107D, true},
    {{0x3C, 0x40}, 'c', 0x3C, 0x107D, false},  // the loader took 3Ch as the running status
    {{0x40}, 'c', 0x40, 0x107D, false},  // bit 6 alone makes no status byte
    {{0x6F, 0x7F}, 'c', 0x6F, 0x107D, false},
};

TEST(MusicEvents, EachStatusReachesItsHandler) {
    for (const Route &r : kRoutes) {
        SCOPED_TRACE(r.status);
        CpuContext c;
        const MusicState *ms = play_start(&c, "tit", one_event_song(r.event));
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(read_events(&c, "tit"), 0x10);
        ASSERT_EQ(g_handed_count, 1);
        const Handed &h = g_handed[0];
        EXPECT_EQ(h.kind, r.kind);
        EXPECT_EQ(h.status, r.status);
        EXPECT_EQ(h.ret_seg, rt_seg(0x0CFD));
        EXPECT_EQ(h.ret_off, r.ret_off);
        // The handler finds the position on the event's first data byte.
        EXPECT_EQ(h.pos, DATA + 1 + (r.status_byte ? 1 : 0));
        EXPECT_EQ(status(ms, 0), r.status);
        EXPECT_EQ(g_advanced_count, 1);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

TEST(MusicEvents, TwoTracksAtOneTickInOneCallEachWithItsRunningStatus) {
    CpuContext c;
    const MidiBytes song = midi_file(1, 96, {midi_chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40, 0x10, 0xFF, 0x2F, 0x00}),
                                             midi_chunk("MTrk", {0x00, 0xC0, 0x05, 0x00, 0x06, 0x20, 0xFF, 0x2F, 0x00})});
    const MusicState *ms = play_start(&c, "st4", song);
    ASSERT_NE(ms, nullptr);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    EXPECT_EQ(read_events(&c, "st4"), 0x10);
    const struct {
        uint16_t track, status;
    } want[] = {{0, 0x90}, {0, 0x90}, {1, 0xC0}, {1, 0xC0}};
    ASSERT_EQ(g_handed_count, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_handed[i].kind, 'c');
        EXPECT_EQ(g_handed[i].track, want[i].track);
        EXPECT_EQ(g_handed[i].status, want[i].status);
    }
    EXPECT_EQ(status(ms, 0), 0x90);
    EXPECT_EQ(status(ms, 1), 0xC0);
    // The loop polls at its back-edge once per event handed out at the same tick.
    int polls = 0;
    for (int i = 0; i < g_gh_poll_count; ++i) polls += g_gh_polls[i].addr == 0x16697u;
    EXPECT_EQ(polls, 3);
}

TEST(MusicEvents, ADataByteAfterAMetaEventGoesToTheMetaHandlerAgain) {
    CpuContext c;
    const MusicState *ms =
        play_start(&c, "tit", midi_file(0, 96, {midi_chunk("MTrk", {0x00, 0xFF, 0x01, 0x01, 0x41, 0x00, 0x05, 0x01,
                                                                     0x42, 0x08, 0xFF, 0x2F, 0x00})}));
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(read_events(&c, "tit"), 8);
    ASSERT_EQ(g_handed_count, 2);
    EXPECT_EQ(g_handed[1].kind, 'm');
    EXPECT_EQ(g_handed[1].status, 0xFF);
    EXPECT_EQ(g_handed[1].pos, DATA + 6);  // on the byte 05h itself
}

// Three tracks at one tick: a note on in each, then in track 2 a meta and a
// system-exclusive event.
MidiBytes three_track_song() {
    const MidiBytes note = {0x00, 0x90, 0x3C, 0x40};
    const MidiBytes end = {0x10, 0xFF, 0x2F, 0x00};
    return midi_file(1, 96, {midi_chunk("MTrk", midi_cat(note, end)), midi_chunk("MTrk", midi_cat(note, end)),
                             midi_chunk("MTrk", midi_cat(midi_cat(note, {0x00, 0xFF, 0x01, 0x01, 0x41, 0x00, 0xF0, 0x01,
                                                                         0x7F, 0x00, 0x80, 0x3C, 0x00}),
                                                         end))});
}

TEST(MusicEvents, TheCueTrackIsTheLastTrackWhileTheSplitIsOn) {
    for (int split : {0, 1}) {
        SCOPED_TRACE(split);
        CpuContext c;
        const MusicState *ms = play_start(&c, "tit", three_track_song());
        ASSERT_NE(ms, nullptr);
        mem_wr8(c.DS, music_channel_split(ms), (uint8_t)split);
        EXPECT_EQ(read_events(&c, "tit"), 0x10);
        const char cue = split ? 'q' : 'c';
        const struct {
            char kind;
            uint16_t track, ret_off;
        } want[] = {{'c', 0, 0x107D}, {'c', 1, 0x107D}, {cue, 2, (uint16_t)(split ? 0x105E : 0x107D)},
                    {'m', 2, 0x102B}, {'s', 2, 0x0FF7}, {cue, 2, (uint16_t)(split ? 0x105E : 0x107D)}};
        ASSERT_EQ(g_handed_count, 6);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(g_handed[i].kind, want[i].kind);
            EXPECT_EQ(g_handed[i].track, want[i].track);
            EXPECT_EQ(g_handed[i].ret_off, want[i].ret_off);
            EXPECT_EQ(g_handed[i].ret_seg, rt_seg(0x0CFD));
        }
    }
}

TEST(MusicEvents, AWaitOf65536TicksHasALowWordOf0) {
    CpuContext c;
    const MusicState *ms = play_start(&c, "epil", midi_file(0, 96, {midi_chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x84, 0x80,
                                                                                        0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF,
                                                                                        0x2F, 0x00})}));
    ASSERT_NE(ms, nullptr);
    // The note off 10000h ticks later comes in the same call, and so does the end.
    EXPECT_EQ(read_events(&c, "epil"), 1);
    EXPECT_EQ(g_handed_count, 3);
    EXPECT_EQ(g_advanced[0].wait, 0x10000u);
    EXPECT_EQ(far_byte(ms, ms->song_ended), 1);
}

// The bound is said as the song's line, once in a program run however often
// it stops a call: it names the file the song was read from, or says "a
// song" where no reader recorded it.
TEST(MusicEvents, OneCallHandsOutAtMost4096Events) {
    std::vector<MidiEvent> events;
    for (int i = 0; i < 5000; ++i) events.push_back(midi_note_on(0, 0, 60, 1));
    events.push_back(midi_end_of_track());
    const MidiBytes song = midi_file(0, 96, {midi_track(events)});
    const struct {
        const char *file;  // the file of the read that loaded the song, null for none
        const char *err;
    } cases[] = {
        {"ST1.MUS", "do2: song file ST1.MUS holds more than 4096 events on one tick; the rest wait for the next tick\n"},
        {nullptr, "do2: a song holds more than 4096 events on one tick; the rest wait for the next tick\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.file ? k.file : "no reader");
        ++g_program_runs;  // each case in a program run of its own
        CpuContext c;
        if (k.file) crt_count_read((uint32_t)song.size(), k.file);
        testing::internal::CaptureStderr();
        const MusicState *ms = play_start(&c, "st1", song, 0, k.file ? (uint32_t)song.size() : SONG_ANY_BYTES);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(read_events(&c, "st1"), 1);
        EXPECT_EQ(g_handed_count, 4096);
        EXPECT_EQ(far_byte(ms, ms->song_ended), 0);
        // The next call goes on where this one stopped.
        EXPECT_EQ(read_events(&c, "st1"), 1);
        EXPECT_EQ(g_handed_count, 5001);
        EXPECT_EQ(g_handed[5000].kind, 'm');
        EXPECT_EQ(far_byte(ms, ms->song_ended), 1);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        // Played again in the same run, it is stopped again, unsaid.
        if (k.file) crt_count_read((uint32_t)song.size(), k.file);
        play_start(&c, "st1", song, 0, k.file ? (uint32_t)song.size() : SONG_ANY_BYTES);
        EXPECT_EQ(read_events(&c, "st1"), 1);
        EXPECT_EQ(g_handed_count, 4096);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
    }
}

// The cue flag is one byte of the player's block in DGROUP; the byte above it
// lies outside the block and may hold anything. Only the flag decides: a
// flag of 0 with a nonzero byte above it leaves the cue track off, and any
// nonzero flag turns it on whatever lies above. Every copy, with its entry,
// the flag's DGROUP offset and the return offsets of the cue-track handler's
// call and of the channel handler's call.
struct CueCopy {
    const char *prog;
    uint16_t seg, entry, flag, cue_ret, channel_ret;
};

const CueCopy kCueCopies[] = {
    {"epil", 0x0EE8, 0x0F72, 0x0974, 0x105E, 0x107D},  {"ove", 0x0D7E, 0x0F72, 0x06AC, 0x105E, 0x107D},
    {"score", 0x0D98, 0x0F72, 0x06AC, 0x105E, 0x107D}, {"so", 0x0DE2, 0x0F72, 0x0776, 0x105E, 0x107D},
    {"tit", 0x0CFD, 0x0F72, 0x06AA, 0x105E, 0x107D},   {"vis2", 0x0DA3, 0x0F72, 0x0700, 0x105E, 0x107D},
    {"vis4", 0x0DE8, 0x0F72, 0x06F4, 0x105E, 0x107D},  {"vis5", 0x0D5C, 0x0F72, 0x06D4, 0x105E, 0x107D},
    {"st1", 0x12D0, 0x0F74, 0x00C6, 0x1060, 0x107F},   {"st2", 0x14EF, 0x0F72, 0x0732, 0x105E, 0x107D},
    {"st22", 0x1565, 0x0F72, 0x072E, 0x105E, 0x107D},  {"st3", 0x14B4, 0x0F72, 0x0754, 0x105E, 0x107D},
    {"st32", 0x15F4, 0x0F72, 0x0732, 0x105E, 0x107D},  {"st4", 0x1560, 0x0F72, 0x072E, 0x105E, 0x107D},
    {"st42", 0x14DC, 0x0F72, 0x072E, 0x105E, 0x107D},  {"st5", 0x0F38, 0x0F72, 0x06B8, 0x105E, 0x107D},
    {"st6", 0x1369, 0x0F72, 0x0708, 0x105E, 0x107D},   {"st62", 0x13D8, 0x0F72, 0x072E, 0x105E, 0x107D},
    {"st63", 0x13C1, 0x0F72, 0x0704, 0x105E, 0x107D},  {"jex2b", 0x0E61, 0x0FE4, 0x0622, 0x10D0, 0x10EF},
    {"vis1", 0x0D3B, 0x0FE4, 0x06CE, 0x10D0, 0x10EF},
};

TEST(MusicEvents, TheCueFlagIsOneByteInEveryCopy) {
    const struct {
        uint8_t flag, above;
        bool cue;
    } cases[] = {{0, 0, false}, {0, 0xFF, false}, {0, 0x01, false}, {1, 0, true}, {1, 0xFF, true}, {0x80, 0, true}};
    for (const CueCopy &k : kCueCopies) {
        for (const auto &f : cases) {
            SCOPED_TRACE(testing::Message() << k.prog << " flag " << (int)f.flag << " above " << (int)f.above);
            CpuContext c;
            const MusicState *ms = play_start(&c, k.prog, three_track_song());
            ASSERT_NE(ms, nullptr);
            mem_wr8(c.DS, k.flag, f.flag);
            mem_wr8(c.DS, (uint16_t)(k.flag + 1), f.above);
            gh_far_call(&c, k.seg, k.entry);
            EXPECT_EQ(c.AX, 0x10);
            // Track 2's two channel messages go to the cue-track handler or
            // to the channel handler; its meta and system-exclusive events
            // and the other tracks' notes never change their way.
            const char last = f.cue ? 'q' : 'c';
            const uint16_t last_ret = f.cue ? k.cue_ret : k.channel_ret;
            const struct {
                char kind;
                uint16_t track, ret_off;
            } want[] = {{'c', 0, k.channel_ret}, {'c', 1, k.channel_ret}, {last, 2, last_ret},
                        {'m', 2, 0},             {'s', 2, 0},             {last, 2, last_ret}};
            ASSERT_EQ(g_handed_count, 6);
            for (int i = 0; i < 6; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(g_handed[i].kind, want[i].kind);
                EXPECT_EQ(g_handed[i].track, want[i].track);
                if (want[i].ret_off) {
                    EXPECT_EQ(g_handed[i].ret_off, want[i].ret_off);
                }
                EXPECT_EQ(g_handed[i].ret_seg, rt_seg(k.seg));
            }
            EXPECT_EQ(mem_rd8(c.DS, k.flag), f.flag) << "the reader only reads the flag";
        }
    }
}

// A song with every kind of event, its system-exclusive data skipped by the
// player's own skip, through a scene and two stage copies.
TEST(MusicEvents, SceneAndStageCopiesHandOutTheSameEvents) {
    const MidiBytes song = midi_file(
        1, 96,
        {midi_track({midi_tempo(0, 400000), midi_meta(30, 0x01, {'a', 'b'}), midi_end_of_track(0)}),
         midi_chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E, 0x40, 0x00, 0xF0, 0x03, 0x41, 0x10, 0x42, 0x05, 0x80,
                             0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
         midi_track({midi_program(7, 2, 5), midi_note_on(7, 2, 50, 9), midi_end_of_track(40)})});
    struct Run {
        Handed handed[32];
        int count;
        uint16_t results[16];
        int calls;
    };
    static Run runs[3];
    const char *progs[] = {"epil", "st4", "st1"};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(progs[p]);
        CpuContext c;
        const EventFigures *e = row_of(kEventFigures, progs[p]);
        const SkipFigures *skip = row_of(kSkipFigures, progs[p]);
        ASSERT_TRUE(e && skip);
        const MusicState *ms = play_start(&c, progs[p], song, skip->off);
        ASSERT_NE(ms, nullptr);
        Run &r = runs[p];
        r.calls = 0;
        while (far_byte(ms, ms->playing) && r.calls < 16) {
            r.results[r.calls++] = read_events(&c, progs[p]);
            if (far_byte(ms, ms->song_ended)) mem_wr8(music_far_seg(ms), ms->playing, 0);
        }
        r.count = g_handed_count;
        ASSERT_LE(r.count, 32);
        for (int i = 0; i < r.count; ++i) {
            r.handed[i] = g_handed[i];
            EXPECT_EQ(r.handed[i].ret_seg, rt_seg(e->seg));
            r.handed[i].ret_off = (uint16_t)(r.handed[i].ret_off - (e->off - 0x0F72));
        }
    }
    // Tick 0: track 0's tempo and track 1's note on; 7: track 2's program; 14:
    // its note on; 16: track 1's note on in running status and its skipped
    // system-exclusive data; 21: its note off and end; 30: track 0's text and
    // end; 54: track 2's end.
    const uint16_t want_results[] = {7, 7, 2, 5, 9, 24, 1};
    ASSERT_EQ(runs[0].calls, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(runs[0].results[i], want_results[i]) << i;
    EXPECT_EQ(runs[0].count, 10);
    for (int p = 1; p < 3; ++p) {
        SCOPED_TRACE(progs[p]);
        ASSERT_EQ(runs[p].calls, runs[0].calls);
        for (int i = 0; i < runs[0].calls; ++i) EXPECT_EQ(runs[p].results[i], runs[0].results[i]) << i;
        ASSERT_EQ(runs[p].count, runs[0].count);
        for (int i = 0; i < runs[0].count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(runs[p].handed[i].kind, runs[0].handed[i].kind);
            EXPECT_EQ(runs[p].handed[i].track, runs[0].handed[i].track);
            EXPECT_EQ(runs[p].handed[i].status, runs[0].handed[i].status);
            EXPECT_EQ(runs[p].handed[i].ret_off, runs[0].handed[i].ret_off);
            EXPECT_EQ(runs[p].handed[i].pos, runs[0].handed[i].pos);
        }
    }
}

}  // namespace
