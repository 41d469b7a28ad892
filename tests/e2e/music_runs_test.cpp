// Every build of the music player sounds a song end to end, through the port
// executable: headless, on a synthetic folder whose song has known notes at
// known times on two tracks, a tempo change and a pitch bend. The run's
// sound trace gives the FM chip's register stream or the speaker's timer
// divisor and gate; the notes they sound must be the song's, in order, each
// within one timer tick of its time, and the song's end must either repeat
// it or leave the device silent, as the program plays it. The mixed output
// of the same run (its WAV dump, made by the linked OPL3 chip emulator and
// the speaker's square wave) must sound each note at its pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bank_fixture.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/midi_fixture.h"
#include "tests/support/port_run.h"
#include "tests/support/sound_tables.h"

namespace {

constexpr uint8_t SPEAKER = 1, FM = 2;
constexpr uint16_t DIVISION = 96;
constexpr uint32_t SLOW = 500000, FAST = 250000;  // microseconds per quarter note
constexpr uint32_t SONG_END = 384;                // the song's length in ticks
constexpr double PIT_HZ = 1193182.0;

// The player's timer: one interrupt per MIDI tick, at the PIT divisor
// (tempo / 1000) x 1194 / division; start playback puts the timer on
// divisor 0 (65536) until the song's tempo comes. A rate written in an
// interrupt applies from the interrupt after the next on, as the PIT
// finishes the period it is counting: so the tick after the first (whose
// events set the first tempo) lasts 65536 counts, and the tick after the
// tempo change at tick 192 still runs at the old rate.
double pit_us(uint32_t tempo) { return (tempo / 1000 * 1194 / DIVISION) * 1e6 / PIT_HZ; }
constexpr double PIT_SLOWEST_US = 65536 * 1e6 / PIT_HZ;

// The length of tick k of the song, k >= 1.
double tick_us(uint32_t k) { return k <= 192 ? pit_us(SLOW) : pit_us(FAST); }

// The time from tick `from`, whose tick lasts `first_us`, to tick t.
double song_us(uint32_t t, uint32_t from, double first_us) {
    double us = 0;
    for (uint32_t k = from; k < t; ++k) us += k == from ? first_us : tick_us(k);
    return us;
}

// What the song sounds: a note starting on a channel at a tick, or (note 0)
// the channel's note bent to `bent` semitones.
struct Sound {
    uint32_t tick;
    uint8_t channel, note;
    double bent;
};

// Track 0 holds the tempo and channel 0's notes, track 1 channel 1's notes
// and a full upward bend, which with the FM driver's range of one semitone
// lifts A4 to B flat 4; the bend goes back to the centre after the note, so
// a repeat starts unbent. No two notes overlap, so the one-voice speaker
// plays every one of them.
MidiBytes music_song() {
    const MidiBytes t0 = midi_track({midi_tempo(0, SLOW), midi_note_on(0, 0, 60, 100), midi_note_off(48, 0, 60),
                                     midi_tempo(144, FAST), midi_note_on(0, 0, 64, 100), midi_note_off(48, 0, 64),
                                     midi_end_of_track(SONG_END - 240)});
    const MidiBytes t1 = midi_track({midi_note_on(96, 1, 67, 100), midi_note_off(48, 1, 67),
                                     midi_note_on(144, 1, 69, 100), {24, {0xE1, 0x7F, 0x7F}},
                                     midi_note_off(24, 1, 69), {12, {0xE1, 0x00, 0x40}}, midi_end_of_track(12)});
    return midi_file(1, DIVISION, {t0, t1});
}

// The speaker plays the bend of a channel only from its next note on, and
// with the FM driver never set up its bend range is 0: it plays the song
// unbent.
std::vector<Sound> song_sounds(uint8_t device) {
    std::vector<Sound> s = {{0, 0, 60, 0}, {96, 1, 67, 0}, {192, 0, 64, 0}, {288, 1, 69, 0}};
    if (device == FM) s.push_back({312, 1, 0, 70});
    return s;
}

// ---- The trace ------------------------------------------------------------------

// A tone the device starts (on), changes while it sounds (bend) or stops.
struct Tone {
    enum Kind { ON, BEND, OFF } kind;
    double us, hz;
    int voice;
};

struct SoundWrite {
    double us;
    unsigned port, value;
};

std::vector<SoundWrite> sound_writes(const std::string &err) {
    std::vector<SoundWrite> w;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long us;
        unsigned port, value;
        if (std::sscanf(line.c_str(), "SND %llu %x %x", &us, &port, &value) == 3) w.push_back({(double)us, port, value});
    }
    return w;
}

// The FM chip's nine channels: a tone per key-on bit of B0h + channel.
std::vector<Tone> fm_tones(const std::vector<SoundWrite> &writes) {
    std::vector<Tone> tones;
    unsigned index = 0, regs[256] = {};
    bool on[9] = {};
    double hz[9] = {};
    for (const SoundWrite &w : writes) {
        if (w.port == 0x388) index = w.value;
        if (w.port != 0x389) continue;
        regs[index & 0xFF] = w.value;
        if (index < 0xB0 || index > 0xB8) continue;
        const int v = (int)index - 0xB0;
        const bool key = (w.value & 0x20) != 0;
        const double f = sound_opl_hz((uint16_t)((w.value & 3) << 8 | regs[0xA0 + v]), (uint8_t)(w.value >> 2 & 7));
        if (key && !on[v]) tones.push_back({Tone::ON, w.us, f, v});
        if (key && on[v] && std::fabs(f - hz[v]) > 0.01) tones.push_back({Tone::BEND, w.us, f, v});
        if (!key && on[v]) tones.push_back({Tone::OFF, w.us, f, v});
        on[v] = key;
        hz[v] = f;
    }
    return tones;
}

// The speaker: timer channel 2's divisor (low byte, then high byte) and the
// gate of port 61h (bits 0 and 1 both set sound the speaker).
std::vector<Tone> speaker_tones(const std::vector<SoundWrite> &writes) {
    std::vector<Tone> tones;
    unsigned low = 0, divisor = 0;
    bool high = false, on = false;
    for (const SoundWrite &w : writes) {
        if (w.port == 0x43 && (w.value & 0xC0) == 0x80) high = false;
        if (w.port == 0x42) {
            if (!high) {
                low = w.value;
            } else {
                const unsigned d = w.value << 8 | low;
                if (on && d != divisor) tones.push_back({Tone::ON, w.us, PIT_HZ / (d ? d : 65536), 0});
                divisor = d;
            }
            high = !high;
        }
        if (w.port == 0x61) {
            const bool gate = (w.value & 3) == 3;
            if (gate && !on) tones.push_back({Tone::ON, w.us, PIT_HZ / (divisor ? divisor : 65536), 0});
            if (!gate && on) tones.push_back({Tone::OFF, w.us, 0, 0});
            on = gate;
        }
    }
    return tones;
}

// The tones as lines, their times in seconds from `origin_us`.
std::string tone_list(const std::vector<Tone> &tones, double origin_us = 0) {
    std::string seen;
    for (const Tone &t : tones)
        seen += (t.kind == Tone::ON ? "on " : t.kind == Tone::BEND ? "bend " : "off ") + std::to_string(t.voice) + " " +
                std::to_string(t.hz) + " Hz at " + std::to_string((t.us - origin_us) / 1e6) + " s\n";
    return seen;
}

double semitones(double hz, double want_hz) { return 12.0 * std::log2(hz / want_hz); }

// ---- The mixed output --------------------------------------------------------------

struct Wav {
    uint32_t rate = 0;
    std::vector<int16_t> samples;  // stereo frames, left first
};

Wav wav_load(const std::string &path) {
    Wav w;
    const std::string b = read_file(path);
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0) return w;
    w.rate = (uint8_t)b[24] | (uint8_t)b[25] << 8 | (uint8_t)b[26] << 16 | (uint32_t)(uint8_t)b[27] << 24;
    for (size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back((int16_t)((uint8_t)b[i] | (uint8_t)b[i + 1] << 8));
    return w;
}

// The RMS of both channels from `from_us` to `to_us`.
double wav_rms(const Wav &w, double from_us, double to_us) {
    const size_t a = (size_t)(from_us * w.rate / 1e6) * 2, b = (size_t)(to_us * w.rate / 1e6) * 2;
    double sum = 0;
    size_t n = 0;
    for (size_t i = a; i < b && i < w.samples.size(); ++i, ++n) sum += (double)w.samples[i] * w.samples[i];
    return n ? std::sqrt(sum / n) : 0;
}

// The pitch of the mixed output (left channel) from `from_us` to `to_us`,
// looked for between 0.8 and 1.25 times `near_hz`: the lag of the highest
// autocorrelation there, which only the fundamental's period can give.
double wav_pitch_hz(const Wav &w, double from_us, double to_us, double near_hz) {
    const size_t a = (size_t)(from_us * w.rate / 1e6), b = (size_t)(to_us * w.rate / 1e6);
    const int lo = (int)(w.rate / (1.25 * near_hz)), hi = (int)(w.rate / (0.8 * near_hz)) + 1;
    if (2 * b >= w.samples.size() || b <= a + (size_t)hi) return 0;
    double best = -1;
    int best_lag = 0;
    for (int lag = lo; lag <= hi; ++lag) {
        double sum = 0;
        for (size_t i = a; i + lag < b; ++i) sum += (double)w.samples[2 * i] * w.samples[2 * (i + lag)];
        if (sum > best) {
            best = sum;
            best_lag = lag;
        }
    }
    return best_lag ? (double)w.rate / best_lag : 0;
}

// ---- The cases ----------------------------------------------------------------------------

// Writes a folder for the program with `song` as the song it plays first and
// `device` as the music device of its JM.REF.
typedef bool (*MusicFolder)(const std::string &dir, const MidiBytes &song, uint8_t device);

bool with_song(bool built, const std::string &dir, const std::string &file, const MidiBytes &song, uint8_t key,
               uint8_t device) {
    if (!built) return false;
    std::string ref = read_file(dir + "/JM.REF");
    if (ref.size() < 2) return false;
    ref[0] = (char)device;
    const Bytes scrambled = song_scramble(song, key);
    return write_file(dir + "/" + file, std::string(scrambled.begin(), scrambled.end())) &&
           write_file(dir + "/JM.REF", ref);
}

bool score_folder(const std::string &dir, const MidiBytes &song, uint8_t device) {
    return with_song(game_folder_score(dir, 0, 0), dir, "SC.MUS", song, SCENE_SONG_KEY, device);
}
bool title_folder(const std::string &dir, const MidiBytes &song, uint8_t device) {
    return with_song(game_folder_title(dir), dir, "TI.MUS", song, SCENE_SONG_KEY, device);
}
bool st1_folder(const std::string &dir, const MidiBytes &song, uint8_t device) {
    return with_song(game_folder_st1(dir), dir, St1FolderNames().song, song, ST1_SONG_KEY, device);
}
bool st2_folder(const std::string &dir, const MidiBytes &song, uint8_t device) {
    StageFolderFiles files;
    files.device = device;
    return with_song(game_folder_stage(dir, "st2", files), dir, "S2.SNG", song, files.song_key, device);
}
bool ending_folder(const std::string &dir, const MidiBytes &song, uint8_t device) {
    return with_song(game_folder_ending(dir), dir, "E1.MUS", song, SCENE_SONG_KEY, device);
}
bool pro1_folder(const std::string &dir, const MidiBytes &song, uint8_t device) {
    if (!game_folder_pro1(dir, song)) return false;
    std::string ref = read_file(dir + "/JM.REF");
    ref[0] = (char)device;
    return write_file(dir + "/JM.REF", ref);
}
bool jex2b_folder(const std::string &dir, const MidiBytes &song, uint8_t device) {
    return with_song(game_folder_jex2b(dir), dir, "B.MUS", song, JEX2B_SONG_KEY, device);
}

struct MusicCase {
    const char *name;
    MusicFolder folder;
    uint8_t device;
    std::vector<std::string> run;  // the program and its arguments
    bool repeats;                  // the program plays its song with the repeat flag set
    const char *seconds;           // the run's length: its song has played whole (ending: shot 6 starts it at 50 s)
};

std::ostream &operator<<(std::ostream &o, const MusicCase &c) { return o << c.name; }

class MusicRun : public testing::TestWithParam<MusicCase> {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    }
    TestPlace place;
};

TEST_P(MusicRun, TheDeviceSoundsTheSongsNotesAtTheirTimes) {
    const MusicCase &c = GetParam();
    ASSERT_TRUE(c.folder("game", music_song(), c.device));
    std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", c.seconds, "--run"};
    args.insert(args.end(), c.run.begin(), c.run.end());
    const PortRunResult r =
        port_run(args, {{"DO2_TRACE_SOUND", "1"}, {"DO2_AUDIO_DUMP", "out.wav"}, {"SDL_AUDIODRIVER", "dummy"}}, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    const std::vector<SoundWrite> writes = sound_writes(r.err);
    const std::vector<Tone> tones = c.device == FM ? fm_tones(writes) : speaker_tones(writes);

    // The song's first note opens the song; every later sound follows it in
    // order at its song time.
    const std::vector<Sound> want = song_sounds(c.device);
    size_t i = 0;
    while (i < tones.size() && !(tones[i].kind == Tone::ON && std::fabs(semitones(tones[i].hz, sound_midi_note_hz(60))) < 0.1))
        ++i;
    ASSERT_LT(i, tones.size()) << "no C4 in the trace\n" << tone_list(tones);
    const double start = tones[i].us;
    const std::string seen = tone_list(tones, start);
    const Wav wav = wav_load("out.wav");
    ASSERT_GT(wav.rate, 0u) << "no mixed output";

    // A repeat restarts the song at the interrupt after its end (the event
    // routine returns 1 there). The tick's start playback plays the events of
    // time 0 and arms the timer handler's countdown with the delay to the
    // next ones, but the handler takes the armed countdown, read back after
    // the tick, for interrupts that arrived while the tick ran, and calls the
    // tick again at once: so in every repeat the events of tick 48 follow
    // those of tick 0 at once (C4 starts and stops together), and the song
    // goes on from tick 48, whose tick lasts the end's period.
    int passes = 0;
    for (double pass_start = start;;) {
        const bool repeat = passes > 0;
        for (const Sound &s : want) {
            while (i < tones.size() && tones[i].kind == Tone::OFF) ++i;
            ASSERT_LT(i, tones.size()) << "pass " << passes << ": no sound for tick " << s.tick << "\n" << seen;
            const Tone &t = tones[i++];
            const bool bend = s.note == 0;
            EXPECT_EQ(t.kind, bend ? Tone::BEND : Tone::ON) << "pass " << passes << ", tick " << s.tick << "\n" << seen;
            const double want_note = bend ? s.bent : s.note;
            EXPECT_LT(std::fabs(semitones(t.hz, sound_midi_note_hz(want_note))), 0.1)
                << "pass " << passes << ", tick " << s.tick << ": " << t.hz << " Hz\n" << seen;
            if (c.device == FM) {
                EXPECT_EQ(t.voice, s.channel) << "pass " << passes << ", tick " << s.tick;
            }
            if (repeat && s.tick == 0) {
                // The note of tick 0 ends at once, with tick 48's note off.
                ASSERT_LT(i, tones.size()) << seen;
                EXPECT_EQ(tones[i].kind, Tone::OFF) << seen;
                EXPECT_NEAR(tones[i].us, t.us, tick_us(SONG_END)) << seen;
                continue;
            }
            const double at = repeat ? song_us(s.tick, 48, tick_us(SONG_END)) : song_us(s.tick, 0, PIT_SLOWEST_US);
            EXPECT_NEAR(t.us - pass_start, at, tick_us(s.tick)) << "pass " << passes << ", tick " << s.tick << "\n" << seen;
            // The mixed output sounds while the note does.
            if (!bend) {
                EXPECT_GT(wav_rms(wav, t.us + 10000, t.us + 60000), 200.0) << "pass " << passes << ", tick " << s.tick;
                const double hz = wav_pitch_hz(wav, t.us + 10000, t.us + 60000, sound_midi_note_hz(s.note));
                EXPECT_LT(std::fabs(semitones(hz, sound_midi_note_hz(s.note))), 0.25)
                    << "pass " << passes << ", tick " << s.tick << ": the mix sounds " << hz << " Hz";
            }
        }
        ++passes;
        const double end = repeat ? song_us(SONG_END, 48, tick_us(SONG_END)) : song_us(SONG_END, 0, PIT_SLOWEST_US);
        while (i < tones.size() && tones[i].kind == Tone::OFF) ++i;
        if (i == tones.size()) break;
        ASSERT_TRUE(c.repeats) << "a sound after the song's end\n" << seen;
        EXPECT_NEAR(tones[i].us - pass_start, end + tick_us(SONG_END), tick_us(SONG_END)) << seen;
        pass_start = tones[i].us;
        if (passes == 3) break;  // the run ends before a fourth pass is whole
    }
    if (c.repeats)
        EXPECT_GE(passes, 2) << seen;
    else
        EXPECT_EQ(passes, 1) << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Builds, MusicRun,
    testing::Values(MusicCase{"ScoreFm", score_folder, FM, {"score", "a", "v", "T"}, false, "6"},
                    MusicCase{"ScoreSpeaker", score_folder, SPEAKER, {"score", "a", "v", "T"}, false, "6"},
                    MusicCase{"TitleFm", title_folder, FM, {"tit", "a", "v", "N"}, false, "6"},
                    MusicCase{"FirstStageFm", st1_folder, FM, {"st1", "a", "v", "V"}, true, "6"},
                    MusicCase{"FirstStageSpeaker", st1_folder, SPEAKER, {"st1", "a", "v", "V"}, true, "6"},
                    MusicCase{"StageFm", st2_folder, FM, {"st2", "a", "v", "W"}, true, "6"},
                    MusicCase{"StageSpeaker", st2_folder, SPEAKER, {"st2", "a", "v", "W"}, true, "6"},
                    MusicCase{"EndingFm", ending_folder, FM, {"epil", "a", "v", "G"}, false, "56"},
                    MusicCase{"EndingSpeaker", ending_folder, SPEAKER, {"epil", "a", "v", "G"}, false, "56"},
                    MusicCase{"PrologueFm", pro1_folder, FM, {"pro1", "a", "v", "P"}, false, "6"},
                    MusicCase{"PrologueSpeaker", pro1_folder, SPEAKER, {"pro1", "a", "v", "P"}, false, "6"},
                    MusicCase{"BonusFm", jex2b_folder, FM, {"jex2b", "a", "v", "H"}, true, "6"},
                    MusicCase{"BonusSpeaker", jex2b_folder, SPEAKER, {"jex2b", "a", "v", "H"}, true, "6"}),
    [](const testing::TestParamInfo<MusicCase> &i) { return std::string(i.param.name); });

}  // namespace
