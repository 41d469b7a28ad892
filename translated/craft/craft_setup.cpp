// The craft set-up at stage start: copies what travels between programs
// (lives, shot power, pods, weapon bytes, decoy; in one build the shield too)
// out of the program's RefRecord copy, puts the craft at its start position
// with a full shield and starts its entry. Every access loads ES afresh from
// the DGROUP word of its own variable. No loop, no call, no poll.
#include "translated/chain/ref_record.h"
#include "translated/craft/craft.h"
#include "translated/framework/recomp_family.h"

namespace {

struct CraftSetupCopy {
    RecompAt at;
    uint16_t ref_word, rec_word, flag_word;
    uint16_t ref, rec;
    uint16_t start_x, start_y;
    SetupOrder order;
};

uint16_t ref_rd16(CpuContext *c, const CraftSetupCopy *k, uint16_t field) {
    c->ES = mem_rd16(c->DS, k->ref_word);
    return mem_rd16(c->ES, (uint16_t)(k->ref + field));
}

void ref_to_al(CpuContext *c, const CraftSetupCopy *k, uint16_t field) {
    c->ES = mem_rd16(c->DS, k->ref_word);
    c->AX = (uint16_t)((c->AX & 0xFF00) | mem_rd8(c->ES, (uint16_t)(k->ref + field)));
}

void rec_wr16(CpuContext *c, const CraftSetupCopy *k, uint16_t field, uint16_t v) {
    c->ES = mem_rd16(c->DS, k->rec_word);
    mem_wr16(c->ES, (uint16_t)(k->rec + field), v);
}

void rec_wr8(CpuContext *c, const CraftSetupCopy *k, uint16_t field, uint8_t v) {
    c->ES = mem_rd16(c->DS, k->rec_word);
    mem_wr8(c->ES, (uint16_t)(k->rec + field), v);
}

void craft_setup_body(CpuContext *c, const CraftSetupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter_sub(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = ref_rd16(c, k, REF_LIVES);
    rec_wr16(c, k, CRAFT_LIVES, c->AX);
    c->AX = ref_rd16(c, k, REF_POWER);
    rec_wr16(c, k, CRAFT_POWER, c->AX);
    switch (k->order) {
    case SETUP_SHIELD_FIRST:
        rec_wr16(c, k, CRAFT_SHIELD, CRAFT_FULL_SHIELD);
        rec_wr8(c, k, CRAFT_HIT, 0);
        break;
    case SETUP_HIT_FIRST:
        rec_wr8(c, k, CRAFT_HIT, 0);
        rec_wr16(c, k, CRAFT_SHIELD, CRAFT_FULL_SHIELD);
        break;
    case SETUP_SHIELD_FROM_REF:
        c->AX = ref_rd16(c, k, REF_SHIELD);
        rec_wr16(c, k, CRAFT_SHIELD, c->AX);
        rec_wr8(c, k, CRAFT_HIT, 0);
        break;
    }
    rec_wr16(c, k, CRAFT_X, k->start_x);
    rec_wr16(c, k, CRAFT_Y, k->start_y);
    rec_wr8(c, k, CRAFT_TICK, 0);
    rec_wr8(c, k, CRAFT_ENTRY, CRAFT_ENTRY_START);
    // Weapon bytes and weapon kind, then the pods, then the decoy: each
    // RefRecord byte through AL.
    static const uint8_t kBytes[][2] = {
        {REF_PLAYER2 + 0, CRAFT_WEAPON_OWNED + 0}, {REF_PLAYER2 + 1, CRAFT_WEAPON_OWNED + 1},
        {REF_PLAYER2 + 2, CRAFT_WEAPON_OWNED + 2}, {REF_PLAYER2 + 3, CRAFT_WEAPON},
        {REF_PLAYER, CRAFT_PODS},                  {REF_PLAYER_LAST, CRAFT_DECOY},
    };
    for (const auto &b : kBytes) {
        ref_to_al(c, k, b[0]);
        rec_wr8(c, k, b[1], (uint8_t)c->AX);
    }
    c->ES = mem_rd16(c->DS, k->flag_word);
    mem_wr8(c->ES, CRAFT_ENTERING, 1);
    rec_wr8(c, k, CRAFT_EXPLOSION_STEP, 0);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(CraftSetupCopy, craft_setup_body, prog, seg, off, __VA_ARGS__)
#include "translated/craft/craft_setup.inc"
#undef RECOMP_COPY
