// The copy lists of the shot tables' services as test tables: kXxxCopies are
// the .inc rows the routines are generated from, read only to compare them
// with the figures; kXxxRows (shot_figures.h) are the figures the tests use.
#pragma once

#include <cstdint>
#include <cstring>

#include "translated/shots/shots.h"

// Turns the generator's .inc lists into constant arrays, one row type per routine. Redefining
// RECOMP_COPY before each include makes every list line a brace initialiser that fills the struct
// by position, so field order must follow the column order of the .inc. The figures header comes
// after the row types, and the lookups at the end select a row by program name.
struct ShotClearRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t bullet_word, shot_table;
};

// Segment and offset are pasted onto 0x, so the list writes bare hex digits: 0A08 becomes 0x0A08.
// The remaining columns pass through unchanged and carry their own prefix.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const ShotClearRow kShotClearCopies[] = {
#include "translated/shots/shot_clear.inc"
};
#undef RECOMP_COPY

// A program has two rows here, one per table, so its name alone does not identify a row.
struct SlotSearchRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    SlotTable table;
    uint16_t shot_word, count_word, count, index, shot_table;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const SlotSearchRow kSlotSearchCopies[] = {
#include "translated/shots/slot_search.inc"
};
#undef RECOMP_COPY

struct WeaponClearRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t weapon_word, far_para;
    WeaponClearForm form;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const WeaponClearRow kWeaponClearCopies[] = {
#include "translated/shots/weapon_clear.inc"
};
#undef RECOMP_COPY

// craft_word starts a run of consecutive words; the fire tests reach the count, index, bank and
// fired words at +2, +4, +6 and +8.
struct FireRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t craft_word, shot_word, far_para, rec, count, index, shot_table, shots, search;
    FireBuild build;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const FireRow kFireCopies[] = {
#include "translated/shots/fire.inc"
};
#undef RECOMP_COPY

struct WeaponRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t craft_word, weapon_word, count_word, far_para, rec, count, index, phase, boss, locals, search;
    WeaponBuild build;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const WeaponRow kWeaponCopies[] = {
#include "translated/shots/weapon.inc"
};
#undef RECOMP_COPY

struct ShotDrawRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t level_word, shot_word, shot_table, level, shots, far_para, sprite_seg, centred, corner;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const ShotDrawRow kShotDrawCopies[] = {
#include "translated/shots/shot_draw.inc"
};
#undef RECOMP_COPY

#include "tests/translated/shots/shot_figures.h"

// Returns the first row of that name, or null; callers must check before dereferencing.
template <class Row, size_t N>
const Row *shot_row(const Row (&rows)[N], const char *prog) {
    for (const Row &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return &r;
    return nullptr;
}

// Matches table as well as name, since shot_row would stop at the program's first row whichever
// search it describes.
inline const SlotSearchRow *slot_row(const char *prog, SlotTable t) {
    for (const SlotSearchRow &r : kSlotSearchRows)
        if (std::strcmp(r.prog, prog) == 0 && r.table == t) return &r;
    return nullptr;
}
