// libFuzzer target of the bonus stage's song loader: the input is the song
// file, read through the real translated loader over the C library's file
// routines. Whatever the file holds, the loader either ends the run with
// its message (a file that does not decode to a song) or returns with SP
// back, the stream closed and the first four bytes of the buffer reading
// "MThd"; it never writes a guest byte past its 11420-byte buffer.
#include "tests/fuzz/fuzz_machine.h"

namespace {

constexpr uint16_t DGROUP = 0x1800, FAR = 0x15B9, STACK_TOP = 0xF000;
constexpr uint16_t HEAP_FIRST = 0x5000, HEAP_END = 0x9000;  // absolute paragraphs
constexpr uint16_t SONG_BYTES = 11420;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x8000) return 0;
    const std::string &folder = fuzz_folder("jex2b_song_fuzz");
    fuzz_write_file(folder, "BONUS.MID", data, size);
    CpuContext c;
    fuzz_machine(&c, "jex2b", folder, HEAP_FIRST, HEAP_END, DGROUP, STACK_TOP);
    const uint16_t ds = c.DS, fs = rt_seg(FAR);
    mem_wr16(ds, 0x11AE, fs);
    fuzz_put_str(ds, 0x11B0, "rb");
    fuzz_put_str(ds, 0x11B3, "BONUS.MID");
    // The heap's memory filled; past the buffer it must stay so.
    std::memset(ram + HEAP_FIRST * 16u, 0xA5, 0x10000);
    const uint16_t sp = c.SP;
    if (!fuzz_call(&c, 0x014F, 0x0006)) return 0;
    if (c.SP != sp) std::abort();
    for (int s = 0; s < CRT_STREAMS; ++s)
        if (g_crt_streams[s].file) std::abort();
    const uint16_t off = mem_rd16(fs, 0x0A7A), seg = mem_rd16(fs, 0x0A7C);
    if (mem_rd8(seg, off) != 'M' || mem_rd8(seg, (uint16_t)(off + 1)) != 'T' ||
        mem_rd8(seg, (uint16_t)(off + 2)) != 'h' || mem_rd8(seg, (uint16_t)(off + 3)) != 'd')
        std::abort();
    const uint32_t guard = seg * 16u + off + SONG_BYTES;
    for (uint32_t a = guard; a < guard + 4096; ++a)
        if (ram[a] != 0xA5) std::abort();
    return 0;
}
