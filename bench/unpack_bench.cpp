// Unpack throughput of a 200 KiB program packed with PKLITE (both models) and
// EXEPACK, against a plain memcpy of the same output in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/unpack.h"

// The test packers build the packed programs (bench/CMakeLists.txt compiles
// the support sources the benchmarks use into the benchmark binary).
#include "tests/support/mz_fixture.h"
#include "tests/support/packer_fixture.h"

namespace {

constexpr size_t kImage = 200 * 1024;

// Code-like bytes: short random stretches, runs and repeats of earlier bytes.
MzFixture bench_program() {
    MzFixture mz;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    std::vector<uint8_t> &img = mz.image;
    while (img.size() < kImage) {
        uint32_t kind = next() % 3, n = 1 + next() % 64;
        if (kind == 0) {
            for (uint32_t i = 0; i < n; ++i) img.push_back((uint8_t)next());
        } else if (kind == 1) {
            img.insert(img.end(), n, (uint8_t)next());
        } else if (img.size() > 16) {
            size_t from = img.size() - 1 - next() % std::min<size_t>(img.size() - 1, 8000);
            for (uint32_t i = 0; i < n; ++i) img.push_back(img[from + i]);
        }
    }
    img.resize(kImage);
    img.back() = 0xCB;
    for (uint32_t i = 0; i < 2000; ++i) mz.relocs.push_back({(uint16_t)(next() % 16), (uint16_t)(i * 6)});
    mz.ss = (uint16_t)(kImage / 16);
    mz.sp = 0x800;
    return mz;
}

const std::vector<uint8_t> &packed(int kind) {
    static std::vector<uint8_t> files[3];
    if (files[kind].empty()) {
        std::vector<uint8_t> plain = mz_fixture_build(bench_program());
        if (kind == 2) {
            files[kind] = packer_fixture_exepack(plain);
        } else {
            PkliteFixtureOptions o;
            o.large_model = kind == 1;
            o.extra_compression = kind == 1;
            files[kind] = packer_fixture_pklite(plain, o);
        }
    }
    return files[kind];
}

void BM_Unpack(benchmark::State &state) {
    const std::vector<uint8_t> &in = packed((int)state.range(0));
    size_t produced = 0;
    for (auto _ : state) {
        uint8_t *out = nullptr;
        size_t n = 0;
        if (exe_unpack(in.data(), in.size(), &out, &n) != 0) {
            state.SkipWithError("unpack failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        produced = n;
        free(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)produced);
}
BENCHMARK(BM_Unpack)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"pklite_small0_large1_exepack2"});

// Baseline: copying an output of the same size.
void BM_UnpackBaselineMemcpy(benchmark::State &state) {
    std::vector<uint8_t> src(kImage + 0x2000, 0x5A), dst(src.size());
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)src.size());
}
BENCHMARK(BM_UnpackBaselineMemcpy);

}  // namespace
