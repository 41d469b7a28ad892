// The object-type loader of the stage programs on any file bytes: st2's
// copy runs as translated code on the emulated PC with the real C-library
// shims. A file the loader cannot use ends the run, which abandons the
// input; every other file must return to the caller with the stack as it was.
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_machine.h"

namespace {

constexpr uint16_t DGROUP = 0x1799, SEG = 0x0386, OFF = 0x139E;
constexpr uint16_t MODE = 0x0CB0, STREAM_WORD = 0x0CB4;
constexpr uint16_t FAR_SEG = 0x3000, NAME = 0x0100, TABLE_VAR = 0x0C54;
constexpr int MAX_POLLS = 2000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &dir = fuzz_folder("do2pathfuzz");
    fuzz_write_file(dir, "fz.bin", data, size);
    static CpuContext c;
    fuzz_machine(&c, "st2", dir, 0x7000, 0xA000, DGROUP, 0xF000);
    fuzz_put_str(c.DS, MODE, "rb");
    fuzz_put_str(c.DS, NAME, "FZ.BIN");
    mem_wr16(c.DS, STREAM_WORD, FAR_SEG);
    const uint16_t args[] = {NAME, c.DS, TABLE_VAR, FAR_SEG};
    for (int i = 4; i-- > 0;) fuzz_push(&c, args[i]);
    const uint16_t sp = c.SP;
    fuzz_poll_limit(MAX_POLLS);
    if (fuzz_call(&c, SEG, OFF) && c.SP != sp) std::abort();
    return 0;
}
