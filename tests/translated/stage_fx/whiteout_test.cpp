// The stage-end whiteout step of every program that carries it, through the
// real _fmemset and the program's own DAC range writer onto the emulated DAC.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "machine/crt_shim.h"
#include "machine/vga.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"

namespace {

struct White {
    const char *prog;
    uint16_t seg, off, level_word, level, palette_word, palette, crt_seg, fmemset, dac_seg, dac_off, step;
};
const White kWhite[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/whiteout.inc"
#undef RECOMP_COPY
};

constexpr uint16_t FAR = 0x2400, PAL = 0x2800;  // relative paragraphs: far data, the stage palette's block
constexpr uint8_t OLD_DAC = 0x15;

// The stage palette: component 3i + k holds (i + 7k) mod 64, and colour 5
// holds 255 in its red.
uint8_t stage_byte(int at) { return at == 15 ? 255 : (uint8_t)((at / 3 + 7 * (at % 3)) % 64); }

const White *g_white;
int g_fill;
void fakes() { g_fill = gh_fake_shim(g_white->crt_seg, g_white->fmemset, "_fmemset"); }

void setup(CpuContext *c, const White &k, uint8_t level) {
    g_white = &k;
    gh_reset(c);
    fakes();
    const ModuleInfo *m = do2_module_find(k.prog);
    ASSERT_NE(m, nullptr);
    crt_register_shims(m->shims, m->crt_seg);  // the DAC writer's outp
    gh_register(k.prog);
    mem_wr16(c->DS, k.level_word, rt_seg(FAR));
    mem_wr16(c->DS, k.palette_word, rt_seg(FAR));
    mem_wr8(rt_seg(FAR), k.level, level);
    mem_wr16(rt_seg(FAR), k.palette, 0x0010);
    mem_wr16(rt_seg(FAR), k.palette + 2, rt_seg(PAL));
    for (int i = 0; i < 768; ++i) mem_wr8(rt_seg(PAL), (uint16_t)(0x10 + i), stage_byte(i));
    std::memset(g_vga.palette, OLD_DAC, sizeof g_vga.palette);
}

void call(CpuContext *c, const White &k, int16_t first, int16_t last) {
    c->SI = 0x1111;
    c->DI = 0x2222;
    gh_push_args(c, {(uint16_t)first, (uint16_t)last});
    gh_far_call(c, k.seg, k.off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->SI, 0x1111);
    EXPECT_EQ(c->DI, 0x2222);
}

// The copy's _fmemset is one of its program's two, the higher.
TEST(Whiteout, EveryCopyAtItsKeyWithItsFill) {
    for (const White &k : kWhite) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        gh_reset(&c);
        gh_register(k.prog);
        gh_expect_registered(k.prog, k.seg, k.off);
        const ModuleInfo *m = do2_module_find(k.prog);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->crt_seg, k.crt_seg);
        uint16_t highest = 0;
        for (const ShimRef *s = m->shims; s->name; ++s)
            if (!std::strcmp(s->name, "_fmemset") && s->offset > highest) highest = s->offset;
        EXPECT_EQ(highest, k.fmemset);
        EXPECT_EQ(k.step, std::strcmp(k.prog, "st5") ? 1 : 10);
    }
}

// One step from level 62 over the whole range: every component is
// max(63, c) on the DAC, the working palette unchanged, the level 63.
TEST(Whiteout, OneStepShowsTheLargerOfLevelAndComponent) {
    for (const White &k : kWhite) {
        for (uint8_t from : {0, 30, 62}) {
            SCOPED_TRACE(std::string(k.prog) + " from " + std::to_string(from));
            CpuContext c;
            setup(&c, k, from);
            call(&c, k, 0, 255);
            const int level = from + k.step > 63 ? 63 : from + k.step;
            EXPECT_EQ(mem_rd8(rt_seg(FAR), k.level), level);
            for (int i = 0; i < 768; ++i) {
                const int s = stage_byte(i);
                const int want = (s > level ? s : level) & 63;  // the DAC keeps six bits
                ASSERT_EQ(g_vga.palette[i / 3][i % 3], want) << i;
                ASSERT_EQ(mem_rd8(rt_seg(PAL), (uint16_t)(0x10 + i)), s);
            }
            ASSERT_EQ(g_gh_call_count, 1);
            EXPECT_EQ(gh_arg(g_gh_calls[0], 1), c.SS);
            EXPECT_EQ(gh_arg(g_gh_calls[0], 3), 768);
        }
    }
}

// Level 63 (or above) changes nothing: no fill, no DAC traffic, no write.
TEST(Whiteout, AtWhiteNothingHappens) {
    for (const White &k : kWhite) {
        for (uint8_t from : {63, 200}) {
            SCOPED_TRACE(k.prog);
            CpuContext c;
            setup(&c, k, from);
            const uint32_t writes = g_mem_writes;
            call(&c, k, 0, 255);
            EXPECT_EQ(g_gh_call_count, 0);
            EXPECT_EQ(g_gh_port_count, 0);
            EXPECT_EQ(mem_rd8(rt_seg(FAR), k.level), from);
            // Only the two arguments, the call's return address and the frame's pushes.
            EXPECT_EQ(g_mem_writes - writes, 4u + 4u + 6u);
        }
    }
}

// A part of the range: colours outside it keep their DAC values; first >
// last still raises the level and writes only the index; first = last one
// colour. st5's steps reach white in seven calls.
TEST(Whiteout, RangesAndTheFifthStageSteps) {
    for (const White &k : kWhite) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        setup(&c, k, 0);
        call(&c, k, 0, 191);
        EXPECT_EQ(g_vga.palette[191][0], stage_byte(573) > k.step ? stage_byte(573) : k.step);
        EXPECT_EQ(g_vga.palette[192][0], OLD_DAC);
        setup(&c, k, 0);
        call(&c, k, 9, 8);
        EXPECT_EQ(mem_rd8(rt_seg(FAR), k.level), k.step);
        ASSERT_EQ(g_gh_port_count, 1);
        EXPECT_EQ(g_gh_ports[0].port, 0x3C8);
        EXPECT_EQ(g_gh_ports[0].value, 9);
        setup(&c, k, 0);
        call(&c, k, 4, 4);
        EXPECT_EQ(g_gh_port_count, 4);
        EXPECT_EQ(g_vga.palette[3][0], OLD_DAC);
        EXPECT_EQ(g_vga.palette[5][0], OLD_DAC);
        setup(&c, k, 0);
        int calls = 0;
        while (mem_rd8(rt_seg(FAR), k.level) < 63 && calls < 100) {
            call(&c, k, 0, 255);
            ++calls;
        }
        EXPECT_EQ(calls, k.step == 10 ? 7 : 63);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(g_vga.palette[i][1], 63) << i;
    }
}

}  // namespace
