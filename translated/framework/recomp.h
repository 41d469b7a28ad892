// The contract between translated code and the runtime. Every translated
// function includes this header and keeps these rules:
//
// - A translated function is `void f_<prog>_<SSSS>_<OOOO>(CpuContext *c)`:
//   the program's name and its entry address in the load image, segment
//   relative to the load segment, four upper-case hex digits each. It returns
//   nothing natively; its results are the registers, flags and guest memory it
//   leaves. Registers live in `c` (c->AX, lo8(c->AX), set_lo8(c->AX, v), ...).
// - Segment constants are relative: the absolute segment is rt_seg(K), i.e.
//   (g_load_seg + K) & FFFFh. Segments the program loads or computes (DS, ES,
//   far pointers in memory) are absolute already.
// - Guest memory only through the memory rule (mem_rd8/mem_wr8/... or the
//   instruction routines rd16/wr16/wr8).
// - The flag group may be kept in a local `uint8_t fl[6]` (CF ZF SF OF PF AF)
//   between instructions; it is written to the context before every call,
//   software interrupt, poll and return and read back after calls and
//   interrupts. The *_fl helpers below do exactly that; code that works on
//   cpu_flags(c) directly may pass it as `fl`.
// - Every CALL goes through rt_call_near / rt_call_far / rt_call_far_ptr with
//   the exact return address the guest pushes; a body is never called
//   natively. The callee removes its return address: rt_ret, rt_retf, rt_iret.
// - Poll points sit exactly where the routine has its backward jumps and switch
//   dispatches, with the image-linear address of the jump instruction.
// - Switch: poll point, then a native `switch` on the index over the targets
//   of the table; `default:` calls rt_switch_fault. Computed jump: a native
//   `switch` on the target offset; `default:` calls rt_computed_jmp_fault.
// - Locals are trivially destructible (calls and polls can long-jump), and a
//   local changed after a setjmp and read after the jump is volatile.
#pragma once

#include <cstdint>

#include "runtime/call.h"
#include "runtime/cpu.h"
#include "runtime/far.h"
#include "runtime/insn.h"
#include "runtime/memory.h"

// Services of other areas that translated code reaches (defined there).
void rt_interrupt(CpuContext *c, uint8_t number);  // INT n: works on registers and flags
uint8_t port_in8(uint16_t port);                    // IN AL, DX / IN AL, imm
void port_out8(uint16_t port, uint8_t value);       // OUT DX, AL / OUT imm, AL
void port_out16(uint16_t port, uint16_t value);     // OUT DX, AX

// Fault codes of rt_fault and of the jump to the trap.
enum : int {
    RT_FAULT_DIVIDE = 2,        // labels "div8", "idiv8", "div16", "idiv16"
    RT_FAULT_UNTRANSLATED = 3,  // label "untranslated"
    RT_FAULT_JUMP = 4,          // labels "switch", "computed jmp"
    RT_FAULT_MISSING = 6,       // missing-function report (trap value only)
};

// ---- flag group ------------------------------------------------------------

inline void rt_flags_put(CpuContext *c, const uint8_t *fl) {
    uint8_t *g = cpu_flags(c);
    for (int i = 0; i < 6; ++i) g[i] = fl[i];
}

inline void rt_flags_get(const CpuContext *c, uint8_t *fl) {
    const uint8_t *g = cpu_flags(c);
    for (int i = 0; i < 6; ++i) fl[i] = g[i];
}

// ---- calls, interrupts and polls with the local flag group ----------------

inline void rt_call_near_fl(CpuContext *c, uint8_t *fl, FarFn fn, uint16_t rel_seg, uint16_t off,
                            uint16_t ret_off) {
    rt_flags_put(c, fl);
    rt_call_near(c, fn, rel_seg, off, ret_off);
    rt_flags_get(c, fl);
}

inline void rt_call_far_fl(CpuContext *c, uint8_t *fl, FarFn fn, uint16_t rel_seg, uint16_t off,
                           uint16_t ret_seg, uint16_t ret_off) {
    rt_flags_put(c, fl);
    rt_call_far(c, fn, rel_seg, off, ret_seg, ret_off);
    rt_flags_get(c, fl);
}

inline void rt_call_far_ptr_fl(CpuContext *c, uint8_t *fl, uint16_t abs_seg, uint16_t off, uint16_t ret_seg,
                               uint16_t ret_off) {
    rt_flags_put(c, fl);
    rt_call_far_ptr(c, abs_seg, off, ret_seg, ret_off);
    rt_flags_get(c, fl);
}

inline void rt_interrupt_fl(CpuContext *c, uint8_t *fl, uint8_t number) {
    rt_flags_put(c, fl);
    rt_interrupt(c, number);
    rt_flags_get(c, fl);
}

// A poll point: the countdown as rt_poll_point, with the flag group in the
// context whenever the host poll runs (it may run guest interrupt handlers on
// this context). The fast path touches only the countdown.
inline void rt_poll_fl(CpuContext *c, uint8_t *fl, uint32_t image_addr) {
    int32_t n = rt_poll_countdown;
    rt_poll_countdown = n - 1;
    if (n <= 1) {
        rt_flags_put(c, fl);
        rt_poll_slow(c, image_addr);
        rt_flags_get(c, fl);
    }
}

// The back-edge of a wait loop whose passes only read plain guest memory and
// change nothing (a flag byte that an interrupt handler clears). Between two
// host polls nothing can change what such a pass reads: interrupt handlers
// run only inside the poll, and no other thread writes guest memory. So the
// passes up to the next poll would all take the back-edge again; they are
// skipped by moving the countdown to its last pass, and the poll comes at
// the same pass count, with the same flags and registers, as before.
//
// rt_poll_fl_wait_if is the poll point of a loop that is such a wait only
// while what it has just seen says so (`steady`: the passes up to the next
// poll would change nothing and stay in the loop); otherwise it counts down
// as a plain poll point does.
inline void rt_poll_fl_wait_if(CpuContext *c, uint8_t *fl, uint32_t image_addr, bool steady) {
    if (steady && rt_poll_countdown > 1) rt_poll_countdown = 1;
    rt_poll_fl(c, fl, image_addr);
}

inline void rt_poll_fl_wait(CpuContext *c, uint8_t *fl, uint32_t image_addr) {
    rt_poll_fl_wait_if(c, fl, image_addr, true);
}

// ---- returns ----------------------------------------------------------------

// RET n: the flag group goes to the context, SP drops the return offset and n.
inline void rt_ret(CpuContext *c, const uint8_t *fl, uint16_t n = 0) {
    rt_flags_put(c, fl);
    c->SP = (uint16_t)(c->SP + 2 + n);
}

// RETF n.
inline void rt_retf(CpuContext *c, const uint8_t *fl, uint16_t n = 0) {
    rt_flags_put(c, fl);
    c->SP = (uint16_t)(c->SP + 4 + n);
}

// ---- the compiler's frames ------------------------------------------------------
//
// A routine of the game's C code opens its frame with
//     push bp / mov bp, sp / [sub sp, locals] / [push si] [push di]
// and closes it with
//     [pop di] [pop si] / [mov sp, bp] / pop bp / ret or retf [n]
// The saved registers are named by the order of their pushes; the pops run in
// the reverse order. SUB SP sets the flags as a subtraction does; a frame
// without locals has no SUB and leaves the flags alone.
enum RtSaves : unsigned {
    RT_SAVE_NONE = 0,   // no register saved
    RT_SAVE_SI = 1,     // push si
    RT_SAVE_DI = 2,     // push di
    RT_SAVE_SI_DI = 3,  // push si / push di
    RT_SAVE_DI_SI = 4,  // push di / push si
};

// Whether the epilogue has MOV SP, BP before POP BP.
enum RtSpReset : bool { RT_KEEP_SP = false, RT_RESET_SP = true };

// The pushes of the saved registers, in their order.
inline void rt_enter_saves(CpuContext *c, unsigned saves) {
    switch (saves) {
    case RT_SAVE_SI: push16(c, c->SI); break;
    case RT_SAVE_DI: push16(c, c->DI); break;
    case RT_SAVE_SI_DI: push16(c, c->SI); push16(c, c->DI); break;
    case RT_SAVE_DI_SI: push16(c, c->DI); push16(c, c->SI); break;
    default: break;
    }
}

inline void rt_enter(CpuContext *c, uint8_t *fl, uint16_t locals, unsigned saves) {
    push16(c, c->BP);
    c->BP = c->SP;
    if (locals) c->SP = sub16(fl, c->SP, locals, 0);
    rt_enter_saves(c, saves);
}

// The frame whose SUB SP stands even without locals: some routines open with
// SUB SP, 0, and the flags take that subtraction (CF, OF and AF 0, ZF SF PF of
// SP).
inline void rt_enter_sub(CpuContext *c, uint8_t *fl, uint16_t locals, unsigned saves) {
    push16(c, c->BP);
    c->BP = c->SP;
    c->SP = sub16(fl, c->SP, locals, 0);
    rt_enter_saves(c, saves);
}

// The epilogue up to and including POP BP; the return follows.
inline void rt_leave_frame(CpuContext *c, unsigned saves, RtSpReset reset_sp) {
    switch (saves) {
    case RT_SAVE_SI: c->SI = pop16(c); break;
    case RT_SAVE_DI: c->DI = pop16(c); break;
    case RT_SAVE_SI_DI: c->DI = pop16(c); c->SI = pop16(c); break;
    case RT_SAVE_DI_SI: c->SI = pop16(c); c->DI = pop16(c); break;
    default: break;
    }
    if (reset_sp) c->SP = c->BP;
    c->BP = pop16(c);
}

// The whole epilogue with RETF n.
inline void rt_leave_far(CpuContext *c, const uint8_t *fl, unsigned saves, RtSpReset reset_sp, uint16_t n = 0) {
    rt_leave_frame(c, saves, reset_sp);
    rt_retf(c, fl, n);
}

// The whole epilogue with RET n.
inline void rt_leave_near(CpuContext *c, const uint8_t *fl, unsigned saves, RtSpReset reset_sp, uint16_t n = 0) {
    rt_leave_frame(c, saves, reset_sp);
    rt_ret(c, fl, n);
}

// Arguments and locals: the word or byte at SS:[BP + disp]; disp is negative
// for locals (BP-2 is the first local word) and from +6 for the arguments of
// a far routine (+4 for a near one). The offset wraps inside the segment.
inline uint16_t rt_bp16(const CpuContext *c, int disp) { return mem_rd16(c->SS, (uint16_t)(c->BP + disp)); }
inline uint8_t rt_bp8(const CpuContext *c, int disp) { return mem_rd8(c->SS, (uint16_t)(c->BP + disp)); }
inline uint32_t rt_bp32(const CpuContext *c, int disp) { return mem_rd32(c->SS, (uint16_t)(c->BP + disp)); }
inline void rt_bp_wr16(const CpuContext *c, int disp, uint16_t v) { mem_wr16(c->SS, (uint16_t)(c->BP + disp), v); }
inline void rt_bp_wr8(const CpuContext *c, int disp, uint8_t v) { mem_wr8(c->SS, (uint16_t)(c->BP + disp), v); }
inline void rt_bp_wr32(const CpuContext *c, int disp, uint32_t v) { mem_wr32(c->SS, (uint16_t)(c->BP + disp), v); }

// ADD SP, n after a call removes its arguments and sets the flags of the addition.
inline void rt_add_sp(CpuContext *c, uint8_t *fl, uint16_t n) { c->SP = add16(fl, c->SP, n, 0); }

// IRET: the FLAGS word of the frame's third word loads all eight flag bytes.
inline void rt_iret(CpuContext *c) {
    cpu_load_flags_word(c, mem_rd16(c->SS, (uint16_t)(c->SP + 4)));
    c->SP = (uint16_t)(c->SP + 6);
}

// The C compiler's interrupt-function frame. Prologue: AX, CX, DX, BX, SP
// (its value before that push), BP, SI, DI, DS, ES pushed, BP pointing at the
// saved ES. Epilogue: SP = BP, the ten words back (the saved SP word popped
// into AX and overwritten by the next pop), then IRET loads the flags.
inline void rt_isr_frame_push(CpuContext *c) {
    push16(c, c->AX);
    push16(c, c->CX);
    push16(c, c->DX);
    push16(c, c->BX);
    uint16_t sp = c->SP;
    push16(c, sp);
    push16(c, c->BP);
    push16(c, c->SI);
    push16(c, c->DI);
    push16(c, c->DS);
    push16(c, c->ES);
    c->BP = c->SP;
}

inline void rt_isr_frame_pop_iret(CpuContext *c) {
    c->SP = c->BP;
    c->ES = pop16(c);
    c->DS = pop16(c);
    c->DI = pop16(c);
    c->SI = pop16(c);
    c->BP = pop16(c);
    c->AX = pop16(c);
    c->BX = pop16(c);
    c->DX = pop16(c);
    c->CX = pop16(c);
    c->AX = pop16(c);
    rt_iret(c);
}

// PUSHF: the FLAGS word built from the flag bytes, bit 1 set.
inline void rt_pushf(CpuContext *c, const uint8_t *fl) {
    rt_flags_put(c, fl);
    push16(c, cpu_flags_word(c));
}

// POPF: all eight flag bytes from the word on the stack, the flag group too.
inline void rt_popf(CpuContext *c, uint8_t *fl) {
    cpu_load_flags_word(c, pop16(c));
    rt_flags_get(c, fl);
}

// ---- faults -------------------------------------------------------------------

// The body of a stub that stands for code without a translation.
[[noreturn]] inline void rt_untranslated(CpuContext *c, uint32_t image_addr) {
    rt_fault(c, RT_FAULT_UNTRANSLATED, image_addr, "untranslated");
}

// A switch index beyond the jump table.
[[noreturn]] inline void rt_switch_fault(CpuContext *c, uint32_t image_addr) {
    rt_fault(c, RT_FAULT_JUMP, image_addr, "switch");
}

// A computed jump to an offset that is not one of the translated targets.
[[noreturn]] inline void rt_computed_jmp_fault(CpuContext *c, uint32_t image_addr) {
    rt_fault(c, RT_FAULT_JUMP, image_addr, "computed jmp");
}
