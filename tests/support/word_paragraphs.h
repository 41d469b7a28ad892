// Fixtures that give every DGROUP segment word a paragraph of its own: a
// variable's value behind the words that name it, a decoy at the same offset
// behind every other, so a read or a write through the wrong word shows.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/memory.h"

// The words of a fixture: `count` of them, word w on paragraph para(w).
struct WordParagraphs {
    int count;
    uint16_t (*para)(int w);
};

inline bool wp_owns(int w, std::initializer_list<int> owners) {
    for (int o : owners)
        if (o == w) return true;
    return false;
}

inline void wp_put8(const WordParagraphs &p, uint16_t off, std::initializer_list<int> owners, uint8_t v, uint8_t decoy) {
    for (int w = 0; w < p.count; ++w) mem_wr8(p.para(w), off, wp_owns(w, owners) ? v : decoy);
}

inline void wp_put16(const WordParagraphs &p, uint16_t off, std::initializer_list<int> owners, uint16_t v,
                     uint16_t decoy) {
    for (int w = 0; w < p.count; ++w) mem_wr16(p.para(w), off, wp_owns(w, owners) ? v : decoy);
}
