// The code-entry program's selective item loader.
//
// load_needed_items(): counts the nonzero need bytes of the 12 items, opens
// the item file into the shared stream, then walks the records in order
// until as many items are loaded as are wanted: an item not needed is
// skipped by one relative seek (its third word when that is not 0, else its
// size, the low word of width x height); a needed item gets a block of its
// size from _fmalloc, its address in the record, and its bytes: read
// straight into the block when the third word is 0, else the third word's
// bytes read into the packed-data buffer and unpacked into the block.
//
// A refused block ends the run with the C library's null-pointer message
// before anything is read into it; a third word above the 64000-byte
// packed-data buffer ends it with a message naming the file; a packed read
// that does not deliver the whole third word leaves the item's block as it
// was allocated: the unpacker never runs over bytes that were not read.
#include "translated/modex_res/modex_res.h"
#include "translated/framework/recomp_decls.h"

namespace {

using namespace planar_res;

struct SelectLoaderCopy {
    RecompAt at;
    uint16_t crt_seg, fopen, fread, fseek, fclose, fmalloc, need_word, need, mode, name, stream_word, stream;
    uint16_t table_seg, table, width_word, buffer_word, buffer, unpack_seg, unpack;
};

enum : uint16_t {
    RET_FOPEN = 0x056, RET_SEEK_SIZE = 0x104, RET_SEEK_THIRD = 0x13A, RET_FMALLOC = 0x148, RET_READ_PLAIN = 0x1BD,
    RET_READ_PACKED = 0x1FC, RET_UNPACK = 0x232, RET_FCLOSE = 0x259, POLL_COUNT = 0x03E, POLL_ITEMS = 0x243,
};
enum : uint16_t { ITEMS = 12, LAST_ITEM = 11, ORIGIN_CURRENT = 1, PACKED_BUFFER_BYTES = 64000 };
enum : int { INDEX = -2, WANTED = -4, LOADED = -6, SIZE = -8, BLOCK_SEG = -0x0A, BLOCK_OFF = -0x0C };

const char kSelectiveLoader[] = "the item loader";

uint8_t need_byte(CpuContext *c, const SelectLoaderCopy *k, uint16_t i) {
    c->ES = mem_rd16(c->DS, k->need_word);
    return mem_rd8(c->ES, (uint16_t)(k->need + i));
}

void crt(CpuContext *c, uint8_t *fl, const SelectLoaderCopy *k, uint16_t off, uint16_t ret, uint16_t args) {
    call_crt(c, fl, k->at, k->crt_seg, off, ret);
    rt_add_sp(c, fl, args);
}

void select_loader_body(CpuContext *c, const SelectLoaderCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 12, RT_SAVE_SI_DI);
    const uint16_t table_seg = rt_seg(k->table_seg);

    // The wanted count.
    rt_bp_wr16(c, INDEX, 0);
    rt_bp_wr16(c, WANTED, 0);
    for (;;) {
        cmp16(fl, rt_bp16(c, INDEX), LAST_ITEM);
        if (cc_g(fl)) break;
        if (need_byte(c, k, rt_bp16(c, INDEX)) != 0) rt_bp_wr16(c, WANTED, inc16(fl, rt_bp16(c, WANTED)));
        rt_bp_wr16(c, INDEX, inc16(fl, rt_bp16(c, INDEX)));
        rt_poll_fl(c, fl, recomp_image(k->at, POLL_COUNT));
    }

    push16(c, c->DS);
    push16(c, k->mode);
    push16(c, c->DS);
    push16(c, k->name);
    crt(c, fl, k, k->fopen, RET_FOPEN, 8);
    loader_store_far_var(c, k->stream_word, k->stream);

    rt_bp_wr16(c, INDEX, 0);
    rt_bp_wr16(c, LOADED, 0);
    for (;;) {
        cmp16(fl, rt_bp16(c, INDEX), LAST_ITEM);
        if (cc_g(fl)) break;
        cmp16(fl, rt_bp16(c, LOADED), rt_bp16(c, WANTED));
        if (cc_e(fl)) break;
        const uint16_t record = (uint16_t)(k->table + ITEM_RECORD * rt_bp16(c, INDEX));
        c->ES = mem_rd16(c->DS, k->width_word);
        c->AX = mem_rd16(c->ES, (uint16_t)(record + ITEM_WIDTH));
        imul16(c, fl, mem_rd16(table_seg, (uint16_t)(record + ITEM_HEIGHT)));
        rt_bp_wr16(c, SIZE, c->AX);
        const uint16_t third = mem_rd16(table_seg, (uint16_t)(record + ITEM_THIRD));

        if (need_byte(c, k, rt_bp16(c, INDEX)) == 0) {
            // Skip it: fseek(stream, (long)length, SEEK_CUR).
            push16(c, ORIGIN_CURRENT);
            push16(c, 0);
            push16(c, third ? third : rt_bp16(c, SIZE));
            loader_push_far_var(c, k->stream_word, k->stream);
            crt(c, fl, k, k->fseek, third ? RET_SEEK_THIRD : RET_SEEK_SIZE, 10);
        } else {
            push16(c, rt_bp16(c, SIZE));
            crt(c, fl, k, k->fmalloc, RET_FMALLOC, 2);
            rt_bp_wr16(c, BLOCK_OFF, c->AX);
            rt_bp_wr16(c, BLOCK_SEG, c->DX);
            mem_wr16(table_seg, (uint16_t)(record + ITEM_PIXELS_OFF), c->AX);
            mem_wr16(table_seg, (uint16_t)(record + ITEM_PIXELS_SEG), c->DX);
            loader_require_block(c->DX, c->AX, rt_bp16(c, SIZE), kSelectiveLoader,
                                 loader_stream_name(c, k->stream_word, k->stream));
            if (third != 0) {
                if (third > PACKED_BUFFER_BYTES)
                    loader_stop(c->DS, k->name, "an item's packed length is larger than the packed-data buffer");
                loader_push_far_var(c, k->stream_word, k->stream);
                push16(c, 1);
                push16(c, third);
                loader_push_far_var(c, k->buffer_word, k->buffer);
                crt(c, fl, k, k->fread, RET_READ_PACKED, 12);
                if (c->AX == 1) {
                    push16(c, 0);
                    push16(c, rt_bp16(c, SIZE));
                    push16(c, mem_rd16(table_seg, (uint16_t)(record + ITEM_PIXELS_SEG)));
                    push16(c, mem_rd16(table_seg, (uint16_t)(record + ITEM_PIXELS_OFF)));
                    loader_push_far_var(c, k->buffer_word, k->buffer);
                    char name[64];
                    loader_guest_name(c->DS, k->name, name, sizeof name);
                    loader_unpacking(name);
                    rt_call_far_fl(c, fl, nullptr, k->unpack_seg, k->unpack, recomp_cs(k->at),
                                   recomp_off(k->at, RET_UNPACK));
                    loader_unpacking(nullptr);
                    rt_add_sp(c, fl, 12);
                }
            } else {
                loader_push_far_var(c, k->stream_word, k->stream);
                push16(c, 1);
                push16(c, rt_bp16(c, SIZE));
                push16(c, mem_rd16(table_seg, (uint16_t)(record + ITEM_PIXELS_SEG)));
                push16(c, mem_rd16(table_seg, (uint16_t)(record + ITEM_PIXELS_OFF)));
                crt(c, fl, k, k->fread, RET_READ_PLAIN, 12);
            }
            rt_bp_wr16(c, LOADED, inc16(fl, rt_bp16(c, LOADED)));
        }
        rt_bp_wr16(c, INDEX, inc16(fl, rt_bp16(c, INDEX)));
        rt_poll_fl(c, fl, recomp_image(k->at, POLL_ITEMS));
    }
    loader_push_far_var(c, k->stream_word, k->stream);
    crt(c, fl, k, k->fclose, RET_FCLOSE, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(SelectLoaderCopy, select_loader_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_res/select_loader.inc"
#undef RECOMP_COPY
