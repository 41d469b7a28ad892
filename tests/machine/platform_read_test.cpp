// Files opened in place to be read or updated: only regular files, never
// waited on.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
        if (k.exists) ASSERT_TRUE(write_file("f.dat", "abcdef"));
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

}  // namespace
