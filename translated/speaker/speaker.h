// The game library's PC speaker file: the tone routine and the speaker-off
// routine. The build codes are the values of the tone copy list's last column.
#pragma once

#include <cstdint>

// Builds of the tone routine: where it keeps the frequency and the divisor's
// low-byte word while it runs.
enum SpeakerToneBuild : uint8_t {
    TONE_COMMON,  // the frequency in SI, the low-byte word in DI
    TONE_PWD,     // both in the frame: the argument word and [BP-8]
};
