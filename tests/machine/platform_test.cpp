#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/audio.h"
#include "machine/keyboard.h"
#include "machine/picture.h"
#include "machine/platform.h"
#include "machine/platform_folder.h"
#include "machine/platform_text.h"
#include "machine/poll.h"
#include "machine/vga.h"
#include "support/bounded_run.h"
#include "support/deadline.h"
#include "support/picture_fixture.h"
#include "support/xvfb.h"
#include "tests/support/outside_bytes.h"

namespace {

// The window system's view of the keys, as the port has it.
int (*const g_real_keys_down)(SDL_Window *, uint8_t *) = g_platform_keys_down;

jmp_buf g_exit_env;
int g_exit_code = -1;

[[noreturn]] void exit_to_test(int code) {
    g_exit_code = code;
    std::longjmp(g_exit_env, 1);
}

// SDL's offscreen video driver gives a real accelerated renderer without a
// display; the dummy audio driver stands in for a sound card.
void use_driver(const char *video) {
    setenv("SDL_VIDEODRIVER", video, 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

PlatformOptions windowed(int scale, int aspect_4_3) {
    PlatformOptions o{};
    o.scale = scale;
    o.aspect_4_3 = aspect_4_3;
    return o;
}

// One pixel of the renderer's output, in window pixels inside the viewport.
uint32_t read_pixel(int x, int y) {
    uint32_t px = 0;
    SDL_Rect r = {x, y, 1, 1};
    EXPECT_EQ(SDL_RenderReadPixels(g_platform.renderer, &r, SDL_PIXELFORMAT_ARGB8888, &px, 4), 0) << SDL_GetError();
    return px;
}

const uint32_t RED = picture_argb(63, 0, 0);
const uint32_t BLUE = picture_argb(0, 0, 63);
constexpr uint32_t BLACK = 0xFF000000u;

// ---- Window and pacing ----------------------------------------------------------------

TEST(PlatformWindow, SizeAndLogicalAreaFollowScaleAndAspect) {
    struct Case {
        int scale, aspect;
        int w, h, logical_h;
    };
    const Case cases[] = {
        {0, 1, 960, 720, 240}, {0, 0, 960, 600, 200}, {-2, 0, 960, 600, 200},
        {1, 0, 320, 200, 200}, {2, 1, 640, 480, 240},
    };
    use_driver("offscreen");
    for (const Case &k : cases) {
        const PlatformOptions o = windowed(k.scale, k.aspect);
        ASSERT_EQ(platform_init(&o), 0);
        ASSERT_NE(g_platform.window, nullptr);
        int w = 0, h = 0;
        SDL_GetWindowSize(g_platform.window, &w, &h);
        EXPECT_EQ(w, k.w) << k.scale << "," << k.aspect;
        EXPECT_EQ(h, k.h) << k.scale << "," << k.aspect;
        SDL_RenderGetLogicalSize(g_platform.renderer, &w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, k.logical_h);
        EXPECT_EQ(g_platform.opts.scale, k.scale <= 0 ? 3 : k.scale);
        EXPECT_STREQ(SDL_GetWindowTitle(g_platform.window),
                     "Jex Mivane  -  arrows move, D fire, C bomb, Space/Enter select, Esc menu");
        EXPECT_TRUE(SDL_GetWindowFlags(g_platform.window) & SDL_WINDOW_RESIZABLE);
        EXPECT_FALSE(SDL_GetWindowFlags(g_platform.window) & SDL_WINDOW_FULLSCREEN);
        EXPECT_STREQ(SDL_GetHint(SDL_HINT_RENDER_SCALE_QUALITY), "0");
        platform_shutdown();
    }
}

TEST(PlatformWindow, ScaleTooLargeForTheScreenGivesTheLargestWindowOfThePicturesShape) {
    // SDL's offscreen display is 1024 x 768.
    struct Case {
        int scale, aspect;
        int x, y, w, h;
    };
    const Case cases[] = {
        {4, 0, 0, 64, 1024, 640},  // 1280 x 800 does not fit: 16:10 kept
        {4, 1, 0, 0, 1024, 768},   // 1280 x 960 does not fit: 4:3 kept
        {3, 1, 32, 24, 960, 720},  // fits: the size asked for, centred
    };
    use_driver("offscreen");
    for (const Case &k : cases) {
        const PlatformOptions o = windowed(k.scale, k.aspect);
        ASSERT_EQ(platform_init(&o), 0);
        SDL_Rect usable;
        ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
        ASSERT_EQ(usable.w, 1024);
        ASSERT_EQ(usable.h, 768);
        int x = -1, y = -1, w = 0, h = 0;
        SDL_GetWindowPosition(g_platform.window, &x, &y);
        SDL_GetWindowSize(g_platform.window, &w, &h);
        EXPECT_EQ(w, k.w) << k.scale << "," << k.aspect;
        EXPECT_EQ(h, k.h) << k.scale << "," << k.aspect;
        EXPECT_EQ(x, k.x) << k.scale << "," << k.aspect;
        EXPECT_EQ(y, k.y) << k.scale << "," << k.aspect;
        EXPECT_EQ(g_platform.opts.scale, k.scale);  // the option itself stays
        platform_shutdown();
    }
}

TEST(PlatformWindow, FullscreenOptionOpensAFullscreenWindow) {
    use_driver("offscreen");
    PlatformOptions o = windowed(2, 0);
    o.fullscreen = 1;
    ASSERT_EQ(platform_init(&o), 0);
    EXPECT_TRUE(SDL_GetWindowFlags(g_platform.window) & SDL_WINDOW_FULLSCREEN);
    platform_shutdown();
}

TEST(PlatformWindow, ResizedWindowLetterboxesTheLogicalArea) {
    struct Case {
        int w, h;
        SDL_Rect viewport;  // in window pixels
    };
    const Case cases[] = {
        {640, 200, {160, 0, 320, 200}},
        {320, 400, {0, 100, 320, 200}},
        {960, 600, {0, 0, 960, 600}},
    };
    use_driver("offscreen");
    const PlatformOptions o = windowed(1, 0);
    ASSERT_EQ(platform_init(&o), 0);
    for (const Case &k : cases) {
        SDL_SetWindowSize(g_platform.window, k.w, k.h);
        SDL_PumpEvents();  // the renderer follows the size change event
        SDL_Rect vp;
        float sx = 0, sy = 0;
        SDL_RenderGetViewport(g_platform.renderer, &vp);
        SDL_RenderGetScale(g_platform.renderer, &sx, &sy);
        EXPECT_EQ((int)(vp.x * sx), k.viewport.x) << k.w << "x" << k.h;
        EXPECT_EQ((int)(vp.y * sy), k.viewport.y) << k.w << "x" << k.h;
        EXPECT_EQ((int)(vp.w * sx), k.viewport.w) << k.w << "x" << k.h;
        EXPECT_EQ((int)(vp.h * sy), k.viewport.h) << k.w << "x" << k.h;
    }
    platform_shutdown();
}

TEST(PlatformPacing, PresentIntervalFromTheRefreshRate) {
    struct Case {
        int hz;
        double us;
    };
    const Case cases[] = {
        {0, 16666.666666666668}, {-1, 16666.666666666668}, {1, 1000000.0},           {50, 20000.0},
        {60, 1000000.0 / 60},    {70, 1000000.0 / 70},     {144, 1000000.0 / 70},    {240, 1000000.0 / 70},
    };
    for (const Case &k : cases) EXPECT_DOUBLE_EQ(platform_present_interval_us(k.hz), k.us) << k.hz;
}

TEST(PlatformPacing, InitTakesTheDisplayRate) {
    use_driver("offscreen");
    const PlatformOptions o = windowed(1, 0);
    ASSERT_EQ(platform_init(&o), 0);
    SDL_DisplayMode mode;
    const int rate = SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(g_platform.window), &mode) == 0
                         ? mode.refresh_rate
                         : 0;
    EXPECT_DOUBLE_EQ(g_platform.present_interval_us, platform_present_interval_us(rate));
    platform_shutdown();
}

// ---- Failures --------------------------------------------------------------------------------

TEST(PlatformInit, FailuresPrintTheirMessageAndReturnMinusOne) {
    struct Case {
        const char *driver;
        const char *prefix;
    };
    const Case cases[] = {
        {"dummy", "do2: the window cannot open: "},  // a display without an accelerated renderer
        {"no-such-driver", "do2: the window cannot open: SDL does not start: "},
    };
    for (const Case &k : cases) {
        use_driver(k.driver);
        const PlatformOptions o = windowed(2, 0);
        testing::internal::CaptureStderr();
        const int rc = platform_init(&o);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, -1) << k.driver;
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.rfind(k.prefix, 0), 0u) << err;
        EXPECT_EQ(err.back(), '\n');
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line\n" << err;
        EXPECT_NE(err.find("; --headless runs without a window\n"), std::string::npos) << err;
        EXPECT_EQ(g_platform.window, nullptr);
        EXPECT_EQ(g_platform.renderer, nullptr);
        SDL_Quit();  // the next case starts SDL afresh with its own driver
    }
}

TEST(PlatformHeadless, OpensNothingAndFadeAndPauseDoNothing) {
    use_driver("offscreen");
    PlatformOptions o{};
    o.headless = 1;
    picture_fixture_mode13({{200, 63, 20, 1}});
    ASSERT_EQ(platform_init(&o), 0);
    EXPECT_EQ(SDL_WasInit(0), 0u) << "no SDL subsystem";
    EXPECT_EQ(g_platform.window, nullptr);
    EXPECT_EQ(g_platform.opts.scale, 3);
    platform_fade_out(1000);
    EXPECT_EQ(g_vga.palette[1][0], 63);
    EXPECT_EQ(g_vga.palette[1][1], 20);
    platform_toggle_pause();
    EXPECT_EQ(g_paused, 0);
    const uint64_t frames = g_platform_stats.frames;
    platform_present();
    EXPECT_EQ(g_platform_stats.frames, frames + 1) << "a present only counts";
    EXPECT_EQ(g_platform.texture, nullptr);
    platform_shutdown();
}

// ---- Presenting ------------------------------------------------------------------------------

TEST(PlatformPresent, ShowsThePictureInTheLogicalArea) {
    struct Case {
        int aspect;
        int red_last_row, blue_first_row;  // window rows at scale 1
    };
    // 100 red rows over 100 blue rows: at 4:3 every picture row is 1.2 window
    // rows tall, so the colours meet at row 120 instead of 100.
    const Case cases[] = {{0, 99, 100}, {1, 119, 120}};
    use_driver("offscreen");
    for (const Case &k : cases) {
        const PlatformOptions o = windowed(1, k.aspect);
        ASSERT_EQ(platform_init(&o), 0);
        picture_fixture_mode13({{100, 63, 0, 0}, {100, 0, 0, 63}});
        const uint64_t frames = g_platform_stats.frames;
        platform_present();
        EXPECT_EQ(g_platform_stats.frames, frames + 1);
        EXPECT_EQ(read_pixel(0, 0), RED);
        EXPECT_EQ(read_pixel(319, k.red_last_row), RED) << k.aspect;
        EXPECT_EQ(read_pixel(0, k.blue_first_row), BLUE) << k.aspect;
        EXPECT_EQ(read_pixel(319, k.aspect ? 239 : 199), BLUE) << k.aspect;
        EXPECT_GE(g_platform.present_ms_total, 0.0);
        platform_shutdown();
    }
}

TEST(PlatformPresent, TextureFollowsThePictureSize) {
    use_driver("offscreen");
    const PlatformOptions o = windowed(1, 0);
    ASSERT_EQ(platform_init(&o), 0);
    EXPECT_EQ(g_platform.texture, nullptr) << "made by the first present";
    picture_fixture_mode13({{200, 10, 20, 30}});

    struct Step {
        uint8_t hdisp_end, max_scan;
        int w, h;
        bool rebuilt;
    };
    const Step steps[] = {
        {0x4F, 0x41, 320, 200, true},   // mode 13h
        {0x4F, 0x41, 320, 200, false},  // unchanged: the same texture
        {0x4F, 0x40, 320, 400, true},   // no line doubling: 400 rows
        {0x59, 0x40, 320, 400, false},  // 360 columns are cut to 320
        {0x4F, 0x41, 320, 200, true},
    };
    SDL_Texture *before = nullptr;
    for (const Step &s : steps) {
        g_vga.crtc[VGA_CRTC_HDISP_END] = s.hdisp_end;
        g_vga.crtc[VGA_CRTC_MAX_SCAN] = s.max_scan;
        platform_present();
        ASSERT_NE(g_platform.texture, nullptr);
        int w = 0, h = 0;
        SDL_QueryTexture(g_platform.texture, nullptr, nullptr, &w, &h);
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(h, s.h);
        EXPECT_EQ(g_platform.texture_w, s.w);
        EXPECT_EQ(g_platform.texture_h, s.h);
        if (!s.rebuilt) {
            EXPECT_EQ(g_platform.texture, before) << s.h;
        }
        before = g_platform.texture;
        EXPECT_EQ(read_pixel(160, 40), picture_argb(10, 20, 30)) << s.h;  // drawn rows in every geometry
    }
    platform_shutdown();
    EXPECT_EQ(g_platform.texture, nullptr);
    EXPECT_EQ(g_platform.renderer, nullptr);
    EXPECT_EQ(g_platform.window, nullptr);
    platform_present();  // harmless after the shutdown
}

// ---- Fade, pause, exit, statistics -----------------------------------------------------------

TEST(PlatformFade, EndsBlackAfterThirtyTwoPresents) {
    use_driver("offscreen");
    const PlatformOptions o = windowed(1, 0);
    ASSERT_EQ(platform_init(&o), 0);
    picture_fixture_mode13({{100, 63, 63, 63}, {100, 1, 32, 17}});
    const uint64_t frames = g_platform_stats.frames;
    platform_fade_out(32);  // 32 steps of 1 ms
    EXPECT_EQ(g_platform_stats.frames, frames + 32);
    for (const auto &entry : g_vga.palette)
        for (uint8_t c : entry) ASSERT_EQ(c, 0);
    EXPECT_EQ(read_pixel(10, 10), BLACK);
    EXPECT_EQ(read_pixel(10, 150), BLACK);
    platform_shutdown();
}

TEST(PlatformFade, WindowCloseDuringTheFadeReachesTheExitCallback) {
    use_driver("offscreen");
    const PlatformOptions o = windowed(1, 0);
    ASSERT_EQ(platform_init(&o), 0);
    picture_fixture_mode13({{100, 63, 32, 1}});
    platform_set_exit(exit_to_test);
    EXPECT_EQ(g_platform.exit_fn, exit_to_test);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    const uint64_t frames = g_platform_stats.frames;
    volatile bool exited = false;
    if (setjmp(g_exit_env) == 0)
        platform_fade_out(1000);
    else
        exited = true;
    ASSERT_TRUE(exited);
    EXPECT_EQ(g_exit_code, 0);
    EXPECT_EQ(g_platform_stats.frames, frames + 1) << "the close is seen after the first step";
    // The first step is 31/32 of every component, the remainder dropped.
    EXPECT_EQ(g_vga.palette[1][0], 61);
    EXPECT_EQ(g_vga.palette[1][1], 31);
    EXPECT_EQ(g_vga.palette[1][2], 0);
    platform_shutdown();
}

TEST(PlatformFade, KeysDuringTheFadeReachTheGameWithoutRepeats) {
    use_driver("offscreen");
    const PlatformOptions o = windowed(1, 0);
    ASSERT_EQ(platform_init(&o), 0);
    key_ring_clear(&g_scancode_queue);
    struct Ev {
        Uint32 type;
        uint8_t repeat;
    };
    const Ev evs[] = {{SDL_KEYDOWN, 0}, {SDL_KEYDOWN, 1}, {SDL_KEYDOWN, 1}, {SDL_KEYUP, 0}};
    for (const Ev &e : evs) {
        SDL_Event ev{};
        ev.type = e.type;
        ev.key.repeat = e.repeat;
        ev.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    }
    platform_fade_out(0);
    EXPECT_EQ(key_ring_get(&g_scancode_queue), 0x01);
    EXPECT_EQ(key_ring_get(&g_scancode_queue), 0x81);
    EXPECT_TRUE(key_ring_empty(&g_scancode_queue));
    platform_shutdown();
}

TEST(PlatformPause, TogglingTwiceResumesTheGameAndTheAudioDevice) {
    use_driver("offscreen");
    const PlatformOptions o = windowed(1, 0);
    ASSERT_EQ(platform_init(&o), 0);
    ASSERT_EQ(audio_init(44100, 1), 0) << "the dummy audio driver opens a device";
    ASSERT_NE(g_audio.device, 0u);
    ASSERT_EQ(g_paused, 0);
    ASSERT_EQ(SDL_GetAudioDeviceStatus(g_audio.device), SDL_AUDIO_PLAYING);
    platform_toggle_pause();
    EXPECT_EQ(g_paused, 1);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(g_audio.device), SDL_AUDIO_PAUSED);
    platform_toggle_pause();
    EXPECT_EQ(g_paused, 0);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(g_audio.device), SDL_AUDIO_PLAYING);
    audio_shutdown();
    platform_shutdown();
}

TEST(PlatformStatsLine, HostTimeLineOnlyInVerboseWindowedRuns) {
    struct Case {
        int headless, verbose;
        bool line;
    };
    const Case cases[] = {{0, 1, true}, {0, 0, false}, {1, 1, false}, {1, 0, false}};
    for (const Case &k : cases) {
        g_platform.opts.headless = k.headless;
        g_platform.opts.verbose = k.verbose;
        g_platform.present_ms_total = 12.25;
        g_platform.idle_sleep_ms_total = 1500.5;
        g_platform_stats = PlatformStats{1, 2, 3, 4, 5, 6};
        testing::internal::CaptureStderr();
        const PlatformStats s = platform_stats();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.timer_irqs, 1u);
        EXPECT_EQ(s.polls, 5u);
        EXPECT_EQ(s.pause_waits, 6u);
        EXPECT_EQ(err, k.line ? "host time: presenting 12.2 ms, idle sleep 1500.5 ms\n" : "")
            << k.headless << k.verbose;
    }
}

// ---- The frame around a shown window --------------------------------------------------------

// Where a window goes so that its whole frame lies on the usable area: the
// largest size of the picture's shape inside the area less the frame, below
// the minimum where needed, centred; a window whose frame lies there already
// stays. Figures: a 20-pixel title, 1-pixel sides and a 5-pixel bottom, as
// openbox draws them.
TEST(PlatformFrameFit, TheWholeFrameLiesOnTheUsableArea) {
    struct Case {
        const char *what;
        int want_w, want_h, min_w, min_h;
        PlatformRect area, now;
        int moved;
        PlatformRect out;
    };
    const Case cases[] = {
        // The launcher, fitted to 640 x 480 without its frame: 638 x 455 is
        // left, the largest 4:3 inside is 151 x (4, 3), below the minimum.
        {"launcher, 640 x 480", 1280, 960, 640, 480, {0, 0, 640, 480}, {0, 0, 640, 480}, 1, {18, 21, 604, 453}},
        // 798 x 575 left: 191 x (4, 3).
        {"launcher, 800 x 600", 1280, 960, 640, 480, {0, 0, 800, 600}, {0, 0, 800, 600}, 1, {18, 21, 764, 573}},
        {"launcher, 1024 x 768", 1280, 960, 640, 480, {0, 0, 1024, 768}, {0, 0, 1024, 768}, 1, {18, 21, 988, 741}},
        // The 16:10 game window at scale 3 on 800 x 600: 99 x (8, 5).
        {"game 16:10, 800 x 600", 960, 600, 640, 400, {0, 0, 800, 600}, {0, 50, 800, 500}, 1, {4, 60, 792, 495}},
        // A panel of 30 pixels at the top: the area starts below it.
        {"panel above", 1280, 960, 640, 480, {0, 30, 800, 570}, {0, 30, 800, 570}, 1, {38, 51, 724, 543}},
        // The frame fits: nothing moves, one pixel from each edge or none.
        {"fits", 960, 720, 640, 480, {0, 0, 1600, 1200}, {320, 240, 960, 720}, 0, {}},
        {"fits exactly", 764, 573, 640, 480, {0, 0, 800, 600}, {18, 21, 764, 573}, 0, {}},
        // The right size, but its frame one pixel over the top edge.
        {"over the top", 764, 573, 640, 480, {0, 0, 800, 600}, {18, 19, 764, 573}, 1, {18, 21, 764, 573}},
        {"over the left", 764, 573, 640, 480, {0, 0, 800, 600}, {0, 21, 764, 573}, 1, {18, 21, 764, 573}},
    };
    for (const Case &k : cases) {
        PlatformRect out = {-1, -1, -1, -1};
        const int moved = platform_frame_fit(k.want_w, k.want_h, k.min_w, k.min_h, k.area, 20, 1, 5, 1, k.now, &out);
        EXPECT_EQ(moved, k.moved) << k.what;
        if (!k.moved) continue;
        EXPECT_EQ(out.x, k.out.x) << k.what;
        EXPECT_EQ(out.y, k.out.y) << k.what;
        EXPECT_EQ(out.w, k.out.w) << k.what;
        EXPECT_EQ(out.h, k.out.h) << k.what;
    }
}

// ---- Keys held when the window opens -----------------------------------------------------------

// The keys the window system reports down, for the hold.
int g_view_result;
std::vector<int> g_view_down;
int view_keys(SDL_Window *, uint8_t *down) {
    std::memset(down, 0, KEY_HOST_CODES);
    for (int sc : g_view_down) down[sc] = 1;
    return g_view_result;
}

SDL_Event key_of(int scancode, bool pressed, int repeat = 0) {
    SDL_Event e{};
    e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = (SDL_Scancode)scancode;
    e.key.repeat = (Uint8)repeat;
    return e;
}

// The XT codes the pump queued for these events.
std::vector<int> queued_after(const std::vector<SDL_Event> &events) {
    key_ring_clear(&g_scancode_queue);
    for (SDL_Event e : events) SDL_PushEvent(&e);
    platform_pump_events();
    std::vector<int> q;
    while (!key_ring_empty(&g_scancode_queue)) q.push_back(key_ring_get(&g_scancode_queue));
    return q;
}

// A key held when the window opens reaches the game only after it was
// released once: its press (the next auto-repeat of a key SDL has not seen
// go down arrives as one), its repeats and its release are dropped. A release
// SDL cannot report (it never saw the key go down) shows in the window
// system's view, which is read again after each pump while keys are held.
TEST(PlatformHeldKeys, AKeyDownWhenTheWindowOpensActsOnlyAfterItsRelease) {
    const int SPACE = 44, A = 4;
    const std::vector<int> none, space_make = {0x39}, space_both = {0x39, 0xB9}, a_make = {0x1E};
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    g_platform_keys_down = view_keys;
    g_platform.window = nullptr;
    struct Step {
        std::vector<int> down;  // what the view says from here on
        std::vector<SDL_Event> events;
        std::vector<int> queued;
    };
    struct Case {
        const char *what;
        int view;                // the view's result
        std::vector<int> held;   // down when the window opens
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"held, then released with events",
         0,
         {SPACE},
         {{{SPACE}, {key_of(SPACE, true), key_of(SPACE, true, 1)}, none},
          {{SPACE}, {key_of(A, true)}, a_make},
          {{}, {key_of(SPACE, false)}, none},
          {{}, {key_of(SPACE, true), key_of(SPACE, false)}, space_both}}},
        {"released without an event",
         0,
         {SPACE},
         {{{SPACE}, {}, none}, {{}, {}, none}, {{}, {key_of(SPACE, true)}, space_make}}},
        {"still down", 0, {SPACE}, {{{SPACE}, {}, none}, {{SPACE}, {key_of(SPACE, true)}, none}}},
        {"no view", -1, {SPACE}, {{{SPACE}, {key_of(SPACE, true)}, space_make}}},
        {"nothing down", 0, {}, {{{}, {key_of(SPACE, true)}, space_make}}},
    };
    for (const Case &k : cases) {
        g_view_result = k.view;
        g_view_down = k.held;
        platform_keys_hold(nullptr);
        int n = 0;
        for (const Step &st : k.steps) {
            g_view_down = st.down;
            EXPECT_EQ(queued_after(st.events), st.queued) << k.what << ", step " << n;
            ++n;
        }
        platform_keys_release_all();
    }
    // A view that is lost while keys are held lets them go.
    g_view_result = 0;
    g_view_down = {SPACE};
    platform_keys_hold(nullptr);
    g_view_result = -1;
    EXPECT_EQ(queued_after({}), none);
    EXPECT_EQ(queued_after({key_of(SPACE, true)}), space_make);
    platform_keys_release_all();
    g_platform_keys_down = g_real_keys_down;
    SDL_Quit();
}

#if defined(SDL_VIDEO_DRIVER_X11)
// The windows the key view was asked about.
std::vector<SDL_Window *> g_view_asked;
int view_keys_asked(SDL_Window *window, uint8_t *down) {
    g_view_asked.push_back(window);
    return view_keys(window, down);
}

// An X event as SDL hands it on as a window system event.
struct CraftedX {
    SDL_SysWMmsg msg{};
    SDL_Event event{};
    explicit CraftedX(const XEvent &x) {
        SDL_VERSION(&msg.version);
        msg.subsystem = SDL_SYSWM_X11;
        msg.msg.x11.event = x;
        event.type = SDL_SYSWMEVENT;
        event.syswm.msg = &msg;
    }
};

XEvent focus_event(int type, unsigned long window, int mode, int detail) {
    XEvent x{};
    x.type = type;
    x.xfocus.window = (Window)window;
    x.xfocus.mode = mode;
    x.xfocus.detail = detail;
    return x;
}

XEvent crossing_event(int type, unsigned long window, int detail, int focus) {
    XEvent x{};
    x.type = type;
    x.xcrossing.window = (Window)window;
    x.xcrossing.mode = NotifyNormal;
    x.xcrossing.detail = detail;
    x.xcrossing.focus = focus;
    return x;
}

// The keys down as the keys come to a window (given the focus, or by the
// pointer) are those of the key map the server sends right behind the event
// (here one with no key down) when SDL has it queued; else the key view is
// asked, of the window the hold watches, whichever window the event names.
// A map behind a later change is that change's. A grab's passing focus, or
// a crossing that brings no keys, asks nothing and holds nothing; a key
// whose press the window took is not held.
TEST(PlatformHeldKeys, TheKeysDownAsTheKeysComeAreTheirKeyMapsElseTheWatchedWindowsView) {
    const int SPACE = 44;
    const unsigned long WATCHED = 0x400007, OTHER = 0x600003;
    static char watched_window;  // stands for the hold's SDL window; never looked into
    SDL_Window *const watched = reinterpret_cast<SDL_Window *>(&watched_window);
    XEvent map{};
    map.type = KeymapNotify;  // no key down in it
    const XEvent later_out = focus_event(FocusOut, WATCHED, NotifyNormal, NotifyNonlinear);
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    g_platform_keys_down = view_keys_asked;
    g_view_down = {SPACE};
    const std::vector<SDL_Window *> none, the_watched = {watched};
    const struct Case {
        const char *what;
        XEvent focus;
        std::vector<XEvent> queued;  // behind the focus event
        int view;                    // the view's result
        std::vector<SDL_Window *> asked;
        bool held;
        bool taken = false;  // the window took a press of the key before
    } cases[] = {
        {"its key map queued behind it", focus_event(FocusIn, WATCHED, NotifyNormal, NotifyNonlinear), {map}, 0, none,
         false},
        {"no key map queued", focus_event(FocusIn, WATCHED, NotifyNormal, NotifyNonlinear), {}, 0, the_watched, true},
        {"a key map behind a later change of the focus", focus_event(FocusIn, WATCHED, NotifyNormal, NotifyNonlinear),
         {later_out, map}, 0, the_watched, true},
        {"the focus to another window of the port", focus_event(FocusIn, OTHER, NotifyNormal, NotifyNonlinear), {}, 0,
         the_watched, true},
        {"the focus to the root, the pointer in the window", focus_event(FocusIn, WATCHED, NotifyNormal, NotifyPointer),
         {}, 0, the_watched, true},
        {"no view of the keys", focus_event(FocusIn, WATCHED, NotifyNormal, NotifyNonlinear), {}, -1, the_watched,
         false},
        {"a grab's passing focus", focus_event(FocusIn, WATCHED, NotifyUngrab, NotifyNonlinear), {}, 0, none, false},
        {"a window above closed, the focus on the root, its map queued",
         crossing_event(EnterNotify, WATCHED, NotifyNonlinear, 1), {map}, 0, none, false},
        {"the pointer in, the focus on the root, no map queued", crossing_event(EnterNotify, WATCHED, NotifyAncestor, 1),
         {}, 0, the_watched, true},
        {"the pointer in, the focus elsewhere", crossing_event(EnterNotify, WATCHED, NotifyAncestor, 0), {}, 0, none,
         false},
        {"a key map behind a later crossing", focus_event(FocusIn, WATCHED, NotifyNormal, NotifyNonlinear),
         {crossing_event(LeaveNotify, WATCHED, NotifyAncestor, 1), map}, 0, the_watched, true},
        {"its press taken by the window", crossing_event(EnterNotify, WATCHED, NotifyAncestor, 1), {}, 0, the_watched,
         false, true},
    };
    for (const Case &k : cases) {
        g_view_result = 0;
        g_view_down = {};
        platform_keys_hold(watched);
        if (k.taken) { EXPECT_EQ(platform_key_held(SPACE, 1), 0) << k.what; }
        g_view_result = k.view;
        g_view_down = {SPACE};
        g_view_asked.clear();
        for (const XEvent &q : k.queued) {
            CraftedX queued(q);
            ASSERT_EQ(SDL_PushEvent(&queued.event), 1) << k.what << ": " << SDL_GetError();
        }
        CraftedX focus(k.focus);
        platform_keys_focus_note(&focus.event);
        EXPECT_EQ(g_view_asked, k.asked) << k.what;
        EXPECT_EQ(platform_key_held(SPACE, 1), k.held ? 1 : 0) << k.what;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        platform_keys_release_all();
    }
    g_platform_keys_down = g_real_keys_down;
    SDL_Quit();
}

// What focus and crossing events do for a window, for the press that gives
// the focus and for the keys held as they come alike: a window manager's key
// binding grabs the keyboard and lets it go, and the window gets focus events
// for both, which change nothing; nor does one inside the window. The focus
// on the root with the pointer in the window sends the keys there by the
// pointer: the focus put there (NotifyPointer), the pointer moving in, or a
// window above closing under it (a crossing that carries the focus flag).
TEST(PlatformFocus, WhatChangesWhereTheKeysGo) {
    const int GIVEN = PLATFORM_FOCUS_GIVEN, TAKEN = PLATFORM_FOCUS_TAKEN, COME = PLATFORM_KEYS_COME,
              GO = PLATFORM_KEYS_GO;
    const struct Case {
        const char *what;
        int type, mode, detail, focus;
        int change;
    } cases[] = {
        {"focus given", FocusIn, NotifyNormal, NotifyNonlinear, 0, GIVEN},
        {"focus given from the window's parent", FocusIn, NotifyNormal, NotifyAncestor, 0, GIVEN},
        {"focus given while the keyboard is grabbed", FocusIn, NotifyWhileGrabbed, NotifyNonlinear, 0, GIVEN},
        {"focus taken away", FocusOut, NotifyNormal, NotifyNonlinear, 0, TAKEN},
        {"focus out to the root", FocusOut, NotifyNormal, NotifyAncestor, 0, TAKEN},
        {"a grab takes the keyboard", FocusOut, NotifyGrab, NotifyNonlinear, 0, 0},
        {"a grab's return of the focus", FocusIn, NotifyGrab, NotifyNonlinear, 0, 0},
        {"an ungrab gives it back", FocusIn, NotifyUngrab, NotifyNonlinear, 0, 0},
        {"an ungrab's focus out", FocusOut, NotifyUngrab, NotifyNonlinear, 0, 0},
        {"focus moved to a window inside", FocusOut, NotifyNormal, NotifyInferior, 0, 0},
        {"focus back from a window inside", FocusIn, NotifyNormal, NotifyInferior, 0, 0},
        {"focus put to the root, the pointer in the window", FocusIn, NotifyNormal, NotifyPointer, 0, COME},
        {"focus from the root to another window, the pointer in this one", FocusOut, NotifyNormal, NotifyPointer, 0,
         GO},
        {"the pointer in, the focus on the root", EnterNotify, NotifyNormal, NotifyAncestor, 1, COME},
        {"a window above closed, the focus on the root", EnterNotify, NotifyNormal, NotifyNonlinear, 1, COME},
        {"the pointer out, the focus on the root", LeaveNotify, NotifyNormal, NotifyAncestor, 1, GO},
        {"the pointer in, the focus elsewhere", EnterNotify, NotifyNormal, NotifyAncestor, 0, 0},
        {"the pointer out, the focus elsewhere", LeaveNotify, NotifyNormal, NotifyNonlinear, 0, 0},
        {"the pointer in from a window inside", EnterNotify, NotifyNormal, NotifyInferior, 1, 0},
        {"a pointer grab's crossing", EnterNotify, NotifyGrab, NotifyAncestor, 1, 0},
        {"a pointer ungrab's crossing", LeaveNotify, NotifyUngrab, NotifyAncestor, 1, 0},
        {"a key press is no focus event", KeyPress, NotifyNormal, NotifyNonlinear, 1, 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(platform_focus_change(k.type, k.mode, k.detail, k.focus), k.change) << k.what;
}
#endif

// ---- Listings -------------------------------------------------------------------------

// An open of a listing that fails always says why: a host call that fails
// without a cause (errno 0), or after an earlier call left a cause of its
// own, gives a cause that is not 0 and not that earlier one.
int g_open_cause;
DIR *failing_folder_open(const char *) {
    if (g_open_cause != 0) errno = g_open_cause;
    return nullptr;
}

TEST(PlatformFolder, AnOpenThatFailsNeverLeavesErrnoZero) {
    const struct Case {
        const char *what;
        int before, cause, want;
    } cases[] = {
        {"a failure without a cause", 0, 0, EIO},
        {"a failure without a cause after an earlier one", ENOENT, 0, EIO},
        {"a failure with its cause", 0, EACCES, EACCES},
        {"a failure with its cause after an earlier one", ENOENT, EMFILE, EMFILE},
    };
    DIR *(*const plain)(const char *) = g_platform_folder_open;
    g_platform_folder_open = failing_folder_open;
    for (const Case &k : cases) {
        g_open_cause = k.cause;
        errno = k.before;
        EXPECT_EQ(platform_folder_open("."), nullptr) << k.what;
        EXPECT_EQ(errno, k.want) << k.what;
    }
    g_platform_folder_open = plain;
    DIR *d = platform_folder_open(".");
    EXPECT_NE(d, nullptr) << "the plain open fails: " << std::strerror(errno);
    platform_folder_close(d);
}

// The xwd command that saves the X window of the platform into shot.xwd;
// empty when SDL does not name the window.
std::string window_shot_command() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(g_platform.window, &info)) return "";
    return "xwd -silent -id " + std::to_string((unsigned long)info.info.x11.window) + " -out shot.xwd 2>/dev/null";
}

// ---- A real X window ---------------------------------------------------------------------------

TEST(PlatformX11, WindowOpensAtItsSizeAndShowsThePicture) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    ASSERT_TRUE(find_program("xwd")) << "xwd is missing (tools/install-deps.sh installs x11-apps)";
    XvfbGuard guard{start_xvfb()};
    const Xvfb &x = guard.x;
    ASSERT_GT(x.pid, 0);
    ASSERT_GE(x.display, 0) << "Xvfb gave no display";
    const std::string display = ":" + std::to_string(x.display);
    setenv("DISPLAY", display.c_str(), 1);
    use_driver("x11");

    const PlatformOptions o = windowed(2, 0);
    ASSERT_EQ(platform_init(&o), 0);
    picture_fixture_mode13({{100, 63, 0, 0}, {100, 0, 0, 63}});
    const std::string cmd = window_shot_command();
    ASSERT_FALSE(cmd.empty()) << SDL_GetError();

    // The server maps and draws the window in its own time: look again until
    // the picture is there or the deadline has passed.
    RgbImage img;
    const bool shown = wait_until([&] {
        platform_present();
        platform_pump_events();
        if (std::system(cmd.c_str()) != 0) return false;
        img = xwd_load("shot.xwd");
        return img.ok && img.w == 640 && img.h == 400 && img.argb(0, 0) == RED && img.argb(639, 199) == RED &&
               img.argb(0, 200) == BLUE && img.argb(639, 399) == BLUE;
    });
    EXPECT_TRUE(img.ok);
    EXPECT_EQ(img.w, 640);
    EXPECT_EQ(img.h, 400);
    EXPECT_TRUE(shown) << "top-left " << std::hex << (img.ok ? img.argb(0, 0) : 0);
    platform_shutdown();
    SDL_Quit();
}

TEST(PlatformX11, ScaleTooLargeForTheScreenOpensTheLargestWindowThatFits) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    XvfbGuard guard{start_xvfb(1024, 768)};
    ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
    const std::string display = ":" + std::to_string(guard.x.display);
    setenv("DISPLAY", display.c_str(), 1);
    use_driver("x11");
    // 4 x 320 x 200 is 1280 x 800: the 16:10 window that fits is 1024 x 640,
    // centred on the screen, which has no panels without a window manager.
    const PlatformOptions o = windowed(4, 0);
    ASSERT_EQ(platform_init(&o), 0);
    const std::string cmd = window_shot_command();
    ASSERT_FALSE(cmd.empty()) << SDL_GetError();
    RgbImage img;
    wait_until([&] {
        platform_present();
        platform_pump_events();
        if (std::system(cmd.c_str()) == 0) img = xwd_load("shot.xwd");
        return img.ok && img.w == 1024 && img.h == 640;
    });
    EXPECT_EQ(img.w, 1024);
    EXPECT_EQ(img.h, 640);
    int x = -1, y = -1;
    SDL_GetWindowPosition(g_platform.window, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 64);
    platform_shutdown();
    SDL_Quit();
}

// The X window id of the platform's window; 0 when SDL does not name it.
unsigned long platform_window_id() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!g_platform.window || !SDL_GetWindowWMInfo(g_platform.window, &info)) return 0;
    return (unsigned long)info.info.x11.window;
}

// The X connection SDL runs the platform's window on; null when SDL does not
// name it.
void *platform_x_display() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!g_platform.window || !SDL_GetWindowWMInfo(g_platform.window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

bool frame_on_screen(const WindowGeometry &g, int screen_w, int screen_h) {
    return g.ok && g.x - g.left >= 0 && g.y - g.top >= 0 && g.x + g.w + g.right <= screen_w &&
           g.y + g.h + g.bottom <= screen_h;
}

// Under a window manager the window gets a frame (openbox: a title bar of
// about 20 pixels and thin borders) once it is shown; the window is then
// fitted again so that the whole frame lies on the screen, keeping the
// picture's shape at the largest size that fits. A window whose frame fits
// keeps its size.
TEST(PlatformX11, UnderAWindowManagerTheWholeFrameIsOnTheScreen) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    if (!find_program("openbox")) GTEST_SKIP() << "openbox is not installed (tools/install-deps.sh installs it)";
    ASSERT_TRUE(find_program("xprop") && find_program("xwininfo"))
        << "xprop and xwininfo are missing (tools/install-deps.sh installs x11-utils)";
    struct Case {
        int screen_w, screen_h, scale, aspect;
        int unit_w, unit_h;  // the picture's shape in lowest terms
        int keeps_w, keeps_h;  // 0, or the size a window that fits keeps
    };
    const Case cases[] = {
        {640, 480, 3, 1, 4, 3, 0, 0},
        {800, 600, 3, 1, 4, 3, 0, 0},
        {800, 600, 3, 0, 8, 5, 0, 0},
        {1600, 1200, 3, 1, 4, 3, 960, 720},
    };
    for (const Case &k : cases) {
        const std::string what = std::to_string(k.screen_w) + "x" + std::to_string(k.screen_h) + " aspect " +
                                 std::to_string(k.aspect);
        XvfbGuard guard{start_xvfb(k.screen_w, k.screen_h)};
        ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
        WindowManagerGuard wm{start_window_manager(guard.x.display)};
        ASSERT_GT(wm.pid, 0) << "openbox did not come up";
        const std::string display = ":" + std::to_string(guard.x.display);
        setenv("DISPLAY", display.c_str(), 1);
        use_driver("x11");
        const PlatformOptions o = windowed(k.scale, k.aspect);
        ASSERT_EQ(platform_init(&o), 0) << what;
        const unsigned long id = platform_window_id();
        ASSERT_NE(id, 0u) << what;
        // The window manager frames and moves the window in its own time.
        WindowGeometry g;
        wait_until(
            [&] {
                platform_pump_events();
                g = window_geometry(id);
                return g.top > 0 && frame_on_screen(g, k.screen_w, k.screen_h);
            },
            50);
        EXPECT_GT(g.top, 0) << what << ": no frame";
        EXPECT_TRUE(frame_on_screen(g, k.screen_w, k.screen_h))
            << what << ": " << g.w << "x" << g.h << " at " << g.x << "," << g.y << ", frame " << g.left << " "
            << g.right << " " << g.top << " " << g.bottom;
        EXPECT_EQ(g.w * k.unit_h, g.h * k.unit_w) << what << ": " << g.w << "x" << g.h;
        if (k.keeps_w) {
            EXPECT_EQ(g.w, k.keeps_w) << what;
            EXPECT_EQ(g.h, k.keeps_h) << what;
        } else {
            // One step of the shape larger would not fit with the frame.
            EXPECT_TRUE(g.w + k.unit_w + g.left + g.right > k.screen_w ||
                        g.h + k.unit_h + g.top + g.bottom > k.screen_h)
                << what << ": " << g.w << "x" << g.h;
        }
        platform_shutdown();
        SDL_Quit();
    }
}

std::vector<int> g_offered;  // host keys offered to the key hook
int note_key(int scancode) {
    g_offered.push_back(scancode);
    return 0;
}

void pump_for(int ms) {
    for (int t = 0; t < ms; t += 10) {
        platform_pump_events();
        SDL_Delay(10);
    }
}

bool xdotool(const std::string &args) { return std::system(("xdotool " + args + " 2>/dev/null").c_str()) == 0; }

// Whether a press of that host key reached the key hook.
bool offered(int scancode) { return std::find(g_offered.begin(), g_offered.end(), scancode) != g_offered.end(); }

// Space and left Ctrl held down from before the window opened (the launch
// key, and the game's fire key) reach the game neither while held, nor with
// their auto-repeats (which SDL, new to the keys, reports as presses), nor
// on release; the next press of Space does. With a window manager the keys
// reach the window once it has the input focus, which the manager gives some
// time after the map: the test watches from then on. Without one the held
// key repeats into no window and SDL reports no release: the window system's
// view shows it.
TEST(PlatformX11, KeysDownWhenTheWindowOpensActOnlyAfterTheirRelease) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    if (!find_program("openbox")) GTEST_SKIP() << "openbox is not installed (tools/install-deps.sh installs it)";
    ASSERT_TRUE(find_program("xdotool")) << "xdotool is missing (tools/install-deps.sh installs it)";
    for (const bool with_wm : {true, false}) {
        const char *what = with_wm ? "with a window manager" : "without one";
        XvfbGuard guard{start_xvfb(800, 600)};
        ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
        WindowManagerGuard wm;
        if (with_wm) {
            wm.pid = start_window_manager(guard.x.display);
            ASSERT_GT(wm.pid, 0) << "openbox did not come up";
        }
        const std::string display = ":" + std::to_string(guard.x.display);
        setenv("DISPLAY", display.c_str(), 1);
        use_driver("x11");
        ASSERT_TRUE(xdotool("keydown space Control_L")) << what;
        g_offered.clear();
        key_ring_clear(&g_scancode_queue);
        platform_set_key_hook(note_key);
        const PlatformOptions o = windowed(2, 0);
        ASSERT_EQ(platform_init(&o), 0) << what;
        if (with_wm) {
            const unsigned long id = platform_window_id();
            ASSERT_NE(id, 0u) << what;
            ASSERT_TRUE(wait_until([&] {
                platform_pump_events();
                return window_has_focus(id);
            })) << what << ": the window did not get the input focus";
        }
        pump_for(1500);  // past the server's auto-repeat delay
        EXPECT_TRUE(g_offered.empty()) << what << ": " << g_offered.size() << " presses, the first "
                                       << (g_offered.empty() ? 0 : g_offered[0]);
        ASSERT_TRUE(xdotool("keyup space Control_L")) << what;
        // xdotool has ended: a round trip brings the releases it made to the
        // window's connection, so that the pumps after it read them.
        x_sync(platform_x_display());
        pump_for(300);
        EXPECT_TRUE(g_offered.empty()) << what;
        EXPECT_TRUE(key_ring_empty(&g_scancode_queue)) << what << ": the releases reached the game";
        ASSERT_TRUE(xdotool("key space")) << what;
        const bool pressed = wait_until([&] {
            platform_pump_events();
            return offered(44);
        });
        EXPECT_TRUE(pressed) << what << ": a new press of Space did not reach the game";
        platform_set_key_hook(nullptr);
        platform_shutdown();
        SDL_Quit();
    }
}

// A key pressed while the keys go elsewhere, still down when they come to
// the game's window, however they come (the focus given back, or by the
// pointer: the focus put to the root or to the pointer's root with the
// pointer on the window, the pointer moved onto it under the root's focus),
// reaches the game neither with its auto-repeats (which SDL, new to the key,
// may report as presses) nor on its release; the next press does. A key
// pressed once the keys came reaches the game, however late the pump reads
// how they came: here the pump reads that and the press together. A key
// pressed in the window that has the focus, held as the pointer leaves the
// window and comes back, came to the game: its release reaches it.
TEST(PlatformX11, AKeyPressedWhileAnotherWindowHadTheFocusActsOnlyAfterItsRelease) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    ASSERT_TRUE(find_program("xdotool")) << "xdotool is missing (tools/install-deps.sh installs it)";
    ASSERT_TRUE(find_program("xwininfo")) << "xwininfo is missing (tools/install-deps.sh installs x11-utils)";
    XvfbGuard guard{start_xvfb(800, 600)};
    ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
    setenv("DISPLAY", (":" + std::to_string(guard.x.display)).c_str(), 1);
    use_driver("x11");
    key_ring_clear(&g_scancode_queue);
    platform_set_key_hook(note_key);
    const PlatformOptions o = windowed(2, 0);
    ASSERT_EQ(platform_init(&o), 0);
    const unsigned long id = platform_window_id();
    ASSERT_NE(id, 0u);
    const std::string wid = std::to_string(id), root = root_window_id();
    ASSERT_FALSE(root.empty()) << "xwininfo named no root window";
    const unsigned long root_id = std::stoul(root, nullptr, 0);
    // Where the keys go as the key goes down, and how they come back.
    enum Away { ROOT_POINTER_OFF, NO_FOCUS_POINTER_ON, FOCUS_KEPT_POINTER_OFF };
    enum Back { FOCUS_GIVEN, FOCUS_TO_ROOT, FOCUS_TO_POINTER_ROOT, POINTER_ONTO };
    // HELD: neither the key's presses nor its release reach the game, a new
    // press does; PRESSED: the press of A reaches it; RELEASED: space's
    // release reaches it.
    enum Outcome { HELD, PRESSED, RELEASED };
    const struct Case {
        const char *what;
        Away away;
        const char *before;  // xdotool's keys while the keys go elsewhere
        Back back;
        const char *after;   // and once they come back, read with it
        const char *release;
        Outcome outcome;
    } cases[] = {
        {"space held under the root's focus, the focus given back", ROOT_POINTER_OFF, "keydown space", FOCUS_GIVEN, "",
         "keyup space", HELD},
        {"A pressed once the focus is back", ROOT_POINTER_OFF, "", FOCUS_GIVEN, "keydown a", "keyup a", PRESSED},
        {"space held with no focus, the focus put to the root", NO_FOCUS_POINTER_ON, "keydown space", FOCUS_TO_ROOT, "",
         "keyup space", HELD},
        {"space held with no focus, the focus put to the pointer's root", NO_FOCUS_POINTER_ON, "keydown space",
         FOCUS_TO_POINTER_ROOT, "", "keyup space", HELD},
        {"space held under the root's focus, the pointer moved onto the window", ROOT_POINTER_OFF, "keydown space",
         POINTER_ONTO, "", "keyup space", HELD},
        {"A pressed once the pointer is on the window", ROOT_POINTER_OFF, "", POINTER_ONTO, "keydown a", "keyup a",
         PRESSED},
        {"space pressed in the window, held as the pointer leaves and comes back", FOCUS_KEPT_POINTER_OFF,
         "keydown space", POINTER_ONTO, "", "keyup space", RELEASED},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        focus_to(id);
        ASSERT_TRUE(wait_until([&] {
            platform_pump_events();
            return window_has_focus(id);
        })) << "the window did not get the focus";
        if (k.away == NO_FOCUS_POINTER_ON) {
            xdotool("mousemove --window " + wid + " 100 100");
            focus_to(FOCUS_NONE);
        } else {
            xdotool("mousemove 4 4");
            if (k.away != FOCUS_KEPT_POINTER_OFF) focus_to(root_id);
        }
        ASSERT_TRUE(wait_until([&] {
            platform_pump_events();
            return keys_go_to(id) == (k.away == FOCUS_KEPT_POINTER_OFF);
        })) << "the keys went elsewhere than the row says";
        if (*k.before) {
            ASSERT_TRUE(xdotool(k.before));
        }
        x_sync(platform_x_display());
        pump_for(100);
        g_offered.clear();
        key_ring_clear(&g_scancode_queue);
        // The keys come back and the key goes down before the next pump.
        switch (k.back) {
            case FOCUS_GIVEN: focus_to(id); break;
            case FOCUS_TO_ROOT: focus_to(root_id); break;
            case FOCUS_TO_POINTER_ROOT: focus_to(FOCUS_POINTER_ROOT); break;
            case POINTER_ONTO: xdotool("mousemove --window " + wid + " 100 100"); break;
        }
        ASSERT_TRUE(wait_until([&] { return keys_go_to(id); })) << "the keys did not come back to the window";
        if (*k.after) {
            ASSERT_TRUE(xdotool(k.after));
        }
        if (k.outcome != PRESSED) {
            // The held key repeats into the window before its release.
            KeyWatch watch(id);
            EXPECT_TRUE(watch.press()) << "the held key did not repeat into the window";
        }
        x_sync(platform_x_display());
        pump_for(300);
        ASSERT_TRUE(xdotool(k.release));
        x_sync(platform_x_display());
        pump_for(300);
        if (k.outcome == HELD) {
            EXPECT_TRUE(g_offered.empty()) << g_offered.size() << " presses, the first " << g_offered[0];
            EXPECT_TRUE(key_ring_empty(&g_scancode_queue)) << "the key's release reached the game";
            ASSERT_TRUE(xdotool("key space"));
            const bool pressed = wait_until([&] {
                platform_pump_events();
                return offered(44);
            });
            EXPECT_TRUE(pressed) << "a new press of Space did not reach the game";
        } else if (k.outcome == PRESSED) {
            EXPECT_TRUE(offered(4)) << "the press did not reach the game";
        } else {
            std::vector<int> q;
            while (!key_ring_empty(&g_scancode_queue)) q.push_back(key_ring_get(&g_scancode_queue));
            EXPECT_EQ(q, std::vector<int>{0xB9}) << "the release of space did not reach the game alone";
        }
    }
    platform_set_key_hook(nullptr);
    platform_shutdown();
    SDL_Quit();
}

// A key pressed the moment it can reach the window reaches the game: it is no
// key held over from before the window opened, however soon it comes. Without
// a window manager that moment is the map (the server has the window
// viewable); with one it is the input focus, which the manager gives some
// time after the map (a key pressed before goes to no window of SDL's). The
// key stays down for half a second.
TEST(PlatformX11, AKeyPressedAsTheWindowShowsReachesTheGame) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    if (!find_program("openbox")) GTEST_SKIP() << "openbox is not installed (tools/install-deps.sh installs it)";
    for (const bool with_wm : {false, true})
        for (const int delay_ms : {0, 5, 30}) {
            const std::string what =
                std::string(with_wm ? "with a window manager" : "without one") + ", " + std::to_string(delay_ms) +
                " ms after the map";
            XvfbGuard guard{start_xvfb(800, 600)};
            ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
            WindowManagerGuard wm;
            if (with_wm) {
                wm.pid = start_window_manager(guard.x.display);
                ASSERT_GT(wm.pid, 0) << "openbox did not come up";
            }
            const std::string display = ":" + std::to_string(guard.x.display);
            setenv("DISPLAY", display.c_str(), 1);
            use_driver("x11");
            g_offered.clear();
            key_ring_clear(&g_scancode_queue);
            platform_set_key_hook(note_key);
            const pid_t tapper = tap_when_mapped(PLATFORM_WINDOW_TITLE, "space", delay_ms, 500, with_wm);
            ASSERT_GT(tapper, 0) << what;
            const PlatformOptions o = windowed(2, 0);
            ASSERT_EQ(platform_init(&o), 0) << what;
            // Once the tapper has ended, a round trip on the window's own
            // connection brings every event of its tap there, and the next
            // pump reads them: the press has come by then or not at all.
            bool pressed = false, tap_over = false;
            wait_until(
                [&] {
                    platform_pump_events();
                    pressed = offered(44);
                    if (pressed || tap_over) return true;
                    if (child_ended(tapper)) {
                        x_sync(platform_x_display());
                        tap_over = true;
                    }
                    return false;
                },
                10);
            const int tap = tap_wait(tapper, test_deadline_ms());
            EXPECT_EQ(tap, 0) << what << ": " << tap_failure(tap);
            EXPECT_TRUE(pressed) << what << ": the press of Space did not reach the game";
            platform_set_key_hook(nullptr);
            platform_shutdown();
            SDL_Quit();
        }
}

// ---- Outside bytes in the display's and the sound's lines ----------------------------------

// The line that `make` builds (the display's, the sound's), its memory
// given back.
std::string line_made(int (*make)(PlatformLine *)) {
    PlatformLine line = {};
    make(&line);
    const std::string said = platform_line_text(&line);
    platform_line_free(&line);
    return said;
}

// An environment value that a line of the display look-up or of the sound
// quotes is spelled by its bytes, as the file layer spells a name: an
// escape sequence, a bell, a lone CSI byte 9Bh or the CSI as the UTF-8 pair
// C2 9B never reaches the terminal. '@' stands for the bytes. In a child,
// whose environment is its own.
TEST(PlatformLines, EnvironmentValuesAreSpelledInTheirLines) {
    const auto &bytes = kOutsideBytes;
    const auto &with = with_bytes;
    struct Case {
        const char *what;
        std::string display, wayland, chosen, xdg, audio;  // empty: unset
        std::string line;  // what the line holds
    } const cases[] = {
        {"a video driver SDL does not have", "", "", "nosuch@", "", "", "do2: SDL_VIDEODRIVER=nosuch@ names no video"},
        {"a driver that draws no window, DISPLAY set", ":7@", "", "dummy", "", "",
         "draws no window; unset it to use the display DISPLAY names (:7@), set it to "},
        {"wayland alone without a compositor's folder", "", "", "wayland,@", "", "",
         "do2: SDL_VIDEODRIVER=wayland,@ could not show a window: wayland needs"},
        {"a Wayland display whose folder is not there", "", "w@", "", "/no-such-folder@", "",
         "do2: the display WAYLAND_DISPLAY names (w@) cannot be reached: XDG_RUNTIME_DIR (/no-such-folder@), the "
         "folder of its socket, does not exist;"},
        {"a runtime folder that is no absolute path", "", "w", "", "rel@", "",
         "XDG_RUNTIME_DIR (rel@), the folder of its socket, is no absolute path;"},
        {"an X display nobody serves", ":97@", "", "", "", "",
         "do2: the display DISPLAY names (:97@) could not be opened;"},
        {"an audio driver SDL does not have", "", "", "", "", "nosuch@",
         "do2: SDL_AUDIODRIVER=nosuch@ names no audio driver this SDL has;"},
    };
    bool wayland = false;  // the row of a list that names it needs SDL to have it
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) wayland = wayland || SDL_strcasecmp(SDL_GetVideoDriver(i), "wayland") == 0;
    for (const Case &k : cases) {
        if (k.chosen.rfind("wayland", 0) == 0 && !wayland) continue;
        for (const auto &b : bytes) {
            const BoundedRun r = run_bounded(
                [&] {
                    const std::pair<const char *, const std::string *> vars[] = {{"DISPLAY", &k.display},
                                                                                 {"WAYLAND_DISPLAY", &k.wayland},
                                                                                 {"SDL_VIDEODRIVER", &k.chosen},
                                                                                 {"XDG_RUNTIME_DIR", &k.xdg},
                                                                                 {"SDL_AUDIODRIVER", &k.audio}};
                    for (const auto &v : vars) {
                        if (v.second->empty())
                            unsetenv(v.first);
                        else
                            setenv(v.first, with(*v.second, b.raw).c_str(), 1);
                    }
                    return line_made(k.audio.empty() ? platform_display_found : audio_driver_unknown);
                },
                60);
            ASSERT_TRUE(r.finished) << k.what << ": signal " << r.signal;
            const std::string want = with(k.line, b.spelled);
            EXPECT_NE(r.text.find(want), std::string::npos) << k.what << " / " << b.spelled << "\n" << r.text;
            EXPECT_EQ(r.text.find(b.raw), std::string::npos) << k.what << " / " << b.spelled << "\n" << r.text;
        }
    }
}


// The display's line for a display value of one variable, in a child whose
// environment is its own: `vars` set, every other display variable unset.
std::string display_line(const std::vector<std::pair<const char *, std::string>> &vars) {
    const BoundedRun r = run_bounded(
        [&] {
            for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"})
                unsetenv(name);
            for (const auto &v : vars) setenv(v.first, v.second.c_str(), 1);
            return line_made(platform_display_found);
        },
        60);
    return r.finished ? r.text : "the child did not finish: " + bounded_end(r);
}

// A display value of about 4 KiB or of 64 KiB, of a character of two bytes
// or of escape bytes, or of about 4 KiB of an overlong form or a surrogate
// (each byte spelled), never cuts its line: the line ends with its own words
// and its newline, its value is spelled by whole characters and spellings
// (no lead byte left alone, no \x without its digits), whole up to a
// path's length and past it shortened, "..." saying so.
TEST(PlatformLines, ALongDisplayValueNeverCutsItsLine) {
    const std::string end = "; --headless runs without a window\n";
    for (const LongDisplayValue &k : long_display_values()) {
        SCOPED_TRACE(k.what);
        const std::string line = display_line({{k.variable, k.value}});
        EXPECT_EQ(line.rfind(k.begins, 0), 0u) << line.substr(0, 200);
        ASSERT_GE(line.size(), end.size());
        EXPECT_EQ(line.substr(line.size() - end.size()), end)
            << line.substr(line.size() > 200 ? line.size() - 200 : 0);
        EXPECT_EQ(line_fault(line), "");
        EXPECT_EQ(line.find("...") != std::string::npos, k.shortened);
    }
}

// An audio driver's name of 64 KiB, of a character of two bytes or of
// escape bytes, never cuts its line either: the line ends with its own
// words and its newline, the name shortened past a path's length, "..."
// saying so. In a child, whose environment is its own.
TEST(PlatformLines, ALongAudioDriverValueNeverCutsItsLine) {
    const std::string end = "; the game runs silently\n";
    for (const char *bytes : {"\xc3\xa9", "\x1b"}) {
        std::string value;
        while (value.size() < 65536) value += bytes;
        const BoundedRun r = run_bounded(
            [&] {
                setenv("SDL_AUDIODRIVER", value.c_str(), 1);
                return line_made(audio_driver_unknown);
            },
            60);
        ASSERT_TRUE(r.finished) << bounded_end(r);
        const std::string &line = r.text;
        SCOPED_TRACE(line.substr(0, 200));
        EXPECT_EQ(line.rfind("do2: SDL_AUDIODRIVER=", 0), 0u);
        ASSERT_GE(line.size(), end.size());
        EXPECT_EQ(line.substr(line.size() - end.size()), end);
        EXPECT_EQ(line_fault(line), "");
        EXPECT_NE(line.find("..."), std::string::npos);
    }
}

// A value a line quotes to a bound of its own is shortened there by whole
// characters, "..." saying so: never by a byte, which would leave the cut
// character's lead byte spelled as a byte the value does not hold there.
TEST(PlatformLines, AValueQuotedToItsBoundIsShortenedByWholeCharacters) {
    std::string e39, e60;
    for (int i = 0; i < 39; ++i) e39 += "\xc3\xa9";
    for (int i = 0; i < 60; ++i) e60 += "\xc3\xa9";
    const std::string line = display_line({{"SDL_VIDEODRIVER", "dummy"}, {"DISPLAY", "x" + e60}});
    EXPECT_NE(line.find("unset it to use the display DISPLAY names (x" + e39 + "...), set it to "), std::string::npos)
        << line;
    EXPECT_EQ(line_fault(line), "");
}

// The check of a line's bytes takes a character only where the port's own
// rule does: an overlong form, a surrogate or a code point past U+10FFFF
// left raw in a line is a fault, as are a cut character and a C1 control;
// whole characters and spellings are none, and the port's rule
// (platform_utf8_next) takes each of those whole.
TEST(PlatformLines, TheLineCheckTakesOnlyWholeCharacters) {
    struct Case {
        const char *bytes;
        bool fault;
    } const cases[] = {
        // Overlong forms, a surrogate, past U+10FFFF, a cut, a C1 control.
        {"\xe0\x80\xaf", true},
        {"\xe0\x9f\xbf", true},
        {"\xc0\xaf", true},
        {"\xf0\x8f\xbf\xbf", true},
        {"\xed\xa0\x80", true},
        {"\xed\xbf\xbf", true},
        {"\xf4\x90\x80\x80", true},
        {"\xf5\x80\x80\x80", true},
        {"\xc3", true},
        {"\xe0\xa0", true},
        {"\xc2\x9b", true},
        // The first and last characters of each length, and spellings.
        {"\xc2\xa0", false},
        {"\xc3\xa9", false},
        {"\xe0\xa0\x80", false},
        {"\xed\x9f\xbf", false},
        {"\xee\x80\x80", false},
        {"\xf0\x90\x80\x80", false},
        {"\xf4\x8f\xbf\xbf", false},
        {"\\xe0\\x80\\xaf", false},
    };
    for (const Case &k : cases) {
        const std::string line = std::string("do2: a") + k.bytes + "b\n";
        EXPECT_EQ(line_fault(line) != "", k.fault) << platform_quoted(k.bytes) << ": " << line_fault(line);
        uint32_t code;
        if (!k.fault && k.bytes[0] != '\\') {
            EXPECT_EQ(platform_utf8_next(k.bytes, &code), (int)std::strlen(k.bytes)) << platform_quoted(k.bytes);
        }
    }
}

// The line builder keeps every byte of a piece that ends exactly where its
// room ends (128, 256 bytes), one short of it or one past, and of the pieces
// after it: after each addition the text is the pieces whole, its length
// counted as its bytes.
TEST(PlatformLines, APieceEndingAtTheRoomsEdgeKeepsEveryByte) {
    struct Case {
        const char *what;
        std::vector<size_t> pieces;  // the bytes of each piece, added in turn
    } const cases[] = {
        {"one piece of 127", {127}},
        {"one piece of 128", {128}},
        {"one piece of 129", {129}},
        {"pieces reaching 127", {100, 27}},
        {"pieces reaching 128", {100, 28}},
        {"pieces reaching 129", {100, 29}},
        {"one piece of 255", {255}},
        {"one piece of 256", {256}},
        {"one piece of 257", {257}},
        {"pieces reaching 255 past 128", {128, 127}},
        {"pieces reaching 256 past 128", {128, 128}},
        {"pieces reaching 257 past 128", {128, 129}},
        {"pieces reaching 256 with the newline", {200, 55, 1}},
        {"pieces reaching 256, then the newline", {250, 6, 1}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        PlatformLine line = {};
        std::string want;
        for (size_t i = 0; i < k.pieces.size(); ++i) {
            // Each piece its own letter, the last the newline that ends a line.
            const std::string piece = i + 1 == k.pieces.size() && k.pieces[i] == 1
                                          ? std::string("\n")
                                          : std::string(k.pieces[i], (char)('a' + i));
            platform_line_add(&line, "%s", piece.c_str());
            want += piece;
            const char *text = platform_line_text(&line);
            EXPECT_EQ(line.lost, 0);
            EXPECT_EQ(std::strlen(text), line.length) << "after piece " << i;
            EXPECT_EQ(std::string(text), want) << "after piece " << i;
        }
        platform_line_free(&line);
    }
}
}  // namespace
