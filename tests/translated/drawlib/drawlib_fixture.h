// Fixture of the drawing library tests: every copy of the sprite entries and
// of the FLI decoders as the programs' tables list them, a destination buffer
// and a BankItem in guest memory, and a reference of where each pixel of a
// picture lands.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/far.h"
#include "tests/support/guest_harness.h"
#include "translated/drawlib/drawlib.h"

namespace dl {

// One copy of a sprite entry: program, entry letter (A centred transparent,
// B corner transparent, C opaque, D centred one-colour, E corner one-colour),
// entry, offsets of DrawLibVars.dest and ClipWindow.left in the library
// segment, and the image addresses its loops poll at: pixel loop, row loop,
// mirrored pixel loop, mirrored row loop (C has no pixel-loop poll: 0).
struct Copy {
    const char *prog;
    char entry;
    uint16_t seg, off, dest, clip;
    uint32_t poll[4];
};

inline const Copy kCopies[] = {
    {"epil", 'A', 0x06E1, 0x003B, 0x000A, 0x0014, {0x06F9A, 0x06FAE, 0x06FCB, 0x06FDF}},
    {"epil", 'B', 0x06E1, 0x01D7, 0x000A, 0x0014, {0x07131, 0x07145, 0x07162, 0x07176}},
    {"epil", 'C', 0x06E1, 0x036E, 0x000A, 0x0014, {0x00000, 0x072D2, 0x072EB, 0x072FF}},
    {"ove", 'A', 0x0563, 0x003D, 0x000C, 0x0016, {0x057BC, 0x057D0, 0x057ED, 0x05801}},
    {"ove", 'B', 0x0563, 0x01D9, 0x000C, 0x0016, {0x05953, 0x05967, 0x05984, 0x05998}},
    {"ove", 'C', 0x0563, 0x0370, 0x000C, 0x0016, {0x00000, 0x05AF4, 0x05B0D, 0x05B21}},
    {"pro3", 'A', 0x0FC2, 0x0031, 0x0002, 0x000A, {0x0FDA0, 0x0FDB4, 0x0FDD1, 0x0FDE5}},
    {"pro3", 'B', 0x0FC2, 0x01CD, 0x0002, 0x000A, {0x0FF37, 0x0FF4B, 0x0FF68, 0x0FF7C}},
    {"pro3", 'C', 0x0FC2, 0x0364, 0x0002, 0x000A, {0x00000, 0x100D8, 0x100F1, 0x10105}},
    {"pro3", 'D', 0x0FC2, 0x0860, 0x0002, 0x000A, {0x105D2, 0x105E6, 0x10603, 0x10617}},
    {"pro3", 'E', 0x0FC2, 0x09FF, 0x0002, 0x000A, {0x1076C, 0x10780, 0x1079D, 0x107B1}},
    {"pro4", 'A', 0x11E1, 0x0031, 0x0002, 0x000A, {0x11F90, 0x11FA4, 0x11FC1, 0x11FD5}},
    {"pro4", 'B', 0x11E1, 0x01CD, 0x0002, 0x000A, {0x12127, 0x1213B, 0x12158, 0x1216C}},
    {"pro4", 'C', 0x11E1, 0x0364, 0x0002, 0x000A, {0x00000, 0x122C8, 0x122E1, 0x122F5}},
    {"pro4", 'D', 0x11E1, 0x0860, 0x0002, 0x000A, {0x127C2, 0x127D6, 0x127F3, 0x12807}},
    {"pro4", 'E', 0x11E1, 0x09FF, 0x0002, 0x000A, {0x1295C, 0x12970, 0x1298D, 0x129A1}},
    {"score", 'A', 0x0580, 0x0037, 0x0006, 0x0010, {0x05986, 0x0599A, 0x059B7, 0x059CB}},
    {"score", 'B', 0x0580, 0x01D3, 0x0006, 0x0010, {0x05B1D, 0x05B31, 0x05B4E, 0x05B62}},
    {"score", 'C', 0x0580, 0x036A, 0x0006, 0x0010, {0x00000, 0x05CBE, 0x05CD7, 0x05CEB}},
    {"st2", 'A', 0x0D04, 0x0035, 0x0006, 0x000E, {0x0D1C4, 0x0D1D8, 0x0D1F5, 0x0D209}},
    {"st2", 'B', 0x0D04, 0x01D1, 0x0006, 0x000E, {0x0D35B, 0x0D36F, 0x0D38C, 0x0D3A0}},
    {"st2", 'C', 0x0D04, 0x0368, 0x0006, 0x000E, {0x00000, 0x0D4FC, 0x0D515, 0x0D529}},
    {"st2", 'D', 0x0D04, 0x0864, 0x0006, 0x000E, {0x0D9F6, 0x0DA0A, 0x0DA27, 0x0DA3B}},
    {"st2", 'E', 0x0D04, 0x0A03, 0x0006, 0x000E, {0x0DB90, 0x0DBA4, 0x0DBC1, 0x0DBD5}},
    {"st22", 'A', 0x0D7A, 0x0039, 0x000A, 0x0012, {0x0D928, 0x0D93C, 0x0D959, 0x0D96D}},
    {"st22", 'B', 0x0D7A, 0x01D5, 0x000A, 0x0012, {0x0DABF, 0x0DAD3, 0x0DAF0, 0x0DB04}},
    {"st22", 'C', 0x0D7A, 0x036C, 0x000A, 0x0012, {0x00000, 0x0DC60, 0x0DC79, 0x0DC8D}},
    {"st22", 'D', 0x0D7A, 0x0868, 0x000A, 0x0012, {0x0E15A, 0x0E16E, 0x0E18B, 0x0E19F}},
    {"st22", 'E', 0x0D7A, 0x0A07, 0x000A, 0x0012, {0x0E2F4, 0x0E308, 0x0E325, 0x0E339}},
    {"st3", 'A', 0x0CD0, 0x0033, 0x0004, 0x000C, {0x0CE82, 0x0CE96, 0x0CEB3, 0x0CEC7}},
    {"st3", 'B', 0x0CD0, 0x01CF, 0x0004, 0x000C, {0x0D019, 0x0D02D, 0x0D04A, 0x0D05E}},
    {"st3", 'C', 0x0CD0, 0x0366, 0x0004, 0x000C, {0x00000, 0x0D1BA, 0x0D1D3, 0x0D1E7}},
    {"st3", 'D', 0x0CD0, 0x0862, 0x0004, 0x000C, {0x0D6B4, 0x0D6C8, 0x0D6E5, 0x0D6F9}},
    {"st3", 'E', 0x0CD0, 0x0A01, 0x0004, 0x000C, {0x0D84E, 0x0D862, 0x0D87F, 0x0D893}},
    {"st32", 'A', 0x0E09, 0x0037, 0x0008, 0x0010, {0x0E216, 0x0E22A, 0x0E247, 0x0E25B}},
    {"st32", 'B', 0x0E09, 0x01D3, 0x0008, 0x0010, {0x0E3AD, 0x0E3C1, 0x0E3DE, 0x0E3F2}},
    {"st32", 'C', 0x0E09, 0x036A, 0x0008, 0x0010, {0x00000, 0x0E54E, 0x0E567, 0x0E57B}},
    {"st32", 'D', 0x0E09, 0x0866, 0x0008, 0x0010, {0x0EA48, 0x0EA5C, 0x0EA79, 0x0EA8D}},
    {"st32", 'E', 0x0E09, 0x0A05, 0x0008, 0x0010, {0x0EBE2, 0x0EBF6, 0x0EC13, 0x0EC27}},
    {"st4", 'A', 0x0D75, 0x0037, 0x0008, 0x0010, {0x0D8D6, 0x0D8EA, 0x0D907, 0x0D91B}},
    {"st4", 'B', 0x0D75, 0x01D3, 0x0008, 0x0010, {0x0DA6D, 0x0DA81, 0x0DA9E, 0x0DAB2}},
    {"st4", 'C', 0x0D75, 0x036A, 0x0008, 0x0010, {0x00000, 0x0DC0E, 0x0DC27, 0x0DC3B}},
    {"st4", 'D', 0x0D75, 0x0866, 0x0008, 0x0010, {0x0E108, 0x0E11C, 0x0E139, 0x0E14D}},
    {"st4", 'E', 0x0D75, 0x0A05, 0x0008, 0x0010, {0x0E2A2, 0x0E2B6, 0x0E2D3, 0x0E2E7}},
    {"st5", 'A', 0x075E, 0x0033, 0x0004, 0x000C, {0x07762, 0x07776, 0x07793, 0x077A7}},
    {"st5", 'B', 0x075E, 0x01CF, 0x0004, 0x000C, {0x078F9, 0x0790D, 0x0792A, 0x0793E}},
    {"st5", 'C', 0x075E, 0x0366, 0x0004, 0x000C, {0x00000, 0x07A9A, 0x07AB3, 0x07AC7}},
    {"st5", 'D', 0x075E, 0x0862, 0x0004, 0x000C, {0x07F94, 0x07FA8, 0x07FC5, 0x07FD9}},
    {"st5", 'E', 0x075E, 0x0A01, 0x0004, 0x000C, {0x0812E, 0x08142, 0x0815F, 0x08173}},
    {"st63", 'A', 0x0BD6, 0x0039, 0x000A, 0x0012, {0x0BEE8, 0x0BEFC, 0x0BF19, 0x0BF2D}},
    {"st63", 'B', 0x0BD6, 0x01D5, 0x000A, 0x0012, {0x0C07F, 0x0C093, 0x0C0B0, 0x0C0C4}},
    {"st63", 'C', 0x0BD6, 0x036C, 0x000A, 0x0012, {0x00000, 0x0C220, 0x0C239, 0x0C24D}},
    {"st63", 'D', 0x0BD6, 0x0868, 0x000A, 0x0012, {0x0C71A, 0x0C72E, 0x0C74B, 0x0C75F}},
    {"st63", 'E', 0x0BD6, 0x0A07, 0x000A, 0x0012, {0x0C8B4, 0x0C8C8, 0x0C8E5, 0x0C8F9}},
    {"start", 'A', 0x0515, 0x003D, 0x000C, 0x0016, {0x052DC, 0x052F0, 0x0530D, 0x05321}},
    {"start", 'B', 0x0515, 0x01D9, 0x000C, 0x0016, {0x05473, 0x05487, 0x054A4, 0x054B8}},
    {"start", 'C', 0x0515, 0x0370, 0x000C, 0x0016, {0x00000, 0x05614, 0x0562D, 0x05641}},
    {"tit", 'A', 0x0507, 0x0037, 0x0006, 0x0010, {0x051F6, 0x0520A, 0x05227, 0x0523B}},
    {"tit", 'B', 0x0507, 0x01D3, 0x0006, 0x0010, {0x0538D, 0x053A1, 0x053BE, 0x053D2}},
    {"tit", 'C', 0x0507, 0x036A, 0x0006, 0x0010, {0x00000, 0x0552E, 0x05547, 0x0555B}},
    {"vis1", 'A', 0x052B, 0x003D, 0x000C, 0x0016, {0x0543C, 0x05450, 0x0546D, 0x05481}},
    {"vis1", 'B', 0x052B, 0x01D9, 0x000C, 0x0016, {0x055D3, 0x055E7, 0x05604, 0x05618}},
    {"vis1", 'C', 0x052B, 0x0370, 0x000C, 0x0016, {0x00000, 0x05774, 0x0578D, 0x057A1}},
    {"vis2", 'A', 0x059D, 0x0035, 0x0004, 0x000E, {0x05B54, 0x05B68, 0x05B85, 0x05B99}},
    {"vis2", 'B', 0x059D, 0x01D1, 0x0004, 0x000E, {0x05CEB, 0x05CFF, 0x05D1C, 0x05D30}},
    {"vis2", 'C', 0x059D, 0x0368, 0x0004, 0x000E, {0x00000, 0x05E8C, 0x05EA5, 0x05EB9}},
    {"vis5", 'A', 0x0556, 0x0033, 0x0002, 0x000C, {0x056E2, 0x056F6, 0x05713, 0x05727}},
    {"vis5", 'B', 0x0556, 0x01CF, 0x0002, 0x000C, {0x05879, 0x0588D, 0x058AA, 0x058BE}},
    {"vis5", 'C', 0x0556, 0x0366, 0x0002, 0x000C, {0x00000, 0x05A1A, 0x05A33, 0x05A47}},
};

enum FliKind { FLI_BRUN, FLI_LC };

// One copy of an FLI decoder and its three poll addresses (BRUN: repeat run,
// literal run and row start, row; LC: literal run, fill run and row start, row).
struct FliCopy {
    const char *prog;
    FliKind kind;
    uint16_t seg, off;
    uint32_t poll[3];
};

inline const FliCopy kFliCopies[] = {
    {"jex2b", FLI_BRUN, 0x04B8, 0x0008, {0x04BB0, 0x04BBD, 0x04BC6}},
    {"jex2b", FLI_LC, 0x04BC, 0x000E, {0x04C07, 0x04C15, 0x04C1E}},
    {"pro1", FLI_BRUN, 0x06D4, 0x0008, {0x06D70, 0x06D7D, 0x06D86}},
    {"pro1", FLI_LC, 0x06D8, 0x000E, {0x06DC7, 0x06DD5, 0x06DDE}},
    {"pro3", FLI_BRUN, 0x0643, 0x000A, {0x06462, 0x0646F, 0x06478}},
    {"pro3", FLI_LC, 0x0648, 0x0000, {0x064B9, 0x064C7, 0x064D0}},
    {"pro4", FLI_BRUN, 0x087F, 0x000A, {0x08822, 0x0882F, 0x08838}},
    {"pro4", FLI_LC, 0x0884, 0x0000, {0x08879, 0x08887, 0x08890}},
};

inline const Copy &copy_of(const char *prog, char entry) {
    for (const Copy &k : kCopies)
        if (std::strcmp(k.prog, prog) == 0 && k.entry == entry) return k;
    ADD_FAILURE() << "no copy " << prog << " " << entry;
    return kCopies[0];
}

inline bool centred(char entry) { return entry == 'A' || entry == 'D'; }
inline bool one_colour(char entry) { return entry == 'D' || entry == 'E'; }

// Guest places (segments relative to the load segment).
constexpr uint16_t BUF_SEG = 0x3000;  // destination buffer
constexpr uint16_t BUF_OFF = 0x0040;  // DrawLibVars.dest's offset word
constexpr uint16_t ITEM_OFF = 0x0010; // the BankItem in GH_FAR_SEG
constexpr uint16_t PIX_SEG = 0x4000;  // its pixels, at PIX_OFF
constexpr uint16_t PIX_OFF = 0x0100;
constexpr uint8_t BACKGROUND = 0xEE;

struct Window {
    int16_t left, right, top, bottom;
};
constexpr Window kFull = {0, 320, 0, 200};

inline uint16_t lib(const Copy &k) { return rt_seg(k.seg); }
inline uint16_t buf() { return rt_seg(BUF_SEG); }

inline void set_window(const Copy &k, Window w) {
    mem_wr16(lib(k), k.clip, (uint16_t)w.left);
    mem_wr16(lib(k), (uint16_t)(k.clip + 2), (uint16_t)w.right);
    mem_wr16(lib(k), (uint16_t)(k.clip + 4), (uint16_t)w.top);
    mem_wr16(lib(k), (uint16_t)(k.clip + 6), (uint16_t)w.bottom);
}

inline void set_dest(const Copy &k, uint16_t seg, uint16_t off) {
    mem_wr16(lib(k), k.dest, off);
    mem_wr16(lib(k), (uint16_t)(k.dest + 2), seg);
}

// Fresh machine with the copy's program registered, the destination buffer
// filled with BACKGROUND and named in DrawLibVars.dest, and the window set.
inline void start(CpuContext *c, const Copy &k, Window w = kFull) {
    gh_reset(c);
    gh_register(k.prog);
    mem_fill_block(buf(), BUF_OFF, BACKGROUND, 64000);
    set_dest(k, buf(), BUF_OFF);
    set_window(k, w);
}

// Distinct nonzero pixel values: row i, column j.
inline uint8_t pattern(int j, int i) { return (uint8_t)((i * 16 + j) % 255 + 1); }

// A BankItem of width x height with the given pixels (row by row), or with
// pattern() when none are given.
inline void put_item(uint16_t w, uint16_t h, const std::vector<uint8_t> &pixels = {}) {
    const uint16_t seg = rt_seg(GH_FAR_SEG);
    mem_wr16(seg, ITEM_OFF, w);
    mem_wr16(seg, ITEM_OFF + 2, h);
    mem_wr16(seg, ITEM_OFF + 4, 0x1234);  // the third word: never read
    mem_wr16(seg, ITEM_OFF + 6, PIX_OFF);
    mem_wr16(seg, ITEM_OFF + 8, rt_seg(PIX_SEG));
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const size_t n = (size_t)i * w + j;
            mem_wr8(rt_seg(PIX_SEG), (uint16_t)(PIX_OFF + n), pixels.empty() ? pattern(j, i) : pixels[n]);
        }
}

// The guest's call: [colour,] mirror, item segment and offset, y, x pushed,
// then a far call to the entry.
inline void draw(CpuContext *c, const Copy &k, int16_t x, int16_t y, uint16_t mirror, uint16_t colour = 0x0105) {
    if (one_colour(k.entry))
        gh_push_args(c, {(uint16_t)x, (uint16_t)y, ITEM_OFF, rt_seg(GH_FAR_SEG), mirror, colour});
    else
        gh_push_args(c, {(uint16_t)x, (uint16_t)y, ITEM_OFF, rt_seg(GH_FAR_SEG), mirror});
    gh_far_call(c, k.seg, k.off);
}

inline uint8_t px(int col, int row) { return mem_rd8(buf(), (uint16_t)(BUF_OFF + row * 320 + col)); }
inline uint16_t var(const Copy &k, uint16_t d) { return mem_rd16(lib(k), (uint16_t)(k.clip + d)); }

// The registers a routine saves, with values of the caller's own, and the
// check that it gave them back.
inline void set_caller_registers(CpuContext *c) {
    c->BP = 0x1111;
    c->SI = 0x2222;
    c->DI = 0x3333;
    c->DS = 0x4444;
    c->ES = 0x5555;
}

inline void expect_caller_registers(const CpuContext &c) {
    EXPECT_EQ(c.BP, 0x1111);
    EXPECT_EQ(c.SI, 0x2222);
    EXPECT_EQ(c.DI, 0x3333);
    EXPECT_EQ(c.DS, 0x4444);
    EXPECT_EQ(c.ES, 0x5555);
    EXPECT_EQ(c.SP, gh_sp_after_args());
}

// Where the pixels land, pixel by pixel: the box's left column and top row
// from the placement, source column j at box column j (mirrored: w - 1 - j),
// drawn when inside the window and not skipped by the pixel operation.
inline std::vector<uint8_t> reference(char entry, int x, int y, int w, int h, bool mirror, Window win,
                                      const std::vector<uint8_t> &pixels = {}, uint8_t colour = 0x05) {
    std::vector<uint8_t> out(64000, BACKGROUND);
    const int left = centred(entry) ? x - (w >> 1) : (mirror ? x - w : x);
    const int top = centred(entry) ? y - (h >> 1) : y;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const int col = left + (mirror ? w - 1 - j : j), row = top + i;
            if (col < win.left || col >= win.right || row < win.top || row >= win.bottom) continue;
            const uint8_t v = pixels.empty() ? pattern(j, i) : pixels[(size_t)i * w + j];
            if (v == 0 && entry != 'C') continue;
            out[(size_t)row * 320 + col] = one_colour(entry) ? colour : v;
        }
    return out;
}

// The first difference between the buffer and `want`, as "column c row r:
// got g want w"; empty when they agree.
inline std::string buffer_diff(const std::vector<uint8_t> &want) {
    for (int i = 0; i < 64000; ++i) {
        const uint8_t got = mem_rd8(buf(), (uint16_t)(BUF_OFF + i));
        if (got != want[i])
            return "column " + std::to_string(i % 320) + " row " + std::to_string(i / 320) + ": got " +
                   std::to_string(got) + " want " + std::to_string(want[i]);
    }
    return "";
}

}  // namespace dl
