// The sprintf engine's format parsing on any format text and argument words:
// it must stay inside its buffers, write at most 2047 characters plus the
// terminating NUL, and never touch guest memory outside the destination.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/crt_format.h"
#include "runtime/memory.h"

namespace {

constexpr uint16_t kFmtSeg = 0x1000;
constexpr uint16_t kArgSeg = 0x2000;  // argument words, far pointers lead anywhere
constexpr uint16_t kDestSeg = 0x3000;
constexpr uint8_t kFill = 0xA5;
constexpr uint32_t kWindow = 4096;

}  // namespace

// Input: the first byte splits the rest into a format text (up to the split)
// and argument words (after it).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    size_t split = 1 + (size_t)data[0] * (size - 1) / 255;
    // A format is read up to 511 characters, and 511 characters take at most
    // 1022 argument bytes; the destination gets 2048 bytes and a margin.
    for (uint32_t i = 0; i < kWindow; ++i) {
        ram[mem_linear(kFmtSeg, (uint16_t)i)] = 0;
        ram[mem_linear(kArgSeg, (uint16_t)i)] = 0;
        ram[mem_linear(kDestSeg, (uint16_t)i)] = kFill;
    }
    for (size_t i = 1; i < split && i - 1 < kWindow - 1; ++i) ram[mem_linear(kFmtSeg, (uint16_t)(i - 1))] = data[i];
    for (size_t i = split; i < size && i - split < kWindow; ++i)
        ram[mem_linear(kArgSeg, (uint16_t)(i - split))] = data[i];

    int n = crt_sprintf(kDestSeg, 0, kFmtSeg, 0, kArgSeg, 0);
    if (n < 0 || n > CRT_OUTPUT_MAX - 1) std::abort();
    if (ram[mem_linear(kDestSeg, (uint16_t)n)] != 0) std::abort();
    for (uint32_t i = (uint32_t)n + 1; i < kWindow; ++i)
        if (ram[mem_linear(kDestSeg, (uint16_t)i)] != kFill) std::abort();
    return 0;
}
