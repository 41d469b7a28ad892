// The game library's fast timer module.
//
// The music player runs PIT channel 0, and with it IRQ 0, at one interrupt per
// MIDI tick. This module owns int 08h while it does: its handler passes the
// interrupt on to the handler it found at install only as often as the
// standard 18.2 Hz rate would have raised it (by adding each interrupt's PIT
// count to an accumulator and chaining on its carry), acknowledges the other
// interrupts itself, and calls the music tick on a private stack in DGROUP
// whenever its countdown of interrupts runs out.
//
// The module is one run of code in a code segment of its own, the timer
// segment: the variable block TimerVars at CS:B, then seven far routines at
// fixed distances from B. A near twin of the PIT routine lies in the Sound
// Blaster layer's segment. Every program carries the same code; only the
// timer segment, B, the private stack top and the music tick differ
// (fast_timer.inc). Each body finds B from its own entry.
#include "translated/framework/recomp_decls.h"

namespace {

// Distances of the routines from the start of TimerVars.
enum : uint16_t {
    FT_PIT = 0x13,
    FT_SET_IF = 0x22,
    FT_SET_RATE = 0x32,
    FT_INSTALL = 0x56,
    FT_REMOVE = 0x9E,
    FT_SET_COUNTDOWN = 0xB3,
    FT_HANDLER = 0xC2,
};

// The fields of TimerVars: offsets from the start of the block, each named
// after the game's variable it holds; the block itself is guest memory in
// the timer segment.
enum : uint16_t {
    TIMER_DIVISOR_HIGH = 0x00,  // g_timer_divisor_high: 1 while the divisor is 65536, else 0
    TIMER_DIVISOR_LOW = 0x02,   // g_timer_divisor_low: the PIT count last set; 0 with the high word 1 is 65536
    TIMER_CHAIN_ACCUM = 0x04,   // g_timer_chain_accum: sum of the counts of all interrupts, modulo 65536
    TIMER_OLD_INT08 = 0x06,     // g_timer_old_int08: the int 08h vector found at install, offset then segment
    TIMER_DGROUP = 0x0A,        // g_timer_dgroup: DS at install; DS, ES and SS of the music tick
    TIMER_SAVED_SS = 0x0C,      // g_timer_saved_ss: the interrupted SS while the music tick runs
    TIMER_SAVED_SP = 0x0E,      // g_timer_saved_sp: the interrupted SP while the music tick runs
    TIMER_MUSIC_COUNTDOWN = 0x10,  // g_music_countdown: interrupts left until the next music tick
    TIMER_NESTING = 0x12,       // g_timer_nesting, a byte: nonzero while a music tick call runs
};

// Where a routine finds TimerVars: the timer segment (absolute) and B.
struct TimerBlock {
    uint16_t seg, b;
};

inline TimerBlock ft_block(RecompAt at, uint16_t distance) {
    return TimerBlock{recomp_cs(at), (uint16_t)(at.off - distance)};
}

inline uint16_t tv_rd16(TimerBlock t, uint16_t field) { return mem_rd16(t.seg, (uint16_t)(t.b + field)); }
inline void tv_wr16(TimerBlock t, uint16_t field, uint16_t v) { mem_wr16(t.seg, (uint16_t)(t.b + field), v); }
inline uint8_t tv_rd8(TimerBlock t, uint16_t field) { return mem_rd8(t.seg, (uint16_t)(t.b + field)); }
inline void tv_wr8(TimerBlock t, uint16_t field, uint8_t v) { mem_wr8(t.seg, (uint16_t)(t.b + field), v); }

// ---- copy records -------------------------------------------------------------------

// Routines that need nothing but their entry.
struct FastTimerCopy {
    RecompAt at;
};

// Routines that far-call the PIT routine of their own program.
struct FastTimerCallerCopy {
    RecompAt at;
    FarFn pit;
};

struct FastTimerHandlerCopy {
    RecompAt at;
    uint16_t stack_top;           // SP of the music tick, with SS = DGROUP
    uint16_t tick_seg, tick_off;  // the music tick (relative segment)
};

// ---- PIT channel 0 output (B+13h) ------------------------------------------------------
//
// AX = count (0 stands for 65536). Control word 36h: channel 0, low byte then
// high byte, mode 3, binary. AX and every flag come back unchanged.
void ft_pit_body(CpuContext *c, const FastTimerCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->AX);
    set_lo8(c->AX, 0x36);
    port_out8(0x43, lo8(c->AX));
    c->AX = pop16(c);
    port_out8(0x40, lo8(c->AX));
    c->AX = (uint16_t)(c->AX << 8 | c->AX >> 8);  // xchg al, ah
    port_out8(0x40, lo8(c->AX));
    c->AX = (uint16_t)(c->AX << 8 | c->AX >> 8);
    rt_retf(c, fl);
}

// ---- the Sound Blaster layer's near twin --------------------------------------------------
//
// The same port writes; it leaves AL equal to AH and returns near.
void ft_sb_pit_body(CpuContext *c, const FastTimerCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->AX);
    set_lo8(c->AX, 0x36);
    port_out8(0x43, lo8(c->AX));
    c->AX = pop16(c);
    port_out8(0x40, lo8(c->AX));
    set_lo8(c->AX, hi8(c->AX));
    port_out8(0x40, lo8(c->AX));
    rt_ret(c, fl);
}

// ---- interrupt flag (B+22h) ----------------------------------------------------------------
//
// set_if(word on): IF = (on != 0); the other flags as CMP on, 0 leaves them.
void ft_set_if_body(CpuContext *c, const FastTimerCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    const uint16_t on = rt_bp16(c, 6);
    cmp16(fl, on, 0);
    c->IF = cc_ne(fl);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// ---- set rate (B+32h) ------------------------------------------------------------------------
//
// set_rate(word count): stores the count as the 32-bit divisor (high word 1
// for a count of 0) and sends it to channel 0, all with interrupts off; the
// caller gets its own flags back and AX = count. The accumulator keeps its
// value, so the chaining rhythm runs on across rate changes.
void ft_set_rate_body(CpuContext *c, const FastTimerCallerCopy *k) {
    const TimerBlock t = ft_block(k->at, FT_SET_RATE);
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    c->AX = rt_bp16(c, 6);
    rt_pushf(c, fl);
    c->IF = 0;
    tv_wr16(t, TIMER_DIVISOR_LOW, c->AX);
    tv_wr16(t, TIMER_DIVISOR_HIGH, 0);
    cmp16(fl, c->AX, 1);  // carry exactly when the count is 0
    tv_wr16(t, TIMER_DIVISOR_HIGH, add16(fl, tv_rd16(t, TIMER_DIVISOR_HIGH), 0, fl[FG_CF]));
    rt_call_far_fl(c, fl, k->pit, k->at.seg, (uint16_t)(t.b + FT_PIT), t.seg, (uint16_t)(t.b + 0x53));
    rt_popf(c, fl);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// ---- install (B+56h) ---------------------------------------------------------------------------
//
// Channel 0 back to 65536, the block set for that rate (accumulator and
// nesting byte cleared, DGROUP kept for the handler), the int 08h vector saved
// and pointed at the handler. The countdown keeps its value. AX, DX, DS and ES
// come back as they were, BX holds the timer segment.
void ft_install_body(CpuContext *c, const FastTimerCallerCopy *k) {
    const TimerBlock t = ft_block(k->at, FT_INSTALL);
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->AX);
    push16(c, c->DX);
    c->AX = xor16(fl, c->AX, c->AX);
    rt_call_far_fl(c, fl, k->pit, k->at.seg, (uint16_t)(t.b + FT_PIT), t.seg, (uint16_t)(t.b + 0x5F));
    tv_wr16(t, TIMER_DIVISOR_HIGH, 1);
    tv_wr16(t, TIMER_DIVISOR_LOW, c->AX);
    tv_wr16(t, TIMER_CHAIN_ACCUM, c->AX);
    tv_wr8(t, TIMER_NESTING, 0);
    c->AX = c->DS;
    tv_wr16(t, TIMER_DGROUP, c->AX);
    push16(c, c->ES);
    c->AX = 0x3508;
    rt_interrupt_fl(c, fl, 0x21);  // DOS get vector 08h: ES:BX
    tv_wr16(t, TIMER_OLD_INT08, c->BX);
    tv_wr16(t, TIMER_OLD_INT08 + 2, c->ES);
    c->ES = pop16(c);
    push16(c, c->DS);
    c->AX = 0x2508;
    c->DX = (uint16_t)(t.b + FT_HANDLER);
    c->BX = t.seg;
    c->DS = c->BX;
    rt_interrupt_fl(c, fl, 0x21);  // DOS set vector 08h to DS:DX
    c->DS = pop16(c);
    c->DX = pop16(c);
    c->AX = pop16(c);
    rt_retf(c, fl);
}

// ---- remove (B+9Eh) ------------------------------------------------------------------------------
//
// Channel 0 back to 65536 and int 08h back to the saved vector; the block is
// left as it is. Returns AX = 2508h and DX = the saved offset.
void ft_remove_body(CpuContext *c, const FastTimerCallerCopy *k) {
    const TimerBlock t = ft_block(k->at, FT_REMOVE);
    uint8_t fl[6];
    rt_flags_get(c, fl);
    c->AX = xor16(fl, c->AX, c->AX);
    rt_call_far_fl(c, fl, k->pit, k->at.seg, (uint16_t)(t.b + FT_PIT), t.seg, (uint16_t)(t.b + 0xA5));
    push16(c, c->DS);
    c->AX = 0x2508;
    c->DX = tv_rd16(t, TIMER_OLD_INT08);
    c->DS = tv_rd16(t, TIMER_OLD_INT08 + 2);
    rt_interrupt_fl(c, fl, 0x21);  // DOS set vector 08h to DS:DX
    c->DS = pop16(c);
    rt_retf(c, fl);
}

// ---- set countdown (B+B3h) ---------------------------------------------------------------------
//
// set_countdown(word n): g_music_countdown = n with interrupts off; the caller
// gets its own flags back and AX = n.
void ft_set_countdown_body(CpuContext *c, const FastTimerCopy *k) {
    const TimerBlock t = ft_block(k->at, FT_SET_COUNTDOWN);
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    rt_pushf(c, fl);
    c->IF = 0;
    c->AX = rt_bp16(c, 6);
    tv_wr16(t, TIMER_MUSIC_COUNTDOWN, c->AX);
    rt_popf(c, fl);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// ---- the int 08h handler (B+C2h) ------------------------------------------------------------------
//
// Entered on an interrupt frame with IF = 0. The chaining test adds this
// interrupt's PIT count to the accumulator: its carry (or a divisor of 65536)
// means a standard 18.2 Hz period has passed, and the previous handler runs
// (and acknowledges the controller); otherwise the handler sends the end of
// interrupt itself. Then the countdown is decremented; the interrupt whose
// decrement reaches exactly 0 runs the music tick, unless a tick call is
// already open (a nested interrupt from inside the tick, which only counts the
// countdown further below 0). The tick runs on the private stack with
// interrupts on and returns its delay d in AX; the interrupts m that arrived
// during the call are 0 - countdown. While m >= d the next tick is already due:
// the countdown is cleared (the surplus dropped) and the tick runs again at
// once; otherwise the countdown becomes d - m.
void ft_handler_body(CpuContext *c, const FastTimerHandlerCopy *k) {
    const TimerBlock t = ft_block(k->at, FT_HANDLER);
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->AX);
    c->AX = tv_rd16(t, TIMER_DIVISOR_LOW);
    tv_wr16(t, TIMER_CHAIN_ACCUM, add16(fl, tv_rd16(t, TIMER_CHAIN_ACCUM), c->AX, 0));
    c->AX = add16(fl, tv_rd16(t, TIMER_DIVISOR_HIGH), 0, fl[FG_CF]);  // adc ax, 0
    if (c->AX == 0) {
        set_lo8(c->AX, 0x20);
        port_out8(0x20, lo8(c->AX));  // end of interrupt
    } else {
        rt_pushf(c, fl);
        rt_call_far_ptr_fl(c, fl, tv_rd16(t, TIMER_OLD_INT08 + 2), tv_rd16(t, TIMER_OLD_INT08), t.seg,
                           recomp_off(k->at, 0x20));
    }
    tv_wr16(t, TIMER_MUSIC_COUNTDOWN, dec16(fl, tv_rd16(t, TIMER_MUSIC_COUNTDOWN)));
    if (cc_ne(fl)) goto done;
    cmp8(fl, tv_rd8(t, TIMER_NESTING), 0);
    if (cc_ne(fl)) goto done;

    push16(c, c->BX);
    push16(c, c->CX);
    push16(c, c->DX);
    push16(c, c->DS);
    push16(c, c->ES);
    push16(c, c->SI);
    push16(c, c->DI);
    push16(c, c->BP);
    tv_wr16(t, TIMER_SAVED_SS, c->SS);
    tv_wr16(t, TIMER_SAVED_SP, c->SP);
    c->AX = tv_rd16(t, TIMER_DGROUP);
    c->ES = c->AX;
    c->DS = c->AX;
    c->SS = c->AX;
    c->SP = k->stack_top;
    for (;;) {
        tv_wr8(t, TIMER_NESTING, inc8(fl, tv_rd8(t, TIMER_NESTING)));
        c->IF = 1;
        rt_call_far_fl(c, fl, nullptr, k->tick_seg, k->tick_off, t.seg, recomp_off(k->at, 0x59));
        c->IF = 0;
        tv_wr8(t, TIMER_NESTING, dec8(fl, tv_rd8(t, TIMER_NESTING)));
        c->BX = neg16(fl, tv_rd16(t, TIMER_MUSIC_COUNTDOWN));
        cmp16(fl, c->BX, c->AX);
        if (cc_b(fl)) break;  // the delay lies ahead
        tv_wr16(t, TIMER_MUSIC_COUNTDOWN, 0);
        rt_poll_fl(c, fl, recomp_image(k->at, 0x71));
    }
    tv_wr16(t, TIMER_MUSIC_COUNTDOWN, add16(fl, tv_rd16(t, TIMER_MUSIC_COUNTDOWN), c->AX, 0));
    c->BX = tv_rd16(t, TIMER_SAVED_SS);
    c->SS = c->BX;
    c->SP = tv_rd16(t, TIMER_SAVED_SP);
    c->IF = 1;
    c->BP = pop16(c);
    c->DI = pop16(c);
    c->SI = pop16(c);
    c->ES = pop16(c);
    c->DS = pop16(c);
    c->DX = pop16(c);
    c->CX = pop16(c);
    c->BX = pop16(c);
done:
    c->AX = pop16(c);
    rt_flags_put(c, fl);
    rt_iret(c);
}

}  // namespace

// The first value of each row names the routine; it picks the copy record and
// the body.
#define FT_THUNK_pit(prog, seg, off, ...) RECOMP_THUNK(FastTimerCopy, ft_pit_body, prog, seg, off, __VA_ARGS__)
#define FT_THUNK_set_if(prog, seg, off, ...) RECOMP_THUNK(FastTimerCopy, ft_set_if_body, prog, seg, off, __VA_ARGS__)
#define FT_THUNK_set_rate(prog, seg, off, ...) \
    RECOMP_THUNK(FastTimerCallerCopy, ft_set_rate_body, prog, seg, off, __VA_ARGS__)
#define FT_THUNK_install(prog, seg, off, ...) \
    RECOMP_THUNK(FastTimerCallerCopy, ft_install_body, prog, seg, off, __VA_ARGS__)
#define FT_THUNK_remove(prog, seg, off, ...) \
    RECOMP_THUNK(FastTimerCallerCopy, ft_remove_body, prog, seg, off, __VA_ARGS__)
#define FT_THUNK_set_countdown(prog, seg, off, ...) \
    RECOMP_THUNK(FastTimerCopy, ft_set_countdown_body, prog, seg, off, __VA_ARGS__)
#define FT_THUNK_handler(prog, seg, off, ...) \
    RECOMP_THUNK(FastTimerHandlerCopy, ft_handler_body, prog, seg, off, __VA_ARGS__)
#define FT_THUNK_sb_pit(prog, seg, off, ...) RECOMP_THUNK(FastTimerCopy, ft_sb_pit_body, prog, seg, off, __VA_ARGS__)

#define RECOMP_COPY(prog, seg, off, isr, routine, ...) FT_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/fast_timer/fast_timer.inc"
#undef RECOMP_COPY
