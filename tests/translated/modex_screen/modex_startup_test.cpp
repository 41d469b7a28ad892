// The start-up routines against recording fakes at every callee: the order of
// the steps, and the prologues' 40000-byte buffer over the real _fmalloc.
#include <gtest/gtest.h>

#include <csetjmp>

#include "tests/translated/modex_screen/modex_fixture.h"
#include "tests/translated/modex_screen/modex_startups.h"

namespace {

using namespace mx;

const StartupRow &row(const char *prog) {
    for (const StartupRow &r : kStartups)
        if (std::strcmp(r.prog, prog) == 0) return r;
    return kStartups[0];
}

// pro1's buffer: far pointer at far data + 10h through DS:0EF2h, message at DS:0EF4h.
constexpr uint16_t PRO1_FAR_WORD = 0x0EF2, PRO1_BUF = 0x0010, PRO1_MSG = 0x0EF4;

// The pointer in the far data as the first step after _fmalloc sees it.
uint32_t g_seen_ptr;
void see_pointer(CpuContext *) { g_seen_ptr = mem_rd32(rt_seg(FAR_SEG), PRO1_BUF); }
void leave_run(CpuContext *) { std::longjmp(*rt_trap, 77); }

void prepare(CpuContext *c, const StartupRow &r, int *fakes, void (*after_buffer)(CpuContext *) = nullptr) {
    start(c);
    for (int i = 0; i < r.calls; ++i)
        fakes[i] = gh_fake(r.callee[i].seg, r.callee[i].off, "step", GH_RET_FAR, 0, -1,
                           (r.before && i == r.before) ? after_buffer : nullptr);
    load(r.prog);
    mark(c);
}

TEST(ModexStartup, StagesAndCodeEntryRunTheirStepsInOrder) {
    for (const char *prog : {"st1", "jex2b", "pwd"}) {
        SCOPED_TRACE(prog);
        const StartupRow &r = row(prog);
        CpuContext c;
        int fakes[6];
        prepare(&c, r, fakes);
        planar_registers();
        g_vga.seq[VGA_SEQ_MEMORY_MODE] = 0x0E;  // chained: only a fake stands for the planar set-up
        vga_registers_changed(&g_vga);
        gh_push_args(&c, {});
        gh_far_call(&c, r.seg, r.off);
        ASSERT_EQ(g_gh_call_count, r.calls);
        for (int i = 0; i < r.calls; ++i) {
            EXPECT_EQ(g_gh_calls[i].fake, fakes[i]) << i;
            EXPECT_EQ(g_gh_calls[i].regs.SP, (uint16_t)(gh_sp_after_args() - 14)) << "no arguments: frame and return address only";
        }
        EXPECT_EQ(g_vga.seq[VGA_SEQ_MEMORY_MODE], 0x0E);
        expect_kept(c);
    }
}

// The buffer is taken after the first step and stored before it is tested;
// the steps after it follow.
TEST(ModexStartup, PrologueTakesItsBufferAfterTheFirstStep) {
    const StartupRow &r = row("pro1");
    CpuContext c;
    int fakes[6];
    prepare(&c, r, fakes, see_pointer);
    far_word(c, PRO1_FAR_WORD);
    mem_wr32(rt_seg(FAR_SEG), PRO1_BUF, 0xDEADBEEF);
    gh_push_args(&c, {});
    gh_far_call(&c, r.seg, r.off);
    ASSERT_EQ(g_gh_call_count, r.calls);
    for (int i = 0; i < r.calls; ++i) EXPECT_EQ(g_gh_calls[i].fake, fakes[i]) << i;
    const uint32_t ptr = mem_rd32(rt_seg(FAR_SEG), PRO1_BUF);
    EXPECT_EQ(ptr & 0xFFFF, 0u);
    EXPECT_NE(ptr >> 16, 0u);
    EXPECT_EQ(g_seen_ptr, ptr);
    EXPECT_EQ(heap_block_bytes((uint16_t)(ptr >> 16)), 40000u);
    expect_kept(c);
}

// A refused buffer: the pointer 0:0 is stored, the message printed, exit
// called with status 1, and nothing after it runs: the screen keeps its mode.
TEST(ModexStartup, RefusedBufferEndsTheProgramWithStatusOne) {
    for (const char *prog : {"pro1", "pro2"}) {
        SCOPED_TRACE(prog);
        const StartupRow &r = row(prog);
        const bool first = prog[3] == '1';
        const uint16_t far_word_off = first ? PRO1_FAR_WORD : 0x0BDA, buf = first ? PRO1_BUF : 0x000A,
                       msg = first ? PRO1_MSG : 0x0BDC;
        CpuContext c;
        start(&c);
        const uint16_t crt = module(prog).crt_seg;
        const int puts = gh_fake(crt, crt_entry(prog, "puts"), "puts", GH_RET_FAR);
        const int exit = gh_fake(crt, crt_entry(prog, "exit"), "exit", GH_RET_FAR, 0, -1, leave_run);
        int fakes[6];
        for (int i = 0; i < r.calls; ++i) fakes[i] = gh_fake(r.callee[i].seg, r.callee[i].off, "step", GH_RET_FAR);
        load(prog);
        heap_init(0x6000, 0x6100);  // 4 KiB: no room for 40000 bytes
        far_word(c, far_word_off);
        mem_wr32(rt_seg(FAR_SEG), buf, 0x12345678);
        vga_set_mode13(&g_vga);
        gh_push_args(&c, {});
        ASSERT_EQ(gh_trap([&] { gh_far_call(&c, r.seg, r.off); }), 77);
        EXPECT_EQ(mem_rd32(rt_seg(FAR_SEG), buf), 0u);
        ASSERT_EQ(g_gh_call_count, 3);
        EXPECT_EQ(g_gh_calls[0].fake, fakes[0]);
        EXPECT_EQ(g_gh_calls[1].fake, puts);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), msg);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 1), c.DS);
        EXPECT_EQ(g_gh_calls[2].fake, exit);
        EXPECT_EQ(gh_arg(g_gh_calls[2], 0), 1);
        EXPECT_EQ(g_vga.seq[VGA_SEQ_MEMORY_MODE], 0x0E) << "the screen untouched";
    }
}

}  // namespace
