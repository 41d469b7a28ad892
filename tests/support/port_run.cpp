#include "tests/support/port_run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/port_run_keep.h"

const char *port_binary() { return std::getenv("DO2_PORT_BINARY"); }

PortRunResult port_run(const std::vector<std::string> &args,
                       const std::vector<std::pair<std::string, std::string>> &env, int limit_s,
                       long long file_size_limit) {
    PortRunResult r;
    const char *port = port_binary();
    if (!port) return r;
    std::vector<std::string> words;
    words.push_back(port);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    int err_pipe[2];
    if (pipe(err_pipe) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
        if (dup2(err_pipe[1], 2) < 0) _exit(126);
        close(err_pipe[0]);
        close(err_pipe[1]);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
        if (file_size_limit >= 0) {
            // The test process may ignore it for its own tests; the port starts
            // with the default, which kills a process at the limit.
            signal(SIGXFSZ, SIG_DFL);
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = (rlim_t)file_size_limit;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execv(port, argv.data());
        _exit(127);
    }
    close(err_pipe[1]);
    if (pid < 0) {
        close(err_pipe[0]);
        return r;
    }
    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    // Standard error is read as it comes, so that a run that says much never
    // waits on a full pipe; the end of the pipe comes after the exit.
    for (;;) {
        struct pollfd p = {err_pipe[0], POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[4096];
            const ssize_t n = read(err_pipe[0], buf, sizeof buf);
            if (n > 0) {
                r.err.append(buf, (size_t)n);
                continue;
            }
            if (exited || n == 0) break;
        }
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (!exited && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            exited = true;
        }
    }
    close(err_pipe[0]);
    if (!exited) waitpid(pid, &status, 0);
    r.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    port_run_keep(r);
    return r;
}
