// Keys held when the game's window opens: which host keys are down, from the
// window system, and the hold that keeps them from the game until they have
// been released once.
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

static int x11_keys_down(SDL_Window *window, uint8_t *down) {
    std::memset(down, 0, KEY_HOST_CODES);
    static void *x11 = nullptr;
    static XQueryKeymapFn query_keymap = nullptr;
    static XkbKeycodeToKeysymFn keycode_to_keysym = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return -1;
    if (!x11) {
        x11 = SDL_LoadObject("libX11.so.6");
        if (!x11) return -1;
        query_keymap = (XQueryKeymapFn)SDL_LoadFunction(x11, "XQueryKeymap");
        keycode_to_keysym = (XkbKeycodeToKeysymFn)SDL_LoadFunction(x11, "XkbKeycodeToKeysym");
    }
    if (!query_keymap || !keycode_to_keysym) return -1;
    Display *display = info.info.x11.display;
    char keys[32];
    query_keymap(display, keys);
    for (int code = 8; code < 256; ++code) {
        if (!(keys[code / 8] & (1 << (code % 8)))) continue;
        const int scancode = scancode_of(keycode_to_keysym(display, (KeyCode)code, 0, 0));
        if (scancode > SDL_SCANCODE_UNKNOWN && scancode < KEY_HOST_CODES) down[scancode] = 1;
    }
    return 0;
}

int (*g_platform_keys_down)(SDL_Window *window, uint8_t *down) = x11_keys_down;

#else

static int no_keys_view(SDL_Window *, uint8_t *down) {
    std::memset(down, 0, KEY_HOST_CODES);
    return -1;
}

int (*g_platform_keys_down)(SDL_Window *window, uint8_t *down) = no_keys_view;

#endif

void platform_keys_release_all() {
    std::memset(g_key_held, 0, sizeof g_key_held);
    g_keys_held = 0;
}

void platform_keys_hold(SDL_Window *window) {
    platform_keys_release_all();
    static uint8_t down[KEY_HOST_CODES];
    if (g_platform_keys_down(window, down) != 0) return;
    for (int i = 0; i < KEY_HOST_CODES; ++i)
        if (down[i]) {
            g_key_held[i] = 1;
            ++g_keys_held;
        }
}

int platform_key_held(int scancode, int pressed) {
    if (g_keys_held == 0 || scancode < 0 || scancode >= KEY_HOST_CODES || !g_key_held[scancode]) return 0;
    if (!pressed) {
        g_key_held[scancode] = 0;
        --g_keys_held;
    }
    return 1;
}

void platform_keys_refresh() {
    if (g_keys_held == 0) return;
    static uint8_t down[KEY_HOST_CODES];
    if (g_platform_keys_down(g_platform.window, down) != 0) {
        platform_keys_release_all();  // no view any more: nothing stays held for ever
        return;
    }
    // SDL reports a release only of a key it saw go down; of a key it did
    // not, the release never comes as an event, and the key's state shows it.
    int count = 0;
    const Uint8 *sdl_down = SDL_GetKeyboardState(&count);
    for (int i = 0; i < KEY_HOST_CODES; ++i) {
        if (!g_key_held[i] || down[i]) continue;
        if (sdl_down && i < count && sdl_down[i]) continue;  // its release event is on its way
        g_key_held[i] = 0;
        --g_keys_held;
    }
}
