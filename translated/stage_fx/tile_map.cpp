// The stages' tile-map backgrounds: map lines of tile numbers, each number an
// item of the background bank, laid on the grid of item 0's width and height
// and handed one by one to the drawing library's corner entries.
//
//   row form:    line r is the row 200 - (r + 1) h + (scroll mod h) from the
//                bottom up, tile c at x = c w; 200 / h + 1 rows
//   column form: line c is the column at x = c w - scroll, tile d at
//                y = 200 - (d + 1) h; 320 / w + 1 columns
//
// Line n of the map is the 5-byte record at g_tile_map + 5 n: a count byte
// and the far pointer to its tile numbers; the pass shows lines F to F + N - 1
// with F the first-line word at DS:0048h. A tile number at or above the bank's
// count is an empty cell (compared signed in the second and third stages'
// builds, unsigned in the later ones). Items whose third word is below 25 go
// to the opaque entry, the others to the one that leaves colour 0 out.
//
// The map table holds a fixed number of lines; a line index at or past its
// end (or below 0) is drawn as an empty line instead of reading the records
// that lie behind the table. A zero grid size from the background bank
// ends the run at the bound, naming the bank (loader_require_size); any
// other is the divide fault there, as the guest faults.
//
// SI counts the lines on screen, DI the cells of a line. The opaque branch
// reads the map and the scroll through the first pair of words, the other
// branch through the second.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"
#include "translated/loader/loader.h"

namespace {

struct TileCopy {
    RecompAt at;
    uint16_t bank_word, map_word, count_word, scroll_word, map_word_b, scroll_word_b;
    uint16_t bank, map, count, scroll;  // far offsets of g_tile_bank, g_tile_map, the tile count, the scroll
    uint16_t lines;                     // lines of the map table
    uint16_t opaque_seg, opaque_off, corner_seg, corner_off;
    uint16_t signed_count;              // 1: the tile-number test against the count is signed
    uint16_t cycle_seg, cycle_off;      // the palette cycling called three times after the pass; 0, 0: none
};

enum : uint16_t { FIRST_LINE = 0x0048, LINE = 5, ITEM = 10, OPAQUE_BELOW = 25, SCREEN_W = 320, SCREEN_H = 200 };

// Return offsets of the calls and image offsets of the divisions, from the entry.
struct FormSites {
    uint16_t ret_opaque, ret_corner;
    uint16_t div_bound, div_scroll;
};
const FormSites kRowSites = {0x0104, 0x017C, 0x0024, 0x00DC};
const FormSites kColumnSites = {0x00FA, 0x016C, 0x0024, 0x0000};
const uint16_t kCycleRets[3] = {0x01A1, 0x01B2, 0x01C3};
const uint16_t kCycles[3][3] = {{1, 192, 207}, {0, 208, 223}, {1, 224, 239}};

// ES:BX = item `n` of the bank (through the bank's word).
void bank_item(CpuContext *c, uint8_t *fl, const TileCopy *k, uint16_t n) {
    far_es(c, k->bank_word);
    c->BX = add16(fl, mem_rd16(c->ES, k->bank), imul16_2(fl, n, ITEM), 0);
    c->ES = mem_rd16(c->ES, (uint16_t)(k->bank + 2));
}

uint16_t item0(CpuContext *c, uint8_t *fl, const TileCopy *k, uint16_t field) {
    bank_item(c, fl, k, 0);
    return mem_rd16(c->ES, (uint16_t)(c->BX + field));
}

// ES:BX = the record of map line F + SI (through `word`); returns its count,
// 0 for a line outside the table.
uint16_t map_line(CpuContext *c, uint8_t *fl, const TileCopy *k, uint16_t word) {
    const uint16_t line = add16(fl, mem_rd16(c->DS, FIRST_LINE), c->SI, 0);
    far_es(c, word);
    c->BX = add16(fl, mem_rd16(c->ES, k->map), imul16_2(fl, line, LINE), 0);
    c->ES = mem_rd16(c->ES, (uint16_t)(k->map + 2));
    if (line >= k->lines) return 0;
    return mem_rd8(c->ES, c->BX);
}

// Tile number DI of map line F + SI (through `word`).
uint16_t tile_number(CpuContext *c, uint8_t *fl, const TileCopy *k, uint16_t word) {
    map_line(c, fl, k, word);
    const uint16_t off = mem_rd16(c->ES, (uint16_t)(c->BX + 1));
    c->ES = mem_rd16(c->ES, (uint16_t)(c->BX + 3));
    return mem_rd8(c->ES, (uint16_t)(off + c->DI));
}

// N: `extent` / the grid size + 1, an unsigned division of DX:AX.
uint16_t lines_on_screen(CpuContext *c, uint8_t *fl, const TileCopy *k, bool rows) {
    const uint16_t size = item0(c, fl, k, rows ? 2 : 0);
    loader_require_size(c->ES, c->BX, rows ? 2 : 0, size);
    c->AX = rows ? SCREEN_H : SCREEN_W;
    c->DX = 0;
    rt_flags_put(c, fl);
    div16(c, size, recomp_image(k->at, (rows ? kRowSites : kColumnSites).div_bound));
    return inc16(fl, c->AX);
}

// Cell DI of line SI: its tile drawn through the entry its kind selects.
void draw_cell(CpuContext *c, uint8_t *fl, const TileCopy *k, bool rows) {
    const FormSites &s = rows ? kRowSites : kColumnSites;
    const uint16_t t = tile_number(c, fl, k, k->map_word);
    cmp16(fl, t, far_rd16(c, k->count_word, k->count));
    if (k->signed_count ? cc_ge(fl) : cc_ae(fl)) return;
    bank_item(c, fl, k, t);
    cmp16(fl, mem_rd16(c->ES, (uint16_t)(c->BX + 4)), OPAQUE_BELOW);
    const bool opaque = cc_b(fl);
    const uint16_t map_word = opaque ? k->map_word : k->map_word_b;
    const uint16_t scroll_word = opaque ? k->scroll_word : k->scroll_word_b;

    const uint16_t w = item0(c, fl, k, 0), h = item0(c, fl, k, 2);
    const uint16_t scroll = far_rd16(c, scroll_word, k->scroll);
    uint16_t x, y;
    if (rows) {
        c->AX = scroll;
        c->DX = 0;
        rt_flags_put(c, fl);
        div16(c, h, recomp_image(k->at, s.div_scroll));
        y = add16(fl, sub16(fl, SCREEN_H, imul16_2(fl, inc16(fl, c->SI), h), 0), c->DX, 0);
        x = imul16_2(fl, c->DI, w);
    } else {
        x = sub16(fl, imul16_2(fl, c->SI, w), scroll, 0);
        y = sub16(fl, SCREEN_H, imul16_2(fl, inc16(fl, c->DI), h), 0);
    }
    c->AX = 0;
    push16(c, c->AX);  // not mirrored
    bank_item(c, fl, k, tile_number(c, fl, k, map_word));
    push16(c, c->ES);
    push16(c, c->BX);
    push16(c, y);
    push16(c, x);
    if (opaque)
        rt_call_far_fl(c, fl, nullptr, k->opaque_seg, k->opaque_off, recomp_cs(k->at), recomp_off(k->at, s.ret_opaque));
    else
        rt_call_far_fl(c, fl, nullptr, k->corner_seg, k->corner_off, recomp_cs(k->at), recomp_off(k->at, s.ret_corner));
    rt_add_sp(c, fl, 10);
}

void tile_pass(CpuContext *c, const TileCopy *k, bool rows) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        cmp16(fl, c->SI, lines_on_screen(c, fl, k, rows));
        if (cc_ae(fl)) break;
        for (c->DI = 0;; c->DI = inc16(fl, c->DI)) {
            cmp16(fl, c->DI, map_line(c, fl, k, k->map_word));
            if (!cc_l(fl)) break;
            draw_cell(c, fl, k, rows);
        }
    }
    if (k->cycle_seg || k->cycle_off) {
        for (int i = 0; i < 3; ++i) {
            for (int a = 2; a >= 0; --a) {
                c->AX = kCycles[i][a];
                push16(c, c->AX);
            }
            rt_call_far_fl(c, fl, nullptr, k->cycle_seg, k->cycle_off, recomp_cs(k->at), recomp_off(k->at, kCycleRets[i]));
            rt_add_sp(c, fl, 6);
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void tile_rows_body(CpuContext *c, const TileCopy *k) { tile_pass(c, k, true); }
void tile_columns_body(CpuContext *c, const TileCopy *k) { tile_pass(c, k, false); }

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TileCopy, tile_rows_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/tile_rows.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TileCopy, tile_columns_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/tile_columns.inc"
#undef RECOMP_COPY
