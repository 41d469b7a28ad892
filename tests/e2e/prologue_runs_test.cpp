// The prologue programs run whole, as the port executable: headless, through
// the runner and the dispatcher, on synthetic game folders. Every picture
// item, sprite and animation frame of those folders is a solid bar or screen
// of a colour of its own, so a screenshot region tells which one is shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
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

void expect_no_missing_routine(const PortRunResult &r) {
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
}

// Runs the port headless on the folder "game" with the screenshot script
// `shots`, then `--run` and `run` (the program and its arguments).
PortRunResult run_prologue(const char *seconds, const char *shots, const std::vector<std::string> &run) {
    std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", seconds, "--shots", shots, "--run"};
    args.insert(args.end(), run.begin(), run.end());
    return port_run(args, kEnv);
}

// What every whole run shares: the runner started the program with its
// arguments (`run_line`), the program execed the dispatcher (`exec_line`),
// whose route led to a program the folder does not have (`absent`), with
// exit status 1; every text pointer the runner patches was where it looked,
// every song file was read, no routine was missing, JM.REF is unchanged.
void expect_chained(const PortRunResult &r, const std::string &run_line, const std::string &exec_line,
                    const std::string &absent, const std::string &ref_before) {
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run " + run_line + " (main"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: exec " + exec_line + "\n"), std::string::npos) << r.err;
    expect_exit_route(r.err, "game", run_line.substr(0, run_line.find(' ')), "exit");
    EXPECT_NE(r.err.find("do2: no program '" + absent + "'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("left untranslated"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
    expect_no_missing_routine(r);
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
}

uint32_t colour_argb(uint8_t colour) {
    uint8_t rgb[3];
    prologue_colour_dac(colour, rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

struct Box {
    int x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
    uint8_t colour;
};

// Every pixel of the screenshot inside a box has the box's colour; with
// `black_outside` every other pixel is black, else it is not looked at.
void expect_shot(const char *file, std::initializer_list<Box> boxes, bool black_outside = true) {
    const RgbImage shot = ppm_load(file);
    ASSERT_TRUE(shot.ok) << file;
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            bool judged = black_outside;
            uint32_t want = 0;
            for (const Box &b : boxes)
                if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) {
                    judged = true;
                    want = colour_argb(b.colour);
                }
            if (judged && (shot.argb(x, y) & 0xFFFFFF) != want && wrong++ < 3)
                ADD_FAILURE() << file << " at " << x << "," << y << ": " << std::hex << shot.argb(x, y);
        }
    EXPECT_EQ(wrong, 0) << file;
}

Box bar(int x, int y, uint8_t colour) { return {x, y, x + PRO1_ITEM_W, y + PRO1_ITEM_H, colour}; }

// Started without its three arguments, the third prologue program prints its
// message and exits with status 0 before it sets a video mode or installs a
// handler: the run ends at once, no poll ever takes the screenshot, and
// nothing is chained.
TEST(PrologueRun, ThirdProgramWithoutArgumentsEndsWithStatusZeroAndDrawsNothing) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_add_program("game", pro3_program_image()));
    const PortRunResult r = run_prologue("5", "", {"pro3"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const size_t run_at = r.err.find("do2: run pro3 (main");
    ASSERT_NE(run_at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: exec", run_at), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("left untranslated"), std::string::npos) << r.err;
    expect_no_missing_routine(r);
    // A picture asked for half a second in is never taken: the run says so,
    // and that it ended at once, and ends with status 1.
    const PortRunResult shot = run_prologue("5", "0.5:shot.ppm", {"pro3"});
    EXPECT_EQ(shot.exit_code, 1) << shot.err;
    EXPECT_EQ(port_unexpected_lines(shot.err), "") << shot.err;
    EXPECT_NE(shot.err.find("do2: the screenshot shot.ppm at 0.50s was not taken: the run ended at 0.00s\n"),
              std::string::npos)
        << shot.err;
    EXPECT_FALSE(path_exists("shot.ppm")) << "the program drew or waited";
}

// The whole third program with speech off: scenes 2 to 6 on the virtual
// clock, then the exit to the dispatcher with the route to the fourth
// program.
TEST(PrologueRun, ThirdProgramPlaysItsScenesThenChainsToTheFourth) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_pro3("game"));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r =
        run_prologue("60", "0.2:anim0.ppm,3:portrait.ppm,5:window.ppm,5.5:whole.ppm", {"pro3", "a", "v", "R"});
    expect_chained(r, "pro3 a v R", "do2.exe A n S", "pro4", ref_before);
    // Scene 2: the first animation through the window copy (columns 80-239,
    // rows 50-149) after its fade-in.
    expect_shot("anim0.ppm", {{80, 50, 240, 150, pro3_anim_colour(0)}});
    // Scene 3: the portrait, bank item 1, with its corner at (66, 22).
    expect_shot("portrait.ppm", {{66, 22, 66 + 32, 22 + 20, pro3_item_colour(1)}});
    // Scene 4: the third animation in the window, then the fourth whole.
    expect_shot("window.ppm", {{80, 50, 240, 150, pro3_anim_colour(2)}});
    expect_shot("whole.ppm", {{0, 0, 320, 200, pro3_anim_colour(3)}});
}

// The whole fourth program with speech off: scenes 7 to 21 on the virtual
// clock (about three minutes of it), then its shutdown's exec of the
// dispatcher with route T, to the high-score program. The last scene ends
// on animation 20 in the window, faded in after song 3 has run to its end;
// the shutdown follows at once.
TEST(PrologueRun, FourthProgramPlaysItsScenesThenChainsOn) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_pro4("game"));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = run_prologue("400", "2:scene7.ppm,170:last_shot.ppm,177.5:final.ppm,300:late.ppm",
                                         {"pro4", "a", "v", "S"});
    expect_chained(r, "pro4 a v S", "do2.exe A n T", "score", ref_before);
    // Scene 7: its opening picture, item 0 of its bank, with its corner at (144, 90).
    expect_shot("scene7.ppm", {{144, 90, 144 + 32, 90 + 20, pro3_item_colour(0)}});
    // Scene 21's last animation in the window, up to the end of the run.
    expect_shot("last_shot.ppm", {{80, 50, 240, 150, pro4_anim_colour(20)}});
    expect_shot("final.ppm", {{80, 50, 240, 150, pro4_anim_colour(20)}});
    EXPECT_FALSE(path_exists("late.ppm")) << "the run went on past its shutdown";
}

// The fourth program with both songs damaged to a division of 7FFFh, which
// drives the timer at its floor of about 4,000 interrupts a second while a
// song plays (its waits keep a song playing): the same scenes, shots and
// chain as with the intact songs, and the verbose exit line counts the
// interrupts of the floor's rate over the run, far above the intact songs'
// 192 a second.
TEST(PrologueRun, FourthProgramWithSongsAtTheTimersFloorPlaysItsScenesThenChainsOn) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_pro4_division("game", 0x7FFF));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r =
        port_run({"--headless", "--verbose", "--game", "game", "--seconds", "400", "--shots",
                  "2:scene7.ppm,170:last_shot.ppm,177.5:final.ppm,300:late.ppm", "--run", "pro4", "a", "v", "S"},
                 kEnv);
    expect_chained(r, "pro4 a v S", "do2.exe A n T", "score", ref_before);
    expect_shot("scene7.ppm", {{144, 90, 144 + 32, 90 + 20, pro3_item_colour(0)}});
    expect_shot("last_shot.ppm", {{80, 50, 240, 150, pro4_anim_colour(20)}});
    expect_shot("final.ppm", {{80, 50, 240, 150, pro4_anim_colour(20)}});
    EXPECT_FALSE(path_exists("late.ppm")) << "the run went on past its shutdown";
    // "exit 1: <frames> frames, <n> timer IRQs, ...": the frames at 70.086 a
    // second give the run's length; the floor is 1193182 / 298 interrupts a
    // second, and the songs play for most of the run.
    unsigned long long frames = 0, irqs = 0;
    const size_t at = r.err.find("exit 1: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "exit 1: %llu frames, %llu timer IRQs", &frames, &irqs), 2);
    const double seconds = (double)frames / 70.086, floor_rate = 1193182.0 / 298;
    EXPECT_GT(seconds, 150.0);
    EXPECT_GT((double)irqs, 0.9 * floor_rate * seconds);
    EXPECT_LT((double)irqs, 1.01 * floor_rate * seconds);
}

// The whole first program with speech off, on the planar screen and then in
// mode 13h: the opening's sprite frames, the still, the animations, then
// the exit to the dispatcher with the route to the second program.
TEST(PrologueRun, FirstProgramPlaysItsScenesThenChainsToTheSecond) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_pro1("game"));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = run_prologue("60", "0.5:first.ppm,2.7:corner.ppm,5:still.ppm,7.7:anim1.ppm,30:late.ppm",
                                         {"pro1", "a", "v", "P"});
    expect_chained(r, "pro1 a v P", "do2.exe A n Q", "pro2", ref_before);
    // The opening: sprite 0 centred on (160, 100); later sprite 37 at the
    // corner (95, 89) above sprite 24 centred on (160, 120).
    expect_shot("first.ppm", {bar(152, 95, pro1_item_colour(0))});
    expect_shot("corner.ppm", {bar(95, 89, pro1_item_colour(37)), bar(152, 115, pro1_item_colour(24))});
    // The still: the scene file's one sprite, centred.
    expect_shot("still.ppm", {bar(152, 95, pro1_still_colour())});
    // The animations in mode 13h: the second one's frame, faded in, whole.
    expect_shot("anim1.ppm", {{0, 0, 320, 200, pro1_anim_colour(1)}});
    EXPECT_FALSE(path_exists("late.ppm")) << "the run went on past its exit";
}

// The whole second program with speech off: its one scene on the planar
// screen (the rippled picture while the palette rises, the picture with the
// overlay sprite, the mosaic while it sinks), then the exit to the
// dispatcher with the route to the third program.
TEST(PrologueRun, SecondProgramPlaysItsSceneThenChainsToTheThird) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_pro2("game"));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r = run_prologue("60", "6.1:overlay.ppm,40:late.ppm", {"pro2", "a", "n", "Q"});
    expect_chained(r, "pro2 a n Q", "do2.exe A n R", "pro3", ref_before);
    // The picture (the scene file's sprite 0, at the left edge from row 22)
    // with the overlay, sprite 1, at (104, 36), in their full colours.
    expect_shot("overlay.ppm", {bar(0, 22, pro2_sprite_colour(0)), bar(104, 36, pro2_sprite_colour(1))}, false);
    EXPECT_FALSE(path_exists("late.ppm")) << "the run went on past its exit";
}

// ---- Speech ---------------------------------------------------------------------------

// Each prologue program with speech on, as a fresh start leaves the record
// (speech 2): it sets the disk-voice driver up, its scenes start their clips
// from SPEECH_CLIP_FILE and wait for each where their scripts say so, the
// mix holds every clip whole, and the program chains on as with speech off.
// The first program speaks clips 3 and 8 twice each in its animation scene,
// the second clips 10, 9 and 10 in its one scene, the third clips 0 to 3 in
// scenes 3 to 6 (scene 2's clip waits for a fifteenth frame its first
// animation lacks); the fourth starts many from files and, in scene 19, two
// from memory through CT-VOICE.
TEST(PrologueRun, EachProgramWithSpeechSpeaksItsClipsAndChainsOn) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    typedef bool (*Folder)(const std::string &);
    const struct {
        const char *what;
        Folder folder;
        std::vector<std::string> run;
        const char *seconds;
        const char *exec_line, *absent;
        int clips;  // -1: some
    } cases[] = {
        {"pro1", [](const std::string &d) { return game_folder_pro1(d); }, {"pro1", "a", "v", "P"}, "60",
         "do2.exe A n Q", "pro2", 4},
        {"pro2", game_folder_pro2, {"pro2", "a", "n", "Q"}, "60", "do2.exe A n R", "pro3", 3},
        {"pro3", game_folder_pro3, {"pro3", "a", "v", "R"}, "60", "do2.exe A n S", "pro4", 4},
        {"pro4", game_folder_pro4, {"pro4", "a", "v", "S"}, "400", "do2.exe A n T", "score", -1},
    };
    for (const auto &k : cases) {
        TestPlace place;
        ASSERT_TRUE(k.folder("game")) << k.what;
        PortRunResult r;
        std::string ref;
        ASSERT_TRUE(speech_run(k.run, k.seconds, kEnv, &r, &ref)) << k.what;
        std::string run_line;
        for (const std::string &w : k.run) run_line += (run_line.empty() ? "" : " ") + w;
        expect_chained(r, run_line, k.exec_line, k.absent, ref);
        // The disk-voice driver was set up and asked for clips.
        EXPECT_NE(r.err.find("ctvdsk fn 3 "), std::string::npos) << k.what << "\n" << r.err;
        EXPECT_NE(r.err.find("ctvdsk fn 6 "), std::string::npos) << k.what << "\n" << r.err;
        if (k.clips < 0) {
            EXPECT_NE(r.err.find("ctvoice fn 6 "), std::string::npos) << k.what << "\n" << r.err;
        }
        expect_speech_mixed(r, "dump.wav", k.clips, true, k.what);
    }
}

// A headless run without a dump hears nothing, and so the mixer leaves the
// FM chip's synthesis out; all else is the same as in a run whose mix is
// dumped. The first program with speech, once each way: the same pictures at
// the same moments, the same frames and interrupts, the same clips with the
// same voice frames and the same voice-driver calls, the same chaining.
TEST(PrologueRun, ASpeechRunWithoutADumpShowsAndSpeaksAsOneWithADump) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    const char *const shots[] = {"0.5", "2.7", "5", "7.7", "9", "12", "16"};
    std::string script;
    for (const char *t : shots) script += std::string(script.empty() ? "" : ",") + t + ":" + t + ".ppm";
    PortRunResult runs[2];
    std::string pictures[2][sizeof shots / sizeof shots[0]], refs[2];
    for (int dumped = 0; dumped < 2; ++dumped) {
        TestPlace place;
        ASSERT_TRUE(game_folder_pro1("game"));
        std::string ref;
        ASSERT_TRUE(speech_port_run({"--headless", "--game", "game", "--seconds", "60", "--shots", script, "--run", "pro1",
                                     "a", "v", "P"},
                                    kEnv, &runs[dumped], &ref, dumped == 1));
        ASSERT_TRUE(runs[dumped].started);
        EXPECT_EQ(path_exists("dump.wav"), dumped == 1);
        for (size_t i = 0; i < sizeof shots / sizeof shots[0]; ++i) {
            pictures[dumped][i] = read_file(std::string(shots[i]) + ".ppm");
            EXPECT_FALSE(pictures[dumped][i].empty()) << shots[i] << (dumped ? " dumped" : "");
        }
        refs[dumped] = read_file("game/JM.REF");
    }
    const PortRunResult &quiet = runs[0], &dumped = runs[1];
    EXPECT_EQ(quiet.exit_code, dumped.exit_code);
    unsigned clips[2] = {0, 0}, frames[2] = {0, 0};
    ASSERT_TRUE(speech_mix_counts(quiet.err, &clips[0], &frames[0])) << quiet.err;
    ASSERT_TRUE(speech_mix_counts(dumped.err, &clips[1], &frames[1])) << dumped.err;
    EXPECT_EQ(clips[0], 4u);
    EXPECT_EQ(clips[0], clips[1]);
    EXPECT_GT(frames[0], 0u);
    EXPECT_EQ(frames[0], frames[1]);
    // Everything the run said, its figures and the voice drivers' trace
    // among it, but the dump's own lines.
    EXPECT_EQ(port_run_said(quiet.err), port_run_said(dumped.err));
    for (size_t i = 0; i < sizeof shots / sizeof shots[0]; ++i)
        EXPECT_TRUE(pictures[0][i] == pictures[1][i]) << "the picture at " << shots[i] << " s differs";
    EXPECT_EQ(refs[0], refs[1]);
}

}  // namespace
