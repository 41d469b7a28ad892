#include "translated/loader/loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/crt_shim.h"
#include "machine/crt_stream.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "machine/voice_clip.h"
#include "runtime/runner.h"

namespace {
// The unread buffer and the program run it belongs to, counted from 1
// (0: none).
uint32_t g_unread_song_buffer, g_unread_song_run;
// The words a line names a file of up to 63 characters by (dos_said_name):
// its name, or three characters a byte for one that does not print.
constexpr size_t SAID = 3 * 64 + 48;
}  // namespace

void song_buffer_mark(uint32_t buffer, bool unread) {
    if (unread) {
        g_unread_song_buffer = buffer;
        g_unread_song_run = g_program_runs + 1;
    } else if (song_buffer_unread(buffer)) {
        g_unread_song_run = 0;
    }
}

bool song_buffer_unread(uint32_t buffer) {
    return g_unread_song_run == g_program_runs + 1 && g_unread_song_buffer == buffer;
}

void loader_guest_name(uint16_t seg, uint16_t off, char *buf, int size) {
    int i = 0;
    for (; i < size - 1; ++i) {
        buf[i] = (char)mem_rd8(seg, (uint16_t)(off + i));
        if (!buf[i]) break;
    }
    buf[i] = 0;
}

void loader_stop(uint16_t name_seg, uint16_t name_off, const char *cause) {
    char name[64], said[SAID], figures[160];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    dos_said_name("file", name, said, sizeof said);
    // A read of the file that came short is this line's cause.
    if (dos_take_short_read(name, figures, sizeof figures))
        std::fprintf(stderr, "do2: %s: %s: %s; the program stops\n", said, cause, figures);
    else
        std::fprintf(stderr, "do2: %s: %s; the program stops\n", said, cause);
    loader_stop_run();
}

void loader_stop_unopened(uint16_t name_seg, uint16_t name_off, const char *what) {
    char name[64], said[SAID];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    dos_said_name("file", name, said, sizeof said);
    // Said whether or not the file was named before: the run ends for it.
    const char *cause = dos_unopened_claim(name, nullptr);
    if (cause)
        std::fprintf(stderr, "do2: %s: %s: %s; the program stops\n", said, what, cause);
    else
        std::fprintf(stderr, "do2: %s: %s; the program stops\n", said, what);
    loader_stop_run();
}

void loader_stop_refused(uint16_t name_seg, uint16_t name_off, const char *cause) {
    char name[64], said[SAID], what[SAID + 160];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    std::snprintf(what, sizeof what, "%s: %s", dos_said_name("file", name, said, sizeof said), cause);
    heap_report_refusal(what, "the program stops", name);
    loader_stop_run();
}

void loader_song_refused(uint16_t name_seg, uint16_t name_off, const char *outcome) {
    char name[64], said[SAID], what[SAID + 48];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    if (dos_name_plain(name))
        std::snprintf(what, sizeof what, "no memory for the song %s", name);
    else
        std::snprintf(what, sizeof what, "no memory for the song in %s", dos_said_name("file", name, said, sizeof said));
    heap_report_refusal(what, outcome, name);
}

void loader_note_file(uint16_t name_seg, uint16_t name_off, const char *what) {
    char name[64];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    loader_note_name(name, what);
}

void loader_note_name(const char *name, const char *what) { loader_note_name_keyed(name, what, what); }

void loader_note_name_keyed(const char *name, const char *key, const char *what) {
    enum { NOTED = 16, NAME = 64, WHAT = 192 };
    struct Noted {
        char name[NAME];
        char what[WHAT];
    };
    static Noted s_noted[NOTED];
    static uint32_t s_run, s_count;
    if (s_run != g_program_runs) {
        s_run = g_program_runs;
        s_count = 0;
    }
    // The line names the file for its damage: a short read of it that waits
    // is that damage, said here in the reader's words.
    dos_take_short_read(name, nullptr, 0);
    for (uint32_t i = 0; i < s_count; ++i)
        if (!std::strncmp(s_noted[i].what, key, WHAT - 1) && !std::strncmp(s_noted[i].name, name, NAME - 1)) return;
    if (s_count < NOTED) {
        std::snprintf(s_noted[s_count].name, NAME, "%s", name);
        std::snprintf(s_noted[s_count++].what, WHAT, "%s", key);
    }
    char said[SAID];
    std::fprintf(stderr, "do2: %s %s\n", dos_said_name("file", name, said, sizeof said), what);
}

namespace {
char g_unpacking[64];  // the bank whose items the unpacker takes, "" for none
}  // namespace

void loader_unpacking(const char *bank) { std::snprintf(g_unpacking, sizeof g_unpacking, "%s", bank ? bank : ""); }

void loader_note_overrun() {
    static const char kOverrun[] =
        "holds a packed item that runs on past 64 KiB of packed data; the rest of the item is left as it is";
    if (g_unpacking[0]) {
        loader_note_name(g_unpacking, kOverrun);
        return;
    }
    static uint32_t said;
    if (do2_first_in_run(&said))
        std::fprintf(stderr, "do2: a packed bank item runs on past 64 KiB of packed data; the rest is left as it is\n");
}

bool loader_note_unopened(uint16_t name_seg, uint16_t name_off, const char *outcome) {
    char name[64], what[256];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    bool first = true;
    const char *cause = dos_unopened_claim(name, &first);
    // Named before, by the layer or another reader: a program that goes on
    // without it says nothing more; one that stops for it says why.
    if (!first && std::strcmp(outcome, LOADER_STOPS) != 0) return false;
    if (cause)
        std::snprintf(what, sizeof what, "cannot be opened: %s; %s", cause, outcome);
    else
        std::snprintf(what, sizeof what, "cannot be opened; %s", outcome);
    loader_note_name(name, what);
    return true;
}

void loader_note_song(uint16_t name_seg, uint16_t name_off, bool opened, const char *outcome) {
    if (opened) {
        loader_note_song_fault(name_seg, name_off, "does not decode to a song", outcome);
        return;
    }
    char name[64], song[SAID], what[256];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    bool first = true;
    const char *cause = dos_unopened_claim(name, &first);
    if (!first) return;  // named before, by the layer or another reader
    dos_take_short_read(name, nullptr, 0);  // this line names the file
    if (cause)
        std::snprintf(what, sizeof what, "cannot be read: %s; %s", cause, outcome);
    else
        std::snprintf(what, sizeof what, "cannot be read; %s", outcome);
    loader_note_name(dos_said_kind("song file", "song file", name, song, sizeof song), what);
}

void loader_note_song_fault(uint16_t name_seg, uint16_t name_off, const char *fault, const char *outcome) {
    char name[64], song[SAID], figures[160], key[160], what[sizeof key + sizeof figures];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    // The line names the file: a cut of its read that waits is its cause.
    const bool cut = dos_take_short_read(name, figures, sizeof figures);
    std::snprintf(key, sizeof key, "%s; %s", fault, outcome);
    if (cut)
        std::snprintf(what, sizeof what, "%s: %s; %s", fault, figures, outcome);
    else
        std::snprintf(what, sizeof what, "%s", key);
    loader_note_name_keyed(dos_said_kind("song file", "song file", name, song, sizeof song), key, what);
}

bool loader_clip_note_due(uint16_t name_seg, uint16_t name_off) {
    char name[64];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    return voc_first_note(name);
}

bool loader_note_clip_unnamed(uint16_t name_seg, uint16_t name_off, const char *kind, uint16_t n,
                              const char *outcome) {
    if (mem_rd8(name_seg, name_off) != 0) return false;
    char clip[48], what[160];
    std::snprintf(clip, sizeof clip, "%s%sclip %u", kind, kind[0] ? " " : "", (unsigned)n);
    std::snprintf(what, sizeof what, "has an empty file name; %s", outcome);
    if (voc_first_note(clip)) loader_note_name(clip, what);
    return true;
}

void loader_note_missing(uint16_t name_seg, uint16_t name_off) {
    loader_note_unopened(name_seg, name_off, LOADER_GOES_ON);
}

namespace {
// Where the place of a file the program writes back holds what it can
// neither read nor write: the save that follows fails for the same cause,
// so one line says both. False where nothing stands there.
bool note_unsaved(uint16_t name_seg, uint16_t name_off) {
    char name[64];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    if (!dos_unopened_unwritable(name)) return false;
    if (loader_note_unopened(name_seg, name_off, LOADER_GOES_ON_UNSAVED)) dos_claim_unsaved(name);
    return true;
}
}  // namespace

void loader_note_record_unopened(uint16_t name_seg, uint16_t name_off, bool writes_back) {
    if (!writes_back || !note_unsaved(name_seg, name_off)) loader_note_missing(name_seg, name_off);
}

void loader_note_table_unopened(uint16_t name_seg, uint16_t name_off) { note_unsaved(name_seg, name_off); }

void loader_note_short_record(uint32_t record) { loader_note_short_record(crt_last_read_bytes(), record); }

void loader_note_short_record(uint32_t got, uint32_t record) {
    dos_note_short_record(crt_last_read_name(), got, record);
}

void loader_note_empty(const char *outcome) {
    const char *name = crt_last_read_name();
    // A read that failed is named with its cause where it failed: the file
    // is no empty one.
    if (name[0] == 0 || crt_last_read_bytes() != 0 || dos_last_read_failed()) return;
    char what[160];
    std::snprintf(what, sizeof what, "is empty; %s", outcome);
    loader_note_name(name, what);
}

namespace {
struct BankTable {
    uint16_t seg, off, count;
    char name[64];
};
enum { BANK_TABLES = 32, BANK_RECORD = 10 };
BankTable g_bank_tables[BANK_TABLES];
uint32_t g_bank_tables_run, g_bank_table_count;
}  // namespace

void loader_bank_table(uint16_t seg, uint16_t off, uint16_t count, const char *name) {
    if (g_bank_tables_run != g_program_runs + 1) {
        g_bank_tables_run = g_program_runs + 1;
        g_bank_table_count = 0;
    }
    uint32_t i = 0;
    while (i < g_bank_table_count && (g_bank_tables[i].seg != seg || g_bank_tables[i].off != off)) ++i;
    if (i == BANK_TABLES) return;  // more banks than any program loads: the rest go unnamed
    if (i == g_bank_table_count) ++g_bank_table_count;
    BankTable &t = g_bank_tables[i];
    t.seg = seg;
    t.off = off;
    t.count = count;
    std::snprintf(t.name, sizeof t.name, "%s", name ? name : "");
}

void loader_require_size(uint16_t seg, uint16_t off, uint16_t field, uint16_t size) {
    if (size != 0 || g_bank_tables_run != g_program_runs + 1) return;
    // The table the record was reached from: the nearest below it in its
    // segment, the record a whole number of records from its start.
    const BankTable *bank = nullptr;
    uint16_t from = 0;
    for (uint32_t i = 0; i < g_bank_table_count; ++i) {
        const BankTable &t = g_bank_tables[i];
        const uint16_t at = (uint16_t)(off - t.off);
        if (t.seg != seg || t.name[0] == 0 || off < t.off || at % BANK_RECORD != 0) continue;
        if (bank == nullptr || at < from) {
            bank = &t;
            from = at;
        }
    }
    if (bank == nullptr) return;
    const unsigned item = from / BANK_RECORD;
    // A read of the bank that came short and was not said yet is the cause.
    char figures[160], cut[168] = "", said[SAID];
    if (dos_take_short_read(bank->name, figures, sizeof figures)) std::snprintf(cut, sizeof cut, ": %s", figures);
    dos_said_name("file", bank->name, said, sizeof said);
    if (item < bank->count)
        std::fprintf(stderr, "do2: %s: item %u of the picture bank is 0 pixels %s, and the stage divides by it%s; "
                     "the program stops\n", said, item, field == 0 ? "wide" : "high", cut);
    else
        std::fprintf(stderr, "do2: %s: the stage takes item %u of the picture bank, which holds %u%s; the program "
                     "stops\n", said, item, (unsigned)bank->count, cut);
    loader_stop_run();
}

void loader_stop_run() {
    std::fflush(stderr);
    if (dos_exit_hook) dos_exit_hook(1);
    std::exit(1);
}

void loader_require_block(uint16_t seg, uint16_t off, uint32_t bytes, const char *writer, const char *file) {
    if (bytes != 0) crt_require_dest_from((uint32_t)seg << 16 | off, writer, file);
}

long loader_stream_length(const CpuContext *c, uint16_t word, uint16_t var) {
    const uint16_t seg = mem_rd16(c->DS, word);
    return crt_stream_length((uint32_t)mem_rd16(seg, (uint16_t)(var + 2)) << 16 | mem_rd16(seg, var));
}

void loader_require_item_fit(uint16_t name_seg, uint16_t name_off, long length, uint32_t count, uint32_t entry,
                             uint64_t items) {
    const uint64_t needs = items + (uint64_t)count * entry;
    // An empty file gave no directory: its reader names it as empty. Bytes
    // between the last item and the directory are never read: a file may
    // hold more than its items and directory need.
    if (length <= 0 || needs <= (uint64_t)length) return;
    char cause[160];
    std::snprintf(cause, sizeof cause,
                  "the length of the item file does not fit its count of %lu: it holds %ld bytes, and its items and "
                  "directory need %llu",
                  (unsigned long)count, length, (unsigned long long)needs);
    char name[64];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    dos_take_short_read(name, nullptr, 0);  // this line names the file
    loader_stop(name_seg, name_off, cause);
}

const char *loader_stream_name(const CpuContext *c, uint16_t word, uint16_t var) {
    const uint16_t seg = mem_rd16(c->DS, word);
    return crt_stream_name((uint32_t)mem_rd16(seg, (uint16_t)(var + 2)) << 16 | mem_rd16(seg, var));
}

void loader_read_list_record(CpuContext *c, uint8_t *fl, const LoaderListRecord &r) {
    // The header into the record.
    loader_push_far_var(c, r.bank_file_word, r.bank_file);
    push16(c, 1);
    push16(c, 6);
    r.record(c, fl);
    push16(c, c->ES);
    push16(c, c->BX);
    loader_call_crt(c, fl, r.at, r.crt_seg, r.fread, r.ret_header);
    rt_add_sp(c, fl, 12);

    // A block of 9m bytes into record bytes 6-9.
    r.record(c, fl);
    const uint8_t m = mem_rd8(c->ES, c->BX);
    c->AX = m;
    c->DX = 9;
    imul16(c, fl, c->DX);
    push16(c, c->AX);
    loader_call_crt(c, fl, r.at, r.crt_seg, r.fmalloc, r.ret_alloc);
    rt_add_sp(c, fl, 2);
    rt_bp_wr16(c, r.block_slot, c->AX);
    rt_bp_wr16(c, r.block_slot + 2, c->DX);
    loader_require_block(c->DX, c->AX, 9u * m, r.writer, loader_stream_name(c, r.bank_file_word, r.bank_file));
    r.record(c, fl);
    mem_wr16(c->ES, (uint16_t)(c->BX + 6), rt_bp16(c, r.block_slot));
    mem_wr16(c->ES, (uint16_t)(c->BX + 8), rt_bp16(c, r.block_slot + 2));

    // m entries of 9 bytes into the block.
    loader_push_far_var(c, r.bank_file_word, r.bank_file);
    r.record(c, fl);
    push16(c, mem_rd8(c->ES, c->BX));
    push16(c, 9);
    r.record(c, fl);
    push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + 8)));
    push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + 6)));
    loader_call_crt(c, fl, r.at, r.crt_seg, r.fread, r.ret_entries);
    rt_add_sp(c, fl, 12);
}

void loader_open_bank(CpuContext *c, uint8_t *fl, const LoaderBankFile &f) {
    const uint16_t dgroup = rt_seg(f.dgroup);
    const uint16_t name_buf = (uint16_t)(c->BP + f.name_slot);
    push16(c, rt_bp16(c, LOADER_NAME_HI));
    push16(c, rt_bp16(c, LOADER_NAME_LO));
    push16(c, dgroup);
    push16(c, f.format);
    push16(c, c->SS);
    push16(c, name_buf);
    loader_call_crt(c, fl, f.at, f.crt_seg, f.sprintf, f.ret_sprintf);
    rt_add_sp(c, fl, 12);

    push16(c, dgroup);
    push16(c, (uint16_t)(f.format + LOADER_MODE_AFTER_FORMAT));
    push16(c, c->SS);
    push16(c, name_buf);
    loader_call_crt(c, fl, f.at, f.crt_seg, f.fopen, f.ret_fopen);
    rt_add_sp(c, fl, 8);
    loader_store_far_var(c, f.bank_file_word, f.bank_file);
    if (c->AX == 0 && c->DX == 0) {
        loader_stop_unopened(c->SS, name_buf, "the bank file cannot be opened");
    }
}

void loader_read_count(CpuContext *c, uint8_t *fl, const LoaderBankFile &f, uint16_t ret, int count_slot) {
    loader_push_far_var(c, f.bank_file_word, f.bank_file);
    push16(c, 1);
    push16(c, 2);
    push16(c, c->SS);
    push16(c, (uint16_t)(c->BP + count_slot));
    loader_call_crt(c, fl, f.at, f.crt_seg, f.fread, ret);
    rt_add_sp(c, fl, 12);
    if (c->AX != 1) {
        loader_stop(c->SS, (uint16_t)(c->BP + f.name_slot), "the bank file holds no item count");
    }
}

void loader_store_table(CpuContext *c, uint32_t bytes, const char *writer, const char *file) {
    c->BX = rt_bp16(c, LOADER_DEST_OFF);
    c->ES = rt_bp16(c, LOADER_DEST_SEG);
    mem_wr16(c->ES, c->BX, c->AX);
    mem_wr16(c->ES, (uint16_t)(c->BX + 2), c->DX);
    loader_require_block(c->DX, c->AX, bytes, writer, file);
}
