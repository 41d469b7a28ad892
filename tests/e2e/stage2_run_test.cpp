// The second stage's programs st2 and st22 run whole, as the port
// executable: headless, through the runner and the dispatcher, on synthetic
// game folders, FIRE held from the start. The spawn schedule brings, at
// every row of tiles, one object of a path type that stands at the craft's
// start point (145, 170); the contacts wear the craft's shield down, the
// craft is destroyed with no life left, the game-over fade runs and exit B
// chains to the game-over program, which the folder lacks.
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

// A program, its route letter and what one contact of an object with the
// craft scores (st2 the contact's tail, st22 the contact itself).
struct Stage2Case {
    const char *name;
    char letter;
    uint32_t contact_score;
};

void PrintTo(const Stage2Case &c, std::ostream *os) { *os << c.name; }

class Stage2Run : public testing::TestWithParam<Stage2Case> {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
        files = stage2_game_over_files();
        ASSERT_TRUE(game_folder_stage("game", GetParam().name, files));
        ref_before = read_file("game/JM.REF");
    }
    StageFolderFiles files;
    std::string ref_before;
    TestPlace place;
};

TEST_P(Stage2Run, TheObjectsWearTheCraftDownAndGameOverTakesExitB) {
    const Stage2Case &c = GetParam();
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "60", "--keys", "0.5:FIRE~60",
                                      "--shots", "3:play.ppm,40:late.ppm", "--run", c.name, "a", "v",
                                      std::string(1, c.letter)},
                                     kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: song file"), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("do2: run ") + c.name + " a v " + c.letter), std::string::npos) << r.err;
    // Exit B's route with its extra argument, then the program it leads to, absent.
    EXPECT_NE(r.err.find(std::string("do2: exec do2.exe A n ") + STAGE_GAME_OVER_ROUTE + " 1\n"), std::string::npos)
        << r.err;
    expect_exit_route(r.err, "game", c.name, "B");
    const std::string tail = port_no_program_line("game", "ove");
    EXPECT_EQ(r.err.rfind(tail), port_run_said(r.err).size() - tail.size()) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";

    // JM.REF as the game over saves it: no life left (the last one taken,
    // -1), the continue count one down, the shield worn to 0, the score of
    // the contacts (at least one for each of the shield's four steps), and
    // the bytes the save does not write as they were.
    const std::string ref = read_file("game/JM.REF");
    ASSERT_EQ(ref.size(), 42u);
    EXPECT_EQ((uint8_t)ref[6] | (uint8_t)ref[7] << 8, 0xFFFF);
    EXPECT_EQ((uint8_t)ref[5], 0xFF);
    EXPECT_EQ((uint8_t)ref[0x0A] | (uint8_t)ref[0x0B] << 8, 0);
    uint32_t score = 0;
    for (int i = 3; i >= 0; --i) score = score << 8 | (uint8_t)ref[0x16 + i];
    EXPECT_EQ(score % c.contact_score, 0u) << score;
    EXPECT_GE(score / c.contact_score, 4u) << score;
    for (int i : {0, 1, 2, 3, 4, 0x0C, 0x10, 0x14, 0x1A, 0x1C, 0x20, 0x26, 0x29}) EXPECT_EQ(ref[i], ref_before[i]) << i;

    // During the play the score digit (0) stands at (60, 4) in the digit
    // bank's colour.
    const RgbImage shot = ppm_load("play.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    uint8_t rgb[3];
    stage_bank_dac(5, rgb);
    const uint32_t digit = picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) EXPECT_EQ(shot.argb(60 + dx, 4 + dy) & 0xFFFFFF, digit) << dx << "," << dy;
}

// With speech on (JM.REF's speech byte 2, as a fresh start with speech
// leaves it) the stage takes the same road: its sound set-up initialises
// CT-VOICE, the game over takes exit B and the shutdown ends the driver.
TEST_P(Stage2Run, WithSpeechOnTheVoiceDriverIsSetUpAndEnded) {
    const Stage2Case &c = GetParam();
    PortRunResult r;
    std::string ref;
    ASSERT_TRUE(speech_port_run({"--headless", "--game", "game", "--seconds", "60", "--keys", "0.5:FIRE~60", "--run",
                                 c.name, "a", "v", std::string(1, c.letter)},
                                kEnv, &r, &ref));
    expect_voice_set_up_then_ended(r, c.name);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("do2: exec do2.exe A n ") + STAGE_GAME_OVER_ROUTE + " 1\n"), std::string::npos)
        << r.err;
    expect_exit_route(r.err, "game", c.name, "B");
}

// The boss beaten: rows of tiles two pixels high scroll in one a frame, no
// object is spawned, and the boss enters once the progress has reached its
// end. The shot level from JM.REF gives it a countdown outside the fight's
// range at once: st2's (shot level 1, 1300) makes it fall right after its
// entry; st22 sets no countdown for a shot level above 2, so the 0 it holds
// makes it fall at once, with no satellite left (their energy 0 as well).
// When it has sunk past the limit the stage is cleared: st2 fills the screen
// with the flash colour and takes exit A, st22 parks the craft, runs its
// white-out and takes exit A. The program the route leads to is absent.
struct ClearedCase {
    const char *name;
    char letter;
    uint8_t shot_level;
    const char *next;
};

void PrintTo(const ClearedCase &c, std::ostream *os) { *os << c.name; }

class Stage2Cleared : public testing::TestWithParam<ClearedCase> {};

TEST_P(Stage2Cleared, TheBossFallsAndExitATakesTheNextRoute) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    const ClearedCase &c = GetParam();
    TestPlace place;
    StageFolderFiles files;
    files.item_w = 4;
    files.item_h = 2;
    files.items = 3;
    ASSERT_TRUE(game_folder_stage("game", c.name, files));
    std::string ref = read_file("game/JM.REF");
    ASSERT_EQ(ref.size(), 42u);
    ref[6] = 2;  // lives
    ref[8] = (char)c.shot_level;
    ASSERT_TRUE(write_file("game/JM.REF", ref));
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "60", "--shots", "50:late.ppm",
                                      "--run", c.name, "a", "v", std::string(1, c.letter)},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    for (const char *stop : {"no recompiled or native function", "recomp fault", "far_call: no function"})
        EXPECT_EQ(r.err.find(stop), std::string::npos) << stop << "\n" << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    expect_exit_route(r.err, "game", c.name, "A");
    const std::string tail = port_no_program_line("game", c.next);
    EXPECT_EQ(r.err.rfind(tail), port_run_said(r.err).size() - tail.size()) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";

    // JM.REF as exit A saves it: the lives and full shield of the craft,
    // and the boss's bonus of 3000 in the score.
    const std::string saved = read_file("game/JM.REF");
    ASSERT_EQ(saved.size(), 42u);
    EXPECT_EQ((uint8_t)saved[6] | (uint8_t)saved[7] << 8, 2);
    EXPECT_EQ((uint8_t)saved[0x0A] | (uint8_t)saved[0x0B] << 8, 4);
    uint32_t score = 0;
    for (int i = 3; i >= 0; --i) score = score << 8 | (uint8_t)saved[0x16 + i];
    EXPECT_EQ(score, 3000u);
}

INSTANTIATE_TEST_SUITE_P(Programs, Stage2Cleared,
                         testing::Values(ClearedCase{"st2", 'W', 1, "st22"}, ClearedCase{"st22", 'X', 3, "vis2"}),
                         [](const testing::TestParamInfo<ClearedCase> &p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(Programs, Stage2Run, testing::Values(Stage2Case{"st2", 'W', 100}, Stage2Case{"st22", 'X', 1000}),
                         [](const testing::TestParamInfo<Stage2Case> &p) { return std::string(p.param.name); });

}  // namespace
