// Every copy of the internal devices' routines (PC speaker voice and handler,
// FM handler, voice note and commands): its row agreeing with the figures
// the descriptions give, registered once under its name, its C-library
// offsets naming the right routines, and runs of each copy checking the
// callees, return offsets and poll addresses it derives from its entry.
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "tests/support/copy_figures.h"
#include "tests/translated/music_player/music_device_figures.h"
#include "tests/translated/music_player/music_device_fixture.h"

namespace dev {

// The columns the comparison holds against the figures, by row type.
auto cols(const VoiceRow &r) {
    // The array's order and size are fixed by hand. A column added to VoiceRow is compared only
    // once it is listed here too, and a larger size without its value leaves a zero on both sides,
    // which matches.
    return std::array<uint16_t, 14>{r.seg, r.off, r.bend_word, r.bend, r.range_word, r.range, r.freq, r.crt_seg,
                                    r.lmul, r.lshl, r.lshr, r.spk_seg, r.spk_off, r.spk_tone};
}
auto cols(const SpeakerRow &r) {
    return std::array<uint16_t, 8>{r.seg, r.off, r.pos_word, r.lengths, r.off_seg, r.off_off, r.bend_seg, r.bend_off};
}
auto cols(const FmChannelRow &r) {
    // layout and rule stay out: fm_channel_at fills both with FFh, so comparing them would report
    // a difference that says nothing about the copy.
    return std::array<uint16_t, 12>{r.seg, r.off, r.pos_word, r.pos, r.vel_word, r.vel, r.pressure, r.lengths,
                                    r.fm_seg, r.off_off, r.volume_off, r.bend_off};
}
auto cols(const FmNoteRow &r) {
    // layout is left out for the same reason, as fm_note_at sets it to FFh.
    return std::array<uint16_t, 8>{r.seg, r.off, r.vel_word, r.vel, r.fm_seg, r.off_off, r.volume_off, r.on_off};
}
auto cols(const FmCommandRow &r) {
    return std::array<uint16_t, 6>{r.seg, r.off, r.fm_seg, r.timbre, r.rhythm, r.range};
}

}  // namespace dev

namespace {

using namespace dev;

// The calls the routine made itself (its own segment as return CS), as
// target and return offset.
struct Made {
    // seg is the relative segment, as the rows hold it, so expected calls can be written straight
    // from a row without rt_seg.
    uint16_t seg, off, ret;
    bool operator==(const Made &o) const { return seg == o.seg && off == o.off && ret == o.ret; }
};
// Lets a failed comparison of call lists print readable addresses. The text takes 18 characters
// and its terminator, well within the buffer.
std::ostream &operator<<(std::ostream &os, const Made &m) {
    char b[32];
    std::snprintf(b, sizeof b, "%04X:%04X ret %04X", m.seg, m.off, m.ret);
    return os << b;
}
// Filtering by return segment drops the test's own call into the routine and calls made by callees
// in other segments. A callee in the routine's own segment would still be counted, so the handler
// tests put a fake in its place.
std::vector<Made> made(uint16_t seg) {
    std::vector<Made> out;
    // The count is also held to CALL_LOG, so a count beyond the log's size cannot index past its
    // end.
    for (int i = 0; i < mus::g_call_count && i < mus::CALL_LOG; ++i)
        if (mus::g_calls[i].ret_seg == rt_seg(seg))
            out.push_back(Made{mus::g_calls[i].seg, mus::g_calls[i].off, mus::g_calls[i].ret_off});
    return out;
}
std::vector<uint32_t> polls() {
    std::vector<uint32_t> out;
    for (int i = 0; i < g_gh_poll_count; ++i) out.push_back(g_gh_polls[i].addr);
    return out;
}

// Rows and figures are paired by position, so both lists must name the programs in the same order.
template <class Row, size_t N, class Fig, size_t M>
void expect_entries(const Row (&rows)[N], const Fig (&figs)[M]) {
    // A failed ASSERT leaves this helper alone; the calling test goes on with its next list.
    ASSERT_EQ(N, M);
    std::set<std::string> names;
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(rows[i].prog);
        EXPECT_STREQ(rows[i].prog, figs[i].prog);
        EXPECT_EQ(rows[i].seg, figs[i].seg);
        EXPECT_EQ(rows[i].off, figs[i].off);
        // insert() gives false in .second when the program was already in the set, which is how a
        // second row for it shows.
        EXPECT_TRUE(names.insert(rows[i].prog).second) << "twice";
        gh_expect_program_registers(rows[i].prog, rows[i].seg, rows[i].off);
    }
}

TEST(MusicDeviceCopies, EveryCopyIsRegisteredOnceUnderItsName) {
    expect_entries(kVoiceCopies, kVoiceFigures);
    expect_entries(kSpeakerCopies, kSpeakerFigures);
    expect_entries(kFmChannelCopies, kFmChannelFigures);
    expect_entries(kFmNoteCopies, kFmNoteFigures);
    expect_entries(kFmCommandCopies, kFmCommandFigures);
}

// Every column of every copy row against the copy as the figures give it
// (the variant columns apart: the runs below and the routine tests show them).
// The copies of one list against the copies the figures give for the same
// programs.
template <class Row, size_t N, class At>
void expect_rows(const char *list, const Row (&copies)[N], At at) {
    static Row figures[N];
    // Looked up by program name, so the order of the figure tables doesn't matter here. A program
    // without figures is reported by fig_of, which then hands back the first entry.
    for (size_t i = 0; i < N; ++i) figures[i] = at(copies[i].prog);
    expect_copies_match_figures(list, copies, figures);
}

TEST(MusicDeviceRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_rows("Voice", kVoiceCopies, voice_at);
    expect_rows("Speaker", kSpeakerCopies, speaker_at);
    // The declared return type cuts the FmChannelAt down to its FmChannelRow part; the extra note
    // offset has no column in the copy list.
    expect_rows("FmChannel", kFmChannelCopies, [](const char *prog) -> FmChannelRow { return fm_channel_at(prog); });
    expect_rows("FmNote", kFmNoteCopies, fm_note_at);
    expect_rows("FmCommand", kFmCommandCopies, fm_command_at);
}

TEST(MusicDeviceCopies, SpeakerVoiceCallsAndReturns) {
    for (size_t i = 0; i < std::size(kVoiceFigures); ++i) {
        // The places come from the figures and not from kVoiceCopies, so a wrong column in a copy
        // row shows up as a routine that misses these places.
        const VoiceRow r = voice_at(kVoiceFigures[i].prog);
        const VoiceFigures &f = kVoiceFigures[i];
        SCOPED_TRACE(r.prog);
        const ModuleInfo *m = do2_module_find(r.prog);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(r.crt_seg, m->crt_seg);
        // Goes back from offset to name. The offsets were themselves found by name, and the search
        // doesn't stop at the first hit, so a later shim sharing the offset would make the names
        // differ.
        for (auto [at, want] : {std::pair{r.lmul, "_aFlmul"}, {r.lshl, "_aFlshl"}, {r.lshr, "_aFlshr"}}) {
            const char *name = "(none)";
            for (const ShimRef *s = m->shims; s->name; ++s)
                if (s->offset == at) name = s->name;
            EXPECT_STREQ(name, want);
        }
        struct Run {
            uint16_t note, vel, bend;
            std::vector<Made> calls;
        };
        // The bends lie above, below and at the centre 2000h. Upward starts with a left shift and
        // uses ret[0] to ret[2], downward starts with a right shift and uses ret[3] to ret[5], and
        // both end in the tone call at ret[7]. Velocity 0 leads to the speaker-off call alone, at
        // ret[6].
        const Run runs[] = {
            {71, 100, 0x3FFF, {{r.crt_seg, r.lshl, f.ret[0]}, {r.crt_seg, r.lmul, f.ret[1]}, {r.crt_seg, r.lshr, f.ret[2]},
                               {r.spk_seg, r.spk_tone, f.ret[7]}}},
            {60, 100, 0x0000, {{r.crt_seg, r.lshr, f.ret[3]}, {r.crt_seg, r.lmul, f.ret[4]}, {r.crt_seg, r.lshr, f.ret[5]},
                               {r.spk_seg, r.spk_tone, f.ret[7]}}},
            {60, 0, 0x2000, {{r.spk_seg, r.spk_off, f.ret[6]}}},
        };
        for (const Run &k : runs) {
            CpuContext c;
            // Resets the machine and the call log, so memory must be set up after it and made()
            // sees this run's calls alone. No fakes are given: the long-arithmetic helpers run as
            // the program's registered shims.
            start(&c, r.prog);
            // The bend is reached through a paragraph word in DGROUP that must hold the far
            // segment. The range has such a word as well, but that one points back at DGROUP.
            mem_wr16(ds(), r.bend_word, far());
            mem_wr16(far(), r.bend, k.bend);
            mem_wr16(ds(), r.range_word, ds());
            mem_wr16(ds(), r.range, 2);
            // Twelve distinct frequencies, 262, 282 and so on up to 482.
            for (int n = 0; n < 12; ++n) mem_wr16(ds(), (uint16_t)(f.note_freqs + 2 * n), (uint16_t)(262 + 20 * n));
            gh_poll_every_point();
            call(&c, r.seg, r.off, {0, k.note, k.vel});
            EXPECT_EQ(made(r.seg), k.calls) << "note " << k.note;
            // Polling is forced at every point, so an empty list means these runs pass no poll
            // point.
            EXPECT_TRUE(polls().empty());
        }
    }
}

TEST(MusicDeviceCopies, SpeakerHandlerCallsReturnsAndPolls) {
    for (size_t i = 0; i < std::size(kSpeakerFigures); ++i) {
        const SpeakerRow r = speaker_at(kSpeakerFigures[i].prog);
        const SpeakerFigures &f = kSpeakerFigures[i];
        // The speaker row holds the paragraph word of the position but not its offset, which
        // therefore comes from the program's MusicState.
        const MusicState *ms = music_state_find(r.prog);
        SCOPED_TRACE(r.prog);
        ASSERT_NE(ms, nullptr);
        const uint8_t status[3] = {0x80, 0x90, 0xE0};
        const Made want[3] = {{r.off_seg, r.off_off, f.ret[0]}, {r.seg, f.voice, f.ret[1]}, {r.bend_seg, r.bend_off, f.ret[2]}};
        for (int k = 0; k < 3; ++k) {
            CpuContext c;
            // The voice routine shares the handler's segment. Left real, its own calls would carry
            // the same return segment and join the list that made() returns.
            start(&c, r.prog, {{r.off_seg, r.off_off}, {r.seg, f.voice}, {r.bend_seg, r.bend_off}});
            put_event(r.pos_word, ms->cur_pos, {0x3C, 0x40});
            put_lengths(f.lengths, 9);  // class 7 unlike class 6
            gh_poll_every_point();
            call(&c, r.seg, r.off, {status[k]});
            EXPECT_EQ(made(r.seg), std::vector<Made>{want[k]});
            EXPECT_EQ(polls(), std::vector<uint32_t>{f.poll[k]});
            // The three statuses are classes 0, 1 and 6, with two data bytes each, so the position
            // goes from 0100h to 0102h. A table read one word low would give 0107h for class 0,
            // and one word high 0109h for class 6.
            EXPECT_EQ(data_pos(), 0x0102);
        }
    }
}

TEST(MusicDeviceCopies, FmHandlerPlacesAreTheFigures) {
    int checked = 0;
    for (const FmChannelRow &r : kFmChannelCopies) {
        SCOPED_TRACE(r.prog);
        for (const auto &f : kFmHandlerPlaces) {
            // A row that finds no match fails nothing inside the loop; it shows only as a total
            // short of the one expected below.
            if (std::strcmp(f.prog, r.prog) != 0) continue;
            ++checked;
            EXPECT_EQ(r.pos_word, f.pos_word);
            EXPECT_EQ(r.pos, f.pos);
            EXPECT_EQ(r.vel_word, f.vel_word);
            EXPECT_EQ(r.vel, f.vel);
            EXPECT_EQ(r.pressure, f.pressure);
            EXPECT_EQ(r.lengths, f.lengths);
        }
    }
    EXPECT_EQ(checked, 25);
}

TEST(MusicDeviceCopies, FmNotePlacesAreTheFigures) {
    int checked = 0;
    for (const FmNoteRow &r : kFmNoteCopies) {
        SCOPED_TRACE(r.prog);
        for (const auto &f : kFmNotePlaces) {
            if (std::strcmp(f.prog, r.prog) != 0) continue;
            ++checked;
            EXPECT_EQ(r.vel_word, f.vel_word);
            EXPECT_EQ(r.vel, f.vel);
        }
    }
    EXPECT_EQ(checked, 25);
}


TEST(MusicDeviceCopies, SpeakerPlacesAreTheFigures) {
    int checked = 0;
    for (const auto &f : kSpeakerHandlerPlaces) {
        SCOPED_TRACE(f.prog);
        ++checked;
        // The search runs from figures to copies here, and row() itself reports a program without
        // a copy. The total at the end covers both loops and notices a table that lost or gained
        // entries.
        EXPECT_EQ(row(kSpeakerCopies, f.prog).pos_word, f.pos_word);
    }
    for (const auto &f : kVoicePlaces) {
        SCOPED_TRACE(f.prog);
        ++checked;
        const VoiceRow &r = row(kVoiceCopies, f.prog);
        EXPECT_EQ(r.range_word, f.range_word);
        EXPECT_EQ(r.range, f.range);
    }
    EXPECT_EQ(checked, 42);
}

TEST(MusicDeviceCopies, FmHandlerCallsReturnsAndPolls) {
    for (size_t i = 0; i < std::size(kFmChannelFigures); ++i) {
        const FmChannelAt r = fm_channel_at(kFmChannelFigures[i].prog);
        const FmChannelFigures &f = kFmChannelFigures[i];
        SCOPED_TRACE(r.prog);
        // Where the build has a MusicState record, its place of g_music_cur_pos
        // and g_music_fm_voice_level is the row's.
        if (const MusicState *ms = music_state_find(r.prog)) {
            EXPECT_EQ(ms->cur_pos, r.pos);
            EXPECT_EQ(ms->fm_voice_level, r.vel);
        }
        const uint8_t status[5] = {0x84, 0x94, 0xA4, 0xD4, 0xE4};
        // Key pressure (A4h) and channel pressure (D4h) share the volume routine as callee, so
        // their return offsets, ret[2] and ret[3], are what tells the two call sites apart.
        const Made want[5] = {{r.fm_seg, r.off_off, f.ret[0]}, {r.seg, f.note, f.ret[1]}, {r.fm_seg, r.volume_off, f.ret[2]},
                              {r.fm_seg, r.volume_off, f.ret[3]}, {r.fm_seg, r.bend_off, f.ret[4]}};
        for (int k = 0; k < 5; ++k) {
            CpuContext c;
            // The note routine lies in the handler's own segment and is faked so that its calls to
            // the FM driver stay out of made().
            start(&c, r.prog, {{r.fm_seg, r.off_off}, {r.seg, f.note}, {r.fm_seg, r.volume_off}, {r.fm_seg, r.bend_off}});
            put_event(r.pos_word, r.pos, {0x3C, 0x40});
            put_lengths(f.lengths, 9);  // class 7 unlike class 6
            // Both pressure statuses are expected to reach the volume routine with this word at 1.
            mem_wr16(ds(), r.pressure, 1);
            mem_wr16(ds(), r.vel_word, far());
            gh_poll_every_point();
            call(&c, r.seg, r.off, {status[k]});
            EXPECT_EQ(made(r.seg), std::vector<Made>{want[k]}) << k;
            EXPECT_EQ(polls(), std::vector<uint32_t>{f.poll[k]}) << k;
        }
    }
}

TEST(MusicDeviceCopies, FmNoteCallsAndReturns) {
    for (size_t i = 0; i < std::size(kFmNoteFigures); ++i) {
        const FmNoteRow r = fm_note_at(kFmNoteFigures[i].prog);
        const FmNoteFigures &f = kFmNoteFigures[i];
        SCOPED_TRACE(r.prog);
        // One context serves both calls below, and the log isn't cleared between them, so the
        // final list spans the two in order.
        CpuContext c;
        start(&c, r.prog, {{r.fm_seg, r.off_off}, {r.fm_seg, r.volume_off}, {r.fm_seg, r.on_off}});
        mem_wr16(ds(), r.vel_word, far());
        // Voice 2's level is a word at 2 * 2 = 4 bytes into the table. Starting it at 7 proves
        // that the 0 read after the first call was written by the routine.
        mem_wr16(far(), (uint16_t)(r.vel + 4), 7);
        call(&c, r.seg, r.off, {2, 60, 0});
        EXPECT_EQ(mem_rd16(far(), (uint16_t)(r.vel + 4)), 0);
        call(&c, r.seg, r.off, {2, 60, 100});
        EXPECT_EQ(mem_rd16(far(), (uint16_t)(r.vel + 4)), 100);
        // Velocity 0 accounts for the note-off call, velocity 100 for the volume call followed by
        // note on. Swapping the last two fails the test, since the lists compare in order.
        EXPECT_EQ(made(r.seg), (std::vector<Made>{{r.fm_seg, r.off_off, f.ret[0]},
                                                  {r.fm_seg, r.volume_off, f.ret[1]},
                                                  {r.fm_seg, r.on_off, f.ret[2]}}));
    }
}

TEST(MusicDeviceCopies, FmCommandCallsReturnsAndLoopPolls) {
    for (size_t i = 0; i < std::size(kFmCommandFigures); ++i) {
        const FmCommandRow r = fm_command_at(kFmCommandFigures[i].prog);
        const FmCommandFigures &f = kFmCommandFigures[i];
        SCOPED_TRACE(r.prog);
        const uint16_t targets[3] = {r.timbre, r.rhythm, r.range};
        for (uint16_t cmd = 1; cmd <= 3; ++cmd) {
            CpuContext c;
            start(&c, r.prog, {{r.fm_seg, r.timbre}, {r.fm_seg, r.rhythm}, {r.fm_seg, r.range}});
            gh_poll_every_point();
            // The arguments are the command and a far pointer, offset before segment, to
            // DATA_SEG:0100h.
            call(&c, r.seg, r.off, {cmd, 0x0100, DATA_SEG});
            EXPECT_EQ(made(r.seg), (std::vector<Made>{{r.fm_seg, targets[cmd - 1], f.ret[cmd - 1]}}));
            // The parentheses pick vector's count-and-value form: command 1 must poll 28 times at
            // the one loop address, while a count of 0 makes the expected list empty for commands
            // 2 and 3.
            EXPECT_EQ(polls(), std::vector<uint32_t>(cmd == 1 ? 28 : 0, f.loop));
        }
    }
}

}  // namespace
