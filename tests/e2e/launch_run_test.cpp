// The port started as a user starts it, with its launcher in a real X
// window, launched with the Return key: the game it starts runs with the
// settings of the configuration, not with the command line's. The music
// pack of the configured device is put in place, the dispatcher's fresh
// start records the configured device and speech in JM.REF, and the game
// window has the configured size.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/bank_fixture.h"
#include "tests/support/deadline.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/launcher_frame.h"
#include "tests/support/midi_fixture.h"
#include "tests/support/port_child.h"
#include "tests/support/port_run.h"
#include "tests/support/xvfb.h"

namespace {

// The songs of a music pack, in the order the pack is put in place.
const char *const kSongs[] = {"BONUS.DAT",  "BOSS.DAT",   "CLEAR.DAT",  "E1.DAT",     "E2.DAT",     "GAMEOVER.DAT",
                              "P0.DAT",     "P1.DAT",     "P2.DAT",     "P3.DAT",     "SCORE.DAT",  "STAGE1.DAT",
                              "STAGE2.DAT", "STAGE3.DAT", "STAGE4.DAT", "STAGE5.DAT", "STAGE6.DAT", "TALK.DAT"};

class LaunchRun : public testing::Test {
  protected:
    void SetUp() override {
        port = std::getenv("DO2_PORT_BINARY");
        ASSERT_NE(port, nullptr) << "the test runs under CTest, which names the executable";
        if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
        ASSERT_TRUE(find_program("xdotool")) << "xdotool is missing (tools/install-deps.sh installs it)";
        const std::string home = test_dir() + "/h";
        ASSERT_TRUE(make_dir(home));
        setenv("HOME", home.c_str(), 1);  // TestPlace puts HOME back
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_VIDEODRIVER");
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Waits for the game's window, once it is there, to take the size w x h.
    void expect_game_window_size(int w, int h) {
        const unsigned long window = window_wait("Jex Mivane  -  arrows", pid);
        ASSERT_NE(window, 0u) << "no game window appeared"
                              << (child_ended(pid) ? ": the port ended" : " before the deadline") << "\n"
                              << read_file("port.err");
        const std::string want = "Geometry: " + std::to_string(w) + "x" + std::to_string(h);
        std::string geometry;
        wait_until(
            [&] {
                geometry = run_output("xdotool getwindowgeometry " + std::to_string(window) + " 2>/dev/null");
                return geometry.find(want) != std::string::npos;
            },
            50);
        EXPECT_NE(geometry.find(want), std::string::npos) << geometry;
    }
    const char *port = nullptr;
    TestPlace place;
    XvfbGuard guard;
    pid_t pid = -1;
};

TEST_F(LaunchRun, TheLaunchedGameRunsWithTheSettingsOfTheConfiguration) {
    // A folder the launcher calls ready, whose first program (the title,
    // with the intro skipped) is there, its song a note of about a minute,
    // so that the game runs until the test ends it; packs S and I hold songs
    // that say which pack they are.
    const std::string game = test_dir() + "/game";
    ASSERT_TRUE(game_folder_title(game));
    const MidiBytes note = midi_file(
        0, 48, {midi_track({midi_note_on(0, 0, 60, 100), midi_note_off(48 * 20, 0, 60), midi_end_of_track(0)})});
    const Bytes song = song_scramble(note, SCENE_SONG_KEY);
    ASSERT_TRUE(write_file(game + "/TI.MUS", std::string(song.begin(), song.end())));
    for (const char *f : {"DO2.EXE", "ST1.EXE", "ST63.EXE", "JEX2.DAT", "JEX2.FON", "STAGE1.DAT", "unpacked/ST1.EXE",
                          "unpacked/ST63.EXE"})
        if (!path_exists(game + "/" + f)) {
            ASSERT_TRUE(write_file(game + "/" + f, "x")) << f;
        }
    for (const char *pack : {"S", "I"})
        for (const char *song : kSongs)
            ASSERT_TRUE(write_file(game + "/packs/" + pack + "/" + song, std::string(pack) + " " + song));
    const std::string ref_before = read_file(game + "/JM.REF");
    ASSERT_GE(ref_before.size(), 38u);
    // The settings: the SC-55 (device index 3), no speech, the intro
    // skipped, a window of twice the picture's size at 4:3.
    ASSERT_TRUE(write_file("vedadoror2.ini", "[game]\ngame_dir = " + game +
                                                 "\n[video]\nscale = 2\naspect_4_3 = 1\nfullscreen = 0\n"
                                                 "[audio]\nmusic_device = 3\nvoice = 0\n[input]\nskip_intro = 1\n"));

    guard.x = start_xvfb(1600, 1200);
    ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
    setenv("DISPLAY", (":" + std::to_string(guard.x.display)).c_str(), 1);
    // The command line asks for other things, which the launch overrides:
    // the PC speaker, speech (the default) and a window of five times the picture's
    // size.
    // The seconds bound ends the game should the test not end it first.
    pid = fork();
    if (pid == 0) {
        if (FILE *err = std::freopen("port.err", "w", stderr)) (void)err;
        const char *argv[] = {port, "--sound", "I", "--scale", "5", "--seconds", "120", nullptr};
        port_child_exec(port, const_cast<char *const *>(argv), false);
    }
    ASSERT_GT(pid, 0);
    const unsigned long launcher = launcher_window_shown(pid);
    ASSERT_NE(launcher, 0u) << "no launcher window showed its picture"
                            << (child_ended(pid) ? ": the port ended" : " before the deadline") << "\n"
                            << read_file("port.err");
    run_output("xdotool key --window " + std::to_string(launcher) + " Return");

    // The game's window, once it is there, and JM.REF as the fresh start
    // wrote it.
    expect_game_window_size(640, 480);
    if (HasFatalFailure()) return;
    std::string ref = ref_before;
    const bool written = wait_until(
        [&] {
            ref = read_file(game + "/JM.REF");
            return ref != ref_before;
        },
        50);
    EXPECT_TRUE(written) << "the fresh start did not write JM.REF before the deadline";
    kill(pid, SIGTERM);
    const int status = wait_exit(pid, test_deadline_ms());
    if (status >= 0) pid = -1;
    EXPECT_EQ(status, 128 + SIGTERM) << (status < 0 ? "SIGTERM did not end the game" : "");

    // Device byte 4 (S), speech byte 0 (none), byte 3 set to 3 by
    // the fresh start; the other bytes of the first 38 as they were.
    ASSERT_GE(ref.size(), 38u) << read_file("port.err");
    EXPECT_EQ((uint8_t)ref[0], 4);
    EXPECT_EQ((uint8_t)ref[1], 0);
    EXPECT_EQ((uint8_t)ref[3], 3);
    for (size_t i : {2u, 4u, 20u, 37u}) EXPECT_EQ(ref[i], ref_before[i]) << "byte " << i;
    for (const char *song : kSongs) EXPECT_EQ(read_file(game + "/" + song), std::string("S ") + song);
    const std::string err = read_file("port.err");
    EXPECT_EQ(err.find("could not switch the music pack"), std::string::npos) << err;
    EXPECT_EQ(err.find("no program"), std::string::npos) << err;
    // The launcher's start is the game's own road: it says nothing but
    // that the command line's options gave way to its settings.
    EXPECT_EQ(port_unexpected_lines(err, {"do2: --sound, --scale apply to a direct start (--no-launcher)"}), "")
        << err;
}

}  // namespace

namespace {

// A fullscreen start on a display without a window manager (which would make
// the window fullscreen): the game's window still covers the screen, not a
// window of the scale's size.
TEST_F(LaunchRun, AFullscreenWindowCoversTheScreenWithoutAWindowManager) {
    const std::string game = test_dir() + "/game";
    ASSERT_TRUE(game_folder_title(game));
    guard.x = start_xvfb(1024, 768);
    ASSERT_GE(guard.x.display, 0) << "Xvfb gave no display";
    setenv("DISPLAY", (":" + std::to_string(guard.x.display)).c_str(), 1);
    pid = fork();
    if (pid == 0) {
        if (FILE *err = std::freopen("port.err", "w", stderr)) (void)err;
        const char *argv[] = {port,    "--no-launcher", "--fullscreen", "--scale", "2", "--game", game.c_str(),
                              "--seconds", "120",  "--run",        "tit",     "a", "v",      "N",
                              nullptr};
        port_child_exec(port, const_cast<char *const *>(argv), false);
    }
    ASSERT_GT(pid, 0);
    expect_game_window_size(1024, 768);
}

}  // namespace
