// Test doubles and fixtures of the keyboard tests.
//
// The C-library routines the keyboard file calls are the runtime's own shims
// behind recording fakes (interrupt table, port 60h latch, port 20h, IF,
// _chain_intr); their addresses come from the program's C-library list, so a
// copy row that names the wrong offset reaches no fake and ends in the
// missing-function report.
// An IRQ 1 is delivered as the poll delivers it: the scan code latched at
// port 60h, then gh_irq(9).
#pragma once

#include <cstring>

#include "machine/ports.h"
#include "runtime/far.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "translated/keyboard/kbd_shared.h"

// Far data paragraph that the fixtures' DGROUP words hold.
constexpr uint16_t KT_FAR = 0x6000;
// The runtime's BIOS keyboard entry, vector 9 at every program start.
constexpr uint16_t KT_BIOS_SEG = 0xF000, KT_BIOS_OFF = 0xE987;

struct KtLib {
    int getvect = -1, setvect = -1, inp = -1, outp = -1, disable = -1, enable = -1, chain = -1;
    int exit = -1, bios = -1;
};
inline KtLib g_kt;

// What the exit routine saw when it was called.
struct KtExitSeen {
    int calls;
    int port_writes;  // port writes before it
    uint8_t if_flag;
    uint16_t sp;
};
inline KtExitSeen g_kt_exit;

inline const ModuleInfo *kt_module(const char *prog) {
    const ModuleInfo *m = do2_module_find(prog);
    EXPECT_NE(m, nullptr) << prog;
    return m;
}

// Offset of a C-library routine in the program's list (0xFFFF: not there).
inline uint16_t kt_crt(const char *prog, const char *name) {
    const ModuleInfo *m = kt_module(prog);
    if (!m) return 0xFFFF;
    for (const ShimRef *s = m->shims; s->name; ++s)
        if (std::strcmp(s->name, name) == 0) return s->offset;
    ADD_FAILURE() << prog << " has no " << name;
    return 0xFFFF;
}

// Name of the C-library routine at an offset of the program's list.
inline const char *kt_crt_name(const char *prog, uint16_t off) {
    const ModuleInfo *m = kt_module(prog);
    if (!m) return "";
    for (const ShimRef *s = m->shims; s->name; ++s)
        if (s->offset == off) return s->name;
    return "";
}

// The BIOS keyboard entry keeps the registers; a test may watch it.
inline void (*g_kt_bios_watch)(CpuContext *c);

inline void kt_bios(CpuContext *c) {
    g_gh_fakes[g_kt.bios].ax = c->AX;
    if (g_kt_bios_watch) g_kt_bios_watch(c);
}

inline void kt_exit(CpuContext *c) {
    ++g_kt_exit.calls;
    g_kt_exit.port_writes = g_gh_port_count;
    g_kt_exit.if_flag = c->IF;
    g_kt_exit.sp = c->SP;
}

// Registers the recording shims of the program's C-library routines that the
// keyboard file calls, the BIOS keyboard entry as an interrupt-returning fake, and,
// when exit_off is not 0xFFFF, a returning fake of the exit routine.
inline void kt_fakes(const char *prog, uint16_t exit_seg = 0, uint16_t exit_off = 0xFFFF) {
    g_kt = KtLib{};
    g_kt_exit = KtExitSeen{};
    const ModuleInfo *m = kt_module(prog);
    if (!m) return;
    const uint16_t s = m->crt_seg;
    g_kt.getvect = gh_fake_shim(s, kt_crt(prog, "_dos_getvect"), "_dos_getvect");
    g_kt.setvect = gh_fake_shim(s, kt_crt(prog, "_dos_setvect"), "_dos_setvect");
    g_kt.inp = gh_fake_shim(s, kt_crt(prog, "inp"), "inp");
    g_kt.chain = gh_fake_shim(s, kt_crt(prog, "_chain_intr"), "_chain_intr");
    // Not every program binds these three.
    for (const ShimRef *r = m->shims; r->name; ++r) {
        if (std::strcmp(r->name, "outp") == 0 && g_kt.outp < 0) g_kt.outp = gh_fake_shim(s, r->offset, "outp");
        if (std::strcmp(r->name, "_disable") == 0 && g_kt.disable < 0)
            g_kt.disable = gh_fake_shim(s, r->offset, "_disable");
        if (std::strcmp(r->name, "_enable") == 0 && g_kt.enable < 0) g_kt.enable = gh_fake_shim(s, r->offset, "_enable");
    }
    g_kt_bios_watch = nullptr;
    g_kt.bios = gh_fake((uint16_t)(KT_BIOS_SEG - GH_LOAD_SEG), KT_BIOS_OFF, "bios_int09", GH_RET_IRET, 0, -1, kt_bios);
    if (exit_off != 0xFFFF) g_kt.exit = gh_fake(exit_seg, exit_off, "exit routine", GH_RET_FAR, 0, -1, kt_exit);
}

// Interrupt table entry 9 as the runtime fills it, or any vector.
inline void kt_set_vector9(uint16_t seg, uint16_t off) {
    mem_wr16(0, 0x24, off);
    mem_wr16(0, 0x26, seg);
}

inline uint32_t kt_vector9() { return (uint32_t)mem_rd16(0, 0x26) << 16 | mem_rd16(0, 0x24); }

// The IRQ 1 delivery of the poll, for one scan code: latched at port 60h,
// then the handler that vector 9 names entered as the hardware enters it.
inline void kt_deliver(CpuContext *c, uint8_t code) {
    g_io.kbd_data = code;
    ASSERT_TRUE(gh_irq(c, 9)) << "vector 9 leads nowhere";
}

// Calls of one fake in the log, in order.
inline int kt_calls_of(int fake) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) n += g_gh_calls[i].fake == fake;
    return n;
}

// Port writes to 20h in the log.
inline int kt_eois() {
    int n = 0;
    for (int i = 0; i < g_gh_port_count && i < GH_LOG; ++i) n += g_gh_ports[i].port == 0x20 && g_gh_ports[i].value == 0x20;
    return n;
}
