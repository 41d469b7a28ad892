// Songs whose reader loaded fewer bytes than their chunks claim: a track
// reads as ended where the loaded bytes end, in each build of the player;
// no event that would take a byte past them reaches a handler, and the
// readers take no such byte. The bytes behind the cut stay in memory, a
// whole song, so that any read of them would show.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine/crt_stream.h"
#include "machine/ports.h"
#include "runtime/runner.h"
#include "tests/translated/music_player/music_play.h"

namespace {

using namespace mus;

// The header chunk's 14 bytes and the track chunk's 8: the data begin here.
constexpr uint32_t DATA = 22;

// 00 90 3C 40 | 10 90 3E 40 | 00 FF 2F 00: two notes 10h ticks apart, then the end.
MidiBytes two_note_song() {
    return midi_file(0, 96, {midi_chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x10, 0x90, 0x3E, 0x40, 0x00, 0xFF, 0x2F, 0x00})});
}

struct Cut {
    const char *what;
    uint32_t loaded;  // song bytes the reader delivered
    int handed;       // events that lie whole before the cut
    bool named;       // the track meets the cut, and the song is named for it
};

const Cut kCuts[] = {
    {"the whole song", DATA + 12, 3, false},
    {"before the end event", DATA + 9, 2, true},
    {"inside the second note", DATA + 7, 1, true},
    {"on the second note's status byte", DATA + 5, 1, true},
    {"on the second delta time", DATA + 4, 1, true},
    {"before the first note's last byte", DATA + 3, 0, true},
    {"inside the first note", DATA + 2, 0, true},
    {"after the first delta time", DATA + 1, 0, true},  // one byte of the first event
    {"at the track's first byte", DATA, 0, true},
    {"inside the chunk's length", 20, 0, false},  // named by the header loader: no track is set up
    {"inside the header's division", 13, 0, false},
};

// A track that meets the cut names the song once, however often the reader
// is called, by the file its bytes were last read from.
constexpr char kCutLine[] = "do2: song file CUT.MUS ends before the end of a track; the track ends there\n";

TEST(MusicSongEnd, ATrackEndsWhereTheLoadedBytesEndInEveryBuild) {
    for (const char *prog : {"tit", "st4", "jex2b"}) {
        for (const Cut &cut : kCuts) {
            SCOPED_TRACE(std::string(prog) + ": " + cut.what);
            ++g_program_runs;  // each case in a program run of its own
            CpuContext c;
            crt_count_read(cut.loaded, "CUT.MUS");  // the read the song's bytes came from
            testing::internal::CaptureStderr();
            const MusicState *ms = play_start(&c, prog, two_note_song(), 0, cut.loaded);
            ASSERT_NE(ms, nullptr);
            for (int call = 0; call < 8 && !far_byte(ms, ms->song_ended); ++call) read_events(&c, prog);
            const std::string err = testing::internal::GetCapturedStderr();
            if (cut.named)
                EXPECT_EQ(err, kCutLine);
            else
                EXPECT_EQ(err.find("ends before the end of a track"), std::string::npos) << err;
            EXPECT_EQ(g_handed_count, cut.handed);
            for (int i = 0; i < g_handed_count && i < HANDED_LOG; ++i) EXPECT_LT(g_handed[i].pos, SONG_OFF + cut.loaded);
            EXPECT_EQ(far_byte(ms, ms->song_ended), 1);
            EXPECT_EQ(status(ms, 0), 0x2F);
            EXPECT_EQ(next_time(ms, 0), 0x7FFFFFFFu);
            // Nothing the player read moved the track past its loaded bytes; a
            // track that begins past them stays where the chunk walk put it.
            EXPECT_LE(pos_off(ms, 0), SONG_OFF + std::max(cut.loaded, DATA));
            EXPECT_EQ(c.SP, GH_STACK_TOP);
        }
    }
}

// A song that a line named already in the program run (as a repeating song
// is named before it starts over on the same bytes): what its reading meets
// after that line, a track that meets the end of the loaded bytes or a wait
// of more than a minute, is the damage that line named, and no second line
// names the song, in every build of the player. The song still ends there.
TEST(MusicSongEnd, ASongALineNamedIsNotNamedAgainForWhatItsReadingMeets) {
    const std::string bound = "holds an event more than a minute away; the song ends there";
    const std::string cut = "ends before the end of a track; the track ends there";
    // Track 0 ends at once; track 1's note waits 0FFFFFFFh ticks, far past a
    // minute at the timer's standard rate.
    const MidiBytes far_song = midi_file(
        1, 96, {midi_track({midi_end_of_track()}),
                midi_track({midi_note_on(0, 0, 60, 100), midi_note_off(0x0FFFFFFF, 0, 60), midi_end_of_track()})});
    const struct {
        const char *what;
        MidiBytes song;
        uint32_t loaded;
        const std::string *before;  // the line said before the reading, or null
        const std::string *said;    // the reading's own line
    } cases[] = {
        {"a track that meets the cut", two_note_song(), DATA + 9, nullptr, &cut},
        {"a track that meets the cut, named by the bound before", two_note_song(), DATA + 9, &bound, nullptr},
        {"a wait past the minute", far_song, (uint32_t)far_song.size(), nullptr, &bound},
        {"a wait past the minute, named for a cut before", far_song, (uint32_t)far_song.size(), &cut, nullptr},
    };
    for (const char *prog : {"tit", "st4", "jex2b"})
        for (const auto &k : cases) {
            SCOPED_TRACE(std::string(prog) + ": " + k.what);
            ++g_program_runs;  // each case in a program run of its own
            CpuContext c;
            crt_count_read(k.loaded, "CUT.MUS");
            testing::internal::CaptureStderr();
            const MusicState *ms = play_start(&c, prog, k.song, 0, k.loaded);
            ASSERT_NE(ms, nullptr);
            mem_wr8(music_far_seg(ms), ms->repeat, 0);
            g_io.pit_reload[0] = 0;
            if (k.before) music_note_song(k.before->c_str());
            for (int call = 0; call < 8 && !far_byte(ms, ms->song_ended); ++call) read_events(&c, prog);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(err, "do2: song file CUT.MUS " + *(k.before ? k.before : k.said) + "\n");
            EXPECT_EQ(far_byte(ms, ms->song_ended), 1);
            EXPECT_EQ(c.SP, GH_STACK_TOP);
        }
}

// Two songs in one segment: the first loaded by a song reader (recorded, cut
// after its first note), the second in a buffer beside it that no reader
// recorded. Each is bounded by its own load: the recorded one ends where its
// loaded bytes end, the other plays whole, in every build of the player.
TEST(MusicSongEnd, TwoSongsInOneSegmentEachBoundedByItsOwnLoad) {
    constexpr uint16_t OTHER_OFF = SONG_OFF + 0x4000;
    for (const char *prog : {"tit", "st4", "jex2b"}) {
        for (const bool play_recorded : {false, true}) {
            SCOPED_TRACE(std::string(prog) + (play_recorded ? ": the recorded song" : ": the song beside it"));
            CpuContext c;
            const MusicState *ms = play_machine(&c, prog);
            ASSERT_NE(ms, nullptr);
            const HeaderFigures *h = row_of(kHeaderFigures, prog);
            ASSERT_NE(h, nullptr);
            put_bytes(SONG_SEG, SONG_OFF, two_note_song());
            put_bytes(SONG_SEG, OTHER_OFF, two_note_song());
            song_loaded(SONG_SEG, SONG_OFF, DATA + 4);  // the first note only
            const uint16_t at = play_recorded ? SONG_OFF : OTHER_OFF;
            gh_push_args(&c, {at, SONG_SEG});
            gh_far_call(&c, h->seg, h->off);
            c.SP = (uint16_t)(c.SP + 4);
            make_current(&c, ms, 0);
            mem_wr8(music_far_seg(ms), ms->song_ended, 0);
            mem_wr8(music_far_seg(ms), ms->playing, 1);
            g_handed_count = 0;
            for (int call = 0; call < 8 && !far_byte(ms, ms->song_ended); ++call) read_events(&c, prog);
            EXPECT_EQ(g_handed_count, play_recorded ? 1 : 3);
            EXPECT_EQ(far_byte(ms, ms->song_ended), 1);
            EXPECT_EQ(c.SP, GH_STACK_TOP);
        }
    }
}

// The bytes an event takes: the status, the data by the class, a length and
// its data, and what the player's handlers read whatever the length says.
struct EventCase {
    const char *what;
    MidiBytes bytes;
    uint8_t running_status;
    uint32_t needs;  // the loaded bytes it takes, counted from its first
};

MidiBytes timbre_command() {
    MidiBytes b = {0xFF, 0x7F, 0x05, 0x00, 0x00, 0x3F, 0x00, 0x01};
    for (int k = 0; k < 29; ++k) b.push_back((uint8_t)k);
    return b;
}

const EventCase kEvents[] = {
    {"a note on", {0x90, 0x3C, 0x40}, 0x00, 3},
    {"a note on in running status", {0x3C, 0x40}, 0x90, 2},
    {"a program change", {0xC5, 0x07}, 0x00, 2},
    {"channel pressure in running status", {0x30}, 0xD2, 1},
    {"an end of track, whose length is never read", {0xFF, 0x2F, 0x00}, 0x00, 2},
    {"a tempo", {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, 0x00, 6},
    {"a tempo whose length byte says 1", {0xFF, 0x51, 0x01, 0x07, 0xA1, 0x20}, 0x00, 6},
    {"a text event", {0xFF, 0x01, 0x02, 0x41, 0x42}, 0x00, 5},
    {"a system-exclusive message", {0xF0, 0x02, 0x11, 0x22}, 0x00, 4},
    {"an FM command 2 of length 5, which reads one byte more", {0xFF, 0x7F, 0x05, 0x00, 0x00, 0x3F, 0x00, 0x02, 0x01}, 0x00, 9},
    {"an FM command 1 with its voice and 28 timbre bytes", timbre_command(), 0x00, 37},
    {"a sequencer event of another maker", {0xFF, 0x7F, 0x03, 0x43, 0x7B, 0x00}, 0x00, 6},
    {"a sequencer event of length 1, its identifier read on", {0xFF, 0x7F, 0x01, 0x00, 0x55}, 0x00, 5},
};

TEST(MusicSongEnd, AnEventIsLoadedOnlyWithEveryByteItTakes) {
    for (const EventCase &e : kEvents) {
        SCOPED_TRACE(e.what);
        CpuContext c;
        gh_reset(&c);
        MidiBytes memory = e.bytes;
        memory.resize(e.bytes.size() + 64, 0x90);  // what lies behind the loaded bytes
        put_bytes(SONG_SEG, SONG_OFF, memory);
        EXPECT_TRUE(music_event_loaded(SONG_SEG, SONG_OFF, e.running_status)) << "no song loaded in the segment";
        song_loaded(SONG_SEG, SONG_OFF, e.needs);
        EXPECT_TRUE(music_event_loaded(SONG_SEG, SONG_OFF, e.running_status));
        song_loaded(SONG_SEG, SONG_OFF, e.needs - 1);
        EXPECT_FALSE(music_event_loaded(SONG_SEG, SONG_OFF, e.running_status));
        // An event that begins past the loaded bytes, or before them.
        EXPECT_FALSE(music_event_loaded(SONG_SEG, (uint16_t)(SONG_OFF + e.needs), e.running_status));
        EXPECT_FALSE(music_event_loaded(SONG_SEG, (uint16_t)(SONG_OFF - 1), e.running_status));
    }
}

// Behind both the meta and the system-exclusive handler pointer: steps over
// the event as the player's handlers do, by its length's low word alone, and
// marks the track ended at an end of track.
constexpr uint16_t FAKE_LONG = 0x1F40;

void long_length_action(CpuContext *c) {
    const bool meta = mem_rd16(c->SS, (uint16_t)(c->SP + 4)) == 0xFF;
    log_handed(c, meta ? 'm' : 's');
    const uint16_t far = music_far_seg(g_play_ms);
    if (meta && take_byte() == 0x2F) {
        mem_wr8(mem_rd16(far, (uint16_t)(g_play_ms->cur_status + 2)), mem_rd16(far, g_play_ms->cur_status), 0x2F);
        return;
    }
    const uint16_t n = (uint16_t)take_vlq(), entry = cur_entry();
    mem_wr16(far, entry, (uint16_t)(mem_rd16(far, entry) + n));
}

// A meta or system-exclusive event whose length runs past the loaded bytes
// ends its track, however large the length: also one a few bytes short of
// 4 GiB, whose low word would carry the position round its segment to a byte
// of the event itself. The event is the song's last: a note, then the event
// and two bytes of data, all loaded, in every build of the player.
TEST(MusicSongEnd, AnEventWhoseLengthRunsPastTheLoadedBytesEndsItsTrack) {
    const struct {
        uint8_t status;
        uint32_t length;
        int handed;
    } kLengths[] = {
        {0xFF, 2, 2},           {0xFF, 3, 1},           {0xFF, 0x80000000u, 1},
        {0xFF, 0xFFFFFFF9u, 1},  // FF 01 and five length bytes: 7 + length wraps to 0
        {0xFF, 0xFFFFFFFEu, 1}, {0xFF, 0xFFFFFFFFu, 1}, {0xF0, 2, 2},
        {0xF0, 3, 1},           {0xF0, 0xFFFFFFFAu, 1},  // F0 and five length bytes: 6 + length wraps to 0
        {0xF0, 0xFFFFFFFEu, 1},
    };
    for (const char *prog : {"tit", "st4", "jex2b", "vis1"})
        for (const auto &k : kLengths) {
            SCOPED_TRACE(testing::Message() << prog << " status " << std::hex << (int)k.status << " length " << k.length);
            MidiBytes event = {k.status};
            if (k.status == 0xFF) event.push_back(0x01);
            event = midi_cat(midi_cat(event, midi_vlq(k.length)), {0x41, 0x42});
            const MidiBytes song = midi_file(0, 96, {midi_chunk("MTrk", midi_cat({0x00, 0x90, 0x3C, 0x40, 0x00}, event))});
            CpuContext c;
            const MusicState *ms = play_start(&c, prog, song, 0, (uint32_t)song.size());
            ASSERT_NE(ms, nullptr);
            gh_fake(ms->player_seg, FAKE_LONG, "long length handler", GH_RET_FAR, 0, -1, long_length_action);
            set_far_ptr(ms, ms->handlers.meta, rt_seg(ms->player_seg), FAKE_LONG);
            set_far_ptr(ms, ms->handlers.sysex, rt_seg(ms->player_seg), FAKE_LONG);
            for (int call = 0; call < 8 && !far_byte(ms, ms->song_ended); ++call) read_events(&c, prog);
            EXPECT_EQ(g_handed_count, k.handed);
            EXPECT_EQ(far_byte(ms, ms->song_ended), 1);
            EXPECT_EQ(status(ms, 0), 0x2F);
            // A refused event leaves the track on its status byte.
            if (k.handed == 1) { EXPECT_EQ(pos_off(ms, 0), SONG_OFF + DATA + 5); }
            EXPECT_EQ(c.SP, GH_STACK_TOP);
        }
}

}  // namespace

namespace {

// The loader's first status byte: a cut right after the first delta time
// leaves the track's first event without its first byte, and the loader
// stores the end-of-track mark instead of reading past the cut; one byte
// more and it stores that byte.
TEST(MusicSongEnd, TheLoaderReadsTheFirstEventsByteOnlyWhenLoaded) {
    const struct {
        uint32_t loaded;
        uint8_t status;
    } kCases[] = {{DATA + 1, 0x2F}, {DATA + 2, 0x90}, {DATA + 12, 0x90}};
    for (const char *prog : {"tit", "st4", "jex2b"})
        for (const auto &k : kCases) {
            SCOPED_TRACE(testing::Message() << prog << " " << k.loaded);
            CpuContext c;
            const MusicState *ms = play_start(&c, prog, two_note_song(), 0, k.loaded);
            ASSERT_NE(ms, nullptr);
            EXPECT_EQ(status(ms, 0), k.status);
            EXPECT_EQ(next_time(ms, 0), 0u);
            EXPECT_EQ(pos_off(ms, 0), SONG_OFF + DATA + 1);
        }
}

// A header whose track count sets up no track (0, or 8000h and more, which
// every signed test takes as negative): the event reader hands out nothing,
// not even from a track 0 entry left pointing at a track's data (as a song
// before it leaves it), and the song ends at once, as one whose tracks all
// end before their first event; the loader names the song once, however
// often it takes it up: a count of 0 as holding no track, one of 8000h and
// more as beyond the file. A count of 1 reads the same track whole.
TEST(MusicSongEnd, ASongWithoutATrackEndsBeforeItsFirstEventInEveryBuild) {
    const struct {
        uint16_t count;
        int handed;
        const char *err;
    } kCounts[] = {
        {0, 0, "do2: a song holds no track; the song is not played\n"},
        {0x8000, 0, "do2: a song gives a track count of 8000h, beyond the file; the song is not played\n"},
        {0xFFFF, 0, "do2: a song gives a track count of FFFFh, beyond the file; the song is not played\n"},
        {1, 3, ""},
    };
    for (const char *prog : {"tit", "st4", "jex2b", "vis1"})
        for (const auto &k : kCounts) {
            SCOPED_TRACE(testing::Message() << prog << " count " << k.count);
            MidiBytes song = two_note_song();
            song[10] = (uint8_t)(k.count >> 8);
            song[11] = (uint8_t)k.count;
            CpuContext c;
            ++g_program_runs;  // each case in a program run of its own
            testing::internal::CaptureStderr();
            const MusicState *ms = play_start(&c, prog, song);
            ASSERT_NE(ms, nullptr);
            // Track 0's entries as the first song's loader left them.
            set_far_ptr(ms, music_track_pos(ms, 0), SONG_SEG, SONG_OFF + DATA + 1);
            mem_wr8(music_far_seg(ms), music_track_status(ms, 0), 0x90);
            mem_wr32(music_far_seg(ms), music_track_next_time(ms, 0), 0);
            for (int call = 0; call < 8 && !far_byte(ms, ms->song_ended); ++call) read_events(&c, prog);
            EXPECT_EQ(g_handed_count, k.handed);
            EXPECT_EQ(far_byte(ms, ms->song_ended), 1);
            EXPECT_EQ(status(ms, 0), 0x2F);
            EXPECT_EQ(next_time(ms, 0), 0x7FFFFFFFu);
            const HeaderFigures *h = row_of(kHeaderFigures, prog);
            gh_push_args(&c, {SONG_OFF, SONG_SEG});
            gh_far_call(&c, h->seg, h->off);  // taken up again, as a restart takes it
            c.SP = (uint16_t)(c.SP + 4);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(err, k.err);
            EXPECT_EQ(c.SP, GH_STACK_TOP);
        }
}

}  // namespace
