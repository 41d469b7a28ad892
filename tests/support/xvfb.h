// An X server of the test's own for tests that open real windows: Xvfb picks
// a free display and reports its number; the guard ends the server however
// the test leaves.
#pragma once

#include <sys/types.h>

struct Xvfb {
    pid_t pid = -1;
    int display = -1;
};

// Whether an executable of that name is on PATH.
bool find_program(const char *name);
// Starts Xvfb with one screen of the given size (24-bit colour).
Xvfb start_xvfb(int width = 1024, int height = 768);

struct XvfbGuard {
    Xvfb x;
    ~XvfbGuard();
};
