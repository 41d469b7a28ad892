/*
 * Paints text, rectangles, panels and buttons into a caller-owned array of 32-bit pixels, whose
 * rows of width pixels follow each other without gaps. Text passes from string to glyph rows to
 * pixels, and a button is a panel with shadowed text laid over it. Edges are handled differently:
 * rectangles are clipped, panel borders are tested pixel by pixel, and a normal-size glyph that
 * would cross an edge is dropped whole. The only state kept between calls is the button theme, so
 * it must be set before the buttons that use it are drawn.
 */
#include "launcher/retro.h"

#include <cstring>

const RetroTheme g_btn_default = {
    0xFF001122, 0xFF006699, 0xFF88CCEE,  // normal
    0xFF002244, 0xFF00FFFF, 0xFFFFFFFF,  // hover
    0xFF003366, 0xFFFFAA00, 0xFFFFFF00,  // selected
};

const RetroTheme g_theme = {
    0xFF0A2410, 0xFF2E8B3A, 0xFFA8E890,  // normal
    0xFF143A18, 0xFFFFE04A, 0xFFFFFFFF,  // hover
    0xFF2E5A0E, 0xFFFFC800, 0xFFFFF060,  // selected
};

// Must stay below g_btn_default, whose colours it copies at start-up.
RetroTheme g_btn = g_btn_default;

// A code outside 32 to 126 falls back to index 0, the glyph of code 32, so the table is never read
// out of bounds. For example, code 65 gives index 33 and byte offset 528.
static const uint8_t *glyph_of(int character) {
    int index = (character >= 32 && character <= 126) ? character - 32 : 0;
    return &g_retro_font_ascii[index * 16];
}

void retro_draw_char(uint32_t *canvas, int width, int height, int x, int y, int character, uint32_t colour,
                     uint32_t background) {
    retro_draw_glyph(canvas, width, height, x, y, glyph_of(character), colour, background);
}

void retro_draw_glyph(uint32_t *canvas, int width, int height, int x, int y, const uint8_t *g, uint32_t colour,
                      uint32_t background) {
    // On a canvas 320 wide, x = 312 still draws and x = 313 draws nothing.
    if (x < 0 || y < 0 || x + 8 > width || y + 16 > height) return;
    for (int r = 0; r < 16; ++r) {
        uint32_t *row = canvas + (long)(y + r) * width + x;
        uint8_t bits = g[r];
        for (int c = 0; c < 8; ++c) {
            // A background of 0 leaves the pixels under clear bits as they were; opaque black has
            // to be passed as 0xFF000000.
            if (bits & (0x80 >> c))
                row[c] = colour;
            else if (background != 0)
                row[c] = background;
        }
    }
}

void retro_draw_text(uint32_t *canvas, int width, int height, int x, int y, const char *text, uint32_t colour,
                     uint32_t background) {
    if (!text) return;
    int px = x, py = y;
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
        // The 18-pixel step leaves two untouched rows between lines of 16-row glyphs.
        if (*p == '\n') {
            px = x;
            py += 18;
            continue;
        }
        retro_draw_char(canvas, width, height, px, py, *p, colour, background);
        px += 8;
    }
}

void retro_draw_text_shadow(uint32_t *canvas, int width, int height, int x, int y, const char *text,
                            uint32_t colour, uint32_t shadow_colour) {
    if (!text) return;
    // The shadow goes first so that the text overwrites it, and both passes use background 0,
    // since a painted background in the second would erase the shadow.
    retro_draw_text(canvas, width, height, x + 1, y + 1, text, shadow_colour, 0);
    retro_draw_text(canvas, width, height, x, y, text, colour, 0);
}

static void put_block(uint32_t *canvas, int width, int height, int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x + 2 > width || y + 2 > height) return;
    uint32_t *p = canvas + (long)y * width + x;
    p[0] = p[1] = colour;
    p[width] = p[width + 1] = colour;
}

// One pass of double-size text: each set glyph pixel as a 2x2 block at an
// offset (the shadow pass runs first so the text lies above it).
static void text_2x_pass(uint32_t *canvas, int width, int height, int x, int y, const char *text, int offset,
                         uint32_t colour) {
    int px = x;
    // Line feeds get no special treatment here: one takes a 16-pixel cell like any other
    // character.
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p, px += 16) {
        const uint8_t *g = glyph_of(*p);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 8; ++c)
                if (g[r] & (0x80 >> c)) put_block(canvas, width, height, px + 2 * c + offset, y + 2 * r + offset, colour);
    }
}

void retro_draw_text_2x(uint32_t *canvas, int width, int height, int x, int y, const char *text, uint32_t colour,
                        uint32_t shadow_colour) {
    if (!text || !*text) return;
    if (shadow_colour != 0) text_2x_pass(canvas, width, height, x, y, text, 2, shadow_colour);
    text_2x_pass(canvas, width, height, x, y, text, 0, colour);
}

void retro_fill_rect(uint32_t *canvas, int width, int height, int x, int y, int w, int h, uint32_t colour) {
    // Cutting off the left part keeps the right edge in place: x = -3 with w = 10 becomes x = 0
    // with w = 7.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x + w > width) w = width - x;
    if (y + h > height) h = height - y;
    // A rectangle wholly outside ends up with a size of zero or less: x = 330 on a width of 320
    // gives w = -10.
    if (w <= 0 || h <= 0) return;
    for (int r = 0; r < h; ++r) {
        uint32_t *row = canvas + (long)(y + r) * width + x;
        for (int c = 0; c < w; ++c) row[c] = colour;
    }
}

static void put_pixel(uint32_t *canvas, int width, int height, int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    canvas[(long)y * width + x] = colour;
}

void retro_draw_panel(uint32_t *canvas, int width, int height, int x, int y, int w, int h, uint32_t border,
                      uint32_t fill) {
    // The fill covers the whole rectangle, so the border must follow it; the border lies inside,
    // its last column at x + w - 1.
    retro_fill_rect(canvas, width, height, x, y, w, h, fill);
    if (w > 0) {
        for (int c = x; c < x + w; ++c) {
            put_pixel(canvas, width, height, c, y, border);
            put_pixel(canvas, width, height, c, y + h - 1, border);
        }
    }
    if (h > 0) {
        for (int r = y; r < y + h; ++r) {
            put_pixel(canvas, width, height, x, r, border);
            put_pixel(canvas, width, height, x + w - 1, r, border);
        }
    }
}

// The theme is copied, so the caller's structure need not outlive the call; null brings back the
// default.
void retro_set_button_theme(const RetroTheme *theme) { g_btn = theme ? *theme : g_btn_default; }

void retro_draw_button(uint32_t *canvas, int width, int height, int x, int y, int w, int h, const char *label,
                       int hover, int selected) {
    uint32_t fill = g_btn.normal_fill, border = g_btn.normal_border, text = g_btn.normal_label;
    // Selected takes precedence when both flags are set.
    if (selected) {
        fill = g_btn.selected_fill;
        border = g_btn.selected_border;
        text = g_btn.selected_label;
    } else if (hover) {
        fill = g_btn.hover_fill;
        border = g_btn.hover_border;
        text = g_btn.hover_label;
    }
    retro_draw_panel(canvas, width, height, x, y, w, h, border, fill);
    if (!label) return;
    int len = (int)std::strlen(label);
    // Centres the label by its 8x16 cells: five characters in a width of 100 start 30 pixels in. A
    // label wider than the button gets a negative offset and sticks out on both sides.
    retro_draw_text_shadow(canvas, width, height, x + (w - 8 * len) / 2, y + (h - 16) / 2, label, text,
                           0xFF000000);
}
