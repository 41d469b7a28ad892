// Installing and removing the tick handler on int 08h, through the C
// library's _dos_getvect and _dos_setvect. The installer keeps the vector it
// finds in g_old_int08 (far data, reached through g_tick_far_seg) before it
// changes the vector, so the first tick already has its chain target; the
// remover writes that vector back and then switches the speaker off.
// Neither has a loop or a poll point; neither writes a port itself.
#include "translated/framework/recomp_decls.h"
#include "translated/framework/recomp_vector.h"

namespace {

struct TickInstallCopy {
    RecompAt at;
    uint16_t far_seg_word;  // g_tick_far_seg
    uint16_t old_int08;     // far offset of g_old_int08
    uint16_t crt_seg, getvect, setvect;
    uint16_t handler;       // the tick handler's offset in this code segment
};

struct TickRemoveCopy {
    RecompAt at;
    uint16_t far_seg_word;
    uint16_t old_int08;
    uint16_t crt_seg, setvect;
    uint16_t speaker_off;   // the speaker-off routine's offset in this code segment
    FarFn speaker_off_fn;   //   and its function
};

void tick_install_body(CpuContext *c, const TickInstallCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    recomp_keep_vector(c, fl, k->at, k->crt_seg, k->getvect, 0x08, 0x12, k->far_seg_word, k->old_int08, k->handler);
    recomp_set_own_vector(c, fl, k->at, k->crt_seg, k->setvect, 0x08, 0x33, k->handler);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void tick_remove_body(CpuContext *c, const TickRemoveCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    recomp_restore_vector(c, fl, k->at, k->crt_seg, k->setvect, 0x08, 0x20, k->far_seg_word, k->old_int08);
    // The vector is back before the speaker is switched off.
    rt_call_far_fl(c, fl, k->speaker_off_fn, k->at.seg, k->speaker_off, recomp_cs(k->at), recomp_off(k->at, 0x28));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(TickInstallCopy, tick_install_body, prog, seg, off, __VA_ARGS__)
#include "translated/tick/tick_install.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, far_seg_word, old_int08, crt_seg, setvect, speaker_off)       \
    RECOMP_THUNK(TickRemoveCopy, tick_remove_body, prog, seg, off, far_seg_word, old_int08, crt_seg, setvect, \
                 0x##speaker_off, f_##prog##_##seg##_##speaker_off)
#include "translated/tick/tick_remove.inc"
#undef RECOMP_COPY
