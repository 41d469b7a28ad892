// The bonus stage runs whole, as the port executable: headless, through the
// runner and the dispatcher, on a synthetic game folder. A shot plays the
// shot and the outcome cut-scene; the last one ends the stage right after
// them, another leaves it running over its background; Esc ends the stage at
// once. Every way the exit chains on to the dispatcher, whose route leads to
// a program the folder does not have. The stage lasts as long as its song:
// one that plays for minutes keeps the frame loop going that long, and its
// stack stays where it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/exit_routes.h"
#include "tests/support/game_folder.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/host_files.h"
#include "tests/support/midi_fixture.h"
#include "tests/support/picture_fixture.h"
#include "tests/support/port_run.h"
#include "tests/support/speech_mix.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kEnv = {{"DO2_TRACE_EXEC", "1"},
                                                               {"SDL_AUDIODRIVER", "dummy"}};

PortRunResult bonus_run(const std::vector<std::string> &options) {
    std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", "30"};
    args.insert(args.end(), options.begin(), options.end());
    for (const char *a : {"--run", "jex2b", "a", "v", "H"}) args.push_back(a);
    return port_run(args, kEnv);
}

void expect_chained(const PortRunResult &r, const std::string &ref_before) {
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run jex2b a v H"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("do2: exec do2.exe A n ") + JEX2B_ROUTE + "\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", "jex2b", "exit");
    EXPECT_NE(r.err.find("do2: no program 'tit'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("left untranslated"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("unsupported"), std::string::npos) << r.err;
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
}

uint32_t colour_argb(uint8_t colour) {
    uint8_t rgb[3];
    jex2b_colour_dac(colour, rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

// The four background records on the page the frame loop copies from:
// record, corner.
struct Placed {
    int record, x, y;
};
const Placed kBackground[] = {{21, 0, 20}, {22, 0, 13}, {5, 241, 22}, {9, 249, 118}};

void expect_background(const RgbImage &shot) {
    ASSERT_TRUE(shot.ok);
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    for (const Placed &p : kBackground)
        for (int dy : {0, JEX2B_ITEM_H - 1})
            for (int dx : {0, JEX2B_ITEM_W - 1})
                EXPECT_EQ(shot.argb(p.x + dx, p.y + dy) & 0xFFFFFF, colour_argb(jex2b_item_colour(p.record)))
                    << "record " << p.record << " +" << dx << "," << dy;
}

class BonusRun : public testing::Test {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
        ASSERT_TRUE(game_folder_jex2b("game"));
        ref_before = read_file("game/JM.REF");
    }
    std::string ref_before;
    TestPlace place;
};

TEST_F(BonusRun, OneShotPlaysBothCutScenesThenTheStageEnds) {
    const PortRunResult r =
        bonus_run({"--keys", "1:CTRL", "--shots", "0.5:before.ppm,1.4:shot.ppm,3:outcome.ppm,4.5:late.ppm"});
    expect_chained(r, ref_before);
    expect_background(ppm_load("before.ppm"));

    // The shot scene in mode 13h: the eight stripes of its COPY frame in the
    // colours of its COLOR chunk.
    const RgbImage shot = ppm_load("shot.ppm");
    ASSERT_TRUE(shot.ok) << r.err;
    for (int s = 0; s < 8; ++s)
        for (int y : {0, 100, 199})
            EXPECT_EQ(shot.argb(40 * s + 20, y) & 0xFFFFFF, colour_argb((uint8_t)(JEX2B_STRIPES + s)))
                << "stripe " << s << " row " << y;
    // The outcome scene (a miss: the sights were not on the target) fills
    // the screen with its BRUN frame.
    const RgbImage outcome = ppm_load("outcome.ppm");
    ASSERT_TRUE(outcome.ok) << r.err;
    for (int y : {0, 199})
        for (int x : {0, 160, 319})
            EXPECT_EQ(outcome.argb(x, y) & 0xFFFFFF, colour_argb(JEX2B_OUTCOME_COLOUR)) << x << "," << y;
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage went on without a shot";
}

TEST_F(BonusRun, AfterTheCutScenesTheStageGoesOnOverItsBackground) {
    // With a second shot left the stage goes on after the scenes (they end
    // near 4.1 s): the frames show the background page again, redrawn after
    // the scenes' mode changes, until Esc.
    ASSERT_TRUE(game_folder_jex2b("game", 2));
    const PortRunResult r = bonus_run({"--keys", "1:CTRL,5:ESC", "--shots", "3:outcome.ppm,4.5:after.ppm"});
    expect_chained(r, ref_before);
    const RgbImage outcome = ppm_load("outcome.ppm");
    ASSERT_TRUE(outcome.ok) << r.err;
    EXPECT_EQ(outcome.argb(160, 100) & 0xFFFFFF, colour_argb(JEX2B_OUTCOME_COLOUR));
    expect_background(ppm_load("after.ppm"));
}

TEST_F(BonusRun, EscEndsTheStage) {
    const PortRunResult r = bonus_run({"--keys", "1:ESC", "--shots", "0.5:before.ppm,2:late.ppm"});
    expect_chained(r, ref_before);
    expect_background(ppm_load("before.ppm"));
    EXPECT_FALSE(path_exists("late.ppm")) << "the stage went on after Esc";
}

// With speech on (JM.REF's speech byte 2, as a fresh start with speech
// leaves it) Esc ends the stage as well; the sound set-up initialises
// CT-VOICE and the shutdown ends it.
TEST_F(BonusRun, WithSpeechOnTheVoiceDriverIsSetUpAndEnded) {
    PortRunResult r;
    std::string ref;
    ASSERT_TRUE(speech_port_run({"--headless", "--game", "game", "--seconds", "30", "--keys", "1:ESC", "--run", "jex2b",
                                 "a", "v", "H"},
                                kEnv, &r, &ref));
    expect_voice_set_up_then_ended(r, "jex2b");
    expect_chained(r, ref);
}

TEST_F(BonusRun, ALongSongKeepsTheStageGoingWithoutOverwritingItsData) {
    // Eight notes each held for 2000h ticks, some 43 seconds at the song's 192
    // ticks a second (waits within the minute past which an event ends a
    // song), 5.7 minutes in all: the song, and so the stage, outlasts the two
    // minutes of the run, some 2000 frames. Every frame's status line
    // takes its arguments back off the stack; a frame that left a few bytes
    // there would have run the stack down over the program's data (the
    // format strings, then the pointers the blitters write through) long
    // before the end.
    std::vector<MidiEvent> events = {midi_tempo(0, 500000)};
    for (int i = 0; i < 8; ++i) {
        events.push_back(midi_note_on(0, 0, 60, 100));
        events.push_back(midi_note_off(0x2000, 0, 60));
    }
    events.push_back(midi_end_of_track(0));
    const MidiBytes song = midi_file(0, 96, {midi_track(events)});
    const Bytes scrambled = song_scramble(song, JEX2B_SONG_KEY);
    ASSERT_TRUE(write_file("game/B.MUS", std::string(scrambled.begin(), scrambled.end())));
    std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", "120"};
    for (const char *a : {"--run", "jex2b", "a", "v", "H"}) args.push_back(a);
    const PortRunResult r = port_run(args, kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("do2: exec do2.exe"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("unsupported conversion"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("has no handler"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
}

}  // namespace
