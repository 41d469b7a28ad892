#include "launcher/dataguard.h"
#include "launcher/stage.h"
#include "launcher/judge.h"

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
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "launcher/config.h"
#include "launcher/retro.h"
#include "launcher/status.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform_lock.h"
#include "machine/platform_read.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

using namespace do2_guard;

void (*g_do2_import_stop)(const char *point);
int (*g_do2_folder_exchange)(const char *a, const char *b) = do2_folder_exchange;
static int plain_rename(const char *from, const char *to) {
    return platform_fault(PLATFORM_CALL_RENAME) ? -1 : std::rename(from, to);
}
int (*g_do2_folder_rename)(const char *from, const char *to) = plain_rename;
static int plain_look(const char *path, struct stat *st) {
    return platform_fault(PLATFORM_CALL_STAT) ? -1 : lstat(path, st);
}
int (*g_do2_path_look)(const char *path, struct stat *st) = plain_look;
int (*g_do2_removal_look)(const char *path, struct stat *st) = plain_look;
int (*g_do2_stage_flush)(const char *folder) = platform_flush_folder;

// The words a holder of the lock leaves in it for those who wait.
static const char k_word_import[] = "import";
static const char k_word_mend[] = "mend";

// The lock a running game holds for the rest of the process.
static int g_game_lock = -1;

int do2_folder_exchange(const char *a, const char *b) {
    if (platform_fault(PLATFORM_CALL_RENAME)) return -1;
#if defined(__APPLE__)
    return renamex_np(a, b, RENAME_SWAP);
#elif defined(__linux__) && defined(SYS_renameat2)
    return (int)syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return -1;
#endif
}

void do2_guard::stop_at(const char *point) {
    if (g_do2_import_stop != nullptr) g_do2_import_stop(point);
}

// What folder_identity finds: the folder, or why it cannot be had.
enum Identity {
    IDENTITY_FOUND = 0,
    IDENTITY_TOO_LONG = -1,       // out does not hold it, or its real path is too long to resolve
    IDENTITY_NAME_TOO_LONG = -2,  // the path meets a name longer than its file system takes
    IDENTITY_UNRESOLVED = 1,      // the part of a path looked at is not there (looked at further up)
};

// What a realpath of path that failed tells of the path's length: where
// it failed with ENAMETOOLONG and the host's own look at path fails for
// that too, the path meets a name longer than the file system takes; where
// the host follows the path (links can lead there) but its real path is
// longer than PATH_MAX, which no buffer of the guard holds, the path is too
// long. Any other cause tells nothing of it.
static Identity resolve_failed(const char *path) {
    if (errno != ENAMETOOLONG) return IDENTITY_UNRESOLVED;
    struct stat st;
    if ((platform_fault(PLATFORM_CALL_STAT) == 0 && stat(path, &st) == 0) || errno != ENAMETOOLONG)
        return IDENTITY_TOO_LONG;
    return IDENTITY_NAME_TOO_LONG;
}

// The real path of the folder at the end of path's chain of links, where
// nothing stands at that end but the folder it would be in is there (a data
// folder moved away by a swap cut short, the links that name it then naming
// nothing).
static Identity link_end_identity(const char *p, char *out, size_t size) {
    char end[PATH_MAX], resolved[PATH_MAX];
    if (platform_link_end(p, end) != 0) return IDENTITY_UNRESOLVED;
    char *slash = std::strrchr(end, '/');
    const char *dir = ".", *base = end;
    if (slash == end) {
        dir = "/";
        base = end + 1;
    } else if (slash != nullptr) {
        *slash = '\0';
        dir = end;
        base = slash + 1;
    }
    if (realpath(dir, resolved) == nullptr) return resolve_failed(dir);
    int n = std::snprintf(out, size, "%s/%s", std::strcmp(resolved, "/") == 0 ? "" : resolved, base);
    return n >= 0 && (size_t)n < size ? IDENTITY_FOUND : IDENTITY_TOO_LONG;
}

// The real path of the longest part of p (len bytes, no separator at its
// end) that stands, then the names below it as they are named: a folder
// whose folders are not made yet below a link ($HOME/Library to a folder
// elsewhere) lies where that link leads, and the bounds of its path hold
// before they are made.
static Identity standing_identity(char *p, size_t len, char *out, size_t size) {
    char resolved[PATH_MAX];
    size_t part = len, rest = len;  // p[0, part) looked at, the names from p[rest] on added
    for (;;) {
        // Not even "/" or "." resolves: the path as it is named.
        if (part == 0) return copy_text(out, size, p) == 0 ? IDENTITY_FOUND : IDENTITY_TOO_LONG;
        // One name up: that name joins the rest, the separators before it go.
        while (part > 0 && p[part - 1] != '/') --part;
        rest = part;
        while (part > 0 && p[part - 1] == '/') --part;
        const char kept = p[part];
        p[part] = '\0';
        const char *looked = part > 0 ? p : rest > 0 ? "/" : ".";
        const bool found = realpath(looked, resolved) != nullptr;
        const Identity failed = found ? IDENTITY_FOUND : resolve_failed(looked);
        p[part] = kept;
        if (found) break;
        if (failed != IDENTITY_UNRESOLVED) return failed;
    }
    const char *above = std::strcmp(resolved, "/") == 0 ? "" : resolved;
    int n = std::snprintf(out, size, "%s/%s", above, p + rest);
    return n >= 0 && (size_t)n < size ? IDENTITY_FOUND : IDENTITY_TOO_LONG;
}

// The folder a path names once links are followed, also when it is not
// there: every link of a chain of links is followed, as far as the host
// follows one, and the folder the chain ends in is resolved; where the
// chain leads into folders not made yet (or there is none), the part of
// the path that stands is. A folder whose real path does not fit out, or
// is too long to resolve, or that holds a name too long, has no identity:
// a guard on the path as named would take another lock than a second name
// of the same folder.
static Identity folder_identity(const char *path, char *out, size_t size) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr)
        return copy_text(out, size, resolved) == 0 ? IDENTITY_FOUND : IDENTITY_TOO_LONG;
    const Identity failed = resolve_failed(path);
    if (failed != IDENTITY_UNRESOLVED) return failed;
    char p[PATH_MAX];
    if (copy_text(p, sizeof p, path) != 0) return IDENTITY_TOO_LONG;
    size_t len = std::strlen(p);
    while (len > 1 && p[len - 1] == '/') p[--len] = '\0';
    const Identity end = link_end_identity(p, out, size);
    return end != IDENTITY_UNRESOLVED ? end : standing_identity(p, len, out, size);
}

// The longest path of the folder a data folder really is: room beside it
// for a staging folder's name and what goes below it.
constexpr size_t DATA_REAL_MOST = DO2_PATH_SIZE - 64 - 1;

// Whether the names made beside the data folder's real path fit its file
// system: the lock's ("<name>.lock") and the staging folders'
// ("<name>.import-XXXXXX", the longest), which every import makes. A
// staging folder set aside takes ".set-aside" and its number after that:
// such a name too long keeps that one folder where it is, said, and does
// not keep every import from the folder. A folder above that is not there
// yet is taken to hold names of the host's most.
static bool stage_names_fit(const char *real) {
    const char *slash = std::strrchr(real, '/');
    char above[PATH_MAX];
    if (slash == nullptr)
        copy_text(above, sizeof above, ".");
    else
        std::snprintf(above, sizeof above, "%.*s", slash == real ? 1 : (int)(slash - real), real);
    long most = pathconf(above, _PC_NAME_MAX);
    if (most <= 0) most = NAME_MAX;
    const size_t name = std::strlen(slash != nullptr ? slash + 1 : real);
    return name + std::strlen(k_stage_infix) + STAGE_SUFFIX <= (size_t)most;
}

int do2_data_places(Do2DataPlaces *places) {
    int r = do2_data_path(places->named, sizeof places->named);
    if (r != 0) return r;
    // The configuration's game_dir receives the named path.
    if (std::strlen(places->named) >= CONFIG_TEXT_SIZE) return -2;
    if (folder_identity(places->named, places->real, sizeof places->real) != IDENTITY_FOUND) return -2;
    if (std::strlen(places->real) > DATA_REAL_MOST || !stage_names_fit(places->real)) return -2;
    // Beside the folder it really is: every path to it (two homes linking to
    // one folder) shares one lock. A lock on the folder itself would not
    // carry over the swap, which puts another folder under its name.
    if (std::snprintf(places->lock, sizeof places->lock, "%s.lock", places->real) >= (int)sizeof places->lock)
        return -2;
    return 0;
}

// What the last flush after a swap that failed flushed.
static int g_unflushed_what = DO2_UNFLUSHED_ABOVE;

int do2_stage_unflushed_what() { return g_unflushed_what; }

// After the staged folder took the data folder's place: the move's two
// folders in its order (flush_moved). After an exchange, the staging
// folder, which the earlier data folder entered as "data", then the folder
// above, which the staged folder entered: a cut between them leaves the
// earlier folder two names, never none. Where the staging folder's flush
// fails (*unstaged), the folder above is not flushed after it, the flush
// failing counting as its. After two renames, the folder above, which the
// second one entered, then the staging folder it left (where that fails,
// the one before the stage's removal takes it up). Then the new data
// folder itself, whose own entry for the folder above still names the
// staging folder on the disk until it is flushed, then their file system
// as a whole, whose maps of the blocks and inodes taken a folder's flush
// leaves unwritten on a disk without a journal. 0, or the first cause,
// with g_unflushed_what saying which; the folder above then counts as not
// on the disk, since the swap is undone next.
static int flush_swapped(const Do2DataPlaces *places, const Do2Stage *stage, bool exchanged, bool *unstaged) {
    Moved unflushed = MOVED_NONE;
    int what = DO2_UNFLUSHED_ABOVE;
    int error = exchanged ? flush_moved(places, stage, MOVED_STAGE, MOVED_ABOVE, &unflushed)
                          : flush_moved(places, stage, MOVED_ABOVE, MOVED_STAGE, &unflushed);
    *unstaged = exchanged && unflushed == MOVED_STAGE;
    if (!exchanged && unflushed == MOVED_STAGE) error = 0;
    if (error == 0) {
        what = DO2_UNFLUSHED_FOLDER;
        error = platform_flush_folder(places->real);
    }
    if (error == 0) {
        what = DO2_UNFLUSHED_FILE_SYSTEM;
        error = platform_flush_file_system(places->real);
    }
    g_unflushed_what = what;
    if (error != 0) above_off_disk();
    return error;
}

// "do2: <what><data folder> could not be flushed (<cause>); " and what that
// left: a swap whose flush after it failed, undone (the import is not in
// place) or not (it is, but may not outlast a power loss).
static void say_swap_unflushed(const Do2DataPlaces *places, int cause, bool undone) {
    Shown a;
    Do2Cause said;
    static const char *const what[] = {"the folder above ", "", "the file system of "};
    std::fprintf(stderr, "do2: %s%s could not be flushed (%s); %s\n", what[g_unflushed_what], shown(places->real, &a),
                 do2_error_said(std::strerror(cause), cause, places->real, &said),
                 undone ? "the import is undone, and the folder is as it was"
                        : "the import is in place, but may not outlast a power loss");
}

// Flushes every folder at and below path (a buffer of DO2_PATH_SIZE bytes
// holding len characters), deepest first: the names the import made in
// them reach the disk before the staged folder takes the data folder's
// place. Its files were flushed when each was closed. 0, or the cause.
static int flush_each_folder(char *path, size_t len) {
    DIR *dir = platform_folder_open(path);
    if (dir == nullptr) return errno;
    int error = 0, listing = 0;
    for (const struct dirent *e; error == 0 && (e = platform_folder_next(dir, &listing)) != nullptr;) {
        if (dot_entry(e->d_name)) continue;
        const size_t name = std::strlen(e->d_name);
        if (len + 1 + name >= DO2_PATH_SIZE) {
            error = ENAMETOOLONG;
            break;
        }
        path[len] = '/';
        std::memcpy(path + len + 1, e->d_name, name + 1);
        struct stat st;
        if (platform_fault(PLATFORM_CALL_STAT) || lstat(path, &st) != 0)
            error = errno;
        else if (S_ISDIR(st.st_mode))
            error = flush_each_folder(path, len + 1 + name);
        path[len] = '\0';
    }
    platform_folder_close(dir);
    if (error == 0) error = listing;
    return error != 0 ? error : platform_flush_folder(path);
}

// The staged folder at path, filled and given back, on the disk before the
// swap: every folder of it, then its file system as a whole, so that on a
// disk without a journal the maps that mark its files' blocks and entries
// taken are written too, and a power loss after the swap leaves none of
// them in space the disk counts as free. 0, or the cause.
static int flush_folders(char *path, size_t len) {
    const int error = flush_each_folder(path, len);
    return error != 0 ? error : platform_flush_file_system(path);
}

// The undo mark taken away again where the staged folder keeps the data
// folder's place after all, or takes it again once that move is on the disk
// (`unflushed` the cause where its flushes failed, else 0): the mark's
// removal, then the staging folder's flush. Where that cannot be, the mark
// stands (on the disk at least), and the next start puts the earlier
// folder back: said.
static void undo_mark_away(const Do2Stage *stage, int unflushed) {
    char path[DO2_PATH_SIZE];
    struct stat st;
    if (do2_path_join(path, sizeof path, stage->root, k_undo_name) != 0) return;
    if (unflushed != 0 && look(path, &st) == 0) return;
    int unremoved = unflushed;
    if (unremoved == 0 && unlink(path) != 0) {
        // A mark never put in place (its write failed) leaves nothing to flush.
        if (errno == ENOENT) return;
        unremoved = errno;
    }
    const int after = unremoved == 0 ? flush_stage(stage) : 0;
    if (unremoved == 0 && after == 0) return;
    Shown a;
    Do2Cause said;
    if (unremoved != 0)
        std::fprintf(stderr,
                     "do2: cannot remove %s, which says that the import is being undone: %s; the next start puts "
                     "the earlier folder back\n",
                     shown(path, &a), do2_error_said(std::strerror(unremoved), unremoved, path, &said));
    else
        std::fprintf(stderr,
                     "do2: the staging folder %s could not be flushed (%s) once the mark that the import is being "
                     "undone was removed; after a power loss the next start may put the earlier folder back\n",
                     shown(stage->root, &a), do2_error_said(std::strerror(after), after, stage->root, &said));
}

// A swap by two renames undone after a flush that failed (`above`, said).
// Every move between the folder above and the staging folder reaches the
// disk by two flushes, and a power cut between them leaves the folder under
// two names, of which a disk check keeps either. So the undo mark naming
// the staged folder (by its inode) is written first, which flushes the
// staging folder: from then on no start puts the staged folder in place,
// whatever a cut keeps of the moves after it; then the finish a start makes
// of an undoing stage (finish_undo): the staged folder steps aside as
// "refused", and the earlier folder comes back. Not so where the flush that
// failed is the folder above's: the staged folder's new name may then not
// be on the disk, and the mark's flush of the staging folder would take its
// old name there from it; it steps aside first, so that the same flush
// gives it the name "refused" with the mark. Where the mark cannot be
// written, or the staged folder cannot step aside, it stays in the place
// and the mark goes; where the earlier folder cannot come back, the staged
// folder takes the place again and the mark goes; only where that fails
// too is the stage moved, its mark standing, for the next start to put the
// earlier folder back. DO2_SWAP_UNDONE, 0 (the import in place) or
// DO2_SWAP_KEPT.
static int undo_renames(const Do2DataPlaces *places, const Do2Stage *stage, int above) {
    struct stat st;
    UndoEnd end = UNDO_IN_PLACE;
    int cause = 0;
    Unread unread = {};
    if (g_do2_path_look(places->real, &st) == 0) {
        const bool aside_first = g_unflushed_what == DO2_UNFLUSHED_ABOVE;
        if (aside_first) {
            folders_moved();
            if (g_do2_folder_rename(places->real, stage->refused) == 0) end = UNDO_OUT;
        }
        if ((!aside_first || end == UNDO_OUT) && write_undo_mark(stage->root, st.st_ino) == 0) {
            stage_on_disk(stage);
            end = finish_undo(places, stage, true, &cause, &unread);
        }
    }
    if (end == UNDO_BACK) {
        say_swap_unflushed(places, above, true);
        return DO2_SWAP_UNDONE;
    }
    int unflushed = 0;
    if (end == UNDO_OUT) {
        folders_moved();
        if (g_do2_folder_rename(stage->refused, places->real) != 0) return DO2_SWAP_KEPT;
        unflushed = flush_move(places, stage, false);
    }
    undo_mark_away(stage, unflushed);
    say_swap_unflushed(places, above, false);
    return 0;
}

int do2_stage_swap(const Do2DataPlaces *places, const Do2Stage *stage, int *cause) {
    char staged[DO2_PATH_SIZE];
    if (copy_text(staged, sizeof staged, stage->data) != 0) {
        *cause = ENAMETOOLONG;
        return -1;
    }
    folders_moved();
    const int unflushed = flush_folders(staged, std::strlen(staged));
    if (unflushed != 0) {
        *cause = unflushed;
        return -1;
    }
    stop_at("filled");
    folders_moved();
    if (g_do2_folder_exchange(stage->data, places->real) == 0) {
        stop_at("swapped");
        bool unstaged = false;
        const int above = flush_swapped(places, stage, true, &unstaged);
        if (above == 0) return 0;
        // The exchange undone: the earlier folder back at its name, which
        // reaches the disk first, the folder above before the staging
        // folder (where these fail, the flushes before the stage's removal
        // take them up). Where the staging folder could not be flushed, the
        // folder above never was after the exchange: the import was not in
        // place on the disk, and is refused as a swap that failed. Where the
        // exchange back fails too, the new folder, which passed every test,
        // stays in its place.
        *cause = above;
        if (g_do2_folder_exchange(stage->data, places->real) == 0) {
            folders_moved();
            flush_moved(places, stage, MOVED_ABOVE, MOVED_STAGE);
            if (unstaged) return -1;
            say_swap_unflushed(places, above, true);
            return DO2_SWAP_UNDONE;
        }
        say_swap_unflushed(places, above, false);
        return 0;
    }
    int e = errno;
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP && e != EOPNOTSUPP) {
        *cause = e;
        return -1;
    }
    // No exchange on this file system: two renames, the old folder passing
    // through the staging folder, which the mend finds if a stop comes
    // between them. The first changes two folders, and where the file
    // system keeps no order between them the folder above may reach the
    // disk without the staging folder: the earlier folder's name then gone,
    // and no "old" in its place. The stage is marked as swapping first,
    // and the mark flushed, so that the mend puts the staged folder, whole
    // and carrying the earlier folder's files, in the empty place rather
    // than taking the stage for one still filling.
    const int marked = write_mark(stage->root, k_swap_name, k_swap_text);
    if (marked != 0) {
        *cause = marked;
        return -1;
    }
    stop_at("marked");
    if (g_do2_folder_rename(places->real, stage->old) != 0) {
        *cause = errno;
        return -1;
    }
    folders_moved();
    stop_at("moved");
    // Each move's new name on the disk before its old one goes, and the
    // folder above on the disk without the earlier folder before the staged
    // one takes its name (flush_move): a cut between the flushes leaves the
    // earlier folder under two names, never under none.
    const int moved = flush_move(places, stage, true);
    if (moved != 0 || g_do2_folder_rename(stage->data, places->real) != 0) {
        *cause = moved != 0 ? moved : errno;
        // The earlier folder back; when that fails too, the stage is moved
        // (the earlier folder is "old", never removed). The import has
        // failed, so the next start that can rename puts the earlier folder
        // back: the staged folder steps aside as "refused". Where that rename
        // fails as well, the staged folder, which passed every test and
        // carries the earlier folder's files, takes the place instead.
        folders_moved();
        if (g_do2_folder_rename(stage->old, places->real) == 0) return -1;
        g_do2_folder_rename(stage->data, stage->refused);
        return DO2_SWAP_KEPT;
    }
    folders_moved();
    stop_at("swapped");
    bool unstaged = false;
    const int above = flush_swapped(places, stage, false, &unstaged);
    if (above == 0) return 0;
    *cause = above;
    return undo_renames(places, stage, above);
}

// The status line that the last look at start kept.
static char g_note[160];

// ---- The lock ----

static bool held_by_another(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

// Whether the lock file's name names the file open through fd: 1, 0 (the
// name is gone, or names another file), -1 when a look failed. A refused
// first import removes the lock file it made while it holds its lock, so a
// lock had after that through a descriptor opened before is one on a file
// no one opens any more.
static int lock_named(int fd, const char *path) {
    struct stat open_st, named_st;
    if (platform_fault(PLATFORM_CALL_STAT) || fstat(fd, &open_st) != 0) return -1;
    if (platform_fault(PLATFORM_CALL_STAT) || lstat(path, &named_st) != 0) return errno == ENOENT ? 0 : -1;
    return open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino ? 1 : 0;
}

// How often a taker opens the lock file again because it was removed under
// it: each time a refused first import removed it, which holds the lock to
// do so; a few times in a row is already far beyond any real run.
enum { LOCK_REOPENS = 8 };

// platform_lock_try on the lock file at path open through *fd; where that
// file was removed under the descriptor, the name is opened again and the
// lock tried there. A look that fails tells nothing: the lock is taken as
// it is. 0 with the lock held on the file at path, or -1 with errno (*fd
// is -1 when the new open failed).
static int lock_take(const char *path, int *fd, int exclusive) {
    for (int reopened = 0;; ++reopened) {
        const int taken = platform_lock_try(*fd, exclusive);
        const int error = errno;
        if (reopened == LOCK_REOPENS || lock_named(*fd, path) != 0) {
            errno = error;
            return taken;
        }
        platform_lock_close(*fd);
        *fd = platform_lock_open(path);
        if (*fd < 0) return -1;
    }
}

// Why the lock file cannot be had, in words: a link planted at its name is
// never followed (the open's ELOOP), and says so.
static const char *lock_cause(const char *lock, int error) {
    struct stat st;
    if (error == ELOOP && platform_fault(PLATFORM_CALL_STAT) == 0 && lstat(lock, &st) == 0 && S_ISLNK(st.st_mode))
        return "it is a symbolic link";
    return platform_file_cause(error);
}

// What to do with the lock file where it is what refused the lock (error,
// at lock): a folder, a FIFO or a link at its name moved out of the way;
// the file that refuses its own opening, its rights (its owner's, where it
// is another user's). "" where the lock file is not what refused: the file
// system's locks, the folder above's rights (where no lock file stands, its
// making was refused), a damaged disk's cause, whose check its line says.
static const char *lock_remedy(const char *lock, int error) {
    struct stat st;
    if (do2_error_damaged(error, lock)) return "";
    if (error == EISDIR || error == ENODEV || (error == ELOOP && std::strcmp(lock_cause(lock, error), "it is a symbolic link") == 0))
        return "; move it away";
    if ((error != EACCES && error != EPERM) || platform_fault(PLATFORM_CALL_STAT) || lstat(lock, &st) != 0) return "";
    return st.st_uid != geteuid() ? "; ask its owner for rights" : "; give it its rights";
}

// Why the last lock of the data folder could not be had, for a status line,
// and what to do with the lock file ("" nothing).
static char g_lock_unhad[128];
static int g_lock_unhad_error;
static const char *g_lock_remedy = "";

const char *do2_data_lock_cause() { return g_lock_unhad; }
int do2_data_lock_error() { return g_lock_unhad_error; }
const char *do2_data_lock_remedy() { return g_lock_remedy; }

// Where the lock file is what refused the lock: what to do with it, and
// what that lets the next start do, once a run.
static void say_lock_remedy(const char *lock, int error, const char *remedy) {
    char key[DO2_PATH_SIZE + 8];
    std::snprintf(key, sizeof key, "lock:%s", lock);
    if (remedy[0] == '\0' || !platform_file_first_report(key)) return;
    Shown a;
    std::fprintf(stderr,
                 "do2: %s cannot serve as the lock (%s): %s, and the next start takes the lock and mends what an "
                 "import left\n",
                 shown(lock, &a), lock_cause(lock, error), remedy + 2);
}

static void say_no_lock(const char *lock, int error, const char *what) {
    std::snprintf(g_lock_unhad, sizeof g_lock_unhad, "%s", lock_cause(lock, error));
    g_lock_unhad_error = error;
    g_lock_remedy = lock_remedy(lock, error);
    Shown a;
    Do2Cause said;
    std::fprintf(stderr, "do2: cannot lock %s: %s; %s\n", shown(lock, &a),
                 do2_error_said(g_lock_unhad, error, lock, &said), what);
    say_lock_remedy(lock, error, g_lock_remedy);
}

// The lock cannot be had for another reason than a holder: nothing is moved
// (another import without it may be between its renames); every staging
// folder is said, a stage keeping the earlier folder out of its place with
// the lock's cause and what to do with the lock, and the status line is the
// line that matters most. 1 when one is kept.
static int look_without_lock(const Do2DataPlaces *places, int error, char *status, size_t size) {
    char why[128], cause[64], after[sizeof cause + 2];
    std::snprintf(cause, sizeof cause, "%.60s", lock_cause(places->lock, error));
    std::snprintf(after, sizeof after, ": %s", cause);
    retro_utf8_fit(why, sizeof why, (int)sizeof why - 1, "", last_name(places->lock), after);
    const char *remedy = lock_remedy(places->lock, error);
    say_lock_remedy(places->lock, error, remedy);
    Do2Kept kept;
    mend_lockless(places, error, why, cause, remedy, &kept);
    if (kept.kept) do2_data_say_kept(places, &kept, 0, status, size);
    return kept.kept;
}

// The two-name look alone, with the lock held by another process: a
// staging folder, or one set aside, whose part is the folder at the place
// is said as kept until a check.
static void look_names(const Do2DataPlaces *places, char *status, size_t size) {
    Do2Kept kept;
    do2_data_mend(places, DO2_MEND_NAMES, nullptr, &kept);
    if (kept.kept) do2_data_say_kept(places, &kept, 0, status, size);
}

// The mend, with the lock held exclusively through lock: the word for those
// who wait, every move, and the line for a folder kept.
static int mend_holding(const Do2DataPlaces *places, int lock, char *status, size_t size) {
    platform_lock_say(lock, k_word_mend);
    Do2Kept kept;
    do2_data_mend(places, DO2_MEND_ALL, nullptr, &kept);
    if (kept.kept) do2_data_say_kept(places, &kept, 0, status, size);
    return kept.kept;
}

int do2_data_lock_import(const Do2DataPlaces *places, int *fd) {
    *fd = -1;
    int lock = platform_lock_open(places->lock);
    if (lock < 0) {
        say_no_lock(places->lock, errno, "the import goes on without the lock");
        return DO2_LOCK_TAKEN;
    }
    if (lock_take(places->lock, &lock, 1) == 0) {
        // Without it, whoever waits for the lock hears the last holder's
        // word (a mend's, say) while this import runs.
        if (platform_lock_say(lock, k_word_import) != 0) {
            const int cause = errno;
            Shown a;
            Do2Cause said;
            std::fprintf(stderr, "do2: cannot leave the word %s in %s for those who wait for the lock: %s\n",
                         k_word_import, shown(places->lock, &a),
                         do2_error_said(std::strerror(cause), cause, places->lock, &said));
        }
        *fd = lock;
        return DO2_LOCK_TAKEN;
    }
    if (lock < 0 || !held_by_another(errno)) {
        say_no_lock(places->lock, errno, "the import goes on without the lock");
        platform_lock_close(lock);
        return DO2_LOCK_TAKEN;
    }
    // Games hold the lock shared, an import or a mend exclusively: a shared
    // lock that can be had tells which, and the holder's word which of the
    // two.
    int holder = DO2_LOCK_GAME;
    if (lock_take(places->lock, &lock, 0) != 0 && lock >= 0) {
        char word[PLATFORM_LOCK_WORD + 1];
        platform_lock_heard(lock, word, sizeof word);
        holder = std::strcmp(word, k_word_mend) == 0 ? DO2_LOCK_MEND : DO2_LOCK_IMPORT;
    }
    platform_lock_close(lock);
    return holder;
}

void do2_data_unlock(int fd) { platform_lock_close(fd); }

static int plain_remove(const char *path, int folder) { return folder ? rmdir(path) : unlink(path); }
int (*g_do2_path_remove)(const char *path, int folder) = plain_remove;

// The note an import leaves in the lock for the data folder it made: the
// folder's device, inode and change time, which a folder made since under
// its name, or one given anything since, does not share.
static void made_note(const struct stat *st, char *note, size_t size) {
#if defined(__APPLE__)
    const struct timespec changed = st->st_ctimespec;
#else
    const struct timespec changed = st->st_ctim;
#endif
    std::snprintf(note, size, "made %llu %llu %lld.%09ld", (unsigned long long)st->st_dev,
                  (unsigned long long)st->st_ino, (long long)changed.tv_sec, (long)changed.tv_nsec);
}

int (*g_do2_folder_make)(const char *path, mode_t mode) = mkdir;
int (*g_do2_stage_folder_make)(const char *path, mode_t mode) = mkdir;

int do2_data_make_folder(const Do2DataPlaces *places, int fd, int *made, Do2FileError *error) {
    *made = g_do2_folder_make(places->named, 0755) == 0;
    // Each folder made is flushed, itself and then the folder above, before
    // the staging folder is made beside it: a folder whose name reached the
    // disk without its own block reads as damaged after a power loss, and
    // every later import would be refused until the file system is checked.
    int unflushed = *made ? do2_flush_made_folder(places->named) : 0;
    // Where the first making fails (a folder above missing, a call that
    // fails once), the walk makes what it can, flushing each level it
    // makes: the import made the folder whichever of its calls made it.
    if (!*made && do2_make_folders(places->named, error, made, 1) != 0) {
        if (!*made) return -1;
        unflushed = -1;  // the walk named the flush that failed
    }
    if (!*made) return 0;
    // Then their file system as a whole: on one without a journal the
    // flushes above leave the maps that mark the new folders' inodes taken
    // unwritten, and after a power loss the staging folder made next could
    // be given the data folder's inode.
    if (unflushed == 0) unflushed = platform_flush_file_system(places->named);
    struct stat st;
    char note[PLATFORM_LOCK_NOTE + 1];
    // Without the note a later start cannot tell the folder for this
    // import's, and leaves it; this process still knows.
    if (fd >= 0 && g_do2_path_look(places->named, &st) == 0) {
        made_note(&st, note, sizeof note);
        platform_lock_note(fd, note);
    }
    if (unflushed > 0) {
        std::snprintf(error->path, sizeof error->path, "%s", places->named);
        error->writing = DO2_FILE_MADE;
        error->missing = 0;
        std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(unflushed));
        error->number = unflushed;
    }
    return unflushed != 0 ? -1 : 0;
}

// Whether the lock's note names the folder at path as it stands: an empty
// folder an import made there, untouched since.
static bool noted_folder(int fd, const char *path) {
    char noted[PLATFORM_LOCK_NOTE + 1], note[PLATFORM_LOCK_NOTE + 1];
    platform_lock_noted(fd, noted, sizeof noted);
    struct stat st;
    if (noted[0] == '\0' || g_do2_path_look(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    made_note(&st, note, sizeof note);
    return std::strcmp(note, noted) == 0;
}

// Whether the listing beside the data folder failed (each_own_stage's call
// without a stage): its cause, kept by the look that found anything there.
static int g_unlisted;
static int found_listed(const Do2DataPlaces *, const Do2Stage *stage, StageState, const Unread *unread) {
    if (stage == nullptr) g_unlisted = unread->error != 0 ? unread->error : EIO;
    return 1;
}

// remove_refused's removals: the name of the first that went, or null.
static const char *remove_refused_names(const Do2DataPlaces *places, int fd, int made) {
    const bool ours = made || noted_folder(fd, places->named);
    const char *removed = nullptr;
    if (ours && g_do2_path_remove(places->named, 1) == 0)
        removed = places->named;
    else if (ours && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
        say_left(places->named, errno);
    struct stat st;
    const int place = look(places->real, &st);
    if (place < 0 && ours) say_left(places->lock, errno);
    if (place != 0) return removed;
    g_unlisted = 0;
    if (each_own_stage(places, found_listed)) {
        if (g_unlisted != 0) say_left(places->lock, g_unlisted);
        return removed;
    }
    const int named = lock_named(fd, places->lock);
    if (named < 0) {
        say_left(places->lock, errno);
        return removed;
    }
    if (named == 1 && g_do2_path_remove(places->lock, 0) == 0) return removed != nullptr ? removed : places->lock;
    if (named == 1 && errno != ENOENT) say_left(places->lock, errno);
    return removed;
}

// With the lock held exclusively through fd: what a refused first import
// made, where nothing of the user's needs it. The empty data folder it made
// (made, in this process; else where the lock's note tells it), then the
// lock file, while fd holds the file at its name, and only where neither a
// data folder nor a staging folder stands beside it. It goes while it is
// held, so that whoever opened it before finds it gone from its name once it
// has the lock, and opens the name again (lock_take). A removal that fails,
// or a look that leaves it, for another cause than what stands there, is
// said as what is left over (a look at the place only where the folder there
// was the import's). What went, gone from the folder above on the disk
// before the import's line is said (flush_removed).
static void remove_refused(const Do2DataPlaces *places, int fd, int made) {
    const char *removed = remove_refused_names(places, fd, made);
    if (removed != nullptr) flush_removed(places, removed);
}

void do2_data_unlock_refused(const Do2DataPlaces *places, int fd, int made_folder) {
    if (fd >= 0) remove_refused(places, fd, made_folder);
    platform_lock_close(fd);
}

int do2_data_import_running() {
    Do2DataPlaces places;
    if (do2_data_places(&places) != 0) return 0;
    for (int looked = 0; looked <= LOCK_REOPENS; ++looked) {
        // A lock file not made yet (or taken away by the refused first
        // import that made it) was never held.
        struct stat st;
        if (platform_fault(PLATFORM_CALL_STAT) || lstat(places.lock, &st) != 0) return 0;
        const int lock = platform_lock_open(places.lock);
        if (lock < 0) return 0;
        // An import or a mend holds it exclusively: then not even a shared
        // hold can be had.
        const int held = platform_lock_try(lock, 0) != 0 && held_by_another(errno);
        const int named = lock_named(lock, places.lock);
        platform_lock_close(lock);
        if (named != 0) return held;
    }
    return 0;
}

static long long monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Whether a game from game_folder runs from the data folder, whose places
// are then in *places.
static bool game_in_data_folder(const char *game_folder, Do2DataPlaces *places) {
    char folder[DO2_PATH_SIZE];
    return do2_data_places(places) == 0 && folder_identity(game_folder, folder, sizeof folder) == IDENTITY_FOUND &&
           std::strcmp(folder, places->real) == 0;
}

int do2_data_game_waits(const char *game_folder) {
    Do2DataPlaces places;
    return game_in_data_folder(game_folder, &places) && do2_data_import_running();
}

int do2_data_lock_game(const char *game_folder) {
    Do2DataPlaces places;
    if (!game_in_data_folder(game_folder, &places)) return 0;
    // A direct start says the staging folders set aside that stand, as the
    // launcher's start does (which said them already).
    say_asides(&places, false);
    int lock = platform_lock_open(places.lock);
    if (lock < 0) {
        const int error = errno;
        say_no_lock(places.lock, error, "the game runs without the lock");
        look_without_lock(&places, error, nullptr, 0);
        return 0;
    }
    const long long end = monotonic_ms() + (long long)DO2_GAME_LOCK_WAIT_S * 1000;
    bool said = false, mended = false, looked = false;
    const char *waited = "the import into";
    for (;;) {
        // A folder set aside whose part is the folder at the place is
        // mended (kept until a check) as a staging folder is.
        if (!mended && (each_own_stage(&places, found) || asides_name_place(&places))) {
            if (lock_take(places.lock, &lock, 1) == 0) {
                mend_holding(&places, lock, nullptr, 0);
                mended = true;  // what stays kept is said once
            } else if (!looked && held_by_another(errno)) {
                // Held by a game or an import: the two-name look is made
                // all the same, and said before the game runs or waits.
                const int held = errno;
                look_names(&places, nullptr, 0);
                looked = true;
                errno = held;
            }
        }
        // A new open that failed keeps its cause in errno.
        if (lock >= 0 && lock_take(places.lock, &lock, 0) == 0) {
            platform_lock_close(g_game_lock);
            g_game_lock = lock;
            // What saves cut by a kill or a power loss left in the folder.
            PlatformSave saves[DO2_FOLDER_SAVES];
            platform_side_sweep(places.real, saves, do2_folder_saves(places.real, saves), 1);
            return 0;
        }
        const int error = errno;
        if (!held_by_another(error)) {
            say_no_lock(places.lock, error, "the game runs without the lock");
            if (!mended) look_without_lock(&places, error, nullptr, 0);
            platform_lock_close(lock);
            return 0;
        }
        if (monotonic_ms() >= end) break;
        if (!said) {
            char word[PLATFORM_LOCK_WORD + 1];
            platform_lock_heard(lock, word, sizeof word);
            if (std::strcmp(word, k_word_mend) == 0) {
                waited = "the mend of";
                Shown a;
                std::fprintf(stderr, "do2: %s is being mended; the game starts when it is whole\n",
                             shown(places.named, &a));
            } else {
                Shown a;
                std::fprintf(stderr, "do2: an import into %s is running; the game starts when it has ended\n",
                             shown(places.named, &a));
            }
            said = true;
        }
        usleep(50 * 1000);
    }
    Shown a;
    std::fprintf(stderr, "do2: %s %s has not ended in %d minutes; the game does not start\n", waited,
                 shown(places.named, &a), DO2_GAME_LOCK_WAIT_S / 60);
    platform_lock_close(lock);
    return -1;
}

// Where no staging folder lies beside the data folder, but a lock file does
// with no data folder, or an empty one, in its place: what a refused first
// import may have left (a removal or a look that failed, a stop), taken away
// with the lock held exclusively, as the import takes it away itself. No
// lock file is made where there is none.
// What keeps a data folder from being made for its path: HOME holding a
// name longer than the file system takes, HOME too long for the data
// folder's path below it (the settings' game folder takes the path as
// named), the folder the data folder's path leads to (through links, such
// as $HOME/Library to a folder elsewhere) too long for the staging folders
// and lock beside it, or that path holding a name too long. Only the first
// two are HOME's doing: the others name the folder the path leads to, and
// a shorter HOME would mend nothing.
enum TooLong { TOO_LONG_NONE, TOO_LONG_HOME_NAME, TOO_LONG_HOME, TOO_LONG_REAL, TOO_LONG_REAL_NAME };

// Whether HOME holds a name longer than the file system takes.
static bool home_holds_long_name() {
    const char *home = std::getenv("HOME");
    size_t run = 0;
    for (const char *p = home != nullptr ? home : ""; *p != '\0'; ++p) {
        run = *p == '/' ? 0 : run + 1;
        if (run > 255) return true;
    }
    return false;
}

// Which of them keeps the data folder from being made (a place that fits
// whose lock's look fails for a name longer than the file system takes
// counts too); for TOO_LONG_REAL, the folder the path leads to in real.
static TooLong too_long(char *real, size_t size) {
    Do2DataPlaces places;
    const int known = do2_data_places(&places);
    if (known == -1) return TOO_LONG_NONE;
    if (known == 0) {
        // HOME's names are counted here: where a folder above the long name
        // is missing, the look meets that first and says ENOENT.
        if (home_holds_long_name()) return TOO_LONG_HOME_NAME;
        struct stat st;
        const bool name = (platform_fault(PLATFORM_CALL_STAT) || lstat(places.lock, &st) != 0) && errno == ENAMETOOLONG;
        return name ? TOO_LONG_REAL_NAME : TOO_LONG_NONE;
    }
    if (home_holds_long_name()) return TOO_LONG_HOME_NAME;
    char named[DO2_PATH_SIZE];
    if (do2_data_path(named, sizeof named) != 0 || std::strlen(named) >= CONFIG_TEXT_SIZE) return TOO_LONG_HOME;
    const Identity identity = folder_identity(named, real, size);
    if (identity == IDENTITY_NAME_TOO_LONG || (identity == IDENTITY_FOUND && !stage_names_fit(real)))
        return TOO_LONG_REAL_NAME;
    // "" where the real path is too long even to resolve.
    if (identity != IDENTITY_FOUND) real[0] = '\0';
    return TOO_LONG_REAL;
}

// The line of what keeps the data folder from being made, with what to do,
// and its status line into note (when note is not null): at each start.
static void say_too_long(TooLong kind, const char *real, char *note, size_t size) {
    const char *home = std::getenv("HOME");
    char named[DO2_PATH_SIZE];
    if (do2_data_path(named, sizeof named) != 0) named[0] = '\0';
    Shown a;
    char b[4 * PATH_MAX + 1];
    const char *status = "";
    switch (kind) {
        case TOO_LONG_NONE:
            return;
        case TOO_LONG_HOME_NAME:
            std::fprintf(stderr,
                         "do2: HOME %s holds a name longer than the file system takes (%s), so no data folder can be "
                         "made under it; set a HOME without that name\n",
                         shown(home != nullptr ? home : "", &a), std::strerror(ENAMETOOLONG));
            status = "HOME holds a name too long for its file system: use a HOME without it.";
            break;
        case TOO_LONG_HOME:
            std::fprintf(stderr,
                         "do2: HOME %s is too long for the data folder's path below it (at most %d bytes), so no data "
                         "folder can be made under it; set a shorter HOME (a link to this folder will do)\n",
                         shown(home != nullptr ? home : "", &a), CONFIG_TEXT_SIZE - 1);
            status = "HOME is too long for the data folder: set a shorter one (a link will do).";
            break;
        case TOO_LONG_REAL:
            if (real[0] == '\0')
                std::snprintf(b, sizeof b, "a path of more than %d bytes", PATH_MAX - 1);
            else
                platform_spelled(real, b, sizeof b);
            std::fprintf(stderr,
                         "do2: the data folder %s lies at %s, a path too long for it (at most %zu bytes), so it cannot "
                         "be made there; let the link on its way lead to a folder with a shorter path\n",
                         shown(named, &a), b, DATA_REAL_MOST);
            status = "The data folder's real path is too long: link it to a shorter path.";
            break;
        case TOO_LONG_REAL_NAME:
            std::fprintf(stderr,
                         "do2: the data folder %s leads to a name longer than the file system takes (%s), so it "
                         "cannot be made there; let the link on its way lead to a folder without that name\n",
                         shown(named, &a), std::strerror(ENAMETOOLONG));
            status = "The data folder's real path holds a name too long: link it elsewhere.";
            break;
    }
    if (note != nullptr) copy_text(note, size, status);
}

static void say_home_name_too_long(char *note, size_t size) {
    char real[PATH_MAX];
    const TooLong kind = too_long(real, sizeof real);
    say_too_long(kind, real, note, size);
}

void do2_data_say_home_name_too_long() { say_home_name_too_long(nullptr, 0); }

void do2_data_say_too_long(char *note, size_t size) {
    if (size > 0) note[0] = '\0';
    say_home_name_too_long(note, size);
}

int do2_data_home_name_too_long() {
    char real[PATH_MAX];
    return too_long(real, sizeof real) != TOO_LONG_NONE;
}

static void remove_refused_at_start(const Do2DataPlaces *places, char *note, size_t size) {
    struct stat st;
    if (platform_fault(PLATFORM_CALL_STAT) || lstat(places->lock, &st) != 0) {
        if (errno == ENAMETOOLONG || home_holds_long_name()) say_home_name_too_long(note, size);
        return;
    }
    if (!S_ISREG(st.st_mode)) return;
    const int place = look(places->real, &st);
    if (place < 0 || (place == 1 && (!S_ISDIR(st.st_mode) || holds_nothing(places->real, false, nullptr) != 1))) return;
    int lock = platform_lock_open(places->lock);
    if (lock >= 0 && lock_take(places->lock, &lock, 1) == 0) {
        platform_lock_say(lock, k_word_mend);
        left_forget();  // what could not be removed is looked at afresh
        remove_refused(places, lock, 0);
    }
    platform_lock_close(lock);
}

void do2_data_repair_at_start() {
    // What the start says of the data folder is looked at afresh.
    g_note[0] = '\0';
    left_forget();
    aside_forget();
    Do2DataPlaces places;
    const int known = do2_data_places(&places);
    if (known == -2) return say_home_name_too_long(g_note, sizeof g_note);
    if (known != 0) return;
    // What saves cut by a kill or a power loss left in the folder.
    PlatformSave saves[DO2_FOLDER_SAVES];
    platform_side_sweep(places.real, saves, do2_folder_saves(places.real, saves), 1);
    // A folder set aside whose part is the folder at the place is mended
    // (kept until a check) as a staging folder is.
    if (!each_own_stage(&places, found) && !asides_name_place(&places)) {
        remove_refused_at_start(&places, g_note, sizeof g_note);
        // Every start says the staging folders set aside that stand.
        return say_asides(&places, true);
    }
    char status[sizeof g_note];
    status[0] = '\0';
    int lock = platform_lock_open(places.lock);
    if (lock < 0) {
        look_without_lock(&places, errno, status, sizeof status);
    } else if (lock_take(places.lock, &lock, 1) == 0) {
        // What the stages' imports left besides, once they are mended.
        if (!mend_holding(&places, lock, status, sizeof status)) remove_refused(&places, lock, 0);
    } else if (!held_by_another(errno)) {
        look_without_lock(&places, errno, status, sizeof status);
    } else {
        // An import or a game that holds the lock has its folder in hand;
        // but a part that is the folder at the place under a second name
        // waits for a check whoever holds it, and the look moves nothing.
        look_names(&places, status, sizeof status);
    }
    platform_lock_close(lock);
    std::memcpy(g_note, status, sizeof g_note);
    say_asides(&places, true);
}

void do2_data_look_asides(const Do2DataPlaces *places) { say_asides(places, true); }

void do2_guard::note_forget() { g_note[0] = '\0'; }

const char *do2_data_note() { return g_note[0] != '\0' ? g_note : nullptr; }

void do2_import_stop_point(const char *point) { stop_at(point); }
