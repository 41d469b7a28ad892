// Fixture of the Mode X screen library tests: a fresh machine with the DOS
// heap and the C library's stream area, the program's own C-library shims
// behind any recording fakes a test registers first, and the guest data the
// routines reach: DS = SS = the harness DGROUP, whose words the tests point
// at the blitter library's segment and the far data segment.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "machine/crt_shim.h"
#include "machine/heap.h"
#include "machine/ports.h"
#include "machine/vga.h"
#include "runtime/far.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"

namespace mx {

// Where the tests keep the blitter library's code-segment variables and the
// far data (relative segments; the absolute paragraph goes into the DGROUP
// words).
constexpr uint16_t BLITLIB_SEG = 0x3000;
constexpr uint16_t FAR_SEG = GH_FAR_SEG;
constexpr uint16_t PAL_SEG = 0x5000;  // a palette buffer of its own, absolute
constexpr uint16_t PAL_OFF = 0x0020;

inline const ModuleInfo &module(const char *prog) {
    const ModuleInfo *m = do2_module_find(prog);
    EXPECT_NE(m, nullptr) << prog;
    return m ? *m : g_do2_modules[0];
}

// Fresh machine: harness reset, heap at 6000h-9000h, stream area, the VGA in
// mode 13h as the BIOS leaves it. Fakes go in after this, then load().
inline void start(CpuContext *c) {
    gh_reset(c);
    heap_init(0x6000, 0x9000);
    crt_init();
    vga_set_mode13(&g_vga);
}

// The program's C library (behind the fakes already registered) and its
// translated functions.
inline void load(const char *prog) {
    const ModuleInfo &m = module(prog);
    crt_register_shims(m.shims, m.crt_seg);
    gh_register(prog);
}

// The C-library entry of `name` in the program's binding list (the first).
inline uint16_t crt_entry(const char *prog, const char *name) {
    for (const ShimRef *s = module(prog).shims; s->name; ++s)
        if (std::strcmp(s->name, name) == 0) return s->offset;
    ADD_FAILURE() << prog << " has no " << name;
    return 0;
}

// The last of the entries of `name` (the large-model _fmemset of two).
inline uint16_t crt_entry_last(const char *prog, const char *name) {
    uint16_t off = 0;
    for (const ShimRef *s = module(prog).shims; s->name; ++s)
        if (std::strcmp(s->name, name) == 0) off = s->offset;
    EXPECT_NE(off, 0) << prog << " has no " << name;
    return off;
}

// g_blitlib_seg at DGROUP:word, g_draw_page_seg := page.
inline void set_draw_page(const CpuContext &c, uint16_t blitlib_word, uint16_t page_off, uint16_t page) {
    mem_wr16(c.DS, blitlib_word, rt_seg(BLITLIB_SEG));
    mem_wr16(rt_seg(BLITLIB_SEG), page_off, page);
}

inline uint16_t draw_page(uint16_t page_off) { return mem_rd16(rt_seg(BLITLIB_SEG), page_off); }

// A DGROUP word naming the far data segment.
inline void far_word(const CpuContext &c, uint16_t word) { mem_wr16(c.DS, word, rt_seg(FAR_SEG)); }

// The planar screen as the planar initialisation leaves it, set directly.
inline void planar_registers() {
    vga_set_mode13(&g_vga);
    g_vga.seq[VGA_SEQ_MEMORY_MODE] = 0x06;
    vga_registers_changed(&g_vga);
    g_vga.crtc[VGA_CRTC_UNDERLINE] = 0x00;
    g_vga.crtc[VGA_CRTC_MODE_CONTROL] = 0xE3;
}

// A byte pattern that differs by plane and offset.
inline uint8_t pat(int plane, uint32_t off) { return (uint8_t)(off * 7 + (off >> 8) * 3 + plane * 0x40 + 1); }

inline void fill_planes() {
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 65536; ++o) vga_plane_at(&g_vga, p, o) = pat(p, o);
}

// Registers BP, SI, DI marked before a call, checked after it with SP.
inline void mark(CpuContext *c) {
    c->BP = 0xB0B0;
    c->SI = 0x5151;
    c->DI = 0xD1D1;
}

inline void expect_kept(const CpuContext &c) {
    EXPECT_EQ(c.BP, 0xB0B0);
    EXPECT_EQ(c.SI, 0x5151);
    EXPECT_EQ(c.DI, 0xD1D1);
    EXPECT_EQ(c.DS, rt_seg(GH_DGROUP));
    EXPECT_EQ(c.SS, rt_seg(GH_DGROUP));
    EXPECT_EQ(c.SP, gh_sp_after_args());
}

// The calls of one fake, in order.
inline int calls_of(int fake, const GhCall **out, int max) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (g_gh_calls[i].fake == fake) {
            if (n < max) out[n] = &g_gh_calls[i];
            ++n;
        }
    return n;
}

inline uint16_t ret_off(const GhCall &k) { return k.stack[0]; }
inline uint16_t ret_seg(const GhCall &k) { return k.stack[1]; }

}  // namespace mx
