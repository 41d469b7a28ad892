#include "launcher/dataguard.h"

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

// The staging folder's name after the data folder's, its marker and the
// marker's text: a folder is taken for one of this system's own only when
// all three match.
static const char k_stage_infix[] = ".import-";
enum { STAGE_SUFFIX = 6 };  // mkdtemp's XXXXXX
static const char k_marker_name[] = ".do2-import";
static const char k_marker_text[] = "Jex Mivane II import staging folder; removed when the import ends\n";
// The marker is written through a side file of this suffix.
static const char k_marker_suffix[] = ".part";
// The record of where the staging folder was made, written before the
// marker: the boot of the kernel that made its names, and its mount.
static const char k_origin_name[] = ".do2-origin";
// The mark a swap by two renames leaves, on the disk, before its first
// rename: the staged folder passed every test and is being put in place.
static const char k_swap_name[] = ".do2-swap";
static const char k_swap_text[] = "Jex Mivane II import: the staged folder passed its tests and is being put in place\n";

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

static void stop_at(const char *point) {
    if (g_do2_import_stop != nullptr) g_do2_import_stop(point);
}

static int copy_text(char *out, size_t size, const char *text) {
    int n = std::snprintf(out, size, "%s", text);
    return n >= 0 && (size_t)n < size ? 0 : -1;
}

// The name of root below the folder it is in.
static const char *last_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A path (or a text that holds one) as a line quotes it: spelled by its
// bytes, so that a home or a folder named with control bytes never reaches
// the terminal raw.
struct Shown {
    char text[4 * DO2_PATH_SIZE + 1];
};
static const char *shown(const char *path, Shown *out) { return platform_spelled(path, out->text, sizeof out->text); }

// The folder a path names once links are followed, also when it is not
// there (a data folder moved away by a swap cut short, the links that name
// it then naming nothing): every link of the chain is followed, as far as
// the host follows one, and the folder the chain ends in is resolved.
static int folder_identity(const char *path, char *out, size_t size) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr) return copy_text(out, size, resolved);
    char p[PATH_MAX];
    if (copy_text(p, sizeof p, path) != 0) return -1;
    size_t len = std::strlen(p);
    while (len > 1 && p[len - 1] == '/') p[--len] = '\0';
    char end[PATH_MAX];
    // A chain into a folder that is missing, or one without end, names no
    // place of its own: the path as it is named.
    if (platform_link_end(p, end) != 0) return copy_text(out, size, path);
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
    if (realpath(dir, resolved) == nullptr) return copy_text(out, size, path);
    int n = std::snprintf(out, size, "%s/%s", std::strcmp(resolved, "/") == 0 ? "" : resolved, base);
    return n >= 0 && (size_t)n < size ? 0 : -1;
}

int do2_data_places(Do2DataPlaces *places) {
    int r = do2_data_path(places->named, sizeof places->named);
    if (r != 0) return r;
    // The configuration's game_dir receives the named path.
    if (std::strlen(places->named) >= CONFIG_TEXT_SIZE) return -2;
    if (folder_identity(places->named, places->real, sizeof places->real) != 0) return -2;
    // Room for the staging folder's name and what goes below it.
    if (std::strlen(places->real) + 64 >= DO2_PATH_SIZE) return -2;
    // Beside the folder it really is: every path to it (two homes linking to
    // one folder) shares one lock. A lock on the folder itself would not
    // carry over the swap, which puts another folder under its name.
    if (std::snprintf(places->lock, sizeof places->lock, "%s.lock", places->real) >= (int)sizeof places->lock)
        return -2;
    return 0;
}

// ---- Staging folders ----

// The file system a removal keeps to: the staging folder's device and,
// where the system tells it, its mount (a mount of the same device
// elsewhere, a bind mount, shares the device but not the mount).
struct Within {
    dev_t device;
    int mounted;  // 1 where mount holds the staging folder's mount
    unsigned long long mount;
};

// The mount that path (no link followed) is on, where the system tells it:
// 1 with *id, 0 where it does not tell, -1 with errno when the look failed.
static int plain_mount(const char *path, unsigned long long *id) {
#if defined(__linux__) && defined(STATX_MNT_ID)
    if (platform_fault(PLATFORM_CALL_STAT)) return -1;
    struct statx stx;
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &stx) != 0) return errno == ENOSYS ? 0 : -1;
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
static int within_of(const char *path, Within *within) {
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

// What a removal keeps of where it failed is looked at afresh.
static void removal_begin() {
    g_mounted_at[0] = '\0';
    g_unempty_at[0] = '\0';
}

// rmdir of a folder whose listing gave `listed` entries (those the removal
// took itself): 0, or -1 with errno; a folder that listed nothing and is
// still not empty is kept in g_unempty_at.
static int remove_folder(const char *path, int listed) {
    if (rmdir(path) == 0) return 0;
    const int error = errno;
    if (listed == 0 && (error == ENOTEMPTY || error == EEXIST) && g_unempty_at[0] == '\0')
        copy_text(g_unempty_at, sizeof g_unempty_at, path);
    errno = error;
    return -1;
}

static int remove_below(char *path, size_t len, const Within *within) {
    struct stat st;
    if (g_do2_removal_look(path, &st) != 0) return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode)) return unlink(path);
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
    if (dir == nullptr) return -1;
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
static int remove_tree(const char *path, const Within *within) {
    char walk[DO2_PATH_SIZE];
    if (copy_text(walk, sizeof walk, path) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return remove_below(walk, std::strlen(walk), within);
}

// A look at path that follows no link: 1 there (*st filled), 0 not there,
// -1 the look failed (errno), and nothing can be told of it.
static int look(const char *path, struct stat *st) {
    if (g_do2_path_look(path, st) == 0) return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

// The first look that failed while a staging folder or the data folder's
// place was read: a folder whose state cannot be told is never moved or
// removed, and no import goes over it.
struct Unread {
    int error;
    char path[DO2_PATH_SIZE];
    bool marked;  // the look failed inside a folder whose marker was read: one of this system's own
};

static int failed(Unread *unread, const char *path) {
    const int error = errno != 0 ? errno : EIO;
    if (unread != nullptr && unread->error == 0) {
        unread->error = error;
        copy_text(unread->path, sizeof unread->path, path);
    }
    errno = error;
    return -1;
}

static bool dot_entry(const char *name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Whether name is a side file of the mark file `mark`: "<mark><suffix>.<pid>.<n>".
static bool side_file_of(const char *name, const char *mark) {
    const size_t m = std::strlen(mark), x = std::strlen(k_marker_suffix);
    if (std::strncmp(name, mark, m) != 0 || std::strncmp(name + m, k_marker_suffix, x) != 0) return false;
    const char *p = name + m + x;
    for (int part = 0; part < 2; ++part) {
        if (*p++ != '.' || !std::isdigit((unsigned char)*p)) return false;
        while (std::isdigit((unsigned char)*p)) ++p;
    }
    return *p == '\0';
}

// Whether name is what a making stopped before its marker leaves: the
// record of where the folder was made, or a side file of it or of the
// marker.
static bool marker_side_file(const char *name) {
    return std::strcmp(name, k_origin_name) == 0 || side_file_of(name, k_marker_name) ||
           side_file_of(name, k_origin_name);
}

// Whether path is a folder (no link) holding nothing, or, with sides, nothing
// but side files of the marker: 1 or 0; -1 when it could not be read.
static int holds_nothing(const char *path, bool sides, Unread *unread) {
    struct stat st;
    const int seen = look(path, &st);
    if (seen < 0) return failed(unread, path);
    if (seen == 0 || !S_ISDIR(st.st_mode)) return 0;
    DIR *dir = platform_folder_open(path);
    if (dir == nullptr) return failed(unread, path);
    int empty = 1;
    for (;;) {
        int error;
        const struct dirent *e = platform_folder_next(dir, &error);
        if (e == nullptr) {
            errno = error;
            if (error != 0) empty = failed(unread, path);
            break;
        }
        if (!dot_entry(e->d_name) && !(sides && marker_side_file(e->d_name))) {
            empty = 0;
            break;
        }
    }
    platform_folder_close(dir);
    return empty;
}

static int stage_paths(Do2Stage *stage, const char *root) {
    return copy_text(stage->root, sizeof stage->root, root) == 0 &&
                   do2_path_join(stage->data, sizeof stage->data, root, "data") == 0 &&
                   do2_path_join(stage->old, sizeof stage->old, root, "old") == 0 &&
                   do2_path_join(stage->refused, sizeof stage->refused, root, "refused") == 0
               ? 0
               : -1;
}

// Whether the folder root holds the file name with the text (a mark of the
// marker's, the swap's or the record's, at most 255 bytes): 1 or 0; -1 when
// the mark could not be read. A mark is a small plain file holding just its
// text: anything else at its name (a folder, a link, a file of another size,
// such as a stale name that a power cut left leading to a file of the
// user's) is no mark of this system's making, and is not opened.
static int has_mark(const char *root, const char *name, const char *mark, Unread *unread) {
    char path[DO2_PATH_SIZE];
    struct stat st;
    if (do2_path_join(path, sizeof path, root, name) != 0) return 0;
    const int seen = look(path, &st);
    if (seen < 0) return failed(unread, path);
    const size_t len = std::strlen(mark);
    if (seen == 0 || !S_ISREG(st.st_mode) || st.st_size != (off_t)len) return 0;
    char text[256];
    FILE *f = platform_read_open(path, "rb", (long long)sizeof text, nullptr);
    if (f == nullptr) return errno == ENOENT ? 0 : failed(unread, path);
    errno = 0;
    size_t n = platform_fault_stream(PLATFORM_CALL_READ, f) ? 0 : std::fread(text, 1, sizeof text, f);
    const bool broken = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    errno = error;
    if (broken) return failed(unread, path);
    return n == len && std::memcmp(text, mark, n) == 0 ? 1 : 0;
}

static int has_marker(const char *root, Unread *unread) { return has_mark(root, k_marker_name, k_marker_text, unread); }

// Writes the mark name with its text into the folder root through a side
// file, which puts it in place only whole and flushes it and root: 0, or
// the cause.
static int write_mark(const char *root, const char *name, const char *mark) {
    char path[DO2_PATH_SIZE];
    if (do2_path_join(path, sizeof path, root, name) != 0) return ENAMETOOLONG;
    errno = 0;
    FILE *f = platform_side_open(path, k_marker_suffix, "wb", 0);
    if (f == nullptr) return errno != 0 ? errno : EIO;
    bool ok = (platform_fault_stream(PLATFORM_CALL_WRITE, f) ? EOF : std::fputs(mark, f)) >= 0;
    if (!ok) platform_side_failed(f);
    if (platform_side_close(f, 0) != 0) ok = false;
    return ok ? 0 : errno != 0 ? errno : EIO;
}

// ---- Where a staging folder was made ----

// While the kernel that made a staging folder's names still holds its disk
// (the same boot, the same mount), every name in it is the one the import
// made, whatever a killed process left. After a restart, or a disk taken
// away and mounted again, a power cut may have let the disk hand its names
// out anew: a name in the folder can then lead to a file or folder the
// user has written since, and no look at the name tells. So the folder
// records where it was made, and a start enters only a folder whose record
// says here and now.

#if defined(__linux__) && !defined(STATX_MNT_ID_UNIQUE)
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

// The kernel's boot id into out: 1, 0 where the system gives none, -1
// with errno where its read failed.
static int boot_id(char *out, size_t size) {
#if defined(__linux__)
    PlatformReadInfo info;
    FILE *f = platform_read_open("/proc/sys/kernel/random/boot_id", "rb", 64, &info);
    if (f == nullptr) {
        errno = info.error != 0 ? info.error : errno;
        return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    }
    char text[65];
    errno = 0;
    const size_t n = platform_fault_stream(PLATFORM_CALL_READ, f) ? 0 : std::fread(text, 1, sizeof text - 1, f);
    const int error = std::ferror(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    if (error != 0) {
        errno = error;
        return -1;
    }
    // Its hexadecimal digits and dashes, up to the line's end.
    size_t len = 0;
    while (len < n && (std::isxdigit((unsigned char)text[len]) || text[len] == '-')) ++len;
    if (len < 32 || (len < n && text[len] != '\n')) return 0;
    text[len] = '\0';
    return copy_text(out, size, text) == 0 ? 1 : 0;
#else
    (void)out;
    (void)size;
    return 0;
#endif
}

// The record for a folder at path made now: 1 with text, 0 where the
// system tells no boot or no mount that a later mount cannot take (a Linux
// older than 6.8 gives only mount ids that are handed out again), -1 with
// errno when a look or a read failed.
static int plain_origin(const char *path, char *text, size_t size) {
    char boot[65];
    const int booted = boot_id(boot, sizeof boot);
    if (booted <= 0) return booted;
#if defined(__linux__) && defined(STATX_MNT_ID)
    if (platform_fault(PLATFORM_CALL_STAT)) return -1;
    struct statx stx;
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID_UNIQUE, &stx) != 0) return errno == ENOSYS ? 0 : -1;
    if ((stx.stx_mask & STATX_MNT_ID_UNIQUE) == 0) return 0;
    const int n = std::snprintf(text, size, "Jex Mivane II import staging folder made in boot %s on mount %llu\n", boot,
                                (unsigned long long)stx.stx_mnt_id);
    return n > 0 && (size_t)n < size ? 1 : 0;
#else
    (void)path;
    (void)text;
    (void)size;
    return 0;
#endif
}
int (*g_do2_stage_origin)(const char *path, char *text, size_t size) = plain_origin;

// The staging folders this process made: its own, whatever their record
// says, since it made every name in them.
enum { MADE_HERE = 8 };
static char g_made_here[MADE_HERE][DO2_PATH_SIZE];
static int g_made_next;

static void made_here(const char *root) {
    copy_text(g_made_here[g_made_next], sizeof g_made_here[0], root);
    g_made_next = (g_made_next + 1) % MADE_HERE;
}

int do2_stage_origin_write(const char *root) {
    char text[256];
    const int told = g_do2_stage_origin(root, text, sizeof text);
    if (told < 0) return errno != 0 ? errno : EIO;
    // Where the system tells nothing a start could check, no record is
    // written: every start then sets the folder aside, never guessing.
    return told == 1 ? write_mark(root, k_origin_name, text) : 0;
}

// Whether every name in the staging folder is its import's own: one this
// process made, or one whose record says this boot and the mount it is on.
static bool stage_vouched(const Do2Stage *stage) {
    for (const char *root : g_made_here)
        if (std::strcmp(root, stage->root) == 0) return true;
    char now[256];
    if (g_do2_stage_origin(stage->root, now, sizeof now) != 1) return false;
    return has_mark(stage->root, k_origin_name, now, nullptr) == 1;
}

// ---- The states and the moves between them ----

// STAGE_UNREAD: a folder of this system's own, or one made as it makes them,
// whose state a failing look could not tell; it is kept as it is.
enum StageState { STAGE_OTHER, STAGE_MADE, STAGE_FILLING, STAGE_SWAPPING, STAGE_MOVED, STAGE_SWAPPED, STAGE_UNREAD };

static StageState stage_state(const Do2Stage *stage, Unread *unread) {
    struct stat st;
    const int seen = look(stage->root, &st);
    if (seen < 0) {
        failed(unread, stage->root);
        return STAGE_UNREAD;
    }
    if (seen == 0 || !S_ISDIR(st.st_mode)) return STAGE_OTHER;
    // mkdtemp's mode: its owner can always look inside, so a look that fails
    // there is a failing call, not a folder of someone else's.
    const bool as_made = (st.st_mode & 07777) == 0700;
    const bool own = as_made && st.st_uid == geteuid();
    Unread inside = {};
    const int marked = has_marker(stage->root, &inside);
    if (marked < 0) {
        if (!own) return STAGE_OTHER;
        if (unread != nullptr) *unread = inside;
        return STAGE_UNREAD;
    }
    if (marked) {
        if (unread != nullptr) unread->marked = true;
        const char *const parts[] = {stage->old, stage->data, stage->refused};
        int here[3];
        for (int i = 0; i < 3; ++i) {
            here[i] = look(parts[i], &st);
            if (here[i] < 0) {
                failed(unread, parts[i]);
                return STAGE_UNREAD;
            }
            if (i == 1 && here[0] == 0) {
                if (here[1] == 0) return STAGE_FILLING;
                // A staged folder marked as being put in place by two
                // renames is whole; without "old" beside it, the first
                // rename may have reached the disk only in the folder above.
                const int swapping = has_mark(stage->root, k_swap_name, k_swap_text, unread);
                if (swapping < 0) return STAGE_UNREAD;
                return swapping ? STAGE_SWAPPING : STAGE_FILLING;
            }
            if (i == 1 && here[1] == 1) return STAGE_MOVED;
        }
        return here[2] ? STAGE_MOVED : STAGE_SWAPPED;
    }
    // Nothing of anyone else's inside: only a mend that holds the lock
    // exclusively takes it for dead (another import's fresh folder looks the
    // same). One that cannot be read is left for a later look.
    return as_made && holds_nothing(stage->root, true, nullptr) == 1 ? STAGE_MADE : STAGE_OTHER;
}

// Whether the data folder's place is out: nothing, or an empty folder made
// since, stands at its name. 1 or 0; -1 when it could not be told.
static int place_out(const Do2DataPlaces *places, Unread *unread) {
    struct stat st;
    const int seen = look(places->real, &st);
    if (seen < 0) return failed(unread, places->real);
    return seen == 0 ? 1 : holds_nothing(places->real, false, unread);
}

// Whether the folder above the data folder was flushed since this process
// last moved a folder beside it (each look starts without it): a removal
// that needs the folder above on the disk flushes it once, not once for
// each staging folder it removes.
static bool g_above_on_disk;
// The staging folder flushed since then, for the same reason ("" none).
static char g_stage_on_disk[DO2_PATH_SIZE];

// A folder beside the data folder moves (or another process may have moved
// one): neither the folder above nor a staging folder is known on the disk.
static void folders_moved() {
    g_above_on_disk = false;
    g_stage_on_disk[0] = '\0';
}

// After a folder took the data folder's place (the staged one, or the
// earlier one put back): the folder above is flushed, so that the new name
// outlasts a power loss. 0, or the cause.
static int flush_above(const Do2DataPlaces *places) {
    const int error = platform_flush_folder_of(places->real);
    g_above_on_disk = error == 0;
    return error;
}

// What the last flush after a swap that failed flushed.
static int g_unflushed_what = DO2_UNFLUSHED_ABOVE;

int do2_stage_unflushed_what() { return g_unflushed_what; }

// After the staged folder took the data folder's place: the folder above
// (the new name), then the new data folder itself, whose own entry for the
// folder above still names the staging folder on the disk until it is
// flushed, then their file system as a whole, whose maps of the blocks and
// inodes taken a folder's flush leaves unwritten on a disk without a
// journal. 0, or the first cause, with g_unflushed_what saying which; the
// folder above then counts as not on the disk, since the swap is undone
// next.
static int flush_swapped(const Do2DataPlaces *places) {
    int what = DO2_UNFLUSHED_ABOVE, error = flush_above(places);
    if (error == 0) {
        what = DO2_UNFLUSHED_FOLDER;
        error = platform_flush_folder(places->real);
    }
    if (error == 0) {
        what = DO2_UNFLUSHED_FILE_SYSTEM;
        error = platform_flush_file_system(places->real);
    }
    g_unflushed_what = what;
    if (error != 0) g_above_on_disk = false;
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
                 do2_cause_said(std::strerror(cause), &said),
                 undone ? "the import is undone, and the folder is as it was"
                        : "the import is in place, but may not outlast a power loss");
}

// Calls fn for every staging folder of this system's making beside the data
// folder (in one of the four states, or one that could not be read, with the
// look that failed); stops early when fn gives nonzero, and gives that. A
// listing of that folder that fails to open or to read to its end calls fn
// once more, without a stage, as STAGE_UNREAD with the listing's cause.
typedef int (*StageFn)(const Do2DataPlaces *, const Do2Stage *, StageState, const Unread *);
static int each_own_stage(const Do2DataPlaces *places, StageFn fn) {
    char parent[DO2_PATH_SIZE];
    if (copy_text(parent, sizeof parent, places->real) != 0) return 0;
    char *slash = std::strrchr(parent, '/');
    if (slash == nullptr) return 0;
    const char *base = slash + 1;
    char prefix[DO2_PATH_SIZE];
    if (std::snprintf(prefix, sizeof prefix, "%s%s", base, k_stage_infix) >= (int)sizeof prefix) return 0;
    if (slash == parent)
        parent[1] = '\0';
    else
        *slash = '\0';
    const size_t prefix_len = std::strlen(prefix);
    DIR *dir = platform_folder_open(parent);
    int result = 0;
    // No folder there (no data folder was ever made) holds no staging
    // folder; nor does a path holding a name longer than its file system
    // takes, which names no folder at all.
    int error = dir == nullptr && errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG ? errno : 0;
    while (result == 0 && dir != nullptr) {
        const struct dirent *e = platform_folder_next(dir, &error);
        if (e == nullptr) break;
        if (std::strncmp(e->d_name, prefix, prefix_len) != 0 || std::strlen(e->d_name) != prefix_len + STAGE_SUFFIX)
            continue;
        char root[DO2_PATH_SIZE];
        Do2Stage stage;
        if (do2_path_join(root, sizeof root, std::strcmp(parent, "/") == 0 ? "" : parent, e->d_name) != 0 ||
            stage_paths(&stage, root) != 0)
            continue;
        Unread unread = {};
        const StageState state = stage_state(&stage, &unread);
        if (state != STAGE_OTHER) result = fn(places, &stage, state, &unread);
    }
    platform_folder_close(dir);
    // A listing that could not be opened or was cut short may have missed a
    // staging folder that holds the earlier folder: never "none there".
    if (result == 0 && error != 0) {
        Unread unread = {};
        errno = error;
        failed(&unread, parent);
        result = fn(places, nullptr, STAGE_UNREAD, &unread);
    }
    return result;
}

static int found(const Do2DataPlaces *, const Do2Stage *, StageState, const Unread *) { return 1; }

// The status line of the last staging folder that could not be removed.
static char g_left[160];
// The staging folder whose removal last failed for a damaged disk ("" none
// since the last look that removed dead ones), and its status line: no
// import goes on beside it until the disk is checked.
static char g_damaged_root[DO2_PATH_SIZE];
static char g_damaged_line[160];
static const char k_mounted_inside[] = "a file system is mounted inside it";

// What an import left that could not be removed all (a dead stage, a
// staging folder whose making failed, what a refused first import made):
// said on standard error once a run for each, with the first cause, and
// kept for the launcher's status line.
// `why` is the cause in the status line's words, `said` (null: the same)
// in those of standard error.
// The status line adds what the user may do: a damaged disk's cause its
// check (launcher_status_cause adds it), a folder without its rights those
// rights, a file system mounted inside its unmounting, any other its
// removal by hand.
static void say_left_why(const char *left, const char *why, const char *said) {
    Shown a;
    char cause[192];
    const char *remedy = platform_cause_damaged(why) || std::strstr(why, PLATFORM_CHECK_WORDS) != nullptr ? ""
                         : std::strcmp(why, std::strerror(EACCES)) == 0 || std::strcmp(why, std::strerror(EPERM)) == 0
                             ? "; give it its rights"
                         : std::strcmp(why, k_mounted_inside) == 0 ? "; unmount that first"
                                                                   : "; remove it by hand";
    std::snprintf(cause, sizeof cause, "%s%s", why, remedy);
    launcher_status_cause(g_left, sizeof g_left, "Left over: ", shown(left, &a), cause);
    if (!platform_file_first_report(left)) return;
    Do2Cause quoted;
    std::fprintf(stderr,
                 "do2: cannot remove %s, which an import left and which holds nothing the game folder needs: %s\n",
                 a.text, do2_cause_said(said != nullptr ? said : why, &quoted));
}

static void say_left(const char *left, int cause) {
    say_left_why(left, std::strerror(cause != 0 ? cause : EIO), nullptr);
}

// A dead stage that holds a file system mounted inside it, at mounted: it
// stays, never entered, until that is unmounted, which the user can do.
static void say_left_mounted(const char *left, const char *mounted) {
    Shown a;
    char said[sizeof a.text + 128];
    std::snprintf(said, sizeof said, "a file system is mounted inside it at %s; it stays until that is unmounted",
                  shown(mounted, &a));
    say_left_why(left, k_mounted_inside, said);
}

// A removal of left that failed with the first cause: a file system
// mounted inside it says where; a folder that listed nothing and yet was
// not empty says that the disk is damaged, with the check.
static void say_unremoved_cause(const char *left, int cause) {
    if (cause == EXDEV && g_mounted_at[0] != '\0') return say_left_mounted(left, g_mounted_at);
    const bool unempty = (cause == ENOTEMPTY || cause == EEXIST) && g_unempty_at[0] != '\0';
    bool damaged = cause == EBADMSG;
#ifdef EUCLEAN
    damaged = damaged || cause == EUCLEAN;
#endif
    if (unempty || damaged) {
        Shown a;
        copy_text(g_damaged_root, sizeof g_damaged_root, left);
        launcher_status_cause(g_damaged_line, sizeof g_damaged_line, "Cannot import beside ", shown(last_name(left), &a),
                              unempty ? "the file system needs a check" : std::strerror(cause));
    }
    if (unempty) {
        Shown a;
        char why[128], said[sizeof a.text + 256];
        std::snprintf(why, sizeof why, "%s%s", std::strerror(cause), PLATFORM_CHECK_WORDS);
        std::snprintf(said, sizeof said, "%s, though its listing of %s found nothing in it%s", std::strerror(cause),
                      shown(g_unempty_at, &a), PLATFORM_CHECK_WORDS);
        return say_left_why(left, why, said);
    }
    say_left(left, cause);
}

// Removes a dead stage: its folders first, the marker last, so that a
// removal cut short leaves a stage the next mend takes up again. With said,
// a staging folder that went is named on standard error. Nothing of it goes
// before it has been read whole and clean.
static void remove_dead(const Do2Stage *stage, bool said) {
    // Every entry keeps to the staging folder's own file system: one
    // mounted at an entry (at "data", say) is never entered.
    Within within;
    removal_begin();
    if (within_of(stage->root, &within) != 0) return say_unremoved_cause(stage->root, errno);
    // The swap's mark first: a removal cut short then leaves no staged
    // folder, part removed, that reads as one to put in place.
    char swap[DO2_PATH_SIZE];
    if (do2_path_join(swap, sizeof swap, stage->root, k_swap_name) == 0 && unlink(swap) != 0 && errno != ENOENT)
        return say_unremoved_cause(stage->root, errno);
    DIR *dir = platform_folder_open(stage->root);
    if (dir == nullptr) return say_unremoved_cause(stage->root, errno);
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
    char marker[DO2_PATH_SIZE];
    for (const char *mark : {k_marker_name, k_origin_name})
        if (do2_path_join(marker, sizeof marker, stage->root, mark) == 0 && unlink(marker) != 0 && errno != ENOENT)
            return say_unremoved_cause(stage->root, errno);
    // Its listing gave nothing but the marker: the stage's own.
    if (remove_folder(stage->root, listed) != 0) return say_unremoved_cause(stage->root, errno);
    Shown a;
    if (said) std::fprintf(stderr, "do2: removed %s, a staging folder that an import left\n", shown(stage->root, &a));
}

const char *do2_data_left() { return g_left[0] != '\0' ? g_left : nullptr; }

// A dead stage's removal that a failing look stopped: the staging folder
// stays for the next look, said once a run with the look's path and cause,
// and kept for the launcher's status line.
static void say_unremoved(const Do2Stage *stage, const Unread *unread) {
    const int cause = unread->error != 0 ? unread->error : EIO;
    Shown a, b;
    launcher_status_cause(g_left, sizeof g_left, "Left over: ", shown(stage->root, &a), std::strerror(cause));
    if (!platform_file_first_report(stage->root)) return;
    Do2Cause said;
    std::fprintf(stderr, "do2: cannot look at %s: %s; the staging folder %s is kept for a later look\n",
                 shown(unread->path, &b), do2_cause_said(std::strerror(cause), &said), a.text);
}

// A stage that may hold the earlier folder, or whose folder a rename just
// put in the data folder's place, is removed only once the folder above is
// on the disk (flushed once since the last move), and then the staging
// folder itself: a rename changed it too, and where the file system keeps
// no order between the two, the folder above may reach the disk while the
// staging folder still names, as its "data" or "old", the folder now in the
// data folder's place. 0, or the flush's cause, said once a run; the
// staging folder then stays, with the earlier folder where it holds it, for
// a later start.
static int flush_before_removal(const Do2DataPlaces *places, const Do2Stage *stage) {
    const int above = g_above_on_disk ? 0 : flush_above(places);
    int own = 0;
    if (above == 0 && std::strcmp(g_stage_on_disk, stage->root) != 0) {
        own = g_do2_stage_flush(stage->root);
        if (own == 0) copy_text(g_stage_on_disk, sizeof g_stage_on_disk, stage->root);
    }
    if (above == 0 && own == 0) return 0;
    const int cause = above != 0 ? above : own;
    Shown a, b;
    launcher_status_cause(g_left, sizeof g_left, "Left over: ", shown(stage->root, &a), std::strerror(cause));
    char key[DO2_PATH_SIZE + 8];
    std::snprintf(key, sizeof key, "flush:%s", stage->root);
    if (!platform_file_first_report(key)) return cause;
    Do2Cause said;
    do2_cause_said(std::strerror(cause), &said);
    if (above != 0)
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

// Whether the stage's "data" or "old" is the folder at the data folder's
// place (the same device and inode): a power loss on a file system without
// a journal can leave a staging folder naming the folder that a rename
// took from it. Nothing of such a stage is removed or moved, and it keeps
// nothing out of its place: said once a run. 1 or 0; -1 when a look failed
// (unread filled).
static int names_data_folder(const Do2DataPlaces *places, const Do2Stage *stage, Unread *unread) {
    struct stat place, st;
    const int seen = look(places->real, &place);
    if (seen < 0) return failed(unread, places->real);
    if (seen == 0) return 0;
    const char *const parts[] = {stage->data, stage->old};
    for (const char *part : parts) {
        const int here = look(part, &st);
        if (here < 0) return failed(unread, part);
        if (here == 0 || st.st_dev != place.st_dev || st.st_ino != place.st_ino) continue;
        char key[DO2_PATH_SIZE + 8];
        std::snprintf(key, sizeof key, "names:%s", stage->root);
        Shown a, b;
        if (platform_file_first_report(key))
            std::fprintf(stderr,
                         "do2: the staging folder %s is kept: %s names the data folder itself, as a power loss on a "
                         "file system without a journal can leave it; check the file system\n",
                         shown(stage->root, &a), shown(part, &b));
        return 1;
    }
    return 0;
}

// ---- Setting a staging folder aside ----

// What a staging folder set aside is renamed to: its own name and this
// suffix ("-2" ... added where that is taken), which no start takes for a
// staging folder and no import waits on.
static const char k_aside_suffix[] = ".set-aside";
enum { ASIDE_NAMES = 99 };

// Why a staging folder is set aside, for standard error.
static const char k_aside_unvouched[] =
    "an import that a restart or a lost disk stopped left it, and such a stop can leave names in it that the disk "
    "has since given to other files";

// Sets the staging folder aside whole, by one rename in the folder above,
// entering nothing in it: said once a run on standard error (where it is
// now, why, and that it may be removed once the disk has been checked) and
// kept for the status line. `why` is why, and `unread`, where a look
// decided it, that look's path and cause. Where the rename fails the
// folder stays as it is, said with the rename's cause.
static void set_aside(const Do2Stage *stage, const char *why, const Unread *unread = nullptr) {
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
    folders_moved();
    if (taken == 0 && g_do2_folder_rename(stage->root, aside) != 0) error = errno != 0 ? errno : EIO;
    // The new name on the disk before it is said: where that flush fails,
    // a power loss may give the folder its first name back, and a start
    // then sets it aside again.
    const int unflushed = error == 0 ? platform_flush_folder_of(aside) : 0;
    Shown a, b, c;
    Do2Cause said, looked;
    shown(stage->root, &a);
    char key[DO2_PATH_SIZE + 8];
    std::snprintf(key, sizeof key, "aside:%s", stage->root);
    if (error != 0) {
        launcher_status_cause(g_left, sizeof g_left, "Left over: ", a.text, std::strerror(error));
        if (platform_file_first_report(key))
            std::fprintf(stderr,
                         "do2: cannot set the staging folder %s aside: %s; it is kept as it is, since %s; remove it "
                         "once the disk has been checked\n",
                         a.text, do2_cause_said(std::strerror(error), &said), why);
        return;
    }
    launcher_status_fit(g_left, sizeof g_left, "Set aside ", shown(last_name(aside), &b),
                        ": check the disk, then remove it.");
    if (!platform_file_first_report(key)) return;
    shown(aside, &b);
    static const char k_after[] = "; nothing in it was entered, and it may be removed once the disk has been checked";
    if (unread != nullptr && unread->path[0] != '\0')
        std::fprintf(stderr, "do2: the staging folder %s is set aside as %s: %s (%s cannot be looked at: %s)%s\n", a.text,
                     b.text, why, shown(unread->path, &c),
                     do2_cause_said(std::strerror(unread->error != 0 ? unread->error : EIO), &looked), k_after);
    else
        std::fprintf(stderr, "do2: the staging folder %s is set aside as %s: %s%s\n", a.text, b.text, why, k_after);
    if (unflushed != 0)
        std::fprintf(stderr,
                     "do2: the folder above %s could not be flushed: %s; after a power loss it may stand under its "
                     "first name again, to be set aside again\n",
                     b.text, do2_cause_said(std::strerror(unflushed), &said));
}

// do2_stage_remove; with said, a staging folder removed is named.
static void remove_stage(const Do2DataPlaces *places, const Do2Stage *stage, bool said) {
    Unread unread = {};
    const StageState state = stage_state(stage, &unread);
    // A swapped stage, or one swapping, is dead only once its place is seen
    // taken.
    const bool placed = state == STAGE_SWAPPED || state == STAGE_SWAPPING;
    const int out = placed ? place_out(places, &unread) : 0;
    if (state == STAGE_UNREAD || out < 0) return say_unremoved(stage, &unread);
    // Dead: nothing in it is out of its place.
    if (state != STAGE_MADE && state != STAGE_FILLING && !(placed && out == 0)) return;
    // One whose names nothing vouches for is not entered past its marks:
    // set aside, unless it holds no name at all (a stop right after its
    // making), which its removal, refused for a folder that holds any,
    // cannot cost a file of anyone's.
    if (!stage_vouched(stage)) {
        if (state == STAGE_MADE && rmdir(stage->root) == 0) {
            Shown a;
            if (said)
                std::fprintf(stderr, "do2: removed %s, a staging folder that an import left\n", shown(stage->root, &a));
            return;
        }
        return set_aside(stage, k_aside_unvouched);
    }
    // A swap by two renames leaves the earlier folder as "old"; one by an
    // exchange leaves it as "data", which no name tells from a staged
    // folder that was never swapped. Either goes only once the swap's names
    // are on the disk (a stop may have come before the swap flushed them).
    // A stage made as imports make them, without a marker, holds nothing.
    if (state != STAGE_MADE) {
        const int aliased = names_data_folder(places, stage, &unread);
        if (aliased < 0) return say_unremoved(stage, &unread);
        if (aliased != 0 || flush_before_removal(places, stage) != 0) return;
    }
    remove_dead(stage, said);
}

void do2_stage_remove(const Do2DataPlaces *places, const Do2Stage *stage) { remove_stage(places, stage, false); }

// What one look at the staging folders does, and what it found kept
// (each_own_stage takes no context).
static int g_mend_how;
static const char *g_mend_unmoved;
static Do2Kept *g_mend_kept;

static void keep(const Do2Stage *stage, const char *why, const Unread *unread = nullptr, bool staged = false) {
    if (g_mend_kept->kept) return;
    g_mend_kept->kept = 1;
    g_mend_kept->staged = staged ? 1 : 0;
    std::snprintf(g_mend_kept->root, sizeof g_mend_kept->root, "%s", stage != nullptr ? stage->root : "");
    std::snprintf(g_mend_kept->why, sizeof g_mend_kept->why, "%s", why);
    std::snprintf(g_mend_kept->unread, sizeof g_mend_kept->unread, "%s", unread != nullptr ? unread->path : "");
}

// A staging folder, or the data folder's place, that a look could not read:
// kept as it is, with the look's cause. Without a stage, the listing of the
// folder that holds them failed.
static int keep_unread(const Do2Stage *stage, const Unread *unread) {
    keep(stage, std::strerror(unread->error), unread);
    return 0;
}

// One staging folder's move.
static int mend_one(const Do2DataPlaces *places, const Do2Stage *stage, StageState state, const Unread *unread) {
    if (state == STAGE_UNREAD) {
        // Never removed; but where a folder stands at the data folder's
        // place it keeps nothing out of it, and is set aside whole rather
        // than holding every import up.
        Unread at = {};
        if (stage != nullptr && unread->marked && g_mend_how != DO2_MEND_LOOK && place_out(places, &at) == 0) {
            set_aside(stage, "its state could not be told", unread);
            return 0;
        }
        return keep_unread(stage, unread);
    }
    if (state == STAGE_MOVED || state == STAGE_SWAPPED || state == STAGE_SWAPPING) {
        Unread at = {};
        const int out = place_out(places, &at);
        if (out < 0) return keep_unread(stage, &at);
        if (out == 0) {
            // A stage naming the folder in the place keeps nothing out of it.
            const int aliased = names_data_folder(places, stage, &at);
            if (aliased < 0) return keep_unread(stage, &at);
            if (aliased != 0) return 0;
            // A moved stage's "old" was never put back: the user's folder,
            // whatever stands at the data folder's name now.
            if (state == STAGE_MOVED) keep(stage, "another folder took its place");
        } else if (g_mend_how == DO2_MEND_LOOK) {
            keep(stage, g_mend_unmoved, nullptr, state == STAGE_SWAPPING);
            return 0;
        } else {
            // A moved stage's staged folder had passed every test, so it
            // takes the place, unless its import failed and said the earlier
            // folder would come back; so does a swapping stage's, whose
            // earlier folder's name a first rename took from the folder above
            // on the disk; a swapped stage's place was emptied since, and
            // gets the earlier folder back. An empty folder made under the
            // data folder's name since holds nothing; the rename replaces it.
            struct stat st;
            const int staged = state == STAGE_MOVED ? look(stage->data, &st) : state == STAGE_SWAPPING ? 1 : 0;
            if (staged < 0) {
                failed(&at, stage->data);
                return keep_unread(stage, &at);
            }
            const char *back = staged == 1 ? stage->data : stage->old;
            folders_moved();
            if (g_do2_folder_rename(back, places->real) != 0) {
                const int cause = errno;
                keep(stage, std::strerror(cause), nullptr, state == STAGE_SWAPPING);
                Shown a, b;
                Do2Cause said;
                std::fprintf(stderr, "do2: cannot put %s in place of %s: %s\n", shown(back, &a),
                             shown(places->real, &b), do2_cause_said(std::strerror(cause), &said));
                return 0;
            }
            Shown a;
            std::fprintf(stderr, "do2: an import stopped while it swapped folders; %s is whole again\n",
                         shown(places->real, &a));
            stop_at("put back");
            // The new names, the folder above's and the staging folder's,
            // reach the disk before anything is removed.
            if (flush_before_removal(places, stage) != 0) return 0;
            if (g_mend_how == DO2_MEND_ALL) remove_stage(places, stage, true);
            return 0;
        }
    }
    if (g_mend_how == DO2_MEND_ALL) remove_stage(places, stage, true);
    return 0;
}

// The status line that the last look at start kept.
static char g_note[160];

void do2_data_mend(const Do2DataPlaces *places, int how, const char *unmoved, Do2Kept *kept) {
    kept->kept = kept->staged = 0;
    kept->root[0] = kept->why[0] = kept->unread[0] = '\0';
    g_mend_how = how;
    g_mend_unmoved = unmoved != nullptr ? unmoved : "";
    g_mend_kept = kept;
    // Another process may have moved a folder beside since this one last
    // flushed the folder above.
    folders_moved();
    // What could not be removed is looked at afresh.
    if (how == DO2_MEND_ALL) g_left[0] = g_damaged_root[0] = '\0';
    each_own_stage(places, mend_one);
    // The folder is whole again: what the start said of it is over.
    if (how != DO2_MEND_LOOK && !kept->kept) g_note[0] = '\0';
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

// Once a run: what lets imports and the game go on when a staging folder's
// marker cannot be read.
static bool g_said_unread_marker;

void do2_data_say_kept(const Do2DataPlaces *places, const Do2Kept *kept, int refusing, char *status, size_t size) {
    // Every path, and the cause (which may name the lock), spelled by its bytes.
    Shown unread, why, root, named;
    shown(kept->unread, &unread);
    shown(kept->why, &why);
    shown(kept->root, &root);
    shown(places->named, &named);
    Do2Cause said;
    const char *cause = do2_cause_said(why.text, &said);
    if (kept->root[0] == '\0') {
        // The listing of the folder that holds the staging folders failed.
        std::fprintf(stderr,
                     "do2: cannot list %s: %s; a staging folder there may hold the earlier folder of %s, so "
                     "nothing is put in its place\n",
                     unread.text, cause, named.text);
        if (size > 0) launcher_status_cause(status, size, "Cannot list ", unread.text, why.text);
        return;
    }
    if (kept->unread[0] != '\0')
        std::fprintf(stderr,
                     "do2: cannot look at %s: %s; the staging folder %s may hold the earlier folder of %s, and is "
                     "kept as it is\n",
                     unread.text, cause, root.text, named.text);
    else if (kept->staged)
        std::fprintf(stderr,
                     "do2: an import into %s did not end its swap of folders; the new folder, which carries whatever "
                     "the earlier folder held, is kept in %s/data and could not be put in place: %s\n",
                     named.text, root.text, cause);
    else
        std::fprintf(stderr,
                     "do2: an import into %s did not end its swap of folders; the earlier folder is kept in %s/old "
                     "and could not be put back: %s\n",
                     named.text, root.text, cause);
    if (kept->unread[0] != '\0' && std::strcmp(last_name(kept->unread), k_marker_name) == 0 &&
        !g_said_unread_marker) {
        g_said_unread_marker = true;
        Shown real;
        std::fprintf(stderr,
                     "do2: to go on, make %s and what it holds readable again, or move %s/old, where it is there, "
                     "to %s\n",
                     root.text, root.text, shown(places->real, &real));
    }
    if (size == 0) return;
    // An import refused over it says the same: where the earlier folder is
    // and why it is not back.
    (void)refusing;
    // Where a look could not tell, the earlier folder may be there: said
    // as that, not as a fact.
    launcher_status_cause(status, size, kept->unread[0] != '\0' ? "Earlier folder may be in " : "Earlier folder kept in ",
                          last_name(root.text), why.text);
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

int do2_stage_make(const Do2DataPlaces *places, Do2Stage *stage, Do2FileError *error) {
    char root[DO2_PATH_SIZE];
    int n = std::snprintf(root, sizeof root, "%s%sXXXXXX", places->real, k_stage_infix);
    int cause = ENAMETOOLONG;
    bool flushed = false;
    if (n > 0 && (size_t)n < sizeof root && mkdtemp(root) != nullptr) {
        // This process's own from now on, even where no record can vouch.
        made_here(root);
        stop_at("made");
        // The record of where it was made, then the marker: a stop between
        // them leaves a folder that reads as one made, holding nothing.
        int written = stage_paths(stage, root) == 0 ? do2_stage_origin_write(root) : ENAMETOOLONG;
        if (written == 0) written = write_mark(root, k_marker_name, k_marker_text);
        const int staged = written != 0                                  ? written
                           : g_do2_stage_folder_make(stage->data, 0755) == 0 ? 0
                           : errno != 0                                  ? errno
                                                                         : EIO;
        // The new folders' file system as a whole, before anything is
        // written into them: on one without a journal a power loss could
        // otherwise hand their inodes out again. Flushed through the staged
        // folder, the last one made, which is then there to be opened.
        cause = staged != 0 ? staged : platform_flush_file_system(stage->data);
        if (cause == 0) return 0;
        // Made, but their file system could not be flushed: said as that;
        // a folder or a mark that could not be made, as a making.
        flushed = staged == 0;
        // Made a moment ago, it holds no folder of the user's.
        Within within;
        const int looked = within_of(root, &within);
        removal_begin();
        if (looked != 0 ? errno != ENOENT : remove_tree(root, &within) != 0) say_unremoved_cause(root, errno);
    } else if (n > 0 && (size_t)n < sizeof root) {
        cause = errno;
    }
    std::snprintf(error->path, sizeof error->path, "%s", root);
    error->writing = flushed ? DO2_FILE_FLUSHED : DO2_FILE_MADE;
    error->missing = 0;
    std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(cause));
    return -1;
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

// A swap by two renames being undone after its flush, the staged folder
// back in the stage as "data" and the earlier folder still its "old": where
// the earlier folder holds nothing (the empty folder a first import made),
// its place would read as out once it is back, and the next start would put
// the staged folder there, which the user was told had failed. So the
// staged folder steps aside as "refused" first, and the staging folder is
// flushed, before the earlier folder takes its place again: whatever a
// power cut keeps of the two renames, no start then takes the stage for a
// swap to finish. Over an earlier folder with files the swap mark still
// guards its copy of them. 1 where the staged folder is "refused" now.
static bool refuse_undone(const Do2Stage *stage) {
    Unread unread = {};
    if (holds_nothing(stage->old, false, &unread) != 1) return false;
    Shown a, b;
    Do2Cause said;
    if (g_do2_folder_rename(stage->data, stage->refused) != 0) {
        const int error = errno;
        std::fprintf(stderr,
                     "do2: cannot rename %s, an import that was undone, out of the way: %s; the next start may put "
                     "it in place\n",
                     shown(stage->data, &a), do2_cause_said(std::strerror(error), &said));
        return false;
    }
    folders_moved();
    const int unflushed = g_do2_stage_flush(stage->root);
    if (unflushed != 0)
        std::fprintf(stderr,
                     "do2: the staging folder %s could not be flushed (%s) after %s, an import that was undone, "
                     "stepped aside; after a power loss the next start may put it in place\n",
                     shown(stage->root, &a), do2_cause_said(std::strerror(unflushed), &said), shown(stage->refused, &b));
    return true;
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
    if (g_do2_folder_exchange(stage->data, places->real) == 0) {
        stop_at("swapped");
        const int above = flush_swapped(places);
        if (above == 0) return 0;
        // The exchange undone: the earlier folder, whose name is on the
        // disk, is back. Where that fails too, the new folder, which passed
        // every test, stays in its place.
        *cause = above;
        if (g_do2_folder_exchange(stage->data, places->real) == 0) {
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
    stop_at("moved");
    if (g_do2_folder_rename(stage->data, places->real) != 0) {
        *cause = errno;
        // The earlier folder back; when that fails too, the stage is moved
        // (the earlier folder is "old", never removed). The import has
        // failed, so the next start that can rename puts the earlier folder
        // back: the staged folder steps aside as "refused". Where that rename
        // fails as well, the staged folder, which passed every test and
        // carries the earlier folder's files, takes the place instead.
        if (g_do2_folder_rename(stage->old, places->real) == 0) return -1;
        g_do2_folder_rename(stage->data, stage->refused);
        return DO2_SWAP_KEPT;
    }
    stop_at("swapped");
    const int above = flush_swapped(places);
    if (above == 0) return 0;
    // Undone: the earlier folder back. Where either rename of the undoing
    // fails, the new folder, which passed every test, stays in its place
    // (or takes it again), as with the exchange; only where it cannot is
    // the stage moved, as after a failing second rename.
    *cause = above;
    if (g_do2_folder_rename(places->real, stage->data) == 0) {
        const bool refused = refuse_undone(stage);
        if (g_do2_folder_rename(stage->old, places->real) == 0) {
            say_swap_unflushed(places, above, true);
            return DO2_SWAP_UNDONE;
        }
        const char *staged = refused ? stage->refused : stage->data;
        if (g_do2_folder_rename(staged, places->real) != 0) {
            if (!refused) g_do2_folder_rename(stage->data, stage->refused);
            return DO2_SWAP_KEPT;
        }
    }
    say_swap_unflushed(places, above, false);
    return 0;
}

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

// Why the last lock of the data folder could not be had, for a status line.
static char g_lock_unhad[128];

const char *do2_data_lock_cause() { return g_lock_unhad; }

static void say_no_lock(const char *lock, int error, const char *what) {
    std::snprintf(g_lock_unhad, sizeof g_lock_unhad, "%s", lock_cause(lock, error));
    Shown a;
    Do2Cause said;
    std::fprintf(stderr, "do2: cannot lock %s: %s; %s\n", shown(lock, &a), do2_cause_said(g_lock_unhad, &said), what);
}

// The lock cannot be had for another reason than a holder: nothing is moved
// (another import without it may be between its renames), and a staging
// folder keeping the earlier folder out of its place is said, with the
// lock's cause. 1 when one is kept.
static int look_without_lock(const Do2DataPlaces *places, int error, char *status, size_t size) {
    char why[128], cause[64];
    std::snprintf(cause, sizeof cause, ": %.60s", lock_cause(places->lock, error));
    retro_utf8_fit(why, sizeof why, (int)sizeof why - 1, "", last_name(places->lock), cause);
    Do2Kept kept;
    do2_data_mend(places, DO2_MEND_LOOK, why, &kept);
    if (kept.kept) do2_data_say_kept(places, &kept, 0, status, size);
    return kept.kept;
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
            Shown a;
            Do2Cause said;
            std::fprintf(stderr, "do2: cannot leave the word %s in %s for those who wait for the lock: %s\n",
                         k_word_import, shown(places->lock, &a), do2_cause_said(std::strerror(errno), &said));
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

// With the lock held exclusively through fd: what a refused first import
// made, where nothing of the user's needs it. The empty data folder it made
// (made, in this process; else where the lock's note tells it), then the
// lock file, while fd holds the file at its name, and only where neither a
// data folder nor a staging folder stands beside it. It goes while it is
// held, so that whoever opened it before finds it gone from its name once it
// has the lock, and opens the name again (lock_take). A removal that fails,
// or a look that leaves it, for another cause than what stands there, is
// said as what is left over (a look at the place only where the folder there
// was the import's).
static void remove_refused(const Do2DataPlaces *places, int fd, int made) {
    const bool ours = made || noted_folder(fd, places->named);
    if (ours && g_do2_path_remove(places->named, 1) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
        say_left(places->named, errno);
    struct stat st;
    const int place = look(places->real, &st);
    if (place < 0 && ours) say_left(places->lock, errno);
    if (place != 0) return;
    g_unlisted = 0;
    if (each_own_stage(places, found_listed)) {
        if (g_unlisted != 0) say_left(places->lock, g_unlisted);
        return;
    }
    const int named = lock_named(fd, places->lock);
    if (named < 0) return say_left(places->lock, errno);
    if (named == 1 && g_do2_path_remove(places->lock, 0) != 0 && errno != ENOENT) say_left(places->lock, errno);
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
    return do2_data_places(places) == 0 && folder_identity(game_folder, folder, sizeof folder) == 0 &&
           std::strcmp(folder, places->real) == 0;
}

int do2_data_game_waits(const char *game_folder) {
    Do2DataPlaces places;
    return game_in_data_folder(game_folder, &places) && do2_data_import_running();
}

int do2_data_lock_game(const char *game_folder) {
    Do2DataPlaces places;
    if (!game_in_data_folder(game_folder, &places)) return 0;
    int lock = platform_lock_open(places.lock);
    if (lock < 0) {
        const int error = errno;
        say_no_lock(places.lock, error, "the game runs without the lock");
        look_without_lock(&places, error, nullptr, 0);
        return 0;
    }
    const long long end = monotonic_ms() + (long long)DO2_GAME_LOCK_WAIT_S * 1000;
    bool said = false, mended = false;
    const char *waited = "the import into";
    for (;;) {
        if (!mended && each_own_stage(&places, found) && lock_take(places.lock, &lock, 1) == 0) {
            mend_holding(&places, lock, nullptr, 0);
            mended = true;  // what stays kept is said once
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
// A look at the data folder's lock that failed for a name longer than the
// file system takes: the names below HOME are the port's own, and short, so
// HOME holds that name, and no data folder can be made under it. Said in one
// line at each start, and kept for the status line.
// Whether HOME holds a name longer than the file system takes; else it
// is only too long for the data folder's path below it.
static bool home_holds_long_name() {
    const char *home = std::getenv("HOME");
    size_t run = 0;
    for (const char *p = home != nullptr ? home : ""; *p != '\0'; ++p) {
        run = *p == '/' ? 0 : run + 1;
        if (run > 255) return true;
    }
    return false;
}

void do2_data_say_home_name_too_long() {
    const char *home = std::getenv("HOME");
    Shown a;
    if (!home_holds_long_name()) {
        std::fprintf(stderr,
                     "do2: HOME %s is too long for the data folder's path below it (at most %d characters), so no "
                     "data folder can be made under it\n",
                     shown(home != nullptr ? home : "", &a), CONFIG_TEXT_SIZE - 1);
        return;
    }
    std::fprintf(stderr, "do2: HOME %s holds a name longer than the file system takes (%s), so no data folder can be "
                         "made under it\n",
                 shown(home != nullptr ? home : "", &a), std::strerror(ENAMETOOLONG));
}

static void say_home_name_too_long(char *note, size_t size) {
    do2_data_say_home_name_too_long();
    copy_text(note, size,
              home_holds_long_name() ? "HOME holds a name longer than the file system takes: no data folder."
                                     : "HOME is too long for the data folder's path: no data folder.");
}

int do2_data_home_name_too_long() {
    Do2DataPlaces places;
    const int known = do2_data_places(&places);
    // A data folder whose path does not fit under HOME cannot be named.
    if (known != 0) return known == -2 ? 1 : 0;
    struct stat st;
    return (platform_fault(PLATFORM_CALL_STAT) || lstat(places.lock, &st) != 0) && errno == ENAMETOOLONG;
}

static void remove_refused_at_start(const Do2DataPlaces *places, char *note, size_t size) {
    struct stat st;
    if (platform_fault(PLATFORM_CALL_STAT) || lstat(places->lock, &st) != 0) {
        if (errno == ENAMETOOLONG) say_home_name_too_long(note, size);
        return;
    }
    if (!S_ISREG(st.st_mode)) return;
    const int place = look(places->real, &st);
    if (place < 0 || (place == 1 && (!S_ISDIR(st.st_mode) || holds_nothing(places->real, false, nullptr) != 1))) return;
    int lock = platform_lock_open(places->lock);
    if (lock >= 0 && lock_take(places->lock, &lock, 1) == 0) {
        platform_lock_say(lock, k_word_mend);
        g_left[0] = '\0';  // what could not be removed is looked at afresh
        remove_refused(places, lock, 0);
    }
    platform_lock_close(lock);
}

void do2_data_repair_at_start() {
    g_note[0] = '\0';
    Do2DataPlaces places;
    const int known = do2_data_places(&places);
    if (known == -2) return say_home_name_too_long(g_note, sizeof g_note);
    if (known != 0) return;
    // What saves cut by a kill or a power loss left in the folder.
    PlatformSave saves[DO2_FOLDER_SAVES];
    platform_side_sweep(places.real, saves, do2_folder_saves(places.real, saves), 1);
    if (!each_own_stage(&places, found)) return remove_refused_at_start(&places, g_note, sizeof g_note);
    char status[sizeof g_note];
    status[0] = '\0';
    int lock = platform_lock_open(places.lock);
    if (lock < 0) {
        look_without_lock(&places, errno, status, sizeof status);
    } else if (lock_take(places.lock, &lock, 1) == 0) {
        // What the stages' imports left besides, once they are mended.
        if (!mend_holding(&places, lock, status, sizeof status)) remove_refused(&places, lock, 0);
    } else if (!held_by_another(errno)) {
        // An import or a game that holds the lock has its folder in hand.
        look_without_lock(&places, errno, status, sizeof status);
    }
    platform_lock_close(lock);
    std::memcpy(g_note, status, sizeof g_note);
}

const char *do2_data_note() { return g_note[0] != '\0' ? g_note : nullptr; }

void do2_import_stop_point(const char *point) { stop_at(point); }
