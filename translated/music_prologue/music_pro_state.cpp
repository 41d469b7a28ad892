// The MusicProState records of music_pro_state.inc.
#include "translated/music_prologue/music_pro_state.h"

#include <cstring>

// Expands one record list twice, into a named constant per program and into a table of copies that
// the lookup scans by name.
#define MUSIC_PRO_STATE(prog, ...) const MusicProState music_pro_state_##prog = {#prog, __VA_ARGS__};
#include "translated/music_prologue/music_pro_state.inc"
#undef MUSIC_PRO_STATE

const MusicProState music_pro_states[] = {
#define MUSIC_PRO_STATE(prog, ...) music_pro_state_##prog,
#include "translated/music_prologue/music_pro_state.inc"
#undef MUSIC_PRO_STATE
    {},
};

// A match points into the table, so its address differs from that of the program's named record.
const MusicProState *music_pro_state_find(const char *program) {
    if (!program) return nullptr;
    for (const MusicProState *s = music_pro_states; s->program; ++s)
        if (std::strcmp(s->program, program) == 0) return s;
    return nullptr;
}
