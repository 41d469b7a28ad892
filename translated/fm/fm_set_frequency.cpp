// The FM driver's set-frequency routine, fm_set_frequency(voice, note, bend,
// keyon), in the small segment next to the OPL register write.
//
//   P      (bend - 2000h) >> 5 (arithmetic) x g_fm_bend_range, in 1/256
//          semitone; a bend of exactly 2000h gives 0 without reading the range
//   X      P with the note added into its high byte (8 bits, carry dropped)
//   i      (X + 8) >> 4 (arithmetic), held to 0-5FFh: 16 x semitone + sixteenth
//   F      word i mod 16 of row g_fm_note_row[i / 16] of g_fm_fnum; the block
//          g_fm_block[i / 16], one lower while F's bit 15 is clear, and where
//          that leaves the block below 0, block 0 with F halved
//   A0h + voice <- F, B0h + voice <- 4 x block | F bits 8-9, + keyon
// AX returns the B0h byte. The multiplication is the guest's run of additions
// entered by a computed jump; range words 1-12 and 8001h-800Ch reach its
// targets. The word is 0 until the driver's first reset, and a pitch bend can
// come earlier (the PC speaker's music hands bends on too): 0 counts as 1 and
// every other word as 12, as the bend-range setter would clamp them.
#define FM_THUNK_freq(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_set_frequency_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t {
    BEND_CENTRE = 0x2000,
    LAST_INDEX = 0x5FF,
    BLOCK_FLAG = 0x8000,
    ROW_WORDS = 16,
    A0_RET = 0xA8,
    B0_RET = 0xCA,
};

// The factor of the computed jump's additions: the target is entry + 3Eh -
// 2 x range in 16 bits, so only (2 x range) mod 10000h counts.
uint16_t bend_multiplier(uint16_t range) {
    const uint16_t twice = (uint16_t)(range * 2);
    if (twice >= 2 && twice <= 24) return (uint16_t)(twice / 2);
    return range == 0 ? 1 : 12;
}

}  // namespace

static void fm_set_frequency_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI);
    c->AX = sub16(fl, rt_bp16(c, 10), BEND_CENTRE, 0);
    if (!cc_e(fl)) {
        c->AX = sar16(fl, c->AX, 5);
        c->DX = c->AX;
        const uint16_t times = bend_multiplier(mem_rd16(c->DS, fm_var(p, FM_BEND_RANGE)));
        for (uint16_t n = 1; n < times; ++n) c->AX = add16(fl, c->AX, c->DX, 0);
    }
    set_hi8(c->AX, add8(fl, hi8(c->AX), lo8(rt_bp16(c, 8))));
    c->AX = add16(fl, c->AX, 8, 0);
    c->AX = sar16(fl, c->AX, 4);
    cmp16(fl, c->AX, 0);
    if (cc_l(fl)) c->AX = 0;
    cmp16(fl, c->AX, LAST_INDEX);
    if (cc_g(fl)) c->AX = LAST_INDEX;
    c->BX = shr16(fl, c->AX, 4);             // semitone
    c->CX = and16(fl, c->AX, ROW_WORDS - 1);  // sixteenth
    const uint16_t row = mem_rd8(c->DS, (uint16_t)(p.fnum + FM_NOTE_IN_OCTAVE + c->BX));
    c->DI = mem_rd16(c->DS, (uint16_t)(p.fnum + 2 * (ROW_WORDS * row + c->CX)));  // F
    uint8_t block = mem_rd8(c->DS, (uint16_t)(p.fnum + FM_BLOCKS + c->BX));
    test16(fl, c->DI, BLOCK_FLAG);
    if (cc_e(fl)) block = dec8(fl, block);
    test8(fl, block, 0x80);
    if (cc_ne(fl)) {
        block = inc8(fl, block);
        c->DI = sar16(fl, c->DI, 1);
    }
    const uint16_t voice = rt_bp16(c, 6);
    fm_write(c, fl, k, lo8((uint16_t)(0xA0 + voice)), lo8(c->DI), A0_RET);
    uint8_t b0 = or8(fl, (uint8_t)(block << 2), (uint8_t)(hi8(c->DI) & 3));
    b0 = add8(fl, b0, lo8(rt_bp16(c, 12)));
    fm_write(c, fl, k, (uint16_t)(0xB0 + voice), b0, B0_RET);
    c->AX = b0;
    rt_leave_far(c, fl, RT_SAVE_SI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
