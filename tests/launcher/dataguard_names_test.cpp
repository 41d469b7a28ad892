// The two-name look of the data folder's guard: a part of a staging folder,
// or of one set aside, that is the folder at the data folder's place under
// a second name (as a power loss on a file system without a journal can
// leave it) waits for a check at every start, a direct one too, whoever
// holds the lock; a look of it that fails is said as that look; and no
// start moves anything beside such a part before the check.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/dataguard.h"
#include "launcher/frame.h"
#include "launcher/status.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_lock.h"
#include "tests/support/guard_fixture.h"
#include "tests/support/bounded_run.h"
#include "tests/support/deadline.h"
#include "tests/support/host_files.h"

using namespace guard_fixture;

namespace {

const char kReady[] = "Game files OK - ready for launch.";
const char kWaits[] = " is running; the game starts when it has ended\n";

// What standard error says of a staging folder (or one set aside) at root
// whose "data" is the folder at the place.
std::string names_line(const std::string &root) {
    return "do2: the staging folder " + root + " is kept: " + root +
           "/data names the data folder itself, as a power loss on a file system without a journal can leave it; "
           "check the file system\n";
}

// Everything beside the data folder but the lock file, which a start makes
// to take it.
std::map<std::string, std::string> beside(const Home &h) {
    std::map<std::string, std::string> tree = tree_snapshot(h.parent);
    tree.erase("/game.lock");
    return tree;
}

// The data folder whole at its place (HI.TAB "earlier"), and a staging
// folder at root that nothing vouches for, whose "data" the seams give the
// identity of the folder at the place.
void make_two_names(const Home &h, const std::string &root) {
    ASSERT_TRUE(write_file(h.data + "/HI.TAB", "earlier"));
    ASSERT_TRUE(make_unvouched_stage(root));
    ASSERT_TRUE(write_file(root + "/data/HI.TAB", "earlier"));
    g_aliased = root + "/data";
    g_alias_of = h.data;
}

// The guard's looks as look_aliasing gives them, each asked of the fault
// table first as the guard's own look is.
int look_aliasing_asked(const char *path, struct stat *st) {
    return platform_fault(PLATFORM_CALL_STAT) ? -1 : look_aliasing(path, st);
}

// A direct start on the data folder (vedadoror2 --game, or LAUNCH) beside a
// staging folder, or one set aside, whose "data" is the folder at the place
// makes the two-name look whoever holds the lock, and says its check on
// standard error before the game runs or waits: with the lock free, it
// mends (and keeps the folder until a check); held shared, as a running
// game holds it, it says the check and runs; held exclusively, as an import
// holds it, it says the check, then waits, and runs once the lock is let
// go, the check said once. Nothing beside the data folder moves; nor does a
// dead staging folder beside it (no two names) while a game holds the lock.
TEST(DataGuardNames, ADirectStartMakesTheTwoNameLookWhoeverHoldsTheLock) {
    TestPlace place;
    enum Held { kFree, kShared, kExclusive };
    enum Beside { kStage, kAside, kDead };
    const struct {
        const char *what;
        Held held;
        Beside beside;
    } cases[] = {
        {"the lock free, beside a staging folder", kFree, kStage},
        {"the lock free, beside a folder set aside", kFree, kAside},
        {"a game holding the lock shared, beside a staging folder", kShared, kStage},
        {"a game holding the lock shared, beside a folder set aside", kShared, kAside},
        {"an import holding the lock exclusively, beside a staging folder", kExclusive, kStage},
        {"an import holding the lock exclusively, beside a folder set aside", kExclusive, kAside},
        {"a game holding the lock shared, beside a dead staging folder", kShared, kDead},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Home h = fresh_home("direct-names" + std::to_string(n++));
        const std::string root = c.beside == kAside ? h.stage + ".set-aside" : h.stage;
        const std::map<std::string, std::string> before = [&] {
            if (c.beside != kDead) {
                make_two_names(h, root);
            } else {
                // Still filling, its record vouching for it: a mend that held
                // the lock exclusively would remove it.
                EXPECT_TRUE(write_file(h.data + "/HI.TAB", "earlier"));
                EXPECT_TRUE(make_stage(h));
                EXPECT_TRUE(write_file(h.stage + "/data/HI.TAB", "filling"));
            }
            return beside(h);
        }();
        int holder = -1;
        if (c.held != kFree) {
            holder = platform_lock_open((h.parent + "/game.lock").c_str());
            ASSERT_GE(holder, 0);
            ASSERT_EQ(platform_lock_try(holder, c.held == kExclusive ? 1 : 0), 0);
        }
        BoundedRun run;
        bool waited = false;
        std::string before_wait;
        with_seams([&] {
            g_do2_path_look = look_aliasing;
            BoundedChild game = start_bounded([&] {
                // The holder's lock is the test's: the child's copy of its
                // descriptor goes, so that the child holds nothing of it.
                if (holder >= 0) close(holder);
                platform_file_forget_reports();
                return std::to_string(do2_data_lock_game(h.data.c_str()));
            });
            if (c.held == kExclusive) {
                waited = wait_until([&] { return bounded_stderr_so_far(game).find(kWaits) != std::string::npos; });
                before_wait = bounded_stderr_so_far(game);
                platform_lock_close(holder);
                holder = -1;
            }
            run = finish_bounded(&game);
        });
        platform_lock_close(holder);
        g_aliased.clear();
        ASSERT_TRUE(run.finished) << bounded_end(run);
        EXPECT_EQ(run.text, "0") << run.stderr_text;
        EXPECT_EQ(times_in(run.stderr_text, names_line(root)), c.beside == kDead ? 0 : 1) << run.stderr_text;
        if (c.held == kExclusive) {
            EXPECT_TRUE(waited) << run.stderr_text;
            // The check comes before the wait's line.
            const size_t check = before_wait.find(names_line(root)), wait = before_wait.find(kWaits);
            EXPECT_NE(check, std::string::npos) << before_wait;
            EXPECT_LT(check, wait) << before_wait;
        } else {
            EXPECT_EQ(run.stderr_text.find(kWaits), std::string::npos) << run.stderr_text;
        }
        EXPECT_EQ(beside(h), before) << run.stderr_text;
    }
}

// The looks at g_unseen_at, which fail with an input/output error, each
// counted by a byte written to g_looks_fd (-1 none): a child's looks, which
// the test that started it reads.
std::string g_unseen_at;
int g_looks_fd = -1;
int look_failing_counted(const char *path, struct stat *st) {
    if (g_unseen_at != path) return lstat(path, st);
    if (g_looks_fd >= 0 && write(g_looks_fd, "l", 1) != 1) g_looks_fd = -1;
    errno = EIO;
    return -1;
}

// A direct start that waits for an import (the lock held exclusively) beside
// a staging folder whose look fails says that look once, before its wait's
// line, however long it waits: not again at each of its looks whether the
// lock can be had.
TEST(DataGuardNames, ADirectStartThatWaitsSaysAFailedLookOnce) {
    TestPlace place;
    platform_file_forget_reports();
    const Home h = fresh_home("waits-unread");
    ASSERT_TRUE(write_file(h.data + "/HI.TAB", "earlier"));
    ASSERT_TRUE(make_stage(h));
    ASSERT_TRUE(write_file(h.stage + "/old/HI.TAB", "older"));
    ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
    int looks[2];
    ASSERT_EQ(pipe2(looks, O_CLOEXEC | O_NONBLOCK), 0);
    int holder = platform_lock_open((h.parent + "/game.lock").c_str());
    ASSERT_GE(holder, 0);
    ASSERT_EQ(platform_lock_try(holder, 1), 0);
    long counted = 0;
    auto count = [&] {
        char b[64];
        for (ssize_t got; (got = read(looks[0], b, sizeof b)) > 0;) counted += got;
        return counted;
    };
    BoundedRun run;
    bool waited = false, looked_again = false;
    std::string before_go;
    with_seams([&] {
        g_unseen_at = h.stage + "/data";
        g_looks_fd = looks[1];
        g_do2_path_look = look_failing_counted;
        BoundedChild game = start_bounded([&] {
            close(holder);  // the child holds nothing of the test's lock
            return std::to_string(do2_data_lock_game(h.data.c_str()));
        });
        close(looks[1]);
        waited = wait_until([&] { return bounded_stderr_so_far(game).find(kWaits) != std::string::npos; });
        // Three more of its looks at the stage, each made as it asks again
        // whether the lock can be had.
        const long at_wait = count();
        looked_again = wait_until([&] { return count() >= at_wait + 3; });
        before_go = bounded_stderr_so_far(game);
        platform_lock_close(holder);
        holder = -1;
        run = finish_bounded(&game);
    });
    close(looks[0]);
    platform_lock_close(holder);
    g_unseen_at.clear();
    ASSERT_TRUE(run.finished) << bounded_end(run);
    EXPECT_EQ(run.text, "0") << run.stderr_text;
    EXPECT_TRUE(waited) << run.stderr_text;
    EXPECT_TRUE(looked_again) << run.stderr_text;
    const std::string unread = "do2: cannot look at " + h.stage + "/data: Input/output error; the staging folder " +
                               h.stage + " may hold the earlier folder of " + h.data + ", and is kept as it is\n";
    EXPECT_EQ(times_in(before_go, unread), 1) << before_go;
    EXPECT_LT(before_go.find(unread), before_go.find(kWaits)) << before_go;
    EXPECT_EQ(read_file(h.stage + "/old/HI.TAB"), "older");
    EXPECT_EQ(read_file(h.data + "/HI.TAB"), "earlier");
}

// A launcher's start while another process holds the lock (a game shared,
// or an import exclusively) beside a staging folder whose "data" is the
// folder at the place: each listing, look at a file's kind, open and read
// of the start failing once in turn, with an input/output error, a damaged
// disk's causes (EUCLEAN, a stale handle on a local disk) and a refusal,
// never gives "ready". Where the failing call hid the two names from the
// look (the listing beside, the stage's state, its part, the place), the
// status line is that look's with its cause, and standard error says it;
// else it is the check.
TEST(DataGuardNames, ALookThatFailsInTheTwoNameLookIsSaidWithItsCauseNeverReady) {
    TestPlace place;
    const std::string check_line = "Earlier folder kept in game.import-Ab12Cd: the file system needs a check.",
                      check_more = "Earlier folder in ...rt-Ab12Cd and 1 more: the file system needs a check.";
    const int kinds[] = {PLATFORM_CALL_LISTING, PLATFORM_CALL_STAT, PLATFORM_CALL_OPEN, PLATFORM_CALL_READ};
    const struct {
        bool exclusive;
        int cause;
    } holds[] = {
        {false, EIO}, {false, EUCLEAN}, {false, ESTALE}, {false, EACCES}, {true, EIO}, {true, EACCES},
    };
    int n = 0;
    for (const auto &held : holds) {
        for (const int kind : kinds) {
            const std::string cause = std::strerror(held.cause);
            long failing = 0;  // the calls of kind the start made, counted on a run where none fails
            for (long nth = 0; nth <= failing; ++nth) {
                SCOPED_TRACE(std::string(held.exclusive ? "held exclusively" : "held shared") + ", " + cause +
                             ", call " + std::to_string(nth) + " of kind " + platform_call_name(kind));
                platform_file_forget_reports();
                const Home h = fresh_home("failing-names" + std::to_string(n++));
                make_two_names(h, h.stage);
                const int holder = platform_lock_open((h.parent + "/game.lock").c_str());
                ASSERT_GE(holder, 0);
                ASSERT_EQ(platform_lock_try(holder, held.exclusive ? 1 : 0), 0);
                const std::map<std::string, std::string> before = beside(h);
                std::string said, note;
                with_seams([&] {
                    g_do2_path_look = look_aliasing_asked;
                    platform_fault_clear();
                    if (nth > 0) platform_fault_arm(kind, nth, 1, held.cause);
                    said = start_saying(&note);
                    if (nth == 0) failing = platform_fault_count(kind);
                });
                platform_lock_close(holder);
                g_aliased.clear();
                const std::string status = launcher_status_text(1, h.data.c_str());
                EXPECT_NE(status, kReady) << said;
                EXPECT_EQ(launcher_status_good(1), 0) << status;
                EXPECT_EQ(beside(h), before) << said;
                // The look found the two names: the check, with how many
                // more it kept (a listing cut short after the stage).
                if (times_in(said, names_line(h.stage)) == 1) {
                    EXPECT_TRUE(note == check_line || note == check_more) << note << "\n" << said;
                    continue;
                }
                EXPECT_NE(nth, 0) << note << "\n" << said;
                // The look that failed, with its cause (a damaged disk's by its
                // check) and what mends it.
                const bool damaged = held.cause == EUCLEAN || held.cause == ESTALE;
                EXPECT_EQ(status, note);
                EXPECT_TRUE(note.rfind("Cannot list ", 0) == 0 || note.rfind("Earlier folder may be in ", 0) == 0 ||
                            note.rfind("Earlier folder in ", 0) == 0)
                    << note << "\n" << said;
                if (damaged) {
                    EXPECT_NE(note.find("the file system needs a check."), std::string::npos) << note;
                } else if (note.rfind("Cannot list ", 0) != 0) {
                    EXPECT_NE(note.find(": " + cause + (held.cause == EIO ? "; check the disk." : "; fix its rights.")),
                              std::string::npos)
                        << note;
                } else {
                    EXPECT_NE(note.find(": " + cause), std::string::npos) << note;
                }
                EXPECT_LE(times_in(note, "check"), 1) << note;
                EXPECT_NE(said.find(cause), std::string::npos) << said;
            }
            EXPECT_GT(failing, 0) << platform_call_name(kind);
        }
    }
    start_beside_nothing();
}

// The guard's looks as look_aliasing gives them, but failing with EIO at
// g_unseen.
int look_aliasing_or_failing(const char *path, struct stat *st) {
    if (g_unseen == path) {
        errno = EIO;
        return -1;
    }
    return look_aliasing(path, st);
}

// Beside a staging folder (or one set aside) whose "data" is the folder at
// the place, a start that holds the lock moves nothing before the check,
// whichever the listing gives first: not an undoing stage's refused import
// out of the place and its earlier folder back, nor a dead stage's removal.
// Its status line is the check's, the same in both orders; an import's own
// mend before its source's test does the same.
TEST(DataGuardNames, NothingMovesBesideATwoNameStageWhateverTheListingOrder) {
    TestPlace place;
    enum Beside { kUndoing, kDead, kUnseen };
    enum Mend { kStart, kImport };
    const struct {
        const char *what;
        Beside beside;
        bool aside;  // the two names are a folder set aside's
        Mend mend;
    } cases[] = {
        {"an undoing stage beside a staging folder with two names", kUndoing, false, kStart},
        {"an undoing stage beside a folder set aside with two names", kUndoing, true, kStart},
        {"a dead stage beside a staging folder with two names", kDead, false, kStart},
        // The other stage's two-name look fails (its "refused", which no
        // look at its state reaches): kept with that look's cause, and the
        // walk goes on to the stage with two names whichever comes first.
        {"a stage whose two-name look fails beside a staging folder with two names", kUnseen, false, kStart},
        {"an undoing stage beside a staging folder with two names, an import's mend", kUndoing, false, kImport},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string first;
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (reversed ? ", listed in reverse" : ", listed in byte order"));
            platform_file_forget_reports();
            const Home h = fresh_home("order-names" + std::to_string(n++));
            // The two names are "game.import-Bb11Bb"'s; the other stage,
            // "game.import-Aa00Aa", comes first in byte order.
            const std::string root = h.data + ".import-Bb11Bb" + (c.aside ? ".set-aside" : "");
            Home other = h;
            other.stage = h.data + ".import-Aa00Aa";
            std::map<std::string, std::string> before;
            std::string said, note;
            Do2Kept kept = {};
            with_seams([&] {
                // The refused import at the place, the earlier folder the
                // undoing stage's "old"; or a stage still filling, dead.
                make_two_names(h, root);
                ASSERT_TRUE(make_stage(other));
                if (c.beside == kUndoing) {
                    ASSERT_TRUE(write_file(other.stage + "/old/HI.TAB", "older"));
                    struct stat st;
                    ASSERT_EQ(lstat(h.data.c_str(), &st), 0);
                    ASSERT_TRUE(write_file(other.stage + "/.do2-undo",
                                           kUndoText + std::to_string((unsigned long long)st.st_ino) + "\n"));
                } else {
                    ASSERT_TRUE(write_file(other.stage + "/data/HI.TAB", "filling"));
                }
                before = beside(h);
                g_sorted[h.parent] = reversed;
                g_do2_path_look = look_aliasing;
                if (c.beside == kUnseen) {
                    g_unseen = other.stage + "/refused";
                    g_do2_path_look = look_aliasing_or_failing;
                }
                if (c.mend == kStart) {
                    said = start_saying(&note);
                    return;
                }
                Do2DataPlaces places;
                ASSERT_EQ(do2_data_places(&places), 0);
                int fd = -1;
                ASSERT_EQ(do2_data_lock_import(&places, &fd), DO2_LOCK_TAKEN);
                testing::internal::CaptureStderr();
                do2_data_mend(&places, DO2_MEND_PUT_BACK, nullptr, &kept);
                char status[160] = "";
                do2_data_say_kept(&places, &kept, 1, status, sizeof status);
                said = testing::internal::GetCapturedStderr();
                note = status;
                do2_data_unlock(fd);
            });
            g_aliased.clear();
            EXPECT_EQ(beside(h), before) << said;
            EXPECT_EQ(said.find("whole again"), std::string::npos) << said;
            EXPECT_EQ(said.find("removed"), std::string::npos) << said;
            EXPECT_EQ(times_in(said, names_line(root)), 1) << said;
            const std::string named = c.aside ? "Bb11Bb.set-aside: " : "game.import-Bb11Bb: ";
            EXPECT_NE(note.find(named), std::string::npos) << note << "\n" << said;
            EXPECT_NE(note.find("the file system needs a check."), std::string::npos) << note;
            if (c.mend == kImport) {
                EXPECT_EQ(kept.kept, 1);
            }
            if (reversed) {
                EXPECT_EQ(note, first);
            }
            first = note;
        }
    }
    start_beside_nothing();
}

}  // namespace
