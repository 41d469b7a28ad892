// Link-time stand-ins for the services the poll and the keyboard path call
// but other parts of the machine provide: the platform window, the mixer, the
// voice driver. Each is a weak definition that does what its owner does when
// nothing is there (no window, no clip playing), so a real implementation
// linked in replaces it without any edit here.
#include <cstdio>

#include "machine/platform.h"

#define DO2_WEAK __attribute__((weak))

// Platform window and presentation.
DO2_WEAK PlatformRecord g_platform = {{}, nullptr, nullptr, nullptr, 0, 0, 16666.666666666668, 0, 0, nullptr};
DO2_WEAK int32_t g_paused;

// No window: a present only counts the frame.
DO2_WEAK void platform_present() { ++g_platform_stats.frames; }
DO2_WEAK void platform_set_exit(PlatformExitFn fn) { g_platform.exit_fn = fn; }
DO2_WEAK PlatformStats platform_stats() { return g_platform_stats; }

DO2_WEAK int write_ppm(const char *path) {
    std::fprintf(stderr, "write_ppm: %s: picture files are not available in this build\n", path);
    return -1;
}

// Voice driver with no clip started.
DO2_WEAK void ctvoice_pump() {}

// Mixer with nothing to mix: silence at the default output rate.
DO2_WEAK void audio_render(int16_t *out, int32_t frames) {
    for (int32_t i = 0; i < frames * 2; ++i) out[i] = 0;
}
DO2_WEAK int32_t audio_sample_rate() { return 44100; }
