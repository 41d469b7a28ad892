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
#include "tests/translated/stage6/loader_figures.h"

namespace {

using namespace st6ldr;

// The loader's copy values, as the programs' figures give them.
const Row (&kTargets)[3] = kFigures;

constexpr uint16_t PAL_SEG = 0x5000;
constexpr uint16_t LOADER_PALETTE = 0x0710;  // far offset of g_palette_buffer in every copy
constexpr int MAX_POLLS = 4000;
const Row *g_p;
const Values *g_t;

// Each DGROUP word the loader reads holds a paragraph of its own (below the
// DOS heap), the variable on its word's paragraph, as the loader tests lay
// them out; a copy without the word reaches the far data's paragraph.
enum Var { V_SONG, V_STREAM, V_PALETTE, V_BRIGHT, VARS };
constexpr uint16_t kParagraph[VARS] = {0x3200, 0x3400, 0x3600, 0x3800};  // absolute
uint32_t word_of(int var) {
    const uint32_t w[VARS] = {g_t->song_word, g_t->stream_word, g_t->palette_word, g_t->bright_word};
    return w[var];
}
uint16_t para(int var) { return word_of(var) ? kParagraph[var] : rt_seg((uint16_t)g_t->far_seg); }

// Far routines without a file of their own: the graphics set-up hands out
// the palette (on the palette word's paragraph), the rest return.
void native(CpuContext *c) {
    mem_wr16(para(V_PALETTE), LOADER_PALETTE, 0);
    mem_wr16(para(V_PALETTE), (uint16_t)(LOADER_PALETTE + 2), PAL_SEG);
    c->AX = 1;
    c->SP = (uint16_t)(c->SP + 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const std::string &dir = fuzz_folder("do2sixthfuzz");
    g_p = &kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
    g_t = &g_p->v;
    size_t song = (size_t)(data[1] | data[2] << 8);
    data += 3;
    size -= 3;
    if (song > size) song = size;
    fuzz_write_file(dir, "SONG.MID", data, song);
    fuzz_write_file(dir, "MIDI.DAT", data + song, size - song);

    static CpuContext c;
    fuzz_machine(&c, g_p->prog, dir, 0x7000, 0xA000, (uint16_t)g_t->dgroup, 0xFFF0);
    // The native answers ahead of the program's own: a fresh table with them first.
    far_reset();
    for (const Addr &a : {g_t->gfx, g_t->bank_loader, g_t->clear_shots, g_t->clear_items, g_t->clear_explosions,
                          g_t->dac, g_t->kbd, g_t->tick})
        far_register((uint16_t)a.seg, (uint16_t)a.off, native, "native");
    const ModuleInfo *mod = do2_module_find(g_p->prog);
    crt_register_shims(mod->shims, mod->crt_seg);
    recomp_find_program(g_p->prog)->register_fn();
    fuzz_put_str(c.DS, (uint16_t)g_t->song_mode, "rb");
    fuzz_put_str(c.DS, (uint16_t)g_t->song_name, "SONG.MID");
    fuzz_put_str(c.DS, (uint16_t)g_t->midi_mode, "rb");
    fuzz_put_str(c.DS, (uint16_t)g_t->midi_name, "MIDI.DAT");
    for (int v = 0; v < VARS; ++v)
        if (word_of(v)) mem_wr16(c.DS, (uint16_t)word_of(v), para(v));
    c.SS = 0x1800;
    c.SP = 0xF000;
    const uint16_t sp = c.SP;
    fuzz_poll_limit(MAX_POLLS);
    if (fuzz_call(&c, (uint16_t)g_t->seg, (uint16_t)g_t->off) && c.SP != sp) std::abort();
    return 0;
}
