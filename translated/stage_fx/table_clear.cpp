// The clears of the stages' fixed record tables: N records of S bytes from
// offset B of the far data, a record free while its first word is 0. Each
// writes 0 to the first word of every record, in index order, and nothing
// else; ES is loaded from the routine's DGROUP word on every pass.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"
#include "translated/stage_fx/stage_fx.h"

namespace {

struct ClearCopy {
    RecompAt at;
    uint16_t word;   // DGROUP word holding the far data's paragraph
    uint16_t base;   // B, far offset of record 0
    uint16_t count;  // N
    uint16_t size;   // S
};

void clear_body(CpuContext *c, const ClearCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = xor16(fl, c->SI, c->SI);
    do {
        stage_record_bx(c, fl, k->size);
        far_wr16(c, k->word, (uint16_t)(c->BX + k->base), 0);
    } while (stage_next_record(c, fl, k->count));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ClearCopy, clear_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/table_clear.inc"
#undef RECOMP_COPY
