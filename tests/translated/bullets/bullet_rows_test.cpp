// Every column of every copy row of the enemy-bullet routines against the
// figures of its program.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "tests/support/copy_figures.h"
#include "tests/translated/bullets/bullet_rows.h"

// The cols overloads stay in the global namespace beside the row types, so that a template can
// find them by argument-dependent lookup; inside the unnamed namespace below they would be missed.
// prog is left out because it names the row instead of being a figure. The build is cast so the
// tuple holds plain integers.
auto cols(const BulletSearchRow &r) { return std::make_tuple(r.seg, r.off, r.isr, r.table_word, int(r.build)); }
auto cols(const BulletRemoveRow &r) { return std::make_tuple(r.seg, r.off, r.isr, r.state_word, r.far_para); }
auto cols(const SpawnRow &r) { return std::make_tuple(r.seg, r.off, r.isr, r.state_word, r.far_para, r.search); }
auto cols(const FirePointRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.target_word, r.far_para, r.aim_target, r.aim, r.spawn);
}
auto cols(const FireObjectRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.target_word, r.far_para, r.aim_target, r.craft_x, r.aim, r.spawn);
}
auto cols(const AimRow &r) { return std::make_tuple(r.seg, r.off, r.isr, r.crt_seg, r.abs); }
auto cols(const BulletDrawRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.state_word, r.bank_word, r.far_para, r.bank, r.blit_seg, r.blit,
                           r.locals);
}
// The list is kept by hand: a column added to the row struct goes uncompared until it is added
// here too.
auto cols(const BulletUpdateRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.build, r.words, r.effects, r.half_w, r.box_left, r.box_right,
                           r.box_bottom, r.craft_x, r.clip_seg, r.clip_left, r.far_para, r.crt_seg, r.abs);
}
// Without extra columns, the address and isr are the whole row.
auto cols(const DirectionRow &r) { return std::make_tuple(r.seg, r.off, r.isr); }

namespace {

// Each line pairs the rows taken from the .inc file with the separately kept figures of the same
// routine. Nothing collects the tables automatically, so a new routine needs a line of its own
// here.
TEST(BulletRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("BulletSearch", kBulletSearchCopies, kBulletSearchRows);
    expect_copies_match_figures("BulletRemove", kBulletRemoveCopies, kBulletRemoveRows);
    expect_copies_match_figures("Spawn", kSpawnCopies, kSpawnRows);
    expect_copies_match_figures("FirePoint", kFirePointCopies, kFirePointRows);
    expect_copies_match_figures("FireObject", kFireObjectCopies, kFireObjectRows);
    expect_copies_match_figures("Aim", kAimCopies, kAimRows);
    expect_copies_match_figures("BulletDraw", kBulletDrawCopies, kBulletDrawRows);
    expect_copies_match_figures("BulletUpdate", kBulletUpdateCopies, kBulletUpdateRows);
    expect_copies_match_figures("Direction", kDirectionCopies, kDirectionRows);
}

}  // namespace
