// The data folder as several processes share it: the lock beside it that an
// import holds exclusively and a game running from it holds shared, the
// import's own staging folders beside it, the swap that puts a staged folder
// in its place, and the mend of an import or swap that a stop or a failure
// cut short.
//
// An import builds the new folder in a staging folder of its own: a folder
// made with mkdtemp beside the data folder ("<data>.import-XXXXXX") holding a
// marker file and the staged folder "data". The swap exchanges the data
// folder and the staged folder in one step where the system can (Linux
// renameat2 with RENAME_EXCHANGE, macOS renamex_np with RENAME_SWAP), so
// that at every instant one whole folder, the old or the new, has the data
// folder's name; the staging folder then holds the old one and goes. Where
// the file system refuses the exchange, two renames do it, the old folder
// passing through the staging folder as "old"; before the first, the stage
// is marked as swapping (".do2-swap"), and the mark flushed. Each of them
// moves a folder between the folder above and the staging folder, which
// reach the disk by separate flushes: the folder it went into is flushed
// before the one it left, and nothing takes the data folder's name before
// the folder above is on the disk without what left it, so that a power
// cut leaves the folder under one name or two, never none. A swap by two
// renames that is undone marks its stage as undoing (".do2-undo", naming
// the refused folder's inode) as its first step reaches the disk.
//
// A staging folder is in one of six states, told by what it holds:
//   made     mode 0700, no marker, nothing but the marker's side files: a
//            stop came before the marker was in place;
//   filling  the marker and no "old", and no swap mark beside "data": the
//            staged folder is being filled, or the swap exchanged the
//            folders (the old one is then "data"), or an exchange was
//            undone; the data folder is whole;
//   swapping the marker, the swap mark and "data", no "old": a two-rename
//            swap before its first rename, or one whose first rename
//            reached the disk in the folder above alone (a power cut on a
//            file system without ordered metadata): "data" is whole;
//   moved    the marker, "old" and "data" or "refused": a two-rename swap
//            between its renames (a stop, or a second rename and its
//            undoing that failed; the import that failed so renames its
//            staged folder "refused"); "old" is the user's earlier folder;
//   swapped  the marker and "old" alone: the swap is done, the data folder
//            is the staged one;
//   undoing  the marker and the undo mark, whatever else it holds: a
//            two-rename swap being undone after a flush that failed; the
//            refused folder is the one of the mark's inode at the data
//            folder's place, or "refused", and "old" is the user's earlier
//            folder.
// The data folder's place is "out" while nothing or an empty folder stands
// there. The moves, made only with the lock held exclusively (the mend):
//   moved, place out:    "data" takes the place (it passed every test)  -> swapped;
//                        without "data" (refused), "old" takes it       -> filling
//   swapping, place out: "data" takes the place                         -> filling
//   swapped, place out:  "old" takes the place                          -> filling
//   made, filling; swapping, swapped with the place taken: dead, removed
//                        (the swap mark first)
//   moved with the place taken: kept; it holds the user's folder
//   undoing:             the refused folder at the place steps aside as
//                        "refused"; then, the place out, "old" takes it;
//                        dead (removed) once "old" is gone and the refused
//                        folder is not at the place. Kept where a part of
//                        it names the folder at the place (a power cut on a
//                        file system without a journal leaves a folder
//                        under two names until the disk is checked), and
//                        where another folder took the place
// Only a folder takes the place, by a look that follows no link: where the
// part that would move ("data", or "old") is a file, a FIFO or a link,
// nothing moves (an undoing's refused folder stays at the place too) and the
// stage is kept as it is, for the user to fix by hand; so is an undoing
// whose refused folder cannot step aside as "refused", a folder holding
// files or anything but a folder standing at that name.
// No move is made while a staging folder, or one set aside, has a part
// that is the folder at the place: the mend looks at the names of every one
// of them before its first move, whatever order the listing gives them in.
// A rename that fails leaves the state as it was. A staging folder holding
// a folder out of its place (moved, undoing with "old", or swapping or
// swapped with the place out) is never removed, and no import runs over it. So is one whose state a
// failing look
// (a stat, a folder read, a mark's read, or a look at the data folder's
// place) could not tell: it is kept as it is, and said with the look's
// cause. A listing of the folder beside the data folder that fails to open
// or to read to its end is such a look: no import runs while it fails. A
// removal whose listing of the staging folder fails leaves its marker, so
// the next mend takes it up again. A staging folder records, before its
// marker, where it was made (".do2-origin": the kernel's boot and the
// folder's unique mount): while both still hold, every name in it is its
// import's own. A mend removes a dead stage only where its record says this
// boot and this mount (or this process made it); any other is never entered
// past its marks but set aside whole, an empty one too, renamed beside to
// "<staging folder>.set-aside" (or "-2" ...), which no look takes for a
// staging folder, and said at every start while it stands; so is one whose
// state a look could not tell (its marker's read included) where a folder
// stands at the data folder's place and it holds neither "old" nor
// "refused" (one that holds either is kept). A mark is a small plain
// file holding just its text. A removal that a damaged disk stops refuses
// every import until the disk is checked. Nothing that is not in one of
// the six states (no marker, and not made) is ever touched; a failing look
// inside a folder that is not of mkdtemp's mode and owner counts as one of
// someone else's.
#pragma once

#include <cstddef>
#include <dirent.h>
#include <sys/stat.h>

#include "launcher/datadir.h"

// The data folder's places: as named from HOME, as the folder it is (every
// link of a chain of links to a folder elsewhere followed, so that staging
// folders lie beside it on its own file system), and the lock file beside
// the folder it is ("<real>.lock"), which every path to the folder shares.
struct Do2DataPlaces {
    char named[DO2_PATH_SIZE];
    char real[DO2_PATH_SIZE];
    char lock[DO2_PATH_SIZE];
};

// 0; -1 without HOME; -2 when a path does not fit (named then holds as much
// of the data folder's path as fits, for a message), or the data folder's
// real path holds a name too long: one on its way, its own, or one made
// beside it (the lock's, the staging folders' "<name>.import-XXXXXX").
// Makes nothing.
int do2_data_places(Do2DataPlaces *places);

// The import's lock. DO2_LOCK_TAKEN: held exclusively through *fd (-1 when
// the file system gave no lock for another reason than a holder, which is
// said on standard error; the import goes on, but moves nothing beside the
// data folder: another import may be filling its staging folder there).
// DO2_LOCK_GAME: a game running from the folder holds it. DO2_LOCK_IMPORT:
// another import does; DO2_LOCK_MEND: a start mends the data folder.
// Every taker of the lock (an import, a mend, a game) that finds the lock
// file removed from its name once it holds it opens the name again and
// takes the lock there.
enum { DO2_LOCK_TAKEN = 0, DO2_LOCK_GAME, DO2_LOCK_IMPORT, DO2_LOCK_MEND };
int do2_data_lock_import(const Do2DataPlaces *places, int *fd);
void do2_data_unlock(int fd);
// Makes the data folder (places->named) for an import that holds the lock
// through fd, and the folders above it: *made is 1 where this call made
// the data folder itself, which it then notes in the lock (its device,
// inode and change time), so that a later start or import that finds it
// still empty and untouched can tell it for the port's own. Each folder it
// makes is flushed, itself and then the folder above, and once the data
// folder is made their file system as a whole (platform_flush_file_system),
// before anything is made beside it; a flush that fails is a failure of the
// making. 0, or -1
// with error filled (*made still tells whether it made the folder, for the
// refusal to take away).
int do2_data_make_folder(const Do2DataPlaces *places, int fd, int *made, Do2FileError *error);
// Lets go of the lock of an import that was refused, taking away what a
// refused first import made, so that it leaves nothing of its own: the data
// folder this one made (made_folder), or one the lock's note tells an
// earlier one made, only while it is empty, and then the lock file, while
// the lock is still held through fd, only while that file is the one at its
// name, and only where neither a data folder nor a staging folder of an
// import stands beside it. A removal that fails for another cause than what
// stands there now is said as what is left over ("Left over: ...",
// do2_data_left). What went is flushed from the disk's folder above, as a
// staging folder's removal is (do2_stage_remove). The folders above the data folder stay: the settings
// share them. Without a lock held (fd -1) nothing goes. A start's look
// (do2_data_repair_at_start) takes away the same, where an import left it.
void do2_data_unlock_refused(const Do2DataPlaces *places, int fd, int made_folder);
// Why the last lock that could not be had (for another reason than a
// holder) was not had, in words: "" before any.
const char *do2_data_lock_cause();
// Its error number (0 before any), for the rule that tells a damaged
// disk's cause by its number.
int do2_data_lock_error();
// What to do with the lock file where it is what refused that lock, as a
// status line's remedy ("; move it out of the way", "; give it its
// rights"), or "" (the file system's locks, the folder above, a damaged
// disk's cause, whose check the line says).
const char *do2_data_lock_remedy();

// Whether an import or a mend holds the data folder's lock now, in this
// process or another (a game's shared hold does not count): 1 or 0. A lock
// that cannot be looked at (no HOME, no lock file, a file system without
// locks) counts as not held.
int do2_data_import_running();

// Called by a game before it runs from game_folder. When game_folder is the
// data folder, mends what a stopped import left (a folder set aside whose
// part is the folder at the place, too), then holds the lock shared for the
// rest of the process, waiting while an import or a mend holds it (at most
// DO2_GAME_LOCK_WAIT_S seconds, said once on standard error). Where another
// process holds the lock (a game shared, an import or a mend exclusively),
// it makes the two-name look alone (DO2_MEND_NAMES) once, saying on
// standard error what that look keeps before the game runs or waits. 0:
// the game may start (also when the lock cannot be had for another reason
// than a holder, which is said); -1: the lock stayed held past the bound.
// Says first, on standard error, every staging folder set aside that stands
// beside the data folder, each once a run, as a start of the launcher does.
constexpr int DO2_GAME_LOCK_WAIT_S = 600;
int do2_data_lock_game(const char *game_folder);
// Whether do2_data_lock_game would wait now: game_folder is the data folder
// and an import or a mend holds its lock (do2_data_import_running). 1 or 0.
int do2_data_game_waits(const char *game_folder);

// Where the launcher first looks at the data folder: mends what a stopped
// import left, when it left anything and no import or game holds the lock
// (while one does, it makes the two-name look alone, DO2_MEND_NAMES, whose
// status line is then what that look kept: a part at the place, or a look
// of it that failed), and takes away what a refused first import left
// (do2_data_unlock_refused).
// A staging folder that keeps the earlier folder out of its place (the lock
// cannot be had, a rename fails, another folder took the place) is said on
// standard error, and its status line is kept for do2_data_note. Then every
// staging folder set aside that stands beside the data folder, by this
// start or an earlier one, is said on standard error, each once a run, with
// what to do before it is removed (past the first ten by name, one line
// with how many more), and do2_data_aside's status line is made.
void do2_data_repair_at_start();
// Whether no data folder can be made for its path's length: HOME holds a
// name longer than the file system takes (as the start's look at the
// data folder's lock tells: the names below HOME are the port's own, and
// short), HOME is too long for the data folder's path below it (at most
// 511 bytes), or the folder that path leads to through links has too long
// a path or a name too long (its own, or with the 14 bytes its staging
// folders' names add): 1 or 0. The start of the launcher says which,
// and what to do, in the line of do2_data_say_home_name_too_long, naming
// HOME only where HOME is at fault ("do2: HOME <home> holds a name longer
// than the file system takes (File name too long), so no data folder can be
// made under it; set a HOME without that name"; "do2: the data folder
// <named> lies at <real>, a path too long for it (at most 959 bytes), ..."),
// and so does a direct start whose line points to the data folder.
int do2_data_home_name_too_long();
void do2_data_say_home_name_too_long();
// The same line, and the start's status line for it into note ("" where
// nothing keeps the data folder from being made): what an import refused
// for it says.
void do2_data_say_too_long(char *note, size_t size);
// The status line of the last look at start that kept an earlier folder in
// a staging folder, or null (none kept, or mended since in this process).
const char *do2_data_note();

// The status line for the last staging folder whose removal failed (after
// its folders were given the rights their emptying needs), or that could
// not be set aside, naming the staging folder by its own name, the cause
// and what the user may do: "Left over: game.import-Ab12Cd: <cause>; remove
// it by hand." (the line's own words giving way first where it would not
// fit, launcher_status_named); null when none since the last look that
// removed dead ones. Standard error says each such folder once a run:
// "do2: cannot remove <staging folder>, which an import left and which
// holds nothing the game folder needs: <cause>".
const char *do2_data_left();
// The status line of the staging folders set aside that the last look at
// them (a start's, or an import's once it is in place) found standing
// beside the data folder, this start's own among them: the first by the
// byte order of its name, the same from the start that set it aside to the
// next, how many more stand, where they lie and what to do ("game.import-
// Ab12Cd.set-aside and 2 more by game: check disk, move yours, delete.");
// where that look could not list the folder they lie in, or look at one of
// them, that, with its cause ("Cannot list <folder>: <cause>."); null where
// none stood. The launcher shows it in place of "ready", and an import in
// place of its own "ready".
const char *do2_data_aside();
// Looks afresh at the staging folders set aside beside the data folder at
// places, as a start does: each said on standard error once a run (the
// first ten by name, then how many more), and do2_data_aside's
// line made anew.
void do2_data_look_asides(const Do2DataPlaces *places);

// A look at the staging folders beside the data folder, moving as `how`
// allows: DO2_MEND_LOOK moves nothing (for a process without the lock, where
// another import may be between its renames); DO2_MEND_PUT_BACK makes the
// renames only (for an import before its source has passed its test);
// DO2_MEND_ALL also removes the dead ones. Each staging folder it keeps
// (one left holding a folder out of its place, and why: `unmoved` for a
// look) is said on standard error as it is kept; `kept` receives the one
// whose line matters most (a part of it that is the folder at the place,
// then a damaged disk's cause, then one to fix by hand, then any other; of
// two alike the first by the byte order of its name) and how many more
// it kept, or kept->kept 0. A listing of the folder that holds the staging
// folders that fails to open or to read to its end keeps as well: a staging
// folder it did not reach may hold the earlier folder (root is then empty,
// and unread names that folder).
enum { DO2_MEND_LOOK, DO2_MEND_PUT_BACK, DO2_MEND_ALL, DO2_MEND_NAMES };
// DO2_MEND_NAMES makes the two-name look alone (a part of a staging
// folder, or of one set aside, that is the folder at the data folder's
// place, kept until a check), for a start while another process holds the
// lock: it moves nothing, and a look of it that fails (the listing beside,
// a staging folder's state, its parts, the place) keeps the staging folder
// as DO2_MEND_LOOK keeps it, with the look's cause. DO2_MEND_PUT_BACK and
// DO2_MEND_ALL make that look first over every staging folder and every
// one set aside, saying nothing; where one has such a part, the walk is the
// two-name look alone, so that nothing moves before the check, whatever the
// listing's order.
struct Do2Kept {
    int kept;
    char root[DO2_PATH_SIZE];  // the staging folder kept, or empty where the listing failed
    char why[128];
    int error;  // the error number that why quotes, 0 where why tells a state, not a failed call
    char unread[DO2_PATH_SIZE];  // the path a look failed at, when that kept it; else empty
    int staged;  // what is kept is the staged folder (swapping), which carries the earlier folder's files
    // Which of two folders holds the user's files only the user can tell
    // (another folder took the earlier one's place; an undoing's refused
    // folder cannot step aside beside a "refused" in the stage), or the
    // part that would take the place is no folder: said with what to do by
    // hand.
    int by_hand;
    char part[DO2_PATH_SIZE];  // the part of it that is the folder at the data folder's place, else empty
    int said;                  // standard error has said it (the walk that kept it did)
    long more;                 // how many more the walk kept or left, besides this one
    // What its line says to do: with the lock that kept it, or with the
    // part whose rights refused its rename into the place; null: what its
    // cause or look says.
    const char *remedy;
};
void do2_data_mend(const Do2DataPlaces *places, int how, const char *unmoved, Do2Kept *kept, int unmoved_error = 0);
// Says on standard error that the earlier folder is kept in the staging
// folder and why it could not be put back (where the walk that kept it did
// not say it), and writes the status line, for
// an import refused over it as for a start: "Earlier folder kept in
// <staging folder>: <why>.", " and N more" after the name where more stay
// (kept->more), the staging folder named by its own name and
// the cause whole, the line's own words giving way first where it would
// not fit the launcher's status line (launcher_status_named). Where the
// listing failed, "Cannot list <folder>: <why><remedy>." for both, the
// remedy the folder's rights or the disk's check, standard error saying
// once a run what lets the next start list it. Where the staging folder's
// marker could not be read, standard error also says, once a run for each
// staging folder, what lets the program go on: the staging folder made
// readable again (the disk's check, for a look that failed for another
// cause), or, by hand, the folder at the data folder's place moved out of
// the way and then its "old" moved to the data folder's name; the status
// line names the marker ("...: Permission denied; fix .do2-import.").
// Where a rename of its "old" or "data" into the place was refused for
// want of rights, the line names that part ("...: Permission denied; fix
// the rights of old."), and standard error the folders whose rights the
// rename needs. Where its undo mark could not be read,
// or what stands at the mark's name is no mark, standard error says what
// to do (make it readable or check the disk; for no mark, keep whichever
// of the data folder and "old" holds the user's files and remove the
// name), and the status line adds the remedy ("...: bad undo mark; fix by
// hand.").
void do2_data_say_kept(const Do2DataPlaces *places, const Do2Kept *kept, int refusing, char *status, size_t size);

// One import's staging folder and the staged folder inside it.
struct Do2Stage {
    char root[DO2_PATH_SIZE];
    char data[DO2_PATH_SIZE];
    char old[DO2_PATH_SIZE];
    char refused[DO2_PATH_SIZE];  // the staged folder of an import that failed between its renames
};

// Whether a file system is mounted at the data folder (places->real, the
// folder a link leads to): its device, or where the system tells it its
// mount, differs from its parent's, where the staging folder would be made
// and the swap would rename it. 1 or 0; a look that fails tells nothing:
// 0. Looked at through g_do2_removal_look and g_do2_removal_mount.
int do2_data_mounted(const Do2DataPlaces *places);

// Makes the staging folder beside places->real, its marker and the empty
// staged folder, then flushes their file system as a whole (through the
// staged folder, made last). 0, or -1 with error filled (the staging folder
// taken away again; a failing flush of their file system as
// DO2_FILE_FLUSHED, not as a folder that could not be made).
int do2_stage_make(const Do2DataPlaces *places, Do2Stage *stage, Do2FileError *error);
// Removes the staging folder and all it holds, the marker last, so that a
// removal cut short is taken up again by the next mend; but only a dead one:
// one that keeps a folder out of its place stays. One that may hold the
// earlier folder (every one with a marker: after an exchange the earlier
// folder is its "data") goes only once the folder above the data folder and
// the staging folder itself are flushed, each once since the last move of a
// folder beside it, in that move's order; where a flush fails, it stays,
// said with the cause ("Left over: ..."), for a later start. Once it is
// gone, the file system of the folder above is flushed, before anything
// says it went; where that fails, it is said with the cause and as left
// over ("...; check the disk"). One whose "data" or "old" is the
// folder in the data folder's place (a power loss without a journal can
// leave it so) stays as it is, said once a run. The removal enters no
// folder on another file system than the staging folder's, nor on another
// mount of it, at any depth: such a folder stays, and so does the staging
// folder, said as left over. It goes without a word; a mend names each
// staging folder it removes.
// One whose names its record does not vouch for is set aside whole
// instead, an empty one too (its name may lead to a folder the user made
// since a cut). A removal stopped
// by a damaged disk is said with the check, and refuses imports beside it
// (do2_data_damaged_stage). A folder whose listing gave nothing to remove,
// yet whose removal says it is not empty, is said as a damaged disk.
void do2_stage_remove(const Do2DataPlaces *places, const Do2Stage *stage);
// Whether the last look that removed dead staging folders (a start's, or
// an import's once its source passed its test) met one whose removal
// failed for a damaged disk (a cause the file system gives for damage, or a
// folder that listed nothing and was not empty): 1 with the status line
// written ("Cannot import beside <staging folder>: <cause>; check the file
// system.") and standard error's line said once a run, or 0. No import
// goes on beside it: the next start after the disk's check takes it up.
int do2_data_damaged_stage(char *status, size_t size);
// Writes the record of where the staging folder at root is made (the
// kernel's boot and the folder's mount, in a form no later mount takes),
// through a side file, flushed: 0, or the cause. Where the system tells no
// such mount, or the boot or the mount cannot be told (a look at either
// failing, said once a run), nothing is written, and 0. The import's making
// writes it before the marker.
int do2_stage_origin_write(const char *root);
// Puts the staged folder in the data folder's place; the old folder is then
// inside the staging folder. Every folder of the staged folder is flushed to
// the disk first (its files were flushed as each was closed), then its file
// system as a whole, and, for a swap by two renames, the swap mark before
// the first rename; after each move the folder it moved a folder into and
// then the one it left (after an exchange the staging folder, which the
// earlier folder entered, then the folder above), then the new data folder
// itself and their file system. A flush that fails is a swap that failed:
// before the swap (or between its two renames, or the staging folder's
// after an exchange, which is undone), nothing stays moved (-1); after it,
// the swap is undone, said on standard error:
// DO2_SWAP_UNDONE with the flush's cause in *cause and the data folder as it
// was (do2_stage_unflushed_what tells which flush). Two renames are undone
// through an undoing stage: the staged folder steps aside as "refused" and
// the undo mark reaches the disk with it before the earlier folder comes
// back, so that no start puts the staged folder in place, whatever a power
// cut keeps. Where the undoing fails, the new folder stays in its place or
// takes it again, said on standard error, and the result is 0 with the
// flush's cause in *cause.
// 0 (with *cause left alone where every flush was made); -1 with the cause in *cause
// (errno) and the data folder as it was; DO2_SWAP_KEPT with the cause when
// the second rename failed and so did the rename that was to undo the first
// (or, undoing after the flush, the new folder could not take its place
// again either): the earlier folder is then stage->old, out of its place
// (the stage is moved, or undoing).
enum { DO2_SWAP_KEPT = -2, DO2_SWAP_UNDONE = -3 };
int do2_stage_swap(const Do2DataPlaces *places, const Do2Stage *stage, int *cause);
// What the last flush after a swap that failed flushed: the folder above
// the data folder, the data folder itself or their file system.
enum { DO2_UNFLUSHED_ABOVE, DO2_UNFLUSHED_FOLDER, DO2_UNFLUSHED_FILE_SYSTEM };
int do2_stage_unflushed_what();

// Test seams. The stop hook, when set, is called at the import's points
// "made" (the staging folder is made, its marker not yet written), "staged"
// (the staged folder holds the old data folder's copy), "filled"
// (the staged folder passed its tests; the swap comes next), "marked" (a
// two-rename swap's mark is on the disk, its first rename next), "moved"
// (the two-rename swap between its renames) and "swapped" (before the old folder
// is removed), and at the mend's "put back" (a rename put a folder in the
// data folder's place; the staging folder is removed next), so that a test
// can stop the process exactly there. The exchange is the system's atomic
// exchange of two folders (0, or -1 with errno; ENOSYS where there is none);
// the rename is rename(2), through which every rename of a folder here goes.
extern void (*g_do2_import_stop)(const char *point);
void do2_import_stop_point(const char *point);
extern int (*g_do2_folder_exchange)(const char *a, const char *b);
int do2_folder_exchange(const char *a, const char *b);
extern int (*g_do2_folder_rename)(const char *from, const char *to);
// Every look at a staging folder, at what it holds and at the data folder's
// place goes through this: lstat(2). Their listings, like every listing of a
// folder here, go through machine/platform_folder.h and its seams.
extern int (*g_do2_path_look)(const char *path, struct stat *st);
// The removal of a staging folder's looks at the folder and at each entry
// it would remove or enter: lstat(2); and at the mount each folder of them
// is on: statx(2)'s mount id, no link followed, 1 with *id, 0 where the
// system does not tell it (statx refused, for any cause but the path's
// being gone), -1 with errno when the look failed.
extern int (*g_do2_removal_look)(const char *path, struct stat *st);
extern int (*g_do2_removal_mount)(const char *path, unsigned long long *id);
// The flush of a staging folder itself before its removal:
// platform_flush_folder.
extern int (*g_do2_stage_flush)(const char *folder);
// The removals of what a refused first import made (its empty data folder,
// folder 1, and its lock file): rmdir(2) and unlink(2).
extern int (*g_do2_path_remove)(const char *path, int folder);
// The import's first making of the data folder itself: mkdir(2). Where it
// fails, the walk of the folders above makes it.
extern int (*g_do2_folder_make)(const char *path, mode_t mode);
// The making of the staged folder inside a new staging folder: mkdir(2).
extern int (*g_do2_stage_folder_make)(const char *path, mode_t mode);
// Where a folder at path is made now, as its record says it: 1 with the
// record's text, 0 where the system tells no boot or no mount that a later
// mount cannot take, or a look at either fails. A staging folder whose
// record is not the text this gives for it now is set aside, never
// entered.
extern int (*g_do2_stage_origin)(const char *path, char *text, size_t size);
// The file the kernel gives its boot id in (Linux): a UUID and a line feed.
extern const char *g_do2_boot_id_path;
#if defined(__linux__) && defined(STATX_MNT_ID)
// statx(2), through which the record's and the removal's looks at the
// mount a folder is on go.
extern int (*g_do2_statx)(int dirfd, const char *path, int flags, unsigned int mask, struct statx *stx);
#endif
