// Every routine of the bonus stage program's own list, by the figures, is
// registered under its address and name, as an ordinary (not interrupt) far
// routine.
#include "tests/translated/bonus/bonus_fixture.h"

namespace {

struct Row {
    uint16_t seg, off;
    FarFn fn;
    const char *name;
};

const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {0x##seg, 0x##off, f_##prog##_##seg##_##off, "f_" #prog "_" #seg "_" #off},
#include "tests/translated/bonus/figures/bonus_stage.inc"
#undef RECOMP_COPY
};

}  // namespace

TEST(Jex2bBonusRegistration, EveryRoutineUnderItsAddress) {
    CpuContext c;
    gh_reset(&c);
    gh_register("jex2b");
    for (const Row &r : kRows) {
        uint32_t flags = 1;
        const char *name = nullptr;
        EXPECT_EQ(far_lookup_ex(rt_seg(r.seg), r.off, &flags, &name), r.fn) << r.name;
        EXPECT_STREQ(name, r.name);
        EXPECT_EQ(flags, 0u) << r.name;
    }
}
