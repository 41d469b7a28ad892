// Every column of every copy row of the sixth-stage loader against the
// figures of its program.
#include <gtest/gtest.h>

#include "tests/support/copy_figures.h"
#include "tests/translated/stage6/loader_figures.h"

namespace st6ldr {
namespace {

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, {0x##seg, 0x##off, isr, __VA_ARGS__}},
const Row kCopies[] = {
#include "translated/stage6/stage_loader.inc"
};
#undef RECOMP_COPY

TEST(Stage6LoaderRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("Stage6Loader", kCopies, kFigures);
}

}  // namespace
}  // namespace st6ldr
