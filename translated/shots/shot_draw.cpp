// The drawing of the player's shots and second-button objects, once a frame:
// every live shot centred on its point (a hit marker once, then freed), then
// every live weapon object: a homing missile as its six history points, a
// bomb centred, anything else from its top-left corner. Pictures come from
// g_sprite_shots, whose pointer is read afresh for each picture; an item
// index past the loaded bank goes through unchecked, as the sprite entries
// clip every write.
#include "translated/framework/recomp_family.h"
#include "translated/shots/shots.h"

namespace {

struct ShotDrawCopy {
    RecompAt at;
    uint16_t level_word, shot_word, shot_table, level, shots, far_para, sprite_seg, centred, corner;
};

struct Draw {
    CpuContext *c;
    uint8_t *fl;
    const ShotDrawCopy *k;
};

uint16_t pictures_word(const Draw &m) { return (uint16_t)(m.k->shot_word + 2); }
uint16_t weapon_word(const Draw &m) { return (uint16_t)(m.k->shot_word + 4); }

// The record field at the far data segment constant.
uint16_t field16(const Draw &m, uint16_t off) {
    m.c->ES = rt_seg(m.k->far_para);
    return mem_rd16(m.c->ES, off);
}
uint8_t field8(const Draw &m, uint16_t off) {
    m.c->ES = rt_seg(m.k->far_para);
    return mem_rd8(m.c->ES, off);
}

// Pushes the mirror flag 0 (already done by the caller), the far pointer of
// picture `item`, y and x; calls the entry and removes the five words.
void sprite(const Draw &m, uint16_t item, uint16_t x, uint16_t y, uint16_t entry, uint16_t ret) {
    CpuContext *c = m.c;
    c->AX = item;
    imul16(c, m.fl, 10);
    c->ES = mem_rd16(c->DS, pictures_word(m));
    push16(c, mem_rd16(c->ES, (uint16_t)(m.k->shots + 2)));
    c->DX = add16(m.fl, mem_rd16(c->ES, m.k->shots), c->AX, 0);
    push16(c, c->DX);
    push16(c, y);
    push16(c, x);
    rt_call_far_fl(c, m.fl, nullptr, m.k->sprite_seg, entry, recomp_cs(m.k->at), recomp_off(m.k->at, ret));
    rt_add_sp(c, m.fl, 10);
}

// BX <- the record of slot SI at `base`, records of `size` bytes.
void record(const Draw &m, uint16_t base, uint16_t size) {
    CpuContext *c = m.c;
    c->AX = c->SI;
    imul16(c, m.fl, size);
    c->BX = add16(m.fl, c->AX, base, 0);
}

// The state word of the record at BX, through the DGROUP word `word`.
bool live(const Draw &m, uint16_t word) {
    CpuContext *c = m.c;
    c->ES = mem_rd16(c->DS, word);
    cmp16(m.fl, mem_rd16(c->ES, c->BX), 0);
    return !cc_e(m.fl);
}

void draw_shots(const Draw &m) {
    CpuContext *c = m.c;
    uint8_t *fl = m.fl;
    c->SI = 0;
    for (;;) {
        cmp16(fl, c->SI, SHOT_SLOTS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(m.k->at, 0x115));
        record(m, m.k->shot_table, SHOT_SIZE);
        if (live(m, m.k->shot_word)) {
            push16(c, 0);
            const uint16_t rec = c->BX;
            const uint8_t kind = field8(m, (uint16_t)(rec + SHOT_SPRITE));
            cmp8(fl, kind, SHOT_HIT_MARKER);
            const bool marker = cc_e(fl);
            uint16_t item = SHOT_HIT_MARKER;
            if (!marker) {
                c->ES = mem_rd16(c->DS, m.k->level_word);
                item = add16(fl, kind, shl16(fl, mem_rd16(c->ES, m.k->level), 2), 0);
            }
            sprite(m, item, field16(m, (uint16_t)(rec + SHOT_X)), field16(m, (uint16_t)(rec + SHOT_Y)), m.k->centred,
                   marker ? 0x87 : 0x10A);
            if (marker) {
                // Drawn once: the hit marker's shot is free again.
                record(m, m.k->shot_table, SHOT_SIZE);
                c->ES = mem_rd16(c->DS, m.k->shot_word);
                mem_wr16(c->ES, c->BX, 0);
            }
        }
        c->SI = inc16(fl, c->SI);
    }
}

void draw_weapons(const Draw &m) {
    CpuContext *c = m.c;
    uint8_t *fl = m.fl;
    c->SI = 0;
    for (;;) {
        cmp16(fl, c->SI, WEAPON_SLOTS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(m.k->at, 0x2C6));
        record(m, WEAPON_TABLE, WEAPON_SIZE);
        if (live(m, weapon_word(m))) {
            const uint16_t rec = c->BX;
            c->AX = field8(m, (uint16_t)(rec + WEAPON_KIND));
            cmp16(fl, c->AX, 0);
            if (cc_e(fl)) {
                // A homing missile: history point k with picture + k / 2.
                c->DI = 0;
                for (;;) {
                    cmp16(fl, c->DI, WEAPON_HISTORY);
                    if (!cc_l(fl)) break;
                    rt_poll_fl(c, fl, recomp_image(m.k->at, 0x1D9));
                    push16(c, 0);
                    record(m, WEAPON_TABLE, WEAPON_SIZE);
                    const uint16_t item = add16(fl, field8(m, (uint16_t)(c->BX + WEAPON_SPRITE)), shr16(fl, c->DI, 1), 0);
                    const uint16_t point = (uint16_t)(c->BX + 2 * c->DI);
                    sprite(m, item, field16(m, (uint16_t)(point + WEAPON_X)), field16(m, (uint16_t)(point + WEAPON_Y)),
                           m.k->centred, 0x1CE);
                    c->DI = inc16(fl, c->DI);
                }
            } else {
                cmp16(fl, c->AX, 1);
                const bool bomb = cc_e(fl);
                push16(c, 0);
                sprite(m, field8(m, (uint16_t)(rec + WEAPON_SPRITE)), field16(m, (uint16_t)(rec + WEAPON_X)),
                       field16(m, (uint16_t)(rec + WEAPON_Y)), bomb ? m.k->centred : m.k->corner, bomb ? 0x259 : 0x2BB);
            }
        }
        c->SI = inc16(fl, c->SI);
    }
}

void shot_draw_body(CpuContext *c, const ShotDrawCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const Draw m{c, fl, k};
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    draw_shots(m);
    draw_weapons(m);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ShotDrawCopy, shot_draw_body, prog, seg, off, __VA_ARGS__)
#include "translated/shots/shot_draw.inc"
#undef RECOMP_COPY
