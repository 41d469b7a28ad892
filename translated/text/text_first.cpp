// The graphics and text library's first text renderers, at 16 and at 24
// pixels.
//
// render(int x, int y, int colour, char far *text) draws one line of a game
// text (text_render.h): x advances by 8 per ASCII glyph (12 at 24 pixels)
// and by 16 per syllable (24). The walk (text_walk_each) calls _fstrlen again
// before every character as the loop bound, compared signed, so a length of
// 32768 or more draws nothing. Nothing is clipped or checked here: the bytes 01h-1Fh take
// the ASCII path with a glyph before the set (offset (c - 20h) x glyph bytes,
// low word) unless the copy's row blanks them (text_blank_control), a lead byte before the NUL takes the NUL as its second byte, a
// line may run past the right edge, and the 24-pixel renderer reads its
// strides from whatever set the program loaded (every program that carries
// it loads the 16-pixel one). The glyph and cell drawers are reached through
// the far-call table.
//
// The two sizes are one routine of the library built twice; they differ in
// the record below. The 24-pixel build also parks DI in its frame at entry
// (BP-4 := DI, DI := BP-6) and the reverse at exit.
#include "translated/framework/recomp_decls.h"
#include "translated/text/text_render.h"

namespace {

const TextEachSize text_first_16 = {
    {&hangul_geometry_16,
     {ARG_TEXT, -10, -8, 0x308, 0x2EE, 0x1B1,
      {0x247, 0x24C, 0x251, 0x256, 0x25B, 0x260, 0x265, 0x26A, 0x26C}, 0x39E, 0x426},
     {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24},
     16, 8, 16, 0x1A, 0x481, 0x43C},
    false, false, 0x488,
};

const TextEachSize text_first_24 = {
    {&hangul_geometry_24,
     {ARG_TEXT, -10, -8, 0x308, 0x2EF, 0x1B7,
      {0x24D, 0x252, 0x257, 0x25C, 0x261, 0x266, 0x26B, 0x270, 0x272}, 0x39A, 0x41C},
     {2, 4, 26, 28, 30, 32, 34, 36, 38, 20, 40, 42},
     48, 12, 24, 0x20, 0x474, 0x432},
    true, false, 0x47B,
};

void text_first16_body(CpuContext *c, const TextCopy *k) { text_walk_each(c, k, &text_first_16); }
void text_first24_body(CpuContext *c, const TextCopy *k) { text_walk_each(c, k, &text_first_24); }

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TextCopy, text_first16_body, prog, seg, off, TEXT_COPY_VALUES(__VA_ARGS__))
#include "translated/text/text_first16.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TextCopy, text_first24_body, prog, seg, off, TEXT_COPY_VALUES(__VA_ARGS__))
#include "translated/text/text_first24.inc"
#undef RECOMP_COPY
