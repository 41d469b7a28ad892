// The later interludes' step-list vocabulary: the engine in interlude_script.cpp
// plays these steps, and the row tests read its list through the same types.
// They sit in an unnamed namespace: each file that includes them has its own.
#pragma once

#include <cstdint>

namespace {

enum ScriptKind : uint8_t {
    SK_ROUTE,     // exit(0) unless argv[3][0] is the program's letter
    SK_MUSIC_ON,  // g_music_on := 1
    SK_RECORD,    // the settings record load
    SK_INIT,      // scene init
    SK_BANK,      // bank load(DS:a, the bank record)
    SK_CLEAR,     // _fmemset(g_draw_buffer, 0, 64000L)
    SK_SHOW,      // _fmemcpy(A000:0000, g_draw_buffer, 64000)
    SK_PALETTE,   // palette load(DS:a, the palette buffer pointer at [b]:002E)
    SK_COLOUR,    // g_text_colour := 1
    SK_SET_SI,    // SI := a
    SK_NEG_SI,    // SI := -SI
    SK_TAKE,      // n := SI, SI := SI + 1 (a talk step's row number)
    SK_LOOP,      // DI := 0; while DI < cond_v (C_DI_LT) or <= (C_DI_LE): poll, the next c steps,
                  // DI += DI / a when a is not 0, DI += 1
    SK_BLOCK,     // the next c steps when the condition holds
    SK_BOX,       // fill_rect(0, 130, 320, 70, 0)
    SK_CLIP,      // clip top := a
    SK_PRINT,     // print line(0, a, g_text_colour, dialogue slot b, DI / 2 - c)
    SK_FRAME,     // show frame(op 0, op 1, op 2, op 3)
    SK_TICK,      // tick sync on g_tick_flag through DGROUP word a
    SK_HOLD,      // wait ticks(a)
    SK_RELEASE,   // bank free(the bank record, a)
    SK_EXIT,      // scene exit
};

enum ScriptCond : uint8_t {
    C_ALWAYS,
    C_DI_IN,    // cond_v <= DI < cond_w (signed)
    C_DI_EQ,    // DI == cond_v
    C_DI_NE,    // DI != cond_v
    C_DI_MOD0,  // DI mod cond_v == 0 (signed remainder)
    C_N_EQ,     // the talk row n == cond_v
    C_SI_EQ,    // SI == cond_v
    C_SI_NE,    // SI != cond_v
    C_DI_LT,    // a loop's test: DI < cond_v
    C_DI_LE,    // a loop's test: DI <= cond_v
};

enum ScriptOpForm : uint8_t {
    OP_CONST,         // v
    OP_DI_PLUS,       // DI + v
    OP_MINUS_DI,      // v - DI
    OP_DI_MOD2_PLUS,  // v + DI mod 2
    OP_LOCAL,         // the word at BP + v + 2 * DI
};

struct ScriptOp {
    ScriptOpForm form;
    int16_t v;
};

struct ScriptStep {
    ScriptKind kind;
    ScriptCond cond;
    int16_t cond_v, cond_w;
    uint16_t ret;   // the call site (return offset in segment 0000h)
    uint16_t poll;  // the loop head, or the poll a step makes before its call (0: none)
    int16_t a, b, c;
    ScriptOp op[4];
};

// One word of main's position tables: [BP + bp] := value, in fill order.
struct ScriptLocal {
    int16_t bp, value;
};

}  // namespace
