// The Standard MIDI File builder of the tests, against byte sequences the
// file format itself gives: its variable-length examples, and a track whose
// repeated channel status is left out under running status.
#include <gtest/gtest.h>

#include "tests/support/midi_fixture.h"

namespace {

TEST(MidiFixture, VariableLengthNumbersOfTheFormat) {
    const struct {
        uint32_t value;
        MidiBytes bytes;
    } cases[] = {{0x00, {0x00}},
                 {0x40, {0x40}},
                 {0x7F, {0x7F}},
                 {0x80, {0x81, 0x00}},
                 {0x2000, {0xC0, 0x00}},
                 {0x3FFF, {0xFF, 0x7F}},
                 {0x4000, {0x81, 0x80, 0x00}},
                 {0x100000, {0xC0, 0x80, 0x00}},
                 {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
                 {0x200000, {0x81, 0x80, 0x80, 0x00}},
                 {0x8000000, {0xC0, 0x80, 0x80, 0x00}},
                 {0xFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
    for (const auto &t : cases) EXPECT_EQ(midi_vlq(t.value), t.bytes) << std::hex << t.value;
}

TEST(MidiFixture, FileWithRunningStatus) {
    const MidiBytes file =
        midi_file(0, 0x0060, {midi_track({midi_note_on(0, 2, 0x3C, 0x40), midi_note_on(0x60, 2, 0x3C, 0), midi_tempo(0, 500000),
                                          midi_note_on(0, 2, 0x40, 0x40), midi_note_off(0x80, 2, 0x40), midi_end_of_track()},
                                         true)});
    const MidiBytes want = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60,
                            'M', 'T', 'r', 'k', 0, 0, 0, 27,
                            0x00, 0x92, 0x3C, 0x40,
                            0x60, 0x3C, 0x00,                    // the same status: left out
                            0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                            0x00, 0x92, 0x40, 0x40,              // a meta event broke the run
                            0x81, 0x00, 0x82, 0x40, 0x00,
                            0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(file, want);
}

}  // namespace
