// The emulated VGA adapter: planar window logic, register ports, mode sets.
#include "machine/vga.h"

#include <cstring>

#include "runtime/memory.h"

// Keeps the adapter's registers and its four memory planes, and applies the registers to each
// access. Plane p of plane offset n lies at vram[n * 4 + p], so the four bytes of one offset are
// neighbours and load into the latches together. Port writes and mode sets change the registers;
// vga_read and vga_write then use them to choose planes and combine data with the latches, which
// reads fill. The block forms give the result of many such accesses at once, and their callers
// must first check that the current registers allow it.
VgaState g_vga;

// CRTC 00h-18h of mode 13h.
static const uint8_t crtc13[25] = {
    0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF,
};
static const uint8_t seq13[5] = {0x03, 0x01, 0x0F, 0x00, 0x0E};
static const uint8_t gc13[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};

// The part of a mode set that mode 13h and the unchained set-up share: CRTC,
// graphics controller, attribute palette and mode, cleared planes.
static void load_common_mode_regs(VgaState *v) {
    std::memcpy(v->crtc, crtc13, sizeof v->crtc);
    std::memcpy(v->gc, gc13, sizeof v->gc);
    for (int i = 0; i < 16; ++i) v->attr[i] = (uint8_t)i;
    v->attr[0x10] = 0x41;
    v->attr[0x12] = 0x0F;
    std::memset(v->vram, 0, sizeof v->vram);
}

void vga_registers_changed(VgaState *v) {
    // The window page belongs to g_vga alone, so changing another instance leaves it as it is.
    // Code that changes sequencer or graphics registers must call this afterwards, or the page
    // would still follow the old values.
    if (v == &g_vga) mem_set_window_page(vga_window_direct(v) ? v->vram : nullptr);
}

void vga_set_mode13(VgaState *v) {
    load_common_mode_regs(v);
    v->misc = 0x63;
    std::memcpy(v->seq, seq13, sizeof v->seq);
    // This comes last because the page depends on registers: load_common_mode_regs leaves the
    // sequencer as it was until the copy above.
    vga_registers_changed(v);
}

void vga_reset(VgaState *v) {
    // The clear below would also wipe the clock hook, so it is carried across the reset.
    VgaStatusClock clock = v->status_clock;
    std::memset(v, 0, sizeof *v);
    v->status_clock = clock;
    v->pixel_mask = 0xFF;
    vga_set_mode13(v);  // brings the window page up to date
}

void vga_jex_set_mode_y(VgaState *v) {
    static const uint8_t seq_y[5] = {0x03, 0x01, 0x0F, 0x00, 0x06};
    load_common_mode_regs(v);
    v->misc = 0x63;
    // The index registers are left as if the registers had been set through the ports, so a
    // following write to a data port alone reaches these same registers.
    v->seq_index = VGA_SEQ_MAP_MASK;
    std::memcpy(v->seq, seq_y, sizeof v->seq);
    v->gc_index = VGA_GC_MISC;
    for (uint32_t off = 0; off < 0x10000; ++off) vga_write(v, (uint16_t)off, 0);
    // With the mode 13h table loaded, the underline register goes from 40h to 00h and mode control
    // from A3h to E3h.
    v->crtc[VGA_CRTC_UNDERLINE] &= (uint8_t)~0x40;
    v->crtc_index = VGA_CRTC_MODE_CONTROL;
    v->crtc[VGA_CRTC_MODE_CONTROL] |= 0x40;
    vga_registers_changed(v);
}

// ---- Memory window ----------------------------------------------------------

uint8_t vga_read(VgaState *v, uint16_t offset) {
    const bool chain4 = (v->seq[VGA_SEQ_MEMORY_MODE] & 0x08) != 0;
    const uint32_t poff = chain4 ? (uint32_t)(offset >> 2) : offset;
    // A read fills all four latches whichever byte it returns, and later writes may depend on
    // them. In chained mode, offset 5 gives plane offset 1 and returns plane 1, which is vram[5].
    std::memcpy(v->latches, v->vram + poff * 4u, 4);
    if (chain4) return v->latches[offset & 3];
    const uint8_t *gc = v->gc;
    if (!(gc[VGA_GC_MODE] & 0x08)) return v->latches[gc[VGA_GC_READ_MAP] & 3];
    // Read mode 1: a bit is set where every considered plane matches the compare colour.
    uint8_t r = 0xFF;
    // Planes whose don't-care bit is 0 are left out; with none considered, the result stays FFh.
    // Comparing all four planes with colour 1 sets a bit where plane 0 holds 1 and the other three
    // hold 0.
    for (int i = 0; i < 4; ++i) {
        if (!(gc[VGA_GC_DONT_CARE] >> i & 1)) continue;
        r &= (gc[VGA_GC_COLOR_COMPARE] >> i & 1) ? v->latches[i] : (uint8_t)~v->latches[i];
    }
    return r;
}

static inline uint8_t vga_alu(unsigned fn, uint8_t d, uint8_t latch) {
    switch (fn) {
    case 0: return d;
    case 1: return (uint8_t)(d & latch);
    case 2: return (uint8_t)(d | latch);
    default: return (uint8_t)(d ^ latch);
    }
}

// Write mode 0 without set/reset, logic function or bit mask: a window write
// is then the rotated byte stored in every enabled plane.
static inline bool vga_plain_store(const VgaState *v) {
    const uint8_t *gc = v->gc;
    return (gc[VGA_GC_MODE] & 3) == 0 && gc[VGA_GC_ENABLE_SET_RESET] == 0 && (gc[VGA_GC_DATA_ROTATE] & 0x18) == 0 &&
           gc[VGA_GC_BIT_MASK] == 0xFF;
}

static inline uint8_t vga_rotate(const VgaState *v, uint8_t value) {
    const unsigned rot = v->gc[VGA_GC_DATA_ROTATE] & 7u;
    // The mask on the left shift turns 8 into 0, so a rotation of 0 returns the value unchanged.
    // Rotating 81h by 3 gives 10h | 20h = 30h.
    return (uint8_t)((value >> rot) | (value << ((8 - rot) & 7)));
}

void vga_write(VgaState *v, uint16_t offset, uint8_t value) {
    const uint8_t *gc = v->gc;
    const uint8_t rotated = vga_rotate(v, value);
    const bool chain4 = (v->seq[VGA_SEQ_MEMORY_MODE] & 0x08) != 0;

    // The plain store, which Mode 13h frames and Mode X fills take when the
    // memory rule has not already.
    if (vga_plain_store(v)) {
        const uint8_t mask = v->seq[VGA_SEQ_MAP_MASK];
        if (chain4) {
            const unsigned p = offset & 3u;
            if (mask >> p & 1) v->vram[offset] = rotated;  // plane p at offset / 4
            return;
        }
        uint8_t *at = v->vram + (uint32_t)offset * 4u;
        if (mask & 1) at[0] = rotated;
        if (mask & 2) at[1] = rotated;
        if (mask & 4) at[2] = rotated;
        if (mask & 8) at[3] = rotated;
        return;
    }

    unsigned plane_set;
    uint32_t poff;
    if (chain4) {
        // The low two offset bits pick the one plane a chained write can reach: offset 6 is plane
        // 2 at plane offset 1.
        plane_set = v->seq[VGA_SEQ_MAP_MASK] & (1u << (offset & 3));
        poff = offset >> 2;
    } else {
        plane_set = v->seq[VGA_SEQ_MAP_MASK] & 0x0Fu;
        poff = offset;
    }

    const unsigned fn = (gc[VGA_GC_DATA_ROTATE] >> 3) & 3u;
    const uint8_t mask = gc[VGA_GC_BIT_MASK];
    const uint8_t sr = gc[VGA_GC_SET_RESET];
    const uint8_t esr = gc[VGA_GC_ENABLE_SET_RESET];
    for (int i = 0; i < 4; ++i) {
        if (!(plane_set >> i & 1)) continue;
        const uint8_t latch = v->latches[i];
        uint8_t d, out;
        switch (gc[VGA_GC_MODE] & 3) {
        case 0:
            d = (esr >> i & 1) ? ((sr >> i & 1) ? 0xFF : 0x00) : rotated;
            d = vga_alu(fn, d, latch);
            // Bits masked out come from the latch, not from the memory being written, so a partial
            // update needs a read of that offset first. With mask F0h, data ABh and latch CDh, ADh
            // is stored.
            out = (uint8_t)((d & mask) | (latch & ~mask));
            break;
        case 1:
            // The written value, logic function and bit mask play no part here: a read at one
            // offset and a write at another copies all enabled planes.
            out = latch;
            break;
        case 2:
            // The low four bits of the unrotated value are a colour, one bit for each plane: 05h
            // gives FFh in planes 0 and 2 and 00h in the others.
            d = (value >> i & 1) ? 0xFF : 0x00;
            d = vga_alu(fn, d, latch);
            out = (uint8_t)((d & mask) | (latch & ~mask));
            break;
        default: {
            // The rotated byte narrows the bit mask, and set/reset supplies the colour whatever
            // its enable bits say. F0h with bit mask 3Ch gives e = 30h; the other bits keep the
            // latch.
            const uint8_t e = (uint8_t)(rotated & mask);
            out = (uint8_t)(((sr >> i & 1) ? e : 0) | (latch & ~e));
            break;
        }
        }
        v->vram[poff * 4u + (uint32_t)i] = out;
    }
}

uint8_t vga_mem_read(uint16_t offset) { return vga_read(&g_vga, offset); }
void vga_mem_write(uint16_t offset, uint8_t value) { vga_write(&g_vga, offset, value); }

// ---- Block forms ------------------------------------------------------------
// What a run of window writes leaves when every write is the plain store of
// vga_write's first path: the rotated byte in each enabled plane, nothing
// read, the latches untouched. The offsets of one block are distinct, so the
// order of the stores does not matter.

bool vga_mem_plain() { return vga_plain_store(&g_vga); }

// Needs vga_mem_plain() to hold and offset + len to stay within 10000h, since the chained byte
// loop is the one path that wraps. The two values alternate by position in the block, not by
// address, so the first byte is `even` at an odd offset too.
void vga_mem_fill(uint16_t offset, uint32_t len, uint8_t even, uint8_t odd) {
    VgaState *v = &g_vga;
    const uint8_t b[2] = {vga_rotate(v, even), vga_rotate(v, odd)};
    const uint8_t mask = v->seq[VGA_SEQ_MAP_MASK] & 0x0F;
    if (v->seq[VGA_SEQ_MEMORY_MODE] & 0x08) {
        // Chained: window offset `at` is plane at & 3 at at / 4, index at.
        if (mask == 0x0F && b[0] == b[1]) {
            std::memset(v->vram + offset, b[0], len);
            return;
        }
        for (uint32_t i = 0; i < len; ++i) {
            const unsigned at = (offset + i) & 0xFFFFu;
            if (mask >> (at & 3u) & 1) v->vram[at] = b[i & 1];
        }
        return;
    }
    uint8_t *d = v->vram + (uint32_t)offset * 4u;
    if (mask == 0x0F && b[0] == b[1]) {
        std::memset(d, b[0], (size_t)len * 4u);
        return;
    }
    for (uint32_t i = 0; i < len; ++i, d += 4)
        for (int p = 0; p < 4; ++p)
            if (mask >> p & 1) d[p] = b[i & 1];
}

// Has the same conditions as vga_mem_fill, and src must lie outside vram because memcpy allows no
// overlap.
void vga_mem_store(uint16_t offset, const uint8_t *src, uint32_t len) {
    VgaState *v = &g_vga;
    const uint8_t mask = v->seq[VGA_SEQ_MAP_MASK] & 0x0F;
    const bool rotated = (v->gc[VGA_GC_DATA_ROTATE] & 7) != 0;
    if (v->seq[VGA_SEQ_MEMORY_MODE] & 0x08) {
        if (mask == 0x0F && !rotated) {
            std::memcpy(v->vram + offset, src, len);
            return;
        }
        for (uint32_t i = 0; i < len; ++i) {
            const unsigned at = (offset + i) & 0xFFFFu;
            if (mask >> (at & 3u) & 1) v->vram[at] = vga_rotate(v, src[i]);
        }
        return;
    }
    uint8_t *d = v->vram + (uint32_t)offset * 4u;
    for (uint32_t i = 0; i < len; ++i, d += 4) {
        const uint8_t x = rotated ? vga_rotate(v, src[i]) : src[i];
        for (int p = 0; p < 4; ++p)
            if (mask >> p & 1) d[p] = x;
    }
}

bool vga_mem_latch_copy_ok() {
    const VgaState *v = &g_vga;
    // Write mode 1 ignores the bit mask, logic function and set/reset, so they need no check.
    return (v->gc[VGA_GC_MODE] & 3) == 1 && !(v->seq[VGA_SEQ_MEMORY_MODE] & 0x08);
}

void vga_mem_latch_copy(uint16_t dst, uint16_t src, uint32_t len, bool down) {
    // Unchained write mode 1 with the source and destination apart: each
    // read loads the four latches from the source offset and each write
    // puts them into the enabled planes, so every enabled plane moves as a
    // block, and the latches end as the last source offset read holds them.
    VgaState *v = &g_vga;
    const uint8_t mask = v->seq[VGA_SEQ_MAP_MASK] & 0x0F;
    // src is the lowest offset in both directions. For src 100h and len 10h, the last read is 10Fh
    // going up and 100h going down. len must be at least 1, or the upward case would point before
    // src.
    const uint32_t last = down ? src : src + len - 1;
    uint8_t *d = v->vram + (uint32_t)dst * 4u;
    const uint8_t *s = v->vram + (uint32_t)src * 4u;
    if (mask == 0x0F) {
        std::memcpy(d, s, (size_t)len * 4u);
    } else {
        for (uint32_t i = 0; i < len * 4u; i += 4)
            for (int p = 0; p < 4; ++p)
                if (mask >> p & 1) d[i + p] = s[i + p];
    }
    std::memcpy(v->latches, v->vram + last * 4u, 4);
}

// ---- Register ports ---------------------------------------------------------

static void crtc_write(VgaState *v, uint8_t value) {
    const uint8_t idx = v->crtc_index;
    if (idx > 0x18) return;
    // The mode 13h table sets this protect bit (8Eh in register 11h), so a program must clear it
    // before changing 00h-07h. Register 11h itself lies outside the protected range and stays
    // writable.
    if (idx <= 7 && (v->crtc[VGA_CRTC_VRETRACE_END] & 0x80)) {
        // Write protect: of 00h-07h only the line-compare bit of the overflow
        // register stays writable.
        if (idx == VGA_CRTC_OVERFLOW)
            v->crtc[idx] = (uint8_t)((v->crtc[idx] & ~0x10) | (value & 0x10));
        return;
    }
    v->crtc[idx] = value;
}

void vga_port_out8(VgaState *v, uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3B4: case 0x3D4: v->crtc_index = value & 0x1F; break;
    case 0x3B5: case 0x3D5: crtc_write(v, value); break;
    case 0x3C0:
        // One port takes index and data in turn. Reading 3BAh or 3DAh brings it back to the index,
        // so programs read there first to start from a known state.
        if (v->attr_flipflop == 0) {
            v->attr_index = value & 0x3F;
        } else {
            const unsigned i = v->attr_index & 0x1Fu;
            if (i <= 0x14) v->attr[i] = value;
        }
        v->attr_flipflop ^= 1;
        break;
    case 0x3C2: v->misc = value; break;
    case 0x3C4: v->seq_index = value & 7; break;
    case 0x3C5:
        if (v->seq_index <= 4) v->seq[v->seq_index] = value;
        vga_registers_changed(v);
        break;
    case 0x3C6: v->pixel_mask = value; break;
    case 0x3C7:
        v->dac_read_index = value;
        v->dac_read_comp = 0;
        break;
    case 0x3C8:
        v->dac_write_index = value;
        v->dac_write_comp = 0;
        break;
    case 0x3C9:
        // The components wait in dac_hold until the third arrives, so a palette entry never shows
        // a half-written colour. The index then moves on, wrapping from 255 to 0.
        v->dac_hold[v->dac_write_comp] = value & 0x3F;
        if (++v->dac_write_comp == 3) {
            std::memcpy(v->palette[v->dac_write_index], v->dac_hold, 3);
            v->dac_write_index = (uint8_t)(v->dac_write_index + 1);
            v->dac_write_comp = 0;
        }
        break;
    case 0x3CE: v->gc_index = value & 0x0F; break;
    case 0x3CF:
        if (v->gc_index <= 8) v->gc[v->gc_index] = value;
        vga_registers_changed(v);
        break;
    default: break;
    }
}

uint8_t vga_port_in8(VgaState *v, uint16_t port) {
    switch (port) {
    case 0x3B4: case 0x3D4: return v->crtc_index;
    case 0x3B5: case 0x3D5: return v->crtc_index <= 0x18 ? v->crtc[v->crtc_index] : 0xFF;
    case 0x3BA: case 0x3DA:
        // The hook runs before retrace is read, so a change it makes shows in this same read.
        if (v->status_clock) v->status_clock(v);
        v->attr_flipflop = 0;
        return v->retrace ? 0x09 : 0x00;
    case 0x3C0: return v->attr_index;
    case 0x3C1: {
        const unsigned i = v->attr_index & 0x1Fu;
        return i <= 0x14 ? v->attr[i] : 0x00;
    }
    case 0x3C4: return v->seq_index;
    case 0x3C5: return v->seq_index <= 4 ? v->seq[v->seq_index] : 0xFF;
    case 0x3C6: return v->pixel_mask;
    case 0x3C7: return 0x00;
    case 0x3C8: return v->dac_write_index;
    case 0x3C9: {
        const uint8_t r = v->palette[v->dac_read_index][v->dac_read_comp];
        if (++v->dac_read_comp == 3) {
            v->dac_read_comp = 0;
            v->dac_read_index = (uint8_t)(v->dac_read_index + 1);
        }
        return r;
    }
    case 0x3CC: return v->misc;
    case 0x3CE: return v->gc_index;
    case 0x3CF: return v->gc_index <= 8 ? v->gc[v->gc_index] : 0xFF;
    default: return 0xFF;
    }
}

void vga_port_out16(VgaState *v, uint16_t port, uint16_t value) {
    // The index must be set before the data byte uses it: 0F02h to 3C4h selects sequencer register
    // 2, then stores 0Fh in it.
    vga_port_out8(v, port, (uint8_t)value);
    vga_port_out8(v, (uint16_t)(port + 1), (uint8_t)(value >> 8));
}

// ---- Geometry ---------------------------------------------------------------

int vga_width(const VgaState *v) { return (v->crtc[VGA_CRTC_HDISP_END] + 1) * 4; }

int vga_height(const VgaState *v) {
    const uint8_t ovf = v->crtc[VGA_CRTC_OVERFLOW];
    // The line count has ten bits, two of them in the overflow register. Mode 13h has 8Fh and
    // overflow 1Fh: 143 + 256 + 1 = 400 lines, and a repeat of 2 makes 200 rows.
    const int lines = (v->crtc[VGA_CRTC_VDISP_END] | (ovf >> 1 & 1) << 8 | (ovf >> 6 & 1) << 9) + 1;
    const uint8_t msl = v->crtc[VGA_CRTC_MAX_SCAN];
    int repeat = (msl & 0x1F) + 1;
    if (msl & 0x80) repeat *= 2;
    // Register values that would give no rows, or more than 480 below, fall back to 200, so the
    // result stays from 1 to 480.
    if (repeat > lines) return 200;
    const int h = lines / repeat;
    return h <= 480 ? h : 200;
}

uint16_t vga_start_addr(const VgaState *v) {
    return (uint16_t)(v->crtc[VGA_CRTC_START_HI] << 8 | v->crtc[VGA_CRTC_START_LO]);
}
