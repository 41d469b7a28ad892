// The graphics library's set-up in every program that carries it, with the
// program's real C-library shims behind recording wrappers, a DOS heap and a
// font file of the test's own in the game folder.
#include <gtest/gtest.h>

#include "machine/vga.h"
#include "tests/support/font_fixture.h"
#include "tests/translated/loader/loader_test.h"

namespace {

using namespace ldr;

struct Row {
    const char *prog;
    uint16_t seg, off;
    uint16_t crt, fmalloc, fopen, fread, fclose, fmemset, dgroup, mode, cell_seg, cell_off, font_word, words;
    uint16_t back, font_8x8, palette, ascii, initial, medial, final_, code_fields, code_bytes, draw_buffer, glyph_cell;
};

const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/gfx/figures/init.inc"
#undef RECOMP_COPY
};

// The programs' own figures: the mode string, DGROUP, the drawing library's
// segment, the return offset of every call (the 24-pixel and the 16-pixel
// branch both listed) and the DGROUP word of every access to a far pointer.
enum Ret {
    R_BUFFER, R_8X8, R_PALETTE, R_FOPEN, R_READ_8X8,
    R_ALLOC24, R_READ24 = R_ALLOC24 + 4, R_ALLOC16 = R_READ24 + 4, R_READ16 = R_ALLOC16 + 4,
    R_CODE = R_READ16 + 4, R_FCLOSE, R_FMEMSET, RETS
};
enum Word {
    W_BACK_STORE, W_8X8, W_PALETTE_STORE, W_ASCII, W_INITIAL, W_MEDIAL, W_FINAL, W_CODE, W_CODE_BYTES,
    W_BACK_READ, W_DRAW_BUFFER, W_GLYPH_CELL, W_PALETTE_READ, WORDS
};
struct Figures {
    const char *prog;
    uint16_t seg, off, mode, dgroup, drawlib;
    uint16_t rets[RETS];
    uint16_t words[WORDS];
};
const Figures kFigures[] = {
    {"pro3", 0x0CB5, 0x1CF4, 0x17CA, 0x10E2, 0x0FC2, {0x1D09, 0x1D22, 0x1D3B, 0x1D5E, 0x1D88, 0x1D9B, 0x1DB4, 0x1DCD, 0x1DE6, 0x1E17, 0x1E3B, 0x1E5F, 0x1E83, 0x1E93, 0x1EAC, 0x1EC5, 0x1EDE, 0x1F0F, 0x1F33, 0x1F57, 0x1F7B, 0x1F87, 0x1FBC, 0x2005}, {0x17C6, 0x1752, 0x17C8, 0x1752, 0x17CE, 0x17D0, 0x17C4, 0x17D2, 0x17D4, 0x17D6, 0x17D8, 0x17DA, 0x17DC}},
    {"pro4", 0x0ED4, 0x1CF4, 0x1806, 0x1301, 0x11E1, {0x1D09, 0x1D22, 0x1D3B, 0x1D5E, 0x1D88, 0x1D9B, 0x1DB4, 0x1DCD, 0x1DE6, 0x1E17, 0x1E3B, 0x1E5F, 0x1E83, 0x1E93, 0x1EAC, 0x1EC5, 0x1EDE, 0x1F0F, 0x1F33, 0x1F57, 0x1F7B, 0x1F87, 0x1FBC, 0x2005}, {0x1802, 0x178E, 0x1804, 0x178E, 0x180A, 0x180C, 0x1800, 0x180E, 0x1810, 0x1812, 0x1814, 0x1816, 0x1818}},
    {"ove", 0x01AD, 0x1CF4, 0x0BCA, 0x0F67, 0x0563, {0x1D09, 0x1D22, 0x1D3B, 0x1D5E, 0x1D88, 0x1D9B, 0x1DB4, 0x1DCD, 0x1DE6, 0x1E17, 0x1E3B, 0x1E5F, 0x1E83, 0x1E93, 0x1EAC, 0x1EC5, 0x1EDE, 0x1F0F, 0x1F33, 0x1F57, 0x1F7B, 0x1F87, 0x1FBC, 0x2005}, {0x0BC6, 0x0B52, 0x0BC8, 0x0B52, 0x0BCE, 0x0BD0, 0x0BC4, 0x0BD2, 0x0BD4, 0x0BD6, 0x0BD8, 0x0BDA, 0x0BDC}},
    {"score", 0x01CA, 0x1CEE, 0x0BD8, 0x0F87, 0x0580, {0x1D03, 0x1D1C, 0x1D35, 0x1D58, 0x1D82, 0x1D95, 0x1DAE, 0x1DC7, 0x1DE0, 0x1E11, 0x1E35, 0x1E59, 0x1E7D, 0x1E8D, 0x1EA6, 0x1EBF, 0x1ED8, 0x1F09, 0x1F2D, 0x1F51, 0x1F75, 0x1F81, 0x1FB6, 0x1FFF}, {0x0BD4, 0x0B60, 0x0BD6, 0x0B60, 0x0BDC, 0x0BDE, 0x0BD2, 0x0BE0, 0x0BE2, 0x0BE4, 0x0BE6, 0x0BE8, 0x0BEA}},
    {"start", 0x015F, 0x1CF4, 0x05CA, 0x093B, 0x0515, {0x1D09, 0x1D22, 0x1D3B, 0x1D5E, 0x1D88, 0x1D9B, 0x1DB4, 0x1DCD, 0x1DE6, 0x1E17, 0x1E3B, 0x1E5F, 0x1E83, 0x1E93, 0x1EAC, 0x1EC5, 0x1EDE, 0x1F0F, 0x1F33, 0x1F57, 0x1F7B, 0x1F87, 0x1FBC, 0x2005}, {0x05C6, 0x0552, 0x05C8, 0x0552, 0x05CE, 0x05D0, 0x05C4, 0x05D2, 0x05D4, 0x05D6, 0x05D8, 0x05DA, 0x05DC}},
    {"tit", 0x0151, 0x1CEE, 0x0B62, 0x0EE4, 0x0507, {0x1D03, 0x1D1C, 0x1D35, 0x1D58, 0x1D82, 0x1D95, 0x1DAE, 0x1DC7, 0x1DE0, 0x1E11, 0x1E35, 0x1E59, 0x1E7D, 0x1E8D, 0x1EA6, 0x1EBF, 0x1ED8, 0x1F09, 0x1F2D, 0x1F51, 0x1F75, 0x1F81, 0x1FB6, 0x1FFF}, {0x0B5E, 0x0AEA, 0x0B60, 0x0AEA, 0x0B66, 0x0B68, 0x0B5C, 0x0B6A, 0x0B6C, 0x0B6E, 0x0B70, 0x0B72, 0x0B74}},
    {"vis1", 0x0175, 0x1CF4, 0x0C92, 0x0F61, 0x052B, {0x1D09, 0x1D22, 0x1D3B, 0x1D5E, 0x1D88, 0x1D9B, 0x1DB4, 0x1DCD, 0x1DE6, 0x1E17, 0x1E3B, 0x1E5F, 0x1E83, 0x1E93, 0x1EAC, 0x1EC5, 0x1EDE, 0x1F0F, 0x1F33, 0x1F57, 0x1F7B, 0x1F87, 0x1FBC, 0x2005}, {0x0C8E, 0x0C1A, 0x0C90, 0x0C1A, 0x0C96, 0x0C98, 0x0C8C, 0x0C9A, 0x0C9C, 0x0C9E, 0x0CA0, 0x0CA2, 0x0CA4}},
    {"vis2", 0x01E7, 0x1CEC, 0x0E24, 0x0F8A, 0x059D, {0x1D01, 0x1D1A, 0x1D33, 0x1D56, 0x1D80, 0x1D93, 0x1DAC, 0x1DC5, 0x1DDE, 0x1E0F, 0x1E33, 0x1E57, 0x1E7B, 0x1E8B, 0x1EA4, 0x1EBD, 0x1ED6, 0x1F07, 0x1F2B, 0x1F4F, 0x1F73, 0x1F7F, 0x1FB4, 0x1FFD}, {0x0E20, 0x0DAC, 0x0E22, 0x0DAC, 0x0E28, 0x0E2A, 0x0E1E, 0x0E2C, 0x0E2E, 0x0E30, 0x0E32, 0x0E34, 0x0E36}},
    {"vis4", 0x022C, 0x1CE6, 0x0DE2, 0x0FCF, 0x05E1, {0x1CFB, 0x1D14, 0x1D2D, 0x1D50, 0x1D7A, 0x1D8D, 0x1DA6, 0x1DBF, 0x1DD8, 0x1E09, 0x1E2D, 0x1E51, 0x1E75, 0x1E85, 0x1E9E, 0x1EB7, 0x1ED0, 0x1F01, 0x1F25, 0x1F49, 0x1F6D, 0x1F79, 0x1FAE, 0x1FF7}, {0x0DDE, 0x0D6A, 0x0DE0, 0x0D6A, 0x0DE6, 0x0DE8, 0x0DDC, 0x0DEA, 0x0DEC, 0x0DEE, 0x0DF0, 0x0DF2, 0x0DF4}},
    {"vis5", 0x01A0, 0x1CEA, 0x0CD2, 0x0F43, 0x0556, {0x1CFF, 0x1D18, 0x1D31, 0x1D54, 0x1D7E, 0x1D91, 0x1DAA, 0x1DC3, 0x1DDC, 0x1E0D, 0x1E31, 0x1E55, 0x1E79, 0x1E89, 0x1EA2, 0x1EBB, 0x1ED4, 0x1F05, 0x1F29, 0x1F4D, 0x1F71, 0x1F7D, 0x1FB2, 0x1FFB}, {0x0CCE, 0x0C5A, 0x0CD0, 0x0C5A, 0x0CD6, 0x0CD8, 0x0CCC, 0x0CDA, 0x0CDC, 0x0CDE, 0x0CE0, 0x0CE2, 0x0CE4}},
    {"st2", 0x094F, 0x1CEA, 0x0E50, 0x1799, 0x0D04, {0x1CFF, 0x1D18, 0x1D31, 0x1D54, 0x1D7E, 0x1D91, 0x1DAA, 0x1DC3, 0x1DDC, 0x1E0D, 0x1E31, 0x1E55, 0x1E79, 0x1E89, 0x1EA2, 0x1EBB, 0x1ED4, 0x1F05, 0x1F29, 0x1F4D, 0x1F71, 0x1F7D, 0x1FB2, 0x1FFB}, {0x0E4C, 0x0DD8, 0x0E4E, 0x0DD8, 0x0E54, 0x0E56, 0x0E4A, 0x0E58, 0x0E5A, 0x0E5C, 0x0E5E, 0x0E60, 0x0E62}},
    {"st22", 0x09C5, 0x1CEE, 0x0EA0, 0x1818, 0x0D7A, {0x1D03, 0x1D1C, 0x1D35, 0x1D58, 0x1D82, 0x1D95, 0x1DAE, 0x1DC7, 0x1DE0, 0x1E11, 0x1E35, 0x1E59, 0x1E7D, 0x1E8D, 0x1EA6, 0x1EBF, 0x1ED8, 0x1F09, 0x1F2D, 0x1F51, 0x1F75, 0x1F81, 0x1FB6, 0x1FFF}, {0x0E9C, 0x0E28, 0x0E9E, 0x0E28, 0x0EA4, 0x0EA6, 0x0E9A, 0x0EA8, 0x0EAA, 0x0EAC, 0x0EAE, 0x0EB0, 0x0EB2}},
    {"st32", 0x0A54, 0x1CEC, 0x0E38, 0x189D, 0x0E09, {0x1D01, 0x1D1A, 0x1D33, 0x1D56, 0x1D80, 0x1D93, 0x1DAC, 0x1DC5, 0x1DDE, 0x1E0F, 0x1E33, 0x1E57, 0x1E7B, 0x1E8B, 0x1EA4, 0x1EBD, 0x1ED6, 0x1F07, 0x1F2B, 0x1F4F, 0x1F73, 0x1F7F, 0x1FB4, 0x1FFD}, {0x0E34, 0x0DC0, 0x0E36, 0x0DC0, 0x0E3C, 0x0E3E, 0x0E32, 0x0E40, 0x0E42, 0x0E44, 0x0E46, 0x0E48, 0x0E4A}},
    {"so", 0x021D, 0x1CE6, 0x0C4C, 0x0FCA, 0x05D2, {0x1CFB, 0x1D14, 0x1D2D, 0x1D50, 0x1D7A, 0x1D8D, 0x1DA6, 0x1DBF, 0x1DD8, 0x1E09, 0x1E2D, 0x1E51, 0x1E75, 0x1E85, 0x1E9E, 0x1EB7, 0x1ED0, 0x1F01, 0x1F25, 0x1F49, 0x1F6D, 0x1F79, 0x1FAE, 0x1FF7}, {0x0C48, 0x0BD4, 0x0C4A, 0x0BD4, 0x0C50, 0x0C52, 0x0C46, 0x0C54, 0x0C56, 0x0C58, 0x0C5A, 0x0C5C, 0x0C5E}},
    {"st3", 0x091B, 0x1CE8, 0x0E30, 0x175D, 0x0000, {0x1CFD, 0x1D16, 0x1D2F, 0x1D52, 0x1D7C, 0x1D8F, 0x1DA8, 0x1DC1, 0x1DDA, 0x1E0B, 0x1E2F, 0x1E53, 0x1E77, 0x1E87, 0x1EA0, 0x1EB9, 0x1ED2, 0x1F03, 0x1F27, 0x1F4B, 0x1F6F, 0x1F7B, 0x1FB0, 0x1FF9}, {0x0E2C, 0x0DB8, 0x0E2E, 0x0DB8, 0x0E34, 0x0E36, 0x0E2A, 0x0E38, 0x0E3A, 0x0E3C, 0x0E3E, 0x0E40, 0x0E42}},
    {"st4", 0x09C0, 0x1CEC, 0x0E30, 0x1813, 0x0000, {0x1D01, 0x1D1A, 0x1D33, 0x1D56, 0x1D80, 0x1D93, 0x1DAC, 0x1DC5, 0x1DDE, 0x1E0F, 0x1E33, 0x1E57, 0x1E7B, 0x1E8B, 0x1EA4, 0x1EBD, 0x1ED6, 0x1F07, 0x1F2B, 0x1F4F, 0x1F73, 0x1F7F, 0x1FB4, 0x1FFD}, {0x0E2C, 0x0DB8, 0x0E2E, 0x0DB8, 0x0E34, 0x0E36, 0x0E2A, 0x0E38, 0x0E3A, 0x0E3C, 0x0E3E, 0x0E40, 0x0E42}},
    {"st42", 0x093C, 0x1CF2, 0x0E06, 0x1785, 0x0000, {0x1D07, 0x1D20, 0x1D39, 0x1D5C, 0x1D86, 0x1D99, 0x1DB2, 0x1DCB, 0x1DE4, 0x1E15, 0x1E39, 0x1E5D, 0x1E81, 0x1E91, 0x1EAA, 0x1EC3, 0x1EDC, 0x1F0D, 0x1F31, 0x1F55, 0x1F79, 0x1F85, 0x1FBA, 0x2003}, {0x0E02, 0x0D8E, 0x0E04, 0x0D8E, 0x0E0A, 0x0E0C, 0x0E00, 0x0E0E, 0x0E10, 0x0E12, 0x0E14, 0x0E16, 0x0E18}},
    {"st5", 0x03A9, 0x1CE8, 0x0C1C, 0x11AC, 0x0000, {0x1CFD, 0x1D16, 0x1D2F, 0x1D52, 0x1D7C, 0x1D8F, 0x1DA8, 0x1DC1, 0x1DDA, 0x1E0B, 0x1E2F, 0x1E53, 0x1E77, 0x1E87, 0x1EA0, 0x1EB9, 0x1ED2, 0x1F03, 0x1F27, 0x1F4B, 0x1F6F, 0x1F7B, 0x1FB0, 0x1FF9}, {0x0C18, 0x0BA4, 0x0C1A, 0x0BA4, 0x0C20, 0x0C22, 0x0C16, 0x0C24, 0x0C26, 0x0C28, 0x0C2A, 0x0C2C, 0x0C2E}},
    {"st6", 0x07C9, 0x1CF4, 0x0DB2, 0x1642, 0x0000, {0x1D09, 0x1D22, 0x1D3B, 0x1D5E, 0x1D88, 0x1D9B, 0x1DB4, 0x1DCD, 0x1DE6, 0x1E17, 0x1E3B, 0x1E5F, 0x1E83, 0x1E93, 0x1EAC, 0x1EC5, 0x1EDE, 0x1F0F, 0x1F33, 0x1F57, 0x1F7B, 0x1F87, 0x1FBC, 0x2005}, {0x0DAE, 0x0D3A, 0x0DB0, 0x0D3A, 0x0DB6, 0x0DB8, 0x0DAC, 0x0DBA, 0x0DBC, 0x0DBE, 0x0DC0, 0x0DC2, 0x0DC4}},
    {"st62", 0x0838, 0x1CF4, 0x0E26, 0x16BA, 0x0000, {0x1D09, 0x1D22, 0x1D3B, 0x1D5E, 0x1D88, 0x1D9B, 0x1DB4, 0x1DCD, 0x1DE6, 0x1E17, 0x1E3B, 0x1E5F, 0x1E83, 0x1E93, 0x1EAC, 0x1EC5, 0x1EDE, 0x1F0F, 0x1F33, 0x1F57, 0x1F7B, 0x1F87, 0x1FBC, 0x2005}, {0x0E22, 0x0DAE, 0x0E24, 0x0DAE, 0x0E2A, 0x0E2C, 0x0E20, 0x0E2E, 0x0E30, 0x0E32, 0x0E34, 0x0E36, 0x0E38}},
    {"st63", 0x0821, 0x1CEE, 0x0DF4, 0x16A4, 0x0000, {0x1D03, 0x1D1C, 0x1D35, 0x1D58, 0x1D82, 0x1D95, 0x1DAE, 0x1DC7, 0x1DE0, 0x1E11, 0x1E35, 0x1E59, 0x1E7D, 0x1E8D, 0x1EA6, 0x1EBF, 0x1ED8, 0x1F09, 0x1F2D, 0x1F51, 0x1F75, 0x1F81, 0x1FB6, 0x1FFF}, {0x0DF0, 0x0D7C, 0x0DF2, 0x0D7C, 0x0DF8, 0x0DFA, 0x0DEE, 0x0DFC, 0x0DFE, 0x0E00, 0x0E02, 0x0E04, 0x0E06}},
    {"epil", 0x032B, 0x1CF2, 0x14E8, 0x10CF, 0x06E1, {0x1D07, 0x1D20, 0x1D39, 0x1D5C, 0x1D86, 0x1D99, 0x1DB2, 0x1DCB, 0x1DE4, 0x1E15, 0x1E39, 0x1E5D, 0x1E81, 0x1E91, 0x1EAA, 0x1EC3, 0x1EDC, 0x1F0D, 0x1F31, 0x1F55, 0x1F79, 0x1F85, 0x1FBA, 0x2003}, {0x14E4, 0x1470, 0x14E6, 0x1470, 0x14EC, 0x14EE, 0x14E2, 0x14F0, 0x14F2, 0x14F4, 0x14F6, 0x14F8, 0x14FA}},
};

const Figures &figures(const Row &r) {
    for (const Figures &f : kFigures)
        if (f.seg == r.seg && f.off == r.off && !std::strcmp(f.prog, r.prog)) return f;
    ADD_FAILURE() << r.prog;
    return kFigures[0];
}

constexpr uint16_t DRAWLIB = DST_SEG;  // the drawing library's code segment, for its two pointers
constexpr uint16_t NAME_OFF = 0x0000;  // the font file name, in SRC_SEG
constexpr uint8_t HEAP_BYTE = 0xA5;    // what the heap's blocks hold before they are handed out
constexpr uint16_t STRAY = 0xB000;     // a paragraph no word of the copy holds

// A fresh machine for copy `r`: every DGROUP word of the figures holding its
// segment (far data, or the drawing library's for its two pointers), the
// words around them a stray paragraph, and the word `stray` too when it is
// one of them; the mode string; the heap filled; the arguments pushed.
void setup(CpuContext *c, const Row &r, uint16_t flag, int stray = -1) {
    const Figures &f = figures(r);
    start(c, r.prog);
    for (int i = -0x20; i < 0x40; i += 2) mem_wr16(c->DS, (uint16_t)(f.words[W_FINAL] + i), STRAY);
    for (int i = -0x10; i < 0x10; i += 2) mem_wr16(c->DS, (uint16_t)(f.words[W_8X8] + i), STRAY);
    for (int i = 0; i < WORDS; ++i)
        mem_wr16(c->DS, f.words[i], i == W_DRAW_BUFFER || i == W_GLYPH_CELL ? DRAWLIB : FAR_SEG);
    if (stray >= 0) mem_wr16(c->DS, f.words[stray], STRAY);
    put_cstr(c->DS, r.mode, "rb");
    put_cstr(SRC_SEG, NAME_OFF, "JEX2.FON");
    for (uint32_t a = HEAP_FIRST * 16u; a < HEAP_END * 16u; ++a) mem_wr8((uint16_t)(a >> 4), (uint16_t)(a & 15), HEAP_BYTE);
    mark_registers(c);
    gh_push_args(c, {NAME_OFF, SRC_SEG, flag});
}

// The first bytes of memory, where a null pointer or a wrong word would write.
Bytes low_memory() { return get_bytes(0, 0, 0x1000); }

// The glyph set in the far pointer at `off` holds file bytes
// [from, from + n) where the file has them and the heap's byte after its end.
void expect_block(uint16_t off, size_t from, size_t n, size_t file_bytes) {
    const uint32_t p = far_ptr(FAR_SEG, off);
    ASSERT_EQ((uint16_t)p, 0) << off;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t want = from + i < file_bytes ? font_pattern_byte(from + i) : HEAP_BYTE;
        const uint8_t got = mem_rd8((uint16_t)(p >> 16), (uint16_t)i);
        if (got != want) {
            ADD_FAILURE() << "set at far " << off << " byte " << i << ": " << int(got) << " not " << int(want);
            return;
        }
    }
}

// Every copy with the 16-pixel set and a whole font file: its calls in order,
// each returning to its own offset, the sizes and reads, the pointers through
// its own words, the drawing library pointed at the buffer and the work cell,
// the palette cleared, the registers as the game leaves them.
TEST(GfxInit, EveryCopyLoadsTheSixteenPixelSet) {
    ASSERT_TRUE(write_bytes("JEX2.FON", font_pattern_file(FONT_FILE_16)));
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        const Figures &f = figures(r);
        CpuContext c;
        setup(&c, r, 0);
        gh_expect_registered(r.prog, r.seg, r.off);
        EXPECT_EQ(r.crt, module(r.prog)->crt_seg);
        EXPECT_EQ(r.dgroup, module(r.prog)->dgroup);
        EXPECT_EQ(r.dgroup, f.dgroup);
        EXPECT_EQ(r.mode, f.mode);
        const Bytes low = low_memory();
        // The DAC's colours, which the palette buffer's clear leaves alone.
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k) g_vga.palette[i][k] = (uint8_t)((i + k) & 63);
        std::string err;
        ASSERT_EQ(trapped_call(&c, r.seg, r.off, &err), 0) << err;
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(g_vga.palette[i][k], (i + k) & 63) << i;
        EXPECT_EQ(sequence(), "_fmalloc _fmalloc _fmalloc fopen fread _fmalloc _fmalloc _fmalloc _fmalloc "
                              "fread fread fread fread _fmalloc fclose _fmemset");
        const int rets[] = {R_BUFFER, R_8X8, R_PALETTE, R_FOPEN, R_READ_8X8, R_ALLOC16, R_ALLOC16 + 1,
                            R_ALLOC16 + 2, R_ALLOC16 + 3, R_READ16, R_READ16 + 1, R_READ16 + 2, R_READ16 + 3,
                            R_CODE, R_FCLOSE, R_FMEMSET};
        ASSERT_EQ(g_count, 16);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(g_calls[i].ret_off, f.rets[rets[i]]) << i;
            EXPECT_EQ(g_calls[i].ret_seg, rt_seg(r.seg)) << i;
        }
        const uint16_t sizes[] = {64000, 760, 768, 1536, 4864, 1344, 2592, 2};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(nth(F_FMALLOC, i)->args[0], sizes[i]) << i;
            EXPECT_NE(nth(F_FMALLOC, i)->dx, 0) << i;
            EXPECT_EQ(nth(F_FMALLOC, i)->ax, 0) << i;
        }
        const Call *open = nth(F_FOPEN, 0);
        EXPECT_EQ(open->args[0], NAME_OFF);
        EXPECT_EQ(open->args[1], SRC_SEG);
        EXPECT_EQ(open->args[2], r.mode);
        EXPECT_EQ(open->args[3], rt_seg(f.dgroup));
        const struct {
            uint16_t off, size, count;
        } reads[] = {{r.font_8x8, 760, 1}, {r.ascii, 1536, 1}, {r.initial, 608, 8}, {r.medial, 672, 2},
                     {r.final_, 864, 3}};
        for (int i = 0; i < 5; ++i) {
            const Call *k = nth(F_FREAD, i);
            EXPECT_EQ(far_ptr(FAR_SEG, reads[i].off), (uint32_t)k->args[1] << 16 | k->args[0]) << i;
            EXPECT_EQ(k->args[2], reads[i].size) << i;
            EXPECT_EQ(k->args[3], reads[i].count) << i;
            EXPECT_EQ(k->args[4], open->ax) << i;
            EXPECT_EQ(k->args[5], open->dx) << i;
            EXPECT_EQ(k->ax, reads[i].count) << i;
        }
        EXPECT_EQ(nth(F_FCLOSE, 0)->ax, 0);
        // The sets hold the file's blocks, 760, 2296, 7160 and 8504 their starts.
        const FontBlock *b = font_blocks(false);
        const uint16_t sets[] = {r.font_8x8, r.ascii, r.initial, r.medial, r.final_};
        for (int i = 0; i < FONT_BLOCKS; ++i) expect_block(sets[i], b[i].offset, b[i].bytes, FONT_FILE_16);
        // The pointers.
        const uint32_t back = far_ptr(FAR_SEG, r.back);
        EXPECT_EQ((uint16_t)back, 0);
        EXPECT_EQ(far_ptr(DRAWLIB, r.draw_buffer), back);
        EXPECT_EQ(far_ptr(DRAWLIB, r.glyph_cell), (uint32_t)rt_seg(r.cell_seg) << 16 | r.cell_off);
        EXPECT_EQ(far_ptr(FAR_SEG, r.code_bytes), far_ptr(FAR_SEG, r.code_fields));
        const uint32_t palette = far_ptr(FAR_SEG, r.palette);
        EXPECT_EQ((uint16_t)palette, 0);
        EXPECT_EQ(get_bytes((uint16_t)(palette >> 16), 0, 768), Bytes(768, 0));
        const Call *clear = nth(F_FMEMSET, 0);
        EXPECT_EQ((uint32_t)clear->args[1] << 16 | clear->args[0], palette);
        EXPECT_EQ(clear->args[2], 0);
        EXPECT_EQ(clear->args[3], 768);
        // What it leaves: the flag slot, AX:DX the palette, ES the last word's paragraph.
        expect_kept(c, c.DS);
        EXPECT_EQ(c.SP, gh_sp_after_args());
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(gh_sp_after_args() + 4)), 0);
        EXPECT_EQ((uint32_t)c.DX << 16 | c.AX, palette);
        EXPECT_EQ(c.ES, FAR_SEG);
        EXPECT_EQ(low_memory(), low);
    }
}

// Each access goes through its own word: with any one of the copy's words
// naming a stray paragraph, the run differs from the run with all of them
// right (a word that no access used would change nothing).
TEST(GfxInit, EveryWordServesItsAccess) {
    ASSERT_TRUE(write_bytes("JEX2.FON", font_pattern_file(FONT_FILE_16)));
    const Row &r = kRows[0];
    const Figures &f = figures(r);
    // What a run leaves: how it ended, the far data's and the drawing
    // library's pointers, the stray paragraph's bytes.
    auto run = [&](int stray) {
        CpuContext c;
        setup(&c, r, 0, stray);
        std::string err;
        Bytes out = {(uint8_t)trapped_call(&c, r.seg, r.off, &err)};
        for (const Bytes &b : {get_bytes(FAR_SEG, 0, 0x600), get_bytes(DRAWLIB, 0, 0x40), get_bytes(STRAY, 0, 0x600)})
            out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    const Bytes good = run(-1);
    EXPECT_EQ(good[0], 0);
    for (int w = 0; w < WORDS; ++w) {
        if (w == W_ASCII) continue;  // the 8x8 set's word also serves the ASCII set
        EXPECT_NE(run(w), good) << "word " << w << " at " << f.words[w];
    }
}

// Any flag but 0 takes the 24-pixel sizes and reads the 24-pixel blocks from
// the same byte 760 on.
TEST(GfxInit, ANonzeroFlagLoadsTheTwentyFourPixelSet) {
    ASSERT_TRUE(write_bytes("JEX2.FON", font_pattern_file(FONT_FILE_24)));
    auto row_of = [](const char *prog) -> const Row & {
        for (const Row &r : kRows)
            if (!std::strcmp(r.prog, prog)) return r;
        ADD_FAILURE() << prog;
        return kRows[0];
    };
    // A scene build's copy, a prologue build's and the ending's; the whole word is tested.
    for (const char *prog : {"tit", "pro3", "epil"}) {
        for (uint16_t flag : {1, 0x8000, 0xFFFF}) {
            const Row &r = row_of(prog);
            SCOPED_TRACE(testing::Message() << prog << " " << flag);
            const Figures &f = figures(r);
            CpuContext c;
            setup(&c, r, flag);
            std::string err;
            ASSERT_EQ(trapped_call(&c, r.seg, r.off, &err), 0) << err;
            const uint16_t sizes[] = {4608, 10944, 3024, 5832};
            const uint16_t reads[][2] = {{4608, 1}, {1368, 8}, {1512, 2}, {1944, 3}};
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(nth(F_FMALLOC, 3 + i)->args[0], sizes[i]);
                EXPECT_EQ(nth(F_FMALLOC, 3 + i)->ret_off, f.rets[R_ALLOC24 + i]);
                EXPECT_EQ(nth(F_FREAD, 1 + i)->args[2], reads[i][0]);
                EXPECT_EQ(nth(F_FREAD, 1 + i)->args[3], reads[i][1]);
                EXPECT_EQ(nth(F_FREAD, 1 + i)->ret_off, f.rets[R_READ24 + i]);
            }
            const FontBlock *b = font_blocks(true);
            const uint16_t sets[] = {r.font_8x8, r.ascii, r.initial, r.medial, r.final_};
            for (int i = 0; i < FONT_BLOCKS; ++i) expect_block(sets[i], b[i].offset, b[i].bytes, FONT_FILE_24);
            EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(gh_sp_after_args() + 4)), flag);
        }
    }
}

// A second call takes eight new blocks and points every pointer at them; the
// first call's blocks stay allocated with what was read into them.
TEST(GfxInit, ASecondCallTakesNewBlocks) {
    ASSERT_TRUE(write_bytes("JEX2.FON", font_pattern_file(FONT_FILE_16)));
    const Row &r = kRows[1];
    CpuContext c;
    setup(&c, r, 0);
    std::string err;
    ASSERT_EQ(trapped_call(&c, r.seg, r.off, &err), 0) << err;
    const uint16_t vars[] = {r.back, r.font_8x8, r.palette, r.ascii, r.initial, r.medial, r.final_, r.code_fields};
    uint32_t first[8];
    for (int i = 0; i < 8; ++i) first[i] = far_ptr(FAR_SEG, vars[i]);
    gh_push_args(&c, {NAME_OFF, SRC_SEG, 0});
    ASSERT_EQ(trapped_call(&c, r.seg, r.off, &err), 0) << err;
    EXPECT_EQ(count_of(F_FMALLOC), 16);
    for (int i = 0; i < 8; ++i) {
        const uint32_t now = far_ptr(FAR_SEG, vars[i]);
        EXPECT_NE(now, first[i]) << i;
        for (int j = 0; j < 8; ++j) EXPECT_NE(now, first[j]) << i << " " << j;
    }
    EXPECT_EQ(far_ptr(DRAWLIB, r.draw_buffer), far_ptr(FAR_SEG, r.back));
    EXPECT_EQ(get_bytes((uint16_t)(first[1] >> 16), 0, 760), Bytes(font_pattern_file(760)));
}

// A missing font file gives a null stream: nothing is read, the close fails,
// and the buffers, pointers and the cleared palette are there all the same.
// A short file fills the sets up to its end, a partial element included; a
// longer one is read as far as the sets go. The blocks keep the heap's bytes
// where nothing was read.
TEST(GfxInit, MissingShortAndLongFontFiles) {
    const struct {
        const char *what;
        long bytes;  // -1: no file
    } cases[] = {{"missing", -1}, {"empty", 0}, {"8x8 set only", 760}, {"ends in the initial sets", 3000},
                 {"a 24-pixel file read as 16", (long)FONT_FILE_24}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        remove_path("JEX2.FON");
        if (k.bytes >= 0) {
            ASSERT_TRUE(write_bytes("JEX2.FON", font_pattern_file((size_t)k.bytes)));
        }
        const Row &r = kRows[7];
        CpuContext c;
        setup(&c, r, 0);
        std::string err;
        ASSERT_EQ(trapped_call(&c, r.seg, r.off, &err), 0) << err;
        EXPECT_EQ(sequence(), "_fmalloc _fmalloc _fmalloc fopen fread _fmalloc _fmalloc _fmalloc _fmalloc "
                              "fread fread fread fread _fmalloc fclose _fmemset");
        const bool none = k.bytes < 0;
        EXPECT_EQ(nth(F_FOPEN, 0)->ax == 0 && nth(F_FOPEN, 0)->dx == 0, none);
        EXPECT_EQ(nth(F_FCLOSE, 0)->ax, none ? 0xFFFF : 0);
        const size_t file = none ? 0 : (size_t)k.bytes;
        const FontBlock *b = font_blocks(false);
        const uint16_t sets[] = {r.font_8x8, r.ascii, r.initial, r.medial, r.final_};
        for (int i = 0; i < FONT_BLOCKS; ++i) expect_block(sets[i], b[i].offset, b[i].bytes, file);
        const uint32_t palette = far_ptr(FAR_SEG, r.palette);
        EXPECT_EQ(get_bytes((uint16_t)(palette >> 16), 0, 768), Bytes(768, 0));
        EXPECT_EQ(far_ptr(DST_SEG, r.draw_buffer), far_ptr(FAR_SEG, r.back));
        expect_kept(c, c.DS);
    }
}

// A refused block, any of the eight, ends the run with the null-pointer
// message right after its allocation: nothing written through it, nothing
// called after it.
TEST(GfxInit, ARefusedBlockEndsTheRun) {
    ASSERT_TRUE(write_bytes("JEX2.FON", font_pattern_file(FONT_FILE_16)));
    const char *const calls[] = {
        "_fmalloc",
        "_fmalloc _fmalloc",
        "_fmalloc _fmalloc _fmalloc",
        "_fmalloc _fmalloc _fmalloc fopen fread _fmalloc",
        "_fmalloc _fmalloc _fmalloc fopen fread _fmalloc _fmalloc",
        "_fmalloc _fmalloc _fmalloc fopen fread _fmalloc _fmalloc _fmalloc",
        "_fmalloc _fmalloc _fmalloc fopen fread _fmalloc _fmalloc _fmalloc _fmalloc",
        "_fmalloc _fmalloc _fmalloc fopen fread _fmalloc _fmalloc _fmalloc _fmalloc fread fread fread fread _fmalloc",
    };
    for (int refuse = 0; refuse < 8; ++refuse) {
        SCOPED_TRACE(refuse);
        const Row &r = kRows[5];
        CpuContext c;
        setup(&c, r, 0);
        g_refuse_alloc = refuse;
        const Bytes low = low_memory();
        std::string err;
        EXPECT_EQ(trapped_call(&c, r.seg, r.off, &err), STOP_CODE);
        EXPECT_EQ(sequence(), calls[refuse]);
        EXPECT_NE(err.find("do2: the graphics set-up would write through a null pointer; the program stops"),
                  std::string::npos)
            << err;
        EXPECT_EQ(low_memory(), low);
    }
}

}  // namespace
