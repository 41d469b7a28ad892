// Every routine of the bonus stage's FLI player is registered under its own
// address and name, and no C-library shim of the program lands on one of
// those in the C-library segment.
#include "tests/translated/bonus/fli_fixture.h"

#include <cstring>

namespace {

using namespace fli;

struct Row {
    uint16_t seg, off;
    FarFn fn;
    const char *name;
};

#define ROW(seg, off) {0x##seg, 0x##off, f_jex2b_##seg##_##off, "f_jex2b_" #seg "_" #off}
const Row kRows[] = {
    ROW(061A, 0010), ROW(061A, 0035), ROW(061A, 0073), ROW(061A, 00AB), ROW(061A, 00C4), ROW(061A, 00E4),
    ROW(061A, 0160), ROW(061A, 01AF), ROW(061A, 020D), ROW(061A, 0216), ROW(04E2, 00A7), ROW(0FED, 0000),
    ROW(0FED, 00E6), ROW(0FFC, 000D), ROW(1002, 000E), ROW(1002, 001C), ROW(1004, 000E), ROW(1007, 0008),
    ROW(100C, 000E), ROW(1019, 0000), ROW(102A, 000F), ROW(102A, 0017),
};
#undef ROW

}  // namespace

TEST(Jex2bFliRegistration, EveryRoutineUnderItsAddress) {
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

TEST(Jex2bFliRegistration, NoShimStandsOnARoutineOfTheLibrarySegment) {
    const ModuleInfo *m = do2_module_find("jex2b");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->crt_seg, 0x061A);
    for (const ShimRef *s = m->shims; s->name; ++s) {
        for (const Row &r : kRows) {
            if (r.seg == m->crt_seg) {
                EXPECT_NE(s->offset, r.off) << s->name << " on " << r.name;
            }
        }
    }
    // As the runner registers the program: the patch at 00E4, the
    // translated routines at the others.
    CpuContext c;
    start(&c);
    for (const Row &r : kRows)
        EXPECT_EQ(far_lookup(rt_seg(r.seg), r.off), r.seg == 0x061A && r.off == 0x00E4 ? &jex2b_jsys : r.fn)
            << r.name;
}
