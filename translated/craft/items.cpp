// The six power-up items of a full stage program: the clear at stage start,
// the drop into the lowest free slot, the per-frame movement, animation and
// pick-up against the craft, and the drawing as a kind picture and an
// animation picture. The slots' active bytes and the picture pointer are
// reached through DGROUP words; the other slot fields and the weapon flag
// through the segment constant, both naming the same far data segment.
#include "translated/craft/craft.h"
#include "translated/framework/recomp_family.h"

namespace {

struct ItemsCopy {
    RecompAt at;
    uint16_t table, ds_word, far_para, rec, pictures;
    uint16_t sprite_seg, sprite_off;
    ItemBuild build;
};

// Distances from each entry: the slot loops' back-edges, the dispatch of a
// pick-up (its effects lie before it), the returns of the two sprite calls.
constexpr uint16_t CLEAR_LOOP = 0x28;
constexpr uint16_t DROP_LOOP = 0x43;
constexpr uint16_t UPDATE_LOOP_FALL = 0x538, UPDATE_LOOP_DRIFT = 0x52D;
constexpr uint16_t UPDATE_DISPATCH_FALL = 0x504, UPDATE_DISPATCH_DRIFT = 0x503;
constexpr uint16_t DRAW_LOOP_FALL = 0xFE, DRAW_LOOP_DRIFT = 0xF6;
constexpr uint16_t DRAW_RET1_FALL = 0x91, DRAW_RET1_DRIFT = 0x89;
constexpr uint16_t DRAW_RET2_FALL = 0xF3, DRAW_RET2_DRIFT = 0xEB;

// The animation pictures follow the kind pictures: 7 + step.
constexpr uint16_t ITEM_ANIM_PICTURE = 7;
constexpr int16_t ITEM_FALL_STEP = 8, ITEM_FALL_LIMIT = 210;
constexpr int16_t ITEM_DRIFT_STEP = 4, ITEM_DRIFT_LIMIT = -10;

uint16_t slot_base(const ItemsCopy *k, uint16_t slot) { return (uint16_t)(k->table + ITEM_SIZE * slot); }
uint16_t far_seg(const ItemsCopy *k) { return rt_seg(k->far_para); }

uint8_t active_rd(CpuContext *c, const ItemsCopy *k, uint16_t slot) {
    c->ES = mem_rd16(c->DS, k->ds_word);
    return mem_rd8(c->ES, slot_base(k, slot));
}

void active_wr(CpuContext *c, const ItemsCopy *k, uint16_t slot, uint8_t v) {
    c->ES = mem_rd16(c->DS, k->ds_word);
    mem_wr8(c->ES, slot_base(k, slot), v);
}

void items_clear_body(CpuContext *c, const ItemsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = 0;
    for (;;) {
        cmp16(fl, c->SI, ITEM_SLOTS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, CLEAR_LOOP));
        c->AX = c->SI;
        c->DX = ITEM_SIZE;
        imul16(c, fl, c->DX);
        c->BX = c->AX;
        active_wr(c, k, c->SI, 0);
        c->SI = inc16(fl, c->SI);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void items_drop_body(CpuContext *c, const ItemsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    cmp16(fl, rt_bp16(c, 10), 0);
    if (!cc_e(fl)) {
        // SI runs over the slots; DI keeps the free one. A free slot ends
        // the search by putting SI past the end (7, then 8 after the step).
        c->DI = 0;
        c->SI = 0;
        for (;;) {
            cmp16(fl, c->SI, ITEM_SLOTS);
            if (!cc_l(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, DROP_LOOP));
            c->AX = active_rd(c, k, c->SI);
            test8(fl, (uint8_t)c->AX, (uint8_t)c->AX);
            if (cc_e(fl)) {
                c->DI = c->SI;
                c->SI = 7;
            }
            c->SI = inc16(fl, c->SI);
        }
        cmp16(fl, c->SI, ITEM_SLOTS);
        if (!cc_e(fl)) {
            const uint16_t base = slot_base(k, c->DI);
            const uint16_t s = far_seg(k);
            active_wr(c, k, c->DI, 1);
            c->ES = s;
            mem_wr8(s, (uint16_t)(base + ITEM_STEP), 0);
            c->AX = rt_bp16(c, 6);
            mem_wr16(s, (uint16_t)(base + ITEM_X), c->AX);
            c->AX = rt_bp16(c, 8);
            mem_wr16(s, (uint16_t)(base + ITEM_Y), c->AX);
            c->AX = rt_bp16(c, 10);
            mem_wr8(s, (uint16_t)(base + ITEM_KIND), (uint8_t)c->AX);
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// Width (at +0) or height (at +2) of BankItem `index` of the table whose far
// pointer lies at far offset `ptr` of the segment in ES.
uint16_t picture_size(CpuContext *c, uint16_t ptr, uint16_t index, uint16_t which) {
    c->BX = (uint16_t)(mem_rd16(c->ES, ptr) + index * 10);
    c->ES = mem_rd16(c->ES, (uint16_t)(ptr + 2));
    return mem_rd16(c->ES, (uint16_t)(c->BX + which));
}

// The shared box test of one axis, unsigned and wrapping: the item spans
// [p - half, p + half), the craft [q, q + size).
bool boxes_overlap(uint8_t *fl, uint16_t p, uint16_t half, uint16_t q, uint16_t size) {
    uint16_t hi = (uint16_t)(p + half), lo = (uint16_t)(p - half);
    const uint16_t q_hi = (uint16_t)(q + size);
    cmp16(fl, hi, q_hi);
    if (!cc_b(fl)) hi = q_hi;
    cmp16(fl, q, lo);
    if (!cc_b(fl)) lo = q;
    cmp16(fl, lo, hi);
    return cc_b(fl);
}

void items_update_body(CpuContext *c, const ItemsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const bool fall = k->build == ITEM_BUILD_FALL;
    const uint16_t w_pics = (uint16_t)(k->ds_word + 2), w_craft = (uint16_t)(k->ds_word + 4);
    const uint16_t s = far_seg(k);
    c->SI = 0;
    for (;;) {
        cmp16(fl, c->SI, ITEM_SLOTS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, fall ? UPDATE_LOOP_FALL : UPDATE_LOOP_DRIFT));
        const uint16_t base = slot_base(k, c->SI);
        c->AX = active_rd(c, k, c->SI);
        if (c->AX & 0xFF) {
            if (fall)
                mem_wr16(s, (uint16_t)(base + ITEM_Y), add16(fl, mem_rd16(s, (uint16_t)(base + ITEM_Y)), ITEM_FALL_STEP, 0));
            else
                mem_wr16(s, (uint16_t)(base + ITEM_X), sub16(fl, mem_rd16(s, (uint16_t)(base + ITEM_X)), ITEM_DRIFT_STEP, 0));
            c->AX = (uint8_t)(mem_rd8(s, (uint16_t)(base + ITEM_STEP)) + 1);
            div8(c, 3, recomp_image(k->at, 0));  // by 3: never faults
            mem_wr8(s, (uint16_t)(base + ITEM_STEP), (uint8_t)(c->AX >> 8));
            const int16_t x = (int16_t)mem_rd16(s, (uint16_t)(base + ITEM_X));
            const int16_t y = (int16_t)mem_rd16(s, (uint16_t)(base + ITEM_Y));
            if (fall) {
                cmp16(fl, (uint16_t)y, (uint16_t)ITEM_FALL_LIMIT);
                if (cc_g(fl)) active_wr(c, k, c->SI, 0);
            } else {
                cmp16(fl, (uint16_t)x, (uint16_t)ITEM_DRIFT_LIMIT);
                if (cc_l(fl)) active_wr(c, k, c->SI, 0);
            }
            const uint8_t kind = mem_rd8(s, (uint16_t)(base + ITEM_KIND));
            c->ES = mem_rd16(c->DS, w_pics);
            const uint16_t hw = shr16(fl, picture_size(c, k->pictures, kind, 0), 1);
            c->ES = mem_rd16(c->DS, w_craft);
            const uint16_t cx = mem_rd16(c->ES, (uint16_t)(k->rec + CRAFT_X));
            const uint8_t frame = mem_rd8(c->ES, (uint16_t)(k->rec + CRAFT_FRAME));
            const uint16_t cw = picture_size(c, (uint16_t)(k->rec + CRAFT_SPRITES), frame, 0);
            bool taken = boxes_overlap(fl, (uint16_t)x, hw, cx, cw);
            if (taken) {
                c->ES = mem_rd16(c->DS, w_pics);
                const uint16_t hh = shr16(fl, picture_size(c, k->pictures, kind, 2), 1);
                c->ES = mem_rd16(c->DS, w_craft);
                const uint16_t cy = mem_rd16(c->ES, (uint16_t)(k->rec + CRAFT_Y));
                const uint16_t ch = picture_size(c, (uint16_t)(k->rec + CRAFT_SPRITES), frame, 2);
                taken = boxes_overlap(fl, (uint16_t)y, hh, cy, ch);
            }
            if (taken) {
                c->AX = kind;
                c->AX = sub16(fl, c->AX, 1, 0);
                cmp16(fl, c->AX, 6);
                if (cc_b(fl)) {
                    rt_poll_fl(c, fl, recomp_image(k->at, fall ? UPDATE_DISPATCH_FALL : UPDATE_DISPATCH_DRIFT));
                    c->ES = mem_rd16(c->DS, w_craft);
                    if (kind == 1) {
                        const uint16_t power = mem_rd16(c->ES, (uint16_t)(k->rec + CRAFT_POWER));
                        cmp16(fl, power, 2);
                        if (cc_l(fl)) mem_wr16(c->ES, (uint16_t)(k->rec + CRAFT_POWER), inc16(fl, power));
                    } else if (kind <= 4) {
                        mem_wr8(c->ES, (uint16_t)(k->rec + CRAFT_WEAPON), (uint8_t)(kind - 2));
                        c->BX = mem_rd8(c->ES, (uint16_t)(k->rec + CRAFT_WEAPON));
                        mem_wr8(s, (uint16_t)(k->rec + CRAFT_WEAPON_OWNED + c->BX), 1);
                    } else if (kind == 5) {
                        mem_wr16(c->ES, (uint16_t)(k->rec + CRAFT_SHIELD), CRAFT_FULL_SHIELD);
                    } else {
                        mem_wr8(c->ES, (uint16_t)(k->rec + CRAFT_PODS), 1);
                    }
                }
                if (fall) {
                    c->ES = mem_rd16(c->DS, w_craft);
                    mem_wr8(c->ES, (uint16_t)(k->rec + CRAFT_HIT_GUARD), 1);
                }
                active_wr(c, k, c->SI, 0);
            }
        }
        c->SI = inc16(fl, c->SI);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// One sprite call: picture `index` of g_sprite_items at (x, y), not mirrored.
void draw_picture(CpuContext *c, uint8_t *fl, const ItemsCopy *k, uint16_t index, uint16_t x, uint16_t y,
                  uint16_t ret) {
    push16(c, 0);
    c->ES = mem_rd16(c->DS, (uint16_t)(k->ds_word + 2));
    const uint16_t off = mem_rd16(c->ES, k->pictures), seg = mem_rd16(c->ES, (uint16_t)(k->pictures + 2));
    push16(c, seg);
    push16(c, (uint16_t)(off + index * 10));
    push16(c, y);
    push16(c, x);
    rt_call_far_fl(c, fl, nullptr, k->sprite_seg, k->sprite_off, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 10);
}

void items_draw_body(CpuContext *c, const ItemsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const bool corner = k->build == ITEM_BUILD_FALL;
    const uint16_t s = far_seg(k);
    c->SI = 0;
    for (;;) {
        cmp16(fl, c->SI, ITEM_SLOTS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, corner ? DRAW_LOOP_FALL : DRAW_LOOP_DRIFT));
        const uint16_t base = slot_base(k, c->SI);
        c->AX = active_rd(c, k, c->SI);
        if (c->AX & 0xFF) {
            // The kind picture, offset by (7, 5) in the corner build, then the
            // animation picture over it; every field read afresh.
            uint16_t kind = mem_rd8(s, (uint16_t)(base + ITEM_KIND));
            uint16_t y = mem_rd16(s, (uint16_t)(base + ITEM_Y)), x = mem_rd16(s, (uint16_t)(base + ITEM_X));
            draw_picture(c, fl, k, kind, corner ? (uint16_t)(x + 7) : x, corner ? (uint16_t)(y + 5) : y,
                         corner ? DRAW_RET1_FALL : DRAW_RET1_DRIFT);
            const uint16_t step = mem_rd8(s, (uint16_t)(base + ITEM_STEP));
            y = mem_rd16(s, (uint16_t)(base + ITEM_Y));
            x = mem_rd16(s, (uint16_t)(base + ITEM_X));
            draw_picture(c, fl, k, (uint16_t)(step + ITEM_ANIM_PICTURE), x, y,
                         corner ? DRAW_RET2_FALL : DRAW_RET2_DRIFT);
        }
        c->SI = inc16(fl, c->SI);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define ITEMS_THUNK_clear(prog, seg, off, ...) RECOMP_THUNK(ItemsCopy, items_clear_body, prog, seg, off, __VA_ARGS__)
#define ITEMS_THUNK_drop(prog, seg, off, ...) RECOMP_THUNK(ItemsCopy, items_drop_body, prog, seg, off, __VA_ARGS__)
#define ITEMS_THUNK_update(prog, seg, off, ...) RECOMP_THUNK(ItemsCopy, items_update_body, prog, seg, off, __VA_ARGS__)
#define ITEMS_THUNK_draw(prog, seg, off, ...) RECOMP_THUNK(ItemsCopy, items_draw_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) ITEMS_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/craft/items.inc"
#undef RECOMP_COPY
