// Keyboard handler remover, in every program that carries a keyboard file:
// writes g_old_int09 back into int 09h.
//
//   +00  push bp / mov bp, sp / sub sp, 0 / push si / push di
//   +07  mov es, [W] / push word es:[O+2] / push word es:[O]
//        mov ax, 9 / push ax / call far _dos_setvect         ; returns to +20h
//   +20  add sp, 6 / pop di / pop si / mov sp, bp / pop bp / retf
//
// The keyboard handler begins right after it, at the remover's entry + 29h.
#include "translated/keyboard/kbd_shared.h"


static void kbd_remove_body(CpuContext *c, const KbdRemoveCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter_sub(c, fl, 0, RT_SAVE_SI_DI);
    recomp_restore_vector(c, fl, k->at, k->crt_seg, k->setvect, 9, 0x20, k->old_word, k->old_int09);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// The copy lists name the routine of each row first; this file makes the
// thunks of its own rows and takes the others as nothing.
#define KBD_THUNK_install(...)
#define KBD_THUNK_install_old(...)
#define KBD_THUNK_remove(prog, seg, off, ...) RECOMP_THUNK(KbdRemoveCopy, kbd_remove_body, prog, seg, off, __VA_ARGS__)
#define KBD_THUNK_handler(...)
#define KBD_THUNK_handler_old(...)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) KBD_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/keyboard/kbd_file.inc"
#include "translated/keyboard/kbd_file_old.inc"
#include "translated/keyboard/kbd_remove_pro.inc"
#undef RECOMP_COPY
