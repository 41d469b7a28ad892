// The port's executable with no options, in a real X window: the launcher
// opens at its size, shows the picture the snapshot shows, acts on clicks and
// ends on Escape without starting the game.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "launcher/config.h"
#include "tests/support/host_files.h"
#include "tests/support/picture_fixture.h"
#include "tests/support/xvfb.h"

namespace {

std::string run_output(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Waits for the child to end; -1 when it is still running after the limit.
int wait_exit(pid_t pid, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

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
        execl(port, port, (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    const std::string wid =
        run_output("timeout 20 xdotool search --sync --name 'Jex Mivane II - Launcher' 2>/dev/null | head -n 1");
    if (wid.empty()) kill(pid, SIGKILL);
    ASSERT_FALSE(wid.empty()) << "no launcher window appeared";

    // Park the pointer in the margin, where nothing lights up.
    run_output("xdotool mousemove --window " + wid + " 4 4");
    RgbImage win;
    bool same = false;
    int differing = 0;
    for (int tries = 0; tries < 50 && !same; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (std::system(("xwd -silent -id " + wid + " -out win.xwd 2>/dev/null").c_str()) != 0) continue;
        win = xwd_load("win.xwd");
        if (!win.ok || win.w != 1280 || win.h != 960) continue;
        differing = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (!moving(x, y) && (win.argb(2 * x, 2 * y) & 0xFFFFFF) != (snap.argb(x, y) & 0xFFFFFF)) ++differing;
        same = differing == 0;
    }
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
    bool saved = false;
    for (int tries = 0; tries < 100 && !saved; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        saved = launcher_config_load(&cfg) == 0 && cfg.music_device == 1;
    }
    EXPECT_TRUE(saved) << "the click did not reach the configuration file";

    run_output("xdotool key --window " + wid + " Escape");
    int code = wait_exit(pid, 10000);
    if (code < 0) kill(pid, SIGKILL);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(path_exists("JM.REF"));
    EXPECT_FALSE(path_exists("work/extracted/JM.REF"));
    EXPECT_EQ(read_file("port.err"), "") << "the launcher alone prints nothing";
}

}  // namespace
