// Presenting and picture files against plain copies of the same bytes in the
// same run: one present (render, texture upload, copy, swap on SDL's
// offscreen driver) against a copy of the 320x200 ARGB picture, and one PPM
// screenshot against writing 192000 bytes to a file. "frame_pct" is the cost
// of one iteration in percent of a 70.086 Hz frame (14.268 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "machine/picture.h"
#include "machine/platform.h"
#include "machine/vga.h"

namespace {

constexpr double kFrameSeconds = 14268.184801529549e-6;
typedef std::chrono::steady_clock Clock;

void report(benchmark::State &state, Clock::time_point t0) {
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (state.iterations() > 0)
        state.counters["frame_pct"] = 100.0 * seconds / (double)state.iterations() / kFrameSeconds;
}

void picture() {
    vga_reset(&g_vga);
    for (int i = 0; i < 256; ++i) g_vga.palette[i][0] = g_vga.palette[i][1] = g_vga.palette[i][2] = (uint8_t)(i & 63);
    for (uint32_t i = 0; i < 64000; ++i) vga_write(&g_vga, (uint16_t)i, (uint8_t)i);
}

std::string scratch_file() {
    const char *base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/do2bench." + std::to_string(getpid()) + ".ppm";
}

uint32_t g_copy[320 * 200];

// Baseline: copying the finished picture once.
void BM_PictureCopy(benchmark::State &state) {
    uint32_t *dst = g_copy;
    benchmark::DoNotOptimize(dst);
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        std::memcpy(dst, g_px, sizeof g_copy);
        benchmark::ClobberMemory();
    }
    report(state, t0);
}
BENCHMARK(BM_PictureCopy);

void BM_PresentOffscreen(benchmark::State &state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PlatformOptions o{};
    o.scale = 3;
    if (platform_init(&o) != 0) {
        state.SkipWithError("no offscreen renderer");
        return;
    }
    picture();
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) platform_present();
    report(state, t0);
    platform_shutdown();
}
BENCHMARK(BM_PresentOffscreen);

// Baseline: the same number of bytes written to a file.
void BM_PlainFileWrite(benchmark::State &state) {
    static uint8_t bytes[15 + 192000];
    const std::string path = scratch_file();
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) break;
        std::fwrite(bytes, 1, sizeof bytes, f);
        std::fclose(f);
    }
    report(state, t0);
    std::remove(path.c_str());
}
BENCHMARK(BM_PlainFileWrite);

// Each picture through its side file, put in place whole.
void BM_WritePpm(benchmark::State &state) {
    picture();
    const std::string path = scratch_file();
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) write_ppm(path.c_str());
    report(state, t0);
    std::remove(path.c_str());
}
BENCHMARK(BM_WritePpm);

}  // namespace
