// One table over every row of the prologue build's copy lists: each row is
// registered by its program under its own name at its own key, no key or
// name stands twice, and every program's rows lie in its player segment.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/guest_harness.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

// Turns the .inc copy lists into plain data and checks that data against two other tables, the
// player state and the registration rows in g_recomp_rows. Including a list expands its
// RECOMP_COPY lines into Row entries, so kRows is filled at compile time. The test walks kRows
// once, and its two sets carry the names and keys already seen from one list to the next.
struct Row {
    const char *list, *prog;
    uint16_t seg, off;
};

// LIST is looked up where RECOMP_COPY expands, not here, so a row takes the label defined just
// before its include. The lists write seg and off as bare hex digits: 02B5 is pasted into 0x02B5.
// isr and whatever follows it are dropped.
#define RECOMP_COPY(prog, seg, off, isr, ...) {LIST, #prog, 0x##seg, 0x##off},
const Row kRows[] = {
#define LIST "play"
#include "translated/music_prologue/music_pro_play.inc"
#undef LIST
#define LIST "code-entry play"
#include "translated/music_prologue/music_pro_play_code.inc"
#undef LIST
#define LIST "start"
#include "translated/music_prologue/music_pro_start.inc"
#undef LIST
#define LIST "stop"
#include "translated/music_prologue/music_pro_stop.inc"
#undef LIST
#define LIST "shutdown"
#include "translated/music_prologue/music_pro_shutdown.inc"
#undef LIST
#define LIST "timer"
#include "translated/music_prologue/music_pro_timer.inc"
#undef LIST
#define LIST "tempo"
#include "translated/music_prologue/music_pro_tempo.inc"
#undef LIST
#define LIST "read16"
#include "translated/music_prologue/music_pro_read16.inc"
#undef LIST
#define LIST "read32"
#include "translated/music_prologue/music_pro_read32.inc"
#undef LIST
#define LIST "vlq"
#include "translated/music_prologue/music_pro_vlq.inc"
#undef LIST
#define LIST "setup"
#include "translated/music_prologue/music_pro_setup.inc"
#undef LIST
#define LIST "loader"
#include "translated/music_prologue/music_pro_loader.inc"
#undef LIST
#define LIST "advance"
#include "translated/music_prologue/music_pro_advance.inc"
#undef LIST
#define LIST "tick entry"
#include "translated/music_prologue/music_pro_tick_entry.inc"
#undef LIST
#define LIST "tick"
#include "translated/music_prologue/music_pro_tick.inc"
#undef LIST
#define LIST "data skip"
#include "translated/music_prologue/music_pro_sysex_skip.inc"
#undef LIST
#define LIST "system-exclusive output"
#include "translated/music_prologue/music_pro_sysex_out.inc"
#undef LIST
#define LIST "internal meta"
#include "translated/music_prologue/music_pro_meta.inc"
#undef LIST
#define LIST "external meta"
#include "translated/music_prologue/music_pro_meta_midi.inc"
#undef LIST
#define LIST "external channel"
#include "translated/music_prologue/music_pro_channel_out.inc"
#undef LIST
#define LIST "FM command"
#include "translated/music_prologue/music_pro_fm_command.inc"
#undef LIST
#define LIST "speaker voice"
#include "translated/music_prologue/music_pro_speaker_voice.inc"
#undef LIST
#define LIST "speaker channel"
#include "translated/music_prologue/music_pro_speaker_channel.inc"
#undef LIST
#define LIST "FM channel"
#include "translated/music_prologue/music_pro_fm_channel.inc"
#undef LIST
#define LIST "FM voice note"
#include "translated/music_prologue/music_pro_fm_note.inc"
#undef LIST
#define LIST "song bank"
#include "translated/music_prologue/music_pro_bank.inc"
#undef LIST
};
#undef RECOMP_COPY

TEST(MusicProRows, EveryRowIsRegisteredOnceUnderItsName) {
    std::set<std::string> names;
    std::set<std::pair<std::string, uint32_t>> keys;
    for (const Row &r : kRows) {
        SCOPED_TRACE(testing::Message() << r.list << " " << r.prog);
        const std::string name = gh_function_name(r.prog, r.seg, r.off);
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        // The segment is widened before the shift so that its top bit cannot run into the sign of
        // an int; segment 02B5 with offset 14C7 packs to 0x02B514C7.
        EXPECT_TRUE(keys.insert({r.prog, (uint32_t)r.seg << 16 | r.off}).second) << name << " key twice";
        const MusicProState *ms = music_pro_state_find(r.prog);
        // ASSERT leaves the whole test, since the next line reads through ms; the rows after this
        // one then go unchecked.
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(r.seg, ms->player_seg);
        // The registration rows hold the name once, at its key.
        int found = 0;
        // The table ends at the row whose program is null. The loop does not stop at a match, so a
        // name registered twice brings found to 2.
        for (const RecompRow *g = g_recomp_rows; g->program; ++g)
            if (name == g->name) {
                ++found;
                EXPECT_STREQ(g->program, r.prog);
                EXPECT_EQ(g->seg, r.seg);
                EXPECT_EQ(g->off, r.off);
                EXPECT_EQ(g->flags, 0u);
            }
        // Without a match the checks inside the loop do not run, so this count is what reports a
        // missing row.
        EXPECT_EQ(found, 1) << name;
        gh_expect_program_registers(r.prog, r.seg, r.off);
    }
}

}  // namespace
