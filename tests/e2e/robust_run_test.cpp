// The port executable where a new user's machine or install is not as the
// game needs it: a full disk, a configuration file that is no file, no
// display, a game folder that is not one, options out of range. Each ends
// with a line that says what is wrong, the status the run deserves and
// nothing lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/port_run.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kEnv = {{"SDL_AUDIODRIVER", "dummy"}};

class RobustRun : public testing::Test {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    }
    TestPlace place;
};

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// ---- A crash ----------------------------------------------------------------------------------

// A picture bank with no items brings the stage's first-row division to a
// zero size: the emulated divide fault keeps its report, then the run ends
// with status 1 rather than by a signal, and JM.REF is as it was.
TEST_F(RobustRun, ADivideFaultEndsTheRunWithStatusOne) {
    StageFolderFiles files;
    files.items = 0;
    ASSERT_TRUE(game_folder_stage("game", "st2", files));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r =
        port_run({"--headless", "--game", "game", "--seconds", "30", "--run", "st2", "a", "v", "W"}, kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, "recomp fault 2 (div16) at image ")) << r.err;
    EXPECT_TRUE(has(r.err, "far call stack (innermost last):\n")) << r.err;
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);
}

// The other faults that a damaged program image brings about end the same
// way: the report, status 1, and the game folder as it was (JM.REF
// unchanged, no side file left).
TEST_F(RobustRun, EveryFaultEndsTheRunWithStatusOne) {
    struct Case {
        const char *what;
        uint8_t device, speech;  // JM.REF bytes 0 and 1
        bool damage_signature;   // the voice driver's signature "CT-VOICE" reads "XT-VOICE"
        bool damage_midi_word;   // the stage main's word for the MIDI output pointer holds paragraph 0
        const char *report;
    } const cases[] = {
        // Without the signature no native driver answers at the driver's
        // paragraph 15A7h: the speech set-up reaches the driver's own code,
        // which has no translation.
        {"untranslated code", 1, 2, true, false, "recomp fault 3 (untranslated) at image 15A70\n"},
        // With an external MIDI device the start-up sends the MIDI set-up
        // block through the output pointer, which the stage reads through
        // DGROUP word 0E1Eh: read through paragraph 0 it is 0000:0000, a
        // far call with no function behind it, from the block's call site.
        {"missing function", 3, 0, false, true,
         "call to F800:0000: no recompiled or native function (from 07C4:01A9, ds=2020)\n"},
    };
    for (const Case &k : cases) {
        remove_path("game");
        std::vector<uint8_t> ref = st1_ref_record();
        ref[0] = k.device;
        ref[1] = k.speech;
        ASSERT_TRUE(game_folder_st1("game", ref)) << k.what;
        if (k.damage_signature) {
            std::string exe = read_file("game/unpacked/ST1.EXE");
            const size_t at = exe.find("CT-VOICE");
            ASSERT_NE(at, std::string::npos) << k.what;
            ASSERT_EQ(exe.find("CT-VOICE", at + 1), std::string::npos) << k.what;
            exe[at] = 'X';
            ASSERT_TRUE(write_file("game/unpacked/ST1.EXE", exe)) << k.what;
        }
        if (k.damage_midi_word) {
            GuestProgramImage image = st1_program_image();
            int words = 0;
            for (auto &w : image.segment_words)
                if (w.first == 0x0E1E) {
                    w.second = 0;
                    ++words;
                }
            ASSERT_EQ(words, 1) << k.what;
            ASSERT_TRUE(game_folder_add_program("game", image)) << k.what;
        }
        const auto before = tree_snapshot("game");
        const PortRunResult r =
            port_run({"--headless", "--game", "game", "--seconds", "30", "--run", "st1", "a", "v", "V"}, kEnv, 600);
        ASSERT_TRUE(r.started) << k.what;
        EXPECT_EQ(r.exit_code, 1) << k.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, k.report)) << k.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, "far call stack (innermost last):\n")) << k.what << "\n" << r.err;
        EXPECT_EQ(tree_snapshot("game"), before) << k.what;
    }
}

// ---- A full disk ------------------------------------------------------------------------------

// A file-size limit stands in for a full disk: at 16 bytes JM.REF (38 bytes)
// and the high-score table (130) cannot be written whole, at 0 bytes not
// even begun. The old file stays, a file that was not there is not made (an
// empty table would read as five zero entries next time), no side file is
// left, one line names the file and the run ends as it would have. The port
// is started with SIGXFSZ at its default: it must not be killed by the limit.
TEST_F(RobustRun, AFullDiskLeavesTheOldFileAndSaysSo) {
    struct Case {
        const char *what;
        bool score;  // the high-score program writes HI.TAB, else the dispatcher JM.REF
        bool old;    // the file is there before the run
        long long limit;
        const char *file;
        const char *message;
        const char *absent;  // the program the run's route leads to
    } const cases[] = {
        {"dispatcher", false, true, 16, "game/JM.REF", "do2: could not write game/JM.REF; it is left as it was\n",
         "pro1"},
        // A new file is named as the dispatcher spells it.
        {"dispatcher, no JM.REF yet", false, false, 0, "game/JM.REF",
         "do2: could not write game/jm.ref; it is left as it was\n", "pro1"},
        {"high scores", true, true, 16, "game/HI.TAB", "do2: could not write game/HI.TAB; it is left as it was\n",
         "tit"},
        {"high scores, no table yet", true, false, 0, "game/HI.TAB",
         "do2: could not write game/HI.TAB; it is left as it was\n", "tit"},
    };
    for (const Case &k : cases) {
        remove_path("game");
        if (k.score) {
            ASSERT_TRUE(game_folder_score("game", 10001, 1));
            std::string table(130, '\0');
            for (size_t i = 0; i < table.size(); ++i) table[i] = (char)(i * 7 + 1);
            // Five descending scores, so that the new one takes a place.
            for (int e = 0; e < 5; ++e)
                for (int b = 0; b < 4; ++b) table[4 * e + b] = (char)(((5 - e) * 1000) >> (8 * b));
            if (k.old) {
                ASSERT_TRUE(write_file(k.file, table));
            }
        } else {
            ASSERT_TRUE(make_dir("game/unpacked"));
            const std::vector<uint8_t> ref = game_folder_ref_record();
            if (k.old) {
                ASSERT_TRUE(write_file(k.file, std::string(ref.begin(), ref.end())));
            }
        }
        const std::string before = read_file(k.file);
        std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", "30"};
        if (k.score)
            for (const char *w : {"--keys", "1:A,1.5:B,2:ENTER", "--run", "score", "a", "v", "T"}) args.push_back(w);
        else
            for (const char *w : {"--run", "do2", "A"}) args.push_back(w);
        const PortRunResult r = port_run(args, kEnv, 600, k.limit);
        ASSERT_TRUE(r.started) << k.what;
        EXPECT_EQ(r.exit_code, 1) << k.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, k.message)) << k.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, std::string("do2: no program '") + k.absent + "'")) << k.what << "\n" << r.err;
        EXPECT_EQ(read_file(k.file), k.old ? before : "<missing>") << k.what;
        EXPECT_TRUE(side_files(k.file).empty()) << k.what;
    }
}

// ---- The configuration file -------------------------------------------------------------------

// vedadoror2.ini in the working folder as a link to an endless device or as
// a FIFO: it is ignored with a message instead of read for ever or waited on.
TEST_F(RobustRun, AConfigurationThatIsNoFileIsIgnored) {
    struct Case {
        const char *what;
        bool fifo;
        const char *device;
    } const cases[] = {{"zero device", false, "/dev/zero"}, {"full device", false, "/dev/full"}, {"FIFO", true, nullptr}};
    for (const Case &k : cases) {
        std::remove("vedadoror2.ini");
        if (k.fifo)
            ASSERT_EQ(mkfifo("vedadoror2.ini", 0644), 0);
        else
            ASSERT_EQ(symlink(k.device, "vedadoror2.ini"), 0);
        const PortRunResult r = port_run({"--launcher-shot", "shot.ppm"}, kEnv, 600);
        ASSERT_TRUE(r.started) << k.what;
        EXPECT_EQ(r.exit_code, 0) << k.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, "do2: vedadoror2.ini is not a regular file; it is ignored\n")) << k.what << "\n" << r.err;
        EXPECT_TRUE(path_exists("shot.ppm")) << k.what;
    }
}

// ---- No display -------------------------------------------------------------------------------

// SDL's drivers that show nothing stand for a machine without a display: the
// launcher and a direct start with a window say so and end with status 1
// instead of waiting unseen.
TEST_F(RobustRun, WithoutADisplayTheRunSaysSoAndEnds) {
    ASSERT_TRUE(make_dir("game/unpacked"));
    struct Case {
        const char *what;
        const char *driver;
        std::vector<std::string> args;
    } const cases[] = {
        {"launcher", "offscreen", {}},
        {"launcher, game folder given", "dummy", {"--game", "game"}},
        {"direct start", "offscreen", {"--no-launcher", "--game", "game"}},
    };
    for (const Case &k : cases) {
        auto env = kEnv;
        env.push_back({"SDL_VIDEODRIVER", k.driver});
        const PortRunResult r = port_run(k.args, env, 600);
        ASSERT_TRUE(r.started) << k.what;
        EXPECT_EQ(r.exit_code, 1) << k.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, "do2: no display found; --headless runs without a window\n")) << k.what << "\n" << r.err;
    }
}

// ---- Messages ---------------------------------------------------------------------------------

// A game folder that is none: a line naming it and what is wrong, before the
// runner's own report of the first program it cannot find.
TEST_F(RobustRun, AGameFolderThatIsNoneIsNamed) {
    ASSERT_TRUE(write_file("a_file", "x"));
    ASSERT_TRUE(make_dir("empty"));
    struct Case {
        std::vector<std::string> args;
        const char *line;
        const char *absent;
    } const cases[] = {
        {{"--game", "nope"}, "do2: the game folder nope does not exist\n", "pro1"},
        {{"--game", "a_file"}, "do2: the game folder a_file is not a folder\n", "pro1"},
        {{"--game", "empty", "--skip-intro"}, "do2: the game folder empty is empty\n", "tit"},
        {{}, "do2: no game folder: give the folder of the game's files with --game DIR (work/extracted does not exist)\n",
         "pro1"},
    };
    for (const Case &k : cases) {
        std::vector<std::string> args = {"--headless", "--seconds", "30"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const PortRunResult r = port_run(args, kEnv, 600);
        ASSERT_TRUE(r.started) << k.line;
        EXPECT_EQ(r.exit_code, 1) << k.line << r.err;
        const size_t line = r.err.find(k.line);
        const size_t runner = r.err.find(std::string("do2: no program '") + k.absent + "'");
        ASSERT_NE(line, std::string::npos) << k.line << r.err;
        ASSERT_NE(runner, std::string::npos) << k.line << r.err;
        EXPECT_LT(line, runner) << r.err;
    }
}

// Options whose work cannot be done end at once with a line naming the value
// and status 1: seconds the clock cannot hold or that are no number or
// negative, a scale out of range, empty folder and file names, a launcher
// picture that cannot be written, a record folder that gets no picture.
TEST_F(RobustRun, OptionsThatCannotBeCarriedOutEndWithStatusOne) {
    ASSERT_TRUE(game_folder_title("game"));
    ASSERT_TRUE(make_dir("a_folder"));
    struct Case {
        std::vector<std::string> args;
        const char *line;
    } const cases[] = {
        {{"--headless", "--game", "game", "--seconds", "inf"}, "bad --seconds 'inf': at most 1000000000 seconds\n"},
        {{"--headless", "--game", "game", "--seconds", "1e308"}, "bad --seconds '1e308'"},
        {{"--headless", "--game", "game", "--seconds", "2e13"}, "bad --seconds '2e13'"},
        {{"--launcher-shot", "missing/shot.ppm"}, "do2: could not write the launcher picture to missing/shot.ppm\n"},
        {{"--launcher-shot", "a_folder"}, "do2: could not write the launcher picture to a_folder\n"},
        {{"--headless", "--game", "game", "--seconds", "0.5", "--record", "missing", "--run", "tit", "a", "v", "N"},
         "do2: no picture could be written to missing\n"},
        // Values that would mean no limit, the default scale or the root
        // folder are refused before anything runs.
        {{"--headless", "--game", "game", "--seconds", "ten", "--run", "so"},
         "bad --seconds 'ten': not a number of seconds\n"},
        {{"--headless", "--game", "game", "--seconds", "", "--run", "so"}, "bad --seconds '': not a number of seconds\n"},
        {{"--headless", "--game", "game", "--seconds", "-3", "--run", "so"},
         "bad --seconds '-3': below 0 (0 runs without a limit)\n"},
        {{"--headless", "--game", "game", "--seconds", "0.5", "--record", "", "--run", "tit", "a", "v", "N"},
         "bad --record '': an empty folder name\n"},
        {{"--headless", "--game", "", "--seconds", "0.5"}, "bad --game '': an empty folder name\n"},
        {{"--launcher-shot", ""}, "bad --launcher-shot '': an empty file name\n"},
        {{"--scale", "0", "--headless", "--game", "game", "--seconds", "0.5"},
         "bad --scale '0': a whole number from 1 to 16\n"},
    };
    for (const Case &k : cases) {
        const PortRunResult r = port_run(k.args, kEnv, 600);
        ASSERT_TRUE(r.started) << k.line;
        EXPECT_EQ(r.exit_code, 1) << k.line << r.err;
        EXPECT_TRUE(has(r.err, k.line)) << k.line << r.err;
    }
    // The record folder's error stays one line per frame.
    const PortRunResult r = port_run(cases[5].args, kEnv, 600);
    EXPECT_TRUE(has(r.err, "missing/frame_000000.ppm: No such file or directory\n")) << r.err;
    EXPECT_TRUE(has(r.err, "missing/frame_000001.ppm: No such file or directory\n")) << r.err;
}

}  // namespace
