// The FM driver's chip reset and voice defaults, fm_reset_chip().
//
// 0 to every register 01h-F5h of the first bank, then 06h to register 04h;
// voices 0-8 get bend 2000h (in the far data), key-on 0 and note 0, voices
// 0-10 volume 7Fh; then melodic mode, AM depth, vibrato depth and note select
// off, bend range 1 and wave select on, through the driver's own setters.
// Each of the three loops polls at its head. One reserved local word.
#define FM_THUNK_reset(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_reset_chip_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t {
    LAST_REGISTER = 0xF5,
    TIMER_CONTROL = 0x04,
    TIMER_VALUE = 0x06,
    PITCH_VOICES = 9,
    VOLUME_VOICES = 11,
    BEND_CENTRE = 0x2000,
    FULL_VOLUME = 0x7F,
    CLEAR_POLL = 0x25,
    VOICE_POLL = 0x5F,
    VOLUME_POLL = 0x75,
};

}  // namespace

static void fm_reset_chip_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->DI = 1;
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, CLEAR_POLL));
        c->AX = xor16(fl, c->AX, c->AX);
        fm_write(c, fl, k, c->DI, c->AX, 0x19);
        c->DI = inc16(fl, c->DI);
        cmp16(fl, c->DI, LAST_REGISTER);
    } while (cc_le(fl));
    fm_write(c, fl, k, TIMER_CONTROL, TIMER_VALUE, 0x35);

    c->DI = xor16(fl, c->DI, c->DI);
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, VOICE_POLL));
        c->BX = shl16(fl, c->DI, 1);
        c->ES = mem_rd16(c->DS, p.far_seg);
        mem_wr8(c->ES, (uint16_t)(c->BX + p.bend), lo8(BEND_CENTRE));
        mem_wr8(c->ES, (uint16_t)(c->BX + p.bend + 1), hi8(BEND_CENTRE));
        mem_wr8(c->DS, (uint16_t)(c->DI + fm_var(p, FM_VOICE_KEYON)), 0);
        mem_wr8(c->DS, (uint16_t)(c->DI + fm_var(p, FM_VOICE_NOTE)), 0);
        c->DI = inc16(fl, c->DI);
        cmp16(fl, c->DI, PITCH_VOICES);
    } while (cc_l(fl));

    c->DI = xor16(fl, c->DI, c->DI);
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, VOLUME_POLL));
        mem_wr8(c->DS, (uint16_t)(c->DI + fm_above(p, FM_VOICE_VOLUME)), FULL_VOLUME);
        c->DI = inc16(fl, c->DI);
        cmp16(fl, c->DI, VOLUME_VOICES);
    } while (cc_l(fl));

    c->AX = xor16(fl, c->AX, c->AX);
    push16(c, c->AX);
    fm_call(c, fl, k, FM_RHYTHM, 0x81);
    rt_add_sp(c, fl, 2);
    for (int i = 0; i < 3; ++i) push16(c, c->AX = 0);
    fm_call(c, fl, k, FM_GLOBALS, 0x95);
    rt_add_sp(c, fl, 6);
    push16(c, c->AX = 1);
    fm_call(c, fl, k, FM_RANGE, 0xA1);
    rt_add_sp(c, fl, 2);
    push16(c, c->AX = 1);
    fm_call(c, fl, k, FM_WAVES, 0xAD);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
