// Host keys to XT scancodes, the scancode queue and the BIOS key ring.
#include "machine/keyboard.h"

#include "machine/platform.h"

KeyRing g_scancode_queue = {{0}, 0, 0, 64};
KeyRing g_bios_keys = {{0}, 0, 0, 32};
uint8_t g_key_swallowed[KEY_HOST_CODES];
int32_t g_fire_held;

static PlatformKeyHook g_key_hook;

void key_ring_put(KeyRing *r, uint8_t b) {
    const int32_t next = (r->write + 1) % r->size;
    if (next == r->read) return;  // full: dropped
    r->data[r->write] = b;
    r->write = next;
}

uint8_t key_ring_get(KeyRing *r) {
    if (key_ring_empty(r)) return 0;
    const uint8_t b = r->data[r->read];
    r->read = (r->read + 1) % r->size;
    return b;
}

void key_ring_clear(KeyRing *r) { r->read = r->write; }

void platform_set_key_hook(PlatformKeyHook hook) { g_key_hook = hook; }

// ---- Translation table --------------------------------------------------------

// SDL scancodes of the keys with a special role.
enum { HOST_C = 6, HOST_D = 7, HOST_LCTRL = 224 };

constexpr int KEYMAP_SIZE = 256;
constexpr uint8_t XT_CTRL = 0x1D, XT_ALT = 0x38;

struct KeyRow {
    uint8_t host, xt, carry;
};

// No key gets an E0h prefix: the cursor block and the keypad, the right and
// left Ctrl and Alt keys, Return and keypad Enter send the same codes. D and C
// also carry Ctrl and Alt, the game's fire and bomb keys.
static constexpr KeyRow k_key_rows[] = {
    {4, 0x1E, 0},  {5, 0x30, 0},  {6, 0x2E, XT_ALT}, {7, 0x20, XT_CTRL}, {8, 0x12, 0},  {9, 0x21, 0},
    {10, 0x22, 0}, {11, 0x23, 0}, {12, 0x17, 0},     {13, 0x24, 0},      {14, 0x25, 0}, {15, 0x26, 0},
    {16, 0x32, 0}, {17, 0x31, 0}, {18, 0x18, 0},     {19, 0x19, 0},      {20, 0x10, 0}, {21, 0x13, 0},
    {22, 0x1F, 0}, {23, 0x14, 0}, {24, 0x16, 0},     {25, 0x2F, 0},      {26, 0x11, 0}, {27, 0x2D, 0},
    {28, 0x15, 0}, {29, 0x2C, 0},
    // 1-9, 0
    {30, 0x02, 0}, {31, 0x03, 0}, {32, 0x04, 0}, {33, 0x05, 0}, {34, 0x06, 0}, {35, 0x07, 0},
    {36, 0x08, 0}, {37, 0x09, 0}, {38, 0x0A, 0}, {39, 0x0B, 0},
    // Return, Escape, Backspace, Tab, Space, minus, equals, comma, period, slash
    {40, 0x1C, 0}, {41, 0x01, 0}, {42, 0x0E, 0}, {43, 0x0F, 0}, {44, 0x39, 0}, {45, 0x0C, 0},
    {46, 0x0D, 0}, {54, 0x33, 0}, {55, 0x34, 0}, {56, 0x35, 0},
    // F1-F10
    {58, 0x3B, 0}, {59, 0x3C, 0}, {60, 0x3D, 0}, {61, 0x3E, 0}, {62, 0x3F, 0}, {63, 0x40, 0},
    {64, 0x41, 0}, {65, 0x42, 0}, {66, 0x43, 0}, {67, 0x44, 0},
    // Home, Page Up, End, Page Down, Right, Left, Down, Up
    {74, 0x47, 0}, {75, 0x49, 0}, {77, 0x4F, 0}, {78, 0x51, 0}, {79, 0x4D, 0}, {80, 0x4B, 0},
    {81, 0x50, 0}, {82, 0x48, 0},
    // keypad Enter, 1, 2, 3, 4, 6, 7, 8, 9
    {88, 0x1C, 0}, {89, 0x4F, 0}, {90, 0x50, 0}, {91, 0x51, 0}, {92, 0x4B, 0}, {94, 0x4D, 0},
    {95, 0x47, 0}, {96, 0x48, 0}, {97, 0x49, 0},
    // left Ctrl, left Shift, left Alt, right Ctrl, right Shift, right Alt
    {224, 0x1D, 0}, {225, 0x2A, 0}, {226, 0x38, 0}, {228, 0x1D, 0}, {229, 0x36, 0}, {230, 0x38, 0},
};

struct KeyMap {
    uint8_t xt[KEYMAP_SIZE];
    uint8_t carry[KEYMAP_SIZE];
};

static constexpr KeyMap build_keymap() {
    KeyMap m{};
    for (const KeyRow &r : k_key_rows) {
        m.xt[r.host] = r.xt;
        m.carry[r.host] = r.carry;
    }
    return m;
}

static constexpr KeyMap k_keymap = build_keymap();

uint8_t key_xt_code(int scancode, uint8_t *carry) {
    if (scancode < 0 || scancode >= KEYMAP_SIZE) {
        *carry = 0;
        return 0;
    }
    *carry = k_keymap.carry[scancode];
    return k_keymap.xt[scancode];
}

// ---- Key events -------------------------------------------------------------------

void key_event(int scancode, int pressed) {
    const bool in_range = scancode >= 0 && scancode < KEY_HOST_CODES;
    if (pressed && g_key_hook && g_key_hook(scancode)) {
        if (in_range) g_key_swallowed[scancode] = 1;
        return;
    }
    if (!pressed && in_range && g_key_swallowed[scancode]) {
        g_key_swallowed[scancode] = 0;
        return;
    }
    if (scancode == HOST_LCTRL || scancode == HOST_D) g_fire_held = pressed ? 1 : 0;
    if (pressed) cheat_on_key(scancode);
    uint8_t carry = 0;
    const uint8_t xt = key_xt_code(scancode, &carry);
    if (xt == 0) return;
    if (pressed) {
        if (carry) key_ring_put(&g_scancode_queue, carry);
        key_ring_put(&g_scancode_queue, xt);
    } else {
        key_ring_put(&g_scancode_queue, (uint8_t)(xt | 0x80));
        if (carry) key_ring_put(&g_scancode_queue, (uint8_t)(carry | 0x80));
    }
}
