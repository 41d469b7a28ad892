/*
 * Runs Xvfb and openbox as child processes and lets a test find, inspect and type into the windows
 * on that display. Looks take two routes: shell tools (xwininfo, xprop, xdotool, xwd) whose output
 * is parsed, and libX11 with libXtst loaded at run time. Both routes take the display from
 * DISPLAY, so the caller sets that from the number start_xvfb gives before using them;
 * start_window_manager sets it in its own child alone. A child that has ended stays a zombie until
 * a guard, wait_exit or tap_wait reaps it, and child_ended only peeks, so a pid remains valid for
 * those calls.
 */
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <chrono>

#include "tests/support/deadline.h"
#include "tests/support/picture_fixture.h"

// Tries the PATH entries in order and stops at the first executable hit. With "/a:/b" the entries
// start at 0 and 3; start then becomes 6, past the length of 5, and the loop ends.
bool find_program(const char *name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string p = dirs.substr(start, end - start) + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The server reports its display number through a pipe (-displayfd), so no number has to be
// guessed or reserved. A failed pipe or fork leaves pid at -1. When the server starts but sends no
// number, pid is set while display stays -1, and the process still has to be ended by the guard.
Xvfb start_xvfb(int width, int height) {
    Xvfb x;
    int fds[2];
    if (pipe(fds) != 0) return x;
    char screen[32];
    std::snprintf(screen, sizeof screen, "%dx%dx24", width, height);
    x.pid = fork();
    if (x.pid == 0) {
        // The child keeps just the write end, which stays open across the exec because its number
        // is passed to Xvfb.
        close(fds[0]);
        char fd[16];
        std::snprintf(fd, sizeof fd, "%d", fds[1]);
        if (FILE *null = std::freopen("/dev/null", "w", stderr)) (void)null;
        // -noreset: an X server resets when its last client leaves, and
        // refuses connections meanwhile. The tests' own short clients (each
        // look with xdotool, xwd or xprop) come and go while the port is still
        // on its way to the display, and a key held down with xdotool stays
        // down once xdotool has gone.
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-noreset", "-screen", "0", screen,
               (char *)nullptr);
        // Reached when the exec failed. _exit skips the exit handlers and stdio buffers copied
        // from the test, and closes the pipe, so the parent reads an end of file instead of
        // waiting for the deadline.
        _exit(127);
    }
    // While the parent held a write end of its own, read could not report end of file after the
    // server's death.
    close(fds[1]);
    char buf[32] = {};
    size_t got = 0;
    pollfd p = {fds[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on to the line feed. The last byte of buf is
    // left out of the reads and stays zero, which keeps strchr and atoi inside the buffer. The
    // deadline applies to each poll, not to the sum of them.
    while (got < sizeof buf - 1 && ::poll(&p, 1, test_deadline_ms()) > 0) {
        const ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
        if (n <= 0) break;
        got += (size_t)n;
        if (std::strchr(buf, '\n')) break;
    }
    close(fds[0]);
    // The line feed proves the number complete: a lone "1" from a cut "12" is not taken for a
    // display.
    if (std::strchr(buf, '\n')) x.display = std::atoi(buf);
    return x;
}

std::string run_output(const std::string &cmd) {
    std::string out = command_output(cmd);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Looks every 20 ms, so ms = 50 gives three looks, at about 0, 20 and 40 ms. A status other than
// -1 means the child has been reaped, and its pid must not be waited for or signalled again.
int wait_exit(pid_t pid, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// WNOWAIT leaves the child to be reaped later. waitid also returns 0 when nothing has ended yet,
// so si_pid is cleared first and then compared to tell the two cases apart.
bool child_ended(pid_t pid) {
    siginfo_t info;
    info.si_pid = 0;
    return waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

XvfbGuard::~XvfbGuard() {
    // kill with pid 0 or -1 would signal the test's process group or every process it may signal,
    // so a server that was not started has to be skipped.
    if (x.pid <= 0) return;
    kill(x.pid, SIGTERM);
    // Waits without a limit until the server is gone, which also leaves no zombie behind.
    waitpid(x.pid, nullptr, 0);
}

// The exit status of the command is dropped; a command that fails before printing and a popen that
// fails both give an empty string. Lines longer than the buffer arrive in pieces and are joined
// again.
std::string command_output(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

namespace {

// The integer after `label` in text, or `otherwise`.
int number_after(const std::string &text, const char *label, int otherwise) {
    // Uses the first occurrence of the label. atoi skips the blanks after it and stops at the
    // first character that is no digit, so "Width: 640" followed by a new line gives 640.
    const size_t at = text.find(label);
    if (at == std::string::npos) return otherwise;
    return std::atoi(text.c_str() + at + std::strlen(label));
}

}  // namespace

// Readiness is seen through a file that openbox's start-up command creates, and the wait ends
// early if openbox dies. On success the caller owns the pid; on failure the child has already been
// reaped here.
pid_t start_window_manager(int display) {
    char name[32];
    std::snprintf(name, sizeof name, ":%d", display);
    // openbox runs its start-up command once it has taken the screen and
    // manages windows; the command leaves a file behind.
    char here[1024];
    if (!getcwd(here, sizeof here)) return -1;
    char ready[1100];
    // The display number in the name keeps window managers on different displays from answering
    // for one another.
    std::snprintf(ready, sizeof ready, "%s/openbox-ready-%d", here, display);
    // A file left by an earlier run would end the wait before openbox is up.
    std::remove(ready);
    const std::string startup = std::string("touch '") + ready + "'";
    const pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so the test's own DISPLAY is untouched.
        setenv("DISPLAY", name, 1);
        if (FILE *null = std::freopen("/dev/null", "w", stderr)) (void)null;
        if (FILE *null = std::freopen("/dev/null", "w", stdout)) (void)null;
        execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), (char *)nullptr);
        _exit(127);
    }
    if (pid < 0) return -1;
    bool ended = false;
    if (wait_until([&] {
            // Recorded outside the lambda because the wait succeeds for either reason: a ready
            // file counts only if openbox is still running at that look.
            ended = child_ended(pid);
            return ended || access(ready, F_OK) == 0;
        }, 50) &&
        !ended) {
        std::remove(ready);
        return pid;
    }
    // Also right when openbox has ended already: child_ended left it a zombie, so the pid still
    // belongs to it and waitpid collects it.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

WindowManagerGuard::~WindowManagerGuard() {
    // Same guard against pid 0 and -1 as for the server. Declared after an XvfbGuard in the same
    // scope, this one is destroyed first, so openbox goes before its display does.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Two tools are asked in turn, so the content's place and the frame's widths are read at slightly
// different moments.
WindowGeometry window_geometry(unsigned long window) {
    WindowGeometry g;
    const std::string id = std::to_string(window);
    const std::string info = command_output("xwininfo -id " + id + " 2>/dev/null");
    g.x = number_after(info, "Absolute upper-left X:", -1);
    g.y = number_after(info, "Absolute upper-left Y:", -1);
    g.w = number_after(info, "Width:", -1);
    g.h = number_after(info, "Height:", -1);
    // Only the size decides: a window partly off the screen can have a negative x or y, so -1
    // there proves nothing.
    g.ok = g.w > 0 && g.h > 0;
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const std::string extents = command_output("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null");
    // Without the property xprop prints no " = ", and the frame widths keep their zeros. A line
    // that yields fewer than four numbers is reset to zeros too, so no half-read frame is
    // returned.
    const size_t eq = extents.find(" = ");
    if (eq != std::string::npos &&
        std::sscanf(extents.c_str() + eq + 3, "%d, %d, %d, %d", &g.left, &g.right, &g.top, &g.bottom) != 4)
        g.left = g.right = g.top = g.bottom = 0;
    return g;
}

// --all asks for a window that meets both the pid and the name condition; without it either one
// would do. The name stands inside single quotes in a shell command, so it must not contain one.
unsigned long window_find(const char *name, pid_t owner) {
    const std::string out = run_output("xdotool search --all --onlyvisible --pid " + std::to_string(owner) + " --name '" +
                                       name + "' 2>/dev/null | head -n 1");
    char *end = nullptr;
    const unsigned long id = out.empty() ? 0 : std::strtoul(out.c_str(), &end, 10);
    // The whole output has to be a number. When it is empty, end is still null, but id is 0 and
    // the test stops before following it.
    return id != 0 && *end == '\0' ? id : 0;
}

unsigned long window_wait(const char *name, pid_t owner) {
    unsigned long id = 0;
    wait_until(
        [&] {
            id = window_find(name, owner);
            // An owner that ended ends the wait as well, with id still 0, so a program that
            // crashes early does not cost the full deadline.
            return id != 0 || child_ended(owner);
        },
        50);
    return id;
}

unsigned long window_wait_shown(const char *name, pid_t owner, int picture_w, int picture_h, int x, int y,
                                uint32_t rgb) {
    unsigned long shown = 0;
    wait_until(
        [&] {
            const unsigned long id = window_find(name, owner);
            // The owner is checked only when no window is found; its end then stops the wait with
            // shown still 0.
            if (id == 0) return child_ended(owner);
            const std::string look = "xwd -silent -id " + std::to_string(id) + " -out window-wait.xwd 2>/dev/null";
            // The window can vanish between the search and the dump. A failed dump is therefore a
            // reason to look again.
            if (std::system(look.c_str()) != 0) return false;
            const RgbImage img = xwd_load("window-wait.xwd");
            if (!img.ok || img.w <= 0 || img.h <= 0) return false;
            // Picture coordinates are scaled to the window's real size: x = 160 of a picture 320
            // wide reads column 320 of a window 640 wide. x and y must lie below picture_w and
            // picture_h to stay inside. The mask drops the alpha byte.
            if ((img.argb(x * img.w / picture_w, y * img.h / picture_h) & 0xFFFFFF) != (rgb & 0xFFFFFF)) return false;
            shown = id;
            return true;
        },
        50);
    std::remove("window-wait.xwd");
    return shown;
}

namespace {

// libX11 and libXtst as the tapping child and the focus look reach them:
// looked up at run time, so the tests link neither.
struct XCalls {
    Display *(*open)(const char *);
    int (*close)(Display *);
    Window (*root)(Display *);
    Status (*query_tree)(Display *, Window, Window *, Window *, Window **, unsigned int *);
    Status (*fetch_name)(Display *, Window, char **);
    Status (*attributes)(Display *, Window, XWindowAttributes *);
    int (*free)(void *);
    KeySym (*string_to_keysym)(const char *);
    KeyCode (*keysym_to_keycode)(Display *, KeySym);
    int (*flush)(Display *);
    int (*sync)(Display *, Bool);
    int (*get_input_focus)(Display *, Window *, int *);
    int (*set_input_focus)(Display *, Window, int, Time);
    Bool (*query_pointer)(Display *, Window, Window *, Window *, int *, int *, int *, int *, unsigned int *);
    int (*select_input)(Display *, Window, long);
    int (*pending)(Display *);
    int (*next_event)(Display *, XEvent *);
    int (*(*set_error_handler)(int (*)(Display *, XErrorEvent *)))(Display *, XErrorEvent *);
    int (*fake_key)(Display *, unsigned int, Bool, unsigned long);
};

// Fills the table and returns true only when every entry was found; after false some pointers may
// be null. The libraries are not closed, since the pointers are valid only while they stay loaded.
bool x_calls(XCalls *x) {
    void *x11 = dlopen("libX11.so.6", RTLD_NOW);
    void *xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return false;
    x->open = (Display * (*)(const char *)) dlsym(x11, "XOpenDisplay");
    x->close = (int (*)(Display *))dlsym(x11, "XCloseDisplay");
    x->root = (Window(*)(Display *))dlsym(x11, "XDefaultRootWindow");
    x->query_tree = (Status(*)(Display *, Window, Window *, Window *, Window **, unsigned int *))dlsym(x11, "XQueryTree");
    x->fetch_name = (Status(*)(Display *, Window, char **))dlsym(x11, "XFetchName");
    x->attributes = (Status(*)(Display *, Window, XWindowAttributes *))dlsym(x11, "XGetWindowAttributes");
    x->free = (int (*)(void *))dlsym(x11, "XFree");
    x->string_to_keysym = (KeySym(*)(const char *))dlsym(x11, "XStringToKeysym");
    x->keysym_to_keycode = (KeyCode(*)(Display *, KeySym))dlsym(x11, "XKeysymToKeycode");
    x->flush = (int (*)(Display *))dlsym(x11, "XFlush");
    x->sync = (int (*)(Display *, Bool))dlsym(x11, "XSync");
    x->get_input_focus = (int (*)(Display *, Window *, int *))dlsym(x11, "XGetInputFocus");
    x->set_input_focus = (int (*)(Display *, Window, int, Time))dlsym(x11, "XSetInputFocus");
    x->query_pointer = (Bool(*)(Display *, Window, Window *, Window *, int *, int *, int *, int *, unsigned int *))dlsym(
        x11, "XQueryPointer");
    x->select_input = (int (*)(Display *, Window, long))dlsym(x11, "XSelectInput");
    x->pending = (int (*)(Display *))dlsym(x11, "XPending");
    x->next_event = (int (*)(Display *, XEvent *))dlsym(x11, "XNextEvent");
    x->set_error_handler = (int (*(*)(int (*)(Display *, XErrorEvent *)))(Display *, XErrorEvent *))dlsym(
        x11, "XSetErrorHandler");
    x->fake_key = (int (*)(Display *, unsigned int, Bool, unsigned long))dlsym(xtst, "XTestFakeKeyEvent");
    return x->open && x->close && x->root && x->query_tree && x->fetch_name && x->attributes && x->free &&
           x->string_to_keysym && x->keysym_to_keycode && x->flush && x->sync && x->get_input_focus &&
           x->set_input_focus && x->query_pointer && x->select_input && x->pending && x->next_event &&
           x->set_error_handler && x->fake_key;
}

// A window that goes while it is looked at is no error of the watcher's.
int ignore_x_error(Display *, XErrorEvent *) { return 0; }

// The window of that title, among the root's children and theirs (a window
// manager's frames), when it is viewable; else 0.
Window titled_window_viewable(const XCalls &x, Display *d, Window w, const char *title, int depth) {
    // Each call searches one level below w and goes deeper while depth is above 0, so depth 2
    // covers three levels. children stays null for a window without any, and the list is freed
    // here otherwise.
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!x.query_tree(d, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        char *name = nullptr;
        if (x.fetch_name(d, children[i], &name) && name) {
            const bool same = std::strcmp(name, title) == 0;
            x.free(name);
            XWindowAttributes a;
            // A window with the right title that is not viewable does not end the search; its own
            // children and its siblings are still looked at.
            if (same && x.attributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
        }
        if (!found && depth > 0) found = titled_window_viewable(x, d, children[i], title, depth - 1);
    }
    if (children) x.free(children);
    return found;
}

// Whether the server gives the input focus to `window` or to a window inside
// it. A focus that follows the pointer (PointerRoot) or none is no focus of
// the window's.
bool focus_within(const XCalls &x, Display *d, Window window) {
    // Climbs from the focused window through its parents, since toolkits may put the focus on an
    // inner window. The climb stops at the root before comparing, so asking about the root itself
    // gives false.
    Window focus = 0;
    int revert = 0;
    x.get_input_focus(d, &focus, &revert);
    const Window top = x.root(d);
    for (Window w = focus; w != None && w != PointerRoot && w != top;) {
        if (w == window) return true;
        Window root, parent = None, *children = nullptr;
        unsigned int n = 0;
        // The focused window may go during the climb; the answer is then no.
        if (!x.query_tree(d, w, &root, &parent, &children, &n)) return false;
        if (children) x.free(children);
        w = parent;
    }
    return false;
}

// The calls, looked up once for the test's own process.
const XCalls *test_x_calls() {
    // Both statics are set up on the first call, and a failed lookup is remembered as well as a
    // successful one.
    static XCalls calls;
    static const bool found = x_calls(&calls);
    return found ? &calls : nullptr;
}

}  // namespace

namespace {

// Asks the display of DISPLAY on a connection of its own: false when there
// is none. The test's process may run SDL on its own connection, with its
// own error handler: that one is put back.
bool ask_display(const std::function<bool(const XCalls &, Display *)> &ask) {
    const XCalls *x = test_x_calls();
    if (!x) return false;
    Display *d = x->open(nullptr);
    if (!d) return false;
    // Xlib has one error handler per process, and its default one ends the process. Ignoring
    // errors here lets a query about a window that has gone fail quietly.
    int (*was)(Display *, XErrorEvent *) = x->set_error_handler(ignore_x_error);
    const bool answer = ask(*x, d);
    // Closing makes a last round trip, so late errors arrive while the ignoring handler is still
    // in place. Restoring the old handler first would hand them to it.
    x->close(d);
    x->set_error_handler(was);
    return answer;
}

}  // namespace

bool window_has_focus(unsigned long window) {
    return ask_display([&](const XCalls &x, Display *d) { return focus_within(x, d, (Window)window); });
}

bool keys_go_to(unsigned long window) {
    return ask_display([&](const XCalls &x, Display *d) {
        if (focus_within(x, d, (Window)window)) return true;
        Window focus = 0;
        int revert = 0;
        x.get_input_focus(d, &focus, &revert);
        // Another window holding the focus gets the keys wherever the pointer is, and with no
        // focus at all nobody does.
        if (focus != PointerRoot && focus != x.root(d)) return false;
        // The window the pointer is in, from the root down.
        for (Window w = x.root(d);;) {
            Window root, child = None;
            int rx, ry, wx, wy;
            unsigned int mask;
            // Each query names the child of w under the pointer, so the loop goes one level down
            // per turn. It ends with no once the innermost window is reached without meeting the
            // one asked for.
            if (!x.query_pointer(d, w, &root, &child, &rx, &ry, &wx, &wy, &mask) || child == None) return false;
            if (child == (Window)window) return true;
            w = child;
        }
    });
}

void focus_to(unsigned long window) {
    ask_display([&](const XCalls &x, Display *d) {
        // The constants 0 and 1 of the header are Xlib's None and PointerRoot, so they pass
        // through as they are. A window that is not viewable makes the server refuse, and the
        // focus stays where it was.
        x.set_input_focus(d, (Window)window, RevertToParent, CurrentTime);
        x.sync(d, False);
        return true;
    });
}

// Opens a connection that lives as long as the object, so presses queue up on it between calls of
// press().
KeyWatch::KeyWatch(unsigned long watched) : window(watched) {
    const XCalls *x = test_x_calls();
    if (!x) return;
    Display *d = x->open(nullptr);
    if (!d) return;
    int (*was)(Display *, XErrorEvent *) = x->set_error_handler(ignore_x_error);
    x->select_input(d, (Window)window, KeyPressMask);
    x->sync(d, False);  // watching from here on
    x->set_error_handler(was);
    // Set last: after a failure it stays null, which makes press() return false and the destructor
    // do nothing.
    display = d;
}

KeyWatch::~KeyWatch() {
    if (display) test_x_calls()->close((Display *)display);
}

bool KeyWatch::press() {
    const XCalls *x = test_x_calls();
    if (!display) return false;
    Display *d = (Display *)display;
    return wait_until([&] {
        // Takes events off the queue up to and including the first matching press. One made before
        // this call counts, and a second call needs another press.
        while (x->pending(d) > 0) {
            XEvent e;
            x->next_event(d, &e);
            if (e.type == KeyPress && e.xkey.window == (Window)window) return true;
        }
        return false;
    }, 5);
}

void x_sync(void *display) {
    const XCalls *x = test_x_calls();
    // False keeps the events in the queue; True would throw away the ones the caller wants to
    // read.
    if (x && display) x->sync((Display *)display, False);
}

// The tapper's exit codes.
enum { TAP_MADE = 0, TAP_NO_X = 2, TAP_NO_DISPLAY = 3, TAP_NO_KEY = 4, TAP_NOT_SHOWN = 5, TAP_NO_FOCUS = 6 };

// The parent returns at once and the child does the watching, leaving through _exit with a code
// for tap_wait. It opens its own connection because the sockets inherited from the test are shared
// with it.
pid_t tap_when_mapped(const char *title, const char *keysym, int delay_ms, int hold_ms, bool after_focus) {
    const int deadline_ms = test_deadline_ms();
    std::fflush(nullptr);  // nothing buffered is written twice by the child
    const pid_t pid = fork();
    if (pid != 0) return pid;
    XCalls x;
    if (!x_calls(&x)) _exit(TAP_NO_X);
    Display *d = x.open(nullptr);
    if (!d) _exit(TAP_NO_DISPLAY);
    x.set_error_handler(ignore_x_error);
    // An unknown key name becomes symbol 0 and then key code 0, so one check covers both a wrong
    // name and a key the keyboard lacks.
    const KeyCode code = x.keysym_to_keycode(d, x.string_to_keysym(keysym));
    if (code == 0) _exit(TAP_NO_KEY);
    // Both looks go as fast as the server answers, so that the press comes
    // as soon after the moment as the delay says.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    Window window = 0;
    while (!window && std::chrono::steady_clock::now() < until) window = titled_window_viewable(x, d, x.root(d), title, 2);
    if (!window) _exit(TAP_NOT_SHOWN);
    // Without after_focus this starts true and the focus loop is skipped. Both loops share one
    // deadline, so time spent waiting for the window is missing for the focus.
    bool focused = !after_focus;
    while (!focused && std::chrono::steady_clock::now() < until) focused = focus_within(x, d, window);
    if (!focused) _exit(TAP_NO_FOCUS);
    if (delay_ms > 0) usleep((useconds_t)delay_ms * 1000);
    x.fake_key(d, code, True, 0);
    // Without the flush the press would wait in Xlib's buffer through the hold, and the server
    // would get press and release together.
    x.flush(d);
    usleep((useconds_t)hold_ms * 1000);
    x.fake_key(d, code, False, 0);
    // Made: the server has taken both events before the child ends.
    x.sync(d, False);
    x.close(d);
    _exit(TAP_MADE);
}

// A tapper still running after ms is killed and reaped, so no late key reaches a following test;
// the -1 is passed on for tap_failure.
int tap_wait(pid_t tapper, int ms) {
    const int code = wait_exit(tapper, ms);
    if (code < 0) {
        kill(tapper, SIGKILL);
        waitpid(tapper, nullptr, 0);
    }
    return code;
}

const char *tap_failure(int code) {
    switch (code) {
    case TAP_MADE: return "the tap was made";
    case TAP_NO_X: return "libX11 or libXtst could not be loaded";
    case TAP_NO_DISPLAY: return "the tapper reached no display";
    case TAP_NO_KEY: return "the key has no key code";
    case TAP_NOT_SHOWN: return "the window did not show before the deadline";
    case TAP_NO_FOCUS: return "the window did not get the input focus before the deadline";
    case -1: return "the tapper did not end before the deadline";
    // Includes the 128 that wait_exit gives for a child ended by a signal.
    default: return "the tapper ended otherwise";
    }
}

std::string root_window_id() {
    const std::string info = run_output("xwininfo -root 2>/dev/null");
    const size_t at = info.find("Window id: ");
    if (at == std::string::npos) return "";
    // The label is 11 characters long, and the id runs to the next blank: "Window id: 0x50d (the
    // root window)" gives "0x50d".
    return info.substr(at + 11, info.find(' ', at + 11) - (at + 11));
}
