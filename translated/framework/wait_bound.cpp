// The bound on waits the game leaves unbounded (translated/framework/wait_bound.h).
#include "translated/framework/wait_bound.h"

#include <cstdio>

#include "machine/dos_file.h"
#include "machine/poll.h"
#include "translated/loader/loader.h"

// Adds up the capped steps between checks until a wait reaches its bound, and writes the stderr
// line for a song that outlasts it.
bool wait_bound_passed(WaitBound *w) {
    const uint64_t now = platform_now_us();
    if (w->started) {
        // A clock that went backwards adds nothing; the unsigned subtraction would otherwise wrap
        // and count a full frame period.
        const uint64_t step = now > w->last_us ? now - w->last_us : 0;
        w->waited_us += step < (uint64_t)POLL_FRAME_PERIOD_US ? step : (uint64_t)POLL_FRAME_PERIOD_US;
    }
    w->started = true;
    w->last_us = now;
    return w->waited_us >= WAIT_BOUND_US;
}

void wait_bound_note_song(const char *routine) {
    const char *file = song_started_name();
    char song[DOS_SAID_MAX] = "the song";
    if (file[0]) dos_said_kind("the song", "song file", file, song, sizeof song);
    std::fprintf(stderr, "do2: %s: %s has not ended after 10 minutes; going on as if it had\n", routine, song);
}
