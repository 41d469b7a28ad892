// Keyboard handler installer of the game library's keyboard file, the build
// that the scene, menu, interlude, stage and set-up programs carry: saves the
// int 09h vector in g_old_int09 and points int 09h at the program's handler.
//
//   +00  push bp / mov bp, sp / sub sp, 0 / push si / push di
//   +07  mov ax, 9 / push ax / call far _dos_getvect        ; returns to +12h
//   +12  add sp, 2 / mov es, [W] / mov es:[O], ax / mov es:[O+2], dx
//        mov ax, entry+65h / mov dx, cs-segment / push dx / push ax
//        mov ax, 9 / push ax / call far _dos_setvect        ; returns to +33h
//   +33  add sp, 6 / pop di / pop si / mov sp, bp / pop bp / retf
//
// The handler lies at the installer's entry + 65h, the remover at + 3Ch.
#include "translated/keyboard/kbd_shared.h"


static void kbd_install_body(CpuContext *c, const KbdInstallCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t handler_off = recomp_off(k->at, 0x65);

    rt_enter_sub(c, fl, 0, RT_SAVE_SI_DI);
    recomp_keep_vector(c, fl, k->at, k->crt_seg, k->getvect, 9, 0x12, k->old_word, k->old_int09, handler_off);
    recomp_set_own_vector(c, fl, k->at, k->crt_seg, k->setvect, 9, 0x33, handler_off);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// The copy lists name the routine of each row first; this file makes the
// thunks of its own rows and takes the others as nothing.
#define KBD_THUNK_install(prog, seg, off, ...) RECOMP_THUNK(KbdInstallCopy, kbd_install_body, prog, seg, off, __VA_ARGS__)
#define KBD_THUNK_install_old(...)
#define KBD_THUNK_remove(...)
#define KBD_THUNK_handler(...)
#define KBD_THUNK_handler_old(...)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) KBD_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/keyboard/kbd_file.inc"
#undef RECOMP_COPY
