// The prologue's FLI animation player: open a file and read its 128-byte
// header, apply one frame per call, close the file; and the two buffers it
// works on (a 64 KiB body buffer from offset 0 of its own segment, and a
// 64000-byte frame buffer of 320 x 200 palette indices).
//
// A frame call reads the 16-byte frame header and then the whole body into
// the body buffer in one read, and walks the body's chunks from there: colour
// packets (type 11) into the graphics library's palette, a line-compressed
// delta (12) or a byte-run picture (15) through the program's decoders, a
// clear (13) or a raw copy (16) of the frame buffer. It waits for nothing
// and writes neither the screen nor the DAC; the scenes count frames, copy
// the picture and bring the palette out themselves. No result is checked: a
// file that did not open leaves FFFFh as its handle, every read with it
// fails, and each frame call then applies again what the buffers held.
//
// Every far variable is reached the way the routines reach it: each access
// site loads ES from its own DGROUP word (the copy list gives them), the
// header reads address the far data segment by its paragraph.
//
// Two holes of the file format are closed here. A chunk of another type is
// skipped by its size, so the next chunk header is read where it lies. A
// colour packet whose colours would run past colour 255 writes only the
// colours up to 255 (the palette buffer is 768 bytes), and the cursor still
// passes the packet's full length.
//
// The buffer routines take the body buffer with _dos_allocmem(1000h
// paragraphs) and the frame buffer with _fmalloc(64000), or, in the first
// program, point the frame buffer at work buffer 1; the release gives back
// the body buffer only and leaves its pointer as it was. A refused
// allocation ends the run with a message before any frame is read: the
// routine would store the size of the largest free block as a segment.
#include <cstdio>
#include <cstdlib>

#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "translated/loader/loader.h"
#include "translated/framework/recomp_family.h"

namespace {

// Far offsets of the player's variables in the far data segment.
struct AnimLayout {
    uint16_t chunk_header;  // 6 bytes: size dword (lowered to the data length), type word
    uint16_t palette;       // far pointer g_palette
    uint16_t file_header;   // 128 bytes
    uint16_t frame_header;  // 16 bytes: size dword (lowered to the body length), magic, chunk count
    uint16_t frame_buffer;  // far pointer g_anim_frame_buffer
    uint16_t packet_count;  // u16
    uint16_t skip;          // u8
    uint16_t colour_count;  // u8
    uint16_t cursor;        // far pointer g_anim_cursor
    uint16_t data;          // far pointer g_anim_data
    uint16_t handle;        // u16 g_anim_handle
    uint16_t work_buffer;   // u16: the first word of g_work_buffer_segs (first program only)
};

//                                 chunk   palette file    frame   fbuf    packets skip    colours cursor  data    handle  work
const AnimLayout ANIM_LAYOUT_PRO = {0x0014, 0x0026, 0x004C, 0x00F4, 0x015A, 0x05F0, 0x05F2, 0x05F3, 0x05F6, 0x05FA, 0x0606, 0};
const AnimLayout ANIM_LAYOUT_PRO1 = {0x0008, 0x0018, 0x01D6, 0x027E, 0x02B0, 0x0348, 0x034A, 0x034B, 0x0352, 0x0396, 0x03A2, 0x03A4};
// The bonus stage's open and close use the handle and the file header only.
const AnimLayout ANIM_LAYOUT_BONUS = {0, 0, 0x10E0, 0, 0, 0, 0, 0, 0, 0, 0x317E, 0};

// The access sites, in the order of the copy list's DGROUP words.
enum AnimSite {
    W_HANDLE, W_DATA, W_CURSOR, W_FRAME, W_CHUNK, W_PACKET, W_PALETTE, W_COLOUR, W_FB_LC, W_SIZE_LC, W_FB, W_SIZE,
    W_SITES
};

struct AnimCopy {
    RecompAt at;
    uint16_t far_seg;  // relative paragraph of the far data segment
    const AnimLayout *v;
    uint16_t crt, open, read, fmemcpy, fmemset, dos_close;
    uint16_t lc_seg, lc_off, brun_seg, brun_off;
    uint16_t w[W_SITES];
};

enum : uint16_t { FLI_FILE_HEADER = 128, FLI_FRAME_HEADER = 16, FLI_CHUNK_HEADER = 6, FLI_OPEN_READ = 0x8000 };
enum : uint16_t { FLI_COLOR = 11, FLI_LC = 12, FLI_BLACK = 13, FLI_BRUN = 15, FLI_COPY = 16 };
enum : uint16_t { FRAME_BYTES = 64000, FRAME_ROWS = 200, PALETTE_COLOURS = 256 };

// Return offsets, as distances from each routine's entry.
enum : uint16_t { OPEN_RET_OPEN = 0x18, OPEN_RET_READ = 0x3D, CLOSE_RET = 0x17 };
enum : uint16_t {
    FRAME_RET_HEADER = 0x3D,
    FRAME_RET_BODY = 0x7A,
    FRAME_RET_CHUNK = 0xB8,
    FRAME_RET_COLOURS = 0x1BF,
    FRAME_RET_PALETTE = 0x203,
    FRAME_RET_LC = 0x238,
    FRAME_RET_BLACK = 0x26F,
    FRAME_RET_BRUN = 0x2B0,
    FRAME_RET_COPY = 0x2F1,
};

// MOV ES, [w]: the far data segment through one access site's word.
uint16_t site(CpuContext *c, const AnimCopy *k, AnimSite s) {
    c->ES = mem_rd16(c->DS, k->w[s]);
    return c->ES;
}

void call_crt(CpuContext *c, uint8_t *fl, const AnimCopy *k, uint16_t fn, uint16_t ret_delta, uint16_t arg_bytes) {
    rt_call_far_fl(c, fl, nullptr, k->crt, fn, recomp_cs(k->at), recomp_off(k->at, ret_delta));
    rt_add_sp(c, fl, arg_bytes);
}

void push_far(CpuContext *c, uint16_t seg, uint16_t off) {
    push16(c, seg);
    push16(c, off);
}

// PUSH of the far pointer at `off` through site `s`: segment word, then offset word.
void push_far_var(CpuContext *c, const AnimCopy *k, AnimSite s, uint16_t off) {
    const uint16_t es = site(c, k, s);
    push_far(c, mem_rd16(es, (uint16_t)(off + 2)), mem_rd16(es, off));
}

// ADD WORD ES:[cursor], n: the cursor's offset word only.
void advance(CpuContext *c, uint8_t *fl, const AnimCopy *k, uint16_t n) {
    const uint16_t es = site(c, k, W_CURSOR);
    mem_wr16(es, k->v->cursor, add16(fl, mem_rd16(es, k->v->cursor), n, 0));
}

// The byte or word at the cursor (LES BX, ES:[cursor]).
uint8_t cursor_byte(CpuContext *c, const AnimCopy *k) {
    const uint16_t es = site(c, k, W_CURSOR);
    return mem_rd8(mem_rd16(es, (uint16_t)(k->v->cursor + 2)), mem_rd16(es, k->v->cursor));
}

uint16_t cursor_word(CpuContext *c, const AnimCopy *k) {
    const uint16_t es = site(c, k, W_CURSOR);
    return mem_rd16(mem_rd16(es, (uint16_t)(k->v->cursor + 2)), mem_rd16(es, k->v->cursor));
}

// read(handle, far_seg:off, count) of a header into the far data.
void read_header(CpuContext *c, uint8_t *fl, const AnimCopy *k, uint16_t off, uint16_t count, uint16_t ret_delta) {
    c->AX = count;
    push16(c, c->AX);
    push_far(c, rt_seg(k->far_seg), off);
    push16(c, mem_rd16(site(c, k, W_HANDLE), k->v->handle));
    call_crt(c, fl, k, k->read, ret_delta, 8);
}

// SUB WORD [lo], n / SBB WORD [lo + 2], 0 on a size dword.
void lower_dword(uint8_t *fl, uint16_t seg, uint16_t off, uint16_t n) {
    mem_wr16(seg, off, sub16(fl, mem_rd16(seg, off), n, 0));
    const uint16_t hi = (uint16_t)(off + 2);
    mem_wr16(seg, hi, sub16(fl, mem_rd16(seg, hi), 0, fl[FG_CF]));
}

// _fmemcpy(far destination, cursor, count).
void copy_from_cursor(CpuContext *c, uint8_t *fl, const AnimCopy *k, uint16_t dseg, uint16_t doff, uint16_t count,
                      uint16_t ret_delta) {
    push16(c, count);
    push_far_var(c, k, W_CURSOR, k->v->cursor);
    push_far(c, dseg, doff);
    call_crt(c, fl, k, k->fmemcpy, ret_delta, 10);
}

// The colour chunk: packets of a skip, a colour count (0: all 256) and the
// colours; the cursor passes exactly what the packets occupy.
void colour_chunk(CpuContext *c, uint8_t *fl, const AnimCopy *k) {
    const AnimLayout &v = *k->v;
    mem_wr16(site(c, k, W_PACKET), v.packet_count, cursor_word(c, k));
    advance(c, fl, k, 2);
    rt_bp_wr16(c, -2, 0);  // colour index
    for (rt_bp_wr16(c, -4, 0);; rt_bp_wr16(c, -4, inc16(fl, rt_bp16(c, -4)))) {
        cmp16(fl, rt_bp16(c, -4), mem_rd16(site(c, k, W_PACKET), v.packet_count));
        if (cc_ge(fl)) break;
        mem_wr8(site(c, k, W_PACKET), v.skip, cursor_byte(c, k));
        advance(c, fl, k, 1);
        mem_wr8(site(c, k, W_PACKET), v.colour_count, cursor_byte(c, k));
        advance(c, fl, k, 1);
        rt_bp_wr16(c, -2, add16(fl, rt_bp16(c, -2), mem_rd8(site(c, k, W_PACKET), v.skip), 0));
        const uint8_t count = mem_rd8(site(c, k, W_PACKET), v.colour_count);
        const uint16_t es = site(c, k, W_PALETTE);
        const uint16_t pal_seg = mem_rd16(es, (uint16_t)(v.palette + 2)), pal_off = mem_rd16(es, v.palette);
        if (count == 0) {
            copy_from_cursor(c, fl, k, pal_seg, pal_off, PALETTE_COLOURS * 3, FRAME_RET_PALETTE);
            advance(c, fl, k, PALETTE_COLOURS * 3);
            rt_bp_wr16(c, -2, add16(fl, rt_bp16(c, -2), PALETTE_COLOURS, 0));
            continue;
        }
        // Only the colours up to 255 are written.
        const uint16_t index = rt_bp16(c, -2);
        const uint16_t room = index < PALETTE_COLOURS ? (uint16_t)(PALETTE_COLOURS - index) : 0;
        const uint16_t written = count < room ? count : room;
        if (written)
            copy_from_cursor(c, fl, k, pal_seg, (uint16_t)(pal_off + index * 3), (uint16_t)(written * 3),
                             FRAME_RET_COLOURS);
        const uint8_t passed = mem_rd8(site(c, k, W_COLOUR), v.colour_count);
        advance(c, fl, k, (uint16_t)(passed * 3));
        rt_bp_wr16(c, -2, add16(fl, rt_bp16(c, -2), passed, 0));
    }
}

// After a picture chunk (or one of another type): the cursor passes the
// chunk's data, by the low word of its length.
void pass_chunk(CpuContext *c, uint8_t *fl, const AnimCopy *k, AnimSite size_site) {
    const uint16_t len = mem_rd16(site(c, k, size_site), k->v->chunk_header);
    advance(c, fl, k, len);
}

}  // namespace

static void anim_open_body(CpuContext *c, const AnimCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = FLI_OPEN_READ;
    push16(c, c->AX);
    push_far(c, rt_bp16(c, 8), rt_bp16(c, 6));
    call_crt(c, fl, k, k->open, OPEN_RET_OPEN, 6);
    const bool opened = c->AX != 0xFFFF;
    if (!opened) loader_note_missing(rt_bp16(c, 8), rt_bp16(c, 6));
    mem_wr16(site(c, k, W_HANDLE), k->v->handle, c->AX);
    read_header(c, fl, k, k->v->file_header, FLI_FILE_HEADER, OPEN_RET_READ);
    if (opened && c->AX == 0 && !dos_last_read_failed()) loader_note_file(rt_bp16(c, 8), rt_bp16(c, 6), "is empty; the program goes on without it");
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

static void anim_close_body(CpuContext *c, const AnimCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    push16(c, mem_rd16(site(c, k, W_HANDLE), k->v->handle));
    call_crt(c, fl, k, k->dos_close, CLOSE_RET, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

static void anim_frame_body(CpuContext *c, const AnimCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const AnimLayout &v = *k->v;
    const uint16_t fseg = rt_seg(k->far_seg);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);

    // The cursor starts at the body buffer.
    uint16_t es = site(c, k, W_DATA);
    const uint16_t data_off = mem_rd16(es, v.data), data_seg = mem_rd16(es, (uint16_t)(v.data + 2));
    es = site(c, k, W_CURSOR);
    mem_wr16(es, v.cursor, data_off);
    mem_wr16(es, (uint16_t)(v.cursor + 2), data_seg);

    // The frame header, then the body: the low word of its length is the count.
    read_header(c, fl, k, v.frame_header, FLI_FRAME_HEADER, FRAME_RET_HEADER);
    lower_dword(fl, site(c, k, W_FRAME), v.frame_header, FLI_FRAME_HEADER);
    es = site(c, k, W_FRAME);
    push16(c, mem_rd16(es, (uint16_t)(v.frame_header + 2)));
    push16(c, mem_rd16(es, v.frame_header));
    push_far_var(c, k, W_CURSOR, v.cursor);
    push16(c, mem_rd16(site(c, k, W_HANDLE), v.handle));
    call_crt(c, fl, k, k->read, FRAME_RET_BODY, 10);

    // The chunks, while the index is below the (signed) count.
    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        c->AX = mem_rd16(site(c, k, W_FRAME), (uint16_t)(v.frame_header + 6));
        cmp16(fl, c->SI, c->AX);
        if (cc_ge(fl)) break;
        copy_from_cursor(c, fl, k, fseg, v.chunk_header, FLI_CHUNK_HEADER, FRAME_RET_CHUNK);
        advance(c, fl, k, FLI_CHUNK_HEADER);
        lower_dword(fl, site(c, k, W_CHUNK), v.chunk_header, FLI_CHUNK_HEADER);
        const uint16_t type = mem_rd16(site(c, k, W_CHUNK), (uint16_t)(v.chunk_header + 4));
        switch (type) {
        case FLI_COLOR: colour_chunk(c, fl, k); break;
        case FLI_LC:
            push_far_var(c, k, W_FB_LC, v.frame_buffer);
            push_far_var(c, k, W_CURSOR, v.cursor);
            rt_call_far_fl(c, fl, nullptr, k->lc_seg, k->lc_off, recomp_cs(k->at), recomp_off(k->at, FRAME_RET_LC));
            rt_add_sp(c, fl, 8);
            pass_chunk(c, fl, k, W_SIZE_LC);
            break;
        case FLI_BLACK:
            c->AX = FRAME_BYTES;
            push16(c, c->AX);
            c->AX = 0;
            push16(c, c->AX);
            push_far_var(c, k, W_FB, v.frame_buffer);
            call_crt(c, fl, k, k->fmemset, FRAME_RET_BLACK, 8);
            pass_chunk(c, fl, k, W_SIZE);
            break;
        case FLI_BRUN:
            c->AX = FRAME_ROWS;
            push16(c, c->AX);
            push_far_var(c, k, W_FB, v.frame_buffer);
            push_far_var(c, k, W_CURSOR, v.cursor);
            rt_call_far_fl(c, fl, nullptr, k->brun_seg, k->brun_off, recomp_cs(k->at),
                           recomp_off(k->at, FRAME_RET_BRUN));
            rt_add_sp(c, fl, 10);
            pass_chunk(c, fl, k, W_SIZE);
            break;
        case FLI_COPY: {
            c->AX = FRAME_BYTES;
            push16(c, c->AX);
            push_far_var(c, k, W_CURSOR, v.cursor);
            push_far_var(c, k, W_FB, v.frame_buffer);
            call_crt(c, fl, k, k->fmemcpy, FRAME_RET_COPY, 10);
            pass_chunk(c, fl, k, W_SIZE);
            break;
        }
        default:  // not decoded: skipped by its size
            pass_chunk(c, fl, k, W_SIZE);
            break;
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- the buffers ------------------------------------------------------------------------------------

namespace {

enum AnimFrameSource : uint8_t { ANIM_FRAME_ALLOCATED, ANIM_FRAME_FROM_WORK_BUFFER };

struct AnimBuffersCopy {
    RecompAt at;
    AnimFrameSource variant;
    const AnimLayout *v;
    uint16_t w_data, w_fb, w_work;
    uint16_t crt, dos_allocmem, fmalloc, ffree;
};

enum : uint16_t { ALLOC_RET_DOS = 0x19, ALLOC_RET_FMALLOC = 0x3B, RELEASE_RET_FFREE = 0x1C };
enum : uint16_t { BODY_PARAGRAPHS = 0x1000 };

[[noreturn]] void anim_buffers_refused(const char *which) {
    char what[64];
    std::snprintf(what, sizeof what, "the animation %s buffer does not fit in memory", which);
    heap_report_refusal(what, "the program stops");
    if (dos_exit_hook) dos_exit_hook(1);
    std::exit(1);
}

}  // namespace

static void anim_alloc_body(CpuContext *c, const AnimBuffersCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const AnimLayout &v = *k->v;
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    push16(c, c->SS);
    c->AX = (uint16_t)(c->BP - 2);
    push16(c, c->AX);
    c->AX = BODY_PARAGRAPHS;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt, k->dos_allocmem, recomp_cs(k->at), recomp_off(k->at, ALLOC_RET_DOS));
    rt_add_sp(c, fl, 6);
    if (c->AX != 0) anim_buffers_refused("body");
    c->AX = rt_bp16(c, -2);
    mem_wr16(mem_rd16(c->DS, k->w_data), (uint16_t)(v.data + 2), c->AX);
    c->ES = mem_rd16(c->DS, k->w_data);
    mem_wr16(c->ES, v.data, 0);
    if (k->variant == ANIM_FRAME_FROM_WORK_BUFFER) {
        c->ES = mem_rd16(c->DS, k->w_work);
        c->AX = mem_rd16(c->ES, v.work_buffer);
        c->ES = mem_rd16(c->DS, k->w_fb);
        mem_wr16(c->ES, (uint16_t)(v.frame_buffer + 2), c->AX);
        c->ES = mem_rd16(c->DS, k->w_fb);
        mem_wr16(c->ES, v.frame_buffer, 0);
    } else {
        c->AX = FRAME_BYTES;
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->crt, k->fmalloc, recomp_cs(k->at), recomp_off(k->at, ALLOC_RET_FMALLOC));
        rt_add_sp(c, fl, 2);
        if (c->AX == 0 && c->DX == 0) anim_buffers_refused("frame");
        c->ES = mem_rd16(c->DS, k->w_fb);
        mem_wr16(c->ES, v.frame_buffer, c->AX);
        mem_wr16(c->ES, (uint16_t)(v.frame_buffer + 2), c->DX);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

static void anim_release_body(CpuContext *c, const AnimBuffersCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const AnimLayout &v = *k->v;
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->ES = mem_rd16(c->DS, k->w_data);
    push16(c, mem_rd16(c->ES, (uint16_t)(v.data + 2)));
    push16(c, mem_rd16(c->ES, v.data));
    rt_call_far_fl(c, fl, nullptr, k->crt, k->ffree, recomp_cs(k->at), recomp_off(k->at, RELEASE_RET_FFREE));
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

#define ANIM_THUNK_open(prog, seg, off, ...) RECOMP_THUNK(AnimCopy, anim_open_body, prog, seg, off, __VA_ARGS__)
#define ANIM_THUNK_frame(prog, seg, off, ...) RECOMP_THUNK(AnimCopy, anim_frame_body, prog, seg, off, __VA_ARGS__)
#define ANIM_THUNK_close(prog, seg, off, ...) RECOMP_THUNK(AnimCopy, anim_close_body, prog, seg, off, __VA_ARGS__)
#define ANIM_THUNK_alloc(prog, seg, off, ...) \
    RECOMP_THUNK(AnimBuffersCopy, anim_alloc_body, prog, seg, off, __VA_ARGS__)
#define ANIM_THUNK_release(prog, seg, off, ...) \
    RECOMP_THUNK(AnimBuffersCopy, anim_release_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) ANIM_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/anim/anim_player.inc"
#include "translated/anim/anim_buffers.inc"
#undef RECOMP_COPY
