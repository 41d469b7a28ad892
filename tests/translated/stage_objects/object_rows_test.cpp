// Every column of every copy row of the stage object routines against the
// figures of its program.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/support/copy_figures.h"
#include "tests/translated/stage_objects/object_rows.h"

// Compares the copy tables, family by family, with the figures the other tests rely on. One
// overload per row type turns a row into a tuple of all its columns except the program name. A
// column added to a row struct has to be added to its tuple as well, or two rows that differ only
// there give equal tuples.
auto cols(const ObjSearchRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.far_para, r.table_word, r.result_word, r.free_slot);
}
auto cols(const ObjRemoveRow &r) {
    return std::make_tuple(r.seg, r.off, r.isr, r.table_word, r.far_para, r.drop_seg, r.drop_off);
}
auto cols(const ObjHitRow &r) { return std::make_tuple(r.seg, r.off, r.isr, r.energy_word, r.far_para); }
auto cols(const ObjDownRow &r) {
    // The award is an enum and enters the tuple as an int, so it is compared as a plain number
    // like the columns next to it; build, step and in_use get the same treatment below.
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

namespace {

// Each pair sets the .inc table on the left against the figures on the right; a family without a
// pair would go unchecked by this test.
TEST(ObjectRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("ObjSearch", kObjSearchCopies, kObjSearchRows);
    expect_copies_match_figures("ObjRemove", kObjRemoveCopies, kObjRemoveRows);
    expect_copies_match_figures("ObjHit", kObjHitCopies, kObjHitRows);
    expect_copies_match_figures("ObjDown", kObjDownCopies, kObjDownRows);
    expect_copies_match_figures("ObjSpawn", kObjSpawnCopies, kObjSpawnRows);
    expect_copies_match_figures("ObjTypes", kObjTypesCopies, kObjTypesRows);
    expect_copies_match_figures("ObjWalk", kObjWalkCopies, kObjWalkRows);
    expect_copies_match_figures("ObjWalk42", kObjWalk42Copies, kObjWalk42Rows);
}

}  // namespace
