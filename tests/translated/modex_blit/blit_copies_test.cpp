// Every routine of the planar blitter library in every build that carries it:
// registered under its name, and a run of each copy passes exactly the poll
// addresses of the library's tables (each loop made to turn at least once).
#include <algorithm>
#include <cstdio>
#include <set>

#include "tests/translated/modex_blit/blit_fixture.h"

namespace {

using namespace blit;

// One build's copy of a routine. The routine name decides which arguments run() pushes, and polls
// holds linear addresses on the same scale as seg * 16 + off: 0x05FC:0x0277 is 0x06237, and its
// first poll comes later, at 0x063CC.
struct Copy {
    const char *routine;
    const char *prog;
    uint16_t seg, off;
    std::vector<uint32_t> polls;
};

// The masked routine has two rows for jex2b because that build holds two entries, each with poll
// addresses of its own. The order within a poll list is free, as the test compares sets.
const Copy kCopies[] = {
    {"masked", "st1", 0x05FC, 0x0277, {0x063CC, 0x063E9, 0x06412}},
    {"masked", "jex2b", 0x0214, 0x0279, {0x0254E, 0x0256B, 0x02594}},
    {"masked", "pwd", 0x0C4C, 0x003B, {0x0C690, 0x0C6AD, 0x0C6D6}},
    {"masked", "pro1", 0x06DE, 0x0275, {0x071EA, 0x07207, 0x07230}},
    {"masked", "jex2b", 0x0214, 0x045D, {0x02725, 0x02742, 0x0276B}},
    {"scaled", "st1", 0x05FC, 0x0048, {0x061EC, 0x06204, 0x0622E}},
    {"scaled", "jex2b", 0x0214, 0x004A, {0x0236E, 0x02386, 0x023B0}},
    {"item", "st1", 0x05FC, 0x0716, {0x06744, 0x06756}},
    {"item", "pwd", 0x0C4C, 0x0E0F, {0x0D33B, 0x0D34D}},
    {"item", "pro1", 0x06DE, 0x05BF, {0x07406, 0x07418}},
    {"item", "pro2", 0x0677, 0x091C, {0x070F5, 0x07107}},
    {"glyph8", "st1", 0x05FC, 0x063A, {0x06657, 0x0666A, 0x0668F, 0x066A2}},
    {"glyph8", "jex2b", 0x0214, 0x0E16, {0x02FB3, 0x02FC6, 0x02FEB, 0x02FFE}},
    {"glyph8", "pwd", 0x0C4C, 0x0A01, {0x0CF1E, 0x0CF31, 0x0CF56, 0x0CF69}},
    {"clip16x16", "st1", 0x05FC, 0x045B, {0x064D7, 0x064EC}},
    {"clip16x16", "jex2b", 0x0214, 0x0B7A, {0x02D76, 0x02D8B}},
    {"clip16x16", "pwd", 0x0C4C, 0x0765, {0x0CCE1, 0x0CCF6}},
    {"clip8x16", "st1", 0x05FC, 0x0534, {0x065A7, 0x065DF, 0x065BA, 0x065F2}},
    {"clip8x16", "jex2b", 0x0214, 0x0C53, {0x02E46, 0x02E7E, 0x02E59, 0x02E91}},
    {"clip8x16", "pwd", 0x0C4C, 0x083E, {0x0CDB1, 0x0CDE9, 0x0CDC4, 0x0CDFC}},
};

// Every poll point polls; the addresses passed, as a set.
std::set<uint32_t> g_seen;

void collect(CpuContext *c, const Copy &k) {
    gh_far_call(c, k.seg, k.off);
    // The count can run past the log's capacity, so the loop stops at GH_LOG as well. Resetting
    // the count afterwards makes the next call log from the start, while g_seen keeps adding up
    // over both calls.
    for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) g_seen.insert(g_gh_polls[i].addr);
    g_gh_poll_count = 0;
}

void run(const Copy &k) {
    CpuContext c;
    start(&c, k.prog, k.seg);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_seen.clear();
    // The 9 x 3 item serves the glyph drawers too: they are given PIXELS_OFF and read its pixel
    // bytes as glyph bits.
    put_item(9, 3, item_pixels(9, 3));
    const std::string r = k.routine;
    // Two calls where the fill switch picks the loops: without and with it.
    for (uint16_t colour : {0x0005, 0x0105}) {
        if (r == "masked" || r == "item") gh_push_args(&c, {60, 60, ITEM_OFF, DATA_SEG});
        else if (r == "scaled") gh_push_args(&c, {60, 60, 9, 3, ITEM_OFF, DATA_SEG});
        else gh_push_args(&c, {60, 60, colour, PIXELS_OFF, DATA_SEG});
        collect(&c, k);
        // These routines need one call to reach their polls. glyph8 and clip8x16 go round again
        // with 0x0105, whose non-zero high byte turns the fill on, and so reach the rest of their
        // four addresses.
        if (r == "masked" || r == "item" || r == "scaled" || r == "clip16x16") break;
    }
}

TEST(BlitCopies, EveryCopyIsRegisteredUnderItsName) {
    for (const Copy &k : kCopies) {
        SCOPED_TRACE(testing::Message() << k.prog << " " << std::hex << k.seg << ":" << k.off);
        // Starting from an empty table for each copy ensures that a match comes from this
        // program's registration, not from the program before it.
        far_reset();
        g_load_seg = GH_LOAD_SEG;
        gh_register(k.prog);
        const FarEntry *e = far_find_key(k.seg * 16u + k.off);
        // Fatal because e is dereferenced below; a missing entry also ends the test for the copies
        // that follow.
        ASSERT_NE(e, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "f_%s_%04X_%04X", k.prog, k.seg, k.off);
        EXPECT_STREQ(e->name, name);
        EXPECT_EQ(e->flags, 0u);
    }
}

TEST(BlitCopies, EachCopyPollsAtItsLoopJumps) {
    for (const Copy &k : kCopies) {
        SCOPED_TRACE(testing::Message() << k.routine << " " << k.prog << " " << std::hex << k.off);
        run(k);
        // Set equality fails on a missing address and on an unexpected one, but not on how often
        // or in what order the polls came.
        EXPECT_EQ(g_seen, std::set<uint32_t>(k.polls.begin(), k.polls.end()));
    }
}

}  // namespace
