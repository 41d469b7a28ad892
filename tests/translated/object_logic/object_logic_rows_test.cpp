// Every column of every copy row of the shot-and-bomb logic and its box
// tests against the figures of its program. Each row is read as its entry
// and its values in the copy list's own column order.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/program_tables.h"
#include "tests/support/copy_figures.h"
#include "translated/object_logic/object_logic.h"

namespace {

// The part-box test's two frame layouts, numbered as the copy list's.
enum : uint16_t { PART_BOX_PARTS_LOCAL, PART_BOX_INDEX_REGS };

using FlatRow = FlatCopyRow<32>;

#define RECOMP_COPY FLAT_COPY_ROW
const FlatRow kSecondLogicCopies[] = {
#include "translated/object_logic/second_logic.inc"
};
const FlatRow kSecondLogicFigures[] = {
#include "tests/translated/object_logic/figures/second_logic.inc"
};
const FlatRow kSecondTwoLogicCopies[] = {
#include "translated/object_logic/second_two_logic.inc"
};
const FlatRow kSecondTwoLogicFigures[] = {
#include "tests/translated/object_logic/figures/second_two_logic.inc"
};
const FlatRow kThirdLogicCopies[] = {
#include "translated/object_logic/third_logic.inc"
};
const FlatRow kThirdLogicFigures[] = {
#include "tests/translated/object_logic/figures/third_logic.inc"
};
const FlatRow kFourthLogicCopies[] = {
#include "translated/object_logic/fourth_logic.inc"
};
const FlatRow kFourthLogicFigures[] = {
#include "tests/translated/object_logic/figures/fourth_logic.inc"
};
const FlatRow kBoxOverlapCopies[] = {
#include "translated/object_logic/box_overlap.inc"
};
const FlatRow kBoxOverlapFigures[] = {
#include "tests/translated/object_logic/figures/box_overlap.inc"
};
const FlatRow kPartBoxCopies[] = {
#include "translated/object_logic/part_box.inc"
};
const FlatRow kPartBoxFigures[] = {
#include "tests/translated/object_logic/figures/part_box.inc"
};
const FlatRow kSixthTwoLogicCopies[] = {
#include "translated/object_logic/sixth_two_logic.inc"
};
const FlatRow kSixthTwoLogicFigures[] = {
#include "tests/translated/object_logic/figures/sixth_two_logic.inc"
};
#undef RECOMP_COPY

TEST(ObjectLogicRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("SecondLogic", kSecondLogicCopies, kSecondLogicFigures);
    expect_copies_match_figures("SecondTwoLogic", kSecondTwoLogicCopies, kSecondTwoLogicFigures);
    expect_copies_match_figures("ThirdLogic", kThirdLogicCopies, kThirdLogicFigures);
    expect_copies_match_figures("FourthLogic", kFourthLogicCopies, kFourthLogicFigures);
    expect_copies_match_figures("BoxOverlap", kBoxOverlapCopies, kBoxOverlapFigures);
    expect_copies_match_figures("PartBox", kPartBoxCopies, kPartBoxFigures);
    expect_copies_match_figures("SixthTwoLogic", kSixthTwoLogicCopies, kSixthTwoLogicFigures);
}

}  // namespace
