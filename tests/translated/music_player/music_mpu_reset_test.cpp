// The MPU-401 reset: every copy registered under its name, its row agreeing
// with its figures (the C library's inp, the command output it calls), and
// each copy's calls in order with their arguments and return offsets; the
// byte read goes through the real inp shim.
#include <gtest/gtest.h>

#include "tests/translated/music_player/music_fixture.h"

namespace {

using namespace mus;

struct ResetRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t crt_seg, inp;
};
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const ResetRow kResetCopies[] = {
#include "translated/music_player/music_mpu_reset.inc"
};
#undef RECOMP_COPY

// Entry, C library and inp, and the command output, as the descriptions give them.
struct ResetFigures {
    const char *prog;
    uint16_t seg, off, crt_seg, inp, command;
};
const ResetFigures kResetFigures[] = {
    {"epil", 0x0EE8, 0x15F6, 0x08D7, 0x1F6C, 0x1636},
    {"ove", 0x0D7E, 0x15F6, 0x0759, 0x2052, 0x1636},
    {"score", 0x0D98, 0x15F6, 0x0776, 0x2028, 0x1636},
    {"so", 0x0DE2, 0x15F6, 0x07C8, 0x1FFA, 0x1636},
    {"st1", 0x12D0, 0x15F8, 0x0DBD, 0x0880, 0x1638},
    {"st2", 0x14EF, 0x15F6, 0x0EB9, 0x2108, 0x1636},
    {"st22", 0x1565, 0x15F6, 0x0F30, 0x20FC, 0x1636},
    {"st3", 0x14B4, 0x15F6, 0x0E85, 0x2106, 0x1636},
    {"st32", 0x15F4, 0x15F6, 0x0FBF, 0x20FA, 0x1636},
    {"st4", 0x1560, 0x15F6, 0x0F2B, 0x20FA, 0x1636},
    {"st42", 0x14DC, 0x15F6, 0x0EA7, 0x2100, 0x1636},
    {"st5", 0x0F38, 0x15F6, 0x0913, 0x1FF8, 0x1636},
    {"st6", 0x1369, 0x15F6, 0x0D34, 0x2102, 0x1636},
    {"st62", 0x13D8, 0x15F6, 0x0DA3, 0x2102, 0x1636},
    {"st63", 0x13C1, 0x15F6, 0x0D8C, 0x20FC, 0x1636},
    {"tit", 0x0CFD, 0x15F6, 0x06FD, 0x1E5A, 0x1636},
    {"vis2", 0x0DA3, 0x15F6, 0x0793, 0x1F66, 0x1636},
    {"vis4", 0x0DE8, 0x15F6, 0x07D7, 0x1F70, 0x1636},
    {"vis5", 0x0D5C, 0x15F6, 0x074C, 0x1F64, 0x1636},
    {"jex2b", 0x0E61, 0x1642, 0x061A, 0x22A6, 0x1682},
    {"vis1", 0x0D3B, 0x1642, 0x0721, 0x1FF8, 0x1682},
};

TEST(MusicMpuResetCopies, RowsAgreeWithTheFiguresOfEveryCopy) {
    ASSERT_EQ(std::size(kResetCopies), std::size(kResetFigures));
    for (size_t i = 0; i < std::size(kResetCopies); ++i) {
        const ResetRow &r = kResetCopies[i];
        const ResetFigures &f = kResetFigures[i];
        SCOPED_TRACE(f.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, f.off);
        EXPECT_EQ(r.crt_seg, f.crt_seg);
        EXPECT_EQ(r.inp, f.inp);
        EXPECT_EQ(f.command, f.off + 0x40);
        expect_registered(f.prog, f.seg, f.off);
        const ModuleInfo *m = do2_module_find(f.prog);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(f.crt_seg, m->crt_seg);
        EXPECT_STREQ(shim_at(f.prog, f.inp), "inp");
    }
}

// One read of the data port, then FFh and 3Fh through the command output,
// each call returning where the copy's own instructions lie; AX 1.
TEST(MusicMpuReset, EveryCopyReadsTheDataPortThenSendsResetAndUartMode) {
    for (const ResetFigures &f : kResetFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        gh_reset(&c);
        const int inp = gh_fake_shim(f.crt_seg, f.inp, "inp");
        const int command = gh_fake(f.seg, f.command, "MPU-401 command", GH_RET_FAR, 0x5555);
        gh_register(f.prog);
        EXPECT_EQ(gh_far_call_c(&c, f.seg, f.off, {}), 1);
        ASSERT_EQ(g_gh_call_count, 3);
        const int fake[3] = {inp, command, command};
        const uint16_t arg[3] = {0x330, 0x00FF, 0x003F};
        const bool bonus = music_state_find(f.prog)->build == MUSIC_B;  // jex2b, vis1: 0E61:165C, 166B, 1677
        const uint16_t ret[3] = {(uint16_t)(bonus ? 0x1A : 0x19), (uint16_t)(bonus ? 0x29 : 0x27),
                                 (uint16_t)(bonus ? 0x35 : 0x33)};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(g_gh_calls[i].fake, fake[i]) << i;
            EXPECT_EQ(gh_arg(g_gh_calls[i], 0), arg[i]) << i;
            EXPECT_EQ(g_gh_calls[i].stack[0], f.off + ret[i]) << i;
            EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(f.seg)) << i;
        }
    }
}

// With the real command output and the machine's own ports: the two
// commands reach 331h, reset first, and AX is 1.
TEST(MusicMpuReset, OnTheMachinesPortsTheInterfaceGetsResetThenUartMode) {
    for (const ResetFigures &f : kResetFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        gh_reset(&c);
        gh_register(f.prog);
        const ModuleInfo *m = do2_module_find(f.prog);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(crt_register_shims(m->shims, m->crt_seg), nullptr);
        EXPECT_EQ(gh_far_call_c(&c, f.seg, f.off, {}), 1);
        ASSERT_EQ(g_gh_port_count, 2);
        EXPECT_EQ(g_gh_ports[0].port, 0x331);
        EXPECT_EQ(g_gh_ports[0].value, 0xFF);
        EXPECT_EQ(g_gh_ports[1].port, 0x331);
        EXPECT_EQ(g_gh_ports[1].value, 0x3F);
    }
}

}  // namespace
