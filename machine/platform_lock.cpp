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
    int fd = platform_fault_on(PLATFORM_CALL_OPEN, path)
                 ? -1
                 : open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat st;
    int error =
        platform_fault_on(PLATFORM_CALL_STAT, path) || fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : ENODEV;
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

// Writes size bytes of text (blank-filled) at offset in one write: a reader
// finds the last text or the one before it, never a mix of two.
static int write_at(int fd, long offset, const char *word, size_t size) {
    char text[PLATFORM_LOCK_NOTE];
    std::memset(text, ' ', size);
    std::memcpy(text, word, std::min(std::strlen(word), size));
    for (;;) {
        const ssize_t n = platform_fault(PLATFORM_CALL_WRITE) ? -1 : pwrite(fd, text, size, offset);
        if (n == (ssize_t)size) return 0;
        if (n < 0 && errno == EINTR) continue;
        if (n >= 0) errno = EIO;
        return -1;
    }
}

// The text of at most `room` bytes at offset, blanks cut, into word.
static void read_at(int fd, long offset, size_t room, char *word, int size) {
    if (size <= 0) return;
    char text[PLATFORM_LOCK_NOTE];
    ssize_t n;
    do n = platform_fault(PLATFORM_CALL_READ) ? -1 : pread(fd, text, room, offset);
    while (n < 0 && errno == EINTR);
    int len = n > 0 ? (int)n : 0;
    while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\0')) --len;
    if (len > size - 1) len = size - 1;
    std::memcpy(word, text, (size_t)len);
    word[len] = '\0';
}

int platform_lock_say(int fd, const char *word) { return write_at(fd, 0, word, PLATFORM_LOCK_WORD); }

void platform_lock_heard(int fd, char *word, int size) { read_at(fd, 0, PLATFORM_LOCK_WORD, word, size); }

int platform_lock_note(int fd, const char *note) {
    return write_at(fd, PLATFORM_LOCK_WORD, note, PLATFORM_LOCK_NOTE);
}

void platform_lock_noted(int fd, char *note, int size) {
    read_at(fd, PLATFORM_LOCK_WORD, PLATFORM_LOCK_NOTE, note, size);
}
