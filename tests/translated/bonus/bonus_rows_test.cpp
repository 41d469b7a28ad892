// Every column of every row of the bonus stage program's own list against
// the figures of the program: the entry and the interrupt flag.
#include <gtest/gtest.h>

#include "tests/support/copy_figures.h"

namespace {

using FlatRow = FlatCopyRow<3>;

#define RECOMP_COPY(prog, seg, off, isr, ...) FLAT_COPY_ROW(prog, seg, off, isr, __VA_ARGS__)
const FlatRow kBonusCopies[] = {
#include "translated/bonus/bonus_stage.inc"
};
const FlatRow kBonusFigures[] = {
#include "tests/translated/bonus/figures/bonus_stage.inc"
};
#undef RECOMP_COPY

TEST(BonusRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("BonusStage", kBonusCopies, kBonusFigures);
}

}  // namespace
