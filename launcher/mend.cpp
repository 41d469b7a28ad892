// The mend's moves: the removal of a dead staging folder, kept to its own
// file system, the flushes that come before it, a staging folder set aside
// whole, what is said of what stays, and the look at start that puts a
// stopped swap back.
#include "launcher/stage.h"
#include "launcher/judge.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/retro.h"
#include "launcher/status.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform_read.h"

using namespace do2_guard;

// ---- The removal of a dead staging folder ----

// The mount that path (no link followed) is on, where the system tells it:
// 1 with *id, 0 where it does not tell, -1 with errno where path is gone.
// Every look here follows one at the same path that succeeded, so a statx
// refused for any other cause is the call refused (a sandbox's filter
// answers one it does not know with EPERM or ENOSYS), not the path: the
// system does not tell, and the device number alone keeps the removal to
// its file system, as where a folder is made without a record.
static int plain_mount(const char *path, unsigned long long *id) {
#if defined(__linux__) && defined(STATX_MNT_ID)
    struct statx stx;
    const int error = platform_fault(PLATFORM_CALL_STAT)                                         ? errno
                      : g_do2_statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &stx) != 0 ? errno
                                                                                                  : 0;
    if (error == ENOENT || error == ENOTDIR) return -1;
    if (error != 0) return 0;
    if ((stx.stx_mask & STATX_MNT_ID) == 0) return 0;
    *id = stx.stx_mnt_id;
    return 1;
#else
    (void)path;
    (void)id;
    return 0;
#endif
}
int (*g_do2_removal_mount)(const char *path, unsigned long long *id) = plain_mount;

// What a removal below the folder at path keeps to: 0, or -1 with errno.
int do2_guard::within_of(const char *path, Within *within) {
    struct stat st;
    if (g_do2_removal_look(path, &st) != 0) return -1;
    within->device = st.st_dev;
    within->mounted = g_do2_removal_mount(path, &within->mount);
    return within->mounted < 0 ? -1 : 0;
}

// Removes what the folder at path (length len in path, a buffer of
// DO2_PATH_SIZE bytes) holds, and the folder; the entries' names are added
// to path in turn and cut off again. A folder of this process's user that
// lacks the rights its emptying needs (a user's read-only "saves" copied
// into the staging folder) is given them first. A folder on another file
// system than within's, or on another mount of it, is not entered (EXDEV):
// what is mounted there is no staging folder's. 0, or -1 with errno the
// first cause.
// Where a removal first met another file system mounted inside what it
// removes ("" none since it was last emptied): the line of what is left
// says where, since it stays until that is unmounted.
static char g_mounted_at[DO2_PATH_SIZE];

// A folder that a removal does not enter, being on another file system:
// -1 with EXDEV, the first such kept in g_mounted_at.
static int mounted_inside(const char *path) {
    if (g_mounted_at[0] == '\0') copy_text(g_mounted_at, sizeof g_mounted_at, path);
    errno = EXDEV;
    return -1;
}

// The first folder since the removal began whose listing gave nothing to
// remove, yet whose own removal said it was not empty ("" none): its blocks
// say otherwise than its listing, as only a damaged disk leaves a folder.
static char g_unempty_at[DO2_PATH_SIZE];

// The first entry since the removal began that its rights (or a mount on
// it) kept from going ("" none), and the cause: for a removal refused for
// want of rights the folder that refused it (the one that holds the entry,
// or the folder that would not be listed), for EBUSY the entry itself, a
// mount point. The line of what is left names it, since that is what the
// user must mend, and its rights are not always the staging folder's.
static char g_refused_at[DO2_PATH_SIZE];
static int g_refused_cause;

// What a removal keeps of where it failed is looked at afresh.
void do2_guard::removal_begin() {
    g_mounted_at[0] = '\0';
    g_unempty_at[0] = '\0';
    g_refused_at[0] = '\0';
}

// Whether a removal's failure with error names a folder to mend.
static bool refusal(int error) { return error == EACCES || error == EPERM || error == EBUSY; }

// A removal at path that failed with error (kept in errno): kept as the
// first refused, at the folder that holds path where its rights refused a
// removal of path, else (a mount point, or with itself: a folder that
// would not be listed) at path; -1.
static int refused(const char *path, int error, bool itself = false) {
    if (refusal(error) && g_refused_at[0] == '\0') {
        copy_text(g_refused_at, sizeof g_refused_at, path);
        char *slash = std::strrchr(g_refused_at, '/');
        if (!itself && error != EBUSY && slash != nullptr && slash != g_refused_at) *slash = '\0';
        g_refused_cause = error;
    }
    errno = error;
    return -1;
}

// rmdir of a folder whose listing gave `listed` entries (those the removal
// took itself): 0, or -1 with errno; a folder that listed nothing and is
// still not empty is kept in g_unempty_at.
static int remove_folder(const char *path, int listed) {
    if (rmdir(path) == 0) return 0;
    const int error = errno;
    if (listed == 0 && (error == ENOTEMPTY || error == EEXIST) && g_unempty_at[0] == '\0')
        copy_text(g_unempty_at, sizeof g_unempty_at, path);
    return refused(path, error);
}

// unlink(path): 0, or -1 with errno, a refusal kept.
static int remove_file(const char *path) { return unlink(path) == 0 ? 0 : refused(path, errno); }

static int remove_below(char *path, size_t len, const Within *within) {
    struct stat st;
    if (g_do2_removal_look(path, &st) != 0) return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode)) return remove_file(path);
    if (st.st_dev != within->device) return mounted_inside(path);
    if (within->mounted == 1) {
        unsigned long long mount = 0;
        const int told = g_do2_removal_mount(path, &mount);
        if (told < 0) return errno == ENOENT ? 0 : -1;
        if (told == 1 && mount != within->mount) return mounted_inside(path);
    }
    if ((st.st_mode & 0700) != 0700 && st.st_uid == geteuid() && platform_fault(PLATFORM_CALL_MODE) == 0)
        chmod(path, (st.st_mode & 07777) | 0700);
    DIR *dir = platform_folder_open(path);
    if (dir == nullptr) return refused(path, errno, true);
    int error = 0, listing = 0, listed = 0;
    for (const struct dirent *e; (e = platform_folder_next(dir, &listing)) != nullptr;) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        ++listed;
        const size_t name = std::strlen(e->d_name);
        if (len + 1 + name >= DO2_PATH_SIZE) {
            if (error == 0) error = ENAMETOOLONG;
            continue;
        }
        path[len] = '/';
        std::memcpy(path + len + 1, e->d_name, name + 1);
        if (remove_below(path, len + 1 + name, within) != 0 && error == 0) error = errno;
        path[len] = '\0';
    }
    platform_folder_close(dir);
    if (error == 0) error = listing;
    if (error == 0 && remove_folder(path, listed) != 0) error = errno;
    errno = error;
    return error == 0 ? 0 : -1;
}

// Removes path and all below it, keeping to within (the staging folder's
// file system and mount, for every entry of it); links are removed, never
// followed. 0 when all of it went, else -1 with errno the first cause.
int do2_guard::remove_tree(const char *path, const Within *within) {
    char walk[DO2_PATH_SIZE];
    if (copy_text(walk, sizeof walk, path) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return remove_below(walk, std::strlen(walk), within);
}

// Whether the folder above the data folder was flushed since this process
// last moved a folder beside it (each look starts without it): a removal
// that needs the folder above on the disk flushes it once, not once for
// each staging folder it removes.
static bool g_above_on_disk;
// The staging folder flushed since then, for the same reason ("" none).
static char g_stage_on_disk[DO2_PATH_SIZE];
// The staging folder of the last move whose flushes were asked since
// folders last moved ("" none), and the order they keep (flush_moved): the
// flushes before that folder's removal take up what failed of them in the
// same order. Any other stage is removed in the order of a move into the
// data folder's place, the last a mend makes: the folder above, then the
// staging folder.
static char g_moved_root[DO2_PATH_SIZE];
static Moved g_moved_entered, g_moved_left;

void do2_guard::above_off_disk() { g_above_on_disk = false; }

// A folder beside the data folder moves (or another process may have moved
// one): neither the folder above nor a staging folder is known on the disk.
void do2_guard::folders_moved() {
    g_above_on_disk = false;
    g_stage_on_disk[0] = '\0';
    g_moved_root[0] = '\0';
}

// After a folder took the data folder's place (the staged one, or the
// earlier one put back): the folder above is flushed, so that the new name
// outlasts a power loss. 0, or the cause.
int do2_guard::flush_above(const Do2DataPlaces *places) {
    const int error = platform_flush_folder_of(places->real);
    g_above_on_disk = error == 0;
    return error;
}

int do2_guard::flush_stage(const Do2Stage *stage) {
    const int error = g_do2_stage_flush(stage->root);
    copy_text(g_stage_on_disk, sizeof g_stage_on_disk, error == 0 ? stage->root : "");
    return error;
}

void do2_guard::stage_on_disk(const Do2Stage *stage) { copy_text(g_stage_on_disk, sizeof g_stage_on_disk, stage->root); }

// The file system that holds the folder above flushed as a whole, which
// then is on the disk: 0, or the cause.
static int flush_above_disk(const Do2DataPlaces *places) {
    char above[DO2_PATH_SIZE];
    copy_text(above, sizeof above, places->real);
    char *slash = std::strrchr(above, '/');
    if (slash != nullptr) slash[slash == above ? 1 : 0] = '\0';
    const int error = platform_flush_file_system(slash != nullptr ? above : ".");
    g_above_on_disk = error == 0;
    return error;
}

// One side of a move flushed unless it was since the last move: 0, or the
// cause.
static int flush_side(const Do2DataPlaces *places, const Do2Stage *stage, Moved side) {
    switch (side) {
    case MOVED_ABOVE:
        return g_above_on_disk ? 0 : flush_above(places);
    case MOVED_ABOVE_DISK:
        return g_above_on_disk ? 0 : flush_above_disk(places);
    case MOVED_STAGE:
        return stage == nullptr || std::strcmp(g_stage_on_disk, stage->root) == 0 ? 0 : flush_stage(stage);
    case MOVED_NONE:
        break;
    }
    return 0;
}

int do2_guard::flush_moved(const Do2DataPlaces *places, const Do2Stage *stage, Moved entered, Moved left,
                           Moved *unflushed) {
    if (stage != nullptr) {
        copy_text(g_moved_root, sizeof g_moved_root, stage->root);
        g_moved_entered = entered;
        g_moved_left = left;
    }
    Moved failing = entered;
    int error = flush_side(places, stage, entered);
    if (error == 0) {
        failing = left;
        error = flush_side(places, stage, left);
    }
    if (unflushed != nullptr) *unflushed = error != 0 ? failing : MOVED_NONE;
    return error;
}

int do2_guard::flush_move(const Do2DataPlaces *places, const Do2Stage *stage, bool into_stage) {
    return into_stage ? flush_moved(places, stage, MOVED_STAGE, MOVED_ABOVE)
                      : flush_moved(places, stage, MOVED_ABOVE, MOVED_STAGE);
}

// The status line of the last staging folder that could not be removed.
static char g_left[160];
// The staging folder whose removal last failed for a damaged disk ("" none
// since the last look that removed dead ones), and its status line: no
// import goes on beside it until the disk is checked.
static char g_damaged_root[DO2_PATH_SIZE];
static char g_damaged_line[160];
static const char k_mounted_inside[] = "a file system is mounted in it";
static const char k_mounted_on[] = "a file system is mounted on it";

// The fewest last characters of a folder's name that its status line keeps
// where the name must be shortened: a staging folder's six letters from
// mkdtemp, which tell it from every other.
static const int k_least_name = 6;

// The least of a folder's name (spelled) that its status line keeps: from
// mkdtemp's six letters to its end, for a folder set aside the letters
// before its set-aside suffix and the suffix with its number.
static const char *least_of_name(const char *name) {
    const char *suffix = nullptr;
    for (const char *at = std::strstr(name, k_aside_suffix); at != nullptr; at = std::strstr(at + 1, k_aside_suffix))
        suffix = at;
    if (suffix == nullptr) suffix = name + std::strlen(name);
    return suffix - name >= k_least_name ? suffix - k_least_name : name;
}

// The status line of a folder an import left, "Left over: <name>: <why>",
// the folder named by its own name (standard error has its path), and what
// the user may do: a damaged disk's cause (by its words or by `error`, the
// failure's number at left, 0 none) its check, which
// launcher_status_named_error adds, a folder without its rights those
// rights, a file system mounted inside its unmounting, any other
// `otherwise`.
static void left_status(const char *left, const char *why, int error, const char *otherwise) {
    const char *remedy = std::strstr(why, PLATFORM_CHECK_WORDS) != nullptr ? ""
                         : error == EACCES || error == EPERM               ? "; give it its rights"
                         : std::strcmp(why, k_mounted_inside) == 0         ? "; unmount that first"
                         : std::strcmp(why, k_mounted_on) == 0             ? "; unmount it first"
                                                                           : otherwise;
    Shown a;
    launcher_status_named_error(g_left, sizeof g_left, "Left over: ", shown(last_name(left), &a), why, error, left,
                                remedy, k_least_name);
}

// What the user may do with a folder left whose state a start looks at
// again, or one that nothing vouches for (set aside, or one that could not
// be set aside): neither is removed by hand before the disk has been looked
// at, and the second, whose names a check of the disk may have given to
// files and folders of the user's, not before it has been looked through.
static const char k_check_disk[] = "; check the disk";
static const char k_check_then_look[] = "; check disk, find your files";
// What helps a folder whose name leaves no room for a longer one beside it.
static const char k_move_out[] = "; move it out by hand";

// What an import left that could not be removed all (a dead stage, a
// staging folder whose making failed, what a refused first import made):
// said on standard error once a run for each, with the first cause, and
// kept for the launcher's status line, which adds, for a cause that no
// rights, check or unmounting mends, its removal by hand.
// `why` is the cause in the status line's words, `said` (null: the same)
// in those of standard error, `error` its number (0 none).
static void say_left_why(const char *left, const char *why, const char *said, int error) {
    left_status(left, why, error, "; remove it by hand");
    if (!platform_file_first_report(left)) return;
    Shown a;
    shown(left, &a);
    Do2Cause quoted;
    std::fprintf(stderr,
                 "do2: cannot remove %s, which an import left and which holds nothing the game folder needs: %s\n",
                 a.text, do2_error_said(said != nullptr ? said : why, error, left, &quoted));
}

void do2_guard::say_left(const char *left, int cause) {
    const int error = cause != 0 ? cause : EIO;
    say_left_why(left, std::strerror(error), nullptr, error);
}

// A dead stage that holds a file system mounted inside it, at mounted: it
// stays, never entered, until that is unmounted, which the user can do.
static void say_left_mounted(const char *left, const char *mounted) {
    Shown a;
    char said[sizeof a.text + 128];
    std::snprintf(said, sizeof said, "a file system is mounted inside it at %s; it stays until that is unmounted",
                  shown(mounted, &a));
    say_left_why(left, k_mounted_inside, said, 0);
}

// The folder that holds path into above (DO2_PATH_SIZE bytes): 0, or -1
// where path names none.
static int above_of(const char *path, char *above) {
    if (copy_text(above, DO2_PATH_SIZE, path) != 0) return -1;
    char *slash = std::strrchr(above, '/');
    if (slash == nullptr) return -1;
    slash[slash == above ? 1 : 0] = '\0';
    return 0;
}

// Whether the folder at path, whose removal keeps to within, lies on another
// file system or another mount than the folder above it: a mount point.
static bool mounted_on(const char *path, const Within *within) {
    char above[DO2_PATH_SIZE];
    struct stat st;
    if (above_of(path, above) != 0 || g_do2_removal_look(above, &st) != 0) return false;
    if (st.st_dev != within->device) return true;
    unsigned long long mount = 0;
    return within->mounted == 1 && g_do2_removal_mount(above, &mount) == 1 && mount != within->mount;
}

// A dead stage that is itself a mount point: never entered, it stays until
// that is unmounted.
static void say_left_mounted_on(const char *left) {
    Shown a;
    char said[sizeof a.text + 128];
    std::snprintf(said, sizeof said, "%s; it stays, never entered, until that is unmounted", k_mounted_on);
    say_left_why(left, k_mounted_on, said, 0);
}

// What the user may do where the entry `at` refused a removal of left with
// cause: one of another user's, removed (inside the staging folder) or
// given its rights (the folder above) by its owner; one of the user's own,
// its rights; a mount point, its unmounting.
static const char *refused_remedy(const char *at, bool inside, int cause) {
    if (cause == EBUSY) return "; unmount it first";
    struct stat st;
    const bool others = g_do2_removal_look(at, &st) == 0 && st.st_uid != geteuid();
    if (!others) return "; give it its rights";
    return inside ? "; remove it as its owner" : "; ask its owner for rights";
}

// The status line of left, whose removal or setting aside the entry at
// refused with cause: named by its path from the folder that holds left
// where it lies inside left ("Left over: game.import-XXXXXX/data/SUB: ..."),
// else by its own name, the folder above ("Left over in VedAdoror2: ..."),
// with what to do.
static void refused_status(const char *left, const char *at, int cause) {
    const size_t len = std::strlen(left);
    const bool inside = std::strncmp(at, left, len) == 0 && (at[len] == '/' || at[len] == '\0');
    Shown a;
    shown(inside ? at + (last_name(left) - left) : last_name(at), &a);
    launcher_status_named_error(g_left, sizeof g_left, inside ? "Left over: " : "Left over in ", a.text,
                                std::strerror(cause), cause, at, refused_remedy(at, inside, cause), k_least_name);
}

// A removal of left that the entry at refused with cause: the line names
// it, and standard error says so, once a run.
static void say_left_refused(const char *left, const char *at, int cause) {
    refused_status(left, at, cause);
    if (!platform_file_first_report(left)) return;
    Shown a, b;
    Do2Cause quoted;
    std::fprintf(stderr,
                 "do2: cannot remove %s, which an import left and which holds nothing the game folder needs: %s "
                 "refuses it: %s\n",
                 shown(left, &a), shown(at, &b), do2_error_said(std::strerror(cause), cause, at, &quoted));
}

// A removal of left that failed with the first cause: a file system
// mounted inside it says where; a folder that listed nothing and yet was
// not empty says that the disk is damaged, with the check; one that an
// entry's rights or a mount on it refused names that entry.
void do2_guard::say_unremoved_cause(const char *left, int cause) {
    if (cause == EXDEV && g_mounted_at[0] != '\0') return say_left_mounted(left, g_mounted_at);
    if (refusal(cause) && g_refused_at[0] != '\0') return say_left_refused(left, g_refused_at, g_refused_cause);
    const bool unempty = (cause == ENOTEMPTY || cause == EEXIST) && g_unempty_at[0] != '\0';
    const bool damaged = do2_error_damaged(cause, left) != 0;
    if (unempty || damaged) {
        Shown a;
        copy_text(g_damaged_root, sizeof g_damaged_root, left);
        launcher_status_error(g_damaged_line, sizeof g_damaged_line, "Cannot import beside ", shown(last_name(left), &a),
                              unempty ? "the file system needs a check" : std::strerror(cause), unempty ? 0 : cause,
                              left);
    }
    if (unempty) {
        Shown a;
        char why[128], said[sizeof a.text + 256];
        std::snprintf(why, sizeof why, "%s%s", std::strerror(cause), PLATFORM_CHECK_WORDS);
        std::snprintf(said, sizeof said, "%s, though its listing of %s found nothing in it%s", std::strerror(cause),
                      shown(g_unempty_at, &a), PLATFORM_CHECK_WORDS);
        return say_left_why(left, why, said, 0);
    }
    say_left(left, cause);
}

// Removes a dead stage: its folders first, the marker last, so that a
// removal cut short leaves a stage the next mend takes up again; then the
// folder above is flushed without it (flush_removed). With said, a staging
// folder that went is named on standard error, once that flush is made.
// Nothing of it goes before it has been read whole and clean.
static void remove_dead(const Do2DataPlaces *places, const Do2Stage *stage, bool said) {
    // Every entry keeps to the staging folder's own file system: one
    // mounted at an entry (at "data", say) is never entered.
    Within within;
    removal_begin();
    if (within_of(stage->root, &within) != 0) return say_unremoved_cause(stage->root, errno);
    // A staging folder that is itself a mount point is not entered either:
    // what it shows is the mounted file system's.
    if (mounted_on(stage->root, &within)) return say_left_mounted_on(stage->root);
    // The swap's mark first: a removal cut short then leaves no staged
    // folder, part removed, that reads as one to put in place. Then the
    // undo mark: one that outlived its refused folder would name a freed
    // inode, which a folder made later (at the data folder's place, say)
    // can take.
    char mark[DO2_PATH_SIZE];
    for (const char *name : {k_swap_name, k_undo_name})
        if (do2_path_join(mark, sizeof mark, stage->root, name) == 0 && remove_file(mark) != 0 && errno != ENOENT)
            return say_unremoved_cause(stage->root, errno);
    DIR *dir = platform_folder_open(stage->root);
    if (dir == nullptr) {
        refused(stage->root, errno, true);
        return say_unremoved_cause(stage->root, errno);
    }
    int cause = 0, listed = 0;
    for (;;) {
        int error;
        const struct dirent *e = platform_folder_next(dir, &error);
        if (e == nullptr) {
            // A read that failed may have hidden an entry: the marker stays.
            if (error != 0 && cause == 0) cause = error;
            break;
        }
        if (dot_entry(e->d_name) || std::strcmp(e->d_name, k_marker_name) == 0 ||
            std::strcmp(e->d_name, k_origin_name) == 0)
            continue;
        ++listed;
        char path[DO2_PATH_SIZE];
        if (do2_path_join(path, sizeof path, stage->root, e->d_name) != 0) {
            if (cause == 0) cause = ENAMETOOLONG;
        } else if (remove_tree(path, &within) != 0 && cause == 0) {
            cause = errno;
        }
    }
    platform_folder_close(dir);
    if (cause != 0) return say_unremoved_cause(stage->root, cause);
    // The marker, then the record: a removal cut between them leaves a
    // folder that reads as one made, holding its record alone, which the
    // next start in the same boot removes.
    for (const char *name : {k_marker_name, k_origin_name})
        if (do2_path_join(mark, sizeof mark, stage->root, name) == 0 && remove_file(mark) != 0 && errno != ENOENT)
            return say_unremoved_cause(stage->root, errno);
    // Its listing gave nothing but the marker: the stage's own.
    if (remove_folder(stage->root, listed) != 0) return say_unremoved_cause(stage->root, errno);
    // Gone from the folder above on the disk before the removal is said: a
    // power loss after it would otherwise leave the staging folder's name,
    // leading to inodes the disk counts free, for every later start to set
    // aside (or for its check to give to a folder of the user's).
    if (flush_removed(places, stage->root) != 0) return;
    Shown a;
    if (said) std::fprintf(stderr, "do2: removed %s, a staging folder that an import left\n", shown(stage->root, &a));
}

void do2_guard::left_forget() { g_left[0] = '\0'; }

// The look of a start without the lock: its cause (its number, and in
// words), what to do with the lock, and the stages it left as they are, none kept (each
// once; the first by the byte order of its name, whatever the listing's).
static struct {
    int error;
    const char *words;
    const char *remedy;
    long count;
    char first[DO2_PATH_SIZE];
} g_lockless;

// A stage that the look without the lock leaves, keeping none of it: every
// stage then is one whatever a mend could do with waits for the lock. Said
// once a run.
static void lockless_one(const Do2DataPlaces *places, const Do2Stage *stage) {
    if (g_lockless.count++ == 0 || std::strcmp(stage->root, g_lockless.first) < 0)
        copy_text(g_lockless.first, sizeof g_lockless.first, stage->root);
    char key[DO2_PATH_SIZE + 16];
    std::snprintf(key, sizeof key, "lockless:%s", stage->root);
    if (!platform_file_first_report(key)) return;
    Shown a, b;
    Do2Cause said;
    std::fprintf(stderr,
                 "do2: the staging folder %s stays as it is: it is looked at only under the lock, and %s cannot be "
                 "had: %s\n",
                 shown(stage->root, &a), shown(places->lock, &b),
                 do2_error_said(g_lockless.words, g_lockless.error, places->lock, &said));
}

// The status line of the stages the look without the lock left, where it
// kept none: the folder above where its rights refused the lock file's
// making; else the first and how many more stay, with the lock's name, its
// cause and what to do with it.
static void lockless_status(const Do2DataPlaces *places) {
    const int error = g_lockless.error;
    char above[DO2_PATH_SIZE];
    Shown a, b;
    if ((error == EACCES || error == EPERM) && g_lockless.remedy[0] == '\0' && above_of(places->lock, above) == 0)
        return refused_status(g_lockless.first, above, error);
    char more[40] = "";
    if (g_lockless.count > 1) std::snprintf(more, sizeof more, " and %ld more", g_lockless.count - 1);
    launcher_status_named_more(g_left, sizeof g_left, "Left over: ", shown(last_name(g_lockless.first), &a), more,
                               shown(last_name(places->lock), &b), g_lockless.words, error, places->lock,
                               g_lockless.remedy, k_least_name);
}

const char *do2_data_left() { return g_left[0] != '\0' ? g_left : nullptr; }

// A dead stage's removal that a failing look stopped: the staging folder
// stays for the next look, said once a run with the look's path and cause,
// and kept for the launcher's status line.
static void say_unremoved(const Do2Stage *stage, const Unread *unread) {
    const int cause = unread->error != 0 ? unread->error : EIO;
    left_status(stage->root, std::strerror(cause), cause, k_check_disk);
    if (!platform_file_first_report(stage->root)) return;
    Shown a, b;
    shown(stage->root, &a);
    Do2Cause said;
    std::fprintf(stderr, "do2: cannot look at %s: %s; the staging folder %s is kept for a later look\n",
                 shown(unread->path, &b), do2_error_said(std::strerror(cause), cause, unread->path, &said), a.text);
}

// A stage that may hold the earlier folder, or whose folder a rename just
// put in the data folder's place, is removed only once the two folders the
// last move changed are on the disk, in that move's order (flush_moved;
// each once since the move): the folder above and the staging folder
// itself, which the move changed too. Where the file system keeps no order
// between the two, the folder above may reach the disk while the staging
// folder still names, as its "data" or "old", the folder now in the data
// folder's place. 0, or the flush's cause, said once a run; the staging
// folder then stays, with the earlier folder where it holds it, for a later
// start.
static int flush_before_removal(const Do2DataPlaces *places, const Do2Stage *stage) {
    const bool last = std::strcmp(g_moved_root, stage->root) == 0;
    Moved unflushed = MOVED_NONE;
    const int cause = flush_moved(places, stage, last ? g_moved_entered : MOVED_ABOVE,
                                     last ? g_moved_left : MOVED_STAGE, &unflushed);
    if (cause == 0) return 0;
    left_status(stage->root, std::strerror(cause), cause, k_check_disk);
    Shown a, b;
    shown(stage->root, &a);
    char key[DO2_PATH_SIZE + 8];
    std::snprintf(key, sizeof key, "flush:%s", stage->root);
    if (!platform_file_first_report(key)) return cause;
    Do2Cause said;
    do2_error_said(std::strerror(cause), cause, stage->root, &said);
    if (unflushed == MOVED_ABOVE)
        std::fprintf(stderr,
                     "do2: the folder above %s could not be flushed: %s; the staging folder %s is kept with what it "
                     "holds until a start can flush it\n",
                     shown(places->real, &b), said.text, a.text);
    else
        std::fprintf(stderr,
                     "do2: the staging folder %s could not be flushed: %s; it is kept with what it holds until a "
                     "start can flush it\n",
                     a.text, said.text);
    return cause;
}

int do2_guard::flush_removed(const Do2DataPlaces *places, const char *removed) {
    folders_moved();
    const int cause = flush_moved(places, nullptr, MOVED_NONE, MOVED_ABOVE_DISK);
    if (cause == 0) return 0;
    left_status(removed, std::strerror(cause), cause, k_check_disk);
    char key[DO2_PATH_SIZE + 16];
    std::snprintf(key, sizeof key, "removed:%s", removed);
    if (!platform_file_first_report(key)) return cause;
    Shown a, b;
    Do2Cause said;
    // A damaged file system's cause carries its check: the disk's is not
    // said beside it.
    do2_error_said(std::strerror(cause), cause, places->real, &said);
    std::fprintf(stderr,
                 "do2: the folder above %s could not be flushed once %s was removed: %s; after a power loss its "
                 "name may stand there again%s\n",
                 shown(places->real, &a), shown(removed, &b), said.text,
                 std::strstr(said.text, PLATFORM_CHECK_WORDS) != nullptr ? "" : "; check the disk");
    return cause;
}

// A staging folder (or one set aside) at root kept for its part that is
// the folder at the data folder's place: a power loss on a file system
// without a journal can leave a staging folder naming the folder that a
// rename took from it. Said once a run.
static void say_names(const char *root, const char *part) {
    char key[DO2_PATH_SIZE + 8];
    std::snprintf(key, sizeof key, "names:%s", root);
    Shown a, b;
    if (part[0] != '\0' && platform_file_first_report(key))
        std::fprintf(stderr,
                     "do2: the staging folder %s is kept: %s names the data folder itself, as a power loss on a "
                     "file system without a journal can leave it; check the file system\n",
                     shown(root, &a), shown(part, &b));
}

// ---- The undoing of a swap by two renames ----

UndoEnd do2_guard::finish_undo(const Do2DataPlaces *places, const Do2Stage *stage, bool moving, int *cause,
                               Unread *unread) {
    ino_t refused = 0;
    const int marked = undo_mark(stage->root, &refused, unread);
    if (marked < 0) return UNDO_UNREAD;
    struct stat root, place, st;
    const int here = marked == 1 ? look(stage->root, &root) : 0;
    if (here < 0) {
        failed(unread, stage->root);
        return UNDO_UNREAD;
    }
    if (here == 0) return UNDO_DEAD;
    const int seen = look(places->real, &place);
    if (seen < 0) {
        failed(unread, places->real);
        return UNDO_UNREAD;
    }
    // The refused folder by its inode on the staging folder's file system:
    // a disk checked and mounted again may have another device number, but
    // its check renumbers no inode.
    const bool at_place = seen == 1 && S_ISDIR(place.st_mode) && place.st_ino == refused && place.st_dev == root.st_dev;
    const char *const parts[] = {stage->data, stage->old, stage->refused};
    const int aliased = names_data_folder(places, parts, nullptr, unread);
    if (aliased < 0) return UNDO_UNREAD;
    if (aliased != 0) return at_place ? UNDO_NAMED_REFUSED : UNDO_NAMED;
    const int old = look(stage->old, &st);
    if (old < 0) {
        failed(unread, stage->old);
        return UNDO_UNREAD;
    }
    // Without an earlier folder to bring back, nothing is moved out of the
    // place: what stands there is the data folder now, whichever the mark
    // names (one put back a moment ago, or one a mark that outlived its
    // refused folder names by a freed inode).
    if (old == 0) return UNDO_DEAD;
    // Only a folder takes the place: a file, a FIFO or a link at "old"
    // would take the data folder's name, so nothing moves, the refused
    // folder neither, and the stage is kept for the user.
    if (!S_ISDIR(st.st_mode)) return UNDO_NO_FOLDER;
    if (!at_place) {
        const int out = place_out(places, unread);
        if (out < 0) return UNDO_UNREAD;
        if (out == 0) return UNDO_TAKEN;
    }
    if (!moving) return at_place ? UNDO_IN_PLACE : UNDO_OUT;
    if (at_place) {
        folders_moved();
        if (g_do2_folder_rename(places->real, stage->refused) != 0) {
            *cause = errno;
            return UNDO_IN_PLACE;
        }
    }
    // Its new name, then its old one gone, on the disk before anything takes
    // the place; flushed also where an earlier start moved it and its
    // flushes failed.
    const int flushed = flush_move(places, stage, true);
    if (flushed != 0) {
        *cause = flushed;
        return UNDO_OUT;
    }
    folders_moved();
    if (g_do2_folder_rename(stage->old, places->real) != 0) {
        *cause = errno;
        return UNDO_OUT;
    }
    // Where these fail, the flushes before the stage's removal take them up.
    // Once they are made the undo is done, and its mark goes: no later
    // look takes the folder put back for the refused one.
    if (flush_move(places, stage, false) == 0) {
        char mark[DO2_PATH_SIZE];
        if (do2_path_join(mark, sizeof mark, stage->root, k_undo_name) == 0) unlink(mark);
    }
    return UNDO_BACK;
}

// ---- Setting a staging folder aside ----

// What the user may do with a staging folder that nothing vouches for, set
// aside or not: a check of the disk can give files and folders of the
// user's a place inside it (a name in it that leads to one is the first the
// check meets, and it keeps that one), so that removing it after the check
// alone could remove them. The check comes before the next import: on a
// disk without a journal, used unchecked after a cut, the new data folder
// can share blocks with the folder set aside, and a check made after it may
// keep the set-aside folder's names and clear the data folder's.
#define ASIDE_THEN                                                                                                    \
    " before the next import, then look through it for files and folders of yours before removing it: a check of "  \
    "the disk can give them a place inside it, and one made after an import can keep the names in it and clear "     \
    "those of the data folder, so that your saves are then found only inside it"
static const char k_aside_look[] = "check the disk" ASIDE_THEN;
// The same after a quoted cause that is a damaged file system's (by
// do2_error_damaged), whose check it says in place of the cause's own.
static const char k_aside_look_damaged[] = "check the file system" ASIDE_THEN;
#undef ASIDE_THEN

// A cause at path quoted before k_aside_look: its words alone, the check
// said once, by the remedy that follows (aside_look).
static const char *aside_look(int error, const char *path) {
    return do2_error_damaged(error, path) ? k_aside_look_damaged : k_aside_look;
}

// What the user may do with a folder whose listing, or a look into it,
// was refused (EACCES, EPERM): its rights.
static const char k_give_rights[] = "; give it its rights";

// The status line of a listing of the folder above the data folder, which
// holds the staging folders and those set aside, that failed at parent
// (spelled as shown) with error: "Cannot list <parent>: <cause><remedy>.",
// the remedy its rights for a refusal, else the disk's check (a damaged
// disk's cause says its check alone), the folder's own name kept whole
// beside them.
static void listing_status(char *out, size_t size, const char *shown_parent, int error, const char *parent) {
    launcher_status_error_remedy(out, size, "Cannot list ", shown_parent, std::strerror(error), error, parent,
                                 error == EACCES || error == EPERM ? k_give_rights : k_check_disk,
                                 retro_utf8_length(last_name(shown_parent)));
}

// What lets a start go on past that listing, once a run: the rights of the
// folder and of those on the way to it, else the disk's check; a damaged
// disk's cause says its check beside the cause.
static void say_listing_remedy(const char *parent, int error) {
    char key[DO2_PATH_SIZE + 8];
    std::snprintf(key, sizeof key, "list:%s", parent);
    if (do2_error_damaged(error, parent) || !platform_file_first_report(key)) return;
    Shown a;
    shown(parent, &a);
    if (error == EACCES || error == EPERM)
        std::fprintf(stderr,
                     "do2: to go on, give %s and the folders on the way to it their rights; the next start then "
                     "lists it again\n",
                     a.text);
    else
        std::fprintf(stderr,
                     "do2: to go on, check the disk, whose listing of %s failed; the next start then lists it again\n",
                     a.text);
}

// The status line of the staging folders set aside beside the data folder
// `data` into out (of 160 bytes): the first by name, and how many more
// stand; where they lie, and what to do before one is removed. The first's
// name keeps, however it is shortened from its start, mkdtemp's letters and
// ".set-aside" with its number, which tell it from every other, and the
// remedy stands whole; where the whole does not fit, the data folder's name
// gives way first (shortened from its start, else "by NAME" left out), then
// the count's words.
static void aside_status(char *out, const char *first, long more, const char *data) {
    static const char k_remedy[] = ": check disk, move yours, delete.";
    Shown a, b;
    const char *name = shown(last_name(first), &a);
    const char *least = least_of_name(name);
    const int name_columns = std::min(retro_utf8_length(name), 3 + retro_utf8_length(least));
    char count[40] = "", by[4 * LAUNCHER_STATUS_COLUMNS + 8], after[sizeof by + sizeof count + sizeof k_remedy];
    if (more > 0) std::snprintf(count, sizeof count, " and %ld more", more);
    shown(data, &b);
    const int fixed = name_columns + retro_utf8_length(k_remedy);
    const int data_room = LAUNCHER_STATUS_COLUMNS - fixed - retro_utf8_length(count) - 4;
    const int data_columns = retro_utf8_length(b.text);
    if (data_columns <= data_room || data_room >= 3 + k_least_name)
        retro_utf8_fit(by, sizeof by, data_room + 4, " by ", b.text, "");
    else
        by[0] = '\0';
    if (by[0] == '\0' && fixed + retro_utf8_length(count) > LAUNCHER_STATUS_COLUMNS) count[0] = '\0';
    std::snprintf(after, sizeof after, "%s%s%s", count, by, k_remedy);
    launcher_status_fit(out, 160, "", name, after);
}

// The key of standard error's line of the staging folder set aside at
// aside, said once a run, whichever start set it aside.
static bool aside_first_report(const char *aside) {
    char key[DO2_PATH_SIZE + 8];
    aside_key(key, aside);
    return platform_file_first_report(key);
}

// Sets the staging folder aside whole, by one rename in the folder above,
// entering nothing in it: said once a run on standard error (where it is
// now, why, and what to do before it is removed); the status line's
// reminder (say_asides), which every look that can set one aside makes
// after, names it with the others. `why` is why, and `unread`, where a look
// decided it, that look's path and cause. Where the rename fails the folder
// stays as it is, said with the rename's cause and kept for the status line.
static void set_aside(const Do2DataPlaces *places, const Do2Stage *stage, const char *why,
                      const Unread *unread = nullptr) {
    char aside[DO2_PATH_SIZE];
    struct stat st;
    int taken = 1, error = 0;
    for (int k = 1; k <= ASIDE_NAMES && taken == 1; ++k) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, k == 1 ? "%s" : "%s-%d", k_aside_suffix, k);
        if (std::snprintf(aside, sizeof aside, "%s%s", stage->root, suffix) >= (int)sizeof aside) {
            taken = -1;
            error = ENAMETOOLONG;
            break;
        }
        taken = look(aside, &st);
        if (taken < 0) error = errno;
    }
    if (taken == 1) error = EEXIST;
    if (taken == 0 && g_do2_folder_rename(stage->root, aside) != 0) error = errno != 0 ? errno : EIO;
    if (error == 0) folders_moved();
    // The new name on the disk before it is said: the folder above, which
    // the folder both entered and left. Where that flush fails, a power loss
    // may give the folder its first name back, and a start then sets it
    // aside again; the folder above is then not known on the disk for what
    // is removed after.
    const int unflushed = error == 0 ? flush_moved(places, nullptr, MOVED_ABOVE, MOVED_ABOVE) : 0;
    Shown a, b, c;
    Do2Cause said;
    shown(stage->root, &a);
    if (error != 0) {
        // A rename that the folder above refuses names that folder; one
        // that a mount on the staging folder refuses, its unmounting.
        char above[DO2_PATH_SIZE];
        if ((error == EACCES || error == EPERM) && above_of(stage->root, above) == 0)
            refused_status(stage->root, above, error);
        else if (error == EBUSY)
            refused_status(stage->root, stage->root, error);
        else
            left_status(stage->root, std::strerror(error), error,
                        error == ENAMETOOLONG ? k_move_out : k_check_then_look);
        if (!aside_first_report(stage->root)) return;
        // A name that leaves no room for the set-aside's own: no start can
        // set it aside, nor a check lengthen the room, so the move is the
        // user's.
        if (error == ENAMETOOLONG)
            std::fprintf(stderr,
                         "do2: cannot set the staging folder %s aside: its name leaves no room for \"%s\" and its "
                         "number; it is kept as it is, since %s; move it out by hand, then %s\n",
                         a.text, k_aside_suffix, why, k_aside_look);
        else
            std::fprintf(stderr,
                         "do2: cannot set the staging folder %s aside: %s; it is kept as it is, since %s; %s\n",
                         a.text, std::strerror(error), why, aside_look(error, stage->root));
        return;
    }
    if (!aside_first_report(aside)) return;
    shown(aside, &b);
    if (unread != nullptr && unread->path[0] != '\0')
        std::fprintf(stderr,
                     "do2: the staging folder %s is set aside as %s: %s (%s cannot be looked at: %s); nothing in it "
                     "was entered; %s\n",
                     a.text, b.text, why, shown(unread->path, &c),
                     std::strerror(unread->error != 0 ? unread->error : EIO),
                     aside_look(unread->error, unread->path));
    else
        std::fprintf(stderr, "do2: the staging folder %s is set aside as %s: %s; nothing in it was entered; %s\n",
                     a.text, b.text, why, k_aside_look);
    if (unflushed != 0)
        std::fprintf(stderr,
                     "do2: the folder above %s could not be flushed: %s; after a power loss it may stand under its "
                     "first name again, to be set aside again\n",
                     b.text, do2_error_said(std::strerror(unflushed), unflushed, aside, &said));
}

// The status line of the staging folders set aside that the last look at
// start found standing, or of what that look could not tell ("" none).
static char g_aside[160];

const char *do2_data_aside() { return g_aside[0] != '\0' ? g_aside : nullptr; }

// A staging folder set aside before, standing at aside: said once a run;
// whether it is said now.
static bool say_aside(const char *aside) {
    if (!aside_first_report(aside)) return false;
    Shown a;
    std::fprintf(stderr, "do2: %s is a staging folder that a start set aside whole, never entering it; %s\n",
                 shown(aside, &a), k_aside_look);
    return true;
}

// What the look at the folders set aside could not tell, and how many of
// those that stand standard error has not named (`unsaid`, none of the first
// ASIDES_NAMED: they are named each), said once a run each.
static void say_asides_unnamed(const Do2DataPlaces *places, const Asides *found, long unsaid) {
    char key[DO2_PATH_SIZE + 16];
    Shown a;
    Do2Cause said;
    std::snprintf(key, sizeof key, "asides:%s", found->parent);
    // One folder is said as one.
    if (unsaid > 0 && platform_file_first_report(key))
        std::fprintf(stderr,
                     "do2: %ld more staging %s that a start set aside whole %s beside %s, never entered; %s%s\n",
                     unsaid, unsaid == 1 ? "folder" : "folders", unsaid == 1 ? "stands" : "stand",
                     shown(places->real, &a), unsaid == 1 ? "" : "for each, ", k_aside_look);
    std::snprintf(key, sizeof key, "aside-unseen:%s", found->unseen);
    if (found->unseen[0] != '\0' && platform_file_first_report(key))
        std::fprintf(stderr,
                     "do2: cannot look at %s, named as a staging folder that a start set aside: %s; it is left as it "
                     "is; %s\n",
                     shown(found->unseen, &a), std::strerror(found->unseen_error),
                     aside_look(found->unseen_error, found->unseen));
    std::snprintf(key, sizeof key, "aside-unlisted:%s", found->parent);
    if (found->unlisted != 0 && platform_file_first_report(key))
        std::fprintf(stderr, "do2: cannot list %s: %s; a staging folder set aside there may go unnamed\n",
                     shown(found->parent, &a),
                     do2_error_said(std::strerror(found->unlisted), found->unlisted, found->parent, &said));
    if (found->unlisted != 0) say_listing_remedy(found->parent, found->unlisted);
}

void do2_guard::aside_forget() { g_aside[0] = '\0'; }

void do2_guard::say_asides(const Do2DataPlaces *places, bool status) {
    if (status) aside_forget();
    Asides found;
    if (list_asides(places, &found) != 0) return;
    // Those said before in this run (as each was set aside, say) are not
    // counted again among the more.
    long unsaid = found.count - found.said;
    for (int i = 0; i < found.named; ++i)
        if (say_aside(found.paths[i])) --unsaid;
    say_asides_unnamed(places, &found, unsaid);
    if (!status) return;
    // A look that could not tell them all comes first: it may have missed
    // some, and says why.
    Shown a;
    if (found.unlisted != 0)
        listing_status(g_aside, sizeof g_aside, shown(found.parent, &a), found.unlisted, found.parent);
    else if (found.unseen[0] != '\0')
        launcher_status_error(g_aside, sizeof g_aside, "Cannot look at ", shown(last_name(found.unseen), &a),
                              std::strerror(found.unseen_error), found.unseen_error, found.unseen);
    else if (found.named > 0)
        aside_status(g_aside, found.paths[0], found.count - 1, last_name(places->real));
}

// do2_stage_remove, on the removal's verdict; with said, a staging folder
// removed is named. 1 where it stays for a part that names the folder at
// the data folder's place (that part into part, where given), else 0.
static int remove_stage(const Do2DataPlaces *places, const Do2Stage *stage, bool said, char *part = nullptr) {
    Unread unread = {};
    const StageState state = stage_state(stage, &unread);
    Verdict v;
    judge_stage(places, stage, state, &unread, JUDGE_REMOVAL, &v);
    switch (v.fate) {
    case FATE_UNREMOVED:
        say_unremoved(stage, &v.unread);
        return 0;
    case FATE_CHECK:
        say_names(stage->root, v.part);
        if (part != nullptr) copy_text(part, DO2_PATH_SIZE, v.part);
        return 1;
    case FATE_ASIDE:
        set_aside(places, stage, v.why);
        return 0;
    case FATE_REMOVE:
        if (v.flush_first && flush_before_removal(places, stage) != 0) return 0;
        remove_dead(places, stage, said);
        return 0;
    default:
        return 0;
    }
}

void do2_stage_remove(const Do2DataPlaces *places, const Do2Stage *stage) { (void)remove_stage(places, stage, false); }

// What one look at the staging folders does, and what it found kept
// (each_own_stage takes no context): how far it may go, the words, cause
// and remedy of a stage it would move but may not, the record it fills,
// and whether it is a start's without the lock, which says each stage it
// leaves as well.
static struct {
    int how;
    const char *unmoved;
    int unmoved_error;
    const char *unmoved_remedy;
    Do2Kept *kept;
    const Do2DataPlaces *places;
    bool lockless;
    int asked;  // how the walk was asked to go, where a part at the place made it the two-name look
} g_mend;

static void say_kept_lines(const Do2DataPlaces *places, const Do2Kept *kept);

// How much a kept stage's line matters, the most first: a part of it that
// is the folder at the place (kept until a check), a damaged disk's cause
// (its check), a stage that only the user can mend by hand, any other.
static int kept_rank(const Do2Kept *kept) {
    if (kept->error == 0 && std::strcmp(kept->why, k_needs_check) == 0) return 0;
    if (do2_error_damaged(kept->error, kept->unread[0] != '\0' ? kept->unread : kept->root)) return 1;
    if (kept->by_hand || std::strcmp(kept->why, k_unmarked) == 0) return 2;
    return 3;
}

// Keeps the staging folder (or one set aside) at root that a look keeps,
// with why and its cause; unread the look that kept it, part the part that
// is the folder at the place, remedy what its line says to do (what to do
// with the lock that kept it, or with the part whose rights refused its
// rename; null: what its cause or look says). Each is said on standard
// error as it is kept; the record holds the one whose line matters most
// (kept_rank), of two alike the first by the byte order of its path,
// whatever the listing's order, and counts the others.
static void keep(const char *root, const char *why, int error, const Unread *unread = nullptr, bool staged = false,
                 bool by_hand = false, const char *part = "", const char *remedy = nullptr) {
    Do2Kept k;
    k.kept = 1;
    k.error = error;
    k.staged = staged ? 1 : 0;
    k.by_hand = by_hand ? 1 : 0;
    k.said = 1;
    k.more = 0;
    k.remedy = remedy;
    std::snprintf(k.root, sizeof k.root, "%s", root);
    std::snprintf(k.why, sizeof k.why, "%s", why);
    std::snprintf(k.unread, sizeof k.unread, "%s", unread != nullptr ? unread->path : "");
    std::snprintf(k.part, sizeof k.part, "%s", part);
    say_kept_lines(g_mend.places, &k);
    Do2Kept *kept = g_mend.kept;
    if (kept->kept) {
        k.more = kept->more + 1;
        const int rank = kept_rank(&k), was = kept_rank(kept);
        if (rank > was || (rank == was && std::strcmp(k.root, kept->root) >= 0)) {
            kept->more = k.more;
            return;
        }
    }
    *kept = k;
}

// A staging folder, or the data folder's place, that a look could not read:
// kept as it is, with the look's cause. Without a stage, the listing of the
// folder that holds them failed.
static void keep_unread(const Do2Stage *stage, const Unread *unread) {
    keep(stage != nullptr ? stage->root : "", std::strerror(unread->error), unread->error, unread);
}

// Kept until a check: no import goes over it.
static void keep_for_check(const char *root, const char *part) {
    say_names(root, part);
    keep(root, k_needs_check, 0, nullptr, false, false, part);
}

// A mend's rename put a folder back in the data folder's place.
static void say_whole_again(const Do2DataPlaces *places) {
    Shown a;
    std::fprintf(stderr, "do2: an import stopped while it swapped folders; %s is whole again\n", shown(places->real, &a));
}

// What mends a rename of a staging folder's part (its "old" or "data" at
// part) into the data folder's place that rights refused: the part's own
// rights first (a folder that moves to another folder rewrites its "..",
// which takes its own write right), then those of the folders it leaves
// and enters. Standard error says the three, after the rename's line; the
// status line's remedy names the part (null where no rights refused it).
static const char *put_remedy(const Do2DataPlaces *places, const Do2Stage *stage, const char *part, int cause) {
    if (cause != EACCES && cause != EPERM) return nullptr;
    Shown a, b, c;
    std::fprintf(stderr,
                 "do2: to go on, give %s its rights, and %s and the folder that holds %s theirs where they lack "
                 "them; the next start then puts it in place\n",
                 shown(part, &a), shown(stage->root, &b), shown(places->real, &c));
    return std::strcmp(last_name(part), "old") == 0 ? "; fix the rights of old" : "; fix the rights of data";
}

// The undoing finished: the refused folder out of the place, the earlier
// one back, then the stage removed where the mend removes. What the moves
// meet since the judge looked is kept as the judge would keep it.
static void mend_undoing(const Do2DataPlaces *places, const Do2Stage *stage) {
    int cause = 0;
    Unread at = {};
    Shown a, b;
    Do2Cause said;
    const UndoEnd end = finish_undo(places, stage, true, &cause, &at);
    switch (end) {
    case UNDO_UNREAD:
        return keep_unread(stage, &at);
    case UNDO_NAMED_REFUSED:
    case UNDO_NAMED:
        return keep_for_check(stage->root, "");
    case UNDO_TAKEN:
        return keep(stage->root, k_taken, 0, nullptr, false, true);
    case UNDO_NO_FOLDER:
        return keep(stage->root, k_old_no_folder, 0, nullptr, false, true);
    case UNDO_IN_PLACE:
    case UNDO_OUT:
        break;
    case UNDO_BACK:
        say_whole_again(places);
        stop_at("put back");
        if (flush_before_removal(places, stage) != 0) return;
        [[fallthrough]];
    case UNDO_DEAD:
        if (g_mend.how == DO2_MEND_ALL) remove_stage(places, stage, true);
        return;
    }
    if (end == UNDO_IN_PLACE)
        std::fprintf(stderr, "do2: cannot rename %s, an import that was undone, out of the way: %s\n",
                     shown(places->real, &a), do2_error_said(std::strerror(cause), cause, places->real, &said));
    else
        std::fprintf(stderr, "do2: cannot put %s in place of %s: %s\n", shown(stage->old, &a),
                     shown(places->real, &b), do2_error_said(std::strerror(cause), cause, stage->old, &said));
    // The refused folder cannot step aside as "refused" where the stage
    // holds a folder of that name already, or anything else there (a file,
    // a FIFO, a link, which a folder's rename never replaces): which of them
    // holds the user's files only the user can tell.
    keep(stage->root, std::strerror(cause), cause, nullptr, false,
         end == UNDO_IN_PLACE && (cause == ENOTEMPTY || cause == EEXIST || cause == ENOTDIR), "",
         end == UNDO_OUT ? put_remedy(places, stage, stage->old, cause) : nullptr);
}

// The verdict's folder (a moved stage's staged one, a swapped one's earlier
// one) back in the data folder's place. An empty folder made under the
// data folder's name since holds nothing; the rename replaces it.
static void put_back(const Do2DataPlaces *places, const Do2Stage *stage, const Verdict *v) {
    folders_moved();
    if (g_do2_folder_rename(v->back, places->real) != 0) {
        const int cause = errno;
        Shown a, b;
        Do2Cause said;
        std::fprintf(stderr, "do2: cannot put %s in place of %s: %s\n", shown(v->back, &a), shown(places->real, &b),
                     do2_error_said(std::strerror(cause), cause, v->back, &said));
        keep(stage->root, std::strerror(cause), cause, nullptr, v->staged, false, "",
             put_remedy(places, stage, v->back, cause));
        return;
    }
    say_whole_again(places);
    stop_at("put back");
    // The new names, the folder above's and the staging folder's, reach the
    // disk before anything is removed.
    if (flush_before_removal(places, stage) != 0) return;
    if (g_mend.how == DO2_MEND_ALL) remove_stage(places, stage, true);
}

static bool kept_first(const Do2Stage *stage);
static void as_mend_keeps(Verdict *v, const Do2Stage *stage, StageState state);

// One staging folder: judged, then the verdict acted on.
static int mend_one(const Do2DataPlaces *places, const Do2Stage *stage, StageState state, const Unread *unread) {
    if (kept_first(stage)) return 0;
    Verdict v;
    judge_stage(places, stage, state, unread, (Judging)g_mend.how, &v);
    if (g_mend.how == DO2_MEND_NAMES) as_mend_keeps(&v, stage, state);
    char part[DO2_PATH_SIZE] = "";
    switch (v.fate) {
    case FATE_LEAVE:
        // A start without the lock says each stage it leaves.
        if (g_mend.lockless && stage != nullptr) lockless_one(places, stage);
        break;
    case FATE_UNREMOVED:
        say_unremoved(stage, &v.unread);
        break;
    case FATE_KEEP:
        // A verdict of a failed look keeps its cause.
        keep(stage != nullptr ? stage->root : "", v.why != nullptr ? v.why : std::strerror(v.error), v.error,
             v.quote_unread ? &v.unread : nullptr, v.staged, v.by_hand);
        break;
    case FATE_UNMOVED:
        keep(stage->root, g_mend.unmoved, g_mend.unmoved_error, nullptr, v.staged, false, "", g_mend.unmoved_remedy);
        break;
    case FATE_CHECK:
        keep_for_check(stage->root, v.part);
        break;
    case FATE_UNDO:
        mend_undoing(places, stage);
        break;
    case FATE_PUT_BACK:
        put_back(places, stage, &v);
        break;
    case FATE_ASIDE:
        set_aside(places, stage, v.why, v.aside_unread ? &v.unread : nullptr);
        break;
    case FATE_REMOVE:
        // The removal judges the stage afresh, for itself.
        if (g_mend.how == DO2_MEND_ALL && remove_stage(places, stage, true, part) != 0) keep_for_check(stage->root, part);
        break;
    }
    return 0;
}

// A staging folder set aside whose part is the folder at the data folder's
// place: kept until a check, as a staging folder is.
static int mend_aside(const Do2DataPlaces *places, const char *aside) {
    Verdict v;
    judge_aside(places, aside, &v);
    if (v.fate == FATE_CHECK) keep_for_check(aside, v.part);
    return 0;
}

// The two-name look made before a walk's first move: what it could not
// tell (a failed listing, or a failed look at a stage's parts or at the
// place) keeps that stage, or the listing, as the walk keeps it, and the
// walk then moves nothing: a stage it did not see whole may name the folder
// at the place.
static struct {
    bool failed;
    bool listing;  // the listing failed (no stage)
    char root[DO2_PATH_SIZE];
    Verdict v;
    Do2Stage stage;  // the stage, where v keeps it for a later look
} g_first;

// A failed two-name look kept as the walk that the two-name look stands in
// for keeps it: a full mend keeps a stage it would take for dead for a
// later look, as its removal would (said as left over), whichever look
// meets it first.
static void as_mend_keeps(Verdict *v, const Do2Stage *stage, StageState state) {
    if (g_mend.asked != DO2_MEND_ALL || v->fate != FATE_KEEP || stage == nullptr || state == STAGE_UNREAD) return;
    const bool swap = state == STAGE_MOVED || state == STAGE_SWAPPED || state == STAGE_SWAPPING;
    if (!swap && state != STAGE_UNDOING) v->fate = FATE_UNREMOVED;
}

// Whether a part of the staging folder is the folder at the data folder's
// place, or the look could not tell (the two-name look alone, saying
// nothing): 1 or 0. A stage whose state could not be told is judged by the
// walk as before: its parts are not what kept it.
static int names_place(const Do2DataPlaces *places, const Do2Stage *stage, StageState state, const Unread *unread) {
    Verdict v;
    judge_stage(places, stage, state, unread, JUDGE_NAMES, &v);
    if (v.fate == FATE_CHECK) return 1;
    if (v.fate != FATE_KEEP || (stage != nullptr && state == STAGE_UNREAD)) return 0;
    g_first.failed = true;
    g_first.listing = stage == nullptr;
    copy_text(g_first.root, sizeof g_first.root, stage != nullptr ? stage->root : "");
    if (stage != nullptr) g_first.stage = *stage;
    as_mend_keeps(&v, stage, state);
    g_first.v = v;
    return 1;
}

// Whether the walk after a first look that failed meets what that look
// kept: it is kept once.
static bool kept_first(const Do2Stage *stage) {
    if (!g_first.failed) return false;
    return stage == nullptr ? g_first.listing : !g_first.listing && std::strcmp(stage->root, g_first.root) == 0;
}

// The look, moving as how allows; lockless for a start's without the lock.
static void mend_walk(const Do2DataPlaces *places, int how, const char *unmoved, Do2Kept *kept, int unmoved_error,
                      const char *unmoved_remedy, bool lockless) {
    kept->kept = kept->staged = kept->error = kept->by_hand = kept->said = 0;
    kept->more = 0;
    kept->remedy = nullptr;
    kept->root[0] = kept->why[0] = kept->unread[0] = kept->part[0] = '\0';
    g_mend.how = how;
    g_mend.unmoved = unmoved != nullptr ? unmoved : "";
    g_mend.unmoved_error = unmoved != nullptr ? unmoved_error : 0;
    g_mend.unmoved_remedy = unmoved_remedy;
    g_mend.kept = kept;
    g_mend.places = places;
    g_mend.lockless = lockless;
    g_mend.asked = how;
    // Another process may have moved a folder beside since this one last
    // flushed the folder above.
    folders_moved();
    // What could not be removed is looked at afresh.
    if (how == DO2_MEND_ALL) g_left[0] = g_damaged_root[0] = '\0';
    // The two-name look over every staging folder and every one set aside
    // comes before the first move: where a part of any is the folder at the
    // place, the disk needs a check before anything moves, and the walk is
    // that look alone, whatever the listing's order (an undo finished first
    // would move the folder at the place out before the other was looked
    // at).
    // A failed look in it moves nothing either, and keeps what it failed at.
    g_first.failed = false;
    if ((how == DO2_MEND_PUT_BACK || how == DO2_MEND_ALL) &&
        (each_own_stage(places, names_place) != 0 || asides_name_place(places)))
        g_mend.how = DO2_MEND_NAMES;
    if (g_first.failed && g_first.v.fate == FATE_UNREMOVED) {
        say_unremoved(&g_first.stage, &g_first.v.unread);
    } else if (g_first.failed) {
        const Verdict *v = &g_first.v;
        keep(g_first.root, v->why != nullptr ? v->why : std::strerror(v->error), v->error,
             v->quote_unread ? &v->unread : nullptr, v->staged, v->by_hand);
    }
    each_own_stage(places, mend_one);
    each_aside(places, mend_aside);
    g_mend.lockless = false;
    // The folder is whole again: what the start said of it is over.
    if (how != DO2_MEND_LOOK && !kept->kept) note_forget();
}

void do2_data_mend(const Do2DataPlaces *places, int how, const char *unmoved, Do2Kept *kept, int unmoved_error) {
    mend_walk(places, how, unmoved, kept, unmoved_error, nullptr, false);
}

void do2_guard::mend_lockless(const Do2DataPlaces *places, int error, const char *why, const char *cause,
                              const char *remedy, Do2Kept *kept) {
    g_lockless.error = error;
    g_lockless.words = cause;
    g_lockless.remedy = remedy;
    g_lockless.count = 0;
    g_lockless.first[0] = '\0';
    mend_walk(places, DO2_MEND_LOOK, why, kept, error, remedy, true);
    // The stages it left stay beside those kept.
    if (kept->kept)
        kept->more += g_lockless.count;
    else if (g_lockless.count > 0)
        lockless_status(places);
}

int do2_data_damaged_stage(char *status, size_t size) {
    if (g_damaged_root[0] == '\0') return 0;
    copy_text(status, size, g_damaged_line);
    char key[DO2_PATH_SIZE + 16];
    std::snprintf(key, sizeof key, "damaged:%s", g_damaged_root);
    Shown a;
    if (platform_file_first_report(key))
        std::fprintf(stderr,
                     "do2: no import runs beside the staging folder %s until the file system is checked; the next "
                     "start after the check removes it or sets it aside\n",
                     shown(g_damaged_root, &a));
    return 1;
}

// What the next start does with a staging folder once the user has moved
// what it held by hand: one that holds no earlier folder any more is dead,
// and goes as every dead one goes.
static const char k_next_start[] =
    "the next start then removes the staging folder with what is left in it where its record tells that it was made "
    "in this boot and on this mount, else sets it aside whole, never entering it";

// What to do by hand where only the user can tell whether the folder at
// the data folder's place (real) or the staging folder's "old" holds their
// files, the steps in the order they work (a folder moved onto the data
// folder's name while a folder stands there would go inside it), and the
// undo mark's removal where there is one (mark, "" none).
static void say_which(const char *first, const char *real, const char *root, const char *mark) {
    std::fprintf(stderr,
                 "do2: to go on, %slook which of %s and %s/old holds your files: where it is %s/old, first move %s "
                 "out of the way, then move %s/old to %s; where it is %s, move %s/old out of the staging folder; "
                 "%s%s%s%s\n",
                 first, real, root, root, real, root, real, real, root, mark[0] != '\0' ? "then remove " : "", mark,
                 mark[0] != '\0' ? "; " : "", k_next_start);
}

// The part of a stage kept because it is no folder, by the verdict's why:
// "data" or "old", or null for any other why.
static const char *no_folder_part(const char *why) {
    return std::strcmp(why, k_data_no_folder) == 0 ? "data" : std::strcmp(why, k_old_no_folder) == 0 ? "old" : nullptr;
}

// What stands at path, no folder, in the words after "no folder" (" but a
// FIFO"), or "" where the look tells nothing more.
static const char *no_folder_kind(const char *path) {
    struct stat st;
    if (look(path, &st) != 1) return "";
    return S_ISREG(st.st_mode)    ? " but a file"
           : S_ISLNK(st.st_mode)  ? " but a link"
           : S_ISFIFO(st.st_mode) ? " but a FIFO"
           : S_ISSOCK(st.st_mode) ? " but a socket"
           : S_ISDIR(st.st_mode)  ? ""
                                  : " but a device";
}

// What to do by hand with the staging folder at root_path whose part
// (`part`, its name) would take the data folder's place but is no folder:
// that part, which may be a file of the user's, moved out of the staging
// folder; the next start then puts "old" back where it is a folder beside
// "data", and else takes the stage for what is left of it. root and real
// are the staging folder's and the data folder's paths as spelled.
static void say_no_folder_steps(const char *root_path, const char *root, const char *real, const char *part) {
    char old[DO2_PATH_SIZE];
    struct stat st;
    const bool old_back = std::strcmp(part, "data") == 0 && do2_path_join(old, sizeof old, root_path, "old") == 0 &&
                          look(old, &st) == 1 && S_ISDIR(st.st_mode);
    if (old_back)
        std::fprintf(stderr,
                     "do2: to go on, move %s/%s, which is no folder, out of the staging folder (keep it where it is "
                     "a file of yours); the next start then puts %s/old back in place of %s\n",
                     root, part, root, real);
    else
        std::fprintf(stderr,
                     "do2: to go on, move %s/%s, which is no folder, out of the staging folder (keep it where it is "
                     "a file of yours); %s\n",
                     root, part, k_next_start);
}

// What to do by hand where only the user can tell which of two folders
// holds their files, once a run for each staging folder: the earlier folder
// and another one at the data folder's place, or, where the refused import
// stands at the place, the earlier folder and a folder named "refused" in
// the staging folder beside it.
static void say_by_hand(const Do2DataPlaces *places, const Do2Kept *kept) {
    char key[DO2_PATH_SIZE + 8];
    std::snprintf(key, sizeof key, "hand:%s", kept->root);
    if (!platform_file_first_report(key)) return;
    Shown root, real, mark;
    shown(kept->root, &root);
    shown(places->real, &real);
    char undo[DO2_PATH_SIZE];
    struct stat st;
    const bool marked = do2_path_join(undo, sizeof undo, kept->root, k_undo_name) == 0 && look(undo, &st) == 1;
    shown(marked ? undo : "", &mark);
    if (std::strcmp(kept->why, k_taken) == 0) return say_which("", real.text, root.text, mark.text);
    const char *no_folder = no_folder_part(kept->why);
    if (no_folder != nullptr) return say_no_folder_steps(kept->root, root.text, real.text, no_folder);
    std::fprintf(stderr,
                 "do2: to go on, look which of %s/old and %s/refused holds your files (%s is the import that was "
                 "refused): first move %s out of the way, then move the one that holds them to %s%s%s; %s\n",
                 root.text, root.text, real.text, real.text, real.text, marked ? ", then remove " : "", mark.text,
                 k_next_start);
}

// What standard error says of a kept stage (do2_data_say_kept).
static void say_kept_lines(const Do2DataPlaces *places, const Do2Kept *kept) {
    // Every path, and the cause (which may name the lock), spelled by its bytes.
    Shown unread, why, root, named;
    shown(kept->unread, &unread);
    shown(kept->why, &why);
    shown(kept->root, &root);
    shown(places->named, &named);
    // The cause as the rule for a damaged file system says it, by its
    // number at the path that failed (a rename's or the lock's at the
    // staging folder).
    const char *failed_at = kept->unread[0] != '\0' ? kept->unread : kept->root;
    Do2Cause said;
    const char *cause = do2_error_said(why.text, kept->error, failed_at, &said);
    if (kept->root[0] == '\0') {
        // The listing of the folder that holds the staging folders failed.
        std::fprintf(stderr,
                     "do2: cannot list %s: %s; a staging folder there may hold the earlier folder of %s, so "
                     "nothing is put in its place\n",
                     unread.text, cause, named.text);
        return say_listing_remedy(kept->unread, kept->error);
    }
    const bool in_part = kept->part[0] != '\0' && std::strcmp(last_name(kept->part), "refused") != 0;
    const bool undo = kept->unread[0] != '\0' && std::strcmp(last_name(kept->unread), k_undo_name) == 0;
    const bool unmarked = undo && std::strcmp(kept->why, k_unmarked) == 0;
    const bool marker = kept->unread[0] != '\0' && std::strcmp(last_name(kept->unread), k_marker_name) == 0;
    const char *no_folder = no_folder_part(kept->why);
    if (unmarked)
        std::fprintf(stderr,
                     "do2: %s is not a mark of an undoing, yet only an undoing leaves that name: the staging folder "
                     "%s may hold the earlier folder of %s, with the refused import in its place, and is kept as it "
                     "is\n",
                     unread.text, root.text, named.text);
    else if (kept->unread[0] != '\0')
        std::fprintf(stderr,
                     "do2: cannot look at %s: %s; the staging folder %s may hold the earlier folder of %s, and is "
                     "kept as it is\n",
                     unread.text, cause, root.text, named.text);
    else if (no_folder != nullptr) {
        char part[DO2_PATH_SIZE];
        Shown at, real;
        do2_path_join(part, sizeof part, kept->root, no_folder);
        std::fprintf(stderr,
                     "do2: an import into %s did not end its swap of folders; %s is no folder%s, and only a folder "
                     "goes in place of %s: the staging folder %s is kept as it is\n",
                     named.text, shown(part, &at), no_folder_kind(part), shown(places->real, &real), root.text);
    } else if (kept->staged)
        std::fprintf(stderr,
                     "do2: an import into %s did not end its swap of folders; the new folder, which carries whatever "
                     "the earlier folder held, is kept in %s/data and could not be put in place: %s\n",
                     named.text, root.text, cause);
    else if (!in_part)
        std::fprintf(stderr,
                     "do2: an import into %s did not end its swap of folders; the earlier folder is kept in %s/old "
                     "and could not be put back: %s\n",
                     named.text, root.text, cause);
    // Where the stage's "data" or "old" is the folder at the place, nothing
    // waits to be put back: the two names of one folder, said once a run
    // as they were found (say_names), are what the check mends.
    if (kept->by_hand) say_by_hand(places, kept);
    // A look refused for want of rights is mended by those rights; any
    // other by the disk's check.
    const bool rights = kept->error == EACCES || kept->error == EPERM;
    // What lets the program go on past a marker that cannot be read: the
    // look mended, or the earlier folder moved back by hand, the steps in
    // the order they work (moved to the data folder's name while a folder,
    // the refused import say, stands there, it would go inside that one).
    char key[DO2_PATH_SIZE + 8];
    std::snprintf(key, sizeof key, "marker:%s", kept->root);
    if (marker && platform_file_first_report(key)) {
        Shown real;
        shown(places->real, &real);
        std::fprintf(stderr,
                     "do2: to go on, %s%s%s; the next start then looks at it again; or, where %s/old holds your "
                     "files, first move %s out of the way, then move %s/old to %s\n",
                     rights ? "make " : "check the disk, whose look at ", rights ? root.text : unread.text,
                     rights ? " and what it holds readable again" : " failed", root.text, real.text, root.text,
                     real.text);
    }
    // What lets the program go on past an undo mark that cannot be read,
    // or one that is no mark: once a run for each staging folder.
    // Past any other look that failed (the staging folder's own, its
    // parts', the place's): its rights, else the disk's check, where the
    // cause is no damaged file system's, whose check its line says.
    std::snprintf(key, sizeof key, "look:%s", kept->root);
    if (kept->unread[0] != '\0' && !undo && !marker && !do2_error_damaged(kept->error, failed_at) &&
        platform_file_first_report(key)) {
        if (rights)
            std::fprintf(stderr,
                         "do2: to go on, give the folders on the way to %s their rights; the next start then looks "
                         "at it again\n",
                         unread.text);
        else
            std::fprintf(stderr,
                         "do2: to go on, check the disk, whose look at %s failed; the next start then looks at it "
                         "again\n",
                         unread.text);
    }
    std::snprintf(key, sizeof key, "undo:%s", kept->root);
    Shown real;
    if (undo && platform_file_first_report(key)) {
        shown(places->real, &real);
        if (unmarked)
            say_which("check the disk, then ", real.text, root.text, unread.text);
        else
            std::fprintf(stderr,
                         "do2: to go on, %s%s%s; the next start then ends the undoing, putting %s/old back where it "
                         "is there\n",
                         rights ? "make " : "check the disk, whose look at ", unread.text,
                         rights ? " readable again" : " failed", root.text);
    }
}

void do2_data_say_kept(const Do2DataPlaces *places, const Do2Kept *kept, int refusing, char *status, size_t size) {
    // A walk says each stage it keeps as it keeps it.
    if (!kept->said) say_kept_lines(places, kept);
    if (size == 0) return;
    Shown unread, why, root;
    shown(kept->unread, &unread);
    shown(kept->why, &why);
    shown(kept->root, &root);
    const char *failed_at = kept->unread[0] != '\0' ? kept->unread : kept->root;
    if (kept->root[0] == '\0') return listing_status(status, size, unread.text, kept->error, failed_at);
    const bool undo = kept->unread[0] != '\0' && std::strcmp(last_name(kept->unread), k_undo_name) == 0;
    const bool unmarked = undo && std::strcmp(kept->why, k_unmarked) == 0;
    const bool marker = kept->unread[0] != '\0' && std::strcmp(last_name(kept->unread), k_marker_name) == 0;
    const bool rights = kept->error == EACCES || kept->error == EPERM;
    // The others that stay: their lines are on standard error.
    char more[40] = "";
    if (kept->more > 0) std::snprintf(more, sizeof more, " and %ld more", kept->more);
    // An import refused over it says the same: where the earlier folder is
    // and why it is not back.
    (void)refusing;
    // Where a look could not tell, the earlier folder may be there: said
    // as that, not as a fact.
    // A damaged file system's cause says its check alone (once), by the
    // one rule for it.
    // A look that failed says what mends it: a mark's (the marker's, the
    // undo mark's) by its name, any other the rights of what it looked at,
    // else the disk's check.
    const char *fix_rights = undo ? "; fix .do2-undo" : marker ? "; fix .do2-import" : "; fix its rights";
    const char *before = kept->unread[0] != '\0' ? "Earlier folder may be in " : "Earlier folder kept in ";
    const char *name = last_name(root.text);
    launcher_status_subject(status, size, before, "Earlier folder in ", name, more, why.text, kept->error, failed_at,
                            unmarked || kept->by_hand ? "; fix by hand"
                            : kept->remedy != nullptr ? kept->remedy
                            : kept->unread[0] == '\0' ? ""
                            : rights                  ? fix_rights
                                                      : k_check_disk,
                            retro_utf8_length(least_of_name(name)));
}

int do2_data_mounted(const Do2DataPlaces *places) {
    char parent[DO2_PATH_SIZE];
    if (copy_text(parent, sizeof parent, places->real) != 0) return 0;
    char *slash = std::strrchr(parent, '/');
    if (slash == nullptr) return 0;
    slash[slash == parent ? 1 : 0] = '\0';
    struct stat data_st, parent_st;
    if (g_do2_removal_look(places->real, &data_st) != 0 || g_do2_removal_look(parent, &parent_st) != 0) return 0;
    if (data_st.st_dev != parent_st.st_dev) return 1;
    unsigned long long data_mount = 0, parent_mount = 0;
    return g_do2_removal_mount(places->real, &data_mount) == 1 && g_do2_removal_mount(parent, &parent_mount) == 1 &&
                   data_mount != parent_mount
               ? 1
               : 0;
}

