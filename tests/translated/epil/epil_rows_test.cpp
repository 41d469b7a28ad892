// The ending's path tables in main's frame against the tables as the program
// has them (tests/translated/epil/figures/epil_paths.inc), every word of
// every table, the words no step reads included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// The script's vocabulary, as the interpreter's.
enum EpilOp : uint8_t {
    OP_OPEN, OP_CLOSE, OP_WAIT, OP_SHOW, OP_FILL, OP_PRINT, OP_LINE, OP_SCREEN, OP_CLEAR, OP_TICK, OP_CLIP,
    OP_COLOUR, OP_SONG, OP_LOOP, OP_NEXT, OP_SI, OP_SI_NEXT, OP_SI_NEG, OP_RESTART, OP_ROLL, OP_SONG_END, OP_EXIT,
};
enum LoopTest : uint8_t { TEST_LT, TEST_LE, TEST_GE };
enum GuardReg : uint8_t { REG_NONE, REG_P_EQ, REG_SI_EQ, REG_SI_NE };
struct EpilGuard {
    int16_t lo, hi;
    uint8_t mod, rem, mod2, rem2;
    uint8_t reg;
    int16_t v;
};
struct EpilArg {
    int16_t add;
    int8_t mul;
    uint8_t div;
    int8_t pre;
    int16_t path;
};
struct EpilStep {
    uint8_t op;
    uint16_t a, b, c;
    EpilGuard guard;
    EpilArg arg[4];
    uint16_t ret;
    int8_t step;
};
struct EpilPath {
    uint16_t base;
    uint8_t count;
    int16_t values[30];
};

#include "translated/epil/epil_script.inc"

const EpilPath kFigures[] = {
#include "tests/translated/epil/figures/epil_paths.inc"
};

// A table as (base, its words), the words past its count left out.
std::vector<std::pair<int, std::vector<int>>> tables(const EpilPath *t, size_t n) {
    std::vector<std::pair<int, std::vector<int>>> v;
    for (size_t i = 0; i < n; ++i) v.push_back({t[i].base, std::vector<int>(t[i].values, t[i].values + t[i].count)});
    std::sort(v.begin(), v.end());
    return v;
}

TEST(EpilRows, EveryPathTableHoldsTheProgramsWords) {
    EXPECT_EQ(tables(epil_paths, std::size(epil_paths)), tables(kFigures, std::size(kFigures)));
}

}  // namespace
