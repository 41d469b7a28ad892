// Every column of every copy row of the palette module against the copies the
// palette tests' own table lists for each program (entries, the C library's
// segment and offsets, DGROUP, the palette word and the far data), which every
// other palette test runs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "tests/support/copy_figures.h"
#include "tests/translated/palette/palette_fixture.h"

namespace {

enum : uint32_t { rotate, dac, engine, loader, fade };

// seg, off, isr, the routine, then the program's C library and data in the
// copy list's column order; and the DAC range writer every routine names.
struct PaletteRow {
    const char *prog;
    std::array<uint32_t, 21> v;
    std::string dac_fn;
};
// Column by column, so that the figure shown against a row is the one it
// shares the most columns with.
auto cols(const PaletteRow &r) {
    std::array<std::string, 22> c;
    for (size_t i = 0; i < r.v.size(); ++i) c[i] = std::to_string(r.v[i]);
    c[21] = r.dac_fn;
    return c;
}

#define RECOMP_COPY(prog, seg, off, isr, kind, dac_fn, ...) {#prog, {0x##seg, 0x##off, isr, kind, __VA_ARGS__}, #dac_fn},
const PaletteRow kPaletteCopies[] = {
#include "translated/palette/palette.inc"
};
#undef RECOMP_COPY

TEST(PaletteRows, EveryCopyRowHoldsItsProgramsFigures) {
    static PaletteRow figures[std::size(pal::kPrograms) * 5];
    size_t n = 0;
    for (const pal::Program &p : pal::kPrograms) {
        char dac_fn[32];
        std::snprintf(dac_fn, sizeof dac_fn, "f_%s_%04X_%04X", p.name, p.seg, p.dac);
        const uint16_t entry[] = {p.rotate, p.dac, p.engine, p.loader, p.fade};
        for (uint32_t kind = rotate; kind <= fade; ++kind)
            figures[n++] = {p.name,
                            {p.seg, entry[kind], 0, kind, p.crt, p.outp, p.fopen, p.fread, p.fclose, p.fmemmove,
                             p.fmemset, p.dgroup, p.palette_word, p.far_seg, p.palette, p.work, p.stream, p.step,
                             p.keep_red, p.keep_green, p.keep_blue},
                            dac_fn};
    }
    expect_copies_match_figures("Palette", kPaletteCopies, figures);
}

}  // namespace
