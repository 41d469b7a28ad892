// The FM driver's operator slot routines: the slot parameter store, the slot
// register refresh, the slot defaults and the single slot parameter change.
//
// A slot's row of FmSlotTables holds its 13 operator parameters and its wave
// select (FmParam). The store fills a whole row from 13 parameter words and a
// wave select and has the refresh rewrite every register of the slot; the
// defaults widen a row of 13 bytes into words for the store; the change
// stores one byte and has the dispatch rewrite the one register that holds it.
// The slot register refresh (not the voice-frequency refresh of the pitch
// routines) makes no write of its own: it calls the writers of BDh, 08h, 40h,
// C0h, 60h, 80h, 20h and E0h in that order.
#define FM_THUNK_store(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_store_slot_body, prog, seg, off, __VA_ARGS__)
#define FM_THUNK_refresh(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_refresh_slot_body, prog, seg, off, __VA_ARGS__)
#define FM_THUNK_defaults(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_slot_defaults_body, prog, seg, off, __VA_ARGS__)
#define FM_THUNK_change(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_change_slot_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { FM_PARAMS = 13 };

}  // namespace

// ---- slot parameter store ------------------------------------------------------------
//
// store_slot(slot, const int far *params, wave): row bytes 0-12 = the low
// bytes of the 13 words (the source offset advances in its argument word,
// wrapping in its segment), byte 13 = wave AND 3 (masked in its argument word).
// The row pointer is a far pointer DS:row in the frame; each pass polls at
// the entry + 48h. Then one refresh of the slot.

namespace {

enum : uint16_t { STORE_POLL = 0x48, STORE_RET = 0x60 };
enum : int { ROW_OFF = -8, ROW_SEG = -6 };

}  // namespace

static void fm_store_slot_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->DI = xor16(fl, c->DI, c->DI);
    fm_row_product(c, fl);
    c->AX = add16(fl, c->AX, fm_slot_params(k->p), 0);
    rt_bp_wr16(c, ROW_OFF, c->AX);
    rt_bp_wr16(c, ROW_SEG, c->DS);
    for (;;) {
        cmp16(fl, c->DI, FM_PARAMS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, STORE_POLL));
        c->BX = rt_bp16(c, 8);
        c->ES = rt_bp16(c, 10);
        rt_bp_wr16(c, 8, add16(fl, rt_bp16(c, 8), 2, 0));
        c->AX = mem_rd16(c->ES, c->BX);
        c->BX = rt_bp16(c, ROW_OFF);
        c->ES = rt_bp16(c, ROW_SEG);
        rt_bp_wr16(c, ROW_OFF, add16(fl, rt_bp16(c, ROW_OFF), 1, 0));
        mem_wr8(c->ES, c->BX, lo8(c->AX));
        c->DI = inc16(fl, c->DI);
    }
    rt_bp_wr16(c, 12, and16(fl, rt_bp16(c, 12), 3));
    c->AX = rt_bp16(c, 12);
    c->BX = rt_bp16(c, ROW_OFF);
    c->ES = rt_bp16(c, ROW_SEG);
    mem_wr8(c->ES, c->BX, lo8(c->AX));
    push16(c, c->SI);
    fm_call(c, fl, k, FM_REFRESH, STORE_RET);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- slot register refresh ----------------------------------------------------------
//
// refresh_slot(slot): the eight writers, the slot pushed afresh for each of
// the six slot writers. Straight-line, no poll: 8 register writes for a first
// operator, 7 (no C0h) for a second.

namespace {

struct RefreshCall {
    FmRoutine writer;
    uint16_t ret;
};

const RefreshCall kRefresh[] = {
    {FM_LEVEL, 0x1C}, {FM_C0, 0x25}, {FM_R60, 0x2E}, {FM_R80, 0x37}, {FM_R20, 0x40}, {FM_E0, 0x49},
};

}  // namespace

static void fm_refresh_slot_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    fm_call(c, fl, k, FM_BD, 0x11);
    fm_call(c, fl, k, FM_R08, 0x16);
    bool first = true;
    for (const RefreshCall &r : kRefresh) {
        if (!first) rt_add_sp(c, fl, 2);
        first = false;
        push16(c, c->SI);
        fm_call(c, fl, k, r.writer, r.ret);
    }
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- slot defaults ----------------------------------------------------------------
//
// slot_defaults(slot, const char far *bytes, wave): the 13 bytes widened to
// words (high byte 0) in a work array at BP-1Ch (written through DS, handed
// on as SS:BP-1Ch, so SS must equal DS, as it does in every program), then
// one call of the store. The source offset advances in its argument word and
// wraps in its segment; each pass polls at the entry + 32h.

namespace {

enum : uint16_t { DEFAULTS_POLL = 0x32, DEFAULTS_RET = 0x47 };
enum : int { WORK_ARRAY = -0x1C };

}  // namespace

static void fm_slot_defaults_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0x1E, RT_SAVE_SI_DI);
    c->DI = xor16(fl, c->DI, c->DI);
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, DEFAULTS_POLL));
        c->BX = rt_bp16(c, 8);
        c->ES = rt_bp16(c, 10);
        rt_bp_wr16(c, 8, add16(fl, rt_bp16(c, 8), 1, 0));
        c->AX = mem_rd8(c->ES, c->BX);
        c->DX = shl16(fl, c->DI, 1);
        c->BX = add16(fl, (uint16_t)(c->BP + WORK_ARRAY), c->DX, 0);
        mem_wr16(c->DS, c->BX, c->AX);
        c->DI = inc16(fl, c->DI);
        cmp16(fl, c->DI, FM_PARAMS);
    } while (cc_l(fl));
    push16(c, rt_bp16(c, 12));
    c->AX = (uint16_t)(c->BP + WORK_ARRAY);
    c->DX = c->SS;
    push16(c, c->DX);
    push16(c, c->AX);
    push16(c, rt_bp16(c, 6));
    fm_call(c, fl, k, FM_STORE, DEFAULTS_RET);
    rt_add_sp(c, fl, 8);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- single slot parameter change --------------------------------------------------
//
// change_slot(slot, index, value): the value's low byte, unmasked, at
// slot_params + slot x 14 + index (16-bit sum, unchecked), then the dispatch
// for slot and index. No caller in any program; registered like every
// routine. The argument words come back unchanged.

namespace {

enum : uint16_t { CHANGE_RET = 0x2D };
enum : int { VALUE_WORD = -2 };

}  // namespace

static void fm_change_slot_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->DI = rt_bp16(c, 8);
    c->AX = rt_bp16(c, 10);
    rt_bp_wr16(c, VALUE_WORD, c->AX);
    fm_row_product(c, fl);
    c->BX = add16(fl, c->AX, fm_slot_params(k->p), 0);
    c->BX = add16(fl, c->BX, c->DI, 0);
    c->AX = rt_bp16(c, VALUE_WORD);
    mem_wr8(c->DS, c->BX, lo8(c->AX));
    push16(c, c->DI);
    push16(c, c->SI);
    fm_call(c, fl, k, FM_DISPATCH, CHANGE_RET);
    rt_add_sp(c, fl, 4);
    rt_bp_wr16(c, 6, c->SI);
    rt_bp_wr16(c, 8, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
