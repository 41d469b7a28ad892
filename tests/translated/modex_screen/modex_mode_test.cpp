// Screen modes: the BIOS mode set, the planar-mode initialisation and the
// switch between chained and unchained addressing, through the emulated VGA.
#include <gtest/gtest.h>

#include "tests/translated/modex_screen/modex_fixture.h"

namespace {

using namespace mx;

// The registers the planar screen is known by, in the order of the switch:
// sequencer memory mode, graphics mode, graphics miscellaneous, CRTC
// underline location, CRTC mode control.
struct Regs {
    uint8_t seq4, gc5, gc6, crtc14, crtc17;
};

Regs regs() {
    return {g_vga.seq[VGA_SEQ_MEMORY_MODE], g_vga.gc[VGA_GC_MODE], g_vga.gc[VGA_GC_MISC],
            g_vga.crtc[VGA_CRTC_UNDERLINE], g_vga.crtc[VGA_CRTC_MODE_CONTROL]};
}

void expect_regs(Regs want) {
    const Regs r = regs();
    EXPECT_EQ(r.seq4, want.seq4);
    EXPECT_EQ(r.gc5, want.gc5);
    EXPECT_EQ(r.gc6, want.gc6);
    EXPECT_EQ(r.crtc14, want.crtc14);
    EXPECT_EQ(r.crtc17, want.crtc17);
}

const Regs kPlanar = {0x06, 0x40, 0x05, 0x00, 0xE3};
const Regs kChained = {0x0A, 0x50, 0x07, 0x40, 0xA3};

bool planes_all(uint8_t v) {
    for (int p = 0; p < 4; ++p)
        for (int o = 0; o < 65536; ++o)
            if (vga_plane_at(&g_vga, p, o) != v) return false;
    return true;
}

TEST(ModexMode, PlanarInitialisationClearsAllPlanesAndSetsTheRegisters) {
    CpuContext c;
    start(&c);
    load("st1");
    fill_planes();
    for (int i = 0; i < 256; ++i) g_vga.palette[i][0] = (uint8_t)(i & 0x3F);
    g_vga.seq[VGA_SEQ_MAP_MASK] = 0x03;
    vga_registers_changed(&g_vga);
    mark(&c);
    c.ES = 0x1234;
    for (int pass = 0; pass < 2; ++pass) {  // a second call: the same registers, memory cleared again
        SCOPED_TRACE(pass);
        gh_push_args(&c, {});
        gh_far_call(&c, 0x0000, 0x0028);
        expect_regs(kPlanar);
        EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], 0x0F);
        EXPECT_TRUE(planes_all(0));
        EXPECT_EQ(c.AX, 0x00E3);
        EXPECT_EQ(c.CX, 0);
        EXPECT_EQ(c.DX, 0x3D5);
        EXPECT_EQ(c.DF, 0);
        EXPECT_EQ(c.ES, 0x1234);
        expect_kept(c);
        EXPECT_EQ(g_gh_poll_count, 0);
        fill_planes();
    }
    for (int i = 0; i < 256; ++i) EXPECT_EQ(g_vga.palette[i][0], i & 0x3F) << "the DAC is left alone";
    // The CRTC offset keeps 28h: 80 bytes per row per plane.
    EXPECT_EQ(g_vga.crtc[VGA_CRTC_OFFSET], 0x28);
}

TEST(ModexMode, BiosModeSetHandsTheWordToTheVideoBios) {
    CpuContext c;
    start(&c);
    load("pro3");
    planar_registers();
    fill_planes();
    mark(&c);
    gh_push_args(&c, {3});  // mode 3: the video BIOS of this system changes nothing
    gh_far_call(&c, 0x0000, 0x12CA);
    expect_regs(kPlanar);
    EXPECT_EQ(vga_plane_at(&g_vga, 2, 77), pat(2, 77));
    expect_kept(c);
    gh_push_args(&c, {0x0113});  // AH 01h is no mode set: the planar screen stays as it was
    gh_far_call(&c, 0x0000, 0x12CA);
    expect_regs(kPlanar);
    EXPECT_EQ(vga_plane_at(&g_vga, 2, 77), pat(2, 77));
    expect_kept(c);
    gh_push_args(&c, {0x13});  // mode 13h: the chained mode again, memory cleared
    gh_far_call(&c, 0x0000, 0x12CA);
    expect_regs({0x0E, 0x40, 0x05, 0x40, 0xA3});
    EXPECT_TRUE(planes_all(0));
    expect_kept(c);
}

TEST(ModexMode, SwitchChangesOnlyTheAddressingRegisters) {
    struct Case {
        uint16_t arg;
        Regs want;
    };
    const Case cases[] = {{1, kChained}, {0x0100, kChained}, {0, kPlanar}, {0, kPlanar}, {0xFFFF, kChained}};
    CpuContext c;
    start(&c);
    load("pro1");
    planar_registers();
    fill_planes();
    g_vga.seq[VGA_SEQ_MAP_MASK] = 0x05;
    vga_registers_changed(&g_vga);
    mark(&c);
    c.BX = 0x1B1B;
    c.CX = 0x1C1C;
    c.ES = 0x1E1E;
    c.AX = 0x7700;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.arg);
        gh_push_args(&c, {k.arg});
        gh_far_call(&c, 0x00B4, 0x0074);
        expect_regs(k.want);
        EXPECT_EQ(c.AX, 0x7700 | k.want.crtc17) << "AL the last value written, AH untouched";
        EXPECT_EQ(c.DX, 0x3D5);
        EXPECT_EQ(c.BX, 0x1B1B);
        EXPECT_EQ(c.CX, 0x1C1C);
        EXPECT_EQ(c.ES, 0x1E1E);
        expect_kept(c);
    }
    EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], 0x05);
    for (int p = 0; p < 4; ++p)
        for (int o = 0; o < 65536; o += 97) ASSERT_EQ(vga_plane_at(&g_vga, p, o), pat(p, (uint32_t)o));
}

// A linear picture written while chained shows as the same picture on the
// unchained page at start address 0.
TEST(ModexMode, LinearPictureWrittenChainedShowsOnThePlanarPage) {
    CpuContext c;
    start(&c);
    load("pro2");
    planar_registers();
    gh_push_args(&c, {1});
    gh_far_call(&c, 0x00A6, 0x007B);
    auto pixel = [](int x, int y) { return (uint8_t)(x * 3 + y * 5 + (x * y) % 7); };
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) mem_wr8(0xA000, (uint16_t)(y * 320 + x), pixel(x, y));
    gh_push_args(&c, {0});
    gh_far_call(&c, 0x00A6, 0x007B);
    expect_regs(kPlanar);
    ASSERT_EQ(vga_start_addr(&g_vga), 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(vga_plane_at(&g_vga, x & 3, y * 80 + (x >> 2)), pixel(x, y)) << x << "," << y;
}

}  // namespace
