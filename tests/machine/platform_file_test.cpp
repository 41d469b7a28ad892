// Files written whole or not at all through a side file.
#include <gtest/gtest.h>

#include <cerrno>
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
        bool discard;     // the run ends on a fault instead of a close
        bool replaced;
        const char *message;
    } const cases[] = {
        {"whole", false, false, false, true, ""},
        {"full disk", true, false, false, false, "do2: could not write f.dat; it is left as it was\n"},
        {"noted failure", false, true, false, false, "do2: could not write f.dat; it is left as it was\n"},
        {"fault", false, false, true, false, ""},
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
            if (k.discard)
                platform_side_discard_all();
            else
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
        EXPECT_EQ(closed, 0) << k.what;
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
