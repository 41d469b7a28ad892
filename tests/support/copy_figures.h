// Copy lists against the figures written down for them: every copy row must
// be one of the figure rows of the same copy (same program, and where a
// program has several copies of the routine, the same key), column for
// column, and there are as many figure rows as copy rows. `cols(row)` (found
// by argument-dependent lookup, so declared next to the row type) gives the
// columns compared; `same_copy(a, b)` says whether two rows name the same
// copy and defaults to the program alone.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

// A copy row read flat: its program, then its entry and its values in the
// copy list's own column order (enumerators by their numbers).
template <size_t N>
struct FlatCopyRow {
    const char *prog;
    std::array<uint32_t, N> v;  // seg, off, isr, then the row's values
};
template <size_t N>
auto cols(const FlatCopyRow<N> &r) {
    return r.v;
}
#define FLAT_COPY_ROW(prog, seg, off, isr, ...) {#prog, {0x##seg, 0x##off, isr, __VA_ARGS__}},

template <class Row>
bool same_copy(const Row &a, const Row &b) {
    return !std::strcmp(a.prog, b.prog);
}

// How many columns two column sets (a tuple or an array) share.
template <class T, size_t... I>
int shared_columns(const T &a, const T &b, std::index_sequence<I...>) {
    return (0 + ... + int(std::get<I>(a) == std::get<I>(b)));
}
template <class T>
int shared_columns(const T &a, const T &b) {
    return shared_columns(a, b, std::make_index_sequence<std::tuple_size<T>::value>{});
}

template <class Row, size_t N, size_t M>
void expect_copies_match_figures(const char *list, const Row (&copies)[N], const Row (&figures)[M]) {
    ASSERT_EQ(N, M) << list;
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(testing::Message() << list << " " << copies[i].prog << " row " << i);
        // The figure row of the same copy that shares the most columns: the
        // equal one if there is one, else the one the row is shown against.
        const Row *best = nullptr;
        int best_shared = -1;
        for (const Row &f : figures) {
            if (!same_copy(f, copies[i])) continue;
            const int shared = shared_columns(cols(f), cols(copies[i]));
            if (shared > best_shared) best = &f, best_shared = shared;
        }
        ASSERT_NE(best, nullptr) << "no figure row for this copy";
        EXPECT_EQ(cols(copies[i]), cols(*best));
    }
}
