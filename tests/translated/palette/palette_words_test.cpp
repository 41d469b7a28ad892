// The palette module's DGROUP words, each on a paragraph of its own: every
// routine of every copy reaches each of its variables through the word it
// names for it, with a decoy of the same variable at the same offset on the
// paragraph of every other word (a pointer to another palette, a step at the
// ceiling, keep flags inverted, another stream), so a read through the wrong
// word shows. The work palette's word of the routine under test holds the far
// data segment itself: the routine hands the DAC writer the work palette at
// that segment.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/translated/palette/palette_fixture.h"

namespace {

using namespace pal;

// The words by use, as offsets from g_palette's word.
enum Word { W_PAL, W_ENGINE_WORK, W_KEEP_RED, W_KEEP_GREEN, W_KEEP_BLUE, W_STREAM, W_STEP, W_FADE_WORK, WORDS };
constexpr uint16_t kWordAt[WORDS] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x0E, 0x10, 0x12};

constexpr uint16_t DECOY_PAL_OFF = PAL_OFF + 0x400;
constexpr uint8_t DECOY_COLOUR = 33, DECOY_STEP = 63;
constexpr uint16_t DECOY_STREAM_OFF = 0x1111, DECOY_STREAM_SEG = 0x2222;

struct Paras {
    uint16_t seg[WORDS];
};

// Gives every word its own paragraph (`work` the far data segment) and puts
// the decoys on all of them, the far data segment included.
Paras spread(CpuContext *c, const Program &p, Word work, uint8_t red, uint8_t green, uint8_t blue) {
    Paras s;
    for (int w = 0; w < WORDS; ++w) {
        s.seg[w] = w == work ? far_data(p) : (uint16_t)(0x7000 + 0x80 * w);
        EXPECT_EQ(kWordAt[w] + p.palette_word, w == W_PAL ? p.palette_word
                                                : w == W_STREAM ? p.stream_word
                                                : w == W_STEP ? p.step_word
                                                : w == W_FADE_WORK ? p.fade_work_word
                                                              : p.engine_words + 2 * (w - W_PAL));
        mem_wr16(c->DS, (uint16_t)(p.palette_word + kWordAt[w]), s.seg[w]);
    }
    const uint8_t keep[3] = {red, green, blue};
    const uint16_t keep_far[3] = {p.keep_red, p.keep_green, p.keep_blue};
    for (uint16_t seg : s.seg) {
        mem_wr16(seg, p.palette, DECOY_PAL_OFF);
        mem_wr16(seg, (uint16_t)(p.palette + 2), PAL_SEG);
        mem_wr8(seg, p.step, DECOY_STEP);
        mem_wr16(seg, p.stream, DECOY_STREAM_OFF);
        mem_wr16(seg, (uint16_t)(p.stream + 2), DECOY_STREAM_SEG);
        for (int ch = 0; ch < 3; ++ch) mem_wr8(seg, keep_far[ch], !keep[ch]);
    }
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)(DECOY_PAL_OFF + i), DECOY_COLOUR);
    mem_wr16(s.seg[W_PAL], p.palette, PAL_OFF);
    for (int ch = 0; ch < 3; ++ch) mem_wr8(s.seg[W_KEEP_RED + ch], keep_far[ch], keep[ch]);
    return s;
}

void set_colour(int n, uint8_t r, uint8_t g, uint8_t b) {
    set_pal_byte(3 * n, r);
    set_pal_byte(3 * n + 1, g);
    set_pal_byte(3 * n + 2, b);
}

TEST(PaletteWords, OneStepFadeReadsStepPaletteAndWorkThroughTheirOwnWords) {
    struct Case {
        uint16_t mode;
        uint8_t want[3];
    };
    // Step 9 counts to 10 first: from black each component is min(10, t);
    // towards black min(53, t).
    const Case cases[] = {{0, {10, 5, 10}}, {1, {53, 5, 20}}};
    for (const Program &p : kPrograms)
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << p.name << " mode " << k.mode);
            CpuContext c;
            start(&c, p, FAKE_DAC);
            const Paras s = spread(&c, p, W_FADE_WORK, 1, 1, 1);
            mem_wr8(s.seg[W_STEP], p.step, 9);
            set_colour(40, 63, 5, 20);
            gh_push_args(&c, {k.mode, 40, 40});
            gh_far_call(&c, p.seg, p.fade);
            for (int w = 0; w < WORDS; ++w) EXPECT_EQ(mem_rd8(s.seg[w], p.step), w == W_STEP ? 10 : DECOY_STEP) << w;
            ASSERT_EQ(g_shot_count, 1);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_EQ(mem_rd8(far_data(p), (uint16_t)(p.work + 120 + ch)), k.want[ch]) << ch;
                EXPECT_EQ(g_shots[0][120 + ch], k.want[ch]) << ch;
            }
        }
}

TEST(PaletteWords, FadeEngineReadsPaletteKeepFlagsAndWorkThroughTheirOwnWords) {
    struct Shot {
        int step;
        uint8_t want[3];
    };
    struct Case {
        uint16_t mode;
        Shot shots[4];
    };
    // Colour 0 is (20, 10, 30), red and blue kept, green not: from black
    // min(s, t); towards black the ceiling 63 - s where t reaches it, else t
    // when kept and 0 when not.
    const Case cases[] = {
        {0, {{5, {5, 5, 5}}, {15, {15, 10, 15}}, {25, {20, 10, 25}}, {63, {20, 10, 30}}}},
        {1, {{0, {20, 0, 30}}, {30, {20, 0, 30}}, {40, {20, 0, 23}}, {63, {0, 0, 0}}}},
    };
    for (const Program &p : kPrograms)
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << p.name << " mode " << k.mode);
            CpuContext c;
            start(&c, p, FAKE_DAC);
            spread(&c, p, W_ENGINE_WORK, 1, 0, 1);
            set_colour(0, 20, 10, 30);
            rt_poll_countdown = 1000000;
            gh_push_args(&c, {k.mode});
            gh_far_call(&c, p.seg, p.engine);
            ASSERT_EQ(g_shot_count, 64);
            for (const Shot &sh : k.shots)
                for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(g_shots[sh.step][ch], sh.want[ch]) << sh.step << " " << ch;
        }
}

TEST(PaletteWords, LoaderKeepsItsStreamAndReadsThePaletteThroughTheirOwnWords) {
    {
        FILE *f = std::fopen("WORDS.PAL", "wb");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 768; ++i) std::fputc(pattern(i), f);
        std::fclose(f);
    }
    for (const Program &p : kPrograms) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        start(&c, p, FAKE_DAC);
        const Paras s = spread(&c, p, W_FADE_WORK, 1, 1, 1);
        const char name[] = "WORDS.PAL";
        for (size_t i = 0; i < sizeof name; ++i) mem_wr8(c.DS, (uint16_t)(0x40 + i), (uint8_t)name[i]);
        gh_push_args(&c, {0x40, c.DS});
        gh_far_call(&c, p.seg, p.loader);
        ASSERT_EQ(g_call_count, 4);
        const uint16_t fread_args[6] = {PAL_OFF, PAL_SEG, 768, 1, 0, STREAM_SEG};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(g_calls[1].args[i], fread_args[i]) << "fread " << i;
        EXPECT_EQ(g_calls[2].args[0], 0);
        EXPECT_EQ(g_calls[2].args[1], STREAM_SEG);
        EXPECT_EQ(g_calls[3].args[0], PAL_OFF);
        EXPECT_EQ(g_calls[3].args[1], PAL_SEG);
        for (int w = 0; w < WORDS; ++w) {
            EXPECT_EQ(mem_rd16(s.seg[w], p.stream), w == W_STREAM ? 0 : DECOY_STREAM_OFF) << w;
            EXPECT_EQ(mem_rd16(s.seg[w], (uint16_t)(p.stream + 2)), w == W_STREAM ? STREAM_SEG : DECOY_STREAM_SEG)
                << w;
        }
        for (int i = 0; i < 768; ++i) ASSERT_EQ(pal_byte(i), pattern(i)) << i;
    }
}

TEST(PaletteWords, RotationReadsThePaletteThroughItsWord) {
    for (const Program &p : kPrograms) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        start(&c, p, FAKE_DAC);
        spread(&c, p, W_FADE_WORK, 1, 1, 1);
        fill_palette_pattern();
        gh_push_args(&c, {1, 2, 5});
        gh_far_call(&c, p.seg, p.rotate);
        ASSERT_EQ(g_call_count, 4);
        EXPECT_EQ(g_calls[3].args[0], PAL_OFF);
        EXPECT_EQ(g_calls[3].args[1], PAL_SEG);
        // Colours 2..5 turned one place down: 2 takes 3's, 5 takes 2's.
        for (int e = 2; e <= 5; ++e)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(pal_byte(3 * e + ch), pattern(3 * (e == 5 ? 2 : e + 1) + ch)) << e << " " << ch;
    }
}

}  // namespace
