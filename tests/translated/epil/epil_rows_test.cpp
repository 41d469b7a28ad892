// The ending's path tables in main's frame against the tables as the program
// has them (tests/translated/epil/figures/epil_paths.inc), every word of
// every table, the words no step reads included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "translated/epil/epil_script_types.h"

namespace {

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
