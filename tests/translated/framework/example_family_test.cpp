// Worked example of a routine family under the guest harness.
//
// Two fake programs, tpa and tpb, each carry a copy of one routine, fill_row,
// and a stub. The family is written the way every translated family is: a
// copy record, one body, a copy list (fill_row.inc), thunks and registration
// rows generated from the same rows. The tests put the fake programs into the
// registry, register recording fakes ahead of them, call a copy the way the
// guest does and check registers, flags, memory, ports, polls and SP.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_harness.h"
#include "translated/framework/recomp_family.h"

namespace {

// The routine, as the guest has it (offsets from the entry):
//
//   void far fill_row(uint8_t far *dst, uint16_t count, uint8_t colour)
//   +00  55            push bp
//   +01  8B EC         mov  bp, sp
//   +03  C4 7E 06      les  di, [bp+6]
//   +06  8B 4E 0A      mov  cx, [bp+10]
//   +09  8A 46 0C      mov  al, [bp+12]
//   +0C  0B C9         or   cx, cx
//   +0E  74 0A         jz   +1A
//   +10  BA C8 03      mov  dx, 3C8h
//   +13  EE / EF       out  dx, al   (FILL_OUT8)   |   out dx, ax   (FILL_OUT16)
//   +14  26 88 05      mov  es:[di], al
//   +17  47            inc  di
//   +18  E2 FA         loop +14                         ; poll point
//   +1A  8E 06 ww ww   mov  es, [far_seg_word]          ; the far data word in DGROUP
//   +1E  26 A2 ll ll   mov  es:[last_colour], al
//   +22  9A oo oo ss ss call far callee
//   +27  5D            pop  bp
//   +28  CB            retf
enum : uint8_t { FILL_OUT8, FILL_OUT16 };

struct FillRowCopy {
    RecompAt at;
    uint16_t far_seg_word;  // DGROUP offset of the far data segment word
    uint16_t last_colour;   // far offset of the last colour byte
    uint16_t callee_seg, callee_off;
    uint8_t variant;        // the one instruction in which the copies differ
};

void fill_row_body(CpuContext *c, const FillRowCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    c->DI = rt_bp16(c, 6);
    c->ES = rt_bp16(c, 8);
    c->CX = rt_bp16(c, 10);
    set_lo8(c->AX, rt_bp8(c, 12));
    c->CX = or16(fl, c->CX, c->CX);
    if (cc_ne(fl)) {
        c->DX = 0x03C8;
        if (k->variant == FILL_OUT16)
            port_out16(c->DX, c->AX);
        else
            port_out8(c->DX, lo8(c->AX));
        for (;;) {
            mem_wr8(c->ES, c->DI, lo8(c->AX));
            c->DI = inc16(fl, c->DI);
            c->CX = (uint16_t)(c->CX - 1);  // LOOP changes no flag
            if (c->CX == 0) break;
            rt_poll_fl(c, fl, recomp_image(k->at, 0x18));
        }
    }
    c->ES = mem_rd16(c->DS, k->far_seg_word);
    mem_wr8(c->ES, k->last_colour, lo8(c->AX));
    rt_call_far_fl(c, fl, nullptr, k->callee_seg, k->callee_off, recomp_cs(k->at), recomp_off(k->at, 0x27));
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FillRowCopy, fill_row_body, prog, seg, off, __VA_ARGS__)
#include "tests/translated/framework/fill_row.inc"
#undef RECOMP_COPY

struct ExampleStubCopy {
    RecompAt at;
};

void example_stub_body(CpuContext *c, const ExampleStubCopy *k) { rt_untranslated(c, recomp_image(k->at)); }

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ExampleStubCopy, example_stub_body, prog, seg, off, __VA_ARGS__)
#include "tests/translated/framework/example_stubs.inc"
#undef RECOMP_COPY

const RecompRow kExampleRows[] = {
#define RECOMP_COPY RECOMP_ROW
#include "tests/translated/framework/example_stubs.inc"
#include "tests/translated/framework/fill_row.inc"
#undef RECOMP_COPY
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

void recomp_register_tpa() { recomp_register_rows(kExampleRows, "tpa"); }
void recomp_register_tpb() { recomp_register_rows(kExampleRows, "tpb"); }

const RecompProgram kExamplePrograms[] = {
    {"tpa", recomp_register_tpa, 3},
    {"tpb", recomp_register_tpb, 3},
    {nullptr, nullptr, 0},
};

// Far data paragraph that each program's DGROUP word holds.
constexpr uint16_t FAR_DATA = 0x0800 + GH_FAR_SEG;

struct FillCase {
    const char *program;
    uint16_t seg, off;          // the copy's entry
    uint16_t far_seg_word, last_colour, callee_seg, callee_off;
    uint16_t dst, count;
    uint8_t colour, ah;
    int port_writes;            // bytes written to ports: 3C8h, then 3C9h for a word OUT
    uint16_t port_value;        // AL, or AX for a word OUT
    uint8_t zf_after;           // of the last inc di, or of or cx, cx
};

const FillCase kFills[] = {
    {"tpa", 0x0100, 0x0020, 0x0042, 0x0010, 0x0200, 0x0000, 0x0100, 5, 0x2A, 0x77, 1, 0x002A, 0},
    {"tpb", 0x0180, 0x0004, 0x0044, 0x0030, 0x0210, 0x0010, 0x0100, 3, 0x11, 0x22, 2, 0x2211, 0},
    {"tpa", 0x0100, 0x0020, 0x0042, 0x0010, 0x0200, 0x0000, 0x0100, 0, 0x2A, 0x77, 0, 0, 1},
    {"tpa", 0x0100, 0x0020, 0x0042, 0x0010, 0x0200, 0x0000, 0xFFFE, 2, 0x33, 0x00, 1, 0x0033, 1},  // DI wraps to 0
};

TEST(ExampleFamily, FillRowCopiesDoTheirWork) {
    for (const FillCase &fc : kFills) {
        SCOPED_TRACE(testing::Message() << fc.program << " count " << fc.count << " dst " << fc.dst);
        CpuContext c;
        gh_reset(&c);
        g_recomp_registry = kExamplePrograms;
        // 1. fakes first: the callee (a C-library routine here) returns AX 55h
        //    and CF 1; it stands in front of the program's stub at that address.
        int callee = gh_fake(fc.callee_seg, fc.callee_off, "_fmemset", GH_RET_FAR, 0x0055, 1);
        // 2. the program.
        gh_register(fc.program);
        // 3. fixtures: the far data word in DGROUP, a row with guard bytes.
        mem_wr16(c.DS, fc.far_seg_word, FAR_DATA);
        mem_fill_block(FAR_DATA, (uint16_t)(fc.dst - 1), 0xEE, fc.count + 2u);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        c.AX = (uint16_t)(fc.ah << 8);
        c.BP = 0xBEEF;
        // 4. the call as the guest makes it.
        gh_push_args(&c, {fc.dst, FAR_DATA, fc.count, fc.colour});
        gh_far_call(&c, fc.seg, fc.off);

        // Registers and flags: AX from the callee, CF from the callee (read
        // back after the call), ZF from the routine's own last instruction.
        EXPECT_EQ(c.AX, 0x0055);
        EXPECT_EQ(c.CF, 1);
        EXPECT_EQ(c.ZF, fc.zf_after);
        EXPECT_EQ(c.BP, 0xBEEF);
        EXPECT_EQ(c.CX, 0);
        EXPECT_EQ(c.DI, (uint16_t)(fc.dst + fc.count));
        EXPECT_EQ(c.ES, FAR_DATA);
        EXPECT_EQ(c.CS, rt_seg(GH_CALLER_SEG));
        EXPECT_EQ(c.SP, gh_sp_after_args());  // RETF: the arguments stay for the caller
        // Guest memory: the row, its guards, the last colour in far data.
        EXPECT_EQ(mem_rd8(FAR_DATA, (uint16_t)(fc.dst - 1)), 0xEE);
        for (uint16_t i = 0; i < fc.count; ++i) EXPECT_EQ(mem_rd8(FAR_DATA, (uint16_t)(fc.dst + i)), fc.colour);
        EXPECT_EQ(mem_rd8(FAR_DATA, (uint16_t)(fc.dst + fc.count)), 0xEE);
        EXPECT_EQ(mem_rd8(FAR_DATA, fc.last_colour), fc.colour);
        // Ports: the one write in which the copies differ.
        ASSERT_EQ(g_gh_port_count, fc.port_writes);
        for (int i = 0; i < fc.port_writes; ++i) {
            EXPECT_EQ(g_gh_ports[i].port, 0x03C8 + i);
            EXPECT_EQ(g_gh_ports[i].value, (uint8_t)(fc.port_value >> (8 * i)));
        }
        // Polls: one per taken back-edge of the LOOP, at entry + 18h, with
        // the registers current.
        ASSERT_EQ(g_gh_poll_count, fc.count ? fc.count - 1 : 0);
        for (int i = 0; i < g_gh_poll_count; ++i) {
            EXPECT_EQ(g_gh_polls[i].addr, fc.seg * 16u + fc.off + 0x18);
            EXPECT_EQ(g_gh_polls[i].regs.CX, fc.count - 1 - i);
            EXPECT_EQ(g_gh_polls[i].regs.DI, (uint16_t)(fc.dst + 1 + i));
        }
        // The callee: reached through the table with the exact return address.
        ASSERT_EQ(g_gh_call_count, 1);
        const GhCall &call = g_gh_calls[0];
        EXPECT_EQ(call.fake, callee);
        EXPECT_EQ(call.stack[0], fc.off + 0x27);
        EXPECT_EQ(call.stack[1], rt_seg(fc.seg));
        EXPECT_EQ(call.regs.CS, rt_seg(fc.callee_seg));
        EXPECT_EQ(call.regs.CF, 0);  // or cx, cx / inc di leave CF 0
        EXPECT_EQ(gh_arg(call, 0), 0xBEEF);  // the saved BP above the return address
    }
}

// Without a fake in front, the copy's callee is the program's stub: the run
// stops with fault 3 after the routine has done its work up to the call.
TEST(ExampleFamily, CalleeWithoutATranslationStopsAtTheStub) {
    CpuContext c;
    gh_reset(&c);
    g_recomp_registry = kExamplePrograms;
    gh_register("tpb");
    mem_wr16(c.DS, 0x0044, FAR_DATA);
    gh_push_args(&c, {0x0000, FAR_DATA, 1, 0x09});
    EXPECT_EQ(gh_trap_far_call(&c, 0x0180, 0x0004), RT_FAULT_UNTRANSLATED);
    EXPECT_EQ(mem_rd8(FAR_DATA, 0x0000), 0x09);
    EXPECT_EQ(mem_rd8(FAR_DATA, 0x0030), 0x09);
    // The far call into the stub is the newest recent record.
    const RecentCall &r = g_recent[(g_recent_count - 1) % RT_RECENT_SLOTS];
    EXPECT_STREQ(r.name, "f_tpb_0210_0010");
    EXPECT_EQ(r.caller_seg, 0x0180);
    EXPECT_EQ(r.caller_off, 0x0004 + 0x27);
}

// A fresh rig's memory: below GH_PATTERN_FROM (the interrupt table and the
// BIOS data area) and from the VGA window up, as the runtime's reset leaves
// it; between, no byte 0 and none equal to the byte below it, the same bytes
// after every reset whatever the last test wrote, and no guest write counted.
TEST(ExampleFamily, FreshMemoryIsAPatternOutsideTheRuntimesAreas) {
    mem_reset();
    std::vector<uint8_t> runtime(ram, ram + RAM_SIZE);
    CpuContext c;
    gh_reset(&c);
    const uint32_t writes = g_mem_writes;
    const std::vector<uint8_t> first(ram, ram + RAM_SIZE);
    mem_fill_block(0x1000, 0, 0, 0x100);
    gh_reset(&c);
    EXPECT_EQ(g_mem_writes, writes + 0x100u);  // the fill only
    ASSERT_TRUE(std::vector<uint8_t>(ram, ram + RAM_SIZE) == first) << "a reset leaves other bytes";
    for (uint32_t a = 0; a < RAM_SIZE; ++a) {
        if (a < GH_PATTERN_FROM || a >= GH_PATTERN_END) {
            ASSERT_EQ(ram[a], runtime[a]) << std::hex << a;
        } else {
            ASSERT_NE(ram[a], 0) << std::hex << a;
            if (a > GH_PATTERN_FROM) { ASSERT_NE(ram[a], ram[a - 1]) << std::hex << a; }
        }
    }
}

}  // namespace
