// The loaders of the older Mode X programs on any file bytes: the resource
// loader (font file and item bank), the item-data loader and the sound-clip
// bank loader run as translated code on the emulated PC with the real
// C-library shims. The first byte picks the routine; the rest is the file
// (the resource loader splits it: two length bytes, the font file, the item
// bank; the item-data loader takes its 25 records' widths and heights from
// the first 100 bytes, the code-entry program's selective loader its 12
// records' width, height and third word and the need bytes from the first
// 84). A loader that ends the run, or a long loop past the
// bound of polls this target allows, abandons the input; everything else
// must return to its caller with the stack as it was.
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

enum Kind { RESOURCES, ITEM_DATA, CLIPS, SELECTIVE };

struct Target {
    Kind kind;
    const char *prog;
    uint16_t seg, off;
};

const Target kTargets[] = {
    {RESOURCES, "st1", 0x00A9, 0x0006},
    {RESOURCES, "jex2b", 0x0092, 0x0008},
    {RESOURCES, "pwd", 0x05B6, 0x0008},
    {ITEM_DATA, "jex2b", 0x0092, 0x036E},
    {CLIPS, "jex2b", 0x04C2, 0x0008},
    {SELECTIVE, "pwd", 0x05B6, 0x02F4},
};

constexpr uint16_t FAR_SEG = 0x3000;
constexpr int MAX_POLLS = 2000;

void exit_routine(CpuContext *) { fuzz_end_run(0); }

// Each program's strings and far data words the loaders read.
struct ResourceData {
    uint16_t words[8];
    uint16_t font_mode, font_name, bank_mode, bank_name, message;
};
const ResourceData kResources[] = {
    {{0x0D3A, 0x0D3C, 0x0D3E, 0x0D40, 0x0D4E, 0, 0, 0}, 0x0D42, 0x0D45, 0x0D50, 0x0D53, 0x0D5E},
    {{0x1142, 0x1144, 0x1146, 0x1148, 0x1156, 0x1158, 0x1182, 0}, 0x114A, 0x114D, 0x115A, 0x115D, 0x1167},
    {{0x0C6C, 0x0C6E, 0x0C70, 0x0C72, 0x0C80, 0x0C82, 0x0CAA, 0}, 0x0C74, 0x0C77, 0x0C84, 0x0C87, 0x0C8F},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string &dir = fuzz_folder("do2planarfuzz");
    const size_t which = data[0] % (sizeof kTargets / sizeof kTargets[0]);
    const Target &t = kTargets[which];
    ++data;
    --size;
    static CpuContext c;
    mem_reset();
    far_reset();
    g_load_seg = 0x0800;
    rt_isr_reset();
    rt_shadow_reset();
    heap_init(0x3400, 0xA000);
    dos_init(dir.c_str());
    crt_init();
    const ModuleInfo *m = do2_module_find(t.prog);
    crt_register_shims(m->shims, m->crt_seg);
    far_register(0x033E, 0x0144, exit_routine, "exit and chain");
    recomp_find_program(t.prog)->register_fn();

    std::memset(&c, 0, sizeof c);
    c.DS = c.ES = c.SS = rt_seg(m->dgroup);
    c.SP = 0xFFF0;
    c.CS = rt_seg(0x10);
    int nargs = 0;
    uint16_t args[4];
    if (t.kind == RESOURCES) {
        const ResourceData &r = kResources[which];
        for (uint16_t w : r.words)
            if (w) mem_wr16(c.DS, w, FAR_SEG);
        fuzz_put_str(c.DS, r.font_mode, "rb");
        fuzz_put_str(c.DS, r.font_name, "FN.FNT");
        fuzz_put_str(c.DS, r.bank_mode, "rb");
        fuzz_put_str(c.DS, r.bank_name, "IT.BNK");
        fuzz_put_str(c.DS, r.message, "none");
        size_t font = size >= 2 ? (size_t)(data[0] | data[1] << 8) : 0;
        const uint8_t *rest = data + (size >= 2 ? 2 : size);
        size_t left = size >= 2 ? size - 2 : 0;
        if (font > left) font = left;
        fuzz_write_file(dir, "FN.FNT", rest, font);
        fuzz_write_file(dir, "IT.BNK", rest + font, left - font);
    } else if (t.kind == ITEM_DATA) {
        // jex2b: records at load+15B9h:0FCBh, widths read through DS:1194h,
        // the block words at 3180h, 3182h, 3188h through 1184h, 1196h, 1198h.
        const uint16_t far = rt_seg(0x15B9);
        for (uint16_t w : {0x1156, 0x1194, 0x1184, 0x1196, 0x1198}) mem_wr16(c.DS, w, far);
        const uint16_t blocks[3] = {0x4000, 0x5000, 0x6000};
        mem_wr16(far, 0x3180, blocks[0]);
        mem_wr16(far, 0x3182, blocks[1]);
        mem_wr16(far, 0x3188, blocks[2]);
        for (size_t i = 0; i < 100; ++i) mem_wr8(far, (uint16_t)(0x0FCB + 11 * (i / 4) + i % 4), i < size ? data[i] : 0);
        fuzz_put_str(c.DS, 0x1186, "rb");
        fuzz_put_str(c.DS, 0x1189, "IT.DAT");
        fuzz_write_file(dir, "IT.DAT", data + (size < 100 ? size : 100), size < 100 ? 0 : size - 100);
    } else if (t.kind == SELECTIVE) {
        // pwd: records at load+0D37h:0F98h (widths through DS:0CBAh), need
        // bytes at far 0008h, the packed-data buffer's pointer at far 0000h.
        const uint16_t far = rt_seg(0x0D37);
        for (uint16_t w : {0x0C80, 0x0CAC, 0x0CBC}) mem_wr16(c.DS, w, FAR_SEG);
        mem_wr16(c.DS, 0x0CBA, far);
        mem_wr16(FAR_SEG, 0x0000, 0);
        mem_wr16(FAR_SEG, 0x0002, heap_alloc_paras(4000));
        for (size_t i = 0; i < 72; ++i) mem_wr8(far, (uint16_t)(0x0F98 + 11 * (i / 6) + i % 6), i < size ? data[i] : 0);
        for (size_t i = 0; i < 12; ++i) mem_wr8(FAR_SEG, (uint16_t)(0x0008 + i), 72 + i < size ? data[72 + i] : 1);
        fuzz_put_str(c.DS, 0x0CAE, "rb");
        fuzz_put_str(c.DS, 0x0CB1, "CD.DAT");
        fuzz_write_file(dir, "CD.DAT", data + (size < 84 ? size : 84), size < 84 ? 0 : size - 84);
    } else {
        fuzz_put_str(c.DS, 0x12D4, "%s.bin");
        fuzz_put_str(c.DS, 0x12DB, "rb");
        mem_wr16(c.DS, 0x12DE, FAR_SEG);
        fuzz_put_str(c.DS, 0x0100, "FZ");
        fuzz_write_file(dir, "FZ.BIN", data, size);
        const uint16_t a[] = {0x0100, c.DS, 0x0080, FAR_SEG};
        std::memcpy(args, a, sizeof a);
        nargs = 4;
    }
    for (int i = nargs; i-- > 0;) fuzz_push(&c, args[i]);
    const uint16_t sp = c.SP;
    fuzz_poll_limit(MAX_POLLS);
    if (fuzz_call(&c, t.seg, t.off) && c.SP != sp) std::abort();
    return 0;
}
