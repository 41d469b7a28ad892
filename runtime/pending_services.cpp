// Placeholders for services the runner calls whose owners are not in the tree
// yet: the voice-driver emulation and the C-library exec hook. Each is a weak
// definition, so the real one replaces it as soon as it is linked in; each
// function placeholder says so and stops rather than pretend to run.
// A row is deleted here when its service lands.
#include <cstdio>
#include <cstdlib>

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
