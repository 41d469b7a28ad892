// The table services of the player's shots and second-button objects: the
// stage-start clear of the three tables, the shot and weapon slot searches
// and the one-entry weapon clear. An entry's record offset is always its
// index times the record size by a signed multiply into DX:AX, copied to BX;
// the segment of each access comes afresh from the DGROUP word of its table
// or variable.
#include "translated/framework/recomp_family.h"
#include "translated/shots/shots.h"

namespace {

// BX <- SI x size, as the loops address an entry.
void entry_offset(CpuContext *c, uint8_t *fl, uint16_t index, uint16_t size) {
    c->AX = index;
    imul16(c, fl, size);
    c->BX = c->AX;
}

// A loop over SI = 0 .. count - 1 entered through its test at the bottom:
// every pass, the first included, polls at the closing jump.
template <class Body>
void index_loop(CpuContext *c, uint8_t *fl, uint16_t count, uint32_t poll, Body body) {
    c->SI = 0;
    for (;;) {
        cmp16(fl, c->SI, count);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, poll);
        body();
        c->SI = inc16(fl, c->SI);
    }
}

struct ShotClearCopy {
    RecompAt at;
    uint16_t bullet_word, shot_table;
};

void shot_clear_body(CpuContext *c, const ShotClearCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    struct Table {
        uint16_t word, base, size, count, poll;
    };
    const Table tables[] = {
        {k->bullet_word, BULLET_TABLE, BULLET_SIZE, BULLET_SLOTS, 0x29},
        {(uint16_t)(k->bullet_word + 2), k->shot_table, SHOT_SIZE, SHOT_SLOTS, 0x4C},
        {(uint16_t)(k->bullet_word + 4), WEAPON_TABLE, WEAPON_SIZE, WEAPON_SLOTS, 0x6F},
    };
    for (const Table &t : tables) {
        index_loop(c, fl, t.count, recomp_image(k->at, t.poll), [&] {
            entry_offset(c, fl, c->SI, t.size);
            c->ES = mem_rd16(c->DS, t.word);
            mem_wr16(c->ES, (uint16_t)(c->BX + t.base), 0);
        });
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

struct SlotSearchCopy {
    RecompAt at;
    SlotTable table;
    uint16_t shot_word, count_word, count, index, shot_table;
};

void slot_search_body(CpuContext *c, const SlotSearchCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    const bool shots = k->table == SLOT_SHOTS;
    const uint16_t table_word = shots ? k->shot_word : (uint16_t)(k->shot_word + 2);
    const uint16_t base = shots ? k->shot_table : WEAPON_TABLE;
    const uint16_t size = shots ? (uint16_t)SHOT_SIZE : (uint16_t)WEAPON_SIZE;
    const uint16_t count = shots ? (uint16_t)SHOT_SLOTS : (uint16_t)WEAPON_SLOTS;
    const uint16_t index_word = (uint16_t)(k->count_word + 2);
    c->ES = mem_rd16(c->DS, k->count_word);
    mem_wr16(c->ES, k->count, 0);
    index_loop(c, fl, count, recomp_image(k->at, 0x4B), [&] {
        entry_offset(c, fl, c->SI, size);
        c->ES = mem_rd16(c->DS, table_word);
        cmp16(fl, mem_rd16(c->ES, (uint16_t)(c->BX + base)), 0);
        if (!cc_e(fl)) return;
        c->ES = mem_rd16(c->DS, k->count_word);
        mem_wr16(c->ES, k->count, inc16(fl, mem_rd16(c->ES, k->count)));
        c->ES = mem_rd16(c->DS, index_word);
        mem_wr16(c->ES, k->index, c->SI);
    });
    c->ES = mem_rd16(c->DS, k->count_word);
    cmp16(fl, mem_rd16(c->ES, k->count), 0);
    if (cc_e(fl)) {
        c->ES = mem_rd16(c->DS, index_word);
        mem_wr16(c->ES, k->index, SLOT_NONE);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

struct WeaponClearCopy {
    RecompAt at;
    uint16_t weapon_word, far_para;
    WeaponClearForm form;
};

void weapon_clear_body(CpuContext *c, const WeaponClearCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    if (k->form == WEAPON_CLEAR_READS_POSITION) {
        // The entry's x into a local and its y into DI; neither is used.
        c->AX = rt_bp16(c, 6);
        imul16(c, fl, WEAPON_SIZE);
        c->CX = rt_seg(k->far_para);
        c->BX = add16(fl, c->AX, WEAPON_TABLE, 0);
        c->ES = c->CX;
        c->AX = mem_rd16(c->ES, (uint16_t)(c->BX + WEAPON_X));
        rt_bp_wr16(c, -4, c->AX);
        c->AX = c->SI;
        imul16(c, fl, WEAPON_SIZE);
        c->CX = rt_seg(k->far_para);
        c->BX = add16(fl, c->AX, WEAPON_TABLE, 0);
        c->ES = c->CX;
        c->DI = mem_rd16(c->ES, (uint16_t)(c->BX + WEAPON_Y));
    }
    entry_offset(c, fl, c->SI, WEAPON_SIZE);
    c->ES = mem_rd16(c->DS, k->weapon_word);
    mem_wr16(c->ES, (uint16_t)(c->BX + WEAPON_TABLE), 0);
    if (k->form == WEAPON_CLEAR_READS_POSITION) rt_bp_wr16(c, 6, c->SI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ShotClearCopy, shot_clear_body, prog, seg, off, __VA_ARGS__)
#include "translated/shots/shot_clear.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SlotSearchCopy, slot_search_body, prog, seg, off, __VA_ARGS__)
#include "translated/shots/slot_search.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(WeaponClearCopy, weapon_clear_body, prog, seg, off, __VA_ARGS__)
#include "translated/shots/weapon_clear.inc"
#undef RECOMP_COPY
