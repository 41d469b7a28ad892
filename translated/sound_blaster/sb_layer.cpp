// The game's Sound Blaster layer.
//
// Each program's sound set-up stores 220h in g_sb_port and calls the
// detection: an echo check on base+6/base+0Ah, then (when that fails) the DSP
// check — reset, identify command E0h with C6h answered by 39h — after which
// the FM write delays are calibrated against the timer, and last the FM
// chip's timer test through base+8/base+9. When the DSP answered, the set-up
// calls the IRQ probe, which hooks IRQ 2, 3, 5 and 7, has the DSP raise its
// interrupt (command F2h) and records which handler ran.
//
// Every wait is counted in port reads or loop passes. The routines reach the
// card, the interrupt controller, the timer and the interrupt table only
// through the ports and guest memory; their results are registers and flags,
// which the callers test exactly as they come (CF above all).
//
// One record per program serves every routine of the layer (sb_layer.inc):
// the entries of all routines, the DGROUP paragraph and the places of
// SbLayerData. Return offsets and poll addresses follow from each routine's
// own entry.
#include "translated/sound_blaster/sb_layer.h"

#include <cstdio>

#include "runtime/runner.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct SbRoutine {
    uint16_t off;
    FarFn fn;
};

// One program's layer: every routine's entry and body, the DGROUP paragraph
// and the places of SbLayerData.
struct SbLayerProgram {
    SbRoutine read, bwrite, uwrite, vset, vget, probe, irq3, irq2, irq5, irq7, detect, status, calib, fmwrite, pit,
        timer, reset;
    uint16_t dgroup;
    SbLayerData data;
};

// The copy record of one routine: its own entry and its program's layer. The
// bodies reach the program's values through `k` (k->prog->read, k->prog->data, ...).
struct SbLayerCopy {
    RecompAt at;
    const SbLayerProgram *prog;
};

// Bounds of waits that the game leaves open.
constexpr uint32_t SB_DSP_WRITE_BOUND = 65536;      // busy reads before the unbounded write writes anyway
constexpr uint32_t SB_TICK_WAIT_BOUND = 1u << 24;   // calibration passes without a timer tick

// ---- what every routine uses ----------------------------------------------------------------

inline uint16_t sb_ds(const SbLayerCopy *k) { return rt_seg(k->prog->dgroup); }
inline uint16_t sb_port(const CpuContext *c, const SbLayerCopy *k) { return mem_rd16(c->DS, k->prog->data.g_sb_port); }

// push ds / push ax / mov ax, DGROUP / mov ds, ax / pop ax
inline void sb_enter(CpuContext *c, const SbLayerCopy *k) {
    push16(c, c->DS);
    push16(c, c->AX);
    c->DS = sb_ds(k);
    c->AX = pop16(c);
}

// A near call to another routine of the layer: straight to its body.
inline void sb_call(CpuContext *c, uint8_t *fl, const SbLayerCopy *k, const SbRoutine &r, uint16_t ret_delta) {
    rt_call_near_fl(c, fl, r.fn, k->at.seg, r.off, recomp_off(k->at, ret_delta));
}

// DL = DL + n, the flags of the byte addition; DH keeps the base port's high byte.
inline void sb_add_dl(CpuContext *c, uint8_t *fl, uint8_t n) { set_lo8(c->DX, add8(fl, lo8(c->DX), n)); }
inline void sb_sub_dl(CpuContext *c, uint8_t *fl, uint8_t n) { set_lo8(c->DX, sub8(fl, lo8(c->DX), n)); }

inline void sb_popf(CpuContext *c, uint8_t *fl) {
    cpu_load_flags_word(c, pop16(c));
    rt_flags_get(c, fl);
}

// A bound that ends a wait says so once per run.
void sb_note_bound(uint32_t *said, const char *what) {
    if (!do2_first_in_run(said)) return;
    std::fprintf(stderr, "do2: sound blaster: %s\n", what);
}

// ---- FM status wait (near, the caller's DS) ---------------------------------------------------
//
// Reads base+8 (in the low byte of the port alone) until bits 7-5 equal those
// of AL, at most 64 times. A match leaves the flags of the equal compare
// (CF = 0, ZF = 1); a time-out sets CF over the flags of the last compare.
// AH = AL AND E0h, AL = the last status AND E0h.
void sb_status_wait_body(CpuContext *c, const SbLayerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->CX);
    push16(c, c->DX);
    c->CX = 0x40;
    set_hi8(c->AX, and8(fl, lo8(c->AX), 0xE0));
    c->DX = sb_port(c, k);
    sb_add_dl(c, fl, 8);
    for (;;) {
        set_lo8(c->AX, and8(fl, port_in8(c->DX), 0xE0));
        cmp8(fl, hi8(c->AX), lo8(c->AX));
        if (cc_e(fl)) break;
        c->CX = (uint16_t)(c->CX - 1);  // loop
        if (c->CX == 0) {
            fl[FG_CF] = 1;  // stc
            break;
        }
        rt_poll_fl(c, fl, recomp_image(k->at, 0x18));
    }
    c->DX = pop16(c);
    c->CX = pop16(c);
    rt_ret(c, fl);
}

// ---- DSP data read and bounded write (near) -----------------------------------------------------
//
// Both wait on a status port in DX, at most 512 reads counted in CX, for bit 7
// set (the read: a byte is waiting at base+0Eh) or clear (the write: the
// buffer at base+0Ch is free). The flags are those of testing the last status,
// AF that of forming the port; a time-out sets CF. CX, DX and DS come back.
bool sb_dsp_wait(CpuContext *c, uint8_t *fl, uint8_t want_bit7, uint32_t poll_addr) {
    c->CX = 0x200;
    for (;;) {
        set_lo8(c->AX, port_in8(c->DX));
        test8(fl, lo8(c->AX), lo8(c->AX));
        if (fl[FG_SF] == want_bit7) return true;  // TEST left CF = 0
        c->CX = (uint16_t)(c->CX - 1);         // loop
        if (c->CX == 0) {
            fl[FG_CF] = 1;  // stc
            return false;
        }
        rt_poll_fl(c, fl, poll_addr);
    }
}

// Entry sequence, CX and DX saved, DX = g_sb_port with `port_add` in DL.
void sb_dsp_open(CpuContext *c, uint8_t *fl, const SbLayerCopy *k, uint8_t port_add) {
    sb_enter(c, k);
    push16(c, c->CX);
    push16(c, c->DX);
    c->DX = sb_port(c, k);
    sb_add_dl(c, fl, port_add);
}

void sb_dsp_close(CpuContext *c, uint8_t *fl) {
    c->DX = pop16(c);
    c->CX = pop16(c);
    c->DS = pop16(c);
    rt_ret(c, fl);
}

// Read: byte read, CF = 0 and AL = the byte from base+0Ah, the other flags
// those of forming the data port (SUB DL, 4); time-out, CF = 1 and AL = the
// last status. AH is kept.
void sb_read_body(CpuContext *c, const SbLayerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    sb_dsp_open(c, fl, k, 0x0E);
    if (sb_dsp_wait(c, fl, 1, recomp_image(k->at, 0x19))) {
        sb_sub_dl(c, fl, 4);
        set_lo8(c->AX, port_in8(c->DX));
        fl[FG_CF] = 0;  // clc
    }
    sb_dsp_close(c, fl);
}

// Bounded write: AL written to base+0Ch (in the low byte), CF = 0; or CF = 1
// with the buffer still busy and the byte unwritten. AH = the byte on both
// outcomes, AL = the byte or the last status.
void sb_bwrite_body(CpuContext *c, const SbLayerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    sb_dsp_open(c, fl, k, 0x0C);
    set_hi8(c->AX, lo8(c->AX));
    if (sb_dsp_wait(c, fl, 0, recomp_image(k->at, 0x1B))) {
        set_lo8(c->AX, hi8(c->AX));
        port_out8(c->DX, lo8(c->AX));
    }
    sb_dsp_close(c, fl);
}

// ---- DSP unbounded write (near) ------------------------------------------------------------
//
// Unbounded: the port is base + 0Ch as a 16-bit sum, and the byte is always
// written. The game waits for as long as the buffer reads busy; here the wait
// ends after 65536 busy reads and the byte goes out all the same, so a card
// that never frees its buffer cannot hang the program. CX is not touched.
uint32_t g_sb_write_bound_said;

void sb_uwrite_body(CpuContext *c, const SbLayerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    sb_enter(c, k);
    push16(c, c->DX);
    c->DX = add16(fl, sb_port(c, k), 0x0C, 0);
    set_hi8(c->AX, lo8(c->AX));
    uint32_t busy = 0;
    for (;;) {
        set_lo8(c->AX, port_in8(c->DX));
        test8(fl, lo8(c->AX), lo8(c->AX));
        if (cc_ns(fl)) break;
        if (++busy == SB_DSP_WRITE_BOUND) {
            sb_note_bound(&g_sb_write_bound_said, "DSP write buffer busy for 65536 reads; writing the byte anyway");
            break;
        }
        rt_poll_fl(c, fl, recomp_image(k->at, 0x17));
    }
    set_lo8(c->AX, hi8(c->AX));
    port_out8(c->DX, lo8(c->AX));
    c->DX = pop16(c);
    c->DS = pop16(c);
    rt_ret(c, fl);
}

// ---- FM register write (near, the caller's DS) ---------------------------------------------
//
// AH = register, AL = value: the register to base+8 (low byte), the value to
// base+9, each followed by a counted wait of g_sb_delay_index and
// g_sb_delay_data passes (a word of 0 counts 65536). AX, CX and DX come back;
// the flags are those of the last count-down, 1 to 0.
void sb_fm_wait(CpuContext *c, uint8_t *fl, uint16_t count, uint32_t poll_addr) {
    c->CX = count;
    for (;;) {
        c->CX = sub16(fl, c->CX, 1, 0);
        if (cc_e(fl)) return;
        rt_poll_fl(c, fl, poll_addr);
    }
}

void sb_fmwrite_body(CpuContext *c, const SbLayerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->AX);
    push16(c, c->CX);
    push16(c, c->DX);
    c->DX = sb_port(c, k);
    sb_add_dl(c, fl, 8);
    c->AX = (uint16_t)(c->AX << 8 | c->AX >> 8);  // xchg al, ah
    port_out8(c->DX, lo8(c->AX));
    sb_fm_wait(c, fl, mem_rd16(c->DS, sb_delay_index_at(k->prog->data)), recomp_image(k->at, 0x15));
    c->DX = inc16(fl, c->DX);
    set_lo8(c->AX, hi8(c->AX));
    port_out8(c->DX, lo8(c->AX));
    sb_fm_wait(c, fl, mem_rd16(c->DS, sb_delay_data_at(k->prog->data)), recomp_image(k->at, 0x23));
    c->DX = pop16(c);
    c->CX = pop16(c);
    c->AX = pop16(c);
    rt_ret(c, fl);
}

// ---- DSP reset (far) ---------------------------------------------------------------------------
//
// 01h to base+6, 255 counted passes, 00h, then up to 32 DSP reads until one
// gives AAh. Success: AX = 0, CF = 0 (ZF = PF = 1); failure: AX = 1, CF = 1
// over the flags of the last read or compare. CX and DX are not restored.
void sb_reset_body(CpuContext *c, const SbLayerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->DS);
    c->AX = sb_ds(k);
    c->DS = c->AX;
    c->DX = sb_port(c, k);
    sb_add_dl(c, fl, 6);
    set_lo8(c->AX, 0x01);
    port_out8(c->DX, lo8(c->AX));
    set_lo8(c->AX, 0xFF);
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, 0x14));
        set_lo8(c->AX, dec8(fl, lo8(c->AX)));
    } while (cc_ne(fl));
    port_out8(c->DX, lo8(c->AX));
    c->CX = 0x20;
    for (;;) {
        sb_call(c, fl, k, k->prog->read, 0x1D);
        if (cc_ae(fl)) {
            cmp8(fl, lo8(c->AX), 0xAA);
            if (cc_e(fl)) {
                c->AX = xor16(fl, c->AX, c->AX);
                break;
            }
        }
        c->CX = (uint16_t)(c->CX - 1);  // loop
        if (c->CX == 0) {
            c->AX = 1;
            fl[FG_CF] = 1;  // stc
            break;
        }
        rt_poll_fl(c, fl, recomp_image(k->at, 0x27));
    }
    c->DS = pop16(c);
    rt_retf(c, fl);
}

// ---- detection (far) -------------------------------------------------------------------------
//
// Result in AX and BX: 1 when base+0Ah echoed what went to base+6, else 4 when
// the DSP answered its identification; plus 2 when the FM timer test passed.
// Every call runs the FM test, whatever the first two checks found.
void sb_fm_reg(CpuContext *c, uint8_t *fl, const SbLayerCopy *k, uint16_t ax, uint16_t ret_delta) {
    c->AX = ax;
    sb_call(c, fl, k, k->prog->fmwrite, ret_delta);
}

void sb_detect_dsp(CpuContext *c, uint8_t *fl, const SbLayerCopy *k) {
    rt_call_far_fl(c, fl, k->prog->reset.fn, k->at.seg, k->prog->reset.off, recomp_cs(k->at), recomp_off(k->at, 0x3A));
    if (cc_b(fl)) return;
    set_lo8(c->AX, 0xE0);
    sb_call(c, fl, k, k->prog->bwrite, 0x41);
    if (cc_b(fl)) return;
    set_lo8(c->AX, 0xC6);
    sb_call(c, fl, k, k->prog->bwrite, 0x48);
    if (cc_b(fl)) return;
    sb_call(c, fl, k, k->prog->read, 0x4D);
    if (cc_b(fl)) return;
    cmp8(fl, lo8(c->AX), 0x39);
    if (cc_ne(fl)) return;
    c->BX = 4;
    push16(c, c->BX);
    sb_call(c, fl, k, k->prog->calib, 0x5A);
    c->BX = pop16(c);
}

void sb_detect_body(CpuContext *c, const SbLayerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    sb_enter(c, k);
    c->BX = xor16(fl, c->BX, c->BX);
    c->DX = sb_port(c, k);
    sb_add_dl(c, fl, 6);
    // Echo check.
    bool echo = false;
    set_lo8(c->AX, 0xC6);
    port_out8(c->DX, lo8(c->AX));
    sb_add_dl(c, fl, 4);
    set_lo8(c->AX, 0x00);
    port_out8(c->DX, lo8(c->AX));
    set_lo8(c->AX, port_in8(c->DX));
    cmp8(fl, lo8(c->AX), 0xC6);
    if (cc_e(fl)) {
        sb_sub_dl(c, fl, 4);
        set_lo8(c->AX, 0x39);
        port_out8(c->DX, lo8(c->AX));
        sb_add_dl(c, fl, 4);
        set_lo8(c->AX, 0x00);
        port_out8(c->DX, lo8(c->AX));
        set_lo8(c->AX, port_in8(c->DX));
        cmp8(fl, lo8(c->AX), 0x39);
        echo = cc_e(fl);
    }
    if (echo)
        c->BX = 1;
    else
        sb_detect_dsp(c, fl, k);
    // FM timer test.
    sb_fm_reg(c, fl, k, 0x0100, 0x61);
    sb_fm_reg(c, fl, k, 0x0460, 0x67);
    sb_fm_reg(c, fl, k, 0x0480, 0x6D);
    set_lo8(c->AX, 0x00);
    sb_call(c, fl, k, k->prog->status, 0x72);
    if (cc_ae(fl)) {
        sb_fm_reg(c, fl, k, 0x02FF, 0x7A);
        sb_fm_reg(c, fl, k, 0x0421, 0x80);
        set_lo8(c->AX, 0xC0);
        sb_call(c, fl, k, k->prog->status, 0x85);
        if (cc_ae(fl)) {
            sb_fm_reg(c, fl, k, 0x0460, 0x8D);
            sb_fm_reg(c, fl, k, 0x0480, 0x93);
            c->BX = add16(fl, c->BX, 2, 0);
        }
    }
    c->AX = c->BX;
    c->DS = pop16(c);
    rt_retf(c, fl);
}

// ---- interrupt vector set and get (near) -----------------------------------------------------
//
// BX = vector; set takes DX:AX, get returns it. The table entry is reached
// with DS = 0 and interrupts off; the caller's flags, IF included, come back.
// BX is left at 4 x the vector.
void sb_vector(CpuContext *c, bool set) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_pushf(c, fl);
    push16(c, c->DS);
    c->BX = shl16(fl, c->BX, 2);
    c->IF = 0;
    if (set) push16(c, c->AX);
    c->AX = xor16(fl, c->AX, c->AX);
    c->DS = c->AX;
    if (set) {
        c->AX = pop16(c);
        mem_wr16(c->DS, c->BX, c->AX);
        mem_wr16(c->DS, (uint16_t)(c->BX + 2), c->DX);
    } else {
        c->AX = mem_rd16(c->DS, c->BX);
        c->DX = mem_rd16(c->DS, (uint16_t)(c->BX + 2));
    }
    c->DS = pop16(c);
    sb_popf(c, fl);
    rt_ret(c, fl);
}

void sb_vset_body(CpuContext *c, const SbLayerCopy *) { sb_vector(c, true); }
void sb_vget_body(CpuContext *c, const SbLayerCopy *) { sb_vector(c, false); }

// ---- probe handlers and the calibration timer handler (interrupt handlers) -------------------------
//
// A probe handler stores its line in g_sb_irq, reads base+0Eh (which
// acknowledges the card's interrupt), sends the end of interrupt and returns.
// The IRQ 3 handler holds the tail at its entry + 0Bh; the IRQ 2, 5 and 7
// handlers load their number and jump back into it, which is a back-edge
// with its poll point at the jump (their own entry + 0Bh).
void sb_probe_handler(CpuContext *c, const SbLayerCopy *k, uint16_t irq, bool jumps) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->DS);
    push16(c, c->AX);
    push16(c, c->DX);
    c->AX = sb_ds(k);
    c->DS = c->AX;
    c->AX = irq;
    if (jumps) rt_poll_fl(c, fl, recomp_image(k->at, 0x0B));
    mem_wr16(c->DS, sb_irq_at(k->prog->data), c->AX);
    c->DX = add16(fl, sb_port(c, k), 0x0E, 0);
    set_lo8(c->AX, port_in8(c->DX));
    set_lo8(c->AX, 0x20);
    port_out8(0x20, lo8(c->AX));
    c->DX = pop16(c);
    c->AX = pop16(c);
    c->DS = pop16(c);
    rt_iret(c);
}

void sb_irq3_body(CpuContext *c, const SbLayerCopy *k) { sb_probe_handler(c, k, 3, false); }
void sb_irq2_body(CpuContext *c, const SbLayerCopy *k) { sb_probe_handler(c, k, 2, true); }
void sb_irq5_body(CpuContext *c, const SbLayerCopy *k) { sb_probe_handler(c, k, 5, true); }
void sb_irq7_body(CpuContext *c, const SbLayerCopy *k) { sb_probe_handler(c, k, 7, true); }

// The calibration's timer handler: AX of the interrupted code complemented,
// the end of interrupt sent. It does not chain: while it owns vector 08h no
// other timer handler runs.
void sb_timer_body(CpuContext *c, const SbLayerCopy *) {
    c->AX = not16(c->AX);
    push16(c, c->AX);
    set_lo8(c->AX, 0x20);
    port_out8(0x20, lo8(c->AX));
    c->AX = pop16(c);
    rt_iret(c);
}

// ---- FM write delay calibration (near, the caller's DS) ----------------------------------------
//
// Counts the passes of a loop over one period of PIT channel 0 at divisor
// 7000, with the timer handler above on vector 08h and every line but IRQ 0
// masked: the handler complements AX at each tick, and the loops watch AX.
// g_sb_delay_index = (9 n mod 65536) >> 10, g_sb_delay_data = 7 times that.
// Mask and vector come back; channel 0 is left at divisor FFFFh and IF set.
//
// The game's three waits end only on a tick. Here each also ends after 2^24
// passes without one, as if the tick had come at that pass (AX complemented
// as the handler would), so a timer that is never delivered cannot hang the
// program; the mask, rate and vector are put back as usual.
uint32_t g_sb_tick_bound_said;

// One back-edge of a tick wait: the poll point, then the bound.
void sb_tick_wait_edge(CpuContext *c, uint8_t *fl, uint32_t poll_addr, uint32_t *passes) {
    const uint16_t before = c->AX;
    rt_poll_fl(c, fl, poll_addr);
    if (c->AX != before) return;  // a tick came: the wait's own test ends it
    if (++*passes < SB_TICK_WAIT_BOUND) return;
    sb_note_bound(&g_sb_tick_bound_said, "no timer tick in 2^24 passes of the delay calibration; going on");
    c->AX = not16(c->AX);
    *passes = 0;
}

void sb_calib_body(CpuContext *c, const SbLayerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->BP);
    c->SP = sub16(fl, c->SP, 4, 0);
    c->BP = c->SP;
    c->BX = 8;
    sb_call(c, fl, k, k->prog->vget, 0x0C);
    rt_bp_wr16(c, 0, c->AX);
    rt_bp_wr16(c, 2, c->DX);
    c->IF = 0;
    set_lo8(c->AX, port_in8(0x21));
    mem_wr16(c->DS, sb_delay_index_at(k->prog->data), c->AX);
    set_lo8(c->AX, 0xFE);
    port_out8(0x21, lo8(c->AX));
    c->AX = 7000;
    sb_call(c, fl, k, k->prog->pit, 0x22);
    c->DX = recomp_cs(k->at);
    c->AX = k->prog->timer.off;
    c->BX = 8;
    sb_call(c, fl, k, k->prog->vset, 0x2D);
    c->AX = 0;
    c->CX = 0;
    c->IF = 1;
    uint32_t passes = 0;
    for (;;) {  // until the first tick
        test16(fl, c->AX, c->AX);
        if (cc_ne(fl)) break;
        sb_tick_wait_edge(c, fl, recomp_image(k->at, 0x34), &passes);
    }
    passes = 0;
    for (;;) {  // until the second: the count starts at a period boundary
        test16(fl, c->AX, c->AX);
        if (cc_e(fl)) break;
        sb_tick_wait_edge(c, fl, recomp_image(k->at, 0x38), &passes);
    }
    passes = 0;
    for (;;) {  // until the third
        c->CX = inc16(fl, c->CX);
        test16(fl, c->AX, c->AX);
        if (cc_ne(fl)) break;
        sb_tick_wait_edge(c, fl, recomp_image(k->at, 0x3E), &passes);
    }
    c->IF = 0;
    c->AX = mem_rd16(c->DS, sb_delay_index_at(k->prog->data));
    port_out8(0x21, lo8(c->AX));
    c->AX = 0xFFFF;
    sb_call(c, fl, k, k->prog->pit, 0x4C);
    c->IF = 1;
    c->BX = 8;
    c->DX = rt_bp16(c, 2);
    c->AX = rt_bp16(c, 0);
    sb_call(c, fl, k, k->prog->vset, 0x59);
    // AX = 9n (as n + 8n), >> 10; CX = 7 AX, AX = 4 AX.
    c->AX = c->CX;
    c->CX = shl16(fl, c->CX, 3);
    c->AX = add16(fl, c->AX, c->CX, 0);
    set_lo8(c->CX, 0x0A);
    c->AX = shr16(fl, c->AX, lo8(c->CX));
    mem_wr16(c->DS, sb_delay_index_at(k->prog->data), c->AX);
    c->CX = (uint16_t)(c->AX * 7);
    c->AX = (uint16_t)(c->AX * 4);
    mem_wr16(c->DS, sb_delay_data_at(k->prog->data), c->CX);
    rt_add_sp(c, fl, 4);
    c->BP = pop16(c);
    rt_ret(c, fl);
}

// ---- IRQ probe (far) -------------------------------------------------------------------------------
//
// Vectors 0Ah, 0Bh, 0Dh and 0Fh to the probe handlers, those lines unmasked
// (mask AND 53h), g_sb_irq cleared, F2h to the DSP, then at most 65536 passes
// until a handler has stored its line; mask and vectors back, AX = g_sb_irq.
// Whatever interrupt arrives on a candidate line counts as the card's.
struct SbProbeLine {
    uint8_t vector;
    int8_t slot;  // the old vector in the frame: offset at BP+slot, segment at BP+slot+2
    SbRoutine SbLayerProgram::*handler;
    uint16_t ret_get, ret_set, ret_restore;
};

const SbProbeLine kSbProbeLines[4] = {
    {0x0A, 0x02, &SbLayerProgram::irq2, 0x14, 0x25, 0xBE},
    {0x0B, 0x06, &SbLayerProgram::irq3, 0x2B, 0x3C, 0xB2},
    {0x0D, 0x0A, &SbLayerProgram::irq5, 0x42, 0x53, 0xA6},
    {0x0F, 0x0E, &SbLayerProgram::irq7, 0x59, 0x6A, 0x9A},
};

void sb_probe_body(CpuContext *c, const SbLayerCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    sb_enter(c, k);
    push16(c, c->BP);
    c->SP = sub16(fl, c->SP, 0x12, 0);
    c->BP = c->SP;
    for (const SbProbeLine &l : kSbProbeLines) {
        c->BX = l.vector;
        sb_call(c, fl, k, k->prog->vget, l.ret_get);
        rt_bp_wr16(c, l.slot, c->AX);
        rt_bp_wr16(c, l.slot + 2, c->DX);
        c->AX = (k->prog->*l.handler).off;
        c->DX = recomp_cs(k->at);
        c->BX = l.vector;
        sb_call(c, fl, k, k->prog->vset, l.ret_set);
    }
    const uint16_t irq_at = sb_irq_at(k->prog->data);
    set_lo8(c->AX, port_in8(0x21));
    mem_wr8(c->DS, k->prog->data.g_sb_pic_mask, lo8(c->AX));
    set_lo8(c->AX, and8(fl, lo8(c->AX), 0x53));
    port_out8(0x21, lo8(c->AX));
    c->AX = 0;
    mem_wr16(c->DS, irq_at, c->AX);
    set_lo8(c->AX, 0xF2);
    sb_call(c, fl, k, k->prog->uwrite, 0x7D);
    c->AX = 0;
    c->CX = 0;
    for (;;) {
        cmp16(fl, mem_rd16(c->DS, irq_at), c->AX);
        if (cc_ne(fl)) break;
        c->CX = (uint16_t)(c->CX - 1);  // loop
        if (c->CX == 0) break;
        rt_poll_fl(c, fl, recomp_image(k->at, 0x87));
    }
    set_lo8(c->AX, mem_rd8(c->DS, k->prog->data.g_sb_pic_mask));
    port_out8(0x21, lo8(c->AX));
    for (int i = 3; i >= 0; --i) {
        const SbProbeLine &l = kSbProbeLines[i];
        c->BX = l.vector;
        c->AX = rt_bp16(c, l.slot);
        c->DX = rt_bp16(c, l.slot + 2);
        sb_call(c, fl, k, k->prog->vset, l.ret_restore);
    }
    c->AX = mem_rd16(c->DS, irq_at);
    rt_add_sp(c, fl, 0x12);
    c->BP = pop16(c);
    c->DS = pop16(c);
    rt_retf(c, fl);
}

}  // namespace

// The programs' records, from the rows.
#define SB_LAYER_ROUTINE(prog, seg, o) {0x##o, f_##prog##_##seg##_##o}
#define SB_LAYER(prog, seg, o_read, o_bwrite, o_uwrite, o_vset, o_vget, o_probe, o_irq3, o_irq2, o_irq5, o_irq7,      \
                 o_detect, o_status, o_calib, o_fmwrite, o_pit, o_timer, o_reset, dgroup, pic, voice, port)           \
    static const SbLayerProgram sb_layer_##prog = {                                                                   \
        SB_LAYER_ROUTINE(prog, seg, o_read),    SB_LAYER_ROUTINE(prog, seg, o_bwrite),                                \
        SB_LAYER_ROUTINE(prog, seg, o_uwrite),  SB_LAYER_ROUTINE(prog, seg, o_vset),                                  \
        SB_LAYER_ROUTINE(prog, seg, o_vget),    SB_LAYER_ROUTINE(prog, seg, o_probe),                                 \
        SB_LAYER_ROUTINE(prog, seg, o_irq3),    SB_LAYER_ROUTINE(prog, seg, o_irq2),                                  \
        SB_LAYER_ROUTINE(prog, seg, o_irq5),    SB_LAYER_ROUTINE(prog, seg, o_irq7),                                  \
        SB_LAYER_ROUTINE(prog, seg, o_detect),  SB_LAYER_ROUTINE(prog, seg, o_status),                                \
        SB_LAYER_ROUTINE(prog, seg, o_calib),   SB_LAYER_ROUTINE(prog, seg, o_fmwrite),                               \
        SB_LAYER_ROUTINE(prog, seg, o_pit),     SB_LAYER_ROUTINE(prog, seg, o_timer),                                 \
        SB_LAYER_ROUTINE(prog, seg, o_reset),   dgroup,                                                               \
        {pic, voice, port},                                                                                           \
    };
#include "translated/sound_blaster/sb_layer.inc"
#undef SB_LAYER_ROUTINE

// The first value of each row names the routine; it picks the body.
#define SB_THUNK(body, prog, seg, off, ...) RECOMP_THUNK(SbLayerCopy, body, prog, seg, off, __VA_ARGS__)
#define SB_THUNK_read(...) SB_THUNK(sb_read_body, __VA_ARGS__)
#define SB_THUNK_bwrite(...) SB_THUNK(sb_bwrite_body, __VA_ARGS__)
#define SB_THUNK_uwrite(...) SB_THUNK(sb_uwrite_body, __VA_ARGS__)
#define SB_THUNK_vset(...) SB_THUNK(sb_vset_body, __VA_ARGS__)
#define SB_THUNK_vget(...) SB_THUNK(sb_vget_body, __VA_ARGS__)
#define SB_THUNK_probe(...) SB_THUNK(sb_probe_body, __VA_ARGS__)
#define SB_THUNK_irq3(...) SB_THUNK(sb_irq3_body, __VA_ARGS__)
#define SB_THUNK_irq2(...) SB_THUNK(sb_irq2_body, __VA_ARGS__)
#define SB_THUNK_irq5(...) SB_THUNK(sb_irq5_body, __VA_ARGS__)
#define SB_THUNK_irq7(...) SB_THUNK(sb_irq7_body, __VA_ARGS__)
#define SB_THUNK_detect(...) SB_THUNK(sb_detect_body, __VA_ARGS__)
#define SB_THUNK_status(...) SB_THUNK(sb_status_wait_body, __VA_ARGS__)
#define SB_THUNK_calib(...) SB_THUNK(sb_calib_body, __VA_ARGS__)
#define SB_THUNK_fmwrite(...) SB_THUNK(sb_fmwrite_body, __VA_ARGS__)
#define SB_THUNK_timer(...) SB_THUNK(sb_timer_body, __VA_ARGS__)
#define SB_THUNK_reset(...) SB_THUNK(sb_reset_body, __VA_ARGS__)

#define RECOMP_COPY(prog, seg, off, isr, routine, ...) SB_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/sound_blaster/sb_layer.inc"
#undef RECOMP_COPY
