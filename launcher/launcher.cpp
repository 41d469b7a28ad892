#include "launcher/launcher.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/datadir.h"
#include "launcher/dataguard.h"
#include "launcher/import.h"
#include "launcher/retro.h"
#include "launcher/status.h"
#include "machine/keyboard.h"
#include "machine/platform.h"
#include "machine/platform_file.h"

int (*g_launcher_browse_folder)(const char *title, const char *start, char *out, size_t size) =
    native_dialog_browse_folder;
int (*g_launcher_video_shows)() = platform_video_shows;
void (*g_launcher_frame_hook)(int frame);
void (*g_launcher_shown_hook)();

// The window's drawing objects while the loop runs, for the in-window
// folder chooser of hosts without a system panel.
SDL_Renderer *g_launcher_renderer;
SDL_Texture *g_launcher_texture;
uint32_t *g_launcher_canvas;

int launcher_volume_down(int v) {
    if (v > 110) v = 110;
    if (v < 10) v = 10;
    return v - 10;
}

int launcher_volume_up(int v) {
    if (v > 90) v = 90;
    if (v < -10) v = -10;
    return v + 10;
}

int launcher_apply_action(LauncherConfig *c, int id) {
    switch (id) {
        case 2: c->music_device = 0; return 1;
        case 3: c->music_device = 1; return 1;
        case 6: c->voice = 1; return 1;
        case 7: c->voice = 0; return 1;
        case 8: c->volume_master = launcher_volume_down(c->volume_master); return 1;
        case 9: c->volume_master = launcher_volume_up(c->volume_master); return 1;
        case 10: c->volume_music = launcher_volume_down(c->volume_music); return 1;
        case 11: c->volume_music = launcher_volume_up(c->volume_music); return 1;
        case 12: c->volume_voice = launcher_volume_down(c->volume_voice); return 1;
        case 13: c->volume_voice = launcher_volume_up(c->volume_voice); return 1;
        case 14: case 15: case 16: case 17:
            c->scale = id - 13;
            c->fullscreen = 0;
            return 1;
        case 18: c->fullscreen = 1; return 1;
        case 19: c->aspect_4_3 = 1; return 1;
        case 20: c->aspect_4_3 = 0; return 1;
        case 21: c->autofire = 1; return 1;
        case 22: c->autofire = 0; return 1;
        case 23: c->infinite_shields = 0; return 1;
        case 24: c->infinite_shields = 1; return 1;
        case 25: c->skip_intro = 0; return 1;
        case 26: c->skip_intro = 1; return 1;
        case 27: c->stage_fade = 1; return 1;
        case 28: c->stage_fade = 0; return 1;
        default: return 0;
    }
}

uint32_t launcher_action_settings(int id) {
    static const uint32_t k_settings[] = {
        0, 0,                                                  // none, the folder chooser
        CONFIG_SET_MUSIC_DEVICE, CONFIG_SET_MUSIC_DEVICE, 0, 0,  // ids 2-5
        CONFIG_SET_VOICE, CONFIG_SET_VOICE,
        CONFIG_SET_VOLUME_MASTER, CONFIG_SET_VOLUME_MASTER,
        CONFIG_SET_VOLUME_MUSIC, CONFIG_SET_VOLUME_MUSIC,
        CONFIG_SET_VOLUME_VOICE, CONFIG_SET_VOLUME_VOICE,
        CONFIG_SET_SCALE | CONFIG_SET_FULLSCREEN, CONFIG_SET_SCALE | CONFIG_SET_FULLSCREEN,
        CONFIG_SET_SCALE | CONFIG_SET_FULLSCREEN, CONFIG_SET_SCALE | CONFIG_SET_FULLSCREEN,
        CONFIG_SET_FULLSCREEN,
        CONFIG_SET_ASPECT_4_3, CONFIG_SET_ASPECT_4_3,
        CONFIG_SET_AUTOFIRE, CONFIG_SET_AUTOFIRE,
        CONFIG_SET_INFINITE_SHIELDS, CONFIG_SET_INFINITE_SHIELDS,
        CONFIG_SET_SKIP_INTRO, CONFIG_SET_SKIP_INTRO,
        CONFIG_SET_STAGE_FADE, CONFIG_SET_STAGE_FADE,
    };
    return id >= 0 && id < (int)(sizeof k_settings / sizeof k_settings[0]) ? k_settings[id] : 0;
}

int launcher_key_action(int sym, int repeat) {
    if (repeat) return 0;
    if (sym == SDLK_RETURN || sym == SDLK_SPACE || sym == SDLK_KP_ENTER) return 30;
    if (sym == SDLK_ESCAPE) return LAUNCHER_KEY_QUIT;
    return 0;
}

// A place in the window's pixels, in canvas pixels.
static void window_to_canvas(SDL_Renderer *renderer, int wx, int wy, int *x, int *y) {
    float lx = 0, ly = 0;
    SDL_RenderWindowToLogical(renderer, wx, wy, &lx, &ly);
    *x = (int)SDL_floorf(lx);
    *y = (int)SDL_floorf(ly);
}

// The pointer's last known position over the window, in canvas pixels.
static void pointer_now(SDL_Renderer *renderer, int *x, int *y) {
    int wx = 0, wy = 0;
    SDL_GetMouseState(&wx, &wy);
    window_to_canvas(renderer, wx, wy, x, y);
}

// The pointer's place asked of the window system now, in canvas pixels; 0
// where it cannot be asked.
static int pointer_fresh(SDL_Renderer *renderer, int *x, int *y) {
    int wx = 0, wy = 0;
    if (!platform_pointer_in_window(SDL_RenderGetWindow(renderer), &wx, &wy)) return 0;
    window_to_canvas(renderer, wx, wy, x, y);
    return 1;
}

void launcher_pointer_note(LauncherPointer *p, const SDL_Event *ev) {
    if (ev->type == SDL_MOUSEMOTION) {
        p->x = ev->motion.x;
        p->y = ev->motion.y;
        p->stale = 0;
    } else if (ev->type == SDL_WINDOWEVENT) {
        switch (ev->window.event) {
            case SDL_WINDOWEVENT_MOVED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_ENTER:
                p->stale = 1;
                break;
            default: break;
        }
    }
}

void launcher_pointer_place(LauncherPointer *p, SDL_Renderer *renderer, int *x, int *y) {
    if (p->stale) pointer_fresh(renderer, &p->x, &p->y);
    *x = p->x;
    *y = p->y;
}

// What is shown counts up at every change; a run of presses (SDL's clicks
// from 1) keeps the count of its first press.
static unsigned g_shown;
static unsigned g_first_press_shown = ~0u;
// What is shown has changed and its picture is not on the screen yet.
static bool g_picture_owed;

void launcher_shown_changed() {
    ++g_shown;
    g_picture_owed = true;
}

void launcher_present(SDL_Renderer *renderer, SDL_Texture *texture, const uint32_t *canvas) {
    // The presses and keys that came before the picture of a change were
    // aimed at what the window showed before it: they go, as those read
    // meanwhile acted on nothing. Moves, window events and a close stay.
    if (g_picture_owed && SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
        SDL_FlushEvents(SDL_MOUSEBUTTONDOWN, SDL_MOUSEWHEEL);
    }
    SDL_UpdateTexture(texture, nullptr, canvas, LAUNCHER_W * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    g_picture_owed = false;
    if (g_launcher_shown_hook) g_launcher_shown_hook();
}

int launcher_event_acts(LauncherPointer *p, const SDL_Event *ev) {
    launcher_pointer_note(p, ev);
    platform_focus_note(ev);
    platform_keys_focus_note(ev);
    switch (ev->type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // A key held since the window opened or got the focus, until it
            // has been released once (its release ends the hold).
            if (platform_key_held((int)ev->key.keysym.scancode, ev->type == SDL_KEYDOWN)) return 0;
            return !g_picture_owed;
        case SDL_MOUSEBUTTONDOWN:
            // A run of presses begun before the picture goes on acting on
            // nothing after it.
            if (g_picture_owed) g_first_press_shown = ~0u;
            return !g_picture_owed;
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            return !g_picture_owed;
        default:
            return 1;
    }
}

int launcher_press_place(LauncherPointer *p, SDL_Renderer *renderer, const SDL_MouseButtonEvent *press, int *x,
                         int *y) {
    const int with_focus = platform_press_with_focus();
    if (press->clicks <= 1)
        g_first_press_shown = g_shown;
    else if (g_first_press_shown != g_shown)
        return 0;
    if (with_focus) return 0;  // the click that gave the window the focus
    if (!p->stale || !pointer_fresh(renderer, x, y)) {
        *x = press->x;
        *y = press->y;
    }
    return 1;
}

// The status line's text, and whether it reports success, for its colour.
static void set_status(LauncherStatus *status, const char *text, int good = 0) {
    std::snprintf(status->text, sizeof status->text, "%s", text);
    status->good = good;
}

// The line of an import that went through but says what of it failed, while
// the status line shows it ("" for none): the user acts on it first, so a
// trouble of the save that the import made, or of one that waited, does not
// take its place (the save has said it on standard error, once).
static char g_import_warning[sizeof LauncherStatus::text];

// The save's line for a save that failed or could not keep everything:
// shown in the status line, unless that shows an import's warning.
static void say_save_trouble(LauncherStatus *status, const char *said) {
    if (g_import_warning[0] != '\0' && std::strcmp(status->text, g_import_warning) == 0) return;
    set_status(status, said);
}

// An import of this window was refused while another one held the data
// folder: the launcher looks again once that one has ended.
static bool g_other_import;

// A save that waits for another launcher's save to end, which holds the
// settings' lock: the window stays live meanwhile, and the save is tried
// again each frame. It writes the settings of every press made since
// (their CONFIG_SET_ bits gather here) over what the file holds once the
// lock is had, so that neither window's press is lost.
static bool g_save_waits;
static uint32_t g_save_pressed;

// Saves the settings of the presses gathered, waiting as `wait` says for
// the lock another launcher's save holds. The save's result, or
// CONFIG_SAVE_WAITS, the save then left waiting.
static int save_now(const LauncherConfig *config, char *said, size_t said_size, int wait) {
    const int saved = launcher_config_save(config, said, said_size, g_save_pressed, wait);
    g_save_waits = saved == CONFIG_SAVE_WAITS;
    if (!g_save_waits) g_save_pressed = 0;
    return saved;
}

// Saves the settings, or leaves the save waiting when another launcher's
// save holds the lock; a save that waits already takes this press too.
static int save_or_wait(const LauncherConfig *config, char *said, size_t said_size, uint32_t pressed) {
    g_save_pressed |= pressed;
    return g_save_waits ? CONFIG_SAVE_WAITS : save_now(config, said, said_size, CONFIG_LOCK_TRY);
}

int import_folder(const char *path, LauncherConfig *config, LauncherStatus *status, SDL_Renderer *renderer,
                  SDL_Texture *texture, uint32_t *canvas) {
    retro_draw_panel(canvas, LAUNCHER_W, LAUNCHER_H, 120, 200, 400, 60, 0xFFFFD21E, 0xFF0A2410);
    retro_draw_text(canvas, LAUNCHER_W, LAUNCHER_H, 200, 222, "IMPORTING GAME FILES...", 0xFFFFD21E, 0);
    launcher_shown_changed();
    launcher_present(renderer, texture, canvas);
    status->text[0] = '\0';
    const int imported = do2_import(path, config->game_dir, status->text, sizeof status->text);
    // What was pressed while the panel showed acts on nothing: the launcher
    // shows what the import left.
    launcher_shown_changed();
    g_other_import = imported != 0 && do2_import_refused_for_another();
    // The import's line is one of success only where it says nothing of it
    // failed, and no folder set aside stands beside.
    const bool warned = imported == 0 && do2_import_warned();
    status->good = imported == 0 && !warned && do2_data_aside() == nullptr;
    if (status->text[0] == '\0')
        launcher_status_look(status, config->game_dir);
    else
        status->ready = do2_data_ready(config->game_dir);
    // What the import left that could not be removed, and where, is what
    // its line says.
    if (imported == 0 && do2_data_left() != nullptr) set_status(status, do2_data_left());
    std::snprintf(g_import_warning, sizeof g_import_warning, "%s", warned ? status->text : "");
    // A failed import keeps its own message; after one that succeeded, the
    // save's trouble is what the user has to know, unless the import's line
    // says what of it failed, which comes first.
    char said[sizeof status->text];
    const int saved = save_or_wait(config, said, sizeof said, imported == 0 ? (uint32_t)CONFIG_SET_GAME_DIR : 0);
    if (saved != 0 && saved != CONFIG_SAVE_WAITS && imported == 0) say_save_trouble(status, said);
    return saved;
}

// Saves the settings after a change, the ones in `pressed` (CONFIG_SET_
// bits) whatever the window showed before; a save that failed or could not
// keep the game folder says so in the status line, and the launcher goes on
// with the settings in memory.
static void save_settings(const LauncherConfig *config, LauncherStatus *status, uint32_t pressed) {
    // A press is the user's next step: its save's trouble is said in the
    // window whatever the line showed.
    g_import_warning[0] = '\0';
    char said[sizeof status->text];
    const int saved = save_or_wait(config, said, sizeof said, pressed);
    if (saved != 0 && saved != CONFIG_SAVE_WAITS) set_status(status, said);
}

// How often, in frames, a launcher whose import was refused for another
// import looks whether that import has ended: about twice a second.
constexpr int LAUNCHER_IMPORT_LOOK_FRAMES = 30;

// An import refused because another import held the data folder: once that
// import has ended, the data folder is looked at again, and taken as this
// launcher's own import would have left it when it is ready. A look at it
// that fails for another cause than a file's absence (a failing disk) tells
// nothing: the game folder stays as it is, the status line says the cause,
// and the data folder is looked at again a moment later.
static void look_after_other_import(LauncherConfig *config, LauncherStatus *status) {
    if (!g_other_import || status->frame % LAUNCHER_IMPORT_LOOK_FRAMES != 0 || do2_data_import_running()) return;
    g_other_import = false;
    // The status line and the buttons may change under the pointer.
    launcher_shown_changed();
    char data[DO2_PATH_SIZE];
    const bool placed = do2_data_path(data, sizeof data) == 0 && std::strlen(data) < sizeof config->game_dir;
    int unseen = 0;
    const bool ready = placed && do2_data_missing(data, &unseen) == nullptr;
    if (unseen != 0) {
        g_other_import = true;
        char shown[4 * DO2_PATH_SIZE + 1];  // the folder spelled by its bytes
        launcher_status_error(status->text, sizeof status->text, "Cannot read ", platform_spelled(data, shown, sizeof shown),
                              std::strerror(unseen), unseen, data);
        status->good = 0;
        return;
    }
    if (ready && std::strcmp(data, config->game_dir) != 0) {
        // Whole: a data folder whose path does not fit was never ready.
        std::memcpy(config->game_dir, data, std::strlen(data) + 1);
        status->ready = 1;
        set_status(status, launcher_status_text(1, config->game_dir), launcher_status_good(1));
        save_settings(config, status, CONFIG_SET_GAME_DIR);
        return;
    }
    launcher_status_look(status, config->game_dir);
}

// SDL's video on a driver that shows the window. When SDL cannot reach the
// display (an X server that is just resetting) it comes up on a driver that
// shows nothing, and the launcher would run unseen: the display is tried
// once more after a moment, then the launcher gives up.
static int start_video() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) SDL_Delay(LAUNCHER_DISPLAY_RETRY_MS);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) continue;
        if (g_launcher_video_shows()) return 0;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return LAUNCHER_NO_DISPLAY;
}

// What the launcher's loop keeps and its actions change.
struct LauncherRun {
    LauncherConfig *config;
    LauncherStatus status;
    LauncherButton buttons[LAUNCHER_BUTTONS];
    LauncherPointer pointer;
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    uint32_t *canvas;
    int result;
    bool running;
    bool launch_waits;  // LAUNCH was pressed while an import held the data folder
    bool launch_after_save;  // LAUNCH was pressed while a save waited
    bool closing;            // closed (Escape, quit) while a save waited
};

// The status line while a save waits for another launcher's: what the
// window does once it is made.
static const char k_save_waits[] = "Waiting for another launcher's save to finish...";
static const char k_save_waits_launch[] = "Waiting for another launcher's save to finish; then the game starts.";
static const char k_save_waits_close[] = "Waiting for another launcher's save to finish; then the window closes.";

// Ends the loop without a launch (the window closed, Escape, QUIT). While
// a save waits, the window stays live and closes once the save is made, so
// that the press is saved; asked again meanwhile, it closes at once and the
// save goes on waiting without a window (save_after_close), so that a save
// that never ends keeps no window open.
static void quit(LauncherRun *run) {
    run->launch_after_save = false;
    if (g_save_waits && !run->closing) {
        run->closing = true;
        return;
    }
    run->running = false;
}

int g_launcher_closed_save_wait_ms = LAUNCHER_CLOSED_SAVE_WAIT_MS;
void (*g_launcher_closed_wait_hook)(int tries);

// A save still waiting for another launcher's once the window is gone: it
// is tried again every few milliseconds, for at most
// g_launcher_closed_save_wait_ms, and made as soon as the other save lets
// go of the lock, so that it lands after that save's and keeps this
// window's presses. Past the bound the settings are written without the
// lock, with a line saying that they may not be kept (the other save, once
// it goes on, may write over them).
static void save_after_close(const LauncherConfig *config) {
    const Uint32 since = SDL_GetTicks();
    for (int tries = 1;; ++tries) {
        if (save_now(config, nullptr, 0, CONFIG_LOCK_TRY) != CONFIG_SAVE_WAITS) return;
        if (SDL_GetTicks() - since >= (Uint32)g_launcher_closed_save_wait_ms) break;
        if (g_launcher_closed_wait_hook) g_launcher_closed_wait_hook(tries);
        SDL_Delay(LAUNCHER_CLOSED_SAVE_TRY_MS);
    }
    save_now(config, nullptr, 0, CONFIG_LOCK_SKIP);
}

// The status line of a launch that waits for an import into the data folder.
static const char k_launch_waits[] = "An import into the game folder is running; the game starts when it ends.";

// Ends the loop with a launch, or, while an import or a mend holds the data
// folder the game runs from, waits for it with the window open and says so:
// the game would wait for it anyway, unseen, once the window had closed.
static void launch(LauncherRun *run) {
    // The loop ends with the launch: a save that waits is made first.
    if (g_save_waits) {
        run->launch_after_save = true;
        return;
    }
    if (do2_data_game_waits(run->config->game_dir)) {
        run->launch_waits = true;
        set_status(&run->status, k_launch_waits);
        return;
    }
    run->launch_waits = false;
    run->result = 1;
    run->running = false;
}

// The status line of a launch that waited for an import that left no game
// to launch in the folder.
static const char k_launch_dropped[] = "The game did not start: the import it waited for left no game to launch.";

// A launch that waits looks again about twice a second: once the import
// has ended, the game starts when its folder is ready; when it is not, the
// launch is dropped and the status line says so.
static void look_after_waiting_launch(LauncherRun *run) {
    if (!run->launch_waits || run->status.frame % LAUNCHER_IMPORT_LOOK_FRAMES != 0 ||
        do2_data_game_waits(run->config->game_dir))
        return;
    run->launch_waits = false;
    run->status.ready = do2_data_ready(run->config->game_dir);
    if (run->status.ready) {
        launch(run);
        return;
    }
    launcher_shown_changed();  // the buttons change under the pointer
    set_status(&run->status, k_launch_dropped);
}

// The folder the chooser opens at: the game folder where it is one the
// import takes (the game's installer set, the installed DOS game), so that
// one key takes it; else the home folder. That holds on every open, whatever
// the status line says by then (a chooser cancelled, an import of the folder
// refused). A folder the status line names as such is handed over even
// where it was taken away since, so that the chooser's own line names it as
// one it could not open at.
static const char *chooser_start(const LauncherRun *run) {
    const char *folder = run->config->game_dir;
    if (run->status.ready) return nullptr;
    return launcher_status_names_source(run->status.text) || do2_import_source_kind(folder) != DO2_SOURCE_NONE
               ? folder
               : nullptr;
}

// A save that waits is tried again; once it is made, what waited for it
// (the window's close, a launch) goes on, and a save that failed says so.
static void look_after_waiting_save(LauncherRun *run) {
    if (!g_save_waits) return;
    char said[sizeof run->status.text];
    const int saved = save_now(run->config, said, sizeof said, CONFIG_LOCK_TRY);
    if (saved == CONFIG_SAVE_WAITS) return;
    if (saved != 0) say_save_trouble(&run->status, said);
    if (run->closing) {
        run->running = false;
    } else if (run->launch_after_save) {
        run->launch_after_save = false;
        launch(run);
    }
}

// The status line to show: a save that waits says so over the rest.
static void status_shown(const LauncherRun *run, LauncherStatus *shown) {
    *shown = run->status;
    if (g_save_waits)
        set_status(shown, run->closing             ? k_save_waits_close
                          : run->launch_after_save ? k_save_waits_launch
                                                   : k_save_waits);
}

// The folder chooser, then the import of the folder chosen.
static void choose_and_import(LauncherRun *run) {
    char path[512];
    std::memset(path, 0, sizeof path);
    launcher_shown_changed();
    const int chosen =
        g_launcher_browse_folder("Select the Jex Mivane II DOS folder", chooser_start(run), path, sizeof path);
    launcher_shown_changed();
    if (chosen == 0)
        import_folder(path, run->config, &run->status, run->renderer, run->texture, run->canvas);
    else if (chosen == CHOOSER_TOO_LONG) {
        char said[sizeof run->status.text];
        std::snprintf(said, sizeof said, "That folder's path is too long (at most %d bytes).",
                      (int)sizeof path - 1);
        set_status(&run->status, said);
    } else if (chosen == CHOOSER_UNREAD) {
        // No folder to show: no choice was cancelled, and the line says why.
        const int cause = errno;
        char shown[4 * sizeof path + 1];
        launcher_status_error(run->status.text, sizeof run->status.text, "Cannot read ",
                              platform_spelled(path, shown, sizeof shown), std::strerror(cause), cause, path);
        run->status.good = 0;
    } else {
        set_status(&run->status, "No folder chosen - you can also drop it on this window.");
    }
    // The chooser read the pointer's moves itself, and the window may
    // have moved under it: the next button under the pointer comes from
    // where it is now.
    pointer_now(run->renderer, &run->pointer.x, &run->pointer.y);
    run->pointer.stale = 1;
}

// Carries out one action (a button's id, or 30 for the launch key) at once;
// the buttons then show what it changed.
static void act(LauncherRun *run, int action) {
    if (action == 1 || (action == 30 && !run->status.ready)) {
        run->launch_waits = false;  // another folder is chosen instead
        run->launch_after_save = false;
        choose_and_import(run);
    } else if (action == 29) {
        quit(run);
    } else if (action == 30) {
        save_settings(run->config, &run->status, 0);
        launch(run);
    } else if (launcher_apply_action(run->config, action)) {
        save_settings(run->config, &run->status, launcher_action_settings(action));
    }
    launcher_buttons_fill(run->buttons, run->status.ready);
}

int do2_launcher_run(LauncherConfig *config) {
    if (start_video() != 0) return LAUNCHER_NO_DISPLAY;
    platform_focus_presses_begin();
    // On a screen smaller than 1280 x 960 the window takes the largest 4:3
    // size that fits, down to 640 x 480, so its title bar and the buttons
    // stay on the screen; once the window manager has framed it, the whole
    // frame is fitted to the screen.
    int x, y, w, h;
    platform_window_rect(LAUNCHER_W * 2, LAUNCHER_H * 2, LAUNCHER_W, LAUNCHER_H, &x, &y, &w, &h);
    // Made hidden, as the game's window is: the keys down now are read
    // before the window can take a key of its own (below).
    SDL_Window *window = SDL_CreateWindow("Jex Mivane II - Launcher", x, y, w, h,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return -1;
    SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
        SDL_DestroyWindow(window);
        return -1;
    }
    SDL_Texture *texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, LAUNCHER_W, LAUNCHER_H);
    uint32_t *canvas = (uint32_t *)std::calloc((size_t)LAUNCHER_W * LAUNCHER_H, sizeof(uint32_t));
    if (!texture || !canvas) {
        std::free(canvas);
        if (texture) SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        return -1;
    }
    // The canvas is shown as it is, alpha byte ignored, so that the window
    // and the snapshot file show the same picture (the panels' fill carries
    // an alpha of EEh that blending would darken).
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_RenderSetLogicalSize(renderer, LAUNCHER_W, LAUNCHER_H);
    // Keys down now (held in another window) act in the launcher and its
    // chooser only once they have been released, by the game window's rule;
    // the window is shown after the look, after the renderer (which may make
    // the window afresh).
    platform_keys_hold(window);
    SDL_ShowWindow(window);
    // After the renderer, which may make the window afresh (and the window
    // manager frame and place it again).
    PlatformWindowFit fit;
    platform_fit_begin(&fit, window, LAUNCHER_W * 2, LAUNCHER_H * 2, LAUNCHER_W, LAUNCHER_H);
    retro_set_button_theme(&g_theme);
    g_launcher_renderer = renderer;
    g_launcher_texture = texture;
    g_launcher_canvas = canvas;

    LauncherStar stars[LAUNCHER_STARS];
    launcher_stars_init(stars);
    LauncherRun run;
    run.config = config;
    run.renderer = renderer;
    run.texture = texture;
    run.canvas = canvas;
    run.status.frame = 0;
    launcher_status_look(&run.status, config->game_dir);
    run.pointer = {-1, -1, 0};
    run.result = 0;
    run.running = true;
    run.launch_waits = false;
    run.launch_after_save = false;
    run.closing = false;
    g_save_waits = false;
    g_save_pressed = 0;
    g_import_warning[0] = '\0';
    // The first picture shows before the first event is read: what was
    // pressed or typed before it acts on nothing.
    launcher_shown_changed();
    launcher_buttons_fill(run.buttons, run.status.ready);
    draw(canvas, config, &run.status, run.buttons, 0, stars);
    launcher_present(renderer, texture, canvas);

    while (run.running) {
        launcher_buttons_fill(run.buttons, run.status.ready);
        int mouse_x, mouse_y;
        launcher_pointer_place(&run.pointer, renderer, &mouse_x, &mouse_y);
        int hovered = launcher_button_at(run.buttons, mouse_x, mouse_y);
        if (g_launcher_frame_hook) g_launcher_frame_hook(run.status.frame);
        // Every press and key acts as it is read, in order, on what is shown
        // then: of several read in one frame each has its effect; one read
        // after an action that changed the window (the chooser, an import)
        // and before the picture of that change acts on nothing, as it was
        // aimed at what the window showed before.
        // Once the loop is to end, the rest of the frame's events are read
        // and act on nothing.
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            const int acts = launcher_event_acts(&run.pointer, &ev);
            if (!run.running) {
                if (ev.type == SDL_DROPFILE || ev.type == SDL_DROPTEXT) SDL_free(ev.drop.file);
                continue;
            }
            switch (ev.type) {
                case SDL_QUIT: quit(&run); break;
                case SDL_MOUSEBUTTONDOWN: {
                    // The button under the press itself: a pointer that jumps
                    // and presses within one frame (a touch screen, a tap
                    // after a quick move) presses where it is, not where the
                    // frame began. SDL gives the press in canvas pixels, as
                    // it gives the motion.
                    int x, y;
                    if (acts && ev.button.button == SDL_BUTTON_LEFT &&
                        launcher_press_place(&run.pointer, renderer, &ev.button, &x, &y))
                        act(&run, launcher_button_at(run.buttons, x, y));
                    break;
                }
                case SDL_KEYDOWN: {
                    if (!acts) break;
                    const int k = launcher_key_action(ev.key.keysym.sym, ev.key.repeat);
                    if (k == LAUNCHER_KEY_QUIT) quit(&run);
                    else if (k != 0) act(&run, k);
                    break;
                }
                case SDL_DROPFILE:
                    import_folder(ev.drop.file, config, &run.status, renderer, texture, canvas);
                    SDL_free(ev.drop.file);
                    launcher_buttons_fill(run.buttons, run.status.ready);
                    break;
                case SDL_DROPTEXT:
                    SDL_free(ev.drop.file);  // dropped text is no folder
                    break;
                case SDL_WINDOWEVENT: platform_fit_frame(&fit, window); break;
                default: break;
            }
        }
        platform_keys_refresh();

        look_after_other_import(config, &run.status);
        look_after_waiting_launch(&run);
        look_after_waiting_save(&run);
        ++run.status.frame;
        LauncherStatus shown;
        status_shown(&run, &shown);
        draw(canvas, config, &shown, run.buttons, hovered, stars);
        launcher_present(renderer, texture, canvas);
        SDL_Delay(16);
    }

    platform_keys_release_all();
    retro_set_button_theme(nullptr);
    g_launcher_renderer = nullptr;
    g_launcher_texture = nullptr;
    g_launcher_canvas = nullptr;
    std::free(canvas);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Closed again while its save waited: the window is gone, the save goes on.
    if (g_save_waits) save_after_close(config);
    return run.result;
}
