// Hangul syllable composition of the graphics and text library.
//
// Every text renderer of the library meets a Johab syllable as a byte of 80h
// or more followed by one more byte. It stores the two bytes as one code word
// (g_hangul_code: lead byte high, second byte low; initial consonant in bits
// 14-10, medial vowel in bits 9-5, final consonant in bits 4-0; initial 1,
// medial 2 and final 1 are the fill codes), picks a glyph set for each jamo
// from the others and composes the syllable in the work cell g_hangul_cell:
// the initial glyph copied (or zeros for the fill), the vowel and the final
// glyph ORed over it byte by byte. The renderer then draws the cell with its
// cell drawer, which takes its bitmap from the drawing library's source
// pointer (the graphics set-up points it at the cell).
//
// The renderers carry this code inline; here it is one function that every
// renderer calls with its own site: the font geometry, the program's far
// variables, the DGROUP words of each place of access and where the step lies
// in the renderer's code (return offsets and poll addresses, as distances from
// the renderer's entry). Every field is taken afresh from the code word for
// each test and each table look-up, and every far pointer is read again at
// each use, so an interrupt handler run at a poll sees and affects the step
// as the game's own code would.
#pragma once

#include <cstdint>

#include "translated/recomp_family.h"

// Glyph geometry of one font size: G bytes a jamo glyph (and the cell), the
// byte strides of the initial (19 glyphs), medial (21) and final (27) sets.
// A glyph number is scaled by a left shift of 5 for G = 32, by a signed
// multiply by 72 for G = 72.
struct HangulGeometry {
    uint16_t glyph;
    uint16_t initial_stride, medial_stride, final_stride;
};

extern const HangulGeometry hangul_geometry_16;  // 16 x 16 jamo: 32, 608, 672, 864
extern const HangulGeometry hangul_geometry_24;  // 24 x 24 jamo: 72, 1368, 1512, 1944

// A program's Hangul variables. All but the maps are far offsets in the
// program's far data segment; the maps are DGROUP offsets of three tables of
// 32 signed glyph numbers, indexed by the 5-bit jamo code.
struct HangulVars {
    uint16_t code_bytes;      // g_hangul_code_bytes: far pointer the two string bytes are stored through
    uint16_t code_fields;     // g_hangul_code_fields: far pointer every read of the code word goes through
    uint16_t final_present;   // g_final_present: 1 when the syllable has a final, also the medial set
    uint16_t initial_set;     // g_initial_set: initial glyph set 0-7
    uint16_t final_set;       // g_final_set: final glyph set 0-2
    uint16_t initial_glyphs;  // g_initial_glyphs, g_medial_glyphs, g_final_glyphs: far pointers
    uint16_t medial_glyphs;   //   to the jamo glyph sets the set-up loaded
    uint16_t final_glyphs;
    uint16_t cell;            // g_hangul_cell
    uint16_t cell_para;       // paragraph of the cell's segment, relative to the load segment
    uint16_t initial_map, medial_map, final_map;  // g_initial_map, g_medial_map, g_final_map
};

// The DGROUP words (offsets in DGROUP, each holding the far data paragraph)
// that one renderer loads ES from, one per place of access.
struct HangulWords {
    uint16_t code_bytes;        // both stores through g_hangul_code_bytes
    uint16_t code_fields;       // every read through g_hangul_code_fields
    uint16_t final_present_wr;  // store of g_final_present
    uint16_t initial_set_wr;    // store of g_initial_set
    uint16_t final_set_wr;      // store of g_final_set
    uint16_t initial_set_rd;    // read of g_initial_set
    uint16_t initial_glyphs;    // read of g_initial_glyphs
    uint16_t final_present_rd;  // read of g_final_present
    uint16_t medial_glyphs;     // read of g_medial_glyphs
    uint16_t cell;              // the OR into g_hangul_cell
    uint16_t final_set_rd;      // read of g_final_set
    uint16_t final_glyphs;      // read of g_final_glyphs
};

// The set rules, shared by every Hangul drawer. By medial code: the initial
// set's group (-1: the set is not written), the group's set without and with
// a final; the final set chain: the medial codes tested in order, then the
// set of each test (the last: none matched).
enum { HANGUL_FINAL_TESTS = 9 };
extern const int8_t hangul_initial_group[32];
extern const uint8_t hangul_initial_set[5][2];
extern const uint16_t hangul_final_chain[HANGUL_FINAL_TESTS - 1];
extern const uint8_t hangul_final_set[HANGUL_FINAL_TESTS];

// Where the step lies in a renderer's code, as distances from its entry
// (offset for the return offsets, image-linear address for the polls).
struct HangulLayout {
    int8_t string_arg;      // BP displacement of the string's far pointer (offset word, segment above)
    int8_t initial_ptr;     // local of the initial glyph's far pointer while its number is added
                            //   (offset word, segment above)
    int8_t glyph_offset;    // local of the scaled vowel or final glyph number
    uint16_t ret_fmemset;   // return offset of the _fmemset call
    uint16_t ret_fmemmove;  // return offset of the _fmemmove call
    uint16_t poll_set_select;  // the medial dispatch into a case that stores the initial set
    // The final-set chain: the tests of medial 3, 5, 13, 14, 19, 20, 26, 27
    // that match, then the path to set 1.
    uint16_t poll_final_test[HANGUL_FINAL_TESTS];
    uint16_t poll_vowel_or;  // closing branch of the vowel OR loop, every pass
    uint16_t poll_final_or;  // closing branch of the final OR loop, every pass
};

// Everything one renderer copy hands the step.
struct HangulSite {
    RecompAt at;  // the renderer's entry
    const HangulGeometry *geometry;
    const HangulLayout *layout;
    HangulVars vars;
    HangulWords words;
    uint16_t crt_seg, fmemset, fmemmove;  // the program's C library: segment, _fmemset, _fmemmove
};

// The step, from the lead byte to the composed cell. On entry SI indexes the
// lead byte in the string, BP is the renderer's frame (BP-2, BP-4 and the
// layout's two locals free) and DS the program's DGROUP. On return SI indexes the second byte,
// the first G bytes of the cell hold the syllable, the code word and the set
// bytes this syllable's values; AX, BX, CX, DX, DI, ES and the flag group are
// changed, the stack is as on entry.
void hangul_compose(CpuContext *c, uint8_t *fl, const HangulSite *s);
