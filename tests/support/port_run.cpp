#include "tests/support/port_run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/host_files.h"
#include "tests/support/port_run_keep.h"

const char *port_binary() { return std::getenv("DO2_PORT_BINARY"); }

PortRunResult port_run(const std::vector<std::string> &args,
                       const std::vector<std::pair<std::string, std::string>> &env, int limit_s) {
    PortRunResult r;
    const char *port = port_binary();
    if (!port) return r;
    const std::string err_path = test_dir() + "/port_run.err";
    std::vector<std::string> words;
    words.push_back(port);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
        if (!std::freopen(err_path.c_str(), "w", stderr)) _exit(126);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
        execv(port, argv.data());
        _exit(127);
    }
    if (pid < 0) return r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_file(err_path);
    port_run_keep(r);
    return r;
}
