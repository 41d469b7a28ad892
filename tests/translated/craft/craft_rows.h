// The copy lists of the craft family as test tables: kXxxCopies are the same
// .inc rows the routines are generated from, read only to compare them with
// the figures; kXxxRows (craft_figures.h) are the figures the tests use.
#pragma once

#include <cstdint>
#include <cstring>

#include "translated/craft/craft.h"

// Row structs are filled by position from the .inc columns, so member order must follow column
// order. Swapping two uint16_t members still compiles but puts each value under the wrong name.
struct CraftSetupRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t ref_word, rec_word, flag_word, ref, rec, start_x, start_y;
    SetupOrder order;
};

// The program name is turned into a string and 0x is pasted before the segment and offset, so the
// .inc gives those two as bare hex digits: st2, 12, 06CD becomes "st2", 0x12, 0x06CD. Later
// columns pass through unchanged. The #undef after the list lets the next table define its own
// form.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const CraftSetupRow kCraftSetupCopies[] = {
#include "translated/craft/craft_setup.inc"
};
#undef RECOMP_COPY

// Returns the first row of the program, or null when there is none, so callers must check. For a
// table with several rows per program, use a lookup with a further key, as items_row does.
template <class Row, size_t N>
const Row *craft_row(const Row (&rows)[N], const char *prog) {
    for (const Row &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return &r;
    return nullptr;
}

struct ItemsRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    const char *routine;
    uint16_t table, ds_word, far_para, rec, pictures, sprite_seg, sprite_off;
    ItemBuild build;
};

// This form also turns the fifth column into a string, which is the key items_row compares.
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) {#prog, 0x##seg, 0x##off, isr, #routine, __VA_ARGS__},
inline const ItemsRow kItemsCopies[] = {
#include "translated/craft/items.inc"
};
#undef RECOMP_COPY

struct PadRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t pad_word, crt_seg, outp, inp, up;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const PadRow kPadCopies[] = {
#include "translated/craft/pad.inc"
};
#undef RECOMP_COPY

// A member ending in _word is the DGROUP offset of a word that holds a segment; rec and phase are
// offsets inside the segments so found. The _ret members are the return offsets expected on the
// stack when the fire or second-button routine is entered.
struct ControlRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t rec_word, phase_word, flag_word, rec, phase;
    uint16_t fire_seg, fire_off, fire_ret, button2_seg, button2_off, button2_ret;
    ControlBuild build;
    ControlPhase100 phase100;
    uint8_t shield_test;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const ControlRow kControlCopies[] = {
#include "translated/craft/control.inc"
};
#undef RECOMP_COPY

struct WreckRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t phase_word, phase, rec_word, rec, tick_word, tick, bank_word, bank;
    uint16_t blit_seg, blit_off, next_life;
    WreckMotion motion;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const WreckRow kWreckCopies[] = {
#include "translated/craft/wreck.inc"
};
#undef RECOMP_COPY

// Brace initialisation refuses a constant that does not fit its member, so a guard above 255 or a
// word above 0xFFFF stops the build.
struct NextLifeRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint8_t guard;
    uint16_t life_word, rec_word, flag_word, phase_word, phase;
    uint16_t count_word, count, fade_word, fade, ref_word, ref, rec;
    uint16_t save_seg, save_off;
    uint16_t start_x, start_y;
    NextLifeEnding ending;
    uint16_t over_flag_word;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const NextLifeRow kNextLifeCopies[] = {
#include "translated/craft/next_life.inc"
};
#undef RECOMP_COPY

#include "tests/translated/craft/craft_figures.h"

inline const ItemsRow *items_row(const char *prog, const char *routine) {
    for (const ItemsRow &r : kItemsRows)
        if (std::strcmp(r.prog, prog) == 0 && std::strcmp(r.routine, routine) == 0) return &r;
    return nullptr;
}
