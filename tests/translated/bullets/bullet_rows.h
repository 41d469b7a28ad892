// The copy lists of the enemy-bullet routines as test tables: the same .inc
// rows the routines are generated from, every value in a field.
#pragma once

#include <cstdint>
#include <cstring>

#include "translated/bullets/bullets.h"

struct BulletSearchRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t table_word;
    BulletSearchBuild build;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const BulletSearchRow kBulletSearchRows[] = {
#include "translated/bullets/bullet_search.inc"
};
#undef RECOMP_COPY

struct BulletRemoveRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t state_word, far_para;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const BulletRemoveRow kBulletRemoveRows[] = {
#include "translated/bullets/bullet_remove.inc"
};
#undef RECOMP_COPY

template <class Row, size_t N>
const Row *bullet_row(const Row (&rows)[N], const char *prog) {
    for (const Row &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return &r;
    return nullptr;
}

struct SpawnRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t state_word, far_para, search;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const SpawnRow kSpawnRows[] = {
#include "translated/bullets/spawn.inc"
};
#undef RECOMP_COPY
