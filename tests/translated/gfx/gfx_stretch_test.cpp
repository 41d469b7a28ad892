// The stretched bitmap draw of the scene and stage builds against its closed
// form, with row and column maps the test writes.
#include <gtest/gtest.h>

#include <random>

#include "tests/translated/gfx/gfx_fixture.h"

namespace {

using namespace gfx;

struct Row {
    const char *prog;
    uint16_t seg, off;
    uint16_t w[9], f[9];  // DGROUP words and far offsets of the nine work words
};

enum { BUF, DEST, ROWC, ROWMAP, SROW, SRC, COLC, COLMAP, SCOL };

const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, a, b, c, d, e, f, g, h, i, fa, fb, fc, fd, fe, ff, fg, fh, fi) \
    {#prog, 0x##seg, 0x##off, {a, b, c, d, e, f, g, h, i}, {fa, fb, fc, fd, fe, ff, fg, fh, fi}},
#include "tests/translated/gfx/figures/stretch.inc"
#undef RECOMP_COPY
};

// The poll addresses the programs' code has: rows, columns.
struct Polls {
    const char *prog;
    uint32_t rows, columns;
};
const Polls kPolls[] = {
    {"vis4", 0x0460D, 0x045E8}, {"vis5", 0x03D51, 0x03D2C}, {"st2", 0x0B841, 0x0B81C},  {"st22", 0x0BFA5, 0x0BF80},
    {"st3", 0x0B4FF, 0x0B4DA},  {"st32", 0x0C893, 0x0C86E}, {"st4", 0x0BF53, 0x0BF2E},  {"st42", 0x0B719, 0x0B6F4},
    {"st5", 0x05DDF, 0x05DBA},  {"st6", 0x09FEB, 0x09FC6},  {"st62", 0x0A6DB, 0x0A6B6}, {"st63", 0x0A565, 0x0A540},
    {"ove", 0x03E2B, 0x03E06},
    {"score", 0x03FF5, 0x03FD0},
    {"so", 0x0451D, 0x044F8},
    {"start", 0x0394B, 0x03926},
    {"tit", 0x03865, 0x03840},
    {"vis1", 0x03AAB, 0x03A86},
    {"vis2", 0x041C3, 0x0419E},
    {"pro3", 0x0EEAB, 0x0EE86},
    {"pro4", 0x1109B, 0x11076},
    {"epil", 0x05609, 0x055E4},
};

constexpr uint16_t ITEM = 0x0000, PIXELS = 0x0100, ROW_MAP = 0x0000, COL_MAP = 0x0400;
constexpr uint16_t DEST_OFF = 0x0020;

struct Draw {
    uint16_t x, y, w, h, width, height;
};

uint16_t var(const Row &r, int field) { return mem_rd16(para(field), r.f[field]); }

// Sets up the item, the maps and the variables, then draws.
void draw(CpuContext *c, const Row &r, const Draw &d, const std::vector<uint16_t> &row_map,
          const std::vector<uint16_t> &col_map) {
    start(c, r.prog, {r.w[0], r.w[1], r.w[2], r.w[3], r.w[4], r.w[5], r.w[6], r.w[7], r.w[8]});
    decoys({r.f[0], r.f[1], r.f[2], r.f[3], r.f[4], r.f[5], r.f[6], r.f[7], r.f[8]});
    set_far(para(BUF), r.f[BUF], BUFFER, DEST_OFF);
    set_far(para(ROWMAP), r.f[ROWMAP], MAPS, ROW_MAP);
    set_far(para(COLMAP), r.f[COLMAP], MAPS, COL_MAP);
    for (int i = 0; i < 256; ++i) {
        mem_wr16(MAPS, (uint16_t)(ROW_MAP + 2 * i), row_map[i]);
        mem_wr16(MAPS, (uint16_t)(COL_MAP + 2 * i), col_map[i]);
    }
    mem_wr16(ITEMS, ITEM, d.width);
    mem_wr16(ITEMS, ITEM + 2, d.height);
    set_far(ITEMS, ITEM + 6, ITEMS, PIXELS);
    for (uint32_t i = 0; i < 0x10000 - PIXELS; ++i) mem_wr8(ITEMS, (uint16_t)(PIXELS + i), (uint8_t)(i * 13 + i / 251));
    mark(c);
    gh_push_args(c, {0xAAAA, 0xBBBB, d.x, d.y, d.w, d.h, ITEM, ITEMS});
    gh_far_call(c, r.seg, r.off);
    expect_kept(*c, c->DS);
}

uint16_t source_index(uint16_t counter, uint16_t extent_dst, const std::vector<uint16_t> &map, uint16_t extent_src) {
    const uint16_t k = (uint16_t)((uint16_t)(counter * 256) / extent_dst);
    return (uint16_t)((uint16_t)(map[k] * extent_src) >> 8);
}

void expect_closed_form(const Draw &d, const std::vector<uint16_t> &row_map, const std::vector<uint16_t> &col_map) {
    for (uint16_t i = 0; i < d.h; ++i) {
        const uint16_t sr = source_index(i, d.h, row_map, d.height);
        for (uint16_t j = 0; j < d.w; ++j) {
            const uint16_t sc = source_index(j, d.w, col_map, d.width);
            const uint16_t src = (uint16_t)(PIXELS + sr * d.width + sc);
            const uint16_t dst = (uint16_t)(DEST_OFF + 320 * d.y + d.x + 320 * i + j);
            ASSERT_EQ(mem_rd8(BUFFER, dst), mem_rd8(ITEMS, src)) << i << "," << j;
        }
    }
}

std::vector<uint16_t> identity() {
    std::vector<uint16_t> m(256);
    for (int i = 0; i < 256; ++i) m[i] = (uint16_t)i;
    return m;
}

// Every copy with plain maps: the closed form, one row poll before each row
// and one column poll before each pixel at the copy's addresses, and the
// work words left as the last row and pixel left them, at the copy's offsets.
TEST(GfxStretch, EveryCopyDrawsTheClosedForm) {
    const Draw d = {7, 5, 23, 9, 17, 11};
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        draw(&c, r, d, identity(), identity());
        expect_closed_form(d, identity(), identity());
        const Polls *p = nullptr;
        for (const Polls &q : kPolls)
            if (!std::strcmp(q.prog, r.prog)) p = &q;
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(count('p'), d.h + d.h * d.w);
        size_t e = 0;
        for (int i = 0; i < d.h; ++i) {
            EXPECT_EQ(g_events[e++].poll, p->rows);
            for (int j = 0; j < d.w; ++j) EXPECT_EQ(g_events[e++].poll, p->columns);
        }
        EXPECT_EQ(var(r, ROWC), d.h);
        EXPECT_EQ(var(r, COLC), d.w);
        EXPECT_EQ(var(r, DEST), (uint16_t)(DEST_OFF + 320 * d.y + d.x + 320 * d.h));
        EXPECT_EQ(var(r, SROW), source_index(d.h - 1, d.h, identity(), d.height));
        EXPECT_EQ(var(r, SCOL), source_index(d.w - 1, d.w, identity(), d.width));
        EXPECT_EQ(count('c'), 0);
        // w is written back to its slot.
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(gh_sp_after_args() + 8)), d.w);
    }
}

// The prologue programs' copies with identity maps: a 64 x 32 picture drawn
// at 128 x 64 shows every picture column and row twice.
TEST(GfxStretch, PrologueCopiesDoubleAPictureWithIdentityMaps) {
    const Draw d = {3, 2, 128, 64, 64, 32};
    for (const char *prog : {"pro3", "pro4"}) {
        const Row *row = nullptr;
        for (const Row &x : kRows)
            if (!std::strcmp(x.prog, prog)) row = &x;
        ASSERT_NE(row, nullptr) << prog;
        const Row &r = *row;
        SCOPED_TRACE(prog);
        CpuContext c;
        draw(&c, r, d, identity(), identity());
        for (uint16_t i = 0; i < d.h; ++i)
            for (uint16_t j = 0; j < d.w; ++j) {
                const uint16_t src = (uint16_t)(PIXELS + (i / 2) * d.width + j / 2);
                const uint16_t dst = (uint16_t)(DEST_OFF + 320 * (d.y + i) + d.x + j);
                ASSERT_EQ(mem_rd8(BUFFER, dst), mem_rd8(ITEMS, src)) << i << "," << j;
            }
        // Nothing beside the rectangle: the pixels just right of it and below it.
        EXPECT_EQ(mem_rd8(BUFFER, (uint16_t)(DEST_OFF + 320 * d.y + d.x + d.w)), 0xEE);
        EXPECT_EQ(mem_rd8(BUFFER, (uint16_t)(DEST_OFF + 320 * (d.y + d.h) + d.x)), 0xEE);
    }
}

// Random maps, a destination wider than 256 columns (its columns j and
// j + 256 share a map entry), an item wider than 256 whose products wrap
// (t = 255 and width 300 give column 42), empty rectangles.
TEST(GfxStretch, MapsWrapsAndEmptyRectangles) {
    std::mt19937 rng(35);
    std::vector<uint16_t> rows(256), cols(256);
    for (int i = 0; i < 256; ++i) {
        rows[i] = (uint16_t)(rng() & 0xFF);
        cols[i] = (uint16_t)(rng() & 0xFF);
    }
    const Row &st22 = kRows[3], &st5 = kRows[8];
    ASSERT_STREQ(st22.prog, "st22");
    ASSERT_STREQ(st5.prog, "st5");
    const Draw draws[] = {{0, 0, 300, 3, 40, 30}, {1, 2, 13, 7, 300, 20}, {0, 0, 5, 0, 4, 4}, {0, 0, 0, 4, 4, 4}};
    for (const Row *r : {&st22, &st5, &kRows[0]}) {
        for (const Draw &d : draws) {
            SCOPED_TRACE(std::string(r->prog) + " w=" + std::to_string(d.w) + " h=" + std::to_string(d.h));
            CpuContext c;
            draw(&c, *r, d, rows, cols);
            expect_closed_form(d, rows, cols);
            EXPECT_EQ(count('p'), d.h + d.h * d.w);
            EXPECT_EQ(var(*r, ROWC), d.h);
            if (d.h == 0) {
                EXPECT_EQ(px(0, 0), 0xEE);
            }
        }
    }
    EXPECT_EQ(source_index(0, 1, std::vector<uint16_t>(256, 255), 300), 42);
}

}  // namespace
