#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"

namespace {

int g_hits_a, g_hits_b;
void fn_a(CpuContext *) { ++g_hits_a; }
void fn_b(CpuContext *) { ++g_hits_b; }

class FarTable : public ::testing::Test {
  protected:
    void SetUp() override {
        g_load_seg = 0x0800;
        far_reset();
    }
};

TEST_F(FarTable, EverySegmentOffsetFormFindsOneEntry) {
    far_register(0x0000, 0x0100, fn_a, "first");
    far_register(0x0010, 0x0000, fn_b, "second");  // same linear address: ignored
    EXPECT_EQ(far_lookup(0x0800, 0x0100), fn_a);
    EXPECT_EQ(far_lookup(0x0810, 0x0000), fn_a);
    uint32_t flags = 99;
    const char *name = nullptr;
    EXPECT_EQ(far_lookup_ex(0x0810, 0x0000, &flags, &name), fn_a);
    EXPECT_STREQ(name, "first");
    EXPECT_EQ(flags, 0u);
}

TEST_F(FarTable, FirstRegistrationWinsOverProgramFunction) {
    far_register(0x0001, 0x000C, fn_a, "hook");
    far_register_flags(0x0001, 0x000C, fn_b, "f_prog_0001_000C", 1);
    uint32_t flags = 99;
    EXPECT_EQ(far_lookup_ex(0x0801, 0x000C, &flags, nullptr), fn_a);
    EXPECT_EQ(flags, 0u);
}

TEST_F(FarTable, AbsoluteAndRelativeKeys) {
    far_register_abs(0xF000, 0xFEA5, fn_a, "bios timer", 0);
    EXPECT_NE(far_find_key(0xF7EA5), nullptr);
    EXPECT_EQ(far_lookup(0xF000, 0xFEA5), fn_a);
    far_register_flags(0x0001, 0x000C, fn_b, "rel", 1);
    uint32_t flags = 0;
    EXPECT_EQ(far_lookup_ex((uint16_t)(g_load_seg + 1), 0x000C, &flags, nullptr), fn_b);
    EXPECT_EQ(flags, 1u);
    // A relative registration key is segment * 16 + offset, unreduced.
    far_register(0xFFFF, 0xFFFF, fn_a, "top");
    EXPECT_NE(far_find_key(0xFFFF0u + 0xFFFFu), nullptr);
}

TEST_F(FarTable, LookupsFindNothingBeforeResetAndAfterIt) {
    g_far_init = 0;
    EXPECT_EQ(far_lookup(0x0800, 0), nullptr);
    far_reset();
    EXPECT_EQ(far_lookup(0x0800, 0), nullptr);
    far_register(0, 0, fn_a, "a");
    EXPECT_EQ(far_lookup(0x0800, 0), fn_a);
    far_reset();
    EXPECT_EQ(far_lookup(0x0800, 0), nullptr);
}

TEST_F(FarTable, RegistrationEmptiesTheTableOnFirstUse) {
    g_far_init = 0;
    for (FarEntry &e : g_far) e.key = 0x1234;  // garbage before first use
    far_register(0, 0x10, fn_a, "a");
    EXPECT_EQ(g_far_init, 1);
    EXPECT_EQ(far_lookup(0x0800, 0x10), fn_a);
    EXPECT_EQ(far_find_key(0x1234), nullptr);
}

TEST_F(FarTable, NullOutputPointersAndNullFunctions) {
    far_register(0x10, 0x20, nullptr, "null fn");
    EXPECT_EQ(far_lookup_ex(0x0810, 0x20, nullptr, nullptr), nullptr);
    EXPECT_NE(far_find_key(0x120), nullptr);
}

// A lookup that finds no entry stores nothing through the output pointers.
TEST_F(FarTable, MissLeavesTheOutputsAlone) {
    far_register_flags(0x10, 0x20, fn_a, "isr", FAR_FLAG_ISR);
    uint32_t flags = 0x55;
    const char *name = "untouched";
    EXPECT_EQ(far_lookup_ex(0x0810, 0x22, &flags, &name), nullptr);
    EXPECT_EQ(flags, 0x55u);
    EXPECT_STREQ(name, "untouched");
    g_far_init = 0;
    EXPECT_EQ(far_lookup_ex(0x0810, 0x20, &flags, &name), nullptr);
    EXPECT_EQ(flags, 0x55u);
    EXPECT_STREQ(name, "untouched");
}

TEST_F(FarTable, CollidingKeysProbeLinearly) {
    // Find keys that share a home slot and check all are kept.
    uint32_t home = far_slot_of(0x100);
    uint32_t keys[3] = {0x100, 0, 0};
    int found = 1;
    for (uint32_t k = 0x101; found < 3; ++k)
        if (far_slot_of(k) == home) keys[found++] = k;
    for (uint32_t k : keys) far_register((uint16_t)(k >> 4), (uint16_t)(k & 15), fn_a, "k");
    for (uint32_t k : keys) EXPECT_NE(far_find_key(k), nullptr) << k;
}

uint16_t g_callee_cs;
int32_t g_callee_depth;
void note_cs(CpuContext *c) {
    g_callee_cs = c->CS;
    g_callee_depth = rt_isr_depth();
}

// far_call pushes and switches CS like a far call, but offers the call to no
// hook, records nothing and runs even an interrupt handler directly.
TEST_F(FarTable, FarCallPushesAndSwitchesCs) {
    mem_reset();
    far_register_flags(0x0100, 0x0010, note_cs, "callee", FAR_FLAG_ISR);
    CpuContext c{};
    c.SS = 0x2000;
    c.SP = 0x0100;
    c.CS = 0x0777;
    rt_isr_reset();
    rt_shadow_reset();
    const uint32_t recent = g_recent_count;
    g_callee_cs = 0;
    g_callee_depth = -1;
    far_call(&c, 0x0900, 0x0010, 0x1234, 0x5678);
    EXPECT_EQ(g_callee_cs, 0x0900);
    EXPECT_EQ(g_callee_depth, 0) << "the handler flag is ignored";
    EXPECT_EQ(c.CS, 0x0777);
    EXPECT_EQ(c.SP, 0x00FC);
    EXPECT_EQ(mem_rd16(0x2000, 0x00FC), 0x5678);
    EXPECT_EQ(mem_rd16(0x2000, 0x00FE), 0x1234);
    EXPECT_EQ(g_shadow_count, 0);
    EXPECT_EQ(g_recent_count, recent);
}

// The home slot is the top 12 bits of key * 9E3779B1h in 32 bits; an entry
// registered into an empty table sits there.
TEST_F(FarTable, HomeSlotIsTheTopOfTheGoldenRatioProduct) {
    const struct { uint32_t key, slot; } cases[] = {
        {0x00001, 0x9E3}, {0x00010, 0xE37}, {0x00100, 0x377}, {0xF7EA5, 0x690}, {0xFFFFF, 0xFCD},
    };
    for (const auto &hc : cases) {
        EXPECT_EQ(far_slot_of(hc.key), hc.slot) << std::hex << hc.key;
        far_reset();
        far_register((uint16_t)(hc.key >> 4), (uint16_t)(hc.key & 15), fn_a, "k");
        EXPECT_EQ(g_far[hc.slot].key, hc.key) << std::hex << hc.key;
    }
}

using FarTableDeath = FarTable;

TEST_F(FarTableDeath, FullTableEndsTheProcess) {
    EXPECT_EXIT(
        {
            for (uint32_t k = 0; k < FAR_SLOTS; ++k) far_register((uint16_t)(k >> 4), (uint16_t)(k & 15), fn_a, "x");
            far_register(0, 5, fn_b, "again");  // existing key: silent
            if (far_lookup(0x0800, 5) != fn_a) std::_Exit(3);
            far_register(0x1000, 0, fn_b, "one too many");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "far_register: table full\n");
}

TEST_F(FarTableDeath, FarCallToNothingAborts) {
    CpuContext c{};
    EXPECT_DEATH(far_call(&c, 0x0905, 0x0010, 0, 0), "far_call: no function at 0905:0010 \\(image 0105:0010\\)");
}


// ---- The table full --------------------------------------------------------

// Keys up to FFFFFh, grouped by home slot, for building a table to order.
struct KeysByHome {
    std::vector<std::vector<uint32_t>> of;
    KeysByHome() : of(FAR_SLOTS) {
        for (uint32_t k = 0; k < 0x100000u; ++k) of[far_slot_of(k)].push_back(k);
    }
};

void register_key(uint32_t key, uint32_t index) {
    static const FarFn fns[] = {fn_a, fn_b, nullptr};
    far_register_flags((uint16_t)(key >> 4), (uint16_t)(key & 15), fns[index % 3], "k", index);
}

// Fills every slot around the top of the table first: three keys of home
// slot FFDh (the third sits in FFFh, reached by the probe), `from_top` keys
// of home FFFh (pushed past the top to slots 0 and on) and 37 more of home
// FFDh (wrapping on past the top, to slot 0 when `from_top` is 0); then a
// key for every other free slot but 800h, registered at its own home; last a
// key whose home slot is 801h: its probe passes every other slot and wraps
// round to 800h. `keys[i]` is registered with flags i. Returns the keys in
// order.
std::vector<uint32_t> fill_the_table(const KeysByHome &homes, int from_top) {
    std::vector<uint32_t> keys;
    std::vector<bool> used(0x100000);
    auto take = [&](uint32_t home) {
        for (uint32_t k : homes.of[home])
            if (!used[k]) {
                used[k] = true;
                register_key(k, (uint32_t)keys.size());
                keys.push_back(k);
                return;
            }
    };
    for (int i = 0; i < 3; ++i) take(FAR_SLOTS - 3);
    for (int i = 0; i < from_top; ++i) take(FAR_SLOTS - 1);
    for (int i = 0; i < 37; ++i) take(FAR_SLOTS - 3);
    for (uint32_t s = 0; s < FAR_SLOTS; ++s)
        if (s != 0x800 && g_far[s].key == FAR_EMPTY) take(s);
    take(0x801);
    return keys;
}

// Every key of the full table is found with its own entry, wherever its
// probe ended; a key not in it is reported missing after one lap. Slot 0
// holds a key whose probe ran past the top slot, in one table from a home
// below it, in the other from the top slot itself.
TEST_F(FarTable, FullTableFindsEveryKeyAndMissesTheRest) {
    const KeysByHome homes;
    for (int from_top : {0, 2}) {
        SCOPED_TRACE(from_top ? "keys of the top home slot past the top" : "a cluster past the top");
        far_reset();
        const std::vector<uint32_t> keys = fill_the_table(homes, from_top);
        ASSERT_EQ(keys.size(), (size_t)FAR_SLOTS);
        for (const FarEntry &e : g_far) ASSERT_NE(e.key, FAR_EMPTY) << "the table is full";
        EXPECT_EQ(g_far[0x800].key, keys.back()) << "the last key took the one free slot, a lap from home";
        EXPECT_EQ(g_far[FAR_SLOTS - 1].key, keys[2]) << "probed to the top slot";
        EXPECT_EQ(g_far[0].key, keys[3]) << "probed past the top slot";
        static const FarFn fns[] = {fn_a, fn_b, nullptr};
        for (uint32_t i = 0; i < keys.size(); ++i) {
            const uint32_t k = keys[i];
            const FarEntry *e = far_find_key(k);
            ASSERT_NE(e, nullptr) << std::hex << k;
            EXPECT_EQ(e->key, k);
            EXPECT_EQ(e->flags, i) << std::hex << k;
            uint32_t flags = 0xDEAD;
            const char *name = nullptr;
            EXPECT_EQ(far_lookup_ex((uint16_t)(g_load_seg + (k >> 4)), (uint16_t)(k & 15), &flags, &name),
                      fns[i % 3]);
            EXPECT_EQ(flags, i);
            EXPECT_STREQ(name, "k");
        }
        // Keys not registered, from the clusters' homes, from the home of the
        // last key and from elsewhere: each lookup visits every slot and ends.
        // A probe that never ends is cut short by the alarm and fails the check.
        std::vector<uint32_t> missing;
        for (uint32_t s : {(uint32_t)FAR_SLOTS - 3, (uint32_t)FAR_SLOTS - 1, 0x801u, 0x800u, 0u, 0x123u})
            missing.push_back(homes.of[s].back());
        missing.push_back(0x10FFEFu);
        EXPECT_EXIT(
            {
                alarm(20);
                for (uint32_t k : missing)
                    if (far_find_key(k) != nullptr) std::_Exit(2);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A full table takes a key it holds again silently, the first registration
// winning wherever the key sits; a new key ends the process with the message.
TEST_F(FarTableDeath, FullTableOfCollidingKeysTakesNoNewKey) {
    const KeysByHome homes;
    const std::vector<uint32_t> keys = fill_the_table(homes, 2);
    const uint32_t far_end = keys.back(), wrapped = keys[10];
    std::vector<bool> used(0x100000);
    for (uint32_t k : keys) used[k] = true;
    uint32_t fresh = 0;
    for (uint32_t k : homes.of[0x801])
        if (!used[k]) fresh = k;
    EXPECT_EXIT(
        {
            alarm(20);
            far_register((uint16_t)(far_end >> 4), (uint16_t)(far_end & 15), fn_b, "again");
            far_register((uint16_t)(wrapped >> 4), (uint16_t)(wrapped & 15), fn_b, "again");
            uint32_t flags = 0;
            far_lookup_ex((uint16_t)(g_load_seg + (far_end >> 4)), (uint16_t)(far_end & 15), &flags, nullptr);
            if (flags != FAR_SLOTS - 1) std::_Exit(3);
            far_lookup_ex((uint16_t)(g_load_seg + (wrapped >> 4)), (uint16_t)(wrapped & 15), &flags, nullptr);
            if (flags != 10) std::_Exit(4);
            far_register((uint16_t)(fresh >> 4), (uint16_t)(fresh & 15), fn_b, "one too many");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "far_register: table full\n");
}

}  // namespace
