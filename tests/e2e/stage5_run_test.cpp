// The fifth stage run whole, as the port executable: headless, through the
// runner, without a key pressed, on a synthetic game folder whose record has
// no spare craft left. The craft drops in, the objects spawned next to it
// (the C library's generator starts from the same state every run) wear its
// shield down, the destruction plays, the game is over, the palette and the
// music fade, and exit B writes JM.REF and starts the dispatcher with route
// O, whose program (the game over) the folder does not have.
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

uint32_t colour_argb(uint8_t colour) {
    uint8_t rgb[3];
    st5_colour_dac(colour, rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

uint32_t at(const RgbImage &shot, int x, int y) { return shot.argb(x, y) & 0xFFFFFF; }

TEST(St5Run, TheObjectsEndTheGameThroughExitB) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    const std::vector<uint8_t> ref = st5_ref_record();
    ASSERT_TRUE(game_folder_st5("game", ref));
    // The game over comes after some 8 s; the fade runs in its last 3.5 s.
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "60", "--shots",
                                      "1:shot.ppm,7.5:fading.ppm,30:late.ppm", "--run", "st5", "a", "v", "C"},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run st5 a v C"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("untranslated"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the program stops"), std::string::npos) << r.err;
    // Exit B's route with its extra argument, then the game over it leads to, absent.
    const size_t exec = r.err.find("do2: exec do2.exe A n O 5\n");
    expect_exit_route(r.err, "game", "st5", "B");
    ASSERT_NE(exec, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: exec do2.exe A n D"), std::string::npos) << r.err;
    const std::string tail = port_no_program_line("game", "ove");
    EXPECT_EQ(r.err.find(tail, exec), port_run_said(r.err).size() - tail.size()) << r.err;
    EXPECT_FALSE(path_exists("late.ppm"));

    // JM.REF as exit B writes it: lives -1, the shield worn below 0, the
    // game-over count one lower, shot level, weapons and score as read.
    const std::string rec = read_file("game/JM.REF");
    ASSERT_EQ(rec.size(), ref.size());
    std::vector<uint8_t> want = ref;
    want[0x05] = 1;
    want[0x06] = want[0x07] = 0xFF;
    for (size_t i = 0; i < want.size(); ++i) {
        if (i != 0x0A && i != 0x0B) {
            EXPECT_EQ((uint8_t)rec[i], want[i]) << "byte " << i;
        }
    }
    EXPECT_LT((int16_t)((uint8_t)rec[0x0A] | (uint8_t)rec[0x0B] << 8), 0);

    // A second in: the backdrop, and the panel over it in its own colours:
    // the lives symbol and the shield gauge's frame.
    const RgbImage shot = ppm_load("shot.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    for (auto p : {std::pair<int, int>{290, 180}, {303, 193}}) EXPECT_EQ(at(shot, p.first, p.second), colour_argb(ST5_LIVES_SYMBOL));
    EXPECT_NE(at(shot, 304, 180), colour_argb(ST5_LIVES_SYMBOL));
    for (auto p : {std::pair<int, int>{1, 170}, {30, 198}}) EXPECT_EQ(at(shot, p.first, p.second), colour_argb(ST5_GAUGE_FRAME));
    EXPECT_EQ(at(shot, 60, 120), colour_argb(ST5_PICTURE));
    // During the fade the picture colours darken; the panel's, above 191, stay.
    const RgbImage fading = ppm_load("fading.ppm");
    ASSERT_TRUE(fading.ok) << r.err;
    EXPECT_EQ(at(fading, 290, 180), colour_argb(ST5_LIVES_SYMBOL));
    EXPECT_NE(at(fading, 60, 120), colour_argb(ST5_PICTURE));
}

// Spare craft enough for the whole stage: the objects cost the craft life
// after life, but the stage runs on to its closing flash after 1680 frames,
// and exit A hands the game to the next program, which the folder lacks.
// With speech on (JM.REF's speech byte 2, as a fresh start with speech
// leaves it) the stage takes the same road to its game over and exit B; the
// sound set-up initialises CT-VOICE and the shutdown ends it.
TEST(St5Run, WithSpeechOnTheVoiceDriverIsSetUpAndEnded) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_st5("game", st5_ref_record()));
    PortRunResult r;
    std::string ref;
    ASSERT_TRUE(speech_port_run({"--headless", "--game", "game", "--seconds", "60", "--run", "st5", "a", "v", "C"},
                                kEnv, &r, &ref));
    expect_voice_set_up_then_ended(r, "st5");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n O 5\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "st5", "B");
}

TEST(St5Run, TheStageRunsToItsClosingFlashAndExitA) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    std::vector<uint8_t> ref = st5_ref_record();
    ref[0x06] = 60;  // spare craft
    ASSERT_TRUE(game_folder_st5("game", ref));
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "300", "--shots", "290:late.ppm",
                                      "--run", "st5", "a", "v", "C"},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    for (const char *stop : {"no recompiled or native function", "recomp fault", "far_call: no function",
                             "untranslated", "the program stops"})
        EXPECT_EQ(r.err.find(stop), std::string::npos) << stop << "\n" << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";
    expect_exit_route(r.err, "game", "st5", "A");
    // Route D without the "s" argument: the stage start of the sixth stage.
    const std::string tail = port_no_program_line("game", "start");
    EXPECT_EQ(r.err.rfind(tail), port_run_said(r.err).size() - tail.size()) << r.err;
    // JM.REF as exit A saves it: some craft lost, some left.
    const std::string rec = read_file("game/JM.REF");
    ASSERT_EQ(rec.size(), 42u);
    const int16_t lives = (int16_t)((uint8_t)rec[6] | (uint8_t)rec[7] << 8);
    EXPECT_GT(lives, 0);
    EXPECT_LE(lives, 60);
}

}  // namespace
