// The empty far routine: push bp / mov bp, sp / sub sp, 0 / push si /
// push di / pop di / pop si / mov sp, bp / pop bp / retf. It reads no data and
// changes nothing but the three words below the caller's stack pointer and
// the flags of the SUB (CF, OF and AF clear, ZF, SF and PF of the frame
// value). Every copy is 15 bytes long, the size of that sequence with its
// SUB SP, 0.
#include "translated/framework/recomp_family.h"

namespace {

struct EmptyCopy {
    RecompAt at;
};

void empty_far_body(CpuContext *c, const EmptyCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter_sub(c, fl, 0, RT_SAVE_SI_DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(EmptyCopy, empty_far_body, prog, seg, off, __VA_ARGS__)
#include "translated/empty/empty_far.inc"
#undef RECOMP_COPY
