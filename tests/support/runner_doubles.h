// Test doubles for the runner's tests: runner_double_poll is a host poll that
// only counts.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

struct RunnerDoubles {
    int polls;
};

extern RunnerDoubles g_runner_doubles;

void runner_doubles_reset();
void runner_double_poll(CpuContext *c, uint32_t image_addr);
