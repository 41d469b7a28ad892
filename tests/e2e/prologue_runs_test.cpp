// The prologue programs run whole, as the port executable: headless, through
// the runner, on synthetic game folders.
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

void expect_no_missing_routine(const PortRunResult &r) {
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
}

// Started without its three arguments, the third prologue program prints its
// message and exits with status 0 before it sets a video mode or installs a
// handler: the run ends at once, no poll ever takes the screenshot, and
// nothing is chained.
TEST(PrologueRun, ThirdProgramWithoutArgumentsEndsWithStatusZeroAndDrawsNothing) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_add_program("game", pro3_program_image()));
    const PortRunResult r =
        port_run({"--headless", "--game", "game", "--seconds", "5", "--shots", "0.5:shot.ppm", "--run", "pro3"}, kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const size_t run_at = r.err.find("do2: run pro3 (main");
    ASSERT_NE(run_at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: exec", run_at), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("left untranslated"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
    expect_no_missing_routine(r);
    EXPECT_FALSE(path_exists("shot.ppm")) << "the program drew or waited";
}

uint32_t colour_argb(uint8_t colour) {
    uint8_t rgb[3];
    prologue_colour_dac(colour, rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

// Every pixel of the screenshot inside [x0, x1) x [y0, y1) has colour
// `inside`, every other one is black.
void expect_box(const char *file, int x0, int y0, int x1, int y1, uint32_t inside) {
    const RgbImage shot = ppm_load(file);
    ASSERT_TRUE(shot.ok) << file;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            if ((shot.argb(x, y) & 0xFFFFFF) != (in ? inside : 0u) && wrong++ < 3)
                ADD_FAILURE() << file << " at " << x << "," << y << ": " << std::hex << shot.argb(x, y);
        }
    EXPECT_EQ(wrong, 0) << file;
}

// The whole third program with speech off: scenes 2 to 6 on the virtual
// clock, then the exit to the dispatcher with the route to the fourth
// program, which the folder does not have. Every animation's one frame is a
// solid picture of its own colour, every bank item a solid bar of its own.
TEST(PrologueRun, ThirdProgramPlaysItsScenesThenChainsToTheFourth) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_pro3("game"));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "60", "--shots",
                                      "0.2:anim0.ppm,3:portrait.ppm,5:window.ppm,5.5:whole.ppm", "--run", "pro3",
                                      "a", "v", "R"},
                                     kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run pro3 a v R"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n S\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: no program 'pro4'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("left untranslated"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
    expect_no_missing_routine(r);
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
    // Scene 2: the first animation through the window copy (columns 80-239,
    // rows 50-149) after its fade-in.
    expect_box("anim0.ppm", 80, 50, 240, 150, colour_argb(pro3_anim_colour(0)));
    // Scene 3: the portrait, bank item 1, with its corner at (66, 22).
    expect_box("portrait.ppm", 66, 22, 66 + 32, 22 + 20, colour_argb(pro3_item_colour(1)));
    // Scene 4: the third animation in the window, then the fourth whole.
    expect_box("window.ppm", 80, 50, 240, 150, colour_argb(pro3_anim_colour(2)));
    expect_box("whole.ppm", 0, 0, 320, 200, colour_argb(pro3_anim_colour(3)));
}

// The whole fourth program with speech off: scenes 7 to 21 on the virtual
// clock (about three minutes of it), then its shutdown's exec of the
// dispatcher with route T, whose high-score program the folder does not
// have. The last scene ends on animation 20 in the window, faded in after
// song 3 has run to its end; the shutdown follows at once.
TEST(PrologueRun, FourthProgramPlaysItsScenesThenChainsOn) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_pro4("game"));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "400", "--shots",
                                      "2:scene7.ppm,170:last_shot.ppm,178.5:final.ppm,300:late.ppm", "--run",
                                      "pro4", "a", "v", "S"},
                                     kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run pro4 a v S"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n T\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: no program 'score'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("left untranslated"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
    expect_no_missing_routine(r);
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
    // Scene 7: its opening picture, item 0 of its bank, with its corner at (144, 90).
    expect_box("scene7.ppm", 144, 90, 144 + 32, 90 + 20, colour_argb(pro3_item_colour(0)));
    // Scene 21's last animation in the window, up to the end of the run.
    expect_box("last_shot.ppm", 80, 50, 240, 150, colour_argb(pro4_anim_colour(20)));
    expect_box("final.ppm", 80, 50, 240, 150, colour_argb(pro4_anim_colour(20)));
    EXPECT_FALSE(path_exists("late.ppm")) << "the run went on past its shutdown";
}

// Every pixel of the screenshot is black but the PRO1_ITEM_W x PRO1_ITEM_H
// bars with their corners at the given places and in the given colours.
void expect_bars(const char *file, std::initializer_list<std::pair<std::pair<int, int>, uint32_t>> bars) {
    const RgbImage shot = ppm_load(file);
    ASSERT_TRUE(shot.ok) << file;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint32_t want = 0;
            for (const auto &b : bars)
                if (x >= b.first.first && x < b.first.first + PRO1_ITEM_W && y >= b.first.second &&
                    y < b.first.second + PRO1_ITEM_H)
                    want = b.second;
            if ((shot.argb(x, y) & 0xFFFFFF) != want && wrong++ < 3)
                ADD_FAILURE() << file << " at " << x << "," << y << ": " << std::hex << shot.argb(x, y);
        }
    EXPECT_EQ(wrong, 0) << file;
}

// The whole first program with speech off, on the planar screen and then in
// mode 13h: the opening's sprite frames, the still, the animations, then
// the exit to the dispatcher with the route to the second program, which
// the folder does not have. Every picture item and the still are solid
// bars, every animation's one frame a solid screen.
TEST(PrologueRun, FirstProgramPlaysItsScenesThenChainsToTheSecond) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_pro1("game"));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "60", "--shots",
                                      "0.5:first.ppm,2.7:corner.ppm,5:still.ppm,7.7:anim1.ppm,30:late.ppm", "--run",
                                      "pro1", "a", "v", "P"},
                                     kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run pro1 a v P"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n Q\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: no program 'pro2'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
    expect_no_missing_routine(r);
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
    // The opening: sprite 0 centred on (160, 100); later sprite 37 at the
    // corner (95, 89) above sprite 24 centred on (160, 120).
    expect_bars("first.ppm", {{{152, 95}, colour_argb(pro1_item_colour(0))}});
    expect_bars("corner.ppm",
                {{{95, 89}, colour_argb(pro1_item_colour(37))}, {{152, 115}, colour_argb(pro1_item_colour(24))}});
    // The still: the scene file's one sprite, centred.
    expect_bars("still.ppm", {{{152, 95}, colour_argb(pro1_still_colour())}});
    // The animations in mode 13h: the second one's frame, faded in, whole.
    expect_box("anim1.ppm", 0, 0, 320, 200, colour_argb(pro1_anim_colour(1)));
    EXPECT_FALSE(path_exists("late.ppm")) << "the run went on past its exit";
}

// Every pixel of the screenshot inside [x0, x1) x [y0, y1) has colour
// `inside`; the rest is not looked at.
void expect_filled(const char *file, int x0, int y0, int x1, int y1, uint32_t inside) {
    const RgbImage shot = ppm_load(file);
    ASSERT_TRUE(shot.ok) << file;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    int wrong = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if ((shot.argb(x, y) & 0xFFFFFF) != inside && wrong++ < 3)
                ADD_FAILURE() << file << " at " << x << "," << y << ": " << std::hex << shot.argb(x, y);
    EXPECT_EQ(wrong, 0) << file;
}

// The whole second program with speech off: its one scene on the planar
// screen (the rippled picture while the palette rises, the picture with the
// overlay sprite, the mosaic while it sinks), then the exit to the
// dispatcher with the route to the third program, which the folder does
// not have.
TEST(PrologueRun, SecondProgramPlaysItsSceneThenChainsToTheThird) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_pro2("game"));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "60", "--shots",
                                      "6.1:overlay.ppm,40:late.ppm", "--run", "pro2", "a", "n", "Q"},
                                     kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run pro2 a n Q"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n R\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: no program 'pro3'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
    expect_no_missing_routine(r);
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
    // The picture (the scene file's sprite 0, at the left edge from row 22)
    // with the overlay, sprite 1, at (104, 36), in their full colours.
    expect_filled("overlay.ppm", 0, 22, PRO1_ITEM_W, 22 + PRO1_ITEM_H, colour_argb(pro2_sprite_colour(0)));
    expect_filled("overlay.ppm", 104, 36, 104 + PRO1_ITEM_W, 36 + PRO1_ITEM_H, colour_argb(pro2_sprite_colour(1)));
    EXPECT_FALSE(path_exists("late.ppm")) << "the run went on past its exit";
}

}  // namespace
