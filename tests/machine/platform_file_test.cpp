// Files written whole or not at all through a side file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/dos_file.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_inplace.h"
#include "tests/support/bounded_run.h"
#include "tests/support/host_files.h"

namespace {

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
        int closed;         // the close's result
        const char *cause;  // the message's cause; null: no message
    } const cases[] = {
        {"whole", WHOLE, true, 0, nullptr},
        // The write came short, which its caller saw but did not note: the
        // stream's error flag tells that it failed, not why; the close itself
        // went well.
        {"full disk", LIMIT, false, 0, "a write failed"},
        // The bytes were lost in a flush made on the caller's behalf, which
        // the caller never saw: the close fails, naming the flush's cause.
        {"full disk, flushed before a seek", LIMIT_FLUSHED, false, EOF, "File too large"},
        // The caller noted the failure with its errno.
        {"noted failure", MARK, false, 0, "No space left on device"},
        // The end of the run still closes the guest's files: that close
        // finds the file closed already at the fault and says nothing.
        {"fault", DISCARD, false, EOF, nullptr},
        // The side file cannot take the name of a folder with a file in it.
        {"a folder made at the name", FOLDER, false, EOF, "Is a directory"},
    };
    for (const Case &k : cases) {
        for (bool old : {true, false}) {
            const std::string what = std::string(k.what) + (old ? ", old file" : ", new file");
            platform_file_forget_reports();  // each case stands for a run of its own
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
                if (k.how == MARK) {
                    errno = ENOSPC;
                    platform_side_failed(f);
                }
                if (k.how == FOLDER) {
                    remove_path("f.dat");
                    ASSERT_TRUE(write_file("f.dat/inside", "x")) << what;
                }
                if (k.how == DISCARD) {
                    platform_side_discard_all();
                    EXPECT_EQ(read_file("f.dat"), old ? "old" : "<missing>") << what;
                    EXPECT_TRUE(side_files("f.dat").empty()) << what;
                }
                closed = platform_side_close(f, 1);
            };
            if (k.how == LIMIT || k.how == LIMIT_FLUSHED) {
                FileSizeLimit limit(100);
                ASSERT_TRUE(limit.ok);
                body();
            } else {
                body();
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      k.cause ? std::string("do2: could not write f.dat; it is left as it was: ") + k.cause + "\n" : "")
                << what;
            if (k.how == FOLDER) {
                EXPECT_EQ(read_file("f.dat/inside"), "x") << what;
            } else {
                EXPECT_EQ(read_file("f.dat"), k.replaced ? big : old ? "old" : "<missing>") << what;
                if (old) {
                    EXPECT_EQ(mode_of("f.dat"), 0640u) << what;
                }
            }
            EXPECT_TRUE(side_files("f.dat").empty()) << what;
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
        EXPECT_TRUE(side_files("new.dat").empty());
        std::remove("new.dat");
    }
}

// This process's side file of `path`: "<path>.~new.<pid>.<n>".
std::string own_side(const std::string &path, int n, pid_t pid = getpid()) {
    return path + ".~new." + std::to_string((long)pid) + "." + std::to_string(n);
}

// A process killed in the middle of the write (here it kills itself after
// the first half went to the disk) leaves the old file as it was and a new
// one unmade; only its own side file stays behind. The next write goes
// through all the same, with a side file of its own, and leaves the stale
// one alone: it may be another instance's, still being written.
TEST(PlatformSideFile, AKillDuringTheWriteLeavesTheNameAsItWas) {
    TestPlace place;
    for (bool old : {true, false}) {
        remove_path("f.dat");
        for (const std::string &stale : side_files("f.dat")) std::remove(stale.c_str());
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
        const std::vector<std::string> stale = {own_side("f.dat", 0, pid)};
        EXPECT_EQ(side_files("f.dat"), stale);
        EXPECT_EQ(read_file(stale[0]), "half");
        EXPECT_EQ(read_file("f.dat"), old ? "old" : "<missing>");
        FILE *f = platform_side_open("f.dat", ".~new", "wb", 0);
        ASSERT_NE(f, nullptr);
        std::fputs("whole", f);
        EXPECT_EQ(platform_side_close(f, 1), 0);
        EXPECT_EQ(read_file("f.dat"), "whole");
        EXPECT_EQ(side_files("f.dat"), stale);
        EXPECT_EQ(read_file(stale[0]), "half");
    }
}

TEST(PlatformSideFile, OneFileOpenedTwiceGetsTwoSideFiles) {
    TestPlace place;
    ASSERT_TRUE(write_file("f.dat", "old"));
    FILE *a = platform_side_open("f.dat", ".~new", "wb", 0);
    FILE *b = platform_side_open("f.dat", ".~new", "wb", 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(side_files("f.dat"), (std::vector<std::string>{own_side("f.dat", 0), own_side("f.dat", 1)}));
    std::fputs("first", a);
    std::fputs("second", b);
    EXPECT_EQ(platform_side_close(a, 1), 0);
    EXPECT_EQ(read_file("f.dat"), "first");
    EXPECT_EQ(platform_side_close(b, 1), 0);
    EXPECT_EQ(read_file("f.dat"), "second");  // the last close wins
    EXPECT_TRUE(side_files("f.dat").empty());
}

// Writers in four processes open one file at once (each open made before any
// writer goes on) and write their own bytes in two parts, the first flushed
// before the others open; then they close one after another. No writer
// empties or shares another's side file: every close succeeds without a
// message and puts that writer's whole file in place, so the last writer's
// file is the one that stays, and no side file is left.
TEST(PlatformSideFile, WritersInSeveralProcessesEachPutTheirWholeFileInPlace) {
    TestPlace place;
    ASSERT_TRUE(write_file("f.dat", "old"));
    constexpr int kWriters = 4;
    auto bytes_of = [](int i) {
        std::string b(3000 + 500 * i, '\0');
        for (size_t j = 0; j < b.size(); ++j) b[j] = (char)('a' + i + (j % 7) * 4);
        return b;
    };
    int opened[2], go[kWriters][2];
    ASSERT_EQ(pipe(opened), 0);
    pid_t pids[kWriters];
    std::fflush(nullptr);
    for (int i = 0; i < kWriters; ++i) {
        ASSERT_EQ(pipe(go[i]), 0);
        pids[i] = fork();
        ASSERT_GE(pids[i], 0);
        if (pids[i] == 0) {
            // Any message of the writer goes to a file of its own.
            if (!std::freopen(("err" + std::to_string(i)).c_str(), "w", stderr)) _exit(10);
            const std::string b = bytes_of(i);
            FILE *f = platform_side_open("f.dat", ".~new", "wb", 0);
            if (f == nullptr) _exit(11);
            const size_t half = b.size() / 2;
            if (std::fwrite(b.data(), 1, half, f) != half || std::fflush(f) != 0) _exit(12);
            char byte = 'o';
            if (write(opened[1], &byte, 1) != 1 || read(go[i][0], &byte, 1) != 1) _exit(13);
            if (std::fwrite(b.data() + half, 1, b.size() - half, f) != b.size() - half) _exit(14);
            _exit(platform_side_close(f, 1) == 0 ? 0 : 15);
        }
    }
    for (int i = 0; i < kWriters; ++i) {
        char byte;
        ASSERT_EQ(read(opened[0], &byte, 1), 1);
    }
    EXPECT_EQ(side_files("f.dat").size(), (size_t)kWriters);
    EXPECT_EQ(read_file("f.dat"), "old");
    for (int i = 0; i < kWriters; ++i) {
        const char byte = 'g';
        ASSERT_EQ(write(go[i][1], &byte, 1), 1);
        int status = 0;
        ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << i << ": " << status;
        EXPECT_EQ(read_file("err" + std::to_string(i)), "") << "writer " << i;
        EXPECT_EQ(read_file("f.dat"), bytes_of(i)) << "writer " << i;
        EXPECT_EQ(side_files("f.dat").size(), (size_t)(kWriters - 1 - i)) << "writer " << i;
    }
    EXPECT_TRUE(side_files("f.dat").empty());
    // The pipes go with the case: a later case's children get none of them.
    for (int fd : {opened[0], opened[1]}) close(fd);
    for (auto &p : go) {
        close(p[0]);
        close(p[1]);
    }
}

// Links planted where side files go (the name an older build used, this
// process's own next name, a link that names nothing) are never followed
// and never moved into place: the side file is made afresh beside them,
// every byte lands in the folder's own new file, and what the links name is
// untouched.
TEST(PlatformSideFile, ALinkPlantedAtASideFileNameIsNeverFollowed) {
    TestPlace place;
    ASSERT_TRUE(write_file("outside/target.dat", "outside"));
    ASSERT_TRUE(make_dir("game"));
    const std::string planted[] = {"game/new.dat.~new", own_side("game/new.dat", 0), own_side("game/new.dat", 1)};
    ASSERT_EQ(symlink("../outside/target.dat", planted[0].c_str()), 0);
    ASSERT_EQ(symlink("../outside/target.dat", planted[1].c_str()), 0);
    ASSERT_EQ(symlink("../outside/none.dat", planted[2].c_str()), 0);
    for (const char *mode : {"wb", "w+b"}) {
        std::remove("game/new.dat");
        FILE *f = platform_side_open("game/new.dat", ".~new", mode, 0);
        ASSERT_NE(f, nullptr) << mode;
        std::fputs("inside", f);
        EXPECT_EQ(platform_side_close(f, 1), 0) << mode;
        struct stat st;
        ASSERT_EQ(lstat("game/new.dat", &st), 0) << mode;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << mode;
        EXPECT_EQ(read_file("game/new.dat"), "inside") << mode;
        EXPECT_EQ(read_file("outside/target.dat"), "outside") << mode;
        EXPECT_FALSE(path_exists("outside/none.dat")) << mode;
        for (const std::string &p : planted) {
            ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << p;
        }
        EXPECT_EQ(side_files("game/new.dat").size(), 3u) << mode;
    }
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
            EXPECT_TRUE(path_exists(own_side("f.dat", PLATFORM_SIDE_FILES - 1)));
        }
        errno = 0;
        EXPECT_EQ(platform_side_open("more.dat", ".~new", "wb", 0), nullptr);
        EXPECT_EQ(errno, EMFILE);
        EXPECT_FALSE(path_exists("more.dat"));
        EXPECT_TRUE(side_files("more.dat").empty());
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
        for (int i = 0; i < PLATFORM_SIDE_FILES; ++i) EXPECT_TRUE(side_files(path_of(i)).empty()) << path_of(i);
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
    EXPECT_TRUE(side_files("data/real.dat").empty());
    EXPECT_TRUE(side_files("link.dat").empty());
    // A folder is no file to write.
    EXPECT_EQ(platform_side_open("data", ".~new", "wb", 0), nullptr);
    EXPECT_EQ(errno, EISDIR);
    // A missing folder: no file, no side file.
    EXPECT_EQ(platform_side_open("nope/f.dat", ".~new", "wb", 0), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// What is no regular file is refused and never opened, whatever the mode
// and even where the folder takes no side file: a FIFO without a reader
// would block the open (and a reader then the run), a device or a link to
// one keeps nothing of what is written (/dev/null) or fails every write
// (/dev/full). A child under a time bound, so that an open that blocks fails
// the test instead of hanging it.
TEST(PlatformSideFile, AFifoOrADeviceIsRefusedWithoutBlocking) {
    TestPlace place;
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(symlink("/dev/null", "null.dat"), 0);
    ASSERT_EQ(symlink("/dev/full", "full.dat"), 0);
    const BoundedRun r = run_bounded(
        [] {
            std::string out;
            for (const char *path : {"fifo", "null.dat", "full.dat", "/dev/null"})
                for (int in_place : {0, 1}) {
                    errno = 0;
                    FILE *f = platform_side_open(path, ".~new", "wb", in_place);
                    out += std::string(path) + (f ? " opened " : " refused ") + platform_file_cause(errno) + "\n";
                    if (f) platform_side_close(f, 0);
                }
            return out;
        },
        60);
    ASSERT_TRUE(r.finished) << "signal " << r.signal;
    std::string want;
    for (const char *path : {"fifo", "null.dat", "full.dat", "/dev/null"})
        want += std::string(path) + " refused not a regular file\n" + path + " refused not a regular file\n";
    EXPECT_EQ(r.text, want);
    EXPECT_TRUE(side_files("fifo").empty());
    EXPECT_TRUE(side_files("null.dat").empty());
    struct stat st;
    ASSERT_EQ(lstat("null.dat", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
}

// A name so long that its side file's name would pass the host's limit for
// a name still gets its file: the side file takes as much of the name as
// leaves room.
TEST(PlatformSideFile, ANameAtTheHostsLimitIsWritten) {
    TestPlace place;
    for (size_t len : {(size_t)200, (size_t)NAME_MAX - 1, (size_t)NAME_MAX}) {
        const std::string name(len, 'n');
        FILE *f = platform_side_open(name.c_str(), ".~new", "wb", 0);
        ASSERT_NE(f, nullptr) << len << ": " << std::strerror(errno);
        std::fputs("whole", f);
        EXPECT_EQ(platform_side_close(f, 1), 0) << len;
        EXPECT_EQ(read_file(name), "whole") << len;
        remove_path(name);
    }
    EXPECT_EQ(tree_snapshot("."), (std::map<std::string, std::string>{})) << "no side file stays";
}

// ---- Files written in place -----------------------------------------------------------------

// What a writer does to the file between the open and the close.
enum InPlaceWrite { SHORTER, GAP, LONGER, LIMIT, LIMIT_FLUSHED, MARK, DISCARD, ABANDON, SHORTER_CLOSE_FAILS };

// A close that loses the last writes: the descriptor is closed, and the
// close fails as a disk's error makes it fail.
int close_losing_writes(int fd) {
    close(fd);
    errno = EIO;
    return -1;
}

// Writes as `how` says to f; "" or what went wrong.
std::string write_as(FILE *f, InPlaceWrite how) {
    const std::string big(5000, 'n');
    std::string wrong;
    switch (how) {
    case SHORTER:
        std::fputs("new", f);
        break;
    case SHORTER_CLOSE_FAILS:  // the file is cut to the new length, then its close fails
        std::fputs("new", f);
        g_platform_in_place_close = close_losing_writes;
        break;
    case GAP:  // a seek past the end leaves zeros, not the old bytes
        std::fputs("ab", f);
        std::fseek(f, 10, SEEK_SET);
        std::fputs("c", f);
        break;
    case LONGER:
        std::fwrite(big.data(), 1, 200, f);
        break;
    case LIMIT:
        std::fwrite(big.data(), 1, big.size(), f);
        break;
    case LIMIT_FLUSHED:  // buffered whole, lost at the flush the caller never sees
        if (std::fwrite(big.data(), 1, 300, f) != 300) wrong += "buffered short; ";
        if (platform_side_flush(f) != EOF) wrong += "the flush did not fail; ";
        std::rewind(f);
        break;
    case MARK:  // a full disk, noted by the caller
        std::fputs("new", f);
        errno = ENOSPC;
        platform_side_failed(f);
        break;
    case DISCARD:  // a fault: the run's writes are dropped
    case ABANDON:  // a signal: the handler drops them
        std::fwrite(big.data(), 1, 200, f);
        std::fflush(f);
        if (how == DISCARD)
            platform_side_discard_all();
        else
            platform_side_abandon();
        break;
    }
    return wrong;
}

// A folder that takes no new file (mode 555) holding a file that may be
// written (mode 666), as the user nobody: the file is written in place. It
// is never emptied at the open; the stream sees only what was written (its
// reads, its seeks from the end); a close after every write succeeded
// leaves the bytes a side file would have left, permissions kept, and a
// write, a flush or a close that fails (a file-size limit, a full disk), a
// fault or a signal puts the old bytes back, with the side file's line for
// a failure.
TEST(PlatformSideFile, AFileWrittenInPlaceIsNeverEmptiedAndKeepsItsBytesWhenAWriteFails) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    const std::string old = "the old bytes of the file, longer than the new";
    struct Case {
        const char *what;
        InPlaceWrite how;
        bool whole;         // the new bytes stay
        int closed;         // the close's result
        const char *cause;  // the line's cause; null: no line
    } const cases[] = {
        {"shorter", SHORTER, true, 0, nullptr},
        {"a gap", GAP, true, 0, nullptr},
        {"longer", LONGER, true, 0, nullptr},
        {"file-size limit", LIMIT, false, 0, "File too large"},
        {"file-size limit, flushed before a seek", LIMIT_FLUSHED, false, EOF, "File too large"},
        {"full disk, noted", MARK, false, 0, "No space left on device"},
        {"fault", DISCARD, false, EOF, nullptr},
        {"signal", ABANDON, false, -2, nullptr},  // the process ends: no close
        {"shorter, then the close fails", SHORTER_CLOSE_FAILS, false, EOF, "Input/output error"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The bytes a side file gets from the same writes, in a folder that
        // takes one.
        remove_path("free");
        ASSERT_TRUE(write_file("free/f.dat", old));
        std::string side_bytes;
        if (k.whole) {
            FILE *f = platform_side_open("free/f.dat", ".~new", "w+b", 0);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(write_as(f, k.how), "");
            EXPECT_EQ(platform_side_close(f, 1), 0);
            side_bytes = read_file("free/f.dat");
        }
        if (path_exists("closed")) chmod("closed", 0755);
        remove_path("closed");
        ASSERT_TRUE(write_file("closed/f.dat", old));
        ASSERT_EQ(chmod("closed/f.dat", 0666), 0);
        ASSERT_EQ(chmod("closed", 0555), 0);
        const InPlaceWrite how = k.how;
        const size_t old_size = old.size();
        const BoundedRun r = run_as_nobody([how, old_size] {
            std::string out;
            FileSizeLimit limit(how == LIMIT || how == LIMIT_FLUSHED ? 100 : RLIM_INFINITY);
            FILE *f = platform_side_open("closed/f.dat", ".~new", "w+b", 1);
            if (f == nullptr) return std::string("not opened: ") + std::strerror(errno);
            if (read_file("closed/f.dat").size() != old_size) out += "emptied at the open; ";
            out += write_as(f, how);
            if (how == SHORTER || how == GAP) {
                // The stream reads back what was written, and no more.
                const std::string want = how == SHORTER ? std::string("new") : std::string("ab\0\0\0\0\0\0\0\0c", 11);
                char back[64] = {};
                std::rewind(f);
                const size_t got = std::fread(back, 1, sizeof back, f);
                if (std::string(back, got) != want || !std::feof(f)) out += "read back " + std::string(back, got) + "; ";
                if (std::fseek(f, 0, SEEK_END) != 0 || std::ftell(f) != (long)want.size()) out += "wrong end; ";
                if (read_file("closed/f.dat").size() != old_size) out += "cut before the close; ";
            }
            if (how == ABANDON) return out + "ended";
            return out + "closed " + std::to_string(platform_side_close(f, 1));
        });
        chmod("closed", 0755);
        if (r.text == NOT_NOBODY) GTEST_SKIP() << "the write cannot be made as the user nobody here";
        ASSERT_TRUE(r.finished) << r.signal;
        EXPECT_EQ(r.text, k.closed == -2 ? "ended" : "closed " + std::to_string(k.closed));
        EXPECT_EQ(r.stderr_text,
                  k.cause ? std::string("do2: could not write closed/f.dat; it is left as it was: ") + k.cause + "\n"
                          : "");
        EXPECT_EQ(read_file("closed/f.dat"), k.whole ? side_bytes : old);
        EXPECT_EQ(mode_of("closed/f.dat"), 0666u);
        EXPECT_TRUE(side_files("closed/f.dat").empty());
    }
}

// A file that is not there yet in a folder that takes no new file cannot be
// written in place either: the open fails with the create's own cause, not
// with the missing file's.
TEST(PlatformSideFile, ANewFileInAFolderThatTakesNoneGivesTheCreatesCause) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    ASSERT_TRUE(make_dir("closed"));
    ASSERT_EQ(chmod("closed", 0555), 0);
    const BoundedRun r = run_as_nobody([] {
        errno = 0;
        FILE *f = platform_side_open("closed/new.dat", ".~new", "wb", 1);
        if (f != nullptr) platform_side_close(f, 0);
        return std::string(f ? "opened" : std::strerror(errno));
    });
    chmod("closed", 0755);
    if (r.text == NOT_NOBODY) GTEST_SKIP() << "the write cannot be made as the user nobody here";
    EXPECT_EQ(r.text, "Permission denied");
    EXPECT_FALSE(path_exists("closed/new.dat"));
}

// What the port's handler of the signals that end a run does before the
// run's poll takes them: the side files go and the files written in place
// get their old bytes back, then the process ends.
void end_on_signal(int sig) {
    platform_side_abandon();
    _exit(128 + sig);
}

void end_on_signals() {
    struct sigaction a = {};
    a.sa_handler = end_on_signal;
    sigemptyset(&a.sa_mask);
    for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &a, nullptr);
}

// The files that a signal handler must never write to: opened after an
// in-place file's descriptor was closed, so that one of them may take its
// number.
const int kOthers = 8;
std::string other_file(int i) { return "others/" + std::to_string(i) + ".dat"; }
std::string other_bytes(int i) { return "another file's bytes " + std::to_string(i); }

void open_others(const char *point) {
    if (std::strcmp(point, "in-place closed") != 0) return;
    for (int i = 0; i < kOthers; ++i) open(other_file(i).c_str(), O_RDWR);  // left open: the handler may meet them
    raise(SIGTERM);
}

// A signal that comes once the close of a file written in place has closed
// its descriptor (raised at that step, after files were opened that may take
// the descriptor's number) puts nothing back through it: the files opened
// since keep their bytes, and the file written in place keeps its new ones.
TEST(PlatformSideFile, ASignalAfterAnInPlaceCloseWritesToNoFileOpenedSince) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    const std::string old = "the old bytes of the file, many more of them than the new ones";
    ASSERT_TRUE(write_file("closed/f.dat", old));
    ASSERT_EQ(chmod("closed/f.dat", 0666), 0);
    ASSERT_EQ(chmod("closed", 0555), 0);
    for (int i = 0; i < kOthers; ++i) {
        ASSERT_TRUE(write_file(other_file(i), other_bytes(i)));
        ASSERT_EQ(chmod(other_file(i).c_str(), 0666), 0);
    }
    const BoundedRun r = run_as_nobody([] {
        end_on_signals();
        g_platform_file_stop = open_others;
        FILE *f = platform_side_open("closed/f.dat", ".~new", "wb", 1);
        if (f == nullptr) return std::string("not opened: ") + std::strerror(errno);
        std::fputs("new", f);
        return "closed " + std::to_string(platform_side_close(f, 1)) + " without the signal";
    });
    chmod("closed", 0755);
    if (r.text == "not nobody") GTEST_SKIP() << "the write cannot be made as the user nobody here";
    EXPECT_FALSE(r.finished) << r.text;
    EXPECT_EQ(r.exit_code, 128 + SIGTERM) << "the signal did not come at the step: " << r.text;
    EXPECT_EQ(read_file("closed/f.dat"), "new");
    for (int i = 0; i < kOthers; ++i) EXPECT_EQ(read_file(other_file(i)), other_bytes(i)) << other_file(i);
    EXPECT_TRUE(side_files("closed/f.dat").empty());
}

// A signal sent to the whole process from a thread of its own, `ms`
// milliseconds after it starts: the thread takes none of the signals that
// end a run, so that they come to the main thread wherever it is.
struct DelayedSignal {
    int sig, ms;
};

void *send_later(void *arg) {
    const DelayedSignal *d = (const DelayedSignal *)arg;
    struct timespec left = {d->ms / 1000, (long)(d->ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    kill(getpid(), d->sig);
    return nullptr;
}

bool signal_later(DelayedSignal *d) {
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &was);
    pthread_t t;
    const bool made = pthread_create(&t, nullptr, send_later, d) == 0;
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    return made;
}

// A child saving a large file in place (over and over, so that it is always
// inside the save), ended by SIGTERM or SIGINT at a ladder of delays from
// before its open: whatever the delay hits (the open, a write, a seek, the
// put-back of a write cut short), the handler leaves the old bytes whole,
// and no side file.
TEST(PlatformSideFile, ASignalAtAnyPointOfAnInPlaceSaveLeavesTheOldBytesWhole) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    std::string old(8 << 20, '\0');
    for (size_t i = 0; i < old.size(); ++i) old[i] = (char)('a' + i % 23);
    const int delays_ms[] = {0, 1, 2, 4, 8, 16, 32, 64};
    for (const int sig : {SIGTERM, SIGINT}) {
        for (const int delay : delays_ms) {
            const std::string what = std::string(strsignal(sig)) + " after " + std::to_string(delay) + " ms";
            if (path_exists("closed")) chmod("closed", 0755);
            remove_path("closed");
            ASSERT_TRUE(write_file("closed/f.dat", old)) << what;
            ASSERT_EQ(chmod("closed/f.dat", 0666), 0) << what;
            ASSERT_EQ(chmod("closed", 0555), 0) << what;
            const BoundedRun r = run_as_nobody([sig, delay] {
                end_on_signals();
                const std::string chunk(64 << 10, 'N');
                DelayedSignal d = {sig, delay};
                if (!signal_later(&d)) return std::string("no thread");
                FILE *f = platform_side_open("closed/f.dat", ".~new", "wb", 1);
                if (f == nullptr) return std::string("not opened: ") + std::strerror(errno);
                for (;;) {
                    std::rewind(f);
                    for (int i = 0; i < 192; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);  // 12 MiB
                }
            });
            chmod("closed", 0755);
            if (r.text == "not nobody") GTEST_SKIP() << "the write cannot be made as the user nobody here";
            EXPECT_EQ(r.exit_code, 128 + sig) << what << ": the saver did not end on the signal: " << r.text
                                              << " (signal " << r.signal << ")" << r.stderr_text;
            const std::string now = read_file("closed/f.dat");
            EXPECT_TRUE(now == old) << what << ": the old bytes are not whole (" << now.size() << " bytes)";
            EXPECT_TRUE(side_files("closed/f.dat").empty()) << what;
        }
    }
}

// ---- Links that name nothing ----------------------------------------------------------------

// An output whose name is a link that names nothing is made where the link
// points, relative to the link's own folder or absolute, through a chain of
// links too, and the link stays; no side file is left on either side. A
// link into a folder that is missing, or links that name each other, make
// nothing and say why.
TEST(PlatformSideFile, ALinkThatNamesNothingHasTheFileMadeWhereItPoints) {
    TestPlace place;
    ASSERT_TRUE(make_dir("out"));
    ASSERT_TRUE(make_dir("links"));
    const std::string absolute = test_dir() + "/out/abs.dat";
    struct Case {
        const char *link;
        std::vector<std::string> chain;  // each link's text, the first at `link`
        const char *made;                // the file made, relative to the test's folder; null: none
        const char *cause;               // the failure's cause in words, when none is made
    } const cases[] = {
        {"links/rel.dat", {"../out/rel.dat"}, "out/rel.dat", nullptr},
        {"links/abs.dat", {absolute}, "out/abs.dat", nullptr},
        {"links/chain.dat", {"chain2.dat", "../out/chain.dat"}, "out/chain.dat", nullptr},
        {"here.dat", {"out/here.dat"}, "out/here.dat", nullptr},
        {"links/gone.dat", {"../missing/gone.dat"}, nullptr, "it is a link into a folder that is missing"},
        {"links/loop.dat", {"loop2.dat", "loop.dat"}, nullptr, "Too many levels of symbolic links"},
        {"links/self.dat", {"self.dat"}, nullptr, "Too many levels of symbolic links"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.link);
        // The chain: the first link at `link`, each next one in the folder
        // the one before points into.
        std::string at = k.link;
        for (const std::string &to : k.chain) {
            ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0) << at;
            if (&to == &k.chain.back()) break;
            const std::string folder = at.substr(0, at.rfind('/') + 1);
            at = to[0] == '/' ? to : folder + to;
        }
        errno = 0;
        FILE *f = platform_side_open(k.link, ".part", "wb", 0);
        if (k.made == nullptr) {
            EXPECT_EQ(f, nullptr);
            EXPECT_STREQ(platform_file_cause(errno), k.cause);
            if (f) platform_side_close(f, 0);
        } else {
            ASSERT_NE(f, nullptr) << std::strerror(errno);
            EXPECT_FALSE(path_exists(k.made)) << "the name appears only at the close";
            std::fputs("picture", f);
            EXPECT_EQ(platform_side_close(f, 1), 0);
            EXPECT_EQ(read_file(k.made), "picture");
            EXPECT_EQ(read_file(k.link), "picture") << "the link names the file";
            EXPECT_TRUE(side_files(k.made, ".part").empty());
        }
        struct stat st;
        ASSERT_EQ(lstat(k.link, &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
        EXPECT_TRUE(side_files(k.link, ".part").empty());
    }
    EXPECT_FALSE(path_exists("missing"));
}

}  // namespace

namespace {

// A save reaches the disk before it takes the file's name (the file is
// flushed, then put in place, then its folder flushed); a flush that fails
// is a write that failed. A file written in place is flushed once it is cut
// to its length, and one whose flush fails gets its old bytes back. An
// output (a screenshot, a sound dump) is put in place without a flush. The
// flushes are failed through the test switch: the file's (the first), its
// folder's (the second), or neither. A side file that cannot be made
// (EACCES at its create, the second open) has the file written in place.
TEST(PlatformSideFile, ASaveIsFlushedBeforeItTakesItsNameAndAFailedFlushKeepsTheOldFile) {
    TestPlace place;
    struct Case {
        const char *what;
        int flags;
        bool in_place;      // the side file's create is refused
        long failing;       // the flush that fails, counted from 1; 0 none
        long flushes;       // flushes asked for
        const char *bytes;  // what the file holds afterwards
        int closed;         // the close's result
        const char *line;   // what standard error says ("" nothing)
        long unwritten = 0; // the write that fails with ENOSPC, counted from 1; 0 none
    } const cases[] = {
        // The stream's buffer, then the file, then its folder.
        {"a save", 0, false, 0, 3, "new", 0, ""},
        {"a save whose stream's flush fails", 0, false, 1, 1, "old", EOF,
         "do2: could not write f.dat; it is left as it was: Input/output error\n"},
        {"a save whose flush fails", 0, false, 2, 2, "old", EOF,
         "do2: could not write f.dat; it is left as it was: Input/output error\n"},
        {"a save whose folder's flush fails", 0, false, 3, 3, "new", PLATFORM_SIDE_UNFLUSHED,
         "do2: f.dat is written, but its folder could not be flushed, so it may not outlast a power loss: "
         "Input/output error\n"},
        {"a save that may be written in place", PLATFORM_SIDE_IN_PLACE, false, 1, 1, "old", EOF,
         "do2: could not write f.dat; it is left as it was: Input/output error\n"},
        // The file once it is cut to its length; its name stays.
        {"a save written in place", PLATFORM_SIDE_IN_PLACE, true, 0, 1, "new", 0, ""},
        {"a save written in place whose flush fails", PLATFORM_SIDE_IN_PLACE, true, 1, 1, "old", EOF,
         "do2: could not write f.dat; it is left as it was: Input/output error\n"},
        // Its old bytes' write (the second, after the new bytes') fails too:
        // the line keeps both causes, each its own.
        {"a save written in place whose flush fails and whose old bytes cannot be put back", PLATFORM_SIDE_IN_PLACE,
         true, 1, 1, "new", EOF,
         "do2: could not write f.dat (Input/output error), and its old bytes could not be put back: No space left on "
         "device\n",
         2},
        {"an output", PLATFORM_SIDE_OUTPUT, false, 1, 0, "new", 0, ""},
    };
    for (const Case &k : cases) {
        platform_file_forget_reports();
        ASSERT_TRUE(write_file("f.dat", "old"));
        platform_fault_clear();
        platform_fault_arm(PLATFORM_CALL_FLUSH, k.failing, k.failing > 0 ? 1 : 0, EIO);
        if (k.in_place) platform_fault_arm(PLATFORM_CALL_OPEN, 2, 1, EACCES);
        if (k.unwritten > 0) platform_fault_arm(PLATFORM_CALL_WRITE, k.unwritten, 1, ENOSPC);
        FILE *f = platform_side_open("f.dat", ".~new", "wb", k.flags);
        ASSERT_NE(f, nullptr) << k.what;
        EXPECT_EQ(platform_fault_count(PLATFORM_CALL_OPEN), k.in_place ? 3 : 2) << k.what;
        ASSERT_EQ(std::fputs("new", f), 1) << k.what;
        testing::internal::CaptureStderr();
        errno = 0;
        const int closed = platform_side_close(f, 1);
        const int error = errno;
        const std::string said = testing::internal::GetCapturedStderr();
        const long flushes = platform_fault_count(PLATFORM_CALL_FLUSH);
        platform_fault_clear();
        EXPECT_EQ(read_file("f.dat"), k.bytes) << k.what;
        EXPECT_EQ(closed, k.closed) << k.what;
        if (k.closed != 0) {
            EXPECT_EQ(error, EIO) << k.what;
        }
        EXPECT_EQ(said, k.line) << k.what;
        EXPECT_EQ(flushes, k.flushes) << k.what;
        EXPECT_TRUE(side_files("f.dat").empty()) << k.what;
    }
}

// The game's own saves (a program's create and close of HI.TAB through the
// DOS layer) are flushed the same way: one whose flush fails keeps the
// user's table and says so.
TEST(PlatformSideFile, AGuestSaveWhoseFlushFailsKeepsTheUsersFile) {
    TestPlace place;
    ASSERT_TRUE(make_dir("game"));
    for (const bool failing : {false, true}) {
        platform_file_forget_reports();
        ASSERT_TRUE(write_file("game/HI.TAB", "5000 4000 3000 2000 1000"));
        platform_fault_clear();
        if (failing) platform_fault_arm(PLATFORM_CALL_FLUSH, 1, -1, EIO);
        FILE *f = dos_create_file("game/HI.TAB", "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fputs("9000 5000 4000 3000 2000", f), 1);
        testing::internal::CaptureStderr();
        const int closed = dos_close_file(f);
        const std::string said = testing::internal::GetCapturedStderr();
        const long flushes = platform_fault_count(PLATFORM_CALL_FLUSH);
        platform_fault_clear();
        if (failing) {
            EXPECT_EQ(closed, EOF);
            EXPECT_EQ(read_file("game/HI.TAB"), "5000 4000 3000 2000 1000");
            EXPECT_EQ(said, "do2: could not write game/HI.TAB; it is left as it was: Input/output error\n");
        } else {
            EXPECT_EQ(closed, 0);
            EXPECT_EQ(read_file("game/HI.TAB"), "9000 5000 4000 3000 2000");
            EXPECT_EQ(said, "");
            EXPECT_EQ(flushes, 3);
        }
        EXPECT_TRUE(side_files("game/HI.TAB").empty());
    }
}

// The side file of g_made_path found at its making, before it is given any
// bit: its bits kept in g_made_bits, or, where g_made_as is set, given those
// bits, as a file system that makes every file so would.
std::string g_made_path;
mode_t g_made_bits, g_made_as;
int g_made_count;
void look_at_the_side_file(const char *point) {
    if (std::strcmp(point, "side file made") != 0) return;
    const std::vector<std::string> sides = side_files(g_made_path, g_made_path.find(".ini") != std::string::npos ? ".tmp" : ".~new");
    if (sides.size() != 1) return;
    ++g_made_count;
    if (g_made_as != 0) chmod(sides[0].c_str(), g_made_as);
    g_made_bits = mode_of(sides[0].c_str());
}

// A save's side file is made with no bit that the file it replaces lacks
// (the file's owner bits alone, less the umask), so that no one whom the
// file keeps out can open the new one before it has the file's bits; a
// new file is made as any new file. Afterwards the file has its bits.
TEST(PlatformSideFile, ASideFileIsMadeWithNoBitTheFileLacks) {
    TestPlace place;
    ASSERT_TRUE(make_dir("game"));
    struct Case {
        const char *what;
        const char *path;
        bool guest;        // saved through the DOS layer, as a program saves it
        mode_t mode;       // the file's bits; 0 with `fresh`
        bool fresh;        // no file stands there yet
        bool root_only;    // a file its owner may not write, which only root saves
        mode_t made;       // the side file's bits at its making
    } const cases[] = {
        {"a file of 600", "f.dat", false, 0600, false, false, 0600},
        {"a guest's HI.TAB of 640", "game/HI.TAB", true, 0640, false, false, 0600},
        {"a file of 4755", "f.dat", false, 04755, false, false, 0700},
        {"a file of 0244", "f.dat", false, 0244, false, false, 0200},
        {"a guest's HI.TAB of 444", "game/HI.TAB", true, 0444, false, true, 0400},
        {"a file of 0000", "f.dat", false, 0, false, true, 0},
        {"a new file", "new.dat", false, 0, true, false, 0644},
    };
    const mode_t was = umask(022);
    g_platform_file_stop = look_at_the_side_file;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.root_only && geteuid() != 0) continue;
        platform_file_forget_reports();
        unlink(k.path);
        if (!k.fresh) {
            ASSERT_TRUE(write_file(k.path, "old"));
            ASSERT_EQ(chmod(k.path, k.mode), 0);
        }
        g_made_path = k.path;
        g_made_bits = 07777;
        g_made_as = 0;
        g_made_count = 0;
        testing::internal::CaptureStderr();
        FILE *f = k.guest ? dos_create_file(k.path, "wb") : platform_side_open(k.path, ".~new", "wb", 0);
        int closed = EOF;
        if (f != nullptr) {
            std::fputs("new", f);
            closed = k.guest ? dos_close_file(f) : platform_side_close(f, 1);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(g_made_count, 1);
        EXPECT_EQ(g_made_bits, k.made);
        if (!k.fresh) {
            EXPECT_EQ(g_made_bits & ~k.mode, 0u) << "a bit the file lacked";
        }
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(read_file(k.path), "new");
        EXPECT_EQ(mode_of(k.path), k.fresh ? 0644 : k.mode);
    }
    g_platform_file_stop = nullptr;
    umask(was);
}

// A save whose side file cannot be given the file's permission bits (made
// with the file's owner bits, less the umask, 022 here) never leaves the
// file more open than its user made it: where the side file holds a bit
// the file lacked (a file system that makes every file 644, played here)
// it is removed and the save fails with the save's own line, the file kept
// with its bytes and bits; where it holds fewer the save goes on and the
// bits lost are said once, however often the file is saved.
TEST(PlatformSideFile, ASaveWhoseBitsCannotBeGivenNeverLeavesTheFileMoreOpen) {
    TestPlace place;
    ASSERT_TRUE(make_dir("game"));
    struct Case {
        const char *what;
        const char *path;
        bool guest;       // saved through the DOS layer, as a program saves it
        mode_t mode;      // the file's bits before
        bool look_fails;  // the look at the side file's bits fails too
        mode_t made_as;   // the bits the file system gives every new file; 0: those asked for
        bool root_only;   // a file its owner may not write, which only root saves
        bool saved;
        mode_t after;     // the file's bits after
        const char *line; // standard error over both saves ("" nothing)
    } const cases[] = {
        {"a guest's HI.TAB of 640", "game/HI.TAB", true, 0640, false, 0, false, true, 0600,
         "do2: game/HI.TAB is saved without its permission bits 0040: Operation not permitted\n"},
        {"a file of 600", "f.dat", false, 0600, false, 0, false, true, 0600, ""},
        {"a file of 644 whose side file cannot be looked at", "f.dat", false, 0644, true, 0, false, false, 0644, ""},
        {"a guest's HI.TAB of 755", "game/HI.TAB", true, 0755, false, 0, false, true, 0700,
         "do2: game/HI.TAB is saved without its permission bits 0055: Operation not permitted\n"},
        {"a file of 4644", "f.dat", false, 04644, false, 0, false, true, 0600,
         "do2: f.dat is saved without its permission bits 4044: Operation not permitted\n"},
        // The owner has fewer bits than a new file gets.
        {"a file of 444, saved as root", "f.dat", false, 0444, false, 0, true, true, 0400,
         "do2: f.dat is saved without its permission bits 0044: Operation not permitted\n"},
        {"a file of 444 on a file system that makes every file 644", "f.dat", false, 0444, false, 0644, true, false,
         0444, ""},
        {"a guest's HI.TAB of 0244 on a file system that makes every file 644", "game/HI.TAB", true, 0244, false,
         0644, false, false, 0244, "do2: could not write game/HI.TAB; it is left as it was: Operation not permitted\n"},
    };
    const mode_t was = umask(022);
    g_platform_file_stop = look_at_the_side_file;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.root_only && geteuid() != 0) continue;
        platform_file_forget_reports();
        g_made_path = k.path;
        g_made_as = k.made_as;
        std::string said;
        for (int save = 0; save < 2; ++save) {
            ASSERT_TRUE(write_file(k.path, "old"));
            ASSERT_EQ(chmod(k.path, k.mode), 0);
            platform_fault_clear();
            platform_fault_arm(PLATFORM_CALL_MODE, 1, -1, EPERM);
            // The open's looks at the file, then the one at the side file.
            if (k.look_fails) platform_fault_arm(PLATFORM_CALL_STAT, 3, 1, EIO);
            testing::internal::CaptureStderr();
            errno = 0;
            FILE *f = k.guest ? dos_create_file(k.path, "wb") : platform_side_open(k.path, ".~new", "wb", 0);
            const int error = errno;
            int closed = EOF;
            if (f != nullptr) {
                std::fputs("new", f);
                closed = k.guest ? dos_close_file(f) : platform_side_close(f, 1);
            }
            said += testing::internal::GetCapturedStderr();
            platform_fault_clear();
            EXPECT_EQ(f != nullptr, k.saved) << save;
            EXPECT_EQ(closed, k.saved ? 0 : EOF) << save;
            if (!k.saved) {
                EXPECT_EQ(error, EPERM) << save << ": the cause is the one the bits were refused for";
            }
            EXPECT_EQ(mode_of(k.path), k.after) << save;
            // Given its read bit back to be read, as its user would.
            chmod(k.path, k.after | 0400);
            EXPECT_EQ(read_file(k.path), k.saved ? "new" : "old") << save;
            EXPECT_TRUE(side_files(k.path).empty()) << save;
        }
        EXPECT_EQ(said, k.line);
    }
    g_platform_file_stop = nullptr;
    umask(was);
}

// A save gives the new file the old file's group and its access control
// list, so that a group that shares the file keeps it and a list keeps
// letting in whom it let in and no one else; a list the side file took
// from its folder's default list, where the file has none, is taken off.
// Where the group cannot be given, its bits are left out and said as lost,
// with the group (G in the lines); a file whose group is the saver's own
// loses nothing then, while one whose side file cannot be looked at after
// the group call counts as of another group. Where the list cannot be read
// or given, or the one taken from the folder cannot be taken off, the save
// fails with its own line and the file is left as it was, list and all; on
// a file system that keeps no lists, every save is whole. The game's saves
// (a program's HI.TAB) through the DOS layer, the others through the layer
// itself.
TEST(PlatformSideFile, ASaveKeepsTheFilesGroupAndAccessList) {
    TestPlace place;
    const gid_t other = other_group();
    enum List { kNoList, kList, kFolderDefault };
    struct Case {
        const char *what;
        bool guest;
        bool other_group;  // the file's group is another than the saver's
        List list;
        mode_t mode;       // the file's bits (without a list)
        int kind;          // the kind of call that fails; -1 none
        long nth;
        bool saved;
        mode_t after;      // the file's bits after
        bool group_kept;
        const char *line;  // standard error
        long look = 0;     // the look (stat call) that fails as well, or 0
        long times = 1;    // how many calls of `kind` fail (-1 every one)
        int cause = EPERM; // with which cause
    } const cases[] = {
        {"a HI.TAB of 660 of another group", true, true, kNoList, 0660, -1, 0, true, 0660, true, ""},
        {"a HI.TAB of 660 of another group that cannot be given", true, true, kNoList, 0660, PLATFORM_CALL_GROUP, 1,
         true, 0600, false,
         "do2: F/HI.TAB is saved without its permission bits 0060 or its group G: Operation not permitted\n"},
        {"a file of 600 of another group that cannot be given", false, true, kNoList, 0600, PLATFORM_CALL_GROUP, 1,
         true, 0600, false, "do2: F/f.dat is saved without its group G: Operation not permitted\n"},
        {"a HI.TAB of 660 of the saver's own group whose group call fails", true, false, kNoList, 0660,
         PLATFORM_CALL_GROUP, 1, true, 0660, true, ""},
        // The open's looks at the file, then the one at the side file.
        {"a file of 660 of another group whose group call and the look after it fail", false, true, kNoList, 0660,
         PLATFORM_CALL_GROUP, 1, true, 0600, false,
         "do2: F/f.dat is saved without its permission bits 0060 or its group G: Operation not permitted\n", 3},
        {"a HI.TAB of 640 on a file system that keeps no lists", true, false, kNoList, 0640, PLATFORM_CALL_ACL, 1, true,
         0640, true, "", 0, -1, EOPNOTSUPP},
        // A change of group clears the set-ID bits: the bits come after it.
        {"a file of 4755 of another group", false, true, kNoList, 04755, -1, 0, true, 04755, true, ""},
        {"a file of 2770 of another group that cannot be given", false, true, kNoList, 02770, PLATFORM_CALL_GROUP, 1,
         true, 0700, false,
         "do2: F/f.dat is saved without its permission bits 2070 or its group G: Operation not permitted\n"},
        {"a HI.TAB with a list", true, false, kList, 0, -1, 0, true, 0660, true, ""},
        {"a HI.TAB with a list that cannot be read", true, false, kList, 0, PLATFORM_CALL_ACL, 1, false, 0660, true,
         "do2: could not write F/HI.TAB; it is left as it was: cannot keep its ACL: Operation not permitted\n"},
        {"a file with a list that cannot be given", false, false, kList, 0, PLATFORM_CALL_ACL, 2, false, 0660, true,
         ""},
        {"a file with a list, of another group that cannot be given", false, true, kList, 0, PLATFORM_CALL_GROUP, 1,
         true, 0600, false,
         "do2: F/f.dat is saved without its permission bits 0060 or its group G: Operation not permitted\n"},
        {"a HI.TAB without a list in a folder with a default list", true, false, kFolderDefault, 0640, -1, 0, true,
         0640, true, ""},
        {"a file without a list whose side file's list cannot be taken off", false, false, kFolderDefault, 0640,
         PLATFORM_CALL_ACL, 2, false, 0640, true, ""},
    };
    const mode_t was = umask(022);
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        const Case &k = cases[i];
        SCOPED_TRACE(k.what);
        if (k.other_group && other == (gid_t)-1) {
            std::printf("skipped: the saver is in no second group here\n");
            continue;
        }
        platform_file_forget_reports();
        const std::string folder = "case" + std::to_string(i);
        const std::string path = folder + (k.guest ? "/HI.TAB" : "/f.dat");
        ASSERT_TRUE(write_file(path, "old"));
        if (k.list == kList) {
            ASSERT_EQ(chmod(path.c_str(), 0600), 0);
            const int e = acl_set(path, acl_letting_in(65534));
            if (e == ENOTSUP) GTEST_SKIP() << "this file system keeps no access control lists";
            ASSERT_EQ(e, 0) << std::strerror(e);
        } else {
            ASSERT_EQ(chmod(path.c_str(), k.mode), 0);
        }
        if (k.list == kFolderDefault) {
            const int e = acl_set(folder, acl_letting_in(65534, 7), true);
            if (e == ENOTSUP) GTEST_SKIP() << "this file system keeps no access control lists";
            ASSERT_EQ(e, 0) << std::strerror(e);
        }
        const gid_t group = k.other_group ? other : group_of(path);
        if (k.other_group) {
            ASSERT_EQ(chown(path.c_str(), (uid_t)-1, other), 0) << std::strerror(errno);
        }
        // A change of group clears the set-ID bits: given again.
        if (k.list != kList) { ASSERT_EQ(chmod(path.c_str(), k.mode), 0); }
        const std::string list = acl_get(path);
        const mode_t before = mode_of(path.c_str());
        platform_fault_clear();
        if (k.kind >= 0) platform_fault_arm(k.kind, k.nth, k.times, k.cause);
        if (k.look > 0) platform_fault_arm(PLATFORM_CALL_STAT, k.look, 1, EIO);
        testing::internal::CaptureStderr();
        errno = 0;
        FILE *f = k.guest ? dos_create_file(path.c_str(), "wb") : platform_side_open(path.c_str(), ".~new", "wb", 0);
        const int error = errno;
        int closed = EOF;
        if (f != nullptr) {
            std::fputs("new", f);
            closed = k.guest ? dos_close_file(f) : platform_side_close(f, 1);
        }
        std::string said = testing::internal::GetCapturedStderr();
        platform_fault_clear();
        const std::string named = folder + "/";
        for (size_t at; (at = said.find(named)) != std::string::npos;) said.replace(at, named.size(), "F/");
        const std::string other_named = " its group " + group_name(other) + ":";
        for (size_t at; other != (gid_t)-1 && (at = said.find(other_named)) != std::string::npos;)
            said.replace(at, other_named.size(), " its group G:");
        EXPECT_EQ(said, k.line);
        EXPECT_EQ(closed, k.saved ? 0 : EOF);
        if (!k.saved) {
            EXPECT_EQ(error, PLATFORM_ACL_UNCARRIED);
            EXPECT_EQ(mode_of(path.c_str()), before);
        }
        EXPECT_EQ(read_file(path), k.saved ? "new" : "old");
        EXPECT_EQ(mode_of(path.c_str()), k.after);
        EXPECT_EQ(group_of(path) == group, k.group_kept);
        if (!k.group_kept) {
            EXPECT_EQ(group_of(path), getegid());
        }
        // The list as it was, or none where the file had none; where the
        // group was left out, the mask lets no one in.
        const bool group_lost = k.saved && !k.group_kept;
        EXPECT_EQ(acl_get(path) == list, !(group_lost && k.list == kList));
        if (group_lost && k.list == kList) {
            EXPECT_EQ(acl_get(path), acl_letting_in(65534, 0));
        }
        EXPECT_EQ(acl_get(path).empty(), k.list != kList);
        EXPECT_TRUE(side_files(path).empty());
    }
    umask(was);
}

// The lines of a text, sorted: lines whose order a folder's listing sets.
std::vector<std::string> sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string removed_line(const std::string &path) { return "do2: removed " + path + ", the leftover of a cut save"; }
std::string probe_removed_line(const std::string &path) {
    return "do2: removed " + path + ", the probe of whether its folder takes a new file, which a stopped process left";
}

// The kinds of entry planted beside a save or a probe.
enum Planted { kPlantedFile, kPlantedHardLink, kPlantedLink, kPlantedFolder };

struct PlantedEntry {
    std::string entry;
    Planted kind;
    bool removed;
};

// Plants each entry in folder (a hard link and a link to its NOTES.TXT, the
// user's file) and adds the line of each one to be removed to named (as
// `line` words it), which comes back sorted.
void plant_all(const std::string &folder, const std::vector<PlantedEntry> &entries, std::vector<std::string> *named,
               std::string (*line)(const std::string &) = removed_line) {
    const std::string users = folder + "/NOTES.TXT";
    for (const PlantedEntry &c : entries) {
        const std::string path = folder + "/" + c.entry;
        if (c.kind == kPlantedFile) { ASSERT_TRUE(write_file(path, "left")); }
        if (c.kind == kPlantedHardLink) { ASSERT_EQ(link(users.c_str(), path.c_str()), 0) << path; }
        if (c.kind == kPlantedLink) { ASSERT_EQ(symlink("NOTES.TXT", path.c_str()), 0) << path; }
        if (c.kind == kPlantedFolder) { ASSERT_TRUE(make_dir(path)); }
        if (c.removed) named->push_back(line(path));
    }
    std::sort(named->begin(), named->end());
}

// Each entry gone when it was to be removed, else there; the user's file
// that the hard links shared as it was.
void expect_planted_left(const std::string &folder, const std::vector<PlantedEntry> &entries) {
    for (const PlantedEntry &c : entries) {
        struct stat st;
        EXPECT_EQ(lstat((folder + "/" + c.entry).c_str(), &st) != 0, c.removed) << c.entry;
    }
    EXPECT_EQ(read_file(folder + "/NOTES.TXT"), "the user's notes");
}

// A guest's save of a file through the DOS layer removes what cut saves of
// that file left beside it (a regular file named as its side file, of a
// process that no longer runs; a hard link so named is such a file, and the
// user's file it shares stays under its own name), and names each one once
// on standard error, as a start's look does. Every other entry stays and
// goes unsaid.
TEST(PlatformSideFile, AGuestSaveNamesEachLeftoverItRemoves) {
    TestPlace place;
    ASSERT_TRUE(write_file("game/HI.TAB", "old table"));
    ASSERT_TRUE(write_file("game/NOTES.TXT", "the user's notes"));
    const std::string dead = std::to_string(ended_process()), own = std::to_string(getpid());
    const std::vector<PlantedEntry> cases = {
        {"HI.TAB.~new." + dead + ".0", kPlantedFile, true},
        {"HI.TAB.~new." + dead + ".1", kPlantedHardLink, true},
        {"HI.TAB.~new." + own + ".5", kPlantedFile, false},  // a writer that runs
        {"HI.TAB.~new." + dead + ".2", kPlantedLink, false},
        {"HI.TAB.~new." + dead + ".3", kPlantedFolder, false},
        {"JM.REF.~new." + dead + ".0", kPlantedFile, false},  // another file's, swept by its own save
    };
    std::vector<std::string> named;
    plant_all("game", cases, &named);
    platform_file_forget_reports();
    testing::internal::CaptureStderr();
    FILE *f = dos_create_file("game/HI.TAB", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new table", f);
    const int closed = dos_close_file(f);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(read_file("game/HI.TAB"), "new table");
    EXPECT_EQ(sorted_lines(said), named) << said;
    expect_planted_left("game", cases);
}

// A guest's save of game/HI.TAB, and a probe of game: what sweeps game.
void save_table() {
    FILE *f = dos_create_file("game/HI.TAB", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new table", f);
    EXPECT_EQ(dos_close_file(f), 0);
}
void probe_game() { EXPECT_EQ(platform_folder_writable("game"), 1); }

// The places of the looks (the stat kind) that `save` makes, and how many.
std::vector<const void *> looks_of(void (*save)()) {
    std::vector<const void *> sites(4096);
    platform_fault_clear();
    platform_fault_trace(PLATFORM_CALL_STAT, sites.data(), (long)sites.size());
    save();
    platform_fault_trace(PLATFORM_CALL_STAT, nullptr, 0);
    sites.resize((size_t)std::min(platform_fault_count(PLATFORM_CALL_STAT), (long)sites.size()));
    platform_fault_clear();
    return sites;
}

// A cut save's leftover (a probe's too) whose entry cannot be looked at, as
// on a disk that was not checked after a power loss, is not taken for
// anything: it stays, the save or probe goes on, and it is said once, with
// its path and the cause (with the check that the file system needs),
// however many sweeps meet it. Once it can be looked at, the next sweep
// removes it.
TEST(PlatformSideFile, ALeftoverThatCannotBeLookedAtStaysAndIsSaidOnce) {
    struct Case {
        const char *what;
        void (*save)();
        const char *stem;  // the leftover's name before ".<pid>.<n>"
        const char *left;  // the words that name it
    } const cases[] = {
        {"the game's save of its table", save_table, "HI.TAB.~new", "the leftover of a cut save"},
        {"a probe of the folder", probe_game, ".do2-probe",
         "the probe of whether its folder takes a new file, which a stopped process left"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        ASSERT_TRUE(write_file("game/HI.TAB", "old table"));
        const std::string cut = std::string("game/") + k.stem + "." + std::to_string(ended_process()) + ".0";
        platform_file_forget_reports();
        // The sweep's look at the leftover: the one look that a save with
        // the leftover beside it makes and one without does not (both
        // traced from one place, as the places take in their callers).
        std::vector<const void *> looks[2];
        testing::internal::CaptureStderr();
        for (int run = 0; run < 2; ++run) {
            if (run == 0) { ASSERT_TRUE(write_file(cut, "left")); }
            looks[run] = looks_of(k.save);
        }
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(path_exists(cut));
        const std::vector<const void *> &with = looks[0], &without = looks[1];
        ASSERT_EQ(with.size(), without.size() + 1);
        const long nth = std::mismatch(without.begin(), without.end(), with.begin()).first - without.begin() + 1;
        platform_file_forget_reports();
        ASSERT_TRUE(write_file(cut, "left"));
        testing::internal::CaptureStderr();
        for (int sweep = 0; sweep < 2; ++sweep) {
            platform_fault_clear();
            platform_fault_arm(PLATFORM_CALL_STAT, nth, 1, EUCLEAN);
            k.save();
            EXPECT_EQ(platform_fault_count(PLATFORM_CALL_STAT), (long)with.size()) << sweep;
        }
        platform_fault_clear();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "do2: cannot look at " + cut + ", " + k.left + "; it stays: " + std::strerror(EUCLEAN) +
                            "; check the file system\n");
        EXPECT_EQ(read_file(cut), "left");
        testing::internal::CaptureStderr();
        k.save();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "do2: removed " + cut + ", " + k.left + "\n");
        EXPECT_FALSE(path_exists(cut));
        EXPECT_EQ(read_file("game/HI.TAB"), k.save == save_table ? "new table" : "old table");
    }
}

// The stop hook's record of this process's probes in "d", listed while the
// probe exists.
std::vector<std::string> g_probe_seen;
void list_at_probe(const char *point) {
    if (std::strcmp(point, "probe made") == 0) g_probe_seen = side_files("d/.do2-probe", "." + std::to_string(getpid()));
}
void kill_at_probe(const char *point) {
    if (std::strcmp(point, "probe made") == 0) raise(SIGKILL);
}

// The write probe is named for its process, as a side file is
// (".do2-probe.<pid>.<n>", the first number free): one that a kill left
// between its create and its removal is removed by the next probe of its
// folder and named on standard error as a probe, not as a cut save. A live
// process's probe (this one's, the parent's), the probe's earlier form, a
// link, a folder and every other name stay.
TEST(PlatformFolderWritable, AProbeKilledBeforeItsRemovalGoesAtTheNextProbeAndIsNamed) {
    TestPlace place;
    ASSERT_TRUE(write_file("d/NOTES.TXT", "the user's notes"));
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_platform_file_stop = kill_at_probe;
        platform_folder_writable("d");
        _exit(3);  // not killed
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::string killed = ".do2-probe." + std::to_string(child) + ".0";
    ASSERT_TRUE(path_exists("d/" + killed));

    const std::string dead = std::to_string(ended_process()), own = std::to_string(getpid());
    const std::vector<PlantedEntry> cases = {
        {".do2-probe." + dead + ".1", kPlantedHardLink, true},
        {".do2-probe." + own + ".0", kPlantedFile, false},  // this process's: the probe takes the next number
        {".do2-probe." + std::to_string(getppid()) + ".0", kPlantedFile, false},
        {".do2-probe-Ab12Cd", kPlantedFile, false},
        {".do2-probe." + dead, kPlantedFile, false},
        {".do2-probe." + dead + ".2", kPlantedLink, false},
        {".do2-probe." + dead + ".3", kPlantedFolder, false},
        {"x.do2-probe." + dead + ".0", kPlantedFile, false},
        {".do2-probe.~new." + dead + ".0", kPlantedFile, false},
    };
    std::vector<std::string> named = {probe_removed_line("d/" + killed)};
    plant_all("d", cases, &named, probe_removed_line);
    g_probe_seen.clear();
    g_platform_file_stop = list_at_probe;
    testing::internal::CaptureStderr();
    const int writable = platform_folder_writable("d");
    const std::string said = testing::internal::GetCapturedStderr();
    g_platform_file_stop = nullptr;
    EXPECT_EQ(writable, 1);
    EXPECT_EQ(sorted_lines(said), named) << said;
    const std::vector<std::string> own_probes = {"d/.do2-probe." + own + ".0", "d/.do2-probe." + own + ".1"};
    EXPECT_EQ(g_probe_seen, own_probes) << "the probe was not named for its process";
    EXPECT_FALSE(path_exists("d/" + killed));
    EXPECT_FALSE(path_exists("d/.do2-probe." + own + ".1"));
    expect_planted_left("d", cases);
}

// The probes' removals to fail: the next `times` of them (-1: every one),
// with EIO, or with ENOENT after the probe is removed, as where another
// process removed it first.
int g_probe_removals_failing, g_probe_removal_error = EIO;
int probe_remove_failing(const char *path) {
    if (g_probe_removals_failing == 0) return unlink(path);
    if (g_probe_removals_failing > 0) --g_probe_removals_failing;
    if (g_probe_removal_error == ENOENT) unlink(path);
    errno = g_probe_removal_error;
    return -1;
}

// A probe that cannot be removed stays in the folder (this process's own,
// no sweep takes it while the process runs) and is named once on standard
// error with its path and the cause: each look that leaves one names its
// own, and the folder is still found writable. One that another process
// removed first is gone, as it should be: nothing is said. However many
// things the run named before, a new one is named, and none of those again.
TEST(PlatformFolderWritable, AProbeThatCannotBeRemovedIsNamedOnceWithItsCause) {
    struct Case {
        const char *what;
        int failing;    // removals that fail
        int error;      // with this cause
        int left;       // probes left, one per look
        int named = 0;  // other things named before in the run
    } const cases[] = {
        {"one removal failing", 1, EIO, 1},
        {"every removal failing", -1, EIO, 3},
        {"every probe removed first by another process", -1, ENOENT, 0},
        {"every removal failing, 3000 other things named before", -1, EIO, 3, 3000},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        ASSERT_TRUE(make_dir("d"));
        platform_file_forget_reports();
        for (int n = 0; n < k.named; ++n)
            ASSERT_EQ(platform_file_first_report(("named/" + std::to_string(n)).c_str()), 1) << n;
        g_platform_probe_remove = probe_remove_failing;
        g_probe_removals_failing = k.failing;
        g_probe_removal_error = k.error;
        testing::internal::CaptureStderr();
        for (int look = 0; look < 3; ++look) EXPECT_EQ(platform_folder_writable("d"), 1) << look;
        const std::string said = testing::internal::GetCapturedStderr();
        g_platform_probe_remove = unlink;
        g_probe_removals_failing = 0;
        g_probe_removal_error = EIO;
        std::string lines;
        for (int n = 0; n < k.left; ++n)
            lines += "do2: cannot remove d/.do2-probe." + std::to_string(getpid()) + "." + std::to_string(n) +
                     ", the probe of whether its folder takes a new file: Input/output error\n";
        EXPECT_EQ(said, lines);
        EXPECT_EQ(side_files("d/.do2-probe", "").size(), (size_t)k.left);
        for (int n = 0; n < k.named; ++n)
            EXPECT_EQ(platform_file_first_report(("named/" + std::to_string(n)).c_str()), 0) << n;
    }
}


// A damaged file system's cause (EUCLEAN, EBADMSG: one not checked after a
// power loss) is said with the check it needs by each line of the file
// layer: a save left as it was, a save whose folder could not be flushed, a
// save without the bits it could not keep, a probe that could not be
// removed.
TEST(PlatformSideFile, ADamagedFileSystemsCauseIsSaidWithItsCheck) {
    enum Kind { UNWRITTEN, UNFLUSHED, LOST_BITS, PROBE_LEFT };
    const struct Case {
        const char *what;
        Kind kind;
        std::string line;  // up to the cause
    } cases[] = {
        {"a save whose flush fails", UNWRITTEN, "do2: could not write f.dat; it is left as it was: "},
        {"a save whose folder's flush fails", UNFLUSHED,
         "do2: f.dat is written, but its folder could not be flushed, so it may not outlast a power loss: "},
        {"a save whose bits cannot be given", LOST_BITS, "do2: f.dat is saved without its permission bits 0040: "},
        {"a probe that cannot be removed", PROBE_LEFT,
         "do2: cannot remove d/.do2-probe." + std::to_string(getpid()) +
             ".0, the probe of whether its folder takes a new file: "},
    };
    const mode_t was = umask(022);
    for (const Case &k : cases)
        for (const int error : {EUCLEAN, EBADMSG}) {
            SCOPED_TRACE(std::string(k.what) + ": " + std::strerror(error));
            TestPlace place;
            platform_file_forget_reports();
            ASSERT_TRUE(write_file("f.dat", "old"));
            ASSERT_EQ(chmod("f.dat", 0640), 0);
            ASSERT_TRUE(make_dir("d"));
            platform_fault_clear();
            if (k.kind == UNWRITTEN) platform_fault_arm(PLATFORM_CALL_FLUSH, 1, 1, error);  // the stream's
            if (k.kind == UNFLUSHED) platform_fault_arm(PLATFORM_CALL_FLUSH, 3, 1, error);  // the folder's
            if (k.kind == LOST_BITS) platform_fault_arm(PLATFORM_CALL_MODE, 1, -1, error);
            testing::internal::CaptureStderr();
            if (k.kind == PROBE_LEFT) {
                g_platform_probe_remove = probe_remove_failing;
                g_probe_removals_failing = 1;
                g_probe_removal_error = error;
                platform_folder_writable("d");
                g_platform_probe_remove = unlink;
                g_probe_removals_failing = 0;
                g_probe_removal_error = EIO;
            } else {
                FILE *f = platform_side_open("f.dat", ".~new", "wb", PLATFORM_SIDE_SWEEP);
                if (f != nullptr) {
                    std::fputs("new", f);
                    platform_side_close(f, 1);
                }
            }
            platform_fault_clear();
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      k.line + std::strerror(error) + "; check the file system\n");
        }
    umask(was);
}

}  // namespace

// The spelling rule's bounds: the C1 controls (U+0080-U+009F, as UTF-8 C2
// 80 to C2 9F) and DEL are spelled, the first character past them (C2 A0,
// a no-break space) kept; so are the characters that set a line's
// direction (Unicode's Bidi_Control: U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069), the code points beside them kept; a
// backslash is spelled too, so that a name of the four characters "\x1b"
// reads apart from one holding the byte 1Bh; a three-byte form of a code
// point below U+0800 is overlong, no character, and each of its bytes
// spelled.
TEST(PlatformSpelled, TheControlsAndOverlongFormsEndWhereTheRuleSays) {
    struct Case {
        const char *what;
        std::string bytes, shown;
    } const cases[] = {
        {"the first C1 control", "a\xc2\x80z", "a\\xc2\\x80z"},
        {"the last C1 control", "a\xc2\x9fz", "a\\xc2\\x9fz"},
        {"the first character past them", "a\xc2\xa0z", "a\xc2\xa0z"},
        {"DEL", "a\x7fz", "a\\x7fz"},
        {"the code point before the embeddings", "a\xe2\x80\xa9z", "a\xe2\x80\xa9z"},
        {"the first embedding", "a\xe2\x80\xaaz", "a\\xe2\\x80\\xaaz"},
        {"the last override", "a\xe2\x80\xaez", "a\\xe2\\x80\\xaez"},
        {"the code point past the overrides", "a\xe2\x80\xafz", "a\xe2\x80\xafz"},
        {"the code point before the isolates", "a\xe2\x81\xa5z", "a\xe2\x81\xa5z"},
        {"the first isolate", "a\xe2\x81\xa6z", "a\\xe2\\x81\\xa6z"},
        {"the last isolate", "a\xe2\x81\xa9z", "a\\xe2\\x81\\xa9z"},
        {"the code point past the isolates", "a\xe2\x81\xaaz", "a\xe2\x81\xaaz"},
        {"the code point before the Arabic letter mark", "a\xd8\x9bz", "a\xd8\x9bz"},
        {"the Arabic letter mark U+061C", "a\xd8\x9cz", "a\\xd8\\x9cz"},
        {"the code point past the Arabic letter mark", "a\xd8\x9dz", "a\xd8\x9dz"},
        {"the code point before the marks", "a\xe2\x80\x8dz", "a\xe2\x80\x8dz"},
        {"the left-to-right mark U+200E", "a\xe2\x80\x8ez", "a\\xe2\\x80\\x8ez"},
        {"the right-to-left mark U+200F", "a\xe2\x80\x8fz", "a\\xe2\\x80\\x8fz"},
        {"the code point past the marks", "a\xe2\x80\x90z", "a\xe2\x80\x90z"},
        {"a backslash", "a\\z", "a\\x5cz"},
        {"the four characters \\x1b", "a\\x1bz", "a\\x5cx1bz"},
        {"the byte 1Bh", "a\x1bz", "a\\x1bz"},
        {"U+07FF in three bytes", "a\xe0\x9f\xbfz", "a\\xe0\\x9f\\xbfz"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        char out[64];
        EXPECT_EQ(std::string(platform_spelled(k.bytes.c_str(), out, sizeof out)), k.shown);
    }
}

// A text too long for the buffer it is spelled into is shortened by whole
// characters and whole spellings, "..." saying where, within the buffer: a
// line that quotes it never shows a cut character or a cut spelling, nor a
// shortened text as if it were whole.
TEST(PlatformSpelled, ATextLongerThanItsBufferIsShortenedWithDots) {
    struct Case {
        const char *what;
        std::string bytes;
        size_t size;
        std::string shown;
    } const cases[] = {
        {"characters of two bytes", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 10, "\xc3\xa9\xc3\xa9\xc3\xa9..."},
        {"spellings", "\x1b\x1b\x1b\x1b", 12, "\\x1b\\x1b..."},
        {"backslashes", "\\\\\\\\", 12, "\\x5c\\x5c..."},
        {"a character of four bytes at the cut", "ab\xf0\x9f\x98\x80z", 7, "ab..."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<char> out(k.size);
        EXPECT_EQ(std::string(platform_spelled(k.bytes.c_str(), out.data(), out.size())), k.shown);
    }
}

// A name (an archive's entry, a path) as a line shows it, from its bytes up to its length only: what
// lies after it in memory (the next bytes of the archive) is no part of a
// character the name ends in; a character of four bytes stays whole.
TEST(PlatformSpelled, ReadsTheTextUpToItsLengthOnly) {
    struct Case {
        const char *what;
        std::string bytes;  // the name and what follows it in memory
        size_t length;
        std::string shown;
    } const cases[] = {
        {"a euro sign cut at the name's end, its last byte after it", "AB\xe2\x82\xac", 4, "AB\\xe2\\x82"},
        {"a character of four bytes", "A\xf0\x9f\x98\x80Z", 6, "A\xf0\x9f\x98\x80Z"},
        {"a character of four bytes cut after three at the name's end", "A\xf0\x9f\x98\x80", 4,
         "A\\xf0\\x9f\\x98"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        char out[4 * 255 + 1];
        platform_spelled_bytes(k.bytes.data(), k.length, out, sizeof out);
        EXPECT_EQ(std::string(out), k.shown);
    }
}
