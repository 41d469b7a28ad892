// Files written whole or not at all through a side file.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/platform_file.h"
#include "tests/support/host_files.h"

namespace {

// Runs `body` with a file-size limit of `bytes`, the way a full disk shows:
// writes past it fail (SIGXFSZ ignored).
template <class F> void with_size_limit(rlim_t bytes, F body) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved, limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit = saved;
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    body();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
}

mode_t mode_of(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PlatformSideFile, ReplacesTheOldFileOnlyWhenEveryWriteSucceeded) {
    TestPlace place;
    const std::string big(5000, 'n');
    enum How { WHOLE, LIMIT, LIMIT_FLUSHED, MARK, DISCARD, FOLDER };
    struct Case {
        const char *what;
        How how;
        bool replaced;
        int closed;  // the close's result
        bool message;
    } const cases[] = {
        {"whole", WHOLE, true, 0, false},
        // The write came short, which its caller saw; the close itself went well.
        {"full disk", LIMIT, false, 0, true},
        // The bytes were lost in a flush made on the caller's behalf, which
        // the caller never saw: the close fails.
        {"full disk, flushed before a seek", LIMIT_FLUSHED, false, EOF, true},
        {"noted failure", MARK, false, 0, true},
        // The end of the run still closes the guest's files: that close
        // finds the file closed already at the fault and says nothing.
        {"fault", DISCARD, false, EOF, false},
        // The side file cannot take the name of a folder with a file in it.
        {"a folder made at the name", FOLDER, false, EOF, true},
    };
    for (const Case &k : cases) {
        for (bool old : {true, false}) {
            const std::string what = std::string(k.what) + (old ? ", old file" : ", new file");
            remove_path("f.dat");
            if (old) {
                ASSERT_TRUE(write_file("f.dat", "old"));
                ASSERT_EQ(chmod("f.dat", 0640), 0);
            }
            int closed = 0;
            testing::internal::CaptureStderr();
            auto body = [&] {
                FILE *f = platform_side_open("f.dat", ".~new", "wb", 0);
                ASSERT_NE(f, nullptr) << what;
                if (k.how == LIMIT_FLUSHED) {
                    // Buffered whole, lost at the flush.
                    EXPECT_EQ(std::fwrite(big.data(), 1, 300, f), 300u) << what;
                    EXPECT_EQ(platform_side_flush(f), EOF) << what;
                    std::rewind(f);  // clears the stream's error flag
                } else {
                    std::fwrite(big.data(), 1, big.size(), f);
                    EXPECT_EQ(platform_side_flush(f), 0) << what;
                }
                EXPECT_EQ(read_file("f.dat"), old ? "old" : "<missing>") << what << ": untouched while writing";
                if (k.how == MARK) platform_side_failed(f);
                if (k.how == FOLDER) {
                    remove_path("f.dat");
                    ASSERT_TRUE(write_file("f.dat/inside", "x")) << what;
                }
                if (k.how == DISCARD) {
                    platform_side_discard_all();
                    EXPECT_EQ(read_file("f.dat"), old ? "old" : "<missing>") << what;
                    EXPECT_FALSE(path_exists("f.dat.~new")) << what;
                }
                closed = platform_side_close(f, 1);
            };
            if (k.how == LIMIT || k.how == LIMIT_FLUSHED)
                with_size_limit(100, body);
            else
                body();
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      k.message ? "do2: could not write f.dat; it is left as it was\n" : "")
                << what;
            if (k.how == FOLDER) {
                EXPECT_EQ(read_file("f.dat/inside"), "x") << what;
            } else {
                EXPECT_EQ(read_file("f.dat"), k.replaced ? big : old ? "old" : "<missing>") << what;
                if (old) {
                    EXPECT_EQ(mode_of("f.dat"), 0640u) << what;
                }
            }
            EXPECT_FALSE(path_exists("f.dat.~new")) << what;
            EXPECT_EQ(closed, k.closed) << what;
        }
    }
}

// A new file gets its name only when the side file takes it, whole: while it
// is written nothing stands at the name, and a failed write leaves none.
TEST(PlatformSideFile, ANewFileHasNoNameUntilItIsClosedWhole) {
    TestPlace place;
    for (bool fail : {false, true}) {
        FILE *f = platform_side_open("new.dat", ".~new", "w+b", 0);
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(path_exists("new.dat"));
        std::fputs("abc", f);
        EXPECT_EQ(platform_side_flush(f), 0);
        EXPECT_FALSE(path_exists("new.dat"));
        // The program reads back what it wrote, from the side file.
        std::rewind(f);
        char back[4] = {};
        EXPECT_EQ(std::fread(back, 1, 3, f), 3u);
        EXPECT_STREQ(back, "abc");
        if (fail) platform_side_failed(f);
        testing::internal::CaptureStderr();
        platform_side_close(f, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no report asked for
        EXPECT_EQ(read_file("new.dat"), fail ? "<missing>" : "abc");
        EXPECT_FALSE(path_exists("new.dat.~new"));
        std::remove("new.dat");
    }
}

// A process killed in the middle of the write (here it kills itself after
// the first half went to the disk) leaves the old file as it was and a new
// one unmade; only the side file stays behind, and the next write goes
// through all the same.
TEST(PlatformSideFile, AKillDuringTheWriteLeavesTheNameAsItWas) {
    TestPlace place;
    for (bool old : {true, false}) {
        remove_path("f.dat");
        if (old) {
            ASSERT_TRUE(write_file("f.dat", "old"));
        }
        std::fflush(nullptr);  // nothing buffered is written twice by the child
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            FILE *f = platform_side_open("f.dat", ".~new", "wb", 0);
            if (f == nullptr) _exit(1);
            std::fputs("half", f);
            std::fflush(f);
            raise(SIGKILL);
            _exit(2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(read_file("f.dat.~new"), "half");
        EXPECT_EQ(read_file("f.dat"), old ? "old" : "<missing>");
        FILE *f = platform_side_open("f.dat", ".~new", "wb", 0);
        ASSERT_NE(f, nullptr);
        std::fputs("whole", f);
        EXPECT_EQ(platform_side_close(f, 1), 0);
        EXPECT_EQ(read_file("f.dat"), "whole");
        EXPECT_FALSE(path_exists("f.dat.~new"));
    }
}

TEST(PlatformSideFile, OneFileOpenedTwiceGetsTwoSideFiles) {
    TestPlace place;
    ASSERT_TRUE(write_file("f.dat", "old"));
    FILE *a = platform_side_open("f.dat", ".~new", "wb", 0);
    FILE *b = platform_side_open("f.dat", ".~new", "wb", 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(path_exists("f.dat.~new"));
    EXPECT_TRUE(path_exists("f.dat.~new1"));
    std::fputs("first", a);
    std::fputs("second", b);
    EXPECT_EQ(platform_side_close(a, 1), 0);
    EXPECT_EQ(read_file("f.dat"), "first");
    EXPECT_EQ(platform_side_close(b, 1), 0);
    EXPECT_EQ(read_file("f.dat"), "second");  // the last close wins
    EXPECT_FALSE(path_exists("f.dat.~new1"));
}

// Every slot of the side-file table taken, by distinct files and by one file
// opened again and again (each open numbering its side file anew): each
// open succeeds and each close puts its own side file in place, the last
// slot's too. One open more finds the table full, fails with EMFILE and
// leaves no file behind; a slot freed by a close is taken again.
TEST(PlatformSideFile, AFullTableRefusesTheNextOpenAndKeepsEveryFile) {
    for (bool one_path : {false, true}) {
        SCOPED_TRACE(one_path ? "one path" : "distinct paths");
        TestPlace place;
        auto path_of = [one_path](int i) { return one_path ? std::string("f.dat") : "f" + std::to_string(i) + ".dat"; };
        FILE *files[PLATFORM_SIDE_FILES];
        for (int i = 0; i < PLATFORM_SIDE_FILES; ++i) {
            files[i] = platform_side_open(path_of(i).c_str(), ".~new", "wb", 0);
            ASSERT_NE(files[i], nullptr) << i;
            std::fprintf(files[i], "file %d", i);
        }
        if (one_path) {
            EXPECT_TRUE(path_exists("f.dat.~new" + std::to_string(PLATFORM_SIDE_FILES - 1)));
        }
        errno = 0;
        EXPECT_EQ(platform_side_open("more.dat", ".~new", "wb", 0), nullptr);
        EXPECT_EQ(errno, EMFILE);
        EXPECT_FALSE(path_exists("more.dat"));
        EXPECT_FALSE(path_exists("more.dat.~new"));
        // The last slot's file closes into place and its slot is taken again.
        const int last = PLATFORM_SIDE_FILES - 1;
        EXPECT_EQ(platform_side_close(files[last], 1), 0);
        EXPECT_EQ(read_file(path_of(last)), "file " + std::to_string(last));
        files[last] = platform_side_open("more.dat", ".~new", "wb", 0);
        ASSERT_NE(files[last], nullptr);
        std::fputs("more", files[last]);
        EXPECT_EQ(platform_side_close(files[last], 1), 0);
        EXPECT_EQ(read_file("more.dat"), "more");
        for (int i = 0; i < last; ++i) {
            EXPECT_EQ(platform_side_close(files[i], 1), 0) << i;
            EXPECT_EQ(read_file(path_of(i)), "file " + std::to_string(i));
        }
        for (int i = 0; i < PLATFORM_SIDE_FILES; ++i) {
            const std::string side = one_path ? "f.dat.~new" + (i ? std::to_string(i) : std::string())
                                              : path_of(i) + ".~new";
            EXPECT_FALSE(path_exists(side)) << side;
        }
    }
}

TEST(PlatformSideFile, LinksFoldersAndDevices) {
    TestPlace place;
    // A link: the file it names is replaced, the link stays a link.
    ASSERT_TRUE(make_dir("data"));
    ASSERT_TRUE(write_file("data/real.dat", "old"));
    ASSERT_EQ(symlink("data/real.dat", "link.dat"), 0);
    FILE *f = platform_side_open("link.dat", ".~new", "wb", 0);
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    EXPECT_EQ(platform_side_close(f, 1), 0);
    EXPECT_EQ(read_file("data/real.dat"), "new");
    struct stat st;
    ASSERT_EQ(lstat("link.dat", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(path_exists("data/real.dat.~new"));
    // A folder is no file to write.
    EXPECT_EQ(platform_side_open("data", ".~new", "wb", 0), nullptr);
    // A device is written itself: nothing to replace.
    f = platform_side_open("/dev/null", ".~new", "wb", 0);
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    EXPECT_EQ(platform_side_close(f, 1), 0);
    // A missing folder: no file, no side file.
    EXPECT_EQ(platform_side_open("nope/f.dat", ".~new", "wb", 0), nullptr);
}

}  // namespace
