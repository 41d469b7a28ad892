// The bonus build's play and stop: the rows against the figures of both
// programs, play's order of work and its 48 controller bytes, the repeat flag
// held while play loads, and stop on every device.
#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/music_bonus/music_bonus_fixture.h"

namespace {

using namespace bonus;

// One row of the generated play table. Besides the routine's address, only w0 matters to these
// tests: it is the first of three consecutive DGROUP words, so the other two are derived from it
// instead of being stored.
struct PlayRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t w0;
};
// The stop routine's row. Its six DGROUP words are all derived from w0 by fixed distances, while
// the callees have a segment and offset of their own because they lie outside the player segment
// and differ per program.
struct StopRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t w0, fade, rate_seg, rate_off, fm_seg, volume, note_off, spk_seg, spk_off;
};
// Quotes the program name and pastes 0x onto segment and offset, so 0E61 becomes 0x0E61. The
// remaining arguments pass through as written, which lets one macro fill both row types despite
// their different field counts. It has to stay defined until the second include is done.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const PlayRow kPlayCopies[] = {
#include "translated/music_bonus/music_bonus_play.inc"
};
const StopRow kStopCopies[] = {
#include "translated/music_bonus/music_bonus_stop.inc"
};
#undef RECOMP_COPY

// By use: play's playing, song and output words; stop's playing, device,
// level, output, fade and repeat words; the callees.
struct Figures {
    const char *prog;
    uint16_t seg;
    uint16_t play_w[3], stop_w[6];
    uint16_t rate_seg, rate_off, fm_seg, volume, key_off, spk_seg, spk_off;
};
// Entered by hand as a check on the included rows. Entries are compared by index, so the order of
// programs here must be the order in both .inc tables.
const Figures kFigures[] = {
    {"jex2b", 0x0E61, {0x12F4, 0x12F6, 0x12F8}, {0x12F4, 0x130C, 0x130E, 0x1310, 0x1312, 0x1314}, 0x0604, 0x0040,
     0x0532, 0x02FF, 0x04DF, 0x0130, 0x0074},
    {"vis1", 0x0D3B, {0x0D62, 0x0D64, 0x0D66}, {0x0D62, 0x0D7A, 0x0D7C, 0x0D7E, 0x0D80, 0x0D82}, 0x070C, 0x003C,
     0x063A, 0x02FB, 0x04DB, 0x0156, 0x006A},
};
// The return addresses of the calls, the same in both programs.
constexpr uint16_t RET_STOP = 0x0043, RET_LOADER = 0x0061, RET_START = 0x00AC;
// One return offset per byte of a three-byte controller message. Call i of a run of 48 is
// therefore expected to return to entry i % 3.
constexpr uint16_t RET_RESET[3] = {0x007C, 0x008C, 0x009B};
constexpr uint16_t RET_RATE = 0x0425, RET_VOLUME = 0x045B, RET_KEY_OFF = 0x0466, RET_TONE = 0x048E;
constexpr uint16_t RET_NOTES_OFF[3] = {0x04AC, 0x04BC, 0x04CB};

TEST(MusicBonusPlayCopies, RowsAgreeWithTheFiguresOfBothPrograms) {
    // The sizes must agree before the loop, which indexes both tables by the position in kFigures.
    ASSERT_EQ(std::size(kPlayCopies), std::size(kFigures));
    ASSERT_EQ(std::size(kStopCopies), std::size(kFigures));
    for (size_t i = 0; i < std::size(kFigures); ++i) {
        const Figures &f = kFigures[i];
        SCOPED_TRACE(f.prog);
        const PlayRow &p = kPlayCopies[i];
        EXPECT_STREQ(p.prog, f.prog);
        EXPECT_EQ(p.seg, f.seg);
        EXPECT_EQ(p.off, PLAY);
        for (int w = 0; w < 3; ++w) EXPECT_EQ(f.play_w[w], p.w0 + 2 * w);
        const StopRow &s = kStopCopies[i];
        EXPECT_STREQ(s.prog, f.prog);
        EXPECT_EQ(s.off, STOP);
        // Distances of stop's words from w0. For jex2b, 12F4h + 18h = 130Ch is the device word and
        // 12F4h + 20h = 1314h the repeat word.
        const uint16_t after[6] = {0, 0x18, 0x1A, 0x1C, 0x1E, 0x20};
        for (int w = 0; w < 6; ++w) EXPECT_EQ(f.stop_w[w], s.w0 + after[w]) << w;
        EXPECT_EQ(s.rate_seg, f.rate_seg);
        EXPECT_EQ(s.rate_off, f.rate_off);
        EXPECT_EQ(s.fm_seg, f.fm_seg);
        EXPECT_EQ(s.volume, f.volume);
        EXPECT_EQ(s.note_off, f.key_off);
        EXPECT_EQ(s.fade, music_state_find(f.prog)->fade);
        EXPECT_EQ(s.spk_seg, f.spk_seg);
        EXPECT_EQ(s.spk_off, f.spk_off);
        expect_registered(f.prog, f.seg, PLAY);
        expect_registered(f.prog, f.seg, STOP);
    }
}

// ---- runs ------------------------------------------------------------------------------

constexpr uint16_t OUT_FAKE = 0x7000;  // where the recording byte output lies in the player segment
// Set by ready before it calls bonus_start, because fakes takes its addresses from here and not
// from its parameter.
const Figures *g_f;
const MusicState *g_ms;
std::vector<uint8_t> g_bytes;
std::vector<uint8_t> g_repeat_seen;  // the repeat flag in the loader and in start playback

// At entry SS:SP holds the far return address, two words, so the first argument is at SP + 4. Only
// its low byte is kept.
void byte_out(CpuContext *c) { g_bytes.push_back((uint8_t)mem_rd16(c->SS, (uint16_t)(c->SP + 4))); }
// Samples the flag while the callee runs. A check after play returns could not show that it was
// cleared in between.
void see_repeat(CpuContext *) { g_repeat_seen.push_back(far_byte(g_ms, g_ms->repeat)); }

// These values must follow the order of the gh_fake calls below, since the recorded fake indices
// are compared with them.
enum { F_OUT, F_LOADER, F_START, F_RATE, F_VOLUME, F_KEY_OFF, F_TONE };
// PLAY and STOP are left out on purpose: they are the routines under test, and play has to reach
// the real stop.
void fakes(const char *) {
    const Figures &f = *g_f;
    gh_fake(f.seg, OUT_FAKE, "byte out", GH_RET_FAR, 0, -1, byte_out);
    gh_fake(f.seg, HEADER, "header loader", GH_RET_FAR, 0, -1, see_repeat);
    gh_fake(f.seg, START, "start playback", GH_RET_FAR, 0, -1, see_repeat);
    gh_fake(f.rate_seg, f.rate_off, "set rate", GH_RET_FAR);
    gh_fake(f.fm_seg, f.volume, "FM volume", GH_RET_FAR);
    gh_fake(f.fm_seg, f.key_off, "FM key release", GH_RET_FAR);
    gh_fake(f.spk_seg, f.spk_off, "speaker tone", GH_RET_FAR);
}

// Common set-up: far data words in place, timer marked installed, byte output led to the recorder,
// device chosen. Tests change single variables afterwards. The recording vectors are global and
// are emptied here, so each pass of a loop starts fresh.
const MusicState *ready(CpuContext *c, const Figures &f, uint8_t device) {
    g_f = &f;
    g_bytes.clear();
    g_repeat_seen.clear();
    std::vector<uint16_t> words(f.play_w, f.play_w + 3);
    // The playing word is in both lists; writing it twice stores the same paragraph.
    words.insert(words.end(), f.stop_w, f.stop_w + 6);
    const MusicState *ms = g_ms = bonus_start(c, f.prog, words, fakes);
    // This flag is in DGROUP, unlike the other variables set here, which are in the far data
    // paragraph. Play returns 0 at once when it is clear.
    mem_wr8(c->DS, ms->timer_installed, 1);
    const uint16_t para = music_far_seg(ms);
    // A far pointer, offset word first and segment word two bytes above.
    mem_wr16(para, ms->midi_out, OUT_FAKE);
    mem_wr16(para, (uint16_t)(ms->midi_out + 2), rt_seg(f.seg));
    mem_wr8(para, ms->device, device);
    return ms;
}

// Sixteen channels of three bytes make the 48: status B0h + channel, controller number, value 0.
// Channel 2 with controller 79h gives B2h 79h 00h. 79h resets the controllers, 7Bh turns all notes
// off.
std::vector<uint8_t> controller_bytes(uint8_t controller) {
    std::vector<uint8_t> v;
    for (int ch = 0; ch < 16; ++ch) v.insert(v.end(), {(uint8_t)(0xB0 + ch), controller, 0});
    return v;
}

// The fakes' calls in order, as fake indices.
std::vector<int> fakes_called() {
    std::vector<int> v;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) v.push_back(g_gh_calls[i].fake);
    return v;
}

// The log is laid out as call 0 the loader, calls 1 to 48 the controller bytes, call 49 start
// playback. The flag is set to 1 beforehand, read as 0 inside both callees, and must be 1 again on
// return.
TEST(MusicBonusPlay, LoadsResetsEveryChannelAndStartsWithTheRepeatFlagHeld) {
    for (const Figures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        const MusicState *ms = ready(&c, f, 2);
        mem_wr8(music_far_seg(ms), ms->repeat, 1);
        EXPECT_EQ(gh_far_call_c(&c, f.seg, PLAY, {0x1234, SONG_SEG}), 1);
        EXPECT_EQ(far_word(ms, ms->song), 0x1234);
        EXPECT_EQ(far_word(ms, (uint16_t)(ms->song + 2)), SONG_SEG);
        EXPECT_EQ(g_bytes, controller_bytes(0x79));
        std::vector<int> want = {F_LOADER};
        want.insert(want.end(), 48, F_OUT);
        want.push_back(F_START);
        EXPECT_EQ(fakes_called(), want);  // nothing was playing: no stop
        const GhCall &loader = g_gh_calls[0];
        EXPECT_EQ(loader.stack[0], RET_LOADER);
        EXPECT_EQ(gh_arg(loader, 0), 0x1234);
        EXPECT_EQ(gh_arg(loader, 1), SONG_SEG);
        for (int i = 0; i < 48; ++i) EXPECT_EQ(g_gh_calls[1 + i].stack[0], RET_RESET[i % 3]) << i;
        EXPECT_EQ(g_gh_calls[49].stack[0], RET_START);
        EXPECT_EQ(g_repeat_seen, (std::vector<uint8_t>{0, 0}));
        EXPECT_EQ(far_byte(ms, ms->repeat), 1);
    }
}

// Device 3 makes stop use the byte output, so its 48 bytes of 7Bh come ahead of play's own 48 of
// 79h in one recording.
TEST(MusicBonusPlay, StopsASongThatPlaysFirst) {
    for (const Figures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        const MusicState *ms = ready(&c, f, 3);
        mem_wr8(music_far_seg(ms), ms->playing, 1);
        mem_wr8(music_far_seg(ms), ms->repeat, 1);
        EXPECT_EQ(gh_far_call_c(&c, f.seg, PLAY, {0x0100, SONG_SEG}), 1);
        std::vector<uint8_t> want = controller_bytes(0x7B);
        const std::vector<uint8_t> reset = controller_bytes(0x79);
        want.insert(want.end(), reset.begin(), reset.end());
        EXPECT_EQ(g_bytes, want);
        // Stop is not faked, so it is looked up in the far call log and not among the fakes'
        // calls.
        const int stop = call_index(f.seg, STOP);
        ASSERT_GE(stop, 0);
        EXPECT_EQ(g_calls[stop].ret_off, RET_STOP);
        EXPECT_EQ(far_byte(ms, ms->repeat), 0);  // the stop cleared it
    }
}

TEST(MusicBonusPlay, DoesNothingBeforeTheTimerIsInstalled) {
    for (const Figures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        const MusicState *ms = ready(&c, f, 3);
        mem_wr8(c.DS, ms->timer_installed, 0);
        // A marker value: it must survive, showing that play gives up before storing the song
        // pointer.
        mem_wr16(music_far_seg(ms), ms->song, 0x4444);
        EXPECT_EQ(gh_far_call_c(&c, f.seg, PLAY, {0x0100, SONG_SEG}), 0);
        EXPECT_EQ(far_word(ms, ms->song), 0x4444);
        EXPECT_EQ(g_gh_call_count, 0);
    }
}

struct StopCase {
    uint8_t device;
    bool midi;  // All Notes Off through the output, else the FM voices or the speaker
};

// Device 2 takes the FM path, 1 the speaker path, and 3, 4 and 0 the byte output. Setting the rate
// to 0 comes first on every device.
TEST(MusicBonusStop, SilencesTheDeviceAndClearsTheFlags) {
    for (const Figures &f : kFigures)
        for (uint8_t device : {2, 1, 3, 4, 0}) {
            SCOPED_TRACE(::testing::Message() << f.prog << " device " << (int)device);
            CpuContext c;
            const MusicState *ms = ready(&c, f, device);
            const uint16_t para = music_far_seg(ms);
            for (uint16_t v = 0; v < 11; ++v) mem_wr16(para, (uint16_t)(ms->fm_voice_level + 2 * v), 0x4444);
            // The word just past the eleven voice levels, at 2 * 11 = 22, guards against a loop
            // that runs one voice too far.
            mem_wr16(para, (uint16_t)(ms->fm_voice_level + 22), 0x5555);
            for (uint16_t var : {ms->playing, ms->fade, ms->repeat}) mem_wr8(para, var, 1);
            gh_far_call_c(&c, f.seg, STOP, {});
            for (uint16_t var : {ms->playing, ms->fade, ms->repeat}) EXPECT_EQ(far_byte(ms, var), 0);
            ASSERT_GE(g_gh_call_count, 1);
            EXPECT_EQ(g_gh_calls[0].fake, F_RATE);
            EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0);
            EXPECT_EQ(g_gh_calls[0].stack[0], RET_RATE);
            std::vector<int> want = {F_RATE};
            if (device == 2) {
                for (int v = 0; v < 11; ++v) want.insert(want.end(), {F_VOLUME, F_KEY_OFF});
                for (int v = 0; v < 11; ++v) {
                    // Call 0 is the rate, then each voice makes a pair, volume before key release:
                    // voice 3 is calls 7 and 8, voice 10 calls 21 and 22.
                    const GhCall &vol = g_gh_calls[1 + 2 * v], &key = g_gh_calls[2 + 2 * v];
                    EXPECT_EQ(gh_arg(vol, 0), v);
                    EXPECT_EQ(gh_arg(vol, 1), 0);
                    EXPECT_EQ(vol.stack[0], RET_VOLUME);
                    EXPECT_EQ(gh_arg(key, 0), v);
                    EXPECT_EQ(key.stack[0], RET_KEY_OFF);
                    EXPECT_EQ(far_word(ms, (uint16_t)(ms->fm_voice_level + 2 * v)), 0);
                }
                EXPECT_EQ(far_word(ms, (uint16_t)(ms->fm_voice_level + 22)), 0x5555);
            } else if (device == 1) {
                want.push_back(F_TONE);
                EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 0);
                EXPECT_EQ(g_gh_calls[1].stack[0], RET_TONE);
            } else {
                want.insert(want.end(), 48, F_OUT);
                for (int i = 0; i < 48; ++i) EXPECT_EQ(g_gh_calls[1 + i].stack[0], RET_NOTES_OFF[i % 3]) << i;
            }
            EXPECT_EQ(fakes_called(), want);
            EXPECT_EQ(g_bytes, device == 1 || device == 2 ? std::vector<uint8_t>{} : controller_bytes(0x7B));
        }
}

// Before the set-up has given g_music_midi_out a routine the bytes are dropped.
TEST(MusicBonusStop, DropsBytesWhoseOutputLeadsNowhere) {
    for (const Figures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        const MusicState *ms = ready(&c, f, 3);
        // Replaces the recorder that ready installed with the pointer 0:0.
        mem_wr16(music_far_seg(ms), ms->midi_out, 0);
        mem_wr16(music_far_seg(ms), (uint16_t)(ms->midi_out + 2), 0);
        // A result of 0 means that stop came back normally, without a trap, although every byte
        // went to 0:0.
        EXPECT_EQ(gh_trap([&] { gh_far_call_c(&c, f.seg, STOP, {}); }), 0);
        EXPECT_TRUE(g_bytes.empty());
    }
}

}  // namespace
