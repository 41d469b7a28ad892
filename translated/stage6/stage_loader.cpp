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
// The steps are the stage loaders' shared ones (translated/stage_loader/
// stage_steps.h): the song key comes from the song itself, and a refused
// song buffer, a file that does not open and a song that does not decode end
// the run with a line naming the file, since the stage cannot run on
// without them.
#include "translated/stage6/sixth.h"

#include "translated/stage_loader/stage_steps.h"

namespace {

enum LoaderMode : uint8_t { LOADER_KEEPS_MODE, LOADER_SETS_MODE };

struct LoaderBank {
    uint16_t name, table;  // DGROUP offset of the bank's name, far offset of its table pointer
};

struct StageLoaderCopy {
    RecompAt at;
    uint16_t crt_seg, fmalloc, fopen, fread, fclose;
    uint16_t dgroup, far_seg;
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
    BANKS = 10,
    NO_COUNTED_BANK = 0xFF,
};

// Return offsets and loop back-edges of the loader (entry + delta). Those
// after the mode switch lie 5 bytes further on in the copies that switch.
enum : uint16_t {
    RET_GFX = 0x13,
    RET_FMALLOC = 0x21,
    RET_FOPEN_SONG = 0x45,
    RET_FREAD_SONG = 0x7A,
    POLL_SONG = 0xB5,
    RET_FCLOSE_SONG = 0xC6,
    RET_BANK = 0xDA,
    BANK_STEP = 0x14,
    RET_CLEAR_SHOTS = 0x1BA,  // the three clears, argument-less far calls in a row
    RET_CLEAR_ITEMS = 0x1BF,
    RET_CLEAR_EXPLOSIONS = 0x1C4,
    MODE_SET_BYTES = 5,
    RET_DAC = 0x1DE,
    POLL_SCAN = 0x21A,
    RET_FOPEN_MIDI = 0x23A,
    RET_FREAD_MIDI = 0x26A,
    RET_FCLOSE_MIDI = 0x285,
    RET_KBD = 0x33E,  // the two installers, argument-less far calls in a row
    RET_TICK = 0x343,
};

enum : uint16_t { LOCALS = 8 };

uint16_t at(const StageLoaderCopy *k, uint16_t delta) { return recomp_off(k->at, delta); }

uint16_t after_mode(const StageLoaderCopy *k, uint16_t delta) {
    return at(k, k->mode == LOADER_SETS_MODE ? (uint16_t)(delta + MODE_SET_BYTES) : delta);
}

StageCall call_of(SixthAddr to, uint16_t ret) { return {to.seg, to.off, ret}; }

void stage_loader_body(CpuContext *c, const StageLoaderCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    const StageEnv env = {k->at, {k->dgroup, k->far_seg, k->crt_seg, k->fmalloc, k->fopen, k->fread, k->fclose,
                                  k->stream_word, LOADER_STREAM}};

    const StageSong song = {SONG_BYTES,          k->song_name,         k->song_mode,        k->song_word,
                            k->song,             at(k, RET_FMALLOC),   at(k, RET_FOPEN_SONG), at(k, RET_FREAD_SONG),
                            at(k, RET_FCLOSE_SONG), at(k, POLL_SONG)};
    StageBank banks[BANKS];
    for (uint16_t i = 0; i < BANKS; ++i) banks[i] = {k->banks[i].name, k->banks[i].table, at(k, (uint16_t)(RET_BANK + BANK_STEP * i))};
    const StageBanks bank_list = {{k->bank_loader.seg, k->bank_loader.off}, banks, BANKS, NO_COUNTED_BANK, 0, 0};
    stage_load_start(c, fl, env, call_of(k->gfx_setup, at(k, RET_GFX)), k->font_name, song, bank_list);

    stage_call(c, fl, env, call_of(k->clear_shots, at(k, RET_CLEAR_SHOTS)));
    stage_call(c, fl, env, call_of(k->clear_items, at(k, RET_CLEAR_ITEMS)));
    stage_call(c, fl, env, call_of(k->clear_explosions, at(k, RET_CLEAR_EXPLOSIONS)));
    if (k->mode == LOADER_SETS_MODE) stage_mode13(c, fl);

    const StagePalette palette = {call_of(k->dac, after_mode(k, RET_DAC)), k->palette_word, LOADER_PALETTE,
                                  k->bright_word, k->bright, after_mode(k, POLL_SCAN)};
    stage_dac(c, fl, env, palette);
    stage_scan(c, fl, env, palette);
    stage_midi(c, fl, env,
               {k->midi_name, k->midi_mode, k->midi_block, after_mode(k, RET_FOPEN_MIDI), after_mode(k, RET_FREAD_MIDI),
                after_mode(k, RET_FCLOSE_MIDI)});

    stage_call(c, fl, env, call_of(k->kbd_install, after_mode(k, RET_KBD)));
    stage_call(c, fl, env, call_of(k->tick_install, after_mode(k, RET_TICK)));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(StageLoaderCopy, stage_loader_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage6/stage_loader.inc"
#undef RECOMP_COPY
