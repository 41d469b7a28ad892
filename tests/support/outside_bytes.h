// The bytes of an outside text (a path, a name, a value, an argument) that
// no line may print as they are, and how every line spells them: an escape
// sequence, a bell, a lone CSI byte 9Bh, the CSI as the UTF-8 pair C2 9B,
// the right-to-left mark U+200F, and the four characters "\x1b", whose
// backslash is spelled so that they read apart from the escape byte.
#pragma once

#include <cctype>
#include <string>
#include <vector>

struct OutsideBytes {
    const char *raw, *spelled;
};

inline const OutsideBytes kOutsideBytes[] = {
    {"\x1b[2J", "\\x1b[2J"},
    {"\x07", "\\x07"},
    {"\x9b", "\\x9b"},
    {"\xc2\x9b", "\\xc2\\x9b"},
    {"\xe2\x80\x8f", "\\xe2\\x80\\x8f"},
    {"\\x1b", "\\x5cx1b"},
};

// `text` with every '@' in it replaced by `by`.
inline std::string with_bytes(const std::string &text, const char *by) {
    std::string out;
    for (char c : text) out += c == '@' ? std::string(by) : std::string(1, c);
    return out;
}

// The bytes of the UTF-8 character that `text` begins, 0 where it begins
// none: the well-formed sequences alone, as the port's own rule
// (platform_utf8_next) takes them, written out here from the table of
// well-formed UTF-8 so that the check does not lean on the rule it checks.
// No overlong form (C0, C1; E0 before A0; F0 before 90), no surrogate (ED
// from A0) and no code point past U+10FFFF (F4 from 90, F5 on).
inline int utf8_whole_length(const unsigned char *text) {
    const unsigned char c = text[0];
    if (c < 0x80) return 1;
    int length;
    unsigned char least = 0x80, most = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) least = 0xA0;
        if (c == 0xED) most = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) least = 0x90;
        if (c == 0xF4) most = 0x8F;
    } else {
        return 0;
    }
    if (text[1] < least || text[1] > most) return 0;
    for (int k = 2; k < length; ++k)
        if ((text[k] & 0xC0) != 0x80) return 0;
    return length;
}

// What is wrong with `line` as a line of the port's: it does not end with
// its newline or holds another, a byte of it is a control (C1 controls
// written as UTF-8 too) or begins no whole UTF-8 character (a lead byte
// left by a cut, an overlong form, a surrogate, a code point past
// U+10FFFF), or a \x is not followed by the two digits of a whole spelling.
// Empty when nothing is.
inline std::string line_fault(const std::string &line) {
    if (line.empty() || line.back() != '\n') return "no newline at its end";
    if (line.find('\n') != line.size() - 1) return "a newline inside it";
    const size_t end = line.size() - 1;
    auto hex = [&](size_t at) { return at < end && std::isxdigit((unsigned char)line[at]) != 0; };
    for (size_t i = 0; i < end;) {
        const unsigned char c = (unsigned char)line[i];
        const std::string at = " at byte " + std::to_string(i);
        if (c < 0x20 || c == 0x7F || (c == 0xC2 && i + 1 < end && (unsigned char)line[i + 1] < 0xA0))
            return "a control" + at;
        if (c == '\\' && i + 1 < end && line[i + 1] == 'x') {
            if (!hex(i + 2) || !hex(i + 3)) return "a cut spelling" + at;
            i += 4;
            continue;
        }
        // The newline at the line's end is no continuation byte: no
        // character is read past it.
        const int length = utf8_whole_length((const unsigned char *)line.c_str() + i);
        if (length == 0) return "a byte that begins no character" + at;
        i += (size_t)length;
    }
    return "";
}

// A display variable set to a long value (about 4 KiB or 64 KiB of a
// character of two bytes or of escape bytes, about 4 KiB of three bytes
// that begin no character), the beginning of the line
// that names it and whether the line shortens it (one longer than a path).
struct LongDisplayValue {
    std::string what;
    const char *variable;
    std::string value;
    const char *begins;
    bool shortened;
};

// Each of SDL_VIDEODRIVER (after a driver SDL has, x11, so that the line is
// the one of drivers that could not show a window), DISPLAY and
// WAYLAND_DISPLAY with each of the fills, every other display variable
// to be unset: each line ends "; --headless runs without a window".
inline std::vector<LongDisplayValue> long_display_values() {
    struct Variable {
        const char *name, *before, *begins;
    } const variables[] = {
        {"SDL_VIDEODRIVER", "x11,", "do2: SDL_VIDEODRIVER=x11,"},
        {"DISPLAY", "", "do2: the display DISPLAY names ("},
        {"WAYLAND_DISPLAY", "", "do2: the display WAYLAND_DISPLAY names ("},
    };
    struct Fill {
        const char *what, *bytes;
        size_t count;
        bool shortened;
    } const fills[] = {
        {"4 KiB of a two-byte character", "\xc3\xa9", 2040, false},
        {"64 KiB of a two-byte character", "\xc3\xa9", 32768, true},
        {"4 KiB of escape bytes", "\x1b", 4080, false},
        {"64 KiB of escape bytes", "\x1b", 65536, true},
        // Bytes that read as UTF-8 by their bit pattern alone: an overlong
        // form of '/' and a surrogate, each three bytes that begin no
        // character.
        {"4 KiB of an overlong form", "\xe0\x80\xaf", 1360, false},
        {"4 KiB of a surrogate", "\xed\xa0\x80", 1360, false},
    };
    std::vector<LongDisplayValue> out;
    for (const Variable &v : variables)
        for (const Fill &f : fills) {
            std::string value = v.before;
            for (size_t i = 0; i < f.count; ++i) value += f.bytes;
            out.push_back({std::string(v.name) + ", " + f.what, v.name, value, v.begins, f.shortened});
        }
    return out;
}
