// The stage loader of the second stage's second program: the template's
// steps without the mode switch (the program keeps the mode it was started
// in), the palette on the DAC before the brightest-colour scan, and after
// the keyboard and tick handlers the game-state record and the craft's
// start values.
#include <initializer_list>

#include "translated/stage_loader/stage_steps.h"

namespace {

#include "translated/stage_loader/stage_loader_banks.inc"

struct Stage22LoaderCopy {
    RecompAt at;
    StageFiles files;
    StageCall graphics;
    uint16_t font;
    StageSong song;
    StageBanks banks;
    StageRecords tile_rows, spawn_schedule;
    StageCall object_types;
    uint16_t types_name, types_var;
    StageCall clears[4];
    StageMidi midi;
    StagePalette palette;
    StageCall keyboard, tick, ref_load, craft_init;
};

enum : uint16_t { LOCALS = 10 };

void stage22_loader_body(CpuContext *c, const Stage22LoaderCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    const StageEnv e = {k->at, k->files};
    stage_load_start(c, fl, e, k->graphics, k->font, k->song, k->banks);
    stage_records(c, fl, e, k->tile_rows);
    stage_records(c, fl, e, k->spawn_schedule);
    stage_load_types_and_clears(c, fl, e, k->object_types, k->types_name, k->types_var, k->clears);
    stage_midi(c, fl, e, k->midi);
    stage_dac(c, fl, e, k->palette);
    stage_scan(c, fl, e, k->palette);
    for (const StageCall &last : {k->keyboard, k->tick, k->ref_load, k->craft_init}) stage_call(c, fl, e, last);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(Stage22LoaderCopy, stage22_loader_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_loader/stage22_loader.inc"
#undef RECOMP_COPY
