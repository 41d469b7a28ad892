// The whole process run of the port, in-process: options, direct starts, the
// dispatcher's first request, the one exit point with its exit status, and
// the host keys.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include <unistd.h>

#include <SDL.h>

#include "launcher/datadir.h"
#include "launcher/dataguard.h"
#include "launcher/launcher.h"
#include "machine/dos_file.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "runtime/runner.h"
#include "runtime/startup.h"
#include "tests/support/bounded_run.h"
#include "tests/support/deadline.h"
#include "tests/support/host_files.h"
#include "tests/support/mz_fixture.h"
#include "tests/support/outside_bytes.h"
#include "tests/support/port_run.h"
#include "tests/support/xvfb.h"
#include "translated/framework/recomp_family.h"

namespace {

std::vector<std::string> g_argv_seen;
void (*g_then)(CpuContext *c);

std::string guest_str(uint16_t seg, uint16_t off) {
    std::string s;
    for (char ch; (ch = (char)mem_rd8(seg, off)) != 0 && s.size() < 200; ++off) s += ch;
    return s;
}

// A program's main: notes its argument strings, then does what the test asks.
void fake_main(CpuContext *c) {
    uint16_t argc = mem_rd16(c->SS, (uint16_t)(c->SP + 4));
    uint16_t aoff = mem_rd16(c->SS, (uint16_t)(c->SP + 6)), aseg = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
    g_argv_seen.clear();
    for (uint16_t i = 0; i < argc; ++i)
        g_argv_seen.push_back(guest_str(mem_rd16(aseg, (uint16_t)(aoff + 4 * i + 2)), mem_rd16(aseg, (uint16_t)(aoff + 4 * i))));
    if (g_then) g_then(c);
    c->AX = 0;
    c->SP = (uint16_t)(c->SP + 4);
}

// main of st1 and pro1 at their table addresses.
void reg_st1() { far_register(do2_module_find("st1")->main_seg, do2_module_find("st1")->main_off, fake_main, "main"); }
void reg_pro1() {
    far_register(do2_module_find("pro1")->main_seg, do2_module_find("pro1")->main_off, fake_main, "main");
}
const RecompProgram kPrograms[] = {{"st1", reg_st1, 0}, {"pro1", reg_pro1, 0}, {nullptr, nullptr, 0}};

// exit(300) through the program's own C-library binding.
void exit_300(CpuContext *c) {
    const ModuleInfo *m = do2_module_find(g_current_program);
    uint16_t off = 0;
    for (const ShimRef *r = m->shims; r->name; ++r)
        if (std::strcmp(r->name, "exit") == 0) off = r->offset;
    c->SP = (uint16_t)(c->SP - 2);
    mem_wr16(c->SS, c->SP, 300);
    rt_call_far(c, nullptr, m->crt_seg, off, c->CS, 0x1234);
}

// A window close: the platform's exit callback with code 0.
void window_close(CpuContext *) { g_platform.exit_fn(0); }

// A program that writes a file anew through DOS handles and gets the signal
// g_signal half way: the write goes on to its end; the next poll ends the
// run. The close is never reached.
int g_signal;
void write_then_signal(CpuContext *c) {
    const int h = dos_open("SAVE.DAT", 2, 1);
    FILE *f = dos_handle_file(h);
    if (f == nullptr || std::fputs("half", f) < 0 || std::fflush(f) != 0) std::_Exit(90);
    std::raise(g_signal);
    if (std::fputs(" and the rest", f) < 0) std::_Exit(91);
    rt_poll_slow(c, 0);
    std::_Exit(92);
}

// Whether the process pid's main thread sits in a read call now, as the
// system reports it; where it reports nothing of the kind (no /proc), a
// short while having passed stands in for it.
bool sits_in_read(pid_t pid, int asked) {
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/syscall");
    if (text.empty()) return asked * 20 >= 300;
    return std::atoi(text.c_str()) == SYS_read;
}

// A program that writes a file anew, then sits in a host call that never
// comes back by itself (a read of a pipe nobody writes), as a write to a
// pipe nobody reads would: no poll comes. A process of its own sends it
// g_signal once it sits in that read (or at the deadline, when it never
// does: the run then ends by the signal before the read, and the test
// still holds what it ends with).
void write_then_block(CpuContext *) {
    const int h = dos_open("SAVE.DAT", 2, 1);
    FILE *f = dos_handle_file(h);
    if (f == nullptr || std::fputs("half", f) < 0 || std::fflush(f) != 0) std::_Exit(90);
    int fds[2];
    if (pipe(fds) != 0) std::_Exit(91);
    const pid_t sender = fork();
    if (sender == 0) {
        const pid_t reader = getppid();
        int asked = 0;
        wait_until([&] { return sits_in_read(reader, asked++); });
        kill(reader, g_signal);
        _exit(0);
    }
    char byte;
    while (read(fds[0], &byte, 1) != 0) {
    }
    std::_Exit(92);
}

class Startup : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(make_dir("game/unpacked"));
        for (const char *p : {"ST1", "PRO1"}) {
            MzFixture mz;
            mz.image.assign(0x100, 0);
            mz.min_extra = 0x2000;
            ASSERT_TRUE(mz_fixture_write(std::string("game/unpacked/") + p + ".EXE", mz_fixture_build(mz)));
        }
        g_recomp_registry = kPrograms;
        g_then = nullptr;
        g_argv_seen.clear();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Each case begins as a start does: what an earlier case's start
        // said of its own data folder (a HOME too long, a folder kept) is
        // looked at afresh, under this case's HOME.
        do2_data_repair_at_start();
    }
    // The cases of other suites run on the game's own programs.
    void TearDown() override { g_recomp_registry = g_recomp_programs; }
    int run(std::vector<std::string> words, std::string *err = nullptr) {
        words.insert(words.begin(), "vedadoror2");
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        int rc = do2_main((int)words.size(), argv.data());
        std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return rc;
    }
    // A start through the launcher on the folder "game" for 5 seconds, the
    // window's frames given to `frame_hook`, in a bounded child:
    // "<status>\n<standard error>".
    BoundedRun launch(void (*frame_hook)(int frame)) {
        return run_bounded(
            [&] {
                g_launcher_frame_hook = frame_hook;
                std::string err;
                const int rc = run({"--game", "game", "--seconds", "5"}, &err);
                return std::to_string(rc) + "\n" + err;
            },
            120);
    }
    TestPlace place;
};

TEST_F(Startup, RunStartsAProgramWithItsDosArgumentZero) {
    EXPECT_EQ(run({"--headless", "--game", "game", "--run", "st1", "a", "v", "V"}), 0);
    ASSERT_EQ(g_argv_seen.size(), 4u);
    EXPECT_EQ(g_argv_seen[0], "C:\\DO2\\ST1.EXE");
    EXPECT_EQ(g_argv_seen[1], "a");
    EXPECT_EQ(g_argv_seen[3], "V");
}

TEST_F(Startup, AProgramsExitCodeEndsTheProcessWithItsLowByte) {
    g_then = exit_300;
    EXPECT_EQ(run({"--headless", "--game", "game", "--run", "st1", "a", "v", "V"}), 44);
}

TEST_F(Startup, AWindowCloseEndsTheRunWithZeroAndTheVerboseExitLine) {
    g_then = window_close;
    std::string err;
    EXPECT_EQ(run({"--headless", "--verbose", "--game", "game", "--run", "st1", "a"}, &err), 0);
    EXPECT_NE(err.find("exit 0: "), std::string::npos) << err;
    EXPECT_NE(err.find("audio: "), std::string::npos) << err;
}

// A signal that ends runs, coming while a program writes a file: the run
// ends at the next poll with the status 128 + the signal's number, the file
// is not put in place half written (the old one stays) and its side file is
// gone.
TEST_F(Startup, ASignalDuringAWriteEndsTheRunAtTheNextPollAndDropsTheFile) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        ASSERT_TRUE(write_file("game/SAVE.DAT", "old"));
        g_signal = sig;
        g_then = write_then_signal;
        EXPECT_EXIT(std::exit(run({"--headless", "--game", "game", "--run", "st1", "a"})),
                    testing::ExitedWithCode(128 + sig), "")
            << sig;
        EXPECT_EQ(read_file("game/SAVE.DAT"), "old") << sig;
        EXPECT_TRUE(side_files("game/SAVE.DAT").empty()) << sig;
    }
}

// The same signal while the program sits in a host call that does not come
// back: the run still ends, within a moment, with the status 128 + the
// signal's number, and the file being written is dropped (the old one
// stays, no side file). In a child under a time bound: a run that waits for
// a poll that never comes fails the test instead of hanging it.
TEST_F(Startup, ASignalEndsTheRunEvenWhenTheProgramSitsInABlockingCall) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        ASSERT_TRUE(write_file("game/SAVE.DAT", "old"));
        g_signal = sig;
        g_then = write_then_block;
        const BoundedRun r = run_bounded(
            [&] {
                run({"--headless", "--game", "game", "--run", "st1", "a"});
                return std::string("the run returned");
            },
            60);
        EXPECT_EQ(r.signal, 0) << sig << ": the run did not end";
        EXPECT_EQ(r.exit_code, 128 + sig) << sig << "\n" << r.text << r.stderr_text;
        EXPECT_EQ(read_file("game/SAVE.DAT"), "old") << sig;
        EXPECT_TRUE(side_files("game/SAVE.DAT").empty()) << sig;
    }
}

// A thread of its own takes the signal `sig` (sent to itself, with the
// signals that end a run unblocked there whatever the caller holds); the
// caller waits for it to end.
void *take_signal(void *sig) {
    sigset_t ends;
    sigemptyset(&ends);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ends, s);
    pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
    pthread_kill(pthread_self(), (int)(intptr_t)sig);
    return nullptr;
}
void raise_on_another_thread(int sig) {
    pthread_t taker;
    if (pthread_create(&taker, nullptr, take_signal, (void *)(intptr_t)sig) != 0) std::_Exit(93);
    pthread_join(taker, nullptr);
}

// The file layer's step at which the signal g_stop_signal is raised, on the
// calling thread or, with g_stop_elsewhere, taken by another thread.
const char *g_stop_at;
int g_stop_signal;
bool g_stop_elsewhere;
void raise_at_step(const char *point) {
    if (std::strcmp(point, g_stop_at) != 0) return;
    if (g_stop_elsewhere)
        raise_on_another_thread(g_stop_signal);
    else
        std::raise(g_stop_signal);
}

// The names in `folder` that begin with `prefix`.
std::vector<std::string> names_beginning(const char *folder, const std::string &prefix) {
    std::vector<std::string> out;
    if (DIR *d = opendir(folder)) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// A signal that ends runs, coming before the game runs, at each step where
// a file of the port's own exists: while the launcher's picture is written
// (its side file just made, or open and being written) and while the
// settings lookup probes the working folder. The process ends at once with
// the status 128 + the signal's number and leaves no file behind, whether
// the main thread takes the signal or another thread of the process does.
// In a child under a time bound: a signal that no thread acts on fails the
// test instead of hanging it.
TEST_F(Startup, ASignalBeforeTheRunEndsWithItsStatusAndLeavesNoFile) {
    const std::vector<std::string> shot = {"--game", "game", "--launcher-shot", "l.ppm"};
    const std::vector<std::string> direct = {"--headless", "--game", "game", "--run", "st1", "a"};
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *step;
    } const cases[] = {
        {"launcher picture, side file made", shot, "side file made"},
        {"launcher picture being written", shot, "side file open"},
        {"settings lookup's probe", direct, "probe made"},
    };
    for (const Case &k : cases) {
        for (bool elsewhere : {false, true}) {
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
                const std::string what = std::string(k.what) + (elsewhere ? ", another thread's" : ", the main thread's") +
                                         " signal " + std::to_string(sig);
                g_stop_at = k.step;
                g_stop_signal = sig;
                g_stop_elsewhere = elsewhere;
                const BoundedRun r = run_bounded(
                    [&] {
                        g_platform_file_stop = raise_at_step;
                        std::_Exit(run(k.args));
                        return std::string();
                    },
                    120);
                EXPECT_EQ(r.signal, 0) << what << ": the process did not end by itself (signal " << r.signal << ")\n"
                                       << r.stderr_text;
                EXPECT_EQ(r.exit_code, 128 + sig) << what << "\n" << r.stderr_text;
                EXPECT_FALSE(path_exists("l.ppm")) << what;
                EXPECT_TRUE(side_files("l.ppm", ".part").empty()) << what;
                EXPECT_TRUE(names_beginning(".", ".do2-probe").empty()) << what;
            }
        }
    }
}

// With few descriptors left to the process the program file that does not
// open is named with the open's own cause, never blamed on "--game"; with
// none left for the signal watcher's pipe, that is said once. In a bounded
// child holding only the standard descriptors, under a low RLIMIT_NOFILE.
TEST_F(Startup, ProgramFileWithoutADescriptorIsNamedWithTheCause) {
    const std::string program = "do2: no program 'st1': game/unpacked/ST1.EXE cannot be opened: Too many open files\n";
    const std::string watcher = "do2: the signal watcher cannot start: no descriptor for its pipe: Too many open files\n";
    const std::string folder = "do2: the game folder game cannot be read: Too many open files\n";
    struct Case {
        rlim_t limit;
        std::string err;
    } const cases[] = {
        {5, folder + program},            // the watcher's pipe takes the last two
        {3, watcher + folder + program},  // none for the pipe
    };
    for (const Case &k : cases) {
        const BoundedRun r = run_bounded(
            [&] {
                for (int fd = 3; fd < 4096; ++fd) close(fd);
                const struct rlimit low = {k.limit, k.limit};
                if (setrlimit(RLIMIT_NOFILE, &low) != 0) return std::string("no limit");
                char *argv[] = {const_cast<char *>("vedadoror2"), const_cast<char *>("--headless"),
                                const_cast<char *>("--game"),     const_cast<char *>("game"),
                                const_cast<char *>("--run"),      const_cast<char *>("st1"),
                                const_cast<char *>("a"),          nullptr};
                const int status = do2_main(7, argv);
                std::fflush(stderr);
                std::_Exit(status);
                return std::string();
            },
            60);
        EXPECT_EQ(r.signal, 0) << k.limit;
        EXPECT_EQ(r.exit_code, 1) << k.limit << "\n" << r.stderr_text;
        EXPECT_EQ(r.stderr_text, k.err) << k.limit;
    }
}

TEST_F(Startup, DirectStartWithoutSpeechGivesTheDispatcherOnlyTheDevice) {
    EXPECT_EQ(run({"--no-launcher", "--headless", "--no-voice", "--game", "game"}), 0);
    std::string ref = read_file("game/jm.ref");
    ASSERT_EQ(ref.size(), 38u);
    EXPECT_EQ(ref[0], 2);  // device A
    EXPECT_EQ(ref[1], 0);  // no speech
    ASSERT_FALSE(g_argv_seen.empty());  // the fresh start went on to the prologue
}

TEST_F(Startup, BadWordsAndHelp) {
    std::string err;
    EXPECT_EQ(run({"--nope"}, &err), 1);
    EXPECT_EQ(err.rfind("do2: unknown option --nope\nJex Mivane II: Ostravel - native port\n", 0), 0u) << err;
    EXPECT_EQ(run({"--game"}, &err), 1);
    EXPECT_EQ(err, "do2: --game needs a folder: --game DIR\n");
    EXPECT_EQ(run({"--scale=2"}, &err), 1);
    EXPECT_EQ(err, "do2: --scale=2: the value is the next word: --scale 2\n");
    // The first letters of a known option, with "=": an unknown option.
    for (const char *word : {"--scal=2", "--no=1"}) {
        EXPECT_EQ(run({word}, &err), 1);
        EXPECT_EQ(err.rfind("do2: unknown option " + std::string(word) + "\nJex Mivane II: Ostravel - native port\n", 0),
                  0u)
            << err;
    }
    EXPECT_EQ(run({"--help"}, &err), 0);
    EXPECT_EQ(err.rfind("Jex Mivane II: Ostravel - native port\n", 0), 0u);
}

// The display check passes, but the launcher's own start of SDL's video
// then reaches no display (SDL comes up on a driver that shows nothing, as
// under an X server that is resetting), here on both of its tries: the run
// says so and ends with status 1, as the display check does.
int g_driver_checks;
int no_window_driver() {
    ++g_driver_checks;
    return 0;
}
void quit_at_once(int) {
    SDL_Event q{};
    q.type = SDL_QUIT;
    SDL_PushEvent(&q);
}

// Windows of this process (and its children) go to the display of `guard`'s
// Xvfb; false when it gave none.
bool show_on(const XvfbGuard &guard) {
    if (guard.x.display < 0) return false;
    setenv("DISPLAY", (":" + std::to_string(guard.x.display)).c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    return true;
}

TEST_F(Startup, ALauncherThatReachesNoDisplaySaysSoAndEndsWithOne) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    XvfbGuard guard{start_xvfb()};
    ASSERT_TRUE(show_on(guard)) << "Xvfb gave no display";
    g_launcher_video_shows = no_window_driver;
    g_driver_checks = 0;
    g_launcher_frame_hook = quit_at_once;  // a launcher that opened anyway ends at once
    std::string err;
    EXPECT_EQ(run({}, &err), 1);
    EXPECT_EQ(g_driver_checks, 2) << "the launcher tried twice";
    // SDL may add a line of its own about the drivers it tried.
    const std::string line = "do2: no display found; --headless runs without a window\n";
    EXPECT_TRUE(err.size() >= line.size() && err.compare(err.size() - line.size(), line.size(), line) == 0) << err;
    g_launcher_video_shows = platform_video_shows;
    g_launcher_frame_hook = nullptr;
}

// A direct start with a window whose audio device does not open goes on
// silently, saying so in one line that begins as every line of the port's
// does, and in that line alone: the sound library's own lines about the
// card it did not find (ALSA, here pointed at a configuration that is not
// there, as on a machine without a sound card; PulseAudio at a server that
// is not there) are not said. A variable that names no driver SDL has (the
// start of a driver's name is none) is said as that, with how to mend it,
// not as a missing card; a list of names whose first SDL has, and "pulse",
// which SDL takes for pulseaudio, name one. In a child, whose environment
// is its own.
TEST_F(Startup, ARunWithoutAnAudioDeviceSaysSoInALineOfThePorts) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    XvfbGuard guard{start_xvfb()};
    ASSERT_TRUE(show_on(guard)) << "Xvfb gave no display";
    const auto listed = [](const char *name) {
        for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
            if (std::strcmp(SDL_GetAudioDriver(i), name) == 0) return true;
        return false;
    };
    // The drivers SDL has that play sound, as the line offers them.
    std::vector<std::string> names;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        std::string d = SDL_GetAudioDriver(i);
        for (char &c : d) c = (char)std::tolower((unsigned char)c);
        if (d != "dummy" && d != "disk") names.push_back(d);
    }
    std::string plays;
    for (size_t i = 0; i < names.size(); ++i)
        plays += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    const std::string no_card = "do2: no audio output device; the game runs silently\n";
    const auto unknown = [&](const std::string &driver) {
        return "do2: SDL_AUDIODRIVER=" + driver +
               " names no audio driver this SDL has; unset it to let SDL choose one, or set it to " + plays +
               "; the game runs silently\n";
    };
    // ALSA and PulseAudio each find no sound card and no sound server.
    const std::string no_config = test_dir() + "/no-alsa.conf", no_server = "unix:" + test_dir() + "/no-pulse";
    struct Case {
        const char *what;
        const char *driver;
        const char *needs;  // the driver this SDL must list for the row, or null
        std::string line;
    } const cases[] = {
        {"a driver SDL does not have", "alsax", nullptr, unknown("alsax")},
        {"a list of drivers SDL does not have", "no-such-audio-driver,ALSAX", nullptr,
         unknown("no-such-audio-driver,ALSAX")},
        {"the start of a driver's name", "dumm", nullptr, unknown("dumm")},
        {"ALSA finding no sound card", "alsa", "alsa", no_card},
        {"a list whose first driver SDL has", "alsa,alsax", "alsa", no_card},
        {"pulse, SDL's older name of pulseaudio", "pulse", "pulseaudio", no_card},
    };
    for (const Case &k : cases) {
        if (k.needs != nullptr && !listed(k.needs)) continue;
        const BoundedRun r = run_bounded(
            [&] {
                setenv("SDL_AUDIODRIVER", k.driver, 1);
                setenv("ALSA_CONFIG_PATH", no_config.c_str(), 1);
                setenv("PULSE_SERVER", no_server.c_str(), 1);
                g_then = window_close;
                std::string err;
                const int rc = run({"--no-launcher", "--game", "game", "--run", "st1", "a"}, &err);
                return std::to_string(rc) + "\n" + err;
            },
            120);
        ASSERT_TRUE(r.finished) << k.what << ": " << bounded_end(r);
        EXPECT_EQ(r.text, "0\n" + k.line) << k.what;
        EXPECT_EQ(r.stderr_text, "") << k.what;
    }
}

// A video driver whose windows belong to no window system (one that draws
// into memory only, or onto no screen) shows nothing: the launcher and a
// direct start both end at once with the no-display line and status 1,
// whatever the driver is called. The line offers unsetting the variable
// only where a display is named that SDL's own choice would use, and names
// that display; the drivers it lists are written as every line writes them,
// in lower case. In a child, whose environment is its own.
TEST_F(Startup, ADriverWithoutAWindowSystemEndsBothStartsWithTheNoDisplayLine) {
    // The drivers SDL has that show a window, as the line lists them.
    std::string shows;
    std::vector<std::string> names;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        std::string d = SDL_GetVideoDriver(i);
        for (char &c : d) c = (char)std::tolower((unsigned char)c);
        if (d != "dummy" && d != "offscreen" && d != "evdev") names.push_back(d);
    }
    for (size_t i = 0; i < names.size(); ++i)
        shows += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    const std::string tail = "set it to " + shows + ", or run with --headless\n";
    const std::string runtime = "/proc";  // a folder, which a Wayland display's socket can be looked for in
    struct Case {
        const char *driver;
        std::string display, wayland, xdg;  // empty: unset
        std::string line;
    } const cases[] = {
        {"evdev", "", "", "", "do2: SDL_VIDEODRIVER=evdev draws no window; " + tail},
        {"offscreen", ":7", "", "",
         "do2: SDL_VIDEODRIVER=offscreen draws no window; unset it to use the display DISPLAY names (:7), " + tail},
        {"dummy", "", "wayland-0", runtime,
         "do2: SDL_VIDEODRIVER=dummy draws no window; unset it to use the display WAYLAND_DISPLAY names "
         "(wayland-0), " + tail},
        {"dummy", "", "wayland-0", "",
         "do2: SDL_VIDEODRIVER=dummy draws no window; " + tail},  // a Wayland display it cannot look for
        {"DUMMY,offscreen", ":7", "wayland-0", runtime,
         "do2: SDL_VIDEODRIVER=DUMMY,offscreen draws no window; unset it to use the display DISPLAY names (:7), " +
             tail},
        {"nosuch", "", "", "", "do2: SDL_VIDEODRIVER=nosuch names no video driver this SDL has; " + tail},
        {"nosuch", ":7", "", "",
         "do2: SDL_VIDEODRIVER=nosuch names no video driver this SDL has; unset it to use the display DISPLAY names "
         "(:7), " + tail},
    };
    for (const Case &k : cases) {
        for (const bool launcher : {true, false}) {
            const std::string what = std::string(k.driver) + ", DISPLAY " + k.display + ", WAYLAND_DISPLAY " +
                                     k.wayland + ", XDG_RUNTIME_DIR " + k.xdg +
                                     (launcher ? ", launcher" : ", direct start");
            const BoundedRun r = run_bounded(
                [&] {
                    const std::pair<const char *, const std::string *> vars[] = {
                        {"DISPLAY", &k.display}, {"WAYLAND_DISPLAY", &k.wayland}, {"XDG_RUNTIME_DIR", &k.xdg}};
                    for (const auto &v : vars) {
                        if (v.second->empty())
                            unsetenv(v.first);
                        else
                            setenv(v.first, v.second->c_str(), 1);
                    }
                    setenv("SDL_VIDEODRIVER", k.driver, 1);
                    g_launcher_frame_hook = quit_at_once;  // a launcher that opened anyway ends at once
                    std::string err;
                    const int rc = launcher ? run({}, &err) : run({"--no-launcher", "--game", "game"}, &err);
                    return std::to_string(rc) + "\n" + err;
                },
                120);
            ASSERT_TRUE(r.finished) << what << ": " << bounded_end(r);
            EXPECT_EQ(r.text, "1\n" + k.line) << what;
            EXPECT_FALSE(path_exists("game/jm.ref")) << what << ": the game ran";
        }
    }
}

// A launcher start takes sound, speech, intro, fade and window from the
// launcher's settings: options of a direct start given to it are named in
// one line before the window opens, and the run goes on with the settings.
// A direct start and a launcher start without them have no such line.
TEST_F(Startup, ALauncherStartNamesTheDirectStartOptionsItDoesNotUse) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    XvfbGuard guard{start_xvfb()};
    ASSERT_TRUE(show_on(guard)) << "Xvfb gave no display";
    const std::string tail = " to a direct start (--no-launcher); the launcher's settings are used\n";
    struct Case {
        std::vector<std::string> args;
        std::string line;  // empty: none
    } const cases[] = {
        {{"--scale", "2", "--sound", "I", "--skip-intro"}, "do2: --sound, --skip-intro, --scale apply" + tail},
        {{"--fullscreen", "--verbose"}, "do2: --fullscreen applies" + tail},
        {{"--game", "game"}, ""},
        {{"--no-launcher", "--headless", "--scale", "2", "--sound", "I", "--game", "game", "--run", "st1", "a"}, ""},
    };
    for (const Case &k : cases) {
        const BoundedRun r = run_bounded(
            [&] {
                g_launcher_frame_hook = quit_at_once;
                std::string err;
                const int rc = run(k.args, &err);
                return std::to_string(rc) + "\n" + err;
            },
            120);
        ASSERT_TRUE(r.finished) << bounded_end(r);
        EXPECT_EQ(r.text.rfind("0\n", 0), 0u) << k.args[0] << "\n" << r.text;
        const std::string err = r.text.substr(r.text.find('\n') + 1);
        if (k.line.empty()) {
            EXPECT_EQ(err.find("apply"), std::string::npos) << k.args[0] << "\n" << err;
        } else {
            EXPECT_EQ(err.rfind(k.line, 0), 0u) << k.args[0] << "\n" << err;
            EXPECT_EQ(err.find(k.line, 1), std::string::npos) << "said twice\n" << err;
        }
    }
}

// Where the environment names no display (neither DISPLAY nor
// WAYLAND_DISPLAY) nor a video driver, and no runtime folder either (ssh,
// sudo, a container), the port's own lines are all that is said: no display
// library is asked to look and says so first. A direct start says next what
// its folders lack, which the user needs once there is a display. In a
// child, whose environment is its own.
TEST_F(Startup, WithoutADisplayNamedOnlyThePortsLinesAreSaid) {
    const std::string line =
        "do2: no display found: neither DISPLAY nor WAYLAND_DISPLAY is set (on a console without a window system, set "
        "SDL_VIDEODRIVER=kmsdrm); --headless runs without a window\n";
    const std::string data = std::string(getenv("HOME")) + "/Library/Application Support/VedAdoror2/game";
    for (const char *name : g_do2_marker_files) ASSERT_TRUE(write_file(std::string("dos/") + name, "x"));
    const std::string installed = "do2: the game folder dos is the installed DOS game: the launcher (started without "
                                  "options) imports it into the data folder " + data + ", which --game then takes\n";
    struct Case {
        const char *what;
        std::vector<std::string> args;
        bool empty;        // the variables set and empty, else unset
        std::string also;  // the lines after the display's
    } const cases[] = {
        {"launcher, unset", {}, false, ""},
        {"launcher, empty", {}, true, ""},
        {"direct start, unset", {"--no-launcher", "--game", "game"}, false, ""},
        {"direct start, empty", {"--no-launcher", "--game", "game"}, true, ""},
        {"direct start on an installed DOS folder", {"--no-launcher", "--game", "dos"}, false, installed},
        {"direct start on a folder that is not there", {"--no-launcher", "--game", "gone"}, false,
         "do2: the game folder gone does not exist; the launcher (started without options) imports the game into the "
         "data folder " + data + ", which --game then takes\n"},
        {"direct start without --game", {"--no-launcher"}, false,
         "do2: no game folder: give the folder of the game's files with --game DIR (work/extracted does not "
         "exist); the launcher (started without options) imports the game into the data folder " + data +
             ", which --game then takes\n"},
        {"direct start with a record folder that is not there", {"--record", "no-record", "--game", "game"}, false,
         "do2: the record folder no-record does not exist\n"},
    };
    for (const Case &k : cases) {
        const BoundedRun r = run_bounded(
            [&] {
                for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"}) {
                    if (k.empty)
                        setenv(name, "", 1);
                    else
                        unsetenv(name);
                }
                g_launcher_frame_hook = quit_at_once;  // a launcher that opened anyway ends at once
                std::string err;
                const int rc = run(k.args, &err);
                return std::to_string(rc) + "\n" + err;
            },
            120);
        ASSERT_TRUE(r.finished) << k.what << ": " << bounded_end(r);
        EXPECT_EQ(r.text, "1\n" + line + k.also) << k.what;
        EXPECT_FALSE(path_exists("game/jm.ref")) << k.what << ": the game ran";
    }
}

// An X display named alone (DISPLAY, no WAYLAND_DISPLAY) with no server
// there: the port says that this display could not be opened, and only
// that; no other display library is asked and says its own line first
// (the Wayland library's about a runtime folder). In a child, whose
// environment is its own.
TEST_F(Startup, AnXDisplayThatCannotBeOpenedIsNamedAlone) {
    // A display number no server answers at: no socket of it.
    int free_display = 90;
    while (path_exists("/tmp/.X11-unix/X" + std::to_string(free_display))) ++free_display;
    const std::string name = ":" + std::to_string(free_display);
    const std::string line =
        "do2: the display DISPLAY names (" + name + ") could not be opened; --headless runs without a window\n";
    for (const bool launcher : {true, false}) {
        const BoundedRun r = run_bounded(
            [&] {
                setenv("DISPLAY", name.c_str(), 1);
                for (const char *unset : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"}) unsetenv(unset);
                g_launcher_frame_hook = quit_at_once;
                std::string err;
                const int rc = launcher ? run({}, &err) : run({"--no-launcher", "--game", "game"}, &err);
                return std::to_string(rc) + "\n" + err;
            },
            120);
        ASSERT_TRUE(r.finished) << bounded_end(r);
        EXPECT_EQ(r.text, "1\n" + line) << (launcher ? "launcher" : "direct start");
        EXPECT_EQ(r.stderr_text, "") << (launcher ? "launcher" : "direct start");
    }
}

// A display variable of about 4 KiB or of 64 KiB ends the start with its
// one line whole: its own words and its newline at its end, nothing cut
// inside a character or a spelling, the status 1. In a child, whose
// environment is its own.
TEST_F(Startup, ALongDisplayValueEndsTheStartWithItsWholeLine) {
    const std::string end = "; --headless runs without a window\n";
    for (const LongDisplayValue &k : long_display_values()) {
        SCOPED_TRACE(k.what);
        const BoundedRun r = run_bounded(
            [&] {
                for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"})
                    unsetenv(name);
                setenv(k.variable, k.value.c_str(), 1);
                std::string err;
                const int rc = run({"--no-launcher", "--game", "game"}, &err);
                return std::to_string(rc) + "\n" + err;
            },
            120);
        ASSERT_TRUE(r.finished) << bounded_end(r);
        ASSERT_EQ(r.text.rfind("1\n", 0), 0u) << r.text.substr(0, 200);
        const std::string line = r.text.substr(2);
        EXPECT_EQ(line.rfind(k.begins, 0), 0u) << line.substr(0, 200);
        ASSERT_GE(line.size(), end.size());
        EXPECT_EQ(line.substr(line.size() - end.size()), end)
            << line.substr(line.size() > 200 ? line.size() - 200 : 0);
        EXPECT_EQ(line_fault(line), "");
    }
}

// Every line of the start that quotes a long outside text (64 KiB of a
// two-byte character and an escape byte in turn) ends with its own words
// and its newline, the text shortened by whole characters and spellings,
// "..." where, never inside a character: an option's value, a folder, a
// script, a file to write, the home folder. Each line begins with the
// port's name and none is cut.
TEST_F(Startup, EveryLineThatQuotesALongOutsideTextEndsWithItsOwnWords) {
    // One byte first, so that a cut at a round number falls inside a
    // character.
    std::string v = "a";
    while (v.size() < 65536) v += "\xc3\xa9\x1b";
    struct Case {
        const char *what;
        std::vector<std::string> words;
        const char *variable;  // set to `value`, else null
        std::string value;
        int status;
        std::string ends;  // the end of the line that quotes the text
    } const cases[] = {
        {"a --game folder", {"--headless", "--game", v, "--run", "st1"}, nullptr, "", 1, "File name too long\n"},
        {"a --record folder", {"--headless", "--game", "game", "--record", v, "--run", "st1"}, nullptr, "", 1,
         "File name too long\n"},
        {"an unknown option", {"--" + v}, nullptr, "", 1, "\n"},
        {"a value of --seconds", {"--seconds", v}, nullptr, "", 1, "': not a number of seconds\n"},
        {"a --run program", {"--headless", "--run", v}, nullptr, "", 1, "': longer than 127 characters\n"},
        {"a screenshot's file", {"--headless", "--game", "game", "--shots", "1:" + v.substr(0, 8191), "--run", "st1"},
         nullptr, "", 1, "' is skipped: its file name is too long (at most 4095 characters)\n"},
        {"the launcher picture's file", {"--launcher-shot", v}, nullptr, "", 1, ": File name too long\n"},
        // One byte more, so that HOME's spelling too long for its line ends
        // inside a character. The data folder's line names no folder of a
        // HOME that takes none: the HOME line says what to do.
        {"HOME in the line that no data folder can be made under it", {"--headless", "--game", "gone", "--run", "st1"},
         "HOME", "b" + v, 1, ", so no data folder can be made under it; set a HOME without that name\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string home = getenv("HOME");
        if (k.variable) setenv(k.variable, k.value.c_str(), 1);
        std::string err;
        const int rc = run(k.words, &err);
        if (k.variable) setenv("HOME", home.c_str(), 1);
        EXPECT_EQ(rc, k.status);
        bool quoted = false;
        for (size_t at = 0; at < err.size();) {
            const size_t next = err.find('\n', at);
            const std::string line = err.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
            at = next == std::string::npos ? err.size() : next + 1;
            EXPECT_EQ(line_fault(line), "") << line.substr(0, 200);
            if (line.find("\xc3\xa9\\x1b") == std::string::npos) continue;
            quoted = true;
            EXPECT_EQ(line.rfind("do2: ", 0), 0u) << line.substr(0, 200);
            EXPECT_NE(line.find("..."), std::string::npos) << line.substr(0, 200);
            // The text holds no byte spelled \xc3: one is the lead byte of
            // a character cut.
            EXPECT_EQ(line.find("\\xc3"), std::string::npos) << line.substr(0, 200);
            ASSERT_GE(line.size(), k.ends.size());
            EXPECT_EQ(line.substr(line.size() - k.ends.size()), k.ends) << line.substr(line.size() - k.ends.size());
        }
        EXPECT_TRUE(quoted) << err.substr(0, 300);
    }
}

// Whether this SDL has the video driver `name`.
bool sdl_has_driver(const char *name) {
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
        if (SDL_strcasecmp(SDL_GetVideoDriver(i), name) == 0) return true;
    return false;
}

// A video driver chosen with SDL_VIDEODRIVER, or a Wayland display named
// alone, that cannot show a window: the one line says what each driver
// needs and did not find (an X display DISPLAY names, a DRM device, a
// compositor and the runtime folder of its socket), and with DISPLAY set
// that unsetting the variable uses that display. The Wayland library is
// not asked where the runtime folder is missing, so that its own line
// about it comes never. In a child, whose environment is its own.
TEST_F(Startup, AVideoDriverThatCannotStartSaysWhatItNeeds) {
    int free_display = 90;
    while (path_exists("/tmp/.X11-unix/X" + std::to_string(free_display))) ++free_display;
    const std::string x = ":" + std::to_string(free_display);
    const std::string runtime = "/proc";  // a folder that holds no compositor's socket
    const std::string long_runtime = "/" + std::string(100, 'r');  // with "/wayland-0", past a socket's 107
    const std::string missing_runtime = "/no-such-runtime-folder";
    const std::string tail = "; --headless runs without a window\n";
    const std::string use_x = "; unset SDL_VIDEODRIVER to use the display DISPLAY names (" + x + ")";
    const std::string no_runtime = "XDG_RUNTIME_DIR, the folder of its socket, is not set";
    const std::string wayland_no_runtime = "wayland needs a running Wayland compositor, and " + no_runtime;
    const std::string kms =
        "kmsdrm needs a DRM device (/dev/dri/card*) that this user may open, held by no display server";
    struct Case {
        const char *what;
        const char *driver;  // the driver the case needs SDL to have
        std::string display, wayland, chosen, xdg;  // empty: unset
        std::string line;
    } const cases[] = {
        {"x11 without DISPLAY", "x11", "", "", "x11", "",
         "do2: SDL_VIDEODRIVER=x11 could not show a window: x11 needs an X display, and DISPLAY is not set" + tail},
        {"x11 with a display nobody serves", "x11", x, "", "x11", "",
         "do2: SDL_VIDEODRIVER=x11 could not show a window: the X display DISPLAY names (" + x +
             ") could not be opened" + tail},
        {"kmsdrm", "kmsdrm", "", "", "kmsdrm", "", "do2: SDL_VIDEODRIVER=kmsdrm could not show a window: " + kms + tail},
        {"kmsdrm with DISPLAY", "kmsdrm", x, "", "kmsdrm", "",
         "do2: SDL_VIDEODRIVER=kmsdrm could not show a window: " + kms + use_x + tail},
        {"wayland without its runtime folder", "wayland", "", "", "wayland", "",
         "do2: SDL_VIDEODRIVER=wayland could not show a window: " + wayland_no_runtime + tail},
        {"wayland without its runtime folder, with DISPLAY", "wayland", x, "", "wayland", "",
         "do2: SDL_VIDEODRIVER=wayland could not show a window: " + wayland_no_runtime + use_x + tail},
        {"wayland without a compositor", "wayland", "", "", "wayland", runtime,
         "do2: SDL_VIDEODRIVER=wayland could not show a window: wayland needs a running Wayland compositor; none "
         "answers at " + runtime + "/wayland-0" + tail},
        {"wayland whose socket's path is too long", "wayland", "", "", "wayland", long_runtime,
         "do2: SDL_VIDEODRIVER=wayland could not show a window: wayland needs a running Wayland compositor, and the "
         "path of its socket in XDG_RUNTIME_DIR is 111 characters long, past the 107 a socket takes" + tail},
        {"wayland, then x11, neither there", "wayland", "", "", "wayland,x11", "",
         "do2: SDL_VIDEODRIVER=wayland,x11 could not show a window: " + wayland_no_runtime +
             "; x11 needs an X display, and DISPLAY is not set" + tail},
        {"WAYLAND_DISPLAY alone without the runtime folder", "wayland", "", "wayland-0", "", "",
         "do2: the display WAYLAND_DISPLAY names (wayland-0) cannot be reached: " + no_runtime + tail},
        {"WAYLAND_DISPLAY and DISPLAY without the runtime folder", "wayland", x, "wayland-0", "", "",
         "do2: the display DISPLAY names (" + x + ") could not be opened, and the one WAYLAND_DISPLAY names "
         "(wayland-0) cannot be reached: " + no_runtime + tail},
        // A runtime folder named that is not there, or is a file, is named
        // as the cause.
        {"WAYLAND_DISPLAY alone, its runtime folder not there", "wayland", "", "wayland-0", "", missing_runtime,
         "do2: the display WAYLAND_DISPLAY names (wayland-0) cannot be reached: XDG_RUNTIME_DIR (" +
             missing_runtime + "), the folder of its socket, does not exist" + tail},
        {"WAYLAND_DISPLAY alone, its runtime folder a file", "wayland", "", "wayland-0", "", "/dev/null",
         "do2: the display WAYLAND_DISPLAY names (wayland-0) cannot be reached: XDG_RUNTIME_DIR (/dev/null), the "
         "folder of its socket, is no folder" + tail},
        {"wayland, its runtime folder not there", "wayland", "", "", "wayland", missing_runtime,
         "do2: SDL_VIDEODRIVER=wayland could not show a window: wayland needs a running Wayland compositor, and "
         "XDG_RUNTIME_DIR (" + missing_runtime + "), the folder of its socket, does not exist" + tail},
        // With only a Wayland display named, unsetting the variable uses it.
        {"x11 with WAYLAND_DISPLAY set", "x11", "", "wayland-0", "x11", runtime,
         "do2: SDL_VIDEODRIVER=x11 could not show a window: x11 needs an X display, and DISPLAY is not set; unset "
         "SDL_VIDEODRIVER to use the display WAYLAND_DISPLAY names (wayland-0)" + tail},
    };
    const bool drm = path_exists("/dev/dri");
    for (const Case &k : cases) {
        if (!sdl_has_driver(k.driver) || (drm && std::string(k.driver) == "kmsdrm")) continue;
        const BoundedRun r = run_bounded(
            [&] {
                const std::pair<const char *, const std::string *> vars[] = {
                    {"DISPLAY", &k.display},
                    {"WAYLAND_DISPLAY", &k.wayland},
                    {"SDL_VIDEODRIVER", &k.chosen},
                    {"XDG_RUNTIME_DIR", &k.xdg}};
                for (const auto &v : vars) {
                    if (v.second->empty())
                        unsetenv(v.first);
                    else
                        setenv(v.first, v.second->c_str(), 1);
                }
                g_launcher_frame_hook = quit_at_once;
                std::string err;
                const int rc = run({"--no-launcher", "--game", "game"}, &err);
                return std::to_string(rc) + "\n" + err;
            },
            120);
        ASSERT_TRUE(r.finished) << k.what << ": " << bounded_end(r);
        EXPECT_EQ(r.text, "1\n" + k.line) << k.what;
        EXPECT_EQ(r.stderr_text, "") << k.what;
    }
}

// The launcher window saves its settings when a click changes one (here
// the PC speaker as the music device): a signal that ends runs at each step
// of that save ends the process with the status 128 + the signal's number,
// and no side file of the settings stays behind.
void click_pc_speaker(int frame) {
    SDL_Event e{};
    if (frame == 0) {
        e.type = SDL_MOUSEMOTION;
        e.motion.x = 240;
        e.motion.y = 190;
    } else if (frame == 1) {
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = 240;  // where the pointer is
        e.button.y = 190;
    } else {
        e.type = SDL_QUIT;  // the save did not stop the launcher
    }
    SDL_PushEvent(&e);
}

TEST_F(Startup, ASignalDuringTheLaunchersSettingsSaveLeavesNoFile) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    XvfbGuard guard{start_xvfb()};
    ASSERT_TRUE(show_on(guard)) << "Xvfb gave no display";
    for (const char *step : {"side file made", "side file open"}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            g_stop_at = step;
            g_stop_signal = sig;
            // A child of this process's own, which shares the display.
            const BoundedRun r = run_bounded(
                [&] {
                    g_platform_file_stop = raise_at_step;
                    g_launcher_frame_hook = click_pc_speaker;
                    std::_Exit(run({"--game", "game"}));
                    return std::string();
                },
                60);
            EXPECT_EQ(r.signal, 0) << step << " " << sig << ": the launcher did not end by itself (signal " << r.signal
                                   << ")\n"
                                   << r.stderr_text;
            EXPECT_EQ(r.exit_code, 128 + sig) << step << " " << sig << "\n" << r.stderr_text;
            EXPECT_TRUE(side_files("vedadoror2.ini", ".tmp").empty()) << step << " " << sig;
        }
    }
}

// A launch whose music pack lacks a song: one line names that song and the
// cause, the songs before it in the copy's order are replaced, and the game
// starts with the songs the folder holds.
void press_return(int frame) {
    SDL_Event e{};
    e.type = frame == 0 ? SDL_KEYDOWN : SDL_QUIT;
    e.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&e);
}

TEST_F(Startup, ALaunchWhosePackLacksASongNamesIt) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    XvfbGuard guard{start_xvfb()};
    ASSERT_TRUE(show_on(guard)) << "Xvfb gave no display";
    for (const char *f : {"DO2.EXE", "ST1.EXE", "ST63.EXE", "JEX2.DAT", "JEX2.FON"})
        ASSERT_TRUE(write_file(std::string("game/") + f, "x"));
    ASSERT_TRUE(write_file("game/unpacked/ST63.EXE", "x"));
    for (const char *song : {"BONUS.DAT", "BOSS.DAT", "CLEAR.DAT", "STAGE1.DAT"}) {
        ASSERT_TRUE(write_file(std::string("game/") + song, std::string("old ") + song));
        if (std::strcmp(song, "CLEAR.DAT") != 0) {
            ASSERT_TRUE(write_file(std::string("game/packs/A/") + song, std::string("A ") + song));
        }
    }
    const BoundedRun r = launch(press_return);
    ASSERT_TRUE(r.finished) << bounded_end(r);
    const std::string line = "do2: could not switch the music pack: game/packs/A/CLEAR.DAT: No such file or directory\n";
    size_t lines = 0;
    for (size_t at = r.text.find(line); at != std::string::npos; at = r.text.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << r.text;
    EXPECT_EQ(r.text.rfind("0\n", 0), 0u) << r.text;
    EXPECT_EQ(read_file("game/BONUS.DAT"), "A BONUS.DAT");
    EXPECT_EQ(read_file("game/BOSS.DAT"), "A BOSS.DAT");
    EXPECT_EQ(read_file("game/CLEAR.DAT"), "old CLEAR.DAT");
    EXPECT_EQ(read_file("game/STAGE1.DAT"), "old STAGE1.DAT");
}

// A launcher start on a folder that lacks the program the run starts with
// says the runner's line of a missing program, with the hint of the folder
// --game wants; the words of a direct start's folder (the data folder and
// what --game takes there) are no launcher start's.
TEST_F(Startup, ALaunchOnAFolderWithoutItsFirstProgramSaysTheRunnersLine) {
    if (!find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    XvfbGuard guard{start_xvfb()};
    ASSERT_TRUE(show_on(guard)) << "Xvfb gave no display";
    for (const char *f : {"DO2.EXE", "ST1.EXE", "ST63.EXE", "JEX2.DAT", "JEX2.FON", "STAGE1.DAT"})
        ASSERT_TRUE(write_file(std::string("game/") + f, "x"));
    ASSERT_TRUE(write_file("game/unpacked/ST63.EXE", "x"));
    ASSERT_EQ(unlink("game/unpacked/PRO1.EXE"), 0);
    const BoundedRun r = launch(press_return);
    ASSERT_TRUE(r.finished) << bounded_end(r);
    EXPECT_EQ(r.text, "1\n" + port_no_program_line("game", "pro1")) << r.stderr_text;
}

// The data folder `data` as an import leaves it: the game's files and its
// unpacked programs, ready to run.
bool import_a_game(const std::string &data) {
    for (const char *f : {"DO2.EXE", "ST1.EXE", "ST63.EXE", "JEX2.DAT", "JEX2.FON", "STAGE1.DAT", "unpacked/ST1.EXE",
                          "unpacked/ST63.EXE"})
        if (!write_file(data + "/" + f, "x")) return false;
    return do2_data_ready(data.c_str()) != 0;
}

// A direct start on a folder that holds files but no imported game (no
// unpacked programs) writes nothing into it and ends with the line that
// names the program it starts first, which then says, as an empty folder's
// line does, what --game takes and where: the data folder the launcher
// imports the game into, or has imported it into; a folder that begins with
// "~" is said to be taken as written. The default folder says the same.
TEST_F(Startup, ADirectStartOnAFolderWithoutTheGameWritesNothingThere) {
    const std::string data = std::string(getenv("HOME")) + "/Library/Application Support/VedAdoror2/game";
    const std::string imports =
        "the launcher (started without options) imports the game into the data folder " + data + ", which --game then takes";
    const std::string imported = "the launcher imported the game into the data folder " + data + ", which --game takes";
    const std::string as_written = "\ndo2: the game folder is taken as written, its leading ~ not expanded (a shell "
                                   "expands no ~ inside quotes, but does expand \"$HOME\")";
    struct Case {
        const char *folder;  // null: no --game, the default folder
        std::vector<std::string> run;
        bool ready;  // the launcher has imported the game into the data folder
        const char *program;
        std::string next;
        const char *shown = nullptr;  // the folder as the line spells it, where it differs
    } const cases[] = {
        {"plain", {}, false, "pro1", imports},
        // A byte that does not print is said by its spelling, never sent to
        // the terminal as it is.
        {"pl\x1b" "ain", {}, false, "pro1", imports, "pl\\x1b" "ain"},
        {"plain", {"--run", "st1", "a", "v", "V"}, false, "st1", imports},
        {"~plain", {}, false, "pro1", imports + as_written},
        {nullptr, {}, false, "pro1", imports},
        {"plain", {}, true, "pro1", imported},
    };
    for (const Case &k : cases) {
        const std::string folder = k.folder ? k.folder : "work/extracted";
        SCOPED_TRACE(folder + (k.ready ? ", the data folder ready" : ""));
        if (k.ready) {
            ASSERT_TRUE(import_a_game(data));
        }
        ASSERT_TRUE(write_file(folder + "/README.TXT", "not a game"));
        std::vector<std::string> words = {"--headless"};
        if (k.folder) words.insert(words.end(), {"--game", k.folder});
        words.insert(words.end(), k.run.begin(), k.run.end());
        std::string err;
        EXPECT_EQ(run(words, &err), 1);
        EXPECT_EQ(err, port_no_first_program_line(k.shown ? k.shown : folder, k.program, k.next));
        EXPECT_EQ(tree_snapshot(folder), (std::map<std::string, std::string>{{"/README.TXT", "not a game"}}));
    }
}

// A direct start on the game as DOS installed it (its marker files, no
// unpacked programs), in upper or lower case, or the game's installer set
// (its archives, the first 1.ZZZ), says that it is one, that the launcher
// imports it and where the data folder is, and ends with status 1 having
// written nothing there. A folder that lacks a marker file, or that holds
// unpacked programs, is no installed game: the runner names the program it
// cannot start and what --game takes.
TEST_F(Startup, ADirectStartOnAnInstalledDosFolderSaysTheLauncherImportsIt) {
    const std::string data = std::string(getenv("HOME")) + "/Library/Application Support/VedAdoror2/game";
    const std::vector<std::string> markers = {"DO2.EXE", "ST1.EXE", "ST63.EXE", "JEX2.DAT", "JEX2.FON", "STAGE1.DAT"};
    const std::vector<std::string> set = {"INSTALL.EXE", "1.ZZZ", "2.ZZZ", "A.ZZZ"};
    const std::string imports =
        "the launcher (started without options) imports the game into the data folder " + data + ", which --game then takes";
    const std::string imported = "the launcher imported the game into the data folder " + data + ", which --game takes";
    struct Case {
        const char *what;
        const std::vector<std::string> *files;
        bool lower;           // the file names in lower case
        const char *missing;  // a file left out, or null
        bool unpacked;        // an "unpacked" folder beside them
        const char *kind;     // the words of the line, else the runner's line
    } const cases[] = {
        {"installed", &markers, false, nullptr, false, "the installed DOS game"},
        {"installed, lower-case names", &markers, true, nullptr, false, "the installed DOS game"},
        {"no STAGE1.DAT", &markers, false, "STAGE1.DAT", false, nullptr},
        {"no DO2.EXE", &markers, false, "DO2.EXE", false, nullptr},
        {"with an unpacked folder", &markers, false, nullptr, true, nullptr},
        {"installer set", &set, false, nullptr, false, "the game's installer set"},
        {"installer set, lower-case names", &set, true, nullptr, false, "the game's installer set"},
        {"archives without the first", &set, false, "1.ZZZ", false, nullptr},
    };
    int n = 0;
    // Once the launcher has imported a game, the line still says that it
    // imports this folder, not that the game is imported.
    for (const bool ready : {false, true}) {
        if (ready) {
            ASSERT_TRUE(import_a_game(data));
        }
        for (const Case &k : cases) {
            SCOPED_TRACE(ready ? "the data folder ready" : "no data folder");
            const std::string folder = "inst" + std::to_string(n++);
            for (std::string name : *k.files) {
                if (k.missing && name == k.missing) continue;
                if (k.lower)
                    for (char &c : name) c = (char)std::tolower((unsigned char)c);
                ASSERT_TRUE(write_file(folder + "/" + name, "x"));
            }
            if (k.unpacked) {
                ASSERT_TRUE(make_dir(folder + "/unpacked"));
            }
            const auto before = tree_snapshot(folder);
            std::string err;
            EXPECT_EQ(run({"--headless", "--game", folder, "--seconds", "1"}, &err), 1) << k.what;
            if (k.kind) {
                EXPECT_EQ(err, "do2: the game folder " + folder + " is " + k.kind +
                                   ": the launcher (started without options) imports it into the data folder " +
                                   data + ", which --game then takes\n")
                    << k.what;
            } else {
                EXPECT_EQ(err, port_no_first_program_line(folder, "pro1", ready ? imported : imports)) << k.what;
            }
            EXPECT_EQ(tree_snapshot(folder), before) << k.what;
        }
    }
}

TEST_F(Startup, LauncherShotTakesTheGameFolderAndReportsFailure) {
    EXPECT_EQ(run({"--game", "game", "--launcher-shot", "shot.ppm"}), 0);
    EXPECT_EQ(read_file("shot.ppm").size(), 640u * 480u * 3u + 15u);
    std::string err;
    EXPECT_EQ(run({"--launcher-shot", "missing/shot.ppm"}, &err), 1);
    EXPECT_NE(err.find("do2: could not write the launcher picture to missing/shot.ppm: No such file or directory\n"),
              std::string::npos)
        << err;
}

// A game or record folder that cannot be used is named with the host's
// cause: only a folder that is not there "does not exist"; a link loop, a
// name too long for the host and a file on the way say so.
TEST_F(Startup, AFolderThatCannotBeUsedIsNamedWithTheHostsCause) {
    ASSERT_EQ(symlink("loop", "loop"), 0);
    ASSERT_TRUE(write_file("a_file", "x"));
    const std::string long_name(300, 'n');
    const std::string data = std::string(getenv("HOME")) + "/Library/Application Support/VedAdoror2/game";
    const std::string next = "; the launcher (started without options) imports the game into the data folder " +
                             data + ", which --game then takes";
    struct Case {
        const char *folder;
        std::string words;  // how the line goes on after the folder
        bool no_game;       // a folder that holds no game: the line says what --game takes
    } const cases[] = {
        {"missing", "does not exist", true},
        {"loop", "cannot be reached: Too many levels of symbolic links", false},
        // A path through a file has nothing there, as one that does not exist.
        {"a_file/sub", "cannot be reached: Not a directory", true},
        {"a_file", "is not a folder", true},
        {nullptr, "cannot be reached: File name too long", false},
    };
    for (const Case &k : cases) {
        const std::string folder = k.folder ? k.folder : long_name;
        std::string err;
        EXPECT_EQ(run({"--headless", "--game", folder, "--run", "st1", "a"}, &err), 1) << folder;
        const std::string game_line =
            "do2: the game folder " + folder + " " + k.words + (k.no_game ? next : std::string()) + "\n";
        EXPECT_EQ(err.rfind(game_line, 0), 0u) << folder << "\n" << err;
        EXPECT_EQ(run({"--headless", "--game", "game", "--record", folder, "--run", "st1", "a"}, &err), 1) << folder;
        EXPECT_EQ(err, "do2: the record folder " + folder + " " + k.words + "\n") << folder;
    }
    // Without "--game", the default folder.
    ASSERT_TRUE(make_dir("work"));
    ASSERT_EQ(symlink("extracted", "work/extracted"), 0);
    std::string err;
    EXPECT_EQ(run({"--headless", "--run", "st1", "a"}, &err), 1);
    EXPECT_EQ(err,
              "do2: no game folder: give the folder of the game's files with --game DIR (work/extracted cannot be "
              "reached: Too many levels of symbolic links)" + next + "\n");
}

// Every word of the start-up's lines that came from outside (a "--game" or
// "--record" folder, an unknown option, HOME in the data folder's place)
// spells its bytes that do not print, as the lines that name the game's
// files do: an escape sequence in one never reaches the terminal.
TEST_F(Startup, OutsideWordsInTheStartUpsLinesAreSpelledByTheirBytes) {
    const std::string home = getenv("HOME");
    const std::string odd_home = home + "/h\x1b[2Jome";
    ASSERT_TRUE(make_dir(odd_home));
    const std::string data = home + "/Library/Application Support/VedAdoror2/game";
    const std::string odd_data = home + "/h\\x1b[2Jome/Library/Application Support/VedAdoror2/game";
    const std::string next = "the launcher (started without options) imports the game into the data folder ";
    struct Case {
        const char *what;
        std::vector<std::string> words;
        bool odd_home;
        std::string line;
    } const cases[] = {
        {"a --game folder", {"--game", "gone\x1b[2J\xff", "--run", "st1"}, false,
         "do2: the game folder gone\\x1b[2J\\xff does not exist; " + next + data + ", which --game then takes\n"},
        {"HOME in the data folder's place", {"--game", "gone", "--run", "st1"}, true,
         "do2: the game folder gone does not exist; " + next + odd_data + ", which --game then takes\n"},
        {"a --record folder", {"--game", "game", "--record", "r\x1b]0;T\x07", "--run", "st1"}, false,
         "do2: the record folder r\\x1b]0;T\\x07 does not exist\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        setenv("HOME", (k.odd_home ? odd_home : home).c_str(), 1);
        std::vector<std::string> words = k.words;
        words.insert(words.begin(), "--headless");
        std::string err;
        EXPECT_EQ(run(words, &err), 1);
        setenv("HOME", home.c_str(), 1);
        EXPECT_EQ(err, k.line);
    }
    // An unknown option: its line, then the help.
    std::string err;
    EXPECT_EQ(run({"--x\x1b[31m"}, &err), 1);
    EXPECT_EQ(err.rfind("do2: unknown option --x\\x1b[31m\n", 0), 0u) << err;
}

// The data folder a direct start's line names lies under HOME: where HOME
// is set but empty the line says so (not that it is not set), and where it
// is a relative path, that the folder lies under the working folder, also
// once the launcher has imported the game there. What keeps a data folder
// from being made for its path's length is said first, in the launcher's
// own line, once, with --game and without it, with what to do: HOME is
// named only where HOME holds a name longer than its file system takes
// (256 bytes and more) or is too long for the data folder's path below it
// (past 511 bytes); a data folder that lies through a link at a path too
// long for it is named there. The next line then names no folder that the
// line before says cannot be made. A launcher start says the line once as
// well, and nothing without HOME.
TEST_F(Startup, TheDataFolderLineSaysWhatHomeGivesIt) {
    const std::string home = getenv("HOME");
    const std::string below = "/Library/Application Support/VedAdoror2/game";
    const std::string rel_data = "rel/home" + below;
    const std::string relative = " (under the working folder: HOME is a relative path)";
    // A HOME whose data folder is DO2_PATH_SIZE - 1 bytes long.
    const std::string fits_home = "/" + std::string(DO2_PATH_SIZE - 1 - 44 - 1, 'h');
    const std::string over_home = fits_home + "h";  // one of DO2_PATH_SIZE bytes
    const std::string long_home = home + "/" + std::string(256, 'n'), named_home = home + "/" + std::string(255, 'n');
    // The name too long below a folder that is not there: a look meets that
    // folder missing first.
    const std::string unmade_home = home + "/missing/" + std::string(256, 'n') + "/home";
    // Names of 120 two-byte characters: a data folder's path of fewer than
    // 511 characters, but more bytes.
    std::string e120;
    for (int i = 0; i < 120; ++i) e120 += "\xc3\xa9";
    const std::string wide_home = home + "/" + e120 + "/" + e120;
    // A short HOME whose Library is a link to a folder 1,000 bytes deep.
    const std::string linked_home = home + "/linked";
    const std::string deep = deep_path(home, 1000);
    ASSERT_TRUE(make_dir(deep + "/Application Support/VedAdoror2"));
    ASSERT_TRUE(make_dir(linked_home));
    ASSERT_EQ(symlink(deep.c_str(), (linked_home + "/Library").c_str()), 0);
    char deep_real[PATH_MAX];
    ASSERT_NE(realpath(deep.c_str(), deep_real), nullptr);
    const std::string no_folder = "no game folder: give the folder of the game's files with --game DIR "
                                  "(work/extracted does not exist); ";
    const std::string unmade = "the launcher (started without options) imports the game into the data folder under "
                               "HOME once one can be made there, which --game then takes";
    auto home_too_long = [](const std::string &h) {
        return "do2: HOME " + h +
               " is too long for the data folder's path below it (at most 511 bytes), so no data folder can be made "
               "under it; set a shorter HOME (a link to this folder will do)\n";
    };
    auto home_name = [](const std::string &h) {
        return "do2: HOME " + h +
               " holds a name longer than the file system takes (File name too long), so no data folder can be made "
               "under it; set a HOME without that name\n";
    };
    enum Start { kGame, kNoGame, kLauncher };
    struct Case {
        const char *home;  // null: not set
        bool imported;     // the launcher has imported the game into the data folder
        std::string next;  // the line after the folder's ("" for a launcher start)
        std::string first = "";  // the line said first: what keeps the data folder from being made
        Start start = kGame;     // --game gone, no --game, or a launcher start
    } const cases[] = {
        {"", false,
         "the launcher (started without options) imports the game into the data folder under HOME (HOME is empty), "
         "which --game then takes"},
        {"rel/home", false,
         "the launcher (started without options) imports the game into the data folder " + rel_data + relative +
             ", which --game then takes"},
        {"rel/home", true, "the launcher imported the game into the data folder " + rel_data + relative +
                               ", which --game takes"},
        // A data folder's path past what the settings' game folder takes,
        // counted in bytes; one of a path's whole length, and one byte more
        // than a path's, under a HOME of one long name.
        {wide_home.c_str(), false, unmade, home_too_long(wide_home)},
        {fits_home.c_str(), false, unmade, home_name(fits_home)},
        {over_home.c_str(), false, unmade, home_name(over_home)},
        {long_home.c_str(), false, unmade, home_name(long_home)},
        {long_home.c_str(), false, unmade, home_name(long_home), kNoGame},
        {unmade_home.c_str(), false, unmade, home_name(unmade_home), kNoGame},
        {named_home.c_str(), false,
         "the launcher (started without options) imports the game into the data folder " + named_home + below +
             ", which --game then takes",
         "", kNoGame},
        // Through the link the data folder lies past what its places take:
        // that folder is named, and HOME is not.
        {linked_home.c_str(), false, unmade,
         "do2: the data folder " + linked_home + below + " lies at " + deep_real +
             "/Application Support/VedAdoror2/game, a path too long for it (at most 959 bytes), so it cannot be made "
             "there; let the link on its way lead to a folder with a shorter path\n",
         kNoGame},
        // The launcher's start says the line once, and with no HOME nothing.
        {nullptr, false, "", "", kLauncher},
        {long_home.c_str(), false, "", home_name(long_home), kLauncher},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.home != nullptr ? k.home : "(not set)");
        SCOPED_TRACE(k.next);
        if (k.imported) {
            ASSERT_TRUE(import_a_game(rel_data));
        }
        platform_file_forget_reports();
        if (k.home != nullptr)
            setenv("HOME", k.home, 1);
        else
            unsetenv("HOME");
        std::vector<std::string> words = {"--headless"};
        if (k.start == kLauncher) words = {"--launcher-shot", "shot.ppm"};
        if (k.start == kGame) words.insert(words.end(), {"--game", "gone"});
        if (k.start != kLauncher) words.insert(words.end(), {"--run", "st1"});
        std::string err;
        const int rc = run(words, &err);
        setenv("HOME", home.c_str(), 1);
        if (k.start == kLauncher) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(err, k.first);
            continue;
        }
        EXPECT_EQ(rc, 1);
        const std::string folder_line =
            k.start == kNoGame ? "do2: " + no_folder : "do2: the game folder gone does not exist; ";
        EXPECT_EQ(err, k.first + folder_line + k.next + "\n");
    }
}

// A data folder named by the settings that cannot be made for a name longer
// than the file system takes on its way (in HOME, past a link below HOME,
// in the target of the data folder's own link): a launcher start says the
// length line alone, not besides it that the data folder's game files
// cannot be read for the same name.
TEST_F(Startup, ANameTooLongOnTheDataFoldersWayIsSaidByItsLengthLineAlone) {
    const std::string home = getenv("HOME");
    const std::string below = "/Library/Application Support/VedAdoror2/game";
    const std::string long_name = home + "/" + std::string(256, 'n');
    const std::string linked = home + "/linked", game_linked = home + "/game-linked";
    ASSERT_TRUE(make_dir(linked));
    ASSERT_EQ(symlink((long_name + "/x").c_str(), (linked + "/Library").c_str()), 0);
    ASSERT_TRUE(make_dir(game_linked + "/Library/Application Support/VedAdoror2"));
    ASSERT_EQ(symlink((long_name + "/g").c_str(), (game_linked + below).c_str()), 0);
    auto leads = [&below](const std::string &h) {
        return "do2: the data folder " + h + below +
               " leads to a name longer than the file system takes (File name too long), so it cannot be made "
               "there; let the link on its way lead to a folder without that name\n";
    };
    struct Case {
        const char *what;
        std::string home, line;
    } const cases[] = {
        {"in HOME", long_name,
         "do2: HOME " + long_name +
             " holds a name longer than the file system takes (File name too long), so no data folder can be made "
             "under it; set a HOME without that name\n"},
        {"past a link below HOME", linked, leads(linked)},
        {"in the data folder's own link", game_linked, leads(game_linked)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(write_file("vedadoror2.ini", "game_dir = " + k.home + below + "\n"));
        platform_file_forget_reports();
        setenv("HOME", k.home.c_str(), 1);
        std::string err;
        const int rc = run({"--launcher-shot", "shot.ppm"}, &err);
        setenv("HOME", home.c_str(), 1);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(err, k.line);
    }
}

// A direct start gives the runner its hint of the data folder for the run's
// first program; once the start returns, a later run of the runner in the
// process (another case's) goes without it.
TEST_F(Startup, AStartTakesItsRunnersHintWithIt) {
    g_run_first_absent_next = nullptr;
    run({"--headless", "--game", "game", "--run", "st1", "a"});
    EXPECT_EQ(g_run_first_absent_next, nullptr);
}

// The listings of "game" fail with g_game_damage, as on a file system that
// was not checked after a power loss.
int g_game_damage;
DIR *open_game_damaged(const char *path) {
    if (std::strcmp(path, "game") == 0) {
        errno = g_game_damage;
        return nullptr;
    }
    return opendir(path);
}

// A game folder that cannot be read or reached with the file system's own
// word that it is damaged (EUCLEAN, EBADMSG) is said to need a check of the
// file system, by a direct start and in the launcher's status line, which
// says the check where it has no room for the cause as well.
TEST_F(Startup, AGameFolderOnADamagedFileSystemSaysTheFileSystemNeedsACheck) {
    for (const int error : {EUCLEAN, EBADMSG}) {
        const std::string cause = std::strerror(error);
        SCOPED_TRACE(cause);
        g_game_damage = error;
        g_platform_folder_open = open_game_damaged;
        std::string err;
        run({"--headless", "--game", "game", "--run", "st1", "a"}, &err);
        g_platform_folder_open = opendir;
        EXPECT_EQ(err.rfind("do2: the game folder game cannot be read: " + cause + "; check the file system\n", 0), 0u)
            << err;
        char why[160];
        platform_fault_arm(PLATFORM_CALL_STAT, 1, 1, error);
        const char *wrong = do2_folder_problem("game", why, sizeof why);
        platform_fault_clear();
        EXPECT_EQ(std::string(wrong ? wrong : "(none)"), "cannot be reached: " + cause + "; check the file system");
        const std::string check = " cannot be reached: the file system needs a check.";
        struct Line {
            std::string folder, line;
        } const lines[] = {
            {"g", "The game folder g" + (error == EBADMSG ? " cannot be reached: " + cause + "; check the file system."
                                                          : check)},
            {std::string(30, 'g'), "The game folder ...gggg" + check},
        };
        for (const Line &l : lines) {
            ASSERT_TRUE(make_dir(l.folder));
            // Every look failing: the folder's own is the one the line says.
            platform_fault_arm(PLATFORM_CALL_STAT, 1, -1, error);
            const std::string said = launcher_status_text(0, l.folder.c_str());
            platform_fault_clear();
            EXPECT_EQ(said, l.line);
            EXPECT_LE(said.size(), 73u);
        }
    }
}

#if defined(__linux__)
// Every file system of the kind g_every_kind, as a fake of the system's look
// at a folder's kind tells it.
unsigned long g_every_kind;
unsigned long every_kind(const char *, int *error) {
    *error = 0;
    return g_every_kind;
}

// A game folder whose listing fails with a stale file handle is told by the
// disk it lies on: a local disk's needs its check, as a power loss left a
// record there unchecked; on a file system of the network's another machine
// removed the folder, and the line says the cause alone.
TEST_F(Startup, AStaleGameFolderSaysTheCheckOnlyOnALocalDisk) {
    const struct {
        const char *what;
        unsigned long kind;
        const char *line;
    } rows[] = {
        {"a local disk", 0xEF53UL /* ext4 */,
         "do2: the game folder game cannot be read: Stale file handle; check the file system\n"},
        {"a file system of the network's", 0x6969UL /* NFS */,
         "do2: the game folder game cannot be read: Stale file handle\n"},
    };
    unsigned long (*const plain)(const char *, int *) = g_do2_file_system_kind;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        g_game_damage = ESTALE;
        g_platform_folder_open = open_game_damaged;
        g_every_kind = row.kind;
        g_do2_file_system_kind = every_kind;
        std::string err;
        run({"--headless", "--game", "game", "--run", "st1", "a"}, &err);
        g_do2_file_system_kind = plain;
        g_platform_folder_open = opendir;
        EXPECT_EQ(err.rfind(row.line, 0), 0u) << err;
    }
}
#endif

// A direct start on a folder that holds no game (not there, no folder,
// empty), and one without "--game" (it never takes the launcher's setting),
// say what "--game" takes: the data folder, where the launcher imports the
// game, and where it is; once the launcher has imported the game there,
// that it has.
TEST_F(Startup, AFolderWithoutAGameSaysTheDataFolderThatGameTakes) {
    ASSERT_TRUE(write_file("a_file", "x"));
    ASSERT_TRUE(make_dir("empty"));
    const std::string data = std::string(getenv("HOME")) + "/Library/Application Support/VedAdoror2/game";
    const std::string imports = "the launcher (started without options) imports the game into the data folder " +
                                data + ", which --game then takes\n";
    const std::string imported = "the launcher imported the game into the data folder " + data + ", which --game takes\n";
    // A folder that begins with "~" is one of that name, as a shell leaves
    // it inside quotes.
    const std::string written = "do2: the game folder is taken as written, its leading ~ not expanded (a shell "
                                "expands no ~ inside quotes, but does expand \"$HOME\")\n";
    struct Case {
        const char *what;
        const char *folder;  // null: no --game
        std::string line;    // the line up to what --game takes
        std::string after;   // the line after it
    } const cases[] = {
        {"not there", "gone", "do2: the game folder gone does not exist; ", ""},
        {"no folder", "a_file", "do2: the game folder a_file is not a folder; ", ""},
        {"empty", "empty", "do2: the game folder empty is empty; ", ""},
        {"no --game", nullptr,
         "do2: no game folder: give the folder of the game's files with --game DIR (work/extracted does not exist); ",
         ""},
        {"not there, beginning with ~", "~/Library/Application Support/VedAdoror2/game",
         "do2: the game folder ~/Library/Application Support/VedAdoror2/game does not exist; ", written},
    };
    for (const bool ready : {false, true}) {
        if (ready) {
            ASSERT_TRUE(import_a_game(data));
        }
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(k.what) + (ready ? ", the game imported" : ""));
            std::vector<std::string> words = {"--headless", "--run", "st1", "a"};
            if (k.folder) words.insert(words.begin() + 1, {"--game", k.folder});
            std::string err;
            EXPECT_EQ(run(words, &err), 1);
            EXPECT_EQ(err, k.line + (ready ? imported : imports) + k.after);
        }
    }
}

// The start-up's look at the game folder through a listing that fails: the
// first listing of the run but the working folder's (where the settings
// lookup's write probe looks for what killed probes left) fails at its open
// or at its first read, with EIO; every later listing is whole.
DIR *g_first_listing;
bool g_listing_opened;
int g_listing_fails_at;  // 0: the open, 1: the first read

DIR *first_listing_open(const char *path) {
    if (!g_listing_opened && std::strcmp(path, ".") != 0) {
        g_listing_opened = true;
        if (g_listing_fails_at == 0) {
            errno = EIO;
            return nullptr;
        }
        return g_first_listing = opendir(path);
    }
    return opendir(path);
}

struct dirent *first_listing_next(DIR *dir) {
    if (dir == g_first_listing) {
        errno = EIO;
        return nullptr;
    }
    return readdir(dir);
}

// A game folder whose listing fails is named with the cause, never as a
// folder that is empty: given with "--game" the run goes on to its program;
// the default folder ends the run.
TEST_F(Startup, AGameFolderWhoseListingFailsIsNamedWithTheCause) {
    ASSERT_TRUE(make_dir("work"));
    ASSERT_EQ(symlink("../game", "work/extracted"), 0);
    struct Case {
        int fails_at;
        bool given;
    } const cases[] = {{0, true}, {1, true}, {0, false}, {1, false}};
    for (const Case &k : cases) {
        g_listing_opened = false;
        g_first_listing = nullptr;
        g_listing_fails_at = k.fails_at;
        g_platform_folder_open = first_listing_open;
        g_platform_folder_next = first_listing_next;
        std::string err;
        const int rc = k.given ? run({"--headless", "--game", "game", "--run", "st1", "a"}, &err)
                               : run({"--headless", "--run", "st1", "a"}, &err);
        g_platform_folder_open = opendir;
        g_platform_folder_next = readdir;
        const std::string what = std::to_string(k.fails_at) + (k.given ? " given" : " default");
        if (k.given) {
            EXPECT_EQ(rc, 0) << what << "\n" << err;
            EXPECT_EQ(err, "do2: the game folder game cannot be read: Input/output error\n") << what;
            EXPECT_EQ(g_argv_seen.size(), 2u) << what;
        } else {
            EXPECT_EQ(rc, 1) << what;
            EXPECT_EQ(err,
                      "do2: no game folder: give the folder of the game's files with --game DIR (work/extracted cannot "
                      "be read: Input/output error); the launcher (started without options) imports the game into "
                      "the data folder " +
                          std::string(getenv("HOME")) +
                          "/Library/Application Support/VedAdoror2/game, which --game then takes\n")
                << what;
        }
    }
}

// The launcher and its picture keep "--game" in the configuration's field
// of 511 characters: a longer folder is refused with a line, never cut to
// another folder's name; one that fits is taken.
TEST_F(Startup, AGameFolderTooLongForTheLauncherIsRefused) {
    const std::string fits = "/" + std::string(510, 'g'), over = fits + "g";
    const std::string line = "do2: the game folder " + over + " is too long for the launcher (at most 511 bytes)\n";
    std::string err;
    EXPECT_EQ(run({"--game", over}, &err), 1);
    EXPECT_EQ(err, line);
    EXPECT_EQ(run({"--game", over, "--launcher-shot", "shot.ppm"}, &err), 1);
    EXPECT_EQ(err, line);
    EXPECT_FALSE(path_exists("shot.ppm"));
    EXPECT_EQ(run({"--game", fits, "--launcher-shot", "shot.ppm"}, &err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(path_exists("shot.ppm"));
}

TEST(StartupKeys, PauseInStagesAndIntroSkipInThePrologue) {
    // A windowed run: an earlier headless run of this process leaves its
    // options behind, and a headless run has no pause.
    const bool headless = g_platform.opts.headless;
    g_platform.opts.headless = 0;
    struct Case {
        const char *program;
        int scancode;
        int consumed;
        int skip;
    } cases[] = {
        {"pro3", 41, 1, 1}, {"pro1", 44, 1, 1}, {"tit", 41, 0, 0}, {"st1", 41, 0, 0},
        {"tit", 19, 0, 0},  {"pro2", 4, 0, 0},  {"st2", 19, 1, 0}, {"jex2b", 19, 1, 0},
        {"start", 19, 1, 0},
    };
    for (const Case &k : cases) {
        std::snprintf(g_current_program, sizeof g_current_program, "%s", k.program);
        g_intro_skip_request = 0;
        int paused_before = g_paused;
        EXPECT_EQ(host_key(k.scancode), k.consumed) << k.program << " " << k.scancode;
        EXPECT_EQ(g_intro_skip_request, k.skip) << k.program;
        if (k.scancode == 19) {
            EXPECT_EQ(g_paused != paused_before, k.consumed != 0) << k.program;
        }
        if (g_paused) host_key(19);  // unpause for the next row
        g_paused = 0;
    }
    g_platform.opts.headless = headless;
}

}  // namespace
