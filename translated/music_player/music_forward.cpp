// The bound on the bytes one forwarded message sends (music_forward.h).
#include <cstdio>

#include "runtime/runner.h"
#include "translated/music_player/music_forward.h"

bool music_forward_bounded(uint32_t sent, uint32_t length, const char *what) {
    if (sent < MUSIC_FORWARD_MAX) return false;
    static uint32_t said;
    if (do2_first_in_run(&said)) {
        std::fprintf(stderr, "do2: music: %s of %08Xh bytes; %u of them are sent\n", what, (unsigned)length,
                     (unsigned)MUSIC_FORWARD_MAX);
    }
    return true;
}
