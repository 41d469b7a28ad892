#include "tests/support/bounded_run.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, (size_t)n);
    return out;
}

BoundedRun run_bounded(const std::function<std::string()> &body, unsigned seconds, long long file_size_limit) {
    BoundedRun r{false, 0, "", ""};
    // Files, not pipes: the child may write more than a pipe holds, and the
    // parent reads only after the child has ended.
    char text_name[] = "/tmp/do2-bounded-XXXXXX", err_name[] = "/tmp/do2-bounded-XXXXXX";
    int text_fd = mkstemp(text_name), err_fd = mkstemp(err_name);
    if (text_fd < 0 || err_fd < 0) return r;
    unlink(text_name);
    unlink(err_name);
    std::fflush(nullptr);  // nothing buffered is written twice by the child
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err_fd, 2);
        signal(SIGXFSZ, SIG_IGN);
        if (file_size_limit > 0) {
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = (rlim_t)file_size_limit;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        alarm(seconds);
        std::string text = body();
        // The text is written with the limit lifted: it is the test's own.
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
        if (write(text_fd, text.data(), text.size()) != (ssize_t)text.size()) _exit(3);
        std::fflush(stderr);
        _exit(0);
    }
    if (pid > 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid) {
            r.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
    }
    lseek(text_fd, 0, SEEK_SET);
    lseek(err_fd, 0, SEEK_SET);
    r.text = read_all(text_fd);
    r.stderr_text = read_all(err_fd);
    close(text_fd);
    close(err_fd);
    return r;
}

std::string run_bounded_text(const std::function<std::string()> &body, unsigned seconds) {
    const BoundedRun r = run_bounded(body, seconds);
    if (r.finished) return r.text;
    return "the child did not finish: signal " + std::to_string(r.signal) + "; " + r.stderr_text;
}
