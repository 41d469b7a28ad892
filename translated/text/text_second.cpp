// The graphics and text library's second text renderers, at 16 and at 24
// pixels.
//
// render(int x, int y, int colour, char far *text, unsigned count, int later)
// draws one line as the first form does (text_first.cpp, the same walk), the
// first `count` characters in the colour and every later one in the later
// colour: before every drawer call (for an ASCII byte before its glyph is
// addressed, for a syllable after its composition) a count that is not zero
// is decremented in its slot, and at zero the colour slot takes the later
// colour. A syllable counts as one character. Both builds park DI in their
// frame at entry (BP-4 := DI, DI := BP-6) and the reverse at exit.
#include "translated/framework/recomp_decls.h"
#include "translated/text/text_render.h"

namespace {

const TextEachSize text_second_16 = {
    {&hangul_geometry_16,
     {ARG_TEXT, -10, -8, 0x30E, 0x2F4, 0x1B7,
      {0x24D, 0x252, 0x257, 0x25C, 0x261, 0x266, 0x26B, 0x270, 0x272}, 0x3A4, 0x42C},
     {0x02, 0x04, 0x2C, 0x2E, 0x30, 0x32, 0x34, 0x36, 0x38, 0x14, 0x3A, 0x3C},
     16, 8, 16, 0x20, 0x4AB, 0x454},
    true, true, 0x4B2,
};

const TextEachSize text_second_24 = {
    {&hangul_geometry_24,
     {ARG_TEXT, -10, -8, 0x308, 0x2EF, 0x1B7,
      {0x24D, 0x252, 0x257, 0x25C, 0x261, 0x266, 0x26B, 0x270, 0x272}, 0x39A, 0x41C},
     {0x02, 0x04, 0x3E, 0x40, 0x42, 0x44, 0x46, 0x48, 0x4A, 0x14, 0x4C, 0x4E},
     48, 12, 24, 0x20, 0x498, 0x444},
    true, true, 0x49F,
};

void text_second16_body(CpuContext *c, const TextCopy *k) { text_walk_each(c, k, &text_second_16); }
void text_second24_body(CpuContext *c, const TextCopy *k) { text_walk_each(c, k, &text_second_24); }

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TextCopy, text_second16_body, prog, seg, off, TEXT_COPY_VALUES(__VA_ARGS__))
#include "translated/text/text_second16.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TextCopy, text_second24_body, prog, seg, off, TEXT_COPY_VALUES(__VA_ARGS__))
#include "translated/text/text_second24.inc"
#undef RECOMP_COPY
