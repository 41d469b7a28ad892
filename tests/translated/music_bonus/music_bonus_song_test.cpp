// The bonus build's player end to end on the external MIDI device of both
// programs: the real set-up, play and music tick, the bytes as the MPU-401
// data port receives them. The merge of two tracks, the end of a song with
// and without repeat, the fade step before a tick's events with the
// velocity record of the bonus stage, a fade out that stops the song, a song
// whose chunks run past the end of its segment; and the speaker voice's
// frequencies.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/midi_fixture.h"
#include "tests/translated/music_bonus/music_bonus_fixture.h"

namespace {

using namespace bonus;

struct SongProgram {
    const char *prog;
    uint16_t seg;
    uint16_t velocity;  // far offset of the velocity record, 0 where the build keeps none
};
const SongProgram kSongPrograms[] = {{"jex2b", 0x0E61, 0x11B8}, {"vis1", 0x0D3B, 0}};

// A machine with the program's player set up for device 3 (external MIDI
// through the MPU-401) and every player DGROUP word at the far data paragraph.
const MusicState *external(CpuContext *c, const SongProgram &p) {
    const MusicState *ms = start(c, p.prog);
    for (const WordRange &r : kWordRanges)
        if (std::strcmp(r.prog, p.prog) == 0)
            for (uint16_t w = r.first; w <= r.last; w += 2) mem_wr16(c->DS, w, music_far_seg(ms));
    mem_wr16(0, 0x20, 0x0040);  // an int 08h vector for the timer install to keep
    mem_wr16(0, 0x22, 0x0030);
    gh_fake(0x0030, 0x0040, "old int 08h", GH_RET_IRET);
    gh_far_call_c(c, p.seg, 0x14F0, {3, 0});
    EXPECT_EQ(far_word(ms, ms->midi_out), MPU_OUT);
    g_gh_port_count = 0;
    return ms;
}

// The bytes written to the MPU-401 data port since `from`.
std::vector<uint8_t> midi_bytes(int from = 0) {
    std::vector<uint8_t> v;
    for (int i = from; i < g_gh_port_count && i < GH_LOG; ++i)
        if (g_gh_ports[i].port == 0x330) v.push_back(g_gh_ports[i].value);
    return v;
}
// Whether PIT channel 0 was programmed since `from`.
bool pit_written(int from) {
    for (int i = from; i < g_gh_port_count && i < GH_LOG; ++i)
        if (g_gh_ports[i].port == 0x43) return true;
    return false;
}

uint16_t tick(CpuContext *c, const SongProgram &p) { return gh_far_call_c(c, p.seg, 0x0E88, {}); }

std::vector<uint8_t> resets() {
    std::vector<uint8_t> v;
    for (int ch = 0; ch < 16; ++ch) v.insert(v.end(), {(uint8_t)(0xB0 + ch), 0x79, 0});
    return v;
}

// Track 0 plays at 0 and 10 and ends at 10; track 1 at 5 and 10, ending at 30.
MidiBytes two_tracks() {
    return midi_file(1, 96,
                     {midi_track({midi_note_on(0, 0, 60, 64), midi_note_off(10, 0, 60), midi_end_of_track(0)}),
                      midi_track({midi_note_on(5, 1, 62, 64), midi_note_on(5, 1, 64, 64), midi_end_of_track(20)})});
}

TEST(MusicBonusSong, TwoTracksMergeByTimeTheLowerTrackFirstAndTheSongEnds) {
    for (const SongProgram &p : kSongPrograms)
        for (const bool repeat : {false, true}) {
            SCOPED_TRACE(::testing::Message() << p.prog << (repeat ? " repeating" : ""));
            CpuContext c;
            const MusicState *ms = external(&c, p);
            put_bytes(SONG_SEG, 0x0100, two_tracks());
            mem_wr8(music_far_seg(ms), ms->repeat, repeat);
            ASSERT_EQ(gh_far_call_c(&c, p.seg, PLAY, {0x0100, SONG_SEG}), 1);
            std::vector<uint8_t> want = resets();
            want.insert(want.end(), {0x90, 60, 64});
            EXPECT_EQ(midi_bytes(), want);
            EXPECT_EQ(far_byte(ms, ms->repeat), repeat);  // held during play, then put back

            int mark = g_gh_port_count;
            EXPECT_EQ(tick(&c, p), 5);
            EXPECT_EQ(midi_bytes(mark), (std::vector<uint8_t>{0x91, 62, 64}));
            mark = g_gh_port_count;
            EXPECT_EQ(tick(&c, p), 20);  // at 10: track 0 first, its end, then track 1
            EXPECT_EQ(midi_bytes(mark), (std::vector<uint8_t>{0x80, 60, 0, 0x91, 64, 64}));
            EXPECT_EQ(status(ms, 0), 0x2F);
            EXPECT_EQ(next_time(ms, 0), 0x7FFFFFFFu);
            mark = g_gh_port_count;
            EXPECT_EQ(tick(&c, p), 1);  // at 30 the last track ends
            EXPECT_EQ(far_byte(ms, ms->playing), 0);
            EXPECT_EQ(far_byte(ms, ms->song_ended), 1);
            EXPECT_TRUE(midi_bytes(mark).empty());
            EXPECT_EQ(pit_written(mark), !repeat);  // the standard rate again unless it repeats

            // The next tick: nothing, or the song from its beginning.
            mark = g_gh_port_count;
            EXPECT_EQ(tick(&c, p), 1);
            EXPECT_EQ(midi_bytes(mark), (repeat ? std::vector<uint8_t>{0x90, 60, 64} : std::vector<uint8_t>{}));
            EXPECT_EQ(far_byte(ms, ms->playing), repeat);
        }
}

// A song at offset FFE8h: its header and chunk header at the end of the
// segment, the track's data from FFFEh on round the wrap to the segment's
// start, every step in 16 bits.
TEST(MusicBonusSong, ASongWrapsRoundItsSegment) {
    for (const SongProgram &p : kSongPrograms) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        const MusicState *ms = external(&c, p);
        put_bytes(SONG_SEG, 0xFFE8,
                  midi_file(0, 96, {midi_track({midi_program(0, 2, 7), midi_note_on(3, 2, 70, 90),
                                                midi_end_of_track(0)})}));
        ASSERT_EQ(gh_far_call_c(&c, p.seg, PLAY, {0xFFE8, SONG_SEG}), 1);
        EXPECT_EQ(pos_seg(ms, 0), SONG_SEG);
        EXPECT_EQ(pos_off(ms, 0), 0x0002);  // past the program change and the delta time 3
        const int mark = g_gh_port_count;
        EXPECT_EQ(tick(&c, p), 1);
        EXPECT_EQ(midi_bytes(mark), (std::vector<uint8_t>{0x92, 70, 90}));
        std::vector<uint8_t> want = resets();
        want.insert(want.end(), {0xC2, 7, 0x92, 70, 90});
        EXPECT_EQ(midi_bytes(), want);
    }
}

MidiBytes notes_every_ten() {
    return midi_file(0, 96, {midi_track({midi_note_on(0, 3, 60, 64), midi_note_on(10, 3, 62, 64),
                                         midi_note_on(10, 3, 64, 64), midi_end_of_track(10)})});
}

// A fade out with step 10: each tick first raises the attenuation, then
// sends its note-ons that much softer; the bonus stage records each
// velocity sent on the channel, the first interlude keeps no record.
TEST(MusicBonusSong, TheFadeStepsBeforeTheTicksEventsAndLowersTheirVelocity) {
    for (const SongProgram &p : kSongPrograms) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        const MusicState *ms = external(&c, p);
        put_bytes(SONG_SEG, 0x0100, notes_every_ten());
        ASSERT_EQ(gh_far_call_c(&c, p.seg, PLAY, {0x0100, SONG_SEG}), 1);
        const uint16_t para = music_far_seg(ms);
        if (p.velocity) mem_fill_block(para, p.velocity, 0xEE, 16);
        mem_wr8(para, ms->fade, 2);
        mem_wr8(para, ms->fade_level, 0);
        mem_wr8(c.DS, music_fade_step(ms), 10);
        for (const uint8_t velocity : {54, 44}) {
            const int mark = g_gh_port_count;
            EXPECT_EQ(tick(&c, p), 10);
            EXPECT_EQ(far_byte(ms, ms->fade_level), 64 - velocity);
            const std::vector<uint8_t> bytes = midi_bytes(mark);
            ASSERT_EQ(bytes.size(), 3u);
            EXPECT_EQ(bytes[2], velocity);
            if (p.velocity) {
                EXPECT_EQ(far_byte(ms, (uint16_t)(p.velocity + 3)), velocity);
                EXPECT_EQ(far_byte(ms, p.velocity), 0xEE);
            }
        }
    }
}

// A fade out that has reached 127 stops the song at the next tick, before
// any event: All Notes Off on the 16 channels, flags clear.
TEST(MusicBonusSong, AFadeOutAt127StopsTheSongInsteadOfPlaying) {
    for (const SongProgram &p : kSongPrograms) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        const MusicState *ms = external(&c, p);
        put_bytes(SONG_SEG, 0x0100, notes_every_ten());
        ASSERT_EQ(gh_far_call_c(&c, p.seg, PLAY, {0x0100, SONG_SEG}), 1);
        const uint16_t para = music_far_seg(ms);
        mem_wr8(para, ms->repeat, 1);
        mem_wr8(para, ms->fade, 2);
        mem_wr8(para, ms->fade_level, 127);
        mem_wr8(c.DS, music_fade_step(ms), 10);
        const int mark = g_gh_port_count;
        tick(&c, p);
        std::vector<uint8_t> want;
        for (int ch = 0; ch < 16; ++ch) want.insert(want.end(), {(uint8_t)(0xB0 + ch), 0x7B, 0});
        EXPECT_EQ(midi_bytes(mark), want);
        for (uint16_t var : {ms->playing, ms->fade, ms->repeat}) EXPECT_EQ(far_byte(ms, var), 0);
        EXPECT_EQ(tick(&c, p), 1);  // and it stays stopped
    }
}

// ---- the speaker voice -------------------------------------------------------------

struct VoiceProgram {
    const char *prog;
    uint16_t seg;
    uint16_t freq;                 // DGROUP: the frequencies of notes 60-71
    uint16_t bend_word, bend;      // the FM driver's bend words
    uint16_t range_word, range;    // and bend range
    uint16_t spk_seg, tone, off;   // the speaker routines
};
const VoiceProgram kVoicePrograms[] = {
    {"vis1", 0x0D3B, 0x06D0, 0x0D92, 0x00EE, 0x0D94, 0x1284, 0x0156, 0x006A, 0x010E},
    {"jex2b", 0x0E61, 0x0624, 0x1324, 0x122A, 0x1326, 0x1ABA, 0x0130, 0x0074, 0x0118},
};

struct Worked {
    uint16_t note, bend, range, freq;
};
// Table entries 262 ... 494 for notes 60-71.
const Worked kWorked[] = {
    {60, 0x2000, 2, 262}, {72, 0x2000, 2, 524},  {48, 0x2000, 2, 131},  {47, 0x2000, 2, 123},
    {12, 0x2000, 2, 16},  {11, 0x2000, 2, 0},    {60, 0x1000, 2, 248},  {60, 0x0000, 2, 233},
    {60, 0x3FFF, 2, 293}, {71, 0x3000, 2, 524},  {71, 0x3FFF, 2, 553},  {57, 0x1800, 2, 214},
    {69, 0x2800, 1, 446}, {60, 0x0000, 12, 262}, {60, 0x0000, 0, 262},
};
constexpr uint16_t kFreqs[12] = {262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494};
constexpr uint16_t FM_SEG = 0x6000, RANGE_SEG = 0x6100;

TEST(MusicBonusSpeakerVoice, WorkedFrequenciesOfBothPrograms) {
    for (const VoiceProgram &p : kVoicePrograms)
        for (const Worked &w : kWorked) {
            SCOPED_TRACE(::testing::Message() << p.prog << " note " << w.note << " bend " << w.bend << " range "
                                              << w.range);
            CpuContext c;
            gh_reset(&c);
            const int tone = gh_fake(p.spk_seg, p.tone, "tone", GH_RET_FAR);
            const int off = gh_fake(p.spk_seg, p.off, "speaker off", GH_RET_FAR);
            gh_register(p.prog);
            const ModuleInfo *m = do2_module_find(p.prog);
            ASSERT_EQ(crt_register_shims(m->shims, m->crt_seg), nullptr);
            for (int i = 0; i < 12; ++i) mem_wr16(c.DS, (uint16_t)(p.freq + 2 * i), kFreqs[i]);
            mem_wr16(c.DS, p.bend_word, FM_SEG);
            mem_wr16(c.DS, p.range_word, RANGE_SEG);
            mem_wr16(FM_SEG, (uint16_t)(p.bend + 2 * 5), w.bend);
            mem_wr16(RANGE_SEG, p.range, w.range);
            gh_far_call_c(&c, p.seg, SPEAKER_VOICE, {5, w.note, 100});
            ASSERT_EQ(g_gh_call_count, 1);
            EXPECT_EQ(g_gh_calls[0].fake, tone);
            EXPECT_EQ(gh_arg(g_gh_calls[0], 0), w.freq);
            // Velocity 0: the speaker goes off instead.
            gh_far_call_c(&c, p.seg, SPEAKER_VOICE, {5, w.note, 0});
            ASSERT_EQ(g_gh_call_count, 2);
            EXPECT_EQ(g_gh_calls[1].fake, off);
        }
}

}  // namespace
