// The palette file loader: palette files the tests write, read into the
// buffer g_palette points at and shown on the DAC; short, long and missing
// files; the registers and flags at return. Representative copies: epil (the
// ending's main calls it eleven times), st2 (a stage build) and start.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/translated/palette/palette_fixture.h"

namespace {

using namespace pal;

const char *const kReps[] = {"epil", "st2", "start"};

constexpr uint16_t NAME_OFF = 0x0040;

void write_file(const char *name, int size, uint8_t (*byte)(int)) {
    FILE *f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < size; ++i) std::fputc(byte(i), f);
    std::fclose(f);
}

uint8_t file_byte(int i) { return (uint8_t)(i * 13 + 7); }  // distinct bytes, above 63 too
uint8_t old_byte(int i) { return (uint8_t)(i % 61); }

// The name in DGROUP, then the call as the callers make it: g_palette as the
// second far pointer unless the test gives another.
void call_loader(CpuContext *c, const Program &p, const char *name, uint16_t second_off = PAL_OFF,
                 uint16_t second_seg = PAL_SEG) {
    int i = 0;
    for (; name[i]; ++i) mem_wr8(c->DS, (uint16_t)(NAME_OFF + i), (uint8_t)name[i]);
    mem_wr8(c->DS, (uint16_t)(NAME_OFF + i), 0);
    gh_push_args(c, {NAME_OFF, c->DS, second_off, second_seg});
    gh_far_call(c, p.seg, p.loader);
}

void fill_old_palette() {
    for (int i = 0; i < 768; ++i) set_pal_byte(i, old_byte(i));
}

// The flags of the final ADD SP,8: SP after the DAC call's four pushes and the
// saved BP, plus 8.
void expect_final_add_flags(const CpuContext &c) {
    const uint16_t entry_sp = (uint16_t)(gh_sp_after_args() - 4);
    uint8_t fl[6] = {};
    add16(fl, (uint16_t)(entry_sp - 2 - 8), 8, 0);
    EXPECT_EQ(c.CF, fl[FG_CF]);
    EXPECT_EQ(c.ZF, fl[FG_ZF]);
    EXPECT_EQ(c.SF, fl[FG_SF]);
    EXPECT_EQ(c.OF, fl[FG_OF]);
    EXPECT_EQ(c.PF, fl[FG_PF]);
    EXPECT_EQ(c.AF, fl[FG_AF]);
}

TEST(PaletteFile, WholeFileGoesIntoThePaletteAndTheDac) {
    write_file("SHOT1.PAL", 768, file_byte);
    for (const char *name : kReps) {
        SCOPED_TRACE(name);
        const Program &p = program(name);
        CpuContext c;
        start(&c, p);
        fill_old_palette();
        mark_registers(&c);
        call_loader(&c, p, "SHOT1.PAL");
        EXPECT_STREQ(g_open_name, "SHOT1.PAL");
        EXPECT_STREQ(g_open_mode, "rb");
        for (int i = 0; i < 768; ++i) EXPECT_EQ(pal_byte(i), file_byte(i)) << i;
        ASSERT_EQ(g_outp_count, 769);
        EXPECT_EQ(g_outps[0].args[0], 0x3C8);
        EXPECT_EQ(g_outps[0].args[1], 0);
        for (int i = 0; i < 768; ++i) EXPECT_EQ((uint8_t)g_outps[1 + i].args[1], file_byte(i)) << i;
        for (int colour = 0; colour < 256; ++colour)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(dac(colour, k), file_byte(3 * colour + k) & 0x3F) << colour;
        // The stream was closed; g_palette_stream keeps its address.
        ASSERT_EQ(g_call_count, 3);
        EXPECT_EQ(g_calls[2].fn, F_FCLOSE);
        const uint32_t stream = (uint32_t)mem_rd16(far_data(p), (uint16_t)(p.stream + 2)) << 16 |
                                mem_rd16(far_data(p), p.stream);
        EXPECT_EQ(stream, (uint32_t)STREAM_SEG << 16) << "the first stream record";
        EXPECT_EQ(crt_stream_slot(stream), -1) << "closed";
        EXPECT_EQ(c.AX, file_byte(767));
        expect_kept(c, p);
        expect_final_add_flags(c);
    }
}

// A 300-byte file: colours 0-99 from the file, the rest as the buffer held
// them; all 256 colours go to the DAC.
TEST(PaletteFile, ShortFileChangesOnlyWhatItCovers) {
    write_file("SHORT.PAL", 300, file_byte);
    const Program &p = program("epil");
    CpuContext c;
    start(&c, p);
    fill_old_palette();
    call_loader(&c, p, "SHORT.PAL");
    for (int i = 0; i < 768; ++i) EXPECT_EQ(pal_byte(i), i < 300 ? file_byte(i) : old_byte(i)) << i;
    EXPECT_EQ(g_outp_count, 769);
    EXPECT_EQ(dac(99, 2), file_byte(299) & 0x3F);
    EXPECT_EQ(dac(100, 0), old_byte(300));
    EXPECT_EQ(dac(255, 2), old_byte(767));
}

// A longer file: only its first 768 bytes are read.
TEST(PaletteFile, LongFileIsReadFor768Bytes) {
    write_file("LONG.PAL", 1000, file_byte);
    const Program &p = program("st2");
    CpuContext c;
    start(&c, p);
    for (int i = 768; i < 1000; ++i) set_pal_byte(i, 0xEE);
    call_loader(&c, p, "LONG.PAL");
    const Call *reads[1] = {nullptr};
    ASSERT_EQ(calls_of(F_FREAD, reads, 1), 1);
    EXPECT_EQ(reads[0]->args[2], 768);  // item size
    EXPECT_EQ(reads[0]->args[3], 1);    // item count
    for (int i = 0; i < 768; ++i) EXPECT_EQ(pal_byte(i), file_byte(i)) << i;
    for (int i = 768; i < 1000; ++i) EXPECT_EQ(pal_byte(i), 0xEE) << i;
}

// A missing file: the null stream is stored and handed on, the buffer keeps
// its colours, the DAC is written from it and the call returns normally.
TEST(PaletteFile, MissingFileRewritesTheDacFromTheBuffer) {
    for (const char *name : kReps) {
        SCOPED_TRACE(name);
        const Program &p = program(name);
        CpuContext c;
        start(&c, p);
        fill_old_palette();
        fill_dac(0x2A);
        mem_wr16(far_data(p), p.stream, 0x1234);
        mem_wr16(far_data(p), (uint16_t)(p.stream + 2), 0x5678);
        mark_registers(&c);
        call_loader(&c, p, "NOSUCH.PAL");
        EXPECT_EQ(mem_rd16(far_data(p), p.stream), 0);
        EXPECT_EQ(mem_rd16(far_data(p), (uint16_t)(p.stream + 2)), 0);
        ASSERT_EQ(g_call_count, 3);
        EXPECT_EQ(g_calls[1].fn, F_FREAD);
        EXPECT_EQ(g_calls[1].args[4], 0);
        EXPECT_EQ(g_calls[1].args[5], 0);
        EXPECT_EQ(g_calls[2].fn, F_FCLOSE);
        EXPECT_EQ(g_calls[2].args[0], 0);
        EXPECT_EQ(g_calls[2].args[1], 0);
        for (int i = 0; i < 768; ++i) EXPECT_EQ(pal_byte(i), old_byte(i)) << i;
        EXPECT_EQ(g_outp_count, 769);
        for (int colour = 0; colour < 256; ++colour)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(dac(colour, k), old_byte(3 * colour + k)) << colour;
        expect_kept(c, p);
    }
}

// The second far pointer the callers push is never read: the file goes into
// the buffer g_palette points at.
TEST(PaletteFile, SecondPointerIsNotUsed) {
    write_file("SHOT2.PAL", 768, file_byte);
    const Program &p = program("start");
    CpuContext c;
    start(&c, p);
    for (int i = 0; i < 768; ++i) mem_wr8(0x7000, (uint16_t)i, 0x33);
    call_loader(&c, p, "SHOT2.PAL", 0x0000, 0x7000);
    for (int i = 0; i < 768; ++i) EXPECT_EQ(pal_byte(i), file_byte(i)) << i;
    for (int i = 0; i < 768; ++i) EXPECT_EQ(mem_rd8(0x7000, (uint16_t)i), 0x33) << i;
    const uint16_t args[] = {NAME_OFF, c.DS, 0x0000, 0x7000};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(gh_sp_after_args() + 2 * i)), args[i]);
}

}  // namespace
