// Every column of every copy row of the scene routines against the figures
// of its program. Each row is read as its entry and its values in the copy
// list's own column order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <tuple>

#include "tests/support/copy_figures.h"
#include "tests/translated/scenes/scene_startup_rows.h"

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

// The start-up copies: the row's values after its step list, and the list
// itself step by step. The copy list's step lists are read only here.
#include "translated/scenes/scene_startup_steps.inc"

using FlatStartupRow = FlatCopyRow<19>;
struct StartupSteps {
    const char *prog;
    const SceneStep *steps;
    int count;
};
#define RECOMP_COPY(prog, seg, off, isr, steps, ...) {#prog, {0x##seg, 0x##off, isr, __VA_ARGS__}},
const FlatStartupRow kStartupCopies[] = {
#include "translated/scenes/scene_startup.inc"
};
const FlatStartupRow kStartupFigures[] = {
#include "tests/translated/scenes/figures/scene_startup.inc"
};
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, steps, count, ...) {#prog, steps, count},
const StartupSteps kStartupCopySteps[] = {
#include "translated/scenes/scene_startup.inc"
};
const StartupSteps kStartupFigureSteps[] = {
#include "tests/translated/scenes/figures/scene_startup.inc"
};
#undef RECOMP_COPY

auto step_cols(const SceneStep &s) { return std::make_tuple(int(s.kind), s.seg, s.off, s.a, s.b, s.c, s.ret); }

TEST(SceneStartupRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("SceneStartup", kStartupCopies, kStartupFigures);
    ASSERT_EQ(std::size(kStartupCopySteps), std::size(kStartupFigureSteps));
    for (const StartupSteps &k : kStartupCopySteps) {
        const StartupSteps *f = nullptr;
        for (const StartupSteps &g : kStartupFigureSteps)
            if (!std::strcmp(g.prog, k.prog)) f = &g;
        ASSERT_NE(f, nullptr) << k.prog;
        ASSERT_EQ(k.count, f->count) << k.prog;
        for (int i = 0; i < k.count; ++i) {
            EXPECT_EQ(step_cols(k.steps[i]), step_cols(f->steps[i])) << k.prog << " step " << i;
        }
    }
}

}  // namespace
