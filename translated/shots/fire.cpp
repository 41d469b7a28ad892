// The fire routine: a single shot from the craft, or twin shots from its
// pods, into the highest free entries of the shot table, found by the shot
// slot search before each shot. Every field write addresses the entry afresh
// from g_shot_free_index; every craft value is read when it is needed. The
// scratch word at [BP-4] carries each value from its computation to its
// write. Two builds: shots flying up and shots flying right.
#include "translated/shots/shot_entry.h"
#include "translated/shots/shots.h"

namespace {

struct FireCopy {
    RecompAt at;
    uint16_t craft_word, shot_word, far_para, rec, count, index, shot_table, shots, search;
    FireBuild build;
};

struct Fire {
    CpuContext *c;
    uint8_t *fl;
    const FireCopy *k;
};

uint16_t count_word(const Fire &m) { return (uint16_t)(m.k->craft_word + 2); }
uint16_t index_word(const Fire &m) { return (uint16_t)(m.k->craft_word + 4); }
uint16_t shots_word(const Fire &m) { return (uint16_t)(m.k->craft_word + 6); }
uint16_t fired_word(const Fire &m) { return (uint16_t)(m.k->craft_word + 8); }
uint16_t craft(const Fire &m, uint16_t field) { return (uint16_t)(m.k->rec + field); }

void es_craft(const Fire &m) { m.c->ES = mem_rd16(m.c->DS, m.k->craft_word); }

void entry_product(const Fire &m) { shot_entry_product(m.c, m.fl, index_word(m), m.k->index, SHOT_SIZE); }

// The entry's address: BX <- the product + table base, CX <- the far data
// segment; the write follows through ES <- CX.
void address(const Fire &m) {
    CpuContext *c = m.c;
    entry_product(m);
    c->BX = add16(m.fl, c->AX, m.k->shot_table, 0);
    c->CX = rt_seg(m.k->far_para);
}

void field_wr16(const Fire &m, uint16_t field, uint16_t v) {
    m.c->ES = m.c->CX;
    mem_wr16(m.c->ES, (uint16_t)(m.c->BX + field), v);
}

// ES:BX <- the BankItem table of the far pointer at ES:off.
void bank_table(const Fire &m, uint16_t off) {
    CpuContext *c = m.c;
    c->BX = mem_rd16(c->ES, off);
    c->ES = mem_rd16(c->ES, (uint16_t)(off + 2));
}

uint16_t picture_word(const Fire &m, uint16_t word) {
    craft_picture_word(m.c, m.fl, m.k->craft_word, m.k->rec, word);
    return m.c->AX;
}

// The shot fields after x: y, state, picture and the two steps. `dy` is the
// twin shot's y offset; the single shot of the right build takes half the
// craft picture's height instead.
void fill_rest(const Fire &m, bool single, int16_t dy) {
    CpuContext *c = m.c;
    const bool up = m.k->build == FIRE_BUILD_UP;
    // y
    if (up) {
        address(m);
        es_craft(m);
        c->AX = mem_rd16(c->ES, craft(m, CRAFT_Y));
    } else {
        if (single) {
            c->AX = shr16(m.fl, picture_word(m, 2), 1);
            rt_bp_wr16(c, -4, c->AX);
            es_craft(m);
            c->AX = add16(m.fl, mem_rd16(c->ES, craft(m, CRAFT_Y)), rt_bp16(c, -4), 0);
        } else {
            es_craft(m);
            c->AX = add16(m.fl, mem_rd16(c->ES, craft(m, CRAFT_Y)), (uint16_t)dy, 0);
        }
        rt_bp_wr16(c, -4, c->AX);
        address(m);
        c->AX = rt_bp16(c, -4);
    }
    field_wr16(m, SHOT_Y, c->AX);
    // state: through the shot table's own word
    es_craft(m);
    c->AX = inc16(m.fl, mem_rd16(c->ES, craft(m, CRAFT_POWER)));
    rt_bp_wr16(c, -4, c->AX);
    entry_product(m);
    c->CX = rt_bp16(c, -4);
    c->BX = c->AX;
    c->ES = mem_rd16(c->DS, m.k->shot_word);
    mem_wr16(c->ES, (uint16_t)(c->BX + m.k->shot_table + SHOT_STATE), c->CX);
    // picture: the animation step from the frame counter
    es_craft(m);
    c->AX = mem_rd8(c->ES, craft(m, CRAFT_TICK));
    c->AX = shr16(m.fl, c->AX, 1);
    c->AX = and16(m.fl, c->AX, 3);
    rt_bp_wr16(c, -4, c->AX);
    address(m);
    c->AX = rt_bp16(c, -4);
    c->ES = c->CX;
    mem_wr8(c->ES, (uint16_t)(c->BX + SHOT_SPRITE), (uint8_t)c->AX);
    // the steps: one from shot picture 0, the other 0
    const uint16_t moving = up ? SHOT_STEP_Y : SHOT_STEP_X;
    const uint16_t still = up ? SHOT_STEP_X : SHOT_STEP_Y;
    if (up) {
        address(m);
        field_wr16(m, still, 0);
    }
    c->ES = mem_rd16(c->DS, shots_word(m));
    bank_table(m, m.k->shots);
    if (up) {
        c->AX = mem_rd16(c->ES, (uint16_t)(c->BX + 2));
        c->AX = shl16(m.fl, c->AX, 2);
        c->AX = neg16(m.fl, c->AX);
    } else {
        c->AX = shl16(m.fl, mem_rd16(c->ES, c->BX), 1);
    }
    rt_bp_wr16(c, -4, c->AX);
    address(m);
    c->AX = rt_bp16(c, -4);
    field_wr16(m, moving, c->AX);
    if (!up) {
        address(m);
        field_wr16(m, still, 0);
    }
}

// A twin shot at craft x + dx: x from [BP-4], then the rest.
void twin_shot(const Fire &m, int16_t dx, int16_t dy) {
    CpuContext *c = m.c;
    es_craft(m);
    c->AX = add16(m.fl, mem_rd16(c->ES, craft(m, CRAFT_X)), (uint16_t)dx, 0);
    rt_bp_wr16(c, -4, c->AX);
    address(m);
    c->AX = rt_bp16(c, -4);
    field_wr16(m, SHOT_X, c->AX);
    fill_rest(m, false, dy);
}

void search(const Fire &m, uint16_t ret_delta) { shot_slot_search_call(m.c, m.fl, m.k->at, m.k->search, ret_delta); }

void fire_body(CpuContext *c, const FireCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const Fire m{c, fl, k};
    const bool up = k->build == FIRE_BUILD_UP;
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    search(m, 0x0E);
    es_craft(m);
    c->AX = mem_rd8(c->ES, craft(m, CRAFT_PODS));
    cmp16(fl, c->AX, 0);
    if (cc_e(fl)) {
        c->ES = mem_rd16(c->DS, index_word(m));
        cmp16(fl, mem_rd16(c->ES, k->index), SLOT_NONE);
        if (cc_e(fl)) {
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
            return;
        }
        // x: the craft's x plus half (up) or all (right) of its picture's width
        es_craft(m);
        c->AX = mem_rd16(c->ES, craft(m, CRAFT_X));
        rt_bp_wr16(c, -4, c->AX);
        c->AX = picture_word(m, 0);
        if (up) c->AX = shr16(fl, c->AX, 1);
        c->CX = add16(fl, rt_bp16(c, -4), c->AX, 0);
        entry_product(m);
        c->DI = rt_seg(k->far_para);
        c->BX = add16(fl, c->AX, k->shot_table, 0);
        c->ES = c->DI;
        mem_wr16(c->ES, (uint16_t)(c->BX + SHOT_X), c->CX);
        fill_rest(m, true, 0);
    } else {
        c->ES = mem_rd16(c->DS, count_word(m));
        cmp16(fl, mem_rd16(c->ES, k->count), 2);
        if (cc_l(fl)) {
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
            return;
        }
        twin_shot(m, up ? 3 : 33, up ? 0 : -4);
        search(m, up ? 0x12C : 0x130);
        twin_shot(m, up ? 29 : 33, up ? 0 : 22);
    }
    c->ES = mem_rd16(c->DS, fired_word(m));
    mem_wr8(c->ES, SHOT_FIRED, 1);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FireCopy, fire_body, prog, seg, off, __VA_ARGS__)
#include "translated/shots/fire.inc"
#undef RECOMP_COPY
