#include "tests/support/runner_doubles.h"

#include "machine/ctvoice.h"
#include "runtime/runner.h"

#define DO2_DOUBLE __attribute__((weak))

RunnerDoubles g_runner_doubles;

void runner_doubles_reset() { g_runner_doubles = RunnerDoubles{}; }
void runner_double_poll(CpuContext *, uint32_t) { ++g_runner_doubles.polls; }

DO2_DOUBLE CrtExecHook crt_exec_hook;

DO2_DOUBLE void ctvoice_reset() { ++g_runner_doubles.ctvoice_resets; }
DO2_DOUBLE void ctvoice_entry(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }
DO2_DOUBLE void ctvdsk_entry(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }
