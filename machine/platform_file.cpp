#include "machine/platform_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/platform_read.h"

// Host paths of side files: the path, its suffix and a number fit here.
enum { SIDE_PATH_SIZE = PATH_MAX + 32 };

struct SideFile {
    FILE *file;  // null: a free slot
    int failed;  // a write came short: the file is not put in place
    int unseen;  // a flush on the caller's behalf failed: the close fails too
    int error;   // errno of the first failure, for the close's message
    // Closed and removed by platform_side_discard_all while its owner (a
    // guest stream or handle) still holds `file`: the owner's close only
    // frees the slot, the file being closed already.
    int dropped;
    // The side file exists under `side`, which stays as it is while this is
    // set: platform_side_abandon, which may interrupt anything here, removes
    // only such files.
    volatile sig_atomic_t live;
    char path[PATH_MAX];
    char side[SIDE_PATH_SIZE];
};

static SideFile g_side_files[PLATFORM_SIDE_FILES];

void (*g_platform_file_stop)(const char *point);

static void stop_point(const char *point) {
    if (g_platform_file_stop != nullptr) g_platform_file_stop(point);
}

// Holds the signals that end a run on this thread while a file of this layer
// exists under a name that platform_side_abandon does not know yet: one that
// comes then is taken when they are released, with the name known or gone.
static void hold_end_signals(sigset_t *was) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &held, was);
}

static void release_end_signals(const sigset_t *was) {
    const int e = errno;
    pthread_sigmask(SIG_SETMASK, was, nullptr);
    errno = e;
}

static SideFile *side_of(FILE *f) {
    if (f == nullptr) return nullptr;
    for (SideFile &s : g_side_files)
        if (s.file == f) return &s;
    return nullptr;
}

// Tries for a side file of this process's own before giving up: names left
// by an earlier process with this process's number are passed over.
enum { SIDE_NAME_TRIES = 100 };

// Makes the side file of `target` afresh: "<target><suffix>.<pid>.<n>", the
// first such name that nothing stands at. Created, never opened, so that no
// other writer's side file is ever emptied or shared (two instances of the
// game writing one file each write their own, and the last to close wins),
// and a link planted at the name is never followed. A file name so long that
// the side file's would pass the host's limit for a name gives as much of
// itself as leaves room (the number keeps the name its own). Null with
// errno set.
static FILE *side_create(SideFile *slot, const char *target, const char *suffix, const char *mode) {
    const int access = std::strchr(mode, '+') ? O_RDWR : O_WRONLY;
    const long pid = (long)getpid();
    const char *slash = std::strrchr(target, '/');
    const size_t base = slash ? (size_t)(slash - target) + 1 : 0;  // the folder part
    const size_t name_len = std::strlen(target + base);
    for (int k = 0; k < SIDE_NAME_TRIES; ++k) {
        char tail[64];
        const int t = std::snprintf(tail, sizeof tail, "%s.%ld.%d", suffix, pid, k);
        if (t < 0 || t >= (int)sizeof tail || t >= NAME_MAX) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        const size_t keep = name_len + (size_t)t > NAME_MAX ? NAME_MAX - (size_t)t : name_len;
        int n = std::snprintf(slot->side, SIDE_PATH_SIZE, "%.*s%s", (int)(base + keep), target, tail);
        if (n < 0 || n >= SIDE_PATH_SIZE) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        int fd = open(slot->side, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        FILE *f = fdopen(fd, mode);
        if (f == nullptr) {
            int e = errno;
            close(fd);
            unlink(slot->side);
            errno = e;
        }
        return f;
    }
    errno = EEXIST;
    return nullptr;
}

// The file itself, emptied, for a folder that takes no side file: opened
// without waiting and only as a regular file, as every open here is.
static FILE *in_place_open(const char *path) {
    FILE *f = platform_update_open(path, "r+b", nullptr);
    if (f != nullptr && ftruncate(fileno(f), 0) != 0) {
        const int e = errno;
        std::fclose(f);
        errno = e;
        return nullptr;
    }
    return f;
}

FILE *platform_side_open(const char *path, const char *suffix, const char *mode, int in_place_when_denied) {
    SideFile *slot = nullptr;
    for (SideFile &s : g_side_files)
        if (s.file == nullptr) {
            slot = &s;
            break;
        }
    if (slot == nullptr) {
        errno = EMFILE;
        return nullptr;
    }
    // The file a link names is the one to replace.
    char target[PATH_MAX];
    struct stat st;
    bool exists = stat(path, &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        errno = ENODEV;  // a FIFO would block the write, a device keep nothing of it
        return nullptr;
    }
    struct stat lst;
    bool linked = lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode);
    if (linked && !exists) {
        // A link that names nothing: no file to replace, and a side file put
        // in its place would turn the link into a file.
        errno = EEXIST;
        return nullptr;
    }
    if (linked) {
        if (realpath(path, target) == nullptr) return nullptr;
    } else if (std::strlen(path) < sizeof target) {
        std::strcpy(target, path);
    } else {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // The old file must be writable, as the open would need it to be. A new
    // file is not made here: its name appears only when the side file takes
    // it, whole, so a full disk or a kill never leaves it empty or cut short.
    if (exists) {
        int fd = open(target, O_WRONLY | O_NONBLOCK);
        if (fd < 0) return nullptr;
        close(fd);
    }
    sigset_t was;
    hold_end_signals(&was);
    FILE *f = side_create(slot, target, suffix, mode);
    if (f == nullptr) {
        release_end_signals(&was);
        if (in_place_when_denied && (errno == EACCES || errno == EROFS)) return in_place_open(path);
        return nullptr;
    }
    stop_point("side file made");
    if (exists) fchmod(fileno(f), st.st_mode & 07777);
    slot->file = f;
    slot->failed = 0;
    slot->unseen = 0;
    slot->error = 0;
    slot->dropped = 0;
    std::strcpy(slot->path, target);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->live = 1;
    release_end_signals(&was);
    stop_point("side file open");
    return f;
}

const char *platform_file_cause(int error) {
    if (error == ENODEV) return "not a regular file";
    if (error <= 0) return "a write failed";  // a stream's error flag, without its errno
    return std::strerror(error);
}

// Paths named so far, by a 64-bit hash each.
enum { REPORTED_PATHS = 256 };
static uint64_t g_reported[REPORTED_PATHS];
static int g_reported_count;

int platform_file_first_report(const char *path) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char *p = path; *p; ++p) h = (h ^ (uint8_t)*p) * 1099511628211ull;
    for (int i = 0; i < g_reported_count; ++i)
        if (g_reported[i] == h) return 0;
    if (g_reported_count == REPORTED_PATHS) return 0;
    g_reported[g_reported_count++] = h;
    return 1;
}

void platform_file_forget_reports() { g_reported_count = 0; }

static void note_failure(SideFile *s, int error) {
    s->failed = 1;
    if (s->error <= 0) s->error = error != 0 ? error : -1;
}

void platform_side_failed(FILE *f) {
    SideFile *s = side_of(f);
    if (s) note_failure(s, errno);
}

int platform_side_flush(FILE *f) {
    SideFile *s = side_of(f);
    if (s == nullptr) return 0;
    if (s->dropped) return EOF;  // closed already at a fault
    if (std::fflush(f) == 0) return 0;
    note_failure(s, errno);
    s->unseen = 1;
    return EOF;
}

int platform_side_close(FILE *f, int report) {
    SideFile *s = side_of(f);
    if (s == nullptr) return std::fclose(f);
    s->file = nullptr;
    if (s->dropped) {
        errno = ECANCELED;
        return EOF;
    }
    if (std::ferror(f)) note_failure(s, -1);  // a write whose caller did not say why
    // The result is the close's own, as without a side file, unless a flush
    // that the caller never saw failed or the file cannot be put in place.
    errno = 0;
    int result = std::fclose(f) == 0 && !s->unseen ? 0 : EOF;
    if (result != 0) note_failure(s, errno);
    if (!s->failed && std::rename(s->side, s->path) == 0) {
        s->live = 0;
        return 0;
    }
    if (!s->failed) {
        note_failure(s, errno);  // the file could not be put in place
        result = EOF;
    }
    std::remove(s->side);
    s->live = 0;
    if (report)
        std::fprintf(stderr, "do2: could not write %s; it is left as it was: %s\n", s->path,
                     platform_file_cause(s->error));
    errno = s->error > 0 ? s->error : EIO;
    return result;
}

void platform_side_discard_all() {
    for (SideFile &s : g_side_files) {
        if (s.file == nullptr || s.dropped) continue;
        std::fclose(s.file);
        s.dropped = 1;  // the slot keeps the pointer until its owner closes it
        std::remove(s.side);
        s.live = 0;
    }
}

void platform_side_abandon() {
    for (SideFile &s : g_side_files)
        if (s.live) unlink(s.side);
}

int platform_folder_writable(const char *folder) {
    char probe[PATH_MAX];
    const int n = std::snprintf(probe, sizeof probe, "%s/.do2-probe-XXXXXX", folder);
    if (n < 0 || n >= (int)sizeof probe) return 0;
    sigset_t was;
    hold_end_signals(&was);
    const int fd = mkstemp(probe);
    if (fd >= 0) {
        stop_point("probe made");
        close(fd);
        unlink(probe);
    }
    release_end_signals(&was);
    return fd >= 0 ? 1 : 0;
}
