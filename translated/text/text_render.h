// What the graphics and text library's text renderers share: the copy record
// of every renderer copy, the argument slots, and the steps each renderer
// runs for one character.
//
// Every renderer takes (x, y, colour, char far *text, ...) and draws the text
// one character at a time: a byte below 80h as an ASCII glyph of the loaded
// set through the glyph drawer, a byte of 80h or more with the byte after it
// as a Johab syllable composed in the work cell (hangul.h) and drawn by the
// cell drawer. The running x lives in its argument slot. The forms differ in
// how they walk the string (text_first.cpp, text_second.cpp, text_third.cpp).
#pragma once

#include <cstdint>

#include "translated/text/hangul.h"

// One renderer copy: the program's C library, drawers and far variables.
// Every renderer of a program has a row of this shape.
struct TextCopy {
    RecompAt at;
    uint16_t crt_seg, fstrlen, fmemmove, fmemset;
    uint16_t glyph_seg, glyph_off;  // ASCII glyph drawer
    uint16_t cell_seg, cell_off;    // cell drawer
    uint16_t w0;                    // DGROUP word of g_ascii_glyphs; the step's words follow it
    uint16_t ascii_glyphs;          // far offset of g_ascii_glyphs
    HangulVars vars;
    uint16_t blank_controls;        // 1: bytes 01h-1Fh draw nothing (text_blank_control)
};

// A copy row's values (in the lists' own column order) as a TextCopy's
// initialiser after its entry: the Hangul variables braced as the HangulVars
// they fill.
#define TEXT_COPY_VALUES(crt_seg, fstrlen, fmemmove, fmemset, glyph_seg, glyph_off, cell_seg, cell_off, w0,            \
                         ascii_glyphs, code_bytes, code_fields, final_present, initial_set, final_set, initial_glyphs, \
                         medial_glyphs, final_glyphs, cell, cell_para, initial_map, medial_map, final_map,             \
                         blank_controls)                                                                               \
    crt_seg, fstrlen, fmemmove, fmemset, glyph_seg, glyph_off, cell_seg, cell_off, w0, ascii_glyphs,                   \
        {code_bytes, code_fields, final_present, initial_set, final_set, initial_glyphs, medial_glyphs,                \
         final_glyphs, cell, cell_para, initial_map, medial_map, final_map},                                           \
        blank_controls

// What the 16- and 24-pixel builds of one form do differently, as distances
// from the entry where it is code layout.
struct TextSize {
    const HangulGeometry *geometry;
    HangulLayout step;
    HangulWords words;  // distances of the step's DGROUP words from w0
    uint16_t ascii_glyph_bytes;
    uint16_t ascii_advance, cell_advance;
    uint16_t ret_fstrlen, ret_glyph, ret_cell;
};

// Argument slots. The second form adds a count and a later colour, the third
// a stop byte, above the text.
enum : int { ARG_X = 6, ARG_Y = 8, ARG_COLOUR = 10, ARG_TEXT = 12, ARG_COUNT = 16, ARG_LATER = 18, ARG_STOP = 16 };

// The step's site for this copy and size.
HangulSite text_site(const TextCopy *k, const TextSize *z);

// The string byte at SI: BX the offset, CX and ES the segment, AX the byte
// zero-extended.
uint16_t text_byte(CpuContext *c);

// The ASCII glyph of the byte at SI, read again: its far pointer (offset
// word of g_ascii_glyphs + (c - 20h) x glyph bytes) pushed segment first.
void text_push_ascii_glyph(CpuContext *c, uint8_t *fl, const TextCopy *k, const TextSize *z);

// Bytes 01h-1Fh have no glyph in the set. For a copy whose row asks for it,
// such a byte at SI draws nothing: x only advances as for an ASCII glyph and
// the result is true. Otherwise (and for every other byte) it does nothing
// and returns false, and the byte takes the ASCII path.
bool text_blank_control(CpuContext *c, uint8_t *fl, const TextCopy *k, const TextSize *z);

// The ASCII glyph drawer on the glyph pushed, and x advanced.
void text_draw_ascii(CpuContext *c, uint8_t *fl, const TextCopy *k, const TextSize *z);

// The cell drawer on the composed cell, and x advanced.
void text_draw_cell(CpuContext *c, uint8_t *fl, const TextCopy *k, const TextSize *z);

// The DI moves some builds make through their frame: BP-4 := DI, DI := BP-6
// (park), and BP-6 := DI, DI := BP-4 (unpark).
void text_park_di(CpuContext *c);
void text_unpark_di(CpuContext *c);

// ---- the walk of the first and second forms --------------------------------------

// _fstrlen is called again before every character as the loop bound,
// compared signed, so a length of 32768 or more draws nothing; AX holds the
// last length on return. The second form adds the colour step before every
// drawer call, and both its builds park DI (the first form's 24-pixel build
// only).
struct TextEachSize {
    TextSize size;
    bool di_moves;
    bool colour_step;
    uint16_t poll_string;  // back-edge of the string loop
};

void text_walk_each(CpuContext *c, const TextCopy *k, const TextEachSize *z);
