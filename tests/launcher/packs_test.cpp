#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "launcher/datadir.h"
#include "launcher/packs.h"
#include "machine/platform_fault.h"
#include "tests/support/host_files.h"

namespace {

// A game folder whose own songs read "old <SONG>", with packs A and I
// complete, pack S lacking its last song, and pack M holding lower-case names
// only.
std::string make_game(int n) {
    std::string game = "game" + std::to_string(n);
    for (const char *song : g_do2_songs) {
        write_file(game + "/" + song, std::string("old ") + song);
        write_file(game + "/packs/A/" + song, std::string("A ") + song);
        write_file(game + "/packs/I/" + song, std::string("I ") + song);
        if (std::string(song) != "TALK.DAT") write_file(game + "/packs/S/" + song, std::string("S ") + song);
        std::string lower = song;
        for (char &c : lower) c = (char)std::tolower((unsigned char)c);
        write_file(game + "/packs/M/" + lower, std::string("M ") + song);
    }
    return game;
}

struct SelectCase {
    int device;
    int result;
    const char *songs_from;  // per song: the pack letter its contents now come from, 'o' for the old song
};

TEST(SelectMusic, CopiesThePackOfTheDevice) {
    TestPlace place;
    const SelectCase cases[] = {
        {0, 0, "AAAAAAAAAAAAAAAAAA"},
        {1, 0, "IIIIIIIIIIIIIIIIII"},
        {5, 0, "IIIIIIIIIIIIIIIIII"},   // only the two low bits count
        {2, -1, "oooooooooooooooooo"},  // present by stage1.dat, but BONUS.DAT cannot be opened
        {3, -1, "SSSSSSSSSSSSSSSSSo"},  // the first 17 are replaced before TALK.DAT fails
        {-4, 0, "AAAAAAAAAAAAAAAAAA"},
    };
    int n = 0;
    for (const SelectCase &c : cases) {
        std::string game = make_game(n++);
        EXPECT_EQ(do2_select_music(game.c_str(), c.device), c.result) << c.device;
        for (int i = 0; i < DO2_SONG_COUNT; ++i) {
            std::string song = g_do2_songs[i];
            std::string want = c.songs_from[i] == 'o' ? "old " + song : std::string(1, c.songs_from[i]) + " " + song;
            EXPECT_EQ(read_file(game + "/" + song), want) << "device " << c.device << " " << song;
        }
    }
}

// A copy that fails says which file and why: the song the pack lacks (or
// cannot give), or the game folder's song that cannot be written. A look at
// the pack that cannot tell whether it is there (a failing disk) is no pack
// and no missing one: it is named with its cause, and no song is copied.
TEST(SelectMusic, AFailedCopyNamesItsFileAndCause) {
    TestPlace place;
    struct Case {
        const char *what;
        int device;
        const char *path;   // the file named, below the game folder
        const char *cause;
        int writing;
        bool look_fails = false;
    } const cases[] = {
        {"a pack without its first song", 2, "/packs/M/BONUS.DAT", "No such file or directory", 0},
        {"a pack without its last song", 3, "/packs/S/TALK.DAT", "No such file or directory", 0},
        {"a song that is a folder in the pack", 0, "/packs/A/BOSS.DAT", "Is a directory", 0},
        {"a game folder whose song is a folder", 1, "/CLEAR.DAT", "Is a directory", 1},
        {"a look at the pack that fails", 3, "/packs/S/STAGE1.DAT", "Input/output error", 0, true},
    };
    int n = 100;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string game = make_game(n++);
        if (k.device == 0) {
            remove_path(game + "/packs/A/BOSS.DAT");
            ASSERT_TRUE(make_dir(game + "/packs/A/BOSS.DAT"));
        }
        if (k.device == 1) {
            remove_path(game + "/CLEAR.DAT");
            ASSERT_TRUE(make_dir(game + "/CLEAR.DAT/inside"));
        }
        Do2FileError failed;
        if (k.look_fails) platform_fault_arm(PLATFORM_CALL_STAT, 1, 1, EIO);
        EXPECT_EQ(do2_select_music(game.c_str(), k.device, &failed), -1);
        platform_fault_clear();
        EXPECT_EQ(std::string(failed.path), game + k.path);
        EXPECT_STREQ(failed.cause, k.cause);
        EXPECT_EQ(failed.writing, k.writing);
        if (k.look_fails) {
            for (const char *song : g_do2_songs) EXPECT_EQ(read_file(game + "/" + song), std::string("old ") + song);
        }
    }
}

TEST(SelectMusic, MissingPackLeavesSongsAndSucceeds) {
    TestPlace place;
    ASSERT_TRUE(write_file("g/STAGE1.DAT", "own"));
    ASSERT_TRUE(write_file("g/packs/I/TALK.DAT", "no stage one here"));
    for (int device = 0; device < 4; ++device) EXPECT_EQ(do2_select_music("g", device), 0) << device;
    EXPECT_EQ(read_file("g/STAGE1.DAT"), "own");
    EXPECT_EQ(read_file("g/TALK.DAT"), "<missing>");
    EXPECT_EQ(do2_select_music("nowhere", 0), 0);
}

}  // namespace
