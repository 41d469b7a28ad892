// The boss contact award: at a contact of the craft with a boss, the boss is
// marked hit, the effect request byte cleared, and a boss whose countdown has
// run out (0 or below) starts again with 1210, frame count 1 and the step
// (-1, 2). The second and third stages' builds also add 100 to the 32-bit
// score, first of all; the later builds have no score word.
//
// Every access loads ES from its DGROUP word first; AX to DX are left alone.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

struct AwardCopy {
    RecompAt at;
    uint16_t score_word;    // DGROUP word of g_score's segment; 0: no score added
    uint16_t boss_word;     // DGROUP word of the boss record's segment
    uint16_t request_word;  // DGROUP word of the effect request's segment
    uint16_t countdown;     // far offset of the boss's countdown; its other fields lie above it
};

enum : uint16_t {
    SCORE = 0x097A, AWARD = 100, REQUEST = 0x0045, RELOAD = 1210,
    HIT = 0x0E, FRAME_COUNT = 0x0A, STEP_X = 0x35, STEP_Y = 0x37,  // from the countdown
};

void award_body(CpuContext *c, const AwardCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    if (k->score_word) {
        far_es(c, k->score_word);
        mem_wr16(c->ES, SCORE, add16(fl, mem_rd16(c->ES, SCORE), AWARD, 0));
        mem_wr16(c->ES, SCORE + 2, add16(fl, mem_rd16(c->ES, SCORE + 2), 0, fl[0]));
    }
    far_wr8(c, k->boss_word, (uint16_t)(k->countdown + HIT), 1);
    far_wr8(c, k->request_word, REQUEST, 0);
    cmp16(fl, far_rd16(c, k->boss_word, k->countdown), 0);
    if (cc_le(fl)) {
        far_wr16(c, k->boss_word, k->countdown, RELOAD);
        far_wr8(c, k->boss_word, (uint16_t)(k->countdown + FRAME_COUNT), 1);
        far_wr16(c, k->boss_word, (uint16_t)(k->countdown + STEP_X), 0xFFFF);
        far_wr16(c, k->boss_word, (uint16_t)(k->countdown + STEP_Y), 2);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(AwardCopy, award_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/boss_award.inc"
#undef RECOMP_COPY
