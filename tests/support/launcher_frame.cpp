#include "tests/support/launcher_frame.h"

#include <cstdio>

#include "launcher/frame.h"
#include "launcher/retro.h"
#include "tests/support/xvfb.h"

std::vector<uint32_t> launcher_frame_with_status(const LauncherConfig &config, const char *text, int good) {
    std::vector<uint32_t> canvas(LAUNCHER_W * LAUNCHER_H);
    LauncherStatus st{};
    std::snprintf(st.text, sizeof st.text, "%s", text);
    st.good = good;
    LauncherButton b[LAUNCHER_BUTTONS];
    launcher_buttons_fill(b, 0);
    LauncherStar stars[LAUNCHER_STARS] = {};
    retro_set_button_theme(&g_theme);
    draw(canvas.data(), &config, &st, b, 0, stars);
    retro_set_button_theme(nullptr);
    return canvas;
}

unsigned long launcher_window_shown(pid_t pid) {
    // The window first, under a deadline of its own, then its picture under
    // another: a port slow to start (a wrapper in front of it, a loaded
    // machine) leaves the wait for the picture the whole deadline.
    if (window_wait("Jex Mivane II - Launcher", pid) == 0) return 0;
    return window_wait_shown("Jex Mivane II - Launcher", pid, LAUNCHER_W, LAUNCHER_H, LAUNCHER_PROBE_X,
                             LAUNCHER_PROBE_Y, LAUNCHER_SECTION_FILL);
}
