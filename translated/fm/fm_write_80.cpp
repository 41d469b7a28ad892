// The FM driver's writer of operator register 80h + the slot's offset:
// sustain level << 4 | release AND 0Fh.
#define FM_THUNK_r80(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_80_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_writer.h"

static void fm_write_80_body(CpuContext *c, const FmCopy *k) {
    fm_write_rate_pair(c, k, FM_SUSTAIN_LEVEL, FM_RELEASE, 0x80);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
