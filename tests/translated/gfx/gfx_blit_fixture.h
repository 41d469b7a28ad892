// Fixture of the stage build's two clipped sprite blits: the copy rows, a
// BankItem written by the test, the window in a segment of its own reached
// through the copy's window words, and the work variables preset to marks so
// that a test sees which ones a call wrote.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "runtime/far.h"
#include "tests/support/word_decoys.h"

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
// With the ten work variables, the variables a word can serve: the back
// buffer and the window's four edges.
enum { V_BUFFER = 10, V_CLIP_LEFT, V_CLIP_RIGHT, V_CLIP_TOP, V_CLIP_BOTTOM, V_COUNT };

// A DGROUP word and the one variable it serves.
struct WordVar {
    uint16_t word;
    int var;
};

// Where each work variable is read back from: VARS, or its own paragraph
// once spread_by_variable() has given every variable one.
inline uint16_t g_var_seg[V_COUNT];
inline WordDecoys g_blit_put;
inline uint16_t var_para(int v) { return (uint16_t)(0x6100 + 0xE0 * v); }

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
    for (uint16_t &seg : g_var_seg) seg = VARS;
    for (uint16_t off : r.v) {
        mem_wr16(VARS, off, MARK);
        mem_wr16(VARS, (uint16_t)(off + 2), MARK);
    }
}

inline uint16_t var(const BlitRow &r, int v) { return mem_rd16(g_var_seg[v], r.v[v]); }
inline uint8_t var8(const BlitRow &r, int v) { return mem_rd8(g_var_seg[v], r.v[v]); }

// Every variable on a paragraph of its own, and the words that serve it
// (`words`) naming that paragraph: the work variables marked, the back
// buffer on BUFFER:0000, the window `w`; behind every other variable's
// paragraph a decoy at the same offset (another mark, another buffer, other
// edges). The words of one variable share its paragraph: the routine writes
// a variable through one of them and reads it back through another.
inline void spread_by_variable(CpuContext *c, const BlitRow &r, const std::vector<WordVar> &words, Window w) {
    uint16_t off[V_COUNT];
    int bytes[V_COUNT];
    uint32_t val[V_COUNT], decoy[V_COUNT];
    for (int v = 0; v < V_BUFFER; ++v) {
        off[v] = r.v[v];
        bytes[v] = v == V_PIXEL ? 1 : (v == V_DEST || v == V_DEST_ROW || v == V_SRC_ROW) ? 4 : 2;
        val[v] = (uint32_t)MARK << 16 | MARK;
        decoy[v] = val[v] ^ 0xA5A5A5A5u;
    }
    off[V_BUFFER] = r.buffer, bytes[V_BUFFER] = 4;
    val[V_BUFFER] = (uint32_t)BUFFER << 16, decoy[V_BUFFER] = (uint32_t)DECOY << 16 | DECOY;
    const int16_t edge[4] = {w.left, w.right, w.top, w.bottom};
    for (int e = 0; e < 4; ++e) {
        off[V_CLIP_LEFT + e] = (uint16_t)(r.clip + 2 * e), bytes[V_CLIP_LEFT + e] = 2;
        val[V_CLIP_LEFT + e] = (uint16_t)edge[e], decoy[V_CLIP_LEFT + e] = (uint16_t)(edge[e] ^ 0x00A5);
    }
    g_blit_put.clear();
    for (int v = 0; v < V_COUNT; ++v)
        for (int p = 0; p < V_COUNT; ++p)
            if (p != v) g_blit_put.value(var_para(p), off[v], bytes[v], decoy[v], true);
    for (int v = 0; v < V_COUNT; ++v) g_blit_put.value(var_para(v), off[v], bytes[v], val[v], false);
    for (const WordVar &x : words) mem_wr16(c->DS, x.word, var_para(x.var));
    for (int v = 0; v < V_COUNT; ++v) g_var_seg[v] = var_para(v);
}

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

// The four divisions of a copy, in the order of the distances below; a case
// per division, so that the four run as processes of their own.
inline const char *const kDivNames[4] = {"MirroredRows", "MirroredColumns", "NormalRows", "NormalColumns"};
inline std::string div_name(const ::testing::TestParamInfo<int> &info) { return kDivNames[info.param]; }

// Division `loop` (mirrored rows, mirrored columns, normal rows, normal
// columns) of every copy faults at entry + its distance: `run` makes
// division `loop` of copy `r` divide by 0. Each fault's child is forked
// where it stands rather than started afresh: the start-up of the whole test
// binary costs far more than the draw, above all under the sanitizers, and
// no other thread runs here that a fork could leave in a lock.
template <size_t N>
void expect_div_faults(const BlitRow (&rows)[N], uint32_t (*image_of)(const BlitRow &), const uint32_t (&delta)[4],
                       void (*run)(const BlitRow &, int), int loop) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const BlitRow &r : rows) {
        char text[64];
        std::snprintf(text, sizeof text, "do2: recomp fault 2 \\(div16\\) at image %05X", image_of(r) + delta[loop]);
        GH_EXPECT_FAULT_MATCHES(run(r, loop), text) << r.prog << " loop " << loop;
    }
}

}  // namespace gfx
