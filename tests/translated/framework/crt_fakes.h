// Recording wrappers of the C-library routines that the tick and speaker
// routines call (_dos_getvect, _dos_setvect, _chain_intr, outp, _aFldiv,
// _aFlrem): each logs the call and runs the runtime's own shim.
// crt_fakes_register() puts them at the offsets that the program's own
// C-library list gives for those names, ahead of the program's registration
// (the first registration wins), so a copy that called a wrong offset would
// end in the missing-function report.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/bios.h"
#include "machine/crt_shim.h"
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

// Each records the call, then the real shim does the work (_chain_intr
// included: registers back from the interrupt function's frame at SS:BP, the
// target run as an interrupt handler or the BIOS tick counted, the calling
// handler's run ended).
template <int Kind, FarFn Shim>
void crt_fake(CpuContext *c) {
    crt_fake_record(Kind, c);
    Shim(c);
}

// Registers the fakes at every offset of the program's C-library list that
// names one of the six routines; returns the program's module row.
inline const ModuleInfo *crt_fakes_register(const char *program) {
    static const struct {
        const char *name;
        FarFn fn;
    } kFakes[] = {
        {"_dos_getvect", crt_fake<CF_GETVECT, s_getvect>}, {"_dos_setvect", crt_fake<CF_SETVECT, s_setvect>},
        {"_chain_intr", crt_fake<CF_CHAIN, s_chain_intr>},  {"outp", crt_fake<CF_OUTP, s_outp>},
        {"_aFldiv", crt_fake<CF_LDIV, s_ldiv>},            {"_aFlrem", crt_fake<CF_LREM, s_lrem>},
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
