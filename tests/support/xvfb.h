// An X server of the test's own for tests that open real windows: Xvfb picks
// a free display and reports its number; the guard ends the server however
// the test leaves. A window manager (openbox) can frame its windows, and a
// window's place with its frame and the input focus can be read back. Every
// wait here asks the server or the process for what it waits for, until the
// suite's deadline (tests/support/deadline.h).
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <string>

struct Xvfb {
    pid_t pid = -1;
    int display = -1;
};

// What a shell command writes to its standard output.
std::string command_output(const std::string &cmd);
// Whether an executable of that name is on PATH.
bool find_program(const char *name);
// Starts Xvfb with one screen of the given size (24-bit colour); the display
// stays -1 when the server gave no number before the deadline.
Xvfb start_xvfb(int width = 1024, int height = 768);

// Runs a shell command (xdotool, xwd, ...) and gives its standard output
// without the line feeds and blanks at its end.
std::string run_output(const std::string &cmd);
// Waits up to `ms` milliseconds for the child to end: its exit status, 128
// when a signal ended it, -1 when it still runs.
int wait_exit(pid_t pid, int ms);
// Whether the child has ended, without waiting for it: it stays to be
// waited for (wait_exit gives its status).
bool child_ended(pid_t pid);

struct XvfbGuard {
    Xvfb x;
    ~XvfbGuard();
};

// Starts openbox on the display and waits until it manages windows; -1 when
// it could not be started or did not come up before the deadline. The guard
// ends it.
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

// A viewable window on the display of DISPLAY whose name matches `name` (a
// pattern as xdotool search takes it) and that the process `owner` made (its
// _NET_WM_PID, which SDL sets): its id, or 0 when there is none now.
unsigned long window_find(const char *name, pid_t owner);
// Waits until window_find finds one: its id, or 0 when none came before the
// deadline or the owner ended first (it stays to be waited for).
unsigned long window_wait(const char *name, pid_t owner);
// SDL may make a shown window afresh for its renderer, so the first window
// of a name can go again before anything is drawn in it. Waits until such a
// window shows the colour `rgb` (0xRRGGBB) at x, y of a picture of
// picture_w x picture_h drawn over the whole window, looking for the window
// afresh each time: the id of the window that shows it, or 0 as
// window_wait gives it.
unsigned long window_wait_shown(const char *name, pid_t owner, int picture_w, int picture_h, int x, int y,
                                uint32_t rgb);
// The X id of the root window of the display of DISPLAY, as xdotool takes
// it (xwininfo); "" when xwininfo names none.
std::string root_window_id();
// Whether the display of DISPLAY gives the input focus to the window or to
// one inside it, so that a key pressed now goes to it.
bool window_has_focus(unsigned long window);
// Whether a key pressed now goes to the window: it has the input focus, or
// the focus is on the root (or follows the pointer, PointerRoot) and the
// pointer is in the window.
bool keys_go_to(unsigned long window);
// Gives the input focus of the display of DISPLAY to a window, to the root,
// to no window (FOCUS_NONE) or to the pointer's root (FOCUS_POINTER_ROOT);
// a window that goes gives it to its parent. The server has it once this
// returns.
constexpr unsigned long FOCUS_NONE = 0, FOCUS_POINTER_ROOT = 1;
void focus_to(unsigned long window);
// The key presses the server gives a window, as a client of its own sees
// them (an auto-repeat of a held key among them), from its making on.
struct KeyWatch {
    explicit KeyWatch(unsigned long window);
    ~KeyWatch();
    KeyWatch(const KeyWatch &) = delete;
    KeyWatch &operator=(const KeyWatch &) = delete;
    // Waits until a press reaches the window; false when none came before
    // the deadline (or the display could not be watched).
    bool press();
    void *display = nullptr;
    unsigned long window;
};
// A round trip to the server on `display` (an Xlib Display, such as SDL's
// own): every event the server made for that connection before it, the
// keys of a tap that has been made among them, can then be read there.
void x_sync(void *display);

// A key tap timed by the server's own view of a window: a child process
// watches the display of DISPLAY until a top-level window of that title is
// viewable (its map state, read as fast as the server answers) and, with
// `after_focus`, until it has the input focus too (under a window manager a
// key goes to the window that has the focus, which the manager gives some
// time after the map), waits delay_ms, presses the key named by the X key
// symbol (XTEST), holds it for hold_ms and lets it go. The child's pid;
// tap_wait gives 0 once the tap was made, else the code tap_failure names.
pid_t tap_when_mapped(const char *title, const char *keysym, int delay_ms, int hold_ms, bool after_focus);
int tap_wait(pid_t tapper, int ms);
// What did not happen, for a code of tap_wait other than 0.
const char *tap_failure(int code);
