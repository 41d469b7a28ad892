// The first stage's main as the program has it, written down apart from its
// copy list and its callee table: the tests call the main at this entry,
// answer its C-library calls at these offsets, put its strings at these
// DGROUP offsets and its callees at these addresses, so a row that differs
// from the program misses the fixture; stage1_rows_test compares the copy
// row and the callee table with them.
#pragma once

#include <cstdint>

#include "translated/stage1/stage_main_callees.h"

namespace st1fig {

// The main's entry, C-library offsets and strings (figures/stage_main.inc).
struct Main {
    const char *prog;
    uint16_t seg, off, isr, crt, fopen, fread, fclose, rand, midi_mode, clip_bank_name, palette_name;
};
#define ST1_MAIN(prog, seg, off, isr, ...) Main{#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline constexpr Main kMain[] = {
#include "tests/translated/stage1/figures/stage_main.inc"
};
#undef ST1_MAIN

// The DGROUP words through which the main reaches its far variables, as the
// far data map names the group: each holds the far data's paragraph, and the
// map does not say which of them serves which variable.
inline constexpr uint16_t kMainWordGroup[] = {0x0DFE, 0x0E0E, 0x0E10, 0x0E1E, 0x0E20, 0x0E22, 0x0E34, 0x0E36, 0x0E38, 0x0E3A, 0x0E3C, 0x0E3E, 0x0E40, 0x0E42, 0x0E44, 0x0E46, 0x0E48, 0x0E4A, 0x0E4C};

// The routines the main calls, by role in the order of St1MainCallees, from
// its call sites: segment relative to the load segment, offset.
inline constexpr St1MainCallees kMainCallees = {
    {0x0000, 0x0000},  // program set-up
    {0x07C4, 0x000A},  // song loader
    {0x07C4, 0x08E0},  // game-state record load
    {0x12D0, 0x1478},  // sound system set-up
    {0x12D0, 0x0020},  // play song
    {0x00A9, 0x09A6},  // clip bank load
    {0x0000, 0x039E},  // palette file load
    {0x0000, 0x008A},  // DAC range write
    {0x0891, 0x0008},  // sine and cosine tables
    {0x0891, 0x01AE},  // particle set-up
    {0x0163, 0x005E},  // shot-pool clear
    {0x02D5, 0x0233},  // craft set-up
    {0x036C, 0x0002},  // enemy-pool clear
    {0x0A55, 0x000E},  // effect-pool clear
    {0x0CD7, 0x0002},  // large-object pool clear
    {0x0958, 0x000E},  // scripted-sequence set-up
    {0x12D0, 0x18BE},  // clip player
    {0x0000, 0x02D1},  // retrace wait
    {0x0000, 0x0202},  // page clear
    {0x036C, 0x0036},  // enemy spawn
    {0x0891, 0x020B},  // particle update
    {0x0163, 0x03ED},  // shot update
    {0x02D5, 0x02B4},  // craft control
    {0x036C, 0x093C},  // enemy update
    {0x0A55, 0x0215},  // effect update
    {0x0CD7, 0x01BE},  // large-object update
    {0x0958, 0x0272},  // scripted-sequence update
    {0x0675, 0x0B67},  // effect-versus-craft test
    {0x0675, 0x14EA},  // empty routine
    {0x0891, 0x05DE},  // particle drawing
    {0x036C, 0x2831},  // enemy drawing
    {0x0A55, 0x274A},  // effect drawing
    {0x0958, 0x0B53},  // scripted-sequence drawing
    {0x0CD7, 0x0D8D},  // large-object drawing
    {0x0675, 0x0E94},  // sequence-versus-shot test
    {0x0675, 0x11BC},  // sequence-versus-craft test
    {0x0163, 0x0E47},  // shot drawing
    {0x02D5, 0x0702},  // craft drawing
    {0x02D5, 0x00D4},  // status display
    {0x05FC, 0x06EA},  // page flip
    {0x0675, 0x03AA},  // shot hit test
    {0x07C4, 0x0A72},  // fade out
    {0x07C4, 0x0A08},  // exit B
    {0x0000, 0x013A},  // exit A
};

}  // namespace st1fig
