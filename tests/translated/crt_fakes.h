// Recording fakes of the C-library routines that the tick and speaker routines
// call (_dos_getvect, _dos_setvect, _chain_intr, outp, _aFldiv, _aFlrem), with
// the behaviour the routines rely on. crt_fakes_register() puts them at the
// offsets that the program's own C-library list gives for those names, ahead of
// the program's registration (the first registration wins), so a copy that
// called a wrong offset would end in the missing-function report.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/bios.h"
#include "machine/ports.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/insn.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"

enum CrtFakeKind { CF_GETVECT, CF_SETVECT, CF_CHAIN, CF_OUTP, CF_LDIV, CF_LREM, CF_KINDS };

struct CrtFakeCall {
    int kind;
    CpuContext regs;      // at entry
    uint16_t stack[10];   // SS:SP upward at entry: return IP, return CS, arguments
};

constexpr int CRT_FAKE_LOG = 1024;
inline CrtFakeCall g_crt_calls[CRT_FAKE_LOG];
inline int g_crt_call_count;

inline void crt_fake_record(int kind, CpuContext *c) {
    if (g_crt_call_count < CRT_FAKE_LOG) {
        CrtFakeCall &r = g_crt_calls[g_crt_call_count];
        r.kind = kind;
        r.regs = *c;
        for (int i = 0; i < 10; ++i) r.stack[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 2 * i));
    }
    ++g_crt_call_count;
}

// Argument word i above the far return address.
inline uint16_t crt_fake_arg(const CrtFakeCall &r, int i) { return r.stack[2 + i]; }

inline int crt_fake_count(int kind) {
    int n = 0;
    for (int i = 0; i < g_crt_call_count && i < CRT_FAKE_LOG; ++i) n += g_crt_calls[i].kind == kind;
    return n;
}

inline const CrtFakeCall *crt_fake_nth(int kind, int nth) {
    for (int i = 0; i < g_crt_call_count && i < CRT_FAKE_LOG; ++i)
        if (g_crt_calls[i].kind == kind && nth-- == 0) return &g_crt_calls[i];
    return nullptr;
}

inline uint16_t crt_stack_arg(CpuContext *c, int i) { return mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i)); }

inline void crt_fake_getvect(CpuContext *c) {
    crt_fake_record(CF_GETVECT, c);
    const uint16_t at = (uint16_t)(lo8(crt_stack_arg(c, 0)) * 4);
    c->AX = mem_rd16(0, at);
    c->DX = mem_rd16(0, (uint16_t)(at + 2));
    c->SP = (uint16_t)(c->SP + 4);
}

inline void crt_fake_setvect(CpuContext *c) {
    crt_fake_record(CF_SETVECT, c);
    const uint8_t n = lo8(crt_stack_arg(c, 0));
    const uint16_t off = crt_stack_arg(c, 1), seg = crt_stack_arg(c, 2);
    if (!((n == 8 || n == 9) && off == 0 && seg == 0)) {
        mem_wr16(0, (uint16_t)(n * 4), off);
        mem_wr16(0, (uint16_t)(n * 4 + 2), seg);
    }
    c->SP = (uint16_t)(c->SP + 4);
}

inline void crt_fake_outp(CpuContext *c) {
    crt_fake_record(CF_OUTP, c);
    const uint8_t v = lo8(crt_stack_arg(c, 1));
    port_out8(crt_stack_arg(c, 0), v);
    c->AX = v;
    c->SP = (uint16_t)(c->SP + 4);
}

inline void crt_fake_long_div(CpuContext *c, int kind) {
    crt_fake_record(kind, c);
    const int64_t a = (int32_t)((uint32_t)crt_stack_arg(c, 1) << 16 | crt_stack_arg(c, 0));
    const int64_t b = (int32_t)((uint32_t)crt_stack_arg(c, 3) << 16 | crt_stack_arg(c, 2));
    const int64_t r = b == 0 ? 0 : kind == CF_LDIV ? a / b : a % b;  // truncated toward zero
    c->AX = (uint16_t)r;
    c->DX = (uint16_t)((uint64_t)r >> 16);
    c->SP = (uint16_t)(c->SP + 12);  // return address and both long arguments
}
inline void crt_fake_ldiv(CpuContext *c) { crt_fake_long_div(c, CF_LDIV); }
inline void crt_fake_lrem(CpuContext *c) { crt_fake_long_div(c, CF_LREM); }

// _chain_intr as the library has it: registers back from the interrupt
// function's frame at SS:BP, the target run as an interrupt handler (or the
// BIOS tick done here when nothing is registered there), and the calling
// handler's run ended.
inline void crt_fake_chain_intr(CpuContext *c) {
    crt_fake_record(CF_CHAIN, c);
    const uint16_t off = crt_stack_arg(c, 0), seg = crt_stack_arg(c, 1);
    const uint16_t bp = c->BP, ss = c->SS;
    c->ES = mem_rd16(ss, bp);
    c->DS = mem_rd16(ss, (uint16_t)(bp + 2));
    c->DI = mem_rd16(ss, (uint16_t)(bp + 4));
    c->SI = mem_rd16(ss, (uint16_t)(bp + 6));
    c->BX = mem_rd16(ss, (uint16_t)(bp + 12));
    c->DX = mem_rd16(ss, (uint16_t)(bp + 14));
    c->CX = mem_rd16(ss, (uint16_t)(bp + 16));
    c->AX = mem_rd16(ss, (uint16_t)(bp + 18));
    c->BP = mem_rd16(ss, (uint16_t)(bp + 8));
    c->SP = (uint16_t)(bp + 20);
    FarFn fn = far_lookup(seg, off);
    if (fn) {
        const uint16_t cs = c->CS;
        c->CS = seg;
        rt_isr_call(c, fn);
        c->CS = cs;
    } else {
        mem_wr32(0, BIOS_TICK_ADDR, mem_rd32(0, BIOS_TICK_ADDR) + 1);
        const uint16_t flags = mem_rd16(c->SS, (uint16_t)(c->SP + 4));
        c->SP = (uint16_t)(c->SP + 6);
        c->IF = (flags >> 9) & 1;
        c->DF = (flags >> 10) & 1;
    }
    if (rt_isr_depth() > 0) rt_isr_unwind(c);
    c->SP = (uint16_t)(c->SP + 4);
}

// Registers the fakes at every offset of the program's C-library list that
// names one of the six routines; returns the program's module row.
inline const ModuleInfo *crt_fakes_register(const char *program) {
    static const struct {
        const char *name;
        FarFn fn;
    } kFakes[] = {
        {"_dos_getvect", crt_fake_getvect}, {"_dos_setvect", crt_fake_setvect}, {"_chain_intr", crt_fake_chain_intr},
        {"outp", crt_fake_outp},            {"_aFldiv", crt_fake_ldiv},         {"_aFlrem", crt_fake_lrem},
    };
    g_crt_call_count = 0;
    const ModuleInfo *m = do2_module_find(program);
    if (!m) return nullptr;
    for (const ShimRef *s = m->shims; s->name; ++s)
        for (const auto &f : kFakes)
            if (std::strcmp(s->name, f.name) == 0) far_register(m->crt_seg, s->offset, f.fn, f.name);
    return m;
}

// The C-library routine that the program's list names at `offset`, or null.
inline const char *crt_name_at(const ModuleInfo *m, uint16_t offset) {
    for (const ShimRef *s = m->shims; s->name; ++s)
        if (s->offset == offset) return s->name;
    return nullptr;
}

// The BIOS timer entry at F000:FEA5, as the platform registers it.
inline void crt_fakes_register_bios_timer() {
    far_register_abs(BIOS_SEG, BIOS_INT08_OFF, bios_int08, "bios_int08", 0);
}
