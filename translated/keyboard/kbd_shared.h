// What the keyboard families share: the hidden keys the game's keyboard file
// leaves to us, the interrupt frame of the compiler's interrupt functions and
// the far-variable access through a DGROUP word.
#pragma once

#include <cstdint>

#include "translated/recomp_family.h"

// ---- hidden keys ---------------------------------------------------------------
//
// The game's keyboard file tests a few make codes that its sources keep to
// themselves. We pick keys that nothing else in the game reads and that the
// host keyboard delivers (F1-F10 and letters; F11 and F12 are given by the
// scene and menu builds and reach the guest only through key scripts). The
// same key serves the same purpose in every program; README lists them.

// Common handler (scene, menu, interlude, stage builds).
constexpr uint8_t KBD_KEY_PHASE = 0x3B;       // F1: phase byte / F1 toggle, XOR with the copy's mask
constexpr uint8_t KBD_KEY_CHAIN_OFF = 0x57;   // F11: stop passing keys on to the previous handler
constexpr uint8_t KBD_KEY_CHAIN_ON = 0x58;    // F12: pass every processed key on
constexpr uint8_t KBD_KEY_SWITCH_ON = 0x25;   // K with the switch modifier: key switch := 1
constexpr uint8_t KBD_KEY_SWITCH_OFF = 0x26;  // L with the switch modifier: key switch := 0
constexpr uint8_t KBD_KEY_EXIT = 0x44;        // F10 with the exit modifier: end the program
// Modifier bytes, as offsets from the key-byte base (KeyFlags.left_shift).
constexpr uint8_t KBD_SWITCH_MOD = 0x12;
constexpr uint8_t KBD_EXIT_MOD = 0x12;

// Older code base: the shortcut's function key differs per program (jex2b
// and st1 F10, pwd F9); the modifier is the same bit in all (left Shift).
constexpr uint8_t KBD_OLD_KEY_EXIT_BONUS = 0x44;  // F10 (jex2b, st1)
constexpr uint8_t KBD_OLD_KEY_EXIT_CODE = 0x43;   // F9 (pwd)
constexpr uint8_t KBD_OLD_EXIT_BIT = 8;           // KeyBits bit 8, left Shift held

// ---- interrupt frame -----------------------------------------------------------

// Prologue of an interrupt function: AX, CX, DX, BX, SP (its value before
// that push), BP, SI, DI, DS, ES; BP points at the saved ES.
inline void kbd_frame_push(CpuContext *c) {
    push16(c, c->AX);
    push16(c, c->CX);
    push16(c, c->DX);
    push16(c, c->BX);
    uint16_t sp = c->SP;
    push16(c, sp);
    push16(c, c->BP);
    push16(c, c->SI);
    push16(c, c->DI);
    push16(c, c->DS);
    push16(c, c->ES);
    c->BP = c->SP;
}

// Epilogue and interrupt return: SP = BP, the ten words back (the saved SP
// word is popped into AX and overwritten), then IRET loads the flags.
inline void kbd_frame_pop_iret(CpuContext *c) {
    c->SP = c->BP;
    c->ES = pop16(c);
    c->DS = pop16(c);
    c->DI = pop16(c);
    c->SI = pop16(c);
    c->BP = pop16(c);
    c->AX = pop16(c);
    c->BX = pop16(c);
    c->DX = pop16(c);
    c->CX = pop16(c);
    c->AX = pop16(c);
    rt_iret(c);
}

// ---- far variables -------------------------------------------------------------

// ES from the DGROUP word at DS:word, then the byte or word at ES:off.
inline uint8_t kbd_far_rd8(CpuContext *c, uint16_t word, uint16_t off) {
    c->ES = mem_rd16(c->DS, word);
    return mem_rd8(c->ES, off);
}

inline void kbd_far_wr8(CpuContext *c, uint16_t word, uint16_t off, uint8_t v) {
    c->ES = mem_rd16(c->DS, word);
    mem_wr8(c->ES, off, v);
}

inline uint16_t kbd_far_rd16(CpuContext *c, uint16_t word, uint16_t off) {
    c->ES = mem_rd16(c->DS, word);
    return mem_rd16(c->ES, off);
}

inline void kbd_far_wr16(CpuContext *c, uint16_t word, uint16_t off, uint16_t v) {
    c->ES = mem_rd16(c->DS, word);
    mem_wr16(c->ES, off, v);
}
