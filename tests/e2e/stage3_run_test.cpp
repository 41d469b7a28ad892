// The third stage's programs st3 and st32 run whole, as the port
// executable: headless, through the runner and the dispatcher, on synthetic
// game folders. st3 runs its horizon backdrop until a scripted ESC leaves
// it through exit A, or, left alone, into the boss fight and its game over
// (exit B); st32, FIRE held, meets path objects that wear its craft's
// shield down, or, left alone, its boss, until the game over leaves through
// exit A.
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

const std::vector<std::pair<std::string, std::string>> kEnv = {{"DO2_TRACE_EXEC", "1"},
                                                               {"SDL_AUDIODRIVER", "dummy"}};

// The score digit (0 in st3's run, where nothing scores; any in st32's, all
// alike in the synthetic bank) stands at (60, 4) in the digit bank's colour.
void stage3_expect_digit(const char *file, int digit_bank) {
    const RgbImage shot = ppm_load(file);
    ASSERT_TRUE(shot.ok) << file;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    uint8_t rgb[3];
    stage_bank_dac(digit_bank, rgb);
    const uint32_t digit = picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) EXPECT_EQ(shot.argb(60 + dx, 4 + dy) & 0xFFFFFF, digit) << dx << "," << dy;
}

void stage3_expect_clean(const PortRunResult &r) {
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: song file"), std::string::npos) << r.err;
}

TEST(Stage3Run, St3EscLeavesThroughExitA) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    // The horizon band draws items 0-6 of the backdrop bank.
    StageFolderFiles files;
    files.items = 7;
    files.lives = 2;
    ASSERT_TRUE(game_folder_stage("game", "st3", files));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "60", "--keys", "4:ESC",
                                      "--shots", "2:play.ppm,20:late.ppm", "--run", "st3", "a", "v", "Y"},
                                     kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    stage3_expect_clean(r);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run st3 a v Y"), std::string::npos) << r.err;
    // Exit A's route (st32's letter), then the program it leads to, absent.
    EXPECT_NE(r.err.find("do2: exec do2.exe A n Z\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "st3", "A");
    const std::string tail = port_no_program_line("game", "st32");
    EXPECT_EQ(r.err.rfind(tail), port_run_said(r.err).size() - tail.size()) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";

    // JM.REF as exit A saves it: the lives as loaded, the shield full (4,
    // the record held 0), every other byte as it was.
    const std::string ref = read_file("game/JM.REF");
    ASSERT_EQ(ref.size(), 42u);
    EXPECT_EQ((uint8_t)ref[6] | (uint8_t)ref[7] << 8, 2);
    EXPECT_EQ((uint8_t)ref[0x0A] | (uint8_t)ref[0x0B] << 8, 4);
    for (size_t i = 0; i < ref.size(); ++i) {
        if (i != 0x0A) {
            EXPECT_EQ(ref[i], ref_before[i]) << i;
        }
    }
    stage3_expect_digit("play.ppm", 2);
}

// Left alone, st3 scrolls into the boss fight, whose fire takes the craft's
// lives one by one; the game over's fade ends in exit B.
TEST(Stage3Run, St3LeftAloneGameOverTakesExitB) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    StageFolderFiles files;
    files.items = 7;
    files.lives = 2;
    ASSERT_TRUE(game_folder_stage("game", "st3", files));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = port_run(
        {"--headless", "--game", "game", "--seconds", "300", "--shots", "250:late.ppm", "--run", "st3", "a", "v", "Y"},
        kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    stage3_expect_clean(r);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("do2: exec do2.exe A n ") + STAGE_GAME_OVER_ROUTE + " 1\n"), std::string::npos)
        << r.err;
    expect_exit_route(r.err, "game", "st3", "B");
    const std::string tail = port_no_program_line("game", "ove");
    EXPECT_EQ(r.err.rfind(tail), port_run_said(r.err).size() - tail.size()) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";
    // No life left (-1), the continue count one down, the shield worn to 0.
    const std::string ref = read_file("game/JM.REF");
    ASSERT_EQ(ref.size(), 42u);
    EXPECT_EQ((uint8_t)ref[6] | (uint8_t)ref[7] << 8, 0xFFFF);
    EXPECT_EQ((uint8_t)ref[5], 0xFF);
    EXPECT_EQ((uint8_t)ref[0x0A] | (uint8_t)ref[0x0B] << 8, 0);
    for (int i : {0, 1, 2, 3, 4, 0x0C, 0x10, 0x14, 0x1A, 0x1C, 0x20, 0x26, 0x29}) EXPECT_EQ(ref[i], ref_before[i]) << i;
}

TEST(Stage3Run, St32GameOverLeavesThroughExitA) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    // Items of 29 x 30 pixels, ten to a bank (the craft's frames, the score
    // digits): the craft stands with its corner at (3, 100). The fifth
    // member of a wave enters 5 x 19 above the bottom, at y = 105; its path
    // object keeps x at 3 and y 5 above its place, where it meets the craft.
    StageFolderFiles files;
    files.item_w = 29;
    files.item_h = 30;
    files.items = 10;
    files.spawns.assign(1, {});
    for (int r = 1; r < 128; ++r)
        files.spawns.push_back({{255, 255, 255, 255, 0}, std::vector<uint8_t>(5, 10), std::vector<uint8_t>(5, 0)});
    files.object_types = {stage_object_path(std::vector<int16_t>(40, 3), std::vector<int16_t>(40, -5))};
    ASSERT_TRUE(game_folder_stage("game", "st32", files));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "60", "--keys", "0.5:FIRE~60",
                                      "--shots", "1:play.ppm,40:late.ppm", "--run", "st32", "a", "v", "Z"},
                                     kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    stage3_expect_clean(r);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run st32 a v Z"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n K\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "st32", "A");
    const std::string tail = port_no_program_line("game", "vis4");
    EXPECT_EQ(r.err.rfind(tail), port_run_said(r.err).size() - tail.size()) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";

    // JM.REF as the game over saves it: no life left (-1), the continue
    // count one down, the shield worn to 0, the score of the contacts (300
    // each, at least one for each of the shield's four steps), and the bytes
    // the save does not write as they were.
    const std::string ref = read_file("game/JM.REF");
    ASSERT_EQ(ref.size(), 42u);
    EXPECT_EQ((uint8_t)ref[6] | (uint8_t)ref[7] << 8, 0xFFFF);
    EXPECT_EQ((uint8_t)ref[5], 0xFF);
    EXPECT_EQ((uint8_t)ref[0x0A] | (uint8_t)ref[0x0B] << 8, 0);
    uint32_t score = 0;
    for (int i = 3; i >= 0; --i) score = score << 8 | (uint8_t)ref[0x16 + i];
    EXPECT_EQ(score % 300, 0u) << score;
    EXPECT_GE(score / 300, 4u) << score;
    for (int i : {0, 1, 2, 3, 4, 0x0C, 0x10, 0x14, 0x1A, 0x1C, 0x20, 0x26, 0x29}) EXPECT_EQ(ref[i], ref_before[i]) << i;
    stage3_expect_digit("play.ppm", 3);
}

// With no spawns, st32 scrolls to its boss, whose contacts and fire take the
// craft's lives; the game over leaves through exit A as well.
// Each program with speech on (JM.REF's speech byte 2, as a fresh start with
// speech leaves it) on the road of its run above: st3 left by ESC, st32's
// game over, each through exit A; the sound set-up initialises CT-VOICE and
// the shutdown ends it.
TEST(Stage3Run, EachProgramWithSpeechSetsItsVoiceUpAndEndsIt) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    const struct {
        const char *name, *letter, *keys, *next;
    } cases[] = {{"st3", "Y", "4:ESC", "Z"}, {"st32", "Z", "0.5:FIRE~60", "K"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        TestPlace place;
        StageFolderFiles files;
        if (std::string(k.name) == "st3") {
            files.items = 7;
            files.lives = 2;
        } else {
            files.item_w = 29;
            files.item_h = 30;
            files.items = 10;
            files.spawns.assign(1, {});
            for (int r = 1; r < 128; ++r)
                files.spawns.push_back(
                    {{255, 255, 255, 255, 0}, std::vector<uint8_t>(5, 10), std::vector<uint8_t>(5, 0)});
            files.object_types = {stage_object_path(std::vector<int16_t>(40, 3), std::vector<int16_t>(40, -5))};
        }
        ASSERT_TRUE(game_folder_stage("game", k.name, files));
        PortRunResult r;
        std::string ref;
        ASSERT_TRUE(speech_port_run(
            {"--headless", "--game", "game", "--seconds", "60", "--keys", k.keys, "--run", k.name, "a", "v", k.letter},
            kEnv, &r, &ref));
        expect_voice_set_up_then_ended(r, k.name);
        stage3_expect_clean(r);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(std::string("do2: exec do2.exe A n ") + k.next + "\n"), std::string::npos) << r.err;
        expect_exit_route(r.err, "game", k.name, "A");
    }
}

TEST(Stage3Run, St32LeftAloneTheBossEndsTheGameThroughExitA) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    StageFolderFiles files;
    files.item_w = 29;
    files.item_h = 30;
    files.items = 10;
    ASSERT_TRUE(game_folder_stage("game", "st32", files));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = port_run(
        {"--headless", "--game", "game", "--seconds", "300", "--shots", "250:late.ppm", "--run", "st32", "a", "v", "Z"},
        kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    stage3_expect_clean(r);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n K\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "st32", "A");
    const std::string tail = port_no_program_line("game", "vis4");
    EXPECT_EQ(r.err.rfind(tail), port_run_said(r.err).size() - tail.size()) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";
    const std::string ref = read_file("game/JM.REF");
    ASSERT_EQ(ref.size(), 42u);
    EXPECT_EQ((uint8_t)ref[6] | (uint8_t)ref[7] << 8, 0xFFFF);
    EXPECT_EQ((uint8_t)ref[5], 0xFF);
    EXPECT_EQ((uint8_t)ref[0x0A] | (uint8_t)ref[0x0B] << 8, 0);
    for (int i : {0, 1, 2, 3, 4, 0x0C, 0x10, 0x14, 0x1A, 0x1C, 0x20, 0x26, 0x29}) EXPECT_EQ(ref[i], ref_before[i]) << i;
}

}  // namespace
