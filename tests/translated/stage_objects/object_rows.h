// The copy lists of the stage object routines as test tables (kObjXxxCopies,
// the .inc rows themselves, read only to compare them with the figures in
// object_figures.h, which are what the tests use), and the guest
// world the tests share: the program's DGROUP with every segment word of the
// stage object file's range holding a decoy paragraph until a test names it,
// so an access through a wrong word misses the far data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "machine/crt_mem.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/shots/shot_calls.h"
#include "translated/stage_objects/stage_objects.h"

#define OBJ_ROW(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},

struct ObjSearchRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t far_para, table_word, result_word, free_slot;
};
#define RECOMP_COPY OBJ_ROW
inline const ObjSearchRow kObjSearchCopies[] = {
#include "translated/stage_objects/object_search.inc"
};

struct ObjRemoveRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t table_word, far_para, drop_seg, drop_off;
};
inline const ObjRemoveRow kObjRemoveCopies[] = {
#include "translated/stage_objects/object_remove.inc"
};

struct ObjHitRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t energy_word, far_para;
};
inline const ObjHitRow kObjHitCopies[] = {
#include "translated/stage_objects/object_hit.inc"
};

struct ObjDownRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t energy_word, far_para;
    DownAward award;
    uint16_t award_var, award_word, crt_seg, rand;
};
inline const ObjDownRow kObjDownCopies[] = {
#include "translated/stage_objects/object_down.inc"
};

struct ObjSpawnRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    SpawnBuild build;
    uint16_t classes, far_para, free_word, free_slot, energy_word, base_word, base, types_word, types, tiles_word,
        tiles, search;
};
inline const ObjSpawnRow kObjSpawnCopies[] = {
#include "translated/stage_objects/object_spawn.inc"
};

struct ObjTypesRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t crt_seg, fopen, fseek, fread, fmalloc, rewind, fclose, mode, stream_word, stream;
};
inline const ObjTypesRow kObjTypesCopies[] = {
#include "translated/stage_objects/object_types.inc"
};

struct ObjWalkRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t far_para, score, sprites, flash, table_word, score_word, colour_word, bank_word, draw_seg, sprite_off,
        silhouette_off, bound;
    WalkStep step;
    uint16_t bonus;
    WalkInUse in_use;
    uint16_t crt_seg, rand;
    uint32_t poll;
};
inline const ObjWalkRow kObjWalkCopies[] = {
#include "translated/stage_objects/object_walk.inc"
};

struct ObjWalk42Row {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t far_para, sprites, flash, table_word, bank_word, colour_word, draw_seg, sprite_off, silhouette_off, bound;
};
inline const ObjWalk42Row kObjWalk42Copies[] = {
#include "translated/stage_objects/object_walk42.inc"
};
#undef RECOMP_COPY

#include "tests/translated/stage_objects/object_figures.h"

template <class Row, size_t N>
const Row *obj_row(const Row (&rows)[N], const char *prog) {
    for (const Row &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return &r;
    return nullptr;
}

// ---- the guest world ------------------------------------------------------------------

// Absolute paragraphs of the fixtures' own segments.
constexpr uint16_t OBJ_DECOY = 0x5000;   // what an unnamed DGROUP word holds
constexpr uint16_t OBJ_BANK = 0x5400;    // BankItem tables
constexpr uint16_t OBJ_PATHS = 0x5800;   // object-type table and paths

// The first and last DGROUP word the stage object file's routines use.
constexpr uint16_t OBJ_WORDS_FIRST = 0x0C40, OBJ_WORDS_END = 0x0E00;

inline CpuContext g_oc;

// A fresh machine with `prog` registered after the fakes that `fakes` sets
// up; DS = SS = the program's DGROUP; every word of the file's range decoyed.
template <class F>
void obj_world(const char *prog, F &&fakes) {
    gh_reset(&g_oc);
    crt_rand_reset();
    fakes();
    gh_register(prog);
    const ModuleInfo *m = do2_module_find(prog);
    ASSERT_NE(m, nullptr);
    g_oc.DS = g_oc.SS = g_oc.ES = rt_seg(m->dgroup);
    for (uint16_t w = OBJ_WORDS_FIRST; w < OBJ_WORDS_END; w += 2) mem_wr16(g_oc.DS, w, OBJ_DECOY);
}

// The DGROUP words `words` hold the paragraph `para` (absolute); 0 stands
// for a word the copy does not have.
inline void obj_words(std::initializer_list<uint16_t> words, uint16_t para) {
    for (uint16_t w : words)
        if (w) mem_wr16(g_oc.DS, w, para);  // 0: a word the copy does not have
}

inline uint16_t obj_rec(int slot, uint16_t field) { return (uint16_t)(STAGE_OBJECTS + 21 * slot + field); }

// A record's fields in the far data segment `far` (absolute).
struct ObjSeg {
    uint16_t far;
    uint16_t w(int slot, uint16_t f) const { return mem_rd16(far, obj_rec(slot, f)); }
    uint8_t b(int slot, uint16_t f) const { return mem_rd8(far, obj_rec(slot, f)); }
    void set_w(int slot, uint16_t f, uint16_t v) const { mem_wr16(far, obj_rec(slot, f), v); }
    void set_b(int slot, uint16_t f, uint8_t v) const { mem_wr8(far, obj_rec(slot, f), v); }
    uint32_t l(uint16_t off) const { return mem_rd32(far, off); }
    void set_l(uint16_t off, uint32_t v) const { mem_wr32(far, off, v); }
};

// Entry `i` of an object-type table at OBJ_PATHS:table: `length` points,
// the x values at OBJ_PATHS:x_off and the y values at OBJ_PATHS:y_off.
inline void obj_type_entry(uint16_t table, int i, uint8_t length, uint16_t x_off, uint16_t y_off) {
    const uint16_t e = (uint16_t)(table + OBJ_TYPE_SIZE * i);
    mem_wr8(OBJ_PATHS, (uint16_t)(e + OBJ_TYPE_LENGTH), length);
    mem_wr16(OBJ_PATHS, (uint16_t)(e + OBJ_TYPE_PATH_X), x_off);
    mem_wr16(OBJ_PATHS, (uint16_t)(e + OBJ_TYPE_PATH_X + 2), OBJ_PATHS);
    mem_wr16(OBJ_PATHS, (uint16_t)(e + OBJ_TYPE_PATH_Y), y_off);
    mem_wr16(OBJ_PATHS, (uint16_t)(e + OBJ_TYPE_PATH_Y + 2), OBJ_PATHS);
}

// A far call as the guest makes it, with the harness's checks of SI, DI, BP
// and SP.
inline void obj_call(uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args = {}) {
    shot_call(&g_oc, seg, off, args);
}
