/*
 * Drives the emulated adapter through its window access, register ports, mode-set and geometry
 * functions and compares the resulting state with hand-computed values. Tests usually poke
 * registers and plane bytes straight into the state, make one access, then inspect planes, latches
 * or the returned byte. Table-driven tests loop over case arrays and reset the adapter for each
 * row, so a row depends on nothing an earlier row did. Nearly all of them share the global
 * `g_vga`. Its status clock hook survives a reset, so tests that install or depend on one set it
 * themselves and put it back to null afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "machine/vga.h"
#include "runtime/memory.h"

namespace {

// ---- Window writes -----------------------------------------------------------

// Unchained; the latches are loaded by a read of kSrc, then `value` is written
// to kDst, whose bytes were `before`.
constexpr uint16_t kSrc = 0x0100, kDst = 0x0200;

// One row is a full register set-up, the four latch bytes, the byte written and the byte expected
// in each plane. The initialisers are positional, so the field order here must match the rows of
// `kWrites`.
struct WriteCase {
    const char *name;
    uint8_t mode, rotate, set_reset, enable_sr, bit_mask, map_mask;
    uint8_t latch[4];
    uint8_t value;
    uint8_t expect[4];
};

// Each plane starts with a different byte, so a plane that the map mask should have left alone is
// recognised by its own value. With map mask 05h only planes 0 and 2 are written, and planes 1 and
// 3 must still hold E1h and E3h.
const uint8_t kBefore[4] = {0xE0, 0xE1, 0xE2, 0xE3};

// The expected bytes follow the order rotate, set/reset, function, bit mask, map mask. Bit mask
// F0h with value 5Ah and latch 11h gives (5Ah & F0h) | (11h & 0Fh) = 51h. Rotating 03h right by
// one gives 81h. In the combined XOR row plane 0 has FFh from set/reset, FFh ^ F0h = 0Fh, and the
// mask 0Fh then takes the high nibble from the latch, giving FFh. In the last mode 3 row F0h
// rotated by four is 0Fh, and ANDed with 3Ch it leaves 0Ch as the effective mask.
const WriteCase kWrites[] = {
    {"mode0 replace", 0x00, 0x00, 0x00, 0x00, 0xFF, 0x0F, {0x11, 0x22, 0x33, 0x44}, 0x5A, {0x5A, 0x5A, 0x5A, 0x5A}},
    {"mode0 map mask", 0x00, 0x00, 0x00, 0x00, 0xFF, 0x05, {0x11, 0x22, 0x33, 0x44}, 0x5A, {0x5A, 0xE1, 0x5A, 0xE3}},
    {"mode0 set/reset all", 0x00, 0x00, 0x05, 0x0F, 0xFF, 0x0F, {0x11, 0x22, 0x33, 0x44}, 0x5A, {0xFF, 0x00, 0xFF, 0x00}},
    {"mode0 set/reset two planes", 0x00, 0x00, 0x01, 0x03, 0xFF, 0x0F, {0x11, 0x22, 0x33, 0x44}, 0x5A, {0xFF, 0x00, 0x5A, 0x5A}},
    {"mode0 bit mask keeps latch", 0x00, 0x00, 0x00, 0x00, 0xF0, 0x0F, {0x11, 0x22, 0x33, 0x44}, 0x5A, {0x51, 0x52, 0x53, 0x54}},
    {"mode0 rotate 4", 0x00, 0x04, 0x00, 0x00, 0xFF, 0x0F, {0, 0, 0, 0}, 0x5A, {0xA5, 0xA5, 0xA5, 0xA5}},
    {"mode0 rotate 1", 0x00, 0x01, 0x00, 0x00, 0xFF, 0x01, {0, 0, 0, 0}, 0x03, {0x81, 0xE1, 0xE2, 0xE3}},
    {"mode0 AND", 0x00, 0x08, 0x00, 0x00, 0xFF, 0x0F, {0xFF, 0x0F, 0xF0, 0x00}, 0xF0, {0xF0, 0x00, 0xF0, 0x00}},
    {"mode0 OR", 0x00, 0x10, 0x00, 0x00, 0xFF, 0x0F, {0xF0, 0x0F, 0x00, 0x81}, 0x0F, {0xFF, 0x0F, 0x0F, 0x8F}},
    {"mode0 XOR", 0x00, 0x18, 0x00, 0x00, 0xFF, 0x0F, {0xF0, 0x0F, 0x00, 0xFF}, 0xFF, {0x0F, 0xF0, 0xFF, 0x00}},
    {"mode0 XOR with set/reset and mask", 0x00, 0x18, 0x0F, 0x0F, 0x0F, 0x0F, {0xF0, 0x0F, 0x00, 0xFF}, 0x00, {0xFF, 0x00, 0x0F, 0xF0}},
    {"mode1 latch copy", 0x01, 0x00, 0x00, 0x00, 0x00, 0x0F, {0x11, 0x22, 0x33, 0x44}, 0x5A, {0x11, 0x22, 0x33, 0x44}},
    {"mode1 latch copy, map mask", 0x01, 0x18, 0x0F, 0x0F, 0xFF, 0x0A, {0x11, 0x22, 0x33, 0x44}, 0x5A, {0xE0, 0x22, 0xE2, 0x44}},
    {"mode2 colour", 0x02, 0x04, 0x00, 0x00, 0xFF, 0x0F, {0x11, 0x22, 0x33, 0x44}, 0x05, {0xFF, 0x00, 0xFF, 0x00}},
    {"mode2 bit mask", 0x02, 0x00, 0x00, 0x00, 0x0F, 0x0F, {0x11, 0x22, 0x33, 0x44}, 0x05, {0x1F, 0x20, 0x3F, 0x40}},
    {"mode2 OR", 0x02, 0x10, 0x00, 0x00, 0xFF, 0x0F, {0x11, 0x22, 0x33, 0x44}, 0x0A, {0x11, 0xFF, 0x33, 0xFF}},
    {"mode3 low nibble to set/reset", 0x03, 0x00, 0x0F, 0x00, 0xFF, 0x0F, {0xA0, 0xB0, 0xC0, 0xD0}, 0x0F, {0xAF, 0xBF, 0xCF, 0xDF}},
    {"mode3 set/reset bit clear", 0x03, 0x00, 0x0D, 0x00, 0xFF, 0x0F, {0xA0, 0xB5, 0xC0, 0xD0}, 0x0F, {0xAF, 0xB0, 0xCF, 0xDF}},
    {"mode3 rotate and mask, no function", 0x03, 0x1C, 0x0F, 0x00, 0x3C, 0x0F, {0x00, 0x00, 0x00, 0x00}, 0xF0, {0x0C, 0x0C, 0x0C, 0x0C}},
};

TEST(VgaWrite, WriteModesFunctionsAndMasks) {
    for (const WriteCase &wc : kWrites) {
        SCOPED_TRACE(wc.name);
        VgaState *v = &g_vga;
        // Every row starts from the mode 13h register values, so registers that the row does not
        // name are the same each time.
        vga_reset(v);
        // Unchained, one offset addresses the same byte in all four planes, which lets a single
        // read fill four latches and a single write reach four planes.
        v->seq[VGA_SEQ_MEMORY_MODE] = 0x06;  // unchained
        vga_registers_changed(v);
        for (int p = 0; p < 4; ++p) {
            // `vga_plane_at` yields a reference into plane memory, so this set-up goes round the
            // map mask, write mode and latches that the test is about.
            vga_plane_at(v, p, kSrc) = wc.latch[p];
            vga_plane_at(v, p, kDst) = kBefore[p];
        }
        // Only the side effect matters here, the loading of the latches from kSrc. It has to come
        // before the row's registers are set and before the write, because bit mask, logical
        // functions and write mode 1 all draw on the latches.
        vga_read(v, kSrc);
        v->gc[VGA_GC_MODE] = wc.mode;
        v->gc[VGA_GC_DATA_ROTATE] = wc.rotate;
        v->gc[VGA_GC_SET_RESET] = wc.set_reset;
        v->gc[VGA_GC_ENABLE_SET_RESET] = wc.enable_sr;
        v->gc[VGA_GC_BIT_MASK] = wc.bit_mask;
        v->seq[VGA_SEQ_MAP_MASK] = wc.map_mask;
        // The registers were stored directly and not through the ports, so the adapter is told
        // about the change before the window is used.
        vga_registers_changed(v);
        vga_write(v, kDst, wc.value);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(vga_plane_at(v, p, kDst), wc.expect[p]) << "plane " << p;
            EXPECT_EQ(v->latches[p], wc.latch[p]) << "writes never change the latches";
            // The source bytes are checked as well, so a write that strays to the offset last read
            // is noticed.
            EXPECT_EQ(vga_plane_at(v, p, kSrc), wc.latch[p]);
        }
    }
}

// The usual planar block copy, through the memory rule: each read fills the
// latches, each write of mode 1 puts all four back elsewhere.
TEST(VgaWrite, LatchBlockCopyThroughWindow) {
    // The copy goes through `mem_rd8` and `mem_wr8`, so the memory side is reset along with the
    // adapter.
    mem_reset();
    vga_reset(&g_vga);
    g_vga.seq[VGA_SEQ_MEMORY_MODE] = 0x06;
    vga_registers_changed(&g_vga);
    // The pattern p * 80 + i is cut to eight bits, so plane 3 wraps from i = 16 on. At any one
    // offset the four planes still differ, since 0, 80, 160 and 240 are distinct modulo 256, and a
    // mixed-up plane cannot pass.
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 80; ++i) vga_plane_at(&g_vga, p, i) = (uint8_t)(p * 80 + i);
    // The low two bits select write mode 1, and bit 6 keeps the value that mode 13h gives this
    // register. The map mask is still 0Fh from the reset, so all four planes are written.
    g_vga.gc[VGA_GC_MODE] = 0x41;
    vga_registers_changed(&g_vga);
    // The read is an argument of the write, so it finishes first and the latches hold offset i
    // when the store to 4000h + i happens. The byte handed over is only plane data from the read
    // and is ignored by mode 1; 80 such steps move 320 bytes.
    for (uint16_t i = 0; i < 80; ++i) mem_wr8(0xA000, (uint16_t)(0x4000 + i), mem_rd8(0xA000, i));
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 80; ++i) ASSERT_EQ(vga_plane_at(&g_vga, p, 0x4000 + i), (uint8_t)(p * 80 + i)) << p << " " << i;
}

// ---- Chain-4 and reads --------------------------------------------------------

TEST(VgaChain4, OffsetSelectsPlaneAndQuarterOffset) {
    // In chain-4 the low two bits choose the plane and the rest, shifted down by two, the offset.
    // So 0007h is plane 3 at 1, 1234h is plane 0 at 48Dh and FFFFh is plane 3 at 3FFFh.
    const uint16_t offsets[] = {0x0000, 0x0005, 0x0006, 0x0007, 0xFFFC, 0xFFFF, 0x1234};
    for (uint16_t off : offsets) {
        vga_reset(&g_vga);
        vga_write(&g_vga, off, 0x9B);
        // Both the quarter offset and the unshifted offset are looked at in every plane, so a
        // store that forgets the shift or reaches a second plane fails. For offset 0 the two are
        // the same byte.
        for (int p = 0; p < 4; ++p)
            for (uint32_t o : {(uint32_t)off >> 2, (uint32_t)off})
                EXPECT_EQ(vga_plane_at(&g_vga, p, o), (p == (off & 3) && o == (uint32_t)off >> 2) ? 0x9B : 0)
                    << std::hex << off << " plane " << p << " at " << o;
        // New bytes 10h to 13h are placed in the four planes so the read result names the plane it
        // came from; offset 0006h must return 12h.
        for (int p = 0; p < 4; ++p) vga_plane_at(&g_vga, p, off >> 2) = (uint8_t)(0x10 + p);
        EXPECT_EQ(vga_read(&g_vga, off), 0x10 + (off & 3));
        for (int p = 0; p < 4; ++p) EXPECT_EQ(g_vga.latches[p], 0x10 + p) << "all latches load";
    }
}

// The inline plain store that the memory rule tries first must leave the
// adapter exactly as the general write does wherever it takes the write, and
// decline, changing nothing, wherever it does not. The register states are
// the plain mode 13h set-up, unchained in a third of the rounds, with up to
// two registers moved at random, so that every outcome comes up often.
TEST(VgaWrite, InlinePlainStoreMatchesTheGeneralWrite) {
    // A fixed seed repeats the same sequence on every run, so a failing round number can be
    // reproduced. It must not be zero, because the xorshift steps below would then return zero for
    // ever.
    uint32_t seed = 0x2545F491u;
    auto next = [&seed]() {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    // Each state contains four 64 KiB planes, too much to place lightly on the stack. Static
    // storage also starts zeroed, so the clock hook, which a reset keeps, is null in both.
    static VgaState a, b;
    int taken = 0, declined = 0;
    for (int round = 0; round < 4000; ++round) {
        vga_reset(&a);
        // Random latches and scattered plane bytes make it visible when the two paths disagree
        // about bits taken from the latches or about the target plane.
        for (int p = 0; p < 4; ++p) {
            a.latches[p] = (uint8_t)next();
            for (int k = 0; k < 64; ++k) vga_plane_at(&a, p, next() & 0xFFFF) = (uint8_t)next();
        }
        if (round % 3 == 0) a.seq[VGA_SEQ_MEMORY_MODE] = 0x06;
        for (int moved = next() % 3; moved > 0; --moved) {
            const uint32_t r = next();
            // Half of the values are arbitrary bytes and half have a single bit set, so that
            // states only one bit away from the plain set-up occur too.
            const uint8_t value = (r >> 8 & 1) ? (uint8_t)(r >> 16) : (uint8_t)(1u << (r >> 16 & 7));
            if (r & 0x80) {
                // The index runs from 1 to 4, so sequencer register 0 is never moved.
                a.seq[1 + r % 4] = value;  // map mask, memory mode and their neighbours
            } else {
                // The index runs from 0 to 8, covering all nine graphics registers.
                a.gc[r % 9] = value;
            }
        }
        // The copy is taken before the store is tried, so `b` holds the exact state from before.
        // Copying raw memory brings any padding along, which is what lets `memcmp` compare the
        // whole structures below.
        std::memcpy(&b, &a, sizeof a);
        const uint16_t offset = (uint16_t)next();
        const uint8_t value = (uint8_t)next();
        // If the store is taken, `b` gets the general write and must end up equal. If it is
        // declined, `b` is left alone, so the same comparison then proves that `a` was not
        // touched.
        if (vga_try_plain_store(&a, offset, value)) {
            ++taken;
            vga_write(&b, offset, value);
        } else {
            ++declined;
        }
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "round " << round << " offset " << std::hex << offset;
    }
    // These floors stop the test from passing when one of the two outcomes hardly occurs, for
    // example if the plain store declined everything.
    EXPECT_GT(taken, 1000);
    EXPECT_GT(declined, 500);

    // Mode 13h as the adapter starts takes it, every plane enabled.
    vga_reset(&a);
    // Chained, 1235h splits into plane 1h (1235h & 3) and offset 48Dh (1235h >> 2).
    EXPECT_TRUE(vga_try_plain_store(&a, 0x1235, 0x77));
    EXPECT_EQ(vga_plane_at(&a, 1, 0x48D), 0x77);
    // And so does the unchained fill with every plane enabled.
    a.seq[VGA_SEQ_MEMORY_MODE] = 0x06;
    EXPECT_TRUE(vga_try_plain_store(&a, 0x1235, 0x66));
    for (int p = 0; p < 4; ++p) EXPECT_EQ(vga_plane_at(&a, p, 0x1235), 0x66);
}

// `read_map` matters to read mode 0 only, `compare` and `dont_care` to read mode 1 only.
struct ReadCase {
    const char *name;
    uint8_t mode, read_map, compare, dont_care;
    uint8_t planes[4];
    uint8_t expect;
};

// Mode 08h selects read mode 1, which returns a set bit for each pixel whose plane bits equal
// `compare` in the planes that `dont_care` has set. With compare 3 and planes F0h, FFh, 0Fh, 00h,
// bits 7 to 4 form colour 3 and match while bits 3 to 0 form colour 6, giving F0h. With
// `dont_care` zero no plane is compared, so all pixels match and the result is FFh.
const ReadCase kReads[] = {
    {"mode0 map 0", 0x00, 0x00, 0x00, 0x00, {0x12, 0x34, 0x56, 0x78}, 0x12},
    {"mode0 map 2", 0x00, 0x02, 0x00, 0x00, {0x12, 0x34, 0x56, 0x78}, 0x56},
    {"mode0 map uses 2 bits", 0x00, 0x07, 0x00, 0x00, {0x12, 0x34, 0x56, 0x78}, 0x78},
    {"mode1 don't care none", 0x08, 0x00, 0x0F, 0x00, {0x12, 0x34, 0x56, 0x78}, 0xFF},
    {"mode1 compare 3", 0x08, 0x00, 0x03, 0x0F, {0xF0, 0xFF, 0x0F, 0x00}, 0xF0},
    {"mode1 compare 0", 0x08, 0x00, 0x00, 0x0F, {0xF0, 0xFF, 0x0F, 0x00}, 0x00},
    {"mode1 plane 1 ignored", 0x08, 0x00, 0x05, 0x0D, {0xF0, 0x00, 0xCC, 0x0F}, 0xC0},
};

TEST(VgaRead, ReadModesZeroAndOne) {
    for (const ReadCase &rc : kReads) {
        SCOPED_TRACE(rc.name);
        vga_reset(&g_vga);
        g_vga.seq[VGA_SEQ_MEMORY_MODE] = 0x06;
        vga_registers_changed(&g_vga);
        for (int p = 0; p < 4; ++p) vga_plane_at(&g_vga, p, 0x321) = rc.planes[p];
        g_vga.gc[VGA_GC_MODE] = rc.mode;
        g_vga.gc[VGA_GC_READ_MAP] = rc.read_map;
        g_vga.gc[VGA_GC_COLOR_COMPARE] = rc.compare;
        g_vga.gc[VGA_GC_DONT_CARE] = rc.dont_care;
        vga_registers_changed(&g_vga);
        EXPECT_EQ(vga_read(&g_vga, 0x321), rc.expect);
        // The latches take the raw plane bytes in both read modes, even when the byte returned is
        // a comparison result.
        for (int p = 0; p < 4; ++p) EXPECT_EQ(g_vga.latches[p], rc.planes[p]);
    }
}

// ---- Register ports ------------------------------------------------------------

// One port access: 'o' writes `value`, 'i' reads and expects `value`.
struct PortStep {
    // A zero here marks the end of a script.
    char op;
    uint16_t port;
    uint8_t value;
};

struct PortScript {
    const char *name;
    // Entries that a script does not fill are zero-initialised, so their `op` is 0 and ends the
    // run. A script that used all 24 entries would need no end mark.
    PortStep steps[24];
};

// Values read before anything is written are the mode 13h ones, such as BFh in CRTC 06h. DAC data
// keeps six bits, so 40h reads back as 00h, and the entry index moves on after three components,
// so 05h becomes 06h. With protection on, CRTC 07h goes from 1Fh to 0Fh on a write of 00h, as only
// bit 4 may change. In the flip-flop script the 05h is taken as an index; the status read then
// makes 13h an index too and not data for 05h.
const PortScript kScripts[] = {
    {"DAC write triple, values AND 3Fh, read back",
     {{'o', 0x3C8, 0x05}, {'o', 0x3C9, 0x3F}, {'o', 0x3C9, 0x40}, {'o', 0x3C9, 0xFF}, {'i', 0x3C8, 0x06},
      {'o', 0x3C7, 0x05}, {'i', 0x3C9, 0x3F}, {'i', 0x3C9, 0x00}, {'i', 0x3C9, 0x3F}, {'i', 0x3C7, 0x00}}},
    {"DAC fourth write starts the next entry, indices wrap",
     {{'o', 0x3C8, 0xFF}, {'o', 0x3C9, 1}, {'o', 0x3C9, 2}, {'o', 0x3C9, 3}, {'o', 0x3C9, 4}, {'o', 0x3C9, 5},
      {'o', 0x3C9, 6}, {'i', 0x3C8, 0x01}, {'o', 0x3C7, 0xFF}, {'i', 0x3C9, 1}, {'i', 0x3C9, 2}, {'i', 0x3C9, 3},
      {'i', 0x3C9, 4}, {'i', 0x3C9, 5}, {'i', 0x3C9, 6}}},
    {"DAC 3C8h mid-triple discards the partial entry",
     {{'o', 0x3C8, 0x10}, {'o', 0x3C9, 1}, {'o', 0x3C9, 2}, {'o', 0x3C8, 0x20}, {'o', 0x3C9, 7}, {'o', 0x3C9, 8},
      {'o', 0x3C9, 9}, {'o', 0x3C7, 0x10}, {'i', 0x3C9, 0}, {'i', 0x3C9, 0}, {'i', 0x3C9, 0}, {'o', 0x3C7, 0x20},
      {'i', 0x3C9, 7}, {'o', 0x3C7, 0x20}, {'i', 0x3C9, 7}, {'i', 0x3C9, 8}, {'i', 0x3C9, 9}}},
    {"CRTC 11h bit 7 protects 00h-07h except bit 4 of 07h",
     {{'o', 0x3D4, 0x11}, {'o', 0x3D5, 0x80}, {'o', 0x3D4, 0x06}, {'o', 0x3D5, 0x55}, {'i', 0x3D5, 0xBF},
      {'o', 0x3D4, 0x07}, {'o', 0x3D5, 0x00}, {'i', 0x3D5, 0x0F}, {'o', 0x3D5, 0xFF}, {'i', 0x3D5, 0x1F},
      {'o', 0x3D4, 0x08}, {'o', 0x3D5, 0x12}, {'i', 0x3D5, 0x12}, {'o', 0x3D4, 0x11}, {'o', 0x3D5, 0x00},
      {'o', 0x3D4, 0x06}, {'o', 0x3D5, 0x55}, {'i', 0x3D5, 0x55}}},
    {"CRTC index masking, indices above 18h, mono alias",
     {{'o', 0x3D4, 0xE1}, {'i', 0x3D4, 0x01}, {'i', 0x3D5, 0x4F}, {'o', 0x3D4, 0x19}, {'o', 0x3D5, 0x12},
      {'i', 0x3D5, 0xFF}, {'i', 0x3B4, 0x19}, {'o', 0x3B4, 0x13}, {'o', 0x3B5, 0x50}, {'i', 0x3D5, 0x50}}},
    {"attribute flip-flop: index, data, reset by 3DAh",
     {{'i', 0x3DA, 0x00}, {'o', 0x3C0, 0x14}, {'o', 0x3C0, 0x07}, {'i', 0x3C0, 0x14}, {'i', 0x3C1, 0x07},
      {'o', 0x3C0, 0x05}, {'i', 0x3DA, 0x00}, {'o', 0x3C0, 0x13}, {'i', 0x3C0, 0x13}, {'o', 0x3C0, 0x08},
      {'i', 0x3C1, 0x08}, {'i', 0x3BA, 0x00}, {'o', 0x3C0, 0x21}, {'i', 0x3C1, 0x01}}},
    {"attribute reads past 14h give 00h, writes are dropped",
     {{'i', 0x3DA, 0x00}, {'o', 0x3C0, 0x15}, {'o', 0x3C0, 0x99}, {'i', 0x3C1, 0x00}, {'o', 0x3C0, 0x3F},
      {'i', 0x3C0, 0x3F}, {'i', 0x3C1, 0x00}, {'i', 0x3DA, 0x00}, {'o', 0x3C0, 0x30}, {'i', 0x3C1, 0x41}}},
    {"sequencer and graphics index ranges",
     {{'o', 0x3C4, 0x05}, {'i', 0x3C5, 0xFF}, {'o', 0x3C5, 0x12}, {'o', 0x3C4, 0x0A}, {'i', 0x3C4, 0x02},
      {'i', 0x3C5, 0x0F}, {'o', 0x3CE, 0x09}, {'i', 0x3CF, 0xFF}, {'o', 0x3CF, 0x12}, {'o', 0x3CE, 0x15},
      {'i', 0x3CE, 0x05}, {'i', 0x3CF, 0x40}, {'o', 0x3CF, 0x02}, {'i', 0x3CF, 0x02}}},
    {"misc, pixel mask, unmapped ports",
     {{'i', 0x3CC, 0x63}, {'o', 0x3C2, 0xE3}, {'i', 0x3CC, 0xE3}, {'i', 0x3C6, 0xFF}, {'o', 0x3C6, 0x0F},
      {'i', 0x3C6, 0x0F}, {'i', 0x3CA, 0xFF}, {'i', 0x3D0, 0xFF}, {'o', 0x3C1, 0x77}, {'o', 0x3DA, 0x77},
      {'i', 0x3B0, 0xFF}}},
};

TEST(VgaPorts, RegisterScripts) {
    for (const PortScript &ps : kScripts) {
        SCOPED_TRACE(ps.name);
        // A reset keeps the clock hook, and the scripts expect 3DAh to read 00h, so a hook left
        // installed could alter the result.
        g_vga.status_clock = nullptr;
        vga_reset(&g_vga);
        int n = 0;
        for (const PortStep &s : ps.steps) {
            if (s.op == 0) break;
            if (s.op == 'o') {
                vga_port_out8(&g_vga, s.port, s.value);
            } else {
                EXPECT_EQ(vga_port_in8(&g_vga, s.port), s.value) << "step " << n << " port " << std::hex << s.port;
            }
            ++n;
        }
    }
}

// The low byte goes to the index port and the high byte to the data port after it. 0302h therefore
// selects sequencer register 2 and stores 03h; 400Ch puts 40h in the high byte of the start
// address.
TEST(VgaPorts, WordOutSetsIndexThenData) {
    vga_reset(&g_vga);
    vga_port_out16(&g_vga, 0x3C4, 0x0302);
    EXPECT_EQ(g_vga.seq_index, 2);
    EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], 0x03);
    vga_port_out16(&g_vga, 0x3D4, 0x400C);
    EXPECT_EQ(vga_start_addr(&g_vga), 0x4000);
}

// The fake clock counts its calls here and copies `g_clock_retrace` into the state, so a test can
// choose what the next status read sees.
int g_clock_calls;
uint8_t g_clock_retrace;
void fake_clock(VgaState *v) {
    ++g_clock_calls;
    v->retrace = g_clock_retrace;
}

TEST(VgaPorts, InputStatusAsksTheClockOnEveryRead) {
    // The hook is installed before the reset on purpose, to show that the reset leaves it in
    // place.
    g_vga.status_clock = fake_clock;
    vga_reset(&g_vga);
    EXPECT_EQ(g_vga.status_clock, fake_clock) << "the clock survives a reset";
    // The flag acts as zero or non-zero: 5 gives the same 09h as 1, with bits 0 and 3 set
    // together. The mono alias 3BAh behaves like 3DAh.
    const struct { uint16_t port; uint8_t retrace, expect; } reads[] = {
        {0x3DA, 1, 0x09}, {0x3DA, 0, 0x00}, {0x3BA, 5, 0x09}, {0x3DA, 0, 0x00}};
    int calls = 0;
    g_clock_calls = 0;
    for (const auto &r : reads) {
        g_clock_retrace = r.retrace;
        // Set before every read, so the zero checked below must come from that read.
        g_vga.attr_flipflop = 1;
        EXPECT_EQ(vga_port_in8(&g_vga, r.port), r.expect);
        EXPECT_EQ(g_clock_calls, ++calls);
        EXPECT_EQ(g_vga.attr_flipflop, 0);
    }
    // Without a clock the flag stands as it is.
    g_vga.status_clock = nullptr;
    g_vga.retrace = 1;
    EXPECT_EQ(vga_port_in8(&g_vga, 0x3DA), 0x09);
}

// ---- Mode sets -------------------------------------------------------------------

void expect_mode13_regs(const VgaState *v) {
    // Holds for both a reset and a mode set. Attribute registers 11h, 13h and 14h are left out
    // because the two differ there: a reset zeroes them and `vga_set_mode13` keeps them.
    const uint8_t crtc[25] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};
    const uint8_t seq[5] = {0x03, 0x01, 0x0F, 0x00, 0x0E};
    const uint8_t gc[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};
    EXPECT_EQ(v->misc, 0x63);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(v->crtc[i], crtc[i]) << "CRTC " << i;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v->seq[i], seq[i]) << "seq " << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(v->gc[i], gc[i]) << "gc " << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(v->attr[i], i);
    EXPECT_EQ(v->attr[0x10], 0x41);
    EXPECT_EQ(v->attr[0x12], 0x0F);
}

bool planes_zero(const VgaState *v) {
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 65536; ++i)
            if (vga_plane_at(v, p, i)) return false;
    return true;
}

TEST(VgaModes, ResetClearsEverythingButLoadsMode13) {
    // Filling the structure with junk shows that the reset does not rely on earlier contents. The
    // junk covers the hook pointer too, so a valid one must be stored before the reset, which
    // keeps it.
    std::memset(&g_vga, 0x5C, sizeof g_vga);
    g_vga.status_clock = fake_clock;
    vga_reset(&g_vga);
    expect_mode13_regs(&g_vga);
    EXPECT_TRUE(planes_zero(&g_vga));
    EXPECT_EQ(g_vga.pixel_mask, 0xFF);
    EXPECT_EQ(g_vga.palette[200][1], 0);
    EXPECT_EQ(g_vga.latches[3], 0);
    // The OR of several fields is zero only if each of them is zero.
    EXPECT_EQ(g_vga.dac_write_index | g_vga.dac_read_index | g_vga.dac_write_comp | g_vga.dac_read_comp, 0);
    EXPECT_EQ(g_vga.seq_index | g_vga.gc_index | g_vga.crtc_index | g_vga.attr_index | g_vga.attr_flipflop, 0);
    EXPECT_EQ(g_vga.attr[0x11] | g_vga.attr[0x13] | g_vga.attr[0x14] | g_vga.retrace, 0);
    EXPECT_EQ(g_vga.status_clock, fake_clock);
    g_vga.status_clock = nullptr;
}

TEST(VgaModes, Mode13KeepsPaletteIndicesAndSpareAttributes) {
    vga_reset(&g_vga);
    g_vga.seq[VGA_SEQ_MEMORY_MODE] = 0x06;
    vga_registers_changed(&g_vga);
    g_vga.crtc[VGA_CRTC_START_HI] = 0x40;
    // The very last byte of the last plane is set while the adapter is unchained, so the clear has
    // to cover all four planes in full and not just what chain-4 reaches.
    vga_plane_at(&g_vga, 3, 0xFFFF) = 1;
    g_vga.palette[7][2] = 33;
    g_vga.pixel_mask = 0x0F;
    g_vga.dac_write_index = 9;
    // The DAC is left in the middle of a triple, and the mode set must not disturb that position.
    g_vga.dac_write_comp = 2;
    g_vga.dac_read_comp = 1;
    g_vga.crtc_index = 0x13;
    g_vga.attr_flipflop = 1;
    g_vga.attr[0x11] = 0x22;
    g_vga.attr[0x13] = 0x33;
    g_vga.attr[0x14] = 0x44;
    g_vga.latches[1] = 0x55;
    vga_set_mode13(&g_vga);
    expect_mode13_regs(&g_vga);
    EXPECT_TRUE(planes_zero(&g_vga));
    EXPECT_EQ(g_vga.palette[7][2], 33);
    EXPECT_EQ(g_vga.pixel_mask, 0x0F);
    EXPECT_EQ(g_vga.dac_write_index, 9);
    EXPECT_EQ(g_vga.dac_write_comp, 2);
    EXPECT_EQ(g_vga.dac_read_comp, 1);
    EXPECT_EQ(g_vga.crtc_index, 0x13);
    EXPECT_EQ(g_vga.attr_flipflop, 1);
    EXPECT_EQ(g_vga.attr[0x11], 0x22);
    EXPECT_EQ(g_vga.attr[0x13], 0x33);
    EXPECT_EQ(g_vga.attr[0x14], 0x44);
    EXPECT_EQ(g_vga.latches[1], 0x55);
}

TEST(VgaModes, UnchainedSetUp) {
    vga_reset(&g_vga);
    // Offset 8000h lies above the 3FFFh that chain-4 can reach, so the clear must cover the upper
    // plane memory too.
    vga_plane_at(&g_vga, 2, 0x8000) = 0x77;
    g_vga.gc[VGA_GC_MODE] = 0x03;  // overwritten by the set-up before its clear
    vga_registers_changed(&g_vga);
    vga_jex_set_mode_y(&g_vga);
    EXPECT_TRUE(planes_zero(&g_vga));
    EXPECT_EQ(g_vga.misc, 0x63);
    // The index registers keep the last register the set-up selected, which pins the order of its
    // port writes and not just their values.
    EXPECT_EQ(g_vga.seq_index, VGA_SEQ_MAP_MASK);
    // Only the memory mode differs from mode 13h, 06h in place of 0Eh. The other differences
    // checked are the underline register, 00h for 40h, and CRTC mode control, E3h for A3h.
    const uint8_t seq[5] = {0x03, 0x01, 0x0F, 0x00, 0x06};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_vga.seq[i], seq[i]);
    EXPECT_EQ(g_vga.gc_index, VGA_GC_MISC);
    EXPECT_EQ(g_vga.gc[VGA_GC_MODE], 0x40);
    EXPECT_EQ(g_vga.crtc[VGA_CRTC_UNDERLINE], 0x00);
    EXPECT_EQ(g_vga.crtc_index, VGA_CRTC_MODE_CONTROL);
    EXPECT_EQ(g_vga.crtc[VGA_CRTC_MODE_CONTROL], 0xE3);
    EXPECT_EQ(g_vga.attr[0x10], 0x41);
    // Unchained: one window byte covers four pixels of all enabled planes.
    vga_write(&g_vga, 0x0010, 0x3A);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(vga_plane_at(&g_vga, p, 0x10), 0x3A);
}

// ---- Geometry ----------------------------------------------------------------------

struct HeightCase {
    const char *name;
    // Line count bits 0 to 7 come from `vdisp_end`, and bits 8 and 9 from bits 1 and 6 of
    // `overflow`. The low bits of `max_scan` hold the repeat minus one, and its bit 7 doubles the
    // repeat.
    uint8_t vdisp_end, overflow, max_scan;
    int expect;
};

// For mode 13h, 18Fh + 1 = 400 lines with a repeat of 2 give 200; bit 7 makes the repeat 4 and
// gives 100. A quotient of zero or above 480 falls back to 200: one line over a repeat of 2 is 0,
// and 3FFh + 1 is 1024. Division rounds down, so 344 / 3 is 114.
const HeightCase kHeights[] = {
    {"mode 13h", 0x8F, 0x1F, 0x41, 200},
    {"double scan doubles the repeat", 0x8F, 0x1F, 0x81, 100},
    {"480 lines, no repeat", 0xDF, 0x02, 0x40, 480},
    {"bit 9 of the line count", 0x00, 0x40, 0x00, 200},  // 513 lines: above 480
    {"350 lines", 0x5D, 0x02, 0x00, 350},
    {"repeat above the line count", 0x00, 0x00, 0x01, 200},
    {"quotient above 480", 0xFF, 0x42, 0x00, 200},
    {"repeat 3", 0x57, 0x02, 0x02, 114},  // 344 / 3
};

TEST(VgaGeometry, HeightFromCrtc) {
    for (const HeightCase &hc : kHeights) {
        SCOPED_TRACE(hc.name);
        vga_reset(&g_vga);
        g_vga.crtc[VGA_CRTC_VDISP_END] = hc.vdisp_end;
        g_vga.crtc[VGA_CRTC_OVERFLOW] = hc.overflow;
        g_vga.crtc[VGA_CRTC_MAX_SCAN] = hc.max_scan;
        EXPECT_EQ(vga_height(&g_vga), hc.expect);
    }
}

TEST(VgaGeometry, WidthAndStartAddress) {
    vga_reset(&g_vga);
    // The width is four pixels per character: (4Fh + 1) * 4 = 320 here, and (FFh + 1) * 4 = 1024
    // below.
    EXPECT_EQ(vga_width(&g_vga), 320);
    EXPECT_EQ(vga_start_addr(&g_vga), 0);
    g_vga.crtc[VGA_CRTC_HDISP_END] = 0xFF;
    g_vga.crtc[VGA_CRTC_START_HI] = 0x12;
    g_vga.crtc[VGA_CRTC_START_LO] = 0x34;
    EXPECT_EQ(vga_width(&g_vga), 1024);
    EXPECT_EQ(vga_start_addr(&g_vga), 0x1234);
}

}  // namespace
