#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/dos_file.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "runtime/memory.h"
#include "machine/vga.h"
#include "tests/support/bounded_run.h"
#include "tests/support/outside_bytes.h"

namespace {

void write_file(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string read_file(const std::string &path) {
    std::string s;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    int ch;
    while ((ch = std::fgetc(f)) != EOF) s += (char)ch;
    std::fclose(f);
    return s;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int open_fds() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

// The game folder "game" inside the test's own folder, with a sibling file and
// folder outside it that no DOS name may reach.
class DosFile : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir("game", 0755);
        mkdir("game/Sub", 0755);
        mkdir("etc", 0755);
        write_file("game/Jm.Ref", "ref");
        write_file("game/Sub/Data.Bin", "data");
        write_file("game/new.dat", "old contents");
        write_file("x", "outside");
        write_file("etc/passwd", "outside");
        ASSERT_EQ(dos_init("game"), 0);
    }
    void TearDown() override { dos_init("."); }
};

struct ResolveCase {
    const char *dos_name;
    int must_exist;
    const char *host;  // null: resolution fails
};

const ResolveCase kResolve[] = {
    {"c:\\jm.ref", 1, "game/Jm.Ref"},
    {"JM.REF", 1, "game/Jm.Ref"},
    {"\\JM.REF", 1, "game/Jm.Ref"},
    {"jm.ref", 1, "game/Jm.Ref"},
    {"D:/jM.rEf", 1, "game/Jm.Ref"},
    {"SUB\\DATA.BIN", 1, "game/Sub/Data.Bin"},
    {".\\sub\\\\.\\data.bin", 1, "game/Sub/Data.Bin"},
    {"sub\\..\\jm.ref", 1, "game/Jm.Ref"},
    {"SUB\\NEW.DAT", 0, "game/Sub/NEW.DAT"},
    {"SUB\\NEW.DAT", 1, nullptr},
    {"SUB\\NEWDIR\\.\\", 0, "game/Sub/NEWDIR"},  // "." does not count as a component
    {"NEWDIR\\..", 0, nullptr},                   // a folder before ".." must exist
    {"JM.RE", 1, nullptr},
    {"C:\\DO2\\ST1.EXE", 1, nullptr},
    {"C:\\DO2\\ST1.EXE", 0, nullptr},
    // ".." stops at the game folder's root.
    {"..\\..\\etc\\passwd", 1, nullptr},
    {"..\\..\\etc\\passwd", 0, nullptr},
    {"C:..\\x", 1, nullptr},
    {"C:..\\x", 0, "game/x"},
    {"..\\JM.REF", 1, "game/Jm.Ref"},
    {"sub\\..\\..\\..\\sub\\data.bin", 1, "game/Sub/Data.Bin"},
    {"..", 1, "game"},
    // No components: the game folder itself.
    {"", 1, "game"},
    {"C:", 1, "game"},
    {"\\", 1, "game"},
    {"c:\\\\", 1, "game"},
};

TEST_F(DosFile, ResolveTable) {
    for (const ResolveCase &rc : kResolve) {
        char out[DOS_PATH_MAX];
        std::strcpy(out, "untouched");
        int r = dos_resolve(rc.dos_name, out, sizeof out, rc.must_exist);
        if (rc.host) {
            EXPECT_EQ(r, 0) << rc.dos_name << " must_exist " << rc.must_exist;
            EXPECT_STREQ(out, rc.host) << rc.dos_name;
        } else {
            EXPECT_EQ(r, -1) << rc.dos_name << " must_exist " << rc.must_exist;
            EXPECT_STREQ(out, "untouched") << rc.dos_name;
        }
    }
}

TEST_F(DosFile, ResolvedPathThatDoesNotFitIsAnError) {
    char small[11];
    std::strcpy(small, "untouched");
    EXPECT_EQ(dos_resolve("JM.REF", small, sizeof small, 1), -1);  // "game/Jm.Ref" needs 12
    EXPECT_STREQ(small, "untouched");
    char exact[12];
    EXPECT_EQ(dos_resolve("JM.REF", exact, sizeof exact, 1), 0);
    EXPECT_STREQ(exact, "game/Jm.Ref");

    std::string deep(1000, 'd');
    ASSERT_EQ(dos_init(deep.c_str()), 0);
    char out[DOS_PATH_MAX];
    EXPECT_EQ(dos_resolve("ABCDEFGHIJKLMNOPQRSTUV", out, sizeof out, 0), 0);  // 1000 + 23
    EXPECT_EQ(dos_resolve("ABCDEFGHIJKLMNOPQRSTUVW", out, sizeof out, 0), -1);  // 1024
}

TEST_F(DosFile, DosNameIsCutAt259Characters) {
    std::string name = std::string(300, '\\') + "jm.ref";  // separators only in the kept part
    char out[DOS_PATH_MAX];
    EXPECT_EQ(dos_resolve(name.c_str(), out, sizeof out, 1), 0);
    EXPECT_STREQ(out, "game");
}

struct InitCase {
    const char *folder;
    const char *stored;
};

const InitCase kInit[] = {
    {"games/do2///", "games/do2"}, {"/", "/"}, {"//", "/"}, {"a\\", "a"},
    {"", "."},                     {nullptr, "."}, {"x", "x"},
};

TEST(DosInit, StoresTheFolderWithoutTrailingSeparators) {
    for (const InitCase &ic : kInit) {
        EXPECT_EQ(dos_init(ic.folder), 0);
        EXPECT_STREQ(dos_game_dir(), ic.stored) << (ic.folder ? ic.folder : "(null)");
    }
    std::string too_long(DOS_PATH_MAX, 'a');
    EXPECT_EQ(dos_init(too_long.c_str()), -1);
    EXPECT_STREQ(dos_game_dir(), "x");
}

TEST_F(DosFile, CreateAndOpenModes) {
    // Creating NEW.DAT opens and empties the host file new.dat.
    int h = dos_open("NEW.DAT", 2, 1);
    ASSERT_GE(h, DOS_FIRST_HANDLE);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(read_file("game/new.dat"), "");
    EXPECT_FALSE(exists("game/NEW.DAT"));  // no second file beside it

    // With no match, the name is taken as the program spells it.
    h = dos_open("Fresh.DAT", 0, 1);
    ASSERT_GE(h, DOS_FIRST_HANDLE);
    EXPECT_GE(std::fputs("w", dos_handle_file(h)), 0);  // created read/write
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(read_file("game/Fresh.DAT"), "w");

    // Access 0 reads only; 1, 2 and 3 read and write.
    struct Access {
        int access;
        bool writable;
    } const kAccess[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {6, true}};
    for (const Access &a : kAccess) {
        h = dos_open("jm.ref", a.access, 0);
        ASSERT_GE(h, DOS_FIRST_HANDLE) << a.access;
        FILE *f = dos_handle_file(h);
        bool wrote = std::fputc('Z', f) != EOF && std::fflush(f) == 0;
        EXPECT_EQ(wrote, a.writable) << a.access;
        EXPECT_EQ(dos_close(h), 0);
    }
}

struct OpenFail {
    const char *name;
    int access, create;
    int result;
};

const OpenFail kOpenFail[] = {
    {"MISSING.DAT", 1, 0, -2},      // a write-only open needs the file
    {"MISSING.DAT", 0, 0, -2},
    {"NODIR\\X.DAT", 2, 1, -2},     // intermediate folders must exist
    {"SUB", 0, 0, -2},              // a folder is not a file
    {"SUB", 2, 1, -3},              // a folder stands where the file would be
    {"C:\\DO2\\ST1.EXE", 2, 1, -2},
};

TEST_F(DosFile, OpenFailures) {
    for (const OpenFail &of : kOpenFail) {
        EXPECT_EQ(dos_open(of.name, of.access, of.create), of.result) << of.name;
        for (int h = 0; h < DOS_HANDLES; ++h) EXPECT_EQ(dos_handle_file(h), nullptr);
    }
}

// What stands in the game folder as no regular file (a FIFO, a link to a
// device) is no file of the game: every open of it, to read, to update or
// to write anew, fails as an open of a missing file does (a create as a
// create that cannot be made), without waiting on it, and it is named once
// however often the program tries. In a child under a time bound: an open
// that waits on the FIFO fails the test instead of hanging it.
TEST_F(DosFile, AFifoOrADeviceFailsAsAMissingFileAndIsNamedOnce) {
    ASSERT_EQ(mkfifo("game/Pipe.Dat", 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", "game/ZERO.DAT"), 0);
    ASSERT_EQ(symlink("/dev/null", "game/null.dat"), 0);
    const BoundedRun r = run_bounded(
        [] {
            std::string out;
            for (const char *name : {"PIPE.DAT", "ZERO.DAT", "NULL.DAT"})
                for (int round = 0; round < 2; ++round)
                    for (int access : {0, 1, 2})
                        for (int create : {0, 1}) out += std::to_string(dos_open(name, access, create)) + " ";
            return out;
        },
        60);
    ASSERT_TRUE(r.finished) << "signal " << r.signal;
    std::string want;
    for (int i = 0; i < 3 * 2 * 3; ++i) want += "-2 -3 ";
    EXPECT_EQ(r.text, want);
    EXPECT_EQ(r.stderr_text,
              "do2: game/Pipe.Dat is not a regular file; it is left alone\n"
              "do2: game/ZERO.DAT is not a regular file; it is left alone\n"
              "do2: game/null.dat is not a regular file; it is left alone\n");
    struct stat st;
    ASSERT_EQ(lstat("game/null.dat", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
}

// A reader that names the file whose open failed (by its DOS name, or the
// port by its host path) takes the layer's line for a FIFO over, for every
// later open of it too; one that does not leaves it to be said at the
// layer's next open of another file that opens, or at the close of the
// handles, and a look for a file that is not there in between leaves it due.
TEST_F(DosFile, AFifoIsNamedOnceByItsReaderOrByTheLayer) {
    ASSERT_EQ(mkfifo("game/PIPE.DAT", 0644), 0);
    write_file("game/PLAIN.DAT", "x");
    const std::string line = "do2: game/PIPE.DAT is not a regular file; it is left alone\n";
    const struct {
        const char *what;
        const char *named;  // what the reader names (null: nothing; with a "/", a host path)
        bool again;         // opened once more after that, and not named
        const char *next;   // the file opened next (null: none)
        std::string err;    // standard error, "|" where the handles are closed
    } cases[] = {
        {"named by its DOS name", "PIPE.DAT", false, "PLAIN.DAT", "|"},
        {"named by its host path", "game/PIPE.DAT", false, nullptr, "|"},
        {"another name", "OTHER.DAT", false, nullptr, "|" + line},
        {"unnamed, then a file that opens", nullptr, false, "PLAIN.DAT", line + "|"},
        {"unnamed, then a file that is not there", nullptr, false, "GONE.DAT", "|" + line},
        {"named, then opened again", "PIPE.DAT", true, "PLAIN.DAT", "|"},
        {"named by its host path, then opened again", "game/PIPE.DAT", true, nullptr, "|"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        platform_file_forget_reports();
        const BoundedRun r = run_bounded(
            [&k] {
                std::string out = std::to_string(dos_open("PIPE.DAT", 0, 0));
                if (k.named && std::strchr(k.named, '/'))
                    dos_host_unopened_claim(k.named);
                else if (k.named)
                    dos_unopened_claim(k.named, nullptr);
                if (k.again) out += " " + std::to_string(dos_open("PIPE.DAT", 0, 0));
                if (k.next) {
                    const int h = dos_open(k.next, 0, 0);
                    if (h > 0) dos_close(h);
                }
                std::fflush(stderr);
                std::fputs("|", stderr);
                dos_close_handles();
                return out;
            },
            60);
        ASSERT_TRUE(r.finished) << "signal " << r.signal;
        EXPECT_EQ(r.text, k.again ? "-2 -2" : "-2");
        EXPECT_EQ(r.stderr_text, k.err);
    }
}

// A file that is there and does not open (a folder, a link that leads
// nowhere, a FIFO) is named once in a process, by whichever meets it first:
// a reader's claim of it is first once, and then neither the layer's line
// of a later open nor a second reader names it; the layer's line first
// leaves no reader's claim first. A name that is not there is no such file:
// its readers name it each time, as a missing file.
TEST_F(DosFile, AFileThatDoesNotOpenIsNamedOnceByWhoeverMeetsItFirst) {
    ASSERT_EQ(mkdir("game/DIR.DAT", 0755), 0);
    ASSERT_EQ(symlink("gone", "game/LINK.DAT"), 0);
    ASSERT_EQ(mkfifo("game/PIPE.DAT", 0644), 0);
    const struct {
        const char *what;
        const char *name;
        bool layer_first;   // the port's own open of it said first (dos_say_unopened)
        const char *claims;  // each claim's first: "1" or "0", in turn
        std::string err;     // the layer's lines, the handles closed at the end
    } cases[] = {
        {"a folder claimed", "DIR.DAT", false, "10", ""},
        {"a folder the port's open named first", "DIR.DAT", true, "00",
         "do2: could not read game/DIR.DAT: Is a directory\n"},
        {"a link to nothing claimed", "LINK.DAT", false, "10", ""},
        {"a link to nothing the port's open named first", "LINK.DAT", true, "0",
         "do2: could not read game/LINK.DAT: No such file or directory\n"},
        {"a FIFO claimed", "PIPE.DAT", false, "10", ""},
        {"a name that is not there", "GONE.DAT", false, "111", ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        platform_file_forget_reports();
        const BoundedRun r = run_bounded(
            [&k] {
                std::string out;
                char path[DOS_PATH_MAX];
                if (k.layer_first && dos_resolve(k.name, path, sizeof path, 1) == 0 &&
                    dos_host_fopen(path, "rb") == nullptr)
                    dos_say_unopened(path, errno);
                for (const char *c = k.claims; *c; ++c) {
                    dos_open(k.name, 0, 0);
                    bool first = false;
                    dos_unopened_claim(k.name, &first);
                    out += first ? "1" : "0";
                    if (k.layer_first && dos_resolve(k.name, path, sizeof path, 1) == 0 &&
                        dos_host_fopen(path, "rb") == nullptr)
                        dos_say_unopened(path, errno);
                }
                dos_close_handles();
                return out;
            },
            60);
        ASSERT_TRUE(r.finished) << "signal " << r.signal;
        EXPECT_EQ(r.text, k.claims);
        EXPECT_EQ(r.stderr_text, k.err);
    }
}

// A save whose side file cannot be made, or whose target's list the side
// file cannot take, keeps the old file and says why once; a damaged file
// system's cause (what an unchecked disk answers) says its check, as the
// same save's failing write or rename does.
TEST_F(DosFile, ACreateThatCannotStartSaysADamagedCauseWithItsCheck) {
    const struct {
        const char *what;
        int kind;   // the call that fails
        int cause;  // with which cause
        const char *line;
    } cases[] = {
        {"the side file's open, a cleaning", PLATFORM_CALL_OPEN, EUCLEAN,
         "do2: could not write game/new.dat; it is left as it was: Structure needs cleaning; check the file system\n"},
        {"the side file's open, a bad message", PLATFORM_CALL_OPEN, EBADMSG,
         "do2: could not write game/new.dat; it is left as it was: Bad message; check the file system\n"},
        {"the side file's open, a failing disk", PLATFORM_CALL_OPEN, EIO,
         "do2: could not write game/new.dat; it is left as it was: Input/output error\n"},
        {"its list step, a cleaning", PLATFORM_CALL_ACL, EUCLEAN,
         "do2: could not write game/new.dat; it is left as it was: cannot keep its ACL: Structure needs cleaning; "
         "check the file system\n"},
        {"its list step, a bad message", PLATFORM_CALL_ACL, EBADMSG,
         "do2: could not write game/new.dat; it is left as it was: cannot keep its ACL: Bad message; check the file "
         "system\n"},
        {"its list step, refused", PLATFORM_CALL_ACL, EPERM,
         "do2: could not write game/new.dat; it is left as it was: cannot keep its ACL: Operation not permitted\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        platform_file_forget_reports();
        platform_fault_clear();
        platform_fault_arm(k.kind, 1, 1, k.cause);
        testing::internal::CaptureStderr();
        FILE *f = dos_create_file("game/new.dat", "wb");
        const std::string said = testing::internal::GetCapturedStderr();
        platform_fault_clear();
        EXPECT_EQ(f, nullptr);
        if (f != nullptr) dos_close_file(f);
        EXPECT_EQ(said, k.line);
        EXPECT_EQ(read_file("game/new.dat"), "old contents");
    }
}

TEST_F(DosFile, FifteenHandlesLowestFirstThenTooManyOpen) {
    int fds_before = open_fds();
    for (int i = 0; i < 15; ++i) EXPECT_EQ(dos_open("JM.REF", 0, 0), DOS_FIRST_HANDLE + i);
    EXPECT_EQ(open_fds(), fds_before + 15);
    EXPECT_EQ(dos_open("JM.REF", 0, 0), -4);
    // A create without a handle neither creates nor empties anything.
    EXPECT_EQ(dos_open("NEW.DAT", 2, 1), -4);
    EXPECT_EQ(dos_open("BRAND.NEW", 2, 1), -4);
    EXPECT_EQ(open_fds(), fds_before + 15);
    EXPECT_EQ(read_file("game/new.dat"), "old contents");
    EXPECT_FALSE(exists("game/BRAND.NEW"));

    // A freed handle is given out again, the lowest first.
    EXPECT_EQ(dos_close(9), 0);
    EXPECT_EQ(dos_close(7), 0);
    EXPECT_EQ(dos_open("JM.REF", 0, 0), 7);
    EXPECT_EQ(dos_open("JM.REF", 0, 0), 9);

    // dos_init closes everything.
    ASSERT_EQ(dos_init("game"), 0);
    EXPECT_EQ(open_fds(), fds_before);
    for (int h = 0; h < DOS_HANDLES; ++h) EXPECT_EQ(dos_handle_file(h), nullptr);
}

TEST_F(DosFile, CloseOfInvalidHandles) {
    const int kBad[] = {-1, 0, 4, 20, 1000, 5, 19};
    for (int h : kBad) EXPECT_EQ(dos_close(h), -6) << h;
    int h = dos_open("jm.ref", 0, 0);
    ASSERT_EQ(h, 5);
    EXPECT_NE(dos_handle_file(h), nullptr);
    EXPECT_EQ(dos_handle_file(4), nullptr);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(dos_close(h), -6);
    EXPECT_EQ(dos_handle_file(h), nullptr);
}

struct CstrCase {
    uint16_t seg, off;
    size_t size;
    const char *expect;
};

// The words a line names a host file by spell the game folder, and any
// folder of a path outside it, by the bytes of the file layer's one rule (an
// escape sequence, a bell, a lone CSI byte 9Bh, the CSI as the UTF-8 pair
// C2 9B); the name the program gave keeps its own form, its bytes in hex.
// '@' stands for the bytes.
TEST(DosSaidPath, TheFolderIsSpelledAndTheGuestNameKeepsItsForm) {
    const auto &bytes = kOutsideBytes;
    const auto &with = with_bytes;
    struct Case {
        const char *lead, *noun;
        std::string path, said;
    } const cases[] = {
        {"", "file", "ga@me/JM.REF", "ga@me/JM.REF"},
        {"the folder", "folder", "ga@me", "the folder ga@me"},
        {"", "file", "ga@me/\x01X", "a file in ga@me whose name holds the bytes 01 58"},
        {"", "song file", "ga@me/SUB/\x7f", "a song file in ga@me whose name holds the bytes 53 55 42 2F 7F"},
        {"", "file", "o@/N\x7f", "a file in o@ whose name holds the bytes 4E 7F"},
    };
    for (const auto &b : bytes) {
        const std::string game = with("ga@me", b.raw);
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        ASSERT_EQ(dos_init(game.c_str()), 0);
        for (const Case &k : cases) {
            char said[DOS_SAID_PATH_MAX];
            EXPECT_EQ(std::string(dos_said_path(k.lead, k.noun, with(k.path, b.raw).c_str(), said, sizeof said)),
                      with(k.said, b.spelled))
                << k.said << " / " << b.spelled;
        }
    }
    dos_init(".");
}

TEST(DosReadCstr, WrapsBoundsAndReadsThroughTheMemoryRule) {
    mem_reset();
    mem_write_block(0x1000, 0xFFFE, "AB", 2);
    mem_write_block(0x1000, 0x0000, "CD", 3);
    vga_reset(&g_vga);
    vga_set_mode13(&g_vga);
    mem_write_block(0xA000, 0x0010, "VGA", 4);
    mem_write_block(0x2000, 0, "long text", 10);
    const CstrCase kCases[] = {
        {0x1000, 0xFFFE, 64, "ABCD"},  {0x1000, 0xFFFE, 3, "AB"}, {0x1000, 0xFFFE, 2, "A"},
        {0x1000, 0xFFFE, 1, ""},       {0xA000, 0x0010, 64, "VGA"}, {0x2000, 0, 5, "long"},
        {0x2000, 0, 10, "long text"},  {0x2000, 0, 11, "long text"},
    };
    for (const CstrCase &cc : kCases) {
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        dos_read_cstr(cc.seg, cc.off, buf, cc.size);
        EXPECT_STREQ(buf, cc.expect) << std::hex << cc.seg << ":" << cc.off << " size " << std::dec << cc.size;
    }
    char untouched = '#';
    dos_read_cstr(0x2000, 0, &untouched, 0);
    EXPECT_EQ(untouched, '#');
}

// A record file that holds fewer bytes than its reader's record is named
// once; a JM.REF (its last name, in any case, with a drive or a folder) of
// the 38 bytes a fresh start writes is whole, and so is a file of at least
// the record; another file of 38 bytes, and a JM.REF of a length no writer
// makes, are named.
TEST(DosShortRecord, OnlyAShortFileNoWriterMakesIsNamed) {
    struct Case {
        const char *name;
        uint32_t got, record;
        bool named;
    } const cases[] = {
        {"JM.REF", 38, 42, false},
        {"jm.ref", 38, 40, false},
        {"C:\\DO2\\Jm.Ref", 38, 42, false},
        {"JM.REF", 38, 38, false},
        {"JM.REF", 42, 42, false},
        {"JM.REF", 41, 40, false},
        {"JM.REF", 37, 42, true},
        {"JM.REF", 39, 42, true},
        {"JM.REF", 41, 42, true},
        {"JM.REF", 39, 40, true},
        {"JM.REF", 0, 42, true},
        {"XJM.REF", 38, 42, true},
        {"MIDI.DAT", 38, 42, true},
        {"HI.TAB", 38, 130, true},
    };
    // A read that succeeds, so that no earlier failed read stands.
    write_file("one.dat", "1");
    FILE *f = std::fopen("one.dat", "rb");
    ASSERT_NE(f, nullptr);
    char byte;
    ASSERT_EQ(dos_file_read(f, &byte, 1), 1u);
    std::fclose(f);
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.got) + " of " + std::to_string(k.record));
        platform_file_forget_reports();
        testing::internal::CaptureStderr();
        dos_note_short_record(k.name, k.got, k.record);
        dos_note_short_record(k.name, k.got, k.record);
        const std::string want = k.named ? std::string("do2: ") + k.name + " holds " + std::to_string(k.got) +
                                               " bytes, fewer than its record of " + std::to_string(k.record) +
                                               "; the program goes on\n"
                                         : "";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
    }
}

}  // namespace
