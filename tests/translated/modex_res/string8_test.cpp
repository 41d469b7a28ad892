// The 8x8 string drawer against a recording 8x8 glyph drawer and the real
// _fstrlen: one glyph a byte, 8 pixels apart, the length taken before every
// character.
#include <gtest/gtest.h>

#include "tests/translated/modex_screen/modex_fixture.h"

namespace {

// One program's copy of the drawer. seg, crt_seg and glyph_seg are segments before loading, so a
// value read from the running stack is compared with rt_seg(seg). font_word is the DGROUP word the
// drawer takes its far segment from, and font is the offset in that segment of the font pointer,
// offset word first.
struct Copy {
    const char *prog;
    uint16_t seg, off, font_word, font, crt_seg, fstrlen, ret_fstrlen, glyph_seg, glyph, ret_glyph, poll_off;
};

// The figures of the drawer's copies (return offsets and the loop's
// instruction as the tables give them).
const Copy kCopies[] = {
    {"st1", 0x00A9, 0x045A, 0x0D3A, 0x305E, 0x0DBD, 0x077A, 0x047F, 0x05FC, 0x063A, 0x04CC, 0x04CF},
    {"jex2b", 0x0092, 0x049D, 0x1142, 0x11CC, 0x061A, 0x1D88, 0x04C2, 0x0214, 0x0E16, 0x050F, 0x0512},
    {"pwd", 0x05B6, 0x0556, 0x0C6C, 0x1048, 0x0765, 0x1B7C, 0x057C, 0x0C4C, 0x0A01, 0x05CF, 0x05D2},
};

constexpr uint16_t FONT_SEG = 0x2900, FONT_OFF = 0x0400, TEXT_OFF = 0x0040;

struct Fakes {
    int glyph, strlen;
};

// Leaves both fakes' numbers to the caller, which uses them to pick each fake's calls out of the
// shared log.
Fakes run(CpuContext *c, const Copy &k, const char *text) {
    mx::start(c);
    Fakes r;
    r.glyph = gh_fake(k.glyph_seg, k.glyph, "glyph drawer", GH_RET_FAR);
    r.strlen = gh_fake_shim(k.crt_seg, k.fstrlen, "_fstrlen");
    mx::load(k.prog);
    mx::far_word(*c, k.font_word);
    mem_wr16(rt_seg(mx::FAR_SEG), k.font, FONT_OFF);
    mem_wr16(rt_seg(mx::FAR_SEG), (uint16_t)(k.font + 2), FONT_SEG);
    for (int i = 0; text[i] || i == 0; ++i) {
        mem_wr8(c->DS, (uint16_t)(TEXT_OFF + i), (uint8_t)text[i]);
        if (!text[i]) break;
    }
    // The loop ends before writing the terminator of a non-empty text, so it is written here.
    mem_wr8(c->DS, (uint16_t)(TEXT_OFF + std::strlen(text)), 0);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    mx::mark(c);
    gh_push_args(c, {10, 20, 0x0105, TEXT_OFF, c->DS});
    gh_far_call(c, k.seg, k.off);
    return r;
}

TEST(String8, DrawsOneGlyphAByteEightPixelsApart) {
    for (const Copy &k : kCopies) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        const Fakes r = run(&c, k, "AB");
        const GhCall *g[4], *s[4];
        ASSERT_EQ(mx::calls_of(r.glyph, g, 4), 2);
        // Two characters take three lengths: the third is the test that ends the loop.
        ASSERT_EQ(mx::calls_of(r.strlen, s, 4), 3);
        // Glyphs are 8 bytes each and start at the space: 'A' gives (0x41 - 0x20) * 8 = 0x108 and
        // 'B' gives 0x110.
        const uint16_t offs[2] = {FONT_OFF + 0x108, FONT_OFF + 0x110}, xs[2] = {10, 18};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(gh_arg(*g[i], 0), xs[i]);
            EXPECT_EQ(gh_arg(*g[i], 1), 20);
            EXPECT_EQ(gh_arg(*g[i], 2), 0x0105);
            EXPECT_EQ(gh_arg(*g[i], 3), offs[i]);
            EXPECT_EQ(gh_arg(*g[i], 4), FONT_SEG);
            EXPECT_EQ(mx::ret_off(*g[i]), k.ret_glyph);
            EXPECT_EQ(mx::ret_seg(*g[i]), rt_seg(k.seg));
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(mx::ret_off(*s[i]), k.ret_fstrlen);
            EXPECT_EQ(gh_arg(*s[i], 0), TEXT_OFF);
        }
        int polls = 0;
        for (int i = 0; i < g_gh_poll_count; ++i) {
            // Poll addresses are linear and not relocated: for st1, 0x0A90 + 0x04CF = 0x0F5F.
            EXPECT_EQ(g_gh_polls[i].addr, k.seg * 16u + k.poll_off);
            ++polls;
        }
        EXPECT_EQ(polls, 2);
        // Compares with the state that run() marked just before it pushed the arguments.
        mx::expect_kept(c);
    }
}

TEST(String8, EmptyStringTakesTheLengthOnceAndDrawsNothing) {
    for (const Copy &k : kCopies) {
        CpuContext c;
        const Fakes r = run(&c, k, "");
        const GhCall *g[2], *s[2];
        EXPECT_EQ(mx::calls_of(r.glyph, g, 2), 0);
        EXPECT_EQ(mx::calls_of(r.strlen, s, 2), 1);
    }
}

}  // namespace
