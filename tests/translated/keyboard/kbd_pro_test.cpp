// The keyboard module of the third and fourth prologue parts: the installer,
// and the handler with scan codes delivered through IRQ 1 and the code tables
// written into DGROUP.
#include <gtest/gtest.h>

#include "tests/translated/keyboard/kbd_test_support.h"

namespace {

struct PRow {
    const char *prog;
    uint16_t seg, off;
    bool is_handler;
};

#define RECOMP_COPY(prog, seg, off, isr, routine, ...) {#prog, 0x##seg, 0x##off, isr == 1},
const PRow kPCopies[] = {
#include "translated/keyboard/kbd_pro.inc"
};
#undef RECOMP_COPY

// What each program's rows mean, from the tables of the module.
struct PProg {
    const char *prog;
    uint16_t seg, install, handler, dgroup, far_seg;
    uint16_t w_old, w_last, w_f1, w_a, w_b;
    bool esc;  // F11, F12 and Esc act
};

const PProg kProgs[] = {
    {"pro3", 0x0134, 0x000E, 0x00A3, 0x10E2, 0x1081, 0x16AA, 0x16AC, 0x16AE, 0x16B0, 0x16B2, true},
    {"pro4", 0x034C, 0x0000, 0x0095, 0x1301, 0x12A0, 0x16E0, 0x16E2, 0x16E4, 0x16E6, 0x16E8, false},
};

constexpr uint16_t F_LAST = 0x004B, F_A = 0x04E2, F_B = 0x0511, F_OLD = 0x0532, F_F1 = 0x0536;
constexpr uint16_t D_PREV = 0x0718, D_CHAIN = 0x0719, D_CODES_A = 0x071A, D_CODES_B = 0x072A;
constexpr uint16_t RELEASE_SEG = 0x034E, RELEASE_OFF = 0x00BD, EXIT_SEG = 0x0000, EXIT_OFF = 0x1263;

// The code tables of the fixtures: a few real keys and an entry of 80h or more.
const uint8_t kCodesA[16] = {0x48, 0x50, 0x4B, 0x4D, 0x1D, 0x38, 0x39, 0x1C, 0x2C, 0x2D,
                             0x10, 0x11, 0x12, 0xC5, 0x48, 0x1E};
const uint8_t kCodesB[16] = {0x11, 0x1F, 0x1E, 0x20, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
                             0x30, 0x31, 0x32, 0x33, 0x34, 0x35};

int g_release = -1;
int g_release_writes = 0;

void on_release(CpuContext *) { g_release_writes = g_gh_port_count; }

void setup(CpuContext *c, const PProg &p, uint8_t chain) {
    gh_reset(c);
    kt_fakes(p.prog, p.esc ? EXIT_SEG : 0, p.esc ? EXIT_OFF : 0xFFFF);
    g_release = p.esc ? gh_fake(RELEASE_SEG, RELEASE_OFF, "body release", GH_RET_FAR, 0, -1, on_release) : -1;
    gh_fake_shim(kt_module(p.prog)->crt_seg, kt_crt(p.prog, "_fmemset"), "_fmemset");
    gh_register(p.prog);
    const uint16_t ds = rt_seg(p.dgroup), far = rt_seg(p.far_seg);
    for (uint16_t w : {p.w_old, p.w_last, p.w_f1, p.w_a, p.w_b}) mem_wr16(ds, w, far);
    for (int i = 0; i < 16; ++i) {
        mem_wr8(ds, (uint16_t)(D_CODES_A + i), kCodesA[i]);
        mem_wr8(ds, (uint16_t)(D_CODES_B + i), kCodesB[i]);
    }
    mem_wr8(ds, D_PREV, 0);
    mem_wr8(ds, D_CHAIN, chain);
    mem_wr16(far, F_OLD, KT_BIOS_OFF);
    mem_wr16(far, (uint16_t)(F_OLD + 2), KT_BIOS_SEG);
    // The arrays as the installer leaves them, no code before, F1 off.
    for (int i = 0; i < 23; ++i) {
        mem_wr8(far, (uint16_t)(F_A + i), 0);
        mem_wr8(far, (uint16_t)(F_B + i), 0);
    }
    mem_wr8(far, F_LAST, 0);
    mem_wr8(far, F_F1, 0);
    kt_set_vector9(rt_seg(p.seg), p.handler);
    c->SI = 0x5E5E;
    c->DI = 0x6F6F;
    c->BP = 0x7070;
    c->DS = 0x0246;
    c->ES = 0x0357;
}

uint8_t a(const PProg &p, int i) { return mem_rd8(rt_seg(p.far_seg), (uint16_t)(F_A + i)); }
uint8_t b(const PProg &p, int i) { return mem_rd8(rt_seg(p.far_seg), (uint16_t)(F_B + i)); }
void set_a(const PProg &p, int i, uint8_t v) { mem_wr8(rt_seg(p.far_seg), (uint16_t)(F_A + i), v); }
uint8_t f1(const PProg &p) { return mem_rd8(rt_seg(p.far_seg), F_F1); }
uint8_t chain(const PProg &p) { return mem_rd8(rt_seg(p.dgroup), D_CHAIN); }

void expect_kept(const CpuContext &c) {
    EXPECT_EQ(c.SI, 0x5E5E);
    EXPECT_EQ(c.DI, 0x6F6F);
    EXPECT_EQ(c.BP, 0x7070);
    EXPECT_EQ(c.DS, 0x0246);
    EXPECT_EQ(c.ES, 0x0357);
    EXPECT_EQ(c.SP, GH_STACK_TOP);
    EXPECT_EQ(c.IF, 1);
}

TEST(KeyboardPrologue, CopyListAndRegistration) {
    ASSERT_EQ(sizeof kPCopies / sizeof kPCopies[0], 4u);
    for (const PProg &p : kProgs) {
        SCOPED_TRACE(p.prog);
        gh_expect_program_registers(p.prog, p.seg, p.install, 0);
        gh_expect_program_registers(p.prog, p.seg, p.handler, FAR_FLAG_ISR);
    }
    for (const PRow &r : kPCopies) {
        bool found = false;
        for (const PProg &p : kProgs)
            found |= std::strcmp(p.prog, r.prog) == 0 && r.seg == p.seg && r.off == (r.is_handler ? p.handler : p.install);
        EXPECT_TRUE(found) << r.prog << " " << std::hex << r.off;
    }
}

TEST(KeyboardPrologue, InstallerClearsArraysAndHooksVector9) {
    for (const PProg &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        setup(&c, p, 0);
        const uint16_t far = rt_seg(p.far_seg);
        for (int i = -1; i <= 23 + 0x2F + 1; ++i) mem_wr8(far, (uint16_t)(F_A + i), 0x77);
        mem_wr8(far, F_LAST, 0x42);
        mem_wr8(far, F_F1, 1);
        kt_set_vector9(KT_BIOS_SEG, KT_BIOS_OFF);
        mem_wr16(far, F_OLD, 0);
        mem_wr16(far, (uint16_t)(F_OLD + 2), 0);
        c.DS = rt_seg(p.dgroup);
        gh_far_call_c(&c, p.seg, p.install, {});
        for (int i = 0; i < 23; ++i) {
            EXPECT_EQ(a(p, i), 0) << i;
            EXPECT_EQ(b(p, i), 0) << i;
        }
        EXPECT_EQ(mem_rd8(far, (uint16_t)(F_A - 1)), 0x77);
        EXPECT_EQ(mem_rd8(far, (uint16_t)(F_A + 23)), 0x77);  // the gap between the arrays
        EXPECT_EQ(mem_rd8(far, (uint16_t)(F_B + 23)), 0x77);
        EXPECT_EQ(mem_rd8(far, F_LAST), 0x42);
        EXPECT_EQ(f1(p), 1);
        EXPECT_EQ(mem_rd16(far, F_OLD), KT_BIOS_OFF);
        EXPECT_EQ(mem_rd16(far, (uint16_t)(F_OLD + 2)), KT_BIOS_SEG);
        EXPECT_EQ(kt_vector9(), (uint32_t)rt_seg(p.seg) << 16 | p.handler);
    }
}

TEST(KeyboardPrologue, MakeAndBreakCodesDriveBothArrays) {
    struct Step {
        uint8_t code;
        int array, index;  // 0: first array, 1: second
        uint8_t value;
    };
    const Step steps[] = {
        {0x50, 0, 1, 1}, {0x1F, 1, 1, 1}, {0xD0, 0, 1, 0}, {0x9F, 1, 1, 0},
        {0x35, 1, 15, 1}, {0xB5, 1, 15, 0}, {0x1D, 0, 4, 1}, {0x9D, 0, 4, 0},
    };
    for (const PProg &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        setup(&c, p, 0);
        for (const Step &s : steps) {
            SCOPED_TRACE(testing::Message() << std::hex << int(s.code));
            kt_deliver(&c, s.code);
            EXPECT_EQ(s.array == 0 ? a(p, s.index) : b(p, s.index), s.value);
            EXPECT_EQ(mem_rd8(rt_seg(p.far_seg), F_LAST), s.code);
            EXPECT_EQ(mem_rd8(rt_seg(p.dgroup), D_PREV), s.code);
            expect_kept(c);
        }
        EXPECT_EQ(kt_eois(), 8);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 0);
    }
}

TEST(KeyboardPrologue, RepeatsChangeNothingAndAreAcknowledged) {
    for (const PProg &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        setup(&c, p, 1);  // passing on: a fresh code goes to the BIOS handler
        kt_deliver(&c, 0x3B);
        EXPECT_EQ(f1(p), 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 1);
        EXPECT_EQ(kt_eois(), 0);
        set_a(p, 16, 0x55);  // a summary byte that a fresh code would rewrite
        for (int n = 0; n < 3; ++n) kt_deliver(&c, 0x3B);
        EXPECT_EQ(f1(p), 1);
        EXPECT_EQ(a(p, 16), 0x55);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 1);
        EXPECT_EQ(kt_eois(), 3);
        kt_deliver(&c, 0xBB);  // the F1 break is fresh again and reaches the tables
        EXPECT_EQ(a(p, 16), 1);
        kt_deliver(&c, 0x3B);
        EXPECT_EQ(f1(p), 0);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 3);
        EXPECT_EQ(kt_eois(), 3);
        expect_kept(c);
    }
}

TEST(KeyboardPrologue, TableRules) {
    const PProg &p = kProgs[1];
    CpuContext c;
    setup(&c, p, 0);
    // 48h stands at index 0 and 14 of the first table: only index 0 is set.
    kt_deliver(&c, 0x48);
    EXPECT_EQ(a(p, 0), 1);
    EXPECT_EQ(a(p, 14), 0);
    // 11h stands at index 11 of the first and index 0 of the second: the
    // lowest index wins, across the tables.
    kt_deliver(&c, 0x11);
    EXPECT_EQ(b(p, 0), 1);
    EXPECT_EQ(a(p, 11), 0);
    // 1Eh stands at index 15 of the first and index 2 of the second.
    kt_deliver(&c, 0x1E);
    EXPECT_EQ(b(p, 2), 1);
    EXPECT_EQ(a(p, 15), 0);
    // An entry of 80h or more: set by its make code, never cleared.
    kt_deliver(&c, 0xC5);
    EXPECT_EQ(a(p, 13), 1);
    kt_deliver(&c, 0x45);
    EXPECT_EQ(a(p, 13), 1);
    // E0h is an ordinary code: recorded, searched, made the previous code, so
    // an extended key's repeats are never repeats.
    kt_deliver(&c, 0xE0);
    kt_deliver(&c, 0xC8);
    EXPECT_EQ(a(p, 0), 0);
    kt_deliver(&c, 0xE0);
    kt_deliver(&c, 0x48);
    kt_deliver(&c, 0xE0);
    kt_deliver(&c, 0x48);
    EXPECT_EQ(a(p, 0), 1);
    EXPECT_EQ(mem_rd8(rt_seg(p.dgroup), D_PREV), 0x48);
    EXPECT_EQ(kt_eois(), 11);
}

TEST(KeyboardPrologue, SummaryBytesAndLeftShift) {
    struct Case {
        uint8_t code;
        uint8_t a16, a17, b16, b17, a18;
    };
    const Case cases[] = {
        {0x10, 1, 1, 1, 1, 0},  // nothing held in 0-9
        {0x48, 0, 1, 1, 1, 0},  // first array index 0
        {0x4D, 0, 1, 1, 1, 0},  // index 3
        {0x38, 0, 0, 1, 1, 0},  // index 5
        {0x2D, 0, 0, 1, 1, 0},  // index 9
        {0x20, 0, 0, 0, 1, 0},  // second array index 3
        {0x27, 0, 0, 0, 0, 0},  // second array index 9
        {0x2A, 0, 0, 0, 0, 1},  // left Shift
        {0xAA, 0, 0, 0, 0, 1},  // its break keeps byte 18
        {0xC8, 0, 0, 0, 0, 1},
        {0xCD, 1, 0, 0, 0, 1},
        {0xB8, 1, 0, 0, 0, 1},
        {0xAD, 1, 1, 0, 0, 1},
        {0xA0, 1, 1, 1, 0, 1},
        {0xA7, 1, 1, 1, 1, 1},
    };
    for (const PProg &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        setup(&c, p, 0);
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << int(k.code));
            kt_deliver(&c, k.code);
            EXPECT_EQ(a(p, 16), k.a16);
            EXPECT_EQ(a(p, 17), k.a17);
            EXPECT_EQ(b(p, 16), k.b16);
            EXPECT_EQ(b(p, 17), k.b17);
            EXPECT_EQ(a(p, 18), k.a18);
            EXPECT_EQ(b(p, 18), 0);
            for (int i = 19; i < 23; ++i) EXPECT_EQ(a(p, i) | b(p, i), 0);
        }
    }
}

TEST(KeyboardPrologue, PassingOnAgainstAcknowledging) {
    for (const PProg &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        setup(&c, p, 1);
        kt_deliver(&c, 0x48);
        EXPECT_EQ(kt_calls_of(g_kt.chain), 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 1);
        EXPECT_EQ(kt_eois(), 0);
        expect_kept(c);
        // F11 switches passing on off in the third part; its own interrupt
        // is acknowledged by the handler. F12 switches it on, and its own
        // interrupt is already passed on.
        kt_deliver(&c, 0x57);
        EXPECT_EQ(chain(p), p.esc ? 0 : 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), p.esc ? 1 : 2);
        EXPECT_EQ(kt_eois(), p.esc ? 1 : 0);
        kt_deliver(&c, 0x10);
        EXPECT_EQ(kt_calls_of(g_kt.bios), p.esc ? 1 : 3);
        mem_wr8(rt_seg(p.dgroup), D_CHAIN, 0);
        kt_deliver(&c, 0x58);
        EXPECT_EQ(chain(p), p.esc ? 1 : 0);
        EXPECT_EQ(kt_calls_of(g_kt.bios), p.esc ? 2 : 3);
        expect_kept(c);
    }
}

TEST(KeyboardPrologue, EscEndsTheThirdPartFromTheInterrupt) {
    for (const PProg &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        setup(&c, p, 0);
        g_release_writes = -1;
        kt_deliver(&c, 0x01);
        if (!p.esc) {
            EXPECT_EQ(mem_rd8(rt_seg(p.far_seg), F_LAST), 0x01);
            EXPECT_EQ(kt_eois(), 1);
            continue;
        }
        // _disable, the end of interrupt through outp, _enable, the release,
        // the exit routine: in this order.
        int order[5] = {-1, -1, -1, -1, -1};
        const int want[5] = {g_kt.disable, g_kt.outp, g_kt.enable, g_release, g_kt.exit};
        int n = 0;
        for (int i = 0; i < g_gh_call_count && n < 5; ++i)
            for (int w = 0; w < 5; ++w)
                if (g_gh_calls[i].fake == want[w]) order[n++] = w;
        for (int w = 0; w < 5; ++w) EXPECT_EQ(order[w], w);
        for (int i = 0; i < g_gh_call_count; ++i) {
            const GhCall &call = g_gh_calls[i];
            if (call.fake == g_kt.outp) {
                EXPECT_EQ(gh_arg(call, 0), 0x20);
                EXPECT_EQ(gh_arg(call, 1), 0x20);
            }
            if (call.fake == g_release || call.fake == g_kt.exit) {
                EXPECT_EQ(call.stack[1], rt_seg(p.seg));
                EXPECT_EQ(call.regs.IF, 1);
            }
        }
        EXPECT_EQ(g_release_writes, 1);  // the end of interrupt was out first
        EXPECT_EQ(g_kt_exit.calls, 1);
        EXPECT_EQ(g_kt_exit.if_flag, 1);
    }
}

}  // namespace
