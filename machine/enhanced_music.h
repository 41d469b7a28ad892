// The replacement-music player: recorded tracks (Ogg Vorbis or WAV) that,
// while one plays, take the place of the FM chip's output in the mix. Tracks
// are found by name or by a track number 0-17 in up to three folders and
// loop without a gap. No part of the game starts a track; the mixer still
// asks at every step whether one plays.
//
// Play and stop requests come from the main thread, rendering from the audio
// thread; a mutex serialises them. Whether a track plays is an atomic the
// mixer reads without the mutex: a stale answer mixes at most one chunk of
// zeros or of FM.
//
// Every track is converted to the mixer's output rate and to interleaved
// stereo signed 16-bit frames when it starts, so a track recorded at another
// rate plays at its own speed.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

struct stb_vorbis;

constexpr int ENHANCED_MUSIC_PATH_MAX = 512;  // folder and path texts: at most 511 characters
constexpr int ENHANCED_MUSIC_TRACKS = 18;

enum : int32_t {
    ENHANCED_MUSIC_NONE = 0,
    ENHANCED_MUSIC_OGG = 1,  // an Ogg Vorbis stream decoded as it plays
    ENHANCED_MUSIC_WAV = 2,  // a WAV track converted whole when it starts
};

struct EnhancedMusicState {
    std::atomic<SDL_mutex *> mutex;         // created on first use; guards what follows
    char folder[ENHANCED_MUSIC_PATH_MAX];   // the first folder searched (main thread)
    int32_t enabled;                        // when 0 nothing new plays (main thread)
    std::atomic<int32_t> mode;              // ENHANCED_MUSIC_*
    stb_vorbis *decoder;                    // mode 1; owns its file
    SDL_AudioStream *stream;                // mode 1: the track's rate and channels to the mixer's
    int16_t *wav_samples;                   // mode 2: interleaved stereo, owned
    uint32_t wav_frames;
    uint32_t wav_position;                  // next frame to play
};

extern EnhancedMusicState g_enhanced_music;

// Track names by number; null where a track has numbered names only.
extern const char *const g_enhanced_music_names[ENHANCED_MUSIC_TRACKS];

// Creates the mutex when there is none; a non-empty folder that fits
// replaces the music folder.
void enhanced_music_init(const char *folder);
void enhanced_music_set_enabled(int flag);  // 0 also stops the track
int enhanced_music_is_enabled();
void enhanced_music_stop();
// 1 when the folder (null: the music folder) holds one of the usual first
// tracks.
int enhanced_music_has_tracks(const char *folder);
// Plays track `number`; 0 when disabled or when no file is found (the
// current track is then stopped).
int enhanced_music_play_track(int number);
// Finds the file of a track by number and/or name. path receives
// ENHANCED_MUSIC_PATH_MAX bytes. Returns 1 with the path when a file opens
// for reading, else 0. A name that holds a path separator is never looked
// up, so the path cannot leave the music folders.
int find_track_file(int number, const char *name, char *path);
// Plays a file: a path inside one of the music folders, or a track name
// looked up in them. Returns 1 when a track now plays.
int enhanced_music_play_name(const char *path_or_name);
int enhanced_music_is_playing();
// Audio thread: fills frames interleaved stereo frames (the mixer asks for
// at most 512 at a time); zeros when no track plays.
void enhanced_music_render(int16_t *out, int frames);
// Stops the track and destroys the mutex. Call it after the audio device has
// stopped; should the device still run, its callback is held off meanwhile.
void enhanced_music_shutdown();
