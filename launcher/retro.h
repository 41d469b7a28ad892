// The launcher's software drawing kit: an 8x16 bitmap font in three styles,
// filled rectangles, framed panels and themed buttons, on a 32-bit ARGB
// canvas. Nothing blends: every primitive stores its colours unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/platform_text.h"

// 95 glyphs for codes 32-126, 16 bytes each; byte r is row r, bit 7 leftmost.
extern const uint8_t (&g_retro_font_ascii)[95 * 16];

// Nine colours: normal, hover, selected; each a fill, a border and a label.
struct RetroTheme {
    uint32_t normal_fill, normal_border, normal_label;
    uint32_t hover_fill, hover_border, hover_label;
    uint32_t selected_fill, selected_border, selected_label;
};

extern RetroTheme g_btn;                // the theme in force
extern const RetroTheme g_btn_default;  // blue
extern const RetroTheme g_theme;        // the launcher's green

void retro_draw_char(uint32_t *canvas, int width, int height, int x, int y, int character, uint32_t colour,
                     uint32_t background);
// One 8x16 glyph of 16 row bytes, drawn as retro_draw_char draws.
void retro_draw_glyph(uint32_t *canvas, int width, int height, int x, int y, const uint8_t *glyph, uint32_t colour,
                      uint32_t background);
void retro_draw_text(uint32_t *canvas, int width, int height, int x, int y, const char *text, uint32_t colour,
                     uint32_t background);
void retro_draw_text_shadow(uint32_t *canvas, int width, int height, int x, int y, const char *text,
                            uint32_t colour, uint32_t shadow_colour);
void retro_draw_text_2x(uint32_t *canvas, int width, int height, int x, int y, const char *text, uint32_t colour,
                        uint32_t shadow_colour);
void retro_fill_rect(uint32_t *canvas, int width, int height, int x, int y, int w, int h, uint32_t colour);
void retro_draw_panel(uint32_t *canvas, int width, int height, int x, int y, int w, int h, uint32_t border,
                      uint32_t fill);
void retro_set_button_theme(const RetroTheme *theme);
void retro_draw_button(uint32_t *canvas, int width, int height, int x, int y, int w, int h, const char *label,
                       int hover, int selected);

// Text as UTF-8, for names the user gave (the folder chooser's): each
// character is one glyph, 8 pixels on; the printable ASCII characters as
// above, the accented Latin letters of Latin-1 and Latin Extended-A as their
// base letter with its mark, and every other character, control characters
// included, as a box; a byte that is not part of a UTF-8 character is a box
// of its own. No line feeds. Returns the number of glyphs (a null text: 0).
int retro_draw_text_utf8(uint32_t *canvas, int width, int height, int x, int y, const char *text, uint32_t colour,
                         uint32_t background);
// The glyph of a character (a Unicode code point) in out: 1 when the font
// shows it, 0 when out holds the box.
int retro_glyph(uint32_t code, uint8_t out[16]);
// Reads one character of UTF-8 text that is not empty, as the port reads
// every outside text (platform_utf8_next): a byte that begins no whole
// character gives RETRO_NOT_UTF8.
constexpr uint32_t RETRO_NOT_UTF8 = PLATFORM_NOT_UTF8;
int retro_utf8_next(const char *text, uint32_t *code);
// The number of glyphs retro_draw_text_utf8 draws for the text.
int retro_utf8_length(const char *text);
// The byte offset of the glyph at index in the text (the text's length for
// an index at or past its last glyph), as retro_utf8_next reads it.
int retro_utf8_offset(const char *text, int index);
// Writes "<before><name><after>" into out (size bytes, size > 0): whole when
// it takes at most `columns` glyphs and fits out; else the name shortened
// from its start to "..." and as many of its last characters as leave the
// whole within both, so that what follows the name is always seen. Where
// before and after leave the name fewer than 4 glyphs, the name stays whole
// and a text too long for either is cut at its end, "..." saying so. Every
// cut falls between two characters: a character is never split, nor the
// \xNN spelling of a byte (platform_spelled), nor the spellings of one
// character's bytes (a C1 control's \xc2\x85, U+202E's \xe2\x80\xae), each
// kept or left out whole.
void retro_utf8_fit(char *out, size_t size, int columns, const char *before, const char *name, const char *after);
// Where a cut at byte `at` of a spelled text falls inside the \xNN spelling
// of a byte or the spellings of one character's bytes: the byte at which
// the first of them begins, *end past the last; else at, *end at.
size_t retro_spelled_start(const char *text, size_t at, size_t *end);
