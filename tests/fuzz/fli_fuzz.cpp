// libFuzzer target of the FLI chunk decoders: the first input byte picks the
// BRUN or the LC decoder (and the BRUN row count, 1-200), the rest is the
// chunk data, decoded by the translated routine through a far call into a
// destination segment. Whatever the data says, the decoder returns with the
// stack balanced and writes nothing outside the destination segment and the
// stack.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/far.h"
#include "runtime/memory.h"
#include "translated/framework/recomp_decls.h"

namespace {

// Segments relative to the load segment 0800h.
constexpr uint16_t LOAD = 0x0800;
constexpr uint16_t STACK_SEG = 0x1000, SRC_SEG = 0x5000, DEST_SEG = 0x3000;
constexpr uint16_t STACK_TOP = 0xF000;
constexpr uint8_t FILL = 0xA5;

// The guard: the 64 KiB on either side of the destination segment.
constexpr uint32_t kGuard[][2] = {
    {(LOAD + DEST_SEG - 0x1000) * 16u, (LOAD + DEST_SEG) * 16u},
    {(LOAD + DEST_SEG + 0x1000) * 16u, (LOAD + DEST_SEG + 0x2000) * 16u},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 0xFF00) return 0;
    mem_reset();
    far_reset();
    g_load_seg = LOAD;
    rt_poll_fn = nullptr;
    rt_poll_countdown = rt_poll_interval;
    recomp_register_pro3();
    for (const auto &g : kGuard) std::memset(ram + g[0], FILL, g[1] - g[0]);
    const uint16_t src = rt_seg(SRC_SEG), dest = rt_seg(DEST_SEG);
    mem_write_block(src, 0, data + 1, size - 1);

    CpuContext c = {};
    c.SS = c.DS = c.ES = rt_seg(STACK_SEG);
    c.SP = STACK_TOP;
    const bool brun = data[0] & 0x80;
    if (brun) push16(&c, (uint16_t)(data[0] % 200 + 1));
    push16(&c, dest);
    push16(&c, 0x0000);
    push16(&c, src);
    push16(&c, 0x0000);
    const uint16_t sp = c.SP;
    if (brun)
        rt_call_far(&c, nullptr, 0x0643, 0x000A, rt_seg(0x0010), 0x0123);
    else
        rt_call_far(&c, nullptr, 0x0648, 0x0000, rt_seg(0x0010), 0x0123);
    if (c.SP != sp) std::abort();
    for (const auto &g : kGuard)
        for (uint32_t a = g[0]; a < g[1]; ++a)
            if (ram[a] != FILL) std::abort();
    return 0;
}
