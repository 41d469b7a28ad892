// The voice-clip routines at the head of every prologue program's main file.
//
// The clip loader reads buffered clip n (a voice file named by its 13-byte
// entry) into the 60000-byte clip buffer, as many bytes as its size word
// says; the disk-clip player and the buffered-clip disk player start clip n
// from disk through the voice-file start and keep what it returns as
// g_voice_file_handle; the clip restarter starts the clip in the clip buffer
// through CT-VOICE when no clip plays (g_voice_status 0), at the first data
// block that the file header's word at 14h names, the offset wrapping in the
// buffer's segment.
//
// Nothing is checked between the steps: a clip file that does not open gives
// a null stream, which the read and the close refuse, so the buffer keeps
// what it held; so does an empty file. Either is named once on standard
// error (with the open's cause, or as empty), once among all the readers of
// that file (loader_clip_note_due); an empty name entry is named by the
// clip's number, in the players too. The size word is not trusted,
// though: a read never takes more than the clip buffer's 60000 bytes.
//
// The tables give no return offsets for these routines; they follow from the
// sizes of the instructions of the compiler's code (a far call 5 bytes, the
// 13-byte index 11 with the table's offset, the stream kept in two locals).
#include "translated/clips/clip_data.h"

#include <cstdio>
#include <cstdlib>

#include "machine/crt_stream.h"
#include "machine/dos_file.h"
#include "machine/voice_clip.h"
#include "translated/framework/recomp_family.h"
#include "translated/loader/loader.h"

namespace {

struct ClipCopy {
    RecompAt at;
    const ClipData *d;
};

enum : uint16_t { CLIP_NAME_BYTES = 13, CLIP_BUFFER_BYTES = 60000, VOC_FIRST_BLOCK = 0x14 };

// Return offsets, as distances from each routine's entry.
enum : uint16_t { LOADER_RET_FOPEN = 0x26, LOADER_RET_FREAD = 0x55, LOADER_RET_FCLOSE = 0x63 };
enum : uint16_t { PLAYER_RET_START = 0x1B, RESTART_RET_START = 0x3B };

// The entry of table `table` for [BP+6]: AX = [BP+6] * 13 + table.
uint16_t entry(CpuContext *c, uint8_t *fl, uint16_t table) {
    c->AX = rt_bp16(c, 6);
    c->CX = CLIP_NAME_BYTES;
    imul16(c, fl, c->CX);
    c->AX = add16(fl, c->AX, table, 0);
    return c->AX;
}

// The two disk players: the voice-file start with DS:entry, its AX kept as
// g_voice_file_handle and returned.
void disk_player(CpuContext *c, const ClipCopy *k, uint16_t table) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const ClipData &d = *k->d;
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    entry(c, fl, table);
    // An empty entry names no file: the clip is named by its number here,
    // and the voice-file start says nothing of it.
    loader_note_clip_unnamed(c->DS, c->AX, table == d.bnames ? "buffered" : "", rt_bp16(c, 6), LOADER_CLIP_NOT_PLAYED);
    push16(c, c->DS);
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, d.vf_seg, d.vf_off, recomp_cs(k->at), recomp_off(k->at, PLAYER_RET_START));
    rt_add_sp(c, fl, 4);
    c->ES = mem_rd16(c->DS, d.w_handle);
    mem_wr16(c->ES, d.handle_off, c->AX);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

// Whether the clip buffer's first `bytes` bytes, as the loader read them,
// hold a sound a voice driver can play: a damaged clip is said once, where
// the driver would play it without a sound and without a word.
static bool clip_buffer_sounds(CpuContext *c, const ClipData &d, size_t bytes) {
    static uint8_t copy[CLIP_BUFFER_BYTES];
    if (bytes > sizeof copy) bytes = sizeof copy;
    const uint16_t es = mem_rd16(c->DS, d.w_buffer);
    const uint16_t seg = mem_rd16(es, (uint16_t)(d.buffer_off + 2)), off = mem_rd16(es, d.buffer_off);
    for (size_t i = 0; i < bytes; ++i) copy[i] = mem_rd8(seg, (uint16_t)(off + i));
    return voc_sounds(copy, bytes);
}

static void clip_loader_body(CpuContext *c, const ClipCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const ClipData &d = *k->d;
    const uint16_t cs = recomp_cs(k->at);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    entry(c, fl, d.bnames);
    c->CX = rt_seg(d.dgroup);
    push16(c, c->CX);
    c->CX = d.mode;
    push16(c, c->CX);
    push16(c, c->DS);
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, d.crt, d.fopen, cs, recomp_off(k->at, LOADER_RET_FOPEN));
    rt_add_sp(c, fl, 8);
    rt_bp_wr16(c, -4, c->AX);
    rt_bp_wr16(c, -2, c->DX);
    const uint16_t name = (uint16_t)(rt_bp16(c, 6) * CLIP_NAME_BYTES + d.bnames);
    const bool opened = c->AX || c->DX;
    // A damaged clip file is named once, whichever reader meets it first.
    if (!opened && !loader_note_clip_unnamed(c->DS, name, "buffered", rt_bp16(c, 6), LOADER_CLIP_BUFFER_KEPT) &&
        loader_clip_note_due(c->DS, name))
        loader_note_unopened(c->DS, name, LOADER_CLIP_BUFFER_KEPT);

    c->ES = mem_rd16(c->DS, d.w_buffer);
    push16(c, rt_bp16(c, -2));
    push16(c, rt_bp16(c, -4));
    c->AX = 1;
    push16(c, c->AX);
    c->BX = shl16(fl, rt_bp16(c, 6), 1);
    const uint16_t size = mem_rd16(c->DS, (uint16_t)(d.sizes + c->BX));
    push16(c, size < CLIP_BUFFER_BYTES ? size : (uint16_t)CLIP_BUFFER_BYTES);  // the buffer's size at most
    push16(c, mem_rd16(c->ES, (uint16_t)(d.buffer_off + 2)));
    push16(c, mem_rd16(c->ES, d.buffer_off));
    rt_call_far_fl(c, fl, nullptr, d.crt, d.fread, cs, recomp_off(k->at, LOADER_RET_FREAD));
    rt_add_sp(c, fl, 12);
    const size_t got = crt_last_read_bytes();
    // A read that failed has been named with its cause: the clip is neither
    // empty nor soundless for it.
    if (dos_last_read_failed()) {
    } else if (opened && got == 0 && size != 0) {
        char what[96];
        std::snprintf(what, sizeof what, "is empty; %s", LOADER_CLIP_BUFFER_KEPT);
        if (loader_clip_note_due(c->DS, name)) loader_note_file(c->DS, name, what);
    } else if (opened && got != 0 && !clip_buffer_sounds(c, d, got)) {
        if (loader_clip_note_due(c->DS, name)) loader_note_file(c->DS, name, VOC_NO_SOUND);
    }

    push16(c, rt_bp16(c, -2));
    push16(c, rt_bp16(c, -4));
    rt_call_far_fl(c, fl, nullptr, d.crt, d.fclose, cs, recomp_off(k->at, LOADER_RET_FCLOSE));
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

static void clip_disk_body(CpuContext *c, const ClipCopy *k) { disk_player(c, k, k->d->names); }

static void clip_buffered_body(CpuContext *c, const ClipCopy *k) { disk_player(c, k, k->d->bnames); }

static void clip_restarter_body(CpuContext *c, const ClipCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const ClipData &d = *k->d;
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    c->ES = mem_rd16(c->DS, d.w_buffer);
    c->AX = mem_rd16(c->ES, d.buffer_off);
    c->DX = mem_rd16(c->ES, (uint16_t)(d.buffer_off + 2));
    rt_bp_wr16(c, -4, c->AX);
    rt_bp_wr16(c, -2, c->DX);
    cmp16(fl, mem_rd16(c->DS, d.status), 0);
    if (cc_e(fl)) {
        c->ES = rt_bp16(c, -2);
        c->BX = rt_bp16(c, -4);
        c->AX = mem_rd16(c->ES, (uint16_t)(c->BX + VOC_FIRST_BLOCK));
        rt_bp_wr16(c, -4, add16(fl, rt_bp16(c, -4), c->AX, 0));
        push16(c, rt_bp16(c, -2));
        push16(c, rt_bp16(c, -4));
        rt_call_far_fl(c, fl, nullptr, d.ctv_seg, d.ctv_off, recomp_cs(k->at), recomp_off(k->at, RESTART_RET_START));
        rt_add_sp(c, fl, 4);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#define RECOMP_COPY(prog, seg, off, isr, ...)
#define CLIP_DATA(prog, ...) const ClipData clip_data_##prog = {__VA_ARGS__};
#include "translated/clips/clips.inc"
#undef RECOMP_COPY

#define CLIP_THUNK_loader(prog, seg, off, ...) RECOMP_THUNK(ClipCopy, clip_loader_body, prog, seg, off, __VA_ARGS__)
#define CLIP_THUNK_disk(prog, seg, off, ...) RECOMP_THUNK(ClipCopy, clip_disk_body, prog, seg, off, __VA_ARGS__)
#define CLIP_THUNK_buffered(prog, seg, off, ...) RECOMP_THUNK(ClipCopy, clip_buffered_body, prog, seg, off, __VA_ARGS__)
#define CLIP_THUNK_restarter(prog, seg, off, ...) \
    RECOMP_THUNK(ClipCopy, clip_restarter_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) CLIP_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/clips/clips.inc"
#undef RECOMP_COPY
