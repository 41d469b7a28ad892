// libFuzzer target of the code-entry program's song-bank loader: the input is
// a bank file (or anything else) that the loader reads through the real C
// library's file routines from a game folder of the target's own. The first
// input byte picks the music device code (0-5, codes outside 1-4 included),
// the second the song marked for loading (21 and up: none). Whatever the
// file holds, the loader must come back with the stack as the caller left it,
// or leave through the chain routine, and write nothing of the song buffer's
// segment past the marked song's size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_machine.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

constexpr uint16_t SEG = 0x00FC, OFF = 0x1665;
constexpr uint16_t CRT = 0x0765, MEMCPY = 0x322C, MEMSET = 0x328A;
constexpr uint16_t CHAIN_SEG = 0x0000, CHAIN_OFF = 0x0549, STOP = 0x04C7;
constexpr uint16_t DEVICE_WORD = 0x0C12, REQUEST_WORD = 0x0C46, SONG_WORD = 0x0C48, REQUEST = 0x1078;
constexpr uint16_t NAMES = 0x0C1A, MODE = 0x0C43;
constexpr uint16_t BUFFER_SEG = 0x6000;
constexpr uint8_t MARK = 0xA5;

void chain(CpuContext *) { fuzz_end_run(0); }
void stop(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const std::string &dir = fuzz_folder("do2songbankfuzz");
    const uint8_t device = (uint8_t)(data[0] % 6);
    const uint8_t marked = data[1];
    data += 2;
    size -= 2;
    const MusicProState *ms = music_pro_state_find("pwd");
    if (!ms) std::abort();
    static CpuContext c;
    fuzz_machine(&c, "pwd", dir, 0x3000, 0x5000, 0x0F9D, 0xF000);
    // The loader's two memory routines of this C library are the shims of the same names.
    far_register(CRT, MEMCPY, crt_shim_lookup("_fmemcpy"), "_fmemcpy");
    far_register(CRT, MEMSET, crt_shim_lookup("_fmemset"), "_fmemset");
    far_register(CHAIN_SEG, CHAIN_OFF, chain, "chain");
    far_register(SEG, STOP, stop, "stop");
    const char *const names[4] = {"SPEAKERS.BNK", "ADLIB.BNK", "MPU1.BNK", "SBMI.BNK"};
    const uint16_t name_at[4] = {NAMES, 0x0C27, 0x0C31, 0x0C3A};
    for (int n = 0; n < 4; ++n) fuzz_put_str(c.DS, name_at[n], names[n]);
    fuzz_put_str(c.DS, MODE, "rb");
    for (int n = 0; n < 4; ++n) fuzz_write_file(dir, names[n], data, size);
    const uint16_t far = music_pro_far_seg(ms);
    for (uint16_t w : {DEVICE_WORD, REQUEST_WORD, SONG_WORD}) mem_wr16(c.DS, w, far);
    mem_wr8(far, ms->device, device);
    for (int n = 0; n < 21; ++n) mem_wr8(far, (uint16_t)(REQUEST + n), n == marked);
    mem_wr32(far, ms->song, (uint32_t)BUFFER_SEG << 16);
    for (uint32_t i = 0; i < 0x10000; ++i) ram[mem_linear(BUFFER_SEG, (uint16_t)i)] = MARK;
    const uint16_t sp = c.SP;
    fuzz_poll_limit(200);
    if (fuzz_call(&c, SEG, OFF) && c.SP != sp) std::abort();
    // The song's size from the directory bounds what the buffer received.
    uint32_t song_size = 0;
    if (marked < 21 && size >= 2u * marked + 2) song_size = data[2 * marked] | data[2 * marked + 1] << 8;
    for (uint32_t i = song_size; i < 0x10000; ++i)
        if (ram[mem_linear(BUFFER_SEG, (uint16_t)i)] != MARK) std::abort();
    return 0;
}
