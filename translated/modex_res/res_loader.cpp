// The resource loader of the older Mode X programs.
//
// load_resources(): four far buffers from _fmalloc (the 8x8 font, 760 bytes;
// the 8x16 font, 1520; a palette, 768; the two-byte Johab code cell, whose
// pointer is stored twice, as the code word and the code byte pointer); the
// font file read in one pass: 760 + 1520 bytes into the fonts, then 8
// initial sets of 608 bytes, 2 medial sets of 672 and 3 final sets of 864
// into the fixed arrays; in the bonus stage and the code-entry program a
// 64000-byte block (4000 paragraphs) whose pointer goes into two variables;
// in the first stage and the bonus stage three 64 KiB blocks whose segments
// go into the block words; then the last 6N bytes of the item bank, N
// directory entries of width, height and third word, into bytes 0-5 of the
// N item records.
//
// A missing font file is no error (the reads on the null stream read nothing),
// but it is named once on standard error: the text is then drawn from whatever
// the font buffers held; an empty font file is named the same way. An item
// bank that does not open is named with the open's cause on standard error,
// then the program's message follows and the run ends with status 1; an
// empty one, whose directory reads give nothing, is named once and the
// program goes on with the item records as they were. A refused 64 KiB block ends the first stage's run
// with a line on standard error and status 1, and hands the bonus stage to its
// exit-and-chain routine. A refused buffer or 64000-byte block ends the run
// with the C library's null-pointer message before anything is written through
// it.
#include "machine/heap.h"
#include "translated/modex_res/modex_res.h"
#include "translated/framework/recomp_decls.h"

namespace {

using namespace planar_res;

struct ResLoaderCopy {
    RecompAt at;
    uint16_t crt_seg, fmalloc, dos_allocmem, fopen, fread, fseek, fclose, puts, exit;
    uint16_t font8_word, font8, font16_word, font16, palette_word, palette, code_word_word, code_word;
    uint16_t code_byte_word, code_byte, stream_word, stream, font_mode, font_name;
    uint16_t arrays_seg, initial_sets, medial_sets, final_sets;
    uint16_t buffer_word, buffer, buffer_copy_word, buffer_copy, block0, block1, block2;
    BlockRefusal refused_block;
    uint16_t chain_seg, chain_off, bank_mode, bank_name, bank_message;
    uint16_t items, item_table;
    Counters counters;
    uint32_t poll_initial, poll_medial, poll_final, poll_directory;
};

// Return offsets of the far calls, from the entry.
enum : uint16_t {
    RET_ALLOC_FONT8 = 0x011, RET_ALLOC_FONT16 = 0x028, RET_ALLOC_PALETTE = 0x03F, RET_ALLOC_CODE = 0x056,
    RET_FOPEN_FONT = 0x08F, RET_READ_FONT8 = 0x0B0, RET_READ_FONT16 = 0x0D1, RET_READ_SET = 0x12F,
    RET_READ_MEDIAL = 0x16D, RET_READ_FINAL = 0x1AB, RET_FCLOSE_FONT = 0x1CB, RET_ALLOC_BUFFER = 0x1E0,
    RET_ALLOC_BLOCK = 0x1FA, BLOCK_STEP = 0x1C, RET_FOPEN_BANK = 0x2A0, RET_PUTS = 0x2B8, RET_EXIT_BANK = 0x2C0,
    RET_FSEEK = 0x2E0, RET_READ_ENTRY = 0x2F5, RET_FCLOSE_BANK = 0x315,
};

enum : uint16_t { FONT8_BYTES = 760, FONT16_BYTES = 1520, PALETTE_BYTES = 768, CODE_CELL_BYTES = 2 };
enum : uint16_t { INITIAL_SETS = 8, INITIAL_SET = 608, MEDIAL_SETS = 2, MEDIAL_SET = 672, FINAL_SETS = 3,
                  FINAL_SET = 864 };
enum : uint16_t { BUFFER_PARAGRAPHS = 4000, BLOCK_PARAGRAPHS = 0x1000, ORIGIN_END = 2, FRAME_COUNTER = 0xFFFE };
enum : int { COUNTER = -2 };

const char kResourceLoader[] = "the resource loader";

void push_stream(CpuContext *c, const ResLoaderCopy *k) { loader_push_far_var(c, k->stream_word, k->stream); }

void crt(CpuContext *c, uint8_t *fl, const ResLoaderCopy *k, uint16_t off, uint16_t ret) {
    call_crt(c, fl, k->at, k->crt_seg, off, ret);
}

// _fmalloc(bytes) into a far variable; a null block ends the run.
void alloc_into(CpuContext *c, uint8_t *fl, const ResLoaderCopy *k, uint16_t bytes, uint16_t word, uint16_t var,
                uint16_t ret) {
    c->AX = bytes;
    push16(c, c->AX);
    crt(c, fl, k, k->fmalloc, ret);
    rt_add_sp(c, fl, 2);
    loader_store_far_var(c, word, var);
    loader_require_block(c->DX, c->AX, bytes, kResourceLoader);
}

// fread(far pointer variable, size, 1, stream).
void read_into_var(CpuContext *c, uint8_t *fl, const ResLoaderCopy *k, uint16_t word, uint16_t var, uint16_t size,
                   uint16_t ret) {
    push_stream(c, k);
    push16(c, 1);
    push16(c, size);
    loader_push_far_var(c, word, var);
    crt(c, fl, k, k->fread, ret);
    rt_add_sp(c, fl, 12);
}

// One read loop: count sets of `size` bytes into arrays:base + i * size,
// the counter in SI or in the frame word, polling at the back-edge.
void read_sets(CpuContext *c, uint8_t *fl, const ResLoaderCopy *k, bool in_si, uint16_t base, uint16_t count,
               uint16_t size, uint16_t ret, uint32_t poll) {
    auto get = [&]() -> uint16_t { return in_si ? c->SI : rt_bp16(c, COUNTER); };
    auto put = [&](uint16_t v) {
        if (in_si) c->SI = v;
        else rt_bp_wr16(c, COUNTER, v);
    };
    put(0);
    for (;;) {
        push_stream(c, k);
        push16(c, 1);
        push16(c, size);
        c->AX = imul16_2(fl, get(), size);
        c->AX = add16(fl, c->AX, base, 0);
        push16(c, rt_seg(k->arrays_seg));
        push16(c, c->AX);
        crt(c, fl, k, k->fread, ret);
        rt_add_sp(c, fl, 12);
        put(inc16(fl, get()));
        cmp16(fl, get(), count);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, poll);
    }
}

// The end of the run where a bank or a block is missing: status 1 through
// the program's exit.
void exit_run(CpuContext *c, uint8_t *fl, const ResLoaderCopy *k, uint16_t ret) {
    push16(c, 1);
    crt(c, fl, k, k->exit, ret);
    rt_add_sp(c, fl, 2);
    loader_stop_run();
}

void res_loader_body(CpuContext *c, const ResLoaderCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    const uint16_t arrays = rt_seg(k->arrays_seg);

    alloc_into(c, fl, k, FONT8_BYTES, k->font8_word, k->font8, RET_ALLOC_FONT8);
    alloc_into(c, fl, k, FONT16_BYTES, k->font16_word, k->font16, RET_ALLOC_FONT16);
    alloc_into(c, fl, k, PALETTE_BYTES, k->palette_word, k->palette, RET_ALLOC_PALETTE);
    alloc_into(c, fl, k, CODE_CELL_BYTES, k->code_word_word, k->code_word, RET_ALLOC_CODE);
    c->ES = mem_rd16(c->DS, k->code_word_word);
    c->DX = mem_rd16(c->ES, (uint16_t)(k->code_word + 2));
    c->AX = mem_rd16(c->ES, k->code_word);
    loader_store_far_var(c, k->code_byte_word, k->code_byte);

    // The font file.
    push16(c, c->DS);
    push16(c, k->font_mode);
    push16(c, c->DS);
    push16(c, k->font_name);
    crt(c, fl, k, k->fopen, RET_FOPEN_FONT);
    rt_add_sp(c, fl, 8);
    loader_store_far_var(c, k->stream_word, k->stream);
    if (c->AX == 0 && c->DX == 0) loader_note_unopened(c->DS, k->font_name, LOADER_NO_FONT);
    read_into_var(c, fl, k, k->font8_word, k->font8, FONT8_BYTES, RET_READ_FONT8);
    loader_note_empty(LOADER_NO_FONT);
    read_into_var(c, fl, k, k->font16_word, k->font16, FONT16_BYTES, RET_READ_FONT16);
    const bool frame = k->counters != COUNT_SI;
    read_sets(c, fl, k, !frame, k->initial_sets, INITIAL_SETS, INITIAL_SET, RET_READ_SET, k->poll_initial);
    read_sets(c, fl, k, !frame, k->medial_sets, MEDIAL_SETS, MEDIAL_SET, RET_READ_MEDIAL, k->poll_medial);
    read_sets(c, fl, k, k->counters != COUNT_FRAME, k->final_sets, FINAL_SETS, FINAL_SET, RET_READ_FINAL, k->poll_final);
    push_stream(c, k);
    crt(c, fl, k, k->fclose, RET_FCLOSE_FONT);
    rt_add_sp(c, fl, 4);

    // The 64000-byte block: its segment comes back in the frame word.
    if (k->buffer_word != NONE) {
        push16(c, c->SS);
        push16(c, (uint16_t)(c->BP + COUNTER));
        c->AX = BUFFER_PARAGRAPHS;
        push16(c, c->AX);
        crt(c, fl, k, k->dos_allocmem, RET_ALLOC_BUFFER);
        rt_add_sp(c, fl, 6);
        if (c->AX != 0) loader_require_block(0, 0, 16u * BUFFER_PARAGRAPHS, kResourceLoader);
        c->ES = mem_rd16(c->DS, k->buffer_word);
        mem_wr16(c->ES, k->buffer, 0);
        c->AX = rt_bp16(c, COUNTER);
        c->ES = mem_rd16(c->DS, k->buffer_word);
        mem_wr16(c->ES, (uint16_t)(k->buffer + 2), c->AX);
    }

    // The three 64 KiB blocks.
    if (k->refused_block != BLOCK_NONE) {
        const uint16_t blocks[3] = {k->block0, k->block1, k->block2};
        for (int b = 0; b < 3; ++b) {
            const uint16_t ret = (uint16_t)(RET_ALLOC_BLOCK + b * BLOCK_STEP);
            push16(c, arrays);
            push16(c, blocks[b]);
            c->AX = BLOCK_PARAGRAPHS;
            push16(c, c->AX);
            crt(c, fl, k, k->dos_allocmem, ret);
            rt_add_sp(c, fl, 6);
            or16(fl, c->AX, c->AX);
            if (cc_e(fl)) continue;
            if (k->refused_block == BLOCK_CHAIN) {
                heap_report_refusal(nullptr, "the stage is left through its exit");
                rt_call_far_fl(c, fl, nullptr, k->chain_seg, k->chain_off, recomp_cs(k->at),
                               (uint16_t)(k->at.off + ret + 5));
                loader_stop_run();
            }
            heap_report_refusal("DOS refused a 64 KiB block for the items", "the program stops");
            exit_run(c, fl, k, (uint16_t)(ret + 8));
        }
    }

    // The item bank's directory.
    push16(c, c->DS);
    push16(c, k->bank_mode);
    push16(c, c->DS);
    push16(c, k->bank_name);
    crt(c, fl, k, k->fopen, RET_FOPEN_BANK);
    rt_add_sp(c, fl, 8);
    loader_store_far_var(c, k->stream_word, k->stream);
    c->ES = mem_rd16(c->DS, k->stream_word);
    c->AX = mem_rd16(c->ES, k->stream);
    or16(fl, c->AX, mem_rd16(c->ES, (uint16_t)(k->stream + 2)));
    if (cc_e(fl)) {
        loader_note_unopened(c->DS, k->bank_name, LOADER_STOPS);
        push16(c, c->DS);
        push16(c, k->bank_message);
        crt(c, fl, k, k->puts, RET_PUTS);
        rt_add_sp(c, fl, 4);
        exit_run(c, fl, k, RET_EXIT_BANK);
    }
    const uint16_t back = (uint16_t)(0 - DIRECTORY_ENTRY * k->items);
    push16(c, ORIGIN_END);
    push16(c, 0xFFFF);
    push16(c, back);
    push_stream(c, k);
    crt(c, fl, k, k->fseek, RET_FSEEK);
    rt_add_sp(c, fl, 10);
    c->SI = 0;
    for (;;) {
        push_stream(c, k);
        push16(c, 1);
        push16(c, DIRECTORY_ENTRY);
        c->AX = imul16_2(fl, c->SI, ITEM_RECORD);
        c->AX = add16(fl, c->AX, k->item_table, 0);
        push16(c, arrays);
        push16(c, c->AX);
        crt(c, fl, k, k->fread, RET_READ_ENTRY);
        rt_add_sp(c, fl, 12);
        if (c->SI == 0) loader_note_empty(LOADER_NO_ITEMS);
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, k->items);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, k->poll_directory);
    }
    push_stream(c, k);
    crt(c, fl, k, k->fclose, RET_FCLOSE_BANK);
    rt_add_sp(c, fl, 4);

    if (k->buffer_word != NONE) {
        c->ES = mem_rd16(c->DS, k->buffer_word);
        c->DX = mem_rd16(c->ES, (uint16_t)(k->buffer + 2));
        c->AX = mem_rd16(c->ES, k->buffer);
        loader_store_far_var(c, k->buffer_copy_word, k->buffer_copy);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ResLoaderCopy, res_loader_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_res/res_loader.inc"
#undef RECOMP_COPY
