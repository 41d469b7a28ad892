// The long road, as a user's start takes it: the port executable started
// headless without --run, so that the dispatcher itself begins the game
// (a fresh start), on one synthetic folder holding every program of the
// road. The four prologue programs play in turn; Esc in the fourth skips
// the rest of the intro to the title; a key on the title takes its route to
// the stage start, which shows stage 1's intro and hands over to the first
// stage; the stage plays to its completion exit, whose route leads through
// the stage start again to the second stage, which the folder does not have.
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

TEST(ChainRun, BuildsOneFolderForTheWholeRoad) {
    TestPlace place;
    ASSERT_TRUE(game_folder_chain("game"));
    for (const char *program : {"PRO1", "PRO2", "PRO3", "PRO4", "TIT", "START", "ST1"})
        EXPECT_TRUE(path_exists(std::string("game/unpacked/") + program + ".EXE")) << program;
    EXPECT_FALSE(path_exists("game/unpacked/ST2.EXE"));
    EXPECT_FALSE(path_exists("game.parts"));
    const std::vector<uint8_t> ref = chain_ref_record();
    EXPECT_EQ(read_file("game/JM.REF"), std::string(ref.begin(), ref.end()));
}

// The program starts and dispatcher requests of the run, in order: every
// "do2: exec" line, and every "do2: run" line up to its main's address.
std::vector<std::string> road_of(const std::string &err) {
    std::vector<std::string> road;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(at, end - at);
        at = end + 1;
        if (line.rfind("do2: exec ", 0) == 0) road.push_back(line);
        if (line.rfind("do2: run ", 0) == 0) road.push_back(line.substr(0, line.find(" (main")));
    }
    return road;
}

uint32_t argb_of(const uint8_t rgb[3]) { return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF; }

void fresh_start_road(bool speech);

// The fresh start without speech (--no-voice) and with it, the default: the
// same road, the speech letter v in the dispatcher's first start and speech
// in JM.REF. With speech the title and every prologue program set their
// voice driver up, the prologue's scenes speak the folder's clip, and the
// mix holds it.
TEST(ChainRun, FreshStartFollowsTheRoadToTheFirstStagesExit) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    for (const bool speech : {false, true}) {
        SCOPED_TRACE(speech ? "speech" : "no speech");
        TestPlace place;
        fresh_start_road(speech);
    }
}

void fresh_start_road(bool speech) {
    ASSERT_TRUE(game_folder_chain("game"));
    // The prologue takes some 40 s to reach its fourth program, which
    // plays until about 218 s: Esc at 120 s is well inside it. The title
    // starts at once after the skip; Space a second later is inside its
    // first song. The stage start's intro lasts under 3 s, the first stage
    // some 78 s: its exit comes at about 200 s, the second stage start at
    // about 203 s. The shots fall on the title and in the middle of the stage.
    // The clips and their waits add some 5 s to the prologue with speech.
    // With speech the run counts its clips (--verbose) and dumps its mix.
    auto env = kEnv;
    if (speech) env.push_back({"DO2_AUDIO_DUMP", "dump.wav"});
    const PortRunResult r =
        port_run({"--headless", speech ? "--verbose" : "--no-voice", "--game", "game", "--seconds", "400", "--keys",
                  "120:ESC,121:SPACE", "--shots", "120.8:title.ppm,160:stage.ppm"},
                 env, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::vector<std::string> want = {
        // The fresh start: device A, the speech letter (none with
        // --no-voice), no route letter, so the dispatcher routes to the
        // prologue.
        speech ? "do2: exec do2.exe A v" : "do2: exec do2.exe A",
        "do2: exec pro1.exe a v P", "do2: run pro1 a v P",
        "do2: exec do2.exe A n Q",
        "do2: exec pro2.exe a n Q", "do2: run pro2 a n Q",
        "do2: exec do2.exe A n R",
        "do2: exec pro3.exe a v R", "do2: run pro3 a v R",
        "do2: exec do2.exe A n S",
        "do2: exec pro4.exe a v S", "do2: run pro4 a v S",
        // Esc: the intro skip takes the title route, keeping JM.REF's sound.
        "do2: exec do2.exe L v N",
        "do2: exec tit.exe a v N", "do2: run tit a v N",
        // Space: the title's key route, the stage start of stage 1.
        "do2: exec do2.exe A n V",
        "do2: exec start.exe L K S 0", "do2: run start L K S 0",
        "do2: exec do2.exe A n V s",
        "do2: exec st1.exe a v V", "do2: run st1 a v V",
        // The first stage's completion exit: the stage start of stage 2,
        // then its stage program, absent.
        "do2: exec do2.exe A n W",
        "do2: exec start.exe L K S 1", "do2: run start L K S 1",
        "do2: exec do2.exe A n W s",
        "do2: exec st2.exe a v W",
    };
    EXPECT_EQ(road_of(r.err), want) << r.err;
    // Each program's way out, from the strings of its image in the folder
    // (the first run of the stage start, for stage 0).
    for (const auto &way : std::vector<std::pair<const char *, const char *>>{
             {"pro1", "exit"}, {"pro2", "exit"}, {"pro3", "exit"}, {"tit", "key"}, {"start", "stage 0"},
             {"st1", "completion"}})
        expect_exit_route(r.err, "game", way.first, way.second);
    // The last line before --verbose's counts.
    const std::string tail = port_no_program_line("game", "st2");
    const std::string said = speech ? r.err.substr(0, r.err.rfind("exit 1: ")) : r.err;
    ASSERT_GE(said.size(), tail.size());
    EXPECT_EQ(said.substr(said.size() - tail.size()), tail) << r.err;
    // The game's own road says nothing but its traces and its end.
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    for (const char *stop : {"no recompiled or native function", "recomp fault", "far_call: no function",
                             "not recompiled", "has no handler", "left untranslated", "cannot be read",
                             "do2: song file", "no shim for", "the clip is not played"})
        EXPECT_EQ(r.err.find(stop), std::string::npos) << stop << "\n" << r.err;

    // JM.REF: the fresh start wrote the folder's first 38 bytes with device
    // A (2), speech (2) or none and the fresh-start mark 3; the first stage
    // read them and its exit wrote its whole 42-byte record: lives 3, shield 4,
    // the five bytes cleared, the stage's score (0), and 0 in the four
    // bytes the 38-byte file did not hold.
    std::vector<uint8_t> ref = chain_ref_record();
    ref.resize(38);
    ref.resize(42, 0);
    ref[0x00] = 2;
    ref[0x01] = speech ? 2 : 0;
    ref[0x03] = 3;
    ref[0x06] = 3;
    ref[0x07] = 0;
    ref[0x0A] = 4;
    ref[0x0B] = 0;
    for (int at : {0x1D, 0x21, 0x22, 0x23, 0x24}) ref[at] = 0;
    for (int i = 0; i < 4; ++i) ref[0x16 + i] = 0;
    EXPECT_EQ(read_file("game/JM.REF"), std::string(ref.begin(), ref.end()));

    // The title: its picture with the corner at (0, 23).
    uint8_t rgb[3];
    const RgbImage title = ppm_load("title.ppm");
    ASSERT_TRUE(title.ok) << r.err;
    ASSERT_EQ(title.w, 320);
    ASSERT_EQ(title.h, 200);
    title_picture_dac(rgb);
    EXPECT_EQ(title.argb(0, 23) & 0xFFFFFF, argb_of(rgb));
    EXPECT_EQ(title.argb(TITLE_PICTURE_W - 1, 23 + TITLE_PICTURE_H - 1) & 0xFFFFFF, argb_of(rgb));
    EXPECT_EQ(title.argb(0, 22) & 0xFFFFFF, 0u);
    // The stage: the page cleared to the folder's background colour in the
    // middle of the screen's upper half.
    const RgbImage stage = ppm_load("stage.ppm");
    ASSERT_TRUE(stage.ok) << r.err;
    ASSERT_EQ(stage.w, 320);
    ASSERT_EQ(stage.h, 200);
    st1_background_dac(rgb);
    int clear = 0, all = 0;
    for (int y = 30; y < 70; ++y)
        for (int x = 100; x < 220; ++x, ++all) clear += (stage.argb(x, y) & 0xFFFFFF) == argb_of(rgb);
    EXPECT_GT(clear, all * 9 / 10) << clear << " of " << all;
    if (!speech) return;

    // The mix: the speech clip's tone for at least the clips of the first
    // three programs (4, 3 and 4 of 0.2 s each, less a window at each end)
    // and the fourth's before Esc, within the frames the mixer counted for
    // every clip of the road (the first stage's effects among them).
    unsigned clips = 0, frames = 0;
    ASSERT_TRUE(speech_mix_counts(r.err, &clips, &frames)) << r.err;
    const SpeechMix m = speech_mix_of("dump.wav");
    ASSERT_TRUE(m.read) << "sox cannot read dump.wav (tools/install-deps.sh installs sox)";
    const double clip_windows = (double)SPEECH_CLIP_SAMPLES / SPEECH_CLIP_RATE * 100;
    EXPECT_GE((double)m.clip_windows, 11 * (clip_windows - 2)) << m.clip_windows;
    EXPECT_LE((double)m.clip_windows * m.window, (double)frames + 2.0 * clips * m.window) << m.clip_windows;
}

}  // namespace
