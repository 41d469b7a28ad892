// Fixture of the bonus stage's FLI player tests: the program registered as
// the runner registers it (patches, its functions, its C-library shims), a
// game folder of the test's own, a DOS heap, a destination picture, a
// palette buffer and the screen descriptor at DS:096Eh, and a status clock
// that counts the reads of the input status port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "launcher/patches.h"
#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/vga.h"
#include "runtime/far.h"
#include "runtime/program_tables.h"
#include "tests/support/fli_fixture.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"
#include "translated/framework/recomp_decls.h"

namespace fli {

// Guest places, segments relative to the load segment.
constexpr uint16_t PICTURE_SEG = 0x2000;  // the 64000-byte destination at offset 0
constexpr uint16_t PAYLOAD_SEG = 0x3000;  // chunk payloads of the decoder tests
constexpr uint16_t HEAP_FIRST = 0x4000, HEAP_END = 0x9000;  // absolute paragraphs
constexpr uint16_t PALETTE_OFF = 0x4000;  // 768 bytes in DGROUP
constexpr uint16_t NAME_OFF = 0x0200;     // file names in DGROUP
constexpr uint16_t HEADER_OFF = 0x0300;   // the 128-byte file header buffer in DGROUP
constexpr uint16_t DESC_OFF = 0x096E;     // the program's screen descriptor
constexpr uint8_t BACKGROUND = 0xEE, PALETTE_FILL = 0x55;

inline uint16_t picture() { return rt_seg(PICTURE_SEG); }
inline uint16_t payload_seg() { return rt_seg(PAYLOAD_SEG); }
inline uint16_t dgroup() { return rt_seg(GH_DGROUP); }

// Reads of port 3DAh; the retrace shows from read number `g_retrace_from` on.
inline int g_status_reads;
inline int g_retrace_from;
inline void status_clock(VgaState *v) {
    ++g_status_reads;
    v->retrace = g_status_reads >= g_retrace_from;
}

// Fresh machine with jex2b registered like the runner does it; `first`
// registers a test's own entries ahead of everything.
inline void start(CpuContext *c, bool patches = true, void (*first)() = nullptr) {
    gh_reset(c);
    if (first) first();
    make_dir("game");
    dos_init("game");
    if (patches) do2_register_patches("jex2b");
    gh_register("jex2b");
    const ModuleInfo *m = do2_module_find("jex2b");
    crt_register_shims(m->shims, m->crt_seg);
    heap_init(HEAP_FIRST, HEAP_END);
    g_status_reads = 0;
    g_retrace_from = 1;
    g_vga.status_clock = status_clock;
    mem_fill_block(picture(), 0, BACKGROUND, 0xFFFF);
    mem_wr8(picture(), 0xFFFF, BACKGROUND);
    mem_fill_block(dgroup(), PALETTE_OFF, PALETTE_FILL, 768);
    // The descriptor: 200 lines, the picture, the palette buffer.
    mem_wr16(dgroup(), DESC_OFF + 6, 200);
    mem_wr16(dgroup(), DESC_OFF + 10, 0);
    mem_wr16(dgroup(), DESC_OFF + 12, picture());
    mem_wr16(dgroup(), DESC_OFF + 14, PALETTE_OFF);
    mem_wr16(dgroup(), DESC_OFF + 16, dgroup());
}

inline uint8_t pixel(uint32_t pos) { return mem_rd8(picture(), (uint16_t)pos); }
inline uint8_t palette(int i) { return mem_rd8(dgroup(), (uint16_t)(PALETTE_OFF + i)); }

// Heap blocks in use.
inline int heap_used() {
    int n = 0;
    for (int i = 0; i < g_heap_count; ++i) n += g_heap_blocks[i].used;
    return n;
}

// A file of the game folder, and its name in DGROUP.
inline void put_file(const std::string &name, const std::string &bytes) {
    ASSERT_TRUE(write_file("game/" + name, bytes));
}
inline void put_name(const std::string &name) {
    mem_write_block(dgroup(), NAME_OFF, (const uint8_t *)name.c_str(), name.size() + 1);
}

// The far calls of the player, as the guest makes them; AX (DX:AX) back.
inline uint16_t open_anim(CpuContext *c, const std::string &name) {
    put_name(name);
    gh_push_args(c, {NAME_OFF, dgroup(), HEADER_OFF, dgroup()});
    gh_far_call(c, 0x0FFC, 0x000D);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    return c->AX;
}

inline uint16_t next_frame(CpuContext *c, uint16_t handle) {
    gh_push_args(c, {handle});
    gh_far_call(c, 0x0FED, 0x00E6);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    return c->AX;
}

inline uint16_t dos_open_name(CpuContext *c, const std::string &name) {
    put_name(name);
    gh_push_args(c, {NAME_OFF, dgroup(), 0});
    gh_far_call(c, 0x1007, 0x0008);
    return c->AX;
}

inline uint32_t dos_read(CpuContext *c, uint16_t handle, uint16_t seg, uint16_t off, uint32_t count) {
    gh_push_args(c, {handle, off, seg, (uint16_t)count, (uint16_t)(count >> 16), 0x3F});
    gh_far_call(c, 0x100C, 0x000E);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    return (uint32_t)c->DX << 16 | c->AX;
}

}  // namespace fli
