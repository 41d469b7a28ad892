// Guest memory, the write counter, the load segment and the poll countdown.
#include "runtime/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint8_t ram[RAM_SIZE];
uint32_t g_mem_writes;
uint16_t g_load_seg;

// Writes to C0000h-FFFFFh land here and are never read: the ROM area keeps
// what the guest reads from `ram`.
static uint8_t g_rom_sink[0x10000];

uint8_t *g_write_page[MEM_PAGES] = {
    ram + 0x00000, ram + 0x10000, ram + 0x20000, ram + 0x30000, ram + 0x40000, ram + 0x50000,
    ram + 0x60000, ram + 0x70000, ram + 0x80000, ram + 0x90000, nullptr,       ram + 0xB0000,
    g_rom_sink,    g_rom_sink,    g_rom_sink,    g_rom_sink,    ram + 0x100000,
};
static_assert(MEM_PAGES == 17, "pages 0-10h");

void mem_set_window_page(uint8_t *page) { g_write_page[0xA] = page; }

void mem_check_window_page() {
    uint8_t *const want = vga_window_direct(&g_vga) ? g_vga.vram : nullptr;
    if (g_write_page[0xA] != want) {
        std::fprintf(stderr, "do2: memory: the VGA window's write page is stale (registers set without the port)\n");
        std::abort();
    }
}

int32_t rt_poll_countdown = 1024;
int32_t rt_poll_interval = 1024;
RtPollFn rt_poll_fn;

void mem_reset() {
    // Start-up only, before any guest code: a plain clear is the intent here.
    std::memset(ram, 0, sizeof ram);
    ram[0x463] = 0xD4;  // BIOS data area: CRTC port word 03D4h
    ram[0x464] = 0x03;
}

// ---- Block fast paths ----------------------------------------------------------

enum MemRegion { MEM_RAM, MEM_VGA, MEM_ROM };

static inline MemRegion mem_region(uint32_t lin) {
    if ((lin & 0x1F0000u) == 0xA0000u) return MEM_VGA;
    if (lin - 0xC0000u < 0x40000u) return MEM_ROM;
    return MEM_RAM;
}

// First linear address past the region piece that starts at `lin`.
static inline uint32_t mem_region_end(uint32_t lin) {
    if (lin < 0xA0000u) return 0xA0000u;
    if (lin < 0xB0000u) return 0xB0000u;
    if (lin < 0xC0000u) return 0xC0000u;
    if (lin < 0x100000u) return 0x100000u;
    return RAM_SIZE;
}

// A stretch of a block inside one segment lap and one region: linear start,
// length, and the index of its first byte within the block.
struct MemPiece {
    uint32_t lin, len, at;
    MemRegion region;
};
constexpr int MEM_MAX_PIECES = 8;  // two laps of at most three regions

static int mem_pieces(uint16_t seg, uint16_t off, uint32_t bytes, MemPiece *out) {
    int n = 0;
    uint32_t at = 0;
    while (at < bytes) {
        const uint32_t o = (uint16_t)(off + at);
        const uint32_t lap = bytes - at < 0x10000u - o ? bytes - at : 0x10000u - o;
        uint32_t lin = mem_linear(seg, (uint16_t)o);
        const uint32_t end = lin + lap;
        while (lin < end) {
            const uint32_t r = mem_region_end(lin);
            const uint32_t e = end < r ? end : r;
            out[n++] = MemPiece{lin, e - lin, at, mem_region(lin)};
            at += e - lin;
            lin = e;
        }
    }
    return n;
}

bool mem_fill_fast(uint16_t seg, uint16_t off, uint8_t even, uint8_t odd, uint32_t bytes) {
    if (bytes > 0x10000u) return false;  // a lap and more: some bytes are written twice
    MemPiece pieces[MEM_MAX_PIECES];
    const int n = mem_pieces(seg, off, bytes, pieces);
    for (int i = 0; i < n; ++i)
        if (pieces[i].region == MEM_VGA && !vga_mem_plain()) return false;
    for (int i = 0; i < n; ++i) {
        const MemPiece &p = pieces[i];
        const uint8_t first = (p.at & 1) ? odd : even, second = (p.at & 1) ? even : odd;
        if (p.region == MEM_VGA) {
            vga_mem_fill((uint16_t)(p.lin - 0xA0000u), p.len, first, second);
        } else if (p.region == MEM_RAM) {
            uint8_t *d = ram + p.lin;
            if (first == second) {
                std::memset(d, first, p.len);
            } else {
                for (uint32_t k = 0; k < p.len; ++k) d[k] = (k & 1) ? second : first;
            }
        }
    }
    g_mem_writes += bytes;
    return true;
}

bool mem_copy_fast(uint16_t dseg, uint16_t doff, uint16_t sseg, uint16_t soff, uint32_t bytes, int unit, bool down) {
    if (bytes == 0) return true;
    if ((uint32_t)doff + bytes > 0x10000u || (uint32_t)soff + bytes > 0x10000u) return false;
    const uint32_t d = mem_linear(dseg, doff), s = mem_linear(sseg, soff);
    const bool apart = d + bytes <= s || s + bytes <= d;
    if (s < 0xB0000u && s + bytes > 0xA0000u) {
        // Source in the window: only the byte-wise latch copy of write mode
        // 1, window to window, blocks apart.
        const bool window_to_window = s >= 0xA0000u && s + bytes <= 0xB0000u && d >= 0xA0000u && d + bytes <= 0xB0000u;
        if (!(unit == 1 && apart && window_to_window && vga_mem_latch_copy_ok())) return false;
        vga_mem_latch_copy((uint16_t)(d - 0xA0000u), (uint16_t)(s - 0xA0000u), bytes, down);
        g_mem_writes += bytes;
        return true;
    }
    // Walking up, a write lands only below the bytes still to be read when
    // the destination starts at or below the source (for words too: a word
    // is read whole first); walking down, when it starts at or above.
    if (!apart && (down ? d < s : d > s)) return false;
    MemPiece pieces[MEM_MAX_PIECES];
    const int n = mem_pieces(dseg, doff, bytes, pieces);
    for (int i = 0; i < n; ++i)
        if (pieces[i].region == MEM_VGA && !vga_mem_plain()) return false;
    if (!apart && n != 1) return false;  // overlapping blocks: one RAM piece, one memmove
    for (int i = 0; i < n; ++i) {
        const MemPiece &p = pieces[i];
        if (p.region == MEM_VGA)
            vga_mem_store((uint16_t)(p.lin - 0xA0000u), ram + s + p.at, p.len);
        else if (p.region == MEM_RAM)
            std::memmove(ram + p.lin, ram + s + p.at, p.len);
    }
    g_mem_writes += bytes;
    return true;
}

void mem_read_block(uint16_t seg, uint16_t off, void *dst, size_t n) {
    uint8_t *d = static_cast<uint8_t *>(dst);
    for (size_t i = 0; i < n; ++i) d[i] = mem_rd8(seg, (uint16_t)(off + i));
}

void mem_write_block(uint16_t seg, uint16_t off, const void *src, size_t n) {
    const uint8_t *s = static_cast<const uint8_t *>(src);
    for (size_t i = 0; i < n; ++i) mem_wr8(seg, (uint16_t)(off + i), s[i]);
}

void mem_fill_block(uint16_t seg, uint16_t off, uint8_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) mem_wr8(seg, (uint16_t)(off + i), value);
}

void rt_poll_slow(CpuContext *c, uint32_t image_addr) {
    rt_poll_countdown = rt_poll_interval;
    if (rt_poll_fn) rt_poll_fn(c, image_addr);
}
