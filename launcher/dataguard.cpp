#include "launcher/dataguard.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "launcher/config.h"
#include "machine/platform_file.h"
#include "machine/platform_lock.h"
#include "machine/platform_read.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

void (*g_do2_import_stop)(const char *point);
int (*g_do2_folder_exchange)(const char *a, const char *b) = do2_folder_exchange;

// The staging folder's name after the data folder's, its marker and the
// marker's text: a folder is taken for one of this system's own only when
// all three match.
static const char k_stage_infix[] = ".import-";
enum { STAGE_SUFFIX = 6 };  // mkdtemp's XXXXXX
static const char k_marker_name[] = ".do2-import";
static const char k_marker_text[] = "Jex Mivane II import staging folder; removed when the import ends\n";

// The lock a running game holds for the rest of the process.
static int g_game_lock = -1;

int do2_folder_exchange(const char *a, const char *b) {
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

// The folder a path names once links are followed, also when it is not
// there (a data folder moved away by a swap cut short, a link that names
// it then naming nothing): the link's text is followed and the folder
// above resolved.
static int folder_identity(const char *path, char *out, size_t size) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr) return copy_text(out, size, resolved);
    char p[DO2_PATH_SIZE];
    if (copy_text(p, sizeof p, path) != 0) return -1;
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char target[DO2_PATH_SIZE];
        ssize_t n = readlink(path, target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            const char *slash = std::strrchr(p, '/');
            if (target[0] == '/' || slash == nullptr) {
                if (copy_text(p, sizeof p, target) != 0) return -1;
            } else {
                int used = (int)(slash - p);
                char joined[DO2_PATH_SIZE];
                int k = std::snprintf(joined, sizeof joined, "%.*s/%s", used, p, target);
                if (k < 0 || (size_t)k >= sizeof joined) return -1;
                std::memcpy(p, joined, (size_t)k + 1);
            }
        }
    }
    size_t len = std::strlen(p);
    while (len > 1 && p[len - 1] == '/') p[--len] = '\0';
    char *slash = std::strrchr(p, '/');
    const char *dir = ".", *base = p;
    if (slash == p) {
        dir = "/";
        base = p + 1;
    } else if (slash != nullptr) {
        *slash = '\0';
        dir = p;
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

static int remove_entry(const char *path, const struct stat *, int type, struct FTW *) {
    return type == FTW_DP ? rmdir(path) : unlink(path);
}

// Removes path and all below it; links are removed, never followed, and no
// other file system mounted below is entered. 0 when all of it went.
static int remove_tree(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode)) return unlink(path);
    return nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0 && lstat(path, &st) != 0 ? 0 : -1;
}

static int is_dir(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether path is a folder (no link) with nothing inside.
static bool empty_folder(const char *path) {
    if (!is_dir(path)) return false;
    DIR *dir = opendir(path);
    if (dir == nullptr) return false;
    bool empty = true;
    for (struct dirent *e; empty && (e = readdir(dir)) != nullptr;)
        empty = std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0;
    closedir(dir);
    return empty;
}

// Whether root is a staging folder that a stop left just after mkdtemp made
// it, before its marker was written: a folder (no link) of mkdtemp's mode
// with nothing inside. Only a mend that holds the lock exclusively takes it
// for dead (another import's fresh folder looks the same).
static bool made_unmarked(const char *root) {
    struct stat st;
    return lstat(root, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700 && empty_folder(root);
}

static int stage_paths(Do2Stage *stage, const char *root) {
    return copy_text(stage->root, sizeof stage->root, root) == 0 &&
                   do2_path_join(stage->data, sizeof stage->data, root, "data") == 0 &&
                   do2_path_join(stage->old, sizeof stage->old, root, "old") == 0
               ? 0
               : -1;
}

// Whether root is a staging folder of this system's making: a folder (no
// link) holding the marker file with the marker's text.
static bool has_marker(const char *root) {
    char marker[DO2_PATH_SIZE];
    struct stat st;
    if (!is_dir(root) || do2_path_join(marker, sizeof marker, root, k_marker_name) != 0) return false;
    if (lstat(marker, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE *f = platform_read_open(marker, "rb", (long long)sizeof k_marker_text, nullptr);
    if (f == nullptr) return false;
    char text[sizeof k_marker_text];
    size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    return n == sizeof k_marker_text - 1 && std::memcmp(text, k_marker_text, n) == 0;
}

// Calls fn for every staging folder of this system's making beside the data
// folder, marked or left unmarked by a stop (see made_unmarked); stops early
// when fn gives nonzero, and gives that.
static int each_own_stage(const Do2DataPlaces *places, int (*fn)(const Do2DataPlaces *, const char *root)) {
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
    DIR *dir = opendir(parent);
    if (dir == nullptr) return 0;
    int result = 0;
    for (struct dirent *e; result == 0 && (e = readdir(dir)) != nullptr;) {
        if (std::strncmp(e->d_name, prefix, prefix_len) != 0 || std::strlen(e->d_name) != prefix_len + STAGE_SUFFIX)
            continue;
        char root[DO2_PATH_SIZE];
        if (do2_path_join(root, sizeof root, std::strcmp(parent, "/") == 0 ? "" : parent, e->d_name) != 0) continue;
        if (has_marker(root) || made_unmarked(root)) result = fn(places, root);
    }
    closedir(dir);
    return result;
}

static int found(const Do2DataPlaces *, const char *) { return 1; }

// Whether a two-rename swap stopped between its renames: the old folder in
// the staging folder and none (or an empty one, made since) in its place.
static bool data_folder_out(const Do2DataPlaces *places, const Do2Stage *stage) {
    struct stat st;
    const bool missing = lstat(places->real, &st) != 0 && errno == ENOENT;
    return (missing || empty_folder(places->real)) && is_dir(stage->old);
}

// Puts back the data folder of a two-rename swap stopped between its
// renames; removes nothing.
static int restore_one(const Do2DataPlaces *places, const char *root) {
    Do2Stage stage;
    if (!has_marker(root) || stage_paths(&stage, root) != 0) return 0;
    if (data_folder_out(places, &stage)) {
        // The staged folder had passed every test, so it takes the data
        // folder's place. An empty folder made under the data folder's name
        // since holds nothing; the rename replaces it.
        const char *whole = is_dir(stage.data) ? stage.data : stage.old;
        if (std::rename(whole, places->real) != 0) {
            std::fprintf(stderr, "do2: cannot put %s in place of %s: %s; it is left there\n", whole, places->real,
                         std::strerror(errno));
            return 0;
        }
        std::fprintf(stderr, "do2: an import stopped while it swapped folders; %s is whole again\n", places->real);
    }
    return 0;
}

static int repair_one(const Do2DataPlaces *places, const char *root) {
    if (!has_marker(root)) {
        rmdir(root);  // fails, and leaves it, once anything is inside
        return 0;
    }
    restore_one(places, root);
    Do2Stage stage;
    if (stage_paths(&stage, root) != 0) return 0;
    // A swap whose data folder could not be put back keeps its folders.
    if (data_folder_out(places, &stage)) return 0;
    do2_stage_remove(&stage);
    return 0;
}

void do2_data_restore(const Do2DataPlaces *places) { each_own_stage(places, restore_one); }

// each_own_stage takes no context: the staging folder the search found.
static char g_stopped_root[DO2_PATH_SIZE];

static int stopped_one(const Do2DataPlaces *places, const char *root) {
    Do2Stage stage;
    if (!has_marker(root) || stage_paths(&stage, root) != 0 || !data_folder_out(places, &stage)) return 0;
    return copy_text(g_stopped_root, sizeof g_stopped_root, root) == 0 ? 1 : 0;
}

int do2_data_swap_stopped(const Do2DataPlaces *places, char *root, size_t size) {
    if (!each_own_stage(places, stopped_one)) return 0;
    std::snprintf(root, size, "%s", g_stopped_root);
    return 1;
}
void do2_data_repair(const Do2DataPlaces *places) { each_own_stage(places, repair_one); }

int do2_stage_make(const Do2DataPlaces *places, Do2Stage *stage, Do2FileError *error) {
    char root[DO2_PATH_SIZE];
    int n = std::snprintf(root, sizeof root, "%s%sXXXXXX", places->real, k_stage_infix);
    int cause = ENAMETOOLONG;
    if (n > 0 && (size_t)n < sizeof root && mkdtemp(root) != nullptr) {
        stop_at("made");
        char marker[DO2_PATH_SIZE];
        FILE *f = nullptr;
        errno = 0;
        if (stage_paths(stage, root) == 0 && do2_path_join(marker, sizeof marker, root, k_marker_name) == 0)
            f = platform_side_open(marker, ".part", "wb", 0);
        bool ok = f != nullptr && std::fputs(k_marker_text, f) >= 0;
        if (f != nullptr && !ok) platform_side_failed(f);
        if (f != nullptr && platform_side_close(f, 0) != 0) ok = false;
        if (ok && mkdir(stage->data, 0755) == 0) return 0;
        cause = errno ? errno : EIO;
        remove_tree(root);
    } else if (n > 0 && (size_t)n < sizeof root) {
        cause = errno;
    }
    std::snprintf(error->path, sizeof error->path, "%s", root);
    error->writing = DO2_FILE_MADE;
    error->missing = 0;
    std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(cause));
    return -1;
}

void do2_stage_remove(const Do2Stage *stage) {
    DIR *dir = opendir(stage->root);
    if (dir == nullptr) return;
    bool all = true;
    for (struct dirent *e; (e = readdir(dir)) != nullptr;) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
            std::strcmp(e->d_name, k_marker_name) == 0)
            continue;
        char path[DO2_PATH_SIZE];
        if (do2_path_join(path, sizeof path, stage->root, e->d_name) != 0 || remove_tree(path) != 0) all = false;
    }
    closedir(dir);
    if (!all) return;
    char marker[DO2_PATH_SIZE];
    if (do2_path_join(marker, sizeof marker, stage->root, k_marker_name) == 0) unlink(marker);
    rmdir(stage->root);
}

int do2_stage_swap(const Do2DataPlaces *places, const Do2Stage *stage, int *cause) {
    stop_at("filled");
    if (g_do2_folder_exchange(stage->data, places->real) == 0) {
        stop_at("swapped");
        return 0;
    }
    int e = errno;
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP && e != EOPNOTSUPP) {
        *cause = e;
        return -1;
    }
    // No exchange on this file system: two renames, the old folder passing
    // through the staging folder, which the repair finds if a stop comes
    // between them.
    if (std::rename(places->real, stage->old) != 0) {
        *cause = errno;
        return -1;
    }
    stop_at("moved");
    if (std::rename(stage->data, places->real) != 0) {
        *cause = errno;
        std::rename(stage->old, places->real);
        return -1;
    }
    stop_at("swapped");
    return 0;
}

// ---- The lock ----

static bool held_by_another(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

static void say_no_lock(const char *lock, int error, const char *what) {
    std::fprintf(stderr, "do2: cannot lock %s: %s; %s\n", lock, platform_file_cause(error), what);
}

int do2_data_lock_import(const Do2DataPlaces *places, int *fd) {
    *fd = -1;
    int lock = platform_lock_open(places->lock);
    if (lock < 0) {
        say_no_lock(places->lock, errno, "the import goes on without the lock");
        return DO2_LOCK_TAKEN;
    }
    if (platform_lock_try(lock, 1) == 0) {
        *fd = lock;
        return DO2_LOCK_TAKEN;
    }
    if (!held_by_another(errno)) {
        say_no_lock(places->lock, errno, "the import goes on without the lock");
        platform_lock_close(lock);
        return DO2_LOCK_TAKEN;
    }
    // Games hold the lock shared, an import exclusively: a shared lock that
    // can be had tells which.
    int holder = platform_lock_try(lock, 0) == 0 ? DO2_LOCK_GAME : DO2_LOCK_IMPORT;
    platform_lock_close(lock);
    return holder;
}

void do2_data_unlock(int fd) { platform_lock_close(fd); }

static long long monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int do2_data_lock_game(const char *game_folder) {
    Do2DataPlaces places;
    char folder[DO2_PATH_SIZE];
    if (do2_data_places(&places) != 0 || folder_identity(game_folder, folder, sizeof folder) != 0 ||
        std::strcmp(folder, places.real) != 0)
        return 0;
    int lock = platform_lock_open(places.lock);
    if (lock < 0) {
        say_no_lock(places.lock, errno, "the game runs without the lock");
        return 0;
    }
    const long long end = monotonic_ms() + (long long)DO2_GAME_LOCK_WAIT_S * 1000;
    bool said = false;
    for (;;) {
        if (each_own_stage(&places, found) && platform_lock_try(lock, 1) == 0) do2_data_repair(&places);
        if (platform_lock_try(lock, 0) == 0) {
            platform_lock_close(g_game_lock);
            g_game_lock = lock;
            return 0;
        }
        if (!held_by_another(errno)) {
            say_no_lock(places.lock, errno, "the game runs without the lock");
            platform_lock_close(lock);
            return 0;
        }
        if (monotonic_ms() >= end) break;
        if (!said) {
            std::fprintf(stderr, "do2: an import into %s is running; the game starts when it has ended\n", places.named);
            said = true;
        }
        usleep(50 * 1000);
    }
    std::fprintf(stderr, "do2: the import into %s has not ended in %d minutes; the game does not start\n", places.named,
                 DO2_GAME_LOCK_WAIT_S / 60);
    platform_lock_close(lock);
    return -1;
}

void do2_data_repair_at_start() {
    Do2DataPlaces places;
    if (do2_data_places(&places) != 0 || !each_own_stage(&places, found)) return;
    int lock = platform_lock_open(places.lock);
    if (lock < 0) return;
    if (platform_lock_try(lock, 1) == 0) do2_data_repair(&places);
    platform_lock_close(lock);
}

void do2_import_stop_point(const char *point) { stop_at(point); }
