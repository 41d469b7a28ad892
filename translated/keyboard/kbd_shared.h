// What the keyboard families share: the hidden keys the game's keyboard file
// leaves to us, the interrupt frame of the compiler's interrupt functions and
// the far-variable access through a DGROUP word.
#pragma once

#include <cstdint>

#include "translated/framework/recomp_family.h"
#include "translated/framework/recomp_vector.h"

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

// ---- builds ------------------------------------------------------------------
//
// The variant codes of the copy lists (translated/keyboard/*.inc).

// Handler of the scene, menu, common and stage builds.

// Steps that a build adds or leaves out.
enum : uint8_t {
    KBD_ADD_E0_SKIP = 1u << 0,     // an E0h prefix is acknowledged and nothing else
    KBD_ADD_SECOND = 1u << 1,      // Ctrl and Alt also go to a second byte (base + 4, + 5)
    KBD_ADD_RELEASE_EXIT = 1u << 2, // every processed code of 80h or more ends the program
    KBD_ADD_SEQUENCES = 1u << 3,   // make codes feed the key-sequence matcher
    KBD_ADD_EXIT_KEY = 1u << 4,    // the exit combination
    KBD_ADD_CHAIN_ON = 1u << 5,    // the chain-on key
    KBD_ADD_CHAIN_OFF = 1u << 6,   // the chain-off key
};

// The builds, each with its steps and its code layout: the offsets (from the
// handler's entry) to which the exit and _chain_intr calls return, and the
// first entry of the dispatch compare chain, whose entries lie 8 bytes apart
// and are the handler's poll points.
enum : uint8_t {
    KBD_MENU,         // ove, score; so, tit, start, st5
    KBD_SCENE,        // epil; vis2, vis4, vis5: second bytes, exit on release
    KBD_SCENE_KEEP,   // vis1: second bytes, no exit on release
    KBD_SIXTH,        // st6, st63: E0h skip, second bytes
    KBD_STAGE,        // st2, st22, st3, st42, st4, st62: sequences, no exit, no chain keys
    KBD_STAGE_OFF,    // st32: the stage build with the chain-off key
};

struct KbdBuild {
    uint8_t adds;
    uint16_t exit_ret, chain_ret, poll;
};

// Handler of the older code base.

// Steps that a build has.
enum : uint8_t {
    KBD_OLD_PAD = 1u << 0,       // F2 / F3 switch g_pad_enable
    KBD_OLD_SHORTCUT = 1u << 1,  // the hidden shortcut ends the program
    KBD_OLD_ESC = 1u << 2,       // Esc make ends the program
    KBD_OLD_INSERT = 1u << 3,    // Insert make and break keep g_insert_held
};

// The builds with their layout: offsets (from the entry) to which the early
// _disable (before an exit call) and the closing _disable return (outp and
// _enable follow at + 0Dh and + 15h, the exit call at + 1Ah), and the first
// entry of the dispatch compare chain, whose entries lie 8 bytes apart.
enum : uint8_t {
    KBD_OLD_BONUS,  // jex2b, st1: pad keys and the shortcut
    KBD_OLD_PRO1,   // pro1: pad keys
    KBD_OLD_PRO2,   // pro2: Esc ends the program
    KBD_OLD_CODE,   // pwd: the shortcut, no Insert case
};

struct KbdOldBuild {
    uint8_t steps;
    uint8_t exit_key;  // the shortcut's function key
    uint16_t early, closing, poll;
};

// ---- copy records ------------------------------------------------------------

struct KbdInstallCopy {
    RecompAt at;
    uint16_t crt_seg, getvect, setvect;  // C-library segment, _dos_getvect, _dos_setvect
    uint16_t old_word, old_int09;        // DGROUP word of g_old_int09's segment, its far offset
};

struct KbdInstallOldCopy {
    RecompAt at;
    uint16_t crt_seg, getvect, setvect;  // C-library segment, _dos_getvect, _dos_setvect
    uint16_t old_word, old_int09;        // DGROUP word and far offset of g_old_int09
    uint16_t bits_word, key_bits;        // DGROUP word and far offset of g_key_bits
    uint8_t build;                       // KBD_OLD_CODE: 10h bytes longer, the new word in CX
};

struct KbdRemoveCopy {
    RecompAt at;
    uint16_t crt_seg, setvect;    // C-library segment, _dos_setvect
    uint16_t old_word, old_int09;  // DGROUP word of g_old_int09's segment, its far offset
};

struct KbdHandlerCopy {
    RecompAt at;
    uint16_t dgroup;                 // DGROUP paragraph, relative
    uint16_t crt_seg, inp, chain;    // C-library segment, inp, _chain_intr
    uint16_t prev;                   // DS offset of g_prev_scancode; g_kbd_chain follows it
    uint16_t words;                  // first of the five consecutive DGROUP words
    uint16_t old_int09, last_code, key_base, key_switch, phase;  // far offsets
    uint8_t phase_mask;
    uint16_t exit_seg, exit_off;     // the program's exit routine (none in the stage build)
    uint16_t seq;                    // DS offset of g_kbd_sequences (stage build)
    uint16_t lives;                  // far offset of the PlayerRecord lives word (stage build)
    uint8_t build;
};

struct KbdOldHandlerCopy {
    RecompAt at;
    uint16_t dgroup;                             // DGROUP paragraph, relative
    uint16_t crt_seg, inp, disable, outp, enable;
    uint16_t bits_word, key_bits;                // g_key_bits: DGROUP word, far offset
    uint16_t last_word, last_code;               // g_last_scancode
    uint16_t pad_word, pad;                      // g_pad_enable (builds with the pad keys)
    uint16_t insert;                             // DS offset of g_insert_held (builds with Insert)
    uint16_t exit_seg, exit_off;                 // the program's exit routine
    uint8_t build;
};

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
