// Test doubles of the services the runner calls whose owners are not in the
// tree yet (voice-driver emulation, game patches and cheat, the C-library
// exec hook). They are weak: once the real service
// is linked in, it takes the double's place.
//
// The site tables hold the st1 and st2 rows with a double routine; every
// function only counts its calls or returns; runner_double_poll is a host
// poll that only counts.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

struct RunnerDoubles {
    int ctvoice_resets;
    int polls;
    int shield_refills;
};

extern RunnerDoubles g_runner_doubles;

void runner_doubles_reset();
void runner_double_poll(CpuContext *c, uint32_t image_addr);
void runner_double_routine(CpuContext *c);
