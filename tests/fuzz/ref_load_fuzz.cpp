// libFuzzer target of the game-state record loads: the input is the JM.REF
// (or, for the code-entry program's code table, CODES.DAT) a program reads at
// start-up, through the real translated load over the C library's file
// routines. The first byte picks the program's copy of the load. Whatever
// the file holds (empty, short, long), the load fills at most its record's
// bytes, leaves the bytes above them alone, returns with the stack as the
// caller left it and closes its stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_machine.h"
#include "tests/translated/chain/ref_figures.h"

namespace {

// Where each copy keeps its strings, its stream variable and its record:
// the record figures (kRefLoadFigures), written down apart from the copy list.
constexpr size_t kLoadCount = sizeof kRefLoadFigures / sizeof kRefLoadFigures[0];

constexpr uint16_t VARS = 0x9000;  // absolute: the segment of the stream variable
constexpr uint16_t STACK_TOP = 0xF000;
constexpr uint8_t GUARD = 0xA5;
constexpr int GUARD_BYTES = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const RefLoadFigure &l = kRefLoadFigures[data[0] % kLoadCount];
    static const std::string folder = fuzz_folder("ref_load");
    const char *file = l.size == 510 ? "CODES.DAT" : "JM.REF";
    fuzz_write_file(folder, file, data + 1, size - 1);

    CpuContext c;
    fuzz_machine(&c, l.prog, folder, 0x3000, 0x8000, l.dgroup, STACK_TOP);
    fuzz_put_str(c.DS, l.mode, "rb");
    fuzz_put_str(c.DS, (uint16_t)(l.mode + 3), file);
    mem_wr16(c.DS, l.file_word, VARS);
    const uint16_t dseg = rt_seg(l.copy_seg);
    for (int i = 0; i < GUARD_BYTES; ++i) mem_wr8(dseg, (uint16_t)(l.copy_off + l.size + i), GUARD);
    if (!fuzz_call(&c, l.seg, l.off)) std::abort();
    if (c.SP != STACK_TOP) std::abort();
    for (int i = 0; i < GUARD_BYTES; ++i)
        if (mem_rd8(dseg, (uint16_t)(l.copy_off + l.size + i)) != GUARD) std::abort();
    for (int s = 0; s < CRT_STREAMS; ++s)
        if (g_crt_streams[s].file) std::abort();
    return 0;
}
