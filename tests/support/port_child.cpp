#include "tests/support/port_child.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char **environ;

namespace {

// The child's one line on its standard error, written in one call.
void say(const char *what, const char *path, const char *as, int cause) {
    char line[1400];
    const int n = std::snprintf(line, sizeof line, "test child: %s%s%s: %s\n", what, path, as, std::strerror(cause));
    if (n > 0) {
        const ssize_t ignored = write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
        (void)ignored;
    }
}

}  // namespace

void port_child_exec(const char *path, char *const argv[], bool as_nobody) {
    if (!as_nobody || geteuid() != 0) {
        execv(path, argv);
        say("cannot run ", path, "", errno);
        _exit(127);
    }
    const int opened = open(path, O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        say("cannot run ", path, " as the user nobody", errno);
        _exit(127);
    }
    // A script is read by its interpreter through /dev/fd/N, so its
    // descriptor stays open across the run; a program's closes there. Either
    // lies above the standard descriptors, which the caller may have closed
    // on purpose.
    char head[2] = {0, 0};
    const bool script = pread(opened, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!';
    const int fd = fcntl(opened, script ? F_DUPFD : F_DUPFD_CLOEXEC, 3);
    const int dup_cause = errno;
    close(opened);
    if (fd < 0) {
        say("cannot run ", path, " as the user nobody", dup_cause);
        _exit(127);
    }
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
        say("cannot become the user nobody to run ", path, "", errno);
        _exit(125);
    }
    fexecve(fd, argv, environ);
    say("cannot run ", path, " as the user nobody", errno);
    _exit(127);
}
