// The scaled sprite blit through the emulated VGA: every destination pixel
// samples source (r * src_h / h, c * src_w / w), the sprite centred and cut
// to the window, one map-mask write per pass, in both builds.
#include <algorithm>

#include "tests/translated/modex_blit/blit_fixture.h"

namespace {

using namespace blit;

struct Entry {
    const char *prog;
    uint16_t seg, off;
};
const Entry kEntries[] = {{"st1", 0x05FC, 0x0048}, {"jex2b", 0x0214, 0x004A}};

struct Case {
    const char *what;
    uint16_t sw, sh;  // the item
    int16_t x, y;
    uint16_t w, h;
    Window win;
    std::vector<uint8_t> masks;
};

void model(Screen &s, const Case &k, const std::vector<uint8_t> &px) {
    const int x0 = k.x - (k.w >> 1), y0 = k.y - (k.h >> 1);
    for (int r = 0; r < k.h; ++r)
        for (int col = 0; col < k.w; ++col) {
            const int X = x0 + col, Y = y0 + r;
            if (X < k.win.left || X >= k.win.right || Y < k.win.top || Y >= k.win.bottom) continue;
            const uint8_t b = px[(size_t)(r * k.sh / k.h) * k.sw + (size_t)(col * k.sw / k.w)];
            if (b) s.put(0xA000, X, Y, b);
        }
}

const Case kCases[] = {
    {"8 x 4 doubled on (160, 100)", 8, 4, 160, 100, 16, 8, kScreen, {0x11, 0x22, 0x44, 0x88}},
    {"5 x 2 at x 3 cut at the left", 5, 2, 3, 100, 10, 4, kScreen, {0x11, 0x22, 0x44, 0x88}},
    {"odd width: symmetric about x", 6, 3, 50, 50, 7, 5, kScreen, {}},
    {"even width: one more column left of x", 6, 3, 50, 50, 8, 6, kScreen, {}},
    {"halved", 12, 6, 100, 60, 6, 3, kScreen, {}},
    {"first drawn column 6", 4, 4, 10, 10, 8, 8, kScreen, {0x44, 0x88, 0x11, 0x22}},
    {"visible width 1", 4, 4, 2, 10, 4, 4, {3, 320, 0, 200}, {0x88}},
    {"visible width 5", 4, 4, 12, 10, 5, 4, kScreen, {}},
    {"cut at the top and the bottom", 3, 9, 30, 30, 3, 18, {0, 320, 25, 35}, {}},
    {"right edge exactly the window's", 4, 4, 318, 10, 4, 4, {0, 320, 0, 200}, {0x11, 0x22, 0x44, 0x88}},
    {"one column past the window's right", 4, 4, 318, 10, 4, 4, {0, 319, 0, 200}, {0x11, 0x22, 0x44}},
    {"w 0", 4, 4, 50, 50, 0, 4, kScreen, {}},
    {"h 0", 4, 4, 50, 50, 4, 0, kScreen, {}},
    {"wholly above", 4, 4, 50, -10, 4, 4, kScreen, {}},
};

TEST(ScaledBlit, SamplesTheSourcePerDestinationPixelInBothBuilds) {
    for (const Entry &e : kEntries)
        for (const Case &k : kCases) {
            SCOPED_TRACE(testing::Message() << e.prog << ": " << k.what);
            const std::vector<uint8_t> px = item_pixels(k.sw, k.sh);
            CpuContext c;
            start(&c, e.prog, e.seg, 0xA000, k.win);
            put_item(k.sw, k.sh, px);
            mark(&c);
            gh_push_args(&c, {(uint16_t)k.x, (uint16_t)k.y, k.w, k.h, ITEM_OFF, DATA_SEG});
            gh_far_call(&c, e.seg, e.off);
            Screen s;
            model(s, k, px);
            EXPECT_SCREEN(s);
            // One pass per plane from the first visible column's, at most
            // as many as there are visible columns.
            const int x0 = k.x - (k.w >> 1), first = std::max<int>(x0, k.win.left);
            const int visible = std::min<int>(x0 + k.w, k.win.right) - first;
            std::vector<uint8_t> masks;
            for (int p = 0; p < std::min(visible, 4); ++p) masks.push_back((uint8_t)(0x11 << ((first + p) & 3)));
            if (!k.masks.empty()) {
                EXPECT_EQ(masks, k.masks);
            }
            const int y0 = k.y - (k.h >> 1);
            const int rows = std::min<int>(y0 + k.h, k.win.bottom) - std::max<int>(y0, k.win.top);
            if (rows <= 0) masks.clear();
            EXPECT_EQ(map_masks(), masks);
            EXPECT_EQ(index_writes(), masks.empty() ? 0 : 1);
            expect_kept(c);
        }
}

TEST(ScaledBlit, ClippedExampleKeepsTheSourceColumnsOfTheWholeSprite) {
    // 5 x 2 at x 3, y 100, 10 x 4: x0 = -2, all four passes at offset 7840;
    // plane 0 takes columns 2 and 6 from source columns 1 and 3.
    CpuContext c;
    start(&c, "st1", 0x05FC);
    put_item(5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    gh_push_args(&c, {3, 100, 10, 4, ITEM_OFF, DATA_SEG});
    gh_far_call(&c, 0x05FC, 0x0048);
    EXPECT_EQ(vga_plane_at(&g_vga, 0, 7840), 2);
    EXPECT_EQ(vga_plane_at(&g_vga, 0, 7841), 4);
    EXPECT_EQ(vga_plane_at(&g_vga, 1, 7840), 2);
    EXPECT_EQ(vga_plane_at(&g_vga, 2, 7840), 3);
    EXPECT_EQ(vga_plane_at(&g_vga, 3, 7841), 5);
    EXPECT_EQ(vga_plane_at(&g_vga, 0, 7840 + 160), 7) << "rows 2 and 3 from source row 1";
}

}  // namespace
