// The first stage's 30-slot pool of explosion and debris effects.
//
//   effect_clear()              frees every slot (countdown, then state)
//   effect_set_up(e, kind, n)   starts slot n where enemy e is
//   effect_spawn(e, kind, a)    takes the first free slot, sets it up, gives it angle a
//   effect_update()             ages, runs each kind's motion, moves, keeps the trail
//   effect_draw_pass(p)         draws the effects below depth 500 (p = 0) or from 500 on
//   effect_draw(n)              draws effect n's main sprite and fragments, frees it when spent
//
// Slot n lies at far offset 268h + 86 n (translated/stage1/st1_world.h names
// the fields). The state byte is reached through the DGROUP word 0EC0h, the
// sprite widths of the drawing through 0EC6h and the sine and cosine tables
// of the update through 0EC4h and 0EC2h; everything else through the far
// data's paragraph. All these name the same segment.
#include "translated/stage1/st1_world.h"

namespace {

enum : uint16_t {
    W_STATE = 0x0EC0,
    W_COS = 0x0EC2,
    W_SIN = 0x0EC4,
    W_WIDTH = 0x0EC6,
    EFFECT_SEG = 0x0A55, SET_UP_OFF = 0x0053, DRAW_OFF = 0x1DA1,
    FULL_COUNTDOWN = 6,
};

struct EffectCopy {
    RecompAt at;
};

typedef St1Rec Run;
Run effect_run(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t n) { return Run{c, fl, at, n, st1_effect(n, 0)}; }

// ---- pool clear (0A55:000E) ------------------------------------------------------------------------

enum : uint16_t { CLEAR_POLL = 0x0037 };

void clear_slot(CpuContext *c, uint8_t *, RecompAt, uint16_t n) {
    st1_put8(c, 0, st1_effect(n, EF_COUNTDOWN), 0);
    st1_put8(c, 0, st1_effect(n, EF_STATE), 0);
}

void effect_clear_body(CpuContext *c, const EffectCopy *k) {
    st1_slot_routine(c, k->at, 0, ST1_EFFECT_SLOTS, CLEAR_POLL, clear_slot);
}

// ---- set-up (0A55:0053) ------------------------------------------------------------------------------
//
// kind, state 1 (through the state word), age 0, z, x and y from enemy e,
// the three steps 0, and the countdown 6 last.
void effect_set_up_body(CpuContext *c, const EffectCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t e = rt_bp16(c, 6);
    const Run r = effect_run(c, fl, k->at, rt_bp16(c, 10));
    wr8(r, EF_KIND, (uint8_t)rt_bp16(c, 8));
    st1_put8(c, W_STATE, fld(r, EF_STATE), 1);
    wr16(r, EF_AGE, 0);
    wr32(r, EF_Z, st1_get32(c, 0, st1_enemy_field(e, EN_Z)));
    wr32(r, EF_X, st1_get32(c, 0, st1_enemy_field(e, EN_X)));
    wr32(r, EF_Y, st1_get32(c, 0, st1_enemy_field(e, EN_Y)));
    wr16(r, EF_VZ, 0);
    wr16(r, EF_VX, 0);
    wr16(r, EF_VY, 0);
    wr8(r, EF_COUNTDOWN, FULL_COUNTDOWN);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- spawner (0A55:01AB) -------------------------------------------------------------------------------

enum : uint16_t { SPAWN_POLL = 0x002E, SPAWN_SET_UP_RET = 0x004D };

void effect_spawn_body(CpuContext *c, const EffectCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = 0;
    bool found = false;
    do {
        cmp8(fl, st1_get8(c, W_STATE, st1_effect(c->SI, EF_STATE)), 0);
        if (cc_e(fl)) {
            found = true;
            break;
        }
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, ST1_EFFECT_SLOTS),
             rt_poll_fl(c, fl, recomp_image(k->at, SPAWN_POLL)), cc_l(fl));
    if (found) {
        push16(c, c->SI);
        c->AX = lo8(rt_bp16(c, 8));
        push16(c, c->AX);
        push16(c, rt_bp16(c, 6));
        rt_call_far_fl(c, fl, nullptr, EFFECT_SEG, SET_UP_OFF, recomp_cs(k->at), recomp_off(k->at, SPAWN_SET_UP_RET));
        rt_add_sp(c, fl, 6);
        st1_put16(c, 0, st1_effect(c->SI, EF_ANGLE), rt_bp16(c, 10));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- update (0A55:0215) ----------------------------------------------------------------------------------

enum : uint16_t { UPD_LOCALS = 4, UPD_POLL = 0x1B6A };

// The update's calls: each kind's stretch, one call every 0x14 bytes.
struct Calls {
    Run r;
    uint16_t base, next;
    uint16_t ret() { return (uint16_t)(base + 0x14 * next++); }
};

uint32_t z_of(const Run &r) { return rd32(r, EF_Z); }

// Z / n + 1, the low word.
uint16_t z_step(Calls &k, uint16_t n) {
    return (uint16_t)st1_add32(k.r.fl, st1_ldiv(k.r.c, k.r.fl, k.r.at, z_of(k.r), n, k.ret()), 1);
}

// T(a) * 20 / 100 from the table at `table` through `word`.
uint32_t swing(Calls &k, uint16_t word, uint16_t table, uint16_t angle) {
    const uint32_t t = st1_get32(k.r.c, word, (uint16_t)(table + (uint16_t)(angle << 2)));
    const uint32_t v = st1_muldiv(k.r.c, k.r.fl, k.r.at, t, 20, 100, k.ret());
    k.next++;
    return v;
}

// Kinds 8, 9, 10: fragments flying apart for seven frames.
struct Fragment {
    uint8_t kind;
    int16_t vx, vy;
    uint8_t sprite[4];  // by age mod 4
};
const Fragment kFragments[] = {
    {8, 0, -10, {8, 9, 12, 9}},
    {9, -10, 10, {8, 10, 13, 10}},
    {10, 10, 10, {8, 11, 14, 11}},
};

void fragment(Calls &k, const Fragment &f, uint16_t age) {
    const Run &r = k.r;
    wr16(r, EF_VX, 0);
    wr16(r, EF_VY, 0);
    wr16(r, EF_VZ, z_step(k, 40));
    if (cmp16s(r, age, 8) < 0) {
        wr16(r, EF_VX, (uint16_t)f.vx);
        wr16(r, EF_VY, (uint16_t)f.vy);
    }
    r.c->AX = age;
    cwd(r.c);
    r.c->CX = 4;
    idiv16(r.c, r.c->CX, recomp_image(r.at, (uint16_t)(k.base + 0x30)));
    wr8(r, EF_SPRITE, f.sprite[r.c->DX & 3]);
}

void flash(Calls &k, uint16_t age) {
    const Run &r = k.r;
    if (cmp16s(r, age, 1) == 0) {
        wr8(r, EF_SPRITE, 107);
    } else if (cmp16s(r, age, 2) == 0) {
        wr8(r, EF_SPRITE, 108);
    } else {
        wr16(r, EF_VZ, z_step(k, 10));
        wr8(r, EF_SPRITE, 23);
    }
}

void spark(Calls &k) {
    const Run &r = k.r;
    wr16(r, EF_VZ, z_step(k, 10));
    const uint16_t a = rd16(r, EF_ANGLE);
    wr16(r, EF_VX, (uint16_t)swing(k, W_COS, ST1_COS, a));
    wr16(r, EF_VY, (uint16_t)swing(k, W_SIN, ST1_SIN, a));
    const uint16_t b = add16(r.fl, rd16(r, EF_ANGLE), 20, 0);
    wr16(r, EF_ANGLE, b);
    if (cmp16s(r, b, 360) >= 0) wr16(r, EF_ANGLE, 0);
    wr8(r, EF_SPRITE, 23);
}

void puff(Calls &k, uint16_t age) {
    const Run &r = k.r;
    if (cmp16s(r, age, 20) < 0) {
        wr16(r, EF_VX, 0);
        wr16(r, EF_VY, 20);
        wr8(r, EF_SPRITE, 27);
    }
    if (cmp16s(r, age, 20) > 0) {
        wr16(r, EF_VX, 0);
        wr16(r, EF_VY, (uint16_t)-10);
        wr8(r, EF_SPRITE, 28);
    }
    wr16(r, EF_VZ, z_step(k, 20));
    for (uint16_t i = 0; i < 5; ++i) {
        const uint16_t f = (uint16_t)(EF_TRAIL_Z + 4 * i);
        wr32(r, f, st1_add32(r.fl, rd32(r, f), st1_sext(rd16(r, EF_VZ))));
    }
}

// The sprite of a turning half by its new angle: the tests in order, a later
// match replacing an earlier one (the last range starts at 237).
struct AngleSprite {
    int16_t lo, hi;  // lo <= b < hi
    uint8_t sideways, upright;
};
const AngleSprite kAngleSprites[] = {
    {0, 22, 46, 44}, {327, 360, 46, 44}, {22, 67, 42, 40}, {67, 102, 35, 35}, {102, 147, 38, 36},
    {147, 192, 46, 44}, {192, 237, 42, 40}, {237, 282, 35, 35}, {237, 360, 38, 36},
};

void half(Calls &k, uint8_t kind, uint16_t age) {
    const Run &r = k.r;
    const uint16_t a = rd16(r, EF_ANGLE);
    const bool sideways = kind == 35 || kind == 36;
    if (sideways) {
        wr16(r, EF_VY, 0);
        wr16(r, EF_VX, (uint16_t)swing(k, W_COS, ST1_COS, a));
    } else {
        wr16(r, EF_VY, (uint16_t)swing(k, W_COS, ST1_COS, a));
        wr16(r, EF_VX, 0);
    }
    const uint32_t q = st1_ldiv(r.c, r.fl, r.at, z_of(r), 25, k.ret());
    const uint32_t s = swing(k, W_SIN, ST1_SIN, a);
    wr16(r, EF_VZ, (uint16_t)st1_add32(r.fl, q, s));
    uint16_t b;
    if (kind == 35 || kind == 37) {
        b = add16(r.fl, rd16(r, EF_ANGLE), 10, 0);
        wr16(r, EF_ANGLE, b);
        if (cmp16s(r, b, 360) >= 0) wr16(r, EF_ANGLE, 0);
    } else {
        b = sub16(r.fl, rd16(r, EF_ANGLE), 10, 0);
        wr16(r, EF_ANGLE, b);
        if (cmp16s(r, b, 0) <= 0) wr16(r, EF_ANGLE, 359);
    }
    b = rd16(r, EF_ANGLE);
    for (const AngleSprite &t : kAngleSprites)
        if (cmp16s(r, b, t.lo) >= 0 && cmp16s(r, b, (int16_t)(t.hi - 1)) <= 0)
            wr8(r, EF_SPRITE, sideways ? t.sideways : t.upright);
    if (cmp16s(r, age, 1) == 0) wr8(r, EF_SPRITE, 108);
    if (cmp16s(r, age, 2) == 0) wr8(r, EF_SPRITE, 109);
}

// Where each kind's stretch of calls begins.
struct KindAt {
    uint8_t kind;
    uint16_t base;
};
const KindAt kKinds[] = {
    {8, 0x0060}, {9, 0x0100}, {10, 0x01A0}, {23, 0x0240}, {25, 0x0300}, {27, 0x0480},
    {35, 0x0600}, {36, 0x0900}, {37, 0x0C00}, {38, 0x0F00},
};

void trail(const Run &r, uint16_t age) {
    static const uint16_t kArrays[] = {EF_TRAIL_X, EF_TRAIL_Y, EF_TRAIL_Z};
    static const uint16_t kPos[] = {EF_X, EF_Y, EF_Z};
    if (cmp16s(r, age, 1) == 0) {
        for (uint16_t i = 0; i < 5; ++i)
            for (int a = 0; a < 3; ++a) wr32(r, (uint16_t)(kArrays[a] + 4 * i), rd32(r, kPos[a]));
        return;
    }
    for (uint16_t i = 4; i >= 1; --i)
        for (int a = 0; a < 3; ++a) wr32(r, (uint16_t)(kArrays[a] + 4 * i), rd32(r, (uint16_t)(kArrays[a] + 4 * (i - 1))));
    for (int a = 0; a < 3; ++a) wr32(r, kArrays[a], rd32(r, kPos[a]));
}

void update_one(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t n) {
    const Run r = effect_run(c, fl, at, n);
    if (st1_get8(r.c, W_STATE, fld(r, EF_STATE)) == 0) return;
    const uint16_t age = inc16(r.fl, rd16(r, EF_AGE));
    wr16(r, EF_AGE, age);
    const uint8_t kind = rd8(r, EF_KIND);
    for (const KindAt &ka : kKinds) {
        if (ka.kind != kind) continue;
        Calls k{r, ka.base, 0};
        switch (kind) {
        case 8: case 9: case 10: fragment(k, kFragments[kind - 8], age); break;
        case 23: flash(k, age); break;
        case 25: spark(k); break;
        case 27: puff(k, age); break;
        default: half(k, kind, age); break;
        }
    }
    st1_move(c, fl, st1_effect(n, 0), EF_X, EF_VX);
    trail(r, rd16(r, EF_AGE));
}

void effect_update_body(CpuContext *c, const EffectCopy *k) {
    st1_slot_routine(c, k->at, UPD_LOCALS, ST1_EFFECT_SLOTS, UPD_POLL, update_one);
}

// ---- drawing (0A55:274A and 0A55:1DA1) ------------------------------------------------------------------

void effect_draw_pass_body(CpuContext *c, const EffectCopy *k) {
    st1_draw_pass(c, k->at, St1Pool{ST1_EFFECT_POOL, ST1_EFFECT_SIZE, ST1_EFFECT_SLOTS, W_STATE, EF_STATE, EF_Z},
                  DRAW_OFF);
}

enum : uint16_t { DRAW_LOCALS = 0x0C };

// Kinds 8, 9 and 10, and an effect showing sprite 27, have no fragments; the
// fragments are sized at half the main sprite's scale.
void effect_draw_body(CpuContext *c, const EffectCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, DRAW_LOCALS, RT_SAVE_SI_DI);
    const Run r = effect_run(c, fl, k->at, rt_bp16(c, 6));
    c->SI = r.slot;
    const uint8_t kind = rd8(r, EF_KIND), spr = rd8(r, EF_SPRITE);
    const bool fragments = !(kind == 8 || kind == 9 || kind == 10 || spr == 27);
    const St1Drawn o{st1_effect(r.slot, 0), EF_STATE, EF_X, EF_Y, EF_Z, EF_VZ, EF_AGE, EF_TRAIL_X, EF_TRAIL_Y, EF_TRAIL_Z,
                     W_STATE, W_WIDTH, 1000};
    st1_draw_object(c, fl, k->at, o, spr, fragments);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define EFFECT_THUNK_clear(prog, seg, off, ...) RECOMP_THUNK(EffectCopy, effect_clear_body, prog, seg, off, __VA_ARGS__)
#define EFFECT_THUNK_set_up(prog, seg, off, ...) \
    RECOMP_THUNK(EffectCopy, effect_set_up_body, prog, seg, off, __VA_ARGS__)
#define EFFECT_THUNK_spawn(prog, seg, off, ...) RECOMP_THUNK(EffectCopy, effect_spawn_body, prog, seg, off, __VA_ARGS__)
#define EFFECT_THUNK_update(prog, seg, off, ...) \
    RECOMP_THUNK(EffectCopy, effect_update_body, prog, seg, off, __VA_ARGS__)
#define EFFECT_THUNK_draw(prog, seg, off, ...) RECOMP_THUNK(EffectCopy, effect_draw_body, prog, seg, off, __VA_ARGS__)
#define EFFECT_THUNK_pass(prog, seg, off, ...) \
    RECOMP_THUNK(EffectCopy, effect_draw_pass_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) EFFECT_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/stage1/effect.inc"
#undef RECOMP_COPY
