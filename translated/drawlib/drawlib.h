// The assembly drawing library: its variable block, its clipped sprite
// entries and its 1-bit glyph drawers.
//
// The library keeps its variables in its own code segment (DrawLibVars): the
// far pointer of the 320-byte-per-row buffer it draws into (dest), the far
// pointer its glyph drawers read from (four bytes above dest), the ClipWindow
// (left, right, top, bottom: signed words, the right and bottom bounds
// exclusive) and, from ClipWindow.left + 0Ch, the ten scratch words that all
// sprite entries share. Builds of the library place dest and the window at
// different offsets; a DrawLibLayout names them, and everything else follows
// from the window's offset.
//
// Every sprite entry is one clipped blit: it places the box of a BankItem's
// picture (corner or centred on the point), cuts it to the window once, then
// runs its row and pixel loops over the visible rectangle only, left to right
// or mirrored. A BlitForm says how an entry places the box, what it does with
// a pixel, how its loops are shaped and where their back-edges poll; a
// BlitCopy is one copy of one entry in one program.
//
// Every glyph drawer puts one 1-bit glyph in one colour into the buffer,
// whole rows cut against the window's top and bottom (unsigned), columns
// never cut. A GlyphForm gives the cell's height, its bytes per row and where
// the glyph comes from; a GlyphCopy is one copy of one drawer.
#pragma once

#include "translated/framework/recomp_family.h"

// Offsets of the variables in the library's code segment.
struct DrawLibLayout {
    uint16_t dest;  // DrawLibVars.dest: offset word, then segment word
    uint16_t clip;  // ClipWindow.left; the window and the scratch words follow it
};

// Distances from ClipWindow.left.
enum : uint16_t {
    DL_CLIP_LEFT = 0x00,
    DL_CLIP_RIGHT = 0x02,
    DL_CLIP_TOP = 0x04,
    DL_CLIP_BOTTOM = 0x06,
    DL_SRC_START = 0x0C,  // DrawLibVars.src_start: source offset of the first visible pixel
    DL_ROW_DEST = 0x0E,   // DrawLibVars.row_dest: destination offset of the current row's first pixel
    DL_ROWS = 0x10,       // DrawLibVars.rows: visible rows
    DL_COLS = 0x12,       // DrawLibVars.cols: visible columns per row
    DL_START_X = 0x14,    // DrawLibVars.start_x: box left column, then each row's first column
    DL_START_Y = 0x16,    // DrawLibVars.start_y: box top row
    DL_CUT_LEFT = 0x18,   // DrawLibVars.cut_left
    DL_CUT_RIGHT = 0x1A,  // DrawLibVars.cut_right; then the source bytes skipped per row
    DL_CUT_TOP = 0x1C,    // DrawLibVars.cut_top
    DL_CUT_BOTTOM = 0x1E, // DrawLibVars.cut_bottom
    DL_SCRATCH_END = 0x20,
};

// A word of the block in the library segment `cs`: CS:[ClipWindow.left + d].
struct DrawLibBlock {
    uint16_t cs, clip;
    uint16_t rd(uint16_t d) const { return mem_rd16(cs, (uint16_t)(clip + d)); }
    void wr(uint16_t d, uint16_t v) const { mem_wr16(cs, (uint16_t)(clip + d), v); }
};

// The frame of every entry: PUSH BP, MOV BP,SP, PUSH ES, DS, SI, DI; the
// first argument then lies at [BP+6].
inline void drawlib_enter(CpuContext *c) {
    push16(c, c->BP);
    c->BP = c->SP;
    push16(c, c->ES);
    push16(c, c->DS);
    push16(c, c->SI);
    push16(c, c->DI);
}

// POP DI, SI, DS, ES, BP; RETF.
inline void drawlib_leave(CpuContext *c, const uint8_t *fl) {
    c->DI = pop16(c);
    c->SI = pop16(c);
    c->DS = pop16(c);
    c->ES = pop16(c);
    c->BP = pop16(c);
    rt_retf(c, fl);
}

// Where the box lies: centred on (x, y) (left x - (width >> 1), top
// y - (height >> 1), mirroring inside the same box), or with (x, y) its
// top-left corner (mirrored: x is the column just right of the box).
enum BlitPlace : uint8_t { BLIT_CENTRED, BLIT_CORNER };

// What a source pixel does: 0 skipped and the rest copied; every byte copied;
// 0 skipped and the rest written as the low byte of the sixth argument word.
enum BlitOp : uint8_t { BLIT_TRANSPARENT, BLIT_OPAQUE, BLIT_ONE_COLOUR };

// How the unmirrored rows run: a pixel loop that polls between pixels, or
// one forward string move per row (direction flag cleared first) that polls
// only between rows. The mirrored rows always run pixel by pixel.
enum BlitLoop : uint8_t { BLIT_PIXEL_LOOP, BLIT_ROW_MOVE };

// Poll points, in the order of BlitForm::poll.
enum : int { BLIT_POLL_PIXEL, BLIT_POLL_ROW, BLIT_POLL_MIRROR_PIXEL, BLIT_POLL_MIRROR_ROW };

struct BlitForm {
    BlitPlace place;
    BlitOp op;
    BlitLoop loop;
    uint16_t poll[4];  // back-edges as distances from the entry (the row move has no pixel poll)
};

// The sprite entries; every build of the library carries A, B and C, some D and E.
extern const BlitForm blit_centred;         // A: centred, colour 0 transparent
extern const BlitForm blit_corner;          // B: corner, colour 0 transparent
extern const BlitForm blit_opaque;          // C: corner, every byte copied
extern const BlitForm blit_centred_colour;  // D: centred one-colour silhouette
extern const BlitForm blit_corner_colour;   // E: corner one-colour silhouette

struct BlitCopy {
    RecompAt at;
    const BlitForm *form;
    DrawLibLayout layout;
};

// The clipped blit: one call of a sprite entry. The caller has pushed
// [colour,] mirror, the BankItem's segment and offset, y and x.
void drawlib_blit(CpuContext *c, const BlitCopy *k);

// Where a glyph drawer's glyph comes from: the far pointer four bytes above
// DrawLibVars.dest (the text renderers' work cell), or a far pointer argument
// after x, y and the colour.
enum GlyphSource : uint8_t { GLYPH_FROM_CELL, GLYPH_FROM_ARG };

// How a drawer skips the glyph rows cut at the top: with the cut word added
// to SI straight from the block (AX keeps the row offset), or with the skip
// first formed in AX (the cut, twice the cut, or AL x 3 through BL).
enum GlyphSkip : uint8_t { GLYPH_SKIP_DIRECT, GLYPH_SKIP_THROUGH_AX };

struct GlyphForm {
    uint8_t height;     // rows of the cell
    uint8_t row_bytes;  // glyph bytes per row: 1, 2 or 3 (8, 16 or 24 columns)
    GlyphSource source;
    GlyphSkip skip;
    uint16_t poll[2];   // back-edges of the column and row loops, as distances from the entry
};

// The drawers every build carries.
extern const GlyphForm glyph_16x16;  // Hangul cell of the 16-pixel font, from the work cell
extern const GlyphForm glyph_8x16;   // ASCII glyph of the 16-pixel font
extern const GlyphForm glyph_24x24;  // Hangul cell of the 24-pixel font, from the work cell
extern const GlyphForm glyph_16x24;  // ASCII glyph of the 24-pixel font
extern const GlyphForm glyph_8x8;    // glyph of the 8x8 font

struct GlyphCopy {
    RecompAt at;
    const GlyphForm *form;
    DrawLibLayout layout;
};

// One call of a glyph drawer. The caller has pushed [glyph segment and
// offset,] colour, y and x.
void drawlib_glyph(CpuContext *c, const GlyphCopy *k);
