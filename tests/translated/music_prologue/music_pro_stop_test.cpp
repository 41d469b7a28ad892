// The prologue player's stop and reset, every copy and every kind of device:
// the playing flag and the standard timer rate first, then the silencing the
// device code chooses, through the places and callees each copy names.
#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

// Runs the stop routine of five programs against six device codes, with its callees replaced by
// fakes whose calls are logged. Each case first compares the program's record with kStopFigures,
// then fills guest memory, makes the far call, and reads back registers, memory, the call log and
// the polls. note_playing looks at memory in the middle of the run, through g_ms, which has to be
// set before the call.
struct WordFigure {
    uint16_t word, at;  // DGROUP word: far offset
};
struct Callee {
    uint16_t seg, off;
};
// The offsets in ret and the two loop fields count from off: in pro1 the set-rate call returns to
// 0x04AA + 0x13 = 0x04BD. pro1 to pro4 use the defaults, and the pwd row replaces them.
struct StopFigures {
    const char *prog;
    uint16_t seg, off;
    WordFigure playing, device, voice_note, midi_out;
    Callee calls[4];  // set-rate, FM voice volume, FM key release, speaker tone
    // Return offsets (set-rate, volume, release, speaker, the three MIDI
    // bytes) and the loops' poll addresses and counts.
    uint16_t ret[7] = {0x13, 0x3C, 0x45, 0x5C, 0x71, 0x81, 0x90};
    uint16_t fm_loop = 0x4C, midi_loop = 0x97;
    // One poll fewer than the passes of each loop, eleven voices and sixteen channels; pwd expects
    // 16 for its channel loop.
    int fm_polls = 10, midi_polls = 15;
};

const StopFigures kStopFigures[] = {
    {"pro1", 0x02B5, 0x04AA, {0x0FC6, 0x000E}, {0x0FC8, 0x0345}, {0x0FCA, 0x02EE}, {0x0FB2, 0x0014}, {{0x08BD, 0x0032}, {0x07EB, 0x02F1}, {0x07EB, 0x04D1}, {0x0294, 0x0076}}},
    {"pro2", 0x029B, 0x04B0, {0x0CA4, 0x0008}, {0x0CA6, 0x029D}, {0x0CA8, 0x0246}, {0x0C90, 0x000E}, {{0x0866, 0x003E}, {0x0794, 0x02FD}, {0x0794, 0x04DD}, {0x027B, 0x006C}}},
    {"pro3", 0x0180, 0x04A4, {0x16C8, 0x001A}, {0x16CA, 0x05AF}, {0x16CC, 0x0594}, {0x16B4, 0x0010}, {{0x0750, 0x003E}, {0x067E, 0x02FD}, {0x067E, 0x04DD}, {0x05D7, 0x0072}}},
    {"pro4", 0x0390, 0x04B0, {0x16FE, 0x001A}, {0x1700, 0x05AF}, {0x1702, 0x0594}, {0x16EA, 0x0010}, {{0x096C, 0x0038}, {0x089A, 0x02F7}, {0x089A, 0x04D7}, {0x0808, 0x0072}}},
    // The code-entry copy counts in a frame word and tests its channel loop at the top.
    {"pwd", 0x00FC, 0x04C7, {0x0BE0, 0x0A38}, {0x0BE2, 0x101E}, {0x0BE4, 0x23FC}, {0x0BC8, 0x0A34}, {{0x0750, 0x0032}, {0x067E, 0x02F1}, {0x067E, 0x04D1}, {0x0281, 0x0076}}, {0x1C, 0x56, 0x61, 0x90, 0xAE, 0xBE, 0xCE}, 0x6B, 0xD8, 10, 16},
};

// Put into the paragraph words the routine should not use, so that an access through one of them
// misses the real variables.
constexpr uint16_t WRONG_PARA = 0x7000;
constexpr uint16_t MIDI_OUT_SEG = 0x0600, MIDI_OUT_OFF = 0x0040;

const MusicProState *g_ms;
uint8_t g_playing_at_rate = 0xFF;
// Runs inside the set-rate fake, so it shows whether the flag was already cleared when the rate
// was set.
void note_playing(CpuContext *) { g_playing_at_rate = mem_rd8(rt_seg(g_ms->far_seg), g_ms->playing); }

TEST(MusicProStop, EveryCopySilencesTheDeviceItsCodeNames) {
    struct DeviceCase {
        uint8_t code;
        char kind;  // 'f' FM voices, 's' speaker, 'm' external MIDI
    };
    // Codes 0 and 7 stand beside 3 and 4 to show that the MIDI branch also takes codes other than
    // those two.
    const DeviceCase kDevices[] = {{2, 'f'}, {1, 's'}, {3, 'm'}, {4, 'm'}, {0, 'm'}, {7, 'm'}};
    for (const StopFigures &f : kStopFigures)
        for (const DeviceCase &d : kDevices) {
            SCOPED_TRACE(testing::Message() << f.prog << " device " << int(d.code));
            const MusicProState *ms = music_pro_state_find(f.prog);
            ASSERT_NE(ms, nullptr);
            g_ms = ms;
            EXPECT_EQ(ms->word[MPW_PLAYING], f.playing.word);
            EXPECT_EQ(ms->playing, f.playing.at);
            EXPECT_EQ(ms->word[MPW_STOP_DEVICE], f.device.word);
            EXPECT_EQ(ms->device, f.device.at);
            EXPECT_EQ(ms->word[MPW_STOP_VOICE_NOTE], f.voice_note.word);
            EXPECT_EQ(ms->fm_voice_note, f.voice_note.at);
            EXPECT_EQ(ms->word[MPW_TIMER_MIDI_OUT], f.midi_out.word);
            EXPECT_EQ(ms->midi_out, f.midi_out.at);

            CpuContext c;
            gh_reset(&c);
            const int rate = gh_fake(f.calls[0].seg, f.calls[0].off, "set rate", GH_RET_FAR, 0, -1, note_playing);
            const int volume = gh_fake(f.calls[1].seg, f.calls[1].off, "voice volume", GH_RET_FAR);
            const int release = gh_fake(f.calls[2].seg, f.calls[2].off, "key release", GH_RET_FAR);
            const int speaker = gh_fake(f.calls[3].seg, f.calls[3].off, "speaker tone", GH_RET_FAR);
            const int out = gh_fake(MIDI_OUT_SEG, MIDI_OUT_OFF, "midi out", GH_RET_FAR);
            gh_register(f.prog);
            gh_expect_registered(f.prog, f.seg, f.off);
            const uint16_t ds = rt_seg(GH_DGROUP), far = rt_seg(ms->far_seg);
            for (int w = 0; w < MPW_COUNT; ++w) {
                if (ms->word[w] != MUSIC_NONE) mem_wr16(ds, ms->word[w], WRONG_PARA);
            }
            // Must follow the fill above. In pro1 g_music_playing is also reached by the word at
            // 0x0FE2, which stays wrong, so only the word at 0x0FC6 works.
            for (MusicProWord w : {MPW_PLAYING, MPW_STOP_DEVICE, MPW_STOP_VOICE_NOTE, MPW_TIMER_MIDI_OUT})
                mem_wr16(ds, ms->word[w], far);
            mem_wr8(far, ms->playing, 1);
            mem_wr8(far, ms->device, d.code);
            // Nonzero and different for each voice, so both clearing and leaving alone can be
            // seen.
            for (int v = 0; v < 11; ++v) mem_wr16(far, (uint16_t)(ms->fm_voice_note + 2 * v), (uint16_t)(0x3C + v));
            mem_wr16(far, (uint16_t)(ms->fm_voice_note + 22), 0x9999);  // past the eleven words
            // A far pointer, offset first and segment second, through which the routine reaches
            // the MIDI fake.
            mem_wr16(far, ms->midi_out, MIDI_OUT_OFF);
            mem_wr16(far, (uint16_t)(ms->midi_out + 2), rt_seg(MIDI_OUT_SEG));
            // Neither 0 nor 1, so a hook that never ran cannot pass for a cleared flag.
            g_playing_at_rate = 0xFF;
            c.SI = 0x5151;
            c.DI = 0x6161;
            c.BP = 0x7171;
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            gh_far_call(&c, f.seg, f.off);
            EXPECT_EQ(c.SI, 0x5151);
            EXPECT_EQ(c.DI, 0x6161);
            EXPECT_EQ(c.BP, 0x7171);
            EXPECT_EQ(c.SP, GH_STACK_TOP);
            EXPECT_EQ(mem_rd8(far, ms->playing), 0);

            const uint16_t cs = rt_seg(f.seg);
            // A far call pushes the segment and then the offset, so the offset is on top. A failed
            // ASSERT_LT leaves only the lambda, before the log is read out of range.
            auto expect_call = [&](int i, int fake, uint16_t ret) {
                ASSERT_LT(i, g_gh_call_count);
                EXPECT_EQ(g_gh_calls[i].fake, fake) << "call " << i;
                EXPECT_EQ(g_gh_calls[i].stack[0], (uint16_t)(f.off + ret)) << "call " << i;
                EXPECT_EQ(g_gh_calls[i].stack[1], cs) << "call " << i;
            };
            expect_call(0, rate, f.ret[0]);
            EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0);
            EXPECT_EQ(g_playing_at_rate, 0);
            uint32_t poll = 0;
            int polls = 0;
            if (d.kind == 'f') {
                ASSERT_EQ(g_gh_call_count, 1 + 22);
                // Calls come in pairs after the set-rate call: voice 10 has its volume at index 21
                // and its release at 22.
                for (int v = 0; v < 11; ++v) {
                    expect_call(1 + 2 * v, volume, f.ret[1]);
                    EXPECT_EQ(gh_arg(g_gh_calls[1 + 2 * v], 0), v);
                    EXPECT_EQ(gh_arg(g_gh_calls[1 + 2 * v], 1), 0);
                    expect_call(2 + 2 * v, release, f.ret[2]);
                    EXPECT_EQ(gh_arg(g_gh_calls[2 + 2 * v], 0), v);
                    EXPECT_EQ(mem_rd16(far, (uint16_t)(ms->fm_voice_note + 2 * v)), 0) << "voice " << v;
                }
                poll = f.fm_loop;
                polls = f.fm_polls;
            } else if (d.kind == 's') {
                ASSERT_EQ(g_gh_call_count, 2);
                expect_call(1, speaker, f.ret[3]);
                EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 0);
            } else {
                ASSERT_EQ(g_gh_call_count, 1 + 48);
                const uint16_t rets[3] = {f.ret[4], f.ret[5], f.ret[6]};
                for (int ch = 0; ch < 16; ++ch)
                    for (int b = 0; b < 3; ++b) {
                        const int i = 1 + 3 * ch + b;
                        expect_call(i, out, rets[b]);
                        // A MIDI control change for controller 123, All Notes Off: channel 15 gets
                        // 0xBF, 0x7B, 0x00 as calls 46 to 48.
                        const uint16_t want[3] = {(uint16_t)(0xB0 + ch), 0x7B, 0x00};
                        EXPECT_EQ(gh_arg(g_gh_calls[i], 0), want[b]) << "channel " << ch;
                    }
                poll = f.midi_loop;
                polls = f.midi_polls;
            }
            if (d.kind != 'f') {
                for (int v = 0; v < 11; ++v)
                    EXPECT_EQ(mem_rd16(far, (uint16_t)(ms->fm_voice_note + 2 * v)), 0x3C + v) << "voice " << v;
            }
            EXPECT_EQ(mem_rd16(far, (uint16_t)(ms->fm_voice_note + 22)), 0x9999);
            EXPECT_EQ(g_gh_poll_count, polls);
            // Poll addresses are linear and use the segment without rt_seg: for the pro1 voice
            // loop 0x2B50 + 0x04AA + 0x4C = 0x3046.
            for (int i = 0; i < g_gh_poll_count; ++i)
                EXPECT_EQ(g_gh_polls[i].addr, (uint32_t)(f.seg * 16 + f.off + poll));
        }
}

}  // namespace
