// The bonus stage's shot and outcome cut-scenes on the guest harness:
// recording fakes at the FLI module, the voice clip start, the delay, the
// mode sets and the corner blitter; the real _fmemcpy and DAC routine. A
// frame fake spoils the game palette buffer, as an animation's colours
// would, so the restore has something to undo.
#include "tests/translated/bonus/bonus_fixture.h"

#include <cstring>

#include "machine/vga.h"

namespace {

using namespace bonus_test;

constexpr uint16_t MAIN = 0x014F;
constexpr uint16_t DATA = 0x2000;  // relative: palette, backup and clip table
constexpr uint16_t PALETTE = 0x0100, BACKUP = 0x0500, CLIP_TABLE = 0x0900;
constexpr uint16_t CLIP0_OFF = 0x0010, CLIP1_OFF = 0x0020, CLIP_SEG = 0x3456;
constexpr uint16_t GAME_DEST = 0xA400;

uint16_t g_open_result;
int g_open_fake;

uint8_t palette_byte(int i) { return (uint8_t)((i * 7 + 3) & 63); }

void spoil_palette(CpuContext *) {
    for (int i = 0; i < 768; ++i) mem_wr8(rt_seg(DATA), (uint16_t)(PALETTE + i), 0x77);
}

void open_action(CpuContext *) { g_gh_fakes[g_open_fake].ax = g_open_result; }

// The destination word as the scene under way reaches it.
uint16_t g_dest_word = 0x11F8;
std::vector<uint16_t> g_dest_at_corner;

void corner_action(CpuContext *) {
    g_dest_at_corner.push_back(mem_rd16(held(g_dest_word), B_DEST));
    ASSERT_FALSE(g_dest_at_corner.empty());
    EXPECT_EQ(g_dest_at_corner.back(), 0xA800);
}

void scene_fakes() {
    gh_fake(0x0E61, 0x1848, "clip", GH_RET_FAR);
    g_open_fake = gh_fake(0x0FFC, 0x000D, "open", GH_RET_FAR, 0, -1, open_action);
    gh_fake(0x0FED, 0x00E6, "frame", GH_RET_FAR, 0, -1, spoil_palette);
    gh_fake(0x0130, 0x0184, "wait", GH_RET_FAR);
    gh_fake(0x033E, 0x0130, "mode", GH_RET_FAR);
    gh_fake(0x129B, 0x2EDD, "setvideomode", GH_RET_FAR, 25);
    gh_fake(0x033E, 0x0032, "planar", GH_RET_FAR);
    gh_fake(0x1004, 0x000E, "close", GH_RET_FAR);
    gh_fake(BLIT, 0x045D, "corner", GH_RET_FAR, 0, -1, corner_action);
    gh_fake_shim(CRT, 0x242E, "_fmemcpy");
    fake_rand({});
}

void start_scene(CpuContext *c, uint16_t open_result = 7) {
    start(c, scene_fakes);
    g_dest_at_corner.clear();
    g_open_result = open_result;
    set_fv16(V_PALETTE, PALETTE);
    set_fv16(V_PALETTE + 2, rt_seg(DATA));
    set_fv16(V_BACKUP, BACKUP);
    set_fv16(V_BACKUP + 2, rt_seg(DATA));
    set_fv16(V_CLIPS, CLIP_TABLE);
    set_fv16(V_CLIPS + 2, rt_seg(DATA));
    mem_wr16(rt_seg(DATA), CLIP_TABLE, CLIP0_OFF);
    mem_wr16(rt_seg(DATA), CLIP_TABLE + 2, CLIP_SEG);
    mem_wr16(rt_seg(DATA), CLIP_TABLE + 4, CLIP1_OFF);
    mem_wr16(rt_seg(DATA), CLIP_TABLE + 6, CLIP_SEG);
    for (int i = 0; i < 768; ++i) mem_wr8(rt_seg(DATA), (uint16_t)(PALETTE + i), palette_byte(i));
    set_bv16(B_DEST, GAME_DEST);
    std::memset(g_vga.palette, 0, sizeof g_vga.palette);
}

// What one scene did: the animation it opened, its frames and waits, the
// frame numbers before which a clip started (-1: before the open), and the
// closing.
struct Played {
    uint16_t name;
    int frames, waits;
    std::vector<int> clips_before;
    std::vector<uint16_t> clip_offsets;
    bool closed;
};

Played played() {
    Played p{0, 0, 0, {}, {}, false};
    bool opened = false;
    for (int i = 0; i < g_gh_call_count; ++i) {
        const std::string n = call_name(i);
        const GhCall &call = g_gh_calls[i];
        if (n == "open") {
            opened = true;
            p.name = gh_arg(call, 0);
            EXPECT_EQ(gh_arg(call, 1), dgroup());
            EXPECT_EQ(gh_arg(call, 2), 0x30FE);
            EXPECT_EQ(gh_arg(call, 3), far_seg());
        } else if (n == "frame") {
            EXPECT_EQ(gh_arg(call, 0), g_open_result);
            ++p.frames;
        } else if (n == "wait") {
            ++p.waits;
        } else if (n == "clip") {
            p.clips_before.push_back(opened ? p.frames : -1);
            p.clip_offsets.push_back(gh_arg(call, 0));
            EXPECT_EQ(gh_arg(call, 1), CLIP_SEG);
        } else if (n == "close") {
            EXPECT_EQ(p.frames, p.waits);
            EXPECT_EQ(gh_arg(call, 0), g_open_result);
            p.closed = true;
        }
    }
    return p;
}

// The restore: the palette buffer back byte for byte, all 256 colours sent
// to the DAC from it, the four background pictures drawn on the page at
// A800h, the destination word back.
void expect_restored() {
    for (int i = 0; i < 768; ++i) ASSERT_EQ(mem_rd8(rt_seg(DATA), (uint16_t)(PALETTE + i)), palette_byte(i)) << i;
    for (int i = 0; i < 768; ++i) ASSERT_EQ(g_vga.palette[i / 3][i % 3], palette_byte(i)) << i;
    const auto draws = calls_of("corner");
    ASSERT_EQ(draws.size(), 4u);
    const uint16_t want[4][3] = {{21, 0, 20}, {22, 0, 13}, {5, 241, 22}, {9, 249, 118}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gh_arg(*draws[i], 0), want[i][1]);
        EXPECT_EQ(gh_arg(*draws[i], 1), want[i][2]);
        EXPECT_EQ(gh_arg(*draws[i], 2), sprite(want[i][0]));
        EXPECT_EQ(gh_arg(*draws[i], 3), far_seg());
    }
    EXPECT_EQ(bv16(B_DEST), GAME_DEST);
    const auto copies = calls_of("_fmemcpy");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(gh_arg(*copies[0], 0), BACKUP);   // backup <- palette
    EXPECT_EQ(gh_arg(*copies[0], 2), PALETTE);
    EXPECT_EQ(gh_arg(*copies[1], 0), PALETTE);  // palette <- backup
    EXPECT_EQ(gh_arg(*copies[1], 2), BACKUP);
    EXPECT_EQ(gh_arg(*copies[1], 4), 768);
}

}  // namespace

// The shot scene: the variant from the frame counter (a negative counter
// still picks one of the three), clip entry 1 before the open, waits of 100.
TEST(Jex2bShotScene, VariantFromTheFrameCounter) {
    TestPlace place;
    struct Case {
        int16_t counter;
        uint16_t name;
        int frames;
    };
    const Case cases[] = {{3, 0x11D2, 17}, {4, 0x11DC, 15}, {5, 0x11E6, 15}, {32766, 0x11D2, 17},
                          {-1, 0x11E6, 15}, {-2, 0x11DC, 15}, {-3, 0x11D2, 17}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.counter);
        CpuContext c;
        start_scene(&c);
        set_fv16(V_COUNTER, (uint16_t)k.counter);
        run(&c, MAIN, 0x025B);
        const Played p = played();
        EXPECT_EQ(p.name, k.name);
        EXPECT_EQ(p.frames, k.frames);
        EXPECT_EQ(p.waits, k.frames);
        EXPECT_EQ(p.clips_before, std::vector<int>{-1});
        EXPECT_EQ(p.clip_offsets, std::vector<uint16_t>{CLIP1_OFF});
        EXPECT_TRUE(p.closed);
        for (const GhCall *w : calls_of("wait")) EXPECT_EQ(gh_arg(*w, 0), 100);
        EXPECT_EQ(count_of("rand"), 0);
        EXPECT_EQ(only({"mode", "setvideomode", "clip", "open", "planar"}),
                  (std::vector<std::string>{"mode", "clip", "open", "planar"}));
        ASSERT_GE(calls_of("mode").size(), 1u);
        EXPECT_EQ(gh_arg(*calls_of("mode")[0], 0), 0x13);
        expect_restored();
    }
}

// The outcome scene: the miss animation without rand; a hit counted and one
// of the two hit animations by rand's parity; clip entry 0 at its frame;
// text mode, then _setvideomode(13h); waits of 120.
TEST(Jex2bOutcomeScene, HitOrMiss) {
    TestPlace place;
    struct Case {
        uint16_t sights;
        std::vector<uint16_t> rands;
        uint16_t name;
        int frames, clip_before;
        uint16_t hits;
    };
    const Case cases[] = {
        {0, {}, 0x120F, 21, 5, 40},
        {1, {4}, 0x11FA, 16, 7, 41},
        {0x8000, {7}, 0x1204, 13, 8, 41},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CpuContext c;
        start_scene(&c);
        g_rand_script = k.rands;
        set_dv16(D_SIGHTS, k.sights);
        set_dv16(D_HITS, 40);
        run(&c, MAIN, 0x043F);
        const Played p = played();
        EXPECT_EQ(p.name, k.name);
        EXPECT_EQ(p.frames, k.frames);
        EXPECT_EQ(p.waits, k.frames);
        EXPECT_EQ(p.clips_before, std::vector<int>{k.clip_before});
        EXPECT_EQ(p.clip_offsets, std::vector<uint16_t>{CLIP0_OFF});
        EXPECT_EQ(dv16(D_HITS), k.hits);
        EXPECT_EQ(count_of("rand"), (int)k.rands.size());
        for (const GhCall *w : calls_of("wait")) EXPECT_EQ(gh_arg(*w, 0), 120);
        EXPECT_EQ(only({"mode", "setvideomode", "open", "planar"}),
                  (std::vector<std::string>{"mode", "setvideomode", "open", "planar"}));
        ASSERT_GE(calls_of("mode").size(), 1u);
        EXPECT_EQ(gh_arg(*calls_of("mode")[0], 0), 3);
        ASSERT_GE(calls_of("setvideomode").size(), 1u);
        EXPECT_EQ(gh_arg(*calls_of("setvideomode")[0], 0), 0x13);
        EXPECT_TRUE(p.closed);
        expect_restored();
    }
}

// An animation that does not open: its failure code is the handle, the
// frames, waits and clip run all the same, nothing is closed, and the game
// screen comes back.
TEST(Jex2bScenes, MissingAnimation) {
    TestPlace place;
    for (uint16_t failure : {0xFFFD, 0xFFFB}) {
        for (uint16_t entry : {0x025B, 0x043F}) {
            SCOPED_TRACE(testing::Message() << std::hex << failure << " " << entry);
            CpuContext c;
            start_scene(&c, failure);
            set_fv16(V_COUNTER, 3);
            set_dv16(D_SIGHTS, 0);
            run(&c, MAIN, entry);
            const Played p = played();
            EXPECT_EQ(dv16(D_HANDLE), failure);
            EXPECT_EQ(p.frames, entry == 0x025B ? 17 : 21);
            EXPECT_EQ(p.waits, p.frames);
            EXPECT_EQ(p.clips_before.size(), 1u);
            EXPECT_FALSE(p.closed);
            expect_restored();
        }
    }
}

namespace {

// Each scene's DGROUP words and what it reaches through each: the shot
// scene's frame counter, palette pointer, backup pointer, clip table pointer
// and destination word; the outcome scene's palette pointer, its own backup
// pointer word, the clip table pointer and its own destination word.
const WordUses kShotWords = {
    {0x11F0, HOME_FAR, {{V_COUNTER, 2}}},
    {0x11F2, HOME_FAR, {{V_PALETTE, 4}}},
    {0x11F4, HOME_FAR, {{V_BACKUP, 4}}},
    {0x11F6, HOME_FAR, {{V_CLIPS, 4}}},
    {0x11F8, HOME_BLIT, {{B_DEST, 2}}},
};
const WordUses kOutcomeWords = {
    {0x11F2, HOME_FAR, {{V_PALETTE, 4}}},
    {0x121A, HOME_FAR, {{V_BACKUP, 4}}},
    {0x11F6, HOME_FAR, {{V_CLIPS, 4}}},
    {0x121C, HOME_BLIT, {{B_DEST, 2}}},
};

// One scene: the calls with their stack words, the palette buffer and the
// DAC afterwards, the handle and the hit count, the destination word at
// every picture, then every variable of every word. The counter 3 picks the
// first shot animation, where its decoy (-4) picks the third; the sights
// flag is set and rand even, so the outcome scene plays the first hit
// animation.
std::string scene_outcome(uint16_t entry, uint16_t dest_word, const WordUses &words, bool spread) {
    TestPlace place;
    CpuContext c;
    start_scene(&c);
    g_dest_word = dest_word;
    g_rand_script = {4};
    set_fv16(V_COUNTER, 3);
    set_dv16(D_SIGHTS, 1);
    set_dv16(D_HITS, 40);
    if (spread) spread_words(words);
    run(&c, MAIN, entry);
    if (spread) {
        EXPECT_TRUE(spread_decoys_kept(words)) << "a variable written through another word";
    }
    std::string s = call_log();
    for (int i = 0; i < 768; ++i) s.push_back((char)mem_rd8(rt_seg(DATA), (uint16_t)(PALETTE + i)));
    for (int i = 0; i < 768; ++i) s.push_back((char)g_vga.palette[i / 3][i % 3]);
    s += std::to_string(dv16(D_HANDLE)) + ";" + std::to_string(dv16(D_HITS)) + ";";
    for (uint16_t d : g_dest_at_corner) s += std::to_string(d) + "/";
    return s + word_vars(words, spread);
}

}  // namespace

// Every DGROUP word of each scene on a paragraph of its own, with the other
// words' variables as decoys on it: the scene runs as with every word on its
// program's paragraph.
TEST(Jex2bScenes, EveryVariableThroughItsOwnWord) {
    const struct {
        const char *name;
        uint16_t entry, dest_word;
        const WordUses *words;
    } kScenes[] = {{"shot", 0x025B, 0x11F8, &kShotWords}, {"outcome", 0x043F, 0x121C, &kOutcomeWords}};
    for (const auto &k : kScenes) {
        SCOPED_TRACE(k.name);
        const std::string plain = scene_outcome(k.entry, k.dest_word, *k.words, false);
        EXPECT_TRUE(scene_outcome(k.entry, k.dest_word, *k.words, true) == plain);
    }
}
