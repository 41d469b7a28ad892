// libFuzzer target of the bonus stage's FLI frame reader: the input is one
// frame (header and chunk data) in an animation file, read through the real
// DOS services by the translated frame reader, whose chunk walk hands the
// chunks to the translated decoders, with the retrace flag set so the wait
// returns at once. Whatever the bytes say, the reader returns with the stack
// balanced, leaves no heap block behind and writes nothing after the picture's 64000 bytes
// (up to the end of the next segment) or past the palette buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "launcher/patches.h"
#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/vga.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "translated/framework/recomp_family.h"

namespace {

constexpr uint16_t DGROUP = 0x1800, PICTURE = 0x3000, GUARD = 0x4000, HEAP_FIRST = 0x5000, HEAP_END = 0x9000;
constexpr uint16_t DESC = 0x096E, PALETTE = 0x4000, NAME = 0x0200;
constexpr uint8_t FILL = 0xA5;

std::string g_fuzz_dir;

void in_retrace(VgaState *v) { v->retrace = 1; }

int heap_used() {
    int n = 0;
    for (int i = 0; i < g_heap_count; ++i) n += g_heap_blocks[i].used;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0x20000) return 0;
    if (g_fuzz_dir.empty()) {
        char tmpl[] = "/tmp/do2flifuzz.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        g_fuzz_dir = tmpl;
    }
    FILE *f = std::fopen((g_fuzz_dir + "/A.FLI").c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    mem_reset();
    vga_reset(&g_vga);
    g_vga.status_clock = in_retrace;
    far_reset();
    g_load_seg = 0x0800;
    rt_isr_reset();
    rt_shadow_reset();
    rt_poll_fn = nullptr;
    rt_poll_countdown = rt_poll_interval;
    heap_init(HEAP_FIRST, HEAP_END);
    dos_init(g_fuzz_dir.c_str());
    crt_init();
    far_register(0x061A, 0x00E4, jex2b_jsys, "jex2b_jsys");
    recomp_find_program("jex2b")->register_fn();
    const ModuleInfo *m = do2_module_find("jex2b");
    crt_register_shims(m->shims, m->crt_seg);
    std::memset(ram + PICTURE * 16u + 64000, FILL, 0x10000 - 64000 + 0x10000);
    std::memset(ram + DGROUP * 16u + PALETTE + 768, FILL, 256);
    mem_wr16(DGROUP, DESC + 6, 200);
    mem_wr16(DGROUP, DESC + 10, 0);
    mem_wr16(DGROUP, DESC + 12, PICTURE);
    mem_wr16(DGROUP, DESC + 14, PALETTE);
    mem_wr16(DGROUP, DESC + 16, DGROUP);
    const char name[] = "A.FLI";
    for (size_t i = 0; i < sizeof name; ++i) mem_wr8(DGROUP, (uint16_t)(NAME + i), (uint8_t)name[i]);

    static CpuContext c;
    std::memset(&c, 0, sizeof c);
    c.SS = c.DS = c.ES = DGROUP;
    c.SP = 0xF000;
    c.CS = rt_seg(0x10);
    c.IF = 1;
    const int handle = dos_open("A.FLI", 0, 0);
    if (handle < 0) std::abort();
    for (uint16_t w : {(uint16_t)1, DGROUP, DESC, (uint16_t)handle}) {
        c.SP = (uint16_t)(c.SP - 2);
        mem_wr16(c.SS, c.SP, w);
    }
    const uint16_t sp = c.SP;
    const int blocks = heap_used();
    c.SP = (uint16_t)(c.SP - 2);
    mem_wr16(c.SS, c.SP, rt_seg(0x0FED));
    rt_call_near(&c, nullptr, 0x0FED, 0x0000, 0x00F0);
    dos_close(handle);
    if (c.SP != sp) {
        std::fprintf(stderr, "SP %04X not %04X, AX %04X\n", c.SP, sp, c.AX);
        std::abort();
    }
    if (heap_used() != blocks) std::abort();
    for (uint32_t a = PICTURE * 16u + 64000; a < GUARD * 16u + 0x10000; ++a)
        if (ram[a] != FILL) std::abort();
    for (uint32_t a = DGROUP * 16u + PALETTE + 768; a < DGROUP * 16u + PALETTE + 1024; ++a)
        if (ram[a] != FILL) std::abort();
    return 0;
}
