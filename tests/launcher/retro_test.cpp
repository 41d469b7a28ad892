#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <vector>

#include "launcher/retro.h"

namespace {

struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int w_, int h_, uint32_t fill = 0) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
    uint32_t *data() { return px.data(); }
    int count(uint32_t colour) const {
        int n = 0;
        for (uint32_t p : px) n += p == colour;
        return n;
    }
};

bool glyph_bit(int ch, int row, int col) { return g_retro_font_ascii[(ch - 32) * 16 + row] & (0x80 >> col); }

TEST(RetroFont, EveryGlyphIsADoubledDesignAndSpaceIsEmpty) {
    for (int g = 0; g < 95; ++g)
        for (int r = 0; r < 8; ++r) EXPECT_EQ(g_retro_font_ascii[g * 16 + 2 * r], g_retro_font_ascii[g * 16 + 2 * r + 1]);
    for (int b = 0; b < 16; ++b) EXPECT_EQ(g_retro_font_ascii[b], 0);
    // Every printable glyph but the space shows something, and no two are alike.
    for (int g = 1; g < 95; ++g) {
        int set = 0;
        for (int b = 0; b < 16; ++b) set |= g_retro_font_ascii[g * 16 + b];
        EXPECT_NE(set, 0) << (char)(g + 32);
        for (int o = 1; o < g; ++o)
            EXPECT_NE(0, memcmp(&g_retro_font_ascii[g * 16], &g_retro_font_ascii[o * 16], 16))
                << (char)(g + 32) << " vs " << (char)(o + 32);
    }
}

TEST(RetroText, GlyphIsDrawnWhollyOrNotAtAll) {
    Canvas c(40, 20);
    retro_draw_char(c.data(), c.w, c.h, c.w - 7, 0, 'A', 1, 2);
    EXPECT_EQ(c.count(0), c.w * c.h);
    retro_draw_char(c.data(), c.w, c.h, c.w - 8, 0, 'A', 1, 2);
    EXPECT_EQ(c.count(1) + c.count(2), 8 * 16);
    retro_draw_char(c.data(), c.w, c.h, 0, c.h - 15, 'A', 3, 4);  // bottom edge
    EXPECT_EQ(c.count(3), 0);
}

TEST(RetroText, TransparentAndOpaqueBackgrounds) {
    Canvas c(16, 16, 9);
    retro_draw_char(c.data(), c.w, c.h, 0, 0, 200, 1, 0);  // outside 32-126: the empty glyph
    EXPECT_EQ(c.count(9), 16 * 16);
    retro_draw_char(c.data(), c.w, c.h, 0, 0, 200, 1, 5);
    EXPECT_EQ(c.count(5), 8 * 16);
    retro_draw_char(c.data(), c.w, c.h, 8, 0, 'H', 1, 0);
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(c.at(8 + x, r), glyph_bit('H', r, x) ? 1u : 9u);
}

TEST(RetroText, LineFeedReturnsToStartColumn18Down) {
    Canvas c(64, 64);
    retro_draw_text(c.data(), c.w, c.h, 10, 10, "A\nB", 1, 2);
    // Opaque cells show where each glyph went.
    EXPECT_NE(c.at(10, 10), 0u);
    EXPECT_NE(c.at(10, 28), 0u);
    EXPECT_EQ(c.at(10, 27), 0u);
    EXPECT_EQ(c.at(18, 10), 0u);  // nothing drawn for the line feed
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(c.at(10 + x, 28 + r), glyph_bit('B', r, x) ? 1u : 2u);
    retro_draw_text(c.data(), c.w, c.h, 0, 0, nullptr, 1, 2);  // null draws nothing
}

TEST(RetroText, PenAdvancesPastGlyphsThatDoNotFit) {
    Canvas c(20, 16);
    retro_draw_text(c.data(), c.w, c.h, -4, 0, "XY", 1, 2);  // X off the left edge, Y at 4
    EXPECT_EQ(c.at(0, 0), 0u);
    EXPECT_EQ(c.count(1) + c.count(2), 8 * 16);
    EXPECT_NE(c.at(4, 0), 0u);
}

TEST(RetroText, ShadowLiesBeneathTheText) {
    Canvas c(32, 32);
    retro_draw_text_shadow(c.data(), c.w, c.h, 4, 4, "I", 7, 3);
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 8; ++x)
            if (glyph_bit('I', r, x)) {
                EXPECT_EQ(c.at(4 + x, 4 + r), 7u);
            }
    int shadow_only = 0;
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 8; ++x)
            if (glyph_bit('I', r, x) && c.at(5 + x, 5 + r) == 3u) ++shadow_only;
    EXPECT_GT(shadow_only, 0);
}

TEST(RetroText, DoubleSizeBlocksAndShadow) {
    Canvas c(40, 40);
    retro_draw_text_2x(c.data(), c.w, c.h, 0, 0, "T", 7, 3);
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 8; ++x)
            if (glyph_bit('T', r, x)) {
                EXPECT_EQ(c.at(2 * x, 2 * r), 7u);
                EXPECT_EQ(c.at(2 * x + 1, 2 * r + 1), 7u);
            }
    // The top bar's shadow shows below it, two pixels down and right.
    EXPECT_EQ(c.at(2 * 5 + 2, 2 * 0 + 2 + 1), 3u);
    Canvas d(40, 40);
    retro_draw_text_2x(d.data(), d.w, d.h, 0, 0, "T", 7, 0);
    EXPECT_EQ(d.count(3), 0);
    EXPECT_EQ(d.count(7), c.count(7));
    Canvas e(40, 40);
    retro_draw_text_2x(e.data(), e.w, e.h, 0, 0, "", 7, 3);
    retro_draw_text_2x(e.data(), e.w, e.h, 0, 0, nullptr, 7, 3);
    EXPECT_EQ(e.count(0), 40 * 40);
    // A glyph past the right edge loses only the blocks that don't fit.
    Canvas f(9, 40);
    retro_draw_text_2x(f.data(), f.w, f.h, 0, 0, "T", 7, 0);
    EXPECT_EQ(f.at(2, 0), 7u);
    EXPECT_EQ(f.at(8, 0), 0u);
}

TEST(RetroRect, ClipsToTheCanvas) {
    struct Case {
        int x, y, w, h, filled, first_col, last_col;
    } cases[] = {
        {-5, 0, 10, 1, 5, 0, 4}, {15, 0, 10, 1, 5, 15, 19}, {0, -3, 1, 2, 0, -1, -1}, {3, 0, 0, 5, 0, -1, -1},
    };
    for (const Case &k : cases) {
        Canvas c(20, 4);
        retro_fill_rect(c.data(), c.w, c.h, k.x, k.y, k.w, k.h, 6);
        EXPECT_EQ(c.count(6), k.filled) << k.x << "," << k.y;
        if (k.filled) {
            EXPECT_EQ(c.at(k.first_col, 0), 6u);
            EXPECT_EQ(c.at(k.last_col, 0), 6u);
        }
    }
}

TEST(RetroPanel, FillZeroStillClearsTheInteriorAndOutlineIsOnePixel) {
    Canvas c(10, 10, 0xFFFFFFFF);
    retro_draw_panel(c.data(), c.w, c.h, 1, 1, 6, 5, 0xFF00FF00, 0);
    EXPECT_EQ(c.at(1, 1), 0xFF00FF00u);
    EXPECT_EQ(c.at(6, 5), 0xFF00FF00u);
    EXPECT_EQ(c.at(3, 1), 0xFF00FF00u);
    EXPECT_EQ(c.at(1, 3), 0xFF00FF00u);
    EXPECT_EQ(c.at(2, 2), 0u);
    EXPECT_EQ(c.at(5, 4), 0u);
    EXPECT_EQ(c.at(7, 1), 0xFFFFFFFFu);
    EXPECT_EQ(c.count(0), 4 * 3);
    // A panel reaching past the edges keeps the visible parts of its outline.
    Canvas d(10, 10);
    retro_draw_panel(d.data(), d.w, d.h, -2, 5, 20, 20, 8, 1);
    EXPECT_EQ(d.at(0, 5), 8u);
    EXPECT_EQ(d.at(9, 5), 8u);
    EXPECT_EQ(d.at(0, 6), 1u);
}

TEST(RetroButton, StatePrecedenceAndTheme) {
    struct Case {
        int hover, selected;
        uint32_t border, fill;
    } cases[] = {
        {0, 0, 0xFF006699, 0xFF001122}, {1, 0, 0xFF00FFFF, 0xFF002244},
        {0, 1, 0xFFFFAA00, 0xFF003366}, {1, 1, 0xFFFFAA00, 0xFF003366},
    };
    retro_set_button_theme(nullptr);
    for (const Case &k : cases) {
        Canvas c(60, 30);
        retro_draw_button(c.data(), c.w, c.h, 0, 0, 60, 30, "OK", k.hover, k.selected);
        EXPECT_EQ(c.at(0, 0), k.border);
        EXPECT_EQ(c.at(2, 2), k.fill);
    }
    retro_set_button_theme(&g_theme);
    Canvas c(60, 30);
    retro_draw_button(c.data(), c.w, c.h, 0, 0, 60, 30, "OK", 0, 0);
    EXPECT_EQ(c.at(0, 0), 0xFF2E8B3Au);
    retro_set_button_theme(nullptr);
    EXPECT_EQ(g_btn.normal_border, 0xFF006699u);
}

TEST(RetroButton, LabelIsCentredWithTruncatingDivision) {
    retro_set_button_theme(nullptr);
    Canvas c(60, 31);
    // Width 60, label "I" (8 wide): starts at (60-8)/2 = 26; height 31: (31-16)/2 = 7.
    retro_draw_button(c.data(), c.w, c.h, 0, 0, 60, 31, "I", 0, 0);
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 8; ++x)
            if (glyph_bit('I', r, x)) {
                EXPECT_EQ(c.at(26 + x, 7 + r), 0xFF88CCEEu);
            }
}

// ---- UTF-8 text ------------------------------------------------------------

using Glyph = std::array<uint8_t, 16>;

Glyph glyph_of(uint32_t code, int *shown = nullptr) {
    Glyph g;
    const int r = retro_glyph(code, g.data());
    if (shown) *shown = r;
    return g;
}

bool blank(const Glyph &g) {
    for (uint8_t b : g)
        if (b) return false;
    return true;
}

// The characters of Latin-1 and Latin Extended-A that are no letter with a
// mark (signs, ligatures, letters of their own): the box shows them.
bool no_accented_letter(uint32_t code) {
    static const uint32_t others[] = {0xC6, 0xD0, 0xD7, 0xDE, 0xDF, 0xE6, 0xF0, 0xF7, 0xFE, 0x132, 0x133,
                                      0x138, 0x149, 0x14A, 0x14B, 0x152, 0x153, 0x17F};
    return code < 0xC0 || std::find(std::begin(others), std::end(others), code) != std::end(others);
}

// Every accented letter of Latin-1 (U+00C0-U+00FF) and Latin Extended-A
// (U+0100-U+017F) has a glyph of its own: none is blank, none equals another,
// an ASCII glyph or the box; every other character there is the box, which
// is not blank either.
TEST(RetroUtf8, EveryAccentedLatinLetterHasAGlyphOfItsOwn) {
    std::vector<std::pair<uint32_t, Glyph>> seen;
    for (uint32_t code = 33; code <= 126; ++code) seen.push_back({code, glyph_of(code)});
    const Glyph box = glyph_of(0x416);  // a Cyrillic letter
    EXPECT_FALSE(blank(box));
    seen.push_back({0x416, box});
    for (uint32_t code = 0xA0; code <= 0x17F; ++code) {
        int shown = 0;
        const Glyph g = glyph_of(code, &shown);
        if (no_accented_letter(code)) {
            EXPECT_EQ(shown, 0) << std::hex << code;
            EXPECT_EQ(g, box) << std::hex << code;
            continue;
        }
        EXPECT_EQ(shown, 1) << std::hex << code << " has no glyph";
        EXPECT_FALSE(blank(g)) << std::hex << code;
        for (const auto &other : seen) EXPECT_NE(g, other.second) << std::hex << code << " looks like " << other.first;
        seen.push_back({code, g});
    }
    // The ASCII glyphs are the font's own.
    for (int code = 32; code <= 126; ++code)
        EXPECT_EQ(0, memcmp(glyph_of(code).data(), &g_retro_font_ascii[(code - 32) * 16], 16)) << code;
}

// An accented letter is its base letter with the mark: a small letter keeps
// its rows under a mark above and over a mark below; a capital under a mark
// above keeps its baseline and bottom row.
TEST(RetroUtf8, AnAccentedLetterIsItsBaseWithTheMark) {
    struct Case {
        uint32_t code;
        char base;
        int from, to;  // the pixel rows that are the base's own
    } const cases[] = {
        {0xE9, 'e', 4, 16},   // e acute
        {0xF6, 'o', 4, 16},   // o diaeresis
        {0x161, 's', 4, 16},  // s caron
        {0xE7, 'c', 0, 14},   // c cedilla
        {0x105, 'a', 0, 14},  // a ogonek
        {0xC9, 'E', 13, 16},  // E acute: the bottom row on the baseline
        {0xD6, 'O', 13, 16},  // O diaeresis
    };
    for (const Case &k : cases) {
        const Glyph g = glyph_of(k.code), base = glyph_of((uint32_t)k.base);
        for (int r = k.from; r < k.to; ++r) EXPECT_EQ(g[r], base[r]) << std::hex << k.code << " row " << std::dec << r;
        bool mark = false;
        for (int r = 0; r < 16; ++r)
            if (r < k.from || r >= k.to) mark |= g[r] != base[r];
        EXPECT_TRUE(mark) << std::hex << k.code << ": no mark";
    }
    // The dotless i is the i without its dot.
    const Glyph i = glyph_of('i'), dotless = glyph_of(0x131);
    EXPECT_EQ(dotless[0] | dotless[1], 0);
    for (int r = 2; r < 16; ++r) EXPECT_EQ(dotless[r], i[r]);
}

// UTF-8 text draws one glyph for each character, 8 pixels apart, and a box
// for each byte that is not part of a character: the drawn width is the
// character count, and the count is returned. The decoder reads the same
// characters, one code point (or one stray byte) at a time.
TEST(RetroUtf8, TextDrawsOneGlyphForEachCharacterAndABoxForEachStrayByte) {
    const uint32_t X = RETRO_NOT_UTF8;
    struct Case {
        const char *text;
        std::vector<uint32_t> codes;
    } const cases[] = {
        {"M\xC3\xB6ller", {'M', 0xF6, 'l', 'l', 'e', 'r'}},
        {"\xD0\x9C\xD0\xB8\xD1\x80/", {0x41C, 0x438, 0x440, '/'}},         // Cyrillic, three letters
        {"\xFF\xFE", {X, X}},                                              // bytes that begin nothing
        {"a\xC3", {'a', X}},                                               // a cut character
        {"\xC3" "a", {X, 'a'}},                                            // a lead byte before ASCII
        {"\xC0\xAF", {X, X}},                                              // an overlong "/"
        {"\xE0\x80\xAF", {X, X, X}},                                       // overlong in three bytes
        {"\xF0\x8F\xBF\xBF", {X, X, X, X}},                                // overlong in four bytes (U+FFFF)
        {"\xED\xA0\x80", {X, X, X}},                                       // a surrogate
        {"\xED\xBF\xBF", {X, X, X}},                                       // the last surrogate
        {"\xED\x9F\xBF", {0xD7FF}},                                        // just below the surrogates: a box of its own
        {"\xEE\x80\x80", {0xE000}},                                        // just above them
        {"\xF4\x90\x80\x80", {X, X, X, X}},                                // past U+10FFFF
        {"\xF0\x9F\x9A\x80", {0x1F680}},                                   // four bytes, one character
        {"\x80z", {X, 'z'}},                                               // a stray continuation byte
        {"a\nb\t", {'a', '\n', 'b', '\t'}},                                // control characters: boxes
        {"\xC5\x81\xC3\xB3\xC5\xBA", {0x141, 0xF3, 0x17A}},
    };
    for (const Case &k : cases) {
        const int n = (int)k.codes.size();
        Canvas c(8 * (n + 2), 16, 7);
        EXPECT_EQ(retro_draw_text_utf8(c.data(), c.w, c.h, 8, 0, k.text, 1, 2), n) << k.text;
        EXPECT_EQ(retro_utf8_length(k.text), n) << k.text;
        std::vector<uint32_t> read;
        for (const char *p = k.text; *p && read.size() < k.codes.size() + 1;) {
            uint32_t code = 0;
            p += retro_utf8_next(p, &code);
            read.push_back(code);
        }
        EXPECT_EQ(read, k.codes) << k.text;
        for (int i = 0; i < n; ++i) {
            const Glyph g = glyph_of(k.codes[i]);
            EXPECT_FALSE(blank(g)) << k.text << ", glyph " << i;
            for (int r = 0; r < 16; ++r)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(c.at(8 + 8 * i + x, r), (g[r] & (0x80 >> x)) ? 1u : 2u)
                        << k.text << ", glyph " << i << " at " << x << "," << r;
        }
        // Nothing left of the text's first cell or past its last.
        for (int r = 0; r < 16; ++r)
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(c.at(x, r), 7u) << k.text;
                EXPECT_EQ(c.at(8 * (n + 1) + x, r), 7u) << k.text;
            }
    }
    Canvas c(8, 16);
    EXPECT_EQ(retro_draw_text_utf8(c.data(), c.w, c.h, 0, 0, nullptr, 1, 2), 0);
    EXPECT_EQ(c.count(0), 8 * 16);
}

}  // namespace
