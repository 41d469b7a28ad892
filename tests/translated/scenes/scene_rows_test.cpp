// Every column of every copy row of the scene routines against the figures
// of its program. Each row is read as its entry and its values in the copy
// list's own column order.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/copy_figures.h"

namespace {

// The copies' variants, numbered as the copy lists'.
enum : uint8_t { FRAME_CLIP_SET, FRAME_CLIP_KEPT };
enum : uint8_t { FRAME_WAIT_LESS_ONE, FRAME_WAIT_COPY, FRAME_WAIT_ONE_AT_TWO };
enum : uint8_t { LINE_ONE_LENGTH, LINE_LENGTH_TWICE };

using FlatRow = FlatCopyRow<24>;

#define RECOMP_COPY FLAT_COPY_ROW
const FlatRow kFrameCopies[] = {
#include "translated/scenes/scene_frame.inc"
};
const FlatRow kFrameFigures[] = {
#include "tests/translated/scenes/figures/scene_frame.inc"
};
const FlatRow kLineCopies[] = {
#include "translated/scenes/scene_line.inc"
};
const FlatRow kLineFigures[] = {
#include "tests/translated/scenes/figures/scene_line.inc"
};
const FlatRow kRecordCopies[] = {
#include "translated/scenes/scene_record.inc"
};
const FlatRow kRecordFigures[] = {
#include "tests/translated/scenes/figures/scene_record.inc"
};
const FlatRow kWaitCopies[] = {
#include "translated/scenes/scene_wait.inc"
};
const FlatRow kWaitFigures[] = {
#include "tests/translated/scenes/figures/scene_wait.inc"
};
#undef RECOMP_COPY

TEST(SceneRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("SceneFrame", kFrameCopies, kFrameFigures);
    expect_copies_match_figures("SceneLine", kLineCopies, kLineFigures);
    expect_copies_match_figures("SceneRecord", kRecordCopies, kRecordFigures);
    expect_copies_match_figures("SceneWait", kWaitCopies, kWaitFigures);
}

}  // namespace
