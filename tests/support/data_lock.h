// A child process that holds the data folder's import lock, as an import
// does for its whole run, until the test lets it go: for runs of the port
// that must meet an import in progress.
#pragma once

#include <string>

#include "tests/support/bounded_run.h"

struct ImportLock {
    BoundedChild child;
    int up[2] = {-1, -1}, down[2] = {-1, -1};
    bool held = false;  // the child holds the lock
};

// Starts the child (the data folder comes from HOME) and waits until it
// holds the lock. Its pipes are closed on exec, so that no port process
// started meanwhile keeps the child waiting.
void import_lock_take(ImportLock *lock);
// Lets the child go and waits for it: "held" when it held the lock.
std::string import_lock_let_go(ImportLock *lock);
