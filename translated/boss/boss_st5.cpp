// The fifth stage (st5) draws its explosion table through the scaling blit
// at a size drawn anew every frame: each record in use, in index order, gets
// one rand, scale rand mod 97 + 4 (4 to 100 of 128), and is drawn with its
// frame's item of the explosion bank at its position, unmirrored. Free
// records draw nothing and take no random number.
#include "translated/boss/boss.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct St5DrawCopy {
    RecompAt at;
};

enum : uint16_t { CRT_SEG = 0x0913, RAND = 0x22AA, SEG_BLIT = 0x03A9, BLIT = 0x2C1C };
enum : uint16_t { W_TABLE = 0x0B9E, W_BANK = 0x0BA0, TABLE = 0x03DA, BANK = 0x06E8 };
enum : uint16_t { RECORDS = 30, RECORD = 19, STATE = 0, FRAME = 4, X = 7, Y = 9, ITEM = 10 };
enum : uint16_t { SCALE_MOD = 97, SCALE_MIN = 4 };

// Return offsets and the loop's back edge, from the entry; the back edge
// follows the draw's call by the index step and the compare.
enum : uint16_t { RET_RAND = 0x0024, DIV = 0x0027, RET_BLIT = 0x0090, BACK_EDGE = 0x009A };

void draw_body(CpuContext *c, const St5DrawCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    for (c->SI = 0;;) {
        const uint16_t rec = (uint16_t)(TABLE + RECORD * c->SI);
        if (far_rd16(c, W_TABLE, (uint16_t)(rec + STATE)) != 0) {
            const uint16_t scale =
                (uint16_t)(boss::rand_mod(c, fl, at, CRT_SEG, RAND, SCALE_MOD, RET_RAND, DIV) + SCALE_MIN);
            far_es(c, W_BANK);
            const uint16_t bank_off = mem_rd16(c->ES, BANK), bank_seg = mem_rd16(c->ES, (uint16_t)(BANK + 2));
            const uint16_t item = (uint16_t)(bank_off + ITEM * far_rd8(c, W_TABLE, (uint16_t)(rec + FRAME)));
            boss::call(c, fl, at, SEG_BLIT, BLIT,
                       {far_rd16(c, W_TABLE, (uint16_t)(rec + X)), far_rd16(c, W_TABLE, (uint16_t)(rec + Y)), item,
                        bank_seg, 0, scale},
                       RET_BLIT);
        }
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, RECORDS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, BACK_EDGE));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(St5DrawCopy, draw_body, prog, seg, off, __VA_ARGS__)
#include "translated/boss/boss_st5.inc"
#undef RECOMP_COPY
