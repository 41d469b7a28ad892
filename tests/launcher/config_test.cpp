#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "launcher/config.h"
#include "machine/platform_fault.h"
#include "machine/platform_lock.h"
#include "machine/platform_file.h"
#include "machine/platform_read.h"
#include "tests/support/bounded_run.h"
#include "tests/support/fault_table.h"
#include "tests/support/host_files.h"

namespace {

const char kIni[] = "vedadoror2.ini";

void use_names() { launcher_config_use(kIni, "VedAdoror2"); }

// Makes the working folder one that is gone (made in `here`, entered, then
// removed), so that no settings file can be made there.
bool work_in_a_folder_that_is_gone(const std::string &here) {
    return make_dir("gone") && chdir("gone") == 0 && rmdir((here + "/gone").c_str()) == 0;
}

LauncherConfig defaults() {
    LauncherConfig c;
    launcher_config_defaults(&c);
    return c;
}

void expect_same(const LauncherConfig &a, const LauncherConfig &b, const std::string &what) {
    EXPECT_STREQ(a.game_dir, b.game_dir) << what;
    EXPECT_STREQ(a.exe_path, b.exe_path) << what;
    EXPECT_EQ(std::memcmp(&a.scale, &b.scale, sizeof a - offsetof(LauncherConfig, scale)), 0) << what;
}

TEST(ConfigDefaults, EveryFieldHasItsDefault) {
    TestPlace place;
    use_names();
    ASSERT_TRUE(write_file(kIni, ""));
    LauncherConfig c;
    std::memset(&c, 0x5A, sizeof c);
    ASSERT_EQ(launcher_config_load(&c), 0);
    EXPECT_STREQ(c.game_dir, "jex-mivane");
    EXPECT_STREQ(c.exe_path, "work/JEX_EN_FINAL.EXE");
    const int32_t expected[16] = {3, 1, 0, 0, 1, 0, 0, 0, 100, 100, 100, 100, 0, 1, 0, 1};
    const int32_t *fields = &c.scale;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i;
    expect_same(c, defaults(), "defaults");
}

struct LineCase {
    const char *what;
    std::string text;
    void (*expect)(LauncherConfig *c, const std::string &text);  // turns the defaults into the expected record
    std::string expected_text = "";                               // for text fields
};

TEST(ConfigLoad, LineTable) {
    TestPlace place;
    use_names();
    const std::string long_dir(600, 'd');
    const std::string max_dir = "/" + std::string(510, 'm');
    const LineCase cases[] = {
        {"blanks and tabs", " \t scale \t=\t 2 \t\r\n", [](LauncherConfig *c, const std::string &) { c->scale = 2; }},
        {"CRLF text", "game_dir = /games/jex  \r\n", [](LauncherConfig *c, const std::string &) { std::strcpy(c->game_dir, "/games/jex"); }},
        {"key with capital", "Scale = 2\n", [](LauncherConfig *, const std::string &) {}},
        {"empty value", "game_dir =\n", [](LauncherConfig *c, const std::string &) { c->game_dir[0] = '\0'; }},
        {"comment", "# volume_master = 5\n", [](LauncherConfig *, const std::string &) {}},
        {"leading digits", "scale = 3x\n", [](LauncherConfig *c, const std::string &) { c->scale = 3; }},
        {"text as number", "volume_voice = loud\n", [](LauncherConfig *c, const std::string &) { c->volume_voice = 0; }},
        {"negative", "language = -7\n", [](LauncherConfig *c, const std::string &) { c->language = -7; }},
        {"a volume out of its range", "volume_music = -7\n", [](LauncherConfig *, const std::string &) {}},
        {"beyond 32 bits", "music_device = 99999999999\n", [](LauncherConfig *, const std::string &) {}},
        {"later line wins", "scale = 2\nscale = 4\n", [](LauncherConfig *c, const std::string &) { c->scale = 4; }},
        {"sections not interpreted", "[cheats]\nscale=1\n[video]\nautofire=0\n",
         [](LauncherConfig *c, const std::string &) {
             c->scale = 1;
             c->autofire = 0;
         }},
        {"value holding =", "exe_path = a=b\n", [](LauncherConfig *c, const std::string &) { std::strcpy(c->exe_path, "a=b"); }},
        {"no =", "voice\n", [](LauncherConfig *, const std::string &) {}},
        {"unknown key", "volume = 3\n", [](LauncherConfig *, const std::string &) {}},
        {"no final line feed", "stage_fade = 0", [](LauncherConfig *c, const std::string &) { c->stage_fade = 0; }},
        {"too long for the field", "game_dir = " + long_dir + "\nscale = 1\n", [](LauncherConfig *c, const std::string &) { c->scale = 1; }},
        {"too long for a line", "exe_path = x" + std::string(3000, ' ') + "y\nfullscreen = 1\n",
         [](LauncherConfig *c, const std::string &) { c->fullscreen = 1; }},
        {"byte-order mark before the first key", "\xEF\xBB\xBFscale = 2\nvoice = 0\n",
         [](LauncherConfig *c, const std::string &) {
             c->scale = 2;
             c->voice = 0;
         }},
        {"byte-order mark before the first value's line only", "\xEF\xBB\xBFgame_dir = /g\n\xEF\xBB\xBFscale = 2\n",
         [](LauncherConfig *c, const std::string &) { std::strcpy(c->game_dir, "/g"); }},
        {"longest text", "game_dir = " + max_dir + "\n",
         [](LauncherConfig *c, const std::string &t) { std::strcpy(c->game_dir, t.c_str()); }, max_dir},
    };
    for (const LineCase &lc : cases) {
        ASSERT_TRUE(write_file(kIni, lc.text));
        LauncherConfig got;
        ASSERT_EQ(launcher_config_load(&got), 0) << lc.what;
        LauncherConfig want = defaults();
        lc.expect(&want, lc.expected_text);
        expect_same(got, want, lc.what);
    }
}

// Every number of the file is held to what its setting's control or option
// gives: the scale to the command line's 1 to 16, each switch to 0 and 1,
// each volume (volume_sfx too) to 0 to 100, the music device to its four
// devices 0 to 3; the settings that only the file keeps take any 32-bit
// number. A value outside is ignored, the setting keeps what it had, and one
// line names the key, the value and the range; both sides of each edge.
TEST(ConfigLoad, ANumberOutsideTheRangeOfItsSettingIsIgnoredWithALine) {
    TestPlace place;
    use_names();
    struct Range {
        const char *key;
        int32_t LauncherConfig::*field;
        long long min, max;
    } const ranges[] = {
        {"scale", &LauncherConfig::scale, 1, 16},
        {"aspect_4_3", &LauncherConfig::aspect_4_3, 0, 1},
        {"fullscreen", &LauncherConfig::fullscreen, 0, 1},
        {"sfx_mode", &LauncherConfig::sfx_mode, INT32_MIN, INT32_MAX},
        {"autofire", &LauncherConfig::autofire, 0, 1},
        {"infinite_shields", &LauncherConfig::infinite_shields, 0, 1},
        {"language", &LauncherConfig::language, INT32_MIN, INT32_MAX},
        {"music_type", &LauncherConfig::music_type, INT32_MIN, INT32_MAX},
        {"volume_master", &LauncherConfig::volume_master, 0, 100},
        {"volume_music", &LauncherConfig::volume_music, 0, 100},
        {"volume_sfx", &LauncherConfig::volume_sfx, 0, 100},
        {"volume_voice", &LauncherConfig::volume_voice, 0, 100},
        {"music_device", &LauncherConfig::music_device, 0, 3},
        {"voice", &LauncherConfig::voice, 0, 1},
        {"skip_intro", &LauncherConfig::skip_intro, 0, 1},
        {"stage_fade", &LauncherConfig::stage_fade, 0, 1},
    };
    for (const Range &r : ranges) {
        const std::string range = "(" + std::to_string(r.min) + " to " + std::to_string(r.max) + ")";
        for (long long v : {r.min - 1, r.min, r.max, r.max + 1}) {
            const std::string value = std::to_string(v);
            ASSERT_TRUE(write_file(kIni, std::string(r.key) + " = " + value + "\n"));
            LauncherConfig got;
            testing::internal::CaptureStderr();
            ASSERT_EQ(launcher_config_load(&got), 0) << r.key << " " << v;
            const std::string err = testing::internal::GetCapturedStderr();
            LauncherConfig want = defaults();
            if (v >= r.min && v <= r.max) {
                want.*r.field = (int32_t)v;
                EXPECT_EQ(err, "") << r.key << " " << v;
            } else {
                EXPECT_EQ(err, std::string("do2: vedadoror2.ini: ") + r.key + " = " + value + " is out of range " + range +
                                   "; it is ignored\n")
                    << r.key << " " << v;
            }
            expect_same(got, want, std::string(r.key) + " " + value);
        }
    }
}

// A scale that would overflow the window size, and an out-of-range line
// after a good one: the good value stands, and a key whose values are
// refused more than once is named once. Text that is no number reads as
// atoi reads it, and is refused when that is out of range.
TEST(ConfigLoad, RefusedValuesKeepTheEarlierSettingAndAreNamedOncePerKey) {
    TestPlace place;
    use_names();
    ASSERT_TRUE(write_file(kIni, "scale = 2\nscale = 6710887\nscale = 0\nvolume_voice = 400\nfullscreen = on\n"
                                 "voice = -1\nvoice = 0\n"));
    LauncherConfig got;
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_config_load(&got), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: vedadoror2.ini: scale = 6710887 is out of range (1 to 16); it is ignored\n"
              "do2: vedadoror2.ini: volume_voice = 400 is out of range (0 to 100); it is ignored\n"
              "do2: vedadoror2.ini: voice = -1 is out of range (0 to 1); it is ignored\n");
    LauncherConfig want = defaults();
    want.scale = 2;
    want.fullscreen = 0;  // "on" reads as 0
    want.voice = 0;
    expect_same(got, want, "refused values");
}

// The settings file's bytes that a line quotes (a refused value) and the
// file's path (HOME in it) are spelled where they do not print, as the
// lines that name the game's files spell them: every start reads the file,
// and an escape sequence in it never reaches the terminal. The value's
// bound of 40 characters takes a spelling whole or leaves it out, "..."
// saying so.
TEST(ConfigLoad, WhatALineQuotesOfTheSettingsIsSpelledByItsBytes) {
    const std::string tail = std::string("/Library/Application Support/VedAdoror2/") + kIni;
    const std::string ones(38, '1');
    struct Case {
        const char *what;
        bool home;  // the file under a HOME whose name holds an escape
        std::string text, err;
    } const cases[] = {
        {"a value", false, "volume_master = 999\x1b[2J\n",
         "do2: vedadoror2.ini: volume_master = 999\\x1b[2J is out of range (0 to 100); it is ignored\n"},
        {"a value at its bound", false, "scale = " + ones + "\x1b\n",
         "do2: vedadoror2.ini: scale = " + ones.substr(1) + "... is out of range (1 to 16); it is ignored\n"},
        {"the path under HOME", true, std::string("voice = 7\na\0b\n", 14),
         "do2: @: voice = 7 is out of range (0 to 1); it is ignored\n"
         "do2: @: line 2 holds a NUL byte; it is skipped\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        use_names();
        std::string err = k.err, file = kIni;
        if (k.home) {
            const std::string home = test_dir() + "/h\x1b]0;T\x07";
            ASSERT_EQ(symlink("missing.ini", kIni), 0);  // the working folder is no place for them
            ASSERT_TRUE(make_dir(home + "/Library/Application Support/VedAdoror2"));
            setenv("HOME", home.c_str(), 1);
            file = home + tail;
            const std::string shown = test_dir() + "/h\\x1b]0;T\\x07" + tail;
            for (size_t at; (at = err.find('@')) != std::string::npos;) err.replace(at, 1, shown);
        }
        ASSERT_TRUE(write_file(file, k.text));
        LauncherConfig got;
        testing::internal::CaptureStderr();
        ASSERT_EQ(launcher_config_load(&got), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
    }
}

// A line holding a NUL byte would end its value early ("/good<NUL>/../bad"
// would load as "/good"): it is skipped whole, and the load says so once,
// however many such lines there are; a line too long to read whole and a
// text too long for its field are named the same way. The lines around them
// count.
TEST(ConfigLoad, LinesWithANulOrTooLongAreSkippedWithALine) {
    TestPlace place;
    use_names();
    const std::string nul("\0", 1);
    const std::string dir511 = "/" + std::string(510, 'm'), dir512 = "/" + std::string(511, 'm');
    // "scale = 2" and blanks, 1023 characters and one more.
    const std::string line1023 = "scale = 2" + std::string(1023 - 9, ' ');
    const std::string line1024 = line1023 + " ";
    struct Case {
        const char *what;
        std::string text;
        std::string err;
        void (*expect)(LauncherConfig *c);
    } const cases[] = {
        {"a NUL in a value", "scale = 2\ngame_dir = /good" + nul + "/../bad\nvoice = 0\n",
         "do2: vedadoror2.ini: line 2 holds a NUL byte; it is skipped\n",
         [](LauncherConfig *c) {
             c->scale = 2;
             c->voice = 0;
         }},
        {"a NUL in a key", "sca" + nul + "le = 2\n", "do2: vedadoror2.ini: line 1 holds a NUL byte; it is skipped\n",
         [](LauncherConfig *) {}},
        {"a NUL alone, then a CRLF line", nul + "\r\nautofire = 0\r\n",
         "do2: vedadoror2.ini: line 1 holds a NUL byte; it is skipped\n", [](LauncherConfig *c) { c->autofire = 0; }},
        {"three lines with NULs", "voice = 0\nscale = 4" + nul + "\n# x" + nul + "\nskip_intro = 1" + nul + "\n",
         "do2: vedadoror2.ini: 3 lines hold a NUL byte (the first is line 2); they are skipped\n",
         [](LauncherConfig *c) { c->voice = 0; }},
        {"no NUL", "scale = 4\n", "", [](LauncherConfig *c) { c->scale = 4; }},
        {"the longest line", line1023 + "\nvoice = 0\n", "",
         [](LauncherConfig *c) {
             c->scale = 2;
             c->voice = 0;
         }},
        {"a line too long to read", "voice = 0\n" + line1024 + "\nautofire = 0\n",
         "do2: vedadoror2.ini: line 2 is longer than 1023 characters; it is skipped\n",
         [](LauncherConfig *c) {
             c->voice = 0;
             c->autofire = 0;
         }},
        {"two lines too long", "# x\n" + line1024 + "\n" + line1024 + "\nvoice = 0",
         "do2: vedadoror2.ini: 2 lines are longer than 1023 characters (the first is line 2); they are skipped\n",
         [](LauncherConfig *c) { c->voice = 0; }},
        {"the longest folder", "game_dir = " + dir511 + "\n", "",
         [](LauncherConfig *c) { std::snprintf(c->game_dir, sizeof c->game_dir, "/%s", std::string(510, 'm').c_str()); }},
        {"a folder too long for its field", "game_dir = /g\ngame_dir = " + dir512 + "\n",
         "do2: vedadoror2.ini: game_dir is longer than 511 bytes; it is ignored\n",
         [](LauncherConfig *c) { std::strcpy(c->game_dir, "/g"); }},
    };
    for (const Case &k : cases) {
        ASSERT_TRUE(write_file(kIni, k.text));
        LauncherConfig got;
        testing::internal::CaptureStderr();
        ASSERT_EQ(launcher_config_load(&got), 0) << k.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, k.err) << k.what;
        LauncherConfig want = defaults();
        k.expect(&want);
        expect_same(got, want, k.what);
    }
}

const char kSaved[] =
    "# Jex Mivane Recomp Configuration\n"
    "\n"
    "[game]\n"
    "game_dir = /data/game\n"
    "exe_path = work/JEX_EN_FINAL.EXE\n"
    "language = 0\n"
    "\n"
    "[video]\n"
    "scale = 2\n"
    "aspect_4_3 = 0\n"
    "fullscreen = 1\n"
    "\n"
    "[audio]\n"
    "sfx_mode = 0\n"
    "music_type = 0\n"
    "volume_master = 80\n"
    "volume_music = 70\n"
    "volume_sfx = 100\n"
    "volume_voice = 60\n"
    "music_device = 3\n"
    "voice = 0\n"
    "\n"
    "[input]\n"
    "autofire = 0\n"
    "skip_intro = 1\n"
    "stage_fade = 0\n"
    "\n"
    "[cheats]\n"
    "infinite_shields = 1\n";

LauncherConfig saved_record() {
    LauncherConfig c = defaults();
    std::strcpy(c.game_dir, "/data/game");
    c.scale = 2;
    c.aspect_4_3 = 0;
    c.fullscreen = 1;
    c.volume_master = 80;
    c.volume_music = 70;
    c.volume_voice = 60;
    c.music_device = 3;
    c.voice = 0;
    c.autofire = 0;
    c.skip_intro = 1;
    c.stage_fade = 0;
    c.infinite_shields = 1;
    return c;
}

TEST(ConfigSave, WritesTheExactText) {
    TestPlace place;
    use_names();
    LauncherConfig c = saved_record();
    ASSERT_EQ(launcher_config_save(&c), 0);
    EXPECT_EQ(read_file(kIni), kSaved);
    EXPECT_TRUE(side_files(kIni, ".tmp").empty());
}

TEST(ConfigSave, LoadAndSaveReproduceTheFile) {
    TestPlace place;
    use_names();
    ASSERT_TRUE(write_file(kIni, kSaved));
    LauncherConfig c;
    ASSERT_EQ(launcher_config_load(&c), 0);
    expect_same(c, saved_record(), "loaded");
    ASSERT_EQ(launcher_config_save(&c), 0);
    EXPECT_EQ(read_file(kIni), kSaved);
}

TEST(ConfigSave, FailedSaveKeepsTheOldFile) {
    TestPlace place;
    use_names();
    // A file-size limit stands for a full disk: nothing written at all, or
    // the text cut short.
    for (rlim_t bytes : {(rlim_t)0, (rlim_t)5}) {
        ASSERT_TRUE(write_file(kIni, "scale = 1\n"));
        LauncherConfig c = saved_record();
        {
            FileSizeLimit limit(bytes);
            ASSERT_TRUE(limit.ok);
            EXPECT_EQ(launcher_config_save(&c), -1) << bytes;
        }
        EXPECT_EQ(read_file(kIni), "scale = 1\n") << bytes;
        EXPECT_TRUE(side_files(kIni, ".tmp").empty()) << bytes;
    }
}

// A save whose file took its name but whose folder could not be flushed is
// a save: the settings are in the file, the line says it may not outlast a
// power loss, never that the file was left as it was, the status line says
// the folder's flush failed, and the next save writes on from it.
TEST(ConfigSave, ASaveWhoseFolderCannotBeFlushedIsSavedAndSaysSo) {
    TestPlace place;
    use_names();
    ASSERT_TRUE(write_file(kIni, "scale = 1\n"));
    LauncherConfig c = saved_record();
    c.scale = 4;
    platform_file_forget_reports();
    // The text's flush, the side file's stream and file, then its folder.
    platform_fault_arm(PLATFORM_CALL_FLUSH, 4, 1, EIO);
    testing::internal::CaptureStderr();
    char said[160] = "unchanged";
    EXPECT_EQ(launcher_config_save(&c, said, sizeof said), CONFIG_SAVED_UNFLUSHED);
    const std::string err = testing::internal::GetCapturedStderr();
    platform_fault_clear();
    EXPECT_EQ(err, std::string("do2: ") + kIni +
                       " is written, but its folder could not be flushed, so it may not outlast a power loss: "
                       "Input/output error\n");
    // The status line's 73 characters: the name shortened from its start.
    EXPECT_STREQ(said, "Saved, but could not flush the folder of ...ror2.ini: Input/output error.");
    EXPECT_NE(read_file(kIni).find("\nscale = 4\n"), std::string::npos) << read_file(kIni);
    c.autofire = 1;
    EXPECT_EQ(launcher_config_save(&c), 0);
    LauncherConfig back;
    ASSERT_EQ(launcher_config_load(&back), 0);
    EXPECT_EQ(back.scale, 4);
    EXPECT_EQ(back.autofire, 1);
}

// A working folder that takes a file wins without a file being made there
// (a run that saves nothing leaves nothing behind, not even the test's
// probe); the first save then writes the file there, and nothing else: its
// lock leaves no file.
TEST(ConfigPath, WorkingFolderWinsWithoutAFileBeingMade) {
    TestPlace place;
    use_names();
    const std::string home = test_dir() + "/home";
    setenv("HOME", home.c_str(), 1);
    char path[CONFIG_PATH_SIZE];
    ASSERT_EQ(get_config_path(path), 0);
    EXPECT_STREQ(path, kIni);
    LauncherConfig c;
    EXPECT_EQ(launcher_config_load(&c), -1);  // no file yet
    expect_same(c, defaults(), "first start");
    EXPECT_TRUE(tree_snapshot(".").empty());
    c = saved_record();
    ASSERT_EQ(launcher_config_save(&c), 0);
    EXPECT_EQ(read_file(kIni), kSaved);
    const std::map<std::string, std::string> want = {{std::string("/") + kIni, kSaved}};
    EXPECT_EQ(tree_snapshot("."), want);
}

// The home place's folders that a save makes (HOME itself, Library,
// Application Support, VedAdoror2) each reach the disk, the folder itself
// and then the one above, and then their file system as a whole (whose
// maps of the inodes taken a folder's own flush leaves unwritten on a disk
// without a journal), before the settings file is made in it; once the file
// has taken its name and its folder is flushed, that save flushes their
// file system once more, so that the maps of the file's blocks are written
// too: a first save flushes ten times more than the next save into the same
// folder. A flush that fails before the file is made ends the walk and the
// save fails, naming the folder whose flush failed, as a folder that could
// not be made: no settings file is made in a folder whose name may not
// outlast a power loss. The last one failing, or the settings folder's own
// flush after the rename (whose cause the file system's flush after it,
// which then is not made, never hides), leaves the file saved, and says it
// may not outlast a power loss. A file system that has nothing to
// flush (EINVAL, ENOTSUP, EOPNOTSUPP) is no failure: saved, without a line.
TEST(ConfigSave, TheHomePlacesFoldersAreFlushedBeforeTheFileIsMadeInThem) {
    TestPlace place;
    use_names();
    const std::string here = test_dir();
    ASSERT_TRUE(work_in_a_folder_that_is_gone(here));
    struct Case {
        const char *what;
        long failing;        // the flush that fails, from the save's start (0 none)
        const char *folder;  // the folder the line names, below the home (null: the save succeeds)
        int cause = EIO;
        bool own = false;  // the flush that fails is the settings folder's own, after the rename
    };
    std::vector<Case> cases = {
        {"none fails", 0, nullptr},
        {"the home's own flush", 1, ""},
        {"the flush of the folder above the settings' folder", 8, "/Library/Application Support/VedAdoror2"},
        {"the flush of the folders' file system", 9, "/Library/Application Support/VedAdoror2"},
        {"the flush of the file system after the rename", 14, nullptr},
        // Said as its own, and no later flush that succeeds hides it.
        {"the settings folder's own flush after the rename", 13, nullptr, EIO, true},
    };
    for (const int nothing : {EINVAL, ENOTSUP, EOPNOTSUPP}) {
        cases.push_back({"the folders' file system with nothing to flush", 9, nullptr, nothing});
        cases.push_back({"the file system after the rename with nothing to flush", 14, nullptr, nothing});
    }
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + std::strerror(c.cause));
        const std::string home = here + "/flushed-home" + std::to_string(n++);
        setenv("HOME", home.c_str(), 1);
        const std::string ini = home + "/Library/Application Support/VedAdoror2/" + kIni;
        LauncherConfig config = saved_record();
        platform_file_forget_reports();
        platform_fault_clear();
        if (c.failing != 0) platform_fault_arm(PLATFORM_CALL_FLUSH, c.failing, 1, c.cause);
        platform_fault_record(1u << PLATFORM_CALL_FLUSH);
        testing::internal::CaptureStderr();
        char said[160] = "unchanged";
        const int saved = launcher_config_save(&config, said, sizeof said);
        const std::string err = testing::internal::GetCapturedStderr();
        const long first = platform_fault_count(PLATFORM_CALL_FLUSH);
        const std::string flushed = platform_fault_recorded();
        platform_fault_clear();
        if (c.folder == nullptr && c.cause == EIO) {
            // The last flush failing: saved, but said.
            EXPECT_EQ(saved, c.failing == 0 ? 0 : CONFIG_SAVED_UNFLUSHED) << err;
            EXPECT_EQ(read_file(ini), kSaved);
            if (c.failing != 0) {
                EXPECT_EQ(err, "do2: " + ini + " is written, but its " + (c.own ? "folder" : "file system") +
                                   " could not be flushed, so it may not outlast a power loss: Input/output error\n");
                EXPECT_STREQ(said, c.own ? "Saved, but could not flush the folder of ...ror2.ini: Input/output error."
                                         : "Saved, but could not flush the disk of ...doror2.ini: Input/output error.");
                continue;
            }
            EXPECT_EQ(launcher_config_save(&config), 0);
            EXPECT_EQ(first - platform_fault_count(PLATFORM_CALL_FLUSH), 10);
            // Each level, then the folder above it; then the file system,
            // before the file's own flushes (the text's and the side file's
            // streams, the side file, its folder once it took its name);
            // then the file system once more.
            const std::string library = home + "/Library", support = library + "/Application Support",
                              folder = support + "/VedAdoror2";
            // The side file's name: the file's, then a suffix of its own.
            std::string record = flushed;
            const std::string side_at = "\nflush " + folder + "/" + kIni;
            const size_t side = record.find(side_at);
            ASSERT_NE(side, std::string::npos) << record;
            record.replace(side + 7, record.find(" (fsync)", side) - side - 7, "{side}");
            EXPECT_EQ(record, "flush " + home + " (fsync)\nflush " + here + " (fsync)\nflush " + library +
                                  " (fsync)\nflush " + home + " (fsync)\nflush " + support + " (fsync)\nflush " +
                                  library + " (fsync)\nflush " + folder + " (fsync)\nflush " + support +
                                  " (fsync)\nflush file system " + folder +
                                  " (syncfs)\nflush\nflush\nflush {side} (fsync)\nflush " + folder +
                                  " (fsync)\nflush file system " + folder + " (syncfs)\n");
            continue;
        }
        if (c.folder == nullptr) {
            EXPECT_EQ(saved, 0) << err;
            EXPECT_EQ(err, "");
            EXPECT_STREQ(said, "");
            EXPECT_EQ(read_file(ini), kSaved);
            continue;
        }
        EXPECT_EQ(saved, -1);
        EXPECT_STREQ(said, (std::string("Cannot save ") + kIni + ": Input/output error.").c_str());
        // A folder's making that meets an input/output error says the disk may need its check.
        EXPECT_EQ(err, "do2: could not write " + ini + ": cannot make folder " + home + c.folder +
                           ": Input/output error; the disk may need its check\n");
        EXPECT_FALSE(path_exists(ini));
    }
}

TEST(ConfigPath, HomeFolderServesWhenWorkingFolderIsGone) {
    TestPlace place;
    use_names();
    const std::string here = test_dir();
    ASSERT_TRUE(work_in_a_folder_that_is_gone(here));
    const std::string home = here + "/fresh-home";
    setenv("HOME", home.c_str(), 1);
    const std::string expected = home + "/Library/Application Support/VedAdoror2/vedadoror2.ini";

    char path[CONFIG_PATH_SIZE];
    ASSERT_EQ(get_config_path(path), 0);
    EXPECT_EQ(std::string(path), expected);

    LauncherConfig c;
    EXPECT_EQ(launcher_config_load(&c), -1);  // nothing saved there yet
    expect_same(c, defaults(), "missing file");
    c = saved_record();
    ASSERT_EQ(launcher_config_save(&c), 0);
    EXPECT_EQ(read_file(expected), kSaved);
    LauncherConfig again;
    ASSERT_EQ(launcher_config_load(&again), 0);
    expect_same(again, saved_record(), "reloaded");
}

// A configuration in the working folder that is no regular file (a link to
// an endless device, a FIFO that would block the open) is ignored with one
// line, and the settings are kept under HOME instead; a regular file is read
// only as far as any configuration reaches.
TEST(ConfigPath, WhatIsNoRegularFileIsIgnored) {
    struct Case {
        const char *name;
        bool fifo;
    } const cases[] = {{"zero.ini", false}, {"fifo.ini", true}};
    for (const Case &k : cases) {
        TestPlace place;
        launcher_config_use(k.name, "VedAdoror2");
        if (k.fifo)
            ASSERT_EQ(mkfifo(k.name, 0644), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", k.name), 0);
        const std::string home = test_dir() + "/home-" + k.name;
        setenv("HOME", home.c_str(), 1);
        const std::string expected = home + "/Library/Application Support/VedAdoror2/" + k.name;
        testing::internal::CaptureStderr();
        LauncherConfig c;
        EXPECT_EQ(launcher_config_load(&c), -1) << k.name;  // nothing under HOME yet
        char path[CONFIG_PATH_SIZE];
        ASSERT_EQ(get_config_path(path), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string("do2: ") + k.name + " is not a regular file; it is ignored\n") << k.name;
        EXPECT_EQ(std::string(path), expected) << k.name;
        EXPECT_FALSE(path_exists(home)) << k.name << ": nothing was saved";
        expect_same(c, defaults(), k.name);
        c = saved_record();
        ASSERT_EQ(launcher_config_save(&c), 0);
        EXPECT_EQ(read_file(expected), kSaved) << k.name;
    }
}

// An entry of the file's name in a working folder that takes files, which
// exists but does not open (a link to a file that is not there, a link to
// itself), is no place for the settings: they are read from and saved to
// the home place, silently, and the link is left as it was, naming nothing.
TEST(ConfigPath, AnEntryThatDoesNotOpenSendsTheSettingsHome) {
    struct Case {
        const char *what;
        const char *target;
    } const cases[] = {{"a link to a missing file", "missing.ini"}, {"a link to itself", kIni}};
    for (const Case &k : cases) {
        TestPlace place;
        use_names();
        ASSERT_EQ(symlink(k.target, kIni), 0) << k.what;
        const std::string home = test_dir() + "/home";
        setenv("HOME", home.c_str(), 1);
        const std::string expected = home + "/Library/Application Support/VedAdoror2/vedadoror2.ini";
        ASSERT_TRUE(make_dir(home + "/Library/Application Support/VedAdoror2"));
        ASSERT_TRUE(write_file(expected, "scale = 2\n"));
        char path[CONFIG_PATH_SIZE];
        testing::internal::CaptureStderr();
        ASSERT_EQ(get_config_path(path), 0) << k.what;
        LauncherConfig c;
        EXPECT_EQ(launcher_config_load(&c), 0) << k.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << k.what;
        EXPECT_EQ(std::string(path), expected) << k.what;
        EXPECT_EQ(c.scale, 2) << k.what;
        c = saved_record();
        ASSERT_EQ(launcher_config_save(&c), 0) << k.what;
        EXPECT_EQ(read_file(expected), kSaved) << k.what;
        EXPECT_FALSE(path_exists("missing.ini")) << k.what;
        char link[64] = {};
        EXPECT_EQ(readlink(kIni, link, sizeof link - 1), (ssize_t)std::strlen(k.target)) << k.what;
        EXPECT_STREQ(link, k.target) << k.what;
    }
}

// A look at the working folder's entry that cannot tell whether the file is
// there (its open or a look at it failing on a failing disk, or for want of
// a descriptor) chooses neither place: the load names the file and the
// cause once and keeps the defaults, no save writes to either place (and
// none makes the home place's folders), and the next start reads the file.
TEST(ConfigPath, ALookThatCannotTellChoosesNeitherPlace) {
    struct Case {
        const char *what;
        bool here;  // the working folder holds the file
        int kind;
        long nth;
        int error;
    } const cases[] = {
        {"its open fails", true, PLATFORM_CALL_OPEN, 1, EIO},
        {"no descriptor is left for its open", true, PLATFORM_CALL_OPEN, 1, EMFILE},
        {"the look at the file fails", true, PLATFORM_CALL_STAT, 1, EIO},
        {"the look at a name that did not open fails", false, PLATFORM_CALL_STAT, 2, EIO},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        use_names();
        platform_file_forget_reports();
        const std::string home = test_dir() + "/home";
        setenv("HOME", home.c_str(), 1);
        const std::string at_home = home + "/Library/Application Support/VedAdoror2";
        if (k.here) { ASSERT_TRUE(write_file(kIni, "scale = 1\n")); }
        if (!k.here) { ASSERT_TRUE(make_dir(at_home) && write_file(at_home + "/" + kIni, "scale = 2\n")); }
        const std::map<std::string, std::string> home_before = tree_snapshot(home);
        const std::string line = std::string("do2: could not read ") + kIni + ": " + std::strerror(k.error) +
                                 "; it is not written over, so this run's changes to the settings are not saved\n";

        testing::internal::CaptureStderr();
        platform_fault_arm(k.kind, k.nth, 1, k.error);
        LauncherConfig c;
        EXPECT_EQ(launcher_config_load(&c), -1);
        platform_fault_clear();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        expect_same(c, defaults(), "loaded");

        // A save with the same look failing, then one with every look
        // succeeding: the run's settings stay in memory.
        c.scale = 4;
        for (const bool failing : {true, false}) {
            char said[160] = "";
            testing::internal::CaptureStderr();
            if (failing) platform_fault_arm(k.kind, k.nth, 1, k.error);
            EXPECT_EQ(launcher_config_save(&c, said, sizeof said), -1) << failing;
            platform_fault_clear();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << failing;
            EXPECT_EQ(std::string(said), std::string("Cannot save ") + kIni + ": " + std::strerror(k.error) + ".")
                << failing;
        }
        EXPECT_EQ(tree_snapshot(home), home_before);
        if (k.here) { EXPECT_EQ(read_file(kIni), "scale = 1\n"); }
        if (!k.here) { EXPECT_FALSE(path_exists(kIni)); }
        // Without a file there, the working folder takes the settings.
        LauncherConfig next;
        EXPECT_EQ(launcher_config_load(&next), k.here ? 0 : -1);
        EXPECT_EQ(next.scale, k.here ? 1 : 3);
    }
}

// The settings file at the home place (the working folder's is ignored, being
// a FIFO) that is itself no regular file: a FIFO, which would block every
// save, or a link to /dev/null or /dev/full, which would keep nothing of
// it. The save is refused at once with the line that names it (said once,
// the load having said it), returns -1, and leaves the file as it was. In a
// child under a time bound: a save that waits on the FIFO fails the test
// instead of hanging it.
TEST(ConfigSave, ASettingsFileThatIsNoRegularFileIsNeverWritten) {
    struct Case {
        const char *what;
        const char *device;  // null: a FIFO
    } const cases[] = {{"FIFO", nullptr}, {"link to /dev/null", "/dev/null"}, {"link to /dev/full", "/dev/full"}};
    for (const Case &k : cases) {
        TestPlace place;
        use_names();
        ASSERT_EQ(mkfifo(kIni, 0644), 0);
        const std::string home = test_dir() + "/home-save";
        setenv("HOME", home.c_str(), 1);
        const std::string folder = home + "/Library/Application Support/VedAdoror2";
        ASSERT_TRUE(make_dir(folder));
        const std::string path = folder + "/" + kIni;
        if (k.device)
            ASSERT_EQ(symlink(k.device, path.c_str()), 0);
        else
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        const BoundedRun r = run_bounded(
            [] {
                LauncherConfig c;
                launcher_config_load(&c);
                c = saved_record();
                const int first = launcher_config_save(&c);
                const int second = launcher_config_save(&c);
                return std::to_string(first) + " " + std::to_string(second);
            },
            60);
        ASSERT_TRUE(r.finished) << k.what << ": signal " << r.signal;
        EXPECT_EQ(r.text, "-1 -1") << k.what;
        EXPECT_EQ(r.stderr_text, std::string("do2: ") + kIni + " is not a regular file; it is ignored\ndo2: " + path +
                                     " is not a regular file; it is ignored\n")
            << k.what;
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << k.what;
        EXPECT_TRUE(k.device ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode)) << k.what;
        EXPECT_TRUE(side_files(path, ".tmp").empty()) << k.what;
    }
}

// A game folder whose name the load would read back as another folder (the
// load strips blanks and tabs before a value and blanks, tabs, CRs and LFs
// after it, and a line feed ends the line) is not written: the file keeps
// the folder it held, the other settings are saved, and one line says so
// however often the folder is saved. Names that read back as they are go in
// as they are.
TEST(ConfigSave, AGameFolderThatWouldNotReadBackIsNotWritten) {
    struct Case {
        const char *what;
        std::string name;
        bool kept;
    } const cases[] = {
        {"a blank at the start", " /data/g", false},
        {"a tab at the start", "\t/data/g", false},
        {"a blank at the end", "/data/g ", false},
        {"a tab at the end", "/data/g\t", false},
        {"a CR at the end", "/data/g\r", false},
        {"a line feed at the end", "/data/g\n", false},
        {"a line feed inside, as if a line of its own", "/data/g\nscale = 1", false},
        {"only a blank", " ", false},
        {"a blank inside", "/data/my g", true},
        {"a tab inside", "/data/my\tg", true},
        {"a CR inside", "/data/g\rx", true},
        {"a CR at the start", "\r/data/g", true},
        {"an equals sign", "/data/a=b", true},
        {"empty", "", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        use_names();
        ASSERT_TRUE(write_file(kIni, kSaved));
        LauncherConfig c;
        ASSERT_EQ(launcher_config_load(&c), 0);
        std::snprintf(c.game_dir, sizeof c.game_dir, "%s", k.name.c_str());
        c.scale = 4;
        testing::internal::CaptureStderr();
        char said[160] = "x";
        const int first = launcher_config_save(&c, said, sizeof said);
        const std::string first_said = said;
        const int second = launcher_config_save(&c, said, sizeof said);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(first, k.kept ? 0 : CONFIG_SAVED_WITHOUT_GAME_DIR);
        EXPECT_EQ(second, first);
        std::string want = kSaved;
        want.replace(want.find("scale = 2"), 9, "scale = 4");
        if (k.kept) want.replace(want.find("/data/game"), 10, k.name);
        EXPECT_EQ(read_file(kIni), want);
        LauncherConfig back;
        ASSERT_EQ(launcher_config_load(&back), 0);
        EXPECT_EQ(std::string(back.game_dir), k.kept ? k.name : "/data/game");
        EXPECT_EQ(back.scale, 4);
        if (k.kept) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(first_said, "");
        } else {
            EXPECT_EQ(err, "do2: the game folder's name cannot be kept in the settings: it starts or ends with a "
                           "blank or tab, ends with a CR or holds a line feed; vedadoror2.ini keeps game_dir = "
                           "/data/game\n");
            EXPECT_EQ(first_said, "The game folder's name cannot be kept in the settings.");
        }
        EXPECT_EQ(std::string(said), first_said);
    }
}

// The folder the file keeps is the last one that read back: the loaded one,
// then each one saved since; without a load or a save, the default.
TEST(ConfigSave, TheFileKeepsTheLastFolderThatReadsBack) {
    struct Step {
        const char *dir;
        const char *in_file;
    };
    struct Case {
        const char *what;
        const char *file;  // null: no load
        std::vector<Step> steps;
    } const cases[] = {
        {"loaded, then a name that does not read back", "game_dir = /loaded\n", {{"/loaded ", "/loaded"}}},
        {"a later save's folder wins",
         "game_dir = /loaded\n",
         {{"/second", "/second"}, {" /third", "/second"}, {"/fourth", "/fourth"}, {"/fifth\n", "/fourth"}}},
        {"no load: the default", nullptr, {{"/x\t", "jex-mivane"}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        use_names();
        LauncherConfig c = defaults();
        if (k.file) {
            ASSERT_TRUE(write_file(kIni, k.file));
            ASSERT_EQ(launcher_config_load(&c), 0);
        }
        for (const Step &s : k.steps) {
            std::snprintf(c.game_dir, sizeof c.game_dir, "%s", s.dir);
            testing::internal::CaptureStderr();
            launcher_config_save(&c, nullptr, 0);
            testing::internal::GetCapturedStderr();
            // Read as text: a load would itself note the folder the file holds.
            const std::string text = read_file(kIni);
            EXPECT_EQ(text.substr(text.find("[game]\n") + 7, text.find("exe_path") - text.find("[game]\n") - 7),
                      std::string("game_dir = ") + s.in_file + "\n")
                << s.dir;
        }
    }
}

// Two saves of the same settings: each one's result and status text, a
// line each.
std::string save_twice() {
    LauncherConfig c = saved_record();
    std::string text;
    for (int i = 0; i < 2; ++i) {
        char said[160] = "";
        const int result = launcher_config_save(&c, said, sizeof said);
        text += std::to_string(result) + " " + said + "\n";
    }
    return text;
}

// Plays a file system that makes every file 744: the settings' side file,
// at its making.
void made_as_744(const char *point) {
    if (std::strcmp(point, "side file made") != 0) return;
    for (const std::string &side : side_files(kIni, ".tmp")) chmod(side.c_str(), 0744);
}

// A settings file that could not be read is kept from every save of the
// run; a start that names the settings file again (a later case of the
// same process) has not read it yet, and its save writes it.
TEST(ConfigSave, NamingTheFileAgainForgetsAnEarlierFailedRead) {
    TestPlace place;
    use_names();
    ASSERT_TRUE(write_file(kIni, "scale = 1\n"));
    LauncherConfig c;
    platform_fault_arm(PLATFORM_CALL_READ, 1, -1, EIO);
    testing::internal::CaptureStderr();
    const int loaded = launcher_config_load(&c);
    platform_fault_clear();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(loaded, -1);
    use_names();
    LauncherConfig saved = saved_record();
    char said[160] = "";
    EXPECT_EQ(launcher_config_save(&saved, said, sizeof said), 0) << said;
    EXPECT_NE(read_file(kIni), "scale = 1\n");
}

// A save that fails is said: one line on standard error naming the file and
// the cause, however often the user's changes save again, and the status
// line's text with the file's own name and the cause; the old file stays.
TEST(ConfigSave, AFailedSaveIsSaidOnce) {
    struct Case {
        const char *what;
        long long size_limit;  // 0: none
        bool folder_gone;    // the working folder removed, HOME's Library a file
        const char *cause;
        mode_t mode = 0;     // the file's bits, which the side file cannot be given; 0: as made
    } const cases[] = {
        {"a write that fails (a file-size limit)", 200, false, "File too large"},
        {"the home place's folder cannot be made", 0, true, "Not a directory"},
        // Made 744 (a file system that makes every file so), the side file
        // would open the file to all.
        {"a settings file of 600 whose bits cannot be given", 0, false, "Operation not permitted", 0600},
    };
    const mode_t was = umask(022);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        use_names();
        std::string path = kIni;
        if (k.folder_gone) {
            const std::string here = test_dir();
            ASSERT_TRUE(work_in_a_folder_that_is_gone(here));
            const std::string home = here + "/home-with-a-file";
            ASSERT_TRUE(write_file(home + "/Library", "a file where a folder should be"));
            setenv("HOME", home.c_str(), 1);
            path = home + "/Library/Application Support/VedAdoror2/" + kIni;
        } else {
            ASSERT_TRUE(write_file(kIni, "scale = 1\n"));
        }
        if (k.mode != 0) {
            ASSERT_EQ(chmod(kIni, k.mode), 0);
            platform_fault_arm(PLATFORM_CALL_MODE, 1, -1, EPERM);
            g_platform_file_stop = made_as_744;
        }
        // In a child, under a limit that the one line on standard error (a
        // file too) stays within and the settings' 400 bytes do not.
        const BoundedRun r = run_bounded(save_twice, 60, k.size_limit);
        platform_fault_clear();
        g_platform_file_stop = nullptr;
        ASSERT_TRUE(r.finished) << bounded_end(r);
        const std::string line = std::string("-1 Cannot save ") + kIni + ": " + k.cause + ".\n";
        EXPECT_EQ(r.text, line + line);
        EXPECT_EQ(r.stderr_text, "do2: could not write " + path + "; it is left as it was: " + k.cause + "\n");
        if (!k.folder_gone) {
            EXPECT_EQ(read_file(kIni), "scale = 1\n");
        }
        if (k.mode != 0) {
            struct stat st;
            ASSERT_EQ(stat(kIni, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, k.mode);
        }
        EXPECT_TRUE(side_files(path, ".tmp").empty());
    }
    umask(was);
}

// A save keeps what the settings file's user made of it: its bits where
// they can be given, else as few as its side file was made with (its
// owner's), the bits lost said once; its group, where that cannot be
// given its group bits left out and said; its access control list, where
// that cannot be kept the save refused with its own cause, the file kept.
TEST(ConfigSave, ASaveKeepsTheFilesBitsGroupAndAccessList) {
    const gid_t other = other_group();
    struct Case {
        const char *what;
        mode_t mode;       // the file's bits (with `list`, 600 and the list)
        bool other_group;
        bool list;         // the file lets the user nobody in by its list
        int kind;          // the kind of call that fails for good; -1 none
        bool saved;
        mode_t after;
        bool group_kept;
        const char *lost;  // the bits said lost, or null
        const char *cause; // what the saves are refused for, or null
    } const cases[] = {
        {"a file of 600 whose bits cannot be given", 0600, false, false, PLATFORM_CALL_MODE, true, 0600, true,
         nullptr, nullptr},
        {"a file of 640 whose bits cannot be given", 0640, false, false, PLATFORM_CALL_MODE, true, 0600, true, "0040",
         nullptr},
        {"a file of 660 of another group", 0660, true, false, -1, true, 0660, true, nullptr, nullptr},
        {"a file of 660 of another group that cannot be given", 0660, true, false, PLATFORM_CALL_GROUP, true, 0600,
         false, "0060", nullptr},
        {"a file with a list", 0660, false, true, -1, true, 0660, true, nullptr, nullptr},
        {"a file with a list that cannot be kept", 0660, false, true, PLATFORM_CALL_ACL, false, 0660, true, nullptr,
         "cannot keep its ACL: Operation not permitted"},
    };
    const mode_t was = umask(022);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.other_group && other == (gid_t)-1) {
            std::printf("skipped: the saver is in no second group here\n");
            continue;
        }
        TestPlace place;
        use_names();
        ASSERT_TRUE(write_file(kIni, "scale = 1\n"));
        ASSERT_EQ(chmod(kIni, k.list ? 0600 : k.mode), 0);
        if (k.list) {
            const int e = acl_set(kIni, acl_letting_in(65534));
            if (e == ENOTSUP) GTEST_SKIP() << "this file system keeps no access control lists";
            ASSERT_EQ(e, 0) << std::strerror(e);
        }
        if (k.other_group) {
            ASSERT_EQ(chown(kIni, (uid_t)-1, other), 0) << std::strerror(errno);
        }
        const gid_t group = group_of(kIni);
        const std::string list = acl_get(kIni);
        if (k.kind >= 0) platform_fault_arm(k.kind, 1, -1, EPERM);
        const BoundedRun r = run_bounded(save_twice, 60, 0);
        platform_fault_clear();
        ASSERT_TRUE(r.finished) << bounded_end(r);
        if (k.saved) {
            EXPECT_EQ(r.text, "0 \n0 \n");
            // Where the group is lost, the group is said with the bits.
            const std::string group = k.group_kept ? "" : " or its group " + group_name(other);
            EXPECT_EQ(r.stderr_text, k.lost ? std::string("do2: ") + kIni + " is saved without its permission bits " +
                                                  k.lost + group + ": Operation not permitted\n"
                                            : std::string());
            EXPECT_NE(read_file(kIni), "scale = 1\n");
        } else {
            const std::string line = std::string("-1 Cannot save ") + kIni + ": " + k.cause + ".\n";
            EXPECT_EQ(r.text, line + line);
            EXPECT_EQ(r.stderr_text, std::string("do2: could not write ") + kIni + "; it is left as it was: " +
                                         k.cause + "\n");
            EXPECT_EQ(read_file(kIni), "scale = 1\n");
        }
        struct stat st;
        ASSERT_EQ(stat(kIni, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.after);
        EXPECT_EQ(st.st_gid == group, k.group_kept);
        EXPECT_EQ(acl_get(kIni), list);
        EXPECT_TRUE(side_files(kIni, ".tmp").empty());
    }
    umask(was);
}

// As a user (the test runs the save as the user nobody): a working folder
// that takes no file and a HOME that lets no folder be made in it. The save
// names the folder that could not be made and the cause of that, once, and
// the status line's text gives that cause, not the missing file's.
TEST(ConfigSave, AHomePlaceThatCannotBeMadeNamesTheFolderAndItsCause) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    const std::string dir = test_dir() + "/closed", home = test_dir() + "/closed-home";
    ASSERT_TRUE(make_dir(dir));
    ASSERT_TRUE(make_dir(home));
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    ASSERT_EQ(chmod(home.c_str(), 0555), 0);
    setenv("HOME", home.c_str(), 1);
    const BoundedRun r = run_as_nobody([&] {
        if (chdir(dir.c_str()) != 0) return std::string("no chdir");
        use_names();
        return save_twice();
    });
    chmod(dir.c_str(), 0755);
    chmod(home.c_str(), 0755);
    if (r.text == NOT_NOBODY) GTEST_SKIP() << "the save cannot be run as the user nobody here";
    ASSERT_TRUE(r.finished) << bounded_end(r);
    const std::string line = std::string("-1 Cannot save ") + kIni + ": Permission denied.\n";
    EXPECT_EQ(r.text, line + line);
    EXPECT_EQ(r.stderr_text, "do2: could not write " + home + "/Library/Application Support/VedAdoror2/" + kIni +
                                 ": cannot make folder " + home + "/Library: Permission denied\n");
    EXPECT_EQ(tree_snapshot(dir), (std::map<std::string, std::string>{}));
    EXPECT_EQ(tree_snapshot(home), (std::map<std::string, std::string>{}));
}

// As a user (the test runs as the user nobody): the settings file at the
// home place is there but may not be read (mode 0222). The launcher runs on
// the defaults, and no save writes them over the user's settings: the file
// stays as it was, one line names it and the cause, and the status line's
// text gives the cause. Once it can be read, the save writes it again.
TEST(ConfigSave, ASettingsFileThatCannotBeReadIsNotWrittenOver) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    const std::string dir = test_dir() + "/closed", home = test_dir() + "/unread-home";
    const std::string folder = home + "/Library/Application Support/VedAdoror2", ini = folder + "/" + kIni;
    ASSERT_TRUE(make_dir(dir));
    ASSERT_TRUE(write_file(ini, "scale = 1\n"));
    if (geteuid() == 0) {
        ASSERT_EQ(std::system(("chown -R 65534:65534 '" + home + "'").c_str()), 0);
    }
    ASSERT_EQ(chmod(ini.c_str(), 0222), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    setenv("HOME", home.c_str(), 1);
    auto load_and_save = [&] {
        return run_as_nobody([&] {
            if (chdir(dir.c_str()) != 0) return std::string("no chdir");
            use_names();
            LauncherConfig c;
            std::string text = std::to_string(launcher_config_load(&c));
            c = saved_record();
            for (int i = 0; i < 2; ++i) {
                char said[160] = "x";
                const int result = launcher_config_save(&c, said, sizeof said);
                text += " / " + std::to_string(result) + " " + said;
            }
            return text;
        });
    };
    const BoundedRun r = load_and_save();
    if (r.text == NOT_NOBODY) {
        chmod(dir.c_str(), 0755);
        GTEST_SKIP() << "the save cannot be run as the user nobody here";
    }
    ASSERT_TRUE(r.finished) << bounded_end(r);
    const std::string line = std::string("-1 Cannot save ") + kIni + ": Permission denied.";
    EXPECT_EQ(r.text, "-1 / " + line + " / " + line);
    EXPECT_EQ(r.stderr_text, "do2: could not read " + ini +
                                 ": Permission denied; it is not written over, so this run's changes to the settings "
                                 "are not saved\n");
    ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
    // As it was, and no side file left.
    EXPECT_EQ(tree_snapshot(folder), (std::map<std::string, std::string>{{std::string("/") + kIni, "scale = 1\n"}}));
    const BoundedRun again = load_and_save();
    chmod(dir.c_str(), 0755);
    ASSERT_TRUE(again.finished) << bounded_end(again);
    EXPECT_EQ(again.text, "0 / 0  / 0 ");
    EXPECT_EQ(again.stderr_text, "");
    EXPECT_EQ(read_file(ini), kSaved);
}

// A settings file whose read fails after its first `g_read_before_failing`
// bytes (a disk that fails part way): the stream gives those bytes, then
// fails with g_read_error, every read from there on or, with
// g_read_fails_once, one read, the next giving the rest.
size_t g_read_before_failing;
int g_read_error = EIO;
bool g_read_fails_once;

struct FailingRead {
    std::string bytes;
    size_t at;
    bool failed;
};

ssize_t failing_read(void *cookie, char *buf, size_t n) {
    FailingRead *r = (FailingRead *)cookie;
    const bool past = r->at >= g_read_before_failing;
    if (past && !(g_read_fails_once && r->failed)) {
        r->failed = true;
        errno = g_read_error;
        return -1;
    }
    n = std::min(n, (past ? r->bytes.size() : std::min(g_read_before_failing, r->bytes.size())) - r->at);
    std::memcpy(buf, r->bytes.data() + r->at, n);
    r->at += n;
    return (ssize_t)n;
}

int failing_close(void *cookie) {
    delete (FailingRead *)cookie;
    return 0;
}

FILE *open_failing_part_way(const char *path, const char *mode, long long max_size, PlatformReadInfo *info) {
    FILE *f = platform_read_open(path, mode, max_size, info);
    if (f == nullptr) return nullptr;
    FailingRead *r = new FailingRead{"", 0, false};
    char buf[4096];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) r->bytes.append(buf, got);
    std::fclose(f);
    const cookie_io_functions_t io = {failing_read, nullptr, nullptr, failing_close};
    return fopencookie(r, mode, io);
}

// A read of the settings that fails part way takes nothing of the file:
// the record holds the defaults, whether the failure came at its first
// byte, after its first line or within its second line's value, and
// whether the read after the failing one would give the rest; the line
// names the file and the cause, and no save writes over the file, which is
// kept. A later load that reads the file whole lets the save write it. The
// cause said is the failing read's own.
TEST(ConfigLoad, AReadThatFailsPartWayTakesNothingOfTheFileAndKeepsIt) {
    TestPlace place;
    use_names();
    const std::string first = "scale = 2\n", text = first + "fullscreen = 1\n";
    struct Case {
        size_t before_failing;
        int error;
        const char *cause;  // on standard error, then in the status line
        const char *status_cause;
        bool once = false;  // one read fails, the next gives the rest
    } const cases[] = {
        {0, EIO, "Input/output error", "Input/output error"},
        {first.size(), EIO, "Input/output error", "Input/output error"},
        // One read failing at the first line's end: "scale = 2" is cut
        // before its line feed, and the rest is not read.
        {first.size() - 1, ENOSPC, "No space left on device", "No space left on device", true},
        {first.size() - 1, EUCLEAN, "Structure needs cleaning; check the file system", "the file system needs a check",
         true},
        // Within the second line's value: "fullscreen = " is no line.
        {first.size() + 13, EACCES, "Permission denied", "Permission denied", true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.cause);
        ASSERT_TRUE(write_file(kIni, text));
        g_read_before_failing = k.before_failing;
        g_read_error = k.error;
        g_read_fails_once = k.once;
        g_launcher_config_read_open = open_failing_part_way;
        testing::internal::CaptureStderr();
        LauncherConfig c;
        const int loaded = launcher_config_load(&c);
        g_launcher_config_read_open = platform_read_open;
        LauncherConfig changed = saved_record();
        char said[160] = "x";
        const int saved = launcher_config_save(&changed, said, sizeof said);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, -1) << k.before_failing;
        expect_same(c, defaults(), std::to_string(k.before_failing));
        EXPECT_EQ(saved, -1) << k.before_failing;
        EXPECT_STREQ(said, (std::string("Cannot save ") + kIni + ": " + k.status_cause + ".").c_str());
        EXPECT_EQ(err, std::string("do2: could not read ") + kIni + ": " + k.cause +
                           "; it is not written over, so this run's changes to the settings are not saved\n")
            << k.before_failing;
        EXPECT_EQ(read_file(kIni), text) << k.before_failing;
        EXPECT_TRUE(side_files(kIni, ".tmp").empty()) << k.before_failing;
        platform_file_forget_reports();
    }
    g_read_error = EIO;
    g_read_fails_once = false;
    LauncherConfig c;
    ASSERT_EQ(launcher_config_load(&c), 0);
    EXPECT_EQ(c.fullscreen, 1);
    LauncherConfig changed = saved_record();
    EXPECT_EQ(launcher_config_save(&changed), 0);
    EXPECT_EQ(read_file(kIni), kSaved);
}

// A settings file past the 4,096 bytes of one host read, whose game_dir
// line straddles the end of its first block, with its read failing at each
// call in turn: the switch failing each byte the load reads, one call at a
// time (DO2_FAULT=read:N:1:EIO, from the first read to the one that meets
// the file's end), and the host's own read failing once after each count
// of bytes, as a disk fails a block. However far the read came, the
// launcher takes no setting of the file, least of all a folder that the
// failure cut: it has the defaults, the file's failure is said once, and
// the press is saved nowhere, the file kept as it is.
TEST(ConfigLoad, AReadFailingAtAnyByteLeavesNoSettingOfTheFile) {
    TestPlace place;
    use_names();
    const std::string dir = test_dir() + "/home/Library/Application Support/VedAdoror2/game";
    const std::string key = "game_dir = ";
    std::string text = "[game]\n";
    const size_t before_line = 4096 - key.size() - dir.size() / 2;
    while (text.size() < before_line) {
        const size_t len = std::min<size_t>(before_line - text.size(), 64);
        text += len == 1 ? std::string("\n") : "#" + std::string(len - 2, '-') + "\n";
    }
    text += key + dir + "\nscale = 2\nfullscreen = 1\n";
    ASSERT_TRUE(write_file(kIni, text));
    platform_fault_clear();
    LauncherConfig whole;
    ASSERT_EQ(launcher_config_load(&whole), 0);
    const long reads = platform_fault_count(PLATFORM_CALL_READ);
    ASSERT_STREQ(whole.game_dir, dir.c_str());
    ASSERT_EQ(whole.scale, 2);
    ASSERT_GT(reads, 4096);

    const LauncherConfig none = defaults();
    auto is_none = [&none](const LauncherConfig &c) {
        return std::strcmp(c.game_dir, none.game_dir) == 0 && std::strcmp(c.exe_path, none.exe_path) == 0 &&
               std::memcmp(&c.scale, &none.scale, sizeof c - offsetof(LauncherConfig, scale)) == 0;
    };
    const std::string said_err = std::string("do2: could not read ") + kIni +
                                 ": Input/output error; it is not written over, so this run's changes to the "
                                 "settings are not saved\n";
    const std::string said_line = std::string("Cannot save ") + kIni + ": Input/output error.";
    struct Case {
        const char *what;
        bool host;  // the host's read fails after n bytes, else the switch fails read call n
        long first, last;
    } const cases[] = {
        {"read call", false, 1, reads},
        {"the host's read after byte", true, 0, (long)text.size()},
    };
    g_read_error = EIO;
    for (const Case &k : cases) {
        long failed = 0;
        std::string examples;
        for (long n = k.first; n <= k.last; ++n) {
            platform_file_forget_reports();
            if (k.host) {
                g_read_before_failing = (size_t)n;
                g_read_fails_once = true;
                g_launcher_config_read_open = open_failing_part_way;
            } else {
                platform_fault_arm(PLATFORM_CALL_READ, n, 1, EIO);
            }
            testing::internal::CaptureStderr();
            LauncherConfig c;
            const int loaded = launcher_config_load(&c);
            platform_fault_clear();
            g_launcher_config_read_open = platform_read_open;
            LauncherConfig pressed = c;
            pressed.scale = 4;
            char said[160] = "";
            const int saved = launcher_config_save(&pressed, said, sizeof said, CONFIG_SET_SCALE);
            const std::string err = testing::internal::GetCapturedStderr();
            std::string wrong;
            if (std::strcmp(c.game_dir, dir.c_str()) != 0 && dir.compare(0, std::strlen(c.game_dir), c.game_dir) == 0)
                wrong += " took the cut folder \"" + std::string(c.game_dir) + "\";";
            else if (!is_none(c))
                wrong += " took a setting of the file;";
            if (loaded != -1) wrong += " loaded " + std::to_string(loaded) + ";";
            if (err != said_err) wrong += " said \"" + err + "\";";
            if (saved != -1 || said != said_line) wrong += " saved " + std::to_string(saved) + " (" + said + ");";
            if (read_file(kIni) != text) wrong += " the file changed;";
            if (!wrong.empty() && ++failed <= 3)
                examples += std::string(k.what) + " " + std::to_string(n) + ":" + wrong + "\n";
        }
        EXPECT_EQ(failed, 0) << k.what << " " << k.first << " to " << k.last << " (the game_dir line's bytes "
                             << before_line << " to " << before_line + key.size() + dir.size() << ")\n"
                             << examples;
    }
    g_read_fails_once = false;
}

// The status line's text for a failed save fits the line, the cause whole.
TEST(ConfigSave, AFailedSavesStatusTextFitsTheLine) {
    TestPlace place;
    const std::string long_name = std::string(100, 'n') + ".ini";
    ASSERT_TRUE(write_file(long_name, "scale = 1\n"));
    const BoundedRun r = run_bounded(
        [&] {
            launcher_config_use(long_name.c_str(), "VedAdoror2");
            LauncherConfig c = saved_record();
            char said[160] = "";
            const int result = launcher_config_save(&c, said, sizeof said);
            return std::to_string(result) + " " + said;
        },
        60, 200);
    ASSERT_TRUE(r.finished) << bounded_end(r);
    const std::string text = r.text;
    EXPECT_EQ(text.size(), 3 + 73u) << text;
    EXPECT_EQ(text.rfind("-1 Cannot save ...", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 22), "n.ini: File too large.") << text;
}

// As a user other than root (root may write anything: the test runs the
// save as the user nobody), a working folder that takes no new file while
// its settings file may be written has the settings saved in the file
// itself; a settings file that may not be written either is left as it was,
// with one line and the status line's text naming the cause.
TEST(ConfigSave, AWorkingFolderThatTakesNoFileSavesInPlace) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    struct Case {
        const char *what;
        mode_t file_mode;
        const char *text;  // the save's result and its status text
        const char *err;
        bool saved;
    } const cases[] = {
        {"the file may be written", 0666, "0 ", "", true},
        {"the file may not be written", 0444, "-1 Cannot save vedadoror2.ini: Permission denied.",
         "do2: could not write vedadoror2.ini; it is left as it was: Permission denied\n", false},
    };
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string dir = test_dir() + "/closed" + std::to_string(n);
        const std::string home = test_dir() + "/nobody" + std::to_string(n++);
        ASSERT_TRUE(make_dir(home));
        if (geteuid() == 0) {
            ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
        }
        setenv("HOME", home.c_str(), 1);
        const std::string ini = dir + "/" + kIni;
        ASSERT_TRUE(write_file(ini, "scale = 1\n"));
        ASSERT_EQ(chmod(ini.c_str(), k.file_mode), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        const BoundedRun r = run_as_nobody([&] {
            if (chdir(dir.c_str()) != 0) return std::string("no chdir");
            use_names();
            LauncherConfig c;
            launcher_config_load(&c);
            c = saved_record();
            char said[160] = "x";
            int result = launcher_config_save(&c, said, sizeof said);
            std::string text = std::to_string(result) + " " + said;
            // Said once, however often it is saved again.
            result = launcher_config_save(&c, said, sizeof said);
            if (text != std::to_string(result) + " " + said) text += " / then " + std::to_string(result) + " " + said;
            return text;
        });
        chmod(dir.c_str(), 0755);
        if (r.text == NOT_NOBODY) GTEST_SKIP() << "the save cannot be run as the user nobody here";
        ASSERT_TRUE(r.finished) << bounded_end(r);
        EXPECT_EQ(r.text, k.text);
        EXPECT_EQ(r.stderr_text, k.err);
        EXPECT_EQ(read_file(ini), k.saved ? std::string(kSaved) : "scale = 1\n");
        struct stat st;
        ASSERT_EQ(stat(ini.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.file_mode);
        const std::map<std::string, std::string> want = {{std::string("/") + kIni, read_file(ini)}};
        EXPECT_EQ(tree_snapshot(dir), want);  // no side file left, nothing else made
        EXPECT_EQ(tree_snapshot(home), (std::map<std::string, std::string>{}));
    }
}

TEST(ConfigLoad, AFileFarLongerThanAnyConfigurationIsReadOnlyInPart) {
    TestPlace place;
    use_names();
    // The key at the start counts; one far past the bound does not.
    ASSERT_TRUE(write_file(kIni, "scale = 2\n" + std::string(100000, '#') + "\nvoice = 0\n"));
    LauncherConfig c;
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_config_load(&c), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: vedadoror2.ini is longer than 65536 bytes; the rest is ignored\n");
    EXPECT_EQ(c.scale, 2);
    EXPECT_EQ(c.voice, 1);
}

TEST(ConfigPath, TooLongIsAnError) {
    TestPlace place;
    // The settings keep the name's pointer: it lives on past the case.
    static const std::string long_name(600, 'n');
    launcher_config_use(long_name.c_str(), "VedAdoror2");
    char path[CONFIG_PATH_SIZE];
    EXPECT_EQ(get_config_path(path), -1);
    EXPECT_STREQ(path, "");
    LauncherConfig c = saved_record();
    EXPECT_EQ(launcher_config_save(&c), -1);
    EXPECT_EQ(launcher_config_load(&c), -1);
    expect_same(c, defaults(), "defaults after failed load");
}

// The settings file's path under HOME must fit its 512-byte buffer: a path
// of 511 characters is read and saved there; one of 512 is neither read nor
// saved, with one line naming HOME for all the lookups (it is never cut to
// another file's name).
TEST(ConfigPath, AHomeTooLongForTheSettingsPathIsNamedOnce) {
    const std::string tail = std::string("/Library/Application Support/VedAdoror2/") + kIni;
    for (size_t length : {(size_t)CONFIG_PATH_SIZE - 1, (size_t)CONFIG_PATH_SIZE}) {
        SCOPED_TRACE(length);
        TestPlace place;
        use_names();
        ASSERT_EQ(symlink("missing.ini", kIni), 0);  // the working folder is no place for them
        std::string home = test_dir() + "/h";
        while (home.size() + 201 + tail.size() < length) home += "/" + std::string(200, 'd');
        home += "/" + std::string(length - tail.size() - home.size() - 1, 'e');
        ASSERT_EQ(home.size() + tail.size(), length);
        ASSERT_TRUE(make_dir(home));
        setenv("HOME", home.c_str(), 1);
        char path[CONFIG_PATH_SIZE];
        LauncherConfig c = saved_record();
        testing::internal::CaptureStderr();
        const int found = get_config_path(path);
        const int saved = launcher_config_save(&c);
        LauncherConfig back;
        const int loaded = launcher_config_load(&back);
        const std::string err = testing::internal::GetCapturedStderr();
        if (length < (size_t)CONFIG_PATH_SIZE) {
            EXPECT_EQ(found, 0);
            EXPECT_EQ(std::string(path), home + tail);
            EXPECT_EQ(saved, 0);
            EXPECT_EQ(loaded, 0);
            EXPECT_EQ(read_file(home + tail), kSaved);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(found, -1);
            EXPECT_STREQ(path, "");
            EXPECT_EQ(saved, -1);
            EXPECT_EQ(loaded, -1);
            expect_same(back, defaults(), "defaults after a failed load");
            EXPECT_FALSE(path_exists(home + "/Library"));
            EXPECT_EQ(err, "do2: the settings file's path under HOME " + home +
                               " is too long (at most 511 bytes); the settings are neither read nor saved\n");
        }
    }
}

}  // namespace

namespace {

// The setting of one key of the record, for the tables below.
int32_t *setting(LauncherConfig *c, const std::string &key) {
    if (key == "scale") return &c->scale;
    if (key == "stage_fade") return &c->stage_fade;
    if (key == "volume_master") return &c->volume_master;
    if (key == "voice") return &c->voice;
    if (key == "autofire") return &c->autofire;
    return nullptr;
}

// The CONFIG_SET_ bit of one key, which a press on it saves.
uint32_t setting_bit(const std::string &key) {
    if (key == "scale") return CONFIG_SET_SCALE;
    if (key == "stage_fade") return CONFIG_SET_STAGE_FADE;
    if (key == "volume_master") return CONFIG_SET_VOLUME_MASTER;
    if (key == "voice") return CONFIG_SET_VOICE;
    if (key == "autofire") return CONFIG_SET_AUTOFIRE;
    if (key == "game_dir") return CONFIG_SET_GAME_DIR;
    if (key == "exe_path") return CONFIG_SET_EXE_PATH;
    return 0;
}

// The game folder a step picks: "/folder/" and `length` letters, copied up
// to its terminator only, as an import takes a folder in, so that what a
// longer name left behind it stays in the record. The program's path of a
// step is "/exe/" and `length` letters in the same way.
void pick_folder(LauncherConfig *c, int length) {
    const std::string dir = "/folder/" + std::string((size_t)length, 'd');
    std::memcpy(c->game_dir, dir.c_str(), dir.size() + 1);
}

void pick_exe(LauncherConfig *c, int length) {
    const std::string exe = "/exe/" + std::string((size_t)length, 'e');
    std::memcpy(c->exe_path, exe.c_str(), exe.size() + 1);
}

// Bytes after the terminator of both texts of the record, which are no part
// of them: a change of those alone is no change of a setting.
void fill_text_tails(LauncherConfig *c) {
    for (char *text : {c->game_dir, c->exe_path}) {
        const size_t len = std::strlen(text);
        std::memset(text + len + 1, 'x', CONFIG_TEXT_SIZE - len - 1);
    }
}

// A step of a launcher: the setting `key` set to `value` and saved, the
// save told that the press set it (game_dir and exe_path: a text of the
// value's length; "tails": the bytes after the texts' ends changed, and a
// save told of no press).
int press(LauncherConfig *c, const char *key, int value) {
    if (std::strcmp(key, "game_dir") == 0)
        pick_folder(c, value);
    else if (std::strcmp(key, "exe_path") == 0)
        pick_exe(c, value);
    else if (std::strcmp(key, "tails") == 0)
        fill_text_tails(c);
    else if (int32_t *f = setting(c, key))
        *f = value;
    else
        return -9;
    return launcher_config_save(c, nullptr, 0, setting_bit(key));
}

// A second launcher in a process of its own: it loads the settings, then for
// each line "key value" it is sent changes that setting and saves, and
// answers with the save's result.
struct OtherLauncher {
    pid_t pid = -1;
    FILE *to = nullptr, *from = nullptr;
};

OtherLauncher start_other_launcher() {
    int down[2], up[2];
    OtherLauncher o;
    if (pipe(down) != 0 || pipe(up) != 0) return o;
    o.pid = fork();
    if (o.pid == 0) {
        close(down[1]);
        close(up[0]);
        FILE *in = fdopen(down[0], "r"), *out = fdopen(up[1], "w");
        use_names();
        LauncherConfig c;
        std::fprintf(out, "loaded %d\n", launcher_config_load(&c));
        std::fflush(out);
        char key[64];
        int value;
        while (std::fscanf(in, "%63s %d", key, &value) == 2) {
            std::fprintf(out, "saved %d\n", press(&c, key, value));
            std::fflush(out);
        }
        _exit(0);
    }
    close(down[0]);
    close(up[1]);
    o.to = fdopen(down[1], "w");
    o.from = fdopen(up[0], "r");
    return o;
}

std::string other_says(OtherLauncher *o) {
    char line[64] = "";
    if (std::fgets(line, sizeof line, o->from) == nullptr) return "(the other launcher said nothing)";
    return std::string(line, std::strcspn(line, "\n"));
}

void stop_other_launcher(OtherLauncher *o) {
    if (o->to) std::fclose(o->to);
    if (o->from) std::fclose(o->from);
    int status;
    if (o->pid > 0) waitpid(o->pid, &status, 0);
}

// The value a settings file gives one key, as text ("" when it has none).
std::string file_value(const std::string &text, const std::string &key) {
    const size_t at = text.find("\n" + key + " = ");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 4;
    return text.substr(from, text.find('\n', from) - from);
}

// Two launchers of one user, each with the file loaded, each saving the
// setting its user changed: a save writes only what was changed in its own
// window since its load or its last save, over what the file holds then, so
// the other window's changes stay and the last press of either window is
// what the file says.
TEST(ConfigSave, ASaveKeepsWhatAnotherLauncherChanged) {
    struct Step {
        char who;  // 'A': this process; 'B': the other launcher
        const char *key;
        int value;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        std::map<std::string, std::string> after;  // settings the file then holds
    } const cases[] = {
        {"A sets 4x, then B a hard cut",
         {{'A', "scale", 4}, {'B', "stage_fade", 0}},
         {{"scale", "4"}, {"stage_fade", "0"}, {"volume_master", "80"}}},
        {"B first, then A",
         {{'B', "scale", 4}, {'A', "stage_fade", 1}},
         {{"scale", "4"}, {"stage_fade", "1"}}},
        {"one setting changed in both: the last press wins",
         {{'A', "scale", 4}, {'B', "scale", 1}, {'A', "volume_master", 50}},
         {{"scale", "1"}, {"volume_master", "50"}}},
        {"turn and turn about",
         {{'B', "voice", 1}, {'A', "scale", 2}, {'B', "autofire", 1}, {'A', "volume_master", 30}, {'B', "scale", 3}},
         {{"scale", "3"}, {"autofire", "1"}, {"voice", "1"}, {"volume_master", "30"}}},
        // The game folder ("game_dir", the value its length) is a setting
        // like the others: one that A's window did not change stays B's at
        // every save A makes.
        {"B picks a folder, then A saves twice",
         {{'B', "game_dir", 3}, {'A', "scale", 4}, {'A', "volume_master", 50}},
         {{"game_dir", "/folder/ddd"}, {"scale", "4"}, {"volume_master", "50"}}},
        {"A picks a long folder, then a short one, then B another, then A a setting",
         {{'A', "game_dir", 20}, {'A', "game_dir", 2}, {'B', "game_dir", 5}, {'A', "scale", 4}},
         {{"game_dir", "/folder/ddddd"}, {"scale", "4"}}},
        {"B picks a folder, then A another: the last press wins",
         {{'B', "game_dir", 3}, {'A', "game_dir", 6}, {'A', "scale", 2}},
         {{"game_dir", "/folder/dddddd"}, {"scale", "2"}}},
        // A press on the value the window shows is saved all the same: the
        // file then says the last press of either window.
        {"B sets 4x, then A presses 2x, which it shows",
         {{'B', "scale", 4}, {'A', "scale", 2}},
         {{"scale", "2"}}},
        {"B sets a hard cut and speech on, then A presses what it shows",
         {{'B', "stage_fade", 1}, {'B', "voice", 1}, {'A', "stage_fade", 0}, {'A', "voice", 0}},
         {{"stage_fade", "0"}, {"voice", "0"}}},
        {"B picks a folder, then A the folder it shows",
         {{'A', "game_dir", 4}, {'B', "game_dir", 7}, {'A', "game_dir", 4}},
         {{"game_dir", "/folder/dddd"}}},
        // The texts are compared up to their ends: what lies after them in
        // the record is no change of A's.
        {"B picks a folder and a program, then A saves with other bytes after its texts' ends",
         {{'B', "game_dir", 3}, {'B', "exe_path", 2}, {'A', "tails", 0}, {'A', "scale", 4}},
         {{"game_dir", "/folder/ddd"}, {"exe_path", "/exe/ee"}, {"scale", "4"}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        use_names();
        ASSERT_TRUE(write_file(kIni, kSaved));
        OtherLauncher other = start_other_launcher();
        ASSERT_GT(other.pid, 0);
        ASSERT_EQ(other_says(&other), "loaded 0");
        LauncherConfig mine;
        ASSERT_EQ(launcher_config_load(&mine), 0);
        for (const Step &s : k.steps) {
            if (s.who == 'A') {
                EXPECT_EQ(press(&mine, s.key, s.value), 0) << s.key;
            } else {
                std::fprintf(other.to, "%s %d\n", s.key, s.value);
                std::fflush(other.to);
                EXPECT_EQ(other_says(&other), "saved 0") << s.key;
            }
        }
        stop_other_launcher(&other);
        const std::string text = read_file(kIni);
        for (const auto &kv : k.after) EXPECT_EQ(file_value(text, kv.first), kv.second) << kv.first;
        // Every line of the file is still there.
        LauncherConfig back;
        ASSERT_EQ(launcher_config_load(&back), 0);
        if (!k.after.count("game_dir")) { EXPECT_STREQ(back.game_dir, saved_record().game_dir); }
    }
}

// A save writes what this window changed over what the file holds at the
// save: a file removed since the load gets the whole record; one that can no
// longer be read is not written over, with its line.
TEST(ConfigSave, WhatTheFileHoldsAtTheSaveDecidesTheRest) {
    TestPlace place;
    use_names();
    ASSERT_TRUE(write_file(kIni, kSaved));
    LauncherConfig c;
    ASSERT_EQ(launcher_config_load(&c), 0);
    ASSERT_EQ(unlink(kIni), 0);
    c.scale = 2;
    ASSERT_EQ(launcher_config_save(&c), 0);
    LauncherConfig expected = saved_record();
    expected.scale = 2;
    LauncherConfig back;
    ASSERT_EQ(launcher_config_load(&back), 0);
    expect_same(back, expected, "a file removed since the load");

    // The file changed by hand since the load, and a read of it that fails:
    // every read from its third byte on, or one read at the end of its
    // line, which is then parsed, the read after it giving the rest. The
    // line says the read's own cause.
    const struct Failing {
        size_t before_failing;
        int error;
        bool once;
        const char *cause;
    } failing[] = {{3, EIO, false, "Input/output error"}, {9, ENOSPC, true, "No space left on device"}};
    for (const Failing &f : failing) {
        SCOPED_TRACE(f.cause);
        platform_file_forget_reports();
        ASSERT_EQ(launcher_config_load(&back), 0);
        ASSERT_TRUE(write_file(kIni, "scale = 1\n"));
        g_read_before_failing = f.before_failing;
        g_read_error = f.error;
        g_read_fails_once = f.once;
        g_launcher_config_read_open = open_failing_part_way;
        back.volume_voice = 10;
        char said[160] = "";
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_config_save(&back, said, sizeof said), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        g_launcher_config_read_open = platform_read_open;
        g_read_error = EIO;
        g_read_fails_once = false;
        EXPECT_EQ(read_file(kIni), "scale = 1\n");
        EXPECT_EQ(err, std::string("do2: could not read ") + kIni + ": " + f.cause +
                           "; it is not written over, so this run's changes to the settings are not saved\n");
        EXPECT_EQ(std::string(said), std::string("Cannot save ") + kIni + ": " + f.cause + ".");
    }
}

}  // namespace

namespace {

// Where the save of a child launcher says that it waits for the lock: as
// it sets out to wait for as long as the lock is held.
int g_waiting_fd = -1;

int flock_saying_it_waits(int fd, int operation) {
    if (!(operation & LOCK_NB) && g_waiting_fd >= 0) {
        if (write(g_waiting_fd, "w", 1) != 1) {}
        close(g_waiting_fd);
        g_waiting_fd = -1;
    }
    return flock(fd, operation);
}

// The read, change and write of a save are made under the lock on the
// settings file's folder: while another launcher's save holds it (it read
// the file, and writes it when this save has begun), this save waits for
// as long as that save lasts, then reads what the other wrote, so that both
// changes stay.
TEST(ConfigSave, ASaveWaitsForAnotherLaunchersSave) {
    TestPlace place;
    use_names();
    ASSERT_TRUE(write_file(kIni, kSaved));
    const int lock = platform_lock_open_folder(".");
    ASSERT_GE(lock, 0);
    ASSERT_EQ(platform_lock_try(lock, 1), 0);
    int waiting[2];
    ASSERT_EQ(pipe(waiting), 0);
    BoundedChild a = start_bounded([&] {
        close(lock);  // the other launcher's lock is no lock of this one
        close(waiting[0]);
        g_waiting_fd = waiting[1];
        g_platform_flock = flock_saying_it_waits;
        LauncherConfig c;
        const int loaded = launcher_config_load(&c);
        c.scale = 4;
        return std::to_string(loaded) + " " +
               std::to_string(launcher_config_save(&c, nullptr, 0, CONFIG_SET_SCALE));
    });
    close(waiting[1]);
    // The other launcher writes what it changed once this save waits (or,
    // were there no wait, once this save has ended).
    char said;
    const ssize_t heard = read(waiting[0], &said, 1);
    close(waiting[0]);
    std::string other = kSaved;
    other.replace(other.find("stage_fade = 0"), 14, "stage_fade = 1");
    ASSERT_TRUE(write_file(kIni, other));
    platform_lock_close(lock);
    BoundedRun r = finish_bounded(&a);
    ASSERT_TRUE(r.finished) << bounded_end(r);
    EXPECT_EQ(heard, 1) << "the save did not wait for the lock";
    EXPECT_EQ(r.text, "0 0") << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    const std::string text = read_file(kIni);
    EXPECT_EQ(file_value(text, "scale"), "4");
    EXPECT_EQ(file_value(text, "stage_fade"), "1");
}

int flock_without_locks(int, int) {
    errno = ENOLCK;
    return -1;
}

// The number of the folder's open among the open calls of a save: the
// open just before its lock is tried.
long g_opens_at_lock;
int flock_counting_opens(int fd, int operation) {
    if (g_opens_at_lock == 0) g_opens_at_lock = platform_fault_count(PLATFORM_CALL_OPEN);
    return flock(fd, operation);
}

// The names of the files and folders below root.
std::set<std::string> names_below(const std::string &root) {
    std::set<std::string> names;
    for (const auto &f : tree_snapshot(root)) names.insert(f.first);
    return names;
}

// The settings' lock each way a save meets it, with the fault switch's
// open calls failing at the folder's open and on each side of it: the lock
// had; held by another launcher's save (a save that is not to wait does
// nothing and says nothing, and saves once the lock is let go; one that
// cannot wait saves without it and says so), the lock being the one of the
// folder the file really is in, through a link; no lock to be had at all
// (the folder does not open, the file system has no locks), where the
// settings are saved without it and the status line says so; and a file
// that cannot be read, which no save writes over, where nothing is said of
// the lock. No way leaves a file of the lock's.
TEST(ConfigSave, TheSettingsLockEachWay) {
    const long kNoOpenFails = LONG_MIN;
    const std::string cause = std::strerror(EIO);
    const std::string unread = std::string("do2: could not read ") + kIni + ": " + cause +
                               "; it is not written over, so this run's changes to the settings are not saved\n";
    const std::string refused = std::string("Cannot save ") + kIni + ": " + cause + ".";
    struct Case {
        const char *what;
        bool linked;         // the working folder's file is a link to real/vedadoror2.ini
        const char *held;    // the folder whose lock another launcher's save holds, or null
        int wait;            // how the save is to wait
        long open_at;        // the first open call that fails, counted from the folder's (0); kNoOpenFails
        long opens;          // how many fail (-1: every one from there on)
        bool no_locks;       // the file system gives no locks
        int result;
        const char *scale;   // in the file then
        std::string said, err;
    } const cases[] = {
        {"the lock had", false, nullptr, CONFIG_LOCK_TRY, kNoOpenFails, 0, false, 0, "4", "", ""},
        {"held by another's save, not waited for", false, ".", CONFIG_LOCK_TRY, kNoOpenFails, 0, false,
         CONFIG_SAVE_WAITS, "1", "", ""},
        {"held by another's save through a link, on the file's folder", true, "real", CONFIG_LOCK_TRY, kNoOpenFails,
         0, false, CONFIG_SAVE_WAITS, "1", "", ""},
        {"another's lock on the link's folder, not the file's", true, ".", CONFIG_LOCK_TRY, kNoOpenFails, 0, false, 0,
         "4", "", ""},
        {"held by another's save, saved without waiting", false, ".", CONFIG_LOCK_SKIP, kNoOpenFails, 0, false,
         CONFIG_SAVED_WITHOUT_LOCK, "4", std::string("Saved without a lock on ") + kIni + ": another launcher's save holds it.",
         std::string("do2: another launcher's save holds the lock on the folder of ") + kIni +
             "; the settings are written without it and may not be kept, as that save may write over them\n"},
        {"the open before the folder's fails (the file's lookup)", false, nullptr, CONFIG_LOCK_TRY, -1, 1, false, -1,
         "1", refused, unread},
        {"the folder's open fails", false, nullptr, CONFIG_LOCK_TRY, 0, 1, false, CONFIG_SAVED_WITHOUT_LOCK, "4",
         std::string("Saved without a lock on ") + kIni + ": " + cause + ".",
         std::string("do2: cannot lock the folder of ") + kIni + ": " + cause +
             "; the settings are saved without the lock\n"},
        {"the open after the folder's fails (the file's read)", false, nullptr, CONFIG_LOCK_TRY, 1, 1, false, -1, "1",
         refused, unread},
        {"the folder's open and every open after it fail", false, nullptr, CONFIG_LOCK_TRY, 0, -1, false, -1, "1",
         refused, unread},
        {"no locks on the file system", false, nullptr, CONFIG_LOCK_TRY, kNoOpenFails, 0, true,
         CONFIG_SAVED_WITHOUT_LOCK, "4", std::string("Saved without a lock on ") + kIni + ": No locks available.",
         std::string("do2: cannot lock the folder of ") + kIni +
             ": No locks available; the settings are saved without the lock\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        use_names();
        platform_file_forget_reports();
        const std::string file = k.linked ? std::string("real/") + kIni : kIni;
        if (k.linked) { ASSERT_TRUE(make_dir("real") && symlink(file.c_str(), kIni) == 0); }
        ASSERT_TRUE(write_file(file, "scale = 1\n"));
        const std::set<std::string> names = names_below(".");
        LauncherConfig c;
        ASSERT_EQ(launcher_config_load(&c), 0);
        c.scale = 4;
        // Where the folder's open falls among the save's opens, from a save
        // that changes nothing.
        g_opens_at_lock = 0;
        g_platform_flock = flock_counting_opens;
        platform_fault_clear();
        ASSERT_EQ(launcher_config_save(&c), 0);
        g_platform_flock = flock;
        ASSERT_GT(g_opens_at_lock, 1);
        ASSERT_TRUE(write_file(file, "scale = 1\n"));
        ASSERT_EQ(launcher_config_load(&c), 0);
        c.scale = 4;

        const int other = k.held ? platform_lock_open_folder(k.held) : -1;
        if (k.held) { ASSERT_EQ(platform_lock_try(other, 1), 0); }
        if (k.no_locks) g_platform_flock = flock_without_locks;
        platform_fault_clear();
        if (k.open_at != kNoOpenFails) platform_fault_arm(PLATFORM_CALL_OPEN, g_opens_at_lock + k.open_at, k.opens, EIO);
        char said[160] = "x";
        testing::internal::CaptureStderr();
        const int result = launcher_config_save(&c, said, sizeof said, CONFIG_SET_SCALE, k.wait);
        platform_fault_clear();
        g_platform_flock = flock;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(std::string(said), k.said);
        EXPECT_EQ(file_value("\n" + read_file(file), "scale"), k.scale);
        EXPECT_EQ(names_below("."), names) << "the save left a file or took one away";
        if (other < 0) continue;
        // The other's save lets go: the next try saves, and says nothing.
        platform_lock_close(other);
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_config_save(&c, said, sizeof said, CONFIG_SET_SCALE, CONFIG_LOCK_TRY), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(file_value("\n" + read_file(file), "scale"), "4");
    }
}

}  // namespace

namespace {

// ---- Every host call of the settings' load and save failing in turn ----

// Where the user's settings file stands: in the working folder, or at the
// home place (the working folder's entry being a link that names nothing).
enum FaultPlace { kFaultHere, kFaultHome };
const char *const kFaultPlaceNames[] = {"Here", "Home"};
struct ConfigFaultParam {
    FaultPlace place;
    int kind;
};

class ConfigHostFaults : public testing::TestWithParam<ConfigFaultParam> {};

std::string config_fault_name(const testing::TestParamInfo<ConfigFaultParam> &info) {
    return std::string(kFaultPlaceNames[info.param.place]) + "_" + platform_call_name(info.param.kind);
}

// What one start of a launcher does with the settings: the load, a press
// on 4x and its save, with the calls nth to nth + times - 1 of `kind`
// failing (nth 0: none, and the places of the calls are kept in sites).
struct ConfigRun {
    int loaded, saved;
    std::string said, err;
    long calls;
};

ConfigRun config_run_failing(int kind, long nth, long times, std::vector<unsigned long long> *sites) {
    static const void *traced[4096];
    platform_file_forget_reports();
    use_names();
    ConfigRun r;
    testing::internal::CaptureStderr();
    platform_fault_clear();
    platform_fault_arm(kind, nth, nth > 0 ? times : 0, EIO);
    if (nth == 0) platform_fault_trace(kind, traced, sizeof traced / sizeof *traced);
    LauncherConfig c;
    r.loaded = launcher_config_load(&c);
    c.scale = 4;
    char said[160] = "";
    r.saved = launcher_config_save(&c, said, sizeof said, CONFIG_SET_SCALE);
    r.calls = platform_fault_count(kind);
    platform_fault_trace(kind, nullptr, 0);
    platform_fault_clear();
    r.err = testing::internal::GetCapturedStderr();
    r.said = said;
    for (long n = 0; sites != nullptr && n < r.calls && n < (long)(sizeof traced / sizeof *traced); ++n)
        sites->push_back((unsigned long long)(uintptr_t)traced[n]);
    return r;
}

// Every call of a kind fails in turn, once, twice in a row and from there
// on: the user's settings file is whole (as it was, or with the press), no
// other place is written, nothing is left beside the file, and a load or
// save that did not do its work says so with the host's cause, and no
// other (nor that it saved without the lock).
TEST_P(ConfigHostFaults, EveryCallOfAKindFailingInTurnKeepsTheUsersFile) {
    const ConfigFaultParam p = GetParam();
    TestPlace place;
    const std::string here = test_dir() + "/here", home = test_dir() + "/home";
    const std::string at_home = home + "/Library/Application Support/VedAdoror2";
    const std::string folder = p.place == kFaultHere ? here : at_home;
    const std::string file = folder + "/" + kIni;
    std::string pressed = kSaved;
    pressed.replace(pressed.find("scale = 2"), 9, "scale = 4");
    const std::string cause = std::strerror(EIO);
    auto fixture = [&] {
        remove_path(here);
        remove_path(home);
        ASSERT_TRUE(make_dir(here) && make_dir(at_home));
        ASSERT_TRUE(write_file(file, kSaved));
        if (p.place == kFaultHome) { ASSERT_EQ(symlink("nothing.ini", (here + "/" + kIni).c_str()), 0); }
        ASSERT_EQ(chdir(here.c_str()), 0);
        setenv("HOME", home.c_str(), 1);
    };
    fixture();
    if (HasFatalFailure()) return;
    // The other place as it is before: the working folder's link, or the
    // home place's empty folders.
    const std::map<std::string, std::string> other_before = tree_snapshot(p.place == kFaultHere ? home : here);
    std::vector<unsigned long long> sites;
    const ConfigRun clean = config_run_failing(p.kind, 0, 0, &sites);
    ASSERT_EQ(clean.loaded, 0) << clean.err;
    ASSERT_EQ(clean.saved, 0) << clean.err;
    ASSERT_EQ(read_file(file), pressed);

    for (const long nth : calls_to_fail(sites, false)) {
        for (const long times : {1L, 2L, -1L}) {
            if (times == 2 && nth == clean.calls) continue;  // the same as once
            const std::string what = std::string(platform_call_name(p.kind)) + " call " + std::to_string(nth) +
                                     " of " + std::to_string(clean.calls) +
                                     (times == 1 ? " fails" : times == 2 ? " and the next fail" : " on fail");
            fixture();
            if (HasFatalFailure()) return;
            const ConfigRun r = config_run_failing(p.kind, nth, times, nullptr);
            const std::string then = what + ": load " + std::to_string(r.loaded) + ", save " +
                                     std::to_string(r.saved) + " (" + r.said + ")\n" + r.err;
            const std::string now = read_file(file);
            EXPECT_TRUE(now == kSaved || now == pressed) << then << "the file is not whole:\n" << now;
            EXPECT_EQ(tree_snapshot(p.place == kFaultHere ? home : here), other_before)
                << then << "another place was written";
            std::set<std::string> names;
            for (const auto &f : tree_snapshot(folder)) names.insert(f.first);
            names.erase(std::string("/") + kIni);
            EXPECT_TRUE(names.empty()) << then << "left beside the file: " << *names.begin();
            if (r.saved == 0) { EXPECT_EQ(now, pressed) << then << "said saved, not saved"; }
            if (r.saved != 0) {
                EXPECT_NE(r.said.find(cause), std::string::npos) << then;
                EXPECT_NE(r.err.find(cause), std::string::npos) << then;
            }
            if (r.loaded != 0 || now != pressed) { EXPECT_NE(r.err.find(cause), std::string::npos) << then; }
            for (const char *wrong : {"No such file or directory", "Not a directory", "File exists",
                                      "not a regular file"})
                EXPECT_EQ(r.err.find(wrong), std::string::npos) << then << "a wrong cause";
            if (now == pressed) { EXPECT_EQ(r.err.find("left as it was"), std::string::npos) << then << "saved, said not"; }
            if (now != pressed) {
                EXPECT_EQ(r.err.find("saved without"), std::string::npos) << then << "not saved, said saved without the lock";
            }
        }
    }
}

std::vector<ConfigFaultParam> config_fault_params() {
    std::vector<ConfigFaultParam> out;
    for (FaultPlace place : {kFaultHere, kFaultHome})
        for (int k = 0; k < PLATFORM_CALLS; ++k) out.push_back(ConfigFaultParam{place, k});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Calls, ConfigHostFaults, testing::ValuesIn(config_fault_params()), config_fault_name);

// A damaged file system's cause (EUCLEAN, EBADMSG: one not checked after a
// power loss) is said on standard error with the check it needs, by each
// line of the settings': a file that could not be read, a folder of the
// home place that could not be made, a save left as it was and a lock not
// had.
int g_flock_error;
int flock_failing(int, int) {
    errno = g_flock_error;
    return -1;
}

TEST(ConfigSave, ADamagedFileSystemsCauseIsSaidWithItsCheck) {
    enum Kind { UNREAD, NO_FOLDER, UNWRITTEN, UNLOCKED, DISK_UNFLUSHED };
    const struct Case {
        const char *what;
        Kind kind;
    } cases[] = {
        {"the home place's folder could not be made", NO_FOLDER},
        {"the save could not be written", UNWRITTEN},
        {"the folder could not be locked", UNLOCKED},
        {"the file could not be read", UNREAD},
        {"the first save's file system could not be flushed after its rename", DISK_UNFLUSHED},
    };
    for (const Case &k : cases)
        for (const int error : {EUCLEAN, EBADMSG}) {
            const std::string cause = std::string(std::strerror(error)) + "; check the file system";
            SCOPED_TRACE(std::string(k.what) + ": " + cause);
            TestPlace place;
            use_names();
            platform_file_forget_reports();
            std::string line;
            LauncherConfig c = saved_record();
            if (k.kind == NO_FOLDER || k.kind == DISK_UNFLUSHED) {
                const std::string here = test_dir(), home = here + "/home";
                ASSERT_TRUE(work_in_a_folder_that_is_gone(here));
                setenv("HOME", home.c_str(), 1);
                const std::string ini = home + "/Library/Application Support/VedAdoror2/" + kIni;
                line = k.kind == NO_FOLDER ? "do2: could not write " + ini + ": cannot make folder " + home + ": " +
                                                 cause + "\n"
                                           : "do2: " + ini +
                                                 " is written, but its file system could not be flushed, so it may "
                                                 "not outlast a power loss: " +
                                                 cause + "\n";
            } else {
                ASSERT_TRUE(write_file(kIni, "scale = 1\n"));
            }
            testing::internal::CaptureStderr();
            // A load that reads the file, or finds none: the save writes.
            if (k.kind == UNREAD) {
                line = std::string("do2: could not read ") + kIni + ": " + cause +
                       "; it is not written over, so this run's changes to the settings are not saved\n";
                platform_fault_arm(PLATFORM_CALL_READ, 1, -1, error);
            }
            launcher_config_load(&c);
            platform_fault_clear();
            c = saved_record();
            // The home place's walk's first flush, of the home folder.
            if (k.kind == NO_FOLDER) platform_fault_arm(PLATFORM_CALL_FLUSH, 1, 1, error);
            // The first save's last flush: its file system's once more.
            if (k.kind == DISK_UNFLUSHED) platform_fault_arm(PLATFORM_CALL_FLUSH, 14, 1, error);
            if (k.kind == UNWRITTEN) {
                line = std::string("do2: could not write ") + kIni + "; it is left as it was: " + cause + "\n";
                platform_fault_arm(PLATFORM_CALL_FLUSH, 1, 1, error);
            }
            if (k.kind == UNLOCKED) {
                line = std::string("do2: cannot lock the folder of ") + kIni + ": " + cause +
                       "; the settings are saved without the lock\n";
                g_flock_error = error;
                g_platform_flock = flock_failing;
            }
            launcher_config_save(&c);
            platform_fault_clear();
            g_platform_flock = flock;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        }
}

}  // namespace
