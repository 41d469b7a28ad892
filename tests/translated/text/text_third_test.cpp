// The third text renderers: one measurement, the first pass up to the stop
// byte, the walk over the counted bytes (a pair whose lead byte is the last
// counted byte drawn whole), AX and the flags on return, the frame, and the
// polls of both loops.
#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/text/text_fixture.h"

namespace {

using namespace text;

// The bytes drawn, as the drawer calls show them: an ASCII glyph by its
// glyph number + 20h, a syllable as 0.
std::vector<int> drawn_sequence() {
    std::vector<int> out;
    for (int i = 0; const Call *d = drawer_call(i); ++i) out.push_back(d->fn == F_GLYPH ? d->bytes[0] + 0x20 : 0);
    return out;
}

// Runs body(k, c) for every copy of the third form, each on a fresh machine.
template <class F>
void for_each_third_copy(F &&body) {
    for (int size : {16, 24})
        for (const Row &r : rows(THIRD, size)) {
            SCOPED_TRACE(testing::Message() << r.prog << " " << size);
            CpuContext c;
            const Copy k = begin(&c, r.prog, size, THIRD);
            body(k, c);
        }
}

TEST(TextThirdRender, DrawsTheBytesBeforeTheStopByte) {
    // The first pass polls once for every byte it looks at, the stop byte
    // included: a stop byte at index k polls k + 1 times, none L times.
    const struct {
        const char *what;
        std::initializer_list<uint8_t> text;
        uint16_t stop;
        std::vector<int> drawn;  // ASCII bytes, 0 for a syllable
        uint16_t ax;
        uint16_t counted;        // the bytes before the stop byte
        int looked;              // first-pass polls
        uint16_t code;           // the code word after, 0: none drawn
    } kCases[] = {
        {"absent", {'A', 'B', 0x88, 0x61, 'C'}, '#', {'A', 'B', 0, 'C'}, 5, 5, 5, 0x8861},
        {"00h", {'A', 'B', 0x88, 0x61, 'C'}, 0x00, {'A', 'B', 0, 'C'}, 5, 5, 5, 0x8861},
        {"at index 0", {',', 'A'}, ',', {}, 0, 0, 1, 0},
        {"at index 1", {'A', ','}, ',', {'A'}, 1, 1, 2, 0},
        {"comma", {'A', 'B', ',', 'C', 'D'}, ',', {'A', 'B'}, 2, 2, 3, 0},
        {"high byte ignored", {'A', 'B', ',', 'C', 'D'}, 0x412C, {'A', 'B'}, 2, 2, 3, 0},
        {"trail byte of a pair", {'A', 0x88, 0x61, 'B'}, 0x61, {'A', 0}, 3, 2, 3, 0x8861},
        {"after a pair", {0x88, 0x61, '.', 'B'}, '.', {0}, 2, 2, 3, 0x8861},
        {"last byte", {'A', 'B', '.'}, '.', {'A', 'B'}, 2, 2, 3, 0},
        {"lead byte before the NUL", {'A', 0x88}, '#', {'A', 0}, 3, 2, 2, 0x8800},
        {"7Fh: the last ASCII glyph", {'A', 0x7F, 'B'}, '#', {'A', 0x7F, 'B'}, 3, 3, 3, 0},
        {"empty", {}, '#', {}, 0, 0, 0, 0},
    };
    for (const auto &t : kCases) {
        for_each_third_copy([&](const Copy &k, CpuContext &c) {
            SCOPED_TRACE(t.what);
            poll_every_point();
            put_string(t.text);
            mem_wr16(CODE_SEG, CODE_OFF, 0);
            render_to_stop(&c, k, 10, 20, 0x0107, t.stop);
            EXPECT_EQ(drawn_sequence(), t.drawn);
            EXPECT_EQ(count(F_FSTRLEN), 1);
            EXPECT_EQ(c.AX, t.ax);
            EXPECT_EQ(mem_rd16(CODE_SEG, CODE_OFF), t.code);
            EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(GH_STACK_TOP - 12 - 4 - 2 - 8)), t.counted);
            EXPECT_EQ(polls_at(k.poll(P_COUNT)), t.looked);
            EXPECT_EQ(polls_at(k.poll(P_STRING)), (int)t.drawn.size());
            // The flags of the walk's last test, index against count: equal,
            // or one past it after a pair over the end.
            EXPECT_EQ(c.ZF, t.ax == t.counted ? 1 : 0);
            EXPECT_EQ(c.CF, 0);
            // Every drawer call at its x, in the one colour.
            uint16_t x = 10;
            for (int i = 0; i < (int)t.drawn.size(); ++i) {
                const Call *d = drawer_call(i);
                ASSERT_NE(d, nullptr) << "drawer call " << i;
                EXPECT_EQ(d->args[0], x) << i;
                EXPECT_EQ(d->args[1], 20) << i;
                EXPECT_EQ(d->args[2], 0x0107) << i;
                x = (uint16_t)(x + (t.drawn[i] ? (k.size == 16 ? 8 : 12) : (k.size == 16 ? 16 : 24)));
            }
            EXPECT_EQ(x_slot(c), x);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 10), t.stop);
        });
    }
}

// The text is measured once and each syllable costs one clear or copy and
// one cell drawer call.
TEST(TextThirdRender, ThirtySyllablesMeasuredOnce) {
    for_each_of(kThirdPicks, [&](const Copy &k, CpuContext &c) {
        std::vector<uint8_t> s;
        for (int i = 0; i < 30; ++i) {
            const uint16_t code = (uint16_t)(0x8000 | (i % 2 ? 1 : 2) << 10 | 3 << 5 | 2);
            s.push_back((uint8_t)(code >> 8));
            s.push_back((uint8_t)code);
        }
        s.push_back(0);
        mem_write_block(STRING_SEG, STRING_OFF, s.data(), s.size());
        render_to_stop(&c, k, 0, 0, 1, '#');
        EXPECT_EQ(count(F_FSTRLEN), 1);
        EXPECT_EQ(count(F_CELL), 30);
        EXPECT_EQ(count(F_FMEMSET), 15);
        EXPECT_EQ(count(F_FMEMMOVE), 15);
        EXPECT_EQ(count(F_GLYPH), 0);
        EXPECT_EQ(c.AX, 60);
        EXPECT_EQ(x_slot(c), 30 * (k.size == 16 ? 16 : 24));
    });
}

// Both loops compare without sign: a text of 32768 bytes or more is drawn
// (where the renderers that compare with sign draw nothing).
TEST(TextThirdRender, LongTextsCountWithoutSign) {
    for_each_of(kThirdPicks, [&](const Copy &k, CpuContext &c) {
        std::vector<uint8_t> s(40000, 'x');
        s[0] = 'A';
        s[1] = '#';
        s.push_back(0);
        mem_write_block(0x8000, 0, s.data(), s.size());
        g_copy = k;
        gh_push_args(&c, {0, 0, 1, 0, 0x8000, '#'});
        gh_far_call(&c, k.row->seg, k.row->off);
        EXPECT_EQ(count(F_FSTRLEN), 1);
        EXPECT_EQ(count(F_GLYPH), 1);
        EXPECT_EQ(c.AX, 1);
    });
}

// The frame: the length in BP-6 until DI overwrites it at exit, the count in
// BP-8, the caller's DI parked in BP-4 right after the length; the first pass
// counts in DI, so the drawers of an ASCII text run with DI = the count. SI,
// DI, BP, DS and SS come back as they were, SP above the return address.
TEST(TextThirdRender, FrameAndRegisters) {
    for_each_of(kThirdPicks, [&](const Copy &k, CpuContext &c) {
        put_string({'A', 'B', 'C', '#', 'D'});
        c.SI = 0x5151;
        c.DI = 0xD1D1;
        c.BP = 0xB0B0;
        const CpuContext before = c;
        render_to_stop(&c, k, 0, 0, 1, '#');
        EXPECT_EQ(gh_regs_changed(c, before, "AX BX CX DX ES SP"), "");
        EXPECT_EQ(c.SP, gh_sp_after_args());
        const uint16_t bp = (uint16_t)(GH_STACK_TOP - 12 - 4 - 2);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(bp - 4)), 0xD1D1);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(bp - 6)), 3);  // DI at exit: the count
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(bp - 8)), 3);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(bp - 10)), '#');  // the byte the first pass stopped at
        ASSERT_EQ(count(F_GLYPH), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(nth(F_GLYPH, i)->regs.DI, 3) << i;
        EXPECT_EQ(c.AX, 3);
    });
}

// The polls of both loops: each loop's test, once it lets a pass run, polls
// before the pass reads its byte, the first pass included. The first pass
// polls for the stop byte too, with AX, SI and DI at the byte's index; the
// walk before each character, with AX and SI at its index.
TEST(TextThirdRender, BothLoopsPollBeforeEachPass) {
    for_each_of(kThirdPicks, [&](const Copy &k, CpuContext &c) {
        poll_every_point();
        // The calls made before each poll.
        static int calls_before[8];
        g_gh_poll_action = [](CpuContext *) {
            if (g_gh_poll_count <= 8) calls_before[g_gh_poll_count - 1] = g_call_count;
        };
        put_string({'A', 'B', '#'});
        render_to_stop(&c, k, 0, 0, 1, '#');
        ASSERT_EQ(g_gh_poll_count, 5);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(g_gh_polls[i].addr, k.poll(P_COUNT));
            EXPECT_EQ(g_gh_polls[i].regs.AX, i);
            EXPECT_EQ(g_gh_polls[i].regs.SI, i);
            EXPECT_EQ(g_gh_polls[i].regs.DI, i);
            EXPECT_EQ(calls_before[i], 1);  // _fstrlen
        }
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const GhPoll &p = g_gh_polls[3 + i];
            EXPECT_EQ(p.addr, k.poll(P_STRING));
            EXPECT_EQ(p.regs.AX, i);
            EXPECT_EQ(p.regs.SI, i);
            EXPECT_EQ(calls_before[3 + i], 1 + i);  // the characters before it drawn, not its own
        }
        ASSERT_EQ(count(F_GLYPH), 2);
    });
}

}  // namespace
