// Every way out of every program: each exit routine, and each argument set
// an exit chooses between, with the DGROUP offsets of the strings it hands
// execl (path, name, device, speech, route and the extra argument of the
// game-over exits). The figures are the programs' own, transcribed
// separately from the translated code's copy lists, so that a run through
// an exit checks the copy's strings against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ExitRoute {
    const char *prog;
    // Which way out: "A" and "B" for a stage's two exits, "exit" for a
    // program's only one, else the argument set the exit picks ("key",
    // "song ended", "continue 3", "stage 2", ...).
    const char *exit;
    const char *routine;
    uint16_t dgroup;  // paragraph relative to the load segment
    uint16_t path, name, device, speech, route;
    uint16_t extra;  // 0: three route arguments
};

extern const ExitRoute g_exit_routes[];
extern const size_t g_exit_route_count;

// The row of `prog`'s way out `exit`, or null.
const ExitRoute *exit_route_find(const std::string &prog, const std::string &exit);

// The runner's trace line for this exit, "do2: exec PATH DEVICE SPEECH
// ROUTE[ EXTRA]", from the strings that the program image in
// `dir`/unpacked/<PROG>.EXE holds at the row's offsets; "" when the image
// cannot be read or holds an empty string at one of them.
std::string exit_route_line(const std::string &dir, const ExitRoute &r);

// Checks a port run's standard error: the first dispatcher start after
// "do2: run PROG" is the trace line of `prog`'s way out `exit` as the
// image in `dir` holds it.
void expect_exit_route(const std::string &err, const std::string &dir, const std::string &prog,
                       const std::string &exit);

// Checks a port run that leaves `prog` through its way out `exit` to a
// program the folder lacks: no stop of the runner on the way, the exit's
// trace line as expect_exit_route checks it, and as the last line of what
// the run said while it ran (port_run_said) that the program `next` is
// absent.
void expect_exit_to_absent(const std::string &err, const std::string &dir, const std::string &prog,
                           const std::string &exit, const std::string &next);
