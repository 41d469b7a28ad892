// The MusicState records against every figure the song-reading routines'
// descriptions give for the player's variables, and the room each program's
// far data gives them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/translated/music_player/music_fixture.h"

namespace {

using namespace mus;

// EXPECT_NE notes a missing record but still hands back the null, because a fatal ASSERT works
// only in a function returning void. The header and VLQ loops therefore assert the pointer again
// before they read its fields.
const MusicState *state(const char *prog) {
    const MusicState *ms = music_state_find(prog);
    EXPECT_NE(ms, nullptr) << prog;
    return ms;
}

TEST(MusicState, OneRecordPerProgramThatLinksThePlayer) {
    // These programs must have no record. Comparing the two conditions for equality tests both
    // directions at once: a missing record fails, and so does one that should not exist.
    const std::set<std::string> without = {"start", "pwd", "pro1", "pro2", "pro3", "pro4"};
    size_t n = 0;
    for (const ModuleInfo *m = g_do2_modules; m->name; ++m) {
        EXPECT_EQ(music_state_find(m->name) != nullptr, without.count(m->name) == 0) << m->name;
        n += without.count(m->name) == 0;
    }
    // The lookups by name cannot see a duplicate record or one for a program outside the module
    // list. Comparing the totals does: either would make records larger than n.
    size_t records = 0;
    for (const MusicState *s = music_states; s->program; ++s) ++records;
    EXPECT_EQ(records, n);
    EXPECT_EQ(music_state_find("pwd"), nullptr);
    EXPECT_EQ(music_state_find(nullptr), nullptr);
}

// Each loader row names the same variables on its own, so a wrong offset in either table shows up
// here as a mismatch.
TEST(MusicState, HeaderLoaderFiguresMatchTheRecords) {
    for (const HeaderFigures &f : kHeaderFigures) {
        SCOPED_TRACE(f.prog);
        const MusicState *ms = state(f.prog);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->player_seg, f.seg);
        EXPECT_EQ(ms->far_seg, f.far_seg);
        EXPECT_EQ(music_time(ms), f.time);
        EXPECT_EQ(music_cur_track(ms), f.cur_track);
        EXPECT_EQ(ms->cur_pos, f.cur_pos);
        EXPECT_EQ(ms->track_count, f.track_count);
        EXPECT_EQ(ms->division, f.division);
        EXPECT_EQ(ms->track.pos, f.pos);
        EXPECT_EQ(ms->track.next_time, f.next_time);
        EXPECT_EQ(ms->track.status, f.status);
    }
}

TEST(MusicState, ReaderAndWalkFiguresMatchTheRecords) {
    for (const Read16Figures &f : kRead16Figures) EXPECT_EQ(state(f.prog)->player_seg, f.seg) << f.prog;
    for (const Read32Figures &f : kRead32Figures) EXPECT_EQ(state(f.prog)->player_seg, f.seg) << f.prog;
    for (const VlqFigures &f : kVlqFigures) {
        SCOPED_TRACE(f.prog);
        const MusicState *ms = state(f.prog);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->player_seg, f.seg);
        EXPECT_EQ(ms->cur_pos, f.cur_pos);
    }
    for (const ChunkWalkFigures &f : kChunkWalkFigures) {
        const MusicState *ms = music_state_find(f.prog);
        if (!ms) continue;  // the prologue build keeps its state elsewhere
        SCOPED_TRACE(f.prog);
        EXPECT_EQ(ms->player_seg, f.seg);
        EXPECT_EQ(ms->far_seg, f.pos_seg);
        EXPECT_EQ(ms->track.pos, f.pos_off);
    }
    for (const TimeFigures &f : kTimeFigures) {
        SCOPED_TRACE(f.prog);
        EXPECT_EQ(music_time(state(f.prog)), f.time);
        // The current track stands 4 bytes above the time, so the one figure in the row fixes both
        // addresses.
        EXPECT_EQ(music_cur_track(state(f.prog)), f.time + 4);
    }
}

TEST(MusicState, BuildsHaveTheVariablesOfTheirBuild) {
    for (const MusicState *s = music_states; s->program; ++s) {
        SCOPED_TRACE(s->program);
        // Both sides are truth values, so the equality means "exactly when": build B has no
        // midi_send, and a record of another build without one fails too.
        EXPECT_EQ(s->midi_send == MUSIC_NONE, s->build == MUSIC_B);
        EXPECT_EQ(music_has_midi_busy(s), s->build != MUSIC_B);
        // Only st1 may lack the fade variable, and it must lack it.
        EXPECT_EQ(s->fade == MUSIC_NONE, std::string(s->program) == "st1");
        EXPECT_NE(s->fm_voice_level, MUSIC_NONE);
    }
}

// Every far variable of a record, with its width: the 16-entry track arrays
// and the eleven FM voice levels fit between the other variables.
TEST(MusicState, FarVariablesOfEveryProgramDoNotOverlap) {
    for (const MusicState *s = music_states; s->program; ++s) {
        SCOPED_TRACE(s->program);
        FarVar present[FAR_VARS];
        // far_vars() returns how many entries it filled, and only those first n are compared.
        const size_t n = (size_t)far_vars(s, present);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j) {
                const FarVar &a = present[i], &b = present[j];
                // The ranges are half open, so neighbours may touch: a word at 10h ends at 12h,
                // and a variable at 12h passes while one at 11h fails.
                EXPECT_TRUE(a.at + a.width <= b.at || b.at + b.width <= a.at) << a.name << " and " << b.name;
            }
    }
}

}  // namespace
