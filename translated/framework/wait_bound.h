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

// The line of a wait for a song's end that has passed the bound, naming the
// waiting routine and the song's file (the song the player started last in
// this run): "do2: <routine>: the song <file> has not ended after 10
// minutes; going on as if it had" ("the song" alone where no file is known).
void wait_bound_note_song(const char *routine);
