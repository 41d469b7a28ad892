// Guest memory and the memory rule every guest byte access goes through.
//
// Linear address = segment * 16 + offset, no wrap at 1 MiB (FFFF:FFFF is
// 10FFEFh, inside `ram`). A0000h-AFFFFh is the VGA window; writes to
// C0000h-FFFFFh are dropped; every byte written, dropped or not, counts in
// g_mem_writes, which the idle detector watches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/vga.h"
#include "runtime/cpu.h"

constexpr uint32_t RAM_SIZE = 0x110000;

extern uint8_t ram[RAM_SIZE];
extern uint32_t g_mem_writes;
extern uint16_t g_load_seg;

// The VGA side of the memory rule (offset within the A000h window).
uint8_t vga_mem_read(uint16_t offset);
void vga_mem_write(uint16_t offset, uint8_t value);

// Block forms of the VGA side for the block fast paths below; a block lies
// inside the window. vga_mem_plain: a window write is at present a plain
// store of the (rotated) byte in each enabled plane, touching no latch.
// vga_mem_fill stores even and odd bytes alternately (byte i of the block
// gets `even` when i is even); vga_mem_store stores `src`. vga_mem_latch_copy
// is a window-to-window byte move in unchained write mode 1
// (vga_mem_latch_copy_ok) between blocks that do not overlap, walking up or
// (`down`) from the top.
bool vga_mem_plain();
void vga_mem_fill(uint16_t offset, uint32_t len, uint8_t even, uint8_t odd);
void vga_mem_store(uint16_t offset, const uint8_t *src, uint32_t len);
bool vga_mem_latch_copy_ok();
void vga_mem_latch_copy(uint16_t dst, uint16_t src, uint32_t len, bool down);

void mem_reset();

inline uint32_t mem_linear(uint16_t seg, uint16_t off) { return (uint32_t)seg * 16u + off; }

// The write side of the rule by 64 KiB page: g_write_page[lin >> 16] is the
// memory a write into that page lands in, indexed by lin & FFFFh: guest RAM,
// a scratch page for the dropped ROM area, and for the VGA window the video
// memory itself while a window write is a chained plain store to all four
// planes (kept by the adapter with mem_set_window_page). Null: the window,
// decided write by write.
constexpr uint32_t MEM_PAGES = RAM_SIZE >> 16;
extern uint8_t *g_write_page[MEM_PAGES];
void mem_set_window_page(uint8_t *page);
// Checks, in builds with assertions, that the window's page is what the
// adapter's registers make it (a register set without the port write and
// without vga_registers_changed would leave it stale).
void mem_check_window_page();

inline uint8_t mem_lin_rd8(uint32_t lin) {
    if ((lin & 0x1F0000u) == 0xA0000u) return vga_mem_read((uint16_t)lin);
    return ram[lin];
}

inline void mem_lin_wr8(uint32_t lin, uint8_t v) {
    ++g_mem_writes;
    uint8_t *page = g_write_page[lin >> 16];
#ifndef NDEBUG
    if ((lin >> 16) == 0xA) mem_check_window_page();
#endif
    if (__builtin_expect(page != nullptr, 1)) {
        page[lin & 0xFFFFu] = v;
        return;
    }
    // The VGA window, where the write is not the plain chained store.
    if (!vga_try_plain_store(&g_vga, (uint16_t)lin, v)) vga_mem_write((uint16_t)lin, v);
}

inline uint8_t mem_rd8(uint16_t seg, uint16_t off) { return mem_lin_rd8(mem_linear(seg, off)); }
inline void mem_wr8(uint16_t seg, uint16_t off, uint8_t v) { mem_lin_wr8(mem_linear(seg, off), v); }

// Words are two byte accesses, low byte first; the high byte wraps inside the segment.
inline uint16_t mem_rd16(uint16_t seg, uint16_t off) {
    uint8_t lo = mem_rd8(seg, off);
    uint8_t hi = mem_rd8(seg, (uint16_t)(off + 1));
    return (uint16_t)(lo | hi << 8);
}

inline void mem_wr16(uint16_t seg, uint16_t off, uint16_t v) {
    mem_wr8(seg, off, (uint8_t)v);
    mem_wr8(seg, (uint16_t)(off + 1), (uint8_t)(v >> 8));
}

inline uint32_t mem_rd32(uint16_t seg, uint16_t off) {
    return mem_rd16(seg, off) | (uint32_t)mem_rd16(seg, (uint16_t)(off + 2)) << 16;
}

inline void mem_wr32(uint16_t seg, uint16_t off, uint32_t v) {
    mem_wr16(seg, off, (uint16_t)v);
    mem_wr16(seg, (uint16_t)(off + 2), (uint16_t)(v >> 16));
}

// Fast paths for blocks, leaving every byte, plane, latch and g_mem_writes as
// the byte-by-byte walk through the rule leaves them; each returns false,
// having done nothing, when the block needs that walk (VGA memory under a
// write mode that is no plain store, and the other cases named below).
//
// mem_fill_fast: `bytes` bytes from seg:off up (the offset wrapping), byte i
// being `even` for even i and `odd` for odd i: a REP STOSB / STOSW. Blocks
// over 64 KiB are left to the walk.
bool mem_fill_fast(uint16_t seg, uint16_t off, uint8_t even, uint8_t odd, uint32_t bytes);

// mem_copy_fast: the byte move a string move of `unit`-byte elements (1 or 2,
// each read whole before it is written) makes over the blocks of `bytes`
// bytes whose lowest offsets are doff and soff, walking up or, with `down`,
// from the top. Taken when neither block wraps its segment, the source holds
// no VGA memory (whose reads load the latches) and the walk never reads a
// byte it wrote before (the copy then equals memmove); and for the window-to-
// window latch copy of unchained write mode 1 between blocks apart.
bool mem_copy_fast(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff, uint32_t bytes, int unit, bool down);

// Block transfers for native services through the rule, with the offset
// wrapping inside the segment.
void mem_read_block(uint16_t seg, uint16_t off, void *dst, size_t n);
void mem_write_block(uint16_t seg, uint16_t off, const void *src, size_t n);
void mem_fill_block(uint16_t seg, uint16_t off, uint8_t value, size_t n);

// Image-linear address of an absolute segment: the far-call table's key and
// the address every report prints ("%05X").
inline uint32_t rt_image_linear(uint16_t abs_seg, uint16_t off) {
    return (uint32_t)(uint16_t)(abs_seg - g_load_seg) * 16u + off;
}

// Absolute segment of a segment constant of translated code.
inline uint16_t rt_seg(uint16_t rel) { return (uint16_t)(g_load_seg + rel); }

// ---- Poll countdown -------------------------------------------------------

typedef void (*RtPollFn)(CpuContext *c, uint32_t image_addr);

extern int32_t rt_poll_countdown;
extern int32_t rt_poll_interval;
extern RtPollFn rt_poll_fn;

// Reloads the countdown and runs the host poll, if one is installed.
void rt_poll_slow(CpuContext *c, uint32_t image_addr);

// A poll point: the backward jumps of translated loops and switch dispatches.
inline void rt_poll_point(CpuContext *c, uint32_t image_addr) {
    int32_t n = rt_poll_countdown;
    rt_poll_countdown = n - 1;
    if (n <= 1) rt_poll_slow(c, image_addr);
}
