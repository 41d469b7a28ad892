// Link-time stand-ins for the services the poll and the keyboard path call
// but other parts of the machine provide: the mixer, the voice driver and the
// shield cheat. Each is a weak definition that does what
// its owner does when nothing is there (no device, no clip playing, the cheat
// switched off), so a real implementation linked in replaces it without any
// edit here.
#include "machine/platform.h"

#define DO2_WEAK __attribute__((weak))

// Shield cheat with the switch off: the poll and the key recogniser do nothing.
DO2_WEAK void cheat_poll() {}
DO2_WEAK void cheat_on_key(int) {}

// Voice driver with no clip started.
DO2_WEAK void ctvoice_pump() {}

// Mixer with nothing to mix: silence at the default output rate.
DO2_WEAK void audio_render(int16_t *out, int32_t frames) {
    for (int32_t i = 0; i < frames * 2; ++i) out[i] = 0;
}
DO2_WEAK int32_t audio_sample_rate() { return 44100; }
