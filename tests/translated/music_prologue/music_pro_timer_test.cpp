// The prologue player's music timer installation, every copy: the handler
// installed and the fixed system-exclusive message sent on the first call,
// nothing on a second, both again after the flag is cleared as shutdown does.
#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

// Runs each program's translated routine on a freshly reset CPU context, with its two far callees
// replaced by recording fakes, and compares calls, stack, polls and memory with the figures in the
// table. The output pointer is reached in two steps: a DGROUP word gives the far segment, and a
// far pointer there gives the fake. The three calls of one round share context and memory, so the
// flag byte left by one call, or cleared between them, decides what the next one does.
struct Callee {
    uint16_t seg, off;
};
struct TimerFigures {
    const char *prog;
    uint16_t seg, off, timer_installed, midi_word, midi_out;
    Callee install;
    // Return offsets of the install and byte calls and the byte loop's poll, from the entry.
    uint16_t ret_install = 0x3F, ret_byte = 0x55, loop = 0x5C;
};

// Rows that end at the install callee keep the default code offsets. The last row gives its own
// three, so its install call returns to 0002h + 4Bh = 004Dh.
const TimerFigures kTimerFigures[] = {
    {"pro1", 0x02B5, 0x0006, 0x0593, 0x0FB2, 0x0014, {0x08BD, 0x0056}},
    {"pro2", 0x029B, 0x000C, 0x02A9, 0x0C90, 0x000E, {0x0866, 0x0062}},
    {"pro3", 0x0180, 0x0000, 0x0745, 0x16B4, 0x0010, {0x0750, 0x0062}},
    {"pro4", 0x0390, 0x000C, 0x0745, 0x16EA, 0x0010, {0x096C, 0x005C}},
    {"pwd", 0x00FC, 0x0002, 0x006F, 0x0BC8, 0x0A34, {0x0750, 0x0056}, 0x4B, 0x6F, 0x76},
};

const uint16_t kMessage[] = {0xF0, 0x41, 0x10, 0x45, 0x12, 0x40, 0x1E, 0x15, 0x02, 0x0B, 0xF7};

constexpr uint16_t MIDI_OUT_SEG = 0x0600, MIDI_OUT_OFF = 0x0040;

TEST(MusicProTimer, FirstCallInstallsAndSendsTheMessageOnlyOnce) {
    for (const TimerFigures &f : kTimerFigures)
        for (uint8_t device : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << f.prog << " device " << int(device));
            const MusicProState *ms = music_pro_state_find(f.prog);
            ASSERT_NE(ms, nullptr);
            EXPECT_EQ(ms->timer_installed, f.timer_installed);
            EXPECT_EQ(ms->word[MPW_TIMER_MIDI_OUT], f.midi_word);
            EXPECT_EQ(ms->midi_out, f.midi_out);
            CpuContext c;
            gh_reset(&c);
            const int install = gh_fake(f.install.seg, f.install.off, "install", GH_RET_FAR);
            const int out = gh_fake(MIDI_OUT_SEG, MIDI_OUT_OFF, "midi out", GH_RET_FAR);
            gh_register(f.prog);
            gh_expect_registered(f.prog, f.seg, f.off);
            const uint16_t ds = rt_seg(GH_DGROUP), far = rt_seg(ms->far_seg);
            // Every DGROUP word this copy has first points at a decoy segment, and only the one
            // under test is then set to the real one. A routine going through another word would
            // not find the planted pointer.
            for (int w = 0; w < MPW_COUNT; ++w) {
                if (ms->word[w] != MUSIC_NONE) mem_wr16(ds, ms->word[w], 0x7000);
            }
            mem_wr16(ds, ms->word[MPW_TIMER_MIDI_OUT], far);
            mem_wr16(far, ms->midi_out, MIDI_OUT_OFF);
            mem_wr16(far, (uint16_t)(ms->midi_out + 2), rt_seg(MIDI_OUT_SEG));
            // No expectation below depends on this value, so all three devices must give the same
            // calls.
            mem_wr8(far, ms->device, device);
            mem_wr8(ds, ms->timer_installed, 0);
            const uint16_t cs = rt_seg(f.seg);
            // The ASSERT inside returns from the lambda only, so the steps after it in the test
            // still run.
            auto first_call = [&] {
                c.SI = 0x5151;
                c.DI = 0x6161;
                c.BP = 0x7171;
                // Both counts restart here because the lambda runs twice and the totals below are
                // for one run.
                g_gh_call_count = 0;
                g_gh_poll_count = 0;
                g_gh_poll_every_point = true;
                rt_poll_countdown = 1;
                gh_far_call(&c, f.seg, f.off);
                EXPECT_EQ(c.SI, 0x5151);
                EXPECT_EQ(c.DI, 0x6161);
                EXPECT_EQ(c.BP, 0x7171);
                EXPECT_EQ(c.SP, GH_STACK_TOP);
                // One install call plus eleven message bytes; stopping here on a mismatch keeps
                // the indexing below within the recorded calls.
                ASSERT_EQ(g_gh_call_count, 12);
                EXPECT_EQ(g_gh_calls[0].fake, install);
                EXPECT_EQ(g_gh_calls[0].stack[0], (uint16_t)(f.off + f.ret_install));
                EXPECT_EQ(g_gh_calls[0].stack[1], cs);
                for (int i = 0; i < 11; ++i) {
                    const GhCall &k = g_gh_calls[1 + i];
                    EXPECT_EQ(k.fake, out);
                    EXPECT_EQ(gh_arg(k, 0), kMessage[i]) << "byte " << i;
                    EXPECT_EQ(k.stack[0], (uint16_t)(f.off + f.ret_byte));
                    EXPECT_EQ(k.stack[1], cs);
                }
                EXPECT_EQ(mem_rd8(ds, ms->timer_installed), 1);
                // Ten polls for eleven bytes, one for each further pass of the loop. For pro1 each
                // is at 2B50h + 0006h + 5Ch = 2BB2h.
                EXPECT_EQ(g_gh_poll_count, 10);
                for (int i = 0; i < g_gh_poll_count; ++i)
                    EXPECT_EQ(g_gh_polls[i].addr, (uint32_t)(f.seg * 16 + f.off + f.loop));
            };
            first_call();
            // Installed: nothing at all.
            g_gh_call_count = 0;
            gh_far_call(&c, f.seg, f.off);
            EXPECT_EQ(c.SP, GH_STACK_TOP);
            EXPECT_EQ(g_gh_call_count, 0);
            EXPECT_EQ(mem_rd8(ds, ms->timer_installed), 1);
            // After shutdown has cleared the flag: installed and sent again.
            mem_wr8(ds, ms->timer_installed, 0);
            first_call();
        }
}

}  // namespace
