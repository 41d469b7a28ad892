#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/audio.h"
#include "machine/keyboard.h"
#include "machine/picture.h"
#include "machine/platform.h"
#include "machine/poll.h"
#include "machine/vga.h"
#include "support/picture_fixture.h"
#include "support/xvfb.h"

namespace {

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
        {"dummy", "SDL window: "},  // a display without an accelerated renderer
        {"no-such-driver", "SDL_Init: "},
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
        g_platform_stats = PlatformStats{1, 2, 3, 4, 5};
        testing::internal::CaptureStderr();
        const PlatformStats s = platform_stats();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.timer_irqs, 1u);
        EXPECT_EQ(s.polls, 5u);
        EXPECT_EQ(err, k.line ? "host time: presenting 12.2 ms, idle sleep 1500.5 ms\n" : "")
            << k.headless << k.verbose;
    }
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
    // the picture is there or the tries run out.
    RgbImage img;
    bool shown = false;
    for (int tries = 0; tries < 100 && !shown; ++tries) {
        platform_present();
        platform_pump_events();
        SDL_Delay(20);
        if (std::system(cmd.c_str()) != 0) continue;
        img = xwd_load("shot.xwd");
        shown = img.ok && img.w == 640 && img.h == 400 && img.argb(0, 0) == RED && img.argb(639, 199) == RED &&
                img.argb(0, 200) == BLUE && img.argb(639, 399) == BLUE;
    }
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
    for (int tries = 0; tries < 100 && !(img.ok && img.w == 1024 && img.h == 640); ++tries) {
        platform_present();
        platform_pump_events();
        SDL_Delay(20);
        if (std::system(cmd.c_str()) == 0) img = xwd_load("shot.xwd");
    }
    EXPECT_EQ(img.w, 1024);
    EXPECT_EQ(img.h, 640);
    int x = -1, y = -1;
    SDL_GetWindowPosition(g_platform.window, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 64);
    platform_shutdown();
    SDL_Quit();
}

}  // namespace
