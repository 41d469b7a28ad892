// The bytes a fixture puts on the paragraphs of a routine's DGROUP words,
// where every word names a paragraph of its own: each byte belongs to a
// variable of that word or is a decoy of another word's variable at the
// same offset. A decoy never covers a variable's byte; expect_kept() shows
// that the routine wrote no decoy, that is, wrote nothing through a word
// that is not the variable's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>

#include "tests/support/guest_harness.h"

struct WordDecoys {
    std::map<uint32_t, std::pair<uint8_t, bool>> put;  // by linear address: the byte, true for a decoy

    void clear() { put.clear(); }

    void byte(uint16_t seg, uint16_t off, uint8_t v, bool decoy) {
        const uint32_t at = ((uint32_t)seg << 4) + off;
        const auto it = put.find(at);
        if (decoy && it != put.end() && !it->second.second) return;
        mem_wr8(seg, off, v);
        put[at] = {v, decoy};
    }

    // `bytes` bytes of v, low byte first.
    void value(uint16_t seg, uint16_t off, int bytes, uint32_t v, bool decoy) {
        for (int i = 0; i < bytes; ++i) byte(seg, (uint16_t)(off + i), (uint8_t)(v >> (8 * i)), decoy);
    }

    void expect_kept() const {
        int bad = 0;
        for (const auto &e : put)
            if (e.second.second && mem_rd8((uint16_t)(e.first >> 4), (uint16_t)(e.first & 15)) != e.second.first &&
                bad++ < 5)
                ADD_FAILURE() << "decoy at linear " << std::hex << e.first << " written";
    }
};
