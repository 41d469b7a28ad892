// The entry-list bank loader: items of 9-byte entries headed by a 6-byte
// header whose byte 0 counts the entries.
//
// load(name, EntryListItem far * far *bank): sprintf the file name from the
// program's format and the name argument, fopen it (the stream in
// g_bank_file), read the count word n, allocate 10n bytes for the records and
// store the table through the caller's variable; then for i = 0 while i < n
// (signed): one poll, the 6 header bytes into record i, a block of 9m bytes
// (m = header byte 0) into record bytes 6-9, and m entries of 9 bytes into
// the block. The file is read front to back once and closed; AX = n.
//
// The game's code tests nothing. Here a file that does not open or holds no
// count word, more than 6553 items (the table size would wrap) and a null
// table or entry block with something to write through it end the run.
#include "translated/loader/loader.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct EntryListCopy {
    RecompAt at;
    uint16_t crt_seg, sprintf, fopen, fread, fmalloc, fclose;
    uint16_t dgroup, format, bank_file_word, bank_file;
};

enum : uint16_t {
    EL_RET_SPRINTF = 0x23,
    EL_RET_FOPEN = 0x3A,
    EL_RET_READ_COUNT = 0x6C,
    EL_RET_ALLOC_TABLE = 0x7D,
    EL_RET_READ_HEADER = 0xC1,
    EL_RET_ALLOC_ENTRIES = 0xE8,
    EL_RET_READ_ENTRIES = 0x15E,
    EL_RET_FCLOSE = 0x182,
    EL_POLL = 0x169,
};

enum : int {
    BANK_OFF = LOADER_DEST_OFF, BANK_SEG = LOADER_DEST_SEG,
    NAME_BUF = -20, INDEX_HOME = -22, COUNT = -24, BLOCK_SEG = -26, BLOCK_OFF = -28,
};

constexpr int16_t EL_MAX_ITEMS = 6553;
const char kEntryListLoader[] = "the entry-list bank loader";

// ES:BX = record SI of the table the caller's variable points at.
void record_address(CpuContext *c, uint8_t *fl) {
    c->AX = 10;
    imul16(c, fl, c->SI);
    c->BX = rt_bp16(c, BANK_OFF);
    c->ES = rt_bp16(c, BANK_SEG);
    const uint16_t table_seg = mem_rd16(c->ES, (uint16_t)(c->BX + 2));
    c->BX = add16(fl, mem_rd16(c->ES, c->BX), c->AX, 0);
    c->ES = table_seg;
}

void entry_list_body(CpuContext *c, const EntryListCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 28, RT_SAVE_SI_DI);
    const uint16_t name_buf = (uint16_t)(c->BP + NAME_BUF);
    const LoaderBankFile file = {k->at, k->crt_seg, k->sprintf, k->fopen, k->fread, k->dgroup, k->format,
                                 k->bank_file_word, k->bank_file, NAME_BUF, EL_RET_SPRINTF, EL_RET_FOPEN};
    loader_open_bank(c, fl, file);
    loader_read_count(c, fl, file, EL_RET_READ_COUNT, COUNT);
    const int16_t n = (int16_t)rt_bp16(c, COUNT);
    if (n > EL_MAX_ITEMS) loader_stop(c->SS, name_buf, "the bank file counts more items than a bank can hold");

    c->AX = 10;
    imul16(c, fl, rt_bp16(c, COUNT));
    push16(c, c->AX);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fmalloc, EL_RET_ALLOC_TABLE);
    rt_add_sp(c, fl, 2);
    loader_store_table(c, n > 0 ? 10u * (uint16_t)n : 0, kEntryListLoader,
                       loader_stream_name(c, k->bank_file_word, k->bank_file));

    c->SI = xor16(fl, c->SI, c->SI);
    for (;;) {
        cmp16(fl, c->SI, rt_bp16(c, COUNT));
        if (cc_ge(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, EL_POLL));

        const LoaderListRecord r = {k->at, k->crt_seg, k->fread, k->fmalloc,
                                    EL_RET_READ_HEADER, EL_RET_ALLOC_ENTRIES, EL_RET_READ_ENTRIES,
                                    k->bank_file_word, k->bank_file, BLOCK_OFF, kEntryListLoader, record_address};
        loader_read_list_record(c, fl, r);
        c->SI = inc16(fl, c->SI);
    }
    rt_bp_wr16(c, INDEX_HOME, c->SI);

    loader_push_far_var(c, k->bank_file_word, k->bank_file);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fclose, EL_RET_FCLOSE);
    rt_add_sp(c, fl, 4);
    c->AX = rt_bp16(c, COUNT);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(EntryListCopy, entry_list_body, prog, seg, off, __VA_ARGS__)
#include "translated/loader/entry_list_bank.inc"
#undef RECOMP_COPY
