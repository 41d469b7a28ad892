// Steps that the picture-bank loaders of the loader library share.
//
// Every build of the loader opens its bank through the C library of its own
// program, keeps the stream in one far variable that it reaches through a
// DGROUP word afresh at every use, and reaches the item table through the
// caller's far-pointer variable ([BP+10] offset, [BP+12] segment) rather than
// through a copy of its own. The steps below do those accesses the way every
// build does them; each build passes its own frame slots, return offsets
// (entry + delta) and poll addresses.
//
// The port adds guards the game's code lacks: a bank that does not open,
// whose count cannot be read, does not fit its length or exceeds what the
// 16-bit arithmetic handles, or whose directory, palette or items cannot be
// read whole (a file cut short: the count it ends with is not the bank's,
// and the directory it points to lies outside the file), ends the run with a
// line naming the file instead of acting on an unread count or on records
// the reads never filled; a refused table ends the run with the C library's
// null-pointer message, naming the file, before anything is written through
// it.
#pragma once

#include <cstdint>

#include "translated/framework/recomp_family.h"

// What a build's steps need of its copy row.
struct BankSite {
    RecompAt at;
    uint16_t crt_seg, sprintf_, fopen, fseek, fread, fmalloc, rewind, fclose;
    uint16_t dgroup;          // DGROUP paragraph, relative
    uint16_t format, mode;    // DGROUP offsets of the name format and the open mode
    uint16_t file_word;       // DGROUP word of g_bank_file's far data
    uint16_t file_far;        // far offset of g_bank_file
    int name_buf;             // frame slot of the name buffer, [BP + name_buf]
    char name[80];            // the file name, kept for the port's messages
};

// A far call of the loader into its C library (no native function: the
// program's shim answers), pushing the return address entry + delta.
void bank_call(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t fn_off, uint16_t delta);

// Pushes a far pointer as the C compiler does: segment word, then offset word.
inline void bank_push_far(CpuContext *c, uint16_t seg, uint16_t off) {
    push16(c, seg);
    push16(c, off);
}

// ES from the DGROUP word that holds a far variable's paragraph.
inline void bank_load_es(CpuContext *c, uint16_t dgroup_word) { c->ES = mem_rd16(c->DS, dgroup_word); }

// Pushes the far pointer held in the far variable at `far_off`, reached
// through `dgroup_word`: the stream argument of every file call, the
// drawing buffer, the palette buffer.
void bank_push_var(CpuContext *c, uint16_t dgroup_word, uint16_t far_off);

inline void bank_push_stream(CpuContext *c, const BankSite &s) { bank_push_var(c, s.file_word, s.file_far); }

// Record `index` of the table the caller's variable points at: its offset in
// AX (returned) and its segment in DX and ES.
uint16_t bank_record(CpuContext *c, uint8_t *fl, uint16_t index);

// sprintf(name buffer, format, the name argument), then fopen(name buffer,
// mode) into g_bank_file. Returns offsets: sprintf, fopen.
void bank_open(CpuContext *c, uint8_t *fl, BankSite &s, uint16_t ret_sprintf, uint16_t ret_fopen);

// fseek(stream, -2L, 2) and fread(SS:[BP + count], 2, 1, stream): the item
// count into its frame slot. A count whose palette, directory of
// `entry_size`-byte entries and count word need more bytes than the file
// holds ends the run, "do2: the length of the picture bank <name> does not
// fit its count of <n>: it holds <length> bytes, and its palette, directory
// and count need <bytes>; the program stops"; so does one of more than
// `max_items` that fits, "...: it holds <length> bytes, and a count above
// <max> is more than the loader's 16-bit sizes allow; the program stops".
void bank_read_count(CpuContext *c, uint8_t *fl, const BankSite &s, int count, uint16_t max_items,
                     uint16_t entry_size, uint16_t ret_seek, uint16_t ret_read);

// After the directory: the items of a whole bank lie back to back from the
// palette's end, and the directory and the count close the file, so it
// holds at least the palette, the items (a packed or stored length, else
// width x height in 16 bits), the directory and the count. Bytes between
// the last item and the directory are never read: a longer bank is whole.
// A shorter one is not what its count says (cut short, its last word is no
// count, or its items would run into its directory): the run ends as
// above, "...and its palette, items, directory and count need <bytes>; the
// program stops". The packed lengths of 8-byte entries are in
// the table at [BP + lengths] (offset) and [BP + lengths + 2] (segment);
// `lengths` 0 takes a 6-byte entry's stored length from its record. No
// register or flag changes.
void bank_check_items(CpuContext *c, const BankSite &s, int count, uint16_t entry_size, int lengths);

// _fmalloc(size), the block in DX:AX; a null block ends the run before
// anything is written through it.
void bank_alloc_table(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t size, uint16_t ret);

// The record table: _fmalloc(10 x count), its far pointer stored through the
// caller's variable.
void bank_alloc_records(CpuContext *c, uint8_t *fl, const BankSite &s, int count, uint16_t ret);

// fseek(stream, -(entry_size x count + 2) sign-extended from 16 bits, 2) and
// the directory loop: per entry, fread(record i, 6, 1, stream), then, when
// `lengths` is set, fread(length table + 2i, 2, 1, stream) with the table at
// [BP + lengths] (offset) and [BP + lengths + 2] (segment). The loop tests
// before every pass and polls at its start. A read that does not deliver its
// item ends the run.
void bank_read_directory(CpuContext *c, uint8_t *fl, const BankSite &s, int count, uint16_t entry_size, int lengths,
                         uint16_t ret_seek, uint16_t ret_entry, uint16_t ret_length, uint32_t poll);

// rewind(stream), then fread(seg:off, 768, 1, stream): the bank's palette. A
// file too short for it ends the run.
void bank_read_palette(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t seg, uint16_t off,
                       uint16_t ret_rewind, uint16_t ret_read);

// The palette merge of the merging builds: colour c of the bank palette in
// the frame buffer at DS:[BP + buffer] replaces colour c of the program's
// palette unless all three bytes are 0; the palette's far pointer is fetched
// from its far variable for every byte, each byte passing through the word
// temporary [BP + temp]. The first pass runs without a test; the loop ends
// when the colour passes 255.
void bank_merge_palette(CpuContext *c, uint8_t *fl, int buffer, uint16_t palette_word, uint16_t palette_far,
                        int temp, uint32_t poll);

// Pushes the pixel buffer of record SI, read afresh from the record.
void bank_push_item_buffer(CpuContext *c, uint8_t *fl);

// fread(record SI's buffer, size, 1, stream); a read that does not deliver
// `size` bytes (size not 0) ends the run.
void bank_read_into_item(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t size, uint16_t ret);

// A packed item: fread(the drawing buffer, packed, 1, stream), then the bank
// unpacker at `unpacker` in the loader's segment with the drawing buffer as
// source, record SI's buffer as destination and `size` as a 32-bit length. A
// packed length above the drawing buffer's 64000 bytes, or packed bytes the
// file does not hold, end the run.
void bank_read_packed_item(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t buffer_word,
                           uint16_t buffer_far, uint16_t unpacker, FarFn unpack, uint16_t packed, uint16_t size,
                           uint16_t ret_read, uint16_t ret_unpack);

// The return offsets of the steps every build with 8-byte entries takes
// before its palette: open, count, the packed-length and record tables, the
// directory.
struct BankHeadRets {
    uint16_t sprintf_, fopen, seek_count, read_count, alloc_lengths, alloc_records, seek_dir, read_entry, read_length;
};

// Those steps: the count at [BP + count], the packed-length table at
// [BP + lengths] (offset) and [BP + lengths + 2] (segment).
void bank_load_head8(CpuContext *c, uint8_t *fl, BankSite &s, int count, int lengths, const BankHeadRets &r,
                     uint16_t max_items, uint32_t poll_dir);

// Item SI of a bank with 8-byte entries, its buffer allocated and DI its
// size: a packed length of 0 reads it raw, any other stages and unpacks it.
struct BankItemRets {
    uint16_t read_raw, read_packed, unpack;
};
void bank_fill_item8(CpuContext *c, uint8_t *fl, const BankSite &s, int lengths, uint16_t buffer_word,
                     uint16_t buffer_far, uint16_t unpacker, FarFn unpack, const BankItemRets &r);

// The end of a build with 8-byte entries: fclose(stream), _ffree(the
// packed-length table), AX = the count, the frame left with RETF.
void bank_finish8(CpuContext *c, uint8_t *fl, const BankSite &s, int count, int lengths, uint16_t ffree,
                  uint16_t ret_fclose, uint16_t ret_ffree);

// fclose(stream).
void bank_close(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t ret);

// Ends the run for a bank whose open failed: "do2: cannot open the picture
// bank <name>: <the host's cause>; the program stops" (without the cause
// where the open's failure was not the host's).
[[noreturn]] void bank_stop_unopened(const char *name);

// Ends the run for a bank whose count is not what its bytes hold: "do2: the
// length of the picture bank <name> does not fit its count of <count>: it
// holds <holds> bytes, and <needs>; the program stops" (the count and the
// directory it leads to are no bank's).
[[noreturn]] void bank_misfit(const BankSite &s, uint16_t count, long holds, const char *needs);

// Ends the run: "do2: <what> the picture bank <name>; the program stops" on
// standard error (the bank named by dos_said_kind), status 1, through the
// exit hook.
[[noreturn]] void bank_fail(const char *what, const char *name);
