// Copy lists against the figures written down for them: every copy row must
// be one of the figure rows of the same copy (same program, and where a
// program has several copies of the routine, the same key), column for
// column, and there are as many figure rows as copy rows. `cols(row)` (found
// by argument-dependent lookup, so declared next to the row type) gives the
// columns compared; `same_copy(a, b)` says whether two rows name the same
// copy and defaults to the program alone.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

template <class Row>
bool same_copy(const Row &a, const Row &b) {
    return !std::strcmp(a.prog, b.prog);
}

template <class Row, size_t N, size_t M>
void expect_copies_match_figures(const char *list, const Row (&copies)[N], const Row (&figures)[M]) {
    ASSERT_EQ(N, M) << list;
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(testing::Message() << list << " " << copies[i].prog << " row " << i);
        const Row *match = nullptr, *first = nullptr;
        for (const Row &f : figures) {
            if (!same_copy(f, copies[i])) continue;
            if (!first) first = &f;
            if (cols(f) == cols(copies[i])) match = &f;
        }
        ASSERT_NE(first, nullptr) << "no figure row for this copy";
        // A row that matches none is shown against the first figure row of its copy.
        EXPECT_EQ(cols(copies[i]), cols(match ? *match : *first));
    }
}
