// The scene tick wait: lets n ticks of the program's tick handler pass.
//
//     for (i = 0; i < n; ++i) { while (g_tick_flag) poll; g_tick_flag = 1; }
//
// The tick handler writes 0 to the flag at every tick; a pass waits for the
// 0 and writes 1, so a pass that finds the flag already 0 (a tick has come
// since the last wait) ends at once, and successive waits keep the tick
// grid. The count is signed and read again for every comparison: 0 or less
// returns at once with the flag untouched. Every start-up installs the tick
// handler before the first wait, so the wait needs no bound of its own.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

struct SceneWaitCopy {
    RecompAt at;
    uint16_t flag_word;  // DGROUP word holding DGROUP's paragraph
    uint16_t flag;       // g_tick_flag
};

enum : uint16_t { POLL_FLAG = 0x19 };  // the back-edge of the flag loop
enum : int { TICKS = 6, COUNTER = -2 };

void scene_wait_body(CpuContext *c, const SceneWaitCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    rt_bp_wr16(c, COUNTER, 0);
    for (;;) {
        c->AX = rt_bp16(c, COUNTER);
        cmp16(fl, c->AX, rt_bp16(c, TICKS));
        if (!cc_l(fl)) break;
        for (;;) {
            far_es(c, k->flag_word);
            cmp8(fl, mem_rd8(c->ES, k->flag), 0);
            if (cc_e(fl)) break;
            rt_poll_fl_wait(c, fl, recomp_image(k->at, POLL_FLAG));
        }
        far_wr8(c, k->flag_word, k->flag, 1);
        rt_bp_wr16(c, COUNTER, inc16(fl, rt_bp16(c, COUNTER)));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SceneWaitCopy, scene_wait_body, prog, seg, off, __VA_ARGS__)
#include "translated/scenes/scene_wait.inc"
#undef RECOMP_COPY
