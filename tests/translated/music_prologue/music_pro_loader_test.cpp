// The prologue programs' song loader, every copy: with the real number
// readers and chunk walk, what it leaves in the track tables, the song clock
// and the current track; the header lengths and track counts it honours or
// bounds; and with recording fakes, its calls in order with their return
// addresses, its DGROUP words and its loop's poll points.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/crt_stream.h"
#include "machine/dos_file.h"
#include "runtime/runner.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/music_prologue/music_pro_fixture.h"
#include "tests/translated/music_prologue/music_pro_loader_figures.h"
#include "tests/support/midi_fixture.h"
#include "translated/loader/loader.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

using namespace music_pro_test;

using namespace mprldr;

constexpr uint16_t SONG_SEG = 0x3000;
constexpr uint16_t WRONG_PARA = 0x7000;  // every word the loader must not use
constexpr uint8_t GUARD = 0xA5;

struct Loaded {
    CpuContext c;
    const LoaderFigures *f;
    uint16_t far;
};

bool loader_place(const LoaderFigures &f, uint16_t at) {
    const struct {
        uint16_t at, width;
    } places[] = {{f.track_pos, 64}, {f.time, 64}, {f.status, 16}, {f.count, 2}, {f.division, 2}, {f.pos_ptr, 4}};
    for (const auto &p : places)
        if ((uint16_t)(at - p.at) < p.width) return true;
    return false;
}

// The far bytes the tests mark: past every place of the loader.
uint16_t guard_span(const LoaderFigures &f) {
    uint16_t end = 0x800;
    for (uint16_t e : {(uint16_t)(f.track_pos + 64), (uint16_t)(f.time + 64), (uint16_t)(f.status + 16),
                       (uint16_t)(f.count + 2), (uint16_t)(f.division + 2), (uint16_t)(f.pos_ptr + 4)})
        if (e + 0x40 > end) end = (uint16_t)(e + 0x40);
    return end;
}

// Marks the far data around the tables with GUARD, the DGROUP words as the
// record has them (only the loader's and the reader's hold the paragraph),
// the clock and current track with other values, then loads `song` at
// SONG_SEG:off with the real readers and walk.
// With `loaded` given, a song reader is taken to have loaded that many bytes there;
// with `asked` too, from S0.MID in a read of that length, whose cut waits.
void load(Loaded &l, const LoaderFigures &f, uint16_t off, const MidiBytes &song, uint32_t loaded = SONG_ANY_BYTES,
          uint32_t asked = 0) {
    l.f = &f;
    gh_reset(&l.c);
    fake_lshl(f.prog);
    gh_register(f.prog);
    gh_expect_registered(f.prog, f.seg, f.off);
    const MusicProState *ms = music_pro_state_find(f.prog);
    ASSERT_NE(ms, nullptr);
    const uint16_t ds = l.c.DS;
    l.far = rt_seg(f.para);
    for (int w = 0; w < MPW_COUNT; ++w)
        if (ms->word[w] != MUSIC_NONE) mem_wr16(ds, ms->word[w], WRONG_PARA);
    for (uint16_t w : f.word) mem_wr16(ds, w, l.far);
    mem_fill_block(l.far, 0, GUARD, guard_span(f));
    mem_wr32(ds, f.now, 0x12345678);
    mem_wr16(ds, f.cur_track, 7);
    mem_write_block(SONG_SEG, off, song.data(), song.size());
    if (asked != 0) {
        crt_count_read(loaded, "S0.MID");
        dos_note_read("S0.MID", 0, asked, loaded);
    }
    if (loaded != SONG_ANY_BYTES) song_loaded(SONG_SEG, off, loaded, asked);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    gh_push_args(&l.c, {off, SONG_SEG});
    far_call_keeping(&l.c, f.seg, f.off, gh_sp_after_args());
    EXPECT_EQ(mem_rd32(ds, f.now), 0u);
    EXPECT_EQ(mem_rd16(ds, f.cur_track), 0);
}

uint16_t pos_off(const Loaded &l, int i) { return mem_rd16(l.far, (uint16_t)(l.f->track_pos + 4 * i)); }
uint16_t pos_seg(const Loaded &l, int i) { return mem_rd16(l.far, (uint16_t)(l.f->track_pos + 4 * i + 2)); }
uint32_t time_of(const Loaded &l, int i) { return mem_rd32(l.far, (uint16_t)(l.f->time + 4 * i)); }
uint8_t status_of(const Loaded &l, int i) { return mem_rd8(l.far, (uint16_t)(l.f->status + i)); }

// Entries from `loaded` on, and every far byte that is no place of the
// loader, hold their marks.
void expect_untouched(const Loaded &l, int loaded) {
    for (int i = loaded; i < MUSIC_TRACKS; ++i) {
        EXPECT_EQ(pos_off(l, i), 0xA5A5) << i;
        EXPECT_EQ(time_of(l, i), 0xA5A5A5A5u) << i;
        EXPECT_EQ(status_of(l, i), GUARD) << i;
    }
    int changed = 0;
    for (uint16_t at = 0; at < guard_span(*l.f); ++at)
        if (!loader_place(*l.f, at) && mem_rd8(l.far, at) != GUARD) ++changed;
    EXPECT_EQ(changed, 0) << "far bytes written outside the loader's places";
}

// Three tracks: a tempo event at delta 0, a note at delta 128, a program
// change at delta 5 with running status notes behind it.
std::vector<MidiBytes> three_tracks() {
    return {midi_track({midi_tempo(0, 500000), midi_end_of_track()}),
            midi_track({midi_note_on(128, 0, 60, 100), midi_note_off(10, 0, 60), midi_end_of_track()}),
            midi_track({midi_program(5, 1, 9), midi_note_on(0, 1, 62, 90), midi_note_on(3, 1, 64, 90),
                        midi_end_of_track()},
                       true)};
}

TEST(MusicProLoader, EveryCopyPrimesEachTrack) {
    const std::vector<MidiBytes> tracks = three_tracks();
    const MidiBytes song = midi_file(1, 96, tracks);
    const uint32_t deltas[3] = {0, 128, 5};
    const uint16_t delta_bytes[3] = {1, 2, 1};
    const uint8_t first[3] = {0xFF, 0x90, 0xC1};
    for (const LoaderFigures &f : kLoaders) {
        SCOPED_TRACE(f.prog);
        Loaded l;
        load(l, f, 0x0100, song);
        EXPECT_EQ(mem_rd16(l.far, f.count), 3);
        EXPECT_EQ(mem_rd16(l.far, f.division), 96);
        uint16_t chunk = 0x0100 + 14;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pos_off(l, i), (uint16_t)(chunk + 8 + delta_bytes[i])) << i;
            EXPECT_EQ(pos_seg(l, i), SONG_SEG) << i;
            EXPECT_EQ(time_of(l, i), deltas[i]) << i;
            EXPECT_EQ(status_of(l, i), first[i]) << i;
            chunk = (uint16_t)(chunk + tracks[i].size());
        }
        // g_music_cur_pos rests on the last track's entry.
        EXPECT_EQ(mem_rd16(l.far, f.pos_ptr), (uint16_t)(f.track_pos + 8));
        EXPECT_EQ(mem_rd16(l.far, (uint16_t)(f.pos_ptr + 2)), l.far);
        expect_untouched(l, 3);
    }
}

TEST(MusicProLoader, HeaderLengthsAndTrackCounts) {
    struct Case {
        const char *what;
        uint16_t count;       // in the header
        uint32_t length;      // header length
        uint16_t stored;      // g_music_track_count after loading
        int loaded;           // entries primed
    };
    const Case cases[] = {
        {"length 8", 1, 8, 1, 1},
        {"count 0", 0, 6, 0, 0},
        {"count 8000h", 0x8000, 6, 0x8000, 0},
        {"count 16", 16, 6, 16, 16},
        {"20 tracks load 16", 20, 6, 16, 16},
    };
    for (const Case &t : cases)
        for (const LoaderFigures &f : kLoaders) {
            SCOPED_TRACE(testing::Message() << t.what << " " << f.prog);
            // Twenty chunks, track i's first delta time i, then a note.
            MidiBytes song = midi_header(1, t.count, 0x0078, t.length);
            for (int i = 0; i < 20; ++i) song = midi_cat(song, midi_track({midi_note_on((uint32_t)i, 0, 60, 100)}));
            Loaded l;
            load(l, f, 0x0040, song);
            EXPECT_EQ(mem_rd16(l.far, f.count), t.stored);
            EXPECT_EQ(mem_rd16(l.far, f.division), 0x0078);
            for (int i = 0; i < t.loaded; ++i) {
                // Each chunk: 8 header bytes, a one-byte delta and 90 3C 64.
                EXPECT_EQ(pos_off(l, i), (uint16_t)(0x0040 + 8 + t.length + 12 * i + 8 + 1)) << i;
                EXPECT_EQ(time_of(l, i), (uint32_t)i) << i;
                EXPECT_EQ(status_of(l, i), 0x90) << i;
            }
            if (t.loaded == 0) {
                EXPECT_EQ(mem_rd32(l.far, f.pos_ptr), 0xA5A5A5A5u);
            }
            expect_untouched(l, t.loaded);
        }
}

// Every copy, the code-entry program's too, names a song whose chunks do not
// fit the bytes its reader loaded, or whose division is 0, and sets up no
// track; one that fits loads as before.
TEST(MusicProLoader, ChunksThatDoNotFitTheFileSetUpNoTrack) {
    const std::vector<MidiBytes> tracks = three_tracks();
    const MidiBytes song = midi_file(1, 96, tracks);
    auto header_length = [&](uint32_t length) {
        MidiBytes s = song;
        for (int i = 0; i < 4; ++i) s[4 + i] = (uint8_t)(length >> (24 - 8 * i));
        return s;
    };
    auto division = [&](uint16_t ticks) {
        MidiBytes s = song;
        s[12] = (uint8_t)(ticks >> 8);
        s[13] = (uint8_t)ticks;
        return s;
    };
    // Bytes no event reads: 16 after the last chunk.
    MidiBytes padded = song;
    padded.insert(padded.end(), 16, 0x00);
    MidiBytes tagged = song;
    for (size_t at = 14, i = 0; i < tracks.size(); at += tracks[i++].size()) tagged[at] = 'X';
    const struct {
        const char *what;
        MidiBytes song;
        uint32_t loaded;
        uint16_t stored;
        const char *line;
        uint32_t asked = 0;  // the length of the read that loaded the bytes, where it is known
    } cases[] = {
        {"intact", song, (uint32_t)song.size(), 3, nullptr},
        {"padding after the last track", padded, (uint32_t)padded.size(), 3, nullptr},
        {"track chunks tagged XTrk", tagged, (uint32_t)tagged.size(), 3, nullptr},
        // The header length's low word leads into the header: the bytes there
        // give the first track a length that does not fit.
        {"a header length of 7FFFFFFFh", header_length(0x7FFFFFFF), (uint32_t)song.size(), 0,
         " gives track 1 of 3 a length of 300604Dh, beyond the file; the song is not played\n"},
        {"the last track cut by one byte, as a song cut short", song, (uint32_t)song.size() - 1, 3, nullptr},
        {"the second track cut", song, (uint32_t)(14 + tracks[0].size() + 10), 0,
         " gives track 2 of 3 a length of "},
        {"a division of 0", division(0), (uint32_t)song.size(), 0,
         " gives a division of 0 ticks a quarter note; the song is not played\n"},
        {"a division of 100h, its low byte 0", division(0x100), (uint32_t)song.size(), 3, nullptr},
        // Read at a length its reader knows and cut inside the header: the
        // one line gives the read's figures.
        {"cut in the first chunk header", song, 20, 0,
         "do2: song file S0.MID holds track 1 of 3 cut short in its chunk header: it holds 20 bytes, fewer than its "
         "record of 41; the song is not played\n",
         41},
        {"cut before the track count", song, 10, 0,
         "do2: song file S0.MID holds no track: it holds 10 bytes, fewer than its record of 41; the song is not "
         "played\n",
         41},
    };
    for (const auto &t : cases)
        for (const LoaderFigures &f : kLoaders) {
            SCOPED_TRACE(testing::Message() << t.what << " " << f.prog);
            ++g_program_runs;
            Loaded l;
            testing::internal::CaptureStderr();
            load(l, f, 0x0100, t.song, t.loaded, t.asked);
            dos_say_short_read();  // the cut, where no line took it
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(mem_rd16(l.far, f.count), t.stored);
            if (t.line) {
                EXPECT_NE(err.find(t.line), std::string::npos) << err;
                EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
                EXPECT_EQ(mem_rd32(l.far, f.pos_ptr), 0xA5A5A5A5u);
                expect_untouched(l, 0);
            } else {
                EXPECT_EQ(err, "");
                expect_untouched(l, 3);
            }
        }
}

// The variable-length reader's fake: DX:AX = 33h (AX from the fake), and
// where g_music_cur_pos points when it is called.
const LoaderFigures *g_seen;
uint32_t g_seen_pos[4];
int g_seen_count;
void vlq_action(CpuContext *c) {
    c->DX = 0;
    const uint16_t far = rt_seg(g_seen->para);
    if (g_seen_count < 4) g_seen_pos[g_seen_count++] = mem_rd32(far, g_seen->pos_ptr);
}

// With fakes at the four callees: the calls in order, their arguments,
// return addresses and the loop's poll address; each word used where its
// use is.
TEST(MusicProLoader, CallsWordsAndPolls) {
    for (const LoaderFigures &f : kLoaders) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        gh_reset(&c);
        const int read32 = gh_fake(f.seg, f.read32, "read32", GH_RET_FAR, 6);
        const int read16 = gh_fake(f.seg, f.read16, "read16", GH_RET_FAR, 2);
        const int walk = gh_fake(f.seg, f.walk, "walk", GH_RET_FAR);
        g_seen = &f;
        g_seen_count = 0;
        const int vlq = gh_fake(f.seg, f.vlq, "vlq", GH_RET_FAR, 0x0033, -1, vlq_action);
        gh_register(f.prog);
        const MusicProState *ms = music_pro_state_find(f.prog);
        const uint16_t far = rt_seg(f.para), ds = c.DS;
        for (int w = 0; w < MPW_COUNT; ++w)
            if (ms->word[w] != MUSIC_NONE) mem_wr16(ds, ms->word[w], WRONG_PARA);
        for (uint16_t w : f.word) mem_wr16(ds, w, far);
        // The walk is a fake: the entries point at status bytes of the test's own.
        for (int i = 0; i < 2; ++i) {
            mem_wr16(far, (uint16_t)(f.track_pos + 4 * i), (uint16_t)(0x0500 + i));
            mem_wr16(far, (uint16_t)(f.track_pos + 4 * i + 2), SONG_SEG);
            mem_wr8(SONG_SEG, (uint16_t)(0x0500 + i), (uint8_t)(0xB0 + i));
        }
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_push_args(&c, {0x0200, SONG_SEG});
        gh_far_call(&c, f.seg, f.off);
        ASSERT_EQ(g_gh_call_count, 6);
        // The header length's low word is 6 (the fake's AX): the first chunk at song + 14.
        expect_calls(0, f.seg, f.off,
                     {{read32, (uint16_t)(0x2C + f.shift), {0x0204, SONG_SEG}},
                      {read16, (uint16_t)(0x47 + f.shift), {0x020A, SONG_SEG}},
                      {read16, (uint16_t)(0x64 + f.shift), {0x020C, SONG_SEG}},
                      {walk, (uint16_t)(0x92 + f.shift), {2, 0x020E, SONG_SEG}},
                      {vlq, (uint16_t)(0xBB + f.shift), {}},
                      {vlq, (uint16_t)(0xBB + f.shift), {}}});
        // g_music_cur_pos on entry 0, then entry 1, when the reader runs.
        ASSERT_EQ(g_seen_count, 2);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(g_seen_pos[i], (uint32_t)(far << 16 | (uint16_t)(f.track_pos + 4 * i)));
        EXPECT_EQ(mem_rd16(far, f.count), 2);
        EXPECT_EQ(mem_rd16(far, f.division), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(mem_rd32(far, (uint16_t)(f.time + 4 * i)), 0x00000033u);
            EXPECT_EQ(mem_rd8(far, (uint16_t)(f.status + i)), 0xB0 + i);
        }
        EXPECT_EQ(mem_rd16(far, f.pos_ptr), (uint16_t)(f.track_pos + 4));
        ASSERT_EQ(g_gh_poll_count, 2);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(g_gh_polls[i].addr, (uint32_t)(f.seg * 16 + f.off + 0xF3 + f.shift));
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

}  // namespace

namespace {

// Each of the loader's six words on a paragraph of its own: every store and
// load lands on its own word's paragraph; the track positions stay in the
// far data segment, which the loader names by a constant. The loop's count
// (2) differs from the stored one (3), so a loop test through the store's
// word makes a third pass.
TEST(MusicProLoader, EachUseGoesThroughItsOwnWord) {
    constexpr uint16_t kPara[W_WORDS] = {0x4000, 0x5000, 0x6000, 0x7000, 0x8000, 0x9000};
    const MidiBytes song = midi_file(1, 0x0180, {midi_chunk("MTrk", {0x00, 0x90, 0x3C, 0x40}),
                                                 midi_chunk("MTrk", {0x81, 0x00, 0xC0, 0x05, 0x00}),
                                                 midi_chunk("MTrk", {0x05, 0xB1, 0x07, 0x64})});
    for (const LoaderFigures &f : kLoaders) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        gh_reset(&c);
        fake_lshl(f.prog);
        gh_register(f.prog);
        const uint16_t far = rt_seg(f.para);
        mem_fill_block(far, 0, GUARD, guard_span(f));
        for (int k = 0; k < W_WORDS; ++k) {
            mem_wr16(c.DS, f.word[k], kPara[k]);
            mem_fill_block(kPara[k], 0, GUARD, guard_span(f));
        }
        mem_wr16(kPara[W_COUNT_TEST], f.count, 2);
        mem_write_block(SONG_SEG, 0x0100, song.data(), song.size());
        gh_push_args(&c, {0x0100, SONG_SEG});
        gh_far_call(&c, f.seg, f.off);

        EXPECT_EQ(mem_rd16(kPara[W_COUNT], f.count), 3);
        EXPECT_EQ(mem_rd16(kPara[W_DIVISION], f.division), 0x0180);
        EXPECT_EQ(mem_rd16(kPara[W_COUNT_TEST], f.count), 2);
        const uint16_t after[3] = {0x0100 + 22 + 1, 0x0100 + 34 + 2, 0x0100 + 47};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(mem_rd16(far, (uint16_t)(f.track_pos + 4 * i)), after[i]) << i;
            EXPECT_EQ(mem_rd16(far, (uint16_t)(f.track_pos + 4 * i + 2)), SONG_SEG) << i;
        }
        EXPECT_EQ(mem_rd32(kPara[W_TIME], f.time), 0u);
        EXPECT_EQ(mem_rd32(kPara[W_TIME], (uint16_t)(f.time + 4)), 0x80u);
        EXPECT_EQ(mem_rd32(kPara[W_TIME], (uint16_t)(f.time + 8)), 0xA5A5A5A5u) << "a third pass";
        EXPECT_EQ(mem_rd8(kPara[W_STATUS], f.status), 0x90);
        EXPECT_EQ(mem_rd8(kPara[W_STATUS], (uint16_t)(f.status + 1)), 0xC0);
        EXPECT_EQ(mem_rd8(kPara[W_STATUS], (uint16_t)(f.status + 2)), GUARD) << "a third pass";
        EXPECT_EQ(mem_rd16(kPara[W_CUR_POS], f.pos_ptr), (uint16_t)(f.track_pos + 4));
        EXPECT_EQ(mem_rd16(kPara[W_CUR_POS], (uint16_t)(f.pos_ptr + 2)), far);
        for (int k = 0; k < W_WORDS; ++k) {
            SCOPED_TRACE(k);
            if (k != W_CUR_POS) { EXPECT_EQ(mem_rd32(kPara[k], f.pos_ptr), 0xA5A5A5A5u); }
            if (k != W_COUNT && k != W_COUNT_TEST) { EXPECT_EQ(mem_rd16(kPara[k], f.count), 0xA5A5); }
            if (k != W_DIVISION) { EXPECT_EQ(mem_rd16(kPara[k], f.division), 0xA5A5); }
            if (k != W_TIME) { EXPECT_EQ(mem_rd32(kPara[k], f.time), 0xA5A5A5A5u); }
            if (k != W_STATUS) { EXPECT_EQ(mem_rd8(kPara[k], f.status), GUARD); }
        }
        for (uint16_t at : {f.count, f.division, f.time}) EXPECT_EQ(mem_rd16(far, at), 0xA5A5) << std::hex << at;
        EXPECT_EQ(mem_rd8(far, f.status), GUARD);
    }
}

}  // namespace
