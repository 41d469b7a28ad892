// Files of the game folder left unread: a file that is there but could not
// be read, or whose name could not be looked up for a listing of its folder
// that failed, is never written over with what a program made up for it,
// under any spelling of its name, until a read of it succeeds.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/platform_fault.h"
#include "machine/platform_folder.h"
#include "tests/support/bounded_run.h"
#include "tests/support/host_files.h"

namespace {

// The listing's faults, set in a test's child: while g_fault_on, an open of
// a listing fails with g_open_error (when not 0), and a read fails with
// g_read_error (when not 0) at the first read, or, with g_fail_at set, in
// place of the entry of that name (the listing cut short just before it).
bool g_fault_on;
int g_open_error, g_read_error;
const char *g_fail_at;

DIR *faulty_open(const char *path) {
    if (g_fault_on && g_open_error != 0) {
        errno = g_open_error;
        return nullptr;
    }
    return opendir(path);
}

struct dirent *faulty_next(DIR *dir) {
    struct dirent *e = readdir(dir);
    if (g_fault_on && g_read_error != 0 && (g_fail_at == nullptr || (e && strcasecmp(e->d_name, g_fail_at) == 0))) {
        errno = g_read_error;
        return nullptr;
    }
    return e;
}

// Opens `name` as the guest does, to read (create 0) or anew (create 1);
// a handle opened anew gets `text` before it is closed. The DOS result, and
// for a failed read the cause the program's line would give.
std::string guest_open(const char *name, int create, const char *text = "") {
    const int h = dos_open(name, create ? 2 : 0, create);
    if (h < 0) {
        const char *cause = dos_unopened_claim(name, nullptr);
        return std::to_string(h) + (create || cause == nullptr ? "" : std::string(" ") + cause);
    }
    if (create) std::fputs(text, dos_handle_file(h));
    return dos_close(h) == 0 ? "open" : "close failed";
}

// A save left unread, for each way a run may come to leave it unread: the
// listing of its folder fails (its open for a failing disk, no descriptor
// left or no right to list it; its first read; the read that would give the
// name), or the file may not be read (mode 000, as a user). While it is
// unread, the program's read of it fails with the real cause (never "No
// such file"), and no write of it goes through under either spelling: the
// file stays as it was and no second file is made beside it, even once the
// fault has gone. Once a read of it succeeds, the write goes through.
TEST(DosUnread, ASaveLeftUnreadIsNotWrittenUntilAReadOfItSucceeds) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    struct Case {
        const char *what;
        int open_error, read_error;
        const char *fail_at;
        bool mode_000;  // the file itself may not be read, the child running as a user
        const char *cause;
    } const cases[] = {
        {"the listing's open fails for a failing disk", EIO, 0, nullptr, false, "Input/output error"},
        {"the listing's open finds no descriptor left", EMFILE, 0, nullptr, false, "Too many open files"},
        {"the listing may not be read", EACCES, 0, nullptr, false, "Permission denied"},
        {"the listing's first read fails", 0, EIO, nullptr, false, "Input/output error"},
        {"the read that would give the name fails", 0, EIO, "Hi.Tab", false, "Input/output error"},
        {"the file may not be read", 0, 0, nullptr, true, "Permission denied"},
    };
    const std::map<std::string, std::string> before = {{"/Hi.Tab", "the user's table"}, {"/Other.Dat", "other"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (path_exists("game")) remove_path("game");
        ASSERT_TRUE(write_file("game/Hi.Tab", "the user's table"));
        ASSERT_TRUE(write_file("game/Other.Dat", "other"));
        ASSERT_EQ(chmod("game", 0777), 0);
        // The user's own file, which that user may make unreadable and readable again.
        if (k.mode_000 && geteuid() == 0) { ASSERT_EQ(chown("game/Hi.Tab", 65534, 65534), 0); }
        auto body = [&k] {
            if (dos_init("game") != 0) return std::string("no game folder");
            g_platform_folder_open = faulty_open;
            g_platform_folder_next = faulty_next;
            g_open_error = k.open_error;
            g_read_error = k.read_error;
            g_fail_at = k.fail_at;
            if (k.mode_000 && chmod("game/Hi.Tab", 0) != 0) return std::string("no chmod");
            g_fault_on = true;
            std::string out = guest_open("HI.TAB", 0);
            out += " | " + guest_open("hi.tab", 1, "made up");
            g_fault_on = false;
            if (k.mode_000 && chmod("game/Hi.Tab", 0644) != 0) return std::string("no chmod");
            out += " | " + guest_open("HI.TAB", 1, "made up");
            if (tree_snapshot("game").size() != 2 || read_file("game/Hi.Tab") != "the user's table")
                out += " | written over";
            out += " | " + guest_open("hi.tab", 0);
            out += " | " + guest_open("HI.TAB", 1, "the new table");
            return out;
        };
        const BoundedRun r = k.mode_000 ? run_as_nobody(body) : run_bounded(body);
        if (r.text == NOT_NOBODY) GTEST_SKIP() << "the read cannot be refused as the user nobody here";
        ASSERT_TRUE(r.finished) << bounded_end(r);
        EXPECT_EQ(r.text, std::string("-2 ") + k.cause + " | -3 | -3 | open | open");
        const std::string unsaved = ", so this run's changes to it are not saved\n";
        const std::string listing = std::string("do2: could not list the folder game: ") + k.cause;
        EXPECT_EQ(r.stderr_text, k.mode_000 ? std::string("do2: game/Hi.Tab is not written over, so this run's "
                                                              "changes to it are not saved; it could not be read: ") +
                                                  k.cause + "\n"
                                            : listing + "\n" + listing + "; game/hi.tab is not written" + unsaved +
                                                  listing + "; game/Hi.Tab is not written" + unsaved);
        std::map<std::string, std::string> after = before;
        after["/Hi.Tab"] = "the new table";
        EXPECT_EQ(tree_snapshot("game"), after);
    }
}

// A listing read through without the name shows that no file of it is
// there: a name left unread by a listing that failed may be made once a
// later look finds it missing.
TEST(DosUnread, ANameALaterListingFindsMissingMayBeMade) {
    TestPlace place;
    ASSERT_TRUE(make_dir("game"));
    const BoundedRun r = run_bounded([] {
        if (dos_init("game") != 0) return std::string("no game folder");
        g_platform_folder_next = faulty_next;
        g_read_error = EIO;
        g_fault_on = true;
        std::string out = guest_open("SAVE.DAT", 0);
        g_fault_on = false;
        out += " | " + guest_open("SAVE.DAT", 0);
        return out + " | " + guest_open("save.dat", 1, "saved");
    });
    ASSERT_TRUE(r.finished) << bounded_end(r);
    EXPECT_EQ(r.text, "-2 Input/output error | -2 No such file or directory | open");
    EXPECT_EQ(r.stderr_text, "do2: could not list the folder game: Input/output error\n");
    EXPECT_EQ(tree_snapshot("game"), (std::map<std::string, std::string>{{"/save.dat", "saved"}}));
}

// Reads `count` bytes of the open handle `h` into guest memory, as INT 21h
// function 3Fh does: the count handed to the guest.
std::string guest_read(int h, uint32_t count) { return std::to_string(dos_handle_read(h, 0x3000, 0, count)); }

// A read that fails once the file is open (a failing disk, a file whose
// blocks cannot be read) hands the program what was read, as a short read,
// and leaves the file unread as a failed open does: one line names it with
// the cause and what it costs, and no create of it (under either spelling)
// nor write through a handle open to update it goes through, even when a
// later open succeeds, until a read of it succeeds. A file opened anew that
// the program reads back and whose read fails is not put in place.
TEST(DosUnread, AReadThatFailsOnAnOpenFileKeepsItFromBeingWrittenOver) {
    TestPlace place;
    const std::string table(130, 'T');
    // The read says its cause; the first write refused says what is not saved.
    static const char kReadThenRefused[] =
        "do2: could not read game/Hi.Tab: Input/output error\n"
        "do2: game/Hi.Tab is not written over, so this run's changes to it are not saved; it could not be read: "
        "Input/output error\n";
    struct Case {
        const char *what;
        long times;       // reads that fail, from the first; -1: every one
        int access;       // the open's DOS access code: 0 to read, 2 to update
        const char *out;  // the DOS results, in order
        const char *after;  // HI.TAB at the end
        const char *err;
    } const cases[] = {
        {"one read fails, a read of a later open succeeds", 1, 0,
         "0 | 0 | -3 | open | -3 | 130 | open", "new",
         kReadThenRefused},
        {"every read fails", -1, 0, "0 | 0 | -3 | open | -3 | 0 | -3", "user",
         kReadThenRefused},
        {"a read of a file open to be updated fails", -1, 2, "0 | 0 | -3 | open | -3 | 0 | -3", "user",
         kReadThenRefused},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (path_exists("game")) remove_path("game");
        ASSERT_TRUE(write_file("game/Hi.Tab", table));
        const BoundedRun r = run_bounded([&k] {
            if (dos_init("game") != 0) return std::string("no game folder");
            platform_fault_arm(PLATFORM_CALL_READ, 1, k.times, EIO);
            int h = dos_open("HI.TAB", k.access, 0);
            if (h < 0) return std::string("no open");
            std::string out = guest_read(h, 130);
            // A write through the same handle, over what could not be read.
            out += " | " + std::to_string(dos_handle_write(h, 0x3000, 0, k.access == 2 ? 4 : 0));
            dos_close(h);
            out += " | " + guest_open("hi.tab", 1, "made up");
            // An open that succeeds is no read.
            h = dos_open("HI.TAB", 0, 0);
            if (h < 0) return out + " | no open";
            out += " | open";
            dos_close(h);
            out += " | " + guest_open("HI.TAB", 1, "made up");
            h = dos_open("hi.tab", 0, 0);
            if (h < 0) return out + " | no open";
            out += " | " + guest_read(h, 130);
            dos_close(h);
            out += " | " + guest_open("HI.TAB", 1, "new");
            return out;
        });
        ASSERT_TRUE(r.finished) << bounded_end(r);
        EXPECT_EQ(r.text, k.out);
        EXPECT_EQ(r.stderr_text, k.err);
        EXPECT_EQ(tree_snapshot("game"), (std::map<std::string, std::string>{
                                             {"/Hi.Tab", std::string(k.after) == "user" ? table : k.after}}));
    }
}

// A failed open after a failed read does not make the mark one that the
// next open lifts: the file stays unread until a read of it succeeds.
TEST(DosUnread, AFailedOpenAfterAFailedReadLeavesTheFileUnreadPastTheNextOpen) {
    TestPlace place;
    const std::string table(130, 'T');
    ASSERT_TRUE(write_file("game/Hi.Tab", table));
    const BoundedRun r = run_bounded([] {
        if (dos_init("game") != 0) return std::string("no game folder");
        platform_fault_arm(PLATFORM_CALL_READ, 1, 1, EIO);
        int h = dos_open("HI.TAB", 0, 0);
        if (h < 0) return std::string("no open");
        std::string out = guest_read(h, 130);
        dos_close(h);
        platform_fault_arm(PLATFORM_CALL_OPEN, 1, 1, EIO);
        out += dos_open("HI.TAB", 0, 0) < 0 ? " | refused" : " | opened";
        platform_fault_clear();
        h = dos_open("HI.TAB", 0, 0);
        if (h < 0) return out + " | no open";
        out += " | open";
        dos_close(h);
        return out + " | " + guest_open("HI.TAB", 1, "made up");
    });
    ASSERT_TRUE(r.finished) << bounded_end(r);
    EXPECT_EQ(r.text, "0 | refused | open | -3");
    EXPECT_EQ(tree_snapshot("game"), (std::map<std::string, std::string>{{"/Hi.Tab", table}}));
}

// A file the program writes anew and reads back: a read of it that fails
// keeps the old file, named as a write that failed.
TEST(DosUnread, AFailedReadOfAFileWrittenAnewKeepsTheOldOne) {
    TestPlace place;
    ASSERT_TRUE(write_file("game/SAVE.DAT", "old"));
    const BoundedRun r = run_bounded([] {
        if (dos_init("game") != 0) return std::string("no game folder");
        const int h = dos_open("SAVE.DAT", 2, 1);
        if (h < 0) return std::string("no create");
        std::fputs("made", dos_handle_file(h));
        std::fseek(dos_handle_file(h), 0, SEEK_SET);
        platform_fault_arm(PLATFORM_CALL_READ, 1, 1, EIO);
        std::string out = guest_read(h, 4);
        return out + " | " + std::to_string(dos_close(h));
    });
    ASSERT_TRUE(r.finished) << bounded_end(r);
    EXPECT_EQ(r.text, "0 | 0");
    EXPECT_EQ(r.stderr_text, "do2: could not write game/SAVE.DAT; it is left as it was: Input/output error\n");
    EXPECT_EQ(tree_snapshot("game"), (std::map<std::string, std::string>{{"/SAVE.DAT", "old"}}));
}

// However many files are left unread, each stays guarded: none is dropped
// for a later one.
TEST(DosUnread, NoFileLeftUnreadIsDropped) {
    TestPlace place;
    constexpr int kFiles = 40;
    std::map<std::string, std::string> before;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/Save%02d.Dat", i);
        before[name] = std::string("user's ") + name;
        ASSERT_TRUE(write_file("game" + std::string(name), before[name]));
    }
    const BoundedRun r = run_bounded([] {
        if (dos_init("game") != 0) return std::string("no game folder");
        g_platform_folder_next = faulty_next;
        g_read_error = EIO;
        g_fault_on = true;
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "SAVE%02d.DAT", i);
            if (dos_open(name, 0, 0) >= 0) return std::string("opened ") + name;
        }
        g_fault_on = false;
        std::string out;
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "save%02d.dat", i);
            if (guest_open(name, 1, "made up") == "open") out += std::string(" written: ") + name;
        }
        return out;
    });
    ASSERT_TRUE(r.finished) << bounded_end(r);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(tree_snapshot("game"), before);
}

}  // namespace
