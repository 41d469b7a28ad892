// The hot paths of the core: guest byte access through the memory rule against
// a plain array, and far-call table lookups. Compare the pairs in one run: the
// "x_plain" counter of a guest access is its time per byte over the plain
// array's time per byte measured just before it in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "runtime/far.h"
#include "runtime/memory.h"

static uint8_t g_plain[0x10000];

typedef std::chrono::steady_clock Clock;

// Real seconds per byte of a benchmark's whole loop, started at `t0`.
static double seconds_per_byte(const benchmark::State &state, Clock::time_point t0) {
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return state.iterations() > 0 ? seconds / ((double)state.iterations() * 4096) : 0;
}

// The baselines' seconds per byte, 0 until they have run.
static double g_plain_write_s, g_plain_read_s;

static void report_ratio(benchmark::State &state, Clock::time_point t0, double baseline) {
    const double own = seconds_per_byte(state, t0);
    if (baseline > 0) state.counters["x_plain"] = own / baseline;
}

static void BM_PlainArrayWrite(benchmark::State &state) {
    uint16_t off = 0;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < 4096; ++i) g_plain[(uint16_t)(off + i)] = (uint8_t)i;
        off += 4096;
        benchmark::ClobberMemory();
    }
    g_plain_write_s = seconds_per_byte(state, t0);
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_PlainArrayWrite);

// The segment comes from a register the compiler cannot see into, as a
// translated routine's ES does: with a constant segment the compiler would
// decide the memory rule's region tests at compile time and leave the plain
// loop.
static void BM_GuestByteWrite(benchmark::State &state) {
    uint16_t off = 0;
    uint16_t seg = 0x2000;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(seg);
        for (int i = 0; i < 4096; ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)i);
        off += 4096;
        benchmark::ClobberMemory();
    }
    report_ratio(state, t0, g_plain_write_s);
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_GuestByteWrite);

static void BM_PlainArrayRead(benchmark::State &state) {
    uint32_t sum = 0;
    uint16_t off = 0;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < 4096; ++i) sum += g_plain[(uint16_t)(off + i)];
        off += 4096;
        benchmark::DoNotOptimize(sum);
    }
    g_plain_read_s = seconds_per_byte(state, t0);
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_PlainArrayRead);

static void BM_GuestByteRead(benchmark::State &state) {
    uint32_t sum = 0;
    uint16_t off = 0;
    uint16_t seg = 0x2000;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(seg);
        for (int i = 0; i < 4096; ++i) sum += mem_rd8(seg, (uint16_t)(off + i));
        off += 4096;
        benchmark::DoNotOptimize(sum);
    }
    report_ratio(state, t0, g_plain_read_s);
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_GuestByteRead);

static void dummy(CpuContext *) {}

static void fill_table() {
    g_load_seg = 0x0800;
    far_reset();
    for (uint32_t i = 0; i < 300; ++i) far_register((uint16_t)(0x100 + i * 3), (uint16_t)(i * 7), dummy, "f");
}

static void BM_FarLookupHit(benchmark::State &state) {
    fill_table();
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(far_lookup((uint16_t)(0x0900 + (i % 300) * 3), (uint16_t)((i % 300) * 7)));
        ++i;
    }
}
BENCHMARK(BM_FarLookupHit);

static void BM_FarLookupMiss(benchmark::State &state) {
    fill_table();
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(far_lookup((uint16_t)(0x3000 + (i % 300)), 0x0001));
        ++i;
    }
}
BENCHMARK(BM_FarLookupMiss);

