// Every column of every copy row of the shot tables' services against the
// figures of its program.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "tests/translated/shots/shot_rows.h"

namespace {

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

bool same_copy(const SlotSearchRow &a, const SlotSearchRow &b) {
    return !std::strcmp(a.prog, b.prog) && a.table == b.table;
}
template <class Row>
bool same_copy(const Row &a, const Row &b) {
    return !std::strcmp(a.prog, b.prog);
}

// Each copy row finds the figure row of its program (and table), and no
// figure row is left without its copy.
template <class Row, size_t N, size_t M>
void same_rows(const char *list, const Row (&copies)[N], const Row (&figures)[M]) {
    ASSERT_EQ(N, M) << list;
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(testing::Message() << list << " " << copies[i].prog << " row " << i);
        const Row *fig = nullptr;
        for (const Row &f : figures)
            if (same_copy(f, copies[i])) fig = &f;
        ASSERT_NE(fig, nullptr);
        EXPECT_EQ(cols(copies[i]), cols(*fig));
    }
}

TEST(ShotRows, EveryCopyRowHoldsItsProgramsFigures) {
    same_rows("ShotClear", kShotClearCopies, kShotClearRows);
    same_rows("SlotSearch", kSlotSearchCopies, kSlotSearchRows);
    same_rows("WeaponClear", kWeaponClearCopies, kWeaponClearRows);
    same_rows("Fire", kFireCopies, kFireRows);
    same_rows("Weapon", kWeaponCopies, kWeaponRows);
    same_rows("ShotDraw", kShotDrawCopies, kShotDrawRows);
}

}  // namespace
