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
    std::string err;       // everything it wrote to standard error
};

// The executable's path, or null outside CTest.
const char *port_binary();

// Runs the port with `args` and the variables of `env` set, in the current
// folder. A run that outlives `limit_s` seconds of wall time is killed; the
// default leaves room for the sanitizer build on a busy machine. A
// `file_size_limit` of 0 or more lets the port write no file past that many
// bytes (RLIMIT_FSIZE), the way a full disk shows to it; SIGXFSZ is left at
// its default, as a user's shell leaves it, so the port must ignore it
// itself. Its standard error comes through a pipe, which the limit does not
// cut.
// With DO2_E2E_KEEP set, each run's exit status, route lines, pictures and
// JM.REF are kept for comparing two builds (tools/e2e-fingerprint.sh).
PortRunResult port_run(const std::vector<std::string> &args,
                       const std::vector<std::pair<std::string, std::string>> &env = {}, int limit_s = 600,
                       long long file_size_limit = -1);
