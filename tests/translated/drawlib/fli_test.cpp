// The FLI chunk decoders on hand-built chunk data: every kind of run, rows
// without packets, skips past column 255, the last row of a 200-row frame,
// the 0-row choice, the 16-bit wrap inside the destination segment, the
// registers at return and a decode into video memory.
#include <gtest/gtest.h>

#include <vector>

#include "machine/vga.h"
#include "tests/translated/drawlib/drawlib_fixture.h"

namespace {

using namespace dl;
using Bytes = std::vector<uint8_t>;

const FliCopy &fli(const char *prog, FliKind kind) {
    for (const FliCopy &k : kFliCopies)
        if (std::strcmp(k.prog, prog) == 0 && k.kind == kind) return k;
    ADD_FAILURE() << prog;
    return kFliCopies[0];
}

constexpr uint16_t SRC_OFF = 0x0020;

void append(Bytes &b, std::initializer_list<uint8_t> more) { b.insert(b.end(), more); }
void append_run(Bytes &b, int n, uint8_t first) {
    for (int i = 0; i < n; ++i) b.push_back((uint8_t)(first + i));
}

// Fresh machine with the program registered and the buffer at BACKGROUND.
void start_fli(CpuContext *c, const FliCopy &k, const Bytes &data) {
    gh_reset(c);
    gh_register(k.prog);
    mem_fill_block(buf(), 0, BACKGROUND, 0xFFFF);
    mem_wr8(buf(), 0xFFFF, BACKGROUND);
    mem_write_block(rt_seg(GH_FAR_SEG), SRC_OFF, data.data(), data.size());
}

void brun(CpuContext *c, const FliCopy &k, uint16_t rows, uint16_t dseg, uint16_t doff) {
    gh_push_args(c, {SRC_OFF, rt_seg(GH_FAR_SEG), doff, dseg, rows});
    gh_far_call(c, k.seg, k.off);
}

void lc(CpuContext *c, const FliCopy &k, uint16_t dseg, uint16_t doff) {
    gh_push_args(c, {SRC_OFF, rt_seg(GH_FAR_SEG), doff, dseg});
    gh_far_call(c, k.seg, k.off);
}

uint8_t at(uint16_t off) { return mem_rd8(buf(), off); }

// Expected row: BACKGROUND except where `set` says.
void expect_row(uint16_t row_start, const std::vector<std::pair<int, uint8_t>> &set) {
    uint8_t want[320];
    std::memset(want, BACKGROUND, sizeof want);
    for (auto &p : set) want[p.first] = p.second;
    for (int col = 0; col < 320; ++col) EXPECT_EQ(at((uint16_t)(row_start + col)), want[col]) << "column " << col;
}

// What the decoders leave besides the registers they save: the direction
// flag clear, AH = 0 and BL = 0 (BH kept).
void expect_decoder_registers(const CpuContext &c) {
    expect_caller_registers(c);
    EXPECT_EQ(c.DF, 0);
    EXPECT_EQ(hi8(c.AX), 0);
    EXPECT_EQ(lo8(c.BX), 0);
    EXPECT_EQ(hi8(c.BX), 0xAB);
}

void set_decoder_registers(CpuContext *c) {
    set_caller_registers(c);
    c->BX = 0xAB77;
    c->DF = 1;
}

// Row 0: 80h copies 128 literal bytes, FFh one, 00h consumes its value byte
// and writes nothing, 7Fh repeats its value 127 times; the rest of the row
// keeps its bytes. Row 1 has no packets. Row 2 starts 640 bytes on.
TEST(DrawLibFli, ByteRunPacketKindsAndRowsWithoutPackets) {
    Bytes d = {4, 0x80};
    append_run(d, 128, 1);
    append(d, {0xFF, 0x55, 0x00, 0x66, 0x7F, 0x77, 0, 1, 0x02, 0x99});
    const FliCopy &k = fli("pro3", FLI_BRUN);
    CpuContext c;
    start_fli(&c, k, d);
    set_decoder_registers(&c);
    brun(&c, k, 3, buf(), BUF_OFF);
    std::vector<std::pair<int, uint8_t>> row0;
    for (int i = 0; i < 128; ++i) row0.push_back({i, (uint8_t)(1 + i)});
    row0.push_back({128, 0x55});
    for (int i = 129; i < 256; ++i) row0.push_back({i, 0x77});
    expect_row(BUF_OFF, row0);
    expect_row(BUF_OFF + 320, {});
    expect_row(BUF_OFF + 640, {{0, 0x99}, {1, 0x99}});
    expect_row(BUF_OFF + 960, {});
    EXPECT_EQ(at(BUF_OFF - 1), BACKGROUND);
    expect_decoder_registers(c);
    EXPECT_EQ(c.DX, BUF_OFF + 3 * 320);
    EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 8)), 0);  // the row count, counted down in place
}

TEST(DrawLibFli, ByteRunLastRowOfA200RowFrame) {
    Bytes d(199, 0);
    append(d, {3, 0x7F, 0x11, 0x7F, 0x22, 0x42, 0x33});
    const FliCopy &k = fli("pro1", FLI_BRUN);
    CpuContext c;
    start_fli(&c, k, d);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    brun(&c, k, 200, buf(), 0);
    for (int i = 0; i < 63680; ++i) ASSERT_EQ(at((uint16_t)i), BACKGROUND) << i;
    for (int col = 0; col < 320; ++col)
        EXPECT_EQ(at((uint16_t)(63680 + col)), col < 127 ? 0x11 : col < 254 ? 0x22 : 0x33) << col;
    EXPECT_EQ(at(64000), BACKGROUND);
    EXPECT_EQ(c.DX, 64000);
    // 199 row steps and one step before each of the last row's three packets.
    EXPECT_EQ(g_gh_poll_count, 199 + 3);
}

TEST(DrawLibFli, RowCountZeroDecodesNothing) {
    for (FliKind kind : {FLI_BRUN, FLI_LC}) {
        SCOPED_TRACE(kind == FLI_BRUN ? "BRUN" : "LC");
        const FliCopy &k = fli("pro4", kind);
        CpuContext c;
        // BRUN: a row count argument of 0; LC: a row-count word of 0.
        start_fli(&c, k, kind == FLI_BRUN ? Bytes{1, 0x05, 0x44} : Bytes{0, 0, 0, 0, 1, 0, 0x05, 0x44});
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        const uint32_t writes = g_mem_writes;
        if (kind == FLI_BRUN)
            brun(&c, k, 0, buf(), BUF_OFF);
        else
            lc(&c, k, buf(), BUF_OFF);
        EXPECT_EQ(g_gh_poll_count, 0);
        EXPECT_EQ(at(BUF_OFF), BACKGROUND);
        // Only the stack was written: BRUN's 5 argument words, the return
        // address and 5 saved registers; LC's 4 argument words, the return
        // address, 5 saved registers and its row counter.
        EXPECT_EQ(g_mem_writes - writes, 24u);
        EXPECT_EQ(c.DX, BUF_OFF);
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

// Runs past the end of the destination segment wrap to its start, as the
// 16-bit write position does; the next segment is not touched.
TEST(DrawLibFli, RunsWrapInsideTheDestinationSegment) {
    for (FliKind kind : {FLI_BRUN, FLI_LC}) {
        SCOPED_TRACE(kind == FLI_BRUN ? "BRUN" : "LC");
        const FliCopy &k = fli("jex2b", kind);
        CpuContext c;
        start_fli(&c, k, kind == FLI_BRUN ? Bytes{1, 0x20, 0x5A} : Bytes{0, 0, 1, 0, 1, 0x00, 0xE0, 0x5A});
        mem_wr8((uint16_t)(buf() + 0x1000), 0x0000, BACKGROUND);
        if (kind == FLI_BRUN)
            brun(&c, k, 1, buf(), 0xFFF0);
        else
            lc(&c, k, buf(), 0xFFF0);
        for (uint16_t o = 0xFFF0; o != 0x0010; ++o) EXPECT_EQ(at(o), 0x5A) << o;
        EXPECT_EQ(at(0x0010), BACKGROUND);
        EXPECT_EQ(mem_rd8((uint16_t)(buf() + 0x1000), 0x0000), BACKGROUND);
        EXPECT_EQ(c.DX, (uint16_t)(0xFFF0 + 320));
    }
}

// Row 1 (start row word 1): skip 255 with count 0 moves on, then skip 10
// and three literal bytes land on columns 265-267. Row 2: 80h fills 128,
// FFh fills one, 7Fh copies 127 literal bytes, 00h copies none and reads no
// further byte. Row 3 has no packets; row 4 is past the row count.
TEST(DrawLibFli, LineCompressedPacketKindsAndSkips) {
    Bytes d = {1, 0, 3, 0, 2, 0xFF, 0x00, 0x0A, 0x03, 0xA1, 0xA2, 0xA3, 4, 0x00, 0x80, 0x61, 0x00, 0xFF, 0x62, 0x05, 0x7F};
    append_run(d, 127, 0x10);
    append(d, {0x00, 0x00, 0});
    const FliCopy &k = fli("pro3", FLI_LC);
    CpuContext c;
    start_fli(&c, k, d);
    set_decoder_registers(&c);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    lc(&c, k, buf(), BUF_OFF);
    expect_row(BUF_OFF, {});
    expect_row(BUF_OFF + 320, {{265, 0xA1}, {266, 0xA2}, {267, 0xA3}});
    std::vector<std::pair<int, uint8_t>> row2;
    for (int i = 0; i < 128; ++i) row2.push_back({i, 0x61});
    row2.push_back({128, 0x62});
    for (int i = 0; i < 127; ++i) row2.push_back({134 + i, (uint8_t)(0x10 + i)});
    expect_row(BUF_OFF + 640, row2);
    expect_row(BUF_OFF + 960, {});
    expect_row(BUF_OFF + 1280, {});
    expect_decoder_registers(c);
    EXPECT_EQ(c.DX, BUF_OFF + 320 + 3 * 320);
    // Row 1: first packet, then after a literal packet; row step; row 2:
    // first packet, after a fill, after a fill, after a literal; row step.
    const std::vector<uint32_t> want = {k.poll[1], k.poll[0], k.poll[2], k.poll[1], k.poll[1],
                                        k.poll[1], k.poll[0], k.poll[2]};
    ASSERT_EQ(g_gh_poll_count, (int)want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(g_gh_polls[i].addr, want[i]) << i;
}

TEST(DrawLibFli, LineCompressedStartRow199) {
    const FliCopy &k = fli("pro1", FLI_LC);
    CpuContext c;
    start_fli(&c, k, {199, 0, 1, 0, 1, 0x00, 0x02, 0x31, 0x32});
    lc(&c, k, buf(), 0);
    expect_row(63680, {{0, 0x31}, {1, 0x32}});
    expect_row(63360, {});
    EXPECT_EQ(c.DX, 64000);
}

// The bonus stage decodes straight into video memory in mode 13h.
TEST(DrawLibFli, DecodeIntoVideoMemory) {
    CpuContext c;
    const FliCopy &b = fli("jex2b", FLI_BRUN);
    const FliCopy &l = fli("jex2b", FLI_LC);
    start_fli(&c, b, {2, 0x03, 0x21, 0xFE, 0x41, 0x42, 1, 0x7F, 0x22});
    mem_write_block(rt_seg(GH_FAR_SEG), 0x0200, (const uint8_t[]){0, 0, 1, 0, 1, 0x02, 0xFE, 0x55}, 8);
    vga_set_mode13(&g_vga);
    brun(&c, b, 2, 0xA000, 0);
    gh_push_args(&c, {0x0200, rt_seg(GH_FAR_SEG), 0, 0xA000});
    gh_far_call(&c, l.seg, l.off);
    const uint8_t row0[] = {0x21, 0x21, 0x55, 0x55, 0x42, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mem_rd8(0xA000, (uint16_t)i), row0[i]) << i;
    for (int i = 0; i < 127; ++i) EXPECT_EQ(mem_rd8(0xA000, (uint16_t)(320 + i)), 0x22) << i;
    EXPECT_EQ(mem_rd8(0xA000, 320 + 127), 0);
}

}  // namespace
