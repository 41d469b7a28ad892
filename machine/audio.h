// The audio mixer: the OPL3 FM chip, the PC speaker and the digitised voice
// clips become one interleaved stereo stream of signed 16-bit samples, left
// first. In a windowed run the mixing step is the host audio device's
// callback on the audio thread; headless runs call it on the main thread.
//
// The main thread produces (ring writes, clip hand-over, stop requests,
// volumes, the speaker's port 61h byte and channel 2 reload in g_io); the
// mixing step consumes. They share no lock: everything both sides touch is
// atomic, and the current clip, its position, the speaker phase and the chip
// belong to the mixing step alone. The mixing step never touches guest
// memory, the VGA or the CPU context.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "machine/opl_chip.h"
#include "machine/opl_path.h"
#include "machine/ports.h"
#include "machine/voice_clip.h"

constexpr int AUDIO_DEFAULT_RATE = 44100;
constexpr int AUDIO_DEVICE_FRAMES = 512;  // host buffer and mixing chunk
constexpr int AUDIO_FRAME_BYTES = 4;      // two signed 16-bit samples

// The write ring, the status byte and the two OPL write counters belong to
// the OPL register path (g_ring, g_opl_status, g_opl_writes,
// g_opl_writes_dropped); the mixer drains the ring into its chip.
struct AudioMixer {
    int32_t output_rate = AUDIO_DEFAULT_RATE;  // the chip's rate and the stream's
    opl3_chip chip;                            // g_chip
    int32_t chip_ready;                        // the chip has been reset for output_rate
    uint32_t device;                           // host audio device id; 0 when none is open
    // A windowed run whose device failed to open: nothing would ever mix, so
    // a started clip would never end. The main thread then runs the mixing
    // step itself at the real-time pace (audio_pace_without_device).
    int32_t paced;
    uint64_t paced_us;  // host time up to which the paced step has mixed
    // Nobody hears what is mixed (a headless run without an audio dump): the
    // FM chip's synthesis, by far the dearest part of a step, is skipped and
    // its share of the output is silence. Everything the guest can see goes
    // on as before: the chip takes its register writes, clips play to their
    // end at their own pace and the speaker's wave keeps its phase.
    int32_t unheard;

    VoiceClip *current_clip;                // owned by the mixing step
    std::atomic<VoiceClip *> pending_clip;  // hand-over slot
    uint64_t clip_position;                 // 32.32 fixed point
    std::atomic<int32_t> stop_request;
    // Nonzero while a clip is pending or playing. It counts the clips that
    // exist (handed over and not yet freed): each clip adds one before it is
    // published and takes its one away after it is dropped, so the count can
    // never read zero while a clip waits or sounds.
    std::atomic<int32_t> busy;
    uint32_t speaker_phase;  // its sign, as a signed value, is the wave's level

    std::atomic<int32_t> master_volume{100};  // 0-100 each, full at start
    std::atomic<int32_t> music_volume{100};
    std::atomic<int32_t> sfx_volume{100};
    std::atomic<int32_t> voice_volume{100};

    uint32_t voice_clips;                // written by the main thread only
    std::atomic<uint32_t> voice_frames;  // added once per mixing step
};

extern AudioMixer g_audio;

struct AudioStats {
    uint32_t opl_writes;
    uint32_t opl_writes_dropped;
    uint32_t voice_clips;
    uint32_t voice_frames;
};

// Opens the output (device flag nonzero) at the rate, 44100 when 0 or less.
// Returns 0, or -1 when the host audio or its device cannot start.
int audio_init(int rate, int open_device);
// Whether SDL_AUDIODRIVER names no audio driver SDL has (one name, or names
// SDL tries in turn, separated by commas), so that no device could open for
// that alone: 1 with `line` made what to say, the drivers SDL has that
// play sound and that the run goes on silent; 0 when the variable is unset,
// empty or names a driver SDL has.
struct PlatformLine;
int audio_driver_unknown(PlatformLine *line);
// Keeps the host's sound library (ALSA, which SDL loads on its own) from
// writing its own error lines to standard error, such as the eight it says
// on a machine without a sound card before the port's one line that the
// game runs silently. Only that library's error reports are dropped: they
// go to a handler of its own, so no line of the port's and no crash report
// can be lost. Does nothing where the library is not there. Called before
// audio_init.
void audio_quiet_sound_library();
void sdl_cb(void *userdata, uint8_t *stream, int bytes);
// The mixing step: frames stereo frames into out.
void audio_render(int16_t *out, int32_t frames);
void audio_pause(int paused);
void audio_shutdown();
int32_t audio_sample_rate();

void audio_set_master_volume(int value);
void audio_set_music_volume(int value);
void audio_set_sfx_volume(int value);
void audio_set_voice_volume(int value);
int audio_get_master_volume();
int audio_get_music_volume();
int audio_get_sfx_volume();
int audio_get_voice_volume();

AudioStats audio_stats();

// Main thread, windowed runs without a device only: mixes the time passed
// since the last call into a discarded buffer, at most a quarter second of
// it, so that clips end and the ring drains as if a device were playing.
void audio_pace_without_device();

// Test seam: the clock in microseconds that the pace above reads, so that a
// test drives the time it mixes and its figures cannot move with the
// machine's load; nullptr puts the host's back.
void audio_test_set_clock(uint64_t (*now_us)());

// The replacement-music player, an optional source the mixer asks once per
// step and lets fill each chunk (at most 512 frames) while a track plays.
int enhanced_music_is_playing();
void enhanced_music_render(int16_t *out, int frames);
