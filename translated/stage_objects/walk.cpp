// The object walks: once a frame every object in use is drawn with its
// picture in slot order (a higher slot lies on top), an object hit since the
// last walk once as a silhouette in the flash colour, which clears its hit
// flag. The full build first moves a few pictures by fixed steps and pays a
// hit bonus into the score; the drawing-only build does neither.
#include "translated/framework/recomp_family.h"
#include "translated/stage_objects/stage_objects.h"

namespace {

// Offset in the routine's segment of the instruction `back` bytes before the
// loop's closing jump at the image-linear address `poll`.
uint16_t before_poll(RecompAt at, uint32_t poll, uint16_t back) {
    return (uint16_t)(poll - (uint32_t)at.seg * 16u - back);
}

constexpr uint16_t RET_SPRITE = 7, RET_SILHOUETTE = 0x2C, RET_RAND = 0x60;
constexpr uint16_t BANK_ITEM_SIZE = 10;

// Where the drawing entries and the walk's variables lie in one copy.
struct WalkDraw {
    RecompAt at;
    uint16_t far_para, sprites, flash, bank_word, colour_word, draw_seg, sprite_off, silhouette_off;
    uint32_t poll;
};

// The picture of the record of SI as the guest pushes it: the bank pointer's
// segment word, then its offset plus 10 x the picture number.
void push_picture(CpuContext *c, uint8_t *fl, const WalkDraw &d) {
    c->ES = mem_rd16(c->DS, d.bank_word);
    push16(c, mem_rd16(c->ES, (uint16_t)(d.sprites + 2)));
    object_offset(c, fl);
    c->ES = rt_seg(d.far_para);
    c->AX = mem_rd8(c->ES, object_field(c, OBJ_FRAME));
    c->CX = BANK_ITEM_SIZE;
    imul16(c, fl, c->CX);
    c->ES = mem_rd16(c->DS, d.bank_word);
    push16(c, add16(fl, c->AX, mem_rd16(c->ES, d.sprites), 0));
}

void push_position(CpuContext *c, uint8_t *fl, const WalkDraw &d) {
    object_offset(c, fl);
    c->ES = rt_seg(d.far_para);
    push16(c, mem_rd16(c->ES, object_field(c, OBJ_Y)));
    push16(c, mem_rd16(c->ES, object_field(c, OBJ_X)));
}

// The silhouette in the flash colour, then the hit flag cleared.
void draw_silhouette(CpuContext *c, uint8_t *fl, const WalkDraw &d) {
    c->ES = mem_rd16(c->DS, d.colour_word);
    push16(c, mem_rd16(c->ES, d.flash));
    push16(c, 0);
    push_picture(c, fl, d);
    push_position(c, fl, d);
    rt_call_far_fl(c, fl, nullptr, d.draw_seg, d.silhouette_off, recomp_cs(d.at),
                   before_poll(d.at, d.poll, RET_SILHOUETTE));
    rt_add_sp(c, fl, 12);
    object_offset(c, fl);
    c->ES = rt_seg(d.far_para);
    mem_wr8(c->ES, object_field(c, OBJ_HIT_FLASH), 0);
}

void draw_sprite(CpuContext *c, uint8_t *fl, const WalkDraw &d) {
    push16(c, 0);
    push_picture(c, fl, d);
    push_position(c, fl, d);
    rt_call_far_fl(c, fl, nullptr, d.draw_seg, d.sprite_off, recomp_cs(d.at), before_poll(d.at, d.poll, RET_SPRITE));
    rt_add_sp(c, fl, 10);
}

// ---- the full build ------------------------------------------------------------------

struct ObjectWalkCopy {
    RecompAt at;
    uint16_t far_para, score, sprites, flash, table_word, score_word, colour_word, bank_word, draw_seg, sprite_off,
        silhouette_off, bound;
    WalkStep step;
    uint16_t bonus;
    WalkInUse in_use;
    uint16_t crt_seg, rand;
    uint32_t poll;
};

constexpr uint16_t BONUS_MOD = 401, BONUS_BASE = 100;
constexpr uint32_t BONUS_DIV_BACK = RET_RAND - 4;  // the division after rand's cwd and divisor load

// One fixed step: the word `field` of the record moves by `by` when the
// picture number is `frame`; true when it applied.
bool fixed_step(CpuContext *c, uint8_t *fl, const ObjectWalkCopy *k, uint8_t frame, uint8_t want, uint16_t field,
                uint16_t by) {
    cmp8(fl, frame, want);
    if (!cc_e(fl)) return false;
    object_offset(c, fl);
    c->ES = rt_seg(k->far_para);
    mem_wr16(c->ES, object_field(c, field), add16(fl, mem_rd16(c->ES, object_field(c, field)), by, 0));
    return true;
}

void object_walk_body(CpuContext *c, const ObjectWalkCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI);
    const WalkDraw d = {k->at, k->far_para, k->sprites, k->flash, k->bank_word, k->colour_word,
                        k->draw_seg, k->sprite_off, k->silhouette_off, k->poll};
    c->SI = 0;
    do {
        rt_poll_fl(c, fl, k->poll);
        object_offset(c, fl);
        c->ES = mem_rd16(c->DS, k->table_word);
        cmp16(fl, mem_rd16(c->ES, object_field(c, OBJ_ENERGY)), 0);
        if (k->in_use == WALK_IN_USE_POSITIVE ? cc_le(fl) : cc_e(fl)) goto next;
        {
            object_offset(c, fl);
            c->ES = rt_seg(k->far_para);
            const uint8_t frame = mem_rd8(c->ES, object_field(c, OBJ_FRAME));
            cmp8(fl, frame, k->bound);
            if (cc_a(fl)) goto next;
            if (k->step == WALK_STEP_THREE) {
                if (!fixed_step(c, fl, k, frame, 13, OBJ_Y, 3) && !fixed_step(c, fl, k, frame, 10, OBJ_X, 6))
                    fixed_step(c, fl, k, frame, 3, OBJ_X, 3);
            } else if (k->step == WALK_STEP_ONE) {
                fixed_step(c, fl, k, frame, 3, OBJ_X, 7);
            }
            object_offset(c, fl);
            c->ES = rt_seg(k->far_para);
            cmp8(fl, mem_rd8(c->ES, object_field(c, OBJ_HIT_FLASH)), 0);
            if (cc_e(fl)) {
                draw_sprite(c, fl, d);
                goto next;
            }
            if (k->bonus) {
                c->AX = k->bonus;
                c->DX = 0;
            } else {
                rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->rand, recomp_cs(k->at), before_poll(k->at, k->poll, RET_RAND));
                cwd(c);
                c->CX = BONUS_MOD;
                idiv16(c, c->CX, k->poll - BONUS_DIV_BACK);
                c->AX = add16(fl, c->DX, BONUS_BASE, 0);
                cwd(c);
            }
            object_add_long(c, fl, k->score_word, k->score);
            draw_silhouette(c, fl, d);
        }
    next:
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, STAGE_OBJECT_COUNT);
    } while (cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI, RT_KEEP_SP);
}

// ---- the drawing-only build ---------------------------------------------------------

struct ObjectWalk42Copy {
    RecompAt at;
    uint16_t far_para, sprites, flash, table_word, bank_word, colour_word, draw_seg, sprite_off, silhouette_off, bound;
};

constexpr uint16_t WALK42_POLL = 0x14D;

void object_walk42_body(CpuContext *c, const ObjectWalk42Copy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI);
    const WalkDraw d = {k->at, k->far_para, k->sprites, k->flash, k->bank_word, k->colour_word,
                        k->draw_seg, k->sprite_off, k->silhouette_off, recomp_image(k->at, WALK42_POLL)};
    c->SI = 0;
    do {
        rt_poll_fl(c, fl, d.poll);
        object_offset(c, fl);
        c->ES = mem_rd16(c->DS, k->table_word);
        cmp16(fl, mem_rd16(c->ES, object_field(c, OBJ_ENERGY)), 0);
        if (cc_e(fl)) goto next;
        object_offset(c, fl);
        c->ES = rt_seg(k->far_para);
        cmp8(fl, mem_rd8(c->ES, object_field(c, OBJ_FRAME)), k->bound);
        if (cc_a(fl)) goto next;
        cmp8(fl, mem_rd8(c->ES, object_field(c, OBJ_HIT_FLASH)), 0);
        if (cc_e(fl))
            draw_sprite(c, fl, d);
        else
            draw_silhouette(c, fl, d);
    next:
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, STAGE_OBJECT_COUNT);
    } while (cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ObjectWalkCopy, object_walk_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_objects/object_walk.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ObjectWalk42Copy, object_walk42_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_objects/object_walk42.inc"
#undef RECOMP_COPY
