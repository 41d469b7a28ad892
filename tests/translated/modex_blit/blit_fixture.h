// Fixture of the planar blitter library tests: one program's build on the
// guest harness with the real VGA in the unchained mode, the library's
// variables set at the build's own offsets (the figures below, independent
// of the library's layout table), items and glyphs in a far segment, and a
// plain model of the planar screen to compare the planes against.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/translated/modex_screen/modex_fixture.h"

namespace blit {

// Offsets of the variables the tests set or read, per build.
struct Build {
    const char *prog;
    uint16_t draw_page, clip_left, clip_right, clip_top, clip_bottom, colour_mode, row_start, row_count, row_width,
        start_mask;
};

constexpr uint16_t NONE = 0xFFFF;
inline const Build kBuilds[] = {
    {"st1", 0x000E, 0x0010, 0x0012, 0x0014, 0x0016, 0x0018, 0x0022, 0x0024, 0x0026, 0x0044},
    {"jex2b", 0x0010, 0x0012, 0x0014, 0x0016, 0x0018, 0x001A, 0x0024, 0x0026, 0x0028, 0x0046},
    {"pwd", 0x0012, 0x0014, 0x0016, 0x0018, 0x001A, 0x001C, 0x0022, 0x0024, 0x0026, 0x003A},
    {"pro1", 0x000C, 0x000E, 0x0010, 0x0012, 0x0014, 0x0016, 0x0020, 0x0022, 0x0024, 0x0042},
    {"pro2", 0x000C, NONE, NONE, NONE, NONE, NONE, 0x0020, 0x0022, 0x0024, 0x0042},
};

inline const Build &build(const char *prog) {
    for (const Build &b : kBuilds)
        if (std::strcmp(b.prog, prog) == 0) return b;
    ADD_FAILURE() << prog;
    return kBuilds[0];
}

// Where items, pixels and glyphs go (absolute segment).
constexpr uint16_t DATA_SEG = 0x2800;
constexpr uint16_t ITEM_OFF = 0x0010, PIXELS_OFF = 0x0100;

struct Window {
    int16_t left, right, top, bottom;
};
constexpr Window kScreen = {0, 320, 0, 200};

// A routine of one build, entered at seg:off with its library segment's
// variables set: draw page, window, colour mode.
struct Lib {
    const Build *b;
    uint16_t seg;  // relative library segment
};

inline uint16_t abs_seg(const Lib &l) { return rt_seg(l.seg); }
inline void set_var(const Lib &l, uint16_t off, uint16_t v) { mem_wr16(abs_seg(l), off, v); }
inline uint16_t var(const Lib &l, uint16_t off) { return mem_rd16(abs_seg(l), off); }

// Fresh machine with the program loaded and the planar screen set up; the
// planes hold a pattern so that untouched bytes show.
inline Lib start(CpuContext *c, const char *prog, uint16_t lib_seg, uint16_t page = 0xA000, Window w = kScreen,
                 uint8_t colour_mode = 0) {
    mx::start(c);
    mx::load(prog);
    mx::planar_registers();
    mx::fill_planes();
    Lib l = {&build(prog), lib_seg};
    set_var(l, l.b->draw_page, page);
    if (l.b->clip_left != NONE) {
        set_var(l, l.b->clip_left, (uint16_t)w.left);
        set_var(l, l.b->clip_right, (uint16_t)w.right);
        set_var(l, l.b->clip_top, (uint16_t)w.top);
        set_var(l, l.b->clip_bottom, (uint16_t)w.bottom);
        mem_wr8(abs_seg(l), l.b->colour_mode, colour_mode);
    }
    g_gh_port_count = 0;
    return l;
}

// An item record at DATA_SEG:ITEM_OFF with its pixels at PIXELS_OFF.
inline void put_item(uint16_t width, uint16_t height, const std::vector<uint8_t> &pixels) {
    mem_wr16(DATA_SEG, ITEM_OFF + 0, width);
    mem_wr16(DATA_SEG, ITEM_OFF + 2, height);
    mem_wr16(DATA_SEG, ITEM_OFF + 7, PIXELS_OFF);
    mem_wr16(DATA_SEG, ITEM_OFF + 9, DATA_SEG);
    for (size_t i = 0; i < pixels.size(); ++i) mem_wr8(DATA_SEG, (uint16_t)(PIXELS_OFF + i), pixels[i]);
}

// Pixels that differ everywhere, with a 0 byte now and then.
inline std::vector<uint8_t> item_pixels(int width, int height) {
    std::vector<uint8_t> p((size_t)width * height);
    for (size_t i = 0; i < p.size(); ++i) p[i] = (i % 7 == 3) ? 0 : (uint8_t)(0x21 + i * 5);
    return p;
}

// The planar screen as the routines should leave it: the pattern, with
// pixels put where a test's model says.
struct Screen {
    std::vector<uint8_t> planes[4];
    Screen() {
        for (int p = 0; p < 4; ++p) {
            planes[p].resize(65536);
            for (uint32_t o = 0; o < 65536; ++o) planes[p][o] = mx::pat(p, o);
        }
    }
    // Pixel (x, y) of the page at segment `page`.
    void put(uint16_t page, int x, int y, uint8_t v) {
        const uint16_t off = (uint16_t)((page - 0xA000) * 16 + y * 80 + (x >> 2));
        planes[x & 3][off] = v;
    }
};

// The first plane byte where the VGA differs from the model, or -1.
inline long first_difference(const Screen &s, int *plane) {
    for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 65536; ++o)
            if (vga_plane_at(&g_vga, p, o) != s.planes[p][o]) {
                *plane = p;
                return (long)o;
            }
    return -1;
}

#define EXPECT_SCREEN(model)                                                                                  \
    do {                                                                                                      \
        int plane_ = 0;                                                                                       \
        const long at_ = blit::first_difference(model, &plane_);                                             \
        EXPECT_EQ(at_, -1) << "plane " << plane_ << " offset " << std::hex << at_ << ": "                     \
                           << (at_ >= 0 ? (int)vga_plane_at(&g_vga, plane_, at_) : 0) << " expected "                 \
                           << (at_ >= 0 ? (int)(model).planes[plane_][at_] : 0);                              \
    } while (0)

// The values written to 3C5h, in order, and whether every other write went
// to 3C4h with 02h.
inline std::vector<uint8_t> map_masks() {
    std::vector<uint8_t> m;
    for (int i = 0; i < g_gh_port_count && i < GH_LOG; ++i)
        if (g_gh_ports[i].port == 0x3C5) m.push_back(g_gh_ports[i].value);
    return m;
}

inline int index_writes() {
    int n = 0;
    for (int i = 0; i < g_gh_port_count && i < GH_LOG; ++i)
        if (g_gh_ports[i].port == 0x3C4) {
            EXPECT_EQ(g_gh_ports[i].value, 0x02);
            ++n;
        }
    return n;
}

// BP, SI, DI, DS and ES marked before a call and checked after it with SP.
inline void mark(CpuContext *c) {
    mx::mark(c);
    c->ES = 0x4E4E;
}

inline void expect_kept(const CpuContext &c) {
    mx::expect_kept(c);
    EXPECT_EQ(c.ES, 0x4E4E);
}

}  // namespace blit
