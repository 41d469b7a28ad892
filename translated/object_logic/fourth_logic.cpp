// The per-frame shot and bomb logic of the fourth stage's two programs. The
// 20 player shots count down, move, animate and leave the clip window; a
// shot still inside hits the boss in game phase 2 (the first program: the
// boss picture at its corner, 300 points a hit; the second program: a fixed
// box with the explosion at a random point of it), else the first stage
// object it overlaps (1 point off; the shot shows its impact picture and the
// shot drawing ends it). Then the six bombs count down, move by their kind
// (homing missiles steer, blasts travel left and grow, decoys age), hit the
// first stage object they overlap (2 points off; a decoy hits nothing) and a
// homing missile outside the clip window ends.
#include "translated/object_logic/object_logic.h"
#include "translated/framework/recomp_family.h"
#include "translated/shots/shots.h"
#include "translated/stage_objects/stage_objects.h"

namespace {

struct FourthLogicCopy {
    RecompAt at;
    FourthBuild build;
    uint16_t far_para, box_bottom, clip_seg, clip_left, explode_seg, explode_off, drop_seg, drop_off, crt_seg, rand,
        aim, direction, tail;
};

// Return offsets, poll points and divisions, from the entry of the second
// program; past its boss test every one of them lies `tail` bytes further
// on in a copy whose boss test is longer.
enum FourthRet : uint16_t {
    RET_RAND_Y = 0x0330, DIV_RAND_Y = 0x0334, RET_RAND_X = 0x033F, DIV_RAND_X = 0x0343,
    RET_BOSS_EXPLODE = 0x034F, RET_SHOT_EXPLODE = 0x05B8, RET_SHOT_DROP = 0x0642,
    POLL_SHOT_OBJECTS = 0x0650, POLL_SHOTS = 0x0661,
    RET_AIM_TARGET = 0x080C, DIV_HEADING_Y = 0x0829, DIV_HEADING_X = 0x0843, RET_AIM_HEADING = 0x084B,
    RET_DIRECTION = 0x0897, POLL_TRAIL = 0x09D5, DIV_MOVE_X = 0x0A4D, DIV_MOVE_Y = 0x0A7F,
    POLL_HOMING = 0x0B84, POLL_BLAST = 0x0B8C, POLL_DECOY = 0x0B94, POLL_BOMB_NO_OBJECT = 0x0C7C,
    RET_BOMB_EXPLODE = 0x0ED9, RET_BOMB_DROP = 0x0F76, POLL_BOMB_OBJECT = 0x0F7C, POLL_BOMBS = 0x1015,
};

// Far data of both programs.
constexpr uint16_t SHOTS = 0x0AA2, SHOT_SPRITES = 0x0DB4, OBJ_SPRITES = 0x095C, BOSS_SPRITES = 0x1130;
constexpr uint16_t HALF_W = 0x06E4, PHASE = 0x0DB2, SCORE = 0x097A, DECOY_SLOT = 0x0D5F;

constexpr uint16_t EXPLOSION_FRAME = 8, BOSS_DAMAGE = 10, SHOT_OBJECT_DAMAGE = 1, BOMB_OBJECT_DAMAGE = 2;
constexpr uint16_t BOSS_POINTS = 300;
constexpr uint8_t BOSS_MARK_BOX = 1, BOSS_MARK_BODY = 201;
constexpr int16_t BLAST_STEP = -10;  // a blast travels 10 a frame to the left
// The second program's boss box and the rows of it where its explosions go.
constexpr uint16_t BOX_LEFT = 205, BOX_RIGHT = 310, BOX_TOP = 41, BOX_BOTTOM = 137;
constexpr uint16_t BOX_BLAST_W = 106, BOX_BLAST_H = 28;

struct Ctx {
    CpuContext *c;
    uint8_t *fl;
    const FourthLogicCopy *k;
    uint16_t far;
    OlBox box;
};

// Return offset, poll or division `d` of this copy.
uint16_t at(const Ctx &x, uint16_t d) { return d >= RET_BOSS_EXPLODE ? (uint16_t)(d + x.k->tail) : d; }
uint32_t image(const Ctx &x, uint16_t d) { return recomp_image(x.k->at, at(x, d)); }
void poll(const Ctx &x, uint16_t d) { rt_poll_fl(x.c, x.fl, image(x, d)); }

uint16_t shot(uint16_t i, uint16_t field) { return (uint16_t)(SHOTS + SHOT_SIZE * i + field); }
uint16_t bomb(const Ctx &x, uint16_t field) { return (uint16_t)(WEAPON_TABLE + WEAPON_SIZE * x.c->SI + field); }
uint16_t object(uint16_t j, uint16_t field) { return (uint16_t)(STAGE_OBJECTS + STAGE_OBJECT_SIZE * j + field); }

void explode(const Ctx &x, uint16_t px, uint16_t py, uint16_t ret) {
    ol_call(x.c, x.fl, x.k->at, x.k->explode_seg, x.k->explode_off, at(x, ret), {px, py, EXPLOSION_FRAME});
}

void drop_item(const Ctx &x, uint16_t j, uint16_t ret) {
    ol_call(x.c, x.fl, x.k->at, x.k->drop_seg, x.k->drop_off, at(x, ret),
            {mem_rd16(x.far, object(j, OBJ_X)), mem_rd16(x.far, object(j, OBJ_Y)), mem_rd8(x.far, object(j, OBJ_ITEM_KIND))});
}

void hit_flag(const Ctx &x) { mem_wr8(x.c->DS, OL_HIT_FLAG, 1); }

// The rectangle of a picture (item n of the BankItem table behind far:table)
// at the corner (px, py): the near edges raised to 0, kept in [BP-10] and
// DI; the far edges from the clamped corner (`clamped_far`) or the given one.
OlRect corner_rect(const Ctx &x, uint16_t table, uint16_t n, uint16_t px, uint16_t py, bool clamped_far) {
    CpuContext *c = x.c;
    test16(x.fl, px, px);
    const uint16_t cx = cc_s(x.fl) ? 0 : px;
    rt_bp_wr16(c, -10, cx);
    test16(x.fl, py, py);
    c->DI = cc_s(x.fl) ? 0 : py;
    const uint16_t item = (uint16_t)(mem_rd16(x.far, table) + 10 * n);
    const uint16_t iseg = mem_rd16(x.far, (uint16_t)(table + 2));
    const uint16_t w = mem_rd16(iseg, item), h = mem_rd16(iseg, (uint16_t)(item + 2));
    const uint16_t fx = clamped_far ? cx : px, fy = clamped_far ? c->DI : py;
    return {cx, add16(x.fl, fx, w, 0), c->DI, add16(x.fl, fy, h, 0)};
}

bool overlaps(const Ctx &x, const OlRect &r) { return ol_overlap(x.fl, x.box, r.xl, r.xr, r.yt, r.yb); }

// ---- shots ---------------------------------------------------------------------------

// A random point of the boss box's rows: the modulus's remainder of rand,
// through IDIV at `div`, from `from`.
uint16_t random_in(const Ctx &x, uint16_t from, uint16_t mod, uint16_t ret, uint16_t div) {
    CpuContext *c = x.c;
    rt_call_far_fl(c, x.fl, nullptr, x.k->crt_seg, x.k->rand, recomp_cs(x.k->at), recomp_off(x.k->at, ret));
    cwd(c);
    c->CX = mod;
    idiv16(c, c->CX, image(x, div));
    return add16(x.fl, from, c->DX, 0);
}

// The second program's boss: a fixed box, compared signed; a hit explodes
// at a random point of its upper rows (y drawn first).
void shot_on_boss_box(const Ctx &x, uint16_t i) {
    CpuContext *c = x.c;
    cmp16(x.fl, x.box.right(), BOX_RIGHT);
    const uint16_t xb = cc_l(x.fl) ? x.box.right() : BOX_RIGHT;
    cmp16(x.fl, x.box.left(), BOX_LEFT);
    const uint16_t xa = cc_g(x.fl) ? x.box.left() : BOX_LEFT;
    rt_bp_wr16(c, -14, xa);
    cmp16(x.fl, xb, xa);
    if (!cc_g(x.fl)) return;
    cmp16(x.fl, x.box.bot(), BOX_BOTTOM);
    const uint16_t yb = cc_l(x.fl) ? x.box.bot() : BOX_BOTTOM;
    cmp16(x.fl, x.box.top(), BOX_TOP);
    const uint16_t ya = cc_g(x.fl) ? x.box.top() : BOX_TOP;
    rt_bp_wr16(c, -14, ya);
    cmp16(x.fl, yb, ya);
    if (!cc_g(x.fl)) return;
    mem_wr16(x.far, shot(i, SHOT_STATE), 0);
    push16(c, EXPLOSION_FRAME);
    push16(c, random_in(x, BOX_TOP, BOX_BLAST_H, RET_RAND_Y, DIV_RAND_Y));
    push16(c, random_in(x, BOX_LEFT, BOX_BLAST_W, RET_RAND_X, DIV_RAND_X));
    rt_call_far_fl(c, x.fl, nullptr, x.k->explode_seg, x.k->explode_off, recomp_cs(x.k->at),
                   recomp_off(x.k->at, at(x, RET_BOSS_EXPLODE)));
    rt_add_sp(c, x.fl, 6);
    mem_wr8(x.far, shot(i, SHOT_SPRITE), SHOT_HIT_MARKER);
    hit_flag(x);
    mem_wr16(x.far, OL_BOSS_HP, sub16(x.fl, mem_rd16(x.far, OL_BOSS_HP), BOSS_DAMAGE, 0));
    mem_wr8(x.far, OL_BOSS_MARK, BOSS_MARK_BOX);
}

// The first program's boss: its body picture at its corner, tested like a
// stage object; a hit pays 300 points and explodes at the corner.
void shot_on_boss_body(const Ctx &x, uint16_t i) {
    const uint16_t bx = mem_rd16(x.far, OL_BOSS_X), by = mem_rd16(x.far, OL_BOSS_Y);
    if (!overlaps(x, corner_rect(x, BOSS_SPRITES, 0, bx, by, true))) return;
    mem_wr16(x.far, shot(i, SHOT_STATE), 0);
    const uint16_t lo = add16(x.fl, mem_rd16(x.far, SCORE), BOSS_POINTS, 0);
    mem_wr16(x.far, SCORE, lo);
    mem_wr16(x.far, (uint16_t)(SCORE + 2), add16(x.fl, mem_rd16(x.far, (uint16_t)(SCORE + 2)), 0, x.fl[FG_CF]));
    explode(x, mem_rd16(x.far, OL_BOSS_X), mem_rd16(x.far, OL_BOSS_Y), RET_BOSS_EXPLODE);
    mem_wr8(x.far, shot(i, SHOT_SPRITE), SHOT_HIT_MARKER);
    hit_flag(x);
    mem_wr16(x.far, OL_BOSS_HP, sub16(x.fl, mem_rd16(x.far, OL_BOSS_HP), BOSS_DAMAGE, 0));
    mem_wr8(x.far, OL_BOSS_MARK, BOSS_MARK_BODY);
}

// The first live object the shot overlaps takes one point; the shot shows
// its impact picture and flies on until the shot drawing ends it.
void shot_on_objects(const Ctx &x) {
    CpuContext *c = x.c;
    const uint16_t i = c->SI;
    rt_bp_wr16(c, -2, i);
    for (c->SI = 0;;) {
        poll(x, POLL_SHOT_OBJECTS);
        const uint16_t j = c->SI;
        cmp16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), 0);
        if (!cc_e(x.fl) &&
            overlaps(x, corner_rect(x, OBJ_SPRITES, mem_rd8(x.far, object(j, OBJ_FRAME)), mem_rd16(x.far, object(j, OBJ_X)),
                                    mem_rd16(x.far, object(j, OBJ_Y)), true))) {
            mem_wr8(x.far, shot(i, SHOT_SPRITE), SHOT_HIT_MARKER);
            explode(x, mem_rd16(x.far, object(j, OBJ_X)), mem_rd16(x.far, object(j, OBJ_Y)), RET_SHOT_EXPLODE);
            hit_flag(x);
            const uint16_t e = sub16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), SHOT_OBJECT_DAMAGE, 0);
            mem_wr16(x.far, object(j, OBJ_ENERGY), e);
            mem_wr8(x.far, object(j, OBJ_HIT_FLASH), 1);
            cmp16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), 0);
            if (cc_e(x.fl)) drop_item(x, j, RET_SHOT_DROP);
            break;
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, STAGE_OBJECT_COUNT);
        if (!cc_l(x.fl)) break;
    }
    rt_bp_wr16(c, -4, c->SI);
    c->SI = rt_bp16(c, -2);
}

void shot_loop(const Ctx &x) {
    CpuContext *c = x.c;
    c->SI = 0;
    do {
        poll(x, POLL_SHOTS);
        const uint16_t i = c->SI;
        if (ol_countdown(x.fl, x.far, shot(i, SHOT_STATE))) {
            ol_half_size(x.fl, x.box, x.far, SHOT_SPRITES, mem_rd8(x.far, shot(i, SHOT_SPRITE)));
            ol_shot_step(x.fl, x.far, shot(i, 0));
            ol_box_at(x.fl, x.box, mem_rd16(x.far, shot(i, SHOT_X)), mem_rd16(x.far, shot(i, SHOT_Y)));
            if (ol_clip_out(x.fl, x.box, rt_seg(x.k->clip_seg), x.k->clip_left))
                mem_wr16(x.far, shot(i, SHOT_STATE), 0);
            else if (mem_rd8(x.far, PHASE) != OL_BOSS_PHASE)
                shot_on_objects(x);
            else if (x.k->build == FOURTH_BUILD_BOSS_BOX)
                shot_on_boss_box(x, i);
            else
                shot_on_boss_body(x, i);
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, SHOT_SLOTS);
    } while (cc_l(x.fl));
}

// ---- bombs ---------------------------------------------------------------------------

// The first live object the bomb overlaps (its picture from its own corner,
// the near edges raised to 0) takes two points and ends the bomb; a decoy,
// found at the head of every pass, hits nothing.
void bomb_on_objects(const Ctx &x) {
    CpuContext *c = x.c;
    rt_bp_wr16(c, -2, c->SI);
    const uint16_t kind_at = bomb(x, WEAPON_KIND), state_at = bomb(x, WEAPON_STATE);
    for (c->SI = 0;;) {
        if (mem_rd8(x.far, kind_at) == OL_MODE_TIMED) break;
        const uint16_t j = c->SI;
        cmp16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), 0);
        if (cc_e(x.fl)) {
            poll(x, POLL_BOMB_NO_OBJECT);
        } else {
            if (overlaps(x, corner_rect(x, OBJ_SPRITES, mem_rd8(x.far, object(j, OBJ_FRAME)),
                                        mem_rd16(x.far, object(j, OBJ_X)), mem_rd16(x.far, object(j, OBJ_Y)), false))) {
                explode(x, mem_rd16(x.far, object(j, OBJ_X)), mem_rd16(x.far, object(j, OBJ_Y)), RET_BOMB_EXPLODE);
                hit_flag(x);
                mem_wr8(x.far, object(j, OBJ_HIT_FLASH), 1);
                mem_wr16(x.far, state_at, 0);
                const uint16_t e = sub16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), BOMB_OBJECT_DAMAGE, 0);
                mem_wr16(x.far, object(j, OBJ_ENERGY), e);
                cmp16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), 0);
                if (cc_le(x.fl)) drop_item(x, j, RET_BOMB_DROP);
                break;
            }
            poll(x, POLL_BOMB_OBJECT);
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, STAGE_OBJECT_COUNT);
        if (!cc_l(x.fl)) break;
    }
    rt_bp_wr16(c, -4, c->SI);
    c->SI = rt_bp16(c, -2);
}

void bomb_loop(const Ctx &x) {
    CpuContext *c = x.c;
    const OlMotionAt rets = {at(x, RET_AIM_TARGET), at(x, DIV_HEADING_X), at(x, DIV_HEADING_Y), at(x, RET_AIM_HEADING),
                             at(x, RET_DIRECTION), at(x, POLL_TRAIL), at(x, DIV_MOVE_X), at(x, DIV_MOVE_Y)};
    OlBomb b{c, x.fl, x.k->at, x.far, x.k->aim, x.k->direction, &rets, false};
    b.target_local = -6;
    b.heading_local = 0;
    c->SI = 0;
    do {
        poll(x, POLL_BOMBS);
        if (ol_countdown(x.fl, x.far, bomb(x, WEAPON_STATE))) {
            ol_half_size(x.fl, x.box, x.far, SHOT_SPRITES, mem_rd8(x.far, bomb(x, WEAPON_SPRITE)));
            switch (mem_rd8(x.far, bomb(x, WEAPON_KIND))) {
            case OL_MODE_HOMING: poll(x, POLL_HOMING); ol_homing(b); break;
            case OL_MODE_SWEEP: poll(x, POLL_BLAST); ol_sweep(b, BLAST_STEP, 0); break;
            case OL_MODE_TIMED: poll(x, POLL_DECOY); ol_timed(b, DECOY_SLOT); break;
            default: break;
            }
            ol_box_at(x.fl, x.box, mem_rd16(x.far, bomb(x, WEAPON_X)), mem_rd16(x.far, bomb(x, WEAPON_Y)));
            bomb_on_objects(x);
            ol_end_homing_outside(x.fl, x.box, bomb(x, 0), rt_seg(x.k->clip_seg), x.k->clip_left);
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, WEAPON_SLOTS);
    } while (cc_l(x.fl));
}

void fourth_logic_body(CpuContext *c, const FourthLogicCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 20, RT_SAVE_SI_DI);
    const uint16_t far = rt_seg(k->far_para);
    const Ctx x{c, fl, k, far, OlBox{far, HALF_W, k->box_bottom}};
    shot_loop(x);
    bomb_loop(x);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FourthLogicCopy, fourth_logic_body, prog, seg, off, __VA_ARGS__)
#include "translated/object_logic/fourth_logic.inc"
#undef RECOMP_COPY
