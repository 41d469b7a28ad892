// The int 09h handler of the game library's keyboard file, in the builds of
// the scene, menu, set-up, title, stage-start, interlude and stage programs.
//
// Per interrupt: read the scan code through inp(60h) into the last-code byte;
// drop a code equal to the last processed one (typematic repeat); keep one
// byte per tracked key (arrows, Shifts, Ctrl, Alt, in some builds a second
// Ctrl and Alt byte), the released byte, the hidden keys (phase byte, key
// switch, chain switch, exit combination) and in the stage build a matcher of
// three 13-key sequences; then either pass the interrupt on to g_old_int09
// through _chain_intr or acknowledge it with 20h to port 20h.
//
// The builds differ in steps that they add or leave out (KbdBuild below) and
// in where each copy keeps its variables (the copy list).
#include "translated/keyboard/kbd_shared.h"

// Indexed by the build codes (kbd_shared.h).
static const KbdBuild kKbdBuilds[] = {
    // KBD_MENU
    {KBD_ADD_EXIT_KEY | KBD_ADD_CHAIN_ON | KBD_ADD_CHAIN_OFF, 0x2AE, 0x2CF, 0x183},
    // KBD_SCENE
    {KBD_ADD_SECOND | KBD_ADD_RELEASE_EXIT | KBD_ADD_EXIT_KEY | KBD_ADD_CHAIN_ON | KBD_ADD_CHAIN_OFF, 0x2E9, 0x30A,
     0x1AB},
    // KBD_SCENE_KEEP
    {KBD_ADD_SECOND | KBD_ADD_EXIT_KEY | KBD_ADD_CHAIN_ON | KBD_ADD_CHAIN_OFF, 0x2D6, 0x2F7, 0x1AB},
    // KBD_SIXTH: the E0h test (13h bytes) lies before the case bodies
    {KBD_ADD_E0_SKIP | KBD_ADD_SECOND | KBD_ADD_EXIT_KEY | KBD_ADD_CHAIN_ON | KBD_ADD_CHAIN_OFF, 0x2E9, 0x30A, 0x1BE},
    // KBD_STAGE, KBD_STAGE_OFF: the matcher lies before the case bodies
    {KBD_ADD_E0_SKIP | KBD_ADD_SECOND | KBD_ADD_SEQUENCES, 0, 0x3DA, 0x2E5},
    {KBD_ADD_E0_SKIP | KBD_ADD_SECOND | KBD_ADD_SEQUENCES | KBD_ADD_CHAIN_OFF, 0, 0x3F2, 0x2E5},
};



// The five DGROUP words, in their order: old vector, last code, key bytes,
// key switch, phase byte.
enum { KW_OLD, KW_LAST, KW_KEYS, KW_SWITCH, KW_PHASE };

static inline uint16_t kbd_word(const KbdHandlerCopy *k, int n) { return (uint16_t)(k->words + 2 * n); }

// The two DGROUP bytes at the copy's `prev` offset, as offsets from it.
enum : uint16_t {
    KBD_PREV_SCANCODE = 0,  // g_prev_scancode: the last code that passed the repeat filter
    KBD_CHAIN = 1,          // g_kbd_chain: nonzero, every processed code is passed on to g_old_int09
};

static inline uint16_t kbd_dgroup_byte(const KbdHandlerCopy *k, uint16_t which) {
    return (uint16_t)(k->prev + which);
}

// Key-byte offsets from the base.
enum : uint8_t {
    KB_UP = 0x00, KB_DOWN = 0x01, KB_LEFT = 0x02, KB_RIGHT = 0x03, KB_CTRL_COPY = 0x04, KB_ALT_COPY = 0x05,
    KB_LSHIFT = 0x12, KB_RSHIFT = 0x13, KB_CTRL = 0x14, KB_ALT = 0x15, KB_RELEASED = 0x16,
    KB_NONE = 0xFF,
};

enum : uint8_t { KC_KEY, KC_SWITCH, KC_PHASE };

struct KbdCase {
    uint8_t code, kind;
    uint8_t byte, copy;  // KC_KEY: key byte and its second byte (KB_NONE: none)
    uint8_t value;       // KC_KEY, KC_SWITCH: the value stored
};

// The dispatch in the order of its compare chain (ascending codes); the
// index is the case's place k, whose poll point is at poll + 8k.
static const KbdCase kKbdCases[] = {
    {0x1D, KC_KEY, KB_CTRL, KB_CTRL_COPY, 1},
    {KBD_KEY_SWITCH_ON, KC_SWITCH, 0, 0, 1},
    {KBD_KEY_SWITCH_OFF, KC_SWITCH, 0, 0, 0},
    {0x2A, KC_KEY, KB_LSHIFT, KB_NONE, 1},
    {0x36, KC_KEY, KB_RSHIFT, KB_NONE, 1},
    {0x38, KC_KEY, KB_ALT, KB_ALT_COPY, 1},
    {KBD_KEY_PHASE, KC_PHASE, 0, 0, 0},
    {0x48, KC_KEY, KB_UP, KB_NONE, 1},
    {0x4B, KC_KEY, KB_LEFT, KB_NONE, 1},
    {0x4D, KC_KEY, KB_RIGHT, KB_NONE, 1},
    {0x50, KC_KEY, KB_DOWN, KB_NONE, 1},
    {0x9D, KC_KEY, KB_CTRL, KB_CTRL_COPY, 0},
    {0xAA, KC_KEY, KB_LSHIFT, KB_NONE, 0},
    {0xB6, KC_KEY, KB_RSHIFT, KB_NONE, 0},
    {0xB8, KC_KEY, KB_ALT, KB_ALT_COPY, 0},
    {0xC8, KC_KEY, KB_UP, KB_NONE, 0},
    {0xCB, KC_KEY, KB_LEFT, KB_NONE, 0},
    {0xCD, KC_KEY, KB_RIGHT, KB_NONE, 0},
    {0xD0, KC_KEY, KB_DOWN, KB_NONE, 0},
};

constexpr int KBD_SEQ_LEN = 13;
constexpr uint8_t KBD_SEQ_IDLE = 0x0B;

// The matcher's DGROUP bytes behind g_kbd_sequences, as offsets from it.
enum : uint16_t {
    KBD_SEQ_INDEX = 3 * KBD_SEQ_LEN,    // g_kbd_seq_index: the sequence being matched, 0-2; above 2: none
    KBD_SEQ_POS = 3 * KBD_SEQ_LEN + 1,  // g_kbd_seq_pos: position of the code to match next, 1-12
};

static inline uint8_t kbd_last(CpuContext *c, const KbdHandlerCopy *k) {
    return kbd_far_rd8(c, kbd_word(k, KW_LAST), k->last_code);
}

// The sequence matcher, for the new make code c_new: three sequences of 13
// make codes back to back in DGROUP (g_kbd_sequences), then g_kbd_seq_index
// and g_kbd_seq_pos.
static void kbd_sequences(CpuContext *c, const KbdHandlerCopy *k, uint8_t c_new) {
    const uint16_t index_at = (uint16_t)(k->seq + KBD_SEQ_INDEX), pos_at = (uint16_t)(k->seq + KBD_SEQ_POS);
    constexpr int local = -2;  // the handler's local word
    uint8_t i = mem_rd8(c->DS, index_at);
    if (i > 2) {
        for (uint8_t s = 0; s < 3; ++s) {
            uint8_t first = mem_rd8(c->DS, (uint16_t)(k->seq + KBD_SEQ_LEN * s));
            rt_bp_wr16(c, local, first);
            if (c_new == first) {
                mem_wr8(c->DS, index_at, s);
                mem_wr8(c->DS, pos_at, 1);
                return;
            }
        }
        return;
    }
    uint8_t p = mem_rd8(c->DS, pos_at);
    uint8_t want = mem_rd8(c->DS, (uint16_t)(k->seq + KBD_SEQ_LEN * i + p));
    rt_bp_wr16(c, local, want);
    if (c_new != want) {
        mem_wr8(c->DS, index_at, KBD_SEQ_IDLE);
        return;
    }
    if (p < 12) {
        mem_wr8(c->DS, pos_at, (uint8_t)(p + 1));
        return;
    }
    if (i == 0) kbd_far_wr16(c, kbd_word(k, KW_KEYS), k->lives, 5);  // the craft's lives
}

// One case of the dispatch.
static void kbd_case(CpuContext *c, const KbdHandlerCopy *k, const KbdBuild *b, const KbdCase *e) {
    const uint16_t keys = kbd_word(k, KW_KEYS);
    switch (e->kind) {
    case KC_KEY:
        if (e->copy != KB_NONE && (b->adds & KBD_ADD_SECOND))
            kbd_far_wr8(c, keys, (uint16_t)(k->key_base + e->copy), e->value);
        kbd_far_wr8(c, keys, (uint16_t)(k->key_base + e->byte), e->value);
        break;
    case KC_SWITCH:
        c->AX = kbd_far_rd8(c, keys, (uint16_t)(k->key_base + KBD_SWITCH_MOD));
        if (c->AX != 0) kbd_far_wr8(c, kbd_word(k, KW_SWITCH), k->key_switch, e->value);
        break;
    case KC_PHASE: {
        uint8_t v = kbd_far_rd8(c, kbd_word(k, KW_PHASE), k->phase);
        mem_wr8(c->ES, k->phase, (uint8_t)(v ^ k->phase_mask));
        break;
    }
    }
}

static void kbd_handler_body(CpuContext *c, const KbdHandlerCopy *k) {
    const KbdBuild *b = &kKbdBuilds[k->build];
    const uint16_t cs = recomp_cs(k->at);
    uint8_t code = 0;
    bool leave = false;  // the code ends the program

    // The handler keeps no flags of its own: the interrupt return restores
    // the interrupted code's; the stack adjustments set them in the context.
    uint8_t *fl = cpu_flags(c);
    rt_isr_frame_push(c);
    c->SP = sub16(fl, c->SP, 2, 0);  // the local word L at BP-2
    c->DS = rt_seg(k->dgroup);
    c->DF = 0;

    c->AX = 0x0060;
    push16(c, c->AX);
    rt_call_far(c, nullptr, k->crt_seg, k->inp, cs, recomp_off(k->at, 0x1F));
    rt_add_sp(c, fl, 2);
    kbd_far_wr8(c, kbd_word(k, KW_LAST), k->last_code, lo8(c->AX));

    // Repeat filter: the same code as the last processed one only ends the
    // interrupt; so, in the builds that skip it, does an E0h prefix.
    c->AX = kbd_last(c, k);
    rt_bp_wr16(c, -2, c->AX);
    c->AX = mem_rd8(c->DS, kbd_dgroup_byte(k, KBD_PREV_SCANCODE));
    c->CX = rt_bp16(c, -2);
    if (c->AX == c->CX) goto eoi;
    if ((b->adds & KBD_ADD_E0_SKIP) && kbd_last(c, k) == 0xE0) goto eoi;

    if (b->adds & KBD_ADD_SEQUENCES) {
        code = kbd_last(c, k);
        if (code < 0x80) kbd_sequences(c, k, code);
    }

    c->AX = kbd_last(c, k);
    for (unsigned n = 0; n < sizeof kKbdCases / sizeof kKbdCases[0]; ++n) {
        if (c->AX != kKbdCases[n].code) continue;
        rt_poll_point(c, recomp_image(k->at, (uint32_t)(b->poll + 8 * n)));
        kbd_case(c, k, b, &kKbdCases[n]);
        break;
    }

    code = kbd_last(c, k);
    mem_wr8(c->DS, kbd_dgroup_byte(k, KBD_PREV_SCANCODE), code);
    code = kbd_last(c, k);
    kbd_far_wr8(c, kbd_word(k, KW_KEYS), (uint16_t)(k->key_base + KB_RELEASED), code < 0x80 ? 0 : 1);

    if ((b->adds & KBD_ADD_CHAIN_OFF) && kbd_last(c, k) == KBD_KEY_CHAIN_OFF)
        mem_wr8(c->DS, kbd_dgroup_byte(k, KBD_CHAIN), 0);
    if ((b->adds & KBD_ADD_CHAIN_ON) && kbd_last(c, k) == KBD_KEY_CHAIN_ON)
        mem_wr8(c->DS, kbd_dgroup_byte(k, KBD_CHAIN), 1);

    if ((b->adds & KBD_ADD_EXIT_KEY) && kbd_last(c, k) == KBD_KEY_EXIT) {
        c->AX = kbd_far_rd8(c, kbd_word(k, KW_KEYS), (uint16_t)(k->key_base + KBD_EXIT_MOD));
        leave = c->AX != 0;
    }
    if (!leave && (b->adds & KBD_ADD_RELEASE_EXIT)) {
        c->AX = kbd_far_rd8(c, kbd_word(k, KW_KEYS), (uint16_t)(k->key_base + KB_RELEASED));
        leave = c->AX != 0;
    }
    if (leave) {
        // The interrupt is acknowledged before the exit routine, which stops
        // the program and starts the next one; it does not come back.
        c->IF = 0;
        set_lo8(c->AX, 0x20);
        port_out8(0x20, 0x20);
        rt_call_far(c, nullptr, k->exit_seg, k->exit_off, cs, recomp_off(k->at, b->exit_ret));
    }

    c->AX = mem_rd8(c->DS, kbd_dgroup_byte(k, KBD_CHAIN));
    if (c->AX != 0) {
        // _chain_intr runs the previous handler on this interrupt's frame and
        // never returns here.
        c->ES = mem_rd16(c->DS, kbd_word(k, KW_OLD));
        push16(c, mem_rd16(c->ES, (uint16_t)(k->old_int09 + 2)));
        push16(c, mem_rd16(c->ES, k->old_int09));
        rt_call_far(c, nullptr, k->crt_seg, k->chain, cs, recomp_off(k->at, b->chain_ret));
        rt_add_sp(c, fl, 4);
    }

eoi:
    c->IF = 0;
    set_lo8(c->AX, 0x20);
    port_out8(0x20, 0x20);
    rt_isr_frame_pop_iret(c);
}

// The copy lists name the routine of each row first; this file makes the
// thunks of its own rows and takes the others as nothing.
#define KBD_THUNK_install(...)
#define KBD_THUNK_install_old(...)
#define KBD_THUNK_remove(...)
#define KBD_THUNK_handler(prog, seg, off, ...) RECOMP_THUNK(KbdHandlerCopy, kbd_handler_body, prog, seg, off, __VA_ARGS__)
#define KBD_THUNK_handler_old(...)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) KBD_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/keyboard/kbd_file.inc"
#undef RECOMP_COPY
