// The MIDI file header loader: what it takes from the header, where it finds
// the tracks, what it leaves in the track table and the song clock, and the
// track counts it stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/runner.h"
#include "tests/translated/music_player/music_fixture.h"
#include "translated/loader/loader.h"

namespace {

using namespace mus;

constexpr uint8_t GUARD = 0xA5;
constexpr int GUARD_BYTES = 8;
constexpr uint16_t WORKED_SEG = 0x2000, WORKED_OFF = 0x0100;

// Two tracks behind a standard header, division 60h: data 00 90 3C 40 and
// 81 00 C0 05 00.
MidiBytes worked_song() {
    return midi_file(1, 0x0060, {midi_chunk("MTrk", {0x00, 0x90, 0x3C, 0x40}),
                                 midi_chunk("MTrk", {0x81, 0x00, 0xC0, 0x05, 0x00})});
}

struct Loaded {
    CpuContext c;
    const MusicState *ms;
    const HeaderFigures *row;
};

// Presets the player's variables and the DGROUP block with marks, then loads
// the song at seg:off in `prog`.
// With `loaded` given, a song reader is taken to have loaded that many bytes there.
void load(Loaded &l, const char *prog, uint16_t seg, uint16_t off, const MidiBytes &song,
          uint32_t loaded = SONG_ANY_BYTES) {
    l.ms = start(&l.c, prog);
    l.row = row_of(kHeaderFigures, prog);
    ASSERT_NE(l.ms, nullptr);
    ASSERT_NE(l.row, nullptr);
    const MusicState *ms = l.ms;
    const uint16_t far = music_far_seg(ms);
    fill_tracks(ms, GUARD, GUARD_BYTES);
    mem_fill_block(l.c.DS, music_midi_busy(ms), GUARD, 13);
    mem_wr16(far, ms->cur_pos, 0x7777);
    mem_wr16(far, (uint16_t)(ms->cur_pos + 2), 0x8888);
    mem_wr32(far, ms->cur_status, 0x99999999);
    mem_wr8(far, ms->playing, 1);
    mem_wr32(far, ms->song, 0x12345678);
    mem_wr32(far, ms->midi_out, 0x87654321);
    put_bytes(seg, off, song);
    if (loaded != SONG_ANY_BYTES) song_loaded(seg, off, loaded);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    gh_push_args(&l.c, {off, seg});
    gh_far_call(&l.c, l.row->seg, l.row->off);
}

// What the loader must leave alone.
void expect_untouched(const Loaded &l, int tracks) {
    const MusicState *ms = l.ms;
    const uint16_t far = music_far_seg(ms);
    // The guard bytes around the arrays that belong to no other variable.
    const uint16_t ends[][2] = {{ms->track.pos, 4 * MUSIC_TRACKS}, {ms->track.next_time, 4 * MUSIC_TRACKS},
                                {ms->track.status, MUSIC_TRACKS}};
    for (const auto &e : ends)
        for (int i = 1; i <= GUARD_BYTES; ++i) {
            for (uint16_t at : {(uint16_t)(e[0] - i), (uint16_t)(e[0] + e[1] - 1 + i)})
                if (!far_var_at(ms, at)) {
                    EXPECT_EQ(far_byte(ms, at), GUARD) << std::hex << at;
                }
        }
    for (int i = tracks; i < MUSIC_TRACKS; ++i) {
        EXPECT_EQ(pos_off(ms, i), 0xA5A5) << i;
        EXPECT_EQ(next_time(ms, i), 0xA5A5A5A5u) << i;
        EXPECT_EQ(status(ms, i), GUARD) << i;
    }
    EXPECT_EQ(mem_rd32(far, ms->cur_status), 0x99999999u);
    EXPECT_EQ(mem_rd8(far, ms->playing), 1);
    EXPECT_EQ(mem_rd32(far, ms->song), 0x12345678u);
    EXPECT_EQ(mem_rd32(far, ms->midi_out), 0x87654321u);
    // The DGROUP block: the song clock and the current track zeroed, the rest kept.
    EXPECT_EQ(mem_rd32(l.c.DS, music_time(ms)), 0u);
    EXPECT_EQ(mem_rd16(l.c.DS, music_cur_track(ms)), 0);
    EXPECT_EQ(mem_rd16(l.c.DS, music_midi_busy(ms)), 0xA5A5);
    EXPECT_EQ(mem_rd8(l.c.DS, ms->timer_installed), GUARD);
    EXPECT_EQ(mem_rd16(l.c.DS, music_fade_step(ms)), 0xA5A5);
    EXPECT_EQ(l.c.SP, gh_sp_after_args());
}

// The walk's call (at loader - 130h, in the bonus build loader - 124h): its
// return address lies in the loader's segment at loader + 92h.
const FarCall *walk_call(const Loaded &l) {
    for (int i = 0; i < g_call_count && i < CALL_LOG; ++i)
        if (g_calls[i].off == l.row->off - (l.ms->build == MUSIC_B ? 0x124 : 0x130) &&
            g_calls[i].ret_off == l.row->off + 0x92)
            return &g_calls[i];
    return nullptr;
}

TEST(MusicHeader, WorkedSongInTheTitleAndAStageProgram) {
    for (const char *prog : {"tit", "st4", "st1"}) {
        SCOPED_TRACE(prog);
        Loaded l;
        load(l, prog, WORKED_SEG, WORKED_OFF, worked_song());
        const MusicState *ms = l.ms;
        EXPECT_EQ(far_word(ms, ms->track_count), 2);
        EXPECT_EQ(far_word(ms, ms->division), 0x0060);
        const FarCall *walk = walk_call(l);
        ASSERT_NE(walk, nullptr);
        EXPECT_EQ(walk->args[0], 2);
        EXPECT_EQ(walk->args[1], 0x010E);
        EXPECT_EQ(walk->args[2], WORKED_SEG);
        EXPECT_EQ(pos_off(ms, 0), 0x0117);
        EXPECT_EQ(pos_seg(ms, 0), WORKED_SEG);
        EXPECT_EQ(pos_off(ms, 1), 0x0124);
        EXPECT_EQ(pos_seg(ms, 1), WORKED_SEG);
        EXPECT_EQ(next_time(ms, 0), 0u);
        EXPECT_EQ(next_time(ms, 1), 0x80u);
        EXPECT_EQ(status(ms, 0), 0x90);
        EXPECT_EQ(status(ms, 1), 0xC0);
        EXPECT_EQ(far_word(ms, ms->cur_pos), music_track_pos(ms, 1));
        EXPECT_EQ(far_word(ms, (uint16_t)(ms->cur_pos + 2)), music_far_seg(ms));
        // The caller's argument word moved past the header.
        EXPECT_EQ(mem_rd16(l.c.SS, l.c.SP), 0x010E);
        expect_untouched(l, 2);
    }
}

TEST(MusicHeader, LoadingTheSameSongAgainGivesTheSameTable) {
    Loaded l;
    load(l, "vis2", SONG_SEG, 0x0040, worked_song());
    const MusicState *ms = l.ms;
    mem_wr32(l.c.DS, music_time(ms), 1234);
    mem_wr32(music_far_seg(ms), music_track_next_time(ms, 1), 999);
    mem_wr16(music_far_seg(ms), music_track_pos(ms, 1), 0x0001);
    gh_push_args(&l.c, {0x0040, SONG_SEG});
    gh_far_call(&l.c, l.row->seg, l.row->off);
    EXPECT_EQ(pos_off(ms, 1), 0x0040 + 0x24);
    EXPECT_EQ(next_time(ms, 1), 0x80u);
    EXPECT_EQ(mem_rd32(l.c.DS, music_time(ms)), 0u);
}

// Neither tag is read, and a division in frames and ticks (bit 15 set) is
// stored as it stands.
TEST(MusicHeader, LongerHeaderPutsTheFirstChunkBehindIt) {
    Loaded l;
    MidiBytes song = midi_cat(midi_header(2, 1, 0xE728, 10), midi_chunk("XXXX", {0x83, 0x60, 0xFF, 0x2F, 0x00}));
    song[0] = 'R';
    song[1] = 'I';
    load(l, "st6", SONG_SEG, 0x0300, song);
    const MusicState *ms = l.ms;
    EXPECT_EQ(far_word(ms, ms->track_count), 1);
    EXPECT_EQ(far_word(ms, ms->division), 0xE728);
    EXPECT_EQ(pos_off(ms, 0), 0x0300 + 18 + 8 + 2);
    EXPECT_EQ(next_time(ms, 0), 480u);
    EXPECT_EQ(status(ms, 0), 0xFF);
    expect_untouched(l, 1);
}

struct CountCase {
    uint16_t in_header;
    uint16_t stored;
    int tracks;  // entries written
};

// A song of 17 chunks whose header gives the count under test.
MidiBytes counted_song(uint16_t count) {
    MidiBytes song = midi_header(1, count, 0x0078);
    for (int i = 0; i < 17; ++i) song = midi_cat(song, midi_track({midi_note_on((uint32_t)i, 0, 60, 100)}));
    return song;
}

TEST(MusicHeader, TrackCounts) {
    const CountCase cases[] = {{0, 0, 0}, {1, 1, 1}, {16, 16, 16}, {17, 16, 16}, {0x7FFF, 16, 16},
                               {0x8000, 0x8000, 0}, {0xFFFF, 0xFFFF, 0}};
    for (const char *prog : {"ove", "st63"}) {
        for (const CountCase &t : cases) {
            SCOPED_TRACE(testing::Message() << prog << " count " << t.in_header);
            Loaded l;
            load(l, prog, SONG_SEG, 0x0010, counted_song(t.in_header));
            const MusicState *ms = l.ms;
            EXPECT_EQ(far_word(ms, ms->track_count), t.stored);
            EXPECT_EQ(far_word(ms, ms->division), 0x0078);
            const FarCall *walk = walk_call(l);
            ASSERT_NE(walk, nullptr);
            EXPECT_EQ(walk->args[0], t.stored);
            for (int i = 0; i < t.tracks; ++i) {
                EXPECT_EQ(pos_off(ms, i), 0x0010 + 14 + 12 * i + 8 + 1) << i;
                EXPECT_EQ(next_time(ms, i), (uint32_t)i) << i;
                EXPECT_EQ(status(ms, i), 0x90) << i;
            }
            if (t.tracks == 0) {
                EXPECT_EQ(far_word(ms, ms->cur_pos), 0x7777);
                EXPECT_EQ(far_word(ms, (uint16_t)(ms->cur_pos + 2)), 0x8888);
            } else {
                EXPECT_EQ(far_word(ms, ms->cur_pos), music_track_pos(ms, t.tracks - 1));
            }
            int loop_polls = 0;
            for (int i = 0; i < g_gh_poll_count; ++i) loop_polls += g_gh_polls[i].addr == l.row->seg * 16u + l.row->off + 0xF3;
            EXPECT_EQ(loop_polls, t.tracks);
            expect_untouched(l, t.tracks);
        }
    }
}

TEST(MusicHeader, ChunksWrapWithinTheSongsSegment) {
    Loaded l;
    // First chunk at F00Eh with 1000h bytes of data from F016h on; the second
    // chunk at 0016h of the same segment.
    MidiBytes first = midi_chunk("MTrk", MidiBytes(0x1000, 0x00));
    first[8 + 1] = 0x90;
    const MidiBytes song = midi_cat(midi_cat(midi_header(1, 2, 0x60), first), midi_chunk("MTrk", {0x81, 0x00, 0xB0, 0x07, 0x7F}));
    load(l, "tit", SONG_SEG, 0xF000, song);
    const MusicState *ms = l.ms;
    EXPECT_EQ(pos_off(ms, 0), 0xF017);
    EXPECT_EQ(status(ms, 0), 0x90);
    EXPECT_EQ(pos_off(ms, 1), 0x0020);
    EXPECT_EQ(pos_seg(ms, 1), SONG_SEG);
    EXPECT_EQ(next_time(ms, 1), 0x80u);
    EXPECT_EQ(status(ms, 1), 0xB0);
    expect_untouched(l, 2);
}

TEST(MusicHeader, HeaderLengthMovesTheSongByItsLowWordOnly) {
    for (uint32_t length : {0x00010006u, 0x0000FFF8u}) {
        SCOPED_TRACE(length);
        Loaded l;
        MidiBytes song = midi_header(0, 1, 0x60);
        song[4] = (uint8_t)(length >> 24);
        song[5] = (uint8_t)(length >> 16);
        song[6] = (uint8_t)(length >> 8);
        song[7] = (uint8_t)length;
        // L = 10006h behaves as 6; L = FFF8h brings the walk back to the song's start.
        song = midi_cat(song, midi_chunk("MTrk", {0x00, 0x90}));
        load(l, "score", SONG_SEG, 0x0200, song);
        const MusicState *ms = l.ms;
        EXPECT_EQ(pos_off(ms, 0), length == 6 + 0x10000 ? 0x0200 + 14 + 8 + 1 : 0x0200 + 8 + 1);
    }
}

// A song whose chunks do not fit the bytes its reader loaded, walked as the
// loader walks them, or whose division is 0, is named once and sets up no
// track: the count stored and passed to the walk is 0, and no track's
// entries are written. Songs
// that fit are loaded as before, among them a header length whose low word
// leads to the track chunk and a count beyond the last chunk (those tracks
// begin at the file's end and read as ended). In the player's, a stage's and
// the bonus build.
TEST(MusicHeader, ChunksThatDoNotFitTheFileSetUpNoTrack) {
    const MidiBytes two = worked_song();  // chunks of 4 and 5 data bytes at 14 and 26
    auto header_length = [&](uint32_t length) {
        MidiBytes song = two;
        for (int i = 0; i < 4; ++i) song[4 + i] = (uint8_t)(length >> (24 - 8 * i));
        return song;
    };
    MidiBytes three = two;
    three[11] = 3;
    const MidiBytes header_only(two.begin(), two.begin() + 14);
    auto track_length = [&](size_t chunk_at, uint32_t length, const MidiBytes &of = MidiBytes()) {
        MidiBytes song = of.empty() ? two : of;
        for (int i = 0; i < 4; ++i) song[chunk_at + 4 + i] = (uint8_t)(length >> (24 - 8 * i));
        return song;
    };
    // Chunks of other tags, the header's too: taken as the standard ones.
    MidiBytes tagged = two;
    for (size_t at : {(size_t)0, (size_t)14, (size_t)26}) tagged[at] = 'X';
    // Bytes no event reads: 16 after the last chunk.
    MidiBytes padded = two;
    padded.insert(padded.end(), 16, 0x00);
    auto division = [&](uint16_t ticks) {
        MidiBytes song = two;
        song[12] = (uint8_t)(ticks >> 8);
        song[13] = (uint8_t)ticks;
        return song;
    };
    struct Case {
        const char *what;
        MidiBytes song;
        uint32_t loaded;
        uint16_t stored;  // the count stored
        const char *line;  // the line's text after the song's name, null for none
    };
    const Case cases[] = {
        {"intact", two, (uint32_t)two.size(), 2, nullptr},
        {"chunks tagged XThd and XTrk", tagged, (uint32_t)tagged.size(), 2, nullptr},
        {"a header length whose low word leads to the track", header_length(0x00010006), (uint32_t)two.size(), 2,
         nullptr},
        {"a count beyond the last chunk", three, (uint32_t)three.size(), 3, nullptr},
        {"padding after the last track", padded, (uint32_t)padded.size(), 2, nullptr},
        // A header length that leads into the file makes a chunk of the
        // bytes there: the length those give the first track does not fit.
        {"a header length of 1", header_length(1), (uint32_t)two.size(), 0,
         "gives track 1 of 2 a length of 604D5472h, beyond the file; the song is not played"},
        {"a header length of 5", header_length(5), (uint32_t)two.size(), 0,
         "gives track 1 of 2 a length of 6B000000h, beyond the file; the song is not played"},
        {"a header length of 7", header_length(7), (uint32_t)two.size(), 0,
         "gives track 1 of 2 a length of 400h, beyond the file; the song is not played"},
        {"a header length of 7FFFFFFFh", header_length(0x7FFFFFFF), (uint32_t)two.size(), 0,
         "gives track 1 of 2 a length of 200604Dh, beyond the file; the song is not played"},
        {"a header length past the file", header_length(0x100), (uint32_t)two.size(), 0,
         "gives a header length of 100h that leads to no track chunk; the song is not played"},
        // The commonest cut: the header alone, its length leading exactly
        // to the file's end, where no track's chunk begins.
        {"the header alone", header_only, (uint32_t)header_only.size(), 0,
         "gives a header length of 6h that leads to no track chunk; the song is not played"},
        // The last track then begins a byte early, its length read from the
        // bytes there: it may run past the file, as any last track may.
        {"a first track one byte short", track_length(14, 3), (uint32_t)two.size(), 2, nullptr},
        {"a first track one byte short of three", track_length(14, 3, three), (uint32_t)three.size(), 0,
         "gives track 2 of 3 a length of 6B000000h, beyond the file; the song is not played"},
        {"a last track running past the file, as a song cut short", track_length(26, 6), (uint32_t)two.size(), 2,
         nullptr},
        {"a first track running past the file", track_length(14, 0x7FFFFFFF), (uint32_t)two.size(), 0,
         "gives track 1 of 2 a length of 7FFFFFFFh, beyond the file; the song is not played"},
        // 14 + 8 + 18 is the file's 39 bytes and one more: the track's own
        // length is at fault, not the header's.
        {"a first track one byte past the file", track_length(14, 18), (uint32_t)two.size(), 0,
         "gives track 1 of 2 a length of 12h, beyond the file; the song is not played"},
        {"a first track ending at the file's end", track_length(14, 17), (uint32_t)two.size(), 2, nullptr},
        {"a file cut in the second chunk's header", two, 30, 0,
         "holds track 2 of 2 cut short in its chunk header; the song is not played"},
        {"a division of 0", division(0), (uint32_t)two.size(), 0,
         "gives a division of 0 ticks a quarter note; the song is not played"},
        {"a division of 100h, its low byte 0", division(0x100), (uint32_t)two.size(), 2, nullptr},
    };
    for (const char *prog : {"ove", "st63", "jex2b"})
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << prog << ": " << t.what);
            ++g_program_runs;
            Loaded l;
            testing::internal::CaptureStderr();
            load(l, prog, SONG_SEG, 0x0010, t.song, t.loaded);
            const std::string err = testing::internal::GetCapturedStderr();
            const MusicState *ms = l.ms;
            EXPECT_EQ(far_word(ms, ms->track_count), t.stored);
            const FarCall *walk = walk_call(l);
            ASSERT_NE(walk, nullptr);
            EXPECT_EQ(walk->args[0], t.stored);
            if (t.line) {
                // "do2: song file <name> <line>" or "do2: a song <line>", once.
                EXPECT_EQ(err.rfind("do2: ", 0), 0u) << err;
                EXPECT_NE(err.find(std::string(" ") + t.line + "\n"), std::string::npos) << err;
                EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
                expect_untouched(l, 0);
            } else {
                EXPECT_EQ(err, "");
                EXPECT_EQ(status(ms, 0), 0x90);
                expect_untouched(l, t.stored);
            }
        }
}

}  // namespace
