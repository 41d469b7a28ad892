// libFuzzer target of the fifth stage's loader over its two plain files: the
// input's first byte picks which of them the rest is (even: the song, odd:
// the MIDI set-up block), the other is a small valid one. The graphics
// set-up, the bank loaders and the handler installers are native stand-ins,
// so the real translated loader reads the input through the C library's
// file routines. Whatever the file holds, the loader either returns with SP
// back and every stream closed, or ends the run (a song that does not
// decode); it writes no guest byte past the 199-byte MIDI block.
#include "tests/fuzz/fuzz_machine.h"

namespace {

constexpr uint16_t DGROUP = 0x11AC, FAR = 0x10CD, PAL = 0x6000, STACK_TOP = 0xF000;
constexpr uint16_t BLOCK_END = 0x08FC + 199, GUARD_BYTES = 12;  // far: the bytes after the MIDI block

void ret_far(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

// The graphics set-up: the palette buffer at PAL.
void gfx_setup(CpuContext *c) {
    mem_wr16(rt_seg(FAR), 0x03C4, 0);
    mem_wr16(rt_seg(FAR), 0x03C6, rt_seg(PAL));
    ret_far(c);
}

void stand_ins() {
    far_register(0x03A9, 0x1CE8, gfx_setup, "gfx set-up");
    // The data bank, the picture banks, the keyboard and the tick installers.
    static const uint16_t kReturning[4][2] = {{0x01CF, 0x0857}, {0x01CF, 0x0002}, {0x0284, 0x000C}, {0x02B9, 0x0006}};
    for (const auto &a : kReturning) far_register(a[0], a[1], ret_far, "stand-in");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const bool song = (data[0] & 1) == 0;
    const std::string &folder = fuzz_folder("st5_loader_fuzz");
    static const uint8_t kSong[] = {'M' ^ 0x21, 'T' ^ 0x21, 'h' ^ 0x21, 'd' ^ 0x21, 0x21, 0x21};
    static const uint8_t kBlock[199] = {0};
    fuzz_write_file(folder, "SONG.MUS", song ? data + 1 : kSong, song ? size - 1 : sizeof kSong);
    fuzz_write_file(folder, "BLOCK.SET", song ? kBlock : data + 1, song ? sizeof kBlock : size - 1);
    CpuContext c;
    fuzz_machine(&c, "st5", folder, 0x7000, 0x9000, DGROUP, STACK_TOP, stand_ins);
    const uint16_t ds = c.DS, fs = rt_seg(FAR);
    for (uint16_t w : {0x0A96, 0x0AA6, 0x0AB6, 0x0AE2, 0x0A8C, 0x0AE0, 0x0B1E}) mem_wr16(ds, w, fs);
    fuzz_put_str(ds, 0x0A98, "rb");
    fuzz_put_str(ds, 0x0A9B, "SONG.MUS");
    fuzz_put_str(ds, 0x0AE4, "rb");
    fuzz_put_str(ds, 0x0AE7, "BLOCK.SET");
    for (uint16_t i = 0; i < GUARD_BYTES; ++i) mem_wr8(fs, (uint16_t)(BLOCK_END + i), 0xA5);
    const uint16_t sp = c.SP;
    if (fuzz_call(&c, 0x0000, 0x0F76)) {
        if (c.SP != sp) std::abort();
        for (int s = 0; s < CRT_STREAMS; ++s)
            if (g_crt_streams[s].file) std::abort();
    } else if (!song) {
        std::abort();  // only the song can end the run
    }
    for (uint16_t i = 0; i < GUARD_BYTES; ++i)
        if (mem_rd8(fs, (uint16_t)(BLOCK_END + i)) != 0xA5) std::abort();
    return 0;
}
