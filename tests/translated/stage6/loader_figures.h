// The sixth-stage loader's figures (figures/stage_loader.inc) read in the
// copy list's own columns: the loader tests, the rows test and the loader's
// fuzz target take every address, offset and DGROUP word from them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>

namespace st6ldr {

enum : uint32_t { LOADER_KEEPS_MODE, LOADER_SETS_MODE };

struct Addr {
    uint32_t seg, off;
    bool operator==(const Addr &o) const { return seg == o.seg && off == o.off; }
};
struct Bank {
    uint32_t name, table;  // DGROUP offset of the name, far offset of the table pointer
};

// Every value a 32-bit word, in the copy list's order, so a row reads flat too.
struct Values {
    uint32_t seg, off, isr;
    uint32_t crt_seg, fmalloc, fopen, fread, fclose;
    uint32_t dgroup, far_seg;
    Addr gfx;
    uint32_t font;
    uint32_t song_word, song, song_name, song_mode;
    uint32_t stream_word;
    Addr bank_loader;
    Bank banks[10];
    Addr clear_shots, clear_items, clear_explosions;
    uint32_t mode;
    Addr dac;
    uint32_t palette_word;
    uint32_t bright_word, bright;
    uint32_t midi_name, midi_mode, midi_block;
    Addr kbd, tick;
};
constexpr size_t COLUMNS = sizeof(Values) / sizeof(uint32_t);
static_assert(sizeof(Values) == COLUMNS * sizeof(uint32_t), "a row is words only");

struct Row {
    const char *prog;
    Values v;
};

// The columns in three parts, so a failure prints every column.
constexpr size_t PART = 20;
static_assert(COLUMNS > 2 * PART && COLUMNS <= 3 * PART, "three parts");
inline auto cols(const Row &r) {
    std::array<uint32_t, 3 * PART> a{};
    std::memcpy(a.data(), &r.v, sizeof r.v);
    std::array<uint32_t, PART> p[3];
    for (size_t i = 0; i < 3 * PART; ++i) p[i / PART][i % PART] = a[i];
    return std::make_tuple(p[0], p[1], p[2]);
}

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, {0x##seg, 0x##off, isr, __VA_ARGS__}},
inline const Row kFigures[] = {
#include "tests/translated/stage6/figures/stage_loader.inc"
};
#undef RECOMP_COPY

}  // namespace st6ldr
