// One registration table over every copy of the craft and item routines:
// each row's program registers its function at the row's address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "tests/support/copy_figures.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/craft/craft_rows.h"

namespace {

// The three fields shared by the row types of the six tables. Each table has its own row struct,
// so add() reduces the rows to this form and one loop can check them all.
struct Site {
    const char *prog;
    uint16_t seg, off;
};

// Taking the table as an array reference lets the compiler deduce its length, so a new row is
// picked up without a count to keep in step.
template <class Row, size_t N>
void add(std::vector<Site> &sites, const Row (&rows)[N]) {
    for (const Row &r : rows) sites.push_back({r.prog, r.seg, r.off});
}
TEST(CraftRegistration, EveryCopyIsRegisteredByItsProgram) {
    // The six tables must add up to 82 sites. The items table alone gives 36 of them, four
    // routines in each of nine programs, so a row dropped from a table fails the count even when
    // the remaining rows are registered.
    std::vector<Site> sites;
    add(sites, kCraftSetupRows);
    add(sites, kItemsRows);
    add(sites, kPadRows);
    add(sites, kControlRows);
    add(sites, kWreckRows);
    add(sites, kNextLifeRows);
    // Nine full stage programs carry six routines each and the items' four;
    // the pad reader is in the fifth stage too.
    EXPECT_EQ(sites.size(), 9u * 9u + 1u);
    for (const Site &s : sites) {
        SCOPED_TRACE(testing::Message() << s.prog << " " << std::hex << s.seg << ":" << s.off);
        // The reset comes before the registration, and each site registers just the program named
        // in its own row.
        CpuContext c;
        gh_reset(&c);
        gh_register(s.prog);
        gh_expect_registered(s.prog, s.seg, s.off);
    }
}

}  // namespace

// Every column of every copy row against the figures of its program.
auto cols(const CraftSetupRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.ref_word, r.rec_word, r.flag_word, r.ref, r.rec, r.start_x, r.start_y,
                           int(r.order));
}
// The routine name becomes a std::string so that tuples compare its text; two const char pointers
// would compare as addresses.
auto cols(const ItemsRow &r) {
    return std::make_tuple(std::string(r.routine), r.seg, r.off, r.isr, r.table, r.ds_word, r.far_para, r.rec,
                           r.pictures, r.sprite_seg, r.sprite_off, int(r.build));
}
auto cols(const PadRow &r) { return std::make_tuple(r.seg, r.off, r.isr, r.pad_word, r.crt_seg, r.outp, r.inp, r.up); }
auto cols(const ControlRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.rec_word, r.phase_word, r.flag_word, r.rec, r.phase, r.fire_seg,
                           r.fire_off, r.fire_ret, r.button2_seg, r.button2_off, r.button2_ret, int(r.build),
                           int(r.phase100), int(r.shield_test));
}
auto cols(const WreckRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.phase_word, r.phase, r.rec_word, r.rec, r.tick_word, r.tick,
                           r.bank_word, r.bank, r.blit_seg, r.blit_off, r.next_life, int(r.motion));
}
auto cols(const NextLifeRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, int(r.guard), r.life_word, r.rec_word, r.flag_word, r.phase_word,
                           r.phase, r.count_word, r.count, r.fade_word, r.fade, r.ref_word, r.ref, r.rec, r.save_seg,
                           r.save_off, r.start_x, r.start_y, int(r.ending), r.over_flag_word);
}

// The program name alone does not identify an items row, since each program has four. The rows
// "st2" clear and "st2" draw are different copies.
bool same_copy(const ItemsRow &a, const ItemsRow &b) {
    return !std::strcmp(a.prog, b.prog) && !std::strcmp(a.routine, b.routine);
}

namespace {

TEST(CraftRegistration, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("CraftSetup", kCraftSetupCopies, kCraftSetupRows);
    expect_copies_match_figures("Items", kItemsCopies, kItemsRows);
    expect_copies_match_figures("Pad", kPadCopies, kPadRows);
    expect_copies_match_figures("Control", kControlCopies, kControlRows);
    expect_copies_match_figures("Wreck", kWreckCopies, kWreckRows);
    expect_copies_match_figures("NextLife", kNextLifeCopies, kNextLifeRows);
}

}  // namespace
