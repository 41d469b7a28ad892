// Files written whole or not at all through a side file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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
    struct Case {
        const char *what;
        bool limit;       // writes past 100 bytes fail
        bool mark;        // the caller notes a failed write
        bool discard;     // the run ends on a fault: the files are dropped before their owner closes them
        bool replaced;
        const char *message;
        int closed;       // the owner's close
    } const cases[] = {
        {"whole", false, false, false, true, "", 0},
        {"full disk", true, false, false, false, "do2: could not write f.dat; it is left as it was\n", 0},
        {"noted failure", false, true, false, false, "do2: could not write f.dat; it is left as it was\n", 0},
        // The end of the run still closes the guest's files: that close
        // finds the file closed already and says nothing.
        {"fault", false, false, true, false, "", EOF},
    };
    for (const Case &k : cases) {
        ASSERT_TRUE(write_file("f.dat", "old"));
        ASSERT_EQ(chmod("f.dat", 0640), 0);
        int closed = 0;
        testing::internal::CaptureStderr();
        auto body = [&] {
            FILE *f = platform_side_open("f.dat", ".~new", "wb", 0);
            ASSERT_NE(f, nullptr) << k.what;
            std::fwrite(big.data(), 1, big.size(), f);
            std::fflush(f);
            EXPECT_EQ(read_file("f.dat"), "old") << k.what << ": the old file stays while writing";
            if (k.mark) platform_side_failed(f);
            if (k.discard) {
                platform_side_discard_all();
                EXPECT_EQ(read_file("f.dat"), "old") << k.what;
                EXPECT_FALSE(path_exists("f.dat.~new")) << k.what;
            }
            closed = platform_side_close(f, 1);
        };
        if (k.limit)
            with_size_limit(100, body);
        else
            body();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.message) << k.what;
        EXPECT_EQ(read_file("f.dat"), k.replaced ? big : "old") << k.what;
        EXPECT_EQ(mode_of("f.dat"), 0640u) << k.what;
        EXPECT_FALSE(path_exists("f.dat.~new")) << k.what;
        // The close's own result: what was left to flush went out (or the
        // flush failed earlier), as without a side file.
        EXPECT_EQ(closed, k.closed) << k.what;
    }
}

TEST(PlatformSideFile, ANewFileShowsAtOnceAndGoesAgainWhenTheWriteFails) {
    TestPlace place;
    for (bool fail : {false, true}) {
        FILE *f = platform_side_open("new.dat", ".~new", "w+b", 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_file("new.dat"), "");  // found by its name, empty, while open
        std::fputs("abc", f);
        // The program reads back what it wrote, from the side file.
        std::rewind(f);
        char back[4] = {};
        EXPECT_EQ(std::fread(back, 1, 3, f), 3u);
        EXPECT_STREQ(back, "abc");
        if (fail) platform_side_failed(f);
        testing::internal::CaptureStderr();
        platform_side_close(f, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no report asked for
        EXPECT_EQ(path_exists("new.dat"), !fail);
        if (!fail) {
            EXPECT_EQ(read_file("new.dat"), "abc");
        }
        std::remove("new.dat");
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
