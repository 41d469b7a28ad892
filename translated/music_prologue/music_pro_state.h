// The prologue programs' music player state, laid out per program.
//
// The prologue build keeps its variables at places of their own in each
// program: most in the program's far data segment, a few in DGROUP. Each
// program has one MusicProState record (music_pro_state.inc) naming every
// place, and the DGROUP words through which the player's routines load ES for
// the far variables. Each routine takes the word of its own place of use
// (MusicProWord): two routines that reach one variable through different words
// keep doing so, even where the words hold the same paragraph.
//
// The code-entry program carries a few of these routines: its record gives
// only the places and words they use; the others are MUSIC_NONE.
//
// Far pointers are stored offset word first. The track table is three
// parallel arrays of MUSIC_TRACKS entries (track_pos far pointers,
// MusicTrack.next_time 32-bit times, g_music_track_status bytes).
#pragma once

#include <cstdint>

#include "runtime/memory.h"
#include "translated/music_player/music_state.h"

// The DGROUP paragraph words of the player, in their order in DGROUP; each
// names the routine that loads it and the far variable it reaches.
enum MusicProWord : uint8_t {
    MPW_TIMER_MIDI_OUT,       // timer installation, play, stop and reset, external handlers: g_music_midi_out
    MPW_PLAY_SONG,            // play: g_music_song
    MPW_CUR_POS,              // number reader, loader, start playback, track advance, handlers: g_music_cur_pos
    MPW_LOAD_TRACK_COUNT,     // loader: g_music_track_count
    MPW_LOAD_DIVISION,        // loader: g_music_division
    MPW_LOAD_TRACK_TIME,      // loader: MusicTrack.next_time
    MPW_LOAD_TRACK_STATUS,    // loader: g_music_track_status
    MPW_LOAD_TRACK_COUNT_2,   // loader, second place: g_music_track_count
    MPW_CUR_STATUS,           // start playback, track advance, meta handler: g_music_cur_status
    MPW_START_SONG_ENDED,          // start playback: g_music_song_ended
    MPW_PLAYING,              // start playback, stop and reset: g_music_playing
    MPW_STOP_DEVICE,          // stop and reset: g_music_device
    MPW_STOP_VOICE_NOTE,      // stop and reset: g_fm_voice_note
    MPW_ADV_TRACK_TIME,       // track advance: MusicTrack.next_time
    MPW_ADV_TRACK_STATUS,     // track advance: g_music_track_status
    MPW_ADV_TRACK_COUNT,      // track advance: g_music_track_count
    MPW_ADV_REPEAT,           // track advance: g_music_repeat
    MPW_ADV_SONG,             // track advance: g_music_song
    MPW_ADV_SONG_ENDED,            // track advance: g_music_song_ended
    MPW_ADV_TRACK_TIME_2,     // track advance, second place: MusicTrack.next_time
    MPW_FM_VOICE_NOTE,        // FM voice allocation and FM channel handler: g_fm_voice_note
    MPW_SPK_VOICE_BEND,       // speaker voice: g_fm_voice_bend
    MPW_SPK_BEND_RANGE,       // speaker voice: g_fm_bend_range (the word holds DGROUP's own paragraph)
    MPW_META_DIVISION,        // meta-event handler: g_music_division
    MPW_TICK_PLAYING,         // tick entry: g_music_playing
    MPW_TICK_CUR_STATUS,      // music tick: g_music_cur_status
    MPW_TICK_DATA_HANDLER,    // music tick: g_music_data_handler
    MPW_TICK_META_HANDLER,    // music tick: g_music_meta_handler
    MPW_TICK_CHANNEL_HANDLER, // music tick: g_music_channel_handler
    MPW_TICK_SONG_ENDED,           // music tick: g_music_song_ended
    MPW_EXT_VELOCITY_CUT,     // external channel handler: g_music_velocity_cut
    MPW_EXT_VELOCITY_CUT_ON,  // external channel handler: g_music_velocity_cut_on
    MPW_EXT_CUR_STATUS,       // external meta-event handler: g_music_cur_status
    MPW_EXT_DIVISION,         // external meta-event handler: g_music_division
    MPW_SETUP_VOICE_STATE,    // sound-system set-up: g_voice_driver_state
    MPW_SETUP_DEVICE,         // sound-system set-up: g_music_device
    MPW_SETUP_CHANNEL_HANDLER,// sound-system set-up: g_music_channel_handler
    MPW_SETUP_META_HANDLER,   // sound-system set-up: g_music_meta_handler
    MPW_SETUP_DATA_HANDLER,   // sound-system set-up: g_music_data_handler
    MPW_COUNT
};

struct MusicProState {
    const char *program;
    uint16_t player_seg;  // the player's code segment (relative)
    uint16_t far_seg;     // FarDataSegment paragraph (relative)
    // Far offsets in FarDataSegment:
    // u8 g_music_velocity_cut_on: far 0000h in every prologue program, the
    // first byte of the far data segment, in pro3 and pro4 as in pro1 and
    // pro2; the byte after it switches nothing
    uint16_t velocity_cut_on;
    uint16_t playing;          // u8 g_music_playing
    uint16_t song;             // far ptr g_music_song
    uint16_t midi_out;         // far code ptr g_music_midi_out
    uint16_t repeat;           // u8 g_music_repeat
    uint16_t track_status;     // u8 x 16 g_music_track_status
    uint16_t song_ended;       // u8 g_music_song_ended
    uint16_t fm_voice_bend;    // u16 per FM voice g_fm_voice_bend
    uint16_t track_count;      // s16 g_music_track_count
    uint16_t meta_handler;     // far code ptr g_music_meta_handler
    uint16_t cur_pos;          // far ptr g_music_cur_pos: the track_pos entry being read
    uint16_t channel_handler;  // far code ptr g_music_channel_handler
    uint16_t fm_voice_note;    // u16 x 11 g_fm_voice_note
    uint16_t next_time;        // u32 x 16 MusicTrack.next_time: song time of the next event; 7FFFFFFFh once ended
    uint16_t device;           // u8 g_music_device
    uint16_t data_handler;     // far code ptr g_music_data_handler
    uint16_t velocity_cut;     // u8 g_music_velocity_cut
    uint16_t track_pos;        // far ptr x 16 g_music_track_pos
    uint16_t division;         // u16 g_music_division
    uint16_t cur_status;       // far ptr g_music_cur_status: the track_status entry being read
    uint16_t voice_state;      // u8 g_voice_driver_state
    // DS offsets in DGROUP:
    uint16_t time;             // u32 g_music_time: song time of the event last made due
    uint16_t cur_track;        // u16 g_music_cur_track
    uint16_t timer_installed;  // u8 g_music_timer_installed
    uint16_t speaker_freq;     // u16 x 12 g_music_speaker_freq
    uint16_t class_length;     // u16 x 7 g_music_class_length
    uint16_t bend_range;       // u16 g_fm_bend_range
    uint16_t word[MPW_COUNT];  // the DGROUP paragraph words, MusicProWord order
};

// One record per program that links the prologue build: music_pro_state_pro1 and siblings.
#define MUSIC_PRO_STATE(prog, ...) extern const MusicProState music_pro_state_##prog;
#include "translated/music_prologue/music_pro_state.inc"
#undef MUSIC_PRO_STATE

// Every record in the order of music_pro_state.inc, ended by a row whose program is null.
extern const MusicProState music_pro_states[];

// The record of `program`, or null.
const MusicProState *music_pro_state_find(const char *program);

inline uint16_t music_pro_far_seg(const MusicProState *s) { return rt_seg(s->far_seg); }
inline uint16_t music_pro_next_time(const MusicProState *s, unsigned i) { return (uint16_t)(s->next_time + 4 * i); }
inline uint16_t music_pro_track_pos(const MusicProState *s, unsigned i) { return (uint16_t)(s->track_pos + 4 * i); }
inline uint16_t music_pro_track_status(const MusicProState *s, unsigned i) { return (uint16_t)(s->track_status + i); }
