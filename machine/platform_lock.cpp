#include "machine/platform_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/platform_fault.h"

int (*g_platform_flock)(int fd, int operation) = flock;

int platform_lock_open(const char *path) {
    // Read and write: a file system that emulates flock() with record locks
    // takes an exclusive lock only on a file open for writing.
    int fd = platform_fault(PLATFORM_CALL_OPEN)
                 ? -1
                 : open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat st;
    int error = platform_fault(PLATFORM_CALL_STAT) || fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : ENODEV;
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

int platform_lock_wait(int fd, int exclusive) {
    for (;;) {
        if (g_platform_flock(fd, exclusive ? LOCK_EX : LOCK_SH) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

int platform_lock_open_folder(const char *path) {
    return platform_fault(PLATFORM_CALL_OPEN) ? -1 : open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

void platform_lock_close(int fd) {
    if (fd >= 0) close(fd);
}

int platform_lock_say(int fd, const char *word) {
    char text[PLATFORM_LOCK_WORD];
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, word, std::min(std::strlen(word), sizeof text));
    for (;;) {
        const ssize_t n = platform_fault(PLATFORM_CALL_WRITE) ? -1 : pwrite(fd, text, sizeof text, 0);
        if (n == (ssize_t)sizeof text) return 0;
        if (n < 0 && errno == EINTR) continue;
        if (n >= 0) errno = EIO;
        return -1;
    }
}

void platform_lock_heard(int fd, char *word, int size) {
    if (size <= 0) return;
    char text[PLATFORM_LOCK_WORD];
    ssize_t n;
    do n = platform_fault(PLATFORM_CALL_READ) ? -1 : pread(fd, text, sizeof text, 0);
    while (n < 0 && errno == EINTR);
    int len = n > 0 ? (int)n : 0;
    while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\0')) --len;
    if (len > size - 1) len = size - 1;
    std::memcpy(word, text, (size_t)len);
    word[len] = '\0';
}
