// Fixture of the text renderer tests: a copy as its program lays it out, a
// font in guest memory, recording fakes for the C library and the drawers.
//
// The font: every byte of the ASCII segment says which glyph it belongs to
// (glyph n is filled with n, the bytes before the set with negative numbers),
// and every byte of each jamo segment is a function of its kind and its
// offset, so a cell shows exactly which glyph bytes went into it. The three
// glyph-number maps give each code a distinct number. The C-library fakes run
// the real shims; the drawer fakes keep x, y, colour and the glyph bytes (or
// the cell's bytes) as they are at the call, and leave BX, CX = 0 and DX = the
// colour as the drawers do.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/crt_shim.h"
#include "runtime/far.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/text/text_figures.h"
#include "tests/translated/text/text_figures_later.h"
#include "translated/framework/recomp_family.h"

namespace text {

// A copy list row, every value in a field.
struct Row {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t crt, fstrlen, fmemmove, fmemset, glyph_seg, glyph_off, cell_seg, cell_off, w0, ascii;
    uint16_t code_bytes, code_fields, final_present, initial_set, final_set, initial_glyphs, medial_glyphs,
        final_glyphs, cell, cell_para, initial_map, medial_map, final_map;
    uint16_t blank_controls;
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const Row kRows16[] = {
#include "tests/translated/text/figures/first16.inc"
};
inline const Row kRows24[] = {
#include "tests/translated/text/figures/first24.inc"
};
inline const Row kSecondRows16[] = {
#include "tests/translated/text/figures/second16.inc"
};
inline const Row kSecondRows24[] = {
#include "tests/translated/text/figures/second24.inc"
};
inline const Row kThirdRows16[] = {
#include "tests/translated/text/figures/third16.inc"
};
inline const Row kThirdRows24[] = {
#include "tests/translated/text/figures/third24.inc"
};
#undef RECOMP_COPY

// The three forms: the first (x, y, colour, text), the second with a count
// and a later colour, the third with a stop byte.
enum Form { FIRST = 1, SECOND, THIRD };

template <class T>
struct Span {
    const T *begin_, *end_;
    const T *begin() const { return begin_; }
    const T *end() const { return end_; }
    size_t size() const { return (size_t)(end_ - begin_); }
};
template <class T, size_t N>
Span<T> span(const T (&a)[N]) {
    return {a, a + N};
}

inline Span<Row> rows(int form, int size) {
    if (form == SECOND) return size == 16 ? span(kSecondRows16) : span(kSecondRows24);
    if (form == THIRD) return size == 16 ? span(kThirdRows16) : span(kThirdRows24);
    return size == 16 ? span(kRows16) : span(kRows24);
}

inline Span<Figures> figures(int form) {
    return form == SECOND ? span(kSecondFigures) : form == THIRD ? span(kThirdFigures) : span(kFigures);
}

// A copy: its row and its figures.
struct Copy {
    const Row *row;
    const Figures *fig;
    int size;
    int form = FIRST;
    uint16_t glyph() const { return size == 16 ? 32 : 72; }
    uint16_t ascii_bytes() const { return size == 16 ? 16 : 48; }
    uint16_t far_seg() const { return rt_seg(row->cell_para); }
    uint16_t word(Word w) const { return fig->words[w]; }
    // The three maps where the program's figures put them.
    const MapFigures *maps() const {
        for (const MapFigures &m : kMapFigures)
            if (std::strcmp(m.prog, row->prog) == 0) return &m;
        return nullptr;
    }
    uint16_t initial_map() const { return maps() ? maps()->initial : row->initial_map; }
    uint16_t medial_map() const { return maps() ? maps()->medial : row->medial_map; }
    uint16_t final_map() const { return maps() ? maps()->final : row->final_map; }
    uint32_t poll(Poll p) const { return fig->polls[p]; }
};

// Whether the program carries the renderer of this form and size.
inline bool carries(const char *prog, int size, int form) {
    for (const Row &r : rows(form, size))
        if (std::strcmp(r.prog, prog) == 0) return true;
    return false;
}

inline Copy copy(const char *prog, int size, int form = FIRST) {
    Copy k{nullptr, nullptr, size, form};
    for (const Row &r : rows(form, size))
        if (std::strcmp(r.prog, prog) == 0) k.row = &r;
    for (const Figures &f : figures(form))
        if (f.size == size && std::strcmp(f.prog, prog) == 0) k.fig = &f;
    if (!k.row || !k.fig) ADD_FAILURE() << "no copy " << prog << " " << size << " form " << form;
    return k;
}

// Every copy of every form.
inline std::vector<Copy> all_copies() {
    std::vector<Copy> out;
    for (int form : {FIRST, SECOND, THIRD})
        for (const Figures &f : figures(form)) out.push_back(copy(f.prog, f.size, form));
    return out;
}

// Where the fixture keeps the font, the code word and the strings.
constexpr uint16_t ASCII_SEG = 0x3000, ASCII_OFF = 0x0800;
constexpr uint16_t INITIAL_SEG = 0x4000, MEDIAL_SEG = 0x5000, FINAL_SEG = 0x6000;
constexpr uint16_t INITIAL_OFF = 0x0100, MEDIAL_OFF = 0x0200, FINAL_OFF = 0x0300;
constexpr uint16_t CODE_SEG = 0x7000, CODE_OFF = 0x0020;
constexpr uint16_t STRING_SEG = 0x7100, STRING_OFF = 0x0040;
// A paragraph no word of the copy holds: words that the copy must not use point here.
constexpr uint16_t STRAY_SEG = 0x9000;

enum Kind { INITIAL, MEDIAL, FINAL };

// The byte at an offset of a jamo segment.
inline uint8_t jamo_byte(Kind kind, uint16_t off) {
    return (uint8_t)(off * 7 + (off >> 8) * 13 + kind * 0x55 + 1);
}

// The glyph number the ASCII segment holds at an offset (signed, as the glyph
// of a byte below 20h lies before the set), for glyphs of `size` bytes.
inline uint8_t ascii_byte(uint16_t off, uint16_t size) {
    const int d = (int16_t)(uint16_t)(off - ASCII_OFF);
    return (uint8_t)(d >= 0 ? d / size : -((-d + size - 1) / size));
}

// The maps: distinct glyph numbers for the 32 codes of each jamo.
inline int8_t map_entry(Kind kind, int code) {
    static const int mul[3] = {5, 7, 3}, add[3] = {3, 1, 2};
    return (int8_t)((code * mul[kind] + add[kind]) & 31);
}

// ---- the fakes' log -----------------------------------------------------------

enum Fn { F_FSTRLEN, F_FMEMSET, F_FMEMMOVE, F_GLYPH, F_CELL };

struct Call {
    int fn;
    uint16_t ret_off, ret_seg;
    uint16_t args[6];
    CpuContext regs;    // at entry
    uint8_t bytes[72];  // glyph drawer: the glyph; cell drawer: the cell
};

constexpr int LOG = 256;
inline Call g_calls[LOG];
inline int g_call_count;
inline Copy g_copy;

inline Call *record(int fn, CpuContext *c) {
    Call *k = &g_calls[g_call_count < LOG ? g_call_count : LOG - 1];
    ++g_call_count;
    k->fn = fn;
    k->ret_off = mem_rd16(c->SS, c->SP);
    k->ret_seg = mem_rd16(c->SS, (uint16_t)(c->SP + 2));
    for (int i = 0; i < 6; ++i) k->args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    k->regs = *c;
    std::memset(k->bytes, 0, sizeof k->bytes);
    return k;
}

inline void fake_fstrlen(CpuContext *c) {
    record(F_FSTRLEN, c);
    s_fstrlen(c);
}
inline void fake_fmemset(CpuContext *c) {
    record(F_FMEMSET, c);
    s_fmemset(c);
}
inline void fake_fmemmove(CpuContext *c) {
    record(F_FMEMMOVE, c);
    s_fmemmove(c);
}

inline void drawer_done(CpuContext *c, const Call *k) {
    c->AX = 0xA5A5;
    c->BX = c->CX = 0;
    c->DX = k->args[2];
    c->SP = (uint16_t)(c->SP + 4);
}

inline void fake_glyph(CpuContext *c) {
    Call *k = record(F_GLYPH, c);
    for (int i = 0; i < g_copy.ascii_bytes(); ++i) k->bytes[i] = mem_rd8(k->args[4], (uint16_t)(k->args[3] + i));
    drawer_done(c, k);
}

inline void fake_cell(CpuContext *c) {
    Call *k = record(F_CELL, c);
    for (int i = 0; i < g_copy.glyph(); ++i)
        k->bytes[i] = mem_rd8(g_copy.far_seg(), (uint16_t)(g_copy.row->cell + i));
    drawer_done(c, k);
}

inline int count(int fn) {
    int n = 0;
    for (int i = 0; i < g_call_count && i < LOG; ++i) n += g_calls[i].fn == fn;
    return n;
}

inline const Call *nth(int fn, int which) {
    for (int i = 0; i < g_call_count && i < LOG; ++i)
        if (g_calls[i].fn == fn && which-- == 0) return &g_calls[i];
    return nullptr;
}

// The i-th call of either drawer, in the order made.
inline const Call *drawer_call(int i) {
    int seen = 0;
    for (int n = 0; n < g_call_count && n < LOG; ++n)
        if ((g_calls[n].fn == F_GLYPH || g_calls[n].fn == F_CELL) && seen++ == i) return &g_calls[n];
    return nullptr;
}

// ---- the machine of one test --------------------------------------------------------

inline void fill_segment(uint16_t seg, uint8_t (*byte)(uint16_t, uint16_t), uint16_t arg) {
    std::vector<uint8_t> buf(65536);
    for (unsigned o = 0; o < 65536; ++o) buf[o] = byte((uint16_t)o, arg);
    mem_write_block(seg, 0, buf.data(), buf.size());
}

// Fresh machine with the copy's program registered behind the fakes; DS the
// harness DGROUP, whose copy words hold the far data paragraph (every other
// word of the copy's range a stray paragraph); the far pointers set; the set
// bytes at initial set 4, final set 1, g_final_present 0EEh; the cell 0CCh.
inline void start(CpuContext *c, const Copy &k) {
    gh_reset(c);
    g_call_count = 0;
    g_copy = k;
    const Row &r = *k.row;
    far_register(r.crt, r.fstrlen, fake_fstrlen, "_fstrlen");
    far_register(r.crt, r.fmemset, fake_fmemset, "_fmemset");
    far_register(r.crt, r.fmemmove, fake_fmemmove, "_fmemmove");
    // The drawers of every renderer of the program (the other size's too).
    for (int form : {FIRST, SECOND, THIRD})
        for (int size : {16, 24})
            for (const Row &o : rows(form, size))
                if (std::strcmp(o.prog, r.prog) == 0) {
                    far_register(o.glyph_seg, o.glyph_off, fake_glyph, "glyph drawer");
                    far_register(o.cell_seg, o.cell_off, fake_cell, "cell drawer");
                }
    gh_register(r.prog);
    for (int i = -8; i < 0x80; i += 2) mem_wr16(c->DS, (uint16_t)(k.word(W_ASCII) + i), STRAY_SEG);
    for (int w = 0; w < WORDS; ++w) mem_wr16(c->DS, k.word((Word)w), k.far_seg());
    const uint16_t f = k.far_seg();
    auto ptr = [f](uint16_t at, uint16_t seg, uint16_t off) {
        mem_wr16(f, at, off);
        mem_wr16(f, (uint16_t)(at + 2), seg);
    };
    ptr(r.ascii, ASCII_SEG, ASCII_OFF);
    ptr(r.code_bytes, CODE_SEG, CODE_OFF);
    ptr(r.code_fields, CODE_SEG, CODE_OFF);
    ptr(r.initial_glyphs, INITIAL_SEG, INITIAL_OFF);
    ptr(r.medial_glyphs, MEDIAL_SEG, MEDIAL_OFF);
    ptr(r.final_glyphs, FINAL_SEG, FINAL_OFF);
    mem_wr8(f, r.initial_set, 4);
    mem_wr8(f, r.final_set, 1);
    mem_wr8(f, r.final_present, 0xEE);
    for (int i = 0; i < 72; ++i) mem_wr8(f, (uint16_t)(r.cell + i), 0xCC);
    for (int code = 0; code < 32; ++code) {
        mem_wr8(c->DS, (uint16_t)(k.initial_map() + code), (uint8_t)map_entry(INITIAL, code));
        mem_wr8(c->DS, (uint16_t)(k.medial_map() + code), (uint8_t)map_entry(MEDIAL, code));
        mem_wr8(c->DS, (uint16_t)(k.final_map() + code), (uint8_t)map_entry(FINAL, code));
    }
    fill_segment(ASCII_SEG, ascii_byte, k.ascii_bytes());
    fill_segment(INITIAL_SEG, [](uint16_t o, uint16_t) { return jamo_byte(INITIAL, o); }, 0);
    fill_segment(MEDIAL_SEG, [](uint16_t o, uint16_t) { return jamo_byte(MEDIAL, o); }, 0);
    fill_segment(FINAL_SEG, [](uint16_t o, uint16_t) { return jamo_byte(FINAL, o); }, 0);
}

// The string at STRING_SEG:STRING_OFF, NUL-terminated.
inline void put_string(std::initializer_list<uint8_t> bytes) {
    uint16_t o = STRING_OFF;
    for (uint8_t b : bytes) mem_wr8(STRING_SEG, o++, b);
    mem_wr8(STRING_SEG, o, 0);
}

// The second form's render(x, y, colour, string, count, later) and the third
// form's render(x, y, colour, string, stop) through the far-call table.
inline void render_counted(CpuContext *c, const Copy &k, uint16_t x, uint16_t y, uint16_t colour, uint16_t count,
                           uint16_t later) {
    g_copy = k;
    gh_push_args(c, {x, y, colour, STRING_OFF, STRING_SEG, count, later});
    gh_far_call(c, k.row->seg, k.row->off);
}
inline void render_to_stop(CpuContext *c, const Copy &k, uint16_t x, uint16_t y, uint16_t colour, uint16_t stop) {
    g_copy = k;
    gh_push_args(c, {x, y, colour, STRING_OFF, STRING_SEG, stop});
    gh_far_call(c, k.row->seg, k.row->off);
}

// A colour the tests never pass as the colour.
constexpr uint16_t LATER_COLOUR = 0x7E7E;

// render(x, y, colour, string) through the far-call table; the second form
// with a count that never runs out, the third with a stop byte 00h, so every
// form draws the whole string in the colour.
inline void render(CpuContext *c, const Copy &k, uint16_t x, uint16_t y, uint16_t colour) {
    if (k.form == SECOND) return render_counted(c, k, x, y, colour, 0xFFFF, LATER_COLOUR);
    if (k.form == THIRD) return render_to_stop(c, k, x, y, colour, 0);
    g_copy = k;
    gh_push_args(c, {x, y, colour, STRING_OFF, STRING_SEG});
    gh_far_call(c, k.row->seg, k.row->off);
}

// The _fstrlen calls for a string of n characters: one more than the
// characters where the length is taken before every character, else one.
inline int fstrlen_calls(const Copy &k, int n) { return k.form == THIRD ? 1 : n + 1; }

// The x argument slot after the call.
inline uint16_t x_slot(const CpuContext &c) { return mem_rd16(c.SS, c.SP); }

// The G bytes of a jamo glyph as the copy's geometry places it: set s,
// glyph number n (signed), offsets wrapping in the segment; `past` bytes on
// for a glyph pointer that points past the fixture's sets.
inline std::vector<uint8_t> jamo(const Copy &k, Kind kind, int set, int n, uint16_t past = 0) {
    static const int per_set[3] = {19, 21, 27};
    static const uint16_t base[3] = {INITIAL_OFF, MEDIAL_OFF, FINAL_OFF};
    const uint16_t g = k.glyph();
    std::vector<uint8_t> out(g);
    const uint16_t at = (uint16_t)(base[kind] + past + set * per_set[kind] * g + n * g);
    for (int i = 0; i < g; ++i) out[i] = jamo_byte(kind, (uint16_t)(at + i));
    return out;
}

inline std::vector<uint8_t> zeros(const Copy &k) { return std::vector<uint8_t>(k.glyph(), 0); }

inline std::vector<uint8_t> operator|(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    for (size_t i = 0; i < a.size(); ++i) a[i] |= b[i];
    return a;
}

// The cell bytes a cell drawer call saw.
inline std::vector<uint8_t> drawn(const Copy &k, const Call *call) {
    return call ? std::vector<uint8_t>(call->bytes, call->bytes + k.glyph()) : std::vector<uint8_t>();
}

// The cell as it is now.
inline std::vector<uint8_t> cell_now(const Copy &k) {
    std::vector<uint8_t> out(k.glyph());
    for (int i = 0; i < k.glyph(); ++i) out[i] = mem_rd8(k.far_seg(), (uint16_t)(k.row->cell + i));
    return out;
}

inline uint8_t far8(const Copy &k, uint16_t at) { return mem_rd8(k.far_seg(), at); }

// The polls made at one address.
inline int polls_at(uint32_t addr) {
    int n = 0;
    for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) n += g_gh_polls[i].addr == addr;
    return n;
}

// Makes every poll point poll, so the log shows each.
inline void poll_every_point() {
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
}

// The copies the behaviour tests run: one 16- and one 24-pixel copy of the
// stage build, and the scene copy.
struct Pick {
    const char *prog;
    int size;
    int form = FIRST;
};
inline const Pick kPicks[] = {{"st6", 16}, {"st6", 24}, {"vis5", 16}, {"pro3", 16}};

// The copies the composition tests run: the first form's picks and one copy
// of every other form and size.
inline const Pick kComposePicks[] = {{"st6", 16},          {"st6", 24},         {"vis5", 16},
                                     {"st22", 16, SECOND}, {"st6", 24, SECOND}, {"st5", 16, THIRD},
                                     {"st2", 24, THIRD}, {"pro4", 24},
                                     {"pro4", 16, SECOND}, {"pro3", 24, THIRD}};

// The second and third forms' behaviour tests: a copy of each size from each
// of the two tables that list the copies, and one of the prologue build.
inline const Pick kSecondPicks[] = {{"st22", 16, SECOND}, {"st6", 16, SECOND}, {"st3", 24, SECOND},
                                    {"st5", 24, SECOND},  {"pro3", 16, SECOND}, {"pro4", 24, SECOND}};
inline const Pick kThirdPicks[] = {{"st32", 16, THIRD}, {"st63", 16, THIRD}, {"st3", 24, THIRD},
                                   {"st4", 24, THIRD},  {"pro4", 16, THIRD}, {"pro3", 24, THIRD},
                                   {"epil", 16, THIRD}, {"start", 16, THIRD}, {"vis4", 24, THIRD},
                                   {"score", 24, THIRD}};

// A fresh machine for one copy.
inline Copy begin(CpuContext *c, const char *prog, int size, int form = FIRST) {
    const Copy k = copy(prog, size, form);
    start(c, k);
    return k;
}

// Runs body(k, c) once for each copy of the list, each on a fresh machine.
template <class F, size_t N>
void for_each_of(const Pick (&picks)[N], F &&body) {
    for (const Pick &p : picks) {
        SCOPED_TRACE(testing::Message() << p.prog << " " << p.size << " form " << p.form);
        CpuContext c;
        const Copy k = begin(&c, p.prog, p.size, p.form);
        body(k, c);
    }
}

template <class F>
void for_each_pick(F &&body) {
    for_each_of(kPicks, body);
}

}  // namespace text
