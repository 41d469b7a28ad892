// The program runner: DOS's program loader and the game's dispatcher for the
// whole run. do2_run_program takes one pending program start, runs the
// dispatcher emulation for "do2", else loads the program, prepares the
// machine, registers hooks, voice-driver entries, translated functions and
// C-library shims, and calls the program's main. A program that starts
// another with execl comes back here through exec_hook, which long-jumps to
// the restart point g_run_env; so does the intro skip.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "runtime/cpu.h"

constexpr int RUN_NAME_MAX = 128;  // request name: at most 127 characters
constexpr int RUN_ARGS = 16;
constexpr int RUN_ARG_MAX = 64;    // each argument: at most 63 characters
constexpr int RUN_NORM_MAX = 32;   // normalised name: at most 31 characters
constexpr int RUN_CURRENT_MAX = 16;

// The pending program start.
struct RunRequest {
    char name[RUN_NAME_MAX];
    uint32_t argc;
    char args[RUN_ARGS][RUN_ARG_MAX];  // args[0] is the program's argv[0]
};
static_assert(sizeof(RunRequest) == 1156, "request layout");

extern RunRequest g_run_request;
extern jmp_buf g_run_env;
extern char g_current_program[RUN_CURRENT_MAX];
// Counts the program starts of the run: state a program keeps natively for
// one program run compares it with the count of the run that set it.
extern uint32_t g_program_runs;

// Where the file of the first program a run starts is in neither of its
// places, the runner's line says what the user does next with the words
// this hook puts into `out` (at most RUN_ABSENT_NEXT_MAX bytes), in place of
// its hint that --game wants the folder the launcher imported the game
// into; null, or words left empty, keep the hint.
constexpr size_t RUN_ABSENT_NEXT_MAX = 4 * 1024 + 512;
extern void (*g_run_first_absent_next)(char *out, size_t size);
// True the first time it is asked in a program run, for what a routine says
// once per run: `said` keeps the run in which it was said.
inline bool do2_first_in_run(uint32_t *said) {
    if (*said == g_program_runs + 1) return false;
    *said = g_program_runs + 1;
    return true;
}
extern uint8_t g_intro_skip_request;
extern void (*g_poll_chain)(CpuContext *c, uint32_t image_addr);
extern int32_t g_trace;  // -1 until DO2_TRACE_EXEC was read, then 1 or 0

// Settings of the run that main takes from the command line or the launcher:
// fade to black when a stage ends (default on), skip the prologue.
extern int32_t do2_stage_fade;
extern int32_t do2_skip_intro;

// Clears the request, copies the name and then at most 16 of the argc
// arguments, stopping at the first NULL.
void set_req(const char *name, int argc, const char *const *argv);

// The name after the last '/', '\' or ':', lower-cased, up to the first '.',
// at most 31 characters: C:\DO2\ST1.EXE, st1 and work/ST1.exe give st1.
void do2_normalize_name(const char *name, char out[RUN_NORM_MAX]);

// Whether a request for `name` would start a program: one the game has
// (its table row and its translated functions) whose file is found. Says
// nothing; the start itself names what is missing.
int do2_program_startable(const char *name);

// Whether the execution trace (DO2_TRACE_EXEC) is on.
int do2_trace_on();

// Runs `name` with argv[1] to argv[argc - 1] and whatever it chains to.
// AX of the main that returned, sign-extended; 0 after a dispatcher usage
// message or a route letter outside A-Z; 1 when a program cannot be found,
// loaded, bound or entered.
int do2_run_program(const char *name, int argc, const char *const *argv);

// Starts the dispatcher: do2_run_program("do2.exe", argc, argv).
int do2_run(int argc, const char *const *argv);

// Whether the first program that do2_run_program(name, argc, argv) would
// start (for "do2", the one the dispatcher routes to) opens in the
// programs' second place, work/pristine/ under the working folder, which
// serves a game folder that lacks it. Changes nothing.
bool do2_run_second_place_serves(const char *name, int argc, const char *const *argv);

// crt_exec_hook of every program run: fades when a stage ends, records the
// request and long-jumps to g_run_env.
[[noreturn]] void exec_hook(const char *path, int argc, const char *const *argv);

// Stands in front of the platform poll: runs it, then starts the title route
// when the intro-skip key was pressed.
void intro_poll(CpuContext *c, uint32_t image_addr);

// ---- Services of other parts of the machine that the runner calls ----------

// The C-library system shims: execl reaches the runner through this hook.
typedef void (*CrtExecHook)(const char *path, int argc, const char *const *argv);
extern CrtExecHook crt_exec_hook;
