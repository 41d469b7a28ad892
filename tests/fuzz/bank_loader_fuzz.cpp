// The loaders of the game library's loader file on any file bytes: the data
// bank, entry-list bank, frame bank and song readers run as translated code on
// the emulated PC with the real C-library shims, and the BankRle unpacker on
// any packed stream. The first byte picks the routine; the rest is the file
// (or the packed stream). A loader that ends the run, or a long loop past the
// bound of polls this target allows, abandons the input; everything else must
// return to its caller with the stack as it was.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "translated/framework/recomp_family.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

struct Target {
    const char *prog;
    uint16_t seg, off;
    uint16_t dgroup;
    uint16_t format, seg_word;  // format string and the far data's DGROUP word (0: song reader)
    uint16_t exit_seg, exit_off;  // data bank loader: the exit routine (0: none)
};

// st2's data bank, unpacker and frame bank loader, st3's entry-list loader,
// pro3's song reader.
const Target kTargets[] = {
    {"st2", 0x0208, 0x0459, 0x1799, 0x0C3C, 0x0C16, 0x0000, 0x1C1C},
    {"st3", 0x01ED, 0x0762, 0x175D, 0x0C38, 0x0C08, 0, 0},
    {"st2", 0x0208, 0x0766, 0x1799, 0x0C46, 0x0C16, 0, 0},
    {"pro3", 0x05F7, 0x041A, 0x10E2, 0, 0, 0, 0},
    {"st2", 0x0208, 0x0653, 0x1799, 0, 0, 0, 0},
};

constexpr uint16_t FAR_SEG = 0x3000, SRC_SEG = 0x5000, DST_SEG = 0x6000;
constexpr int MAX_POLLS = 2000;  // host polls, one per 1024 poll points

void exit_routine(CpuContext *) { fuzz_end_run(0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string &dir = fuzz_folder("do2bankfuzz");
    const Target &t = kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
    ++data;
    --size;
    static CpuContext c;
    mem_reset();
    far_reset();
    g_load_seg = 0x0800;
    rt_isr_reset();
    rt_shadow_reset();
    heap_init(0x7000, 0xA000);
    dos_init(dir.c_str());
    crt_init();
    const ModuleInfo *m = do2_module_find(t.prog);
    crt_register_shims(m->shims, m->crt_seg);
    if (t.exit_off) far_register(t.exit_seg, t.exit_off, exit_routine, "exit routine");
    recomp_find_program(t.prog)->register_fn();

    std::memset(&c, 0, sizeof c);
    c.SS = 0x1800;
    c.SP = 0xF000;
    c.DS = c.ES = rt_seg(t.dgroup);
    c.CS = rt_seg(0x10);
    const bool unpacker = t.off == 0x0653;
    if (unpacker) {
        for (size_t i = 0; i < size && i < 0x10000; ++i) mem_wr8(SRC_SEG, (uint16_t)i, data[i]);
    } else {
        fuzz_write_file(dir, "fz.bin", data, size);
    }
    uint16_t args[6];
    int nargs;
    if (t.format) {
        fuzz_put_str(c.DS, t.format, "%s.bin");
        fuzz_put_str(c.DS, (uint16_t)(t.format + 7), "rb");
        mem_wr16(c.DS, t.seg_word, FAR_SEG);
        fuzz_put_str(c.DS, 0x0100, "FZ");
        const uint16_t a[] = {0x0100, c.DS, 0x0080, FAR_SEG};
        nargs = 4;
        std::memcpy(args, a, sizeof a);
    } else if (!unpacker) {
        // pro3's tables: song 0 is FZ.BIN with a length from the input's size.
        fuzz_put_str(c.DS, 0x1740, "rb");
        mem_wr16(c.DS, 0x1744, FAR_SEG);
        mem_wr16(c.DS, 0x1746, FAR_SEG);
        mem_wr16(c.DS, 0x1748, FAR_SEG);
        fuzz_put_str(FAR_SEG, 0x0800, "FZ.BIN");
        mem_wr16(FAR_SEG, 0x02A8, 0x0800);
        mem_wr16(FAR_SEG, 0x02AA, FAR_SEG);
        mem_wr16(FAR_SEG, 0x03E0, (uint16_t)((size & 1) ? 2 * size : size));  // short files too
        mem_wr16(FAR_SEG, 0x001C, 0);
        mem_wr16(FAR_SEG, 0x001E, heap_alloc_paras(40000));
        args[0] = 0;
        nargs = 1;
    } else {
        const uint16_t length = size >= 2 ? (uint16_t)(data[0] | data[1] << 8) : 0;
        const uint16_t a[] = {0, SRC_SEG, 0, DST_SEG, length, 0};
        nargs = 6;
        std::memcpy(args, a, sizeof a);
    }
    for (int i = nargs; i-- > 0;) fuzz_push(&c, args[i]);
    const uint16_t sp = c.SP;
    fuzz_poll_limit(MAX_POLLS);
    if (fuzz_call(&c, t.seg, t.off) && c.SP != sp) std::abort();
    return 0;
}
