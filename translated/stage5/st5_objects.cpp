// The fifth stage's objects: six records that appear near the craft at scale
// 255 and shrink by their own speed every frame. While an object's scale
// lies strictly between 150 and 170 its 27 x 19 box can hit the craft's box;
// below 40 it turns into an explosion and its record is freed. The spawn
// fills the highest free record; the draw-all routine is not called by the
// program (the main draws the objects in depth order with the craft).
#include "translated/stage5/st5.h"

namespace {

using namespace st5;

// The *_word, *_wr and *_rd members are not values of the game but words that far_es and the far_
// accessors use to reach the far data, a separate one for most accesses. There is no bottom_rd:
// bottom_wr serves for the read as well.
struct ObjectsCopy {
    RecompAt at;
    uint8_t routine;
    uint16_t state_word, slot_word, sprites_word, craft_update_word, craft_word;
    uint16_t width_wr, height_wr, left_wr, right_wr, top_wr, bottom_wr;
    uint16_t width_rd, height_rd, left_rd, right_rd, top_rd;
    uint16_t free_search;  // the free-slot search, in the same segment
};

enum : uint8_t { R_UPDATE, R_DRAW_ALL, R_SPAWN };

// Return offsets and loop back-edges, from each routine's entry.
enum : uint16_t {
    UPDATE_RET_EXPLOSION = 0x0253, UPDATE_BACK_EDGE = 0x026B,
    DRAW_RET_BLIT = 0x0097, DRAW_BACK_EDGE = 0x00A4,
    SPAWN_RET_SEARCH = 0x000D, SPAWN_RET_RAND_X = 0x004E, SPAWN_RET_RAND_Y = 0x009E, SPAWN_RET_RAND_FRAME = 0x00EE,
    SPAWN_RET_RAND_SPEED = 0x0126,
};

// The object's box is fixed at 27 x 19 whatever its current scale. MARGIN shrinks the craft's box
// by 10 pixels on each side, so grazing its edge does not count.
constexpr uint16_t BOX_W = 27, BOX_H = 19, MARGIN = 10;
constexpr int16_t HIT_LOW = 150, HIT_HIGH = 170, FAR_AWAY = 40;

// Offset of one field of record i. The index is not checked, so callers must keep it below
// OBJECTS.
uint16_t rec(uint16_t i, uint16_t field) { return (uint16_t)(F_OBJECTS + OBJECT_BYTES * i + field); }
uint16_t ofs_rd(uint16_t i, uint16_t field) { return mem_rd16(far_seg(), rec(i, field)); }

// min / max of two signed words as the compiled C picks them.
uint16_t smaller(uint8_t *fl, uint16_t a, uint16_t b) {
    cmp16(fl, a, b);
    return cc_l(fl) ? a : b;
}
uint16_t larger(uint8_t *fl, uint16_t a, uint16_t b) {
    cmp16(fl, a, b);
    return cc_g(fl) ? a : b;
}

// Works out the craft's hit box from its current picture and position. At x = 150 with a picture
// 72 wide, left becomes 160 and right 150 + 72 - 10 = 212. The width and height are stored first
// because the right and bottom edges read them back.
void craft_box(CpuContext *c, uint8_t *fl, const ObjectsCopy *k) {
    far_es(c, k->craft_update_word);
    const uint8_t frame = mem_rd8(c->ES, F_CRAFT_FRAME);
    uint16_t off, seg;
    far_ptr(c->ES, F_SPRITE_CRAFT, &off, &seg);
    const uint16_t item = (uint16_t)(off + 10 * frame);
    far_wr16(c, k->width_wr, F_CRAFT_WIDTH, mem_rd16(seg, item));
    far_wr16(c, k->height_wr, F_CRAFT_HEIGHT, mem_rd16(seg, (uint16_t)(item + 2)));
    const uint16_t x = far_rd16(c, k->craft_update_word, F_CRAFT_X);
    const uint16_t y = far_rd16(c, k->craft_update_word, F_CRAFT_Y);
    far_wr16(c, k->left_wr, F_CRAFT_LEFT, add16(fl, x, MARGIN, 0));
    far_wr16(c, k->right_wr, F_CRAFT_RIGHT,
             sub16(fl, add16(fl, x, far_rd16(c, k->width_rd, F_CRAFT_WIDTH), 0), MARGIN, 0));
    far_wr16(c, k->top_wr, F_CRAFT_TOP, add16(fl, y, MARGIN, 0));
    far_wr16(c, k->bottom_wr, F_CRAFT_BOTTOM,
             sub16(fl, add16(fl, y, far_rd16(c, k->height_rd, F_CRAFT_HEIGHT), 0), MARGIN, 0));
}

void update(CpuContext *c, uint8_t *fl, const ObjectsCopy *k) {
    // The box is computed once per call, before the loop; all objects are tested against the same
    // craft position.
    craft_box(c, fl, k);
    const uint16_t fs = far_seg();
    for (c->SI = 0;;) {
        const uint16_t i = c->SI;
        if (far_rd16(c, k->state_word, rec(i, O_STATE)) != 0) {
            // The reduced scale is stored before the tests, so both the hit window and the removal
            // use this frame's value. X and y are not changed: an object shrinks where it
            // appeared.
            const uint16_t scale = sub16(fl, ofs_rd(i, O_SCALE), ofs_rd(i, O_SPEED), 0);
            mem_wr16(fs, rec(i, O_SCALE), scale);
            const uint16_t x = ofs_rd(i, O_X), y = ofs_rd(i, O_Y);
            const uint16_t right = smaller(fl, far_rd16(c, k->right_rd, F_CRAFT_RIGHT), add16(fl, x, BOX_W, 0));
            const uint16_t left = larger(fl, far_rd16(c, k->left_rd, F_CRAFT_LEFT), x);
            cmp16(fl, right, left);
            // The boxes overlap if the smaller right edge lies beyond the larger left edge. With
            // the craft from 160 to 212, an object at x = 205 gives 212 against 205 and overlaps;
            // at x = 212 both are 212, and mere touching is no hit.
            if (cc_g(fl)) {
                const uint16_t bottom =
                    smaller(fl, far_rd16(c, k->bottom_wr, F_CRAFT_BOTTOM), add16(fl, y, BOX_H, 0));
                const uint16_t top = larger(fl, far_rd16(c, k->top_rd, F_CRAFT_TOP), y);
                cmp16(fl, bottom, top);
                // Scales 151 to 169 count, 19 values in all. Spawn gives speeds of 6 to 16, so no
                // object can jump over the window: speed 16 lands once, at 159, and speed 6 three
                // times, at 165, 159 and 153. Raising the speed above 19 would let objects pass
                // through the craft. The byte is only set here; the main clears it.
                if (cc_g(fl) && (int16_t)scale > HIT_LOW && (int16_t)scale < HIT_HIGH)
                    far_wr8(c, k->craft_word, F_HIT, 1);
            }
            cmp16(fl, ofs_rd(i, O_SCALE), (uint16_t)FAR_AWAY);
            // A new object starting at 255 gets here after 14 frames at speed 16 (scale 31) or 36
            // frames at speed 6 (scale 39).
            if (cc_l(fl)) {
                call(c, fl, k->at, EXPLOSION_SPAWN, {ofs_rd(i, O_X), ofs_rd(i, O_Y), 8}, UPDATE_RET_EXPLOSION);
                // Clearing the state word is all it takes to free the record; the other fields
                // keep their old values until spawn fills them again.
                far_wr16(c, k->state_word, rec(i, O_STATE), 0);
            }
        }
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, OBJECTS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, UPDATE_BACK_EDGE));
    }
}

// Goes by record number and ignores scale, so where objects overlap the higher record ends up on
// top.
void draw_all(CpuContext *c, uint8_t *fl, const ObjectsCopy *k) {
    for (c->SI = 0;;) {
        const uint16_t i = c->SI;
        if (far_rd16(c, k->state_word, rec(i, O_STATE)) != 0) {
            far_es(c, k->sprites_word);
            uint16_t off, seg;
            far_ptr(c->ES, F_SPRITE_OBJECTS, &off, &seg);
            const uint16_t item = (uint16_t)(off + 10 * mem_rd8(far_seg(), rec(i, O_FRAME)));
            call(c, fl, k->at, SCALED_BLIT, {ofs_rd(i, O_X), ofs_rd(i, O_Y), item, seg, 0, ofs_rd(i, O_SCALE)},
                 DRAW_RET_BLIT);
        }
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, OBJECTS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, DRAW_BACK_EDGE));
    }
}

// A random coordinate around the craft's: centre - spread plus rand() mod (2 spread + 1).
uint16_t around(CpuContext *c, uint8_t *fl, const ObjectsCopy *k, uint16_t centre, uint16_t spread, uint16_t ret) {
    // A centre of 150 with a spread of 100 gives lo = 50, n = 201 and results from 50 to 250.
    // Nothing is clamped, so near the edge of the screen the result may be negative or beyond it.
    const uint16_t lo = sub16(fl, centre, spread, 0), hi = add16(fl, centre, spread, 0);
    const uint16_t n = add16(fl, sub16(fl, hi, lo, 0), 1, 0);
    return add16(fl, (uint16_t)rand_mod(c, fl, k->at, n, ret), lo, 0);
}

void spawn(CpuContext *c, uint8_t *fl, const ObjectsCopy *k) {
    // The search takes no arguments and leaves its answer in F_OBJECT_SLOT, where 255 means that
    // no record is free. In that case spawn returns before drawing a random number.
    call(c, fl, k->at, {k->at.seg, k->free_search}, {}, SPAWN_RET_SEARCH);
    const uint8_t slot = far_rd8(c, k->slot_word, F_OBJECT_SLOT);
    if (slot == 255) return;
    const uint16_t fs = far_seg();
    const uint16_t x = around(c, fl, k, far_rd16(c, k->craft_word, F_CRAFT_X), 100, SPAWN_RET_RAND_X);
    // The slot is read again from memory for each store, so it must not change until the last
    // field has been written.
    mem_wr16(fs, rec(far_rd8(c, k->slot_word, F_OBJECT_SLOT), O_X), x);
    const uint16_t y = around(c, fl, k, far_rd16(c, k->craft_word, F_CRAFT_Y), 50, SPAWN_RET_RAND_Y);
    mem_wr16(fs, rec(far_rd8(c, k->slot_word, F_OBJECT_SLOT), O_Y), y);
    mem_wr16(fs, rec(far_rd8(c, k->slot_word, F_OBJECT_SLOT), O_SCALE), 255);
    // The record counts as in use from here, before its picture and speed are set. That holds only
    // because update does not run until spawn has returned.
    far_wr16(c, k->state_word, rec(far_rd8(c, k->slot_word, F_OBJECT_SLOT), O_STATE), 1);
    const uint8_t frame = (uint8_t)rand_mod(c, fl, k->at, 5, SPAWN_RET_RAND_FRAME);
    mem_wr8(fs, rec(far_rd8(c, k->slot_word, F_OBJECT_SLOT), O_FRAME), frame);
    // Gives 6 to 16. The lower bound keeps every object shrinking; a speed of zero would hold its
    // record forever.
    const uint16_t speed = add16(fl, (uint16_t)rand_mod(c, fl, k->at, 11, SPAWN_RET_RAND_SPEED), 6, 0);
    mem_wr16(fs, rec(far_rd8(c, k->slot_word, F_OBJECT_SLOT), O_SPEED), speed);
}

void objects_body(CpuContext *c, const ObjectsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    // One body serves all three routines, chosen by the copy's routine number; every number other
    // than the first two leads to spawn. No local space is reserved, as the loops keep their index
    // in SI, which is saved on entry.
    switch (k->routine) {
    case R_UPDATE: update(c, fl, k); break;
    case R_DRAW_ALL: draw_all(c, fl, k); break;
    default: spawn(c, fl, k); break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ObjectsCopy, objects_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage5/st5_objects.inc"
#undef RECOMP_COPY
