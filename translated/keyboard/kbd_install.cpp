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
    const uint16_t handler_seg = recomp_cs(k->at);
    const uint16_t handler_off = recomp_off(k->at, 0x65);

    rt_enter_sub(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = 9;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->getvect, recomp_cs(k->at), recomp_off(k->at, 0x12));
    rt_add_sp(c, fl, 2);
    c->ES = mem_rd16(c->DS, k->old_word);
    // A second installation without a removal in between finds our own
    // handler in the vector; saving it would make the handler chain to itself
    // and the remover leave it installed, so the first saved vector stays.
    if (!(c->AX == handler_off && c->DX == handler_seg)) {
        mem_wr16(c->ES, k->old_int09, c->AX);
        mem_wr16(c->ES, (uint16_t)(k->old_int09 + 2), c->DX);
    }
    c->AX = handler_off;
    c->DX = handler_seg;
    push16(c, c->DX);
    push16(c, c->AX);
    c->AX = 9;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->setvect, recomp_cs(k->at), recomp_off(k->at, 0x33));
    rt_add_sp(c, fl, 6);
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
