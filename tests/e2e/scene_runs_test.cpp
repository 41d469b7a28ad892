// The title, game-over and first-interlude programs run whole, as the port
// executable: headless, through the runner and the dispatcher, on synthetic
// game folders. Each run ends in the dispatcher, which reports the program
// its route leads to as absent.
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

PortRunResult scene_run(const std::vector<std::string> &options, const std::vector<std::string> &program) {
    std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", "30"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--run");
    args.insert(args.end(), program.begin(), program.end());
    return port_run(args, kEnv);
}

// No routine missing and no fault on the way.
void expect_clean(const PortRunResult &r) {
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
}

class TitleRun : public testing::Test {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
        ASSERT_TRUE(game_folder_title("game"));
        ref_before = read_file("game/JM.REF");
    }
    std::string ref_before;
    TestPlace place;
};

uint32_t title_argb() {
    uint8_t rgb[3];
    title_picture_dac(rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

// The title picture with its corner at (0, 23) over a buffer of colour 0.
void expect_title_picture(const RgbImage &shot) {
    ASSERT_TRUE(shot.ok);
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    for (int dy : {0, TITLE_PICTURE_H - 1})
        for (int dx : {0, TITLE_PICTURE_W - 1})
            EXPECT_EQ(shot.argb(dx, 23 + dy) & 0xFFFFFF, title_argb()) << dx << "," << dy;
    EXPECT_EQ(shot.argb(0, 22) & 0xFFFFFF, 0u);
    EXPECT_EQ(shot.argb(TITLE_PICTURE_W, 23) & 0xFFFFFF, 0u);
    EXPECT_EQ(shot.argb(0, 23 + TITLE_PICTURE_H) & 0xFFFFFF, 0u);
    EXPECT_EQ(shot.argb(319, 199) & 0xFFFFFF, 0u);
}

TEST_F(TitleRun, TheSongsEndTakesItsRoute) {
    // The song is one note of half a second: the title ends on its own in
    // a few seconds, and a picture after one second shows the title.
    const PortRunResult r = scene_run({"--shots", "1:shot.ppm,20:late.ppm"}, {"tit", "a", "v", "N"});
    expect_clean(r);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run tit a v N"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n P\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: no program 'pro1'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: exec do2.exe A n T"), std::string::npos) << r.err;
    expect_title_picture(ppm_load("shot.ppm"));
    EXPECT_FALSE(path_exists("late.ppm"));
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
}

TEST_F(TitleRun, AKeyTakesTheOtherRoute) {
    const PortRunResult r = scene_run({"--keys", "1:SPACE", "--shots", "0.8:shot.ppm"}, {"tit", "a", "v", "N"});
    expect_clean(r);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n T\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: no program 'score'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: exec do2.exe A n P"), std::string::npos) << r.err;
    expect_title_picture(ppm_load("shot.ppm"));
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
}

TEST_F(TitleRun, AnotherRouteLetterEndsAtOnce) {
    const PortRunResult r = scene_run({"--shots", "0.5:shot.ppm"}, {"tit", "a", "v", "X"});
    expect_clean(r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("do2: run tit a v X"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: exec do2.exe"), std::string::npos) << r.err;
    EXPECT_FALSE(path_exists("shot.ppm")) << "the title went on past its route check";
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
}

}  // namespace
