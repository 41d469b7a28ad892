// The first rotating band draw against its closed form.
#include <gtest/gtest.h>

#include "tests/translated/gfx/gfx_fixture.h"

namespace {

using namespace gfx;

struct Row {
    const char *prog;
    uint16_t seg, off;
    uint16_t w[6], f[6];  // buffer, destination row, row counter, rotation, first span, source row
};
enum { BUF, DEST, ROWC, TURN, SPAN, SRC };

const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, cpy, a, b, c, d, e, f, fa, fb, fc, fd, fe, ff) \
    {#prog, 0x##seg, 0x##off, {a, b, c, d, e, f}, {fa, fb, fc, fd, fe, ff}},
#include "tests/translated/gfx/figures/band.inc"
#undef RECOMP_COPY
};

// The programs' own figures: the two return offsets, the poll, the three divisions.
struct Placed {
    const char *prog;
    uint16_t ret1, ret2;
    uint32_t poll, div[3];
};
const Placed kPlaced[] = {
    {"st2", 0x24A7, 0x24EC, 0x0BA00, {0x0B8FF, 0x0B906, 0x0B93E}},
    {"st22", 0x24AB, 0x24F0, 0x0C164, {0x0C063, 0x0C06A, 0x0C0A2}},
    {"st3", 0x24A5, 0x24EA, 0x0B6BE, {0x0B5BD, 0x0B5C4, 0x0B5FC}},
    {"st32", 0x24A9, 0x24EE, 0x0CA52, {0x0C951, 0x0C958, 0x0C990}},
    {"st4", 0x24A9, 0x24EE, 0x0C112, {0x0C011, 0x0C018, 0x0C050}},
    {"st42", 0x24AF, 0x24F4, 0x0B8D8, {0x0B7D7, 0x0B7DE, 0x0B816}},
    {"st5", 0x24A5, 0x24EA, 0x05F9E, {0x05E9D, 0x05EA4, 0x05EDC}},
    {"st6", 0x24B1, 0x24F6, 0x0A1AA, {0x0A0A9, 0x0A0B0, 0x0A0E8}},
    {"st62", 0x24B1, 0x24F6, 0x0A89A, {0x0A799, 0x0A7A0, 0x0A7D8}},
    {"st63", 0x24AB, 0x24F0, 0x0A724, {0x0A623, 0x0A62A, 0x0A662}},
    {"pro3", 0x24B1, 0x24F6, 0x0F06A, {0x0EF69, 0x0EF70, 0x0EFA8}},
    {"pro4", 0x24B1, 0x24F6, 0x1125A, {0x11159, 0x11160, 0x11198}},
    {"ove", 0x24BD, 0x2502, 0x03FF6, {0x03EF5, 0x03EFC, 0x03F34}},
    {"score", 0x24B7, 0x24FC, 0x041C0, {0x040BF, 0x040C6, 0x040FE}},
    {"so", 0x24AF, 0x24F4, 0x046E8, {0x045E7, 0x045EE, 0x04626}},
    {"start", 0x24BD, 0x2502, 0x03B16, {0x03A15, 0x03A1C, 0x03A54}},
    {"tit", 0x24B7, 0x24FC, 0x03A30, {0x0392F, 0x03936, 0x0396E}},
    {"vis1", 0x24BD, 0x2502, 0x03C76, {0x03B75, 0x03B7C, 0x03BB4}},
    {"vis2", 0x24B5, 0x24FA, 0x0438E, {0x0428D, 0x04294, 0x042CC}},
    {"vis4", 0x24AF, 0x24F4, 0x047D8, {0x046D7, 0x046DE, 0x04716}},
    {"vis5", 0x24B3, 0x24F8, 0x03F1C, {0x03E1B, 0x03E22, 0x03E5A}},
    {"epil", 0x24BB, 0x2500, 0x057D4, {0x056D3, 0x056DA, 0x05712}},
};

static_assert(sizeof kRows / sizeof kRows[0] == sizeof kPlaced / sizeof kPlaced[0], "figures per copy");

constexpr uint16_t ITEM = 0x0000, PIXELS = 0x0100, DEST_OFF = 0x0000;

struct Band {
    uint16_t x, y, d, h, width, height;
};

void setup(CpuContext *c, const Row &r, uint16_t width, uint16_t height) {
    start(c, r.prog, {r.w[0], r.w[1], r.w[2], r.w[3], r.w[4], r.w[5]});
    decoys({r.f[0], r.f[1], r.f[2], r.f[3], r.f[4], r.f[5]});
    set_far(para(BUF), r.f[BUF], BUFFER, DEST_OFF);
    mem_wr16(ITEMS, ITEM, width);
    mem_wr16(ITEMS, ITEM + 2, height);
    set_far(ITEMS, ITEM + 6, ITEMS, PIXELS);
    for (uint16_t i = 0; i < 0x8000; ++i) mem_wr8(ITEMS, (uint16_t)(PIXELS + i), (uint8_t)(i * 11 + i / 253 + 1));
    mark(c);
}

void draw(CpuContext *c, const Row &r, const Band &b) {
    gh_push_args(c, {b.x, b.y, b.d, b.h, ITEM, ITEMS});
    gh_far_call(c, r.seg, r.off);
}

uint16_t turn_of(const Band &b, uint16_t r) { return (uint16_t)((uint16_t)((b.h - r) * b.d) / b.h) % b.width; }
uint16_t source_row(const Band &b, uint16_t r) { return (uint16_t)((uint16_t)(r * b.height) / b.h); }

void expect_closed_form(const Band &b) {
    for (uint16_t r = 0; r < b.h; ++r)
        for (uint16_t k = 0; k < b.width; ++k) {
            const uint16_t src = (uint16_t)(PIXELS + source_row(b, r) * b.width + (k + turn_of(b, r)) % b.width);
            const uint16_t dst = (uint16_t)(DEST_OFF + 320 * b.y + b.x + 320 * r + k);
            ASSERT_EQ(mem_rd8(BUFFER, dst), mem_rd8(ITEMS, src)) << "row " << r << " column " << k;
        }
}

// Every copy: the worked band (h 4, d 100, W 80, H 8: rotations 20, 75, 50,
// 25 of source rows 0, 2, 4, 6), the calls and polls at the copy's figures,
// the work words at its own offsets, AX = h on return.
TEST(GfxBand, EveryCopyDrawsTheClosedForm) {
    const Band b = {16, 3, 100, 4, 80, 8};
    ASSERT_EQ(turn_of(b, 0), 20);
    ASSERT_EQ(turn_of(b, 1), 75);
    ASSERT_EQ(source_row(b, 3), 6);
    for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
        const Row &r = kRows[i];
        const Placed &p = kPlaced[i];
        ASSERT_STREQ(p.prog, r.prog);
        SCOPED_TRACE(r.prog);
        CpuContext c;
        setup(&c, r, b.width, b.height);
        draw(&c, r, b);
        expect_kept(c, c.DS);
        EXPECT_EQ(c.AX, b.h);
        expect_closed_form(b);
        ASSERT_EQ(g_events.size(), 3u * b.h);
        for (uint16_t row = 0; row < b.h; ++row) {
            const Event *e = &g_events[3 * row];
            EXPECT_EQ(e[0].kind, 'p');
            EXPECT_EQ(e[0].poll, p.poll);
            EXPECT_EQ(e[1].callee, "_fmemcpy");
            EXPECT_EQ(e[1].ret_off, p.ret1);
            EXPECT_EQ(e[1].args[4], b.width - turn_of(b, row));
            EXPECT_EQ(e[2].ret_off, p.ret2);
            EXPECT_EQ(e[2].args[4], turn_of(b, row));
        }
        EXPECT_EQ(mem_rd16(para(ROWC), r.f[ROWC]), b.h);
        EXPECT_EQ(mem_rd16(para(TURN), r.f[TURN]), turn_of(b, 3));
        EXPECT_EQ(mem_rd16(para(SPAN), r.f[SPAN]), b.width - turn_of(b, 3));
        EXPECT_EQ(mem_rd16(para(DEST), r.f[DEST]), (uint16_t)(DEST_OFF + 320 * (b.y + b.h) + b.x));
    }
}

// No rotation, stretched and squeezed rows, small rotations that reach 0 in
// the lower rows, a width of 1, the product wrap (h 200 and d 400 turn the
// top row by 72, not 400), the display routine's four unrotated copies.
TEST(GfxBand, RotationsAndScaling) {
    const Row &st3 = kRows[2];
    ASSERT_STREQ(st3.prog, "st3");
    const Band bands[] = {{0, 0, 0, 6, 40, 6}, {0, 0, 0, 9, 40, 3}, {0, 0, 30, 12, 40, 20}, {0, 0, 3, 8, 40, 8},
                          {5, 5, 7, 4, 1, 4},  {0, 0, 400, 200, 80, 10}};
    for (const Band &b : bands) {
        SCOPED_TRACE("d=" + std::to_string(b.d) + " h=" + std::to_string(b.h));
        CpuContext c;
        setup(&c, st3, b.width, b.height);
        draw(&c, st3, b);
        expect_closed_form(b);
    }
    EXPECT_EQ(turn_of({0, 0, 400, 200, 80, 10}, 0), 72);
    CpuContext c;
    setup(&c, st3, 80, 50);
    for (uint16_t x : {0, 80, 160, 240}) draw(&c, st3, {x, 0, 0, 116, 80, 50});
    for (int y : {0, 57, 115})
        for (int x = 0; x < 320; x += 7)
            EXPECT_EQ(px(x, y), mem_rd8(ITEMS, (uint16_t)(PIXELS + (y * 50 / 116) * 80 + x % 80))) << x << "," << y;
}

// h = 0 draws and divides nothing; an item of width 0 faults at the width
// division of the first row, after the row pointer and counter are written.
TEST(GfxBand, EmptyBandAndZeroWidth) {
    const Row &st5 = kRows[6];
    ASSERT_STREQ(st5.prog, "st5");
    CpuContext c;
    setup(&c, st5, 10, 10);
    mem_wr16(para(ROWC), st5.f[ROWC], 0x7777);
    draw(&c, st5, {0, 0, 9, 0, 10, 10});
    EXPECT_EQ(c.AX, 0);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(mem_rd16(para(ROWC), st5.f[ROWC]), 0);
    GH_EXPECT_FAULT_MATCHES(
        {
            CpuContext d;
            setup(&d, st5, 0, 10);
            draw(&d, st5, {0, 0, 9, 3, 0, 10});
        },
        "do2: recomp fault 2 \\(div16\\) at image 05EA4");
    setup(&c, st5, 0, 10);
    mem_wr16(para(ROWC), st5.f[ROWC], 0x7777);
    EXPECT_EQ(gh_trap([&] { draw(&c, st5, {0, 0, 9, 3, 0, 10}); }), 2);
    EXPECT_EQ(mem_rd16(para(ROWC), st5.f[ROWC]), 0);
    EXPECT_EQ(mem_rd16(para(DEST), st5.f[DEST]), DEST_OFF);
    EXPECT_EQ(px(0, 0), 0xEE);
}

}  // namespace

namespace {

const Row *row_of(const char *prog) {
    for (const Row &row : kRows)
        if (std::string(row.prog) == prog) return &row;
    return nullptr;
}

// A band reaching below the buffer's last row: the rows inside are drawn as
// ever, a span that would leave the 64000 bytes is left out (no call), and
// nothing behind the buffer in its segment changes. The ending's copy and a
// stage copy run the same body.
TEST(GfxBand, SpansLeavingTheBufferAreLeftOut) {
    for (const char *prog : {"epil", "st3"}) {
        SCOPED_TRACE(prog);
        const Row *r = row_of(prog);
        ASSERT_NE(r, nullptr);
        CpuContext c;
        setup(&c, *r, 80, 8);
        for (uint32_t i = 64000; i < 65536; ++i) mem_wr8(BUFFER, (uint16_t)i, 0x5A);
        const Band b = {250, 196, 30, 8, 80, 8};  // rows 196-203; the rows also run past column 319
        draw(&c, *r, b);
        for (uint32_t i = 64000; i < 65536; ++i) ASSERT_EQ(mem_rd8(BUFFER, (uint16_t)i), 0x5A) << i;
        int calls = 0;
        for (const Event &e : g_events) calls += e.kind != 'p';
        // Rows 196-198 lie inside; row 199's second span would end past the
        // buffer, its first does not.
        EXPECT_EQ(calls, 3 * 2 + 1);
        for (uint16_t row = 0; row < 3; ++row)
            for (uint16_t k = 0; k < b.width; ++k) {
                const uint16_t src = (uint16_t)(PIXELS + source_row(b, row) * b.width + (k + turn_of(b, row)) % b.width);
                ASSERT_EQ(mem_rd8(BUFFER, (uint16_t)(320 * (b.y + row) + b.x + k)), mem_rd8(ITEMS, src)) << row;
            }
        EXPECT_EQ(mem_rd16(para(ROWC), r->f[ROWC]), b.h);
    }
}

// The other side of that edge: a band in the buffer's bottom right corner,
// whose last row's second span ends on the buffer's last byte (63999), is
// drawn whole, every span called.
TEST(GfxBand, ASpanEndingOnTheBuffersLastByteIsDrawn) {
    const Band b = {240, 196, 30, 4, 80, 8};  // rows 196-199, columns 240-319
    ASSERT_EQ(turn_of(b, 3), 7);             // row 199's second span: 7 bytes from 63993
    for (const Row *r : {row_of("epil"), row_of("st3")}) {
        ASSERT_NE(r, nullptr);
        SCOPED_TRACE(r->prog);
        CpuContext c;
        setup(&c, *r, b.width, b.height);
        draw(&c, *r, b);
        expect_closed_form(b);
        EXPECT_EQ(count('c', "_fmemcpy"), 4 * 2);
        EXPECT_EQ(mem_rd8(BUFFER, 63999), mem_rd8(ITEMS, (uint16_t)(PIXELS + source_row(b, 3) * 80 + 6)));
    }
}

}  // namespace
