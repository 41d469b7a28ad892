// Every copy of the meta-event handlers, the music tick and the external
// channel-message output: registered under its name by its program, its row
// agreeing with the figures its description gives and with the program's
// MusicState record, and one run of each copy checking the callees, return
// offsets and poll addresses it derives.
#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/music_player/music_output.h"
#include "tests/translated/music_player/music_output_figures.h"

namespace {

using namespace mus;

// Looks a program up by name rather than by index, so the copy lists and the figures may stand in
// different orders. The first row of that name wins, and a name without a row gives a null
// pointer, which the callers assert on before they read through it.
template <class Fig, size_t N>
const Fig *fig_of(const Fig (&figs)[N], const char *prog) {
    for (const Fig &f : figs)
        if (std::strcmp(f.prog, prog) == 0) return &f;
    return nullptr;
}

// The far calls made from inside the routine at seg:off (returning into its
// first `size` bytes), in order, as target offsets and return offsets.
struct Made {
    // The two lists grow together, so entry i of both belongs to the same call. Target segments
    // are not kept, so a comparison of `targets` checks offsets alone.
    std::vector<uint16_t> targets, rets;
};
// Sorts calls by where they return, not by where they go, which leaves out calls that a callee
// makes itself. The result holds what was logged since g_call_count was last cleared, so several
// calls of one handler appear as one sequence.
Made made_from(uint16_t seg, uint16_t off, uint16_t size) {
    Made m;
    // The count can run past the log, so both bounds are needed.
    for (int i = 0; i < g_call_count && i < CALL_LOG; ++i) {
        const FarCall &k = g_calls[i];
        // The cast to 16 bits makes one comparison test both ends: a return offset one byte below
        // `off` becomes FFFFh, which is not below `size`.
        if (k.ret_seg != rt_seg(seg) || (uint16_t)(k.ret_off - off) >= size) continue;
        m.targets.push_back(k.off);
        m.rets.push_back(k.ret_off);
    }
    return m;
}

// Gives a braced list a type that EXPECT_EQ can compare and print. The parentheses of the call
// also keep the list's commas from splitting the macro's arguments.
std::vector<uint16_t> v(std::initializer_list<uint16_t> l) { return l; }

TEST(MusicOutputCopies, RowsAgreeWithTheFiguresAndTheRecords) {
    // The loop starts from the copy rows, so a figure without a copy would go unnoticed but for
    // this comparison of the sizes.
    ASSERT_EQ(std::size(kMetaCopies), std::size(kMetaFigures));
    for (const MetaRow &r : kMetaCopies) {
        SCOPED_TRACE(r.prog);
        const MetaFigures *f = fig_of(kMetaFigures, r.prog);
        const MusicState *ms = music_state_find(r.prog);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(v({r.seg, r.off, r.crt_seg, r.lshl, r.pos_word, r.status_word, r.division_word}),
                  v({f->seg, f->off, f->crt_seg, f->lshl, f->words[0], f->words[1], f->words[2]}));
        EXPECT_EQ(v({r.cur_pos, r.cur_status, r.division}), v({f->far[0], f->far[1], f->far[2]}));
        // The same three offsets are held against both the figures and the program's record, so
        // the two sources cannot drift apart unseen.
        EXPECT_EQ(v({r.cur_pos, r.cur_status, r.division}), v({ms->cur_pos, ms->cur_status, ms->division}));
        EXPECT_EQ(v({r.tempo, r.reader, r.fm_command}), v({f->tempo, f->reader, f->fm_command}));
        EXPECT_EQ(r.seg, ms->player_seg);
        expect_lshl(r.prog, r.crt_seg, r.lshl);
        expect_registered(r.prog, r.seg, r.off);
    }
    ASSERT_EQ(std::size(kMidiMetaCopies), std::size(kMidiMetaFigures));
    for (const MidiMetaRow &r : kMidiMetaCopies) {
        SCOPED_TRACE(r.prog);
        const MidiMetaFigures *f = fig_of(kMidiMetaFigures, r.prog);
        const MusicState *ms = music_state_find(r.prog);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(v({r.seg, r.off, r.crt_seg, r.lshl, r.pos_word, r.status_word, r.division_word, r.out_word}),
                  v({f->seg, f->off, f->crt_seg, f->lshl, f->words[0], f->words[1], f->words[2], f->words[3]}));
        // These rows carry no far offsets of their own, so the figures are compared with the
        // record directly.
        EXPECT_EQ(v({ms->cur_pos, ms->cur_status, ms->division, ms->midi_out}),
                  v({f->far[0], f->far[1], f->far[2], f->far[3]}));
        EXPECT_EQ(r.seg, ms->player_seg);
        expect_lshl(r.prog, r.crt_seg, r.lshl);
        expect_registered(r.prog, r.seg, r.off);
    }
    ASSERT_EQ(std::size(kTickCopies), std::size(kTickFigures));
    for (const TickRow &r : kTickCopies) {
        SCOPED_TRACE(r.prog);
        const TickFigures *f = fig_of(kTickFigures, r.prog);
        const MusicState *ms = music_state_find(r.prog);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(v({r.seg, r.off, r.playing_word, r.loop_word, r.song_word, r.mode_word, r.level_word}),
                  v({f->seg, f->off, f->words[0], f->words[1], f->words[2], f->words[3], f->words[4]}));
        // The five words keep their distances from the fade mode's word.
        EXPECT_EQ(v({f->words[1], f->words[0], f->words[2], f->words[4]}),
                  v({(uint16_t)(f->words[3] + 2), (uint16_t)(f->words[3] + 0x1A), (uint16_t)(f->words[3] + 0x1C),
                     (uint16_t)(f->words[3] + 0x1E)}));
        // Index 3, the fade mode, is left out here because a record may hold MUSIC_NONE for it; it
        // is checked on its own below.
        EXPECT_EQ(v({ms->playing, ms->repeat, ms->song, ms->fade_level}), v({f->far[0], f->far[1], f->far[2], f->far[4]}));
        EXPECT_EQ(r.fade_mode, f->far[3]);
        // MUSIC_NONE marks a record without a fade offset. The row and the figures must still
        // agree on one, and only the comparison with the record is dropped.
        if (ms->fade != MUSIC_NONE) {
            EXPECT_EQ(ms->fade, f->far[3]);
        }
        EXPECT_EQ(music_fade_step(ms), f->step);
        EXPECT_EQ(v({r.header, r.start, r.stop, r.events}),
                  v({f->callees[0], f->callees[1], f->callees[2], f->callees[3]}));
        EXPECT_EQ(r.seg, ms->player_seg);
        expect_registered(r.prog, r.seg, r.off);
    }
    ASSERT_EQ(std::size(kChannelOutCopies), std::size(kChannelOutFigures));
    for (const ChannelOutRow &r : kChannelOutCopies) {
        SCOPED_TRACE(r.prog);
        const ChannelOutFigures *f = fig_of(kChannelOutFigures, r.prog);
        const MusicState *ms = music_state_find(r.prog);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(v({r.seg, r.off, r.pos_word, r.out_word, r.level_word, r.mode_word, r.velocity_word}),
                  v({f->seg, f->off, f->words[0], f->words[1], f->words[2], f->words[3], f->words[4]}));
        EXPECT_EQ(v({ms->cur_pos, ms->midi_out, ms->fade_level}), v({f->far[0], f->far[1], f->far[2]}));
        EXPECT_EQ(v({r.fade_mode, r.velocity}), v({f->far[3], f->far[4]}));
        if (ms->fade != MUSIC_NONE) {
            EXPECT_EQ(ms->fade, f->far[3]);
        }
        // The right side is a truth value, so keeps_velocity has to be exactly 1 or 0. A zero
        // velocity word means that the copy has no velocity table.
        EXPECT_EQ(r.keeps_velocity, f->words[4] != 0);
        // The poll address is derived from the entry, 14Ah bytes into the routine, so a moved
        // entry moves the expected poll with it.
        EXPECT_EQ(recomp_image(RecompAt{r.seg, r.off}, 0x14A), f->poll);
        EXPECT_EQ(r.seg, ms->player_seg);
        expect_registered(r.prog, r.seg, r.off);
    }
}

// The first stage's player lies 2 bytes further, the first interlude's meta
// handler 72h further, than every other program's.
TEST(MusicOutputCopies, FirstStageAndFirstInterludeCopiesStandWhereTheirBuildsPutThem) {
    // The `ove` column is the reference the others are measured from; the tick takes st2's entry
    // for it. A zero in `vis1` means that the family has no such entry to compare.
    const struct {
        const char *family;
        uint16_t ove, st1, vis1;
    } kEntries[] = {
        {"internal meta", row_of(kMetaFigures, "ove")->off, row_of(kMetaFigures, "st1")->off, row_of(kMetaFigures, "vis1")->off},
        {"external meta", row_of(kMidiMetaFigures, "ove")->off, row_of(kMidiMetaFigures, "st1")->off, 0},
        {"tick", row_of(kTickFigures, "st2")->off, row_of(kTickFigures, "st1")->off, 0},
        {"channel output", row_of(kChannelOutFigures, "ove")->off, row_of(kChannelOutFigures, "st1")->off, 0},
    };
    for (const auto &k : kEntries) {
        SCOPED_TRACE(k.family);
        EXPECT_EQ(k.st1, k.ove + 2);
        if (k.vis1) {
            EXPECT_EQ(k.vis1, k.ove + 0x72);
        }
    }
    // Return offsets are compared as distances from the entry, with the first row as the model. A
    // copy may therefore lie elsewhere, but its six calls must stand at the same places within the
    // routine.
    for (const MetaFigures &f : kMetaFigures)
        for (int i = 0; i < 6; ++i) EXPECT_EQ(f.ret[i] - f.off, kMetaFigures[0].ret[i] - kMetaFigures[0].off) << f.prog;
}

constexpr int TRACK = 0;
constexpr uint16_t AT = 0x0600;

TEST(MusicOutputCopies, EveryInternalMetaHandlerCallsAndReturnsWhereItsFiguresSay) {
    // The three events take 5, 7 and 3 bytes: a tempo of 07A120h, a 7Fh event with five data bytes
    // and a text event with one. The handler is entered with the position on the type byte, since
    // FFh is passed as the argument.
    for (const MetaFigures &row : kMetaFigures) {
        const MetaFigures *f = &row;
        SCOPED_TRACE(f->prog);
        CpuContext c;
        const MusicState *ms = output_machine(&c, f->prog);
        ASSERT_NE(ms, nullptr);
        put_track(&c, ms, TRACK, AT,
                  {0x51, 0x03, 0x07, 0xA1, 0x20, 0x7F, 0x05, 0x00, 0x00, 0x3F, 0x00, 0x02, 0x01, 0x01, 0x41});
        for (int event = 0; event < 3; ++event) {
            call_handler(&c, f->seg, f->off, 0x00FF);
            // Drops the argument word that call_handler leaves on the stack, so that each event
            // starts from the same SP.
            c.SP = (uint16_t)(c.SP + 2);
        }
        EXPECT_EQ(pos_off(ms, TRACK), AT + 15);
        const Made m = made_from(f->seg, f->off, 0x1FA);
        // The log runs over all three events. The two shifts and the rate call come from the
        // tempo, which does not use the length reader; the reader and the FM command come from the
        // 7Fh event, and the last reader call from the text event.
        EXPECT_EQ(m.targets, v({f->lshl, f->lshl, f->tempo, f->reader, f->fm_command, f->reader}));
        EXPECT_EQ(m.rets, std::vector<uint16_t>(f->ret, f->ret + 6));
        EXPECT_EQ(fake_call_count(g_out_fakes.tempo), 1);
        EXPECT_EQ(fake_call_count(g_out_fakes.fm_command), 1);
    }
}

TEST(MusicOutputCopies, EveryExternalMetaHandlerCallsReturnsAndPollsWhereItsFiguresSay) {
    for (const MidiMetaFigures &row : kMidiMetaFigures) {
        const MidiMetaFigures *f = &row;
        SCOPED_TRACE(f->prog);
        CpuContext c;
        const MusicState *ms = output_machine(&c, f->prog);
        ASSERT_NE(ms, nullptr);
        put_track(&c, ms, TRACK, AT, {0x51, 0x03, 0x07, 0xA1, 0x20, 0x01, 0x01, 0x41});
        // With the countdown at 1 the first poll point is recorded too. The flag is global, so it
        // is cleared again at the end of each pass.
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        for (int event = 0; event < 2; ++event) {
            call_handler(&c, f->seg, f->off, 0x00FF);
            c.SP = (uint16_t)(c.SP + 2);
        }
        EXPECT_EQ(pos_off(ms, TRACK), AT + 8);
        // Taken before the long event below, whose output calls would otherwise join this list.
        const Made m = made_from(f->seg, f->off, 0x1CE);
        const uint16_t out = FAKE_MIDI_OUT;
        EXPECT_EQ(m.targets, v({f->lshl, f->lshl, f->tempo, out, out, f->reader, out}));
        EXPECT_EQ(m.rets, std::vector<uint16_t>(f->ret, f->ret + 7));
        // The text event's length of 1 gives a single pass of the data loop, and so a single poll.
        // With no high word left in the count, it is the one at loop[1].
        ASSERT_EQ(g_gh_poll_count, 1);
        EXPECT_EQ(g_gh_polls[0].addr, f->seg * 16u + f->loop[1]);
        // A length with a high word: the first pass comes back on the high-word test.
        put_track(&c, ms, TRACK, AT, {0x01, 0x84, 0x80, 0x01});
        g_gh_poll_count = 0;
        // The length 84h 80h 01h reads as 4 * 16384 + 0 * 128 + 1 = 10001h. One pass leaves
        // 10000h, whose high word is still set. SP is not restored, as the context ends with this
        // pass.
        call_handler(&c, f->seg, f->off, 0x00FF);
        // The first poll of the handler's own (the length reader polls too).
        uint32_t first = 0;
        // Stops at the first match. Zero stands for none found, and would then fail the comparison
        // that follows.
        for (int i = 0; i < g_gh_poll_count && i < GH_LOG && !first; ++i)
            if (g_gh_polls[i].addr - recomp_image(RecompAt{f->seg, f->off}) < 0x1FA) first = g_gh_polls[i].addr;
        EXPECT_EQ(first, f->seg * 16u + f->loop[0]);
        g_gh_poll_every_point = false;
    }
}

TEST(MusicOutputCopies, EveryTickCallsAndReturnsWhereItsFiguresSay) {
    for (const TickFigures &row : kTickFigures) {
        const TickFigures *f = &row;
        SCOPED_TRACE(f->prog);
        CpuContext c;
        const MusicState *ms = output_machine(&c, f->prog);
        ASSERT_NE(ms, nullptr);
        const uint16_t far = music_far_seg(ms);
        // Not playing with the loop flag: restart; then playing; then a fade-out at its end.
        mem_wr8(far, ms->playing, 0);
        mem_wr8(far, ms->repeat, 1);
        // The offset comes from the figures because the record's own fade offset may be
        // MUSIC_NONE.
        mem_wr8(far, f->far[3], 0);
        gh_far_call(&c, f->seg, f->off);
        // The start fake sets the playing flag and leaves 0777h in AX, so a 1 here is not merely
        // what start returned.
        EXPECT_EQ(c.AX, 1);
        gh_far_call(&c, f->seg, f->off);
        // 30h is the event reader fake's result, which the tick passes on.
        EXPECT_EQ(c.AX, 0x0030);
        mem_wr8(far, f->far[3], 2);
        mem_wr8(far, ms->fade_level, 127);
        // Fade mode 2 with the level at 127 ends in stop. The event reader is not called on this
        // tick, as the four targets below show.
        gh_far_call(&c, f->seg, f->off);
        EXPECT_EQ(c.AX, STOP_AX);
        const Made m = made_from(f->seg, f->off, 0x15C);
        // The figures list stop before the event reader, while this run reaches the event reader
        // first; hence index 3 ahead of 2, here and in the returns.
        EXPECT_EQ(m.targets, v({f->callees[0], f->callees[1], f->callees[3], f->callees[2]}));
        EXPECT_EQ(m.rets, v({f->ret[0], f->ret[1], f->ret[3], f->ret[2]}));
    }
}

TEST(MusicOutputCopies, EveryChannelOutputCallsReturnsAndPollsWhereItsFiguresSay) {
    for (const ChannelOutFigures &row : kChannelOutFigures) {
        const ChannelOutFigures *f = &row;
        SCOPED_TRACE(f->prog);
        CpuContext c;
        const MusicState *ms = output_machine(&c, f->prog);
        ASSERT_NE(ms, nullptr);
        // Two notes of two data bytes and one C0h message of a single data byte, five bytes in
        // all.
        put_track(&c, ms, TRACK, AT, {0x3C, 0x64, 0x3C, 0x64, 0x05});
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        // Only the fade mode differs between the two notes, so that the second data byte goes out
        // through a different call in each.
        mem_wr8(music_far_seg(ms), f->far[3], 2);
        call_handler(&c, f->seg, f->off, 0x93);
        c.SP = (uint16_t)(c.SP + 2);
        mem_wr8(music_far_seg(ms), f->far[3], 0);
        call_handler(&c, f->seg, f->off, 0x93);
        c.SP = (uint16_t)(c.SP + 2);
        call_handler(&c, f->seg, f->off, 0xC0);
        EXPECT_EQ(pos_off(ms, TRACK), AT + 5);
        const Made m = made_from(f->seg, f->off, 0x150);
        // Three, three and two calls. Each message begins at ret[0]; the notes share ret[1] and
        // then part, with ret[2] under the fade and ret[3] without it, while the C0h message sends
        // its one data byte from ret[4].
        EXPECT_EQ(m.rets, v({f->ret[0], f->ret[1], f->ret[2], f->ret[0], f->ret[1], f->ret[3], f->ret[0], f->ret[4]}));
        // Three messages give three polls, all at the same address whichever path the message
        // took.
        ASSERT_EQ(g_gh_poll_count, 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g_gh_polls[i].addr, f->poll) << i;
        g_gh_poll_every_point = false;
    }
}

}  // namespace
