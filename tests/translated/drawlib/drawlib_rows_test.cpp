// Every column of every copy row of the drawing library, its FLI decoders and
// its planar-page routines against the copies the tests' own tables list for
// each program (the sprite entries, glyph drawers, decoders and planar
// routines with their block offsets), which every other drawing test runs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "tests/support/copy_figures.h"
#include "tests/translated/drawlib/planar_fixture.h"

namespace {

// ---- the sprite entries and glyph drawers ----------------------------------

enum : uint32_t {
    centred, corner, opaque, centred_colour, corner_colour,
    glyph_16x16, glyph_8x16, glyph_24x24, glyph_16x24, glyph_8x8,
};

// seg, off, isr, the entry's form; then DrawLibVars.dest and ClipWindow.left.
struct LibRow {
    const char *prog;
    std::array<uint32_t, 4> v;
    std::array<uint16_t, 2> at;
};
auto cols(const LibRow &r) { return std::array<uint32_t, 6>{r.v[0], r.v[1], r.v[2], r.v[3], r.at[0], r.at[1]}; }

#define RECOMP_COPY(prog, seg, off, isr, form, ...) {#prog, {0x##seg, 0x##off, isr, form}, __VA_ARGS__},
const LibRow kLibCopies[] = {
#include "translated/drawlib/drawlib.inc"
};
#undef RECOMP_COPY

uint32_t sprite_form(char entry) {
    switch (entry) {
    case 'A': return centred;
    case 'B': return corner;
    case 'C': return opaque;
    case 'D': return centred_colour;
    case 'E': return corner_colour;
    }
    ADD_FAILURE() << entry;
    return ~0u;
}

TEST(DrawLibRows, EveryCopyRowHoldsItsProgramsFigures) {
    static LibRow figures[std::size(dl::kCopies) + std::size(dl::kGlyphCopies)];
    size_t n = 0;
    for (const dl::Copy &c : dl::kCopies)
        figures[n++] = {c.prog, {c.seg, c.off, 0, sprite_form(c.entry)}, {c.dest, c.clip}};
    const uint32_t glyph_form[] = {glyph_16x16, glyph_8x16, glyph_24x24, glyph_16x24, glyph_8x8};
    for (const dl::GlyphRow &g : dl::kGlyphCopies)
        figures[n++] = {g.prog, {g.seg, g.off, 0, glyph_form[g.kind]}, {g.dest, g.clip}};
    expect_copies_match_figures("DrawLib", kLibCopies, figures);
}

// ---- the FLI chunk decoders ------------------------------------------------

enum : uint32_t { FLI_KIND_brun = dl::FLI_BRUN, FLI_KIND_lc = dl::FLI_LC };

#define RECOMP_COPY(prog, seg, off, isr, kind, ...) {#prog, {0x##seg, 0x##off, isr, FLI_KIND_##kind}},
const FlatCopyRow<4> kFliRowCopies[] = {
#include "translated/drawlib/fli.inc"
};
#undef RECOMP_COPY

TEST(FliRows, EveryCopyRowHoldsItsProgramsFigures) {
    static FlatCopyRow<4> figures[std::size(dl::kFliCopies)];
    size_t n = 0;
    for (const dl::FliCopy &c : dl::kFliCopies) figures[n++] = {c.prog, {c.seg, c.off, 0, uint32_t(c.kind)}};
    expect_copies_match_figures("Fli", kFliRowCopies, figures);
}

// ---- the planar-page routines ----------------------------------------------

// seg, off, isr, the routine; then the body that runs it.
struct PlanarRow {
    const char *prog;
    std::array<uint32_t, 4> v;
    const char *body;
};
// Column by column, so that the figure shown against a row is the one it
// shares the most columns with.
auto cols(const PlanarRow &r) {
    std::array<std::string, 5> c;
    for (size_t i = 0; i < r.v.size(); ++i) c[i] = std::to_string(r.v[i]);
    c[4] = r.body;
    return c;
}

#define RECOMP_COPY(prog, seg, off, isr, body, routine) {#prog, {0x##seg, 0x##off, isr, routine}, #body},
const PlanarRow kPlanarRowCopies[] = {
#include "translated/drawlib/planar.inc"
};
#undef RECOMP_COPY

const char *planar_body(PlanarRoutine r) {
    switch (r) {
    case PL_SCALED: return "planar_scaled_draw";
    case PL_BAND: return "planar_band_rotate";
    case PL_COPY: return "planar_scaled_copy";
    case PL_XOR: return "planar_xor_draw";
    default: return "planar_pass_draw";  // store, OR and colour + 30h share one body
    }
}

TEST(PlanarRows, EveryCopyRowHoldsItsProgramsFigures) {
    static PlanarRow figures[std::size(pl::kCopies)];
    size_t n = 0;
    for (const pl::Copy &c : pl::kCopies)
        figures[n++] = {c.prog, {c.seg, c.off, 0, uint32_t(c.routine)}, planar_body(c.routine)};
    expect_copies_match_figures("Planar", kPlanarRowCopies, figures);
}

}  // namespace
