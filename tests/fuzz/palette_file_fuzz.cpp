// libFuzzer target of the palette file loaders (the palette library's in
// every program that links it, and the third and fourth prologue parts' own):
// the input is the palette file a program loads (first byte: which copy),
// read through the real translated loader over the C library's file routines and
// written to the DAC. Whatever the file holds (empty, short, long), the
// loader fills at most the 768-byte palette buffer, returns with the stack
// as the caller left it and closes its stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "machine/vga.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tests/translated/palette/palette_figures.h"
#include "tests/translated/prologue34/screen_figures.h"

namespace {

// One loader: its entry, DGROUP, the mode string it opens with, the DGROUP
// words through which it reaches the palette pointer and the stream
// variable, and their far offsets.
struct Loader {
    const char *prog;
    uint16_t seg, off, dgroup, mode, palette_word, stream_word, palette, stream;
};

// The loaders of the palette library's copies and of the third and fourth
// prologue parts' own palette file routine, from the tests' figures.
const Loader &loader_at(uint8_t pick) {
    static Loader loaders[std::size(pal::kPrograms) + std::size(screen_fig::kScreenFigures)];
    static size_t count = 0;
    if (count == 0) {
        for (const pal::Program &p : pal::kPrograms)
            loaders[count++] = {p.name,         p.seg,         p.loader,  p.dgroup, p.mode_string,
                                p.palette_word, p.stream_word, p.palette, p.stream};
        for (const screen_fig::ScreenFigures &p : screen_fig::kScreenFigures)
            loaders[count++] = {p.name,   p.pal_seg,   p.file,   p.dgroup, p.mode, p.w_palette,
                                p.w_file, screen_fig::SCREEN_PALETTE, screen_fig::SCREEN_FILE};
    }
    return loaders[pick % count];
}

// Absolute: the paragraphs of the palette word and of the stream word, each
// its own, the variable on its word's paragraph.
constexpr uint16_t PALETTE_VARS = 0x9000, STREAM_VARS = 0x9400;
constexpr uint16_t PAL_SEG = 0x8800;  // absolute: the palette buffer
constexpr uint16_t NAME = 0xE000;     // DGROUP offset of the file name
constexpr uint16_t STACK_TOP = 0xF000;
constexpr uint8_t GUARD = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const Loader &l = loader_at(data[0]);
    static const std::string folder = fuzz_folder("palette_file");
    fuzz_write_file(folder, "TEST.PAL", data + 1, size - 1);

    CpuContext c;
    fuzz_machine(&c, l.prog, folder, 0x3000, 0x8000, l.dgroup, STACK_TOP);
    vga_reset(&g_vga);
    mem_wr16(c.DS, l.palette_word, PALETTE_VARS);
    mem_wr16(c.DS, l.stream_word, STREAM_VARS);
    fuzz_put_str(c.DS, l.mode, "rb");
    fuzz_put_str(c.DS, NAME, "TEST.PAL");
    mem_wr16(PALETTE_VARS, l.palette, 0);
    mem_wr16(PALETTE_VARS, (uint16_t)(l.palette + 2), PAL_SEG);
    for (uint16_t i = 0x300; i < 0x400; ++i) mem_wr8(PAL_SEG, i, GUARD);
    fuzz_push(&c, 0);  // the unused second argument
    fuzz_push(&c, 0);
    fuzz_push(&c, c.DS);
    fuzz_push(&c, NAME);
    const uint16_t sp = c.SP;
    if (!fuzz_call(&c, l.seg, l.off)) std::abort();
    if (c.SP != sp) std::abort();
    for (uint16_t i = 0x300; i < 0x400; ++i)
        if (mem_rd8(PAL_SEG, i) != GUARD) std::abort();
    for (int s = 0; s < CRT_STREAMS; ++s)
        if (g_crt_streams[s].file) std::abort();
    return 0;
}
