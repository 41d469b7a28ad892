// The tempo-to-timer-rate routine with the C library's real shims and the
// fast timer's real set-rate routine, and the music timer hook with its
// installs counted.
#include <gtest/gtest.h>

#include "tests/translated/music_player/music_control_fixture.h"

namespace {

using namespace mus;

// The PIT divisor in the three port writes of one set-rate call.
uint16_t pit_divisor() {
    EXPECT_EQ(g_gh_port_count, 3);
    if (g_gh_port_count != 3) return 0xFFFF;
    EXPECT_EQ(g_gh_ports[0].port, 0x43);
    EXPECT_EQ(g_gh_ports[0].value, 0x36);
    EXPECT_EQ(g_gh_ports[1].port, 0x40);
    EXPECT_EQ(g_gh_ports[2].port, 0x40);
    return (uint16_t)(g_gh_ports[1].value | g_gh_ports[2].value << 8);
}

TEST(MusicTempo, DivisorOfEveryCase) {
    const struct {
        uint32_t tempo;
        uint16_t division, divisor;
    } cases[] = {
        {500000, 96, 6218},  {500000, 120, 4975}, {500000, 192, 3109}, {500000, 480, 1243},
        {600000, 96, 7462},  {1000000, 96, 12437}, {428571, 96, 5323},  {999, 96, 0},
        {500000, 0, 0},      {0x00FFFFFF, 0, 0},
        // Counts 12 and 10: below 298, so 298.
        {1000, 96, 298},     {500000, 0xE728, 298},
        // 99500 and 99500 again: above what the PIT holds, so the slowest rate.
        {1000000, 12, 0},    {2000000, 24, 0},     {0x00FFFFFF, 1, 0},  {65535000, 1194, 65535}, {65536000, 1194, 0},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << t.tempo << " / " << t.division);
        const TempoFigures &r = *row_of(kTempoFigures, "so");
        CpuContext c;
        begin(&c);
        finish(&c, "so");
        c.SI = 0x5151;
        c.BP = 0xB0B0;
        gh_push_args(&c, {t.division, (uint16_t)t.tempo, (uint16_t)(t.tempo >> 16)});
        gh_far_call(&c, r.seg, r.off);
        EXPECT_EQ(pit_divisor(), t.divisor);
        EXPECT_EQ(c.AX, t.divisor);
        EXPECT_EQ(c.DX, 0);
        EXPECT_EQ(c.SI, 0x5151);
        EXPECT_EQ(c.BP, 0xB0B0);
        EXPECT_EQ(c.SP, gh_sp_after_args());
        // The division slot holds the division, the tempo slot tempo / 1000
        // when there was a division to divide by.
        const uint16_t args = (uint16_t)(gh_sp_after_args());
        EXPECT_EQ(mem_rd16(c.SS, args), t.division);
        EXPECT_EQ(mem_rd32(c.SS, (uint16_t)(args + 2)), t.division ? t.tempo / 1000 : t.tempo);
        EXPECT_EQ(calls_to(r.crt_seg, r.ldiv), t.division ? 2 : 0);
        EXPECT_EQ(calls_to(r.crt_seg, r.lmul), t.division ? 1 : 0);
        EXPECT_EQ(calls_to(r.rate_seg, r.rate_off), 1);
    }
}

TEST(MusicTempo, TheTimerTakesTheDivisorItWasHanded) {
    const TempoFigures &r = *row_of(kTempoFigures, "st2");
    CpuContext c;
    begin(&c);
    finish(&c, "st2");
    gh_push_args(&c, {96, 0xA120, 0x0007});
    gh_far_call(&c, r.seg, r.off);
    // The set-rate routine's TimerVars: the divisor word and the high word 0.
    const FarCall *rate = nullptr;
    ASSERT_EQ(calls_to(r.rate_seg, r.rate_off, &rate), 1);
    EXPECT_EQ(rate->args[0], 6218);
    EXPECT_EQ(rate->ret_seg, rt_seg(r.seg));
    EXPECT_EQ(rate->ret_off, r.off + 0x65);
    EXPECT_EQ(mem_rd16(rt_seg(r.rate_seg), (uint16_t)(r.rate_off - 0x32 + 2)), 6218);
    EXPECT_EQ(mem_rd16(rt_seg(r.rate_seg), (uint16_t)(r.rate_off - 0x32)), 0);
}

// ---- the music timer hook ---------------------------------------------------------------

TEST(MusicHook, InstallsOnceUntilTheShutdownRemovesIt) {
    const HookFigures &h = *row_of(kHookFigures, "tit");
    const ShutdownFigures &s = *row_of(kShutdownFigures, "tit");
    CpuContext c;
    begin(&c);
    const int install = gh_fake(h.install_seg, h.install_off, "install", GH_RET_FAR);
    const int remove = gh_fake(s.remove.seg, s.remove.off, "remove", GH_RET_FAR);
    gh_fake(s.stop.seg, s.stop.off, "stop", GH_RET_FAR);
    gh_fake(s.mpu.seg, s.mpu.off, "MPU-401 reset", GH_RET_FAR, 1);
    const MusicState *ms = finish(&c, "tit");
    ASSERT_NE(ms, nullptr);
    const uint16_t flag = ms->timer_installed;
    // The flag is a byte: a fade step above it does not make the timer look installed.
    mem_wr8(c.DS, music_fade_step(ms), 0x5A);
    gh_far_call(&c, h.seg, h.off);
    EXPECT_EQ(mem_rd8(c.DS, flag), 1);
    const CpuContext before = c;
    gh_far_call(&c, h.seg, h.off);
    EXPECT_EQ(gh_regs_changed(c, before), "");
    EXPECT_EQ(mem_rd8(c.DS, flag), 1);
    EXPECT_EQ(fake_calls(install), 1);
    EXPECT_EQ(pushed_off(g_gh_calls[0]), h.off + 0x0F);
    EXPECT_EQ(pushed_seg(g_gh_calls[0]), rt_seg(h.seg));
    gh_far_call(&c, s.seg, s.off);
    EXPECT_EQ(fake_calls(remove), 1);
    EXPECT_EQ(mem_rd8(c.DS, flag), 0);
    gh_far_call(&c, h.seg, h.off);
    EXPECT_EQ(fake_calls(install), 2);
    EXPECT_EQ(mem_rd8(c.DS, flag), 1);
}

}  // namespace
