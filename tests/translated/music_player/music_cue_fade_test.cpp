// The cue-callback setter and the music fade start: every copy registered
// under its name, its row agreeing with its figures and with the program's
// player variables; the setter's switch byte and kept callback; the fade
// start's level by mode, its low bytes, and fades started by it and run by
// the real music tick to the stop.
#include <gtest/gtest.h>

#include "tests/translated/music_player/music_output.h"
#include "translated/music_player/music_state.h"

namespace {

using namespace mus;

// The setter keeps a callback and a switch byte, and the fade start sets a step, a level and a
// mode that the music tick then works from. Both reach their far variables through DGROUP words
// that hold the far data paragraph, so a test has to fill those words before it calls a routine.
// The copy lists are first matched by index with the figure tables, and the other tests take their
// addresses from the figures. Most values are preset to something the routine would not write, so
// that a store that never happens is noticed.
struct WordRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t word;
};
// Addresses in the lists are bare hex digits: an entry that begins with epil, 0EE8, 17EC becomes
// {"epil", 0x0EE8, 0x17EC, ...}. What follows isr fills the remaining fields in order, so a row
// struct's fields must keep the order of its list.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
// The cue handler's test uses the same names for other tables. Both sets sit in unnamed
// namespaces, which keeps them apart when the files are linked together.
const WordRow kCueCopies[] = {
#include "translated/music_player/music_cue_set.inc"
};
// Here word is the DGROUP word used for the level, and fade is the far offset of the mode byte.
// The mode's own DGROUP word is not in the list; the figures give it as the word right after the
// level's.
struct FadeRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t word, fade;
};
const FadeRow kFadeCopies[] = {
#include "translated/music_player/music_fade_start.inc"
};
#undef RECOMP_COPY

// Entry, the switch byte, the callback's DGROUP word and far offset.
struct CueFigures {
    const char *prog;
    // The switch byte is addressed through DS, the callback through the paragraph that word holds.
    // The callback takes 4 bytes, offset first and then segment.
    uint16_t seg, off, enabled, word, callback;
};
const CueFigures kCueFigures[] = {
    {"epil", 0x0EE8, 0x17EC, 0x0974, 0x161E, 0x0034},
    {"jex2b", 0x0E61, 0x1778, 0x0622, 0x1356, 0x0FC6},
    {"ove", 0x0D7E, 0x17EC, 0x06AC, 0x0D00, 0x0034},
    {"score", 0x0D98, 0x17EC, 0x06AC, 0x0D0E, 0x0034},
    {"so", 0x0DE2, 0x17EC, 0x0776, 0x0D82, 0x0036},
    {"st1", 0x12D0, 0x17EE, 0x00C6, 0x0F36, 0x2644},
    {"st2", 0x14EF, 0x17EC, 0x0732, 0x0F80, 0x0716},
    {"st22", 0x1565, 0x17EC, 0x072E, 0x0FD0, 0x0716},
    {"st3", 0x14B4, 0x17EC, 0x0754, 0x0F60, 0x0714},
    {"st32", 0x15F4, 0x17EC, 0x0732, 0x0F68, 0x0716},
    {"st4", 0x1560, 0x17EC, 0x072E, 0x0F60, 0x0716},
    {"st42", 0x14DC, 0x17EC, 0x072E, 0x0F36, 0x0716},
    {"st5", 0x0F38, 0x17EC, 0x06B8, 0x0D4C, 0x03CA},
    {"st6", 0x1369, 0x17EC, 0x0708, 0x0EE2, 0x071C},
    {"st62", 0x13D8, 0x17EC, 0x072E, 0x0F56, 0x071C},
    {"st63", 0x13C1, 0x17EC, 0x0704, 0x0F24, 0x071C},
    {"tit", 0x0CFD, 0x17EC, 0x06AA, 0x0C98, 0x0034},
    {"vis1", 0x0D3B, 0x1778, 0x06CE, 0x0DC4, 0x0034},
    {"vis2", 0x0DA3, 0x17EC, 0x0700, 0x0F5A, 0x0034},
    {"vis4", 0x0DE8, 0x17EC, 0x06F4, 0x0F18, 0x0034},
    {"vis5", 0x0D5C, 0x17EC, 0x06D4, 0x0E08, 0x0034},
};

// Entry, the step byte, the level's DGROUP word and far offset, the mode's.
struct FadeFigures {
    const char *prog;
    // The step byte lies in DGROUP, while level and mode are single bytes in the far data, each
    // reached through its own DGROUP word.
    uint16_t seg, off, step, level_word, level, mode_word, mode;
};
const FadeFigures kFadeFigures[] = {
    {"epil", 0x0EE8, 0x18F2, 0x0973, 0x1620, 0x0116, 0x1622, 0x0002},
    {"jex2b", 0x0E61, 0x187E, 0x0621, 0x1358, 0x17FA, 0x135A, 0x0040},
    {"ove", 0x0D7E, 0x18F2, 0x06AB, 0x0D02, 0x0118, 0x0D04, 0x0002},
    {"score", 0x0D98, 0x18F2, 0x06AB, 0x0D10, 0x017A, 0x0D12, 0x0002},
    {"so", 0x0DE2, 0x18F2, 0x0775, 0x0D84, 0x0120, 0x0D86, 0x0002},
    {"st1", 0x12D0, 0x18F4, 0x00C5, 0x0F38, 0x36A4, 0x0F3A, 0x0000},
    {"st2", 0x14EF, 0x18F2, 0x0731, 0x0F82, 0x0C72, 0x0F84, 0x0004},
    {"st22", 0x1565, 0x18F2, 0x072D, 0x0FD2, 0x0C70, 0x0FD4, 0x0004},
    {"st3", 0x14B4, 0x18F2, 0x0753, 0x0F62, 0x0C70, 0x0F64, 0x0004},
    {"st32", 0x15F4, 0x18F2, 0x0731, 0x0F6A, 0x0C72, 0x0F6C, 0x0004},
    {"st4", 0x1560, 0x18F2, 0x072D, 0x0F62, 0x0C72, 0x0F64, 0x0004},
    {"st42", 0x14DC, 0x18F2, 0x072D, 0x0F38, 0x0C72, 0x0F3A, 0x0004},
    {"st5", 0x0F38, 0x18F2, 0x06B7, 0x0D4E, 0x08F6, 0x0D50, 0x0040},
    {"st6", 0x1369, 0x18F2, 0x0707, 0x0EE4, 0x0C78, 0x0EE6, 0x0004},
    {"st62", 0x13D8, 0x18F2, 0x072D, 0x0F58, 0x0C78, 0x0F5A, 0x0004},
    {"st63", 0x13C1, 0x18F2, 0x0703, 0x0F26, 0x0C7A, 0x0F28, 0x0004},
    {"tit", 0x0CFD, 0x18F2, 0x06A9, 0x0C9A, 0x0118, 0x0C9C, 0x0002},
    {"vis1", 0x0D3B, 0x187E, 0x06CD, 0x0DC6, 0x010C, 0x0DC8, 0x0002},
    {"vis2", 0x0DA3, 0x18F2, 0x06FF, 0x0F5C, 0x0116, 0x0F5E, 0x0002},
    {"vis4", 0x0DE8, 0x18F2, 0x06F3, 0x0F1A, 0x0116, 0x0F1C, 0x0002},
    {"vis5", 0x0D5C, 0x18F2, 0x06D3, 0x0E0A, 0x0116, 0x0E0C, 0x0002},
};

// The entry in the common layout: st1 2 higher, the second build elsewhere.
uint16_t common_entry(const char *prog, uint16_t common, uint16_t second) {
    // For the setter, 17ECh becomes 17EEh in st1 and 1778h in jex2b and vis1. The fade start gives
    // 18F2h, 18F4h and 187Eh in the same way.
    if (std::strcmp(prog, "st1") == 0) return (uint16_t)(common + 2);
    if (std::strcmp(prog, "jex2b") == 0 || std::strcmp(prog, "vis1") == 0) return second;
    return common;
}

TEST(MusicCueFadeCopies, RowsAgreeWithTheFiguresOfEveryCopy) {
    ASSERT_EQ(std::size(kCueCopies), std::size(kCueFigures));
    for (size_t i = 0; i < std::size(kCueCopies); ++i) {
        const CueFigures &f = kCueFigures[i];
        SCOPED_TRACE(f.prog);
        EXPECT_STREQ(kCueCopies[i].prog, f.prog);
        EXPECT_EQ(kCueCopies[i].seg, f.seg);
        EXPECT_EQ(kCueCopies[i].off, f.off);
        EXPECT_EQ(kCueCopies[i].word, f.word);
        EXPECT_EQ(f.off, common_entry(f.prog, 0x17EC, 0x1778));
        expect_registered(f.prog, f.seg, f.off);
        const MusicState *ms = music_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->player_seg, f.seg);
        EXPECT_EQ(music_channel_split(ms), f.enabled);
        EXPECT_EQ(ms->channel_callback, f.callback);
    }
    ASSERT_EQ(std::size(kFadeCopies), std::size(kFadeFigures));
    for (size_t i = 0; i < std::size(kFadeCopies); ++i) {
        const FadeFigures &f = kFadeFigures[i];
        SCOPED_TRACE(f.prog);
        EXPECT_STREQ(kFadeCopies[i].prog, f.prog);
        EXPECT_EQ(kFadeCopies[i].seg, f.seg);
        EXPECT_EQ(kFadeCopies[i].off, f.off);
        EXPECT_EQ(kFadeCopies[i].word, f.level_word);
        EXPECT_EQ(f.mode_word, f.level_word + 2);
        EXPECT_EQ(f.off, common_entry(f.prog, 0x18F2, 0x187E));
        expect_registered(f.prog, f.seg, f.off);
        const MusicState *ms = music_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->player_seg, f.seg);
        EXPECT_EQ(music_fade_step(ms), f.step);
        EXPECT_EQ(ms->fade_level, f.level);
        EXPECT_EQ(kFadeCopies[i].fade, f.mode);
        // The same byte as the tick's (st1 keeps it outside its record).
        if (ms->fade != MUSIC_NONE) {
            EXPECT_EQ(ms->fade, f.mode);
        }
        // The tick is checked only for programs found in its list; for the others the lookup gives
        // null.
        if (const TickRow *t = row_of(kTickCopies, f.prog)) {
            EXPECT_EQ(t->fade_mode, f.mode);
        }
    }
}

constexpr uint16_t NOWHERE = 0x9000;

// A machine with `prog` whose routine's own DGROUP words hold the far data
// paragraph and the words around them a paragraph where nothing lies.
const MusicState *machine(CpuContext *c, const char *prog, std::initializer_list<uint16_t> words) {
    gh_reset(c);
    gh_register(prog);
    const MusicState *ms = music_state_find(prog);
    // Two passes are needed because the level's and the mode's words are neighbours. With epil's
    // 1620h and 1622h, this pass overwrites both with NOWHERE, and the second pass puts the far
    // paragraph back. In a single pass the last word's surroundings would wipe the one before it.
    // A routine that uses a wrong neighbouring word then misses the far data, and the checks fail.
    for (uint16_t w : words) {
        mem_wr16(c->DS, (uint16_t)(w - 2), NOWHERE);
        mem_wr16(c->DS, (uint16_t)(w + 2), NOWHERE);
    }
    for (uint16_t w : words) mem_wr16(c->DS, w, music_far_seg(ms));
    return ms;
}

TEST(MusicCueSet, TheSwitchIsOneForAnyNonzeroLowByteAndTheCallbackStays) {
    for (const CueFigures &f : kCueFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        const MusicState *ms = machine(&c, f.prog, {f.word});
        const uint16_t far = music_far_seg(ms);
        // Both values have a nonzero low byte and have to be stored as 1, not as they were passed.
        for (uint16_t enable : {0x0002, 0x00FF}) {
            mem_wr8(c.DS, f.enabled, 0x77);
            c.DX = 0;
            // The arguments are the callback's offset, its segment and the switch. When switching
            // on, the same pointer comes back in DX:AX, and DX is cleared beforehand to show that
            // the routine sets it.
            EXPECT_EQ(gh_far_call_c(&c, f.seg, f.off, {0x1234, 0x5678, enable}), 0x1234);
            EXPECT_EQ(c.DX, 0x5678);
            EXPECT_EQ(mem_rd8(c.DS, f.enabled), 1) << enable;
            EXPECT_EQ(mem_rd16(far, f.callback), 0x1234);
            EXPECT_EQ(mem_rd16(far, (uint16_t)(f.callback + 2)), 0x5678);
        }
        // Off, also with a set high byte: the routine stays stored.
        for (uint16_t enable : {0x0000, 0x0100}) {
            mem_wr8(c.DS, f.enabled, 1);
            // This relies on the machine left by the loop above: AAAAh and BBBBh must be ignored,
            // and 1234h and 5678h must still be stored. 0100h counts as off because only the low
            // byte is looked at.
            EXPECT_EQ(gh_far_call_c(&c, f.seg, f.off, {0xAAAA, 0xBBBB, enable}), 0);
            EXPECT_EQ(mem_rd8(c.DS, f.enabled), 0) << enable;
            EXPECT_EQ(mem_rd16(far, f.callback), 0x1234);
            EXPECT_EQ(mem_rd16(far, (uint16_t)(f.callback + 2)), 0x5678);
        }
    }
}

// Mode 1 starts from level 127 and mode 2 from 0; any other mode listed here leaves the 55 alone.
// The last two cases show that high bytes are dropped: 0102h acts as mode 2 with step 0Ah, and
// 0201h as mode 1 with step 3.
TEST(MusicFadeStart, TheLevelByModeTheStepAndTheModeFromTheLowBytes) {
    const struct {
        uint16_t mode, step;
        uint8_t level;  // from 55
    } cases[] = {{1, 10, 127}, {2, 10, 0}, {0, 10, 55}, {3, 10, 55}, {0x0102, 0x010A, 0}, {0x0201, 0x0203, 127}};
    for (const FadeFigures &f : kFadeFigures)
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << " mode " << k.mode << " step " << k.step);
            CpuContext c;
            const MusicState *ms = machine(&c, f.prog, {f.level_word, f.mode_word});
            const uint16_t far = music_far_seg(ms);
            mem_wr8(far, f.level, 55);
            mem_wr8(far, f.mode, 0x66);
            mem_wr8(c.DS, f.step, 0x44);
            EXPECT_EQ(gh_far_call_c(&c, f.seg, f.off, {k.mode, k.step}), k.mode & 0xFF);
            EXPECT_EQ(mem_rd8(c.DS, f.step), k.step & 0xFF);
            EXPECT_EQ(mem_rd8(far, f.level), k.level);
            EXPECT_EQ(mem_rd8(far, f.mode), k.mode & 0xFF);
        }
}

// A fade-out started by the routine and run by the real music tick: the tick
// run that stops the song is the 14th with step 10, the 2nd with step 200.
TEST(MusicFadeStart, AFadeOutRunByTheTickStopsTheSongOnTime) {
    // The runs fit a level that rises by the step and is held at 127, with the stop one run after
    // it gets there. Step 10 gives 120 after 12 runs and 127 after the 13th, so the stop comes in
    // the 14th; step 200 gets there in the first run and stops in the second.
    const struct {
        uint16_t step;
        int stop_run;
    } cases[] = {{10, 14}, {200, 2}};
    for (const char *prog : {"vis1", "st2"})
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << " step " << k.step);
            CpuContext c;
            const MusicState *ms = output_machine(&c, prog);
            ASSERT_NE(ms, nullptr);
            const FadeFigures *f = nullptr;
            for (const FadeFigures &x : kFadeFigures)
                if (std::strcmp(x.prog, prog) == 0) f = &x;
            ASSERT_NE(f, nullptr);
            const uint16_t far = music_far_seg(ms);
            for (uint16_t w : {f->level_word, f->mode_word}) mem_wr16(c.DS, w, far);
            mem_wr8(far, ms->playing, 1);
            mem_wr8(far, ms->repeat, 0);
            // The fade start has to replace this 90 with 0. A fade that went on from 90 in steps
            // of 10 would reach 127 in the 4th run and stop far too early.
            mem_wr8(far, ms->fade_level, 90);
            gh_far_call_c(&c, f->seg, f->off, {2, k.step});
            const TickFigures *t = row_of(kTickFigures, prog);
            ASSERT_NE(t, nullptr);
            int stopped_at = 0;
            // The limit of 20 ends the loop when the song never stops; stopped_at then stays 0 and
            // the check below fails.
            for (int run = 1; run <= 20 && !stopped_at; ++run) {
                // Clearing the count before each run means that a stop found in the log belongs to
                // this run.
                g_gh_call_count = 0;
                gh_far_call(&c, t->seg, t->off);
                for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
                    if (g_gh_calls[i].fake == g_out_fakes.stop) stopped_at = run;
            }
            EXPECT_EQ(stopped_at, k.stop_run);
            EXPECT_EQ(mem_rd8(far, ms->fade_level), 127);
        }
}

}  // namespace
