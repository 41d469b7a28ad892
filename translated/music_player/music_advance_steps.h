// The steps that the player's track advance (music_advance.cpp) and the
// prologue build's (music_prologue/music_pro_advance.cpp) share: closing the
// event just handled on the current track, the search for the track due
// next, and handing that track over. Each build names its places and the
// DGROUP word of each place of use in an AdvancePlaces.
#pragma once

#include <cstdint>

#include "translated/framework/recomp_family.h"

struct AdvancePlaces {
    uint16_t time, cur_track;  // DS offsets of g_music_time and g_music_cur_track
    uint16_t far_seg;          // FarDataSegment paragraph (absolute)
    // Far offsets: g_music_cur_pos, g_music_cur_status, MusicTrack.next_time,
    // MusicTrack.status, MusicTrack.pos, g_music_track_count.
    uint16_t cur_pos, cur_status, next_time, status, pos, track_count;
    // DGROUP words: g_music_cur_status, g_music_cur_pos, the track times while
    // closing and searching, the track times while handing over, the track
    // statuses, g_music_track_count.
    uint16_t w_cur_status, w_cur_pos, w_time, w_time_last, w_status, w_count;
};

// The end-of-track mark of a track's status byte.
constexpr uint8_t MUSIC_TRACK_ENDED = 0x2F;

// Closes the event just handled: a track whose status is the end mark is
// parked at 7FFFFFFFh; any other gets its next delta time, read by the
// variable-length reader at `reader` of the copy's segment (returning to
// entry + ret_reader), added to its time. The reader's value stays in the
// frame's [BP-4], [BP-2].
void music_advance_close(CpuContext *c, uint8_t *fl, const AdvancePlaces &p, RecompAt at, uint16_t reader,
                         uint16_t ret_reader);

// The search: DI = the live track whose next event comes first (signed
// times, a tie keeps the lower track, track 0 the starting choice whatever
// its status); SI counts, the loop polls at entry + loop.
void music_advance_search(CpuContext *c, uint8_t *fl, const AdvancePlaces &p, RecompAt at, uint16_t loop);

// Flags and AL of the test whether track DI has ended too.
void music_advance_test_chosen(CpuContext *c, uint8_t *fl, const AdvancePlaces &p);

// Whether the wait for track DI's next event lies beyond any song: the low
// word of its time less g_music_time (the ticks the event reader passes on,
// one timer interrupt each) makes more than a minute at the timer's rate in
// force (a damaged delta time that runs on into the bytes after it reads as
// many minutes). The song's file is then named once, and the caller ends the
// song there as its end would. No register or flag changes.
bool music_advance_beyond(const CpuContext *c, const AdvancePlaces &p);

// Hands track DI over: [BP-4], [BP-2] = its time less g_music_time, which
// becomes its time; g_music_cur_pos, g_music_cur_status and
// g_music_cur_track designate it; DX:AX = the wait.
void music_advance_hand_over(CpuContext *c, uint8_t *fl, const AdvancePlaces &p);
