#include "machine/platform_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Host paths of side files: the path, its suffix and a number fit here.
enum { SIDE_PATH_SIZE = PATH_MAX + 32 };

struct SideFile {
    FILE *file;  // null: a free slot
    int failed;  // a write came short: the file is not put in place
    int unseen;  // a flush on the caller's behalf failed: the close fails too
    // Closed and removed by platform_side_discard_all while its owner (a
    // guest stream or handle) still holds `file`: the owner's close only
    // frees the slot, the file being closed already.
    int dropped;
    char path[PATH_MAX];
    char side[SIDE_PATH_SIZE];
};

static SideFile g_side_files[PLATFORM_SIDE_FILES];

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
// and a link planted at the name is never followed. Null with errno set.
static FILE *side_create(SideFile *slot, const char *target, const char *suffix, const char *mode) {
    const int access = std::strchr(mode, '+') ? O_RDWR : O_WRONLY;
    const long pid = (long)getpid();
    for (int k = 0; k < SIDE_NAME_TRIES; ++k) {
        int n = std::snprintf(slot->side, SIDE_PATH_SIZE, "%s%s.%ld.%d", target, suffix, pid, k);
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
    if (exists && !S_ISREG(st.st_mode)) return std::fopen(path, mode);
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
    FILE *f = side_create(slot, target, suffix, mode);
    if (f == nullptr) {
        if (in_place_when_denied && (errno == EACCES || errno == EROFS)) return std::fopen(path, mode);
        return nullptr;
    }
    if (exists) fchmod(fileno(f), st.st_mode & 07777);
    slot->file = f;
    slot->failed = 0;
    slot->unseen = 0;
    slot->dropped = 0;
    std::strcpy(slot->path, target);
    return f;
}

void platform_side_failed(FILE *f) {
    SideFile *s = side_of(f);
    if (s) s->failed = 1;
}

int platform_side_flush(FILE *f) {
    SideFile *s = side_of(f);
    if (s == nullptr) return 0;
    if (s->dropped) return EOF;  // closed already at a fault
    if (std::fflush(f) == 0) return 0;
    s->failed = s->unseen = 1;
    return EOF;
}

int platform_side_close(FILE *f, int report) {
    SideFile *s = side_of(f);
    if (s == nullptr) return std::fclose(f);
    s->file = nullptr;
    if (s->dropped) return EOF;
    bool bad = s->failed != 0 || std::ferror(f);
    // The result is the close's own, as without a side file, unless a flush
    // that the caller never saw failed or the file cannot be put in place.
    int result = std::fclose(f) == 0 && !s->unseen ? 0 : EOF;
    if (result != 0) bad = true;
    if (!bad && std::rename(s->side, s->path) == 0) return 0;
    if (!bad) result = EOF;  // the file could not be put in place
    std::remove(s->side);
    if (report) std::fprintf(stderr, "do2: could not write %s; it is left as it was\n", s->path);
    return result;
}

void platform_side_discard_all() {
    for (SideFile &s : g_side_files) {
        if (s.file == nullptr || s.dropped) continue;
        std::fclose(s.file);
        s.dropped = 1;  // the slot keeps the pointer until its owner closes it
        std::remove(s.side);
    }
}

int platform_folder_writable(const char *folder) {
    char probe[PATH_MAX];
    const int n = std::snprintf(probe, sizeof probe, "%s/.do2-probe-XXXXXX", folder);
    if (n < 0 || n >= (int)sizeof probe) return 0;
    const int fd = mkstemp(probe);
    if (fd < 0) return 0;
    close(fd);
    unlink(probe);
    return 1;
}
