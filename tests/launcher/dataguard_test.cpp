// The data folder's guard on small hand-made folders, in the test's own
// process: the start's mend of a staging folder that a stop left, in the
// order its steps reach the disk, and its removal of what is dead.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/dataguard.h"
#include "launcher/frame.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "tests/support/host_files.h"

namespace {

// The guard's staging folder as an import makes it: beside the data folder,
// mode 0700, holding the marker with its text.
const char kMarkerText[] = "Jex Mivane II import staging folder; removed when the import ends\n";

struct Home {
    std::string home, parent, data, stage;
};

// A home of its own, the folder the data folder lies in and the name of a
// staging folder beside it (not made yet).
Home fresh_home(const std::string &name) {
    Home h;
    char here[4096];
    h.home = std::string(getcwd(here, sizeof here) != nullptr ? here : ".") + "/" + name;
    remove_path(h.home);
    setenv("HOME", h.home.c_str(), 1);
    h.parent = h.home + "/Library/Application Support/VedAdoror2";
    h.data = h.parent + "/game";
    h.stage = h.data + ".import-Ab12Cd";
    EXPECT_TRUE(make_dir(h.parent));
    return h;
}

bool make_stage(const Home &h) {
    return make_dir(h.stage) && chmod(h.stage.c_str(), 0700) == 0 &&
           write_file(h.stage + "/.do2-import", kMarkerText);
}

// What the mend does, in order: each rename of a folder and the first
// listing of the staging folder (its removal), with the flushes asked for
// until then.
std::vector<std::string> g_steps;
std::string g_watched;

std::string relative(const std::string &path) {
    const std::string parent = g_watched.substr(0, g_watched.rfind('/') + 1);
    return path.rfind(parent, 0) == 0 ? path.substr(parent.size()) : path;
}

int recording_rename(const char *from, const char *to) {
    g_steps.push_back("rename " + relative(from) + " to " + relative(to) + " after " +
                      std::to_string(platform_fault_count(PLATFORM_CALL_FLUSH)) + " flushes");
    return std::rename(from, to);
}

DIR *recording_open(const char *path) {
    if (g_watched == path)
        g_steps.push_back("list " + relative(path) + " after " +
                          std::to_string(platform_fault_count(PLATFORM_CALL_FLUSH)) + " flushes");
    return opendir(path);
}

struct Seams {
    int (*rename)(const char *, const char *) = g_do2_folder_rename;
    DIR *(*open)(const char *) = g_platform_folder_open;
    Seams() {
        g_steps.clear();
        g_do2_folder_rename = recording_rename;
        g_platform_folder_open = recording_open;
    }
    ~Seams() {
        g_do2_folder_rename = rename;
        g_platform_folder_open = open;
        g_watched.clear();
        platform_fault_clear();
    }
};

// A start's mend of a staging folder that a stop left: the folder above the
// data folder is flushed after the rename that puts a folder in its place,
// and before the staging folder (and the earlier folder in it) is removed;
// where that flush fails, the staging folder stays with what it holds, said
// with the cause, and the next start removes it.
TEST(DataGuardMend, TheFolderAboveIsFlushedAfterTheRenameAndBeforeTheRemoval) {
    TestPlace place;
    enum Left { kMoved, kSwappedOut, kSwappedUnflushed };
    struct Case {
        const char *what;
        Left left;
        bool flush_fails;
        const char *data;                // what HI.TAB in the data folder holds afterwards
        std::vector<std::string> steps;  // in order
    } const cases[] = {
        {"a swap stopped between its renames", kMoved, false, "new",
         {"rename game.import-Ab12Cd/data to game after 0 flushes", "list game.import-Ab12Cd after 1 flushes"}},
        {"a swap whose new folder was emptied since", kSwappedOut, false, "old",
         {"rename game.import-Ab12Cd/old to game after 0 flushes", "list game.import-Ab12Cd after 1 flushes"}},
        {"a swap stopped before it flushed", kSwappedUnflushed, false, "new",
         {"list game.import-Ab12Cd after 1 flushes"}},
        {"a swap stopped between its renames, the flush failing", kMoved, true, "new",
         {"rename game.import-Ab12Cd/data to game after 0 flushes"}},
        {"a swap whose new folder was emptied since, the flush failing", kSwappedOut, true, "old",
         {"rename game.import-Ab12Cd/old to game after 0 flushes"}},
        {"a swap stopped before it flushed, the flush failing", kSwappedUnflushed, true, "new", {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform_file_forget_reports();
        const Home h = fresh_home("home" + std::to_string(n++));
        ASSERT_TRUE(make_stage(h));
        ASSERT_TRUE(write_file(h.stage + "/old/HI.TAB", "old"));
        if (c.left == kMoved) {
            ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "new"));
        } else if (c.left == kSwappedOut) {
            ASSERT_TRUE(make_dir(h.data));
        } else {
            ASSERT_TRUE(write_file(h.data + "/HI.TAB", "new"));
        }
        {
            Seams seams;
            g_watched = h.stage;
            platform_fault_clear();
            if (c.flush_fails) platform_fault_arm(PLATFORM_CALL_FLUSH, 1, 1, EIO);
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(g_steps, c.steps);
            EXPECT_EQ(platform_fault_count(PLATFORM_CALL_FLUSH), 1);
            const std::string line = "do2: the folder above " + h.data +
                                     " could not be flushed: Input/output error; the staging folder " + h.stage +
                                     " is kept with what it holds until a start can flush it\n";
            EXPECT_EQ(said.find(line) != std::string::npos, c.flush_fails) << said;
        }
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), c.data);
        EXPECT_EQ(path_exists(h.stage), c.flush_fails);
        if (!c.flush_fails) continue;
        // The earlier folder, out of the place, stays until the flush is made.
        if (c.left != kSwappedOut) {
            EXPECT_EQ(read_file(h.stage + "/old/HI.TAB"), "old");
        }
        ASSERT_NE(do2_data_left(), nullptr);
        EXPECT_EQ(std::string(do2_data_left()).rfind("Left over: ", 0), 0u) << do2_data_left();
        EXPECT_NE(std::string(do2_data_left()).find(": Input/output error."), std::string::npos) << do2_data_left();
        // The next start, whose flush succeeds, removes it.
        do2_data_repair_at_start();
        EXPECT_FALSE(path_exists(h.stage));
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), c.data);
        EXPECT_EQ(do2_data_left(), nullptr);
    }
}

}  // namespace

namespace {

// Looks of the guard that fail with EIO at one path.
std::string g_unseen;
int look_failing_at(const char *path, struct stat *st) {
    if (g_unseen == path) {
        errno = EIO;
        return -1;
    }
    return lstat(path, st);
}

// The removal of a staging folder that an import leaves after its end,
// where a look it needs fails (the staging folder's own, its marker's, the
// marker's read, a look at what it holds, a look at the data folder's
// place): the staging folder stays, said once, naming the path and the
// cause, with the launcher's line for what is left over; a removal whose
// looks succeed takes it away.
TEST(DataGuardRemoval, ALookThatFailsAtTheRemovalIsSaidOnceWithItsPathAndCause) {
    TestPlace place;
    struct Case {
        const char *what;
        bool swapped;      // the stage holds the earlier folder, the new one in place; else the staged one
        const char *part;  // the path whose look fails, below the stage ("" the stage itself; null the place)
        bool read_fails;   // the marker's read fails instead
    } const cases[] = {
        {"the staging folder's own look", false, "", false},
        {"the marker's look", false, "/.do2-import", false},
        {"the marker's read", false, nullptr, true},
        {"the look at what it holds", false, "/old", false},
        {"the look at the data folder's place", true, nullptr, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform_file_forget_reports();
        const Home h = fresh_home("removal" + std::to_string(n++));
        ASSERT_TRUE(make_stage(h));
        ASSERT_TRUE(write_file(h.stage + (c.swapped ? "/old/HI.TAB" : "/data/HI.TAB"), "staged"));
        ASSERT_TRUE(write_file(h.data + "/HI.TAB", "in place"));
        Do2DataPlaces places;
        ASSERT_EQ(do2_data_places(&places), 0);
        Do2Stage stage;
        std::snprintf(stage.root, sizeof stage.root, "%s", h.stage.c_str());
        std::snprintf(stage.data, sizeof stage.data, "%s/data", h.stage.c_str());
        std::snprintf(stage.old, sizeof stage.old, "%s/old", h.stage.c_str());
        std::snprintf(stage.refused, sizeof stage.refused, "%s/refused", h.stage.c_str());
        g_unseen = c.read_fails ? "" : c.part != nullptr ? h.stage + c.part : h.data;
        const std::string unseen = c.read_fails ? h.stage + "/.do2-import" : g_unseen;
        int (*const plain_look)(const char *, struct stat *) = g_do2_path_look;
        g_do2_path_look = look_failing_at;
        platform_fault_clear();
        if (c.read_fails) platform_fault_arm(PLATFORM_CALL_READ, 1, -1, EIO);
        testing::internal::CaptureStderr();
        do2_stage_remove(&places, &stage);
        do2_stage_remove(&places, &stage);
        const std::string said = testing::internal::GetCapturedStderr();
        platform_fault_clear();
        g_do2_path_look = plain_look;
        EXPECT_EQ(said, "do2: cannot look at " + unseen + ": Input/output error; the staging folder " + h.stage +
                            " is kept for a later look\n");
        EXPECT_TRUE(path_exists(h.stage + "/.do2-import"));
        ASSERT_NE(do2_data_left(), nullptr);
        EXPECT_EQ(std::string(do2_data_left()).rfind("Left over: ", 0), 0u) << do2_data_left();
        EXPECT_NE(std::string(do2_data_left()).find(": Input/output error."), std::string::npos) << do2_data_left();
        do2_stage_remove(&places, &stage);
        EXPECT_FALSE(path_exists(h.stage));
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), "in place");
    }
}

}  // namespace
