// The audio mixer: the host audio device, the four volumes and the mixing
// step that turns the FM chip, the PC speaker and the voice clips into one
// stereo stream.
#include "machine/audio.h"

#include "machine/platform.h"
#include "machine/platform_file.h"

#include <SDL.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __linux__
#include <dlfcn.h>
#endif

AudioMixer g_audio{};

namespace {

// The PIT input clock as the speaker wave divides it.
constexpr uint32_t kPitClock = 1193182;
constexpr uint32_t kSpeakerMinReload = 60;
constexpr uint32_t kSpeakerMaxReload = 59659;
constexpr int32_t kSpeakerLevel = 2000;

inline int32_t scale(int32_t sample, int32_t volume) {
    return volume == 100 ? sample : sample * volume / 100;
}

inline int16_t clamp16(int32_t v) {
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

uint64_t steady_us() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The clock the main thread's pace reads: the host's, or a test's own.
uint64_t (*g_clock_us)() = steady_us;

uint64_t host_us() { return g_clock_us(); }

int clamp_volume(int value) { return value < 0 ? 0 : value > 100 ? 100 : value; }

// Drops the current clip.
void end_current_clip() {
    audio_voice_free(g_audio.current_clip);
    g_audio.current_clip = nullptr;
}

}  // namespace

#ifdef __linux__
namespace {
// The sound library's error handler, as the library declares it.
typedef void (*AlsaErrorHandler)(const char *file, int line, const char *function, int err, const char *fmt, ...);
void alsa_error_dropped(const char *, int, const char *, int, const char *, ...) {}
}  // namespace
#endif

void audio_quiet_sound_library() {
#ifdef __linux__
    static bool quiet;
    if (quiet) return;
    quiet = true;
    // Opened first here, and kept open: SDL's driver then loads this same
    // library, whose handler stays set for as long as the process runs.
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    typedef int (*SetHandler)(AlsaErrorHandler);
    const SetHandler set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(alsa_error_dropped);
#endif
}

// Whether SDL takes `name` (`len` characters) for one of its audio drivers:
// one it lists, or "pulse", the older name it keeps for pulseaudio.
static bool audio_driver_taken(const char *name, size_t len) {
    if (platform_driver_known(&PLATFORM_AUDIO_DRIVERS, name, len)) return true;
    return len == 5 && SDL_strncasecmp(name, "pulse", len) == 0 &&
           platform_driver_known(&PLATFORM_AUDIO_DRIVERS, "pulseaudio", 10);
}

int audio_driver_unknown(PlatformLine *line) {
    // SDL takes an empty value as none, and a list of names separated by
    // commas as the drivers to try in turn.
    const char *chosen = std::getenv("SDL_AUDIODRIVER");
    if (chosen == nullptr || chosen[0] == 0) return 0;
    for (const char *name = chosen; *name;) {
        const size_t len = std::strcspn(name, ",");
        if (len > 0 && audio_driver_taken(name, len)) return 0;
        name += len;
        if (*name == ',') ++name;
    }
    char drivers[256];
    platform_drivers_offered(&PLATFORM_AUDIO_DRIVERS, drivers, sizeof drivers);
    // The value as the user set it, spelled by its bytes, at most a path's
    // length of it, which no list of drivers comes near.
    platform_line_clear(line);
    platform_line_add(line,
                      "do2: SDL_AUDIODRIVER=%s names no audio driver this SDL has; unset it to let SDL choose one, "
                      "or set it to %s; the game runs silently\n",
                      platform_quoted(chosen, PATH_MAX), drivers);
    return 1;
}

int audio_init(int rate, int open_device) {
    if (g_audio.device != 0) audio_shutdown();  // never reset the chip under a running callback
    g_audio.paced = 0;
    if (rate <= 0) rate = AUDIO_DEFAULT_RATE;
    g_audio.output_rate = rate;
    OPL3_Reset(&g_audio.chip, (Bit32u)rate);
    g_audio.chip_ready = 1;
    audio_opl_reset();  // ring, status byte and the OPL write counters
    g_audio.speaker_phase = 0;
    g_audio.voice_clips = 0;
    g_audio.voice_frames.store(0);
    if (!open_device) return 0;

    // Until a device runs, the main thread keeps the clips moving.
    g_audio.paced = 1;
    g_audio.paced_us = host_us();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return -1;
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = AUDIO_DEVICE_FRAMES;
    want.callback = sdl_cb;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) return -1;
    if (have.freq > 0 && have.freq != rate) {
        // The callback is not running yet: the device starts paused.
        g_audio.output_rate = have.freq;
        OPL3_Reset(&g_audio.chip, (Bit32u)have.freq);
    }
    g_audio.device = dev;
    g_audio.paced = 0;
    SDL_PauseAudioDevice(dev, 0);
    return 0;
}

void sdl_cb(void *userdata, uint8_t *stream, int bytes) {
    (void)userdata;
    audio_render(reinterpret_cast<int16_t *>(stream), bytes / AUDIO_FRAME_BYTES);
}

void audio_render(int16_t *out, int32_t frames) {
    AudioMixer &m = g_audio;
    // A headless poll may mix before audio_init ever ran: the chip record is
    // only usable once reset.
    if (!m.chip_ready) {
        OPL3_Reset(&m.chip, (Bit32u)m.output_rate);
        m.chip_ready = 1;
    }
    audio_opl_drain(&m.chip);

    if (m.stop_request.exchange(0)) end_current_clip();
    VoiceClip *taken = m.pending_clip.exchange(nullptr);
    if (taken != nullptr) {
        end_current_clip();
        m.current_clip = taken;
        m.clip_position = 0;
    }

    const int32_t master = m.master_volume.load(std::memory_order_relaxed);
    const int32_t music = m.music_volume.load(std::memory_order_relaxed);
    const int32_t sfx = m.sfx_volume.load(std::memory_order_relaxed);
    const int32_t voice = m.voice_volume.load(std::memory_order_relaxed);
    const int replacement = enhanced_music_is_playing();
    const uint64_t rate = (uint64_t)m.output_rate;
    const uint64_t clip_step = m.current_clip ? ((uint64_t)m.current_clip->rate << 32) / rate : 0;
    if (frames <= 0) return;

    uint32_t voice_frames = 0;
    uint32_t last_reload = 0;  // the speaker step is worked out once per reload value
    uint32_t speaker_step = 0;
    int16_t music_buf[AUDIO_DEVICE_FRAMES * 2];
    for (int done = 0; done < frames;) {
        int chunk = frames - done < AUDIO_DEVICE_FRAMES ? frames - done : AUDIO_DEVICE_FRAMES;
        if (replacement) enhanced_music_render(music_buf, chunk);
        int16_t *o = out + (size_t)done * 2;
        for (int i = 0; i < chunk; ++i) {
            // The chip runs every frame so its time keeps pace with the output.
            Bit16s fm[2] = {0, 0};
            if (!m.unheard) OPL3_GenerateResampled(&m.chip, fm);
            int32_t ml = replacement ? music_buf[i * 2] : fm[0];
            int32_t mr = replacement ? music_buf[i * 2 + 1] : fm[1];
            ml = scale(ml, music);
            mr = scale(mr, music);

            int32_t v = 0;
            VoiceClip *clip = m.current_clip;
            if (clip != nullptr) {
                uint64_t index = m.clip_position >> 32;
                if (index < clip->length) {
                    v = scale(((int32_t)clip->data[index] - 128) * 128, voice);
                    m.clip_position += clip_step;
                    ++voice_frames;
                } else {
                    end_current_clip();
                }
            }

            int32_t s = 0;
            uint8_t gate = g_io.port61.load(std::memory_order_relaxed);
            uint32_t d = g_io.pit_reload[2].load(std::memory_order_relaxed);
            if ((gate & 3) != 3 || d < 2) {
                m.speaker_phase = 0;
            } else if (d >= kSpeakerMinReload && d <= kSpeakerMaxReload) {
                if (d != last_reload) {
                    last_reload = d;
                    speaker_step = (uint32_t)(((uint64_t)(kPitClock / d) << 32) / rate);
                }
                s = scale((int32_t)m.speaker_phase < 0 ? kSpeakerLevel : -kSpeakerLevel, sfx);
                m.speaker_phase += speaker_step;
            }

            o[i * 2] = clamp16(scale(v + ml + s, master));
            o[i * 2 + 1] = clamp16(scale(v + mr + s, master));
        }
        done += chunk;
    }
    if (voice_frames) m.voice_frames.fetch_add(voice_frames, std::memory_order_relaxed);
}

void audio_pace_without_device() {
    if (!g_audio.paced) return;
    uint64_t now = host_us();
    uint64_t elapsed = now - g_audio.paced_us;
    uint64_t frames = elapsed * (uint64_t)g_audio.output_rate / 1000000u;
    if (frames == 0) return;
    // Time up to the last whole frame counts as mixed; a long gap is dropped.
    g_audio.paced_us += frames * 1000000u / (uint64_t)g_audio.output_rate;
    uint64_t limit = (uint64_t)g_audio.output_rate / 4;
    if (frames > limit) {
        frames = limit;
        g_audio.paced_us = now;
    }
    int16_t discard[AUDIO_DEVICE_FRAMES * 2];
    while (frames > 0) {
        int32_t n = frames < (uint64_t)AUDIO_DEVICE_FRAMES ? (int32_t)frames : AUDIO_DEVICE_FRAMES;
        audio_render(discard, n);
        frames -= (uint64_t)n;
    }
}

void audio_test_set_clock(uint64_t (*now_us)()) { g_clock_us = now_us != nullptr ? now_us : steady_us; }

void audio_pause(int paused) {
    if (g_audio.device != 0) SDL_PauseAudioDevice(g_audio.device, paused ? 1 : 0);
}

void audio_shutdown() {
    if (g_audio.device != 0) SDL_CloseAudioDevice(g_audio.device);
    g_audio.device = 0;
    g_audio.paced = 0;
}

int32_t audio_sample_rate() { return g_audio.output_rate; }

void audio_set_master_volume(int value) { g_audio.master_volume.store(clamp_volume(value)); }
void audio_set_music_volume(int value) { g_audio.music_volume.store(clamp_volume(value)); }
void audio_set_sfx_volume(int value) { g_audio.sfx_volume.store(clamp_volume(value)); }
void audio_set_voice_volume(int value) { g_audio.voice_volume.store(clamp_volume(value)); }
int audio_get_master_volume() { return g_audio.master_volume.load(); }
int audio_get_music_volume() { return g_audio.music_volume.load(); }
int audio_get_sfx_volume() { return g_audio.sfx_volume.load(); }
int audio_get_voice_volume() { return g_audio.voice_volume.load(); }

AudioStats audio_stats() {
    AudioStats s;
    s.opl_writes = g_opl_writes;
    s.opl_writes_dropped = g_opl_writes_dropped;
    s.voice_clips = g_audio.voice_clips;
    s.voice_frames = g_audio.voice_frames.load();
    return s;
}
