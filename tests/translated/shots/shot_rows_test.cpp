// Every column of every copy row of the shot tables' services against the
// figures of its program.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "tests/support/copy_figures.h"
#include "tests/translated/shots/shot_rows.h"

// Flattens each row into a tuple of its columns, so that copied rows and figure rows can be
// compared as whole values. The overloads leave out prog, which names the row, and cast enum
// columns to int. A field added to a row type must be added to its overload too, or a difference
// in it goes unnoticed.
auto cols(const ShotClearRow &r) { return std::make_tuple(r.seg, r.off, r.isr, r.bullet_word, r.shot_table); }
auto cols(const SlotSearchRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, int(r.table), r.shot_word, r.count_word, r.count, r.index,
                           r.shot_table);
}
auto cols(const WeaponClearRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.weapon_word, r.far_para, int(r.form));
}
auto cols(const FireRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.craft_word, r.shot_word, r.far_para, r.rec, r.count, r.index,
                           r.shot_table, r.shots, r.search, int(r.build));
}
auto cols(const WeaponRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.craft_word, r.weapon_word, r.count_word, r.far_para, r.rec, r.count,
                           r.index, r.phase, r.boss, r.locals, r.search, int(r.build));
}
auto cols(const ShotDrawRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.level_word, r.shot_word, r.shot_table, r.level, r.shots,
                           r.far_para, r.sprite_seg, r.centred, r.corner);
}

// Slot search rows pair up by program and table: with the name alone, a program's shot row could
// be held against its weapon row.
bool same_copy(const SlotSearchRow &a, const SlotSearchRow &b) {
    return !std::strcmp(a.prog, b.prog) && a.table == b.table;
}

namespace {

// The first array comes from the .inc lists and the second from the separately written figures, so
// an edit to one side alone shows up as a mismatch.
TEST(ShotRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("ShotClear", kShotClearCopies, kShotClearRows);
    expect_copies_match_figures("SlotSearch", kSlotSearchCopies, kSlotSearchRows);
    expect_copies_match_figures("WeaponClear", kWeaponClearCopies, kWeaponClearRows);
    expect_copies_match_figures("Fire", kFireCopies, kFireRows);
    expect_copies_match_figures("Weapon", kWeaponCopies, kWeaponRows);
    expect_copies_match_figures("ShotDraw", kShotDrawCopies, kShotDrawRows);
}

}  // namespace
