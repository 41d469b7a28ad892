// Every column of every copy row of the enemy-bullet routines against the
// figures of its program.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "tests/translated/bullets/bullet_rows.h"

namespace {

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
auto cols(const BulletUpdateRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.build, r.words, r.effects, r.half_w, r.box_left, r.box_right,
                           r.box_bottom, r.craft_x, r.clip_seg, r.clip_left, r.far_para, r.crt_seg, r.abs);
}
auto cols(const DirectionRow &r) { return std::make_tuple(r.seg, r.off, r.isr); }

template <class Row>
bool same_copy(const Row &a, const Row &b) {
    return !std::strcmp(a.prog, b.prog);
}

// Each copy row finds the figure row of its program, and no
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

TEST(BulletRows, EveryCopyRowHoldsItsProgramsFigures) {
    same_rows("BulletSearch", kBulletSearchCopies, kBulletSearchRows);
    same_rows("BulletRemove", kBulletRemoveCopies, kBulletRemoveRows);
    same_rows("Spawn", kSpawnCopies, kSpawnRows);
    same_rows("FirePoint", kFirePointCopies, kFirePointRows);
    same_rows("FireObject", kFireObjectCopies, kFireObjectRows);
    same_rows("Aim", kAimCopies, kAimRows);
    same_rows("BulletDraw", kBulletDrawCopies, kBulletDrawRows);
    same_rows("BulletUpdate", kBulletUpdateCopies, kBulletUpdateRows);
    same_rows("Direction", kDirectionCopies, kDirectionRows);
}

}  // namespace
