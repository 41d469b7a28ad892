// Every copy of the playback routines: its row against the figures the
// descriptions give (DGROUP words, far offsets, flags, callees), the callees
// registered under their names, and one run of each copy with its callees
// faked, checking the return offsets and poll addresses it derives and that
// it reaches every variable through the DGROUP words the descriptions name
// (no other word holds the far data paragraph).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/translated/music_player/music_control_fixture.h"

namespace {

using namespace mus;

// The name a translated function is registered under: segment and offset as four upper-case hex
// digits each, so tit's 0CFD:18BC gives f_tit_0CFD_18BC. Those fixed parts take 12 characters,
// which leaves room for a program name of 27; a longer one would be cut, not overflow the buffer.
std::string fname(const char *prog, uint16_t seg, uint16_t off) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "f_%s_%04X_%04X", prog, seg, off);
    return buf;
}

// After gh_register(prog): seg:off holds the translated function of that
// name, an ordinary far routine (none of these is an interrupt handler).
void expect_named(const char *prog, uint16_t seg, uint16_t off) {
    // The key is the linear address made from the row's own segment, with no rt_seg applied. For
    // 0CFD:18BC it is CFD0h + 18BCh = E88Ch.
    const FarEntry *e = far_find_key(seg * 16u + off);
    // Stops here when nothing is registered at the address, since the lines below read the entry.
    ASSERT_NE(e, nullptr) << fname(prog, seg, off);
    EXPECT_EQ(fname(prog, seg, off), e->name);
    EXPECT_EQ(e->flags, 0u) << fname(prog, seg, off);
}

// Checks that a C runtime routine which a copy calls is the one the tempo arithmetic needs: the
// row's segment must be the module's runtime segment, and the shim listed at `off` must be called
// `want`.
void expect_shim(const char *prog, uint16_t crt_seg, uint16_t off, const char *want) {
    const ModuleInfo *m = do2_module_find(prog);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(crt_seg, m->crt_seg);
    const char *name = nullptr;
    // The shim table ends with an entry whose name is null. The scan does not stop at a match, so
    // for a repeated offset the last name would count.
    for (const ShimRef *s = m->shims; s->name; ++s)
        if (s->offset == off) name = s->name;
    EXPECT_STREQ(name ? name : "(none)", want);
}

// A row and its figures name the same copy.
template <class Row, class Fig>
void expect_entry(const Row &r, const Fig &f) {
    // The arrays are paired by index, so a row out of order shows up here first, by its program
    // name.
    EXPECT_STREQ(r.prog, f.prog);
    EXPECT_EQ(r.seg, f.seg);
    EXPECT_EQ(r.off, f.off);
}

TEST(MusicControlCopies, RowsAgreeWithTheFiguresOfEveryCopy) {
    // Each pair of tables gets this length check before its loop, because one index runs through
    // both.
    ASSERT_EQ(std::size(kPlayCopies), std::size(kPlayFigures));
    for (size_t i = 0; i < std::size(kPlayCopies); ++i) {
        const PlayRow &r = kPlayCopies[i];
        const PlayFigures &f = kPlayFigures[i];
        SCOPED_TRACE(f.prog);
        const MusicState *ms = music_state_find(r.prog);
        ASSERT_NE(ms, nullptr);
        expect_entry(r, f);
        // The row stores only the first of three adjacent DGROUP words; the figures list each.
        // With w0 = n they are n, n + 2 and n + 4.
        for (int w = 0; w < 3; ++w) EXPECT_EQ(r.w0 + 2 * w, f.w[w]) << w;
        // A figure of 0 means that it is not given for this copy, so there is nothing to compare.
        if (f.timer) {
            EXPECT_EQ(ms->timer_installed, f.timer);
        }
        // The first entry decides for all three offsets, so a row must give them together or leave
        // them at 0.
        if (f.far[0]) {
            EXPECT_EQ(ms->playing, f.far[0]);
            EXPECT_EQ(ms->song, f.far[1]);
            EXPECT_EQ(ms->midi_out, f.far[2]);
        }
        EXPECT_EQ(ms->player_seg, r.seg);
    }
    ASSERT_EQ(std::size(kStartCopies), std::size(kStartFigures));
    for (size_t i = 0; i < std::size(kStartCopies); ++i) {
        const StartRow &r = kStartCopies[i];
        const StartFigures &f = kStartFigures[i];
        SCOPED_TRACE(f.prog);
        const MusicState *ms = music_state_find(r.prog);
        ASSERT_NE(ms, nullptr);
        expect_entry(r, f);
        EXPECT_EQ(r.w0, f.w[0]);
        // The other words are derived from w0 at fixed distances, one of them 8 bytes below it.
        // These lines hold the distances for every copy, so a copy with another layout fails here.
        EXPECT_EQ(r.w0 + 0x0C, f.w[1]);
        EXPECT_EQ(r.w0 + 0x0E, f.w[2]);
        EXPECT_EQ(r.w0 - 8, f.w[3]);
        EXPECT_EQ(ms->far_seg, f.far_seg);
        EXPECT_EQ(ms->cur_pos, f.cur_pos);
        EXPECT_EQ(ms->track.pos, f.pos);
        EXPECT_EQ(ms->cur_status, f.cur_status);
        EXPECT_EQ(ms->track.status, f.status);
        EXPECT_EQ(ms->song_ended, f.ended);
        EXPECT_EQ(ms->playing, f.playing);
        EXPECT_EQ(r.tempo, f.tempo);
        EXPECT_EQ(r.events, f.events);
        EXPECT_EQ(r.cd_seg, f.cd_seg);
        EXPECT_EQ(r.cd_off, f.cd_off);
        if (f.cd_word) {
            // The countdown's word has no field of its own in the row; its distance of A3h below
            // the routine's offset is what is checked.
            EXPECT_EQ(r.cd_off - 0xA3, f.cd_word);
        }
        if (f.cur_track) {
            EXPECT_EQ(music_cur_track(ms), f.cur_track);
        }
    }
    ASSERT_EQ(std::size(kTempoCopies), std::size(kTempoFigures));
    for (size_t i = 0; i < std::size(kTempoCopies); ++i) {
        const TempoRow &r = kTempoCopies[i];
        const TempoFigures &f = kTempoFigures[i];
        SCOPED_TRACE(f.prog);
        expect_entry(r, f);
        EXPECT_EQ(r.crt_seg, f.crt_seg);
        EXPECT_EQ(r.ldiv, f.ldiv);
        EXPECT_EQ(r.lmul, f.lmul);
        EXPECT_EQ(r.rate_seg, f.rate_seg);
        EXPECT_EQ(r.rate_off, f.rate_off);
        if (f.division) {
            EXPECT_EQ(music_state_find(r.prog)->division, f.division);
        }
        // The runtime's signed long division and multiplication. Tempo calls them in the order
        // divide, multiply, divide, as TempoOfEveryCopy checks.
        expect_shim(r.prog, r.crt_seg, r.ldiv, "_aFldiv");
        expect_shim(r.prog, r.crt_seg, r.lmul, "_aFlmul");
    }
    ASSERT_EQ(std::size(kHookCopies), std::size(kHookFigures));
    for (size_t i = 0; i < std::size(kHookCopies); ++i) {
        const HookRow &r = kHookCopies[i];
        const HookFigures &f = kHookFigures[i];
        SCOPED_TRACE(f.prog);
        expect_entry(r, f);
        EXPECT_EQ(music_state_find(r.prog)->timer_installed, f.timer);
        EXPECT_EQ(r.install_seg, f.install_seg);
        EXPECT_EQ(r.install_off, f.install_off);
    }
    ASSERT_EQ(std::size(kStopCopies), std::size(kStopFigures));
    // Distances from w0 of the six DGROUP words that stop goes through: the first stands alone and
    // the other five follow one another from 18h on.
    const uint16_t stop_words[6] = {0, 0x18, 0x1A, 0x1C, 0x1E, 0x20};
    for (size_t i = 0; i < std::size(kStopCopies); ++i) {
        const StopRow &r = kStopCopies[i];
        const StopFigures &f = kStopFigures[i];
        SCOPED_TRACE(f.prog);
        const MusicState *ms = music_state_find(r.prog);
        ASSERT_NE(ms, nullptr);
        expect_entry(r, f);
        for (int w = 0; w < 6; ++w) EXPECT_EQ(r.w0 + stop_words[w], f.w[w]) << w;
        EXPECT_EQ(ms->playing, f.far[0]);
        EXPECT_EQ(ms->device, f.far[1]);
        EXPECT_EQ(ms->fm_voice_level, f.far[2]);
        EXPECT_EQ(ms->midi_out, f.far[3]);
        // The fade offset is kept in the row as well as in MusicState, because the state may hold
        // MUSIC_NONE for it. The row's value is compared in either case, the state's only when it
        // has one.
        EXPECT_EQ(r.fade, f.far[4]);
        if (ms->fade != MUSIC_NONE) {
            EXPECT_EQ(ms->fade, f.far[4]);
        }
        EXPECT_EQ(ms->repeat, f.far[5]);
        EXPECT_EQ(r.rate_seg, f.rate.seg);
        EXPECT_EQ(r.rate_off, f.rate.off);
        // The row has one segment for both FM routines, so the volume and the note-off figures
        // must each agree with it.
        EXPECT_EQ(r.fm_seg, f.volume.seg);
        EXPECT_EQ(r.volume, f.volume.off);
        EXPECT_EQ(r.fm_seg, f.note_off.seg);
        EXPECT_EQ(r.note_off, f.note_off.off);
        EXPECT_EQ(r.spk_seg, f.speaker.seg);
        EXPECT_EQ(r.spk_off, f.speaker.off);
    }
    ASSERT_EQ(std::size(kShutdownCopies), std::size(kShutdownFigures));
    for (size_t i = 0; i < std::size(kShutdownCopies); ++i) {
        const ShutdownRow &r = kShutdownCopies[i];
        const ShutdownFigures &f = kShutdownFigures[i];
        SCOPED_TRACE(f.prog);
        const MusicState *ms = music_state_find(r.prog);
        ASSERT_NE(ms, nullptr);
        expect_entry(r, f);
        EXPECT_EQ(ms->timer_installed, f.timer);
        EXPECT_EQ(r.voice_word, f.voice_word);
        EXPECT_EQ(ms->voice_mode, f.voice);
        // Stop and the MPU routine are stored as offsets only; this and the check on mpu.seg make
        // sure that shutdown's own segment is the right one for them.
        EXPECT_EQ(f.stop.seg, r.seg);
        EXPECT_EQ(r.stop, f.stop.off);
        EXPECT_EQ(f.mpu.seg, r.seg);
        EXPECT_EQ(r.mpu, f.mpu.off);
        EXPECT_EQ(r.remove_seg, f.remove.seg);
        EXPECT_EQ(r.remove_off, f.remove.off);
        EXPECT_EQ(r.spk_seg, f.speaker.seg);
        EXPECT_EQ(r.spk_off, f.speaker.off);
        // The speaker and end routines share spk_seg in the row, so their figures must name the
        // same segment.
        EXPECT_EQ(r.spk_seg, f.end.seg);
        EXPECT_EQ(r.end_off, f.end.off);
    }
}

// The routines and those of their callees that are translated, each under
// its name in its program.
// `prog` registered: each of `at` holds the translated function of its name.
void expect_names(const char *prog, std::initializer_list<At> at) {
    // Resets and registers for each row, so every lookup is made with the program of that row set
    // up.
    SCOPED_TRACE(prog);
    CpuContext c;
    gh_reset(&c);
    gh_register(prog);
    for (const At &a : at) expect_named(prog, a.seg, a.off);
}

TEST(MusicControlCopies, RoutinesAndCalleesCarryTheirNames) {
    // 28Ah past the entry is the loader that PlayOfEveryCopy fakes. The cast is needed because the
    // sum is an int, which a braced initializer may not narrow.
    for (const PlayRow &r : kPlayCopies) expect_names(r.prog, {{r.seg, r.off}, {r.seg, (uint16_t)(r.off + 0x28A)}});
    for (const StartRow &r : kStartCopies) expect_names(r.prog, {{r.seg, r.off}, {r.cd_seg, r.cd_off}});
    for (const TempoRow &r : kTempoCopies) expect_names(r.prog, {{r.seg, r.off}, {r.rate_seg, r.rate_off}});
    for (const HookRow &r : kHookCopies) expect_names(r.prog, {{r.seg, r.off}, {r.install_seg, r.install_off}});
    for (const StopRow &r : kStopCopies)
        expect_names(r.prog, {{r.seg, r.off}, {r.rate_seg, r.rate_off}, {r.fm_seg, r.volume}, {r.fm_seg, r.note_off},
                              {r.spk_seg, r.spk_off}});
    // The stop's name is looked up only for programs that have a row in kStopCopies; row_of gives
    // null for the rest.
    for (const ShutdownRow &r : kShutdownCopies) {
        expect_names(r.prog, {{r.seg, r.off}, {r.remove_seg, r.remove_off}, {r.spk_seg, r.spk_off}, {r.spk_seg, r.end_off}});
        // Build B's stop (jex2b, vis1) has a translation of its own elsewhere.
        if (row_of(kStopCopies, r.prog)) expect_names(r.prog, {{r.seg, r.stop}});
    }
}

// ---- one run of every copy ------------------------------------------------------------

void expect_ret(const GhCall &call, int fake, uint16_t seg, uint16_t ret) {
    // Compares one logged call with the fake it should have reached and the address it should
    // return to. The figure's segment goes through rt_seg first, because the word on the stack is
    // the segment the program runs at, while the offset is compared unchanged.
    EXPECT_EQ(call.fake, fake);
    EXPECT_EQ(pushed_seg(call), rt_seg(seg));
    EXPECT_EQ(pushed_off(call), ret);
}

// Counts the logged polls at one address and ignores those at others. With n = 0 it states that
// the run did not pass that point.
void expect_polls(uint32_t addr, int n) {
    int got = 0;
    for (int i = 0; i < g_gh_poll_count; ++i) got += g_gh_polls[i].addr == addr;
    EXPECT_EQ(got, n) << std::hex << addr;
}

TEST(MusicControlCopies, PlayOfEveryCopy) {
    for (const PlayFigures &r : kPlayFigures) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        begin(&c);
        // The stop, loader and start are found from the entry alone, at 3E0h, 28Ah and 386h past
        // it, so this run also checks that every copy keeps those distances.
        const int stop = gh_fake(r.seg, (uint16_t)(r.off + 0x3E0), "stop", GH_RET_FAR);
        const int loader = gh_fake(r.seg, (uint16_t)(r.off + 0x28A), "loader", GH_RET_FAR);
        const int start = gh_fake(r.seg, (uint16_t)(r.off + 0x386), "start", GH_RET_FAR);
        const int midi = gh_fake(r.seg, MIDI_OUT_OFF, "byte output", GH_RET_FAR);
        const MusicState *ms = finish(&c, r.prog);
        mem_wr8(c.DS, ms->timer_installed, 1);
        // With a song marked as playing, the stop must be the first call. The timer flag above is
        // set too, and no install call is among those expected.
        far_wr8(ms, ms->playing, 1);
        // The byte output is called through a far pointer in the far data, which has to name the
        // fake.
        set_midi_out(ms, r.seg, MIDI_OUT_OFF);
        poll_everywhere();
        gh_push_args(&c, {0x0100, SONG_SEG});
        gh_far_call(&c, r.seg, r.off);
        EXPECT_EQ(c.AX, 1);
        // One stop, one loader, 16 rounds of three MIDI bytes and one start: 51 calls, so the
        // start is entry 50 in the log.
        ASSERT_EQ(g_gh_call_count, 1 + 1 + 48 + 1);
        expect_ret(g_gh_calls[0], stop, r.seg, (uint16_t)(r.off + 0x21));
        expect_ret(g_gh_calls[1], loader, r.seg, (uint16_t)(r.off + 0x3F));
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 0x0100);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 1), SONG_SEG);
        const uint16_t rets[3] = {0x54, 0x64, 0x73};
        // Each round sends its bytes from three call sites, so the return offsets repeat with
        // period 3: calls 0, 1 and 2 give 54h, 64h and 73h, and call 3 gives 54h again.
        for (int i = 0; i < 48; ++i) expect_ret(g_gh_calls[2 + i], midi, r.seg, (uint16_t)(r.off + rets[i % 3]));
        expect_ret(g_gh_calls[50], start, r.seg, (uint16_t)(r.off + 0x81));
        // One poll in each of the 16 rounds, at the image address of offset 7Ah from the entry.
        expect_polls(recomp_image({r.seg, r.off}, 0x7A), 16);
        // A far pointer in memory has its offset in the low word and its segment in the high word.
        EXPECT_EQ(far_dword(ms, ms->song), (uint32_t)SONG_SEG << 16 | 0x0100);
        // The two argument words stay on the stack for the caller to drop.
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

TEST(MusicControlCopies, StartOfEveryCopy) {
    for (const StartFigures &r : kStartFigures) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        begin(&c);
        const int tempo = gh_fake(r.seg, r.tempo, "tempo", GH_RET_FAR);
        // The 9 is the fake's return value. It must arrive as the countdown's argument below,
        // which shows that the event reader's result is passed on.
        const int events = gh_fake(r.seg, r.events, "event reader", GH_RET_FAR, 9);
        const int countdown = gh_fake(r.cd_seg, r.cd_off, "set countdown", GH_RET_FAR, 9);
        const MusicState *ms = finish(&c, r.prog);
        // Set beforehand so that the check for 0 after the run proves the routine cleared it.
        far_wr8(ms, ms->song_ended, 1);
        gh_far_call(&c, r.seg, r.off);
        ASSERT_EQ(g_gh_call_count, 3);
        expect_ret(g_gh_calls[0], tempo, r.seg, (uint16_t)(r.off + 0x3E));
        // The arguments are the division and then the tempo, low word first. The test stores no
        // division, so it is 0 here, and 0007A120h is 500,000 microseconds a quarter note, the
        // MIDI default.
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 1), 0xA120);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 2), 0x0007);
        expect_ret(g_gh_calls[1], events, r.seg, (uint16_t)(r.off + 0x46));
        expect_ret(g_gh_calls[2], countdown, r.seg, (uint16_t)(r.off + 0x4C));
        EXPECT_EQ(gh_arg(g_gh_calls[2], 0), 9);
        const uint16_t para = music_far_seg(ms);
        // The current position and status pointers must both start at track 0, with the far data
        // paragraph as their segment.
        EXPECT_EQ(far_dword(ms, ms->cur_pos), (uint32_t)para << 16 | music_track_pos(ms, 0));
        EXPECT_EQ(far_dword(ms, ms->cur_status), (uint32_t)para << 16 | music_track_status(ms, 0));
        EXPECT_EQ(far_byte(ms, ms->song_ended), 0);
        EXPECT_EQ(far_byte(ms, ms->playing), 1);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

TEST(MusicControlCopies, TempoOfEveryCopy) {
    for (const TempoFigures &r : kTempoFigures) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        begin(&c);
        const int rate = gh_fake(r.rate_seg, r.rate_off, "set rate", GH_RET_FAR);
        finish(&c, r.prog);
        gh_push_args(&c, {96, 0xA120, 0x0007});
        gh_far_call(&c, r.seg, r.off);
        // The two long divisions and the multiplication run as real shims, so they are looked for
        // in the general call log and not among the fakes. The order matters: tempo / 1000 first,
        // then x 1194, then / division.
        const struct {
            uint16_t off, ret;
        } want[] = {{r.ldiv, 0x2E}, {r.lmul, 0x4C}, {r.ldiv, 0x53}};
        int k = 0;
        for (int i = 1; i < g_call_count; ++i)
            if (g_calls[i].seg == r.crt_seg) {
                // Stops before a fourth runtime call could index past `want`; the check after the
                // loop catches fewer than three.
                ASSERT_LT(k, 3);
                EXPECT_EQ(g_calls[i].off, want[k].off);
                EXPECT_EQ(g_calls[i].ret_seg, rt_seg(r.seg));
                EXPECT_EQ(g_calls[i].ret_off, r.off + want[k].ret);
                ++k;
            }
        EXPECT_EQ(k, 3);
        ASSERT_EQ(g_gh_call_count, 1);
        expect_ret(g_gh_calls[0], rate, r.seg, (uint16_t)(r.off + 0x65));
        // 500000 / 1000 = 500, 500 x 1194 = 597000, and 597000 / 96 = 6218 with the fraction
        // dropped.
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 6218);
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

// A damaged division or tempo never drives the timer faster than count 298
// (about 4,000 interrupts a second), in every copy; counts computed
// separately: (tempo / 1000) x 1194 / division.
TEST(MusicControlCopies, TempoCountBelow298Becomes298InEveryCopy) {
    // Divisions from 8000h up count as unsigned: 597000 / 65534 is 9, not a negative number. 2004
    // and 2003 lie on either side of the limit, 597000 / 2004 giving 297 and 597000 / 2003 giving
    // 298. A zero is not raised to 298: tempo 999 becomes 0 in the first division, and a division
    // of 0 gives 0 as well. For division 1 the count 597000 does not fit in 16 bits and must
    // become 0, not its low word, 7176.
    const struct {
        uint32_t tempo;
        uint16_t division, divisor;
    } cases[] = {
        {500000, 0x7FFF, 298}, {500000, 0x8000, 298}, {500000, 0xFFFE, 298}, {500000, 0xFFFF, 298},  // 18, 18, 9, 9
        {1000, 5, 298},        {500000, 2004, 298},                                                  // 238, 297
        {500000, 2003, 298},   {1000, 4, 298},        {250000, 960, 310},    {500000, 96, 6218},     // as computed
        {999, 96, 0},          {500000, 0, 0},        {500000, 1, 0},                                // the slowest rate
    };
    for (const TempoFigures &f : kTempoFigures)
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << " " << t.tempo << " / " << t.division);
            CpuContext c;
            begin(&c);
            const int rate = gh_fake(f.rate_seg, f.rate_off, "set rate", GH_RET_FAR);
            finish(&c, f.prog);
            // The 32-bit tempo goes on the stack as two words, low word first: 500000 is A120h and
            // 0007h.
            gh_push_args(&c, {t.division, (uint16_t)t.tempo, (uint16_t)(t.tempo >> 16)});
            gh_far_call(&c, f.seg, f.off);
            ASSERT_EQ(g_gh_call_count, 1);
            EXPECT_EQ(g_gh_calls[0].fake, rate);
            EXPECT_EQ(gh_arg(g_gh_calls[0], 0), t.divisor);
            EXPECT_EQ(c.SP, gh_sp_after_args());
        }
}

TEST(MusicControlCopies, HookOfEveryCopy) {
    for (const HookFigures &r : kHookFigures) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        begin(&c);
        const int install = gh_fake(r.install_seg, r.install_off, "install", GH_RET_FAR);
        const MusicState *ms = finish(&c, r.prog);
        gh_far_call(&c, r.seg, r.off);
        // The second call must find the flag set by the first and install nothing, hence one
        // logged call for two runs.
        gh_far_call(&c, r.seg, r.off);
        ASSERT_EQ(g_gh_call_count, 1);
        expect_ret(g_gh_calls[0], install, r.seg, (uint16_t)(r.off + 0x0F));
        EXPECT_EQ(mem_rd8(c.DS, ms->timer_installed), 1);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

TEST(MusicControlCopies, StopOfEveryCopy) {
    for (const StopFigures &r : kStopFigures) {
        // The device number selects the way notes are silenced, so each copy is run once for each
        // of the three.
        for (uint8_t device : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << r.prog << " device " << (int)device);
            CpuContext c;
            begin(&c);
            const int rate = gh_fake(r.rate.seg, r.rate.off, "set rate", GH_RET_FAR);
            const int volume = gh_fake(r.volume.seg, r.volume.off, "FM volume", GH_RET_FAR);
            const int note_off = gh_fake(r.note_off.seg, r.note_off.off, "FM note off", GH_RET_FAR);
            const int tone = gh_fake(r.speaker.seg, r.speaker.off, "tone", GH_RET_FAR);
            const int midi = gh_fake(r.seg, MIDI_OUT_OFF, "byte output", GH_RET_FAR);
            const MusicState *ms = finish(&c, r.prog);
            far_wr8(ms, ms->playing, 1);
            far_wr8(ms, ms->device, device);
            // Written through the figure's offset and not through ms->fade, which may be
            // MUSIC_NONE for a program.
            far_wr8(ms, r.far[4], 2);
            far_wr8(ms, ms->repeat, 1);
            // A marker in each of the eleven voice levels: the FM branch has to zero them, and the
            // other two devices have to leave them as they are.
            for (int v = 0; v < 11; ++v) far_wr16(ms, (uint16_t)(ms->fm_voice_level + 2 * v), 0x4444);
            set_midi_out(ms, r.seg, MIDI_OUT_OFF);
            poll_everywhere();
            gh_far_call(&c, r.seg, r.off);
            // Device 1 makes a single tone call, device 2 a volume and a note-off for each of 11
            // voices, and device 3 three bytes in each of 16 rounds.
            const int n = device == 1 ? 1 : device == 2 ? 22 : 48;
            ASSERT_EQ(g_gh_call_count, 1 + n);
            expect_ret(g_gh_calls[0], rate, r.seg, (uint16_t)(r.off + 0x13));
            // The rate is set back to 0 before anything is silenced, whatever the device.
            EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0);
            for (int i = 0; i < n; ++i) {
                const GhCall &k = g_gh_calls[1 + i];
                if (device == 1) expect_ret(k, tone, r.seg, (uint16_t)(r.off + 0x70));
                if (device == 2) {
                    // Calls come in pairs for each voice, volume first. For i = 5 that is the
                    // note-off of voice 5 / 2 = 2.
                    if (i % 2 == 0) expect_ret(k, volume, r.seg, (uint16_t)(r.off + 0x42));
                    else expect_ret(k, note_off, r.seg, (uint16_t)(r.off + 0x4B));
                    EXPECT_EQ(gh_arg(k, 0), i / 2);
                }
                if (device == 3) {
                    const uint16_t rets[3] = {0x88, 0x98, 0xA7};
                    expect_ret(k, midi, r.seg, (uint16_t)(r.off + rets[i % 3]));
                }
            }
            // Ten polls for eleven voices: the FM loop makes one fewer than it has voices, while
            // the MIDI loop below makes one in each of its 16 rounds. For the other devices both
            // counts must be 0.
            expect_polls(recomp_image({r.seg, r.off}, 0x52), device == 2 ? 10 : 0);
            expect_polls(recomp_image({r.seg, r.off}, 0xAE), device == 3 ? 16 : 0);
            for (int v = 0; v < 11; ++v)
                EXPECT_EQ(far_word(ms, (uint16_t)(ms->fm_voice_level + 2 * v)), device == 2 ? 0 : 0x4444);
            // Playing, fade and repeat must end at 0 for every device, so clearing them does not
            // depend on the branch taken.
            EXPECT_EQ(far_byte(ms, ms->playing), 0);
            EXPECT_EQ(far_byte(ms, r.far[4]), 0);
            EXPECT_EQ(far_byte(ms, ms->repeat), 0);
            EXPECT_EQ(c.SP, GH_STACK_TOP);
        }
    }
}

TEST(MusicControlCopies, ShutdownOfEveryCopy) {
    for (const ShutdownFigures &r : kShutdownFigures) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        begin(&c);
        // The fakes come back in f.f in the order in which shutdown should call them, which the
        // loop below relies on.
        const ShutdownFakes f = shutdown_fakes(r);
        const MusicState *ms = finish(&c, r.prog);
        mem_wr8(c.DS, ms->timer_installed, 1);
        // Voice mode 2 together with the installed timer is the state in which shutdown is
        // expected to reach every one of its callees.
        far_wr8(ms, ms->voice_mode, 2);
        gh_far_call(&c, r.seg, r.off);
        ASSERT_EQ(g_gh_call_count, SD_CALLEES);
        // One index runs over the log, the fakes and the return offsets, so the order of the calls
        // is checked along with their number.
        for (int i = 0; i < SD_CALLEES; ++i)
            expect_ret(g_gh_calls[i], f.f[i], r.seg, (uint16_t)(r.off + kShutdownReturns[i]));
        // The flag has to be down after shutdown, since the hook routine installs nothing while it
        // is set.
        EXPECT_EQ(mem_rd8(c.DS, ms->timer_installed), 0);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

}  // namespace
