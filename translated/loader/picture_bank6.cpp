// The picture-bank loader for banks with 6-byte directory entries (width,
// height, stored length): every item is held in memory as it is stored, raw
// pixels or run-length data for the drawing code to decode, and the stored
// length stays in the record. The bank's non-black colours are merged into
// the program's palette.
//
//   f(char far *name, BankItem far * far *bank) -> AX = item count
//
// Frame: 30Ah bytes of locals: [BP-4] the count, [BP-306h] a 768-byte
// buffer that holds the file name and then the bank's palette, [BP-308h] the
// palette merge's byte temporary.
//
// A refused item buffer ends the run through exit; the game passes 0 and
// prints nothing, the port passes 1 and names the bank on standard error.
#include "translated/loader/bank_steps.h"

#include <cstdio>

#include "machine/dos_file.h"
#include "machine/heap.h"

namespace {

struct PictureBank6Copy {
    RecompAt at;
    uint16_t crt_seg, sprintf_, fopen, fseek, fread, fmalloc, rewind, exit, fclose;
    uint16_t dgroup;                  // DGROUP paragraph, relative
    uint16_t format, mode;            // DGROUP offsets of the strings
    uint16_t file_word, palette_word; // DGROUP words of g_bank_file and g_palette_buffer
    uint16_t file_far, palette_far;   // their far offsets
};

enum : int { COUNT = -4, BUFFER = -0x306, TEMP = -0x308, LOCALS = 0x30A };

enum : uint16_t {
    RET_SPRINTF = 0x24,
    RET_FOPEN = 0x3C,
    RET_SEEK_COUNT = 0x6B,
    RET_READ_COUNT = 0x90,
    RET_ALLOC_TABLE = 0x9F,
    RET_SEEK_DIR = 0xD1,
    RET_READ_ENTRY = 0x108,
    RET_REWIND = 0x129,
    RET_READ_PALETTE = 0x14F,
    RET_ALLOC_RAW = 0x2B6,
    RET_EXIT_RAW = 0x316,
    RET_READ_RAW = 0x34C,
    RET_ALLOC_STORED = 0x36E,
    RET_EXIT_STORED = 0x3CE,
    RET_READ_STORED = 0x41A,
    RET_FCLOSE = 0x43E,
    POLL_DIR = 0x113,
    POLL_MERGE = 0x24E,
    POLL_ITEMS = 0x425,
    // The directory offset -(6n + 2) is formed in 16 bits.
    MAX_ITEMS = 5461,
};

// One item's buffer of `size` bytes, tested, then filled from the file.
void load_item(CpuContext *c, uint8_t *fl, const BankSite &s, const PictureBank6Copy *k, uint16_t size,
               uint16_t ret_alloc, uint16_t ret_exit, uint16_t ret_read) {
    bank_alloc_table(c, fl, s, size, ret_alloc);
    const uint16_t buf_off = c->AX, buf_seg = c->DX;
    c->BX = bank_record(c, fl, c->SI);
    mem_wr16(c->ES, (uint16_t)(c->BX + 6), buf_off);
    mem_wr16(c->ES, (uint16_t)(c->BX + 8), buf_seg);
    if (buf_off == 0 && buf_seg == 0) {
        char bank[DOS_SAID_MAX], what[DOS_SAID_MAX + 32];
        std::snprintf(what, sizeof what, "no memory for an item of %s",
                      dos_said_kind("the picture bank", "picture bank", s.name, bank, sizeof bank));
        heap_report_refusal(what, "the program stops", s.name);
        push16(c, 1);  // the game passes 0: a failure must not end the run as a success
        bank_call(c, fl, s, k->exit, ret_exit);
    }
    bank_read_into_item(c, fl, s, size, ret_read);
}

void picture_bank6_body(CpuContext *c, const PictureBank6Copy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    BankSite s = {k->at,     k->crt_seg, k->sprintf_, k->fopen,     k->fseek,    k->fread, k->fmalloc, k->rewind,
                  k->fclose, k->dgroup,  k->format,   k->mode,      k->file_word, k->file_far, BUFFER, {0}};
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    bank_open(c, fl, s, RET_SPRINTF, RET_FOPEN);
    bank_read_count(c, fl, s, COUNT, MAX_ITEMS, 6, RET_SEEK_COUNT, RET_READ_COUNT);
    bank_alloc_records(c, fl, s, COUNT, RET_ALLOC_TABLE);
    bank_read_directory(c, fl, s, COUNT, 6, 0, RET_SEEK_DIR, RET_READ_ENTRY, 0, recomp_image(k->at, POLL_DIR));
    bank_check_items(c, s, COUNT, 6, 0);
    bank_read_palette(c, fl, s, c->SS, (uint16_t)(c->BP + BUFFER), RET_REWIND, RET_READ_PALETTE);
    bank_merge_palette(c, fl, BUFFER, k->palette_word, k->palette_far, TEMP, recomp_image(k->at, POLL_MERGE));

    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        cmp16(fl, c->SI, rt_bp16(c, COUNT));
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, POLL_ITEMS));
        c->BX = bank_record(c, fl, c->SI);
        const uint16_t stored = mem_rd16(c->ES, (uint16_t)(c->BX + 4));
        cmp16(fl, stored, 0);
        if (cc_e(fl)) {
            c->AX = mem_rd16(c->ES, c->BX);
            imul16(c, fl, mem_rd16(c->ES, (uint16_t)(c->BX + 2)));
            c->DI = c->AX;
            load_item(c, fl, s, k, c->DI, RET_ALLOC_RAW, RET_EXIT_RAW, RET_READ_RAW);
        } else {
            c->DI = stored;
            load_item(c, fl, s, k, c->DI, RET_ALLOC_STORED, RET_EXIT_STORED, RET_READ_STORED);
        }
    }

    bank_close(c, fl, s, RET_FCLOSE);
    c->AX = rt_bp16(c, COUNT);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(PictureBank6Copy, picture_bank6_body, prog, seg, off, __VA_ARGS__)
#include "translated/loader/picture_bank6.inc"
#undef RECOMP_COPY
