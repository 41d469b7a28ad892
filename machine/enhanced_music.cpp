// The replacement-music player: track lookup, start and stop on the main
// thread, rendering on the audio thread.
#include "machine/enhanced_music.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include "machine/audio.h"
#include "machine/platform_read.h"

EnhancedMusicState g_enhanced_music = {{nullptr}, "enhanced_music", 1, {ENHANCED_MUSIC_NONE},
                                       nullptr, nullptr, nullptr, 0, 0};

const char *const g_enhanced_music_names[ENHANCED_MUSIC_TRACKS] = {
    "intro",  "title",  "stage1", "boss",        "stage2",      "stage3",
    "stage4", "stage5", "stage6", "ending",      "gameover",    nullptr,
    "title",  "stage_clear", "stage_clear", "stage_clear", nullptr, "intro",
};

namespace {

constexpr int kFolders = 3;
constexpr int kOggFramesPerDecode = 1024;
// Silence after a WAV track's samples pushes the converter's tail out.
constexpr size_t kWavTailBytes = 32768;

// The folders searched, in order; an empty one is skipped.
const char *folder_at(int i) {
    switch (i) {
    case 0: return g_enhanced_music.folder;
    case 1: return "enhanced_music";
    default: return "jex-mivane/enhanced_music";
    }
}

const char *const kFirstTracks[] = {
    "title.ogg",    "title.wav",   "stage1.ogg", "stage1.wav", "intro.ogg", "intro.wav",
    "track_01.ogg", "track_01.wav", "track01.ogg", "track01.wav", "01.ogg",   "01.wav",
};

// The numbered names of a track, each tried with ".ogg" and then ".wav".
const char *const kNumbered[] = {
    "%s/track_%02d.%s", "%s/track%02d.%s", "%s/track_%d.%s",
    "%s/track%d.%s",    "%s/%02d.%s",      "%s/%d.%s",
};

// Whether a track file is there to be played: a regular file that opens.
bool opens(const char *path) {
    FILE *f = platform_read_open(path, "rb", 0, nullptr);
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// A path that does not fit is not tried: it would be another file's name.
bool fits(int n) { return n >= 0 && n < ENHANCED_MUSIC_PATH_MAX; }

bool try_named(const char *folder, const char *name, char *path) {
    const char *const exts[] = {"ogg", "wav"};
    for (const char *ext : exts) {
        if (fits(std::snprintf(path, ENHANCED_MUSIC_PATH_MAX, "%s/%s.%s", folder, name, ext)) &&
            opens(path))
            return true;
    }
    return false;
}

bool try_numbered(const char *folder, int number, char *path) {
    const char *const exts[] = {"ogg", "wav"};
    for (const char *ext : exts) {
        for (const char *form : kNumbered) {
            if (fits(std::snprintf(path, ENHANCED_MUSIC_PATH_MAX, form, folder, number, ext)) &&
                opens(path))
                return true;
        }
    }
    return false;
}

// A name becomes "<folder>/<name>.ogg": a separator in it could reach
// outside the music folders.
bool safe_name(const char *name) {
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr;
}

// True when path names a file inside one of the music folders (links
// resolved), so that no outside text picks a file elsewhere.
bool in_music_folder(const char *path) {
    char real_path[PATH_MAX];
    char real_folder[PATH_MAX];
    if (realpath(path, real_path) == nullptr) return false;
    for (int i = 0; i < kFolders; ++i) {
        const char *folder = folder_at(i);
        if (folder[0] == '\0' || realpath(folder, real_folder) == nullptr) continue;
        size_t n = std::strlen(real_folder);
        if (std::strncmp(real_path, real_folder, n) == 0 && real_path[n] == '/') return true;
    }
    return false;
}

void ensure_mutex() {
    if (g_enhanced_music.mutex.load() == nullptr) g_enhanced_music.mutex.store(SDL_CreateMutex());
}

// The prepared track that a start swaps in.
struct Track {
    int32_t mode;
    stb_vorbis *decoder;
    SDL_AudioStream *stream;
    int16_t *wav_samples;
    uint32_t wav_frames;
};

void free_track(Track *t) {
    if (t->decoder) stb_vorbis_close(t->decoder);
    if (t->stream) SDL_FreeAudioStream(t->stream);
    std::free(t->wav_samples);
    *t = Track{};
}

// Caller holds the mutex.
void stop_locked() {
    EnhancedMusicState &m = g_enhanced_music;
    m.mode.store(ENHANCED_MUSIC_NONE);
    Track t = {ENHANCED_MUSIC_NONE, m.decoder, m.stream, m.wav_samples, m.wav_frames};
    free_track(&t);
    m.decoder = nullptr;
    m.stream = nullptr;
    m.wav_samples = nullptr;
    m.wav_frames = 0;
    m.wav_position = 0;
}

int32_t output_rate() {
    int32_t rate = audio_sample_rate();
    return rate > 0 ? rate : AUDIO_DEFAULT_RATE;
}

bool open_ogg(const char *path, Track *t) {
    PlatformReadInfo file;
    FILE *f = platform_read_open(path, "rb", 0, &file);
    if (f == nullptr) return false;
    const long long len = file.size;
    if (len <= 0 || len > (long long)UINT_MAX) {
        std::fclose(f);
        return false;
    }
    int error = 0;
    stb_vorbis *v = stb_vorbis_open_file_section(f, 1, &error, nullptr, (unsigned)len);
    if (v == nullptr) return false;  // the decoder has closed the file
    stb_vorbis_info info = stb_vorbis_get_info(v);
    // The decoder gives stereo frames at the file's rate.
    SDL_AudioStream *s =
        SDL_NewAudioStream(AUDIO_S16SYS, 2, (int)info.sample_rate, AUDIO_S16SYS, 2, output_rate());
    if (s == nullptr) {
        stb_vorbis_close(v);
        return false;
    }
    t->mode = ENHANCED_MUSIC_OGG;
    t->decoder = v;
    t->stream = s;
    return true;
}

// Converts a whole WAV track to the mixer's rate and stereo S16 frames. The
// converter holds back a tail for its resampler that a flush does not
// always give out, so silence follows the samples and the result is cut to
// the frame count the rate ratio gives.
bool load_wav(const char *path, Track *t) {
    // Read whole through the host file layer (a regular file of at most
    // PLATFORM_READ_MAX), then parsed from memory.
    PlatformReadInfo info;
    FILE *f = platform_read_open(path, "rb", PLATFORM_READ_MAX, &info);
    if (f == nullptr) return false;
    const size_t size = (size_t)info.size;
    uint8_t *file = static_cast<uint8_t *>(std::malloc(size > 0 ? size : 1));
    const bool read = file != nullptr && std::fread(file, 1, size, f) == size;
    std::fclose(f);
    SDL_AudioSpec spec;
    Uint8 *buf = nullptr;
    Uint32 len = 0;
    SDL_RWops *rw = read ? SDL_RWFromConstMem(file, (int)size) : nullptr;
    const bool loaded = rw != nullptr && SDL_LoadWAV_RW(rw, 1, &spec, &buf, &len) != nullptr;
    std::free(file);
    if (!loaded) return false;
    const Uint32 frame = (Uint32)(SDL_AUDIO_BITSIZE(spec.format) / 8) * spec.channels;
    const uint64_t in_frames = frame && spec.freq > 0 ? len / frame : 0;
    const uint64_t want = in_frames * (uint64_t)output_rate() / (uint64_t)(spec.freq > 0 ? spec.freq : 1);
    bool ok = false;
    SDL_AudioStream *s = want > 0 && want * 4 <= (uint64_t)INT_MAX
                             ? SDL_NewAudioStream(spec.format, spec.channels, spec.freq, AUDIO_S16SYS, 2,
                                                  output_rate())
                             : nullptr;
    int16_t *out = s ? static_cast<int16_t *>(std::malloc((size_t)want * 4)) : nullptr;
    if (out != nullptr && SDL_AudioStreamPut(s, buf, (int)(in_frames * frame)) == 0) {
        Uint8 silence[kWavTailBytes];
        std::memset(silence, spec.format == AUDIO_U8 ? 0x80 : 0, sizeof silence);
        const Uint32 tail = (Uint32)(sizeof silence / frame) * frame;
        uint64_t got = 0;
        bool tail_sent = false;
        while (got < want * 4) {
            int r = SDL_AudioStreamGet(s, reinterpret_cast<uint8_t *>(out) + got, (int)(want * 4 - got));
            if (r < 0) break;
            got += (uint64_t)r;
            if (r > 0 || got >= want * 4) continue;
            if (tail_sent) break;
            if (SDL_AudioStreamPut(s, silence, (int)tail) != 0) break;
            SDL_AudioStreamFlush(s);
            tail_sent = true;
        }
        if (got == want * 4) {
            t->mode = ENHANCED_MUSIC_WAV;
            t->wav_samples = out;
            t->wav_frames = (uint32_t)want;
            out = nullptr;
            ok = true;
        }
    }
    std::free(out);
    if (s) SDL_FreeAudioStream(s);
    SDL_FreeWAV(buf);
    return ok;
}

bool has_suffix(const char *path, const char *suffix) {
    size_t n = std::strlen(path);
    return n > 4 && SDL_strcasecmp(path + n - 4, suffix) == 0;
}

// Prepares the track outside the mutex, so that the audio thread never
// waits on a file being read and converted, then swaps it in.
int start_file(const char *path) {
    Track t = {};
    bool ok = false;
    if (has_suffix(path, ".ogg"))
        ok = open_ogg(path, &t);
    else if (has_suffix(path, ".wav"))
        ok = load_wav(path, &t);
    SDL_mutex *mutex = g_enhanced_music.mutex.load();
    if (mutex == nullptr) {  // no mutex could be made: nothing may play
        free_track(&t);
        return 0;
    }
    SDL_LockMutex(mutex);
    stop_locked();
    if (ok) {
        EnhancedMusicState &m = g_enhanced_music;
        m.decoder = t.decoder;
        m.stream = t.stream;
        m.wav_samples = t.wav_samples;
        m.wav_frames = t.wav_frames;
        m.wav_position = 0;
        m.mode.store(t.mode);
    }
    SDL_UnlockMutex(mutex);
    return ok ? 1 : 0;
}

void zero(int16_t *out, int frames) { std::memset(out, 0, (size_t)frames * 4); }

// Caller holds the mutex. Decodes until the output is full; at the end of
// the stream the decoder starts over, so the track loops without a gap.
void render_ogg(int16_t *out, int frames) {
    EnhancedMusicState &m = g_enhanced_music;
    uint8_t *dst = reinterpret_cast<uint8_t *>(out);
    const int want = frames * 4;
    int got = 0;
    bool flushed = false;
    int16_t decoded[kOggFramesPerDecode * 2];
    while (got < want) {
        int r = SDL_AudioStreamGet(m.stream, dst + got, want - got);
        if (r < 0) break;
        got += r;
        if (got >= want) break;
        int n = stb_vorbis_get_samples_short_interleaved(m.decoder, 2, decoded, kOggFramesPerDecode * 2);
        if (n == 0) {
            stb_vorbis_seek_start(m.decoder);
            n = stb_vorbis_get_samples_short_interleaved(m.decoder, 2, decoded, kOggFramesPerDecode * 2);
        }
        if (n == 0) {
            // Nothing to decode even from the start: what the converter
            // still holds, then silence.
            if (flushed) break;
            SDL_AudioStreamFlush(m.stream);
            flushed = true;
            continue;
        }
        if (SDL_AudioStreamPut(m.stream, decoded, n * 4) != 0) break;
    }
    got -= got % 4;
    std::memset(dst + got, 0, (size_t)(want - got));
}

// Caller holds the mutex.
void render_wav(int16_t *out, int frames) {
    EnhancedMusicState &m = g_enhanced_music;
    uint32_t pos = m.wav_position;
    for (int i = 0; i < frames;) {
        if (pos >= m.wav_frames) pos = 0;
        uint32_t run = m.wav_frames - pos;
        if (run > (uint32_t)(frames - i)) run = (uint32_t)(frames - i);
        std::memcpy(out + (size_t)i * 2, m.wav_samples + (size_t)pos * 2, (size_t)run * 4);
        pos += run;
        i += (int)run;
    }
    m.wav_position = pos >= m.wav_frames ? 0 : pos;
}

}  // namespace

void enhanced_music_init(const char *folder) {
    ensure_mutex();
    if (folder == nullptr || folder[0] == '\0') return;
    if (std::strlen(folder) >= sizeof g_enhanced_music.folder) return;  // never a cut name
    std::strcpy(g_enhanced_music.folder, folder);
}

void enhanced_music_set_enabled(int flag) {
    g_enhanced_music.enabled = flag;
    if (flag == 0) enhanced_music_stop();
}

int enhanced_music_is_enabled() { return g_enhanced_music.enabled; }

void enhanced_music_stop() {
    SDL_mutex *mutex = g_enhanced_music.mutex.load();
    if (mutex == nullptr) return;
    SDL_LockMutex(mutex);
    stop_locked();
    SDL_UnlockMutex(mutex);
}

int enhanced_music_has_tracks(const char *folder) {
    if (folder == nullptr) folder = g_enhanced_music.folder;
    char path[ENHANCED_MUSIC_PATH_MAX];
    for (const char *name : kFirstTracks) {
        if (fits(std::snprintf(path, sizeof path, "%s/%s", folder, name)) && opens(path)) return 1;
    }
    return 0;
}

int find_track_file(int number, const char *name, char *path) {
    if (name == nullptr && number >= 0 && number < ENHANCED_MUSIC_TRACKS)
        name = g_enhanced_music_names[number];
    if (name != nullptr && !safe_name(name)) return 0;
    for (int i = 0; i < kFolders; ++i) {
        const char *folder = folder_at(i);
        if (folder[0] == '\0') continue;
        if (number < 0) {
            if (name != nullptr && try_named(folder, name, path)) return 1;
            continue;
        }
        if (name != nullptr && try_named(folder, name, path)) return 1;
        if (try_numbered(folder, number, path)) return 1;
    }
    return 0;
}

int enhanced_music_play_track(int number) {
    if (!g_enhanced_music.enabled) return 0;
    char path[ENHANCED_MUSIC_PATH_MAX];
    if (!find_track_file(number, nullptr, path)) {
        enhanced_music_stop();
        return 0;
    }
    return enhanced_music_play_name(path);
}

int enhanced_music_play_name(const char *path_or_name) {
    if (!g_enhanced_music.enabled || path_or_name == nullptr) return 0;
    ensure_mutex();
    char path[ENHANCED_MUSIC_PATH_MAX];
    const bool direct = std::strlen(path_or_name) < sizeof path && opens(path_or_name) &&
                        in_music_folder(path_or_name);
    if (direct) {
        std::strcpy(path, path_or_name);
    } else if (!find_track_file(-1, path_or_name, path)) {
        enhanced_music_stop();
        return 0;
    }
    return start_file(path);
}

int enhanced_music_is_playing() { return g_enhanced_music.mode.load() != ENHANCED_MUSIC_NONE; }

void enhanced_music_render(int16_t *out, int frames) {
    if (frames <= 0) return;
    SDL_mutex *mutex = g_enhanced_music.mutex.load();
    if (mutex == nullptr || g_enhanced_music.mode.load() == ENHANCED_MUSIC_NONE) {
        zero(out, frames);
        return;
    }
    SDL_LockMutex(mutex);
    switch (g_enhanced_music.mode.load()) {
    case ENHANCED_MUSIC_OGG: render_ogg(out, frames); break;
    case ENHANCED_MUSIC_WAV: render_wav(out, frames); break;
    default: zero(out, frames); break;
    }
    SDL_UnlockMutex(mutex);
}

void enhanced_music_shutdown() {
    enhanced_music_stop();
    // The callback runs under the device lock: holding it, no render can be
    // using the mutex while it goes away.
    const SDL_AudioDeviceID device = g_audio.device;
    if (device != 0) SDL_LockAudioDevice(device);
    SDL_mutex *mutex = g_enhanced_music.mutex.exchange(nullptr);
    if (device != 0) SDL_UnlockAudioDevice(device);
    if (mutex != nullptr) SDL_DestroyMutex(mutex);
}
