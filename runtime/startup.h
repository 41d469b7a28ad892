// Start-up of the port and the host callbacks it installs.
#pragma once

#include "runtime/cpu.h"

// The whole process run: options, launcher or direct start, services, the
// game, and the exit status (the low byte of the run's exit code).
int do2_main(int argc, char **argv);

// Stores the code and jumps to the exit point; installed as the platform's
// exit callback and as the DOS exit hook. Never returns.
[[noreturn]] void on_exit_request(int code);
// The C library's getch: the next BIOS key.
int getch_hook(CpuContext *c);
// Host keys offered before the game sees them: P pauses a stage, Escape and
// Space skip the prologue. Nonzero when the key was consumed.
int host_key(int scancode);
int do2_pause_key();
int do2_intro_skip_key();
