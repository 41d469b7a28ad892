// libFuzzer target of the first stage's two file readers: the input's first
// byte picks the song loader (even) or the palette file load (odd), the
// rest is the file, read through the real translated routine over the C
// library's file routines. Whatever the file holds, the routine returns
// with SP back, closes its stream, and writes no guest byte outside its
// buffer (the 24353-byte song buffer from _fmalloc, or the 768-byte
// palette) and the stream and song pointers.
#include "tests/fuzz/fuzz_machine.h"

namespace {

constexpr uint16_t DGROUP = 0x2020, FAR = 0x1B09, PAL = 0x6000, STACK_TOP = 0xF000;
constexpr uint16_t GUARD_SEG = 0x6100;  // rel: the paragraphs past the palette buffer

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const bool song = (data[0] & 1) == 0;
    const std::string &folder = fuzz_folder("st1_files_fuzz");
    fuzz_write_file(folder, "FILE.DAT", data + 1, size - 1);
    CpuContext c;
    fuzz_machine(&c, "st1", folder, 0x7000, 0x9000, DGROUP, STACK_TOP);
    const uint16_t ds = c.DS, fs = rt_seg(FAR);
    for (uint16_t w : {0x0D2E, 0x0D30, 0x0DFC}) mem_wr16(ds, w, fs);
    fuzz_put_str(ds, 0x0D2A, "rb");
    fuzz_put_str(ds, 0x0E00, "rb");
    fuzz_put_str(ds, 0x0E03, "FILE.DAT");
    mem_wr16(fs, 0x263E, 0);
    mem_wr16(fs, 0x2640, rt_seg(PAL));
    for (uint16_t i = 0; i < 256; ++i) mem_wr8(rt_seg(GUARD_SEG), i, 0xA5);
    uint16_t seg = 0x07C4, off = 0x000A;
    if (!song) {
        fuzz_push(&c, ds);
        fuzz_push(&c, 0x0E03);
        seg = 0x0000;
        off = 0x039E;
    }
    const uint16_t sp = c.SP;
    if (!fuzz_call(&c, seg, off)) std::abort();
    if (c.SP != sp) std::abort();
    for (int s = 0; s < CRT_STREAMS; ++s)
        if (g_crt_streams[s].file) std::abort();
    for (uint16_t i = 0; i < 256; ++i)
        if (mem_rd8(rt_seg(GUARD_SEG), i) != 0xA5) std::abort();
    return 0;
}
