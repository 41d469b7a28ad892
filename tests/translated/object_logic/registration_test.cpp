// The object-logic routines of the second to sixth stages, each at its key
// in its program's registration.
#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"

namespace {

struct Key {
    const char *prog;
    uint16_t seg, off;
};
const Key kKeys[] = {
    {"st2", 0x04E3, 0x0AC8}, {"st22", 0x04BB, 0x0AC6}, {"st3", 0x040F, 0x0B9E},
    {"st32", 0x04D4, 0x0B9A}, {"st32", 0x04D4, 0x2797}, {"st32", 0x04D4, 0x28D8},
    {"st4", 0x0466, 0x0BA0}, {"st42", 0x0473, 0x0BA2}, {"st42", 0x0473, 0x26EE}, {"st4", 0x0466, 0x2766},
    {"st42", 0x0473, 0x282F}, {"st4", 0x0466, 0x28A7}, {"st62", 0x033C, 0x0AD2},
    {"st6", 0x0366, 0x0AC6}, {"st63", 0x037D, 0x0ACA},
};

TEST(ObjectLogicRegistration, EachRoutineStandsAtItsKey) {
    for (const Key &k : kKeys) {
        SCOPED_TRACE(gh_function_name(k.prog, k.seg, k.off));
        gh_expect_program_registers(k.prog, k.seg, k.off);
    }
}

}  // namespace
