// Keys held when a window of the port (the game's, the launcher's) opens or
// gains the focus: which host keys are down, from the window system, and the
// hold that keeps them from acting until they have been released once.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

#include "machine/keyboard.h"
#include "machine/platform.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/keysym.h>
#endif

static uint8_t g_key_held[KEY_HOST_CODES];
static int32_t g_keys_held;  // how many of g_key_held are set
// The keys whose press the window took, not released since: they came to
// it, so their release is its own.
static uint8_t g_key_taken[KEY_HOST_CODES];
static int32_t g_keys_taken;
static SDL_Window *g_keys_window;  // the window whose keys are held

#if defined(SDL_VIDEO_DRIVER_X11)

// libX11 is the one SDL's X11 video runs on; its two calls are looked up
// there rather than linked, so the port needs X11 only where SDL uses it.
typedef int (*XQueryKeymapFn)(Display *, char[32]);
typedef KeySym (*XkbKeycodeToKeysymFn)(Display *, KeyCode, int, int);

struct KeysymScancode {
    KeySym sym;
    uint16_t scancode;
};

// The keys that type no character, by the symbol of their first level: SDL
// numbers them by their place, as it does in its own events.
static const KeysymScancode k_named_keys[] = {
    {XK_Return, SDL_SCANCODE_RETURN},     {XK_Escape, SDL_SCANCODE_ESCAPE},     {XK_BackSpace, SDL_SCANCODE_BACKSPACE},
    {XK_Tab, SDL_SCANCODE_TAB},           {XK_ISO_Left_Tab, SDL_SCANCODE_TAB},  {XK_F1, SDL_SCANCODE_F1},
    {XK_F2, SDL_SCANCODE_F2},             {XK_F3, SDL_SCANCODE_F3},             {XK_F4, SDL_SCANCODE_F4},
    {XK_F5, SDL_SCANCODE_F5},             {XK_F6, SDL_SCANCODE_F6},             {XK_F7, SDL_SCANCODE_F7},
    {XK_F8, SDL_SCANCODE_F8},             {XK_F9, SDL_SCANCODE_F9},             {XK_F10, SDL_SCANCODE_F10},
    {XK_F11, SDL_SCANCODE_F11},           {XK_F12, SDL_SCANCODE_F12},           {XK_Insert, SDL_SCANCODE_INSERT},
    {XK_Home, SDL_SCANCODE_HOME},         {XK_Prior, SDL_SCANCODE_PAGEUP},      {XK_Delete, SDL_SCANCODE_DELETE},
    {XK_End, SDL_SCANCODE_END},           {XK_Next, SDL_SCANCODE_PAGEDOWN},     {XK_Right, SDL_SCANCODE_RIGHT},
    {XK_Left, SDL_SCANCODE_LEFT},         {XK_Down, SDL_SCANCODE_DOWN},         {XK_Up, SDL_SCANCODE_UP},
    {XK_KP_Enter, SDL_SCANCODE_KP_ENTER}, {XK_KP_End, SDL_SCANCODE_KP_1},       {XK_KP_1, SDL_SCANCODE_KP_1},
    {XK_KP_Down, SDL_SCANCODE_KP_2},      {XK_KP_2, SDL_SCANCODE_KP_2},         {XK_KP_Next, SDL_SCANCODE_KP_3},
    {XK_KP_3, SDL_SCANCODE_KP_3},         {XK_KP_Left, SDL_SCANCODE_KP_4},      {XK_KP_4, SDL_SCANCODE_KP_4},
    {XK_KP_Begin, SDL_SCANCODE_KP_5},     {XK_KP_5, SDL_SCANCODE_KP_5},         {XK_KP_Right, SDL_SCANCODE_KP_6},
    {XK_KP_6, SDL_SCANCODE_KP_6},         {XK_KP_Home, SDL_SCANCODE_KP_7},      {XK_KP_7, SDL_SCANCODE_KP_7},
    {XK_KP_Up, SDL_SCANCODE_KP_8},        {XK_KP_8, SDL_SCANCODE_KP_8},         {XK_KP_Prior, SDL_SCANCODE_KP_9},
    {XK_KP_9, SDL_SCANCODE_KP_9},         {XK_KP_Insert, SDL_SCANCODE_KP_0},    {XK_KP_0, SDL_SCANCODE_KP_0},
    {XK_Control_L, SDL_SCANCODE_LCTRL},   {XK_Shift_L, SDL_SCANCODE_LSHIFT},    {XK_Alt_L, SDL_SCANCODE_LALT},
    {XK_Super_L, SDL_SCANCODE_LGUI},      {XK_Control_R, SDL_SCANCODE_RCTRL},   {XK_Shift_R, SDL_SCANCODE_RSHIFT},
    {XK_Alt_R, SDL_SCANCODE_RALT},        {XK_ISO_Level3_Shift, SDL_SCANCODE_RALT}, {XK_Super_R, SDL_SCANCODE_RGUI},
};

// The SDL scancode of an X key symbol: a key that types a Latin-1 character
// is found through SDL's own keymap (made from the same layout, so a letter
// lands where SDL puts it on any layout), the others by the table.
static int scancode_of(KeySym sym) {
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) {
        const KeySym lower = sym >= 'A' && sym <= 'Z' ? sym - 'A' + 'a' : sym;
        return (int)SDL_GetScancodeFromKey((SDL_Keycode)lower);
    }
    for (const KeysymScancode &k : k_named_keys)
        if (k.sym == sym) return k.scancode;
    return SDL_SCANCODE_UNKNOWN;
}

static XQueryKeymapFn g_query_keymap;
static XkbKeycodeToKeysymFn g_keycode_to_keysym;

// The two calls, looked up once; whether they are there.
static bool x11_calls() {
    static void *x11 = nullptr;
    if (!x11) {
        x11 = SDL_LoadObject("libX11.so.6");
        if (!x11) return false;
        g_query_keymap = (XQueryKeymapFn)SDL_LoadFunction(x11, "XQueryKeymap");
        g_keycode_to_keysym = (XkbKeycodeToKeysymFn)SDL_LoadFunction(x11, "XkbKeycodeToKeysym");
    }
    return g_query_keymap && g_keycode_to_keysym;
}

// The host keys of a key map as the server gives it (a bit for each key
// code), by SDL scancode.
static void keys_of_map(Display *display, const char *keys, uint8_t *down) {
    std::memset(down, 0, KEY_HOST_CODES);
    for (int code = 8; code < 256; ++code) {
        if (!(keys[code / 8] & (1 << (code % 8)))) continue;
        const int scancode = scancode_of(g_keycode_to_keysym(display, (KeyCode)code, 0, 0));
        if (scancode > SDL_SCANCODE_UNKNOWN && scancode < KEY_HOST_CODES) down[scancode] = 1;
    }
}

static int x11_keys_down(SDL_Window *window, uint8_t *down) {
    std::memset(down, 0, KEY_HOST_CODES);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return -1;
    if (!x11_calls()) return -1;
    Display *display = info.info.x11.display;
    char keys[32];
    g_query_keymap(display, keys);
    keys_of_map(display, keys, down);
    return 0;
}

// The keys down at the moment the keys came to the window: the server sends
// its key map right behind the focus or crossing event, and SDL has read
// both at once, so the map waits in the queue as a window system event. The
// map is the server's at that moment, however late the event is read: a key
// pressed once the keys came is not in it. -1 when it is not there.
static int x11_keys_at_focus(Display *display, uint8_t *down) {
    if (!x11_calls()) return -1;
    static SDL_Event queued[128];
    const int n = SDL_PeepEvents(queued, 128, SDL_PEEKEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT);
    for (int i = 0; i < n; ++i) {
        const SDL_SysWMmsg *m = queued[i].syswm.msg;
        if (!m || m->subsystem != SDL_SYSWM_X11) continue;
        const XEvent &x = m->msg.x11.event;
        if (x.type == FocusIn || x.type == FocusOut || x.type == EnterNotify || x.type == LeaveNotify)
            return -1;  // a later change: not this one's map
        if (x.type != KeymapNotify) continue;
        keys_of_map(display, x.xkeymap.key_vector, down);
        return 0;
    }
    return -1;
}

int (*g_platform_keys_down)(SDL_Window *window, uint8_t *down) = x11_keys_down;

#else

static int no_keys_view(SDL_Window *, uint8_t *down) {
    std::memset(down, 0, KEY_HOST_CODES);
    return -1;
}

int (*g_platform_keys_down)(SDL_Window *window, uint8_t *down) = no_keys_view;

#endif

#if defined(SDL_VIDEO_DRIVER_X11)

void platform_keys_focus_note(const SDL_Event *e) {
    if (e->type != SDL_SYSWMEVENT || !e->syswm.msg || e->syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent &x = e->syswm.msg->msg.x11.event;
    // The keys coming to the window, given the focus or by the pointer, by
    // the one rule of what changes where they go.
    int change = 0;
    if (x.type == FocusIn || x.type == FocusOut)
        change = platform_focus_change(x.type, x.xfocus.mode, x.xfocus.detail, 0);
    else if (x.type == EnterNotify || x.type == LeaveNotify)
        change = platform_focus_change(x.type, x.xcrossing.mode, x.xcrossing.detail, x.xcrossing.focus);
    if (change <= 0) return;
    static uint8_t down[KEY_HOST_CODES];
    if (x11_keys_at_focus(x.xany.display, down) != 0 && g_platform_keys_down(g_keys_window, down) != 0) return;
    // A key whose press the window took came to it: its release is its own.
    for (int i = 0; i < KEY_HOST_CODES; ++i)
        if (down[i] && !g_key_held[i] && !g_key_taken[i]) {
            g_key_held[i] = 1;
            ++g_keys_held;
        }
}

#else

void platform_keys_focus_note(const SDL_Event *) {}

#endif

static void keys_let_go() {
    std::memset(g_key_held, 0, sizeof g_key_held);
    g_keys_held = 0;
}

static void keys_none_taken() {
    std::memset(g_key_taken, 0, sizeof g_key_taken);
    g_keys_taken = 0;
}

void platform_keys_release_all() {
    keys_let_go();
    keys_none_taken();
    g_keys_window = nullptr;
}

void platform_keys_hold(SDL_Window *window) {
    keys_let_go();
    keys_none_taken();
    g_keys_window = window;
    static uint8_t down[KEY_HOST_CODES];
    if (g_platform_keys_down(window, down) != 0) return;
    for (int i = 0; i < KEY_HOST_CODES; ++i)
        if (down[i]) {
            g_key_held[i] = 1;
            ++g_keys_held;
        }
}

int platform_key_held(int scancode, int pressed) {
    if (scancode < 0 || scancode >= KEY_HOST_CODES) return 0;
    if (g_keys_held == 0 || !g_key_held[scancode]) {
        if (g_key_taken[scancode] != (pressed != 0)) {
            g_key_taken[scancode] = pressed != 0;
            g_keys_taken += pressed ? 1 : -1;
        }
        return 0;
    }
    if (!pressed) {
        g_key_held[scancode] = 0;
        --g_keys_held;
    }
    return 1;
}

void platform_keys_refresh() {
    int count = 0;
    const Uint8 *sdl_down = SDL_GetKeyboardState(&count);
    // A taken key that SDL has up now was released, its release read or
    // dropped unread (the launcher drops what came before a new picture).
    for (int i = 0; g_keys_taken > 0 && i < KEY_HOST_CODES; ++i)
        if (g_key_taken[i] && !(sdl_down && i < count && sdl_down[i])) {
            g_key_taken[i] = 0;
            --g_keys_taken;
        }
    if (g_keys_held == 0) return;
    static uint8_t down[KEY_HOST_CODES];
    if (g_platform_keys_down(g_keys_window, down) != 0) {
        keys_let_go();  // no view any more: nothing stays held for ever
        return;
    }
    // SDL reports a release only of a key it saw go down; of a key it did
    // not, the release never comes as an event, and the key's state shows it.
    for (int i = 0; i < KEY_HOST_CODES; ++i) {
        if (!g_key_held[i] || down[i]) continue;
        if (sdl_down && i < count && sdl_down[i]) continue;  // its release event is on its way
        g_key_held[i] = 0;
        --g_keys_held;
    }
}
