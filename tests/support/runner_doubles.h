// Test doubles of the services the runner calls whose owners are not in the
// tree yet (the C-library exec hook). They are weak: once the real service
// is linked in, it takes the double's place.
//
// Every function only counts its calls or returns; runner_double_poll is a
// host poll that only counts.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

struct RunnerDoubles {
    int polls;
};

extern RunnerDoubles g_runner_doubles;

void runner_doubles_reset();
void runner_double_poll(CpuContext *c, uint32_t image_addr);
