// The stage loader of the second- and third-stage programs: the graphics
// set-up, the song read and unscrambled, the picture banks, the tile map
// (where the program has one) and the event table of 128 records each, the
// object types, the cleared stage tables, and, in the program's own order,
// the MIDI preset block, mode 13h, the palette on the DAC and the brightest
// colour; last the keyboard and tick handlers.
//
// The loops' polls sit at their backward jumps. Where the game's loader
// would go on without its data it ends the run with a message naming the
// file (the steps in stage_steps.h).
#include "translated/stage_loader/stage_steps.h"

namespace {

enum StageTail : uint8_t { STAGE_TAIL_MIDI, STAGE_TAIL_MODE, STAGE_TAIL_DAC, STAGE_TAIL_SCAN };

#include "translated/stage_loader/stage_loader_banks.inc"

struct StageLoaderCopy {
    RecompAt at;
    StageFiles files;
    StageCall graphics;
    uint16_t font;
    StageSong song;
    StageBanks banks;
    uint8_t has_tile_map;
    StageRecords tile_map, events;
    StageCall object_types;
    uint16_t types_name, types_var;
    StageCall clears[4];
    StageMidi midi;
    StagePalette palette;
    StageCall keyboard, tick;
    uint8_t tail[4];
};

enum : uint16_t { LOCALS = 10 };

void stage_loader_body(CpuContext *c, const StageLoaderCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    const StageEnv e = {k->at, k->files};
    stage_load_start(c, fl, e, k->graphics, k->font, k->song, k->banks);
    if (k->has_tile_map) stage_records(c, fl, e, k->tile_map);
    stage_records(c, fl, e, k->events);
    stage_load_types_and_clears(c, fl, e, k->object_types, k->types_name, k->types_var, k->clears);
    for (uint8_t step : k->tail) {
        switch (step) {
        case STAGE_TAIL_MIDI: stage_midi(c, fl, e, k->midi); break;
        case STAGE_TAIL_MODE: stage_mode13(c, fl); break;
        case STAGE_TAIL_DAC: stage_dac(c, fl, e, k->palette); break;
        default: stage_scan(c, fl, e, k->palette); break;
        }
    }
    stage_call(c, fl, e, k->keyboard);
    stage_call(c, fl, e, k->tick);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(StageLoaderCopy, stage_loader_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_loader/stage_loader.inc"
#undef RECOMP_COPY
