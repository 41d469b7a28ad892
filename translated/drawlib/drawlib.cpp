// The copies of the drawing library's entries in every build (drawlib.inc):
// one row per program, one thunk per entry, each bound to its entry's form
// and the row's block layout.
#include "translated/drawlib/drawlib.h"

#include "translated/framework/recomp_decls.h"

#define DL_BLIT(form, prog, seg, off, ...) RECOMP_THUNK(BlitCopy, drawlib_blit, prog, seg, off, &form, __VA_ARGS__)
#define DL_GLYPH(form, prog, seg, off, ...) RECOMP_THUNK(GlyphCopy, drawlib_glyph, prog, seg, off, &form, __VA_ARGS__)

#define DL_THUNK_centred(...) DL_BLIT(blit_centred, __VA_ARGS__)
#define DL_THUNK_corner(...) DL_BLIT(blit_corner, __VA_ARGS__)
#define DL_THUNK_opaque(...) DL_BLIT(blit_opaque, __VA_ARGS__)
#define DL_THUNK_centred_colour(...) DL_BLIT(blit_centred_colour, __VA_ARGS__)
#define DL_THUNK_corner_colour(...) DL_BLIT(blit_corner_colour, __VA_ARGS__)
#define DL_THUNK_glyph_16x16(...) DL_GLYPH(glyph_16x16, __VA_ARGS__)
#define DL_THUNK_glyph_8x16(...) DL_GLYPH(glyph_8x16, __VA_ARGS__)
#define DL_THUNK_glyph_24x24(...) DL_GLYPH(glyph_24x24, __VA_ARGS__)
#define DL_THUNK_glyph_16x24(...) DL_GLYPH(glyph_16x24, __VA_ARGS__)
#define DL_THUNK_glyph_8x8(...) DL_GLYPH(glyph_8x8, __VA_ARGS__)

#define RECOMP_COPY(prog, seg, off, isr, routine, ...) DL_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/drawlib/drawlib.inc"
#undef RECOMP_COPY
