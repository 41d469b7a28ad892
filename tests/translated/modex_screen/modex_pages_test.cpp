// Pixel write, register selection, page clears, the draw-page toggle and the
// latch copies of pages and rectangles, through the emulated VGA.
#include <gtest/gtest.h>

#include <array>

#include "tests/translated/modex_screen/modex_fixture.h"

namespace {

using namespace mx;

// st1's copies: g_blitlib_seg at DGROUP 0D28h, g_draw_page_seg at 000Eh.
constexpr uint16_t ST1_BLITLIB = 0x0D28, ST1_PAGE = 0x000E;
// pro1's: 0F1Eh, 000Ch, and the second word of its multi-page clears 0F3Ch.
constexpr uint16_t PRO1_BLITLIB = 0x0F1E, PRO1_PAGE = 0x000C, PRO1_SECOND = 0x0F3C;

// The order is fixed: start() resets the harness, so it comes before load() registers the
// program's functions, and the draw page goes in last. The page is a segment: A400h stands for
// plane offset (A400h - A000h) * 16 = 4000h.
void st1(CpuContext *c, uint16_t page) {
    start(c);
    load("st1");
    planar_registers();
    set_draw_page(*c, ST1_BLITLIB, ST1_PAGE, page);
}

// ---- pixel write and register selection -------------------------------------------

TEST(ModexSelect, PixelWriteSelectsThePlaneAndStoresOneByte) {
    struct Case {
        int16_t x, y;
        uint16_t page;
        uint8_t mask;
        uint16_t offset;  // in the plane
    };
    // A pixel's plane is x & 3 and its byte in the plane is y * 80 + (x >> 2), counted from the
    // page. For the last case, x 10 gives plane 2 and mask 04h, AC00h gives C000h, row 3 gives 240
    // and column 10 gives 2.
    const Case cases[] = {
        {0, 0, 0xA000, 0x01, 0x0000},   {319, 199, 0xA000, 0x08, 79 + 80 * 199},
        {4, 0, 0xA000, 0x01, 1},        {5, 0, 0xA000, 0x02, 1},
        {6, 0, 0xA000, 0x04, 1},        {7, 0, 0xA000, 0x08, 1},
        {0, 0, 0xA400, 0x01, 0x4000},   {10, 3, 0xAC00, 0x04, 0xC000 + 240 + 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " page " << std::hex << k.page);
        CpuContext c;
        st1(&c, k.page);
        // The pattern has to be in place before the call; without it, a byte stored in a wrong
        // plane could not be told from the old contents.
        fill_planes();
        mark(&c);
        c.BX = 0x1B1B;
        // The colour goes in as a word with 01h in its high byte, and only C5h may reach the
        // plane.
        gh_push_args(&c, {(uint16_t)k.x, (uint16_t)k.y, 0x01C5});
        gh_far_call(&c, 0x0000, 0x01AD);
        EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], k.mask);
        // Exactly two port accesses may be logged: sequencer index 02h first, then the mask as its
        // data.
        ASSERT_EQ(g_gh_port_count, 2);
        EXPECT_EQ(g_gh_ports[0].port, 0x3C4);
        EXPECT_EQ(g_gh_ports[0].value, 0x02);
        EXPECT_EQ(g_gh_ports[1].value, k.mask);
        for (int p = 0; p < 4; ++p) {
            const bool mine = (1 << p) == k.mask;
            EXPECT_EQ(vga_plane_at(&g_vga, p, k.offset), mine ? 0xC5 : pat(p, k.offset)) << p;
        }
        // AH carries the plane mask and AL the colour byte, so mask 08h ends as 08C5h.
        EXPECT_EQ(c.AX, k.mask << 8 | 0xC5);
        EXPECT_EQ(c.CX, k.x & 3);
        EXPECT_EQ(c.DX, 0x3C4);
        EXPECT_EQ(c.ES, k.page);
        EXPECT_EQ(c.BX, 0x1B1B);
        expect_kept(c);
    }
}

TEST(ModexSelect, WriteModeKeepsTheOtherBitsAndMapMaskTakesAMask) {
    struct Case {
        uint8_t before;
        uint16_t arg;
        uint8_t after;
    };
    // The result is the old value with its two low bits cleared, ORed with the low byte of the
    // argument: 43h with 0102h gives 40h | 02h = 42h. The argument is not cut to two bits, so 8
    // sets bit 3 and turns 40h into 48h.
    const Case cases[] = {{0x40, 1, 0x41}, {0x41, 0, 0x40}, {0x40, 8, 0x48}, {0x43, 0x0102, 0x42}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.arg);
        CpuContext c;
        st1(&c, 0xA000);
        g_vga.gc[VGA_GC_MODE] = k.before;
        vga_registers_changed(&g_vga);
        // A known AH shows that only AL is replaced by the value written to the register.
        c.AX = 0x7700;
        gh_push_args(&c, {k.arg});
        gh_far_call(&c, 0x0000, 0x029C);
        EXPECT_EQ(g_vga.gc[VGA_GC_MODE], k.after);
        EXPECT_EQ(g_vga.gc_index, 0x05);
        EXPECT_EQ(c.AX, 0x7700 | k.after);
        EXPECT_EQ(c.DX, 0x3CF);
    }
    CpuContext c;
    st1(&c, 0xA000);
    gh_push_args(&c, {0x05});
    gh_far_call(&c, 0x0000, 0x02B9);
    EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], 0x05);
    // AX ends with the mask in AH and the map mask's index 02h in AL.
    EXPECT_EQ(c.AX, 0x0502);
    mem_wr8(0xA000, 0x10, 0x99);  // planes 0 and 2 take the next write
    // No pattern was laid down in this part, so the planes outside the mask must still read 0.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(vga_plane_at(&g_vga, p, 0x10), (p == 0 || p == 2) ? 0x99 : 0) << p;
}

// ---- page clears and the toggle ------------------------------------------------------

// Only bytes [first, first + 16000) of every plane hold `v`; the rest keep the pattern.
void expect_cleared(uint32_t first, uint8_t v) {
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 65536; ++o) {
            // A page takes 320 * 200 / 4 = 16000 bytes of a plane, while the slots lie 4000h =
            // 16384 bytes apart. The 384 bytes behind the page must therefore keep their pattern
            // too.
            const bool in = o >= first && o < first + 16000;
            ASSERT_EQ(vga_plane_at(&g_vga, p, o), in ? v : pat(p, o)) << p << " " << o;
        }
}

TEST(ModexPages, PageClearFillsTheDrawPageInAllPlanes) {
    CpuContext c;
    st1(&c, 0xA400);
    fill_planes();
    // With only plane 1 open beforehand, a clear that did not open the others itself would leave
    // three planes untouched.
    g_vga.seq[VGA_SEQ_MAP_MASK] = 0x02;
    vga_registers_changed(&g_vga);
    mark(&c);
    gh_push_args(&c, {0x01DF});
    gh_far_call(&c, 0x0000, 0x0202);
    // Draw page A400h starts at plane offset 4000h, and just the low byte DFh of the colour word
    // is stored, though AX still returns the whole word.
    expect_cleared(0x4000, 0xDF);
    EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], 0x0F);
    EXPECT_EQ(g_vga.seq_index, 0x02);
    EXPECT_EQ(c.AX, 0x01DF);
    EXPECT_EQ(c.CX, 0);
    EXPECT_EQ(c.DX, 0x3C4);
    EXPECT_EQ(c.ES, rt_seg(BLITLIB_SEG));
    EXPECT_EQ(c.DF, 0);
    EXPECT_EQ(draw_page(ST1_PAGE), 0xA400);
    EXPECT_EQ(g_gh_poll_count, 0);
    expect_kept(c);
}

TEST(ModexPages, ToggleSwapsThePagesOfAPair) {
    struct Case {
        uint16_t before, after;
    };
    // The toggle flips bit 0400h of the segment, so it stays within the pair A000h/A400h or
    // A800h/AC00h. The last case is no screen page; it brings the result to 0 to show the zero
    // flag set.
    const Case cases[] = {{0xA000, 0xA400}, {0xA400, 0xA000}, {0xA800, 0xAC00}, {0xAC00, 0xA800}, {0x0400, 0x0000}};
    for (const Case &k : cases) {
        CpuContext c;
        st1(&c, k.before);
        // Carry and overflow start set because an x86 XOR clears both, which would not show if
        // they were already 0.
        c.CF = c.OF = 1;
        gh_push_args(&c, {});
        gh_far_call(&c, 0x0000, 0x0237);
        EXPECT_EQ(draw_page(ST1_PAGE), k.after);
        EXPECT_EQ(c.ES, rt_seg(BLITLIB_SEG));
        EXPECT_EQ(c.CF, 0);
        EXPECT_EQ(c.OF, 0);
        EXPECT_EQ(c.ZF, k.after == 0);
        // Flipping the same bit again must bring back the page the case began with.
        gh_push_args(&c, {});
        gh_far_call(&c, 0x0000, 0x0237);
        EXPECT_EQ(draw_page(ST1_PAGE), k.before);
    }
}

void pro1(CpuContext *c, uint16_t page) {
    start(c);
    load("pro1");
    planar_registers();
    set_draw_page(*c, PRO1_BLITLIB, PRO1_PAGE, page);
    // Both DGROUP words name the same segment, so a multi-page clear finds one and the same draw
    // page through either of them.
    mem_wr16(c->DS, PRO1_SECOND, rt_seg(BLITLIB_SEG));
}

// The order of the slots a multi-page clear fills: recorded at each page
// clear's entry through a fake in front of it that runs nothing but the log.
uint16_t g_order[8];
// Nothing in start() zeroes this count, so a test that uses the log has to do it before its call.
int g_order_count;
// The index is masked to the eight entries, so surplus calls overwrite old ones instead of running
// past the array, while the count goes on rising.
void note_page(CpuContext *) { g_order[g_order_count++ & 7] = draw_page(PRO1_PAGE); }

TEST(ModexPages, ClearOfOtherPagesSparesTheKeptSlot) {
    struct Case {
        uint16_t keep;
        int n;
        uint16_t order[4];
        uint16_t after;
    };
    // Slots are taken from AC00h down to A000h and the kept one is skipped; the draw page is left
    // at the last slot cleared. Keeping A000h therefore ends at A400h. A value that matches no
    // slot, such as 0, spares none.
    const Case cases[] = {
        {0xA000, 3, {0xAC00, 0xA800, 0xA400}, 0xA400},
        {0xAC00, 3, {0xA800, 0xA400, 0xA000}, 0xA000},
        {0x0000, 4, {0xAC00, 0xA800, 0xA400, 0xA000}, 0xA000},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.keep);
        CpuContext c;
        pro1(&c, 0xA800);
        fill_planes();
        mark(&c);
        gh_push_args(&c, {k.keep});
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_far_call(&c, 0x00B4, 0x126C);
        EXPECT_EQ(draw_page(PRO1_PAGE), k.after);
        // The count is 4 whether three or four pages are cleared, so the polls follow the slots
        // gone through, the kept one included.
        EXPECT_EQ(g_gh_poll_count, 4);
        for (uint32_t slot = 0; slot < 4; ++slot) {
            const uint16_t seg = (uint16_t)(0xA000 + slot * 0x400);
            const bool cleared = seg != k.keep;
            for (int p = 0; p < 4; ++p)
                for (uint32_t o = slot * 0x4000; o < slot * 0x4000 + 0x4000; o += 61) {
                    // Even in a cleared slot only the first 16000 bytes become 0. The step of 61
                    // samples the planes instead of reading every byte.
                    const bool in = cleared && o < slot * 0x4000 + 16000;
                    ASSERT_EQ(vga_plane_at(&g_vga, p, o), in ? 0 : pat(p, o)) << std::hex << seg << " " << o;
                }
        }
        EXPECT_EQ(c.CX, 0);
        EXPECT_EQ(c.DX, 0x3C4);
        EXPECT_EQ(c.ES, rt_seg(BLITLIB_SEG));
        expect_kept(c);
    }
}

TEST(ModexPages, ClearOfOtherPagesClearsInTableOrder) {
    CpuContext c;
    // The setup is written out here instead of calling pro1(), because the fake has to be
    // registered between start() and load().
    start(&c);
    const int clear = gh_fake(0x00B4, 0x09B9, "page clear", GH_RET_FAR, 0, -1, note_page);
    load("pro1");
    set_draw_page(c, PRO1_BLITLIB, PRO1_PAGE, 0xA800);
    mem_wr16(c.DS, 0x0F3C, rt_seg(BLITLIB_SEG));
    g_order_count = 0;
    // Keeping a slot from the middle of the sequence shows that the walk goes on past it to A400h
    // and A000h.
    gh_push_args(&c, {0xA800});
    gh_far_call(&c, 0x00B4, 0x126C);
    const GhCall *k[8];
    ASSERT_EQ(calls_of(clear, k, 8), 3);
    EXPECT_EQ(g_order[0], 0xAC00);
    EXPECT_EQ(g_order[1], 0xA400);
    EXPECT_EQ(g_order[2], 0xA000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gh_arg(*k[i], 0), 0) << "colour 0";
}

TEST(ModexPages, TwoPageClearLeavesA000AsTheDrawPage) {
    CpuContext c;
    pro1(&c, 0xAC00);
    fill_planes();
    g_vga.crtc[VGA_CRTC_START_HI] = 0x40;  // A400h shown
    mark(&c);
    gh_push_args(&c, {});
    gh_far_call(&c, 0x00B4, 0x122F);
    EXPECT_EQ(draw_page(PRO1_PAGE), 0xA000);
    // The displayed page is cleared as well, but the start address must not move: high byte 40h
    // still means offset 4000h.
    EXPECT_EQ(vga_start_addr(&g_vga), 0x4000);
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 65536; o += 13) {
            const bool in = o < 16000 || (o >= 0x4000 && o < 0x4000 + 16000);
            ASSERT_EQ(vga_plane_at(&g_vga, p, o), in ? 0 : pat(p, o)) << o;
        }
    EXPECT_EQ(c.AX, 0);
    EXPECT_EQ(c.CX, 0);
    EXPECT_EQ(c.DX, 0x3C4);
    EXPECT_EQ(c.ES, rt_seg(BLITLIB_SEG));
    expect_kept(c);
}

// ---- page latch copy ------------------------------------------------------------------------

TEST(ModexLatch, PageCopyMovesAllFourPlanesThroughTheLatches) {
    struct Case {
        uint16_t page, source;
        uint8_t mode_before;
    };
    // The second case enters with write mode 3 and needs it replaced for the copy. The third
    // copies a page onto itself, which must leave the planes as they were.
    const Case cases[] = {{0xA000, 0xA800, 0x40}, {0xA400, 0xA800, 0x43}, {0xA000, 0xA000, 0x40}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.page << " from " << k.source);
        CpuContext c;
        start(&c);
        load("jex2b");
        planar_registers();
        set_draw_page(c, 0x1282, 0x0010, k.page);
        fill_planes();
        g_vga.gc[VGA_GC_MODE] = k.mode_before;
        g_vga.seq[VGA_SEQ_MAP_MASK] = 0x01;
        vga_registers_changed(&g_vga);
        mark(&c);
        gh_push_args(&c, {k.source});
        gh_far_call(&c, 0x033E, 0x068B);
        // Segments become plane offsets by a factor of 16: A800h - A000h = 0800h gives 8000h.
        const uint32_t dst = (uint32_t)(k.page - 0xA000) * 16, src = (uint32_t)(k.source - 0xA000) * 16;
        for (int p = 0; p < 4; ++p)
            for (uint32_t o = 0; o < 65536; ++o) {
                const bool in = o >= dst && o < dst + 16000;
                ASSERT_EQ(vga_plane_at(&g_vga, p, o), in ? pat(p, o - dst + src) : pat(p, o)) << p << " " << o;
            }
        EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], 0x0F);
        // The copy ends in write mode 0 and does not restore the mode it found: 43h comes back as
        // 40h. The bits above the write mode are kept.
        EXPECT_EQ(g_vga.gc[VGA_GC_MODE], k.mode_before & 0xFC);
        // AH still holds the page's high byte and AL the last mode value, so page A400h with mode
        // 43h gives A440h.
        EXPECT_EQ(c.AX, (k.page & 0xFF00) | (k.mode_before & 0xFC));
        EXPECT_EQ(c.CX, 0);
        EXPECT_EQ(c.DX, 0x3CF);
        EXPECT_EQ(c.ES, k.page);
        EXPECT_EQ(g_gh_poll_count, 0);
        expect_kept(c);
    }
}

// A source outside the window loads no latches: every destination byte
// takes the latches of the last window read.
TEST(ModexLatch, SourceOutsideTheWindowStoresTheLastLatches) {
    CpuContext c;
    start(&c);
    load("pwd");
    planar_registers();
    set_draw_page(c, 0x0C56, 0x0012, 0xA000);
    fill_planes();
    (void)mem_rd8(0xA000, 0x9000);  // latches from offset 9000h
    gh_push_args(&c, {0x4000});
    gh_far_call(&c, 0x02A3, 0x05F8);
    // The pattern at 9000h is B1h, F1h, 31h and 71h for planes 0 to 3, so a whole plane filled
    // with its own value shows that the four latches were stored separately.
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 16000; o += 7) ASSERT_EQ(vga_plane_at(&g_vga, p, o), pat(p, 0x9000)) << p << " " << o;
}

// ---- latch rectangle copy --------------------------------------------------------------------

// Runs st1's rectangle copy with the map mask 0Fh and write mode 1 its
// caller sets, draw page A000h, from slot A800h.
void rect(CpuContext *c, std::initializer_list<uint16_t> args, int32_t countdown = 1024) {
    st1(c, 0xA000);
    fill_planes();
    // Write mode 1 stores the latches and ignores the CPU's byte; in write mode 0 the copy would
    // not carry the four planes over.
    g_vga.gc[VGA_GC_MODE] = 0x41;
    vga_registers_changed(&g_vga);
    mark(c);
    // The countdown is set right before the call, so a test can take the number of polls from how
    // far it has dropped.
    rt_poll_countdown = countdown;
    // The arguments are the source segment, source column and row, destination column and row,
    // width and height. Columns and width count bytes of a plane, four pixels each.
    gh_push_args(c, args);
    gh_far_call(c, 0x0000, 0x02F6);
}

// Destination offsets [d, d + n) of A000h hold source offsets [s, s + n) of A800h.
void expect_moved(std::initializer_list<std::array<uint32_t, 3>> moves) {
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 0x8000; ++o) {
            // The source slot A800h begins at 8000h, above the range checked here, and its
            // expected bytes come from the original pattern. A list without moves demands that
            // both lower slots are unchanged.
            uint8_t want = pat(p, o);
            for (const auto &m : moves)
                if (o >= m[0] && o < m[0] + m[2]) want = pat(p, 0x8000 + m[1] + (o - m[0]));
            ASSERT_EQ(vga_plane_at(&g_vga, p, o), want) << p << " " << o;
        }
}

TEST(ModexLatch, RectangleOfWholeRowsIgnoresTheColumns) {
    CpuContext c;
    rect(&c, {0xA800, 5, 10, 7, 20, 80, 3});
    // Width 80 takes the whole-row path: source 10 * 80 = 0320h, destination 20 * 80 = 0640h,
    // length 3 * 80 = 240. Columns 5 and 7 add nothing.
    expect_moved({{0x0640, 0x0320, 240}});
    EXPECT_EQ(g_gh_poll_count, 0);
    EXPECT_EQ(c.AX, 0xA000);
    EXPECT_EQ(c.CX, 0);
    EXPECT_EQ(c.ES, 0xA000);
    expect_kept(c);
    CpuContext d;
    rect(&d, {0xA800, 0, 0, 0, 0, 80, 820});  // 65600 cut to 16 bits: 64 bytes
    expect_moved({{0, 0, 64}});
}

TEST(ModexLatch, RectangleRowByRow) {
    CpuContext c;
    rect(&c, {0xA800, 10, 3, 20, 4, 40, 2});
    // Here the columns count: 4 * 80 + 20 = 340 and 3 * 80 + 10 = 250. The second row lies 80
    // bytes further on both sides.
    expect_moved({{340, 250, 40}, {420, 330, 40}});
    EXPECT_EQ(c.AX, 2);
    EXPECT_EQ(c.DX, 0);
    EXPECT_EQ(c.ES, 0xA000);
    expect_kept(c);
}

TEST(ModexLatch, EmptyRectanglesStillPollPerRow) {
    CpuContext c;
    rect(&c, {0xA800, 1, 1, 1, 1, 0, 5}, 1000);  // width 0, five rows: five polls, nothing moved
    expect_moved({});
    EXPECT_EQ(rt_poll_countdown, 1000 - 5);
    CpuContext d;
    rect(&d, {0xA800, 1, 1, 1, 1, 7, 0}, 1000);  // height 0: no row, no poll
    EXPECT_EQ(rt_poll_countdown, 1000);
    // ES still names the library's segment; after a copied row it would hold the draw page.
    EXPECT_EQ(d.ES, rt_seg(BLITLIB_SEG));
}

// The height is unsigned: 8000h rows run on (the poll count shows it) and
// wrap within the segments.
TEST(ModexLatch, HeightIsUnsigned) {
    CpuContext c;
    // The countdown starts far above 8000h so that it cannot run out on the way. Read as signed,
    // the height would be negative and no row would be polled.
    rect(&c, {0xA800, 0, 0, 0, 0, 1, 0x8000}, 1 << 20);
    EXPECT_EQ(rt_poll_countdown, (1 << 20) - 0x8000);
}

TEST(ModexLatch, RowWrapsWithinTheSegment) {
    CpuContext c;
    st1(&c, 0xA000);
    fill_planes();
    g_vga.gc[VGA_GC_MODE] = 0x41;
    vga_registers_changed(&g_vga);
    // Destination row 819 column 0 lies at FFF0h: 16 bytes to the end, 16 from 0.
    gh_push_args(&c, {0xA800, 0, 0, 0, 819, 32, 1});
    gh_far_call(&c, 0x0000, 0x02F6);
    for (int p = 0; p < 4; ++p) {
        for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(vga_plane_at(&g_vga, p, 0xFFF0 + i), pat(p, 0x8000 + i));
        // The destination starts over at offset 0 while the source simply runs on to 8010h.
        for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(vga_plane_at(&g_vga, p, i), pat(p, 0x8010 + i));
    }
}

}  // namespace
