// The switch that fails host calls on purpose: which calls of a kind fail,
// with what cause, and that kinds are counted and armed apart.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "machine/platform_fault.h"

namespace {

// Six calls of one kind after arming it; 'x' where the call fails.
std::string pattern(long nth, long times) {
    platform_fault_clear();
    platform_fault_arm(PLATFORM_CALL_READ, nth, times, EIO);
    std::string out;
    for (int i = 0; i < 6; i++) out += platform_fault(PLATFORM_CALL_READ) == 0 ? '.' : 'x';
    return out;
}

TEST(PlatformFault, FailsTheCallsArmed) {
    struct Case {
        long nth, times;
        const char *calls;
    } const cases[] = {
        {1, 1, "x....."}, {3, 1, "..x..."}, {2, 2, ".xx..."}, {4, -1, "...xxx"},
        {1, -1, "xxxxxx"}, {7, 1, "......"}, {0, 1, "......"}, {2, 0, "......"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pattern(c.nth, c.times), c.calls) << "call " << c.nth << ", " << c.times << " times";
    platform_fault_clear();
}

TEST(PlatformFault, GivesItsCauseAndKeepsKindsApart) {
    platform_fault_clear();
    platform_fault_arm(PLATFORM_CALL_RENAME, 2, 1, EXDEV);
    EXPECT_EQ(platform_fault(PLATFORM_CALL_RENAME), 0);
    EXPECT_EQ(platform_fault(PLATFORM_CALL_STAT), 0);  // another kind counts on its own
    errno = 0;
    EXPECT_EQ(platform_fault(PLATFORM_CALL_RENAME), EXDEV);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(platform_fault_count(PLATFORM_CALL_RENAME), 2);
    EXPECT_EQ(platform_fault_count(PLATFORM_CALL_STAT), 1);
    // Arming again starts the count afresh; clearing disarms.
    platform_fault_arm(PLATFORM_CALL_RENAME, 1, -1, EIO);
    EXPECT_EQ(platform_fault_count(PLATFORM_CALL_RENAME), 0);
    EXPECT_EQ(platform_fault(PLATFORM_CALL_RENAME), EIO);
    platform_fault_clear();
    EXPECT_EQ(platform_fault(PLATFORM_CALL_RENAME), 0);
    EXPECT_STREQ(platform_call_name(PLATFORM_CALL_LISTING), "listing");
    EXPECT_STREQ(platform_call_name(PLATFORM_CALLS), "?");
}

// A stream call that fails as armed leaves the stream as the host's failing
// call would: a read's or a write's error indicator set, so that a caller
// tells it from the file's end; a close closes the stream all the same.
TEST(PlatformFault, AFailingStreamCallSetsTheErrorIndicator) {
    struct Case {
        int kind;
        bool error_set;
    } const cases[] = {
        {PLATFORM_CALL_READ, true},
        {PLATFORM_CALL_WRITE, true},
        {PLATFORM_CALL_FLUSH, true},
        {PLATFORM_CALL_CLOSE, false},
    };
    for (const Case &c : cases) {
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        platform_fault_clear();
        platform_fault_arm(c.kind, 1, 1, ENOSPC);
        errno = 0;
        EXPECT_EQ(platform_fault_stream(c.kind, f), ENOSPC) << platform_call_name(c.kind);
        EXPECT_EQ(errno, ENOSPC) << platform_call_name(c.kind);
        EXPECT_EQ(std::ferror(f) != 0, c.error_set) << platform_call_name(c.kind);
        EXPECT_EQ(std::feof(f), 0) << platform_call_name(c.kind);
        EXPECT_EQ(platform_fault_stream(c.kind, f), 0) << platform_call_name(c.kind);  // once
        std::fclose(f);
    }
    platform_fault_clear();
}

// A call armed to fail in the host itself is let through by its ask, and
// the host's own read or write of the stream then fails with the host's
// cause (EBADF), whatever the stream read ahead: its error indicator set
// by the host, the file's end not reached, errno the host's. Only the calls
// armed fail so; an ask without a stream is only counted.
TEST(PlatformFault, ACallArmedToFailInTheHostFailsThere) {
    for (const int kind : {PLATFORM_CALL_READ, PLATFORM_CALL_WRITE}) {
        SCOPED_TRACE(platform_call_name(kind));
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_GE(std::fputs("twelve bytes", f), 0);
        ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
        // A read that fills the stream's buffer with more than it takes.
        char buf[12];
        if (kind == PLATFORM_CALL_READ) { ASSERT_EQ(std::fread(buf, 1, 2, f), 2u); }
        platform_fault_clear();
        platform_fault_arm_host(kind, 2, 1);
        EXPECT_EQ(platform_fault_stream(kind, f), 0);  // the first call, not armed
        errno = 0;
        EXPECT_EQ(platform_fault_stream(kind, f), 0);
        EXPECT_EQ(errno, 0);
        errno = 0;
        if (kind == PLATFORM_CALL_READ) {
            EXPECT_EQ(std::fread(buf, 1, 10, f), 0u);
        } else {
            std::fwrite("more", 1, 4, f);
            EXPECT_NE(std::fflush(f), 0);
        }
        EXPECT_EQ(errno, EBADF);
        EXPECT_NE(std::ferror(f), 0);
        EXPECT_EQ(std::feof(f), 0);
        EXPECT_EQ(platform_fault_stream(kind, f), 0);  // once
        EXPECT_EQ(platform_fault(kind), 0);
        EXPECT_EQ(platform_fault_count(kind), 4);
        std::fclose(f);
    }
    platform_fault_clear();
}

TEST(PlatformFault, AFailingCloseStillReleasesTheFile) {
    platform_fault_clear();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    platform_fault_arm(PLATFORM_CALL_CLOSE, 1, 1, EIO);
    errno = 0;
    EXPECT_EQ(platform_fault_close(fds[0]), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(close(fds[0]), -1);  // released all the same
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(platform_fault_close(fds[1]), 0);

    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const int fd = fileno(f);
    platform_fault_arm(PLATFORM_CALL_CLOSE, 1, 1, EIO);
    EXPECT_EQ(platform_fault_fclose(f), EOF);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(close(fd), -1);
    platform_fault_clear();
}

// The places of a kind's calls: one place in the code, reached the same
// way, gives one value each time, two places two; another kind's calls and
// calls past the room given are not kept.
// One place that asks (its result used, so that the ask is no tail call,
// which would return past it).
__attribute__((noinline)) int ask_at_one_place() { return platform_fault(PLATFORM_CALL_STAT) + 1; }

TEST(PlatformFault, TracesWhereEachCallStands) {
    platform_fault_clear();
    const void *sites[4] = {};
    platform_fault_trace(PLATFORM_CALL_STAT, sites, 3);
    for (volatile int i = 0; i < 2; i = i + 1) EXPECT_EQ(ask_at_one_place(), 1);
    platform_fault(PLATFORM_CALL_OPEN);
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    platform_fault_stream(PLATFORM_CALL_STAT, f);
    platform_fault(PLATFORM_CALL_STAT);
    std::fclose(f);
    EXPECT_NE(sites[0], nullptr);
    EXPECT_EQ(sites[0], sites[1]);
    EXPECT_NE(sites[2], nullptr);
    EXPECT_NE(sites[2], sites[0]);
    EXPECT_EQ(sites[3], nullptr);
    platform_fault_clear();
    platform_fault(PLATFORM_CALL_STAT);
    EXPECT_EQ(sites[3], nullptr);
}

// The record keeps the asks of the kinds it was given, in order, with the
// path each names; other kinds are left out, and a clear stops it.
TEST(PlatformFault, RecordsTheCallsOfItsKindsInOrder) {
    platform_fault_clear();
    platform_fault_record(1u << PLATFORM_CALL_FLUSH | 1u << PLATFORM_CALL_MODE);
    platform_fault_on(PLATFORM_CALL_MODE, "a/HI.TAB");
    platform_fault_on(PLATFORM_CALL_OPEN, "a/JM.REF");
    platform_fault(PLATFORM_CALL_FLUSH);
    platform_fault_arm(PLATFORM_CALL_FLUSH, 1, 1, EIO);
    EXPECT_EQ(platform_fault_on(PLATFORM_CALL_FLUSH, "a"), EIO);
    EXPECT_STREQ(platform_fault_recorded(), "mode a/HI.TAB\nflush\nflush a\n");
    platform_fault_clear();
    for (int kind = 0; kind < PLATFORM_CALLS; ++kind) platform_fault_on(kind, "b");
    EXPECT_STREQ(platform_fault_recorded(), "");
}

// A flush counted and not made (as the suite runs them) still takes its
// descriptor as the host's call would: one that is not open fails with
// EBADF, an open one passes; where flushes are recorded, each one's line
// names the call it stands for, and an ask that failed names none.
TEST(PlatformFault, ACountedFlushTakesItsDescriptorAndNamesItsCall) {
    platform_fault_clear();
    platform_fault_count_flushes_only(1);
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const int fd = fileno(f);
    const int closed = dup(fd);
    ASSERT_GE(closed, 0);
    close(closed);
    platform_fault_record(1u << PLATFORM_CALL_FLUSH);
    const struct {
        const char *asked;
        int (*flush)(int);
    } calls[] = {{"a", platform_fault_fsync}, {"file system c", platform_fault_syncfs}};
    for (const auto &c : calls) {
        platform_fault_on(PLATFORM_CALL_FLUSH, c.asked);
        EXPECT_EQ(c.flush(fd), 0) << c.asked;
        platform_fault_on(PLATFORM_CALL_FLUSH, c.asked);
        errno = 0;
        EXPECT_EQ(c.flush(closed), -1) << c.asked;
        EXPECT_EQ(errno, EBADF) << c.asked;
    }
    platform_fault_arm(PLATFORM_CALL_FLUSH, 1, 1, EIO);
    EXPECT_EQ(platform_fault_on(PLATFORM_CALL_FLUSH, "e"), EIO);
#if defined(__linux__)
    const char *fs = "syncfs";
#else
    const char *fs = "fsync";
#endif
    EXPECT_EQ(std::string(platform_fault_recorded()), std::string("flush a (fsync)\nflush a (fsync)\nflush file system c (") +
                                                          fs + ")\nflush file system c (" + fs + ")\nflush e\n");
    platform_fault_clear();
    std::fclose(f);
}

// The test switch's text: the kind, the first call, how many and the cause.
// A text that is none says which part is wrong, and what the parts take;
// nothing is armed then.
TEST(PlatformFault, ArmsFromItsText) {
    const std::string takes =
        " (kind:nth:times:cause, kind one of open, read, write, close, rename, flush, listing, stat, mode, group, acl)";
    const std::string unknown_cause =
        " is neither an errno name the switch knows (EIO, ENOSPC, EACCES, EROFS, EPERM, EDQUOT, EFBIG, ENOMEM, "
        "EMFILE, ESTALE, ENAMETOOLONG, ENOTEMPTY, EXDEV, EBUSY, EBADMSG, EUCLEAN) nor a number from 1 to 4095, "
        "which gives any other errno";
    struct Case {
        std::string text;
        int kind;
        const char *calls;  // six calls of the kind after arming; 'x' where one fails
        int error;
        std::string why;  // empty: armed
    } const cases[] = {
        {"read:3:1:EIO", PLATFORM_CALL_READ, "..x...", EIO, ""},
        {"listing:2:-1:EACCES", PLATFORM_CALL_LISTING, ".xxxxx", EACCES, ""},
        {"write:1:2:ENOSPC", PLATFORM_CALL_WRITE, "xx....", ENOSPC, ""},
        {"stat:5:1:5", PLATFORM_CALL_STAT, "....x.", 5, ""},
        {"open:0:0:EIO", PLATFORM_CALL_OPEN, "......", 0, ""},
        {"group:2:1:EPERM", PLATFORM_CALL_GROUP, ".x....", EPERM, ""},
        {"acl:1:-1:95", PLATFORM_CALL_ACL, "xxxxxx", 95, ""},
        {"seek:1:1:EIO", PLATFORM_CALL_OPEN, "......", 0, "the kind \"seek\" is none of the kinds"},
        {"READ:1:1:EIO", PLATFORM_CALL_READ, "......", 0, "the kind \"READ\" is none of the kinds"},
        // A part is quoted back to at most 40 bytes; a longer one ends in "...".
        {std::string(40, 'k') + ":1:1:EIO", PLATFORM_CALL_READ, "......", 0,
         "the kind \"" + std::string(40, 'k') + "\" is none of the kinds"},
        {std::string(41, 'k') + ":1:1:EIO", PLATFORM_CALL_READ, "......", 0,
         "the kind \"" + std::string(40, 'k') + "...\" is none of the kinds"},
        // A part quoted back spells each byte that does not print.
        {"re\x1b]0;T\x07" "ad:1:1:EIO", PLATFORM_CALL_READ, "......", 0,
         "the kind \"re\\x1b]0;T\\x07ad\" is none of the kinds"},
        {"read:1:1:E\xc2\x9bIO", PLATFORM_CALL_READ, "......", 0, "the cause \"E\\xc2\\x9bIO\"" + unknown_cause},
        {"read:1:1:EBOGUS", PLATFORM_CALL_READ, "......", 0, "the cause \"EBOGUS\"" + unknown_cause},
        // The causes the port's lines tell apart, by their names.
        {"rename:1:-1:ENAMETOOLONG", PLATFORM_CALL_RENAME, "xxxxxx", ENAMETOOLONG, ""},
        {"rename:2:1:EXDEV", PLATFORM_CALL_RENAME, ".x....", EXDEV, ""},
        {"rename:1:1:EBUSY", PLATFORM_CALL_RENAME, "x.....", EBUSY, ""},
        {"listing:3:2:ENOTEMPTY", PLATFORM_CALL_LISTING, "..xx..", ENOTEMPTY, ""},
        {"read:1:1:EBADMSG", PLATFORM_CALL_READ, "x.....", EBADMSG, ""},
        {"stat:6:1:EUCLEAN", PLATFORM_CALL_STAT, ".....x", EUCLEAN, ""},
        // An errno name the switch does not know is given by its number.
        {"rename:1:-1:ELOOP", PLATFORM_CALL_RENAME, "......", 0, "the cause \"ELOOP\"" + unknown_cause},
        {"read:1:1", PLATFORM_CALL_READ, "......", 0, "it has 3 parts, not 4"},
        {"read:-1:1:EIO", PLATFORM_CALL_READ, "......", 0, "nth \"-1\" is no whole number from 0 up"},
        // Set but empty is the switch cleared: nothing is armed, and the
        // text is no wrong one.
        {"", PLATFORM_CALL_READ, "......", 0, ""},
        // Text after the cause, or inside a number, is no part of it.
        {"read:1:1:EIO:x", PLATFORM_CALL_READ, "......", 0, "text follows the cause: \":x\""},
        {"read:1:1:5x", PLATFORM_CALL_READ, "......", 0, "the cause \"5x\"" + unknown_cause},
        {"read:1x:1:EIO", PLATFORM_CALL_READ, "......", 0, "nth \"1x\" is no whole number from 0 up"},
        {"read:1: 1:EIO", PLATFORM_CALL_READ, "......", 0,
         "times \" 1\" is no whole number from -1 up (-1: every call)"},
        // A times below -1 is no "every call".
        {"read:1:-2:EIO", PLATFORM_CALL_READ, "......", 0,
         "times \"-2\" is no whole number from -1 up (-1: every call)"},
        {"read:1::EIO", PLATFORM_CALL_READ, "......", 0, "times \"\" is no whole number from -1 up (-1: every call)"},
        {"read:1:1:0", PLATFORM_CALL_READ, "......", 0, "the cause \"0\"" + unknown_cause},
        // A number too large for its part says the bound; a small one
        // written with many leading zeros is taken.
        {"read:99999999999999999999:1:EIO", PLATFORM_CALL_READ, "......", 0,
         "nth \"99999999999999999999\" is too large: at most 999999999999999999"},
        {"read:1000000000000000000:1:EIO", PLATFORM_CALL_READ, "......", 0,
         "nth \"1000000000000000000\" is too large: at most 999999999999999999"},
        {"read:1:99999999999999999999:EIO", PLATFORM_CALL_READ, "......", 0,
         "times \"99999999999999999999\" is too large: at most 999999999999999999"},
        {"read:1:-99999999999999999999:EIO", PLATFORM_CALL_READ, "......", 0,
         "times \"-99999999999999999999\" is no whole number from -1 up (-1: every call)"},
        {"read:1:1:4096", PLATFORM_CALL_READ, "......", 0, "the cause \"4096\" is too large: at most 4095"},
        {"read:00000000000000000002:000000000000000000001:4095", PLATFORM_CALL_READ, ".x....", 4095, ""},
    };
    for (const Case &c : cases) {
        platform_fault_clear();
        char why[512] = "unchanged";
        EXPECT_EQ(platform_fault_arm_text(c.text.c_str(), why, sizeof why), c.why.empty() ? 0 : -1) << c.text;
        if (!c.why.empty()) {
            EXPECT_EQ(std::string(why), c.why + takes) << c.text;
        } else {
            EXPECT_STREQ(why, "unchanged") << c.text;
        }
        std::string calls;
        int error = 0;
        for (int i = 0; i < 6; i++) {
            const int e = platform_fault(c.kind);
            calls += e == 0 ? '.' : 'x';
            if (e != 0) error = e;
        }
        EXPECT_EQ(calls, c.calls) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    platform_fault_clear();
    platform_fault_arm(PLATFORM_CALL_RENAME, 0, 0, EIO);
    platform_fault(PLATFORM_CALL_RENAME);
    char counts[256];
    platform_fault_counts(counts, sizeof counts);
    EXPECT_STREQ(counts, "open 0 read 0 write 0 close 0 rename 1 flush 0 listing 0 stat 0 mode 0 group 0 acl 0");
    platform_fault_clear();
}

}  // namespace
