// Every guest CALL passes through the call routines: a near call against a
// plain native call through a pointer, and a far call with its table lookup,
// recent record and shadow frame. Compare the three in one run.
#include <benchmark/benchmark.h>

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
