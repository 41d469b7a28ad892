// The enemy-bullet drawing: every entry in use is drawn with its picture
// from the effects bank at its (x, y), never mirrored, through the sprite
// entry of the program's drawing library (centred on the point, or with its
// corner there).
#include "translated/bullets/bullets.h"
#include "translated/framework/recomp_family.h"

namespace {

struct BulletDrawCopy {
    RecompAt at;
    uint16_t state_word, bank_word, far_para, bank, blit_seg, blit, locals;
};

void bullet_draw_body(CpuContext *c, const BulletDrawCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, k->locals, RT_SAVE_SI_DI);
    c->SI = 0;
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, 0x8C));
        bullet_offset(c, fl);
        c->ES = mem_rd16(c->DS, k->state_word);
        cmp16(fl, mem_rd16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_STATE)), 0);
        if (!cc_e(fl)) {
            push16(c, 0);
            bullet_offset(c, fl);
            c->ES = rt_seg(k->far_para);
            c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_SPRITE));
            imul16(c, fl, 10);
            c->ES = mem_rd16(c->DS, k->bank_word);
            c->DX = add16(fl, mem_rd16(c->ES, k->bank), c->AX, 0);
            push16(c, mem_rd16(c->ES, (uint16_t)(k->bank + 2)));
            push16(c, c->DX);
            bullet_offset(c, fl);
            c->ES = rt_seg(k->far_para);
            push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_Y)));
            push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_X)));
            rt_call_far_fl(c, fl, nullptr, k->blit_seg, k->blit, recomp_cs(k->at), recomp_off(k->at, 0x81));
            rt_add_sp(c, fl, 10);
        }
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, BULLET_SLOTS);
    } while (cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(BulletDrawCopy, bullet_draw_body, prog, seg, off, __VA_ARGS__)
#include "translated/bullets/bullet_draw.inc"
#undef RECOMP_COPY
