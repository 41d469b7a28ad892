// The rectangle fills of both builds and the put pixel of every program.
#include <gtest/gtest.h>

#include "machine/vga.h"
#include "tests/translated/gfx/gfx_fixture.h"

namespace {

using namespace gfx;

struct FillRow {
    const char *prog;
    uint16_t seg, off;
    bool scene;  // draws through the drawing library's pointer, polls after the row
    uint16_t crt, fmemset, word, dest_far;
    uint16_t ret;   // the return offset of the _fmemset call
    uint32_t poll;  // the poll's image address
};

// The copy lists, and beside them the return offsets and poll addresses the
// programs' code places.
const FillRow kFills[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, fm, word, far) {#prog, 0x##seg, 0x##off, true, crt, fm, word, far, 0, 0},
#include "tests/translated/gfx/figures/fill_scene.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, crt, fm, word, far) {#prog, 0x##seg, 0x##off, false, crt, fm, word, far, 0, 0},
#include "tests/translated/gfx/figures/fill_stage.inc"
#undef RECOMP_COPY
};

struct Placed {
    const char *prog;
    uint16_t seg, off, ret;
    uint32_t poll;
};

const Placed kPlaced[] = {
    {"vis4", 0x022C, 0x235A, 0x23AE, 0x04671},  {"vis5", 0x01A0, 0x235E, 0x23B2, 0x03DB5},
    {"st22", 0x09C5, 0x2362, 0x23A3, 0x0BFFF},  {"st2", 0x094F, 0x235E, 0x239F, 0x0B89B},
    {"st32", 0x0A54, 0x2360, 0x23A1, 0x0C8ED},  {"st3", 0x091B, 0x235C, 0x239D, 0x0B559},
    {"st42", 0x093C, 0x2366, 0x23A7, 0x0B773},  {"st4", 0x09C0, 0x2360, 0x23A1, 0x0BFAD},
    {"st5", 0x03A9, 0x235C, 0x239D, 0x05E39},   {"st62", 0x0838, 0x2368, 0x23A9, 0x0A735},
    {"st63", 0x0821, 0x2362, 0x23A3, 0x0A5BF},  {"st6", 0x07C9, 0x2368, 0x23A9, 0x0A045},
    {"ove", 0x01AD, 0x2368, 0x23BC, 0x03E8F},
    {"score", 0x01CA, 0x2362, 0x23B6, 0x04059},
    {"so", 0x021D, 0x235A, 0x23AE, 0x04581},
    {"start", 0x015F, 0x2368, 0x23BC, 0x039AF},
    {"tit", 0x0151, 0x2362, 0x23B6, 0x038C9},
    {"vis1", 0x0175, 0x2368, 0x23BC, 0x03B0F},
    {"vis2", 0x01E7, 0x2360, 0x23B4, 0x04227},
    {"pro3", 0x0CB5, 0x2368, 0x23A9, 0x0EF05},
    {"pro4", 0x0ED4, 0x2368, 0x23A9, 0x110F5},
    {"epil", 0x032B, 0x2366, 0x23BA, 0x0566D},
};

const Placed &placed(const FillRow &r) {
    for (const Placed &p : kPlaced)
        if (p.seg == r.seg && p.off == r.off && !std::strcmp(p.prog, r.prog)) return p;
    ADD_FAILURE() << r.prog;
    return kPlaced[0];
}

const FillRow &fill_row_of(const char *prog) {
    for (const FillRow &f : kFills)
        if (!std::strcmp(f.prog, prog)) return f;
    ADD_FAILURE() << prog;
    return kFills[0];
}

// Runs one fill; the destination pointer (or g_draw_buffer) names BUFFER:0.
void fill(CpuContext *c, const FillRow &r, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t colour) {
    start(c, r.prog, {r.word});
    set_far(VARS, r.dest_far, BUFFER, 0);
    mark(c);
    gh_push_args(c, {x, y, w, h, colour});
    gh_far_call(c, r.seg, r.off);
}

// The callers' own rectangles through every copy: the dialogue band in the
// scene programs, the two side strips in the stage programs; one _fmemset and
// one poll per row, the poll after the row in the scene build and before it
// in the stage build, at the addresses the programs' code has.
TEST(GfxFill, CallersRectanglesThroughEveryCopy) {
    for (const FillRow &r : kFills) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        const Placed &p = placed(r);
        if (r.scene) {
            fill(&c, r, 0, 130, 320, 70, 0);
            expect_kept(c, c.DS);
            for (int y : {0, 129, 130, 199})
                for (int x : {0, 160, 319}) EXPECT_EQ(px(x, y), y >= 130 ? 0 : 0xEE) << x << "," << y;
            ASSERT_EQ(g_events.size(), 140u);
        } else {
            fill(&c, r, 0, 0, 50, 200, 0);
            expect_kept(c, c.DS);
            const size_t first = g_events.size();
            gh_push_args(&c, {270, 0, 50, 200, 0});
            gh_far_call(&c, r.seg, r.off);
            for (int y : {0, 100, 199})
                for (int x : {0, 49, 50, 269, 270, 319}) EXPECT_EQ(px(x, y), (x < 50 || x >= 270) ? 0 : 0xEE) << x;
            ASSERT_EQ(first, 400u);
            ASSERT_EQ(g_events.size(), 800u);
        }
        for (size_t i = 0; i < g_events.size(); i += 2) {
            const Event &call = r.scene ? g_events[i] : g_events[i + 1];
            const Event &poll = r.scene ? g_events[i + 1] : g_events[i];
            ASSERT_EQ(call.kind, 'c') << i;
            ASSERT_EQ(poll.kind, 'p') << i;
            EXPECT_EQ(call.callee, "_fmemset");
            EXPECT_EQ(call.ret_off, p.ret);
            EXPECT_EQ(call.ret_seg, rt_seg(r.seg));
            EXPECT_EQ(poll.poll, p.poll);
        }
        // The first row of the second strip starts at column 270.
        if (!r.scene) {
            EXPECT_EQ(g_events[401].args[0], 270);
        }
    }
}

struct FillCase {
    uint16_t x, y, w, h, colour;
    int calls;
};

// Heights 0 and below fill nothing and make no call; width 0 still costs a
// call and a poll per row; the colour's low byte fills; a row past the right
// edge runs into the next row. Both builds, a stage copy among the rows.
TEST(GfxFill, EdgeCases) {
    const FillCase cases[] = {{5, 5, 10, 0, 1, 0}, {5, 5, 10, 0xFFFF, 1, 0}, {5, 5, 0, 3, 1, 3},
                              {300, 10, 40, 1, 0x1234, 1}};
    for (const FillRow *r : {&kFills[1], &kFills[2], &fill_row_of("epil"), &fill_row_of("st5")}) {
        for (const FillCase &k : cases) {
            SCOPED_TRACE(std::string(r->prog) + " h=" + std::to_string(k.h));
            CpuContext c;
            fill(&c, *r, k.x, k.y, k.w, k.h, k.colour);
            EXPECT_EQ(count('c'), k.calls);
            EXPECT_EQ(count('p'), k.calls);
            if (k.x == 300) {
                EXPECT_EQ(px(299, 10), 0xEE);
                EXPECT_EQ(px(300, 10), 0x34);
                EXPECT_EQ(px(319, 10), 0x34);
                EXPECT_EQ(px(19, 11), 0x34);
                EXPECT_EQ(px(20, 11), 0xEE);
            } else {
                EXPECT_EQ(px(5, 5), 0xEE);
            }
            // The colour slot is written back unchanged.
            EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(gh_sp_after_args() + 8)), k.colour);
        }
    }
}

// The ending's two rectangles: the text box and the staff roll's band, each
// covering its rows from column 0 to 319 and nothing above them.
TEST(GfxFill, TheEndingsTextBoxAndRollBand) {
    const FillRow *r = &fill_row_of("epil");
    for (uint16_t top : {130, 100}) {
        SCOPED_TRACE(top);
        CpuContext c;
        fill(&c, *r, 0, top, 320, (uint16_t)(200 - top), 0x0100);
        EXPECT_EQ(count('c', "_fmemset"), 200 - top);
        for (int y : {0, top - 1, (int)top, 150, 199})
            for (int x : {0, 319}) EXPECT_EQ(px(x, y), y >= top ? 0 : 0xEE) << x << "," << y;
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(gh_sp_after_args() + 8)), 0x0100);
    }
}

// ---- put pixel ----------------------------------------------------------------------------

struct PixelRow {
    const char *prog;
    uint16_t seg, off, word, dest;
};

const PixelRow kPixels[] = {
#define RECOMP_COPY(prog, seg, off, isr, word, dest) {#prog, 0x##seg, 0x##off, word, dest},
#include "tests/translated/gfx/figures/pixel.inc"
#undef RECOMP_COPY
};

// Every copy stores the colour's low byte at 320 x y + x from the pointer's
// offset, wrapping in 16 bits; a place at or past the buffer's 64000 bytes
// (y past the last row, a negative y, a wrap) is skipped, with x and y
// written back all the same.
TEST(GfxPutPixel, WritesOneByteThroughTheDestinationPointer) {
    struct Case {
        uint16_t x, y, colour;
        int32_t at;  // place in the buffer, -1 for a skipped pixel
    };
    const Case cases[] = {{10, 2, 0x0F0F, 0x028A}, {0, 0, 0x0102, 0},      {319, 199, 0x1234, 63999},
                          {320, 0, 7, 320},        {0, 205, 9, 64},        {0, 200, 5, -1},
                          {63999, 0, 6, 63999},    {64000, 0, 6, -1},      {0, 0xFFFF, 4, -1}};
    for (const PixelRow &r : kPixels) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(k.x) + "," + std::to_string(k.y));
            CpuContext c;
            start(&c, r.prog, {r.word});
            set_far(VARS, r.dest, BUFFER, 0x0010);
            // The bytes past the buffer, where a skipped pixel would land.
            for (uint32_t o = 0x10 + 64000; o < 0x10000; ++o) mem_wr8(BUFFER, (uint16_t)o, 0xEE);
            mark(&c);
            const uint32_t writes = g_mem_writes;
            gh_push_args(&c, {k.x, k.y, k.colour});
            gh_far_call(&c, r.seg, r.off);
            expect_kept(c, c.DS);
            const uint16_t place = (uint16_t)(k.x + 320 * k.y);
            if (k.at >= 0) {
                EXPECT_EQ(place, k.at);
                EXPECT_EQ(mem_rd8(BUFFER, (uint16_t)(0x10 + k.at)), (uint8_t)k.colour);
                if (k.at < 63999) {
                    EXPECT_EQ(mem_rd8(BUFFER, (uint16_t)(0x10 + k.at + 1)), 0xEE);
                }
            } else {
                EXPECT_EQ(mem_rd8(BUFFER, (uint16_t)(0x10 + place)), 0xEE);
            }
            const int32_t product = 320 * (int16_t)k.y;
            EXPECT_EQ(c.AX, (uint16_t)((product & 0xFF00) | (k.colour & 0xFF)));
            EXPECT_EQ(c.DX, (uint16_t)((uint32_t)product >> 16));
            EXPECT_EQ(c.BX, (uint16_t)(0x10 + place));
            EXPECT_EQ(c.CX, BUFFER);
            EXPECT_EQ(c.ES, BUFFER);
            // x and y back in their slots.
            EXPECT_EQ(mem_rd16(c.SS, gh_sp_after_args()), k.x);
            EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(gh_sp_after_args() + 2)), k.y);
            // The arguments, the return address, BP, SI and DI, the pixel, the two write-backs.
            EXPECT_EQ(g_mem_writes - writes, 6u + 4 + 6 + (k.at >= 0 ? 1 : 0) + 4);
            EXPECT_TRUE(g_events.empty());
        }
    }
}

// A destination pointer into the VGA window draws straight to the screen.
TEST(GfxPutPixel, ADestinationInVideoMemory) {
    const PixelRow &r = kPixels[std::size(kPixels) - 1];
    CpuContext c;
    start(&c, r.prog, {r.word});
    vga_set_mode13(&g_vga);
    mem_wr8(0xA000, 3 * 320 + 7, 0);
    set_far(VARS, r.dest, 0xA000, 0x0000);
    gh_push_args(&c, {7, 3, 0x2A});
    gh_far_call(&c, r.seg, r.off);
    EXPECT_EQ(mem_rd8(0xA000, 3 * 320 + 7), 0x2A);
    EXPECT_EQ(mem_rd8(BUFFER, 3 * 320 + 7), 0xEE);
}

}  // namespace
