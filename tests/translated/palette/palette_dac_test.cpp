// The DAC range writer: the bytes it sends through outp, what the DAC of the
// VGA emulation holds afterwards, the poll per colour and the registers it
// leaves. Representative copies: st3, so and start.
#include <gtest/gtest.h>

#include "tests/translated/palette/palette_fixture.h"

namespace {

using namespace pal;

const char *const kReps[] = {"st3", "so", "start"};

void call_dac(CpuContext *c, const Program &p, uint16_t pal_off, uint16_t pal_seg, uint16_t first, uint16_t last) {
    gh_push_args(c, {pal_off, pal_seg, first, last});
    gh_far_call(c, p.seg, p.dac);
}

TEST(PaletteDac, WholePaletteGoesOutInOrder) {
    for (const char *name : kReps) {
        SCOPED_TRACE(name);
        const Program &p = program(name);
        CpuContext c;
        start(&c, p);
        fill_palette_pattern();
        fill_dac(0x2A);
        mark_registers(&c);
        rt_poll_countdown = 100000;
        call_dac(&c, p, PAL_OFF, PAL_SEG, 0, 255);
        EXPECT_EQ(rt_poll_countdown, 100000 - 256);
        EXPECT_EQ(g_gh_poll_count, 0);
        ASSERT_EQ(g_outp_count, 769);
        EXPECT_EQ(g_outps[0].args[0], 0x3C8);
        EXPECT_EQ(g_outps[0].args[1], 0);
        for (int i = 0; i < 768; ++i) {
            EXPECT_EQ(g_outps[1 + i].args[0], 0x3C9) << i;
            EXPECT_EQ(g_outps[1 + i].args[1], pattern(i)) << i;
        }
        for (int colour = 0; colour < 256; ++colour)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(dac(colour, k), pattern(3 * colour + k)) << colour;
        EXPECT_EQ(g_vga.dac_write_index, 0);  // wrapped from 255
        EXPECT_EQ(c.AX, pattern(767));
        EXPECT_EQ(c.DX, 0);
        EXPECT_EQ(c.BX, PAL_OFF + 765);
        EXPECT_EQ(c.CX, PAL_SEG);
        EXPECT_EQ(c.ES, PAL_SEG);
        expect_kept(c, p);
        const uint16_t args[] = {PAL_OFF, PAL_SEG, 0, 255};
        for (int i = 0; i < 4; ++i)  // the argument words keep their values
            EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(gh_sp_after_args() + 2 * i)), args[i]);
    }
}

struct RangeCase {
    uint16_t first, last;
    int colours;  // written
};

const RangeCase kRanges[] = {
    {7, 7, 1},        // one colour
    {10, 9, 0},       // empty: only the index
    {0, 159, 160},    // the sound set-up menu's range
    {255, 255, 1},
    {0x0142, 0x0141, 0},  // empty, the port takes the index's low byte
};

TEST(PaletteDac, RangesWriteTheirColoursOnly) {
    for (const char *name : kReps) {
        for (const RangeCase &rc : kRanges) {
            SCOPED_TRACE(testing::Message() << name << " " << rc.first << ".." << rc.last);
            const Program &p = program(name);
            CpuContext c;
            start(&c, p);
            fill_palette_pattern();
            fill_dac(0x2A);
            mark_registers(&c);
            c.BX = 0x1B1B;
            c.CX = 0x1C1C;
            c.DX = 0x1D1D;
            c.ES = 0x1E1E;
            rt_poll_countdown = 100000;
            call_dac(&c, p, PAL_OFF, PAL_SEG, rc.first, rc.last);
            EXPECT_EQ(rt_poll_countdown, 100000 - rc.colours);
            ASSERT_EQ(g_outp_count, 1 + 3 * rc.colours);
            EXPECT_EQ(g_outps[0].args[0], 0x3C8);
            EXPECT_EQ(g_outps[0].args[1], rc.first);
            EXPECT_EQ(g_vga.dac_write_index, (uint8_t)(rc.first + rc.colours));
            for (int colour = 0; colour < 256; ++colour) {
                const bool in = rc.colours && colour >= rc.first && colour <= rc.last;
                for (int k = 0; k < 3; ++k) EXPECT_EQ(dac(colour, k), in ? pattern(3 * colour + k) : 0x2A) << colour;
            }
            if (rc.colours) {
                EXPECT_EQ(c.AX, pattern(3 * rc.last + 2));
                EXPECT_EQ(c.BX, PAL_OFF + 3 * rc.last);
                EXPECT_EQ(c.CX, PAL_SEG);
                EXPECT_EQ(c.DX, 0);
                EXPECT_EQ(c.ES, PAL_SEG);
            } else {
                EXPECT_EQ(c.AX, rc.first & 0xFF);
                EXPECT_EQ(c.BX, 0x1B1B);
                EXPECT_EQ(c.CX, 0x1C1C);
                EXPECT_EQ(c.DX, 0x1D1D);
                EXPECT_EQ(c.ES, 0x1E1E);
            }
            expect_kept(c, p);
        }
    }
}

// Bytes 80h-FFh are pushed sign-extended; the port still gets the byte, and
// the DAC keeps its low six bits.
TEST(PaletteDac, HighBytesGoOutAsBytes) {
    const Program &p = program("so");
    CpuContext c;
    start(&c, p);
    for (int i = 0; i < 12; ++i) set_pal_byte(i, (uint8_t)(0x80 + 11 * i));
    call_dac(&c, p, PAL_OFF, PAL_SEG, 0, 3);
    ASSERT_EQ(g_outp_count, 13);
    ASSERT_EQ(g_gh_port_count, 13);
    for (int i = 0; i < 12; ++i) {
        const uint8_t b = (uint8_t)(0x80 + 11 * i);
        EXPECT_EQ(g_outps[1 + i].args[1], 0xFF00 | b) << i;
        EXPECT_EQ(g_gh_ports[1 + i].port, 0x3C9);
        EXPECT_EQ(g_gh_ports[1 + i].value, b);
        EXPECT_EQ(dac(i / 3, i % 3), b & 0x3F);
    }
    EXPECT_EQ(c.AX, (uint8_t)(0x80 + 11 * 11));
}

// A palette less than 768 bytes below the end of its segment: the colours past
// the end come from the start of the same segment.
TEST(PaletteDac, OffsetsWrapInTheSegment) {
    const Program &p = program("st3");
    CpuContext c;
    start(&c, p);
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)(0xFF00 + i), pattern(i));
    EXPECT_EQ(mem_rd8(PAL_SEG, 0x0000), pattern(256));
    call_dac(&c, p, 0xFF00, PAL_SEG, 0, 255);
    for (int colour = 0; colour < 256; ++colour)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(dac(colour, k), pattern(3 * colour + k)) << colour;
    EXPECT_EQ(c.BX, (uint16_t)(0xFF00 + 765));
}

// The poll comes at the start of every colour, after the index and the
// colours before it were written, with the registers current; st3's poll
// address is C46Dh.
int g_outps_at_poll[8];
void note_outps(CpuContext *) {
    if (g_gh_poll_count <= 8) g_outps_at_poll[g_gh_poll_count - 1] = g_outp_count;
}

TEST(PaletteDac, OnePollPerColour) {
    const Program &p = program("st3");
    CpuContext c;
    start(&c, p);
    fill_palette_pattern();
    mark_registers(&c);
    g_gh_poll_every_point = true;
    g_gh_poll_action = note_outps;
    rt_poll_countdown = 1;
    call_dac(&c, p, PAL_OFF, PAL_SEG, 5, 8);
    ASSERT_EQ(g_gh_poll_count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_gh_polls[i].addr, 0xC46Du);
        EXPECT_EQ(g_gh_polls[i].regs.DI, 5 + i);
        EXPECT_EQ(g_gh_polls[i].regs.SI, 8);
        EXPECT_EQ(g_outps_at_poll[i], 1 + 3 * i);
    }
    expect_kept(c, p);
}

}  // namespace
