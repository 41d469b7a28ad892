#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <climits>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/chooser.h"
#include "launcher/config.h"
#include "launcher/datadir.h"
#include "launcher/dataguard.h"
#include "launcher/launcher.h"
#include "launcher/retro.h"
#include "launcher/status.h"
#include "machine/keyboard.h"
#include "machine/platform.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform_lock.h"
#include "machine/platform_read.h"
#include "runtime/program_tables.h"
#include "tests/support/bounded_run.h"
#include "tests/support/host_files.h"
#include "tests/support/launcher_frame.h"

extern SDL_Renderer *g_launcher_renderer;
extern SDL_Texture *g_launcher_texture;
extern uint32_t *g_launcher_canvas;

namespace {

// The window system's view of the keys, as the port has it.
int (*const g_real_keys_view)(SDL_Window *, uint8_t *) = g_platform_keys_down;

TEST(LauncherActions, VolumeStepsStayInRange) {
    struct Case {
        int v, down, up;
    } cases[] = {{5, 0, 15}, {95, 85, 100}, {150, 100, 100}, {100, 90, 100}, {0, 0, 10},
                 {-40, 0, 0}, {10, 0, 20}, {50, 40, 60}};
    for (const Case &c : cases) {
        EXPECT_EQ(launcher_volume_down(c.v), c.down) << c.v;
        EXPECT_EQ(launcher_volume_up(c.v), c.up) << c.v;
    }
}

TEST(LauncherActions, EffectsByTable) {
    LauncherConfig c;
    launcher_config_defaults(&c);
    c.scale = 3;
    EXPECT_EQ(launcher_apply_action(&c, 18), 1);
    EXPECT_EQ(c.fullscreen, 1);
    EXPECT_EQ(c.scale, 3);  // FULL keeps the scale
    EXPECT_EQ(launcher_apply_action(&c, 15), 1);
    EXPECT_EQ(c.fullscreen, 0);
    EXPECT_EQ(c.scale, 2);
    struct Case {
        int id;
        int32_t LauncherConfig::*field;
        int32_t value;
    } cases[] = {
        {2, &LauncherConfig::music_device, 0},   {3, &LauncherConfig::music_device, 1},
        {7, &LauncherConfig::voice, 0},          {6, &LauncherConfig::voice, 1},
        {19, &LauncherConfig::aspect_4_3, 1},    {20, &LauncherConfig::aspect_4_3, 0},
        {22, &LauncherConfig::autofire, 0},      {21, &LauncherConfig::autofire, 1},
        {24, &LauncherConfig::infinite_shields, 1}, {23, &LauncherConfig::infinite_shields, 0},
        {26, &LauncherConfig::skip_intro, 1},    {25, &LauncherConfig::skip_intro, 0},
        {28, &LauncherConfig::stage_fade, 0},    {27, &LauncherConfig::stage_fade, 1},
        {17, &LauncherConfig::scale, 4},         {14, &LauncherConfig::scale, 1},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(launcher_apply_action(&c, k.id), 1) << k.id;
        EXPECT_EQ(c.*k.field, k.value) << k.id;
    }
    c.volume_master = 50;
    launcher_apply_action(&c, 8);
    launcher_apply_action(&c, 11);
    EXPECT_EQ(c.volume_master, 40);
    LauncherConfig before = c;
    for (int id : {0, 1, 4, 5, 29, 30, 31}) EXPECT_EQ(launcher_apply_action(&c, id), 0) << id;
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
}

// The settings a button's press saves, whatever the window showed: every
// setting the button can change, from a record of low values and from one
// of high values, is among them, and a button that changes nothing names
// none.
TEST(LauncherActions, APressSavesEverySettingItsButtonSets) {
    struct Field {
        const char *name;
        int32_t LauncherConfig::*field;
        uint32_t bit;
    } const fields[] = {
        {"scale", &LauncherConfig::scale, CONFIG_SET_SCALE},
        {"aspect_4_3", &LauncherConfig::aspect_4_3, CONFIG_SET_ASPECT_4_3},
        {"fullscreen", &LauncherConfig::fullscreen, CONFIG_SET_FULLSCREEN},
        {"sfx_mode", &LauncherConfig::sfx_mode, CONFIG_SET_SFX_MODE},
        {"autofire", &LauncherConfig::autofire, CONFIG_SET_AUTOFIRE},
        {"infinite_shields", &LauncherConfig::infinite_shields, CONFIG_SET_INFINITE_SHIELDS},
        {"language", &LauncherConfig::language, CONFIG_SET_LANGUAGE},
        {"music_type", &LauncherConfig::music_type, CONFIG_SET_MUSIC_TYPE},
        {"volume_master", &LauncherConfig::volume_master, CONFIG_SET_VOLUME_MASTER},
        {"volume_music", &LauncherConfig::volume_music, CONFIG_SET_VOLUME_MUSIC},
        {"volume_sfx", &LauncherConfig::volume_sfx, CONFIG_SET_VOLUME_SFX},
        {"volume_voice", &LauncherConfig::volume_voice, CONFIG_SET_VOLUME_VOICE},
        {"music_device", &LauncherConfig::music_device, CONFIG_SET_MUSIC_DEVICE},
        {"voice", &LauncherConfig::voice, CONFIG_SET_VOICE},
        {"skip_intro", &LauncherConfig::skip_intro, CONFIG_SET_SKIP_INTRO},
        {"stage_fade", &LauncherConfig::stage_fade, CONFIG_SET_STAGE_FADE},
    };
    for (int id = 0; id <= 31; ++id) {
        uint32_t changed = 0;
        bool acts = false;
        for (const int32_t start : {-1, 200}) {
            LauncherConfig c;
            launcher_config_defaults(&c);
            for (const Field &f : fields) c.*f.field = start;
            const LauncherConfig before = c;
            acts |= launcher_apply_action(&c, id) != 0;
            for (const Field &f : fields)
                if (c.*f.field != before.*f.field) changed |= f.bit;
            EXPECT_STREQ(c.game_dir, before.game_dir) << id;
            EXPECT_STREQ(c.exe_path, before.exe_path) << id;
        }
        const uint32_t pressed = launcher_action_settings(id);
        EXPECT_EQ(pressed & changed, changed) << "button " << id << " sets settings its press does not save";
        EXPECT_EQ(pressed != 0, acts) << id;
        // Nothing beyond what it sets.
        EXPECT_EQ(pressed & ~changed, 0u) << id;
    }
}

// The pointer's record over the events: a move or resize of the window, or
// the pointer's entry, marks the place stale and keeps it; a motion sets the
// place and clears the mark; every other event leaves the record as it was.
TEST(LauncherPointerRecord, EachEventMarksSetsOrKeepsThePlace) {
    auto window_event = [](Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        e.window.data1 = 300;
        e.window.data2 = 200;
        return e;
    };
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 21;
    move.motion.y = 34;
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = 55;
    press.button.y = 89;
    press.button.clicks = 1;
    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.sym = SDLK_RETURN;
    enum Effect { MARKS, SETS, KEEPS };
    const struct Case {
        const char *what;
        SDL_Event event;
        Effect effect;
    } cases[] = {
        {"the window moved", window_event(SDL_WINDOWEVENT_MOVED), MARKS},
        {"the window resized", window_event(SDL_WINDOWEVENT_RESIZED), MARKS},
        {"the window's size changed", window_event(SDL_WINDOWEVENT_SIZE_CHANGED), MARKS},
        {"the pointer entered", window_event(SDL_WINDOWEVENT_ENTER), MARKS},
        {"a motion", move, SETS},
        {"the pointer left", window_event(SDL_WINDOWEVENT_LEAVE), KEEPS},
        {"the window uncovered", window_event(SDL_WINDOWEVENT_EXPOSED), KEEPS},
        {"the window shown", window_event(SDL_WINDOWEVENT_SHOWN), KEEPS},
        {"the focus gained", window_event(SDL_WINDOWEVENT_FOCUS_GAINED), KEEPS},
        {"the focus lost", window_event(SDL_WINDOWEVENT_FOCUS_LOST), KEEPS},
        {"the window maximized", window_event(SDL_WINDOWEVENT_MAXIMIZED), KEEPS},
        {"a press", press, KEEPS},
        {"a release", release, KEEPS},
        {"the wheel", wheel, KEEPS},
        {"a key", down, KEEPS},
    };
    for (const Case &k : cases)
        for (const int stale : {0, 1}) {
            SCOPED_TRACE(std::string(k.what) + (stale ? ", the place stale" : ", the place fresh"));
            LauncherPointer p = {7, 9, stale};
            launcher_pointer_note(&p, &k.event);
            const LauncherPointer want = k.effect == SETS    ? LauncherPointer{21, 34, 0}
                                         : k.effect == MARKS ? LauncherPointer{7, 9, 1}
                                                             : LauncherPointer{7, 9, stale};
            EXPECT_EQ(p.x, want.x);
            EXPECT_EQ(p.y, want.y);
            EXPECT_EQ(p.stale, want.stale);
        }
}

// ---- the window, under SDL's offscreen driver with injected events --------

struct Script {
    std::vector<std::vector<SDL_Event>> frames;  // events pushed at each frame
    std::vector<uint32_t> status_pixels;         // the status line seen at the last frame
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
};
Script *g_script;

void push_frame_events(int frame) {
    if (frame == 0 && g_launcher_texture) SDL_GetTextureBlendMode(g_launcher_texture, &g_script->blend);
    if (frame >= (int)g_script->frames.size()) {
        SDL_Event q{};
        q.type = SDL_QUIT;
        SDL_PushEvent(&q);
        return;
    }
    if (frame == (int)g_script->frames.size() - 1 || frame > 0) {
        g_script->status_pixels.assign(g_launcher_canvas + 128 * LAUNCHER_W,
                                       g_launcher_canvas + 144 * LAUNCHER_W);
    }
    for (SDL_Event e : g_script->frames[frame]) {
        if (e.type == SDL_DROPFILE) e.drop.file = SDL_strdup(e.drop.file);  // the launcher releases it
        SDL_PushEvent(&e);
    }
}

SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// A left press at x, y in canvas pixels, as SDL gives it under the logical
// size: a press carries the place where it is made.
SDL_Event click_at(int x, int y, int clicks = 1) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = (Uint8)clicks;
    return e;
}

SDL_Event key(SDL_Keycode k, int repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.repeat = (Uint8)repeat;
    return e;
}

// The window tests see the launcher's picture on SDL's offscreen driver.
int offscreen_shows() { return 1; }

class LauncherWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        g_launcher_video_shows = offscreen_shows;  // the launcher refuses it otherwise
        launcher_config_use("launcher-test.ini", "LauncherTest");
        launcher_config_defaults(&config);
        g_script = &script;
        g_launcher_frame_hook = push_frame_events;
    }
    void TearDown() override {
        g_launcher_frame_hook = nullptr;
        g_launcher_shown_hook = nullptr;
        g_launcher_browse_folder = native_dialog_browse_folder;
        g_launcher_video_shows = platform_video_shows;
        g_script = nullptr;
        SDL_Quit();
    }
    TestPlace place;
    LauncherConfig config;
    Script script;
};

// A press acts on the button under its own place, whatever the pointer's
// last motion or the frame's hovered button was: a pointer that jumps and
// presses within one frame (a touch screen, a tap after a quick move), or a
// press with no motion before it.
TEST_F(LauncherWindow, APressActsOnTheButtonUnderItsOwnPlace) {
    struct Case {
        const char *what;
        std::vector<std::vector<SDL_Event>> frames;
        int music_device, scale;
    } const cases[] = {
        {"onto ADLIB FM, then onto PC SPEAKER and pressed in one frame",
         {{motion(140, 190)}, {motion(240, 190), click_at(240, 190)}}, 1, 3},
        {"a press on PC SPEAKER with the pointer last seen over ADLIB FM",
         {{motion(140, 190)}, {click_at(240, 190)}}, 1, 3},
        {"a press on 4x with no motion at all", {{click_at(285, 300)}}, 0, 4},
        {"a press beside every button after a motion onto ADLIB FM",
         {{motion(140, 190)}, {click_at(240, 140)}}, 0, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        launcher_config_defaults(&config);
        config.music_device = 0;
        Script run;
        run.frames = k.frames;
        g_script = &run;
        EXPECT_EQ(do2_launcher_run(&config), 0);
        EXPECT_EQ(config.music_device, k.music_device);
        EXPECT_EQ(config.scale, k.scale);
        LauncherConfig saved;
        if (launcher_config_load(&saved) == 0) {
            EXPECT_EQ(saved.music_device, k.music_device);
            EXPECT_EQ(saved.scale, k.scale);
        }
        EXPECT_EQ(run.blend, SDL_BLENDMODE_NONE);  // the window shows the canvas as the snapshot does
        remove_path("launcher-test.ini");
        SDL_Quit();
    }
}

// A pointer that jumps between "4x" and "2x" and presses in the same frame,
// twenty times: every press sets the scale of the button under it, as the
// scale seen at each next frame shows.
std::vector<int> g_scales_seen;
LauncherConfig *g_watched;
void note_scale(int frame) {
    if (frame > 0) g_scales_seen.push_back(g_watched->scale);
    push_frame_events(frame);
}

TEST_F(LauncherWindow, EveryPressOfAJumpingPointerSetsItsOwnButton) {
    for (int i = 0; i < 20; ++i)
        script.frames.push_back(i % 2 == 0 ? std::vector<SDL_Event>{motion(285, 300), click_at(285, 300)}
                                           : std::vector<SDL_Event>{motion(195, 300), click_at(195, 300)});
    g_scales_seen.clear();
    g_watched = &config;
    g_launcher_frame_hook = note_scale;
    EXPECT_EQ(do2_launcher_run(&config), 0);
    ASSERT_EQ(g_scales_seen.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(g_scales_seen[i], i % 2 == 0 ? 4 : 2) << "press " << i;
}

// Every press and key read in one frame acts, in order, each on the button
// under its own place: presses that come faster than the frames (a quick
// double or triple press, a busy machine that stretches a frame) each have
// their effect.
TEST_F(LauncherWindow, EveryPressReadInOneFrameActs) {
    struct Case {
        const char *what;
        std::vector<SDL_Event> frame;
        int volume_master, music_device, scale;
    } const cases[] = {
        {"three presses on the master +", {click_at(160, 240), click_at(160, 240, 2), click_at(160, 240, 3)}, 80, 0, 3},
        {"two presses on the master -, then one on +",
         {click_at(100, 240), click_at(100, 240, 2), click_at(160, 240)}, 40, 0, 3},
        {"onto PC SPEAKER and pressed, then onto 4x and pressed",
         {motion(240, 190), click_at(240, 190), motion(285, 300), click_at(285, 300)}, 50, 1, 4},
        {"a press on 4x, then one on 1x", {click_at(285, 300), click_at(140, 300)}, 50, 0, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        launcher_config_defaults(&config);
        config.volume_master = 50;
        config.music_device = 0;
        config.scale = 3;
        Script run;
        run.frames = {k.frame, {}};
        g_script = &run;
        EXPECT_EQ(do2_launcher_run(&config), 0);
        EXPECT_EQ(config.volume_master, k.volume_master);
        EXPECT_EQ(config.music_device, k.music_device);
        EXPECT_EQ(config.scale, k.scale);
        LauncherConfig saved;
        ASSERT_EQ(launcher_config_load(&saved), 0);
        EXPECT_EQ(saved.volume_master, k.volume_master);
        EXPECT_EQ(saved.scale, k.scale);
        remove_path("launcher-test.ini");
        SDL_Quit();
    }
}

TEST_F(LauncherWindow, MidiButtonsChangeNothingAndWriteNoFile) {
    script.frames = {{motion(360, 190)}, {click_at(360, 190)}, {motion(490, 190)}, {click_at(490, 190)}};
    EXPECT_EQ(do2_launcher_run(&config), 0);
    EXPECT_EQ(config.music_device, 0);
    char path[1024];
    ASSERT_EQ(get_config_path(path), 0);
    EXPECT_EQ(read_file(path), "<missing>");
}

std::string g_browse_title;
int g_browse_calls;
int fake_browse(const char *title, const char *, char *, size_t) {
    g_browse_title = title;
    ++g_browse_calls;
    return -1;
}

TEST_F(LauncherWindow, ReturnWhenNotReadyOpensTheChooser) {
    std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
    g_launcher_browse_folder = fake_browse;
    g_browse_calls = 0;
    script.frames = {{key(SDLK_RETURN)}, {}};
    EXPECT_EQ(do2_launcher_run(&config), 0);
    EXPECT_EQ(g_browse_calls, 1);
    EXPECT_EQ(g_browse_title, "Select the Jex Mivane II DOS folder");
}

TEST(LauncherKeys, FirstPressesActAutoRepeatsDoNothing) {
    struct Case {
        int sym, repeat, action;
    } cases[] = {
        {SDLK_RETURN, 0, 30}, {SDLK_SPACE, 0, 30}, {SDLK_KP_ENTER, 0, 30}, {SDLK_ESCAPE, 0, LAUNCHER_KEY_QUIT},
        {SDLK_a, 0, 0},       {SDLK_RETURN, 1, 0}, {SDLK_SPACE, 1, 0},     {SDLK_KP_ENTER, 1, 0},
        {SDLK_ESCAPE, 1, 0},
    };
    for (const Case &k : cases) EXPECT_EQ(launcher_key_action(k.sym, k.repeat), k.action) << k.sym << "," << k.repeat;
    // In the chooser a held key goes on moving the selection but opens,
    // goes up, takes or cancels nothing.
    for (int sym : {SDLK_UP, SDLK_DOWN, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_HOME, SDLK_END}) {
        EXPECT_EQ(chooser_key_acts(sym, 0), 1) << sym;
        EXPECT_EQ(chooser_key_acts(sym, 1), 1) << sym;
    }
    for (int sym : {SDLK_RETURN, SDLK_KP_ENTER, SDLK_BACKSPACE, SDLK_SPACE, SDLK_ESCAPE}) {
        EXPECT_EQ(chooser_key_acts(sym, 0), 1) << sym;
        EXPECT_EQ(chooser_key_acts(sym, 1), 0) << sym;
    }
}

int g_frame_seen;
void note_frame(int frame) {
    g_frame_seen = frame;
    push_frame_events(frame);
}

TEST_F(LauncherWindow, HeldReturnOpensTheChooserOnce) {
    std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
    g_launcher_browse_folder = fake_browse;
    g_browse_calls = 0;
    script.frames = {{key(SDLK_RETURN, 1)}, {key(SDLK_SPACE, 1)}, {key(SDLK_RETURN)}, {key(SDLK_RETURN, 1)}, {}};
    EXPECT_EQ(do2_launcher_run(&config), 0);
    EXPECT_EQ(g_browse_calls, 1);
    // A held Escape does not end the launcher either; its first press does.
    Script esc;
    esc.frames = std::vector<std::vector<SDL_Event>>(4);
    esc.frames[0] = {key(SDLK_ESCAPE, 1)};
    esc.frames[2] = {key(SDLK_ESCAPE)};
    g_script = &esc;
    g_frame_seen = -1;
    g_launcher_frame_hook = note_frame;
    EXPECT_EQ(do2_launcher_run(&config), 0);
    EXPECT_EQ(g_frame_seen, 2);  // ended by the press of frame 2, not the repeat of frame 0
}

// The status line as draw() shows it for a text, to compare with the window.
// A key that is down as the launcher opens (held in another window) acts
// only once it has been released: its presses (SDL, new to the key, reports
// its auto-repeats as presses) and its release do nothing, and its next
// press acts. A release that SDL cannot report shows in the window system's
// view, which the test gives for each frame.
std::vector<int> g_keys_view;
int view_of_keys(SDL_Window *, uint8_t *down) {
    std::memset(down, 0, KEY_HOST_CODES);
    for (int k : g_keys_view) down[k] = 1;
    return 0;
}

struct HeldFrame {
    std::vector<SDL_Event> events;
    std::vector<int> view;  // the keys down from this frame on
};
std::vector<HeldFrame> g_held_frames;
void push_held_frame(int frame) {
    if (frame >= (int)g_held_frames.size()) {
        SDL_Event q{};
        q.type = SDL_QUIT;
        SDL_PushEvent(&q);
        return;
    }
    g_keys_view = g_held_frames[frame].view;
    for (SDL_Event e : g_held_frames[frame].events) SDL_PushEvent(&e);
}

SDL_Event host_key(SDL_Scancode code, SDL_Keycode sym, bool pressed) {
    SDL_Event e{};
    e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    return e;
}

TEST_F(LauncherWindow, AKeyHeldAsTheWindowOpensActsOnlyAfterItsRelease) {
    const int RET = SDL_SCANCODE_RETURN, ESC = SDL_SCANCODE_ESCAPE;
    const SDL_Event ret_down = host_key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
    const SDL_Event ret_up = host_key(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
    const SDL_Event esc_down = host_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    const struct Case {
        const char *what;
        std::vector<int> held;  // down as the window opens
        std::vector<HeldFrame> frames;
        int opened;        // times Return (not ready) opened the chooser
        int music_device;  // PC SPEAKER pressed at the end sets 1 while the launcher runs
    } cases[] = {
        {"Return held, its repeats", {RET}, {{{ret_down}, {RET}}, {{ret_down}, {RET}}, {{}, {RET}}}, 0, 0},
        {"Return released, then pressed again", {RET}, {{{ret_down}, {RET}}, {{ret_up}, {}}, {{ret_down}, {}}}, 1, 0},
        {"Return released without an event, then pressed", {RET}, {{{}, {RET}}, {{}, {}}, {{ret_down}, {}}}, 1, 0},
        {"Escape held, then a press on PC SPEAKER",
         {ESC},
         {{{esc_down}, {ESC}}, {{esc_down, click_at(250, 190)}, {ESC}}},
         0,
         1},
        {"nothing held", {}, {{{ret_down}, {}}, {{}, {}}}, 1, 0},
    };
    g_platform_keys_down = view_of_keys;
    g_launcher_frame_hook = push_held_frame;
    g_launcher_browse_folder = fake_browse;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        launcher_config_defaults(&config);
        std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
        g_keys_view = k.held;
        g_held_frames = k.frames;
        g_browse_calls = 0;
        EXPECT_EQ(do2_launcher_run(&config), 0);
        EXPECT_EQ(g_browse_calls, k.opened);
        EXPECT_EQ(config.music_device, k.music_device);
        SDL_Quit();
        remove_path("launcher-test.ini");
    }
    g_platform_keys_down = g_real_keys_view;
}

std::vector<uint32_t> status_line_of(const LauncherConfig &cfg, const char *text, int good = 0) {
    const std::vector<uint32_t> canvas = launcher_frame_with_status(cfg, text, good);
    return std::vector<uint32_t>(canvas.begin() + 128 * LAUNCHER_W, canvas.begin() + 144 * LAUNCHER_W);
}

// The status line's text area: the section panel lies under it, so no star
// shows there.
std::vector<uint32_t> status_area(const std::vector<uint32_t> &rows) {
    std::vector<uint32_t> a;
    for (int y = 0; y < 16; ++y)
        for (int x = 30; x < 600; ++x) a.push_back(rows[y * LAUNCHER_W + x]);
    return a;
}

TEST_F(LauncherWindow, CancelledChooserAndDroppedFileShowTheirMessages) {
    std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
    g_launcher_browse_folder = fake_browse;
    script.frames = {{key(SDLK_RETURN)}, {}};
    do2_launcher_run(&config);
    std::vector<uint32_t> cancelled = status_line_of(config, "No folder chosen - you can also drop it on this window.");
    EXPECT_EQ(status_area(script.status_pixels), status_area(cancelled));

    ASSERT_TRUE(write_file("plain.txt", "not a game"));
    Script drop;
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    drop.frames = {{}, {}, {}};
    g_script = &drop;
    // The drop event's text is released by the launcher with SDL_free.
    struct Pusher {
        static void at(int frame) {
            if (frame == 0) {
                SDL_Event d{};
                d.type = SDL_DROPFILE;
                d.drop.file = SDL_strdup("plain.txt");
                SDL_PushEvent(&d);
            }
            push_frame_events(frame);
        }
    };
    g_launcher_frame_hook = Pusher::at;
    do2_launcher_run(&config);
    EXPECT_EQ(status_area(drop.status_pixels),
              status_area(status_line_of(config, "No game there: select its installer set (1.ZZZ ...) or installed folder.")));
    (void)e;
}

// Writes the marker files of an installed game into dir, and the unpacked
// programs a ready data folder has when `unpacked`.
void write_game_markers(const std::string &dir, bool unpacked) {
    for (const char *name : g_do2_marker_files) ASSERT_TRUE(write_file(dir + "/" + name, "x"));
    if (unpacked) {
        for (const char *name : {"ST1.EXE", "ST63.EXE"}) ASSERT_TRUE(write_file(dir + "/unpacked/" + name, "x"));
    }
}

// A game folder that is the game as DOS installed it (given with --game, or
// kept in the settings) is not ready to run: the status line says what it
// is and that the import takes it, not that no folder is set.
TEST_F(LauncherWindow, AnInstalledDosFolderIsSaidToBeOne) {
    write_game_markers("dos", false);
    std::snprintf(config.game_dir, sizeof config.game_dir, "dos");
    script.frames = {{}, {}};
    do2_launcher_run(&config);
    EXPECT_EQ(status_area(script.status_pixels),
              status_area(status_line_of(config, "That folder is the installed DOS game: select or drop it to import it.")));
    EXPECT_STREQ(launcher_status_text(0, "dos"), "That folder is the installed DOS game: select or drop it to import it.");
    // The game's installer set (its first archive in upper or lower case)
    // says so too, as the folder line shows it.
    for (const char *first : {"1.ZZZ", "1.zzz"}) {
        const std::string set = std::string("set_") + first;
        ASSERT_TRUE(write_file(set + "/INSTALL.EXE", "x"));
        ASSERT_TRUE(write_file(set + "/" + first, "x"));
        EXPECT_STREQ(launcher_status_text(0, set.c_str()),
                     "That folder is the game's installer set: select or drop it to import it.")
            << first;
        std::snprintf(config.game_dir, sizeof config.game_dir, "%s", set.c_str());
        script.frames = {{}, {}};
        do2_launcher_run(&config);
        EXPECT_EQ(status_area(script.status_pixels),
                  status_area(status_line_of(config, "That folder is the game's installer set: select or drop it to import it.")))
            << first;
    }
    // An imported one, or one that is neither, says what it said before.
    write_game_markers("imported", true);
    EXPECT_STREQ(launcher_status_text(1, "imported"), "Game files OK - ready for launch.");
    ASSERT_TRUE(make_dir("holds-no-game"));
    EXPECT_STREQ(launcher_status_text(0, "holds-no-game"),
                 "Select or drop the game's installer set (1.ZZZ ...) or installed folder.");
}

// A game folder that holds the game whole, whose first look at a game file
// fails as the window starts (a failing disk): the folder is not taken as
// ready, and the look's cause is said, in the status line (not drawn as a
// success) naming the folder and on standard error naming the file, a
// damaged file system's (a stale handle's on a local disk too) with its
// check, never as a folder without the game.
// The next start, whose looks go through, finds it ready.
TEST_F(LauncherWindow, AStartWhoseLookAtAGameFileFailsSaysItsCause) {
    write_game_markers("game", true);
    std::snprintf(config.game_dir, sizeof config.game_dir, "game");
    const struct Case {
        const char *what;
        int error;
        const char *line, *said;
    } cases[] = {
        {"an input/output error", EIO, "Cannot read game: Input/output error.",
         "do2: cannot read game/DO2.EXE: Input/output error\n"},
        {"structure needs cleaning", EUCLEAN, "Cannot read game: Structure needs cleaning; check the file system.",
         "do2: cannot read game/DO2.EXE: Structure needs cleaning; check the file system\n"},
        // A stale handle on a local disk, told by its number: its check too.
        {"a stale file handle", ESTALE, "Cannot read game: Stale file handle; check the file system.",
         "do2: cannot read game/DO2.EXE: Stale file handle; check the file system\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Script run;
        run.frames = {{}, {}};
        g_script = &run;
        platform_fault_arm(PLATFORM_CALL_STAT, 1, 1, k.error);
        testing::internal::CaptureStderr();
        do2_launcher_run(&config);
        platform_fault_clear();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status_area(run.status_pixels), status_area(status_line_of(config, k.line))) << err;
        EXPECT_EQ(err, k.said);
        SDL_Quit();
    }
    Script run;
    run.frames = {{}, {}};
    g_script = &run;
    testing::internal::CaptureStderr();
    do2_launcher_run(&config);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status_area(run.status_pixels),
              status_area(status_line_of(config, "Game files OK - ready for launch.", 1)));
}

// A game folder (given with --game, or kept in the settings) that is not
// there, is a file or cannot be reached is said to be so in the status
// line, as a direct start says it, the folder's name spelled by its bytes
// and shortened from its start where the line would not hold it, and the
// cause always whole.
TEST_F(LauncherWindow, AGameFolderThatIsNoFolderIsSaidToBeNone) {
    ASSERT_TRUE(write_file("plain.txt", "not a game"));
    ASSERT_TRUE(write_file("~file", "not a game"));
    const std::string long_name = "a-folder-named-at-length-" + std::string(60, 'm') + "-end";
    std::string c1_name, override_name;
    while (c1_name.size() < 60) c1_name += "\xc2\x85";
    while (override_name.size() < 60) override_name += "\xe2\x80\xae";
    const std::string loop = std::string(" cannot be reached: ") + std::strerror(ELOOP) + ".";
    const struct Case {
        const char *what;
        std::string game_dir, line;
        int fault = 0;       // the cause of every look failing, or 0
        bool aside = false;  // a staging folder set aside beside the data folder
    } cases[] = {
        {"not there", "no-such-folder", "The game folder no-such-folder does not exist."},
        // A byte that does not print is spelled, never given to the line raw.
        {"not there, a control byte in its name", "no\x1b" "folder", "The game folder no\\x1bfolder does not exist."},
        {"a file", "plain.txt", "The game folder plain.txt is not a folder."},
        {"below a file", "plain.txt/game",
         std::string("The game folder plain.txt/game cannot be reached: ") + std::strerror(ENOTDIR) + "."},
        {"not there, its name too long for the line", long_name,
         "The game folder ..." + long_name.substr(long_name.size() - (73 - 35)) + " does not exist."},
        // A C1 control (U+0085) is spelled in two: the shortened name starts
        // at a character's first spelling.
        {"not there, its name of C1 controls too long for the line", c1_name,
         "The game folder ...\\xc2\\x85\\xc2\\x85\\xc2\\x85\\xc2\\x85 does not exist."},
        // So is a character that would reorder the line (U+202E), in three.
        {"not there, a character that reorders the line in its name", "no\xe2\x80\xae" "folder",
         "The game folder no\\xe2\\x80\\xaefolder does not exist."},
        {"not there, its name of characters that reorder the line too long for it", override_name,
         "The game folder ...\\xe2\\x80\\xae\\xe2\\x80\\xae\\xe2\\x80\\xae does not exist."},
        // A leading "~" is the folder's own name, which a shell leaves so in
        // quotes; the line says so after the name where the line holds the
        // name whole, its cause and that note.
        {"not there, beginning with ~", "~/jex", "The game folder ~/jex does not exist (its ~ is not expanded)."},
        // Where it holds not all three, the note goes first, then the name
        // is shortened; the cause is never cut.
        {"below a file, beginning with ~", "~file/games/jex",
         std::string("The game folder ~file/games/jex cannot be reached: ") + std::strerror(ENOTDIR) + "."},
        {"not there, beginning with ~, its name too long for the line", "~/Library/Application Support/VedAdoror2/game",
         "The game folder ...ry/Application Support/VedAdoror2/game does not exist."},
        // A cause that leaves the name no room even shortened: the line's
        // own words give way as well.
        {"a link loop, beginning with ~", "~file/games/jex", "The... ...games/jex" + loop, ELOOP},
        // The settings' own folder before one is chosen: a first start, which
        // shows how to import the game.
        {"the settings' first folder, not there", "jex-mivane",
         "Select or drop the game's installer set (1.ZZZ ...) or installed folder."},
        // A staging folder set aside is said in place of "ready", never in
        // place of the first step.
        {"the settings' first folder, not there, a folder set aside beside the data folder", "jex-mivane",
         "Select or drop the game's installer set (1.ZZZ ...) or installed folder.", 0, true},
    };
    const std::string aside = std::string(std::getenv("HOME")) +
                              "/Library/Application Support/VedAdoror2/game.import-Ab12Cd.set-aside";
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.aside) {
            ASSERT_TRUE(make_dir(aside));
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            testing::internal::GetCapturedStderr();
            EXPECT_STREQ(launcher_status_text(1, k.game_dir.c_str()),
                         "game.import-Ab12Cd.set-aside by game: check disk, move yours, delete.");
        }
        if (k.fault != 0) platform_fault_arm(PLATFORM_CALL_STAT, 1, -1, k.fault);
        EXPECT_EQ(std::string(launcher_status_text(0, k.game_dir.c_str())), k.line);
        std::snprintf(config.game_dir, sizeof config.game_dir, "%s", k.game_dir.c_str());
        Script run;
        run.frames = {{}, {}};
        g_script = &run;
        do2_launcher_run(&config);
        platform_fault_clear();
        EXPECT_EQ(status_area(run.status_pixels), status_area(status_line_of(config, k.line.c_str())));
        SDL_Quit();
        if (k.aside) {
            remove_path(aside);
            do2_data_repair_at_start();
        }
    }

    // Names beginning with "~" of every length, with each cause a look at
    // them gives: the line holds the note only beside the name whole and the
    // cause whole, the name whole only beside the cause whole (a damaged
    // file system's cause its short words), and always the cause.
    const std::string note = " (its ~ is not expanded)";
    const std::string check = " cannot be reached: the file system needs a check.";
    // A stale handle on a local disk (the tests' own) is a damaged disk's,
    // told by its number.
    const int causes[] = {ENOENT, ENOTDIR, EACCES, EIO, ENAMETOOLONG, ELOOP, EUCLEAN, EBADMSG, ESTALE};
    std::string letters;
    while (letters.size() < 100) letters += "abcdefghij/";
    for (const int cause : causes)
        for (const size_t length : {2, 8, 12, 17, 20, 25, 30, 34, 40, 50, 60, 100}) {
            const std::string name = "~" + letters.substr(0, length - 1);
            const bool damaged = cause == EUCLEAN || cause == EBADMSG || cause == ESTALE;
            const std::string what = cause == ENOENT ? "does not exist"
                                                     : std::string("cannot be reached: ") + std::strerror(cause) +
                                                           (damaged ? "; check the file system" : "");
            SCOPED_TRACE(what + ", a name of " + std::to_string(length));
            const std::string before = "The game folder ";
            const std::string whole = before + name + " " + what;
            platform_fault_arm(PLATFORM_CALL_STAT, 1, -1, cause);
            const std::string said = launcher_status_text(0, name.c_str());
            platform_fault_clear();
            EXPECT_LE(said.size(), 73u) << said;
            const std::string ending = whole.size() + note.size() + 1 <= 73 ? " " + what + note + "."
                                       : !damaged || whole.size() + 1 <= 73 ? " " + what + "."
                                                                            : check;
            ASSERT_GE(said.size(), ending.size()) << said;
            EXPECT_EQ(said.substr(said.size() - ending.size()), ending) << said;
            const bool name_whole = before.size() + name.size() + ending.size() <= 73;
            // The line's own words stand whole where the name shortened to
            // "..." and one character stands beside them; else they give way.
            const bool words_whole = name_whole || before.size() + 4 + ending.size() <= 73;
            EXPECT_EQ(said.rfind(before, 0) == 0, words_whole) << said;
            if (name_whole) { EXPECT_EQ(said, before + name + ending); }
            // A name shortened is its last characters behind "...".
            const size_t dots = said.rfind("...", said.size() - ending.size());
            if (!name_whole && said.find(" " + name + " ") == std::string::npos) {
                ASSERT_NE(dots, std::string::npos) << said;
                const std::string tail = said.substr(dots + 3, said.size() - ending.size() - dots - 3);
                EXPECT_GE(tail.size(), 1u) << said;
                EXPECT_EQ(name.substr(name.size() - std::min(tail.size(), name.size())), tail) << said;
            }
        }
}

// An import refused because another import holds the data folder (another
// launcher's): once that import has ended, the launcher looks again, and
// takes the data folder it left, ready, as its own import would have.
struct OtherImport {
    int lock = -1;
    std::string data;
    int refused_frame = -1, released_frame = -1;
};
OtherImport *g_other;

// Another launcher's import under way over the data folder: its lock held
// and said to be an import's.
void start_other_import(OtherImport *other) {
    ASSERT_TRUE(make_dir("dropped"));
    Do2DataPlaces places;
    ASSERT_EQ(do2_data_places(&places), 0);
    other->data = places.named;
    ASSERT_EQ(do2_make_folders(places.named), 0);
    other->lock = platform_lock_open(places.lock);
    ASSERT_GE(other->lock, 0);
    ASSERT_EQ(platform_lock_try(other->lock, 1), 0);
    ASSERT_EQ(platform_lock_say(other->lock, "import"), 0);
}

void other_import_frames(int frame) {
    if (frame == 0) {
        SDL_Event d{};
        d.type = SDL_DROPFILE;
        d.drop.file = SDL_strdup("dropped");
        SDL_PushEvent(&d);
    }
    // The other import ends a few frames after this one was refused: its
    // data folder is ready, and its lock let go.
    if (frame == 5) {
        write_game_markers(g_other->data, true);
        platform_lock_close(g_other->lock);
        g_other->lock = -1;
    }
    push_frame_events(frame);
}

TEST_F(LauncherWindow, AnImportRefusedForAnotherLooksAgainWhenThatOneEnds) {
    OtherImport other;
    start_other_import(&other);
    if (HasFatalFailure()) return;
    EXPECT_EQ(do2_data_import_running(), 1);
    g_other = &other;
    std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
    script.frames.assign(80, {});
    g_launcher_frame_hook = other_import_frames;
    do2_launcher_run(&config);
    g_other = nullptr;
    if (other.lock >= 0) platform_lock_close(other.lock);
    EXPECT_EQ(do2_data_import_running(), 0);
    EXPECT_EQ(std::string(config.game_dir), other.data);
    EXPECT_EQ(status_area(script.status_pixels),
              status_area(status_line_of(config, "Game files OK - ready for launch.", 1)));
}

// The look again at the data folder after the other import ended that
// cannot tell whether its files are there (a failing disk): the game folder
// stays, the status line says the cause, and a later look that succeeds
// takes the data folder.
std::vector<uint32_t> g_status_while_unseen;

void other_import_unseen_frames(int frame) {
    if (frame == 5) platform_fault_arm(PLATFORM_CALL_STAT, 1, -1, EIO);
    if (frame == 45) {
        g_status_while_unseen.assign(g_launcher_canvas + 128 * LAUNCHER_W, g_launcher_canvas + 144 * LAUNCHER_W);
        platform_fault_clear();
    }
    other_import_frames(frame);
}

TEST_F(LauncherWindow, ALookAtTheDataFolderThatFailsAfterTheOtherImportTakesNothing) {
    OtherImport other;
    start_other_import(&other);
    if (HasFatalFailure()) return;
    g_other = &other;
    std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
    script.frames.assign(80, {});
    g_launcher_frame_hook = other_import_unseen_frames;
    do2_launcher_run(&config);
    platform_fault_clear();
    g_other = nullptr;
    if (other.lock >= 0) platform_lock_close(other.lock);
    char said[160];
    launcher_status_cause(said, sizeof said, "Cannot read ", other.data.c_str(), std::strerror(EIO));
    EXPECT_EQ(status_area(g_status_while_unseen), status_area(status_line_of(config, said)));
    EXPECT_EQ(std::string(config.game_dir), other.data);
    EXPECT_EQ(status_area(script.status_pixels),
              status_area(status_line_of(config, "Game files OK - ready for launch.", 1)));
}

// LAUNCH while an import (another launcher's) holds the data folder the
// game runs from keeps the window open, with the wait in the status line,
// until that import has ended; then the game starts when the folder is
// ready. Escape or a close while it waits quits, and no game starts.
struct WaitedImport {
    int lock = -1;
    std::string data;
    int ends_at = -1;      // the frame the import ends at, -1 for none
    bool leaves_unready = false;
};
WaitedImport *g_waited;

void waited_import_frames(int frame) {
    if (frame == g_waited->ends_at) {
        if (g_waited->leaves_unready) remove_path(g_waited->data + "/unpacked");
        platform_lock_close(g_waited->lock);
        g_waited->lock = -1;
    }
    push_frame_events(frame);
}

TEST_F(LauncherWindow, ALaunchDuringAnImportWaitsWithTheWindowOpen) {
    const char *waits = "An import into the game folder is running; the game starts when it ends.";
    SDL_Event close{};
    close.type = SDL_QUIT;
    const struct Case {
        const char *what;
        int ends_at;
        bool leaves_unready;
        SDL_Event late;  // at frame 5
        int result;
        const char *status;  // the status line at the end
        int status_good;
    } cases[] = {
        {"the import ends", 10, false, {}, 1, waits, 0},
        {"the import runs on", -1, false, {}, 0, waits, 0},
        {"Escape while it waits", -1, false, key(SDLK_ESCAPE), 0, waits, 0},
        {"the window closed while it waits", -1, false, close, 0, waits, 0},
        // The launch is dropped, and the status line says so.
        {"the import ends leaving the folder unready", 10, true, {}, 0,
         "The game did not start: the import it waited for left no game to launch.", 0},
    };
    Do2DataPlaces places;
    ASSERT_EQ(do2_data_places(&places), 0);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        write_game_markers(places.named, true);
        WaitedImport import;
        import.data = places.named;
        import.ends_at = k.ends_at;
        import.leaves_unready = k.leaves_unready;
        import.lock = platform_lock_open(places.lock);
        ASSERT_GE(import.lock, 0);
        ASSERT_EQ(platform_lock_try(import.lock, 1), 0);
        ASSERT_EQ(platform_lock_say(import.lock, "import"), 0);
        g_waited = &import;
        launcher_config_defaults(&config);
        ASSERT_LT(std::snprintf(config.game_dir, sizeof config.game_dir, "%s", places.named),
                  (int)sizeof config.game_dir);
        Script run;
        run.frames.assign(32, {});
        run.frames[0] = {key(SDLK_RETURN)};
        if (k.late.type != 0) run.frames[5] = {k.late};
        g_script = &run;
        g_launcher_frame_hook = waited_import_frames;
        EXPECT_EQ(do2_launcher_run(&config), k.result);
        if (run.status_pixels.empty())
            ADD_FAILURE() << "the window closed at once";
        else
            EXPECT_EQ(status_area(run.status_pixels), status_area(status_line_of(config, k.status, k.status_good)));
        g_waited = nullptr;
        if (import.lock >= 0) platform_lock_close(import.lock);
        SDL_Quit();
    }
}

// A save that fails goes on with the settings in memory, says so once on
// standard error however often it fails, and shows the file's own name and
// the cause in the status line.
TEST_F(LauncherWindow, AFailedSaveIsSaidInTheStatusLine) {
    // The working folder is no place for the settings, and the home place's
    // folder cannot be made: a file stands where it would be.
    ASSERT_EQ(symlink("missing.ini", "launcher-test.ini"), 0);
    const std::string home = test_dir() + "/home";
    setenv("HOME", home.c_str(), 1);
    ASSERT_TRUE(write_file(home + "/Library/Application Support/LauncherTest", "a file"));
    script.frames = {{motion(240, 190)}, {click_at(240, 190)}, {}, {motion(140, 190)}, {click_at(140, 190)}, {}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(do2_launcher_run(&config), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.music_device, 0);  // both clicks took effect in memory
    const std::string line = "do2: could not write " + home +
                             "/Library/Application Support/LauncherTest/launcher-test.ini; it is left as it was: Not "
                             "a directory\n";
    size_t lines = 0;
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_EQ(status_area(script.status_pixels),
              status_area(status_line_of(config, "Cannot save launcher-test.ini: Not a directory.")));
}

// Another launcher whose save stalls inside the settings' lock (a slow
// home folder): a child that loads the settings, changes one (a hard cut,
// unless the row names another) and saves it, its save held up once it has
// read the file, under the lock, until it is told to go on; it then writes
// what it read with its change.
struct StalledSave {
    BoundedChild child;
    int go = -1;       // a byte written here lets the save go on
    bool ended = false;
};
StalledSave *g_stalled;

// The setting the other launcher's save changes.
struct OtherChange {
    int32_t LauncherConfig::*field;
    int32_t value;
    uint32_t bit;
};
const OtherChange kHardCut = {&LauncherConfig::stage_fade, 0, CONFIG_SET_STAGE_FADE};

int g_stall_go = -1, g_stall_said = -1, g_stall_opens;
FILE *open_stalling_in_the_save(const char *path, const char *mode, long long max_size, PlatformReadInfo *info) {
    FILE *f = platform_read_open(path, mode, max_size, info);
    // The save's first open looks the file up; its second reads it, under
    // the lock: the stream's buffer takes the whole file before the stall.
    if (++g_stall_opens == 2) {
        const int first = f != nullptr ? std::getc(f) : EOF;
        if (first != EOF) std::ungetc(first, f);
        char c;
        if (write(g_stall_said, "s", 1) != 1 || read(g_stall_go, &c, 1) != 1) _exit(3);
    }
    return f;
}

void start_stalled_save(StalledSave *s, OtherChange change = kHardCut) {
    int go[2], said[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(said), 0);
    s->child = start_bounded([&] {
        close(go[1]);
        close(said[0]);
        g_stall_go = go[0];
        g_stall_said = said[1];
        launcher_config_use("launcher-test.ini", "LauncherTest");
        LauncherConfig c;
        launcher_config_load(&c);
        c.*change.field = change.value;
        g_stall_opens = 0;
        g_launcher_config_read_open = open_stalling_in_the_save;
        return std::to_string(launcher_config_save(&c, nullptr, 0, change.bit));
    });
    close(go[0]);
    close(said[1]);
    s->go = go[1];
    char c = 0;
    const ssize_t n = read(said[0], &c, 1);
    close(said[0]);
    ASSERT_EQ(n, 1) << "the other launcher's save did not stall inside the lock: "
                    << bounded_stderr_so_far(s->child);
}

// Ends the other save: it goes on and writes (true), or its launcher is
// killed (false). Either way the lock is free once the child has ended.
BoundedRun end_stalled_save(StalledSave *s, bool writes) {
    if (writes && write(s->go, "g", 1) != 1) ADD_FAILURE() << "the other save could not be let go on";
    if (!writes) kill(s->child.pid, SIGKILL);
    close(s->go);
    s->go = -1;
    s->ended = true;
    return finish_bounded(&s->child);
}

struct WaitedSaveCase {
    const char *what;
    std::vector<std::vector<SDL_Event>> frames;  // from frame 0; a quit at the end
    OtherChange other;                           // what the other launcher's save changes
    int ends_at;                                 // the frame the other save ends at; -1 for none
    int closed_ends_at;  // the try of the closed window's save at which it ends; -1 for none
    bool other_writes;   // it goes on and writes, or is killed
    int bound_ms;        // the closed window's wait; 0: the product's
    std::vector<const char *> holds;  // lines the file holds once both launchers have ended
    const char *waiting;              // the status line at frame 6
    int result;
    int last_frame;   // the run's last frame, when it ends by itself; else -1
    const char *err;  // standard error
};

int g_waited_ends_at, g_waited_last_frame, g_closed_ends_at, g_closed_tries;
bool g_other_writes;
std::vector<uint32_t> g_status_waiting;
std::string g_file_while_waiting;
BoundedRun g_other_run;

void waited_save_frames(int frame) {
    g_waited_last_frame = frame;
    if (frame == 6) {
        g_status_waiting.assign(g_launcher_canvas + 128 * LAUNCHER_W, g_launcher_canvas + 144 * LAUNCHER_W);
        g_file_while_waiting = read_file("launcher-test.ini");
    }
    if (frame == g_waited_ends_at) g_other_run = end_stalled_save(g_stalled, g_other_writes);
    push_frame_events(frame);
}

void closed_save_tries(int tries) {
    g_closed_tries = tries;
    if (tries == g_closed_ends_at) g_other_run = end_stalled_save(g_stalled, g_other_writes);
}

// A save that finds another launcher's save holding the settings' lock
// waits for it with the window live: the window goes on reading events and
// showing frames, its status line says that it waits, and a later press is
// saved with the first, the first's setting too where the other save
// changed it. Once the other save has written and let go (or its launcher
// was killed, which frees the lock at once), the file holds the other's
// change and both presses. Closed while it waits, the window stays until
// the save is made; closed again, it closes at once and the save waits on
// without a window, landing after the other's once that has let go, or,
// past its bound, written without the lock with a line that it may not be
// kept. LAUNCH while it waits starts the game once the save is made.
TEST_F(LauncherWindow, ASaveThatWaitsForAnotherLaunchersKeepsTheWindowLive) {
    SDL_Event close{};
    close.type = SDL_QUIT;
    const SDL_Event one_x = click_at(140, 300), three_x = click_at(230, 300), master_down = click_at(100, 240);
    const OtherChange two_x = {&LauncherConfig::scale, 2, CONFIG_SET_SCALE};
    const char *waits = "Waiting for another launcher's save to finish...";
    const char *closes = "Waiting for another launcher's save to finish; then the window closes.";
    const std::vector<std::vector<SDL_Event>> escape_then_close = {{one_x}, {}, {}, {key(SDLK_ESCAPE)}, {}, {}, {},
                                                                   {close}};
    const WaitedSaveCase cases[] = {
        {"the other save writes and lets go", {{one_x}, {}, {}, {master_down}}, kHardCut, 9, -1, true, 0,
         {"scale = 1", "volume_master = 90", "stage_fade = 0"}, waits, 0, -1, ""},
        {"the other launcher is killed", {{one_x}, {}, {}, {master_down}}, kHardCut, 9, -1, false, 0,
         {"scale = 1", "volume_master = 90", "stage_fade = 1"}, waits, 0, -1, ""},
        {"the other save changes the setting pressed first", {{three_x}, {}, {}, {master_down}}, two_x, 9, -1, true,
         0, {"scale = 3", "volume_master = 90"}, waits, 0, -1, ""},
        {"the window closed while it waits", {{one_x}, {}, {}, {close}}, kHardCut, 9, -1, true, 0,
         {"scale = 1", "stage_fade = 0"}, closes, 0, 9, ""},
        {"Escape, then a close while it waits: the save lands after the other's", escape_then_close, kHardCut, -1, 3,
         true, 0, {"scale = 1", "stage_fade = 0"}, closes, 0, 7, ""},
        {"Escape, then a close while it waits: the other save outlasts the bound", escape_then_close, kHardCut, -1, -1,
         true, 100, {"stage_fade = 0"}, closes, 0, 7,
         "do2: another launcher's save holds the lock on the folder of launcher-test.ini; the settings are written "
         "without it and may not be kept, as that save may write over them\n"},
        {"LAUNCH while it waits", {{one_x}, {}, {}, {key(SDLK_RETURN)}}, kHardCut, 9, -1, true, 0,
         {"scale = 1", "stage_fade = 0"}, "Waiting for another launcher's save to finish; then the game starts.", 1,
         9, ""},
    };
    write_game_markers("game", true);
    const std::string before = "game_dir = game\nscale = 3\nvolume_master = 100\nstage_fade = 1\n";
    for (const WaitedSaveCase &k : cases) {
        SCOPED_TRACE(k.what);
        platform_file_forget_reports();
        ASSERT_TRUE(write_file("launcher-test.ini", before));
        ASSERT_EQ(launcher_config_load(&config), 0);
        StalledSave other;
        start_stalled_save(&other, k.other);
        if (HasFatalFailure()) return;
        g_stalled = &other;
        g_waited_ends_at = k.ends_at;
        g_closed_ends_at = k.closed_ends_at;
        g_closed_tries = 0;
        g_other_writes = k.other_writes;
        g_waited_last_frame = -1;
        g_status_waiting.clear();
        g_other_run = BoundedRun{};
        g_launcher_closed_save_wait_ms = k.bound_ms > 0 ? k.bound_ms : LAUNCHER_CLOSED_SAVE_WAIT_MS;
        g_launcher_closed_wait_hook = closed_save_tries;
        Script run;
        run.frames = k.frames;
        run.frames.resize(14);
        g_script = &run;
        g_launcher_frame_hook = waited_save_frames;
        testing::internal::CaptureStderr();
        EXPECT_EQ(do2_launcher_run(&config), k.result);
        const std::string err = testing::internal::GetCapturedStderr();
        g_launcher_closed_save_wait_ms = LAUNCHER_CLOSED_SAVE_WAIT_MS;
        g_launcher_closed_wait_hook = nullptr;
        // What the file holds once the other launcher has ended too: a save
        // made before the other's rename would be lost to it.
        if (!other.ended) g_other_run = end_stalled_save(&other, true);
        const std::string text = read_file("launcher-test.ini");
        g_stalled = nullptr;
        SDL_Quit();

        if (k.other_writes) { EXPECT_EQ(g_other_run.text, "0") << bounded_end(g_other_run); }
        if (g_status_waiting.empty()) {
            ADD_FAILURE() << "the window ended before frame 6";
        } else {
            EXPECT_EQ(status_area(g_status_waiting), status_area(status_line_of(config, k.waiting)))
                << "the status line does not say that the save waits";
            EXPECT_EQ(g_file_while_waiting, before) << "the save did not wait for the other's";
        }
        if (k.last_frame >= 0) { EXPECT_EQ(g_waited_last_frame, k.last_frame) << "the window did not end when it should"; }
        if (k.closed_ends_at >= 0) { EXPECT_GE(g_closed_tries, k.closed_ends_at) << "the closed window did not wait"; }
        for (const char *line : k.holds) EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << text;
        EXPECT_EQ(err, k.err);
    }
}

int too_long_browse(const char *, const char *, char *, size_t) { return CHOOSER_TOO_LONG; }

// A chosen folder whose path does not fit the chooser's 512-byte buffer is
// no cancelled choice: the status line says its path is too long.
TEST_F(LauncherWindow, AChosenPathTooLongSaysSo) {
    std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
    g_launcher_browse_folder = too_long_browse;
    script.frames = {{key(SDLK_RETURN)}, {}};
    do2_launcher_run(&config);
    EXPECT_EQ(status_area(script.status_pixels),
              status_area(status_line_of(config, "That folder's path is too long (at most 511 bytes).")));
}

TEST_F(LauncherWindow, EscapeAndQuitReturnZeroLaunchReturnsOne) {
    script.frames = {{key(SDLK_ESCAPE)}};
    EXPECT_EQ(do2_launcher_run(&config), 0);
    // A ready folder: Return launches and saves.
    for (const char *f : {"DO2.EXE", "ST1.EXE", "ST63.EXE", "JEX2.DAT", "JEX2.FON", "STAGE1.DAT"})
        ASSERT_TRUE(write_file(std::string("game/") + f, "x"));
    ASSERT_TRUE(write_file("game/unpacked/ST1.EXE", "x"));
    ASSERT_TRUE(write_file("game/unpacked/ST63.EXE", "x"));
    std::snprintf(config.game_dir, sizeof config.game_dir, "game");
    Script launch;
    launch.frames = {{key(SDLK_RETURN)}, {}};
    g_script = &launch;
    EXPECT_EQ(do2_launcher_run(&config), 1);
    LauncherConfig saved;
    ASSERT_EQ(launcher_config_load(&saved), 0);
    EXPECT_STREQ(saved.game_dir, "game");
}

// ---- no launcher without a window -------------------------------------------

// When SDL cannot reach the display it comes up on a driver that shows
// nothing; the launcher tries the display once more, then gives up without
// making a window.
int g_video_checks;
int g_shows_from;  // the check that first finds a driver that shows windows; 0: none does
int video_shows_late() { return ++g_video_checks >= g_shows_from && g_shows_from > 0; }

int g_frames_run;
void note_frames(int frame) {
    ++g_frames_run;
    push_frame_events(frame);
}

TEST_F(LauncherWindow, ADriverThatShowsNothingIsTriedOnceMoreThenRefused) {
    struct Case {
        const char *what;
        int shows_from;
        int result, checks;
    } const cases[] = {
        {"never a display", 0, LAUNCHER_NO_DISPLAY, 2},
        {"the display on the second try", 2, 0, 2},
        {"the display at once", 1, 0, 1},
    };
    for (const Case &k : cases) {
        g_video_checks = 0;
        g_shows_from = k.shows_from;
        g_launcher_video_shows = video_shows_late;
        g_frames_run = 0;
        g_launcher_frame_hook = note_frames;
        script.frames = {{}};
        EXPECT_EQ(do2_launcher_run(&config), k.result) << k.what;
        EXPECT_EQ(g_video_checks, k.checks) << k.what;
        EXPECT_EQ(g_frames_run > 0, k.result == 0) << k.what << ": " << g_frames_run << " frames";
        SDL_Quit();
    }
}

// The check itself: SDL's X11 start fails (no display named) and SDL takes
// its offscreen driver, as under an X server that is resetting; and every
// driver whose windows belong to no window system, whatever its name.
TEST_F(LauncherWindow, NoDisplayMakesNoWindow) {
    g_launcher_video_shows = platform_video_shows;
    unsetenv("DISPLAY");
    for (const char *driver : {"x11,offscreen", "offscreen", "dummy", "evdev"}) {
        setenv("SDL_VIDEODRIVER", driver, 1);
        g_frames_run = 0;
        g_launcher_frame_hook = note_frames;
        script.frames = {{}};
        EXPECT_EQ(do2_launcher_run(&config), LAUNCHER_NO_DISPLAY) << driver;
        EXPECT_EQ(g_frames_run, 0) << driver;
        EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO)) << driver << ": SDL's video was left up";
    }
}

// ---- the in-window chooser's listing and moves ------------------------------

TEST(LauncherChooser, ListsSortedFoldersBelowParentAndMoves) {
    TestPlace place;
    ASSERT_TRUE(make_dir("top/zeta"));
    ASSERT_TRUE(make_dir("top/alpha/inner"));
    ASSERT_TRUE(make_dir("top/Mid"));
    ASSERT_TRUE(write_file("top/file.txt", "x"));
    std::string top = test_dir() + "/top";
    static ChooserState s;
    s.files = 0;
    ASSERT_EQ(chooser_list(&s, top.c_str()), 0);
    ASSERT_EQ(s.count, 4);
    EXPECT_STREQ(s.names[0], "..");
    EXPECT_STREQ(s.names[1], "Mid");
    EXPECT_STREQ(s.names[2], "alpha");
    EXPECT_STREQ(s.names[3], "zeta");
    EXPECT_EQ(chooser_open(&s, 2), 0);
    EXPECT_EQ(std::string(s.dir), top + "/alpha");
    EXPECT_STREQ(s.names[1], "inner");
    EXPECT_EQ(chooser_open(&s, 0), 0);  // ".." back up
    EXPECT_EQ(std::string(s.dir), top);
    s.files = 1;
    ASSERT_EQ(chooser_list(&s, top.c_str()), 0);
    EXPECT_STREQ(s.names[4], "file.txt");
    EXPECT_EQ(chooser_open(&s, 4), 1);  // a file: nothing moves
    chooser_move(&s, 100);
    EXPECT_EQ(s.sel, 4);
    chooser_move(&s, -100);
    EXPECT_EQ(s.sel, 0);
    EXPECT_EQ(chooser_list(&s, "no/such/folder"), -1);
    EXPECT_EQ(std::string(s.dir), top);  // left as it was
    ASSERT_EQ(chooser_list(&s, "/"), 0);
    EXPECT_STRNE(s.names[0], "..");
}

// The chooser on a folder of 40 sub-folders: ".." and 40 rows.
void list_many(ChooserState *s) {
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(make_dir("many/d" + std::to_string(100 + i)));
    s->files = 0;
    ASSERT_EQ(chooser_list(s, (test_dir() + "/many").c_str()), 0);
}

TEST(LauncherChooser, ScrollKeepsTheSelectionInView) {
    TestPlace place;
    static ChooserState s;
    list_many(&s);
    chooser_move(&s, 20);
    EXPECT_EQ(s.sel, 20);
    EXPECT_EQ(s.top, 20 - CHOOSER_ROWS + 1);
    chooser_move(&s, -18);
    EXPECT_EQ(s.top, 2);
}

// A row shows 66 glyphs (from x 56 to the end of its highlight at 588, 8
// pixels each), a folder's "/" among them. A longer name keeps its start and
// its end with "..." between, the halves as equal as they can be, so names
// that differ only at their ends stay apart; a cut never falls inside a
// UTF-8 character (each byte shows as a glyph).
bool utf8_whole(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t j = 1; j < n; ++j)
            if (((unsigned char)s[i + j] & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string times_text(int n, const std::string &part) {
    std::string all;
    for (int i = 0; i < n; ++i) all += part;
    return all;
}

std::string row_label(const std::string &name, int is_dir) {
    char out[CHOOSER_ROW_BYTES];
    chooser_row_label(name.c_str(), is_dir, out, sizeof out);
    return out;
}

TEST(LauncherChooser, LongNamesKeepTheirStartAndEnd) {
    const std::string a65(65, 'a'), a66(66, 'a'), a67(67, 'a');
    struct Case {
        std::string name;
        int is_dir;
        std::string label;
    } const cases[] = {
        {"alpha", 1, "alpha/"},
        {"notes.txt", 0, "notes.txt"},
        {a65, 1, a65 + "/"},  // 66 glyphs with the "/": whole
        {a66, 0, a66},        // a file of 66: whole
        {a66, 1, std::string(31, 'a') + "..." + std::string(31, 'a') + "/"},
        {a67, 0, std::string(32, 'a') + "..." + std::string(31, 'a')},
        {std::string(40, 'x') + std::string(60, 'y'), 1, std::string(31, 'x') + "..." + std::string(31, 'y') + "/"},
    };
    for (const Case &k : cases) EXPECT_EQ(row_label(k.name, k.is_dir), k.label) << k.name;

    // Two folders of 100 characters that differ only in their last one.
    const std::string base(99, 'm');
    EXPECT_NE(row_label(base + "1", 1), row_label(base + "2", 1));

    // Two-, three- and four-byte characters around the cuts.
    for (const std::string ch : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x9A\x80"}) {
        for (int pad = 0; pad < 4; ++pad) {
            std::string name(pad, 'p');
            while (retro_utf8_length(name.c_str()) < 120) name += ch;
            for (int is_dir : {0, 1}) {
                const std::string label = row_label(name, is_dir);
                const std::string body = is_dir ? label.substr(0, label.size() - 1) : label;
                EXPECT_TRUE(utf8_whole(label)) << pad << " " << is_dir << " " << label;
                EXPECT_EQ(retro_utf8_length(label.c_str()), 66) << pad << ": one glyph for each character";
                const size_t dots = body.find("...");
                ASSERT_NE(dots, std::string::npos) << label;
                EXPECT_EQ(name.compare(0, dots, body, 0, dots), 0) << "the start is the name's";
                const std::string tail = body.substr(dots + 3);
                EXPECT_EQ(name.compare(name.size() - tail.size(), tail.size(), tail), 0) << "the end is the name's";
            }
        }
    }
}

// Rows and the folder's line are counted in characters: a name of 70
// two-byte letters is cut as one of 70 ASCII letters is, and so is a path;
// each byte that is no UTF-8 is spelled by its bytes (\xff), as the status
// line spells it, a spelling kept whole or left out whole at the cut.
TEST(LauncherChooser, RowsAndTheFolderLineAreCutByCharacters) {
    std::string o70, a70;
    for (int i = 0; i < 70; ++i) {
        o70 += "\xC3\xB6";
        a70 += "a";
    }
    auto o = [](int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += "\xC3\xB6";
        return t;
    };
    EXPECT_EQ(row_label(o70, 1), o(31) + "..." + o(31) + "/");
    EXPECT_EQ(row_label(o70, 0), o(32) + "..." + o(31));
    EXPECT_EQ(row_label(o(65), 1), o(65) + "/");
    const std::string stray(70, '\xFF');
    EXPECT_EQ(row_label(stray, 0), times_text(8, "\\xff") + "..." + times_text(7, "\\xff"));
    // Names that differ only in a byte that does not print, spelled, and
    // their rows too where the spelling falls at the cut.
    EXPECT_EQ(row_label("a\x1b", 1), "a\\x1b/");
    EXPECT_NE(row_label("a\x1b", 1), row_label("a\x1c", 1));
    EXPECT_EQ(row_label(std::string(30, 'a') + "\x1b" + std::string(40, 'b'), 0),
              std::string(30, 'a') + "..." + std::string(31, 'b'));
    EXPECT_EQ(row_label(std::string(40, 'a') + "\x1b" + std::string(28, 'b'), 0),
              std::string(32, 'a') + "..." + std::string(28, 'b'));
    char line[1100];
    chooser_dir_line(("/" + o(65)).c_str(), line, sizeof line);
    EXPECT_EQ(std::string(line), "/" + o(65));
    chooser_dir_line(("/" + o70).c_str(), line, sizeof line);
    EXPECT_EQ(std::string(line), "..." + o(63));
    chooser_dir_line(("/" + a70).c_str(), line, sizeof line);
    EXPECT_EQ(std::string(line), "..." + std::string(63, 'a'));
    chooser_dir_line("/a\x1b", line, sizeof line);
    EXPECT_EQ(std::string(line), "/a\\x1b");
}

// The pixels of one glyph cell of the canvas: cell `cell` of the text at x, y.
std::vector<uint32_t> cell_pixels(const std::vector<uint32_t> &canvas, int x, int y, int cell) {
    std::vector<uint32_t> px;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c) px.push_back(canvas[(size_t)(y + r) * LAUNCHER_W + x + 8 * cell + c]);
    return px;
}

// Whether the cell shows the glyph of that character (set pixels in colour,
// clear ones not).
bool cell_shows(const std::vector<uint32_t> &canvas, int x, int y, int cell, uint32_t code, uint32_t colour) {
    uint8_t g[16];
    retro_glyph(code, g);
    const std::vector<uint32_t> px = cell_pixels(canvas, x, y, cell);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c)
            if (((g[r] & (0x80 >> c)) != 0) != (px[r * 8 + c] == colour)) return false;
    return true;
}

// The chooser draws names as the user's UTF-8: "Möller" and "Müller" are
// rows that differ, each letter of a Cyrillic name shows a mark of its own
// (never a blank), a byte that is no UTF-8 is spelled (\xff), and the folder's line
// shows its accented letters too. The order and the returned names stay the
// names' own bytes.
TEST(LauncherChooser, NamesOutsideAsciiShowTheirLettersOrAMarkForEach) {
    TestPlace place;
    const std::string top = test_dir() + "/K\xC3\xB6ln";  // "Köln"
    for (const char *name : {"M\xC3\xB6ller", "M\xC3\xBCller", "\xD0\x9C\xD0\xB8\xD1\x80", "bad\xFF"})
        ASSERT_TRUE(make_dir(top + "/" + name));
    static ChooserState s;
    s.files = 0;
    ASSERT_EQ(chooser_list(&s, top.c_str()), 0);
    ASSERT_EQ(s.count, 5);
    EXPECT_STREQ(s.names[1], "M\xC3\xB6ller");
    EXPECT_STREQ(s.names[2], "M\xC3\xBCller");
    EXPECT_STREQ(s.names[3], "bad\xFF");
    EXPECT_STREQ(s.names[4], "\xD0\x9C\xD0\xB8\xD1\x80");
    std::vector<uint32_t> canvas(LAUNCHER_W * LAUNCHER_H, 0);
    chooser_draw(canvas.data(), &s, "Choose", -1, -1);
    const uint32_t FOLDER = 0xFFA8E890;
    const int X = 56;
    auto row_y = [](int row) { return 100 + 18 * row; };
    struct Row {
        int row;
        std::vector<uint32_t> codes;  // the glyphs the row shows, "/" last
    } const rows[] = {
        {1, {'M', 0xF6, 'l', 'l', 'e', 'r', '/'}},
        {2, {'M', 0xFC, 'l', 'l', 'e', 'r', '/'}},
        {3, {'b', 'a', 'd', '\\', 'x', 'f', 'f', '/'}},
        {4, {0x41C, 0x438, 0x440, '/'}},
    };
    for (const Row &r : rows) {
        for (size_t i = 0; i < r.codes.size(); ++i)
            EXPECT_TRUE(cell_shows(canvas, X, row_y(r.row), (int)i, r.codes[i], FOLDER))
                << "row " << r.row << ", glyph " << i;
        // Nothing past the row's glyphs.
        EXPECT_TRUE(cell_shows(canvas, X, row_y(r.row), (int)r.codes.size(), ' ', FOLDER)) << "row " << r.row;
    }
    int differing = 0;
    for (int cell = 0; cell < 8; ++cell)
        differing += cell_pixels(canvas, X, row_y(1), cell) != cell_pixels(canvas, X, row_y(2), cell);
    EXPECT_EQ(differing, 1) << "M\xC3\xB6ller and M\xC3\xBCller differ in one letter";
    // Every letter of the Cyrillic name shows something.
    for (int cell = 0; cell < 3; ++cell) {
        const std::vector<uint32_t> px = cell_pixels(canvas, X, row_y(4), cell);
        EXPECT_NE(std::count(px.begin(), px.end(), FOLDER), 0) << "glyph " << cell << " is blank";
    }
    // The folder's line ends in "/Köln".
    char shown[sizeof s.dir + 4];
    chooser_dir_line(s.dir, shown, sizeof shown);
    const int glyphs = retro_utf8_length(shown);
    const uint32_t koeln[] = {'/', 'K', 0xF6, 'l', 'n'};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(cell_shows(canvas, X, 74, glyphs - 5 + i, koeln[i], 0xFFFFFFFF)) << "folder line, glyph " << i;
    EXPECT_TRUE(cell_shows(canvas, X, 74, glyphs, ' ', 0xFFFFFFFF)) << "the line is longer than its characters";
    // The line of a folder that did not open shows its letters too.
    std::snprintf(s.message, sizeof s.message, "Cannot read K\xC3\xB6ln: x");
    chooser_draw(canvas.data(), &s, "Choose", -1, -1);
    const uint32_t cannot_read_koeln[] = {'C', 'a', 'n', 'n', 'o', 't', ' ', 'r', 'e', 'a', 'd', ' ', 'K', 0xF6, 'l',
                                          'n', ':', ' ', 'x'};
    for (int i = 0; i < 19; ++i)
        EXPECT_TRUE(cell_shows(canvas, X, 372, i, cannot_read_koeln[i], 0xFFFF7A4A)) << "message line, glyph " << i;
    EXPECT_TRUE(cell_shows(canvas, X, 372, 19, ' ', 0xFFFF7A4A)) << "the line is longer than its characters";
    chooser_free(&s);
}

// The highlighted entry's whole name, where its row shows it cut: two
// folders that differ only in the middle have the same row and different
// boxes; the box's lines, read one after the other, are the whole name and
// the folder's "/", cut only between characters, 66 glyphs a line; a name
// its row shows whole has no box.
std::string box_text(const ChooserNameBox &box) {
    std::string all;
    for (int l = 0; l < box.lines; ++l) all += box.text[l];
    return all;
}

TEST(LauncherChooser, TheHighlightedNameIsShownWholeWhereItsRowIsCut) {
    TestPlace place;
    const std::string x = std::string(40, 'A') + "X" + std::string(59, 'B');
    const std::string y = std::string(40, 'A') + "Y" + std::string(59, 'B');
    std::string accents;  // 127 two-byte letters and a byte that is no UTF-8: 255 bytes, 128 glyphs
    while (accents.size() < 254) accents += "\xC3\xA9";
    accents += "\xFF";
    const std::string longest(255, 'z');
    for (const std::string &name : {x, y, accents, longest, std::string("short")})
        ASSERT_TRUE(make_dir("top/" + name)) << name;
    static ChooserState s;
    s.files = 0;
    ASSERT_EQ(chooser_list(&s, (test_dir() + "/top").c_str()), 0);
    ASSERT_EQ(s.count, 6);  // "..", x, y, "short", the z's, the accents
    ASSERT_EQ(std::string(s.names[1]), x);
    ASSERT_EQ(std::string(s.names[2]), y);
    EXPECT_EQ(row_label(x, 1), row_label(y, 1)) << "the rows look alike";
    struct Case {
        int sel;
        std::string whole;
        int lines;
    } const cases[] = {
        {0, "", 0}, {1, x + "/", 2}, {2, y + "/", 2}, {3, "", 0}, {4, longest + "/", 4},
        {5, accents.substr(0, 254) + "\\xff/", 2},
    };
    std::string shown[6];
    for (const Case &k : cases) {
        SCOPED_TRACE(k.sel);
        chooser_move(&s, k.sel - s.sel);
        ChooserNameBox box;
        chooser_name_box(&s, &box);
        EXPECT_EQ(box.lines, k.lines);
        EXPECT_EQ(box_text(box), k.whole);
        for (int l = 0; l < box.lines; ++l) {
            EXPECT_NE((unsigned char)box.text[l][0] & 0xC0, 0x80) << l << ": a cut inside a character";
            EXPECT_EQ(retro_utf8_length(box.text[l]), l + 1 < box.lines ? 66 : retro_utf8_length(k.whole.c_str()) - 66 * l)
                << l;
        }
        shown[k.sel] = box_text(box);
    }
    EXPECT_NE(shown[1], shown[2]);
    chooser_free(&s);
}

// The box lies across the list just below the highlighted row, over the
// rows after it; where the list ends too soon, just above the row. Its
// lines show the name's glyphs.
TEST(LauncherChooser, TheWholeNameBoxLiesBesideTheHighlightedRow) {
    TestPlace place;
    const std::string tail = std::string(40, 'A') + "X" + std::string(59, 'B');
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(make_dir("top/n" + std::to_string(10 + i) + tail));
    static ChooserState s;
    s.files = 0;
    ASSERT_EQ(chooser_list(&s, (test_dir() + "/top").c_str()), 0);
    struct Case {
        int sel, top;  // the selection and the first row in view after the move
        int y;         // the box's top
    } const cases[] = {
        {1, 0, 100 + 18 * 2 - 1},         // below row 1
        {12, 0, 100 + 18 * 13 - 1},       // the lowest row with room below
        {13, 0, 100 + 18 * 13 - 1 - 36},  // above: two lines and their margin
        {20, 6, 100 + 18 * 14 - 1 - 36},  // the last entry, on the view's last row
    };
    const uint32_t FOLDER = 0xFFA8E890;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.sel);
        chooser_move(&s, k.sel - s.sel);
        ASSERT_EQ(s.top, k.top);
        ChooserNameBox box;
        chooser_name_box(&s, &box);
        ASSERT_EQ(box.lines, 2);
        EXPECT_EQ(box.x, 52);
        EXPECT_EQ(box.w, 536);
        EXPECT_EQ(box.y, k.y);
        EXPECT_EQ(box.h, 36);
        std::vector<uint32_t> canvas(LAUNCHER_W * LAUNCHER_H, 0);
        chooser_draw(canvas.data(), &s, "Choose", -1, -1);
        const std::string whole = std::string(s.names[k.sel]) + "/";
        for (size_t i = 0; i < whole.size(); ++i)
            EXPECT_TRUE(cell_shows(canvas, 56, box.y + 2 + 16 * (int)(i / 66), (int)(i % 66), (uint8_t)whole[i], FOLDER))
                << "glyph " << i;
    }
    chooser_free(&s);
}

// Each edge of the 15-row view from both sides: the last row in view keeps
// the view still, the first row past it scrolls by exactly one row.
TEST(LauncherChooser, ScrollsByOneRowAtEachEdgeOfTheView) {
    TestPlace place;
    static ChooserState s;
    list_many(&s);
    struct Step {
        int delta, sel, top;
    } const steps[] = {
        {14, 14, 0},   // the view's last row: no scroll
        {1, 15, 1},    // the first row below the view
        {-14, 1, 1},   // the view's first row: no scroll
        {-1, 0, 0},    // the first row above the view
        {15, 15, 1},   // a page down from the top lands one row past the view
        {25, 40, 26},  // the last entry (".." and 40 folders) at the bottom row
        {1, 40, 26},   // nothing past the last entry
        {-14, 26, 26},
        {-15, 11, 11},
    };
    for (const Step &st : steps) {
        chooser_move(&s, st.delta);
        EXPECT_EQ(s.sel, st.sel) << "by " << st.delta;
        EXPECT_EQ(s.top, st.top) << "by " << st.delta;
    }
}

TEST(LauncherChooser, ListsEverySubFolderOfALargeFolder) {
    TestPlace place;
    char name[32];
    for (int i = 0; i < 600; ++i) {
        std::snprintf(name, sizeof name, "big/sub%04d", i);
        ASSERT_TRUE(make_dir(name));
    }
    static ChooserState s;
    s.files = 0;
    ASSERT_EQ(chooser_list(&s, (test_dir() + "/big").c_str()), 0);
    ASSERT_EQ(s.count, 601);
    EXPECT_STREQ(s.names[0], "..");
    for (int i = 0; i < 600; ++i) {
        std::snprintf(name, sizeof name, "sub%04d", i);
        EXPECT_STREQ(s.names[1 + i], name);
    }
    EXPECT_EQ(s.left_out, 0);
    chooser_move(&s, 1000);  // End reaches the last folder
    EXPECT_EQ(s.sel, 600);
    chooser_free(&s);
    EXPECT_EQ(s.count, 0);
}

TEST(LauncherChooser, NamesPastTheBoundKeepTheFirstInNameOrder) {
    struct Case {
        int count, bound, stride;  // names n00.. added in the order i * stride % count
        int kept, left_out;
    } cases[] = {
        {100, 7, 99, 7, 1},   // reverse order: the list is cut back again and again while it fills
        {100, 7, 37, 7, 1},   // scrambled
        {100, 30, 1, 30, 1},  // in order
        {20, 20, 3, 20, 0},   // exactly the bound: nothing is left out
        {5, 20, 2, 5, 0},
    };
    for (const Case &k : cases) {
        ChooserNames l = {};
        char name[16];
        for (int i = 0; i < k.count; ++i) {
            std::snprintf(name, sizeof name, "n%02d", i * k.stride % k.count);
            chooser_names_add(&l, name, k.bound);
        }
        chooser_names_finish(&l, k.bound);
        ASSERT_EQ(l.count, k.kept) << k.count << "/" << k.bound << "/" << k.stride;
        for (int i = 0; i < k.kept; ++i) {
            std::snprintf(name, sizeof name, "n%02d", i);
            EXPECT_STREQ(l.names[i], name) << k.count << "/" << k.bound << "/" << k.stride;
        }
        EXPECT_EQ(l.left_out, k.left_out) << k.count << "/" << k.bound << "/" << k.stride;
        chooser_names_free(&l);
    }
}

TEST(LauncherChooser, AFolderThatCannotBeReadStaysWhereItWasAndSaysWhy) {
    // The folder goes between the listing and the open, which stops opendir
    // for every user, root too: removed, or replaced by a file.
    struct Case {
        const char *name;
        int err;
    } cases[] = {{"gone", ENOENT}, {"now-a-file", ENOTDIR}};
    TestPlace place;
    ASSERT_TRUE(make_dir("top/gone"));
    ASSERT_TRUE(make_dir("top/keep"));
    ASSERT_TRUE(make_dir("top/now-a-file"));
    const std::string top = test_dir() + "/top";
    static ChooserState s;
    s.files = 0;
    ASSERT_EQ(chooser_list(&s, top.c_str()), 0);
    ASSERT_EQ(s.count, 4);  // "..", "gone", "keep", "now-a-file"
    ASSERT_EQ(rmdir((top + "/gone").c_str()), 0);
    ASSERT_EQ(rmdir((top + "/now-a-file").c_str()), 0);
    ASSERT_TRUE(write_file("top/now-a-file", "x"));
    for (const Case &k : cases) {
        const int index = std::strcmp(k.name, "gone") == 0 ? 1 : 3;
        chooser_move(&s, index - s.sel);
        EXPECT_EQ(chooser_open(&s, index), -1) << k.name;
        EXPECT_EQ(std::string(s.dir), top) << k.name;
        EXPECT_EQ(s.count, 4) << k.name;
        EXPECT_STREQ(s.names[index], k.name);
        EXPECT_EQ(s.sel, index) << k.name;
        const std::string msg = s.message;
        const std::string cause = std::string(": ") + std::strerror(k.err);
        EXPECT_EQ(msg.rfind("Cannot read ", 0), 0u) << msg;
        EXPECT_NE(msg.find(k.name), std::string::npos) << msg;
        ASSERT_GE(msg.size(), cause.size());
        EXPECT_EQ(msg.substr(msg.size() - cause.size()), cause) << msg;
        EXPECT_LE(msg.size(), 66u) << msg;
    }
    // A move that works clears the line.
    EXPECT_EQ(chooser_open(&s, 2), 0);
    EXPECT_EQ(std::string(s.dir), top + "/keep");
    EXPECT_STREQ(s.message, "");
    // A name that does not print is spelled there, as in its row.
    ASSERT_TRUE(make_dir("top/keep/x\x1b"));
    ASSERT_EQ(chooser_list(&s, (top + "/keep").c_str()), 0);
    ASSERT_EQ(s.count, 2);
    ASSERT_EQ(rmdir((top + "/keep/x\x1b").c_str()), 0);
    EXPECT_EQ(chooser_open(&s, 1), -1);
    EXPECT_NE(std::string(s.message).find("x\\x1b: "), std::string::npos) << s.message;
    EXPECT_EQ(chooser_open(&s, 0), 0);
    EXPECT_EQ(std::string(s.dir), top);
    chooser_free(&s);
}

// A listing whose read fails part-way is no whole listing: the chooser
// stays where it was, as for a folder that cannot be opened, and its line
// names the folder and the cause, whether the read failed at once or after
// some entries.
int g_reads_left;
struct dirent *failing_next(DIR *dir) {
    if (g_reads_left-- > 0) return readdir(dir);
    errno = EIO;
    return nullptr;
}

TEST(LauncherChooser, AListingWhoseReadFailsStaysWhereItWasAndSaysWhy) {
    TestPlace place;
    for (const char *sub : {"a1", "a2", "a3", "a4"}) ASSERT_TRUE(make_dir(std::string("top/keep/") + sub));
    const std::string top = test_dir() + "/top";
    static ChooserState s;
    s.files = 0;
    ASSERT_EQ(chooser_list(&s, top.c_str()), 0);
    ASSERT_EQ(s.count, 2);  // "..", "keep"
    struct dirent *(*const plain)(DIR *) = g_platform_folder_next;
    for (int reads : {0, 3}) {
        SCOPED_TRACE(reads);
        g_reads_left = reads;
        g_platform_folder_next = failing_next;
        const int opened = chooser_open(&s, 1);
        g_platform_folder_next = plain;
        EXPECT_EQ(opened, -1);
        EXPECT_EQ(std::string(s.dir), top);
        ASSERT_EQ(s.count, 2);
        EXPECT_STREQ(s.names[1], "keep");
        const std::string msg = s.message, cause = std::string(": ") + std::strerror(EIO);
        EXPECT_EQ(msg.rfind("Cannot read ", 0), 0u) << msg;
        EXPECT_NE(msg.find("/top/keep"), std::string::npos) << msg;
        ASSERT_GE(msg.size(), cause.size()) << msg;
        EXPECT_EQ(msg.substr(msg.size() - cause.size()), cause) << msg;
        EXPECT_LE(msg.size(), 66u) << msg;
    }
    // A listing that reads to its end lists the folder.
    EXPECT_EQ(chooser_open(&s, 1), 0);
    EXPECT_EQ(std::string(s.dir), top + "/keep");
    EXPECT_EQ(s.count, 5);
    EXPECT_STREQ(s.message, "");
    chooser_free(&s);
}

// A damaged file system's cause (EUCLEAN, EBADMSG: one not checked after a
// power loss) is said in the chooser's message line with the check it
// needs: a folder whose listing fails as it is opened, and a start folder
// that cannot be listed, where the chooser opens at HOME.
int g_damage;
struct dirent *damaged_next(DIR *) {
    errno = g_damage;
    return nullptr;
}
std::string g_damaged_folder;
DIR *open_damaged(const char *path) {
    if (g_damaged_folder == path) {
        errno = g_damage;
        return nullptr;
    }
    return opendir(path);
}

TEST(LauncherChooser, ADamagedFileSystemsCauseIsSaidWithItsCheck) {
    TestPlace place;
    ASSERT_TRUE(make_dir("top/keep"));
    ASSERT_TRUE(make_dir("home"));
    const std::string top = test_dir() + "/top";
    setenv("HOME", (test_dir() + "/home").c_str(), 1);
    DIR *(*const plain_open)(const char *) = g_platform_folder_open;
    struct dirent *(*const plain_next)(DIR *) = g_platform_folder_next;
    for (const bool start : {false, true})
        for (const int error : {EUCLEAN, EBADMSG}) {
            SCOPED_TRACE(std::string(start ? "the start folder" : "a folder opened") + ": " + std::strerror(error));
            static ChooserState s;
            s.files = 0;
            g_damage = error;
            if (start) {
                g_damaged_folder = top;
                g_platform_folder_open = open_damaged;
                EXPECT_EQ(chooser_list_first(&s, top.c_str()), 0);
                g_platform_folder_open = plain_open;
            } else {
                ASSERT_EQ(chooser_list(&s, top.c_str()), 0);
                g_platform_folder_next = damaged_next;
                EXPECT_EQ(chooser_open(&s, 1), -1);
                g_platform_folder_next = plain_next;
            }
            const std::string msg = s.message;
            const std::string cause = std::string(": ") + std::strerror(error) + "; check the file system";
            EXPECT_EQ(msg.rfind("Cannot read ", 0), 0u) << msg;
            ASSERT_GE(msg.size(), cause.size()) << msg;
            EXPECT_EQ(msg.substr(msg.size() - cause.size()), cause) << msg;
            EXPECT_LE(msg.size(), 66u) << msg;
            chooser_free(&s);
        }
}

// A start or home folder that cannot be listed makes the chooser open at
// the next one (the start folder, HOME, the root folder), its message line
// naming the first that could not be read and why; where the first it tries
// is listed, the line stays empty.
TEST(LauncherChooser, AFolderItCannotOpenAtIsNamedWhereItOpens) {
    TestPlace place;
    ASSERT_TRUE(make_dir("home/inner"));
    ASSERT_TRUE(write_file("a-file", "x"));
    const std::string home = test_dir() + "/home";
    const struct Case {
        const char *what;
        std::string start, home;
        std::string opens, named;  // the folder listed, the folder its line names
        int err;
    } cases[] = {
        {"a start folder not there", test_dir() + "/gone", home, home, "/gone", ENOENT},
        {"a start folder that is a file", test_dir() + "/a-file", home, home, "/a-file", ENOTDIR},
        {"no start, HOME not there", "", test_dir() + "/no-home", "/", "/no-home", ENOENT},
        {"a start folder and HOME not there", test_dir() + "/gone", test_dir() + "/no-home", "/", "/gone", ENOENT},
        // Opened at HOME with no start folder, it has nothing to say.
        {"no start, HOME there", "", home, home, "", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        setenv("HOME", k.home.c_str(), 1);
        static ChooserState s;
        s.files = 0;
        ASSERT_EQ(chooser_list_first(&s, k.start.c_str()), 0);
        EXPECT_EQ(std::string(s.dir), k.opens);
        const std::string msg = s.message;
        if (k.named.empty()) {
            EXPECT_EQ(msg, "");
        } else {
            const std::string cause = std::string(": ") + std::strerror(k.err);
            EXPECT_EQ(msg.rfind("Cannot read ", 0), 0u) << msg;
            EXPECT_NE(msg.find(k.named + cause), std::string::npos) << msg;
            EXPECT_LE(msg.size(), 66u) << msg;
        }
        chooser_free(&s);
    }
}

// Every listing fails, with g_listing_cause.
int g_listing_cause;
DIR *open_no_folder(const char *) {
    errno = g_listing_cause;
    return nullptr;
}

// Where none of the folders it opens at can be listed (the start folder,
// HOME, the root folder), the chooser opens at none: it gives the first it
// tried, as it was given, and the cause of its failure, which its message
// line names too: a start folder not there by its own cause, one there by
// its listing's.
TEST(LauncherChooser, WhereNoFolderCanBeListedItNamesTheFirstItTried) {
    TestPlace place;
    ASSERT_TRUE(make_dir("start"));
    ASSERT_TRUE(make_dir("home"));
    const std::string home = "home";  // relative: the message line names it whole
    const struct Case {
        const char *what;
        const char *start;  // null: none
        const char *home;   // null: not set
        std::string named;
        int err;
    } cases[] = {
        {"a start folder", "start", home.c_str(), "start", EIO},
        {"a start folder not there", "gone", home.c_str(), "gone", ENOENT},
        {"no start folder", nullptr, home.c_str(), home, EIO},
        {"no start folder, HOME empty", nullptr, "", "/", EIO},
        {"no start folder, HOME not set", nullptr, nullptr, "/", EIO},
    };
    g_listing_cause = EIO;
    DIR *(*const plain)(const char *) = g_platform_folder_open;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.home)
            setenv("HOME", k.home, 1);
        else
            unsetenv("HOME");
        static ChooserState s;
        s.files = 0;
        char unread[1024] = "unchanged";
        g_platform_folder_open = open_no_folder;
        errno = 0;
        const int listed = chooser_list_first(&s, k.start, unread, sizeof unread);
        const int cause = errno;
        g_platform_folder_open = plain;
        EXPECT_EQ(listed, -1);
        EXPECT_EQ(cause, k.err);
        EXPECT_EQ(std::string(unread), k.named);
        EXPECT_EQ(s.count, 0);
        EXPECT_EQ(std::string(s.message), "Cannot read " + k.named + ": " + std::strerror(k.err));
        chooser_free(&s);
    }
}

// A HOME that is a relative path lists as it is, and has no folder above
// it that the chooser knows: going up stays there, and the message line
// says why, as going up from a folder it reached below it does at last.
TEST(LauncherChooser, AboveARelativeHomeItStaysAndSaysWhy) {
    TestPlace place;
    ASSERT_TRUE(make_dir("rel/home/inner"));
    setenv("HOME", "rel/home", 1);
    static ChooserState s;
    s.files = 0;
    ASSERT_EQ(chooser_list_first(&s, nullptr), 0);
    EXPECT_EQ(std::string(s.dir), "rel/home");
    EXPECT_STREQ(s.message, "");
    ASSERT_EQ(chooser_open(&s, 0), 0);  // up to "rel"
    EXPECT_EQ(std::string(s.dir), "rel");
    EXPECT_STREQ(s.message, "");
    EXPECT_EQ(chooser_open(&s, 0), -1);
    EXPECT_EQ(std::string(s.dir), "rel");
    ASSERT_EQ(s.count, 2);  // "..", "home"
    EXPECT_STREQ(s.message, "Cannot go up from rel: HOME is a relative path.");
    chooser_free(&s);
}

// The window shows the canvas as the snapshot file does: the section panels'
// fill carries an alpha of EEh, and with blending it would show darker.
uint32_t g_shown_fill;
void read_section_fill(int frame) {
    // At frame 1 the window shows frame 0's picture; the renderer scales the
    // 640x480 canvas to the window, so canvas pixel 25,150 lies at the
    // window's size over 640 x 480 times that.
    if (frame == 1) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(g_launcher_renderer, &w, &h);
        SDL_Rect r = {(int)(25.5 * w / LAUNCHER_W), (int)(150.5 * h / LAUNCHER_H), 1, 1};
        uint32_t px = 0;
        if (SDL_RenderReadPixels(g_launcher_renderer, &r, SDL_PIXELFORMAT_ARGB8888, &px, 4) == 0)
            g_shown_fill = px & 0xFFFFFF;
    }
    push_frame_events(frame);
}

// SDL's offscreen display is 1024 x 768: too small for 1280 x 960.
SDL_Rect g_window_rect;
void read_window_rect(int frame) {
    if (frame == 0) {
        SDL_Window *window = SDL_RenderGetWindow(g_launcher_renderer);
        SDL_GetWindowPosition(window, &g_window_rect.x, &g_window_rect.y);
        SDL_GetWindowSize(window, &g_window_rect.w, &g_window_rect.h);
    }
    push_frame_events(frame);
}

TEST_F(LauncherWindow, OpensAtTheLargestFourThreeSizeTheScreenHolds) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    SDL_Rect usable;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    ASSERT_EQ(usable.w, 1024);
    ASSERT_EQ(usable.h, 768);
    g_window_rect = {-1, -1, 0, 0};
    g_launcher_frame_hook = read_window_rect;
    script.frames = {{}, {}};
    EXPECT_EQ(do2_launcher_run(&config), 0);
    EXPECT_EQ(g_window_rect.w, 1024);
    EXPECT_EQ(g_window_rect.h, 768);
    EXPECT_EQ(g_window_rect.x, 0);
    EXPECT_EQ(g_window_rect.y, 0);
}

TEST(LauncherWindowSize, LargestSizeOfThePicturesShapeThatFits) {
    struct Case {
        int want_w, want_h, min_w, min_h, area_w, area_h;
        int w, h, cut;
    } cases[] = {
        // the launcher: 1280 x 960, at least 640 x 480
        {1280, 960, 640, 480, 1920, 1080, 1280, 960, 0},
        {1280, 960, 640, 480, 1280, 960, 1280, 960, 0},
        {1280, 960, 640, 480, 1024, 768, 1024, 768, 1},
        {1280, 960, 640, 480, 1366, 728, 968, 726, 1},   // a wide screen less its panel
        {1280, 960, 640, 480, 1279, 2000, 1276, 957, 1},
        {1280, 960, 640, 480, 2000, 959, 1276, 957, 1},  // one row short
        {0, 960, 640, 480, 100, 100, 0, 960, 0},         // no size asked for: nothing to fit
        {1280, 0, 640, 480, 100, 100, 1280, 0, 0},
        {1, 1, 1, 1, 0, 0, 1, 1, 1},                     // the smallest size asked for, no area
        {1280, 960, 640, 480, 800, 600, 800, 600, 1},
        {1280, 960, 640, 480, 600, 400, 640, 480, 1},    // never below 640 x 480
        // the game: 320 x 200 or 320 x 240 times the scale, at least twice the picture
        {1280, 800, 640, 400, 1024, 768, 1024, 640, 1},
        {1280, 960, 640, 480, 1024, 700, 932, 699, 1},
        {960, 600, 640, 400, 1024, 768, 960, 600, 0},
        {320, 200, 640, 400, 300, 150, 320, 200, 1},     // the minimum never exceeds the size asked for
    };
    for (const Case &k : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(platform_fit_window(k.want_w, k.want_h, k.min_w, k.min_h, k.area_w, k.area_h, &w, &h), k.cut)
            << k.want_w << "x" << k.want_h << " in " << k.area_w << "x" << k.area_h;
        EXPECT_EQ(w, k.w) << k.want_w << "x" << k.want_h << " in " << k.area_w << "x" << k.area_h;
        EXPECT_EQ(h, k.h) << k.want_w << "x" << k.want_h << " in " << k.area_w << "x" << k.area_h;
    }
}

TEST_F(LauncherWindow, WindowShowsTheSectionFillAsTheSnapshotDoes) {
    g_shown_fill = 0;
    g_launcher_frame_hook = read_section_fill;
    script.frames = {{}, {}, {}};
    EXPECT_EQ(do2_launcher_run(&config), 0);
    ASSERT_EQ(do2_launcher_snapshot("shot.ppm", &config), 0);
    const std::string ppm = read_file("shot.ppm");
    const size_t at = 15 + (150 * 640 + 25) * 3;
    ASSERT_GT(ppm.size(), at + 2);
    const uint32_t snapshot =
        (uint32_t)(uint8_t)ppm[at] << 16 | (uint32_t)(uint8_t)ppm[at + 1] << 8 | (uint8_t)ppm[at + 2];
    EXPECT_EQ(snapshot, 0x07200Cu);
    EXPECT_EQ(g_shown_fill, snapshot);
}

// ---- the in-window chooser as the launcher opens it --------------------------

// The events the chooser finds waiting when it first opens, and what it
// delivered. An Escape follows them, so that a chooser that ignores them
// still ends; a chooser opened again finds only its Escape.
std::vector<SDL_Event> g_chooser_events;
int g_chooser_result;
std::string g_chooser_path;
int g_last_frame;

// What the user does in the chooser, one event once each picture shows, as
// a user who looks before pressing; the chooser then ends on Escape. What
// the chooser left unread is the launcher's: it comes at the launcher's next
// pictures.
std::vector<SDL_Event> g_picture_events;
size_t g_picture_next;
void push_at_picture() {
    if (g_picture_next >= g_picture_events.size()) return;
    SDL_PushEvent(&g_picture_events[g_picture_next++]);
}

int browse_events_then(const char *title, const char *start, char *out, size_t size, std::vector<SDL_Event> events) {
    const size_t users = events.size();
    events.push_back(key(SDLK_ESCAPE));
    g_picture_events = events;
    g_picture_next = 0;
    g_launcher_shown_hook = push_at_picture;
    const int result = native_dialog_browse_folder(title, start, out, size);
    if (g_picture_next < users)
        g_picture_events.resize(users);  // the user's, without the closing Escape
    else
        g_picture_events.clear();
    return result;
}

std::string g_browse_start;  // the folder the last chooser was handed to open at; "" for none
// The events of the choosers opened after the first, one list each, in turn.
std::vector<std::vector<SDL_Event>> g_chooser_later;
int browse_with_events(const char *title, const char *start, char *out, size_t size) {
    ++g_browse_calls;
    g_browse_start = start != nullptr ? start : "";
    const std::vector<SDL_Event> events = g_chooser_events;
    g_chooser_events.clear();
    if (!g_chooser_later.empty()) {
        g_chooser_events = g_chooser_later.front();
        g_chooser_later.erase(g_chooser_later.begin());
    }
    g_chooser_result = browse_events_then(title, start, out, size, events);
    g_chooser_path = g_chooser_result == 0 ? out : "";
    return g_chooser_result;
}

void count_frames(int frame) {
    g_last_frame = frame;
    push_frame_events(frame);
}

// The chooser's list rows start at y 100, 18 pixels apart.
int row_y(int row) { return 100 + 18 * row + 5; }

// An installed game: the six marker files and the 27 programs, whose bytes no
// unpacker takes for a packed program.
void write_installed_game(const std::string &dir) {
    for (const char *f : g_do2_marker_files) ASSERT_TRUE(write_file(dir + "/" + f, "plain"));
    for (const ModuleInfo *m = g_do2_modules; m->name != nullptr; ++m) {
        std::string name = m->name;
        for (char &c : name) c = (char)std::toupper((unsigned char)c);
        ASSERT_TRUE(write_file(dir + "/" + name + ".EXE", "plain"));
    }
}

class LauncherChooserWindow : public LauncherWindow {
  protected:
    void SetUp() override {
        LauncherWindow::SetUp();
        home = test_dir() + "/home";
        ASSERT_TRUE(make_dir(home + "/alpha/inner"));
        ASSERT_TRUE(make_dir(home + "/zeta"));
        write_installed_game(home + "/game");
        setenv("HOME", home.c_str(), 1);  // the chooser starts here; TestPlace puts HOME back
        std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
        g_launcher_browse_folder = browse_with_events;
        g_launcher_frame_hook = count_frames;
        g_chooser_result = 99;
        g_chooser_path.clear();
        g_last_frame = -1;
        g_browse_calls = 0;
        script.frames = {{key(SDLK_RETURN)}, {}};  // Return while not ready opens the chooser
    }
    std::string home;
};

TEST_F(LauncherChooserWindow, KeysChooseAFolderBelowHomeThatIsThenImported) {
    // HOME lists "..", "alpha", "game", "zeta": into alpha, back up, down to
    // game, into it, and Space takes the folder shown.
    g_chooser_events = {key(SDLK_DOWN), key(SDLK_RETURN), key(SDLK_BACKSPACE), key(SDLK_DOWN),
                        key(SDLK_DOWN), key(SDLK_RETURN), key(SDLK_SPACE)};
    EXPECT_EQ(do2_launcher_run(&config), 0);
    EXPECT_EQ(g_chooser_result, 0);
    EXPECT_EQ(g_chooser_path, home + "/game");
    const std::string data = home + "/Library/Application Support/VedAdoror2/game";
    EXPECT_EQ(std::string(config.game_dir), data);
    EXPECT_NE(do2_data_ready(config.game_dir), 0);
    LauncherConfig saved;
    ASSERT_EQ(launcher_config_load(&saved), 0);
    EXPECT_EQ(std::string(saved.game_dir), data);
}

// The folder taken away at the launcher's first frame, after the status
// line named it.
std::string g_taken_away;
void take_away_then_count(int frame) {
    if (frame == 0 && !g_taken_away.empty()) remove_path(g_taken_away);
    count_frames(frame);
}

// Every way the chooser opens, it opens at the game folder while the status
// line names that folder as one the import takes (an installed DOS game, the
// game's installer set; a folder named relative to the working folder by its
// whole path), so that it is taken at once; the other tests of the chooser
// see it open at HOME. The folder the line names is handed to the chooser
// even where it was taken away since: the chooser opens at HOME then, its
// own line naming the folder it could not open at. A chooser opened again,
// after one that was cancelled or whose import of the folder was refused,
// opens there as well, though the status line now says that. Space takes
// the folder the chooser shows.
TEST_F(LauncherChooserWindow, TheChooserOpensAtTheFolderTheStatusLineNames) {
    ASSERT_TRUE(write_file(home + "/set/1.ZZZ", "x"));
    ASSERT_TRUE(write_file(home + "/gone-set/1.ZZZ", "x"));
    write_installed_game("dos");
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const SDL_Event select = click_at(515, 112), required = click_at(300, 437), enter = key(SDLK_RETURN);
    enum Earlier { kNone, kCancelled, kImported };  // a chooser opened before, from the same press
    const struct Case {
        const char *what;
        SDL_Event opens;
        std::string game_dir;
        std::string taken_away;  // removed once the window is open; "" for none
        std::string shown;       // the folder the chooser opens at
        Earlier earlier = kNone;
    } cases[] = {
        {"Return, an installed DOS game", enter, home + "/game", "", home + "/game"},
        {"SELECT GAME FOLDER, an installed DOS game", select, home + "/game", "", home + "/game"},
        {"GAME FILES REQUIRED, the installer set", required, home + "/set", "", home + "/set"},
        {"Return, an installed DOS game named from the working folder", enter, "dos", "",
         std::string(here) + "/dos"},
        {"Return, the installer set taken away while the window is open", enter, home + "/gone-set",
         home + "/gone-set", home},
        {"Return again, the installer set, after a chooser that was cancelled", enter, home + "/set", "",
         home + "/set", kCancelled},
        {"SELECT GAME FOLDER again, an installed DOS game, after a chooser that was cancelled", select,
         home + "/game", "", home + "/game", kCancelled},
        {"Return again, the installer set, after its import was refused", enter, home + "/set", "", home + "/set",
         kImported},
    };
    g_launcher_frame_hook = take_away_then_count;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        launcher_config_defaults(&config);
        std::snprintf(config.game_dir, sizeof config.game_dir, "%s", k.game_dir.c_str());
        Script run;
        run.frames = {{k.opens}, {}};
        if (k.earlier != kNone) run.frames = {{k.opens}, {k.opens}, {}};
        g_script = &run;
        g_taken_away = k.taken_away;
        // The earlier chooser ends on its Escape, or takes the folder it
        // shows, whose import is refused.
        g_chooser_events = {key(SDLK_SPACE)};
        if (k.earlier == kCancelled) g_chooser_events.clear();
        if (k.earlier != kNone) g_chooser_later = {{key(SDLK_SPACE)}};
        g_chooser_path.clear();
        g_browse_start.clear();
        g_browse_calls = 0;
        do2_launcher_run(&config);
        g_chooser_later.clear();
        EXPECT_EQ(g_browse_calls, k.earlier == kNone ? 1 : 2);
        // The set's archive is none: each import of it is refused.
        if (k.earlier == kImported) { EXPECT_EQ(std::string(config.game_dir), k.game_dir); }
        EXPECT_EQ(g_browse_start, k.game_dir);
        EXPECT_EQ(g_chooser_path, k.shown);
        SDL_Quit();
    }
    g_taken_away.clear();
}

// The chooser with every listing failing, as on a file system that cannot
// be read at all.
int browse_no_folder(const char *title, const char *start, char *out, size_t size) {
    DIR *(*const plain)(const char *) = g_platform_folder_open;
    g_platform_folder_open = open_no_folder;
    const int result = browse_with_events(title, start, out, size);
    g_platform_folder_open = plain;
    return result;
}

// A chooser that can open at no folder (the installer set the status line
// names, HOME and the root folder all refused) shows nothing, and the status
// line says which folder could not be read and why, not that the choice was
// cancelled; a damaged file system's cause says that it needs a check. A
// HOME as long as the chooser's result holds, or longer, keeps its end in the
// line. Chosen again while the game is ready, the line is no good news.
TEST_F(LauncherChooserWindow, AChooserThatCanOpenAtNoFolderSaysWhy) {
    ASSERT_TRUE(write_file("set/1.ZZZ", "x"));
    write_game_markers("ready", true);
    ASSERT_TRUE(make_dir("short-home"));
    const std::string end = "/end-of-home";
    const std::string long_home = "/" + std::string(600, 'h') + end,
                      home_512 = "/" + std::string(512 - 1 - end.size(), 'h') + end, short_home = "short-home";
    const std::string shown_end = "Cannot read ..." + std::string(25, 'h') + end + ": Input/output error.";
    const SDL_Event enter = key(SDLK_RETURN), select = click_at(515, 112);
    const struct Case {
        int cause;
        const char *game_dir;
        const std::string *home;  // null: the fixture's
        SDL_Event opens;
        std::string line;
    } cases[] = {
        {EIO, "set", nullptr, enter, "Cannot read set: Input/output error."},
        {EUCLEAN, "set", nullptr, enter, "Cannot read set: Structure needs cleaning; check the file system."},
        {EIO, "no-such-folder", &long_home, enter, shown_end},
        {EIO, "no-such-folder", &home_512, enter, shown_end},
        {EIO, "ready", &short_home, select, "Cannot read short-home: Input/output error."},
    };
    g_launcher_browse_folder = browse_no_folder;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        g_listing_cause = k.cause;
        setenv("HOME", k.home ? k.home->c_str() : home.c_str(), 1);
        std::snprintf(config.game_dir, sizeof config.game_dir, "%s", k.game_dir);
        Script run;
        run.frames = {{k.opens}, {}, {}};
        g_script = &run;
        g_browse_calls = 0;
        EXPECT_EQ(do2_launcher_run(&config), 0);
        EXPECT_EQ(g_browse_calls, 1);
        EXPECT_EQ(g_chooser_result, CHOOSER_UNREAD);
        EXPECT_STREQ(config.game_dir, k.game_dir);
        EXPECT_EQ(status_area(run.status_pixels), status_area(status_line_of(config, k.line.c_str())));
        SDL_Quit();
    }
}

TEST_F(LauncherChooserWindow, MouseSelectsOpensAndTakesTheFolder) {
    g_chooser_events = {
        click_at(100, row_y(2)),     // selects "game"
        click_at(100, row_y(2)),     // a click on the selected row opens it
        click_at(100, 400),          // "USE THIS FOLDER"
    };
    do2_launcher_run(&config);
    EXPECT_EQ(g_chooser_result, 0);
    EXPECT_EQ(g_chooser_path, home + "/game");
    EXPECT_NE(do2_data_ready(config.game_dir), 0);
}

TEST_F(LauncherChooserWindow, DoubleClickOpensARowThatWasNotSelected) {
    g_chooser_events = {click_at(100, row_y(3)), click_at(100, row_y(3), 2), click_at(100, 400)};
    do2_launcher_run(&config);
    EXPECT_EQ(g_chooser_result, 0);
    EXPECT_EQ(g_chooser_path, home + "/zeta");
}

// Escape and CANCEL choose nothing, and what follows them is the
// launcher's: a Space opens the chooser again, and the second press of a
// double press on CANCEL, which lands on HARD CUT below it, acts on nothing.
TEST_F(LauncherChooserWindow, EscapeAndCancelChooseNothing) {
    const struct Case {
        const char *what;
        std::vector<SDL_Event> events;
        int opened;  // times the chooser opened
    } cases[] = {
        {"Escape, then Space", {key(SDLK_DOWN), key(SDLK_ESCAPE), key(SDLK_SPACE)}, 2},
        {"CANCEL, then Space", {click_at(500, 400), key(SDLK_SPACE)}, 2},
        {"a double press on CANCEL", {click_at(460, 400), click_at(460, 400, 2)}, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        config.stage_fade = 1;
        g_chooser_events = k.events;
        g_browse_calls = 0;
        EXPECT_EQ(do2_launcher_run(&config), 0);
        EXPECT_EQ(g_chooser_result, -1);
        EXPECT_EQ(g_browse_calls, k.opened);
        EXPECT_EQ(config.stage_fade, 1);
        EXPECT_STREQ(config.game_dir, "no-such-folder");
        SDL_Quit();
    }
}

// A press acts in the window and on the listing that were shown when it
// began: once the first press of a double press has opened or closed the
// chooser or opened a folder, its later presses act on nothing, whatever
// now lies under them. A double press on a row opens that row once.
TEST_F(LauncherChooserWindow, TheLaterPressesOfADoublePressActOnNothingOnceTheViewChanged) {
    // HOME lists "..", "alpha", "game", "zeta"; alpha holds "inner". Under
    // "USE THIS FOLDER" lies FADE OUT; "SELECT GAME FOLDER..." lies over the
    // chooser's first row, "..", which is highlighted as the chooser opens.
    const std::vector<std::vector<SDL_Event>> by_return = {{key(SDLK_RETURN)}, {}};
    const struct Case {
        const char *what;
        std::vector<std::vector<SDL_Event>> frames;  // the launcher's
        std::vector<SDL_Event> chooser;              // what the chooser finds
        std::string path;                            // what it delivers
    } cases[] = {
        {"a double press on USE THIS FOLDER", by_return, {click_at(200, 400), click_at(200, 400, 2)}, home},
        {"a double press on SELECT GAME FOLDER...",
         {{click_at(515, 112)}, {}},
         {click_at(515, 112, 2), key(SDLK_SPACE)},
         home},
        {"a double press on the highlighted \"..\"",
         by_return,
         {click_at(100, row_y(0)), click_at(100, row_y(0), 2), key(SDLK_SPACE)},
         test_dir()},
        {"a double press on the highlighted \"alpha\"",
         by_return,
         {key(SDLK_DOWN), click_at(100, row_y(1)), click_at(100, row_y(1), 2), key(SDLK_SPACE)},
         home + "/alpha"},
        {"a triple press on \"alpha\", not highlighted",
         by_return,
         {click_at(100, row_y(1)), click_at(100, row_y(1), 2), click_at(100, row_y(1), 3), key(SDLK_SPACE)},
         home + "/alpha"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        launcher_config_defaults(&config);
        std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
        config.stage_fade = 0;
        script.frames = k.frames;
        g_chooser_events = k.chooser;
        g_browse_calls = 0;
        g_chooser_result = 99;
        EXPECT_EQ(do2_launcher_run(&config), 0);
        EXPECT_EQ(g_browse_calls, 1);
        EXPECT_EQ(g_chooser_result, 0);
        EXPECT_EQ(g_chooser_path, k.path);
        EXPECT_EQ(config.stage_fade, 0);
        SDL_Quit();
        remove_path(home + "/Library");  // the data folder's place, which an import makes
    }
}

TEST_F(LauncherChooserWindow, HeldKeysMoveTheSelectionButOpenNothing) {
    // HOME lists "..", "alpha", "game", "zeta"; "game" holds no folder.
    const struct Case {
        std::vector<SDL_Event> events;
        std::string path;
    } cases[] = {
        {{key(SDLK_DOWN), key(SDLK_DOWN, 1), key(SDLK_RETURN), key(SDLK_RETURN, 1), key(SDLK_BACKSPACE, 1),
          key(SDLK_SPACE, 1), key(SDLK_ESCAPE, 1), key(SDLK_SPACE)},
         home + "/game"},
        // The import above made HOME's data folder: only ".." keeps its row.
        {{key(SDLK_RETURN, 1), key(SDLK_RETURN, 1), key(SDLK_BACKSPACE, 1), key(SDLK_SPACE)}, home},
    };
    for (const Case &k : cases) {
        g_chooser_events = k.events;
        g_chooser_result = 99;
        do2_launcher_run(&config);
        EXPECT_EQ(g_chooser_result, 0);
        EXPECT_EQ(g_chooser_path, k.path);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
    }
}

// The chooser reads the pointer's moves itself. Here the pointer moves onto
// "FADE OUT" while the chooser is open, and the chooser ends on Escape.
int g_browse_moves;
int browse_after_moving(const char *title, const char *start, char *out, size_t size) {
    ++g_browse_moves;
    SDL_Window *window = SDL_RenderGetWindow(g_launcher_renderer);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // Canvas 200, 396 in window pixels: the window is larger than the canvas.
    SDL_WarpMouseInWindow(window, 200 * w / LAUNCHER_W, 396 * h / LAUNCHER_H);
    return browse_events_then(title, start, out, size, {});
}

TEST_F(LauncherChooserWindow, ClickAfterTheChooserActsWhereThePointerIsNow) {
    config.stage_fade = 0;
    g_browse_moves = 0;
    g_launcher_browse_folder = browse_after_moving;
    g_launcher_frame_hook = push_frame_events;
    // Onto "SELECT GAME FOLDER...", press; then, without a motion event, press
    // where the pointer now is.
    script.frames = {{motion(515, 112)}, {click_at(515, 112)}, {}, {click_at(200, 396)}, {}};
    EXPECT_EQ(do2_launcher_run(&config), 0);
    EXPECT_EQ(g_browse_moves, 1);
    EXPECT_EQ(config.stage_fade, 1);
}

// A row opens on a later press of a run of presses only where the run
// began: two quick presses on two rows (SDL counts them as a double press)
// select the second row. HOME lists "..", "alpha", "game", "zeta"; Space
// takes the folder shown.
TEST_F(LauncherChooserWindow, ADoublePressOpensOnlyTheRowItWasMadeOn) {
    const struct Case {
        const char *what;
        std::vector<SDL_Event> chooser;
        std::string path;
    } cases[] = {
        {"a press on alpha, then one on zeta counted as its double",
         {click_at(100, row_y(1)), click_at(100, row_y(3), 2), key(SDLK_SPACE)}, home},
        {"a press on alpha, then two on zeta counted as its double and triple",
         {click_at(100, row_y(1)), click_at(100, row_y(3), 2), click_at(100, row_y(3), 3), key(SDLK_SPACE)},
         home + "/zeta"},
        {"a press on game's top line, then one on alpha's bottom line counted as its double",
         {click_at(100, 100 + 18 * 2), click_at(100, 100 + 18 * 2 - 1, 2), key(SDLK_SPACE)}, home},
        {"a double press on alpha after the selection moved away from it",
         {click_at(100, row_y(1)), key(SDLK_DOWN), click_at(100, row_y(1), 2), key(SDLK_SPACE)}, home + "/alpha"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        g_chooser_events = k.chooser;
        g_chooser_result = 99;
        EXPECT_EQ(do2_launcher_run(&config), 0);
        EXPECT_EQ(g_chooser_result, 0);
        EXPECT_EQ(g_chooser_path, k.path);
        std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
        SDL_Quit();
        remove_path(home + "/Library");  // the data folder's place, which an import makes
    }
}

// Two folders whose names differ only in the middle look alike in their
// rows; the highlighted one's whole name is shown in a box over the rows
// below it, and a press on the box opens the highlighted folder, not the
// row the box covers.
TEST_F(LauncherChooserWindow, APressOnTheWholeNameBoxOpensTheHighlightedFolder) {
    const std::string x = std::string(40, 'A') + "X" + std::string(59, 'B');
    const std::string y = std::string(40, 'A') + "Y" + std::string(59, 'B');
    ASSERT_TRUE(make_dir(home + "/" + x));
    ASSERT_TRUE(make_dir(home + "/" + y));
    // HOME lists "..", the two long names, "alpha", "game", "zeta". The
    // second long name's box lies under its row, over "alpha" and "game".
    g_chooser_events = {key(SDLK_DOWN), key(SDLK_DOWN), click_at(100, row_y(3) + 2), key(SDLK_SPACE)};
    do2_launcher_run(&config);
    EXPECT_EQ(g_chooser_result, 0);
    EXPECT_EQ(g_chooser_path, home + "/" + y);
}

// A folder dropped on the window while the chooser is open is the choice:
// the chooser closes and the import runs, as for a drop on the launcher.
SDL_Event drop_of(const std::string &path) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path.c_str());  // the chooser releases it with SDL_free
    return e;
}

TEST_F(LauncherChooserWindow, AFolderDroppedOnTheChooserIsTheChoice) {
    SDL_Event text{};
    text.type = SDL_DROPTEXT;
    text.drop.file = SDL_strdup("some text");
    g_chooser_events = {key(SDLK_DOWN), text, drop_of(home + "/game")};
    EXPECT_EQ(do2_launcher_run(&config), 0);
    EXPECT_EQ(g_chooser_result, 0);
    EXPECT_EQ(g_chooser_path, home + "/game");
    EXPECT_EQ(std::string(config.game_dir), home + "/Library/Application Support/VedAdoror2/game");
    EXPECT_NE(do2_data_ready(config.game_dir), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // the Escape the chooser left unread
}

TEST_F(LauncherChooserWindow, ClosingTheWindowInTheChooserEndsTheLauncher) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    g_chooser_events = {quit};
    script.frames = std::vector<std::vector<SDL_Event>>(20);
    script.frames[0] = {key(SDLK_RETURN)};
    EXPECT_EQ(do2_launcher_run(&config), 0);
    EXPECT_EQ(g_chooser_result, -1);
    // The close the chooser puts back is read by one of the next frames (the
    // rest of the chooser's last poll comes first), long before the script's
    // own quit.
    EXPECT_LE(g_last_frame, 3);
}

// What is pressed or typed before the picture that follows a change of what
// the window shows acts on nothing: before the chooser's first picture, before
// the picture of each listing (a folder opened by a press, by Return, by
// Backspace), and before the launcher's picture once the chooser has closed.
// Each group of events comes at once as a picture shows, the first with the
// chooser's first picture; the groups go on at the launcher's pictures, and
// after the last one each picture gets an Escape, which ends a chooser and
// then the launcher.
std::vector<SDL_Event> g_before_chooser;
std::vector<std::vector<SDL_Event>> g_at_pictures;
size_t g_at_picture;
void push_group_at_picture() {
    if (g_at_picture >= g_at_pictures.size()) {
        SDL_Event esc = key(SDLK_ESCAPE);
        SDL_PushEvent(&esc);
        return;
    }
    for (SDL_Event e : g_at_pictures[g_at_picture]) SDL_PushEvent(&e);
    ++g_at_picture;
}

int browse_pressed_early(const char *title, const char *start, char *out, size_t size) {
    ++g_browse_calls;
    for (SDL_Event e : g_before_chooser) SDL_PushEvent(&e);
    g_before_chooser.clear();
    g_launcher_shown_hook = push_group_at_picture;
    g_chooser_result = native_dialog_browse_folder(title, start, out, size);
    g_chooser_path = g_chooser_result == 0 ? out : "";
    return g_chooser_result;
}

TEST_F(LauncherChooserWindow, WhatIsPressedBeforeThePictureOfAChangeActsOnNothing) {
    // HOME lists "..", "alpha", "game", "zeta"; alpha lists "..", "inner".
    // CANCEL lies at 460, 400; FADE OUT lies under "USE THIS FOLDER".
    const SDL_Event on_row1 = click_at(100, row_y(1)), twice_on_row1 = click_at(100, row_y(1), 2);
    const SDL_Event on_fade_out = click_at(200, 396);
    const struct Case {
        const char *what;
        std::vector<SDL_Event> before;               // queued before the chooser opens
        std::vector<std::vector<SDL_Event>> groups;  // at each picture from the chooser's first
        int result;                                  // the chooser's
        std::string path;
        int opened;      // times the chooser opened
        int stage_fade;  // 0 before
    } cases[] = {
        {"a press on CANCEL before the chooser's first picture", {click_at(460, 400)}, {{key(SDLK_SPACE)}}, 0, home,
         1, 0},
        {"Escape before the chooser's first picture", {key(SDLK_ESCAPE)}, {{key(SDLK_SPACE)}}, 0, home, 1, 0},
        {"a double press on alpha, and one on the row below before alpha's listing shows",
         {},
         {{on_row1, twice_on_row1, on_row1, twice_on_row1}, {key(SDLK_SPACE)}},
         0,
         home + "/alpha",
         1,
         0},
        {"Down and Return opening alpha, then again before its listing shows",
         {},
         {{key(SDLK_DOWN), key(SDLK_RETURN), key(SDLK_DOWN), key(SDLK_RETURN)}, {key(SDLK_SPACE)}},
         0,
         home + "/alpha",
         1,
         0},
        {"Return behind the Backspace that lists the folder above",
         {},
         {{key(SDLK_BACKSPACE), key(SDLK_RETURN)}, {key(SDLK_SPACE)}},
         0,
         test_dir(),
         1,
         0},
        {"a press on FADE OUT behind the Escape that closes the chooser", {}, {{key(SDLK_ESCAPE), on_fade_out}, {}},
         -1, "", 1, 0},
        {"Space behind the Escape that closes the chooser", {}, {{key(SDLK_ESCAPE), key(SDLK_SPACE)}, {}}, -1, "",
         1, 0},
        {"a press on FADE OUT once the launcher's picture is back", {}, {{key(SDLK_ESCAPE)}, {on_fade_out}}, -1, "",
         1, 1},
    };
    g_launcher_browse_folder = browse_pressed_early;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        launcher_config_defaults(&config);
        std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
        config.stage_fade = 0;
        script.frames = std::vector<std::vector<SDL_Event>>(8);
        script.frames[0] = {key(SDLK_RETURN)};
        g_before_chooser = k.before;
        g_at_pictures = k.groups;
        g_at_picture = 0;
        g_browse_calls = 0;
        g_chooser_result = 99;
        g_chooser_path.clear();
        EXPECT_EQ(do2_launcher_run(&config), 0);
        g_launcher_shown_hook = nullptr;
        EXPECT_EQ(g_browse_calls, k.opened);
        EXPECT_EQ(g_chooser_result, k.result);
        EXPECT_EQ(g_chooser_path, k.path);
        EXPECT_EQ(config.stage_fade, k.stage_fade);
        SDL_Quit();
        remove_path(home + "/Library");  // the data folder's place, which an import makes
        remove_path("launcher-test.ini");
    }
}

// What is pressed or typed before the launcher's first picture acts on
// nothing: a press on PC SPEAKER and Return (which opens the chooser while
// the game is not ready) made as the window is being made.
int shows_after_presses() {
    SDL_Event press = click_at(250, 190), enter = key(SDLK_RETURN);
    SDL_PushEvent(&press);
    SDL_PushEvent(&enter);
    return 1;
}

TEST_F(LauncherWindow, WhatIsPressedBeforeTheFirstPictureActsOnNothing) {
    std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
    g_launcher_video_shows = shows_after_presses;
    g_launcher_browse_folder = fake_browse;
    g_browse_calls = 0;
    script.frames = {{}, {}};
    EXPECT_EQ(do2_launcher_run(&config), 0);
    EXPECT_EQ(config.music_device, 0) << "the press made before the first picture acted";
    EXPECT_EQ(g_browse_calls, 0) << "Return typed before the first picture opened the chooser";
}

// ---- the import step with its progress frame --------------------------------

// What is pressed while the import's panel shows acts on nothing: a press on
// the bottom button, which read "[ GAME FILES REQUIRED ]" when it was made,
// or Return, waiting in the queue while the import ran, starts no game once
// the import has made the game ready; one read after the import acts.
std::string g_import_source;
std::vector<SDL_Event> g_during_import;
int browse_then_queue(const char *, const char *, char *out, size_t size) {
    ++g_browse_calls;
    std::snprintf(out, size, "%s", g_import_source.c_str());
    for (SDL_Event e : g_during_import) SDL_PushEvent(&e);
    return 0;
}

TEST_F(LauncherWindow, WhatIsPressedDuringAnImportActsOnNothing) {
    const std::string home = test_dir() + "/home";
    setenv("HOME", home.c_str(), 1);
    g_import_source = test_dir() + "/inst";
    write_installed_game(g_import_source);
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = const_cast<char *>(g_import_source.c_str());
    const SDL_Event on_launch = click_at(300, 437), enter = key(SDLK_RETURN);
    const struct Case {
        const char *what;
        std::vector<std::vector<SDL_Event>> frames;
        std::vector<SDL_Event> during;  // queued as the chosen folder's import begins
        int result;
    } cases[] = {
        {"a press on the bottom button behind a drop", {{drop, on_launch}, {}}, {}, 0},
        {"Return behind a drop", {{drop, enter}, {}}, {}, 0},
        {"a press on the bottom button during the chosen folder's import", {{enter}, {}, {}}, {on_launch}, 0},
        {"Return during the chosen folder's import", {{click_at(515, 112)}, {}, {}}, {enter}, 0},
        {"a press on the bottom button read after the import", {{drop}, {on_launch}, {}}, {}, 1},
    };
    g_launcher_browse_folder = browse_then_queue;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        launcher_config_defaults(&config);
        std::snprintf(config.game_dir, sizeof config.game_dir, "no-such-folder");
        Script run;
        run.frames = k.frames;
        g_script = &run;
        g_during_import = k.during;
        EXPECT_EQ(do2_launcher_run(&config), k.result);
        EXPECT_NE(do2_data_ready(config.game_dir), 0) << "the import did not make the game ready";
        SDL_Quit();
        remove_path(home + "/Library");  // the data folder's place, which an import makes
        remove_path("launcher-test.ini");
    }
}

TEST_F(LauncherWindow, ImportShowsItsFrameThenTheImportsMessage) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    SDL_Window *window = SDL_CreateWindow("import", 0, 0, LAUNCHER_W, LAUNCHER_H, 0);
    ASSERT_NE(window, nullptr);
    SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, 0);
    ASSERT_NE(renderer, nullptr);
    SDL_Texture *texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, LAUNCHER_W, LAUNCHER_H);
    ASSERT_NE(texture, nullptr);
    std::vector<uint32_t> canvas(LAUNCHER_W * LAUNCHER_H, 0xFF123456);

    // An import makes the configured folder ready; a later failed import
    // keeps that folder and its readiness and shows the import's message.
    const std::string home = test_dir() + "/home";
    setenv("HOME", home.c_str(), 1);
    write_installed_game("inst");
    LauncherStatus status{};
    status.ready = 0;
    ASSERT_EQ(import_folder("inst", &config, &status, renderer, texture, canvas.data()), 0);
    EXPECT_STREQ(status.text, "Installed game imported - ready for launch.");
    EXPECT_EQ(status.ready, 1);
    const std::string data = std::string(config.game_dir);
    EXPECT_EQ(data, home + "/Library/Application Support/VedAdoror2/game");

    // A folder that holds no game, or a single file: the status line as it
    // was, and one line on standard error naming it and what either kind of
    // source holds.
    ASSERT_TRUE(write_file("nogame/README.TXT", "not a game"));
    ASSERT_TRUE(write_file("plain.txt", "not a game"));
    const std::string holds =
        ": an installed game holds DO2.EXE, ST1.EXE, ST63.EXE, JEX2.DAT, JEX2.FON and STAGE1.DAT; an installer set "
        "holds 1.ZZZ, 2.ZZZ, 3.ZZZ, 4.ZZZ, 5.ZZZ, 6.ZZZ, E.ZZZ, V.ZZZ, JEX2.FON and JM.REF\n";
    for (const char *source : {"nogame", "plain.txt"}) {
        std::fill(canvas.begin(), canvas.end(), 0xFF123456);
        testing::internal::CaptureStderr();
        ASSERT_EQ(import_folder(source, &config, &status, renderer, texture, canvas.data()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("do2: no game in ") + source + holds);
        EXPECT_STREQ(status.text, "No game there: select its installer set (1.ZZZ ...) or installed folder.");
    }
    EXPECT_EQ(status.ready, 1);
    EXPECT_EQ(std::string(config.game_dir), data);
    LauncherConfig saved;
    ASSERT_EQ(launcher_config_load(&saved), 0);
    EXPECT_EQ(std::string(saved.game_dir), data);

    // The progress frame over the last picture: the panel, its text, and the
    // picture around it untouched.
    auto at = [&](int x, int y) { return canvas[(size_t)y * LAUNCHER_W + x]; };
    EXPECT_EQ(at(120, 200), 0xFFFFD21Eu);
    EXPECT_EQ(at(519, 259), 0xFFFFD21Eu);
    EXPECT_EQ(at(121, 201), 0xFF0A2410u);
    EXPECT_EQ(at(119, 200), 0xFF123456u);
    int gold = 0;
    for (int y = 222; y < 238; ++y)
        for (int x = 200; x < 200 + 23 * 8; ++x) gold += at(x, y) == 0xFFFFD21Eu;
    EXPECT_GT(gold, 100);

    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

const uint32_t GOLD = 0xFFFFD21E, BRIGHT = 0xFF7CFF5A;

// The colours, gold and bright, that the status line's text shows in the
// launcher's picture for the status.
std::vector<uint32_t> status_colours(const LauncherConfig &cfg, const LauncherStatus &status) {
    std::vector<uint32_t> canvas(LAUNCHER_W * LAUNCHER_H);
    LauncherButton b[LAUNCHER_BUTTONS];
    launcher_buttons_fill(b, status.ready);
    LauncherStar stars[LAUNCHER_STARS] = {};
    draw(canvas.data(), &cfg, &status, b, 0, stars);
    std::vector<uint32_t> seen;
    for (uint32_t colour : {GOLD, BRIGHT})
        for (int y = 128; y < 144 && (seen.empty() || seen.back() != colour); ++y)
            for (int x = 30; x < 638; ++x)
                if (canvas[(size_t)y * LAUNCHER_W + x] == colour) {
                    seen.push_back(colour);
                    break;
                }
    return seen;
}

// Where the import's message meets a save that did not keep the settings: a
// failed import keeps its own message; after an import that succeeded, the
// save's line takes the place of the import's, unless the import's line says
// what of it failed (a file passed over, a staging folder left that could not
// be removed), which the user acts on first: it stays. A save that fails is
// named once on standard error, by its own line, whichever the status line
// shows. Only a line that says the game is ready, with nothing failed, is
// drawn in the success colour.
// The staging folder left: a swap by two renames (the exchange refused)
// whose staging folder's flushes fail from the second on, after the rename
// into its place and before its removal.
int g_stage_flushes;
int fail_stage_flush(const char *folder) { return ++g_stage_flushes > 1 ? EIO : platform_flush_folder(folder); }
int refuse_exchange_here(const char *, const char *) {
    errno = EINVAL;
    return -1;
}

TEST_F(LauncherWindow, AnImportsMessageMeetsTheSavesLine) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    SDL_Window *window = SDL_CreateWindow("import", 0, 0, LAUNCHER_W, LAUNCHER_H, 0);
    ASSERT_NE(window, nullptr);
    SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, 0);
    ASSERT_NE(renderer, nullptr);
    SDL_Texture *texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, LAUNCHER_W, LAUNCHER_H);
    ASSERT_NE(texture, nullptr);
    std::vector<uint32_t> canvas(LAUNCHER_W * LAUNCHER_H);
    const std::string skipped = "Imported, but skipped EXTRA.DAT: not a regular file.";
    struct Case {
        const char *what;
        const char *source;
        const char *home;       // below the case's folder
        bool save_fails;        // the settings' place is under a file standing as a folder
        std::string status;     // for a staging folder left: how it begins
        int saved;
        bool imported;
        uint32_t colour;  // of the status line: the success colour only for a message of success
        bool left = false;      // a second import, whose staging folder's flush before its removal fails
        bool aside = false;     // a staging folder set aside stands beside the data folder
    } const cases[] = {
        {"imported, the save fails", "inst", "home", true, "Cannot save launcher-test.ini: Not a directory.", -1, true,
         GOLD},
        {"not imported, the save fails", "plain.txt", "home", true,
         "No game there: select its installer set (1.ZZZ ...) or installed folder.", -1, false, GOLD},
        {"imported into a folder whose name holds a line feed", "inst", "home\nnext", false,
         "The game folder's name cannot be kept in the settings.", CONFIG_SAVED_WITHOUT_GAME_DIR, true, GOLD},
        {"imported, saved", "inst", "home", false, "Installed game imported - ready for launch.", 0, true, BRIGHT},
        {"imported, a file passed over, saved", "inst-fifo", "home", false, skipped, 0, true, GOLD},
        {"imported, a file passed over, the save fails", "inst-fifo", "home", true, skipped, -1, true, GOLD},
        {"imported, a staging folder left, saved", "inst", "home", false, "Left over: ", 0, true, GOLD, true},
        {"imported, a staging folder left, the save fails", "inst", "home", true, "Left over: ", -1, true, GOLD, true},
        // A folder set aside beside it is said in place of "ready", as the
        // next start says it; the save's trouble comes first.
        {"imported beside a folder set aside, saved", "inst", "home", false,
         "game.import-Ab12Cd.set-aside by game: check disk, move yours, delete.", 0, true, GOLD, false, true},
        {"imported beside a folder set aside, the save fails", "inst", "home", true,
         "Cannot save launcher-test.ini: Not a directory.", -1, true, GOLD, false, true},
    };
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string dir = place.folder + "/case" + std::to_string(n++);
        ASSERT_TRUE(make_dir(dir));
        ASSERT_EQ(chdir(dir.c_str()), 0);
        const std::string home = dir + "/" + k.home;
        setenv("HOME", home.c_str(), 1);
        if (k.save_fails) {
            ASSERT_EQ(symlink("missing.ini", "launcher-test.ini"), 0);  // the working folder is no place for them
            ASSERT_TRUE(write_file(home + "/Library/Application Support/LauncherTest", "a file"));
        }
        write_installed_game("inst");
        write_installed_game("inst-fifo");
        ASSERT_EQ(mkfifo("inst-fifo/EXTRA.DAT", 0644), 0);
        ASSERT_TRUE(write_file("plain.txt", "not a game"));
        if (k.aside) {
            ASSERT_TRUE(make_dir(home + "/Library/Application Support/VedAdoror2/game.import-Ab12Cd.set-aside"));
        }
        launcher_config_use("launcher-test.ini", "LauncherTest");
        launcher_config_defaults(&config);
        LauncherStatus status{};
        int (*const plain_flush)(const char *) = g_do2_stage_flush;
        int (*const plain_exchange)(const char *, const char *) = g_do2_folder_exchange;
        testing::internal::CaptureStderr();
        if (k.left) {
            import_folder(k.source, &config, &status, renderer, texture, canvas.data());
            g_stage_flushes = 0;
            g_do2_stage_flush = fail_stage_flush;
            g_do2_folder_exchange = refuse_exchange_here;
        }
        const int saved = import_folder(k.source, &config, &status, renderer, texture, canvas.data());
        g_do2_stage_flush = plain_flush;
        g_do2_folder_exchange = plain_exchange;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(saved, k.saved) << err;
        if (k.left) {
            // A start meanwhile would show the line of what was left, as no
            // success either.
            LauncherStatus start{};
            launcher_status_look(&start, config.game_dir);
            EXPECT_STREQ(start.text, status.text);
            EXPECT_EQ(status_colours(config, start), std::vector<uint32_t>{GOLD});
            EXPECT_EQ(std::string(status.text).rfind(k.status, 0), 0u) << status.text;
            const std::string text = status.text, end = ": Input/output error; check the disk.";
            EXPECT_TRUE(text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
                << text;
        } else {
            EXPECT_EQ(std::string(status.text), k.status);
        }
        if (k.aside) {
            LauncherStatus start{};
            launcher_status_look(&start, config.game_dir);
            EXPECT_STREQ(start.text, "game.import-Ab12Cd.set-aside by game: check disk, move yours, delete.");
            EXPECT_EQ(status_colours(config, start), std::vector<uint32_t>{GOLD});
            // Gone, it is said no more.
            remove_path(home + "/Library/Application Support/VedAdoror2/game.import-Ab12Cd.set-aside");
            do2_data_repair_at_start();
            EXPECT_EQ(do2_data_aside(), nullptr);
        }
        EXPECT_EQ(status_colours(config, status), std::vector<uint32_t>{k.colour});
        // A save that fails is named once on standard error, whatever the
        // status line shows: by the save's own line.
        const std::string save_said = "do2: could not write " + dir + "/" + k.home +
                                      "/Library/Application Support/LauncherTest/launcher-test.ini; it is left as it "
                                      "was: Not a directory\n";
        size_t named = 0;
        for (size_t at = 0; (at = err.find(save_said, at)) != std::string::npos; ++at) ++named;
        EXPECT_EQ(named, k.save_fails ? 1u : 0u) << err;
        EXPECT_EQ(err.find("Cannot save"), std::string::npos) << err;
        const std::string data = home + "/Library/Application Support/VedAdoror2/game";
        EXPECT_EQ(std::string(config.game_dir), k.imported ? data : "jex-mivane");
        EXPECT_EQ(status.ready, k.imported ? 1 : 0);
        if (!k.save_fails) {
            LauncherConfig back;
            ASSERT_EQ(launcher_config_load(&back), 0);
            EXPECT_EQ(std::string(back.game_dir), k.saved == 0 ? data : "jex-mivane");
        }
    }
    ASSERT_EQ(chdir(place.folder.c_str()), 0);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

// A folder whose entries cannot be looked at (here links that loop; for a
// user other than root, a folder that may be listed but not entered) shows
// no entry: the chooser's line says why, where a folder that holds one
// entry to show, or only a link naming nothing, shows no line. The line
// shortens the folder's path by characters: a folder named in letters
// outside ASCII keeps as many characters as one named in ASCII.
TEST(LauncherChooser, AFolderWhoseEntriesCannotBeLookedAtSaysWhy) {
    TestPlace place;
    struct Case {
        const char *folder;
        const char *cause;  // null: no line
    } const cases[] = {
        {"loops", "Too many levels of symbolic links"},
        {"J\xC3\xABx-Miv\xC3\xA2ne-loops", "Too many levels of symbolic links"},  // 16 characters, 18 bytes
        {"loops-and-a-folder", nullptr},
        {"dangling", nullptr},
    };
    for (const char *loops : {"loops", "J\xC3\xABx-Miv\xC3\xA2ne-loops"}) {
        ASSERT_TRUE(make_dir(loops));
        ASSERT_EQ(symlink("a", (std::string(loops) + "/b").c_str()), 0);
        ASSERT_EQ(symlink("b", (std::string(loops) + "/a").c_str()), 0);
    }
    ASSERT_TRUE(make_dir("loops-and-a-folder/real"));
    ASSERT_EQ(symlink("self", "loops-and-a-folder/self"), 0);
    ASSERT_TRUE(make_dir("dangling"));
    ASSERT_EQ(symlink("nowhere", "dangling/link"), 0);
    for (const Case &k : cases) {
        static ChooserState s;
        s.files = 0;
        const std::string dir = test_dir() + "/" + k.folder;
        ASSERT_EQ(chooser_list(&s, dir.c_str()), 0) << k.folder;
        if (k.cause == nullptr) {
            EXPECT_STREQ(s.message, "") << k.folder;
            continue;
        }
        EXPECT_EQ(s.count, 1) << k.folder;  // ".." only
        const std::string msg = s.message, cause = std::string(": ") + k.cause;
        EXPECT_EQ(msg.rfind("Cannot read ", 0), 0u) << msg;
        ASSERT_GE(msg.size(), cause.size()) << msg;
        EXPECT_EQ(msg.substr(msg.size() - cause.size()), cause) << msg;
        EXPECT_NE(msg.find(k.folder), std::string::npos) << msg;
        EXPECT_LE(retro_utf8_length(msg.c_str()), 66) << msg;
        chooser_free(&s);
    }
}

}  // namespace
