// The fifth stage's loader and its palette blanking.
//
// The loader sets the stage graphics up with the font, empties the object
// table, reads the stage song (20000 bytes) into a block of its own and
// unscrambles it, loads the data bank and the ten picture banks (each merging
// its palette into the palette buffer), sets mode 13h, writes the palette to
// the DAC, finds the brightest colour, reads the 199-byte MIDI set-up block,
// installs the keyboard and tick handlers and puts the flash level to 0.
//
// The song's key is never built in: a song decodes to a Standard MIDI File,
// so the first byte read gives the key (translated/loader/loader.h). A song
// block that cannot be had, a song or MIDI file that cannot be opened and a
// song that does not decode end the run with a line naming the file: the
// stage has no way on without them.
//
// The palette blanking shows a range of colours black on the DAC through a
// copy of the palette on the stack; the palette buffer keeps its values.
#include "translated/loader/loader.h"
#include "translated/stage5/st5.h"

namespace {

using namespace st5;

struct Bank {
    uint16_t name, table;  // DGROUP offset of the bank's name, far offset of its table pointer
};

struct LoaderCopy {
    RecompAt at;
    uint8_t routine;
    uint16_t song_word, stream_word, count_word, brightest_word, flash_word, palette_word;
    uint16_t font_name, song_mode, song_name, data_bank_name, midi_mode, midi_name;
    Bank banks[10];
};

enum : uint8_t { R_LOADER, R_BLANKING };

constexpr Addr GFX_SETUP = {0x03A9, 0x1CE8}, OBJECT_CLEAR = {0x0000, 0x145B}, DATA_BANK = {0x01CF, 0x0857},
               PICTURE_BANK = {0x01CF, 0x0002}, KBD_INSTALL = {0x0284, 0x000C}, TICK_INSTALL = {0x02B9, 0x0006};

// Return offsets and loop back-edges, from each routine's entry.
enum : uint16_t {
    RET_GFX = 0x0012, RET_OBJECT_CLEAR = 0x0017, RET_FMALLOC = 0x0021, RET_SONG_FOPEN = 0x003C,
    RET_SONG_FREAD = 0x0060, UNSCRAMBLE_BACK_EDGE = 0x008A, RET_SONG_FCLOSE = 0x00A2, RET_DATA_BANK = 0x00BA,
    RET_BANK0 = 0x00D2, BANK_SITE_BYTES = 0x0018, RET_DAC = 0x0282, BRIGHTEST_BACK_EDGE = 0x02FA,
    RET_MIDI_FOPEN = 0x031A, RET_MIDI_FREAD = 0x033E, RET_MIDI_FCLOSE = 0x0354, RET_KBD = 0x036F,
    RET_TICK = 0x0374,
    BLANK_RET_MOVE = 0x0030, BLANK_BACK_EDGE = 0x0068, BLANK_RET_DAC = 0x0080,
};

constexpr uint16_t SONG_BYTES = 20000, MIDI_BLOCK_BYTES = 199, PALETTE_BYTES = 768;
enum : int { COPY = -0x0302, INDEX = -0x0002 };

void crt(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t off, std::initializer_list<uint16_t> args, uint16_t ret) {
    call(c, fl, at, {CRT, off}, args, ret);
}

uint16_t stream_off(CpuContext *c, const LoaderCopy *k) { return far_rd16(c, k->stream_word, F_LOADER_STREAM); }
uint16_t stream_seg(CpuContext *c, const LoaderCopy *k) {
    return far_rd16(c, k->stream_word, (uint16_t)(F_LOADER_STREAM + 2));
}

// fopen(name, mode) into g_loader_stream; a null stream ends the run.
void open_stream(CpuContext *c, uint8_t *fl, const LoaderCopy *k, uint16_t name, uint16_t mode, uint16_t ret) {
    crt(c, fl, k->at, CRT_FOPEN, {name, c->DS, mode, c->DS}, ret);
    loader_store_far_var(c, k->stream_word, F_LOADER_STREAM);
    if (c->AX == 0 && c->DX == 0) loader_stop_unopened(c->DS, name, "the file cannot be opened");
}

void close_stream(CpuContext *c, uint8_t *fl, const LoaderCopy *k, uint16_t ret) {
    crt(c, fl, k->at, CRT_FCLOSE, {stream_off(c, k), stream_seg(c, k)}, ret);
}

void song(CpuContext *c, uint8_t *fl, const LoaderCopy *k) {
    crt(c, fl, k->at, CRT_FMALLOC, {SONG_BYTES}, RET_FMALLOC);
    loader_store_far_var(c, k->song_word, F_STAGE_SONG);
    if (c->AX == 0 && c->DX == 0) loader_stop_refused(c->DS, k->song_name, "no memory for the song");
    open_stream(c, fl, k, k->song_name, k->song_mode, RET_SONG_FOPEN);
    const uint16_t song_off = far_rd16(c, k->song_word, F_STAGE_SONG);
    const uint16_t song_seg = far_rd16(c, k->song_word, (uint16_t)(F_STAGE_SONG + 2));
    const uint32_t reads = song_read_mark();
    crt(c, fl, k->at, CRT_FREAD, {song_off, song_seg, SONG_BYTES, 1, stream_off(c, k), stream_seg(c, k)},
        RET_SONG_FREAD);
    // The key from the bytes that arrived; the player reads no track past them.
    uint8_t key;
    if (!song_key(song_seg, song_off, song_read_bytes(reads, c->AX, SONG_BYTES), &key))
        loader_stop(c->DS, k->song_name, "does not decode as a song");
    for (c->SI = 0;;) {
        far_es(c, k->song_word);
        uint16_t off, seg;
        far_ptr(c->ES, F_STAGE_SONG, &off, &seg);
        const uint16_t at = (uint16_t)(off + c->SI);
        mem_wr8(seg, at, (uint8_t)(mem_rd8(seg, at) ^ key));
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, SONG_BYTES);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, UNSCRAMBLE_BACK_EDGE));
    }
    close_stream(c, fl, k, RET_SONG_FCLOSE);
}

// The palette entry with the largest red + green + blue; ties keep the
// lowest index, an all-black palette leaves the variable as it was.
void brightest(CpuContext *c, uint8_t *fl, const LoaderCopy *k) {
    rt_bp_wr16(c, INDEX, 0);
    for (c->SI = 0;;) {
        far_es(c, k->palette_word);
        uint16_t off, seg;
        far_ptr(c->ES, F_PALETTE, &off, &seg);
        const uint16_t e = (uint16_t)(off + 3 * c->SI);
        const uint16_t sum = (uint16_t)(mem_rd8(seg, e) + mem_rd8(seg, (uint16_t)(e + 1)) + mem_rd8(seg, (uint16_t)(e + 2)));
        cmp16(fl, sum, rt_bp16(c, INDEX));
        if (cc_g(fl)) {
            far_wr16(c, k->brightest_word, F_BRIGHTEST, c->SI);
            rt_bp_wr16(c, INDEX, sum);
        }
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, 256);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, BRIGHTEST_BACK_EDGE));
    }
}

void loader(CpuContext *c, uint8_t *fl, const LoaderCopy *k) {
    const RecompAt at = k->at;
    call(c, fl, at, GFX_SETUP, {k->font_name, c->DS, 0}, RET_GFX);
    call(c, fl, at, OBJECT_CLEAR, {}, RET_OBJECT_CLEAR);
    song(c, fl, k);

    const uint16_t fs = far_seg();
    call(c, fl, at, DATA_BANK, {k->data_bank_name, c->DS, F_DATA_BANK, fs}, RET_DATA_BANK);
    for (uint16_t i = 0; i < 10; ++i) {
        call(c, fl, at, PICTURE_BANK, {k->banks[i].name, c->DS, k->banks[i].table, fs},
             (uint16_t)(RET_BANK0 + BANK_SITE_BYTES * i));
        if (i == 1) far_wr16(c, k->count_word, F_BACKDROP_COUNT, c->AX);
    }

    c->AX = 0x0013;
    rt_interrupt_fl(c, fl, 0x10);
    far_es(c, k->palette_word);
    uint16_t pal_off, pal_seg;
    far_ptr(c->ES, F_PALETTE, &pal_off, &pal_seg);
    call(c, fl, at, DAC_WRITE, {pal_off, pal_seg, 0, 255}, RET_DAC);
    brightest(c, fl, k);

    open_stream(c, fl, k, k->midi_name, k->midi_mode, RET_MIDI_FOPEN);
    crt(c, fl, at, CRT_FREAD, {F_MIDI_BLOCK, fs, MIDI_BLOCK_BYTES, 1, stream_off(c, k), stream_seg(c, k)},
        RET_MIDI_FREAD);
    loader_note_short_record(MIDI_BLOCK_BYTES);
    close_stream(c, fl, k, RET_MIDI_FCLOSE);

    call(c, fl, at, KBD_INSTALL, {}, RET_KBD);
    call(c, fl, at, TICK_INSTALL, {}, RET_TICK);
    far_wr8(c, k->flash_word, F_FLASH_LEVEL, 0);
}

void blanking(CpuContext *c, uint8_t *fl, const LoaderCopy *k) {
    const RecompAt at = k->at;
    far_es(c, k->palette_word);
    uint16_t pal_off, pal_seg;
    far_ptr(c->ES, F_PALETTE, &pal_off, &pal_seg);
    crt(c, fl, at, CRT_FMEMMOVE, {(uint16_t)(c->BP + COPY), c->SS, pal_off, pal_seg, PALETTE_BYTES}, BLANK_RET_MOVE);
    const uint16_t first = rt_bp16(c, 6), last = rt_bp16(c, 8);
    for (c->SI = first;;) {
        cmp16(fl, c->SI, last);
        if (cc_g(fl)) break;
        const uint16_t e = (uint16_t)(c->BP + COPY + 3 * c->SI);
        for (uint16_t j = 0; j < 3; ++j) mem_wr8(c->SS, (uint16_t)(e + j), 0);
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, recomp_image(at, BLANK_BACK_EDGE));
    }
    call(c, fl, at, DAC_WRITE, {(uint16_t)(c->BP + COPY), c->SS, first, last}, BLANK_RET_DAC);
}

void loader_body(CpuContext *c, const LoaderCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    if (k->routine == R_LOADER) {
        rt_enter(c, fl, 2, RT_SAVE_SI_DI);
        loader(c, fl, k);
    } else {
        rt_enter(c, fl, 0x0302, RT_SAVE_SI_DI);
        blanking(c, fl, k);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(LoaderCopy, loader_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage5/st5_loader.inc"
#undef RECOMP_COPY
