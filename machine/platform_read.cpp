#include "machine/platform_read.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/platform_fault.h"

static FILE *read_refused(PlatformReadInfo *info, int refusal, int error, long long max_size) {
    if (info != nullptr) {
        info->refusal = refusal;
        info->error = error;
        if (refusal == PLATFORM_READ_TOO_LARGE)
            std::snprintf(info->cause, sizeof info->cause, "larger than %lld MiB", max_size >> 20);
        else if (refusal == PLATFORM_READ_IRREGULAR && error != EISDIR)
            std::snprintf(info->cause, sizeof info->cause, "not a regular file");
        else
            std::snprintf(info->cause, sizeof info->cause, "%s", std::strerror(error));
    }
    errno = error;
    return nullptr;
}

// Refuses what is not a regular file or is too large; 0 when st may be read.
static int read_test(const struct stat *st, long long max_size, PlatformReadInfo *info) {
    if (!S_ISREG(st->st_mode)) {
        read_refused(info, PLATFORM_READ_IRREGULAR, S_ISDIR(st->st_mode) ? EISDIR : ENODEV, max_size);
        return -1;
    }
    if (max_size > 0 && (long long)st->st_size > max_size) {
        read_refused(info, PLATFORM_READ_TOO_LARGE, EFBIG, max_size);
        return -1;
    }
    return 0;
}

// Opens path with the open(2) `flags` when it is a regular file; `create`
// allows a missing one to be made. A device is never opened, as opening one
// can act (a tape rewinds, a watchdog starts); the test on the descriptor
// catches a file replaced in between, and the open does not wait, so a FIFO
// put there meanwhile never blocks it.
static FILE *regular_open(const char *path, int flags, const char *mode, long long max_size, bool create,
                          PlatformReadInfo *info) {
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    struct stat st;
    if (platform_fault(PLATFORM_CALL_STAT) == 0 && stat(path, &st) == 0) {
        if (read_test(&st, max_size, info) != 0) return nullptr;
    } else if (!create || errno != ENOENT) {
        return read_refused(info, PLATFORM_READ_UNOPENED, errno, max_size);
    } else if (platform_fault(PLATFORM_CALL_STAT) == 0 && lstat(path, &st) == 0) {
        // A link that names nothing: the file made would be the one it
        // names, wherever that is, as the side files never make one.
        return read_refused(info, PLATFORM_READ_UNOPENED, EEXIST, max_size);
    } else if (errno != ENOENT) {
        // A look that failed is no name that is free: it may be such a link.
        return read_refused(info, PLATFORM_READ_UNOPENED, errno, max_size);
    }
    int fd = platform_fault_on(PLATFORM_CALL_OPEN, path)
                 ? -1
                 : open(path, flags | (create ? O_CREAT : 0) | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return read_refused(info, PLATFORM_READ_UNOPENED, errno, max_size);
    if (platform_fault(PLATFORM_CALL_STAT) || fstat(fd, &st) != 0) {
        int error = errno;
        close(fd);
        return read_refused(info, PLATFORM_READ_UNOPENED, error, max_size);
    }
    if (read_test(&st, max_size, info) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    FILE *f = fdopen(fd, mode);
    if (f == nullptr) {
        int error = errno;
        close(fd);
        return read_refused(info, PLATFORM_READ_UNOPENED, error, max_size);
    }
    if (info != nullptr) info->size = (long long)st.st_size;
    return f;
}

FILE *platform_read_open(const char *path, const char *mode, long long max_size, PlatformReadInfo *info) {
    return regular_open(path, O_RDONLY, mode, max_size, false, info);
}

FILE *platform_update_open(const char *path, const char *mode, PlatformReadInfo *info) {
    const bool append = mode[0] == 'a';
    const bool both = std::strchr(mode, '+') != nullptr;
    const int flags = (both || !append ? O_RDWR : O_WRONLY) | (append ? O_APPEND : 0);
    return regular_open(path, flags, mode, 0, append, info);
}

bool platform_read_cause_unread(int e) {
    return e != 0 && e != ENOENT && e != ENOTDIR && e != ELOOP && e != ENAMETOOLONG;
}

bool platform_read_left_unread(const PlatformReadInfo *info) {
    return info->refusal == PLATFORM_READ_UNOPENED && platform_read_cause_unread(info->error);
}
