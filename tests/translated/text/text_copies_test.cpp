// Every copy of the text renderers, of all three forms: registered by its
// program under its own name, its C-library offsets naming the right routines
// of the program's own list, and, run on a syllable with a final and an ASCII
// glyph, exactly its own DGROUP words in use, its calls returning to its own
// offsets and its polls at its own addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "runtime/program_tables.h"
#include "tests/support/word_decoys.h"
#include "tests/translated/framework/crt_fakes.h"
#include "tests/translated/text/text_fixture.h"

namespace {

using namespace text;

const std::set<std::string> kStages = {"st2", "st22", "st3", "st32", "st4", "st42", "st5", "st6", "st62", "st63"};
// The menu, scene and ending programs carry all three forms (no code of theirs calls the third).
const std::set<std::string> kScenes = {"ove", "score", "so", "start", "tit", "vis1", "vis2", "vis4", "vis5", "epil"};
// The third and fourth prologue programs carry all three forms at both sizes.
const std::set<std::string> kPrologue = {"pro3", "pro4"};

std::set<std::string> both(const std::set<std::string> &a, const std::set<std::string> &b) {
    std::set<std::string> out = a;
    out.insert(b.begin(), b.end());
    return out;
}

TEST(TextFirstCopies, EveryCarrierAtSixteenAndAtTwentyFourPixels) {
    std::set<std::string> p16, p24;
    for (const Row &r : kRows16) p16.insert(r.prog);
    for (const Row &r : kRows24) p24.insert(r.prog);
    EXPECT_EQ(p16, both(both(kStages, kScenes), kPrologue));
    EXPECT_EQ(p24, both(both(kStages, kScenes), kPrologue));
    EXPECT_EQ(std::size(kRows16), p16.size());
    EXPECT_EQ(std::size(kRows24), p24.size());
    EXPECT_EQ(std::size(kRows16) + std::size(kRows24), std::size(kFigures));
}

TEST(TextCopies, SecondAndThirdFormsInEveryCarrierAtBothSizes) {
    for (int form : {SECOND, THIRD}) {
        const std::set<std::string> carriers = both(both(kStages, kScenes), kPrologue);
        size_t n = 0;
        for (int size : {16, 24}) {
            SCOPED_TRACE(testing::Message() << "form " << form << " size " << size);
            std::set<std::string> progs;
            for (const Row &r : rows(form, size)) progs.insert(r.prog);
            EXPECT_EQ(progs, carriers);
            EXPECT_EQ(rows(form, size).size(), carriers.size());
            n += rows(form, size).size();
        }
        EXPECT_EQ(figures(form).size(), n);
    }
}

TEST(TextCopies, RegisteredWithTheirProgramsLibraryAndData) {
    for (const Copy &k : all_copies()) {
        const Row &r = *k.row;
        SCOPED_TRACE(testing::Message() << r.prog << " " << k.size);
        EXPECT_EQ(r.seg, k.fig->seg);
        EXPECT_EQ(r.off, k.fig->off);
        EXPECT_EQ(k.fig->image, r.seg * 16u + r.off);
        EXPECT_EQ(r.isr, 0);
        EXPECT_EQ(r.w0, k.fig->words[W_ASCII]);
        CpuContext c;
        gh_reset(&c);
        gh_register(r.prog);
        const FarEntry *e = far_find_key(k.fig->image);
        ASSERT_NE(e, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "f_%s_%04X_%04X", r.prog, r.seg, r.off);
        EXPECT_STREQ(e->name, name);
        EXPECT_EQ(e->flags, 0u);
        const ModuleInfo *m = do2_module_find(r.prog);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(r.crt, m->crt_seg);
        const struct {
            uint16_t off;
            const char *name;
        } kCrt[] = {{r.fstrlen, "_fstrlen"}, {r.fmemmove, "_fmemmove"}, {r.fmemset, "_fmemset"}};
        for (const auto &f : kCrt) {
            const char *at = crt_name_at(m, f.off);
            EXPECT_STREQ(at ? at : "(none)", f.name);
        }
        // The three maps lie back to back in DGROUP; the drawers in one code segment.
        EXPECT_EQ(r.medial_map, r.initial_map + 32);
        EXPECT_EQ(r.final_map, r.medial_map + 32);
        EXPECT_EQ(r.glyph_seg, r.cell_seg);
        EXPECT_EQ(r.glyph_off, r.cell_off + (k.size == 16 ? 0xB1 : 0xBE));
    }
}

// A program that carries both sizes links them from one library: the 24-pixel
// renderer follows the 16-pixel one, the four drawers lie at fixed distances
// in one segment, and both read the same variables.
TEST(TextFirstCopies, BothSizesOfAProgramShareItsLibraryLayout) {
    for (const Row &b : kRows24) {
        SCOPED_TRACE(b.prog);
        const Row *a = nullptr;
        for (const Row &r : kRows16)
            if (std::strcmp(r.prog, b.prog) == 0) a = &r;
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(b.seg, a->seg);
        EXPECT_EQ(b.off, a->off + 0x492);
        EXPECT_EQ(b.glyph_seg, a->glyph_seg);
        EXPECT_EQ(a->glyph_off, a->cell_off + 0xB1);  // 8 x 16 after 16 x 16
        EXPECT_EQ(b.cell_off, a->glyph_off + 0xA2);   // 24 x 24 after 8 x 16
        EXPECT_EQ(b.glyph_off, b.cell_off + 0xBE);    // 16 x 24 after 24 x 24
        const uint16_t same[][2] = {
            {a->crt, b.crt},
            {a->fstrlen, b.fstrlen},
            {a->fmemmove, b.fmemmove},
            {a->fmemset, b.fmemset},
            {a->w0, b.w0},
            {a->ascii, b.ascii},
            {a->code_bytes, b.code_bytes},
            {a->code_fields, b.code_fields},
            {a->final_present, b.final_present},
            {a->initial_set, b.initial_set},
            {a->final_set, b.final_set},
            {a->initial_glyphs, b.initial_glyphs},
            {a->medial_glyphs, b.medial_glyphs},
            {a->final_glyphs, b.final_glyphs},
            {a->cell, b.cell},
            {a->cell_para, b.cell_para},
            {a->initial_map, b.initial_map},
        };
        for (size_t i = 0; i < std::size(same); ++i) EXPECT_EQ(same[i][0], same[i][1]) << i;
    }
}

// A program links the library's renderers back to back in one segment (first,
// second and, in a stage, menu, scene or ending program, third form, each at
// 16 and then 24 pixels);
// all use the program's one C library and one set of variables, the 16-pixel
// ones one pair of drawers and the 24-pixel ones the other.
TEST(TextCopies, TheRenderersOfAProgramLieBackToBack) {
    const struct {
        int form, size;
        uint16_t distance;  // from the renderer before it
    } kOrder[] = {{FIRST, 16, 0}, {FIRST, 24, 0x492}, {SECOND, 16, 0x48A},
                  {SECOND, 24, 0x4C2}, {THIRD, 16, 0x4AE}, {THIRD, 24, 0x4E6}};
    for (const Row &b : kRows24) {
        SCOPED_TRACE(b.prog);
        const Row *prev = nullptr, *first[2] = {nullptr, nullptr};
        for (const auto &o : kOrder) {
            if (o.form == THIRD && kPrologue.count(b.prog)) continue;
            SCOPED_TRACE(testing::Message() << "form " << o.form << " size " << o.size);
            const Copy k = copy(b.prog, o.size, o.form);
            ASSERT_NE(k.row, nullptr);
            const Row &r = *k.row;
            if (prev) {
                EXPECT_EQ(r.seg, prev->seg);
                EXPECT_EQ(r.off, prev->off + o.distance);
            }
            prev = &r;
            const Row *&a = first[o.size == 24];
            if (!a) a = &r;
            EXPECT_EQ(r.glyph_seg, a->glyph_seg);
            EXPECT_EQ(r.glyph_off, a->glyph_off);
            EXPECT_EQ(r.cell_seg, a->cell_seg);
            EXPECT_EQ(r.cell_off, a->cell_off);
            const Row &f = *first[0];
            const uint16_t same[][2] = {
                {f.crt, r.crt},
                {f.fstrlen, r.fstrlen},
                {f.fmemmove, r.fmemmove},
                {f.fmemset, r.fmemset},
                {f.w0, r.w0},
                {f.ascii, r.ascii},
                {f.code_bytes, r.code_bytes},
                {f.code_fields, r.code_fields},
                {f.final_present, r.final_present},
                {f.initial_set, r.initial_set},
                {f.final_set, r.final_set},
                {f.initial_glyphs, r.initial_glyphs},
                {f.medial_glyphs, r.medial_glyphs},
                {f.final_glyphs, r.final_glyphs},
                {f.cell, r.cell},
                {f.cell_para, r.cell_para},
                {f.initial_map, r.initial_map},
                {f.medial_map, r.medial_map},
                {f.final_map, r.final_map},
            };
            for (size_t i = 0; i < std::size(same); ++i) EXPECT_EQ(same[i][0], same[i][1]) << i;
        }
    }
}

// Only the copy's own DGROUP words hold the far data paragraph (the fixture
// points every other word around them elsewhere): the syllable still comes
// out right, so every place of access loads its own word.
TEST(TextCopies, EachCopyRunsOnItsOwnWordsReturnsAndPolls) {
    for (const Copy &k : all_copies()) {
        const Row &r = *k.row;
        SCOPED_TRACE(testing::Message() << r.prog << " " << k.size);
        CpuContext c;
        start(&c, k);
        poll_every_point();
        // initial 2, medial 13 (set 6 with a final), final 2; then 'A'.
        put_string({0x89, 0xA2, 'A'});
        render(&c, k, 8, 9, 10);
        EXPECT_EQ(mem_rd16(CODE_SEG, CODE_OFF), 0x89A2);
        EXPECT_EQ(far8(k, r.final_present), 1);
        EXPECT_EQ(far8(k, r.initial_set), 6);
        EXPECT_EQ(far8(k, r.final_set), 2);
        ASSERT_EQ(count(F_CELL), 1);
        EXPECT_EQ(drawn(k, nth(F_CELL, 0)), jamo(k, INITIAL, 6, map_entry(INITIAL, 2)) |
                                               jamo(k, MEDIAL, 1, map_entry(MEDIAL, 13)) |
                                               jamo(k, FINAL, 2, map_entry(FINAL, 2)));
        ASSERT_EQ(count(F_GLYPH), 1);
        EXPECT_EQ(nth(F_GLYPH, 0)->bytes[0], 33);
        const uint16_t cs = rt_seg(r.seg);
        const struct {
            int fn;
            Ret ret;
        } kCalls[] = {{F_FSTRLEN, R_FSTRLEN}, {F_GLYPH, R_GLYPH}, {F_FMEMMOVE, R_FMEMMOVE}, {F_CELL, R_CELL}};
        for (const auto &e : kCalls) {
            const Call *call = nth(e.fn, 0);
            ASSERT_NE(call, nullptr);
            EXPECT_EQ(call->ret_off, k.fig->rets[e.ret]) << e.fn;
            EXPECT_EQ(call->ret_seg, cs) << e.fn;
        }
        // The polls, in order: the third form's first pass over the three
        // bytes, then set choice, the chain's test of 13, the two OR loops,
        // the string loop after each character (the third form's walk
        // before each).
        const bool third = k.form == THIRD;
        std::vector<uint32_t> want(third ? 3 : 0, k.poll(P_COUNT));
        if (third) want.push_back(k.poll(P_STRING));
        want.push_back(k.poll(P_SET_SELECT));
        want.push_back(k.poll((Poll)(P_FINAL_TEST + 2)));
        want.insert(want.end(), k.glyph(), k.poll(P_VOWEL_OR));
        want.insert(want.end(), k.glyph(), k.poll(P_FINAL_OR));
        want.push_back(k.poll(P_STRING));
        if (!third) want.push_back(k.poll(P_STRING));
        std::vector<uint32_t> got;
        for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) got.push_back(g_gh_polls[i].addr);
        EXPECT_EQ(got, want);
    }
}

// One DGROUP word at a time names a paragraph of its own, which holds a
// decoy of every variable the routine reaches: only the access of that word
// may move. A read through it takes the decoy's value, a write lands there;
// every other access still reaches the far data, and no decoy of another
// variable is written. The syllable (initial 2, medial 13, final 2) and the
// 'A' after it pass every one of the thirteen places of access.
TEST(TextCopies, EachWordServesItsOwnAccessOnly) {
    constexpr uint16_t DECOY_SEG = 0x8800;
    constexpr uint16_t SYLLABLE = 0x89A2, OTHER = 0x8862;  // OTHER: initial 2, medial 3, final 2
    // Where the decoy's code pointers point: the stores land at STORED, the
    // reads find OTHER at READ.
    constexpr uint16_t STORED = CODE_OFF + 0x10, READ = CODE_OFF + 0x20;
    constexpr uint16_t PAST = 0x1000;  // the decoy's glyph pointers: this far past the fixture's sets
    constexpr int ASCII_PAST = 7;      // the decoy's ASCII pointer: this many glyphs past the set
    // The decoy's set bytes: a vowel set, an initial set and a final set
    // other than the syllable's (1, 6 and 2).
    constexpr uint8_t D_FINAL_PRESENT = 0, D_INITIAL_SET = 3, D_FINAL_SET = 0;
    // What moves: a pointer read from the decoy, or the OR landing in its cell.
    enum Moved { NOTHING, ASCII_PTR, STORE_PTR, INITIAL_PTR, MEDIAL_PTR, FINAL_PTR, DECOY_CELL };
    const struct {
        Word word;
        Moved moved;
        uint16_t code;                          // the code the composition reads
        int initial_set, medial_set, final_set;  // the sets its glyphs come from
        uint8_t final_present, initial_set_after, final_set_after;  // the far data's bytes after
        uint8_t d_final_present, d_initial_set, d_final_set;       // the decoy's bytes after
    } kMoves[] = {
        {W_ASCII, ASCII_PTR, SYLLABLE, 6, 1, 2, 1, 6, 2, 0, 3, 0},
        {W_CODE_BYTES, STORE_PTR, SYLLABLE, 6, 1, 2, 1, 6, 2, 0, 3, 0},
        {W_CODE_FIELDS, NOTHING, OTHER, 5, 1, 0, 1, 5, 0, 0, 3, 0},
        // Where a write went to the decoy, the far data's own byte is read:
        // the fixture's g_final_present 0EEh, initial set 4, final set 1.
        {W_FINAL_PRESENT_WR, NOTHING, SYLLABLE, 6, 0xEE, 2, 0xEE, 6, 2, 1, 3, 0},
        {W_INITIAL_SET_WR, NOTHING, SYLLABLE, 4, 1, 2, 1, 4, 2, 0, 6, 0},
        {W_FINAL_SET_WR, NOTHING, SYLLABLE, 6, 1, 1, 1, 6, 1, 0, 3, 2},
        {W_INITIAL_SET_RD, NOTHING, SYLLABLE, D_INITIAL_SET, 1, 2, 1, 6, 2, 0, 3, 0},
        {W_INITIAL_GLYPHS, INITIAL_PTR, SYLLABLE, 6, 1, 2, 1, 6, 2, 0, 3, 0},
        {W_FINAL_PRESENT_RD, NOTHING, SYLLABLE, 6, D_FINAL_PRESENT, 2, 1, 6, 2, 0, 3, 0},
        {W_MEDIAL_GLYPHS, MEDIAL_PTR, SYLLABLE, 6, 1, 2, 1, 6, 2, 0, 3, 0},
        {W_CELL, DECOY_CELL, SYLLABLE, 6, 1, 2, 1, 6, 2, 0, 3, 0},
        {W_FINAL_SET_RD, NOTHING, SYLLABLE, 6, 1, D_FINAL_SET, 1, 6, 2, 0, 3, 0},
        {W_FINAL_GLYPHS, FINAL_PTR, SYLLABLE, 6, 1, 2, 1, 6, 2, 0, 3, 0},
    };
    static_assert(std::size(kMoves) == WORDS, "a row for every word");
    for (const Copy &k : all_copies()) {
        const Row &r = *k.row;
        std::set<uint16_t> words;
        for (int w = 0; w < WORDS; ++w) words.insert(k.word((Word)w));
        ASSERT_EQ(words.size(), (size_t)WORDS) << r.prog << " " << k.size << " form " << k.form;
        for (const auto &m : kMoves) {
            SCOPED_TRACE(testing::Message() << r.prog << " " << k.size << " form " << k.form << " word " << std::hex
                                            << k.word(m.word));
            CpuContext c;
            start(&c, k);
            mem_wr16(CODE_SEG, CODE_OFF, SYLLABLE);
            mem_wr16(CODE_SEG, STORED, 0);
            mem_wr16(CODE_SEG, READ, OTHER);
            // The decoy paragraph: the variables of the word's own access
            // are its own, every other one a decoy.
            WordDecoys d;
            const auto decoy_unless = [&](std::initializer_list<Word> own) {
                for (Word w : own)
                    if (w == m.word) return false;
                return true;
            };
            const auto ptr = [&](uint16_t at, uint16_t seg, uint16_t off, Word own) {
                d.value(DECOY_SEG, at, 2, off, decoy_unless({own}));
                d.value(DECOY_SEG, (uint16_t)(at + 2), 2, seg, decoy_unless({own}));
            };
            ptr(r.ascii, ASCII_SEG, (uint16_t)(ASCII_OFF + ASCII_PAST * k.ascii_bytes()), W_ASCII);
            ptr(r.code_bytes, CODE_SEG, STORED, W_CODE_BYTES);
            ptr(r.code_fields, CODE_SEG, READ, W_CODE_FIELDS);
            ptr(r.initial_glyphs, INITIAL_SEG, INITIAL_OFF + PAST, W_INITIAL_GLYPHS);
            ptr(r.medial_glyphs, MEDIAL_SEG, MEDIAL_OFF + PAST, W_MEDIAL_GLYPHS);
            ptr(r.final_glyphs, FINAL_SEG, FINAL_OFF + PAST, W_FINAL_GLYPHS);
            d.byte(DECOY_SEG, r.final_present, D_FINAL_PRESENT, decoy_unless({W_FINAL_PRESENT_WR, W_FINAL_PRESENT_RD}));
            d.byte(DECOY_SEG, r.initial_set, D_INITIAL_SET, decoy_unless({W_INITIAL_SET_WR, W_INITIAL_SET_RD}));
            d.byte(DECOY_SEG, r.final_set, D_FINAL_SET, decoy_unless({W_FINAL_SET_WR, W_FINAL_SET_RD}));
            for (int i = 0; i < k.glyph(); ++i) d.byte(DECOY_SEG, (uint16_t)(r.cell + i), 0x5A, decoy_unless({W_CELL}));
            mem_wr16(c.DS, k.word(m.word), DECOY_SEG);

            put_string({(uint8_t)(SYLLABLE >> 8), (uint8_t)SYLLABLE, 'A'});
            render(&c, k, 8, 9, 10);

            const int I = m.code >> 10 & 31, M = m.code >> 5 & 31, F = m.code & 31;
            const auto past = [&](Moved p) { return m.moved == p ? PAST : 0; };
            const std::vector<uint8_t> initial =
                jamo(k, INITIAL, m.initial_set, map_entry(INITIAL, I), past(INITIAL_PTR));
            const std::vector<uint8_t> ored = jamo(k, MEDIAL, m.medial_set, map_entry(MEDIAL, M), past(MEDIAL_PTR)) |
                                              jamo(k, FINAL, m.final_set, map_entry(FINAL, F), past(FINAL_PTR));
            const std::vector<uint8_t> decoy_fill(k.glyph(), 0x5A);
            ASSERT_EQ(count(F_CELL), 1);
            EXPECT_EQ(drawn(k, nth(F_CELL, 0)), m.moved == DECOY_CELL ? initial : initial | ored);
            std::vector<uint8_t> decoy_cell(k.glyph());
            for (int i = 0; i < k.glyph(); ++i) decoy_cell[i] = mem_rd8(DECOY_SEG, (uint16_t)(r.cell + i));
            EXPECT_EQ(decoy_cell, m.moved == DECOY_CELL ? decoy_fill | ored : decoy_fill);
            ASSERT_EQ(count(F_GLYPH), 1);
            EXPECT_EQ(nth(F_GLYPH, 0)->bytes[0], 33 + (m.moved == ASCII_PTR ? ASCII_PAST : 0));
            EXPECT_EQ(mem_rd16(CODE_SEG, CODE_OFF), SYLLABLE);
            EXPECT_EQ(mem_rd16(CODE_SEG, STORED), m.moved == STORE_PTR ? SYLLABLE : 0);
            EXPECT_EQ(mem_rd16(CODE_SEG, READ), OTHER);
            EXPECT_EQ(far8(k, r.final_present), m.final_present);
            EXPECT_EQ(far8(k, r.initial_set), m.initial_set_after);
            EXPECT_EQ(far8(k, r.final_set), m.final_set_after);
            EXPECT_EQ(mem_rd8(DECOY_SEG, r.final_present), m.d_final_present);
            EXPECT_EQ(mem_rd8(DECOY_SEG, r.initial_set), m.d_initial_set);
            EXPECT_EQ(mem_rd8(DECOY_SEG, r.final_set), m.d_final_set);
            d.expect_kept();
        }
    }
}

// The remaining returns and polls of every copy: the cleared cell's _fmemset
// and the chain's other tests.
TEST(TextCopies, EachCopysFillCallAndFinalSetChain) {
    const int kMedials[] = {3, 5, 13, 14, 19, 20, 26, 27, 2};
    for (const Copy &k : all_copies()) {
        SCOPED_TRACE(testing::Message() << k.row->prog << " " << k.size);
        for (int i = 0; i < 9; ++i) {
            CpuContext c;
            start(&c, k);
            poll_every_point();
            const uint16_t code = (uint16_t)(0x8000 | 1 << 10 | kMedials[i] << 5 | 3);
            put_string({(uint8_t)(code >> 8), (uint8_t)code});
            render(&c, k, 0, 0, 1);
            EXPECT_EQ(polls_at(k.poll((Poll)(P_FINAL_TEST + i))), 1) << kMedials[i];
            const Call *s = nth(F_FMEMSET, 0);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->ret_off, k.fig->rets[R_FMEMSET]);
        }
    }
}

}  // namespace
