// Runs the built port executable as a separate process, the way a user
// starts it: its arguments, extra environment, and its exit status and
// standard error afterwards. CTest names the executable in DO2_PORT_BINARY.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct PortRunResult {
    bool started = false;  // false: no executable, or it could not be run
    int exit_code = -1;    // the exit status; -1 when it was killed
    // Everything it wrote to standard error; when its time bound ended it,
    // then a line saying so, so that a test's failure that shows it says
    // what did not happen.
    std::string err;
};

// The runner's line for a program of the game whose unpacked file the game
// folder `dir` lacks, with its newline: the path looked for and what
// "--game" wants.
std::string port_no_program_line(const std::string &dir, const std::string &prog);
// The same line for the first program of a direct start, where it says
// `next` (what --game takes and where) in place of what "--game" wants.
std::string port_no_first_program_line(const std::string &dir, const std::string &prog, const std::string &next);

// The executable's path, or null outside CTest.
const char *port_binary();

// Runs the port with `args` and the variables of `env` set, in the current
// folder. A run that outlives `limit_s` seconds of wall time (times the
// suite's factor, tests/support/deadline.h) is killed; the default leaves
// room for the sanitizer build on a busy machine. A
// `file_size_limit` of 0 or more lets the port write no file past that many
// bytes (RLIMIT_FSIZE), the way a full disk shows to it; SIGXFSZ is left at
// its default, as a user's shell leaves it, so the port must ignore it
// itself. Its standard error comes through a pipe, which the limit does not
// cut.
// With DO2_E2E_KEEP set, each run's exit status, standard error and every
// file it left are kept for comparing two builds (tools/e2e-fingerprint.sh).
PortRunResult port_run(const std::vector<std::string> &args,
                       const std::vector<std::pair<std::string, std::string>> &env = {}, int limit_s = 600,
                       long long file_size_limit = -1);

// How a port process is started beyond its arguments and environment.
struct PortRunHow {
    long long file_size_limit = -1;  // as port_run's
    // Started by root: as the user nobody (uid and gid 65534, no other
    // groups), so that the permission bits of folders and files count as
    // they do for a user. The port runs wherever it lies
    // (tests/support/port_child.h); the folders it works in must let nobody
    // through.
    bool as_nobody = false;
    // Standard descriptors (0-2) closed, as "2>&-" closes 2; with 2 among
    // them nothing of standard error is seen.
    std::vector<int> closed;
    // Standard output and error a pipe whose reader has gone, as after the
    // line that "2>&1 | head -1" takes: nothing of it is seen.
    bool reader_gone = false;
    // SIGINT and SIGQUIT at their defaults, as a shell's foreground job has
    // them, whatever the suite was started from: a background job ignores
    // both, and the port keeps an ignore it inherits, so a row that sends
    // one of them would otherwise wait out its bound.
    bool default_interrupts = false;
};

// A port process started by port_start and not yet waited for.
struct PortProcess {
    int pid = -1;      // -1: it could not be started
    int err_fd = -1;   // the read end of its standard error, or -1
    std::string err;   // what it wrote to standard error so far
    bool ended = false;
    int status = 0;    // the wait status once ended
};

// Starts the port with `args` and `env` as port_run does, `how` as given.
PortProcess port_start(const std::vector<std::string> &args,
                       const std::vector<std::pair<std::string, std::string>> &env, const PortRunHow &how);
// Reads its standard error until `text` appears in it (true), or until it
// ends or `limit_s` seconds (scaled as port_run's) have passed (false).
bool port_wait_for(PortProcess *p, const std::string &text, int limit_s);
// Reads its standard error to the end and waits for it; one that outlives
// `limit_s` seconds more (scaled as port_run's) is killed. Exit status 125 or 127 (it could not be
// made nobody, or not be run) counts as not started.
PortRunResult port_finish(PortProcess *p, int limit_s);

// A run's standard error without the line its end gives to the screenshots
// of its script whose time it never reached ("do2: the screenshot F at Ts
// was not taken: the run ended at Ss", or for several "do2: the screenshots
// F at Ts to G at Us (N of them) were not taken: ..."): what it said while it ran, for the
// tests that look at its last line. A picture asked for past the run's end
// is such a test's way of seeing that the run had ended.
std::string port_run_said(const std::string &err);

// The lines of a run's standard error that begin "do2: " and that the run
// does not expect: every such line but the traces the test asked for
// (DO2_TRACE_EXEC's "do2: exec", "do2: run" and their indented lines), the
// line of a program the folder lacks ("do2: no program ..."), the lines of
// screenshots its end never reached, and the lines that begin with one of
// `expected`. An intact folder run on the game's own road says nothing
// else: a test of one checks that this is "", so that any false alarm fails
// it. The lines, each with its newline, or "".
std::string port_unexpected_lines(const std::string &err, const std::vector<std::string> &expected = {});
