// The stubs at the addresses of code without a translation.
#include <gtest/gtest.h>

#include "runtime/far.h"
#include "tests/support/guest_harness.h"

namespace {

// Checks that far calls to listed addresses end in a numbered fault instead of running on. A table
// of addresses drives the lookup and trap checks, a death test pins the whole fault report for one
// entry, and the last test puts a fake in front of one. Each case resets the harness before
// registering a program, and lookups go by linear image address while calls go by segment and
// offset.
struct StubCase {
    const char *program;
    uint16_t seg, off;
    uint32_t image;
    const char *name;
};

// The image column must equal segment * 16 + offset: 014F:00A6 gives 014F0 + 00A6 = 01596.
const StubCase kStubs[] = {
    {"jex2b", 0x014F, 0x00A6, 0x01596, "f_jex2b_014F_00A6"}, {"jex2b", 0x102A, 0x0C71, 0x10F11, "f_jex2b_102A_0C71"},
    {"jex2b", 0x102A, 0x0CC2, 0x10F62, "f_jex2b_102A_0CC2"}, {"jex2b", 0x102A, 0x0CE6, 0x10F86, "f_jex2b_102A_0CE6"},
    {"jex2b", 0x129B, 0x0038, 0x129E8, "f_jex2b_129B_0038"}, {"jex2b", 0x129B, 0x0408, 0x12DB8, "f_jex2b_129B_0408"},
    {"pwd", 0x0001, 0x0D37, 0x00D47, "f_pwd_0001_0D37"},     {"score", 0x0064, 0x0F2D, 0x0156D, "f_score_0064_0F2D"},
    {"st1", 0x1643, 0x3051, 0x19481, "f_st1_1643_3051"},     {"st1", 0x1643, 0x30A2, 0x194D2, "f_st1_1643_30A2"},
    {"st1", 0x1643, 0x30C6, 0x194F6, "f_st1_1643_30C6"},     {"st1", 0x0891, 0x0008, 0x08918, "f_st1_0891_0008"},
};

TEST(Stubs, EachIsRegisteredUnderItsNameAndStopsWithFaultThree) {
    for (const StubCase &sc : kStubs) {
        CpuContext c;
        gh_reset(&c);
        gh_register(sc.program);
        const FarEntry *e = far_find_key(sc.image);
        // A missing entry ends the whole test here, before e is dereferenced, so later rows go
        // unchecked.
        ASSERT_NE(e, nullptr) << sc.name;
        EXPECT_STREQ(e->name, sc.name);
        EXPECT_EQ(e->flags, 0u) << sc.name;
        // The trapped call yields the fault number; a call that returns normally yields 0, as the
        // replacement test below expects.
        EXPECT_EQ(gh_trap_far_call(&c, sc.seg, sc.off), 3) << sc.name;
    }
}

TEST(StubsDeathTest, ReachingThePwdStubPrintsTheFaultReport) {
    CpuContext c;
    gh_reset(&c);
    gh_register("pwd");
    GH_EXPECT_ABORT(gh_far_call(&c, 0x0001, 0x0D37),
                    "recomp fault 3 (untranslated) at image 00D47\n"
                    "recent far calls (oldest first):\n"
                    "  0001:0D37 f_pwd_0001_0D37              from 0010:0123\n"
                    "far call stack (innermost last):\n"
                    "  0001:0D37  called from 0010:0123\n");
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
    // The stack pointer is back at its start, so the fake's far return removed the return address.
    EXPECT_EQ(c.SP, GH_STACK_TOP);
    // Another address of the same program still faults: the fake covers only its own entry.
    EXPECT_EQ(gh_trap_far_call(&c, 0x102A, 0x0C71), 3);
}

}  // namespace
