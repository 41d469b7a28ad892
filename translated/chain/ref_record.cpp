// Moving the game-state record between JM.REF and a program's copy of it.
//
// The load (every program's start-up): fopen the record file with the
// program's name and mode strings, one fread of one item of the record's
// size into the copy, fclose. The save (the stages' exits and the game-over
// branch of the craft routine): the carried craft fields into the copy, then
// fopen, one fwrite of the 42-byte copy, fclose. Neither tests a result: a
// missing file leaves the copy as the program image holds it (the load names
// it once on standard error), a short file fills the bytes present (and is
// named once with the bytes it holds), an unwritable one is left as it was.
//
// Both keep the stream in a far variable (g_ref_file) reached through a
// DGROUP word afresh at every use; the strings lie in DGROUP, the mode three
// bytes below the name.
#include "translated/loader/loader.h"
#include "translated/chain/ref_record.h"

#include "runtime/far.h"
#include "runtime/runner.h"
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

// The program run whose start-up loaded the record; none before the first.
uint32_t g_ref_loaded_run = UINT32_MAX;

struct RefLoadCopy {
    RecompAt at;
    uint16_t crt_seg, fopen, fread, fclose;
    uint16_t dgroup, mode;             // DGROUP paragraph (relative) and the mode string; the name follows at +3
    uint16_t file_word, file_far;      // g_ref_file
    uint16_t dest_seg, dest_off;       // the copy (segment relative to the load segment)
    uint16_t size;                     // 42, 40 (prologue programs) or 510 (the code table)
};

struct RefSaveCopy {
    RecompAt at;
    uint16_t crt_seg, fopen, fwrite, fclose;
    uint16_t dgroup, mode;
    uint16_t craft_word, record_word;  // DGROUP words of the craft record's and the copy's segment
    uint16_t file_word, file_far;
    uint16_t dest_seg, dest_off;
    const RefFieldCopy *fields;
    uint8_t field_count;               // 8, or 7 where the shot level is not carried
};

enum : uint16_t { NAME_AFTER_MODE = 3 };

// Each field copy is 16 bytes of code before the save's first call, a
// widened byte 19.
enum : uint16_t {
    CALLS_BASE = 0x1E,
    SAVE_FIELD_CODE = 0x10,
    SAVE_WIDEN_CODE = 0x13,
    FREAD_AFTER_FOPEN = 0x33,
    FCLOSE_AFTER_FOPEN = 0x49,
};

inline void call(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t fn, uint16_t delta) {
    rt_call_far_fl(c, fl, nullptr, crt_seg, fn, recomp_cs(at), recomp_off(at, delta));
}

inline void push_stream(CpuContext *c, uint16_t word, uint16_t far) {
    far_es(c, word);
    push16(c, mem_rd16(c->ES, (uint16_t)(far + 2)));
    push16(c, mem_rd16(c->ES, far));
}

// fopen(name, mode) with both strings in DGROUP, the stream stored in g_ref_file.
void ref_open(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t fopen, uint16_t dgroup,
              uint16_t mode, uint16_t file_word, uint16_t file_far, uint16_t ret) {
    c->AX = mode;
    c->DX = rt_seg(dgroup);
    push16(c, c->DX);
    push16(c, c->AX);
    c->AX = (uint16_t)(mode + NAME_AFTER_MODE);
    push16(c, c->DX);
    push16(c, c->AX);
    call(c, fl, at, crt_seg, fopen, ret);
    rt_add_sp(c, fl, 8);
    far_wr16(c, file_word, file_far, c->AX);
    mem_wr16(c->ES, (uint16_t)(file_far + 2), c->DX);
}

// fread or fwrite(copy, size, 1, g_ref_file), then fclose(g_ref_file).
void ref_transfer(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t transfer, uint16_t fclose,
                  uint16_t file_word, uint16_t file_far, uint16_t dest_seg, uint16_t dest_off, uint16_t size,
                  uint16_t ret_transfer, uint16_t ret_close) {
    push_stream(c, file_word, file_far);
    push16(c, 1);
    push16(c, size);
    c->AX = dest_off;
    c->DX = rt_seg(dest_seg);
    push16(c, c->DX);
    push16(c, c->AX);
    call(c, fl, at, crt_seg, transfer, ret_transfer);
    rt_add_sp(c, fl, 12);
    push_stream(c, file_word, file_far);
    call(c, fl, at, crt_seg, fclose, ret_close);
    rt_add_sp(c, fl, 4);
}

void ref_load_body(CpuContext *c, const RefLoadCopy *k) {
    g_ref_loaded_run = g_program_runs;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    ref_open(c, fl, k->at, k->crt_seg, k->fopen, k->dgroup, k->mode, k->file_word, k->file_far, CALLS_BASE);
    if (c->AX == 0 && c->DX == 0)
        loader_note_record_unopened(rt_seg(k->dgroup), (uint16_t)(k->mode + NAME_AFTER_MODE),
                                    ref_run_writes_record(c));
    ref_transfer(c, fl, k->at, k->crt_seg, k->fread, k->fclose, k->file_word, k->file_far, k->dest_seg, k->dest_off,
                 k->size, CALLS_BASE + FREAD_AFTER_FOPEN, CALLS_BASE + FCLOSE_AFTER_FOPEN);
    loader_note_short_record(k->size);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void ref_save_body(CpuContext *c, const RefSaveCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    uint16_t ret_open = CALLS_BASE;
    for (uint8_t i = 0; i < k->field_count; ++i) {
        const RefFieldCopy &f = k->fields[i];
        far_es(c, k->craft_word);
        if (f.width == 2) {
            c->AX = mem_rd16(c->ES, f.craft);
        } else {
            set_lo8(c->AX, mem_rd8(c->ES, f.craft));
            if (f.width == REF_FIELD_WIDEN) set_hi8(c->AX, 0);
        }
        far_es(c, k->record_word);
        if (f.width == 1)
            mem_wr8(c->ES, f.record, lo8(c->AX));
        else
            mem_wr16(c->ES, f.record, c->AX);
        ret_open = (uint16_t)(ret_open + (f.width == REF_FIELD_WIDEN ? SAVE_WIDEN_CODE : SAVE_FIELD_CODE));
    }
    ref_open(c, fl, k->at, k->crt_seg, k->fopen, k->dgroup, k->mode, k->file_word, k->file_far, ret_open);
    ref_transfer(c, fl, k->at, k->crt_seg, k->fwrite, k->fclose, k->file_word, k->file_far, k->dest_seg, k->dest_off,
                 REF_SIZE, (uint16_t)(ret_open + FREAD_AFTER_FOPEN), (uint16_t)(ret_open + FCLOSE_AFTER_FOPEN));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/chain/ref_save_fields.inc"

// The first stage's result record: the stage's completion sets the carried
// fields to their values for the next stage (lives 3, full shield, the
// craft bytes cleared) in its copy, the score as play left it, then writes
// the whole copy.
struct RefResultCopy {
    RecompAt at;
    uint16_t crt_seg, fopen, fwrite, fclose;
    uint16_t dgroup, mode;
    uint16_t record_word;  // DGROUP word of the copy's segment, reloaded before each store
    uint16_t file_word, file_far;
    uint16_t dest_seg, dest_off;
};

struct RefStore {
    uint16_t field;
    uint8_t width;
    uint16_t value;
};

// In the order the stage stores them.
constexpr RefStore kResultStores[] = {
    {REF_LIVES, 2, 3}, {REF_PLAYER, 1, 0}, {REF_PLAYER2 + 3, 1, 0}, {REF_SHIELD, 2, 4},
    {REF_PLAYER2, 1, 0}, {REF_PLAYER2 + 1, 1, 0}, {REF_PLAYER2 + 2, 1, 0},
};

enum : uint16_t { RESULT_RET_FOPEN = 0x67 };

void ref_result_body(CpuContext *c, const RefResultCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    for (const RefStore &st : kResultStores) {
        far_es(c, k->record_word);
        const uint16_t at = (uint16_t)(k->dest_off + st.field);
        if (st.width == 2)
            mem_wr16(c->ES, at, st.value);
        else
            mem_wr8(c->ES, at, (uint8_t)st.value);
    }
    ref_open(c, fl, k->at, k->crt_seg, k->fopen, k->dgroup, k->mode, k->file_word, k->file_far, RESULT_RET_FOPEN);
    ref_transfer(c, fl, k->at, k->crt_seg, k->fwrite, k->fclose, k->file_word, k->file_far, k->dest_seg, k->dest_off,
                 REF_SIZE, (uint16_t)(RESULT_RET_FOPEN + FREAD_AFTER_FOPEN),
                 (uint16_t)(RESULT_RET_FOPEN + FCLOSE_AFTER_FOPEN));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

bool ref_record_loaded() { return g_ref_loaded_run == g_program_runs; }

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(RefLoadCopy, ref_load_body, prog, seg, off, __VA_ARGS__)
#include "translated/chain/ref_load.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(RefSaveCopy, ref_save_body, prog, seg, off, __VA_ARGS__)
#include "translated/chain/ref_save.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(RefResultCopy, ref_result_body, prog, seg, off, __VA_ARGS__)
#include "translated/chain/ref_result.inc"
#undef RECOMP_COPY

namespace {

// The record's writers of the stages and the interlude, with their keys in
// the far-call table: a key that holds its writer is a writer of the
// program that runs.
struct RecordWriter {
    uint32_t key;
    FarFn fn;
};
const RecordWriter kRecordWriters[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {0x##seg * 16u + 0x##off, f_##prog##_##seg##_##off},
#include "translated/chain/ref_save.inc"
#include "translated/chain/ref_result.inc"
#undef RECOMP_COPY
};

}  // namespace

bool ref_run_writes_record(const CpuContext *c) {
    for (const RecordWriter &w : kRecordWriters) {
        const FarEntry *e = far_find_key(w.key);
        if (e != nullptr && e->fn == w.fn) return true;
    }
    return scene_record_writes(c);
}
