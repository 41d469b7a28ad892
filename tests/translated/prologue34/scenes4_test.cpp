// The scenes of the fourth prologue part as call traces of recording fakes,
// with speech off (0), on from files (25) and from memory (15); the real rand
// shim from its program-start state, the real text step drawing through a
// recording text routine.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_mem.h"
#include "machine/platform.h"
#include "machine/poll.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/prologue34/scene_fakes.h"

namespace {

// The last of the calls; a missing call fails the test instead of reading past the list.
template <typename T>
T last(const std::vector<T> &v) {
    return v.at(v.size() - 1);
}

constexpr uint16_t DGROUP = 0x1301, FAR_SEG = 0x12A0, DRAWLIB = 0x11E1, CRT = 0x0981;
constexpr uint16_t ITEMS_SEG = 0x5000, ITEMS_OFF = 0x0100, LINES = 0x0800;

// DGROUP words that hold the far data paragraph, and those that hold the
// drawing library's.
const uint16_t kFarWords[] = {0x1608, 0x1612, 0x1634, 0x1636, 0x1642, 0x1644, 0x1646, 0x164C, 0x164E, 0x1650,
                              0x1652, 0x1654, 0x166A, 0x166C, 0x166E, 0x1670, 0x1672, 0x1674, 0x1676, 0x1678,
                              0x167A, 0x167C, 0x167E, 0x1680, 0x16C0, 0x16D2};
const uint16_t kDrawWords[] = {0x15FC, 0x1628, 0x1648, 0x164A};

std::vector<const SceneCall *> calls(const char *name) { return scene_calls(name); }
// The first argument word of each call of `name`, in order.
std::vector<int> first_args(const char *name) {
    std::vector<int> v;
    for (const SceneCall *k : scene_calls(name)) v.push_back(scene_arg(k, 0));
    return v;
}
std::string trace(const char *skip = "") { return scene_trace(skip); }
uint16_t far_seg() { return rt_seg(FAR_SEG); }
// The item number of a blit's record, from its linear address: both item
// words name the same table.
uint16_t item_arg(const SceneCall *g) {
    const uint32_t at = ((uint32_t)scene_arg(g, 3) << 4) + scene_arg(g, 2);
    return (uint16_t)((at - (((uint32_t)ITEMS_SEG << 4) + ITEMS_OFF)) / 10);
}

// The words scenes 7, 9, 12 and 14 to 18, 19, 20 and 21 reach their variables
// through, by the variable each reaches. With `g_own_paragraphs` every one of
// them names a paragraph of its own holding its variables; every other
// paragraph holds a decoy at the same offsets: another buffer, frame buffer,
// item table, palette and clip buffer, another handle, the other speech
// setting, a clip edge and a song byte no scene writes, the song stopped.
// One buffer, item table and frame buffer are spelt apart per word. The
// text step's cursor words name the paragraph of the cursor the scene placed
// for the line being typed, since the text step moves that cursor on. Which
// word each access of scenes 8 and 10, 11 and 13 goes through is not known
// here: their tests keep every word on the far data or the drawing library's
// paragraph.
struct Spelt {
    uint16_t word, off, seg;
};
constexpr uint16_t BUF_SEG = 0x7000, FRAME_SEG = 0x6000, PAL_OFF = 0x0300, PAL_SEG = 0x4000;
constexpr uint16_t DECOY = 0x0BAD, DECOY_EDGE = 0x7777;
constexpr uint8_t SONG_BYTE = 0x55;
const Spelt kBuffers[] = {{0x15FC, 0x0000, BUF_SEG}, {0x164A, 0x0010, BUF_SEG - 1}};
const Spelt kItems[] = {{0x1642, ITEMS_OFF, ITEMS_SEG}, {0x16D2, ITEMS_OFF + 0x10, ITEMS_SEG - 1}};
const Spelt kFrames[] = {{0x1652, 0x0000, FRAME_SEG}, {0x1670, 0x0010, FRAME_SEG - 1}};
const uint16_t kHandleWords[] = {0x1612, 0x1650, 0x166E, 0x1676};
const uint16_t kPlayingWords[] = {0x1634, 0x1644, 0x1678};
const uint16_t kSongByteWords[] = {0x16C0, 0x1636, 0x1646};
const uint16_t kDriverWords[] = {0x1608, 0x164C};
constexpr uint16_t W_TOP = 0x1628, W_BOTTOM = 0x1648, W_PALETTE = 0x164E, W_VOICE_BUFFER = 0x1654;
const uint16_t kCursorX[] = {0x166A, 0x1672, 0x1680}, kCursorY[] = {0x166C, 0x1674, 0x167E};

bool g_own_paragraphs;
std::vector<std::pair<uint16_t, uint16_t>> g_paras;  // word, paragraph

uint16_t para_of(uint16_t word) {
    for (const auto &p : g_paras)
        if (p.first == word) return p.second;
    return 0;
}
template <size_t N>
bool in(const uint16_t (&ws)[N], uint16_t w) {
    for (uint16_t x : ws)
        if (x == w) return true;
    return false;
}
template <size_t N>
const Spelt *spelt(const Spelt (&ss)[N], uint16_t w) {
    for (const Spelt &x : ss)
        if (x.word == w) return &x;
    return nullptr;
}
const Spelt &buffer_of(uint16_t w) { return *spelt(kBuffers, w); }
uint16_t var16(uint16_t word, uint16_t off) { return mem_rd16(para_of(word), off); }
uint8_t var8(uint16_t word, uint16_t off) { return mem_rd8(para_of(word), off); }
const Spelt &frame_of(uint16_t w) { return *spelt(kFrames, w); }

// The handle behind each handle word: one per word, so that a close through
// another word shows.
uint16_t handle_of(uint16_t w) {
    for (size_t i = 0; i < sizeof kHandleWords / sizeof kHandleWords[0]; ++i)
        if (kHandleWords[i] == w) return (uint16_t)(0x4321 + i);
    return DECOY;
}

// The speech setting behind the driver word the scene under test reads
// (g_driver_word; 0: both), the other setting behind every other word.
uint16_t g_driver_word;
void put_driver(uint8_t v) {
    for (const auto &p : g_paras) {
        const bool own = g_driver_word ? p.first == g_driver_word : in(kDriverWords, p.first);
        mem_wr8(p.second, 0x0604, own ? v : v ? 0 : 25);
    }
    mem_wr8(rt_seg(FAR_SEG), 0x0604, v);
}
// The scene under test reads the speech setting through `w` only.
void driver_word(uint16_t w) {
    g_driver_word = w;
    put_driver(var8(w, 0x0604));
}

void own_paragraphs(CpuContext *c, uint8_t voice_driver) {
    g_paras.clear();
    g_driver_word = 0;
    std::vector<uint16_t> words(std::begin(kFarWords), std::end(kFarWords));
    words.insert(words.end(), std::begin(kDrawWords), std::end(kDrawWords));
    uint16_t next = 0x3000;
    for (uint16_t w : words) {
        if (w == 0x167A || w == 0x167C) continue;  // the window copy's and the text step's: not the scenes'
        uint16_t p = 0;
        // the text step's cursor words name line 34's cursor (scene 20 moves
        // them on to line 35's at its third animation)
        if (w == 0x1680 && para_of(0x166A)) p = para_of(0x166A);
        if (w == 0x167E && para_of(0x166C)) p = para_of(0x166C);
        if (!p) {
            p = next;
            next = (uint16_t)(next + 0x70);
        }
        g_paras.push_back({w, p});
        mem_wr16(c->DS, w, p);
    }
    for (const auto &pw : g_paras) {
        const uint16_t w = pw.first, p = pw.second;
        if (w == 0x1680 || w == 0x167E) continue;
        for (uint16_t o = 0; o < 0x700; o += 2) mem_wr16(p, o, 0);
        const Spelt *b = spelt(kBuffers, w), *it = spelt(kItems, w), *f = spelt(kFrames, w);
        mem_wr16(p, 0x0002, b ? b->off : handle_of(w));
        mem_wr16(p, 0x0004, b ? b->seg : DECOY);
        mem_wr16(p, 0x000E, DECOY_EDGE);
        mem_wr16(p, 0x0010, DECOY_EDGE);
        mem_wr8(p, 0x001A, in(kPlayingWords, w) ? 1 : 0);
        mem_wr8(p, 0x0537, SONG_BYTE);
        mem_wr16(p, 0x0046, it ? it->off : DECOY);
        mem_wr16(p, 0x0048, it ? it->seg : DECOY);
        mem_wr16(p, 0x0026, w == W_PALETTE ? PAL_OFF : DECOY);
        mem_wr16(p, 0x0028, w == W_PALETTE ? PAL_SEG : DECOY);
        mem_wr16(p, 0x015A, f ? f->off : DECOY);
        mem_wr16(p, 0x015C, f ? f->seg : DECOY);
        mem_wr16(p, 0x0110, DECOY);
        mem_wr16(p, 0x0112, DECOY);
        mem_wr16(p, 0x0538, in(kCursorX, w) ? 0 : 0x0DEC);
        mem_wr16(p, 0x0592, in(kCursorY, w) ? 0 : 0x0DEC);
    }
    // the words the scenes do not name stay on the far data paragraph
    for (uint16_t w : {0x167A, 0x167C}) mem_wr16(c->DS, w, rt_seg(FAR_SEG));
    put_driver(voice_driver);
    for (uint16_t w : kPlayingWords) g_scene_playing_paras.push_back(para_of(w));
}


// No write went behind a word that does not name the variable.
void expect_decoys(uint16_t off, std::initializer_list<uint16_t> owners, uint16_t decoy, bool byte = false) {
    if (!g_own_paragraphs) return;
    for (const auto &pw : g_paras) {
        bool own = false;
        for (uint16_t o : owners) own |= o == pw.first;
        if (own || in(kCursorX, pw.first) || in(kCursorY, pw.first)) continue;
        EXPECT_EQ(byte ? mem_rd8(pw.second, off) : mem_rd16(pw.second, off), decoy)
            << std::hex << "offset " << off << " behind word " << pw.first;
    }
}

void alloc_fails(CpuContext *c) { c->DX = 0; }

// Fakes a test registers ahead of the common ones.
void (*g_first_fakes)() = nullptr;

// The callees of the scenes, as the program reaches them.
const SceneFakeRow kFakes[] = {
    {"clear", CRT, 0x2150, nullptr, false},
    {"clear2", CRT, 0x2ECA, nullptr, false},
    {"show", CRT, 0x20F2, nullptr, false},
    {"_fstrlen", CRT, 0x1B74, nullptr, true},
    {"rand", CRT, 0x220E, nullptr, true},
    {"close", CRT, 0x135A, nullptr, false},
    {"fmalloc", CRT, 0x1832, alloc_fails, false},
    {"puts", CRT, 0x092C, nullptr, false},
    {"delay", 0x0808, 0x01A4, nullptr, false},
    {"delay2", 0x0808, 0x023B, nullptr, false},
    {"fade", 0x0504, 0x00F5, nullptr, false},
    {"palfile", 0x0504, 0x051F, nullptr, false},
    {"dac", 0x0504, 0x000E, nullptr, false},
    {"open", 0x055F, 0x0002, nullptr, false},
    {"frame", 0x055F, 0x00DE, nullptr, false},
    {"shut", 0x055F, 0x0048, nullptr, false},
    {"window", 0x0000, 0x2E67, nullptr, false},
    {"text", 0x0ED4, 0x00B0, nullptr, false},
    {"blitA", 0x11E1, 0x0031, nullptr, false},
    {"blitC", 0x11E1, 0x0364, nullptr, false},
    {"clip", 0x0000, 0x006F, scene_on_clip, false},
    {"clipb", 0x0000, 0x00A2, scene_on_clip, false},
    {"clipload", 0x0000, 0x0000, nullptr, false},
    {"restart", 0x0000, 0x00D5, nullptr, false},
    {"song", 0x0833, 0x041A, nullptr, false},
    {"loader", 0x0833, 0x0000, nullptr, false},
    {"release", 0x0833, 0x03C0, nullptr, false},
    {"play", 0x0390, 0x008A, nullptr, false},
    {"stop", 0x0390, 0x04B0, nullptr, false},
    {"voicesetup", 0x05A1, 0x0008, nullptr, false},
    {"shutdown", 0x0000, 0x30A0, nullptr, false},
};

void prepare(CpuContext *c, uint8_t voice_driver, bool own_words = true) {
    g_own_paragraphs = own_words;
    gh_reset(c);
    crt_rand_reset();
    scene_fakes_reset();
    if (g_first_fakes) g_first_fakes();
    for (const SceneFakeRow &r : kFakes) r.shim ? scene_shim(r.name, r.seg, r.off) : scene_fake(r.name, r.seg, r.off, r.action);
    gh_register("pro4");
    c->DS = rt_seg(DGROUP);
    for (uint16_t w : kFarWords) mem_wr16(c->DS, w, far_seg());
    for (uint16_t w : kDrawWords) mem_wr16(c->DS, w, rt_seg(DRAWLIB));
    mem_wr8(far_seg(), 0x0604, voice_driver);
    mem_wr8(far_seg(), 0x001A, 1);  // the song plays
    mem_wr16(far_seg(), 0x0046, ITEMS_OFF);
    mem_wr16(far_seg(), 0x0048, ITEMS_SEG);
    for (int i = 0; i < 40; ++i) scene_set_line(c->DS, LINES, i, "ab");
    scene_model_start(c->DS, far_seg());
    g_paras.clear();
    if (g_own_paragraphs) own_paragraphs(c, voice_driver);
}

// Every show copies the drawing buffer to the screen or the frame buffer into
// it, every clear clears one of them or the screen, every close closes the
// handle; scenes that read the palette pointer hand it to the DAC writer.
void expect_buffers(std::initializer_list<uint16_t> handle_words) {
    if (!g_own_paragraphs) return;
    auto is_buffer = [](uint16_t off, uint16_t seg) {
        for (const Spelt &b : kBuffers)
            if (b.off == off && b.seg == seg) return true;
        return false;
    };
    auto is_frame = [](uint16_t off, uint16_t seg) {
        for (const Spelt &b : kFrames)
            if (b.off == off && b.seg == seg) return true;
        return false;
    };
    for (const SceneCall *k : calls("show")) {
        if (scene_arg(k, 1) == 0xA000) {
            EXPECT_TRUE(is_buffer(scene_arg(k, 2), scene_arg(k, 3))) << std::hex << scene_arg(k, 2) << ":" << scene_arg(k, 3);
        } else {
            EXPECT_TRUE(is_buffer(scene_arg(k, 0), scene_arg(k, 1))) << std::hex << scene_arg(k, 0) << ":" << scene_arg(k, 1);
            EXPECT_TRUE(is_frame(scene_arg(k, 2), scene_arg(k, 3))) << std::hex << scene_arg(k, 2) << ":" << scene_arg(k, 3);
        }
    }
    for (const char *name : {"clear", "clear2"})
        for (const SceneCall *k : calls(name)) {
            const uint16_t off = scene_arg(k, 0), seg = scene_arg(k, 1);
            EXPECT_TRUE(is_buffer(off, seg) || is_frame(off, seg) || (off == 0 && seg == 0xA000))
                << name << std::hex << " " << off << ":" << seg;
        }
    for (const SceneCall *k : calls("close")) {
        bool known = false;
        for (uint16_t w : handle_words) known |= scene_arg(k, 0) == handle_of(w);
        EXPECT_TRUE(known) << std::hex << scene_arg(k, 0);
    }
    for (const SceneCall *k : calls("dac")) {
        EXPECT_EQ(scene_arg(k, 0), PAL_OFF);
        EXPECT_EQ(scene_arg(k, 1), PAL_SEG);
        EXPECT_EQ(scene_arg(k, 2), 0);    // from colour 0
        EXPECT_EQ(scene_arg(k, 3), 255);  // to colour 255
    }
}



void run(CpuContext *c, uint16_t off, std::initializer_list<uint16_t> args = {}) {
    c->SI = 0x3131;
    c->DI = 0x4D4D;
    c->BP = 0x5E5E;
    const uint16_t sp = c->SP;
    if (args.size()) {
        gh_push_args(c, args);
        gh_far_call(c, 0x0000, off);
        EXPECT_EQ(c->SP, gh_sp_after_args());
    } else {
        gh_far_call(c, 0x0000, off);
        EXPECT_EQ(c->SP, sp);
    }
    EXPECT_EQ(c->SI, 0x3131);
    EXPECT_EQ(c->DI, 0x4D4D);
    EXPECT_EQ(c->BP, 0x5E5E);
}

// The rand sequence from the program-start state, as the shim makes it.
std::vector<int> rand_sequence(int n) {
    std::vector<int> v;
    uint32_t s = 1;
    for (int i = 0; i < n; ++i) {
        s = s * 214013u + 2531011u;
        v.push_back((int)((s >> 16) & 0x7FFF));
    }
    return v;
}

// ---- scene 7 ------------------------------------------------------------------------

TEST(PrologueScenes4, Scene7OpensTheMusicAndTheBank) {
    CpuContext c;
    prepare(&c, 25);
    run(&c, 0x333A);
    EXPECT_EQ(trace(), "song play loader palfile clear delay blitA show fade delay delay clear release");
    ASSERT_GE(calls("song").size(), 1u);
    EXPECT_EQ(scene_arg(calls("song").at(0), 0), 2);
    EXPECT_EQ(calls("song").at(0)->stack[0], 0x334C);
    EXPECT_EQ(var8(0x16C0, 0x0537), 0);
    expect_decoys(0x0537, {0x16C0}, SONG_BYTE, true);
    expect_buffers({});
    ASSERT_GE(calls("loader").size(), 1u);
    const SceneCall *l = calls("loader").at(0);
    EXPECT_EQ(scene_arg(l, 0), 0x16C2);
    EXPECT_EQ(scene_arg(l, 2), 0x0046);
    EXPECT_EQ(scene_arg(l, 3), far_seg());
    ASSERT_GE(calls("palfile").size(), 1u);
    EXPECT_EQ(scene_arg(calls("palfile").at(0), 0), 0x16C7);
    ASSERT_GE(calls("blitA").size(), 1u);
    const SceneCall *b = calls("blitA").at(0);
    EXPECT_EQ(scene_arg(b, 0), 160);
    EXPECT_EQ(scene_arg(b, 1), 100);
    EXPECT_EQ(item_arg(b), 0);
    EXPECT_EQ(scene_arg(b, 3), spelt(kItems, 0x16D2)->seg);  // the blit reads the table through 16D2h
    const auto d = calls("delay");
    ASSERT_GE(d.size(), 3u);
    EXPECT_EQ(scene_arg(d[0], 0), 100);
    EXPECT_EQ(scene_arg(d[1], 0), 1000);
    EXPECT_EQ(scene_arg(d[2], 0), 2000);
    ASSERT_GE(calls("release").size(), 1u);
    const SceneCall *r = calls("release").at(0);
    EXPECT_EQ(scene_arg(r, 0), 0x0046);
    EXPECT_EQ(scene_arg(r, 1), far_seg());
    EXPECT_EQ(scene_arg(r, 2), 1);
}

// ---- scene 13 -----------------------------------------------------------------------

TEST(PrologueScenes4, Scene13NinetyStepsOfRisingCaption) {
    for (uint8_t driver : {25, 0, 15}) {
        SCOPED_TRACE(int(driver));
        CpuContext c;
        prepare(&c, driver, false);
        run(&c, 0x011C);
        const auto texts = calls("text");
        ASSERT_EQ(texts.size(), 180u);
        for (int s : {1, 11, 26, 42, 51, 66, 82, 90}) {
            EXPECT_EQ(scene_arg(texts[2 * (s - 1)], 0), 5);
            EXPECT_EQ(scene_arg(texts[2 * (s - 1)], 1), 210 - s);
            EXPECT_EQ(scene_arg(texts[2 * (s - 1)], 3), LINES + 64 * 21);
            EXPECT_EQ(scene_arg(texts[2 * s - 1], 1), 226 - s);
            EXPECT_EQ(scene_arg(texts[2 * s - 1], 3), LINES + 64 * 22);
        }
        EXPECT_EQ(calls("blitC").size(), 91u);
        ASSERT_GE(calls("blitC").size(), 1u);
        EXPECT_EQ(item_arg(calls("blitC").at(0)), 9);
        const bool voice = driver == 25;
        EXPECT_EQ(calls("clip").size(), voice ? 1u : 0u);
        EXPECT_EQ(calls("close").size(), voice ? 1u : 0u);
        EXPECT_EQ(calls("delay").size(), voice ? 91u : 90u);
        EXPECT_EQ(mem_rd16(rt_seg(DRAWLIB), 0x000E), 0);
        EXPECT_EQ(mem_rd16(rt_seg(DRAWLIB), 0x0010), 200);
        EXPECT_EQ(trace(" text blitC show delay clear "), voice ? "fade clip close fade" : "fade fade");
    }
}

// The clip window in force at each blit and text call of a scene, by the
// call's place in the log.
struct WindowAt {
    size_t call;
    int top, bottom;
};
std::vector<WindowAt> g_windows;
void note_window(CpuContext *) {
    g_windows.push_back({g_scene_log.size() - 1, mem_rd16(rt_seg(DRAWLIB), 0x000E), mem_rd16(rt_seg(DRAWLIB), 0x0010)});
}
void window_fakes() {
    g_windows.clear();
    scene_fake("blitC", 0x11E1, 0x0364, note_window);
    scene_fake("text", 0x0ED4, 0x00B0, note_window);
}

// One call as the scene's script names it: the callee, its arguments (a
// blit's x, y, item and mirror flag; a line's x, y, colour and dialogue
// entry; the far pointers as offset and segment) and the clip window in
// force at a blit or a line (-1 at other calls).
struct Given {
    std::string what;
    std::vector<int> args;
    int top, bottom;
    bool operator==(const Given &o) const {
        return what == o.what && args == o.args && top == o.top && bottom == o.bottom;
    }
};
std::ostream &operator<<(std::ostream &os, const Given &g) {
    os << g.what << " (";
    for (int a : g.args) os << " " << a;
    return os << " ) window " << g.top << "-" << g.bottom;
}

std::vector<Given> given_calls(uint16_t ds) {
    std::vector<Given> out;
    for (size_t i = 0; i < g_scene_log.size(); ++i) {
        const SceneCall *k = &g_scene_log[i];
        const auto word = [k](int n) { return (int)(int16_t)scene_arg(k, n); };
        Given g{scene_name(*k), {}, -1, -1};
        if (g.what == "clear") g.args = {word(0), scene_arg(k, 1), word(2), scene_arg(k, 3)};
        else if (g.what == "show") g.args = {word(0), scene_arg(k, 1), word(2), scene_arg(k, 3), scene_arg(k, 4)};
        else if (g.what == "blitC") g.args = {word(0), word(1), item_arg(k), word(4)};
        else if (g.what == "text") {
            const bool entry = scene_arg(k, 4) == ds && (scene_arg(k, 3) - LINES) % 64 == 0;
            g.args = {word(0), word(1), word(2), entry ? (scene_arg(k, 3) - LINES) / 64 : -1};
        } else g.args = {scene_arg(k, 0)};
        for (const WindowAt &w : g_windows)
            if (w.call == i) g.top = w.top, g.bottom = w.bottom;
        out.push_back(g);
    }
    return out;
}

// Scene 13's calls with their arguments, from speech files: the prelude
// under the clip window the scene finds (top 160, bottom 180 here), the
// first step (its picture under the bottom it found), the second, the
// steps where both lines stand in the band and the last, and the end.
TEST(PrologueScenes4, Scene13CallsOfChosenSteps) {
    CpuContext c;
    g_first_fakes = window_fakes;
    prepare(&c, 25, false);
    g_first_fakes = nullptr;
    enum : int { BUF_OFF = 0x0010, BUF_SEG = 0x7000, HANDLE = 0x0055, FOUND_TOP = 160, FOUND_BOTTOM = 180, NONE = -1 };
    mem_wr16(rt_seg(DRAWLIB), 0x0002, BUF_OFF);
    mem_wr16(rt_seg(DRAWLIB), 0x0004, BUF_SEG);
    mem_wr16(rt_seg(DRAWLIB), 0x000E, FOUND_TOP);
    mem_wr16(rt_seg(DRAWLIB), 0x0010, FOUND_BOTTOM);
    mem_wr16(far_seg(), 0x0002, HANDLE);
    run(&c, 0x011C);
    const std::vector<Given> calls = given_calls(c.DS);
    ASSERT_EQ(calls.size(), 7u + 90u * 6u + 3u);
    const struct {
        int step;  // 0: the prelude, -1: the end
        std::vector<Given> calls;
    } kSteps[] = {
        {0, {
            {"clear", {BUF_OFF, BUF_SEG, 0, 64000}, NONE, NONE},
            {"clear", {0, 0xA000, 0, 64000}, NONE, NONE},
            {"blitC", {80, 50, 9, 0}, FOUND_TOP, FOUND_BOTTOM},
            {"show", {0, 0xA000, BUF_OFF, BUF_SEG, 64000}, NONE, NONE},
            {"fade", {0}, NONE, NONE},
            {"clip", {10}, NONE, NONE},
            {"delay", {3000}, NONE, NONE},
        }},
        {1, {
            {"clear", {BUF_OFF, BUF_SEG, 0, 64000}, NONE, NONE},
            {"blitC", {80, 50, 9, 0}, 0, FOUND_BOTTOM},
            {"text", {5, 209, 223, 21}, 160, 200},
            {"text", {5, 225, 223, 22}, 160, 200},
            {"show", {0, 0xA000, BUF_OFF, BUF_SEG, 64000}, NONE, NONE},
            {"delay", {150}, NONE, NONE},
        }},
        {2, {
            {"clear", {BUF_OFF, BUF_SEG, 0, 64000}, NONE, NONE},
            {"blitC", {80, 50, 9, 0}, 0, 200},
            {"text", {5, 208, 223, 21}, 160, 200},
            {"text", {5, 224, 223, 22}, 160, 200},
            {"show", {0, 0xA000, BUF_OFF, BUF_SEG, 64000}, NONE, NONE},
            {"delay", {150}, NONE, NONE},
        }},
        {42, {
            {"clear", {BUF_OFF, BUF_SEG, 0, 64000}, NONE, NONE},
            {"blitC", {80, 50, 9, 0}, 0, 200},
            {"text", {5, 168, 223, 21}, 160, 200},
            {"text", {5, 184, 223, 22}, 160, 200},
            {"show", {0, 0xA000, BUF_OFF, BUF_SEG, 64000}, NONE, NONE},
            {"delay", {150}, NONE, NONE},
        }},
        {90, {
            {"clear", {BUF_OFF, BUF_SEG, 0, 64000}, NONE, NONE},
            {"blitC", {80, 50, 9, 0}, 0, 200},
            {"text", {5, 120, 223, 21}, 160, 200},
            {"text", {5, 136, 223, 22}, 160, 200},
            {"show", {0, 0xA000, BUF_OFF, BUF_SEG, 64000}, NONE, NONE},
            {"delay", {150}, NONE, NONE},
        }},
        {-1, {
            {"close", {HANDLE}, NONE, NONE},
            {"fade", {1}, NONE, NONE},
            {"clear", {BUF_OFF, BUF_SEG, 0, 64000}, NONE, NONE},
        }},
    };
    for (const auto &k : kSteps) {
        SCOPED_TRACE(testing::Message() << "step " << k.step);
        const size_t at = k.step == 0 ? 0 : k.step > 0 ? 7 + 6 * (size_t)(k.step - 1) : 7 + 90 * 6;
        EXPECT_EQ(std::vector<Given>(calls.begin() + (long)at, calls.begin() + (long)(at + k.calls.size())), k.calls);
    }
}

// ---- scene 11 -----------------------------------------------------------------------

TEST(PrologueScenes4, Scene11ThreeLayersThenTheLine) {
    // Clip 8 from files only: the memory driver (15) and none (0) run the
    // same script without the clip, the close and the wait.
    for (uint8_t driver : {25, 0, 15}) {
        SCOPED_TRACE(int(driver));
        const bool voice = driver == 25;
        CpuContext c;
        prepare(&c, driver, false);
        g_scene_clip_length = 400;  // ends only in the wait after the close
        scene_set_line(c.DS, LINES, 18, "hey");
        run(&c, 0x0342);
        const auto b = calls("blitA");
        ASSERT_EQ(b.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(item_arg(b[i]), 10 + i);
            EXPECT_EQ(scene_arg(b[i], 0), 160);
            EXPECT_EQ(scene_arg(b[i], 1), 100);
        }
        std::string want = std::string("clear clear delay clear blitA show fade") + (voice ? " clip" : "") +
                           " delay blitA show delay blitA";
        for (int i = 0; i < 3; ++i) want += " delay show show delay";  // the step's wait and show, then the scene's
        EXPECT_EQ(trace(" _fstrlen text "), want + " show delay" + (voice ? " close" : ""));
        EXPECT_EQ(mem_rd16(c.DS, 0x0CB0), 0);
        // The scene's waits: 30, 3000 and 1800, 150 after each character's
        // step (which waits on its own first), 1800 at the end.
        const auto d = calls("delay");
        ASSERT_EQ(d.size(), 3u + 3u * 2u + 1u);
        EXPECT_EQ(scene_arg(d[0], 0), 30);
        EXPECT_EQ(scene_arg(d[1], 0), 3000);
        EXPECT_EQ(scene_arg(d[2], 0), 1800);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(scene_arg(d[4 + 2 * i], 0), 150) << "character " << i;
        EXPECT_EQ(scene_arg(d[9], 0), 1800);
        EXPECT_EQ(calls("text").size(), 3u);
        EXPECT_EQ(mem_rd16(far_seg(), 0x0538), 100 + 24);
        if (voice) {
            ASSERT_GE(calls("clip").size(), 1u);
            EXPECT_EQ(scene_arg(calls("clip").at(0), 0), 8);
        }
    }
}

// The fades of the scenes whose other calls their own tests read, by mode.
TEST(PrologueScenes4, FadeModesOfScenes7And11) {
    const struct {
        int scene;
        uint16_t entry;
        std::vector<int> fades;
    } kScenes[] = {{7, 0x333A, {0}}, {11, 0x0342, {0}}};
    for (const auto &k : kScenes) {
        SCOPED_TRACE(testing::Message() << "scene " << k.scene);
        CpuContext c;
        prepare(&c, 25, false);
        scene_set_line(c.DS, LINES, 18, "hey");
        run(&c, k.entry);
        EXPECT_EQ(first_args("fade"), k.fades);
    }
}

// ---- scenes 8 and 10 ----------------------------------------------------------------

TEST(PrologueScenes4, Scenes8And10BySelector) {
    struct Case {
        uint16_t a;
        uint16_t b, ox, oy, clip;
        std::vector<uint16_t> entries;
        uint8_t driver;  // the speech setting: 25 clips from files, 0 none
    };
    const Case cases[] = {{4, 0, 114, 78, 4, {6, 7}, 25}, {7, 6, 131, 86, 7, {15, 16, 17}, 25},
                          {5, 0, 114, 78, 5, {6, 7}, 25}, {4, 0, 114, 78, 4, {6, 7}, 0},
                          {7, 6, 131, 86, 7, {15, 16, 17}, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << k.a << ", voice driver " << int(k.driver));
        CpuContext c;
        g_first_fakes = window_fakes;
        prepare(&c, k.driver, false);
        g_first_fakes = nullptr;
        mem_wr8(far_seg(), 0x001A, 0);  // the song has ended: every step restarts it
        mem_wr16(far_seg(), 0x0002, 0x4321);  // the voice file's handle
        g_scene_song_polls = -1;
        run(&c, 0x0747, {k.a});
        // Only the clip driver from files starts the selector's clip, after
        // the two holds before the steps, and closes it after the steps; the
        // waits are 100, 1000 and 1000, then 150 per step, then 2000.
        const bool voice = k.driver == 25;
        ASSERT_EQ(calls("clip").size(), voice ? 1u : 0u);
        if (voice) { EXPECT_EQ(scene_arg(calls("clip").at(0), 0), k.clip); }
        ASSERT_EQ(calls("close").size(), voice ? 1u : 0u);
        if (voice) { EXPECT_EQ(scene_arg(calls("close").at(0), 0), 0x4321); }
        std::string order, steps;
        for (int i = 0; i < 100; ++i) steps += " delay";
        for (const SceneCall &call : g_scene_log) {
            const std::string n = scene_name(call);
            if (n == "delay" || n == "clip" || n == "close") order += (order.empty() ? "" : " ") + n;
        }
        EXPECT_EQ(order, std::string("delay delay delay") + (voice ? " clip" : "") + steps + (voice ? " close" : "") +
                             " delay");
        std::vector<uint16_t> waits = {100, 1000, 1000};
        waits.insert(waits.end(), 100, 150);
        waits.push_back(2000);
        const auto d = calls("delay");
        ASSERT_EQ(d.size(), waits.size());
        for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(scene_arg(d[i], 0), waits[i]) << "wait " << i;
        ASSERT_GE(calls("palfile").size(), 1u);
        EXPECT_EQ(scene_arg(calls("palfile").at(0), 0), 0x162A);
        EXPECT_EQ(calls("rand").size(), 50u);
        EXPECT_EQ(calls("play").size(), 100u);
        const std::vector<int> r = rand_sequence(50);
        // per step: the portrait, and on odd steps the overlay the rand picks
        const auto blits = calls("blitC");
        ASSERT_EQ(blits.size(), 1u + 100u + 50u);
        // Each step's pictures under the whole screen's top (0), its lines
        // under the caption band's (160).
        const auto top_at = [](const SceneCall *k) {
            for (const WindowAt &w : g_windows)
                if (w.call == (size_t)(k - g_scene_log.data())) return w.top;
            return -1;
        };
        // The portrait before the steps, then in each step.
        EXPECT_EQ(item_arg(blits[0]), k.b);
        EXPECT_EQ(scene_arg(blits[0], 0), 78);
        EXPECT_EQ(scene_arg(blits[0], 1), 52);
        size_t at = 1;
        for (int i = 1; i <= 100; ++i) {
            EXPECT_EQ(item_arg(blits[at]), k.b) << i;
            EXPECT_EQ(scene_arg(blits[at], 0), 78);
            EXPECT_EQ(scene_arg(blits[at], 1), 52);
            EXPECT_EQ(top_at(blits[at]), 0) << i;
            ++at;
            if (i % 2) {
                const int want = r[(size_t)(i / 2)] % 2 ? k.b + 1 : k.b + 2;
                EXPECT_EQ(item_arg(blits[at]), want) << i;
                EXPECT_EQ(scene_arg(blits[at], 0), k.ox);
                EXPECT_EQ(scene_arg(blits[at], 1), k.oy);
                EXPECT_EQ(top_at(blits[at]), 0) << i;
                ++at;
            }
        }
        for (const SceneCall *t : calls("text")) EXPECT_EQ(top_at(t), 160);
        const auto texts = calls("text");
        ASSERT_EQ(texts.size(), 100u * k.entries.size());
        for (int i : {1, 50, 100})
            for (size_t j = 0; j < k.entries.size(); ++j) {
                const SceneCall *t = texts[(size_t)(i - 1) * k.entries.size() + j];
                EXPECT_EQ(scene_arg(t, 0), 10);
                EXPECT_EQ(scene_arg(t, 1), 210 - i + 16 * (int)j);
                EXPECT_EQ(scene_arg(t, 3), LINES + 64 * k.entries[j]);
            }
        EXPECT_EQ(mem_rd16(rt_seg(DRAWLIB), 0x000E), 160);
    }
}

// ---- scenes 12 and 14 to 18 ---------------------------------------------------------

TEST(PrologueScenes4, TalkingFaceCaptionsByArgument) {
    struct Case {
        uint16_t n;
        std::vector<uint16_t> entries;
        uint16_t face;
        int mouth_x, mouth_y;  // the face at (78, 52), the mouths here
    };
    const Case cases[] = {{9, {19, 20}, 3, 165, 93},  {11, {23, 24}, 3, 165, 93},     {12, {25, 26}, 3, 165, 93},
                          {13, {27, 28}, 6, 131, 86}, {14, {29, 30}, 6, 131, 86}, {15, {31, 32, 33}, 6, 131, 86},
                          {10, {}, 3, 165, 93}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.n);
        CpuContext c;
        prepare(&c, 0);
        driver_word(0x1608);
        run(&c, 0x0B42, {k.n});
        const auto texts = calls("text");
        ASSERT_EQ(texts.size(), 100u * k.entries.size());
        for (int s : {1, 100})
            for (size_t j = 0; j < k.entries.size(); ++j) {
                const SceneCall *t = texts[(size_t)(s - 1) * k.entries.size() + j];
                EXPECT_EQ(scene_arg(t, 1), 200 - s + 16 * (int)j);
                EXPECT_EQ(scene_arg(t, 3), LINES + 64 * k.entries[j]);
            }
        ASSERT_GE(calls("blitC").size(), 1u);
        EXPECT_EQ(item_arg(calls("blitC").at(0)), k.face);
        int mouths = 0;
        for (const SceneCall *b : calls("blitC")) {
            const bool mouth = item_arg(b) == k.face + 1 || item_arg(b) == k.face + 2;
            mouths += mouth;
            EXPECT_TRUE(mouth || item_arg(b) == k.face) << item_arg(b);
            EXPECT_EQ(std::vector<int>({scene_arg(b, 0), scene_arg(b, 1), scene_arg(b, 4)}),
                      mouth ? std::vector<int>({k.mouth_x, k.mouth_y, 0}) : std::vector<int>({78, 52, 0}));
        }
        EXPECT_EQ(mouths, 50);
        // The portrait, then per step the face and on odd steps the mouth the rand picks, else the face again.
        const std::vector<int> r = rand_sequence(50);
        const auto blits = calls("blitC");
        ASSERT_EQ(blits.size(), 1u + 2u * 100u);
        for (int i = 1; i <= 100; ++i) {
            const int second = i % 2 ? (r[(size_t)(i / 2)] % 2 ? k.face + 1 : k.face + 2) : k.face;
            EXPECT_EQ(item_arg(blits[(size_t)(2 * i - 1)]), k.face) << i;
            EXPECT_EQ(item_arg(blits[(size_t)(2 * i)]), second) << i;
        }
        // The hold before the steps, one wait per step, the hold after them.
        std::vector<int> waits = {500};
        waits.insert(waits.end(), 100, 150);
        waits.push_back(500);
        EXPECT_EQ(first_args("delay"), waits);
        EXPECT_EQ(first_args("palfile"), std::vector<int>{0x1638});  // the portrait's palette file
        EXPECT_EQ(calls("rand").size(), 50u);
        EXPECT_EQ(calls("stop").size(), k.n == 15 ? 1u : 0u);
        EXPECT_EQ(calls("play").size(), 0u);  // the song plays throughout
        expect_decoys(0x0537, {}, SONG_BYTE, true);  // no restart: no song byte written
        EXPECT_EQ(calls("clip").size(), 0u);
        EXPECT_EQ(var16(W_TOP, 0x000E), 160);
        EXPECT_EQ(var16(W_BOTTOM, 0x0010), 200);
        expect_decoys(0x000E, {W_TOP}, DECOY_EDGE);
        expect_decoys(0x0010, {W_BOTTOM}, DECOY_EDGE);
        expect_buffers({0x1612});
        // the caption loop copies through 164Ah, everything else goes through 15FCh
        const auto shows = calls("show");
        ASSERT_FALSE(shows.empty());
        EXPECT_EQ(scene_arg(shows.back(), 3), buffer_of(0x164A).seg);
        for (const SceneCall *k : calls("clear")) EXPECT_EQ(scene_arg(k, 1), buffer_of(0x15FC).seg);
        for (const SceneCall *k : calls("blitC")) EXPECT_EQ(scene_arg(k, 3), spelt(kItems, 0x1642)->seg);
    }
}

// The music check before the steps reads the playing flag through 1634h and
// clears the song byte through 1636h; the checks of the 100 caption steps go
// through 1644h and 1646h.
TEST(PrologueScenes4, TalkingFaceMusicChecksThroughTheirOwnWords) {
    struct Case {
        const char *what;
        uint8_t first, loop;  // the playing flag behind 1634h and 1644h
        size_t plays;
        uint16_t byte_word;
    };
    const Case cases[] = {{"stopped before the steps", 0, 1, 1, 0x1636}, {"stopped in the steps", 1, 0, 100, 0x1646}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        prepare(&c, 0);
        driver_word(0x1608);
        mem_wr8(para_of(0x1634), 0x001A, k.first);
        mem_wr8(para_of(0x1644), 0x001A, k.loop);
        run(&c, 0x0B42, {9});
        EXPECT_EQ(calls("play").size(), k.plays);
        EXPECT_EQ(var8(k.byte_word, 0x0537), 0);
        expect_decoys(0x0537, {k.byte_word}, SONG_BYTE, true);
    }
}

TEST(PrologueScenes4, TalkingFaceVoiceLoopRunsUntilTheClipEnds) {
    for (int polls : {0, 4}) {
        SCOPED_TRACE(polls);
        CpuContext c;
        prepare(&c, 25);
        driver_word(0x1608);
        g_scene_clip_length = polls;  // 0: the clip has already ended
        run(&c, 0x0B42, {15});
        // the status is read after each step's show; a step's closing poll
        // may end the clip, and the next step is the last
        const size_t steps = polls ? (size_t)polls + 1 : 1u;
        ASSERT_GE(calls("clip").size(), 1u);
        EXPECT_EQ(scene_arg(calls("clip").at(0), 0), 15);
        EXPECT_EQ(calls("rand").size(), (steps + 1) / 2);
        EXPECT_EQ(calls("show").size(), 1u + steps);
        std::vector<int> waits = {500};
        waits.insert(waits.end(), steps, 150);
        waits.push_back(500);
        EXPECT_EQ(first_args("delay"), waits);
        EXPECT_EQ(calls("text").size(), 0u);
        EXPECT_EQ(trace(" blitC rand show delay clear "), "palfile clip close stop");
        EXPECT_EQ(var16(W_TOP, 0x000E), 0);
        expect_buffers({0x1612});
    }
}

TEST(PrologueScenes4, TalkingFaceClipThatNeverEndsStopsAtTheBound) {
    CpuContext c;
    prepare(&c, 25);
    driver_word(0x1608);
    g_scene_clip_length = -1;
    g_platform.opts.headless = 1;
    testing::internal::CaptureStderr();
    run(&c, 0x0B42, {9});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "do2: voice clip did not end within 10 minutes; going on\n");
    EXPECT_GE(g_scene_clock, 600000000u);
    EXPECT_EQ(calls("close").size(), 1u);
    expect_buffers({0x1612});
}

// ---- scene 9 ------------------------------------------------------------------------

// The calls of the logged scene from the one before `first` through `after`
// past `last`, as words: a text's y and line offset, a show's destination
// segment, a delay's length.
std::string steps_around(const SceneCall *first, const SceneCall *last, size_t after) {
    std::string s;
    const size_t from = (size_t)(first - g_scene_log.data()) - 1;
    const size_t to = (size_t)(last - g_scene_log.data()) + after;
    for (size_t i = from; i <= to && i < g_scene_log.size(); ++i) {
        const SceneCall *k = &g_scene_log[i];
        const std::string n = scene_name(*k);
        s += (s.empty() ? "" : " | ") + n;
        if (n == "text") s += " " + std::to_string(scene_arg(k, 1)) + " " + std::to_string(scene_arg(k, 3));
        if (n == "show") s += " " + std::to_string(scene_arg(k, 1));
        if (n == "delay") s += " " + std::to_string(scene_arg(k, 0));
    }
    return s;
}

// The calls named `name` in each pass: those before the second animation's
// open, and those from it on.
std::pair<size_t, size_t> per_pass(const char *name) {
    std::pair<size_t, size_t> n{0, 0};
    int opens = 0;
    for (const SceneCall &k : g_scene_log) {
        if (std::strcmp(scene_name(k), "open") == 0) ++opens;
        if (std::strcmp(scene_name(k), name) == 0) ++(opens < 2 ? n.first : n.second);
    }
    return n;
}

TEST(PrologueScenes4, Scene9TwoPassesWithScrolls) {
    for (uint8_t driver : {25, 15}) {
        SCOPED_TRACE(int(driver));
        CpuContext c;
        prepare(&c, driver);
        driver_word(0x164C);
        mem_wr16(c.DS, 0x0280, 3);
        mem_wr16(c.DS, 0x0200, 70);
        mem_wr16(c.DS, 0x027E, 2);
        mem_wr16(c.DS, 0x01FE, 90);
        run(&c, 0x1186);
        const auto texts = calls("text");
        ASSERT_EQ(texts.size(), 120u * 4 + 100u * 3);
        EXPECT_EQ(scene_arg(texts[0], 0), 3);
        EXPECT_EQ(scene_arg(texts[0], 1), 209);
        EXPECT_EQ(scene_arg(texts[3], 3), LINES + 64 * 11);
        EXPECT_EQ(scene_arg(texts[4 * 119], 1), 210 - 120);
        EXPECT_EQ(scene_arg(texts[480], 3), LINES + 64 * 12);
        EXPECT_EQ(scene_arg(texts[480 + 3 * 99 + 2], 1), 210 - 100 + 32);
        // Each step of a scroll clears the buffer, writes the pass's lines,
        // puts the frame back around them and shows the buffer: the last step
        // of pass A (step 120) and of pass B (step 100).
        EXPECT_EQ(steps_around(texts[4 * 119], texts[4 * 119 + 3], 3),
                  "clear | text 90 2560 | text 106 2624 | text 122 2688 | text 138 2752 | window | show 40960 | "
                  "delay 150");
        EXPECT_EQ(steps_around(texts[480 + 3 * 99], texts[480 + 3 * 99 + 2], 3),
                  "clear | text 110 2816 | text 126 2880 | text 142 2944 | window | show 40960 | delay 150");
        // The frame is put back and the buffer shown once after the first
        // decode, after each later frame and in each step of the scroll: pass
        // A 1 + 2 + 120, pass B 1 + 1 + 100.
        EXPECT_EQ(per_pass("window"), std::make_pair((size_t)123, (size_t)102));
        EXPECT_EQ(per_pass("show"), std::make_pair((size_t)123, (size_t)102));
        const auto opens = calls("open");
        ASSERT_EQ(opens.size(), 2u);
        EXPECT_EQ(scene_arg(opens[0], 0), 0x00E4);
        EXPECT_EQ(scene_arg(opens[1], 0), 0x00D7);
        EXPECT_EQ(calls("frame").size(), 3u + 2u);
        // pass A waits 200 between frames, pass B its delay word
        std::vector<uint16_t> waits;
        for (const SceneCall *d : calls("delay"))
            if (scene_arg(d, 0) != 150) waits.push_back(scene_arg(d, 0));
        EXPECT_EQ(waits, (std::vector<uint16_t>{70, 200, 200, 90, 90}));
        const bool voice = driver == 25;
        EXPECT_EQ(trace(" text show delay window frame dac clear "),
                  voice ? "clip open fade close shut fade clip open fade close shut fade"
                        : "open fade shut fade open fade shut fade");
        EXPECT_EQ(first_args("fade"), (std::vector<int>{0, 1, 0, 1}));  // each pass fades in, then out
        EXPECT_EQ(first_args("clip"), voice ? (std::vector<int>{5, 6}) : (std::vector<int>{}));
        EXPECT_EQ(calls("dac").size(), 2u);
        EXPECT_EQ(var16(W_TOP, 0x000E), 160);
        EXPECT_EQ(var16(W_BOTTOM, 0x0010), 200);
        expect_decoys(0x000E, {W_TOP}, DECOY_EDGE);
        expect_decoys(0x0010, {W_BOTTOM}, DECOY_EDGE);
        expect_buffers({0x1650});
    }
}

// ---- scene 19 -----------------------------------------------------------------------


TEST(PrologueScenes4, Scene19RefusedClipBuffer) {
    CpuContext c;
    prepare(&c, 25);
    run(&c, 0x163C);
    // the fake _fmalloc returns 0:0
    EXPECT_EQ(trace(), "fmalloc puts shutdown");
    ASSERT_GE(calls("fmalloc").size(), 1u);
    EXPECT_EQ(scene_arg(calls("fmalloc").at(0), 0), 60000);
    ASSERT_GE(calls("puts").size(), 1u);
    EXPECT_EQ(scene_arg(calls("puts").at(0), 0), 0x1656);
}

void alloc_gives(CpuContext *c) { c->DX = 0x3000; }
void setup_memory(CpuContext *) { put_driver(15); }
void scene19_fakes() {
    scene_fake("fmalloc", CRT, 0x1832, alloc_gives);
    scene_fake("voicesetup", 0x05A1, 0x0008, setup_memory);
}
uint8_t g_setup_gives = 25;  // what the voice set-up leaves in the speech setting
void setup_disk(CpuContext *) { put_driver(g_setup_gives); }
// Each line places the cursor itself: an animation opening puts it far off.
// Line 34 reaches the cursor through 166Ah and 166Ch, line 35 through 1672h
// and 1674h, the text step through 1680h and 167Eh: from the third opening
// on, between the two lines, the text step's words name line 35's cursor.
int g_opens;
void cursor_off(CpuContext *c) {
    if (++g_opens == 3) {
        mem_wr16(c->DS, 0x1680, para_of(0x1672));
        mem_wr16(c->DS, 0x167E, para_of(0x1674));
    }
    for (uint16_t w : kCursorX) mem_wr16(para_of(w), 0x0538, 0x0DEC);
    for (uint16_t w : kCursorY) mem_wr16(para_of(w), 0x0592, 0x0DEC);
}
void scene20_fakes() {
    g_opens = 0;
    scene_fake("voicesetup", 0x05A1, 0x0008, setup_disk);
    scene_fake("open", 0x055F, 0x0002, cursor_off);
}

TEST(PrologueScenes4, Scene19SixAnimationsWithMemoryClips) {
    for (uint8_t driver : {25, 0}) {
        SCOPED_TRACE(int(driver));
        CpuContext c;
        g_first_fakes = scene19_fakes;
        prepare(&c, driver);
        driver_word(0x164C);
        g_first_fakes = nullptr;
        for (int a = 0; a < 6; ++a) {
            mem_wr16(c.DS, (uint16_t)(0x0282 + 2 * a), 3);
            mem_wr16(c.DS, (uint16_t)(0x0202 + 2 * a), (uint16_t)(40 + a));  // animation a's delay word
        }
        run(&c, 0x163C);
        const bool voice = driver == 25;
        if (voice) {
            ASSERT_GE(calls("voicesetup").size(), 1u);
            EXPECT_EQ(scene_arg(calls("voicesetup").at(0), 0), 15);
            EXPECT_EQ(var16(W_VOICE_BUFFER, 0x0112), 0x3000);
            expect_decoys(0x0112, {W_VOICE_BUFFER}, DECOY);
            std::vector<uint16_t> loads;
            for (const SceneCall *l : calls("clipload")) loads.push_back(scene_arg(l, 0));
            EXPECT_EQ(loads, (std::vector<uint16_t>{18, 2, 2, 14}));
            EXPECT_EQ(calls("restart").size(), 6u * 2u);
            // After the opening frame, the first animation starts its clip
            // again after each frame's decode, the others before it.
            EXPECT_EQ(trace(" show window delay2 clear clipload fmalloc voicesetup fade dac shut "),
                      "open frame frame restart frame restart "
                      "open frame restart frame restart frame open frame restart frame restart frame "
                      "open frame restart frame restart frame open frame restart frame restart frame "
                      "open frame restart frame restart frame");
        } else {
            EXPECT_EQ(calls("fmalloc").size(), 0u);
            EXPECT_EQ(calls("clipload").size(), 0u);
            EXPECT_EQ(calls("restart").size(), 0u);
        }
        // Animation n opens table entry n + 1 (its name at 00D7h + 13 (n + 1)).
        EXPECT_EQ(first_args("open"), (std::vector<int>{0x00F1, 0x00FE, 0x010B, 0x0118, 0x0125, 0x0132}));
        // fades: in for 1-5, out after 1, 3, 4 and 6; animation 6 cuts in on the DAC
        EXPECT_EQ(trace(" show window frame delay2 clear restart clipload fmalloc voicesetup "),
                  "open fade shut fade open fade shut open fade shut fade open fade shut fade open fade shut open dac "
                  "shut fade");
        EXPECT_EQ(first_args("fade"), (std::vector<int>{0, 1, 0, 0, 1, 0, 1, 0, 1}));
        // Each animation waits its own word before its frames and after each of them.
        std::vector<int> waits;
        for (int a = 0; a < 6; ++a) waits.insert(waits.end(), 3, 40 + a);
        EXPECT_EQ(first_args("delay2"), waits);
        EXPECT_EQ(calls("delay").size(), 0u);
        expect_buffers({});
    }
}

// ---- scene 20 -----------------------------------------------------------------------

// n passes of a frame loop: a frame, then its delay.
std::string frames_and_delays(int n) {
    std::string v;
    for (int i = 0; i < n; ++i) v += (v.empty() ? "" : " ") + std::string("frame delay");
    return v;
}

TEST(PrologueScenes4, Scene20SwitchesBackAndPlaysItsClips) {
    // The memory driver (15) is switched to clips from files: the set-up's
    // success plays every clip, its failure none; a driver of 25 plays them
    // without a set-up, none (0) plays nothing and sets up nothing.
    struct Case {
        uint8_t driver, setup_gives;
    } const cases[] = {{15, 25}, {15, 0}, {25, 25}, {0, 25}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "driver " << int(k.driver) << ", set-up gives " << int(k.setup_gives));
        const bool voice = k.driver == 25 || (k.driver == 15 && k.setup_gives == 25);
        CpuContext c;
        g_first_fakes = scene20_fakes;
        g_setup_gives = k.setup_gives;
        prepare(&c, k.driver);
        driver_word(0x164C);
        g_first_fakes = nullptr;
        mem_wr16(c.DS, 0x028E, 1);
        mem_wr16(c.DS, 0x0290, 2);
        mem_wr16(c.DS, 0x0292, 15);
        mem_wr16(c.DS, 0x020E, 501);
        mem_wr16(c.DS, 0x0210, 502);
        mem_wr16(c.DS, 0x0212, 503);
        scene_set_line(c.DS, LINES, 34, "ab");
        scene_set_line(c.DS, LINES, 35, "c");
        run(&c, 0x1BFD);
        // Each shot waits its own delay word before its frames and in each
        // pass (shot 1 has none, shot 2 one, shot 3 fourteen); each typed
        // letter 200 in the typing step, then 150.
        std::vector<int> waits = {501, 200, 150, 200, 150, 502, 502};
        waits.insert(waits.end(), 15, 503);
        waits.insert(waits.end(), {200, 150});
        EXPECT_EQ(first_args("delay"), waits);
        ASSERT_EQ(calls("voicesetup").size(), k.driver == 15 ? 1u : 0u);
        if (k.driver == 15) { EXPECT_EQ(scene_arg(calls("voicesetup").at(0), 0), 25); }
        ASSERT_GE(calls("song").size(), 1u);
        EXPECT_EQ(scene_arg(calls("song").at(0), 0), 3);
        std::string clips;
        for (const SceneCall &call : g_scene_log) {
            const std::string n = scene_name(call);
            if (n == "clip" || n == "clipb") clips += n + std::to_string(scene_arg(&call, 0)) + " ";
        }
        EXPECT_EQ(clips, voice ? "clipb6 clip17 clip26 clipb5 clipb5 clip18 " : "");
        EXPECT_EQ(calls("close").size(), voice ? 6u : 0u);
        EXPECT_EQ(calls("text").size(), 3u);
        EXPECT_EQ(first_args("fade"), (std::vector<int>{0, 1, 0, 1, 0}));
        // Each shot opens its own animation's file: the names of animations
        // 8, 9 and 10 in the animation table.
        EXPECT_EQ(first_args("open"), (std::vector<int>{0x013F, 0x014C, 0x0159}));
        for (const SceneCall *o : calls("open")) EXPECT_EQ(scene_arg(o, 1), c.DS);
        // Every clear with what it covers: the drawing buffer at the start,
        // the frame buffer after shot 1, video memory and the drawing buffer
        // after line 34, the frame buffer after shot 2.
        using Clear = std::array<int, 5>;  // the entry (0: 2150h, 1: 2ECAh), destination, value, count
        std::vector<Clear> clears;
        for (const SceneCall &call : g_scene_log) {
            const std::string n = scene_name(call);
            if (n == "clear" || n == "clear2")
                clears.push_back({n == "clear2", scene_arg(&call, 0), scene_arg(&call, 1), scene_arg(&call, 2),
                                  scene_arg(&call, 3)});
        }
        const Spelt &buf = buffer_of(0x164A), &f1 = frame_of(0x1652), &f2 = frame_of(0x1670);
        EXPECT_EQ(clears, (std::vector<Clear>{{1, buf.off, buf.seg, 0, 64000},
                                              {0, f1.off, f1.seg, 0, 64000},
                                              {0, 0x0000, 0xA000, 0, 64000},
                                              {1, buf.off, buf.seg, 0, 64000},
                                              {0, f2.off, f2.seg, 0, 64000}}));
        // The video memory's clear comes after line 34's last letter (two
        // letters, each with two waits) and before shot 2's frames.
        EXPECT_EQ(trace(" show window delay2 fade clip clipb close voicesetup song play _fstrlen shut "),
                  "clear2 open frame delay clear open frame text delay delay text delay delay clear clear2 delay frame "
                  "delay clear open frame delay " + frames_and_delays(14) + " text delay delay");
        const uint16_t xs[3] = {70, 78, 70};  // both lines typed from (70, 170)
        ASSERT_GE(calls("text").size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(scene_arg(calls("text").at(i), 0), xs[i]) << i;
            EXPECT_EQ(scene_arg(calls("text").at(i), 1), 170) << i;
        }
        EXPECT_EQ(var16(W_TOP, 0x000E), 0);
        expect_decoys(0x000E, {W_TOP}, DECOY_EDGE);
        expect_buffers({0x166E, 0x1676});
        if (voice) {
            EXPECT_EQ(scene_arg(last(calls("close")), 0), handle_of(0x1676));  // the last close through 1676h
            ASSERT_GE(calls("close").size(), 1u);
            EXPECT_EQ(scene_arg(calls("close").at(0), 0), handle_of(0x166E));
        }
        EXPECT_EQ(var8(0x1646, 0x0537), 0);
        expect_decoys(0x0537, {0x1646}, SONG_BYTE, true);
        // the frame buffer cleared through 1652h after shot 1, through 1670h after shot 2
        std::vector<uint16_t> frame_clears;
        for (uint16_t seg : scene_clear_segs())
            if (seg == frame_of(0x1652).seg || seg == frame_of(0x1670).seg) frame_clears.push_back(seg);
        ASSERT_GE(frame_clears.size(), 2u);
        EXPECT_EQ(frame_clears[0], frame_of(0x1652).seg);
        EXPECT_EQ(frame_clears[1], frame_of(0x1670).seg);
        // clip 5 before the 8th and the 15th frame: frames decoded before each
        int frames = 0;
        std::vector<int> at;
        for (const SceneCall &call : g_scene_log) {
            const std::string n = scene_name(call);
            if (n == "frame") ++frames;
            if (n == "clipb" && scene_arg(&call, 0) == 5) at.push_back(frames);
        }
        // shot 1: 1 frame, shot 2: 2, shot 3: 7 frames before the first clip 5
        EXPECT_EQ(at, voice ? (std::vector<int>{1 + 2 + 7, 1 + 2 + 14}) : std::vector<int>{});
    }
    g_setup_gives = 25;
}

// ---- scene 21 -----------------------------------------------------------------------

TEST(PrologueScenes4, Scene21RepeatsScrollsAndTheSongsEnd) {
    for (uint8_t driver : {25, 0}) {
        SCOPED_TRACE(int(driver));
        CpuContext c;
        prepare(&c, driver);
        driver_word(0x164C);
        for (int a = 0; a < 10; ++a) mem_wr16(c.DS, (uint16_t)(0x0294 + 2 * a), 2);
        mem_wr16(c.DS, 0x02A4, 5);  // shot 9: room for the clip-26 check
        g_scene_song_polls = 50;
        // the song's end shows behind 1678h only, the word its wait reads
        g_scene_playing_paras = {para_of(0x1678)};
        testing::internal::CaptureStderr();
        run(&c, 0x215E);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the song-end wait ended with the song";
        EXPECT_EQ(calls("open").size(), 10u + 40u);
        // Shot n opens animation 10 + n of the table (its name at 00D7h + 13 (10 + n)),
        // shot 6's forty repeat passes animation 16 again.
        std::vector<int> names;
        for (int k = 11; k <= 20; ++k) names.insert(names.end(), k == 16 ? 41 : 1, 0x00D7 + 13 * k);
        EXPECT_EQ(first_args("open"), names);
        EXPECT_EQ(calls("shut").size(), 10u + 40u);
        EXPECT_EQ(calls("text").size(), 110u * 3 + 110u);
        ASSERT_GE(calls("text").size(), 1u);
        EXPECT_EQ(scene_arg(calls("text").at(0), 3), LINES + 64 * 36);
        EXPECT_EQ(scene_arg(last(calls("text")), 3), LINES + 64 * 39);
        EXPECT_EQ(scene_arg(last(calls("text")), 1), 210 - 110);
        const std::string tail = trace(" text show delay window frame clear close clip clipb ");
        EXPECT_EQ(tail.substr(tail.size() - std::string("shut stop fade").size()), "shut stop fade");
        EXPECT_EQ(var8(0x1678, 0x001A), 0);
        EXPECT_EQ(scene_arg(last(calls("fade")), 0), 0);
        // shots 1-5 in and out, shot 6 in and on into shot 7, which fades out;
        // shots 8 and 9 in and out, shot 10 in, and the ending's fade in
        EXPECT_EQ(first_args("fade"), (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0}));
        if (driver == 25) {
            std::string clips;
            for (const SceneCall &call : g_scene_log) {
                const std::string n = scene_name(call);
                if (n == "clip" || n == "clipb") clips += n + std::to_string(scene_arg(&call, 0)) + " ";
            }
            // after shots 2 to 5 and 7; clip 7 again in the repeat passes
            // whenever it has ended; clips 24, 26 (the check, once), 26, 25, 26
            EXPECT_EQ(clips.find("clip24 clip26 clip26 clip25 clip26 ") != std::string::npos, true) << clips;
            EXPECT_EQ(clips.rfind("clipb15 clipb17 clipb7 clipb7 ", 0), 0u) << clips;
        } else {
            EXPECT_EQ(calls("clip").size() + calls("clipb").size() + calls("close").size(), 0u);
        }
        EXPECT_EQ(var16(W_TOP, 0x000E), 0);
        expect_decoys(0x000E, {W_TOP}, DECOY_EDGE);
        expect_decoys(0x0010, {W_BOTTOM}, DECOY_EDGE);
        expect_buffers({0x1676});
    }
}

// Every clip start and voice-file close in order, with clips that have
// ended before anyone looks (so every test of the status finds 0): the
// closes of the shots' ends, clip 7 started again before every frame of the
// 40 repeat passes, shot 7's close at once, shot 9's check and closing steps,
// the ending's clip 26; clip 17 inside shot 2 only when its frame loop
// reaches the tenth frame. Without the file driver none of them.
TEST(PrologueScenes4, Scene21EveryClipAndCloseInOrder) {
    struct Case {
        uint8_t driver;
        int16_t shot2_frames;
    } const cases[] = {{25, 11}, {25, 10}, {0, 11}, {15, 11}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "driver " << int(k.driver) << ", shot 2 of " << k.shot2_frames << " frames");
        const bool v = k.driver == 25;
        CpuContext c;
        prepare(&c, k.driver);
        driver_word(0x164C);
        g_scene_clip_length = 0;
        for (int a = 0; a < 10; ++a) mem_wr16(c.DS, (uint16_t)(0x0294 + 2 * a), 2);
        mem_wr16(c.DS, 0x0296, (uint16_t)k.shot2_frames);
        g_scene_song_polls = 50;
        g_scene_playing_paras = {para_of(0x1678)};
        testing::internal::CaptureStderr();
        run(&c, 0x215E);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        std::string got;
        for (const SceneCall &call : g_scene_log) {
            const std::string n = scene_name(call);
            if (n == "open" || n == "shut" || n == "fade" || n == "close" || n == "stop")
                got += n + " ";
            else if (n == "clip" || n == "clipb")
                got += n + std::to_string(scene_arg(&call, 0)) + " ";
        }
        std::string want;
        auto add = [&](bool on, const char *what) {
            if (on) want += std::string(what) + " ";
        };
        add(true, "open fade");  // shot 1
        add(true, "shut");
        add(v, "close");
        add(true, "fade");
        add(true, "open fade");  // shot 2
        add(v && k.shot2_frames > 10, "clipb17");
        add(true, "shut");
        add(v, "close");
        add(true, "fade");
        add(v, "clipb15");
        for (const char *after : {"clipb17", "clipb7", "clipb7"}) {  // shots 3 to 5
            add(true, "open fade shut");
            add(v, "close");
            add(true, "fade");
            add(v, after);
        }
        add(true, "open fade shut");  // shot 6, then its 40 passes of 2 frames
        for (int pass = 0; pass < 40; ++pass) {
            add(true, "open");
            add(v, "close clipb7 close clipb7");
            add(true, "shut");
        }
        add(true, "open shut");  // shot 7: no fade in, the close at once
        add(v, "close");
        add(true, "fade");
        add(v, "clipb14");
        add(true, "open fade shut fade");  // shot 8: the fade before the wait
        add(v, "close");
        add(true, "open fade");  // shot 9: clip 24, the check, the closing steps
        add(v, "clip24 close clip26 close close clip26 close");
        add(true, "shut fade");
        add(true, "open fade");  // shot 10 and the ending
        add(v, "clip25");
        add(true, "shut");
        add(v, "close clip26 close");
        add(true, "stop fade");
        EXPECT_EQ(got, want);
    }
}

// Every delay of the scene by its own word (shot 4 the constant 100 instead
// of its word), each shot's wait before its frame loop and in its one pass,
// shot 6's 40 passes of two frames, and the 110 steps of 150 of each caption
// scroll; every line of the two scrolls at x 3, rising one row a step from
// row 209, 16 rows apart, under the window 160-200, the window top 0 after
// them. With speech on or off.
TEST(PrologueScenes4, Scene21DelaysAndCaptionScrolls) {
    for (uint8_t driver : {25, 0}) {
        SCOPED_TRACE(int(driver));
        CpuContext c;
        g_first_fakes = window_fakes;
        prepare(&c, driver, false);
        g_first_fakes = nullptr;
        g_scene_clip_length = 0;
        for (int a = 0; a < 10; ++a) {
            mem_wr16(c.DS, (uint16_t)(0x0214 + 2 * a), (uint16_t)(301 + a));
            mem_wr16(c.DS, (uint16_t)(0x0294 + 2 * a), 2);
        }
        g_scene_song_polls = 50;
        testing::internal::CaptureStderr();
        run(&c, 0x215E);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        std::vector<int> want_delays;
        for (int a = 0; a < 10; ++a) {
            const int d = a == 3 ? 100 : 301 + a;
            want_delays.insert(want_delays.end(), 2, d);
            if (a == 5) want_delays.insert(want_delays.end(), 80, d);
            if (a >= 8) want_delays.insert(want_delays.end(), 110, 150);
        }
        EXPECT_EQ(first_args("delay"), want_delays);

        // (x, y, dialogue entry, window top, bottom) of each line drawn.
        std::vector<std::vector<int>> want_lines, lines;
        for (int step = 1; step <= 110; ++step)
            for (int j = 0; j < 3; ++j) want_lines.push_back({3, 210 - step + 16 * j, 36 + j, 160, 200});
        for (int step = 1; step <= 110; ++step) want_lines.push_back({3, 210 - step, 39, 160, 200});
        const std::vector<Given> given = given_calls(c.DS);
        for (const Given &g : given)
            if (g.what == "text") lines.push_back({g.args[0], g.args[1], g.args[3], g.top, g.bottom});
        ASSERT_EQ(lines.size(), want_lines.size());
        for (size_t i : {(size_t)0, (size_t)2, (size_t)327, (size_t)329, (size_t)330, (size_t)439})
            EXPECT_EQ(lines[i], want_lines[i]) << "line " << i;
        EXPECT_EQ(lines, want_lines);
        EXPECT_EQ(mem_rd16(rt_seg(DRAWLIB), 0x000E), 0);
        EXPECT_EQ(mem_rd16(rt_seg(DRAWLIB), 0x0010), 200);
    }
}

// Clip 24 still playing as shot 9's frames end: no clip-26 check plays,
// the first closing step closes nothing, and the second starts clip 26 at
// once, waits for it and closes the file.
TEST(PrologueScenes4, Scene21Clip24PlayingAsShot9Ends) {
    struct Case {
        int clip_polls;  // how long each clip plays; 0: ended before anyone looks
        const char *shot9;
    } const cases[] = {
        {0, "clip24 close clip26 close close clip26 close shut fade "},
        {50, "clip24 clip26 close shut fade "},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.clip_polls);
        CpuContext c;
        prepare(&c, 25, false);
        g_scene_clip_length = k.clip_polls;
        for (int a = 0; a < 10; ++a) mem_wr16(c.DS, (uint16_t)(0x0294 + 2 * a), 2);
        mem_wr16(c.DS, 0x02A4, 5);  // shot 9: four passes with a clip-26 check each
        g_scene_song_polls = 50;
        testing::internal::CaptureStderr();
        run(&c, 0x215E);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        std::string got;
        for (const SceneCall &call : g_scene_log) {
            const std::string n = scene_name(call);
            if (n == "open" || n == "shut" || n == "fade" || n == "close")
                got += n + " ";
            else if (n == "clip" || n == "clipb")
                got += n + std::to_string(scene_arg(&call, 0)) + " ";
        }
        const size_t from = got.find("clip24 ");
        ASSERT_NE(from, std::string::npos) << got;
        const size_t to = got.find("open ", from);
        ASSERT_NE(to, std::string::npos) << got;
        EXPECT_EQ(got.substr(from, to - from), k.shot9);
    }
}

TEST(PrologueScenes4, Scene21SongThatNeverEndsStopsAtTheBound) {
    CpuContext c;
    prepare(&c, 0);
    for (int a = 0; a < 10; ++a) mem_wr16(c.DS, (uint16_t)(0x0294 + 2 * a), 0);  // no frames past the first
    g_scene_song_polls = -1;
    g_platform.opts.headless = 1;
    testing::internal::CaptureStderr();
    run(&c, 0x215E);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: the fourth prologue part: the song has not ended after 10 minutes; going on as if it had\n");
    EXPECT_EQ(calls("stop").size(), 1u);
    EXPECT_EQ(scene_arg(last(calls("fade")), 0), 0);
}

TEST(PrologueScenes4, Registered) {
    for (uint16_t off : {0x333A, 0x0747, 0x1186, 0x0342, 0x0B42, 0x011C, 0x163C, 0x1BFD, 0x215E})
        gh_expect_program_registers("pro4", 0, off);
}

}  // namespace
