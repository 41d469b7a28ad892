// The prologue programs' picture-bank loader: the merging loader's steps for
// a bank with 8-byte directory entries, except that the bank's 768 palette
// bytes replace the program's palette whole (black colours included), the
// item buffers are not tested, and the file name is built in a 20-byte
// buffer on the stack.
//
//   f(char far *name, BankItem far * far *bank) -> AX = item count
//
// Frame: 22h bytes of locals: [BP-4] the count, [BP-0Ah]/[BP-8] the
// packed-length table, [BP-1Eh] the file name.
#include "translated/loader/bank_steps.h"
#include "translated/framework/recomp_decls.h"

#include "machine/crt_shim.h"

namespace {

struct PictureBankProCopy {
    RecompAt at;
    uint16_t crt_seg, sprintf_, fopen, fseek, fread, fmalloc, rewind, fclose, ffree;
    uint16_t dgroup;                                // DGROUP paragraph, relative
    uint16_t format, mode;                          // DGROUP offsets of the strings
    uint16_t file_word, palette_word, buffer_word;  // DGROUP words of the three far variables
    uint16_t file_far, palette_far, buffer_far;     // their far offsets
    uint16_t unpacker;                              // the bank unpacker's offset in the same segment
    FarFn unpack;                                   // and its translated function
};

enum : int { COUNT = -4, LENGTHS_SEG = -8, LENGTHS_OFF = -0x0A, NAME = -0x1E, LOCALS = 0x22 };

enum : uint16_t {
    RET_SPRINTF = 0x23,
    RET_FOPEN = 0x3A,
    RET_SEEK_COUNT = 0x69,
    RET_READ_COUNT = 0x8E,
    RET_ALLOC_LENGTHS = 0x9C,
    RET_ALLOC_TABLE = 0xB1,
    RET_SEEK_DIR = 0xE3,
    RET_READ_ENTRY = 0x11A,
    RET_READ_LENGTH = 0x146,
    RET_REWIND = 0x167,
    RET_READ_PALETTE = 0x193,
    RET_ALLOC_ITEM = 0x1DC,
    RET_READ_RAW = 0x252,
    RET_READ_PACKED = 0x28E,
    RET_UNPACK = 0x2C6,
    RET_FCLOSE = 0x2EA,
    RET_FFREE = 0x2F8,
    POLL_DIR = 0x151,
    POLL_ITEMS = 0x2D1,
    MAX_ITEMS = 4095,
};

const BankHeadRets kHead = {RET_SPRINTF,       RET_FOPEN,    RET_SEEK_COUNT, RET_READ_COUNT, RET_ALLOC_LENGTHS,
                             RET_ALLOC_TABLE, RET_SEEK_DIR, RET_READ_ENTRY, RET_READ_LENGTH};

const BankItemRets kItem = {RET_READ_RAW, RET_READ_PACKED, RET_UNPACK};

void picture_bank_pro_body(CpuContext *c, const PictureBankProCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    BankSite s = {k->at,     k->crt_seg, k->sprintf_, k->fopen,     k->fseek,    k->fread, k->fmalloc, k->rewind,
                  k->fclose, k->dgroup,  k->format,   k->mode,      k->file_word, k->file_far, NAME, {0}};
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    bank_load_head8(c, fl, s, COUNT, LENGTHS_OFF, kHead, MAX_ITEMS, recomp_image(k->at, POLL_DIR));

    // The palette, read whole into the program's palette buffer.
    bank_load_es(c, k->palette_word);
    const uint16_t pal_off = mem_rd16(c->ES, k->palette_far);
    const uint16_t pal_seg = mem_rd16(c->ES, (uint16_t)(k->palette_far + 2));
    bank_read_palette(c, fl, s, pal_seg, pal_off, RET_REWIND, RET_READ_PALETTE);

    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        cmp16(fl, c->SI, rt_bp16(c, COUNT));
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, POLL_ITEMS));
        c->BX = bank_record(c, fl, c->SI);
        c->AX = mem_rd16(c->ES, c->BX);
        imul16(c, fl, mem_rd16(c->ES, (uint16_t)(c->BX + 2)));
        c->DI = c->AX;
        bank_alloc_table(c, fl, s, c->DI, RET_ALLOC_ITEM);
        const uint16_t buf_off = c->AX, buf_seg = c->DX;
        c->BX = bank_record(c, fl, c->SI);
        mem_wr16(c->ES, (uint16_t)(c->BX + 6), buf_off);
        mem_wr16(c->ES, (uint16_t)(c->BX + 8), buf_seg);
        crt_require_dest_from((uint32_t)buf_seg << 16 | buf_off, "fread", s.name);
        bank_fill_item8(c, fl, s, LENGTHS_OFF, k->buffer_word, k->buffer_far, k->unpacker, k->unpack, kItem);
    }
    bank_finish8(c, fl, s, COUNT, LENGTHS_OFF, k->ffree, RET_FCLOSE, RET_FFREE);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(PictureBankProCopy, picture_bank_pro_body, prog, seg, off, __VA_ARGS__)
#include "translated/loader/picture_bank_pro.inc"
#undef RECOMP_COPY
