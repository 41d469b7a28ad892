// The scene of the second prologue program with recording fakes at the
// screen library, the blitters, the clip start and the waits, and its mosaic
// frame through the real C-library fills and copies on a mode 13h screen:
// the pages each picture goes to, the palette levels of the ripple and the
// mosaic, the speech waits and closes, and the rows and colours of the
// mosaic blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/vga.h"
#include "runtime/far.h"
#include "tests/support/guest_harness.h"

namespace {

constexpr uint16_t TABLE = 0x0DC3, SPRITES = 0x0018, CRT = 0x087B;
constexpr uint16_t PAL_SEG = 0x5000, PIX_SEG = 0x6000;

// The scene's DGROUP words: the drawing page, the palette pointer of the
// ripple and of the mosaic, the clip handle of the first two closes and of
// the last, the sprite table. Each names a paragraph of its own holding its
// variable; every other paragraph holds a decoy at the same offset (a page
// no routine draws to, another palette, another handle, another sprite 0).
enum Word { K_PAGE, K_PAL_RIPPLE, K_PAL_MOSAIC, K_HANDLE, K_HANDLE_LAST, K_SPRITES, WORDS };
constexpr uint16_t kWordAt[WORDS] = {0x0B98, 0x0BA4, 0x0BAE, 0x0BA6, 0x0BB0, 0x0BA8};
constexpr uint16_t para(int w) { return (uint16_t)(0x3000 + 0x40 * w); }
constexpr uint16_t HANDLE = 9, HANDLE_LAST = 7, DECOY_HANDLE = 0x55, DECOY_PAGE = 0xDEAD, DECOY_PAL_OFF = 0x0400;
constexpr uint8_t DECOY_LEVEL = 17;
// The palette as its two words name it: the ripple's and the mosaic's, the
// same but for byte 5, colour 1's blue (10 for the ripple, 20 for the
// mosaic), so the two reads stay apart.
constexpr uint16_t pal_off(int w) { return w == K_PAL_RIPPLE ? 0x0000 : 0x0800; }
constexpr uint8_t RIPPLE_CAP = 10, MOSAIC_CAP = 20;

struct FakeAt {
    const char *name;
    uint16_t seg, off;
    int words;
};

const FakeAt kFakes[] = {
    {"clear2", 0x00A6, 0x1181, 0},  {"addr", 0x00A6, 0x007B, 1},    {"scenefile", 0x01CC, 0x026C, 4},
    {"blit", 0x0677, 0x091C, 3},    {"delay", 0x027B, 0x017C, 1},   {"palfile", 0x00A6, 0x0B57, 1},
    {"clip", 0x0000, 0x006F, 1},    {"dac", 0x00A6, 0x0162, 4},     {"ripple", 0x00A6, 0x1070, 0},
    {"flip", 0x0677, 0x0DCC, 0},    {"pageclear", 0x00A6, 0x09BB, 1}, {"others", 0x00A6, 0x11BE, 1},
    {"fade", 0x00A6, 0x0279, 1},    {"mosaic", 0x0000, 0x00E9, 3},  {"dosclose", CRT, 0x1360, 1},
    {"fmemcpy", CRT, 0x2048, 5},    {"fmemset", CRT, 0x20A6, 4},
};
constexpr int FAKES = sizeof kFakes / sizeof kFakes[0];
int g_fake[FAKES];
std::vector<std::string> g_trace;
std::vector<int> g_levels;   // work palette byte 0 of each DAC write
std::vector<int> g_capped;   // work palette byte 5, whose buffer byte is RIPPLE_CAP or MOSAIC_CAP
std::vector<int> g_ranges;   // first colour x 1000 + last colour of each DAC write
std::vector<int> g_phase;    // DS:0042h at each ripple call
int g_clip_polls;
bool g_clips;  // a clip start starts a clip

// The argument words of the call in progress, as the fake's action sees it
// (the call log holds only the first calls, and the scene makes thousands).
uint16_t arg(CpuContext *c, int i) { return mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i)); }

std::string text_of(const FakeAt &a, CpuContext *c) {
    const std::string n = a.name;
    std::string s = n;
    if (n == "blit") {
        char page[8];
        std::snprintf(page, sizeof page, "%04X", mem_rd16(para(K_PAGE), 0x000C));
        return s + "(" + std::to_string(arg(c, 0)) + "," + std::to_string(arg(c, 1)) + ",#" +
               std::to_string((arg(c, 2) - SPRITES) / 11) + ")@" + page;
    }
    if (a.words == 0) return s;
    s += "(";
    for (int i = 0; i < a.words; ++i) s += (i ? "," : "") + std::to_string(arg(c, i));
    return s + ")";
}

void record_as(int i, CpuContext *c) {
    const std::string n = kFakes[i].name;
    if (n == "dac") {  // kept apart: 275 of them
        g_levels.push_back(mem_rd8(arg(c, 1), arg(c, 0)));
        g_capped.push_back(mem_rd8(arg(c, 1), (uint16_t)(arg(c, 0) + 5)));
        g_ranges.push_back(1000 * arg(c, 2) + arg(c, 3));
        return;
    }
    if (n == "ripple") {
        g_phase.push_back(mem_rd16(c->DS, 0x0042));
        return;
    }
    g_trace.push_back(text_of(kFakes[i], c));
    if (n == "clip" && g_clips) {
        mem_wr16(c->DS, 0x0808, 0xFFFF);
        g_clip_polls = 4;
    }
}

template <int N>
void record(CpuContext *c) {
    record_as(N, c);
}
template <int... N>
constexpr std::array<void (*)(CpuContext *), sizeof...(N)> actions(std::integer_sequence<int, N...>) {
    return {record<N>...};
}
const auto kActions = actions(std::make_integer_sequence<int, FAKES>());

void poll_action(CpuContext *c) {
    if (g_clip_polls > 0 && --g_clip_polls == 0) mem_wr16(c->DS, 0x0808, 0);
}

void start(CpuContext *c) {
    gh_reset(c);
    g_trace.clear();
    g_levels.clear();
    g_capped.clear();
    g_ranges.clear();
    g_phase.clear();
    g_clip_polls = 0;
    g_clips = true;
    for (int i = 0; i < FAKES; ++i)
        g_fake[i] = gh_fake(kFakes[i].seg, kFakes[i].off, kFakes[i].name, GH_RET_FAR, 0, -1, kActions[i]);
    gh_register("pro2");
    for (int w = 0; w < WORDS; ++w) {
        const uint16_t p = para(w);
        mem_wr16(c->DS, kWordAt[w], p);
        for (uint16_t o = 0; o < 0x400; o += 2) mem_wr16(p, o, 0);
        mem_wr16(p, 0x000C, w == K_PAGE ? 0 : DECOY_PAGE);
        // the palette buffer: every component 255, but one; the decoy's 17
        const bool pal = w == K_PAL_RIPPLE || w == K_PAL_MOSAIC;
        mem_wr16(p, 0x0012, pal ? pal_off(w) : DECOY_PAL_OFF);
        mem_wr16(p, 0x0014, PAL_SEG);
        mem_wr16(p, 0x0002, w == K_HANDLE ? HANDLE : w == K_HANDLE_LAST ? HANDLE_LAST : DECOY_HANDLE);
        // Sprite 0 of the table: 320 x 150 at PIX_SEG:0010h; the decoy 200 x 100 elsewhere.
        const bool sprites = w == K_SPRITES;
        mem_wr16(p, SPRITES + 0, sprites ? 320 : 200);
        mem_wr16(p, SPRITES + 2, sprites ? 150 : 100);
        mem_wr16(p, SPRITES + 7, sprites ? 0x0010 : 0x0BAD);
        mem_wr16(p, SPRITES + 9, PIX_SEG);
    }
    mem_wr16(c->DS, 0x0808, 0);  // no clip playing
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)i, 0xFF);
    mem_wr8(PAL_SEG, 5, RIPPLE_CAP);
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)(0x0800 + i), 0xFF);
    mem_wr8(PAL_SEG, 0x0800 + 5, MOSAIC_CAP);
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)(DECOY_PAL_OFF + i), DECOY_LEVEL);
    g_gh_poll_action = poll_action;
    g_gh_poll_every_point = true;  // the palette loops poll 768 times a frame
    g_gh_poll_limit = 1000000;
    rt_poll_countdown = 1;
}

std::string joined() {
    std::string s;
    for (auto &x : g_trace) s += (s.empty() ? "" : " ") + x;
    return s;
}

TEST(Pro2Scene, RippleSpeechMosaicAndFade) {
    CpuContext c;
    start(&c);
    gh_push_args(&c, {});
    gh_far_call(&c, 0x0000, 0x0225);
    EXPECT_EQ(c.SP, GH_STACK_TOP);

    std::string ripple;
    for (int s = 0; s < 180; ++s) ripple += " flip";
    std::string mosaic;
    for (int b = 5; b <= 99; ++b) mosaic += " mosaic(22," + std::to_string(b) + ",0) delay(100)";
    const std::string want = "clear2 addr(0) scenefile(2958," + std::to_string(c.DS) +
                             ",3,0) blit(0,22,#0)@AC00 blit(0,22,#2)@A800 delay(100) palfile(2970) clip(10)" +
                             ripple + " blit(0,22,#0)@A000 flip delay(1000) dosclose(9) delay(1000) blit(0,22,#0)@A000"
                             " blit(104,36,#1)@A000 flip clip(9) dosclose(9) delay(2000) clip(10) delay(3000)"
                             " pageclear(0) flip flip others(40960) addr(1) fmemcpy(7040,40960,16,24576,48000)" +
                             mosaic + " dosclose(7) fmemset(0,40960,0,64000) fade(1)";
    EXPECT_EQ(joined(), want);

    // The levels: 180 ripple frames rising from black to 64, then 95 mosaic
    // steps falling from 63 to 0.
    ASSERT_EQ(g_levels.size(), 275u);
    ASSERT_GE(g_capped.size(), 275u);
    EXPECT_EQ(g_ranges, std::vector<int>(275, 255)) << "every write sends colours 0 to 255";
    for (int f = 0; f < 180; ++f) {
        const int s = 179 - f, level = (11456 - 64 * s) / 179;
        EXPECT_EQ(g_levels[f], level > 255 ? 255 : level) << "ripple s = " << s;
        EXPECT_EQ(g_capped[f], level < RIPPLE_CAP ? level : RIPPLE_CAP) << "the smaller of the two";
    }
    EXPECT_EQ(g_levels[0], 0);
    EXPECT_EQ(g_levels[2], 0);
    EXPECT_EQ(g_levels[179 - 90], 31);
    EXPECT_EQ(g_levels[179], 64);
    for (int b = 5; b <= 99; ++b) {
        const int level = 63 - 64 * (b - 5) / 95;
        EXPECT_EQ(g_levels[180 + b - 5], level) << "block " << b;
        EXPECT_EQ(g_capped[180 + b - 5], level < MOSAIC_CAP ? level : MOSAIC_CAP) << "block " << b;
    }
    EXPECT_EQ(g_levels[180], 63);
    EXPECT_EQ(g_levels[181], 63);
    EXPECT_EQ(g_levels[274], 0);

    // The ripple phase: each frame after the first sees the value set after
    // the frame before it.
    ASSERT_EQ(g_phase.size(), 180u);
    for (int f = 1; f < 180; ++f) EXPECT_EQ(g_phase[f], 180 - f);
    EXPECT_EQ(mem_rd16(c.DS, 0x0042), 0);
    EXPECT_EQ(mem_rd16(c.DS, 0x0808), 0) << "every clip waited for";
    // the page was written through its own word only
    for (int w = 0; w < WORDS; ++w) {
        if (w != K_PAGE) {
            EXPECT_EQ(mem_rd16(para(w), 0x000C), DECOY_PAGE) << std::hex << kWordAt[w];
        }
    }
}

TEST(Pro2Scene, WithoutSpeechEveryWaitEndsAtOnce) {
    CpuContext c;
    start(&c);
    g_clips = false;  // the clip start starts nothing
    gh_push_args(&c, {});
    gh_far_call(&c, 0x0000, 0x0225);
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), std::string("dosclose(9)")), 2);
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), std::string("dosclose(7)")), 1);
}

// ---- the mosaic frame --------------------------------------------------------------------

constexpr uint8_t UNTOUCHED = 0xEE;
constexpr uint16_t WIDTH = 20, HEIGHT = 10, Y = 22;

uint8_t source(int row, int col) { return (uint8_t)(row * 16 + col % 16 + 1); }

TEST(Pro2Mosaic, BlocksTakeTheirTopLeftColourAndTheLastRowRunsOn) {
    const struct {
        uint16_t block;
        int rows;  // sprite rows written, from 0
    } cases[] = {{1, 10}, {2, 10}, {3, 12}, {4, 12}, {5, 10}, {10, 10}, {11, 11}, {99, 12}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "block " << k.block);
        CpuContext c;
        gh_reset(&c);
        crt_init();
        gh_fake_shim(CRT, 0x20A6, "_fmemset");
        gh_fake_shim(CRT, 0x2048, "_fmemcpy");
        gh_register("pro2");
        vga_set_mode13(&g_vga);
        const uint16_t table = rt_seg(TABLE);
        mem_wr16(table, SPRITES + 11 + 0, WIDTH);  // sprite 1
        mem_wr16(table, SPRITES + 11 + 2, HEIGHT);
        mem_wr16(table, SPRITES + 11 + 7, 0x0100);
        mem_wr16(table, SPRITES + 11 + 9, PIX_SEG);
        for (int r = 0; r < HEIGHT + 4; ++r)
            for (int x = 0; x < 320; ++x) mem_wr8(PIX_SEG, (uint16_t)(0x0100 + 320 * r + x), source(r, x));
        for (int r = 0; r < 40; ++r)
            for (int x = 0; x < 320; ++x) mem_wr8(0xA000, (uint16_t)(320 * (Y + r) + x), UNTOUCHED);

        gh_push_args(&c, {Y, k.block, 1});
        gh_far_call(&c, 0x0000, 0x00E9);

        const int filled = (WIDTH + k.block - 1) / k.block * k.block;  // whole blocks
        for (int r = 0; r < 16; ++r)
            for (int x = 0; x < 120; ++x) {
                const uint8_t got = mem_rd8(0xA000, (uint16_t)(320 * (Y + r) + x));
                if (r >= k.rows || x >= filled) {
                    ASSERT_EQ(got, UNTOUCHED) << "row " << r << " column " << x;
                } else {
                    const int top = r < HEIGHT ? r - r % k.block : (HEIGHT - 1) - (HEIGHT - 1) % k.block;
                    ASSERT_EQ(got, source(top, x - x % k.block)) << "row " << r << " column " << x;
                }
            }
        EXPECT_EQ(mem_rd8(0xA000, (uint16_t)(320 * (Y - 1))), 0) << "nothing above row y";
    }
}

TEST(Pro2Scenes, RegisteredUnderTheirNames) {
    CpuContext c;
    gh_reset(&c);
    gh_register("pro2");
    for (uint16_t off : {0x00E9, 0x0225}) gh_expect_registered("pro2", 0x0000, off);
}

}  // namespace
