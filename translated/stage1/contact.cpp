// The first stage's contact tests, all built on one box test.
//
//   box_test(12 x i32)   AL = 1 when two boxes of six bounds overlap
//   shots_vs_enemies()   player shots against unhit enemies: score, countdowns, hit sound
//   enemies_vs_craft()   unhit enemies against the craft: the shield drops to 1 (no caller)
//   effects_vs_craft()   effect slots 0-6 against the craft: shield - 1 per contact
//   shots_vs_body()      player shots against the sequence's body: score, countdowns
//   chain_ends_vs_craft() nodes 4 and 5 of both chains against the craft: shield - 1, score + 100
//
// A box is X low, X high, Y low, Y high, depth low, depth high: the centre
// plus and minus half the sprite's width and height (the u16 sizes shifted
// right by one, sign-extended) and a depth pair. A test keeps the bounds of
// the pair in its frame and pushes them, the last argument first and each
// value high word first; it removes the 48 bytes and tests AX with AH clear.
#include "translated/stage1/st1_world.h"

namespace {

enum : uint16_t { BOX_SEG = 0x0675, BOX_OFF = 0x000E, BOX_ARGS = 48 };

// DGROUP words of the tests (each names the far data unless said otherwise).
enum : uint16_t {
    W_WIDTHS = 0x0DE8,       // sprite widths (and record 3's sizes in two tests)
    W_SHOT_STATE = 0x0DEA,   // shots against enemies: the shot state test
    W_SCORE = 0x0DEC,        // shots against enemies: the score
    W_SOUND = 0x0DEE,        // DGROUP's own paragraph: the hit-sound request
    W_CRAFT = 0x0DF0,        // the craft in the enemy and effect tests
    W_EFFECT_STATE = 0x0DF2, // effect test: the effect state test
    W_BODY = 0x0DF4,         // the sequence's body, and the node depth step
    W_BODY_SHOT = 0x0DF6,    // body test: the shot state test
    W_BODY_SCORE = 0x0DF8,   // body test: the score
    W_CHAIN_CRAFT = 0x0DFA,  // chain test: the craft
    W_CHAIN_SCORE = 0x0DFC,  // chain test: the score
};

enum : uint16_t {
    SEQ_X = 0x5052, SEQ_Y = 0x5056, SEQ_Z = 0x505A, SEQ_BODY_DEPTH = 0x5064,
    SEQ_NODE_X = 0x5069, SEQ_NODE_Y = 0x5099, SEQ_NODE_Z = 0x50C9, SEQ_NODE_DEPTH = 0x50F9,
    BODY_RECORD = 3, CRAFT_DEPTH_REACH = 25, SEQ_DEPTH_REACH = 20,
};

// Layout of each routine: frame size, where its calls return and where its
// loops jump back (deltas from the entry).
struct TestLayout {
    uint16_t locals;
    uint16_t box_ret, rand_ret;
    uint16_t inner_poll, outer_poll;
};
const TestLayout kShotsEnemies = {0x34, 0x01DA, 0x01F3, 0x0439, 0x0465};
const TestLayout kEnemiesCraft = {0x40, 0x0290, 0, 0, 0x0341};
const TestLayout kEffectsCraft = {0x40, 0x0270, 0, 0, 0x0321};
const TestLayout kShotsBody = {0x34, 0x01E8, 0x0211, 0, 0x0318};
const TestLayout kChainCraft = {0x34, 0x0270, 0, 0x0305, 0x031C};

// Locals: box A's six bounds at BP-4 .. BP-24, box B's at BP-28 .. BP-48.
int bound_disp(int k) { return -4 * (k + 1); }

void put_bound(CpuContext *c, int k, uint32_t v) { rt_bp_wr32(c, bound_disp(k), v); }

// Bounds k, k + 1 of a centre and a half size.
void put_span(CpuContext *c, uint8_t *fl, int k, uint32_t centre, uint16_t half) {
    put_bound(c, k, st1_sub32(fl, centre, st1_sext(half)));
    put_bound(c, k + 1, st1_add32(fl, centre, st1_sext(half)));
}

// The sprite record's width (through `width_word`) or height (through the
// paragraph) shifted right by one.
uint16_t half_width(CpuContext *c, uint8_t *fl, uint16_t width_word, uint16_t sprite) {
    return shr16(fl, st1_get16(c, width_word, st1_sprite(sprite)), 1);
}
uint16_t half_height(CpuContext *c, uint8_t *fl, uint16_t height_word, uint16_t sprite) {
    return shr16(fl, st1_get16(c, height_word, (uint16_t)(st1_sprite(sprite) + 2)), 1);
}

// The box test's call with the twelve bounds of the frame; true on AX nonzero.
bool call_box_test(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t ret) {
    for (int k = 11; k >= 0; --k) st1_push32(c, rt_bp32(c, bound_disp(k)));
    rt_call_far_fl(c, fl, nullptr, BOX_SEG, BOX_OFF, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, BOX_ARGS);
    set_hi8(c->AX, 0);
    test16(fl, c->AX, c->AX);
    return cc_ne(fl);
}

// The craft's box as bounds 6-11, through `craft_word` for its variables.
void craft_box(CpuContext *c, uint8_t *fl, uint16_t craft_word) {
    const uint16_t sprite = st1_get16(c, craft_word, ST1_CRAFT_BOX_SPRITE);
    const uint16_t hw = half_width(c, fl, W_WIDTHS, sprite);
    const uint16_t hh = half_height(c, fl, 0, sprite);
    put_span(c, fl, 6, st1_get32(c, craft_word, ST1_CRAFT_X), hw);
    put_span(c, fl, 8, st1_get32(c, craft_word, ST1_CRAFT_Y), hh);
    const uint32_t z = st1_get32(c, craft_word, ST1_CRAFT_Z);
    put_bound(c, 10, st1_sub32(fl, z, CRAFT_DEPTH_REACH));
    put_bound(c, 11, st1_add32(fl, z, CRAFT_DEPTH_REACH));
}

// The craft is tested while its state byte is 1 and its shield nonzero.
bool craft_in_play(CpuContext *c, uint8_t *fl, uint16_t craft_word) {
    cmp8(fl, st1_get8(c, craft_word, ST1_CRAFT_STATE), 1);
    if (!cc_e(fl)) return false;
    cmp8(fl, st1_get8(c, craft_word, ST1_CRAFT_SHIELD), 0);
    return cc_ne(fl);
}

// An object's box as bounds k .. k + 5 from its centre fields, its sprite and
// the depth pair (depth + sign * step + 1, depth).
void object_box(CpuContext *c, uint8_t *fl, int k, uint16_t x_off, uint16_t sprite, uint16_t step, bool forward) {
    const uint16_t hw = half_width(c, fl, W_WIDTHS, sprite);
    const uint16_t hh = half_height(c, fl, 0, sprite);
    put_span(c, fl, k, st1_get32(c, 0, x_off), hw);
    put_span(c, fl, k + 2, st1_get32(c, 0, (uint16_t)(x_off + 4)), hh);
    const uint32_t z = st1_get32(c, 0, (uint16_t)(x_off + 8));
    const uint32_t moved = forward ? st1_add32(fl, z, st1_sext(step)) : st1_sub32(fl, z, st1_sext(step));
    put_bound(c, k + 4, st1_add32(fl, moved, 1));
    put_bound(c, k + 5, z);
}

// score += rand() % 41 + 10, through `score_word`.
void score_hit(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t ret, uint16_t score_word) {
    const uint16_t bonus = (uint16_t)(st1_rand_rem(c, fl, at, ret, 41) + 10);
    st1_put32(c, score_word, ST1_SCORE, st1_add32(fl, st1_get32(c, score_word, ST1_SCORE), bonus));
}

// A strict signed 32-bit "inside": lo < v and v < hi, with v in DX:AX.
bool inside(CpuContext *c, uint8_t *fl, int v, int lo, int hi) {
    c->AX = rt_bp16(c, 2 + 4 * v);
    c->DX = rt_bp16(c, 4 + 4 * v);
    cmp16(fl, c->DX, rt_bp16(c, 4 + 4 * lo));
    if (cc_l(fl)) return false;
    if (cc_e(fl)) {
        cmp16(fl, c->AX, rt_bp16(c, 2 + 4 * lo));
        if (cc_be(fl)) return false;
    }
    cmp16(fl, c->DX, rt_bp16(c, 4 + 4 * hi));
    if (cc_g(fl)) return false;
    if (cc_l(fl)) return true;
    cmp16(fl, c->AX, rt_bp16(c, 2 + 4 * hi));
    return cc_b(fl);
}

// Arguments 1-12: A's X low/high, Y low/high, depth low/high, then B's.
enum { AXL = 1, AXH, AYL, AYH, AZL, AZH, BXL, BXH, BYL, BYH, BZL, BZH };

bool corner(CpuContext *c, uint8_t *fl, int px, int py_lo, int py_hi, int qxl, int qxh, int qyl, int qyh) {
    if (!inside(c, fl, px, qxl, qxh)) return false;
    return inside(c, fl, py_lo, qyl, qyh) || inside(c, fl, py_hi, qyl, qyh);
}

struct ContactCopy {
    RecompAt at;
};

void box_test_body(CpuContext *c, const ContactCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const bool depth = inside(c, fl, BZL, AZL, AZH) || inside(c, fl, BZH, AZL, AZH) ||
                       inside(c, fl, AZL, BZL, BZH) || inside(c, fl, AZH, BZL, BZH);
    const bool hit = depth && (corner(c, fl, BXL, BYL, BYH, AXL, AXH, AYL, AYH) ||
                               corner(c, fl, BXH, BYL, BYH, AXL, AXH, AYL, AYH) ||
                               corner(c, fl, AXL, AYL, AYH, BXL, BXH, BYL, BYH) ||
                               corner(c, fl, AXH, AYL, AYH, BXL, BXH, BYL, BYH));
    set_lo8(c->AX, hit ? 1 : 0);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// An enemy is tested while its state is nonzero and its countdown 6; its box
// as bounds 0-5. Returns whether it is tested.
bool unhit_enemy_box(CpuContext *c, uint8_t *fl, uint16_t i) {
    cmp8(fl, st1_get8(c, 0, st1_enemy_field(i, EN_STATE)), 0);
    if (cc_e(fl)) return false;
    cmp8(fl, st1_get8(c, 0, st1_enemy_field(i, EN_COUNTDOWN)), 6);
    if (!cc_e(fl)) return false;
    object_box(c, fl, 0, st1_enemy_field(i, EN_X), st1_get16(c, 0, st1_enemy_field(i, EN_SPRITE)),
               st1_get16(c, 0, st1_enemy_field(i, EN_VZ)), false);
    return true;
}

// A shot is tested while its state (through `state_word`) is 1 and its
// countdown 3: its box as bounds 6-11 and the box test against bounds 0-5.
bool flying_shot_hits(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t j, uint16_t state_word, uint16_t ret) {
    cmp8(fl, st1_get8(c, state_word, st1_shot_field(j, SH_STATE)), 1);
    if (!cc_e(fl)) return false;
    cmp8(fl, st1_get8(c, 0, st1_shot_field(j, SH_COUNTDOWN)), 3);
    if (!cc_e(fl)) return false;
    object_box(c, fl, 6, st1_shot_field(j, SH_X), st1_get8(c, 0, st1_shot_field(j, SH_SPRITE)), st1_get16(c, 0, st1_shot_field(j, SH_STEP)),
               true);
    return call_box_test(c, fl, at, ret);
}

uint8_t lower_byte(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t off) {
    const uint8_t v = dec8(fl, st1_get8(c, word, off));
    st1_put8(c, word, off, v);
    return v;
}

// ---- shots against enemies ---------------------------------------------------------------------
//
// SI the enemy, DI the shot. Each hit books its score, lowers both
// countdowns and, while the enemy's stays nonzero, asks for the hit sound.
// The enemy's box and its countdown test stand for the whole shot loop.
void shots_vs_enemies_body(CpuContext *c, const ContactCopy *k) {
    const TestLayout &L = kShotsEnemies;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, L.locals, RT_SAVE_SI_DI);
    c->SI = 0;
    do {
        const uint16_t i = c->SI;
        if (!unhit_enemy_box(c, fl, i)) continue;
        c->DI = 0;
        do {
            const uint16_t j = c->DI;
            if (!flying_shot_hits(c, fl, k->at, j, W_SHOT_STATE, L.box_ret)) continue;
            score_hit(c, fl, k->at, L.rand_ret, W_SCORE);
            lower_byte(c, fl, 0, st1_shot_field(j, SH_COUNTDOWN));
            cmp8(fl, lower_byte(c, fl, 0, st1_enemy_field(i, EN_COUNTDOWN)), 0);
            if (cc_ne(fl)) st1_put16(c, W_SOUND, ST1_HIT_SOUND, 1);
        } while (c->DI = inc16(fl, c->DI), cmp16(fl, c->DI, ST1_SHOT_SLOTS),
                 rt_poll_fl(c, fl, recomp_image(k->at, L.inner_poll)), cc_l(fl));
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, ST1_ENEMY_SLOTS),
             rt_poll_fl(c, fl, recomp_image(k->at, L.outer_poll)), cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- enemies and effects against the craft -------------------------------------------------------
//
// Slots 0-6 of the enemy pool (unhit ones only) or of the effect pool (busy
// ones), each against the craft while it is in play: an enemy contact leaves
// the shield at 1 and starts the enemy's countdown (no routine of the stage
// calls this test); an effect contact lowers the shield by one.
enum CraftFoe { FOE_ENEMY, FOE_EFFECT };

bool effect_box(CpuContext *c, uint8_t *fl, uint16_t n) {
    cmp8(fl, st1_get8(c, W_EFFECT_STATE, st1_effect(n, EF_STATE)), 0);
    if (cc_e(fl)) return false;
    object_box(c, fl, 0, st1_effect(n, EF_X), st1_get8(c, 0, st1_effect(n, EF_SPRITE)),
               st1_get16(c, 0, st1_effect(n, EF_VZ)), false);
    return true;
}

void foes_vs_craft(CpuContext *c, RecompAt at, const TestLayout &L, CraftFoe foe) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, L.locals, RT_SAVE_SI_DI);
    c->SI = 0;
    do {
        const uint16_t i = c->SI;
        if (!(foe == FOE_ENEMY ? unhit_enemy_box(c, fl, i) : effect_box(c, fl, i))) continue;
        if (!craft_in_play(c, fl, W_CRAFT)) continue;
        craft_box(c, fl, W_CRAFT);
        if (!call_box_test(c, fl, at, L.box_ret)) continue;
        if (foe == FOE_ENEMY) {
            st1_put8(c, W_CRAFT, ST1_CRAFT_SHIELD, 1);
            lower_byte(c, fl, 0, st1_enemy_field(i, EN_COUNTDOWN));
        } else {
            lower_byte(c, fl, W_CRAFT, ST1_CRAFT_SHIELD);
        }
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, 7), rt_poll_fl(c, fl, recomp_image(at, L.outer_poll)),
             cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void enemies_vs_craft_body(CpuContext *c, const ContactCopy *k) { foes_vs_craft(c, k->at, kEnemiesCraft, FOE_ENEMY); }
void effects_vs_craft_body(CpuContext *c, const ContactCopy *k) { foes_vs_craft(c, k->at, kEffectsCraft, FOE_EFFECT); }

// The depth pair (z - (step + 20), z) of the body and the nodes: the sum in
// 16 bits, sign-extended.
void seq_depth(CpuContext *c, uint8_t *fl, int k, uint32_t z, uint16_t step) {
    const uint16_t reach = add16(fl, step, SEQ_DEPTH_REACH, 0);
    put_bound(c, k, st1_sub32(fl, z, st1_sext(reach)));
    put_bound(c, k + 1, z);
}

// ---- shots against the body ------------------------------------------------------------------
//
// The body's box from sprite record 3 once; each flying shot (state 1,
// countdown 3) inside it lowers its countdown and scores 10-50.
void shots_vs_body_body(CpuContext *c, const ContactCopy *k) {
    const TestLayout &L = kShotsBody;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, L.locals, RT_SAVE_SI_DI);
    const uint16_t hw = half_width(c, fl, W_WIDTHS, BODY_RECORD);
    const uint16_t hh = half_height(c, fl, W_WIDTHS, BODY_RECORD);
    put_span(c, fl, 0, st1_get32(c, W_BODY, SEQ_X), hw);
    put_span(c, fl, 2, st1_get32(c, W_BODY, SEQ_Y), hh);
    seq_depth(c, fl, 4, st1_get32(c, W_BODY, SEQ_Z), st1_get16(c, W_BODY, SEQ_BODY_DEPTH));
    c->SI = 0;
    do {
        const uint16_t j = c->SI;
        if (!flying_shot_hits(c, fl, k->at, j, W_BODY_SHOT, L.box_ret)) continue;
        lower_byte(c, fl, 0, st1_shot_field(j, SH_COUNTDOWN));
        score_hit(c, fl, k->at, L.rand_ret, W_BODY_SCORE);
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, ST1_SHOT_SLOTS),
             rt_poll_fl(c, fl, recomp_image(k->at, L.outer_poll)), cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- chain ends against the craft --------------------------------------------------------------
//
// Nodes 4 and 5 of chain 0, then of chain 1. The half sizes are those of the
// game: chain 0 takes the body's X (its low word) as its half width and
// record 3's height shifted right by (body Y + 1) mod 32; chain 1 takes
// record 3's width shifted by (body X + 1) mod 32 and the body's Y as its half
// height. Every contact costs one shield unit, whatever it holds, and scores 100.
uint16_t shifted_half(CpuContext *c, uint8_t *fl, uint16_t size_off, uint32_t coord) {
    const uint16_t size = st1_get16(c, W_WIDTHS, (uint16_t)(st1_sprite(BODY_RECORD) + size_off));
    const uint32_t count = st1_add32(fl, coord, 1) & 31;
    return count >= 16 ? 0 : (uint16_t)(size >> count);
}

void chain_ends_vs_craft_body(CpuContext *c, const ContactCopy *k) {
    const TestLayout &L = kChainCraft;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, L.locals, RT_SAVE_SI_DI);
    c->SI = 0;
    do {
        c->DI = 4;
        do {
            const uint16_t chain = c->SI, node = c->DI;
            const uint32_t bx = st1_get32(c, W_BODY, SEQ_X), by = st1_get32(c, W_BODY, SEQ_Y);
            uint16_t hw, hh;
            if (chain == 0) {
                hw = (uint16_t)bx;
                hh = shifted_half(c, fl, 2, by);
            } else {
                hw = shifted_half(c, fl, 0, bx);
                hh = (uint16_t)by;
            }
            const uint16_t at = (uint16_t)(24 * chain + 4 * node);
            put_span(c, fl, 0, st1_get32(c, 0, (uint16_t)(SEQ_NODE_X + at)), hw);
            put_span(c, fl, 2, st1_get32(c, 0, (uint16_t)(SEQ_NODE_Y + at)), hh);
            seq_depth(c, fl, 4, st1_get32(c, 0, (uint16_t)(SEQ_NODE_Z + at)), st1_get16(c, W_BODY, SEQ_NODE_DEPTH));
            craft_box(c, fl, W_CHAIN_CRAFT);
            if (call_box_test(c, fl, k->at, L.box_ret)) {
                lower_byte(c, fl, W_CHAIN_CRAFT, ST1_CRAFT_SHIELD);
                st1_put32(c, W_CHAIN_SCORE, ST1_SCORE, st1_add32(fl, st1_get32(c, W_CHAIN_SCORE, ST1_SCORE), 100));
            }
        } while (c->DI = inc16(fl, c->DI), cmp16(fl, c->DI, 6),
                 rt_poll_fl(c, fl, recomp_image(k->at, L.inner_poll)), cc_l(fl));
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, 2),
             rt_poll_fl(c, fl, recomp_image(k->at, L.outer_poll)), cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define CONTACT_THUNK_box(prog, seg, off, ...) RECOMP_THUNK(ContactCopy, box_test_body, prog, seg, off, __VA_ARGS__)
#define CONTACT_THUNK_shots_enemies(prog, seg, off, ...) \
    RECOMP_THUNK(ContactCopy, shots_vs_enemies_body, prog, seg, off, __VA_ARGS__)
#define CONTACT_THUNK_enemies_craft(prog, seg, off, ...) \
    RECOMP_THUNK(ContactCopy, enemies_vs_craft_body, prog, seg, off, __VA_ARGS__)
#define CONTACT_THUNK_effects_craft(prog, seg, off, ...) \
    RECOMP_THUNK(ContactCopy, effects_vs_craft_body, prog, seg, off, __VA_ARGS__)
#define CONTACT_THUNK_shots_body(prog, seg, off, ...) \
    RECOMP_THUNK(ContactCopy, shots_vs_body_body, prog, seg, off, __VA_ARGS__)
#define CONTACT_THUNK_chain_craft(prog, seg, off, ...) \
    RECOMP_THUNK(ContactCopy, chain_ends_vs_craft_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) CONTACT_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/stage1/contact.inc"
#undef RECOMP_COPY
