#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <unistd.h>
#include <vector>
#include <cerrno>
#if defined(__linux__)
#include <linux/magic.h>
#endif

#include "launcher/datadir.h"
#include "machine/platform_fault.h"
#include "machine/platform_read.h"
#include "tests/support/bounded_run.h"
#include "tests/support/host_files.h"

namespace {

const std::string kLongLower(70, 'q');

struct ExistsCase {
    const char *folder;
    std::string name;
    int expected;
};

TEST(Exists, ExactNameThenLowerCaseName) {
    TestPlace place;
    ASSERT_TRUE(write_file("d/EXACT.DAT", "x"));
    ASSERT_TRUE(write_file("d/lower.dat", "x"));
    ASSERT_TRUE(write_file("d/" + kLongLower, "x"));
    ASSERT_TRUE(write_file("d/" + std::string(63, 'm'), "x"));
    ASSERT_TRUE(write_file("d/" + std::string(64, 'n'), "x"));
    ASSERT_TRUE(make_dir("d/SUB"));
    const ExistsCase cases[] = {
        {"d", "EXACT.DAT", 1},
        {"d", "exact.dat", 0},  // only the name is lowered, never raised
        {"d", "LOWER.DAT", 1},
        {"d", "Lower.Dat", 1},
        {"d", "lower.dat", 1},
        {"d", "SUB", 1},  // a folder passes as well as a file
        {"d", "MISSING.DAT", 0},
        {"d", kLongLower, 1},
        {"d", std::string(70, 'Q'), 0},  // too long for the lowered retry
        {"d", std::string(63, 'M'), 1},  // the longest name that is lowered
        {"d", std::string(64, 'N'), 0},  // one character too long to be lowered
        {"d", std::string(64, 'n'), 1},  // though its exact name is found
        {"D", "EXACT.DAT", 0},           // the folder is never lowered
        {"nowhere", "EXACT.DAT", 0},
    };
    for (const ExistsCase &c : cases) EXPECT_EQ(exists(c.folder, c.name.c_str()), c.expected) << c.folder << "/" << c.name;
}

TEST(Exists, PrefixOfLongNameDoesNotCount) {
    TestPlace place;
    // A lowered retry must not stand in a shortened name for the long one.
    ASSERT_TRUE(write_file("d/" + std::string(63, 'q'), "x"));
    EXPECT_EQ(exists("d", std::string(70, 'Q').c_str()), 0);
}

const char *const kMarkers[] = {"DO2.EXE", "ST1.EXE", "ST63.EXE", "JEX2.DAT", "JEX2.FON", "STAGE1.DAT"};

struct ReadyCase {
    const char *what;
    bool lower_case;
    const char *left_out;  // a file of the complete set not written
    bool ready;
};

TEST(DataReady, SamplesMarkersAndUnpackedPrograms) {
    TestPlace place;
    const ReadyCase cases[] = {
        {"complete", false, nullptr, true},
        {"lower-case names", true, nullptr, true},
        {"no unpacked folder", false, "unpacked", false},
        {"no unpacked ST63", false, "unpacked/ST63.EXE", false},
        {"no unpacked ST1", false, "unpacked/ST1.EXE", false},
        {"no DO2.EXE", false, "DO2.EXE", false},
        {"no STAGE1.DAT", false, "STAGE1.DAT", false},
        {"no JEX2.FON", false, "JEX2.FON", false},
    };
    int n = 0;
    for (const ReadyCase &c : cases) {
        std::string dir = "ready" + std::to_string(n++);
        ASSERT_TRUE(make_dir(dir));
        std::vector<std::string> files(std::begin(kMarkers), std::end(kMarkers));
        files.push_back("unpacked/ST1.EXE");
        files.push_back("unpacked/ST63.EXE");
        for (std::string f : files) {
            if (c.left_out && (f == c.left_out || f.rfind(std::string(c.left_out) + "/", 0) == 0)) continue;
            if (c.lower_case)
                for (char &ch : f) ch = (char)std::tolower((unsigned char)ch);
            ASSERT_TRUE(write_file(dir + "/" + f, "x"));
        }
        EXPECT_EQ(do2_data_ready(dir.c_str()) != 0, c.ready) << c.what;
    }
    EXPECT_EQ(do2_data_ready(nullptr), 0);
    EXPECT_EQ(do2_data_ready(""), 0);
}

TEST(DataDir, CreatesWholeChainUnderHome) {
    TestPlace place;
    std::string home = test_dir() + "/fresh/home";
    setenv("HOME", home.c_str(), 1);
    char buf[1024];
    ASSERT_EQ(do2_data_dir(buf, sizeof buf), 0);
    std::string expected = home + "/Library/Application Support/VedAdoror2/game";
    EXPECT_EQ(std::string(buf), expected);
    EXPECT_TRUE(path_is_dir(expected));
    EXPECT_TRUE(path_is_dir(home + "/Library"));
    // A second call finds everything there and gives the same path.
    ASSERT_EQ(do2_data_dir(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), expected);
}

TEST(DataDir, FailsWithoutHomeOrRoomAndLeavesBufferAlone) {
    TestPlace place;
    struct Case {
        const char *what;
        const char *home;  // null: unset
        size_t size;
    };
    std::string long_home = test_dir() + "/" + std::string(1000, 'h');
    std::string home = test_dir() + "/h";
    const Case cases[] = {
        {"unset", nullptr, 1024},
        {"empty", "", 1024},
        {"too small", home.c_str(), 20},
        {"path over 1023", long_home.c_str(), 4096},
    };
    for (const Case &c : cases) {
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        std::vector<char> buf(c.size, 'z');
        EXPECT_EQ(do2_data_dir(buf.data(), buf.size()), -1) << c.what;
        EXPECT_EQ(buf[0], 'z') << c.what;
    }
}

TEST(PackPresent, LooksForStageOneOfTheDevicesLetter) {
    TestPlace place;
    ASSERT_TRUE(write_file("g/packs/I/stage1.dat", "x"));
    ASSERT_TRUE(write_file("g/packs/S/STAGE1.DAT", "x"));
    ASSERT_TRUE(write_file("g/packs/A/TALK.DAT", "x"));
    const int expected[8] = {0, 1, 0, 1, 0, 1, 0, 1};  // devices 0-7: A I M S A I M S
    for (int d = 0; d < 8; ++d) EXPECT_EQ(do2_pack_present("g", d), expected[d]) << d;
}

struct CopyCase {
    const char *what;
    std::string content;
};

TEST(CopyFile, CopiesWholeFiles) {
    TestPlace place;
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 7 + i / 300);
    const CopyCase cases[] = {{"empty", ""}, {"small", "JEX"}, {"over one chunk", big}};
    int n = 0;
    for (const CopyCase &c : cases) {
        std::string src = "src" + std::to_string(n), dst = "dst" + std::to_string(n++);
        ASSERT_TRUE(write_file(src, c.content));
        ASSERT_TRUE(write_file(dst, "old contents that are longer"));
        EXPECT_EQ(copy_file(src.c_str(), dst.c_str()), 0) << c.what;
        EXPECT_EQ(read_file(dst), c.content) << c.what;
        EXPECT_FALSE(path_exists(dst + ".part")) << c.what;
    }
}

TEST(CopyFile, FailuresLeaveDestinationAsItWas) {
    TestPlace place;
    ASSERT_TRUE(write_file("src", "new"));
    ASSERT_TRUE(make_dir("srcdir"));
    ASSERT_TRUE(write_file("dst", "old"));
    struct Case {
        const char *what, *source, *destination, *kept;
    };
    const Case cases[] = {
        {"missing source", "nope", "dst", "old"},
        {"source is a folder", "srcdir", "dst", "old"},
        {"onto itself", "dst", "dst", "old"},
        {"onto itself by another name", "./dst", "dst", "old"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(copy_file(c.source, c.destination), -1) << c.what;
        EXPECT_EQ(read_file(c.destination), c.kept) << c.what;
    }
    EXPECT_EQ(copy_file("src", "missing/folder/dst"), -1);
    EXPECT_TRUE(side_files("dst", ".part").empty());
}

// A destination whose name is as long as a folder takes (255 characters)
// is still copied: its side file takes as much of the name as leaves room.
TEST(CopyFile, ANameOfTheLongestLengthIsCopied) {
    TestPlace place;
    ASSERT_TRUE(write_file("src", "new"));
    const std::string longest(255, 'b');
    ASSERT_TRUE(write_file(longest, "old"));
    EXPECT_EQ(copy_file("src", longest.c_str()), 0);
    EXPECT_EQ(read_file(longest), "new");
    EXPECT_EQ(tree_snapshot(".").size(), 2u) << "no side file stays";
}

TEST(CopyFile, ReportsFullDevice) {
    TestPlace place;
    // A file-size limit far below the source's size: the copy's writes fail
    // as on a full disk; the destination must survive it.
    ASSERT_TRUE(write_file("src", std::string(100000, 'a')));
    ASSERT_TRUE(write_file("dst", "old"));
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok);
        EXPECT_EQ(copy_file("src", "dst"), -1);
    }
    EXPECT_EQ(read_file("dst"), "old");
    EXPECT_TRUE(side_files("dst", ".part").empty());
}

// A source that is no regular file or is larger than any file read whole is
// refused before it is opened for the copy, with the cause; the destination
// stays as it was. In a bounded child: a FIFO would otherwise block the
// open and /dev/zero fill the disk.
TEST(CopyFile, ReadsOnlyRegularFilesOfBoundedSize) {
    TestPlace place;
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero"), 0);
    ASSERT_TRUE(write_file("big", ""));
    ASSERT_EQ(truncate("big", PLATFORM_READ_MAX + 1), 0);
    ASSERT_TRUE(write_file("at-bound", ""));
    ASSERT_EQ(truncate("at-bound", 3 << 20), 0);
    ASSERT_TRUE(make_dir("folder"));
    struct Case {
        const char *source, *cause;
    } const cases[] = {
        {"fifo", "not a regular file"},
        {"zero", "not a regular file"},
        {"big", "larger than 64 MiB"},
        {"folder", "Is a directory"},
        {"nothing", "No such file or directory"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(write_file("dst", "old"));
        BoundedRun b = run_bounded(
            [&] {
                Do2FileError e;
                std::memset(&e, 0, sizeof e);
                int r = copy_file(c.source, "dst", &e);
                return std::to_string(r) + " " + std::to_string(e.writing) + std::to_string(e.missing) + " " + e.path +
                       ": " + e.cause;
            },
            30, 8 << 20);
        EXPECT_TRUE(b.finished) << c.source << ": signal " << b.signal;
        const bool missing = std::string(c.source) == "nothing";
        EXPECT_EQ(b.text, std::string("-1 0") + (missing ? "1 " : "0 ") + c.source + ": " + c.cause);
        EXPECT_EQ(read_file("dst"), "old") << c.source;
        EXPECT_FALSE(path_exists("dst.part")) << c.source;
    }
    EXPECT_EQ(copy_file("at-bound", "dst"), 0);  // a large file within the bound is copied
    struct stat st;
    ASSERT_EQ(stat("dst", &st), 0);
    EXPECT_EQ(st.st_size, 3 << 20);
}

// A source of exactly 64 MiB is the largest that is opened and read; one byte
// more is refused ("big" above). The destination is held small by a size
// limit, so the copy of the sparse source fails on its first write instead
// of filling the disk: a failure on writing, not on the source's size.
TEST(CopyFile, OpensASourceOfExactlyTheBound) {
    TestPlace place;
    ASSERT_TRUE(write_file("exact", ""));
    ASSERT_EQ(truncate("exact", 64LL << 20), 0);
    ASSERT_TRUE(write_file("dst", "old"));
    Do2FileError e;
    std::memset(&e, 0, sizeof e);
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok);
        EXPECT_EQ(copy_file("exact", "dst", &e), -1);
    }
    EXPECT_EQ(e.writing, 1) << e.path << ": " << e.cause;
    EXPECT_EQ(std::string(e.path), "dst");
    EXPECT_EQ(std::string(e.cause), "File too large");
    EXPECT_EQ(read_file("dst"), "old");
}

// A write that fails says so, naming the destination and the host's reason.
TEST(CopyFile, AFailedWriteNamesTheDestination) {
    TestPlace place;
    ASSERT_TRUE(write_file("src", std::string(40000, 's')));
    ASSERT_TRUE(write_file("dst", "old"));
    BoundedRun b = run_bounded(
        [] {
            Do2FileError e;
            std::memset(&e, 0, sizeof e);
            int r = copy_file("src", "dst", &e);
            return std::to_string(r) + " " + std::to_string(e.writing) + " " + e.path + ": " + e.cause;
        },
        30, 32768);
    EXPECT_TRUE(b.finished);
    EXPECT_EQ(b.text, "-1 1 dst: File too large");
    EXPECT_EQ(read_file("dst"), "old");
    EXPECT_FALSE(path_exists("dst.part"));
}

// The folder walk names the first level that is no folder afterwards, with
// mkdir's reason, and goes on without complaint past levels that exist.
TEST(MakeFolders, NamesTheLevelThatCannotBeMade) {
    TestPlace place;
    ASSERT_TRUE(write_file("a/file", "x"));
    struct Case {
        const char *path;
        int result;
        const char *level, *cause;
    } const cases[] = {
        {"a/b/c", 0, "", ""},
        {"a/b/c", 0, "", ""},  // all there already
        {"a/file/d/e", -1, "a/file", "File exists"},  // a file on the way
        {"a/file", -1, "a/file", "File exists"},
    };
    for (const Case &c : cases) {
        Do2FileError e;
        std::memset(&e, 0, sizeof e);
        EXPECT_EQ(do2_make_folders(c.path, &e), c.result) << c.path;
        EXPECT_STREQ(e.path, c.level) << c.path;
        EXPECT_STREQ(e.cause, c.cause) << c.path;
        if (c.result == -1) {
            EXPECT_EQ(e.writing, DO2_FILE_MADE) << c.path;
        }
    }
    EXPECT_TRUE(path_is_dir("a/b/c"));
}

// The readiness test tells which item is missing first.
TEST(DataReady, NamesTheFirstMissingItem) {
    TestPlace place;
    EXPECT_STREQ(do2_data_missing(""), "");
    EXPECT_STREQ(do2_data_missing(nullptr), "");
    ASSERT_TRUE(make_dir("d"));
    EXPECT_STREQ(do2_data_missing("d"), "DO2.EXE");
    for (const char *f : kMarkers) ASSERT_TRUE(write_file(std::string("d/") + f, "x"));
    EXPECT_STREQ(do2_data_missing("d"), "unpacked/ST1.EXE");
    ASSERT_TRUE(write_file("d/unpacked/ST1.EXE", "x"));
    EXPECT_STREQ(do2_data_missing("d"), "unpacked/ST63.EXE");
    ASSERT_TRUE(write_file("d/unpacked/st63.exe", "x"));
    EXPECT_EQ(do2_data_missing("d"), nullptr);
    ASSERT_EQ(unlink("d/STAGE1.DAT"), 0);
    EXPECT_STREQ(do2_data_missing("d"), "STAGE1.DAT");
    EXPECT_EQ(do2_data_ready("d"), 0);
}

// Under a write bound every copy takes its size from what is left: a copy
// that fits exactly is made, one byte more is refused before anything of it
// is written, naming the destination and the bound; a refused copy counts
// nothing, and without a bound nothing is counted.
TEST(CopyFile, UnderAWriteBoundCopiesOnlyWhatFits) {
    TestPlace place;
    ASSERT_TRUE(write_file("half", std::string(512 << 10, 'h')));
    ASSERT_TRUE(write_file("byte", "b"));
    do2_write_bound_start(1 << 20, DO2_IMPORT_ENTRY_MAX);
    struct Step {
        const char *source, *destination;
        int result;
    } const steps[] = {
        {"half", "out1", 0}, {"half", "out2", 0},  // 1 MiB: the bound exactly
        {"byte", "out3", -1},                       // one byte over
        {"byte", "out4", -1},
    };
    for (const Step &s : steps) {
        Do2FileError e;
        EXPECT_EQ(copy_file(s.source, s.destination, &e), s.result) << s.destination;
        if (s.result != 0) {
            EXPECT_STREQ(e.path, s.destination);
            EXPECT_EQ(e.writing, 1);
            EXPECT_STREQ(e.cause, "the import would write over 1 MiB");
            EXPECT_FALSE(path_exists(s.destination));
        }
    }
    do2_write_bound_stop();
    EXPECT_EQ(copy_file("byte", "out5"), 0);
    EXPECT_EQ(copy_file("half", "out6"), 0);
    // A new bound counts from nothing.
    do2_write_bound_start(1, DO2_IMPORT_ENTRY_MAX);
    EXPECT_EQ(copy_file("byte", "out7"), 0);
    EXPECT_EQ(copy_file("byte", "out8"), -1);
    do2_write_bound_stop();
}

// The data folder's path without making anything: no HOME, a path that
// fits its buffer to the last byte and one that does not.
TEST(DataDir, PathMakesNothing) {
    TestPlace place;
    const std::string home = test_dir() + "/no-such-home";
    setenv("HOME", home.c_str(), 1);
    const std::string want = home + "/Library/Application Support/VedAdoror2/game";
    std::vector<char> buf(want.size() + 1);
    EXPECT_EQ(do2_data_path(buf.data(), buf.size()), 0);
    EXPECT_EQ(std::string(buf.data()), want);
    EXPECT_FALSE(path_exists(home));
    std::vector<char> small(want.size());
    EXPECT_EQ(do2_data_path(small.data(), small.size()), -2);
    unsetenv("HOME");
    EXPECT_EQ(do2_data_path(buf.data(), buf.size()), -1);
}

}  // namespace

namespace {

// A look that fails for another cause than the name's absence is no file
// that is not there: exists gives -1 with the look's cause, and the
// readiness test names the cause with the file it could not look at. The
// looks are failed through the test switch.
TEST(Exists, ALookThatFailsIsNoMissingFile) {
    TestPlace place;
    ASSERT_TRUE(write_file("f/ONE.DAT", "1"));
    ASSERT_TRUE(write_file("f/two.dat", "2"));
    struct Case {
        const char *name;
        long failing;  // the look that fails, from 1; 0 none
        int result;
    } const cases[] = {
        {"ONE.DAT", 0, 1}, {"ONE.DAT", 1, -1}, {"TWO.DAT", 0, 1}, {"TWO.DAT", 2, -1},
        {"NONE.DAT", 0, 0}, {"NONE.DAT", 1, -1}, {"NONE.DAT", 2, -1},
    };
    for (const Case &c : cases) {
        platform_fault_clear();
        platform_fault_arm(PLATFORM_CALL_STAT, c.failing, c.failing > 0 ? 1 : 0, EIO);
        errno = 0;
        const int r = exists("f", c.name);
        const int error = errno;
        platform_fault_clear();
        EXPECT_EQ(r, c.result) << c.name << ", look " << c.failing << " failing";
        if (c.result < 0) {
            EXPECT_EQ(error, EIO) << c.name;
        }
    }
    int unseen = 0;
    platform_fault_arm(PLATFORM_CALL_STAT, 1, 1, EIO);
    EXPECT_STREQ(do2_data_missing("f", &unseen), "DO2.EXE");
    platform_fault_clear();
    EXPECT_EQ(unseen, EIO);
    EXPECT_STREQ(do2_data_missing("f", &unseen), "DO2.EXE");
    EXPECT_EQ(unseen, 0);
}

// A level whose look after mkdir fails is named with the look's cause, not
// with mkdir's "File exists", nor the walk's end with "Not a directory"; a
// walk that ends at a folder has made it, whatever a look on the way gave.
TEST(MakeFolders, ALookThatFailsIsNamedWithItsOwnCause) {
    TestPlace place;
    ASSERT_TRUE(make_dir("a"));
    ASSERT_TRUE(make_dir("a/b"));
    ASSERT_TRUE(write_file("a/file", "x"));
    struct Case {
        const char *path;
        long failing;
        const char *named;
        const char *cause;
    } const cases[] = {
        {"a/b", 0, nullptr, nullptr},
        {"a/b", 1, nullptr, nullptr},                   // a level's look failed, but the folder is there
        {"a/b", 3, "a/b", "Input/output error"},        // the walk's last look
        {"a/file/c", 0, "a/file", "File exists"},       // a file stands where a level goes
        {"a/file/c", 2, "a/file", "Input/output error"},  // what stands there could not be looked at
        {"a/new", 2, "a/new", "Input/output error"},    // made, but its last look failed
    };
    for (const Case &c : cases) {
        platform_fault_clear();
        platform_fault_arm(PLATFORM_CALL_STAT, c.failing, c.failing > 0 ? 1 : 0, EIO);
        Do2FileError error{};
        const int r = do2_make_folders(c.path, &error);
        platform_fault_clear();
        const std::string what = std::string(c.path) + ", look " + std::to_string(c.failing) + " failing";
        if (c.named == nullptr) {
            EXPECT_EQ(r, 0) << what;
            continue;
        }
        EXPECT_EQ(r, -1) << what;
        EXPECT_STREQ(error.path, c.named) << what;
        EXPECT_STREQ(error.cause, c.cause) << what;
    }
}

// A walk that flushes flushes each level it makes, the level itself and
// then the folder above it (the path up to its last separator, "." for a
// name without one), before it makes the next; a level there already is
// neither made nor flushed.
TEST(MakeFolders, EachLevelMadeIsFlushedThenTheFolderAboveIt) {
    TestPlace place;
    ASSERT_TRUE(make_dir("there"));
    struct Case {
        const char *path;
        const char *flushed;  // the record of the flushes, in order
    } const cases[] = {
        {"game", "flush game (fsync)\nflush . (fsync)\n"},
        {"game", ""},  // there already
        {"one/two", "flush one (fsync)\nflush . (fsync)\nflush one/two (fsync)\nflush one (fsync)\n"},
        {"there/a/b", "flush there/a (fsync)\nflush there (fsync)\nflush there/a/b (fsync)\nflush there/a (fsync)\n"},
    };
    for (const Case &c : cases) {
        platform_fault_clear();
        platform_fault_record(1u << PLATFORM_CALL_FLUSH);
        Do2FileError error{};
        EXPECT_EQ(do2_make_folders(c.path, &error, nullptr, 1), 0) << c.path << ": " << error.cause;
        EXPECT_EQ(std::string(platform_fault_recorded()), c.flushed) << c.path;
        platform_fault_clear();
        EXPECT_TRUE(path_is_dir(c.path)) << c.path;
    }
}

// A cause is a damaged file system's (what a file system not checked after
// a power loss answers) where it is one of those causes in words, whole or
// after ": " at the end of a longer text; then a line quotes it with the
// words that the file system needs a check, else as it is.
TEST(CauseDamaged, ACauseEndingInTheDamagedWordsTakesTheCheckWords) {
    struct Case {
        const char *cause;
        int damaged;
    } const cases[] = {
        {"Bad message", 1},
        {"x: Bad message", 1},
        {"Structure needs cleaning", 1},
        {"cannot keep its ACL: Structure needs cleaning", 1},
        {"xBad message", 0},
        {"Bad message: x", 0},
        {"Input/output error", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(do2_cause_damaged(c.cause), c.damaged) << c.cause;
        Do2Cause said;
        EXPECT_EQ(std::string(do2_cause_said(c.cause, &said)),
                  std::string(c.cause) + (c.damaged ? "; check the file system" : ""))
            << c.cause;
    }
}

}  // namespace

namespace {

// A look at the name's own spelling that cannot tell whether it leads
// anywhere (a failing disk, no right to look) takes no other spelling of
// it: the look tells nothing (-1, with its cause); a look that succeeds or
// finds nothing there takes the spellings in their order.
TEST(FindName, ALookAtTheOwnSpellingThatFailsTakesNoOtherSpelling) {
    TestPlace place;
    ASSERT_TRUE(write_file("f/INSTALL.EXE", "own"));
    ASSERT_TRUE(write_file("f/install.exe", "lower"));
    ASSERT_TRUE(write_file("f/two.dat", "lower only"));
    struct Case {
        const char *name;
        long failing;  // the look that fails, from 1; 0 none
        int error;
        int result;
        const char *found;
    } const cases[] = {
        {"INSTALL.EXE", 0, 0, 1, "INSTALL.EXE"},
        {"INSTALL.EXE", 1, EIO, -1, ""},
        {"INSTALL.EXE", 1, EACCES, -1, ""},
        {"TWO.DAT", 0, 0, 1, "two.dat"},
        {"TWO.DAT", 1, ENOENT, 1, "two.dat"},
    };
    for (const Case &k : cases) {
        char found[64] = "";
        platform_fault_clear();
        platform_fault_arm(PLATFORM_CALL_STAT, k.failing, k.failing > 0 ? 1 : 0, k.error);
        errno = 0;
        const int r = do2_find_name("f", k.name, found, sizeof found);
        const int error = errno;
        platform_fault_clear();
        EXPECT_EQ(r, k.result) << k.name << ", look " << k.failing << " failing with " << k.error;
        if (k.result > 0) { EXPECT_STREQ(found, k.found) << k.name; }
        if (k.result < 0) { EXPECT_EQ(error, k.error) << k.name; }
    }
}

}  // namespace

#if defined(__linux__)
// A stale handle is a damaged disk's only on a disk of this machine's: the
// kinds of the network's by the kernel's own numbers, and the local ones
// beside them.
TEST(CauseDamaged, TheNetworksFileSystemsAreToldByTheirKind) {
    const struct {
        unsigned long type;
        int network;
    } kinds[] = {
        {NFS_SUPER_MAGIC, 1},  {SMB_SUPER_MAGIC, 1},  {CIFS_SUPER_MAGIC, 1}, {SMB2_SUPER_MAGIC, 1},
        {V9FS_MAGIC, 1},       {FUSE_SUPER_MAGIC, 1}, {CEPH_SUPER_MAGIC, 1}, {AFS_SUPER_MAGIC, 1},
        {EXT4_SUPER_MAGIC, 0}, {TMPFS_MAGIC, 0},      {BTRFS_SUPER_MAGIC, 0}, {SMB2_SUPER_MAGIC - 1, 0},
    };
    for (const auto &k : kinds) EXPECT_EQ(do2_network_file_system(k.type), k.network) << std::hex << k.type;
    // Where the kind is a local disk's, ESTALE takes the check; a damaged
    // disk's own causes take it anywhere.
    EXPECT_EQ(do2_error_damaged(ESTALE, "."), 1);
    EXPECT_EQ(do2_error_damaged(EBADMSG, nullptr), 1);
    EXPECT_EQ(do2_error_damaged(ESTALE, nullptr), 0);
    EXPECT_EQ(do2_error_damaged(EIO, "."), 0);
}

// The file systems as a fake tells them: every path below `g_stale` (and
// it) cannot be looked at, as a stale name cannot; those below g_mount (all
// where it is empty) are of the kind g_kind, the rest a local disk's.
static std::string g_stale, g_mount;
static unsigned long g_kind;
static unsigned long kind_below_stale(const char *path, int *error) {
    const std::string at = path;
    if (at.rfind(g_stale, 0) == 0) {
        *error = ESTALE;
        return 0;
    }
    *error = 0;
    return at.rfind(g_mount, 0) == 0 ? g_kind : EXT4_SUPER_MAGIC;
}

// A stale name cannot be looked at itself: the nearest folder above it that
// can tells its file system's kind, a network's (no check) or a local
// disk's (the check), at a path of several levels, a relative one or one
// whose folders above are all stale too; a network's file system mounted
// on a local disk's folder is told by its own folder, not the disk's.
TEST(CauseDamaged, AStaleNameIsToldByTheFolderAboveIt) {
    unsigned long (*const plain)(const char *, int *) = g_do2_file_system_kind;
    const struct {
        const char *stale, *mount, *path;
        unsigned long kind;
        int damaged;
    } rows[] = {
        {"/mnt/share/game", "/mnt/share", "/mnt/share/game/DO2.EXE", NFS_SUPER_MAGIC, 0},
        {"/mnt/share/game", "/mnt/share", "/mnt/share/game/DO2.EXE", EXT4_SUPER_MAGIC, 1},
        {"/mnt/share/game", "/mnt/share", "/mnt/share/game/", CIFS_SUPER_MAGIC, 0},
        {"/mnt/share/game", "/mnt/share", "/mnt/share/game/unpacked/deep/ST1.EXE", V9FS_MAGIC, 0},
        {"/mnt", "/mnt", "/mnt/share/game", NFS_SUPER_MAGIC, 1},
        {"game", "", "game/unpacked/ST1.EXE", FUSE_SUPER_MAGIC, 0},
        {"game", "", "game", TMPFS_MAGIC, 1},
        // Nothing to look at: the system does not tell, as a local disk.
        {"", "", "/a/b", NFS_SUPER_MAGIC, 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.path) + " of kind " + std::to_string(r.kind));
        g_stale = r.stale;
        g_mount = r.mount;
        g_kind = r.kind;
        g_do2_file_system_kind = kind_below_stale;
        const int damaged = do2_error_damaged(ESTALE, r.path);
        g_do2_file_system_kind = plain;
        EXPECT_EQ(damaged, r.damaged);
    }
    // The system's own look: a folder's kind as statfs gives it, and a
    // name that is not there that look's cause.
    struct statfs fs;
    ASSERT_EQ(statfs(".", &fs), 0);
    int error = -1;
    EXPECT_EQ(g_do2_file_system_kind(".", &error), (unsigned long)fs.f_type);
    EXPECT_EQ(error, 0);
    g_do2_file_system_kind("no-such-folder", &error);
    EXPECT_EQ(error, ENOENT);
    // A name that is not there on the real disk of the tests: its folders
    // above tell.
    EXPECT_EQ(do2_error_damaged(ESTALE, "no-such-folder/below/DO2.EXE"), 1);
}
#endif
