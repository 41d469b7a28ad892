// Every column of every copy row of the second-, third- and fourth-stage
// loader, and every bank of its bank tables, against the figures of its
// program. Where the figures give no value (NO_FIGURE) the column is not
// compared.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/copy_figures.h"
#include "tests/translated/stage_loader/stage_loader_figures.h"

namespace {

using namespace stlfig;

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
namespace copies {
#include "translated/stage_loader/stage_loader_banks.inc"
const Row kRows[] = {
#include "translated/stage_loader/stage_loader.inc"
};
}  // namespace copies
#undef RECOMP_COPY

// A row read flat, in the copy list's column order (the bank table by its
// banks, compared on their own below).
std::vector<uint32_t> flat(const Row &r) {
    std::vector<uint32_t> v = {r.seg, r.off, r.isr};
    auto put = [&v](std::initializer_list<uint32_t> l) { v.insert(v.end(), l); };
    auto call = [&put](const Call &c) { put({c.seg, c.off, c.ret}); };
    auto records = [&put](const Records &k) {
        put({k.blocks, k.name, k.mode, k.word, k.var, k.ret_table, k.ret_open, k.ret_count, k.ret_alloc[0],
             k.ret_alloc[1], k.ret_alloc[2], k.ret_read[0], k.ret_read[1], k.ret_read[2], k.ret_close, k.poll,
             k.records});
    };
    const Files &f = r.files;
    put({f.dgroup, f.far_seg, f.crt_seg, f.fmalloc, f.fopen, f.fread, f.fclose, f.stream_word, f.stream});
    call(r.graphics);
    put({r.font});
    const Song &s = r.song;
    put({s.bytes, s.name, s.mode, s.word, s.var, s.ret_alloc, s.ret_open, s.ret_read, s.ret_close, s.poll});
    const Banks &b = r.banks;
    put({b.loader.seg, b.loader.off, b.n, b.counted, b.count_word, b.count_var, r.has_tile_map});
    records(r.tile_map);
    records(r.events);
    call(r.object_types);
    put({r.types_name, r.types_var});
    for (const Call &c : r.clears) call(c);
    const Midi &m = r.midi;
    put({m.name, m.mode, m.var, m.ret_open, m.ret_read, m.ret_close});
    call(r.palette.dac);
    put({r.palette.palette_word, r.palette.palette, r.palette.flash_word, r.palette.flash, r.palette.poll});
    call(r.keyboard);
    call(r.tick);
    put({r.tail[0], r.tail[1], r.tail[2], r.tail[3]});
    return v;
}

constexpr size_t PART = 28, PARTS = 4;
struct FlatRow {
    const char *prog;
    std::array<std::array<uint32_t, PART>, PARTS> v;  // in parts, so a failure prints every column
};
auto cols(const FlatRow &r) { return r.v; }

// The flat row, with the columns that its figure row leaves open left out.
FlatRow flat_row(const char *prog, std::vector<uint32_t> v, const std::vector<uint32_t> &figure) {
    FlatRow r{prog, {}};
    EXPECT_LE(v.size(), PART * PARTS);
    for (size_t i = 0; i < v.size() && i < PART * PARTS; ++i)
        r.v[i / PART][i % PART] = i < figure.size() && figure[i] == NO_FIGURE ? NO_FIGURE : v[i];
    return r;
}

constexpr size_t ROWS = sizeof copies::kRows / sizeof copies::kRows[0];
static_assert(ROWS == sizeof figures::kRows / sizeof figures::kRows[0], "one figure row per copy");

TEST(StageLoaderRows, EveryCopyRowHoldsItsProgramsFigures) {
    FlatRow got[ROWS], want[ROWS];
    for (size_t i = 0; i < ROWS; ++i) {
        const Row &f = figures::kRows[i];
        want[i] = flat_row(f.prog, flat(f), flat(f));
        const Row *fc = figure_of(copies::kRows[i].prog);
        got[i] = flat_row(copies::kRows[i].prog, flat(copies::kRows[i]), fc ? flat(*fc) : std::vector<uint32_t>{});
    }
    expect_copies_match_figures("StageLoader", got, want);
}

// Every bank of every bank table: {position, name, variable, return offset}.
using BankRow = FlatCopyRow<4>;
template <size_t N>
void add_banks(std::vector<BankRow> &out, const char *prog, const StageBank (&banks)[N],
               const StageBank (*figure)[N] = nullptr) {
    for (size_t i = 0; i < N; ++i) {
        const StageBank &b = banks[i];
        const bool open = figure && (*figure)[i].ret == NO_FIGURE;
        out.push_back({prog, {(uint32_t)i, b.name, b.var, open ? NO_FIGURE : b.ret}});
    }
}

#define STAGE_BANK_TABLES(X) \
    X(st2, kStage2Banks) X(st22, kStage22Banks) X(st4, kStage4Banks) X(st42, kStage42Banks) X(st3, kStage3Banks) \
    X(st32, kStage32Banks)

TEST(StageLoaderRows, EveryBankOfEveryTableHoldsItsProgramsFigures) {
    std::vector<BankRow> got, want;
#define X(prog, table)                                                                                   \
    static_assert(sizeof copies::table == sizeof figures::table, #table " has its figures' bank count"); \
    add_banks(got, #prog, copies::table, &figures::table);                                               \
    add_banks(want, #prog, figures::table);
    STAGE_BANK_TABLES(X)
#undef X
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "StageBanks " << got[i].prog << " row " << i);
        EXPECT_STREQ(got[i].prog, want[i].prog);
        EXPECT_EQ(cols(got[i]), cols(want[i]));
    }
}

}  // namespace
