// The record copy of the scene and menu programs: the 42-byte game-state
// record between JM.REF and the program's far copy of it.
//
//     stream = fopen(name, mode); fread or fwrite(copy, 42, 1, stream); fclose(stream)
//
// with the stream in a four-byte local. No result is tested: a missing file
// gives a null stream, with which the C library moves nothing, so a load
// leaves the copy as the image holds it (and names the file once on
// standard error) and a save leaves the file alone; a
// short file fills the bytes present and is named once with the bytes it
// holds. A load and a save are the same code
// with the other transfer routine and the other mode string.
#include "translated/loader/loader.h"
#include "translated/chain/ref_record.h"
#include "translated/framework/recomp_family.h"

#include "runtime/far.h"

namespace {

struct SceneRecordCopy {
    RecompAt at;
    uint16_t crt_seg, fopen, transfer, fclose;
    uint16_t mode;                // DGROUP; the file name follows at +3
    uint16_t copy_seg, copy_off;  // the record copy (segment relative to the load segment)
};

enum : uint16_t { NAME_AFTER_MODE = 3, RET_FOPEN = 0x1E, RET_TRANSFER = 0x42, RET_FCLOSE = 0x50 };
enum : int { STREAM_OFF = -4, STREAM_SEG = -2 };

void crt(CpuContext *c, uint8_t *fl, const SceneRecordCopy *k, uint16_t fn, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, fn, recomp_cs(k->at), recomp_off(k->at, ret));
}

void push_stream(CpuContext *c) {
    push16(c, rt_bp16(c, STREAM_SEG));
    push16(c, rt_bp16(c, STREAM_OFF));
}

void scene_record_body(CpuContext *c, const SceneRecordCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    const bool load = mem_rd8(c->DS, k->mode) == 'r';
    push16(c, c->DS);
    push16(c, k->mode);
    push16(c, c->DS);
    push16(c, (uint16_t)(k->mode + NAME_AFTER_MODE));
    crt(c, fl, k, k->fopen, RET_FOPEN);
    rt_add_sp(c, fl, 8);
    rt_bp_wr16(c, STREAM_OFF, c->AX);
    rt_bp_wr16(c, STREAM_SEG, c->DX);
    if (c->AX == 0 && c->DX == 0 && load)
        loader_note_record_unopened(c->DS, (uint16_t)(k->mode + NAME_AFTER_MODE), ref_run_writes_record(c));
    push_stream(c);
    push16(c, 1);
    push16(c, REF_SIZE);
    push16(c, rt_seg(k->copy_seg));
    push16(c, k->copy_off);
    crt(c, fl, k, k->transfer, RET_TRANSFER);
    rt_add_sp(c, fl, 12);
    if (load) loader_note_short_record(REF_SIZE);
    push_stream(c);
    crt(c, fl, k, k->fclose, RET_FCLOSE);
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// The last three instructions of a frame, entered on their own.
struct FrameExitCopy {
    RecompAt at;
};

void frame_exit_body(CpuContext *c, const FrameExitCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SceneRecordCopy, scene_record_body, prog, seg, off, __VA_ARGS__)
#include "translated/scenes/scene_record.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FrameExitCopy, frame_exit_body, prog, seg, off, __VA_ARGS__)
#include "translated/scenes/scene_frame_exit.inc"
#undef RECOMP_COPY

namespace {

// Every copy with its key in the far-call table and its own row.
struct SceneRecordKey {
    uint32_t key;
    FarFn fn;
    const SceneRecordCopy *copy;
};
const SceneRecordKey kSceneRecords[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    {0x##seg * 16u + 0x##off, f_##prog##_##seg##_##off, &recomp_copy_##prog##_##seg##_##off},
#include "translated/scenes/scene_record.inc"
#undef RECOMP_COPY
};

}  // namespace

bool scene_record_writes(const CpuContext *c) {
    // A copy of the program that runs saves where its mode string is a write
    // mode, as the copy itself tells a save from a load.
    for (const SceneRecordKey &r : kSceneRecords) {
        const FarEntry *e = far_find_key(r.key);
        if (e != nullptr && e->fn == r.fn && mem_rd8(c->DS, r.copy->mode) != 'r') return true;
    }
    return false;
}
