// C-library system routines: ports, the interrupt flag, interrupt vectors and
// handler chaining, the clock, the keyboard wait, exit and execl, and the
// hooks through which they reach the runner and main. The shims are declared
// with the shim table (crt_shim.h); dos_exit_hook lives with the DOS
// services (dos_int.h).
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

// Starts another program: path, argument count and the argument strings
// followed by a null entry. The runner's hook does not return.
typedef void (*CrtExecHook)(const char *path, int argc, const char *const *argv);
// Waits for the next key and returns its code.
typedef int (*CrtGetchHook)(CpuContext *c);
// Told of every interrupt vector _dos_setvect writes.
typedef void (*CrtVectorHook)(int vector, uint16_t seg, uint16_t off);

extern CrtExecHook crt_exec_hook;
extern CrtGetchHook crt_getch_hook;
extern CrtVectorHook crt_vector_hook;

constexpr int CRT_EXEC_ARGS = 16;      // execl passes at most 16 arguments
constexpr int CRT_EXEC_PATH_MAX = 256; // the path: at most 255 characters
constexpr int CRT_EXEC_ARG_MAX = 64;   // each argument: at most 63 characters
