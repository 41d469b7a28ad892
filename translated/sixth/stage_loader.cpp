// The sixth-stage loader, one routine in the three sixth-stage programs.
//
// Called once by the stage main right after its route check: the stage
// graphics set-up with the font, the stage song read whole into a
// 20000-byte buffer and unscrambled in place, the ten picture banks (each
// merges the non-black entries of its palette into the palette buffer), the
// clears of the bullet, shot, bomb, item and explosion tables, mode 13h (not
// in st6, which keeps the mode it found), the whole palette to the DAC, the
// brightest palette colour, the 199-byte MIDI set-up block and the keyboard
// and tick handlers.
//
// The song key is taken from the file itself: the song is a Standard MIDI
// File, so byte 0 XOR 'M' is the key, confirmed by "Thd" after it. The
// program cannot run on without its song buffer, its song or its MIDI
// block, so a refused buffer, a file that does not open and a song that does
// not decode end the run with a line naming the file.
#include "translated/sixth/sixth.h"

#include "translated/loader/loader.h"

namespace {

enum LoaderMode : uint8_t { LOADER_KEEPS_MODE, LOADER_SETS_MODE };

struct LoaderBank {
    uint16_t name, table;  // DGROUP offset of the bank's name, far offset of its table pointer
};

struct StageLoaderCopy {
    RecompAt at;
    uint16_t crt_seg, fmalloc, fopen, fread, fclose;
    uint16_t far_seg;
    SixthAddr gfx_setup;
    uint16_t font_name;
    uint16_t song_word, song, song_name, song_mode;
    uint16_t stream_word;
    SixthAddr bank_loader;
    LoaderBank banks[10];
    SixthAddr clear_shots, clear_items, clear_explosions;
    uint8_t mode;
    SixthAddr dac;
    uint16_t palette_word;
    uint16_t bright_word, bright;
    uint16_t midi_name, midi_mode, midi_block;
    SixthAddr kbd_install, tick_install;
};

enum : uint16_t {
    LOADER_STREAM = 0x06EC,
    LOADER_PALETTE = 0x0710,
    SONG_BYTES = 20000,
    MIDI_BLOCK_BYTES = 199,
    COLOURS = 256,
};

// Return offsets of the loader's calls (entry + delta). The calls after the
// mode switch lie 5 bytes further on in the copies that switch the mode.
enum : uint16_t {
    RET_GFX = 0x13,
    RET_FMALLOC = 0x21,
    RET_FOPEN_SONG = 0x45,
    RET_FREAD_SONG = 0x7A,
    RET_FCLOSE_SONG = 0xC6,
    RET_BANK = 0xDA,
    BANK_STEP = 0x14,
    RET_CLEAR_SHOTS = 0x1A0,
    RET_CLEAR_ITEMS = 0x1A5,
    RET_CLEAR_EXPLOSIONS = 0x1AA,
    MODE_SET_BYTES = 5,
    RET_DAC = 0x1C4,
    RET_FOPEN_MIDI = 0x225,
    RET_FREAD_MIDI = 0x255,
    RET_FCLOSE_MIDI = 0x270,
    RET_KBD = 0x275,
    RET_TICK = 0x27A,
};

uint16_t after_mode(const StageLoaderCopy *k, uint16_t delta) {
    return k->mode == LOADER_SETS_MODE ? (uint16_t)(delta + MODE_SET_BYTES) : delta;
}

void call(CpuContext *c, uint8_t *fl, const StageLoaderCopy *k, SixthAddr to, uint16_t delta) {
    rt_call_far_fl(c, fl, nullptr, to.seg, to.off, recomp_cs(k->at), recomp_off(k->at, delta));
}

void crt(CpuContext *c, uint8_t *fl, const StageLoaderCopy *k, uint16_t fn, uint16_t delta) {
    loader_call_crt(c, fl, k->at, k->crt_seg, fn, delta);
}

// ES for a far variable: from its DGROUP word, or the far data's paragraph.
void far_data(CpuContext *c, const StageLoaderCopy *k, uint16_t word) {
    c->ES = word ? mem_rd16(c->DS, word) : rt_seg(k->far_seg);
}

void push_stream(CpuContext *c, const StageLoaderCopy *k) {
    far_data(c, k, k->stream_word);
    push16(c, mem_rd16(c->ES, LOADER_STREAM + 2));
    push16(c, mem_rd16(c->ES, LOADER_STREAM));
}

// fopen(name, mode) into g_loader_stream; a file that does not open ends the run.
void open_file(CpuContext *c, uint8_t *fl, const StageLoaderCopy *k, uint16_t name, uint16_t mode, uint16_t delta) {
    push16(c, c->DS);
    push16(c, mode);
    push16(c, c->DS);
    push16(c, name);
    crt(c, fl, k, k->fopen, delta);
    rt_add_sp(c, fl, 8);
    far_data(c, k, k->stream_word);
    mem_wr16(c->ES, LOADER_STREAM, c->AX);
    mem_wr16(c->ES, LOADER_STREAM + 2, c->DX);
    if (c->AX == 0 && c->DX == 0) loader_stop(c->DS, name, "cannot be opened");
}

void read_song(CpuContext *c, uint8_t *fl, const StageLoaderCopy *k) {
    push16(c, SONG_BYTES);
    crt(c, fl, k, k->fmalloc, RET_FMALLOC);
    rt_add_sp(c, fl, 2);
    far_data(c, k, k->song_word);
    mem_wr16(c->ES, k->song, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->song + 2), c->DX);
    if (c->AX == 0 && c->DX == 0) loader_stop(c->DS, k->song_name, "no memory for the 20000-byte song buffer");

    open_file(c, fl, k, k->song_name, k->song_mode, RET_FOPEN_SONG);
    push_stream(c, k);
    push16(c, 1);
    push16(c, SONG_BYTES);
    far_data(c, k, k->song_word);
    push16(c, mem_rd16(c->ES, (uint16_t)(k->song + 2)));
    push16(c, mem_rd16(c->ES, k->song));
    crt(c, fl, k, k->fread, RET_FREAD_SONG);
    rt_add_sp(c, fl, 12);

    far_data(c, k, k->song_word);
    const uint16_t off = mem_rd16(c->ES, k->song), seg = mem_rd16(c->ES, (uint16_t)(k->song + 2));
    uint8_t key = 0;
    // fread counts whole 20000-byte items only, so a shorter song reads as 0;
    // the key is judged on the head of the buffer, which any song fills.
    if (!song_key(seg, off, 4, &key)) loader_stop(c->DS, k->song_name, "does not decode to a song");
    for (c->SI = 0; c->SI < SONG_BYTES; c->SI = inc16(fl, c->SI)) {
        far_data(c, k, k->song_word);
        c->BX = mem_rd16(c->ES, k->song);
        c->ES = mem_rd16(c->ES, (uint16_t)(k->song + 2));
        c->BX = add16(fl, c->BX, c->SI, 0);
        mem_wr8(c->ES, c->BX, xor8(fl, mem_rd8(c->ES, c->BX), key));
    }
    push_stream(c, k);
    crt(c, fl, k, k->fclose, RET_FCLOSE_SONG);
    rt_add_sp(c, fl, 4);
}

// The index of the palette entry with the largest red + green + blue, the
// first of equals; an all-black palette leaves g_brightest_colour alone.
void find_brightest(CpuContext *c, uint8_t *fl, const StageLoaderCopy *k) {
    c->SI = 0;  // best sum
    for (c->DI = 0; c->DI < COLOURS; c->DI = inc16(fl, c->DI)) {
        uint16_t sum = 0;
        for (uint16_t i = 0; i < 3; ++i) {
            far_data(c, k, k->palette_word);
            c->BX = mem_rd16(c->ES, LOADER_PALETTE);
            c->ES = mem_rd16(c->ES, LOADER_PALETTE + 2);
            sum = (uint16_t)(sum + mem_rd8(c->ES, (uint16_t)(c->BX + 3 * c->DI + i)));
        }
        c->AX = sum;
        cmp16(fl, c->AX, c->SI);
        if (cc_g(fl)) {
            far_data(c, k, k->bright_word);
            mem_wr16(c->ES, k->bright, c->DI);
            c->SI = c->AX;
        }
    }
}

void read_midi_block(CpuContext *c, uint8_t *fl, const StageLoaderCopy *k) {
    open_file(c, fl, k, k->midi_name, k->midi_mode, after_mode(k, RET_FOPEN_MIDI));
    push_stream(c, k);
    push16(c, 1);
    push16(c, MIDI_BLOCK_BYTES);
    push16(c, rt_seg(k->far_seg));
    push16(c, k->midi_block);
    crt(c, fl, k, k->fread, after_mode(k, RET_FREAD_MIDI));
    rt_add_sp(c, fl, 12);
    push_stream(c, k);
    crt(c, fl, k, k->fclose, after_mode(k, RET_FCLOSE_MIDI));
    rt_add_sp(c, fl, 4);
}

void stage_loader_body(CpuContext *c, const StageLoaderCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);

    push16(c, 0);
    push16(c, c->DS);
    push16(c, k->font_name);
    call(c, fl, k, k->gfx_setup, RET_GFX);
    rt_add_sp(c, fl, 6);

    read_song(c, fl, k);

    for (int i = 0; i < 10; ++i) {
        push16(c, rt_seg(k->far_seg));
        push16(c, k->banks[i].table);
        push16(c, c->DS);
        push16(c, k->banks[i].name);
        call(c, fl, k, k->bank_loader, (uint16_t)(RET_BANK + BANK_STEP * i));
        rt_add_sp(c, fl, 8);
    }

    call(c, fl, k, k->clear_shots, RET_CLEAR_SHOTS);
    call(c, fl, k, k->clear_items, RET_CLEAR_ITEMS);
    call(c, fl, k, k->clear_explosions, RET_CLEAR_EXPLOSIONS);

    if (k->mode == LOADER_SETS_MODE) {
        c->AX = 0x0013;
        rt_interrupt_fl(c, fl, 0x10);
    }

    push16(c, COLOURS - 1);
    push16(c, 0);
    far_data(c, k, k->palette_word);
    push16(c, mem_rd16(c->ES, LOADER_PALETTE + 2));
    push16(c, mem_rd16(c->ES, LOADER_PALETTE));
    call(c, fl, k, k->dac, after_mode(k, RET_DAC));
    rt_add_sp(c, fl, 8);

    find_brightest(c, fl, k);
    read_midi_block(c, fl, k);

    call(c, fl, k, k->kbd_install, after_mode(k, RET_KBD));
    call(c, fl, k, k->tick_install, after_mode(k, RET_TICK));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(StageLoaderCopy, stage_loader_body, prog, seg, off, __VA_ARGS__)
#include "translated/sixth/stage_loader.inc"
#undef RECOMP_COPY
