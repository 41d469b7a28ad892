// The data folder as several processes share it: the lock beside it that an
// import holds exclusively and a game running from it holds shared, the
// import's own staging folders beside it, the swap that puts a staged folder
// in its place, and the repair of an import or swap that a stop cut short.
//
// An import builds the new folder in a staging folder of its own: a folder
// made with mkdtemp beside the data folder ("<data>.import-XXXXXX") holding a
// marker file and the staged folder "data". The swap exchanges the data
// folder and the staged folder in one step where the system can (Linux
// renameat2 with RENAME_EXCHANGE, macOS renamex_np with RENAME_SWAP), so
// that at every instant one whole folder, the old or the new, has the data
// folder's name; the staging folder then holds the old one and goes. Where
// the file system refuses the exchange, two renames do it, the old folder
// passing through the staging folder as "old"; a stop between them is
// mended the next time the data folder is looked at. Only folders that carry
// the marker and the staging name are ever removed, and a folder of the
// staging name that a stop left empty before its marker was written.
#pragma once

#include <cstddef>

#include "launcher/datadir.h"

// The data folder's places: as named from HOME, as the folder it is (a link
// to a folder elsewhere followed, so that staging folders lie beside it on
// its own file system), and the lock file beside the folder it is
// ("<real>.lock"), which every path to the folder shares.
struct Do2DataPlaces {
    char named[DO2_PATH_SIZE];
    char real[DO2_PATH_SIZE];
    char lock[DO2_PATH_SIZE];
};

// 0; -1 without HOME; -2 when a path does not fit (named then holds as much
// of the data folder's path as fits, for a message). Makes nothing.
int do2_data_places(Do2DataPlaces *places);

// The import's lock. DO2_LOCK_TAKEN: held exclusively through *fd (-1 when
// the file system gave no lock for another reason than a holder, which is
// said on standard error; the import goes on, but mends nothing beside the
// data folder: another import may be filling its staging folder there).
// DO2_LOCK_GAME: a game running from the folder holds it. DO2_LOCK_IMPORT:
// another import does.
enum { DO2_LOCK_TAKEN = 0, DO2_LOCK_GAME, DO2_LOCK_IMPORT };
int do2_data_lock_import(const Do2DataPlaces *places, int *fd);
void do2_data_unlock(int fd);

// Called by a game before it runs from game_folder. When game_folder is the
// data folder, mends what a stopped import left, then holds the lock shared
// for the rest of the process, waiting while an import holds it (at most
// DO2_GAME_LOCK_WAIT_S seconds, said once on standard error). 0: the game
// may start (also when the lock cannot be had for another reason than an
// import, which is said); -1: an import held the lock past the bound.
constexpr int DO2_GAME_LOCK_WAIT_S = 600;
int do2_data_lock_game(const char *game_folder);

// Where the launcher first looks at the data folder: mends what a stopped
// import left, when it left anything and no import or game holds the lock.
void do2_data_repair_at_start();

// Mends what stopped imports left beside the data folder, with the lock held
// exclusively: a swap cut between its two renames is finished (the staged
// folder had passed every test) while the data folder is missing or an
// empty folder, and every staging folder of this system's making is then
// removed (but one whose old folder could not be put back), as is one a
// stop left empty before its marker. Nothing else is touched.
void do2_data_repair(const Do2DataPlaces *places);
// The first half of the repair, which removes nothing: the data folder of a
// swap cut between its renames is put back. For an import, before it makes
// the data folder and before its source has passed its test.
void do2_data_restore(const Do2DataPlaces *places);
// Whether a swap cut between its renames left the data folder out (missing,
// or an empty folder in its place) with the earlier folder in a staging
// folder; that staging folder in `root`. For an import without the lock,
// which may not put it back and must not import over it.
int do2_data_swap_stopped(const Do2DataPlaces *places, char *root, size_t size);

// One import's staging folder and the staged folder inside it.
struct Do2Stage {
    char root[DO2_PATH_SIZE];
    char data[DO2_PATH_SIZE];
    char old[DO2_PATH_SIZE];
};

// Makes the staging folder beside places->real, its marker and the empty
// staged folder. 0, or -1 with error filled.
int do2_stage_make(const Do2DataPlaces *places, Do2Stage *stage, Do2FileError *error);
// Removes the staging folder and all it holds, the marker last, so that a
// removal cut short is taken up again by the next repair.
void do2_stage_remove(const Do2Stage *stage);
// Puts the staged folder in the data folder's place; the old folder is then
// inside the staging folder. 0, or -1 with the cause in *cause (errno) and
// the data folder as it was.
int do2_stage_swap(const Do2DataPlaces *places, const Do2Stage *stage, int *cause);

// Test seams. The stop hook, when set, is called at the import's points
// "made" (the staging folder is made, its marker not yet written), "staged"
// (the staged folder holds the old data folder's copy), "filled"
// (the staged folder passed its tests; the swap comes next), "moved" (the
// two-rename swap between its renames) and "swapped" (before the old folder
// is removed), so that a test can stop the process exactly there. The
// exchange is the system's atomic exchange of two folders (0, or -1 with
// errno; ENOSYS where there is none).
extern void (*g_do2_import_stop)(const char *point);
void do2_import_stop_point(const char *point);
extern int (*g_do2_folder_exchange)(const char *a, const char *b);
int do2_folder_exchange(const char *a, const char *b);
