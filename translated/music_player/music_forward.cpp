// The bound on the bytes one forwarded message sends (music_forward.h).
#include <cstdio>

#include "translated/music_player/music_forward.h"

bool music_forward_bounded(uint32_t sent, uint32_t length, const char *what) {
    if (sent < MUSIC_FORWARD_MAX) return false;
    static bool said;
    if (!said) {
        std::fprintf(stderr, "music: %s of %08Xh bytes; %u of them are sent\n", what, (unsigned)length,
                     (unsigned)MUSIC_FORWARD_MAX);
        said = true;
    }
    return true;
}
