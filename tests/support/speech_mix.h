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
#include <utility>
#include <vector>

#include "tests/support/port_run.h"

struct SpeechMix {
    bool read = false;        // sox read the dump
    uint32_t rate = 0;        // its frames a second
    uint32_t window = 0;      // frames of a window
    size_t clip_windows = 0;  // windows that hold the clip
};

SpeechMix speech_mix_of(const std::string &wav);

// The clips and frames the mixer counted, from the verbose run's last
// lines ("audio: <w> opl writes, <n> voice clips, <f> voice frames"); false
// without the line.
bool speech_mix_counts(const std::string &err, unsigned *clips, unsigned *frames);

// Checks a --verbose run's mixed output in the dump `wav`: no clip the
// program starts goes unplayed (no line says "the clip is not played"), the mixer took
// `clips` speech clips (any number above 0 where it is -1, none at 0), each
// played to its end where `whole` (without it the program's end may cut the
// last one short), and the dump holds the clip's tone for as long as the
// mixer mixed clip frames, give or take a window at each end of each clip.
void expect_speech_mixed(const PortRunResult &r, const std::string &wav, int clips, bool whole,
                         const std::string &what);

// A run with speech on, as a fresh start leaves the record: sets JM.REF's
// speech byte of the folder "game" to 2 (false when JM.REF cannot be read
// or written; `ref` then holds what was read) and runs the port headless on
// it with --verbose, the mix dumped to "dump.wav" and the voice drivers'
// calls traced, for `seconds`, with `env` besides and `run` after --run.
bool speech_run(const std::vector<std::string> &run, const char *seconds,
                const std::vector<std::pair<std::string, std::string>> &env, PortRunResult *r, std::string *ref);

// The same for a run of the port with `args` as they stand (--verbose added
// in front); false when JM.REF cannot be read or written. Without `dump` the
// mix goes nowhere, as in any headless run not asked for it.
bool speech_port_run(const std::vector<std::string> &args,
                     const std::vector<std::pair<std::string, std::string>> &env, PortRunResult *r, std::string *ref,
                     bool dump = true);

// A speech run's voice-driver trace: the sound set-up's CT-VOICE
// initialisation (function 3) and, after it, the shutdown's end (function
// 9); and no call into code that nothing translated answers.
void expect_voice_set_up_then_ended(const PortRunResult &r, const std::string &what);
