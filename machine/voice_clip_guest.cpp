// The decoder of voice clips held in DOS memory: the CT-VOICE driver is handed
// the address of the first block. Kept apart from the host decoder so that
// code decoding host files needs no guest memory.
#include <cstdio>

#include "machine/voice_clip.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t kMemSize = 0x100000;  // blocks live in the first MiB
constexpr uint32_t kLastHeader = 0xFFFFB;

uint8_t guest_read8(const VocSource *, size_t pos) { return mem_lin_rd8((uint32_t)pos); }

void guest_copy(const VocSource *, size_t pos, uint8_t *dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = mem_lin_rd8((uint32_t)(pos + i));
}

}  // namespace

uint32_t voc_decode(uint16_t seg, uint16_t off, uint8_t **out_samples, uint32_t *out_rate) {
    uint32_t lin = mem_linear(seg, off);
    if (lin >= kMemSize) {
        std::fprintf(stderr, "do2: voc_decode: invalid addr %04X:%04X (lin %X >= MEM_SIZE)\n", seg, off,
                     lin);
        *out_samples = nullptr;
        *out_rate = VOICE_DEFAULT_RATE;
        return 0;
    }
    VocSource src = {};
    src.end = RAM_SIZE;
    src.header_end = kLastHeader + 4;
    src.data_limit = kMemSize;
    src.cut_to_limit = 0;
    src.max_blocks = VOC_GUEST_MAX_BLOCKS;
    src.grow_extra = 1024;
    src.read8 = guest_read8;
    src.copy = guest_copy;
    return voc_decode_blocks(&src, lin, out_samples, out_rate);
}
