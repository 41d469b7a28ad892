/*
 * Counts polls in one shared global, which grows until the reset.
 */
#include "tests/support/runner_doubles.h"

#include "runtime/runner.h"

RunnerDoubles g_runner_doubles;

void runner_doubles_reset() { g_runner_doubles = RunnerDoubles{}; }
void runner_double_poll(CpuContext *, uint32_t) { ++g_runner_doubles.polls; }
