// The speaker voice's divisions by 12, one build's addresses at a time: the
// note's quotient and remainder, then the remainder of the note the bend
// reaches up or down. Each bend a note is played with, and the addresses
// its divisions are met at, in order (image-linear).
#pragma once

#include <cstdint>
#include <vector>

struct SpeakerDivisions {
    const char *prog;
    uint32_t octave, semitone, up, down;
};

struct SpeakerDivisionBend {
    const char *what;
    uint16_t bend;
    std::vector<uint32_t> want;
};

inline std::vector<SpeakerDivisionBend> speaker_division_bends(const SpeakerDivisions &d) {
    return {
        {"unbent", 0x2000, {d.octave, d.semitone}},
        {"bent up", 0x3FFF, {d.octave, d.semitone, d.up}},
        {"bent down", 0x0000, {d.octave, d.semitone, d.down}},
    };
}
