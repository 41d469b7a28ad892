// The loaders' lines for a file that is there and does not open (a folder in
// its place): a program that goes on without it names it once in a process,
// and not again in a later program's run; a program that stops for it says
// why all the same. A file that is not there is named in each program's run.
// A name that is empty or holds a byte that does not print is said as such.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "machine/dos_file.h"
#include "machine/platform_file.h"
#include "runtime/memory.h"
#include "runtime/runner.h"
#include "tests/support/host_files.h"
#include "tests/translated/loader/loader_test.h"
#include "translated/loader/loader.h"

namespace {

constexpr uint16_t NAME_SEG = 0x2000, NAME_OFF = 0x0100;

TEST(LoaderLines, AFileThatDoesNotOpenIsNamedOnceUnlessTheProgramStopsForIt) {
    const struct {
        const char *what;
        const char *name;
        bool folder;            // a folder in the file's place, else nothing there
        const char *outcomes;   // each program run's outcome: g (goes on) or s (stops)
        std::string err;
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
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        platform_file_forget_reports();
        ASSERT_TRUE(make_dir("game"));
        if (k.folder) ASSERT_TRUE(make_dir(std::string("game/") + k.name));
        ASSERT_EQ(dos_init("game"), 0);
        mem_reset();
        ldr::put_cstr(NAME_SEG, NAME_OFF, k.name);
        testing::internal::CaptureStderr();
        for (const char *o = k.outcomes; *o; ++o) {
            ++g_program_runs;  // each program's run reads the file
            EXPECT_LT(dos_open(k.name, 0, 0), 0);
            loader_note_unopened(NAME_SEG, NAME_OFF, *o == 's' ? LOADER_STOPS : LOADER_GOES_ON);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        dos_init(".");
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
              "do2: song file S0.MID does not decode to a song; the song is not played\n");
    dos_init(".");
}

// The record file of a program that writes it back: where its place holds
// what the program can neither read nor write (a folder), one line says
// both, and the save that fails says nothing more; a file that is not there
// or a link to a name that is not there is saved, so its line says only
// that the program goes on; a program that
// does not write it back says only that, and a save then has its own line.
TEST(LoaderLines, ARecordFileThatDoesNotOpenIsNamedOnceWithWhetherItIsSaved) {
    const struct {
        const char *what;
        char place;  // 'd' a folder, 'l' a link to a name that is not there, 0 nothing
        bool writes_back;
        std::string err;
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
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        platform_file_forget_reports();
        ASSERT_TRUE(make_dir("game"));
        if (k.place == 'd') ASSERT_TRUE(make_dir("game/JM.REF"));
        if (k.place == 'l') ASSERT_EQ(symlink("gone", "game/JM.REF"), 0);
        ASSERT_EQ(dos_init("game"), 0);
        mem_reset();
        ldr::put_cstr(NAME_SEG, NAME_OFF, "JM.REF");
        ++g_program_runs;
        testing::internal::CaptureStderr();
        EXPECT_LT(dos_open("JM.REF", 0, 0), 0);
        loader_note_record_unopened(NAME_SEG, NAME_OFF, k.writes_back);
        const int h = dos_open("JM.REF", 2, 1);
        EXPECT_EQ(h >= 0, k.place != 'd');
        if (h >= 0) dos_close(h);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        dos_init(".");
    }
}

}  // namespace
