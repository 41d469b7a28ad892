// Small fixtures of the C-library and DOS service tests: guest strings and a
// file body (host files come from tests/support/host_files.h).
#pragma once

#include <cstring>
#include <string>

#include "runtime/memory.h"

namespace crt_test {

// Puts a NUL-terminated text into guest memory at seg:off.
inline void put_cstr(uint16_t seg, uint16_t off, const std::string &text) {
    mem_write_block(seg, off, text.c_str(), text.size() + 1);
}

// Reads n guest bytes at seg:off (offset wrapping).
inline std::string get_bytes(uint16_t seg, uint16_t off, size_t n) {
    std::string s(n, '\0');
    mem_read_block(seg, off, &s[0], n);
    return s;
}

inline std::string get_cstr(uint16_t seg, uint16_t off) {
    std::string s;
    for (uint16_t i = 0;; ++i) {
        char ch = (char)mem_rd8(seg, (uint16_t)(off + i));
        if (ch == '\0' || s.size() >= 0x10000) return s;
        s += ch;
    }
}

// "0123456789abcdefghijklmno": 25 distinct bytes.
inline std::string bytes25() { return "0123456789abcdefghijklmno"; }

}  // namespace crt_test
