// Guest memory and the memory rule every guest byte access goes through.
//
// Linear address = segment * 16 + offset, no wrap at 1 MiB (FFFF:FFFF is
// 10FFEFh, inside `ram`). A0000h-AFFFFh is the VGA window; writes to
// C0000h-FFFFFh are dropped; every byte written, dropped or not, counts in
// g_mem_writes, which the idle detector watches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/cpu.h"

constexpr uint32_t RAM_SIZE = 0x110000;

extern uint8_t ram[RAM_SIZE];
extern uint32_t g_mem_writes;
extern uint16_t g_load_seg;

// The VGA side of the memory rule (offset within the A000h window).
uint8_t vga_mem_read(uint16_t offset);
void vga_mem_write(uint16_t offset, uint8_t value);

void mem_reset();

inline uint32_t mem_linear(uint16_t seg, uint16_t off) { return (uint32_t)seg * 16u + off; }

inline uint8_t mem_lin_rd8(uint32_t lin) {
    if ((lin & 0x1F0000u) == 0xA0000u) return vga_mem_read((uint16_t)lin);
    return ram[lin];
}

inline void mem_lin_wr8(uint32_t lin, uint8_t v) {
    ++g_mem_writes;
    if ((lin & 0x1F0000u) == 0xA0000u) {
        vga_mem_write((uint16_t)lin, v);
        return;
    }
    if (lin - 0xC0000u < 0x40000u) return;  // ROM area: dropped
    ram[lin] = v;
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

// Block transfers for native services, byte by byte through the rule, with the
// offset wrapping inside the segment.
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
