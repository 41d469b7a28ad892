// Every column of every copy row of the stage object routines against the
// figures of its program.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/translated/stage_objects/object_rows.h"

namespace {

auto cols(const ObjSearchRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.far_para, r.table_word, r.result_word, r.free_slot);
}
auto cols(const ObjRemoveRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.table_word, r.far_para, r.drop_seg, r.drop_off);
}
auto cols(const ObjHitRow &r) { return std::make_tuple(r.seg, r.off, r.isr, r.energy_word, r.far_para); }
auto cols(const ObjDownRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.energy_word, r.far_para, int(r.award), r.award_var, r.award_word,
                           r.crt_seg, r.rand);
}
auto cols(const ObjSpawnRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, int(r.build), r.classes, r.far_para, r.free_word, r.free_slot,
                           r.energy_word, r.base_word, r.base, r.types_word, r.types, r.tiles_word, r.tiles, r.search);
}
auto cols(const ObjTypesRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.crt_seg, r.fopen, r.fseek, r.fread, r.fmalloc, r.rewind, r.fclose,
                           r.mode, r.stream_word, r.stream);
}
auto cols(const ObjWalkRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.far_para, r.score, r.sprites, r.flash, r.table_word, r.score_word,
                           r.colour_word, r.bank_word, r.draw_seg, r.sprite_off, r.silhouette_off, r.bound,
                           int(r.step), r.bonus, int(r.in_use), r.crt_seg, r.rand, r.poll);
}
auto cols(const ObjWalk42Row &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.far_para, r.sprites, r.flash, r.table_word, r.bank_word,
                           r.colour_word, r.draw_seg, r.sprite_off, r.silhouette_off, r.bound);
}

template <class Row, size_t N, size_t M>
void same_rows(const char *list, const Row (&copies)[N], const Row (&figures)[M]) {
    ASSERT_EQ(N, M);
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(testing::Message() << list << " " << copies[i].prog << " row " << i);
        EXPECT_STREQ(copies[i].prog, figures[i].prog);
        EXPECT_EQ(cols(copies[i]), cols(figures[i]));
    }
}

TEST(ObjectRows, EveryCopyRowHoldsItsProgramsFigures) {
    same_rows("ObjSearch", kObjSearchCopies, kObjSearchRows);
    same_rows("ObjRemove", kObjRemoveCopies, kObjRemoveRows);
    same_rows("ObjHit", kObjHitCopies, kObjHitRows);
    same_rows("ObjDown", kObjDownCopies, kObjDownRows);
    same_rows("ObjSpawn", kObjSpawnCopies, kObjSpawnRows);
    same_rows("ObjTypes", kObjTypesCopies, kObjTypesRows);
    same_rows("ObjWalk", kObjWalkCopies, kObjWalkRows);
    same_rows("ObjWalk42", kObjWalk42Copies, kObjWalk42Rows);
}

}  // namespace
