// The block fast paths against the byte-by-byte walk through the memory rule:
// random REP MOVS / STOS and _fmemcpy / _fmemmove / _fmemset blocks over
// plain memory, the VGA window, the dropped ROM range and the region edges,
// with random write modes, map masks, rotations, chain-4 and latches, in both
// directions, overlapping and wrapping. Each case runs once through the
// production code and once as the walk of single elements, from the same
// memory; every RAM byte, every plane byte, the latches, g_mem_writes and the
// registers must come out the same.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "machine/crt_mem.h"
#include "machine/crt_shim.h"
#include "machine/vga.h"
#include "runtime/insn.h"
#include "runtime/memory.h"
#include "tests/machine/crt_call.h"

namespace {

struct Rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(s >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

enum Op { REP_MOVSB, REP_MOVSW, REP_STOSB, REP_STOSW, FMEMCPY, FMEMMOVE, FMEMSET, OP_COUNT };

struct Machine {
    std::vector<uint8_t> ram;
    VgaState vga;
    uint32_t writes;
};

Machine snapshot() {
    Machine m;
    m.ram.assign(ram, ram + RAM_SIZE);
    std::memcpy(&m.vga, &g_vga, sizeof g_vga);
    m.writes = g_mem_writes;
    return m;
}

void restore(const Machine &m) {
    std::memcpy(ram, m.ram.data(), RAM_SIZE);
    std::memcpy(&g_vga, &m.vga, sizeof g_vga);
    vga_registers_changed(&g_vga);
    g_mem_writes = m.writes;
}

// A segment in one of the places a block can lie: plain memory, just below
// the window (blocks run into it), the window, between the window and the
// ROM range, the ROM range, its top end (blocks run past 1 MiB).
uint16_t pick_segment(Rng &r) {
    static const uint16_t bases[] = {0x1000, 0x9F00, 0xA000, 0xA800, 0xAFF0, 0xB800, 0xBFF8, 0xC000, 0xF000, 0xFFF0};
    return (uint16_t)(bases[r.below(10)] + r.below(16));
}

uint16_t pick_count(Rng &r) {
    switch (r.below(4)) {
    case 0: return (uint16_t)r.below(8);
    case 1: return (uint16_t)r.below(400);
    case 2: return (uint16_t)(16000 + r.below(50000));
    default: return (uint16_t)(65536 - 1 - r.below(3));
    }
}

void pick_vga(Rng &r) {
    VgaState &v = g_vga;
    v.seq[VGA_SEQ_MEMORY_MODE] = r.below(2) ? 0x0E : 0x06;
    v.seq[VGA_SEQ_MAP_MASK] = (uint8_t)(r.below(3) ? 0x0F : r.below(16));
    v.gc[VGA_GC_MODE] = (uint8_t)(r.below(3) ? 0 : r.below(4));
    v.gc[VGA_GC_DATA_ROTATE] = (uint8_t)(r.below(3) ? 0 : r.below(32));
    v.gc[VGA_GC_ENABLE_SET_RESET] = (uint8_t)(r.below(4) ? 0 : r.below(16));
    v.gc[VGA_GC_SET_RESET] = (uint8_t)r.below(16);
    v.gc[VGA_GC_BIT_MASK] = (uint8_t)(r.below(4) ? 0xFF : r.next());
    v.gc[VGA_GC_READ_MAP] = (uint8_t)r.below(4);
    for (uint8_t &l : v.latches) l = (uint8_t)r.next();
    vga_registers_changed(&v);
}

struct Case {
    Op op;
    uint8_t df;
    uint16_t ds, si, es, di, cx, ax;
};

// The production path: the REP forms and the shims.
void run_fast(CpuContext &c, const Case &k) {
    switch (k.op) {
    case REP_MOVSB: rep_movsb(&c); break;
    case REP_MOVSW: rep_movsw(&c); break;
    case REP_STOSB: rep_stosb(&c); break;
    case REP_STOSW: rep_stosw(&c); break;
    case FMEMCPY: crt_test::call_shim(c, s_fmemcpy, {k.di, k.es, k.si, k.ds, k.cx}); break;
    case FMEMMOVE: crt_test::call_shim(c, s_fmemmove, {k.di, k.es, k.si, k.ds, k.cx}); break;
    default: crt_test::call_shim(c, s_fmemset, {k.di, k.es, k.ax, k.cx}); break;
    }
}

// The walk: single string elements, and the shims' byte loops (through a
// far call as well, so that the stack bytes agree).
Op g_walk_op;

void walk_shim(CpuContext *c) {
    const uint16_t doff = farg_word(c, 0), dseg = farg_word(c, 1);
    const uint16_t w2 = farg_word(c, 2), w3 = farg_word(c, 3);
    if (g_walk_op == FMEMSET) {
        for (uint32_t i = 0; i < w3; ++i) mem_wr8(dseg, (uint16_t)(doff + i), (uint8_t)w2);
    } else {
        const uint16_t n = farg_word(c, 4);
        const bool back = g_walk_op == FMEMMOVE && mem_linear(w3, w2) < mem_linear(dseg, doff);
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t i = back ? n - 1 - j : j;
            mem_wr8(dseg, (uint16_t)(doff + i), mem_rd8(w3, (uint16_t)(w2 + i)));
        }
    }
    crt_ret32(c, (uint32_t)dseg << 16 | doff);
    crt_retf(c);
}

void run_walk(CpuContext &c, const Case &k) {
    switch (k.op) {
    case REP_MOVSB: for (; c.CX; --c.CX) movsb(&c); break;
    case REP_MOVSW: for (; c.CX; --c.CX) movsw(&c); break;
    case REP_STOSB: for (; c.CX; --c.CX) stosb(&c); break;
    case REP_STOSW: for (; c.CX; --c.CX) stosw(&c); break;
    case FMEMSET:
        g_walk_op = k.op;
        crt_test::call_shim(c, walk_shim, {k.di, k.es, k.ax, k.cx});
        break;
    default:
        g_walk_op = k.op;
        crt_test::call_shim(c, walk_shim, {k.di, k.es, k.si, k.ds, k.cx});
        break;
    }
}

CpuContext context_for(const Case &k) {
    CpuContext c = crt_test::fresh_context();
    c.DS = k.ds;
    c.SI = k.si;
    c.ES = k.es;
    c.DI = k.di;
    c.CX = k.cx;
    c.AX = k.ax;
    c.DF = k.df;
    return c;
}

Case pick_case(Rng &r) {
    Case k;
    k.op = (Op)r.below(OP_COUNT);
    k.df = (uint8_t)r.below(2);
    k.ds = pick_segment(r);
    k.si = (uint16_t)r.next();
    k.cx = pick_count(r);
    k.ax = (uint16_t)r.next();
    switch (r.below(3)) {
    case 0:  // anywhere
        k.es = pick_segment(r);
        k.di = (uint16_t)r.next();
        break;
    case 1:  // the same segment, a little apart: overlapping blocks
        k.es = k.ds;
        k.di = (uint16_t)(k.si + (int)r.below(9) - 4);
        break;
    default:  // an aliased segment a few paragraphs off
        k.es = (uint16_t)(k.ds + (int)r.below(5) - 2);
        k.di = (uint16_t)(k.si + (int)r.below(65) - 32);
        break;
    }
    if (k.op >= FMEMCPY && k.es == 0 && k.di == 0) k.di = 1;  // the shims end a run on a null destination
    return k;
}

void randomize_memory(Rng &r) {
    for (uint32_t i = 0; i < RAM_SIZE; ++i) ram[i] = (uint8_t)r.next();
    for (uint8_t &b : g_vga.vram) b = (uint8_t)r.next();
}

// Runs the case both ways from the same machine; true when every RAM byte,
// plane byte, latch, the write count and the registers agree. The machine
// ends as the walk leaves it.
bool fast_equals_walk(const Case &k) {
    const Machine before = snapshot();
    CpuContext fast = context_for(k);
    run_fast(fast, k);
    const Machine after_fast = snapshot();
    restore(before);
    CpuContext walk = context_for(k);
    run_walk(walk, k);
    return std::memcmp(after_fast.ram.data(), ram, RAM_SIZE) == 0 &&
           std::memcmp(after_fast.vga.vram, g_vga.vram, sizeof g_vga.vram) == 0 &&
           std::memcmp(after_fast.vga.latches, g_vga.latches, 4) == 0 && after_fast.writes == g_mem_writes &&
           fast.CX == walk.CX && fast.SI == walk.SI && fast.DI == walk.DI && fast.SP == walk.SP;
}

std::string describe(int n, const Case &k) {
    std::ostringstream o;
    o << "case " << n << ": op " << k.op << " df " << (int)k.df << " " << std::hex << k.ds << ":" << k.si << " -> "
      << k.es << ":" << k.di << " cx " << k.cx << " mode " << (int)g_vga.gc[VGA_GC_MODE] << " mask "
      << (int)g_vga.seq[VGA_SEQ_MAP_MASK] << " memmode " << (int)g_vga.seq[VGA_SEQ_MEMORY_MODE];
    return o.str();
}

TEST(BlockFastPath, EqualsTheByteWalkForRandomBlocks) {
    Rng r{20261219};
    randomize_memory(r);
    int failures = 0;
    for (int n = 0; n < 1500 && failures < 5; ++n) {
        pick_vga(r);
        // Fresh bytes where the last case wrote, now and then.
        if (n % 50 == 0)
            for (uint32_t i = 0; i < RAM_SIZE; i += 1 + r.below(64)) ram[i] = (uint8_t)r.next();
        const Case k = pick_case(r);
        if (!fast_equals_walk(k)) {
            ++failures;
            ADD_FAILURE() << describe(n, k);
        }
    }
}

// The cases the game meets most, pinned: the Mode X page clear (16000 bytes,
// all planes), a mode 13h picture copy from plain memory, and the Mode X
// latch copy of a page (write mode 1) both ways, each taking the fast path
// exactly as the walk leaves it; and word stores wrapping and running from
// plain memory into the window.
TEST(BlockFastPath, PageClearPictureCopyAndLatchCopy) {
    struct Pinned {
        Op op;
        uint8_t df, memory_mode, mode;
        uint16_t ds, si, es, di, cx;
    };
    const Pinned cases[] = {
        {REP_STOSB, 0, 0x06, 0, 0, 0, 0xA400, 0, 16000},
        {REP_MOVSB, 0, 0x0E, 0, 0x3000, 0, 0xA000, 0, 64000},
        {REP_MOVSB, 0, 0x06, 1, 0xA000, 0, 0xA400, 0, 16000},
        {REP_MOVSB, 1, 0x06, 1, 0xA000, 0x3E7F, 0xA400, 0x3E7F, 16000},
        {REP_MOVSW, 0, 0x0E, 0, 0x3000, 0x10, 0xA000, 0x20, 32000},
        {REP_STOSW, 1, 0x06, 0, 0, 0, 0xA000, 0x0003, 300},  // down across offset 0: wraps
        {REP_STOSW, 0, 0x0E, 0, 0, 0, 0x9FFF, 0x0001, 200},  // from plain memory into the window
    };
    Rng r{7};
    int n = 0;
    for (const Pinned &p : cases) {
        vga_set_mode13(&g_vga);
        randomize_memory(r);
        g_vga.seq[VGA_SEQ_MEMORY_MODE] = p.memory_mode;
        g_vga.gc[VGA_GC_MODE] = p.mode;
        vga_registers_changed(&g_vga);
        const Case k{p.op, p.df, p.ds, p.si, p.es, p.di, p.cx, 0x1234};
        EXPECT_TRUE(fast_equals_walk(k)) << describe(n++, k);
    }
}


// ---- Every register combination ------------------------------------------------
//
// The fast paths and the gates in front of them branch on chain-4, the write
// mode, the rotation count and the logic function, enable set/reset, a full
// or partial map mask and bit mask, the direction, the element size and on
// where the two blocks lie. The random cases above meet most of that product
// by chance; here every register combination runs in both directions against
// every placement of the blocks, each with a random operation of its kind,
// random offsets, lengths and data.

struct Regs {
    bool chain4;
    uint8_t mode;  // 0-3
    bool rotated;  // a rotation count of 1-7
    uint8_t function;  // 0 replace, 1 AND, 2 OR, 3 XOR
    bool set_reset;  // enable set/reset nonzero
    bool full_map, full_bits;
};
constexpr int REG_COMBOS = 2 * 4 * 2 * 4 * 2 * 2 * 2;

Regs regs_of(int i) {
    return Regs{(i & 1) != 0, (uint8_t)(i >> 1 & 3), (i >> 3 & 1) != 0, (uint8_t)(i >> 4 & 3),
                (i >> 6 & 1) != 0, (i >> 7 & 1) != 0, (i >> 8 & 1) != 0};
}

// Loads the combination, the bits no path looks at being random.
void load_regs(Rng &r, const Regs &g) {
    VgaState &v = g_vga;
    v.seq[VGA_SEQ_MEMORY_MODE] = (uint8_t)((r.next() & 0xF7) | (g.chain4 ? 0x08 : 0));
    v.seq[VGA_SEQ_MAP_MASK] = (uint8_t)((r.next() & 0xF0) | (g.full_map ? 0x0F : r.below(15)));
    v.gc[VGA_GC_MODE] = (uint8_t)((r.next() & 0xFC) | g.mode);
    const uint8_t count = g.rotated ? (uint8_t)(1 + r.below(7)) : 0;
    v.gc[VGA_GC_DATA_ROTATE] = (uint8_t)((r.next() & 0xE0) | g.function << 3 | count);
    v.gc[VGA_GC_ENABLE_SET_RESET] = (uint8_t)(g.set_reset ? 1 + r.below(15) : 0);
    v.gc[VGA_GC_SET_RESET] = (uint8_t)r.below(16);
    v.gc[VGA_GC_BIT_MASK] = (uint8_t)(g.full_bits ? 0xFF : r.below(255));
    v.gc[VGA_GC_COLOR_COMPARE] = (uint8_t)r.below(16);
    v.gc[VGA_GC_DONT_CARE] = (uint8_t)r.below(16);
    v.gc[VGA_GC_READ_MAP] = (uint8_t)r.below(4);
    for (uint8_t &l : v.latches) l = (uint8_t)r.next();
    vga_registers_changed(&v);
}

// Where the blocks lie. COPY_ placements hold a source and a destination,
// FILL_ ones a destination; "across" a linear edge means the block starts
// below it and ends above it.
enum Place {
    COPY_RAM_TO_WINDOW,
    COPY_WINDOW_TO_WINDOW_APART,
    COPY_WINDOW_TO_WINDOW_NEAR,  // overlapping or a few bytes apart
    COPY_WINDOW_TO_RAM,
    COPY_RAM_TO_RAM_NEAR,
    COPY_RAM_ACROSS_WINDOW_START,     // destination runs from plain memory into the window
    COPY_SOURCE_ACROSS_WINDOW_START,  // source does
    COPY_ACROSS_WINDOW_END,           // destination runs out of the window
    COPY_SOURCE_ACROSS_WINDOW_END,    // source does
    COPY_NEAR_ACROSS_ROM,             // overlapping blocks across C0000h or 100000h
    COPY_WRAPPING,                    // one block wraps its segment
    FILL_WINDOW,
    FILL_RAM,
    FILL_ACROSS_WINDOW_START,
    FILL_ACROSS_WINDOW_END,
    FILL_ACROSS_ROM,
    FILL_WRAPPING,
    PLACE_COUNT
};

constexpr uint32_t kStackLow = 0x77F00, kStackEnd = 0x78000;  // the shims' far-call frame

// Elements in a block: mostly short, now and then long, rarely none.
uint32_t pick_elements(Rng &r) {
    switch (r.below(64)) {
    case 0: return 0;
    case 1: case 2: return 1000 + r.below(19000);
    default: return r.below(4) ? 1 + r.below(64) : 1 + r.below(400);
    }
}

// A block of `bytes` inside the segments base..base+spread-1 that does not
// wrap and stays below linear `limit`.
void inside(Rng &r, uint16_t base, uint16_t spread, uint32_t bytes, uint32_t limit, uint16_t &seg, uint16_t &lo) {
    seg = (uint16_t)(base + r.below(spread));
    uint32_t room = 0x10000u - bytes;
    if (mem_linear(seg, 0) + 0x10000u > limit) room = limit - mem_linear(seg, 0) - bytes;
    lo = (uint16_t)r.below(room + 1);
}

// A block of `bytes` (2 or more) that starts below linear `edge` and ends
// above it, in a segment that holds it whole.
void across(Rng &r, uint32_t edge, uint32_t bytes, uint16_t &seg, uint16_t &lo) {
    const uint32_t start = edge - 1 - r.below(bytes - 1);
    seg = (uint16_t)((start >> 4) - r.below(0x100));
    lo = (uint16_t)(start - mem_linear(seg, 0));
}

int unit_of(Op op) { return op == REP_MOVSW || op == REP_STOSW ? 2 : 1; }

Op pick_op(Rng &r, Place p) {
    static const Op copies[] = {REP_MOVSB, REP_MOVSW, FMEMCPY, FMEMMOVE};
    static const Op fills[] = {REP_STOSB, REP_STOSW, FMEMSET};
    return p >= FILL_WINDOW ? fills[r.below(3)] : copies[r.below(4)];
}

Case place_case(Rng &r, Place p, Op op, uint8_t df) {
    const int unit = unit_of(op);
    uint32_t n = pick_elements(r);
    const bool two_or_more = p == COPY_RAM_ACROSS_WINDOW_START || p == COPY_SOURCE_ACROSS_WINDOW_START ||
                             p == COPY_ACROSS_WINDOW_END || p == COPY_SOURCE_ACROSS_WINDOW_END ||
                             p == COPY_NEAR_ACROSS_ROM || p == COPY_WRAPPING || p == FILL_ACROSS_WINDOW_START ||
                             p == FILL_ACROSS_WINDOW_END || p == FILL_ACROSS_ROM || p == FILL_WRAPPING;
    if (two_or_more && n * unit < 2) n = 2;
    if (p == FILL_WRAPPING && op == REP_STOSW && r.below(8) == 0) n = 0x8000 + r.below(0x8000);  // more than a lap
    const uint32_t bytes = n * (uint32_t)unit;
    uint16_t ds = 0x1000, s = 0, es = 0x1000, d = 0;
    // Plain memory below the shims' stack.
    auto ram_block = [&](uint16_t &seg, uint16_t &lo) { inside(r, 0x1000, 0x5000, bytes, 0x70000, seg, lo); };
    auto window_block = [&](uint16_t &seg, uint16_t &lo) {
        inside(r, 0xA000, r.below(4) ? 1 : 16, bytes, 0xB0000, seg, lo);
    };
    // A block near (at most 8 bytes off, overlapping where the length allows)
    // another one in the same segment, not wrapping.
    auto near = [&](uint16_t from, uint16_t &lo) {
        int32_t at = (int32_t)from + (int32_t)r.below(17) - 8;
        if (at < 0) at = 0;
        if ((uint32_t)at + bytes > 0x10000u) at = (int32_t)(0x10000u - bytes);
        lo = (uint16_t)at;
    };
    switch (p) {
    case COPY_RAM_TO_WINDOW: ram_block(ds, s); window_block(es, d); break;
    case COPY_WINDOW_TO_WINDOW_APART:
        window_block(ds, s);
        for (int tries = 0; tries < 64; ++tries) {
            window_block(es, d);
            const uint32_t ls = mem_linear(ds, s), ld = mem_linear(es, d);
            if (ld + bytes <= ls || ls + bytes <= ld) break;
        }
        break;
    case COPY_WINDOW_TO_WINDOW_NEAR: window_block(ds, s); es = ds; near(s, d); break;
    case COPY_WINDOW_TO_RAM: window_block(ds, s); ram_block(es, d); break;
    case COPY_RAM_TO_RAM_NEAR:
        ram_block(ds, s);
        es = ds;
        near(s, d);
        break;
    case COPY_RAM_ACROSS_WINDOW_START:
        across(r, 0xA0000, bytes, es, d);
        if (r.below(2)) ram_block(ds, s); else { ds = es; near(d, s); }
        break;
    case COPY_SOURCE_ACROSS_WINDOW_START:
        across(r, 0xA0000, bytes, ds, s);
        if (r.below(2)) ram_block(es, d); else window_block(es, d);
        break;
    case COPY_ACROSS_WINDOW_END:
        across(r, 0xB0000, bytes, es, d);
        if (r.below(2)) ram_block(ds, s); else window_block(ds, s);
        break;
    case COPY_SOURCE_ACROSS_WINDOW_END:
        across(r, 0xB0000, bytes, ds, s);
        if (r.below(2)) ram_block(es, d); else window_block(es, d);
        break;
    case COPY_NEAR_ACROSS_ROM:
        across(r, r.below(2) ? 0xC0000 : 0x100000, bytes, es, d);
        ds = es;
        near(d, s);
        break;
    case COPY_WRAPPING: {
        uint16_t *seg_lo[2][2] = {{&ds, &s}, {&es, &d}};
        const int w = (int)r.below(2);  // which block wraps
        if (r.below(2)) ram_block(*seg_lo[w][0], *seg_lo[w][1]); else window_block(*seg_lo[w][0], *seg_lo[w][1]);
        *seg_lo[w][1] = (uint16_t)(0x10000u - 1 - r.below(bytes - 1));
        if (r.below(2)) ram_block(*seg_lo[1 - w][0], *seg_lo[1 - w][1]);
        else window_block(*seg_lo[1 - w][0], *seg_lo[1 - w][1]);
        break;
    }
    case FILL_WINDOW: window_block(es, d); break;
    case FILL_RAM: ram_block(es, d); break;
    case FILL_ACROSS_WINDOW_START: across(r, 0xA0000, bytes, es, d); break;
    case FILL_ACROSS_WINDOW_END: across(r, 0xB0000, bytes, es, d); break;
    case FILL_ACROSS_ROM: across(r, r.below(2) ? 0xC0000 : 0x100000, bytes, es, d); break;
    default:  // FILL_WRAPPING: in the window or in plain memory
        es = r.below(3) ? (uint16_t)(0xA000 + r.below(16)) : (uint16_t)(0x1000 + r.below(0x5000));
        d = (uint16_t)(0x10000u - 1 - r.below(bytes < 0x10000u ? bytes - 1 : 0xFFFF));
        break;
    }
    Case k;
    k.op = op;
    k.df = df;
    k.ds = ds;
    k.es = es;
    k.ax = (uint16_t)r.next();
    if (op == REP_STOSW && r.below(4) == 0) k.ax = (uint16_t)(k.ax & 0xFF) * 0x101;  // equal bytes
    if (op >= FMEMCPY) {
        k.si = s;
        k.di = d;
        k.cx = (uint16_t)n;
    } else {
        // A REP form names the first element it moves: with DF set, the top one.
        const uint16_t last = (uint16_t)((n - 1) * (uint32_t)unit);
        k.si = df ? (uint16_t)(s + last) : s;
        k.di = df ? (uint16_t)(d + last) : d;
        k.cx = (uint16_t)n;
    }
    return k;
}

// The machine before each case, kept equal to the live one between cases so
// that a case saves and restores only what it can write: the destination's
// segment, the far-call frame and the adapter.
uint8_t g_shadow_ram[RAM_SIZE];
VgaState g_shadow_vga;
uint8_t g_fast_dst[0x10000], g_fast_stack[kStackEnd - kStackLow];
VgaState g_fast_vga;

void shadow_take() {
    std::memcpy(g_shadow_ram, ram, RAM_SIZE);
    std::memcpy(&g_shadow_vga, &g_vga, sizeof g_vga);
}

std::string describe_regs(const Case &k, const char *why) {
    std::ostringstream o;
    o << why << ": op " << k.op << " df " << (int)k.df << std::hex << " " << k.ds << ":" << k.si << " -> " << k.es
      << ":" << k.di << " cx " << k.cx << " ax " << k.ax << " seq4 " << (int)g_shadow_vga.seq[VGA_SEQ_MEMORY_MODE]
      << " map " << (int)g_shadow_vga.seq[VGA_SEQ_MAP_MASK];
    for (int i = 0; i < 9; ++i) o << " gc" << i << " " << (int)g_shadow_vga.gc[i];
    return o.str();
}

// Runs the case both ways from the shadowed machine; returns an empty string
// when every byte, plane byte, latch, the write count and the registers
// agree, else what differs. The machine ends as the walk leaves it.
std::string check_case(const Case &k) {
    const uint32_t writes = g_mem_writes;
    const uint32_t dst = mem_linear(k.es, 0);
    const uint32_t dst_len = RAM_SIZE - dst < 0x10000u ? RAM_SIZE - dst : 0x10000u;
    CpuContext fast = context_for(k);
    run_fast(fast, k);
    const uint32_t fast_writes = g_mem_writes;
    std::memcpy(g_fast_dst, ram + dst, dst_len);
    std::memcpy(g_fast_stack, ram + kStackLow, sizeof g_fast_stack);
    std::memcpy(&g_fast_vga, &g_vga, sizeof g_vga);
    // Back to the machine before: the fast path must have written nowhere else.
    std::memcpy(ram + dst, g_shadow_ram + dst, dst_len);
    std::memcpy(ram + kStackLow, g_shadow_ram + kStackLow, sizeof g_fast_stack);
    std::memcpy(&g_vga, &g_shadow_vga, sizeof g_vga);
    vga_registers_changed(&g_vga);
    g_mem_writes = writes;
    if (std::memcmp(ram, g_shadow_ram, RAM_SIZE) != 0) return describe_regs(k, "written outside the destination");
    CpuContext walk = context_for(k);
    run_walk(walk, k);
    std::string why;
    if (std::memcmp(g_fast_dst, ram + dst, dst_len) != 0) why = "memory";
    else if (std::memcmp(g_fast_stack, ram + kStackLow, sizeof g_fast_stack) != 0) why = "stack";
    else if (std::memcmp(g_fast_vga.vram, g_vga.vram, sizeof g_vga.vram) != 0) why = "planes";
    else if (std::memcmp(g_fast_vga.latches, g_vga.latches, 4) != 0) why = "latches";
    else if (fast_writes != g_mem_writes) why = "write count";
    else if (fast.CX != walk.CX || fast.SI != walk.SI || fast.DI != walk.DI || fast.SP != walk.SP) why = "registers";
    const std::string out = why.empty() ? why : describe_regs(k, why.c_str());
    std::memcpy(g_shadow_ram + dst, ram + dst, dst_len);
    std::memcpy(g_shadow_ram + kStackLow, ram + kStackLow, sizeof g_fast_stack);
    std::memcpy(&g_shadow_vga, &g_vga, sizeof g_vga);
    return out;
}

// Fresh bytes, in the machine and its shadow, around a block at seg:off that
// may run either way from there: a fill or copy never leaves the data plain.
void refresh(Rng &r, uint16_t seg, uint16_t off, uint32_t bytes) {
    const uint32_t span = bytes < 1024 ? bytes : 1024;
    for (uint32_t i = 0; i < 2 * span + 16; ++i) {
        const uint32_t at = mem_linear(seg, (uint16_t)(off - span - 8 + i));
        if (at < RAM_SIZE) g_shadow_ram[at] = ram[at] = (uint8_t)r.next();
    }
}

void refresh_planes(Rng &r) {
    for (uint32_t i = 0; i < sizeof g_vga.vram; i += 4) {
        const uint32_t x = r.next();
        std::memcpy(g_vga.vram + i, &x, 4);
    }
    std::memcpy(g_shadow_vga.vram, g_vga.vram, sizeof g_vga.vram);
}

// One case of the product: the combination loaded afresh, the blocks placed,
// fresh data under them. Returns what differs, or an empty string.
std::string run_placement(Rng &r, const Regs &g, uint8_t df, Place p) {
    load_regs(r, g);
    std::memcpy(&g_shadow_vga, &g_vga, sizeof g_vga);
    const Case k = place_case(r, p, pick_op(r, p), df);
    if (p == 0) refresh_planes(r);
    refresh(r, k.ds, k.si, k.cx * 2u);
    refresh(r, k.es, k.di, k.cx * 2u);
    return check_case(k);
}

TEST(BlockFastPath, EqualsTheByteWalkForEveryRegisterCombinationAndPlacement) {
    Rng r{0x5EED0B10C4u};
    vga_reset(&g_vga);
    randomize_memory(r);
    shadow_take();
    int failures = 0;
    for (int combo = 0; combo < REG_COMBOS && failures < 10; ++combo) {
        const Regs g = regs_of(combo);
        // The plain store's combinations reach the VGA block forms, which
        // branch further: they run eight times over.
        const bool plain = g.mode == 0 && !g.set_reset && g.function == 0 && g.full_bits;
        for (int round = 0; round < (plain ? 8 : 1); ++round)
            for (uint8_t df = 0; df < 2; ++df)
                for (int p = 0; p < PLACE_COUNT; ++p) {
                    const std::string why = run_placement(r, g, df, (Place)p);
                    if (!why.empty() && ++failures <= 10)
                        ADD_FAILURE() << "combination " << combo << " place " << p << ": " << why;
                }
    }
}

}  // namespace
