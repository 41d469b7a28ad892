// The launcher's picture for a status text, as draw() makes it while the
// game is not ready (stars at rest, no button under the pointer): for tests
// that compare the status line with the window.
#pragma once

#include <cstdint>
#include <vector>

#include "launcher/config.h"

std::vector<uint32_t> launcher_frame_with_status(const LauncherConfig &config, const char *text);
