// The frame bank loader: items of frames, each frame a 6-byte header whose
// byte 0 counts the 9-byte entries that follow it.
//
// load(name, FrameBankItem far * far *bank): sprintf the file name from the
// program's format and the name argument, fopen it (the stream in
// g_bank_file), read the item count from the file's last two bytes and
// rewind; allocate 5 bytes per item and store the table through the
// caller's variable; per item read its frame count word, keep its low byte in
// record byte 0 and a frame table of 10 bytes per frame at bytes 1-4; per
// frame read the header into the frame record, allocate 9n bytes for its
// entries (record bytes 6-9) and read them. Both loops poll before every
// pass; counts compare signed. The file is closed; AX = the item count.
//
// The game's code tests nothing. Here a file that does not open or holds no
// count, more than 13107 items or 6553 frames in one item (the 16-bit sizes
// would wrap) and a null block with something to write through it end the
// run.
#include "translated/loader/loader.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct FrameBankCopy {
    RecompAt at;
    uint16_t crt_seg, sprintf, fopen, fseek, fread, rewind, fmalloc, fclose;
    uint16_t dgroup, format, bank_file_word;
};

enum : uint16_t {
    FB_RET_SPRINTF = 0x23,
    FB_RET_FOPEN = 0x3A,
    FB_RET_SEEK_COUNT = 0x69,
    FB_RET_READ_COUNT = 0x8E,
    FB_RET_REWIND = 0xA4,
    FB_RET_ALLOC_ITEMS = 0xB5,
    FB_RET_READ_FRAMES = 0xED,
    FB_RET_ALLOC_FRAMES = 0x11D,
    FB_RET_READ_HEADER = 0x195,
    FB_RET_ALLOC_ENTRIES = 0x1D3,
    FB_RET_READ_ENTRIES = 0x28E,
    FB_RET_FCLOSE = 0x2C0,
    FB_FRAME_LOOP_JUMP = 0x299,
    FB_ITEM_LOOP_JUMP = 0x2A7,
    FB_BANK_FILE = 0x06EC,  // g_bank_file's far offset in every program that carries the loader
};

enum : int {
    BANK_OFF = LOADER_DEST_OFF, BANK_SEG = LOADER_DEST_SEG,
    NAME_BUF = -20, COUNT = -22, FRAMES = -24, ITEM = -26, FRAME = -28, BLOCK_OFF = -32,
};

constexpr int16_t FB_MAX_ITEMS = 13107, FB_MAX_FRAMES = 6553;
const char kFrameBankLoader[] = "the frame bank loader";

void push_stream(CpuContext *c, const FrameBankCopy *k) { loader_push_far_var(c, k->bank_file_word, FB_BANK_FILE); }

// ES:BX = item record [BP+ITEM] of the table the caller's variable points at.
void item_record(CpuContext *c, uint8_t *fl) {
    c->AX = 5;
    imul16(c, fl, rt_bp16(c, ITEM));
    c->BX = rt_bp16(c, BANK_OFF);
    c->ES = rt_bp16(c, BANK_SEG);
    const uint16_t table_seg = mem_rd16(c->ES, (uint16_t)(c->BX + 2));
    c->BX = add16(fl, mem_rd16(c->ES, c->BX), c->AX, 0);
    c->ES = table_seg;
}

// ES:BX = frame record [BP+FRAME] of the current item's frame table.
void frame_record(CpuContext *c, uint8_t *fl) {
    item_record(c, fl);
    const uint16_t frames_off = mem_rd16(c->ES, (uint16_t)(c->BX + 1));
    const uint16_t frames_seg = mem_rd16(c->ES, (uint16_t)(c->BX + 3));
    c->AX = 10;
    imul16(c, fl, rt_bp16(c, FRAME));
    c->BX = add16(fl, frames_off, c->AX, 0);
    c->ES = frames_seg;
}

void frame_bank_body(CpuContext *c, const FrameBankCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 32, RT_SAVE_SI_DI);
    const uint16_t name_buf = (uint16_t)(c->BP + NAME_BUF);
    const LoaderBankFile file = {k->at, k->crt_seg, k->sprintf, k->fopen, k->fread, k->dgroup, k->format,
                                 k->bank_file_word, FB_BANK_FILE, NAME_BUF, FB_RET_SPRINTF, FB_RET_FOPEN};
    loader_open_bank(c, fl, file);

    // The count in the last two bytes, then back to the start.
    push16(c, 2);
    push16(c, 0xFFFF);
    push16(c, 0xFFFE);
    push_stream(c, k);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fseek, FB_RET_SEEK_COUNT);
    rt_add_sp(c, fl, 10);
    loader_read_count(c, fl, file, FB_RET_READ_COUNT, COUNT);
    const int16_t n = (int16_t)rt_bp16(c, COUNT);
    if (n > FB_MAX_ITEMS) loader_stop(c->SS, name_buf, "the bank file counts more items than a bank can hold");
    push_stream(c, k);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->rewind, FB_RET_REWIND);
    rt_add_sp(c, fl, 4);

    c->AX = 5;
    imul16(c, fl, rt_bp16(c, COUNT));
    push16(c, c->AX);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fmalloc, FB_RET_ALLOC_ITEMS);
    rt_add_sp(c, fl, 2);
    loader_store_table(c, n > 0 ? 5u * (uint16_t)n : 0, kFrameBankLoader,
                       loader_stream_name(c, k->bank_file_word, FB_BANK_FILE));

    const LoaderListRecord frame = {k->at, k->crt_seg, k->fread, k->fmalloc,
                                    FB_RET_READ_HEADER, FB_RET_ALLOC_ENTRIES, FB_RET_READ_ENTRIES,
                                    k->bank_file_word, FB_BANK_FILE, BLOCK_OFF, kFrameBankLoader, frame_record};
    rt_bp_wr16(c, ITEM, 0);
    for (;;) {
        cmp16(fl, rt_bp16(c, ITEM), rt_bp16(c, COUNT));
        if (cc_ge(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, FB_ITEM_LOOP_JUMP));

        // The item's frame count word; its low byte into record byte 0.
        push_stream(c, k);
        push16(c, 1);
        push16(c, 2);
        push16(c, c->SS);
        push16(c, (uint16_t)(c->BP + FRAMES));
        loader_call_crt(c, fl, k->at, k->crt_seg, k->fread, FB_RET_READ_FRAMES);
        rt_add_sp(c, fl, 12);
        item_record(c, fl);
        mem_wr8(c->ES, c->BX, (uint8_t)rt_bp16(c, FRAMES));
        const int16_t frames = (int16_t)rt_bp16(c, FRAMES);
        if (frames > FB_MAX_FRAMES) loader_stop(c->SS, name_buf, "an item of the bank file counts more frames than it can hold");

        // Its frame table at record bytes 1-4.
        c->AX = 10;
        imul16(c, fl, rt_bp16(c, FRAMES));
        push16(c, c->AX);
        loader_call_crt(c, fl, k->at, k->crt_seg, k->fmalloc, FB_RET_ALLOC_FRAMES);
        rt_add_sp(c, fl, 2);
        const uint16_t table_off = c->AX, table_seg = c->DX;
        loader_require_block(table_seg, table_off, frames > 0 ? 10u * (uint16_t)frames : 0, kFrameBankLoader,
                             loader_stream_name(c, k->bank_file_word, FB_BANK_FILE));
        item_record(c, fl);
        mem_wr16(c->ES, (uint16_t)(c->BX + 1), table_off);
        mem_wr16(c->ES, (uint16_t)(c->BX + 3), table_seg);

        rt_bp_wr16(c, FRAME, 0);
        for (;;) {
            cmp16(fl, rt_bp16(c, FRAME), rt_bp16(c, FRAMES));
            if (cc_ge(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, FB_FRAME_LOOP_JUMP));
            loader_read_list_record(c, fl, frame);
            rt_bp_wr16(c, FRAME, inc16(fl, rt_bp16(c, FRAME)));
        }
        rt_bp_wr16(c, ITEM, inc16(fl, rt_bp16(c, ITEM)));
    }

    push_stream(c, k);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fclose, FB_RET_FCLOSE);
    rt_add_sp(c, fl, 4);
    c->AX = rt_bp16(c, COUNT);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(FrameBankCopy, frame_bank_body, prog, seg, off, __VA_ARGS__)
#include "translated/loader/frame_bank.inc"
#undef RECOMP_COPY
