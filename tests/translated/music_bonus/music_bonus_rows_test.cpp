// Every routine of the bonus build's player segment, in both programs that
// link it: registered under its name at its key, one row each, and every
// routine the build's bodies call or store at its fixed offset among them.
#include <gtest/gtest.h>

#include "tests/translated/music_bonus/music_bonus_fixture.h"

namespace {

using namespace bonus;

// The player segment's routines, the same offsets in both programs.
constexpr uint16_t kRoutines[] = {
    TIMER_HOOK, PLAY,    0x00B4, READ16,    READ32,        CHUNK_WALK,  VLQ,         HEADER,        START,
    STOP,       TEMPO,   SCHEDULER, FM_NOTE, SPEAKER_VOICE, FM_CHANNEL, SPEAKER_CHANNEL, FM_COMMAND, INTERNAL_META,
    SKIP_DATA,  0x0E88,  EVENT_LOOP, MIDI_CHANNEL, MIDI_META, MIDI_DATA, 0x14F0,   MPU_RESET,     MPU_COMMAND,
    MPU_OUT,    SB_SETUP, SB_OUT,  0x1778,    CUE,           0x1848,      0x187E,
};

TEST(MusicBonusRows, EveryRoutineOfBothProgramsIsRegisteredOnceUnderItsName) {
    for (const char *prog : kBonusProgs) {
        SCOPED_TRACE(prog);
        const uint16_t seg = music_state_find(prog)->player_seg;
        CpuContext c;
        gh_reset(&c);
        gh_register(prog);
        for (uint16_t off : kRoutines) {
            SCOPED_TRACE(gh_function_name(prog, seg, off));
            const FarEntry *e = far_find_key(seg * 16u + off);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->name, gh_function_name(prog, seg, off));
            EXPECT_EQ(e->flags, 0u);
            int rows = 0;
            for (const RecompRow *r = g_recomp_rows; r->program; ++r)
                rows += std::strcmp(r->program, prog) == 0 && r->seg == seg && r->off == off;
            EXPECT_EQ(rows, 1);
        }
        // Nothing else of the player segment is registered.
        int in_segment = 0;
        for (const RecompRow *r = g_recomp_rows; r->program; ++r)
            in_segment += std::strcmp(r->program, prog) == 0 && r->seg == seg;
        EXPECT_EQ(in_segment, (int)std::size(kRoutines));
    }
}

}  // namespace
