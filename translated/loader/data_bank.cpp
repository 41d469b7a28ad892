// The data bank loader: a file of raw items into far memory.
//
// load(name, void far * far *bank): sprintf the file name into a 20-byte
// frame buffer from the program's format and the two name words, fopen it
// (the stream in g_bank_file), read the count word n, allocate a size table
// of 2n bytes and read the n size words from the end of the file, seek back
// to offset 2, allocate the item table of 4n bytes and store its pointer in
// the caller's variable, then per item allocate sizes[i] bytes, store the
// block in table entry i and read the item into it. A null item block calls
// the program's exit routine (which does not return). The file is closed and
// the size table freed; AX = n.
//
// Where the game's code would go on with garbage, the run ends instead: a
// file that does not open or holds no count word (the count would be a stale
// frame word), a count whose size table does not fit in the file (its sizes
// would be read from wherever the failed seek left the file), more than
// 3FFFh items (the table sizes and the seek offset would wrap), and a null
// size or item table with something to write through it. An item that the
// file ends inside is named (below), and the program goes on with it as the
// game's code does.
//
// The sound-clip bank loader of the older Mode X programs is the same
// routine built with one word, 1, pushed for its exit routine (the calls
// after it stand 7 bytes further on). Its exit routine is the program's
// normal way out (the first stage's completion, the bonus stage's chain), so
// nothing takes it here: a refused item block, a missing bank, a bank
// without its count and a null size or item table end the run as in every
// other build, with the bank named and the game state left as it was.
//
// Where the program file's header left the heap too small for an item, the
// line names that file as well.
//
// The items are read back to back from byte 2, so a bank whose count, items
// and size table need more bytes than it holds has an item that runs into
// its size table or past its end: it loads as the game's code loads it, and
// one line names it with what it holds and what it needs, and the cut of an
// item's read that it caused, if any; where an item block is then refused,
// that one line is the refusal's.
#include <cstdio>

#include "machine/dos_file.h"
#include "machine/heap.h"
#include "translated/loader/loader.h"
#include "translated/framework/recomp_decls.h"

enum DataBankBuild : uint8_t { DATA_BANK_PLAIN, DATA_BANK_CLIPS };

namespace {

struct DataBankCopy {
    RecompAt at;
    uint16_t crt_seg, sprintf, fopen, fread, fseek, fclose, fmalloc, ffree;
    uint16_t dgroup, format, bank_file_word, bank_file;
    uint16_t exit_seg, exit_off;
    DataBankBuild build;
};

// Return offsets of the far calls, from the entry.
enum : uint16_t {
    DB_RET_SPRINTF = 0x023,
    DB_RET_FOPEN = 0x03A,
    DB_RET_READ_COUNT = 0x06C,
    DB_RET_ALLOC_SIZES = 0x07A,
    DB_RET_SEEK_SIZES = 0x0A5,
    DB_RET_READ_SIZES = 0x0C8,
    DB_RET_SEEK_ITEMS = 0x0EA,
    DB_RET_ALLOC_TABLE = 0x0FA,
    DB_RET_ALLOC_ITEM = 0x126,
    DB_RET_EXIT = 0x176,
    DB_RET_READ_ITEM = 0x1B9,
    DB_RET_FCLOSE = 0x1DD,
    DB_RET_FFREE = 0x1EB,
    DB_POLL = 0x1C4,
    CLIPS_AFTER_EXIT = 7,  // the clip-bank build: the calls after its exit call (4 bytes on, and its push)
};

// The return delta of a call that stands after the exit call.
uint16_t after_exit(const DataBankCopy *k, uint16_t delta) {
    return (uint16_t)(delta + (k->build == DATA_BANK_CLIPS ? CLIPS_AFTER_EXIT : 0));
}

// The exit routine's call of the plain build (the clip-bank build, which
// would push the word 1 first, ends the run instead).
void call_exit(CpuContext *c, uint8_t *fl, const DataBankCopy *k) {
    rt_call_far_fl(c, fl, nullptr, k->exit_seg, k->exit_off, recomp_cs(k->at), recomp_off(k->at, DB_RET_EXIT));
}

// Frame slots.
enum : int {
    BANK_OFF = LOADER_DEST_OFF, BANK_SEG = LOADER_DEST_SEG,
    COUNT = -4, SIZES_SEG = -6, SIZES_OFF = -8, NAME_BUF = -0x1C, ENTRY_SCRATCH = -0x1E,
};

constexpr uint16_t DB_MAX_ITEMS = 0x3FFF;
const char kDataBankLoader[] = "the data bank loader";

void push_stream(CpuContext *c, const DataBankCopy *k) { loader_push_far_var(c, k->bank_file_word, k->bank_file); }

// ES:BX = the caller's bank variable; then the item table's far pointer.
void load_table(CpuContext *c) {
    c->BX = rt_bp16(c, BANK_OFF);
    c->ES = rt_bp16(c, BANK_SEG);
    const uint16_t off = mem_rd16(c->ES, c->BX);
    c->ES = mem_rd16(c->ES, (uint16_t)(c->BX + 2));
    c->BX = off;
}

// The size word of item SI, read through the size table's pointer.
uint16_t item_size(CpuContext *c, uint8_t *fl) {
    c->BX = rt_bp16(c, SIZES_OFF);
    c->ES = rt_bp16(c, SIZES_SEG);
    c->AX = shl16(fl, c->SI, 1);
    c->BX = add16(fl, c->BX, c->AX, 0);
    return mem_rd16(c->ES, c->BX);
}

// Where the bank's count, items and size table need more bytes than it
// holds (`holds`, -1 when unknown), what it holds and needs, in `out`
// (`size` bytes); "" where they fit. Read from the size table as loaded.
void misfit_words(const CpuContext *c, uint16_t n, long holds, char *out, size_t size) {
    out[0] = 0;
    if (holds < 0) return;
    uint64_t needs = 2 + 2 * (uint64_t)n;
    const uint16_t seg = rt_bp16(c, SIZES_SEG), off = rt_bp16(c, SIZES_OFF);
    for (uint32_t i = 0; i < n; ++i) needs += mem_rd16(seg, (uint16_t)(off + 2 * i));
    if (needs <= (uint64_t)holds) return;
    std::snprintf(out, size,
                  "the length of the bank file does not fit its count of %u: it holds %ld bytes, and its count, items "
                  "and size table need %llu",
                  (unsigned)n, holds, (unsigned long long)needs);
}

// "no memory for an item of the <kind> <name>", the subject of a refused
// item block's line, into `out` (`size` bytes).
void refusal_subject(const char *name, const char *kind, char *out, size_t size) {
    char lead[32], said[DOS_SAID_MAX];
    std::snprintf(lead, sizeof lead, "the %s", kind);
    std::snprintf(out, size, "no memory for an item of %s", dos_said_kind(lead, kind, name, said, sizeof said));
}

// `subject`, then the bank's misfit and the cut of its read that waits, if
// any, each after ": ", into `out`: the one line that names the bank
// (dos_take_short_read), so that no later cut of it is said.
void bank_damage_line(const char *name, const char *subject, const char *misfit, char *out, size_t size) {
    char figures[160];
    const bool cut = dos_take_short_read(name, figures, sizeof figures);
    std::snprintf(out, size, "%s%s%s%s%s", subject, misfit[0] ? ": " : "", misfit, cut ? ": " : "",
                  cut ? figures : "");
}

void data_bank_body(CpuContext *c, const DataBankCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0x1E, RT_SAVE_SI_DI);
    const uint16_t name_buf = (uint16_t)(c->BP + NAME_BUF);
    const LoaderBankFile file = {k->at, k->crt_seg, k->sprintf, k->fopen, k->fread, k->dgroup, k->format,
                                 k->bank_file_word, k->bank_file, NAME_BUF, DB_RET_SPRINTF, DB_RET_FOPEN};
    loader_open_bank(c, fl, file);
    loader_read_count(c, fl, file, DB_RET_READ_COUNT, COUNT);
    const uint16_t n = rt_bp16(c, COUNT);
    // The count and the size table at the file's end must fit in it before
    // the count can be the bank's.
    const long holds = loader_stream_length(c, k->bank_file_word, k->bank_file);
    if (holds >= 0 && 2 + 2 * (long)n > holds) {
        char cause[160];
        std::snprintf(cause, sizeof cause,
                      "the length of the bank file does not fit its count of %u: it holds %ld bytes, and its count "
                      "and size table need %ld",
                      (unsigned)n, holds, 2 + 2 * (long)n);
        loader_stop(c->SS, name_buf, cause);
    }
    if (n > DB_MAX_ITEMS) loader_stop(c->SS, name_buf, "the bank file counts more items than a bank can hold");

    // sizes = _fmalloc(n * 2)
    c->AX = shl16(fl, rt_bp16(c, COUNT), 1);
    push16(c, c->AX);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fmalloc, DB_RET_ALLOC_SIZES);
    rt_add_sp(c, fl, 2);
    rt_bp_wr16(c, SIZES_OFF, c->AX);
    rt_bp_wr16(c, SIZES_SEG, c->DX);
    loader_require_block(c->DX, c->AX, 2u * n, kDataBankLoader, loader_stream_name(c, k->bank_file_word, k->bank_file));

    // fseek(stream, -2n, SEEK_END)
    c->AX = imul16_2(fl, rt_bp16(c, COUNT), 0xFFFE);
    cwd(c);
    push16(c, 2);
    push16(c, c->DX);
    push16(c, c->AX);
    push_stream(c, k);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fseek, DB_RET_SEEK_SIZES);
    rt_add_sp(c, fl, 10);

    // fread(sizes, 2, n, stream)
    push_stream(c, k);
    push16(c, rt_bp16(c, COUNT));
    push16(c, 2);
    push16(c, rt_bp16(c, SIZES_SEG));
    push16(c, rt_bp16(c, SIZES_OFF));
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fread, DB_RET_READ_SIZES);
    rt_add_sp(c, fl, 12);
    char misfit[192];
    misfit_words(c, n, holds, misfit, sizeof misfit);
    char name[64];
    loader_guest_name(c->SS, name_buf, name, sizeof name);

    // fseek(stream, 2L, SEEK_SET)
    push16(c, 0);
    push16(c, 0);
    push16(c, 2);
    push_stream(c, k);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fseek, DB_RET_SEEK_ITEMS);
    rt_add_sp(c, fl, 10);

    // *bank = _fmalloc(n * 4)
    c->AX = shl16(fl, rt_bp16(c, COUNT), 2);
    push16(c, c->AX);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fmalloc, DB_RET_ALLOC_TABLE);
    rt_add_sp(c, fl, 2);
    loader_store_table(c, 4u * n, kDataBankLoader, loader_stream_name(c, k->bank_file_word, k->bank_file));

    c->SI = xor16(fl, c->SI, c->SI);
    for (;;) {
        cmp16(fl, c->SI, rt_bp16(c, COUNT));
        if (cc_ae(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, after_exit(k, DB_POLL)));

        // table[i] = _fmalloc(sizes[i])
        push16(c, item_size(c, fl));
        loader_call_crt(c, fl, k->at, k->crt_seg, k->fmalloc, DB_RET_ALLOC_ITEM);
        rt_add_sp(c, fl, 2);
        rt_bp_wr16(c, ENTRY_SCRATCH, shl16(fl, c->SI, 2));
        const uint16_t block_off = c->AX, block_seg = c->DX;
        load_table(c);
        c->BX = add16(fl, c->BX, rt_bp16(c, ENTRY_SCRATCH), 0);
        mem_wr16(c->ES, c->BX, block_off);
        mem_wr16(c->ES, (uint16_t)(c->BX + 2), block_seg);

        // A null block ends the program through its exit routine; in the
        // clip-bank build that routine is the stage's own end (the first
        // stage's completion writes the game state), so the run ends here.
        load_table(c);
        c->BX = add16(fl, c->BX, rt_bp16(c, ENTRY_SCRATCH), 0);
        c->AX = mem_rd16(c->ES, c->BX);
        c->DX = mem_rd16(c->ES, (uint16_t)(c->BX + 2));
        or16(fl, c->AX, c->DX);
        if (cc_e(fl)) {
            const bool stops = k->build == DATA_BANK_CLIPS;
            const char *outcome = stops ? "the program stops" : "the program goes on to its exit";
            if (stops || misfit[0]) {
                // The refusal's line names the bank once, with the damage
                // that asked for the block.
                char subject[DOS_SAID_MAX + 32], what[sizeof subject + 384];
                refusal_subject(name, stops ? "clip bank" : "data bank", subject, sizeof subject);
                bank_damage_line(name, subject, misfit, what, sizeof what);
                heap_report_refusal(what, outcome, name);
            } else {
                heap_report_refusal(nullptr, outcome);
            }
            if (stops) loader_stop_run();
            call_exit(c, fl, k);
        }

        // fread(table[i], sizes[i], 1, stream)
        push_stream(c, k);
        push16(c, 1);
        push16(c, item_size(c, fl));
        load_table(c);
        c->BX = add16(fl, c->BX, rt_bp16(c, ENTRY_SCRATCH), 0);
        push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + 2)));
        push16(c, mem_rd16(c->ES, c->BX));
        loader_call_crt(c, fl, k->at, k->crt_seg, k->fread, after_exit(k, DB_RET_READ_ITEM));
        rt_add_sp(c, fl, 12);
        c->SI = inc16(fl, c->SI);
    }
    if (misfit[0]) {
        char said[DOS_SAID_MAX], line[sizeof said + 384];
        bank_damage_line(name, dos_said_name("file", name, said, sizeof said), misfit, line, sizeof line);
        std::fprintf(stderr, "do2: %s; the program goes on\n", line);
    }

    push_stream(c, k);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fclose, after_exit(k, DB_RET_FCLOSE));
    rt_add_sp(c, fl, 4);
    push16(c, rt_bp16(c, SIZES_SEG));
    push16(c, rt_bp16(c, SIZES_OFF));
    loader_call_crt(c, fl, k->at, k->crt_seg, k->ffree, after_exit(k, DB_RET_FFREE));
    rt_add_sp(c, fl, 4);
    c->AX = rt_bp16(c, COUNT);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DataBankCopy, data_bank_body, prog, seg, off, __VA_ARGS__)
#include "translated/loader/data_bank.inc"
#undef RECOMP_COPY
