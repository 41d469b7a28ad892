// The record-table clears of every stage program.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/memory.h"
#include "tests/support/guest_harness.h"

namespace {

struct Clear {
    const char *prog;
    uint16_t seg, off, word, base, count, size;
};
const Clear kClears[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/table_clear.inc"
#undef RECOMP_COPY
};

struct Explosions {
    const char *prog;
    uint16_t seg, off, word, table;
};
const Explosions kSearch[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/explosion_find.inc"
#undef RECOMP_COPY
};

// The tables' own figures: the last record of each table.
struct Last {
    uint16_t count, size, last;
};
const Last kLast[] = {{30, 19, 551}, {40, 21, 819}, {6, 13, 65}, {10, 11, 99}};

constexpr uint16_t FAR = 0x2400;  // the far data paragraph (relative) the tests give the word
constexpr uint8_t OLD = 0x5A;

// Every copy at its key; each explosion-table clear uses its program's
// explosion word and table; the sizes are those of the four record types.
TEST(TableClear, EveryCopyAtItsKey) {
    EXPECT_EQ(std::size(kClears), 20u);
    for (const Clear &k : kClears) {
        SCOPED_TRACE(std::string(k.prog) + " " + std::to_string(k.off));
        CpuContext c;
        gh_reset(&c);
        gh_register(k.prog);
        gh_expect_registered(k.prog, k.seg, k.off);
        const Last *l = nullptr;
        for (const Last &x : kLast)
            if (x.count == k.count && x.size == k.size) l = &x;
        ASSERT_NE(l, nullptr);
        EXPECT_EQ((k.count - 1) * k.size, l->last);
        if (k.count == 30) {
            bool found = false;
            for (const Explosions &e : kSearch)
                if (!std::strcmp(e.prog, k.prog)) {
                    found = true;
                    EXPECT_EQ(e.word, k.word);
                    EXPECT_EQ(e.table, k.base);
                    EXPECT_EQ(e.seg, k.seg);
                    EXPECT_EQ(e.off - k.off, 0x32);  // the search follows the clear
                }
            EXPECT_TRUE(found);
        }
    }
}

// Exactly N words S bytes apart become 0; every other byte, from before the
// table to past its end, keeps its value; the only other writes are the
// frame's pushes (BP, SI, DI) and the call's return address. A second call
// leaves the same bytes.
TEST(TableClear, WritesTheFirstWordOfEachRecordAndNothingElse) {
    for (const Clear &k : kClears) {
        SCOPED_TRACE(std::string(k.prog) + " " + std::to_string(k.off));
        CpuContext c;
        gh_reset(&c);
        gh_register(k.prog);
        const uint16_t fs = rt_seg(FAR), from = (uint16_t)(k.base - 16), span = (uint16_t)(k.count * k.size + 32);
        mem_wr16(c.DS, k.word, fs);
        for (uint16_t i = 0; i < span; ++i) mem_wr8(fs, (uint16_t)(from + i), OLD);
        c.SI = 0x1234;
        c.DI = 0x4321;
        c.BP = 0x7777;
        gh_push_args(&c, {});
        const uint32_t writes = g_mem_writes;
        gh_far_call(&c, k.seg, k.off);
        EXPECT_EQ(g_mem_writes - writes, 2u * k.count + 6 + 4);
        EXPECT_EQ(c.SP, gh_sp_after_args());
        EXPECT_EQ(c.SI, 0x1234);
        EXPECT_EQ(c.DI, 0x4321);
        EXPECT_EQ(c.BP, 0x7777);
        std::vector<uint8_t> once(span);
        for (uint16_t i = 0; i < span; ++i) {
            const uint16_t o = (uint16_t)(from + i);
            once[i] = mem_rd8(fs, o);
            const bool first_word = o >= k.base && (o - k.base) % k.size < 2 && (o - k.base) / k.size < k.count;
            ASSERT_EQ(once[i], first_word ? 0 : OLD) << "offset " << o;
        }
        gh_push_args(&c, {});
        gh_far_call(&c, k.seg, k.off);
        for (uint16_t i = 0; i < span; ++i) EXPECT_EQ(mem_rd8(fs, (uint16_t)(from + i)), once[i]);
    }
}

}  // namespace
