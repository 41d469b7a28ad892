// Runs a piece of a test in a forked child under bounds, so that a fault
// that would block for ever (a FIFO opened for reading) or write without end
// (a link to /dev/zero copied) fails the test instead of hanging the suite
// or filling the disk.
#pragma once

#include <functional>
#include <string>

struct BoundedRun {
    bool finished;       // the body returned (the child was not killed)
    int signal;          // else the signal that ended it (SIGALRM: the time bound)
    std::string text;    // what the body returned
    std::string stderr_text;  // what the child wrote to standard error
};

// Runs body in a child with an alarm after `seconds` and, when
// file_size_limit is not 0, RLIMIT_FSIZE set to it (SIGXFSZ ignored, so a
// write past it fails with EFBIG). The working folder and environment are
// the caller's.
BoundedRun run_bounded(const std::function<std::string()> &body, unsigned seconds = 60,
                       long long file_size_limit = 0);

// The text `body` returns in a bounded child as run_bounded runs it, or, when
// the child did not finish, a line saying how it ended (the time bound's
// SIGALRM for a body that runs on), which no expected text matches.
std::string run_bounded_text(const std::function<std::string()> &body, unsigned seconds = 60);
