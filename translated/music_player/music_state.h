// The music player's state, laid out per program.
//
// The player keeps a small block in DGROUP at fixed distances from
// g_music_timer_installed, and separate variables in the program's far data
// segment whose offsets follow no common order: each program has its own
// MusicState record (music_state.inc) holding the DGROUP offset of the block
// and the far offset of every far variable. Every player routine takes its
// offsets from the record of its program; the DGROUP words through which a
// routine loads ES for the far variables are its own and stay in its copy row.
//
// Far pointers, far code pointers included, are stored offset word first.
// The track table (MusicTrack) is three parallel arrays of MUSIC_TRACKS
// entries; entry i of an array lies at its base + i × its width.
#pragma once

#include <cstdint>

#include "runtime/memory.h"

// A variable the program's build does not have (st1 has no g_music_fade,
// build B no g_music_midi_send).
constexpr uint16_t MUSIC_NONE = 0xFFFF;

// Entries of each track array: the most tracks any song can have here.
constexpr int MUSIC_TRACKS = 16;

// Builds of the player. All three use the same variables, except that build B
// has no g_music_midi_busy and no g_music_midi_send.
enum MusicBuild : uint8_t {
    MUSIC_SCENE,  // epil, ove, score, so, tit, vis2, vis4, vis5
    MUSIC_STAGE,  // st1 (every routine 2 bytes later), st2 ... st63
    MUSIC_B,      // jex2b, vis1
};

// MusicTrack: the far offsets of entry 0 of the three track arrays.
struct MusicTrack {
    uint16_t next_time;  // u32 per track: song time of its next event; 7FFFFFFFh once ended
    uint16_t pos;        // far pointer per track: its next unread song byte
    uint16_t status;     // u8 per track: its running status; 2Fh once ended
};

// MusicHandlers: far offsets of the three far code pointers that receive the
// song's events for the device in use.
struct MusicHandlers {
    uint16_t channel;  // g_music_channel_handler: every channel message
    uint16_t meta;     // g_music_meta_handler: every meta event (status FFh)
    uint16_t sysex;    // g_music_sysex_handler: the data of F0h and F7h
};

struct MusicState {
    const char *program;
    uint8_t build;             // MusicBuild
    uint16_t player_seg;       // the player's code segment (relative)
    uint16_t far_seg;          // FarDataSegment paragraph (relative)
    uint16_t timer_installed;  // DS offset of g_music_timer_installed; the DGROUP block around it
    // Far offsets in FarDataSegment:
    uint16_t playing;          // u8 g_music_playing
    uint16_t song_ended;       // u8 g_music_song_ended
    uint16_t song;             // far ptr g_music_song
    uint16_t repeat;           // u8 g_music_repeat
    uint16_t fade;             // u8 g_music_fade (MUSIC_NONE in st1)
    uint16_t device;           // u8 g_music_device
    uint16_t voice_mode;       // u8 g_voice_mode
    uint16_t cur_pos;          // far ptr g_music_cur_pos: the MusicTrack.pos entry being read
    uint16_t cur_status;       // far ptr g_music_cur_status: the MusicTrack.status entry being read
    uint16_t track_count;      // u16 g_music_track_count
    uint16_t division;         // u16 g_music_division
    MusicTrack track;
    uint16_t midi_out;         // far code ptr g_music_midi_out
    uint16_t midi_send;        // far code ptr g_music_midi_send (MUSIC_NONE in build B)
    MusicHandlers handlers;
    uint16_t fm_voice_level;   // u16 × 11 g_music_fm_voice_level
    uint16_t fade_level;       // u8 g_music_fade_level
    uint16_t channel_callback; // far code ptr g_music_channel_callback
};

// ---- the DGROUP block: DS offsets at fixed distances from g_music_timer_installed

inline uint16_t music_midi_busy(const MusicState *s) { return (uint16_t)(s->timer_installed - 0x0A); }  // u8, not in build B
inline uint16_t music_time(const MusicState *s) { return (uint16_t)(s->timer_installed - 0x08); }       // u32 g_music_time
inline uint16_t music_cur_track(const MusicState *s) { return (uint16_t)(s->timer_installed - 0x04); }  // u16 g_music_cur_track
inline uint16_t music_fade_step(const MusicState *s) { return (uint16_t)(s->timer_installed + 0x01); }  // u8
inline uint16_t music_channel_split(const MusicState *s) { return (uint16_t)(s->timer_installed + 0x02); }  // u8
inline bool music_has_midi_busy(const MusicState *s) { return s->build != MUSIC_B; }

// ---- the far data

inline uint16_t music_far_seg(const MusicState *s) { return rt_seg(s->far_seg); }
inline uint16_t music_track_next_time(const MusicState *s, unsigned i) { return (uint16_t)(s->track.next_time + 4 * i); }
inline uint16_t music_track_pos(const MusicState *s, unsigned i) { return (uint16_t)(s->track.pos + 4 * i); }
inline uint16_t music_track_status(const MusicState *s, unsigned i) { return (uint16_t)(s->track.status + i); }

// One record per program that links the player: music_state_tit and siblings.
#define MUSIC_STATE(prog, ...) extern const MusicState music_state_##prog;
#include "translated/music_player/music_state.inc"
#undef MUSIC_STATE

// Every record in the order of music_state.inc, ended by a row whose program is null.
extern const MusicState music_states[];

// The record of `program`, or null.
const MusicState *music_state_find(const char *program);
