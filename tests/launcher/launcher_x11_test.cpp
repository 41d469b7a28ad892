// The port's executable with no options, in a real X window: the launcher
// opens at its size, shows the picture the snapshot shows, acts on clicks and
// ends on Escape without starting the game; on a small screen it fits the
// screen; after the folder chooser a click acts where the pointer is; the
// chooser says on its own line why a folder does not open; under a window
// manager the whole frame lies on the screen.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/chooser.h"
#include "launcher/config.h"
#include "launcher/frame.h"
#include "launcher/retro.h"
#include "tests/support/data_lock.h"
#include "tests/support/deadline.h"
#include "tests/support/host_files.h"
#include "tests/support/launcher_frame.h"
#include "tests/support/picture_fixture.h"
#include "tests/support/port_child.h"
#include "tests/support/xvfb.h"

namespace {

// Pixels of the snapshot that may differ from the live window: the margins
// where the stars move, the flame, and the blinking launch button.
bool moving(int x, int y) {
    if (x < 8 || x >= 632 || y < 6 || y >= 474) return true;
    if (x >= 568 && x < 592 && y >= 60 && y < 78) return true;
    return x >= 175 && x < 620 && y >= 420 && y < 454;
}

TEST(LauncherX11, WindowMatchesTheSnapshotActsOnClicksAndEndsOnEscape) {
    const char *port = std::getenv("DO2_PORT_BINARY");
    ASSERT_NE(port, nullptr) << "the test runs under CTest, which names the executable";
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    ASSERT_TRUE(find_program("xdotool")) << "xdotool is missing (tools/install-deps.sh installs it)";
    ASSERT_TRUE(find_program("xwd")) << "xwd is missing (tools/install-deps.sh installs x11-apps)";
    TestPlace place;

    // The snapshot, taken with the same configuration file (none yet).
    ASSERT_EQ(std::system((std::string(port) + " --launcher-shot snap.ppm").c_str()), 0);
    RgbImage snap = ppm_load("snap.ppm");
    ASSERT_TRUE(snap.ok);

    XvfbGuard guard{start_xvfb(1600, 1200)};
    ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
    const std::string display = ":" + std::to_string(guard.x.display);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_VIDEODRIVER");

    pid_t pid = fork();
    if (pid == 0) {
        if (FILE *err = std::freopen("port.err", "w", stderr)) (void)err;
        char *argv[] = {const_cast<char *>(port), nullptr};
        port_child_exec(port, argv, false);
    }
    ASSERT_GT(pid, 0);
    const unsigned long id = launcher_window_shown(pid);
    if (id == 0) {
        const bool ended = child_ended(pid);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "no launcher window showed its picture" << (ended ? ": the port ended" : " before the deadline")
               << "\n"
               << read_file("port.err");
    }
    const std::string wid = std::to_string(id);

    // Park the pointer in the margin, where nothing lights up.
    run_output("xdotool mousemove --window " + wid + " 4 4");
    RgbImage win;
    int differing = 0;
    const bool same = wait_until(
        [&] {
            if (std::system(("xwd -silent -id " + wid + " -out win.xwd 2>/dev/null").c_str()) != 0) return false;
            win = xwd_load("win.xwd");
            if (!win.ok || win.w != 1280 || win.h != 960) return false;
            differing = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x)
                    if (!moving(x, y) && (win.argb(2 * x, 2 * y) & 0xFFFFFF) != (snap.argb(x, y) & 0xFFFFFF))
                        ++differing;
            return differing == 0;
        },
        100);
    EXPECT_TRUE(win.ok);
    EXPECT_EQ(win.w, 1280);
    EXPECT_EQ(win.h, 960);
    EXPECT_TRUE(same) << differing << " pixels differ from the snapshot";

    // "PC SPEAKER" (236, 184 on the canvas, drawn twice the size): move, then press.
    run_output("xdotool mousemove --window " + wid + " 500 380");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run_output("xdotool click --window " + wid + " 1");
    LauncherConfig cfg;
    launcher_config_use("vedadoror2.ini", "VedAdoror2");
    const bool saved = wait_until([&] { return launcher_config_load(&cfg) == 0 && cfg.music_device == 1; }, 50);
    EXPECT_TRUE(saved) << "the click did not reach the configuration file";

    run_output("xdotool key --window " + wid + " Escape");
    int code = wait_exit(pid, test_deadline_ms());
    if (code < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(code, 0) << (code < 0 ? "Escape did not end the launcher" : "");
    EXPECT_FALSE(path_exists("JM.REF"));
    EXPECT_FALSE(path_exists("work/extracted/JM.REF"));
    EXPECT_EQ(read_file("port.err"), "") << "the launcher alone prints nothing";
}

// ---- the launcher driven as a user drives it -------------------------------

// The port's launcher on a screen of its own, with HOME set to a folder of
// the test's; the window's id once it is there.
class LauncherX11Run : public ::testing::Test {
  protected:
    void SetUp() override {
        port = std::getenv("DO2_PORT_BINARY");
        ASSERT_NE(port, nullptr) << "the test runs under CTest, which names the executable";
        if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
        ASSERT_TRUE(find_program("xdotool")) << "xdotool is missing (tools/install-deps.sh installs it)";
        ASSERT_TRUE(find_program("xwd")) << "xwd is missing (tools/install-deps.sh installs x11-apps)";
        home = test_dir() + "/h";
        ASSERT_TRUE(make_dir(home));
        setenv("HOME", home.c_str(), 1);  // TestPlace puts HOME back
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_VIDEODRIVER");
        launcher_config_use("vedadoror2.ini", "VedAdoror2");
    }
    void TearDown() override {
        if (pid > 0) {
            if (!wid.empty()) run_output("xdotool key --window " + wid + " Escape Escape 2>/dev/null");
            if (wait_exit(pid, 10000) < 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    // Starts Xvfb with a screen of that size, openbox on it when asked, and
    // the launcher.
    void start(int screen_w, int screen_h, bool window_manager = false) {
        guard.x = start_xvfb(screen_w, screen_h);
        ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
        if (window_manager) {
            wm.pid = start_window_manager(guard.x.display);
            ASSERT_GT(wm.pid, 0) << "openbox did not come up";
        }
        const std::string display = ":" + std::to_string(guard.x.display);
        setenv("DISPLAY", display.c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(launch());
    }
    // Starts the launcher on the screen there is, its standard error going
    // to port.err in the working folder, and waits until its window shows
    // its picture; in_child runs in the launcher's process just before the
    // port starts, which runs as the user nobody when `as_nobody` says so
    // and the test runs as root.
    void launch(const std::function<void()> &in_child = {}, bool as_nobody = false) {
        const std::string err = test_dir() + "/port.err";
        pid = fork();
        if (pid == 0) {
            if (FILE *e = std::freopen(err.c_str(), "w", stderr)) (void)e;
            if (in_child) in_child();
            char *argv[] = {const_cast<char *>(port), nullptr};
            port_child_exec(port, argv, as_nobody);
        }
        ASSERT_GT(pid, 0);
        id = launcher_window_shown(pid);
        ASSERT_NE(id, 0u) << "no launcher window showed its picture"
                          << (child_ended(pid) ? ": the port ended" : " before the deadline") << "\n"
                          << read_file(err);
        wid = std::to_string(id);
    }
    RgbImage shot() {
        if (std::system(("xwd -silent -id " + wid + " -out win.xwd 2>/dev/null").c_str()) != 0) return RgbImage{};
        return xwd_load("win.xwd");
    }
    // Waits until the window, 1280 x 960, shows that colour at canvas x, y.
    bool wait_for(int x, int y, uint32_t rgb) {
        return wait_until(
            [&] {
                RgbImage img = shot();
                return img.ok && img.w == 1280 && img.h == 960 && (img.argb(2 * x, 2 * y) & 0xFFFFFF) == rgb;
            },
            50);
    }
    // Waits until the window, 1280 x 960, shows the rows y0-y1 and columns
    // x0-x1 of the canvas as `expected` has them; the pixels that still
    // differ at the end (0 when shown).
    int differs_until_shown(const std::vector<uint32_t> &expected, int x0, int x1, int y0, int y1) {
        int differing = -1;
        wait_until(
            [&] {
                RgbImage img = shot();
                if (!img.ok || img.w != 1280 || img.h != 960) return false;
                differing = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        if ((img.argb(2 * x, 2 * y) & 0xFFFFFF) != (expected[y * LAUNCHER_W + x] & 0xFFFFFF))
                            ++differing;
                return differing == 0;
            },
            50);
        return differing;
    }
    void pointer_to(int canvas_x, int canvas_y) {
        run_output("xdotool mousemove --window " + wid + " " + std::to_string(2 * canvas_x) + " " +
                   std::to_string(2 * canvas_y));
    }
    // After a held key's repeats and its release: a press on PC SPEAKER acts
    // (the launcher runs on and saves it in *cfg), then a new press of the
    // key launches or quits, the launcher's exit status `code`.
    void expect_a_new_press_acts(const std::string &key, int code, LauncherConfig *cfg) {
        pointer_to(250, 190);
        run_output("xdotool click 1");
        const bool pressed = wait_until([&] {
            return (launcher_config_load(cfg) == 0 && cfg->music_device == 1) || child_ended(pid);
        });
        EXPECT_TRUE(pressed && cfg->music_device == 1)
            << "the press on PC SPEAKER did not act"
            << (child_ended(pid) ? ": the held key ended the launcher\n" : "\n") << read_file("port.err");
        ASSERT_EQ(std::system(("xdotool key " + key).c_str()), 0);
        const int exit = wait_exit(pid, test_deadline_ms());
        if (exit >= 0) pid = -1;
        EXPECT_EQ(exit, code) << read_file("port.err");
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    const char *port = nullptr;
    TestPlace place;
    XvfbGuard guard;
    WindowManagerGuard wm;  // ends before the X server
    std::string home, wid;
    unsigned long id = 0;  // the launcher window's, as wid names it
    pid_t pid = -1;
};

// The data folder below HOME, made such that the launcher takes it for
// ready while its programs are no programs (a launch from it ends with
// status 1), and the settings, in *cfg too, with their defaults naming it.
void use_ready_data(const std::string &home, LauncherConfig *cfg) {
    const std::string data = home + "/Library/Application Support/VedAdoror2/game";
    for (const char *f : {"DO2.EXE", "ST1.EXE", "ST63.EXE", "JEX2.DAT", "JEX2.FON", "STAGE1.DAT", "unpacked/ST1.EXE",
                          "unpacked/ST63.EXE"})
        ASSERT_TRUE(write_file(data + "/" + f, "x"));
    launcher_config_defaults(cfg);
    std::snprintf(cfg->game_dir, sizeof cfg->game_dir, "%s", data.c_str());
    ASSERT_EQ(launcher_config_save(cfg), 0);
}

// Canvas 40, 300: inside the launcher's third section (its fill shows as
// 07200Ch), on the chooser panel's left border (FFD21Eh) while it is open.
constexpr int PROBE_X = LAUNCHER_PROBE_X, PROBE_Y = LAUNCHER_PROBE_Y;
constexpr uint32_t SECTION_FILL = LAUNCHER_SECTION_FILL, CHOOSER_BORDER = 0xFFD21E;
// "SELECT GAME FOLDER..." shows its hover border at its top-left corner.
constexpr uint32_t HOVER_BORDER = 0xFFE04A;

TEST_F(LauncherX11Run, ClickAfterTheChooserActsWhereThePointerIsNow) {
    LauncherConfig cfg;
    launcher_config_defaults(&cfg);
    cfg.stage_fade = 0;
    ASSERT_EQ(launcher_config_save(&cfg), 0);
    ASSERT_NO_FATAL_FAILURE(start(1600, 1200));
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the launcher did not show";
    pointer_to(515, 112);
    ASSERT_TRUE(wait_for(420, 102, HOVER_BORDER)) << "the pointer did not reach SELECT GAME FOLDER";
    run_output("xdotool click --window " + wid + " 1");
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, CHOOSER_BORDER)) << "the chooser did not open";
    // Onto "FADE OUT" while the chooser is open, then Escape closes it.
    pointer_to(200, 396);
    run_output("xdotool key --window " + wid + " Escape");
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the chooser did not close";
    // A click without a move acts on "FADE OUT", not on the folder button.
    run_output("xdotool click --window " + wid + " 1");
    const bool faded = wait_until([&] { return launcher_config_load(&cfg) == 0 && cfg.stage_fade == 1; }, 50);
    EXPECT_TRUE(faded) << "the click did not reach FADE OUT";
    RgbImage img = shot();
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.argb(2 * PROBE_X, 2 * PROBE_Y) & 0xFFFFFF, SECTION_FILL) << "the chooser opened again";
}

// The window moved under a pointer that stays where it is, with no motion
// after: the button now under the pointer lights up and takes the press, in
// the launcher and in the chooser alike.
TEST_F(LauncherX11Run, AfterTheWindowMovedUnderAStillPointerItActsWhereThePointerIs) {
    ASSERT_TRUE(make_dir(home + "/f1") && make_dir(home + "/f2"));  // three rows at least, ".." first
    LauncherConfig cfg;
    launcher_config_defaults(&cfg);
    const int scale_before = cfg.scale;
    cfg.stage_fade = 0;  // HARD CUT, for the last press, on FADE OUT
    ASSERT_EQ(launcher_config_save(&cfg), 0);
    ASSERT_NO_FATAL_FAILURE(start(2600, 1200));
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the launcher did not show";
    WindowGeometry g = window_geometry(id);
    ASSERT_TRUE(g.ok && g.w == 1280) << g.w;
    // Moves the window by dx, dy screen pixels and waits until it lies there.
    auto move_by = [&](int dx, int dy) {
        const int x = g.x + dx, y = g.y + dy;
        run_output("xdotool windowmove " + wid + " " + std::to_string(x) + " " + std::to_string(y));
        const bool moved = wait_until(
            [&] {
                g = window_geometry(id);
                return g.ok && g.x == x && g.y == y;
            },
            50);
        return moved;
    };

    // Onto "1x" (canvas 130, 290); then 135 canvas pixels to the left the
    // window goes, which puts "4x" (265, 290) under the pointer.
    pointer_to(150, 300);
    ASSERT_TRUE(wait_for(130, 290, HOVER_BORDER)) << "the pointer did not reach 1x";
    ASSERT_TRUE(move_by(-270, 0)) << "the window did not move";
    EXPECT_TRUE(wait_for(265, 290, HOVER_BORDER)) << "4x, now under the pointer, did not light up";
    run_output("xdotool click 1");
    const bool saved = wait_until([&] { return launcher_config_load(&cfg) == 0 && cfg.scale != scale_before; }, 50);
    ASSERT_TRUE(saved) << "the press changed no setting";
    EXPECT_EQ(cfg.scale, 4) << "the press did not act on 4x";

    pointer_to(515, 112);
    ASSERT_TRUE(wait_for(420, 102, HOVER_BORDER)) << "the pointer did not reach SELECT GAME FOLDER";
    run_output("xdotool click 1");
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, CHOOSER_BORDER)) << "the chooser did not open";
    // The chooser's rows, 18 canvas pixels high from y 100, show their
    // highlight at x 580. Onto the second row; the window goes up by one
    // row, which puts the third under the pointer, and the press selects it.
    constexpr uint32_t ROW_HIGHLIGHT = 0x2E5A0E;
    pointer_to(300, 127);
    ASSERT_TRUE(move_by(0, -36)) << "the window did not move";
    run_output("xdotool click 1");
    EXPECT_TRUE(wait_for(580, 145, ROW_HIGHLIGHT)) << "the press did not select the row now under the pointer";
    RgbImage img = shot();
    ASSERT_TRUE(img.ok);
    EXPECT_NE(img.argb(2 * 580, 2 * 127) & 0xFFFFFF, ROW_HIGHLIGHT) << "the row the pointer left was selected";
    // Onto CANCEL (440, 392); 350 canvas pixels to the right the window goes,
    // which puts "USE THIS FOLDER" (56, 392) under the pointer.
    pointer_to(500, 404);
    ASSERT_TRUE(wait_for(440, 392, HOVER_BORDER)) << "the pointer did not reach CANCEL";
    ASSERT_TRUE(move_by(700, 0)) << "the window did not move";
    EXPECT_TRUE(wait_for(56, 392, HOVER_BORDER)) << "USE THIS FOLDER, now under the pointer, did not light up";
    // Escape closes the chooser with the pointer still: the press acts on
    // the launcher's button now under the pointer, FADE OUT (130, 386).
    run_output("xdotool key --window " + wid + " Escape");
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the chooser did not close";
    run_output("xdotool click 1");
    const bool faded = wait_until([&] { return launcher_config_load(&cfg) == 0 && cfg.stage_fade == 1; }, 50);
    EXPECT_TRUE(faded) << "the press after the chooser did not act on FADE OUT, under the pointer";
    EXPECT_EQ(cfg.scale, 4);
}

// Under a window manager a press on the launcher while another window has
// the focus gives the launcher the focus and acts on nothing; a press made
// once the launcher has the focus acts, however soon after the focus the
// launcher reads it: here it reads the focus and the press at once, as a
// busy machine may, having been stopped meanwhile.
// A window of the test's own beside the launcher (or, at x, y of the screen,
// over it), and its X id.
void open_other_window(SDL_Window **window, std::string *id, int x = 0, int y = 0) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    *window = SDL_CreateWindow("other window", x, y, 200, 150, SDL_WINDOW_SHOWN);
    ASSERT_NE(*window, nullptr) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(*window, &info)) << SDL_GetError();
    *id = std::to_string((unsigned long)info.info.x11.window);
}

// Activates the test's other window and waits until `settled` holds, its
// own window's events taken as they come.
bool activate_other(const std::string &other_id, const std::function<bool()> &settled) {
    run_output("xdotool windowactivate " + other_id);
    return wait_until([&] {
        SDL_PumpEvents();
        return settled();
    });
}

TEST_F(LauncherX11Run, ThePressThatGivesTheFocusActsOnNothing) {
    if (!find_program("openbox")) GTEST_SKIP() << "openbox is not installed (tools/install-deps.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(start(1600, 1200, true));
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the launcher did not show";
    ASSERT_TRUE(wait_until([&] { return window_has_focus(id); })) << "the launcher did not get the focus";
    // The other window, the test's own.
    SDL_Window *other = nullptr;
    std::string other_id;
    ASSERT_NO_FATAL_FAILURE(open_other_window(&other, &other_id));
    auto focus_elsewhere = [&] { return activate_other(other_id, [&] { return !window_has_focus(id); }); };
    LauncherConfig cfg;

    // A press on "PC SPEAKER" that gives the focus; then one on "4x".
    ASSERT_TRUE(focus_elsewhere()) << "the other window did not get the focus";
    pointer_to(240, 190);
    run_output("xdotool click 1");
    ASSERT_TRUE(wait_until([&] { return window_has_focus(id); })) << "the press did not give the launcher the focus";
    pointer_to(285, 300);
    run_output("xdotool click 1");
    const bool scaled = wait_until([&] { return launcher_config_load(&cfg) == 0 && cfg.scale == 4; }, 50);
    ASSERT_TRUE(scaled) << "the press on 4x once the launcher had the focus did not act";
    EXPECT_EQ(cfg.music_device, 0) << "the press that gave the launcher the focus acted";

    // The focus given by the window manager with the launcher stopped, then
    // a press on "PC SPEAKER"; the launcher goes on and reads both at once.
    ASSERT_TRUE(focus_elsewhere()) << "the other window did not get the focus";
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    run_output("xdotool windowactivate " + wid);
    const bool focused = wait_until([&] { return window_has_focus(id); });
    pointer_to(240, 190);
    run_output("xdotool click 1");
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_TRUE(focused) << "the window manager did not give the launcher the focus";
    const bool acted = wait_until([&] { return launcher_config_load(&cfg) == 0 && cfg.music_device == 1; }, 50);
    EXPECT_TRUE(acted) << "the press made once the launcher had the focus did not act";
    SDL_DestroyWindow(other);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// What is pressed before the picture that follows a change of what the
// window shows acts on nothing, as the launcher reads it all at once, having
// been stopped meanwhile (as a busy machine, a folder slow to list or a
// chooser slow to open make it): a press on CANCEL right behind the Return
// that opens the chooser; a second double press, on the sixth row, right
// behind the double press that opens a folder; a press on FADE OUT right
// behind the Escape that closes the chooser.
TEST_F(LauncherX11Run, WhatIsPressedBeforeThePictureOfAChangeActsOnNothing) {
    // HOME lists "..", "AAA" and what sorts after it; AAA lists "..", d1-d6.
    for (const char *d : {"d1", "d2", "d3", "d4", "d5", "d6"}) ASSERT_TRUE(make_dir(home + "/AAA/" + d));
    LauncherConfig cfg;
    launcher_config_defaults(&cfg);
    cfg.stage_fade = 0;
    ASSERT_EQ(launcher_config_save(&cfg), 0);
    ASSERT_NO_FATAL_FAILURE(start(1600, 1200));
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the launcher did not show";
    // The launcher reads what these commands make only once they all have.
    auto at_once = [&](const std::vector<std::string> &commands) {
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        for (const std::string &c : commands) run_output("xdotool " + c);
        ASSERT_EQ(kill(pid, SIGCONT), 0);
    };
    constexpr uint32_t ROW_HIGHLIGHT = 0x2E5A0E;
    auto row_y = [](int row) { return 100 + 18 * row + 5; };
    auto to = [](int x, int y) { return "mousemove --window %W " + std::to_string(2 * x) + " " + std::to_string(2 * y); };
    auto here = [&](std::string c) {
        const size_t at = c.find("%W");
        if (at != std::string::npos) c.replace(at, 2, wid);
        return c;
    };

    // CANCEL (canvas 460, 400) behind the Return that opens the chooser.
    at_once({"key --window " + wid + " Return", here(to(460, 400)), "click 1"});
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, CHOOSER_BORDER)) << "the chooser did not open";
    // Down, read after the press, moves the highlight to "AAA": the press
    // had been read by then, and the chooser stayed open.
    run_output("xdotool key --window " + wid + " Down");
    ASSERT_TRUE(wait_for(580, 100 + 18 - 1, ROW_HIGHLIGHT)) << "Down did not reach the chooser";
    RgbImage img = shot();
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.argb(2 * PROBE_X, 2 * PROBE_Y) & 0xFFFFFF, CHOOSER_BORDER) << "the press on CANCEL acted";

    // A double press on "AAA", then one on the sixth row, "d5" once AAA is
    // listed: the chooser lists AAA and stays there.
    at_once({here(to(100, row_y(1))), "click --repeat 2 --delay 40 1", here(to(100, row_y(5))),
             "click --repeat 2 --delay 40 1"});
    static char line[sizeof(ChooserState{}.dir) + 4];
    chooser_dir_line((home + "/AAA").c_str(), line, sizeof line);
    std::vector<uint32_t> folder(LAUNCHER_W * LAUNCHER_H, 0xFF0A2410);
    retro_draw_text_utf8(folder.data(), LAUNCHER_W, LAUNCHER_H, 56, 74, line, 0xFFFFFFFF, 0);
    EXPECT_EQ(differs_until_shown(folder, 56, 56 + 8 * 66, 74, 90), 0) << "the chooser does not show " << line;
    run_output("xdotool key --window " + wid + " Down");
    ASSERT_TRUE(wait_for(580, 100 + 18 - 1, ROW_HIGHLIGHT)) << "Down did not reach the chooser";
    EXPECT_EQ(differs_until_shown(folder, 56, 56 + 8 * 66, 74, 90), 0) << "the chooser left " << line;

    // FADE OUT (canvas 200, 396; "USE THIS FOLDER" in the chooser) behind
    // the Escape that closes the chooser; then PC SPEAKER, read after it.
    at_once({here(to(200, 396)), "key --window " + wid + " Escape", "click 1"});
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the chooser did not close";
    pointer_to(250, 190);
    run_output("xdotool click 1");
    const bool read = wait_until([&] { return launcher_config_load(&cfg) == 0 && cfg.music_device == 1; }, 50);
    ASSERT_TRUE(read) << "the press on PC SPEAKER did not act";
    EXPECT_EQ(cfg.stage_fade, 0) << "the press on FADE OUT behind the Escape acted";
}

// A key held in another window acts in the launcher only once it has been
// released: held as the launcher opens and takes the focus (under a window
// manager), its auto-repeats (which SDL, new to the key, reports as
// presses) neither launch nor quit; the launcher then takes a press, and a
// new press of the key acts. The game folder is ready: Return launches,
// and the game ends on the folder's programs, which are none.
TEST_F(LauncherX11Run, AKeyHeldInAnotherWindowActsOnlyAfterItsRelease) {
    if (!find_program("openbox")) GTEST_SKIP() << "openbox is not installed (tools/install-deps.sh installs it)";
    guard.x = start_xvfb(1600, 1200);
    ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
    wm.pid = start_window_manager(guard.x.display);
    ASSERT_GT(wm.pid, 0) << "openbox did not come up";
    setenv("DISPLAY", (":" + std::to_string(guard.x.display)).c_str(), 1);
    // The other window, the test's own.
    SDL_Window *other = nullptr;
    std::string other_id;
    ASSERT_NO_FATAL_FAILURE(open_other_window(&other, &other_id));
    auto focus_on_other = [&] {
        return activate_other(other_id, [&] { return window_has_focus(std::stoul(other_id)); });
    };
    const struct Case {
        const char *what;
        const char *key;
        int code;  // after a new press: 1 launched, 0 quit
    } cases[] = {
        {"Return held as the launcher opens", "Return", 1},
        {"Escape held as the launcher opens", "Escape", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        LauncherConfig cfg;
        ASSERT_NO_FATAL_FAILURE(use_ready_data(home, &cfg));
        const std::string key = k.key;
        ASSERT_TRUE(focus_on_other()) << "the other window did not get the focus";
        ASSERT_EQ(std::system(("xdotool keydown " + key).c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the launcher did not show";
        ASSERT_TRUE(wait_until([&] { return window_has_focus(id); })) << "the launcher did not get the focus";
        {
            // The key repeats into the launcher, which reads the repeat
            // before the release and the press below.
            KeyWatch watch(id);
            EXPECT_TRUE(watch.press()) << "the held key did not repeat into the launcher";
        }
        ASSERT_EQ(std::system(("xdotool keyup " + key).c_str()), 0);
        expect_a_new_press_acts(key, k.code, &cfg);
    }
    SDL_DestroyWindow(other);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A key held while the launcher has not the keyboard, still held as the
// keyboard comes to it, however it comes: given back to the launcher, or by
// the pointer (the focus on the root with the pointer on the launcher: a
// window over the launcher closes under the pointer, the focus is put to the
// root or to the pointer's root, the pointer moves onto the launcher). Its
// auto-repeats neither launch nor quit; the launcher then takes a press, and
// a new press of the key acts. The game folder is ready: Return launches,
// and the game ends on the folder's programs, which are none.
TEST_F(LauncherX11Run, AKeyHeldAsTheFocusComesBackActsOnlyAfterItsRelease) {
    ASSERT_TRUE(find_program("xwininfo")) << "xwininfo is missing (tools/install-deps.sh installs x11-utils)";
    guard.x = start_xvfb(1600, 1200);
    ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
    setenv("DISPLAY", (":" + std::to_string(guard.x.display)).c_str(), 1);
    const std::string root = root_window_id();
    ASSERT_FALSE(root.empty()) << "xwininfo named no root window";
    const unsigned long root_id = std::stoul(root, nullptr, 0);
    // Where the keyboard is as the key goes down, and how it comes to the
    // launcher then.
    enum Held { ROOT_POINTER_OFF, WINDOW_ABOVE_POINTER_ON_IT, WINDOW_ABOVE_POINTER_ON_LAUNCHER, NO_FOCUS };
    enum Back { FOCUS_GIVEN, WINDOW_CLOSED, FOCUS_TO_ROOT, FOCUS_TO_POINTER_ROOT, POINTER_ONTO };
    const struct Case {
        const char *what;
        const char *key;
        Held held;
        Back back;
        int code;  // after a new press: 1 launched, 0 quit
    } cases[] = {
        {"Return held under the root's focus off the launcher, the focus given back", "Return", ROOT_POINTER_OFF,
         FOCUS_GIVEN, 1},
        {"Return held in a window over the launcher, which closes", "Return", WINDOW_ABOVE_POINTER_ON_IT,
         WINDOW_CLOSED, 1},
        {"Escape held in a window over the launcher, which closes", "Escape", WINDOW_ABOVE_POINTER_ON_IT,
         WINDOW_CLOSED, 0},
        {"Return held in a window over the launcher, the focus then put to the root", "Return",
         WINDOW_ABOVE_POINTER_ON_LAUNCHER, FOCUS_TO_ROOT, 1},
        {"Escape held with the focus on no window, the focus then put to the pointer's root", "Escape", NO_FOCUS,
         FOCUS_TO_POINTER_ROOT, 0},
        {"Return held under the root's focus off the launcher, the pointer then moved onto it", "Return",
         ROOT_POINTER_OFF, POINTER_ONTO, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        LauncherConfig cfg;
        ASSERT_NO_FATAL_FAILURE(use_ready_data(home, &cfg));
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the launcher did not show";
        const WindowGeometry g = window_geometry(id);
        ASSERT_TRUE(g.ok) << "xwininfo gave no place of the launcher";
        const std::string key = k.key;
        // The test's other window, gone however the row ends.
        struct Other {
            SDL_Window *window = nullptr;
            std::string id;
            ~Other() {
                if (window) SDL_DestroyWindow(window);
                if (!id.empty()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
            }
        } other;
        if (k.held == ROOT_POINTER_OFF) {
            // With the focus on the root, a key goes to the window under the
            // pointer: none.
            run_output("xdotool mousemove 4 4");
            focus_to(root_id);
        } else if (k.held == NO_FOCUS) {
            pointer_to(250, 190);
            focus_to(FOCUS_NONE);
        } else {
            ASSERT_NO_FATAL_FAILURE(open_other_window(&other.window, &other.id, g.x + 100, g.y + 100));
            const unsigned long other_x = std::stoul(other.id);
            // The other window takes the focus once it is viewable.
            ASSERT_TRUE(wait_until([&] {
                SDL_PumpEvents();
                focus_to(other_x);
                return window_has_focus(other_x);
            })) << "the other window did not get the focus";
            if (k.held == WINDOW_ABOVE_POINTER_ON_IT)
                run_output("xdotool mousemove --window " + other.id + " 100 75");
            else
                pointer_to(500, 400);
        }
        ASSERT_TRUE(wait_until([&] { return !keys_go_to(id); })) << "the keyboard still went to the launcher";
        ASSERT_EQ(std::system(("xdotool keydown " + key).c_str()), 0);
        switch (k.back) {
            case FOCUS_GIVEN: focus_to(id); break;
            case WINDOW_CLOSED:
                SDL_DestroyWindow(other.window);
                other.window = nullptr;
                break;
            case FOCUS_TO_ROOT: focus_to(root_id); break;
            case FOCUS_TO_POINTER_ROOT: focus_to(FOCUS_POINTER_ROOT); break;
            case POINTER_ONTO: pointer_to(250, 190); break;
        }
        ASSERT_TRUE(wait_until([&] { return keys_go_to(id); })) << "the keyboard did not come to the launcher";
        {
            // The key repeats into the launcher, which reads the repeat before
            // the release and the press below.
            KeyWatch watch(id);
            EXPECT_TRUE(watch.press()) << "the held key did not repeat into the launcher";
        }
        ASSERT_EQ(std::system(("xdotool keyup " + key).c_str()), 0);
        expect_a_new_press_acts(key, k.code, &cfg);
    }
}

TEST_F(LauncherX11Run, SmallScreenGetsTheLargestFourThreeWindowThatFits) {
    ASSERT_NO_FATAL_FAILURE(start(1024, 768));
    // Without a window manager the usable area is the whole 1024 x 768 screen.
    std::string geometry;
    wait_until(
        [&] {
            geometry = run_output("xdotool getwindowgeometry " + wid);
            return geometry.find("Geometry: 1024x768") != std::string::npos;
        },
        50);
    EXPECT_NE(geometry.find("Position: 0,0 "), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 1024x768"), std::string::npos) << geometry;
    // The buttons of the bottom row are on the screen: "QUIT (ESC)" at canvas
    // 90, 437, the window showing the canvas 1.6 times its size.
    run_output("xdotool mousemove --window " + wid + " 144 699");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run_output("xdotool click --window " + wid + " 1");
    const int code = wait_exit(pid, test_deadline_ms());
    if (code >= 0) pid = -1;
    EXPECT_EQ(code, 0) << "the quit button did not end the launcher";
}

// Under a window manager the window gets a title bar and borders once it
// is shown; the launcher then fits again so that the whole frame, the hint
// line at the bottom included, lies on the screen, at the largest 4:3 size
// that fits.
class LauncherX11Framed : public LauncherX11Run, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(LauncherX11Framed, TheWholeFrameLiesOnTheScreen) {
    if (!find_program("openbox")) GTEST_SKIP() << "openbox is not installed (tools/install-deps.sh installs it)";
    ASSERT_TRUE(find_program("xprop") && find_program("xwininfo"))
        << "xprop and xwininfo are missing (tools/install-deps.sh installs x11-utils)";
    const int screen_w = GetParam().first, screen_h = GetParam().second;
    ASSERT_NO_FATAL_FAILURE(start(screen_w, screen_h, true));
    WindowGeometry g;
    const bool inside = wait_until(
        [&] {
            g = window_geometry(id);
            return g.ok && g.top > 0 && g.x - g.left >= 0 && g.y - g.top >= 0 && g.x + g.w + g.right <= screen_w &&
                   g.y + g.h + g.bottom <= screen_h;
        },
        50);
    EXPECT_GT(g.top, 0) << "no frame";
    EXPECT_TRUE(inside) << g.w << "x" << g.h << " at " << g.x << "," << g.y << ", frame " << g.left << " "
                        << g.right << " " << g.top << " " << g.bottom;
    EXPECT_EQ(g.w * 3, g.h * 4) << g.w << "x" << g.h;
    // One step of 4:3 larger would not fit with the frame.
    EXPECT_TRUE(g.w + 4 + g.left + g.right > screen_w || g.h + 3 + g.top + g.bottom > screen_h)
        << g.w << "x" << g.h;
}

// A screen by its size: 640x480.
std::string screen_name(const ::testing::TestParamInfo<std::pair<int, int>> &i) {
    return std::to_string(i.param.first) + "x" + std::to_string(i.param.second);
}
INSTANTIATE_TEST_SUITE_P(Screens, LauncherX11Framed,
                         ::testing::Values(std::make_pair(640, 480), std::make_pair(800, 600),
                                           std::make_pair(1024, 768)),
                         screen_name);

TEST_F(LauncherX11Run, AFolderThatCannotBeOpenedIsNamedOnTheChoosersLine) {
    // HOME lists "..", "AAA-gone" and whatever the launcher makes there
    // (names that sort after it). The folder goes once the chooser has listed
    // it, which stops the open for every user, root too.
    ASSERT_TRUE(make_dir(home + "/AAA-gone"));
    ASSERT_NO_FATAL_FAILURE(start(1600, 1200));
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the launcher did not show";
    run_output("xdotool key --window " + wid + " Return");  // not ready: Return opens the chooser
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, CHOOSER_BORDER)) << "the chooser did not open";
    static ChooserState expected;  // the line the chooser's state holds for this failure
    expected.files = 0;
    ASSERT_EQ(chooser_list(&expected, home.c_str()), 0);
    ASSERT_GE(expected.count, 2);
    ASSERT_STREQ(expected.names[1], "AAA-gone");
    ASSERT_EQ(rmdir((home + "/AAA-gone").c_str()), 0);
    ASSERT_EQ(chooser_open(&expected, 1), -1);
    ASSERT_NE(expected.message[0], '\0');
    run_output("xdotool key --window " + wid + " Down Return");

    // The line at canvas 56, 372 over the panel's fill, in the warning colour.
    std::vector<uint32_t> line(LAUNCHER_W * LAUNCHER_H, 0xFF0A2410);
    retro_draw_text(line.data(), LAUNCHER_W, LAUNCHER_H, 56, 372, expected.message, 0xFFFF7A4A, 0);
    EXPECT_EQ(differs_until_shown(line, 56, 56 + 8 * 66, 372, 388), 0)
        << "the chooser's line does not read \"" << expected.message << "\"";
    // The chooser stays open where it was.
    RgbImage img = shot();
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.argb(2 * PROBE_X, 2 * PROBE_Y) & 0xFFFFFF, CHOOSER_BORDER);
    chooser_free(&expected);
}

// The chooser opened in a folder whose path has 512 characters or more (a
// HOME that deep) and that folder taken with Space: no cancelled choice,
// the status line says the path is too long.
TEST_F(LauncherX11Run, AFolderWhosePathIsTooLongIsSaidSo) {
    std::string deep = home;
    while (deep.size() < 520) deep += "/" + std::string(100, 'd');
    ASSERT_TRUE(make_dir(deep));
    home = deep;
    setenv("HOME", home.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(start(1600, 1200));
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the launcher did not show";
    run_output("xdotool key --window " + wid + " Return");  // not ready: Return opens the chooser
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, CHOOSER_BORDER)) << "the chooser did not open";
    run_output("xdotool key --window " + wid + " space");
    ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the chooser did not close";

    // The status line as the frame draws that text.
    LauncherConfig cfg;
    launcher_config_defaults(&cfg);
    const std::vector<uint32_t> frame =
        launcher_frame_with_status(cfg, "That folder's path is too long (at most 511 bytes).");
    EXPECT_EQ(differs_until_shown(frame, 30, 600, 128, 144), 0) << "the status line does not say the path is too long";
}

// As a user other than root (the launcher runs as the user nobody when the
// test runs as root, who may write anything), in a working folder that
// takes no new file: a click saves the settings in their file there when
// the file may be written; when it may not, the launcher goes on, says so
// once on standard error however often it saves, and shows the file's name
// and the cause in its status line.
TEST_F(LauncherX11Run, SettingsInAWorkingFolderThatTakesNoFile) {
    const std::string here = test_dir();
    ASSERT_TRUE(open_place_to_all(place));
    ASSERT_EQ(chmod(here.c_str(), 0755), 0) << here;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    }
    struct Case {
        const char *what;
        mode_t mode;
        bool saved;
    } const cases[] = {{"the file may be written", 0666, true}, {"the file may not be written", 0444, false}};
    guard.x = start_xvfb(1600, 1200);
    ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
    setenv("DISPLAY", (":" + std::to_string(guard.x.display)).c_str(), 1);
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string dir = here + "/closed" + std::to_string(n++);
        const std::string ini = dir + "/vedadoror2.ini";
        ASSERT_TRUE(write_file(ini, "music_device = 0\n"));
        ASSERT_EQ(chmod(ini.c_str(), k.mode), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        ASSERT_NO_FATAL_FAILURE(launch(
            [&] {
                if (chdir(dir.c_str()) != 0) _exit(124);
            },
            true));
        ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the launcher did not show";
        // "PC SPEAKER", then "ADLIB FM": two saves.
        pointer_to(250, 190);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run_output("xdotool click --window " + wid + " 1");
        if (k.saved) {
            const bool saved =
                wait_until([&] { return read_file(ini).find("music_device = 1\n") != std::string::npos; }, 50);
            EXPECT_TRUE(saved) << "the click did not reach the settings file: " << read_file(ini);
        } else {
            LauncherConfig cfg;
            launcher_config_defaults(&cfg);
            const std::vector<uint32_t> frame =
                launcher_frame_with_status(cfg, "Cannot save vedadoror2.ini: Permission denied.");
            EXPECT_EQ(differs_until_shown(frame, 30, 600, 128, 144), 0) << "the status line does not name the cause";
        }
        pointer_to(140, 190);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run_output("xdotool click --window " + wid + " 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run_output("xdotool key --window " + wid + " Escape");
        const int code = wait_exit(pid, test_deadline_ms());
        if (code >= 0) pid = -1;
        chmod(dir.c_str(), 0755);
        EXPECT_EQ(code, 0) << (code < 0 ? "Escape did not end the launcher" : "");
        const std::string err = read_file("port.err");
        if (k.saved) {
            EXPECT_EQ(err, "");
            EXPECT_NE(read_file(ini).find("music_device = 0\n"), std::string::npos) << read_file(ini);
        } else {
            EXPECT_EQ(err, "do2: could not write vedadoror2.ini; it is left as it was: Permission denied\n");
            EXPECT_EQ(read_file(ini), "music_device = 0\n");
        }
        struct stat st;
        ASSERT_EQ(stat(ini.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.mode);
        const std::map<std::string, std::string> want = {{"/vedadoror2.ini", read_file(ini)}};
        EXPECT_EQ(tree_snapshot(dir), want);  // no side file, nothing else made
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
}

// A launch from the launcher while an import (another launcher's) holds the
// data folder's lock: the launcher stays, with the wait in its status line,
// and the game starts once the import has ended; Escape while it waits
// quits, and no game starts.
TEST_F(LauncherX11Run, ALaunchDuringAnImportWaitsForIt) {
    LauncherConfig cfg;
    ASSERT_NO_FATAL_FAILURE(use_ready_data(home, &cfg));
    const std::vector<uint32_t> waits =
        launcher_frame_with_status(cfg, "An import into the game folder is running; the game starts when it ends.");
    guard.x = start_xvfb(1600, 1200);
    ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
    setenv("DISPLAY", (":" + std::to_string(guard.x.display)).c_str(), 1);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape while it waits" : "the import ends");
        ImportLock lock;
        import_lock_take(&lock);
        ASSERT_TRUE(lock.held);
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(wait_for(PROBE_X, PROBE_Y, SECTION_FILL)) << "the launcher did not show";
        run_output("xdotool key --window " + wid + " Return");  // ready: Return launches
        EXPECT_EQ(differs_until_shown(waits, 30, 600, 128, 144), 0) << "the status line does not say the launch waits";
        EXPECT_FALSE(child_ended(pid)) << "the window closed\n" << read_file("port.err");
        // Escape quits while the import goes on; else the import ends, and
        // the game starts and ends on the folder's programs that are none.
        if (escape) run_output("xdotool key --window " + wid + " Escape");
        int code = escape ? wait_exit(pid, test_deadline_ms()) : -1;
        EXPECT_EQ(import_lock_let_go(&lock), "held");
        if (!escape) code = wait_exit(pid, test_deadline_ms());
        if (code >= 0) pid = -1;
        EXPECT_EQ(code, escape ? 0 : 1) << (code < 0 ? "the launcher did not end\n" : "") << read_file("port.err");
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
}

}  // namespace
