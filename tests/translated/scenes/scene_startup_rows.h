// The scene start-ups' copy list as the tests read it: the step kinds, the
// step lists and the rows of translated/scenes/scene_startup.inc.
#pragma once

#include <cstdint>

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
#include "translated/scenes/scene_startup_steps.inc"

struct SceneStartupRow {
    const char *prog;
    uint16_t seg, off;
    const SceneStep *steps;
    int count;
    uint16_t locals, crt, fmalloc, fopen, fread, fclose, song_word, song_far, array_seg, array_off, array_word;
    uint16_t stream_word, stream_far, flag_word, flag_far;
};
inline const SceneStartupRow kSceneStartupRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "translated/scenes/scene_startup.inc"
#undef RECOMP_COPY
};
