// The ending program run whole, as the port executable: headless, through
// the runner and the dispatcher, on a synthetic game folder. The run ends in
// the dispatcher, which reports the program its route leads to as absent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/exit_routes.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/picture_fixture.h"
#include "tests/support/port_run.h"
#include "tests/support/speech_mix.h"

namespace {

uint32_t argb(void (*dac)(uint8_t[3])) {
    uint8_t rgb[3];
    dac(rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

// The colour-`want` pixels of a picture inside and outside the rectangle
// [x0, x1) x [y0, y1).
struct Split {
    int inside = 0, outside = 0;
};
Split split(const RgbImage &shot, uint32_t want, int x0, int x1, int y0, int y1) {
    Split s;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if ((shot.argb(x, y) & 0xFFFFFF) != want) continue;
            (x >= x0 && x < x1 && y >= y0 && y < y1 ? s.inside : s.outside)++;
        }
    return s;
}

// The eleven shots take about 92 seconds at 18.2 ticks a second, the staff
// roll 83 more, the closing about 8: a picture at 16 seconds falls in shot 4
// (story lines 0 to 2 typing), one at 130 seconds in the middle of the roll
// and one at 178 seconds in the closing.
TEST(EndingRun, TheScriptRunsToTheDispatcher) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_ending("game"));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r =
        port_run({"--headless", "--game", "game", "--seconds", "280", "--shots", "16:typing.ppm,130:roll.ppm,178:closing.ppm", "--run", "epil",
                  "a", "v", "G"},
                 {{"DO2_TRACE_EXEC", "1"}, {"SDL_AUDIODRIVER", "dummy"}}, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run epil a v G"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("do2: exec do2.exe A n ") + ENDING_ROUTE + "\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "epil", "exit");
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);

    // Shot 4: the three two-letter lines at x 0 and rows 140, 160 and 180,
    // nothing else of their colour.
    const RgbImage typing = ppm_load("typing.ppm");
    ASSERT_TRUE(typing.ok) << r.err;
    const uint32_t text_rgb = argb(ending_text_dac);
    for (int row : {140, 160, 180}) {
        const Split line = split(typing, text_rgb, 0, 16, row, row + 16);
        EXPECT_EQ(line.inside, 16 * 16) << row;
    }
    EXPECT_EQ(split(typing, text_rgb, 0, 16, 140, 196).outside, 0);

    // The closing: the two closing lines at (81, 128) and (81, 145), three
    // letters each, over the picture back at row 12.
    const RgbImage closing = ppm_load("closing.ppm");
    ASSERT_TRUE(closing.ok) << r.err;
    EXPECT_EQ(split(closing, text_rgb, 81, 81 + 24, 128, 144).inside, 24 * 16);
    EXPECT_EQ(split(closing, text_rgb, 81, 81 + 24, 145, 161).inside, 24 * 16);
    EXPECT_EQ(split(closing, text_rgb, 81, 81 + 24, 128, 161).outside, 0);
    EXPECT_EQ(closing.argb(81, 144) & 0xFFFFFF, 0u);
    EXPECT_EQ(closing.argb(80, 12) & 0xFFFFFF, argb(ending_picture_dac));
    EXPECT_EQ(closing.argb(80, 11) & 0xFFFFFF, 0u);

    // During the roll: the raised picture in rows 0 to 99 (columns 80 to
    // 238, the clip window), text only in rows 110 to 189,
    // rows 100 to 109 and 190 to 199 black.
    const RgbImage shot = ppm_load("roll.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    const uint32_t picture = argb(ending_picture_dac), text = argb(ending_text_dac);
    EXPECT_EQ(shot.argb(80, 0) & 0xFFFFFF, picture);
    EXPECT_EQ(shot.argb(238, 99) & 0xFFFFFF, picture);
    EXPECT_EQ(shot.argb(239, 50) & 0xFFFFFF, 0u);  // the clip right edge
    int text_in_band = 0, text_elsewhere = 0, lit_outside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t p = shot.argb(x, y) & 0xFFFFFF;
            if (p == text) {
                (y >= 110 && y < 190 ? text_in_band : text_elsewhere)++;
            } else if (y >= 100 && p != 0) {
                ++lit_outside;
            }
        }
    EXPECT_GT(text_in_band, 0) << "no staff-roll text in the band";
    EXPECT_EQ(text_elsewhere, 0);
    EXPECT_EQ(lit_outside, 0) << "pixels below the picture that are neither text nor black";
    for (int x = 0; x < 320; x += 7) {
        EXPECT_EQ(shot.argb(x, 105) & 0xFFFFFF, 0u) << x;
        EXPECT_EQ(shot.argb(x, 195) & 0xFFFFFF, 0u) << x;
    }
}

// With speech on (JM.REF's speech byte 2, as a fresh start with speech
// leaves it) the script runs to the dispatcher as well; the sound set-up
// initialises CT-VOICE and the shutdown ends it.
TEST(EndingRun, WithSpeechOnTheVoiceDriverIsSetUpAndEnded) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_ending("game"));
    PortRunResult r;
    std::string ref;
    ASSERT_TRUE(speech_port_run({"--headless", "--game", "game", "--seconds", "280", "--run", "epil", "a", "v", "G"},
                                {{"DO2_TRACE_EXEC", "1"}, {"SDL_AUDIODRIVER", "dummy"}}, &r, &ref));
    expect_voice_set_up_then_ended(r, "epil");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("do2: exec do2.exe A n ") + ENDING_ROUTE + "\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "epil", "exit");
    EXPECT_EQ(read_file("game/JM.REF"), ref);
}

}  // namespace
