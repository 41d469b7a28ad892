// The ending program run whole, as the port executable: headless, through
// the runner and the dispatcher, on a synthetic game folder. The run ends in
// the dispatcher, which reports the program its route leads to as absent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/picture_fixture.h"
#include "tests/support/port_run.h"

namespace {

uint32_t argb(void (*dac)(uint8_t[3])) {
    uint8_t rgb[3];
    dac(rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

// The eleven shots take about 92 seconds at 18.2 ticks a second, the staff
// roll 83 more, the closing about 8: a picture at 130 seconds falls in the
// middle of the roll.
TEST(EndingRun, TheScriptRunsToTheDispatcher) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_ending("game"));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r =
        port_run({"--headless", "--game", "game", "--seconds", "280", "--shots", "130:roll.ppm", "--run", "epil",
                  "a", "v", "G"},
                 {{"DO2_TRACE_EXEC", "1"}, {"SDL_AUDIODRIVER", "dummy"}}, 280);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run epil a v G"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("do2: exec do2.exe A n ") + ENDING_ROUTE + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);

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

}  // namespace
