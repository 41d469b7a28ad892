// The item-data loader of the first stage and the bonus stage.
//
// load_item_data(): the item file opened into the shared stream; for each of
// the N records its size, the low word of width x height, is placed at the
// current offset of the current block unless the 16-bit sum wraps (an item
// ending exactly at 10000h included), in which case placement moves to
// offset 0 of the next block; the record takes the far address at +7/+9 and
// the item's bytes are read there. Blocks are used in the order 0, 1, 2 and
// an item is never split. A wrap past the third block would place items
// over those already loaded: the run ends with a message naming the file.
// So does a file shorter than its items and their directory
// (require_item_fit): the directory the resource loader read from its end
// is then no directory, and its sizes none of the items'. Bytes between the
// last item and the directory are never read: a file may hold them.
#include "translated/modex_res/modex_res.h"
#include "translated/framework/recomp_decls.h"

namespace {

using namespace planar_res;

struct ItemDataCopy {
    RecompAt at;
    uint16_t crt_seg, fopen, fread, fclose, mode, name, stream_word, stream;
    uint16_t items, table_seg, table, width_word;
    uint16_t block0_word, block0, block1_word, block1, block2_word, block2;
    uint16_t ret_fopen, ret_fread, ret_fclose;
    uint32_t poll;
};

// Frame slots: the current segment and the item size.
enum : int { CURRENT_SEG = -8, SIZE = -0x0A };

uint16_t block_word(CpuContext *c, const ItemDataCopy *k, int b) {
    const uint16_t words[3] = {k->block0_word, k->block1_word, k->block2_word};
    const uint16_t offs[3] = {k->block0, k->block1, k->block2};
    c->ES = mem_rd16(c->DS, words[b]);
    return mem_rd16(c->ES, offs[b]);
}

void item_data_body(CpuContext *c, const ItemDataCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 12, RT_SAVE_SI_DI);
    const uint16_t table_seg = rt_seg(k->table_seg);
    c->DI = xor16(fl, c->DI, c->DI);
    rt_bp_wr16(c, CURRENT_SEG, block_word(c, k, 0));

    push16(c, c->DS);
    push16(c, k->mode);
    push16(c, c->DS);
    push16(c, k->name);
    call_crt(c, fl, k->at, k->crt_seg, k->fopen, k->ret_fopen);
    rt_add_sp(c, fl, 8);
    loader_store_far_var(c, k->stream_word, k->stream);
    require_item_fit(c, k->stream_word, k->stream, c->DS, k->name, table_seg, k->table, k->width_word, k->items);

    int moves = 0;
    c->SI = xor16(fl, c->SI, c->SI);
    for (;;) {
        const uint16_t record = (uint16_t)(k->table + ITEM_RECORD * c->SI);
        c->ES = mem_rd16(c->DS, k->width_word);
        c->AX = mem_rd16(c->ES, (uint16_t)(record + ITEM_WIDTH));
        imul16(c, fl, mem_rd16(table_seg, (uint16_t)(record + ITEM_HEIGHT)));
        rt_bp_wr16(c, SIZE, c->AX);
        c->AX = add16(fl, c->DI, rt_bp16(c, SIZE), 0);
        cmp16(fl, c->AX, c->DI);
        if (cc_b(fl)) {
            if (++moves > 2) loader_stop(c->DS, k->name, "the items do not fit in their three blocks");
            c->AX = block_word(c, k, 1);
            cmp16(fl, c->AX, rt_bp16(c, CURRENT_SEG));
            rt_bp_wr16(c, CURRENT_SEG, cc_e(fl) ? block_word(c, k, 2) : block_word(c, k, 1));
            c->DI = xor16(fl, c->DI, c->DI);
        }
        mem_wr16(table_seg, (uint16_t)(record + ITEM_PIXELS_SEG), rt_bp16(c, CURRENT_SEG));
        mem_wr16(table_seg, (uint16_t)(record + ITEM_PIXELS_OFF), c->DI);
        c->DI = add16(fl, c->DI, rt_bp16(c, SIZE), 0);

        loader_push_far_var(c, k->stream_word, k->stream);
        push16(c, 1);
        push16(c, rt_bp16(c, SIZE));
        push16(c, mem_rd16(table_seg, (uint16_t)(record + ITEM_PIXELS_SEG)));
        push16(c, mem_rd16(table_seg, (uint16_t)(record + ITEM_PIXELS_OFF)));
        call_crt(c, fl, k->at, k->crt_seg, k->fread, k->ret_fread);
        rt_add_sp(c, fl, 12);
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, k->items);
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, k->poll);
    }
    loader_push_far_var(c, k->stream_word, k->stream);
    call_crt(c, fl, k->at, k->crt_seg, k->fclose, k->ret_fclose);
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ItemDataCopy, item_data_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_res/item_data.inc"
#undef RECOMP_COPY
