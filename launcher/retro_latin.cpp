// The launcher font's accented Latin letters: each is its base letter's
// glyph with a mark drawn in the font's style (8x8 rows doubled). Above a
// letter of x-height the mark takes the two empty design rows on top; above a
// capital or a letter with an ascender it takes two thin rows, and the letter
// is drawn a little shorter beneath it on the same baseline. Marks below sit
// in the two bottom rows. UTF-8 text draws with these, and every character
// the font cannot show is a box, never a blank.
#include <cctype>
#include <cstring>

#include "launcher/retro.h"

namespace {

enum Mark : uint8_t {
    MARK_GRAVE,
    MARK_ACUTE,
    MARK_CIRCUMFLEX,
    MARK_TILDE,
    MARK_MACRON,
    MARK_BREVE,
    MARK_DOT,
    MARK_DIAERESIS,
    MARK_RING,
    MARK_DOUBLE_ACUTE,
    MARK_CARON,
    MARK_CEDILLA,
    MARK_OGONEK,
    MARK_STROKE,
    MARK_MIDDLE_DOT,
    MARK_DOTLESS,
};

struct Accented {
    uint16_t code;
    char base;
    Mark mark;
};

// Latin-1 Supplement and Latin Extended-A, in code order: each letter's base
// and mark as the Unicode character data decomposes and names it.
const Accented k_accented[] = {
    {0x00C0, 'A', MARK_GRAVE},  // latin capital letter a with grave
    {0x00C1, 'A', MARK_ACUTE},  // latin capital letter a with acute
    {0x00C2, 'A', MARK_CIRCUMFLEX},  // latin capital letter a with circumflex
    {0x00C3, 'A', MARK_TILDE},  // latin capital letter a with tilde
    {0x00C4, 'A', MARK_DIAERESIS},  // latin capital letter a with diaeresis
    {0x00C5, 'A', MARK_RING},  // latin capital letter a with ring above
    {0x00C7, 'C', MARK_CEDILLA},  // latin capital letter c with cedilla
    {0x00C8, 'E', MARK_GRAVE},  // latin capital letter e with grave
    {0x00C9, 'E', MARK_ACUTE},  // latin capital letter e with acute
    {0x00CA, 'E', MARK_CIRCUMFLEX},  // latin capital letter e with circumflex
    {0x00CB, 'E', MARK_DIAERESIS},  // latin capital letter e with diaeresis
    {0x00CC, 'I', MARK_GRAVE},  // latin capital letter i with grave
    {0x00CD, 'I', MARK_ACUTE},  // latin capital letter i with acute
    {0x00CE, 'I', MARK_CIRCUMFLEX},  // latin capital letter i with circumflex
    {0x00CF, 'I', MARK_DIAERESIS},  // latin capital letter i with diaeresis
    {0x00D1, 'N', MARK_TILDE},  // latin capital letter n with tilde
    {0x00D2, 'O', MARK_GRAVE},  // latin capital letter o with grave
    {0x00D3, 'O', MARK_ACUTE},  // latin capital letter o with acute
    {0x00D4, 'O', MARK_CIRCUMFLEX},  // latin capital letter o with circumflex
    {0x00D5, 'O', MARK_TILDE},  // latin capital letter o with tilde
    {0x00D6, 'O', MARK_DIAERESIS},  // latin capital letter o with diaeresis
    {0x00D8, 'O', MARK_STROKE},  // latin capital letter o with stroke
    {0x00D9, 'U', MARK_GRAVE},  // latin capital letter u with grave
    {0x00DA, 'U', MARK_ACUTE},  // latin capital letter u with acute
    {0x00DB, 'U', MARK_CIRCUMFLEX},  // latin capital letter u with circumflex
    {0x00DC, 'U', MARK_DIAERESIS},  // latin capital letter u with diaeresis
    {0x00DD, 'Y', MARK_ACUTE},  // latin capital letter y with acute
    {0x00E0, 'a', MARK_GRAVE},  // latin small letter a with grave
    {0x00E1, 'a', MARK_ACUTE},  // latin small letter a with acute
    {0x00E2, 'a', MARK_CIRCUMFLEX},  // latin small letter a with circumflex
    {0x00E3, 'a', MARK_TILDE},  // latin small letter a with tilde
    {0x00E4, 'a', MARK_DIAERESIS},  // latin small letter a with diaeresis
    {0x00E5, 'a', MARK_RING},  // latin small letter a with ring above
    {0x00E7, 'c', MARK_CEDILLA},  // latin small letter c with cedilla
    {0x00E8, 'e', MARK_GRAVE},  // latin small letter e with grave
    {0x00E9, 'e', MARK_ACUTE},  // latin small letter e with acute
    {0x00EA, 'e', MARK_CIRCUMFLEX},  // latin small letter e with circumflex
    {0x00EB, 'e', MARK_DIAERESIS},  // latin small letter e with diaeresis
    {0x00EC, 'i', MARK_GRAVE},  // latin small letter i with grave
    {0x00ED, 'i', MARK_ACUTE},  // latin small letter i with acute
    {0x00EE, 'i', MARK_CIRCUMFLEX},  // latin small letter i with circumflex
    {0x00EF, 'i', MARK_DIAERESIS},  // latin small letter i with diaeresis
    {0x00F1, 'n', MARK_TILDE},  // latin small letter n with tilde
    {0x00F2, 'o', MARK_GRAVE},  // latin small letter o with grave
    {0x00F3, 'o', MARK_ACUTE},  // latin small letter o with acute
    {0x00F4, 'o', MARK_CIRCUMFLEX},  // latin small letter o with circumflex
    {0x00F5, 'o', MARK_TILDE},  // latin small letter o with tilde
    {0x00F6, 'o', MARK_DIAERESIS},  // latin small letter o with diaeresis
    {0x00F8, 'o', MARK_STROKE},  // latin small letter o with stroke
    {0x00F9, 'u', MARK_GRAVE},  // latin small letter u with grave
    {0x00FA, 'u', MARK_ACUTE},  // latin small letter u with acute
    {0x00FB, 'u', MARK_CIRCUMFLEX},  // latin small letter u with circumflex
    {0x00FC, 'u', MARK_DIAERESIS},  // latin small letter u with diaeresis
    {0x00FD, 'y', MARK_ACUTE},  // latin small letter y with acute
    {0x00FF, 'y', MARK_DIAERESIS},  // latin small letter y with diaeresis
    {0x0100, 'A', MARK_MACRON},  // latin capital letter a with macron
    {0x0101, 'a', MARK_MACRON},  // latin small letter a with macron
    {0x0102, 'A', MARK_BREVE},  // latin capital letter a with breve
    {0x0103, 'a', MARK_BREVE},  // latin small letter a with breve
    {0x0104, 'A', MARK_OGONEK},  // latin capital letter a with ogonek
    {0x0105, 'a', MARK_OGONEK},  // latin small letter a with ogonek
    {0x0106, 'C', MARK_ACUTE},  // latin capital letter c with acute
    {0x0107, 'c', MARK_ACUTE},  // latin small letter c with acute
    {0x0108, 'C', MARK_CIRCUMFLEX},  // latin capital letter c with circumflex
    {0x0109, 'c', MARK_CIRCUMFLEX},  // latin small letter c with circumflex
    {0x010A, 'C', MARK_DOT},  // latin capital letter c with dot above
    {0x010B, 'c', MARK_DOT},  // latin small letter c with dot above
    {0x010C, 'C', MARK_CARON},  // latin capital letter c with caron
    {0x010D, 'c', MARK_CARON},  // latin small letter c with caron
    {0x010E, 'D', MARK_CARON},  // latin capital letter d with caron
    {0x010F, 'd', MARK_CARON},  // latin small letter d with caron
    {0x0110, 'D', MARK_STROKE},  // latin capital letter d with stroke
    {0x0111, 'd', MARK_STROKE},  // latin small letter d with stroke
    {0x0112, 'E', MARK_MACRON},  // latin capital letter e with macron
    {0x0113, 'e', MARK_MACRON},  // latin small letter e with macron
    {0x0114, 'E', MARK_BREVE},  // latin capital letter e with breve
    {0x0115, 'e', MARK_BREVE},  // latin small letter e with breve
    {0x0116, 'E', MARK_DOT},  // latin capital letter e with dot above
    {0x0117, 'e', MARK_DOT},  // latin small letter e with dot above
    {0x0118, 'E', MARK_OGONEK},  // latin capital letter e with ogonek
    {0x0119, 'e', MARK_OGONEK},  // latin small letter e with ogonek
    {0x011A, 'E', MARK_CARON},  // latin capital letter e with caron
    {0x011B, 'e', MARK_CARON},  // latin small letter e with caron
    {0x011C, 'G', MARK_CIRCUMFLEX},  // latin capital letter g with circumflex
    {0x011D, 'g', MARK_CIRCUMFLEX},  // latin small letter g with circumflex
    {0x011E, 'G', MARK_BREVE},  // latin capital letter g with breve
    {0x011F, 'g', MARK_BREVE},  // latin small letter g with breve
    {0x0120, 'G', MARK_DOT},  // latin capital letter g with dot above
    {0x0121, 'g', MARK_DOT},  // latin small letter g with dot above
    {0x0122, 'G', MARK_CEDILLA},  // latin capital letter g with cedilla
    {0x0123, 'g', MARK_CEDILLA},  // latin small letter g with cedilla
    {0x0124, 'H', MARK_CIRCUMFLEX},  // latin capital letter h with circumflex
    {0x0125, 'h', MARK_CIRCUMFLEX},  // latin small letter h with circumflex
    {0x0126, 'H', MARK_STROKE},  // latin capital letter h with stroke
    {0x0127, 'h', MARK_STROKE},  // latin small letter h with stroke
    {0x0128, 'I', MARK_TILDE},  // latin capital letter i with tilde
    {0x0129, 'i', MARK_TILDE},  // latin small letter i with tilde
    {0x012A, 'I', MARK_MACRON},  // latin capital letter i with macron
    {0x012B, 'i', MARK_MACRON},  // latin small letter i with macron
    {0x012C, 'I', MARK_BREVE},  // latin capital letter i with breve
    {0x012D, 'i', MARK_BREVE},  // latin small letter i with breve
    {0x012E, 'I', MARK_OGONEK},  // latin capital letter i with ogonek
    {0x012F, 'i', MARK_OGONEK},  // latin small letter i with ogonek
    {0x0130, 'I', MARK_DOT},  // latin capital letter i with dot above
    {0x0131, 'i', MARK_DOTLESS},  // latin small letter dotless i
    {0x0134, 'J', MARK_CIRCUMFLEX},  // latin capital letter j with circumflex
    {0x0135, 'j', MARK_CIRCUMFLEX},  // latin small letter j with circumflex
    {0x0136, 'K', MARK_CEDILLA},  // latin capital letter k with cedilla
    {0x0137, 'k', MARK_CEDILLA},  // latin small letter k with cedilla
    {0x0139, 'L', MARK_ACUTE},  // latin capital letter l with acute
    {0x013A, 'l', MARK_ACUTE},  // latin small letter l with acute
    {0x013B, 'L', MARK_CEDILLA},  // latin capital letter l with cedilla
    {0x013C, 'l', MARK_CEDILLA},  // latin small letter l with cedilla
    {0x013D, 'L', MARK_CARON},  // latin capital letter l with caron
    {0x013E, 'l', MARK_CARON},  // latin small letter l with caron
    {0x013F, 'L', MARK_MIDDLE_DOT},  // latin capital letter l with middle dot
    {0x0140, 'l', MARK_MIDDLE_DOT},  // latin small letter l with middle dot
    {0x0141, 'L', MARK_STROKE},  // latin capital letter l with stroke
    {0x0142, 'l', MARK_STROKE},  // latin small letter l with stroke
    {0x0143, 'N', MARK_ACUTE},  // latin capital letter n with acute
    {0x0144, 'n', MARK_ACUTE},  // latin small letter n with acute
    {0x0145, 'N', MARK_CEDILLA},  // latin capital letter n with cedilla
    {0x0146, 'n', MARK_CEDILLA},  // latin small letter n with cedilla
    {0x0147, 'N', MARK_CARON},  // latin capital letter n with caron
    {0x0148, 'n', MARK_CARON},  // latin small letter n with caron
    {0x014C, 'O', MARK_MACRON},  // latin capital letter o with macron
    {0x014D, 'o', MARK_MACRON},  // latin small letter o with macron
    {0x014E, 'O', MARK_BREVE},  // latin capital letter o with breve
    {0x014F, 'o', MARK_BREVE},  // latin small letter o with breve
    {0x0150, 'O', MARK_DOUBLE_ACUTE},  // latin capital letter o with double acute
    {0x0151, 'o', MARK_DOUBLE_ACUTE},  // latin small letter o with double acute
    {0x0154, 'R', MARK_ACUTE},  // latin capital letter r with acute
    {0x0155, 'r', MARK_ACUTE},  // latin small letter r with acute
    {0x0156, 'R', MARK_CEDILLA},  // latin capital letter r with cedilla
    {0x0157, 'r', MARK_CEDILLA},  // latin small letter r with cedilla
    {0x0158, 'R', MARK_CARON},  // latin capital letter r with caron
    {0x0159, 'r', MARK_CARON},  // latin small letter r with caron
    {0x015A, 'S', MARK_ACUTE},  // latin capital letter s with acute
    {0x015B, 's', MARK_ACUTE},  // latin small letter s with acute
    {0x015C, 'S', MARK_CIRCUMFLEX},  // latin capital letter s with circumflex
    {0x015D, 's', MARK_CIRCUMFLEX},  // latin small letter s with circumflex
    {0x015E, 'S', MARK_CEDILLA},  // latin capital letter s with cedilla
    {0x015F, 's', MARK_CEDILLA},  // latin small letter s with cedilla
    {0x0160, 'S', MARK_CARON},  // latin capital letter s with caron
    {0x0161, 's', MARK_CARON},  // latin small letter s with caron
    {0x0162, 'T', MARK_CEDILLA},  // latin capital letter t with cedilla
    {0x0163, 't', MARK_CEDILLA},  // latin small letter t with cedilla
    {0x0164, 'T', MARK_CARON},  // latin capital letter t with caron
    {0x0165, 't', MARK_CARON},  // latin small letter t with caron
    {0x0166, 'T', MARK_STROKE},  // latin capital letter t with stroke
    {0x0167, 't', MARK_STROKE},  // latin small letter t with stroke
    {0x0168, 'U', MARK_TILDE},  // latin capital letter u with tilde
    {0x0169, 'u', MARK_TILDE},  // latin small letter u with tilde
    {0x016A, 'U', MARK_MACRON},  // latin capital letter u with macron
    {0x016B, 'u', MARK_MACRON},  // latin small letter u with macron
    {0x016C, 'U', MARK_BREVE},  // latin capital letter u with breve
    {0x016D, 'u', MARK_BREVE},  // latin small letter u with breve
    {0x016E, 'U', MARK_RING},  // latin capital letter u with ring above
    {0x016F, 'u', MARK_RING},  // latin small letter u with ring above
    {0x0170, 'U', MARK_DOUBLE_ACUTE},  // latin capital letter u with double acute
    {0x0171, 'u', MARK_DOUBLE_ACUTE},  // latin small letter u with double acute
    {0x0172, 'U', MARK_OGONEK},  // latin capital letter u with ogonek
    {0x0173, 'u', MARK_OGONEK},  // latin small letter u with ogonek
    {0x0174, 'W', MARK_CIRCUMFLEX},  // latin capital letter w with circumflex
    {0x0175, 'w', MARK_CIRCUMFLEX},  // latin small letter w with circumflex
    {0x0176, 'Y', MARK_CIRCUMFLEX},  // latin capital letter y with circumflex
    {0x0177, 'y', MARK_CIRCUMFLEX},  // latin small letter y with circumflex
    {0x0178, 'Y', MARK_DIAERESIS},  // latin capital letter y with diaeresis
    {0x0179, 'Z', MARK_ACUTE},  // latin capital letter z with acute
    {0x017A, 'z', MARK_ACUTE},  // latin small letter z with acute
    {0x017B, 'Z', MARK_DOT},  // latin capital letter z with dot above
    {0x017C, 'z', MARK_DOT},  // latin small letter z with dot above
    {0x017D, 'Z', MARK_CARON},  // latin capital letter z with caron
    {0x017E, 'z', MARK_CARON},  // latin small letter z with caron
};

// The marks that go above, two design rows each ('#' set, leftmost first).
const char *const k_above[][2] = {
    {"..#.....", "...#...."},  // grave
    {"....#...", "...#...."},  // acute
    {"...#....", "..#.#..."},  // circumflex
    {"..##.#..", ".#.##..."},  // tilde
    {"........", ".#####.."},  // macron
    {".#...#..", "..###..."},  // breve
    {"...#....", "........"},  // dot
    {".#...#..", "........"},  // diaeresis
    {"..###...", "..#.#..."},  // ring
    {"..#.#...", ".#.#...."},  // double acute
    {"..#.#...", "...#...."},  // caron
    {"...#....", "..#....."},  // cedilla, turned above a letter with a descender
};

// The marks that go below, two thin rows under the baseline.
const char *const k_cedilla[2] = {"...#....", "..#....."};
const char *const k_ogonek[2] = {"....#...", ".....#.."};

// What a mark adds inside a letter (the stroke, the middle dot, the caron of
// a letter with an ascender, drawn as a tick at its right): design row and
// column pairs, per base letter.
struct Inner {
    char base;
    Mark mark;
    int8_t cells[5][2];  // row, column; a row of -1 ends the list
};

const Inner k_inner[] = {
    {'O', MARK_STROKE, {{0, 5}, {2, 4}, {3, 3}, {4, 2}, {6, 1}}},
    {'o', MARK_STROKE, {{2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, 1}}},
    {'D', MARK_STROKE, {{3, 0}, {3, 2}, {-1, 0}}},
    {'d', MARK_STROKE, {{1, 4}, {1, 6}, {-1, 0}}},
    {'H', MARK_STROKE, {{1, 0}, {1, 2}, {1, 3}, {1, 4}, {1, 6}}},
    {'h', MARK_STROKE, {{1, 0}, {1, 2}, {-1, 0}}},
    {'L', MARK_STROKE, {{3, 2}, {4, 0}, {-1, 0}}},
    {'l', MARK_STROKE, {{3, 4}, {4, 2}, {-1, 0}}},
    {'T', MARK_STROKE, {{3, 2}, {3, 4}, {-1, 0}}},
    {'t', MARK_STROKE, {{4, 1}, {4, 3}, {-1, 0}}},
    {'L', MARK_MIDDLE_DOT, {{3, 4}, {-1, 0}}},
    {'l', MARK_MIDDLE_DOT, {{3, 5}, {-1, 0}}},
    {'L', MARK_CARON, {{0, 3}, {1, 3}, {-1, 0}}},
    {'d', MARK_CARON, {{0, 7}, {1, 7}, {-1, 0}}},
    {'l', MARK_CARON, {{0, 5}, {1, 5}, {-1, 0}}},
    {'t', MARK_CARON, {{0, 4}, {1, 4}, {-1, 0}}},
};

// The design rows of a tall letter under a mark, in the pixel rows 3-13:
// the top, middle and bottom rows (a capital's bars) once, the others twice.
const uint8_t k_squeeze[11] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6};

// The box drawn for a character the font cannot show.
const char *const k_box[8] = {".#####..", ".#...#..", ".#...#..", ".#...#..",
                              ".#...#..", ".#...#..", ".#####..", "........"};

uint8_t art_row(const char *row) {
    uint8_t v = 0;
    for (int x = 0; x < 8; ++x)
        if (row[x] == '#') v = (uint8_t)(v | (0x80 >> x));
    return v;
}

const Accented *accented_of(uint32_t code) {
    int lo = 0, hi = (int)(sizeof k_accented / sizeof k_accented[0]) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (k_accented[mid].code == code) return &k_accented[mid];
        if (k_accented[mid].code < code) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

// Builds the accented letter from its base's eight design rows.
void compose(const Accented &a, uint8_t out[16]) {
    uint8_t design[8];
    const uint8_t *base = &g_retro_font_ascii[(a.base - 32) * 16];
    for (int r = 0; r < 8; ++r) design[r] = base[2 * r];
    // i and j lose their dot under a mark above (and as the dotless i).
    const bool below = a.mark == MARK_CEDILLA || a.mark == MARK_OGONEK;
    if ((a.base == 'i' || a.base == 'j') && !below) design[0] = 0;

    for (const Inner &in : k_inner)
        if (in.base == a.base && in.mark == a.mark) {
            for (const auto &cell : in.cells) {
                if (cell[0] < 0) break;
                design[cell[0]] = (uint8_t)(design[cell[0]] | (0x80 >> cell[1]));
            }
            for (int r = 0; r < 8; ++r) out[2 * r] = out[2 * r + 1] = design[r];
            return;
        }
    const bool descender = design[7] != 0;
    if (a.mark == MARK_DOTLESS || (below && !descender)) {
        for (int r = 0; r < 8; ++r) out[2 * r] = out[2 * r + 1] = design[r];
        if (below) {
            const char *const *art = a.mark == MARK_CEDILLA ? k_cedilla : k_ogonek;
            out[14] = (uint8_t)(out[14] | art_row(art[0]));
            out[15] = (uint8_t)(out[15] | art_row(art[1]));
        }
        return;
    }
    // A mark above (a cedilla too, on a letter with a descender).
    const int above = a.mark == MARK_CEDILLA ? 11 : (int)a.mark;
    const uint8_t mark0 = art_row(k_above[above][0]), mark1 = art_row(k_above[above][1]);
    if (design[0] == 0 && design[1] == 0) {
        for (int r = 0; r < 8; ++r) out[2 * r] = out[2 * r + 1] = design[r];
        out[0] = out[1] = mark0;
        out[2] = out[3] = mark1;
        return;
    }
    // A tall letter: the mark in two thin rows, a gap, then the letter's
    // seven rows above the baseline in the eleven pixel rows 3-13.
    std::memset(out, 0, 16);
    out[0] = mark0;
    out[1] = mark1;
    for (int p = 3; p < 14; ++p) out[p] = design[k_squeeze[p - 3]];
    out[14] = out[15] = design[7];
}

}  // namespace

int retro_glyph(uint32_t code, uint8_t out[16]) {
    if (code >= 32 && code <= 126) {
        std::memcpy(out, &g_retro_font_ascii[(code - 32) * 16], 16);
        return 1;
    }
    if (const Accented *a = accented_of(code)) {
        compose(*a, out);
        return 1;
    }
    for (int r = 0; r < 8; ++r) out[2 * r] = out[2 * r + 1] = art_row(k_box[r]);
    return 0;
}

int retro_utf8_next(const char *text, uint32_t *code) { return platform_utf8_next(text, code); }

int retro_utf8_length(const char *text) {
    int n = 0;
    uint32_t code;
    for (const char *p = text; *p; p += retro_utf8_next(p, &code)) ++n;
    return n;
}

int retro_utf8_offset(const char *text, int index) {
    const char *p = text;
    uint32_t code;
    for (int i = 0; i < index && *p; ++i) p += retro_utf8_next(p, &code);
    return (int)(p - text);
}

// Appends text to the n bytes of out (size bytes in all), as far as its
// whole characters fit with the terminator; false when it was cut.
static bool append_whole_characters(char *out, size_t size, size_t *n, const char *text) {
    uint32_t code;
    for (const char *p = text; *p;) {
        const int step = retro_utf8_next(p, &code);
        if (*n + (size_t)step >= size) {
            out[*n] = '\0';
            return false;
        }
        std::memcpy(out + *n, p, (size_t)step);
        *n += (size_t)step;
        p += step;
    }
    out[*n] = '\0';
    return true;
}

// Whether a \xNN spelling of a byte (platform_spelled) begins at s; its
// byte in *byte.
static bool spelling_at(const char *s, unsigned char *byte) {
    auto hex = [](char c) { return std::isxdigit((unsigned char)c) != 0; };
    auto value = [](char c) {
        return std::isdigit((unsigned char)c) ? c - '0' : std::tolower((unsigned char)c) - 'a' + 10;
    };
    if (s[0] != '\\' || s[1] != 'x' || !hex(s[2]) || !hex(s[3])) return false;
    *byte = (unsigned char)(value(s[2]) * 16 + value(s[3]));
    return true;
}

// Where a cut at byte `at` of text falls inside the spelling of one
// character: a \xNN spelling of a byte, or the spellings of the bytes of
// one character that platform_spelled spells a byte at a time (a C1
// control, U+0085 as \xc2\x85; a character that sets a line's direction,
// U+202E as \xe2\x80\xae), the byte at which its first spelling
// begins, *end then past its last; else at.
static size_t character_start(const char *text, size_t at, size_t *end) {
    unsigned char byte;
    size_t from = at;
    for (size_t k = 1; k <= 3 && k <= at && from == at; ++k)
        if (spelling_at(text + at - k, &byte)) from = at - k;
    *end = from != at ? from + 4 : at;
    // A character's first spelling is this one or lies at most three
    // spellings before it.
    for (size_t back = 0; back <= 3 && 4 * back <= from; ++back) {
        const size_t lead = from - 4 * back;
        char bytes[5] = {};
        int n = 0;
        while (n < 4 && spelling_at(text + lead + 4 * (size_t)n, &byte)) bytes[n++] = (char)byte;
        uint32_t code;
        const int step = platform_utf8_next(bytes, &code);
        if (code != PLATFORM_NOT_UTF8 && step > 1 && lead < at && lead + 4 * (size_t)step > at) {
            *end = lead + 4 * (size_t)step;
            return lead;
        }
    }
    return from;
}

size_t retro_spelled_start(const char *text, size_t at, size_t *end) { return character_start(text, at, end); }

void retro_utf8_fit(char *out, size_t size, int columns, const char *before, const char *name, const char *after) {
    const int glyphs = retro_utf8_length(name);
    const int room = columns - retro_utf8_length(before) - retro_utf8_length(after);
    const size_t fixed = std::strlen(before) + std::strlen(after);
    // The name's last `keep` glyphs, behind "..." when some are left out.
    int keep = room < 4 || glyphs <= room ? glyphs : room - 3;
    auto bytes = [&](int k) {
        return fixed + (k < glyphs ? 3 : 0) + std::strlen(name + retro_utf8_offset(name, glyphs - k));
    };
    // Fewer bytes may shorten a name that fitted the columns whole: it then
    // takes "..." too, and its characters leave that room as well.
    if (room >= 4)
        while (keep > 0 && (bytes(keep) >= size || (keep < glyphs && keep + 3 > room))) --keep;
    // A shortened name keeps a character's spelling whole or drops it whole.
    size_t from = (size_t)retro_utf8_offset(name, glyphs - keep), end;
    if (keep < glyphs && character_start(name, from, &end) != from) from = end;
    size_t n = 0;
    out[0] = '\0';
    const bool whole = append_whole_characters(out, size, &n, before) &&
                       (keep == glyphs || append_whole_characters(out, size, &n, "...")) &&
                       append_whole_characters(out, size, &n, name + from) &&
                       append_whole_characters(out, size, &n, after);
    if (whole && retro_utf8_length(out) <= columns) return;
    // No room to shorten the name in: the text is cut at its end, "..."
    // saying so.
    int cut = columns > 3 ? columns - 3 : 0;
    while (cut > 0 && (size_t)retro_utf8_offset(out, cut) + 3 >= size) --cut;
    n = character_start(out, (size_t)retro_utf8_offset(out, cut), &end);
    out[n] = '\0';
    append_whole_characters(out, size, &n, "...");
}

int retro_draw_text_utf8(uint32_t *canvas, int width, int height, int x, int y, const char *text, uint32_t colour,
                         uint32_t background) {
    if (!text) return 0;
    int n = 0;
    uint32_t code;
    uint8_t glyph[16];
    for (const char *p = text; *p; ++n) {
        p += retro_utf8_next(p, &code);
        retro_glyph(code, glyph);
        retro_draw_glyph(canvas, width, height, x + 8 * n, y, glyph, colour, background);
    }
    return n;
}
