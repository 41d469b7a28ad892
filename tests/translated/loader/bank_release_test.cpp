// The bank release (second stage's first program's copy): every item's pixel
// buffer, then the item table, handed to the C library's _ffree, with a poll
// before every item; counts of 0 and below release the table alone.
#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/loader/loader_test.h"

namespace {

using namespace ldr;

constexpr uint16_t SEG = 0x0208, ENTRY = 0x070C, CRT = 0x0EB9;
constexpr uint16_t RET_ITEM = 0x073E, RET_TABLE = 0x075A;
constexpr uint32_t POLL = 0x027C8;
constexpr uint16_t VAR = 0x0040;  // the caller's table variable in FAR_SEG

struct Bank {
    uint16_t table;
    std::vector<uint16_t> pixels;
};

// A bank as the picture-bank loaders leave it: a heap table of `items`
// records and one heap block per item (a null pointer where `null_item`).
Bank make_bank(int items, int null_item = -1) {
    Bank b;
    b.table = heap_alloc_paras(10u * (items ? items : 1));
    for (int i = 0; i < items; ++i) {
        const uint16_t px = i == null_item ? 0 : heap_alloc_paras(16);
        b.pixels.push_back(px);
        mem_wr16(b.table, (uint16_t)(10 * i), 16);
        mem_wr16(b.table, (uint16_t)(10 * i + 2), 1);
        mem_wr16(b.table, (uint16_t)(10 * i + 6), 0);
        mem_wr16(b.table, (uint16_t)(10 * i + 8), px);
    }
    mem_wr16(FAR_SEG, VAR, 0);
    mem_wr16(FAR_SEG, VAR + 2, b.table);
    return b;
}

void release(CpuContext *c, uint16_t count) {
    mark_registers(c);
    gh_push_args(c, {VAR, FAR_SEG, count});
    gh_far_call(c, SEG, ENTRY);
}

TEST(BankRelease, FreesEveryPixelBufferThenTheTable) {
    struct Case {
        uint16_t count;
        int items;  // records in the table
        int freed;  // items released
    } cases[] = {{0, 2, 0}, {1, 1, 1}, {3, 3, 3}, {0x8000, 2, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.count);
        CpuContext c;
        start(&c, "st2");
        const Bank b = make_bank(k.items);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        c.AX = 0xAAAA;
        c.CX = 0xCCCC;
        c.DX = 0xDDDD;
        const uint16_t ds = c.DS;
        release(&c, k.count);
        ASSERT_EQ(count_of(F_FFREE), k.freed + 1);
        for (int i = 0; i < k.freed; ++i) {
            const Call &f = g_calls[i];
            EXPECT_EQ(f.args[0], 0);
            EXPECT_EQ(f.args[1], b.pixels[i]);
            EXPECT_EQ(f.ret_off, RET_ITEM);
            EXPECT_EQ(f.ret_seg, rt_seg(SEG));
            EXPECT_EQ(f.cs, rt_seg(CRT));
            EXPECT_EQ(heap_block_bytes(b.pixels[i]), 0u) << "item " << i << " still allocated";
            EXPECT_EQ(g_gh_polls[i].addr, POLL);
            EXPECT_EQ(g_gh_polls[i].regs.DI, i);
        }
        const Call &t = g_calls[k.freed];
        EXPECT_EQ(t.args[0], 0);
        EXPECT_EQ(t.args[1], b.table);
        EXPECT_EQ(t.ret_off, RET_TABLE);
        EXPECT_EQ(heap_block_bytes(b.table), 0u);
        for (int i = k.freed; i < k.items; ++i) EXPECT_NE(heap_block_bytes(b.pixels[i]), 0u) << i;
        EXPECT_EQ(g_gh_poll_count, k.freed);
        // Nothing is cleared: the variable and the records keep their pointers.
        EXPECT_EQ(far_ptr(FAR_SEG, VAR), (uint32_t)b.table << 16);
        if (k.items) {
            EXPECT_EQ(mem_rd16(b.table, 8), b.pixels[0]);
        }
        EXPECT_EQ(c.BX, VAR);
        EXPECT_EQ(c.ES, FAR_SEG);
        if (k.freed) {
            EXPECT_EQ(c.AX, 10 * (k.freed - 1));
            EXPECT_EQ(c.DX, 0);
            EXPECT_EQ(c.CX, b.table);
        } else {
            EXPECT_EQ(c.AX, 0xAAAA);
            EXPECT_EQ(c.CX, 0xCCCC);
            EXPECT_EQ(c.DX, 0xDDDD);
        }
        expect_kept(c, ds);
    }
}

TEST(BankRelease, ANullPixelPointerCostsOneCallAndTheNextItemFollows) {
    CpuContext c;
    start(&c, "st2");
    const Bank b = make_bank(3, 1);
    release(&c, 3);
    ASSERT_EQ(count_of(F_FFREE), 4);
    EXPECT_EQ(g_calls[1].args[0], 0);
    EXPECT_EQ(g_calls[1].args[1], 0);
    EXPECT_EQ(g_calls[2].args[1], b.pixels[2]);
    EXPECT_EQ(heap_block_bytes(b.pixels[0]), 0u);
    EXPECT_EQ(heap_block_bytes(b.pixels[2]), 0u);
    EXPECT_EQ(heap_block_bytes(b.table), 0u);
}

// Records are found from the variable at every item, so a table whose
// records pass offset FFFFh wraps inside its segment.
TEST(BankRelease, RecordsWrapInsideTheTableSegment) {
    CpuContext c;
    start(&c, "st2");
    constexpr uint16_t T = 0x5000, AT = 0xFFF8;
    mem_wr16(FAR_SEG, VAR, AT);
    mem_wr16(FAR_SEG, VAR + 2, T);
    // Record 0 at FFF8h: its pointer at FFFEh/0000h; record 1 at 0002h.
    mem_wr16(T, 0xFFFE, 0x1111);
    mem_wr16(T, 0x0000, 0x2222);
    mem_wr16(T, 0x0008, 0x3333);
    mem_wr16(T, 0x000A, 0x4444);
    release(&c, 2);
    ASSERT_EQ(count_of(F_FFREE), 3);
    EXPECT_EQ(g_calls[0].args[0], 0x1111);
    EXPECT_EQ(g_calls[0].args[1], 0x2222);
    EXPECT_EQ(g_calls[1].args[0], 0x3333);
    EXPECT_EQ(g_calls[1].args[1], 0x4444);
    EXPECT_EQ(g_calls[2].args[0], AT);
    EXPECT_EQ(g_calls[2].args[1], T);
}

// A handler that runs inside the poll before item 1 and points its record
// elsewhere: the release reads the record after the poll.
uint16_t g_moved_pixels;
void repoint_item_1(CpuContext *) {
    if (g_gh_poll_count != 2) return;
    const uint32_t table = far_ptr(FAR_SEG, VAR);
    mem_wr16((uint16_t)(table >> 16), (uint16_t)(table + 18), g_moved_pixels);
}

TEST(BankRelease, ReadsEachRecordAfterThePoll) {
    CpuContext c;
    start(&c, "st2");
    const Bank b = make_bank(2);
    g_moved_pixels = heap_alloc_paras(16);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = repoint_item_1;
    release(&c, 2);
    ASSERT_EQ(count_of(F_FFREE), 3);
    EXPECT_EQ(g_calls[1].args[1], g_moved_pixels);
    EXPECT_EQ(heap_block_bytes(g_moved_pixels), 0u);
    EXPECT_NE(heap_block_bytes(b.pixels[1]), 0u);
}

// The flags of ADD BX,AX (the record's offset) stand while an item's _ffree runs.
TEST(BankRelease, FlagsOfTheRecordOffsetAtTheItemCall) {
    CpuContext c;
    start(&c, "st2");
    mem_wr16(FAR_SEG, VAR, 0xFFF6);
    mem_wr16(FAR_SEG, VAR + 2, 0x5000);
    release(&c, 2);
    ASSERT_EQ(count_of(F_FFREE), 3);
    EXPECT_EQ(g_calls[0].regs.CF, 0);  // FFF6h + 0
    EXPECT_EQ(g_calls[1].regs.CF, 1);  // FFF6h + 0Ah carries
    EXPECT_EQ(g_calls[1].regs.ZF, 1);
}

}  // namespace
