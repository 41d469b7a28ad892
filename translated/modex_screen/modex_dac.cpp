// The DAC range write of the Mode X screen library: first index to 3C8h, then
// red, green and blue of colours first..last (signed compare) to 3C9h, all
// through the C library's outp. The palette is indexed by colour number: the
// bytes of colour i lie at 3i, 3i+1, 3i+2 of the buffer, whatever the first
// index; the buffer address is taken from the arguments for every byte.
#include "translated/modex_screen/modex_screen.h"

namespace {

using namespace modex;

enum DacBuild : uint8_t { DAC_SI_COUNTER, DAC_FRAME_COUNTER };

struct DacCopy {
    RecompAt at;
    uint16_t crt_seg, outp;
    uint8_t build;
};

// Where each build's calls return and where its colour loop polls.
struct DacLayout {
    uint16_t ret_index, ret_comp[3], poll;
};

const DacLayout kDacLayout[] = {
    {0x18, {0x40, 0x63, 0x86}, 0x90},  // DAC_SI_COUNTER
    {0x15, {0x41, 0x65, 0x89}, 0x98},  // DAC_FRAME_COUNTER
};

void dac_write_body(CpuContext *c, const DacCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const DacLayout &lay = kDacLayout[k->build];
    const bool frame = k->build == DAC_FRAME_COUNTER;
    const uint16_t cs = recomp_cs(k->at);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    push16(c, rt_bp16(c, 10));
    c->AX = PORT_DAC_INDEX;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->outp, cs, recomp_off(k->at, lay.ret_index));
    rt_add_sp(c, fl, 4);
    // The counter: SI, or the local word at BP-2 with the last index reread.
    uint16_t i = rt_bp16(c, 10);
    if (frame)
        rt_bp_wr16(c, -2, i);
    else {
        c->SI = i;
        c->DI = rt_bp16(c, 12);
    }
    for (;;) {
        i = frame ? rt_bp16(c, -2) : c->SI;
        cmp16(fl, i, frame ? rt_bp16(c, 12) : c->DI);
        if (cc_g(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, lay.poll));
        for (int comp = 0; comp < 3; ++comp) {
            c->AX = imul16_2(fl, frame ? rt_bp16(c, -2) : c->SI, 3);
            c->BX = add16(fl, rt_bp16(c, 6), c->AX, 0);
            c->ES = rt_bp16(c, 8);
            c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + comp));
            push16(c, c->AX);
            c->AX = PORT_DAC_DATA;
            push16(c, c->AX);
            rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->outp, cs, recomp_off(k->at, lay.ret_comp[comp]));
            rt_add_sp(c, fl, 4);
        }
        if (frame)
            rt_bp_wr16(c, -2, inc16(fl, rt_bp16(c, -2)));
        else
            c->SI = inc16(fl, c->SI);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DacCopy, dac_write_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/dac_write.inc"
#undef RECOMP_COPY
