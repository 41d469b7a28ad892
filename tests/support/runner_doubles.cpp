#include "tests/support/runner_doubles.h"

#include "launcher/patches.h"
#include "machine/ctvoice.h"
#include "runtime/runner.h"

#define DO2_DOUBLE __attribute__((weak))

RunnerDoubles g_runner_doubles;

void runner_doubles_reset() { g_runner_doubles = RunnerDoubles{}; }
void runner_double_poll(CpuContext *, uint32_t) { ++g_runner_doubles.polls; }
void runner_double_routine(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

DO2_DOUBLE CrtExecHook crt_exec_hook;

DO2_DOUBLE void ctvoice_reset() { ++g_runner_doubles.ctvoice_resets; }
DO2_DOUBLE void ctvoice_entry(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }
DO2_DOUBLE void ctvdsk_entry(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

DO2_DOUBLE extern const ShieldSite g_shield_vars[SHIELD_SITES] = {
    {"st1", 0x0DB8, 0x3086, 6, 0x0000, 0x0000, nullptr},
    {"st2", 0x0C5E, 0x0D48, 4, 0x030F, 0x04FE, runner_double_routine},
};
DO2_DOUBLE extern const FrameSyncSite g_frame_sync[FRAME_SYNC_SITES] = {
    {"st2", 0x030F, 0x00E2, 0x0110, 0x0082, runner_double_routine},
};
DO2_DOUBLE void (*cheat_shield_fn)();
DO2_DOUBLE int32_t cheat_do2;
DO2_DOUBLE void do2_infinite_shield() { ++g_runner_doubles.shield_refills; }
DO2_DOUBLE void shield_boom(CpuContext *c) { runner_double_routine(c); }
DO2_DOUBLE void frame_sync_wait(CpuContext *c) { runner_double_routine(c); }
DO2_DOUBLE void st1_trig_tables(CpuContext *c) { runner_double_routine(c); }
DO2_DOUBLE void jex2b_trig_tables(CpuContext *c) { runner_double_routine(c); }
DO2_DOUBLE void jex2b_setvideomode(CpuContext *c) { runner_double_routine(c); }
DO2_DOUBLE void jex2b_jsys(CpuContext *c) { runner_double_routine(c); }
