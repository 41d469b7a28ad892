// The player's ties to the PC timer: the tempo-to-timer-rate routine and the
// music timer hook.
//
// The player counts its waits in MIDI ticks, and the fast timer counts them in
// interrupts, so one interrupt must last one tick. From a tempo (microseconds
// per quarter note) and the song's division (ticks per quarter note) the tempo
// routine takes the PIT divisor ((tempo / 1000) x 1194) / division, both
// divisions truncating, 1194 PIT counts standing for one millisecond, and
// hands it to the fast timer's set-rate routine. A division of 0 gives the
// divisor 0, the standard rate of about 18.2 interrupts per second, without
// any arithmetic. A divisor of 65536 or more does not fit the PIT: it becomes
// 0 as well, the slowest rate, instead of its low 16 bits, which would run the
// song far too fast; a divisor from 1 to 297 becomes 298. An SMPTE division
// (top bit set) counts as a plain number.
//
// The hook installs the fast timer's interrupt handler once per run and
// records it in g_music_timer_installed: installing twice would make the
// handler its own predecessor in the int 08h chain. The sound shutdown clears
// the record when it removes the handler.
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct TempoCopy {
    RecompAt at;
    uint16_t crt_seg, ldiv, lmul;  // the C library's 32-bit division and multiplication
    uint16_t rate_seg, rate_off;   // the fast timer's set-rate routine
    uint8_t saves = MUSIC_SAVES_SI;  // MusicSaves
};

// Return offsets of the calls, from the entry.
constexpr uint16_t RET_TEMPO_DIV = 0x2E, RET_MUL = 0x4C, RET_DIVISION_DIV = 0x53, RET_RATE = 0x65;
// PIT counts per millisecond, as the routine takes them.
constexpr uint16_t PIT_PER_MS = 1194;
// The smallest count a song's timing gets: 1193182 / 298, about 4,004
// interrupts a second. A well-formed song stays above it (960 ticks per
// quarter note at 240 beats a minute give 310).
constexpr uint16_t TEMPO_MIN_COUNT = 298;

void tempo_body(CpuContext *c, const TempoCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    // Arguments: the division [BP+6], the tempo [BP+8] (low), [BP+0Ah] (high).
    // Local: the rate [BP-4] (low), [BP-2] (high).
    const RtSaves saves = (RtSaves)music_saves_regs(k->saves);
    const uint16_t shift = k->saves == MUSIC_SAVES_SI_DI ? 1 : 0;
    auto ret = [&](uint16_t off) { return recomp_off(k->at, (uint16_t)(off + shift)); };
    rt_enter(c, fl, 4, saves);
    c->SI = rt_bp16(c, 6);
    cmp16(fl, c->SI, 0);
    if (cc_e(fl)) {
        rt_bp_wr16(c, -4, 0);
        rt_bp_wr16(c, -2, 0);
    } else {
        // tempo / 1000 over the tempo argument.
        push16(c, 0);
        push16(c, 1000);
        push16(c, rt_bp16(c, 10));
        push16(c, rt_bp16(c, 8));
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->ldiv, recomp_cs(k->at), ret(RET_TEMPO_DIV));
        rt_bp_wr16(c, 8, c->AX);
        rt_bp_wr16(c, 10, c->DX);
        // The division as a 32-bit divisor stays on the stack for the second division.
        push16(c, 0);
        push16(c, c->SI);
        push16(c, 0);
        push16(c, PIT_PER_MS);
        push16(c, rt_bp16(c, 10));
        push16(c, rt_bp16(c, 8));
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->lmul, recomp_cs(k->at), ret(RET_MUL));
        push16(c, c->DX);
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->ldiv, recomp_cs(k->at), ret(RET_DIVISION_DIV));
        // A rate the PIT's 16 bits cannot hold becomes the slowest rate; a
        // count below TEMPO_MIN_COUNT (a damaged tempo or division) becomes
        // that count, so a song never drives the timer faster than about
        // 4,000 interrupts a second. A count of 0 is the slowest rate already.
        if (c->DX != 0) {
            c->AX = 0;
            c->DX = 0;
        } else if (c->AX != 0 && c->AX < TEMPO_MIN_COUNT) {
            c->AX = TEMPO_MIN_COUNT;
        }
        rt_bp_wr16(c, -4, c->AX);
        rt_bp_wr16(c, -2, c->DX);
    }
    c->AX = rt_bp16(c, -4);
    c->DX = rt_bp16(c, -2);
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->rate_seg, k->rate_off, recomp_cs(k->at), ret(RET_RATE));
    rt_add_sp(c, fl, 2);
    rt_bp_wr16(c, 6, c->SI);
    rt_leave_far(c, fl, saves, RT_RESET_SP);
}

struct HookCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t install_seg, install_off;  // the fast timer's install routine
};

constexpr uint16_t RET_INSTALL = 0x0F;

void hook_body(CpuContext *c, const HookCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    cmp8(fl, mem_rd8(c->DS, k->ms->timer_installed), 0);
    if (cc_e(fl)) {
        rt_call_far_fl(c, fl, nullptr, k->install_seg, k->install_off, recomp_cs(k->at),
                       recomp_off(k->at, RET_INSTALL));
        mem_wr8(c->DS, k->ms->timer_installed, 1);
    }
    rt_retf(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TempoCopy, tempo_body, prog, seg, off, __VA_ARGS__)
#include "translated/music_player/music_tempo.inc"
#include "translated/music_prologue/music_pro_tempo.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(HookCopy, hook_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_hook.inc"
#undef RECOMP_COPY
