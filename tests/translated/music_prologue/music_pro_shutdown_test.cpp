// The prologue player's music shutdown, every copy, with and without the
// music timer handler installed: the calls in their order, the installed
// flag cleared, and a second shutdown skipping only the removal.
#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

// Runs a copy's shutdown twice on one machine, with fakes in place of the routines it calls. The
// fakes log their order and return addresses, and note_installed samples the installed flag at the
// moment of a call, which the final memory could not show. That callback finds the flag through
// g_ms, so g_ms is set before the run. Memory is kept between the runs, so the second one starts
// from the flag the first one left.
struct Callee {
    uint16_t seg, off;
};
struct ShutdownFigures {
    const char *prog;
    uint16_t seg, off, timer_installed;
    Callee stop, remove, mpu;  // mpu {0, 0}: the copy makes no MPU-401 call
    // Distance from the entry to the instruction after the call: for pro1, 0x010F + 0x11 = 0x0120
    // is the return offset of the removal. pwd's row overrides the defaults, and its 0 for ret_mpu
    // is not read.
    uint16_t ret_stop = 0x05, ret_remove = 0x11, ret_mpu = 0x1B;  // from the entry
};

const ShutdownFigures kShutdownFigures[] = {
    {"pro1", 0x02B5, 0x010F, 0x0593, {0x02B5, 0x04AA}, {0x08BD, 0x009E}, {0x0412, 0x000E}},
    {"pro2", 0x029B, 0x0115, 0x02A9, {0x029B, 0x04B0}, {0x0866, 0x00AA}, {0x03F9, 0x0004}},
    {"pro3", 0x0180, 0x0109, 0x0745, {0x0180, 0x04A4}, {0x0750, 0x00AA}, {0x02DD, 0x0008}},
    {"pro4", 0x0390, 0x0115, 0x0745, {0x0390, 0x04B0}, {0x096C, 0x00A4}, {0x04EE, 0x0004}},
    {"pwd", 0x00FC, 0x0131, 0x006F, {0x00FC, 0x04C7}, {0x0750, 0x009E}, {0, 0}, 0x0E, 0x21, 0},
};

const MusicProState *g_ms;
uint8_t g_installed_at[4];
int g_seen;
void note_installed(CpuContext *) {
    // A copy with the MPU-401 call makes five calls over both runs, three and then two, and g_seen
    // is not reset between them; the limit drops the fifth sample.
    if (g_seen < 4) g_installed_at[g_seen++] = mem_rd8(rt_seg(GH_DGROUP), g_ms->timer_installed);
}

TEST(MusicProShutdown, EveryCopyStopsRemovesTheHandlerWhenInstalledAndResetsTheMpu) {
    for (const ShutdownFigures &f : kShutdownFigures) {
        SCOPED_TRACE(f.prog);
        const MusicProState *ms = music_pro_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        g_ms = ms;
        EXPECT_EQ(ms->timer_installed, f.timer_installed);
        CpuContext c;
        gh_reset(&c);
        const int stop = gh_fake(f.stop.seg, f.stop.off, "stop", GH_RET_FAR, 0, -1, note_installed);
        const int remove = gh_fake(f.remove.seg, f.remove.off, "timer remove", GH_RET_FAR, 0, -1, note_installed);
        const bool has_mpu = f.mpu.seg != 0 || f.mpu.off != 0;
        const int mpu = has_mpu ? gh_fake(f.mpu.seg, f.mpu.off, "mpu set-up", GH_RET_FAR, 1, -1, note_installed) : -1;
        gh_register(f.prog);
        gh_expect_registered(f.prog, f.seg, f.off);
        const uint16_t cs = rt_seg(f.seg);
        // ASSERT_LT returns from the lambda alone, so a missing call is reported without reading
        // its log entry, and the test goes on.
        auto expect_call = [&](int i, int fake, uint16_t ret) {
            ASSERT_LT(i, g_gh_call_count);
            EXPECT_EQ(g_gh_calls[i].fake, fake) << "call " << i;
            EXPECT_EQ(g_gh_calls[i].stack[0], (uint16_t)(f.off + ret)) << "call " << i;
            EXPECT_EQ(g_gh_calls[i].stack[1], cs) << "call " << i;
        };
        // Installed: stop, removal, then the flag goes to 0 before the MPU-401 set-up.
        mem_wr8(rt_seg(GH_DGROUP), ms->timer_installed, 1);
        g_seen = 0;
        c.SI = 0x5151;
        c.DI = 0x6161;
        c.BP = 0x7171;
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(c.SI, 0x5151);
        EXPECT_EQ(c.DI, 0x6161);
        EXPECT_EQ(c.BP, 0x7171);
        // The shutdown is called without arguments, so its far return must bring SP back to the
        // very top.
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        ASSERT_EQ(g_gh_call_count, has_mpu ? 3 : 2);
        expect_call(0, stop, f.ret_stop);
        expect_call(1, remove, f.ret_remove);
        if (has_mpu) {
            expect_call(2, mpu, f.ret_mpu);
        }
        EXPECT_EQ(g_installed_at[0], 1);
        EXPECT_EQ(g_installed_at[1], 1);
        if (has_mpu) {
            EXPECT_EQ(g_installed_at[2], 0);
        }
        EXPECT_EQ(mem_rd8(rt_seg(GH_DGROUP), ms->timer_installed), 0);
        // A second shutdown: no removal, the rest as before.
        g_gh_call_count = 0;
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        ASSERT_EQ(g_gh_call_count, has_mpu ? 2 : 1);
        expect_call(0, stop, f.ret_stop);
        if (has_mpu) {
            expect_call(1, mpu, f.ret_mpu);
        }
        EXPECT_EQ(mem_rd8(rt_seg(GH_DGROUP), ms->timer_installed), 0);
    }
}

}  // namespace
