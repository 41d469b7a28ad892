#include "tests/support/bounded_run.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/deadline.h"

static std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, (size_t)n);
    return out;
}

// The child's time bound: what the caller asks, at least the suite's deadline
// for a wait on another process, times the suite's factor. The bound is there
// for a body that would never end; one that ends is waited for however long
// it takes below it.
static unsigned bounded_seconds(unsigned seconds) {
    const unsigned deadline_s = (unsigned)(test_deadline_ms() / 1000);
    const unsigned scaled = test_scaled_s(seconds);
    return scaled > deadline_s ? scaled : deadline_s;
}

// Forks the child; with gate >= 0 the child first waits until the gate's
// write end is closed by everyone (the parent releases it once all children
// are made).
static BoundedChild start_child(const std::function<std::string()> &body, unsigned seconds, long long file_size_limit,
                                const int *gate) {
    BoundedChild c;
    c.bound_s = bounded_seconds(seconds);
    // Files, not pipes: the child may write more than a pipe holds, and the
    // parent reads only after the child has ended.
    char text_name[] = "/tmp/do2-bounded-XXXXXX", err_name[] = "/tmp/do2-bounded-XXXXXX";
    c.text_fd = mkstemp(text_name);
    c.err_fd = mkstemp(err_name);
    if (c.text_fd < 0 || c.err_fd < 0) return c;
    unlink(text_name);
    unlink(err_name);
    std::fflush(nullptr);  // nothing buffered is written twice by the child
    pid_t pid = fork();
    if (pid == 0) {
        dup2(c.err_fd, 2);
        signal(SIGXFSZ, SIG_IGN);
        if (gate != nullptr) {
            close(gate[1]);
            char b;
            while (read(gate[0], &b, 1) > 0) {
            }
            close(gate[0]);
        }
        if (file_size_limit > 0) {
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = (rlim_t)file_size_limit;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        alarm(c.bound_s);
        std::string text = body();
        // The text is written with the limit lifted: it is the test's own.
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
        if (write(c.text_fd, text.data(), text.size()) != (ssize_t)text.size()) _exit(3);
        std::fflush(stderr);
        _exit(0);
    }
    c.pid = pid;
    return c;
}

BoundedChild start_bounded(const std::function<std::string()> &body, unsigned seconds, long long file_size_limit) {
    return start_child(body, seconds, file_size_limit, nullptr);
}

std::string bounded_stderr_so_far(const BoundedChild &child) {
    std::string out;
    char buf[4096];
    off_t at = 0;
    for (ssize_t n; child.err_fd >= 0 && (n = pread(child.err_fd, buf, sizeof buf, at)) > 0; at += n)
        out.append(buf, (size_t)n);
    return out;
}

BoundedRun finish_bounded(BoundedChild *c) {
    BoundedRun r{false, 0, -1, "", ""};
    if (c->pid > 0) {
        int status = 0;
        if (waitpid(c->pid, &status, 0) == c->pid) {
            r.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    if (c->text_fd >= 0) {
        lseek(c->text_fd, 0, SEEK_SET);
        r.text = read_all(c->text_fd);
        close(c->text_fd);
    }
    if (c->err_fd >= 0) {
        lseek(c->err_fd, 0, SEEK_SET);
        r.stderr_text = read_all(c->err_fd);
        close(c->err_fd);
    }
    if (r.signal == SIGALRM)
        r.stderr_text += "(the bounded child did not end within its time bound of " + std::to_string(c->bound_s) + " s)\n";
    c->pid = c->text_fd = c->err_fd = -1;
    return r;
}

BoundedRun run_bounded(const std::function<std::string()> &body, unsigned seconds, long long file_size_limit) {
    BoundedChild c = start_child(body, seconds, file_size_limit, nullptr);
    return finish_bounded(&c);
}

const char *const NOT_NOBODY = "not nobody";

BoundedRun run_as_nobody(const std::function<std::string()> &body, unsigned seconds, long long file_size_limit) {
    return run_bounded(
        [&] {
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                return std::string(NOT_NOBODY);
            return body();
        },
        seconds, file_size_limit);
}

std::vector<BoundedRun> run_bounded_together(const std::vector<std::function<std::string()>> &bodies,
                                             unsigned seconds, long long file_size_limit) {
    int gate[2];
    std::vector<BoundedRun> runs;
    if (pipe(gate) != 0) return runs;
    std::vector<BoundedChild> children;
    for (const auto &body : bodies) children.push_back(start_child(body, seconds, file_size_limit, gate));
    close(gate[1]);  // every child waits for this
    close(gate[0]);
    for (BoundedChild &c : children) runs.push_back(finish_bounded(&c));
    return runs;
}

std::string bounded_end(const BoundedRun &r) {
    const std::string how = r.signal != 0 ? "signal " + std::to_string(r.signal)
                                          : "exit status " + std::to_string(r.exit_code);
    return "the child did not finish: " + how + "; " + r.stderr_text;
}

std::string run_bounded_text(const std::function<std::string()> &body, unsigned seconds) {
    const BoundedRun r = run_bounded(body, seconds);
    if (r.finished) return r.text;
    return bounded_end(r);
}
