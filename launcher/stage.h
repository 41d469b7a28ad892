// The staging folder as the guard's files share it (launcher/stage.cpp,
// launcher/mend.cpp, launcher/dataguard.cpp): its names and marks, the
// looks that tell its state, the walk over the staging folders beside the
// data folder, and the removal and flushes that the mend and the swap
// both take. Nothing here is for code outside the guard, which goes
// through launcher/dataguard.h.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "launcher/dataguard.h"
#include "machine/platform_file.h"

namespace do2_guard {

// The staging folder's name after the data folder's, its marker and the
// marker's text: a folder is taken for one of this system's own only when
// all three match.
constexpr char k_stage_infix[] = ".import-";
enum { STAGE_SUFFIX = 6 };  // mkdtemp's XXXXXX
constexpr char k_marker_name[] = ".do2-import";
constexpr char k_marker_text[] = "Jex Mivane II import staging folder; removed when the import ends\n";
// The marker is written through a side file of this suffix.
constexpr char k_marker_suffix[] = ".part";
// The record of where the staging folder was made, written before the
// marker: the boot of the kernel that made its names, and its mount.
constexpr char k_origin_name[] = ".do2-origin";
// The mark a swap by two renames leaves, on the disk, before its first
// rename: the staged folder passed every test and is being put in place.
constexpr char k_swap_name[] = ".do2-swap";
constexpr char k_swap_text[] = "Jex Mivane II import: the staged folder passed its tests and is being put in place\n";
// What a staging folder set aside is renamed to: its own name and this
// suffix ("-2" ... "-99" added where that is taken), which no start takes
// for a staging folder and no import waits on.
constexpr char k_aside_suffix[] = ".set-aside";
enum { ASIDE_NAMES = 99 };
// The mark the undoing of a swap by two renames leaves, on the disk with the
// refused folder's new name and before the earlier folder comes back: the
// staged folder was refused, and the earlier folder goes back; the text
// names the refused folder's inode after it, then a line feed.
constexpr char k_undo_name[] = ".do2-undo";
constexpr char k_undo_text[] = "Jex Mivane II import: the staged folder was refused and the earlier folder goes back; "
                               "the refused folder is inode ";

inline int copy_text(char *out, size_t size, const char *text) {
    int n = std::snprintf(out, size, "%s", text);
    return n >= 0 && (size_t)n < size ? 0 : -1;
}

// The name of root below the folder it is in.
inline const char *last_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A path (or a text that holds one) as a line quotes it: spelled by its
// bytes, so that a home or a folder named with control bytes never reaches
// the terminal raw.
struct Shown {
    char text[4 * DO2_PATH_SIZE + 1];
};
inline const char *shown(const char *path, Shown *out) { return platform_spelled(path, out->text, sizeof out->text); }


// ---- launcher/stage.cpp: the marks, the record, the states ----

// A look at path that follows no link: 1 there (*st filled), 0 not there,
// -1 the look failed (errno), and nothing can be told of it.
int look(const char *path, struct stat *st);

// The first look that failed while a staging folder or the data folder's
// place was read: a folder whose state cannot be told is never moved or
// removed, and no import goes over it.
struct Unread {
    int error;
    char path[DO2_PATH_SIZE];
    // The look failed inside a folder whose marker was read, or at the read
    // of a marker of its size in a folder of mkdtemp's mode and this
    // user's: one of this system's own.
    bool marked;
    bool sized;  // the look that failed was the open or read of a mark file of its mark's size
    // What stands at the undo mark's name (path) is no mark: a name that
    // only an undo that began leaves, so the stage may hold the earlier
    // folder while the refused one stands in its place.
    bool unmarked;
};

// Keeps the first look that failed (errno, EIO where it is 0) in unread
// (where it is given and holds none yet): -1 with errno.
int failed(Unread *unread, const char *path);
bool dot_entry(const char *name);
// Whether path is a folder (no link) holding nothing, or, with sides,
// nothing but what a making stopped before its marker leaves: 1 or 0; -1
// when it could not be read.
int holds_nothing(const char *path, bool sides, Unread *unread);
// Whether the folder root holds the mark file name holding just the text
// mark: 1 or 0; -1 when it could not be read.
int has_mark(const char *root, const char *name, const char *mark, Unread *unread);
// Writes the mark name with its text into root through a side file, put in
// place whole and flushed with root: 0, or the cause.
int write_mark(const char *root, const char *name, const char *mark);
// Whether the folder root holds the undo mark: 1 with the refused folder's
// inode in *refused, 0 (no mark, or anything else at its name), -1 when it
// could not be read.
int undo_mark(const char *root, ino_t *refused, Unread *unread);
// Writes the undo mark naming the refused folder's inode into root, as
// write_mark, their file system flushed as well before it takes its name:
// 0, or the cause.
int write_undo_mark(const char *root, ino_t refused);
// Whether every name in the staging folder is its import's own: one this
// process made, or one whose record says this boot and the mount it is on.
bool stage_vouched(const Do2Stage *stage);

// STAGE_UNREAD: a folder of this system's own, or one made as it makes them,
// whose state a failing look could not tell, or whose undo mark's name
// holds no mark (unread->unmarked); it is kept as it is.
// STAGE_UNDOING: the marker and the undo mark, whatever else it holds.
enum StageState {
    STAGE_OTHER,
    STAGE_MADE,
    STAGE_FILLING,
    STAGE_SWAPPING,
    STAGE_MOVED,
    STAGE_SWAPPED,
    STAGE_UNDOING,
    STAGE_UNREAD
};

StageState stage_state(const Do2Stage *stage, Unread *unread);
// Whether the data folder's place is out: nothing, or an empty folder made
// since, stands at its name. 1 or 0; -1 when it could not be told.
int place_out(const Do2DataPlaces *places, Unread *unread);

// Calls fn for every staging folder of this system's making beside the data
// folder, as launcher/stage.cpp says.
typedef int (*StageFn)(const Do2DataPlaces *, const Do2Stage *, StageState, const Unread *);
int each_own_stage(const Do2DataPlaces *places, StageFn fn);
// A StageFn that stops at the first staging folder.
int found(const Do2DataPlaces *, const Do2Stage *, StageState, const Unread *);
// The folders (no link) beside the data folder named as a staging folder
// set aside ("<staging folder>.set-aside", or "-2" ...), as one listing
// found them: the first ASIDES_NAMED paths in byte order, the same at every
// look while they stand; how many stand; and what the look could not tell:
// the listing's cause where it failed to open or to read to its end (those
// it reached are in), and the first such name whose look failed.
enum { ASIDES_NAMED = 10 };
struct Asides {
    char paths[ASIDES_NAMED][DO2_PATH_SIZE];
    int named;  // paths filled
    long count;
    char parent[DO2_PATH_SIZE];  // the folder they lie in
    int unlisted;                // the listing's cause, or 0
    char unseen[DO2_PATH_SIZE];  // "" none
    int unseen_error;
    long said;  // of count, those standard error has named in this run
};
// Fills found: 0, or -1 where the data folder has no folder above.
int list_asides(const Do2DataPlaces *places, Asides *found);
// Calls fn for every folder (no link) beside the data folder named as a
// staging folder set aside, in listing order; stops at the first nonzero
// of fn and gives it (0 where none, or where the listing fails).
typedef int (*AsideFn)(const Do2DataPlaces *, const char *aside);
int each_aside(const Do2DataPlaces *places, AsideFn fn);
// The key of standard error's line of the staging folder set aside at
// aside into key (DO2_PATH_SIZE + 8 bytes): its line is said once a run,
// whichever start set it aside.
void aside_key(char *key, const char *aside);

// ---- launcher/mend.cpp: the removal and the flushes around it ----

// The file system a removal keeps to: the staging folder's device and,
// where the system tells it, its mount (a mount of the same device
// elsewhere, a bind mount, shares the device but not the mount).
struct Within {
    dev_t device;
    int mounted;  // 1 where mount holds the staging folder's mount
    unsigned long long mount;
};

// What a removal below the folder at path keeps to: 0, or -1 with errno.
int within_of(const char *path, Within *within);
// What a removal keeps of where it failed is looked at afresh.
void removal_begin();
// Removes path and all below it, keeping to within: 0, or -1 with errno.
int remove_tree(const char *path, const Within *within);
// What could not be removed, said on standard error once a run and kept for
// the status line ("Left over: ..."), with the first cause; a removal's
// cause is said with what it met (a file system mounted inside, a damaged
// disk).
void say_left(const char *left, int cause);
void say_unremoved_cause(const char *left, int cause);
// Where no lock can be had (error; `why` the lock's name and its cause in
// words, `cause` the cause alone, `remedy` what to do with the lock file
// where it is what refused, "" none) a start moves nothing: the look
// (DO2_MEND_LOOK) judges every staging folder beside the data folder into
// kept, saying each it keeps, and says each other one on standard error as
// left as it is, once a run. Where it keeps none, the status line of what
// is left over names the first of those by the byte order of its name and
// how many more stay, with the lock's name and cause (the folder above
// where its rights refused the lock file's making); else kept->more counts
// them too.
void mend_lockless(const Do2DataPlaces *places, int error, const char *why, const char *cause, const char *remedy,
                   Do2Kept *kept);
// The status line of what could not be removed, looked at afresh.
void left_forget();
// A folder beside the data folder moves: neither the folder above nor a
// staging folder is known on the disk.
void folders_moved();
// Says every staging folder set aside that stands beside the data folder
// on standard error, each once a run, and, with status, keeps the first
// for the status line (do2_data_aside), looked at afresh.
void say_asides(const Do2DataPlaces *places, bool status);
// The status line of staging folders set aside that stand, forgotten.
void aside_forget();
// The folder above only is not known on the disk any more.
void above_off_disk();
// Flushes the folder above the data folder, which is then known on the
// disk: 0, or the cause.
int flush_above(const Do2DataPlaces *places);
// Flushes the staging folder itself, which is then known on the disk: 0,
// or the cause.
int flush_stage(const Do2Stage *stage);
// The staging folder reached the disk otherwise (a mark written into it,
// which flushes it): known on the disk.
void stage_on_disk(const Do2Stage *stage);
// The folders beside the data folder that a move of a folder, or a
// removal, changed: none, the folder above the data folder, or the staging
// folder. A removal from the folder above flushes that folder through its
// file system as a whole (MOVED_ABOVE_DISK): on a disk without a journal
// the folder's own flush would leave the removed folders' inodes taken in
// the maps, and unnamed, for its check to put in lost+found.
enum Moved { MOVED_NONE, MOVED_ABOVE, MOVED_STAGE, MOVED_ABOVE_DISK };
// The one order of every move's flushes: after a move (a rename, an
// exchange, a set-aside) or a removal, the folder it entered flushed, then,
// once that is on the disk, the folder it left, so that at no instant the
// disk holds neither name of what moved; each unless it was flushed since
// the last move. Of an exchange, the folder the one that must keep a name
// entered (the earlier data folder, or the folder put back). Where a
// staging folder took part, the order is kept for the flushes before its
// removal, which take up what failed. The caller then flushes what says the
// move is done (a mark, the new data folder, their file system) and says
// it. 0, or the first cause, with *unflushed (where given) the folder whose
// flush failed.
int flush_moved(const Do2DataPlaces *places, const Do2Stage *stage, Moved entered, Moved left,
                Moved *unflushed = nullptr);
// After a rename of a folder between the folder above and the staging
// folder: flush_moved, into the staging folder or out of it.
int flush_move(const Do2DataPlaces *places, const Do2Stage *stage, bool into_stage);
// After the removal of removed (a staging folder, or what a refused first
// import made) from the folder above: that folder flushed with its file
// system (flush_moved, MOVED_ABOVE_DISK), before the removal is said. Where that fails, said once a run with the cause on
// standard error and in the status line of what is left over ("...; check
// the disk"): a power loss may give the name back. 0, or the cause.
int flush_removed(const Do2DataPlaces *places, const char *removed);

// How the finish of an undoing stage ended.
enum UndoEnd {
    UNDO_BACK,           // the earlier folder was put back in its place
    UNDO_IN_PLACE,       // the refused folder is still at the place: its rename out failed
    UNDO_OUT,            // the refused folder is out, the earlier one not back (a flush or the rename failed)
    UNDO_NAMED,          // a part of the stage names the folder at the place: kept as it is, said
    UNDO_NAMED_REFUSED,  // so, and that folder is the refused one
    UNDO_TAKEN,          // "old" is there, and another folder took the place
    UNDO_NO_FOLDER,      // "old" is there, but no folder: nothing moves, the refused folder neither
    UNDO_DEAD,           // no "old", and the refused folder is not at the place: nothing to put back
    UNDO_UNREAD,         // a look failed (unread filled)
};
// Finishes an undoing stage: the refused folder, where it stands at the
// data folder's place, steps aside as "refused", and the earlier folder
// ("old", a folder by a look that follows no link: a file, a FIFO or a
// link there moves nothing) takes the place where that is out; each move
// flushed as flush_move says, and nothing renamed into the place before
// the folder above is on the disk without the refused folder. With moving
// false, nothing is moved: UNDO_IN_PLACE or UNDO_OUT tells what would be.
// *cause takes a failing call's cause.
UndoEnd finish_undo(const Do2DataPlaces *places, const Do2Stage *stage, bool moving, int *cause, Unread *unread);

// ---- launcher/dataguard.cpp ----

// Calls the stop hook, when there is one, at point.
void stop_at(const char *point);
// The status line that the last look at start kept, forgotten: the folder
// is whole again.
void note_forget();

}  // namespace do2_guard
