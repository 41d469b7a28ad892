// The falls at a boss's end, one frame per call.
//
// boss_destruction_step (a boss whose parts lie in the boss record): nothing
// in the game-over phase 4; else on an odd tick count eight explosions on the
// parts, always one at a random point of the boss square (the first rand
// gives y, the second x, each the result mod (W + 1) with W item 0's width
// of the boss bank); when y is past the sink limit the boss is gone (energy
// 0, the bonus added, phase 3, or the sink signal 20 and phase 12 for a boss
// whose mode is 0); and always the drift and a sink of 5.
//
// parts_fall_step (the eight part or satellite records of 19 bytes): nothing
// in phase 4; else one rand, and when its remainder by 101 is above 50 an
// explosion on every record; then each record whose y is not past the limit
// drifts with the boss's step, sinks by 5 and sets the sink signal 20, and
// each one past it is written free and sets phase 13.
//
// Every explosion starts with frame 8. The random remainders are signed
// divisions (a width of FFFFh divides by 0: the divide fault).
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

enum : uint16_t {
    SCORE = 0x097A, SIGNAL = 0x0042,
    // The boss record's fields from its energy word.
    MODE = 0x0F, BOSS_X = 0x11, BOSS_Y = 0x13, PART_X = 0x15, PART_Y = 0x25, DRIFT_X = 0x35,
    GAME_OVER = 4, GONE_MODE = 3, GONE_PLAIN = 12, PART_GONE = 13, SINK = 5, SIGNAL_VALUE = 20, FIRST_FRAME = 8,
    PARTS = 8, PART = 19, PART_XF = 9, PART_YF = 11, CHANCE = 101, CHANCE_ABOVE = 50,
};

struct DestructionCopy {
    RecompAt at;
    uint16_t phase_word, tick_word, boss_word, sprite_word, sink_word, sink, score_word, signal_word;
    uint16_t bonus;
    uint16_t spawn_seg, spawn_off, crt_seg, rand;
    uint16_t energy_first;  // 1: energy is written before the bonus is added
    uint16_t phase, tick, energy, sprites;  // far offsets of g_game_phase and the energy; offsets of the tick and bank
};

struct PartsCopy {
    RecompAt at;
    uint16_t phase_word, phase, sink_word, sink, drift_word, drift, signal_word;
    uint16_t far_seg, table, state_word;
    uint16_t spawn_seg, spawn_off, crt_seg, rand;
};

// Return offsets of the calls, from the entry.
const uint16_t kPartRets[PARTS] = {0x004A, 0x0066, 0x0082, 0x009E, 0x00BA, 0x00D6, 0x00F2, 0x010E};
enum : uint16_t { RET_RAND_Y = 0x0117, RET_RAND_X = 0x0149, RET_RANDOM = 0x017B };
enum : uint16_t { RET_PARTS_RAND = 0x001E, RET_PARTS_SPAWN = 0x0068 };

// The part explosions in their order: x offsets (row 1 = + 8) and y offsets.
const uint16_t kPartX[PARTS] = {0, 8, 6, 14, 4, 12, 2, 10};
const uint16_t kPartY[PARTS] = {0, 8, 6, 6, 4, 4, 2, 2};
// The y words that sink, in their order, from the energy word.
const uint16_t kSinking[6] = {BOSS_Y, PART_Y + 2, PART_Y + 6, PART_Y + 4, PART_Y, PART_Y + 8};

void spawn(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t seg, uint16_t off, uint16_t x, uint16_t y, uint16_t ret) {
    c->AX = FIRST_FRAME;
    push16(c, c->AX);
    push16(c, y);
    push16(c, x);
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, 6);
}

uint16_t call_rand(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t rand, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, crt_seg, rand, recomp_cs(at), recomp_off(at, ret));
    return c->AX;
}

// AX mod divisor, a signed division (cwd / idiv).
uint16_t signed_mod(CpuContext *c, uint8_t *fl, uint16_t divisor, RecompAt at, uint16_t site) {
    cwd(c);
    rt_flags_put(c, fl);
    idiv16(c, divisor, recomp_image(at, site));
    return c->DX;
}

// Offset `r` (mod W + 1) from `base`, with W read afresh from item 0 of the boss bank.
uint16_t random_offset(CpuContext *c, uint8_t *fl, const DestructionCopy *k, uint16_t r, uint16_t base, uint16_t site) {
    far_es(c, k->sprite_word);
    c->BX = mem_rd16(c->ES, k->sprites);
    c->ES = mem_rd16(c->ES, (uint16_t)(k->sprites + 2));
    const uint16_t w = mem_rd16(c->ES, c->BX);
    const uint16_t divisor = inc16(fl, sub16(fl, add16(fl, base, w, 0), base, 0));
    c->AX = r;
    return add16(fl, base, signed_mod(c, fl, divisor, k->at, site), 0);
}

void destruction_body(CpuContext *c, const DestructionCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t e = k->energy;
    cmp8(fl, far_rd8(c, k->phase_word, k->phase), GAME_OVER);
    if (cc_e(fl)) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
        return;
    }
    c->AX = far_rd16(c, k->tick_word, k->tick);
    c->DX = 0;
    rt_flags_put(c, fl);
    div16(c, 2, recomp_image(k->at, 0x0010));
    if (c->DX == 1) {
        for (int i = 0; i < PARTS; ++i) {
            const uint16_t x = far_rd16(c, k->boss_word, (uint16_t)(e + PART_X + kPartX[i]));
            const uint16_t y = far_rd16(c, k->boss_word, (uint16_t)(e + PART_Y + kPartY[i]));
            spawn(c, fl, k->at, k->spawn_seg, k->spawn_off, x, y, kPartRets[i]);
        }
    }
    const uint16_t ry = random_offset(c, fl, k, call_rand(c, fl, k->at, k->crt_seg, k->rand, RET_RAND_Y),
                                      far_rd16(c, k->boss_word, (uint16_t)(e + BOSS_Y)), RET_RAND_Y + 0x1A);
    c->SI = ry;
    const uint16_t rx = random_offset(c, fl, k, call_rand(c, fl, k->at, k->crt_seg, k->rand, RET_RAND_X),
                                      far_rd16(c, k->boss_word, (uint16_t)(e + BOSS_X)), RET_RAND_X + 0x1A);
    spawn(c, fl, k->at, k->spawn_seg, k->spawn_off, rx, c->SI, RET_RANDOM);

    cmp16(fl, far_rd16(c, k->boss_word, (uint16_t)(e + BOSS_Y)), far_rd16(c, k->sink_word, k->sink));
    if (cc_g(fl)) {
        auto energy = [&] { far_wr16(c, k->boss_word, e, 0); };
        if (k->energy_first) energy();
        if (k->score_word != 0) {  // a boss without a bonus leaves the score alone
            far_es(c, k->score_word);
            mem_wr16(c->ES, SCORE, add16(fl, mem_rd16(c->ES, SCORE), k->bonus, 0));
            mem_wr16(c->ES, SCORE + 2, add16(fl, mem_rd16(c->ES, SCORE + 2), 0, fl[0]));
        }
        if (!k->energy_first) energy();
        cmp8(fl, far_rd8(c, k->boss_word, (uint16_t)(e + MODE)), 0);
        if (cc_ne(fl)) {
            far_wr8(c, k->phase_word, k->phase, GONE_MODE);
        } else {
            far_wr8(c, k->signal_word, SIGNAL, SIGNAL_VALUE);
            far_wr8(c, k->phase_word, k->phase, GONE_PLAIN);
        }
    }
    far_es(c, k->boss_word);
    mem_wr16(c->ES, (uint16_t)(e + BOSS_X),
             add16(fl, mem_rd16(c->ES, (uint16_t)(e + BOSS_X)), mem_rd16(c->ES, (uint16_t)(e + DRIFT_X)), 0));
    for (uint16_t y : kSinking)
        far_wr16(c, k->boss_word, (uint16_t)(e + y), add16(fl, far_rd16(c, k->boss_word, (uint16_t)(e + y)), SINK, 0));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void parts_body(CpuContext *c, const PartsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    cmp8(fl, far_rd8(c, k->phase_word, k->phase), GAME_OVER);
    if (cc_e(fl)) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
        return;
    }
    call_rand(c, fl, k->at, k->crt_seg, k->rand, RET_PARTS_RAND);
    cmp16(fl, signed_mod(c, fl, CHANCE, k->at, RET_PARTS_RAND + 4), CHANCE_ABOVE);
    const uint16_t fs = rt_seg(k->far_seg);
    if (cc_g(fl)) {
        for (c->SI = 0; c->SI < PARTS; c->SI = inc16(fl, c->SI)) {
            const uint16_t r = (uint16_t)(k->table + PART * c->SI);
            c->ES = fs;
            spawn(c, fl, k->at, k->spawn_seg, k->spawn_off, mem_rd16(fs, (uint16_t)(r + PART_XF)),
                  mem_rd16(fs, (uint16_t)(r + PART_YF)), RET_PARTS_SPAWN);
        }
    }
    for (c->SI = 0; c->SI < PARTS; c->SI = inc16(fl, c->SI)) {
        const uint16_t r = (uint16_t)(k->table + PART * c->SI);
        const uint16_t limit = far_rd16(c, k->sink_word, k->sink);
        c->ES = fs;
        cmp16(fl, mem_rd16(fs, (uint16_t)(r + PART_YF)), limit);
        if (cc_le(fl)) {
            const uint16_t drift = far_rd16(c, k->drift_word, k->drift);
            mem_wr16(fs, (uint16_t)(r + PART_XF), add16(fl, mem_rd16(fs, (uint16_t)(r + PART_XF)), drift, 0));
            mem_wr16(fs, (uint16_t)(r + PART_YF), add16(fl, mem_rd16(fs, (uint16_t)(r + PART_YF)), SINK, 0));
            far_wr8(c, k->signal_word, SIGNAL, SIGNAL_VALUE);
        } else {
            far_wr16(c, k->state_word, r, 0);
            far_wr8(c, k->phase_word, k->phase, PART_GONE);
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DestructionCopy, destruction_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/boss_destruction.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PartsCopy, parts_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/parts_fall.inc"
#undef RECOMP_COPY
