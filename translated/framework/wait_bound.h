// The bound on a wait for something an interrupt handler or a driver ends
// (a song's end, a voice clip's status): 10 minutes of emulated time, far
// above any song or clip. Past it the waiting routine goes on as if the wait
// had ended. Each check counts the time since the previous one at most one
// frame period, so a pause of the run or a host stall never ends a wait.
#pragma once

#include <cstdint>

constexpr uint64_t WAIT_BOUND_US = 10ull * 60 * 1000000;

struct WaitBound {
    uint64_t last_us, waited_us;
    bool started;
};

// A fresh bound: nothing waited yet.
inline WaitBound wait_bound_start() { return WaitBound{0, 0, false}; }

// Counts the time since the previous check and says whether the bound has
// passed.
bool wait_bound_passed(WaitBound *w);
