// Where the folders' speech clip (speech_clip_file, tests/support/game_folder.h)
// sounds in a headless run's mixed output, the WAV file DO2_AUDIO_DUMP names.
// sox reads the WAV (a file it cannot read counts as no dump) and hands over
// its left channel; the dump is cut into windows of 10 ms, and a window holds
// the clip where it is loud and its signal repeats after one period of the
// clip's square wave and turns over after half a period, which none of the
// folders' songs does.
#pragma once

#include <cstdint>
#include <string>

struct SpeechMix {
    bool read = false;        // sox read the dump
    uint32_t rate = 0;        // its frames a second
    uint32_t window = 0;      // frames of a window
    size_t windows = 0;       // windows of the dump
    size_t clip_windows = 0;  // windows that hold the clip
    double first_s = -1;      // where the first of them starts, in seconds; -1 without one
};

SpeechMix speech_mix_of(const std::string &wav);

// The clips and frames the mixer counted, from the verbose run's last
// lines ("audio: <w> opl writes, <n> voice clips, <f> voice frames"); false
// without the line.
bool speech_mix_counts(const std::string &err, unsigned *clips, unsigned *frames);
