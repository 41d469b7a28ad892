// The routines the first stage's main calls, by role, in the order of its
// callee list (stage_main_calls.inc): segment relative to the load segment,
// offset.
#pragma once

#include <cstdint>

struct St1MainAddr {
    uint16_t seg, off;
};

struct St1MainCallees {
    St1MainAddr setup, song, ref_load, sound_setup, play, clip_bank, palette, dac, trig, particle_setup, shot_clear,
        craft_setup, enemy_clear, effect_clear, large_clear, sequence_setup, clip, retrace, page_clear,
        enemy_spawn, particle_update, shot_update, craft_control, enemy_update, effect_update, large_update,
        sequence_update, effect_hit, empty, particle_draw, enemy_draw, effect_draw, sequence_draw, large_draw,
        sequence_shot_hit, sequence_craft_hit, shot_draw, craft_draw, status, flip, shot_hit, fade, exit_b, exit_a;
};
