// The FM driver's writer of operator register 60h + the slot's offset:
// attack << 4 | decay AND 0Fh.
#define FM_THUNK_r60(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_60_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_writer.h"

static void fm_write_60_body(CpuContext *c, const FmCopy *k) { fm_write_rate_pair(c, k, FM_ATTACK, FM_DECAY, 0x60); }

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
