// Hangul syllables through the text renderers of every form and size: the code word, the set
// choices, the composed cell, the fill codes, the initial set carried from
// one syllable to the next, a lead byte before the NUL, and the polls of the
// set choices and the OR loops.
#include <gtest/gtest.h>

#include "tests/translated/text/text_fixture.h"

namespace {

using namespace text;

// A syllable code from its three jamo codes.
uint16_t johab(int initial, int medial, int final) { return (uint16_t)(0x8000 | initial << 10 | medial << 5 | final); }

void put_syllable(uint16_t code) { put_string({(uint8_t)(code >> 8), (uint8_t)code}); }

// 88h 61h: initial 2, medial 3, no final; 88h 62h: final 2 as well.
TEST(HangulCompose, WorkedPairs) {
    const struct {
        uint8_t second;
        int final_present, initial_set, final_set;  // final set 1: as it was
    } kPairs[] = {{0x61, 0, 0, 1}, {0x62, 1, 5, 0}};
    for (const auto &pair : kPairs) {
        for_each_of(kComposePicks, [&](const Copy &k, CpuContext &c) {
            SCOPED_TRACE(testing::Message() << "second byte " << (int)pair.second);
            const Row &r = *k.row;
            put_string({0x88, pair.second});
            render(&c, k, 40, 50, 12);
            EXPECT_EQ(mem_rd16(CODE_SEG, CODE_OFF), 0x8800 | pair.second);
            EXPECT_EQ(far8(k, r.final_present), pair.final_present);
            EXPECT_EQ(far8(k, r.initial_set), pair.initial_set);
            EXPECT_EQ(far8(k, r.final_set), pair.final_set);
            std::vector<uint8_t> cell = jamo(k, INITIAL, pair.initial_set, map_entry(INITIAL, 2)) |
                                        jamo(k, MEDIAL, pair.final_present, map_entry(MEDIAL, 3));
            if (pair.final_present) cell = cell | jamo(k, FINAL, 0, map_entry(FINAL, 2));
            ASSERT_EQ(count(F_CELL), 1);
            const Call *d = nth(F_CELL, 0);
            EXPECT_EQ(d->args[0], 40);
            EXPECT_EQ(d->args[1], 50);
            EXPECT_EQ(d->args[2], 12);
            EXPECT_EQ(drawn(k, d), cell);
            EXPECT_EQ(x_slot(c), 40 + (k.size == 16 ? 16 : 24));
            EXPECT_EQ(count(F_FMEMSET), 0);
            EXPECT_EQ(count(F_FSTRLEN), fstrlen_calls(k, 1));
            // The initial glyph's copy: the cell, then the glyph's far pointer, G bytes.
            ASSERT_EQ(count(F_FMEMMOVE), 1);
            const Call *m = nth(F_FMEMMOVE, 0);
            EXPECT_EQ(m->args[0], r.cell);
            EXPECT_EQ(m->args[1], k.far_seg());
            EXPECT_EQ(m->args[2], (uint16_t)(INITIAL_OFF + pair.initial_set * 19 * k.glyph() +
                                             map_entry(INITIAL, 2) * k.glyph()));
            EXPECT_EQ(m->args[3], INITIAL_SEG);
            EXPECT_EQ(m->args[4], k.glyph());
        });
    }
}

// Every medial code, with and without a final: the initial set stored (or
// left as it was), the final set, and which polls of the set choices run.
TEST(HangulCompose, SetChoicesOverEveryMedialCode) {
    // Initial sets by vowel group: without a final, with one (-1: not stored).
    const struct {
        std::initializer_list<int> codes;
        int without, with;
    } kInitial[] = {
        {{2, 3, 4, 5, 6, 7, 10, 11, 12, 29}, 0, 5},
        {{13, 19, 27}, 1, 6},
        {{20, 26}, 2, 6},
        {{14, 15, 18, 28}, 3, 7},
        {{21, 22, 23}, 4, 7},
        {{8, 9, 16, 17, 24, 25, 0, 1, 30, 31}, -1, -1},
    };
    // Final sets, in the order the chain tests the codes; every other code 1.
    const int kChain[] = {3, 5, 13, 14, 19, 20, 26, 27};
    const int kChainSet[] = {0, 0, 2, 0, 2, 2, 2, 2};
    for (const Pick &p : kComposePicks) {
        const Copy k = copy(p.prog, p.size, p.form);
        const Row &r = *k.row;
        for (const auto &row : kInitial) {
            for (int medial : row.codes) {
                for (int final : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << p.prog << " " << p.size << " form " << p.form << " medial " << medial << " final " << final);
                    CpuContext c;
                    start(&c, k);
                    poll_every_point();
                    put_syllable(johab(3, medial, final));
                    render(&c, k, 0, 0, 1);
                    const int stored = final == 1 ? row.without : row.with;
                    EXPECT_EQ(far8(k, r.initial_set), stored < 0 ? 4 : stored);
                    EXPECT_EQ(polls_at(k.poll(P_SET_SELECT)), stored < 0 ? 0 : 1);
                    EXPECT_EQ(far8(k, r.final_present), final == 1 ? 0 : 1);
                    int test = 8, set = 1;
                    for (int i = 0; i < 8; ++i)
                        if (kChain[i] == medial) test = i, set = kChainSet[i];
                    int chain_polls = 0;
                    for (int i = 0; i < 9; ++i) chain_polls += polls_at(k.poll((Poll)(P_FINAL_TEST + i)));
                    if (final == 1) {
                        EXPECT_EQ(far8(k, r.final_set), 1);  // as it was
                        EXPECT_EQ(chain_polls, 0);
                    } else {
                        EXPECT_EQ(far8(k, r.final_set), set);
                        EXPECT_EQ(chain_polls, 1);
                        EXPECT_EQ(polls_at(k.poll((Poll)(P_FINAL_TEST + test))), 1);
                    }
                    // The vowel from the set g_final_present names (none for the fill).
                    const int initial_set = stored < 0 ? 4 : stored;
                    std::vector<uint8_t> cell = jamo(k, INITIAL, initial_set, map_entry(INITIAL, 3));
                    if (medial != 2) cell = cell | jamo(k, MEDIAL, final == 1 ? 0 : 1, map_entry(MEDIAL, medial));
                    if (final != 1) cell = cell | jamo(k, FINAL, set, map_entry(FINAL, final));
                    EXPECT_EQ(drawn(k, nth(F_CELL, 0)), cell);
                }
            }
        }
    }
}

// The fill codes: initial 1 clears the cell, medial 2 ORs no vowel, final 1
// ORs no final and keeps the final set; all three give an empty cell that
// is still drawn.
TEST(HangulCompose, FillCodes) {
    for (const Pick &p : kComposePicks) {
        SCOPED_TRACE(testing::Message() << p.prog << " " << p.size << " form " << p.form);
        const Copy k = copy(p.prog, p.size, p.form);
        const Row &r = *k.row;
        {
            CpuContext c;
            start(&c, k);
            put_syllable(johab(1, 3, 2));
            render(&c, k, 0, 0, 1);
            EXPECT_EQ(count(F_FMEMMOVE), 0);
            const Call *s = nth(F_FMEMSET, 0);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->args[0], r.cell);
            EXPECT_EQ(s->args[1], k.far_seg());
            EXPECT_EQ(s->args[2], 0);
            EXPECT_EQ(s->args[3], k.glyph());
            EXPECT_EQ(far8(k, r.initial_set), 5);  // still stored
            EXPECT_EQ(drawn(k, nth(F_CELL, 0)),
                      zeros(k) | jamo(k, MEDIAL, 1, map_entry(MEDIAL, 3)) | jamo(k, FINAL, 0, map_entry(FINAL, 2)));
            // The bytes past the cell's G stay as they were.
            if (p.size == 16) {
                EXPECT_EQ(far8(k, (uint16_t)(r.cell + 32)), 0xCC);
            }
        }
        {
            CpuContext c;
            start(&c, k);
            poll_every_point();
            put_syllable(johab(4, 2, 5));
            render(&c, k, 0, 0, 1);
            EXPECT_EQ(far8(k, r.initial_set), 5);
            EXPECT_EQ(far8(k, r.final_set), 1);
            EXPECT_EQ(polls_at(k.poll(P_VOWEL_OR)), 0);
            EXPECT_EQ(polls_at(k.poll(P_FINAL_OR)), k.glyph());
            EXPECT_EQ(drawn(k, nth(F_CELL, 0)),
                      jamo(k, INITIAL, 5, map_entry(INITIAL, 4)) | jamo(k, FINAL, 1, map_entry(FINAL, 5)));
        }
        {
            CpuContext c;
            start(&c, k);
            mem_wr8(k.far_seg(), r.final_set, 2);
            poll_every_point();
            put_syllable(johab(4, 13, 1));
            render(&c, k, 0, 0, 1);
            EXPECT_EQ(far8(k, r.final_present), 0);
            EXPECT_EQ(far8(k, r.final_set), 2);
            EXPECT_EQ(polls_at(k.poll(P_FINAL_OR)), 0);
        }
        {
            CpuContext c;
            start(&c, k);
            put_string({0x84, 0x41, 'A'});
            render(&c, k, 100, 0, 1);
            ASSERT_EQ(count(F_CELL), 1);
            EXPECT_EQ(drawn(k, nth(F_CELL, 0)), zeros(k));
            EXPECT_EQ(nth(F_CELL, 0)->args[0], 100);
            EXPECT_EQ(nth(F_GLYPH, 0)->args[0], p.size == 16 ? 116 : 124);
        }
    }
}

// A syllable whose vowel selects no initial set is composed with the set the
// syllable before it chose, in the same string and across calls.
TEST(HangulCompose, InitialSetCarriesOverToTheNextSyllable) {
    for_each_of(kComposePicks, [&](const Copy &k, CpuContext &c) {
        const uint16_t first = johab(2, 13, 2);   // horizontal round vowel with a final: set 6
        const uint16_t second = johab(3, 8, 1);   // code 8: no vowel group
        put_string({(uint8_t)(first >> 8), (uint8_t)first, (uint8_t)(second >> 8), (uint8_t)second});
        render(&c, k, 0, 0, 1);
        ASSERT_EQ(count(F_CELL), 2);
        EXPECT_EQ(drawn(k, nth(F_CELL, 1)),
                  jamo(k, INITIAL, 6, map_entry(INITIAL, 3)) | jamo(k, MEDIAL, 0, map_entry(MEDIAL, 8)));
        // The next call starts from the set the last one left.
        put_syllable(second);
        g_call_count = 0;
        c.SP = GH_STACK_TOP;
        render(&c, k, 0, 0, 1);
        EXPECT_EQ(far8(k, k.row->initial_set), 6);
        EXPECT_EQ(drawn(k, nth(F_CELL, 0)),
                  jamo(k, INITIAL, 6, map_entry(INITIAL, 3)) | jamo(k, MEDIAL, 0, map_entry(MEDIAL, 8)));
    });
}

// The set bytes belong to the program, not to one renderer: each of a stage
// program's renderers (six in a stage program, four elsewhere) draws a syllable whose vowel selects no initial
// set with the set the renderer before it left, then leaves a set of its own.
TEST(HangulCompose, SetBytesAreSharedByEveryRendererOfAProgram) {
    const struct {
        int form, size;
    } kRenderers[] = {{FIRST, 16}, {SECOND, 24}, {THIRD, 16}, {FIRST, 24}, {THIRD, 24}, {SECOND, 16}};
    // Syllables that leave initial sets 0, 1, ... (medial, final).
    const int kSetters[][2] = {{3, 1}, {13, 1}, {20, 1}, {14, 1}, {21, 1}, {13, 2}};
    const int kLeft[] = {0, 1, 2, 3, 4, 6};
    for (const Row &b : kRows24) {
        CpuContext c;
        start(&c, copy(b.prog, 16));
        int set = 4;  // as the fixture leaves it
        for (int i = 0; i < 6; ++i) {
            if (!carries(b.prog, kRenderers[i].size, kRenderers[i].form)) continue;
            const Copy k = copy(b.prog, kRenderers[i].size, kRenderers[i].form);
            SCOPED_TRACE(testing::Message() << b.prog << " form " << k.form << " size " << k.size);
            for (int w = 0; w < WORDS; ++w) mem_wr16(c.DS, k.word((Word)w), k.far_seg());
            const uint16_t carried = johab(3, 8, 1), setter = johab(2, kSetters[i][0], kSetters[i][1]);
            put_string({(uint8_t)(carried >> 8), (uint8_t)carried, (uint8_t)(setter >> 8), (uint8_t)setter});
            g_call_count = 0;
            c.SP = GH_STACK_TOP;
            render(&c, k, 0, 0, 1);
            ASSERT_EQ(count(F_CELL), 2);
            EXPECT_EQ(drawn(k, nth(F_CELL, 0)),
                      jamo(k, INITIAL, set, map_entry(INITIAL, 3)) | jamo(k, MEDIAL, 0, map_entry(MEDIAL, 8)));
            set = kLeft[i];
            EXPECT_EQ(far8(k, k.row->initial_set), set);
        }
    }
}

// A lead byte before the NUL takes the NUL as its second byte: final 0 is a
// final (entry 0 of the final map is ORed in) and the medial code is
// (lead & 3) x 8, which selects no initial set.
TEST(HangulCompose, LeadByteBeforeTheNul) {
    for (const Pick &p : kComposePicks) {
        for (uint8_t lead : {0x88, 0x8B, 0xFF}) {
            SCOPED_TRACE(testing::Message() << p.prog << " " << p.size << " form " << p.form << " lead " << (int)lead);
            const Copy k = copy(p.prog, p.size, p.form);
            CpuContext c;
            start(&c, k);
            put_string({'A', lead});
            render(&c, k, 0, 0, 1);
            const int initial = (lead >> 2) & 0x1F, medial = (lead & 3) * 8;
            EXPECT_EQ(mem_rd16(CODE_SEG, CODE_OFF), lead << 8);
            EXPECT_EQ(far8(k, k.row->initial_set), 4);
            EXPECT_EQ(far8(k, k.row->final_set), 1);
            EXPECT_EQ(far8(k, k.row->final_present), 1);
            std::vector<uint8_t> cell = initial == 1 ? zeros(k) : jamo(k, INITIAL, 4, map_entry(INITIAL, initial));
            cell = cell | jamo(k, MEDIAL, 1, map_entry(MEDIAL, medial)) | jamo(k, FINAL, 1, map_entry(FINAL, 0));
            EXPECT_EQ(drawn(k, nth(F_CELL, 0)), cell);
            EXPECT_EQ(count(F_CELL), 1);
            EXPECT_EQ(count(F_FSTRLEN), fstrlen_calls(k, 2));
            EXPECT_EQ(c.AX, k.form == THIRD ? 3 : 2);  // the index one past the NUL, or the length
        }
    }
}

// A map entry of 80h or more is a negative glyph number: the glyph lies
// before the set, the offset wrapping in the glyphs' segment.
TEST(HangulCompose, NegativeGlyphNumbersWrapInTheSegment) {
    for_each_of(kComposePicks, [&](const Copy &k, CpuContext &c) {
        mem_wr8(c.DS, (uint16_t)(k.initial_map() + 2), 0xF0);
        mem_wr8(c.DS, (uint16_t)(k.medial_map() + 3), 0x80);
        put_string({0x88, 0x61});
        render(&c, k, 0, 0, 1);
        EXPECT_EQ(drawn(k, nth(F_CELL, 0)), jamo(k, INITIAL, 0, -16) | jamo(k, MEDIAL, 0, -128));
    });
}

// With every poll point polling: one poll per pass of each OR loop, the first
// pass included, G in all, with the cell as far as it is composed. The third
// form's first pass polls once for each of the two bytes before.
TEST(HangulCompose, OrLoopsPollBeforeEveryPass) {
    for_each_of(kComposePicks, [&](const Copy &k, CpuContext &c) {
        poll_every_point();
        put_string({0x88, 0x62});
        render(&c, k, 0, 0, 1);
        // The third form polls its first pass at both bytes and its walk
        // before the syllable; the others their string loop after it.
        const bool third = k.form == THIRD;
        const int lead = third ? 3 : 0;
        ASSERT_EQ(g_gh_poll_count, lead + 2 + 2 * k.glyph() + (third ? 0 : 1));
        for (int i = 0; i < 2 && third; ++i) EXPECT_EQ(g_gh_polls[i].addr, k.poll(P_COUNT));
        if (third) {
            EXPECT_EQ(g_gh_polls[2].addr, k.poll(P_STRING));
            EXPECT_EQ(g_gh_polls[2].regs.SI, 0);
        }
        const GhPoll *p = g_gh_polls + lead;
        EXPECT_EQ(p[0].addr, k.poll(P_SET_SELECT));
        EXPECT_EQ(p[1].addr, k.poll(P_FINAL_TEST));
        for (int i = 0; i < k.glyph(); ++i) {
            const GhPoll &v = p[2 + i];
            const GhPoll &f = p[2 + k.glyph() + i];
            EXPECT_EQ(v.addr, k.poll(P_VOWEL_OR)) << i;
            EXPECT_EQ(f.addr, k.poll(P_FINAL_OR)) << i;
            EXPECT_EQ(v.regs.SI, i);  // the pass counter borrows SI
            EXPECT_EQ(f.regs.SI, i);
        }
        // The second byte's index, restored.
        if (!third) {
            EXPECT_EQ(p[2 + 2 * k.glyph()].addr, k.poll(P_STRING));
            EXPECT_EQ(p[2 + 2 * k.glyph()].regs.SI, 1);
        }
        // The string index waits in BP-2 and the loop leaves G in BP-4.
        const uint16_t bp = p[2].regs.BP;
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(bp - 2)), 1);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(bp - 4)), k.glyph());
    });
}

// A handler run at a poll that changes the code word changes what follows:
// every field is read afresh.
TEST(HangulCompose, FieldsAreReadAfreshAfterAPoll) {
    const Copy k = copy("st6", 16);
    CpuContext c;
    start(&c, k);
    poll_every_point();
    put_syllable(johab(2, 3, 2));
    g_gh_poll_action = [](CpuContext *) {
        if (g_gh_poll_count == 1) mem_wr16(CODE_SEG, CODE_OFF, johab(2, 3, 1));  // at the set choice: no final now
    };
    render(&c, k, 0, 0, 1);
    EXPECT_EQ(far8(k, k.row->final_present), 1);  // decided before the poll
    EXPECT_EQ(far8(k, k.row->initial_set), 0);    // the case reads the final again
    EXPECT_EQ(far8(k, k.row->final_set), 1);      // not stored
    EXPECT_EQ(polls_at(k.poll(P_FINAL_OR)), 0);
}

}  // namespace
