// The animation buffer routines: the third and fourth programs take a 64 KiB
// body block and a 64000-byte frame buffer from the DOS heap, the first
// program's frame buffer is its work buffer 1; the release gives back the
// body block and keeps the pointer; a refused allocation ends the run.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/heap.h"
#include "tests/support/guest_harness.h"

namespace {

// Runs each program's allocation routine, then its release routine, on the guest harness over a
// small DOS heap, and checks the recorded C-library calls, the stored far pointers and the free
// byte count. Each table row holds one program's addresses; start() turns a row into a prepared
// machine and call() enters a routine by its offset. The harness call log and the heap are global,
// so start() has to come before each row's calls. The release check reuses the pointer left by the
// allocation, so that order matters too. The second test shrinks the heap and expects the process
// to exit.
struct BufRow {
    const char *prog;
    uint16_t seg, alloc, release;
    bool work_buffer;
    // A zero offset, DGROUP word or library entry means the program has none, and start() skips
    // it.
    uint16_t far_seg, data, fb, work;  // far data segment and the far offsets
    uint16_t w_data, w_fb, w_work;
    uint16_t crt, allocmem, fmalloc, ffree;
    uint16_t ret_allocmem, ret_fmalloc, ret_ffree;  // the tables' figures
};

const BufRow kRows[] = {
    {"pro3", 0x034E, 0x006C, 0x00BD, false, 0x1081, 0x05FA, 0x015A, 0, 0x1714, 0x1716, 0, 0x0765, 0x2C9A, 0x1838, 0x1844, 0x0085, 0x00A7, 0x00D9},
    {"pro4", 0x055F, 0x0068, 0x00B9, false, 0x12A0, 0x05FA, 0x015A, 0, 0x174A, 0x174C, 0, 0x0981, 0x2CCE, 0x1832, 0x183E, 0x0081, 0x00A3, 0x00D5},
    {"pro1", 0x0429, 0x006E, 0x00C1, true, 0x0E2A, 0x0396, 0x02B0, 0x03A4, 0x1002, 0x1006, 0x1004, 0x08E2, 0x0B88, 0, 0x08CA, 0x0087, 0, 0x00DD},
};

// Paragraph numbers: the heap spans 0x5000 paragraphs, and the work buffer lies below it, so no
// heap block can be mistaken for it.
constexpr uint16_t HEAP_FIRST = 0x4000, HEAP_END = 0x9000, WORK_SEG = 0x3000;

uint32_t free_bytes() {
    uint32_t n = 0;
    for (int i = 0; i < g_heap_count; ++i)
        if (!g_heap_blocks[i].used) n += g_heap_blocks[i].paragraphs * 16u;
    return n;
}

struct BufRun {
    CpuContext c;
    uint16_t fseg;
    int allocmem, fmalloc, ffree;
};

void start(BufRun &b, const BufRow &r, uint16_t heap_end = HEAP_END) {
    gh_reset(&b.c);
    b.allocmem = gh_fake_shim(r.crt, r.allocmem, "_dos_allocmem");
    b.fmalloc = r.fmalloc ? gh_fake_shim(r.crt, r.fmalloc, "_fmalloc") : -1;
    b.ffree = gh_fake_shim(r.crt, r.ffree, "_ffree");
    gh_register(r.prog);
    heap_init(HEAP_FIRST, heap_end);
    b.fseg = rt_seg(r.far_seg);
    // The routines reach their variables through these DGROUP words, so each must hold the far
    // data segment before the first call.
    for (uint16_t w : {r.w_data, r.w_fb, r.w_work})
        if (w) mem_wr16(b.c.DS, w, b.fseg);
    if (r.work) mem_wr16(b.fseg, r.work, WORK_SEG);
    // A recognisable stale pointer, so the checks on the frame buffer pass only if the routine
    // stores both halves.
    mem_wr32(b.fseg, r.fb, 0x12345678);
}

void call(BufRun &b, const BufRow &r, uint16_t off) { gh_far_call_c(&b.c, r.seg, off, {}); }

TEST(AnimBuffers, AllocationAndRelease) {
    for (const BufRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        BufRun b;
        start(b, r);
        const uint32_t before = free_bytes();
        call(b, r, r.alloc);
        const uint16_t body = mem_rd16(b.fseg, (uint16_t)(r.data + 2));
        EXPECT_EQ(mem_rd16(b.fseg, r.data), 0) << "the body buffer starts at offset 0";
        EXPECT_EQ(heap_block_bytes(body), 0x10000u) << "1000h paragraphs";
        ASSERT_GE(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].stack[0], r.ret_allocmem);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(r.seg));
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0x1000);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 2), b.c.SS) << "the local word on the guest stack";
        // With no arguments, the far return address takes 4 bytes, the saved BP 2 and the local
        // word 2.
        EXPECT_EQ(gh_arg(g_gh_calls[0], 1), (uint16_t)(gh_sp_after_args() - 4 - 2 - 2))
            << "SS:BP-2 of the routine's frame";
        const uint16_t fb_off = mem_rd16(b.fseg, r.fb), fb_seg = mem_rd16(b.fseg, (uint16_t)(r.fb + 2));
        if (r.work_buffer) {
            EXPECT_EQ(g_gh_call_count, 1) << "no _fmalloc";
            EXPECT_EQ(fb_seg, WORK_SEG);
            EXPECT_EQ(fb_off, 0);
            EXPECT_EQ(b.c.AX, WORK_SEG);
            EXPECT_EQ(free_bytes(), before - 0x10000u);
        } else {
            ASSERT_EQ(g_gh_call_count, 2);
            EXPECT_EQ(g_gh_calls[1].fake, b.fmalloc);
            EXPECT_EQ(g_gh_calls[1].stack[0], r.ret_fmalloc);
            EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 64000);
            EXPECT_EQ(fb_off, 0);
            EXPECT_EQ(heap_block_bytes(fb_seg), 64000u);
            EXPECT_EQ(b.c.DX, fb_seg);
            EXPECT_EQ(b.c.AX, fb_off);
            // 64000 bytes are exactly 4000 paragraphs, so one block must start at or after the
            // other's end.
            EXPECT_TRUE(fb_seg >= body + 0x1000 || fb_seg + 64000 / 16 <= body) << "the blocks do not overlap";
            EXPECT_EQ(free_bytes(), before - 0x10000u - 64000u);
        }

        const uint32_t fb_ptr = mem_rd32(b.fseg, r.fb);
        // The log keeps growing, so the count before the release is the index of its call: 1 for
        // pro1, 2 for the others.
        const int calls = g_gh_call_count;
        call(b, r, r.release);
        ASSERT_EQ(g_gh_call_count, calls + 1);
        EXPECT_EQ(g_gh_calls[calls].fake, b.ffree);
        EXPECT_EQ(g_gh_calls[calls].stack[0], r.ret_ffree);
        EXPECT_EQ(gh_arg(g_gh_calls[calls], 0), 0);
        EXPECT_EQ(gh_arg(g_gh_calls[calls], 1), body);
        EXPECT_EQ(heap_block_bytes(body), 0u) << "the body block is free again";
        EXPECT_EQ(mem_rd16(b.fseg, (uint16_t)(r.data + 2)), body) << "the pointer stays";
        EXPECT_EQ(mem_rd32(b.fseg, r.fb), fb_ptr) << "the frame buffer is not released";
    }
}

TEST(AnimBuffers, ARefusedAllocationEndsTheRun) {
    // Room for the body block but not for the frame buffer, then for nothing.
    const struct {
        const BufRow *r;
        // A heap of 0x1100 paragraphs leaves 0x100, or 4096 bytes, after the body block, too few
        // for 64000; one of 0x800 holds 32 KiB, half the body block.
        uint16_t end;
        const char *text;
    } cases[] = {
        {&kRows[0], HEAP_FIRST + 0x1000 + 0x100, "do2: the animation frame buffer does not fit in memory: the heap had no block of 64000 bytes; the "
         "program stops\n"},
        {&kRows[1], HEAP_FIRST + 0x0800, "do2: the animation body buffer does not fit in memory: the heap had no block of 65536 bytes; the "
         "program stops\n"},
        {&kRows[2], HEAP_FIRST + 0x0800, "do2: the animation body buffer does not fit in memory: the heap had no block of 65536 bytes; the "
         "program stops\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.r->prog);
        // The statement runs in a child process, so the setup belongs inside it and the exit does
        // not stop the remaining cases.
        EXPECT_EXIT(
            {
                BufRun b;
                start(b, *k.r, k.end);
                call(b, *k.r, k.r->alloc);
            },
            testing::ExitedWithCode(1), gh_exact(k.text));
    }
}

}  // namespace
