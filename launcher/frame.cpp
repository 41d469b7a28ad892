#include "launcher/frame.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/config.h"
#include "launcher/datadir.h"
#include "launcher/dataguard.h"
#include "launcher/retro.h"
#include "launcher/status.h"
#include "machine/platform.h"
#include "machine/platform_file.h"

const char *const SHIP[19] = {
    "..........W..........", ".........YWY.........", ".........YGY.........", "........gGCGg........",
    "........gGCGg........", ".......gGGCGGg.......", ".......gGGGGGg.......", "...Y...gGGYGGg...Y...",
    "...Y..gGGGYGGGg..Y...", "..YG..gGGGYGGGg..GY..", "..YG.gGGGGGGGGGg.GY..", "..YGgGGGGGGGGGGGgGY..",
    ".YGGGGGGYGGGYGGGGGGY.", "YGGGGGGYYGGGYYGGGGGGY", "YGGGGGYYgGGGgYYGGGGGY", "yYYYYYy.gGGGg.yYYYYYy",
    "........gGGGg........", ".......yYgGgYy.......", ".......yY...Yy.......",
};

namespace {

struct ButtonRow {
    int x, y, w, h;
    const char *label;
};

// Labels of buttons 1 and 30 depend on readiness and are set separately.
const ButtonRow kButtons[LAUNCHER_BUTTONS] = {
    {420, 102, 190, 20, nullptr},
    {130, 184, 100, 20, "ADLIB FM"},
    {236, 184, 110, 20, "PC SPEAKER"},
    {352, 184, 125, 20, "MT-32 (MIDI)"},
    {483, 184, 125, 20, "SC-55 (MIDI)"},
    {130, 208, 160, 20, "SOUND BLASTER ON"},
    {296, 208, 60, 20, "OFF"},
    {96, 234, 22, 18, "-"},
    {156, 234, 22, 18, "+"},
    {296, 234, 22, 18, "-"},
    {356, 234, 22, 18, "+"},
    {496, 234, 22, 18, "-"},
    {556, 234, 22, 18, "+"},
    {130, 290, 40, 20, "1x"},
    {175, 290, 40, 20, "2x"},
    {220, 290, 40, 20, "3x"},
    {265, 290, 40, 20, "4x"},
    {310, 290, 60, 20, "FULL"},
    {450, 290, 80, 20, "4:3 CRT"},
    {536, 290, 72, 20, "16:10"},
    {130, 314, 190, 20, "RAPID AUTOFIRE"},
    {326, 314, 130, 20, "ORIGINAL FIRE"},
    {130, 338, 140, 20, "NORMAL"},
    {276, 338, 200, 20, "INFINITE (CHEAT)"},
    {130, 362, 140, 20, "PLAY INTRO"},
    {276, 362, 140, 20, "SKIP INTRO"},
    {130, 386, 140, 20, "FADE OUT"},
    {276, 386, 200, 20, "HARD CUT (ORIGINAL)"},
    {20, 420, 140, 34, "QUIT (ESC)"},
    {175, 420, 445, 34, nullptr},
};

const uint32_t SECTION_BORDER = 0xFF2E8B3A;
const uint32_t SECTION_FILL = 0xEE07200C;
const uint32_t SECTION_TITLE = 0xFFFFE04A;
const uint32_t LABEL = 0xFFB8F0A0;
const uint32_t DIM = 0xFF5E8A5A;
const uint32_t BRIGHT = 0xFF7CFF5A;
const uint32_t WHITE = 0xFFFFFFFF;
const uint32_t GOLD = 0xFFFFD21E;

// Characters the game folder's row shows.
const int GAME_DIR_COLUMNS = 72;

uint32_t ship_colour(char c) {
    switch (c) {
        case 'W': return 0xFFFFFFFF;
        case 'Y': return 0xFFFFD21E;
        case 'G': return 0xFF3FCF3F;
        case 'g': return 0xFF1E7A2A;
        case 'C': return 0xFF6FE8FF;
        case 'y': return 0xFFC08A10;
        default: return 0;
    }
}

void text(uint32_t *canvas, int x, int y, const char *s, uint32_t colour) {
    retro_draw_text(canvas, LAUNCHER_W, LAUNCHER_H, x, y, s, colour, 0);
}

// A text that may hold a name the user made (a folder, a file): UTF-8, one
// glyph for each character.
void name_text(uint32_t *canvas, int x, int y, const char *s, uint32_t colour) {
    retro_draw_text_utf8(canvas, LAUNCHER_W, LAUNCHER_H, x, y, s, colour, 0);
}

void section(uint32_t *canvas, int y, int h, const char *title) {
    retro_draw_panel(canvas, LAUNCHER_W, LAUNCHER_H, 20, y, 600, h, SECTION_BORDER, SECTION_FILL);
    text(canvas, 30, y + 4, title, SECTION_TITLE);
}

void stars_step(uint32_t *canvas, LauncherStar *stars) {
    static const uint32_t col[4] = {0, 0xFF1E5A2A, 0xFF6FBF5A, 0xFFE8FFB0};  // by speed 1-3
    for (int i = 0; i < LAUNCHER_STARS; ++i) {
        LauncherStar &s = stars[i];
        s.y += s.speed;
        if (s.y > 479) {
            s.y = 0;
            s.x = std::rand() % 640;
        }
        if (s.x >= 0 && s.x < 640 && s.y >= 0 && s.y < 480 && s.speed >= 1 && s.speed <= 3)
            canvas[s.y * LAUNCHER_W + s.x] = col[s.speed];
    }
}

void draw_ship(uint32_t *canvas, int frame) {
    for (int i = 0; i < 19; ++i)
        for (int j = 0; SHIP[i][j]; ++j) {
            uint32_t c = ship_colour(SHIP[i][j]);
            if (c == 0) continue;
            retro_fill_rect(canvas, LAUNCHER_W, LAUNCHER_H, 548 + 3 * j, 6 + 3 * i, 3, 3, c);
        }
    int phase = (frame / 3) % 3;
    const int cols[2] = {572, 584};
    for (int x : cols) {
        retro_fill_rect(canvas, LAUNCHER_W, LAUNCHER_H, x, 63, 3, 3, 0xFFFFFFA0);
        retro_fill_rect(canvas, LAUNCHER_W, LAUNCHER_H, x, 66, 3, 3, 0xFFFFC800);
        for (int k = 0; k < phase; ++k) retro_fill_rect(canvas, LAUNCHER_W, LAUNCHER_H, x, 69 + 3 * k, 3, 3, 0xFFFF6A00);
    }
}

bool button_selected(int id, const LauncherConfig *cfg, const LauncherStatus *st) {
    switch (id) {
        case 2: return cfg->music_device == 0;
        case 3: return cfg->music_device == 1;
        case 4: return cfg->music_device == 2;
        case 5: return cfg->music_device == 3;
        case 6: return cfg->voice != 0;
        case 7: return cfg->voice == 0;
        case 14: case 15: case 16: case 17: return cfg->fullscreen == 0 && cfg->scale == id - 13;
        case 18: return cfg->fullscreen != 0;
        case 19: return cfg->aspect_4_3 != 0;
        case 20: return cfg->aspect_4_3 == 0;
        case 21: return cfg->autofire != 0;
        case 22: return cfg->autofire == 0;
        case 23: return cfg->infinite_shields == 0;
        case 24: return cfg->infinite_shields != 0;
        case 25: return cfg->skip_intro == 0;
        case 26: return cfg->skip_intro != 0;
        case 27: return cfg->stage_fade != 0;
        case 28: return cfg->stage_fade == 0;
        case 30: return st->ready && (st->frame / 20) % 2 == 0;
        default: return false;
    }
}

}  // namespace

// The status line of a game folder that the import takes, of its kind.
static void source_line(char *out, size_t size, int kind) {
    std::snprintf(out, size, "That folder is %s: select or drop it to import it.", do2_import_source_name(kind));
}

int launcher_status_names_source(const char *text) {
    static const int kinds[] = {DO2_SOURCE_SET, DO2_SOURCE_INSTALLED};
    char line[96];
    for (const int kind : kinds) {
        source_line(line, sizeof line, kind);
        if (std::strcmp(text, line) == 0) return 1;
    }
    return 0;
}

// launcher_status_text; *no_folder tells the line of a game folder that
// is no folder.
static const char *status_line(int ready, const char *folder, int unseen, bool *no_folder) {
    *no_folder = false;
    // What the start found of the data folder comes first: an earlier folder
    // that could not be put back.
    if (const char *note = do2_data_note()) return note;
    if (const int kind = ready ? DO2_SOURCE_NONE : do2_import_source_kind(folder)) {
        static char what[96];
        source_line(what, sizeof what, kind);
        return what;
    }
    // Then what an import left beside it that could not be removed (also
    // where no folder is ready: a refused first import's lock file).
    if (const char *left = do2_data_left()) return left;
    // A game folder named (with --game, or kept in the settings) that is
    // no folder: said, as a direct start says it, not taken for one that
    // holds no game. The settings' own default is no folder the user named:
    // a first start shows how to import the game.
    char why[160];
    if (const char *wrong = ready || folder == nullptr || folder[0] == '\0' || config_default_game_dir(folder)
                                ? nullptr
                                : do2_folder_problem(folder, why, sizeof why)) {
        static char said[sizeof LauncherStatus::text];
        // That a leading "~" is the folder's own name, not the home folder,
        // is said after it where the line has room for it beside the name
        // whole.
        const char *tilde = folder[0] == '~' ? " (its ~ is not expanded)" : "";
        char shown[4 * DO2_PATH_SIZE + 1];  // the folder spelled by its bytes
        platform_spelled(folder, shown, sizeof shown);
        launcher_status_problem(said, sizeof said, "The game folder ", shown, wrong, tilde);
        *no_folder = true;
        return said;
    }
    // A folder whose game files could not all be looked at may hold the
    // game whole: the look's cause, not the way to import one.
    if (!ready && unseen != 0 && folder != nullptr && folder[0] != '\0') {
        static char said[sizeof LauncherStatus::text];
        char shown[4 * DO2_PATH_SIZE + 1];
        launcher_status_error(said, sizeof said, "Cannot read ", platform_spelled(folder, shown, sizeof shown),
                              std::strerror(unseen), unseen, folder);
        return said;
    }
    if (!ready) return "Select or drop the game's installer set (1.ZZZ ...) or installed folder.";
    // The staging folders set aside, at this start or before, that stand:
    // in place of "ready", never of the first step, which a newcomer needs
    // first.
    if (const char *aside = do2_data_aside()) return aside;
    return "Game files OK - ready for launch.";
}

const char *launcher_status_text(int ready, const char *folder, int unseen) {
    bool no_folder;
    return status_line(ready, folder, unseen, &no_folder);
}

// The line above is one of success only where it says the game is ready:
// an earlier folder's note and what an import left or set aside are no
// success.
int launcher_status_good(int ready) {
    return ready && do2_data_note() == nullptr && do2_data_left() == nullptr && do2_data_aside() == nullptr;
}

// Whether a look at the game files of `folder` that failed with `unseen`
// is what the start's line of the data folder's length says: the folder is
// the data folder, and a name too long on its way (in HOME, past a link,
// in its own link's target) keeps it from being made, which that line
// names with what to do.
static bool said_by_length_line(const char *folder, int unseen) {
    char data[DO2_PATH_SIZE];
    return unseen == ENAMETOOLONG && do2_data_path(data, sizeof data) == 0 && std::strcmp(folder, data) == 0 &&
           do2_data_home_name_too_long();
}

void launcher_status_look(LauncherStatus *status, const char *folder) {
    int unseen = 0;
    const char *missing = do2_data_missing(folder, &unseen);
    status->ready = missing == nullptr;
    bool no_folder;
    std::snprintf(status->text, sizeof status->text, "%s", status_line(status->ready, folder, unseen, &no_folder));
    status->good = launcher_status_good(status->ready);
    // A game folder that is no folder (not there, a name too long) is what
    // its line says, not a file of it that cannot be looked at; so is a data
    // folder whose way holds a name too long, which the length line says.
    if (unseen != 0 && !no_folder && !said_by_length_line(folder, unseen)) {
        char path[DO2_PATH_SIZE], shown[4 * DO2_PATH_SIZE + 1];
        if (do2_path_join(path, sizeof path, folder, missing) != 0) std::snprintf(path, sizeof path, "%s", folder);
        Do2Cause said;
        std::fprintf(stderr, "do2: cannot read %s: %s\n",
                     platform_spelled(path, shown, sizeof shown), do2_error_said(std::strerror(unseen), unseen, path, &said));
    }
}

void launcher_buttons_fill(LauncherButton *buttons, int ready) {
    for (int i = 0; i < LAUNCHER_BUTTONS; ++i) {
        const ButtonRow &r = kButtons[i];
        buttons[i] = {r.x, r.y, r.w, r.h, r.label, i + 1};
    }
    buttons[0].label = ready ? "CHANGE GAME FOLDER" : "SELECT GAME FOLDER...";
    buttons[29].label = ready ? ">>> LAUNCH MISSION (ENTER) <<<" : "[ GAME FILES REQUIRED ]";
}

void launcher_stars_init(LauncherStar *stars) {
    for (int i = 0; i < LAUNCHER_STARS; ++i) {
        stars[i].x = std::rand() % 640;
        stars[i].y = std::rand() % 480;
        stars[i].speed = std::rand() % 3 + 1;
    }
}

int launcher_button_at(const LauncherButton *buttons, int x, int y) {
    for (int i = 0; i < LAUNCHER_BUTTONS; ++i) {
        const LauncherButton &b = buttons[i];
        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return b.id;
    }
    return 0;
}

void draw(uint32_t *canvas, const LauncherConfig *config, const LauncherStatus *status,
          const LauncherButton *buttons, int hovered, LauncherStar *stars) {
    retro_fill_rect(canvas, LAUNCHER_W, LAUNCHER_H, 0, 0, LAUNCHER_W, LAUNCHER_H, 0xFF030D06);
    stars_step(canvas, stars);
    retro_draw_panel(canvas, LAUNCHER_W, LAUNCHER_H, 8, 6, 624, 468, 0xFF3FBF3F, 0);
    retro_draw_text_2x(canvas, LAUNCHER_W, LAUNCHER_H, 28, 12, "JEX MIVANE II", GOLD, 0xFF3A2A00);
    text(canvas, 30, 44, "OSTRAVEL * 1993 PELLORAN * NATIVE PORT", LABEL);
    draw_ship(canvas, status->frame);

    section(canvas, 64, 88, "GAME FILES");
    // The folder in its characters: one of more than GAME_DIR_COLUMNS shows
    // as "..." and its last characters.
    char dir[sizeof config->game_dir];
    std::snprintf(dir, sizeof dir, "%.*s", (int)strnlen(config->game_dir, sizeof config->game_dir), config->game_dir);
    if (dir[0] == '\0') {
        text(canvas, 30, 86, "[ not set: select the original DOS folder ]", 0xFFFF7A4A);
    } else {
        // A byte or a character that does not print spelled by its bytes,
        // as the status line spells it.
        char spelled[4 * sizeof dir + 1], shown[sizeof spelled + 4];
        retro_utf8_fit(shown, sizeof shown, GAME_DIR_COLUMNS, "", platform_spelled(dir, spelled, sizeof spelled), "");
        name_text(canvas, 30, 86, shown, WHITE);
    }
    text(canvas, 30, 104, "MUSIC PACKS:", LABEL);
    const char *kPacks = PACKS;
    static const int kPackX[4] = {134, 168, 202, 236};
    for (int i = 0; i < 4; ++i) {
        char folder[1024], label[8];
        bool lit = status->ready && do2_pack_folder(folder, sizeof folder, dir, kPacks[i]) == 0 &&
                   exists(folder, "STAGE1.DAT") != 0;
        std::snprintf(label, sizeof label, "[%c]", kPacks[i]);
        text(canvas, kPackX[i], 104, label, lit ? BRIGHT : DIM);
    }
    // The colour follows the message: a failure shown while the game is
    // ready (a save that failed after an import) is no success.
    name_text(canvas, 30, 128, status->text, status->good ? BRIGHT : GOLD);

    section(canvas, 160, 100, "SOUND");
    text(canvas, 30, 186, "Music:", LABEL);
    text(canvas, 30, 210, "Speech:", LABEL);
    text(canvas, 30, 235, "Master", LABEL);
    text(canvas, 240, 235, "Music", LABEL);
    text(canvas, 440, 235, "Voice", LABEL);
    text(canvas, 362, 210, "MIDI devices: not yet emulated", DIM);
    char vol[16];
    std::snprintf(vol, sizeof vol, "%3d%%", (int)config->volume_master);
    text(canvas, 122, 235, vol, WHITE);
    std::snprintf(vol, sizeof vol, "%3d%%", (int)config->volume_music);
    text(canvas, 322, 235, vol, WHITE);
    std::snprintf(vol, sizeof vol, "%3d%%", (int)config->volume_voice);
    text(canvas, 522, 235, vol, WHITE);

    section(canvas, 268, 144, "VIDEO & GAMEPLAY");
    text(canvas, 30, 292, "Window:", LABEL);
    text(canvas, 390, 292, "Aspect:", LABEL);
    text(canvas, 30, 316, "Fire:", LABEL);
    text(canvas, 30, 340, "Shield:", LABEL);
    text(canvas, 30, 364, "Intro:", LABEL);
    text(canvas, 30, 388, "Stage end:", LABEL);

    for (int i = 0; i < LAUNCHER_BUTTONS; ++i) {
        const LauncherButton &b = buttons[i];
        int hover = b.id == hovered && b.id != 4 && b.id != 5;
        retro_draw_button(canvas, LAUNCHER_W, LAUNCHER_H, b.x, b.y, b.w, b.h, b.label, hover,
                          button_selected(b.id, config, status));
    }
    text(canvas, 36, 458, "In game: P pause * Classic code: infinite shield * Esc skips intro", DIM);
}

int do2_launcher_snapshot(const char *path, const LauncherConfig *config) {
    uint32_t *canvas = (uint32_t *)std::calloc((size_t)LAUNCHER_W * LAUNCHER_H, sizeof(uint32_t));
    if (!canvas) return -1;
    std::srand(1993);
    LauncherStar stars[LAUNCHER_STARS];
    launcher_stars_init(stars);
    LauncherConfig copy = *config;
    LauncherStatus status;
    status.frame = 0;
    launcher_status_look(&status, copy.game_dir);
    LauncherButton buttons[LAUNCHER_BUTTONS];
    launcher_buttons_fill(buttons, status.ready);
    retro_set_button_theme(&g_theme);
    draw(canvas, &copy, &status, buttons, 30, stars);
    retro_set_button_theme(nullptr);

    // Written whole or not at all: a full disk or a size limit leaves no cut
    // picture, and a FIFO or device there is refused, never waited on.
    const int result = platform_write_ppm(path, canvas, LAUNCHER_W, LAUNCHER_H);
    const int cause = errno;
    std::free(canvas);
    errno = cause;
    return result;
}
