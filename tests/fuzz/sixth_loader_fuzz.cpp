// The sixth stage's loader on any file bytes: the input is cut into the song
// (two length bytes before it) and the MIDI set-up block (the rest), and the
// loader of st6, st62 or st63 (the first byte picks) reads them through the
// real C-library shims. The routines the loader calls that are not file
// readers (graphics set-up, bank loader, table clears, DAC, handlers) answer
// natively. A loader that ends the run (a song that does not decode) abandons
// the input; one that returns must leave the stack as it was. Hangs are
// findings: the polls are bounded.
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_machine.h"

namespace {

enum LoaderMode : uint8_t { LOADER_KEEPS_MODE, LOADER_SETS_MODE };

struct Addr {
    uint16_t seg, off;
};

// The loader's own copy values, in the order its copy list gives them.
struct Target {
    const char *prog;
    uint16_t seg, off;
    uint16_t crt_seg, fmalloc, fopen, fread, fclose;
    uint16_t dgroup, far_seg;
    Addr gfx_setup;
    uint16_t font_name;
    uint16_t song_word, song, song_name, song_mode;
    uint16_t stream_word;
    Addr bank_loader;
    Addr banks[10];
    Addr clear_shots, clear_items, clear_explosions;
    uint8_t mode;
    Addr dac;
    uint16_t palette_word;
    uint16_t bright_word, bright;
    uint16_t midi_name, midi_mode, midi_block;
    Addr kbd_install, tick_install;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) Target{#prog, 0x##seg, 0x##off, __VA_ARGS__},
const Target kTargets[] = {
#include "translated/sixth/stage_loader.inc"
};
#undef RECOMP_COPY

constexpr uint16_t PAL_SEG = 0x5000;
constexpr uint16_t LOADER_PALETTE = 0x0710;  // far offset of g_palette_buffer in every copy
constexpr int MAX_POLLS = 4000;
const Target *g_t;

// Far routines without a file of their own: the graphics set-up hands out
// the palette, the rest return.
void native(CpuContext *c) {
    mem_wr16(rt_seg(g_t->far_seg), LOADER_PALETTE, 0);
    mem_wr16(rt_seg(g_t->far_seg), (uint16_t)(LOADER_PALETTE + 2), PAL_SEG);
    c->AX = 1;
    c->SP = (uint16_t)(c->SP + 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const std::string &dir = fuzz_folder("do2sixthfuzz");
    g_t = &kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
    size_t song = (size_t)(data[1] | data[2] << 8);
    data += 3;
    size -= 3;
    if (song > size) song = size;
    fuzz_write_file(dir, "SONG.MID", data, song);
    fuzz_write_file(dir, "MIDI.DAT", data + song, size - song);

    static CpuContext c;
    fuzz_machine(&c, g_t->prog, dir, 0x7000, 0xA000, g_t->dgroup, 0xFFF0);
    // The native answers ahead of the program's own: a fresh table with them first.
    far_reset();
    for (const Addr &a : {g_t->gfx_setup, g_t->bank_loader, g_t->clear_shots, g_t->clear_items,
                          g_t->clear_explosions, g_t->dac, g_t->kbd_install, g_t->tick_install})
        far_register(a.seg, a.off, native, "native");
    const ModuleInfo *mod = do2_module_find(g_t->prog);
    crt_register_shims(mod->shims, mod->crt_seg);
    recomp_find_program(g_t->prog)->register_fn();
    fuzz_put_str(c.DS, g_t->song_mode, "rb");
    fuzz_put_str(c.DS, g_t->song_name, "SONG.MID");
    fuzz_put_str(c.DS, g_t->midi_mode, "rb");
    fuzz_put_str(c.DS, g_t->midi_name, "MIDI.DAT");
    for (uint16_t w : {g_t->song_word, g_t->stream_word, g_t->palette_word, g_t->bright_word})
        if (w) mem_wr16(c.DS, w, rt_seg(g_t->far_seg));
    c.SS = 0x1800;
    c.SP = 0xF000;
    const uint16_t sp = c.SP;
    fuzz_poll_limit(MAX_POLLS);
    if (fuzz_call(&c, g_t->seg, g_t->off) && c.SP != sp) std::abort();
    return 0;
}
