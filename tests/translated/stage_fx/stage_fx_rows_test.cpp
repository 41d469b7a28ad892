// Every column of every copy row of the stage-effect routines against the
// figures of its program. Each row is read as its entry and its values in
// the copy list's own column order.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

struct FlatRow {
    const char *prog;
    std::array<uint32_t, 32> v;  // seg, off, isr, then the row's values
};

#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, {0x##seg, 0x##off, isr, __VA_ARGS__}},
const FlatRow kExplosionFindCopies[] = {
#include "translated/stage_fx/explosion_find.inc"
};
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
#undef RECOMP_COPY

// Each copy row is one of its program's figure rows, and each program has as
// many copies as figures. A row that matches none is shown against the
// figure row of its program that it comes closest to.
template <size_t N, size_t M>
void same_rows(const char *list, const FlatRow (&copies)[N], const FlatRow (&figures)[M]) {
    ASSERT_EQ(N, M) << list;
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(testing::Message() << list << " " << copies[i].prog << " row " << i);
        const FlatRow *best = nullptr;
        int best_same = -1;
        for (const FlatRow &f : figures) {
            if (std::strcmp(f.prog, copies[i].prog)) continue;
            int same = 0;
            for (size_t k = 0; k < f.v.size(); ++k) same += f.v[k] == copies[i].v[k];
            if (same > best_same) best = &f, best_same = same;
        }
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(copies[i].v, best->v);
    }
}

TEST(StageFxRows, EveryCopyRowHoldsItsProgramsFigures) {
    same_rows("ExplosionFind", kExplosionFindCopies, kExplosionFindFigures);
    same_rows("ExplosionSpawn", kExplosionSpawnCopies, kExplosionSpawnFigures);
    same_rows("ExplosionUpdate", kExplosionUpdateCopies, kExplosionUpdateFigures);
    same_rows("ExplosionDraw", kExplosionDrawCopies, kExplosionDrawFigures);
    same_rows("TableClear", kTableClearCopies, kTableClearFigures);
    same_rows("StarSetup", kStarSetupCopies, kStarSetupFigures);
    same_rows("StarMove", kStarMoveCopies, kStarMoveFigures);
    same_rows("StarDraw", kStarDrawCopies, kStarDrawFigures);
    same_rows("DecoSpawn", kDecoSpawnCopies, kDecoSpawnFigures);
    same_rows("DecoMove", kDecoMoveCopies, kDecoMoveFigures);
    same_rows("DecoDraw", kDecoDrawCopies, kDecoDrawFigures);
    same_rows("FreeSearch", kFreeSearchCopies, kFreeSearchFigures);
    same_rows("BossAward", kBossAwardCopies, kBossAwardFigures);
    same_rows("HorizonBand", kHorizonBandCopies, kHorizonBandFigures);
}

}  // namespace
