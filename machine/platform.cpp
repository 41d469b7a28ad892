// The host window and the run around the guest: options, the SDL window and
// renderer, presenting the VGA picture through a streaming texture that the
// renderer stretches and letterboxes to the logical size, the stage-end fade,
// the pause, the exit callback, the statistics and the shutdown. A headless
// run opens nothing.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifndef __APPLE__
#include <sys/stat.h>
#include <sys/un.h>
#endif

#include "machine/audio.h"
#include "machine/keyboard.h"
#include "machine/picture.h"
#include "machine/platform.h"
#include "machine/platform_file.h"
#include "machine/poll.h"
#include "machine/vga.h"

PlatformRecord g_platform = {{}, nullptr, nullptr, nullptr, 0, 0, PLATFORM_DEFAULT_PRESENT_US, 0, 0, nullptr, {}};
int32_t g_paused;

const char PLATFORM_WINDOW_TITLE[] = "Jex Mivane  -  arrows move, D fire, C bomb, Space/Enter select, Esc menu";

static constexpr int PLATFORM_MAX_PRESENT_HZ = 70;

double platform_present_interval_us(int refresh_hz) {
    if (refresh_hz < 1) return PLATFORM_DEFAULT_PRESENT_US;
    return 1000000.0 / (refresh_hz < PLATFORM_MAX_PRESENT_HZ ? refresh_hz : PLATFORM_MAX_PRESENT_HZ);
}

static int gcd(int a, int b) {
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

int platform_fit_window(int want_w, int want_h, int min_w, int min_h, int area_w, int area_h, int *w, int *h) {
    *w = want_w;
    *h = want_h;
    if (want_w <= 0 || want_h <= 0 || (want_w <= area_w && want_h <= area_h)) return 0;
    if (min_w > want_w || min_h > want_h) {
        min_w = want_w;
        min_h = want_h;
    }
    const int g = gcd(want_w, want_h);
    const int unit_w = want_w / g, unit_h = want_h / g;
    const int k_w = area_w > 0 ? area_w / unit_w : 0, k_h = area_h > 0 ? area_h / unit_h : 0;
    const int k = k_w < k_h ? k_w : k_h;
    *w = k * unit_w;
    *h = k * unit_h;
    if (*w < min_w || *h < min_h) {
        *w = min_w;
        *h = min_h;
    }
    return 1;
}

void platform_window_rect(int want_w, int want_h, int min_w, int min_h, int *x, int *y, int *w, int *h) {
    *x = SDL_WINDOWPOS_CENTERED;
    *y = SDL_WINDOWPOS_CENTERED;
    *w = want_w;
    *h = want_h;
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0) return;
    if (platform_fit_window(want_w, want_h, min_w, min_h, area.w, area.h, w, h)) {
        *x = area.x + (area.w - *w) / 2;
        *y = area.y + (area.h - *h) / 2;
    }
}

int platform_frame_fit(int want_w, int want_h, int min_w, int min_h, PlatformRect area, int top, int left,
                       int bottom, int right, PlatformRect now, PlatformRect *out) {
    const int room_w = area.w - left - right, room_h = area.h - top - bottom;
    if (room_w <= 0 || room_h <= 0) return 0;
    const bool inside = now.x - left >= area.x && now.y - top >= area.y &&
                        now.x + now.w + right <= area.x + area.w && now.y + now.h + bottom <= area.y + area.h;
    if (inside) return 0;
    int w, h;
    platform_fit_window(want_w, want_h, min_w, min_h, room_w, room_h, &w, &h);
    // The frame goes before the minimum: below it rather than off the screen.
    if (w > room_w || h > room_h) platform_fit_window(want_w, want_h, 1, 1, room_w, room_h, &w, &h);
    if (w > room_w || h > room_h || w < 1 || h < 1) return 0;
    out->w = w;
    out->h = h;
    out->x = area.x + left + (room_w - w) / 2;
    out->y = area.y + top + (room_h - h) / 2;
    return 1;
}

int platform_fit_frame(PlatformWindowFit *fit, SDL_Window *window) {
    if (fit->done || !window) return 0;
    if (SDL_TICKS_PASSED(SDL_GetTicks(), fit->until_ms) ||
        (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED))) {
        fit->done = 1;
        return 0;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return 0;
    if (top == 0 && left == 0 && bottom == 0 && right == 0) return 0;  // not known yet, or none
    fit->done = 1;
    SDL_Rect usable;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return 0;
    PlatformRect now, out;
    SDL_GetWindowPosition(window, &now.x, &now.y);
    SDL_GetWindowSize(window, &now.w, &now.h);
    const PlatformRect area = {usable.x, usable.y, usable.w, usable.h};
    if (!platform_frame_fit(fit->want_w, fit->want_h, fit->min_w, fit->min_h, area, top, left, bottom, right, now,
                            &out))
        return 0;
    SDL_SetWindowSize(window, out.w, out.h);
    SDL_SetWindowPosition(window, out.x, out.y);
    return 1;
}

void platform_fit_begin(PlatformWindowFit *fit, SDL_Window *window, int want_w, int want_h, int min_w, int min_h) {
    *fit = PlatformWindowFit{want_w, want_h, min_w, min_h, SDL_GetTicks() + PLATFORM_FIT_MS, 0};
    SDL_PumpEvents();  // the window manager's frame, when it has one, is known from here on
    platform_fit_frame(fit, window);
}

// A text from outside the port (an environment value, a path of the
// options) in a line: at most `most` of its bytes, a path's most by
// default, which no display's or driver's name comes near.
static const char *env_shown(const char *text, size_t most = PATH_MAX) { return platform_quoted(text, most); }

static double elapsed_ms(uint64_t since) {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    return freq ? (double)(SDL_GetPerformanceCounter() - since) * 1000.0 / (double)freq : 0.0;
}

int platform_init(const PlatformOptions *opts) {
    PlatformRecord &p = g_platform;
    p.opts = *opts;
    if (p.opts.scale <= 0) p.opts.scale = 3;
    platform_time_init();  // counter origin and frequency, the idle and rate log switches

    platform_clear_script();
    platform_parse_key_script(p.opts.key_script);
    platform_parse_shot_script(p.opts.shot_script);
    platform_sort_script();

    if (p.opts.headless) {
        const bool dump = p.opts.audio_dump_path && p.opts.audio_dump_path[0];
        if (dump) platform_audio_dump_open(p.opts.audio_dump_path);
        // An unmixed run hands the dump nothing: it is only a header.
        if (dump && p.opts.no_mix)
            std::fprintf(stderr, "do2: DO2_NO_MIX is set, so the audio dump %s holds no sound\n",
                         env_shown(p.opts.audio_dump_path));
        // The mixed output goes only to the dump: without one nothing hears
        // the FM chip, so its synthesis is skipped.
        g_audio.unheard = !dump;
        return 0;
    }

    // The audio is started by audio_init on its own: an audio driver that
    // does not start costs the sound, never the window.
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "do2: the window cannot open: SDL does not start: %s; --headless runs without a window\n",
                     SDL_GetError());
        return -1;
    }
    // The window system's own events come too: the focus's key map among
    // them, which tells the keys down as the window gains the focus.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    const int logical_h = p.opts.aspect_4_3 ? 240 : 200;
    // Made hidden: the keys down now are read before the window can take a
    // press of its own (below), so that every key pressed once it shows
    // reaches the game.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    if (p.opts.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // A scale too large for the screen gives the largest window of the
    // picture's shape that fits, down to twice the picture's size.
    int x, y, w, h;
    platform_window_rect(PLATFORM_LOGICAL_W * p.opts.scale, logical_h * p.opts.scale, PLATFORM_LOGICAL_W * 2,
                         logical_h * 2, &x, &y, &w, &h);
    // A fullscreen window is made the screen's size where it lies: a
    // window manager then only marks it fullscreen, and without one (which
    // would do it) the window still covers the screen.
    SDL_Rect screen;
    if (p.opts.fullscreen && SDL_GetDisplayBounds(0, &screen) == 0 && screen.w > 0 && screen.h > 0) {
        x = screen.x;
        y = screen.y;
        w = screen.w;
        h = screen.h;
    }
    p.window = SDL_CreateWindow(PLATFORM_WINDOW_TITLE, x, y, w, h, flags);
    if (p.window) p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_ACCELERATED);
    if (!p.window || !p.renderer) {
        std::fprintf(stderr, "do2: the window cannot open: %s; --headless runs without a window\n", SDL_GetError());
        if (p.window) SDL_DestroyWindow(p.window);
        p.window = nullptr;
        return -1;
    }
    SDL_RenderSetLogicalSize(p.renderer, PLATFORM_LOGICAL_W, logical_h);

    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(p.window);
    const bool have_mode = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0;
    p.present_interval_us = platform_present_interval_us(have_mode ? mode.refresh_rate : 0);

    // Keys down now (held over from the launcher) act in the game only once
    // they have been released. The window is still hidden and takes no
    // press yet; it is shown after the look, after the renderer (which may
    // make the window afresh).
    platform_keys_hold(p.window);
    SDL_ShowWindow(p.window);
    SDL_RaiseWindow(p.window);

    // Once the window manager has framed the window, the whole frame is
    // fitted to the screen; a fullscreen window has no frame.
    p.fit = PlatformWindowFit{};
    p.fit.done = 1;
    if (!p.opts.fullscreen)
        platform_fit_begin(&p.fit, p.window, PLATFORM_LOGICAL_W * p.opts.scale, logical_h * p.opts.scale,
                           PLATFORM_LOGICAL_W * 2, logical_h * 2);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest-neighbour for the texture made later
    return 0;
}

void platform_present() {
    PlatformRecord &p = g_platform;
    ++g_platform_stats.frames;
    if (!p.renderer) return;
    const uint64_t t0 = SDL_GetPerformanceCounter();

    int w = vga_width(&g_vga);
    if (w > VGA_PICTURE_MAX_W) w = VGA_PICTURE_MAX_W;
    const int h = vga_height(&g_vga);
    if (!p.texture || w != p.texture_w || h != p.texture_h) {
        if (p.texture) SDL_DestroyTexture(p.texture);
        p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        p.texture_w = p.texture ? w : 0;
        p.texture_h = p.texture ? h : 0;
    }
    if (p.texture) {
        vga_render_argb(&g_vga, g_px, w);
        SDL_UpdateTexture(p.texture, nullptr, g_px, w * 4);
    }
    SDL_RenderClear(p.renderer);
    if (p.texture) SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
    SDL_RenderPresent(p.renderer);

    p.present_ms_total += elapsed_ms(t0);
}

void platform_fade_out(int ms) {
    if (g_platform.opts.headless || !g_platform.renderer) return;
    uint8_t saved[256][3];
    std::memcpy(saved, g_vga.palette, sizeof saved);
    const Uint32 step_ms = ms > 0 ? (Uint32)(ms / 32) : 0;
    for (int n = 31; n >= 0; --n) {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) g_vga.palette[i][c] = (uint8_t)(saved[i][c] * n / 32);
        platform_present();
        platform_pump_events();  // a window close reaches the exit callback here
        SDL_Delay(step_ms);
    }
}

void platform_toggle_pause() {
    if (g_platform.opts.headless) return;
    g_paused = !g_paused;
    audio_pause(g_paused);
}

void platform_set_exit(PlatformExitFn fn) { g_platform.exit_fn = fn; }

const char PLATFORM_NO_DISPLAY[] = "do2: no display found; --headless runs without a window\n";

int platform_video_shows() {
    // A window SDL can name to a window system is one that shows; a driver
    // that draws into memory only, or onto no screen at all, has no window
    // system to name it to. A hidden window asks, so nothing appears.
    SDL_Window *probe = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                         SDL_WINDOW_HIDDEN);
    if (!probe) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const int shows = SDL_GetWindowWMInfo(probe, &info) == SDL_TRUE && info.subsystem != SDL_SYSWM_UNKNOWN;
    SDL_DestroyWindow(probe);
    return shows;
}

// The value of an environment variable, or null when it is unset or empty.
static const char *env_value(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && value[0] != 0 ? value : nullptr;
}

static bool driver_shows_nothing(const char *name, size_t len) {
    return platform_driver_inert(&PLATFORM_VIDEO_DRIVERS, name, len);
}

static bool driver_known(const char *name, size_t len) {
    return platform_driver_known(&PLATFORM_VIDEO_DRIVERS, name, len);
}

// The line that says why there is no display, when one is asked for: made
// anew, in place of what it said before.
static void say_why(PlatformLine *why, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void say_why(PlatformLine *why, const char *fmt, ...) {
    if (why == nullptr) return;
    platform_line_clear(why);
    va_list ap;
    va_start(ap, fmt);
    platform_line_vadd(why, fmt, ap);
    va_end(ap);
}

// More of that line.
static void say_more(PlatformLine *why, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void say_more(PlatformLine *why, const char *fmt, ...) {
    if (why == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    platform_line_vadd(why, fmt, ap);
    va_end(ap);
}

// A video driver chosen by SDL_VIDEODRIVER (one name, or names SDL tries in
// turn, separated by commas) that can show no window: one SDL does not have
// at all, or only drivers that draw into memory. 1 with the line said;
// `display`: the display SDL's own choice would use ("the display DISPLAY
// names (:0)"), which unsetting the variable uses, or null when none is
// named that it could reach.
static int chosen_driver_shows_nothing(const char *chosen, const char *display, PlatformLine *why) {
    bool known = false, shows = false;
    for (const char *name = chosen; *name;) {
        const size_t len = std::strcspn(name, ",");
        if (len > 0 && driver_known(name, len)) {
            known = true;
            if (!driver_shows_nothing(name, len)) shows = true;
        }
        name += len;
        if (*name == ',') ++name;
    }
    char drivers[256], unset[448] = "";
    platform_drivers_offered(&PLATFORM_VIDEO_DRIVERS, drivers, sizeof drivers);
    if (display != nullptr) std::snprintf(unset, sizeof unset, "unset it to use %s, ", display);
    if (!known) {
        say_why(why,
                "do2: SDL_VIDEODRIVER=%s names no video driver this SDL has; %sset it to %s, or run with "
                "--headless\n",
                env_shown(chosen), unset, drivers);
        return 1;
    }
    if (!shows) {
        say_why(why, "do2: SDL_VIDEODRIVER=%s draws no window; %sset it to %s, or run with --headless\n",
                env_shown(chosen), unset, drivers);
        return 1;
    }
    return 0;
}

#ifndef __APPLE__
// What keeps the Wayland client library from finding its compositor's
// socket before it tries: the library looks in XDG_RUNTIME_DIR, an absolute
// path, unless WAYLAND_DISPLAY is one itself, and says a line of its own
// when it cannot. Null when nothing does.
static const char *wayland_runtime_problem() {
    static char problem[512];
    const char *name = env_value("WAYLAND_DISPLAY");
    if (name != nullptr && name[0] == '/') return nullptr;
    const char *runtime = env_value("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return "XDG_RUNTIME_DIR, the folder of its socket, is not set";
    if (runtime[0] != '/') {
        std::snprintf(problem, sizeof problem, "XDG_RUNTIME_DIR (%s), the folder of its socket, is no absolute path",
                      env_shown(runtime, 80));
        return problem;
    }
    // The socket's path, XDG_RUNTIME_DIR/WAYLAND_DISPLAY, must fit a socket
    // address with its NUL.
    const size_t path = std::strlen(runtime) + 1 + std::strlen(name != nullptr ? name : "wayland-0");
    if (path + 1 > sizeof(((struct sockaddr_un *)nullptr)->sun_path)) {
        std::snprintf(problem, sizeof problem,
                      "the path of its socket in XDG_RUNTIME_DIR is %zu characters long, past the %zu a socket takes",
                      path, sizeof(((struct sockaddr_un *)nullptr)->sun_path) - 1);
        return problem;
    }
    // A folder that is not there, or a file in its place, holds no socket.
    struct stat st;
    char cause[256];
    if (stat(runtime, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            std::snprintf(problem, sizeof problem, "XDG_RUNTIME_DIR (%s), the folder of its socket, does not exist",
                          env_shown(runtime, 80));
        else
            std::snprintf(problem, sizeof problem,
                          "XDG_RUNTIME_DIR (%s), the folder of its socket, cannot be looked at: %s",
                          env_shown(runtime, 80), platform_error_said(errno, cause, sizeof cause));
        return problem;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::snprintf(problem, sizeof problem, "XDG_RUNTIME_DIR (%s), the folder of its socket, is no folder",
                      env_shown(runtime, 80));
        return problem;
    }
    return nullptr;
}

// Whether `name` (of `len` characters) is the video driver `driver`.
static bool driver_is(const char *name, size_t len, const char *driver) {
    return std::strlen(driver) == len && SDL_strncasecmp(name, driver, len) == 0;
}

// The driver list `chosen` without its "wayland" names, into `out`; whether
// a driver that shows a window is left.
static bool drivers_without_wayland(const char *chosen, char *out, size_t size) {
    size_t used = 0;
    bool shows = false;
    out[0] = 0;
    for (const char *name = chosen; *name;) {
        const size_t len = std::strcspn(name, ",");
        if (len > 0 && !driver_is(name, len, "wayland")) {
            if (driver_known(name, len) && !driver_shows_nothing(name, len)) shows = true;
            const int n = std::snprintf(out + used, size - used, "%s%.*s", used ? "," : "", (int)len, name);
            if (n > 0 && (size_t)n < size - used) used += (size_t)n;
        }
        name += len;
        if (*name == ',') ++name;
    }
    return shows;
}

// What each driver of `chosen` that shows windows needs and did not find,
// after SDL could start none of them, added to the line: "x11 needs ...;
// kmsdrm needs ...".
static void chosen_drivers_need(const char *chosen, const char *x11, PlatformLine *out) {
    bool said = false;
    for (const char *name = chosen; *name;) {
        const size_t len = std::strcspn(name, ",");
        const char *sep = said ? "; " : "";
        const bool says = len > 0 && driver_known(name, len) && !driver_shows_nothing(name, len);
        said = said || says;
        if (!says) {
            // no window of its own to say anything of
        } else if (driver_is(name, len, "x11")) {
            if (x11 == nullptr)
                say_more(out, "%sx11 needs an X display, and DISPLAY is not set", sep);
            else
                say_more(out, "%sthe X display DISPLAY names (%s) could not be opened", sep, env_shown(x11));
        } else if (driver_is(name, len, "wayland")) {
            const char *problem = wayland_runtime_problem();
            const char *display = env_value("WAYLAND_DISPLAY");
            if (display == nullptr) display = "wayland-0";
            if (problem != nullptr)
                say_more(out, "%swayland needs a running Wayland compositor, and %s", sep, problem);
            else
                say_more(out, "%swayland needs a running Wayland compositor; none answers at %s%s%s", sep,
                         env_shown(display[0] == '/' ? "" : env_value("XDG_RUNTIME_DIR"), 80),
                         display[0] == '/' ? "" : "/", env_shown(display, 40));
        } else if (driver_is(name, len, "kmsdrm")) {
            say_more(out,
                     "%skmsdrm needs a DRM device (/dev/dri/card*) that this user may open, held by no display "
                     "server",
                     sep);
        } else {
            char driver[64];  // a name SDL knows: one of its own, short
            platform_spelled_bytes(name, len, driver, sizeof driver);
            say_more(out, "%s%s: %s", sep, driver, SDL_GetError());
        }
        name += len;
        if (*name == ',') ++name;
    }
    if (!said) say_more(out, "%s", SDL_GetError());
}

// Whether the list `chosen` names the driver `driver`.
static bool chosen_names(const char *chosen, const char *driver) {
    for (const char *name = chosen; *name;) {
        const size_t len = std::strcspn(name, ",");
        if (driver_is(name, len, driver)) return true;
        name += len;
        if (*name == ',') ++name;
    }
    return false;
}
#endif

int platform_display_found(PlatformLine *why) {
    say_why(why, "%s", PLATFORM_NO_DISPLAY);
#ifdef __APPLE__
    // The macOS window server needs no name.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    const int found = platform_video_shows();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return found;
#else
    const char *x11 = env_value("DISPLAY"), *wayland = env_value("WAYLAND_DISPLAY");
    const char *chosen = env_value("SDL_VIDEODRIVER");
    const char *runtime_problem = wayland_runtime_problem();
    // The display SDL's own choice would use, when one is named that it can
    // reach: X first, as SDL tries it first, else a Wayland display whose
    // socket can be looked for. The lines of a chosen driver say that
    // unsetting the variable uses it; a driver that is that display's own
    // needs no such word.
    char display[384] = "";
    const char *own = nullptr;
    if (x11 != nullptr) {
        std::snprintf(display, sizeof display, "the display DISPLAY names (%s)", env_shown(x11, 80));
        own = "x11";
    } else if (wayland != nullptr && runtime_problem == nullptr) {
        std::snprintf(display, sizeof display, "the display WAYLAND_DISPLAY names (%s)", env_shown(wayland, 80));
        own = "wayland";
    }
    char use_display[416] = "";
    if (own != nullptr && chosen != nullptr && !chosen_names(chosen, own))
        std::snprintf(use_display, sizeof use_display, "; unset SDL_VIDEODRIVER to use %s", display);
    if (chosen != nullptr) {
        if (chosen_driver_shows_nothing(chosen, own != nullptr ? display : nullptr, why)) return 0;
        // The Wayland library would say its own line about the runtime
        // folder: the Wayland driver is left out of the list SDL tries, and
        // when it was all there was, the port's line says why.
        static char others[256];
        if (chosen_names(chosen, "wayland") && runtime_problem != nullptr) {
            if (!drivers_without_wayland(chosen, others, sizeof others)) {
                say_why(why,
                        "do2: SDL_VIDEODRIVER=%s could not show a window: wayland needs a running Wayland compositor, "
                        "and %s%s; --headless runs without a window\n",
                        env_shown(chosen), runtime_problem, use_display);
                return 0;
            }
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, others, SDL_HINT_OVERRIDE);
        }
    } else if (x11 == nullptr && wayland == nullptr) {
        // Without a name SDL would try its drivers in turn, and the Wayland
        // client library would say that it found no runtime folder (ssh,
        // sudo, a container) before the port says that there is no display.
        say_why(why,
                "do2: no display found: neither DISPLAY nor WAYLAND_DISPLAY is set (on a console without a window "
                "system, set SDL_VIDEODRIVER=kmsdrm); --headless runs without a window\n");
        return 0;
    } else if (wayland == nullptr || (runtime_problem != nullptr && x11 != nullptr)) {
        // Only an X display is named, or the Wayland one cannot be reached:
        // only X is asked, so that a server that is not there is said as
        // such, not by the Wayland library's line about a runtime folder.
        // The launcher and the game's window then open on X too.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    } else if (runtime_problem != nullptr) {
        say_why(why,
                "do2: the display WAYLAND_DISPLAY names (%s) cannot be reached: %s; --headless runs without a "
                "window\n",
                env_shown(wayland), runtime_problem);
        return 0;
    }
    int found = 0;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        found = platform_video_shows();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (found) return 1;
    if (chosen != nullptr) {
        say_why(why, "do2: SDL_VIDEODRIVER=%s could not show a window: ", env_shown(chosen));
        chosen_drivers_need(chosen, x11, why);
        say_more(why, "%s; --headless runs without a window\n", use_display);
    } else if (wayland == nullptr) {
        say_why(why, "do2: the display DISPLAY names (%s) could not be opened; --headless runs without a window\n",
                env_shown(x11));
    } else if (runtime_problem != nullptr) {
        say_why(why,
                "do2: the display DISPLAY names (%s) could not be opened, and the one WAYLAND_DISPLAY names (%s) "
                "cannot be reached: %s; --headless runs without a window\n",
                env_shown(x11), env_shown(wayland), runtime_problem);
    } else {
        say_why(why, "do2: the display WAYLAND_DISPLAY names (%s) could not be opened%s%s%s; --headless runs "
                "without a window\n", env_shown(wayland), x11 ? ", nor the one DISPLAY names (" : "", env_shown(x11),
                x11 ? ")" : "");
    }
    return 0;
#endif
}

PlatformStats platform_stats() {
    if (g_platform.opts.verbose && !g_platform.opts.headless)
        std::fprintf(stderr, "host time: presenting %.1f ms, idle sleep %.1f ms\n", g_platform.present_ms_total,
                     g_platform.idle_sleep_ms_total);
    return g_platform_stats;
}

void platform_shutdown() {
    PlatformRecord &p = g_platform;
    platform_audio_dump_finish();
    g_audio.unheard = 0;
    if (p.texture) SDL_DestroyTexture(p.texture);
    if (p.renderer) SDL_DestroyRenderer(p.renderer);
    if (p.window) SDL_DestroyWindow(p.window);
    p.texture = nullptr;
    p.renderer = nullptr;
    p.window = nullptr;
    p.texture_w = p.texture_h = 0;
    p.fit = PlatformWindowFit{};
    platform_keys_release_all();
    platform_clear_script();
}
