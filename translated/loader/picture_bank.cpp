// The merging picture-bank loader: loads a picture bank with 8-byte directory
// entries (width, height, third word, packed length) into a table of 10-byte
// item records, merges the bank's non-black colours into the program's
// palette and gives every item a buffer of width x height pixels, read raw or
// unpacked from its run-length data staged in the drawing buffer.
//
// One routine of the loader library in nineteen programs: the stage programs
// and the ending and later interludes carry the build that tests every item
// buffer (a refused one prints the program's message and ends the run); the
// menu and scene programs carry the same code without that test, which moves
// the calls after the item allocation 4Bh bytes closer to the entry.
//
//   f(char far *name, BankItem far * far *bank) -> AX = item count
//
// Frame: 30Eh bytes of locals: [BP-4] the count, [BP-6] the last item size,
// [BP-0Ah]/[BP-8] the packed-length table, [BP-30Ah] a 768-byte buffer that
// holds the file name and then the bank's palette, [BP-30Ch] and [BP-30Eh]
// temporaries.
#include "translated/loader/bank_steps.h"
#include "translated/framework/recomp_decls.h"

#include "machine/crt_shim.h"
#include "machine/heap.h"

namespace {

enum PictureBankBuild : uint8_t {
    PB_TESTED,    // tests every item buffer; message and exit when refused
    PB_UNTESTED,  // no test: the later calls sit 4Bh bytes nearer the entry
};

struct PictureBankCopy {
    RecompAt at;
    uint8_t build;
    uint16_t crt_seg, sprintf_, fopen, fseek, fread, fmalloc, rewind, puts, exit, fclose, ffree;
    uint16_t dgroup;                 // DGROUP paragraph, relative
    uint16_t format, mode, message;  // DGROUP offsets of the strings (no message in the untested build)
    uint16_t file_word, palette_word, buffer_word;  // DGROUP words of the three far variables
    uint16_t file_far, palette_far, buffer_far;     // their far offsets
    uint16_t unpacker;                              // the bank unpacker's offset in the same segment
    FarFn unpack;                                   // and its translated function
};

// Frame slots.
enum : int {
    COUNT = -4,
    LAST_SIZE = -6,
    LENGTHS_SEG = -8,
    LENGTHS_OFF = -0x0A,
    BUFFER = -0x30A,
    TEMP_HI = -0x30C,
    TEMP_LO = -0x30E,
    LOCALS = 0x30E,
};

// The return offsets of the calls, entry + delta; the item-loop calls of the
// untested build come 4Bh bytes earlier.
enum : uint16_t {
    RET_SPRINTF = 0x24,
    RET_FOPEN = 0x3C,
    RET_SEEK_COUNT = 0x6B,
    RET_READ_COUNT = 0x90,
    RET_ALLOC_LENGTHS = 0x9E,
    RET_ALLOC_TABLE = 0xB3,
    RET_SEEK_DIR = 0xE5,
    RET_READ_ENTRY = 0x11C,
    RET_READ_LENGTH = 0x148,
    RET_REWIND = 0x169,
    RET_READ_PALETTE = 0x18F,
    RET_ALLOC_ITEM = 0x2D9,
    RET_PUTS = 0x345,
    RET_EXIT = 0x351,
    RET_READ_RAW = 0x39E,
    RET_READ_PACKED = 0x3DA,
    RET_UNPACK = 0x412,
    RET_FCLOSE = 0x436,
    RET_FFREE = 0x444,
    UNTESTED_SHIFT = 0x4B,  // 39Eh - 353h: the message and exit calls left out
};

// Poll addresses: the jumps that close the three loops.
enum : uint16_t { POLL_DIR = 0x153, POLL_MERGE = 0x28E, POLL_ITEMS = 0x41D };

// Bank limit the 16-bit arithmetic sets: the directory offset -(8n + 2).
constexpr uint16_t MAX_ITEMS = 4095;

// The item loop's return offsets and poll after the allocation.
inline uint16_t item_delta(const PictureBankCopy *k, uint16_t delta) {
    return k->build == PB_TESTED ? delta : (uint16_t)(delta - UNTESTED_SHIFT);
}

const BankHeadRets kHead = {RET_SPRINTF,       RET_FOPEN,    RET_SEEK_COUNT, RET_READ_COUNT, RET_ALLOC_LENGTHS,
                             RET_ALLOC_TABLE, RET_SEEK_DIR, RET_READ_ENTRY, RET_READ_LENGTH};

void picture_bank_body(CpuContext *c, const PictureBankCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    BankSite s = {k->at,     k->crt_seg, k->sprintf_,  k->fopen,    k->fseek, k->fread, k->fmalloc, k->rewind,
                  k->fclose, k->dgroup,  k->format,    k->mode,     k->file_word, k->file_far, BUFFER, {0}};
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    bank_load_head8(c, fl, s, COUNT, LENGTHS_OFF, kHead, MAX_ITEMS, recomp_image(k->at, POLL_DIR));

    // The palette, over the name in the frame buffer, merged into the program's.
    bank_read_palette(c, fl, s, c->SS, (uint16_t)(c->BP + BUFFER), RET_REWIND, RET_READ_PALETTE);
    bank_merge_palette(c, fl, BUFFER, k->palette_word, k->palette_far, TEMP_HI, recomp_image(k->at, POLL_MERGE));

    // The items, back to back from offset 768.
    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        cmp16(fl, c->SI, rt_bp16(c, COUNT));
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, item_delta(k, POLL_ITEMS)));
        c->BX = bank_record(c, fl, c->SI);
        c->AX = mem_rd16(c->ES, c->BX);
        imul16(c, fl, mem_rd16(c->ES, (uint16_t)(c->BX + 2)));
        c->DI = c->AX;
        bank_alloc_table(c, fl, s, c->DI, RET_ALLOC_ITEM);
        rt_bp_wr16(c, TEMP_LO, c->AX);
        rt_bp_wr16(c, TEMP_HI, c->DX);
        c->BX = bank_record(c, fl, c->SI);
        mem_wr16(c->ES, (uint16_t)(c->BX + 6), rt_bp16(c, TEMP_LO));
        mem_wr16(c->ES, (uint16_t)(c->BX + 8), rt_bp16(c, TEMP_HI));
        if (k->build == PB_TESTED && mem_rd16(c->ES, (uint16_t)(c->BX + 6)) == 0 &&
            mem_rd16(c->ES, (uint16_t)(c->BX + 8)) == 0) {
            bank_push_far(c, c->SS, (uint16_t)(c->BP + BUFFER));
            bank_push_far(c, rt_seg(k->dgroup), k->message);
            bank_call(c, fl, s, k->puts, RET_PUTS);
            rt_add_sp(c, fl, 8);
            heap_report_refusal(nullptr, "the program stops");
            push16(c, 1);  // the game passes 0: a failure must not end the run as a success
            bank_call(c, fl, s, k->exit, RET_EXIT);
        }
        const BankItemRets rets = {item_delta(k, RET_READ_RAW), item_delta(k, RET_READ_PACKED),
                                   item_delta(k, RET_UNPACK)};
        bank_fill_item8(c, fl, s, LENGTHS_OFF, k->buffer_word, k->buffer_far, k->unpacker, k->unpack, rets);
    }

    rt_bp_wr16(c, LAST_SIZE, c->DI);
    bank_finish8(c, fl, s, COUNT, LENGTHS_OFF, k->ffree, item_delta(k, RET_FCLOSE), item_delta(k, RET_FFREE));
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(PictureBankCopy, picture_bank_body, prog, seg, off, __VA_ARGS__)
#include "translated/loader/picture_bank.inc"
#undef RECOMP_COPY
