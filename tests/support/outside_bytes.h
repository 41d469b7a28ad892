// The bytes of an outside text (a path, a name, a value, an argument) that
// no line may print as they are, and how every line spells them: an escape
// sequence, a bell, a lone CSI byte 9Bh and the CSI as the UTF-8 pair C2 9B.
#pragma once

#include <string>

struct OutsideBytes {
    const char *raw, *spelled;
};

inline const OutsideBytes kOutsideBytes[] = {
    {"\x1b[2J", "\\x1b[2J"},
    {"\x07", "\\x07"},
    {"\x9b", "\\x9b"},
    {"\xc2\x9b", "\\xc2\\x9b"},
};

// `text` with every '@' in it replaced by `by`.
inline std::string with_bytes(const std::string &text, const char *by) {
    std::string out;
    for (char c : text) out += c == '@' ? std::string(by) : std::string(1, c);
    return out;
}
