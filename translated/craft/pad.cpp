// The printer-port pad reader: selects the direction group (data 0FEh) and
// the button group (0FDh) on port 378h, reads the status port 379h after
// each, and turns bits 4 to 7 of status XOR 70h into the eight input flags
// of the craft record. The third button is an edge latch: set only when it
// held 0, cleared when the button is up. No program calls the reader; it
// is registered so that a far call to its address is answered.
#include "translated/craft/craft.h"
#include "translated/framework/recomp_family.h"

namespace {

struct PadCopy {
    RecompAt at;
    uint16_t pad_word, crt_seg, outp, inp, up;
};

constexpr uint16_t PAD_DATA = 0x378, PAD_STATUS = 0x379;
constexpr uint16_t PAD_DIRECTIONS = 0xFE, PAD_BUTTONS = 0xFD;
constexpr uint16_t PAD_INVERT = 0x70;
// Return offsets of the four library calls.
constexpr uint16_t PAD_RET_OUTP1 = 0x16, PAD_RET_INP1 = 0x22, PAD_RET_OUTP2 = 0xC7, PAD_RET_INP2 = 0xD3;

// `flag` (relative to `up`) <- 1 when SI AND mask is nonzero, else 0.
void pad_flag(CpuContext *c, uint8_t *fl, const PadCopy *k, uint16_t mask, uint16_t flag) {
    c->AX = and16(fl, c->SI, mask);
    c->ES = mem_rd16(c->DS, k->pad_word);
    mem_wr8(c->ES, (uint16_t)(k->up + flag), c->AX ? 1 : 0);
}

uint16_t pad_read(CpuContext *c, uint8_t *fl, const PadCopy *k, uint16_t select, uint16_t ret_outp,
                  uint16_t ret_inp) {
    push16(c, select);
    push16(c, PAD_DATA);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->outp, recomp_cs(k->at), recomp_off(k->at, ret_outp));
    rt_add_sp(c, fl, 4);
    push16(c, PAD_STATUS);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->inp, recomp_cs(k->at), recomp_off(k->at, ret_inp));
    rt_add_sp(c, fl, 2);
    return xor16(fl, c->AX, PAD_INVERT);
}

void pad_body(CpuContext *c, const PadCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    c->SI = pad_read(c, fl, k, PAD_DIRECTIONS, PAD_RET_OUTP1, PAD_RET_INP1);
    pad_flag(c, fl, k, 0x80, CRAFT_UP - CRAFT_UP);
    pad_flag(c, fl, k, 0x40, CRAFT_DOWN - CRAFT_UP);
    pad_flag(c, fl, k, 0x20, CRAFT_LEFT - CRAFT_UP);
    pad_flag(c, fl, k, 0x10, CRAFT_RIGHT - CRAFT_UP);
    c->SI = pad_read(c, fl, k, PAD_BUTTONS, PAD_RET_OUTP2, PAD_RET_INP2);
    pad_flag(c, fl, k, 0x20, CRAFT_FIRE - CRAFT_UP);
    pad_flag(c, fl, k, 0x10, CRAFT_BUTTON2 - CRAFT_UP);
    const uint16_t latch = (uint16_t)(k->up + CRAFT_PAD_AUX1 - CRAFT_UP);
    c->AX = and16(fl, c->SI, 0x40);
    if (c->AX) {
        c->ES = mem_rd16(c->DS, k->pad_word);
        c->AX = (uint16_t)((c->AX & 0xFF00) | mem_rd8(c->ES, latch));
        test8(fl, (uint8_t)c->AX, (uint8_t)c->AX);
        if (cc_e(fl)) {
            c->ES = mem_rd16(c->DS, k->pad_word);
            mem_wr8(c->ES, latch, 1);
        }
    }
    c->AX = and16(fl, c->SI, 0x40);
    if (!c->AX) {
        c->ES = mem_rd16(c->DS, k->pad_word);
        mem_wr8(c->ES, latch, 0);
    }
    pad_flag(c, fl, k, 0x80, CRAFT_PAD_AUX2 - CRAFT_UP);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PadCopy, pad_body, prog, seg, off, __VA_ARGS__)
#include "translated/craft/pad.inc"
#undef RECOMP_COPY
