// The first stage's seven-slot enemy pool.
//
//   enemy_clear()         frees every slot
//   enemy_spawn(kind)     puts one enemy of `kind` into the first free slot
//   enemy_update()        counts down, ages, steers, runs each kind's script, moves, keeps the trail
//   enemy_draw_pass(p)    draws the enemies below depth 500 (p = 0) or from 500 on
//   enemy_draw(i)         draws enemy i's body and trail, frees it when it is spent
//
// Record i lies at far offset 1 + 87 i (translated/stage1/st1_world.h names the
// fields). The kind byte is reached through the DGROUP word 0DDCh, the other
// fields through the far data's paragraph; both name the same segment. The
// kind scripts spawn effects through the effect spawner, with the enemy's
// slot, the effect kind and an angle.
#include "translated/stage1/st1_world.h"

namespace {

enum : uint16_t {
    W_KIND = 0x0DDC,       // the kind byte
    W_DGROUP = 0x0DDE,     // DGROUP's own paragraph: the pad-enable byte
    W_INPUT = 0x0DE0,      // the input word
    W_SIN = 0x0DE2,        // the sine table
    W_COS = 0x0DE4,        // the cosine table
    W_WIDTH = 0x0DE6,      // sprite widths in the drawing
    PAD_ENABLE = 0x00A4,   // DGROUP byte
    PAD_SEG = 0x07C4, PAD_OFF = 0x06B2,
    SPAWN_SEG = 0x0A55, SPAWN_OFF = 0x01AB,
    ENEMY_SEG = 0x036C, DRAW_OFF = 0x1E80,
    INTACT = 6,
};

enum : uint16_t { IN_LEFT = 0x01, IN_RIGHT = 0x02, IN_UP = 0x04, IN_DOWN = 0x08 };

struct EnemyCopy {
    RecompAt at;
};

typedef St1Rec Run;
Run enemy_run(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t i) { return Run{c, fl, at, i, st1_enemy_field(i, 0)}; }
uint8_t kind(const Run &r) { return st1_get8(r.c, W_KIND, fld(r, EN_KIND)); }

// A signed comparison of a dword with a constant.
int cmp32s(const Run &r, uint32_t v, int32_t k) { return st1_cmp32(r.fl, v, (uint32_t)k); }

// The signed 16-bit remainder v % n (cwd / idiv).
uint16_t mod16(const Run &r, uint16_t v, uint16_t n, uint16_t at) {
    r.c->AX = v;
    cwd(r.c);
    r.c->CX = n;
    idiv16(r.c, r.c->CX, recomp_image(r.at, at));
    return r.c->DX;
}

// ---- pool clear (036C:0002) ----------------------------------------------------------------------

enum : uint16_t { CLEAR_POLL = 0x0029 };

void clear_slot(CpuContext *c, uint8_t *, RecompAt, uint16_t i) { st1_put8(c, 0, st1_enemy_field(i, EN_STATE), 0); }

void enemy_clear_body(CpuContext *c, const EnemyCopy *k) {
    st1_slot_routine(c, k->at, 0, ST1_ENEMY_SLOTS, CLEAR_POLL, clear_slot);
}

// ---- spawn (036C:0036) ---------------------------------------------------------------------------

// Where the spawn's rand calls return, by kind and column (x, y, third).
struct SpawnRets {
    uint16_t kind, x, y, other;
};
const SpawnRets kSpawnRets[] = {
    {52, 0x0000, 0x0110, 0x0000}, {57, 0x01F4, 0x0228, 0x0000}, {60, 0x0000, 0x02C6, 0x0000},
    {62, 0x0000, 0x03A2, 0x03D4}, {64, 0x0000, 0x0462, 0x0000}, {75, 0x0558, 0x0582, 0x05B8},
    {80, 0x0000, 0x06B0, 0x0000}, {87, 0x0000, 0x0752, 0x0000}, {88, 0x0000, 0x07FE, 0x0000},
};
enum : uint16_t { SPAWN_POLL = 0x0030, SPAWN_LOCALS = 2 };

uint16_t spawn_rets(uint16_t kind, int column) {
    for (const SpawnRets &s : kSpawnRets)
        if (s.kind == kind) return column == 0 ? s.x : column == 1 ? s.y : s.other;
    return 0;
}

void enemy_spawn_body(CpuContext *c, const EnemyCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, SPAWN_LOCALS, RT_SAVE_SI_DI);
    c->SI = 0;
    bool found = false;
    do {
        cmp8(fl, st1_get8(c, 0, st1_enemy_field(c->SI, EN_STATE)), 0);
        if (cc_e(fl)) {
            found = true;
            break;
        }
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, ST1_ENEMY_SLOTS),
             rt_poll_fl(c, fl, recomp_image(k->at, SPAWN_POLL)), cc_l(fl));
    if (!found) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    const Run r = enemy_run(c, fl, k->at, c->SI);
    const uint16_t arg = rt_bp16(c, 6);
    wr16(r, EN_AGE, 0);
    st1_put8(c, W_KIND, fld(r, EN_KIND), (uint8_t)arg);
    wr8(r, EN_STATE, 1);
    wr8(r, EN_COUNTDOWN, INTACT);
    const uint16_t column_x = (uint16_t)(30 * r.slot + 1570);
    auto R = [&](int column, uint16_t n) { return st1_rand_rem(c, fl, k->at, spawn_rets(arg, column), n); };
    auto put_xyz = [&](uint16_t x, uint16_t y, uint16_t z) {
        wr32(r, EN_X, st1_sext(x));
        wr32(r, EN_Y, st1_sext(y));
        wr32(r, EN_Z, st1_sext(z));
    };
    switch (arg) {
    case 52:
        put_xyz(column_x, (uint16_t)(1010 - R(1, 21)), 1);
        wr16(r, EN_VX, cmp32s(r, rd32(r, EN_X), 1599) > 0 ? 0xFFFF : 1);
        wr16(r, EN_VY, cmp32s(r, rd32(r, EN_Y), 999) > 0 ? 0xFFFF : 1);
        wr16(r, EN_SPRITE, 52);
        break;
    case 57: {
        const uint16_t x = (uint16_t)(1620 - R(0, 41));
        put_xyz(x, (uint16_t)(910 - R(1, 11)), 1000);
        wr16(r, EN_SPRITE, 57);
        break;
    }
    case 60:
        put_xyz(column_x, (uint16_t)(1200 - R(1, 401)), 0);
        wr16(r, EN_VX, cmp32s(r, rd32(r, EN_X), 1600) < 0 ? 1 : 0xFFFF);
        wr16(r, EN_VY, cmp32s(r, rd32(r, EN_Y), 1000) < 0 ? 1 : 0xFFFF);
        wr16(r, EN_SPRITE, 60);
        break;
    case 62:
        put_xyz(column_x, (uint16_t)(1200 - R(1, 401)), 1);
        wr16(r, EN_VX, R(2, 2) == 0 ? 20 : (uint16_t)-20);
        wr16(r, EN_SPRITE, 62);
        break;
    case 64:
        put_xyz(column_x, (uint16_t)(1200 - R(1, 401)), 1);
        wr16(r, EN_SPRITE, 64);
        break;
    case 72:
        put_xyz(1600, 1000, 1);
        wr16(r, EN_ANGLE, 0);
        wr16(r, EN_SPRITE, 72);
        break;
    case 75: {
        const uint16_t x = (uint16_t)(1620 - R(0, 41));
        wr32(r, EN_X, st1_sext(x));
        if (R(1, 2) == 0) {
            wr32(r, EN_Y, st1_sext((uint16_t)(1100 - R(2, 11))));
            wr16(r, EN_SPRITE, 75);
            wr16(r, EN_VX, (uint16_t)-10);
        } else {
            wr32(r, EN_Y, st1_sext((uint16_t)(910 - R(2, 11))));
            wr16(r, EN_SPRITE, 79);
            wr16(r, EN_VX, 10);
        }
        wr32(r, EN_Z, 1000);
        break;
    }
    case 80:
        put_xyz(column_x, (uint16_t)(1100 - R(1, 201)), 1);
        wr16(r, EN_SPRITE, 80);
        break;
    case 87:
    case 88:
        put_xyz(column_x, (uint16_t)(1020 - R(1, 41)), 1);
        wr16(r, EN_SPRITE, 87);
        break;
    default:
        break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- update (036C:093C) ----------------------------------------------------------------------------

// Layout of the update: the pad call, the effect calls (by kind script), the
// division calls of each script and the loop's back edge.
enum : uint16_t {
    UPD_LOCALS = 4,
    UPD_PAD_RET = 0x0070,
    UPD_POLL = 0x1E5A,
};

// The script of one kind runs its calls from its own stretch of the routine.
struct Script {
    Run r;
    uint16_t base;  // return delta of the stretch's first call
    uint16_t next;  // next call's index within the stretch

    uint16_t ret() { return (uint16_t)(base + 0x14 * next++); }
    // The calls from here on start at call site n of the stretch, so that a
    // site keeps its own return offset whether or not the calls before it
    // ran on this frame.
    Script &from(uint16_t n) {
        next = n;
        return *this;
    }
};

uint32_t z_of(const Run &r) { return rd32(r, EN_Z); }

// vz = Z / n + 1.
void vz_div(Script &s, uint16_t n) {
    const uint32_t q = st1_ldiv(s.r.c, s.r.fl, s.r.at, z_of(s.r), n, s.ret());
    wr16(s.r, EN_VZ, (uint16_t)st1_add32(s.r.fl, q, 1));
}

// vz = -(Z / n + 1), the negation a product with -1.
void vz_neg_div(Script &s, uint16_t n) {
    const uint32_t q = st1_add32(s.r.fl, st1_ldiv(s.r.c, s.r.fl, s.r.at, z_of(s.r), n, s.ret()), 1);
    wr16(s.r, EN_VZ, (uint16_t)st1_lmul(s.r.c, s.r.fl, s.r.at, q, 0xFFFFFFFFu, s.ret()));
}

void effect(Script &s, uint16_t kind, uint16_t angle) {
    CpuContext *c = s.r.c;
    push16(c, angle);
    push16(c, kind);
    push16(c, s.r.slot);
    rt_call_far_fl(c, s.r.fl, nullptr, SPAWN_SEG, SPAWN_OFF, recomp_cs(s.r.at), recomp_off(s.r.at, s.ret()));
    rt_add_sp(c, s.r.fl, 6);
}

void sprite(const Run &r, uint16_t s) { wr16(r, EN_SPRITE, s); }
void x_add(const Run &r, int16_t d) { wr32(r, EN_X, st1_add32(r.fl, rd32(r, EN_X), st1_sext((uint16_t)d))); }

bool age_is(const Run &r, uint16_t age, int16_t n) { return cmp16s(r, age, n) == 0; }

// The sprite a kind takes at given ages.
struct AgeSprite {
    int16_t age;
    uint16_t sprite;
};
void sprite_by_age(const Run &r, uint16_t age, const AgeSprite *table, int n) {
    for (int j = 0; j < n; ++j)
        if (age_is(r, age, table[j].age)) sprite(r, table[j].sprite);
}
const AgeSprite kSprites52[] = {{70, 53}, {75, 54}, {80, 55}, {85, 56}, {87, 54}};
const AgeSprite kSprites80[] = {{75, 81}, {80, 82}, {85, 83}, {90, 84}, {95, 85}, {100, 86}};

void script_52(Script &s, uint16_t age) {
    const Run &r = s.r;
    if (cmp16s(r, age, 60) < 0) vz_div(s, 15);
    sprite_by_age(r, age, kSprites52, 5);
    if (age_is(r, age, 86)) {
        effect(s.from(1), 25, 0);
        effect(s, 25, 120);
        effect(s, 25, 240);
    }
    if (cmp16s(r, age, 90) > 0) vz_neg_div(s.from(4), 15);
}

void script_57(Script &s, uint16_t age) {
    const Run &r = s.r;
    vz_neg_div(s, 15);
    if (cmp16s(r, age, 5) > 0 && mod16(r, age, 5, (uint16_t)(s.base + 0x40)) == 0) effect(s, 27, 0);
    if (age_is(r, age, 10)) sprite(r, 58);
    if (age_is(r, age, 20)) {
        sprite(r, 59);
        effect(s, 37, 0);
        effect(s, 38, 180);
    }
}

void script_60(Script &s, uint16_t age) {
    const Run &r = s.r;
    wr16(r, EN_VZ, 0);
    if (cmp16s(r, age, 74) < 0) vz_div(s, 20);
    if (age_is(r, age, 75)) sprite(r, 61);
    if (age_is(r, age, 80)) {
        x_add(r, -10);
        effect(s.from(1), 37, 0);
        x_add(r, 10);
        x_add(r, 10);
        effect(s, 38, 180);
        x_add(r, -10);
    }
    if (cmp16s(r, age, 90) > 0) vz_neg_div(s.from(3), 15);
}

void script_62(Script &s, uint16_t age) {
    const Run &r = s.r;
    vz_div(s, 30);
    if (mod16(r, age, 30, (uint16_t)(s.base + 0x40)) == 0) {
        r.c->AX = rd16(r, EN_VX);
        r.c->DX = 0xFFFF;
        imul16(r.c, r.fl, r.c->DX);
        wr16(r, EN_VX, r.c->AX);
    }
    sprite(r, cmp16s(r, rd16(r, EN_VX), 0) <= 0 ? 62 : 63);
}

// z strictly between lo and hi.
bool z_between(const Run &r, int32_t lo, int32_t hi) {
    return cmp32s(r, z_of(r), lo) > 0 && cmp32s(r, z_of(r), hi) < 0;
}

void script_64(Script &s, uint16_t) {
    const Run &r = s.r;
    vz_div(s, 30);
    const uint16_t spr = rd16(r, EN_SPRITE);
    sprite(r, cmp16s(r, spr, 71) == 0 ? 64 : (uint16_t)(spr + 1));
    if (cmp16s(r, rd16(r, EN_SPRITE), 64) == 0 &&
        (z_between(r, 100, 150) || z_between(r, 250, 300) || z_between(r, 350, 400))) {
        effect(s, 8, 0);
        effect(s, 9, 0);
        effect(s, 10, 0);
    }
}

void script_72(Script &s, uint16_t) {
    const Run &r = s.r;
    CpuContext *c = r.c;
    const uint16_t a4 = (uint16_t)(rd16(r, EN_ANGLE) << 2);
    const uint32_t S = st1_get32(c, W_SIN, (uint16_t)(ST1_SIN + a4));
    const uint32_t C = st1_get32(c, W_COS, (uint16_t)(ST1_COS + a4));
    wr16(r, EN_VY, (uint16_t)st1_muldiv(c, r.fl, r.at, S, 20, 100, s.ret()));
    s.next++;
    wr16(r, EN_VX, (uint16_t)st1_muldiv(c, r.fl, r.at, C, 20, 100, s.ret()));
    s.next++;
    const uint32_t q = st1_muldiv(c, r.fl, r.at, S, 20, 200, s.ret());
    s.next++;
    wr16(r, EN_VZ, (uint16_t)st1_add32(r.fl, q, 1));
    uint16_t angle = add16(r.fl, rd16(r, EN_ANGLE), 10, 0);
    wr16(r, EN_ANGLE, angle);
    if (cmp16s(r, angle, 360) >= 0) wr16(r, EN_ANGLE, 0);
    const uint16_t spr = rd16(r, EN_SPRITE);
    sprite(r, cmp16s(r, spr, 74) == 0 ? 72 : (uint16_t)(spr + 1));
}

// vx = vx / 2, a signed division truncating toward zero.
void halve_vx(Script &s) {
    const Run &r = s.r;
    r.c->AX = rd16(r, EN_VX);
    cwd(r.c);
    r.c->CX = 2;
    idiv16(r.c, r.c->CX, recomp_image(r.at, (uint16_t)(s.base + 0x60)));
    wr16(r, EN_VX, r.c->AX);
}

void script_75(Script &s, uint16_t age) {
    const Run &r = s.r;
    vz_neg_div(s, 15);
    if (age_is(r, age, 17)) {
        sprite(r, cmp16s(r, rd16(r, EN_VX), 0) <= 0 ? 76 : 78);
        halve_vx(s);
    }
    if (age_is(r, age, 30)) {
        sprite(r, 77);
        halve_vx(s);
        effect(s, 35, 0);
        effect(s, 36, 180);
    }
}

void script_80(Script &s, uint16_t age) {
    const Run &r = s.r;
    wr16(r, EN_VZ, 0);
    if (cmp16s(r, age, 64) < 0) vz_div(s, 20);
    sprite_by_age(r, age, kSprites80, 6);
    if (age_is(r, age, 80)) {
        x_add(r, -25);
        effect(s.from(1), 23, 0);
        x_add(r, 25);
    }
    if (age_is(r, age, 85)) {
        x_add(r, 25);
        effect(s.from(2), 23, 0);
        x_add(r, -25);
    }
    if (cmp16s(r, age, 115) > 0) {
        wr16(r, EN_VX, (uint16_t)-40);
        wr16(r, EN_VY, (uint16_t)-10);
        vz_neg_div(s.from(3), 35);
    }
}

// Kinds 87 and 88: one script; 88 has the opposite vy and its own sprites
// from age 85 on.
struct TurnStep {
    int16_t age, vx, vy87;
    uint16_t sprite87, sprite88;
};
const TurnStep kTurns[] = {
    {80, 0, 14, 95, 95},
    {85, -5, 10, 96, 99},
    {90, -10, 5, 97, 100},
    {95, -24, 0, 98, 101},
};

void script_87(Script &s, uint16_t age, bool is88) {
    const Run &r = s.r;
    wr16(r, EN_VZ, 0);
    if (cmp16s(r, age, 80) < 0) {
        vz_div(s, 23);
        const uint16_t spr = rd16(r, EN_SPRITE);
        sprite(r, cmp16s(r, spr, 94) < 0 ? (uint16_t)(spr + 1) : 87);
    }
    for (const TurnStep &t : kTurns) {
        if (!age_is(r, age, t.age)) continue;
        wr16(r, EN_VX, (uint16_t)t.vx);
        wr16(r, EN_VY, (uint16_t)(is88 ? -t.vy87 : t.vy87));
        sprite(r, is88 ? t.sprite88 : t.sprite87);
    }
}

// Where each kind's stretch of calls begins.
struct ScriptAt {
    uint8_t kind;
    uint16_t base;
};
const ScriptAt kScripts[] = {
    {52, 0x0160}, {57, 0x0380}, {60, 0x0560}, {62, 0x0780}, {64, 0x0900},
    {72, 0x0B00}, {75, 0x0D80}, {80, 0x0F80}, {87, 0x1300}, {88, 0x1300},
};

void push_trail(const Run &r) {
    for (uint16_t k = 4; k >= 1; --k) {
        static const uint16_t kTrails[] = {EN_TRAIL_X, EN_TRAIL_Y, EN_TRAIL_Z};
        for (uint16_t arr : kTrails) wr32(r, (uint16_t)(arr + 4 * k), rd32(r, (uint16_t)(arr + 4 * (k - 1))));
    }
    wr32(r, EN_TRAIL_X, rd32(r, EN_X));
    wr32(r, EN_TRAIL_Y, rd32(r, EN_Y));
    wr32(r, EN_TRAIL_Z, rd32(r, EN_Z));
}

void update_one(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t i) {
    const Run r = enemy_run(c, fl, at, i);
    if (rd8(r, EN_STATE) == 0) return;
    cmp8(r.fl, rd8(r, EN_COUNTDOWN), INTACT);
    if (cc_b(r.fl)) {
        const uint8_t left = dec8(r.fl, rd8(r, EN_COUNTDOWN));
        wr8(r, EN_COUNTDOWN, left);
        if (left == 0) {
            wr8(r, EN_STATE, 0);
            return;
        }
    }
    const uint16_t age = inc16(r.fl, rd16(r, EN_AGE));
    wr16(r, EN_AGE, age);
    if (st1_get8(c, W_DGROUP, PAD_ENABLE) != 0)
        rt_call_far_fl(c, r.fl, nullptr, PAD_SEG, PAD_OFF, recomp_cs(r.at), recomp_off(r.at, UPD_PAD_RET));
    const uint16_t input = st1_get16(c, W_INPUT, ST1_INPUT);
    if (input & IN_RIGHT) x_add(r, -3);
    if (input & IN_LEFT) x_add(r, 3);
    if (input & IN_DOWN) wr32(r, EN_Y, st1_add32(r.fl, rd32(r, EN_Y), (uint32_t)-3));
    if (input & IN_UP) wr32(r, EN_Y, st1_add32(r.fl, rd32(r, EN_Y), 3));
    const uint8_t kd = kind(r);
    for (const ScriptAt &sa : kScripts) {
        if (sa.kind != kd) continue;
        Script s{r, sa.base, 0};
        switch (kd) {
        case 52: script_52(s, age); break;
        case 57: script_57(s, age); break;
        case 60: script_60(s, age); break;
        case 62: script_62(s, age); break;
        case 64: script_64(s, age); break;
        case 72: script_72(s, age); break;
        case 75: script_75(s, age); break;
        case 80: script_80(s, age); break;
        default: script_87(s, age, kd == 88); break;
        }
    }
    st1_move(c, fl, st1_enemy_field(i, 0), EN_X, EN_VX);
    if (cmp16s(r, rd16(r, EN_AGE), 1) != 0) push_trail(r);
}

void enemy_update_body(CpuContext *c, const EnemyCopy *k) {
    st1_slot_routine(c, k->at, UPD_LOCALS, ST1_ENEMY_SLOTS, UPD_POLL, update_one);
}

// ---- drawing (036C:2831 and 036C:1E80) -----------------------------------------------------------

void enemy_draw_pass_body(CpuContext *c, const EnemyCopy *k) {
    st1_draw_pass(c, k->at, St1Pool{ST1_ENEMY_POOL, ST1_ENEMY_SIZE, ST1_ENEMY_SLOTS, 0, EN_STATE, EN_Z}, DRAW_OFF);
}

enum : uint16_t { DRAW_LOCALS = 0x0C };

// While the countdown runs the body shows the explosion sprites 107 -
// countdown; kind 72 draws no trail while it is intact.
void enemy_draw_body(CpuContext *c, const EnemyCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, DRAW_LOCALS, RT_SAVE_SI_DI);
    const Run r = enemy_run(c, fl, k->at, rt_bp16(c, 6));
    c->SI = r.slot;
    cmp8(fl, rd8(r, EN_COUNTDOWN), INTACT);
    if (cc_b(fl)) sprite(r, (uint16_t)(107 - rd8(r, EN_COUNTDOWN)));
    const bool trail = !(kind(r) == 72 && rd8(r, EN_COUNTDOWN) == INTACT);
    const St1Drawn o{st1_enemy_field(r.slot, 0), EN_STATE, EN_X, EN_Y, EN_Z, EN_VZ, EN_AGE, EN_TRAIL_X, EN_TRAIL_Y, EN_TRAIL_Z,
                     0, W_WIDTH, 500};
    st1_draw_object(c, fl, k->at, o, rd16(r, EN_SPRITE), trail);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define ENEMY_THUNK_clear(prog, seg, off, ...) RECOMP_THUNK(EnemyCopy, enemy_clear_body, prog, seg, off, __VA_ARGS__)
#define ENEMY_THUNK_spawn(prog, seg, off, ...) RECOMP_THUNK(EnemyCopy, enemy_spawn_body, prog, seg, off, __VA_ARGS__)
#define ENEMY_THUNK_update(prog, seg, off, ...) RECOMP_THUNK(EnemyCopy, enemy_update_body, prog, seg, off, __VA_ARGS__)
#define ENEMY_THUNK_draw(prog, seg, off, ...) RECOMP_THUNK(EnemyCopy, enemy_draw_body, prog, seg, off, __VA_ARGS__)
#define ENEMY_THUNK_pass(prog, seg, off, ...) RECOMP_THUNK(EnemyCopy, enemy_draw_pass_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) ENEMY_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/stage1/enemy.inc"
#undef RECOMP_COPY
