// The benchmarks' main: runs them as benchmark_main would, then prints the
// speed targets as one table, each figure taken from the runs of this
// process (a row whose benchmarks were filtered out says "not run").
//
// The reporter is the console one with a record of every run kept on the
// side: the library hands results only to a reporter object.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct RunFigures {
    double cpu_s = 0;  // CPU seconds per iteration (figures of one thread, steady on a busy machine)
    std::map<std::string, double> counters;
};

std::map<std::string, RunFigures> g_runs;

class KeepingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            RunFigures f;
            f.cpu_s = r.cpu_accumulated_time / (double)r.iterations;
            for (const auto &c : r.counters) f.counters[c.first] = c.second.value;
            g_runs[r.benchmark_name()] = f;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The first run whose name begins with `prefix`.
const RunFigures *find_run(const std::string &prefix) {
    for (const auto &r : g_runs)
        if (r.first.compare(0, prefix.size(), prefix) == 0) return &r.second;
    return nullptr;
}

bool counter(const char *prefix, const char *name, double *out) {
    const RunFigures *r = find_run(prefix);
    if (!r) return false;
    auto it = r->counters.find(name);
    if (it == r->counters.end()) return false;
    *out = it->second;
    return true;
}

// How many times the CPU time of `run` is that of `baseline`, from their
// emulated seconds per CPU second (runs of the port executable, whose own
// time the benchmark's clock does not see).
bool core_cost_ratio(const char *run, const char *baseline, double *out) {
    double run_x = 0, base_x = 0;
    if (!counter(run, "x_core", &run_x) || !counter(baseline, "x_core", &base_x) || run_x <= 0) return false;
    *out = base_x / run_x;
    return true;
}

bool time_ratio(const char *run, const char *baseline, double *out) {
    const RunFigures *a = find_run(run), *b = find_run(baseline);
    if (!a || !b || b->cpu_s <= 0) return false;
    *out = a->cpu_s / b->cpu_s;
    return true;
}

void row(const char *figure, const char *was, const char *target, bool have, double value, const char *unit) {
    char measured[64];
    if (have)
        std::snprintf(measured, sizeof measured, "%.2f%s", value, unit);
    else
        std::snprintf(measured, sizeof measured, "not run");
    std::printf("| %-62s | %-10s | %-18s | %-10s |\n", figure, was, target, measured);
}

void print_targets() {
    std::printf("\n| %-62s | %-10s | %-18s | %-10s |\n", "figure", "issue", "target", "measured");
    std::printf("|%s|%s|%s|%s|\n", std::string(64, '-').c_str(), std::string(12, '-').c_str(),
                std::string(20, '-').c_str(), std::string(12, '-').c_str());
    double v = 0;
    bool have = counter("BM_FirstStageHeadless/mix:0", "x_core", &v);
    row("first stage headless, audio not mixed (x real time, one core)", "~35x", ">= 300x (aim 1000x)", have, v, "x");
    have = counter("BM_StageTwoThreePathsPerRow", "x_core", &v);
    row("stage 2, 3 path objects per tile row, not mixed (x real time)", "~10x", ">= 60x", have, v, "x");
    have = core_cost_ratio("BM_PrologueFourSongDivision/division:32767/mix:1",
                           "BM_PrologueFourSongDivision/division:96/mix:1", &v);
    row("pro4 scenes, song division 7FFFh over intact, mixed (CPU time)", "3.9-6.4x", "<= 1.25x", have, v, "x");
    // Unmixed the music player's own work at 21 times the ticks shows.
    have = core_cost_ratio("BM_PrologueFourSongDivision/division:32767/mix:0",
                           "BM_PrologueFourSongDivision/division:96/mix:0", &v);
    row("pro4 scenes, song division 7FFFh over intact, not mixed", "14.7x", "<= 4x", have, v, "x");
    // Side by side second by second, else the two separate runs.
    have = counter("BM_MixerOverChipPaired", "x_chip", &v) || time_ratio("BM_MixerFmSong", "BM_ChipFmSong", &v);
    row("headless audio mixed: mixer over the FM chip alone, same song", "1.44x", "<= 1.10x", have, v, "x");
    // Over varied targets, against native indirect calls to the same
    // targets measured just before it; else the one-target far call over the
    // plain native call.
    have = counter("BM_FarCallVaried", "x_native", &v) || time_ratio("BM_FarCall", "BM_PlainNativeCall", &v);
    row("far call vs native indirect call, varied targets", "~7x", "<= 3x", have, v, "x");
    have = counter("BM_Mode13FrameWrite", "x_plain", &v);
    row("mode 13h full-frame write vs plain 64,000-byte write", "36x", "<= 10x", have, v, "x");
    have = counter("BM_PausedQuarterSecond/iterations:4/real_time", "cpu_s_per_paused_s", &v);
    row("windowed pause, nothing to show (% of one core)", "21%", "near 0", have, v * 100, "%");
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_targets();
    return 0;
}
