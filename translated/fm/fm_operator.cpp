// The FM driver's writers of one operator slot's register groups, and the
// operator parameter dispatch.
//
// Each writer takes the slot number (0-17, unchecked) and rebuilds one
// register from the slot's row of FmSlotTables (slot_params + slot x 14),
// then writes it with one call of the OPL register write:
//   20h + offset  80h tremolo, 40h vibrato, 20h sustaining, 10h key scale rate
//                 (each for any nonzero byte), multiplier AND 0Fh
//   60h + offset  attack << 4 | decay AND 0Fh (attack unmasked: its high bits
//                 go to the unsent high byte)
//   80h + offset  sustain level << 4 | release AND 0Fh
//   C0h + voice   feedback << 1 (unmasked) | 1 when connection is 0; written
//                 only for the first operator of its voice (slot_operator 0)
//   E0h + offset  wave select AND 3 while g_fm_wave_select is nonzero, else 0
// The dispatch rewrites, after one parameter of a slot has changed, the one
// register that holds it.
#define FM_THUNK_r20(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_20_body, prog, seg, off, __VA_ARGS__)
#define FM_THUNK_r60(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_60_body, prog, seg, off, __VA_ARGS__)
#define FM_THUNK_r80(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_80_body, prog, seg, off, __VA_ARGS__)
#define FM_THUNK_c0(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_c0_body, prog, seg, off, __VA_ARGS__)
#define FM_THUNK_e0(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_e0_body, prog, seg, off, __VA_ARGS__)
#define FM_THUNK_dispatch(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_set_parameter_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

// Return offsets of each writer's call of the OPL register write.
enum : uint16_t { R20_RET = 0xBE, R60_RET = 0x4C, R80_RET = 0x4C, C0_RET = 0x66, E0_RET = 0x42 };

// The writers' frame: one reserved local word, SI and DI saved; SI = the slot.
inline void writer_enter(CpuContext *c, uint8_t *fl) {
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
}

// BX = the slot's row (AX:DX the product of MOV AX, 14 / IMUL SI).
inline void row_to_bx(CpuContext *c, uint8_t *fl, const FmProgram &p) {
    fm_row_product(c, fl);
    c->BX = add16(fl, c->AX, fm_slot_params(p), 0);
}

inline uint8_t row(const CpuContext *c, FmParam i) { return mem_rd8(c->DS, (uint16_t)(c->BX + i)); }

// AX = the slot's byte of a per-slot table, zero-extended, + group.
inline uint16_t slot_register(CpuContext *c, uint8_t *fl, const FmProgram &p, uint16_t table, uint16_t group) {
    c->AX = mem_rd8(c->DS, (uint16_t)(c->SI + fm_slot_table(p, table)));
    c->AX = add16(fl, c->AX, group, 0);
    return c->AX;
}

// The writers' end: value in DI, register from the slot's table, the call,
// then POP DI / POP SI / MOV SP, BP / POP BP / RETF.
inline void writer_finish(CpuContext *c, uint8_t *fl, const FmCopy *k, uint16_t table, uint16_t group,
                          uint16_t ret) {
    push16(c, c->DI);
    push16(c, slot_register(c, fl, k->p, table, group));
    fm_call(c, fl, k, FM_OPL_WRITE, ret);
    rt_add_sp(c, fl, 4);
}

// 60h and 80h: high parameter << 4 | low parameter AND 0Fh.
void write_rate_pair(CpuContext *c, const FmCopy *k, FmParam high, FmParam low, uint16_t group, uint16_t ret) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    writer_enter(c, fl);
    row_to_bx(c, fl, k->p);
    c->DI = shl16(fl, row(c, high), 4);
    set_lo8(c->AX, row(c, low));
    c->AX = and16(fl, c->AX, 0x0F);
    c->DI = or16(fl, c->DI, c->AX);
    writer_finish(c, fl, k, 0, group, ret);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

static void fm_write_20_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    writer_enter(c, fl);
    row_to_bx(c, fl, k->p);
    c->DI = fm_flag_bit(c, fl, row(c, FM_TREMOLO), 0x80);
    const struct {
        FmParam param;
        uint16_t bit;
    } adds[] = {{FM_VIBRATO, 0x40}, {FM_SUSTAINING, 0x20}, {FM_KEY_SCALE_RATE, 0x10}};
    for (const auto &a : adds) {
        const uint8_t v = row(c, a.param);
        cmp8(fl, v, 0);
        if (v) c->DI = add16(fl, c->DI, a.bit, 0);
    }
    set_lo8(c->AX, row(c, FM_MULTIPLIER));
    c->AX = and16(fl, c->AX, 0x0F);
    c->DI = add16(fl, c->DI, c->AX, 0);
    writer_finish(c, fl, k, 0, 0x20, R20_RET);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

static void fm_write_60_body(CpuContext *c, const FmCopy *k) {
    write_rate_pair(c, k, FM_ATTACK, FM_DECAY, 0x60, R60_RET);
}

static void fm_write_80_body(CpuContext *c, const FmCopy *k) {
    write_rate_pair(c, k, FM_SUSTAIN_LEVEL, FM_RELEASE, 0x80, R80_RET);
}

// A second operator's slot returns with AX = its nonzero slot_operator byte
// and BX, DX untouched.
static void fm_write_c0_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    writer_enter(c, fl);
    c->AX = mem_rd8(c->DS, (uint16_t)(c->SI + fm_slot_table(k->p, FM_SLOT_OPERATOR)));
    c->AX = or16(fl, c->AX, c->AX);
    if (c->AX == 0) {
        row_to_bx(c, fl, k->p);
        c->DI = shl16(fl, row(c, FM_FEEDBACK), 1);
        const uint8_t connection = row(c, FM_CONNECTION);
        cmp8(fl, connection, 0);
        c->AX = connection ? xor16(fl, c->AX, c->AX) : 1;
        c->DI = or16(fl, c->DI, c->AX);
        writer_finish(c, fl, k, FM_SLOT_VOICE, 0xC0, C0_RET);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// The whole word g_fm_wave_select is tested; with it 0 the row is not read.
static void fm_write_e0_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    writer_enter(c, fl);
    const uint16_t enabled = mem_rd16(c->DS, fm_above(k->p, FM_WAVE_SELECT));
    cmp16(fl, enabled, 0);
    if (enabled == 0) {
        c->DI = xor16(fl, c->DI, c->DI);
    } else {
        row_to_bx(c, fl, k->p);
        set_lo8(c->AX, row(c, FM_WAVE));
        c->AX = and16(fl, c->AX, 0x03);
        c->DI = c->AX;
    }
    writer_finish(c, fl, k, 0, 0xE0, E0_RET);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- operator parameter dispatch ----------------------------------------------------
//
// set_parameter(slot, index): one far call of the writer of the register that
// holds parameter `index` of the slot, the slot pushed for it. Indices 14, 15
// and 17 name no parameter: they resend register BDh from the driver's flags
// (FM_TO_BD), 16 resends register 08h; the slot is not used then. An index
// above 17 (unsigned) returns at once, with AX = the index, no poll and no
// call. The case jump polls once, at the entry + 79h.

namespace {

enum : uint16_t { DISPATCH_CASES = 18, DISPATCH_POLL = 0x79 };

struct DispatchTarget {
    FmRoutine writer;
    uint16_t ret;   // return offset of the call
    bool slot_arg;  // the slot is pushed for it
};

const DispatchTarget FM_TO_LEVEL = {FM_LEVEL, 0x28, true};
const DispatchTarget FM_TO_R20 = {FM_R20, 0x58, true};
const DispatchTarget FM_TO_C0 = {FM_C0, 0x34, true};
const DispatchTarget FM_TO_R60 = {FM_R60, 0x40, true};
const DispatchTarget FM_TO_R80 = {FM_R80, 0x4C, true};
const DispatchTarget FM_TO_E0 = {FM_E0, 0x64, true};
const DispatchTarget FM_TO_BD = {FM_BD, 0x17, false};  // the chip-wide resend of BDh
const DispatchTarget FM_TO_R08 = {FM_R08, 0x1F, false};

const DispatchTarget kDispatch[DISPATCH_CASES] = {
    FM_TO_LEVEL,  // FM_KEY_SCALE_LEVEL
    FM_TO_R20,    // FM_MULTIPLIER
    FM_TO_C0,     // FM_FEEDBACK
    FM_TO_R60,    // FM_ATTACK
    FM_TO_R80,    // FM_SUSTAIN_LEVEL
    FM_TO_R20,    // FM_SUSTAINING
    FM_TO_R60,    // FM_DECAY
    FM_TO_R80,    // FM_RELEASE
    FM_TO_LEVEL,  // FM_TOTAL_LEVEL
    FM_TO_R20,    // FM_TREMOLO
    FM_TO_R20,    // FM_VIBRATO
    FM_TO_R20,    // FM_KEY_SCALE_RATE
    FM_TO_C0,     // FM_CONNECTION
    FM_TO_E0,     // FM_WAVE
    FM_TO_BD,     // 14
    FM_TO_BD,     // 15
    FM_TO_R08,    // 16
    FM_TO_BD,     // 17
};

}  // namespace

static void fm_set_parameter_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->AX = rt_bp16(c, 8);
    cmp16(fl, c->AX, DISPATCH_CASES - 1);
    if (!cc_a(fl)) {
        rt_poll_fl(c, fl, recomp_image(k->at, DISPATCH_POLL));
        const DispatchTarget &t = kDispatch[c->AX];
        if (t.slot_arg) push16(c, c->SI);
        fm_call(c, fl, k, t.writer, t.ret);
        if (t.slot_arg) rt_add_sp(c, fl, 2);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
