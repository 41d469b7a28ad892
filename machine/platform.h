// The host platform as the poll sees it: the options `main` hands over, the
// platform record (window, pacing totals, exit callback), the pause flag, the
// statistics, the script events of scripted runs, and the services of other
// areas (window presentation, mixer, voice driver, shield cheat) that the poll
// calls on every pass.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "machine/platform_line.h"
#include "runtime/cpu.h"

struct SDL_Window;
union SDL_Event;
struct SDL_Renderer;
struct SDL_Texture;

// The options `main` fills for `platform_init`, in this order.
struct PlatformOptions {
    int32_t headless;             // no window, no audio device, virtual clock
    double seconds_limit;         // end the run after this many seconds; 0 = no limit
    const char *audio_dump_path;  // WAV of a headless run's mixed audio; `main` takes it from DO2_AUDIO_DUMP
    const char *shot_script;      // the "--shots" text
    const char *record_dir;       // the "--record" folder
    double record_rate;           // frame dumps per second; 0 means 60
    const char *key_script;       // the "--keys" text
    int32_t scale;                // window scale; 0 or less means 3
    int32_t fullscreen;
    int32_t aspect_4_3;           // logical height 240 instead of 200
    int32_t autofire;             // autofire while a fire key is held
    int32_t verbose;              // diagnostics lines
    int32_t no_mix;               // headless: mix no audio (the clips then never end)
};

// Receives an exit code (0) on a window close or at the seconds limit; does
// not return.
typedef void (*PlatformExitFn)(int code);

// What a window is fitted to once its frame is known (platform_fit_frame).
struct PlatformWindowFit {
    int32_t want_w, want_h, min_w, min_h;
    uint32_t until_ms;  // SDL ticks after which the window is left as it is
    int32_t done;
};
constexpr uint32_t PLATFORM_FIT_MS = 5000;

// The one platform record.
struct PlatformRecord {
    PlatformOptions opts;
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    int32_t texture_w, texture_h;
    double present_interval_us;  // 1e6 / min(display rate, 70); 60 Hz when unknown
    double present_ms_total;     // host time spent presenting
    double idle_sleep_ms_total;  // host time slept by the idle wait
    PlatformExitFn exit_fn;
    PlatformWindowFit fit;       // the game window's fit with its frame
};

// What the platform reports to `main`.
struct PlatformStats {
    uint64_t timer_irqs;  // IRQ 0 delivered
    uint64_t other_irqs;  // IRQ 1 and IRQ 7 delivered
    uint64_t frames;      // presents, or frame boundaries when headless
    uint64_t idle_waits;
    uint64_t polls;
    uint64_t pause_waits;  // waits for a host event while paused
};

extern PlatformRecord g_platform;
extern PlatformStats g_platform_stats;
extern int32_t g_paused;
// The number of a signal that asked the run to end (set by the handler that
// `main` installs), 0 while none came. The next poll ends the run as a
// window close does, with exit code 128 + the number, after dropping the
// side files of the files being written (the old files stay).
extern volatile sig_atomic_t g_platform_end_signal;

// The pacing used when the display reports no refresh rate (60 Hz).
constexpr double PLATFORM_DEFAULT_PRESENT_US = 16666.666666666668;
constexpr int PLATFORM_LOGICAL_W = 320;
extern const char PLATFORM_WINDOW_TITLE[];

int platform_init(const PlatformOptions *opts);
// The present interval for a display refresh rate in Hz: 1000000 / min(rate,
// 70), or the 60 Hz default when the rate is below 1 (unknown).
double platform_present_interval_us(int refresh_hz);
void platform_present();
void platform_fade_out(int ms);
void platform_toggle_pause();
void platform_set_exit(PlatformExitFn fn);
PlatformStats platform_stats();
void platform_shutdown();

// A window's place and size on a screen whose usable area (the display less
// its panels) is area_w x area_h: the size asked for when it fits; else the
// largest size of the same shape (want_w : want_h in lowest terms) that fits,
// but never below min_w x min_h. Returns 1 when the size was cut down.
int platform_fit_window(int want_w, int want_h, int min_w, int min_h, int area_w, int area_h, int *w, int *h);
// The window rectangle for SDL_CreateWindow on the first display: w, h from
// platform_fit_window with the display's usable area, x, y centred on the
// display as asked when the size fits, else centred in the usable area. With
// no usable area known the size asked for stays.
void platform_window_rect(int want_w, int want_h, int min_w, int min_h, int *x, int *y, int *w, int *h);

// A window's rectangle: the place and size of its content (without frame).
struct PlatformRect {
    int32_t x, y, w, h;
};
// The content rectangle that puts the whole frame of a window (top, left,
// bottom and right frame widths around the content now at `now`) on the
// usable area `area`: 0 when it already lies there; else 1 with `out`: the
// size from platform_fit_window for the area less the frame (below the
// minimum only where the frame would not fit otherwise), centred in the area.
int platform_frame_fit(int want_w, int want_h, int min_w, int min_h, PlatformRect area, int top, int left,
                       int bottom, int right, PlatformRect now, PlatformRect *out);
// Fits a shown window again once its frame (title bar and borders, which
// SDL learns from the window manager after the window is shown) is known, so
// that the whole frame lies on the usable area (platform_frame_fit). A window
// whose frame already lies there is left as it is, and so is every window
// once it has been fitted, or PLATFORM_FIT_MS after it was shown: a window
// the user moves later stays where the user puts it.
// platform_fit_begin starts the fit of a window just shown: it reads the
// window's first events (they stay queued for its loop) and fits the window
// when its frame is known by then.
void platform_fit_begin(PlatformWindowFit *fit, SDL_Window *window, int want_w, int want_h, int min_w, int min_h);
// Fits the window when its frame has become known; its loop calls this on
// each window event. Returns 1 when the window was fitted now.
int platform_fit_frame(PlatformWindowFit *fit, SDL_Window *window);

// Where the pointer is over the window now, in the window's pixels, asked
// of the window system rather than taken from SDL's last motion (which a
// window moved or resized under a still pointer leaves behind): 1, or 0 where
// it cannot be asked (Wayland, SDL's offscreen driver, a pointer on another
// screen).
int platform_pointer_in_window(SDL_Window *window, int *x, int *y);

// The press that gives a window the focus (a click on a window that did not
// have it) acts on nothing, by one rule however late it is read: on X, the
// press is made no later than the time the window manager gave the focus
// with (WM_TAKE_FOCUS). SDL's own rule, which drops such a press only when
// it is read within a few milliseconds of the focus, is set aside there;
// elsewhere the system's own rule stands (macOS passes no such click).
// platform_focus_presses_begin is called once the video is up;
// platform_focus_note takes every event, and platform_press_with_focus says
// of the left press SDL reports next whether it came with the focus.
void platform_focus_presses_begin();
void platform_focus_note(const SDL_Event *e);
int platform_press_with_focus();
// What an X focus or crossing event (its type, mode and detail, and of a
// crossing its focus flag) does for the window it is for, by the one rule
// the press and the key holds share. PLATFORM_FOCUS_GIVEN / _TAKEN: the
// window was given the focus or lost it. PLATFORM_KEYS_COME / _GO: the keys
// come to the window, or stop coming, with the pointer: the focus is on the
// root (or follows the pointer) and the pointer is in the window, moved
// there, left there by a window above it that closed, or there as the focus
// is put to the root. 0: another event, a grab's passing change (a window
// manager's key binding grabs the keyboard and lets it go again), a change
// inside the window, or a crossing where the keys go elsewhere. 0 always
// where SDL has no X11.
enum { PLATFORM_FOCUS_TAKEN = -2, PLATFORM_KEYS_GO = -1, PLATFORM_KEYS_COME = 1, PLATFORM_FOCUS_GIVEN = 2 };
int platform_focus_change(int type, int mode, int detail, int focus);

// The drivers of one of SDL's subsystems, as SDL lists them, and those of
// them that make nothing the user sees or hears (video drivers that draw
// into memory, audio drivers that play into nothing or a file).
struct PlatformDrivers {
    int (*count)();
    const char *(*name)(int);
    const char *const *inert;
    int inert_count;
};
extern const PlatformDrivers PLATFORM_VIDEO_DRIVERS;
extern const PlatformDrivers PLATFORM_AUDIO_DRIVERS;
// Whether SDL has the driver `name` (its first `len` characters; SDL
// compares without regard to case), and whether it is an inert one.
bool platform_driver_known(const PlatformDrivers *kind, const char *name, size_t len);
bool platform_driver_inert(const PlatformDrivers *kind, const char *name, size_t len);
// The drivers SDL has that are not inert, for a line that offers them:
// "x11, wayland or kmsdrm", in lower case.
void platform_drivers_offered(const PlatformDrivers *kind, char *out, size_t size);

// Whether SDL's video is up on a driver that shows windows on a display:
// one whose windows belong to a window system (SDL names it for a window).
// When SDL cannot reach the display it takes a driver that shows nothing
// (one that draws into memory, or onto no screen), on which a window would
// wait unseen.
int platform_video_shows();
// Whether SDL's video starts with a driver that shows windows on a display.
// The driver SDL chose decides, on every host; SDL's video is shut again
// afterwards. Outside macOS, an environment that names no display (neither
// DISPLAY nor WAYLAND_DISPLAY) nor a video driver (SDL_VIDEODRIVER) has
// none, and SDL is not started to look; SDL_VIDEODRIVER naming no driver of
// SDL's, or only ones that draw no window (dummy, offscreen, evdev), has
// none either; an X display named alone is the only one asked for. When
// there is none, `why` (when given) is made the one line to say: what was
// named and could not be opened, or what to set.
int platform_display_found(PlatformLine *why = nullptr);
// What a run that needs a window says when the display it found is gone.
extern const char PLATFORM_NO_DISPLAY[];

// Whether the recording into the "--record" folder stopped: a picture could
// not be written (named then), so the run did not make what it was asked.
int platform_record_failed();
// The screenshots of the script that could not be written so far.
uint64_t platform_shots_failed();
// Whether the names of the pictures of the "--record" folder `folder` fit
// their buffer (511 characters): the check before the run.
int platform_record_name_fits(const char *folder);
// The end of a run's outputs, before the platform shuts down: finishes the
// audio dump and says what the run was asked for and did not make (the
// screenshots that failed or whose time the run never reached, then the
// script items it skipped). Nonzero when
// a requested output was not made, or a script was not read whole: the run
// then ends with status 1 unless it has a status of its own.
int platform_finish_outputs();

// ---- Scripted and recorded runs ---------------------------------------------

enum { SCRIPT_KEY_DOWN = 0, SCRIPT_SHOT = 1, SCRIPT_KEY_UP = 2 };

struct ScriptEvent {
    uint64_t time_us;  // since the start of the run
    int32_t type;      // SCRIPT_KEY_DOWN, SCRIPT_SHOT, SCRIPT_KEY_UP
    int32_t scancode;  // host (SDL) scancode of a key event
    // Picture file of a screenshot event, its whole name as the script gave
    // it (the parser's own copy, freed with the script); "" for a key event.
    const char *file;
};

// The events of both scripts, sorted by time, and the next one not yet played.
extern ScriptEvent *g_script_events;
extern int32_t g_script_count;
extern int32_t g_script_cursor;

// The audio dump of a headless run (none unless `platform_init` opened one)
// and the audio frames rendered so far.
extern FILE *g_audio_dump;
extern uint64_t g_audio_frames;

// Script texts: at most SCRIPT_TEXT_MAX - 1 characters of each are read; a
// longer text is read up to its last whole item there, and the rest is
// named on standard error.
constexpr int SCRIPT_TEXT_MAX = 65536;
// Whether an item of a script since the last platform_clear_script was
// named and skipped: a text longer than the buffer, an item without a time,
// a bad time or hold, an unknown key, a screenshot without a file name or
// with one longer than a host path holds. The run then did not do all it
// was asked.
int platform_script_skipped();
// The closing lines of a run whose scripts were not read whole, so that the
// run's last lines say why it ends with status 1: how many items of each
// script were skipped ("do2: 2 key items and 1 screenshot item were
// skipped"), and a script read only up to the length read. Returns
// platform_script_skipped().
int platform_script_say_skipped();
constexpr double SCRIPT_DEFAULT_HOLD_S = 0.12;
// Times and holds beyond this are refused: the microseconds of a time plus a
// hold then stay exact in a double and far inside 64 bits.
constexpr double SCRIPT_MAX_SECONDS = 1e9;

// Reads `text` as a decimal number, as strtod reads it, and gives
// true when the whole text is that number (blanks around it allowed); an
// empty text or one with anything else in it is no number.
bool platform_read_number(const char *text, double *out);

// The host scancode of a key-script key name, or -1 for an unknown name.
int platform_key_by_name(const char *name);
// Append the events of a key script (TIME:KEY or TIME:KEY~HOLD items) or a
// screenshot script (TIME:FILE items); a null text adds nothing.
void platform_parse_key_script(const char *text);
void platform_parse_shot_script(const char *text);
// Orders the events by time, keeping the script order of equal times.
void platform_sort_script();
// Drops every event and the event array.
void platform_clear_script();
// Orders two ScriptEvents by time: negative, zero or positive.
int ev_cmp(const void *a, const void *b);

// Widest picture platform_write_ppm writes: the launcher's.
constexpr int PLATFORM_PPM_MAX_W = 640;

// Writes w x h ARGB pixels (row after row, w to a row) as a binary PPM file
// through a side file (platform_file.h), so that the picture takes its name
// only whole: a full disk, a size limit or a kill never leaves a cut one,
// and a FIFO or a device there is refused, never opened. 0, or -1 with errno
// holding the cause (platform_file_cause puts it in words).
int platform_write_ppm(const char *path, const uint32_t *argb, int w, int h);

// Writes the current picture as a PPM file with platform_write_ppm: 0, or
// -1 with errno holding the cause, without a message. With --verbose a
// debug line comes first: "write_ppm: <path>, nz_vram=..., nz_dac=...,
// start=..., w=..., h=...".
int platform_write_picture(const char *path);
// platform_write_picture, and when it fails "<path>: <cause>" on standard
// error.
int write_ppm(const char *path);

// The WAV file of a headless run, written through a side file so that it
// takes its name only at the end, whole, with a header whose sizes are the
// data's: opened with an empty 16-bit stereo header, then the poll appends
// the rendered frames; finishing writes the sizes and puts it in place. A
// dump that cannot be made or written is named once, "do2: could not write
// the audio dump <path>: <cause>", and dropped; frames past what a WAV
// header counts (4 GiB) are left out with a line saying so. Open and write
// give 0 or -1; finishing gives -1 when the dump failed in this run (once:
// a later call gives 0).
int platform_audio_dump_open(const char *path);
int platform_audio_dump_write(const int16_t *frames, int32_t count);
int platform_audio_dump_finish();

// ---- Services of other areas that the poll calls ----------------------------

void cheat_poll();
void cheat_on_key(int scancode);
void ctvoice_pump();
void audio_render(int16_t *out, int32_t frames);
int32_t audio_sample_rate();
