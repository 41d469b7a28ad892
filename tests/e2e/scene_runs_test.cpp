// The title, game-over and first-interlude programs run whole, as the port
// executable: headless, through the runner and the dispatcher, on synthetic
// game folders. Each run ends in the dispatcher, which reports the program
// its route leads to as absent.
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
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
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
    expect_exit_route(r.err, "game", "tit", "song ended");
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
    expect_exit_route(r.err, "game", "tit", "key");
    EXPECT_NE(r.err.find("do2: no program 'score'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: exec do2.exe A n P"), std::string::npos) << r.err;
    expect_title_picture(ppm_load("shot.ppm"));
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
}

TEST_F(TitleRun, AnotherRouteLetterEndsAtOnce) {
    const PortRunResult r = scene_run({}, {"tit", "a", "v", "X"});
    expect_clean(r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("do2: run tit a v X"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: exec do2.exe"), std::string::npos) << r.err;
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
    // A picture asked for half a second in is never taken: the run says so,
    // and that it ended at once, and ends with status 1.
    const PortRunResult shot = scene_run({"--shots", "0.5:shot.ppm"}, {"tit", "a", "v", "X"});
    EXPECT_EQ(shot.exit_code, 1) << shot.err;
    EXPECT_EQ(port_unexpected_lines(shot.err), "") << shot.err;
    EXPECT_NE(shot.err.find("do2: the screenshot shot.ppm at 0.50s was not taken: the run ended at 0.00s\n"),
              std::string::npos)
        << shot.err;
    EXPECT_FALSE(path_exists("shot.ppm")) << "the title went on past its route check";
}

class GameOverRun : public testing::Test {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
        ASSERT_TRUE(game_folder_gameover("game", 2));
        ref_before = read_file("game/JM.REF");
    }
    // JM.REF as both roads leave it: one continue fewer, three lives, score
    // 0, every other byte as it was.
    void expect_record_rewritten(uint8_t continues = 1) {
        std::string want = ref_before;
        want[5] = (char)continues;
        want[6] = 3;
        want[7] = 0;
        for (int i = 0; i < 4; ++i) want[0x16 + i] = 0;
        EXPECT_EQ(read_file("game/JM.REF"), want);
    }
    std::string ref_before;
    TestPlace place;
};

uint32_t gameover_argb(int k) {
    uint8_t rgb[3];
    gameover_item_dac(k, rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

// Item k with its corner at (x, y): the corners inside, the pixels beyond
// the right and the bottom edge of another colour.
void expect_item_at(const RgbImage &shot, int k, int x, int y) {
    for (int dy : {0, GAMEOVER_ITEM_H - 1})
        for (int dx : {0, GAMEOVER_ITEM_W - 1})
            EXPECT_EQ(shot.argb(x + dx, y + dy) & 0xFFFFFF, gameover_argb(k)) << k << " at " << dx << "," << dy;
    EXPECT_NE(shot.argb(x + GAMEOVER_ITEM_W, y) & 0xFFFFFF, gameover_argb(k)) << k;
    EXPECT_NE(shot.argb(x, y + GAMEOVER_ITEM_H) & 0xFFFFFF, gameover_argb(k)) << k;
}

TEST_F(GameOverRun, EnterTakesTheContinueOfTheNumber) {
    // Half a second in, the countdown shows its first figure; Enter at one
    // second takes the continue at once.
    const PortRunResult r = scene_run({"--keys", "1:ENTER", "--shots", "0.5:shot.ppm,1.5:late.ppm"},
                                      {"ove", "a", "v", "O", "1"});
    expect_clean(r);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run ove a v O 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n W\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "ove", "continue 1");
    EXPECT_NE(r.err.find("do2: no program 'start'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: exec do2.exe A n T"), std::string::npos) << r.err;
    const RgbImage shot = ppm_load("shot.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    expect_item_at(shot, 12, 0, 0);
    expect_item_at(shot, 10, 88, 50);
    expect_item_at(shot, 9, 149, 130);
    EXPECT_FALSE(path_exists("late.ppm")) << "the program went on after Enter";
    expect_record_rewritten();
}

// Every number's continue: Enter takes the route letter the number selects.
TEST_F(GameOverRun, EveryNumberContinuesOnItsOwnRoute) {
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(game_folder_gameover("game", 2));
        const std::string number(1, (char)('0' + n));
        const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "30", "--keys", "1:ENTER",
                                          "--run", "ove", "a", "v", "O", number},
                                         kEnv, 600);
        expect_clean(r);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        expect_exit_route(r.err, "game", "ove", "continue " + number);
        expect_record_rewritten();
    }
}

TEST_F(GameOverRun, WithoutAKeyTheCountdownRunsOutToGameOver) {
    // The countdown gives up after 200 ticks, about eleven seconds; then the
    // game-over picture stands while the song plays.
    const PortRunResult r = scene_run({"--shots", "1.5:count.ppm,12.5:over.ppm"}, {"ove", "a", "v", "O", "1"});
    expect_clean(r);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n T\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "ove", "game over");
    EXPECT_NE(r.err.find("do2: no program 'score'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: exec do2.exe A n W"), std::string::npos) << r.err;
    const RgbImage count = ppm_load("count.ppm");
    ASSERT_TRUE(count.ok) << r.err;
    expect_item_at(count, 10, 88, 50);
    expect_item_at(count, 8, 149, 130);  // the second figure, 20 ticks on
    const RgbImage over = ppm_load("over.ppm");
    ASSERT_TRUE(over.ok) << r.err;
    expect_item_at(over, 12, 0, 0);
    expect_item_at(over, 11, 80, 50);
    EXPECT_EQ(over.argb(149, 130) & 0xFFFFFF, 0u) << "a figure on the game-over screen";
    expect_record_rewritten();
}

TEST_F(GameOverRun, WithNoContinueLeftTheGameIsOverAtOnce) {
    ASSERT_TRUE(game_folder_gameover("game", 0));
    ref_before = read_file("game/JM.REF");
    const PortRunResult r = scene_run({"--shots", "0.5:over.ppm"}, {"ove", "a", "v", "O", "1"});
    expect_clean(r);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n T\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "ove", "game over");
    EXPECT_NE(r.err.find("do2: no program 'score'"), std::string::npos) << r.err;
    const RgbImage over = ppm_load("over.ppm");
    ASSERT_TRUE(over.ok) << r.err;
    expect_item_at(over, 12, 0, 0);
    expect_item_at(over, 11, 80, 50);
    EXPECT_EQ(over.argb(149, 130) & 0xFFFFFF, 0u) << "a countdown without a continue";
    expect_record_rewritten(0xFF);  // the count goes round as a byte
}

uint32_t interlude_argb(int k) {
    uint8_t rgb[3];
    interlude_item_dac(k, rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

// Item k with its corner at (x, y): its four corner pixels.
void expect_interlude_item(const RgbImage &shot, int k, int x, int y) {
    const int w = interlude_item_w(k), h = interlude_item_h(k);
    for (int dy : {0, h - 1})
        for (int dx : {0, w - 1})
            EXPECT_EQ(shot.argb(x + dx, y + dy) & 0xFFFFFF, interlude_argb(k)) << k << " at " << dx << "," << dy;
    EXPECT_NE(shot.argb(x - 1, y) & 0xFFFFFF, interlude_argb(k)) << k;
    EXPECT_NE(shot.argb(x, y - 1) & 0xFFFFFF, interlude_argb(k)) << k;
}

TEST(InterludeRun, TheFourShotsRunThenTheExitChainsOn) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_interlude("game"));
    const std::string ref_before = read_file("game/JM.REF");
    // At 18.2 frames a second shot 1 runs to about 6.8 s, shot 2 to 15.6 s
    // and shot 3 to 21.6 s; shot 4 and the fade end before 23 s.
    const PortRunResult r = scene_run(
        {"--seconds", "60", "--shots", "4:shot1.ppm,11:shot2.ppm,19:shot3.ppm,22.3:shot4.ppm,40:late.ppm"},
        {"vis1", "a", "v", "I"});
    expect_clean(r);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run vis1 a v I"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n J\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "vis1", "A");
    EXPECT_NE(r.err.find("do2: no program 'vis2'"), std::string::npos) << r.err;
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
    EXPECT_FALSE(path_exists("late.ppm"));

    // Shot 1: item 0 centred on (160, 80) and the lines rising through the
    // text box, drawn from x 0 in colour 1 and clipped at row 140.
    const RgbImage shot1 = ppm_load("shot1.ppm");
    ASSERT_TRUE(shot1.ok) << r.err;
    expect_interlude_item(shot1, 0, 160 - interlude_item_w(0) / 2, 80 - interlude_item_h(0) / 2);
    uint8_t rgb[3];
    interlude_line_dac(rgb);
    const uint32_t line = picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
    int in_box = 0, elsewhere = 0, lowest = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if ((shot1.argb(x, y) & 0xFFFFFF) != line) continue;
            if (y >= 140 && x < 6 * 8) {
                ++in_box;
                lowest = y;
            } else {
                ++elsewhere;
            }
        }
    EXPECT_GT(in_box, 0) << "no line in the text box";
    EXPECT_EQ(elsewhere, 0) << "line pixels outside the box's rows or beyond the six glyphs of a line";
    EXPECT_GE(lowest - 140, 2 * 16) << "fewer than three lines in the box";

    // Shot 2: item 1 centred and standing on row 130.
    const RgbImage shot2 = ppm_load("shot2.ppm");
    ASSERT_TRUE(shot2.ok) << r.err;
    expect_interlude_item(shot2, 1, 160 - interlude_item_w(1) / 2, 130 - interlude_item_h(1));
    // Shot 3: item 3 at (80, 30).
    const RgbImage shot3 = ppm_load("shot3.ppm");
    ASSERT_TRUE(shot3.ok) << r.err;
    expect_interlude_item(shot3, 3, 80, 30);
    // Shot 4: item 3 again and item 5 coming down from x 102, its rows above
    // row 30 clipped away.
    const RgbImage shot4 = ppm_load("shot4.ppm");
    ASSERT_TRUE(shot4.ok) << r.err;
    EXPECT_EQ(shot4.argb(80, 30) & 0xFFFFFF, interlude_argb(3));
    EXPECT_EQ(shot4.argb(200, 40) & 0xFFFFFF, interlude_argb(5));
    EXPECT_EQ(shot4.argb(200, 29) & 0xFFFFFF, 0u);
}

// Each scene program with speech on (the record's speech 2): its sound-system
// set-up starts CT-VOICE and its shutdown ends it, without a stop, and it
// takes the road it takes with speech off. The title and the game over (on
// its game-over road, the one that sets the sound up) speak nothing; the
// first interlude's shot 4 starts the data bank's clip (the speech clip
// here) after its first frame and again after each frame by whose end it
// has ended, and the exit cuts the last one short.
TEST(SceneRun, EachProgramWithSpeechSetsItsVoiceUpAndChainsOn) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    typedef bool (*Folder)(const std::string &);
    const struct {
        const char *what;
        Folder folder;
        std::vector<std::string> run;
        const char *exec_line, *exit, *absent;
        int clips;  // -1: some
    } cases[] = {
        {"tit", game_folder_title, {"tit", "a", "v", "N"}, "do2.exe A n P", "song ended", "pro1", 0},
        {"ove", [](const std::string &d) { return game_folder_gameover(d, 0); }, {"ove", "a", "v", "O", "1"},
         "do2.exe A n T", "game over", "score", 0},
        {"vis1", [](const std::string &d) { return game_folder_interlude(d, speech_clip_file()); },
         {"vis1", "a", "v", "I"}, "do2.exe A n J", "A", "vis2", -1},
    };
    for (const auto &k : cases) {
        TestPlace place;
        ASSERT_TRUE(k.folder("game")) << k.what;
        PortRunResult r;
        std::string ref;
        ASSERT_TRUE(speech_run(k.run, "60", kEnv, &r, &ref)) << k.what;
        expect_clean(r);
        EXPECT_EQ(r.exit_code, 1) << k.what << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("do2: exec ") + k.exec_line + "\n"), std::string::npos) << k.what << "\n"
                                                                                                 << r.err;
        expect_exit_route(r.err, "game", k.what, k.exit);
        EXPECT_NE(r.err.find(std::string("do2: no program '") + k.absent + "'"), std::string::npos) << k.what;
        // CT-VOICE initialised, then ended by the shutdown.
        const size_t init = r.err.find("ctvoice fn 3 "), end = r.err.rfind("ctvoice fn 9 ");
        EXPECT_NE(init, std::string::npos) << k.what << "\n" << r.err;
        EXPECT_NE(end, std::string::npos) << k.what << "\n" << r.err;
        if (init != std::string::npos && end != std::string::npos) {
            EXPECT_LT(init, end) << k.what;
        }
        expect_speech_mixed(r, "dump.wav", k.clips, false, k.what);
    }
}

}  // namespace
