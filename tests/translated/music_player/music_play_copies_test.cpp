// Every copy of the playback routines: registered under its name by its
// program, its row agreeing with the figures the descriptions give, and one
// run of each copy checking the words, far offsets, callees, return offsets
// and poll addresses it uses. In each run the DGROUP words between the ones a
// routine names hold a paragraph where nothing lies, so a word taken in their
// place shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/runner.h"
#include "tests/translated/music_player/music_play.h"

namespace {

using namespace mus;

constexpr uint16_t NOWHERE = 0x9000;

// The words from `first` to `last` that are not in `used` get NOWHERE.
void poison_gaps(const CpuContext &c, uint16_t first, uint16_t last, const uint16_t *used, int n) {
    for (uint16_t w = first; w <= last; w += 2) {
        bool named = false;
        for (int i = 0; i < n; ++i) named |= used[i] == w;
        if (!named) mem_wr16(c.DS, w, NOWHERE);
    }
}

const FarCall *call_returning_to(uint16_t seg, uint16_t ret_off) {
    for (int i = 0; i < g_call_count && i < CALL_LOG; ++i)
        if (g_calls[i].ret_seg == rt_seg(seg) && g_calls[i].ret_off == ret_off) return &g_calls[i];
    return nullptr;
}

// Each row against its figures: the entry, then `check` with the program's record.
template <class Row, size_t N, class Figures, size_t M, class Check>
void each_copy(const Row (&rows)[N], const Figures (&figures)[M], Check check) {
    ASSERT_EQ(N, M);
    for (size_t i = 0; i < N; ++i) {
        const Row &r = rows[i];
        const Figures &f = figures[i];
        SCOPED_TRACE(f.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, f.off);
        const MusicState *ms = music_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(f.seg, ms->player_seg);
        check(r, f, ms);
    }
}

TEST(MusicPlayCopies, RowsAgreeWithTheFiguresOfEveryCopy) {
    each_copy(kAdvanceCopies, kAdvanceFigures, [](const AdvanceRow &r, const AdvanceFigures &f, const MusicState *ms) {
        EXPECT_EQ(r.timer_seg, f.timer_seg);
        EXPECT_EQ(r.timer_off, f.timer_off);
        EXPECT_EQ(r.w0, f.w[0]);
        for (int w = 1; w < 8; ++w) EXPECT_EQ(f.w[w], r.w0 + 0x0C + 2 * (w - 1)) << w;
        const uint16_t far[8] = {ms->cur_status, ms->repeat, ms->track.next_time, ms->track.status,
                                 ms->track_count, ms->song_ended, ms->playing, ms->cur_pos};
        for (int v = 0; v < 8; ++v) EXPECT_EQ(f.far[v], far[v]) << v;
        EXPECT_EQ(f.pos, ms->track.pos);
        EXPECT_EQ(f.far_seg, ms->far_seg);
        EXPECT_EQ(f.time, music_time(ms));
        EXPECT_EQ(f.cur_track, music_cur_track(ms));
        EXPECT_EQ(f.poll, f.seg * 16u + f.off + 0xB7);
    });
    each_copy(kEventCopies, kEventFigures, [](const EventRow &r, const EventFigures &f, const MusicState *ms) {
        EXPECT_EQ(r.w0, f.w[0]);
        for (int w = 1; w < 7; ++w) EXPECT_EQ(f.w[w], r.w0 + 0x08 + 2 * w) << w;
        const uint16_t far[7] = {ms->cur_pos, ms->cur_status, ms->handlers.sysex, ms->handlers.meta,
                                 ms->track_count, ms->handlers.channel, ms->song_ended};
        for (int v = 0; v < 7; ++v) EXPECT_EQ(f.far[v], far[v]) << v;
        EXPECT_EQ(f.cur_track, music_cur_track(ms));
        EXPECT_EQ(f.split, music_channel_split(ms));
        EXPECT_EQ(f.poll, f.seg * 16u + f.off + 0x125);
    });
    each_copy(kSkipCopies, kSkipFigures, [](const SysexRow &r, const SkipFigures &f, const MusicState *ms) {
        EXPECT_EQ(r.pos_word, f.word);
        EXPECT_EQ(r.reader, f.reader);
        EXPECT_EQ(f.reader_ret, f.off + 0x0C);
        EXPECT_EQ(f.cur_pos, ms->cur_pos);
    });
    each_copy(kSysexOutCopies, kSysexOutFigures, [](const SysexRow &r, const SysexOutFigures &f, const MusicState *ms) {
        EXPECT_EQ(r.pos_word, f.pos_word);
        EXPECT_EQ(r.reader, f.reader);
        EXPECT_EQ(f.out_word, r.pos_word + 0x16);
        EXPECT_EQ(f.cur_pos, ms->cur_pos);
        EXPECT_EQ(f.midi_out, ms->midi_out);
        EXPECT_EQ(f.poll_high, f.seg * 16u + f.off + 0x70);
        EXPECT_EQ(f.poll_low, f.seg * 16u + f.off + 0x79);
    });
}

TEST(MusicPlayCopies, TrackAdvanceOfEveryCopy) {
    for (const AdvanceFigures &f : kAdvanceFigures) {
        SCOPED_TRACE(f.prog);
        expect_registered(f.prog, f.seg, f.off);
        // The set-rate routine it calls is the program's own translated one.
        EXPECT_NE(far_find_key(f.timer_seg * 16u + f.timer_off), nullptr);
        CpuContext c;
        const MusicState *ms = play_machine(&c, f.prog);
        ASSERT_NE(ms, nullptr);
        poison_gaps(c, f.w[0], f.w[7], f.w, 8);
        const uint16_t far = rt_seg(f.far_seg);
        // Track 0 current with the delta 81h 00h ahead; track 1 due at 100h.
        mem_wr16(far, f.far[4], 2);
        mem_wr32(far, f.far[2], 0x20);
        mem_wr32(far, (uint16_t)(f.far[2] + 4), 0x100);
        mem_wr8(far, f.far[3], 0x90);
        mem_wr8(far, (uint16_t)(f.far[3] + 1), 0x90);
        set_far_ptr(ms, f.pos, SONG_SEG, 0x0300);
        put_bytes(SONG_SEG, 0x0300, {0x81, 0x00});
        set_far_ptr(ms, f.far[0], far, f.far[3]);
        set_far_ptr(ms, f.far[7], far, f.pos);
        mem_wr16(c.DS, f.cur_track, 0);
        mem_wr32(c.DS, f.time, 0x20);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_far_call(&c, f.seg, f.off);
        const FarCall *reader = call_returning_to(f.seg, (uint16_t)(f.off + 0x22));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->off, row_of(kVlqFigures, f.prog)->off);  // the program's own number reader
        EXPECT_EQ(reader->seg, f.seg);
        EXPECT_EQ(mem_rd32(far, f.far[2]), 0xA0u);
        EXPECT_EQ((uint32_t)c.DX << 16 | c.AX, 0x80u);
        EXPECT_EQ(polls_at(f.poll), 1);
        EXPECT_EQ(mem_rd32(c.DS, f.time), 0xA0u);
        EXPECT_EQ(mem_rd16(c.DS, f.cur_track), 0);
        // Track 0 ends and track 1 has ended: the song's end.
        mem_wr8(far, f.far[3], 0x2F);
        mem_wr8(far, (uint16_t)(f.far[3] + 1), 0x2F);
        mem_wr8(far, f.far[6], 1);
        mem_wr8(far, f.far[1], 0);
        g_call_count = 0;
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(c.AX, 0);
        EXPECT_EQ(mem_rd8(far, f.far[5]), 1);
        EXPECT_EQ(mem_rd8(far, f.far[6]), 0);
        const FarCall *timer = call_returning_to(f.seg, (uint16_t)(f.off + 0xF4));
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->seg, f.timer_seg);
        EXPECT_EQ(timer->off, f.timer_off);
        EXPECT_EQ(timer->args[0], 0);
        // A choice of track 1 instead, from a third track due later.
        mem_wr16(far, f.far[4], 3);
        mem_wr8(far, (uint16_t)(f.far[3] + 1), 0x90);
        mem_wr8(far, (uint16_t)(f.far[3] + 2), 0x90);
        mem_wr32(far, (uint16_t)(f.far[2] + 8), 0x200);
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(mem_rd16(c.DS, f.cur_track), 1);
        EXPECT_EQ(mem_rd16(far, f.far[7]), f.pos + 4);
        EXPECT_EQ(mem_rd16(far, (uint16_t)(f.far[7] + 2)), far);
        EXPECT_EQ(mem_rd16(far, f.far[0]), f.far[3] + 1);
        EXPECT_EQ(mem_rd16(far, (uint16_t)(f.far[0] + 2)), far);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

// Track 0: a meta event, system-exclusive data, a note on; track 1: a note on.
MidiBytes copy_song() {
    return midi_file(1, 96, {midi_chunk("MTrk", {0x00, 0xFF, 0x01, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x90, 0x3C, 0x40,
                                                 0x10, 0xFF, 0x2F, 0x00}),
                             midi_chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x2F, 0x00})});
}

TEST(MusicPlayCopies, EventReaderOfEveryCopy) {
    for (const EventFigures &f : kEventFigures) {
        SCOPED_TRACE(f.prog);
        expect_registered(f.prog, f.seg, f.off);
        CpuContext c;
        const MusicState *ms = play_start(&c, f.prog, copy_song());
        ASSERT_NE(ms, nullptr);
        poison_gaps(c, f.w[0], f.w[6], f.w, 7);
        mem_wr8(c.DS, f.split, 1);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        EXPECT_EQ(read_events(&c, f.prog), 0x10);
        // Track 1 is the last track: its note on goes to the cue-track handler.
        const struct {
            char kind;
            uint16_t track, ret;
        } want[] = {{'m', 0, 0xB9}, {'s', 0, 0x85}, {'c', 0, 0x10B}, {'q', 1, 0xEC}};
        ASSERT_EQ(g_handed_count, 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(g_handed[i].kind, want[i].kind);
            EXPECT_EQ(g_handed[i].track, want[i].track);
            EXPECT_EQ(g_handed[i].ret_seg, rt_seg(f.seg));
            EXPECT_EQ(g_handed[i].ret_off, f.off + want[i].ret);
        }
        const FarCall *cue = call_returning_to(f.seg, (uint16_t)(f.off + 0xEC));
        ASSERT_NE(cue, nullptr);
        EXPECT_EQ(cue->seg, f.seg);
        EXPECT_EQ(cue->off, f.off + cue_after(f.prog));
        const FarCall *advance = call_returning_to(f.seg, (uint16_t)(f.off + 0x113));
        ASSERT_NE(advance, nullptr);
        EXPECT_EQ(advance->seg, f.seg);
        EXPECT_EQ(advance->off, f.off - advance_before(f.prog));
        EXPECT_EQ(g_advanced_count, 4);
        EXPECT_EQ(polls_at(f.poll), 3);
        EXPECT_EQ(status(ms, 0), 0x90);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

// What a song hands out from its start to its end, in order.
std::vector<Handed> played(CpuContext *c, const char *prog, const MidiBytes &song, std::string *err) {
    ++g_program_runs;  // each song in a program run of its own
    testing::internal::CaptureStderr();
    const MusicState *ms = play_start(c, prog, song, 0, (uint32_t)song.size());
    for (int call = 0; ms && call < 8 && !far_byte(ms, ms->song_ended); ++call) read_events(c, prog);
    *err = testing::internal::GetCapturedStderr();
    return std::vector<Handed>(g_handed, g_handed + std::min(g_handed_count, HANDED_LOG));
}

// A song read whole whose track chunks carry another tag than MTrk plays as
// the standard one in every copy of the header loader: its tracks are set up
// and hand out the same events, and no line is said.
TEST(MusicPlayCopies, TrackChunksOfAnyTagPlayInEveryCopy) {
    const MidiBytes standard = copy_song();
    MidiBytes tagged = standard;
    // The chunks of 15 and 8 data bytes behind the 14-byte header.
    for (size_t at : {(size_t)14, (size_t)14 + 8 + 15}) {
        ASSERT_EQ(tagged[at], 'M');
        tagged[at] = 'X';
    }
    for (const HeaderFigures &f : kHeaderFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        std::string err;
        const std::vector<Handed> want = played(&c, f.prog, standard, &err);
        EXPECT_EQ(err, "");
        ASSERT_EQ(want.size(), 6u);  // a meta, a system-exclusive, two note ons, each track's end
        const std::vector<Handed> got = played(&c, f.prog, tagged, &err);
        EXPECT_EQ(err, "");
        EXPECT_EQ(got.size(), want.size());
        for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].kind, want[i].kind);
            EXPECT_EQ(got[i].track, want[i].track);
            EXPECT_EQ(got[i].status, want[i].status);
            EXPECT_EQ(got[i].pos, want[i].pos);
        }
    }
}

TEST(MusicPlayCopies, SkipOfEveryCopy) {
    for (const SkipFigures &f : kSkipFigures) {
        SCOPED_TRACE(f.prog);
        expect_registered(f.prog, f.seg, f.off);
        CpuContext c;
        const MusicState *ms = play_machine(&c, f.prog);
        ASSERT_NE(ms, nullptr);
        set_far_ptr(ms, music_track_pos(ms, 2), SONG_SEG, 0x0400);
        make_current(&c, ms, 2);
        put_bytes(SONG_SEG, 0x0400, {0x81, 0x00});
        g_call_count = 0;
        gh_push_args(&c, {0xF7});
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(pos_off(ms, 2), 0x0482);
        const FarCall *reader = call_returning_to(f.seg, f.reader_ret);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->off, f.reader);
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

TEST(MusicPlayCopies, OutputOfEveryCopy) {
    for (const SysexOutFigures &f : kSysexOutFigures) {
        SCOPED_TRACE(f.prog);
        expect_registered(f.prog, f.seg, f.off);
        CpuContext c;
        const MusicState *ms = play_machine(&c, f.prog);
        ASSERT_NE(ms, nullptr);
        const uint16_t used[] = {f.pos_word, f.out_word};
        poison_gaps(c, f.pos_word, f.out_word, used, 2);
        set_far_ptr(ms, music_track_pos(ms, 2), SONG_SEG, 0x0400);
        make_current(&c, ms, 2);
        put_bytes(SONG_SEG, 0x0400, {0x03, 0x41, 0x42, 0x43});
        g_call_count = 0;
        g_midi_count = 0;
        g_gh_call_count = 0;
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_push_args(&c, {0xF0});
        gh_far_call(&c, f.seg, f.off);
        ASSERT_EQ(g_midi_count, 4);
        const uint8_t want[] = {0xF0, 0x41, 0x42, 0x43};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g_midi_bytes[i], want[i]) << i;
        // The byte output's calls: the status byte, then the data.
        ASSERT_EQ(g_gh_call_count, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g_gh_calls[i].stack[0], f.off + (i ? 0x5C : 0x22)) << i;
            EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(f.seg)) << i;
        }
        const FarCall *reader = call_returning_to(f.seg, (uint16_t)(f.off + 0x0C));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->off, f.reader);
        EXPECT_EQ(polls_at(f.poll_low), 3);
        EXPECT_EQ(polls_at(f.poll_high), 0);
        EXPECT_EQ(pos_off(ms, 2), 0x0404);
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

}  // namespace
