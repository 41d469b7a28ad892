// Fixture of the bonus build's tests: its two programs, a machine with one
// of them registered the way mus::start sets it up, and the DGROUP words a
// routine names made to hold the far data paragraph (the others hold a
// paragraph where nothing lies, so a routine that loads ES from a word it
// should not use reads nothing that a test plants).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/music_player/music_fixture.h"
#include "translated/music_bonus/music_bonus.h"

namespace bonus {

using namespace mus;
using namespace music_bonus;

inline const char *const kBonusProgs[] = {"jex2b", "vis1"};

// Where no DGROUP word but those a test names should lead.
constexpr uint16_t NOWHERE = 0x9000;

// The player's DGROUP words lie in one stretch per program.
struct WordRange {
    const char *prog;
    uint16_t first, last;
};
inline const WordRange kWordRanges[] = {{"jex2b", 0x12F4, 0x1358}, {"vis1", 0x0D62, 0x0DC6}};

// mus::start, then every player DGROUP word of the program at NOWHERE but
// `words`, which hold the far data paragraph.
inline const MusicState *bonus_start(CpuContext *c, const char *prog, const std::vector<uint16_t> &words,
                                     void (*fakes)(const char *) = nullptr) {
    const MusicState *ms = start(c, prog, fakes);
    for (const WordRange &r : kWordRanges)
        if (std::strcmp(r.prog, prog) == 0)
            for (uint16_t w = r.first; w <= r.last; w += 2) mem_wr16(c->DS, w, NOWHERE);
    for (uint16_t w : words) mem_wr16(c->DS, w, music_far_seg(ms));
    return ms;
}

// The index of the first far call of seg:off logged at or after `from`, or -1.
inline int call_index(uint16_t seg, uint16_t off, int from = 0) {
    for (int i = from; i < g_call_count && i < CALL_LOG; ++i)
        if (g_calls[i].seg == seg && g_calls[i].off == off) return i;
    return -1;
}

}  // namespace bonus
