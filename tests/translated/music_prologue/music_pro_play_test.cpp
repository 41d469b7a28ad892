// The prologue player's play and start playback, every copy: the places and
// DGROUP words each copy uses, its callees and return offsets, and what it
// does in order.
#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"
#include "translated/loader/loader.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

// Expected places for one copy of play. The segment and code offsets are relative to the load
// paragraph, so the tests hand them to the fakes as they are and pass them through rt_seg only
// when comparing with a CS on the stack. The *_word fields are DGROUP words that hold the far data
// paragraph; song and midi_out are offsets inside that paragraph, and timer_installed is an offset
// in DGROUP itself.
struct PlayFigures {
    const char *prog;
    uint16_t seg, off, timer_installed, song_word, song, midi_word, midi_out, stop, loader, start;
};
struct PtrFigure {
    uint16_t word, at, seg, target;  // DGROUP word: far offset <- (load + seg):target
};
// Both pointers must point into the same far data segment, so the seg of cur_pos and of cur_status
// are each compared with the one far_seg in the state table.
struct StartFigures {
    const char *prog;
    uint16_t seg, off;
    PtrFigure cur_pos, cur_status;
    uint16_t ended_word, ended, playing_word, playing;
};

// There is no "pwd" row: that copy's play has other return offsets and a repeat table, and has a
// test of its own below.
const PlayFigures kPlayFigures[] = {
    {"pro1", 0x02B5, 0x0084, 0x0593, 0x0FB4, 0x0010, 0x0FB2, 0x0014, 0x04AA, 0x0341, 0x0441},
    {"pro2", 0x029B, 0x008A, 0x02A9, 0x0C92, 0x000A, 0x0C90, 0x000E, 0x04B0, 0x0347, 0x0447},
    {"pro3", 0x0180, 0x007E, 0x0745, 0x16B6, 0x001C, 0x16B4, 0x0010, 0x04A4, 0x033B, 0x043B},
    {"pro4", 0x0390, 0x008A, 0x0745, 0x16EC, 0x001C, 0x16EA, 0x0010, 0x04B0, 0x0347, 0x0447},
};
// The rows must stay in the order of kStartCallees, because the start test pairs the two tables by
// index.
const StartFigures kStartFigures[] = {
    {"pro1", 0x02B5, 0x0441, {0x0FB6, 0x02DA, 0x0E2A, 0x0356}, {0x0FC2, 0x039C, 0x0E2A, 0x01C6}, 0x0FC4, 0x0294, 0x0FC6, 0x000E},
    {"pro2", 0x029B, 0x0447, {0x0C94, 0x0234, 0x0DC3, 0x02A6}, {0x0CA0, 0x02E8, 0x0DC3, 0x01BC}, 0x0CA2, 0x01FA, 0x0CA4, 0x0008},
    {"pro3", 0x0180, 0x043B, {0x16B8, 0x0480, 0x1081, 0x05B0}, {0x16C4, 0x05FE, 0x1081, 0x0036}, 0x16C6, 0x0118, 0x16C8, 0x001A},
    {"pro4", 0x0390, 0x0447, {0x16EE, 0x0480, 0x12A0, 0x05B0}, {0x16FA, 0x05FE, 0x12A0, 0x0036}, 0x16FC, 0x0118, 0x16FE, 0x001A},
    {"pwd", 0x00FC, 0x045E, {0x0BD0, 0x1074, 0x0D37, 0x2416}, {0x0BDC, 0x2658, 0x0D37, 0x0F88}, 0x0BDE, 0x1050, 0x0BE0, 0x0A38},
};

// Callees of start playback as its table lists them: tempo, tick, countdown.
struct StartCallees {
    // The tempo and tick offsets are in the copy's own segment, taken from StartFigures; only the
    // countdown has a segment listed here.
    const char *prog;
    uint16_t tempo, tick, cd_seg, cd_off;
};
const StartCallees kStartCallees[] = {
    {"pro1", 0x057F, 0x0FE4, 0x08BD, 0x00B3}, {"pro2", 0x0585, 0x0FEA, 0x0866, 0x00BF},
    {"pro3", 0x0579, 0x0FDE, 0x0750, 0x00BF}, {"pro4", 0x0585, 0x0FEA, 0x096C, 0x00B9},
    {"pwd", 0x05AB, 0x1062, 0x0750, 0x00B3},
};

constexpr uint16_t WRONG_PARA = 0x7000;  // what every word the routine must not use holds
constexpr uint16_t MIDI_OUT_SEG = 0x0600, MIDI_OUT_OFF = 0x0040;  // the byte output fake (relative)
constexpr uint16_t SONG_SEG = 0x3000, SONG_OFF = 0x0100;

// Only `used` of the 39 words holds the far data paragraph.
void set_words(const MusicProState *ms, std::initializer_list<MusicProWord> used) {
    // Every word the copy has is first given the wrong paragraph and the used ones are then
    // corrected; the other order would wipe the good values. A routine that takes its segment from
    // any other word reads and writes at paragraph 7000h and misses what the test set up.
    for (int w = 0; w < MPW_COUNT; ++w)
        if (ms->word[w] != MUSIC_NONE) mem_wr16(rt_seg(GH_DGROUP), ms->word[w], WRONG_PARA);
    for (MusicProWord w : used) mem_wr16(rt_seg(GH_DGROUP), ms->word[w], rt_seg(ms->far_seg));
}

// Filled by note_playing in call order, up to 8 entries; later calls are dropped. A test must set
// g_ms and put g_seen back to 0 before it runs the routine.
uint8_t g_playing_seen[8];
int g_seen;
const MusicProState *g_ms;
// Runs inside a fake callee and keeps the playing flag as it stands at that moment. The flag's
// value after the routine returns could not show whether it was set before or after the calls.
void note_playing(CpuContext *) {
    if (g_seen < 8) g_playing_seen[g_seen++] = mem_rd8(rt_seg(g_ms->far_seg), g_ms->playing);
}

// The fakes of play's callees (their indices in `fakes`: stop, loader,
// start, byte output), the copy registered, the timer installed, the song at
// SONG_SEG:SONG_OFF and the byte output's pointer in place.
void play_setup(CpuContext *c, const PlayFigures &f, const MusicProState *ms, int fakes[4]) {
    gh_reset(c);
    fakes[0] = gh_fake(f.seg, f.stop, "stop", GH_RET_FAR);
    fakes[1] = gh_fake(f.seg, f.loader, "loader", GH_RET_FAR);
    fakes[2] = gh_fake(f.seg, f.start, "start", GH_RET_FAR);
    fakes[3] = gh_fake(MIDI_OUT_SEG, MIDI_OUT_OFF, "midi out", GH_RET_FAR);
    gh_register(f.prog);
    set_words(ms, {MPW_PLAY_SONG, MPW_TIMER_MIDI_OUT});
    const uint16_t far = rt_seg(ms->far_seg);
    // The timer flag is in DGROUP itself, while the song and byte output pointers below are in the
    // far data, reached through the words that set_words filled.
    mem_wr8(rt_seg(GH_DGROUP), ms->timer_installed, 1);
    // Far pointers are stored offset first, with the segment two bytes higher.
    mem_wr16(far, ms->song, SONG_OFF);
    mem_wr16(far, (uint16_t)(ms->song + 2), SONG_SEG);
    mem_wr16(far, ms->midi_out, MIDI_OUT_OFF);
    // gh_fake takes the relative segment, but the pointer in memory must hold the loaded one,
    // hence rt_seg here; otherwise the routine's far call would not land on the fake.
    mem_wr16(far, (uint16_t)(ms->midi_out + 2), rt_seg(MIDI_OUT_SEG));
}

// A song buffer that the song file reader left unread: play stops what plays
// and returns 0 without loading or starting anything; another buffer plays.
TEST(MusicProPlay, AnUnreadSongIsNotPlayed) {
    for (const PlayFigures &f : kPlayFigures) {
        SCOPED_TRACE(f.prog);
        const MusicProState *ms = music_pro_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        CpuContext c;
        int fakes[4];
        play_setup(&c, f, ms, fakes);
        const int stop = fakes[0];
        // The buffer is named by the same far pointer that play_setup stored as the song, segment
        // in the high word: 3000:0100 gives 30000100h.
        song_buffer_mark((uint32_t)SONG_SEG << 16 | SONG_OFF, true);
        c.SI = 0x5151;
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(c.AX, 0);
        EXPECT_EQ(c.SI, 0x5151);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        // One call in all: the stop comes before the check of the buffer, and neither loader, byte
        // output nor start follows it.
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].fake, stop);

        // Clearing the mark shows that it alone held the song back, and also leaves the address
        // unmarked for the next copy, which uses the same buffer.
        song_buffer_mark((uint32_t)SONG_SEG << 16 | SONG_OFF, false);
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(c.AX, 1) << "read again, the buffer plays";
    }
}

TEST(MusicProPlay, EveryCopyStopsLoadsResetsControllersAndStarts) {
    for (const PlayFigures &f : kPlayFigures) {
        SCOPED_TRACE(f.prog);
        const MusicProState *ms = music_pro_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        // The setup takes its addresses from the state table, so a wrong entry there could agree
        // with itself all through the run. Comparing with the separately listed figures first
        // rules that out.
        EXPECT_EQ(ms->timer_installed, f.timer_installed);
        EXPECT_EQ(ms->word[MPW_PLAY_SONG], f.song_word);
        EXPECT_EQ(ms->song, f.song);
        EXPECT_EQ(ms->word[MPW_TIMER_MIDI_OUT], f.midi_word);
        EXPECT_EQ(ms->midi_out, f.midi_out);
        CpuContext c;
        int fakes[4];
        play_setup(&c, f, ms, fakes);
        const int stop = fakes[0], loader = fakes[1], start = fakes[2], out = fakes[3];
        gh_expect_registered(f.prog, f.seg, f.off);
        c.SI = 0x5151;
        c.DI = 0x6161;
        c.BP = 0x7171;
        // With a poll at every point, the poll log counts the passes through the channel loop and
        // shows where they happen.
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(c.AX, 1);
        EXPECT_EQ(c.SI, 0x5151);
        EXPECT_EQ(c.DI, 0x6161);
        EXPECT_EQ(c.BP, 0x7171);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        // Stop, loader, 16 channels of 3 bytes, then start: 51 calls, with the controller bytes at
        // indices 2 to 49 and start at 50.
        ASSERT_EQ(g_gh_call_count, 1 + 1 + 48 + 1);
        const uint16_t cs = rt_seg(f.seg);
        // A far call pushes CS and then the offset, so the offset is on top at stack[0]. The delta
        // is the distance from the routine's entry to the instruction after the call: for pro1 the
        // stop returns to 0084h + 11h = 0095h.
        auto ret = [&](int i, uint16_t delta) {
            EXPECT_EQ(g_gh_calls[i].stack[1], cs) << "call " << i;
            EXPECT_EQ(g_gh_calls[i].stack[0], (uint16_t)(f.off + delta)) << "call " << i;
        };
        EXPECT_EQ(g_gh_calls[0].fake, stop);
        ret(0, 0x11);
        EXPECT_EQ(g_gh_calls[1].fake, loader);
        ret(1, 0x24);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), SONG_OFF);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 1), SONG_SEG);
        // The three bytes are sent by three separate calls in the loop body, so each byte position
        // has its own return offset, the same for all channels.
        const uint16_t rets[3] = {0x37, 0x47, 0x56};
        for (int ch = 0; ch < 16; ++ch)
            for (int b = 0; b < 3; ++b) {
                // Channel 3, byte 1 is call 2 + 9 + 1 = 12. Each channel gets B0h + channel, 79h,
                // 00h, the MIDI control change that resets all controllers.
                const GhCall &k = g_gh_calls[2 + 3 * ch + b];
                EXPECT_EQ(k.fake, out);
                const uint16_t want[3] = {(uint16_t)(0xB0 + ch), 0x79, 0x00};
                EXPECT_EQ(gh_arg(k, 0), want[b]) << "channel " << ch << " byte " << b;
                ret(2 + 3 * ch + b, rets[b]);
            }
        EXPECT_EQ(g_gh_calls[50].fake, start);
        ret(50, 0x64);
        // The channel loop polls at its closing jump, once per channel after the first.
        EXPECT_EQ(g_gh_poll_count, 15);
        for (int i = 0; i < g_gh_poll_count; ++i)
            EXPECT_EQ(g_gh_polls[i].addr, (uint32_t)(f.seg * 16 + f.off + 0x5D));
    }
}

TEST(MusicProPlay, WithoutTheTimerDoesNothing) {
    for (const PlayFigures &f : kPlayFigures) {
        SCOPED_TRACE(f.prog);
        const MusicProState *ms = music_pro_state_find(f.prog);
        CpuContext c;
        gh_reset(&c);
        gh_fake(f.seg, f.stop, "stop", GH_RET_FAR);
        gh_fake(f.seg, f.loader, "loader", GH_RET_FAR);
        gh_fake(f.seg, f.start, "start", GH_RET_FAR);
        gh_register(f.prog);
        set_words(ms, {MPW_PLAY_SONG, MPW_TIMER_MIDI_OUT});
        mem_wr8(rt_seg(GH_DGROUP), ms->timer_installed, 0);
        // Taken after the setup, so that only writes made by the call itself are counted.
        const uint32_t writes = g_mem_writes;
        // A value other than 0, so the 0 expected afterwards has to come from the routine.
        c.AX = 0x7777;
        c.SI = 0x5151;
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(c.AX, 0);
        EXPECT_EQ(c.SI, 0x5151);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        EXPECT_EQ(g_gh_call_count, 0);
        // Only the routine's own stack traffic (SI and the return address).
        EXPECT_LE(g_mem_writes - writes, 8u);
    }
}

// The code-entry program's play: no argument, the stop whether or not a song
// plays, the song the state already holds, the repeat flag from its table.
TEST(MusicProPlay, CodeEntryCopyStopsFirstAndTakesTheRepeatFlagFromItsTable) {
    const MusicProState *ms = music_pro_state_find("pwd");
    ASSERT_NE(ms, nullptr);
    // INDEX is an offset in the far data, while TABLE is in DGROUP; INDEX_WORD and REPEAT_WORD are
    // the DGROUP words through which this copy reaches the index and the repeat flag.
    constexpr uint16_t SEG = 0x00FC, OFF = 0x0087, INDEX_WORD = 0x0BCC, INDEX = 0x23D2, TABLE = 0x0070,
                       REPEAT_WORD = 0x0BCE;
    // The expected calls are the same for both values, which shows that the stop does not depend
    // on the playing flag.
    for (uint8_t playing : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "playing " << int(playing));
        CpuContext c;
        gh_reset(&c);
        const int stop = gh_fake(SEG, 0x04C7, "stop", GH_RET_FAR);
        const int loader = gh_fake(SEG, 0x0354, "loader", GH_RET_FAR);
        const int start = gh_fake(SEG, 0x045E, "start", GH_RET_FAR);
        const int out = gh_fake(MIDI_OUT_SEG, MIDI_OUT_OFF, "midi out", GH_RET_FAR);
        gh_register("pwd");
        gh_expect_registered("pwd", SEG, OFF);
        const uint16_t ds = rt_seg(GH_DGROUP), far = rt_seg(ms->far_seg);
        set_words(ms, {MPW_PLAY_SONG, MPW_TIMER_MIDI_OUT});
        // These two come after set_words, which would put the wrong paragraph back into any of
        // them that the state table lists.
        mem_wr16(ds, INDEX_WORD, far);
        mem_wr16(ds, REPEAT_WORD, far);
        mem_wr8(ds, ms->timer_installed, 1);
        mem_wr8(far, ms->playing, playing);
        mem_wr16(far, ms->song, SONG_OFF);
        mem_wr16(far, (uint16_t)(ms->song + 2), SONG_SEG);
        mem_wr16(far, ms->midi_out, MIDI_OUT_OFF);
        mem_wr16(far, (uint16_t)(ms->midi_out + 2), rt_seg(MIDI_OUT_SEG));
        mem_wr8(far, INDEX, 2);
        // Reading the index as a word would give 0102h and look far past the table; as a byte it
        // is 2, and DGROUP:0072h holds 77h.
        mem_wr8(far, (uint16_t)(INDEX + 1), 0x01);  // above the index byte, no part of it
        const uint8_t table[4] = {0x11, 0x22, 0x77, 0x44};
        for (int i = 0; i < 4; ++i) mem_wr8(ds, (uint16_t)(TABLE + i), table[i]);
        // EEh is not in the table, so finding 77h later proves that the flag was written.
        mem_wr8(far, ms->repeat, 0xEE);
        c.SI = 0x5151;
        c.DI = 0x6161;
        c.BP = 0x7171;
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_far_call(&c, SEG, OFF);
        EXPECT_EQ(c.AX, 1);
        EXPECT_EQ(c.SI, 0x5151);
        EXPECT_EQ(c.DI, 0x6161);
        EXPECT_EQ(c.BP, 0x7171);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        EXPECT_EQ(mem_rd8(far, ms->repeat), 0x77);  // the table's entry 2
        const uint16_t cs = rt_seg(SEG);
        ASSERT_EQ(g_gh_call_count, 1 + 1 + 48 + 1);
        auto expect_call = [&](int i, int fake, uint16_t ret) {
            EXPECT_EQ(g_gh_calls[i].fake, fake) << "call " << i;
            EXPECT_EQ(g_gh_calls[i].stack[0], (uint16_t)(OFF + ret)) << "call " << i;
            EXPECT_EQ(g_gh_calls[i].stack[1], cs) << "call " << i;
        };
        expect_call(0, stop, 0x22);
        expect_call(1, loader, 0x35);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), SONG_OFF);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 1), SONG_SEG);
        const uint16_t rets[3] = {0x69, 0x79, 0x89};
        for (int ch = 0; ch < 16; ++ch)
            for (int b = 0; b < 3; ++b) {
                const int i = 2 + 3 * ch + b;
                expect_call(i, out, rets[b]);
                const uint16_t want[3] = {(uint16_t)(0xB0 + ch), 0x79, 0x00};
                EXPECT_EQ(gh_arg(g_gh_calls[i], 0), want[b]) << "channel " << ch;
            }
        expect_call(50, start, 0x9E);
        // This copy polls once for each of the 16 channels, at +93h, where the other copies poll
        // 15 times.
        EXPECT_EQ(g_gh_poll_count, 16);
        for (int i = 0; i < g_gh_poll_count; ++i) EXPECT_EQ(g_gh_polls[i].addr, (uint32_t)(SEG * 16 + OFF + 0x93));
    }
    // Without the timer: AX = 0 and nothing else.
    CpuContext c;
    gh_reset(&c);
    // Only the stop needs a fake here: it is the first call this routine makes, so an empty log
    // shows that it returned before reaching it.
    gh_fake(SEG, 0x04C7, "stop", GH_RET_FAR);
    gh_register("pwd");
    mem_wr8(rt_seg(GH_DGROUP), ms->timer_installed, 0);
    c.AX = 0x7777;
    gh_far_call(&c, SEG, OFF);
    EXPECT_EQ(c.AX, 0);
    EXPECT_EQ(c.SP, GH_STACK_TOP);
    EXPECT_EQ(g_gh_call_count, 0);
}

// The three callees are faked and each notes the playing flag on entry, so the test can check the
// order of the calls and that the flag is still 0 in all of them, then 1 on return.
TEST(MusicProStart, EveryCopyPointsAtTrackZeroTicksArmsTheCountdownAndPlaysLast) {
    // Checked before the loop, which uses one index for both tables; the name comparison inside it
    // catches rows that are out of step.
    ASSERT_EQ(std::size(kStartFigures), std::size(kStartCallees));
    for (size_t i = 0; i < std::size(kStartFigures); ++i) {
        const StartFigures &f = kStartFigures[i];
        const StartCallees &e = kStartCallees[i];
        SCOPED_TRACE(f.prog);
        ASSERT_STREQ(f.prog, e.prog);
        const MusicProState *ms = music_pro_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        g_ms = ms;
        EXPECT_EQ(ms->word[MPW_CUR_POS], f.cur_pos.word);
        EXPECT_EQ(ms->cur_pos, f.cur_pos.at);
        EXPECT_EQ(ms->far_seg, f.cur_pos.seg);
        EXPECT_EQ(ms->track_pos, f.cur_pos.target);
        EXPECT_EQ(ms->word[MPW_CUR_STATUS], f.cur_status.word);
        EXPECT_EQ(ms->cur_status, f.cur_status.at);
        EXPECT_EQ(ms->far_seg, f.cur_status.seg);
        EXPECT_EQ(ms->track_status, f.cur_status.target);
        EXPECT_EQ(ms->word[MPW_START_SONG_ENDED], f.ended_word);
        EXPECT_EQ(ms->song_ended, f.ended);
        EXPECT_EQ(ms->word[MPW_PLAYING], f.playing_word);
        EXPECT_EQ(ms->playing, f.playing);

        CpuContext c;
        gh_reset(&c);
        // Each copy makes three calls, so without this the third copy would fill the array, and
        // the checks on entries 0 to 2 would keep seeing the first copy's values.
        g_seen = 0;
        const int tempo = gh_fake(f.seg, e.tempo, "tempo", GH_RET_FAR, 0, -1, note_playing);
        // The tick returns 0123h, a value the other two fakes do not return, so it can be
        // recognised when it arrives as the countdown's argument.
        const int tick = gh_fake(f.seg, e.tick, "tick", GH_RET_FAR, 0x0123, -1, note_playing);
        const int countdown = gh_fake(e.cd_seg, e.cd_off, "countdown", GH_RET_FAR, 0, -1, note_playing);
        gh_register(f.prog);
        gh_expect_registered(f.prog, f.seg, f.off);
        set_words(ms, {MPW_CUR_POS, MPW_CUR_STATUS, MPW_START_SONG_ENDED, MPW_PLAYING});
        const uint16_t far = rt_seg(ms->far_seg);
        // Each field starts at something other than its expected result: ended 1 must become 0,
        // playing 0 must become 1, and the AAAAh and BBBBh offsets must be replaced.
        mem_wr8(far, ms->song_ended, 1);
        mem_wr8(far, ms->playing, 0);
        mem_wr16(far, ms->cur_pos, 0xAAAA);
        mem_wr16(far, ms->cur_status, 0xBBBB);
        c.SI = 0x5151;
        c.DI = 0x6161;
        c.BP = 0x7171;
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(c.SI, 0x5151);
        EXPECT_EQ(c.DI, 0x6161);
        EXPECT_EQ(c.BP, 0x7171);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        EXPECT_EQ(mem_rd16(far, ms->cur_pos), f.cur_pos.target);
        // The stored segment must be the loaded one, since the pointer is followed at run time;
        // the figures list it relative to the load paragraph.
        EXPECT_EQ(mem_rd16(far, (uint16_t)(ms->cur_pos + 2)), rt_seg(f.cur_pos.seg));
        EXPECT_EQ(mem_rd16(far, ms->cur_status), f.cur_status.target);
        EXPECT_EQ(mem_rd16(far, (uint16_t)(ms->cur_status + 2)), rt_seg(f.cur_status.seg));
        EXPECT_EQ(mem_rd8(far, ms->song_ended), 0);
        EXPECT_EQ(mem_rd8(far, ms->playing), 1);
        ASSERT_EQ(g_gh_call_count, 3);
        const uint16_t cs = rt_seg(f.seg);
        const int fakes[3] = {tempo, tick, countdown};
        const uint16_t rets[3] = {0x3E, 0x46, 0x4C};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(g_gh_calls[k].fake, fakes[k]);
            EXPECT_EQ(g_gh_calls[k].stack[0], (uint16_t)(f.off + rets[k]));
            EXPECT_EQ(g_gh_calls[k].stack[1], cs);
            EXPECT_EQ(g_playing_seen[k], 0) << "playing set before call " << k;
        }
        // Division 0, tempo 500000.
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0);
        // 500000 is 0007A120h, passed as two words with the low one first, after the division.
        EXPECT_EQ(gh_arg(g_gh_calls[0], 1), 0xA120);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 2), 0x0007);
        // The tick's result is the countdown.
        EXPECT_EQ(gh_arg(g_gh_calls[2], 0), 0x0123);
        // The tick ran with track 0 current and the song not ended.
        EXPECT_EQ(g_gh_calls[1].regs.SP, (uint16_t)(GH_STACK_TOP - 8));
    }
}

}  // namespace
