#include "machine/platform_text.h"

#include <cstdio>
#include <cstring>

int platform_utf8_next(const char *text, uint32_t *code) {
    const unsigned char *p = (const unsigned char *)text;
    const unsigned char b = p[0];
    int length;
    uint32_t c, least;
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, c = b & 0x07, least = 0x10000;
    } else {
        *code = PLATFORM_NOT_UTF8;
        return 1;
    }
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {  // a cut sequence (the NUL included): its lead byte alone
            *code = PLATFORM_NOT_UTF8;
            return 1;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, the surrogates and code points past U+10FFFF are no
    // characters: each of their bytes is a byte that is not UTF-8.
    if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        *code = PLATFORM_NOT_UTF8;
        return 1;
    }
    *code = c;
    return length;
}

// Whether a character is spelled by its bytes: the C0 and C1 controls and
// DEL, which do not print; every character that sets or changes the
// direction a terminal lays out the line in from where it stands (Unicode's
// Bidi_Control: the Arabic letter mark U+061C, the marks U+200E and U+200F,
// the embeddings and overrides U+202A-U+202E, the isolates U+2066-U+2069),
// so that a name holding one cannot show the rest of its line reordered;
// and the backslash, so that every "\x" of a spelled text begins a
// spelling and a name of the characters "\x1b" reads apart from one
// holding the byte 1Bh.
static bool spelled_code(uint32_t code) {
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == '\\' || code == 0x061C ||
           code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// The character or byte at text[i] (of the `length` bytes): the bytes it
// takes, and whether it is spelled as \xNN, a byte at a time.
static int unit_at(const char *text, size_t length, size_t i, bool *spelled) {
    const unsigned char c = (unsigned char)text[i];
    // A character at a time, from a copy that ends where the text does.
    char piece[5] = {};
    std::memcpy(piece, text + i, length - i < 4 ? length - i : 4);
    uint32_t code = c;
    const int step = c < 0x20 || c == 0x7F ? 1 : platform_utf8_next(piece, &code);
    *spelled = spelled_code(code) || code == PLATFORM_NOT_UTF8;
    return step;
}

// The bytes the spelling of text[i, i + step) takes.
static size_t unit_size(bool spelled, int step) { return (spelled ? 4 : 1) * (size_t)step; }

// The bytes the spelling of the whole text takes, without its terminator.
static size_t spelled_size(const char *text, size_t length) {
    size_t n = 0;
    for (size_t i = 0; i < length;) {
        bool spelled;
        const int step = unit_at(text, length, i, &spelled);
        n += unit_size(spelled, step);
        i += (size_t)step;
    }
    return n;
}

// The spelling of text[0, length), of whose bytes the first `most` at most
// are shown: whole when they all are and out holds them, else the whole
// characters and spellings that lie within `most` and leave out room for
// "...", then "...".
static const char *spell(const char *text, size_t length, size_t most, char *out, size_t size) {
    if (size == 0) return out;
    const bool whole = length <= most && spelled_size(text, length) + 1 <= size;
    const size_t room = whole ? size : size > 4 ? size - 3 : 1;
    size_t n = 0, i = 0;
    while (i < length) {
        bool spelled;
        const int step = unit_at(text, length, i, &spelled);
        if (i + (size_t)step > most || n + unit_size(spelled, step) + 1 > room) break;
        if (spelled) {
            for (int b = 0; b < step; ++b)
                n += (size_t)std::snprintf(out + n, size - n, "\\x%02x", (unsigned char)text[i + (size_t)b]);
        } else {
            std::memcpy(out + n, text + i, (size_t)step);
            n += (size_t)step;
        }
        i += (size_t)step;
    }
    for (int dot = 0; i < length && dot < 3 && n + 1 < size; ++dot) out[n++] = '.';
    out[n] = '\0';
    return out;
}

const char *platform_spelled_bytes(const char *text, size_t length, char *out, size_t size) {
    return spell(text, length, length, out, size);
}

const char *platform_spelled(const char *text, char *out, size_t size) {
    return platform_spelled_bytes(text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0, out, size);
}

const char *platform_spelled_within(const char *text, size_t length, size_t most, char *out, size_t size) {
    return spell(text, length, most, out, size);
}

const char *platform_quoted(const char *text, size_t most) {
    static char shown[4][4 * PLATFORM_QUOTED_MOST + 4];
    static int next;
    char *out = shown[next];
    next = (next + 1) % 4;
    if (text == nullptr) text = "";
    if (most > PLATFORM_QUOTED_MOST) most = PLATFORM_QUOTED_MOST;
    // The bytes past `most` that a character begun within it may take, and
    // one to tell that the text goes on.
    return spell(text, strnlen(text, most + 4), most, out, sizeof shown[0]);
}
