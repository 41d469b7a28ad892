// Every guest CALL passes through the call routines: a near call against a
// plain native call through a pointer, and a far call with its table lookup,
// recent record and shadow frame. Compare the three in one run.
//
// The varied pair calls 64 distinct targets in one fixed shuffled order, over
// and over, as a game loop calls its drawing, logic and library routines in
// the same order every frame:
// BM_NativeIndirectVaried calls the targets through a native pointer table,
// BM_FarCallVaried reaches the same targets through rt_call_far and the
// far-call table (holding a program's few hundred entries). Its counter
// "x_native" is its time per call over the native one's, measured just before
// it in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <utility>

#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"

static void ret_near(CpuContext *c) { c->SP = (uint16_t)(c->SP + 2); }
static void ret_far(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

static CpuContext bench_context() {
    g_load_seg = 0x0800;
    far_reset();
    far_register(0x0040, 0x0010, ret_far, "f_bench_0040_0010");
    CpuContext c{};
    c.SS = 0x1800;
    c.SP = 0xF000;
    c.CS = 0x0810;
    return c;
}

static void BM_PlainNativeCall(benchmark::State &state) {
    CpuContext c = bench_context();
    void (*volatile fn)(CpuContext *) = ret_near;
    for (auto _ : state) {
        c.SP = (uint16_t)(c.SP - 2);
        fn(&c);
        benchmark::DoNotOptimize(c.SP);
    }
}
BENCHMARK(BM_PlainNativeCall);

static void BM_NearCall(benchmark::State &state) {
    CpuContext c = bench_context();
    for (auto _ : state) {
        rt_call_near(&c, ret_near, 0x0010, 0x0200, 0x0105);
        benchmark::DoNotOptimize(c.SP);
    }
}
BENCHMARK(BM_NearCall);

static void BM_FarCall(benchmark::State &state) {
    CpuContext c = bench_context();
    for (auto _ : state) {
        rt_call_far(&c, nullptr, 0x0040, 0x0010, 0x0810, 0x0105);
        benchmark::DoNotOptimize(c.SP);
    }
}
BENCHMARK(BM_FarCall);

// ---- varied targets ---------------------------------------------------------

constexpr int kVariedTargets = 64;
constexpr int kVariedCalls = 4096;  // calls per benchmark iteration

// Distinct bodies (each adds its own constant), so no two targets fold into one.
template <int N>
static void varied_target(CpuContext *c) {
    c->SP = (uint16_t)(c->SP + 4);
    c->AX = (uint16_t)(c->AX + N);
}

template <int... N>
static constexpr std::array<FarFn, sizeof...(N)> varied_fns(std::integer_sequence<int, N...>) {
    return {varied_target<N>...};
}

struct VariedTable {
    FarFn fn[kVariedTargets];
    uint16_t seg[kVariedTargets], off[kVariedTargets];
    uint8_t seq[kVariedCalls];
};

static VariedTable varied_table() {
    static constexpr std::array<FarFn, kVariedTargets> fns = varied_fns(std::make_integer_sequence<int, kVariedTargets>());
    VariedTable t{};
    uint32_t x = 12345;
    for (int i = 0; i < kVariedTargets; ++i) {
        t.fn[i] = fns[i];
        t.seg[i] = (uint16_t)(0x0100 + 0x37 * i);
        t.off[i] = (uint16_t)(0x0010 + 0x2C * (i % 13));
    }
    uint8_t order[kVariedTargets];
    for (int i = 0; i < kVariedTargets; ++i) order[i] = (uint8_t)i;
    for (int i = kVariedTargets - 1; i > 0; --i) {
        x = x * 1103515245u + 12345u;
        std::swap(order[i], order[(x >> 16) % (uint32_t)(i + 1)]);
    }
    for (int i = 0; i < kVariedCalls; ++i) t.seq[i] = order[i % kVariedTargets];
    return t;
}

// The context, with the targets and 300 further entries of a program run in
// the far-call table.
static CpuContext varied_context(const VariedTable &t) {
    CpuContext c = bench_context();
    for (int i = 0; i < kVariedTargets; ++i) far_register(t.seg[i], t.off[i], t.fn[i], "f_bench_varied");
    for (int i = 0; i < 300; ++i) far_register((uint16_t)(0x0A00 + 3 * i), (uint16_t)(0x0100 + i), ret_far, "f_bench_filler");
    return c;
}

typedef std::chrono::steady_clock Clock;

static double g_native_varied_s;  // the native pair's seconds per call, 0 until it has run

static double seconds_per_call(const benchmark::State &state, Clock::time_point t0) {
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return state.iterations() > 0 ? seconds / ((double)state.iterations() * kVariedCalls) : 0;
}

static void BM_NativeIndirectVaried(benchmark::State &state) {
    const VariedTable t = varied_table();
    CpuContext c = varied_context(t);
    FarFn fn[kVariedTargets];
    for (int i = 0; i < kVariedTargets; ++i) fn[i] = t.fn[i];
    benchmark::DoNotOptimize(fn);
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kVariedCalls; ++i) {
            c.SP = (uint16_t)(c.SP - 4);
            fn[t.seq[i]](&c);
        }
        benchmark::DoNotOptimize(c.AX);
    }
    g_native_varied_s = seconds_per_call(state, t0);
    state.SetItemsProcessed(state.iterations() * kVariedCalls);
}
BENCHMARK(BM_NativeIndirectVaried);

static void BM_FarCallVaried(benchmark::State &state) {
    const VariedTable t = varied_table();
    CpuContext c = varied_context(t);
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kVariedCalls; ++i) {
            const int k = t.seq[i];
            rt_call_far(&c, nullptr, t.seg[k], t.off[k], 0x0810, 0x0105);
        }
        benchmark::DoNotOptimize(c.AX);
    }
    const double own = seconds_per_call(state, t0);
    if (g_native_varied_s > 0) state.counters["x_native"] = own / g_native_varied_s;
    state.SetItemsProcessed(state.iterations() * kVariedCalls);
}
BENCHMARK(BM_FarCallVaried);
