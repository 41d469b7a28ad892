// The guard's verdicts and lines where a slip in one comparison or one
// word would pass every other case: a stage whose state a look could not
// tell, on each path that judges it; the by-hand steps past a bad undo
// mark; two kept stages of one rank; the lock's own words and its owner.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/dataguard.h"
#include "launcher/import.h"
#include "launcher/retro.h"
#include "launcher/status.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "tests/support/guard_fixture.h"
#include "tests/support/host_files.h"

using namespace guard_fixture;

namespace {

// Looks of the guard that fail at the paths a row names, each with its
// cause.
std::map<std::string, int> g_look_causes;
int look_failing_with(const char *path, struct stat *st) {
    const auto at = g_look_causes.find(path);
    if (at != g_look_causes.end()) {
        errno = at->second;
        return -1;
    }
    return lstat(path, st);
}

// The status line of the data folder, or "(none)".
std::string note_line() { return do2_data_note() != nullptr ? do2_data_note() : "(none)"; }
std::string left_line() { return do2_data_left() != nullptr ? do2_data_left() : "(none)"; }

// How a row meets the guard: a launcher's start, or an import (of a folder
// holding no game, so that one that goes past the mend ends on the source).
enum Through { kStart, kImport };

struct Met {
    std::string said;  // standard error
    std::string line;  // the start's status line, or the import's message
};

// The start or the import alone: its line.
std::string act(const Home &h, Through through) {
    if (through == kStart) {
        do2_data_repair_at_start();
        return note_line();
    }
    EXPECT_TRUE(make_dir(h.home + "/nothing"));
    char game_dir[512] = "previous", message[160] = "";
    EXPECT_EQ(do2_import((h.home + "/nothing").c_str(), game_dir, message, sizeof message), -1);
    return message;
}

Met meet(const Home &h, Through through) {
    Met met;
    testing::internal::CaptureStderr();
    met.line = act(h, through);
    met.said = testing::internal::GetCapturedStderr();
    return met;
}

const char kNoGame[] = "No game there: select its installer set (1.ZZZ ...) or installed folder.";

// A staging folder of this system's own (its marker read, its record
// vouching for it) whose "data" cannot be looked at, holding neither an
// earlier folder nor a refused one, beside the user's whole data folder:
// it keeps nothing out of the place. A look that may move sets it aside
// whole: the start that holds the lock, and the import's put-back before
// its source's test, which then goes on to that test. A look without the
// lock moves nothing (another import may be between its renames): the
// start's and the import's keep it as it is, said as a stage that may hold
// the earlier folder, and the import is refused over it.
TEST(DataGuardUnread, AStageWhoseStateCannotBeToldIsSetAsideOnlyByALookThatMayMove) {
    TestPlace place;
    const struct {
        const char *what;
        Through through;
        bool lock;  // the lock can be had (else game.lock is a folder)
        bool aside;
    } rows[] = {
        {"a start with the lock", kStart, true, true},
        {"an import's put-back with the lock", kImport, true, true},
        {"a start without the lock", kStart, false, false},
        {"an import without the lock", kImport, false, false},
    };
    int n = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        platform_file_forget_reports();
        const Home h = fresh_home("unread-told" + std::to_string(n++));
        ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
        ASSERT_TRUE(make_stage(h));
        ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
        if (!r.lock) {
            ASSERT_TRUE(make_dir(h.data + ".lock"));
        }
        const std::map<std::string, std::string> before = tree_snapshot(h.stage);
        Met met;
        {
            Seams seams;
            g_look_causes = {{h.stage + "/data", EIO}};
            g_do2_path_look = look_failing_with;
            met = meet(h, r.through);
            g_look_causes.clear();
        }
        EXPECT_EQ(path_exists(h.stage), !r.aside) << met.said;
        EXPECT_EQ(path_exists(h.stage + ".set-aside"), r.aside) << met.said;
        EXPECT_EQ(tree_snapshot(r.aside ? h.stage + ".set-aside" : h.stage), before) << met.said;
        EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
        if (r.aside) {
            EXPECT_NE(met.said.find("do2: the staging folder " + h.stage + " is set aside as " + h.stage +
                                    ".set-aside: its state could not be told (" + h.stage +
                                    "/data cannot be looked at: Input/output error)"),
                      std::string::npos)
                << met.said;
            if (r.through == kImport) {
                EXPECT_EQ(met.line, kNoGame) << met.said;
            } else {
                EXPECT_EQ(met.line, "(none)") << met.said;
                EXPECT_NE(std::string(do2_data_aside() != nullptr ? do2_data_aside() : "").find(
                              "game.import-Ab12Cd.set-aside"),
                          std::string::npos)
                    << met.said;
            }
            continue;
        }
        EXPECT_EQ(met.said.find("set aside"), std::string::npos) << met.said;
        EXPECT_NE(met.said.find("do2: cannot look at " + h.stage + "/data: Input/output error; the staging folder " +
                                h.stage + " may hold the earlier folder of " + h.data + ", and is kept as it is\n"),
                  std::string::npos)
            << met.said;
        if (r.through == kStart) {
            EXPECT_EQ(met.line.rfind("Earlier folder may be in ", 0), 0u) << met.line << "\n" << met.said;
            EXPECT_NE(met.line.find("Ab12Cd: Input/output error"), std::string::npos) << met.line;
        } else {
            // Refused over it, naming the lock that kept the look from moving.
            EXPECT_NE(met.line, kNoGame) << met.said;
            EXPECT_NE(met.line.find("game.lock: Is a directory"), std::string::npos) << met.line;
        }
    }
    start_beside_nothing();
}

// A stage whose state a look could not tell, and whose look at its "old"
// (the user's earlier folder) or its "refused" (the refused import) fails
// too, may hold either: neither the start that holds the lock nor an
// import's put-back sets it aside, though the data folder stands whole.
// It is kept as it is, said with the look that failed.
TEST(DataGuardUnread, AStageWhoseOldOrRefusedCannotBeLookedAtIsKept) {
    TestPlace place;
    int n = 0;
    for (const char *part : {"old", "refused"}) {
        for (const Through through : {kStart, kImport}) {
            SCOPED_TRACE(std::string(part) + (through == kStart ? ", a start" : ", an import's put-back"));
            platform_file_forget_reports();
            const Home h = fresh_home("unread-holds" + std::to_string(n++));
            ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
            ASSERT_TRUE(make_stage(h));
            ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
            const std::string held = h.stage + "/" + part;
            ASSERT_TRUE(write_file(held + "/JM.REF", "the earlier settings"));
            const std::map<std::string, std::string> before = tree_snapshot(h.stage);
            Met met;
            {
                Seams seams;
                // With "old" there its own look leaves the state untold; a
                // stage without one is read past "old" to its "data".
                g_look_causes = {{held, EIO}};
                if (std::strcmp(part, "refused") == 0) g_look_causes[h.stage + "/data"] = EIO;
                g_do2_path_look = look_failing_with;
                met = meet(h, through);
                g_look_causes.clear();
            }
            EXPECT_TRUE(path_exists(h.stage)) << met.said;
            EXPECT_FALSE(path_exists(h.stage + ".set-aside")) << met.said;
            EXPECT_EQ(tree_snapshot(h.stage), before) << met.said;
            EXPECT_EQ(met.said.find("set aside"), std::string::npos) << met.said;
            EXPECT_NE(met.said.find(" may hold the earlier folder of " + h.data + ", and is kept as it is\n"),
                      std::string::npos)
                << met.said;
            EXPECT_EQ(met.line.rfind("Earlier folder may be in ", 0), 0u) << met.line << "\n" << met.said;
            EXPECT_NE(met.line.find("Ab12Cd: Input/output error"), std::string::npos) << met.line;
            EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
        }
    }
    start_beside_nothing();
}

// Past a name at the undo mark's place that is no mark (a folder, a FIFO,
// a file of other bytes), beside the earlier folder in the stage and the
// refused import at the data folder's place, standard error says what to
// do by hand: its last step removes the .do2-undo, never the staging
// folder, which holds the user's earlier folder.
TEST(DataGuardByHand, TheStepsPastABadUndoMarkRemoveTheMarkNeverTheStagingFolder) {
    TestPlace place;
    int n = 0;
    for (const char *shape : {"folder", "fifo", "other bytes"}) {
        SCOPED_TRACE(shape);
        platform_file_forget_reports();
        const Home h = fresh_home("bad-undo" + std::to_string(n++));
        ASSERT_TRUE(make_stage(h));
        ASSERT_TRUE(write_file(h.data + "/HI.TAB", "refused"));
        ASSERT_TRUE(write_file(h.stage + "/old/HI.TAB", "earlier"));
        const std::string undo = h.stage + "/.do2-undo";
        if (std::strcmp(shape, "folder") == 0) {
            ASSERT_TRUE(make_dir(undo));
        } else if (std::strcmp(shape, "fifo") == 0) {
            ASSERT_EQ(mkfifo(undo.c_str(), 0600), 0);
        } else {
            ASSERT_TRUE(write_file(undo, "not the mark of an undoing\n"));
        }
        std::string note;
        const std::string said = start_saying(&note);
        EXPECT_EQ(read_file(h.stage + "/old/HI.TAB"), "earlier") << said;
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), "refused") << said;
        EXPECT_NE(note.find("bad undo mark"), std::string::npos) << note << "\n" << said;
        // The steps are said, and the removal among them is the mark's.
        EXPECT_EQ(times_in(said, "remove " + undo), 1) << said;
        const std::string removal = "remove " + h.stage;
        for (size_t at = said.find(removal); at != std::string::npos; at = said.find(removal, at + 1))
            EXPECT_EQ(said.compare(at + removal.size(), 10, "/.do2-undo"), 0) << said.substr(at) << "\n" << said;
        EXPECT_EQ(said.find("remove the staging folder"), std::string::npos) << said;
    }
    start_beside_nothing();
}

// Two stages that a start keeps, of one rank (each for the user to fix by
// hand: another folder took the earlier folder's place, a bad undo mark;
// or each a look that failed, for another cause), whose words differ: the
// status line names the first by the byte order of its name, whichever the
// listing gives first and whichever words it has, with how many more.
TEST(DataGuardMend, OfTwoKeptStagesOfOneRankTheLineNamesTheFirstByName) {
    TestPlace place;
    enum Kind { kTaken, kUnmarked, kUnreadIo, kUnreadDenied };
    // What the line says of each.
    const std::map<Kind, std::string> words = {{kTaken, "another folder took its place"},
                                               {kUnmarked, "bad undo mark"},
                                               {kUnreadIo, "Input/output error"},
                                               {kUnreadDenied, "Permission denied"}};
    const struct {
        Kind first, second;  // the stages' by the byte order of their names
    } pairs[] = {{kTaken, kUnmarked}, {kUnmarked, kTaken}, {kUnreadIo, kUnreadDenied}, {kUnreadDenied, kUnreadIo}};
    int n = 0;
    for (const auto &pair : pairs) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(words.at(pair.first) + " first by name, " + words.at(pair.second) + " second, " +
                         (reversed ? "listed in reverse" : "listed in byte order"));
            platform_file_forget_reports();
            const Home h = fresh_home("one-rank" + std::to_string(n++));
            ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
            Seams seams;
            g_sorted[h.parent] = reversed;
            g_look_causes.clear();
            g_do2_path_look = look_failing_with;
            const std::pair<const char *, Kind> stages[] = {{"Aa1111", pair.first}, {"Bb2222", pair.second}};
            for (const auto &stage : stages) {
                Home at = h;
                at.stage = h.data + ".import-" + stage.first;
                ASSERT_TRUE(make_stage(at));
                ASSERT_TRUE(write_file(at.stage + "/old/JM.REF", "the earlier settings"));
                if (stage.second != kUnmarked) {
                    ASSERT_TRUE(write_file(at.stage + "/data/JM.REF", "staged"));
                } else {
                    ASSERT_TRUE(make_dir(at.stage + "/.do2-undo"));
                }
                if (stage.second == kUnreadIo || stage.second == kUnreadDenied)
                    g_look_causes[at.stage + "/old"] = stage.second == kUnreadIo ? EIO : EACCES;
            }
            std::string note;
            const std::string said = start_saying(&note);
            g_look_causes.clear();
            EXPECT_NE(note.find("Aa1111 and 1 more: "), std::string::npos) << note << "\n" << said;
            EXPECT_EQ(note.find("Bb2222"), std::string::npos) << note;
            EXPECT_NE(note.find(": " + words.at(pair.first)), std::string::npos) << note;
            EXPECT_LE(retro_utf8_length(note.c_str()), LAUNCHER_STATUS_COLUMNS) << note;
            for (const char *letters : {"Aa1111", "Bb2222"}) {
                EXPECT_EQ(read_file(h.data + ".import-" + letters + "/old/JM.REF"), "the earlier settings") << said;
            }
        }
    }
}

// A game.lock that is a FIFO or a link (to a file, or to nowhere) is never
// opened through: the line of what a start without the lock leaves says
// why in the lock's own words, never the error number's ("No such device"
// for the FIFO that is no regular file, "Too many levels of symbolic
// links" for the link that is not followed), as standard error does.
TEST(DataGuardLockLine, ALockThatIsAFifoOrALinkIsSaidInItsOwnWords) {
    TestPlace place;
    enum Shape { kFifo, kLinkToFile, kLinkToNowhere };
    const struct {
        const char *what;
        Shape shape;
        const char *own;     // the lock's cause in its own words
        const char *number;  // the error number's words
    } rows[] = {
        {"a FIFO", kFifo, "not a regular file", "No such device"},
        {"a link to a file", kLinkToFile, "it is a symbolic link", "Too many levels of symbolic links"},
        {"a link to nowhere", kLinkToNowhere, "it is a symbolic link", "Too many levels of symbolic links"},
    };
    int n = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        platform_file_forget_reports();
        const Home h = fresh_home("lock-shape" + std::to_string(n++));
        const std::string lock = h.data + ".lock";
        ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
        ASSERT_TRUE(make_stage(h));
        ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
        ASSERT_TRUE(write_file(h.home + "/a file", "someone's"));
        if (r.shape == kFifo) {
            ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(symlink(r.shape == kLinkToFile ? (h.home + "/a file").c_str() : (h.home + "/nowhere").c_str(),
                              lock.c_str()),
                      0);
        }
        std::string note;
        const std::string said = start_saying(&note);
        const std::string line = left_line();
        EXPECT_NE(line.find("game.import-Ab12Cd: game.lock: " + std::string(r.own)), std::string::npos)
            << line << "\n" << said;
        EXPECT_EQ(line.find(r.number), std::string::npos) << line;
        EXPECT_LE(retro_utf8_length(line.c_str()), LAUNCHER_STATUS_COLUMNS) << line;
        EXPECT_NE(said.find("do2: the staging folder " + h.stage + " stays as it is: it is looked at only under the "
                            "lock, and " + lock + " cannot be had: " + r.own + "\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find(r.number), std::string::npos) << said;
        EXPECT_EQ(read_file(h.stage + "/data/HI.TAB"), "staged");
        EXPECT_EQ(read_file(h.home + "/a file"), "someone's");
        EXPECT_FALSE(path_exists(h.home + "/nowhere"));
    }
}

// A game.lock that refuses its own opening is told by its owner: another
// user's (whatever its group) says to ask its owner, one of this user's
// (whatever its group) to give it its rights, in the line of what a start
// without the lock leaves, in an import's refused over an earlier folder it
// may not put back, and on standard error. Root passes every file's
// rights, so the opening is refused through the fault switch.
TEST(DataGuardLockLine, AnotherUsersLockIsToldByItsOwnerNotItsGroup) {
    TestPlace place;
    const uid_t other_user = geteuid() != 65534 ? 65534 : 65533;
    const gid_t other = other_group();
    if (other == (gid_t)-1) GTEST_SKIP() << "no other group to give the lock here";
    int n = 0;
    for (const bool others : {false, true}) {
        for (const Through through : {kStart, kImport}) {
            SCOPED_TRACE(std::string(others ? "another user's, of this user's group" : "this user's, of another group") +
                         (through == kStart ? ", a start" : ", an import"));
            platform_file_forget_reports();
            const Home h = fresh_home("lock-owner" + std::to_string(n++));
            const std::string lock = h.data + ".lock";
            ASSERT_TRUE(make_stage(h));
            ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
            // A stage filling beside the data folder, which the look
            // leaves; or a swap stopped between its renames, the place out,
            // over which an import is refused.
            const std::string users = (through == kStart ? h.data : h.stage + "/old") + "/HI.TAB";
            ASSERT_TRUE(write_file(users, "the user's"));
            ASSERT_TRUE(write_file(lock, ""));
            if (chown(lock.c_str(), others ? other_user : (uid_t)-1, others ? (gid_t)-1 : other) != 0)
                GTEST_SKIP() << "the lock cannot be given another owner here: " << std::strerror(errno);
            auto run = [&] { act(h, through); };
            const long nth = lock_open_nth(lock, run);
            ASSERT_GT(nth, 0);
            platform_file_forget_reports();
            platform_fault_arm(PLATFORM_CALL_OPEN, nth, 1, EACCES);
            const Met met = meet(h, through);
            platform_fault_clear();
            const std::string line = through == kStart ? left_line() : met.line;
            EXPECT_NE(line.find("game.lock: Permission denied"), std::string::npos) << line << "\n" << met.said;
            EXPECT_EQ(line.find("ask its owner") != std::string::npos, others) << line;
            EXPECT_LE(retro_utf8_length(line.c_str()), LAUNCHER_STATUS_COLUMNS) << line;
            EXPECT_EQ(times_in(met.said, "do2: " + lock + " cannot serve as the lock (Permission denied): "), 1)
                << met.said;
            EXPECT_EQ(met.said.find("ask its owner") != std::string::npos, others) << met.said;
            EXPECT_EQ(read_file(users), "the user's");
        }
    }
}

}  // namespace
