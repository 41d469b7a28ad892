// The second and third sixth-stage programs run whole, as the port
// executable: headless, through the runner, without a key pressed, on a
// synthetic game folder with no life left whose pictures are 40 x 40
// pixels. The craft stands where it enters; when the approach counter brings
// on the boss, its fire wears the shield down, the craft is destroyed, and
// with no life left the game-over fade ends in exit B, which writes JM.REF
// and starts the dispatcher with route O, whose program the folder does not
// have. A run is the same every time: the clock is virtual and the generator
// starts from its fixed state.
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

uint32_t bank_argb(int k) {
    uint8_t rgb[3];
    stage_bank_dac(k, rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

// The share of the pixels of a rectangle that show `argb`.
double share(const RgbImage &shot, int x0, int y0, int x1, int y1, uint32_t argb) {
    int hit = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++all) hit += (shot.argb(x, y) & 0xFFFFFF) == argb;
    return all ? (double)hit / all : 0.0;
}

struct SixthProgram {
    const char *name, *route;
    int items, digits, gauge;  // the banks' places in the loader's order
};

void PrintTo(const SixthProgram &p, std::ostream *os) { *os << p.name; }

class SixthRun : public testing::TestWithParam<SixthProgram> {};

TEST_P(SixthRun, TheBossWearsTheStandingCraftDownToGameOverAndExitB) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    const SixthProgram &p = GetParam();
    TestPlace place;
    StageFolderFiles files;
    files.lives = 0;
    files.item_w = 40;
    files.item_h = 40;
    ASSERT_TRUE(game_folder_sixth_stage("game", p.name, files));
    const std::string ref_before = read_file("game/JM.REF");
    // The boss comes after 912 frames (about 50 s at the tick rate); the game
    // over follows within half a minute.
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "150", "--shots",
                                      "10:panel.ppm,140:late.ppm", "--run", p.name, "a", "v", p.route},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(path_exists("panel.ppm")) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << r.err;
    EXPECT_NE(r.err.find(std::string("do2: run ") + p.name + " a v " + p.route), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("has no handler"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the program stops"), std::string::npos) << r.err;
    // Exit B's route, then the game-over program it leads to, absent.
    const size_t exec = r.err.find("do2: exec do2.exe A n O 6\n");
    expect_exit_route(r.err, "game", p.name, "B");
    ASSERT_NE(exec, std::string::npos) << r.err;
    const std::string tail = port_no_program_line("game", "ove");
    EXPECT_EQ(r.err.find(tail, exec), port_run_said(r.err).size() - tail.size()) << r.err;

    // JM.REF as exit B writes it: the record's byte 5 lowered by the lost
    // last craft (0 to 255), the lives word -1, the rest as read.
    std::string want = ref_before;
    ASSERT_EQ(want.size(), 42u);
    want[5] = (char)0xFF;
    want[6] = (char)0xFF;
    want[7] = (char)0xFF;
    EXPECT_EQ(read_file("game/JM.REF"), want);

    // The panel: the top bar and the lives symbol in the item bank's colour,
    // the shield units in the gauge bank's, the score's and the lives' digit
    // 0 in the digit bank's; the clip window ends before column 319 and row
    // 199.
    const RgbImage shot = ppm_load("panel.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    // (A star may fall on a pixel or two.)
    EXPECT_GT(share(shot, 140, 0, 180, 40, bank_argb(p.items)), 0.95);   // the top bar
    EXPECT_GT(share(shot, 0, 170, 55, 199, bank_argb(p.gauge)), 0.95);   // the four shield units and the frame
    EXPECT_GT(share(shot, 60, 4, 100, 44, bank_argb(p.digits)), 0.95);   // the score's digit 0
    EXPECT_GT(share(shot, 310, 182, 319, 199, bank_argb(p.digits)), 0.95);  // the lives' digit 0
    EXPECT_GT(share(shot, 290, 180, 310, 199, bank_argb(p.items)), 0.95);   // the lives symbol
}

// With speech on (JM.REF's speech byte 2, as a fresh start with speech
// leaves it) the program takes the same road to its game over and exit B;
// the sound set-up initialises CT-VOICE and the shutdown ends it.
TEST_P(SixthRun, WithSpeechOnTheVoiceDriverIsSetUpAndEnded) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    const SixthProgram &p = GetParam();
    TestPlace place;
    StageFolderFiles files;
    files.lives = 0;
    files.item_w = 40;
    files.item_h = 40;
    ASSERT_TRUE(game_folder_sixth_stage("game", p.name, files));
    PortRunResult r;
    std::string ref;
    ASSERT_TRUE(speech_port_run({"--headless", "--game", "game", "--seconds", "150", "--run", p.name, "a", "v", p.route},
                                kEnv, &r, &ref));
    expect_voice_set_up_then_ended(r, p.name);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n O 6\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", p.name, "B");
}

INSTANTIATE_TEST_SUITE_P(Programs, SixthRun,
                         testing::Values(SixthProgram{"st62", "E", 2, 3, 4}, SixthProgram{"st63", "F", 3, 4, 5}),
                         [](const testing::TestParamInfo<SixthProgram> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The sixth stage's opening program's folder: items of 40 x 40 pixels,
// `lives` spare craft and the shield `shield` in the record, which the
// craft set-up takes.
void st6_folder(uint16_t lives, uint16_t shield) {
    StageFolderFiles files;
    files.lives = lives;
    files.item_w = 40;
    files.item_h = 40;
    ASSERT_TRUE(game_folder_sixth_stage("game", "st6", files));
    std::string ref = read_file("game/JM.REF");
    ASSERT_EQ(ref.size(), 42u);
    ref[0x0A] = (char)shield;
    ref[0x0B] = (char)(shield >> 8);
    ASSERT_TRUE(write_file("game/JM.REF", ref));
}

// The sixth stage's opening program on its synthetic folder, without a key
// pressed: after the craft's entry the panel shows at the top, the craft
// stands where its entry leaves it, the approach brings on the boss, and the run
// goes on, without a stop, until the seconds limit ends it.
TEST(St6Run, TheStageRunsWithItsPanelUntilTheLimit) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    st6_folder(2, 4);  // a full shield
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "60", "--shots",
                                      "10:panel.ppm", "--run", "st6", "a", "v", "D"},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("do2: run st6 a v D"), std::string::npos) << r.err;
    for (const char *stop : {"no recompiled or native function", "recomp fault", "far_call: no function",
                             "has no handler", "the program stops", "do2: exec do2.exe"})
        EXPECT_EQ(r.err.find(stop), std::string::npos) << stop << "\n" << r.err;
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);

    // The panel as the second and third programs show it: the top bar and
    // the lives symbol in the panel bank's colour (bank 1), the shield cells
    // and frame in the shield bank's (3), the score's digit 0 and the lives'
    // digit in the digit bank's (2); the craft where its entry leaves it, in
    // the craft bank's (4).
    const RgbImage shot = ppm_load("panel.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    EXPECT_GT(share(shot, 140, 0, 180, 40, bank_argb(1)), 0.95);
    EXPECT_GT(share(shot, 0, 170, 55, 199, bank_argb(3)), 0.95);
    EXPECT_GT(share(shot, 60, 4, 100, 44, bank_argb(2)), 0.95);
    EXPECT_GT(share(shot, 310, 182, 319, 199, bank_argb(2)), 0.95);
    EXPECT_GT(share(shot, 290, 180, 310, 199, bank_argb(1)), 0.95);
    EXPECT_GT(share(shot, 150, 152, 180, 176, bank_argb(4)), 0.95);
}

// With one shield point and no life left, the boss's fire destroys the
// standing craft; the game-over fade ends in exit B, which writes JM.REF and
// starts the dispatcher with route O, whose program the folder lacks.
TEST(St6Run, OneShieldPointLeftEndsInGameOverAndExitB) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    st6_folder(0, 1);
    const std::string ref = read_file("game/JM.REF");
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "150", "--shots", "140:late.ppm",
                                      "--run", "st6", "a", "v", "D"},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << r.err;
    for (const char *stop : {"no recompiled or native function", "recomp fault", "far_call: no function",
                             "has no handler", "the program stops"})
        EXPECT_EQ(r.err.find(stop), std::string::npos) << stop << "\n" << r.err;
    const size_t exec = r.err.find("do2: exec do2.exe A n O 6\n");
    expect_exit_route(r.err, "game", "st6", "B");
    ASSERT_NE(exec, std::string::npos) << r.err;
    const std::string tail = port_no_program_line("game", "ove");
    EXPECT_EQ(r.err.find(tail, exec), port_run_said(r.err).size() - tail.size()) << r.err;
    // JM.REF as exit B writes it: the record's byte 5 lowered by the lost
    // last craft, the lives word -1, the shield 0, the score of the boss's
    // hit frames (200 to 600 each), the rest as read.
    const std::string got = read_file("game/JM.REF");
    ASSERT_EQ(got.size(), 42u);
    uint32_t score = 0;
    for (int i = 3; i >= 0; --i) score = score << 8 | (uint8_t)got[0x16 + i];
    EXPECT_GE(score, 200u);
    std::string want = ref;
    want[5] = (char)0xFF;
    want[6] = (char)0xFF;
    want[7] = (char)0xFF;
    want[0x0A] = 0;
    for (int i = 0; i < 4; ++i) want[0x16 + i] = got[0x16 + i];
    EXPECT_EQ(got, want);
}

// The same road with speech on (JM.REF's speech byte 2): the sound set-up
// initialises CT-VOICE and the shutdown ends it.
TEST(St6Run, WithSpeechOnTheVoiceDriverIsSetUpAndEnded) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    st6_folder(0, 1);
    PortRunResult r;
    std::string ref;
    ASSERT_TRUE(speech_port_run({"--headless", "--game", "game", "--seconds", "150", "--run", "st6", "a", "v", "D"},
                                kEnv, &r, &ref));
    expect_voice_set_up_then_ended(r, "st6");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n O 6\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "st6", "B");
}

// The boss beaten, FIRE held: st6's craft set-up takes the record's shield,
// so a shield the boss's fire cannot wear down keeps the craft standing
// while its shots bring the boss's energy down; the boss's destruction ends
// the stage, and exit A hands the game to the next program, which the
// folder lacks.
TEST(St6Run, TheShotsBeatTheBossAndExitATakesTheNextRoute) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    st6_folder(2, 30000);
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "300", "--keys", "1:FIRE~299",
                                      "--shots", "290:late.ppm", "--run", "st6", "a", "v", "D"},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    for (const char *stop : {"no recompiled or native function", "recomp fault", "far_call: no function",
                             "has no handler", "the program stops"})
        EXPECT_EQ(r.err.find(stop), std::string::npos) << stop << "\n" << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";
    expect_exit_route(r.err, "game", "st6", "A");
    const std::string tail = port_no_program_line("game", "st62");
    EXPECT_EQ(r.err.rfind(tail), port_run_said(r.err).size() - tail.size()) << r.err;
    // JM.REF as exit A saves it: the lives and the shield the craft kept.
    const std::string got = read_file("game/JM.REF");
    ASSERT_EQ(got.size(), 42u);
    EXPECT_EQ((uint8_t)got[6] | (uint8_t)got[7] << 8, 2);
    EXPECT_GT((uint8_t)got[0x0A] | (uint8_t)got[0x0B] << 8, 0);
}

// A route letter other than D ends the program at once with status 0.
TEST(St6Run, AnotherRouteLetterEndsAtOnce) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_sixth_stage("game", "st6", StageFolderFiles()));
    const PortRunResult r =
        port_run({"--headless", "--game", "game", "--seconds", "5", "--run", "st6", "a", "v", "X"}, kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("do2: run st6 a v X"), std::string::npos) << r.err;
    // A picture asked for a second in is never taken: the run says so, and
    // that it ended at once, and ends with status 1.
    const PortRunResult shot = port_run(
        {"--headless", "--game", "game", "--seconds", "5", "--shots", "1:late.ppm", "--run", "st6", "a", "v", "X"},
        kEnv, 600);
    EXPECT_EQ(shot.exit_code, 1) << shot.err;
    EXPECT_EQ(port_unexpected_lines(shot.err), "") << shot.err;
    EXPECT_NE(shot.err.find("do2: the screenshot late.ppm at 1.00s was not taken: the run ended at 0.00s\n"),
              std::string::npos)
        << shot.err;
    EXPECT_FALSE(path_exists("late.ppm")) << r.err;
}

}  // namespace

namespace {

// The second and third sixth-stage programs' bosses beaten, FIRE held: the
// craft stands where it enters and fires straight up. Its shots are 2 x 2
// pixels (8 pixels a frame, so none passes over a box in one step); the
// boss's box covers the column they fly in: st62's body is tested with its
// lowest 20 rows left out, st63's first form at its fixed place (136, 62)
// and its second form at its swinging corner. The enemies' bullets and the
// craft are 2 x 2 pixels too, so few bullets meet it. When the approach
// counter brings on the boss (912 frames), the shots wear its energy down;
// st62's boss then falls past the window's bottom and the stage ends; st63's
// first form rises away, its second form comes and falls, and the closing
// flash runs to its end. Exit A hands the game to the next program, which
// the folder lacks.
struct ClearedProgram {
    const char *name, *route, *next;
    int craft, shots, effects, boss;  // the banks' places in the loader's order
    uint16_t boss_w, boss_h;
    const char *seconds;
};

void PrintTo(const ClearedProgram &p, std::ostream *os) { *os << p.name; }

class SixthCleared : public testing::TestWithParam<ClearedProgram> {};

TEST_P(SixthCleared, TheShotsBeatTheBossAndExitATakesTheNextRoute) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    const ClearedProgram &p = GetParam();
    TestPlace place;
    StageFolderFiles files;
    files.lives = 3;
    files.item_w = 8;
    files.item_h = 8;
    files.bank_item_sizes.assign(10, {0, 0});
    files.bank_item_sizes[p.craft] = files.bank_item_sizes[p.shots] = files.bank_item_sizes[p.effects] = {2, 2};
    files.bank_item_sizes[p.boss] = {p.boss_w, p.boss_h};
    ASSERT_TRUE(game_folder_sixth_stage("game", p.name, files));
    const std::string hold = std::to_string(std::stoi(p.seconds) - 1);
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", p.seconds, "--keys",
                                      "1:FIRE~" + hold, "--shots", hold + ":late.ppm", "--run", p.name, "a", "v",
                                      p.route},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";
    expect_exit_to_absent(r.err, "game", p.name, "A", p.next);
    // JM.REF as exit A saves it: some of the craft left, and the bonus of
    // the boss's hit frames (500 to 1000 each) in the score.
    const std::string got = read_file("game/JM.REF");
    ASSERT_EQ(got.size(), 42u);
    const int16_t lives = (int16_t)((uint8_t)got[6] | (uint8_t)got[7] << 8);
    EXPECT_GT(lives, 0);
    EXPECT_LE(lives, 3);
    uint32_t score = 0;
    for (int i = 3; i >= 0; --i) score = score << 8 | (uint8_t)got[0x16 + i];
    EXPECT_GE(score, 500u) << score;
}

INSTANTIATE_TEST_SUITE_P(Programs, SixthCleared,
                         testing::Values(ClearedProgram{"st62", "E", "st63", 5, 6, 7, 8, 40, 30, "200"},
                                         ClearedProgram{"st63", "F", "epil", 6, 7, 8, 1, 80, 40, "250"}),
                         [](const testing::TestParamInfo<ClearedProgram> &i) { return std::string(i.param.name); });

}  // namespace
