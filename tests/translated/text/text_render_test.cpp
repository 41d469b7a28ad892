// The string loop of the first text renderers: ASCII glyphs and advances,
// the loop bound taken again before every character, the signed length, the
// registers, flags and argument slots on return, and the 24-pixel build's DI
// moves.
#include <gtest/gtest.h>

#include "tests/translated/text/text_fixture.h"

namespace {

using namespace text;

TEST(TextFirstRender, TwoAsciiGlyphsSideBySide) {
    for_each_pick([&](const Copy &k, CpuContext &c) {
        poll_every_point();
        put_string({'A', 'B'});
        render(&c, k, 10, 20, 0x010F);
        const uint16_t advance = k.size == 16 ? 8 : 12;
        ASSERT_EQ(count(F_GLYPH), 2);
        for (int i = 0; i < 2; ++i) {
            const Call *g = nth(F_GLYPH, i);
            EXPECT_EQ(g->args[0], 10 + i * advance);
            EXPECT_EQ(g->args[1], 20);
            EXPECT_EQ(g->args[2], 0x010F);
            EXPECT_EQ(g->args[4], ASCII_SEG);
            EXPECT_EQ(g->args[3], ASCII_OFF + (33 + i) * k.ascii_bytes());
            for (int b = 0; b < k.ascii_bytes(); ++b) EXPECT_EQ(g->bytes[b], 33 + i) << b;
        }
        EXPECT_EQ(count(F_CELL), 0);
        EXPECT_EQ(count(F_FSTRLEN), 3);
        EXPECT_EQ(x_slot(c), 10 + 2 * advance);
        EXPECT_EQ(g_gh_poll_count, 2);
        EXPECT_EQ(polls_at(k.poll(P_STRING)), 2);
        // Each poll comes after its character and before the next length.
        EXPECT_EQ(g_gh_polls[0].regs.SI, 0);
        EXPECT_EQ(g_gh_polls[1].regs.SI, 1);
    });
}

// The set's edges and the bytes below it: space is glyph 0, 7Fh the last
// glyph, 01h-1Fh lie (20h - c) glyphs before the set in its segment.
TEST(TextFirstRender, AsciiGlyphOffsetsAtTheEdgesOfTheSet) {
    const struct {
        uint8_t byte;
        int glyph;
    } kBytes[] = {{0x20, 0}, {0x7F, 95}, {0x1F, -1}, {0x01, -31}};
    for (const Pick &p : kPicks) {
        for (const auto &b : kBytes) {
            SCOPED_TRACE(testing::Message() << p.prog << " " << p.size << " byte " << (int)b.byte);
            const Copy k = copy(p.prog, p.size);
            CpuContext c;
            start(&c, k);
            put_string({b.byte});
            render(&c, k, 0, 0, 1);
            const Call *g = nth(F_GLYPH, 0);
            if (b.glyph < 0 && k.row->blank_controls) {
                // No glyph for the byte: nothing drawn, x advanced as for one.
                EXPECT_EQ(g, nullptr);
                EXPECT_EQ(x_slot(c), p.size == 16 ? 8 : 12);
                continue;
            }
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->args[3], (uint16_t)(ASCII_OFF + b.glyph * k.ascii_bytes()));
            EXPECT_EQ(g->bytes[0], (uint8_t)b.glyph);
            EXPECT_EQ(x_slot(c), p.size == 16 ? 8 : 12);
        }
    }
}

// Copies that blank the bytes 01h-1Fh, in every form and size: the glyphs
// around them land where they would with an ASCII glyph in between, and the
// second form's count still counts them as characters.
TEST(TextRender, BlankControlBytesDrawNothingAndAdvanceX) {
    int blanking = 0;
    for (const Copy &k : all_copies()) {
        if (!k.row->blank_controls) continue;
        ++blanking;
        SCOPED_TRACE(testing::Message() << k.row->prog << " " << k.size << " form " << k.form);
        const uint16_t adv = k.size == 16 ? 8 : 12;
        CpuContext c;
        start(&c, k);
        put_string({0x41, 0x01, 0x1F, 0x42});
        if (k.form == SECOND)
            render_counted(&c, k, 100, 7, 1, 2, LATER_COLOUR);
        else
            render(&c, k, 100, 7, 1);
        ASSERT_NE(nth(F_GLYPH, 0), nullptr);
        ASSERT_NE(nth(F_GLYPH, 1), nullptr);
        EXPECT_EQ(nth(F_GLYPH, 2), nullptr);
        EXPECT_EQ(nth(F_GLYPH, 0)->args[0], 100);
        EXPECT_EQ(nth(F_GLYPH, 1)->args[0], 100 + 3 * adv);
        EXPECT_EQ(nth(F_GLYPH, 1)->args[3], (uint16_t)(ASCII_OFF + 0x22 * k.ascii_bytes()));
        if (k.form == SECOND) {
            EXPECT_EQ(nth(F_GLYPH, 0)->args[2], 1);
            EXPECT_EQ(nth(F_GLYPH, 1)->args[2], LATER_COLOUR);
        }
        EXPECT_EQ(x_slot(c), 100 + 4 * adv);
    }
    EXPECT_GT(blanking, 0);
}

// The length is taken again before every character: a string that a poll
// shortens ends there.
TEST(TextFirstRender, LengthIsTakenAgainBeforeEveryCharacter) {
    const Copy k = copy("st6", 16);
    CpuContext c;
    start(&c, k);
    poll_every_point();
    put_string({'a', 'b', 'c', 'd'});
    g_gh_poll_action = [](CpuContext *) { mem_wr8(STRING_SEG, STRING_OFF + 2, 0); };
    render(&c, k, 0, 0, 1);
    EXPECT_EQ(count(F_GLYPH), 2);
    EXPECT_EQ(count(F_FSTRLEN), 3);
    EXPECT_EQ(c.AX, 2);
}

TEST(TextFirstRender, EmptyStringCallsOnlyTheLength) {
    for_each_pick([&](const Copy &k, CpuContext &c) {
        poll_every_point();
        put_string({});
        c.BX = 0x1111;
        c.CX = 0x2222;
        c.DX = 0x3333;
        c.ES = 0x4444;
        render(&c, k, 77, 5, 9);
        EXPECT_EQ(g_call_count, 1);
        EXPECT_EQ(count(F_FSTRLEN), 1);
        EXPECT_EQ(g_gh_poll_count, 0);
        EXPECT_EQ(x_slot(c), 77);
        EXPECT_EQ(c.AX, 0);
        EXPECT_EQ(c.BX, 0x1111);
        EXPECT_EQ(c.CX, 0x2222);
        EXPECT_EQ(c.DX, 0x3333);
        EXPECT_EQ(c.ES, 0x4444);
        // The flags of comparing index 0 with length 0.
        EXPECT_EQ(c.ZF, 1);
        EXPECT_EQ(c.PF, 1);
        EXPECT_EQ(c.CF + c.SF + c.OF + c.AF, 0);
    });
}

// A length of 32768 or more compares as negative: nothing is drawn.
TEST(TextFirstRender, LengthOf32768OrMoreDrawsNothing) {
    for (unsigned len : {32768u, 40000u}) {
        SCOPED_TRACE(len);
        const Copy k = copy("st6", 24);
        CpuContext c;
        start(&c, k);
        std::vector<uint8_t> s(len, 'x');
        s.push_back(0);
        mem_write_block(0x8000, 0, s.data(), s.size());
        gh_push_args(&c, {0, 0, 1, 0, 0x8000});
        gh_far_call(&c, k.row->seg, k.row->off);
        EXPECT_EQ(count(F_FSTRLEN), 1);
        EXPECT_EQ(count(F_GLYPH) + count(F_CELL), 0);
        EXPECT_EQ(c.AX, (uint16_t)len);
        EXPECT_EQ(g_gh_poll_count, 0);
    }
}

// On return: AX the last length, BX CX DX as the last drawer left them, ES as
// loaded before it, BP SI DI DS SS kept, SP above the return address, the
// flags of the last compare (index - length), x advanced in its slot and the
// other arguments unchanged.
TEST(TextFirstRender, RegistersFlagsAndArgumentsOnReturn) {
    const struct {
        std::initializer_list<uint8_t> text;
        uint16_t x16, x24, ax;
        uint8_t zf;     // index equals the length (ASCII last) or lies one past it (a lead byte last)
        bool hangul_last;
    } kCases[] = {
        {{'A', 'B'}, 16, 24, 2, 1, false},
        {{'A', 0x88, 0x61}, 24, 36, 3, 1, true},
        {{'A', 0x88}, 24, 36, 2, 0, true},
    };
    for (const Pick &p : kPicks) {
        for (const auto &t : kCases) {
            SCOPED_TRACE(testing::Message() << p.prog << " " << p.size << " length " << t.ax);
            const Copy k = copy(p.prog, p.size);
            CpuContext c;
            start(&c, k);
            put_string(t.text);
            c.BP = 0xB0B0;
            c.SI = 0x5151;
            c.DI = 0xD1D1;
            const CpuContext before = c;
            render(&c, k, 0, 3, 7);
            EXPECT_EQ(gh_regs_changed(c, before, "AX BX CX DX ES SP"), "");
            EXPECT_EQ(c.SP, gh_sp_after_args());
            EXPECT_EQ(c.AX, t.ax);
            EXPECT_EQ(c.BX, 0);
            EXPECT_EQ(c.CX, 0);
            EXPECT_EQ(c.DX, 7);
            if (!t.hangul_last) {
                EXPECT_EQ(c.ES, k.far_seg());  // the ASCII glyphs' word
            }
            EXPECT_EQ(c.ZF, t.zf);
            EXPECT_EQ(c.CF, 0);
            EXPECT_EQ(c.SF, 0);
            EXPECT_EQ(c.OF, 0);
            EXPECT_EQ(x_slot(c), p.size == 16 ? t.x16 : t.x24);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 2), 3);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 4), 7);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 6), STRING_OFF);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 8), STRING_SEG);
        }
    }
}

// The 24-pixel build parks DI in its frame: BP-4 := DI and DI := BP-6 at
// entry, BP-6 := DI and DI := BP-4 at exit; the 16-pixel build leaves both
// words alone on an ASCII string.
TEST(TextFirstRender, TwentyFourPixelBuildMovesDiThroughItsFrame) {
    for (int size : {16, 24}) {
        SCOPED_TRACE(size);
        const Copy k = copy("st6", size);
        CpuContext c;
        start(&c, k);
        put_string({'A'});
        c.DI = 0xD1D1;
        // The frame: return address below the arguments, BP, ten bytes of locals.
        const uint16_t bp = (uint16_t)(GH_STACK_TOP - 10 - 4 - 2);
        mem_wr16(c.SS, (uint16_t)(bp - 4), 0x4444);
        mem_wr16(c.SS, (uint16_t)(bp - 6), 0x6666);
        render(&c, k, 0, 0, 1);
        EXPECT_EQ(c.DI, 0xD1D1);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(bp - 4)), size == 24 ? 0xD1D1 : 0x4444);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(bp - 6)), 0x6666);
    }
}

// The calls return where each copy's code continues, in every form.
TEST(TextFirstRender, CallsReturnIntoTheRenderer) {
    const auto body = [&](const Copy &k, CpuContext &c) {
        put_string({'A', 0x88, 0x61, 0x84, 0x62});
        render(&c, k, 0, 0, 1);
        const uint16_t cs = rt_seg(k.row->seg);
        const struct {
            int fn;
            Ret ret;
        } kCalls[] = {{F_FSTRLEN, R_FSTRLEN}, {F_GLYPH, R_GLYPH}, {F_FMEMMOVE, R_FMEMMOVE}, {F_FMEMSET, R_FMEMSET},
                      {F_CELL, R_CELL}};
        for (const auto &e : kCalls) {
            const Call *call = nth(e.fn, 0);
            ASSERT_NE(call, nullptr) << e.fn;
            EXPECT_EQ(call->ret_off, k.fig->rets[e.ret]) << e.fn;
            EXPECT_EQ(call->ret_seg, cs) << e.fn;
        }
        EXPECT_EQ(c.SP, gh_sp_after_args());
    };
    for_each_of(kPicks, body);
    for_each_of(kSecondPicks, body);
    for_each_of(kThirdPicks, body);
}

}  // namespace
