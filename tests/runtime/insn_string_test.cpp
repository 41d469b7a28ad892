// The string instructions and their REP forms: direction, count, the 64 KiB
// wrap of SI and DI and of a word's second byte, the source segment override,
// and the memory rule under them (VGA window, dropped ROM writes, the write
// counter).
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "machine/vga.h"
#include "runtime/insn.h"
#include "runtime/memory.h"

namespace {

constexpr uint16_t SRC = 0x3000, DST = 0x4000, OTHER = 0x5000;

enum StrOp { MOVSB, MOVSW, STOSB, STOSW, REP_MOVSB, REP_MOVSW, REP_STOSB, REP_STOSW };

struct MoveCase {
    const char *what;
    StrOp op;
    uint8_t df;
    uint16_t cx, si, di;
    uint16_t si_after, di_after, cx_after;
    // The destination bytes written, in offset order from `first`.
    uint16_t first;
    const char *bytes;
};

// The source segment holds at every offset o the byte (o * 7 + 3) & FFh; AX is
// 6655h for the stores.
uint8_t src_byte(uint16_t o) { return (uint8_t)(o * 7 + 3); }

const MoveCase kMoves[] = {
    {"rep movsb up", REP_MOVSB, 0, 3, 0x0010, 0x0020, 0x0013, 0x0023, 0, 0x0020, "s10 s11 s12"},
    {"rep movsb down", REP_MOVSB, 1, 3, 0x0012, 0x0022, 0x000F, 0x001F, 0, 0x0020, "s10 s11 s12"},
    {"rep movsw up", REP_MOVSW, 0, 2, 0x0010, 0x0020, 0x0014, 0x0024, 0, 0x0020, "s10 s11 s12 s13"},
    {"rep movsw down", REP_MOVSW, 1, 2, 0x0012, 0x0022, 0x000E, 0x001E, 0, 0x0020, "s10 s11 s12 s13"},
    {"rep movsb, CX = 0", REP_MOVSB, 0, 0, 0x0010, 0x0020, 0x0010, 0x0020, 0, 0x0020, ""},
    {"rep movsb across FFFFh", REP_MOVSB, 0, 3, 0xFFFE, 0xFFFF, 0x0001, 0x0002, 0, 0xFFFF, "sFFFE"},
    {"movsw at FFFFh", MOVSW, 0, 9, 0xFFFF, 0x0040, 0x0001, 0x0042, 9, 0x0040, "sFFFF s0000"},
    {"movsb down from 0", MOVSB, 1, 9, 0x0000, 0x0000, 0xFFFF, 0xFFFF, 9, 0x0000, "s0000"},
    {"rep stosb down across 0", REP_STOSB, 1, 4, 0, 0x0001, 0, 0xFFFD, 0, 0xFFFE, "55 55 55 55"},
    {"rep stosw up across FFFFh", REP_STOSW, 0, 2, 0, 0xFFFF, 0, 0x0003, 0, 0xFFFF, "55"},
    {"stosw down", STOSW, 1, 9, 0, 0x0030, 0, 0x002E, 9, 0x0030, "55 66"},
    {"stosb", STOSB, 0, 9, 0, 0x0030, 0, 0x0031, 9, 0x0030, "55"},
};

// The destination bytes a case expects: "sXXXX" is the source byte at XXXX,
// "55"/"66" the bytes of AX; the wrapping cases continue at offset 0.
std::string expected_bytes(const MoveCase &mc) {
    std::string s = mc.bytes;
    if (mc.op == REP_MOVSB && mc.si == 0xFFFE) s = "sFFFE sFFFF s0000";  // written at FFFF, 0000, 0001
    if (mc.op == REP_STOSW && mc.di == 0xFFFF) s = "55 66 55 66";        // FFFF, 0000, 0001, 0002
    return s;
}

TEST(InsnString, MovesAndStores) {
    for (const MoveCase &mc : kMoves) {
        SCOPED_TRACE(mc.what);
        mem_reset();
        for (uint32_t o = 0; o < 0x10000; ++o) ram[mem_linear(SRC, (uint16_t)o)] = src_byte((uint16_t)o);
        CpuContext c{};
        c.DS = SRC;
        c.ES = DST;
        c.AX = 0x6655;
        c.CX = mc.cx;
        c.SI = mc.si;
        c.DI = mc.di;
        c.DF = mc.df;
        c.CF = c.ZF = c.SF = c.OF = c.PF = c.AF = 1;
        const uint32_t before = g_mem_writes;
        switch (mc.op) {
        case MOVSB: movsb(&c); break;
        case MOVSW: movsw(&c); break;
        case STOSB: stosb(&c); break;
        case STOSW: stosw(&c); break;
        case REP_MOVSB: rep_movsb(&c); break;
        case REP_MOVSW: rep_movsw(&c); break;
        case REP_STOSB: rep_stosb(&c); break;
        case REP_STOSW: rep_stosw(&c); break;
        }
        EXPECT_EQ(c.SI, mc.si_after);
        EXPECT_EQ(c.DI, mc.di_after);
        EXPECT_EQ(c.CX, mc.cx_after);
        EXPECT_EQ(c.AX, 0x6655);
        EXPECT_EQ(c.CF + c.ZF + c.SF + c.OF + c.PF + c.AF, 6) << "moves and stores change no flag";
        // Compare the written bytes and count them.
        std::istringstream want(expected_bytes(mc));
        uint16_t at = mc.first;
        int n = 0;
        for (std::string tok; want >> tok; ++n, at = (uint16_t)(at + 1)) {
            const uint8_t v = tok[0] == 's' ? src_byte((uint16_t)std::stoul(tok.substr(1), nullptr, 16))
                                            : (uint8_t)std::stoul(tok, nullptr, 16);
            EXPECT_EQ(ram[mem_linear(DST, at)], v) << "at " << std::hex << at;
        }
        EXPECT_EQ(g_mem_writes - before, (uint32_t)n) << "one counted write per byte";
        uint32_t touched = 0;
        for (uint32_t o = 0; o < 0x10000; ++o) touched += ram[mem_linear(DST, (uint16_t)o)] != 0;
        EXPECT_LE(touched, (uint32_t)n) << "no byte outside the run";
    }
}

// REP MOVSB moves byte by byte: a destination one above the source repeats
// the first byte through the run, as on the processor (no block move).
TEST(InsnString, OverlappingMoveRepeatsFirstByte) {
    mem_reset();
    const char text[] = "ABCDEFGH";
    for (int i = 0; i < 8; ++i) ram[mem_linear(SRC, (uint16_t)(0x100 + i))] = (uint8_t)text[i];
    CpuContext c{};
    c.DS = c.ES = SRC;
    c.SI = 0x100;
    c.DI = 0x101;
    c.CX = 7;
    rep_movsb(&c);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ram[mem_linear(SRC, (uint16_t)(0x100 + i))], 'A') << i;
}

// The two-argument forms read from the named segment; the destination is ES.
TEST(InsnString, SourceSegmentOverride) {
    mem_reset();
    mem_wr16(SRC, 0x10, 0x1111);
    mem_wr16(OTHER, 0x10, 0x2222);
    mem_wr16(OTHER, 0x12, 0x3333);
    CpuContext c{};
    c.DS = SRC;
    c.ES = DST;
    c.SI = 0x10;
    c.DI = 0x80;
    movsw(&c, OTHER);
    EXPECT_EQ(mem_rd16(DST, 0x80), 0x2222);
    lodsw(&c, OTHER);
    EXPECT_EQ(c.AX, 0x3333);
    c.SI = 0x10;
    c.CX = 2;
    c.DI = 0x90;
    rep_movsb(&c, OTHER);
    EXPECT_EQ(mem_rd16(DST, 0x90), 0x2222);
    c.SI = 0x10;
    lodsb(&c);
    EXPECT_EQ(c.AX, 0x3311) << "LODSB loads AL only, from DS without an override";
    EXPECT_EQ(c.SI, 0x11);
    c.DF = 1;
    c.SI = 0x12;
    lodsw(&c);
    EXPECT_EQ(c.AX, 0x0000) << "DS:12h is empty";
    EXPECT_EQ(c.SI, 0x10);
}

// Through the memory rule: a copy inside the VGA window in write mode 1 moves
// all four planes through the latches, byte by byte, and writes no RAM; a
// store into the ROM area is dropped; every byte counts.
TEST(InsnString, MemoryRuleUnderStringMoves) {
    mem_reset();
    vga_reset(&g_vga);
    g_vga.seq[VGA_SEQ_MEMORY_MODE] = 0x06;  // unchained
    g_vga.seq[VGA_SEQ_MAP_MASK] = 0x0F;
    vga_registers_changed(&g_vga);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 4; ++i) vga_plane_at(&g_vga, p, 0x10 + i) = (uint8_t)(0x10 * p + i + 1);
    g_vga.gc[VGA_GC_MODE] = 0x01;  // write mode 1: latches to the planes
    vga_registers_changed(&g_vga);
    CpuContext c{};
    c.DS = c.ES = 0xA000;
    c.SI = 0x10;
    c.DI = 0x200;
    c.CX = 4;
    uint32_t before = g_mem_writes;
    rep_movsb(&c);
    EXPECT_EQ(g_mem_writes - before, 4u);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(vga_plane_at(&g_vga, p, 0x200 + i), 0x10 * p + i + 1) << p << "," << i;
    for (uint32_t a = 0xA0000; a < 0xB0000; ++a) ASSERT_EQ(ram[a], 0) << std::hex << a;

    c.ES = 0xF000;
    c.DI = 0x0000;
    c.CX = 3;
    c.AX = 0x00EE;
    before = g_mem_writes;
    rep_stosb(&c);
    EXPECT_EQ(g_mem_writes - before, 3u) << "dropped writes still count";
    EXPECT_EQ(ram[0xF0000], 0);
    EXPECT_EQ(c.DI, 3);
}

// ---- compares -------------------------------------------------------------------------------

enum CmpOp {
    REPE_CMPSB,
    REPNE_CMPSB,
    REPE_CMPSW,
    REPNE_CMPSW,
    REPE_SCASB,
    REPNE_SCASB,
    REPE_SCASW,
    REPNE_SCASW,
    CMPSB,
    SCASW
};

struct CmpCase {
    const char *what;
    CmpOp op;
    uint8_t df;
    uint16_t cx, si, di;
    uint16_t ax;
    uint16_t cx_after, si_after, di_after;
    int zf, cf;  // -1: the flags stay as they were (7)
};

// Source at SRC:0100h "ABCDEF", destination at DST:0200h "ABXDEF"; the
// destination also holds the words 1111h 2222h 3333h at 0300h.
const CmpCase kCompares[] = {
    {"repe cmpsb stops at the mismatch", REPE_CMPSB, 0, 6, 0x100, 0x200, 0, 3, 0x103, 0x203, 0, 1},  // 'C' < 'X'
    {"repe cmpsb, equal run", REPE_CMPSB, 0, 2, 0x100, 0x200, 0, 0, 0x102, 0x202, 1, 0},
    {"repne cmpsb stops at the first equal", REPNE_CMPSB, 0, 6, 0x100, 0x200, 0, 5, 0x101, 0x201, 1, 0},
    {"repe cmpsb down", REPE_CMPSB, 1, 6, 0x105, 0x205, 0, 2, 0x101, 0x201, 0, 1},
    {"repe cmpsb, CX = 0", REPE_CMPSB, 0, 0, 0x100, 0x200, 0, 0, 0x100, 0x200, -1, -1},
    {"repe cmpsw", REPE_CMPSW, 0, 3, 0x100, 0x200, 0, 1, 0x104, 0x204, 0, 1},  // "CD" < "XD"
    {"repne cmpsw", REPNE_CMPSW, 0, 3, 0x102, 0x202, 0, 1, 0x106, 0x206, 1, 0},
    {"repne scasb finds X", REPNE_SCASB, 0, 6, 0, 0x200, 'X', 3, 0, 0x203, 1, 0},
    {"repne scasb, not there", REPNE_SCASB, 0, 4, 0, 0x200, 'Q', 0, 0, 0x204, 0, 0},
    {"repe scasb skips A", REPE_SCASB, 0, 6, 0, 0x200, 'A', 4, 0, 0x202, 0, 1},  // 'A' < 'B'
    {"repne scasw down finds 1111h", REPNE_SCASW, 1, 3, 0, 0x304, 0x1111, 0, 0, 0x2FE, 1, 0},
    {"repe scasw", REPE_SCASW, 0, 3, 0, 0x300, 0x1111, 1, 0, 0x304, 0, 1},
    {"cmpsb once", CMPSB, 0, 9, 0x102, 0x202, 0, 9, 0x103, 0x203, 0, 1},
    {"scasw once, down", SCASW, 1, 9, 0, 0x302, 0x2222, 9, 0, 0x300, 1, 0},
    {"repne scasb, CX = 0", REPNE_SCASB, 0, 0, 0, 0x200, 'A', 0, 0, 0x200, -1, -1},
};

TEST(InsnString, ComparesAndScans) {
    for (const CmpCase &cc : kCompares) {
        SCOPED_TRACE(cc.what);
        mem_reset();
        mem_write_block(SRC, 0x100, "ABCDEF", 6);
        mem_write_block(DST, 0x200, "ABXDEF", 6);
        mem_wr16(DST, 0x300, 0x1111);
        mem_wr16(DST, 0x302, 0x2222);
        mem_wr16(DST, 0x304, 0x3333);
        CpuContext c{};
        c.DS = SRC;
        c.ES = DST;
        c.CX = cc.cx;
        c.SI = cc.si;
        c.DI = cc.di;
        c.AX = cc.ax;
        c.DF = cc.df;
        uint8_t fg[6] = {7, 7, 7, 7, 7, 7};
        const uint32_t before = g_mem_writes;
        switch (cc.op) {
        case REPE_CMPSB: repe_cmpsb(&c, fg); break;
        case REPNE_CMPSB: repne_cmpsb(&c, fg); break;
        case REPE_CMPSW: repe_cmpsw(&c, fg); break;
        case REPNE_CMPSW: repne_cmpsw(&c, fg); break;
        case REPE_SCASB: repe_scasb(&c, fg); break;
        case REPNE_SCASB: repne_scasb(&c, fg); break;
        case REPE_SCASW: repe_scasw(&c, fg); break;
        case REPNE_SCASW: repne_scasw(&c, fg); break;
        case CMPSB: cmpsb(&c, fg); break;
        case SCASW: scasw(&c, fg); break;
        }
        EXPECT_EQ(c.CX, cc.cx_after);
        EXPECT_EQ(c.SI, cc.si_after);
        EXPECT_EQ(c.DI, cc.di_after);
        EXPECT_EQ(c.AX, cc.ax);
        EXPECT_EQ(g_mem_writes, before) << "compares write nothing";
        if (cc.zf < 0) {
            for (int i = 0; i < 6; ++i) EXPECT_EQ(fg[i], 7) << "flag " << i;
        } else {
            EXPECT_EQ(fg[FG_ZF], cc.zf);
            EXPECT_EQ(fg[FG_CF], cc.cf);
        }
    }
}

// CMPS with an override compares the named segment's bytes with ES:DI.
TEST(InsnString, CompareWithSourceOverride) {
    mem_reset();
    mem_write_block(SRC, 0x100, "AAAA", 4);
    mem_write_block(OTHER, 0x100, "ABCD", 4);
    mem_write_block(DST, 0x200, "ABCE", 4);
    CpuContext c{};
    c.DS = SRC;
    c.ES = DST;
    c.SI = 0x100;
    c.DI = 0x200;
    c.CX = 4;
    uint8_t fg[6] = {0};
    repe_cmpsb(&c, fg, OTHER);
    EXPECT_EQ(c.CX, 0);
    EXPECT_EQ(fg[FG_ZF], 0) << "'D' against 'E'";
    EXPECT_EQ(fg[FG_CF], 1);
    c.SI = 0x100;
    c.DI = 0x200;
    c.CX = 4;
    repe_cmpsw(&c, fg, OTHER);
    EXPECT_EQ(c.CX, 2) << "the second word differs in its high byte";
    EXPECT_EQ(c.SI, 0x104);
}

}  // namespace
