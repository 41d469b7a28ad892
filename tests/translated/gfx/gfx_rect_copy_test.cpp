// The second and third rectangle copies of the stage build against a model
// of the rows they lay down.
#include <gtest/gtest.h>

#include <iterator>

#include "tests/translated/gfx/gfx_fixture.h"

namespace {

using namespace gfx;

struct Row {
    const char *prog;
    uint16_t seg, off;
    uint16_t w[5], f[5];  // g_draw_buffer, g_rect_dest_row, g_rect_span, g_rect_row, g_rect_src_row
};
enum { BUF, DEST, SPAN, ROWC, SRC };

#define RECOMP_COPY(prog, seg, off, isr, crt, cpy, a, b, c, d, e, fa, fb, fc, fd, fe) \
    {#prog, 0x##seg, 0x##off, {a, b, c, d, e}, {fa, fb, fc, fd, fe}},
const Row kCopy2[] = {
#include "translated/gfx/gfx_rect_copy2.inc"
};
const Row kCopy3[] = {
#include "translated/gfx/gfx_rect_copy3.inc"
};
#undef RECOMP_COPY

// The programs' own figures: return offsets of the two spans, the poll.
struct Placed {
    uint16_t ret[2];
    uint32_t poll;
};
const Placed kPlaced2[] = {{{0x25FA, 0x2637}, 0x0C295}, {{0x25F6, 0x2633}, 0x0BB31}, {{0x25F8, 0x2635}, 0x0CB83},
                           {{0x25F4, 0x2631}, 0x0B7EF}, {{0x25FE, 0x263B}, 0x0BA09}, {{0x25F8, 0x2635}, 0x0C243},
                           {{0x25F4, 0x2631}, 0x060CF}, {{0x2600, 0x263D}, 0x0A9CB}, {{0x25FA, 0x2637}, 0x0A855},
                           {{0x2600, 0x263D}, 0x0A2DB},
                           {{0x2600, 0x263D}, 0x0F19B}, {{0x2600, 0x263D}, 0x1138B},
                           {{0x260C, 0x2649}, 0x04127},
                           {{0x2606, 0x2643}, 0x042F1},
                           {{0x25FE, 0x263B}, 0x04819},
                           {{0x260C, 0x2649}, 0x03C47},
                           {{0x2606, 0x2643}, 0x03B61},
                           {{0x260C, 0x2649}, 0x03DA7},
                           {{0x2604, 0x2641}, 0x044BF},
                           {{0x25FE, 0x263B}, 0x04909},
                           {{0x2602, 0x263F}, 0x0404D},
                           {{0x260A, 0x2647}, 0x05905}
};
const Placed kPlaced3[] = {{{0x2730, 0x276D}, 0x0C3E1}, {{0x272C, 0x2769}, 0x0BC7D}, {{0x272E, 0x276B}, 0x0CCCF},
                           {{0x272A, 0x2767}, 0x0B93B}, {{0x2734, 0x2771}, 0x0BB55}, {{0x272E, 0x276B}, 0x0C38F},
                           {{0x272A, 0x2767}, 0x0621B}, {{0x2736, 0x2773}, 0x0AB17}, {{0x2730, 0x276D}, 0x0A9A1},
                           {{0x2736, 0x2773}, 0x0A427},
                           {{0x2736, 0x2773}, 0x0F2E7}, {{0x2736, 0x2773}, 0x114D7},
                           {{0x2742, 0x277F}, 0x04273},
                           {{0x273C, 0x2779}, 0x0443D},
                           {{0x2734, 0x2771}, 0x04965},
                           {{0x2742, 0x277F}, 0x03D93},
                           {{0x273C, 0x2779}, 0x03CAD},
                           {{0x2742, 0x277F}, 0x03EF3},
                           {{0x273A, 0x2777}, 0x0460B},
                           {{0x2734, 0x2771}, 0x04A55},
                           {{0x2738, 0x2775}, 0x04199},
                           {{0x2740, 0x277D}, 0x05A51}
};

static_assert(std::size(kCopy2) == std::size(kPlaced2) && std::size(kCopy3) == std::size(kPlaced3), "figures per copy");
static_assert(std::size(kCopy2) == std::size(kCopy3), "both routines in every program");

constexpr uint16_t ITEM = 0x0000, PIXELS = 0x0100;

struct Copy {
    uint16_t column, start, x, y, rows, width, height;  // rows 0xFFFF: the second copy (item height)
};

void setup(CpuContext *c, const Row &r, uint16_t width, uint16_t height) {
    start(c, r.prog, {r.w[0], r.w[1], r.w[2], r.w[3], r.w[4]});
    set_far(VARS, r.f[BUF], BUFFER, 0);
    mem_wr16(ITEMS, ITEM, width);
    mem_wr16(ITEMS, ITEM + 2, height);
    set_far(ITEMS, ITEM + 6, ITEMS, PIXELS);
    for (uint16_t i = 0; i < 0x8000; ++i) mem_wr8(ITEMS, (uint16_t)(PIXELS + i), (uint8_t)(i * 5 + i / 249 + 1));
    mark(c);
}

bool second(const Copy &k) { return k.rows == 0xFFFF; }

void draw(CpuContext *c, const Row &r, const Copy &k) {
    if (second(k))
        gh_push_args(c, {k.column, k.start, k.x, k.y, ITEM, ITEMS});
    else
        gh_push_args(c, {k.column, k.start, k.x, k.y, k.rows, ITEM, ITEMS});
    gh_far_call(c, r.seg, r.off);
}

uint16_t source_row(const Copy &k, uint16_t i) {
    if (second(k)) return (uint16_t)(k.start + i) % k.height;
    return (uint16_t)(k.start + (uint16_t)(i * k.height) / k.rows) % k.height;
}

void expect_model(const Copy &k) {
    const uint16_t rows = second(k) ? k.height : k.rows;
    for (uint16_t i = 0; i < rows; ++i)
        for (uint16_t col = 0; col < k.width; ++col) {
            const uint16_t dst = (uint16_t)(320 * k.y + k.x + 320 * i + col);
            if (k.column == k.width) {
                ASSERT_EQ(mem_rd8(BUFFER, dst), 0xEE);
                continue;
            }
            const uint16_t src = (uint16_t)(PIXELS + source_row(k, i) * k.width + (col + k.column) % k.width);
            ASSERT_EQ(mem_rd8(BUFFER, dst), mem_rd8(ITEMS, src)) << "row " << i << " column " << col;
        }
}

// Every copy of both routines: the model, the spans at the programs'
// return offsets with the poll after the row (second) or before it (third).
TEST(GfxRectCopy, EveryCopyLaysDownItsRows) {
    for (int which = 2; which <= 3; ++which) {
        const Row *rows = which == 2 ? kCopy2 : kCopy3;
        const Placed *placed = which == 2 ? kPlaced2 : kPlaced3;
        const Copy k = {3, 2, 20, 5, (uint16_t)(which == 2 ? 0xFFFF : 9), 12, 6};
        for (size_t i = 0; i < std::size(kCopy2); ++i) {
            const Row &r = rows[i];
            SCOPED_TRACE(std::string(r.prog) + " copy " + std::to_string(which));
            CpuContext c;
            setup(&c, r, k.width, k.height);
            draw(&c, r, k);
            expect_kept(c, c.DS);
            expect_model(k);
            const uint16_t n = second(k) ? k.height : k.rows;
            ASSERT_EQ(g_events.size(), 3u * n);
            for (uint16_t row = 0; row < n; ++row) {
                const Event *e = &g_events[3 * row];
                const Event &poll = which == 2 ? e[2] : e[0];
                const Event *calls = which == 2 ? e : e + 1;
                EXPECT_EQ(poll.kind, 'p');
                EXPECT_EQ(poll.poll, placed[i].poll);
                EXPECT_EQ(calls[0].ret_off, placed[i].ret[0]);
                EXPECT_EQ(calls[1].ret_off, placed[i].ret[1]);
                EXPECT_EQ(calls[0].callee, "_fmemcpy");
            }
            EXPECT_EQ(mem_rd16(VARS, r.f[ROWC]), n);
            EXPECT_EQ(mem_rd16(VARS, r.f[SPAN]), k.width - k.column);
            EXPECT_EQ(c.AX, n) << "the last loop test loads the row count";
        }
    }
}

// The worked cases: plain copies, a start column of the width (nothing
// drawn), start rows that wrap at the height and at 65536, rows used twice
// or skipped, the product wrap of the third copy (height 400, 200 rows).
TEST(GfxRectCopy, WrapsAndScaling) {
    const Copy cases[] = {
        {0, 0, 0, 0, 0xFFFF, 16, 10},     {1, 0, 0, 0, 0xFFFF, 4, 3},      {16, 0, 0, 0, 0xFFFF, 16, 4},
        {0, 23, 0, 0, 0xFFFF, 8, 10},     {0, 65530, 0, 0, 0xFFFF, 8, 100}, {0, 65535, 0, 0, 0xFFFF, 8, 3},
        {0, 0, 0, 0, 10, 8, 10},          {0, 0, 0, 0, 20, 8, 10},          {5, 0, 0, 0, 5, 8, 10},
        {0, 9, 0, 0, 10, 8, 10},          {0, 65535, 0, 0, 200, 8, 200},    {2, 0, 0, 0, 200, 8, 400},
        {8, 0, 0, 0, 4, 8, 4},
    };
    for (const Copy &k : cases) {
        SCOPED_TRACE("start " + std::to_string(k.start) + " rows " + std::to_string(k.rows));
        const Row &r = second(k) ? kCopy2[3] : kCopy3[3];  // st3
        CpuContext c;
        setup(&c, r, k.width, k.height);
        draw(&c, r, k);
        expect_model(k);
    }
    const Copy wrap = {0, 0, 0, 0, 200, 8, 400};
    EXPECT_EQ(source_row(wrap, 164), 0);  // 164 x 400 = 65600 wraps to 64
}

// No rows: nothing copied or polled, not even a division for a height of 0;
// the start values are still written. A height of 0 with rows to draw
// faults at the third copy's height division.
TEST(GfxRectCopy, EmptyCopiesAndZeroHeight) {
    for (const Row *r : {&kCopy2[0], &kCopy3[0]}) {
        CpuContext c;
        setup(&c, *r, 8, 0);
        mem_wr16(VARS, r->f[ROWC], 0x7777);
        draw(&c, *r, {2, 0, 7, 0, (uint16_t)(r == &kCopy2[0] ? 0xFFFF : 0), 8, 0});
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(mem_rd16(VARS, r->f[ROWC]), 0);
        EXPECT_EQ(mem_rd16(VARS, r->f[SPAN]), 6);
        EXPECT_EQ(c.AX, 0);
    }
    EXPECT_DEATH(
        {
            CpuContext c;
            setup(&c, kCopy3[0], 8, 0);
            draw(&c, kCopy3[0], {0, 0, 0, 0, 3, 8, 0});
        },
        "recomp fault 2 \\(div16\\) at image 0C32C");
}

}  // namespace
