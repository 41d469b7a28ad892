// The craft-destroyed sequence, once per frame while the shield is 0: moves
// the wreck (falling or drifting left), advances the explosion on an odd
// tick word and draws explosion frame 0..5 at the wreck; past frame 5 it
// hands over to the next life or game over. In the game-over phase it does
// nothing. The shield hook stands in front of it: with the infinite shield on
// the hook refills the shield and the body never runs.
//
// The next-life routine: takes a life; a life left puts a fresh craft at the
// start position and starts its entry; none left sets the game-over phase,
// clears the stage main's game-over counter and fade step, lowers RefRecord
// byte +5 and saves the record.
#include "translated/chain/ref_record.h"
#include "translated/craft/craft.h"
#include "translated/framework/recomp_family.h"

namespace {

struct WreckCopy {
    RecompAt at;
    uint16_t phase_word, phase, rec_word, rec, tick_word, tick, bank_word, bank;
    uint16_t blit_seg, blit_off, next_life;
    WreckMotion motion;
};

// Distances from the entry: the tick division, the return of the next-life
// call, the return of the sprite call (one byte further in the falling build).
constexpr uint16_t WRECK_DIV = 0x36, WRECK_RET_NEXT_LIFE = 0x6C;
constexpr uint16_t WRECK_RET_BLIT_DRIFT = 0xC6, WRECK_RET_BLIT_FALL = 0xC7;
constexpr uint8_t WRECK_LAST_STEP = 6;
constexpr int16_t WRECK_FALL_STEP = 5, WRECK_FALL_LIMIT = 200, WRECK_FALL_BACK = 180;
constexpr int16_t WRECK_DRIFT_STEP = 10, WRECK_DRIFT_HOLD = -15;

void wreck_body(CpuContext *c, const WreckCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const bool fall = k->motion == WRECK_FALL;
    auto es_rec = [&] { c->ES = mem_rd16(c->DS, k->rec_word); };
    const uint16_t pos = (uint16_t)(k->rec + (fall ? CRAFT_Y : CRAFT_X));
    const uint16_t step = (uint16_t)(k->rec + CRAFT_EXPLOSION_STEP);
    c->ES = mem_rd16(c->DS, k->phase_word);
    c->AX = (uint16_t)((c->AX & 0xFF00) | mem_rd8(c->ES, k->phase));
    cmp8(fl, (uint8_t)c->AX, PHASE_GAME_OVER);
    if (!cc_e(fl)) {
        es_rec();
        const uint16_t p = mem_rd16(c->ES, pos);
        mem_wr16(c->ES, pos, fall ? add16(fl, p, WRECK_FALL_STEP, 0) : sub16(fl, p, WRECK_DRIFT_STEP, 0));
        c->CX = 2;
        c->ES = mem_rd16(c->DS, k->tick_word);
        c->AX = mem_rd16(c->ES, k->tick);
        c->DX = 0;
        div16(c, c->CX, recomp_image(k->at, WRECK_DIV));
        if (c->DX) {
            es_rec();
            mem_wr8(c->ES, step, inc8(fl, mem_rd8(c->ES, step)));
        }
        es_rec();
        c->AX = (uint16_t)((c->AX & 0xFF00) | mem_rd8(c->ES, step));
        cmp8(fl, (uint8_t)c->AX, WRECK_LAST_STEP);
        if (cc_ae(fl)) {
            es_rec();
            mem_wr8(c->ES, step, WRECK_LAST_STEP);
            rt_call_far_fl(c, fl, nullptr, k->at.seg, k->next_life, recomp_cs(k->at),
                           recomp_off(k->at, WRECK_RET_NEXT_LIFE));
        } else {
            es_rec();
            cmp16(fl, mem_rd16(c->ES, pos), (uint16_t)(fall ? WRECK_FALL_LIMIT : 0));
            if (fall ? cc_ge(fl) : cc_le(fl)) {
                es_rec();
                mem_wr16(c->ES, pos, (uint16_t)(fall ? WRECK_FALL_BACK : WRECK_DRIFT_HOLD));
            }
            c->AX = 0;
            push16(c, c->AX);
            es_rec();
            c->AX = mem_rd8(c->ES, step);
            c->CX = 10;
            mul16(c, fl, c->CX);
            c->ES = mem_rd16(c->DS, k->bank_word);
            c->CX = mem_rd16(c->ES, k->bank);
            c->DX = mem_rd16(c->ES, (uint16_t)(k->bank + 2));
            c->CX = add16(fl, c->CX, c->AX, 0);
            push16(c, c->DX);
            push16(c, c->CX);
            es_rec();
            push16(c, mem_rd16(c->ES, (uint16_t)(k->rec + CRAFT_Y)));
            es_rec();
            push16(c, mem_rd16(c->ES, (uint16_t)(k->rec + CRAFT_X)));
            rt_call_far_fl(c, fl, nullptr, k->blit_seg, k->blit_off, recomp_cs(k->at),
                           recomp_off(k->at, fall ? WRECK_RET_BLIT_FALL : WRECK_RET_BLIT_DRIFT));
            rt_add_sp(c, fl, 10);
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

struct NextLifeCopy {
    RecompAt at;
    uint8_t guard;
    uint16_t life_word, rec_word, flag_word, phase_word, phase;
    uint16_t count_word, count, fade_word, fade, ref_word, ref, rec;
    uint16_t save_seg, save_off;
    uint16_t start_x, start_y;
    NextLifeEnding ending;
    uint16_t over_flag_word;
};

// The return of the save call: after the end-of-game writes, which the guard
// and the flag byte each push further.
constexpr uint16_t NEXT_LIFE_RET_SAVE = 0x59, NEXT_LIFE_GUARD_SIZE = 0x16, NEXT_LIFE_FLAG_SIZE = 0x0A;
constexpr uint16_t NEXT_LIFE_OVER_FLAG = 0x0074;

void next_life_body(CpuContext *c, const NextLifeCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    auto at = [&](uint16_t field) { return (uint16_t)(k->rec + field); };
    auto life = [&] { c->ES = mem_rd16(c->DS, k->life_word); };
    auto rec = [&] { c->ES = mem_rd16(c->DS, k->rec_word); };
    do {
        if (k->guard) {
            c->ES = mem_rd16(c->DS, k->phase_word);
            c->AX = (uint16_t)((c->AX & 0xFF00) | mem_rd8(c->ES, k->phase));
            cmp8(fl, (uint8_t)c->AX, PHASE_GAME_OVER);
            if (cc_e(fl)) break;
        }
        life();
        mem_wr8(c->ES, at(CRAFT_EXPLOSION_STEP), 0);
        life();
        mem_wr16(c->ES, at(CRAFT_LIVES), dec16(fl, mem_rd16(c->ES, at(CRAFT_LIVES))));
        life();
        cmp16(fl, mem_rd16(c->ES, at(CRAFT_LIVES)), 0);
        if (cc_ge(fl)) {
            rec();
            mem_wr16(c->ES, at(CRAFT_SHIELD), CRAFT_FULL_SHIELD);
            rec();
            mem_wr8(c->ES, at(CRAFT_HIT), 0);
            rec();
            mem_wr16(c->ES, at(CRAFT_X), k->start_x);
            rec();
            mem_wr16(c->ES, at(CRAFT_Y), k->start_y);
            rec();
            mem_wr8(c->ES, at(CRAFT_TICK), 0);
            rec();
            mem_wr8(c->ES, at(CRAFT_ENTRY), CRAFT_ENTRY_START);
            rec();
            mem_wr8(c->ES, at(CRAFT_WEAPON_OWNED + 2), 0);
            c->AX &= 0xFF00;
            rec();
            mem_wr8(c->ES, at(CRAFT_WEAPON_OWNED + 1), (uint8_t)c->AX);
            rec();
            mem_wr8(c->ES, at(CRAFT_WEAPON_OWNED + 0), (uint8_t)c->AX);
            rec();
            mem_wr8(c->ES, at(CRAFT_DECOY), 0);
            rec();
            mem_wr8(c->ES, at(CRAFT_PODS), (uint8_t)c->AX);
            c->ES = mem_rd16(c->DS, k->flag_word);
            mem_wr8(c->ES, CRAFT_ENTERING, 1);
            rec();
            mem_wr8(c->ES, at(CRAFT_EXPLOSION_STEP), 0);
            break;
        }
        c->ES = mem_rd16(c->DS, k->phase_word);
        mem_wr8(c->ES, k->phase, PHASE_GAME_OVER);
        const bool words = k->ending == NEXT_LIFE_NO_SAVE;
        c->ES = mem_rd16(c->DS, k->count_word);
        if (words) mem_wr16(c->ES, k->count, 0); else mem_wr8(c->ES, k->count, 0);
        c->ES = mem_rd16(c->DS, k->fade_word);
        if (words) mem_wr16(c->ES, k->fade, 0); else mem_wr8(c->ES, k->fade, 0);
        c->ES = mem_rd16(c->DS, k->ref_word);
        const uint16_t cont = (uint16_t)(k->ref + REF_CONTINUES);
        mem_wr8(c->ES, cont, dec8(fl, mem_rd8(c->ES, cont)));
        if (k->over_flag_word) {
            c->ES = mem_rd16(c->DS, k->over_flag_word);
            mem_wr8(c->ES, NEXT_LIFE_OVER_FLAG, 1);
        }
        if (k->ending == NEXT_LIFE_SAVE) {
            const uint16_t ret = (uint16_t)(NEXT_LIFE_RET_SAVE + (k->guard ? NEXT_LIFE_GUARD_SIZE : 0) +
                                            (k->over_flag_word ? NEXT_LIFE_FLAG_SIZE : 0));
            rt_call_far_fl(c, fl, nullptr, k->save_seg, k->save_off, recomp_cs(k->at), recomp_off(k->at, ret));
        }
    } while (false);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(WreckCopy, wreck_body, prog, seg, off, __VA_ARGS__)
#include "translated/craft/wreck.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(NextLifeCopy, next_life_body, prog, seg, off, __VA_ARGS__)
#include "translated/craft/next_life.inc"
#undef RECOMP_COPY
