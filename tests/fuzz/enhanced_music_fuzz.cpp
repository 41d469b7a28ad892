// libFuzzer target of the replacement-music player's track reading: the
// input is a track file, Ogg Vorbis or WAV by the first byte's low bit, the
// rest its bytes. Whatever the file holds, starting it either fails or gives
// a track that renders a second of output in bounded time, loops, and stops
// cleanly. Hangs and host-memory faults are the findings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "machine/enhanced_music.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static std::string folder;
    if (folder.empty()) {
        char dir[] = "/tmp/enhanced_music_fuzz.XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        folder = dir;
        enhanced_music_init(folder.c_str());
        enhanced_music_set_enabled(1);
    }
    const std::string path = folder + ((data[0] & 1) ? "/track.wav" : "/track.ogg");
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
    std::fclose(f);

    const int started = enhanced_music_play_name(path.c_str());
    if (started != (enhanced_music_is_playing() ? 1 : 0)) std::abort();
    static int16_t out[4096 * 2];
    // About a second of output: enough to pass the end of a short track and
    // start it over.
    for (int i = 0; started && i < 11; ++i) enhanced_music_render(out, 4096);
    enhanced_music_stop();
    if (enhanced_music_is_playing()) std::abort();
    std::remove(path.c_str());
    return 0;
}
