// The launcher's picture for a status text, as draw() makes it while the
// game is not ready (stars at rest, no button under the pointer): for tests
// that compare the status line with the window. And the launcher's window of
// a port process once it shows that picture.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "launcher/config.h"

std::vector<uint32_t> launcher_frame_with_status(const LauncherConfig &config, const char *text, int good = 0);

// Canvas 40, 300: inside the launcher's third section, whose fill shows as
// 07200Ch.
constexpr int LAUNCHER_PROBE_X = 40, LAUNCHER_PROBE_Y = 300;
constexpr uint32_t LAUNCHER_SECTION_FILL = 0x07200C;

// The launcher's window of the process `pid` on the display of DISPLAY, once
// it shows the section's fill at the probe (a window SDL makes afresh for
// its renderer is followed); 0 when none did before the deadline or the
// process ended. The window's coming and its picture each have the
// suite's deadline.
unsigned long launcher_window_shown(pid_t pid);
