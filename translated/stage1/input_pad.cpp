// The first stage's printer-port pad reader: selects the direction switches
// (data FEh on port 378h) and the buttons (FDh), reads the status port 379h
// after each, and sets or clears bits 0 to 7 of the input word from status
// XOR 70h (so that a line pulled low reads 1; bit 7, the inverted BUSY
// line, is taken as read). Bits 8 to 15 stay the keyboard handler's.
#include "translated/stage1/st1_vars.h"

namespace {

struct InputPadCopy {
    RecompAt at;
    uint16_t crt_seg, outp, inp;
    uint16_t input_word;  // DGROUP word of the input word's segment
};

constexpr uint16_t PAD_DATA = 0x378, PAD_STATUS = 0x379;
enum : uint16_t { RET_OUTP1 = 0x12, RET_INP1 = 0x1E, RET_OUTP2 = 0xB3, RET_INP2 = 0xBF };

struct PadBit {
    uint16_t status_bit, input_bit;
};
// The order in which each group's bits are stored.
constexpr PadBit kDirections[] = {{0x80, 0x0004}, {0x40, 0x0008}, {0x20, 0x0001}, {0x10, 0x0002}};
constexpr PadBit kButtons[] = {{0x20, 0x0010}, {0x10, 0x0020}, {0x40, 0x0040}, {0x80, 0x0080}};

void read_group(CpuContext *c, uint8_t *fl, const InputPadCopy *k, uint16_t select, uint16_t ret_outp, uint16_t ret_inp,
                const PadBit (&bits)[4]) {
    push16(c, select);
    push16(c, PAD_DATA);
    st1_call(c, fl, k->at, k->crt_seg, k->outp, ret_outp);
    rt_add_sp(c, fl, 4);
    push16(c, PAD_STATUS);
    st1_call(c, fl, k->at, k->crt_seg, k->inp, ret_inp);
    rt_add_sp(c, fl, 2);
    c->SI = xor16(fl, c->AX & 0xFF, 0x70);
    for (const PadBit &b : bits) {
        far_es(c, k->input_word);
        c->AX = mem_rd16(c->ES, ST1_INPUT);
        if (c->SI & b.status_bit)
            c->AX = or16(fl, c->AX, b.input_bit);
        else
            c->AX = and16(fl, c->AX, (uint16_t)~b.input_bit);
        mem_wr16(c->ES, ST1_INPUT, c->AX);
    }
}

void input_pad_body(CpuContext *c, const InputPadCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    read_group(c, fl, k, 0xFE, RET_OUTP1, RET_INP1, kDirections);
    read_group(c, fl, k, 0xFD, RET_OUTP2, RET_INP2, kButtons);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(InputPadCopy, input_pad_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/input_pad.inc"
#undef RECOMP_COPY
