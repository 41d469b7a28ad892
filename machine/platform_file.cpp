#include "machine/platform_file.h"

#include <algorithm>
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

// A file written in place, for a folder that takes no side file. Its bytes
// at the open are kept, and the stream writes over them at its own offsets:
// it sees a file that starts empty, as its mode asks, while the disk keeps
// the old bytes past what was written until a close after every write
// succeeded cuts the file to its new length. When a write fails, the kept
// bytes are written back, so the file is as it was.
struct InPlace {
    int fd;                     // the file itself, read and written at explicit offsets
    unsigned char *old;         // its bytes at the open
    char *buffer;               // the stream's buffer, or null for its own
    long long old_size;
    long long pos;              // the stream's position
    long long size;             // the file's length as the stream sees it
    volatile long long touched; // no byte from here on was written over
};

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
    // Written in place: `place` holds the file and its old bytes, which
    // platform_side_abandon puts back.
    volatile sig_atomic_t in_place;
    InPlace place;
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

// Writes `n` bytes at `at` of an in-place file, the range first counted as
// written over, so that a signal arriving in the middle puts it back too,
// and then only as far as the bytes went (the old bytes past a file-size
// limit were never written over, and could not be written back). The bytes
// written; short with errno set.
static size_t in_place_put(InPlace *p, const void *bytes, size_t n, long long at) {
    const long long before = p->touched;
    if (at + (long long)n > before) p->touched = at + (long long)n;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = pwrite(p->fd, (const char *)bytes + done, n - done, (off_t)(at + (long long)done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            break;
        }
        done += (size_t)w;
    }
    const int error = errno;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    p->touched = std::max(before, at + (long long)done);
    errno = error;
    return done;
}

// Puts the old bytes back over what was written and cuts the file to its old
// length (it never grew shorter: only the close cuts it). Only pwrite and
// ftruncate, which a signal handler may call. 0, or -1 with errno set.
static int in_place_put_back(int fd, const InPlace *p) {
    const long long n = p->touched < p->old_size ? p->touched : p->old_size;
    long long done = 0;
    while (done < n) {
        const ssize_t w = pwrite(fd, p->old + done, (size_t)(n - done), (off_t)done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return -1;
        }
        done += w;
    }
    return ftruncate(fd, (off_t)p->old_size);
}

static void note_failure(SideFile *s, int error);

// The stream's own calls on an in-place file.
static ssize_t in_place_read(void *cookie, char *buf, size_t n) {
    InPlace *p = &((SideFile *)cookie)->place;
    if (p->pos >= p->size) return 0;
    if ((long long)n > p->size - p->pos) n = (size_t)(p->size - p->pos);
    ssize_t got;
    do got = pread(p->fd, buf, n, (off_t)p->pos);
    while (got < 0 && errno == EINTR);
    if (got > 0) p->pos += got;
    return got;
}

static ssize_t in_place_write(void *cookie, const char *buf, size_t n) {
    SideFile *s = (SideFile *)cookie;
    InPlace *p = &s->place;
    // A write past the end leaves a gap, which reads as zeros in any file:
    // the old bytes in it go.
    static const char zeros[4096] = {};
    const long long gap_end = p->pos < p->old_size ? p->pos : p->old_size;
    while (p->size < gap_end) {
        const size_t part = (size_t)std::min<long long>(gap_end - p->size, (long long)sizeof zeros);
        const size_t put = in_place_put(p, zeros, part, p->size);
        p->size += (long long)put;
        if (put < part) {
            note_failure(s, errno);
            return -1;
        }
    }
    const size_t done = in_place_put(p, buf, n, p->pos);
    p->pos += (long long)done;
    if (p->pos > p->size) p->size = p->pos;
    if (done < n) {
        note_failure(s, errno);
        return done > 0 ? (ssize_t)done : -1;
    }
    return (ssize_t)done;
}

static int in_place_seek(void *cookie, long long *offset, int whence) {
    InPlace *p = &((SideFile *)cookie)->place;
    const long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? p->pos : whence == SEEK_END ? p->size : -1;
    if (base < 0 || base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    p->pos = base + *offset;
    *offset = p->pos;
    return 0;
}

// The slot keeps the descriptor: the close of the side-file layer decides
// what becomes of the file.
static int in_place_release(void *) { return 0; }

#if defined(__APPLE__)
static int in_place_read_bsd(void *cookie, char *buf, int n) { return (int)in_place_read(cookie, buf, (size_t)n); }
static int in_place_write_bsd(void *cookie, const char *buf, int n) {
    return (int)in_place_write(cookie, buf, (size_t)n);
}
static fpos_t in_place_seek_bsd(void *cookie, fpos_t offset, int whence) {
    long long at = (long long)offset;
    return in_place_seek(cookie, &at, whence) == 0 ? (fpos_t)at : (fpos_t)-1;
}
#else
static int in_place_seek_gnu(void *cookie, off64_t *offset, int whence) {
    long long at = (long long)*offset;
    if (in_place_seek(cookie, &at, whence) != 0) return -1;
    *offset = (off64_t)at;
    return 0;
}
#endif

// The file itself, for a folder that takes no side file: opened without
// waiting and only as a regular file, as every open here is, its bytes kept
// in `slot` and never emptied at the open. The stream's `mode` is the
// caller's.
static FILE *in_place_open(SideFile *slot, const char *path, const char *mode) {
    PlatformReadInfo info;
    FILE *f = platform_update_open(path, "r+b", &info);
    if (f == nullptr) return nullptr;
    InPlace *p = &slot->place;
    p->fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 3);
    const int dup_error = errno;
    std::fclose(f);
    if (p->fd < 0) {
        errno = dup_error;
        return nullptr;
    }
    p->old_size = info.size;
    p->old = p->old_size <= PLATFORM_READ_MAX ? (unsigned char *)std::malloc((size_t)p->old_size + 1) : nullptr;
    int error = p->old == nullptr ? (p->old_size > PLATFORM_READ_MAX ? EFBIG : ENOMEM) : 0;
    for (long long done = 0; error == 0 && done < p->old_size;) {
        const ssize_t got = pread(p->fd, p->old + done, (size_t)(p->old_size - done), (off_t)done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = got < 0 ? errno : EIO;  // cut short since its size was taken
            break;
        }
        done += got;
    }
    FILE *stream = nullptr;
    if (error == 0) {
#if defined(__APPLE__)
        stream = funopen(slot, in_place_read_bsd, in_place_write_bsd, in_place_seek_bsd, in_place_release);
#else
        const cookie_io_functions_t io = {in_place_read, in_place_write, in_place_seek_gnu, in_place_release};
        stream = fopencookie(slot, mode, io);
#endif
        if (stream == nullptr) error = errno;
    }
    // The buffer the file's own stream would have, so that the writer's
    // writes fail where they would have failed (one larger than the buffer
    // goes to the disk at once).
    struct stat st;
    const size_t buffer_size = fstat(p->fd, &st) == 0 && st.st_blksize > 0 ? (size_t)st.st_blksize : BUFSIZ;
    p->buffer = stream != nullptr ? (char *)std::malloc(buffer_size) : nullptr;
    if (p->buffer != nullptr) setvbuf(stream, p->buffer, _IOFBF, buffer_size);
    if (stream == nullptr) {
        std::free(p->old);
        p->old = nullptr;
        close(p->fd);
        errno = error;
        return nullptr;
    }
    p->pos = 0;
    p->size = 0;
    p->touched = 0;
    return stream;
}

// Hops followed through links before a chain counts as a loop, as the host
// counts them.
enum { LINK_HOPS = 40 };

// Where a link that names nothing points, through every link after it: the
// name the file is to be made at, so that the link stays and names it. The
// folder it is in must exist (ENOLINK when it does not: the link points into
// a missing folder); ELOOP for a chain that never ends. 0, or -1 with errno
// set.
static int dangling_target(const char *path, char *target) {
    if (std::strlen(path) >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(target, path);
    for (int hop = 0; hop <= LINK_HOPS; ++hop) {
        struct stat lst;
        if (lstat(target, &lst) != 0) {
            if (errno != ENOENT) return -1;
            // Nothing stands at the name: its folder decides.
            char folder[PATH_MAX];
            const char *slash = std::strrchr(target, '/');
            std::snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash - target) + 1 : 1, slash ? target : ".");
            struct stat fst;
            if (stat(folder, &fst) == 0 && S_ISDIR(fst.st_mode)) return 0;
            if (errno == ENOENT) errno = ENOLINK;
            return -1;
        }
        if (!S_ISLNK(lst.st_mode)) {
            errno = EEXIST;  // made meanwhile: the next open finds it
            return -1;
        }
        char to[PATH_MAX];
        const ssize_t n = readlink(target, to, sizeof to - 1);
        if (n < 0) return -1;
        to[n] = '\0';
        // A relative link is read from the folder it stands in.
        const char *slash = std::strrchr(target, '/');
        const int keep = to[0] == '/' || slash == nullptr ? 0 : (int)(slash - target) + 1;
        char next[PATH_MAX];
        const int len = std::snprintf(next, sizeof next, "%.*s%s", keep, target, to);
        if (len < 0 || len >= (int)sizeof next) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::strcpy(target, next);
    }
    errno = ELOOP;
    return -1;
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
    if (!exists && errno == ELOOP) return nullptr;  // links that name each other: no file anywhere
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
        // A link that names nothing: the file is made where it points, and
        // the side file beside it there, so that the link stays and names
        // the new file, put in place whole.
        if (dangling_target(path, target) != 0) return nullptr;
    } else if (linked) {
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
    slot->failed = 0;
    slot->unseen = 0;
    slot->error = 0;
    slot->dropped = 0;
    sigset_t was;
    hold_end_signals(&was);
    FILE *f = side_create(slot, target, suffix, mode);
    if (f == nullptr) {
        // A file that is not there yet cannot be written in place: the
        // create's own cause stands.
        if (!exists || !in_place_when_denied || (errno != EACCES && errno != EROFS)) {
            release_end_signals(&was);
            return nullptr;
        }
        f = in_place_open(slot, target, mode);
        if (f == nullptr) {
            release_end_signals(&was);
            return nullptr;
        }
        slot->file = f;
        std::strcpy(slot->path, target);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot->in_place = 1;
        release_end_signals(&was);
        return f;
    }
    stop_point("side file made");
    if (exists) fchmod(fileno(f), st.st_mode & 07777);
    slot->file = f;
    std::strcpy(slot->path, target);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->live = 1;
    release_end_signals(&was);
    stop_point("side file open");
    return f;
}

const char *platform_file_cause(int error) {
    if (error == ENODEV) return "not a regular file";
    if (error == ENOLINK) return "it is a link into a folder that is missing";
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

// Says that the file at `s` could not be written, once per file: the
// first failure's cause, and the put-back's when the old bytes could not be
// written back.
static void say_not_written(const SideFile *s, int put_back_error) {
    if (!platform_file_first_report(s->path)) return;
    if (put_back_error == 0)
        std::fprintf(stderr, "do2: could not write %s; it is left as it was: %s\n", s->path,
                     platform_file_cause(s->error));
    else
        std::fprintf(stderr, "do2: could not write %s (%s), and its old bytes could not be put back: %s\n", s->path,
                     platform_file_cause(s->error), std::strerror(put_back_error));
}

// Forgets an in-place file's old bytes once its descriptor is closed.
static void in_place_forget(SideFile *s) {
    s->in_place = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::free(s->place.old);
    s->place.old = nullptr;
    std::free(s->place.buffer);
    s->place.buffer = nullptr;
}

// The close of an in-place file: cut to the length written when every write
// succeeded, else its old bytes put back. As platform_side_close.
static int in_place_close(SideFile *s, FILE *f, int report) {
    InPlace *p = &s->place;
    if (std::ferror(f)) note_failure(s, -1);
    errno = 0;
    int result = std::fclose(f) == 0 && !s->unseen ? 0 : EOF;
    if (result != 0) note_failure(s, errno);
    // A file that cannot be cut to its length is no whole file either.
    if (!s->failed && ftruncate(p->fd, (off_t)p->size) != 0) {
        note_failure(s, errno);
        result = EOF;
    }
    int put_back_error = 0;
    if (s->failed && in_place_put_back(p->fd, p) != 0) put_back_error = errno;
    if (close(p->fd) != 0 && !s->failed) {
        // What the close lost of the new bytes is put back through the name.
        note_failure(s, errno);
        result = EOF;
        const int fd = open(s->path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || in_place_put_back(fd, p) != 0) put_back_error = errno;
        if (fd >= 0) close(fd);
    }
    in_place_forget(s);
    if (!s->failed) return result;
    if (report) say_not_written(s, put_back_error);
    errno = s->error > 0 ? s->error : EIO;
    return result;
}

int platform_side_close(FILE *f, int report) {
    SideFile *s = side_of(f);
    if (s == nullptr) return std::fclose(f);
    s->file = nullptr;
    if (s->dropped) {
        errno = ECANCELED;
        return EOF;
    }
    if (s->in_place) return in_place_close(s, f, report);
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
    if (report) say_not_written(s, 0);
    errno = s->error > 0 ? s->error : EIO;
    return result;
}

void platform_side_discard_all() {
    for (SideFile &s : g_side_files) {
        if (s.file == nullptr || s.dropped) continue;
        std::fclose(s.file);
        s.dropped = 1;  // the slot keeps the pointer until its owner closes it
        if (s.in_place) {
            in_place_put_back(s.place.fd, &s.place);
            close(s.place.fd);
            in_place_forget(&s);
            continue;
        }
        std::remove(s.side);
        s.live = 0;
    }
}

void platform_side_abandon() {
    for (SideFile &s : g_side_files) {
        if (s.live) unlink(s.side);
        if (s.in_place) in_place_put_back(s.place.fd, &s.place);
    }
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
