#include "launcher/packs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/datadir.h"

const char *const g_do2_songs[DO2_SONG_COUNT] = {
    "BONUS.DAT", "BOSS.DAT",   "CLEAR.DAT",  "E1.DAT",     "E2.DAT",     "GAMEOVER.DAT",
    "P0.DAT",    "P1.DAT",     "P2.DAT",     "P3.DAT",     "SCORE.DAT",  "STAGE1.DAT",
    "STAGE2.DAT", "STAGE3.DAT", "STAGE4.DAT", "STAGE5.DAT", "STAGE6.DAT", "TALK.DAT",
};

// A song whose path in the folder does not fit: named by itself, with the
// cause.
static int too_long(Do2FileError *error, const char *song, int writing) {
    if (error == nullptr) return -1;
    std::snprintf(error->path, sizeof error->path, "%s", song);
    error->writing = writing;
    error->missing = 0;
    std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(ENAMETOOLONG));
    error->number = ENAMETOOLONG;
    return -1;
}

int do2_select_music(const char *game_folder, int device, Do2FileError *error) {
    char pack[DO2_PATH_SIZE];
    if (do2_pack_folder(pack, sizeof pack, game_folder, PACKS[device & 3]) != 0) return 0;  // no such pack can exist
    // Only the presence test tolerates a lower-case name; the copies below
    // open the upper-case names exactly. A look that cannot tell whether the
    // pack is there (a failing disk) switches nothing, and says why.
    const int there = exists(pack, "STAGE1.DAT");
    if (there == 0) return 0;
    if (there < 0) {
        const int cause = errno != 0 ? errno : EIO;
        if (error == nullptr) return -1;
        if (do2_path_join(error->path, sizeof error->path, pack, "STAGE1.DAT") != 0)
            std::snprintf(error->path, sizeof error->path, "%s", pack);
        error->writing = 0;
        error->missing = 0;
        std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(cause));
        error->number = cause;
        return -1;
    }
    for (const char *song : g_do2_songs) {
        char from[DO2_PATH_SIZE], to[DO2_PATH_SIZE];
        if (do2_path_join(from, sizeof from, pack, song) != 0) return too_long(error, song, 0);
        if (do2_path_join(to, sizeof to, game_folder, song) != 0) return too_long(error, song, 1);
        if (copy_file(from, to, error) != 0) return -1;
    }
    return 0;
}
