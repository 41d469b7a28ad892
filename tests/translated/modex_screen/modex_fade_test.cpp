// The fades of the Mode X screen library against a recording DAC range write
// that keeps the work palette of every call: the fades to and from black, the
// fade step and black range, the code-entry fade with its retrace waits.
#include <gtest/gtest.h>

#include "tests/translated/modex_screen/modex_fixture.h"

namespace {

using namespace mx;

// What each call of the fake DAC range write showed: the 768 work bytes and
// its first and last index.
constexpr int SHOTS = 70;
uint8_t g_shot[SHOTS][768];
uint16_t g_first[SHOTS], g_last[SHOTS];
int g_shots;

void keep_shot(CpuContext *c) {
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    if (g_shots < SHOTS) {
        for (int i = 0; i < 768; ++i) g_shot[g_shots][i] = mem_rd8(seg, (uint16_t)(off + i));
        g_first[g_shots] = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
        g_last[g_shots] = mem_rd16(c->SS, (uint16_t)(c->SP + 10));
    }
    ++g_shots;
}

// One program's fade routines and their data.
struct Prog {
    const char *name;
    uint16_t seg, dac;
    uint16_t pal_word, pal_far;
};
const Prog kPro1 = {"pro1", 0x00B4, 0x015B, 0x0F1C, 0x0018};
const Prog kPro2 = {"pro2", 0x00A6, 0x0162, 0x0C04, 0x0012};
const Prog kJex2b = {"jex2b", 0x033E, 0x0094, 0x127A, 0x0FBE};

uint8_t palette(int i) { return (uint8_t)((i * 13 + i / 5) % 80); }  // some above 63

// A second palette that differs from the first in most bytes, for the
// pointers a routine must not read.
constexpr uint16_t DECOY_PAL_OFF = PAL_OFF + 0x400;
void decoy_palette() {
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)(DECOY_PAL_OFF + i), (uint8_t)(63 - palette(i) % 64));
}

void prepare(CpuContext *c, const Prog &p) {
    start(c);
    g_shots = 0;
    gh_fake(p.seg, p.dac, "dac", GH_RET_FAR, 0, -1, keep_shot);
    load(p.name);
    far_word(*c, p.pal_word);
    mem_wr16(rt_seg(FAR_SEG), p.pal_far, PAL_OFF);
    mem_wr16(rt_seg(FAR_SEG), (uint16_t)(p.pal_far + 2), PAL_SEG);
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF + i), palette(i));
    mark(c);
}

void call(CpuContext *c, const Prog &p, uint16_t off, std::initializer_list<uint16_t> args) {
    gh_push_args(c, args);
    gh_far_call(c, p.seg, off);
}

void expect_palette_kept() {
    for (int i = 0; i < 768; ++i) ASSERT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + i)), palette(i));
}

// ---- fades to and from black -------------------------------------------------------------

// The expected work byte of step s: fade-in min(s, p); the fade-out rules with
// limit 63 - s.
using Rule = int (*)(int s, int p);
int in_rule(int s, int p) { return s <= p ? s : p; }
int plain_out(int s, int p) { return 63 - s <= p ? 63 - s : p; }
int threshold_out(int s, int p) { return 63 - s <= p ? 63 - s : 0; }

void expect_fade(Rule rule) {
    ASSERT_EQ(g_shots, 64);
    for (int s = 0; s < 64; ++s) {
        EXPECT_EQ(g_first[s], 0);
        EXPECT_EQ(g_last[s], 255);
        for (int i = 0; i < 768; ++i) ASSERT_EQ(g_shot[s][i], rule(s, palette(i))) << "step " << s << " byte " << i;
    }
}

// The plain and threshold copies of both prologues, each in either
// direction. The palette word's neighbours in DGROUP name paragraphs of
// their own whose g_palette_ptr points at a decoy palette, and the far
// offsets on either side of the pointer hold pointers to the decoy, so a
// pointer read through the wrong word or at the wrong offset shows.
struct FadeCopy {
    const Prog *p;
    uint16_t off;
    Rule out;  // the fade-out's rule; the fade-in is the same in all
};
const FadeCopy kFades[] = {
    {&kPro1, 0x0277, plain_out},
    {&kPro2, 0x0279, plain_out},
    {&kPro1, 0x0620, threshold_out},
    {&kPro2, 0x0622, threshold_out},
};

void fade_decoys(const CpuContext &c, const Prog &p) {
    decoy_palette();
    const uint16_t far = rt_seg(FAR_SEG);
    for (int side = 0; side < 2; ++side) {
        const uint16_t para = (uint16_t)(far + 0x400 * (side + 1));
        mem_wr16(c.DS, (uint16_t)(side ? p.pal_word + 2 : p.pal_word - 2), para);
        mem_wr16(para, p.pal_far, DECOY_PAL_OFF);
        mem_wr16(para, (uint16_t)(p.pal_far + 2), PAL_SEG);
        const uint16_t beside = (uint16_t)(side ? p.pal_far + 4 : p.pal_far - 4);
        mem_wr16(far, beside, DECOY_PAL_OFF);
        mem_wr16(far, (uint16_t)(beside + 2), PAL_SEG);
    }
}

TEST(ModexFade, FadesOfEachPrologueCopy) {
    for (const FadeCopy &f : kFades)
        for (uint16_t dir : {0, 1, 0xFFFF}) {
            SCOPED_TRACE(testing::Message() << f.p->name << " " << std::hex << f.off << " direction " << dir);
            CpuContext c;
            prepare(&c, *f.p);
            fade_decoys(c, *f.p);
            call(&c, *f.p, f.off, {dir});
            // 0 fades in: the smaller of step and palette; any other value
            // fades out by the copy's rule.
            expect_fade(dir ? f.out : in_rule);
            // No wait between the loads: 64 step passes and 16384 colour
            // passes count the poll countdown down, one host poll every 1024.
            EXPECT_EQ(g_gh_poll_count, (64 + 64 * 256) / 1024);
            EXPECT_EQ(g_gh_call_count, 64) << "nothing called but the DAC range write";
            expect_palette_kept();
            expect_kept(c);
        }
}

// The bonus stage's fade-out: each channel by its switch byte.
TEST(ModexFade, ChannelSwitchFadeOut) {
    struct Case {
        uint8_t red, green, blue;
    };
    const Case cases[] = {{1, 1, 1}, {0, 0, 0}, {0, 7, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << (int)k.red << (int)k.green << (int)k.blue);
        CpuContext c;
        prepare(&c, kJex2b);
        // Red, green and blue through the words 127Ch, 127Eh and 1280h, each
        // on a paragraph of its own beside the palette pointer's; every other
        // paragraph holds the switch inverted and a pointer to a dark palette.
        const uint16_t words[3] = {0x127C, 0x127E, 0x1280}, fars[3] = {0x30EA, 0x1258, 0x1240};
        const uint8_t set[3] = {k.red, k.green, k.blue};
        for (int w = 0; w < 4; ++w) {
            const uint16_t p = (uint16_t)(rt_seg(FAR_SEG) + 0x400 * w);
            if (w) {
                mem_wr16(c.DS, words[w - 1], p);
                mem_wr16(p, 0x0FBE, PAL_OFF + 0x400);
                mem_wr16(p, 0x0FC0, PAL_SEG);
            }
            for (int ch = 0; ch < 3; ++ch) mem_wr8(p, fars[ch], ch == w - 1 ? set[ch] : !set[ch]);
        }
        call(&c, kJex2b, 0x01A6, {1});
        ASSERT_EQ(g_shots, 64);
        const uint8_t on[3] = {k.red, k.green, k.blue};
        for (int s = 0; s < 64; ++s)
            for (int i = 0; i < 768; ++i) {
                const int p = palette(i), cap = 63 - s, ch = i % 3;
                int want;
                if (ch == 0)
                    want = cap <= p ? cap : (on[0] ? p : 0);
                else
                    want = on[ch] ? (cap <= p ? cap : p) : 0;
                ASSERT_EQ(g_shot[s][i], want) << s << " " << i;
            }
        // The fade-in ignores the switches.
        CpuContext d;
        prepare(&d, kJex2b);
        far_word(d, 0x127C);
        call(&d, kJex2b, 0x01A6, {0});
        expect_fade(in_rule);
    }
}

// ---- fade step and black range ---------------------------------------------------------------

// The fade step's DGROUP words, by use: g_palette_ptr, g_fade_step, red
// from black, red towards black, green from black, green towards black,
// blue; and the far offsets of the pointer, the step and the three switches.
struct StepFigures {
    const Prog *p;
    uint16_t off;
    uint16_t words[7];
    uint16_t pal_far, step_far, switch_far[3];
};
const StepFigures kPro1Step = {&kPro1, 0x0BC9, {0x0F1C, 0x0F26, 0x0F2E, 0x0F28, 0x0F30, 0x0F2A, 0x0F2C},
                               0x0018, 0x02AA, {0x0344, 0x02AC, 0x02A8}};
const StepFigures kSteps[] = {
    kPro1Step,
    {&kJex2b, 0x084C, {0x127A, 0x128A, 0x1292, 0x128C, 0x1294, 0x128E, 0x1290}, 0x0FBE, 0x1242, {0x30EA, 0x1258, 0x1240}},
    {&kPro2, 0x0BCB, {0x0C04, 0x0C0E, 0x0C16, 0x0C10, 0x0C18, 0x0C12, 0x0C14}, 0x0012, 0x0210, {0x029C, 0x0212, 0x020E}},
};

// Each word holds a paragraph of its own; the paragraph of the word the pass
// `dir` reads a variable through holds its value, every other paragraph a
// decoy at the same offset (the step at the ceiling, the switch inverted, the
// palette pointer at another palette), so a read through the wrong word shows.
uint16_t step_para(int k) { return (uint16_t)(rt_seg(FAR_SEG) + 0x400 * k); }

void step_data(CpuContext *c, const StepFigures &f, int16_t step, uint8_t r, uint8_t g, uint8_t b, uint16_t dir) {
    decoy_palette();
    const uint8_t on[3] = {r, g, b};
    for (int k = 0; k < 7; ++k) {
        const uint16_t p = step_para(k);
        mem_wr16(c->DS, f.words[k], p);
        mem_wr16(p, f.pal_far, DECOY_PAL_OFF);
        mem_wr16(p, (uint16_t)(f.pal_far + 2), PAL_SEG);
        mem_wr16(p, f.step_far, 63);
        for (int ch = 0; ch < 3; ++ch) mem_wr8(p, f.switch_far[ch], !on[ch]);
    }
    mem_wr16(step_para(0), f.pal_far, PAL_OFF);
    mem_wr16(step_para(1), f.step_far, (uint16_t)step);
    const int at[3] = {dir ? 3 : 2, dir ? 5 : 4, 6};
    for (int ch = 0; ch < 3; ++ch) mem_wr8(step_para(at[ch]), f.switch_far[ch], on[ch]);
}
void step_data(CpuContext *c, int16_t step, uint8_t r, uint8_t g, uint8_t b, uint16_t dir) {
    step_data(c, kPro1Step, step, r, g, b, dir);
}

int16_t fade_step_value(const StepFigures &f = kPro1Step) { return (int16_t)mem_rd16(step_para(1), f.step_far); }

TEST(ModexFadeStep, OneStepPerCallUpToTheCeiling) {
    struct Case {
        int16_t step;
        uint16_t dir;
        int shots;
        int16_t after;
    };
    const Case cases[] = {{63, 0, 0, 63}, {100, 1, 0, 100}, {62, 0, 1, 63}, {62, 1, 1, 63}, {9, 1, 1, 10}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.step << " " << k.dir);
        CpuContext c;
        prepare(&c, kPro1);
        step_data(&c, k.step, 1, 1, 1, k.dir);
        rt_poll_countdown = 100000;
        call(&c, kPro1, 0x0BC9, {k.dir, 0, 255});
        EXPECT_EQ(g_shots, k.shots);
        EXPECT_EQ(fade_step_value(), k.after);
        if (!k.shots) {
            EXPECT_EQ(g_gh_call_count, 0) << "nothing at all";
            EXPECT_EQ(rt_poll_countdown, 100000);
            continue;
        }
        const int s = k.after;
        for (int i = 0; i < 768; ++i) {
            const int p = palette(i), cap = k.dir ? 63 - s : s;
            ASSERT_EQ(g_shot[0][i], cap > p ? p : cap) << i;
        }
        if (s == 63 && k.dir == 0) {
            for (int i = 0; i < 768; ++i) ASSERT_EQ(g_shot[0][i], palette(i) < 63 ? palette(i) : 63);
        }
        expect_kept(c);
    }
}

TEST(ModexFadeStep, TheColourExamples) {
    struct Case {
        uint16_t dir;
        uint8_t red_on, green_on;
        uint8_t colour[3], want[3];
    };
    const Case cases[] = {
        {0, 1, 1, {63, 5, 20}, {10, 5, 10}},   {1, 1, 1, {63, 5, 20}, {53, 5, 20}},
        {1, 0, 1, {63, 5, 20}, {63, 5, 20}},   {0, 0, 1, {63, 60, 20}, {63, 10, 10}},
        {1, 1, 0, {63, 60, 20}, {53, 60, 20}}, {0, 1, 0, {63, 60, 20}, {10, 60, 10}},
        {1, 1, 1, {63, 60, 20}, {53, 53, 20}},
    };
    for (const StepFigures &f : kSteps)
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << f.p->name << " dir " << k.dir << " red " << (int)k.red_on << " green "
                                            << (int)k.green_on);
            CpuContext c;
            prepare(&c, *f.p);
            step_data(&c, f, 9, k.red_on, k.green_on, 1, k.dir);
            for (int i = 0; i < 3; ++i) mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF + 3 * 40 + i), k.colour[i]);
            call(&c, *f.p, f.off, {k.dir, 40, 40});
            ASSERT_EQ(g_shots, 1);
            EXPECT_EQ(g_first[0], 40);
            EXPECT_EQ(g_last[0], 40);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(g_shot[0][3 * 40 + i], k.want[i]) << i;
            EXPECT_EQ(fade_step_value(f), 10);
        }
}

TEST(ModexFadeStep, SwitchesOffAndAnEmptyRange) {
    CpuContext c;
    prepare(&c, kPro1);
    step_data(&c, 20, 0, 0, 0, 1);
    call(&c, kPro1, 0x0BC9, {1, 0, 255});
    for (int i = 0; i < 768; ++i) ASSERT_EQ(g_shot[0][i], palette(i)) << "switched off: the palette itself";
    CpuContext d;
    prepare(&d, kPro1);
    step_data(&d, 20, 1, 1, 1, 0);
    rt_poll_countdown = 1000;
    call(&d, kPro1, 0x0BC9, {0, 10, 9});
    EXPECT_EQ(fade_step_value(), 21) << "the counter advances";
    ASSERT_EQ(g_shots, 1);
    EXPECT_EQ(g_first[0], 10);
    EXPECT_EQ(g_last[0], 9);
    EXPECT_EQ(rt_poll_countdown, 1000) << "no colour, no poll";
}

// The black range through the real DAC range write: only its colours change.
TEST(ModexFadeStep, BlackRange) {
    CpuContext c;
    start(&c);
    load("pro1");
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) g_vga.palette[i][k] = 0x21;
    mark(&c);
    gh_push_args(&c, {7, 7});
    gh_far_call(&c, 0x00B4, 0x1029);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(g_vga.palette[i][k], i == 7 ? 0 : 0x21) << i;
    expect_kept(c);
}

// ---- the code-entry fade ---------------------------------------------------------------------

const Prog kPwd = {"pwd", 0x02A3, 0x000E, 0x0C52, 0x0F80};
constexpr uint16_t MARK_PARA = 0x4000;

int g_order[80];
int g_order_count;
void note_dac(CpuContext *c) {
    keep_shot(c);
    if (g_order_count < 80) g_order[g_order_count++] = 1;
}
void note_retrace(CpuContext *) {
    if (g_order_count < 80) g_order[g_order_count++] = 2;
}

void code_fade(CpuContext *c, uint16_t dir) {
    start(c);
    g_shots = g_order_count = 0;
    gh_fake(kPwd.seg, kPwd.dac, "dac", GH_RET_FAR, 0, -1, note_dac);
    gh_fake(kPwd.seg, 0x0529, "retrace", GH_RET_FAR, 0, -1, note_retrace);
    load("pwd");
    far_word(*c, kPwd.pal_word);
    // The mark through its own word, on a paragraph of its own; the same
    // offset of the palette pointer's paragraph is a decoy.
    mem_wr16(c->DS, 0x0C54, MARK_PARA);
    mem_wr8(MARK_PARA, 0x2456, 0x5A);
    mem_wr8(rt_seg(FAR_SEG), 0x2456, 0x5A);
    mem_wr16(rt_seg(FAR_SEG), kPwd.pal_far, PAL_OFF);
    mem_wr16(rt_seg(FAR_SEG), (uint16_t)(kPwd.pal_far + 2), PAL_SEG);
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF + i), (uint8_t)(palette(i) & 0x3F));
    const uint8_t colour[3] = {63, 5, 20};
    for (int i = 0; i < 3; ++i) mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF + 3 * 200 + i), colour[i]);
    mark(c);
    gh_push_args(c, {dir});
    gh_far_call(c, kPwd.seg, 0x00C3);
}

TEST(ModexCodeFade, ThirtyThreeStepsEachWithARetraceWait) {
    struct Case {
        uint16_t dir;
        uint8_t k0[3], k10[3], k62[3], last[3];
    };
    const Case cases[] = {
        {0, {0, 0, 0}, {10, 5, 10}, {62, 5, 20}, {63, 5, 20}},
        {1, {63, 5, 20}, {53, 5, 20}, {1, 1, 1}, {0, 0, 0}},
        {2, {63, 5, 20}, {53, 5, 20}, {1, 1, 1}, {0, 0, 0}},
        {0xFFFF, {63, 5, 20}, {53, 5, 20}, {1, 1, 1}, {0, 0, 0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.dir);
        CpuContext c;
        code_fade(&c, k.dir);
        ASSERT_EQ(g_shots, 33);
        ASSERT_EQ(g_order_count, 66);
        for (int i = 0; i < 66; ++i) ASSERT_EQ(g_order[i], 1 + i % 2) << "a DAC write, then a retrace wait";
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(g_shot[0][600 + i], k.k0[i]);
            EXPECT_EQ(g_shot[5][600 + i], k.k10[i]);
            EXPECT_EQ(g_shot[31][600 + i], k.k62[i]);
            EXPECT_EQ(g_shot[32][600 + i], k.last[i]);
        }
        for (int s = 0; s < 33; ++s) {
            const int level = s < 32 ? 2 * s : 63;
            for (int i = 0; i < 768; ++i) {
                const int p = mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + i)), cap = k.dir ? 63 - level : level;
                ASSERT_EQ(g_shot[s][i], cap > p ? p : cap) << s << " " << i;
            }
        }
        EXPECT_EQ(mem_rd8(MARK_PARA, 0x2456), 0);
        EXPECT_EQ(mem_rd8(rt_seg(FAR_SEG), 0x2456), 0x5A) << "the palette pointer's paragraph";
        expect_kept(c);
    }
}

}  // namespace
