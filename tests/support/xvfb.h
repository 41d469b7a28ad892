// An X server of the test's own for tests that open real windows: Xvfb picks
// a free display and reports its number; the guard ends the server however
// the test leaves.
#pragma once

#include <sys/types.h>

#include <string>

struct Xvfb {
    pid_t pid = -1;
    int display = -1;
};

// Whether an executable of that name is on PATH.
bool find_program(const char *name);
// Starts Xvfb with one screen of the given size (24-bit colour).
Xvfb start_xvfb(int width = 1024, int height = 768);

// Runs a shell command (xdotool, xwd, ...) and gives its standard output
// without the line feeds and blanks at its end.
std::string run_output(const std::string &cmd);
// Waits up to `ms` milliseconds for the child to end: its exit status, 128
// when a signal ended it, -1 when it still runs.
int wait_exit(pid_t pid, int ms);

struct XvfbGuard {
    Xvfb x;
    ~XvfbGuard();
};
