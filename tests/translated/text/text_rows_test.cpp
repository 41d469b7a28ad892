// Every column of every copy row of the text renderers against the figures of
// its program. Each row is read as its entry and its values in the copy
// list's own column order.
#include <gtest/gtest.h>

#include "tests/support/copy_figures.h"

namespace {

using FlatRow = FlatCopyRow<27>;

// Both lists of a pair expand through this one definition, so a row's values land in the same
// order on either side. It has to stand before the first include and go after the last.
#define RECOMP_COPY(prog, seg, off, isr, ...) FLAT_COPY_ROW(prog, seg, off, isr, __VA_ARGS__)
const FlatRow kFirst16Copies[] = {
#include "translated/text/text_first16.inc"
};
// The fixture builds its rows from these same figures, so the behaviour tests run on them and not
// on the translated list; comparing the two here ties those tests to the translated rows.
const FlatRow kFirst16Figures[] = {
#include "tests/translated/text/figures/first16.inc"
};
const FlatRow kFirst24Copies[] = {
#include "translated/text/text_first24.inc"
};
const FlatRow kFirst24Figures[] = {
#include "tests/translated/text/figures/first24.inc"
};
// The second and third forms take other arguments, but their rows have the same columns, so one
// row type serves all six lists.
const FlatRow kSecond16Copies[] = {
#include "translated/text/text_second16.inc"
};
const FlatRow kSecond16Figures[] = {
#include "tests/translated/text/figures/second16.inc"
};
const FlatRow kSecond24Copies[] = {
#include "translated/text/text_second24.inc"
};
const FlatRow kSecond24Figures[] = {
#include "tests/translated/text/figures/second24.inc"
};
const FlatRow kThird16Copies[] = {
#include "translated/text/text_third16.inc"
};
const FlatRow kThird16Figures[] = {
#include "tests/translated/text/figures/third16.inc"
};
const FlatRow kThird24Copies[] = {
#include "translated/text/text_third24.inc"
};
const FlatRow kThird24Figures[] = {
#include "tests/translated/text/figures/third24.inc"
};
#undef RECOMP_COPY

// All the arrays share one element type, which alone won't reveal a wrong pairing: keep form and
// size equal within each call, and give a new list its own call, or it goes unchecked.
TEST(TextRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("First16", kFirst16Copies, kFirst16Figures);
    expect_copies_match_figures("First24", kFirst24Copies, kFirst24Figures);
    expect_copies_match_figures("Second16", kSecond16Copies, kSecond16Figures);
    expect_copies_match_figures("Second24", kSecond24Copies, kSecond24Figures);
    expect_copies_match_figures("Third16", kThird16Copies, kThird16Figures);
    expect_copies_match_figures("Third24", kThird24Copies, kThird24Figures);
}

}  // namespace
