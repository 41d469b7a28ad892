// The song file reader of the prologue programs.
//
// read_song(int n): fopen the file g_song_names[n] names, fread
// g_song_lengths[n] bytes (one-byte elements) into the 40000-byte buffer
// g_song_buffer points at, undo the one-byte XOR scrambling in place with
// one poll per byte, fclose. Every far item is reached through its own DGROUP
// word, reloaded at every use.
//
// The key is never built in: a song decodes to a Standard MIDI File, so
// byte 0 XOR 'M' gives the key, which holds only when bytes 1-3 then read
// "Thd" (a plain song gives key 0). Only the bytes the read delivered are
// unscrambled; a file that is missing or does not decode is left as read,
// with one line on standard error naming it, and the buffer is marked
// unread so that the song player does not play it. A length of 0 reads
// nothing and changes no byte of the buffer: a song an earlier read left
// there plays again; a buffer that holds none is marked unread and the file
// named for its table's length. A song number beyond the name
// table's 78 rows ends the run; a length above the buffer's 40000 bytes is
// read only as far as the buffer goes.
#include <cstdio>
#include <cstdlib>

#include "translated/loader/loader.h"
#include "machine/crt_stream.h"
#include "machine/dos_file.h"
#include "runtime/runner.h"
#include "translated/framework/recomp_decls.h"

namespace {

enum SongRoles : uint8_t {
    SONG_NUMBER_IN_SI,  // SI the song number, DI the byte counter
    SONG_NUMBER_IN_DI,  // DI the song number, SI the byte counter
};

struct SongFileCopy {
    RecompAt at;
    uint16_t dgroup, crt_seg, fopen, fread, fclose, mode;
    uint16_t names_word, lengths_word, buffer_word, names, buffer;
    uint8_t roles;
};

enum : uint16_t {
    SONG_RET_FOPEN = 0x2D,
    SONG_RET_FREAD = 0x60,
    SONG_RET_FCLOSE = 0xA4,
    SONG_POLL = 0x96,
    SONG_LENGTHS_AFTER_NAMES = 312,  // the length table follows room for 78 names
    SONG_NAMES = 78,
    SONG_BUFFER_BYTES = 40000,
};

enum : int { SONG_NUMBER = 6, STREAM_OFF = -4, STREAM_SEG = -2 };

bool song_load_held(uint16_t seg, uint16_t off);

uint16_t &number_reg(CpuContext *c, const SongFileCopy *k) { return k->roles == SONG_NUMBER_IN_DI ? c->DI : c->SI; }
uint16_t &counter_reg(CpuContext *c, const SongFileCopy *k) { return k->roles == SONG_NUMBER_IN_DI ? c->SI : c->DI; }

void song_file_body(CpuContext *c, const SongFileCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    number_reg(c, k) = rt_bp16(c, SONG_NUMBER);
    const uint16_t n = number_reg(c, k);
    if (n >= SONG_NAMES) {
        std::fprintf(stderr, "do2: song %u lies beyond the song table; the program stops\n", n);
        loader_stop_run();
    }
    const uint16_t name_at = (uint16_t)(k->names + 4 * n);
    const uint16_t length_at = (uint16_t)(k->names + SONG_LENGTHS_AFTER_NAMES + 2 * n);

    // fopen(g_song_names[n], mode)
    push16(c, rt_seg(k->dgroup));
    push16(c, k->mode);
    loader_push_far_var(c, k->names_word, name_at);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fopen, SONG_RET_FOPEN);
    rt_add_sp(c, fl, 8);
    rt_bp_wr16(c, STREAM_OFF, c->AX);
    rt_bp_wr16(c, STREAM_SEG, c->DX);
    const bool opened = c->AX || c->DX;

    // fread(g_song_buffer, 1, length, stream), at most the buffer.
    push16(c, rt_bp16(c, STREAM_SEG));
    push16(c, rt_bp16(c, STREAM_OFF));
    c->ES = mem_rd16(c->DS, k->lengths_word);
    uint16_t length = mem_rd16(c->ES, length_at);
    if (length > SONG_BUFFER_BYTES) length = SONG_BUFFER_BYTES;
    push16(c, length);
    push16(c, 1);
    loader_push_far_var(c, k->buffer_word, k->buffer);
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fread, SONG_RET_FREAD);
    rt_add_sp(c, fl, 12);
    const uint16_t delivered = c->AX < length ? c->AX : length;

    c->ES = mem_rd16(c->DS, k->buffer_word);
    const uint16_t buffer_seg = mem_rd16(c->ES, (uint16_t)(k->buffer + 2)), buffer_off = mem_rd16(c->ES, k->buffer);
    const uint32_t buffer = (uint32_t)buffer_seg << 16 | buffer_off;
    uint8_t key = 0;
    bool decodes = false;
    if (length == 0) {
        // Nothing asked, nothing read: the buffer keeps the song an earlier
        // read left in it, which plays again; one that holds none is no song.
        if (!song_load_held(buffer_seg, buffer_off)) {
            song_buffer_mark(buffer, true);
            c->ES = mem_rd16(c->DS, k->names_word);
            const uint16_t name_seg = mem_rd16(c->ES, (uint16_t)(name_at + 2)), name_off = mem_rd16(c->ES, name_at);
            if (opened)
                loader_note_song_fault(name_seg, name_off, "is read for no bytes: its song table gives it a length of 0",
                                       "the song is not played");
            else
                loader_note_song(name_seg, name_off, opened, "the song is not played");
        }
    } else {
        // A read of the length the table gives: one that delivers less is a
        // file cut short, named as any such read is.
        decodes = song_key(buffer_seg, buffer_off, delivered, &key, length);
        song_buffer_mark(buffer, !decodes);
        if (!decodes) {
            c->ES = mem_rd16(c->DS, k->names_word);
            loader_note_song(mem_rd16(c->ES, (uint16_t)(name_at + 2)), mem_rd16(c->ES, name_at), opened,
                             "the song is not played");
        }
    }

    // Unscramble the bytes read, one poll per byte.
    if (decodes) {
        for (counter_reg(c, k) = 0; counter_reg(c, k) < delivered;) {
            c->ES = mem_rd16(c->DS, k->buffer_word);
            c->BX = mem_rd16(c->ES, k->buffer);
            c->CX = mem_rd16(c->ES, (uint16_t)(k->buffer + 2));
            c->ES = c->CX;
            c->BX = add16(fl, c->BX, counter_reg(c, k), 0);
            mem_wr8(c->ES, c->BX, xor8(fl, mem_rd8(c->ES, c->BX), key));
            rt_poll_fl(c, fl, recomp_image(k->at, SONG_POLL));
            counter_reg(c, k) = inc16(fl, counter_reg(c, k));
        }
    }

    push16(c, rt_bp16(c, STREAM_SEG));
    push16(c, rt_bp16(c, STREAM_OFF));
    loader_call_crt(c, fl, k->at, k->crt_seg, k->fclose, SONG_RET_FCLOSE);
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// The loads of this program run, one record per buffer address. A program
// loads a few songs at most; past the table a new load takes the oldest
// record's place.
namespace {
struct SongLoad {
    uint16_t seg, off;
    uint32_t bytes;
    char name[64];  // the file the reader read the bytes from, "" when unknown
    bool cut;       // read at a length its reader knows, and delivered less
};
constexpr int SONG_LOADS = 16;
SongLoad g_song_loads[SONG_LOADS];
int g_song_load_count, g_song_load_next;
uint32_t g_song_load_run;  // g_program_runs + 1 of the records; 0: none
// The song the player's header loader last took, in this run.
bool g_song_started;
uint16_t g_song_start_seg, g_song_start_off;

void song_loads_for_this_run() {
    if (g_song_load_run != g_program_runs + 1) {
        g_song_load_run = g_program_runs + 1;
        g_song_load_count = 0;
        g_song_load_next = 0;
        g_song_started = false;
    }
}

// The load that holds the started song: the one at its very address (also a
// load of no bytes), else one whose bytes hold its first byte; null when no
// recorded load does.
const SongLoad *started_song_load() {
    const SongLoad *inside = nullptr;
    for (int i = 0; i < g_song_load_count; ++i) {
        const SongLoad &l = g_song_loads[i];
        if (l.seg != g_song_start_seg) continue;
        if (l.off == g_song_start_off) return &l;
        if ((uint16_t)(g_song_start_off - l.off) < l.bytes) inside = &l;
    }
    return inside;
}

// Whether the buffer at seg:off holds a song a reader loaded in this run
// that the player may play: a load of bytes recorded there, the buffer not
// left unread since.
bool song_load_held(uint16_t seg, uint16_t off) {
    song_loads_for_this_run();
    for (int i = 0; i < g_song_load_count; ++i) {
        const SongLoad &l = g_song_loads[i];
        if (l.seg == seg && l.off == off) return l.bytes != 0 && !song_buffer_unread((uint32_t)seg << 16 | off);
    }
    return false;
}
}  // namespace

void song_loads_forget() {
    g_song_load_run = 0;
    g_song_load_count = 0;
    g_song_load_next = 0;
    g_song_started = false;
}

void song_started(uint16_t seg, uint16_t off) {
    song_loads_for_this_run();
    g_song_started = true;
    g_song_start_seg = seg;
    g_song_start_off = off;
}

void song_loaded(uint16_t seg, uint16_t off, uint32_t bytes, uint32_t asked) {
    song_loads_for_this_run();
    int slot = -1;
    for (int i = 0; i < g_song_load_count && slot < 0; ++i)
        if (g_song_loads[i].seg == seg && g_song_loads[i].off == off) slot = i;
    if (slot < 0) {
        slot = g_song_load_count < SONG_LOADS ? g_song_load_count++ : g_song_load_next;
        if (g_song_load_count == SONG_LOADS) g_song_load_next = (slot + 1) % SONG_LOADS;
    }
    SongLoad &l = g_song_loads[slot];
    l.seg = seg;
    l.off = off;
    l.bytes = bytes;
    // Every song reader reads its song with one fread just before. Read to
    // the end of the file into its buffer, a song cut short is the song
    // rules' to tell, never the short-read rule's; read at a length its
    // reader knows, the read that delivers less names the file.
    std::snprintf(l.name, sizeof l.name, "%s", crt_last_read_name());
    l.cut = asked != 0 && bytes < asked;
    if (asked == 0) dos_forget_short_read(l.name);
    char said[DOS_SAID_MAX];
    if (dos_trace_io())
        std::fprintf(stderr, "song(\"%s\") %u bytes\n", dos_said_name("file", l.name, said, sizeof said),
                     (unsigned)bytes);
}

const char *song_started_name() {
    song_loads_for_this_run();
    const SongLoad *l = g_song_started ? started_song_load() : nullptr;
    return l ? l->name : "";
}

bool song_started_cut() {
    song_loads_for_this_run();
    const SongLoad *l = g_song_started ? started_song_load() : nullptr;
    return l && l->cut;
}

uint32_t song_read_mark() { return crt_reads_counted(); }

uint16_t song_read_bytes(uint32_t reads_before, uint16_t items, uint16_t size) {
    const uint32_t whole = (uint32_t)items * size, arrived = crt_last_read_bytes();
    const bool counted = crt_reads_counted() != reads_before;
    const uint32_t bytes = counted && arrived >= whole && arrived - whole < size ? arrived : whole;
    return (uint16_t)(bytes < 0xFFFFu ? bytes : 0xFFFFu);
}

uint32_t song_bytes_left(uint16_t seg, uint16_t off) {
    song_loads_for_this_run();
    // The started song's positions keep its segment: they are bounded by the
    // load that holds it, and not at all when no recorded load holds it (a
    // buffer no song reader filled, beside one that a reader did).
    if (g_song_started && seg == g_song_start_seg) {
        const SongLoad *l = started_song_load();
        if (!l) return SONG_ANY_BYTES;
        const uint16_t rel = (uint16_t)(off - l->off);
        return rel < l->bytes ? l->bytes - rel : 0;
    }
    bool in_segment = false;
    uint32_t left = 0;
    for (int i = 0; i < g_song_load_count; ++i) {
        const SongLoad &l = g_song_loads[i];
        if (l.seg != seg) continue;
        in_segment = true;
        const uint16_t rel = (uint16_t)(off - l.off);
        if (rel < l.bytes && l.bytes - rel > left) left = l.bytes - rel;
    }
    return in_segment ? left : SONG_ANY_BYTES;
}

// The key that turns the first four bytes of the buffer into "MThd"; false
// when no key does. The bytes delivered are the song's loaded bytes.
bool song_key(uint16_t seg, uint16_t off, uint16_t delivered, uint8_t *key, uint16_t asked) {
    song_loaded(seg, off, delivered, asked);
    if (delivered < 4) return false;
    const uint8_t k = (uint8_t)(mem_rd8(seg, off) ^ 'M');
    static const char kRest[] = "Thd";
    for (int i = 0; i < 3; ++i)
        if ((uint8_t)(mem_rd8(seg, (uint16_t)(off + 1 + i)) ^ k) != (uint8_t)kRest[i]) return false;
    *key = k;
    return true;
}

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SongFileCopy, song_file_body, prog, seg, off, __VA_ARGS__)
#include "translated/loader/song_file.inc"
#undef RECOMP_COPY
