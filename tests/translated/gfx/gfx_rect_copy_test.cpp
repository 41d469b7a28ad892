// The second and third rectangle copies of the stage build against a model
// of the rows they lay down.
#include <gtest/gtest.h>

#include <iterator>

#include "tests/translated/gfx/gfx_fixture.h"

namespace {

using namespace gfx;

// One program's copy of a rectangle routine as its figures list gives it: the far address the test
// calls, and five words w with five offsets f. Both arrays follow the order of the enum below, so
// w[i] and f[i] belong to the same variable.
struct Row {
    const char *prog;
    uint16_t seg, off;
    uint16_t w[5], f[5];  // g_draw_buffer, g_rect_dest_row, g_rect_span, g_rect_row, g_rect_src_row
};
// Index w and f in both Row and Placed, and are also what the tests pass to para() to pick the
// segment of a variable. The order has to match the order of the columns in the figures lists.
enum { BUF, DEST, SPAN, ROWC, SRC };

// Turns one line of a figures list into a Row. The isr, crt and cpy columns are accepted but
// dropped; a to e become w and fa to fe become f. A list line with more or fewer columns does not
// compile.
#define RECOMP_COPY(prog, seg, off, isr, crt, cpy, a, b, c, d, e, fa, fb, fc, fd, fe) \
    {#prog, 0x##seg, 0x##off, {a, b, c, d, e}, {fa, fb, fc, fd, fe}},
const Row kCopy2[] = {
#include "tests/translated/gfx/figures/rect_copy2.inc"
};
const Row kCopy3[] = {
#include "tests/translated/gfx/figures/rect_copy3.inc"
};
#undef RECOMP_COPY

// The programs' own figures: return offsets of the two spans, the poll; the
// DGROUP words and far offsets of g_draw_buffer, g_rect_dest_row,
// g_rect_span, g_rect_row and g_rect_src_row.
struct Placed {
    // The program name is repeated here so that setup can check that the entry and its Row, which
    // are paired by index alone, belong to the same program.
    const char *prog;
    uint16_t ret[2];
    // An image address, compared as a whole with the address recorded in a poll event, unlike ret,
    // which holds offsets only.
    uint32_t poll;
    uint16_t w[5], f[5];
};
// The entries have to stand in the order of rect_copy2.inc, since the tests take the same index
// from both. In each entry the second return offset lies 3Dh after the first, as both calls sit in
// the same row loop.
const Placed kPlaced2[] = {
    {"st22", {0x25FA, 0x2637}, 0x0C295, {0x0ECC, 0x0EB8, 0x0EBE, 0x0EBA, 0x0EC6}, {0x06E0, 0x0A3C, 0x0266, 0x06F4, 0x0D38}},
    {"st2", {0x25F6, 0x2633}, 0x0BB31, {0x0E7C, 0x0E68, 0x0E6E, 0x0E6A, 0x0E76}, {0x06E0, 0x0A3C, 0x0266, 0x06F4, 0x0D3A}},
    {"st32", {0x25F8, 0x2635}, 0x0CB83, {0x0E64, 0x0E50, 0x0E56, 0x0E52, 0x0E5E}, {0x06E0, 0x0A3C, 0x0266, 0x06F4, 0x0D3A}},
    {"st3", {0x25F4, 0x2631}, 0x0B7EF, {0x0E5C, 0x0E48, 0x0E4E, 0x0E4A, 0x0E56}, {0x06DC, 0x0A3C, 0x0266, 0x06F0, 0x0D3E}},
    {"st42", {0x25FE, 0x263B}, 0x0BA09, {0x0E32, 0x0E1E, 0x0E24, 0x0E20, 0x0E2C}, {0x06E0, 0x0A3C, 0x0266, 0x06F4, 0x0D3A}},
    {"st4", {0x25F8, 0x2635}, 0x0C243, {0x0E5C, 0x0E48, 0x0E4E, 0x0E4A, 0x0E56}, {0x06E0, 0x0A3C, 0x0266, 0x06F4, 0x0D3A}},
    {"st5", {0x25F4, 0x2631}, 0x060CF, {0x0C48, 0x0C34, 0x0C3A, 0x0C36, 0x0C42}, {0x0392, 0x0698, 0x0042, 0x03A6, 0x08F8}},
    {"st62", {0x2600, 0x263D}, 0x0A9CB, {0x0E52, 0x0E3E, 0x0E44, 0x0E40, 0x0E4C}, {0x06E0, 0x0A42, 0x0266, 0x06F4, 0x0D40}},
    {"st63", {0x25FA, 0x2637}, 0x0A855, {0x0E20, 0x0E0C, 0x0E12, 0x0E0E, 0x0E1A}, {0x06E0, 0x0A42, 0x0266, 0x06F4, 0x0D42}},
    {"st6", {0x2600, 0x263D}, 0x0A2DB, {0x0DDE, 0x0DCA, 0x0DD0, 0x0DCC, 0x0DD8}, {0x06E0, 0x0A42, 0x0266, 0x06F4, 0x0D40}},
    {"pro3", {0x2600, 0x263D}, 0x0F19B, {0x17F6, 0x17E2, 0x17E8, 0x17E4, 0x17F0}, {0x0004, 0x002C, 0x0106, 0x014C, 0x0114}},
    {"pro4", {0x2600, 0x263D}, 0x1138B, {0x1832, 0x181E, 0x1824, 0x1820, 0x182C}, {0x0004, 0x002C, 0x0106, 0x014C, 0x0114}},
    {"ove", {0x260C, 0x2649}, 0x04127, {0x0BF8, 0x0BE2, 0x0BFA, 0x0BE4, 0x0BFC}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0114}},
    {"score", {0x2606, 0x2643}, 0x042F1, {0x0C06, 0x0BF0, 0x0C08, 0x0BF2, 0x0C0A}, {0x000E, 0x0116, 0x0000, 0x0018, 0x0176}},
    {"so", {0x25FE, 0x263B}, 0x04819, {0x0C7A, 0x0C64, 0x0C7C, 0x0C66, 0x0C7E}, {0x0010, 0x00B8, 0x0000, 0x001A, 0x011C}},
    {"start", {0x260C, 0x2649}, 0x03C47, {0x05F8, 0x05E2, 0x05FA, 0x05E4, 0x05FC}, {0x0006, 0x0060, 0x0000, 0x0010, 0x0078}},
    {"tit", {0x2606, 0x2643}, 0x03B61, {0x0B90, 0x0B7A, 0x0B92, 0x0B7C, 0x0B94}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0114}},
    {"vis1", {0x260C, 0x2649}, 0x03DA7, {0x0CC0, 0x0CAA, 0x0CC2, 0x0CAC, 0x0CC4}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0108}},
    {"vis2", {0x2604, 0x2641}, 0x044BF, {0x0E52, 0x0E3C, 0x0E54, 0x0E3E, 0x0E56}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0112}},
    {"vis4", {0x25FE, 0x263B}, 0x04909, {0x0E10, 0x0DFA, 0x0E12, 0x0DFC, 0x0E14}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0112}},
    {"vis5", {0x2602, 0x263F}, 0x0404D, {0x0D00, 0x0CEA, 0x0D02, 0x0CEC, 0x0D04}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0112}},
    {"epil", {0x260A, 0x2647}, 0x05905, {0x1516, 0x1500, 0x1518, 0x1502, 0x151A}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0112}},
};
// Same order of programs as the list above, and the same variables. The return offsets lie 136h
// higher and the polls 14Ch higher than for the second copy: for st22, 25FAh becomes 2730h and
// 0C295h becomes 0C3E1h.
const Placed kPlaced3[] = {
    {"st22", {0x2730, 0x276D}, 0x0C3E1, {0x0ECC, 0x0EB8, 0x0EBE, 0x0EBA, 0x0EC6}, {0x06E0, 0x0A3C, 0x0266, 0x06F4, 0x0D38}},
    {"st2", {0x272C, 0x2769}, 0x0BC7D, {0x0E7C, 0x0E68, 0x0E6E, 0x0E6A, 0x0E76}, {0x06E0, 0x0A3C, 0x0266, 0x06F4, 0x0D3A}},
    {"st32", {0x272E, 0x276B}, 0x0CCCF, {0x0E64, 0x0E50, 0x0E56, 0x0E52, 0x0E5E}, {0x06E0, 0x0A3C, 0x0266, 0x06F4, 0x0D3A}},
    {"st3", {0x272A, 0x2767}, 0x0B93B, {0x0E5C, 0x0E48, 0x0E4E, 0x0E4A, 0x0E56}, {0x06DC, 0x0A3C, 0x0266, 0x06F0, 0x0D3E}},
    {"st42", {0x2734, 0x2771}, 0x0BB55, {0x0E32, 0x0E1E, 0x0E24, 0x0E20, 0x0E2C}, {0x06E0, 0x0A3C, 0x0266, 0x06F4, 0x0D3A}},
    {"st4", {0x272E, 0x276B}, 0x0C38F, {0x0E5C, 0x0E48, 0x0E4E, 0x0E4A, 0x0E56}, {0x06E0, 0x0A3C, 0x0266, 0x06F4, 0x0D3A}},
    {"st5", {0x272A, 0x2767}, 0x0621B, {0x0C48, 0x0C34, 0x0C3A, 0x0C36, 0x0C42}, {0x0392, 0x0698, 0x0042, 0x03A6, 0x08F8}},
    {"st62", {0x2736, 0x2773}, 0x0AB17, {0x0E52, 0x0E3E, 0x0E44, 0x0E40, 0x0E4C}, {0x06E0, 0x0A42, 0x0266, 0x06F4, 0x0D40}},
    {"st63", {0x2730, 0x276D}, 0x0A9A1, {0x0E20, 0x0E0C, 0x0E12, 0x0E0E, 0x0E1A}, {0x06E0, 0x0A42, 0x0266, 0x06F4, 0x0D42}},
    {"st6", {0x2736, 0x2773}, 0x0A427, {0x0DDE, 0x0DCA, 0x0DD0, 0x0DCC, 0x0DD8}, {0x06E0, 0x0A42, 0x0266, 0x06F4, 0x0D40}},
    {"pro3", {0x2736, 0x2773}, 0x0F2E7, {0x17F6, 0x17E2, 0x17E8, 0x17E4, 0x17F0}, {0x0004, 0x002C, 0x0106, 0x014C, 0x0114}},
    {"pro4", {0x2736, 0x2773}, 0x114D7, {0x1832, 0x181E, 0x1824, 0x1820, 0x182C}, {0x0004, 0x002C, 0x0106, 0x014C, 0x0114}},
    {"ove", {0x2742, 0x277F}, 0x04273, {0x0BF8, 0x0BE2, 0x0BFA, 0x0BE4, 0x0BFC}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0114}},
    {"score", {0x273C, 0x2779}, 0x0443D, {0x0C06, 0x0BF0, 0x0C08, 0x0BF2, 0x0C0A}, {0x000E, 0x0116, 0x0000, 0x0018, 0x0176}},
    {"so", {0x2734, 0x2771}, 0x04965, {0x0C7A, 0x0C64, 0x0C7C, 0x0C66, 0x0C7E}, {0x0010, 0x00B8, 0x0000, 0x001A, 0x011C}},
    {"start", {0x2742, 0x277F}, 0x03D93, {0x05F8, 0x05E2, 0x05FA, 0x05E4, 0x05FC}, {0x0006, 0x0060, 0x0000, 0x0010, 0x0078}},
    {"tit", {0x273C, 0x2779}, 0x03CAD, {0x0B90, 0x0B7A, 0x0B92, 0x0B7C, 0x0B94}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0114}},
    {"vis1", {0x2742, 0x277F}, 0x03EF3, {0x0CC0, 0x0CAA, 0x0CC2, 0x0CAC, 0x0CC4}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0108}},
    {"vis2", {0x273A, 0x2777}, 0x0460B, {0x0E52, 0x0E3C, 0x0E54, 0x0E3E, 0x0E56}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0112}},
    {"vis4", {0x2734, 0x2771}, 0x04A55, {0x0E10, 0x0DFA, 0x0E12, 0x0DFC, 0x0E14}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0112}},
    {"vis5", {0x2738, 0x2775}, 0x04199, {0x0D00, 0x0CEA, 0x0D02, 0x0CEC, 0x0D04}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0112}},
    {"epil", {0x2740, 0x277D}, 0x05A51, {0x1516, 0x1500, 0x1518, 0x1502, 0x151A}, {0x000E, 0x00B2, 0x0000, 0x0018, 0x0112}},
};

// The tables are walked by a shared index, so a program added to a figures list needs its entry
// here too. This checks the counts only; a wrong order shows up in setup.
static_assert(std::size(kCopy2) == std::size(kPlaced2) && std::size(kCopy3) == std::size(kPlaced3), "figures per copy");
// The test over every copy takes its loop bound from kCopy2 for both routines, so lists of unequal
// length would skip entries or run past the end.
static_assert(std::size(kCopy2) == std::size(kCopy3), "both routines in every program");

// Offsets in the ITEMS segment. The item header starts at ITEM with the width at +0, the height at
// +2 and a far pointer to the pixels at +6; PIXELS leaves room so that the pattern does not
// overwrite it.
constexpr uint16_t ITEM = 0x0000, PIXELS = 0x0100;

// The arguments of one call plus the size of the item it draws. Column and start are the source
// column and row that land at the rectangle's top left corner, x and y its place in the 320 byte
// wide buffer.
struct Copy {
    uint16_t column, start, x, y, rows, width, height;  // rows 0xFFFF: the second copy (item height)
};

// Prepares the guest for one call: the program's variables, the draw buffer pointer, and an item
// of the given size with patterned pixels. Call it before draw, with a Row and a Placed of the
// same index.
void setup(CpuContext *c, const Row &r, const Placed &p, uint16_t width, uint16_t height) {
    // A mismatch ends setup only, not the calling test, so the checks that follow may then fail as
    // well; the name mismatch is the failure to look at first.
    ASSERT_STREQ(r.prog, p.prog);
    start(c, r.prog, {p.w[0], p.w[1], p.w[2], p.w[3], p.w[4]});
    decoys({p.f[0], p.f[1], p.f[2], p.f[3], p.f[4]});
    set_far(para(BUF), p.f[BUF], BUFFER, 0);
    mem_wr16(ITEMS, ITEM, width);
    mem_wr16(ITEMS, ITEM + 2, height);
    set_far(ITEMS, ITEM + 6, ITEMS, PIXELS);
    // Times 5 repeats after 256 bytes, so the i / 249 term shifts the pattern: byte 0 is 1 and
    // byte 256 is 2. Without it, source bytes 256 apart would be equal and a copy from the wrong
    // row could pass.
    for (uint16_t i = 0; i < 0x8000; ++i) mem_wr8(ITEMS, (uint16_t)(PIXELS + i), (uint8_t)(i * 5 + i / 249 + 1));
    mark(c);
}

// The value 0xFFFF marks the routine, not a row count, so a third copy of 65535 rows cannot be
// expressed as a Copy.
bool second(const Copy &k) { return k.rows == 0xFFFF; }

// The third copy takes one word more, the number of rows to draw, between y and the item's far
// pointer. The Row has to be of the routine that k stands for, or the arguments are read one word
// off.
void draw(CpuContext *c, const Row &r, const Copy &k) {
    if (second(k))
        gh_push_args(c, {k.column, k.start, k.x, k.y, ITEM, ITEMS});
    else
        gh_push_args(c, {k.column, k.start, k.x, k.y, k.rows, ITEM, ITEMS});
    gh_far_call(c, r.seg, r.off);
}

// The source row for drawn row i. The second copy steps one by one: start 65530 at height 100
// gives row 35 for i = 5, then 0 for i = 6, as the sum wraps. The third scales height to rows:
// height 10 over 20 rows uses each row twice, over 5 rows every second one. The casts keep sum and
// product to 16 bits before each division, so they must stay.
uint16_t source_row(const Copy &k, uint16_t i) {
    if (second(k)) return (uint16_t)(k.start + i) % k.height;
    return (uint16_t)(k.start + (uint16_t)(i * k.height) / k.rows) % k.height;
}

// Compares each pixel of the rectangle with the item pixel the model picks. Columns rotate within
// the width: with column 3 and width 12, drawn columns 0 to 8 show source columns 3 to 11, and 9
// to 11 show 0 to 2.
void expect_model(const Copy &k) {
    const uint16_t rows = second(k) ? k.height : k.rows;
    for (uint16_t i = 0; i < rows; ++i)
        for (uint16_t col = 0; col < k.width; ++col) {
            const uint16_t dst = (uint16_t)(320 * k.y + k.x + 320 * i + col);
            // Here the first span is 0 bytes long and the second is skipped, so the buffer must
            // still hold 0xEE. The modulo below would otherwise predict a full unrotated copy.
            if (k.column == k.width) {
                ASSERT_EQ(mem_rd8(BUFFER, dst), 0xEE);
                continue;
            }
            const uint16_t src = (uint16_t)(PIXELS + source_row(k, i) * k.width + (col + k.column) % k.width);
            ASSERT_EQ(mem_rd8(BUFFER, dst), mem_rd8(ITEMS, src)) << "row " << i << " column " << col;
        }
}

// The _fmemcpy calls row by row: source columns column to width - 1 at the
// row's start, then, unless that span was empty, columns 0 to column - 1
// after it (a call of 0 bytes for a start column of 0).
void expect_spans(const Copy &k) {
    const uint16_t rows = second(k) ? k.height : k.rows, first = (uint16_t)(k.width - k.column);
    std::vector<const Event *> calls;
    for (const Event &e : g_events)
        if (e.kind == 'c') calls.push_back(&e);
    // An assertion that stops the function, because the loop below indexes calls without a bounds
    // check. Column 16 of width 16 over 4 rows gives 4 calls, any smaller column 8.
    ASSERT_EQ(calls.size(), (size_t)rows * (first != 0 ? 2 : 1));
    size_t n = 0;
    for (uint16_t i = 0; i < rows; ++i) {
        const uint16_t dst = (uint16_t)(320 * k.y + k.x + 320 * i), src = (uint16_t)(PIXELS + source_row(k, i) * k.width);
        // The words of a far memory copy in argument order: destination offset and segment, source
        // offset and segment, byte count.
        const uint16_t first_args[5] = {dst, BUFFER, (uint16_t)(src + k.column), ITEMS, first};
        for (int a = 0; a < 5; ++a) EXPECT_EQ(calls[n]->args[a], first_args[a]) << "row " << i << " first, word " << a;
        EXPECT_EQ(calls[n++]->callee, "_fmemcpy");
        if (first == 0) continue;
        const uint16_t second_args[5] = {(uint16_t)(dst + first), BUFFER, src, ITEMS, k.column};
        for (int a = 0; a < 5; ++a) EXPECT_EQ(calls[n]->args[a], second_args[a]) << "row " << i << " second, word " << a;
        EXPECT_EQ(calls[n++]->callee, "_fmemcpy");
    }
}

// Every copy of both routines: the model, the spans at the programs'
// return offsets with the poll after the row (second) or before it (third).
TEST(GfxRectCopy, EveryCopyLaysDownItsRows) {
    for (int which = 2; which <= 3; ++which) {
        const Row *rows = which == 2 ? kCopy2 : kCopy3;
        const Placed *placed = which == 2 ? kPlaced2 : kPlaced3;
        // Column 3 of 12 makes both spans non-empty (9 and 3 bytes), so both return offsets are
        // seen. From start row 2 the second copy reads rows 2, 3, 4, 5, 0, 1; the third spreads 6
        // rows over 9 and reads 2, 2, 3, 4, 4, 5, 0, 0, 1.
        const Copy k = {3, 2, 20, 5, (uint16_t)(which == 2 ? 0xFFFF : 9), 12, 6};
        for (size_t i = 0; i < std::size(kCopy2); ++i) {
            const Row &r = rows[i];
            SCOPED_TRACE(std::string(r.prog) + " copy " + std::to_string(which));
            CpuContext c;
            setup(&c, r, placed[i], k.width, k.height);
            draw(&c, r, k);
            expect_kept(c, c.DS);
            expect_model(k);
            const uint16_t n = second(k) ? k.height : k.rows;
            // Two copies and one poll per row: 18 events for the second copy, 27 for the third. It
            // has to hold before the loop takes events in groups of three.
            ASSERT_EQ(g_events.size(), 3u * n);
            for (uint16_t row = 0; row < n; ++row) {
                const Event *e = &g_events[3 * row];
                const Event &poll = which == 2 ? e[2] : e[0];
                const Event *calls = which == 2 ? e : e + 1;
                EXPECT_EQ(poll.kind, 'p');
                EXPECT_EQ(poll.poll, placed[i].poll);
                EXPECT_EQ(calls[0].ret_off, placed[i].ret[0]);
                EXPECT_EQ(calls[1].ret_off, placed[i].ret[1]);
                EXPECT_EQ(calls[0].callee, "_fmemcpy");
            }
            EXPECT_EQ(mem_rd16(para(ROWC), placed[i].f[ROWC]), n);
            EXPECT_EQ(mem_rd16(para(SPAN), placed[i].f[SPAN]), k.width - k.column);
            // The row pointers as the last row left them, where the programs keep them.
            EXPECT_EQ(mem_rd16(para(DEST), placed[i].f[DEST]), 320 * k.y + k.x + 320 * n);
            EXPECT_EQ(mem_rd16(para(DEST), (uint16_t)(placed[i].f[DEST] + 2)), BUFFER);
            // Unlike the destination, the source pointer still stands at the start of the last row
            // read. Both routines end on source row 1, so it is 256 + 12 = 268.
            EXPECT_EQ(mem_rd16(para(SRC), placed[i].f[SRC]), PIXELS + source_row(k, (uint16_t)(n - 1)) * k.width);
            EXPECT_EQ(mem_rd16(para(SRC), (uint16_t)(placed[i].f[SRC] + 2)), ITEMS);
            EXPECT_EQ(c.AX, n) << "the last loop test loads the row count";
        }
    }
}

// The worked cases: plain copies, a start column of the width (nothing
// drawn), start rows that wrap at the height and at 65536, rows used twice
// or skipped, the product wrap of the third copy (height 400, 200 rows).
TEST(GfxRectCopy, WrapsAndScaling) {
    const Copy cases[] = {
        {0, 0, 0, 0, 0xFFFF, 16, 10},     {1, 0, 0, 0, 0xFFFF, 4, 3},      {16, 0, 0, 0, 0xFFFF, 16, 4},
        {0, 23, 0, 0, 0xFFFF, 8, 10},     {0, 65530, 0, 0, 0xFFFF, 8, 100}, {0, 65535, 0, 0, 0xFFFF, 8, 3},
        {0, 0, 0, 0, 10, 8, 10},          {0, 0, 0, 0, 20, 8, 10},          {5, 0, 0, 0, 5, 8, 10},
        {0, 9, 0, 0, 10, 8, 10},          {0, 65535, 0, 0, 200, 8, 200},    {2, 0, 0, 0, 200, 8, 400},
        {8, 0, 0, 0, 4, 8, 4},
        // In the buffer's bottom right corner: the last row's second span
        // ends on the buffer's last byte (63999).
        {3, 1, 308, 194, 0xFFFF, 12, 6},  {3, 1, 308, 191, 9, 12, 6},
    };
    for (const Copy &k : cases) {
        SCOPED_TRACE("column " + std::to_string(k.column) + " start " + std::to_string(k.start) + " rows " +
                     std::to_string(k.rows));
        const Row &r = second(k) ? kCopy2[3] : kCopy3[3];  // st3
        CpuContext c;
        setup(&c, r, second(k) ? kPlaced2[3] : kPlaced3[3], k.width, k.height);
        draw(&c, r, k);
        expect_model(k);
        expect_spans(k);
    }
    const Copy wrap = {0, 0, 0, 0, 200, 8, 400};
    // Checks the model itself: 64 / 200 is 0, while the full product would give row 328. Row 163,
    // just before the wrap, is still 326.
    EXPECT_EQ(source_row(wrap, 164), 0);  // 164 x 400 = 65600 wraps to 64
}

// One byte past that corner (column 309): on the last row the second span
// would end at 64001 and is left out, the first is drawn, and nothing
// behind the buffer in its segment changes.
TEST(GfxRectCopy, ASpanLeavingTheBufferIsLeftOut) {
    // Both shapes end on buffer row 199 (194 + 6 - 1 and 191 + 9 - 1), so the same last row start
    // serves both below.
    for (const Copy &k : {Copy{3, 1, 309, 194, 0xFFFF, 12, 6}, Copy{3, 1, 309, 191, 9, 12, 6}}) {
        const Row &r = second(k) ? kCopy2[3] : kCopy3[3];
        SCOPED_TRACE(second(k) ? "copy 2" : "copy 3");
        CpuContext c;
        setup(&c, r, second(k) ? kPlaced2[3] : kPlaced3[3], k.width, k.height);
        // The counter is 32 bits wide because a 16 bit one could never reach 65536 and the loop
        // would not end.
        for (uint32_t i = 64000; i < 65536; ++i) mem_wr8(BUFFER, (uint16_t)i, 0x5A);
        draw(&c, r, k);
        for (uint32_t i = 64000; i < 65536; ++i) ASSERT_EQ(mem_rd8(BUFFER, (uint16_t)i), 0x5A) << i;
        const uint16_t rows = second(k) ? k.height : k.rows;
        // Only one span is missing, that of the last row: 11 calls for 6 rows and 17 for 9. On
        // earlier rows the byte past column 319 falls on the next line, still inside the buffer.
        EXPECT_EQ(count('c', "_fmemcpy"), 2 * rows - 1);
        const uint16_t last = (uint16_t)(320 * 199 + 309), src = (uint16_t)(PIXELS + source_row(k, rows - 1) * 12);
        for (uint16_t col = 0; col < 9; ++col)  // the first span: source columns 3 to 11
            EXPECT_EQ(mem_rd8(BUFFER, (uint16_t)(last + col)), mem_rd8(ITEMS, (uint16_t)(src + 3 + col))) << col;
    }
}

// No rows: nothing copied or polled, not even a division for a height of 0;
// the start values are still written. A height of 0 with rows to draw
// faults at the third copy's height division.
TEST(GfxRectCopy, EmptyCopiesAndZeroHeight) {
    for (const Row *r : {&kCopy2[0], &kCopy3[0]}) {
        const Placed &p = r == &kCopy2[0] ? kPlaced2[0] : kPlaced3[0];
        CpuContext c;
        setup(&c, *r, p, 8, 0);
        // A value the routine would not leave there, so that reading 0 afterwards proves the
        // counter was written even though no row was drawn.
        mem_wr16(para(ROWC), p.f[ROWC], 0x7777);
        // For the second copy the item's height of 0 is itself the row count; the third is given 0
        // rows explicitly.
        draw(&c, *r, {2, 0, 7, 0, (uint16_t)(r == &kCopy2[0] ? 0xFFFF : 0), 8, 0});
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(mem_rd16(para(ROWC), p.f[ROWC]), 0);
        EXPECT_EQ(mem_rd16(para(SPAN), p.f[SPAN]), 6);
        EXPECT_EQ(c.AX, 0);
    }
    // Only the third copy can get here, since its row count is separate from the height. The
    // expected address belongs to st22, so the case depends on that program staying first in the
    // list.
    GH_EXPECT_FAULT_MATCHES(
        {
            CpuContext c;
            setup(&c, kCopy3[0], kPlaced3[0], 8, 0);
            draw(&c, kCopy3[0], {0, 0, 0, 0, 3, 8, 0});
        },
        "do2: recomp fault 2 \\(div16\\) at image 0C32C");
}

}  // namespace
