// The port executable where a new user's machine or install is not as the
// game needs it: a full disk, two instances writing one file, a read-only
// or very deep game folder, closed or broken standard streams, a signal, a
// configuration file that is no file, no display, a game folder that is not
// one, options out of range. Each ends with a line that says what is wrong,
// the status the run deserves and nothing lost.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "runtime/startup.h"
#include "tests/support/bounded_run.h"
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

// Counts the times `part` stands in `text`.
size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Everything in the working folder outside the folder "game".
std::map<std::string, std::string> outside_game() {
    std::map<std::string, std::string> tree = tree_snapshot(".");
    for (auto it = tree.begin(); it != tree.end();) it = it->first.rfind("/game/", 0) == 0 ? tree.erase(it) : std::next(it);
    return tree;
}

// A high-score table of five descending scores (5000 down to 1000), so that
// the score program's new score of 10001 takes the first place.
std::string old_score_table() {
    std::string table(130, '\0');
    for (size_t i = 0; i < table.size(); ++i) table[i] = (char)(i * 7 + 1);
    for (int e = 0; e < 5; ++e)
        for (int b = 0; b < 4; ++b) table[4 * e + b] = (char)(((5 - e) * 1000) >> (8 * b));
    return table;
}

// The score program's run on `dir`: A, B and Enter name the new score, the
// table is written and the exit leads to the title, which is absent.
std::vector<std::string> score_args(const std::string &dir) {
    return {"--headless", "--game", dir, "--seconds", "30", "--keys", "1:A,1.5:B,2:ENTER", "--run", "score", "a", "v", "T"};
}

// A table as that run writes it: whole, the new score of 10001 first.
void expect_new_table(const std::string &table, const std::string &what) {
    ASSERT_EQ(table.size(), 130u) << what;
    uint32_t first = 0;
    for (int b = 3; b >= 0; --b) first = first << 8 | (uint8_t)table[b];
    EXPECT_EQ(first, 10001u) << what;
}

// ---- A crash ----------------------------------------------------------------------------------

// A picture bank with no items would bring the stage's first-row division
// to the size it reads past the bank's table, 0: the bank is named and the
// run ends with status 1 before the division, rather than by the divide
// fault or a signal, and JM.REF is as it was.
TEST_F(RobustRun, ABankThatCannotServeTheStageEndsTheRunWithStatusOne) {
    StageFolderFiles files;
    files.items = 0;
    ASSERT_TRUE(game_folder_stage("game", "st2", files));
    const std::string ref_before = read_file("game/JM.REF");
    const PortRunResult r =
        port_run({"--headless", "--game", "game", "--seconds", "30", "--run", "st2", "a", "v", "W"}, kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, ": the stage takes item 0 of the picture bank, which holds 0; the program stops\n"))
        << r.err;
    EXPECT_FALSE(has(r.err, "recomp fault")) << r.err;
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
        {"untranslated code", 1, 2, true, false, "do2: recomp fault 3 (untranslated) at image 15A70\n"},
        // With an external MIDI device the start-up sends the MIDI set-up
        // block through the output pointer, which the stage reads through
        // DGROUP word 0E1Eh: read through paragraph 0 it is 0000:0000, a
        // far call with no function behind it, from the block's call site.
        {"missing function", 3, 0, false, true,
         "do2: call to F800:0000: no recompiled or native function (from 07C4:01A9, ds=2020)\n"},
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
        EXPECT_TRUE(has(r.err, "do2: far call stack (innermost last):\n")) << k.what << "\n" << r.err;
        EXPECT_EQ(tree_snapshot("game"), before) << k.what;
    }
}

// A game folder for a run of the dispatcher alone: it writes JM.REF for the
// first program it routes to, whose file is there but no program, so that
// the run ends right after the write.
const char *const DISPATCHED_END = "/unpacked/PRO1.EXE: not an MZ file\n";
bool dispatcher_folder(const std::string &dir) {
    return make_dir(dir + "/unpacked") && write_file(dir + "/unpacked/PRO1.EXE", "MZ");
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
        std::string end;  // how the run ends: at the program its route leads to
    } const cases[] = {
        {"dispatcher", false, true, 16, "game/JM.REF",
         "do2: could not write game/JM.REF; it is left as it was: File too large\n", std::string("do2: game") + DISPATCHED_END},
        // A new file is named as the dispatcher spells it.
        {"dispatcher, no JM.REF yet", false, false, 0, "game/JM.REF",
         "do2: could not write game/jm.ref; it is left as it was: File too large\n", std::string("do2: game") + DISPATCHED_END},
        {"high scores", true, true, 16, "game/HI.TAB",
         "do2: could not write game/HI.TAB; it is left as it was: File too large\n", "do2: no program 'tit'"},
        {"high scores, no table yet", true, false, 0, "game/HI.TAB",
         "do2: could not write game/HI.TAB; it is left as it was: File too large\n", "do2: no program 'tit'"},
    };
    for (const Case &k : cases) {
        remove_path("game");
        if (k.score) {
            ASSERT_TRUE(game_folder_score("game", 10001, 1));
            if (k.old) {
                ASSERT_TRUE(write_file(k.file, old_score_table()));
            }
        } else {
            ASSERT_TRUE(dispatcher_folder("game"));
            const std::vector<uint8_t> ref = game_folder_ref_record();
            if (k.old) {
                ASSERT_TRUE(write_file(k.file, std::string(ref.begin(), ref.end())));
            }
        }
        const std::string before = read_file(k.file);
        const std::vector<std::string> args =
            k.score ? score_args("game")
                    : std::vector<std::string>{"--headless", "--game", "game", "--seconds", "30", "--run", "do2", "A"};
        const PortRunResult r = port_run(args, kEnv, 600, k.limit);
        ASSERT_TRUE(r.started) << k.what;
        EXPECT_EQ(r.exit_code, 1) << k.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, k.message)) << k.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, k.end)) << k.what << "\n" << r.err;
        EXPECT_EQ(read_file(k.file), k.old ? before : "<missing>") << k.what;
        EXPECT_TRUE(side_files(k.file).empty()) << k.what;
    }
}

// ---- Two writers of one file ----------------------------------------------------------------

// Another process writes HI.TAB through its own side file (the test itself,
// through the platform's side files) and is half done when the score
// program of the port writes the table and ends; then the other writer
// finishes. Neither empties or shares the other's side file: the port's
// table is put in place whole without a message, then the other writer's,
// the last to close, whole; no side file is left.
TEST_F(RobustRun, AnotherWriterOfTheFileNeitherLosesNorMixesEitherFile) {
    ASSERT_TRUE(game_folder_score("game", 10001, 1));
    ASSERT_TRUE(write_file("game/HI.TAB", old_score_table()));
    std::string other(130, '\0');
    for (size_t i = 0; i < other.size(); ++i) other[i] = (char)(0xA0 + i % 50);
    FILE *f = platform_side_open("game/HI.TAB", ".~new", "wb", 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(other.data(), 1, 65, f), 65u);
    ASSERT_EQ(std::fflush(f), 0);
    const PortRunResult r = port_run(score_args("game"), kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_FALSE(has(r.err, "could not write")) << r.err;
    EXPECT_TRUE(has(r.err, "do2: no program 'tit'")) << r.err;
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    expect_new_table(read_file("game/HI.TAB"), "the port's table");
    ASSERT_EQ(std::fwrite(other.data() + 65, 1, 65, f), 65u);
    EXPECT_EQ(platform_side_close(f, 1), 0);
    EXPECT_EQ(read_file("game/HI.TAB"), other);
    EXPECT_TRUE(side_files("game/HI.TAB").empty());
}

// Six instances of the port started at once on one folder, each writing
// HI.TAB as the score program does: every run ends as it would alone, none
// reports a failed write, the table is one run's whole table and no side
// file is left.
TEST_F(RobustRun, InstancesWritingOneFileAtOnceLeaveOneWholeFile) {
    ASSERT_TRUE(game_folder_score("game", 10001, 1));
    ASSERT_TRUE(write_file("game/HI.TAB", old_score_table()));
    std::vector<PortProcess> runs;
    for (int i = 0; i < 6; ++i) runs.push_back(port_start(score_args("game"), kEnv, PortRunHow()));
    // A run whose table still has a place for 10001 enters the name and
    // leaves for the title; one that reads a table that five earlier runs
    // filled with 10001 only shows it, and its key leads to the prologue.
    // Which run reads what depends on the order the machine gives them: at
    // most one of the six can come after five whole writes.
    int entered = 0, shown = 0;
    for (PortProcess &p : runs) {
        const PortRunResult r = port_finish(&p, 600);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_FALSE(has(r.err, "could not write")) << r.err;
        const bool title = has(r.err, "do2: no program 'tit'"), prologue = has(r.err, "do2: no program 'pro1'");
        EXPECT_TRUE(title != prologue) << r.err;
        entered += title;
        shown += prologue;
    }
    EXPECT_EQ(entered + shown, 6);
    EXPECT_LE(shown, 1);
    const std::string table = read_file("game/HI.TAB");
    expect_new_table(table, "after six runs");
    if (shown) {
        // The run that found no place read a table of five entries of 10001.
        for (int e = 0; e < 5 && table.size() == 130u; ++e) {
            uint32_t score = 0;
            for (int b = 3; b >= 0; --b) score = score << 8 | (uint8_t)table[4 * e + b];
            EXPECT_EQ(score, 10001u) << "entry " << e;
        }
    }
    EXPECT_TRUE(side_files("game/HI.TAB").empty());
}

// A link planted in the game folder at the side file's name, pointing out of
// the folder (a side file of an older build's name): the save never writes
// through it and never moves it into place. The table is a file of its own
// in the folder, whole; the file outside and the link stay as they were.
TEST_F(RobustRun, ALinkPlantedAtTheSideFileNameIsNeverFollowed) {
    ASSERT_TRUE(game_folder_score("game", 10001, 1));
    ASSERT_TRUE(write_file("game/HI.TAB", old_score_table()));
    ASSERT_TRUE(write_file("outside.dat", "outside"));
    ASSERT_EQ(symlink("../outside.dat", "game/HI.TAB.~new"), 0);
    const PortRunResult r = port_run(score_args("game"), kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_FALSE(has(r.err, "could not write")) << r.err;
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    struct stat st;
    ASSERT_EQ(lstat("game/HI.TAB", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    expect_new_table(read_file("game/HI.TAB"), "the table");
    EXPECT_EQ(read_file("outside.dat"), "outside");
    ASSERT_EQ(lstat("game/HI.TAB.~new", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(side_files("game/HI.TAB"), std::vector<std::string>{"game/HI.TAB.~new"});
}

// ---- A read-only folder -----------------------------------------------------------------------

// Sets the mode of `dir` and of every file in it (not below).
void set_modes(const std::string &dir, mode_t folder, mode_t files) {
    for (const auto &entry : tree_snapshot(dir))
        if (entry.first.find('/', 1) == std::string::npos && entry.first.back() != '/')
            chmod((dir + entry.first).c_str(), files);
    chmod(dir.c_str(), folder);
}

// A game folder "game" afresh for a run that saves: the high-score program
// with an earlier table ("score"), the second stage's game over ("st2") or
// the dispatcher with JM.REF ("do2"); *args gets the run's arguments.
bool saving_folder(const std::string &program, std::vector<std::string> *args) {
    if (path_exists("game")) chmod("game", 0755);
    remove_path("game");
    if (program == "score") {
        *args = score_args("game");
        return game_folder_score("game", 10001, 1) && write_file("game/HI.TAB", old_score_table());
    }
    if (program == "st2") {
        *args = {"--headless", "--game", "game", "--seconds", "60", "--keys", "0.5:FIRE~60", "--run", "st2", "a", "v", "W"};
        return game_folder_stage("game", "st2", stage2_game_over_files());
    }
    *args = {"--headless", "--game", "game", "--seconds", "30", "--run", "do2", "A"};
    const std::vector<uint8_t> ref = game_folder_ref_record();
    return dispatcher_folder("game") && write_file("game/JM.REF", std::string(ref.begin(), ref.end()));
}

// The game folder and its files read-only (the port is started as the user
// nobody when the test runs as root, who may write anything): every save
// that cannot be made, the score program's table, the second stage's game
// over and the dispatcher's JM.REF, names its file once on standard error,
// with the cause of the failure (for a file not there yet, the create's),
// and leaves it as it was, and the run chains on as it would. A file that
// can still be written in a folder that takes no side file is written in
// place, without a message, as before side files; when a write of it fails
// (a file-size limit), its old bytes are put back and it is named as a
// side file's failure names it.
TEST_F(RobustRun, AReadOnlyFolderNamesEverySaveItCannotTake) {
    // The test's folders on the way let the user nobody through.
    ASSERT_TRUE(open_place_to_all(place));
    struct Case {
        const char *what;
        const char *program;  // "score", "st2" or "do2"
        const char *file;
        mode_t file_mode;     // of the file the run writes; 0: not there
        long long limit;      // the run's file-size limit; -1: none
        const char *message;  // null: the file is written
        const char *absent;   // the program the run's route leads to (for the dispatcher's, a file that is none)
    } const cases[] = {
        {"high scores", "score", "game/HI.TAB", 0444, -1,
         "do2: could not write game/HI.TAB; it is left as it was: Permission denied\n", "tit"},
        {"second stage's game over", "st2", "game/JM.REF", 0444, -1,
         "do2: could not write game/JM.REF; it is left as it was: Permission denied\n", "ove"},
        {"dispatcher", "do2", "game/JM.REF", 0444, -1,
         "do2: could not write game/JM.REF; it is left as it was: Permission denied\n", "pro1"},
        {"high scores, no table yet", "score", "game/HI.TAB", 0, -1,
         "do2: could not write game/HI.TAB; it is left as it was: Permission denied\n", "tit"},
        {"dispatcher, no JM.REF yet", "do2", "game/JM.REF", 0, -1,
         "do2: could not write game/jm.ref; it is left as it was: Permission denied\n", "pro1"},
        {"high scores, the table writable", "score", "game/HI.TAB", 0666, -1, nullptr, "tit"},
        {"high scores, the table writable, a size limit", "score", "game/HI.TAB", 0666, 16,
         "do2: could not write game/HI.TAB; it is left as it was: File too large\n", "tit"},
        {"dispatcher, JM.REF writable, a size limit", "do2", "game/JM.REF", 0666, 16,
         "do2: could not write game/JM.REF; it is left as it was: File too large\n", "pro1"},
    };
    for (const Case &k : cases) {
        std::vector<std::string> args;
        ASSERT_TRUE(saving_folder(k.program, &args)) << k.what;
        if (k.file_mode == 0) std::remove(k.file);
        ASSERT_TRUE(make_dir("game/unpacked")) << k.what;
        const std::string before = read_file(k.file);
        set_modes("game", 0555, 0444);
        chmod("game/unpacked", 0555);
        if (k.file_mode != 0) chmod(k.file, k.file_mode);
        PortRunHow how;
        how.as_nobody = true;
        how.file_size_limit = k.limit;
        PortProcess p = port_start(args, kEnv, how);
        const PortRunResult r = port_finish(&p, 600);
        set_modes("game", 0755, 0644);
        chmod("game/unpacked", 0755);
        if (!r.started && geteuid() == 0) GTEST_SKIP() << "the port cannot be started as the user nobody here\n" << r.err;
        ASSERT_TRUE(r.started) << k.what;
        EXPECT_EQ(r.exit_code, 1) << k.what << "\n" << r.err;
        const std::string end = std::string(k.program) == "do2" ? std::string("do2: game") + DISPATCHED_END
                                                                 : std::string("do2: no program '") + k.absent + "'";
        EXPECT_TRUE(has(r.err, end)) << k.what << "\n" << r.err;
        if (k.message) {
            EXPECT_EQ(count_of(r.err, k.message), 1u) << k.what << "\n" << r.err;
            EXPECT_EQ(count_of(r.err, "could not write"), 1u) << k.what << "\n" << r.err;
            EXPECT_EQ(read_file(k.file), before) << k.what;
        } else {
            EXPECT_FALSE(has(r.err, "could not write")) << k.what << "\n" << r.err;
            expect_new_table(read_file(k.file), k.what);
        }
        EXPECT_TRUE(side_files(k.file).empty()) << k.what;
    }
}

// A save that is there but that the run may not read (mode 0222, run as the
// user nobody, in a folder it may write): the high-score program shows its
// default table and the dispatcher starts from a record of zeros, as for a
// missing file, but neither writes what it made up over the user's file.
// The file stays as it was, and the line says why, once (the high-score
// program's in its reader's words, as a program's for JM.REF). So too in a folder
// that may be entered and written but not listed (mode 0333), where no name
// can be looked up without regard to case: the listing is named once with
// its cause, every file of the folder is unread for that cause (not
// missing), and nothing is made beside the file under another spelling.
TEST_F(RobustRun, ASaveThatCannotBeReadIsNotWrittenOver) {
    ASSERT_TRUE(open_place_to_all(place));
    struct Case {
        const char *what;
        const char *program;  // "score" or "do2"
        const char *file;
        mode_t file_mode = 0222;
        mode_t folder_mode = 0777;
        const char *line = nullptr;  // said once; null: the file is named as not written over
        const char *end = nullptr;   // how the run ends; null: the route on to the next program
    } const cases[] = {
        // The table's reader names the file, with the save it costs.
        {"high scores", "score", "game/HI.TAB", 0222, 0777,
         "do2: HI.TAB cannot be opened: Permission denied; the program goes on without it and does not save it\n"},
        {"dispatcher", "do2", "game/JM.REF"},
        {"high scores in a folder that cannot be listed", "score", "game/HI.TAB", 0644, 0333,
         "do2: SC.FNT cannot be opened: Permission denied; the text is drawn without a font\n",
         "do2: cannot open the picture bank SCORE.PIC: Permission denied; the program stops\n"},
        {"dispatcher in a folder that cannot be listed", "do2", "game/JM.REF", 0644, 0333,
         "do2: could not list the folder game: Permission denied; game/jm.ref is not written, so this run's changes "
         "to it are not saved\n"},
    };
    for (const Case &k : cases) {
        std::vector<std::string> args;
        ASSERT_TRUE(saving_folder(k.program, &args)) << k.what;
        ASSERT_TRUE(make_dir("game/unpacked")) << k.what;
        const std::map<std::string, std::string> before = tree_snapshot("game");
        chmod(k.file, k.file_mode);
        chmod("game", k.folder_mode);
        PortRunHow how;
        how.as_nobody = true;
        PortProcess p = port_start(args, kEnv, how);
        const PortRunResult r = port_finish(&p, 600);
        chmod("game", 0755);
        chmod(k.file, 0644);
        if (!r.started && geteuid() == 0) GTEST_SKIP() << "the port cannot be started as the user nobody here\n" << r.err;
        ASSERT_TRUE(r.started) << k.what;
        EXPECT_EQ(r.exit_code, 1) << k.what << "\n" << r.err;
        const std::string end = k.end ? std::string(k.end)
                                : std::string(k.program) == "do2" ? std::string("do2: game") + DISPATCHED_END
                                                                  : std::string("do2: no program 'tit'");
        EXPECT_TRUE(has(r.err, end)) << k.what << "\n" << r.err;
        const std::string line = k.line ? std::string(k.line)
                                        : std::string("do2: ") + k.file +
                                              " is not written over, so this run's changes to it are not saved; it "
                                              "could not be read: Permission denied\n";
        EXPECT_EQ(count_of(r.err, line), 1u) << k.what << "\n" << r.err;
        if (k.folder_mode == 0333) {
            EXPECT_EQ(count_of(r.err, "do2: could not list the folder game: Permission denied\n"), 1u)
                << k.what << "\n" << r.err;
            EXPECT_FALSE(has(r.err, "No such file")) << k.what << "\n" << r.err;
        }
        EXPECT_FALSE(has(r.err, "could not write")) << k.what << "\n" << r.err;
        EXPECT_EQ(tree_snapshot("game"), before) << k.what;
    }
}

// The high-score program's run with one read failing once the file is
// open, in turn at each read of the run until it is a read of the user's
// table (run in the test's own process, whose file layer can fail a read):
// the program goes on with what it read, the table is named once with the
// cause, never as a short file, its save refused says once what it costs,
// and the user's table is not written over.
TEST_F(RobustRun, AScoreTableWhoseReadFailsIsNotWrittenOver) {
    const std::string line = "do2: could not read game/HI.TAB: Input/output error\n";
    const std::string unsaved =
        "do2: game/HI.TAB is not written over, so this run's changes to it are not saved; it could not be read: "
        "Input/output error\n";
    bool met = false;
    for (long n = 1; n < 1000 && !met; ++n) {
        std::vector<std::string> args;
        ASSERT_TRUE(saving_folder("score", &args));
        const std::string before = read_file("game/HI.TAB");
        const BoundedRun r = run_bounded(
            [&] {
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                std::vector<char *> argv = {const_cast<char *>("vedadoror2")};
                for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
                argv.push_back(nullptr);
                platform_fault_arm(PLATFORM_CALL_READ, n, 1, EIO);
                const int status = do2_main((int)argv.size() - 1, argv.data());
                std::fflush(stderr);
                std::_Exit(status);
                return std::string();
            },
            120);
        ASSERT_EQ(r.signal, 0) << n << "\n" << r.stderr_text;
        // Past the run's last read: no read failed.
        ASSERT_TRUE(has(r.stderr_text, "could not") || has(r.stderr_text, "cannot read"))
            << "no read of HI.TAB failed in " << n << " runs; the last said:\n" << r.stderr_text;
        if (!has(r.stderr_text, "game/HI.TAB")) continue;
        met = true;
        EXPECT_EQ(count_of(r.stderr_text, line), 1u) << n << "\n" << r.stderr_text;
        EXPECT_EQ(count_of(r.stderr_text, unsaved), 1u) << n << "\n" << r.stderr_text;
        EXPECT_FALSE(has(r.stderr_text, "fewer than")) << n << "\n" << r.stderr_text;
        EXPECT_EQ(read_file("game/HI.TAB"), before) << n;
        EXPECT_TRUE(side_files("game/HI.TAB").empty()) << n;
    }
    EXPECT_TRUE(met);
}

// ---- Links that name nothing ------------------------------------------------------------------

// Outputs whose names are links that name nothing (a screenshot, the
// launcher's picture, the audio dump, the score program's table and the
// dispatcher's JM.REF): the
// file is made where the link points and the link stays, naming it. A link
// into a folder that is missing, or one that names itself, makes nothing,
// says why once, and ends the run with status 1 (the table's run ends so
// anyway, its route leading to a program the folder lacks).
TEST_F(RobustRun, AnOutputThroughALinkThatNamesNothingIsMadeWhereItPoints) {
    ASSERT_TRUE(game_folder_title("game"));
    ASSERT_TRUE(make_dir("out"));
    const std::vector<std::string> title = {"--headless", "--game", "game", "--seconds", "0.5",
                                            "--run", "tit", "a", "v", "N"};
    enum Output { SHOT, LAUNCHER, DUMP, TABLE, REF };
    enum Target { THERE, NO_FOLDER, LOOP };
    struct Case {
        Output output;
        const char *link;
        Target target;
        std::string line;  // the line that names it, once; "": none
    } const cases[] = {
        {SHOT, "s.ppm", THERE, ""},
        {SHOT, "s.ppm", NO_FOLDER, "s.ppm: it is a link into a folder that is missing\n"},
        {SHOT, "s.ppm", LOOP, "s.ppm: Too many levels of symbolic links\n"},
        {LAUNCHER, "l.ppm", THERE, ""},
        {LAUNCHER, "l.ppm", NO_FOLDER,
         "do2: could not write the launcher picture to l.ppm: it is a link into a folder that is missing\n"},
        {LAUNCHER, "l.ppm", LOOP, "do2: could not write the launcher picture to l.ppm: Too many levels of symbolic links\n"},
        {DUMP, "d.wav", THERE, ""},
        {DUMP, "d.wav", NO_FOLDER,
         "do2: could not write the audio dump d.wav: it is a link into a folder that is missing\n"},
        {DUMP, "d.wav", LOOP, "do2: could not write the audio dump d.wav: Too many levels of symbolic links\n"},
        {TABLE, "score/HI.TAB", THERE, ""},
        {TABLE, "score/HI.TAB", NO_FOLDER,
         "do2: could not write score/HI.TAB; it is left as it was: it is a link into a folder that is missing\n"},
        {REF, "disp/JM.REF", THERE, ""},
        {REF, "disp/JM.REF", NO_FOLDER,
         "do2: could not write disp/JM.REF; it is left as it was: it is a link into a folder that is missing\n"},
    };
    for (const Case &k : cases) {
        const std::string what = std::string(k.link) + (k.target == THERE ? "" : k.target == LOOP ? ", a loop" : ", no folder");
        remove_path("out");
        ASSERT_TRUE(make_dir("out"));
        remove_path(k.link);
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env = kEnv;
        if (k.output == TABLE) {
            remove_path("score");
            ASSERT_TRUE(game_folder_score("score", 10001, 1)) << what;
            args = score_args("score");
        } else if (k.output == REF) {
            remove_path("disp");
            ASSERT_TRUE(dispatcher_folder("disp")) << what;
            args = {"--headless", "--game", "disp", "--seconds", "30", "--run", "do2", "A"};
        } else if (k.output == LAUNCHER) {
            args = {"--launcher-shot", k.link};
        } else {
            args = title;
            if (k.output == SHOT) args.insert(args.begin() + 5, {"--shots", std::string("0.1:") + k.link});
            if (k.output == DUMP) env.push_back({"DO2_AUDIO_DUMP", k.link});
        }
        // The link's text is read from the link's own folder.
        const bool in_game = k.output == TABLE || k.output == REF;
        const std::string up = in_game ? "../" : "";
        const std::string to = k.target == THERE       ? up + "out/made"
                               : k.target == NO_FOLDER ? up + "missing/made"
                                                       : std::string(k.link).substr(std::string(k.link).rfind('/') + 1);
        ASSERT_EQ(symlink(to.c_str(), k.link), 0) << what;
        const PortRunResult r = port_run(args, env, 300);
        ASSERT_TRUE(r.started) << what;
        EXPECT_EQ(r.exit_code, in_game || k.target != THERE ? 1 : 0) << what << "\n" << r.err;
        struct stat st;
        ASSERT_EQ(lstat(k.link, &st), 0) << what;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << what << ": the link stays";
        if (k.target == THERE) {
            const std::string made = read_file("out/made");
            if (k.output == TABLE)
                expect_new_table(made, what);
            else if (k.output == REF)
                EXPECT_EQ(made.size(), 38u) << what << ": the dispatcher's part of the record";
            else
                EXPECT_EQ(made.rfind(k.output == DUMP ? "RIFF" : "P6\n", 0), 0u) << what;
            EXPECT_FALSE(has(r.err, "could not write")) << what << "\n" << r.err;
        } else {
            EXPECT_EQ(count_of(r.err, k.line), 1u) << what << "\n" << r.err;
            EXPECT_FALSE(path_exists("missing")) << what;
        }
        EXPECT_TRUE(side_files("out/made", in_game ? ".~new" : ".part").empty()) << what;
        EXPECT_TRUE(side_files(k.link, in_game ? ".~new" : ".part").empty()) << what;
    }
}

// ---- Long paths -------------------------------------------------------------------------------

// A game folder `extra` characters longer than leaves its program's path
// "<folder>/unpacked/SCORE.EXE" at 1023 characters, the longest the DOS
// layer holds: five levels of at most 200 characters.
std::string deep_folder(int extra) {
    const size_t program = std::string("/unpacked/SCORE.EXE").size();
    std::string folder = "g";
    for (int level = 0; level < 4; ++level) folder += "/" + std::string(200, 'd');
    folder += "/" + std::string(1023 - program - folder.size() - 1 + (size_t)extra, 'e');
    return folder;
}

// A game folder whose program's path takes 1023 characters runs as any
// other (the table is written); one character more and its program's path
// is refused with a line naming the folder, the run ends with status 1 and
// no program of another folder (work/pristine here) is taken in its place;
// a folder of more than 1023 characters is refused before the run.
TEST_F(RobustRun, ALongGameFolderRunsOrIsRefusedNamingIt) {
    ASSERT_TRUE(write_file("work/pristine/SCORE.EXE", "MZ"));
    const std::string fits = deep_folder(0), over = deep_folder(1), too_long = deep_folder(20);
    ASSERT_EQ((fits + "/unpacked/SCORE.EXE").size(), 1023u);
    ASSERT_EQ(too_long.size(), 1024u);
    ASSERT_TRUE(game_folder_score(fits, 10001, 1));
    ASSERT_TRUE(write_file(fits + "/HI.TAB", old_score_table()));
    PortRunResult r = port_run(score_args(fits), kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, "do2: no program 'tit'")) << r.err;
    expect_new_table(read_file(fits + "/HI.TAB"), "the deepest folder that fits");
    EXPECT_TRUE(side_files(fits + "/HI.TAB").empty());

    ASSERT_TRUE(game_folder_score(over, 10001, 1));
    ASSERT_TRUE(write_file(too_long + "/HI.TAB", "x"));
    struct Case {
        const std::string &folder;
        std::string line;
    } const cases[] = {
        {over, "do2: the game folder " + over + " is too long for the path of its program unpacked/SCORE.EXE\n"},
        {too_long, "do2: the game folder " + too_long + " is too long (at most 1023 bytes)\n"},
    };
    for (const Case &k : cases) {
        r = port_run(score_args(k.folder), kEnv, 600);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_TRUE(has(r.err, k.line)) << r.err;
        EXPECT_FALSE(has(r.err, "no program")) << r.err;
        EXPECT_FALSE(has(r.err, "work/pristine")) << r.err;
    }
}

// ---- Standard streams -------------------------------------------------------------------------

// Standard error closed ("2>&-"), alone or with the other two, while a
// headless run writes its audio to DO2_AUDIO_DUMP: the dump file does not
// take a standard descriptor, so the run's messages (its route lines here)
// never land in it. The WAV holds the header's length of sample data and
// nothing else.
TEST_F(RobustRun, ClosedStandardStreamsKeepTheAudioDumpClean) {
    ASSERT_TRUE(game_folder_title("game"));
    const std::vector<int> closings[] = {{2}, {0, 1, 2}};
    for (const std::vector<int> &closed : closings) {
        std::remove("dump.wav");
        auto env = kEnv;
        env.push_back({"DO2_AUDIO_DUMP", "dump.wav"});
        env.push_back({"DO2_TRACE_EXEC", "1"});
        PortRunHow how;
        how.closed = closed;
        PortProcess p = port_start({"--headless", "--game", "game", "--seconds", "3", "--run", "tit", "a", "v", "N"},
                                   env, how);
        const PortRunResult r = port_finish(&p, 600);
        ASSERT_TRUE(r.started) << closed.size();
        const std::string wav = read_file("dump.wav");
        ASSERT_GE(wav.size(), 44u) << closed.size();
        EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0) << closed.size();
        uint32_t data = 0;
        for (int b = 3; b >= 0; --b) data = data << 8 | (uint8_t)wav[40 + b];
        EXPECT_GT(data, 0u) << closed.size();
        EXPECT_EQ(wav.size(), 44u + data) << closed.size();
        EXPECT_FALSE(has(wav, "do2: ")) << closed.size();
    }
}

// DO2_NO_MIX with a dump: the run mixes nothing, so the dump is a header of
// no sound, and one line says so; without a dump, or mixed, nothing is said.
TEST_F(RobustRun, AnUnmixedRunSaysItsDumpHoldsNoSound) {
    ASSERT_TRUE(game_folder_title("game"));
    const std::string line = "do2: DO2_NO_MIX is set, so the audio dump dump.wav holds no sound\n";
    const struct {
        bool no_mix, dump;
        size_t lines;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const auto &k : cases) {
        std::remove("dump.wav");
        auto env = kEnv;
        if (k.no_mix) env.push_back({"DO2_NO_MIX", "1"});
        if (k.dump) env.push_back({"DO2_AUDIO_DUMP", "dump.wav"});
        const PortRunResult r =
            port_run({"--headless", "--game", "game", "--seconds", "1", "--run", "tit", "a", "v", "N"}, env, 600);
        const std::string what = std::string(k.no_mix ? "unmixed" : "mixed") + (k.dump ? ", dumped" : "");
        ASSERT_TRUE(r.started) << what;
        EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, line), k.lines) << what << "\n" << r.err;
        EXPECT_EQ(port_unexpected_lines(r.err, {line.substr(0, line.size() - 1)}), "") << what << "\n" << r.err;
        if (k.dump) {
            EXPECT_EQ(read_file("dump.wav").size() == 44u, k.no_mix) << what;
        }
    }
}

// Standard output and error a pipe whose reader has gone ("2>&1 | head -1"
// after its line): the run's messages are dropped, the run is not ended by
// SIGPIPE, and the score program writes its table and chains on.
TEST_F(RobustRun, AReaderThatGoesAwayDoesNotEndTheRun) {
    ASSERT_TRUE(game_folder_score("game", 10001, 1));
    ASSERT_TRUE(write_file("game/HI.TAB", old_score_table()));
    auto env = kEnv;
    env.push_back({"DO2_TRACE_EXEC", "1"});  // a line at once
    PortRunHow how;
    how.reader_gone = true;
    PortProcess p = port_start(score_args("game"), env, how);
    const PortRunResult r = port_finish(&p, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1);
    expect_new_table(read_file("game/HI.TAB"), "the table");
}

// ---- Signals ----------------------------------------------------------------------------------

// An interrupt key, a kill, a closed terminal or a quit key during a run
// (the options program, which runs until a key is chosen): the run ends at
// its next poll as a closed window ends it, with the status 128 + the
// signal's number, and leaves the folder as it was, no side file in it.
// The port starts with the interrupt and quit keys at their defaults, as
// from a terminal, however the suite itself was started.
TEST_F(RobustRun, ASignalEndsTheRunWithItsStatusAndLeavesNothingBehind) {
    ASSERT_TRUE(game_folder_so("game"));
    const auto before = tree_snapshot("game");
    auto env = kEnv;
    env.push_back({"DO2_TRACE_EXEC", "1"});
    PortRunHow how;
    how.default_interrupts = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        PortProcess p = port_start({"--headless", "--game", "game", "--run", "so", "a", "v", "U"}, env, how);
        // The line comes after the signals are taken over.
        const bool running = port_wait_for(&p, "do2: run so a v U", 600);
        if (running) kill(p.pid, sig);
        const PortRunResult r = port_finish(&p, running ? 600 : 0);
        ASSERT_TRUE(running) << sig << "\n" << r.err;
        EXPECT_EQ(r.exit_code, 128 + sig) << sig << "\n" << r.err;
        EXPECT_EQ(tree_snapshot("game"), before) << sig;
    }
}

// An interrupt key in a run asked for many screenshots: the shots not taken
// are said in one line, the first and the last named, not one line each
// (the port started as from a terminal, as above).
TEST_F(RobustRun, AnInterruptedRunSaysItsShotsNotTakenInOneLine) {
    ASSERT_TRUE(game_folder_so("game"));
    auto env = kEnv;
    env.push_back({"DO2_TRACE_EXEC", "1"});
    std::string shots;
    for (int i = 0; i < 300; ++i) shots += (i ? "," : "") + std::to_string(1000 + i) + ":s" + std::to_string(i) + ".ppm";
    PortRunHow how;
    how.default_interrupts = true;
    PortProcess p = port_start({"--headless", "--game", "game", "--shots", shots, "--run", "so", "a", "v", "U"}, env, how);
    const bool running = port_wait_for(&p, "do2: run so a v U", 600);
    if (running) kill(p.pid, SIGINT);
    const PortRunResult r = port_finish(&p, running ? 600 : 0);
    ASSERT_TRUE(running) << "the run did not say that it started the options program\n" << r.err;
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.err;
    EXPECT_EQ(count_of(r.err, "not taken"), 1u) << r.err;
    const std::string line = "do2: the screenshots s0.ppm at 1000.00s to s299.ppm at 1299.00s (300 of them) were not taken";
    EXPECT_EQ(count_of(r.err, line), 1u) << r.err;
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

// ---- Files that are no files ------------------------------------------------------------------

// A FIFO in the game folder where the game's settings file or a program
// should be: the run never waits on it (a wait would outlive the bound
// here), names it once however often the game opens it, and goes on as
// without the file: the dispatcher's fresh start reads and writes nothing
// and chains to the prologue, absent; the runner finds no program.
TEST_F(RobustRun, AFifoInTheGameFolderIsNamedOnceAndNeverWaitedOn) {
    struct Case {
        const char *what;
        const char *fifo;
        std::vector<std::string> run;
        const char *absent;
        bool layer_names;  // the file layer's line names it, else the runner's alone
    } const cases[] = {
        {"JM.REF", "game/JM.REF", {"do2", "A"}, "pro1", true},
        {"an unpacked program", "game/unpacked/ST1.EXE", {"st1", "a", "v", "V"}, "st1", false},
    };
    for (const Case &k : cases) {
        remove_path("game");
        ASSERT_TRUE(make_dir("game/unpacked"));
        ASSERT_EQ(mkfifo(k.fifo, 0644), 0);
        std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", "5", "--run"};
        args.insert(args.end(), k.run.begin(), k.run.end());
        const PortRunResult r = port_run(args, kEnv, 120);
        ASSERT_TRUE(r.started) << k.what;
        EXPECT_EQ(r.exit_code, 1) << k.what << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, std::string("do2: ") + k.fifo + " is not a regular file; it is left alone\n"),
                  k.layer_names ? 1u : 0u)
            << k.what << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, k.fifo), 1u) << k.what << ": the file is named once\n" << r.err;
        EXPECT_TRUE(has(r.err, std::string("do2: no program '") + k.absent + "'")) << k.what << "\n" << r.err;
        struct stat st;
        ASSERT_EQ(lstat(k.fifo, &st), 0) << k.what;
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << k.what;
        EXPECT_TRUE(side_files(k.fifo).empty()) << k.what;
    }
}

// ---- Outputs that cannot be made ---------------------------------------------------------------

// Every output a run is asked for and cannot make whole: a picture or dump
// that is a FIFO (never waited on) or a folder or in a missing folder, one
// that a file-size limit cuts (as a full disk: nothing cut is left), a
// recording whose first picture fails (one line, not one a frame), a
// screenshot whose time the run never reaches, a script longer than its
// buffer. Each is named on standard error with its cause, and the run ends
// with status 1.
TEST_F(RobustRun, AnOutputThatCannotBeMadeIsNamedAndEndsTheRunWithStatusOne) {
    ASSERT_TRUE(game_folder_title("game"));
    ASSERT_TRUE(make_dir("a_folder"));
    ASSERT_TRUE(make_dir("rec"));
    ASSERT_EQ(mkfifo("fifo.ppm", 0644), 0);
    ASSERT_EQ(mkfifo("fifo.wav", 0644), 0);
    std::string keys;
    while (keys.size() <= 65535) keys += "9:A,";
    keys += "9:B";
    const std::vector<std::string> title = {"--run", "tit", "a", "v", "N"};
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *dump;       // DO2_AUDIO_DUMP, or null
        long long size_limit;   // -1: none
        std::string line;       // the line that names it, once
        const char *absent;     // a file the run must not leave, or null
        bool last = false;      // the line is the last the run says
    } const cases[] = {
        {"launcher picture a FIFO", {"--launcher-shot", "fifo.ppm"}, nullptr, -1,
         "do2: could not write the launcher picture to fifo.ppm: not a regular file\n", nullptr},
        {"launcher picture cut by the limit", {"--launcher-shot", "shot.ppm"}, nullptr, 5120,
         "do2: could not write the launcher picture to shot.ppm: File too large\n", "shot.ppm"},
        {"screenshot a FIFO", {"--headless", "--game", "game", "--seconds", "0.5", "--shots", "0.1:fifo.ppm"},
         nullptr, -1, "fifo.ppm: not a regular file\n", nullptr},
        {"screenshot cut by the limit", {"--headless", "--game", "game", "--seconds", "0.5", "--shots", "0.1:a.ppm"},
         nullptr, 5120, "a.ppm: File too large\n", "a.ppm"},
        {"screenshot never reached", {"--headless", "--game", "game", "--seconds", "0.5", "--shots", "5:b.ppm"},
         nullptr, -1, "do2: the screenshot b.ppm at 5.00s was not taken: the run ended at 0.50s\n", "b.ppm"},
        // Several: one line for them all, the first and the last named.
        {"screenshots never reached",
         {"--headless", "--game", "game", "--seconds", "0.5", "--shots", "0.2:taken.ppm,5:b.ppm,6:c.ppm,7:d.ppm"},
         nullptr, -1,
         "do2: the screenshots b.ppm at 5.00s to d.ppm at 7.00s (3 of them) were not taken: the run ended at 0.50s\n",
         "b.ppm"},
        {"recording cut by the limit", {"--headless", "--game", "game", "--seconds", "0.5", "--record", "rec"},
         nullptr, 5120,
         "do2: could not write the picture rec/frame_000000.ppm: File too large; the recording stops after 0 "
         "pictures\n",
         "rec/frame_000000.ppm"},
        {"dump a folder", {"--headless", "--game", "game", "--seconds", "0.5"}, "a_folder", -1,
         "do2: could not write the audio dump a_folder: Is a directory\n", nullptr},
        {"dump in a missing folder", {"--headless", "--game", "game", "--seconds", "0.5"}, "missing/d.wav", -1,
         "do2: could not write the audio dump missing/d.wav: No such file or directory\n", "missing"},
        {"dump a FIFO", {"--headless", "--game", "game", "--seconds", "0.5"}, "fifo.wav", -1,
         "do2: could not write the audio dump fifo.wav: not a regular file\n", nullptr},
        {"dump cut by the limit", {"--headless", "--game", "game", "--seconds", "2"}, "d.wav", 100000,
         "do2: could not write the audio dump d.wav: File too large\n", "d.wav"},
        {"key script too long", {"--headless", "--game", "game", "--seconds", "0.5", "--keys", keys}, nullptr, -1,
         "do2: the key script is longer than 65535 characters: its items from '9:B' on are not read\n",
         nullptr},
        // An item the parser names and skips leaves the run short of what it
        // was asked, the rest of the run as it is.
        {"unknown key", {"--headless", "--game", "game", "--seconds", "0.5", "--keys", "0.1:NOPE"}, nullptr, -1,
         "do2: key item '0.1:NOPE' is skipped: unknown key 'NOPE' (the keys: ENTER, SPACE, ESC, UP, DOWN, LEFT, RIGHT, CTRL, ALT, SHIFT, FIRE, BOMB, a "
         "letter A-Z, a digit 0-9)\n",
         nullptr},
        {"key with a bad hold", {"--headless", "--game", "game", "--seconds", "0.5", "--keys", "0.1:A~long"}, nullptr,
         -1, "do2: key item '0.1:A~long' is skipped: its hold 'long' is not a number of seconds from 0 to 1000000000\n",
         nullptr},
        {"screenshot with a bad time",
         {"--headless", "--game", "game", "--seconds", "0.5", "--shots", "soon:a.ppm"}, nullptr, -1,
         "do2: screenshot item 'soon:a.ppm' is skipped: its time 'soon' is not a number of seconds from 0 to "
         "1000000000\n",
         "a.ppm"},
        // The end of the run says again why its status is 1, last.
        {"key and screenshot items skipped",
         {"--headless", "--game", "game", "--seconds", "0.5", "--keys", "0.1:NOPE,x:A,0.2:ENTER", "--shots",
          "soon:a.ppm"},
         nullptr, -1, "do2: 2 key items and 1 screenshot item were skipped\n", "a.ppm", true},
    };
    for (const Case &k : cases) {
        std::vector<std::string> args = k.args;
        if (args[0] == "--headless") args.insert(args.end(), title.begin(), title.end());
        auto env = kEnv;
        if (k.dump) env.push_back({"DO2_AUDIO_DUMP", k.dump});
        const PortRunResult r = port_run(args, env, 120, k.size_limit);
        ASSERT_TRUE(r.started) << k.what;
        EXPECT_EQ(r.exit_code, 1) << k.what << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, k.line), 1u) << k.what << "\n" << r.err;
        EXPECT_LE(count_of(r.err, "not taken"), 1u) << k.what << "\n" << r.err;
        if (k.last) {
            EXPECT_TRUE(r.err.size() >= k.line.size() &&
                        r.err.compare(r.err.size() - k.line.size(), k.line.size(), k.line) == 0)
                << k.what << "\n" << r.err;
        }
        if (k.absent) {
            EXPECT_FALSE(path_exists(k.absent)) << k.what;
        }
        for (const char *out : {"shot.ppm", "a.ppm", "d.wav", "fifo.ppm", "fifo.wav", "rec/frame_000000.ppm"}) {
            EXPECT_TRUE(side_files(out, ".part").empty()) << k.what << ": " << out;
        }
        struct stat st;
        ASSERT_EQ(lstat("fifo.ppm", &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << k.what;
    }
}

// ---- No display -------------------------------------------------------------------------------

// SDL's drivers that show nothing stand for a machine without a display: the
// launcher and a direct start with a window say so and end with status 1
// instead of waiting unseen. With no display named, unsetting the variable
// is not offered.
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
        env.push_back({"DISPLAY", ""});
        env.push_back({"WAYLAND_DISPLAY", ""});
        const PortRunResult r = port_run(k.args, env, 600);
        ASSERT_TRUE(r.started) << k.what;
        EXPECT_EQ(r.exit_code, 1) << k.what << "\n" << r.err;
        EXPECT_TRUE(has(r.err, std::string("do2: SDL_VIDEODRIVER=") + k.driver + " draws no window; set it to "))
            << k.what << "\n" << r.err;
    }
}

// ---- Messages ---------------------------------------------------------------------------------

// A game folder that is none: one line naming it and what is wrong is all
// the run says (the runner's report of the first program it cannot find
// would say it again), and nothing is written. Without "--game" and without
// the default folder there is no game: the line says to give one.
// The line says what --game takes: the data folder, and where it is.
std::string data_folder_next() {
    return "; the launcher (started without options) imports the game into the data folder " +
           std::string(getenv("HOME")) + "/Library/Application Support/VedAdoror2/game, which --game then takes\n";
}

TEST_F(RobustRun, AGameFolderThatIsNoneIsNamed) {
    ASSERT_TRUE(write_file("a_file", "x"));
    ASSERT_TRUE(make_dir("empty"));
    const std::string next = data_folder_next();
    struct Case {
        std::vector<std::string> args;
        std::string line;
        const char *absent;  // null: the line is all the run prints
    } const cases[] = {
        {{"--game", "nope"}, "do2: the game folder nope does not exist" + next, nullptr},
        {{"--game", "a_file"}, "do2: the game folder a_file is not a folder" + next, nullptr},
        {{"--game", "empty", "--skip-intro"}, "do2: the game folder empty is empty" + next, nullptr},
        {{}, "do2: no game folder: give the folder of the game's files with --game DIR (work/extracted does not exist)" +
                 next,
         nullptr},
        {{"--run", "tit", "a", "v", "N"},
         "do2: no game folder: give the folder of the game's files with --game DIR (work/extracted does not exist)" +
             next,
         nullptr},
    };
    for (const Case &k : cases) {
        std::vector<std::string> args = {"--headless", "--seconds", "30"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const auto before = tree_snapshot(".");
        const PortRunResult r = port_run(args, kEnv, 600);
        ASSERT_TRUE(r.started) << k.line;
        EXPECT_EQ(r.exit_code, 1) << k.line << r.err;
        if (k.absent == nullptr) {
            EXPECT_EQ(r.err, k.line);
            EXPECT_EQ(tree_snapshot("."), before) << k.line;
            continue;
        }
        const size_t line = r.err.find(k.line);
        const size_t runner = r.err.find(std::string("do2: no program '") + k.absent + "'");
        ASSERT_NE(line, std::string::npos) << k.line << r.err;
        ASSERT_NE(runner, std::string::npos) << k.line << r.err;
        EXPECT_LT(line, runner) << r.err;
    }
}

// An empty game folder is no fault where the programs' second place,
// work/pristine/ under the working folder, serves the program the run
// starts first (for a dispatcher start, the one it routes to): the runner
// looks there too, and the program runs, saying what it lacks of the game's
// files. Where that place does not serve the first program, the folder is
// refused as empty, alone.
TEST_F(RobustRun, AnEmptyGameFolderRunsAProgramOfTheSecondPlace) {
    ASSERT_TRUE(game_folder_title("src"));
    ASSERT_TRUE(make_dir("work/pristine"));
    ASSERT_EQ(rename("src/unpacked/TIT.EXE", "work/pristine/TIT.EXE"), 0);
    struct Case {
        std::vector<std::string> args;
        bool refused;  // else the program of the second place runs
    } const cases[] = {
        {{"--run", "tit", "a", "v", "N"}, false},
        {{"--skip-intro"}, false},  // the dispatcher routes to the title
        {{"--run", "do2", "a", "v", "N"}, false},
        {{}, true},  // the prologue is not there
        {{"--run", "pro1", "a", "v", "P"}, true},
        {{"--run", "do2", "a", "v", "9"}, true},  // the dispatcher routes nowhere
    };
    // Each case in a folder of its own, as a run writes the game state into
    // it; the default folder once too.
    int n = 0;
    for (const bool given : {true, false}) {
        for (const Case &k : cases) {
            if (!given && k.args.empty()) continue;
            const std::string folder = given ? "empty" + std::to_string(n++) : "work/extracted";
            remove_path(folder);
            ASSERT_TRUE(make_dir(folder)) << folder;
            std::vector<std::string> args = {"--headless", "--seconds", "30"};
            if (given) args.insert(args.end(), {"--game", folder});
            args.insert(args.end(), k.args.begin(), k.args.end());
            const PortRunResult r = port_run(args, kEnv, 600);
            std::string what;
            for (const std::string &a : args) what += a + " ";
            ASSERT_TRUE(r.started) << what;
            if (k.refused) {
                EXPECT_EQ(r.exit_code, 1) << what << r.err;
                EXPECT_EQ(r.err, given ? "do2: the game folder " + folder + " is empty" + data_folder_next()
                                       : "do2: no game folder: give the folder of the game's files with --game DIR "
                                         "(work/extracted is empty)" + data_folder_next())
                    << what;
                continue;
            }
            EXPECT_FALSE(has(r.err, "is empty")) << what << r.err;
            EXPECT_FALSE(has(r.err, "no program")) << what << r.err;
            EXPECT_TRUE(has(r.err, "TIT.")) << what << "the title names what it lacks\n" << r.err;
        }
    }
}

// Folders a user cannot use for want of rights (the port started as the
// user nobody when the test runs as root): a game or record folder behind a
// folder that lets no one through, a game folder that cannot be listed and
// a record folder that takes no file are named with the host's cause.
TEST_F(RobustRun, AFolderWithoutRightsIsNamedWithTheCause) {
    ASSERT_TRUE(open_place_to_all(place));
    ASSERT_TRUE(game_folder_title("game"));
    ASSERT_TRUE(make_dir("locked/game/unpacked"));
    ASSERT_TRUE(make_dir("locked/frames"));
    ASSERT_TRUE(make_dir("unlisted/unpacked"));
    ASSERT_TRUE(make_dir("read_only"));
    ASSERT_EQ(chmod("locked", 0700), 0);
    ASSERT_EQ(chmod("unlisted", 0311), 0);
    ASSERT_EQ(chmod("read_only", 0555), 0);
    const std::vector<std::string> title = {"--run", "tit", "a", "v", "N"};
    struct Case {
        std::vector<std::string> args;
        const char *line;
        bool alone;  // refused before the run
    } const cases[] = {
        {{"--game", "locked/game"}, "do2: the game folder locked/game cannot be reached: Permission denied\n", true},
        {{"--game", "unlisted"}, "do2: the game folder unlisted cannot be read: Permission denied\n", false},
        {{"--game", "game", "--record", "locked/frames"},
         "do2: the record folder locked/frames cannot be reached: Permission denied\n", true},
        {{"--game", "game", "--record", "read_only"}, "do2: the record folder read_only cannot be written: Permission denied\n",
         true},
    };
    for (const Case &k : cases) {
        std::vector<std::string> args = {"--headless", "--seconds", "5"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        args.insert(args.end(), title.begin(), title.end());
        PortRunHow how;
        how.as_nobody = true;
        PortProcess p = port_start(args, kEnv, how);
        const PortRunResult r = port_finish(&p, 600);
        if (!r.started && geteuid() == 0) GTEST_SKIP() << "the port cannot be started as the user nobody here\n" << r.err;
        ASSERT_TRUE(r.started) << k.line;
        EXPECT_EQ(r.exit_code, 1) << k.line << r.err;
        if (k.alone) {
            EXPECT_EQ(r.err, k.line);
        } else {
            EXPECT_EQ(r.err.rfind(k.line, 0), 0u) << k.line << r.err;
        }
    }
    for (const char *folder : {"locked", "unlisted", "read_only"}) chmod(folder, 0755);
}

// Files of the game that a user may not read (mode 000, the port started
// as the user nobody when the test runs as root): each line that says a
// file cannot be opened carries the open's own cause, and "--game" is not
// blamed for a program file that is there.
TEST_F(RobustRun, AFileThatCannotBeReadIsNamedWithTheOpensCause) {
    ASSERT_TRUE(open_place_to_all(place));
    const std::vector<std::string> st1 = {"--run", "st1", "a", "v", "V"};
    struct Case {
        const char *file;  // in the game folder, mode 000
        std::vector<std::string> run;
        int status;
        std::string line;
    } const cases[] = {
        // The first stage writes its record back: the one line says it is not saved.
        {"JM.REF", st1, 0,
         "do2: JM.REF cannot be opened: Permission denied; the program goes on without it and does not save it\n"},
        {"ST1.FNT", st1, 0, "do2: ST1.FNT cannot be opened: Permission denied; the text is drawn without a font\n"},
        {"ST1.SND", st1, 1, "do2: ST1.SND: the bank file cannot be opened: Permission denied; the program stops\n"},
        {"unpacked/ST1.EXE", st1, 1,
         "do2: no program 'st1': game/unpacked/ST1.EXE cannot be opened: Permission denied\n"},
    };
    for (const Case &k : cases) {
        remove_path("game");
        ASSERT_TRUE(game_folder_st1("game")) << k.file;
        const std::string file = std::string("game/") + k.file;
        ASSERT_EQ(chmod(file.c_str(), 0), 0) << k.file;
        std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", "3"};
        args.insert(args.end(), k.run.begin(), k.run.end());
        PortRunHow how;
        how.as_nobody = true;
        PortProcess p = port_start(args, kEnv, how);
        const PortRunResult r = port_finish(&p, 600);
        chmod(file.c_str(), 0644);
        if (!r.started && geteuid() == 0) GTEST_SKIP() << "the port cannot be started as the user nobody here\n" << r.err;
        ASSERT_TRUE(r.started) << k.file;
        EXPECT_EQ(r.exit_code, k.status) << k.file << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, k.line), 1u) << k.file << "\n" << r.err;
        EXPECT_FALSE(has(r.err, "--game wants")) << k.file << "\n" << r.err;
    }
}

// Settings are written only when the launcher saves them: a run that saves
// none leaves no configuration file in the folder it started from (nor
// anything else outside the game folder).
TEST_F(RobustRun, ARunThatSavesNoSettingsLeavesNoConfigurationFile) {
    ASSERT_TRUE(game_folder_title("game"));
    const auto before = outside_game();
    const PortRunResult r =
        port_run({"--headless", "--game", "game", "--seconds", "0.5", "--run", "tit", "a", "v", "N"}, kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(path_exists("vedadoror2.ini"));
    EXPECT_EQ(outside_game(), before);
}

// Options whose work cannot be done end at once with a line naming the value
// and status 1: seconds the clock cannot hold or that are no number or
// negative, a scale out of range, empty folder and file names, a device
// letter the dispatcher does not know, an option without its value, a
// launcher picture that cannot be written, a record folder that is none or
// gets no picture, a screenshot that cannot be written.
TEST_F(RobustRun, OptionsThatCannotBeCarriedOutEndWithStatusOne) {
    ASSERT_TRUE(game_folder_title("game"));
    ASSERT_TRUE(make_dir("a_folder"));
    ASSERT_TRUE(write_file("a_file", "x"));
    // A record folder that is there but whose frame names do not fit the
    // name buffer.
    std::string deep = std::string(125, 'a');
    for (char c : {'b', 'c', 'd'}) deep += "/" + std::string(125, c);
    ASSERT_TRUE(make_dir(deep));
    struct Case {
        std::vector<std::string> args;
        std::string line;
        bool alone = false;  // refused before the run: the line is all it prints
        const char *fault = nullptr;  // DO2_FAULT, when set
    } const cases[] = {
        {{"--headless", "--game", "game", "--seconds", "inf"}, "do2: bad --seconds 'inf': at most 1000000000 seconds\n"},
        {{"--headless", "--game", "game", "--seconds", "nan"}, "do2: bad --seconds 'nan': not a number of seconds\n",
         true},
        // A fault switch that is no kind:nth:times:cause says which part is
        // wrong; text after it and a times below -1 are no switch.
        {{"--headless", "--game", "game", "--seconds", "0.5"},
         "do2: DO2_FAULT=read:1:-2:EIO: times \"-2\" is no whole number from -1 up (-1: every call) "
         "(kind:nth:times:cause, kind one of open, read, write, close, rename, flush, listing, stat, mode, group, acl)\n",
         true, "read:1:-2:EIO"},
        {{"--headless", "--game", "game", "--seconds", "0.5"},
         "do2: DO2_FAULT=read:1:1:EIO,x: the cause \"EIO,x\" is neither an errno name the switch knows (EIO, "
         "ENOSPC, EACCES, EROFS, EPERM, EDQUOT, EFBIG, ENOMEM, EMFILE, ESTALE, ENAMETOOLONG, ENOTEMPTY, EXDEV, EBUSY, "
         "EBADMSG, EUCLEAN) nor a number from 1 to 4095, which "
         "gives any other errno (kind:nth:times:cause, kind one of open, read, write, close, rename, flush, listing, stat, mode, group, acl)\n",
         true, "read:1:1:EIO,x"},
        {{"--headless", "--game", "game", "--seconds", "1e308"}, "do2: bad --seconds '1e308'"},
        {{"--headless", "--game", "game", "--seconds", "2e13"}, "do2: bad --seconds '2e13'"},
        {{"--launcher-shot", "missing/shot.ppm"},
         "do2: could not write the launcher picture to missing/shot.ppm: No such file or directory\n"},
        {{"--launcher-shot", "a_folder"}, "do2: could not write the launcher picture to a_folder: Is a directory\n"},
        // A record folder whose pictures' names would not fit their buffer is
        // named before the run, as one that takes no file is.
        {{"--headless", "--game", "game", "--seconds", "0.5", "--record", deep, "--run", "tit", "a", "v", "N"},
         "do2: the record folder " + deep + " is too long for its pictures' names\n", true},
        // Values that would mean no limit, the default scale or the root
        // folder are refused before anything runs.
        {{"--headless", "--game", "game", "--seconds", "ten", "--run", "so"},
         "do2: bad --seconds 'ten': not a number of seconds\n"},
        {{"--headless", "--game", "game", "--seconds", "", "--run", "so"}, "do2: bad --seconds '': not a number of seconds\n"},
        {{"--headless", "--game", "game", "--seconds", "-3", "--run", "so"},
         "do2: bad --seconds '-3': below 0 (0 runs without a limit)\n"},
        {{"--headless", "--game", "game", "--seconds", "0.5", "--record", "", "--run", "tit", "a", "v", "N"},
         "do2: bad --record '': an empty folder name\n"},
        {{"--headless", "--game", "", "--seconds", "0.5"}, "do2: bad --game '': an empty folder name\n"},
        {{"--launcher-shot", ""}, "do2: bad --launcher-shot '': an empty file name\n"},
        {{"--scale", "0", "--headless", "--game", "game", "--seconds", "0.5"},
         "do2: bad --scale '0': a whole number from 1 to 16\n"},
        // An option as the last word is refused as needing its value, not as
        // unknown.
        {{"--headless", "--game", "game", "--scale"}, "do2: --scale needs a number: --scale N\n", true},
        {{"--headless", "--game", "game", "--seconds"}, "do2: --seconds needs a number: --seconds S\n", true},
        {{"--headless", "--seconds", "0.5", "--game"}, "do2: --game needs a folder: --game DIR\n", true},
        {{"--headless", "--game", "game", "--seconds", "0.5", "--run"}, "do2: --run needs a program: --run PROG ARGS..\n", true},
        // An option after the program's words would go to the program.
        {{"--game", "game", "--seconds", "0.5", "--run", "tit", "a", "v", "N", "--headless"},
         "do2: --headless after --run: options go before --run; the words after PROG go to the program\n", true},
        // A device letter that the dispatcher would end the game on, silently
        // and with status 0.
        {{"--headless", "--game", "game", "--seconds", "0.5", "--sound", "Z"},
         "do2: bad --sound 'Z': not a device letter (A, I, M, S or L)\n", true},
        // A fault switch set but empty is no switch: the run says only its
        // own line, and no count of host calls.
        {{"--headless", "--game", "game", "--seconds", "0.5", "--sound", "Z"},
         "do2: bad --sound 'Z': not a device letter (A, I, M, S or L)\n", true, ""},
        {{"--headless", "--game", "game", "--seconds", "0.5", "--sound", ""},
         "do2: bad --sound '': not a device letter (A, I, M, S or L)\n", true},
        // The dispatcher reads the first letter only: a longer word would be
        // taken for it without a word.
        {{"--headless", "--game", "game", "--seconds", "0.5", "--sound", "AA"},
         "do2: bad --sound 'AA': not a device letter (A, I, M, S or L)\n", true},
        // A program the game does not have: the names "--run" takes.
        {{"--headless", "--game", "game", "--seconds", "0.5", "--run", "nosuch", "a"},
         "do2: no program 'nosuch': --run takes do2, st1, st2, st22, st3, st32, st4, st42, st5, st6, st62, st63, "
         "jex2b, tit, start, pwd, score, so, ove, pro1, pro2, pro3, pro4, vis1, vis2, vis4, vis5, epil\n",
         true},
        // A record folder that is none is named before the run, once.
        {{"--headless", "--game", "game", "--seconds", "0.5", "--record", "missing", "--run", "tit", "a", "v", "N"},
         "do2: the record folder missing does not exist\n", true},
        {{"--headless", "--game", "game", "--seconds", "0.5", "--record", "a_file", "--run", "tit", "a", "v", "N"},
         "do2: the record folder a_file is not a folder\n", true},
        // A screenshot whose folder is not there.
        {{"--headless", "--game", "game", "--seconds", "0.5", "--shots", "0.1:sub/a.ppm", "--run", "tit", "a", "v", "N"},
         "do2: 1 screenshot could not be written\n"},
    };
    for (const Case &k : cases) {
        auto env = kEnv;
        if (k.fault) env.push_back({"DO2_FAULT", k.fault});
        const PortRunResult r = port_run(k.args, env, 600);
        ASSERT_TRUE(r.started) << k.line;
        EXPECT_EQ(r.exit_code, 1) << k.line << r.err;
        EXPECT_TRUE(has(r.err, k.line)) << k.line << r.err;
        if (k.alone) {
            EXPECT_EQ(r.err, k.line);
        }
    }
}

// The shots of a script that could be written stay when another could not;
// the run ends with status 1 after naming the one that failed.
TEST_F(RobustRun, ScreenshotsThatWereWrittenStayWhenOneFails) {
    ASSERT_TRUE(game_folder_title("game"));
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "0.5", "--shots",
                                      "0.1:a.ppm,0.2:sub/b.ppm,0.3:sub/c.ppm,0.4:d.ppm", "--run", "tit", "a", "v", "N"},
                                     kEnv, 600);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, "do2: could not write the screenshot sub/b.ppm: No such file or directory\n")) << r.err;
    EXPECT_TRUE(has(r.err, "do2: could not write the screenshot sub/c.ppm: No such file or directory\n")) << r.err;
    EXPECT_TRUE(has(r.err, "do2: 2 screenshots could not be written\n")) << r.err;
    EXPECT_EQ(read_file("a.ppm").compare(0, 3, "P6\n"), 0);
    EXPECT_EQ(read_file("d.ppm").compare(0, 3, "P6\n"), 0);
}

}  // namespace
