// The 16-pixel string drawer against recording glyph drawers and the real
// _fstrlen, _fmemset and _fmemmove: ASCII glyphs 8 pixels apart, Johab
// syllables composed from jamo glyphs and drawn 16 apart, the set rules,
// the x slot advanced in place.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/translated/modex_screen/modex_fixture.h"

namespace {

// Runs the three copies of the string drawer as guest code, with the glyph drawers replaced by
// recorders, and checks what they were handed and what the drawer left in memory. One row holds
// the addresses of one copy. prepare() registers the fakes, fills the font pointers, glyph sets
// and index maps and stores the text; call() then marks the registers and makes the far call.
// After that the tests read the recorded calls, the set bytes, the composed cell and the x
// argument still lying on the stack.
struct Copy {
    const char *prog;
    uint16_t seg, off;
    // The ret_ fields are offsets from the drawer's entry, so tests add `off` before comparing
    // them with a recorded return address. They tell which call site made a call, not just that it
    // was made.
    uint16_t crt_seg, fstrlen, ret_fstrlen, fmemset, ret_fmemset, fmemmove, ret_fmemmove;
    uint16_t glyph8_seg, glyph8, ret_glyph8, glyph16_seg, glyph16, ret_glyph16;
    // A field ending in _word is the offset of a data-segment word that holds a paragraph. The
    // field after it is the offset of the variable within that paragraph.
    uint16_t far_seg, font_word, font, code_word_word, code_word, code_byte_word, code_byte;
    // Each set byte is reached through two separate data-segment words, and prepare() has to fill
    // both before the drawer can run.
    uint16_t initial_set, initial_set_wr, initial_set_rd, medial_set, medial_set_wr, medial_set_rd;
    uint16_t final_set, final_set_wr, final_set_rd, cell, cell_or_word;
    // The three glyph tables lie in the far segment, but the three index maps lie in the program's
    // data segment.
    uint16_t initial_sets, medial_sets, final_sets, initial_map, medial_map, final_map;
    uint16_t poll_char, poll_medial_or, poll_final_or;
    int locals;
};

enum { STRING16_REGISTERS, STRING16_LOCALS };

// The figures of the drawer's copies (return offsets and polls from the entry).
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
// The macro pastes 0x onto the segment and offset and drops the fourth argument, so a row starting
// jex2b, 0092, 051E, 0, 0x061A becomes {"jex2b", 0x0092, 0x051E, 0x061A, ...}. Everything from the
// fifth argument on must follow the field order of Copy from crt_seg, as a swapped pair would
// still compile.
const Copy kCopies[] = {
RECOMP_COPY(jex2b, 0092, 051E, 0, 0x061A, 0x1D88, 0x0022, 0x248C, 0x033F, 0x2364, 0x0324, 0x0214, 0x0C53, 0x04BB, 0x0214, 0x0B7A, 0x0476, 0x15B9, 0x1142, 0x11D0, 0x1146, 0x1222, 0x1148, 0x1226, 0x0FC2, 0x119C, 0x11A0, 0x0FC4, 0x119A, 0x11A2, 0x0FCA, 0x119E, 0x11A6, 0x30B0, 0x11A4, 0x1DA6, 0x0A7E, 0x0050, 0x006E, 0x008E, 0x00AE, 0x04C2, 0x03D2, 0x0457, STRING16_REGISTERS)
RECOMP_COPY(st1, 00A9, 04DB, 0, 0x0DBD, 0x077A, 0x0022, 0x0966, 0x033F, 0x089C, 0x0324, 0x05FC, 0x0534, 0x04BB, 0x05FC, 0x045B, 0x0476, 0x1B09, 0x0D3A, 0x3062, 0x0D3E, 0x306A, 0x0D40, 0x30CA, 0x263C, 0x0D92, 0x0D96, 0x2643, 0x0D90, 0x0D98, 0x264A, 0x0D94, 0x0D9C, 0x4F54, 0x0D9A, 0x3C4A, 0x20FC, 0x16D4, 0x0044, 0x0064, 0x0084, 0x04C2, 0x03D2, 0x0457, STRING16_REGISTERS)
RECOMP_COPY(pwd, 05B6, 05DB, 0, 0x0765, 0x1B7C, 0x0026, 0x24AE, 0x034B, 0x2386, 0x0330, 0x0C4C, 0x083E, 0x04C6, 0x0C4C, 0x0765, 0x047E, 0x0D37, 0x0C6C, 0x104C, 0x0C70, 0x1054, 0x0C72, 0x1058, 0x0F7E, 0x0CC0, 0x0CC4, 0x0F85, 0x0CBE, 0x0CC6, 0x0F87, 0x0CC2, 0x0CCA, 0x23D4, 0x0CC8, 0x108E, 0x0A3E, 0x0014, 0x00C4, 0x00E4, 0x0104, 0x04CD, 0x03E2, 0x0465, STRING16_LOCALS)
};
#undef RECOMP_COPY

constexpr uint16_t FONT_SEG = 0x3900, FONT_OFF = 0x0400, CODE_SEG = 0x3A00, CODE_OFF = 0x0010, TEXT_OFF = 0x0040;

// Handles returned when the fakes are registered; mx::calls_of uses them to pick out one routine's
// recorded calls.
struct Fakes {
    int glyph8, glyph16, strlen, memset, memmove;
};

uint16_t far(const Copy &k) { return rt_seg(k.far_seg); }

// A jamo glyph byte: set s, glyph g, byte j of the kind's sets.
uint8_t jamo(int kind, int s, int g, int j) { return (uint8_t)(1 << ((kind * 3 + s + g + j) % 8)); }

// Glyph g of set s starts (s * glyphs + g) * 32 bytes into its table: glyph 5 of initial set 6 is
// at (6 * 19 + 5) * 32 = 3808. Each byte has a single bit set, which depends on kind, set, glyph
// and row, so a composed byte shows which glyphs were ORed into it.
void put_glyph_sets(const Copy &k) {
    const struct { uint16_t at; int sets, glyphs; } kinds[3] = {
        {k.initial_sets, 8, 19}, {k.medial_sets, 2, 21}, {k.final_sets, 3, 27}};
    for (int kind = 0; kind < 3; ++kind)
        for (int s = 0; s < kinds[kind].sets; ++s)
            for (int g = 0; g < kinds[kind].glyphs; ++g)
                for (int j = 0; j < 32; ++j)
                    mem_wr8(far(k), (uint16_t)(kinds[kind].at + (s * kinds[kind].glyphs + g) * 32 + j), jamo(kind, s, g, j));
}

// Index tables: code n gives glyph n % limit.
void put_maps(const CpuContext &c, const Copy &k) {
    // A jamo code has 5 bits, hence 32 entries in each map. Small codes map to themselves, while
    // medial code 21 wraps to glyph 0, so a test that names a glyph should use a code below the
    // limit.
    for (int n = 0; n < 32; ++n) {
        mem_wr8(c.DS, (uint16_t)(k.initial_map + n), (uint8_t)(n % 19));
        mem_wr8(c.DS, (uint16_t)(k.medial_map + n), (uint8_t)(n % 21));
        mem_wr8(c.DS, (uint16_t)(k.final_map + n), (uint8_t)(n % 27));
    }
}

Fakes prepare(CpuContext *c, const Copy &k, const std::vector<uint8_t> &text) {
    mx::start(c);
    Fakes f;
    f.glyph8 = gh_fake(k.glyph8_seg, k.glyph8, "8x16 glyph drawer", GH_RET_FAR);
    f.glyph16 = gh_fake(k.glyph16_seg, k.glyph16, "16x16 glyph drawer", GH_RET_FAR);
    f.strlen = gh_fake_shim(k.crt_seg, k.fstrlen, "_fstrlen");
    f.memset = gh_fake_shim(k.crt_seg, k.fmemset, "_fmemset");
    f.memmove = gh_fake_shim(k.crt_seg, k.fmemmove, "_fmemmove");
    mx::load(k.prog);
    // The drawer takes its segments from these words, so all of them must be set before a call;
    // here they all name the one far segment.
    for (uint16_t w : {k.font_word, k.code_word_word, k.code_byte_word, k.initial_set_wr, k.initial_set_rd,
                       k.medial_set_wr, k.medial_set_rd, k.final_set_wr, k.final_set_rd, k.cell_or_word})
        mem_wr16(c->DS, w, far(k));
    mem_wr16(far(k), k.font, FONT_OFF);
    mem_wr16(far(k), (uint16_t)(k.font + 2), FONT_SEG);
    // Both pointers lead to the same two bytes, as they do after the resource loader has run.
    for (uint16_t v : {k.code_word, k.code_byte}) {
        mem_wr16(far(k), v, CODE_OFF);
        mem_wr16(far(k), (uint16_t)(v + 2), CODE_SEG);
    }
    put_glyph_sets(k);
    put_maps(*c, k);
    for (size_t i = 0; i < text.size(); ++i) mem_wr8(c->DS, (uint16_t)(TEXT_OFF + i), text[i]);
    mem_wr8(c->DS, (uint16_t)(TEXT_OFF + text.size()), 0);
    return f;
}

// The arguments are x, y, a word handed on to the glyph drawers, and the far address of the text,
// offset first.
void call(CpuContext *c, const Copy &k, uint16_t x) {
    mx::mark(c);
    gh_push_args(c, {x, 30, 0x0101, TEXT_OFF, c->DS});
    gh_far_call(c, k.seg, k.off);
}

// The arguments are still on the stack after the return, so SS:SP points at x, the first of them.
// The drawer advances that word in place, and this reads where it stopped.
uint16_t x_slot(const CpuContext &c) { return mem_rd16(c.SS, c.SP); }

// Packs a syllable as a set top bit and three 5-bit codes. syllable(5, 13, 4) is 0x8000 | 0x1400 |
// 0x01A0 | 4 = 0x95A4, returned as 0x95 and then 0xA4, the order in which the text stores it.
std::vector<uint8_t> syllable(int initial, int medial, int final_code) {
    const uint16_t code = (uint16_t)(0x8000 | initial << 10 | medial << 5 | final_code);
    return {(uint8_t)(code >> 8), (uint8_t)code};
}

TEST(String16, AsciiGlyphsGoEightPixelsApart) {
    for (const Copy &k : kCopies) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        const Fakes f = prepare(&c, k, {'A', 'B'});
        call(&c, k, 100);
        const GhCall *g[4], *s[4];
        ASSERT_EQ(mx::calls_of(f.glyph8, g, 4), 2);
        // The length is taken again before every character and once more to end the loop: two
        // characters, three calls.
        EXPECT_EQ(mx::calls_of(f.strlen, s, 4), 3);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(gh_arg(*g[i], 0), 100 + 8 * i);
            EXPECT_EQ(gh_arg(*g[i], 1), 30);
            EXPECT_EQ(gh_arg(*g[i], 2), 0x0101);
            // The font starts at the space and has 16 bytes a glyph, so 'A' is at (0x41 - 0x20) *
            // 16 = 0x210.
            EXPECT_EQ(gh_arg(*g[i], 3), FONT_OFF + 0x210 + 0x10 * i);
            EXPECT_EQ(gh_arg(*g[i], 4), FONT_SEG);
            EXPECT_EQ(mx::ret_off(*g[i]), k.off + k.ret_glyph8);
        }
        EXPECT_EQ(mx::ret_off(*s[0]), k.off + k.ret_fstrlen);
        // x has moved past both glyphs: 100 + 2 * 8.
        EXPECT_EQ(x_slot(c), 116);
        mx::expect_kept(c);
    }
}

// Mixes both widths in one string: the letter at 40 moves x by 8, the syllable at 48 by 16 and the
// last letter at 64 by 8, which leaves 72. It also checks the order of composition, in which the
// initial glyph is copied into the cell and the medial and final glyphs are ORed over it.
TEST(String16, SyllablesAreComposedFromTheirJamoGlyphs) {
    for (const Copy &k : kCopies) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        std::vector<uint8_t> text = {'a'};
        const std::vector<uint8_t> h = syllable(5, 13, 4);  // o with a final: initial set 6, final set 2
        text.insert(text.end(), h.begin(), h.end());
        text.push_back('b');
        const Fakes f = prepare(&c, k, text);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        call(&c, k, 40);
        const GhCall *g8[4], *g16[4], *s[8], *mm[2], *ms[2];
        ASSERT_EQ(mx::calls_of(f.glyph8, g8, 4), 2);
        ASSERT_EQ(mx::calls_of(f.glyph16, g16, 4), 1);
        // Three characters and the closing test; the two bytes of the syllable count as one pass.
        EXPECT_EQ(mx::calls_of(f.strlen, s, 8), 4);
        EXPECT_EQ(mx::calls_of(f.memset, ms, 2), 0);
        ASSERT_EQ(mx::calls_of(f.memmove, mm, 2), 1);
        EXPECT_EQ(gh_arg(*g8[0], 0), 40);
        EXPECT_EQ(gh_arg(*g16[0], 0), 48);
        EXPECT_EQ(gh_arg(*g8[1], 0), 64);
        EXPECT_EQ(x_slot(c), 72);
        EXPECT_EQ(gh_arg(*g16[0], 3), k.cell);
        EXPECT_EQ(gh_arg(*g16[0], 4), far(k));
        EXPECT_EQ(mx::ret_off(*g16[0]), k.off + k.ret_glyph16);
        EXPECT_EQ(mx::ret_off(*mm[0]), k.off + k.ret_fmemmove);
        // The code cell: lead byte at +1, trail at +0.
        EXPECT_EQ(mem_rd8(CODE_SEG, CODE_OFF + 1), h[0]);
        EXPECT_EQ(mem_rd8(CODE_SEG, CODE_OFF), h[1]);
        // The sets and the cell.
        EXPECT_EQ(mem_rd8(far(k), k.medial_set), 1);
        EXPECT_EQ(mem_rd8(far(k), k.initial_set), 6);
        EXPECT_EQ(mem_rd8(far(k), k.final_set), 2);
        // For row 0 the three glyphs give 0x08, 0x02 and 0x10, so the cell must hold 0x1A. A glyph
        // taken from the wrong set would usually move one of those bits.
        for (int j = 0; j < 32; ++j)
            EXPECT_EQ(mem_rd8(far(k), (uint16_t)(k.cell + j)),
                      (uint8_t)(jamo(0, 6, 5, j) | jamo(1, 1, 13, j) | jamo(2, 2, 4, j)))
                << j;
        std::set<uint32_t> seen;
        for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) seen.insert(g_gh_polls[i].addr);
        const uint32_t base = k.seg * 16u + k.off;
        // The loops' back-edges, and the two polls of the set selection
        // (SetRulesOverEveryMedialCode).
        for (uint32_t a : {base + k.poll_char, base + k.poll_medial_or, base + k.poll_final_or})
            EXPECT_EQ(seen.count(a), 1u) << std::hex << a;
        // Three loops and two selection jumps. The syllable has a final and a medial that stores
        // the initial set, so both jumps are taken.
        EXPECT_EQ(seen.size(), 5u);
        mx::expect_kept(c);
    }
}

// Final code 1 means no final and leaves the final set byte alone; another code stores it. In the
// second case medial 14 with a final keeps glyph set 7 for the initial, sets the medial set to 1
// and the final set to 0.
TEST(String16, SetRulesWriteOnlyWhatTheirRowSays) {
    struct Case {
        const char *what;
        int initial, medial, final_code;
        // Planted before the call, so that a byte the rule must not write can be seen to survive.
        uint8_t before[3];  // initial, medial, final set bytes
        uint8_t after[3];
        // Initial code 1 has no glyph to copy, so the cell is cleared with _fmemset in place of
        // the _fmemmove.
        bool memset;
    };
    const Case cases[] = {
        {"a, no final", 2, 3, 1, {7, 7, 7}, {0, 0, 7}, false},
        {"wa with a final", 2, 14, 2, {7, 7, 7}, {7, 1, 0}, false},
        {"medial fill: the row of 2", 3, 2, 5, {3, 0, 0}, {5, 1, 1}, false},
        {"yo without final", 3, 19, 1, {0, 1, 0}, {1, 0, 0}, false},
        {"u with a final", 3, 20, 9, {0, 0, 0}, {6, 1, 2}, false},
        {"wo without final", 3, 21, 1, {0, 1, 2}, {4, 0, 2}, false},
        {"medial 8 after o: initial kept, final 1", 3, 8, 3, {6, 1, 2}, {6, 1, 1}, false},
        {"medial 0: initial kept", 3, 0, 1, {5, 1, 2}, {5, 0, 2}, false},
        {"initial fill clears the cell", 1, 3, 1, {5, 1, 2}, {0, 0, 2}, true},
    };
    const Copy &k = kCopies[0];
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        CpuContext c;
        const Fakes f = prepare(&c, k, syllable(t.initial, t.medial, t.final_code));
        mem_wr8(far(k), k.initial_set, t.before[0]);
        mem_wr8(far(k), k.medial_set, t.before[1]);
        mem_wr8(far(k), k.final_set, t.before[2]);
        // With all bits set beforehand, a cell that is ORed into without first being overwritten
        // stays 0xFF and fails.
        for (int j = 0; j < 32; ++j) mem_wr8(far(k), (uint16_t)(k.cell + j), 0xFF);
        call(&c, k, 0);
        EXPECT_EQ(mem_rd8(far(k), k.initial_set), t.after[0]);
        EXPECT_EQ(mem_rd8(far(k), k.medial_set), t.after[1]);
        EXPECT_EQ(mem_rd8(far(k), k.final_set), t.after[2]);
        const GhCall *ms[2], *mm[2];
        EXPECT_EQ(mx::calls_of(f.memset, ms, 2), t.memset ? 1 : 0);
        EXPECT_EQ(mx::calls_of(f.memmove, mm, 2), t.memset ? 0 : 1);
        if (t.memset) {
            EXPECT_EQ(mx::ret_off(*ms[0]), k.off + k.ret_fmemset);
            // Zeros, the medial glyph ORed over them, no final.
            for (int j = 0; j < 32; ++j)
                EXPECT_EQ(mem_rd8(far(k), (uint16_t)(k.cell + j)), jamo(1, 0, 3, j)) << j;
        }
    }
}

// Every medial code, with and without a final: the initial set stored from
// its column (or left as it was), the medial set, and the final set stored
// only with a final. The set bytes start at values no rule of their column
// stores. The selection's backward jumps poll: one into the cases that store
// the initial set, one at the test of the final's chain that matched (the
// chain tests the vowels 3, 5, 13, 14, 19, 20, 26, 27 in this order, then
// takes set 1), in code order after the string's length and before the
// initial glyph's copy.
TEST(String16, SetRulesOverEveryMedialCode) {
    const int kChain[] = {3, 5, 13, 14, 19, 20, 26, 27};
    // The rows split the 32 medial codes without overlap, and the walked count at the end depends
    // on that. `without` and `with` are the initial set stored for a syllable lacking or having a
    // final.
    const struct {
        std::initializer_list<int> codes;
        int without, with, final_set;  // -1: the initial set is not written
    } kRules[] = {
        {{3, 5}, 0, 5, 0},
        {{14}, 3, 7, 0},
        {{2, 4, 6, 7, 10, 11, 12, 29}, 0, 5, 1},
        {{13, 19, 27}, 1, 6, 2},
        {{20, 26}, 2, 6, 2},
        {{15, 18, 28}, 3, 7, 1},
        {{21, 22, 23}, 4, 7, 1},
        {{8, 9, 16, 17, 24, 25}, -1, -1, 1},
        {{0, 1, 30, 31}, -1, -1, 1},
    };
    int walked = 0;
    for (const Copy &k : kCopies) {
        const uint32_t base = k.seg * 16u + k.off;
        std::set<uint32_t> set_select;
        std::map<int, std::set<uint32_t>> chain;  // by chain test: 0-7 the vowels, 8 none matched
        for (const auto &row : kRules) {
            for (int medial : row.codes) {
                for (int final_code : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << k.prog << " medial " << medial << " final " << final_code);
                    CpuContext c;
                    prepare(&c, k, syllable(3, medial, final_code));
                    // 7 never occurs in the `without` column and 0 never in the `with` column, so
                    // a stored value cannot pass for an untouched one. The 5 and 3 planted in the
                    // other two bytes serve the same end.
                    const uint8_t initial_before = final_code == 1 ? 7 : 0;
                    mem_wr8(far(k), k.initial_set, initial_before);
                    mem_wr8(far(k), k.medial_set, 5);
                    mem_wr8(far(k), k.final_set, 3);
                    g_gh_poll_every_point = true;
                    rt_poll_countdown = 1;
                    call(&c, k, 0);
                    g_gh_poll_every_point = false;
                    std::vector<uint32_t> selection;
                    for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) {
                        const uint32_t a = g_gh_polls[i].addr;
                        // Drops the polls of the three loops, which leaves those of the set
                        // selection in the order they happened.
                        if (a != base + k.poll_char && a != base + k.poll_medial_or && a != base + k.poll_final_or)
                            selection.push_back(a);
                    }
                    const int stored = final_code == 1 ? row.without : row.with;
                    // Medial 14 is the fourth vowel of the chain and gives test 3; medial 8 is not
                    // in the chain and stays at 8.
                    int test = 8;
                    for (int i = 0; i < 8; ++i)
                        if (kChain[i] == medial) test = i;
                    // None, one or two polls. Medial 8 without a final gives none, since it
                    // neither stores the initial set nor enters the chain; medial 14 with a final
                    // gives both.
                    ASSERT_EQ(selection.size(), (size_t)((stored >= 0) + (final_code != 1)));
                    // When both are present the dispatch comes first and the chain second. When
                    // only one is, front and back are the same entry, and the two conditions
                    // decide which set it belongs to.
                    if (stored >= 0) set_select.insert(selection.front());
                    if (final_code != 1) chain[test].insert(selection.back());
                    for (uint32_t a : selection) {
                        EXPECT_GT(a, base + k.ret_fstrlen);
                        EXPECT_LT(a, base + k.ret_fmemmove);
                    }
                    EXPECT_EQ(mem_rd8(far(k), k.initial_set), stored < 0 ? initial_before : stored);
                    EXPECT_EQ(mem_rd8(far(k), k.medial_set), final_code == 1 ? 0 : 1);
                    EXPECT_EQ(mem_rd8(far(k), k.final_set), final_code == 1 ? 3 : row.final_set);
                    ++walked;
                }
            }
        }
        // One address each, the dispatch first, the chain's tests in its order.
        ASSERT_EQ(set_select.size(), 1u);
        ASSERT_EQ(chain.size(), 9u);
        uint32_t last = *set_select.begin();
        // The map is walked by rising test number, so requiring each address to exceed the last
        // proves that the chain's tests lie in code order after the dispatch.
        for (const auto &t : chain) {
            ASSERT_EQ(t.second.size(), 1u) << k.prog << " test " << t.first;
            EXPECT_GT(*t.second.begin(), last) << k.prog << " test " << t.first;
            last = *t.second.begin();
        }
    }
    // Three copies, 32 medial codes and two final codes: 192 runs. A code missing from the table
    // would lower the count.
    EXPECT_EQ(walked, 3 * 32 * 2);
}

// A byte with its top bit set always takes the next one as its trail, even the terminator. The
// position is then 2 against a length of 1, so the second length test ends the loop and nothing
// after the terminator is drawn. One syllable was drawn, so x goes from 10 to 26.
TEST(String16, LoneLeadByteTakesTheNulAsItsTrail) {
    for (const Copy &k : kCopies) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        const Fakes f = prepare(&c, k, {0x88});
        call(&c, k, 10);
        const GhCall *g[2], *s[4];
        EXPECT_EQ(mx::calls_of(f.glyph16, g, 2), 1);
        EXPECT_EQ(mx::calls_of(f.strlen, s, 4), 2);
        EXPECT_EQ(mem_rd8(CODE_SEG, CODE_OFF), 0);
        EXPECT_EQ(mem_rd8(CODE_SEG, CODE_OFF + 1), 0x88);
        EXPECT_EQ(x_slot(c), 26);
    }
}

// The length is tested before the first character is fetched, so a single call to _fstrlen is made
// and x keeps its value.
TEST(String16, EmptyStringDrawsNothing) {
    CpuContext c;
    const Fakes f = prepare(&c, kCopies[1], {});
    call(&c, kCopies[1], 10);
    const GhCall *g[2], *s[2];
    EXPECT_EQ(mx::calls_of(f.strlen, s, 2), 1);
    EXPECT_EQ(mx::calls_of(f.glyph8, g, 2), 0);
    EXPECT_EQ(x_slot(c), 10);
}

}  // namespace
