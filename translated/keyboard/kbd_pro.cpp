// The table-driven keyboard module of the third and fourth prologue parts.
//
// The installer clears the two key-state arrays and hooks interrupt 9. The
// handler, for every keyboard interrupt: reads the code through inp(60h) into
// g_last_scancode; a code equal to g_prev_scancode (a typematic repeat) only
// ends the interrupt. A fresh code flips g_f1_toggle (F1 make) or drives the
// two 23-byte arrays from the two 16-entry code tables of DGROUP (make code:
// 1, make code + 80h: 0, the lowest index and the first table first), sets
// entry 18 of the first array on left Shift, rewrites the summary bytes 16
// (entries 0-3 all clear) and 17 (entries 4-9 all clear) of both arrays and
// becomes the previous code. The third part's build then lets F11 and F12
// switch the passing-on off and on and ends the program on Esc, from inside
// the interrupt, after acknowledging it and enabling interrupts again. Last,
// the interrupt goes on to g_old_int09 through _chain_intr while g_chain_flag
// is set, else the handler acknowledges it at the interrupt controller.
//
// All comparisons are of the byte values widened to words, so a table entry
// of 80h or more is set by its make code and never cleared.
#include "translated/keyboard/kbd_shared.h"

namespace {

enum : uint8_t { KBD_PRO_PLAIN, KBD_PRO_ESC };

struct KbdProInstallCopy {
    RecompAt at;
    uint16_t crt_seg, fmemset, getvect, setvect;  // C-library segment and routines
    uint16_t far_seg;                             // the key variables' segment (relative)
    uint16_t w_old;                               // DGROUP word of g_old_int09's segment
    uint16_t handler_off;                         // the handler, in this code segment
};

struct KbdProHandlerCopy {
    RecompAt at;
    uint16_t dgroup;                                      // DGROUP paragraph (relative)
    uint16_t crt_seg, inp, disable, outp, enable, chain;  // C-library segment and routines
    uint16_t far_seg;                                     // the key variables' segment (relative)
    uint16_t w_old, w_last, w_f1, w_a, w_b;               // DGROUP words, see the copy list
    uint16_t release_seg, release_off, exit_seg, exit_off;
    uint8_t build;
};

// Far offsets of the key variables, the same in both parts.
enum : uint16_t {
    F_LAST = 0x004B,    // g_last_scancode
    F_KEYS_A = 0x04E2,  // g_key_flags_a, 23 bytes
    F_KEYS_B = 0x0511,  // g_key_flags_b, 23 bytes
    F_OLD = 0x0532,     // g_old_int09, offset then segment
    F_F1 = 0x0536,      // g_f1_toggle
};

// DGROUP offsets, the same in both parts.
enum : uint16_t {
    D_PREV = 0x0718,    // g_prev_scancode
    D_CHAIN = 0x0719,   // g_chain_flag
    D_CODES_A = 0x071A, // g_key_codes_a, 16 bytes
    D_CODES_B = 0x072A, // g_key_codes_b, 16 bytes
};

enum : uint16_t { KEY_ARRAY_BYTES = 23, KEY_CODES = 16, KEY_SUM_LOW = 16, KEY_SUM_HIGH = 17, KEY_SHIFT = 18 };
enum : uint16_t { CODE_F1 = 0x3B, CODE_LSHIFT = 0x2A, CODE_F11 = 0x57, CODE_F12 = 0x58, CODE_ESC = 0x01 };
enum : uint16_t { PIC_COMMAND = 0x20, PIC_EOI = 0x20 };

// The installer's return offsets, from its entry.
enum : uint16_t { INST_RET_CLEAR_A = 0x19, INST_RET_CLEAR_B = 0x30, INST_RET_GETVECT = 0x3C, INST_RET_SETVECT = 0x5D };

// The handler's layout, from its entry: the inp call's return, the table
// loop's closing jump, and per build the returns of the Esc path's calls and
// of _chain_intr, which lies behind the build's own steps.
enum : uint16_t { HND_RET_INP = 0x1E, HND_POLL_TABLE = 0x10F };

struct KbdProBuild {
    uint16_t disable_ret, outp_ret, enable_ret, release_ret, exit_ret, chain_ret;
};

const KbdProBuild kKbdProBuilds[] = {
    // KBD_PRO_PLAIN
    {0, 0, 0, 0, 0, 0x1D0},
    // KBD_PRO_ESC
    {0x1D9, 0x1E6, 0x1EB, 0x1F0, 0x1F5, 0x22A},
};

void kbd_pro_install_body(CpuContext *c, const KbdProInstallCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t cs = recomp_cs(k->at);
    const uint16_t clears[2][2] = {{F_KEYS_A, INST_RET_CLEAR_A}, {F_KEYS_B, INST_RET_CLEAR_B}};
    for (const auto &cl : clears) {
        push16(c, KEY_ARRAY_BYTES);
        push16(c, 0);
        push16(c, rt_seg(k->far_seg));
        push16(c, cl[0]);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fmemset, cs, recomp_off(k->at, cl[1]));
        rt_add_sp(c, fl, 8);
    }
    recomp_keep_vector(c, fl, k->at, k->crt_seg, k->getvect, 9, INST_RET_GETVECT, k->w_old, F_OLD, k->handler_off);
    recomp_set_own_vector(c, fl, k->at, k->crt_seg, k->setvect, 9, INST_RET_SETVECT, k->handler_off);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// The handler's two local words below BP.
enum : int { L_CODE = -2, L_INDEX = -4 };

// Step 3: the first table hit for `code` at the lowest index, written through
// the far segment's paragraph.
void kbd_pro_tables(CpuContext *c, const KbdProHandlerCopy *k, uint16_t code) {
    uint8_t *fl = cpu_flags(c);
    for (rt_bp_wr16(c, L_INDEX, 0); rt_bp16(c, L_INDEX) < KEY_CODES;
         rt_bp_wr16(c, L_INDEX, (uint16_t)(rt_bp16(c, L_INDEX) + 1))) {
        const uint16_t i = rt_bp16(c, L_INDEX);
        const uint16_t a = mem_rd8(c->DS, (uint16_t)(D_CODES_A + i)), b = mem_rd8(c->DS, (uint16_t)(D_CODES_B + i));
        const struct {
            uint16_t match, array;
            uint8_t value;
        } tests[4] = {{a, F_KEYS_A, 1}, {(uint16_t)(a + 0x80), F_KEYS_A, 0}, {b, F_KEYS_B, 1}, {(uint16_t)(b + 0x80), F_KEYS_B, 0}};
        for (const auto &t : tests) {
            cmp16(fl, code, t.match);
            if (cc_e(fl)) {
                c->ES = rt_seg(k->far_seg);
                mem_wr8(c->ES, (uint16_t)(t.array + i), t.value);
                return;
            }
        }
        rt_poll_point(c, recomp_image(k->at, HND_POLL_TABLE));
    }
}

// Step 5: 1 when the entries first..last of the array are all 0.
uint8_t kbd_pro_clear(CpuContext *c, uint16_t w, uint16_t array, uint16_t first, uint16_t last) {
    for (uint16_t i = first; i <= last; ++i)
        if (kbd_far_rd8(c, w, (uint16_t)(array + i)) != 0) return 0;
    return 1;
}

void kbd_pro_handler_body(CpuContext *c, const KbdProHandlerCopy *k) {
    const KbdProBuild &b = kKbdProBuilds[k->build];
    const uint16_t cs = recomp_cs(k->at);
    // The interrupt return restores the interrupted flags; the handler's own
    // arithmetic works on the context's.
    uint8_t *fl = cpu_flags(c);
    rt_isr_frame_push(c);
    c->SP = sub16(fl, c->SP, 4, 0);
    c->DS = rt_seg(k->dgroup);
    c->DF = 0;

    c->AX = 0x0060;
    push16(c, c->AX);
    rt_call_far(c, nullptr, k->crt_seg, k->inp, cs, recomp_off(k->at, HND_RET_INP));
    rt_add_sp(c, fl, 2);
    kbd_far_wr8(c, k->w_last, F_LAST, lo8(c->AX));

    const uint16_t code = kbd_far_rd8(c, k->w_last, F_LAST);
    rt_bp_wr16(c, L_CODE, code);
    c->AX = mem_rd8(c->DS, D_PREV);
    cmp16(fl, c->AX, code);
    if (cc_e(fl)) goto eoi;

    if (code == CODE_F1) {
        const uint8_t v = kbd_far_rd8(c, k->w_f1, F_F1);
        mem_wr8(c->ES, F_F1, (uint8_t)(v ^ 1));
    } else {
        kbd_pro_tables(c, k, code);
    }
    if (code == CODE_LSHIFT) kbd_far_wr8(c, k->w_a, (uint16_t)(F_KEYS_A + KEY_SHIFT), 1);

    kbd_far_wr8(c, k->w_a, (uint16_t)(F_KEYS_A + KEY_SUM_LOW), kbd_pro_clear(c, k->w_a, F_KEYS_A, 0, 3));
    kbd_far_wr8(c, k->w_b, (uint16_t)(F_KEYS_B + KEY_SUM_LOW), kbd_pro_clear(c, k->w_b, F_KEYS_B, 0, 3));
    kbd_far_wr8(c, k->w_a, (uint16_t)(F_KEYS_A + KEY_SUM_HIGH), kbd_pro_clear(c, k->w_a, F_KEYS_A, 4, 9));
    kbd_far_wr8(c, k->w_b, (uint16_t)(F_KEYS_B + KEY_SUM_HIGH), kbd_pro_clear(c, k->w_b, F_KEYS_B, 4, 9));

    mem_wr8(c->DS, D_PREV, (uint8_t)code);

    if (k->build == KBD_PRO_ESC) {
        if (code == CODE_F11) mem_wr8(c->DS, D_CHAIN, 0);
        if (code == CODE_F12) mem_wr8(c->DS, D_CHAIN, 1);
        if (code == CODE_ESC) {
            // The end of interrupt and the enable come first: the release and
            // the exit routine, which starts the next program and does not
            // come back, run with interrupts enabled.
            rt_call_far(c, nullptr, k->crt_seg, k->disable, cs, recomp_off(k->at, b.disable_ret));
            push16(c, PIC_EOI);
            push16(c, PIC_COMMAND);
            rt_call_far(c, nullptr, k->crt_seg, k->outp, cs, recomp_off(k->at, b.outp_ret));
            rt_add_sp(c, fl, 4);
            rt_call_far(c, nullptr, k->crt_seg, k->enable, cs, recomp_off(k->at, b.enable_ret));
            rt_call_far(c, nullptr, k->release_seg, k->release_off, cs, recomp_off(k->at, b.release_ret));
            rt_call_far(c, nullptr, k->exit_seg, k->exit_off, cs, recomp_off(k->at, b.exit_ret));
        }
    }

    c->AX = mem_rd8(c->DS, D_CHAIN);
    if (c->AX != 0) {
        // _chain_intr runs the previous handler on this interrupt's frame and
        // never returns here.
        c->ES = mem_rd16(c->DS, k->w_old);
        push16(c, mem_rd16(c->ES, (uint16_t)(F_OLD + 2)));
        push16(c, mem_rd16(c->ES, F_OLD));
        rt_call_far(c, nullptr, k->crt_seg, k->chain, cs, recomp_off(k->at, b.chain_ret));
        rt_add_sp(c, fl, 4);
    }

eoi:
    c->IF = 0;
    set_lo8(c->AX, PIC_EOI);
    port_out8(PIC_COMMAND, PIC_EOI);
    rt_isr_frame_pop_iret(c);
}

}  // namespace

#define KBD_PRO_THUNK_install(prog, seg, off, ...) \
    RECOMP_THUNK(KbdProInstallCopy, kbd_pro_install_body, prog, seg, off, __VA_ARGS__)
#define KBD_PRO_THUNK_handler(prog, seg, off, ...) \
    RECOMP_THUNK(KbdProHandlerCopy, kbd_pro_handler_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) KBD_PRO_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/keyboard/kbd_pro.inc"
#undef RECOMP_COPY
