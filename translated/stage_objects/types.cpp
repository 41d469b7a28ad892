// The object-type loader: reads the stage's movement paths from its
// object-type file (records of a path length byte and that many x words and
// y words, a record count in the file's last word) into a table of 9-byte
// entries with a block of its own for each path, and stores the table's far
// pointer in the variable its second argument names.
//
// The game's code tests none of the C library's answers. Where it would go
// on with a stale count or one its file's bytes cannot hold (each record
// takes at least its length byte), write entries past the block it asked
// for or read into a null block, the run ends instead with a message naming
// the file: the stage has no way on without its paths.
#include <cstdio>

#include "translated/loader/loader.h"
#include "translated/framework/recomp_family.h"
#include "translated/stage_objects/stage_objects.h"

namespace {

struct ObjectTypesCopy {
    RecompAt at;
    uint16_t crt_seg, fopen, fseek, fread, fmalloc, rewind, fclose, mode, stream_word, stream;
};

// Return deltas of the calls, in the order they are made.
enum TypesRet : uint16_t {
    RET_FOPEN = 0x1B, RET_FSEEK = 0x36, RET_COUNT = 0x50, RET_TABLE = 0x63, RET_REWIND = 0x83,
    RET_LENGTH = 0xB0, RET_PATH_X = 0xD4, RET_PATH_Y = 0x104, RET_READ_X = 0x135, RET_READ_Y = 0x166,
    RET_FCLOSE = 0x18A,
};
constexpr uint16_t TYPES_POLL = 0x8A;

// Locals: the record count, the new path block, the record index.
constexpr int L_COUNT = -2, L_BLOCK = -6, L_INDEX = -8;
// Arguments: the file's name, the address of the table's far pointer.
constexpr int A_NAME = 6, A_DEST = 10;

// The largest count whose table of 9-byte entries fits a 16-bit size.
constexpr int16_t TYPES_MAX = 0xFFFF / OBJ_TYPE_SIZE;

void call_crt(CpuContext *c, uint8_t *fl, const ObjectTypesCopy *k, uint16_t off, uint16_t ret, uint16_t args) {
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, args);
}

void push_stream(CpuContext *c, const ObjectTypesCopy *k) { loader_push_far_var(c, k->stream_word, k->stream); }

[[noreturn]] void stop(CpuContext *c, const char *cause) {
    loader_stop(rt_bp16(c, A_NAME + 2), rt_bp16(c, A_NAME), cause);
}

[[noreturn]] void stop_refused(CpuContext *c, const char *cause) {
    loader_stop_refused(rt_bp16(c, A_NAME + 2), rt_bp16(c, A_NAME), cause);
}

// ES:BX <- the table's far pointer variable (the second argument).
void dest(CpuContext *c) {
    c->ES = rt_bp16(c, A_DEST + 2);
    c->BX = rt_bp16(c, A_DEST);
}

// DX:AX <- the far address of entry `i` of the table, read afresh.
void entry(CpuContext *c, uint8_t *fl, uint16_t i, uint16_t field) {
    c->AX = i;
    c->CX = OBJ_TYPE_SIZE;
    imul16(c, fl, c->CX);
    dest(c);
    c->AX = add16(fl, c->AX, mem_rd16(c->ES, c->BX), 0);
    c->AX = add16(fl, c->AX, field, 0);
    c->DX = mem_rd16(c->ES, (uint16_t)(c->BX + 2));
}

// A block of `length` words for one path of record `i`, its pointer stored
// in the entry's field.
void path_block(CpuContext *c, uint8_t *fl, const ObjectTypesCopy *k, uint16_t i, uint16_t length, uint16_t field,
                uint16_t ret) {
    push16(c, shl16(fl, length, 1));
    call_crt(c, fl, k, k->fmalloc, ret, 2);
    if (c->AX == 0 && c->DX == 0) stop_refused(c, "no memory for its movement paths");
    rt_bp_wr16(c, L_BLOCK, c->AX);
    rt_bp_wr16(c, L_BLOCK + 2, c->DX);
    const uint16_t ax = c->AX, dx = c->DX;
    entry(c, fl, i, field);
    mem_wr16(c->DX, c->AX, ax);
    mem_wr16(c->DX, (uint16_t)(c->AX + 2), dx);
}

// fread(path of record i, 2, length, stream).
void read_path(CpuContext *c, uint8_t *fl, const ObjectTypesCopy *k, uint16_t i, uint16_t length, uint16_t field,
               uint16_t ret) {
    push_stream(c, k);
    push16(c, length);
    push16(c, 2);
    entry(c, fl, i, field);
    const uint16_t off = mem_rd16(c->DX, c->AX), seg = mem_rd16(c->DX, (uint16_t)(c->AX + 2));
    push16(c, seg);
    push16(c, off);
    call_crt(c, fl, k, k->fread, ret, 12);
}

void object_types_body(CpuContext *c, const ObjectTypesCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);

    push16(c, c->DS);
    push16(c, k->mode);
    push16(c, rt_bp16(c, A_NAME + 2));
    push16(c, rt_bp16(c, A_NAME));
    call_crt(c, fl, k, k->fopen, RET_FOPEN, 8);
    loader_store_far_var(c, k->stream_word, k->stream);
    if (c->AX == 0 && c->DX == 0)
        loader_stop_unopened(rt_bp16(c, A_NAME + 2), rt_bp16(c, A_NAME), "the object-type file cannot be opened");

    // The count from the last word of the file.
    push16(c, 2);
    push16(c, 0xFFFF);
    push16(c, 0xFFFE);
    push_stream(c, k);
    call_crt(c, fl, k, k->fseek, RET_FSEEK, 10);
    push_stream(c, k);
    push16(c, 1);
    push16(c, 2);
    push16(c, c->SS);
    push16(c, (uint16_t)(c->BP + L_COUNT));
    call_crt(c, fl, k, k->fread, RET_COUNT, 12);
    if (c->AX != 1) stop(c, "the object-type file holds no record count");
    const uint16_t count = rt_bp16(c, L_COUNT);
    // Every record takes at least its length byte before the count word: a
    // count the file's bytes cannot hold is no count of its (cut short, or
    // its last word is no count). Bytes between the last record and the
    // count are never read, so a longer file is whole.
    const long holds = loader_stream_length(c, k->stream_word, k->stream);
    if ((int16_t)count > 0 && holds >= 0 && (long)count + 2 > holds) {
        char cause[160];
        std::snprintf(cause, sizeof cause,
                      "the length of the object-type file does not fit its count of %u: it holds %ld %s, and its "
                      "records and count need at least %ld",
                      (unsigned)count, holds, holds == 1 ? "byte" : "bytes", (long)count + 2);
        stop(c, cause);
    }
    if ((int16_t)count > TYPES_MAX) stop(c, "the object-type file counts more paths than its table can hold");

    c->AX = count;
    c->CX = OBJ_TYPE_SIZE;
    imul16(c, fl, c->CX);
    push16(c, c->AX);
    call_crt(c, fl, k, k->fmalloc, RET_TABLE, 2);
    {
        const uint16_t ax = c->AX, dx = c->DX;
        dest(c);
        mem_wr16(c->ES, c->BX, ax);
        mem_wr16(c->ES, (uint16_t)(c->BX + 2), dx);
        if (ax == 0 && dx == 0) stop_refused(c, "no memory for its table of movement paths");
    }
    push_stream(c, k);
    call_crt(c, fl, k, k->rewind, RET_REWIND, 4);

    rt_bp_wr16(c, L_INDEX, 0);
    for (;;) {
        rt_poll_fl(c, fl, recomp_image(k->at, TYPES_POLL));
        const uint16_t i = rt_bp16(c, L_INDEX);
        cmp16(fl, i, rt_bp16(c, L_COUNT));
        if (!cc_l(fl)) break;
        // The length byte into the entry.
        push_stream(c, k);
        push16(c, 1);
        push16(c, 1);
        entry(c, fl, i, OBJ_TYPE_LENGTH);
        push16(c, c->DX);
        push16(c, c->AX);
        call_crt(c, fl, k, k->fread, RET_LENGTH, 12);
        entry(c, fl, i, OBJ_TYPE_LENGTH);
        const uint16_t length = mem_rd8(c->DX, c->AX);
        path_block(c, fl, k, i, length, OBJ_TYPE_PATH_X, RET_PATH_X);
        path_block(c, fl, k, i, length, OBJ_TYPE_PATH_Y, RET_PATH_Y);
        read_path(c, fl, k, i, length, OBJ_TYPE_PATH_X, RET_READ_X);
        read_path(c, fl, k, i, length, OBJ_TYPE_PATH_Y, RET_READ_Y);
        rt_bp_wr16(c, L_INDEX, inc16(fl, rt_bp16(c, L_INDEX)));
    }
    push_stream(c, k);
    call_crt(c, fl, k, k->fclose, RET_FCLOSE, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ObjectTypesCopy, object_types_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_objects/object_types.inc"
#undef RECOMP_COPY
