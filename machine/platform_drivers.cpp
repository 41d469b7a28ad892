// The drivers SDL has for its video and its audio, looked up by the names
// the user sets in SDL_VIDEODRIVER and SDL_AUDIODRIVER. Apart from the rest
// of the platform, so that the audio code can be built and tested without
// the window side.
#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include "machine/platform.h"

// The drivers of SDL's video and its audio, as SDL lists them, with the
// ones that make nothing the user sees or hears: video drivers whose windows
// belong to no window system (they draw into memory: offscreen, dummy,
// dummy with evdev input), audio drivers that play nowhere (dummy, and disk,
// which writes into a file).
static const char *const k_video_inert[] = {"dummy", "offscreen", "evdev"};
static const char *const k_audio_inert[] = {"dummy", "disk"};
const PlatformDrivers PLATFORM_VIDEO_DRIVERS = {SDL_GetNumVideoDrivers, SDL_GetVideoDriver, k_video_inert,
                                                sizeof k_video_inert / sizeof k_video_inert[0]};
const PlatformDrivers PLATFORM_AUDIO_DRIVERS = {SDL_GetNumAudioDrivers, SDL_GetAudioDriver, k_audio_inert,
                                                sizeof k_audio_inert / sizeof k_audio_inert[0]};

bool platform_driver_inert(const PlatformDrivers *kind, const char *name, size_t len) {
    for (int i = 0; i < kind->inert_count; ++i)
        if (std::strlen(kind->inert[i]) == len && SDL_strncasecmp(kind->inert[i], name, len) == 0) return true;
    return false;
}

// SDL compares the names without regard to case.
bool platform_driver_known(const PlatformDrivers *kind, const char *name, size_t len) {
    for (int i = 0; i < kind->count(); ++i) {
        const char *d = kind->name(i);
        if (d != nullptr && std::strlen(d) == len && SDL_strncasecmp(d, name, len) == 0) return true;
    }
    return false;
}

void platform_drivers_offered(const PlatformDrivers *kind, char *out, size_t size) {
    size_t used = 0;
    out[0] = 0;
    const char *shown[32];
    int count = 0;
    for (int i = 0; i < kind->count() && count < 32; ++i) {
        const char *d = kind->name(i);
        if (d != nullptr && !platform_driver_inert(kind, d, std::strlen(d))) shown[count++] = d;
    }
    for (int i = 0; i < count; ++i) {
        const char *sep = i == 0 ? "" : i + 1 == count ? " or " : ", ";
        const int n = std::snprintf(out + used, size - used, "%s%s", sep, shown[i]);
        if (n < 0 || (size_t)n >= size - used) break;
        // In lower case, as every line and the README write them (SDL calls
        // one "KMSDRM"); SDL takes a name in any case.
        for (size_t c = used + std::strlen(sep); c < used + (size_t)n; ++c)
            out[c] = (char)std::tolower((unsigned char)out[c]);
        used += (size_t)n;
    }
}
