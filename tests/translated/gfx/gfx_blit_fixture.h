// Fixture of the stage build's two clipped sprite blits: the copy rows, a
// BankItem written by the test, the window in a segment of its own reached
// through the copy's window words, and the work variables preset to marks so
// that a test sees which ones a call wrote.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>

#include "runtime/far.h"

#include "tests/translated/gfx/gfx_fixture.h"

namespace gfx {

// One copy of either blit: entry, the DGROUP word delta (blit A) or base
// (blit B), ClipWindow.left, g_back_buffer and the ten work variables.
struct BlitRow {
    const char *prog;
    uint16_t seg, off;
    uint16_t word, clip, buffer;
    uint16_t v[10];
};

enum { V_HEIGHT, V_ROW, V_COL, V_SKIP_COLS, V_DEST, V_PIXEL, V_SKIP_ROWS, V_WIDTH, V_DEST_ROW, V_SRC_ROW };

#define GFX_BLIT_ROW(prog, seg, off, isr, word, clip, buffer, a, b, c, d, e, f, g, h, i, j) \
    {#prog, 0x##seg, 0x##off, word, clip, buffer, {a, b, c, d, e, f, g, h, i, j}},

constexpr uint16_t CLIP = 0x5000;       // absolute: the window's segment in the tests
constexpr uint16_t ITEM = 0x0000;       // the BankItem, in ITEMS
constexpr uint16_t PIXELS = 0x0100;     // its pixels, in ITEMS
constexpr uint16_t MARK = 0x5A5A;       // work variables before a call

struct Window {
    int16_t left, right, top, bottom;
};

// The item: width x height pixels, pixel(column, row) from `pix`.
inline void write_item(uint16_t width, uint16_t height, const std::function<uint8_t(int, int)> &pix) {
    mem_wr16(ITEMS, ITEM, width);
    mem_wr16(ITEMS, ITEM + 2, height);
    mem_wr16(ITEMS, ITEM + 4, 0xDEAD);
    set_far(ITEMS, ITEM + 6, ITEMS, PIXELS);
    for (int r = 0; r < height; ++r)
        for (int col = 0; col < width; ++col)
            mem_wr8(ITEMS, (uint16_t)(PIXELS + r * width + col), pix(col, r));
}

// A pattern without 0: every pixel drawn.
inline uint8_t solid(int col, int row) { return (uint8_t)(1 + (col * 7 + row * 31) % 251); }

inline uint8_t item_px(int col, int row) {
    return mem_rd8(ITEMS, (uint16_t)(PIXELS + row * mem_rd16(ITEMS, ITEM) + col));
}

// The window written into segment `seg`, which the words `clip_words` name.
inline void window_in(CpuContext *c, const BlitRow &r, uint16_t seg, const std::vector<uint16_t> &clip_words,
                      Window w) {
    for (uint16_t x : clip_words) mem_wr16(c->DS, x, seg);
    mem_wr16(seg, r.clip, (uint16_t)w.left);
    mem_wr16(seg, (uint16_t)(r.clip + 2), (uint16_t)w.right);
    mem_wr16(seg, (uint16_t)(r.clip + 4), (uint16_t)w.top);
    mem_wr16(seg, (uint16_t)(r.clip + 6), (uint16_t)w.bottom);
}

// A fresh machine for the copy: `words` hold VARS, `clip_words` CLIP (every
// other DGROUP word stays 0, so a wrong word reads the wrong segment), the
// window written, g_back_buffer on BUFFER:0000, the work variables marked.
inline void blit_start(CpuContext *c, const BlitRow &r, const std::vector<uint16_t> &words,
                       const std::vector<uint16_t> &clip_words, Window w) {
    start(c, r.prog, {});
    for (uint16_t x : words) mem_wr16(c->DS, x, VARS);
    window_in(c, r, CLIP, clip_words, w);
    set_far(VARS, r.buffer, BUFFER, 0);
    for (uint16_t off : r.v) {
        mem_wr16(VARS, off, MARK);
        mem_wr16(VARS, (uint16_t)(off + 2), MARK);
    }
}

inline uint16_t var(const BlitRow &r, int v) { return mem_rd16(VARS, r.v[v]); }

// The argument slot i (0 the first argument) after the call.
inline uint16_t slot(const CpuContext &c, int i) { return mem_rd16(c.SS, (uint16_t)(gh_sp_after_args() + 2 * i)); }

inline int polls_at(uint32_t addr) {
    int n = 0;
    for (const Event &e : g_events) n += e.kind == 'p' && e.poll == addr;
    return n;
}

// The buffer against an expected picture: expected(x, y) < 0 means untouched.
inline void expect_buffer(const std::function<int(int, int)> &expected) {
    int bad = 0;
    for (int y = 0; y < 200 && bad < 5; ++y)
        for (int x = 0; x < 320 && bad < 5; ++x) {
            const int e = expected(x, y);
            const int want = e < 0 ? 0xEE : e;
            if (px(x, y) != want) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(px(x, y)) << ", want " << want;
                ++bad;
            }
        }
}

// A program's four division addresses: mirrored rows and columns, normal
// rows and columns.
struct ProgDivs {
    const char *prog;
    uint32_t div[4];
};

// The row of `prog` in a table of rows that begin with the program's name.
template <class T, size_t N>
const T &by_prog(const T (&rows)[N], const char *prog) {
    for (const T &r : rows)
        if (!std::strcmp(r.prog, prog)) return r;
    ADD_FAILURE() << "no row for " << prog;
    return rows[0];
}

// The program's registration enters the copy at its entry, under its name,
// as no interrupt handler.
inline void expect_registered(const BlitRow &r, uint32_t image) {
    CpuContext c;
    gh_reset(&c);
    gh_register(r.prog);
    const FarEntry *f = far_find_key(image);
    ASSERT_NE(f, nullptr) << r.prog;
    char name[32];
    std::snprintf(name, sizeof name, "f_%s_%04X_%04X", r.prog, r.seg, r.off);
    EXPECT_STREQ(f->name, name);
    EXPECT_EQ(f->flags, 0u);
}

// The poll log of a draw of `rows` rows of `cols` columns: each row's poll,
// then one per column.
inline void expect_poll_order(uint32_t row_poll, uint32_t col_poll, int rows, int cols) {
    ASSERT_EQ(count('p'), rows + rows * cols);
    size_t i = 0;
    for (int row = 0; row < rows; ++row) {
        EXPECT_EQ(g_events[i++].poll, row_poll) << "row " << row;
        for (int col = 0; col < cols; ++col) EXPECT_EQ(g_events[i++].poll, col_poll) << "row " << row;
    }
}

// Each of the four divisions (mirrored rows, mirrored columns, normal rows,
// normal columns) of every copy faults at entry + its distance: `run` makes
// division `loop` of copy `r` divide by 0.
template <size_t N>
void expect_div_faults(const BlitRow (&rows)[N], uint32_t (*image_of)(const BlitRow &), const uint32_t (&delta)[4],
                       void (*run)(const BlitRow &, int)) {
    for (const BlitRow &r : rows)
        for (int loop = 0; loop < 4; ++loop) {
            char text[64];
            std::snprintf(text, sizeof text, "recomp fault 2 \\(div16\\) at image %05X", image_of(r) + delta[loop]);
            GH_EXPECT_FAULT_MATCHES(run(r, loop), text) << r.prog << " loop " << loop;
        }
}

}  // namespace gfx
