// Keyboard handler installer of the older code base (the bonus stage, the
// first two prologue programs, the code-entry program and the first stage):
// clears the direction and button bits 0-5 of g_key_bits, then saves the
// int 09h vector in g_old_int09 and points int 09h at the program's handler.
//
// The six bit clears are the compiler's bit-field stores: each reads the
// word, masks the bit, ORs in bit 0 of a local (always 0 here) and writes the
// word back, passing the value through three local words at BP-2, -4, -6.
// The code-entry build computes the same values in other registers (the new
// word in CX, which it keeps) and is 10h bytes longer.
#include "translated/keyboard/kbd_shared.h"


static void kbd_install_old_body(CpuContext *c, const KbdInstallOldCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const bool cx_build = k->build == KBD_OLD_CODE;
    const uint16_t extra = cx_build ? 0x10 : 0;
    const uint16_t handler_off = recomp_off(k->at, (uint16_t)(0x133 + extra));

    rt_enter(c, fl, 6, RT_SAVE_SI_DI);

    // The three local words.
    constexpr int l1 = -2, l2 = -4, l3 = -6;
    // One bit clear: the word AND mask, OR the carried-in value, stored.
    auto store = [&](uint16_t mask, uint16_t in) {
        uint16_t w = (uint16_t)((kbd_far_rd16(c, k->bits_word, k->key_bits) & mask) | in);
        kbd_far_wr16(c, k->bits_word, k->key_bits, w);
        return w;
    };
    if (!cx_build) {
        c->AX = store(0xFFF7, 0);                             // 4.1: bit 3
        rt_bp_wr16(c, l1, 0);
        c->DX = (uint16_t)((rt_bp16(c, l1) & 1) << 2);  // 4.2: bit 2
        c->AX = store(0xFFFB, c->DX);
        c->AX = rt_bp16(c, l1) & 1;
        rt_bp_wr16(c, l2, c->AX);
        c->DX = (uint16_t)((rt_bp16(c, l2) & 1) << 1);  // 4.3: bit 1
        c->AX = store(0xFFFD, c->DX);
        c->AX = rt_bp16(c, l2) & 1;
        rt_bp_wr16(c, l3, c->AX);
        c->DX = rt_bp16(c, l3) & 1;                      // 4.4: bit 0
        c->AX = store(0xFFFE, c->DX);
        c->AX = rt_bp16(c, l3) & 1;
        c->AX = store(0xFFDF, 0);                             // 4.5: bit 5
        rt_bp_wr16(c, l1, 0);
        c->DX = (uint16_t)((rt_bp16(c, l1) & 1) << 4);  // 4.6: bit 4
        c->AX = store(0xFFEF, c->DX);
        c->AX = rt_bp16(c, l1) & 1;
    } else {
        c->AX = store(0xFFF7, 0);                             // 4.1
        rt_bp_wr16(c, l1, 0);
        c->AX = (uint16_t)((rt_bp16(c, l1) & 1) << 2);
        c->CX = store(0xFFFB, c->AX);                         // 4.2
        c->AX = c->CX;
        c->AX = rt_bp16(c, l1) & 1;
        rt_bp_wr16(c, l2, c->AX);
        c->AX = (uint16_t)((rt_bp16(c, l2) & 1) << 1);
        c->CX = store(0xFFFD, c->AX);                         // 4.3
        c->AX = c->CX;
        c->AX = rt_bp16(c, l2) & 1;
        rt_bp_wr16(c, l3, c->AX);
        c->AX = rt_bp16(c, l3) & 1;
        c->CX = store(0xFFFE, c->AX);                         // 4.4
        c->AX = c->CX;
        c->AX = rt_bp16(c, l3) & 1;
        c->AX = store(0xFFDF, 0);                             // 4.5
        rt_bp_wr16(c, l1, 0);
        c->AX = (uint16_t)((rt_bp16(c, l1) & 1) << 4);
        c->CX = store(0xFFEF, c->AX);                         // 4.6
        c->AX = c->CX;
        c->AX = rt_bp16(c, l1) & 1;
    }

    recomp_keep_vector(c, fl, k->at, k->crt_seg, k->getvect, 9, (uint16_t)(0xE0 + extra), k->old_word, k->old_int09,
                       handler_off);
    recomp_set_own_vector(c, fl, k->at, k->crt_seg, k->setvect, 9, (uint16_t)(0x101 + extra), handler_off);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// The copy lists name the routine of each row first; this file makes the
// thunks of its own rows and takes the others as nothing.
#define KBD_THUNK_install(...)
#define KBD_THUNK_install_old(prog, seg, off, ...) RECOMP_THUNK(KbdInstallOldCopy, kbd_install_old_body, prog, seg, off, __VA_ARGS__)
#define KBD_THUNK_remove(...)
#define KBD_THUNK_handler(...)
#define KBD_THUNK_handler_old(...)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) KBD_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/keyboard/kbd_file_old.inc"
#undef RECOMP_COPY
