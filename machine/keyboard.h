// The host side of the keyboard: host key presses and releases become XT
// set-1 scancodes in the scancode queue, from which the poll feeds port 60h
// and IRQ 1; the BIOS keyboard handler fills the BIOS key ring that the key
// wait behind `getch` reads.
#pragma once

#include <cstdint>

// A ring of bytes: empty when the positions are equal, full when write + 1
// equals read modulo its size, so it holds one entry fewer than its size. A
// byte put into a full ring is dropped.
constexpr int32_t KEY_RING_MAX = 64;

struct KeyRing {
    uint8_t data[KEY_RING_MAX];
    int32_t read;
    int32_t write;
    int32_t size;  // 64 for the scancode queue, 32 for the BIOS keys
};

extern KeyRing g_scancode_queue;  // XT scancodes: make code, or make OR 80h for a release
extern KeyRing g_bios_keys;       // ASCII codes from bios_int09

inline bool key_ring_empty(const KeyRing *r) { return r->read == r->write; }
void key_ring_put(KeyRing *r, uint8_t b);
uint8_t key_ring_get(KeyRing *r);  // the oldest byte; 0 when empty
void key_ring_clear(KeyRing *r);   // read position := write position

// Offered every host key press first; nonzero means the key is consumed, and
// its release is dropped too.
typedef int (*PlatformKeyHook)(int scancode);

constexpr int KEY_HOST_CODES = 512;

extern uint8_t g_key_swallowed[KEY_HOST_CODES];
extern int32_t g_fire_held;  // last state of a left-Ctrl or D event that reached the game

void platform_set_key_hook(PlatformKeyHook hook);

// One host key press (pressed nonzero) or release; auto-repeats never arrive.
void key_event(int scancode, int pressed);

// The XT make code of a host (SDL) scancode, 0 for an ignored key; `carry`
// receives the make code of the key it also carries (0 for none).
uint8_t key_xt_code(int scancode, uint8_t *carry);

// ---- Keys held when a window opens ---------------------------------------------
//
// A key that is down when the window opens or gets the focus (the launcher's
// launch key, held on; a key held in another window) acts only after it has
// been released once: in the game its presses, auto-repeats and its release
// never reach key_event, and in the launcher and its chooser they do
// nothing. SDL starts afresh with the window, so the next auto-repeat of
// such a key would arrive as a new press.

struct SDL_Window;

// The host keys that are down now, by host (SDL) scancode, as the window
// system tells: 0 with down[] filled (KEY_HOST_CODES entries), -1 when it
// gives no such view (then nothing counts as held). Tests put their own here.
extern int (*g_platform_keys_down)(SDL_Window *window, uint8_t *down);

// Marks every key that is down now as held (none when the view is missing);
// the window's is the view that the focus and the refresh below ask. The
// game's window and the launcher's (with its chooser) keep this one rule.
void platform_keys_hold(SDL_Window *window);
// A window system event (SDL's SDL_SYSWMEVENT): when the keys come to the
// window with it, however they come (the focus given to it, or by the
// pointer: the focus on the root with the pointer in the window, a window
// above it closing, the pointer moving onto it), the keys that were down at
// that moment are held too, as keys down when the window opened are
// (pressed while the keys went elsewhere, they reach the game only once
// released and pressed again). Keys pressed after the keys came are not
// held, however late the event is read, nor is a key whose press the window
// took.
union SDL_Event;
void platform_keys_focus_note(const SDL_Event *e);
// Whether a host key event belongs to a held key: then it is dropped, and a
// release ends the hold. Every key event the window reads comes here, so a
// press that is not held is one the window took.
int platform_key_held(int scancode, int pressed);
// After the host events were read: a held key that is up now, and whose
// release SDL will not report (it never saw the key go down), is held no
// more.
void platform_keys_refresh();
// Lets go of every held key, and of the window: for a window that closes.
void platform_keys_release_all();
