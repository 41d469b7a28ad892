// The per-frame object routine: the craft's current picture becomes the
// shared hit box, then one pass over the 40 object slots. Each pass removes
// an object that has left the clip window, tests it against the craft (a
// contact raises the craft's hit flag, scores and spawns an explosion),
// moves a falling object out of the play field, steps its animation, moves
// it along its steps or its path and lets it fire an aimed bullet.
#include "translated/framework/recomp_family.h"
#include "translated/stage_objects/stage_objects.h"

namespace {

struct ObjectFrameCopy {
    RecompAt at;
    FrameBuild build;
    uint16_t far_para, phase_word, phase, player_word, craft_x, hit_w, box_bottom, margin;
    uint32_t poll;
    uint16_t state_word, sprites, clip_left, score, score_word, contact_score, hit_word;
    uint16_t explode_seg, explode_off, explode_ret;
    uint16_t sound_word, tail_score_word, tail_state_word;
    FrameTail tail;
    uint16_t remove, drop_seg, drop_off, tail_ret, fall_ret, fall_x_ret;
    uint32_t mode_jump;
    uint16_t move_clip_word, move_store_word, types_word, types, origin;
    uint16_t period, level_word, entering_word, fire_seg, fire_off, fire_ret;
};

// Far offsets that stand at the same place in every copy.
constexpr uint16_t BOX_LEFT = 0x0A92, BOX_TOP = 0x0A94, BOX_RIGHT = 0x0A9C;
// From the craft's x.
constexpr uint16_t CRAFT_Y = 2, CRAFT_FRAME = 0x0C, CRAFT_HIT = 0x0E, CRAFT_BANK = 0x16;
constexpr int16_t CRAFT_SHOT_LEVEL = -4;
constexpr uint16_t HIT_HEIGHT = 2;  // from g_hit_width
constexpr uint16_t BOX_INSET = 3;   // the box's edges inside the picture
// From the clip window's left word.
constexpr uint16_t CLIP_RIGHT = 2, CLIP_TOP = 4, CLIP_BOTTOM = 6;
// DGROUP words from the player word: the set-up's eight, then the sprite
// bank pointer's, its four clip words and the contact test's box words.
enum : uint16_t {
    W_SET_WIDTH = 2, W_SET_HEIGHT = 4, W_SET_LEFT = 6, W_GET_WIDTH = 8, W_SET_RIGHT = 10, W_SET_TOP = 12,
    W_GET_HEIGHT = 14, W_BOTTOM = 16, W_SPRITES = 0x12, W_CLIP = 0x14, W_BOX_RIGHT = 0x1C, W_BOX_LEFT = 0x1E,
    W_BOX_TOP = 0x20,
};
constexpr uint16_t W_ORIGIN = 2;   // from the type table's word
constexpr uint16_t FIRE_BLOCK = 0x66;  // the level blocks' calls lie this far apart
constexpr uint16_t MODE_JUMP_STEP = 8, MODE_JUMP_OTHER = 3;
constexpr uint16_t EXPLOSION_SOUND = 0x0045;  // DGROUP byte the stage main sounds
constexpr uint16_t CRAFT_ENTERING = 0x0005;
constexpr uint8_t GAME_OVER = 4;
constexpr uint16_t CONTACT_FRAME = 8;       // the explosion's first frame
constexpr uint16_t TAIL_SCORE = 100;
constexpr int16_t FALL_BOTTOM = 250, FALL_RIGHT = 340, FALL_LEFT = -20;
constexpr uint16_t FALL_STEP_MAX = 8;
constexpr uint16_t BANK_ITEM_SIZE = 10;

// The frame of each build: the locals and the scratch words of the phases.
struct FrameLayout {
    uint16_t locals;
    int scratch;                  // removal, tail, animation, velocity, path
    int path2;                    // the path's second scratch word
    int box, obj, copy, limit;    // the contact test (build B keeps y' in DI)
    int half_w, half_h;           // the visibility test
    uint16_t modes;               // animation modes with a body, from 1
};
constexpr FrameLayout kLayout[2] = {
    {16, -0x0A, -0x0C, -0x0A, -0x0C, -0x0E, -0x10, 0, 0, 3},
    {18, -0x0E, -0x10, -0x0E, -0x0A, -0x10, -0x12, -0x06, -0x08, 4},
};

const FrameLayout &layout(const ObjectFrameCopy *k) { return kLayout[k->build]; }

uint16_t seg_of(const CpuContext *c, uint16_t word) { return mem_rd16(c->DS, word); }

// ES <- the far data constant and BX <- the record of SI.
void record(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k) {
    object_offset(c, fl);
    c->ES = rt_seg(k->far_para);
}

uint16_t rec16(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t field) {
    record(c, fl, k);
    return mem_rd16(c->ES, object_field(c, field));
}
uint8_t rec8(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t field) {
    record(c, fl, k);
    return mem_rd8(c->ES, object_field(c, field));
}
void rec_wr16(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t field, uint16_t v) {
    record(c, fl, k);
    mem_wr16(c->ES, object_field(c, field), v);
}
void rec_wr8(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t field, uint8_t v) {
    record(c, fl, k);
    mem_wr8(c->ES, object_field(c, field), v);
}

// The energy word of SI through the DGROUP word `word`.
uint16_t energy(CpuContext *c, uint8_t *fl, uint16_t word) {
    object_offset(c, fl);
    c->ES = seg_of(c, word);
    return mem_rd16(c->ES, object_field(c, OBJ_ENERGY));
}
void free_slot(CpuContext *c, uint8_t *fl, uint16_t word) {
    object_offset(c, fl);
    c->ES = seg_of(c, word);
    mem_wr16(c->ES, object_field(c, OBJ_ENERGY), 0);
}

// The width (+0) or height (+2) of the record's current picture.
uint16_t picture_size(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t word, uint16_t which) {
    c->AX = rec8(c, fl, k, OBJ_FRAME);
    c->CX = BANK_ITEM_SIZE;
    imul16(c, fl, c->CX);
    c->ES = seg_of(c, word);
    const uint16_t item = add16(fl, c->AX, mem_rd16(c->ES, k->sprites), 0);
    return mem_rd16(mem_rd16(c->ES, (uint16_t)(k->sprites + 2)), (uint16_t)(item + which));
}

void call_far(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t seg, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(k->at), ret);
}

// ---- the craft's hit box ------------------------------------------------------------

// The width (+0) or height (+2) of the craft's current picture.
uint16_t craft_size(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t which) {
    c->ES = seg_of(c, k->player_word);
    c->AX = mem_rd8(c->ES, (uint16_t)(k->craft_x + CRAFT_FRAME));
    c->CX = BANK_ITEM_SIZE;
    imul16(c, fl, c->CX);
    c->ES = seg_of(c, k->player_word);
    c->BX = add16(fl, c->AX, mem_rd16(c->ES, (uint16_t)(k->craft_x + CRAFT_BANK)), 0);
    c->ES = mem_rd16(c->ES, (uint16_t)(k->craft_x + CRAFT_BANK + 2));
    return mem_rd16(c->ES, (uint16_t)(c->BX + which));
}

void hit_box(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k) {
    const uint16_t pw = k->player_word, hit_h = (uint16_t)(k->hit_w + HIT_HEIGHT);
    c->AX = craft_size(c, fl, k, 0);
    c->ES = seg_of(c, (uint16_t)(pw + W_SET_WIDTH));
    mem_wr16(c->ES, k->hit_w, c->AX);
    c->AX = craft_size(c, fl, k, 2);
    c->ES = seg_of(c, (uint16_t)(pw + W_SET_HEIGHT));
    mem_wr16(c->ES, hit_h, c->AX);

    c->ES = seg_of(c, pw);
    c->AX = add16(fl, mem_rd16(c->ES, k->craft_x), BOX_INSET, 0);
    c->ES = seg_of(c, (uint16_t)(pw + W_SET_LEFT));
    mem_wr16(c->ES, BOX_LEFT, c->AX);

    c->ES = seg_of(c, pw);
    c->AX = mem_rd16(c->ES, k->craft_x);
    c->ES = seg_of(c, (uint16_t)(pw + W_GET_WIDTH));
    c->AX = add16(fl, c->AX, mem_rd16(c->ES, k->hit_w), 0);
    c->AX = sub16(fl, c->AX, BOX_INSET, 0);
    c->ES = seg_of(c, (uint16_t)(pw + W_SET_RIGHT));
    mem_wr16(c->ES, BOX_RIGHT, c->AX);

    c->ES = seg_of(c, pw);
    c->AX = add16(fl, mem_rd16(c->ES, (uint16_t)(k->craft_x + CRAFT_Y)), BOX_INSET, 0);
    c->ES = seg_of(c, (uint16_t)(pw + W_SET_TOP));
    mem_wr16(c->ES, BOX_TOP, c->AX);

    c->ES = seg_of(c, pw);
    c->AX = mem_rd16(c->ES, (uint16_t)(k->craft_x + CRAFT_Y));
    c->ES = seg_of(c, (uint16_t)(pw + W_GET_HEIGHT));
    c->AX = add16(fl, c->AX, mem_rd16(c->ES, hit_h), 0);
    c->AX = sub16(fl, c->AX, k->margin, 0);
    c->ES = seg_of(c, (uint16_t)(pw + W_BOTTOM));
    mem_wr16(c->ES, k->box_bottom, c->AX);
}

// ---- off-window removal ---------------------------------------------------------------

// One axis: the far edge against the window's near edge unsigned, the near
// edge against the window's far edge signed; true when the object is out.
bool outside_axis(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t pos, uint16_t size,
                  uint16_t near_word, uint16_t near_off, uint16_t far_word, uint16_t far_off) {
    const int s = layout(k).scratch;
    rt_bp_wr16(c, s, rec16(c, fl, k, pos));
    const uint16_t sum = add16(fl, rt_bp16(c, s), picture_size(c, fl, k, (uint16_t)(k->player_word + W_SPRITES), size), 0);
    c->ES = seg_of(c, near_word);
    cmp16(fl, mem_rd16(c->ES, near_off), sum);
    if (cc_a(fl)) return true;
    const uint16_t v = rec16(c, fl, k, pos);
    c->ES = seg_of(c, far_word);
    cmp16(fl, v, mem_rd16(c->ES, far_off));
    return cc_g(fl);
}

void remove_outside(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k) {
    const uint16_t w = (uint16_t)(k->player_word + W_CLIP);
    if (outside_axis(c, fl, k, OBJ_X, 0, w, k->clip_left, (uint16_t)(w + 2), (uint16_t)(k->clip_left + CLIP_RIGHT)) ||
        outside_axis(c, fl, k, OBJ_Y, 2, (uint16_t)(w + 4), (uint16_t)(k->clip_left + CLIP_TOP), (uint16_t)(w + 6),
                     (uint16_t)(k->clip_left + CLIP_BOTTOM)))
        free_slot(c, fl, k->state_word);
}

// ---- craft contact ---------------------------------------------------------------------

// One axis of the contact: [pos, pos + size) against [box_lo, box_hi), the
// limits with a size chosen and compared unsigned, the choice of a near
// edge signed; true when they overlap. `pos` is in the scratch word `obj`
// of the layout (or in DI for build B's y).
bool overlaps(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t pos, uint16_t size,
              uint16_t lo_word, uint16_t lo_off, uint16_t hi_word, uint16_t hi_off) {
    const FrameLayout &f = layout(k);
    c->ES = seg_of(c, hi_word);
    rt_bp_wr16(c, f.box, mem_rd16(c->ES, hi_off));
    const uint16_t sum = add16(fl, pos, size, 0);
    cmp16(fl, rt_bp16(c, f.box), sum);
    if (cc_b(fl)) {
        c->ES = seg_of(c, hi_word);
        rt_bp_wr16(c, f.limit, mem_rd16(c->ES, hi_off));
    } else {
        rt_bp_wr16(c, f.limit, add16(fl, pos, size, 0));
    }
    c->ES = seg_of(c, lo_word);
    const uint16_t box_lo = mem_rd16(c->ES, lo_off);
    cmp16(fl, box_lo, pos);
    uint16_t lo;
    if (cc_le(fl)) {
        rt_bp_wr16(c, f.copy, pos);
        lo = rt_bp16(c, f.copy);
    } else {
        lo = box_lo;
    }
    cmp16(fl, lo, rt_bp16(c, f.limit));
    return cc_b(fl);
}

// True on contact, after the explosion spawn's call; false when the slot is
// free (the pass ends) is told apart by `free`.
bool contact(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, bool *free) {
    *free = false;
    cmp16(fl, energy(c, fl, k->state_word), 0);
    if (cc_e(fl)) {
        *free = true;
        return false;
    }
    const FrameLayout &f = layout(k);
    const uint16_t pw = k->player_word;
    uint16_t x = rec16(c, fl, k, OBJ_X), y;
    if (k->build == FRAME_BUILD_A) {
        test16(fl, x, x);
        if (cc_s(fl)) return false;
        rt_bp_wr16(c, f.obj, x);
    } else {
        // Negative coordinates count as 0.
        test16(fl, x, x);
        rt_bp_wr16(c, f.obj, cc_s(fl) ? 0 : x);
        y = rec16(c, fl, k, OBJ_Y);
        test16(fl, y, y);
        c->DI = cc_s(fl) ? 0 : y;
        x = rt_bp16(c, f.obj);
    }
    const uint16_t sw = (uint16_t)(pw + W_SPRITES);
    if (!overlaps(c, fl, k, x, picture_size(c, fl, k, sw, 0), (uint16_t)(pw + W_BOX_LEFT), BOX_LEFT,
                  (uint16_t)(pw + W_BOX_RIGHT), BOX_RIGHT))
        return false;
    if (k->build == FRAME_BUILD_A) {
        y = rec16(c, fl, k, OBJ_Y);
        rt_bp_wr16(c, f.obj, y);
    } else {
        y = c->DI;
    }
    if (!overlaps(c, fl, k, y, picture_size(c, fl, k, sw, 2), (uint16_t)(pw + W_BOX_TOP), BOX_TOP,
                  (uint16_t)(pw + W_BOTTOM), k->box_bottom))
        return false;
    if (k->contact_score) {
        c->AX = k->contact_score;
        c->DX = 0;
        object_add_long(c, fl, k->score_word, k->score);
    }
    c->ES = seg_of(c, k->hit_word);
    mem_wr8(c->ES, (uint16_t)(k->craft_x + CRAFT_HIT), 1);
    push16(c, CONTACT_FRAME);
    push16(c, rec16(c, fl, k, OBJ_Y));
    push16(c, rec16(c, fl, k, OBJ_X));
    call_far(c, fl, k, k->explode_seg, k->explode_off, k->explode_ret);
    return true;
}

// ---- contact tail and falling objects ----------------------------------------------

void remove_call(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t ret) {
    push16(c, c->SI);
    call_far(c, fl, k, k->at.seg, k->remove, ret);
    rt_add_sp(c, fl, 2);
}

void contact_tail(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k) {
    rt_add_sp(c, fl, 6);
    c->ES = seg_of(c, k->sound_word);
    mem_wr8(c->ES, EXPLOSION_SOUND, 1);
    if (k->tail_score_word) {
        c->AX = TAIL_SCORE;
        c->DX = 0;
        object_add_long(c, fl, k->tail_score_word, k->score);
    }
    rec_wr8(c, fl, k, OBJ_HIT_FLASH, 1);
    if (k->tail == FRAME_TAIL_REMOVE) {
        remove_call(c, fl, k, k->tail_ret);
        return;
    }
    cmp16(fl, energy(c, fl, k->tail_state_word), 0);
    if (cc_g(fl)) return;
    mem_wr16(c->ES, object_field(c, OBJ_ENERGY), 0);
    push16(c, rec8(c, fl, k, OBJ_ITEM_KIND));
    push16(c, rec16(c, fl, k, OBJ_Y));
    push16(c, rec16(c, fl, k, OBJ_X));
    call_far(c, fl, k, k->drop_seg, k->drop_off, k->tail_ret);
    rt_add_sp(c, fl, 6);
}

// A falling object moves by its steps, its vertical step grows to 8, and it
// is removed once it has left the play field.
void fall(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k) {
    const int s = layout(k).scratch;
    rt_bp_wr16(c, s, rec16(c, fl, k, OBJ_STEP_X));
    rec_wr16(c, fl, k, OBJ_X, add16(fl, rec16(c, fl, k, OBJ_X), rt_bp16(c, s), 0));
    rt_bp_wr16(c, s, rec16(c, fl, k, OBJ_STEP_Y));
    rec_wr16(c, fl, k, OBJ_Y, add16(fl, rec16(c, fl, k, OBJ_Y), rt_bp16(c, s), 0));
    const uint16_t vy = rec16(c, fl, k, OBJ_STEP_Y);
    cmp16(fl, vy, FALL_STEP_MAX);
    rt_bp_wr16(c, s, cc_e(fl) ? FALL_STEP_MAX : add16(fl, vy, 1, 0));
    rec_wr16(c, fl, k, OBJ_STEP_Y, rt_bp16(c, s));
    cmp16(fl, rec16(c, fl, k, OBJ_Y), (uint16_t)FALL_BOTTOM);
    const bool below = cc_g(fl);
    if (k->build == FRAME_BUILD_A) {
        // Two tests, each with its own removal.
        if (below) remove_call(c, fl, k, k->fall_ret);
        cmp16(fl, rec16(c, fl, k, OBJ_X), (uint16_t)FALL_RIGHT);
        if (cc_g(fl)) remove_call(c, fl, k, k->fall_x_ret);
        return;
    }
    bool out = below;
    if (!out) {
        cmp16(fl, rec16(c, fl, k, OBJ_X), (uint16_t)FALL_LEFT);
        out = cc_l(fl);
    }
    if (out) remove_call(c, fl, k, k->fall_ret);
}

// ---- animation --------------------------------------------------------------------------

constexpr uint32_t ANIM_DIV = 0x18;  // the division lies this far past the mode's jump

void animate(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k) {
    const FrameLayout &f = layout(k);
    const uint16_t mode = rec8(c, fl, k, OBJ_ANIM_MODE);
    const bool body = mode <= f.modes;
    const uint32_t jump = body ? k->mode_jump + MODE_JUMP_STEP * mode
                               : k->mode_jump + MODE_JUMP_STEP * f.modes + MODE_JUMP_OTHER;
    rt_poll_fl(c, fl, jump);
    if (!body || mode == 0) return;
    if (mode == 1) {
        const uint16_t counter = rec16(c, fl, k, OBJ_ANIM_COUNTER);
        test16(fl, counter, 1);
        const uint8_t frame = rec8(c, fl, k, OBJ_FRAME);
        rec_wr8(c, fl, k, OBJ_FRAME, cc_ne(fl) ? dec8(fl, frame) : inc8(fl, frame));
        rec_wr16(c, fl, k, OBJ_ANIM_COUNTER, inc16(fl, rec16(c, fl, k, OBJ_ANIM_COUNTER)));
        return;
    }
    const uint16_t n = (uint16_t)(mode + 1);
    rec_wr8(c, fl, k, OBJ_FRAME, inc8(fl, rec8(c, fl, k, OBJ_FRAME)));
    rec_wr16(c, fl, k, OBJ_ANIM_COUNTER, inc16(fl, rec16(c, fl, k, OBJ_ANIM_COUNTER)));
    c->AX = rec16(c, fl, k, OBJ_ANIM_COUNTER);
    c->DX = 0;
    c->CX = n;
    div16(c, c->CX, jump + ANIM_DIV);
    rt_bp_wr16(c, f.scratch, c->DX);
    rec_wr16(c, fl, k, OBJ_ANIM_COUNTER, rt_bp16(c, f.scratch));
    cmp16(fl, rec16(c, fl, k, OBJ_ANIM_COUNTER), 0);
    if (cc_e(fl)) rec_wr8(c, fl, k, OBJ_FRAME, sub8(fl, rec8(c, fl, k, OBJ_FRAME), (uint8_t)n));
}

// ---- movement ------------------------------------------------------------------------------

// Build B: a straight mover whose box of half its picture to each side of
// (x, y) lies wholly outside the clip window leaves the table.
void leave_window(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k) {
    const FrameLayout &f = layout(k);
    const uint16_t sw = (uint16_t)(k->player_word + W_SPRITES);
    rt_bp_wr16(c, f.half_w, shr16(fl, picture_size(c, fl, k, sw, 0), 1));
    rt_bp_wr16(c, f.half_h, shr16(fl, picture_size(c, fl, k, sw, 2), 1));
    struct Edge {
        uint16_t pos;
        int half;
        bool plus;  // pos + half against a near edge, else pos - half against a far edge
        uint16_t clip;
    };
    const Edge edges[4] = {
        {OBJ_X, f.half_w, true, 0}, {OBJ_X, f.half_w, false, CLIP_RIGHT},
        {OBJ_Y, f.half_h, true, CLIP_TOP}, {OBJ_Y, f.half_h, false, CLIP_BOTTOM},
    };
    for (const Edge &e : edges) {
        const uint16_t p = rec16(c, fl, k, e.pos);
        const uint16_t v = e.plus ? add16(fl, p, rt_bp16(c, e.half), 0) : sub16(fl, p, rt_bp16(c, e.half), 0);
        c->ES = seg_of(c, (uint16_t)(k->move_clip_word + e.clip));
        cmp16(fl, v, mem_rd16(c->ES, (uint16_t)(k->clip_left + e.clip)));
        if (e.plus ? cc_l(fl) : cc_g(fl)) {
            free_slot(c, fl, k->move_store_word);
            return;
        }
    }
}

// Point `s` of the path at field `path` of the record's type entry.
uint16_t path_point(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t path, uint16_t s) {
    c->AX = sub16(fl, rec16(c, fl, k, OBJ_TYPE_CODE), OBJ_PATH_TYPES, 0);
    c->CX = OBJ_TYPE_SIZE;
    imul16(c, fl, c->CX);
    c->ES = seg_of(c, k->types_word);
    c->BX = add16(fl, c->AX, mem_rd16(c->ES, k->types), 0);
    c->ES = mem_rd16(c->ES, (uint16_t)(k->types + 2));
    const uint16_t off = mem_rd16(c->ES, (uint16_t)(c->BX + path)), seg = mem_rd16(c->ES, (uint16_t)(c->BX + path + 2));
    return mem_rd16(seg, (uint16_t)(off + 2 * s));
}

// origin[SI] + path[s] - path[0].
uint16_t path_relative(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t path, uint16_t s) {
    const FrameLayout &f = layout(k);
    rt_bp_wr16(c, f.scratch, path_point(c, fl, k, path, s));
    rt_bp_wr16(c, f.path2, sub16(fl, rt_bp16(c, f.scratch), path_point(c, fl, k, path, 0), 0));
    c->ES = seg_of(c, (uint16_t)(k->types_word + W_ORIGIN));
    return add16(fl, mem_rd16(c->ES, (uint16_t)(k->origin + 2 * c->SI)), rt_bp16(c, f.path2), 0);
}

void move(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k) {
    const FrameLayout &f = layout(k);
    cmp16(fl, rec16(c, fl, k, OBJ_TYPE_CODE), OBJ_PATH_TYPES);
    if (cc_l(fl)) {
        rt_bp_wr16(c, f.scratch, rec16(c, fl, k, OBJ_STEP_X));
        rec_wr16(c, fl, k, OBJ_X, add16(fl, rec16(c, fl, k, OBJ_X), rt_bp16(c, f.scratch), 0));
        rt_bp_wr16(c, f.scratch, rec16(c, fl, k, OBJ_STEP_Y));
        rec_wr16(c, fl, k, OBJ_Y, add16(fl, rec16(c, fl, k, OBJ_Y), rt_bp16(c, f.scratch), 0));
        if (k->build == FRAME_BUILD_B) leave_window(c, fl, k);
        return;
    }
    rec_wr8(c, fl, k, OBJ_PATH_STEP, inc8(fl, rec8(c, fl, k, OBJ_PATH_STEP)));
    const uint16_t s = rec8(c, fl, k, OBJ_PATH_STEP);
    cmp16(fl, s, rec16(c, fl, k, OBJ_STEP_X));
    if (!cc_l(fl)) {
        // The path has been run through: the slot is freed, and the position
        // stays where the last point put it (nothing past the paths is read).
        free_slot(c, fl, k->move_store_word);
        return;
    }
    if (k->build == FRAME_BUILD_A) {
        rec_wr16(c, fl, k, OBJ_X, path_relative(c, fl, k, OBJ_TYPE_PATH_X, s));
        rec_wr16(c, fl, k, OBJ_Y, path_point(c, fl, k, OBJ_TYPE_PATH_Y, s));
    } else {
        rec_wr16(c, fl, k, OBJ_X, path_point(c, fl, k, OBJ_TYPE_PATH_X, s));
        rec_wr16(c, fl, k, OBJ_Y, path_relative(c, fl, k, OBJ_TYPE_PATH_Y, s));
    }
}

// ---- aimed fire ---------------------------------------------------------------------------

constexpr uint16_t FIRE_DIV_BACK = 0x18;  // each block's division lies this far before its call's return

// True when the counter (after its tick) is a multiple of `period`.
bool due(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t period, uint16_t ret) {
    c->AX = rec8(c, fl, k, OBJ_FIRE_TIMER);
    c->DX = 0;
    c->CX = period;
    div16(c, c->CX, recomp_image({k->at.seg, ret}) - FIRE_DIV_BACK);
    test16(fl, c->DX, c->DX);
    return cc_e(fl);
}

void fire_call(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k, uint16_t ret) {
    push16(c, rec8(c, fl, k, OBJ_FIRE_ARG));
    push16(c, c->SI);
    call_far(c, fl, k, k->fire_seg, k->fire_off, ret);
    rt_add_sp(c, fl, 4);
}

void aimed_fire(CpuContext *c, uint8_t *fl, const ObjectFrameCopy *k) {
    rec_wr8(c, fl, k, OBJ_FIRE_TIMER, inc8(fl, rec8(c, fl, k, OBJ_FIRE_TIMER)));
    if (k->period) {
        if (due(c, fl, k, k->period, k->fire_ret)) fire_call(c, fl, k, k->fire_ret);
        return;
    }
    static const uint16_t kPeriods[3] = {20, 17, 13};
    for (uint16_t level = 0; level < 3; ++level) {
        const uint16_t ret = (uint16_t)(k->fire_ret + FIRE_BLOCK * level);
        c->ES = seg_of(c, k->level_word);
        cmp16(fl, mem_rd16(c->ES, (uint16_t)(k->craft_x + CRAFT_SHOT_LEVEL)), level);
        if (!cc_e(fl)) continue;
        if (!due(c, fl, k, kPeriods[level], ret)) continue;
        c->ES = seg_of(c, k->entering_word);
        cmp8(fl, mem_rd8(c->ES, CRAFT_ENTERING), 0);
        if (!cc_e(fl)) continue;
        fire_call(c, fl, k, ret);
    }
}

// ---- the routine -------------------------------------------------------------------------

void object_frame_body(CpuContext *c, const ObjectFrameCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, layout(k).locals, RT_SAVE_SI_DI);
    if (k->phase_word) {
        c->ES = seg_of(c, k->phase_word);
        cmp8(fl, mem_rd8(c->ES, k->phase), GAME_OVER);
        if (cc_e(fl)) {
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
            return;
        }
    }
    hit_box(c, fl, k);
    c->SI = 0;
    do {
        rt_poll_fl(c, fl, k->poll);
        remove_outside(c, fl, k);
        bool free;
        if (contact(c, fl, k, &free)) contact_tail(c, fl, k);
        if (free) goto next;
        {
            const uint16_t e = energy(c, fl, k->tail_state_word);
            cmp16(fl, e, OBJ_FALLING);
            if (cc_e(fl)) {
                fall(c, fl, k);
                goto next;
            }
            if (k->build == FRAME_BUILD_B) {
                cmp16(fl, e, 0);
                if (cc_e(fl)) goto next;
            }
        }
        animate(c, fl, k);
        move(c, fl, k);
        aimed_fire(c, fl, k);
    next:
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, STAGE_OBJECT_COUNT);
    } while (cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ObjectFrameCopy, object_frame_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_objects/object_frame.inc"
#undef RECOMP_COPY
