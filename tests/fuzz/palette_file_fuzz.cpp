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

#include "machine/vga.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

// One loader: its entry, DGROUP, the mode string it opens with, the DGROUP
// words through which it reaches the palette pointer and the stream
// variable, and their far offsets.
struct Loader {
    const char *prog;
    uint16_t seg, off, dgroup, mode, palette_word, stream_word, palette, stream;
};

// The palette library's rows, one per routine; the target keeps the loaders'.
// The library's DGROUP words lie at fixed distances from the palette's.
enum { KIND_rotate, KIND_dac, KIND_engine, KIND_loader, KIND_fade };
enum : uint16_t { LIB_MODE = 0x0A, LIB_STREAM_WORD = 0x0E };
struct Row {
    int kind;
    Loader loader;
};
#define RECOMP_COPY(prog, seg, off, isr, kind, dac, crt, outp, fopen, fread, fclose, fmemmove, fmemset, dgroup, \
                    pal_word, far_seg, pal, work, stream, step, keep_r, keep_g, keep_b)                         \
    {KIND_##kind,                                                                                               \
     {#prog, 0x##seg, 0x##off, dgroup, (uint16_t)(pal_word + LIB_MODE), pal_word,                               \
      (uint16_t)(pal_word + LIB_STREAM_WORD), pal, stream}},
const Row kLibRows[] = {
#include "translated/palette/palette.inc"
};
#undef RECOMP_COPY

// The third and fourth prologue parts' own palette file routine: its data
// rows, and its routine rows of which the target keeps the file loader's.
struct ScreenData {
    const char *prog;
    uint16_t dgroup, mode, w_palette, w_file;
};
#define SCREEN_DATA(prog, dgroup, far_seg, mode, crt, fmemset_fade, fmemmove, fmemset_black, fopen, fread, fclose, \
                    fmemcpy, dac_s, dac_o, text_s, text_o, delay_s, delay_o, w_palette, w_fade, w_red, w_green,    \
                    w_blue, w_file, w_dest, w_frame, w_x, w_y, w_last)                                             \
    {#prog, dgroup, mode, w_palette, w_file},
#define RECOMP_COPY(...)
const ScreenData kScreenData[] = {
#include "translated/prologue34/screen.inc"
};
#undef RECOMP_COPY
enum { ROUTINE_fade, ROUTINE_blackout, ROUTINE_file, ROUTINE_window, ROUTINE_step };
struct ScreenRow {
    const char *prog;
    uint16_t seg, off;
    int routine;
};
#define RECOMP_COPY(prog, seg, off, isr, routine, data) {#prog, 0x##seg, 0x##off, ROUTINE_##routine},
const ScreenRow kScreenRows[] = {
#include "translated/prologue34/screen.inc"
};
#undef RECOMP_COPY
enum : uint16_t { SCREEN_PALETTE = 0x0026, SCREEN_FILE = 0x0008 };  // far offsets of g_palette, g_palette_file

const Loader &loader_at(uint8_t pick) {
    static Loader loaders[sizeof kLibRows / sizeof kLibRows[0] + sizeof kScreenRows / sizeof kScreenRows[0]];
    static int count = 0;
    if (count == 0) {
        for (const Row &r : kLibRows)
            if (r.kind == KIND_loader) loaders[count++] = r.loader;
        for (const ScreenRow &r : kScreenRows) {
            if (r.routine != ROUTINE_file) continue;
            for (const ScreenData &d : kScreenData)
                if (!std::strcmp(d.prog, r.prog))
                    loaders[count++] = {r.prog, r.seg, r.off, d.dgroup, d.mode, d.w_palette, d.w_file, SCREEN_PALETTE,
                                        SCREEN_FILE};
        }
    }
    return loaders[pick % count];
}

constexpr uint16_t VARS = 0x9000;     // absolute: the loader's far data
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
    mem_wr16(c.DS, l.palette_word, VARS);
    mem_wr16(c.DS, l.stream_word, VARS);
    fuzz_put_str(c.DS, l.mode, "rb");
    fuzz_put_str(c.DS, NAME, "TEST.PAL");
    mem_wr16(VARS, l.palette, 0);
    mem_wr16(VARS, (uint16_t)(l.palette + 2), PAL_SEG);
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
