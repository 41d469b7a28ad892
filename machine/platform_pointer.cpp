// Where the pointer is over a window now, asked of the window system. SDL
// keeps the place of the last motion it saw, which a window moved or resized
// under a still pointer leaves behind; the window system knows the place.
// And whether a press came with the window's focus, by the window system's
// own times.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>
#include <cstring>

#include "machine/platform.h"

#if defined(SDL_VIDEO_DRIVER_X11)

// libX11 is the one SDL's X11 video runs on; its call is looked up there
// rather than linked, so the port needs X11 only where SDL uses it.
typedef Bool (*XQueryPointerFn)(Display *, Window, Window *, Window *, int *, int *, int *, int *, unsigned int *);

// The server's own answer: the pointer's place on the screen less the
// window's, as the server has the window now.
static int x11_pointer(SDL_Window *window, int *x, int *y) {
    static void *x11 = nullptr;
    static XQueryPointerFn query_pointer = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return -1;
    if (!x11) {
        x11 = SDL_LoadObject("libX11.so.6");
        if (!x11) return 0;
        query_pointer = (XQueryPointerFn)SDL_LoadFunction(x11, "XQueryPointer");
    }
    if (!query_pointer) return 0;
    Window root, child;
    int root_x, root_y, win_x, win_y;
    unsigned int mask;
    if (!query_pointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x, &root_y, &win_x, &win_y,
                       &mask))
        return 0;  // on another screen
    *x = win_x;
    *y = win_y;
    return 1;
}

#else

static int x11_pointer(SDL_Window *, int *, int *) { return -1; }

#endif

int platform_pointer_in_window(SDL_Window *window, int *x, int *y) {
    if (!window) return 0;
    const int x11 = x11_pointer(window, x, y);
    if (x11 >= 0) return x11;
    // Where SDL asks the system at each call (macOS, Windows): the place on
    // the screen less the window's. Elsewhere SDL gives its last motion place
    // for the screen's, and the window's place may be a guess (Wayland, the
    // offscreen driver).
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "cocoa") != 0 && std::strcmp(driver, "windows") != 0)) return 0;
    int gx = 0, gy = 0, left = 0, top = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window, &left, &top);
    *x = gx - left;
    *y = gy - top;
    return 1;
}

// ---- The press that gives the focus ----------------------------------------

static int32_t g_press_with_focus;  // the raw left press just read came with the focus

#if defined(SDL_VIDEO_DRIVER_X11)

typedef Atom (*XInternAtomFn)(Display *, const char *, Bool);

static int32_t g_have_focus;        // the window has the focus, by the server's focus events
static int32_t g_focus_coming;      // the focus came; its time comes with the window manager's message
static int32_t g_focus_time_known;  // g_focus_time holds the server time the focus was given at
static uint32_t g_focus_time;

// The atom WM_TAKE_FOCUS of that display; None where it cannot be had.
static Atom take_focus_atom(Display *display) {
    static Display *known = nullptr;
    static Atom atom = None;
    static XInternAtomFn intern = nullptr;
    if (display == known) return atom;
    if (!intern) {
        void *x11 = SDL_LoadObject("libX11.so.6");
        if (x11) intern = (XInternAtomFn)SDL_LoadFunction(x11, "XInternAtom");
        if (!intern) return None;
    }
    known = display;
    atom = intern(display, "WM_TAKE_FOCUS", False);
    return atom;
}

// The server tells a window the focus it is given itself, and, when the
// focus is on the root (or follows the pointer) with the pointer in the
// window, that the keys come by the pointer: a focus event of detail
// NotifyPointer where the focus moves, a crossing with its focus flag where
// the pointer moves (onto the window, or a window above it goes).
int platform_focus_change(int type, int mode, int detail, int focus) {
    if (mode == NotifyGrab || mode == NotifyUngrab || detail == NotifyInferior) return 0;
    switch (type) {
        case FocusIn: return detail == NotifyPointer ? PLATFORM_KEYS_COME : PLATFORM_FOCUS_GIVEN;
        case FocusOut: return detail == NotifyPointer ? PLATFORM_KEYS_GO : PLATFORM_FOCUS_TAKEN;
        case EnterNotify: return focus ? PLATFORM_KEYS_COME : 0;
        case LeaveNotify: return focus ? PLATFORM_KEYS_GO : 0;
        default: return 0;
    }
}

void platform_focus_presses_begin() {
    g_have_focus = g_focus_coming = g_focus_time_known = 0;
    g_press_with_focus = 0;
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // Every press reaches the program, and the rule below judges it.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// A window manager that gives the focus on a click tells the window with a
// WM_TAKE_FOCUS message carrying the click's own time; it sends one at every
// click, and one when it gives the focus otherwise (a key, a new window),
// with that moment's time. The time that counts is the one that comes with a
// change of the focus: after the server's focus event, or while the window
// is without the focus. A left press made no later than it came with the
// focus. The server's times are in milliseconds and wrap.
void platform_focus_note(const SDL_Event *e) {
    if (e->type != SDL_SYSWMEVENT || !e->syswm.msg || e->syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent &x = e->syswm.msg->msg.x11.event;
    switch (x.type) {
        case FocusIn:
        case FocusOut: {
            // The focus the window manager gives: the window's own.
            const int change = platform_focus_change(x.type, x.xfocus.mode, x.xfocus.detail, 0);
            if (change != PLATFORM_FOCUS_GIVEN && change != PLATFORM_FOCUS_TAKEN) break;
            g_have_focus = change > 0;
            g_focus_coming = g_have_focus;
            break;
        }
        case ClientMessage:
            if (x.xclient.format != 32 || (Atom)x.xclient.data.l[0] != take_focus_atom(x.xclient.display) ||
                (Atom)x.xclient.data.l[0] == None)
                break;
            if (g_focus_coming || !g_have_focus) {
                g_focus_time = (uint32_t)x.xclient.data.l[1];
                g_focus_time_known = g_focus_time != 0;  // CurrentTime names no moment
                g_focus_coming = 0;
            }
            break;
        case ButtonPress:
            if (x.xbutton.button == Button1)
                g_press_with_focus = g_focus_time_known && (int32_t)((uint32_t)x.xbutton.time - g_focus_time) <= 0;
            g_focus_coming = 0;
            break;
        case KeyPress: case KeyRelease: case ButtonRelease: case MotionNotify:
            // The user acted after the focus came: a message after this is
            // a later click's, not the focus's.
            g_focus_coming = 0;
            break;
        default: break;
    }
}

#else

int platform_focus_change(int, int, int, int) { return 0; }
void platform_focus_presses_begin() { g_press_with_focus = 0; }
void platform_focus_note(const SDL_Event *) {}

#endif

int platform_press_with_focus() {
    const int with = g_press_with_focus;
    g_press_with_focus = 0;
    return with;
}
