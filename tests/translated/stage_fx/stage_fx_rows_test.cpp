// Every column of every copy row of the stage-effect routines against the
// figures of its program. Each row is read as its entry and its values in
// the copy list's own column order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/support/copy_figures.h"

namespace {

using FlatRow = FlatCopyRow<32>;

// Each list holds only RECOMP_COPY rows, so the macro in force at the include decides what a row
// becomes. It has to be defined before the first list and stay the same through the last, so that
// a copy and its figure are laid out by one rule and can be compared column by column.
#define RECOMP_COPY FLAT_COPY_ROW
// The arrays come in pairs read from files of the same name: the Copies half from
// translated/stage_fx, the Figures half from the tests' figures directory. Including the same path
// in both halves would compare a list with itself, and the test would pass whatever the list held.
const FlatRow kExplosionFindCopies[] = {
#include "translated/stage_fx/explosion_find.inc"
};
// table_clear_test.cpp reads these rows too: it matches word and table with the 30-record clear of
// the same program and expects the search to start 0x32 bytes after that clear.
const FlatRow kExplosionFindFigures[] = {
#include "tests/translated/stage_fx/figures/explosion_find.inc"
};
const FlatRow kExplosionSpawnCopies[] = {
#include "translated/stage_fx/explosion_spawn.inc"
};
const FlatRow kExplosionSpawnFigures[] = {
#include "tests/translated/stage_fx/figures/explosion_spawn.inc"
};
const FlatRow kExplosionUpdateCopies[] = {
#include "translated/stage_fx/explosion_update.inc"
};
const FlatRow kExplosionUpdateFigures[] = {
#include "tests/translated/stage_fx/figures/explosion_update.inc"
};
const FlatRow kExplosionDrawCopies[] = {
#include "translated/stage_fx/explosion_draw.inc"
};
const FlatRow kExplosionDrawFigures[] = {
#include "tests/translated/stage_fx/figures/explosion_draw.inc"
};
const FlatRow kTableClearCopies[] = {
#include "translated/stage_fx/table_clear.inc"
};
// table_clear_test.cpp takes the values after isr by position as word, base, count and size. It
// expects 20 rows, and (count - 1) * size must be a known last-record offset, as 29 * 19 = 551 for
// 30 records of 19 bytes.
const FlatRow kTableClearFigures[] = {
#include "tests/translated/stage_fx/figures/table_clear.inc"
};
const FlatRow kStarSetupCopies[] = {
#include "translated/stage_fx/star_setup.inc"
};
const FlatRow kStarSetupFigures[] = {
#include "tests/translated/stage_fx/figures/star_setup.inc"
};
const FlatRow kStarMoveCopies[] = {
#include "translated/stage_fx/star_move.inc"
};
const FlatRow kStarMoveFigures[] = {
#include "tests/translated/stage_fx/figures/star_move.inc"
};
const FlatRow kStarDrawCopies[] = {
#include "translated/stage_fx/star_draw.inc"
};
const FlatRow kStarDrawFigures[] = {
#include "tests/translated/stage_fx/figures/star_draw.inc"
};
const FlatRow kDecoSpawnCopies[] = {
#include "translated/stage_fx/deco_spawn.inc"
};
const FlatRow kDecoSpawnFigures[] = {
#include "tests/translated/stage_fx/figures/deco_spawn.inc"
};
const FlatRow kDecoMoveCopies[] = {
#include "translated/stage_fx/deco_move.inc"
};
const FlatRow kDecoMoveFigures[] = {
#include "tests/translated/stage_fx/figures/deco_move.inc"
};
const FlatRow kDecoDrawCopies[] = {
#include "translated/stage_fx/deco_draw.inc"
};
const FlatRow kDecoDrawFigures[] = {
#include "tests/translated/stage_fx/figures/deco_draw.inc"
};
const FlatRow kFreeSearchCopies[] = {
#include "translated/stage_fx/free_search.inc"
};
const FlatRow kFreeSearchFigures[] = {
#include "tests/translated/stage_fx/figures/free_search.inc"
};
const FlatRow kBossAwardCopies[] = {
#include "translated/stage_fx/boss_award.inc"
};
const FlatRow kBossAwardFigures[] = {
#include "tests/translated/stage_fx/figures/boss_award.inc"
};
const FlatRow kHorizonBandCopies[] = {
#include "translated/stage_fx/horizon_band.inc"
};
const FlatRow kHorizonBandFigures[] = {
#include "tests/translated/stage_fx/figures/horizon_band.inc"
};
const FlatRow kBossDestructionCopies[] = {
#include "translated/stage_fx/boss_destruction.inc"
};
const FlatRow kBossDestructionFigures[] = {
#include "tests/translated/stage_fx/figures/boss_destruction.inc"
};
const FlatRow kPartsFallCopies[] = {
#include "translated/stage_fx/parts_fall.inc"
};
const FlatRow kPartsFallFigures[] = {
#include "tests/translated/stage_fx/figures/parts_fall.inc"
};
const FlatRow kTileColumnsCopies[] = {
#include "translated/stage_fx/tile_columns.inc"
};
// tile_map_test.cpp reads this list and the tile_rows figures into one struct and appends a bool
// for the form. Both need the same 18 values after isr: with one fewer, the bool would land in
// cycle_off and still compile.
const FlatRow kTileColumnsFigures[] = {
#include "tests/translated/stage_fx/figures/tile_columns.inc"
};
const FlatRow kTileRowsCopies[] = {
#include "translated/stage_fx/tile_rows.inc"
};
const FlatRow kTileRowsFigures[] = {
#include "tests/translated/stage_fx/figures/tile_rows.inc"
};
const FlatRow kWhiteoutCopies[] = {
#include "translated/stage_fx/whiteout.inc"
};
// The last value is the level step, which whiteout_test.cpp expects to be 10 for st5 and 1
// elsewhere. From level 0, steps of 10 reach the cap of 63 in seven calls, steps of 1 in 63.
const FlatRow kWhiteoutFigures[] = {
#include "tests/translated/stage_fx/figures/whiteout.inc"
};
#undef RECOMP_COPY

// The behaviour tests beside this one take their addresses and expected values from the figures,
// so this comparison is what ties the translated lists to those same numbers. A new list needs
// both arrays above and a call here; without the call it still compiles but goes unchecked.
TEST(StageFxRows, EveryCopyRowHoldsItsProgramsFigures) {
    // All the arrays share the FlatRow element type, so the compiler does not notice copies paired
    // with another routine's figures; the label and both names have to agree by hand.
    expect_copies_match_figures("ExplosionFind", kExplosionFindCopies, kExplosionFindFigures);
    expect_copies_match_figures("ExplosionSpawn", kExplosionSpawnCopies, kExplosionSpawnFigures);
    expect_copies_match_figures("ExplosionUpdate", kExplosionUpdateCopies, kExplosionUpdateFigures);
    expect_copies_match_figures("ExplosionDraw", kExplosionDrawCopies, kExplosionDrawFigures);
    expect_copies_match_figures("TableClear", kTableClearCopies, kTableClearFigures);
    expect_copies_match_figures("StarSetup", kStarSetupCopies, kStarSetupFigures);
    expect_copies_match_figures("StarMove", kStarMoveCopies, kStarMoveFigures);
    expect_copies_match_figures("StarDraw", kStarDrawCopies, kStarDrawFigures);
    expect_copies_match_figures("DecoSpawn", kDecoSpawnCopies, kDecoSpawnFigures);
    expect_copies_match_figures("DecoMove", kDecoMoveCopies, kDecoMoveFigures);
    expect_copies_match_figures("DecoDraw", kDecoDrawCopies, kDecoDrawFigures);
    expect_copies_match_figures("FreeSearch", kFreeSearchCopies, kFreeSearchFigures);
    expect_copies_match_figures("BossAward", kBossAwardCopies, kBossAwardFigures);
    expect_copies_match_figures("HorizonBand", kHorizonBandCopies, kHorizonBandFigures);
    expect_copies_match_figures("BossDestruction", kBossDestructionCopies, kBossDestructionFigures);
    expect_copies_match_figures("PartsFall", kPartsFallCopies, kPartsFallFigures);
    expect_copies_match_figures("TileColumns", kTileColumnsCopies, kTileColumnsFigures);
    expect_copies_match_figures("TileRows", kTileRowsCopies, kTileRowsFigures);
    expect_copies_match_figures("Whiteout", kWhiteoutCopies, kWhiteoutFigures);
}

}  // namespace
