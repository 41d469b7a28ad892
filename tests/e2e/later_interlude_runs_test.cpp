// The later interludes vis2, vis4 and vis5 run whole, as the port
// executable: headless, through the runner and the dispatcher, on synthetic
// game folders. Each script plays its shots to the scene exit, whose route
// leads to a program the folder lacks; a key release ends it at once the
// same way.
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

// One program: its route letter; when its first typing loop runs (seconds
// of the virtual clock) and the frame that shot draws first, with its
// corner and the first row the clip window lets through; a time by which
// the whole script has ended; a letter of another interlude.
struct LaterCase {
    const char *name;
    char letter;
    double typing_s;
    int frame, x, y, top;
    double over_s;
    char other;
};

void PrintTo(const LaterCase &c, std::ostream *os) { *os << c.name; }

class LaterInterludeRun : public testing::TestWithParam<LaterCase> {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
        ASSERT_TRUE(game_folder_later_interlude("game", GetParam().name));
        ref_before = read_file("game/JM.REF");
    }
    PortRunResult run(const std::vector<std::string> &options, char letter) {
        std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", "120"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"--run", GetParam().name, "a", "v", std::string(1, letter)});
        return port_run(args, kEnv);
    }
    // The run ended in the scene exit: the dispatcher got the program's
    // route and found its program absent; nothing was missing on the way.
    void expect_scene_exit(const PortRunResult &r) {
        ASSERT_TRUE(r.started);
        EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
        EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(std::string("do2: run ") + GetParam().name + " a v " + GetParam().letter), std::string::npos)
            << r.err;
        const LaterInterludeRoute route = later_interlude_route(GetParam().name);
        EXPECT_NE(r.err.find(std::string("do2: exec do2.exe A n ") + route.route + "\n"), std::string::npos) << r.err;
        expect_exit_route(r.err, "game", GetParam().name, "exit");
        const std::string tail = port_no_program_line("game", route.next);
        EXPECT_EQ(r.err.rfind(tail), port_run_said(r.err).size() - tail.size()) << r.err;
        EXPECT_EQ(read_file("game/JM.REF"), ref_before);
    }
    std::string ref_before;
    TestPlace place;
};

uint32_t item_argb(int k) {
    uint8_t rgb[3];
    later_item_dac(k, rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

uint32_t line_argb() {
    uint8_t rgb[3];
    interlude_line_dac(rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

TEST_P(LaterInterludeRun, TheScriptRunsToTheSceneExit) {
    const LaterCase &c = GetParam();
    const std::string shots = std::to_string(c.typing_s) + ":typing.ppm," + std::to_string(c.over_s) + ":late.ppm";
    const PortRunResult r = run({"--shots", shots}, c.letter);
    expect_scene_exit(r);
    EXPECT_FALSE(path_exists("late.ppm")) << "the script was still running";

    // During the first typing loop: the shot's first frame at its corner,
    // and the text box (rows 130-199) black but for the typed lines.
    const RgbImage shot = ppm_load("typing.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    const int w = later_item_w(c.frame), h = later_item_h(c.frame);
    const int top = c.top > c.y ? c.top : c.y;
    for (int y : {top, c.y + h - 1})
        for (int dx : {0, w - 1})
            EXPECT_EQ(shot.argb(c.x + dx, y) & 0xFFFFFF, item_argb(c.frame)) << dx << "," << y;
    EXPECT_NE(shot.argb(c.x - 1, top) & 0xFFFFFF, item_argb(c.frame));
    EXPECT_NE(shot.argb(c.x, top - 1) & 0xFFFFFF, item_argb(c.frame));
    int line = 0, other = 0;
    for (int y = 130; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t px = shot.argb(x, y) & 0xFFFFFF;
            if (px == line_argb()) {
                ++line;
            } else if (px != 0) {
                ++other;
            }
        }
    EXPECT_GT(line, 0) << "no line typed yet";
    EXPECT_EQ(other, 0) << "the text box is not black";
}

// With speech on (JM.REF's speech byte 2, as a fresh start with speech
// leaves it) a key release ends it through the scene exit as well; the
// sound set-up initialises CT-VOICE and the shutdown ends it.
TEST_P(LaterInterludeRun, WithSpeechOnTheVoiceDriverIsSetUpAndEnded) {
    const LaterCase &c = GetParam();
    PortRunResult r;
    std::string ref;
    ASSERT_TRUE(speech_port_run({"--headless", "--game", "game", "--seconds", "120", "--keys", "1:SPACE", "--run",
                                 c.name, "a", "v", std::string(1, c.letter)},
                                kEnv, &r, &ref));
    expect_voice_set_up_then_ended(r, c.name);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const LaterInterludeRoute route = later_interlude_route(c.name);
    EXPECT_NE(r.err.find(std::string("do2: exec do2.exe A n ") + route.route + "\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", c.name, "exit");
    EXPECT_EQ(read_file("game/JM.REF"), ref);
}

TEST_P(LaterInterludeRun, AKeyReleaseEndsItThroughTheSceneExit) {
    // The key goes down and up a second in, during the first shot.
    const PortRunResult r = run({"--keys", "1:SPACE", "--shots", "3:late.ppm"}, GetParam().letter);
    expect_scene_exit(r);
    EXPECT_FALSE(path_exists("late.ppm")) << "the script went on after the release";
}

TEST_P(LaterInterludeRun, AnotherRouteLetterEndsAtOnce) {
    const PortRunResult r = run({}, GetParam().other);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("do2: exec do2.exe"), std::string::npos) << r.err;
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
    // A picture asked for half a second in is never taken: the run says so,
    // and that it ended at once, and ends with status 1.
    const PortRunResult shot = run({"--shots", "0.5:shot.ppm"}, GetParam().other);
    EXPECT_EQ(shot.exit_code, 1) << shot.err;
    EXPECT_NE(shot.err.find("do2: the screenshot shot.ppm at 0.50s was not taken: the run ended at 0.00s\n"),
              std::string::npos)
        << shot.err;
    EXPECT_FALSE(path_exists("shot.ppm")) << "the program went on past its route check";
}

// vis2's first shot types from the start; vis4's and vis5's second shots
// hold their first typing loops (vis5's draws its frames below a clip top
// of 22). The scripts end after about 48, 64 and 28 seconds.
INSTANTIATE_TEST_SUITE_P(Programs, LaterInterludeRun,
                         testing::Values(LaterCase{"vis2", 'J', 2, 0, 80, 12, 0, 60, 'K'},
                                         LaterCase{"vis4", 'K', 15, 0, 66, 18, 0, 80, 'L'},
                                         LaterCase{"vis5", 'L', 4, 0, 80, 12, 22, 40, 'J'}),
                         [](const testing::TestParamInfo<LaterCase> &p) { return std::string(p.param.name); });

}  // namespace
