// The int 09h handler of the older code base (jex2b, pro1, pro2, pwd, st1):
// the key word from scan-code sequences, the key-down bit, Insert, the pad
// switch, the program keys that end the program after an early end of
// interrupt, the closing _disable / outp / _enable, and the poll points.
#include <gtest/gtest.h>

#include "tests/translated/keyboard/kbd_figures.h"
#include "tests/translated/keyboard/kbd_test_support.h"

namespace {

struct ORow {
    const char *prog;
    KbdOldHandlerCopy k;
};

// The handler of every program of the older code base, as the figures give it.
#define KT_ROW(prog, seg, o_install, o_remove, o_handler, crt_seg, getvect, setvect, inp, disable, outp, enable, dgroup, \
               old_word, old_int09, bits_word, key_bits, last_word, last_code, pad_word, pad, insert, exit_seg, exit_off, \
               build)                                                                                                   \
    {#prog, {{0x##seg, 0x##o_handler}, dgroup, crt_seg, inp, disable, outp, enable, bits_word, key_bits, last_word,     \
             last_code, pad_word, pad, insert, exit_seg, exit_off, build}},
const ORow kORows[] = {KBD_FILE_OLD_FIGURES(KT_ROW)};
#undef KT_ROW

const ORow &orow(const char *prog) {
    for (const ORow &r : kORows)
        if (std::strcmp(r.prog, prog) == 0) return r;
    ADD_FAILURE() << prog;
    return kORows[0];
}

struct OExpect {
    const char *prog;
    uint16_t seg, off;
    uint32_t poll;
    uint16_t early, closing;          // returns of the early and the closing _disable
    uint16_t exit_seg, exit_off, exit_ret;
    uint8_t exit_key;                 // the code that ends it (with left Shift for a function key)
    bool pad, insert;
};

const OExpect kOExpect[] = {
    {"jex2b", 0x0000, 0x0133, 0x04C3, 0x0643, 0x0662, 0x033E, 0x0144, 0x065D, 0x44, true, true},
    {"pro1", 0x0231, 0x0137, 0x27D7, 0, 0x0619, 0, 0, 0, 0, true, true},
    {"pro2", 0x0218, 0x0139, 0x2649, 0x05F1, 0x0610, 0x00A6, 0x0212, 0x060B, 0x01, false, true},
    {"pwd", 0x0307, 0x0147, 0x3587, 0x0647, 0x0666, 0x0000, 0x05D3, 0x0661, 0x43, false, false},
    {"st1", 0x0041, 0x0135, 0x08D5, 0x0645, 0x0664, 0x0000, 0x013A, 0x065F, 0x44, true, true},
};

const OExpect &oexpect(const char *prog) {
    for (const OExpect &e : kOExpect)
        if (std::strcmp(e.prog, prog) == 0) return e;
    ADD_FAILURE() << prog;
    return kOExpect[0];
}

constexpr uint16_t R_AX = 0x1A1A, R_BX = 0x2B2B, R_CX = 0x3C3C, R_DX = 0x4D4D, R_SI = 0x5E5E, R_DI = 0x6F6F,
                   R_BP = 0x7070, R_DS = 0x0246, R_ES = 0x0357;

void setup(CpuContext *c, const ORow &r) {
    const OExpect &e = oexpect(r.prog);
    gh_reset(c);
    kt_fakes(r.prog, e.exit_seg, e.exit_off ? e.exit_off : 0xFFFF);
    gh_register(r.prog);
    const uint16_t ds = rt_seg(r.k.dgroup);
    mem_wr16(ds, r.k.bits_word, KT_FAR);
    mem_wr16(ds, r.k.last_word, KT_FAR);
    if (r.k.pad_word) mem_wr16(ds, r.k.pad_word, KT_FAR);
    // No key down, no code before, the pad off.
    mem_wr16(KT_FAR, r.k.key_bits, 0);
    mem_wr8(KT_FAR, r.k.last_code, 0);
    if (r.k.pad_word) mem_wr8(KT_FAR, r.k.pad, 0);
    kt_set_vector9(rt_seg(r.k.at.seg), r.k.at.off);
    c->AX = R_AX;
    c->BX = R_BX;
    c->CX = R_CX;
    c->DX = R_DX;
    c->SI = R_SI;
    c->DI = R_DI;
    c->BP = R_BP;
    c->DS = R_DS;
    c->ES = R_ES;
    c->ZF = 1;
    c->OF = 1;
}

uint16_t bits(const ORow &r) { return mem_rd16(KT_FAR, r.k.key_bits); }
void set_bits(const ORow &r, uint16_t v) { mem_wr16(KT_FAR, r.k.key_bits, v); }

void expect_restored(const CpuContext &c) {
    EXPECT_EQ(c.AX, R_AX);
    EXPECT_EQ(c.BX, R_BX);
    EXPECT_EQ(c.CX, R_CX);
    EXPECT_EQ(c.DX, R_DX);
    EXPECT_EQ(c.SI, R_SI);
    EXPECT_EQ(c.DI, R_DI);
    EXPECT_EQ(c.BP, R_BP);
    EXPECT_EQ(c.DS, R_DS);
    EXPECT_EQ(c.ES, R_ES);
    EXPECT_EQ(c.SP, GH_STACK_TOP);
    EXPECT_EQ(c.IF, 1);
    EXPECT_EQ(c.ZF, 0);
    EXPECT_EQ(c.OF, 0);
}

struct BitCase {
    uint16_t before;
    uint8_t code;
    uint16_t after;
};

// Every case of the dispatch, with the key-down bit of its code.
const BitCase kBitCases[] = {
    {0x0000, 0x1D, 0x1410}, {0x1410, 0x9D, 0x0000}, {0x0010, 0x9D, 0x0010},  // Ctrl break without Ctrl held
    {0x0000, 0x38, 0x1820}, {0x1820, 0xB8, 0x0000}, {0x0020, 0xB8, 0x0020},  // Alt break without Alt held
    {0x0000, 0x2A, 0x1100}, {0x1100, 0xAA, 0x0000}, {0x0000, 0x36, 0x1200}, {0x1200, 0xB6, 0x0000},
    {0x0000, 0x47, 0x1005}, {0x1005, 0xC7, 0x0000}, {0x0000, 0x48, 0x1004}, {0x1004, 0xC8, 0x0000},
    {0x0000, 0x49, 0x1006}, {0x1006, 0xC9, 0x0000}, {0x0000, 0x4B, 0x1001}, {0x1001, 0xCB, 0x0000},
    {0x0000, 0x4D, 0x1002}, {0x1002, 0xCD, 0x0000}, {0x0000, 0x4F, 0x1009}, {0x1009, 0xCF, 0x0000},
    {0x0000, 0x50, 0x1008}, {0x1008, 0xD0, 0x0000}, {0x0000, 0x51, 0x100A}, {0x100A, 0xD1, 0x0000},
    {0x1005, 0xC8, 0x0001},                          // Home then Up break: left stays
    {0x1005, 0x47, 0x1005},                          // a repeat sets the same bits again
    {0xE0C0, 0x4C, 0xF0C0}, {0xF0C0, 0xCC, 0xE0C0},  // keypad 5: only the key-down bit; 6, 7, 13-15 kept
    {0x0000, 0x80, 0x1000}, {0x1000, 0x81, 0x0000}, {0x1004, 0xE0, 0x0004},
};

TEST(KeyboardHandlerOld, KeyWordFromScanCodes) {
    for (const ORow &r : kORows) {
        SCOPED_TRACE(r.prog);
        for (const BitCase &k : kBitCases) {
            SCOPED_TRACE(testing::Message() << std::hex << k.before << " " << int(k.code));
            CpuContext c;
            setup(&c, r);
            set_bits(r, k.before);
            kt_deliver(&c, k.code);
            EXPECT_EQ(bits(r), k.after);
            EXPECT_EQ(mem_rd8(KT_FAR, r.k.last_code), k.code);
            expect_restored(c);
        }
    }
}

// A grey arrow (E0h 48h) acts as the keypad arrow.
TEST(KeyboardHandlerOld, ExtendedPrefixHasNoMeaning) {
    const ORow &r = orow("jex2b");
    CpuContext c;
    setup(&c, r);
    for (uint8_t code : {0xE0, 0x48, 0xE0, 0x1D, 0xE0, 0x2A}) kt_deliver(&c, code);
    EXPECT_EQ(bits(r), 0x1514);
    kt_deliver(&c, 0xE0);
    EXPECT_EQ(bits(r), 0x0514);
    kt_deliver(&c, 0xC8);
    EXPECT_EQ(bits(r), 0x0510);
}

TEST(KeyboardHandlerOld, InsertByte) {
    for (const ORow &r : kORows) {
        SCOPED_TRACE(r.prog);
        const OExpect &e = oexpect(r.prog);
        CpuContext c;
        setup(&c, r);
        const uint16_t ds = rt_seg(r.k.dgroup);
        if (e.insert) mem_wr8(ds, r.k.insert, 0x55);
        kt_deliver(&c, 0x52);
        EXPECT_EQ(bits(r), 0x1000);
        if (e.insert) {
            EXPECT_EQ(mem_rd8(ds, r.k.insert), 1);
        }
        kt_deliver(&c, 0xD2);
        EXPECT_EQ(bits(r), 0x0000);
        if (e.insert) {
            EXPECT_EQ(mem_rd8(ds, r.k.insert), 0);
        }
        EXPECT_EQ(mem_rd8(KT_FAR, r.k.last_code), 0xD2);
    }
}

TEST(KeyboardHandlerOld, PadSwitch) {
    for (const ORow &r : kORows) {
        SCOPED_TRACE(r.prog);
        const OExpect &e = oexpect(r.prog);
        CpuContext c;
        setup(&c, r);
        if (!e.pad) {
            kt_deliver(&c, 0x3C);
            EXPECT_EQ(bits(r), 0x1000);
            continue;
        }
        const uint16_t at = r.k.pad;
        kt_deliver(&c, 0x3C);
        EXPECT_EQ(mem_rd8(KT_FAR, at), 1);
        kt_deliver(&c, 0x3C);
        EXPECT_EQ(mem_rd8(KT_FAR, at), 1);
        kt_deliver(&c, 0xBC);
        EXPECT_EQ(mem_rd8(KT_FAR, at), 1);
        EXPECT_EQ(bits(r), 0x0000);
        kt_deliver(&c, 0x3D);
        EXPECT_EQ(mem_rd8(KT_FAR, at), 0);
        EXPECT_EQ(bits(r), 0x1000);
        EXPECT_EQ(g_kt_exit.calls, 0);
    }
}

// The closing end of interrupt: _disable, outp(20h, 20h), _enable, with the
// exact returns; never passed on to g_old_int09.
TEST(KeyboardHandlerOld, ClosingEndOfInterrupt) {
    for (const ORow &r : kORows) {
        SCOPED_TRACE(r.prog);
        const OExpect &e = oexpect(r.prog);
        CpuContext c;
        setup(&c, r);
        EXPECT_STREQ(kt_crt_name(r.prog, r.k.inp), "inp");
        EXPECT_STREQ(kt_crt_name(r.prog, r.k.disable), "_disable");
        EXPECT_STREQ(kt_crt_name(r.prog, r.k.outp), "outp");
        EXPECT_STREQ(kt_crt_name(r.prog, r.k.enable), "_enable");
        EXPECT_EQ(r.k.dgroup, kt_module(r.prog)->dgroup);
        EXPECT_EQ(r.k.crt_seg, kt_module(r.prog)->crt_seg);
        uint32_t flags = 0;
        ASSERT_NE(far_lookup_ex(rt_seg(e.seg), e.off, &flags, nullptr), nullptr);
        EXPECT_EQ(flags, FAR_FLAG_ISR);
        kt_deliver(&c, 0x10);
        ASSERT_EQ(g_gh_call_count, 4);
        const int order[4] = {g_kt.inp, g_kt.disable, g_kt.outp, g_kt.enable};
        const uint16_t rets[4] = {(uint16_t)(e.off + 0x1F), e.closing, (uint16_t)(e.closing + 0x0D),
                                  (uint16_t)(e.closing + 0x15)};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g_gh_calls[i].fake, order[i]) << i;
            EXPECT_EQ(g_gh_calls[i].stack[0], rets[i]) << i;
            EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(e.seg)) << i;
        }
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0x60);
        EXPECT_EQ(gh_arg(g_gh_calls[2], 0), 0x20);
        EXPECT_EQ(gh_arg(g_gh_calls[2], 1), 0x20);
        EXPECT_EQ(g_gh_calls[2].regs.IF, 0);  // the command goes out masked
        ASSERT_EQ(g_gh_port_count, 1);
        EXPECT_EQ(g_gh_ports[0].port, 0x20);
        EXPECT_EQ(g_gh_ports[0].value, 0x20);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 0);
        expect_restored(c);
    }
}

// The keys that end a program: Esc in pro2, the shortcut (left Shift held,
// then the function key) in jex2b, pwd and st1. The exit routine is called
// after the early _disable, outp and _enable, with the key word updated.
TEST(KeyboardHandlerOld, ProgramKeysEndTheProgram) {
    for (const ORow &r : kORows) {
        SCOPED_TRACE(r.prog);
        const OExpect &e = oexpect(r.prog);
        CpuContext c;
        setup(&c, r);
        const bool fkey = e.exit_key >= 0x3B;
        // Without the modifier (or, for Esc, its break code) nothing ends.
        kt_deliver(&c, fkey ? e.exit_key : 0x81);
        EXPECT_EQ(g_kt_exit.calls, 0);
        // The other program's shortcut key does nothing here.
        kt_deliver(&c, 0x2A);
        kt_deliver(&c, e.exit_key == 0x44 ? 0x43 : 0x44);
        EXPECT_EQ(g_kt_exit.calls, 0);
        if (!e.exit_off) {
            kt_deliver(&c, 0x01);
            kt_deliver(&c, 0x44);
            kt_deliver(&c, 0x43);
            EXPECT_EQ(g_kt_exit.calls, 0);
            continue;
        }
        g_gh_call_count = 0;
        g_gh_port_count = 0;
        kt_deliver(&c, e.exit_key);
        ASSERT_EQ(g_kt_exit.calls, 1);
        EXPECT_EQ(g_kt_exit.port_writes, 1);
        EXPECT_EQ(g_kt_exit.if_flag, 1);
        EXPECT_EQ(bits(r), 0x1100);  // left Shift held, key down
        ASSERT_EQ(g_gh_call_count, 8);
        const int order[5] = {g_kt.inp, g_kt.disable, g_kt.outp, g_kt.enable, g_kt.exit};
        const uint16_t rets[5] = {(uint16_t)(e.off + 0x1F), e.early, (uint16_t)(e.early + 0x0D),
                                  (uint16_t)(e.early + 0x15), e.exit_ret};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(g_gh_calls[i].fake, order[i]) << i;
            EXPECT_EQ(g_gh_calls[i].stack[0], rets[i]) << i;
        }
        EXPECT_EQ(g_gh_calls[4].regs.CS, rt_seg(e.exit_seg));
        // Were it to return, the closing sequence follows.
        EXPECT_EQ(g_gh_calls[5].stack[0], e.closing);
        expect_restored(c);
        // The modifier after the function key does nothing.
        setup(&c, r);
        if (fkey) {
            kt_deliver(&c, e.exit_key);
            kt_deliver(&c, 0x2A);
            EXPECT_EQ(g_kt_exit.calls, 0);
        }
    }
}

// A matched case passes one poll point at P + 8k; pwd's chain lacks 52h.
TEST(KeyboardHandlerOld, PollPointsPerCase) {
    const uint8_t order[26] = {0x1D, 0x2A, 0x36, 0x38, 0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52,
                               0x9D, 0xAA, 0xB6, 0xB8, 0xC7, 0xC8, 0xC9, 0xCB, 0xCD, 0xCF, 0xD0, 0xD1, 0xD2};
    for (const ORow &r : kORows) {
        SCOPED_TRACE(r.prog);
        const OExpect &e = oexpect(r.prog);
        CpuContext c;
        setup(&c, r);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        uint32_t k = 0;
        for (uint8_t code : order) {
            int before = g_gh_poll_count;
            kt_deliver(&c, code);
            if (!e.insert && (code == 0x52 || code == 0xD2)) {
                EXPECT_EQ(g_gh_poll_count, before) << int(code);
                continue;
            }
            ASSERT_EQ(g_gh_poll_count, before + 1) << int(code);
            EXPECT_EQ(g_gh_polls[before].addr, e.poll + 8 * k) << int(code);
            EXPECT_EQ(g_gh_polls[before].regs.DS, rt_seg(r.k.dgroup));
            ++k;
        }
        EXPECT_EQ(k, e.insert ? 26u : 24u);
        int before = g_gh_poll_count;
        kt_deliver(&c, 0x3C);
        kt_deliver(&c, 0x10);
        EXPECT_EQ(g_gh_poll_count, before);
    }
}

}  // namespace
