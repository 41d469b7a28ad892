// Where the pointer is over a window now, asked of the window system. SDL
// keeps the place of the last motion it saw, which a window moved or resized
// under a still pointer leaves behind; the window system knows the place.
#include <SDL.h>
#include <SDL_syswm.h>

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
