// The picture items of the first two prologue programs: the loader reads the
// pixels of all 38 items, back to back from the start of the picture item
// file, into the two 64 KiB work buffers and gives each item record the far
// address of its pixels; the release gives both work buffers back to DOS.
//
// An item takes width x height bytes, the low 16 bits of the product. Items
// are laid one after the other in work buffer 1; an item whose end would
// wrap past the buffer's last offset (the 16-bit sum falls below the start)
// goes to offset 0 of work buffer 2, so an item that would end exactly at
// 10000h moves too, a size of 0 never does, and a wrap inside work buffer 2
// starts it over at its offset 0. The file's end is not tested: a short
// file leaves the rest of the buffers as they were, a file that did not
// open leaves a null stream that every read and the close refuse.
//
// The release ends the program through its exit-and-chain routine on the
// first block DOS refuses to free.
#include "translated/recomp_family.h"

namespace {

struct PictureItemsCopy {
    RecompAt at;
    uint16_t far_seg, items, stream, wb1, wb2;
    uint16_t w_stream, w_wb1_loader, w_width, w_wb2, w_wb1_release;
    uint16_t mode, name;
    uint16_t crt, fopen, fread, fclose, dos_freemem;
    uint16_t exit_seg, exit_off;
};

enum : uint16_t { ITEM_COUNT = 38, ITEM_RECORD = 11, ITEM_HEIGHT = 2, ITEM_PIXELS_OFF = 7, ITEM_PIXELS_SEG = 9 };

// Return offsets and the poll point, as distances from each entry.
enum : uint16_t { LOADER_RET_FOPEN = 0x2C, LOADER_RET_FREAD = 0xE7, LOADER_RET_FCLOSE = 0x108, LOADER_POLL = 0xF2 };
enum : uint16_t { RELEASE_RET_FREE1 = 0x17, RELEASE_RET_EXIT1 = 0x27, RELEASE_RET_FREE2 = 0x35, RELEASE_RET_EXIT2 = 0x45 };

// Locals of the loader's frame.
enum : int { BUF_SEG = -8, ITEM_SIZE = -10, ITEM_WIDTH = -12 };

void call_crt(CpuContext *c, uint8_t *fl, const PictureItemsCopy *k, uint16_t fn, uint16_t ret_delta,
              uint16_t arg_bytes) {
    rt_call_far_fl(c, fl, nullptr, k->crt, fn, recomp_cs(k->at), recomp_off(k->at, ret_delta));
    rt_add_sp(c, fl, arg_bytes);
}

// PUSH of g_data_stream: segment word, then offset word.
void push_stream(CpuContext *c, const PictureItemsCopy *k) {
    c->ES = mem_rd16(c->DS, k->w_stream);
    push16(c, mem_rd16(c->ES, (uint16_t)(k->stream + 2)));
    push16(c, mem_rd16(c->ES, k->stream));
}

// _dos_freemem of one work buffer; on a refusal the exit-and-chain routine.
void release_one(CpuContext *c, uint8_t *fl, const PictureItemsCopy *k, uint16_t w, uint16_t off,
                 uint16_t ret_free, uint16_t ret_exit) {
    c->ES = mem_rd16(c->DS, w);
    push16(c, mem_rd16(c->ES, off));
    call_crt(c, fl, k, k->dos_freemem, ret_free, 2);
    c->AX = or16(fl, c->AX, c->AX);
    if (!cc_e(fl)) rt_call_far_fl(c, fl, nullptr, k->exit_seg, k->exit_off, recomp_cs(k->at), recomp_off(k->at, ret_exit));
}

}  // namespace

static void picture_items_loader_body(CpuContext *c, const PictureItemsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t fseg = rt_seg(k->far_seg);
    rt_enter(c, fl, 12, RT_SAVE_SI_DI);
    c->DI = 0;
    c->ES = mem_rd16(c->DS, k->w_wb1_loader);
    rt_bp_wr16(c, BUF_SEG, mem_rd16(c->ES, k->wb1));

    push16(c, c->DS);
    c->AX = k->mode;
    push16(c, c->AX);
    push16(c, c->DS);
    c->AX = k->name;
    push16(c, c->AX);
    call_crt(c, fl, k, k->fopen, LOADER_RET_FOPEN, 8);
    c->ES = mem_rd16(c->DS, k->w_stream);
    mem_wr16(c->ES, k->stream, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->stream + 2), c->DX);

    for (c->SI = 0;;) {
        const uint16_t rec = (uint16_t)(k->items + ITEM_RECORD * c->SI);
        c->ES = mem_rd16(c->DS, k->w_width);
        rt_bp_wr16(c, ITEM_WIDTH, mem_rd16(c->ES, rec));
        c->AX = imul16_2(fl, rt_bp16(c, ITEM_WIDTH), mem_rd16(fseg, (uint16_t)(rec + ITEM_HEIGHT)));
        rt_bp_wr16(c, ITEM_SIZE, c->AX);
        c->AX = add16(fl, c->AX, c->DI, 0);
        cmp16(fl, c->AX, c->DI);
        if (cc_b(fl)) {  // the item would wrap past the buffer's end
            c->ES = mem_rd16(c->DS, k->w_wb2);
            rt_bp_wr16(c, BUF_SEG, mem_rd16(c->ES, k->wb2));
            c->DI = 0;
        }
        mem_wr16(fseg, (uint16_t)(rec + ITEM_PIXELS_OFF), c->DI);
        mem_wr16(fseg, (uint16_t)(rec + ITEM_PIXELS_SEG), rt_bp16(c, BUF_SEG));
        c->DI = add16(fl, c->DI, rt_bp16(c, ITEM_SIZE), 0);

        push_stream(c, k);
        c->AX = 1;
        push16(c, c->AX);
        push16(c, rt_bp16(c, ITEM_SIZE));
        push16(c, mem_rd16(fseg, (uint16_t)(rec + ITEM_PIXELS_SEG)));
        push16(c, mem_rd16(fseg, (uint16_t)(rec + ITEM_PIXELS_OFF)));
        call_crt(c, fl, k, k->fread, LOADER_RET_FREAD, 12);

        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, ITEM_COUNT);
        if (cc_ge(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, LOADER_POLL));
    }

    push_stream(c, k);
    call_crt(c, fl, k, k->fclose, LOADER_RET_FCLOSE, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

static void picture_items_release_body(CpuContext *c, const PictureItemsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    release_one(c, fl, k, k->w_wb1_release, k->wb1, RELEASE_RET_FREE1, RELEASE_RET_EXIT1);
    release_one(c, fl, k, k->w_wb2, k->wb2, RELEASE_RET_FREE2, RELEASE_RET_EXIT2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

#define PICTURE_ITEMS_THUNK_loader(prog, seg, off, ...) \
    RECOMP_THUNK(PictureItemsCopy, picture_items_loader_body, prog, seg, off, __VA_ARGS__)
#define PICTURE_ITEMS_THUNK_release(prog, seg, off, ...) \
    RECOMP_THUNK(PictureItemsCopy, picture_items_release_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) PICTURE_ITEMS_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/loader/picture_items.inc"
#undef RECOMP_COPY
