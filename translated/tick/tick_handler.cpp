// The tick interrupt handler: counts the 18.2 Hz ticks in TickVars, clears the
// per-tick flag and hands the interrupt on to the vector the installer kept
// in g_old_int08 through the C library's _chain_intr, which never comes back.
//
// An interrupt function of the C compiler: it saves every register in the
// compiler's interrupt frame (which _chain_intr reads at SS:BP), loads its
// own DGROUP and clears DF. IF stays as the delivery left it (clear). There
// is no loop and so no poll point; it writes no port.
#include "translated/framework/recomp_family.h"
#include "translated/tick/tick.h"

namespace {

struct TickHandlerCopy {
    RecompAt at;
    uint16_t dgroup;          // DGROUP paragraph, relative to the load segment
    uint16_t tick_vars;       // DS offset of TickVars (g_tick_count first)
    uint16_t flag_seg_word;   // single-counter and countdown builds: g_tick_flag_seg
    uint16_t flag_off;        //   and the far offset of g_tick_flag
    uint16_t extra_seg_word;  // hold build: g_tick_hold_seg; countdown build: g_tick_countdown_seg
    uint16_t extra_off;       //   and the far offset of g_tick_hold or g_tick_countdown
    uint16_t far_seg_word;    // g_tick_far_seg
    uint16_t old_int08;       // far offset of g_old_int08
    uint16_t crt_seg, chain_intr;
    uint8_t build;
};

// TickVars, from its base: g_tick_count u32, g_tick_total u32, g_tick_short
// u16 (u8 in the hold build), g_tick_flag u8 (four-counter and hold builds).
enum : uint16_t { TV_COUNT = 0, TV_TOTAL = 4, TV_SHORT = 8, TV_FLAG = 0x0A };

// Offset of the return from _chain_intr, from the handler's entry, per build.
const uint16_t kChainReturn[] = {0x47, 0x5A, 0x3D, 0x6D};

// ADD word [DS:off], 1 / ADC word [DS:off+2], 0: a u32 counter + 1.
void add32_one(CpuContext *c, uint8_t *fl, uint16_t off) {
    wr16(c->DS, off, add16(fl, rd16(c->DS, off), 1, 0));
    wr16(c->DS, (uint16_t)(off + 2), add16(fl, rd16(c->DS, (uint16_t)(off + 2)), 0, fl[FG_CF]));
}

void tick_handler_body(CpuContext *c, const TickHandlerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_isr_frame_push(c);
    c->AX = rt_seg(k->dgroup);
    c->DS = c->AX;
    c->DF = 0;

    const uint16_t tv = k->tick_vars;
    add32_one(c, fl, (uint16_t)(tv + TV_COUNT));
    switch (k->build) {
    case TICK_FOUR_COUNTER:
        wr16(c->DS, (uint16_t)(tv + TV_SHORT), inc16(fl, rd16(c->DS, (uint16_t)(tv + TV_SHORT))));
        add32_one(c, fl, (uint16_t)(tv + TV_TOTAL));
        wr8(c->DS, (uint16_t)(tv + TV_FLAG), 0);
        break;
    case TICK_HOLD: {
        // INC byte: the byte above g_tick_short is not touched.
        wr8(c->DS, (uint16_t)(tv + TV_SHORT), inc8(fl, mem_rd8(c->DS, (uint16_t)(tv + TV_SHORT))));
        add32_one(c, fl, (uint16_t)(tv + TV_TOTAL));
        // While g_tick_hold is 1 the flag keeps its value; the counters count on.
        c->ES = rd16(c->DS, k->extra_seg_word);
        c->AX = mem_rd8(c->ES, k->extra_off);
        cmp16(fl, c->AX, 1);
        if (cc_ne(fl)) wr8(c->DS, (uint16_t)(tv + TV_FLAG), 0);
        break;
    }
    case TICK_SINGLE:
        c->ES = rd16(c->DS, k->flag_seg_word);
        wr8(c->ES, k->flag_off, 0);
        break;
    case TICK_COUNTDOWN:
        c->ES = rd16(c->DS, k->flag_seg_word);
        wr8(c->ES, k->flag_off, 0);
        // g_tick_countdown - 1 while it holds 1 to 19; ES is loaded afresh
        // before each of the three accesses.
        c->ES = rd16(c->DS, k->extra_seg_word);
        c->AX = mem_rd8(c->ES, k->extra_off);
        cmp16(fl, c->AX, 0);
        if (cc_ne(fl)) {
            c->ES = rd16(c->DS, k->extra_seg_word);
            c->AX = mem_rd8(c->ES, k->extra_off);
            cmp16(fl, c->AX, 20);
            if (cc_b(fl)) {
                c->ES = rd16(c->DS, k->extra_seg_word);
                wr8(c->ES, k->extra_off, dec8(fl, mem_rd8(c->ES, k->extra_off)));
            }
        }
        break;
    }

    // _chain_intr(g_old_int08): it reloads the registers from the frame, runs
    // the previous handler and ends this handler's run; it never returns here.
    c->ES = rd16(c->DS, k->far_seg_word);
    push16(c, rd16(c->ES, (uint16_t)(k->old_int08 + 2)));
    push16(c, rd16(c->ES, k->old_int08));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->chain_intr, recomp_cs(k->at),
                   recomp_off(k->at, kChainReturn[k->build]));
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(TickHandlerCopy, tick_handler_body, prog, seg, off, __VA_ARGS__)
#include "translated/tick/tick_handler.inc"
#undef RECOMP_COPY
