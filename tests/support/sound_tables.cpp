#include "tests/support/sound_tables.h"

#include <cmath>
#include <cstring>

#include "translated/fm/fm_driver.h"

namespace {

// Where each program keeps each table, from the copy rows of the routines
// that read it.
struct FmRow {
    const char *prog;
    uint16_t slot_offsets, fnum;
};
#undef RECOMP_COPY  // the driver's header leaves its own defined
#define RECOMP_COPY(prog, s, o, isr, tag, ...) SOUND_FM_ROW(prog, __VA_ARGS__)
#define SOUND_FM_ROW(prog, seg, base, opl_seg, opl_off, freq_seg, freq_off, b, vars, slot_offsets, far_seg, bend, \
                     crt_seg, inp, fnum, ...)                                                                      \
    {#prog, slot_offsets, fnum},
const FmRow kFmRows[] = {
#include "translated/fm/fm_driver.inc"
};
#undef SOUND_FM_ROW
#undef RECOMP_COPY

struct TableRow {
    const char *prog;
    uint16_t at;
};
// g_fm_message_lengths of the FM channel-message handler.
#define RECOMP_COPY(prog, s, o, isr, layout, pos_word, pos, vel_word, vel, pressure, lengths, ...) {#prog, lengths},
const TableRow kFmLengthRows[] = {
#include "translated/music_player/music_fm_channel.inc"
#include "translated/music_prologue/music_pro_fm_channel.inc"
};
#undef RECOMP_COPY
// g_speaker_message_lengths of the speaker channel-message handler.
#define RECOMP_COPY(prog, s, o, isr, pos_word, lengths, ...) {#prog, lengths},
const TableRow kSpeakerLengthRows[] = {
#include "translated/music_player/music_speaker_channel.inc"
#include "translated/music_prologue/music_pro_speaker_channel.inc"
};
#undef RECOMP_COPY
// g_speaker_note_freq of the speaker voice, and the DGROUP word through
// which it reaches g_fm_bend_range, which lies in DGROUP.
#define RECOMP_COPY(prog, s, o, isr, bend_word, bend, range_word, range, freq, ...) {#prog, freq},
const TableRow kSpeakerFreqRows[] = {
#include "translated/music_player/music_speaker_voice.inc"
#include "translated/music_prologue/music_pro_speaker_voice.inc"
};
#undef RECOMP_COPY
#define RECOMP_COPY(prog, s, o, isr, bend_word, bend, range_word, ...) {#prog, range_word},
const TableRow kSpeakerRangeWordRows[] = {
#include "translated/music_player/music_speaker_voice.inc"
#include "translated/music_prologue/music_pro_speaker_voice.inc"
};
#undef RECOMP_COPY

void put16(std::vector<uint8_t> &v, size_t at, uint16_t w) {
    v[at] = (uint8_t)w;
    v[at + 1] = (uint8_t)(w >> 8);
}

std::vector<uint8_t> words(const std::vector<uint16_t> &w) {
    std::vector<uint8_t> v(2 * w.size());
    for (size_t i = 0; i < w.size(); ++i) put16(v, 2 * i, w[i]);
    return v;
}

template <size_t N>
void add_first(std::vector<std::pair<uint16_t, std::vector<uint8_t>>> &out, const TableRow (&rows)[N],
               const std::string &program, const std::vector<uint8_t> &bytes) {
    for (const TableRow &r : rows)
        if (program == r.prog) {
            out.push_back({r.at, bytes});
            return;
        }
}

}  // namespace

double sound_midi_note_hz(double n) { return 440.0 * std::pow(2.0, (n - 69.0) / 12.0); }

double sound_opl_hz(uint16_t fnum, uint8_t block) { return fnum * OPL_SAMPLE_HZ / std::ldexp(1.0, 20 - block); }

std::vector<uint8_t> sound_fm_frequency_tables() {
    constexpr int ROWS = 12, STEPS = 16, SEMITONES = 96, DRIVER_NOTE_0 = 12;
    std::vector<uint8_t> t(2 * ROWS * STEPS + 2 * SEMITONES, 0);
    for (int r = 0; r < ROWS; ++r)
        for (int k = 0; k < STEPS; ++k) {
            // The F-number does not depend on the octave: each block doubles
            // both the frequency and the chip's step. Take octave 0's.
            const double hz = sound_midi_note_hz(DRIVER_NOTE_0 + r + k / 16.0);
            const double f = hz * std::ldexp(1.0, 20) / OPL_SAMPLE_HZ;
            const uint16_t word = f < 512.0 ? (uint16_t)std::lround(2.0 * f) : (uint16_t)(0x8000 | std::lround(f));
            put16(t, 2 * (STEPS * r + k), word);
        }
    for (int n = 0; n < SEMITONES; ++n) {
        t[0x180 + n] = (uint8_t)(n / ROWS);
        t[0x1E0 + n] = (uint8_t)(n % ROWS);
    }
    return t;
}

std::vector<uint8_t> sound_fm_slot_tables() {
    // The chip's 18 operator slots: channel c's two operators at register
    // offsets c mod 3 + 8 (c / 3) and 3 above. In rhythm mode channel 6 is
    // the bass drum (voice 6, both operators), channel 7 the hi-hat (slot 13,
    // voice 10) and the snare (slot 16, voice 7), channel 8 the tom-tom
    // (slot 14, voice 8) and the cymbal (slot 17, voice 9).
    static const uint8_t drum_masks[5] = {0x10, 0x08, 0x04, 0x02, 0x01};  // bass, snare, tom, cymbal, hi-hat
    // Parameter rows: key scale level, multiplier, feedback, attack, sustain
    // level, sustaining, decay, release, output level, AM, vibrato, key scale
    // rate, frequency modulation. Rows 0 and 1 make a plain piano-like voice
    // (modulator and carrier); rows 2-7 the drums.
    static const uint8_t rows[8][13] = {
        {1, 1, 3, 15, 5, 0, 1, 3, 15, 0, 0, 0, 1},    // modulator
        {0, 1, 1, 15, 7, 0, 2, 4, 0, 0, 0, 1, 0},     // carrier
        {0, 0, 0, 10, 4, 0, 8, 12, 11, 0, 0, 0, 1},   // bass drum, slot 12
        {0, 0, 0, 13, 4, 0, 6, 15, 0, 0, 0, 0, 1},    // bass drum, slot 15
        {0, 12, 0, 15, 11, 0, 8, 5, 0, 0, 0, 0, 0},   // snare, slot 16
        {0, 4, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0},    // tom-tom, slot 14
        {0, 1, 0, 15, 11, 0, 5, 5, 0, 0, 0, 0, 0},    // cymbal, slot 17
        {0, 1, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0},    // hi-hat, slot 13
    };
    static const uint8_t rhythm_slots[11][2] = {{0, 3},    {1, 4},    {2, 5},    {6, 9},    {7, 10},   {8, 11},
                                                {12, 15},  {16, 255}, {14, 255}, {17, 255}, {13, 255}};
    static const uint8_t rhythm_voice[6] = {6, 10, 8, 6, 7, 9};  // slots 12-17

    const int base = SOUND_FM_SLOT_TABLES_BELOW;
    std::vector<uint8_t> t(base + 4 * 18, 0);
    std::memcpy(&t[base - FM_DRUM_MASKS_BELOW], drum_masks, sizeof drum_masks);
    for (int k = 0; k < 8; ++k) std::memcpy(&t[base - FM_SLOT_DEFAULTS_BELOW + 14 * k], rows[k], 13);
    for (int v = 0; v < 9; ++v) {
        t[base - FM_MELODIC_SLOTS_BELOW + 2 * v] = (uint8_t)(v % 3 + 6 * (v / 3));
        t[base - FM_MELODIC_SLOTS_BELOW + 2 * v + 1] = (uint8_t)(v % 3 + 6 * (v / 3) + 3);
    }
    std::memcpy(&t[base - FM_RHYTHM_SLOTS_BELOW], rhythm_slots, sizeof rhythm_slots);
    for (int s = 0; s < 18; ++s) {
        const int group = s / 6, in_group = s % 6;  // three channels per group of six slots
        t[base + s] = (uint8_t)(8 * group + in_group);
        t[base + FM_SLOT_OPERATOR + s] = in_group >= 3 ? 1 : 0;
        t[base + FM_SLOT_VOICE + s] = (uint8_t)(3 * group + in_group % 3);
        t[base + FM_SLOT_VOICE_RHYTHM + s] = s < 12 ? t[base + FM_SLOT_VOICE + s] : rhythm_voice[s - 12];
    }
    return t;
}

std::vector<uint8_t> sound_message_lengths() { return words({2, 2, 2, 2, 1, 1, 2}); }

std::vector<uint8_t> sound_speaker_note_freq() {
    std::vector<uint16_t> hz;
    for (int i = 0; i < 12; ++i) hz.push_back((uint16_t)std::lround(sound_midi_note_hz(60 + i)));
    return words(hz);
}

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> sound_tables_of(const std::string &program) {
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
    for (const FmRow &r : kFmRows)
        if (program == r.prog) {
            out.push_back({r.fnum, sound_fm_frequency_tables()});
            out.push_back({(uint16_t)(r.slot_offsets - SOUND_FM_SLOT_TABLES_BELOW), sound_fm_slot_tables()});
            break;
        }
    add_first(out, kFmLengthRows, program, sound_message_lengths());
    add_first(out, kSpeakerLengthRows, program, sound_message_lengths());
    add_first(out, kSpeakerFreqRows, program, sound_speaker_note_freq());
    return out;
}

std::vector<uint16_t> sound_dgroup_words_of(const std::string &program) {
    std::vector<uint16_t> out;
    for (const TableRow &r : kSpeakerRangeWordRows)
        if (program == r.prog) out.push_back(r.at);
    return out;
}
