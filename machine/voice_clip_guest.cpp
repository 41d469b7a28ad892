// The decoder of voice clips held in DOS memory: the CT-VOICE driver is handed
// the address of the first block. Kept apart from the host decoder so that
// code decoding host files needs no guest memory.
#include <cstdio>
#include <cstring>

#include "machine/voice_clip.h"
#include "runtime/memory.h"
#include "runtime/runner.h"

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

// The clip files named in this program run: each is named once, whichever of
// its readers meets it first. Kept with the guest side of the clips, since a
// program run is the runner's.
namespace {
enum { VOC_NOTED = 32, VOC_NOTED_NAME = 64 };
char g_voc_noted[VOC_NOTED][VOC_NOTED_NAME];
int g_voc_noted_count;
uint32_t g_voc_noted_run;  // g_program_runs + 1 of the names; 0: none
}  // namespace

bool voc_first_note(const char *name) {
    if (g_voc_noted_run != g_program_runs + 1) {
        g_voc_noted_run = g_program_runs + 1;
        g_voc_noted_count = 0;
    }
    for (int i = 0; i < g_voc_noted_count; ++i)
        if (std::strncmp(g_voc_noted[i], name, VOC_NOTED_NAME - 1) == 0) return false;
    if (g_voc_noted_count == VOC_NOTED) return false;
    std::snprintf(g_voc_noted[g_voc_noted_count++], VOC_NOTED_NAME, "%s", name);
    return true;
}
