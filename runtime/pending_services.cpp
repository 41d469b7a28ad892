// Placeholders for services the runner calls whose owners are not in the tree
// yet: the C-library exec hook. It is a weak definition, so the real one
// replaces it as soon as it is linked in.
// A row is deleted here when its service lands.
#include "runtime/runner.h"

#define DO2_PENDING __attribute__((weak))

// C-library system shims.
DO2_PENDING CrtExecHook crt_exec_hook;
