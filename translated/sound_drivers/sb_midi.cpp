// The Sound Blaster MIDI driver the programs carry, and the calls into it.
//
// The driver is a code segment of its own: variables (SbMidiDriverVars) at
// its start, then its routines. Its one entry takes a function number in BX,
// sets DS = ES = its segment, clears the error word, runs the initialisation
// until one succeeds (the layer's base port and IRQ copied in, the DSP
// version asked with E1h), calls function 0 to 4 through its table of five
// near offsets, and returns the error word in AX and the result word in DX
// with every other register and the whole FLAGS word as the caller had them.
//
// The table's functions come only with the program image and have no
// translation. When the far-call table holds a function at a table target
// the entry calls it; otherwise it calls a native stand-in with the table
// function's contract. The port emulates no MIDI synthesiser behind the
// card, so the stand-in drops the bytes of functions 0 and 1, as the MPU-401
// data port drops what is written to it, and does nothing for 2 to 4. It
// must not hand the bytes to the DSP, which would take them as commands.
//
// The layer reaches the driver through two far routines (function 0 with
// three bytes in AL, DL and DH; function 1 with a buffer in CX:SI and a count
// in AX), and some programs open the driver's segment with a MIDI set-up and
// two one-byte senders, which move the whole driver 70h further on.
#include <cstdio>

#include "runtime/runner.h"
#include "translated/framework/recomp_decls.h"
#include "translated/framework/recomp_family.h"
#include "translated/sound_drivers/sd_layer.h"

namespace {

// The driver's offsets where it begins at offset 0 of its segment. Each body
// finds where its copy of the driver begins from its own entry.
enum : uint16_t {
    SBM_ENTRY = 0x23B4,
    SBM_INIT = 0x20FE,
    SBM_QUERY = 0x213E,
    SBM_WRITE = 0x2155,
    SBM_READ = 0x2177,
};

// SbMidiDriverVars, from the driver's start.
enum : uint16_t {
    SBM_TABLE = 0x08,      // 5 words: near offsets of functions 0 to 4
    SBM_INIT_FLAG = 0x18,  // byte: nonzero once an initialisation succeeded
    SBM_PORT = 0x19,       // word: the card's base port
    SBM_IRQ = 0x1B,        // word: the card's interrupt line
    SBM_VERSION = 0x1D,    // word: DSP version, major in the high byte
    SBM_ERROR = 0x1F,      // word: 1 when the DSP did not take a byte in time
    SBM_RESULT = 0x21,     // word: handed back in DX
};

constexpr uint16_t SBM_WRITE_TRIES = 0x1000;  // 4095 status reads: the count runs down from 1000h
constexpr uint32_t SBM_READ_BOUND = 65536;    // status reads before the byte read reads anyway

// One program's driver and the layer routines around it.
struct SbMidiProgram {
    uint16_t seg;  // the driver's code segment (relative)
    SdRoutine entry, init, query, write, read;
    uint16_t layer_seg;
    SdRoutine call3, block;
    const SdLayer *layer;
};

struct SbMidiCopy {
    RecompAt at;
    const SbMidiProgram *prog;
};

// Where the copy's driver begins: its entry less the routine's own offset in
// a driver that begins at 0.
inline uint16_t sbm_base(const SbMidiCopy *k, uint16_t standard_off) {
    return (uint16_t)(k->at.off - standard_off);
}

inline void sbm_near(CpuContext *c, uint8_t *fl, const SbMidiCopy *k, const SdRoutine &r, uint16_t ret_delta) {
    rt_call_near_fl(c, fl, r.fn, k->at.seg, r.off, recomp_off(k->at, ret_delta));
}

// The table function's stand-in: near return, error and result words as
// they are. BX holds 2 x the function.
void sbm_table_stand_in(CpuContext *c) { c->SP = (uint16_t)(c->SP + 2); }

// ---- entry (far) --------------------------------------------------------------------------------
void sbm_entry_body(CpuContext *c, const SbMidiCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t v = sbm_base(k, SBM_ENTRY);
    push16(c, c->DS);
    push16(c, c->ES);
    push16(c, c->AX);
    c->AX = recomp_cs(k->at);
    c->DS = c->AX;
    c->ES = c->AX;
    c->AX = pop16(c);
    rt_pushf(c, fl);
    c->DF = 0;
    mem_wr16(c->DS, (uint16_t)(v + SBM_ERROR), 0);
    bool dispatch = true;
    cmp8(fl, mem_rd8(c->DS, (uint16_t)(v + SBM_INIT_FLAG)), 0);
    if (cc_e(fl)) {
        sbm_near(c, fl, k, k->prog->init, 0x1D);
        cmp16(fl, mem_rd16(c->DS, (uint16_t)(v + SBM_ERROR)), 0);
        dispatch = cc_e(fl);
    }
    if (dispatch) {
        push16(c, c->BX);
        push16(c, c->CX);
        push16(c, c->DI);
        push16(c, c->SI);
        push16(c, c->BP);
        cmp16(fl, c->BX, 4);
        if (!cc_a(fl)) {
            c->BX = shl16(fl, c->BX, 1);
            const uint16_t target = mem_rd16(c->DS, (uint16_t)(v + SBM_TABLE + c->BX));
            const bool held = far_lookup(recomp_cs(k->at), target) != nullptr;
            rt_call_near_fl(c, fl, held ? nullptr : sbm_table_stand_in, k->at.seg, target, recomp_off(k->at, 0x34));
        }
        c->BP = pop16(c);
        c->SI = pop16(c);
        c->DI = pop16(c);
        c->CX = pop16(c);
        c->BX = pop16(c);
    }
    c->AX = mem_rd16(c->DS, (uint16_t)(v + SBM_ERROR));
    c->DX = mem_rd16(c->DS, (uint16_t)(v + SBM_RESULT));
    cpu_load_flags_word(c, pop16(c));
    rt_flags_get(c, fl);
    c->ES = pop16(c);
    c->DS = pop16(c);
    rt_retf(c, fl);
}

// ---- initialisation (near, DS = the driver) ----------------------------------------------------------
//
// Copies g_sb_port and g_sb_irq, asks the version; only when the error word
// is still 0 keeps the version and sets the init flag. Registers come back;
// the flags are those of testing the error word.
void sbm_init_body(CpuContext *c, const SbMidiCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t v = sbm_base(k, SBM_INIT);
    const SdLayer &l = *k->prog->layer;
    push16(c, c->AX);
    push16(c, c->CX);
    push16(c, c->DS);
    c->AX = rt_seg(l.dgroup);
    c->DS = c->AX;
    c->AX = mem_rd16(c->DS, l.data.g_sb_port);
    c->CX = mem_rd16(c->DS, sb_irq_at(l.data));
    c->DS = pop16(c);
    mem_wr16(c->DS, (uint16_t)(v + SBM_IRQ), c->CX);
    mem_wr16(c->DS, (uint16_t)(v + SBM_PORT), c->AX);
    sbm_near(c, fl, k, k->prog->query, 0x1A);
    cmp16(fl, mem_rd16(c->DS, (uint16_t)(v + SBM_ERROR)), 0);
    if (cc_e(fl)) {
        mem_wr16(c->DS, (uint16_t)(v + SBM_VERSION), c->AX);
        mem_wr8(c->DS, (uint16_t)(v + SBM_INIT_FLAG), 1);
    }
    c->CX = pop16(c);
    c->AX = pop16(c);
    rt_ret(c, fl);
}

// ---- DSP version query (near) --------------------------------------------------------------------
//
// E1h through the write, then two bytes through the read: AX = first << 8 |
// second. The write's carry is not looked at. DX comes back.
void sbm_query_body(CpuContext *c, const SbMidiCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t v = sbm_base(k, SBM_QUERY);
    push16(c, c->DX);
    set_lo8(c->AX, 0xE1);
    c->DX = mem_rd16(recomp_cs(k->at), (uint16_t)(v + SBM_PORT));
    set_lo8(c->DX, add8(fl, lo8(c->DX), 0x0C));
    sbm_near(c, fl, k, k->prog->write, 0x0D);
    sbm_near(c, fl, k, k->prog->read, 0x10);
    set_hi8(c->AX, lo8(c->AX));
    sbm_near(c, fl, k, k->prog->read, 0x15);
    c->DX = pop16(c);
    rt_ret(c, fl);
}

// ---- DSP byte write (near): AL to port DX (base+0Ch) -------------------------------------------------
//
// At most 4095 status reads for bit 7 clear. Written: CF = 0, the other flags
// those of the last status byte, AF that of the count. Busy on every read:
// error word 1 (through the driver's own segment), CF = 1, nothing written.
// AX, CX and DX come back.
void sbm_write_body(CpuContext *c, const SbMidiCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t v = sbm_base(k, SBM_WRITE);
    push16(c, c->CX);
    push16(c, c->AX);
    set_hi8(c->AX, lo8(c->AX));
    c->CX = SBM_WRITE_TRIES;
    for (;;) {
        c->CX = dec16(fl, c->CX);
        if (cc_e(fl)) {
            mem_wr16(recomp_cs(k->at), (uint16_t)(v + SBM_ERROR), 1);
            fl[FG_CF] = 1;  // stc
            break;
        }
        set_lo8(c->AX, port_in8(c->DX));
        test8(fl, lo8(c->AX), lo8(c->AX));
        if (cc_ns(fl)) {
            set_lo8(c->AX, hi8(c->AX));
            port_out8(c->DX, lo8(c->AX));
            break;
        }
        rt_poll_fl(c, fl, recomp_image(k->at, 0x0F));
    }
    c->AX = pop16(c);
    c->CX = pop16(c);
    rt_ret(c, fl);
}

// ---- DSP byte read (near) ----------------------------------------------------------------------------
//
// Waits for bit 7 of base+0Eh, then AL = base+0Ah, the flags those of forming
// that port (SUB DL, 4). AH and DX come back. The game waits without a bound;
// here the wait ends after 65536 status reads and the data port is read all
// the same (after E1h the emulated card has its two bytes waiting, so a
// normal run never comes near it).
uint32_t g_sbm_read_bound_said;

void sbm_read_body(CpuContext *c, const SbMidiCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t v = sbm_base(k, SBM_READ);
    push16(c, c->DX);
    c->DX = mem_rd16(recomp_cs(k->at), (uint16_t)(v + SBM_PORT));
    set_lo8(c->DX, add8(fl, lo8(c->DX), 0x0E));
    uint32_t reads = 0;
    for (;;) {
        set_lo8(c->AX, port_in8(c->DX));
        test8(fl, lo8(c->AX), lo8(c->AX));
        if (cc_s(fl)) break;
        if (++reads == SBM_READ_BOUND) {
            if (do2_first_in_run(&g_sbm_read_bound_said)) {
                std::fprintf(stderr, "do2: sound blaster midi: no DSP byte in 65536 status reads; reading anyway\n");
            }
            break;
        }
        rt_poll_fl(c, fl, recomp_image(k->at, 0x0D));
    }
    set_lo8(c->DX, sub8(fl, lo8(c->DX), 4));
    set_lo8(c->AX, port_in8(c->DX));
    c->DX = pop16(c);
    rt_ret(c, fl);
}

// ---- the layer's calls into the driver (far) ------------------------------------------------------
//
// Function 0: AL, DL, DH = the low bytes of the three argument words (AH as
// the caller left it). Function 1: SI = offset, DS = CX = segment, AX = count;
// CX, SI and DS come back. Both hand back the entry's AX and DX.
inline void sbm_call_entry(CpuContext *c, uint8_t *fl, const SbMidiCopy *k, uint16_t ret_delta) {
    const SbMidiProgram &p = *k->prog;
    rt_call_far_fl(c, fl, p.entry.fn, p.seg, p.entry.off, recomp_cs(k->at), recomp_off(k->at, ret_delta));
}

void sbm_call3_body(CpuContext *c, const SbMidiCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    c->BX = 0;
    set_lo8(c->AX, rt_bp8(c, 6));
    set_lo8(c->DX, rt_bp8(c, 8));
    set_hi8(c->DX, rt_bp8(c, 10));
    sbm_call_entry(c, fl, k, 0x14);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

void sbm_block_body(CpuContext *c, const SbMidiCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    push16(c, c->DS);
    push16(c, c->SI);
    push16(c, c->CX);
    c->SI = rt_bp16(c, 6);
    c->DS = rt_bp16(c, 8);
    c->AX = c->DS;
    c->CX = c->AX;
    c->AX = rt_bp16(c, 10);
    c->BX = 1;
    sbm_call_entry(c, fl, k, 0x18);
    c->CX = pop16(c);
    c->SI = pop16(c);
    c->DS = pop16(c);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// ---- MIDI set-up and one-byte senders at the start of the driver's segment (far) ---------------------
//
// Both open with push bp / mov bp, sp / sub sp, 0 / push si / push di; the
// SUB sets the flags.
inline void sbm_open(CpuContext *c, uint8_t *fl) { rt_enter_sub(c, fl, 0, RT_SAVE_SI_DI); }

// g_sb_port = 0220h through the caller's DS, then the detection (its answer
// unread) and the IRQ probe, whose AX is the result.
void sbm_setup_body(CpuContext *c, const SbMidiCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const SdLayer &l = *k->prog->layer;
    sbm_open(c, fl);
    mem_wr16(c->DS, l.data.g_sb_port, 0x0220);
    rt_call_far_fl(c, fl, l.detect.fn, l.seg, l.detect.off, recomp_cs(k->at), recomp_off(k->at, 0x14));
    rt_call_far_fl(c, fl, l.probe.fn, l.seg, l.probe.off, recomp_cs(k->at), recomp_off(k->at, 0x19));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// The low byte of the argument word as a block of one byte: the data-block
// call gets the count 1 and the far address SS:BP+6 of the argument itself.
void sbm_send_body(CpuContext *c, const SbMidiCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const SbMidiProgram &p = *k->prog;
    sbm_open(c, fl);
    c->AX = 1;
    push16(c, c->AX);
    c->AX = (uint16_t)(c->BP + 6);
    c->DX = c->SS;
    push16(c, c->DX);
    push16(c, c->AX);
    rt_call_far_fl(c, fl, p.block.fn, p.layer_seg, p.block.off, recomp_cs(k->at), recomp_off(k->at, 0x19));
    rt_add_sp(c, fl, 6);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// The programs' records, from the rows.
#define SBM_ROUTINE(prog, seg, o) {0x##o, f_##prog##_##seg##_##o}
#define SB_MIDI(prog, seg, o_entry, o_init, o_query, o_write, o_read, lseg, o_call3, o_block)               \
    static const SbMidiProgram sb_midi_##prog = {                                                           \
        0x##seg,                        SBM_ROUTINE(prog, seg, o_entry), SBM_ROUTINE(prog, seg, o_init),   \
        SBM_ROUTINE(prog, seg, o_query), SBM_ROUTINE(prog, seg, o_write), SBM_ROUTINE(prog, seg, o_read),   \
        0x##lseg,                       SBM_ROUTINE(prog, lseg, o_call3), SBM_ROUTINE(prog, lseg, o_block), \
        &sd_layer_##prog,                                                                                   \
    };
#define SB_MIDI_START(...)
#include "translated/sound_drivers/sb_midi.inc"
#undef SBM_ROUTINE

// The first value of each row names the routine; it picks the body.
#define SBM_THUNK(body, prog, seg, off, ...) RECOMP_THUNK(SbMidiCopy, body, prog, seg, off, __VA_ARGS__)
#define SBM_THUNK_entry(...) SBM_THUNK(sbm_entry_body, __VA_ARGS__)
#define SBM_THUNK_init(...) SBM_THUNK(sbm_init_body, __VA_ARGS__)
#define SBM_THUNK_query(...) SBM_THUNK(sbm_query_body, __VA_ARGS__)
#define SBM_THUNK_write(...) SBM_THUNK(sbm_write_body, __VA_ARGS__)
#define SBM_THUNK_read(...) SBM_THUNK(sbm_read_body, __VA_ARGS__)
#define SBM_THUNK_call3(...) SBM_THUNK(sbm_call3_body, __VA_ARGS__)
#define SBM_THUNK_block(...) SBM_THUNK(sbm_block_body, __VA_ARGS__)
#define SBM_THUNK_setup(...) SBM_THUNK(sbm_setup_body, __VA_ARGS__)
#define SBM_THUNK_send(...) SBM_THUNK(sbm_send_body, __VA_ARGS__)

#define RECOMP_COPY(prog, seg, off, isr, routine, ...) SBM_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/sound_drivers/sb_midi.inc"
#undef RECOMP_COPY
