// The data folder's guard on staging folders whose parts are no folders: a
// start's mend and an import's put-back move only a folder to the data
// folder's place, and keep a stage whose part that would move is a file, a
// FIFO or a link as it is, with what to do by hand.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/dataguard.h"
#include "launcher/import.h"
#include "launcher/status.h"
#include "machine/platform_file.h"
#include "tests/support/guard_fixture.h"
#include "tests/support/host_files.h"

namespace {

using namespace guard_fixture;

// What stands at a part's name in place of a folder.
enum Shape { kFile, kFifo, kLinkUp, kLinkToPlace, kLinkNowhere };
const char *const kShapeNames[] = {"a file", "a FIFO", "a link to ..", "a link to the data folder's path",
                                   "a link to nowhere"};
// The words standard error says it in, after "no folder".
const char *const kShapeWords[] = {" but a file", " but a FIFO", " but a link", " but a link", " but a link"};

// Makes path that shape: a file of the user's bytes, a FIFO, or a link to
// the folder above the staging folder, to the data folder's own path or to
// nothing.
bool make_shape(const Home &h, const std::string &path, Shape shape) {
    switch (shape) {
    case kFile:
        return write_file(path, "a file of the user's");
    case kFifo:
        return mkfifo(path.c_str(), 0600) == 0;
    case kLinkUp:
        return symlink("..", path.c_str()) == 0;
    case kLinkToPlace:
        return symlink(h.data.c_str(), path.c_str()) == 0;
    case kLinkNowhere:
        return symlink((h.home + "/nowhere").c_str(), path.c_str()) == 0;
    }
    return false;
}

// Every entry below root (by its path from root), told by a look that
// follows no link and opens no FIFO: a folder, a file with its bytes, a link
// with where it leads, a FIFO.
void entries_into(const std::string &root, const std::string &rel, std::map<std::string, std::string> *out) {
    DIR *dir = opendir((root + rel).c_str());
    if (dir == nullptr) return;
    for (struct dirent *e; (e = readdir(dir)) != nullptr;) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = rel + "/" + name;
        struct stat st;
        if (lstat((root + path).c_str(), &st) != 0) {
            (*out)[path] = "unseen";
        } else if (S_ISDIR(st.st_mode)) {
            (*out)[path] = "folder";
            entries_into(root, path, out);
        } else if (S_ISLNK(st.st_mode)) {
            char to[4096];
            const ssize_t n = readlink((root + path).c_str(), to, sizeof to);
            (*out)[path] = "link to " + std::string(to, n > 0 ? (size_t)n : 0);
        } else if (S_ISFIFO(st.st_mode)) {
            (*out)[path] = "FIFO";
        } else {
            (*out)[path] = "file " + read_file(root + path);
        }
    }
    closedir(dir);
}

// The entries beside the data folder but the lock, which a start makes.
std::map<std::string, std::string> entries(const std::string &root) {
    std::map<std::string, std::string> out;
    entries_into(root, "", &out);
    out.erase("/game.lock");
    return out;
}

// What kind of stage holds the part that is no folder.
enum Kind { kMovedData, kMovedOld, kSwapped, kSwapping, kUndoingInPlace, kUndoingOut, kRefusedTaken };
struct PartKind {
    Kind kind;
    const char *what;
    const char *part;  // the part that is no folder
    const char *note;  // the status line, at the start and for the import
};

// What standard error says the next start does once the user has moved out
// what a stage held.
const char kNextStart[] = "the next start then removes the staging folder with what is left in it where its record "
                          "tells that it was made in this boot and on this mount, else sets it aside whole, never "
                          "entering it\n";

// One row: the stage made (vouched for, or not; with an empty folder made at
// the place since), a start and an import each keeping it, then the steps
// by hand followed and a start.
void expect_kept_by_hand(const PartKind &k, Shape shape, bool vouched, bool emptied, const std::string &name) {
    platform_file_forget_reports();
    const Home h = fresh_home(name);
    ASSERT_TRUE(vouched ? make_stage(h) : make_unvouched_stage(h.stage));
    const std::string part = h.stage + "/" + k.part, old = h.stage + "/old", undo = h.stage + "/.do2-undo";
    const bool undoing = k.kind == kUndoingInPlace || k.kind == kUndoingOut || k.kind == kRefusedTaken;
    // The user's earlier folder, where the stage holds one.
    const bool earlier = k.kind == kMovedData || k.kind == kRefusedTaken;
    if (earlier) {
        ASSERT_TRUE(write_file(old + "/HI.TAB", "old"));
        ASSERT_TRUE(write_file(old + "/saves/SAVE1.DAT", "the user's save"));
    }
    if (k.kind == kMovedOld) {
        ASSERT_TRUE(write_file(h.stage + "/refused/HI.TAB", "refused"));
    }
    if (k.kind == kSwapping || undoing) {
        ASSERT_TRUE(write_file(h.stage + "/.do2-swap", kSwapText));
    }
    // The refused import, at the place or as "refused", and the undo mark
    // naming it.
    if (undoing) {
        const std::string refused = k.kind == kUndoingOut ? h.stage + "/refused" : h.data;
        ASSERT_TRUE(write_file(refused + "/HI.TAB", "refused"));
        struct stat st;
        ASSERT_EQ(lstat(refused.c_str(), &st), 0);
        ASSERT_TRUE(write_file(undo, kUndoText + std::to_string((unsigned long long)st.st_ino) + "\n"));
    }
    if (emptied) {
        ASSERT_TRUE(make_dir(h.data));
    }
    ASSERT_TRUE(make_shape(h, part, shape));
    const auto before = entries(h.parent);
    const std::string place_before = read_file(h.data + "/HI.TAB");

    std::string note;
    const std::string said = start_saying(&note);
    EXPECT_EQ(entries(h.parent), before) << said;
    EXPECT_EQ(note, k.note) << said;
    EXPECT_LE(note.size(), (size_t)LAUNCHER_STATUS_COLUMNS);
    // What it is, and what to do, each once; nothing whole again.
    std::string lines;
    if (k.kind == kRefusedTaken)
        lines = "do2: cannot rename " + h.data + ", an import that was undone, out of the way: Not a directory\n" +
                "do2: an import into " + h.data + " did not end its swap of folders; the earlier folder is kept in " +
                old + " and could not be put back: Not a directory\n" + "do2: to go on, look which of " + old +
                " and " + part + " holds your files (" + h.data + " is the import that was refused): first move " +
                h.data + " out of the way, then move the one that holds them to " + h.data + ", then remove " + undo +
                "; " + kNextStart;
    else
        lines = "do2: an import into " + h.data + " did not end its swap of folders; " + part + " is no folder" +
                kShapeWords[shape] + ", and only a folder goes in place of " + h.data + ": the staging folder " +
                h.stage + " is kept as it is\n" + "do2: to go on, move " + part +
                ", which is no folder, out of the staging folder (keep it where it is a file of yours); " +
                (k.kind == kMovedData ? "the next start then puts " + old + " back in place of " + h.data + "\n"
                                      : std::string(kNextStart));
    EXPECT_EQ(said, lines);

    // An import's put-back keeps it the same, and is refused with the same
    // line.
    platform_file_forget_reports();
    ASSERT_TRUE(make_dir(h.home + "/nothing"));
    char game_dir[512] = "previous", message[160];
    testing::internal::CaptureStderr();
    EXPECT_EQ(do2_import((h.home + "/nothing").c_str(), game_dir, message, sizeof message), -1);
    const std::string import_said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, std::string(k.note)) << import_said;
    EXPECT_STREQ(game_dir, "previous");
    EXPECT_EQ(entries(h.parent), before) << import_said;
    EXPECT_EQ(times_in(import_said, "is whole again"), 0) << import_said;
    EXPECT_EQ(times_in(import_said, lines), 1) << import_said;

    // The steps followed to the letter: the part that is no folder moved
    // out of the staging folder; or the refused import moved out of the
    // place, the earlier folder in, and the undo mark removed.
    const std::string moved_out = h.home + "/moved-out";
    if (k.kind == kRefusedTaken) {
        ASSERT_EQ(rename(h.data.c_str(), moved_out.c_str()), 0);
        ASSERT_EQ(rename(old.c_str(), h.data.c_str()), 0);
        ASSERT_EQ(unlink(undo.c_str()), 0);
    } else {
        ASSERT_EQ(rename(part.c_str(), moved_out.c_str()), 0);
    }
    platform_file_forget_reports();
    const std::string then = start_saying(&note);
    EXPECT_EQ(note, "") << then;
    EXPECT_EQ(read_file(h.data + "/HI.TAB"), earlier ? "old" : place_before) << then;
    if (earlier) {
        EXPECT_EQ(read_file(h.data + "/saves/SAVE1.DAT"), "the user's save") << then;
    }
    EXPECT_EQ(times_in(then, "is whole again"), k.kind == kMovedData ? 1 : 0) << then;
    EXPECT_FALSE(path_exists(h.stage)) << then;
    EXPECT_EQ(path_exists(h.stage + ".set-aside"), !vouched) << then;
    if (k.kind != kRefusedTaken && shape == kFile) {
        EXPECT_EQ(read_file(moved_out), "a file of the user's");
    }
}

// A start's mend (the lock held, every move allowed), and an import's
// put-back before its source's test, of a staging folder whose part that
// would take the data folder's place is no folder: the stage stays as it
// is (nothing renamed into the place, nothing moved out of it, nothing
// removed, the user's earlier folder byte for byte where it was), with or
// without the record that vouches for it; standard error says the part and
// what to do by hand, the status line "...; fix by hand.", and nothing says
// the folder is whole again. Each kind of part:
//   - a moved stage's "data" beside the user's earlier folder, the place
//     out (nothing there, or an empty folder made since): put back, a
//     vouched stage would then read as dead beside a taken place, and go
//     with the earlier folder inside;
//   - a moved stage's "old" beside its "refused", a swapped stage's "old",
//     a swapping stage's "data", the place out;
//   - an undoing stage's "old", the refused import at the place (which
//     must not step out first) or out of it as "refused";
//   - an undoing stage's "refused" name taken, so that the refused import
//     at the place cannot step aside: as where a folder holding files
//     takes it.
// The steps by hand, followed to the letter, let the next start end it:
// the earlier folder in the place where there is one, the staging folder
// removed (or, nothing vouching for it, set aside whole).
TEST(DataGuardParts, APartThatIsNoFolderNeverGoesToTheDataFoldersPlace) {
    TestPlace place;
    const PartKind kinds[] = {
        {kMovedData, "moved, its data no folder", "data",
         "Earlier folder kept in ....import-Ab12Cd: data is no folder; fix by hand."},
        {kMovedOld, "moved, its old no folder", "old",
         "Earlier folder kept in game.import-Ab12Cd: old is no folder; fix by hand."},
        {kSwapped, "swapped, its old no folder", "old",
         "Earlier folder kept in game.import-Ab12Cd: old is no folder; fix by hand."},
        {kSwapping, "swapping, its data no folder", "data",
         "Earlier folder kept in ....import-Ab12Cd: data is no folder; fix by hand."},
        {kUndoingInPlace, "undoing, the refused import at the place, its old no folder", "old",
         "Earlier folder kept in game.import-Ab12Cd: old is no folder; fix by hand."},
        {kUndoingOut, "undoing, the refused import out, its old no folder", "old",
         "Earlier folder kept in game.import-Ab12Cd: old is no folder; fix by hand."},
        {kRefusedTaken, "undoing, the refused import at the place, its refused name taken", "refused",
         "Earlier folder kept in game.import-Ab12Cd: Not a directory; fix by hand."},
    };
    int n = 0;
    for (const PartKind &k : kinds)
        for (const Shape shape : {kFile, kFifo, kLinkUp, kLinkToPlace, kLinkNowhere})
            for (const bool vouched : {true, false})
                for (const bool emptied : {false, true}) {
                    // An empty folder made at the place since: beside a
                    // moved stage's "data" alone, where the place is out.
                    if (emptied && (k.kind != kMovedData || !vouched)) continue;
                    SCOPED_TRACE(std::string(k.what) + ", " + kShapeNames[shape] + (vouched ? ", vouched" : "") +
                                 (emptied ? ", an empty folder at the place" : ""));
                    expect_kept_by_hand(k, shape, vouched, emptied, "parts" + std::to_string(n++));
                }
}

// The guard's looks, the one at g_failing_part that comes right after a
// look at the data folder's place (g_place) failing with EIO: the judge's
// look at what would take the place once it saw the place out.
std::string g_failing_part, g_place, g_last_look;
int look_failing_after_place(const char *path, struct stat *st) {
    const bool failing = g_failing_part == path && g_last_look == g_place;
    g_last_look = path;
    if (failing) {
        errno = EIO;
        return -1;
    }
    return lstat(path, st);
}

struct FailingLook {
    int (*look)(const char *, struct stat *) = g_do2_path_look;
    FailingLook(const std::string &part, const std::string &place) {
        g_failing_part = part;
        g_place = place;
        g_last_look.clear();
        g_do2_path_look = look_failing_after_place;
    }
    ~FailingLook() {
        g_do2_path_look = look;
        g_failing_part.clear();
    }
};

// A swapped stage's "old" and a swapping stage's "data", folders that would
// take the place, whose look before the move fails: kept as a stage whose
// look failed, nothing moved, at a start and at an import's put-back; the
// next start whose look succeeds puts it in place.
TEST(DataGuardParts, ALookAtThePartThatWouldMoveThatFailsKeepsTheStage) {
    TestPlace place;
    const char note[] = "Earlier folder may be in ...t-Ab12Cd: Input/output error; check the disk.";
    int n = 0;
    for (const bool swapping : {false, true}) {
        SCOPED_TRACE(swapping ? "swapping, its data" : "swapped, its old");
        platform_file_forget_reports();
        const Home h = fresh_home("part-unseen" + std::to_string(n++));
        ASSERT_TRUE(make_stage(h));
        const std::string part = h.stage + (swapping ? "/data" : "/old");
        ASSERT_TRUE(write_file(part + "/HI.TAB", "the folder to put in place"));
        if (swapping) {
            ASSERT_TRUE(write_file(h.stage + "/.do2-swap", kSwapText));
        }
        const auto before = entries(h.parent);
        std::string said, kept, import_said;
        char game_dir[512] = "previous", message[160] = "";
        {
            FailingLook failing(part, h.data);
            said = start_saying(&kept);
            platform_file_forget_reports();
            ASSERT_TRUE(make_dir(h.home + "/nothing"));
            testing::internal::CaptureStderr();
            EXPECT_EQ(do2_import((h.home + "/nothing").c_str(), game_dir, message, sizeof message), -1);
            import_said = testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(entries(h.parent), before) << said;
        EXPECT_EQ(kept, note) << said;
        EXPECT_EQ(message, std::string(note)) << import_said;
        const std::string lines = "do2: cannot look at " + part + ": Input/output error; the staging folder " +
                                  h.stage + " may hold the earlier folder of " + h.data + ", and is kept as it is\n" +
                                  "do2: to go on, check the disk, whose look at " + part +
                                  " failed; the next start then looks at it again\n";
        EXPECT_EQ(said, lines);
        EXPECT_EQ(times_in(import_said, lines), 1) << import_said;
        // Looked at again, it goes in place.
        platform_file_forget_reports();
        const std::string then = start_saying(&kept);
        EXPECT_EQ(kept, "") << then;
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), "the folder to put in place") << then;
        EXPECT_EQ(times_in(then, "is whole again"), 1) << then;
        EXPECT_FALSE(path_exists(h.stage)) << then;
    }
}

}  // namespace
