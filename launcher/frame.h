// One complete launcher picture: star field, frame, title, ship and flame, the
// three sections with their values and buttons, and the hint line; and the
// picture written to a PPM file for "--launcher-shot".
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/config.h"

constexpr int LAUNCHER_W = 640;
constexpr int LAUNCHER_H = 480;
constexpr int LAUNCHER_STARS = 70;
constexpr int LAUNCHER_BUTTONS = 30;

struct LauncherStar {
    int32_t x, y, speed;  // speed 1, 2 or 3
};

struct LauncherStatus {
    int ready;        // the configured game folder passes do2_data_ready
    char text[160];   // the status line
    int frame;        // counted up once per frame by the window loop
    int good;         // the text reports success (the game ready, an import done): drawn bright, else gold
};

struct LauncherButton {
    int x, y, w, h;
    const char *label;
    int id;  // action id 1-30, in table order
};

extern const char *const SHIP[19];

// The starting status line for a readiness state of the game folder
// `folder`, or the line of an earlier folder that the start could not put back
// (do2_data_note). A folder that is not ready because it is the game as DOS
// installed it says so, and that the import takes it; one that is not
// there, is no folder or cannot be reached says that; one where a look at a
// game file failed for the cause `unseen` (an errno; 0 for none), which may
// hold the game whole, says that it cannot be read, with the cause.
const char *launcher_status_text(int ready, const char *folder = nullptr, int unseen = 0);
// Whether the status line `text` is the one that names the game folder as
// one the import takes (its installer set, the installed DOS game).
int launcher_status_names_source(const char *text);
// Whether that starting line reports success, for its colour: only the line
// of a ready folder with nothing to say beside it (no earlier folder's note,
// nothing an import left).
int launcher_status_good(int ready);
// The status of the game folder as a look at it finds it: ready, the
// starting line and its colour. A look at a game file that fails for
// another cause than the file's absence (a failing disk) leaves the folder
// not ready; its line says so, and standard error names the file and the
// cause, unless the folder itself is none (not there, not reached), which
// is what its line then says.
void launcher_status_look(LauncherStatus *status, const char *folder);
// Fills the 30 buttons, labels by readiness.
void launcher_buttons_fill(LauncherButton *buttons, int ready);
// Creates the stars with the C library's rand().
void launcher_stars_init(LauncherStar *stars);
// The button whose rectangle holds x, y, or 0.
int launcher_button_at(const LauncherButton *buttons, int x, int y);

void draw(uint32_t *canvas, const LauncherConfig *config, const LauncherStatus *status,
          const LauncherButton *buttons, int hovered, LauncherStar *stars);
// Draws the launcher once and writes it to `path` as a PPM file, whole or
// not at all: 0, or -1 with errno holding the cause.
int do2_launcher_snapshot(const char *path, const LauncherConfig *config);
