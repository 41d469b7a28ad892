// The second-button weapon: when the craft owns its selected weapon kind,
// launches two homing missiles (kind 0), a bomb (kind 1) or the special
// weapon (kind 2, only into an empty table) into the highest free weapon
// entries, found by the weapon slot search before each launch. Every field
// write addresses the entry afresh from g_shot_free_index; the lowest word
// of the local area carries values from their computation to their write.
// Two builds: missiles and bomb launched upward or to the right.
#include <initializer_list>

#include "translated/shots/shot_entry.h"
#include "translated/shots/shots.h"

namespace {

struct WeaponCopy {
    RecompAt at;
    uint16_t craft_word, weapon_word, count_word, far_para, rec, count, index, phase, boss, locals, search;
    WeaponBuild build;
};

struct Launch {
    CpuContext *c;
    uint8_t *fl;
    const WeaponCopy *k;
};

uint16_t index_word(const Launch &m) { return (uint16_t)(m.k->count_word + 2); }
uint16_t object_word(const Launch &m) { return (uint16_t)(m.k->count_word + 4); }
uint16_t phase_word(const Launch &m) { return (uint16_t)(m.k->count_word + 6); }
uint16_t boss_word(const Launch &m) { return (uint16_t)(m.k->count_word + 8); }
uint16_t craft(const Launch &m, uint16_t field) { return (uint16_t)(m.k->rec + field); }
int temp(const Launch &m) { return -(int)m.k->locals; }

void es_craft(const Launch &m) { m.c->ES = mem_rd16(m.c->DS, m.k->craft_word); }

void entry_product(const Launch &m) { shot_entry_product(m.c, m.fl, index_word(m), m.k->index, WEAPON_SIZE); }

// ES:BX <- the entry through the far data segment constant, carried in CX
// (or in DX, where CX holds the value to store).
void address(const Launch &m, bool via_dx = false) {
    CpuContext *c = m.c;
    entry_product(m);
    c->BX = add16(m.fl, c->AX, WEAPON_TABLE, 0);
    const uint16_t para = rt_seg(m.k->far_para);
    if (via_dx)
        c->DX = para;
    else
        c->CX = para;
    c->ES = para;
}

void wr16_at(const Launch &m, uint16_t field, uint16_t v) { mem_wr16(m.c->ES, (uint16_t)(m.c->BX + field), v); }
void wr8_at(const Launch &m, uint16_t field, uint8_t v) { mem_wr8(m.c->ES, (uint16_t)(m.c->BX + field), v); }

void state_wr(const Launch &m, uint16_t v) {
    CpuContext *c = m.c;
    entry_product(m);
    c->BX = c->AX;
    c->ES = mem_rd16(c->DS, m.k->weapon_word);
    mem_wr16(c->ES, (uint16_t)(c->BX + WEAPON_TABLE + WEAPON_STATE), v);
}

// Variant, picture and state, in that order.
void kind_picture_state(const Launch &m, uint8_t variant, uint8_t sprite, uint16_t state) {
    address(m);
    wr8_at(m, WEAPON_KIND, variant);
    address(m);
    wr8_at(m, WEAPON_SPRITE, sprite);
    state_wr(m, state);
}

// AX <- half the width (word 0) or height (word 2) of the craft's current
// picture.
void half_picture(const Launch &m, uint16_t word) {
    craft_picture_word(m.c, m.fl, m.k->craft_word, m.k->rec, word);
    m.c->AX = shr16(m.fl, m.c->AX, 1);
}

// field <- craft value + half of the picture's width or height.
void centred(const Launch &m, uint16_t craft_field, uint16_t word, uint16_t field) {
    CpuContext *c = m.c;
    es_craft(m);
    c->AX = mem_rd16(c->ES, craft(m, craft_field));
    es_craft(m);
    rt_bp_wr16(c, temp(m), c->AX);
    half_picture(m, word);
    c->CX = add16(m.fl, rt_bp16(c, temp(m)), c->AX, 0);
    address(m, true);
    wr16_at(m, field, c->CX);
}

// field <- craft value + d.
void offset_from_craft(const Launch &m, uint16_t craft_field, uint16_t d, uint16_t field) {
    CpuContext *c = m.c;
    es_craft(m);
    c->AX = add16(m.fl, mem_rd16(c->ES, craft(m, craft_field)), d, 0);
    rt_bp_wr16(c, temp(m), c->AX);
    address(m);
    c->AX = rt_bp16(c, temp(m));
    wr16_at(m, field, c->AX);
}

// fine <- 100 x the position word.
void fine(const Launch &m, uint16_t pos, uint16_t field) {
    CpuContext *c = m.c;
    address(m);
    c->AX = 100;
    imul16(c, m.fl, mem_rd16(c->ES, (uint16_t)(c->BX + pos)));
    rt_bp_wr16(c, temp(m), c->AX);
    address(m);
    c->AX = rt_bp16(c, temp(m));
    wr16_at(m, field, c->AX);
}

void target_wr(const Launch &m, uint16_t v) {
    address(m);
    wr16_at(m, WEAPON_TARGET, v);
}

void take_target(const Launch &m) {
    CpuContext *c = m.c;
    target_wr(m, c->SI);
    c->AX = inc16(m.fl, c->SI);
    c->DI = c->AX;
}

// The word at ES:BX of stage object SI, its segment from the object word.
uint16_t object_state(const Launch &m) {
    CpuContext *c = m.c;
    c->AX = c->SI;
    imul16(c, m.fl, STAGE_OBJECT_SIZE);
    c->BX = c->AX;
    c->ES = mem_rd16(c->DS, object_word(m));
    return mem_rd16(c->ES, (uint16_t)(c->BX + STAGE_OBJECTS));
}

// The target of the missile from object DI on: the first object whose state
// is positive and not 1200 (100 when none follows); while the boss fight
// runs with its countdown positive and not 1200, object DI itself. DI moves
// past a taken target. A search that starts past the last object writes 100
// as well, so the entry never keeps its previous occupant's word.
void target_search(const Launch &m) {
    CpuContext *c = m.c;
    uint8_t *fl = m.fl;
    c->SI = c->DI;
    cmp16(fl, c->SI, STAGE_OBJECT_COUNT);
    if (!cc_l(fl)) target_wr(m, TARGET_NONE);
    for (;;) {
        cmp16(fl, c->SI, STAGE_OBJECT_COUNT);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(m.k->at, 0x2E2));
        cmp16(fl, object_state(m), 0);
        bool live = cc_g(fl);
        if (live) {
            cmp16(fl, object_state(m), 1200);
            live = !cc_e(fl);
        }
        if (live)
            take_target(m);
        else
            target_wr(m, TARGET_NONE);
        c->ES = mem_rd16(c->DS, phase_word(m));
        c->AX = mem_rd8(c->ES, m.k->phase);
        cmp16(fl, c->AX, 2);
        if (cc_e(fl)) {
            c->ES = mem_rd16(c->DS, boss_word(m));
            cmp16(fl, mem_rd16(c->ES, m.k->boss), 0);
            if (cc_g(fl)) {
                c->ES = mem_rd16(c->DS, boss_word(m));
                cmp16(fl, mem_rd16(c->ES, m.k->boss), 1200);
                if (!cc_e(fl)) take_target(m);
            }
        }
        cmp16(fl, c->DI, c->SI);
        if (cc_g(fl)) break;
        c->SI = inc16(fl, c->SI);
    }
    rt_bp_wr16(c, -4, c->SI);
}

// The five older points of both histories <- the launch position, x and y
// alternately.
void trail_copy(const Launch &m) {
    CpuContext *c = m.c;
    uint8_t *fl = m.fl;
    c->SI = 1;
    for (;;) {
        cmp16(fl, c->SI, WEAPON_HISTORY);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(m.k->at, 0x387));
        for (uint16_t pos : {(uint16_t)WEAPON_X, (uint16_t)WEAPON_Y}) {
            address(m);
            c->AX = mem_rd16(c->ES, (uint16_t)(c->BX + pos));
            rt_bp_wr16(c, temp(m), c->AX);
            address(m);
            c->AX = shl16(fl, c->SI, 1);
            c->BX = add16(fl, c->BX, c->AX, 0);
            c->BX = add16(fl, c->BX, pos, 0);
            c->ES = c->CX;
            c->AX = rt_bp16(c, temp(m));
            mem_wr16(c->ES, c->BX, c->AX);
        }
        c->SI = inc16(fl, c->SI);
    }
}

void search(const Launch &m, uint16_t ret_delta) { shot_slot_search_call(m.c, m.fl, m.k->at, m.k->search, ret_delta); }

// Ends the routine unless g_shot_free_count >= need.
bool enough_free(const Launch &m, uint16_t need) {
    CpuContext *c = m.c;
    c->ES = mem_rd16(c->DS, m.k->count_word);
    cmp16(m.fl, mem_rd16(c->ES, m.k->count), need);
    return !cc_l(m.fl);
}

void missiles(const Launch &m) {
    CpuContext *c = m.c;
    uint8_t *fl = m.fl;
    const bool up = m.k->build == WEAPON_BUILD_UP;
    search(m, 0x42);
    if (!enough_free(m, 2)) return;
    c->DI = 0;
    c->SI = 0;
    for (;;) {
        cmp16(fl, c->SI, 2);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(m.k->at, 0x3B8));
        kind_picture_state(m, 0, 12, 10);
        centred(m, CRAFT_X, 0, WEAPON_X);
        centred(m, CRAFT_Y, 2, WEAPON_Y);
        fine(m, WEAPON_X, WEAPON_FINE_X);
        fine(m, WEAPON_Y, WEAPON_FINE_Y);
        // The turning velocity 300 - 500 i, then the fixed one.
        c->AX = c->SI;
        imul16(c, fl, 500);
        c->CX = sub16(fl, 300, c->AX, 0);
        address(m, true);
        wr16_at(m, up ? WEAPON_VEL_X : WEAPON_VEL_Y, c->CX);
        address(m);
        wr16_at(m, up ? WEAPON_VEL_Y : WEAPON_VEL_X, up ? 0xFB50 : 1200);
        rt_bp_wr16(c, -2, c->SI);
        target_search(m);
        c->SI = rt_bp16(c, -2);
        rt_bp_wr16(c, -2, c->SI);
        trail_copy(m);
        rt_bp_wr16(c, -6, c->SI);
        c->SI = rt_bp16(c, -2);
        address(m);
        wr8_at(m, WEAPON_TRAIL_COUNT, 0);
        search(m, 0x3B0);
        c->SI = inc16(fl, c->SI);
    }
}

void bomb(const Launch &m) {
    search(m, 0x3C3);
    if (!enough_free(m, 1)) return;
    kind_picture_state(m, 1, 15, 30);
    if (m.k->build == WEAPON_BUILD_UP) {
        centred(m, CRAFT_X, 0, WEAPON_X);
        offset_from_craft(m, CRAFT_Y, 0xFFB0, WEAPON_Y);
    } else {
        offset_from_craft(m, CRAFT_X, 160, WEAPON_X);
        centred(m, CRAFT_Y, 2, WEAPON_Y);
    }
    target_wr(m, 0);
}

void special(const Launch &m) {
    CpuContext *c = m.c;
    const bool up = m.k->build == WEAPON_BUILD_UP;
    search(m, up ? 0x4C5 : 0x4C6);
    if (!enough_free(m, WEAPON_SLOTS)) return;
    kind_picture_state(m, 2, up ? 19 : 20, 30);
    const uint16_t pos[][2] = {{CRAFT_X, WEAPON_X}, {CRAFT_Y, WEAPON_Y}};
    for (const auto &p : pos) {
        address(m);
        es_craft(m);
        c->AX = mem_rd16(c->ES, craft(m, p[0]));
        c->ES = c->CX;
        wr16_at(m, p[1], c->AX);
    }
    target_wr(m, 0);
    // Enemy aimed fire now goes for this entry.
    c->ES = mem_rd16(c->DS, index_word(m));
    c->AX = add16(m.fl, mem_rd16(c->ES, m.k->index), 1, 0);
    es_craft(m);
    mem_wr8(c->ES, craft(m, CRAFT_DECOY), (uint8_t)c->AX);
}

void weapon_body(CpuContext *c, const WeaponCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const Launch m{c, fl, k};
    rt_enter(c, fl, k->locals, RT_SAVE_SI_DI);
    // The owned byte of the selected kind (for kinds past 2, the bytes after
    // the three owned ones).
    es_craft(m);
    c->AX = mem_rd8(c->ES, craft(m, CRAFT_WEAPON));
    c->BX = add16(fl, c->AX, craft(m, CRAFT_WEAPON_OWNED), 0);
    c->CX = rt_seg(k->far_para);
    c->ES = c->CX;
    c->AX = mem_rd8(c->ES, c->BX);
    cmp16(fl, c->AX, 0);
    if (!cc_e(fl)) {
        es_craft(m);
        c->AX = mem_rd8(c->ES, craft(m, CRAFT_WEAPON));
        // The dispatch jumps back to the kind's code.
        const uint16_t dispatch = k->build == WEAPON_BUILD_UP ? 0x5A4 : 0x5A5;
        for (uint16_t kind = 0; kind < 3; ++kind) {
            cmp16(fl, c->AX, kind);
            if (!cc_e(fl)) continue;
            rt_poll_fl(c, fl, recomp_image(k->at, (uint32_t)(dispatch + 8 * kind)));
            if (kind == 0) missiles(m);
            if (kind == 1) bomb(m);
            if (kind == 2) special(m);
            break;
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(WeaponCopy, weapon_body, prog, seg, off, __VA_ARGS__)
#include "translated/shots/weapon.inc"
#undef RECOMP_COPY
