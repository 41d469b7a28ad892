// The launcher window: shows whether the game files are in place, imports
// them from a chosen or dropped folder, lets the user set the options of the
// configuration with buttons, and ends with a launch (1) or a quit (0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/config.h"
#include "launcher/frame.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_MouseButtonEvent;
union SDL_Event;

// 1: launched (the configuration has just been saved); 0: quit; -1: the
// window could not be set up; LAUNCHER_NO_DISPLAY: SDL's video reached no
// display (twice, LAUNCHER_DISPLAY_RETRY_MS apart), and no window was made.
constexpr int LAUNCHER_NO_DISPLAY = -2;
constexpr int LAUNCHER_DISPLAY_RETRY_MS = 500;
int do2_launcher_run(LauncherConfig *config);

// Shows the import frame, imports path into config->game_dir, updates the
// status and saves the configuration; returns the save's result, or
// CONFIG_SAVE_WAITS when another launcher's save holds the settings' lock
// (the launcher's loop then makes the save once that one ends). The status
// shows the import's message, or, after an import that succeeded, the
// save's line when the save failed or could not keep the folder; an
// import's message that says what of it failed (do2_import_warned) stays,
// the one to act on first, and the save's line goes to standard error
// (as it does for that save once it waited). Only a message of success is
// drawn as one. The presses and keys that came while the import ran act on
// nothing: they are dropped.
int import_folder(const char *path, LauncherConfig *config, LauncherStatus *status, SDL_Renderer *renderer,
                  SDL_Texture *texture, uint32_t *canvas);

// Applies the effect of a button (ids 2, 3 and 6-28); returns 1 when the id
// changes settings (and the configuration must be saved), 0 for the ids that
// do nothing here.
int launcher_apply_action(LauncherConfig *config, int id);
// The settings (CONFIG_SET_ bits) that the button `id` sets, which its save
// writes whatever the window showed before: 0 for the ids that set none.
uint32_t launcher_action_settings(int id);
// What a key press does in the launcher: 30 (launch, or the folder chooser
// while not ready) for Return, Space and keypad Enter, LAUNCHER_KEY_QUIT for
// Escape, 0 for other keys. The auto-repeats of a held key do nothing.
constexpr int LAUNCHER_KEY_QUIT = -1;
int launcher_key_action(int sym, int repeat);
int launcher_volume_down(int v);
int launcher_volume_up(int v);

// The modal folder and file choosers: 0 with the chosen path in out (fewer
// than size characters), -1 when nothing was chosen, CHOOSER_TOO_LONG when
// the chosen path has size characters or more (out is then left alone).
// They open at the folder `start`; where it is null or cannot be shown, the
// in-window chooser opens at the home folder, the system panel where it
// likes. CHOOSER_UNREAD when the in-window chooser could list none of the
// folders it opens at (the start, HOME, the root folder): out holds the
// first it tried ("..." and its end where it does not fit), errno the cause.
constexpr int CHOOSER_TOO_LONG = -2;
constexpr int CHOOSER_UNREAD = -3;
int native_dialog_browse_folder(const char *title, const char *start, char *out, size_t size);
int native_dialog_browse_file(const char *title, const char *start, char *out, size_t size);

// The chooser the window opens for "select folder"; tests put their own here.
extern int (*g_launcher_browse_folder)(const char *title, const char *start, char *out, size_t size);

// Whether SDL's video came up on a driver that shows the window
// (platform_video_shows); the window tests that run on SDL's offscreen
// driver put their own here.
extern int (*g_launcher_video_shows)();

// Called at the start of every frame with the frame counter before the
// frame's events are read; tests use it to push events. Null in the product.
extern void (*g_launcher_frame_hook)(int frame);
// Called after each picture the launcher or its chooser shows; tests use it
// to push what is pressed once a picture is there. Null in the product.
extern void (*g_launcher_shown_hook)();

// A window closed a second time while its save waits for another
// launcher's save closes at once; the process then waits without a window
// for that save to let go of the settings' lock, trying every
// LAUNCHER_CLOSED_SAVE_TRY_MS, and saves. A save holds the lock only while
// it reads, writes, flushes and renames one small file: far under a second,
// a few seconds on a busy disk or a network home folder. One that holds it
// for LAUNCHER_CLOSED_SAVE_WAIT_MS is stopped or hung, and a process the
// user closed waits unseen no longer: the settings are then written without
// the lock, with a line on standard error that they may not be kept.
// Tests shorten the bound (g_launcher_closed_save_wait_ms) and end the
// other save from the hook, called after each try that found it holding
// the lock (tries from 1). Null in the product.
constexpr int LAUNCHER_CLOSED_SAVE_WAIT_MS = 10000;
constexpr int LAUNCHER_CLOSED_SAVE_TRY_MS = 20;
extern int g_launcher_closed_save_wait_ms;
extern void (*g_launcher_closed_wait_hook)(int tries);

// Where the pointer is over the canvas, for the launcher's loop and the
// in-window chooser alike. A move or resize of the window, or the pointer's
// entry, leaves SDL's last motion place behind (it gives a press that place
// too), so from then until a new motion the place is read afresh from the
// display: the pointer's place on the screen less the window's.
struct LauncherPointer {
    int x, y;   // canvas pixels; -1, -1 while unknown
    int stale;  // the window moved, was resized or entered since the last motion
};
// Takes a motion or a window event into the record; other events change
// nothing.
void launcher_pointer_note(LauncherPointer *p, const SDL_Event *ev);
// The place for hovering: the last motion's, or while stale the place read
// afresh (on a video driver that knows the pointer's place on the screen;
// elsewhere the last motion's).
void launcher_pointer_place(LauncherPointer *p, SDL_Renderer *renderer, int *x, int *y);
// Whether a press acts, and where: 0 for the later presses of a double (or
// triple) press once what is shown has changed since its first press (the
// chooser opened or closed, a folder opened), and for the press that gave
// the window the focus (platform_press_with_focus), which act on nothing; else 1
// with the press's own place, or while stale the place read afresh.
int launcher_press_place(LauncherPointer *p, SDL_Renderer *renderer, const SDL_MouseButtonEvent *press, int *x,
                         int *y);
// What the window shows has changed (the launcher's or the chooser's first
// picture, a listing, the import's panel and its end, the return to the
// launcher, the status and buttons after another launcher's import): the
// presses of a double press begun before act on nothing, and so does every
// press and key read before the picture that shows the change.
void launcher_shown_changed();
// Takes an event of the launcher's window into the records that the
// launcher's loop and the chooser's keep alike (the pointer, the focus, the
// keys held) and says whether it may act: 0 for the keys of a key held since
// the window opened or got the focus, until its release (the game window's
// rule, machine/keyboard.h), and for a press, key or wheel read while the
// picture of a change is owed; else 1.
int launcher_event_acts(LauncherPointer *p, const SDL_Event *ev);
// Shows the canvas in the window. The first picture after a change first
// drops the presses and keys that came before it.
void launcher_present(SDL_Renderer *renderer, SDL_Texture *texture, const uint32_t *canvas);
