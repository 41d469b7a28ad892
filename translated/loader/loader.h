// Shared pieces of the game library's loader source file: the bank loaders,
// the unpacker, the bank release and the song reader.
//
// The loaders of one program keep the stream of the bank being read in one
// far variable of the program's far data (g_bank_file), reached through a
// DGROUP word that holds the far data's paragraph; every use reloads ES from
// that word and reads the pointer afresh, as the compiler laid the code out.
//
// Where the game's code would go on with a stale count or write through a
// null block, the loaders end the run instead (loader_stop and
// loader_require_block): the program has no way on without its bank.
#pragma once

#include <cstdint>

#include "translated/framework/recomp_family.h"

// ES from the DGROUP word at DS:word, then the far pointer at ES:off pushed
// as the guest pushes it: segment word, then offset word.
inline void loader_push_far_var(CpuContext *c, uint16_t dgroup_word, uint16_t off) {
    c->ES = mem_rd16(c->DS, dgroup_word);
    push16(c, mem_rd16(c->ES, (uint16_t)(off + 2)));
    c->ES = mem_rd16(c->DS, dgroup_word);
    push16(c, mem_rd16(c->ES, off));
}

// DX:AX into the far variable at ES:off, ES from the DGROUP word.
inline void loader_store_far_var(CpuContext *c, uint16_t dgroup_word, uint16_t off) {
    c->ES = mem_rd16(c->DS, dgroup_word);
    mem_wr16(c->ES, off, c->AX);
    mem_wr16(c->ES, (uint16_t)(off + 2), c->DX);
}

// Far call into the program's C library; no native function: the shim
// registered at the address answers. The return address is CS:entry+delta.
inline void loader_call_crt(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t crt_off,
                            uint16_t delta) {
    rt_call_far_fl(c, fl, nullptr, crt_seg, crt_off, recomp_cs(at), recomp_off(at, delta));
}

// Ends the run: "do2: <file>: <cause>; the program stops" on standard error,
// then status 1 through the DOS exit hook (or exit). The file name is the
// NUL-terminated guest string at seg:off (at most 63 characters are shown).
[[noreturn]] void loader_stop(uint16_t name_seg, uint16_t name_off, const char *cause);
// The same for a file that did not open: "do2: <file>: <what>: <host's
// cause>; the program stops", the cause of the guest's open of that name
// (dos_unopened_claim, which counts the file as named), or without it where
// the open was not the host's. Said even where the file was named before:
// the run ends for it.
[[noreturn]] void loader_stop_unopened(uint16_t name_seg, uint16_t name_off, const char *what);
// The same for a block the heap refused: where the program file's header
// left the heap too small, the line names that file first, as the cause
// (heap_report_refusal).
[[noreturn]] void loader_stop_refused(uint16_t name_seg, uint16_t name_off, const char *cause);
// A song whose buffer the heap refused, so that its file is never read and
// the program goes on without it (`outcome`): "do2: no memory for the song
// <file>; <outcome>", the heap's cause in it as heap_report_refusal gives it
// (the program file whose header left the heap too small, or the file whose
// load filled its list of blocks, and the refusal). The file is the guest
// string at seg:off.
void loader_song_refused(uint16_t name_seg, uint16_t name_off, const char *outcome);

// Where the program goes on without a file it could not open or read (a
// font, a palette, an animation, the game-state record): "do2: <file>
// <what>" on standard error, once per file name and program run. The name is
// the NUL-terminated guest string at seg:off.
void loader_note_file(uint16_t name_seg, uint16_t name_off, const char *what);
// The same for a file name the port holds: "do2: <name> <what>", once per
// name and `what` in a program run.
void loader_note_name(const char *name, const char *what);
// The same, once per name and `key` in a program run: a line whose `what`
// carries figures only the first time it is due (the cut of a read, taken
// once) is said once all the same.
void loader_note_name_keyed(const char *name, const char *key, const char *what);

// The bank file whose packed items the unpacker takes next, named by the
// bank loaders around each call ("" or null: none); the unpacker's line for
// an item that runs on past 64 KiB of packed data names it, once per bank
// file and program run (loader_note_overrun).
void loader_unpacking(const char *bank);
void loader_note_overrun();

// Where the program goes on without a file that did not open: "do2: <file>
// cannot be opened: <host's cause>; <outcome>", the cause as
// loader_stop_unopened finds it, once per file and program run; nothing
// where a file that is there and does not open was named before in this
// process, by the file layer or another reader (dos_unopened_claim), unless
// the outcome is LOADER_STOPS: the run ends for it.
// True where the line was said.
bool loader_note_unopened(uint16_t name_seg, uint16_t name_off, const char *outcome);

// A song that is not played, on standard error: "do2: song file <file>
// cannot be read: <host's cause>; <outcome>" where the file did not open
// (the cause as loader_note_unopened finds it, left out where the open was
// not the host's, nothing where it was named before as there), "do2: song
// file <file> does not decode to a song; <outcome>" where it opened, once
// per file and line in a program run (a song the player asks for again and
// again is named once). The name is the guest string at seg:off.
void loader_note_song(uint16_t name_seg, uint16_t name_off, bool opened, const char *outcome);
// A song file that opened and gives no song: "do2: song file <file>
// <fault>; <outcome>", once per file and line in a program run. A read of a
// length its reader knows that came short of it and still waits is the
// line's cause, its figures said after the fault (": it holds 3 bytes,
// fewer than its record of 41"), and not said again.
void loader_note_song_fault(uint16_t name_seg, uint16_t name_off, const char *fault, const char *outcome);

// A needed file that did not open, named (loader_note_unopened) before the
// program's own message ends the run.
constexpr const char *LOADER_STOPS = "the program stops";

// What the program does where a font or a palette file did not open.
constexpr const char *LOADER_NO_FONT = "the text is drawn without a font";
constexpr const char *LOADER_NO_PALETTE = "the palette stays as it was";
// What the program does where its item bank gives no directory.
constexpr const char *LOADER_NO_ITEMS = "the items keep the sizes they had";
// What the program does where a file it reads without checking gives nothing.
constexpr const char *LOADER_GOES_ON = "the program goes on without it";
// Where a voice clip file did not open or holds no sound (the same words as
// the disk-voice driver's line, machine/ctvoice.h).
constexpr const char *LOADER_CLIP_NOT_PLAYED = "the clip is not played";
// Where the clip loader read nothing into the clip buffer.
constexpr const char *LOADER_CLIP_BUFFER_KEPT = "the clip buffer keeps what it held";

// Whether a line about the clip file named by the guest string at seg:off is
// due (voc_first_note, machine/voice_clip.h): a damaged clip file is named
// once in a program run, whichever reader meets it first.
bool loader_clip_note_due(uint16_t name_seg, uint16_t name_off);
// A clip whose name entry at seg:off is empty names no file: "do2: <kind>
// clip <n> has an empty file name; <outcome>", once per clip in a program
// run. False, and nothing said, where the entry names a file.
bool loader_note_clip_unnamed(uint16_t name_seg, uint16_t name_off, const char *kind, uint16_t n,
                              const char *outcome);

// The common case: "cannot be opened: <cause>; the program goes on without it".
void loader_note_missing(uint16_t name_seg, uint16_t name_off);

// Where a program that writes its record back (`writes_back`) goes on
// without the record file, whose place holds what it cannot write either
// (dos_unopened_unwritable): "...; the program goes on without it and does
// not save it", the one line for that file, the write's own lines then left
// unsaid; any other record file that did not open as loader_note_missing.
void loader_note_record_unopened(uint16_t name_seg, uint16_t name_off, bool writes_back);
constexpr const char *LOADER_GOES_ON_UNSAVED = "the program goes on without it and does not save it";
// The same for a file the program writes back that a first run does not
// find (the high-score table, which the program's save makes): named only
// where its place holds what the program can neither read nor write (a
// folder, a link loop, a file it may not read, no regular file), with that
// line's words; nothing where nothing is there or a link leads to a name
// that is not there, whose save then makes the file.
void loader_note_table_unopened(uint16_t name_seg, uint16_t name_off);

// After the fread of one record of `record` bytes: where the file it read
// (crt_last_read_name) held fewer, it is named once with the bytes it held
// (dos_note_short_record). A read from no stream says nothing: the open
// named the file.
void loader_note_short_record(uint32_t record);
// The same for a record read in several freads from the start of one file
// (the high-score table's fields): `got` the bytes they delivered together.
void loader_note_short_record(uint32_t got, uint32_t record);

// After the first read from the start of a file the program goes on
// without (a font, a palette, an animation): where that read delivered no
// byte from the file it opened (crt_last_read_name), "do2: <file> is empty;
// <outcome>", once per file and program run. A read from no stream says
// nothing: the open named the file.
void loader_note_empty(const char *outcome);

// The picture bank whose record table (`count` records of 10 bytes: width,
// height, third word, far pixel pointer) a bank loader placed at seg:off in
// this program run, by the name it opened; a later table at the same
// address replaces it, a new program run forgets them all.
void loader_bank_table(uint16_t seg, uint16_t off, uint16_t count, const char *name);
// Before a routine divides by the size word `field` (0 the width, 2 the
// height) of the bank record at seg:off, which holds `size`: where the size
// is 0 and the record lies a whole number of records above a table a bank
// loader placed in its segment (the nearest such table), the bank cannot
// serve the stage, and the run ends with status 1 after one line: "do2:
// <bank>: item <n> of the picture bank is 0 pixels wide (high), and the
// stage divides by it; the program stops", or, for a record past the
// table's end, "do2: <bank>: the stage takes item <n> of the picture bank,
// which holds <count>; the program stops". A zero size from anywhere else
// is left to the division, which faults as the guest's does.
void loader_require_size(uint16_t seg, uint16_t off, uint16_t field, uint16_t size);

// Ends the run with status 1 after the caller printed its message.
[[noreturn]] void loader_stop_run();

// The length of the file of the stream held in the far variable at far
// offset `var` (its paragraph in the DGROUP word DS:word), or -1 when the
// variable holds no open stream. No register changes.
long loader_stream_length(const CpuContext *c, uint16_t word, uint16_t var);

// An item file whose items lie back to back from its start, and a
// directory of `count` entries of `entry` bytes at its end: `items` bytes of
// items in all. The directory is found from the end alone, and bytes
// between the last item and the directory are never read, so a longer file
// is whole; a shorter one is not what its directory says (cut short, its
// directory is no directory, or its items would run into it): the run ends,
// "do2: <file>: the length of the item file does not fit its count of
// <count>: it holds <length> bytes, and its items and directory need
// <bytes>; the program stops". The name is the guest string at seg:off;
// nothing is done for a length of -1 (no stream) or 0 (an empty file, which
// gave no directory: its reader names it as empty).
void loader_require_item_fit(uint16_t name_seg, uint16_t name_off, long length, uint32_t count, uint32_t entry,
                             uint64_t items);

// The key of a scrambled song: a song decodes to a Standard MIDI File, so
// byte 0 of the `delivered` bytes at seg:off XOR 'M' gives the key, which
// holds only when bytes 1-3 then read "Thd". False when no key does (fewer
// than four bytes, or not a song). Every song reader takes its key here, and
// so here the player learns the bytes the reader loaded (song_loaded, with
// `asked` as there).
bool song_key(uint16_t seg, uint16_t off, uint16_t delivered, uint8_t *key, uint16_t asked = 0);

// The song bytes a song reader loaded in this program run: `bytes` bytes at
// seg:off, read from the file of the last fread. A later load at the same
// address replaces the record; a new program run forgets them all. Most
// song readers read to the end of the file into their buffer on purpose
// (`asked` 0): the read is no short read of a file cut short
// (dos_forget_short_read); the song rules tell what a song cut short does.
// A reader that reads the length its own table gives passes it as `asked`:
// a read of it that delivers less names the file by the short-read rule
// (song_started_cut). With DO2_TRACE_IO set, prints "song(\"<file>\")
// <bytes> bytes" to standard error.
void song_loaded(uint16_t seg, uint16_t off, uint32_t bytes, uint32_t asked = 0);

// The loaded song bytes from seg:off on, within the record of a load in the
// same segment (a player's positions keep their song's segment and move by
// their offset word alone): in the started song's segment, within the load
// that holds the song (0 before or past it), SONG_ANY_BYTES when no recorded
// load holds it; in another segment, 0 when seg:off lies before or past every
// load in that segment, SONG_ANY_BYTES when no song was loaded in it.
constexpr uint32_t SONG_ANY_BYTES = 0xFFFFFFFFu;
uint32_t song_bytes_left(uint16_t seg, uint16_t off);

// The song the player starts from seg:off (its header loader's argument).
// From then on in this program run, a position in that segment is bounded by
// the recorded load that holds the song, and reads as unbounded when no
// recorded load holds it.
void song_started(uint16_t seg, uint16_t off);

// The file the started song was read from (the stream of the fread just
// before its load was recorded), "" when no recorded load holds the song or
// its file is not known.
const char *song_started_name();

// Whether the started song was read at a length its reader knows and
// delivered less: the short-read rule names its file for the cut, so the
// song rules' line for a track that ends with the bytes is not said too.
bool song_started_cut();

// Forgets every record, as when guest memory is cleared.
void song_loads_forget();

// The bytes the last fread delivered into guest memory (at most FFFFh), given
// the `items` of `size` bytes it counted: for the song readers, whose song is
// as long as the bytes that arrived, in whatever form the read asked for
// them. A read of one item of the buffer's size counts no item for a short
// file, and the buffer's size is no measure of the file: the C library's
// count of bytes (crt_last_read_bytes) holds the whole items and what
// arrived of the next. `reads_before` is song_read_mark() taken before the
// read: a read the C library did not count (a routine standing in for fread)
// is taken as its whole items, whatever an earlier read left in the count.
uint16_t song_read_bytes(uint32_t reads_before, uint16_t items, uint16_t size);
uint32_t song_read_mark();

// Whether the `n` bytes at seg:off (the offset wrapping in its segment) are
// loaded song bytes in the sense of song_bytes_left.
inline bool song_bytes_loaded(uint16_t seg, uint16_t off, uint32_t n) { return song_bytes_left(seg, off) >= n; }

// A song buffer that the song file reader left unread in this program run
// (the file was missing or did not decode): its far address is kept until a
// later read fills that buffer, so that the song player never plays what the
// buffer happened to hold. A new program run forgets it.
void song_buffer_mark(uint32_t buffer, bool unread);
bool song_buffer_unread(uint32_t buffer);

// The guest string at seg:off into buf (at most size - 1 characters).
void loader_guest_name(uint16_t seg, uint16_t off, char *buf, int size);

// A block the loader is about to write `bytes` bytes through: a null far
// pointer ends the run with the C library's null-pointer message naming
// `writer` and, when known, the `file` the bytes come from, before anything
// reaches the interrupt table.
void loader_require_block(uint16_t seg, uint16_t off, uint32_t bytes, const char *writer,
                          const char *file = nullptr);

// The name of the stream held in the far variable at far offset `var`, its
// paragraph in the DGROUP word DS:word (g_bank_file and its kind), as the
// program opened it; null when the variable holds no open stream. No
// register changes.
const char *loader_stream_name(const CpuContext *c, uint16_t word, uint16_t var);

// One record of a list bank (entry-list items, frame-bank frames): a 6-byte
// header read into the record, whose byte 0 counts the 9-byte entries m; a
// block of 9m bytes from _fmalloc, kept in the frame slot [BP+block_slot]
// (offset word, segment word above it) and stored at record bytes 6-9; then
// m entries of 9 bytes read into the block. The record is found afresh by
// `record` (ES:BX) before every use; the stream is pushed from g_bank_file
// for each read.
struct LoaderListRecord {
    RecompAt at;
    uint16_t crt_seg, fread, fmalloc;
    uint16_t ret_header, ret_alloc, ret_entries;  // return deltas from the entry
    uint16_t bank_file_word, bank_file;
    int block_slot;
    const char *writer;  // named when the block is null
    void (*record)(CpuContext *c, uint8_t *fl);
};

void loader_read_list_record(CpuContext *c, uint8_t *fl, const LoaderListRecord &r);

// The opening every bank loader of the file shares: sprintf the file name
// into the frame's 20-byte buffer from the program's format and the two name
// words at [BP+6] and [BP+8], fopen it with the mode 7 bytes after the
// format, the stream into g_bank_file. A file that does not open ends the run.
struct LoaderBankFile {
    RecompAt at;
    uint16_t crt_seg, sprintf, fopen, fread;
    uint16_t dgroup, format;             // relative DGROUP paragraph, format offset
    uint16_t bank_file_word, bank_file;  // g_bank_file
    int name_slot;                       // [BP+name_slot]: the name buffer
    uint16_t ret_sprintf, ret_fopen;     // return deltas from the entry
};

enum : uint16_t { LOADER_MODE_AFTER_FORMAT = 7 };
enum : int { LOADER_NAME_LO = 6, LOADER_NAME_HI = 8, LOADER_DEST_OFF = 10, LOADER_DEST_SEG = 12 };

void loader_open_bank(CpuContext *c, uint8_t *fl, const LoaderBankFile &f);

// fread(&[BP+count_slot], 2, 1, g_bank_file); a file without the count
// word ends the run.
void loader_read_count(CpuContext *c, uint8_t *fl, const LoaderBankFile &f, uint16_t ret, int count_slot);

// DX:AX, a block just allocated, into the caller's variable that [BP+10] and
// [BP+12] point at; a null block with `bytes` to write through it ends the
// run, naming `file`.
void loader_store_table(CpuContext *c, uint32_t bytes, const char *writer, const char *file);

