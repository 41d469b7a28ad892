// The Mode X screen library of the older code base: what its routines and the
// blitters built on them share.
//
// The planar screen: 320x200 unchained, 80 bytes per row in each of the four
// planes, pixel x in plane x & 3 at byte x >> 2. Four page slots of 16 KiB per
// plane at the segments A000h, A400h, A800h and AC00h; a page uses the first
// 16000 bytes of its slot. Drawing goes to the page that g_draw_page_seg
// names, a word in the blitter library's code segment that every routine
// reaches through the DGROUP word g_blitlib_seg holding that segment's
// paragraph. The page segments are absolute (the window never moves), the
// blitter library's paragraph is the program's own.
#pragma once

#include <cstdint>

#include "translated/framework/recomp_decls.h"

namespace modex {

enum : uint16_t {
    PAGE_A000 = 0xA000,
    PAGE_A400 = 0xA400,
    PAGE_A800 = 0xA800,
    PAGE_AC00 = 0xAC00,
    PAGE_PAIR_BIT = 0x0400,  // XOR: A000h <-> A400h, A800h <-> AC00h
    ROW_BYTES = 80,
    PAGE_BYTES = 16000,      // 80 x 200 in each plane
    PALETTE_BYTES = 768,
};

enum : uint16_t {
    PORT_SEQ_INDEX = 0x3C4,
    PORT_SEQ_DATA = 0x3C5,
    PORT_DAC_INDEX = 0x3C8,
    PORT_DAC_DATA = 0x3C9,
    PORT_GC_INDEX = 0x3CE,
    PORT_GC_DATA = 0x3CF,
    PORT_CRTC_INDEX = 0x3D4,
    PORT_CRTC_DATA = 0x3D5,
    MAP_MASK_ALL = 0x0F02,   // one word OUT to 3C4h: index 02h, all four planes
    BIOS_CRTC_PORT = 0x0463, // word in the BIOS data area: the CRTC base port
    STATUS_RETRACE = 0x08,   // input status bit 3: vertical retrace
};

// The copy record of the routines that have no values of their own.
struct PlainCopy {
    RecompAt at;
};

// The copy record of the routines whose only own values are where they find
// the draw page: the DGROUP offset of g_blitlib_seg and the offset of
// g_draw_page_seg in the blitter library's segment.
struct DrawPageCopy {
    RecompAt at;
    uint16_t blitlib_word, page_off;
};

// ES := g_blitlib_seg, then g_draw_page_seg at ES:page_off.
inline uint16_t draw_page(CpuContext *c, uint16_t blitlib_word, uint16_t page_off) {
    c->ES = mem_rd16(c->DS, blitlib_word);
    return mem_rd16(c->ES, page_off);
}

// The graphics controller's mode register, read, modified and written back
// through 3CEh/3CFh with index 05h: AL := (AL & FCh) | mode. DX ends at 3CFh.
inline void set_write_mode(CpuContext *c, uint8_t *fl, uint8_t mode) {
    c->DX = PORT_GC_INDEX;
    port_out8(PORT_GC_INDEX, 0x05);
    c->DX = PORT_GC_DATA;
    set_lo8(c->AX, port_in8(PORT_GC_DATA));
    set_lo8(c->AX, and8(fl, c->AX, 0xFC));
    if (mode) set_lo8(c->AX, or8(fl, c->AX, mode));
    port_out8(PORT_GC_DATA, lo8(c->AX));
}

// The same with the index already at 05h: only the data port is read and written.
inline void clear_write_mode_again(CpuContext *c, uint8_t *fl) {
    c->DX = PORT_GC_DATA;
    set_lo8(c->AX, port_in8(PORT_GC_DATA));
    set_lo8(c->AX, and8(fl, c->AX, 0xFC));
    port_out8(PORT_GC_DATA, lo8(c->AX));
}

// A wait on the input status register (port DX) for its retrace bit to become
// `want` (0 or 1). One read per pass; the back-edge is a poll point at
// `poll_addr`. The adapter's status follows the display clock, so the bit
// changes within a frame; a port that never changes (a BIOS word naming
// another adapter) would hang the run, so a wait ends after 65536 reads, as
// if the change had come, saying so once on standard error in a verbose run
// (a note of the emulation; an ordinary run goes on without a word). A read
// costs a fast host far less than it cost the PC, so the reads alone could run out
// inside one frame while the poll spins towards its next wake point: the wait
// also needs a few frame periods of emulated time gone by, each poll counting
// at most one period, so that neither a fast host nor a host stall (a pause,
// a slow present) ends a wait that the adapter would end. AL holds the last
// read AND 08h, the flags of that AND.
void wait_status_bit(CpuContext *c, uint8_t *fl, uint8_t want, uint32_t poll_addr);

// The program run, plus one, in which a wait gave up and said so (0: none).
extern uint32_t g_status_wait_said;

constexpr uint32_t STATUS_WAIT_READS = 65536;
constexpr int STATUS_WAIT_FRAMES = 4;
constexpr uint64_t STATUS_WAIT_STEP_US = 14268;  // a frame period, whole microseconds

}  // namespace modex
