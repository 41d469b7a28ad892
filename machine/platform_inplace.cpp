#include "machine/platform_inplace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/platform_file.h"
#include "machine/platform_fault.h"
#include "machine/platform_read.h"

// Writes `n` bytes at `at`, the range first counted as written over, so that
// a signal arriving in the middle puts it back too, and then only as far as
// the bytes went (the old bytes past a file-size limit were never written
// over, and could not be written back). The bytes written; short with errno
// set.
static size_t in_place_put(PlatformInPlace *p, const void *bytes, size_t n, long long at) {
    const long long before = p->touched;
    if (at + (long long)n > before) p->touched = at + (long long)n;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = platform_fault(PLATFORM_CALL_WRITE)
                              ? -1
                              : pwrite(p->fd, (const char *)bytes + done, n - done, (off_t)(at + (long long)done));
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

// Puts the old bytes back through fd over what was written and cuts the file
// to its old length (only the end cuts it shorter, and counts what the cut
// drops as written over first). Only
// pwrite and ftruncate, which a signal handler may call. 0, or -1 with errno
// set.
static int put_back(int fd, const PlatformInPlace *p) {
    const long long n = p->touched < p->old_size ? p->touched : p->old_size;
    long long done = 0;
    while (done < n) {
        const ssize_t w =
            platform_fault(PLATFORM_CALL_WRITE) ? -1 : pwrite(fd, p->old + done, (size_t)(n - done), (off_t)done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return -1;
        }
        done += w;
    }
    return ftruncate(fd, (off_t)p->old_size);
}

static void arm(PlatformInPlace *p, int armed) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    p->armed = armed;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The stream's own calls.
static ssize_t in_place_read(void *cookie, char *buf, size_t n) {
    PlatformInPlace *p = (PlatformInPlace *)cookie;
    if (p->pos >= p->size) return 0;
    if ((long long)n > p->size - p->pos) n = (size_t)(p->size - p->pos);
    ssize_t got;
    do got = platform_fault(PLATFORM_CALL_READ) ? -1 : pread(p->fd, buf, n, (off_t)p->pos);
    while (got < 0 && errno == EINTR);
    if (got > 0) p->pos += got;
    return got;
}

static ssize_t in_place_write(void *cookie, const char *buf, size_t n) {
    PlatformInPlace *p = (PlatformInPlace *)cookie;
    // A write past the end leaves a gap, which reads as zeros in any file:
    // the old bytes in it go.
    static const char zeros[4096] = {};
    const long long gap_end = p->pos < p->old_size ? p->pos : p->old_size;
    while (p->size < gap_end) {
        const size_t part = (size_t)std::min<long long>(gap_end - p->size, (long long)sizeof zeros);
        const size_t put = in_place_put(p, zeros, part, p->size);
        p->size += (long long)put;
        if (put < part) {
            p->failed(p->owner, errno);
            return -1;
        }
    }
    const size_t done = in_place_put(p, buf, n, p->pos);
    p->pos += (long long)done;
    if (p->pos > p->size) p->size = p->pos;
    if (done < n) {
        p->failed(p->owner, errno);
        return done > 0 ? (ssize_t)done : -1;
    }
    return (ssize_t)done;
}

static int in_place_seek(void *cookie, long long *offset, int whence) {
    PlatformInPlace *p = (PlatformInPlace *)cookie;
    const long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? p->pos : whence == SEEK_END ? p->size : -1;
    if (base < 0 || base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    p->pos = base + *offset;
    *offset = p->pos;
    return 0;
}

// The record keeps the descriptor: platform_in_place_end decides what
// becomes of the file.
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

FILE *platform_in_place_open(PlatformInPlace *p, const char *path, const char *mode, void (*failed)(void *, int),
                             void *owner) {
    PlatformReadInfo info;
    FILE *f = platform_update_open(path, "r+b", &info);
    if (f == nullptr) return nullptr;
    p->armed = 0;
    p->failed = failed;
    p->owner = owner;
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
        const ssize_t got = platform_fault(PLATFORM_CALL_READ)
                                ? -1
                                : pread(p->fd, p->old + done, (size_t)(p->old_size - done), (off_t)done);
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
        stream = funopen(p, in_place_read_bsd, in_place_write_bsd, in_place_seek_bsd, in_place_release);
#else
        const cookie_io_functions_t io = {in_place_read, in_place_write, in_place_seek_gnu, in_place_release};
        stream = fopencookie(p, mode, io);
#endif
        if (stream == nullptr) error = errno;
    }
    // The buffer the file's own stream would have, so that the writer's
    // writes fail where they would have failed (one larger than the buffer
    // goes to the disk at once).
    struct stat st;
    const size_t buffer_size = platform_fault(PLATFORM_CALL_STAT) == 0 && fstat(p->fd, &st) == 0 && st.st_blksize > 0
                                   ? (size_t)st.st_blksize
                                   : BUFSIZ;
    p->buffer = stream != nullptr ? (char *)std::malloc(buffer_size) : nullptr;
    if (p->buffer != nullptr) setvbuf(stream, p->buffer, _IOFBF, buffer_size);
    if (stream == nullptr) {
        std::free(p->old);
        p->old = nullptr;
        close(p->fd);
        p->fd = -1;
        errno = error;
        return nullptr;
    }
    p->pos = 0;
    p->size = 0;
    p->touched = 0;
    arm(p, 1);
    return stream;
}

int (*g_platform_in_place_close)(int fd) = platform_fault_close;

int platform_in_place_end(PlatformInPlace *p, const char *path, int keep, int *put_back_error) {
    int error = keep ? 0 : -1;
    // A cut to a shorter length drops the old bytes past it: they count as
    // written over before it, so that a put-back (after a close that fails,
    // or a handler's meanwhile) writes every old byte before it cuts the
    // file back to its old length, never a run of zeros in their place.
    if (keep && p->size < p->old_size && p->touched < p->old_size) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        p->touched = p->old_size;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    // A file that cannot be cut to its length is no whole file either.
    if (keep && ftruncate(p->fd, (off_t)p->size) != 0) {
        error = errno;
        keep = 0;
    }
    // Nor one whose new bytes may not be on the disk.
    if (keep) {
        const int flushed = platform_flush_file(p->fd);
        if (flushed != 0) {
            error = flushed;
            keep = 0;
        }
    }
    if (!keep && put_back(p->fd, p) != 0) *put_back_error = errno;
    // The file holds its new bytes or its old ones: nothing is left for a
    // handler to put back through this descriptor, whose number the close
    // hands back to the process.
    arm(p, 0);
    if (g_platform_in_place_close(p->fd) != 0 && keep) {
        // What the close lost of the new bytes is put back through the name,
        // the record armed on that descriptor while it is open.
        error = errno;
        const int fd = platform_fault(PLATFORM_CALL_OPEN) ? -1 : open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            p->fd = fd;
            arm(p, 1);
        }
        if (fd < 0 || put_back(fd, p) != 0) *put_back_error = errno;
        if (fd >= 0) {
            arm(p, 0);
            close(fd);
        }
    }
    p->fd = -1;
    platform_file_stop_point("in-place closed");
    std::free(p->old);
    p->old = nullptr;
    std::free(p->buffer);
    p->buffer = nullptr;
    return error;
}

void platform_in_place_abandon(const PlatformInPlace *p) {
    if (p->armed) put_back(p->fd, p);
}
