#include "machine/platform_read.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

FILE *platform_read_open(const char *path, const char *mode, long long max_size, PlatformReadInfo *info) {
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    // A device is never opened, as opening one can act (a tape rewinds, a
    // watchdog starts); the test on the descriptor catches a file replaced
    // in between.
    struct stat st;
    if (stat(path, &st) != 0) return read_refused(info, PLATFORM_READ_UNOPENED, errno, max_size);
    if (read_test(&st, max_size, info) != 0) return nullptr;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return read_refused(info, PLATFORM_READ_UNOPENED, errno, max_size);
    if (fstat(fd, &st) != 0) {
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
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = fdopen(fd, mode);
    if (f == nullptr) {
        int error = errno;
        close(fd);
        return read_refused(info, PLATFORM_READ_UNOPENED, error, max_size);
    }
    if (info != nullptr) info->size = (long long)st.st_size;
    return f;
}
