// The copy lists of the enemy-bullet routines as test tables: kXxxCopies are
// the .inc rows the routines are generated from, read only to compare them
// with the figures; kXxxRows (bullet_figures.h) are the figures the tests use.
#pragma once

#include <cstdint>
#include <cstring>

#include "translated/bullets/bullets.h"

// Members follow the argument order of the .inc rows, because the macro below fills them by
// position.
struct BulletSearchRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t table_word;
    BulletSearchBuild build;
};

// The .inc rows give seg and off as bare hex digits, and the macro pastes the 0x in front; the
// remaining columns are taken as written. Brace initialisation rejects a constant too large for
// its 16-bit member.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const BulletSearchRow kBulletSearchCopies[] = {
#include "translated/bullets/bullet_search.inc"
};
#undef RECOMP_COPY

// The two segments are reached differently: state_word is the DGROUP offset of a word holding a
// segment, while far_para is itself a segment, relative until rt_seg() converts it.
struct BulletRemoveRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t state_word, far_para;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const BulletRemoveRow kBulletRemoveCopies[] = {
#include "translated/bullets/bullet_remove.inc"
};
#undef RECOMP_COPY

struct SpawnRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t state_word, far_para, search;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const SpawnRow kSpawnCopies[] = {
#include "translated/bullets/spawn.inc"
};
#undef RECOMP_COPY

struct FirePointRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t target_word, far_para, aim_target, aim, spawn;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const FirePointRow kFirePointCopies[] = {
#include "translated/bullets/fire_point.inc"
};
#undef RECOMP_COPY

// craft_x sits between aim_target and aim. These columns share one type, so a swapped pair would
// still compile.
struct FireObjectRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t target_word, far_para, aim_target, craft_x, aim, spawn;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const FireObjectRow kFireObjectCopies[] = {
#include "translated/bullets/fire_object.inc"
};
#undef RECOMP_COPY

// crt_seg and abs together form the address at which the tests install the abs shim.
struct AimRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t crt_seg, abs;
};
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const AimRow kAimCopies[] = {
#include "translated/bullets/aim.inc"
};
#undef RECOMP_COPY

// bank is the offset of a far pointer, offset word first and segment at bank + 2, inside the
// segment that bank_word names. locals is 4 for copies calling a centred sprite entry and 2 for
// the corner ones.
struct BulletDrawRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t state_word, bank_word, far_para, bank, blit_seg, blit, locals;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const BulletDrawRow kBulletDrawCopies[] = {
#include "translated/bullets/bullet_draw.inc"
};
#undef RECOMP_COPY

// With build 0 the 17 DGROUP words run on from words in steps of 2; with build 1 words is just the
// first of them. Several columns stand for a group: half height follows half_w, the box top
// follows box_left, and clip_left starts left, right, top, bottom.
struct BulletUpdateRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t build, words, effects, half_w, box_left, box_right, box_bottom, craft_x, clip_seg, clip_left, far_para,
        crt_seg, abs;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const BulletUpdateRow kBulletUpdateCopies[] = {
#include "translated/bullets/bullet_update.inc"
};
#undef RECOMP_COPY

struct DirectionRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
};

// Drops whatever follows isr, as DirectionRow has no member to take it.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr},
inline const DirectionRow kDirectionCopies[] = {
#include "translated/bullets/direction.inc"
};
#undef RECOMP_COPY

#include "tests/translated/bullets/bullet_figures.h"

// Returns the first row whose program name matches, or nullptr, which callers must check before
// use. It takes an array of a row type with a prog member, and the pointer refers into that array.
template <class Row, size_t N>
const Row *bullet_row(const Row (&rows)[N], const char *prog) {
    for (const Row &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return &r;
    return nullptr;
}
