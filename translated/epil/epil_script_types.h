// The ending's script vocabulary: the interpreter in epil_main.cpp plays
// these steps, and the row tests read its tables through the same types.
// They sit in an unnamed namespace: each file that includes them has its own.
#pragma once

#include <cstdint>

namespace {

enum EpilOp : uint8_t {
    OP_OPEN,      // shot opening: a bank name, b palette name, c the palette pointer's DGROUP word
    OP_CLOSE,     // shot close: a wait ticks (0: no wait), b items released
    OP_WAIT,      // wait a ticks
    OP_SHOW,      // frame show (a 0: the one that opens the clip top, 1: the one that keeps it)
    OP_FILL,      // the text box fill (0, a, 320, b, 0)
    OP_PRINT,     // dialogue line (0, a, g_text_colour, entry b, arg 0)
    OP_LINE,      // closing line: renderer (81, c, colour word DS:a, text pointer DS:b)
    OP_SCREEN,    // back buffer to the screen
    OP_CLEAR,     // back buffer cleared
    OP_TICK,      // tick handshake through DGROUP word a
    OP_CLIP,      // clip edge [a]:b := arg 0
    OP_COLOUR,    // g_text_colour := 1 through DGROUP word a
    OP_SONG,      // play the song at [b]:04CEh when the music word [a]:04D2h is set
    OP_LOOP,      // DI := a; passes while DI (test c) b; ends at its NEXT
    OP_NEXT,      // DI += step; back-edge poll at ret; the loop's test
    OP_SI,        // SI := a
    OP_SI_NEXT,   // p := SI; SI := SI + 1
    OP_SI_NEG,    // SI := -SI
    OP_RESTART,   // the sound restart
    OP_ROLL,      // the staff roll
    OP_SONG_END,  // the closing's wait for the song's end
    OP_EXIT,      // the scene exit
};

enum LoopTest : uint8_t { TEST_LT, TEST_LE, TEST_GE };
enum GuardReg : uint8_t { REG_NONE, REG_P_EQ, REG_SI_EQ, REG_SI_NE };

// The passes a step runs in: lo <= DI < hi, DI mod `mod` = rem (signed
// remainder; mod 0 tests nothing), the same for mod2, and the register test.
struct EpilGuard {
    int16_t lo, hi;
    uint8_t mod, rem, mod2, rem2;
    uint8_t reg;
    int16_t v;
};

// An argument word: add + mul × ((DI + pre) / div) (signed quotient), plus
// the path table word at BP - |path| (+ 2 × DI when path > 0).
struct EpilArg {
    int16_t add;
    int8_t mul;
    uint8_t div;
    int8_t pre;
    int16_t path;
};

struct EpilStep {
    uint8_t op;
    uint16_t a, b, c;
    EpilGuard guard;
    EpilArg arg[4];
    uint16_t ret;
    int8_t step;  // OP_LOOP: the counter's step
};

// The path tables: frame offset of element 0 (BP - base), element count,
// values, in the order main stores them.
struct EpilPath {
    uint16_t base;
    uint8_t count;
    int16_t values[30];
};

}  // namespace
