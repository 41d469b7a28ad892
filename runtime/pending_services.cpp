// Placeholders for services the runner calls whose owners are not in the tree
// yet: the voice-driver emulation, the game patches with the shield cheat,
// and the C-library exec hook. Each
// is a weak definition, so the real one replaces it as soon as it is linked
// in; each function placeholder says so and stops rather than pretend to run.
// A row is deleted here when its service lands.
#include <cstdio>
#include <cstdlib>

#include "launcher/patches.h"
#include "machine/ctvoice.h"
#include "runtime/runner.h"

#define DO2_PENDING __attribute__((weak))

[[noreturn]] static void pending(const char *name) {
    std::fprintf(stderr, "do2: %s is not available yet\n", name);
    std::abort();
}

// C-library system shims.
DO2_PENDING CrtExecHook crt_exec_hook;

// Voice-driver emulation.
DO2_PENDING void ctvoice_reset() { pending("ctvoice_reset"); }
DO2_PENDING void ctvoice_entry(CpuContext *) { pending("ctvoice_entry"); }
DO2_PENDING void ctvdsk_entry(CpuContext *) { pending("ctvdsk_entry"); }

// Game patches and the shield cheat. The site tables have no rows until the
// patches land: no hook is registered for any program.
DO2_PENDING extern const ShieldSite g_shield_vars[SHIELD_SITES] = {};
DO2_PENDING extern const FrameSyncSite g_frame_sync[FRAME_SYNC_SITES] = {};
DO2_PENDING void (*cheat_shield_fn)();
DO2_PENDING int32_t cheat_do2;
DO2_PENDING void do2_infinite_shield() { pending("do2_infinite_shield"); }
DO2_PENDING void shield_boom(CpuContext *) { pending("shield_boom"); }
DO2_PENDING void frame_sync_wait(CpuContext *) { pending("frame_sync_wait"); }
DO2_PENDING void st1_trig_tables(CpuContext *) { pending("st1_trig_tables"); }
DO2_PENDING void jex2b_trig_tables(CpuContext *) { pending("jex2b_trig_tables"); }
DO2_PENDING void jex2b_setvideomode(CpuContext *) { pending("jex2b_setvideomode"); }
DO2_PENDING void jex2b_jsys(CpuContext *) { pending("jex2b_jsys"); }
