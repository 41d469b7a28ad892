// libFuzzer target of the Mode X screen library's palette loaders: the input
// is the palette file (the bonus stage's loader) or the palette set file (the
// code-entry program's numbered loader, palette number from the first byte),
// read through the real translated loader over the C library's file
// routines. Whatever the file holds, the loader writes the 768-byte buffer
// and the stream pointer and nothing else of guest memory, and closes its
// stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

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

constexpr uint16_t LOAD = 0x0800;
constexpr uint16_t DGROUP = 0x1800, FAR_SEG = 0x2800, PAL_SEG = 0x5000, STACK_TOP = 0xF000;
std::string g_folder;

struct Loader {
    const char *prog;
    uint16_t seg, off;
    uint16_t mode, name, file_word, file_far, pal_word, pal_far;
};

const Loader kLoaders[] = {
    {"jex2b", 0x033E, 0x07D8, 0x1284, 0x0300, 0x1288, 0x004C, 0x127A, 0x0FBE},
    {"pwd", 0x02A3, 0x054E, 0x0C58, 0x0C5B, 0x0C64, 0x0004, 0x0C52, 0x0F80},
};

void put_str(uint16_t seg, uint16_t off, const char *s) { mem_write_block(seg, off, s, std::strlen(s) + 1); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char dir[] = "/tmp/modex_palette_fuzz.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_folder = dir;
    if (dos_init(dir) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const Loader &l = kLoaders[data[0] & 1];
    const uint8_t number = data[0] >> 1;
    const std::string path = g_folder + "/PAL.DAT";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
    std::fclose(f);

    mem_reset();
    vga_reset(&g_vga);
    far_reset();
    g_load_seg = LOAD;
    rt_shadow_reset();
    rt_isr_reset();
    heap_init(0x6000, 0x9000);
    crt_init();
    const ModuleInfo *m = do2_module_find(l.prog);
    if (!m || crt_register_shims(m->shims, m->crt_seg)) std::abort();
    const RecompProgram *p = recomp_find_program(l.prog);
    if (!p) std::abort();
    p->register_fn();

    put_str(DGROUP, l.mode, "rb");
    put_str(DGROUP, l.name, "PAL.DAT");
    mem_wr16(DGROUP, l.file_word, FAR_SEG);
    mem_wr16(DGROUP, l.pal_word, FAR_SEG);
    mem_wr16(FAR_SEG, l.pal_far, 0x0000);
    mem_wr16(FAR_SEG, (uint16_t)(l.pal_far + 2), PAL_SEG);
    for (uint32_t i = 0; i < 0x1000; ++i) ram[mem_linear(PAL_SEG, 0) + i] = 0xA5;

    CpuContext c{};
    c.DS = c.ES = c.SS = DGROUP;
    c.SP = STACK_TOP;
    c.CS = LOAD;
    if (l.prog[0] == 'p') {
        c.SP -= 2;
        mem_wr16(c.SS, c.SP, number);
    } else {
        c.SP -= 4;
        mem_wr16(c.SS, c.SP, l.name);
        mem_wr16(c.SS, (uint16_t)(c.SP + 2), DGROUP);
    }
    const uint16_t sp = c.SP;
    rt_call_far(&c, nullptr, l.seg, l.off, LOAD, 0x0100);
    if (c.SP != sp) std::abort();
    // Nothing of the palette segment past the 768 bytes changes.
    for (uint32_t i = 768; i < 0x1000; ++i)
        if (ram[mem_linear(PAL_SEG, 0) + i] != 0xA5) std::abort();
    for (int s = 0; s < CRT_STREAMS; ++s)
        if (g_crt_streams[s].file) std::abort();
    return 0;
}
