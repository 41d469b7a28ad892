// The three scenes of the first prologue program with recording fakes at the
// screen library, the blitters, the music player, the animation player, the
// clip start and the C library: the call trace of each script with its
// positions, sprite numbers, palettes and waits; ticks and clip ends come
// from the poll, as the interrupt handlers and the voice driver bring them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/platform.h"
#include "machine/poll.h"
#include "runtime/far.h"
#include "tests/support/bounded_run.h"
#include "tests/support/guest_harness.h"

namespace {

constexpr uint16_t FAR_SEG = 0x3000;  // absolute: every far variable of these tests
constexpr uint16_t TABLE_SEG = 0x0E2A, SPRITES = 0x0022, CRT = 0x08E2;

struct FakeAt {
    const char *name;
    uint16_t seg, off;
    int words;  // argument words shown in the trace
};

// The callees, as the scenes reach them.
const FakeAt kFakes[] = {
    {"addr", 0x00B4, 0x0074, 1},     {"palfile", 0x00B4, 0x0B55, 1}, {"clear", 0x00B4, 0x09B9, 1},
    {"dac", 0x00B4, 0x015B, 4},      {"retrace", 0x00B4, 0x0A88, 0}, {"centred", 0x06DE, 0x0275, 3},
    {"opaque", 0x06DE, 0x05BF, 3},   {"flip", 0x06DE, 0x0DCC, 0},    {"fade", 0x00B4, 0x0277, 1},
    {"song", 0x00B4, 0x117F, 1},     {"play", 0x02B5, 0x0084, 0},    {"stop", 0x02B5, 0x04AA, 0},
    {"delay", 0x0294, 0x0186, 1},    {"scenefile", 0x01E5, 0x026A, 4}, {"open", 0x0429, 0x0008, 1},
    {"frame", 0x0429, 0x00E6, 0},    {"close", 0x0429, 0x004E, 0},   {"clip", 0x0000, 0x00A2, 1},
    {"chain", 0x00B4, 0x020B, 0},    {"fmalloc", CRT, 0x08DD, 1},    {"puts", CRT, 0x0596, 1},
    {"dosclose", CRT, 0x05DA, 1},    {"fmemcpy", CRT, 0x0AC2, 5},    {"fmemset", CRT, 0x0B20, 4},
};
constexpr int FAKES = sizeof kFakes / sizeof kFakes[0];
int g_fake[FAKES];
std::vector<std::string> g_trace;
int g_clip_polls;     // polls until a started clip ends
int g_song_polls;     // polls until the song ends
bool g_clock;         // each poll moves the virtual clock on by one second

int index_of(const char *name) {
    for (int i = 0; i < FAKES; ++i)
        if (std::string(kFakes[i].name) == name) return i;
    return -1;
}

// A call as the trace shows it, with its argument words; the colour-0 DAC
// writes from the frame (colours 0 to 0) show the level they send, sprite
// draws the sprite number instead of its far pointer.
std::string arg_text(const FakeAt &a, const GhCall &call) {
    std::string s = a.name;
    const std::string n = a.name;
    if (n == "dac" && gh_arg(call, 1) == call.regs.SS && gh_arg(call, 2) == 0 && gh_arg(call, 3) == 0) {
        return s + "(c0=" + std::to_string(mem_rd8(call.regs.SS, gh_arg(call, 0))) + ")";
    }
    if (n == "centred" || n == "opaque") {
        return s + "(" + std::to_string(gh_arg(call, 0)) + "," + std::to_string(gh_arg(call, 1)) + ",#" +
               std::to_string((gh_arg(call, 2) - SPRITES) / 11) + ")";
    }
    if (a.words == 0) return s;
    s += "(";
    for (int i = 0; i < a.words; ++i) s += (i ? "," : "") + std::to_string(gh_arg(call, i));
    return s + ")";
}

// The colour-0 DAC writes must be read when they are made: the action keeps
// the trace as the calls come.
void record(CpuContext *) {
    ASSERT_LE(g_gh_call_count, GH_LOG) << "more calls than the log holds";
    const GhCall &call = g_gh_calls[g_gh_call_count - 1];
    for (int i = 0; i < FAKES; ++i)
        if (g_fake[i] == call.fake) g_trace.push_back(arg_text(kFakes[i], call));
}

void clip_started(CpuContext *c) {
    record(c);
    mem_wr16(c->DS, 0x0AF2, 0xFFFF);
    g_clip_polls = 3;
}

// The opening's tick waits poll here.
const uint32_t kTickPolls[] = {0x011C + 0x7A, 0x011C + 0xB9, 0x011C + 0x140, 0x011C + 0x197, 0x011C + 0x228};
bool g_tick_everywhere;  // every poll is a tick, not only those of the tick waits
int g_ticks;

// The poll stands in for the interrupt handlers and the voice driver: a poll
// is a timer tick (the per-tick flag cleared), a clip ends after a few, the
// song after its count.
void poll_action(CpuContext *c) {
    const uint32_t at = g_gh_polls[g_gh_poll_count < GH_LOG ? g_gh_poll_count - 1 : GH_LOG - 1].addr;
    bool tick = g_tick_everywhere;
    for (uint32_t a : kTickPolls) tick |= a == at;
    if (tick) {
        mem_wr8(FAR_SEG, 0x02A9, 0);
        ++g_ticks;
    }
    if (g_clip_polls > 0 && --g_clip_polls == 0) mem_wr16(c->DS, 0x0AF2, 0);
    if (g_song_polls > 0 && --g_song_polls == 0) mem_wr8(FAR_SEG, 0x000E, 0);
    if (g_clock) platform_test_set_clock(platform_now_us() + 1000000);
}

void start(CpuContext *c) {
    gh_reset(c);
    g_trace.clear();
    g_clip_polls = g_song_polls = 0;
    g_clock = false;
    g_tick_everywhere = true;
    g_ticks = 0;
    for (int i = 0; i < FAKES; ++i) {
        const std::string n = kFakes[i].name;
        g_fake[i] = gh_fake(kFakes[i].seg, kFakes[i].off, kFakes[i].name, GH_RET_FAR, n == "fmalloc" ? 0x0010 : 0,
                            -1, n == "clip" ? clip_started : record);
    }
    gh_register("pro1");
    for (uint16_t w : {0x0EAC, 0x0EAE, 0x0EB0, 0x0EB2, 0x0E9E, 0x0EDE, 0x0EE0, 0x0EE2, 0x0EC8, 0x0EE4})
        mem_wr16(c->DS, w, FAR_SEG);
    mem_wr16(FAR_SEG, 0x0018, 0x0100);  // the palette buffer
    mem_wr16(FAR_SEG, 0x001A, 0x5000);
    mem_wr16(FAR_SEG, 0x02B0, 0x0000);  // the frame buffer
    mem_wr16(FAR_SEG, 0x02B2, 0x6000);
    mem_wr8(FAR_SEG, 0x02A9, 1);
    // The rest the scenes read, as the program starts: no song playing, no
    // speech, no clip playing, no clip file, the animations' delays and
    // frame counts 0 until a test plants them.
    mem_wr8(FAR_SEG, 0x000E, 0);
    mem_wr8(FAR_SEG, 0x03A0, 0);
    mem_wr16(FAR_SEG, 0x0002, 0);
    mem_wr16(c->DS, 0x0AF2, 0);
    for (int i = 0; i < 7; ++i) {
        mem_wr16(c->DS, (uint16_t)(0x00A2 + 2 * i), 0);
        mem_wr16(c->DS, (uint16_t)(0x00BE + 2 * i), 0);
    }
    g_gh_poll_action = poll_action;
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
}

int count(const std::string &prefix) {
    int n = 0;
    for (const std::string &s : g_trace) n += s.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::string joined(size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to && i < g_trace.size(); ++i) s += (s.empty() ? "" : " ") + g_trace[i];
    return s;
}

void run(CpuContext &c, uint16_t off) {
    gh_push_args(&c, {});
    gh_far_call(&c, 0x0000, off);
    EXPECT_EQ(c.SP, GH_STACK_TOP);
}

// ---- the opening -------------------------------------------------------------------------

TEST(Pro1Opening, FlashSpritesStillAndFade) {
    CpuContext c;
    start(&c);
    mem_wr8(FAR_SEG, 0x000E, 1);  // the song plays ...
    g_song_polls = 200;           // ... for a while after the still
    run(c, 0x011C);

    // The flash: white, then 63 to 3 in steps of 10 and black, each but the
    // first followed by a tick; then the loaded palette and the song.
    EXPECT_EQ(joined(0, 14),
              "addr(0) palfile(3746) clear(0) dac(c0=63) dac(c0=63) dac(c0=53) dac(c0=43) dac(c0=33) dac(c0=23) "
              "dac(c0=13) dac(c0=3) dac(c0=0) dac(256,20480,0,255) song(0)");
    ASSERT_GE(g_trace.size(), 15u);
    EXPECT_EQ(g_trace[14], "play");
    EXPECT_EQ(mem_rd8(FAR_SEG, 0x02E2), 0);

    // The 42 frames: retrace, clear, the sprites, flip.
    std::vector<std::string> want;
    auto frame = [&](std::vector<std::string> sprites) {
        want.push_back("retrace");
        want.push_back("clear(0)");
        for (auto &s : sprites) want.push_back(s);
        want.push_back("flip");
    };
    auto centred = [](int n, int y = 100) { return "centred(160," + std::to_string(y) + ",#" + std::to_string(n) + ")"; };
    for (int n = 0; n < 24; ++n) frame({centred(n)});
    for (int n = 6; n <= 10; ++n) frame({centred(n)});
    for (int n = 25; n <= 37; ++n)
        frame({n < 35 ? centred(n) : "opaque(95,89,#" + std::to_string(n) + ")", centred(24, 120)});
    // The still, without retrace wait; the fade and the last clear.
    for (auto s : {std::string("clear(0)"), centred(11), centred(24, 120), std::string("flip"), std::string("fade(1)"),
                   std::string("clear(0)")})
        want.push_back(s);
    ASSERT_EQ(g_trace.size(), 15 + want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(g_trace[15 + i], want[i]) << i;
    EXPECT_EQ(mem_rd8(FAR_SEG, 0x000E), 0) << "the still held until the song ended";
    EXPECT_EQ(g_song_polls, 0);
}

TEST(Pro1Opening, EveryFrameWaitsForItsOwnTick) {
    CpuContext c;
    start(&c);
    g_tick_everywhere = false;  // ticks come only while a tick wait polls
    run(c, 0x011C);
    // The flag is set again after every wait, so each of the 50 waits
    // (eight of the flash, 42 frames) takes one tick of its own.
    EXPECT_EQ(g_ticks, 50);
    EXPECT_EQ(mem_rd8(FAR_SEG, 0x02A9), 1);
    EXPECT_EQ(count("fade"), 1) << "no song: the still goes straight to the fade";
}

// The tick waits and the still's wait for the song's end only read their
// flags, so each reaches the poll at its next pass although the countdown
// never runs out by itself: the same calls as when every poll point polls,
// each wait with a tick of its own and the still held for the song's 200
// polls. With the plain countdown each poll would cost 2^31 passes (the
// child's time bound ends it).
TEST(Pro1Opening, TheWaitsReachEachPollAtTheirNextPass) {
    auto outcome = [](bool only_waiting) {
        CpuContext c;
        start(&c);
        if (only_waiting) gh_poll_only_waiting();
        g_tick_everywhere = false;
        mem_wr8(FAR_SEG, 0x000E, 1);
        g_song_polls = 200;
        run(c, 0x011C);
        return std::to_string(g_ticks) + " ticks, song " + std::to_string(mem_rd8(FAR_SEG, 0x000E)) + " with " +
               std::to_string(g_song_polls) + " polls left: " + joined(0, g_trace.size());
    };
    const std::string every_point = outcome(false);
    EXPECT_EQ(every_point.rfind("50 ticks, song 0 with 0 polls left: ", 0), 0u) << every_point;
    EXPECT_EQ(run_bounded_text([&] { return outcome(true); }), every_point);
}

TEST(Pro1Opening, ASongThatNeverEndsIsLeftAfterTenMinutes) {
    CpuContext c;
    start(&c);
    g_platform.opts.headless = 1;
    platform_test_set_clock(0);
    mem_wr8(FAR_SEG, 0x000E, 1);
    g_clock = true;
    g_gh_poll_limit = 200000;
    run(c, 0x011C);
    ASSERT_GE(g_trace.size(), 2u);
    EXPECT_EQ(g_trace[g_trace.size() - 2], "fade(1)");
    EXPECT_GE(platform_now_us(), 600u * 1000000u);
    g_platform.opts.headless = 0;
}

// ---- the still ---------------------------------------------------------------------------

TEST(Pro1Still, OneSpriteFadedInHeldAndOut) {
    CpuContext c;
    start(&c);
    run(c, 0x0438);
    EXPECT_EQ(joined(0, 99),
              "scenefile(3764,6144,1,0) palfile(3772) clear(0) dac(c0=0) centred(160,100,#0) flip fade(0) delay(5000) "
              "fade(1)");
    // Return points in code order, inside the routine.
    for (int i = 0; i < g_gh_call_count; ++i) {
        EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(0x0000));
        EXPECT_GT(g_gh_calls[i].stack[0], 0x0438);
        EXPECT_LT(g_gh_calls[i].stack[0], 0x04D4);
        if (i) {
            EXPECT_GT(g_gh_calls[i].stack[0], g_gh_calls[i - 1].stack[0]);
        }
    }
}

// ---- the animations ----------------------------------------------------------------------

void plant_tables(CpuContext &c, const std::vector<int16_t> &delays, const std::vector<int16_t> &frames) {
    for (int i = 0; i < 7; ++i) {
        mem_wr16(c.DS, (uint16_t)(0x00A2 + 2 * i), (uint16_t)delays[i]);
        mem_wr16(c.DS, (uint16_t)(0x00BE + 2 * i), (uint16_t)frames[i]);
    }
}

// One animation's calls, from its open to the call before the next open.
std::vector<std::string> animation(int i) {
    const std::string open = "open(" + std::to_string(0x0046 + 13 * i) + ")";
    std::vector<std::string> out;
    bool in = false;
    for (const std::string &s : g_trace) {
        if (s.compare(0, 5, "open(") == 0) in = s == open;
        if (in) out.push_back(s);
    }
    return out;
}

std::string text(const std::vector<std::string> &v) {
    std::string s;
    for (auto &x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}

const char *const SHOW = "fmemcpy(0,40960,0,24576,64000)";
const char *const WIPE = "fmemset(0,24576,0,64000)";

TEST(Pro1Animations, SevenFilesWithTheirDelaysAndFrameCounts) {
    for (bool speech : {false, true}) {
        SCOPED_TRACE(speech ? "speech" : "no speech");
        CpuContext c;
        start(&c);
        mem_wr8(FAR_SEG, 0x03A0, speech ? 0x19 : 0x07);
        plant_tables(c, {100, 200, 300, 400, 500, 600, 700}, {3, 1, 2, 8, 4, 2, 2});
        uint32_t ints = 0;
        run(c, 0x0635);
        (void)ints;
        EXPECT_EQ(joined(0, 5), "fmalloc(60000) song(1) play fade(1) open(70)");
        EXPECT_EQ(mem_rd16(FAR_SEG, 0x028E), 0x0010);

        EXPECT_EQ(text(animation(0)), std::string("open(70) frame dac(256,20480,0,255) fade(0) ") + "frame " + SHOW +
                                          " delay(100) frame " + SHOW + " delay(100) close fade(1) " + WIPE);
        EXPECT_EQ(text(animation(1)), std::string("open(83) frame ") + SHOW + " fade(0) delay(200) close " + WIPE);
        EXPECT_EQ(text(animation(2)), std::string("open(96) frame ") + SHOW + " delay(300) dac(256,20480,0,255) frame " +
                                          SHOW + " delay(300) close fade(1) " + WIPE);
        // Animation 3: a black pause of one delay, then frames; clip 3 after frame 7.
        std::string a3 = std::string("open(109) frame delay(400) ") + SHOW + " fade(0)";
        for (int n = 1; n < 8; ++n) {
            a3 += std::string(" frame ") + SHOW + " delay(400)";
            if (speech && n == 6) a3 += " clip(3)";
        }
        a3 += " close fade(1)";
        if (speech) a3 += " dosclose(0)";
        EXPECT_EQ(text(animation(3)), a3);
        std::string a6 = std::string("open(148) frame delay(700) ") + SHOW + " fade(0) frame " + SHOW + " delay(700)" +
                         (speech ? " clip(8)" : "") + " close fade(1)" + (speech ? " dosclose(0)" : "") + " stop";
        EXPECT_EQ(text(animation(6)), a6);
        EXPECT_EQ(count("clip(3)"), speech ? 2 : 0);
        EXPECT_EQ(count("clip(8)"), speech ? 2 : 0);
        EXPECT_EQ(count("dosclose"), speech ? 4 : 0);
        ASSERT_FALSE(g_trace.empty());
        EXPECT_EQ(g_trace.back(), "stop");
    }
}

TEST(Pro1Animations, TheClipEndsBeforeItsFileIsClosed) {
    CpuContext c;
    start(&c);
    mem_wr8(FAR_SEG, 0x03A0, 0x19);
    mem_wr16(FAR_SEG, 0x0002, 0x0007);  // the clip's handle
    plant_tables(c, {58, 58, 58, 58, 58, 58, 58}, {1, 1, 1, 1, 1, 2, 2});
    run(c, 0x0635);
    // The song file read returns past its own call site.
    int songs = 0;
    for (int i = 0; i < g_gh_call_count; ++i)
        if (g_gh_calls[i].fake == g_fake[index_of("song")]) {
            EXPECT_EQ(g_gh_calls[i].stack[0], 0x068A);
            ++songs;
        }
    EXPECT_EQ(songs, 1);
    // Animation 6's clip is waited for before the fade and again before the close.
    EXPECT_EQ(text(animation(6)), std::string("open(148) frame delay(58) ") + SHOW + " fade(0) frame " + SHOW +
                                      " delay(58) clip(8) close fade(1) dosclose(7) stop");
    EXPECT_EQ(mem_rd16(c.DS, 0x0AF2), 0) << "the clip had ended";
    EXPECT_EQ(g_clip_polls, 0);
}

TEST(Pro1Animations, NoBufferNoScene) {
    CpuContext c;
    start(&c);
    g_gh_fakes[g_fake[index_of("fmalloc")]].ax = 0;
    run(c, 0x0635);
    EXPECT_EQ(joined(0, 3), "fmalloc(60000) puts(3786) chain");
}

TEST(Pro1Scenes, RegisteredUnderTheirNames) {
    CpuContext c;
    gh_reset(&c);
    gh_register("pro1");
    for (uint16_t off : {0x011C, 0x0438, 0x0635}) gh_expect_registered("pro1", 0x0000, off);
}

}  // namespace
