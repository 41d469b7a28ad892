// The emulated VGA adapter: four 64 KiB planes behind the A000h window, the
// planar read and write logic, the register ports 3B0h-3DFh and the geometry
// the picture is produced from.
//
// The adapter has no clock of its own; the retrace flag that the input status
// register reports is refreshed by a status clock the platform installs.
#pragma once

#include <cstdint>
#include <cstring>

struct VgaState;
typedef void (*VgaStatusClock)(VgaState *v);

struct VgaState {
    // Video memory, the four planes interleaved: byte 4 * a + p is plane p's
    // byte at plane offset a (vga_plane_at). A chained window offset is then
    // its own index, and the four bytes that one latch load or one pixel
    // group reads lie together.
    uint8_t vram[4 * 65536];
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

// Plane p's byte at plane offset a (0-FFFFh).
inline uint8_t &vga_plane_at(VgaState *v, unsigned p, uint32_t a) { return v->vram[a * 4u + p]; }
inline uint8_t vga_plane_at(const VgaState *v, unsigned p, uint32_t a) { return v->vram[a * 4u + p]; }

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

// Graphics registers 01h-08h in one load, byte k holding register k+1: true
// when enable set/reset (01h) is 0, rotation and function (03h bits 0-4) are
// 0, the write mode (05h bits 0-1) is 0 and the bit mask (08h) is FFh.
inline bool vga_gc_plain(const VgaState *v) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "register bytes in load order");
    uint64_t gc;
    std::memcpy(&gc, v->gc + VGA_GC_ENABLE_SET_RESET, sizeof gc);
    return (gc & 0xFF000003001F00FFull) == 0xFF00000000000000ull;
}

// Sequencer registers 01h-04h in one load: the map mask (02h) in bits 8-11,
// chain-4 (04h bit 3) in bit 27.
inline uint32_t vga_seq_word(const VgaState *v) {
    uint32_t seq;
    std::memcpy(&seq, v->seq + 1, sizeof seq);
    return seq;
}

// The plain store, the write of every mode 13h pixel and of the Mode X
// fills, decided from the registers without a call: write mode 0, no
// set/reset, no rotation, the replace function and a full bit mask. Then the
// byte goes to each plane the map mask enables (chained: only plane
// offset & 3, at offset / 4) and nothing else changes; vga_write's general
// path gives the same result. Returns false, storing nothing, where the
// general path must decide.
inline bool vga_try_plain_store(VgaState *v, uint16_t offset, uint8_t value) {
    if (__builtin_expect(!vga_gc_plain(v), 0)) return false;
    const uint32_t seq = vga_seq_word(v);
    if (__builtin_expect(seq & 0x08000000u, 1)) {
        // Plane offset & 3 at offset / 4: the byte at `offset` itself.
        if (seq >> (8 + (offset & 3u)) & 1) v->vram[offset] = value;
        return true;
    }
    uint8_t *at = v->vram + (uint32_t)offset * 4u;
    if (seq & 0x100) at[0] = value;
    if (seq & 0x200) at[1] = value;
    if (seq & 0x400) at[2] = value;
    if (seq & 0x800) at[3] = value;
    return true;
}

// A window write is the chained plain store to all four planes: each byte
// lands at its own offset in the video memory.
inline bool vga_window_direct(const VgaState *v) {
    return vga_gc_plain(v) && (vga_seq_word(v) & 0x08000F00u) == 0x08000F00u;
}

// After g_vga's registers are set other than through its ports or a mode
// set (a test's set-up, a copy of the whole state): brings the memory rule's
// window page up to date.
void vga_registers_changed(VgaState *v);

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
