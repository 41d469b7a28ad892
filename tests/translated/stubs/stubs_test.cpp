// The stubs at the addresses of code without a translation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "launcher/patches.h"
#include "machine/ctvoice.h"
#include "runtime/far.h"
#include "tests/support/guest_harness.h"

namespace {

struct StubCase {
    const char *program;
    uint16_t seg, off;
    uint32_t image;
    const char *name;
};

const StubCase kStubs[] = {
    {"jex2b", 0x014F, 0x00A6, 0x01596, "f_jex2b_014F_00A6"}, {"jex2b", 0x102A, 0x0C71, 0x10F11, "f_jex2b_102A_0C71"},
    {"jex2b", 0x102A, 0x0CC2, 0x10F62, "f_jex2b_102A_0CC2"}, {"jex2b", 0x102A, 0x0CE6, 0x10F86, "f_jex2b_102A_0CE6"},
    {"jex2b", 0x129B, 0x0038, 0x129E8, "f_jex2b_129B_0038"}, {"jex2b", 0x129B, 0x0408, 0x12DB8, "f_jex2b_129B_0408"},
    {"pwd", 0x0001, 0x0D37, 0x00D47, "f_pwd_0001_0D37"},     {"score", 0x0064, 0x0F2D, 0x0156D, "f_score_0064_0F2D"},
    {"st1", 0x1643, 0x3051, 0x19481, "f_st1_1643_3051"},     {"st1", 0x1643, 0x30A2, 0x194D2, "f_st1_1643_30A2"},
    {"st1", 0x1643, 0x30C6, 0x194F6, "f_st1_1643_30C6"},     {"st1", 0x0891, 0x0008, 0x08918, "f_st1_0891_0008"},
    {"jex2b", 0x129B, 0x2EDD, 0x1588D, "f_jex2b_129B_2EDD"},
};

TEST(Stubs, EachIsRegisteredUnderItsNameAndStopsWithFaultThree) {
    for (const StubCase &sc : kStubs) {
        CpuContext c;
        gh_reset(&c);
        gh_register(sc.program);
        const FarEntry *e = far_find_key(sc.image);
        ASSERT_NE(e, nullptr) << sc.name;
        EXPECT_STREQ(e->name, sc.name);
        EXPECT_EQ(e->flags, 0u) << sc.name;
        EXPECT_EQ(gh_trap_far_call(&c, sc.seg, sc.off), 3) << sc.name;
    }
}

TEST(StubsDeathTest, ReachingThePwdStubPrintsTheFaultReport) {
    CpuContext c;
    gh_reset(&c);
    gh_register("pwd");
    GH_EXPECT_FAULT(gh_far_call(&c, 0x0001, 0x0D37),
                    "do2: recomp fault 3 (untranslated) at image 00D47\n"
                    "do2: recent far calls (oldest first):\n"
                    "do2:   0001:0D37 f_pwd_0001_0D37              from 0010:0123\n"
                    "do2: far call stack (innermost last):\n"
                    "do2:   0001:0D37  called from 0010:0123\n");
}

// The runner's native replacement of the bonus stage's sine-table routine is
// registered before the program, so it, not the stub, answers the call.
TEST(Stubs, AnEarlierRegistrationStandsInFront) {
    CpuContext c;
    gh_reset(&c);
    int fake = gh_fake(0x014F, 0x00A6, "jex2b_trig_tables", GH_RET_FAR);
    gh_register("jex2b");
    EXPECT_EQ(gh_trap_far_call(&c, 0x014F, 0x00A6), 0);
    ASSERT_EQ(g_gh_call_count, 1);
    EXPECT_EQ(g_gh_calls[0].fake, fake);
    EXPECT_EQ(c.SP, GH_STACK_TOP);
    EXPECT_EQ(gh_trap_far_call(&c, 0x102A, 0x0C71), 3);
}

// The runner's native patches of the bonus stage stand in front of the
// stubs at the two sine-table and video-mode addresses.
TEST(Stubs, TheBonusStagePatchesStandInFrontOfTheirStubs) {
    CpuContext c;
    gh_reset(&c);
    do2_register_patches("jex2b");
    gh_register("jex2b");
    EXPECT_STREQ(far_find_key(0x1588D)->name, "jex2b_setvideomode");
    EXPECT_STREQ(far_find_key(0x01596)->name, "jex2b_trig_tables");
}

// The voice drivers' image entries, one row per driver image of a program.
struct DriverImage {
    const char *program;
    uint16_t seg;
};

const DriverImage kDriverImages[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg},
#include "translated/stubs/driver_images.inc"
#undef RECOMP_COPY
};

// Which driver paragraph each program's voice wrappers call, from their own
// copy lists: the driver value follows the row's isr field in every list.
std::set<std::pair<std::string, uint16_t>> wrapper_drivers() {
    std::set<std::pair<std::string, uint16_t>> called;
#define RECOMP_COPY(prog, seg, off, isr, driver, ...) called.insert({#prog, (uint16_t)(driver)});
#include "translated/sound_drivers/voice_init.inc"
#include "translated/sound_drivers/voice_plain.inc"
#include "translated/sound_drivers/voice_pointer.inc"
#include "translated/sound_drivers/voice_word.inc"
#undef RECOMP_COPY
    return called;
}

// Every paragraph a voice wrapper calls holds a driver image entry of its
// program, and every entry is called by a wrapper of its program.
TEST(DriverImages, EachIsThePlaceTheWrappersCall) {
    const auto called = wrapper_drivers();
    std::set<std::pair<std::string, uint16_t>> images;
    for (const DriverImage &d : kDriverImages) EXPECT_TRUE(images.insert({d.program, d.seg}).second) << d.program;
    EXPECT_EQ(images, called);
    EXPECT_EQ(sizeof kDriverImages / sizeof kDriverImages[0], 30u);
}

// Without the runner's native driver in front, the entry is a stub.
TEST(DriverImages, EachIsRegisteredUnderItsNameAndStopsWithFaultThree) {
    for (const DriverImage &d : kDriverImages) {
        CpuContext c;
        gh_reset(&c);
        gh_register(d.program);
        const FarEntry *e = far_find_key(d.seg * 16u);
        ASSERT_NE(e, nullptr) << d.program;
        char name[32];
        std::snprintf(name, sizeof name, "f_%s_%04X_0000", d.program, d.seg);
        EXPECT_STREQ(e->name, name);
        EXPECT_EQ(e->flags, 0u) << name;
        EXPECT_EQ(gh_trap_far_call(&c, d.seg, 0x0000), 3) << name;
    }
}

// The runner registers the native driver first, as its image scan does, so
// a wrapper's far call reaches the native driver: function 0, the version.
TEST(DriverImages, TheNativeDriverRegisteredFirstAnswers) {
    for (const char *prog : {"score", "pro1"}) {
        CpuContext c;
        gh_reset(&c);
        uint16_t ctv = 0, dsk = 0;  // a program's CT-VOICE row comes before its CTVDSK row
        for (const DriverImage &d : kDriverImages)
            if (std::strcmp(d.program, prog) == 0) (ctv ? dsk : ctv) = d.seg;
        ASSERT_NE(ctv, 0) << prog;
        far_register(ctv, 0x0000, ctvoice_entry, "ctvoice_entry");
        if (dsk) far_register(dsk, 0x0000, ctvdsk_entry, "ctvdsk_entry");
        gh_register(prog);
        for (uint16_t seg : {ctv, dsk}) {
            if (!seg) continue;
            c.BX = 0;
            c.AX = 0x1234;
            EXPECT_EQ(gh_trap_far_call(&c, seg, 0x0000), 0) << prog;
            EXPECT_EQ(c.AX, CTVOICE_VERSION) << prog;
            EXPECT_EQ(c.SP, GH_STACK_TOP) << prog;
        }
    }
}

}  // namespace
