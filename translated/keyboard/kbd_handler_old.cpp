// The int 09h handler of the older code base's keyboard file (the bonus stage,
// the first two prologue programs, the code-entry program and the first
// stage): every scan code becomes bits of one key word, g_key_bits (layout
// KeyBits: directions, two buttons, Shift, Ctrl and Alt held, a key-down bit);
// a few program keys switch the printer-port pad, end the program or run the
// hidden shortcut; the interrupt is always acknowledged here, between
// _disable and _enable, and never passed on.
#include "translated/keyboard/kbd_shared.h"

static const KbdOldBuild kKbdOldBuilds[] = {
    {KBD_OLD_PAD | KBD_OLD_SHORTCUT | KBD_OLD_INSERT, KBD_OLD_KEY_EXIT_BONUS, 0x510, 0x52F, 0x390},
    {KBD_OLD_PAD | KBD_OLD_INSERT, 0, 0, 0x4E2, 0x390},
    {KBD_OLD_ESC | KBD_OLD_INSERT, 0, 0x4B8, 0x4D7, 0x390},
    {KBD_OLD_SHORTCUT, KBD_OLD_KEY_EXIT_CODE, 0x500, 0x51F, 0x3D0},
};


enum : uint8_t { KO_OR, KO_AND, KO_AND_IF, KO_INSERT };

struct KbdOldCase {
    uint8_t code, op;
    uint16_t first, second;  // masks of the one or two stores; KO_AND_IF: bit number in `second`
};

// Ascending, as the compare chain tests them.
static const KbdOldCase kKbdOldCases[] = {
    {0x1D, KO_OR, 0x0400, 0x0010},  // Ctrl make: held, then first button
    {0x2A, KO_OR, 0x0100, 0},
    {0x36, KO_OR, 0x0200, 0},
    {0x38, KO_OR, 0x0800, 0x0020},  // Alt make: held, then second button
    {0x47, KO_OR, 0x0001, 0x0004},  // Home: left, up
    {0x48, KO_OR, 0x0004, 0},
    {0x49, KO_OR, 0x0002, 0x0004},  // PgUp: right, up
    {0x4B, KO_OR, 0x0001, 0},
    {0x4D, KO_OR, 0x0002, 0},
    {0x4F, KO_OR, 0x0001, 0x0008},  // End: left, down
    {0x50, KO_OR, 0x0008, 0},
    {0x51, KO_OR, 0x0002, 0x0008},  // PgDn: right, down
    {0x52, KO_INSERT, 1, 0},
    {0x9D, KO_AND_IF, 0xFFEF, 10},  // Ctrl break: the button only while Ctrl was held
    {0xAA, KO_AND, 0xFEFF, 0},
    {0xB6, KO_AND, 0xFDFF, 0},
    {0xB8, KO_AND_IF, 0xFFDF, 11},  // Alt break
    {0xC7, KO_AND, 0xFFFE, 0xFFFB},
    {0xC8, KO_AND, 0xFFFB, 0},
    {0xC9, KO_AND, 0xFFFD, 0xFFFB},
    {0xCB, KO_AND, 0xFFFE, 0},
    {0xCD, KO_AND, 0xFFFD, 0},
    {0xCF, KO_AND, 0xFFFE, 0xFFF7},
    {0xD0, KO_AND, 0xFFF7, 0},
    {0xD1, KO_AND, 0xFFFD, 0xFFF7},
    {0xD2, KO_INSERT, 0, 0},
};

static inline uint16_t kbd_old_bits(CpuContext *c, const KbdOldHandlerCopy *k) {
    return kbd_far_rd16(c, k->bits_word, k->key_bits);
}

static inline void kbd_old_set_bits(CpuContext *c, const KbdOldHandlerCopy *k, uint16_t v) {
    kbd_far_wr16(c, k->bits_word, k->key_bits, v);
}

static inline uint8_t kbd_old_last(CpuContext *c, const KbdOldHandlerCopy *k) {
    return kbd_far_rd8(c, k->last_word, k->last_code);
}

// AX = (g_key_bits >> n) AND 1, with CX = n: the bit test of the compiler.
static inline bool kbd_old_bit(CpuContext *c, const KbdOldHandlerCopy *k, uint8_t n) {
    c->CX = n;
    c->AX = shr16(cpu_flags(c), kbd_old_bits(c, k), lo8(c->CX));
    c->AX = and16(cpu_flags(c), c->AX, 1);
    return cc_ne(cpu_flags(c));
}

static void kbd_old_case(CpuContext *c, const KbdOldHandlerCopy *k, const KbdOldCase *e) {
    uint16_t w;
    switch (e->op) {
    case KO_OR:
        w = (uint16_t)(kbd_old_bits(c, k) | e->first);
        kbd_old_set_bits(c, k, w);
        if (e->second) kbd_old_set_bits(c, k, (uint16_t)(w | e->second));
        break;
    case KO_AND:
        w = (uint16_t)(kbd_old_bits(c, k) & e->first);
        kbd_old_set_bits(c, k, w);
        if (e->second) kbd_old_set_bits(c, k, (uint16_t)(w & e->second));
        break;
    case KO_AND_IF:
        if (kbd_old_bit(c, k, (uint8_t)e->second))
            kbd_old_set_bits(c, k, (uint16_t)(kbd_old_bits(c, k) & e->first));
        kbd_old_set_bits(c, k, (uint16_t)(kbd_old_bits(c, k) & ~(1u << e->second)));
        break;
    case KO_INSERT:
        mem_wr8(c->DS, k->insert, (uint8_t)e->first);
        break;
    }
}

// _disable, outp(20h, 20h), _enable: the end-of-interrupt command with the
// interrupts masked; `ret` is the offset the _disable call returns to.
static void kbd_old_eoi(CpuContext *c, const KbdOldHandlerCopy *k, uint16_t ret) {
    const uint16_t cs = recomp_cs(k->at);
    rt_call_far(c, nullptr, k->crt_seg, k->disable, cs, recomp_off(k->at, ret));
    c->AX = 0x0020;
    push16(c, c->AX);
    push16(c, c->AX);
    rt_call_far(c, nullptr, k->crt_seg, k->outp, cs, recomp_off(k->at, (uint16_t)(ret + 0x0D)));
    rt_add_sp(c, cpu_flags(c), 4);
    rt_call_far(c, nullptr, k->crt_seg, k->enable, cs, recomp_off(k->at, (uint16_t)(ret + 0x15)));
}

// The early acknowledgement and the exit routine, which ends the program and
// does not come back.
static void kbd_old_exit(CpuContext *c, const KbdOldHandlerCopy *k, const KbdOldBuild *b) {
    kbd_old_eoi(c, k, b->early);
    rt_call_far(c, nullptr, k->exit_seg, k->exit_off, recomp_cs(k->at), recomp_off(k->at, (uint16_t)(b->early + 0x1A)));
}

static void kbd_handler_old_body(CpuContext *c, const KbdOldHandlerCopy *k) {
    const KbdOldBuild *b = &kKbdOldBuilds[k->build];
    uint8_t code;

    rt_isr_frame_push(c);
    c->DS = rt_seg(k->dgroup);
    c->DF = 0;

    c->AX = 0x0060;
    push16(c, c->AX);
    rt_call_far(c, nullptr, k->crt_seg, k->inp, recomp_cs(k->at), recomp_off(k->at, 0x1F));
    rt_add_sp(c, cpu_flags(c), 2);
    kbd_far_wr8(c, k->last_word, k->last_code, lo8(c->AX));
    c->AX = kbd_old_last(c, k);

    uint32_t place = 0;  // k of the case in this build's compare chain
    for (const KbdOldCase &e : kKbdOldCases) {
        if (e.op == KO_INSERT && !(b->steps & KBD_OLD_INSERT)) continue;
        if (c->AX == e.code) {
            rt_poll_point(c, recomp_image(k->at, b->poll + 8 * place));
            kbd_old_case(c, k, &e);
            break;
        }
        ++place;
    }

    code = kbd_old_last(c, k);
    c->AX = code;
    if (code <= 0x80)
        kbd_old_set_bits(c, k, (uint16_t)(kbd_old_bits(c, k) | 0x1000));
    else
        kbd_old_set_bits(c, k, (uint16_t)(kbd_old_bits(c, k) & 0xEFFF));

    // Program keys, each test on the stored code.
    if ((b->steps & KBD_OLD_PAD) && kbd_old_last(c, k) == 0x3C) {
        kbd_far_wr8(c, k->pad_word, k->pad, 1);
    } else if ((b->steps & KBD_OLD_PAD) && kbd_old_last(c, k) == 0x3D) {
        kbd_far_wr8(c, k->pad_word, k->pad, 0);
    } else if (b->steps & KBD_OLD_SHORTCUT) {
        if (kbd_old_last(c, k) == b->exit_key && kbd_old_bit(c, k, KBD_OLD_EXIT_BIT)) kbd_old_exit(c, k, b);
    } else if ((b->steps & KBD_OLD_ESC) && kbd_old_last(c, k) == 0x01) {
        kbd_old_exit(c, k, b);
    }

    kbd_old_eoi(c, k, b->closing);
    rt_isr_frame_pop_iret(c);
}

// The copy lists name the routine of each row first; this file makes the
// thunks of its own rows and takes the others as nothing.
#define KBD_THUNK_install(...)
#define KBD_THUNK_install_old(...)
#define KBD_THUNK_remove(...)
#define KBD_THUNK_handler(...)
#define KBD_THUNK_handler_old(prog, seg, off, ...) RECOMP_THUNK(KbdOldHandlerCopy, kbd_handler_old_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) KBD_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/keyboard/kbd_file_old.inc"
#undef RECOMP_COPY
