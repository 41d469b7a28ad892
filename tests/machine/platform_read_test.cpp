// Files opened in place to be read or updated: only regular files, never
// waited on.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/platform_fault.h"
#include "machine/platform_read.h"
#include "tests/support/bounded_run.h"
#include "tests/support/host_files.h"

namespace {

// The update modes keep the file's bytes: "r+" writes over them from the
// start and needs the file; "a" adds at the end and makes a missing file.
TEST(PlatformUpdateOpen, UpdatesRegularFilesInPlace) {
    TestPlace place;
    struct Case {
        const char *mode;
        bool exists;     // the file is there before
        bool opens;
        const char *after;  // the file afterwards
    } const cases[] = {
        {"r+b", true, true, "XYcdef"}, {"r+", true, true, "XYcdef"},    {"r+b", false, false, "<missing>"},
        {"ab", true, true, "abcdefXY"}, {"a+b", true, true, "abcdefXY"}, {"a", false, true, "XY"},
        {"a+b", false, true, "XY"},
    };
    for (const Case &k : cases) {
        remove_path("f.dat");
        if (k.exists) { ASSERT_TRUE(write_file("f.dat", "abcdef")); }
        PlatformReadInfo info;
        errno = 0;
        FILE *f = platform_update_open("f.dat", k.mode, &info);
        EXPECT_EQ(f != nullptr, k.opens) << k.mode << " " << k.exists;
        if (f) {
            EXPECT_EQ(info.refusal, 0);
            EXPECT_EQ(std::fputs("XY", f), 1) << k.mode;
            EXPECT_EQ(std::fclose(f), 0) << k.mode;
        } else {
            EXPECT_EQ(info.refusal, PLATFORM_READ_UNOPENED) << k.mode;
            EXPECT_EQ(info.error, ENOENT) << k.mode;
            EXPECT_EQ(errno, ENOENT) << k.mode;
        }
        EXPECT_EQ(read_file("f.dat"), k.after) << k.mode << " " << k.exists;
    }
    // A link that names nothing makes no file where it points.
    ASSERT_EQ(symlink("elsewhere.dat", "dangling.dat"), 0);
    PlatformReadInfo info;
    EXPECT_EQ(platform_update_open("dangling.dat", "ab", &info), nullptr);
    EXPECT_EQ(info.error, EEXIST);
    EXPECT_FALSE(path_exists("elsewhere.dat"));
    // Nor does one whose look fails: the look that would see the link
    // (the second, after the one that finds no file) is no free name.
    platform_fault_arm(PLATFORM_CALL_STAT, 2, 1, EIO);
    EXPECT_EQ(platform_update_open("dangling.dat", "ab", &info), nullptr);
    platform_fault_clear();
    EXPECT_EQ(info.error, EIO);
    EXPECT_FALSE(path_exists("elsewhere.dat"));
}

// A FIFO, a device, a link to one and a folder are refused before they are
// opened, in every mode, to read or to update: none blocks, none is made or
// emptied. In a child under a time bound, so that an open that waits on the
// FIFO fails the test instead of hanging it.
TEST(PlatformUpdateOpen, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    TestPlace place;
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero"), 0);
    ASSERT_EQ(symlink("fifo", "to_fifo"), 0);
    ASSERT_TRUE(make_dir("folder"));
    const BoundedRun r = run_bounded(
        [] {
            std::string out;
            for (const char *path : {"fifo", "zero", "to_fifo", "/dev/null", "folder"}) {
                for (const char *mode : {"rb", "r+b", "ab", "a+b"}) {
                    PlatformReadInfo info;
                    FILE *f = std::string(mode) == "rb" ? platform_read_open(path, mode, 0, &info)
                                             : platform_update_open(path, mode, &info);
                    out += std::string(path) + " " + mode + ": " + (f ? "opened" : info.cause) + "\n";
                    if (f) std::fclose(f);
                }
            }
            return out;
        },
        60);
    ASSERT_TRUE(r.finished) << "signal " << r.signal;
    std::string want;
    for (const char *path : {"fifo", "zero", "to_fifo", "/dev/null", "folder"})
        for (const char *mode : {"rb", "r+b", "ab", "a+b"})
            want += std::string(path) + " " + mode + ": " +
                    (std::string(path) == "folder" ? "Is a directory" : "not a regular file") + "\n";
    EXPECT_EQ(r.text, want);
    struct stat st;
    ASSERT_EQ(lstat("zero", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Whether a failed read leaves a file there that could not be read, each
// cause made for real: a name that is no file (missing, a file used as a
// folder, a link to itself, a name too long for the host) and what is no
// regular file (a folder) leave nothing there that a writer would replace;
// a file the user may not read (mode 000, in a child that is the user
// nobody) and one opened with no descriptor left (RLIMIT_NOFILE) do.
TEST(PlatformReadOpen, OnlyAFileThereThatCouldNotBeReadIsLeftUnread) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    ASSERT_TRUE(write_file("file", "bytes"));
    ASSERT_EQ(symlink("self", "self"), 0);
    ASSERT_TRUE(make_dir("folder"));
    ASSERT_TRUE(write_file("closed", "bytes"));
    ASSERT_EQ(chmod("closed", 0), 0);
    const std::string long_name(NAME_MAX + 1, 'n');
    enum How { AS_IS, AS_NOBODY, NO_DESCRIPTOR };
    struct Case {
        std::string path;
        How how;
        std::string cause;
        bool unread;
    } const cases[] = {
        {"missing", AS_IS, "No such file or directory", false},
        {"file/inside", AS_IS, "Not a directory", false},
        {"self", AS_IS, "Too many levels of symbolic links", false},
        {long_name, AS_IS, "File name too long", false},
        {"folder", AS_IS, "Is a directory", false},
        {"closed", AS_NOBODY, "Permission denied", true},
        {"file", NO_DESCRIPTOR, "Too many open files", true},
    };
    for (const Case &k : cases) {
        auto body = [&k] {
            // Every descriptor under a low limit taken, and given back
            // after the open for the child's answer.
            std::vector<int> taken;
            if (k.how == NO_DESCRIPTOR) {
                const struct rlimit low = {64, 64};
                if (setrlimit(RLIMIT_NOFILE, &low) != 0) return std::string("no limit");
                for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
            }
            PlatformReadInfo info;
            FILE *f = platform_read_open(k.path.c_str(), "rb", 0, &info);
            for (int fd : taken) close(fd);
            if (f != nullptr) return std::string("opened");
            return std::string(info.cause) + (platform_read_left_unread(&info) ? ": left unread" : ": nothing there");
        };
        const BoundedRun r = k.how == AS_NOBODY ? run_as_nobody(body) : run_bounded(body);
        if (r.text == NOT_NOBODY) {
            std::printf("skipped %s: the read cannot be refused as the user nobody here\n", k.path.c_str());
            continue;
        }
        ASSERT_TRUE(r.finished) << bounded_end(r);
        EXPECT_EQ(r.text, k.cause + (k.unread ? ": left unread" : ": nothing there")) << k.path;
    }
}

}  // namespace
