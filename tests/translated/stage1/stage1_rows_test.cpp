// The first stage's main: its copy row and its callee table compared with
// the figures written down apart from them (stage1_figures.h). The DGROUP
// words are checked to be words of the group the main reaches its
// far variables through (which word serves which variable, stage_main_test
// shows with a paragraph for every word).
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "tests/support/copy_figures.h"
#include "tests/translated/stage1/stage1_figures.h"

namespace {

#define RECOMP_COPY(prog, seg, off, isr, crt, fopen, fread, fclose, rand, callees, mode, clips, palette, ...) \
    FLAT_COPY_ROW(prog, seg, off, isr, crt, fopen, fread, fclose, rand, mode, clips, palette)
const FlatCopyRow<12> kMainCopies[] = {
#include "translated/stage1/stage_main.inc"
};
#undef RECOMP_COPY
#define ST1_MAIN FLAT_COPY_ROW
const FlatCopyRow<12> kMainFigures[] = {
#include "tests/translated/stage1/figures/stage_main.inc"
};
#undef ST1_MAIN

#define RECOMP_COPY(prog, seg, off, isr, crt, fopen, fread, fclose, rand, callees, mode, clips, palette, ...) \
    std::array<uint16_t, 14>{__VA_ARGS__},
const std::array<uint16_t, 14> kMainCopyWords[] = {
#include "translated/stage1/stage_main.inc"
};
#undef RECOMP_COPY

#include "translated/stage1/stage_main_calls.inc"

TEST(Stage1Rows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("stage_main", kMainCopies, kMainFigures);

    const std::set<uint16_t> group(std::begin(st1fig::kMainWordGroup), std::end(st1fig::kMainWordGroup));
    for (const auto &words : kMainCopyWords) {
        for (uint16_t w : words) EXPECT_TRUE(group.count(w)) << std::hex << "word " << w << " is not one of the main's";
    }

    const St1MainAddr *copy = &st1_main_callees.setup, *figure = &st1fig::kMainCallees.setup;
    for (size_t i = 0; i < sizeof(St1MainCallees) / sizeof(St1MainAddr); ++i) {
        EXPECT_EQ(copy[i].seg, figure[i].seg) << "callee " << i;
        EXPECT_EQ(copy[i].off, figure[i].off) << "callee " << i;
    }
}

}  // namespace
