// The first stage run whole, as the port executable: headless, through the
// runner, without a key pressed, on a synthetic game folder whose items are
// one pixel each, so that no shot, effect or sequence part ever meets the
// craft or an enemy. The craft flies in, the enemy waves come, the scripted
// sequence appears after frame 900, fights until its progress passes 1300
// and leaves upwards; once its position reaches 2000 the palette fades out
// and the completion exit writes JM.REF and starts the dispatcher with route
// W, whose program (the stage start) the folder does not have.
#include <gtest/gtest.h>

#include <ostream>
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

// The sound the record asks for: the device code and the voice mode.
struct St1Sound {
    const char *name;
    uint8_t device, voice;
};

void PrintTo(const St1Sound &s, std::ostream *os) { *os << s.name; }

class St1Run : public testing::TestWithParam<St1Sound> {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
        ref = st1_ref_record();
        ref[0] = GetParam().device;
        ref[1] = GetParam().voice;
        ASSERT_TRUE(game_folder_st1("game", ref));
    }
    std::vector<uint8_t> ref;
    TestPlace place;
};

uint32_t background_argb() {
    uint8_t rgb[3];
    st1_background_dac(rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

TEST_P(St1Run, CompletesTheStageAndWritesTheRecord) {
    // At about 18 frames a second the sequence comes after frame 900
    // (50 s), leaves after frame 1301 (72 s) and reaches 2000 some 104
    // frames later (78 s). A picture at 70 s shows that the exit did not
    // come earlier (the clip-bank load's failure exit is the same exit);
    // one at 95 s that the stage had ended by then.
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "100", "--shots",
                                      "30:shot.ppm,70:late.ppm,95:after.ppm", "--run", "st1", "a", "v", "V"},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(path_exists("late.ppm")) << r.err;
    EXPECT_FALSE(path_exists("after.ppm")) << r.err;
    EXPECT_NE(r.err.find("do2: run st1"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
    // The song decoded with the key its first byte gives.
    EXPECT_EQ(r.err.find("do2: song file"), std::string::npos) << r.err;
    // The completion exit's route, then the stage start it leads to, absent.
    const size_t exec = r.err.find("do2: exec do2.exe A n W\n");
    expect_exit_route(r.err, "game", "st1", "completion");
    ASSERT_NE(exec, std::string::npos) << r.err;
    const std::string tail = port_no_program_line("game", "start");
    EXPECT_EQ(r.err.find(tail, exec), port_run_said(r.err).size() - tail.size()) << r.err;

    // JM.REF as the exit writes it: lives 3, shield 4, the five bytes
    // cleared, the stage's score (0: nothing was hit), the rest as read.
    std::vector<uint8_t> want = ref;
    want[0x06] = 3;
    want[0x07] = 0;
    want[0x0A] = 4;
    want[0x0B] = 0;
    for (int at : {0x1D, 0x21, 0x22, 0x23, 0x24}) want[at] = 0;
    for (int i = 0; i < 4; ++i) want[0x16 + i] = 0;
    EXPECT_EQ(read_file("game/JM.REF"), std::string(want.begin(), want.end()));

    // Mid-stage the page is cleared to the background colour of the
    // folder's palette; the one-pixel sprites and the status display leave
    // the block in the middle of the screen's upper half mostly clear.
    const RgbImage shot = ppm_load("shot.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    int clear = 0, all = 0;
    for (int y = 30; y < 70; ++y)
        for (int x = 100; x < 220; ++x, ++all) clear += (shot.argb(x, y) & 0xFFFFFF) == background_argb();
    EXPECT_GT(clear, all * 9 / 10) << clear << " of " << all;
    // The objects are drawn over it in the items' one colour.
    const uint32_t item = picture_argb(ST1_ITEM_DAC[0], ST1_ITEM_DAC[1], ST1_ITEM_DAC[2]) & 0xFFFFFF;
    int drawn = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) drawn += (shot.argb(x, y) & 0xFFFFFF) == item;
    EXPECT_GT(drawn, 0);
}

// With items of 30 x 30 pixels the craft's shots, fired from the third
// second on, meet the enemies: the hits score, and the completion exit
// carries the stage's score into JM.REF.
TEST(St1RunFiring, TheScoreReachesTheRecord) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    const std::vector<uint8_t> ref = st1_ref_record();
    ASSERT_TRUE(game_folder_st1("game", ref, 30));
    const PortRunResult r = port_run(
        {"--headless", "--game", "game", "--seconds", "100", "--keys", "3:FIRE~90", "--run", "st1", "a", "v", "V"},
        kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: exec do2.exe A n W\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "st1", "completion");
    const std::string written = read_file("game/JM.REF");
    ASSERT_EQ(written.size(), ref.size());
    uint32_t score = 0;
    for (int i = 3; i >= 0; --i) score = score << 8 | (uint8_t)written[0x16 + i];
    EXPECT_GT(score, 0u);
    EXPECT_LT(score, 100000u) << "the stage counts from 0, not from the score JM.REF held";
    EXPECT_EQ(written[0x06], 3);
    EXPECT_EQ(written[0x0A], 4);
}

// The game lost: the effects that the enemies set off (fragments, flashes,
// puffs and halves, which start where their enemy is and come toward the
// viewer) cost the craft a shield point for each frame they touch it, and
// only the first seven effect slots are tested. With one-pixel items an
// effect's box is a point; the craft's box takes the size of item 0 (250 x
// 250 pixels here, a picture no part of the stage draws), so that the
// effects near the centre of the view, where the enemies start and the
// craft stands, meet it. Each touch starts the craft's destruction; the
// third craft lost ends the game: the palette fades and exit B starts the
// dispatcher with route V and "0", writing no record. The stage start it
// leads to is absent.
TEST(St1RunLost, TheEffectsWearTheCraftDownAndExitBTakesTheGameOverRoute) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    const std::vector<uint8_t> ref = st1_ref_record();
    ASSERT_TRUE(game_folder_st1("game", ref, 1, 250));
    // The sequence would complete the stage after about 78 s.
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "100", "--shots", "75:late.ppm",
                                      "--run", "st1", "a", "v", "V"},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage was still running";
    EXPECT_NE(r.err.find("do2: exec do2.exe A n V 0\n"), std::string::npos) << r.err;
    expect_exit_to_absent(r.err, "game", "st1", "B", "start");
    EXPECT_EQ(read_file("game/JM.REF"), std::string(ref.begin(), ref.end()));
}

// The speaker without speech; the FM chip with the voice clips, which the
// stage plays at its start and the sequence at its cues; the two external
// MIDI devices (MPU-401, the Sound Blaster's MIDI port), to which the stage
// sends the set-up block and the per-frame effect messages.
INSTANTIATE_TEST_SUITE_P(Sound, St1Run,
                         testing::Values(St1Sound{"Speaker", 1, 0}, St1Sound{"FmAndClips", 2, 2}, St1Sound{"Mpu", 3, 0},
                                         St1Sound{"SbMidi", 4, 0}),
                         [](const testing::TestParamInfo<St1Sound> &p) { return std::string(p.param.name); });

}  // namespace
