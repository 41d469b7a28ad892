// Every column of every copy row of the graphics library's routines against
// the figures of its program. Each row is read as its entry and its values in
// the copy list's own column order.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

#include "tests/support/copy_figures.h"

namespace {

using FlatRow = FlatCopyRow<40>;

// The zoomed sprite draw's two builds, by the names its rows give them.
enum : uint32_t { BLIT_B_EXCLUSIVE, BLIT_B_INCLUSIVE };

// Pasting 0x in front means the lists write segment and offset as bare hex digits: a row starting
// epil, 032B, 0040 becomes "epil", 0x032B, 0x0040. From isr on, the values are taken as written
// and need their own prefix.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, {0x##seg, 0x##off, isr, __VA_ARGS__}},
// Copies and figures expand through the same macro, so both lists must keep the same column order
// for a position to mean the same thing in each.
const FlatRow kBandCopies[] = {
#include "translated/gfx/gfx_band.inc"
};
const FlatRow kBandFigures[] = {
#include "tests/translated/gfx/figures/band.inc"
};
const FlatRow kFillSceneCopies[] = {
#include "translated/gfx/gfx_fill_scene.inc"
};
const FlatRow kFillSceneFigures[] = {
#include "tests/translated/gfx/figures/fill_scene.inc"
};
const FlatRow kFillStageCopies[] = {
#include "translated/gfx/gfx_fill_stage.inc"
};
const FlatRow kFillStageFigures[] = {
#include "tests/translated/gfx/figures/fill_stage.inc"
};
const FlatRow kPixelCopies[] = {
#include "translated/gfx/gfx_pixel.inc"
};
const FlatRow kPixelFigures[] = {
#include "tests/translated/gfx/figures/pixel.inc"
};
const FlatRow kRectCopy2Copies[] = {
#include "translated/gfx/gfx_rect_copy2.inc"
};
const FlatRow kRectCopy2Figures[] = {
#include "tests/translated/gfx/figures/rect_copy2.inc"
};
const FlatRow kRectCopy3Copies[] = {
#include "translated/gfx/gfx_rect_copy3.inc"
};
const FlatRow kRectCopy3Figures[] = {
#include "tests/translated/gfx/figures/rect_copy3.inc"
};
const FlatRow kStretchCopies[] = {
#include "translated/gfx/gfx_stretch.inc"
};
// A row here has 21 values: segment, offset and isr, then nine data words, then their nine
// offsets, so the first offset sits at index 12.
const FlatRow kStretchFigures[] = {
#include "tests/translated/gfx/figures/stretch.inc"
};
const FlatRow kText8Copies[] = {
#include "translated/gfx/gfx_text8.inc"
};
const FlatRow kText8Figures[] = {
#include "tests/translated/gfx/figures/text8.inc"
};
const FlatRow kBlitACopies[] = {
#include "translated/gfx/gfx_blit_a.inc"
};
const FlatRow kBlitAFigures[] = {
#include "tests/translated/gfx/figures/blit_a.inc"
};
const FlatRow kBlitBCopies[] = {
#include "translated/gfx/gfx_blit_b.inc"
};
const FlatRow kBlitBFigures[] = {
#include "tests/translated/gfx/figures/blit_b.inc"
};
const FlatRow kInitCopies[] = {
#include "translated/gfx/gfx_init.inc"
};
const FlatRow kInitFigures[] = {
#include "tests/translated/gfx/figures/init.inc"
};
#undef RECOMP_COPY

// The wave draw's rows name the sine routine's translated function as well.
struct WaveRow {
    const char *prog;
    // The wave figures fill 19 of the 24 places, ten before the sine name and nine after it; the
    // rest become zero.
    std::array<uint32_t, 24> v;
    const char *sine;
};
// The sine name stands between soff and the remaining numbers, so it gets its own parameter and
// moves behind the array. Turned into a string, it needs no declaration of that function here.
#define RECOMP_COPY(prog, seg, off, isr, crt, cpy, ldiv, lmul, lrem, sseg, soff, sfn, ...) \
    {#prog, {0x##seg, 0x##off, isr, crt, cpy, ldiv, lmul, lrem, sseg, soff, __VA_ARGS__}, #sfn},
const WaveRow kWaveCopies[] = {
#include "translated/gfx/gfx_wave.inc"
};
const WaveRow kWaveFigures[] = {
#include "tests/translated/gfx/figures/wave.inc"
};
#undef RECOMP_COPY

// Wrapping the name in std::string makes the tuples compare its text; bare pointers would compare
// the addresses of two separate literals. The program name is not part of the tuple.
auto cols(const WaveRow &r) { return std::make_tuple(r.v, std::string(r.sine)); }

// A list is compared only through its call here, so a new routine needs both arrays and a line
// below.
TEST(GfxRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("Band", kBandCopies, kBandFigures);
    expect_copies_match_figures("FillScene", kFillSceneCopies, kFillSceneFigures);
    expect_copies_match_figures("FillStage", kFillStageCopies, kFillStageFigures);
    expect_copies_match_figures("Pixel", kPixelCopies, kPixelFigures);
    expect_copies_match_figures("RectCopy2", kRectCopy2Copies, kRectCopy2Figures);
    expect_copies_match_figures("RectCopy3", kRectCopy3Copies, kRectCopy3Figures);
    expect_copies_match_figures("Stretch", kStretchCopies, kStretchFigures);
    // This is the one pair made of WaveRow, so its sine names are held to the figures along with
    // the numbers.
    expect_copies_match_figures("Wave", kWaveCopies, kWaveFigures);
    expect_copies_match_figures("Text8", kText8Copies, kText8Figures);
    expect_copies_match_figures("BlitA", kBlitACopies, kBlitAFigures);
    expect_copies_match_figures("BlitB", kBlitBCopies, kBlitBFigures);
    expect_copies_match_figures("Init", kInitCopies, kInitFigures);
}

}  // namespace
