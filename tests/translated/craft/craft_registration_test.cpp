// One registration table over every copy of the craft and item routines:
// each row's program registers its function at the row's address.
#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"
#include "tests/translated/craft/craft_rows.h"

namespace {

struct Site {
    const char *prog;
    uint16_t seg, off;
};

template <class Row, size_t N>
void add(std::vector<Site> &sites, const Row (&rows)[N]) {
    for (const Row &r : rows) sites.push_back({r.prog, r.seg, r.off});
}

TEST(CraftRegistration, EveryCopyIsRegisteredByItsProgram) {
    std::vector<Site> sites;
    add(sites, kCraftSetupRows);
    add(sites, kItemsRows);
    add(sites, kPadRows);
    add(sites, kControlRows);
    add(sites, kWreckRows);
    add(sites, kNextLifeRows);
    // Nine full stage programs carry six routines each and the items' four;
    // the pad reader is in the fifth stage too.
    EXPECT_EQ(sites.size(), 9u * 9u + 1u);
    for (const Site &s : sites) {
        SCOPED_TRACE(testing::Message() << s.prog << " " << std::hex << s.seg << ":" << s.off);
        CpuContext c;
        gh_reset(&c);
        gh_register(s.prog);
        gh_expect_registered(s.prog, s.seg, s.off);
    }
}

}  // namespace
