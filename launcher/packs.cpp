#include "launcher/packs.h"

#include "launcher/datadir.h"

const char *const g_do2_songs[DO2_SONG_COUNT] = {
    "BONUS.DAT", "BOSS.DAT",   "CLEAR.DAT",  "E1.DAT",     "E2.DAT",     "GAMEOVER.DAT",
    "P0.DAT",    "P1.DAT",     "P2.DAT",     "P3.DAT",     "SCORE.DAT",  "STAGE1.DAT",
    "STAGE2.DAT", "STAGE3.DAT", "STAGE4.DAT", "STAGE5.DAT", "STAGE6.DAT", "TALK.DAT",
};

int do2_select_music(const char *game_folder, int device) {
    char pack[DO2_PATH_SIZE];
    if (do2_pack_folder(pack, sizeof pack, game_folder, PACKS[device & 3]) != 0) return 0;  // no such pack can exist
    // Only the presence test tolerates a lower-case name; the copies below
    // open the upper-case names exactly.
    if (!exists(pack, "STAGE1.DAT")) return 0;
    for (const char *song : g_do2_songs) {
        char from[DO2_PATH_SIZE], to[DO2_PATH_SIZE];
        if (do2_path_join(from, sizeof from, pack, song) != 0) return -1;
        if (do2_path_join(to, sizeof to, game_folder, song) != 0) return -1;
        if (copy_file(from, to) != 0) return -1;
    }
    return 0;
}
