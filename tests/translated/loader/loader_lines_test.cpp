// The loaders' lines for a file that is there and does not open (a folder in
// its place): a program that goes on without it names it once in a process,
// and not again in a later program's run; a program that stops for it says
// why all the same. A file that is not there is named in each program's run.
// A name that is empty or holds a byte that does not print is said as such.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/crt_shim.h"
#include "machine/crt_stream.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "runtime/memory.h"
#include "runtime/runner.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"
#include "tests/translated/loader/loader_test.h"
#include "translated/loader/bank_steps.h"
#include "translated/framework/wait_bound.h"
#include "translated/loader/loader.h"
#include "translated/music_player/music_player.h"

namespace {

constexpr uint16_t NAME_SEG = 0x2000, NAME_OFF = 0x0100;

TEST(LoaderLines, AFileThatDoesNotOpenIsNamedOnceUnlessTheProgramStopsForIt) {
    const struct {
        const char *what;
        const char *name;
        bool folder;            // a folder in the file's place, else nothing there
        const char *outcomes;   // each program run's outcome: g (goes on) or s (stops)
        std::string err;
        int cause = 0;          // a file there whose every open fails with this cause; 0 for none
    } cases[] = {
        {"a folder, gone on without twice", "DIR.DAT", true, "gg",
         "do2: DIR.DAT cannot be opened: Is a directory; the program goes on without it\n"},
        {"a folder gone on without, then stopped for", "DIR.DAT", true, "gs",
         "do2: DIR.DAT cannot be opened: Is a directory; the program goes on without it\n"
         "do2: DIR.DAT cannot be opened: Is a directory; the program stops\n"},
        {"a file that is not there, gone on without twice", "GONE.DAT", false, "gg",
         "do2: GONE.DAT cannot be opened: No such file or directory; the program goes on without it\n"
         "do2: GONE.DAT cannot be opened: No such file or directory; the program goes on without it\n"},
        // A name the line cannot show as it is: said as such, or byte by byte.
        {"an empty name, gone on without, then stopped for", "", false, "gs",
         "do2: a file with an empty name cannot be opened; the program goes on without it\n"
         "do2: a file with an empty name cannot be opened; the program stops\n"},
        {"a name with a byte below 20h", "B\x1F.DAT", false, "g",
         "do2: a file whose name holds the bytes 42 1F 2E 44 41 54 cannot be opened: No such file or directory; the "
         "program goes on without it\n"},
        {"a name with the byte 7Fh", "C\x7F.DAT", false, "g",
         "do2: a file whose name holds the bytes 43 7F 2E 44 41 54 cannot be opened: No such file or directory; the "
         "program goes on without it\n"},
        {"a name of a blank and a tilde, which print", "D ~.DAT", false, "g",
         "do2: D ~.DAT cannot be opened: No such file or directory; the program goes on without it\n"},
        // What an unchecked disk answers: said with its check.
        {"a file on a damaged file system, gone on without, then stopped for", "OV.FNT", false, "gs",
         "do2: OV.FNT cannot be opened: Structure needs cleaning; check the file system; the program goes on without "
         "it\n"
         "do2: OV.FNT cannot be opened: Structure needs cleaning; check the file system; the program stops\n",
         EUCLEAN},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        platform_file_forget_reports();
        ASSERT_TRUE(make_dir("game"));
        if (k.folder) { ASSERT_TRUE(make_dir(std::string("game/") + k.name)); }
        if (k.cause != 0) {
            ASSERT_TRUE(write_file(std::string("game/") + k.name, "font"));
        }
        ASSERT_EQ(dos_init("game"), 0);
        mem_reset();
        ldr::put_cstr(NAME_SEG, NAME_OFF, k.name);
        if (k.cause != 0) platform_fault_arm(PLATFORM_CALL_OPEN, 1, -1, k.cause);
        testing::internal::CaptureStderr();
        for (const char *o = k.outcomes; *o; ++o) {
            ++g_program_runs;  // each program's run reads the file
            EXPECT_LT(dos_open(k.name, 0, 0), 0);
            loader_note_unopened(NAME_SEG, NAME_OFF, *o == 's' ? LOADER_STOPS : LOADER_GOES_ON);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        platform_fault_clear();
        dos_init(".");
    }
}

// A bank loader's open of `name`, which is not there.
void open_bank(const char *name) {
    EXPECT_LT(dos_open(name, 0, 0), 0);
    bank_stop_unopened(name);
}

// The song the player starts: 41 bytes read from `name`.
void start_song(const char *name) {
    crt_count_read(41, name);
    song_loaded(0x4000, 0, 41);
    song_started(0x4000, 0);
}

// Every line that names a file the program gave, of a bank, the heap, a
// stage's item, a null pointer or the host file in its place: a name that
// begins with a byte that does not print (an escape, a unit separator, a
// delete) is said by its bytes, never sent to the terminal as it is.
TEST(LoaderLines, ALineSaysANameThatDoesNotPrintByItsBytes) {
    using Line = void (*)(const char *name);
    const struct {
        const char *what;
        const char *name;
        Line line;
        int status;  // the status the line's path ends the process with
        const char *err;
    } cases[] = {
        {"a bank that does not open, its name from an escape", "\x1B" "C.PIC",
         open_bank, 1,
         "do2: cannot open a picture bank whose name holds the bytes 1B 43 2E 50 49 43: No such file or directory; "
         "the program stops\n"},
        {"a bank that does not open, its name from a unit separator", "\x1F" "C.PIC",
         open_bank, 1,
         "do2: cannot open a picture bank whose name holds the bytes 1F 43 2E 50 49 43: No such file or directory; "
         "the program stops\n"},
        {"a bank that does not open, its name from a delete", "\x7F" "C.PIC",
         open_bank, 1,
         "do2: cannot open a picture bank whose name holds the bytes 7F 43 2E 50 49 43: No such file or directory; "
         "the program stops\n"},
        {"a bank whose count cannot be read", "\x1F" "C.PIC",
         [](const char *name) { bank_fail("cannot read the item count of", name); }, 1,
         "do2: cannot read the item count of a picture bank whose name holds the bytes 1F 43 2E 50 49 43; the "
         "program stops\n"},
        {"a bank whose length does not fit its count", "\x7F" "C.PIC",
         [](const char *name) {
             BankSite site = {};
             std::snprintf(site.name, sizeof site.name, "%s", name);
             bank_misfit(site, 0, 2, "its palette, directory and count need 770");
         },
         1,
         "do2: the length of a picture bank whose name holds the bytes 7F 43 2E 50 49 43 does not fit its count of "
         "0: it holds 2 bytes, and its palette, directory and count need 770; the program stops\n"},
        {"the heap's refusal while the bank was read", "\x1B" "C.PIC",
         [](const char *name) {
             heap_init(0x7000, 0x7010);
             EXPECT_EQ(heap_alloc_paras(4096), 0);
             heap_note_asker(name, 4096);
             heap_report_refusal(nullptr, "the program stops");
         },
         0,
         "do2: a file whose name holds the bytes 1B 43 2E 50 49 43: the heap had no block of 4096 bytes; the "
         "program stops\n"},
        {"a stage's item of no pixels", "\x1F" "C.PIC",
         [](const char *name) {
             loader_bank_table(0x4000, 0x0100, 1, name);
             loader_require_size(0x4000, 0x0100, 0, 0);
         },
         1,
         "do2: a file whose name holds the bytes 1F 43 2E 50 49 43: item 0 of the picture bank is 0 pixels wide, and "
         "the stage divides by it; the program stops\n"},
        {"a read into a null pointer", "\x7F" "C.PIC",
         [](const char *name) { crt_require_dest_from(0, "fread", name); }, 1,
         "do2: a file whose name holds the bytes 7F 43 2E 50 49 43: fread would write through a null pointer; the "
         "program stops\n"},
        {"a started song of no track", "\x1B" "C.MUS",
         [](const char *name) {
             start_song(name);
             music_note_trackless(0);
         },
         0, "do2: a song file whose name holds the bytes 1B 43 2E 4D 55 53 holds no track; the song is not played\n"},
        {"a started song that outlasts the wait's bound", "\x7F" "C.MUS",
         [](const char *name) {
             start_song(name);
             wait_bound_note_song("the title");
         },
         0,
         "do2: the title: a song file whose name holds the bytes 7F 43 2E 4D 55 53 has not ended after 10 minutes; "
         "going on as if it had\n"},
        {"a FIFO in the file's place", "\x1B" "C.PIC",
         [](const char *name) {
             ASSERT_EQ(mkfifo((std::string("game/") + name).c_str(), 0600), 0);
             EXPECT_LT(dos_open(name, 0, 0), 0);
             dos_close_handles();
         },
         0,
         "do2: a file in game whose name holds the bytes 1B 43 2E 50 49 43 is not a regular file; it is left "
         "alone\n"},
        {"a folder in the place of a file written", "\x1F" "C.PIC",
         [](const char *name) {
             ASSERT_TRUE(make_dir(std::string("game/") + name));
             EXPECT_LT(dos_open(name, 2, 1), 0);
         },
         0,
         "do2: could not write a file in game whose name holds the bytes 1F 43 2E 50 49 43; it is left as it was: "
         "Is a directory\n"},
        {"a read that fails", "\x1B" "C.DAT",
         [](const char *name) {
             ASSERT_TRUE(write_file(std::string("game/") + name, "abc"));
             platform_fault_arm(PLATFORM_CALL_READ, 1, 1, EIO);
             const int h = dos_open(name, 0, 0);
             char bytes[3];
             if (h >= 0) dos_file_read(dos_handle_file(h), bytes, sizeof bytes);
             platform_fault_clear();
         },
         0, "do2: could not read a file in game whose name holds the bytes 1B 43 2E 44 41 54: Input/output error\n"},
        {"a save whose flush fails", "\x7F" "C.TAB",
         [](const char *name) {
             const std::string path = std::string("game/") + name;
             ASSERT_TRUE(write_file(path, "old"));
             platform_fault_arm(PLATFORM_CALL_FLUSH, 1, -1, EIO);
             FILE *f = dos_create_file(path.c_str(), "wb");
             ASSERT_NE(f, nullptr);
             std::fputs("new", f);
             EXPECT_EQ(dos_close_file(f), EOF);
             platform_fault_clear();
         },
         0,
         "do2: could not write a file in game whose name holds the bytes 7F 43 2E 54 41 42; it is left as it was: "
         "Input/output error\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        EXPECT_EXIT(
            {
                // Made here: a death test's child runs in a fresh copy of the test's folder.
                platform_file_forget_reports();
                ASSERT_TRUE(make_dir("game"));
                ASSERT_EQ(dos_init("game"), 0);
                mem_reset();
                ++g_program_runs;
                k.line(k.name);
                std::fflush(stderr);
                std::exit(0);
            },
            ::testing::ExitedWithCode(k.status), gh_exact(k.err));
    }
}

// A song file whose read of a length its reader knows came short, and that
// then does not decode: the song's line names the file, and the cut that
// waits for the next open is not said too.
TEST(LoaderLines, ASongLineTakesTheCutOfItsFileThatWaits) {
    TestPlace place;
    platform_file_forget_reports();
    ASSERT_TRUE(make_dir("game"));
    ASSERT_EQ(dos_init("game"), 0);
    mem_reset();
    ldr::put_cstr(NAME_SEG, NAME_OFF, "S0.MID");
    ++g_program_runs;
    testing::internal::CaptureStderr();
    dos_note_read("S0.MID", 0, 41, 3);
    loader_note_song(NAME_SEG, NAME_OFF, true, "the song is not played");
    dos_say_short_read();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: song file S0.MID does not decode to a song: it holds 3 bytes, fewer than its record of 41; the song "
              "is not played\n");
    dos_init(".");
}

// The record file of a program that writes it back: where its place holds
// what the program can neither read nor write (a folder), one line says
// both, and the save that fails says nothing more; a file that is not there
// or a link to a name that is not there is saved, so its line says only
// that the program goes on; a program that
// does not write it back says only that, and a save then has its own line.
// A table file that a first run does not find (the high-score table) is
// named only where its place holds what cannot be read, as the record is.
TEST(LoaderLines, ARecordFileThatDoesNotOpenIsNamedOnceWithWhetherItIsSaved) {
    const struct {
        const char *what;
        char place;  // 'd' a folder, 'l' a link to a name that is not there, 'o' a link loop, 0 nothing
        bool writes_back;
        std::string err;
        bool table = false;  // HI.TAB, read by the table's reader, else JM.REF
    } cases[] = {
        {"a folder, written back", 'd', true,
         "do2: JM.REF cannot be opened: Is a directory; the program goes on without it and does not save it\n"},
        {"nothing there, written back", 0, true,
         "do2: JM.REF cannot be opened: No such file or directory; the program goes on without it\n"},
        {"a link to a name that is not there, written back", 'l', true,
         "do2: JM.REF cannot be opened: No such file or directory; the program goes on without it\n"},
        {"a folder, not written back", 'd', false,
         "do2: JM.REF cannot be opened: Is a directory; the program goes on without it\n"
         "do2: could not write game/JM.REF; it is left as it was: Is a directory\n"},
        {"a table file with a folder in its place", 'd', true,
         "do2: HI.TAB cannot be opened: Is a directory; the program goes on without it and does not save it\n", true},
        {"a table file with a link loop in its place", 'o', true,
         "do2: HI.TAB cannot be opened: Too many levels of symbolic links; the program goes on without it and does "
         "not save it\n",
         true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        platform_file_forget_reports();
        const std::string name = k.table ? "HI.TAB" : "JM.REF", path = "game/" + name;
        ASSERT_TRUE(make_dir("game"));
        if (k.place == 'd') { ASSERT_TRUE(make_dir(path)); }
        if (k.place == 'l') { ASSERT_EQ(symlink("gone", path.c_str()), 0); }
        if (k.place == 'o') {
            ASSERT_EQ(symlink("loop", path.c_str()), 0);
            ASSERT_EQ(symlink(name.c_str(), "game/loop"), 0);
        }
        ASSERT_EQ(dos_init("game"), 0);
        mem_reset();
        ldr::put_cstr(NAME_SEG, NAME_OFF, name.c_str());
        ++g_program_runs;
        testing::internal::CaptureStderr();
        EXPECT_LT(dos_open(name.c_str(), 0, 0), 0);
        if (k.table)
            loader_note_table_unopened(NAME_SEG, NAME_OFF);
        else
            loader_note_record_unopened(NAME_SEG, NAME_OFF, k.writes_back);
        const int h = dos_open(name.c_str(), 2, 1);
        EXPECT_EQ(h >= 0, k.place != 'd' && k.place != 'o');
        if (h >= 0) dos_close(h);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        dos_init(".");
    }
}

}  // namespace
