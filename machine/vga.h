// The emulated VGA adapter: four 64 KiB planes behind the A000h window, the
// planar read and write logic, the register ports 3B0h-3DFh and the geometry
// the picture is produced from.
//
// The adapter has no clock of its own; the retrace flag that the input status
// register reports is refreshed by a status clock the platform installs.
#pragma once

#include <cstdint>

struct VgaState;
typedef void (*VgaStatusClock)(VgaState *v);

struct VgaState {
    uint8_t planes[4][65536];  // video memory, plane 0 first
    uint8_t latches[4];        // loaded by every window read
    uint8_t misc;              // miscellaneous output, 3C2h / 3CCh; not interpreted
    uint8_t seq_index;         // 0-7
    uint8_t seq[5];            // 00h reset .. 04h memory mode (bit 3 chain-4)
    uint8_t gc_index;          // 0-15
    uint8_t gc[9];             // 00h set/reset .. 08h bit mask
    uint8_t crtc_index;        // 0-31
    uint8_t crtc[25];          // 00h-18h
    uint8_t attr_index;        // the last index written, 6 bits
    uint8_t attr_flipflop;     // 0: the next 3C0h write is an index, 1: data
    uint8_t attr[21];          // 00h-14h; stored and read back only
    uint8_t pixel_mask;        // 3C6h, ANDed with every pixel of the picture
    uint8_t dac_write_index;
    uint8_t dac_read_index;
    uint8_t dac_write_comp;    // 0-2
    uint8_t dac_read_comp;     // 0-2
    uint8_t palette[256][3];   // red, green, blue, each 0-63
    uint8_t dac_hold[3];       // components of the entry being written
    uint8_t retrace;           // nonzero inside the vertical-retrace window
    VgaStatusClock status_clock;  // refreshes `retrace` before 3BAh/3DAh reads
};

extern VgaState g_vga;

// Register indices the rest of the system names.
enum {
    VGA_SEQ_MAP_MASK = 0x02,
    VGA_SEQ_MEMORY_MODE = 0x04,
    VGA_GC_SET_RESET = 0x00,
    VGA_GC_ENABLE_SET_RESET = 0x01,
    VGA_GC_COLOR_COMPARE = 0x02,
    VGA_GC_DATA_ROTATE = 0x03,
    VGA_GC_READ_MAP = 0x04,
    VGA_GC_MODE = 0x05,
    VGA_GC_MISC = 0x06,
    VGA_GC_DONT_CARE = 0x07,
    VGA_GC_BIT_MASK = 0x08,
    VGA_CRTC_HDISP_END = 0x01,
    VGA_CRTC_OVERFLOW = 0x07,
    VGA_CRTC_MAX_SCAN = 0x09,
    VGA_CRTC_START_HI = 0x0C,
    VGA_CRTC_START_LO = 0x0D,
    VGA_CRTC_VRETRACE_END = 0x11,
    VGA_CRTC_VDISP_END = 0x12,
    VGA_CRTC_OFFSET = 0x13,
    VGA_CRTC_UNDERLINE = 0x14,
    VGA_CRTC_MODE_CONTROL = 0x17,
};

void vga_reset(VgaState *v);
void vga_set_mode13(VgaState *v);
void vga_jex_set_mode_y(VgaState *v);

uint8_t vga_read(VgaState *v, uint16_t offset);
void vga_write(VgaState *v, uint16_t offset, uint8_t value);

void vga_port_out8(VgaState *v, uint16_t port, uint8_t value);
uint8_t vga_port_in8(VgaState *v, uint16_t port);
void vga_port_out16(VgaState *v, uint16_t port, uint16_t value);

int vga_width(const VgaState *v);
int vga_height(const VgaState *v);
uint16_t vga_start_addr(const VgaState *v);
