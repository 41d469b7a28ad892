// Every routine of the older resource and text file in every program that
// carries it is registered under its name with flags 0; each routine's own
// tests check its calls' return addresses and its polls copy by copy.
#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/far.h"
#include "tests/support/guest_harness.h"

namespace {

struct Fn {
    const char *prog;
    uint16_t seg, off;
};

const Fn kAll[] = {
    {"st1", 0x00A9, 0x0006}, {"jex2b", 0x0092, 0x0008}, {"pwd", 0x05B6, 0x0008},  // resource loader
    {"st1", 0x00A9, 0x032A}, {"jex2b", 0x0092, 0x036E},                           // item-data loader
    {"st1", 0x00A9, 0x09A6}, {"jex2b", 0x04C2, 0x0008},                           // clip-bank loader
    {"st1", 0x00A9, 0x045A}, {"jex2b", 0x0092, 0x049D}, {"pwd", 0x05B6, 0x0556},  // 8x8 string drawer
    {"jex2b", 0x0092, 0x051E}, {"st1", 0x00A9, 0x04DB}, {"pwd", 0x05B6, 0x05DB},  // 16-pixel string drawer
    {"pwd", 0x05B6, 0x02F4}, {"pwd", 0x05B6, 0x0AB1},                             // selective loader, unpacker
};

TEST(ResCopies, EveryCopyIsRegisteredUnderItsName) {
    for (const Fn &f : kAll) {
        SCOPED_TRACE(testing::Message() << f.prog << " " << std::hex << f.seg << ":" << f.off);
        CpuContext c;
        gh_reset(&c);
        gh_register(f.prog);
        const FarEntry *e = far_find_key(f.seg * 16u + f.off);
        ASSERT_NE(e, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "f_%s_%04X_%04X", f.prog, f.seg, f.off);
        EXPECT_STREQ(e->name, name);
        EXPECT_EQ(e->flags, 0u);
    }
}

}  // namespace
