#include "machine/crt_system.h"

#include <cstdlib>
#include <ctime>

#include "machine/bios.h"
#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/ports.h"
#include "runtime/call.h"
#include "runtime/memory.h"

CrtExecHook crt_exec_hook;
CrtGetchHook crt_getch_hook;
CrtVectorHook crt_vector_hook;

// ---- Ports and the interrupt flag ---------------------------------------------

void s_inp(CpuContext *c) {
    crt_ret16(c, port_in8(farg_word(c, 0)));
    crt_retf(c);
}

void s_outp(CpuContext *c) {
    uint8_t v = lo8(farg_word(c, 1));
    port_out8(farg_word(c, 0), v);
    crt_ret16(c, v);
    crt_retf(c);
}

// The platform poll delivers hardware interrupts only while IF is set.
void s_disable(CpuContext *c) {
    c->IF = 0;
    crt_retf(c);
}

void s_enable(CpuContext *c) {
    c->IF = 1;
    crt_retf(c);
}

// ---- Vectors ------------------------------------------------------------------

void s_getvect(CpuContext *c) {
    uint16_t at = (uint16_t)(lo8(farg_word(c, 0)) * 4);
    crt_ret32(c, (uint32_t)mem_rd16(0, (uint16_t)(at + 2)) << 16 | mem_rd16(0, at));
    crt_retf(c);
}

void s_setvect(CpuContext *c) {
    uint8_t vector = lo8(farg_word(c, 0));
    uint32_t handler = farg_ptr(c, 1);
    // The timer and keyboard vectors never become 0000:0000.
    if (!((vector == 0x08 || vector == 0x09) && handler == 0)) {
        mem_wr16(0, (uint16_t)(vector * 4), fptr_off(handler));
        mem_wr16(0, (uint16_t)(vector * 4 + 2), fptr_seg(handler));
        if (crt_vector_hook) crt_vector_hook(vector, fptr_seg(handler), fptr_off(handler));
    }
    crt_retf(c);
}

// Called from an interrupt function of the DOS compiler, whose prologue
// pushed AX, CX, DX, BX, SP, BP, SI, DI, DS, ES and pointed BP at the last:
// these lie at SS:BP, the interrupted code's IP, CS, FLAGS behind them.
enum : uint16_t {
    FRAME_ES = 0, FRAME_DS = 2, FRAME_DI = 4, FRAME_SI = 6, FRAME_BP = 8,
    FRAME_BX = 12, FRAME_DX = 14, FRAME_CX = 16, FRAME_AX = 18, FRAME_IRET = 20,
};

void s_chain_intr(CpuContext *c) {
    uint32_t target = farg_ptr(c, 0);
    uint16_t bp = c->BP, ss = c->SS;
    c->ES = mem_rd16(ss, (uint16_t)(bp + FRAME_ES));
    c->DS = mem_rd16(ss, (uint16_t)(bp + FRAME_DS));
    c->DI = mem_rd16(ss, (uint16_t)(bp + FRAME_DI));
    c->SI = mem_rd16(ss, (uint16_t)(bp + FRAME_SI));
    c->BX = mem_rd16(ss, (uint16_t)(bp + FRAME_BX));
    c->DX = mem_rd16(ss, (uint16_t)(bp + FRAME_DX));
    c->CX = mem_rd16(ss, (uint16_t)(bp + FRAME_CX));
    c->AX = mem_rd16(ss, (uint16_t)(bp + FRAME_AX));
    c->BP = mem_rd16(ss, (uint16_t)(bp + FRAME_BP));
    c->SP = (uint16_t)(bp + FRAME_IRET);  // just the interrupt return frame is left

    FarFn fn = far_lookup(fptr_seg(target), fptr_off(target));
    if (fn) {
        // The target's IRET removes the frame.
        uint16_t saved_cs = c->CS;
        c->CS = fptr_seg(target);
        rt_isr_call(c, fn);
        c->CS = saved_cs;
    } else {
        // No handler there: count the tick as a bare timer handler would.
        mem_wr32(0, BIOS_TICK_ADDR, mem_rd32(0, BIOS_TICK_ADDR) + 1);
        bios_interrupt_return(c);
    }
    // As on DOS, the handler that chained never goes on.
    if (rt_isr_depth() > 0) rt_isr_unwind(c);
    crt_retf(c);
}

// ---- Clock, keyboard, exit, exec ----------------------------------------------

void s_time(CpuContext *c) {
    uint32_t now = (uint32_t)std::time(nullptr);
    uint32_t p = farg_ptr(c, 0);
    if (p != 0) mem_wr32(fptr_seg(p), fptr_off(p), now);
    crt_ret32(c, now);
    crt_retf(c);
}

void s_getch(CpuContext *c) {
    int key = crt_getch_hook ? crt_getch_hook(c) : '\r';
    crt_ret16(c, (uint8_t)key);
    crt_retf(c);
}

void s_exit(CpuContext *c) {
    int status = farg_word(c, 0);
    if (dos_exit_hook) dos_exit_hook(status);
    std::exit(status);
}

void s_execl(CpuContext *c) {
    char path[CRT_EXEC_PATH_MAX];
    char args[CRT_EXEC_ARGS][CRT_EXEC_ARG_MAX];
    const char *argv[CRT_EXEC_ARGS + 1];
    uint32_t p = farg_ptr(c, 0);
    dos_read_cstr(fptr_seg(p), fptr_off(p), path, sizeof path);
    int argc = 0;
    for (; argc < CRT_EXEC_ARGS; ++argc) {
        uint32_t a = farg_ptr(c, 2 + 2 * argc);
        if (a == 0) break;
        dos_read_cstr(fptr_seg(a), fptr_off(a), args[argc], sizeof args[argc]);
        argv[argc] = args[argc];
    }
    argv[argc] = nullptr;
    if (crt_exec_hook) crt_exec_hook(path, argc, argv);
    crt_ret16(c, 0xFFFF);
    crt_retf(c);
}

void s_nop(CpuContext *c) { crt_retf(c); }
