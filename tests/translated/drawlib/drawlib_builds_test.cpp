// The builds of the drawing library whose variable block lies elsewhere than
// in the main build: the sound set-up build (so, st42, vis4) and the
// sixth-stage build (st6, st62). The block's words at the offsets each build
// documents, a clipped draw through every entry of every build, the two
// sixth-stage copies against each other, and a window that changes between
// draws.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/translated/drawlib/drawlib_fixture.h"

namespace {

using namespace dl;

// The block as each build lays it out: the destination pointer, the glyph
// pointer, the window's left word and the scratch words (first and last
// byte), as plain offsets in the library segment.
struct Block {
    const char *prog;
    uint16_t dest, glyph, left, scratch_first, scratch_last;
};

const Block kBlocks[] = {
    {"so", 0x000E, 0x0012, 0x0018, 0x0024, 0x0037},
    {"vis4", 0x000E, 0x0012, 0x0018, 0x0024, 0x0037},
    {"st42", 0x000E, 0x0012, 0x0016, 0x0022, 0x0035},
    {"st6", 0x0000, 0x0004, 0x0008, 0x0014, 0x0027},
    {"st62", 0x0000, 0x0004, 0x0008, 0x0014, 0x0027},
};

// The destination and window written at the build's own offsets, by hand:
// a draw through the corner entry lands where the window says and changes no
// byte of the block outside the scratch words (the glyph pointer and the
// planar-screen word of so and vis4 included).
TEST(DrawLibBuilds, EachBuildReadsItsBlockAtItsOwnOffsets) {
    for (const Block &b : kBlocks) {
        SCOPED_TRACE(b.prog);
        const Copy &k = copy_of(b.prog, 'B');
        CpuContext c;
        gh_reset(&c);
        gh_register(b.prog);
        for (uint16_t o = 0; o < 0x40; ++o) mem_wr8(lib(k), o, (uint8_t)(0xA0 + o));
        mem_fill_block(buf(), BUF_OFF, BACKGROUND, 64000);
        mem_wr16(lib(k), b.dest, BUF_OFF);
        mem_wr16(lib(k), (uint16_t)(b.dest + 2), buf());
        const Window w = {10, 14, 20, 23};
        mem_wr16(lib(k), b.left, (uint16_t)w.left);
        mem_wr16(lib(k), (uint16_t)(b.left + 2), (uint16_t)w.right);
        mem_wr16(lib(k), (uint16_t)(b.left + 4), (uint16_t)w.top);
        mem_wr16(lib(k), (uint16_t)(b.left + 6), (uint16_t)w.bottom);
        uint8_t before[0x40];
        mem_read_block(lib(k), 0, before, sizeof before);
        put_item(6, 5);
        draw(&c, k, 8, 19, 0);
        EXPECT_EQ(buffer_diff(reference('B', 8, 19, 6, 5, false, w)), "");
        uint8_t after[0x40];
        mem_read_block(lib(k), 0, after, sizeof after);
        for (uint16_t o = 0; o < sizeof after; ++o) {
            if (o < b.scratch_first || o > b.scratch_last) {
                EXPECT_EQ(after[o], before[o]) << "offset " << o;
            }
        }
        // Rows and columns left after the cut, two and three words into the scratch.
        EXPECT_EQ(mem_rd16(lib(k), (uint16_t)(b.scratch_first + 4)), 3);
        EXPECT_EQ(mem_rd16(lib(k), (uint16_t)(b.scratch_first + 6)), 4);
    }
}

// A picture that crosses all four edges of the window, as stored and
// mirrored, through every entry of the sound set-up and sixth-stage builds;
// the one-colour entries write the colour word's low byte.
TEST(DrawLibBuilds, EveryEntryClipsAndColoursAsTheCoreDoes) {
    const Window w = {10, 14, 20, 23};
    const std::vector<uint8_t> pixels = {1, 0, 3, 4, 5, 6, 0, 8, 9, 10, 11, 12, 13, 14, 15, 0,
                                         17, 18, 19, 20, 21, 0, 23, 24, 25, 26, 27, 28, 0, 30};
    for (const Block &b : kBlocks) {
        for (char e : {'A', 'B', 'C', 'D', 'E'}) {
            if (std::strcmp(b.prog, "st42") && std::strcmp(b.prog, "st6") && std::strcmp(b.prog, "st62") && e > 'C')
                continue;
            const Copy &k = copy_of(b.prog, e);
            for (uint16_t mirror : {0, 1}) {
                SCOPED_TRACE(testing::Message() << b.prog << " " << e << " mirror " << mirror);
                CpuContext c;
                start(&c, k, w);
                put_item(6, 5, pixels);
                // The box spans columns 8-13 and rows 19-23 in every placement.
                const int16_t x = centred(e) ? 11 : (mirror ? 14 : 8);
                const int16_t y = centred(e) ? 21 : 19;
                set_caller_registers(&c);
                draw(&c, k, x, y, mirror, 0x1234);
                EXPECT_EQ(buffer_diff(reference(e, x, y, 6, 5, mirror != 0, w, pixels, 0x34)), "");
                expect_caller_registers(c);
            }
        }
    }
}

struct Outcome {
    std::vector<uint8_t> buffer;
    uint8_t block[0x28];
    CpuContext regs;
};

Outcome sixth_stage_draw(const char *prog, char e, int16_t x, int16_t y, uint16_t mirror) {
    const Copy &k = copy_of(prog, e);
    Outcome out;
    CpuContext c;
    start(&c, k, {10, 60, 20, 50});
    // The rest of the library's block alike in both copies: 0.
    mem_fill_block(lib(k), 0, 0, 0x28);
    set_dest(k, buf(), BUF_OFF);
    set_window(k, {10, 60, 20, 50});
    put_item(9, 7);
    set_caller_registers(&c);
    c.AX = 0x0A0A;
    c.BX = 0x0B0B;
    c.CX = 0x0C0C;
    c.DX = 0x0D0D;
    draw(&c, k, x, y, mirror, 0x0142);
    out.buffer.resize(64000);
    mem_read_block(buf(), BUF_OFF, out.buffer.data(), 64000);
    mem_read_block(lib(k), 0, out.block, sizeof out.block);
    out.regs = c;
    return out;
}

// st6 and st62 carry one library: the same call with the segment exchanged
// writes the same bytes and leaves the same registers, flags and scratch.
TEST(DrawLibBuilds, BothSixthStageCopiesDrawTheSame) {
    struct Call {
        int16_t x, y;
        uint16_t mirror;
    };
    const Call calls[] = {{8, 18, 0}, {55, 45, 1}, {30, 30, 1}, {70, 30, 0}};
    for (char e : {'A', 'B', 'C', 'D', 'E'}) {
        for (const Call &call : calls) {
            SCOPED_TRACE(testing::Message() << e << " at " << call.x << "," << call.y << " mirror " << call.mirror);
            const Outcome a = sixth_stage_draw("st6", e, call.x, call.y, call.mirror);
            const Outcome b = sixth_stage_draw("st62", e, call.x, call.y, call.mirror);
            EXPECT_TRUE(a.buffer == b.buffer);
            EXPECT_EQ(std::memcmp(a.block, b.block, sizeof a.block), 0);
            const CpuContext &r = a.regs, &s = b.regs;
            EXPECT_EQ(r.AX, s.AX);
            EXPECT_EQ(r.BX, s.BX);
            EXPECT_EQ(r.CX, s.CX);
            EXPECT_EQ(r.DX, s.DX);
            EXPECT_EQ(r.SI, s.SI);
            EXPECT_EQ(r.DI, s.DI);
            EXPECT_EQ(r.BP, s.BP);
            EXPECT_EQ(r.SP, s.SP);
            EXPECT_EQ(r.DS, s.DS);
            EXPECT_EQ(r.ES, s.ES);
            EXPECT_EQ(r.CF, s.CF);
            EXPECT_EQ(r.ZF, s.ZF);
            EXPECT_EQ(r.SF, s.SF);
            EXPECT_EQ(r.OF, s.OF);
            EXPECT_EQ(r.PF, s.PF);
            EXPECT_EQ(r.AF, s.AF);
            EXPECT_EQ(r.DF, s.DF);
        }
    }
}

// vis4 moves its window top between frames (0 for a full-screen frame, 140
// after): each call of the corner entry cuts against the top it finds.
TEST(DrawLibBuilds, TheWindowIsReadAtEveryCall) {
    const Copy &k = copy_of("vis4", 'B');
    CpuContext c;
    start(&c, k, {0, 320, 0, 200});
    put_item(4, 200);
    draw(&c, k, 100, 0, 0);
    EXPECT_EQ(buffer_diff(reference('B', 100, 0, 4, 200, false, {0, 320, 0, 200})), "");
    mem_fill_block(buf(), BUF_OFF, BACKGROUND, 64000);
    mem_wr16(lib(k), (uint16_t)(k.clip + DL_CLIP_TOP), 140);
    draw(&c, k, 100, 0, 0);
    EXPECT_EQ(buffer_diff(reference('B', 100, 0, 4, 200, false, {0, 320, 140, 200})), "");
    EXPECT_EQ(var(k, DL_CUT_TOP), 140);
}

}  // namespace
