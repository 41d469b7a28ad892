// The sound stack's initialised tables that the synthetic program images
// carry: the FM driver's frequency tables, read the way the driver reads
// them, give every semitone and sixteenth its equal-tempered frequency on the
// chip; the slot tables are the chip's standard operator layout; the message
// lengths and the speaker's frequencies are the standard figures; and an
// image holds each table where its program's routines read it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/sound_tables.h"

namespace {

uint16_t word_at(const std::vector<uint8_t> &v, size_t at) { return (uint16_t)(v[at] | v[at + 1] << 8); }

TEST(SoundTables, FrequencyTablesGiveEverySixteenthItsPitch) {
    const std::vector<uint8_t> t = sound_fm_frequency_tables();
    ASSERT_EQ(t.size(), 0x180u + 96 + 96);
    int flagged = 0, doubled = 0;
    for (int n = 0; n < 96; ++n)
        for (int k = 0; k < 16; ++k) {
            // The driver's lookup: row, word, block, and the flag's block step.
            const int row = t[0x1E0 + n];
            ASSERT_LT(row, 12);
            uint16_t f = word_at(t, 2 * (16 * row + k));
            int block = t[0x180 + n];
            ASSERT_LE(block, 7);
            if (f & 0x8000) {
                ++flagged;
            } else {
                ++doubled;
                if (--block < 0) {
                    block = 0;
                    f = (uint16_t)(f >> 1);
                }
            }
            const double hz = sound_opl_hz((uint16_t)(f & 0x3FF), (uint8_t)block);
            // Driver semitone 0 is MIDI note 12 (C0, 16.35 Hz).
            const double want = 16.351597831287414 * std::pow(2.0, (n + k / 16.0) / 12.0);
            // Within half a sixteenth, or in the lowest octave, where the
            // halved word loses its last bit, within a sixteenth.
            EXPECT_LT(std::fabs(12 * std::log2(hz / want)), n < 12 ? 1 / 16.0 : 1 / 32.0) << n << " " << k;
        }
    EXPECT_GT(flagged, 0);
    EXPECT_GT(doubled, 0);
}

TEST(SoundTables, SlotTablesAreTheChipsOperatorLayout) {
    const std::vector<uint8_t> t = sound_fm_slot_tables();
    const size_t s0 = SOUND_FM_SLOT_TABLES_BELOW;
    static const uint8_t offsets[18] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};
    static const uint8_t second[18] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
    static const uint8_t voice[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
    static const uint8_t rhythm_voice[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 10, 8, 6, 7, 9};
    for (int s = 0; s < 18; ++s) {
        EXPECT_EQ(t[s0 + s], offsets[s]) << s;
        EXPECT_EQ(t[s0 + 0x12 + s], second[s]) << s;
        EXPECT_EQ(t[s0 + 0x24 + s], voice[s]) << s;
        EXPECT_EQ(t[s0 + 0x36 + s], rhythm_voice[s]) << s;
    }
    static const uint8_t melodic[18] = {0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, 12, 15, 13, 16, 14, 17};
    static const uint8_t rhythm[22] = {0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, 12, 15, 16, 0xFF, 14, 0xFF, 17, 0xFF, 13, 0xFF};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(t[s0 - 0x28 + i], melodic[i]) << i;
    for (int i = 0; i < 22; ++i) EXPECT_EQ(t[s0 - 0x16 + i], rhythm[i]) << i;
    // Bass drum, snare, tom-tom, cymbal, hi-hat: bits 4 to 0 of register BDh.
    static const uint8_t masks[5] = {0x10, 0x08, 0x04, 0x02, 0x01};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i], masks[i]) << i;
    // The default voice's carrier is loud (output level 0), its modulator quieter.
    EXPECT_EQ(t[s0 - 0x98 + 14 + 8], 0);
    EXPECT_GT(t[s0 - 0x98 + 8], 0);
}

TEST(SoundTables, MessageLengthsAndSpeakerFrequencies) {
    const std::vector<uint8_t> lengths = sound_message_lengths();
    static const uint16_t want_lengths[7] = {2, 2, 2, 2, 1, 1, 2};
    ASSERT_EQ(lengths.size(), 14u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(word_at(lengths, 2 * i), want_lengths[i]) << i;
    const std::vector<uint8_t> hz = sound_speaker_note_freq();
    static const uint16_t want_hz[12] = {262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494};
    ASSERT_EQ(hz.size(), 24u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(word_at(hz, 2 * i), want_hz[i]) << i;
}

// The high-score program's FM driver reads its F-number table at DS:016Ah,
// its FM channel handler the message lengths at DS:06C6h and its speaker
// channel handler the speaker's lengths 14 bytes on: the tables arrive in
// its MZ image at those DGROUP offsets.
TEST(SoundTables, AnImageHoldsThemWhereItsRoutinesReadThem) {
    const GuestProgramImage im = score_program_image();
    const std::vector<uint8_t> exe = guest_program_exe(im);
    const size_t header = (size_t)(exe[8] | exe[9] << 8) * 16;
    const size_t ds = header + (size_t)im.dgroup * 16;
    struct Place {
        uint16_t at;
        std::vector<uint8_t> bytes;
    } places[] = {
        {0x016A, sound_fm_frequency_tables()},
        {0x06C6, sound_message_lengths()},
        {0x06D4, sound_message_lengths()},
    };
    for (const Place &p : places)
        for (size_t i = 0; i < p.bytes.size(); ++i) ASSERT_EQ(exe[ds + p.at + i], p.bytes[i]) << std::hex << p.at << "+" << i;
    EXPECT_TRUE(sound_tables_of("start").empty()) << "the stage-start program has no sound stack";
}

}  // namespace
