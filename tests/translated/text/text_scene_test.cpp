// The plain and two-colour renderers as the menu, scene and ending programs
// carry them, at 16 and 24 pixels: one table of cases run over every copy,
// and the ending's renderers drawing through the drawing library's own glyph
// drawers.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/translated/drawlib/drawlib_fixture.h"
#include "tests/translated/text/text_fixture.h"

namespace {

using namespace text;

const std::set<std::string> kScenePrograms = {"ove",  "score", "so",   "start", "tit",
                                              "vis1", "vis2",  "vis4", "vis5",  "epil"};

// Every plain and two-colour copy of those programs.
std::vector<Copy> scene_copies() {
    std::vector<Copy> out;
    for (int form : {FIRST, SECOND})
        for (int size : {16, 24})
            for (const Row &r : rows(form, size))
                if (kScenePrograms.count(r.prog)) out.push_back(copy(r.prog, size, form));
    return out;
}

template <class F>
void for_each_scene_copy(F &&body) {
    for (const Copy &k : scene_copies()) {
        SCOPED_TRACE(testing::Message() << k.row->prog << " " << k.size << " form " << k.form);
        CpuContext c;
        start(&c, k);
        body(k, c);
    }
}

uint16_t johab(int initial, int medial, int final) { return (uint16_t)(0x8000 | initial << 10 | medial << 5 | final); }

uint16_t ascii_advance(const Copy &k) { return k.size == 16 ? 8 : 12; }
uint16_t cell_advance(const Copy &k) { return k.size == 16 ? 16 : 24; }

TEST(TextSceneCopies, EmptyStringMeasuresOnceAndDrawsNothing) {
    for_each_scene_copy([](const Copy &k, CpuContext &c) {
        put_string({});
        render(&c, k, 77, 5, 9);
        EXPECT_EQ(g_call_count, 1);
        EXPECT_EQ(count(F_FSTRLEN), 1);
        EXPECT_EQ(x_slot(c), 77);
        EXPECT_EQ(c.AX, 0);
        EXPECT_EQ(c.ZF, 1);
        EXPECT_EQ(c.CF, 0);
    });
}

// "A1": glyphs 33 and 17 of the ASCII set, side by side, x advanced past both.
TEST(TextSceneCopies, TwoAsciiGlyphsAdvanceByTheCopysStep) {
    for_each_scene_copy([](const Copy &k, CpuContext &c) {
        put_string({'A', '1'});
        render(&c, k, 10, 20, 0x0103);
        ASSERT_EQ(count(F_GLYPH), 2);
        const int glyphs[] = {33, 17};
        for (int i = 0; i < 2; ++i) {
            const Call *g = nth(F_GLYPH, i);
            EXPECT_EQ(g->args[0], 10 + i * ascii_advance(k));
            EXPECT_EQ(g->args[1], 20);
            EXPECT_EQ(g->args[2], 0x0103);
            EXPECT_EQ(g->args[3], ASCII_OFF + glyphs[i] * k.ascii_bytes());
            EXPECT_EQ(g->args[4], ASCII_SEG);
        }
        EXPECT_EQ(count(F_CELL), 0);
        EXPECT_EQ(count(F_FSTRLEN), 3);
        EXPECT_EQ(x_slot(c), 10 + 2 * ascii_advance(k));
        EXPECT_EQ(c.AX, 2);
    });
}

// Syllables: the set bytes each leaves (the fixture starts at initial set 4,
// final set 1) and the cell drawn for the last one.
TEST(TextSceneCopies, SyllableSetsAndCells) {
    struct Jamo {
        int initial, initial_set, medial, final, final_set;  // final 1: no final glyph
    };
    const struct {
        const char *what;
        std::vector<uint16_t> codes;
        int initial_set, final_present, final_set;
        Jamo last;
        bool cleared;  // initial 1: the cell starts from _fmemset
    } kCases[] = {
        {"initial 1", {johab(1, 3, 1)}, 0, 0, 1, {1, 0, 3, 1, 0}, true},
        {"medial 2 with a final", {johab(2, 2, 2)}, 5, 1, 1, {2, 5, 2, 2, 1}, false},
        {"medial 2 without a final", {johab(2, 2, 1)}, 0, 0, 1, {2, 0, 2, 1, 0}, false},
        {"medial 13 without a final keeps the final set",
         {johab(2, 13, 2), johab(3, 13, 1)}, 1, 0, 2, {3, 1, 13, 1, 0}, false},
        {"medial 14 with a final", {johab(4, 14, 5)}, 7, 1, 0, {4, 7, 14, 5, 0}, false},
        {"medial 8 keeps the initial set", {johab(2, 20, 2), johab(3, 8, 1)}, 6, 0, 2, {3, 6, 8, 1, 0}, false},
        {"initial 2, medial 3, final 2", {johab(2, 3, 2)}, 5, 1, 0, {2, 5, 3, 2, 0}, false},
    };
    for (const auto &t : kCases) {
        SCOPED_TRACE(t.what);
        for_each_scene_copy([&](const Copy &k, CpuContext &c) {
            std::vector<uint8_t> bytes;
            for (uint16_t code : t.codes) {
                bytes.push_back((uint8_t)(code >> 8));
                bytes.push_back((uint8_t)code);
            }
            uint16_t o = STRING_OFF;
            for (uint8_t b : bytes) mem_wr8(STRING_SEG, o++, b);
            mem_wr8(STRING_SEG, o, 0);
            render(&c, k, 30, 40, 6);
            const int n = (int)t.codes.size();
            ASSERT_EQ(count(F_CELL), n);
            EXPECT_EQ(far8(k, k.row->initial_set), t.initial_set);
            EXPECT_EQ(far8(k, k.row->final_present), t.final_present);
            EXPECT_EQ(far8(k, k.row->final_set), t.final_set);
            const Jamo &j = t.last;
            std::vector<uint8_t> cell = t.cleared ? zeros(k) : jamo(k, INITIAL, j.initial_set, map_entry(INITIAL, j.initial));
            if (j.medial != 2) cell = cell | jamo(k, MEDIAL, t.final_present, map_entry(MEDIAL, j.medial));
            if (j.final != 1) cell = cell | jamo(k, FINAL, j.final_set, map_entry(FINAL, j.final));
            const Call *d = nth(F_CELL, n - 1);
            EXPECT_EQ(drawn(k, d), cell);
            EXPECT_EQ(d->args[0], 30 + (n - 1) * cell_advance(k));
            EXPECT_EQ(count(F_FMEMSET), t.cleared ? 1 : 0);
            EXPECT_EQ(count(F_FMEMMOVE), t.cleared ? 0 : n);
            if (!t.cleared) {
                // The initial glyph's address: set x stride + glyph number x G.
                const Call *m = nth(F_FMEMMOVE, n - 1);
                EXPECT_EQ(m->args[2], (uint16_t)(INITIAL_OFF + j.initial_set * 19 * k.glyph() +
                                                 map_entry(INITIAL, j.initial) * k.glyph()));
                EXPECT_EQ(m->args[4], k.glyph());
            }
            EXPECT_EQ(x_slot(c), 30 + n * cell_advance(k));
            EXPECT_EQ(c.AX, 2 * n);
        });
    }
}

// Each merge stores every cell byte, changed or not: a vowel glyph costs G
// more guest writes than the fill vowel, a final glyph G more again, each
// with its three frame words (the glyph offset, SI parked, the loop's count).
TEST(TextSceneCopies, EachMergeWritesTheWholeCell) {
    const uint16_t kCodes[] = {johab(2, 2, 1), johab(2, 3, 1), johab(2, 3, 2)};
    for_each_scene_copy([&](const Copy &k, CpuContext &c) {
        uint32_t writes[3];
        for (int i = 0; i < 3; ++i) {
            put_string({(uint8_t)(kCodes[i] >> 8), (uint8_t)kCodes[i]});
            c.SP = GH_STACK_TOP;
            const uint32_t before = g_mem_writes;
            render(&c, k, 0, 0, 1);
            writes[i] = g_mem_writes - before;
        }
        // Between the last two the final set's store comes in as well.
        EXPECT_EQ(writes[1] - writes[0], k.glyph() + 6u);
        EXPECT_EQ(writes[2] - writes[1], k.glyph() + 6u + 1u);
    });
}

// A lead byte before the NUL composes with the NUL (initial (lead >> 2) & 1Fh,
// medial 0: the initial set stays; final 0: a final, in set 1) and advances once.
TEST(TextSceneCopies, LoneLeadByteComposesWithTheNul) {
    for_each_scene_copy([](const Copy &k, CpuContext &c) {
        put_string({'A', 0x88});
        render(&c, k, 0, 0, 1);
        ASSERT_EQ(count(F_CELL), 1);
        EXPECT_EQ(mem_rd16(CODE_SEG, CODE_OFF), 0x8800);
        EXPECT_EQ(far8(k, k.row->initial_set), 4);
        EXPECT_EQ(far8(k, k.row->final_present), 1);
        EXPECT_EQ(far8(k, k.row->final_set), 1);
        EXPECT_EQ(drawn(k, nth(F_CELL, 0)), jamo(k, INITIAL, 4, map_entry(INITIAL, 2)) |
                                               jamo(k, MEDIAL, 1, map_entry(MEDIAL, 0)) |
                                               jamo(k, FINAL, 1, map_entry(FINAL, 0)));
        EXPECT_EQ(nth(F_CELL, 0)->args[0], ascii_advance(k));
        EXPECT_EQ(x_slot(c), ascii_advance(k) + cell_advance(k));
        EXPECT_EQ(count(F_FSTRLEN), 3);  // before each character and at the end
        EXPECT_EQ(c.AX, 2);
    });
}

// The two-colour copies: "A", a syllable and "B" at x 10 with counts around
// the number of characters.
TEST(TextSceneCopies, TwoColourCountsAndSlots) {
    const uint16_t colour = 0x0105, later = 0x0209;
    const struct {
        uint16_t count;
        int in_colour;
        uint16_t count_after;
    } kCounts[] = {{0, 0, 0}, {1, 1, 0}, {4, 3, 1}, {0xFFFF, 3, 0xFFFC}};
    for (const auto &t : kCounts) {
        SCOPED_TRACE(testing::Message() << "count " << t.count);
        for_each_scene_copy([&](const Copy &k, CpuContext &c) {
            if (k.form != SECOND) return;
            put_string({'A', 0x88, 0x62, 'B'});
            render_counted(&c, k, 10, 20, colour, t.count, later);
            const int fns[] = {F_GLYPH, F_CELL, F_GLYPH};
            const uint16_t xs[] = {10, (uint16_t)(10 + ascii_advance(k)),
                                   (uint16_t)(10 + ascii_advance(k) + cell_advance(k))};
            for (int i = 0; i < 3; ++i) {
                const Call *d = drawer_call(i);
                ASSERT_NE(d, nullptr) << i;
                EXPECT_EQ(d->fn, fns[i]) << i;
                EXPECT_EQ(d->args[0], xs[i]) << i;
                EXPECT_EQ(d->args[2], i < t.in_colour ? colour : later) << i;
            }
            EXPECT_EQ(drawer_call(3), nullptr);
            EXPECT_EQ(x_slot(c), xs[2] + ascii_advance(k));
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 4), t.in_colour < 3 ? later : colour);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 10), t.count_after);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 12), later);
        });
    }
}

// The ending's renderers through the drawing library's own drawers: "A" and a
// syllable over a filled buffer set their ink in the colour's low byte and
// leave every other pixel.
TEST(TextSceneRender, EndingDrawsThroughTheLibrarysGlyphDrawers) {
    constexpr uint16_t BUFFER_SEG = 0x8000;
    const struct {
        int size, form;
    } kCopies[] = {{16, FIRST}, {24, FIRST}, {16, SECOND}, {24, SECOND}};
    for (const auto &p : kCopies) {
        SCOPED_TRACE(testing::Message() << p.size << " form " << p.form);
        CpuContext c;
        const Copy k = begin(&c, "epil", p.size, p.form);
        far_reset();
        far_register(k.row->crt, k.row->fstrlen, fake_fstrlen, "_fstrlen");
        far_register(k.row->crt, k.row->fmemset, fake_fmemset, "_fmemset");
        far_register(k.row->crt, k.row->fmemmove, fake_fmemmove, "_fmemmove");
        gh_register("epil");
        const dl::GlyphRow &a = dl::glyph_copy_of("epil", p.size == 16 ? dl::G8x16 : dl::G16x24);
        const dl::GlyphRow &s = dl::glyph_copy_of("epil", p.size == 16 ? dl::G16x16 : dl::G24x24);
        ASSERT_EQ(a.off, k.row->glyph_off);
        ASSERT_EQ(s.off, k.row->cell_off);
        const uint16_t lib = rt_seg(a.seg);
        mem_fill_block(BUFFER_SEG, 0, dl::BACKGROUND, 64000);
        mem_wr16(lib, a.dest, 0);
        mem_wr16(lib, (uint16_t)(a.dest + 2), BUFFER_SEG);
        mem_wr16(lib, (uint16_t)(a.dest + 4), k.row->cell);  // the source pointer: the cell
        mem_wr16(lib, (uint16_t)(a.dest + 6), k.far_seg());
        mem_wr16(lib, (uint16_t)(a.clip + DL_CLIP_TOP), 0);
        mem_wr16(lib, (uint16_t)(a.clip + DL_CLIP_BOTTOM), 200);

        put_string({'A', 0x88, 0x62});
        render(&c, k, 10, 30, 0x030C);

        const std::vector<uint8_t> glyph(k.ascii_bytes(), 33);
        const std::vector<uint8_t> cell = jamo(k, INITIAL, 5, map_entry(INITIAL, 2)) |
                                          jamo(k, MEDIAL, 1, map_entry(MEDIAL, 3)) |
                                          jamo(k, FINAL, 0, map_entry(FINAL, 2));
        std::vector<uint8_t> want = dl::glyph_reference(a.size(), 10, 30, glyph, 0, 200, 0x0C);
        const std::vector<uint8_t> syllable =
            dl::glyph_reference(s.size(), (uint16_t)(10 + ascii_advance(k)), 30, cell, 0, 200, 0x0C);
        for (size_t i = 0; i < want.size(); ++i)
            if (syllable[i] != dl::BACKGROUND) want[i] = syllable[i];
        for (uint16_t o = 0; o < 64000; ++o)
            ASSERT_EQ(mem_rd8(BUFFER_SEG, o), want[o]) << "column " << o % 320 << " row " << o / 320;
        EXPECT_EQ(x_slot(c), 10 + ascii_advance(k) + cell_advance(k));
    }
}

}  // namespace
