// The dispatcher emulation: argument vectors to the result, the next request,
// the JM.REF bytes and the mode set; the usage lines; the dormant JM.REF
// routines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "machine/dos_file.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/vga.h"
#include "runtime/dispatcher.h"
#include "runtime/runner.h"
#include "tests/support/bounded_run.h"
#include "tests/support/host_files.h"

namespace {

// A stored JM.REF of 42 bytes whose byte i is 40h + i.
std::string stored_record() {
    std::string v(42, '\0');
    for (size_t i = 0; i < v.size(); ++i) v[i] = (char)(0x40 + i);
    return v;
}

enum Stored { NO_FILE, STORED_42 };

struct DispatchCase {
    const char *what;
    std::vector<const char *> argv;  // the request's arguments, argv[0] first
    Stored stored;
    int32_t skip_intro;
    int result;
    std::vector<const char *> next;  // program, then its arguments; empty when the run ends
    bool mode_set;
    const char *out;                 // standard output
    int written_byte0, written_byte1;  // JM.REF after a fresh start; -1: file as before
};

const DispatchCase kCases[] = {
    {"no device letter", {"do2.exe"}, STORED_42, 0, 0, {}, false, "Usage : DO2 <I | A | M | S>\n", -1, -1},
    // A vector of the single argument "a": it is argv[0], so no device letter.
    {"single argument", {"a"}, NO_FILE, 0, 0, {}, false, "Usage : DO2 <I | A | M | S>\n", -1, -1},
    {"unknown device", {"do2.exe", "q", "v"}, NO_FILE, 0, 0, {}, false, "Usage : SP <I | A | M | S>\n", -1, -1},
    {"empty device", {"do2.exe", "", "v"}, NO_FILE, 0, 0, {}, false, "Usage : SP <I | A | M | S>\n", -1, -1},
    {"fresh start, FM with speech",
     {"do2.exe", "A", "v"}, STORED_42, 0, 1, {"pro1.exe", "pro1.exe", "a", "v", "P"}, true, "", 2, 2},
    {"fresh start, lower-case device", {"do2.exe", "a", "m"}, NO_FILE, 0, 1,
     {"pro1.exe", "pro1.exe", "a", "v", "P"}, true, "", 2, 1},
    {"fresh start, speaker, no speech", {"do2.exe", "I"}, NO_FILE, 0, 1,
     {"pro1.exe", "pro1.exe", "a", "v", "P"}, true, "", 1, 0},
    {"fresh start, MIDI, other speech letter", {"do2.exe", "M", "V"}, NO_FILE, 0, 1,
     {"pro1.exe", "pro1.exe", "a", "v", "P"}, true, "", 3, 0},
    {"fresh start skipping the intro", {"do2.exe", "S", "v"}, NO_FILE, 1, 1,
     {"tit.exe", "tit.exe", "a", "v", "N"}, true, "", 4, 2},
    {"fresh start keeping the stored settings", {"do2.exe", "L", "v"}, STORED_42, 0, 1,
     {"pro1.exe", "pro1.exe", "a", "v", "P"}, true, "", 0x40, 0x41},
    {"routed: L keeps JM.REF", {"do2.exe", "L", "v", "N"}, STORED_42, 0, 1,
     {"tit.exe", "tit.exe", "a", "v", "N"}, false, "", -1, -1},
    {"routed: device letters are not stored", {"do2.exe", "I", "m", "N"}, STORED_42, 0, 1,
     {"tit.exe", "tit.exe", "a", "v", "N"}, false, "", -1, -1},
    {"routed: unknown device", {"do2.exe", "x", "v", "N"}, STORED_42, 0, 0, {}, false,
     "Usage : SP <I | A | M | S>\n", -1, -1},
    {"lower-case route letter", {"do2.exe", "a", "v", "n"}, NO_FILE, 0, 0, {}, false, "", -1, -1},
    {"route letter outside A-Z", {"do2.exe", "a", "v", "["}, NO_FILE, 0, 0, {}, false, "", -1, -1},
    {"O with a fifth argument", {"do2.exe", "a", "v", "O", "3"}, NO_FILE, 0, 1,
     {"ove.exe", "ove.exe", "a", "v", "O", "3"}, false, "", -1, -1},
    {"O without a fifth argument", {"do2.exe", "a", "v", "O"}, NO_FILE, 0, 1,
     {"ove.exe", "ove.exe", "a", "v", "O"}, false, "", -1, -1},
    {"V with x: stage start", {"do2.exe", "a", "v", "V", "x"}, NO_FILE, 0, 1,
     {"start.exe", "start.exe", "L", "K", "S", "0"}, false, "", -1, -1},
    {"V with s: the stage", {"do2.exe", "a", "v", "V", "s"}, NO_FILE, 0, 1,
     {"st1.exe", "st1.exe", "a", "v", "V"}, false, "", -1, -1},
    {"V with second: the stage", {"do2.exe", "a", "v", "V", "second"}, NO_FILE, 0, 1,
     {"st1.exe", "st1.exe", "a", "v", "V"}, false, "", -1, -1},
    {"V with S: upper case is not s", {"do2.exe", "a", "v", "V", "S"}, NO_FILE, 0, 1,
     {"start.exe", "start.exe", "L", "K", "S", "0"}, false, "", -1, -1},
    {"B has no second list", {"do2.exe", "a", "v", "B", "s"}, NO_FILE, 0, 1,
     {"st42.exe", "st42.exe", "a", "v", "B"}, false, "", -1, -1},
    {"W without a fifth argument", {"do2.exe", "a", "v", "W"}, NO_FILE, 0, 1,
     {"start.exe", "start.exe", "L", "K", "S", "1"}, false, "", -1, -1},
    {"W with s sets mode 13h", {"do2.exe", "a", "v", "W", "s"}, NO_FILE, 0, 1,
     {"st2.exe", "st2.exe", "a", "v", "W"}, true, "", -1, -1},
    {"M starts the first interlude as I", {"do2.exe", "a", "v", "M"}, NO_FILE, 0, 1,
     {"vis1.exe", "vis1.exe", "a", "v", "I"}, false, "", -1, -1},
    {"Q passes n", {"do2.exe", "a", "v", "Q"}, NO_FILE, 0, 1,
     {"pro2.exe", "pro2.exe", "a", "n", "Q"}, false, "", -1, -1},
};

class Dispatcher : public testing::Test {
  protected:
    void SetUp() override {
        remove_path("game");
        // The programs a fresh start routes to.
        ASSERT_TRUE(write_file("game/unpacked/PRO1.EXE", "MZ"));
        ASSERT_TRUE(write_file("game/unpacked/TIT.EXE", "MZ"));
        ASSERT_EQ(dos_init("game"), 0);
        do2_skip_intro = 0;
    }
    void TearDown() override { do2_skip_intro = 0; }
};

TEST_F(Dispatcher, ArgumentVectorsToTheNextProgram) {
    for (const DispatchCase &t : kCases) {
        SCOPED_TRACE(t.what);
        SetUp();
        if (t.stored == STORED_42) {
            ASSERT_TRUE(write_file("game/JM.REF", stored_record()));
        }
        do2_skip_intro = t.skip_intro;
        vga_reset(&g_vga);
        g_vga.misc = 0;  // mode 13h sets it to 63h
        set_req(t.argv[0], (int)t.argv.size(), t.argv.data());

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int rc = do2_dispatch(&g_run_request);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), t.out);
        EXPECT_EQ(err, "");
        EXPECT_EQ(rc, t.result);
        EXPECT_EQ(g_vga.misc == 0x63, t.mode_set);

        if (!t.next.empty()) {
            EXPECT_STREQ(g_run_request.name, t.next[0]);
            ASSERT_EQ(g_run_request.argc, t.next.size() - 1);
            for (size_t i = 1; i < t.next.size(); ++i) EXPECT_STREQ(g_run_request.args[i - 1], t.next[i]) << i;
        }

        std::string after = read_file(t.stored == STORED_42 ? "game/JM.REF" : "game/jm.ref");
        if (t.written_byte0 < 0) {
            EXPECT_EQ(after, t.stored == STORED_42 ? stored_record() : std::string("<missing>"));
            continue;
        }
        // A fresh start writes 38 bytes: device, speech, byte 3 = 3, the rest as read.
        std::string want = t.stored == STORED_42 ? stored_record() : std::string(38, '\0');
        want.resize(38);
        want[0] = (char)t.written_byte0;
        want[1] = (char)t.written_byte1;
        want[3] = 3;
        EXPECT_EQ(after, want);
    }
}

TEST_F(Dispatcher, AShortJmRefReadsAsZerosBeyondItsEnd) {
    ASSERT_TRUE(write_file("game/jm.ref", "\x07\x08\x09"));
    const char *argv[] = {"do2.exe", "L"};
    set_req(argv[0], 2, argv);
    ASSERT_EQ(do2_dispatch(&g_run_request), 1);
    std::string want(38, '\0');
    want[0] = 0x07;
    want[1] = 0x08;  // L keeps the stored speech byte too
    want[2] = 0x09;
    want[3] = 3;
    EXPECT_EQ(read_file("game/jm.ref"), want);
}

// A read of JM.REF that fails once the file is open is no short file: the
// record is not said to be short, the line names the file with the cause,
// and nothing is written over the user's record, on a fresh start as on
// "L" (which reads the file again: a read that succeeds there lifts it, and
// the record as read is written). What is not saved is said at the write
// that is refused, and only there. The run goes on to its program.
TEST_F(Dispatcher, AJmRefThatCannotBeReadIsNotWrittenOver) {
    struct Case {
        const char *what;
        const char *device;
        long times;  // reads that fail from the first; -1: every one
        bool written;
    } const cases[] = {
        {"a fresh start, one read failing", "A", 1, false},
        {"a fresh start, every read failing", "A", -1, false},
        {"L, every read failing", "L", -1, false},
        {"L, the second read succeeding", "L", 1, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        dos_forget_unread();
        platform_file_forget_reports();
        ASSERT_TRUE(write_file("game/JM.REF", stored_record()));
        const char *argv[] = {"do2.exe", k.device, "v"};
        set_req(argv[0], 3, argv);
        platform_fault_arm(PLATFORM_CALL_READ, 1, k.times, EIO);
        testing::internal::CaptureStderr();
        const int rc = do2_dispatch(&g_run_request);
        platform_fault_clear();
        std::string err = "do2: could not read game/JM.REF: Input/output error\n";
        if (!k.written)
            err += "do2: game/JM.REF is not written over, so this run's changes to it are not saved; it could not "
                   "be read: Input/output error\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
        EXPECT_EQ(rc, 1);
        EXPECT_STREQ(g_run_request.name, "pro1.exe");
        std::string want = stored_record();
        if (k.written) {
            want.resize(38);
            want[3] = 3;
        }
        EXPECT_EQ(read_file("game/JM.REF"), want);
    }
}

// A JM.REF that is there but does not open (a folder, a link round in a
// loop, a link that leads nowhere, a file the user may not read) is named
// once with its cause, though "L" reads it twice; the record is read as for
// a missing file, and the run goes on to its program.
TEST(DispatcherRead, AJmRefThatDoesNotOpenIsNamedOnceWithItsCause) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    struct Case {
        const char *what;
        int kind;  // 0 a folder, 1 a link to itself, 2 a link to no file, 3 mode 000
        const char *cause;
    } const cases[] = {
        {"a folder", 0, "Is a directory"},
        {"a link loop", 1, "Too many levels of symbolic links"},
        {"a dangling link", 2, "No such file or directory"},
        {"mode 000", 3, "Permission denied"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        remove_path("game");
        ASSERT_TRUE(write_file("game/unpacked/TIT.EXE", "MZ"));
        if (k.kind == 0) { ASSERT_EQ(mkdir("game/JM.REF", 0755), 0); }
        if (k.kind == 1) { ASSERT_EQ(symlink("JM.REF", "game/JM.REF"), 0); }
        if (k.kind == 2) { ASSERT_EQ(symlink("nowhere", "game/JM.REF"), 0); }
        if (k.kind == 3) {
            ASSERT_TRUE(write_file("game/JM.REF", stored_record()));
            ASSERT_EQ(chmod("game/JM.REF", 0), 0);
        }
        auto body = [] {
            if (dos_init("game") != 0) return std::string("no game folder");
            const char *argv[] = {"do2.exe", "L", "v", "N"};
            set_req(argv[0], 4, argv);
            const int rc = do2_dispatch(&g_run_request);
            return std::to_string(rc) + " " + g_run_request.name;
        };
        const BoundedRun r = k.kind == 3 ? run_as_nobody(body) : run_bounded(body);
        if (r.text == NOT_NOBODY) GTEST_SKIP() << "the read cannot be refused as the user nobody here";
        ASSERT_TRUE(r.finished) << bounded_end(r);
        EXPECT_EQ(r.text, "1 tit.exe");
        EXPECT_EQ(r.stderr_text, std::string("do2: could not read game/JM.REF: ") + k.cause + "\n");
    }
}

// A fresh start's JM.REF keeps what its user made of it: its group (where
// that cannot be given, the group's bits are left out and said lost) and
// its access control list (where that cannot be kept, the record is not
// written, with its own cause, and JM.REF stays as it was); the run goes
// on to its program either way.
TEST_F(Dispatcher, AFreshStartsJmRefKeepsItsGroupAndAccessList) {
    const gid_t other = other_group();
    struct Case {
        const char *what;
        bool other_group;
        bool list;  // JM.REF of 600 lets the user nobody in by its list (its bits read 660)
        int kind;   // the kind of call that fails; -1 none
        bool written;
        mode_t after;
        bool group_kept;
        const char *line;
    } const cases[] = {
        {"a JM.REF of 640 of another group", true, false, -1, true, 0640, true, ""},
        {"a JM.REF of 640 of another group that cannot be given", true, false, PLATFORM_CALL_GROUP, true, 0600, false,
         "do2: game/JM.REF is saved without its permission bits 0040 or its group G: Operation not permitted\n"},
        {"a JM.REF with a list", false, true, -1, true, 0660, true, ""},
        {"a JM.REF with a list that cannot be kept", false, true, PLATFORM_CALL_ACL, false, 0660, true,
         "do2: could not write game/JM.REF; it is left as it was: cannot keep its ACL: Operation not permitted\n"},
    };
    const mode_t was = umask(022);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.other_group && other == (gid_t)-1) {
            std::printf("skipped: the saver is in no second group here\n");
            continue;
        }
        SetUp();
        platform_file_forget_reports();
        ASSERT_TRUE(write_file("game/JM.REF", stored_record()));
        ASSERT_EQ(chmod("game/JM.REF", k.list ? 0600 : 0640), 0);
        if (k.list) {
            const int e = acl_set("game/JM.REF", acl_letting_in(65534));
            if (e == ENOTSUP) GTEST_SKIP() << "this file system keeps no access control lists";
            ASSERT_EQ(e, 0) << std::strerror(e);
        }
        if (k.other_group) {
            ASSERT_EQ(chown("game/JM.REF", (uid_t)-1, other), 0) << std::strerror(errno);
        }
        const gid_t group = group_of("game/JM.REF");
        const std::string list = acl_get("game/JM.REF");
        const char *argv[] = {"do2.exe", "A", "v"};
        set_req(argv[0], 3, argv);
        if (k.kind >= 0) platform_fault_arm(k.kind, 1, -1, EPERM);
        testing::internal::CaptureStderr();
        const int rc = do2_dispatch(&g_run_request);
        std::string said = testing::internal::GetCapturedStderr();
        platform_fault_clear();
        // The group said as G.
        const std::string other_named = " its group " + group_name(other) + ":";
        for (size_t at; other != (gid_t)-1 && (at = said.find(other_named)) != std::string::npos;)
            said.replace(at, other_named.size(), " its group G:");
        EXPECT_EQ(rc, 1);
        EXPECT_STREQ(g_run_request.name, "pro1.exe");
        EXPECT_EQ(said, k.line);
        EXPECT_EQ(read_file("game/JM.REF").size(), k.written ? 38u : 42u);
        struct stat st;
        ASSERT_EQ(stat("game/JM.REF", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.after);
        EXPECT_EQ(st.st_gid == group, k.group_kept);
        EXPECT_EQ(acl_get("game/JM.REF"), list);
        EXPECT_TRUE(side_files("game/JM.REF").empty());
    }
    umask(was);
}

TEST_F(Dispatcher, AFailedJmRefWriteIsReportedAndTheRunGoesOn) {
    platform_file_forget_reports();
    ASSERT_EQ(mkdir("game/JM.REF", 0755), 0);  // a folder where the file should be
    const char *argv[] = {"do2.exe", "A", "v"};
    set_req(argv[0], 3, argv);
    testing::internal::CaptureStderr();
    EXPECT_EQ(do2_dispatch(&g_run_request), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: could not read game/JM.REF: Is a directory\n"
              "do2: could not write game/JM.REF; it is left as it was: Is a directory\n");
    EXPECT_STREQ(g_run_request.name, "pro1.exe");

    // A game folder that is gone while the program is found in the pristine
    // programs' folder.
    ASSERT_TRUE(write_file("work/pristine/PRO1.EXE", "MZ"));
    ASSERT_EQ(dos_init("no-such-folder"), 0);
    set_req(argv[0], 3, argv);
    testing::internal::CaptureStderr();
    EXPECT_EQ(do2_dispatch(&g_run_request), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: could not write no-such-folder/jm.ref; it is left as it was: No such file or directory\n");
    remove_path("work");
}

// A fresh start into a folder that does not hold the program it routes to
// (a folder that is no imported game: no unpacked programs) writes nothing
// there; the request is the program's, whose start then says what is
// missing.
TEST_F(Dispatcher, AFreshStartWritesNothingIntoAFolderWithoutItsProgram) {
    struct Case {
        const char *what;
        int32_t skip_intro;
        const char *remove;  // the program taken away
        const char *next;
        bool stored;
    } const cases[] = {
        {"the prologue's program missing", 0, "game/unpacked/PRO1.EXE", "pro1.exe", false},
        {"the title's program missing", 1, "game/unpacked/TIT.EXE", "tit.exe", false},
        {"no unpacked programs at all, a stored JM.REF", 0, "game/unpacked", "pro1.exe", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        remove_path(k.remove);
        if (k.stored) {
            ASSERT_TRUE(write_file("game/JM.REF", stored_record()));
        }
        do2_skip_intro = k.skip_intro;
        const char *argv[] = {"do2.exe", "A", "v"};
        set_req(argv[0], 3, argv);
        testing::internal::CaptureStderr();
        EXPECT_EQ(do2_dispatch(&g_run_request), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_STREQ(g_run_request.name, k.next);
        EXPECT_EQ(read_file(k.stored ? "game/JM.REF" : "game/jm.ref"), k.stored ? stored_record() : "<missing>");
    }
}

TEST_F(Dispatcher, TheFifthArgumentSurvivesTheRefill) {
    // The request's own fields are the source of "$4": it must be kept aside
    // before the request is cleared.
    const char *argv[] = {"do2.exe", "a", "v", "O", "12345"};
    set_req(argv[0], 5, argv);
    ASSERT_EQ(do2_dispatch(&g_run_request), 1);
    EXPECT_STREQ(g_run_request.args[4], "12345");
}

// ---- Dormant JM.REF routines -------------------------------------------------------------

TEST(JmRefDormant, DefaultsLoadAndSave) {
    jm_ref_init_default();
    const uint8_t head[] = {0x02, 0x02, 0x00, 0x03, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x02};
    for (size_t i = 0; i < JM_REF_BYTES; ++i) {
        uint8_t want = i < sizeof head ? head[i] : i == 33 ? 0x01 : 0x00;
        EXPECT_EQ(g_jm_ref[i], want) << i;
    }
    // NULL and "" both mean JM.REF.
    EXPECT_EQ(jm_ref_save(NULL), 0);
    EXPECT_EQ(read_file("JM.REF").size(), 38u);
    g_jm_ref[5] = 0x55;
    EXPECT_EQ(jm_ref_save("other.ref"), 0);
    jm_ref_init_default();
    EXPECT_EQ(jm_ref_load("other.ref"), 0);
    EXPECT_EQ(g_jm_ref[5], 0x55);
    EXPECT_EQ(jm_ref_load(""), 0);
    EXPECT_EQ(g_jm_ref[5], 0x02);

    // Falling back to the lower-case name; a short file is a failure.
    ASSERT_EQ(std::rename("JM.REF", "jm.ref"), 0);
    EXPECT_EQ(jm_ref_load(NULL), 0);
    ASSERT_TRUE(write_file("short.ref", "\x01\x02\x03"));
    std::remove("jm.ref");
    EXPECT_EQ(jm_ref_load("short.ref"), -1);
    EXPECT_EQ(jm_ref_load(NULL), -1);
}

}  // namespace
