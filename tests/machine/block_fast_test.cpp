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

}  // namespace
