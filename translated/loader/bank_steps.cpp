/*
 * Steps for loading a picture bank, run on the emulated CPU: arguments go onto the guest stack,
 * the program's own C-library routine is called, and its result comes back in AX or DX:AX. A load
 * opens the file, reads the item count from its last word, allocates the record table, and reads
 * the directory by seeking back from the end. It then rewinds for the palette and takes the items
 * in file order. The steps share the caller's frame words, the stream variable named by BankSite,
 * and SI as item index. A failing step prints one line and stops the run.
 */
#include "translated/loader/bank_steps.h"

#include <cstdio>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "translated/loader/loader.h"

namespace {

// Bank limits the 16-bit arithmetic sets: a packed item is staged in the
// 64000-byte drawing buffer.
constexpr uint16_t MAX_PACKED = 64000;
// Every bank of this library begins with its 768-byte palette.
constexpr uint16_t BANK_PALETTE = 768;

// The words a line names the bank by: "the picture bank <name>", or the
// name's bytes where it does not print (dos_said_kind).
const char *bank_said(const char *name, char *out, size_t size) {
    return dos_said_kind("the picture bank", "picture bank", name, out, size);
}

// Copies a guest string from the stack frame at BP + at. At most size - 1 characters are taken and
// the result is terminated in either case, so size must be at least 1.
void name_at(const CpuContext *c, int at, char *out, int size) {
    int i = 0;
    for (; i < size - 1; ++i) {
        out[i] = (char)mem_rd8(c->SS, (uint16_t)(c->BP + at + i));
        if (!out[i]) break;
    }
    out[i] = 0;
}

// The length of the bank's file, through g_bank_file; -1 when unknown.
long bank_length(const CpuContext *c, const BankSite &s) { return loader_stream_length(c, s.file_word, s.file_far); }

}  // namespace

// Must not return: the overload below is declared noreturn and ends in this call, and the checks
// rely on it to keep a bad count away from the allocations.
void bank_misfit(const BankSite &s, uint16_t count, long holds, const char *needs) {
    dos_take_short_read(s.name, nullptr, 0);  // this line names the bank
    char bank[DOS_SAID_MAX];
    std::fprintf(stderr, "do2: the length of %s does not fit its count of %u: it holds %ld bytes, and %s; the program "
                 "stops\n", bank_said(s.name, bank, sizeof bank), (unsigned)count, holds, needs);
    loader_stop_run();
}

namespace {

// Turns a byte total into the needs clause. With parts "its palette, directory and count" and
// bytes 850 it reads "its palette, directory and count need 850".
[[noreturn]] void bank_misfit(const BankSite &s, uint16_t count, long holds, uint64_t bytes, const char *parts) {
    char needs[96];
    std::snprintf(needs, sizeof needs, "%s need %llu", parts, (unsigned long long)bytes);
    bank_misfit(s, count, holds, needs);
}

}  // namespace

// fn_off lies in the C-library segment and delta is the return point counted from the copy's
// entry. Arguments must already be pushed, last one first, and the caller drops them afterwards.
void bank_call(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t fn_off, uint16_t delta) {
    loader_call_crt(c, fl, s.at, s.crt_seg, fn_off, delta);
}

void bank_push_var(CpuContext *c, uint16_t dgroup_word, uint16_t far_off) {
    loader_push_far_var(c, dgroup_word, far_off);
}

// Finds a 10-byte record through the caller's table variable, whose far address is the argument at
// BP+10. The offset is returned and also left in AX, with the table's segment in both DX and ES;
// callers use those registers at once. A table at offset 0100h and index 3 give 011Eh.
uint16_t bank_record(CpuContext *c, uint8_t *fl, uint16_t index) {
    c->ES = rt_bp16(c, 12);
    c->BX = rt_bp16(c, 10);
    const uint16_t table_off = mem_rd16(c->ES, c->BX);
    c->DX = mem_rd16(c->ES, (uint16_t)(c->BX + 2));
    c->AX = imul16_2(fl, index, 10);
    c->AX = add16(fl, c->AX, table_off, 0);
    c->ES = c->DX;
    return c->AX;
}

// Formats the file name into the frame buffer from the far argument at BP+6, then opens it. The
// site is not const because its host copy of the name is filled here, and the later steps name the
// bank by it in their messages.
void bank_open(CpuContext *c, uint8_t *fl, BankSite &s, uint16_t ret_sprintf, uint16_t ret_fopen) {
    const uint16_t dgroup = rt_seg(s.dgroup);
    push16(c, rt_bp16(c, 8));
    push16(c, rt_bp16(c, 6));
    bank_push_far(c, dgroup, s.format);
    bank_push_far(c, c->SS, (uint16_t)(c->BP + s.name_buf));
    bank_call(c, fl, s, s.sprintf_, ret_sprintf);
    rt_add_sp(c, fl, 12);
    name_at(c, s.name_buf, s.name, sizeof s.name);

    bank_push_far(c, dgroup, s.mode);
    bank_push_far(c, c->SS, (uint16_t)(c->BP + s.name_buf));
    bank_call(c, fl, s, s.fopen, ret_fopen);
    rt_add_sp(c, fl, 8);
    // The stream goes into the program's own far variable, which bank_length also uses to find the
    // open file. Both halves of the pointer must be zero for the open to count as failed.
    bank_load_es(c, s.file_word);
    mem_wr16(c->ES, s.file_far, c->AX);
    mem_wr16(c->ES, (uint16_t)(s.file_far + 2), c->DX);
    if (c->AX == 0 && c->DX == 0) bank_stop_unopened(s.name);
}

void bank_stop_unopened(const char *name) {
    // The host's cause of the open, where it was the host's; the run ends
    // for it, whether or not the file was named before.
    const char *cause = dos_unopened_claim(name, nullptr);
    // bank_fail ends the run, so past this line cause is a real string.
    if (cause == nullptr) bank_fail("cannot open", name);
    char bank[DOS_SAID_MAX];
    std::fprintf(stderr, "do2: cannot open %s: %s; the program stops\n", bank_said(name, bank, sizeof bank), cause);
    loader_stop_run();
}

// Adds up what the file must hold now that the directory is known; run it after
// bank_read_directory, which fills the tables read here. With 8-byte entries, two items, one
// packed to 100 bytes and one raw at 16 x 8, the sum is 768 + 16 + 2 + 100 + 128 = 1014 bytes.
void bank_check_items(CpuContext *c, const BankSite &s, int count, uint16_t entry_size, int lengths) {
    const long holds = bank_length(c, s);
    const uint16_t n = rt_bp16(c, count);
    // A length that cannot be found out is no error; the check is left out and the reads report
    // their own failures.
    if (holds < 0) return;
    // The items lie back to back from the palette's end, the directory and
    // the count at the file's end.
    const uint16_t table_seg = mem_rd16(rt_bp16(c, 12), (uint16_t)(rt_bp16(c, 10) + 2));
    const uint16_t table_off = mem_rd16(rt_bp16(c, 12), rt_bp16(c, 10));
    // The sum is 64 bits wide because up to 65535 items of up to 65535 bytes each would overflow a
    // 16-bit or 32-bit total.
    uint64_t needs = BANK_PALETTE + (uint64_t)entry_size * n + 2;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t rec = (uint16_t)(table_off + 10 * i);
        const uint16_t pixels = (uint16_t)(mem_rd16(table_seg, rec) * mem_rd16(table_seg, (uint16_t)(rec + 2)));
        // An 8-byte entry's packed length is in the length table, a 6-byte
        // entry's stored length in the record; 0 is a raw item.
        const uint16_t stored = lengths != 0 ? mem_rd16(rt_bp16(c, lengths + 2), (uint16_t)(rt_bp16(c, lengths) + 2 * i))
                                             : mem_rd16(table_seg, (uint16_t)(rec + 4));
        needs += stored != 0 ? stored : pixels;
    }
    // The directory is found from the end alone: bytes between the last
    // item and the directory are never read, and a bank may hold them.
    if (needs > (uint64_t)holds) bank_misfit(s, n, holds, needs, "its palette, items, directory and count");
}

void bank_read_count(CpuContext *c, uint8_t *fl, const BankSite &s, int count, uint16_t max_items,
                     uint16_t entry_size, uint16_t ret_seek, uint16_t ret_read) {
    // fseek(stream, -2, SEEK_END): the offset is a long, so FFFFh is pushed as its high word
    // before FFFEh as its low word. The count is then read straight into the caller's frame word.
    push16(c, 2);
    push16(c, 0xFFFF);
    push16(c, 0xFFFE);
    bank_push_stream(c, s);
    bank_call(c, fl, s, s.fseek, ret_seek);
    rt_add_sp(c, fl, 10);
    bank_push_stream(c, s);
    push16(c, 1);
    push16(c, 2);
    bank_push_far(c, c->SS, (uint16_t)(c->BP + count));
    bank_call(c, fl, s, s.fread, ret_read);
    rt_add_sp(c, fl, 12);
    if (c->AX != 1) bank_fail("cannot read the item count of", s.name);
    // The palette, the directory and the count must fit in the file before
    // the count can be the bank's.
    const uint16_t n = rt_bp16(c, count);
    const long holds = bank_length(c, s);
    // For 8-byte entries and a count of 10 this is 768 + 80 + 2 = 850 bytes.
    const uint64_t needs = BANK_PALETTE + (uint64_t)entry_size * n + 2;
    if (holds >= 0 && needs > (uint64_t)holds) bank_misfit(s, n, holds, needs, "its palette, directory and count");
    // No bank of the game holds that many: a last word past the limit is
    // the count of none, whatever the bytes before it.
    if (n > max_items) {
        char needs[96];
        std::snprintf(needs, sizeof needs, "a count above %u is more than the loader's 16-bit sizes allow",
                      (unsigned)max_items);
        bank_misfit(s, n, holds, needs);
    }
}

// The new block's far pointer stays in DX:AX, so the caller must store it before the next guest
// call.
void bank_alloc_table(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t size, uint16_t ret) {
    push16(c, size);
    bank_call(c, fl, s, s.fmalloc, ret);
    rt_add_sp(c, fl, 2);
}

void bank_alloc_records(CpuContext *c, uint8_t *fl, const BankSite &s, int count, uint16_t ret) {
    // The size is a 16-bit product: 6553 records take 65530 bytes, while 6554 would wrap to 4. The
    // max_items limit given to bank_read_count has to rule such counts out beforehand.
    c->AX = imul16_2(fl, rt_bp16(c, count), 10);
    bank_alloc_table(c, fl, s, c->AX, ret);
    c->ES = rt_bp16(c, 12);
    c->BX = rt_bp16(c, 10);
    mem_wr16(c->ES, c->BX, c->AX);
    mem_wr16(c->ES, (uint16_t)(c->BX + 2), c->DX);
    // Checked here because bank_read_directory has fread write through this pointer next.
    crt_require_dest_from((uint32_t)c->DX << 16 | c->AX, "fread", s.name);
    loader_bank_table(c->DX, c->AX, rt_bp16(c, count), s.name);
}

void bank_read_directory(CpuContext *c, uint8_t *fl, const BankSite &s, int count, uint16_t entry_size, int lengths,
                         uint16_t ret_seek, uint16_t ret_entry, uint16_t ret_length, uint32_t poll) {
    push16(c, 2);
    // The seek offset is -(entry_size * count + 2) from the file's end. Ten 8-byte entries give
    // -82, FFAEh, which CWD widens to a long. This holds while the distance is at most 32768; 4096
    // such entries make 32770, which would come out as +32766, so max_items must stay below that.
    c->AX = imul16_2(fl, rt_bp16(c, count), (uint16_t)-entry_size);
    c->AX = add16(fl, c->AX, 0xFFFE, 0);
    cwd(c);
    push16(c, c->DX);
    push16(c, c->AX);
    bank_push_stream(c, s);
    bank_call(c, fl, s, s.fseek, ret_seek);
    rt_add_sp(c, fl, 10);
    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        // An unsigned test made before the first read, so a count of 0 reads nothing.
        cmp16(fl, c->SI, rt_bp16(c, count));
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, poll);
        bank_push_stream(c, s);
        push16(c, 1);
        // Six bytes of the entry fill the start of the 10-byte record; bytes 6 to 9 are kept for
        // the item's pixel buffer pointer, which bank_push_item_buffer reads.
        push16(c, 6);
        const uint16_t rec = bank_record(c, fl, c->SI);
        bank_push_far(c, c->DX, rec);
        bank_call(c, fl, s, s.fread, ret_entry);
        rt_add_sp(c, fl, 12);
        if (c->AX != 1) bank_fail("cannot read the directory of", s.name);
        // An 8-byte entry's last two bytes go to the length table at 2 * SI. They follow each
        // entry's first six in the file, so the two reads must alternate.
        if (!lengths) continue;
        bank_push_stream(c, s);
        push16(c, 1);
        push16(c, 2);
        c->AX = shl16(fl, c->SI, 1);
        c->AX = add16(fl, c->AX, rt_bp16(c, lengths), 0);
        bank_push_far(c, rt_bp16(c, lengths + 2), c->AX);
        bank_call(c, fl, s, s.fread, ret_length);
        rt_add_sp(c, fl, 12);
        if (c->AX != 1) bank_fail("cannot read the directory of", s.name);
    }
}

// Reads the 768 bytes at the file's start as one block. The stream is then left at the first item,
// and as the item reads do not seek, this must come after the directory and before the items.
void bank_read_palette(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t seg, uint16_t off,
                       uint16_t ret_rewind, uint16_t ret_read) {
    bank_push_stream(c, s);
    bank_call(c, fl, s, s.rewind, ret_rewind);
    rt_add_sp(c, fl, 4);
    bank_push_stream(c, s);
    push16(c, 1);
    push16(c, 0x300);
    bank_push_far(c, seg, off);
    bank_call(c, fl, s, s.fread, ret_read);
    rt_add_sp(c, fl, 12);
    if (c->AX != 1) bank_fail("cannot read the palette of", s.name);
}

// Lays the bank's colours over the palette behind a far pointer variable. An entry with all three
// bytes 0 is skipped and leaves the colour already there. The frame buffer is read through DS, so
// DS must equal SS.
void bank_merge_palette(CpuContext *c, uint8_t *fl, int buffer, uint16_t palette_word, uint16_t palette_far,
                        int temp, uint32_t poll) {
    c->SI = 0;
    do {
        rt_poll_fl(c, fl, poll);
        const uint16_t at = imul16_2(fl, c->SI, 3);
        c->BX = (uint16_t)(c->BP + buffer + at);
        bool black = true;
        // Stops at the first nonzero byte, so a later component is not looked at once the colour
        // is known not to be black.
        for (int k = 0; k < 3 && black; ++k) {
            cmp8(fl, mem_rd8(c->DS, (uint16_t)(c->BX + k)), 0);
            black = cc_e(fl);
        }
        if (!black) {
            for (int k = 0; k < 3; ++k) {
                // Each byte passes through the caller's temp word and the palette pointer is
                // loaded afresh, since ES changes on the way. Entry 5 covers bytes 15 to 17.
                rt_bp_wr16(c, temp, mem_rd8(c->DS, (uint16_t)(c->BP + buffer + at + k)));
                bank_load_es(c, palette_word);
                const uint16_t off = mem_rd16(c->ES, palette_far);
                c->ES = mem_rd16(c->ES, (uint16_t)(palette_far + 2));
                c->BX = (uint16_t)(off + at + k);
                mem_wr8(c->ES, c->BX, rt_bp8(c, temp));
            }
        }
        c->SI = inc16(fl, c->SI);
        // The test is inclusive, so entry 255 is merged too, 256 rounds in all.
        cmp16(fl, c->SI, 0xFF);
    } while (cc_be(fl));
}

// Takes the item from SI and relies on bank_record leaving ES on the table's segment. The record's
// buffer pointer must have been stored before.
void bank_push_item_buffer(CpuContext *c, uint8_t *fl) {
    const uint16_t rec = bank_record(c, fl, c->SI);
    bank_push_far(c, mem_rd16(c->ES, (uint16_t)(rec + 8)), mem_rd16(c->ES, (uint16_t)(rec + 6)));
}

void bank_read_into_item(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t size, uint16_t ret) {
    bank_push_stream(c, s);
    push16(c, 1);
    push16(c, size);
    bank_push_item_buffer(c, fl);
    bank_call(c, fl, s, s.fread, ret);
    rt_add_sp(c, fl, 12);
    // fread of a zero-sized block returns 0, so an empty item is not taken for a failed read.
    if (size != 0 && c->AX != 1) bank_fail("cannot read an item of", s.name);
}

void bank_read_packed_item(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t buffer_word,
                           uint16_t buffer_far, uint16_t unpacker, FarFn unpack, uint16_t packed, uint16_t size,
                           uint16_t ret_read, uint16_t ret_unpack) {
    // Tested before the read, because the packed bytes are staged in the 64000-byte buffer and a
    // longer item would run past its end.
    if (packed > MAX_PACKED) bank_fail("packed item larger than the drawing buffer in", s.name);
    bank_push_stream(c, s);
    push16(c, 1);
    push16(c, packed);
    bank_push_var(c, buffer_word, buffer_far);
    bank_call(c, fl, s, s.fread, ret_read);
    rt_add_sp(c, fl, 12);
    if (c->AX != 1) bank_fail("cannot read an item of", s.name);
    // The unpacker takes its length as a long; size is 16 bits, so the high word is 0.
    push16(c, 0);
    push16(c, size);
    bank_push_item_buffer(c, fl);
    bank_push_var(c, buffer_word, buffer_far);
    // The bank's name is registered just for the unpacker's call and withdrawn afterwards.
    loader_unpacking(s.name);
    rt_call_far_fl(c, fl, unpack, s.at.seg, unpacker, recomp_cs(s.at), recomp_off(s.at, ret_unpack));
    loader_unpacking(nullptr);
    rt_add_sp(c, fl, 12);
}

// Runs the opening steps for banks with 8-byte entries. The count comes first because it sizes
// both tables and places the directory; the length table's pointer is kept in the frame words at
// lengths and lengths + 2. Afterwards the palette is still to be read.
void bank_load_head8(CpuContext *c, uint8_t *fl, BankSite &s, int count, int lengths, const BankHeadRets &r,
                     uint16_t max_items, uint32_t poll_dir) {
    bank_open(c, fl, s, r.sprintf_, r.fopen);
    bank_read_count(c, fl, s, count, max_items, 8, r.seek_count, r.read_count);
    c->AX = shl16(fl, rt_bp16(c, count), 1);
    bank_alloc_table(c, fl, s, c->AX, r.alloc_lengths);
    rt_bp_wr16(c, lengths, c->AX);
    rt_bp_wr16(c, lengths + 2, c->DX);
    crt_require_dest_from((uint32_t)c->DX << 16 | c->AX, "fread", s.name);
    bank_alloc_records(c, fl, s, count, r.alloc_records);
    bank_read_directory(c, fl, s, count, 8, lengths, r.seek_dir, r.read_entry, r.read_length, poll_dir);
    bank_check_items(c, s, count, 8, lengths);
}

// Loads item SI, with its unpacked size in DI. A packed length of 0 marks a raw item, read
// directly into its buffer. Call it for the items in ascending order, since each read goes on
// where the last one ended.
void bank_fill_item8(CpuContext *c, uint8_t *fl, const BankSite &s, int lengths, uint16_t buffer_word,
                     uint16_t buffer_far, uint16_t unpacker, FarFn unpack, const BankItemRets &r) {
    c->ES = rt_bp16(c, lengths + 2);
    c->BX = (uint16_t)(rt_bp16(c, lengths) + 2 * c->SI);
    const uint16_t packed = mem_rd16(c->ES, c->BX);
    cmp16(fl, packed, 0);
    if (cc_ne(fl))
        bank_read_packed_item(c, fl, s, buffer_word, buffer_far, unpacker, unpack, packed, c->DI, r.read_packed,
                              r.unpack);
    else
        bank_read_into_item(c, fl, s, c->DI, r.read_raw);
}

void bank_finish8(CpuContext *c, uint8_t *fl, const BankSite &s, int count, int lengths, uint16_t ffree,
                  uint16_t ret_fclose, uint16_t ret_ffree) {
    bank_close(c, fl, s, ret_fclose);
    bank_push_far(c, rt_bp16(c, lengths + 2), rt_bp16(c, lengths));
    bank_call(c, fl, s, ffree, ret_ffree);
    rt_add_sp(c, fl, 4);
    // The count is the loader's return value, loaded after the last library call because calls
    // return in AX. The record table is not freed here and stays with the caller, and leaving the
    // frame makes this the final step.
    c->AX = rt_bp16(c, count);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void bank_close(CpuContext *c, uint8_t *fl, const BankSite &s, uint16_t ret) {
    bank_push_stream(c, s);
    bank_call(c, fl, s, s.fclose, ret);
    rt_add_sp(c, fl, 4);
}

// Callers do not test for a return. The what text must read on into the bank's name, as in "cannot
// read the palette of".
void bank_fail(const char *what, const char *name) {
    char figures[160], bank[DOS_SAID_MAX];
    bank_said(name, bank, sizeof bank);
    // A read of the bank that came short is this line's cause.
    if (dos_take_short_read(name, figures, sizeof figures))
        std::fprintf(stderr, "do2: %s %s: %s; the program stops\n", what, bank, figures);
    else
        std::fprintf(stderr, "do2: %s %s; the program stops\n", what, bank);
    loader_stop_run();
}
