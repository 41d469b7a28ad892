// The masked sprite blit through the emulated VGA: the item cut to the
// window, plane by plane with one map-mask write a pass, recoloured as the
// colour mode says, in every build and through the corner entry.
#include "tests/translated/modex_blit/blit_fixture.h"

namespace {

using namespace blit;

struct Entry {
    const char *prog;
    uint16_t seg, off;
    bool corner;
};

const Entry kEntries[] = {
    {"st1", 0x05FC, 0x0277, false}, {"jex2b", 0x0214, 0x0279, false}, {"pwd", 0x0C4C, 0x003B, false},
    {"pro1", 0x06DE, 0x0275, false}, {"jex2b", 0x0214, 0x045D, true},
};

struct Case {
    const char *what;
    uint16_t w, h;
    int16_t x, y;  // the centre
    Window win;
    uint8_t mode;
    uint16_t page;
    std::vector<uint8_t> masks;
};

// The blit as a picture: every non-zero pixel inside the window, recoloured.
void model(Screen &s, const Case &k, const std::vector<uint8_t> &px) {
    const int left = k.x - (k.w >> 1), top = k.y - (k.h >> 1);
    for (int r = 0; r < k.h; ++r)
        for (int col = 0; col < k.w; ++col) {
            const int X = left + col, Y = top + r;
            if (X < k.win.left || X >= k.win.right || Y < k.win.top || Y >= k.win.bottom) continue;
            uint8_t b = px[(size_t)r * k.w + col];
            if (b == 0) continue;
            if (k.mode == 100) b = 0xFF;
            else if (k.mode != 0) b &= 0x44;
            s.put(k.page, X, Y, b);
        }
}

const Case kCases[] = {
    {"16 x 16 on (100, 50)", 16, 16, 100, 50, kScreen, 0, 0xA000, {0x11, 0x22, 0x44, 0x88}},
    {"5 x 3 on (10, 10): first pass one column more", 5, 3, 10, 10, kScreen, 0, 0xA400, {0x11, 0x22, 0x44, 0x88}},
    {"first visible column 6", 8, 2, 10, 5, kScreen, 0, 0xA000, {0x44, 0x88, 0x11, 0x22}},
    {"visible width 2", 6, 3, 3, 20, {4, 320, 0, 200}, 0, 0xA000, {0x11, 0x22}},
    {"visible width 1", 6, 3, 3, 20, {5, 320, 0, 200}, 0, 0xA000, {0x22}},
    {"16 wide on x 4: four columns cut at the left", 16, 4, 4, 30, kScreen, 0, 0xA000, {0x11, 0x22, 0x44, 0x88}},
    {"top and bottom cut", 7, 12, 50, 10, {0, 320, 8, 12}, 0, 0xA000, {0x88, 0x11, 0x22, 0x44}},
    {"right and bottom are exclusive", 4, 4, 318, 198, {0, 319, 0, 199}, 0, 0xA000, {0x11, 0x22, 0x44}},
    {"colour mode 100", 9, 5, 40, 40, kScreen, 100, 0xA000, {0x11, 0x22, 0x44, 0x88}},
    {"colour mode 1", 9, 5, 40, 40, kScreen, 1, 0xA000, {0x11, 0x22, 0x44, 0x88}},
    {"wholly left of the window", 6, 6, -3, 50, kScreen, 0, 0xA000, {}},
    {"wholly below the window", 6, 6, 50, 203, kScreen, 0, 0xA000, {}},
    {"width 0", 0, 6, 50, 50, kScreen, 0, 0xA000, {}},
    {"height 0", 6, 0, 50, 50, kScreen, 0, 0xA000, {}},
};

void run(CpuContext *c, const Entry &e, const Case &k, const std::vector<uint8_t> &px) {
    start(c, e.prog, e.seg, k.page, k.win, k.mode);
    put_item(k.w, k.h, px);
    mark(c);
    // The corner entry gets the point the centred entries would turn into
    // the same corner.
    const int16_t x = e.corner ? (int16_t)(k.x - (k.w >> 1)) : k.x;
    const int16_t y = e.corner ? (int16_t)(k.y - (k.h >> 1)) : k.y;
    gh_push_args(c, {(uint16_t)x, (uint16_t)y, ITEM_OFF, DATA_SEG});
    gh_far_call(c, e.seg, e.off);
}

TEST(MaskedBlit, DrawsTheVisiblePartPlaneByPlaneInEveryBuild) {
    for (const Entry &e : kEntries)
        for (const Case &k : kCases) {
            SCOPED_TRACE(testing::Message() << e.prog << " " << std::hex << e.off << ": " << k.what);
            std::vector<uint8_t> px = item_pixels(k.w, k.h);
            if (k.mode == 1) {
                px[0] = 0x45;
                px[1] = 0x03;
            }
            CpuContext c;
            run(&c, e, k, px);
            Screen s;
            model(s, k, px);
            EXPECT_SCREEN(s);
            EXPECT_EQ(map_masks(), k.masks);
            EXPECT_EQ(index_writes(), k.masks.empty() ? 0 : 1);
            if (!k.masks.empty()) {
                EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], k.masks.back());
            }
            expect_kept(c);
        }
}

TEST(MaskedBlit, FigureCasesLandWhereTheyShould) {
    // 16 x 16 centred on (100, 50): left edge 92, top edge 42, first byte 3383.
    CpuContext c;
    run(&c, kEntries[0], kCases[0], item_pixels(16, 16));
    EXPECT_EQ(vga_plane_at(&g_vga, 0, 3383), 0x21);
    // 5 x 3 on (10, 10): plane 0 takes columns 8 and 12 (source bytes 0 and 4)
    // at 722 and 723 of the page at A400h.
    const std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    run(&c, kEntries[0], kCases[1], px);
    EXPECT_EQ(vga_plane_at(&g_vga, 0, 0x4000 + 722), 1);
    EXPECT_EQ(vga_plane_at(&g_vga, 0, 0x4000 + 723), 5);
    EXPECT_EQ(vga_plane_at(&g_vga, 1, 0x4000 + 722), 2);
    EXPECT_EQ(vga_plane_at(&g_vga, 3, 0x4000 + 722 + 160), 14);
    // Colour mode 1: 45h drawn as 44h, 03h as colour 0.
    std::vector<uint8_t> m = item_pixels(9, 5);
    m[0] = 0x45, m[1] = 0x03;
    run(&c, kEntries[0], kCases[9], m);
    const int left = 40 - 4, top = 40 - 2;
    EXPECT_EQ(vga_plane_at(&g_vga, left & 3, top * 80 + (left >> 2)), 0x44);
    EXPECT_EQ(vga_plane_at(&g_vga, (left + 1) & 3, top * 80 + ((left + 1) >> 2)), 0x00);
}

TEST(MaskedBlit, CornerEntryPutsTheTopLeftPixelOnThePoint) {
    CpuContext c;
    start(&c, "jex2b", 0x0214);
    put_item(16, 16, item_pixels(16, 16));
    gh_push_args(&c, {100, 50, ITEM_OFF, DATA_SEG});
    gh_far_call(&c, 0x0214, 0x045D);
    EXPECT_EQ(vga_plane_at(&g_vga, 0, 50 * 80 + 25), 0x21);
    EXPECT_EQ(vga_plane_at(&g_vga, 0, 42 * 80 + 23), mx::pat(0, 42 * 80 + 23));
}

}  // namespace
