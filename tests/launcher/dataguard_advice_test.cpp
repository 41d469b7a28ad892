// What the data folder's guard tells the user to do, followed to the
// letter: the steps by hand in the order they work, a folder that may hold
// the earlier folder said as that whatever its mode, and every status line
// with its remedy, whole where it fits and else in its short form.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/dataguard.h"
#include "launcher/retro.h"
#include "launcher/status.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "tests/support/guard_fixture.h"
#include "tests/support/host_files.h"

using namespace guard_fixture;

namespace {

// The guard's looks that fail at the paths a row names (each with its
// cause), its renames from one path, and the listing of one folder.
std::map<std::string, int> g_failing_looks;
std::string g_refused_from, g_refused_listing;
int g_refused_from_cause, g_refused_listing_cause;

int look_failing(const char *path, struct stat *st) {
    const auto at = g_failing_looks.find(path);
    if (at != g_failing_looks.end()) {
        errno = at->second;
        return -1;
    }
    return lstat(path, st);
}

int rename_refusing(const char *from, const char *to) {
    if (g_refused_from == from) {
        errno = g_refused_from_cause;
        return -1;
    }
    return std::rename(from, to);
}

DIR *open_refusing(const char *path) {
    if (g_refused_listing == path) {
        errno = g_refused_listing_cause;
        return nullptr;
    }
    return opendir(path);
}

// Those seams while it lives, each failing nothing until a row sets it.
struct AdviceSeams {
    int (*look)(const char *, struct stat *) = g_do2_path_look;
    int (*rename)(const char *, const char *) = g_do2_folder_rename;
    DIR *(*open)(const char *) = g_platform_folder_open;
    AdviceSeams() {
        g_do2_path_look = look_failing;
        g_do2_folder_rename = rename_refusing;
        g_platform_folder_open = open_refusing;
    }
    ~AdviceSeams() {
        g_do2_path_look = look;
        g_do2_folder_rename = rename;
        g_platform_folder_open = open;
        g_failing_looks.clear();
        g_refused_from.clear();
        g_refused_listing.clear();
        platform_fault_clear();
    }
};

// An undoing that a cut stopped before its first rename: the refused
// import at the data folder's place, the user's earlier folder as the
// stage's "old", the undo mark naming the refused folder's inode.
void make_undoing(const Home &h) {
    ASSERT_TRUE(make_stage(h));
    ASSERT_TRUE(write_file(h.data + "/HI.TAB", "refused"));
    ASSERT_TRUE(write_file(h.stage + "/old/HI.TAB", "the user's"));
    struct stat st;
    ASSERT_EQ(lstat(h.data.c_str(), &st), 0);
    ASSERT_TRUE(write_file(h.stage + "/.do2-undo", kUndoText + std::to_string((unsigned long long)st.st_ino) + "\n"));
}

// text with each "{R}" (the staging folder), "{G}" (the data folder), "{P}"
// (the folder above it) and "{L}" (its lock) put as h names them.
std::string placed(std::string text, const Home &h) {
    const std::map<std::string, std::string> names = {
        {"{R}", h.stage}, {"{G}", h.data}, {"{P}", h.parent}, {"{L}", h.data + ".lock"}};
    for (const auto &n : names)
        for (size_t at; (at = text.find(n.first)) != std::string::npos;) text.replace(at, n.first.size(), n.second);
    return text;
}

int columns(const std::string &line) { return retro_utf8_length(line.c_str()); }

// What the staging folder and the data folder's place hold (the lock file
// beside them takes a start's word).
std::map<std::string, std::string> held(const Home &h) {
    std::map<std::string, std::string> all;
    for (const std::string &root : {h.stage, h.data})
        for (const auto &entry : tree_snapshot(root)) all[root + entry.first] = entry.second;
    return all;
}

// An undoing stage whose marker cannot be read: standard error says what
// lets the program go on, the look mended (its rights for a refusal, the
// disk's check for any other cause) or the earlier folder moved back by
// hand, the refused import out of the place first; the status line names
// the marker. Followed to the letter, the steps by hand leave the earlier
// folder in its place, never inside the refused import, and the next start
// that can read the marker ends the undoing with nothing left to move.
TEST(DataGuardAdvice, AMarkerThatCannotBeReadSaysTheStepsInTheOrderTheyWork) {
    TestPlace place;
    const struct {
        int cause;
        const char *note;
        const char *mend;  // how the line of what lets the program go on begins
        const char *cause_said;
    } rows[] = {
        {EACCES, "Earlier folder may be in ...t-Ab12Cd: Permission denied; fix .do2-import.",
         "make {R} and what it holds readable again", "Permission denied"},
        {EPERM, "Earlier folder in ...rt-Ab12Cd: Operation not permitted; fix .do2-import.",
         "make {R} and what it holds readable again", "Operation not permitted"},
        {EIO, "Earlier folder may be in ...t-Ab12Cd: Input/output error; check the disk.",
         "check the disk, whose look at {R}/.do2-import failed", "Input/output error"},
        // A damaged disk's cause: the disk's check, never rights.
        {EUCLEAN, "Earlier folder may be in ...import-Ab12Cd: the file system needs a check.",
         "check the disk, whose look at {R}/.do2-import failed", "Structure needs cleaning; check the file system"},
    };
    int n = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(std::strerror(r.cause));
        platform_file_forget_reports();
        const Home h = fresh_home("marker-steps" + std::to_string(n++));
        make_undoing(h);
        const auto before = held(h);
        std::string said, note;
        {
            AdviceSeams seams;
            g_failing_looks[h.stage + "/.do2-import"] = r.cause;
            said = start_saying(&note);
        }
        EXPECT_EQ(held(h), before) << said;
        EXPECT_EQ(note, r.note) << said;
        EXPECT_LE(columns(note), LAUNCHER_STATUS_COLUMNS) << note;
        EXPECT_EQ(times_in(said, placed("do2: cannot look at {R}/.do2-import: " + std::string(r.cause_said) +
                                            "; the staging folder {R} may hold the earlier folder of {G}, and is "
                                            "kept as it is\n",
                                        h)),
                  1)
            << said;
        const std::string steps = placed("do2: to go on, " + std::string(r.mend) +
                                             "; the next start then looks at it again; or, where {R}/old holds your "
                                             "files, first move {G} out of the way, then move {R}/old to {G}\n",
                                         h);
        EXPECT_EQ(times_in(said, steps), 1) << said;
        EXPECT_EQ(times_in(said, "do2: to go on, "), 1) << said;
        // The steps by hand, as they say.
        const std::string away = h.home + "/moved-out-of-the-way";
        ASSERT_EQ(std::rename(h.data.c_str(), away.c_str()), 0);
        ASSERT_EQ(std::rename((h.stage + "/old").c_str(), h.data.c_str()), 0);
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), "the user's");
        // The next start, the marker readable: nothing to put back, and the
        // stage goes; the refused import stays where the user put it.
        said = start_saying(&note);
        EXPECT_EQ(note, "") << said;
        EXPECT_FALSE(path_exists(h.stage)) << said;
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), "the user's");
        EXPECT_FALSE(path_exists(h.data + "/old")) << said;
        EXPECT_EQ(read_file(away + "/HI.TAB"), "refused");
    }
    start_beside_nothing();
}

// A folder of a staging folder's name whose marker cannot be read and that
// holds a folder "old" is said as the stage it may be, whatever its mode
// and owner (a user's chmod of it, after a line that told them to fix its
// rights, changes nothing), at every start, and nothing in it or at the
// place moves. Without such an "old" (none, a file, a look at it that
// fails), a folder not of mkdtemp's mode and this user's stays someone
// else's, passed over.
TEST(DataGuardAdvice, AFolderOfAStagesNameThatHoldsOldIsKeptWhateverItsMode) {
    TestPlace place;
    enum Old { kFolder, kNone, kFile, kUnseen };
    const struct {
        const char *what;
        mode_t mode;
        bool others;  // the folder another user's
        Old old;
        bool kept;
    } rows[] = {
        {"of mode 0755", 0755, false, kFolder, true},
        {"of mode 0750", 0750, false, kFolder, true},
        {"of another user's", 0700, true, kFolder, true},
        {"of mode 0755 without old", 0755, false, kNone, false},
        {"of mode 0755, its old a file", 0755, false, kFile, false},
        {"of mode 0755, the look at its old failing", 0755, false, kUnseen, false},
    };
    const char *const kept_note = "Earlier folder may be in ...t-Ab12Cd: Permission denied; fix .do2-import.";
    int n = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        platform_file_forget_reports();
        const Home h = fresh_home("stage-mode" + std::to_string(n++));
        make_undoing(h);
        if (r.old != kFolder) remove_path(h.stage + "/old");
        if (r.old == kFile) {
            ASSERT_TRUE(write_file(h.stage + "/old", "a file"));
        }
        ASSERT_EQ(chmod(h.stage.c_str(), r.mode), 0);
        if (r.others) {
            if (geteuid() != 0) continue;  // only root gives a folder to another user
            ASSERT_EQ(chown(h.stage.c_str(), 65534, 65534), 0);
        }
        const auto before = held(h);
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "the first start" : "a later start");
            std::string said, note;
            {
                AdviceSeams seams;
                g_failing_looks[h.stage + "/.do2-import"] = EACCES;
                if (r.old == kUnseen) g_failing_looks[h.stage + "/old"] = EIO;
                said = start_saying(&note);
            }
            EXPECT_EQ(held(h), before) << said;
            EXPECT_EQ(note, r.kept ? kept_note : "") << said;
            EXPECT_EQ(times_in(said, placed("do2: cannot look at {R}/.do2-import: Permission denied; the staging "
                                            "folder {R} may hold the earlier folder of {G}, and is kept as it is\n",
                                            h)),
                      r.kept ? 1 : 0)
                << said;
            if (!r.kept) {
                EXPECT_EQ(said, "");
            }
        }
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), "refused");
        if (r.old == kFolder) {
            EXPECT_EQ(read_file(h.stage + "/old/HI.TAB"), "the user's");
        }
    }
    start_beside_nothing();
}

// Every line that has a remedy keeps one: the whole where it fits beside
// what the line must keep (its subject, the name's least, the count of the
// others, the cause), else its short form, with the full steps on standard
// error. The lines of a lock file that refuses its opening (another
// user's, or the user's own without its rights) beside the stages a start
// leaves or keeps, of an earlier folder whose rename into the place its
// rights refuse, and of the folder above the data folder that cannot be
// listed.
TEST(DataGuardAdvice, EveryLineKeepsItsRemedyWholeOrShort) {
    TestPlace place;
    enum Setup {
        kLockless,    // plain stages beside the data folder, the lock file refusing
        kLockKept,    // a swap stopped between its renames (the place out), the lock file refusing
        kLockUndo,    // an undoing, the lock file refusing
        kUndoOld,     // an undoing whose earlier folder's rename into the place is refused
        kPutBackOld,  // a swapped stage (the place out) whose "old" the put-back cannot rename
        kPutBackData, // a moved stage (the place out) whose "data" the put-back cannot rename
        kUnlisted,    // the folder above the data folder that cannot be listed
    };
    const struct Row {
        const char *what;
        Setup setup;
        int cause;
        int stages;          // kept or left beside one another
        bool others;         // the lock file another user's
        const char *line;    // the status line
        const char *remedy;  // what standard error says to do ("" the line's cause says its check)
    } rows[] = {
        {"another user's lock beside one stage", kLockless, EACCES, 1, true,
         "...import-Ab12Cd: game.lock: Permission denied; ask its owner for rights.",
         "do2: {L} cannot serve as the lock (Permission denied): ask its owner for rights, and the next start "
         "takes the lock and mends what an import left\n"},
        {"another user's lock beside two stages", kLockless, EACCES, 2, true,
         "...import-Ab12Cd and 1 more: game.lock: Permission denied; ask its owner.",
         "do2: {L} cannot serve as the lock (Permission denied): ask its owner for rights, and the next start "
         "takes the lock and mends what an import left\n"},
        {"another user's lock beside a stopped swap", kLockKept, EACCES, 1, true,
         "Earlier folder in ...Ab12Cd: game.lock: Permission denied; ask its owner.",
         "do2: {L} cannot serve as the lock (Permission denied): ask its owner for rights, and the next start "
         "takes the lock and mends what an import left\n"},
        {"the user's lock without its rights beside an undoing", kLockUndo, EACCES, 1, false,
         "Earlier folder in ...rt-Ab12Cd: game.lock: Permission denied; fix rights.",
         "do2: {L} cannot serve as the lock (Permission denied): give it its rights, and the next start takes "
         "the lock and mends what an import left\n"},
        {"an undoing whose old is refused", kUndoOld, EACCES, 1, false,
         "Earlier folder in ...rt-Ab12Cd: Permission denied; fix the rights of old.",
         "do2: to go on, give {R}/old its rights, and {R} and the folder that holds {G} theirs where they lack "
         "them; the next start then puts it in place\n"},
        {"an undoing whose old a sandbox refuses", kUndoOld, EPERM, 1, false,
         "Earlier folder kept in ...mport-Ab12Cd: Operation not permitted; fix old.",
         "do2: to go on, give {R}/old its rights, and {R} and the folder that holds {G} theirs where they lack "
         "them; the next start then puts it in place\n"},
        {"an undoing whose old is refused, beside another stage kept", kUndoOld, EACCES, 2, false,
         "Earlier folder kept in ...-Ab12Cd and 1 more: Permission denied; fix old.",
         "do2: to go on, give {R}/old its rights, and {R} and the folder that holds {G} theirs where they lack "
         "them; the next start then puts it in place\n"},
        {"a swapped stage whose old is refused", kPutBackOld, EACCES, 1, false,
         "Earlier folder in ...rt-Ab12Cd: Permission denied; fix the rights of old.",
         "do2: to go on, give {R}/old its rights, and {R} and the folder that holds {G} theirs where they lack "
         "them; the next start then puts it in place\n"},
        {"a moved stage whose data is refused", kPutBackData, EACCES, 1, false,
         "Earlier folder in ...t-Ab12Cd: Permission denied; fix the rights of data.",
         "do2: to go on, give {R}/data its rights, and {R} and the folder that holds {G} theirs where they lack "
         "them; the next start then puts it in place\n"},
        {"a listing refused", kUnlisted, EACCES, 0, false,
         "Cannot list ...Support/VedAdoror2: Permission denied; give it its rights.",
         "do2: to go on, give {P} and the folders on the way to it their rights; the next start then lists it "
         "again\n"},
        {"a listing that a sandbox refuses", kUnlisted, EPERM, 0, false,
         "Cannot list ...t/VedAdoror2: Operation not permitted; give it its rights.",
         "do2: to go on, give {P} and the folders on the way to it their rights; the next start then lists it "
         "again\n"},
        {"a listing that fails", kUnlisted, EIO, 0, false,
         "Cannot list ...on Support/VedAdoror2: Input/output error; check the disk.",
         "do2: to go on, check the disk, whose listing of {P} failed; the next start then lists it again\n"},
        // A damaged disk's cause says its check alone.
        {"a listing on a damaged file system", kUnlisted, EUCLEAN, 0, false,
         "Cannot list ...ication Support/VedAdoror2: the file system needs a check.", ""},
    };
    int n = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        platform_file_forget_reports();
        Home h = fresh_home("remedy" + std::to_string(n++));
        const std::string lock = h.data + ".lock";
        const bool lock_refuses = r.setup == kLockless || r.setup == kLockKept || r.setup == kLockUndo;
        if (r.setup == kUndoOld || r.setup == kLockUndo) {
            make_undoing(h);
        } else if (r.setup != kUnlisted) {
            ASSERT_TRUE(make_stage(h));
            // Filling beside the data folder; or the place out, the user's
            // earlier folder as "old", with the staged folder beside it where
            // the swap's first rename was made.
            if (r.setup == kLockless) {
                ASSERT_TRUE(write_file(h.data + "/HI.TAB", "the user's"));
            } else {
                ASSERT_TRUE(write_file(h.stage + "/old/HI.TAB", "the user's"));
            }
            if (r.setup != kPutBackOld) {
                ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
            }
        }
        // The other stage: left beside the first, or kept for a look at its
        // marker that failed; after it by the byte order of its name.
        Home other = h;
        other.stage = h.data + ".import-Zz0000";
        if (r.stages > 1) {
            ASSERT_TRUE(make_stage(other));
            ASSERT_TRUE(write_file(other.stage + "/data/HI.TAB", "staged"));
        }
        if (lock_refuses) {
            ASSERT_TRUE(write_file(lock, ""));
            if (r.others) {
                if (geteuid() != 0) continue;  // only root gives a file to another user
                ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
            }
        }
        const auto before = held(h);
        const long nth = lock_refuses ? lock_open_nth(lock, [] { do2_data_repair_at_start(); }) : 0;
        ASSERT_TRUE(!lock_refuses || nth > 0);
        platform_file_forget_reports();
        std::string said, note;
        {
            AdviceSeams seams;
            if (lock_refuses) platform_fault_arm(PLATFORM_CALL_OPEN, nth, 1, r.cause);
            if (r.setup == kUndoOld || r.setup == kPutBackOld) g_refused_from = h.stage + "/old";
            if (r.setup == kPutBackData) g_refused_from = h.stage + "/data";
            g_refused_from_cause = r.cause;
            if (r.setup != kLockless && r.stages > 1) g_failing_looks[other.stage + "/.do2-import"] = EIO;
            if (r.setup == kUnlisted) {
                g_refused_listing = h.parent;
                g_refused_listing_cause = r.cause;
            }
            said = start_saying(&note);
        }
        const std::string line = r.setup == kLockless ? (do2_data_left() != nullptr ? do2_data_left() : "") : note;
        EXPECT_EQ(line, r.line) << said;
        EXPECT_LE(columns(line), LAUNCHER_STATUS_COLUMNS) << line;
        // The folder set aside's look lists the same folder, and says it so.
        if (r.setup == kUnlisted) {
            EXPECT_STREQ(do2_data_aside(), r.line);
        }
        if (r.remedy[0] != '\0') {
            EXPECT_EQ(times_in(said, placed(r.remedy, h)), 1) << said;
        } else {
            EXPECT_EQ(times_in(said, "do2: to go on, "), 0) << said;
            EXPECT_EQ(times_in(said, "check the file system"), 2) << said;
        }
        // Nothing of the user's moved: where the earlier folder's rename
        // was refused, the refused import stepped out of the place first.
        if (r.setup == kUndoOld) {
            EXPECT_EQ(read_file(h.stage + "/old/HI.TAB"), "the user's");
            EXPECT_EQ(read_file(h.stage + "/refused/HI.TAB"), "refused");
            EXPECT_FALSE(path_exists(h.data)) << said;
        } else {
            EXPECT_EQ(held(h), before) << said;
        }
        // The advice followed: with the rights the rename needs, the next
        // start puts the folder in place.
        if (r.setup == kUndoOld || r.setup == kPutBackOld || r.setup == kPutBackData) {
            remove_path(other.stage);
            said = start_saying(&note);
            EXPECT_EQ(note, "") << said;
            EXPECT_EQ(read_file(h.data + "/HI.TAB"), r.setup == kPutBackData ? "staged" : "the user's") << said;
            EXPECT_FALSE(path_exists(h.stage)) << said;
        }
        remove_path(h.home);
    }
    start_beside_nothing();
}

// The rule of a line's remedy, in the status line's own words: the whole
// where it fits beside what the line must keep, else its short form, else
// none; a remedy without a short form stands whole or not at all.
TEST(DataGuardAdvice, ARemedyGivesWayToItsShortFormBeforeNone) {
    const std::string stage = "game.import-Ab12Cd", path = "/home/u/Library/Application Support/VedAdoror2";
    enum Kind { kNamed, kSubject, kPath };
    const struct {
        const char *what;
        Kind kind;
        std::string name, more, cause, remedy, line;
    } rows[] = {
        {"the whole where it fits", kNamed, stage, "", "Permission denied", "; ask its owner for rights",
         "...import-Ab12Cd: game.lock: Permission denied; ask its owner for rights."},
        {"the short form beside the count", kNamed, stage, " and 12 more", "Permission denied",
         "; ask its owner for rights", "...mport-Ab12Cd and 12 more: game.lock: Permission denied; ask its owner."},
        {"the short form beside a longer cause", kNamed, stage, " and 12 more", "Operation not permitted",
         "; ask its owner for rights", "...Ab12Cd and 12 more: game.lock: Operation not permitted; ask its owner."},
        {"none where even the short form leaves the name no room", kNamed, stage, " and 123 more",
         "Operation not permitted", "; ask its owner for rights",
         "game.import-Ab12Cd and 123 more: game.lock: Operation not permitted."},
        {"a remedy without a short form whole where it fits", kNamed, stage, " and 123 more",
         "Operation not permitted", "; move it away",
         "...Ab12Cd and 123 more: game.lock: Operation not permitted; move it away."},
        {"a remedy without a short form left out where it does not", kNamed, stage, " and 1234 more",
         "Operation not permitted", "; move it away",
         "game.import-Ab12Cd and 1234 more: game.lock: Operation not permitted."},
        {"the subject's whole opening beside the short form", kSubject, stage, " and 1 more", "Permission denied",
         "; fix the rights of old", "Earlier folder kept in ...-Ab12Cd and 1 more: Permission denied; fix old."},
        {"the subject's brief opening beside the short form", kSubject, stage, "", "game.lock: Permission denied",
         "; give it its rights", "Earlier folder in ...rt-Ab12Cd: game.lock: Permission denied; fix rights."},
        {"none where even the short form leaves the subject no room", kSubject, stage, "",
         "game.lock: Operation not permitted", "; give it its rights",
         "Earlier folder kept in ...ort-Ab12Cd: game.lock: Operation not permitted."},
        {"a path's line with the whole", kPath, path, "", "Permission denied", "; give it its rights",
         "Cannot list ...Support/VedAdoror2: Permission denied; give it its rights."},
        {"a path's line with the short form", kPath, path, "", "Too many levels of symbolic links",
         "; give it its rights", "Cannot list ...VedAdoror2: Too many levels of symbolic links; fix rights."},
        // One column short of the name's least: the short form.
        {"a path's line with the short form where the whole would cut the name's least", kPath, path, "",
         "Required key not available", "; give it its rights",
         "Cannot list ...upport/VedAdoror2: Required key not available; fix rights."},
        {"a path's line without", kPath, path, "", "Cannot send after transport endpoint shutdown",
         "; give it its rights", "Cannot list ...VedAdoror2: Cannot send after transport endpoint shutdown."},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        char out[160];
        if (r.kind == kNamed)
            launcher_status_named_more(out, sizeof out, "Left over: ", r.name.c_str(), r.more.c_str(), "game.lock",
                                       r.cause.c_str(), 0, "", r.remedy.c_str(), 6);
        else if (r.kind == kSubject)
            launcher_status_subject(out, sizeof out, "Earlier folder kept in ", "Earlier folder in ", r.name.c_str(),
                                    r.more.c_str(), r.cause.c_str(), 0, "", r.remedy.c_str(), 6);
        else
            launcher_status_error_remedy(out, sizeof out, "Cannot list ", r.name.c_str(), r.cause.c_str(), 0, "",
                                         r.remedy.c_str(), 10);
        EXPECT_EQ(std::string(out), r.line);
        EXPECT_LE(columns(out), LAUNCHER_STATUS_COLUMNS) << out;
    }
}

}  // namespace
