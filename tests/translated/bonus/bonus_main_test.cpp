// The bonus stage's main routine, song loader, digit string, game-state
// set-up and the small routines around them, on the guest harness. main
// runs against recording fakes of everything it calls; the exit-and-chain
// fake leaves the run through the fault trap, as the real one never
// returns. The song loader and the digit string run on the real C-library
// shims and a game folder of the test's own.
#include "tests/translated/bonus/bonus_fixture.h"

#include <csetjmp>
#include <string>

#include "machine/platform.h"
#include "machine/poll.h"

#include "tests/support/midi_fixture.h"

namespace {

using namespace bonus_test;

constexpr uint16_t MAIN = 0x014F;
constexpr int EXITED = 99;

// ---- main with every callee faked ---------------------------------------------

std::vector<uint8_t> g_scan_script;  // the last scan code after each frame's flip
int g_frames;
int16_t g_counter_at_frame1 = 0;     // nonzero: the counter set by the first flip
std::vector<uint8_t> g_reds;         // colour 3's red at each DAC call for colour 3
std::vector<uint16_t> g_dest_at_corner;

void exit_action(CpuContext *) { longjmp(*rt_trap, EXITED); }

// The keyboard handler's last scan code, where main reads it: through the
// word of its end test.
constexpr uint16_t W_LAST_SCAN = 0x1254, W_TICK_FLAG = 0x1252, W_DEST = 0x1236;

void flip_action(CpuContext *) {
    if (g_frames < (int)g_scan_script.size()) mem_wr8(held(W_LAST_SCAN), V_LAST_SCAN, g_scan_script[g_frames]);
    if (g_frames == 0 && g_counter_at_frame1) set_fv16(V_COUNTER, (uint16_t)g_counter_at_frame1);
    ++g_frames;
}

void dac_action(CpuContext *c) {
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    const uint16_t first = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
    if (first != 3) return;
    g_reds.push_back(mem_rd8(seg, (uint16_t)(off + 9)));
    EXPECT_EQ(mem_rd8(seg, (uint16_t)(off + 10)), 0);
    EXPECT_EQ(mem_rd8(seg, (uint16_t)(off + 11)), 0);
}

void corner_action(CpuContext *) { g_dest_at_corner.push_back(mem_rd16(held(W_DEST), B_DEST)); }

uint16_t g_status_args[11];  // the first sprintf's arguments
bool g_status_seen;

void sprintf_action(CpuContext *c) {
    if (g_status_seen) return;
    g_status_seen = true;
    for (int i = 0; i < 11; ++i) g_status_args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
}

void main_fakes() {
    gh_fake(CRT, 0x1A46, "_fmalloc", GH_RET_FAR, 0x0040);
    gh_fake(MAIN, 0x00A6, "trig", GH_RET_FAR, 360);
    gh_fake(MAIN, 0x0006, "song", GH_RET_FAR);
    gh_fake(0x033E, 0x000A, "setup", GH_RET_FAR);
    gh_fake(MAIN, 0x0BEB, "ref", GH_RET_FAR);
    gh_fake(0x0E61, 0x14F0, "sound", GH_RET_FAR);
    gh_fake(0x0E61, 0x001E, "song start", GH_RET_FAR);
    gh_fake(0x033E, 0x07D8, "palette", GH_RET_FAR);
    gh_fake(0x04C2, 0x0008, "clips", GH_RET_FAR);
    gh_fake(0x033E, 0x0094, "dac", GH_RET_FAR, 0, -1, dac_action);
    gh_fake(0x040D, 0x0002, "state", GH_RET_FAR);
    gh_fake(BLIT, 0x045D, "corner", GH_RET_FAR, 0, -1, corner_action);
    gh_fake(0x04E2, 0x0070, "fli2", GH_RET_FAR);
    gh_fake(0x033E, 0x0144, "exit", GH_RET_FAR, 0, -1, exit_action);
    gh_fake(0x033E, 0x070B, "retrace", GH_RET_FAR);
    gh_fake(0x033E, 0x068B, "latch", GH_RET_FAR);
    gh_fake(0x040D, 0x00AA, "step", GH_RET_FAR);
    gh_fake(0x040D, 0x0632, "target", GH_RET_FAR);
    gh_fake(0x040D, 0x0851, "marker", GH_RET_FAR);
    gh_fake(0x040D, 0x09EA, "radar", GH_RET_FAR);
    gh_fake(CRT, 0x223A, "sprintf", GH_RET_FAR, 0, -1, sprintf_action);
    gh_fake(MAIN, 0x01B6, "digits", GH_RET_FAR);
    gh_fake(BLIT, 0x0FA7, "flip", GH_RET_FAR, 0, -1, flip_action);
}

// The tick: every poll point polls, and each poll clears the tick flag
// where main's pacing reads it. A wait that outlasts any run of these tests
// leaves the run.
constexpr int HUNG = 98;
int g_polls;

void tick_in_polls(CpuContext *) {
    mem_wr8(held(W_TICK_FLAG), V_TICK_FLAG, 0);
    if (++g_polls > 100000) longjmp(*rt_trap, HUNG);
}

void (*g_first_fakes)();  // a test's own fakes, ahead of main's

void start_main(CpuContext *c, uint8_t playing, int16_t shots, std::vector<uint8_t> scans,
                void (*first)() = nullptr) {
    g_first_fakes = first;
    start(c, [] {
        if (g_first_fakes) g_first_fakes();
        main_fakes();
    });
    g_scan_script = std::move(scans);
    g_frames = 0;
    g_counter_at_frame1 = 0;
    g_reds.clear();
    g_status_seen = false;
    g_dest_at_corner.clear();
    g_polls = 0;
    mem_wr8(far_seg(), V_PLAYING, playing);
    set_dv16(D_SHOTS, (uint16_t)shots);
    set_fv16(V_COUNTER, 77);
    mem_wr8(far_seg(), 0x1160, 2);  // device code
    mem_wr8(far_seg(), 0x1161, 1);  // voice mode
    set_fv16(V_SONG, 0x1234);
    set_fv16(V_SONG + 2, 0x5678);
    set_fv16(V_PALETTE, 0x0300);
    set_fv16(V_PALETTE + 2, 0x4321);
    mem_wr8(far_seg(), V_PAD, 1);
    mem_wr8(far_seg(), (uint16_t)(V_TICK_FLAG + 1), 0xFF);  // above the tick flag, no part of it
    set_bv16(B_DEST, 0xA400);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = tick_in_polls;
}

int run_main(CpuContext *c) {
    return gh_trap([&] { gh_far_call(c, MAIN, 0x06AF); });
}

const std::vector<std::string> kStartUp = {"_fmalloc", "trig", "song",  "setup",  "ref",    "sound",
                                           "song start", "palette", "clips", "dac", "state", "corner",
                                           "corner", "corner", "corner", "fli2"};

const std::vector<std::string> kFrame = {"retrace", "latch", "corner", "step", "dac", "target",
                                         "marker", "radar", "sprintf", "digits", "flip"};

}  // namespace

// The start-up in its order and with its arguments; a song that does not
// play ends the stage before any frame.
TEST(Jex2bMain, StartUp) {
    TestPlace place;
    CpuContext c;
    start_main(&c, 0, 5, {});
    ASSERT_EQ(run_main(&c), EXITED);
    std::vector<std::string> want = kStartUp;
    want.push_back("exit");
    EXPECT_EQ(call_names(), want);
    ASSERT_GE(calls_of("_fmalloc").size(), 1u);
    EXPECT_EQ(gh_arg(*calls_of("_fmalloc")[0], 0), 768);
    EXPECT_EQ(fv16(V_BACKUP), 0x0040);
    EXPECT_EQ(fv16(V_COUNTER), 0);
    ASSERT_GE(calls_of("sound").size(), 1u);
    const GhCall &sound = *calls_of("sound")[0];
    EXPECT_EQ(gh_arg(sound, 0), 2);
    EXPECT_EQ(gh_arg(sound, 1), 1);
    ASSERT_GE(calls_of("song start").size(), 1u);
    const GhCall &song = *calls_of("song start")[0];
    EXPECT_EQ(gh_arg(song, 0), 0x1234);
    EXPECT_EQ(gh_arg(song, 1), 0x5678);
    EXPECT_EQ(mem_rd8(far_seg(), 0x0FC3), 1);  // the song repeats
    EXPECT_EQ(mem_rd8(far_seg(), V_PAD), 0);
    ASSERT_GE(calls_of("palette").size(), 1u);
    const GhCall &palette = *calls_of("palette")[0];
    EXPECT_EQ(gh_arg(palette, 0), 0x1226);
    EXPECT_EQ(gh_arg(palette, 1), dgroup());
    ASSERT_GE(calls_of("clips").size(), 1u);
    const GhCall &clips = *calls_of("clips")[0];
    EXPECT_EQ(gh_arg(clips, 0), 0x1230);
    EXPECT_EQ(gh_arg(clips, 1), dgroup());
    EXPECT_EQ(gh_arg(clips, 2), 0x1DA2);
    EXPECT_EQ(gh_arg(clips, 3), far_seg());
    ASSERT_GE(calls_of("dac").size(), 1u);
    const GhCall &dac = *calls_of("dac")[0];
    EXPECT_EQ(gh_arg(dac, 0), 0x0300);
    EXPECT_EQ(gh_arg(dac, 1), 0x4321);
    EXPECT_EQ(gh_arg(dac, 2), 0);
    EXPECT_EQ(gh_arg(dac, 3), 255);
    const auto corners = calls_of("corner");
    const uint16_t pictures[4][3] = {{21, 0, 20}, {22, 0, 13}, {5, 241, 22}, {9, 249, 118}};
    ASSERT_GE(corners.size(), 4u);
    ASSERT_GE(g_dest_at_corner.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gh_arg(*corners[i], 0), pictures[i][1]);
        EXPECT_EQ(gh_arg(*corners[i], 1), pictures[i][2]);
        EXPECT_EQ(gh_arg(*corners[i], 2), sprite(pictures[i][0]));
        EXPECT_EQ(g_dest_at_corner[i], 0xA800);
    }
    EXPECT_EQ(bv16(B_DEST), 0xA400);
}

// Shots 0 or less end the stage before any frame too.
TEST(Jex2bMain, NoShotsLeft) {
    TestPlace place;
    for (int16_t shots : {0, -1, -32768}) {
        SCOPED_TRACE(shots);
        CpuContext c;
        start_main(&c, 1, shots, {});
        ASSERT_EQ(run_main(&c), EXITED);
        EXPECT_EQ(count_of("retrace"), 0);
        EXPECT_EQ(count_of("exit"), 1);
    }
}

// Esc's make code as the last scan code ends the loop after that frame; its
// break code does not. The frame runs its calls in order, the exit gets the
// word 1.
TEST(Jex2bMain, EscEndsTheLoop) {
    TestPlace place;
    CpuContext c;
    start_main(&c, 1, 5, {0x81, 0x1C, 0x01});
    ASSERT_EQ(run_main(&c), EXITED);
    EXPECT_EQ(g_frames, 3);
    std::vector<std::string> want = kStartUp;
    for (int i = 0; i < 3; ++i) want.insert(want.end(), kFrame.begin(), kFrame.end());
    want.push_back("exit");
    EXPECT_EQ(call_names(), want);
    ASSERT_GE(calls_of("exit").size(), 1u);
    EXPECT_EQ(gh_arg(*calls_of("exit")[0], 0), 1);
    ASSERT_GE(calls_of("latch").size(), 1u);
    EXPECT_EQ(gh_arg(*calls_of("latch")[0], 0), 0xA800);
    EXPECT_EQ(mem_rd8(far_seg(), V_TICK_FLAG), 1);
}

// The song stopping or the last shot used during the game ends the loop at
// the top of the next frame.
TEST(Jex2bMain, EndsAtTheTopOfAFrame) {
    TestPlace place;
    CpuContext c;
    start_main(&c, 1, 5, {}, [] {
        gh_fake(0x040D, 0x00AA, "step", GH_RET_FAR, 0, -1, [](CpuContext *) {
            if (fv16(V_COUNTER) == 2) set_dv16(D_SHOTS, 0);
        });
    });
    ASSERT_EQ(run_main(&c), EXITED);
    EXPECT_EQ(g_frames, 2);
}

// A song that never stops: the stage's wait for its end ends after 10
// minutes of emulated time, each check counting at most one frame period,
// as at the song's end, and says so once.
uint64_t g_clock;
void tick_and_a_second(CpuContext *c) {
    mem_wr8(held(W_TICK_FLAG), V_TICK_FLAG, 0);
    platform_test_set_clock(g_clock += 1000000);
    if (++g_polls > 1000000) longjmp(*rt_trap, HUNG);
    (void)c;
}

TEST(Jex2bMain, ASongThatNeverEndsEndsTheStageAfterTenMinutes) {
    TestPlace place;
    CpuContext c;
    start_main(&c, 1, 5, {});
    g_gh_poll_action = tick_and_a_second;
    g_platform.opts.headless = 1;
    g_clock = 1000000;
    platform_test_set_clock(g_clock);
    testing::internal::CaptureStderr();
    const int how = run_main(&c);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(how, EXITED);  // through the exit and chain, as at the song's end
    EXPECT_EQ(mem_rd8(far_seg(), V_PLAYING), 1);
    EXPECT_EQ(err, "do2: the bonus stage: the song has not ended after 10 minutes; going on as if it had\n");
    // Ten minutes of frame periods, two checks a frame at the most.
    EXPECT_GE(g_frames, 600000000 / (2 * (int)POLL_FRAME_PERIOD_US) - 1);
}

// The blink by the counter's parity, the colour-3 reds 17 + 5 * (counter
// % 7) in turn (a negative counter gives the low byte), and the status line.
TEST(Jex2bMain, BlinkRedsAndStatusLine) {
    TestPlace place;
    CpuContext c;
    start_main(&c, 1, 5, std::vector<uint8_t>(12, 0));
    g_scan_script.push_back(0x01);
    g_counter_at_frame1 = -16;
    set_fv32(V_X, -5);
    set_fv32(V_Y, 0x12345);
    set_fv32(V_Z, 300);
    set_fv16(V_HEADING, 355);
    ASSERT_EQ(run_main(&c), EXITED);
    ASSERT_EQ(g_frames, 13);
    // Counter 1, then -15 .. -4.
    std::vector<uint8_t> want = {22};
    for (int n = -15; n <= -4; ++n) want.push_back((uint8_t)(17 + 5 * (n % 7)));
    EXPECT_EQ(g_reds, want);
    const auto corners = calls_of("corner");
    ASSERT_EQ(corners.size(), 4u + 13u);
    for (int f = 0; f < 13; ++f) {
        const int counter = f == 0 ? 1 : -16 + f;
        const bool even = counter % 2 == 0;
        EXPECT_EQ(gh_arg(*corners[4 + f], 0), even ? 242 : 261) << f;
        EXPECT_EQ(gh_arg(*corners[4 + f], 1), even ? 5 : 83) << f;
        EXPECT_EQ(gh_arg(*corners[4 + f], 2), sprite(even ? 23 : 24)) << f;
    }
    ASSERT_GE(calls_of("sprintf").size(), 1u);
    const GhCall &text = *calls_of("sprintf")[0];
    EXPECT_EQ(gh_arg(text, 1), c.SS);
    EXPECT_EQ(gh_arg(text, 2), 0x123C);
    EXPECT_EQ(gh_arg(text, 3), dgroup());
    const uint16_t values[7] = {0xFFFB, 0xFFFF, 0x2345, 0x0001, 300, 0, 355};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(g_status_args[4 + i], values[i]) << i;
    ASSERT_GE(calls_of("digits").size(), 1u);
    const GhCall &digits = *calls_of("digits")[0];
    EXPECT_EQ(gh_arg(digits, 0), 5);
    EXPECT_EQ(gh_arg(digits, 1), 183);
    EXPECT_EQ(gh_arg(digits, 2), gh_arg(text, 0));
    EXPECT_EQ(gh_arg(digits, 3), gh_arg(text, 1));
}

namespace {

// main's DGROUP words and what it reaches through each: the palette backup
// pointer, the frame counter as it clears it and as it counts and reads it,
// the song pointer, the sound set-up's two bytes, the repeat flag, the pad
// switch, the palette pointer, the blitters' destination word, the playing
// flag, the target's X, Y, z and heading for the status line, the tick flag
// and the last scan code.
constexpr uint16_t W_COUNTER_CLEAR = 0x11F0, W_COUNTER = 0x123A;
const WordUses kMainWords = {
    {0x121E, HOME_FAR, {{V_BACKUP, 4}}},
    {W_COUNTER_CLEAR, HOME_FAR, {{V_COUNTER, 2}}},
    {W_COUNTER, HOME_FAR, {{V_COUNTER, 2}}},
    {0x11AE, HOME_FAR, {{V_SONG, 4}}},
    {0x1220, HOME_FAR, {{0x1160, 1}, {0x1161, 1}}},
    {0x1222, HOME_FAR, {{0x0FC3, 1}}},
    {0x1224, HOME_FAR, {{V_PAD, 1}}},
    {0x1234, HOME_FAR, {{V_PALETTE, 4}}},
    {W_DEST, HOME_BLIT, {{B_DEST, 2}}},
    {0x1238, HOME_FAR, {{V_PLAYING, 1}}},
    {0x1250, HOME_FAR, {{V_X, 4}, {V_Y, 4}, {V_Z, 4}, {V_HEADING, 2}}},
    {W_TICK_FLAG, HOME_FAR, {{V_TICK_FLAG, 1}}},
    {W_LAST_SCAN, HOME_FAR, {{V_LAST_SCAN, 1}}},
};
constexpr size_t CLEAR_WORD = 1, COUNT_WORD = 2;  // their places in kMainWords

// The start-up and three frames, the third ended by Esc: the calls with
// their stack words, the status line's arguments, the destination word at
// every picture, colour 3's reds, then every variable of every word. The playing flag is FFh
// and the last scan code FEh, so that a decoy (00h, 01h) read in their place
// ends the stage at once; the counter starts at 77, and, spread, at 0 behind
// the word main counts through, as the clear leaves it when both words hold
// one paragraph.
std::string main_outcome(bool spread) {
    TestPlace place;
    CpuContext c;
    start_main(&c, 0xFF, 5, {0x81, 0x1C, 0x01});
    mem_wr8(far_seg(), V_LAST_SCAN, 0xFE);
    set_fv32(V_X, 1234567);
    set_fv32(V_Y, -7654321);
    set_fv32(V_Z, 0x10203);
    set_fv16(V_HEADING, 271);
    set_fv16(V_BACKUP, 0x1111);
    set_fv16(V_BACKUP + 2, 0x2222);
    if (spread) {
        spread_words(kMainWords);
        mem_wr16(spread_para(COUNT_WORD), V_COUNTER, 0);
    }
    EXPECT_EQ(run_main(&c), EXITED);
    EXPECT_EQ(g_dest_at_corner.size(), 4u + 3u);
    for (size_t i = 0; i < 4 && i < g_dest_at_corner.size(); ++i) EXPECT_EQ(g_dest_at_corner[i], 0xA800) << i;
    if (spread) {
        EXPECT_TRUE(spread_decoys_kept(kMainWords)) << "a variable written through another word";
        EXPECT_EQ(mem_rd16(spread_para(CLEAR_WORD), V_COUNTER), 0) << "the clear through its own word";
        // Compared as the plain run leaves the one counter.
        mem_wr16(spread_para(CLEAR_WORD), V_COUNTER, mem_rd16(spread_para(COUNT_WORD), V_COUNTER));
    }
    std::string s = call_log();
    for (uint16_t a : g_status_args) s += std::to_string(a) + ";";
    for (uint16_t d : g_dest_at_corner) s += std::to_string(d) + "/";
    for (uint8_t r : g_reds) s += std::to_string(r) + "r";
    return s + word_vars(kMainWords, spread);
}

}  // namespace

// Every DGROUP word of main on a paragraph of its own, with the other words'
// variables as decoys on it: main runs as with every word on its program's
// paragraph.
TEST(Jex2bMain, EveryVariableThroughItsOwnWord) {
    const std::string plain = main_outcome(false);
    EXPECT_TRUE(main_outcome(true) == plain);
}

// ---- the digit string ----------------------------------------------------------

// Digits only, each its record 11 + d at x + 5 * i; any other character
// keeps its 5 pixels.
TEST(Jex2bDigits, DigitsOnly) {
    TestPlace place;
    CpuContext c;
    start(&c, [] { gh_fake(BLIT, 0x045D, "corner", GH_RET_FAR); });
    const char text[] = "12-3 a09";
    mem_write_block(dgroup(), 0x0600, (const uint8_t *)text, sizeof text);
    run(&c, MAIN, 0x01B6, {100, 50, 0x0600, dgroup()});
    const struct {
        int i, d;
    } want[] = {{0, 1}, {1, 2}, {3, 3}, {6, 0}, {7, 9}};
    const auto draws = calls_of("corner");
    ASSERT_EQ(draws.size(), 5u);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(gh_arg(*draws[n], 0), 100 + 5 * want[n].i);
        EXPECT_EQ(gh_arg(*draws[n], 1), 50);
        EXPECT_EQ(gh_arg(*draws[n], 2), sprite(11 + want[n].d));
        EXPECT_EQ(gh_arg(*draws[n], 3), far_seg());
    }
    run(&c, MAIN, 0x01B6, {100, 50, 0x0600 + 8, dgroup()});  // the empty string
    EXPECT_EQ(calls_of("corner").size(), 5u);
}

// ---- the game-state set-up, the buffer and the page clear ----------------------

TEST(Jex2bState, StartingValues) {
    TestPlace place;
    CpuContext c;
    start(&c, [] { fake_rand({32767, 400, 201 * 3 + 7}); });
    set_fv32(V_X, -1);
    set_fv32(V_Y, -1);
    set_fv16(V_MY, 9);
    run(&c, 0x040D, 0x0002);
    EXPECT_EQ(fv32(V_X), 32767 % 601 + 1300);
    EXPECT_EQ(fv32(V_Y), 1200);
    EXPECT_EQ(fv32(V_Z), 300);
    EXPECT_EQ(fv16(V_K), 2);
    EXPECT_EQ(fv16(V_HEADING), 0);
    EXPECT_EQ(fv16(V_T), 0);
    EXPECT_EQ(fv16(V_TURN), 5);
    EXPECT_EQ(fv16(V_MX), 7);
    EXPECT_EQ(fv16(V_MY), 0);
}

// The set-up's three draws, X = r % 601 + 1300, Y = r % 401 + 800 and the
// marker's x = r % 201, answered below, at and above their divisors and at
// twice them.
TEST(Jex2bState, DrawsAtTheDivisors) {
    static int s_delta;  // 2 stands for twice the divisor
    static const auto at = [](uint16_t d) { return (uint16_t)(s_delta == 2 ? 2 * d : d + s_delta); };
    for (int delta : {-1, 0, 1, 2}) {
        SCOPED_TRACE(delta);
        s_delta = delta;
        TestPlace place;
        CpuContext c;
        start(&c, [] { fake_rand({at(601), at(401), at(201)}); });
        run(&c, 0x040D, 0x0002);
        EXPECT_EQ(fv32(V_X), at(601) % 601 + 1300);
        EXPECT_EQ(fv32(V_Y), at(401) % 401 + 800);
        EXPECT_EQ(fv16(V_MX), at(201) % 201);
    }
}

namespace {

// The set-up's DGROUP words: the target's variables, the marker's x, the
// marker's y.
const WordUses kStateWords = {
    {0x1296, HOME_FAR, {{V_X, 4}, {V_Y, 4}, {V_Z, 4}, {V_K, 2}, {V_HEADING, 2}, {V_T, 2}, {V_TURN, 2}}},
    {0x1298, HOME_FAR, {{V_MX, 2}}},
    {0x129A, HOME_FAR, {{V_MY, 2}}},
};

// Every variable of every word after the set-up, each laid before with a
// value the set-up changes.
std::string state_outcome(bool spread) {
    TestPlace place;
    CpuContext c;
    start(&c, [] { fake_rand({1000, 2000, 3000}); });
    for (uint16_t v : {V_X, V_Y, V_Z}) set_fv32(v, -0x123457);
    for (uint16_t v : {V_K, V_HEADING, V_T, V_TURN, V_MX, V_MY}) set_fv16(v, 0x5A5A);
    if (spread) spread_words(kStateWords);
    run(&c, 0x040D, 0x0002);
    if (spread) {
        EXPECT_TRUE(spread_decoys_kept(kStateWords)) << "a variable written through another word";
    }
    return word_vars(kStateWords, spread);
}

}  // namespace

// Every DGROUP word of the set-up on a paragraph of its own: each variable
// is written through its own word.
TEST(Jex2bState, EveryVariableThroughItsOwnWord) {
    const std::string plain = state_outcome(false);
    EXPECT_TRUE(state_outcome(true) == plain);
}

// The dormant player's buffer pointer stored through its own word, on a
// paragraph of its own; every other word of the program holds one with a
// decoy pointer.
TEST(Jex2bMain, BufferThroughItsOwnWord) {
    const WordUses kBufferWords = {{0x12E2, HOME_FAR, {{0x30FA, 4}}}};
    std::string outcome[2];
    for (bool spread : {false, true}) {
        TestPlace place;
        CpuContext c;
        start(&c, [] {
            gh_fake(CRT, 0x1A46, "_fmalloc", GH_RET_FAR, 0x0008, -1, [](CpuContext *c) { c->DX = 0x6000; });
        });
        set_fv16(0x30FA, 0x1357);
        set_fv16(0x30FC, 0x2468);
        if (spread) spread_words(kBufferWords);
        run(&c, 0x04E2, 0x0070);
        if (spread) {
            EXPECT_TRUE(spread_decoys_kept(kBufferWords)) << "the pointer written through another word";
        }
        outcome[spread] = word_vars(kBufferWords, spread);
    }
    EXPECT_TRUE(outcome[1] == outcome[0]);
}

TEST(Jex2bMain, BufferAndPageClear) {
    TestPlace place;
    CpuContext c;
    start(&c, [] {
        gh_fake(CRT, 0x1A46, "_fmalloc", GH_RET_FAR, 0x0008, -1, [](CpuContext *c) { c->DX = 0x6000; });
        gh_fake(0x033E, 0x063C, "fill", GH_RET_FAR);
    });
    run(&c, 0x04E2, 0x0070);
    ASSERT_GE(calls_of("_fmalloc").size(), 1u);
    EXPECT_EQ(gh_arg(*calls_of("_fmalloc")[0], 0), 50000);
    EXPECT_EQ(fv16(0x30FA), 0x0008);
    EXPECT_EQ(fv16(0x30FC), 0x6000);
    run(&c, MAIN, 0x09A2);
    ASSERT_EQ(count_of("fill"), 1);
    ASSERT_GE(calls_of("fill").size(), 1u);
    EXPECT_EQ(gh_arg(*calls_of("fill")[0], 0), 0);
}

// ---- the song loader --------------------------------------------------------------

namespace {

constexpr uint8_t KEY = 0x5A;
constexpr uint16_t SONG_BYTES = 11420;

void song_names() {
    const char mode[] = "rb", name[] = "BONUS.MID";
    mem_write_block(dgroup(), 0x11B0, (const uint8_t *)mode, sizeof mode);
    mem_write_block(dgroup(), 0x11B3, (const uint8_t *)name, sizeof name);
}

// A Standard MIDI File of one note.
std::string song_file() {
    const MidiBytes m = midi_file(0, 96, {midi_track({midi_note_on(0, 0, 60, 100), midi_note_off(96, 0, 60),
                                                      midi_end_of_track()})});
    return std::string(m.begin(), m.end());
}

std::string scrambled(const std::string &plain) {
    std::string s = plain;
    for (char &ch : s) ch = (char)(ch ^ KEY);
    return s;
}

void load_song(const std::string *file) {
    TestPlace place;
    CpuContext c;
    start(&c);
    song_names();
    if (file) {
        ASSERT_TRUE(write_file("game/BONUS.MID", *file));
    }
    run(&c, MAIN, 0x0006);
}

}  // namespace

// A scrambled song comes back whole; the pass XORs exactly the buffer's
// 11420 bytes.
TEST(Jex2bSong, Unscrambles) {
    TestPlace place;
    const std::string plain = song_file();
    ASSERT_LT(plain.size(), (size_t)SONG_BYTES);
    CpuContext c;
    start(&c);
    song_names();
    ASSERT_TRUE(write_file("game/BONUS.MID", scrambled(plain)));
    for (uint16_t seg = HEAP_FIRST; seg < HEAP_END; seg = (uint16_t)(seg + 0x1000))
        mem_fill_block(seg, 0, 0, 0x10000);  // the heap clear, as a fresh run has it
    run(&c, MAIN, 0x0006);
    const uint16_t off = fv16(V_SONG), seg = fv16(V_SONG + 2);
    ASSERT_NE(seg, 0);
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(mem_rd8(seg, (uint16_t)(off + i)), (uint8_t)plain[i]) << i;
    // Past the file the buffer held zeros: the key shows up to the end, and
    // not one byte further.
    EXPECT_EQ(mem_rd8(seg, (uint16_t)(off + plain.size())), KEY);
    EXPECT_EQ(mem_rd8(seg, (uint16_t)(off + SONG_BYTES - 1)), KEY);
    EXPECT_EQ(mem_rd8(seg, (uint16_t)(off + SONG_BYTES)), 0);
    dos_init(".");
}

// The song loader's one DGROUP word on a paragraph of its own, every other
// word of the program on one with a decoy song pointer: the buffer pointer
// is stored and read back for the read and every byte through that word.
// (A byte unscrambled through another word leaves the song undecodable,
// which ends the run.)
TEST(Jex2bSong, EveryVariableThroughItsOwnWord) {
    const WordUses kSongWords = {{0x11AE, HOME_FAR, {{V_SONG, 4}}}};
    const std::string plain = song_file();
    std::string outcome[2];
    for (bool spread : {false, true}) {
        TestPlace place;
        CpuContext c;
        start(&c);
        song_names();
        ASSERT_TRUE(write_file("game/BONUS.MID", scrambled(plain)));
        set_fv16(V_SONG, 0x0100);
        set_fv16(V_SONG + 2, 0x0300);  // the decoy points far from the heap
        if (spread) spread_words(kSongWords);
        run(&c, MAIN, 0x0006);
        if (spread) {
            EXPECT_TRUE(spread_decoys_kept(kSongWords)) << "the song pointer written through another word";
        }
        const uint16_t off = mem_rd16(spread ? spread_para(0) : far_seg(), V_SONG);
        const uint16_t seg = mem_rd16(spread ? spread_para(0) : far_seg(), V_SONG + 2);
        for (uint16_t i = 0; i < SONG_BYTES; ++i) outcome[spread].push_back((char)mem_rd8(seg, (uint16_t)(off + i)));
        outcome[spread] += word_vars(kSongWords, spread);
        dos_init(".");
    }
    EXPECT_TRUE(outcome[1] == outcome[0]);
    EXPECT_EQ(outcome[0].substr(0, plain.size()), plain);
}

// A song that cannot be used ends the run with a line naming the file.
TEST(Jex2bSong, UnusableSongEndsTheRun) {
    TestPlace place;
    const std::string not_song = scrambled("RIFF and more bytes");
    const std::string tiny = scrambled("MTh");
    EXPECT_EXIT(load_song(nullptr), testing::ExitedWithCode(1), "BONUS.MID: the song file cannot be opened");
    EXPECT_EXIT(load_song(&not_song), testing::ExitedWithCode(1), "BONUS.MID: the song file does not decode");
    EXPECT_EXIT(load_song(&tiny), testing::ExitedWithCode(1), "BONUS.MID: the song file is too short");
}

// A refused song buffer ends the run before anything is written through it.
TEST(Jex2bSong, RefusedBuffer) {
    TestPlace place;
    const std::string song = scrambled(song_file());
    EXPECT_EXIT(
        {
            TestPlace place;
            CpuContext c;
            start(&c);
            heap_init(HEAP_FIRST, HEAP_FIRST);
            song_names();
            if (write_file("game/BONUS.MID", song)) run(&c, MAIN, 0x0006);
        },
        testing::ExitedWithCode(1), "null pointer");
}
