// The prologue player's music timer installation.
//
// Installs the fast timer's interrupt handler once per run and records it in
// g_music_timer_installed (installing twice would make the handler its own
// predecessor in the int 08h chain); on that first call it also sends a fixed
// Roland data-set message (F0 41 10 45 12, address 40 1E 15, data 02,
// checksum 0B, F7) through g_music_midi_out, whatever the music device. The
// message is built in the routine's frame on every call.
#include "translated/music_prologue/music_pro_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

// The two builds of the routine: the code-entry program's saves DI as well
// and lays its calls out further on.
enum TimerForm : uint8_t {
    TIMER_PROLOGUE,
    TIMER_CODE,
};

struct TimerCopy {
    RecompAt at;
    const MusicProState *ms;
    uint16_t install_seg, install_off;  // the fast timer's install routine
    uint8_t form = TIMER_PROLOGUE;      // TimerForm
};

struct TimerLayout {
    RtSaves saves;
    uint16_t ret_install, ret_byte, loop;  // from the entry
};
const TimerLayout kLayouts[] = {
    {RT_SAVE_SI, 0x3F, 0x55, 0x5C},     // TIMER_PROLOGUE
    {RT_SAVE_SI_DI, 0x4B, 0x6F, 0x76},  // TIMER_CODE: the loop closes after the byte call
};

// The message, at [BP-0Eh] to [BP-4].
constexpr uint8_t MESSAGE[] = {0xF0, 0x41, 0x10, 0x45, 0x12, 0x40, 0x1E, 0x15, 0x02, 0x0B, 0xF7};
constexpr int16_t MESSAGE_AT = -0x0E;
constexpr uint16_t MESSAGE_BYTES = sizeof MESSAGE;

void timer_body(CpuContext *c, const TimerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    const TimerLayout &lay = kLayouts[k->form];
    rt_enter(c, fl, 0x0E, lay.saves);
    for (uint16_t i = 0; i < MESSAGE_BYTES; ++i) rt_bp_wr8(c, (int16_t)(MESSAGE_AT + i), MESSAGE[i]);
    cmp8(fl, mem_rd8(c->DS, ms->timer_installed), 0);
    if (cc_e(fl)) {
        rt_call_far_fl(c, fl, nullptr, k->install_seg, k->install_off, recomp_cs(k->at),
                       recomp_off(k->at, lay.ret_install));
        mem_wr8(c->DS, ms->timer_installed, 1);
        c->SI = sub16(fl, c->SI, c->SI, 0);
        for (;;) {
            // The frame is read through DS, which is SS in these programs.
            c->AX = mem_rd8(c->DS, (uint16_t)(c->BP + MESSAGE_AT + c->SI));
            music_pro_midi_byte(c, fl, ms, MPW_TIMER_MIDI_OUT, k->at, lay.ret_byte);
            c->SI = inc16(fl, c->SI);
            cmp16(fl, c->SI, MESSAGE_BYTES);
            if (!cc_l(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, lay.loop));
        }
    }
    rt_leave_far(c, fl, lay.saves, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(TimerCopy, timer_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_timer.inc"
#undef RECOMP_COPY
