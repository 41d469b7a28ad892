/*
 * Checks the memory, long arithmetic and random number shims by the registers they return, the
 * guest bytes they change and the number of bytes they write. Calls go through call_shim, which
 * also verifies the registers and flags a shim must preserve; a row of words stands for the C
 * arguments, offset before segment. The CrtMem fixture gives each test reset memory and a fresh
 * heap, while the arithmetic and random tests reset memory themselves. Heap blocks, the random
 * state and the trace variable are shared by the whole process, so tests set them up first and
 * restore the last two afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/crt_mem.h"
#include "machine/crt_shim.h"
#include "machine/heap.h"
#include "tests/machine/crt_call.h"
#include "machine/vga.h"

namespace {

using namespace crt_test;

// Split a long into the two words the stack or DX:AX holds; the low word comes first in an
// argument list.
uint16_t lo(uint32_t v) { return (uint16_t)v; }
uint16_t hi(uint32_t v) { return (uint16_t)(v >> 16); }

class CrtMem : public ::testing::Test {
protected:
    void SetUp() override {
        mem_reset();
        heap_init(0x1000, 0xA000);
        // A trace setting inherited from the shell would add lines to stderr, so it is cleared
        // before each test of the fixture.
        unsetenv("DO2_TRACE_HEAP");
    }
};

// ---- Allocation -------------------------------------------------------------

TEST_F(CrtMem, FmallocFmsizeFfree) {
    CpuContext c = fresh_context();
    EXPECT_EQ(call_shim(c, s_fmalloc, {0}), 0);
    EXPECT_EQ(dxax(c), 0x10000000u);  // 1000:0000
    // A request for 0 bytes becomes a block of 1 byte with a real address. It fills one paragraph,
    // which is why the next block starts at 1001:0000.
    EXPECT_EQ(heap_block_bytes(0x1000), 1u);
    EXPECT_EQ(call_shim(c, s_fmsize, {0x0000, 0x1000}), 0);
    EXPECT_EQ(c.AX, 1);

    EXPECT_EQ(call_shim(c, s_fmalloc, {40000}), 0);
    EXPECT_EQ(dxax(c), 0x10010000u);
    struct {
        // _fmsize goes by the segment alone, so offset 0010h still finds the block. Segment 1002h
        // lies inside the 40000 bytes but starts no block and gives 0, as do the null pointer and
        // the free segment 9000h.
        uint16_t off, seg, size;
    } const kSizes[] = {{0x0000, 0x1001, 40000}, {0x0010, 0x1001, 40000}, {0x0000, 0x1002, 0},
                        {0x0000, 0x0000, 0},     {0x0000, 0x9000, 0}};
    for (const auto &s : kSizes) {
        EXPECT_EQ(call_shim(c, s_fmsize, {s.off, s.seg}), 0);
        EXPECT_EQ(c.AX, s.size) << std::hex << s.seg << ":" << s.off;
    }

    // Only segment:0000 of a used block frees; AX is left alone.
    struct {
        uint16_t off, seg;
        bool frees;
    } const kFrees[] = {{0x0004, 0x1001, false}, {0x0000, 0x0000, false}, {0x0000, 0x1002, false},
                        {0x0000, 0x1001, true}};
    // The row that really frees must be last: the ones before it expect the 40000 bytes to be
    // still there.
    for (const auto &f : kFrees) {
        c.AX = 0x5555;
        EXPECT_EQ(call_shim(c, s_ffree, {f.off, f.seg}), 0);
        EXPECT_EQ(c.AX, 0x5555);
        EXPECT_EQ(heap_block_bytes(0x1001), f.frees ? 0u : 40000u) << std::hex << f.seg << ":" << f.off;
    }
}

TEST_F(CrtMem, FmallocFailureIsANullPointer) {
    // A heap of 10h paragraphs, 256 bytes. A request of 257 bytes needs one paragraph more and
    // fails, and the 256 that follow fit exactly, which shows that the refusal used nothing up.
    heap_init(0x1000, 0x1010);
    CpuContext c = fresh_context();
    // Junk in DX and AX proves that the shim sets both words of the null pointer and does not just
    // leave zeros standing.
    c.DX = c.AX = 0x7777;
    EXPECT_EQ(call_shim(c, s_fmalloc, {0x0101}), 0);  // 11h paragraphs
    EXPECT_EQ(dxax(c), 0u);
    EXPECT_EQ(call_shim(c, s_fmalloc, {0x0100}), 0);
    EXPECT_EQ(dxax(c), 0x10000000u);
}

TEST_F(CrtMem, FmallocTrace) {
    // Set after SetUp has cleared it, and picked up by the calls below. It is removed at the end
    // so that later tests stay silent.
    setenv("DO2_TRACE_HEAP", "1", 1);
    CpuContext c = fresh_context();
    testing::internal::CaptureStderr();
    call_shim(c, s_fmalloc, {0});
    call_shim(c, s_fmalloc, {0xFFFF});
    // One paragraph of heap cannot hold 17 bytes, so the third line traces a refusal as 0000:0000.
    heap_init(0x1000, 0x1001);
    call_shim(c, s_fmalloc, {17});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "_fmalloc(0) -> 1000:0000\n_fmalloc(65535) -> 1001:0000\n_fmalloc(17) -> 0000:0000\n");
    unsetenv("DO2_TRACE_HEAP");
}

TEST_F(CrtMem, DosAllocmemAndFreemem) {
    // The heap is 800h paragraphs, linear 10000h to 17FFFh. The result word at 1800:0040 lies just
    // beyond it and so outside the blocks handed out.
    heap_init(0x1000, 0x1000 + 0x0800);
    CpuContext c = fresh_context();
    // Too big: error 8 and the largest free block stored.
    EXPECT_EQ(call_shim(c, s_dos_allocmem, {0x1000, 0x0040, 0x1800}), 0);
    EXPECT_EQ(c.AX, 8);
    EXPECT_EQ(mem_rd16(0x1800, 0x0040), 0x0800);
    EXPECT_EQ(call_shim(c, s_dos_allocmem, {0x0100, 0x0040, 0x1800}), 0);
    EXPECT_EQ(c.AX, 0);
    // The same word carries either answer: the segment of the new block when AX is 0, the largest
    // free size in paragraphs when AX is 8. The request counts paragraphs, so 0100h gives 1000h
    // bytes.
    EXPECT_EQ(mem_rd16(0x1800, 0x0040), 0x1000);
    EXPECT_EQ(heap_block_bytes(0x1000), 0x1000u);

    struct {
        // Error 9 answers a segment that starts no used block: 1001h is inside the block, 1100h is
        // the free space behind it, and 1000h fails the second time because the first call freed
        // it.
        uint16_t seg, ax;
    } const kFrees[] = {{0x1001, 9}, {0x1100, 9}, {0x1000, 0}, {0x1000, 9}};
    for (const auto &f : kFrees) {
        EXPECT_EQ(call_shim(c, s_dos_freemem, {f.seg}), 0);
        EXPECT_EQ(c.AX, f.ax) << std::hex << f.seg;
    }
    // The full size returns only if the freed 100h paragraphs join the 700h behind them.
    EXPECT_EQ(heap_largest_free(), 0x0800);
}

// ---- Far memory and strings -------------------------------------------------

void put(uint16_t seg, uint16_t off, const char *bytes, size_t n) { mem_write_block(seg, off, bytes, n); }

// Takes its length from the caller, so NUL bytes in the result are compared like others.
std::string get(uint16_t seg, uint16_t off, size_t n) {
    std::string s(n, '\0');
    mem_read_block(seg, off, &s[0], n);
    return s;
}

struct MoveCase {
    const char *what;
    FarFn fn;
    // Segments stand before offsets here; the test swaps them when it builds the stack words.
    uint16_t dseg, doff, sseg, soff, count;
    uint16_t check_seg, check_off;
    // May contain NULs, so it is compared over a fixed 6 bytes and must be at least that long.
    const char *expect;  // 6 bytes at check address
};

// _fmemcpy copies upwards byte by byte, so moving "abcd" up by one reads back the a it has just
// written and gives "aaaaaf". _fmemmove has to avoid that. In the aliased row 1FFF:0012 is linear
// 20002h and the source 20001h, an overlap that offsets 12h and 1 do not show; a plain upward copy
// would leave "abbbbf".
const MoveCase kMoves[] = {
    {"memmove up by one", s_fmemmove, 0x2000, 0x0001, 0x2000, 0x0000, 4, 0x2000, 0, "aabcdf"},
    {"memcpy up by one smears", s_fmemcpy, 0x2000, 0x0001, 0x2000, 0x0000, 4, 0x2000, 0, "aaaaaf"},
    {"memmove down by one", s_fmemmove, 0x2000, 0x0000, 0x2000, 0x0001, 4, 0x2000, 0, "bcdeef"},
    {"memcpy down by one", s_fmemcpy, 0x2000, 0x0000, 0x2000, 0x0001, 4, 0x2000, 0, "bcdeef"},
    // Overlap decided by linear address, not by offsets.
    {"memmove aliased segments", s_fmemmove, 0x1FFF, 0x0012, 0x2000, 0x0001, 3, 0x2000, 0, "abbcdf"},
    {"count 0", s_fmemmove, 0x2000, 0x0001, 0x2000, 0x0000, 0, 0x2000, 0, "abcdef"},
    {"memcpy count 0", s_fmemcpy, 0x2000, 0x0001, 0x2000, 0x0000, 0, 0x2000, 0, "abcdef"},
    // Source offsets wrap inside the source segment.
    {"memcpy wrapping source", s_fmemcpy, 0x3000, 0x0000, 0x2000, 0xFFFE, 4, 0x3000, 0, "yzab\0\0"},
    {"memmove wrapping destination", s_fmemmove, 0x3000, 0xFFFF, 0x2000, 0x0000, 3, 0x3000, 0, "bc\0\0\0\0"},
};

TEST_F(CrtMem, MemcpyAndMemmove) {
    for (const MoveCase &mc : kMoves) {
        // Rows write over their own source, so memory is rebuilt for each one.
        mem_reset();
        put(0x2000, 0x0000, "abcdef", 6);
        put(0x2000, 0xFFFE, "yz", 2);
        CpuContext c = fresh_context();
        EXPECT_EQ(call_shim(c, mc.fn, {mc.doff, mc.dseg, mc.soff, mc.sseg, mc.count}), 0) << mc.what;
        // Equal to the count, so a shim may not pass the bytes through a guest buffer or write one
        // twice.
        EXPECT_EQ(g_shim_writes, mc.count) << mc.what;
        EXPECT_EQ(dxax(c), (uint32_t)mc.dseg << 16 | mc.doff) << mc.what;
        EXPECT_EQ(get(mc.check_seg, mc.check_off, 6), std::string(mc.expect, 6)) << mc.what;
    }
}

TEST_F(CrtMem, MemcpyIntoTheVgaWindow) {
    // The window needs a known mode before the copy, as the bytes are read back through it.
    vga_reset(&g_vga);
    vga_set_mode13(&g_vga);
    put(0x2000, 0x0000, "pixels", 6);
    CpuContext c = fresh_context();
    call_shim(c, s_fmemcpy, {0x0000, 0xA000, 0x0000, 0x2000, 6});
    EXPECT_EQ(g_shim_writes, 6u);
    char shown[7] = {0};
    mem_read_block(0xA000, 0x0000, shown, 6);
    EXPECT_STREQ(shown, "pixels");
    // The pixels live in the VGA's own memory; the plain RAM under the window stays untouched.
    EXPECT_EQ(ram[0xA0000], 0);
    // Into the ROM area: counted, dropped.
    call_shim(c, s_fmemset, {0x0000, 0xC000, 0x41, 8});
    EXPECT_EQ(g_shim_writes, 8u);
    EXPECT_EQ(ram[0xC0000], 0);
}

TEST_F(CrtMem, Memset) {
    struct {
        // Just the low byte of the value is stored: 1241h fills with 41h, "A". The row at FFFE
        // puts two bytes at the top of the segment and wraps the other two to offsets 0 and 1.
        uint16_t seg, off, value, count;
        const char *expect;  // 6 bytes at 2000:0000
    } const kSets[] = {
        {0x2000, 0x0001, 0x1241, 3, "aAAAef"},
        {0x2000, 0xFFFE, 0x005A, 4, "ZZcdef"},
        {0x2000, 0x0000, 0x0000, 0, "abcdef"},
    };
    for (const auto &s : kSets) {
        mem_reset();
        put(0x2000, 0, "abcdef", 6);
        CpuContext c = fresh_context();
        EXPECT_EQ(call_shim(c, s_fmemset, {s.off, s.seg, s.value, s.count}), 0);
        EXPECT_EQ(dxax(c), (uint32_t)s.seg << 16 | s.off);
        EXPECT_EQ(get(0x2000, 0, 6), std::string(s.expect, 6));
    }
}

TEST_F(CrtMem, StrlenAndStrcpy) {
    struct {
        uint16_t off;
        const char *text;  // placed at 2000:off, wrapping
        uint16_t len;
    } const kStrings[] = {{0x0000, "", 0}, {0x0100, "ST1", 3}, {0xFFFE, "wrap", 4}};
    for (const auto &s : kStrings) {
        mem_reset();
        // Counts the terminator, which _fstrcpy copies and _fstrlen leaves out. "wrap" at FFFE
        // makes 5 bytes, with a, p and the NUL at offsets 0 to 2.
        size_t n = std::strlen(s.text) + 1;
        put(0x2000, s.off, s.text, n);
        CpuContext c = fresh_context();
        EXPECT_EQ(call_shim(c, s_fstrlen, {s.off, 0x2000}), 0);
        EXPECT_EQ(c.AX, s.len) << s.text;
        // The # signs guard both sides of the copy: two before offset 2 and at least one after the
        // longest string.
        put(0x3000, 0x0000, "########", 8);
        EXPECT_EQ(call_shim(c, s_fstrcpy, {0x0002, 0x3000, s.off, 0x2000}), 0);
        EXPECT_EQ(dxax(c), 0x30000002u);
        EXPECT_EQ(g_shim_writes, n);
        EXPECT_EQ(get(0x3000, 0, 8), "##" + std::string(s.text, n) + std::string("########").substr(2 + n));
    }
}

TEST_F(CrtMem, StringsWithoutATerminatorStopAfterTheSegment) {
    // With no NUL in the segment a scan would go round for ever. The length stops at FFFFh, the
    // largest AX can hold, and the copy stops after 10000h bytes without adding a terminator.
    mem_fill_block(0x2000, 0, 'a', 0x10000);
    CpuContext c = fresh_context();
    EXPECT_EQ(call_shim(c, s_fstrlen, {0x1234, 0x2000}), 0);
    EXPECT_EQ(c.AX, 0xFFFF);
    EXPECT_EQ(call_shim(c, s_fstrcpy, {0x0000, 0x4000, 0x1234, 0x2000}), 0);
    EXPECT_EQ(g_shim_writes, 0x10000u);
    EXPECT_EQ(mem_rd8(0x4000, 0xFFFF), 'a');
    EXPECT_EQ(mem_rd8(0x5000, 0x0000), 0);
}

// ---- Arithmetic -------------------------------------------------------------

struct LongCase {
    FarFn fn;
    const char *name;
    // Raw 32-bit patterns; whether they are signed depends on the routine in the row.
    uint32_t a, b, result;
    const char *message;
};

// Signed division truncates towards zero and the remainder takes the sign of the dividend: -7 by 2
// gives -3 and -1. FFFFFFF9h is the same pattern as -7, but the unsigned remainder by 2 is 1.
// 80000000h by -1 overflows and wraps to itself, with remainder 0. A divisor of 0 gives 0, with a
// message from the two signed routines. Products keep their low 32 bits.
const LongCase kLong[] = {
    {s_ldiv, "ldiv", (uint32_t)-7, 2, (uint32_t)-3, ""},
    {s_ldiv, "ldiv", 7, (uint32_t)-2, (uint32_t)-3, ""},
    {s_ldiv, "ldiv", 100000, 7, 14285, ""},
    {s_ldiv, "ldiv", 0x80000000u, 0xFFFFFFFFu, 0x80000000u, ""},
    {s_ldiv, "ldiv", 0x80000000u, 1, 0x80000000u, ""},
    {s_ldiv, "ldiv", 12345, 0, 0, "do2: _aFldiv: divide by zero\n"},
    {s_lrem, "lrem", (uint32_t)-7, 2, (uint32_t)-1, ""},
    {s_lrem, "lrem", 7, (uint32_t)-2, 1, ""},
    {s_lrem, "lrem", 100000, 7, 5, ""},
    {s_lrem, "lrem", 0x80000000u, 0xFFFFFFFFu, 0, ""},
    {s_lrem, "lrem", 12345, 0, 0, "do2: _aFlrem: divide by zero\n"},
    {s_ulrem, "ulrem", 0xFFFFFFF9u, 2, 1, ""},
    {s_ulrem, "ulrem", 0xFFFFFFFFu, 0x10000u, 0xFFFF, ""},
    {s_ulrem, "ulrem", 0x80000000u, 0xFFFFFFFFu, 0x80000000u, ""},
    {s_ulrem, "ulrem", 12345, 0, 0, ""},
    {s_lmul, "lmul", 0x12345678u, 0x9ABCDEF0u, 0x242D2080u, ""},
    {s_lmul, "lmul", (uint32_t)-3, 7, (uint32_t)-21, ""},
    {s_lmul, "lmul", 0x10000u, 0x10000u, 0, ""},
};

TEST(CrtLong, TwoLongHelpersRemoveTheirArguments) {
    for (const LongCase &lc : kLong) {
        mem_reset();
        CpuContext c = fresh_context();
        // call_shim does not compare CX, so its preservation is checked here.
        c.CX = 0xC0C0;
        testing::internal::CaptureStderr();
        int removed = call_shim(c, lc.fn, {lo(lc.a), hi(lc.a), lo(lc.b), hi(lc.b)});
        std::string err = testing::internal::GetCapturedStderr();
        // These helpers remove their own two longs, 8 bytes, unlike the C routines, which leave SP
        // to the caller.
        EXPECT_EQ(removed, 8) << lc.name;
        EXPECT_EQ(dxax(c), lc.result) << lc.name << " " << std::hex << lc.a << ", " << lc.b;
        EXPECT_EQ(err, lc.message) << lc.name;
        EXPECT_EQ(c.CX, 0xC0C0);
    }
}

TEST(CrtLong, NativeDivisionRoutinesFollowTheSameRules) {
    for (const LongCase &lc : kLong) {
        // The table also holds rows for the other helpers, which are passed over by comparing the
        // shim.
        if (lc.fn != s_ldiv && lc.fn != s_lrem) continue;
        testing::internal::CaptureStderr();
        int32_t r = lc.fn == s_ldiv ? crt_ldiv((int32_t)lc.a, (int32_t)lc.b) : crt_lrem((int32_t)lc.a, (int32_t)lc.b);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), lc.message);
        EXPECT_EQ((uint32_t)r, lc.result) << lc.name;
    }
}

struct ShiftCase {
    FarFn fn;
    uint32_t value;
    uint16_t cx;
    uint32_t result;
};

// CL is used in full and not reduced modulo 32, so a left shift by 32 or more gives 0. The right
// shift copies the sign bit: by such counts a negative value becomes FFFFFFFFh and a positive one
// 0.
const ShiftCase kShifts[] = {
    {s_lshl, 1, 31, 0x80000000u},           {s_lshl, 0x12345678u, 4, 0x23456780u},
    {s_lshl, 0x12345678u, 0, 0x12345678u},  {s_lshl, 1, 32, 0},
    {s_lshl, 0xFFFFFFFFu, 255, 0},          {s_lshl, 1, 0x0104, 0x10},  // only CL counts
    {s_lshl, 1, 0x0100, 1},
    {s_lshr, 0x80000000u, 4, 0xF8000000u},  {s_lshr, 0x70000000u, 4, 0x07000000u},
    {s_lshr, 0x80000000u, 31, 0xFFFFFFFFu}, {s_lshr, 0x80000000u, 32, 0xFFFFFFFFu},
    {s_lshr, 0x7FFFFFFFu, 40, 0},           {s_lshr, 0xFFFF0000u, 255, 0xFFFFFFFFu},
    {s_lshr, 0x12345678u, 0, 0x12345678u},  {s_lshr, 0x12345678u, 0xFF10, 0x1234},
    {s_lshr, 0x12345678u, 0x0110, 0x1234},
    {s_lshr, 0x80000000u, 0, 0x80000000u},  {s_lshr, 0xFEDCBA98u, 0x0100, 0xFEDCBA98u},  // a negative value by 0
    {s_lshl, 0x80000001u, 0, 0x80000001u},
};

TEST(CrtLong, ShiftsTakeDxAxAndCl) {
    for (const ShiftCase &sc : kShifts) {
        mem_reset();
        CpuContext c = fresh_context();
        c.AX = lo(sc.value);
        c.DX = hi(sc.value);
        c.CX = sc.cx;
        EXPECT_EQ(call_shim(c, sc.fn, {}), 0);
        EXPECT_EQ(dxax(c), sc.result) << (sc.fn == s_lshl ? "shl " : "shr ") << std::hex << sc.value << " by "
                                      << sc.cx;
        // CX ends as 0 whatever came in, including the rows where CL is 0 and CH is not.
        EXPECT_EQ(c.CX, 0);
    }
}

TEST(CrtLong, Abs) {
    // 8000h is -32768, whose positive value does not fit 16 bits, so it comes back unchanged.
    const uint16_t kAbs[][2] = {{5, 5}, {0xFFFB, 5}, {0, 0}, {0x8000, 0x8000}, {0x7FFF, 0x7FFF}, {0x8001, 0x7FFF}};
    for (const auto &a : kAbs) {
        mem_reset();
        CpuContext c = fresh_context();
        c.DX = 0xD0D0;
        EXPECT_EQ(call_shim(c, s_abs, {a[0]}), 0);
        EXPECT_EQ(c.AX, a[1]) << std::hex << a[0];
        EXPECT_EQ(c.DX, 0xD0D0);
    }
}

// ---- Random numbers ---------------------------------------------------------

TEST(CrtRand, SequenceAfterResetAndSeeds) {
    mem_reset();
    crt_rand_reset();
    CpuContext c = fresh_context();
    // The state after a step is state * 214013 + 2531011. DX returns its high word and AX the same
    // word without the top bit: C823h becomes 4823h, 18467.
    const uint16_t kFirst[][2] = {{41, 0x0029}, {18467, 0xC823}, {6334, 0x18BE}};
    for (const auto &r : kFirst) {
        EXPECT_EQ(call_shim(c, s_rand, {}), 0);
        EXPECT_EQ(c.AX, r[0]);
        EXPECT_EQ(c.DX, r[1]);
    }
    // 0029E2C0h is the state after the first call from seed 1, so two more steps give the state
    // after the third.
    EXPECT_EQ(g_rand_state, ((0x0029E2C0u * 214013u + 2531011u) * 214013u + 2531011u));

    // srand takes the seed as unsigned 16 bits; srand(1) restarts the sequence.
    struct {
        uint16_t seed;
        uint16_t ax;
    } const kSeeds[] = {{1, 41}, {0, 38}, {0xFFFF, (uint16_t)(((65535u * 214013u + 2531011u) >> 16) & 0x7FFF)}};
    for (const auto &s : kSeeds) {
        c.AX = 0x4444;
        EXPECT_EQ(call_shim(c, s_srand, {s.seed}), 0);
        EXPECT_EQ(c.AX, 0x4444);
        // The seed replaces the whole state without sign extension: FFFFh becomes 0000FFFFh.
        EXPECT_EQ(g_rand_state, s.seed);
        call_shim(c, s_rand, {});
        EXPECT_EQ(c.AX, s.ax) << s.seed;
    }
    // The state is global, so the test puts it back to its starting value of 1.
    crt_rand_reset();
    EXPECT_EQ(g_rand_state, 1u);
}

}  // namespace
