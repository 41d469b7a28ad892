// The first stage as a user's run plays it: the port executable started
// headless on a synthetic game folder (the tests' own generator), with the
// FM music device and no speech, for a fixed stretch of emulated time; once
// with the audio mixed as a windowed run mixes it, once with the mixing
// switched off: DO2_NO_MIX set in the port's environment (any value) makes a
// headless run mix no audio, so that it measures the emulation alone.
// Counters:
//   x_realtime    emulated seconds per second of wall time: above 1 the
//                 port keeps up with a real PC on one core (a headless run
//                 is one thread)
//   x_core        emulated seconds per CPU second of the run (user + system)
//   peak_rss_MiB  the run's own peak resident memory, read from the child
//                 itself (its VmHWM, at its exit)
// Each iteration is one whole run, start-up and folder loading included.
// A headless run without an audio dump hears nothing and so skips the FM
// chip's synthesis, which a windowed run (the one a user plays) makes every
// frame: a mixed run here writes its mix to a dump, as the tests' speech
// runs do, so that it pays for the chip as a user's run does; the dump is
// checked to cover the run's time, and removed. Its flush to the disk is only counted
// (DO2_NO_FLUSH), as a windowed run makes none.
// The second stage runs once with three objects of a path type at every
// tile row, kept clear of the craft, unmixed. The fourth prologue program
// runs its scenes with its songs intact and with their division damaged to
// 7FFFh, which drives the timer at its floor of about 4,000 interrupts a
// second (21 times the intact songs' rate) while a song plays; its waits
// keep the song going, so the damaged run waits at that rate throughout.
// Each runs mixed and unmixed: mixed is the user's run, unmixed
// leaves the emulation alone, the music player's own work at 21 times the
// ticks included.
//
// The child's peak: ru_maxrss of a forked child starts from the parent's
// peak (exec keeps it), so it would show this process's own memory. The
// child is traced instead, stopped as it exits, and its own high-water
// mark read from /proc while its memory is still there.
// DO2_PORT_BINARY names another executable than the one built with the bench.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"

namespace {

constexpr double kEmulatedSeconds = 60;  // the stage's exit comes at about 78 s
constexpr double kStage2Seconds = 20;
constexpr double kPro4Seconds = 60;  // of its three minutes of scenes

// The folders, made once in a fresh temporary folder and removed at exit:
// the first stage with the FM chip and no speech, the second stage with
// three objects a tile row, and the fourth prologue program with intact and
// with damaged songs.
struct StageFolder {
    std::string root, game, stage2, pro4, pro4_damaged;
    bool ok = false, ok2 = false, ok_pro4 = false;
    StageFolder() {
        char tmpl[] = "/tmp/do2_bench_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        root = tmpl;
        game = root + "/game";
        std::vector<uint8_t> ref = st1_ref_record();
        ref[0] = 2;  // device A: the FM chip
        ref[1] = 0;  // no speech
        ok = make_dir(game) && game_folder_st1(game, ref);
        stage2 = root + "/stage2";
        StageFolderFiles files;
        files.item_w = 29;
        files.item_h = 30;
        files.items = 3;
        files.lives = 3;
        files.spawns.assign(1, {});
        for (int r = 1; r < 128; ++r)
            files.spawns.push_back({{0, 0, 0, 255, 255, 255}, std::vector<uint8_t>(6, 10), std::vector<uint8_t>(6, 0)});
        // A path along the top of the screen, far from the craft's row.
        std::vector<int16_t> x(40), y(40, 20);
        for (int i = 0; i < 40; ++i) x[i] = (int16_t)(i * 4);
        files.object_types = {stage_object_path(x, y)};
        ok2 = make_dir(stage2) && game_folder_stage(stage2, "st2", files);
        pro4 = root + "/pro4";
        pro4_damaged = root + "/pro4_damaged";
        ok_pro4 = make_dir(pro4) && game_folder_pro4(pro4) && make_dir(pro4_damaged) &&
                  game_folder_pro4_division(pro4_damaged, 0x7FFF);
    }
    ~StageFolder() {
        if (!root.empty()) remove_path(root);
    }
};

const StageFolder &stage_folder() {
    static StageFolder folder;
    return folder;
}

const char *port_path() {
    const char *env = std::getenv("DO2_PORT_BINARY");
    return env ? env : DO2_BENCH_PORT;
}

struct ChildRun {
    bool ok = false;
    int status = -1;  // the exit status, -1 when it ended on a signal
    double wall_s = 0, cpu_s = 0;
    long peak_kib = 0;  // 0: not read
};

// The child's VmHWM in KiB, 0 when it cannot be read.
long child_peak_kib(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.compare(0, 6, "VmHWM:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The seconds of stereo 16-bit frames the WAV file at `path` holds after
// its 44-byte header, at `rate` frames a second; 0 when it cannot be read.
double dump_seconds(const std::string &path, double rate) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || st.st_size < 44) return 0;
    return (double)(st.st_size - 44) / 4.0 / rate;
}

// One headless run of `args` after the port's path; standard output and
// error go to /dev/null. The child is traced only to stop it at its exit.
// A mixed run writes its mix to the dump `dump`.
ChildRun run_port(const std::vector<std::string> &args, bool mix, const std::string &dump) {
    ChildRun r;
    std::vector<std::string> words = {port_path()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!mix) setenv("DO2_NO_MIX", "1", 1);
        if (mix) {
            setenv("DO2_AUDIO_DUMP", dump.c_str(), 1);
            setenv("DO2_NO_FLUSH", "1", 1);
        }
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);  // without it the run goes on untraced
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return r;
    int status = 0;
    struct rusage ru {};
    bool traced = false;
    for (;;) {
        if (wait4(pid, &status, 0, &ru) != pid) return r;
        if (!WIFSTOPPED(status)) break;
        int deliver = 0;
        if (!traced && WSTOPSIG(status) == SIGTRAP) {  // the stop after exec
            traced = true;
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, (void *)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
        } else if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
            r.peak_kib = child_peak_kib(pid);
        } else {
            deliver = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, (void *)(long)deliver);
    }
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu_s = (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
              ru.ru_stime.tv_usec / 1e6;
    // The seconds limit ends the run with status 0; the stage's exit would
    // come later.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.ok = r.status == 0;
    return r;
}

// Runs `program` from `dir` for `seconds` of emulated time once per
// iteration and reports the figures of all the runs.
void run_iterations(benchmark::State &state, bool folder_ok, const std::string &dir, const char *program,
                    const char *letter, double seconds, bool mix) {
    if (!folder_ok) {
        state.SkipWithError("could not build the stage folder");
        return;
    }
    const std::string limit = std::to_string((int)seconds);
    const std::string dump = stage_folder().root + "/mix.wav";
    double wall = 0, cpu = 0;
    long peak = 0;
    for (auto _ : state) {
        const ChildRun r =
            run_port({"--headless", "--game", dir, "--seconds", limit, "--run", program, "a", "v", letter}, mix, dump);
        if (!r.ok) {
            state.SkipWithError(("the port run ended with status " + std::to_string(r.status)).c_str());
            return;
        }
        if (mix) {
            // The mix covers the run's emulated time (give or take the
            // last step), so the chip was heard all along.
            const double heard = dump_seconds(dump, 44100);
            std::remove(dump.c_str());
            if (heard < seconds * 0.9) {
                state.SkipWithError("the mixed run's dump holds less than its emulated time: the chip was not heard");
                return;
            }
        }
        state.SetIterationTime(r.wall_s);
        wall += r.wall_s;
        cpu += r.cpu_s;
        if (r.peak_kib > peak) peak = r.peak_kib;
    }
    const double emulated = seconds * (double)state.iterations();
    state.counters["x_realtime"] = emulated / wall;
    state.counters["x_core"] = emulated / cpu;
    if (peak > 0) state.counters["peak_rss_MiB"] = (double)peak / 1024.0;
}

void BM_FirstStageHeadless(benchmark::State &state) {
    const StageFolder &folder = stage_folder();
    run_iterations(state, folder.ok, folder.game, "st1", "V", kEmulatedSeconds, state.range(0) != 0);
}
BENCHMARK(BM_FirstStageHeadless)
    ->ArgName("mix")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The second stage with three path objects at every tile row, not mixed.
void BM_StageTwoThreePathsPerRow(benchmark::State &state) {
    const StageFolder &folder = stage_folder();
    run_iterations(state, folder.ok2, folder.stage2, "st2", "W", kStage2Seconds, false);
}
BENCHMARK(BM_StageTwoThreePathsPerRow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The fourth prologue program's scenes: songs at their own division (96),
// then damaged (7FFFh); mixed, then not.
void BM_PrologueFourSongDivision(benchmark::State &state) {
    const StageFolder &folder = stage_folder();
    const bool damaged = state.range(0) != 96;
    run_iterations(state, folder.ok_pro4, damaged ? folder.pro4_damaged : folder.pro4, "pro4", "S", kPro4Seconds,
                   state.range(1) != 0);
}
BENCHMARK(BM_PrologueFourSongDivision)
    ->ArgNames({"division", "mix"})
    ->ArgsProduct({{96, 0x7FFF}, {1, 0}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
