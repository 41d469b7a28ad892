// The second sixth-stage program run whole, as the port executable:
// headless, through the runner, without a key pressed, on a synthetic game
// folder with no life left. The craft stands where it enters; when the
// approach counter brings on the boss, its aimed fire wears the shield down,
// the craft is destroyed, and with no life left the game-over fade ends in
// exit B, which writes JM.REF and starts the dispatcher with route O, whose
// program the folder does not have. The run is the same every time: the
// clock is virtual and the generator starts from its fixed state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/picture_fixture.h"
#include "tests/support/port_run.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kEnv = {{"DO2_TRACE_EXEC", "1"},
                                                               {"SDL_AUDIODRIVER", "dummy"}};

uint32_t bank_argb(int k) {
    uint8_t rgb[3];
    stage_bank_dac(k, rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

TEST(SixthRun, TheBossWearsTheStandingCraftDownToGameOverAndExitB) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    StageFolderFiles files;
    files.lives = 0;
    ASSERT_TRUE(game_folder_sixth_stage("game", "st62", files));
    const std::string ref_before = read_file("game/JM.REF");
    // The boss comes after 912 frames (about 50 s at the tick rate); the game
    // over follows within half a minute.
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "150", "--shots",
                                      "10:panel.ppm,140:late.ppm", "--run", "st62", "a", "v", "E"},
                                     kEnv, 290);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(path_exists("panel.ppm")) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << r.err;
    EXPECT_NE(r.err.find("do2: run st62 a v E"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("has no handler"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the program stops"), std::string::npos) << r.err;
    // Exit B's route, then the game-over program it leads to, absent.
    const size_t exec = r.err.find("do2: exec do2.exe A n O 6\n");
    ASSERT_NE(exec, std::string::npos) << r.err;
    const std::string tail = "do2: no program 'ove'\n";
    EXPECT_EQ(r.err.find(tail, exec), r.err.size() - tail.size()) << r.err;

    // JM.REF as exit B writes it: the record's byte 5 lowered by the lost
    // last craft (0 to 255), the lives word -1, the rest as read.
    std::string want = ref_before;
    ASSERT_EQ(want.size(), 42u);
    want[5] = (char)0xFF;
    want[6] = (char)0xFF;
    want[7] = (char)0xFF;
    EXPECT_EQ(read_file("game/JM.REF"), want);

    // The panel: the top bar in the item bank's colour, the shield units in
    // the gauge bank's, the score's and the lives' digit 0 in the digit
    // bank's (banks 3, 5 and 4 of the loader's order).
    const RgbImage shot = ppm_load("panel.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    const int bar_x = (320 - files.item_w) / 2;
    EXPECT_EQ(shot.argb(bar_x + 1, 2) & 0xFFFFFF, bank_argb(2));
    EXPECT_EQ(shot.argb(290 + 1, 181) & 0xFFFFFF, bank_argb(2));
    for (int unit_x : {0, 15})
        for (int unit_y : {170, 185}) EXPECT_EQ(shot.argb(unit_x + 1, unit_y + 1) & 0xFFFFFF, bank_argb(4));
    EXPECT_EQ(shot.argb(61, 5) & 0xFFFFFF, bank_argb(3));
    EXPECT_EQ(shot.argb(311, 183) & 0xFFFFFF, bank_argb(3));
}

}  // namespace
