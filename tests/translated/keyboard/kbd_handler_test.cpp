// The int 09h handler of the scene, menu, common and stage builds: key bytes
// from scan-code sequences, the repeat filter, the E0h prefix, chaining
// against the end of interrupt, the exit routine called from inside the
// interrupt, the hidden keys, the stage build's sequence matcher and the
// poll points, on representative copies of each build and once over every
// copy.
#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/keyboard/kbd_figures.h"
#include "tests/translated/keyboard/kbd_test_support.h"

namespace {

struct HRow {
    const char *prog;
    KbdHandlerCopy k;
};

// The handler of every program, as the figures give it.
#define KT_ROW(prog, seg, o_install, o_remove, o_handler, crt_seg, getvect, setvect, inp, chain, dgroup, words,         \
               old_int09, prev, last_code, key_base, key_switch, phase, phase_mask, exit_seg, exit_off, seq, lives, build) \
    {#prog, {{0x##seg, 0x##o_handler}, dgroup, crt_seg, inp, chain, prev, words, old_int09, last_code, key_base,       \
             key_switch, phase, phase_mask, exit_seg, exit_off, seq, lives, build}},
const HRow kHRows[] = {KBD_FILE_FIGURES(KT_ROW)};
#undef KT_ROW

const HRow &hrow(const char *prog) {
    for (const HRow &r : kHRows)
        if (std::strcmp(r.prog, prog) == 0) return r;
    ADD_FAILURE() << "no handler row for " << prog;
    return kHRows[0];
}

// What each copy must have, written down apart from the copy list: its
// entry, its first poll address, and the returns of its exit and
// _chain_intr calls (0: no exit call in this build).
struct Expect {
    const char *prog;
    uint16_t seg, off;
    uint32_t poll;
    uint16_t exit_ret, chain_ret;
    uint16_t exit_seg, exit_off;
};

const Expect kExpect[] = {
    {"epil", 0x025D, 0x006F, 0x27EA, 0x0358, 0x0379, 0x0000, 0x2568},
    {"ove", 0x0000, 0x0065, 0x01E8, 0x0313, 0x0334, 0x010A, 0x07FA},
    {"score", 0x00C0, 0x006B, 0x0DEE, 0x0319, 0x033A, 0x0000, 0x0B3C},
    {"so", 0x0112, 0x0073, 0x1316, 0x0321, 0x0342, 0x0000, 0x0CC3},
    {"tit", 0x011C, 0x0073, 0x13B6, 0x0321, 0x0342, 0x00D5, 0x0061},
    {"start", 0x0000, 0x0065, 0x01E8, 0x0313, 0x0334, 0x010A, 0x03AB},
    {"st5", 0x0284, 0x0071, 0x2A34, 0x031F, 0x0340, 0x0000, 0x12FA},
    {"st6", 0x028D, 0x0071, 0x2AFF, 0x035A, 0x037B, 0x0000, 0x1602},
    {"st63", 0x02A3, 0x0067, 0x2C55, 0x0350, 0x0371, 0x0000, 0x143E},
    {"vis1", 0x011E, 0x0073, 0x13FE, 0x0349, 0x036A, 0x0000, 0x07AB},
    {"vis2", 0x0119, 0x0069, 0x13A4, 0x0352, 0x0373, 0x0000, 0x1123},
    {"vis4", 0x015D, 0x0073, 0x17EE, 0x035C, 0x037D, 0x0000, 0x156D},
    {"vis5", 0x00F2, 0x0065, 0x1130, 0x034E, 0x036F, 0x0000, 0x0CB1},
    {"st2", 0x02AB, 0x006B, 0x2E00, 0, 0x0445, 0, 0},
    {"st22", 0x0292, 0x0073, 0x2C78, 0, 0x044D, 0, 0},
    {"st3", 0x027C, 0x0069, 0x2B0E, 0, 0x0443, 0, 0},
    {"st32", 0x02B7, 0x0069, 0x2EBE, 0, 0x045B, 0, 0},
    {"st42", 0x025E, 0x0069, 0x292E, 0, 0x0443, 0, 0},
    {"st4", 0x024D, 0x0071, 0x2826, 0, 0x044B, 0, 0},
    {"st62", 0x0257, 0x0071, 0x28C6, 0, 0x044B, 0, 0},
};

const Expect &expect_of(const char *prog) {
    for (const Expect &e : kExpect)
        if (std::strcmp(e.prog, prog) == 0) return e;
    ADD_FAILURE() << prog;
    return kExpect[0];
}

// Register values the interrupted code holds.
constexpr uint16_t R_AX = 0xA1A1, R_BX = 0xB2B2, R_CX = 0xC3C3, R_DX = 0xD4D4, R_SI = 0x0505, R_DI = 0x0606,
                   R_BP = 0x0707, R_DS = 0x1357, R_ES = 0x2468;

// A program with its handler in vector 9, the DGROUP words at the far data,
// g_prev_scancode 0, chaining off, the matcher idle, and the interrupted
// code's registers in `c`.
void setup(CpuContext *c, const HRow &r, bool with_exit_fake = true) {
    const Expect &e = expect_of(r.prog);
    gh_reset(c);
    kt_fakes(r.prog, e.exit_seg, e.exit_off != 0 && with_exit_fake ? e.exit_off : 0xFFFF);
    gh_register(r.prog);
    const uint16_t ds = rt_seg(r.k.dgroup);
    for (int i = 0; i < 5; ++i) mem_wr16(ds, (uint16_t)(r.k.words + 2 * i), KT_FAR);
    mem_wr8(ds, r.k.prev, 0);
    mem_wr8(ds, (uint16_t)(r.k.prev + 1), 0);
    if (r.k.seq) mem_wr8(ds, (uint16_t)(r.k.seq + 39), 0x0B);
    mem_wr16(KT_FAR, r.k.old_int09, KT_BIOS_OFF);
    mem_wr16(KT_FAR, (uint16_t)(r.k.old_int09 + 2), KT_BIOS_SEG);
    // No key down or released, no code before.
    for (uint16_t b = 0; b <= 0x16; ++b) mem_wr8(KT_FAR, (uint16_t)(r.k.key_base + b), 0);
    mem_wr8(KT_FAR, r.k.last_code, 0);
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
    c->CF = 1;
    c->ZF = 0;
    c->SF = 1;
    c->DF = 0;
}

uint8_t key(const HRow &r, uint8_t off) { return mem_rd8(KT_FAR, (uint16_t)(r.k.key_base + off)); }
uint8_t ds8(const HRow &r, uint16_t off) { return mem_rd8(rt_seg(r.k.dgroup), off); }
uint8_t chain_flag(const HRow &r) { return ds8(r, (uint16_t)(r.k.prev + 1)); }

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
    EXPECT_EQ(c.SP, GH_STACK_TOP);  // IP, CS and FLAGS taken off
    EXPECT_EQ(c.IF, 1);             // from the FLAGS word
    EXPECT_EQ(c.CF, 0);
    EXPECT_EQ(c.SF, 0);
    EXPECT_EQ(c.CS, rt_seg(GH_CALLER_SEG));
}

struct KeyStep {
    uint8_t code;
    uint8_t byte;   // key byte offset (KB_ offsets below), 0xFF: none
    uint8_t value;
};

enum : uint8_t { UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3, CCOPY = 4, ACOPY = 5, LSH = 0x12, RSH = 0x13, CTRL = 0x14,
                 ALT = 0x15, REL = 0x16 };

const KeyStep kMakeBreak[] = {
    {0x48, UP, 1},    {0xC8, UP, 0},    {0x50, DOWN, 1},  {0xD0, DOWN, 0},  {0x4B, LEFT, 1},  {0xCB, LEFT, 0},
    {0x4D, RIGHT, 1}, {0xCD, RIGHT, 0}, {0x2A, LSH, 1},   {0xAA, LSH, 0},   {0x36, RSH, 1},   {0xB6, RSH, 0},
    {0x1D, CTRL, 1},  {0x9D, CTRL, 0},  {0x38, ALT, 1},   {0xB8, ALT, 0},
};

// Make and break of every tracked key: its byte (and in the builds with
// second bytes the Ctrl and Alt copies), the released byte and the last code;
// no other byte of the block changes. Copies without an exit on release.
TEST(KeyboardHandler, KeyBytesFollowMakeAndBreak) {
    for (const char *prog : {"ove", "so", "vis1", "st6", "st2", "st32"}) {
        SCOPED_TRACE(prog);
        const HRow &r = hrow(prog);
        const bool second = prog != std::string("ove") && prog != std::string("so");
        CpuContext c;
        setup(&c, r);
        mem_fill_block(KT_FAR, r.k.key_base, 0x00, 0x17);
        mem_wr8(KT_FAR, (uint16_t)(r.k.key_base + 6), 0x77);  // a byte the handler must not touch
        for (const KeyStep &s : kMakeBreak) {
            SCOPED_TRACE(testing::Message() << std::hex << int(s.code));
            kt_deliver(&c, s.code);
            EXPECT_EQ(key(r, s.byte), s.value);
            if (s.byte == CTRL) {
                EXPECT_EQ(key(r, CCOPY), second ? s.value : 0);
            }
            if (s.byte == ALT) {
                EXPECT_EQ(key(r, ACOPY), second ? s.value : 0);
            }
            EXPECT_EQ(key(r, REL), s.code >= 0x80);
            EXPECT_EQ(mem_rd8(KT_FAR, r.k.last_code), s.code);
            EXPECT_EQ(ds8(r, r.k.prev), s.code);
            EXPECT_EQ(key(r, 6), 0x77);
            expect_restored(c);
        }
        const bool exits = prog == std::string("epil");
        EXPECT_EQ(kt_eois(), exits ? 24 : 16);
        EXPECT_EQ(g_kt_exit.calls, exits ? 8 : 0);
        EXPECT_EQ(kt_calls_of(g_kt.inp), 16);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 0);
        // Two keys at once keep both bytes; a break without its make clears.
        kt_deliver(&c, 0x48);
        kt_deliver(&c, 0x50);
        EXPECT_EQ(key(r, UP), 1);
        EXPECT_EQ(key(r, DOWN), 1);
        kt_deliver(&c, 0xCD);
        EXPECT_EQ(key(r, RIGHT), 0);
        EXPECT_EQ(key(r, UP), 1);
    }
}

// A repeated code only rewrites the last code and ends the interrupt: no key
// byte, no released byte, no hidden key, no passing on, even while chaining.
TEST(KeyboardHandler, RepeatsAreFiltered) {
    for (const char *prog : {"score", "epil", "st2"}) {
        SCOPED_TRACE(prog);
        const HRow &r = hrow(prog);
        CpuContext c;
        setup(&c, r);
        kt_deliver(&c, 0x48);
        ASSERT_EQ(key(r, UP), 1);
        mem_wr8(KT_FAR, (uint16_t)(r.k.key_base + UP), 0);
        mem_wr8(KT_FAR, (uint16_t)(r.k.key_base + REL), 0x55);
        mem_wr8(KT_FAR, r.k.last_code, 0);
        mem_wr8(rt_seg(r.k.dgroup), (uint16_t)(r.k.prev + 1), 1);  // chaining on
        int eois = kt_eois();
        kt_deliver(&c, 0x48);
        EXPECT_EQ(mem_rd8(KT_FAR, r.k.last_code), 0x48);  // written back
        EXPECT_EQ(key(r, UP), 0);
        EXPECT_EQ(key(r, REL), 0x55);
        EXPECT_EQ(kt_eois(), eois + 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 0);
        EXPECT_EQ(kt_calls_of(g_kt.chain), 0);
        expect_restored(c);
    }
}

// With the chain switch set, a processed code goes to the previous handler
// with the interrupted code's registers and the scan code still latched, and
// this handler writes no end of interrupt; F12 sets the switch and is passed
// on itself, F11 clears it and is not.
TEST(KeyboardHandler, ChainingAgainstEndOfInterrupt) {
    static uint8_t seen_latch;
    static CpuContext seen;
    for (const char *prog : {"ove", "tit", "vis2", "st63"}) {
        SCOPED_TRACE(prog);
        const HRow &r = hrow(prog);
        CpuContext c;
        setup(&c, r);
        g_kt_bios_watch = [](CpuContext *cc) {
            seen_latch = port_in8(0x60);
            seen = *cc;
        };
        kt_deliver(&c, 0x4B);  // chaining off: acknowledged here
        EXPECT_EQ(kt_eois(), 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 0);
        kt_deliver(&c, KBD_KEY_CHAIN_ON);
        EXPECT_EQ(chain_flag(r), 1);
        EXPECT_EQ(kt_eois(), 1);  // passed on, not acknowledged here
        ASSERT_EQ(kt_calls_of(g_kt.bios), 1);
        EXPECT_EQ(seen_latch, KBD_KEY_CHAIN_ON);
        EXPECT_EQ(seen.AX, R_AX);
        EXPECT_EQ(seen.BX, R_BX);
        EXPECT_EQ(seen.CX, R_CX);
        EXPECT_EQ(seen.DX, R_DX);
        EXPECT_EQ(seen.SI, R_SI);
        EXPECT_EQ(seen.DI, R_DI);
        EXPECT_EQ(seen.BP, R_BP);
        EXPECT_EQ(seen.DS, R_DS);
        EXPECT_EQ(seen.ES, R_ES);
        EXPECT_EQ(seen.SP, GH_STACK_TOP - 6);  // on the interrupt's IP, CS, FLAGS
        EXPECT_EQ(seen.CS, KT_BIOS_SEG);
        expect_restored(c);
        // The _chain_intr call: g_old_int09 as its argument, exact return.
        const GhCall *call = nullptr;
        for (int i = 0; i < g_gh_call_count; ++i)
            if (g_gh_calls[i].fake == g_kt.chain) call = &g_gh_calls[i];
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->stack[0], expect_of(prog).chain_ret);
        EXPECT_EQ(call->stack[1], rt_seg(r.k.at.seg));
        EXPECT_EQ(gh_arg(*call, 0), KT_BIOS_OFF);
        EXPECT_EQ(gh_arg(*call, 1), KT_BIOS_SEG);
        EXPECT_EQ(key(r, REL), 0);  // the key state was updated before
        kt_deliver(&c, 0x4D);
        EXPECT_EQ(key(r, RIGHT), 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 2);
        kt_deliver(&c, KBD_KEY_CHAIN_OFF);
        EXPECT_EQ(chain_flag(r), 0);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 2);
        EXPECT_EQ(kt_eois(), 2);
        expect_restored(c);
    }
}

// The chain switch is a byte: with it clear, a nonzero byte above it passes
// nothing on, in every copy.
TEST(KeyboardHandler, TheChainSwitchIsOneByte) {
    for (const HRow &r : kHRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        setup(&c, r);
        mem_wr8(rt_seg(r.k.dgroup), (uint16_t)(r.k.prev + 1), 0);
        mem_wr8(rt_seg(r.k.dgroup), (uint16_t)(r.k.prev + 2), 0xFF);
        kt_deliver(&c, 0x4B);
        EXPECT_EQ(key(r, LEFT), 1);
        EXPECT_EQ(kt_eois(), 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 0);
        EXPECT_EQ(kt_calls_of(g_kt.chain), 0);
        expect_restored(c);
    }
}

// The stage build has no chain-on key; st32's copy alone has the chain-off
// key. A switch set in the data image passes keys on until then.
TEST(KeyboardHandler, StageBuildChainKeys) {
    for (const char *prog : {"st2", "st32"}) {
        SCOPED_TRACE(prog);
        const HRow &r = hrow(prog);
        const bool off_key = prog == std::string("st32");
        CpuContext c;
        setup(&c, r);
        kt_deliver(&c, KBD_KEY_CHAIN_ON);
        EXPECT_EQ(chain_flag(r), 0);
        mem_wr8(rt_seg(r.k.dgroup), (uint16_t)(r.k.prev + 1), 1);
        kt_deliver(&c, 0x48);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 1);
        kt_deliver(&c, KBD_KEY_CHAIN_OFF);
        EXPECT_EQ(chain_flag(r), off_key ? 0 : 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), off_key ? 1 : 2);
        kt_deliver(&c, 0x50);
        EXPECT_EQ(kt_calls_of(g_kt.bios), off_key ? 1 : 3);
        EXPECT_EQ(key(r, DOWN), 1);
        expect_restored(c);
    }
}

// E0h: an ordinary code of 80h or more without the skip; with it (st6, st63
// and the stage build) acknowledged and nothing else, never passed on.
TEST(KeyboardHandler, ExtendedPrefix) {
    {
        const HRow &r = hrow("ove");
        CpuContext c;
        setup(&c, r);
        mem_wr8(rt_seg(r.k.dgroup), (uint16_t)(r.k.prev + 1), 1);
        kt_deliver(&c, 0xE0);
        EXPECT_EQ(ds8(r, r.k.prev), 0xE0);
        EXPECT_EQ(key(r, REL), 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 1);  // passed on like any code
        kt_deliver(&c, 0x48);
        EXPECT_EQ(key(r, UP), 1);
        EXPECT_EQ(key(r, REL), 0);
        // A held grey arrow, E0h 48h E0h 48h: every 48h counts again.
        mem_wr8(KT_FAR, (uint16_t)(r.k.key_base + UP), 0);
        kt_deliver(&c, 0xE0);
        kt_deliver(&c, 0x48);
        EXPECT_EQ(key(r, UP), 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 4);
    }
    for (const char *prog : {"st6", "st22"}) {
        SCOPED_TRACE(prog);
        const HRow &r = hrow(prog);
        CpuContext c;
        setup(&c, r);
        kt_deliver(&c, 0xE0);
        EXPECT_EQ(mem_rd8(KT_FAR, r.k.last_code), 0xE0);
        EXPECT_EQ(ds8(r, r.k.prev), 0);
        EXPECT_EQ(key(r, REL), 0);
        kt_deliver(&c, 0x1D);  // right Ctrl
        EXPECT_EQ(key(r, CTRL), 1);
        EXPECT_EQ(key(r, CCOPY), 1);
        mem_wr8(rt_seg(r.k.dgroup), (uint16_t)(r.k.prev + 1), 1);
        kt_deliver(&c, 0xE0);
        kt_deliver(&c, 0x1D);  // held: filtered
        EXPECT_EQ(ds8(r, r.k.prev), 0x1D);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 0);
        kt_deliver(&c, 0xE0);
        kt_deliver(&c, 0x9D);
        EXPECT_EQ(key(r, CTRL), 0);
        EXPECT_EQ(key(r, CCOPY), 0);
        EXPECT_EQ(key(r, REL), 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 1);  // only the 9Dh
        EXPECT_EQ(kt_eois(), 5);
        expect_restored(c);
    }
}

// The exit routine (a fake that comes back) is called from inside the
// handler after the key state and the end of interrupt, with IF clear.
TEST(KeyboardHandler, ExitCombinationEndsTheProgram) {
    for (const char *prog : {"ove", "tit", "st5", "st6", "vis1"}) {
        SCOPED_TRACE(prog);
        const HRow &r = hrow(prog);
        const Expect &e = expect_of(prog);
        CpuContext c;
        setup(&c, r);
        kt_deliver(&c, KBD_KEY_EXIT);  // without the modifier: nothing
        EXPECT_EQ(g_kt_exit.calls, 0);
        kt_deliver(&c, 0xC4);
        kt_deliver(&c, 0x2A);  // left Shift
        kt_deliver(&c, KBD_KEY_EXIT);
        ASSERT_EQ(g_kt_exit.calls, 1);
        EXPECT_EQ(g_kt_exit.if_flag, 0);
        // The end of interrupt of this code went out before the call.
        EXPECT_EQ(g_kt_exit.port_writes, 4);
        EXPECT_EQ(g_gh_ports[3].port, 0x20);
        EXPECT_EQ(ds8(r, r.k.prev), KBD_KEY_EXIT);
        EXPECT_EQ(key(r, REL), 0);
        const GhCall *call = nullptr;
        for (int i = 0; i < g_gh_call_count; ++i)
            if (g_gh_calls[i].fake == g_kt.exit) call = &g_gh_calls[i];
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->stack[0], e.exit_ret);
        EXPECT_EQ(call->stack[1], rt_seg(r.k.at.seg));
        EXPECT_EQ(call->regs.DS, rt_seg(r.k.dgroup));
        // Were it to return, the handler goes on and ends the interrupt again.
        EXPECT_EQ(kt_eois(), 5);
        expect_restored(c);
        // The modifier pressed after the function key does nothing.
        setup(&c, r);
        kt_deliver(&c, KBD_KEY_EXIT);
        kt_deliver(&c, 0x2A);
        EXPECT_EQ(g_kt_exit.calls, 0);
    }
}

// The exit path does not pass the interrupt on even while chaining.
TEST(KeyboardHandler, ExitAcknowledgesEvenWhileChaining) {
    const HRow &r = hrow("so");
    CpuContext c;
    setup(&c, r);
    mem_wr8(KT_FAR, (uint16_t)(r.k.key_base + LSH), 1);
    mem_wr8(rt_seg(r.k.dgroup), (uint16_t)(r.k.prev + 1), 1);
    kt_deliver(&c, KBD_KEY_EXIT);
    ASSERT_EQ(g_kt_exit.calls, 1);
    EXPECT_EQ(g_kt_exit.port_writes, 1);
}

// Scene build and the later interludes: every processed code of 80h or more
// ends the program after its own case; vis1 and the menu build never do.
TEST(KeyboardHandler, ExitOnRelease) {
    struct Case {
        const char *prog;
        bool exits;
    };
    for (const Case &k : {Case{"epil", true}, Case{"vis2", true}, Case{"vis4", true}, Case{"vis5", true},
                          Case{"vis1", false}, Case{"score", false}, Case{"st6", false}}) {
        SCOPED_TRACE(k.prog);
        const HRow &r = hrow(k.prog);
        CpuContext c;
        setup(&c, r);
        kt_deliver(&c, 0x38);
        EXPECT_EQ(g_kt_exit.calls, 0);
        kt_deliver(&c, 0xB8);
        EXPECT_EQ(g_kt_exit.calls, k.exits ? 1 : 0);
        EXPECT_EQ(key(r, ALT), 0);  // its case ran first
        EXPECT_EQ(key(r, REL), 1);
        kt_deliver(&c, 0xB8);  // filtered: no second exit
        EXPECT_EQ(g_kt_exit.calls, k.exits ? 1 : 0);
        kt_deliver(&c, 0xE1);  // a prefix byte is a release too
        EXPECT_EQ(g_kt_exit.calls, k.exits ? 2 : 0);
    }
}

// Without a fake in front, the exit routine's address leads nowhere in the
// test; the call is made through the table all the same.
TEST(KeyboardHandler, ExitCallGoesThroughTheTable) {
    const HRow &r = hrow("epil");
    CpuContext c;
    setup(&c, r, false);
    EXPECT_EQ(gh_trap([&] { kt_deliver(&c, 0x81); }), RT_FAULT_MISSING);
}

// F1 flips the phase byte (the F1 toggle) by the copy's mask.
TEST(KeyboardHandler, PhaseKeyFlipsByTheMask) {
    struct Case {
        const char *prog;
        uint8_t start, once;
    };
    for (const Case &k : {Case{"ove", 0, 1}, Case{"score", 0, 0x0B}, Case{"start", 1, 0}, Case{"st6", 2, 9},
                          Case{"st5", 100, 0x6F}, Case{"st2", 4, 0x0F}, Case{"vis1", 0, 1}}) {
        SCOPED_TRACE(k.prog);
        const HRow &r = hrow(k.prog);
        CpuContext c;
        setup(&c, r);
        mem_wr8(KT_FAR, r.k.phase, k.start);
        kt_deliver(&c, KBD_KEY_PHASE);
        kt_deliver(&c, KBD_KEY_PHASE);  // held: once
        EXPECT_EQ(mem_rd8(KT_FAR, r.k.phase), k.once);
        kt_deliver(&c, KBD_KEY_PHASE | 0x80);
        kt_deliver(&c, KBD_KEY_PHASE);
        EXPECT_EQ(mem_rd8(KT_FAR, r.k.phase), k.start);
    }
}

// The record-switch letters need the switch modifier byte.
TEST(KeyboardHandler, KeySwitchCombinations) {
    for (const char *prog : {"ove", "so", "st3", "st63"}) {
        SCOPED_TRACE(prog);
        const HRow &r = hrow(prog);
        CpuContext c;
        setup(&c, r);
        mem_wr8(KT_FAR, r.k.key_switch, 0x33);
        kt_deliver(&c, KBD_KEY_SWITCH_ON);
        EXPECT_EQ(mem_rd8(KT_FAR, r.k.key_switch), 0x33);
        EXPECT_EQ(ds8(r, r.k.prev), KBD_KEY_SWITCH_ON);
        kt_deliver(&c, 0x2A);
        kt_deliver(&c, KBD_KEY_SWITCH_ON);
        EXPECT_EQ(mem_rd8(KT_FAR, r.k.key_switch), 1);
        kt_deliver(&c, KBD_KEY_SWITCH_OFF);
        EXPECT_EQ(mem_rd8(KT_FAR, r.k.key_switch), 0);
        kt_deliver(&c, 0xAA);
        kt_deliver(&c, KBD_KEY_SWITCH_ON);
        EXPECT_EQ(mem_rd8(KT_FAR, r.k.key_switch), 0);
    }
}

// The stage build's matcher with synthetic sequences in its data.
void write_sequences(const HRow &r, const uint8_t (*seqs)[13]) {
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 13; ++i) mem_wr8(rt_seg(r.k.dgroup), (uint16_t)(r.k.seq + 13 * s + i), seqs[s][i]);
}

void type(CpuContext *c, const uint8_t *codes, int n) {
    for (int i = 0; i < n; ++i) {
        kt_deliver(c, codes[i]);
        kt_deliver(c, (uint8_t)(codes[i] | 0x80));
    }
}

const uint8_t kSeqs[3][13] = {
    {0x10, 0x11, 0x12, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F},
    {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31},
    {0x10, 0x32, 0x33, 0x34, 0x35, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},
};

TEST(KeyboardHandler, SequenceMatcherSetsTheLives) {
    for (const char *prog : {"st2", "st3", "st62"}) {
        SCOPED_TRACE(prog);
        const HRow &r = hrow(prog);
        CpuContext c;
        setup(&c, r);
        const uint16_t ds = rt_seg(r.k.dgroup), index_at = (uint16_t)(r.k.seq + 39);
        write_sequences(r, kSeqs);
        mem_wr16(KT_FAR, r.k.lives, 0xFFFF);
        type(&c, kSeqs[0], 12);
        EXPECT_EQ(mem_rd8(ds, index_at), 0);
        EXPECT_EQ(mem_rd8(ds, (uint16_t)(index_at + 1)), 12);
        EXPECT_EQ(mem_rd16(KT_FAR, r.k.lives), 0xFFFF);
        type(&c, &kSeqs[0][12], 1);
        EXPECT_EQ(mem_rd16(KT_FAR, r.k.lives), 5);
        // The last key once more gives the lives again; any other ends it.
        mem_wr16(KT_FAR, r.k.lives, 1);
        type(&c, &kSeqs[0][12], 1);
        EXPECT_EQ(mem_rd16(KT_FAR, r.k.lives), 5);
        type(&c, &kSeqs[0][0], 1);
        EXPECT_EQ(mem_rd8(ds, index_at), 0x0B);
        expect_restored(c);
    }
}

TEST(KeyboardHandler, SequenceMatcherEdges) {
    const HRow &r = hrow("st4");
    CpuContext c;
    // A shared first code starts the lower-numbered sequence.
    setup(&c, r);
    const uint16_t ds = rt_seg(r.k.dgroup), index_at = (uint16_t)(r.k.seq + 39);
    write_sequences(r, kSeqs);
    type(&c, &kSeqs[2][0], 1);
    EXPECT_EQ(mem_rd8(ds, index_at), 0);
    // A wrong code ends the sequence, and is not tried as a first code.
    type(&c, &kSeqs[1][0], 1);
    EXPECT_EQ(mem_rd8(ds, index_at), 0x0B);
    EXPECT_EQ(mem_rd8(ds, (uint16_t)(index_at + 1)), 1);
    type(&c, &kSeqs[1][0], 1);
    EXPECT_EQ(mem_rd8(ds, index_at), 1);
    // Sequence 1 to its end changes nothing else; sequence 0 cannot start
    // while it is in progress.
    mem_wr16(KT_FAR, r.k.lives, 2);
    type(&c, &kSeqs[1][1], 12);
    EXPECT_EQ(mem_rd8(ds, index_at), 1);
    EXPECT_EQ(mem_rd8(ds, (uint16_t)(index_at + 1)), 12);
    EXPECT_EQ(mem_rd16(KT_FAR, r.k.lives), 2);
    // Breaks, E0h and repeats leave the matcher alone.
    setup(&c, r);
    write_sequences(r, kSeqs);
    kt_deliver(&c, 0x10);
    kt_deliver(&c, 0x10);
    kt_deliver(&c, 0xE0);
    kt_deliver(&c, 0x90);
    kt_deliver(&c, 0xE0);
    EXPECT_EQ(mem_rd8(ds, (uint16_t)(index_at + 1)), 1);
    kt_deliver(&c, 0x11);
    EXPECT_EQ(mem_rd8(ds, (uint16_t)(index_at + 1)), 2);
    // Other builds have no matcher: the same data stays untouched.
    const HRow &m = hrow("st6");
    setup(&c, m);
    mem_wr8(rt_seg(m.k.dgroup), 0x004E + 39, 0x5A);
    kt_deliver(&c, 0x10);
    EXPECT_EQ(mem_rd8(rt_seg(m.k.dgroup), 0x004E + 39), 0x5A);
}

// Every matched case passes one poll point, at P + 8k with k its place in
// the compare chain; a code without a case passes none.
TEST(KeyboardHandler, PollPointsPerCase) {
    const uint8_t order[19] = {0x1D, KBD_KEY_SWITCH_ON, KBD_KEY_SWITCH_OFF, 0x2A, 0x36, 0x38, KBD_KEY_PHASE,
                               0x48, 0x4B, 0x4D, 0x50, 0x9D, 0xAA, 0xB6, 0xB8, 0xC8, 0xCB, 0xCD, 0xD0};
    for (const char *prog : {"ove", "epil", "vis1", "st6", "st22"}) {
        SCOPED_TRACE(prog);
        const HRow &r = hrow(prog);
        const Expect &e = expect_of(prog);
        CpuContext c;
        setup(&c, r);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        for (int k = 0; k < 19; ++k) {
            int before = g_gh_poll_count;
            kt_deliver(&c, order[k]);
            ASSERT_EQ(g_gh_poll_count, before + 1) << k;
            EXPECT_EQ(g_gh_polls[before].addr, e.poll + 8u * k) << k;
            EXPECT_EQ(g_gh_polls[before].regs.DS, rt_seg(r.k.dgroup));
            EXPECT_EQ(g_gh_polls[before].regs.IF, 0);
        }
        int before = g_gh_poll_count;
        kt_deliver(&c, 0x10);
        kt_deliver(&c, 0x90);
        EXPECT_EQ(g_gh_poll_count, before);
    }
}

// Every copy: registered as an interrupt handler at its entry, reads port
// 60h through inp with the exact return address, acknowledges a plain code,
// restores every register, and polls at its first poll address.
TEST(KeyboardHandler, EveryCopy) {
    ASSERT_EQ(sizeof kHRows / sizeof kHRows[0], sizeof kExpect / sizeof kExpect[0]);
    for (const HRow &r : kHRows) {
        SCOPED_TRACE(r.prog);
        const Expect &e = expect_of(r.prog);
        EXPECT_EQ(r.k.at.seg, e.seg);
        EXPECT_EQ(r.k.at.off, e.off);
        EXPECT_EQ(r.k.dgroup, kt_module(r.prog)->dgroup);
        EXPECT_EQ(r.k.crt_seg, kt_module(r.prog)->crt_seg);
        EXPECT_STREQ(kt_crt_name(r.prog, r.k.inp), "inp");
        EXPECT_STREQ(kt_crt_name(r.prog, r.k.chain), "_chain_intr");
        CpuContext c;
        setup(&c, r);
        uint32_t flags = 0;
        ASSERT_NE(far_lookup_ex(rt_seg(e.seg), e.off, &flags, nullptr), nullptr);
        EXPECT_EQ(flags, FAR_FLAG_ISR);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        kt_deliver(&c, 0x1D);
        EXPECT_EQ(mem_rd8(KT_FAR, r.k.last_code), 0x1D);
        EXPECT_EQ(key(r, CTRL), 1);
        EXPECT_EQ(key(r, REL), 0);
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].fake, g_kt.inp);
        EXPECT_EQ(g_gh_calls[0].stack[0], (uint16_t)(e.off + 0x1F));
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(e.seg));
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0x60);
        ASSERT_EQ(g_gh_poll_count, 1);
        EXPECT_EQ(g_gh_polls[0].addr, e.poll);
        ASSERT_EQ(g_gh_port_count, 1);
        EXPECT_EQ(g_gh_ports[0].port, 0x20);
        EXPECT_EQ(g_gh_ports[0].value, 0x20);
        expect_restored(c);
        // The exit routine of the builds that have one, with its return.
        if (e.exit_off) {
            kt_deliver(&c, 0x2A);
            kt_deliver(&c, KBD_KEY_EXIT);
            ASSERT_EQ(g_kt_exit.calls, 1);
            const GhCall &last = g_gh_calls[g_gh_call_count - 1];
            EXPECT_EQ(last.fake, g_kt.exit);
            EXPECT_EQ(last.stack[0], e.exit_ret);
        }
    }
}

}  // namespace

namespace {

// An exit routine that does not come back (here it leaves the interrupt the
// way a long jump out of it would): nothing of the handler runs after it, in
// particular no passing on while chaining.
TEST(KeyboardHandler, ExitThatDoesNotReturn) {
    for (const char *prog : {"vis4", "st63"}) {
        SCOPED_TRACE(prog);
        const HRow &r = hrow(prog);
        CpuContext c;
        setup(&c, r);
        g_gh_fakes[g_kt.exit].action = [](CpuContext *cc) {
            kt_exit(cc);
            rt_isr_unwind(cc);
        };
        mem_wr8(rt_seg(r.k.dgroup), (uint16_t)(r.k.prev + 1), 1);
        mem_wr8(KT_FAR, (uint16_t)(r.k.key_base + LSH), 1);
        kt_deliver(&c, KBD_KEY_EXIT);
        EXPECT_EQ(g_kt_exit.calls, 1);
        EXPECT_EQ(kt_eois(), 1);
        EXPECT_EQ(kt_calls_of(g_kt.chain), 0);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 0);
        EXPECT_EQ(rt_isr_depth(), 0);
    }
}

}  // namespace

namespace {

// The interrupt frame that _chain_intr reads, left in guest memory below SP:
// the ten saved registers, the local code word, then the inp argument and
// its return address.
TEST(KeyboardHandler, FrameLayoutOnTheGuestStack) {
    const HRow &r = hrow("score");
    CpuContext c;
    setup(&c, r);
    kt_deliver(&c, 0x4D);
    const uint16_t e = GH_STACK_TOP - 6;  // SP at entry: IP, CS, FLAGS above
    const uint16_t want[] = {R_AX, R_CX, R_DX, R_BX, (uint16_t)(e - 8), R_BP, R_SI, R_DI, R_DS, R_ES, 0x004D, 0x0060,
                             rt_seg(r.k.at.seg), (uint16_t)(r.k.at.off + 0x1F)};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(e - 2 - 2 * i)), want[i]) << i;
    EXPECT_EQ(mem_rd16(c.SS, e), 0xFFFF);
    EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(e + 2)), rt_seg(GH_CALLER_SEG));
    EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(e + 4)), FLAGS_ONE | FLAGS_IF);
}

}  // namespace

namespace {

// The released byte's edge: 7Fh is a make code, 80h (the break of no key
// the handler tracks) already a release, in every build; in the builds that
// end on a release, 80h ends the program and 7Fh does not.
TEST(KeyboardHandler, ReleasedFromEightyOn) {
    struct Case {
        const char *prog;
        bool exits;
    };
    for (const Case &k : {Case{"ove", false}, Case{"so", false}, Case{"vis1", false}, Case{"st6", false},
                          Case{"st2", false}, Case{"st32", false}, Case{"vis2", true}, Case{"epil", true}}) {
        SCOPED_TRACE(k.prog);
        const HRow &r = hrow(k.prog);
        CpuContext c;
        setup(&c, r);
        kt_deliver(&c, 0x7F);
        EXPECT_EQ(key(r, REL), 0);
        EXPECT_EQ(g_kt_exit.calls, 0);
        kt_deliver(&c, 0x80);
        EXPECT_EQ(key(r, REL), 1);
        EXPECT_EQ(g_kt_exit.calls, k.exits ? 1 : 0);
        kt_deliver(&c, 0x7F);
        EXPECT_EQ(key(r, REL), 0);
        EXPECT_EQ(g_kt_exit.calls, k.exits ? 1 : 0);
    }
}

}  // namespace
