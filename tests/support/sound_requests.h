// The sound request bytes of a stage main, one set at a time beside bytes
// that are 0, and the note that each alone sounds on an external MIDI
// device: the first stage's bytes A6h-A9h, every later stage's
// 0044h-0047h. The fourth byte lies past the three requests: no main reads
// it or clears it, so it never sounds and keeps its value.
#pragma once

#include <cstdint>
#include <vector>

struct SoundRequestRow {
    const char *what;
    uint8_t bytes[4];
    std::vector<uint8_t> notes;  // the frame's note-on bytes, channel 15
};

inline const SoundRequestRow kSoundRequestRows[] = {
    {"first request alone", {1, 0, 0, 0}, {0x9E, 0x4A, 0x7F}},
    {"second request alone", {0, 1, 0, 0}, {0x9E, 0x3D, 0x7F}},
    {"third request alone", {0, 0, 1, 0}, {0x9E, 0x4B, 0x7F}},
    {"the byte after the third alone", {0, 0, 0, 1}, {}},
};
