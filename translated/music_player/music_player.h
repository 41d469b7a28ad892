// The song-reading routines of the music player: values their copy lists
// name. The player's state is described in music_state.h.
#pragma once

#include <cstdint>

#include "translated/music_player/music_state.h"

// Builds of the track chunk walk: where its four-byte reader lies and where
// its loop closes.
enum ChunkWalkBuild : uint8_t {
    CHUNK_WALK_PLAYER,    // reader 5Ah before the walk, loop closing at + 79h
    CHUNK_WALK_PROLOGUE,  // the prologue build: reader 6Ah before, loop closing at + 7Bh
    CHUNK_WALK_BONUS,     // the bonus build (jex2b, vis1): reader 5Eh before
    CHUNK_WALK_CODE,      // the code-entry build (pwd): reader 6Eh before, loop closing at + 7Bh
};

// Registers a reader or the tempo routine saves besides BP. The code-entry
// build (pwd) saves DI as well as SI: its push di moves every later
// instruction, and so every return offset and poll address, one byte on.
enum MusicSaves : uint8_t {
    MUSIC_SAVES_SI = 0,     // push si (the default of every other copy)
    MUSIC_SAVES_SI_DI = 1,  // push si / push di
};
inline unsigned music_saves_regs(uint8_t saves) { return saves == MUSIC_SAVES_SI_DI ? 3u : 1u; }

// Playback control (music_play.cpp, music_stop.cpp): one MIDI byte, AX, pushed
// and sent through g_music_midi_out, which is read afresh through the DGROUP
// word `word`; the call returns to the caller's segment at `ret_off`, and the
// caller's ADD SP, 2 follows. A pointer that leads to no registered routine
// (before the sound set-up has given it one) drops the byte.
struct CpuContext;
struct RecompAt;
void music_midi_byte(CpuContext *c, uint8_t *fl, const MusicState *ms, uint16_t word, RecompAt at, uint16_t ret_off);

// Playback control's loop counter: SI in the main builds, the frame word at
// BP-2 in the bonus build (jex2b, vis1): read, set, and INC with its flags.
struct MusicCounter {
    bool in_frame;
    uint16_t get(const CpuContext *c) const;
    void set(CpuContext *c, uint16_t v) const;
    void step(CpuContext *c, uint8_t *fl) const;
};

// Whether the event at a track position seg:off (its status byte, or its
// first data byte in `running_status`) lies whole in the song bytes the song
// reader loaded, with every byte the player's handlers read for it. False
// means the track has reached the end of its song and reads as ended; a
// position in a segment where no song was loaded is not bounded
// (music_song_end.cpp).
bool music_event_loaded(uint16_t seg, uint16_t off, uint8_t running_status);

// The event readers' test of every build, before they take the next event of
// a song's current track at seg:off: false where the event is not loaded
// whole (music_event_loaded). The song's bytes then end before the track
// does (a file cut in its last track, a track without its end-of-track
// event), and the song's file is named once, "ends before the end of a
// track; the track ends there", unless the read of a length its reader knows
// named it for its cut (song_started_cut) or a line of the player named it
// already in this program run (music_song_named).
bool music_track_loaded(uint16_t seg, uint16_t off, uint8_t running_status);

// Whether a line of the player (music_note_song) named the song it started
// already in this program run. What the song's reading meets after that
// line (a wait of more than a minute, a track that meets the end of the
// loaded bytes), most often once a repeating song has started over on the
// same bytes, is the damage that line named: it is not named again.
bool music_song_named();

// Whether a song's track count sets up a track: a count of 0, or of 8000h
// and more (negative in every signed test), sets up none. The event readers
// of every build then read the current track (track 0, whose table entries
// the loader never wrote) as at its end, so the song ends before its first
// event; the header loader names its file once (music_note_trackless): a
// count of 0 holds no track, one of 8000h and more counts more tracks than
// any song file can hold.
inline bool music_has_tracks(uint16_t count) { return (int16_t)count > 0; }
void music_note_trackless(uint16_t count);
// A song restarted that ends again before its first event, which its
// player then stops restarting: said once, unless it holds no track or a
// line of the player named it already in this program run (its header
// loader, the bound of a wait of more than a minute): one damage, one line.
// `count` is its track count.
void music_note_not_restarted(uint16_t count);

// A tick of the song the player started holds more than `bound` events, the
// most one call of the event reader (of either build) hands out; the rest
// wait for the next tick. Said as the song's line (music_note_song), once per
// song in a program run.
void music_note_tick_full(uint32_t bound);

// Whether the chunks of the song at seg:off, with the header length `header`
// and the track count `count` (at most MUSIC_TRACKS of them walked), fit the
// bytes the song reader loaded, walked as the loader walks them (the offset
// moves by the low word of length + 8): the header length leads into the
// file, each track's chunk header lies whole in it, and each track's length
// but the last leads, within the file, to the next chunk. No tag is read:
// whatever four bytes stand in a chunk's place, the chunk is taken as a
// track, as the loader takes it. The last track may run past the file (a
// song cut short): it ends where the loaded bytes end. Tracks counted beyond
// the last chunk, from the file's very end on, read as ended, as before. A
// song no reader recorded is not judged. False names the file and the length
// that does not fit, once; the loader then sets up no track, so the song is
// not played (music_song_end.cpp).
bool music_chunks_fit(uint16_t seg, uint16_t off, uint32_t header, uint16_t count);

// Whether the division of the song at seg:off (its header's word at song +
// 12, ticks a quarter note) is not 0. A division of 0 times no tick: every
// build's tempo routine then leaves the timer at its standard rate of about
// 18.2 interrupts a second, far below any song's pace. False names the file
// once; the loader then sets up no track, so the song is not played. Asked
// only of a song whose chunks fit (music_chunks_fit), so that the header's
// bytes are loaded; a song no reader recorded is not judged.
bool music_division_given(uint16_t seg, uint16_t off);

// "do2: song file <file> <what>" on standard error for the song the player
// started (song_started_name; "do2: a song <what>" where its file is not
// known), once per file and `what` in a program run; `what` is the fault,
// then "; " and the outcome. The line names the file: a short read of it
// that waits is not said too, its figures given after the fault instead
// ("holds track 1 of 1 cut short in its chunk header: it holds 20 bytes,
// fewer than its record of 41; the song is not played").
void music_note_song(const char *what);
