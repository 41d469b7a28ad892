// Helpers of the driver-call tests: a recording driver for the voice driver
// paragraphs and the start of a run for the MIDI driver on the real port
// layer (the Sound Blaster layer tests' port, call and poll logs).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runtime/far.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/sound_blaster/sb_fixture.h"
#include "tests/translated/sound_drivers/sb_midi_rows.h"
#include "tests/translated/sound_drivers/voice_rows.h"

namespace sdt {

// Registers and flags a caller hands a routine, each distinct, so that
// whatever does not come back shows.
inline CpuContext caller_regs(CpuContext c, uint16_t bx) {
    c.AX = 0x1111;
    c.BX = bx;
    c.CX = 0x3333;
    c.DX = 0x4444;
    c.SI = 0x5555;
    c.DI = 0x6666;
    c.BP = 0x7777;
    c.ES = 0x2468;
    c.CF = 1;
    c.ZF = 0;
    c.SF = 1;
    c.OF = 1;
    c.PF = 0;
    c.AF = 1;
    c.DF = 1;
    c.IF = 1;
    return c;
}

// ---- the recording driver -----------------------------------------------------------------------
//
// Stands at offset 0 of a driver paragraph: notes the registers and the two
// words of the return address, answers AX = A000h + BX, clears CF and
// returns far, as the real drivers do.
struct DriverCall {
    CpuContext regs;
    uint16_t ret_off, ret_seg;
};

inline DriverCall g_driver_calls[16];
inline int g_driver_call_count;

inline uint16_t driver_answer(uint16_t bx) { return (uint16_t)(0xA000 + bx); }

inline void recording_driver(CpuContext *c) {
    if (g_driver_call_count < 16)
        g_driver_calls[g_driver_call_count] =
            DriverCall{*c, mem_rd16(c->SS, c->SP), mem_rd16(c->SS, (uint16_t)(c->SP + 2))};
    ++g_driver_call_count;
    c->AX = driver_answer(c->BX);
    c->CF = 0;
    c->SP = (uint16_t)(c->SP + 4);
}

inline const VoiceRow &voice_row(const char *prog, uint16_t off) {
    for (const VoiceRow &r : kVoiceRows)
        if (std::strcmp(r.prog, prog) == 0 && r.off == off) return r;
    ADD_FAILURE() << "no voice row " << prog << " " << off;
    return kVoiceRows[0];
}

// ---- MIDI driver runs ---------------------------------------------------------------------------

inline const MidiRow &midi_row(const char *prog) {
    for (const MidiRow &r : kMidiRows)
        if (std::strcmp(r.prog, prog) == 0) return r;
    ADD_FAILURE() << "no MIDI row " << prog;
    return kMidiRows[0];
}

inline uint16_t drv_seg(const MidiRow &m) { return rt_seg(m.seg); }
inline uint16_t var16(const MidiRow &m, uint16_t off) { return mem_rd16(drv_seg(m), off); }
inline void set_var16(const MidiRow &m, uint16_t off, uint16_t v) { mem_wr16(drv_seg(m), off, v); }
inline uint16_t layout_shift(const MidiRow &m) { return m.layout == PROLOGUE ? 0x70 : 0; }

// A table target where the far-call table holds nothing, in the driver's
// space between its byte read and its entry.
inline uint16_t free_target(const MidiRow &m, int function) {
    return (uint16_t)(0x2200 + layout_shift(m) + 0x10 * function);
}

// The driver's table pointing at free targets; its flag, copied port, IRQ
// and version, error and result word as its image holds them before the
// first call: 0.
inline void midi_vars_fresh(const MidiRow &m) {
    for (int f = 0; f < 5; ++f) set_var16(m, (uint16_t)(m.vars[V_TABLE] + 2 * f), free_target(m, f));
    for (uint16_t at = m.vars[V_FLAG]; at < m.vars[V_RESULT] + 2; ++at) mem_wr8(drv_seg(m), at, 0);
}

// Fresh machine for `m`'s program: `fakes` registers recording fakes before
// the program (so one at the entry's address wins), then the program; the
// DSP as after start-up, the port, call and poll logs of the layer tests,
// g_sb_port = base and g_sb_irq = irq, the driver's variables as
// midi_vars_fresh leaves them. DS = DGROUP.
inline void midi_start(CpuContext *c, const MidiRow &m, uint16_t base = 0x220, uint16_t irq = 7,
                       void (*fakes)() = nullptr) {
    gh_reset(c);
    if (fakes) fakes();
    gh_register(m.prog);
    g_io.trace = sbt::trace_ports;
    g_dsp = DspState{};
    sbt::clear_port_log();
    sbt::g_call_count = 0;
    rt_call_hook = sbt::note_call;
    rt_poll_fn = sbt::count_poll;
    sbt::g_poll_addrs = 0;
    sbt::g_polls_total = 0;
    sbt::g_every_point = false;
    sbt::g_poll_action = nullptr;
    c->DS = rt_seg(m.dgroup);
    mem_wr16(c->DS, m.port, base);
    mem_wr16(c->DS, m.irq, irq);
    midi_vars_fresh(m);
}

// The near calls made to `off` in the driver's segment, from the call log.
inline int near_calls_to(const MidiRow &m, uint16_t off) {
    int n = 0;
    for (int i = 0; i < sbt::g_call_count && i < sbt::LOG; ++i)
        if (sbt::g_calls[i].kind == 0 && sbt::g_calls[i].seg == m.seg && sbt::g_calls[i].off == off) ++n;
    return n;
}

}  // namespace sdt
