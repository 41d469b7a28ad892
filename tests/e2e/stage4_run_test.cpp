// The fourth stage's programs st4 and st42 run whole, as the port
// executable: headless, through the runner and the dispatcher, on synthetic
// game folders whose record has no spare craft left, without a key pressed.
// The craft flies in at (0, 100). In st4 the spawn schedule brings, at every
// map column, one object of a path type whose wave place (105) and path (x
// 10) lie on the craft, and the contacts wear its shield down; in st42 every
// map column holds one solid tile in the craft's row, and the hazard check
// empties the shield in the first frame after the arrival. The craft is
// destroyed, the game-over fade runs and exit B chains to the game-over
// program, which the folder lacks.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/exit_routes.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/picture_fixture.h"
#include "tests/support/port_run.h"
#include "tests/support/speech_mix.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kEnv = {{"DO2_TRACE_EXEC", "1"},
                                                               {"SDL_AUDIODRIVER", "dummy"}};

// A program, its launch letter and what ends its craft.
struct Stage4Case {
    const char *name;
    char letter;
    bool objects;  // true: spawned objects; false: the background map
};

void PrintTo(const Stage4Case &c, std::ostream *os) { *os << c.name; }

// Items of 29 x 30 pixels, thirteen to a bank (the panel draws item 12 of
// the items bank, the craft has three frames); the tile bank's count is 13,
// so tile number 13 is an empty cell.
constexpr uint16_t kItems = 13, kEmptyTile = 13;

class Stage4Run : public testing::TestWithParam<Stage4Case> {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
        files.item_w = 29;
        files.item_h = 30;
        files.items = kItems;
        if (GetParam().objects) {
            // Members 0-3 of each wave have class 255 (no object); member 4
            // is placed 19 x 5 above the bottom, at y 105.
            files.spawns.assign(1, {});
            for (int r = 1; r < 128; ++r)
                files.spawns.push_back({{255, 255, 255, 255, 0}, std::vector<uint8_t>(5, 10), std::vector<uint8_t>(5, 0)});
            files.object_types = {stage_object_path(std::vector<int16_t>(40, 10), std::vector<int16_t>(40, 0))};
        } else {
            // Rows stack up from the bottom, 30 high: row 3 covers y 80-109,
            // where the craft's box (y 103-126) begins.
            files.tile_rows.assign(256, {{kEmptyTile, kEmptyTile, kEmptyTile, 0}});
        }
        ASSERT_TRUE(game_folder_stage("game", GetParam().name, files));
        ref_before = read_file("game/JM.REF");
    }
    StageFolderFiles files;
    std::string ref_before;
    TestPlace place;
};

TEST_P(Stage4Run, TheCraftIsWornDownAndGameOverTakesExitB) {
    const Stage4Case &c = GetParam();
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "60", "--shots",
                                      "1.5:play.ppm,40:late.ppm", "--run", c.name, "a", "v", std::string(1, c.letter)},
                                     kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("untranslated"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the program stops"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: song file"), std::string::npos) << r.err;
    // The song plays from the buffer the loader filled (a song read through
    // a segment word that the image left 0 floods the player's ticks).
    EXPECT_EQ(r.err.find("events on one tick"), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("do2: run ") + c.name + " a v " + c.letter), std::string::npos) << r.err;
    // Exit B's route with its extra argument, then the program it leads to, absent.
    const size_t exec = r.err.find(std::string("do2: exec do2.exe A n ") + STAGE_GAME_OVER_ROUTE + " 1\n");
    expect_exit_route(r.err, "game", c.name, "B");
    ASSERT_NE(exec, std::string::npos) << r.err;
    const std::string tail = port_no_program_line("game", "ove");
    EXPECT_EQ(r.err.find(tail, exec), port_run_said(r.err).size() - tail.size()) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";

    // JM.REF as the game over saves it: no life left (the last one taken,
    // -1), the continue count one down, the shield at 0, and the bytes the
    // save does not write as they were.
    const std::string ref = read_file("game/JM.REF");
    ASSERT_EQ(ref.size(), 42u);
    EXPECT_EQ((uint8_t)ref[6] | (uint8_t)ref[7] << 8, 0xFFFF);
    EXPECT_EQ((uint8_t)ref[5], 0xFF);
    EXPECT_EQ((uint8_t)ref[0x0A] | (uint8_t)ref[0x0B] << 8, 0);
    for (int i : {0, 1, 2, 3, 4, 0x0C, 0x10, 0x14, 0x1A, 0x1C, 0x20, 0x26, 0x29}) EXPECT_EQ(ref[i], ref_before[i]) << i;

    // During the play the panel: the score's last digit at (60, 4) in the
    // digit bank's colour (bank 3), the shield gauge's frame at (1, 170) in
    // the gauge bank's (bank 4).
    const RgbImage shot = ppm_load("play.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    auto colour = [](int bank) {
        uint8_t rgb[3];
        stage_bank_dac(bank, rgb);
        return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
    };
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
            EXPECT_EQ(shot.argb(60 + dx, 4 + dy) & 0xFFFFFF, colour(2)) << dx << "," << dy;
            EXPECT_EQ(shot.argb(1 + dx, 196 + dy) & 0xFFFFFF, colour(3)) << dx << "," << dy;
        }
}

// With speech on (JM.REF's speech byte 2, as a fresh start with speech
// leaves it) the stage takes the same road: its sound set-up initialises
// CT-VOICE, the game over takes exit B and the shutdown ends the driver.
TEST_P(Stage4Run, WithSpeechOnTheVoiceDriverIsSetUpAndEnded) {
    const Stage4Case &c = GetParam();
    PortRunResult r;
    std::string ref;
    ASSERT_TRUE(speech_port_run(
        {"--headless", "--game", "game", "--seconds", "60", "--run", c.name, "a", "v", std::string(1, c.letter)}, kEnv,
        &r, &ref));
    expect_voice_set_up_then_ended(r, c.name);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("do2: exec do2.exe A n ") + STAGE_GAME_OVER_ROUTE + " 1\n"), std::string::npos)
        << r.err;
    expect_exit_route(r.err, "game", c.name, "B");
}

INSTANTIATE_TEST_SUITE_P(Programs, Stage4Run,
                         testing::Values(Stage4Case{"st4", 'A', true}, Stage4Case{"st42", 'B', false}),
                         [](const testing::TestParamInfo<Stage4Case> &p) { return std::string(p.param.name); });

// st42's boss beaten: tiles two pixels high bring the boss on soon, FIRE
// held wears it down while the record's spare craft outlast its fire; its
// end sets the stage-end phase, the closing palette flash runs to its last
// step, and exit A hands the game to the next program, which the folder
// lacks.
TEST(St42Cleared, TheShotsBeatTheBossAndExitATakesTheNextRoute) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    StageFolderFiles files;
    files.item_w = 4;
    files.item_h = 2;
    files.items = kItems;
    files.lives = 60;
    ASSERT_TRUE(game_folder_stage("game", "st42", files));
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "300", "--keys", "1:FIRE~299",
                                      "--shots", "290:late.ppm", "--run", "st42", "a", "v", "B"},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    for (const char *stop : {"no recompiled or native function", "recomp fault", "far_call: no function"})
        EXPECT_EQ(r.err.find(stop), std::string::npos) << stop << "\n" << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";
    expect_exit_route(r.err, "game", "st42", "A");
    const std::string tail = port_no_program_line("game", "vis5");
    EXPECT_EQ(r.err.rfind(tail), port_run_said(r.err).size() - tail.size()) << r.err;
    // JM.REF as exit A saves it: some of the spare craft left.
    const std::string rec = read_file("game/JM.REF");
    ASSERT_EQ(rec.size(), 42u);
    const int16_t lives = (int16_t)((uint8_t)rec[6] | (uint8_t)rec[7] << 8);
    EXPECT_GT(lives, 0);
    EXPECT_LE(lives, 60);
}

}  // namespace

namespace {

// st4's boss beaten: tiles two pixels high bring the boss on after 114
// frames. Its body, 60 x 100 pixels, covers the row of the shots that the
// craft, standing at (0, 100), fires to the right with FIRE held; each hit
// takes 10 of its 1300 energy (the satellites, which only ramming wears
// down, do not stop the shots). With the energy gone it sinks below the
// window's bottom, the boss ends with 3000 points, the screen is filled
// with the flash colour and exit A hands the game to the next program,
// which the folder lacks.
TEST(St4Cleared, TheShotsBeatTheBossAndExitATakesTheNextRoute) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    StageFolderFiles files;
    files.item_w = 4;
    files.item_h = 2;
    files.items = kItems;
    files.lives = 3;
    files.bank_item_sizes.assign(9, {0, 0});
    files.bank_item_sizes[8] = {60, 100};  // the boss bank, ninth in the loader's order
    ASSERT_TRUE(game_folder_stage("game", "st4", files));
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "60", "--keys", "1:FIRE~59",
                                      "--shots", "50:late.ppm", "--run", "st4", "a", "v", "A"},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";
    expect_exit_to_absent(r.err, "game", "st4", "A", "vis4");
    // JM.REF as exit A saves it: the craft kept its lives; the score holds
    // at least the 130 hits of 300 points that took the energy and the
    // boss's 3000.
    const std::string rec = read_file("game/JM.REF");
    ASSERT_EQ(rec.size(), 42u);
    EXPECT_EQ((int16_t)((uint8_t)rec[6] | (uint8_t)rec[7] << 8), 3);
    uint32_t score = 0;
    for (int i = 3; i >= 0; --i) score = score << 8 | (uint8_t)rec[0x16 + i];
    EXPECT_GE(score, 130u * 300u + 3000u) << score;
}

}  // namespace
