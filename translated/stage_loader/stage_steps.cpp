/*
 * Runs each loading step as far calls on the CPU context: arguments go on its stack from last to
 * first, results come back in AX or DX:AX, and the step itself takes its arguments off again. The
 * files share one stream variable, so a file has to be opened, read and closed before the next
 * open overwrites it. The loop index and the scan's maximum live in the caller's BP frame, which
 * must already be entered with at least 8 bytes of locals. Song, records and scan use the same
 * index word, so they can follow one another but not nest.
 */
#include "translated/stage_loader/stage_steps.h"

#include "translated/loader/loader.h"

namespace {

inline uint16_t dgroup(const StageEnv &e) { return rt_seg(e.f.dgroup); }

void call_crt(CpuContext *c, uint8_t *fl, const StageEnv &e, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, e.f.crt_seg, off, recomp_cs(e.at), ret);
}

// Segment first, then offset, so that the pointer lies on the downward-growing stack as a
// little-endian far pointer. It is read from the variable anew for each call.
void push_stream(CpuContext *c, const StageEnv &e) {
    const uint16_t seg = stage_seg(c, e, e.f.stream_word);
    push16(c, mem_rd16(seg, (uint16_t)(e.f.stream + 2)));
    push16(c, mem_rd16(seg, e.f.stream));
}

// fopen(name, mode) into the stream variable; a file that does not open
// ends the run.
void open_file(CpuContext *c, uint8_t *fl, const StageEnv &e, uint16_t name, uint16_t mode, uint16_t ret) {
    push16(c, dgroup(e));
    push16(c, mode);
    push16(c, dgroup(e));
    push16(c, name);
    call_crt(c, fl, e, e.f.fopen, ret);
    rt_add_sp(c, fl, 8);
    const uint16_t seg = stage_seg(c, e, e.f.stream_word);
    // The result is stored before it is tested, as the later reads and the close take the stream
    // from this variable and not from DX:AX.
    mem_wr16(seg, e.f.stream, c->AX);
    mem_wr16(seg, (uint16_t)(e.f.stream + 2), c->DX);
    if (c->AX == 0 && c->DX == 0) loader_stop_unopened(dgroup(e), name, "the file cannot be opened");
}

// _fmalloc(bytes) into DX:AX; a refused block ends the run naming the file
// whose data it was to hold.
void alloc(CpuContext *c, uint8_t *fl, const StageEnv &e, uint16_t bytes, uint16_t ret, uint16_t name) {
    push16(c, bytes);
    call_crt(c, fl, e, e.f.fmalloc, ret);
    rt_add_sp(c, fl, 2);
    if (c->AX == 0 && c->DX == 0) loader_stop_refused(dgroup(e), name, "no memory is left for its data");
}

// fread(seg:off, size, 1, stream).
void read_item(CpuContext *c, uint8_t *fl, const StageEnv &e, uint16_t seg, uint16_t off, uint16_t size,
               uint16_t ret) {
    // The stream goes first because it is fread's last argument. With a count of 1, AX comes back
    // as 1 for a whole item and 0 for a short one, so it cannot tell how many bytes arrived.
    push_stream(c, e);
    push16(c, 1);
    push16(c, size);
    push16(c, seg);
    push16(c, off);
    call_crt(c, fl, e, e.f.fread, ret);
    rt_add_sp(c, fl, 12);
}

void close_file(CpuContext *c, uint8_t *fl, const StageEnv &e, uint16_t ret) {
    push_stream(c, e);
    call_crt(c, fl, e, e.f.fclose, ret);
    rt_add_sp(c, fl, 4);
}

}  // namespace

// Yields a segment value, not an address: either the word at DS:word or the fixed far data
// segment. DS must therefore hold the program's data segment whenever word is not 0.
uint16_t stage_seg(const CpuContext *c, const StageEnv &e, uint16_t word) {
    return word ? mem_rd16(c->DS, word) : rt_seg(e.f.far_seg);
}

// Pushes and removes nothing: a caller with arguments does both around this call. The return
// address is the loader's own code segment with to.ret.
void stage_call(CpuContext *c, uint8_t *fl, const StageEnv &e, StageCall to) {
    rt_call_far_fl(c, fl, nullptr, to.seg, to.off, recomp_cs(e.at), to.ret);
}

void stage_graphics(CpuContext *c, uint8_t *fl, const StageEnv &e, StageCall setup, uint16_t font) {
    push16(c, 0);
    push16(c, dgroup(e));
    push16(c, font);
    stage_call(c, fl, e, setup);
    rt_add_sp(c, fl, 6);
}

// Allocates, reads, finds the key and then decodes in place. The far pointer is stored in the
// song's variable first, and each later access goes through that variable.
void stage_song(CpuContext *c, uint8_t *fl, const StageEnv &e, const StageSong &s) {
    alloc(c, fl, e, s.bytes, s.ret_alloc, s.name);
    uint16_t seg = stage_seg(c, e, s.word);
    mem_wr16(seg, s.var, c->AX);
    mem_wr16(seg, (uint16_t)(s.var + 2), c->DX);
    open_file(c, fl, e, s.name, s.mode, s.ret_open);
    seg = stage_seg(c, e, s.word);
    // The mark is taken before the read and evaluated right after it, while AX still holds fread's
    // result.
    const uint32_t reads = song_read_mark();
    read_item(c, fl, e, mem_rd16(seg, (uint16_t)(s.var + 2)), mem_rd16(seg, s.var), s.bytes, s.ret_read);
    const uint16_t arrived = song_read_bytes(reads, c->AX, s.bytes);

    // The key comes from the song itself: a Standard MIDI File begins "MThd",
    // looked for in the bytes that arrived; the player reads no track past them.
    seg = stage_seg(c, e, s.word);
    uint8_t key = 0;
    if (!song_key(mem_rd16(seg, (uint16_t)(s.var + 2)), mem_rd16(seg, s.var), arrived, &key))
        loader_stop(dgroup(e), s.name, "the file does not decode to a song");
    for (rt_bp_wr16(c, STAGE_L_INDEX, 0);;) {
        seg = stage_seg(c, e, s.word);
        c->ES = mem_rd16(seg, (uint16_t)(s.var + 2));
        c->BX = add16(fl, mem_rd16(seg, s.var), rt_bp16(c, STAGE_L_INDEX), 0);
        // One key byte serves the whole block, and XOR undoes itself: with key 5Ah a stored 17h
        // becomes 4Dh, the "M" of the header.
        mem_wr8(c->ES, c->BX, xor8(fl, mem_rd8(c->ES, c->BX), key));
        rt_bp_wr16(c, STAGE_L_INDEX, inc16(fl, rt_bp16(c, STAGE_L_INDEX)));
        // The test follows the body and is signed, so s.bytes has to lie between 1 and 7FFFh. All
        // s.bytes bytes are decoded, even when fewer arrived.
        cmp16(fl, rt_bp16(c, STAGE_L_INDEX), s.bytes);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image({e.at.seg, s.poll}));
    }
    close_file(c, fl, e, s.ret_close);
}

void stage_banks(CpuContext *c, uint8_t *fl, const StageEnv &e, const StageBanks &b) {
    for (uint8_t i = 0; i < b.n; ++i) {
        push16(c, rt_seg(e.f.far_seg));
        push16(c, b.banks[i].var);
        push16(c, dgroup(e));
        push16(c, b.banks[i].name);
        stage_call(c, fl, e, {b.loader.seg, b.loader.off, b.banks[i].ret});
        rt_add_sp(c, fl, 8);
        // AX still holds the loader's result here, since only the stack pointer was adjusted after
        // the call. If counted is not below n, no count is stored.
        if (i == b.counted) mem_wr16(stage_seg(c, e, b.count_word), b.count_var, c->AX);
    }
}

void stage_records(CpuContext *c, uint8_t *fl, const StageEnv &e, const StageRecords &r) {
    if (r.blocks == 0) return;
    // Three blocks give 1 + 4 x 3 = 13 bytes an entry, and 128 records a table of 1664 bytes. The
    // return offset arrays have three places, so blocks may not exceed 3.
    const uint16_t entry_bytes = (uint16_t)(1 + 4 * r.blocks);
    alloc(c, fl, e, (uint16_t)(r.records * entry_bytes), r.ret_table, r.name);
    uint16_t seg = stage_seg(c, e, r.word);
    mem_wr16(seg, r.var, c->AX);
    mem_wr16(seg, (uint16_t)(r.var + 2), c->DX);
    open_file(c, fl, e, r.name, r.mode, r.ret_open);
    for (rt_bp_wr16(c, STAGE_L_INDEX, 0);;) {
        // The entry, found afresh from the table's pointer before each use.
        auto entry = [&](uint16_t *rec_seg) {
            const uint16_t s = stage_seg(c, e, r.word);
            *rec_seg = mem_rd16(s, (uint16_t)(r.var + 2));
            // With 13-byte entries, index 2 lies 26 bytes past the table's start.
            return (uint16_t)(mem_rd16(s, r.var) + entry_bytes * rt_bp16(c, STAGE_L_INDEX));
        };
        uint16_t rec_seg;
        uint16_t rec = entry(&rec_seg);
        // The count byte is read straight into the first byte of its entry.
        read_item(c, fl, e, rec_seg, rec, 1, r.ret_count);
        if (rt_bp16(c, STAGE_L_INDEX) == 0) loader_note_empty(LOADER_GOES_ON);
        rec = entry(&rec_seg);
        const uint8_t n = mem_rd8(rec_seg, rec);
        if (n != 0) {
            // All blocks of a record are allocated before the first is read. Block b keeps its
            // offset at 1 + 4b and its segment at 3 + 4b, so block 2 uses bytes 9 to 12 of the
            // entry.
            for (uint8_t b = 0; b < r.blocks; ++b) {
                alloc(c, fl, e, n, r.ret_alloc[b], r.name);
                rec = entry(&rec_seg);
                mem_wr16(rec_seg, (uint16_t)(rec + 1 + 4 * b), c->AX);
                mem_wr16(rec_seg, (uint16_t)(rec + 3 + 4 * b), c->DX);
            }
            // The file holds the arrays one after another, so they must be read in block order.
            for (uint8_t b = 0; b < r.blocks; ++b) {
                rec = entry(&rec_seg);
                read_item(c, fl, e, mem_rd16(rec_seg, (uint16_t)(rec + 3 + 4 * b)),
                          mem_rd16(rec_seg, (uint16_t)(rec + 1 + 4 * b)), n, r.ret_read[b]);
            }
        } else {
            for (uint8_t b = 0; b < r.blocks; ++b) mem_wr32(rec_seg, (uint16_t)(rec + 1 + 4 * b), 0);
        }
        rt_bp_wr16(c, STAGE_L_INDEX, inc16(fl, rt_bp16(c, STAGE_L_INDEX)));
        cmp16(fl, rt_bp16(c, STAGE_L_INDEX), r.records);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image({e.at.seg, r.poll}));
    }
    close_file(c, fl, e, r.ret_close);
}

void stage_object_types(CpuContext *c, uint8_t *fl, const StageEnv &e, StageCall loader, uint16_t name,
                        uint16_t var) {
    push16(c, rt_seg(e.f.far_seg));
    push16(c, var);
    push16(c, dgroup(e));
    push16(c, name);
    stage_call(c, fl, e, loader);
    rt_add_sp(c, fl, 8);
}

void stage_midi(CpuContext *c, uint8_t *fl, const StageEnv &e, const StageMidi &m) {
    open_file(c, fl, e, m.name, m.mode, m.ret_open);
    // The target is a fixed place in the far data, not an allocated block, so it needs room for
    // the full preset size.
    read_item(c, fl, e, rt_seg(e.f.far_seg), m.var, STAGE_PRESET_BYTES, m.ret_read);
    loader_note_short_record(STAGE_PRESET_BYTES);
    close_file(c, fl, e, m.ret_close);
}

void stage_mode13(CpuContext *c, uint8_t *fl) {
    // AH = 0 is the BIOS call to set a mode, AL = 13h is 320 x 200 in 256 colours. Setting a mode
    // normally loads the default palette too, so stage_dac has to come after this step.
    c->AX = 0x0013;
    rt_interrupt_fl(c, fl, 0x10);
}

// Sends colours 0 to 255. The palette's far pointer is read from its variable, which must be
// filled by then.
void stage_dac(CpuContext *c, uint8_t *fl, const StageEnv &e, const StagePalette &p) {
    const uint16_t seg = stage_seg(c, e, p.palette_word);
    push16(c, 255);
    push16(c, 0);
    push16(c, mem_rd16(seg, (uint16_t)(p.palette + 2)));
    push16(c, mem_rd16(seg, p.palette));
    stage_call(c, fl, e, p.dac);
    rt_add_sp(c, fl, 8);
}

// Brightness is the plain sum of the three components, and the index of each new maximum is stored
// at once.
void stage_scan(CpuContext *c, uint8_t *fl, const StageEnv &e, const StagePalette &p) {
    rt_bp_wr16(c, STAGE_L_MAX, 0);
    for (rt_bp_wr16(c, STAGE_L_INDEX, 0);;) {
        const uint16_t seg = stage_seg(c, e, p.palette_word);
        c->ES = mem_rd16(seg, (uint16_t)(p.palette + 2));
        const uint16_t at = (uint16_t)(mem_rd16(seg, p.palette) + 3 * rt_bp16(c, STAGE_L_INDEX));
        uint16_t sum = mem_rd8(c->ES, at);
        sum = add16(fl, sum, mem_rd8(c->ES, (uint16_t)(at + 1)), 0);
        sum = add16(fl, sum, mem_rd8(c->ES, (uint16_t)(at + 2)), 0);
        cmp16(fl, sum, rt_bp16(c, STAGE_L_MAX));
        // Only a strictly larger sum counts, so the first of equal colours wins: sums 0, 90, 189,
        // 189 leave index 2. If every colour is black, the flash variable keeps its old value.
        if (cc_g(fl)) {
            mem_wr16(stage_seg(c, e, p.flash_word), p.flash, rt_bp16(c, STAGE_L_INDEX));
            rt_bp_wr16(c, STAGE_L_MAX, sum);
        }
        rt_bp_wr16(c, STAGE_L_INDEX, inc16(fl, rt_bp16(c, STAGE_L_INDEX)));
        cmp16(fl, rt_bp16(c, STAGE_L_INDEX), 256);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image({e.at.seg, p.poll}));
    }
}

void stage_load_start(CpuContext *c, uint8_t *fl, const StageEnv &e, StageCall graphics, uint16_t font,
                      const StageSong &song, const StageBanks &banks) {
    stage_graphics(c, fl, e, graphics, font);
    stage_song(c, fl, e, song);
    stage_banks(c, fl, e, banks);
}

void stage_load_types_and_clears(CpuContext *c, uint8_t *fl, const StageEnv &e, StageCall types, uint16_t name,
                                 uint16_t var, const StageCall (&clears)[4]) {
    // Only ret marks a step as absent; seg and off are not looked at. Each clear is tested by
    // itself, so a gap in the list does not stop the ones after it.
    if (types.ret) stage_object_types(c, fl, e, types, name, var);
    for (const StageCall &clear : clears)
        if (clear.ret) stage_call(c, fl, e, clear);
}
