// The stage-start program run whole, as the port executable: headless,
// through the runner and the dispatcher, on a synthetic game folder. The
// intro of stage 1 shows the stage's two pictures, then the dispatcher gets
// the stage's route letter with the "s" argument and takes the stage's own
// program, which the folder does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/exit_routes.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/picture_fixture.h"
#include "tests/support/port_run.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kEnv = {{"DO2_TRACE_EXEC", "1"},
                                                               {"SDL_AUDIODRIVER", "dummy"}};

class StageStartRun : public testing::Test {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
        ASSERT_TRUE(game_folder_start("game"));
        ref_before = read_file("game/JM.REF");
    }
    PortRunResult run(const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const char *w : {"--run", "start", "L", "K", "S", "1"}) args.push_back(w);
        return port_run(args, kEnv);
    }
    // The parts every run shares: the chain to the dispatcher with route W
    // and "s", its second alternative for W (the second stage's program st2, absent),
    // JM.REF untouched, and no routine missing on the way.
    void expect_chained(const PortRunResult &r) {
        ASSERT_TRUE(r.started);
        EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("do2: run start L K S 1"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("do2: exec do2.exe A n W s\n"), std::string::npos) << r.err;
        expect_exit_route(r.err, "game", "start", "stage 1");
        EXPECT_NE(r.err.find("do2: no program 'st2'"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
        EXPECT_EQ(read_file("game/JM.REF"), ref_before);
    }
    std::string ref_before;
    TestPlace place;
};

uint32_t item_argb(int k) {
    uint8_t rgb[3];
    start_item_dac(k, rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

TEST_F(StageStartRun, ShowsTheStagePicturesThenChainsToTheStage) {
    // The animation takes 40 ticks, the hold 10 more: at 18.2 ticks a
    // second the intro ends after about 2.7 seconds; a picture at 1.5 s is
    // taken during the animation, one at 10 s never.
    const PortRunResult r = run({"--shots", "1.5:shot.ppm,10:late.ppm"});
    expect_chained(r);
    const RgbImage shot = ppm_load("shot.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    // Stage 1's pictures are items 6 and 7, drawn with their corner at
    // (40, 43) and (40, 123) in every frame.
    for (int dy : {0, START_ITEM_H - 1})
        for (int dx : {0, START_ITEM_W - 1}) {
            EXPECT_EQ(shot.argb(40 + dx, 43 + dy) & 0xFFFFFF, item_argb(6)) << dx << "," << dy;
            EXPECT_EQ(shot.argb(40 + dx, 123 + dy) & 0xFFFFFF, item_argb(7)) << dx << "," << dy;
        }
    // Just outside them the cleared buffer shows colour 0 (black).
    EXPECT_EQ(shot.argb(39, 43) & 0xFFFFFF, 0u);
    EXPECT_EQ(shot.argb(40, 43 + START_ITEM_H) & 0xFFFFFF, 0u);
    EXPECT_FALSE(path_exists("late.ppm"));
}

TEST_F(StageStartRun, EscDuringTheAnimationChainsAtOnce) {
    const PortRunResult r = run({"--keys", "0.3:ESC", "--shots", "1.5:shot.ppm"});
    expect_chained(r);
    EXPECT_FALSE(path_exists("shot.ppm")) << "the intro went on after Esc";
}

// Every stage number's way out: the intro of stage n plays, then the exit
// hands the dispatcher stage n's route letter with the "s" argument, which
// starts that stage's program (absent from the folder).
TEST_F(StageStartRun, EveryStageTakesItsOwnRoute) {
    const char *stage_program[6] = {"st1", "st2", "st3", "st4", "st5", "st6"};
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        const std::string digit(1, (char)('0' + n));
        const PortRunResult r = port_run(
            {"--headless", "--game", "game", "--seconds", "30", "--run", "start", "L", "K", "S", digit}, kEnv, 600);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
        EXPECT_EQ(r.exit_code, 1) << r.err;
        expect_exit_route(r.err, "game", "start", "stage " + digit);
        EXPECT_NE(r.err.find(std::string("do2: no program '") + stage_program[n] + "'"), std::string::npos) << r.err;
        EXPECT_EQ(read_file("game/JM.REF"), ref_before);
    }
}

}  // namespace
