/*
 * Lists host folders through two replaceable function pointers, clearing errno before each open or
 * read so that a null result can be judged by it.
 */
#include "machine/platform_folder.h"

#include <cerrno>

#include "machine/platform_fault.h"

static DIR *plain_open(const char *path) { return opendir(path); }
static struct dirent *plain_next(DIR *dir) { return readdir(dir); }

DIR *(*g_platform_folder_open)(const char *path) = plain_open;
struct dirent *(*g_platform_folder_next)(DIR *dir) = plain_next;

DIR *platform_folder_open(const char *path) {
    errno = 0;
    DIR *dir = platform_fault(PLATFORM_CALL_LISTING) ? nullptr : g_platform_folder_open(path);
    // A null that left errno at 0 would read as success.
    if (dir == nullptr && errno == 0) errno = EIO;
    return dir;
}

struct dirent *platform_folder_next(DIR *dir, int *error) {
    // readdir tells its end from a failure only through errno.
    errno = 0;
    // Here a null with errno still 0 stays 0, meaning the end, not EIO.
    struct dirent *e = platform_fault(PLATFORM_CALL_LISTING) ? nullptr : g_platform_folder_next(dir);
    *error = e == nullptr ? errno : 0;
    return e;
}

void platform_folder_close(DIR *dir) {
    if (dir != nullptr) closedir(dir);
}
