/*
 * Runs the port as a child process, gathers what it writes on standard error and sorts the lines
 * found there. port_start forks and leaves the pid and the pipe's read end in a PortProcess;
 * port_wait_for and port_finish then move it on through port_step, which adds text to err and
 * notes the exit. port_finish comes last, as it turns that state into a result and gives up the
 * pid. The remaining functions build or filter message text and touch no process.
 */
#include "tests/support/port_run.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/deadline.h"
#include "tests/support/port_child.h"
#include "tests/support/port_run_keep.h"

const char *port_binary() { return std::getenv("DO2_PORT_BINARY"); }

PortProcess port_start(const std::vector<std::string> &args,
                       const std::vector<std::pair<std::string, std::string>> &env, const PortRunHow &how) {
    PortProcess p;
    const char *port = port_binary();
    if (!port) return p;
    std::vector<std::string> words;
    words.push_back(port);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers lead into the strings of words, so words must be complete before the first is
    // taken: a later push_back could move the strings.
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    int err_pipe[2];
    if (pipe(err_pipe) != 0) return p;
    std::fflush(nullptr);  // nothing buffered is written twice by the child
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
        if (how.reader_gone) {
            // The reader goes before the port writes its first line.
            close(err_pipe[0]);
            if (dup2(err_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) _exit(126);
            close(err_pipe[1]);
        } else {
            if (dup2(err_pipe[1], 2) < 0) _exit(126);
            close(err_pipe[0]);
            close(err_pipe[1]);
            if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
        }
        // Closing comes after the redirections, because dup2 and freopen would open descriptors 1
        // and 2 again.
        for (int fd : how.closed) close(fd);
        // A signal ignored by the test process stays ignored across exec, so the default has to be
        // restored here, before the port starts.
        if (how.default_interrupts) {
            signal(SIGINT, SIG_DFL);
            signal(SIGQUIT, SIG_DFL);
        }
        if (how.file_size_limit >= 0) {
            // The test process may ignore it for its own tests; the port starts
            // with the default, which kills a process at the limit.
            signal(SIGXFSZ, SIG_DFL);
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            // Lowers the soft limit and leaves the hard limit as getrlimit gave it.
            limit.rlim_cur = (rlim_t)how.file_size_limit;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        port_child_exec(port, argv.data(), how.as_nobody);
    }
    // The parent must drop its copy of the write end, or read would not report the end of the pipe
    // after the child is gone.
    close(err_pipe[1]);
    const bool err_closed = std::find(how.closed.begin(), how.closed.end(), 2) != how.closed.end();
    // In these cases there is no standard error to collect; err_fd is not set, and port_step just
    // waits for the exit.
    if (pid < 0 || how.reader_gone || err_closed) {
        close(err_pipe[0]);
        if (pid < 0) return p;
    } else {
        p.err_fd = err_pipe[0];
    }
    p.pid = pid;
    return p;
}

// Reads what standard error has for up to 20 ms; notes the end of the
// process when there is nothing to read. False once both are over.
static bool port_step(PortProcess *p) {
    if (p->err_fd >= 0) {
        struct pollfd fds = {p->err_fd, POLLIN, 0};
        if (poll(&fds, 1, 20) > 0) {
            char buf[4096];
            const ssize_t n = read(p->err_fd, buf, sizeof buf);
            if (n > 0) {
                p->err.append(buf, (size_t)n);
                return true;
            }
            // The end of the pipe comes after the exit.
            close(p->err_fd);
            p->err_fd = -1;
        }
    } else if (!p->ended) {
        // With no pipe to poll, this pause keeps the callers' loops from spinning while the
        // process runs.
        usleep(20000);
    }
    // The ended flag guards the call, since a pid that has been reaped must not be waited for
    // again; WNOHANG leaves the time bound to the callers.
    if (!p->ended && waitpid(p->pid, &p->status, WNOHANG) == p->pid) p->ended = true;
    return !(p->ended && p->err_fd < 0);
}

bool port_wait_for(PortProcess *p, const std::string &text, int limit_s) {
    if (p->pid < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(test_scaled_s((unsigned)limit_s));
    // The search covers everything gathered so far, so text that came earlier succeeds at once,
    // and text split between two reads is still found.
    while (p->err.find(text) == std::string::npos) {
        if (!port_step(p) || p->ended || std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
}

PortRunResult port_finish(PortProcess *p, int limit_s) {
    PortRunResult r;
    if (p->pid < 0) return r;
    const unsigned bound_s = test_scaled_s((unsigned)limit_s);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(bound_s);
    bool killed = false;
    // Standard error is read as it comes, so that a run that says much never
    // waits on a full pipe.
    while (port_step(p)) {
        // Past the deadline the child is killed and reaped here with a blocking wait. The loop
        // then goes on, so that what is left in the pipe still reaches err.
        if (!p->ended && std::chrono::steady_clock::now() > deadline) {
            kill(p->pid, SIGKILL);
            waitpid(p->pid, &p->status, 0);
            p->ended = true;
            killed = true;
        }
    }
    const int status = p->status;
    // port_child_exec ends with 127 or 125 when the program could not be run, so these two count
    // as not started. A run ended by a signal counts as started, with exit code -1.
    r.started = !(WIFEXITED(status) && (WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 125));
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = p->err;
    if (killed) r.err += "(the port did not end within its time bound of " + std::to_string(bound_s) + " s; the test killed it)\n";
    // The process has been reaped and its number may be used again; -1 makes a later port_wait_for
    // or port_finish return at once.
    p->pid = -1;
    port_run_keep(r);
    return r;
}

PortRunResult port_run(const std::vector<std::string> &args,
                       const std::vector<std::pair<std::string, std::string>> &env, int limit_s,
                       long long file_size_limit) {
    PortRunHow how;
    // A negative limit leaves the file size limit of the child as it is.
    how.file_size_limit = file_size_limit;
    PortProcess p = port_start(args, env, how);
    return port_finish(&p, limit_s);
}

// The runner's line for a program `dir` lacks, up to its cause.
static std::string no_program_said(const std::string &dir, const std::string &prog) {
    // The message names the program as given but its file in capitals: dir "/g" and prog "abc"
    // give 'abc' and /g/unpacked/ABC.EXE. Letters outside a-z stay as they are.
    std::string upper = prog;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return "do2: no program '" + prog + "': " + dir + "/unpacked/" + upper + ".EXE: No such file or directory";
}

std::string port_no_program_line(const std::string &dir, const std::string &prog) {
    return no_program_said(dir, prog) + " (--game wants the folder the launcher imported the game into)\n";
}

std::string port_no_first_program_line(const std::string &dir, const std::string &prog, const std::string &next) {
    return no_program_said(dir, prog) + "; " + next + "\n";
}

// Takes screenshot notices off the end, one line a round, until the last line is something else.
// The same notice further up, with other output after it, stays.
std::string port_run_said(const std::string &err) {
    std::string out = err;
    for (;;) {
        // The search starts before the final newline, which belongs to the last line: in "a\nb\n"
        // it finds index 1, so the last line starts at 2. The size test keeps size() - 2 from
        // wrapping below zero.
        const size_t start = out.size() > 1 ? out.rfind('\n', out.size() - 2) : std::string::npos;
        const size_t line = start == std::string::npos ? 0 : start + 1;
        const std::string last = out.substr(line);
        const bool one = last.rfind("do2: the screenshot ", 0) == 0 &&
                         last.find(" was not taken: the run ended at ") != std::string::npos;
        const bool many = last.rfind("do2: the screenshots ", 0) == 0 &&
                          last.find(" were not taken: the run ended at ") != std::string::npos;
        if (!one && !many) return out;
        out.erase(line);
    }
}

// Returns the "do2: " lines that begin with neither a built-in prefix nor one from expected; an
// empty result means there were none. Lines without "do2: " are passed over, and an empty string
// in expected would match every line.
std::string port_unexpected_lines(const std::string &err, const std::vector<std::string> &expected) {
    static const char *const kSaid[] = {"do2: exec ", "do2: run ", "do2:   ", "do2: no program '"};
    const std::string said = port_run_said(err);
    std::string out;
    size_t at = 0;
    while (at < said.size()) {
        size_t end = said.find('\n', at);
        // A last line without a newline is still checked; at then passes the end and the loop
        // stops.
        if (end == std::string::npos) end = said.size();
        const std::string line = said.substr(at, end - at);
        at = end + 1;
        if (line.rfind("do2: ", 0) != 0) continue;
        bool known = false;
        for (const char *k : kSaid) known = known || line.rfind(k, 0) == 0;
        for (const std::string &k : expected) known = known || line.rfind(k, 0) == 0;
        if (!known) out += line + "\n";
    }
    return out;
}
