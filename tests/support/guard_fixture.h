// The data folder's guard on small hand-made folders, for the cases of
// tests/launcher/: a home of its own for each, staging folders made as an
// import makes them, and the seams that steer the guard's looks, listings,
// renames and flushes (Seams sets them and puts them back).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/dataguard.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform_lock.h"
#include "tests/support/host_files.h"

// Kept apart from the names of the other cases of the binary.
namespace guard_fixture {

// The guard's staging folder as an import makes it: beside the data folder,
// mode 0700, holding the marker with its text.
inline constexpr char kMarkerText[] = "Jex Mivane II import staging folder; removed when the import ends\n";
// The mark a swap by two renames leaves before its first rename.
inline constexpr char kSwapText[] = "Jex Mivane II import: the staged folder passed its tests and is being put in place\n";
// The mark the undoing of a swap by two renames leaves, before the inode
// of the folder it refused.
inline constexpr char kUndoText[] = "Jex Mivane II import: the staged folder was refused and the earlier folder goes back; "
                                    "the refused folder is inode ";

struct Home {
    std::string home, parent, data, stage;
};

// A home of its own, the folder the data folder lies in and the name of a
// staging folder beside it (not made yet).
inline Home fresh_home(const std::string &name) {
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

// With the record that vouches for its names, as an import in this boot
// writes it.
inline bool make_stage(const Home &h) {
    return make_dir(h.stage) && chmod(h.stage.c_str(), 0700) == 0 && do2_stage_origin_write(h.stage.c_str()) == 0 &&
           write_file(h.stage + "/.do2-import", kMarkerText);
}

// A staging folder at root, of mkdtemp's mode and with its marker, but
// without the record: nothing vouches for its names.
inline bool make_unvouched_stage(const std::string &root) {
    return make_dir(root) && chmod(root.c_str(), 0700) == 0 && write_file(root + "/.do2-import", kMarkerText);
}

// How many times text holds part.
inline int times_in(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A launcher's start: what it says on standard error, and its status line
// of the data folder into note ("" none).
inline std::string start_saying(std::string *note) {
    testing::internal::CaptureStderr();
    do2_data_repair_at_start();
    const std::string said = testing::internal::GetCapturedStderr();
    *note = do2_data_note() != nullptr ? do2_data_note() : "";
    return said;
}

// A start beside nothing, so that what the last start said of the data
// folder (a folder set aside, one left) is no later case's status line.
inline void start_beside_nothing() {
    fresh_home("nothing-beside");
    testing::internal::CaptureStderr();
    do2_data_repair_at_start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(do2_data_aside(), nullptr) << do2_data_aside();
    EXPECT_EQ(do2_data_left(), nullptr) << do2_data_left();
}

// The data folder's places, and a staging folder beside it made as an
// import makes it, its staged folder holding HI.TAB.
inline void make_staged(Do2DataPlaces *places, Do2Stage *stage) {
    ASSERT_EQ(do2_data_places(places), 0);
    Do2FileError error;
    ASSERT_EQ(do2_stage_make(places, stage, &error), 0) << error.cause;
    ASSERT_TRUE(write_file(std::string(stage->data) + "/HI.TAB", "staged"));
}

// What the mend does, in order: each rename of a folder, the flush of the
// staging folder itself and its first listing (the look at it whole before
// its removal), with the flushes asked for until then.
inline std::vector<std::string> g_steps;
inline std::string g_watched;
inline std::set<std::string> g_listed;  // the watched folders listed so far

inline std::string relative(const std::string &path) {
    const std::string parent = g_watched.substr(0, g_watched.rfind('/') + 1);
    return path.rfind(parent, 0) == 0 ? path.substr(parent.size()) : path;
}

// The renames and the staging folders' flushes that fail, by their step
// (counted from 1 from when they are set; none where empty).
inline std::set<size_t> g_failing_steps;
inline int g_failing_rename_cause = EIO;  // the cause a rename of them fails with
inline int recording_rename(const char *from, const char *to) {
    g_steps.push_back("rename " + relative(from) + " to " + relative(to) + " after " +
                      std::to_string(platform_fault_count(PLATFORM_CALL_FLUSH)) + " flushes");
    if (g_failing_steps.count(g_steps.size()) != 0) {
        errno = g_failing_rename_cause;
        return -1;
    }
    return std::rename(from, to);
}

inline int no_exchange(const char *, const char *) {
    errno = EINVAL;
    return -1;
}

// A second staging folder whose own flush is recorded too ("" none).
inline std::string g_also_watched;
inline int recording_flush(const char *folder) {
    if (g_watched == folder || g_also_watched == folder) {
        g_steps.push_back("flush " + relative(folder) + " after " +
                          std::to_string(platform_fault_count(PLATFORM_CALL_FLUSH)) + " flushes");
        if (g_failing_steps.count(g_steps.size()) != 0) return EIO;
    }
    return platform_flush_folder(folder);
}

// The look that gives one path (the stage's "data" or "old") the identity
// of the folder at the data folder's place, as a power loss on a file system
// without a journal can leave a staging folder ("" none); and the look that
// puts another path on another device, as a file system mounted there is.
inline std::string g_aliased, g_alias_of, g_foreign;
inline int look_aliasing(const char *path, struct stat *st) {
    const int r = lstat(g_aliased == path ? g_alias_of.c_str() : path, st);
    if (r == 0 && g_foreign == path) st->st_dev += 1;
    return r;
}

// Looks of the guard that fail at one path, with EIO or the cause a row
// sets.
inline std::string g_unseen;
inline int g_unseen_cause = EIO;
inline int look_failing_at(const char *path, struct stat *st) {
    if (g_unseen == path) {
        errno = g_unseen_cause;
        return -1;
    }
    return lstat(path, st);
}

// Looks of the guard at g_unseen that fail from its g_unseen_from-th on
// (counted from 1 since the seam was set), with g_unseen_cause: a look that
// an earlier one at the same path passed.
inline long g_unseen_from, g_unseen_looks;
inline int look_failing_from(const char *path, struct stat *st) {
    if (g_unseen == path && ++g_unseen_looks >= g_unseen_from) {
        errno = g_unseen_cause;
        return -1;
    }
    return lstat(path, st);
}

// Looks of the guard that fail with EIO at every path beginning with
// g_unseen_prefix.
inline std::string g_unseen_prefix;
inline int look_failing_below(const char *path, struct stat *st) {
    if (!g_unseen_prefix.empty() && std::string(path).rfind(g_unseen_prefix, 0) == 0) {
        errno = EIO;
        return -1;
    }
    return lstat(path, st);
}

// The mounts as a test sets them: every path on one, g_foreign on another
// (a bind mount of the same file system).
inline int mount_of_foreign(const char *path, unsigned long long *id) {
    *id = g_foreign == path ? 2 : 1;
    return 1;
}

// The mounts as a system that tells none (an older kernel, a sandbox that
// refuses statx) leaves them: untold.
inline int mount_untold(const char *, unsigned long long *) { return 0; }

// The mounts likewise, the look at g_foreign's failing with EIO.
inline int mount_unseen_of_foreign(const char *path, unsigned long long *id) {
    if (g_foreign == path) {
        errno = EIO;
        return -1;
    }
    *id = 1;
    return 1;
}

// The listings as a test sets them: each folder of g_sorted listed in the
// order of its names (or, marked so, their reverse), so that a row says
// which staging folder, or which entry of one, the mend meets first; and
// the folder g_hiding listed without its entry g_hidden; and the folder
// g_filled (one of g_sorted), into which a file is written once the
// removal's listing of it is read, as another process would write it there.
inline std::map<std::string, bool> g_sorted;  // folder, listed in reverse
// One of g_sorted whose listing fails (EIO) once it gave its first entry
// ("" none), as a removal cut short there.
inline std::string g_sorted_cut;
inline std::string g_hiding, g_hidden, g_filled;
inline int g_filled_listings;
inline DIR *g_hiding_dir;
struct SortedListing {
    DIR *dir;
    std::vector<std::string> names;
    size_t at;
    bool cut;
};
inline std::vector<SortedListing> g_sorted_listings;
inline struct dirent g_sorted_entry;

inline DIR *recording_open(const char *path) {
    if (g_watched == path && g_listed.insert(path).second)
        g_steps.push_back("list " + relative(path) + " after " +
                          std::to_string(platform_fault_count(PLATFORM_CALL_FLUSH)) + " flushes");
    DIR *dir = opendir(path);
    // A listing closed since leaves its address to the next one.
    g_sorted_listings.erase(std::remove_if(g_sorted_listings.begin(), g_sorted_listings.end(),
                                           [&](const SortedListing &l) { return l.dir == dir; }),
                            g_sorted_listings.end());
    if (dir == g_hiding_dir) g_hiding_dir = nullptr;
    const auto sorted = g_sorted.find(path);
    if (dir != nullptr && sorted != g_sorted.end()) {
        SortedListing listing{dir, {}, 0, g_sorted_cut == path};
        for (const struct dirent *e; (e = readdir(dir)) != nullptr;) listing.names.push_back(e->d_name);
        std::sort(listing.names.begin(), listing.names.end());
        if (sorted->second) std::reverse(listing.names.begin(), listing.names.end());
        g_sorted_listings.push_back(listing);
        if (g_filled == path && ++g_filled_listings == 1) write_file(g_filled + "/NEW.DAT", "written since");
    }
    if (dir != nullptr && g_hiding == path) g_hiding_dir = dir;
    return dir;
}

inline struct dirent *recording_next(DIR *dir) {
    for (SortedListing &listing : g_sorted_listings) {
        if (listing.dir != dir) continue;
        if (listing.at == listing.names.size()) return nullptr;
        if (listing.cut && listing.at == 1) {
            errno = EIO;
            return nullptr;
        }
        std::snprintf(g_sorted_entry.d_name, sizeof g_sorted_entry.d_name, "%s", listing.names[listing.at++].c_str());
        return &g_sorted_entry;
    }
    struct dirent *e = readdir(dir);
    while (e != nullptr && dir == g_hiding_dir && g_hidden == e->d_name) e = readdir(dir);
    return e;
}

struct Seams {
    int (*rename)(const char *, const char *) = g_do2_folder_rename;
    int (*exchange)(const char *, const char *) = g_do2_folder_exchange;
    int (*flush)(const char *) = g_do2_stage_flush;
    int (*look)(const char *, struct stat *) = g_do2_path_look;
    int (*removal_look)(const char *, struct stat *) = g_do2_removal_look;
    int (*mount)(const char *, unsigned long long *) = g_do2_removal_mount;
    DIR *(*open)(const char *) = g_platform_folder_open;
    struct dirent *(*next)(DIR *) = g_platform_folder_next;
    int (*origin)(const char *, char *, size_t) = g_do2_stage_origin;
    Seams() {
        g_steps.clear();
        g_failing_steps.clear();
        g_failing_rename_cause = EIO;
        g_do2_folder_rename = recording_rename;
        g_do2_stage_flush = recording_flush;
        g_platform_folder_open = recording_open;
        g_platform_folder_next = recording_next;
    }
    ~Seams() {
        g_do2_folder_rename = rename;
        g_do2_folder_exchange = exchange;
        g_do2_stage_flush = flush;
        g_do2_path_look = look;
        g_do2_removal_look = removal_look;
        g_do2_removal_mount = mount;
        g_platform_folder_open = open;
        g_platform_folder_next = next;
        g_do2_stage_origin = origin;
        g_watched.clear();
        g_also_watched.clear();
        g_aliased.clear();
        g_foreign.clear();
        g_listed.clear();
        g_sorted.clear();
        g_sorted_cut.clear();
        g_sorted_listings.clear();
        g_hiding.clear();
        g_hiding_dir = nullptr;
        g_filled.clear();
        g_filled_listings = 0;
        g_unseen.clear();
        g_unseen_cause = EIO;
        g_unseen_from = g_unseen_looks = 0;
        platform_fault_clear();
    }
};

// Runs body with the guard's seams recording, and puts them back after.
inline void with_seams(const std::function<void()> &body) {
    Seams seams;
    body();
}

// Which open, counted from 1, is the lock file's in run, as a run with the
// lock held by another descriptor makes its opens: those before the lock's
// are the same whoever holds it. 0 where it made none.
template <typename Run>
long lock_open_nth(const std::string &lock, Run run) {
    const int held = platform_lock_open(lock.c_str());
    EXPECT_EQ(platform_lock_try(held, 1), 0);
    platform_fault_clear();
    platform_fault_record(1u << PLATFORM_CALL_OPEN);
    testing::internal::CaptureStderr();
    run();
    testing::internal::GetCapturedStderr();
    const std::string opens = platform_fault_recorded();
    platform_fault_record(0);
    platform_fault_clear();
    platform_lock_close(held);
    const size_t at = opens.find("open " + lock + "\n");
    return at == std::string::npos ? 0 : (long)std::count(opens.begin(), opens.begin() + (long)at, '\n') + 1;
}

}  // namespace guard_fixture
