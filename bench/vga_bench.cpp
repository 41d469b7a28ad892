// VGA writes and picture output against a plain 64000-byte write in the same
// run. The "frame_pct" counter is the cost of one iteration in percent of a
// 70.086 Hz frame (14.268 ms); "x_plain" is that cost over the plain write's,
// measured first in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "machine/picture.h"
#include "machine/ports.h"
#include "machine/vga.h"
#include "runtime/insn.h"
#include "runtime/memory.h"

namespace {

constexpr double kFrameSeconds = 14268.184801529549e-6;

typedef std::chrono::steady_clock Clock;

// Real seconds per iteration of the plain 64000-byte write; 0 until it has run.
double g_plain_seconds;

// Bytes per iteration, and the real time per iteration in percent of a frame
// and against the plain write, measured over the whole loop (started at `t0`).
// Returns the seconds per iteration.
double report(benchmark::State &state, int64_t bytes, Clock::time_point t0) {
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetBytesProcessed(state.iterations() * bytes);
    if (state.iterations() == 0) return 0;
    const double per_iteration = seconds / (double)state.iterations();
    state.counters["frame_pct"] = 100.0 * per_iteration / kFrameSeconds;
    if (g_plain_seconds > 0) state.counters["x_plain"] = per_iteration / g_plain_seconds;
    return per_iteration;
}

uint8_t g_plain[64000];

// Baseline: a native byte loop over a plain 64000-byte buffer.
void BM_PlainWrite64000(benchmark::State &state) {
    uint8_t v = 0;
    uint8_t *plain = g_plain;
    benchmark::DoNotOptimize(plain);
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        for (uint32_t i = 0; i < 64000; ++i) plain[i] = (uint8_t)(i + v);
        benchmark::ClobberMemory();
        ++v;
    }
    g_plain_seconds = 0;  // no ratio of the baseline to itself
    g_plain_seconds = report(state, 64000, t0);
}
BENCHMARK(BM_PlainWrite64000);

// The window's segment as translated code has it, in a register the
// compiler cannot see into.
uint16_t window_segment() {
    uint16_t seg = 0xA000;
    benchmark::DoNotOptimize(seg);
    return seg;
}

void mode13_frame(uint8_t v) {
    const uint16_t seg = window_segment();
    for (uint32_t i = 0; i < 64000; ++i) mem_wr8(seg, (uint16_t)i, (uint8_t)(i + v));
}

// A chained mode-13h frame, every byte through the memory rule.
void BM_Mode13FrameWrite(benchmark::State &state) {
    vga_reset(&g_vga);
    uint8_t v = 0;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        mode13_frame(v++);
        benchmark::ClobberMemory();
    }
    report(state, 64000, t0);
}
BENCHMARK(BM_Mode13FrameWrite);

// A Mode X page fill: unchained, all four planes enabled, 16000 window bytes
// covering 64000 pixels, the way the screen library clears a page.
void BM_ModeXFill(benchmark::State &state) {
    vga_reset(&g_vga);
    port_out16(0x3C4, 0x0604);  // chain-4 off
    port_out16(0x3C4, 0x0F02);  // map mask: all planes
    uint8_t v = 0;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        const uint16_t seg = window_segment();
        for (uint32_t i = 0; i < 16000; ++i) mem_wr8(seg, (uint16_t)(0x4000 + i), v);
        benchmark::ClobberMemory();
        ++v;
    }
    report(state, 64000, t0);
}
BENCHMARK(BM_ModeXFill);

// The same page fill as the screen library makes it: one REP STOSB of 16000
// bytes, which takes the block path.
void BM_ModeXPageClearRepStosb(benchmark::State &state) {
    vga_reset(&g_vga);
    port_out16(0x3C4, 0x0604);
    port_out16(0x3C4, 0x0F02);
    CpuContext c{};
    uint8_t v = 0;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        c.ES = window_segment();
        c.DI = 0x4000;
        c.CX = 16000;
        c.AX = v++;
        rep_stosb(&c);
        benchmark::ClobberMemory();
    }
    report(state, 64000, t0);
}
BENCHMARK(BM_ModeXPageClearRepStosb);

// A Mode X sprite row drawn plane by plane with a single-plane map mask.
void BM_ModeXPlaneWrite(benchmark::State &state) {
    vga_reset(&g_vga);
    port_out16(0x3C4, 0x0604);
    uint8_t v = 0;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        for (int p = 0; p < 4; ++p) {
            port_out16(0x3C4, (uint16_t)(0x0100 << p | 0x02));
            const uint16_t seg = window_segment();
            for (uint32_t i = 0; i < 16000; ++i) mem_wr8(seg, (uint16_t)i, (uint8_t)(i + v));
        }
        benchmark::ClobberMemory();
        ++v;
    }
    report(state, 64000, t0);
}
BENCHMARK(BM_ModeXPlaneWrite);

void BM_RenderArgb(benchmark::State &state) {
    vga_reset(&g_vga);
    mode13_frame(7);
    for (int i = 0; i < 256; ++i) g_vga.palette[i][0] = (uint8_t)(i & 63);
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        vga_render_argb(&g_vga, g_px, 320);
        benchmark::ClobberMemory();
    }
    report(state, 64000 * 4, t0);
}
BENCHMARK(BM_RenderArgb);

// One frame as the game produces it in mode 13h, and its picture.
void BM_Mode13FramePlusRender(benchmark::State &state) {
    vga_reset(&g_vga);
    uint8_t v = 0;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        mode13_frame(v++);
        vga_render_argb(&g_vga, g_px, 320);
        benchmark::ClobberMemory();
    }
    report(state, 64000, t0);
}
BENCHMARK(BM_Mode13FramePlusRender);

}  // namespace

