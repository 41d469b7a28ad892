// The scene start-ups' copies as the tests read them: the step kinds, and
// each program's start-up with its step list as written down in
// tests/translated/scenes/figures/. The tests build every fixture from these
// figures; scene_rows_test compares the copy list with them.
#pragma once

#include <cstdint>

// The step kinds, numbered as the start-up body's.
enum StepKind : uint8_t {
    STEP_GFX, STEP_MODE, STEP_BANK, STEP_PALETTE, STEP_DAC, STEP_CALL, STEP_IF_SET, STEP_ALLOC,
    STEP_OPEN, STEP_READ, STEP_UNSCRAMBLE, STEP_CLOSE, STEP_SOUND, STEP_LOOP, STEP_PLAY,
};
struct SceneStep {
    StepKind kind;
    uint16_t seg, off;
    uint16_t a, b, c;
    uint16_t ret;
};
#include "tests/translated/scenes/figures/scene_startup_steps.inc"

struct SceneStartupRow {
    const char *prog;
    uint16_t seg, off;
    const SceneStep *steps;
    int count;
    uint16_t locals, crt, fmalloc, fopen, fread, fclose, song_word, song_far, array_seg, array_off, array_word;
    uint16_t stream_word, stream_far, flag_word, flag_far;
};
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
inline const SceneStartupRow kSceneStartupFigures[] = {
#include "tests/translated/scenes/figures/scene_startup.inc"
};
#undef RECOMP_COPY
