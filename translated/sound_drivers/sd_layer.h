// The Sound Blaster layer as the driver calls reach it: each program's layer
// segment, its card detection and IRQ probe, its DGROUP paragraph and the
// places of SbLayerData. The records are built from the layer's own copy
// list (translated/sound_blaster/sb_layer.inc), so the voice and MIDI driver
// calls and the layer can never disagree about where a word lies.
#pragma once

#include <cstdint>

#include "runtime/far.h"
#include "translated/sound_blaster/sb_layer.h"

struct SdRoutine {
    uint16_t off;
    FarFn fn;
};

struct SdLayer {
    uint16_t seg;             // the layer's code segment (relative)
    SdRoutine detect, probe;  // card detection and IRQ probe, both far
    uint16_t dgroup;          // the program's DGROUP paragraph (relative)
    SbLayerData data;
};

// sd_layer_<prog> for every program that links the layer.
#define SB_LAYER(prog, ...) extern const SdLayer sd_layer_##prog;
#include "translated/sound_blaster/sb_layer.inc"
