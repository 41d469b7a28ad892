// The MusicState records of music_state.inc.
#include "translated/music_player/music_state.h"

#include <cstring>

// Expands one row list twice: into a named constant record per program, then into a table of
// copies searched by program name. The initialiser is positional, so its order must follow the
// fields of MusicState, inner braces included.
#define MUSIC_STATE(prog, build, seg, far, timer, playing, ended, song, repeat, fade, device, voice, cur_pos,   \
                    cur_status, count, division, next_time, pos, status, midi_out, midi_send, channel, meta,    \
                    sysex, fm_level, fade_level, callback)                                                      \
    const MusicState music_state_##prog = {#prog,      build,     seg,     far,     timer,      playing,       \
                                           ended,      song,      repeat,  fade,    device,     voice,         \
                                           cur_pos,    cur_status, count,  division, {next_time, pos, status}, \
                                           midi_out,   midi_send, {channel, meta, sysex}, fm_level, fade_level, \
                                           callback};
#include "translated/music_player/music_state.inc"
#undef MUSIC_STATE

// Elements are copies, so a pointer from music_state_find differs from the address of the named
// record. The empty last row is what ends that search.
const MusicState music_states[] = {
#define MUSIC_STATE(prog, ...) music_state_##prog,
#include "translated/music_player/music_state.inc"
#undef MUSIC_STATE
    {},
};

const MusicState *music_state_find(const char *program) {
    // A null name must not reach strcmp, whose behaviour would then be undefined.
    if (!program) return nullptr;
    for (const MusicState *s = music_states; s->program; ++s)
        if (std::strcmp(s->program, program) == 0) return s;
    return nullptr;
}
