#include "machine/platform_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int (*g_platform_flock)(int fd, int operation) = flock;

int platform_lock_open(const char *path) {
    // Read and write: a file system that emulates flock() with record locks
    // takes an exclusive lock only on a file open for writing.
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : ENODEV;
    if (error == 0) return fd;
    close(fd);
    errno = error;
    return -1;
}

int platform_lock_try(int fd, int exclusive) {
    for (;;) {
        if (g_platform_flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

void platform_lock_close(int fd) {
    if (fd >= 0) close(fd);
}
