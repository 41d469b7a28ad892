// Calls a C-library shim the way translated code does: the C arguments are
// pushed last to first, then a far call goes through the far-call table to
// the shim registered at a library address. The call also checks what every
// shim must leave alone: the flags and the registers that carry no result.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "machine/crt_shim.h"
#include "runtime/call.h"
#include "runtime/insn.h"

namespace crt_test {

constexpr uint16_t kLoadSeg = 0x0800;
constexpr uint16_t kLibSeg = 0x0600;   // relative C-library segment
constexpr uint16_t kShimOff = 0x0100;
constexpr uint16_t kStackSeg = 0x7000;
constexpr uint16_t kCallerCs = 0x0900;
constexpr uint16_t kReturnOff = 0x1234;

inline CpuContext fresh_context(uint16_t sp = 0x8000) {
    CpuContext c;
    std::memset(&c, 0, sizeof c);
    c.SS = kStackSeg;
    c.DS = c.ES = 0x1800;
    c.CS = kCallerCs;
    c.SP = sp;
    c.BX = 0xB0B0;
    c.SI = 0x5151;
    c.DI = 0xD1D1;
    c.BP = 0xBEBE;
    c.CF = c.ZF = c.OF = 1;
    c.PF = c.AF = c.SF = 0;
    c.DF = 1;
    c.IF = 1;
    return c;
}

// Pushes `words` (word 0 ends lowest), far-calls `fn` and returns SP - (SP
// after the pushes): 0 for a shim that leaves its arguments, 8 for one that
// removes two longs.
// Guest bytes the last shim wrote itself (the far call's own pushes not
// counted).
inline uint32_t g_shim_writes;

inline int call_shim(CpuContext &c, FarFn fn, std::initializer_list<uint16_t> words) {
    g_load_seg = kLoadSeg;
    far_reset();
    far_register(kLibSeg, kShimOff, fn, "shim under test");
    const uint16_t *w = words.begin();
    for (size_t i = words.size(); i-- > 0;) push16(&c, w[i]);
    uint16_t sp_args = c.SP;
    CpuContext before = c;
    uint32_t writes = g_mem_writes;
    rt_call_far(&c, nullptr, kLibSeg, kShimOff, kCallerCs, kReturnOff);
    g_shim_writes = g_mem_writes - writes - 4;
    // The return address is where the far call put it, and the frame is intact.
    EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(sp_args - 4)), kReturnOff);
    EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(sp_args - 2)), kCallerCs);
    // The flag group, DF and IF: the context's last eight bytes.
    EXPECT_EQ(0, std::memcmp(cpu_flags(&before), cpu_flags(&c), 8)) << "flags changed";
    EXPECT_EQ(before.BX, c.BX);
    EXPECT_EQ(before.SI, c.SI);
    EXPECT_EQ(before.DI, c.DI);
    EXPECT_EQ(before.BP, c.BP);
    EXPECT_EQ(before.DS, c.DS);
    EXPECT_EQ(before.ES, c.ES);
    EXPECT_EQ(before.SS, c.SS);
    EXPECT_EQ(before.CS, c.CS);
    return (int)(uint16_t)(c.SP - sp_args);
}

inline uint32_t dxax(const CpuContext &c) { return (uint32_t)c.DX << 16 | c.AX; }

}  // namespace crt_test
