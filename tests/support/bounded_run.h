// Runs a piece of a test in a forked child under bounds, so that a fault
// that would block for ever (a FIFO opened for reading) or write without end
// (a link to /dev/zero copied) fails the test instead of hanging the suite
// or filling the disk.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct BoundedRun {
    bool finished;       // the body returned (the child was not killed)
    int signal;          // else the signal that ended it (SIGALRM: the time bound)
    int exit_code;       // or the status it exited with without returning; -1 when a signal ended it
    std::string text;    // what the body returned
    // What the child wrote to standard error; when the time bound ended it,
    // then a line saying so, so that a test's failure that shows it says
    // what did not happen.
    std::string stderr_text;
};

// Runs body in a child with an alarm after `seconds` (at least the suite's
// deadline for a wait on another process, scaled as tests/support/deadline.h
// says) and, when
// file_size_limit is not 0, RLIMIT_FSIZE set to it (SIGXFSZ ignored, so a
// write past it fails with EFBIG). The working folder and environment are
// the caller's.
BoundedRun run_bounded(const std::function<std::string()> &body, unsigned seconds = 60,
                       long long file_size_limit = 0);

// A bounded child started and not yet waited for: its body runs under the
// bounds of run_bounded while the caller goes on (to stop it at a point, to
// start another beside it).
struct BoundedChild {
    int pid = -1;
    int text_fd = -1, err_fd = -1;
    unsigned bound_s = 0;  // its time bound, in seconds
};
BoundedChild start_bounded(const std::function<std::string()> &body, unsigned seconds = 60,
                           long long file_size_limit = 0);
// What the child wrote to standard error so far.
std::string bounded_stderr_so_far(const BoundedChild &child);
// Waits for the child and gives what run_bounded gives.
BoundedRun finish_bounded(BoundedChild *child);

// Runs the bodies in children that start together: each body begins only
// once every child has been made, so that they race as processes started
// at one instant do. Each child has the bounds of run_bounded.
std::vector<BoundedRun> run_bounded_together(const std::vector<std::function<std::string()>> &bodies,
                                             unsigned seconds = 60, long long file_size_limit = 0);

// Runs body as run_bounded does, in a child that first becomes the user
// nobody (uid and gid 65534, no other groups) when it runs as root, so that
// the permission bits of folders and files count as they do for a user. A
// child that cannot become nobody returns NOT_NOBODY without running body.
extern const char *const NOT_NOBODY;
BoundedRun run_as_nobody(const std::function<std::string()> &body, unsigned seconds = 60,
                         long long file_size_limit = 0);

// How a child that did not finish ended, for a failure's message: the signal
// that ended it (SIGALRM: its time bound) or the status it exited with
// without returning, then what it wrote to standard error.
std::string bounded_end(const BoundedRun &r);

// The text `body` returns in a bounded child as run_bounded runs it, or, when
// the child did not finish, a line saying how it ended (the time bound's
// SIGALRM for a body that runs on), which no expected text matches.
std::string run_bounded_text(const std::function<std::string()> &body, unsigned seconds = 60);
