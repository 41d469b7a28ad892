// The first stage as a user's run plays it: the port executable started
// headless on a synthetic game folder (the tests' own generator), with the
// FM music device and no speech, for a fixed stretch of emulated time; once
// with the audio mixed as every headless run mixes it, once with the mixing
// switched off: DO2_NO_MIX set in the port's environment (any value) makes a
// headless run mix no audio, so that it measures the emulation alone.
// Counters:
//   x_realtime    emulated seconds per second of wall time: above 1 the
//                 port keeps up with a real PC on one core (a headless run
//                 is one thread)
//   x_core        emulated seconds per CPU second of the run (user + system)
//   peak_rss_MiB  the run's peak resident memory (ru_maxrss of the child)
// Each iteration is one whole run, start-up and folder loading included.
// DO2_PORT_BINARY names another executable than the one built with the bench.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"

namespace {

constexpr double kEmulatedSeconds = 60;  // the stage's exit comes at about 78 s

// The folder, made once in a fresh temporary folder and removed at exit.
struct StageFolder {
    std::string root, game;
    bool ok = false;
    StageFolder() {
        char tmpl[] = "/tmp/do2_bench_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        root = tmpl;
        game = root + "/game";
        std::vector<uint8_t> ref = st1_ref_record();
        ref[0] = 2;  // device A: the FM chip
        ref[1] = 0;  // no speech
        ok = make_dir(game) && game_folder_st1(game, ref);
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
    double wall_s = 0, cpu_s = 0;
    long max_rss_kib = 0;
};

// One headless run of the first stage in `dir`; standard output and error
// go to /dev/null.
ChildRun run_stage(const std::string &dir, bool mix) {
    ChildRun r;
    const std::string seconds = std::to_string((int)kEmulatedSeconds);
    std::vector<std::string> words = {port_path(), "--headless", "--game", dir,  "--seconds",
                                      seconds,     "--run",      "st1",   "a", "v",
                                      "V"};
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!mix) setenv("DO2_NO_MIX", "1", 1);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return r;
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid) return r;
    r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu_s = (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
              ru.ru_stime.tv_usec / 1e6;
    r.max_rss_kib = ru.ru_maxrss;
    // The seconds limit ends the run with status 0; the stage's exit would
    // come later.
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

void BM_FirstStageHeadless(benchmark::State &state) {
    const bool mix = state.range(0) != 0;
    const StageFolder &folder = stage_folder();
    if (!folder.ok) {
        state.SkipWithError("could not build the stage folder");
        return;
    }
    double wall = 0, cpu = 0;
    long rss = 0;
    for (auto _ : state) {
        const ChildRun r = run_stage(folder.game, mix);
        if (!r.ok) {
            state.SkipWithError("the port run failed");
            return;
        }
        state.SetIterationTime(r.wall_s);
        wall += r.wall_s;
        cpu += r.cpu_s;
        if (r.max_rss_kib > rss) rss = r.max_rss_kib;
    }
    const double emulated = kEmulatedSeconds * (double)state.iterations();
    state.counters["x_realtime"] = emulated / wall;
    state.counters["x_core"] = emulated / cpu;
    state.counters["peak_rss_MiB"] = (double)rss / 1024.0;
}
BENCHMARK(BM_FirstStageHeadless)
    ->ArgName("mix")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
