// The scenes of the third prologue part as call traces of recording fakes,
// with speech on (25) and off; the text step is the real one, drawing through
// a recording text routine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/platform.h"
#include "machine/poll.h"
#include "runtime/program_tables.h"
#include "tests/support/bounded_run.h"
#include "tests/support/guest_harness.h"
#include "translated/framework/wait_bound.h"
#include "tests/translated/prologue34/scene_fakes.h"

namespace {

// The last of the calls; a missing call fails the test instead of reading past the list.
template <typename T>
T last(const std::vector<T> &v) {
    return v.at(v.size() - 1);
}

constexpr uint16_t DGROUP = 0x10E2, FAR_SEG = 0x1081, CRT = 0x0765;
constexpr uint16_t ITEMS_SEG = 0x5000, ITEMS_OFF = 0x0100, LINES = 0x0800;

std::vector<const SceneCall *> calls(const char *name) { return scene_calls(name); }
// The first argument word of each call of `name`, in order.
std::vector<int> first_args(const char *name) {
    std::vector<int> v;
    for (const SceneCall *k : scene_calls(name)) v.push_back(scene_arg(k, 0));
    return v;
}
std::string trace(const char *skip = "") { return scene_trace(skip); }

uint16_t far_seg() { return rt_seg(FAR_SEG); }

// The callees of the scenes, as the program reaches them.
const SceneFakeRow kFakes[] = {
    {"clear", CRT, 0x2156, nullptr, false},
    {"clear2", CRT, 0x2E9A, nullptr, false},
    {"show", CRT, 0x20F8, nullptr, false},
    {"_fstrlen", CRT, 0x1B7A, nullptr, true},
    {"close", CRT, 0x1360, nullptr, false},
    {"delay", 0x05D7, 0x01A4, nullptr, false},
    {"fade", 0x02F4, 0x00E9, nullptr, false},
    {"open", 0x034E, 0x0006, nullptr, false},
    {"frame", 0x034E, 0x00E2, nullptr, false},
    {"shut", 0x034E, 0x004C, nullptr, false},
    {"window", 0x0000, 0x0FBE, nullptr, false},
    {"clip", 0x0000, 0x006F, scene_on_clip, false},
    {"clipb", 0x0000, 0x00A2, scene_on_clip, false},
    {"blitA", 0x0FC2, 0x0031, nullptr, false},
    {"blitC", 0x0FC2, 0x0364, nullptr, false},
    {"text", 0x0CB5, 0x00B0, nullptr, false},
    {"song", 0x05F7, 0x041A, nullptr, false},
    {"play", 0x0180, 0x007E, nullptr, false},
    {"release", 0x05F7, 0x03C0, nullptr, false},
};

// The DGROUP words a scene loads ES from, by role (0: the scene has none).
struct SceneWords {
    uint16_t dest, items_first, items, voice, x, y, handle, frame, song, clip_bottom;
};

// The text step's own words: the drawing destination of its show, and the
// cursor, which is the scene's cursor reached through other words.
constexpr uint16_t STEP_DEST = 0x1642, STEP_X = 0x1654, STEP_Y = 0x1652;

// Each word of the scene names a paragraph of its own (the text step's
// cursor words name the scene's cursor paragraphs) holding its variable;
// every other paragraph holds a decoy at the same offset: another buffer,
// frame buffer and item table, the other speech setting, a cursor far off,
// another handle, a clip edge no scene writes. Offset 0002h is the handle in
// the far data and the buffer's offset in the drawing library's block.
constexpr uint16_t BUF_OFF = 0x0000, BUF_SEG = 0x7000, FRAME_OFF = 0x0000, FRAME_SEG = 0x6000, HANDLE = 0x4321;
constexpr uint16_t DECOY = 0x0BAD, DECOY_CURSOR = 0x0DEC, DECOY_EDGE = 0x7777;
constexpr uint8_t SONG_BYTE = 0x55;
uint16_t g_paras[16], g_para_words[16];
int g_para_count;

uint16_t para_of(uint16_t word) {
    for (int i = 0; i < g_para_count; ++i)
        if (g_para_words[i] == word) return g_paras[i];
    return 0;
}

// The item table as each of the two item words names it: one table, spelt
// with another segment and offset per word.
uint16_t items_off(const SceneWords &w, uint16_t word) { return word == w.items_first ? ITEMS_OFF : (uint16_t)(ITEMS_OFF + 0x10); }
uint16_t items_seg(const SceneWords &w, uint16_t word) { return word == w.items_first ? ITEMS_SEG : (uint16_t)(ITEMS_SEG - 1); }

SceneWords g_words;

void prepare(CpuContext *c, uint8_t voice_driver, const SceneWords &w) {
    gh_reset(c);
    scene_fakes_reset();
    for (const SceneFakeRow &r : kFakes) r.shim ? scene_shim(r.name, r.seg, r.off) : scene_fake(r.name, r.seg, r.off, r.action);
    gh_register("pro3");
    c->DS = rt_seg(DGROUP);
    g_words = w;
    g_para_count = 0;
    for (uint16_t word : {w.dest, w.items_first, w.items, w.voice, w.x, w.y, w.handle, w.frame, w.song, w.clip_bottom,
                          STEP_DEST}) {
        if (word == 0 || para_of(word)) continue;
        g_para_words[g_para_count] = word;
        g_paras[g_para_count] = (uint16_t)(0x3000 + 0x70 * g_para_count);
        ++g_para_count;
    }
    for (int i = 0; i < g_para_count; ++i) {
        const uint16_t p = g_paras[i], word = g_para_words[i];
        mem_wr16(c->DS, word, p);
        for (uint16_t o = 0; o < 0x700; o += 2) mem_wr16(p, o, 0);
        const bool dest = word == w.dest || word == STEP_DEST;
        mem_wr16(p, 0x0002, dest ? BUF_OFF : word == w.handle ? HANDLE : DECOY);
        mem_wr16(p, 0x0004, dest ? BUF_SEG : DECOY);
        mem_wr16(p, 0x0010, DECOY_EDGE);
        const bool items = word == w.items_first || word == w.items;
        mem_wr16(p, 0x0046, items ? items_off(w, word) : DECOY);
        mem_wr16(p, 0x0048, items ? items_seg(w, word) : DECOY);
        mem_wr8(p, 0x0604, word == w.voice ? voice_driver : voice_driver == 25 ? 0 : 25);
        mem_wr16(p, 0x0538, word == w.x ? 0 : DECOY_CURSOR);
        mem_wr16(p, 0x0592, word == w.y ? 0 : DECOY_CURSOR);
        mem_wr16(p, 0x015A, word == w.frame ? FRAME_OFF : DECOY);
        mem_wr16(p, 0x015C, word == w.frame ? FRAME_SEG : DECOY);
        mem_wr8(p, 0x0537, SONG_BYTE);
    }
    // the text step's cursor words name the scene's cursor
    if (w.x) mem_wr16(c->DS, STEP_X, para_of(w.x));
    if (w.y) mem_wr16(c->DS, STEP_Y, para_of(w.y));
    mem_wr16(c->DS, 0x1650, far_seg());  // the text step's key word: no key down
    scene_model_start(c->DS, far_seg());
}

uint16_t var(uint16_t word, uint16_t off) { return mem_rd16(para_of(word), off); }

// No write went behind a word that does not name the variable.
void expect_decoys(uint16_t off, std::initializer_list<uint16_t> owners, uint16_t decoy, bool byte = false) {
    for (int i = 0; i < g_para_count; ++i) {
        bool own = false;
        for (uint16_t o : owners) own |= o == g_para_words[i];
        if (own) continue;
        EXPECT_EQ(byte ? mem_rd8(g_paras[i], off) : mem_rd16(g_paras[i], off), decoy)
            << std::hex << "offset " << off << " behind word " << g_para_words[i];
    }
}

// Every show copies the drawing buffer to the screen or the frame buffer into
// the drawing buffer; every clear clears one of them.
void expect_buffers() {
    for (const SceneCall *k : calls("show")) {
        if (scene_arg(k, 1) == 0xA000) {
            EXPECT_EQ(scene_arg(k, 2), BUF_OFF);
            EXPECT_EQ(scene_arg(k, 3), BUF_SEG);
        } else {
            EXPECT_EQ(scene_arg(k, 0), BUF_OFF);
            EXPECT_EQ(scene_arg(k, 1), BUF_SEG);
            EXPECT_EQ(scene_arg(k, 2), FRAME_OFF);
            EXPECT_EQ(scene_arg(k, 3), FRAME_SEG);
        }
    }
    for (const char *name : {"clear", "clear2"})
        for (const SceneCall *k : calls(name)) {
            const bool buf = scene_arg(k, 0) == BUF_OFF && scene_arg(k, 1) == BUF_SEG;
            const bool frame = scene_arg(k, 0) == FRAME_OFF && scene_arg(k, 1) == FRAME_SEG;
            const bool screen = scene_arg(k, 0) == 0 && scene_arg(k, 1) == 0xA000;
            EXPECT_TRUE(buf || frame || screen) << name << std::hex << " " << scene_arg(k, 0) << ":" << scene_arg(k, 1);
        }
    for (const SceneCall *k : calls("close")) EXPECT_EQ(scene_arg(k, 0), HANDLE);
}


void set_line(CpuContext *c, int i, const char *text) { scene_set_line(c->DS, LINES, i, text); }

void run(CpuContext *c, uint16_t off, uint16_t si) {
    c->SI = si;
    c->DI = 0x4D4D;
    c->BP = 0x5E5E;
    const uint16_t sp = c->SP;
    gh_far_call(c, 0x0000, off);
    EXPECT_EQ(c->SI, si);
    EXPECT_EQ(c->DI, 0x4D4D);
    EXPECT_EQ(c->BP, 0x5E5E);
    EXPECT_EQ(c->SP, (uint16_t)(sp));
}

// The item number of a blit's record, from its linear address: both item
// words name the same table.
uint16_t item_arg(const SceneCall *g) {
    const uint32_t at = ((uint32_t)scene_arg(g, 3) << 4) + scene_arg(g, 2);
    return (uint16_t)((at - (((uint32_t)ITEMS_SEG << 4) + ITEMS_OFF)) / 10);
}

// ---- scene 2 ------------------------------------------------------------------------

// dest, first items, items, voice, x, y, handle, frame buffer, song byte, clip bottom
const SceneWords kS2 = {0x1642, 0, 0, 0x1644, 0, 0, 0x1646, 0x1648, 0x1640, 0};

TEST(PrologueScenes3, Scene2ClipAtTheFifteenthFrame) {
    struct Case {
        uint8_t driver;
        uint16_t frames1;
        bool clip;
    };
    const Case cases[] = {{25, 14, false}, {25, 15, true}, {0, 15, false}, {15, 30, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.driver) << " " << k.frames1);
        CpuContext c;
        prepare(&c, k.driver, kS2);
        mem_wr16(c.DS, 0x01F6, 116);
        mem_wr16(c.DS, 0x01F8, 40);
        mem_wr16(c.DS, 0x0276, k.frames1);
        mem_wr16(c.DS, 0x0278, 2);
        run(&c, 0x0B48, 0x1234);
        std::string first = "song play clear fade open frame window show fade delay";
        for (int f = 1; f < k.frames1; ++f) first += std::string(k.clip && f == 14 ? " clipb" : "") + " frame window show delay";
        if (k.driver == 25) first += " close";
        first += " shut clear";
        std::string rest;
        for (int r = 0; r < 5; ++r) rest += " open frame window show delay frame window show delay shut";
        EXPECT_EQ(trace(), first + rest + " fade");
        ASSERT_GE(calls("song").size(), 1u);
        EXPECT_EQ(scene_arg(calls("song").at(0), 0), 2);
        EXPECT_EQ(calls("song").at(0)->stack[0], 0x0B5A);
        EXPECT_EQ(mem_rd8(para_of(0x1640), 0x0537), 0);
        expect_decoys(0x0537, {0x1640}, SONG_BYTE, true);
        expect_buffers();
        EXPECT_EQ(scene_clear_segs(), (std::vector<uint16_t>{BUF_SEG, FRAME_SEG}));
        EXPECT_EQ(calls("close").size(), k.driver == 25 ? 1u : 0u);
        if (k.clip) {
            ASSERT_GE(calls("clipb").size(), 1u);
            EXPECT_EQ(scene_arg(calls("clipb").at(0), 0), 0);
        }
        for (const SceneCall *o : calls("open")) EXPECT_EQ(scene_arg(o, 1), c.DS);
        ASSERT_GE(calls("open").size(), 2u);
        EXPECT_EQ(scene_arg(calls("open").at(0), 0), 0x00A3);
        EXPECT_EQ(scene_arg(calls("open").at(1), 0), 0x00B0);
        ASSERT_GE(calls("delay").size(), 1u);
        EXPECT_EQ(scene_arg(calls("delay").at(0), 0), 116);
        EXPECT_EQ(scene_arg(last(calls("delay")), 0), 40);
        // The first animation waits its own word before and in each of its
        // passes, each of the five others the second word before and in its one.
        std::vector<int> waits(k.frames1, 116);
        waits.insert(waits.end(), 10, 40);
        EXPECT_EQ(first_args("delay"), waits);
    }
}

TEST(PrologueScenes3, Scene2FrameCountsZeroAndOneShowOneFrame) {
    for (uint16_t n : {0, 1}) {
        SCOPED_TRACE(n);
        CpuContext c;
        prepare(&c, 0, kS2);
        mem_wr16(c.DS, 0x0276, n);
        mem_wr16(c.DS, 0x0278, n);
        run(&c, 0x0B48, 2);
        EXPECT_EQ(calls("frame").size(), 6u);
        EXPECT_EQ(calls("open").size(), 6u);
        EXPECT_EQ(calls("shut").size(), 6u);
    }
}

// ---- scenes 3 and 5: the flapping mouth -----------------------------------------

// Per typed character: whether the mouth was drawn, from the blit sequence
// (the portrait, then the mouth or not).
std::string mouths(uint16_t portrait) {
    std::string s;
    for (const SceneCall *g : calls("blitC")) {
        if (item_arg(g) == portrait)
            s += "-";
        else if (!s.empty())
            s.back() = 'M';
    }
    return s;
}

const SceneWords kS3 = {0x15F8, 0x15FA, 0x1602, 0x15FC, 0x15FE, 0x1600, 0x1604, 0, 0, 0};

TEST(PrologueScenes3, Scene3MouthAndLine) {
    for (uint8_t driver : {25, 0}) {
        SCOPED_TRACE(int(driver));
        CpuContext c;
        prepare(&c, driver, kS3);
        set_line(&c, 0, "abcdefghijklmnopqrst");
        run(&c, 0x011C, 3);
        // the first draw, then one portrait per character
        const std::string m = mouths(1);
        EXPECT_EQ(m, "-MM--M-M-M--MM---M---");
        EXPECT_EQ(calls("text").size(), 20u);
        EXPECT_EQ(var(0x15FE, 0x0538), 100 + 8 * 20);
        EXPECT_EQ(var(0x1600, 0x0592), 170);
        expect_decoys(0x0538, {0x15FE}, DECOY_CURSOR);
        expect_decoys(0x0592, {0x1600}, DECOY_CURSOR);
        expect_buffers();
        // the first draw takes the table through 15FAh, the typing loop through 1602h
        const auto blits = calls("blitC");
        ASSERT_FALSE(blits.empty());
        EXPECT_EQ(scene_arg(blits[0], 3), items_seg(kS3, 0x15FA));
        for (size_t i = 1; i < blits.size(); ++i) EXPECT_EQ(scene_arg(blits[i], 3), items_seg(kS3, 0x1602)) << i;
        EXPECT_EQ(mem_rd16(c.DS, 0x0044), 20);
        const SceneCall *mouth = nullptr;
        for (const SceneCall *g : calls("blitC"))
            if (item_arg(g) == 2) mouth = g;
        ASSERT_NE(mouth, nullptr);
        EXPECT_EQ(scene_arg(mouth, 0), 135);
        EXPECT_EQ(scene_arg(mouth, 1), 115);
        EXPECT_EQ(calls("close").size(), driver == 25 ? 1u : 0u);
        EXPECT_EQ(trace(" blitC text delay show _fstrlen "), driver == 25 ? "clear clear2 fade clip close fade" : "clear clear2 fade fade");
        EXPECT_EQ(first_args("clip"), driver == 25 ? std::vector<int>{0} : std::vector<int>{});
        std::vector<int> waits = {1000};
        for (int i = 0; i < 20; ++i) waits.insert(waits.end(), {200, 150});  // the typing routine's, then the scene's
        waits.push_back(1000);
        EXPECT_EQ(first_args("delay"), waits);
    }
}

TEST(PrologueScenes3, Scene3EmptyAndHangulLines) {
    struct Case {
        const char *line;
        size_t passes;
        uint16_t x, index;
    };
    const Case cases[] = {{"", 0, 100, 0}, {"\xB0\xA1z", 2, 100 + 16 + 8, 3}, {"z\xB0", 2, 100 + 8 + 16, 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::strlen(k.line));
        CpuContext c;
        prepare(&c, 0, kS3);
        set_line(&c, 0, k.line);
        run(&c, 0x011C, 3);
        EXPECT_EQ(calls("text").size(), k.passes);
        EXPECT_EQ(mouths(1).size(), 1 + k.passes);
        EXPECT_EQ(var(0x15FE, 0x0538), k.x);
        EXPECT_EQ(mem_rd16(c.DS, 0x0044), k.index);
    }
}

const SceneWords kS5 = {0x15F8, 0, 0x1602, 0x15FC, 0x1606, 0x1600, 0x1608, 0, 0, 0};

TEST(PrologueScenes3, Scene5MouthOverBothLines) {
    // Speech on with a clip that ends while the lines are typed, or only
    // long after (the scene waits for it before the close); speech off: no
    // clip, no wait (not even on a status word left set), no close.
    struct Case {
        uint8_t driver;
        int clip_polls;
        uint16_t status;  // the voice status word on entry
    } const cases[] = {{25, 3, 0}, {25, 400, 0}, {0, 3, 0}, {0, 3, 0xFFFF}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "driver " << int(k.driver) << ", clip of " << k.clip_polls
                                        << " polls, status " << k.status);
        const bool voice = k.driver == 25;
        CpuContext c;
        prepare(&c, k.driver, kS5);
        set_line(&c, 2, "abcdefghijk");
        set_line(&c, 3, "lmnopqrst");
        mem_wr16(c.DS, 0x0CB0, k.status);
        g_scene_clip_length = k.clip_polls;
        g_platform.opts.headless = 1;  // a wait that never ends meets its bound
        testing::internal::CaptureStderr();
        run(&c, 0x0330, 5);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(mouths(3), "---M-M-M--MM---M---MM");
        EXPECT_EQ(var(0x1606, 0x0538), 95 + 8 * 9);
        EXPECT_EQ(var(0x1600, 0x0592), 181);
        expect_decoys(0x0538, {0x1606}, DECOY_CURSOR);
        expect_decoys(0x0592, {0x1600}, DECOY_CURSOR);
        expect_buffers();
        for (const SceneCall *b : calls("blitC")) EXPECT_EQ(scene_arg(b, 3), items_seg(kS5, 0x1602));
        const auto texts = calls("text");
        ASSERT_EQ(texts.size(), 20u);
        EXPECT_EQ(scene_arg(texts[0], 1), 165);
        EXPECT_EQ(scene_arg(texts[11], 1), 181);
        EXPECT_EQ(scene_arg(texts[11], 0), 95);
        EXPECT_EQ(mem_rd16(c.DS, 0x0CB0), voice ? 0 : k.status);  // waited for the clip before the close
        EXPECT_EQ(trace(" blitC text delay show _fstrlen "), voice ? "clear clear2 clip close fade" : "clear clear2 fade");
        if (voice) {
            ASSERT_GE(calls("clip").size(), 1u);
            EXPECT_EQ(scene_arg(calls("clip").at(0), 0), 2);
        }
        std::vector<uint16_t> waits;
        for (const SceneCall *d : calls("delay")) waits.push_back(scene_arg(d, 0));
        std::vector<uint16_t> want = {100, 1000};
        for (int i = 0; i < 20; ++i) want.insert(want.end(), {200, 150});  // the typing routine's, then the scene's
        want.push_back(1000);
        EXPECT_EQ(waits, want);
        // no bank release: scene 6 still draws from the table
        EXPECT_EQ(calls("release").size(), 0u);
    }
}

// ---- scene 6 ------------------------------------------------------------------------

const SceneWords kS6 = {0x15F8, 0, 0x1602, 0x15FC, 0x160C, 0x1600, 0x160E, 0, 0, 0x160A};

// The clip's bottom edge behind the scene's clip word, as each picture draw
// and each caption draw met it.
std::vector<uint16_t> g_picture_bottoms, g_caption_bottoms;
void note_picture_bottom(CpuContext *) { g_picture_bottoms.push_back(var(g_words.clip_bottom, 0x0010)); }
void note_caption_bottom(CpuContext *) { g_caption_bottoms.push_back(var(g_words.clip_bottom, 0x0010)); }
void note_bottoms_at(const char *name, void (*note)(CpuContext *)) {
    for (SceneCallee &e : g_scene_callees)
        if (std::strcmp(e.name, name) == 0) e.action = note;
}

// The picture is drawn clipped at row 145, above the caption, in every pass;
// the caption over the whole screen (200).
TEST(PrologueScenes3, Scene6TremblesByTheByteCount) {
    CpuContext c;
    prepare(&c, 0, kS6);
    set_line(&c, 4, "ab\xB0\xA1" "cd");
    g_picture_bottoms.clear();
    g_caption_bottoms.clear();
    note_bottoms_at("blitA", note_picture_bottom);
    note_bottoms_at("text", note_caption_bottom);
    run(&c, 0x0695, 6);
    EXPECT_EQ(g_picture_bottoms, std::vector<uint16_t>(7, 145));
    EXPECT_EQ(g_caption_bottoms, std::vector<uint16_t>(6, 200));
    const auto blits = calls("blitA");
    ASSERT_EQ(blits.size(), 7u);
    const uint16_t ys[] = {100, 101, 104, 100, 101, 104, 100};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(scene_arg(blits[i], 0), 160);
        EXPECT_EQ(scene_arg(blits[i], 1), ys[i]) << i;
        EXPECT_EQ(item_arg(blits[i]), 5);
    }
    const auto texts = calls("text");
    ASSERT_EQ(texts.size(), 6u);
    for (const SceneCall *t : texts) {
        EXPECT_EQ(scene_arg(t, 0), 95);
        EXPECT_EQ(scene_arg(t, 1), 165);
        EXPECT_EQ(scene_arg(t, 2), 223);
        EXPECT_EQ(scene_arg(t, 3), LINES + 4 * 64);
    }
    EXPECT_EQ(var(0x160A, 0x0010), 200);
    expect_decoys(0x0010, {0x160A}, DECOY_EDGE);
    expect_decoys(0x0538, {0x160C}, DECOY_CURSOR);
    EXPECT_EQ(var(0x1600, 0x0592), 165);
    expect_decoys(0x0592, {0x1600}, DECOY_CURSOR);
    expect_buffers();
    EXPECT_EQ(mem_rd16(c.DS, 0x0044), 6);
    EXPECT_EQ(calls("clear").size(), 1u + 6u);
    EXPECT_EQ(calls("clear2").size(), 2u);
}

TEST(PrologueScenes3, Scene6ClosesThenWaits) {
    // Speech on with a clip that ends during the passes or only long after
    // them (the scene waits for it after the close); speech off: no clip, no
    // close, no wait.
    struct Case {
        uint8_t driver;
        int clip_polls;
    } const cases[] = {{25, 2}, {25, 400}, {0, 2}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "driver " << int(k.driver) << ", clip of " << k.clip_polls << " polls");
        const bool voice = k.driver == 25;
        CpuContext c;
        prepare(&c, k.driver, kS6);
        set_line(&c, 4, "x");
        g_scene_clip_length = k.clip_polls;
        run(&c, 0x0695, 6);
        EXPECT_EQ(trace(" blitA text delay show _fstrlen clear clear2 "), voice ? "fade clip close fade" : "fade fade");
        if (voice) {
            ASSERT_GE(calls("clip").size(), 1u);
            EXPECT_EQ(scene_arg(calls("clip").at(0), 0), 3);
        }
        EXPECT_EQ(mem_rd16(c.DS, 0x0CB0), 0);
        std::vector<uint16_t> waits;
        for (const SceneCall *d : calls("delay")) waits.push_back(scene_arg(d, 0));
        EXPECT_EQ(waits, (std::vector<uint16_t>{1000, 300, 1000}));
        expect_buffers();  // the close of the handle behind 160Eh
    }
}

// ---- scene 4 and the bound ----------------------------------------------------------

const SceneWords kS4 = {0x1642, 0, 0, 0x164A, 0, 0, 0x164C, 0x164E, 0, 0};

TEST(PrologueScenes3, Scene4WindowedThenFull) {
    for (uint8_t driver : {25, 0}) {
        SCOPED_TRACE(int(driver));
        CpuContext c;
        prepare(&c, driver, kS4);
        mem_wr16(c.DS, 0x027A, 2);
        mem_wr16(c.DS, 0x027C, 2);
        mem_wr16(c.DS, 0x01FA, 61);
        mem_wr16(c.DS, 0x01FC, 83);
        g_scene_clip_length = 5;
        run(&c, 0x0D51, 4);
        // Each animation's own delay word, before and in its one pass.
        EXPECT_EQ(first_args("delay"), (std::vector<int>{61, 61, 83, 83}));
        const std::string voice_start = driver == 25 ? " clip" : "", voice_end = driver == 25 ? " close" : "";
        EXPECT_EQ(trace(), "clear clear2" + voice_start +
                               " open frame window show fade delay frame window show delay" + voice_end +
                               " shut clear fade open frame show show fade delay frame show show delay shut clear");
        EXPECT_EQ(mem_rd16(c.DS, 0x0CB0), 0);
        if (driver == 25) {
            ASSERT_GE(calls("clip").size(), 1u);
            EXPECT_EQ(scene_arg(calls("clip").at(0), 0), 1);
        }
        EXPECT_EQ(first_args("open"), (std::vector<int>{0x00BD, 0x00CA}));
        expect_buffers();
        EXPECT_EQ(scene_clear_segs(), (std::vector<uint16_t>{0xA000, BUF_SEG, FRAME_SEG, FRAME_SEG}));
    }
}

// Each scene's fades by their modes, and every portrait and mouth blit at
// its place: the figures of each scene's script, with speech on.
TEST(PrologueScenes3, FadeModesAndPicturePlacesOfEachScene) {
    struct Place {
        uint16_t item;
        int x, y, mirror;
    };
    const struct {
        int scene;
        uint16_t entry, si;
        const SceneWords *words;
        std::vector<int> fades;
        std::vector<Place> places;  // every blitC of the item at its place
    } kScenes[] = {
        {2, 0x0B48, 2, &kS2, {1, 0, 1}, {}},
        {3, 0x011C, 3, &kS3, {0, 1}, {{1, 66, 22, 0}, {2, 135, 115, 0}}},
        {4, 0x0D51, 4, &kS4, {0, 1, 0}, {}},
        {5, 0x0330, 5, &kS5, {1}, {{3, 66, 22, 0}, {4, 151, 117, 0}}},
        {6, 0x0695, 6, &kS6, {0, 1}, {}},
    };
    for (const auto &k : kScenes) {
        SCOPED_TRACE(testing::Message() << "scene " << k.scene);
        CpuContext c;
        prepare(&c, 25, *k.words);
        mem_wr16(c.DS, 0x0276, 2);  // scene 2's frame counts and delays
        mem_wr16(c.DS, 0x0278, 2);
        mem_wr16(c.DS, 0x01F6, 116);
        mem_wr16(c.DS, 0x01F8, 40);
        mem_wr16(c.DS, 0x027A, 2);  // scene 4's
        mem_wr16(c.DS, 0x027C, 0);
        for (int i = 0; i < 5; ++i) set_line(&c, i, "abcdefghijk");
        run(&c, k.entry, k.si);
        std::vector<int> fades;
        for (const SceneCall *f : calls("fade")) fades.push_back(scene_arg(f, 0));
        EXPECT_EQ(fades, k.fades);
        std::vector<int> seen(k.places.size());
        for (const SceneCall *b : calls("blitC")) {
            const std::vector<int> got = {(int16_t)scene_arg(b, 0), (int16_t)scene_arg(b, 1), scene_arg(b, 4)};
            bool known = false;
            for (size_t i = 0; i < k.places.size(); ++i) {
                const Place &w = k.places[i];
                if (item_arg(b) != w.item) continue;
                known = true;
                ++seen[i];
                EXPECT_EQ(got, (std::vector<int>{w.x, w.y, w.mirror})) << "item " << w.item;
            }
            EXPECT_TRUE(known) << "item " << item_arg(b);
        }
        for (size_t i = 0; i < k.places.size(); ++i) EXPECT_GT(seen[i], 0) << "item " << k.places[i].item;
    }
}

// The wait for the clip's end only reads the clip's status, so it reaches
// the poll at its next pass although the countdown never runs out by
// itself: scene 4 as above with a clip of 50 polls. With the plain countdown
// each poll would cost 2^31 passes (the child's time bound ends it).
TEST(PrologueScenes3, TheClipWaitReachesEachPollAtItsNextPass) {
    const std::string text = run_bounded_text([] {
        CpuContext c;
        prepare(&c, 25, kS4);
        gh_poll_only_waiting();
        mem_wr16(c.DS, 0x027A, 2);
        mem_wr16(c.DS, 0x027C, 0);
        g_scene_clip_length = 50;
        run(&c, 0x0D51, 4);
        return trace() + "; status " + std::to_string(mem_rd16(c.DS, 0x0CB0)) + ", " +
               std::to_string(g_gh_poll_count) + " polls";
    });
    EXPECT_EQ(text, "clear clear2 clip open frame window show fade delay frame window show delay close shut clear fade "
                      "open frame show show fade delay shut clear; status 0, 50 polls");
}

TEST(PrologueScenes3, ClipThatNeverEndsStopsAtTheBound) {
    CpuContext c;
    prepare(&c, 25, kS4);
    mem_wr16(c.DS, 0x027A, 1);
    mem_wr16(c.DS, 0x027C, 1);
    g_scene_clip_length = -1;
    g_platform.opts.headless = 1;
    testing::internal::CaptureStderr();
    run(&c, 0x0D51, 4);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "do2: voice clip did not end within 10 minutes; going on\n");
    EXPECT_EQ(mem_rd16(c.DS, 0x0CB0), 0xFFFF);
    // The test's clock moves a second per poll, and each poll counts at most
    // one frame period towards the 10 minutes.
    const double checks = (double)WAIT_BOUND_US / POLL_FRAME_PERIOD_US;
    EXPECT_GE(g_scene_clock / 1000000.0, checks);
    EXPECT_LE(g_scene_clock / 1000000.0, checks + 3);
    EXPECT_EQ(calls("close").size(), 1u);
    EXPECT_EQ(calls("open").size(), 2u);
}

TEST(PrologueScenes3, Registered) {
    for (uint16_t off : {0x0B48, 0x011C, 0x0D51, 0x0330, 0x0695}) gh_expect_program_registers("pro3", 0, off);
}

}  // namespace
