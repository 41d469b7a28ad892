// The FM driver's operator level register write: register 40h + the slot's
// offset, key scale level in bits 7-6 and the attenuation in bits 5-0, with
// the volume of the slot's voice folded into every slot that is heard.
//
//   voice  the slot's voice from the rhythm-mode table while rhythm mode is on,
//          else from the melodic one
//   A      63 - (total level AND 3Fh), the amplitude
//   L      A unscaled for a first operator that modulates its carrier
//          (connection nonzero) and is no lone rhythm operator (rhythm mode
//          with voice above 6); else (A x volume + 40h) >> 7, 16 bits
//   value  key scale level << 6 (unmasked) | 63 - L
// Slot and voice index their tables unchecked; the writes go to the chip only.
// At return BX = slot x 14, CX = 6 and the slot is written back to its
// argument word.
#define FM_THUNK_level(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_level_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { LEVEL_RET = 0xE1, LEVEL_GROUP = 0x40, FULL_LEVEL = 0x3F, LONE_OPERATOR_ABOVE = 6 };

// The frame's locals.
enum : int { VOICE_WORD = -4, LONE_WORD = -6 };

}  // namespace

static void fm_write_level_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);

    const uint16_t rhythm_flag = fm_var(p, FM_RHYTHM_MODE);
    uint8_t rhythm = mem_rd8(c->DS, rhythm_flag);
    cmp8(fl, rhythm, 0);
    const uint16_t voices = fm_slot_table(p, rhythm ? FM_SLOT_VOICE_RHYTHM : FM_SLOT_VOICE);
    c->AX = mem_rd8(c->DS, (uint16_t)(c->SI + voices));
    rt_bp_wr16(c, VOICE_WORD, c->AX);

    fm_row_product(c, fl);
    c->BX = c->AX;
    const uint16_t row = (uint16_t)(c->BX + fm_slot_params(p));
    c->AX = mem_rd8(c->DS, (uint16_t)(row + FM_TOTAL_LEVEL));
    c->AX = and16(fl, c->AX, FULL_LEVEL);
    c->DI = sub16(fl, FULL_LEVEL, c->AX, 0);  // A

    rhythm = mem_rd8(c->DS, rhythm_flag);
    cmp8(fl, rhythm, 0);
    uint16_t lone = 0;
    if (rhythm) {
        cmp16(fl, rt_bp16(c, VOICE_WORD), LONE_OPERATOR_ABOVE);
        lone = cc_a(fl) ? 1 : 0;
    }
    rt_bp_wr16(c, LONE_WORD, lone);

    const uint8_t role = mem_rd8(c->DS, (uint16_t)(c->SI + fm_slot_table(p, FM_SLOT_OPERATOR)));
    const uint8_t connection = mem_rd8(c->DS, (uint16_t)(row + FM_CONNECTION));
    cmp8(fl, role, 0);
    bool unscaled = role == 0;
    if (unscaled) {
        cmp8(fl, connection, 0);
        unscaled = connection != 0;
    }
    if (unscaled) {
        cmp16(fl, rt_bp16(c, LONE_WORD), 0);
        unscaled = rt_bp16(c, LONE_WORD) == 0;
    }
    if (!unscaled) {
        const uint16_t volume = mem_rd8(c->DS, (uint16_t)(fm_above(p, FM_VOICE_VOLUME) + rt_bp16(c, VOICE_WORD)));
        c->AX = c->DI;
        c->AX = imul16_2(fl, c->AX, volume);
        c->AX = add16(fl, c->AX, 0x40, 0);
        c->CX = 7;
        c->DI = shr16(fl, c->AX, c->CX);  // L
    }

    c->AX = mem_rd8(c->DS, (uint16_t)(row + FM_KEY_SCALE_LEVEL));
    c->CX = 6;
    c->AX = shl16(fl, c->AX, c->CX);
    c->DX = sub16(fl, FULL_LEVEL, c->DI, 0);
    const uint16_t value = or16(fl, c->AX, c->DX);
    c->AX = mem_rd8(c->DS, (uint16_t)(c->SI + p.slot_offsets));
    c->AX = add16(fl, c->AX, LEVEL_GROUP, 0);
    fm_write(c, fl, k, c->AX, value, LEVEL_RET);
    rt_bp_wr16(c, 6, c->SI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
