// The row-wave latch copy through the real latch rectangle copy and the VGA,
// with a sine table of the test's own, and the folded sine.
#include <gtest/gtest.h>

#include "tests/translated/modex_screen/modex_fixture.h"

namespace {

using namespace mx;

// pro2: row wave 00A6:1070, folded sine 00A6:1227 over DS:01B2h, latch
// rectangle copy 00A6:0AAF; g_wave_seg DS:0C1Ah; g_blitlib_seg DS:0C06h with
// g_draw_page_seg at 000Ch.
constexpr uint16_t SEG = 0x00A6, WAVE = 0x1070, SINE = 0x1227, RECT = 0x0AAF, TABLE = 0x01B2;

void prepare(CpuContext *c, int16_t step, int16_t (*table)(int)) {
    start(c);
    load("pro2");
    planar_registers();
    set_draw_page(*c, 0x0C06, 0x000C, 0xA400);
    far_word(*c, 0x0C1A);
    mem_wr16(rt_seg(FAR_SEG), 0x0042, (uint16_t)step);
    for (int i = 0; i <= 90; ++i) mem_wr16(c->DS, (uint16_t)(TABLE + 2 * i), (uint16_t)table(i));
    fill_planes();
    g_vga.gc[VGA_GC_MODE] = 0x42;
    vga_registers_changed(&g_vga);
    mark(c);
}

int16_t zero(int) { return 0; }
int16_t first_85(int i) { return i == 0 ? 85 : 0; }
int16_t hundreds(int i) { return (int16_t)(i * 100); }

// Row `row` of the draw page (A400h) holds row `row` of the slot turned left by n bytes.
void expect_row(int row, uint32_t slot_off, int n) {
    for (int p = 0; p < 4; ++p)
        for (int b = 0; b < 80; ++b)
            ASSERT_EQ(vga_plane_at(&g_vga, p, 0x4000 + row * 80 + b), pat(p, slot_off + row * 80 + (b + n) % 80))
                << "row " << row << " byte " << b << " plane " << p;
}

void expect_untouched(int row) {
    for (int p = 0; p < 4; ++p)
        for (int b = 0; b < 80; ++b) ASSERT_EQ(vga_plane_at(&g_vga, p, 0x4000 + row * 80 + b), pat(p, 0x4000 + row * 80 + b));
}

TEST(ModexWave, StepZeroTurnsEveryRowBy75) {
    CpuContext c;
    prepare(&c, 0, zero);
    gh_far_call(&c, SEG, WAVE);
    for (int row = 0; row < 200; ++row) {
        if (row < 22 || row > 178)
            expect_untouched(row);
        else
            expect_row(row, 0x8000, 75);
    }
    EXPECT_EQ(g_vga.gc[VGA_GC_MODE], 0x40);
    EXPECT_EQ(g_vga.gc_index, 0x05);
    EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], 0x0F);
    EXPECT_EQ(c.DX, 0x3CF);
    EXPECT_EQ(mem_rd16(rt_seg(FAR_SEG), 0x0042), 0);
    EXPECT_EQ(draw_page(0x000C), 0xA400);
    expect_kept(c);
}

// An odd shift takes the row from AC00h: with table[0] = 85, row 22 gets
// x = 151 (85 / 85 = 1), every later row 150.
TEST(ModexWave, OddShiftsComeFromTheSecondSlot) {
    CpuContext c;
    prepare(&c, 0, first_85);
    gh_far_call(&c, SEG, WAVE);
    expect_row(22, 0xC000, 75);
    for (int row = 23; row < 179; ++row) expect_row(row, 0x8000, 75);
}

// Step 179, row 22: p = 3938, t = 393, angle 212, sine -table[32] = -3200,
// q = -37, x = (-37 + 329) rem 160 = 132: slot A800h, n = 66.
TEST(ModexWave, Step179AtRow22) {
    CpuContext c;
    prepare(&c, 179, hundreds);
    gh_far_call(&c, SEG, WAVE);
    expect_row(22, 0x8000, 66);
}

// A shift of 0 makes one copy of the whole row, any other two.
TEST(ModexWave, ZeroShiftIsOneWholeRowCopy) {
    CpuContext c;
    start(&c);
    const int rect = gh_fake(SEG, RECT, "rect", GH_RET_FAR);
    load("pro2");
    far_word(c, 0x0C1A);
    mem_wr16(rt_seg(FAR_SEG), 0x0042, 10);  // base 160, a zero table: x = 0
    for (int i = 0; i <= 90; ++i) mem_wr16(c.DS, (uint16_t)(TABLE + 2 * i), 0);
    gh_far_call(&c, SEG, WAVE);
    const GhCall *k[200];
    ASSERT_EQ(calls_of(rect, k, 200), 157);
    for (int i = 0; i < 157; ++i) {
        EXPECT_EQ(gh_arg(*k[i], 0), 0xA800);
        EXPECT_EQ(gh_arg(*k[i], 1), 0);         // source column
        EXPECT_EQ(gh_arg(*k[i], 2), 22 + i);    // source row
        EXPECT_EQ(gh_arg(*k[i], 3), 0);         // destination column
        EXPECT_EQ(gh_arg(*k[i], 4), 22 + i);
        EXPECT_EQ(gh_arg(*k[i], 5), 80);
        EXPECT_EQ(gh_arg(*k[i], 6), 1);
    }
}

TEST(ModexWave, FoldedSine) {
    struct Case {
        int16_t angle, value;
    };
    const Case cases[] = {{0, 0},     {45, 4500},  {90, 9000},   {91, 8900},  {180, 0},
                          {181, -100}, {270, -9000}, {359, -100}, {200, -2000}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.angle);
        CpuContext c;
        prepare(&c, 0, hundreds);
        gh_push_args(&c, {(uint16_t)k.angle});
        gh_far_call(&c, SEG, SINE);
        EXPECT_EQ((int16_t)c.AX, k.value);
        EXPECT_EQ(c.DX, k.value < 0 ? 0xFFFF : 0);
        expect_kept(c);
    }
}

// An angle below 0 is folded as it comes: -5 reads the word 10 bytes before
// the table, with the sign +1.
TEST(ModexWave, NegativeAngleReadsBeforeTheTable) {
    CpuContext c;
    prepare(&c, 0, hundreds);
    mem_wr16(c.DS, (uint16_t)(TABLE - 10), 0x1234);
    gh_push_args(&c, {(uint16_t)-5});
    gh_far_call(&c, SEG, SINE);
    EXPECT_EQ(c.AX, 0x1234);
    EXPECT_EQ(c.BX, (uint16_t)-10);
}

}  // namespace
