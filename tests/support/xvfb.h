// An X server of the test's own for tests that open real windows: Xvfb picks
// a free display and reports its number; the guard ends the server however
// the test leaves. A window manager (openbox) can frame its windows, and a
// window's place with its frame can be read back.
#pragma once

#include <sys/types.h>

#include <string>

struct Xvfb {
    pid_t pid = -1;
    int display = -1;
};

// What a shell command writes to its standard output.
std::string command_output(const std::string &cmd);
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

// Starts openbox on the display and waits until it manages windows; -1 when
// it could not be started or did not come up. The guard ends it.
pid_t start_window_manager(int display);
struct WindowManagerGuard {
    pid_t pid = -1;
    ~WindowManagerGuard();
};

// Where a top-level window lies on the display of DISPLAY: its content's
// place and size (xwininfo) and its frame's widths as the window manager
// gives them (_NET_FRAME_EXTENTS, read with xprop; all 0 without one).
struct WindowGeometry {
    bool ok = false;
    int x = 0, y = 0, w = 0, h = 0;
    int left = 0, right = 0, top = 0, bottom = 0;
};
WindowGeometry window_geometry(unsigned long window);

// A key tap timed by the server's own view of a window: a child process
// watches the display of DISPLAY until a top-level window of that title is
// viewable (its map state, read as fast as the server answers), waits
// delay_ms, presses the key named by the X key symbol (XTEST), holds it for
// hold_ms and lets it go. The child's pid; tap_wait gives 0 once the tap was
// made, else nonzero.
pid_t tap_when_mapped(const char *title, const char *keysym, int delay_ms, int hold_ms);
int tap_wait(pid_t tapper, int ms);
