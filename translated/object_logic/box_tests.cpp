// Two collision tests of the stage programs' object logic: the box overlap
// of two centred sprites, and the test of a centred sprite against the part
// boxes of one stage object. Both answer 1 or 0 in AX and write nothing
// outside their frames.
#include "translated/framework/recomp_family.h"
#include "translated/shots/shots.h"

namespace {

constexpr uint16_t ITEM_W = 0, ITEM_H = 2;  // BankItem width and height words

// ---- two sprites ----------------------------------------------------------------

struct BoxOverlapCopy {
    RecompAt at;
    uint16_t saves;  // RT_SAVE_NONE, or RT_SAVE_SI_DI: the build that keeps x1 in SI and y2 in DI
};

// Locals: the common box's left, right, top and bottom edges.
constexpr int L_LEFT = -2, L_RIGHT = -4, L_TOP = -6, L_BOTTOM = -8;

// The half size (width or height word shifted right) of the BankItem whose
// far pointer is argument words `arg`, `arg` + 2.
uint16_t half(CpuContext *c, uint8_t *fl, int arg, uint16_t which) {
    c->ES = rt_bp16(c, arg + 2);
    c->BX = rt_bp16(c, arg);
    return shr16(fl, mem_rd16(c->ES, (uint16_t)(c->BX + which)), 1);
}

// One edge of the common box: the unsigned larger (near edges) or smaller
// (far edges) of the two sprites' edges.
uint16_t edge(CpuContext *c, uint8_t *fl, int pos1, int item1, int pos2, int item2, uint16_t which, bool far_edge) {
    const uint16_t a = far_edge ? add16(fl, rt_bp16(c, pos1), half(c, fl, item1, which), 0)
                                : sub16(fl, rt_bp16(c, pos1), half(c, fl, item1, which), 0);
    const uint16_t b = far_edge ? add16(fl, rt_bp16(c, pos2), half(c, fl, item2, which), 0)
                                : sub16(fl, rt_bp16(c, pos2), half(c, fl, item2, which), 0);
    cmp16(fl, a, b);
    return (far_edge ? cc_b(fl) : cc_a(fl)) ? a : b;
}

void box_overlap_body(CpuContext *c, const BoxOverlapCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, k->saves);
    // Arguments: x1, y1, item1 (far), x2, y2, item2 (far).
    constexpr int X1 = 6, Y1 = 8, ITEM1 = 10, X2 = 14, Y2 = 16, ITEM2 = 18;
    if (k->saves == RT_SAVE_SI_DI) {
        c->SI = rt_bp16(c, X1);
        c->DI = rt_bp16(c, Y2);
    }
    rt_bp_wr16(c, L_LEFT, edge(c, fl, X1, ITEM1, X2, ITEM2, ITEM_W, false));
    rt_bp_wr16(c, L_RIGHT, edge(c, fl, X1, ITEM1, X2, ITEM2, ITEM_W, true));
    rt_bp_wr16(c, L_TOP, edge(c, fl, Y1, ITEM1, Y2, ITEM2, ITEM_H, false));
    rt_bp_wr16(c, L_BOTTOM, edge(c, fl, Y1, ITEM1, Y2, ITEM2, ITEM_H, true));
    c->AX = 0;
    cmp16(fl, rt_bp16(c, L_RIGHT), rt_bp16(c, L_LEFT));
    if (cc_g(fl)) {
        cmp16(fl, rt_bp16(c, L_BOTTOM), rt_bp16(c, L_TOP));
        if (cc_g(fl)) c->AX = 1;
    }
    rt_leave_far(c, fl, k->saves, RT_RESET_SP);
}

// ---- the part boxes of a stage object -----------------------------------------

// Where a build keeps its values in the frame. The part index lives in a
// local (index != 0) or in DI (index 0, the build that also keeps the object
// index in SI); `smaller`, when not 0, receives the smaller right and then
// the smaller bottom edge of the final test.
struct PartBoxLayout {
    uint16_t locals;
    int x0, y0, index, left, right, top, bottom, smaller;
};
enum : uint16_t { PART_BOX_PARTS_LOCAL, PART_BOX_INDEX_REGS };
const PartBoxLayout kPartBoxLayouts[] = {
    {14, -2, -4, -6, -8, -10, -12, -14, 0},
    {26, -12, -14, 0, -4, -8, -6, -10, -16},
};

struct PartBoxCopy {
    RecompAt at;
    uint16_t far_para, boxes_word, boxes, sprites_word, sprites;
    uint32_t poll_skip, poll_tested;
    uint16_t layout;  // PART_BOX_PARTS_LOCAL or PART_BOX_INDEX_REGS
};

enum : uint16_t {
    OBJ_FRAME_NUMBER = 2, OBJ_SPRITE = 5,                                  // StageObjectRecord
    SET_SIZE = 5, SET_FRAMES = 1,                                          // BoxSetRecord
    FRAME_SIZE = 10, FRAME_COUNT = 0, FRAME_X = 2, FRAME_Y = 4, FRAME_PARTS = 6,  // BoxFrameRecord
    PART_SIZE = 9, PART_PLACE = 0, PART_SPRITE = 1, PART_SIDE = 2, PART_SCALE = 3, PART_X = 5, PART_Y = 7,
};
constexpr uint8_t PLACE_CENTRED = 1, PLACE_SCALED = 3;
constexpr uint8_t PART_SPRITE_MAX = 48;
constexpr uint16_t SCALE_SHIFT = 7;


// ES:BX <- the far pointer at ES:off + `at`.
void follow(CpuContext *c, uint16_t at) {
    const uint16_t off = mem_rd16(c->ES, at), seg = mem_rd16(c->ES, (uint16_t)(at + 2));
    c->ES = seg;
    c->BX = off;
}

// ES:BX <- the frame record of the object in slot `index`.
void frame_record(CpuContext *c, uint8_t *fl, const PartBoxCopy *k, uint16_t index) {
    c->AX = index;
    c->CX = STAGE_OBJECT_SIZE;
    imul16(c, fl, c->CX);
    const uint16_t rec = (uint16_t)(c->AX + STAGE_OBJECTS);
    const uint16_t sprite = mem_rd8(rt_seg(k->far_para), (uint16_t)(rec + OBJ_SPRITE));
    const uint16_t frame = mem_rd8(rt_seg(k->far_para), (uint16_t)(rec + OBJ_FRAME_NUMBER));
    c->ES = mem_rd16(c->DS, k->boxes_word);
    follow(c, k->boxes);
    c->AX = sprite;
    c->CX = SET_SIZE;
    imul16(c, fl, c->CX);
    follow(c, (uint16_t)(c->BX + c->AX + SET_FRAMES));
    c->AX = frame;
    c->CX = FRAME_SIZE;
    imul16(c, fl, c->CX);
    c->BX = add16(fl, c->BX, c->AX, 0);
}

// The unsigned smaller / larger of a and b; a tie takes b (the part's edge).
uint16_t umin(uint8_t *fl, uint16_t a, uint16_t b) {
    cmp16(fl, a, b);
    return cc_b(fl) ? a : b;
}
uint16_t umax(uint8_t *fl, uint16_t a, uint16_t b) {
    cmp16(fl, a, b);
    return cc_a(fl) ? a : b;
}

void part_box_body(CpuContext *c, const PartBoxCopy *k) {
    const PartBoxLayout &L = kPartBoxLayouts[k->layout];
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, L.locals, RT_SAVE_SI_DI);
    constexpr int X = 6, Y = 8, ITEM = 10, INDEX = 14;
    const uint16_t index = rt_bp16(c, INDEX);
    const bool regs = L.index == 0;
    if (regs) c->SI = index;
    auto part_index = [&]() { return regs ? c->DI : rt_bp16(c, L.index); };
    auto set_index = [&](uint16_t v) {
        if (regs)
            c->DI = v;
        else
            rt_bp_wr16(c, L.index, v);
    };
    // The step to the next part: the build with the index in DI polls before
    // it counts on, the other after.
    auto next_part = [&](uint32_t poll) {
        if (regs) rt_poll_fl(c, fl, poll);
        set_index(inc16(fl, part_index()));
        if (!regs) rt_poll_fl(c, fl, poll);
    };
    frame_record(c, fl, k, index);
    rt_bp_wr16(c, L.x0, mem_rd16(c->ES, (uint16_t)(c->BX + FRAME_X)));
    rt_bp_wr16(c, L.y0, mem_rd16(c->ES, (uint16_t)(c->BX + FRAME_Y)));
    set_index(0);
    for (;;) {
        frame_record(c, fl, k, index);
        const uint16_t count = mem_rd8(c->ES, (uint16_t)(c->BX + FRAME_COUNT));
        cmp16(fl, part_index(), count);
        if (!cc_l(fl)) break;
        follow(c, (uint16_t)(c->BX + FRAME_PARTS));
        c->AX = part_index();
        c->CX = PART_SIZE;
        imul16(c, fl, c->CX);
        const uint16_t part = add16(fl, c->BX, c->AX, 0);
        if (!regs) c->DI = part;
        c->BX = part;
        const uint16_t part_seg = c->ES;
        const uint8_t sprite = mem_rd8(part_seg, (uint16_t)(part + PART_SPRITE));
        cmp8(fl, sprite, PART_SPRITE_MAX);
        if (cc_a(fl)) {
            next_part(k->poll_skip);
            continue;
        }
        // The anchor point and the part sprite's size.
        const uint16_t ax = add16(fl, mem_rd16(part_seg, (uint16_t)(part + PART_X)), rt_bp16(c, L.x0), 0);
        const uint16_t ay = add16(fl, mem_rd16(part_seg, (uint16_t)(part + PART_Y)), rt_bp16(c, L.y0), 0);
        c->ES = mem_rd16(c->DS, k->sprites_word);
        c->AX = sprite;
        c->CX = 10;
        imul16(c, fl, c->CX);
        const uint16_t item = add16(fl, c->AX, mem_rd16(c->ES, k->sprites), 0);
        const uint16_t iseg = mem_rd16(c->ES, (uint16_t)(k->sprites + 2));
        uint16_t w = mem_rd16(iseg, (uint16_t)(item + ITEM_W)), h = mem_rd16(iseg, (uint16_t)(item + ITEM_H));
        const uint8_t place = mem_rd8(part_seg, (uint16_t)(part + PART_PLACE));
        if (place == PLACE_CENTRED) {
            const uint16_t hw = shr16(fl, w, 1), hh = shr16(fl, h, 1);
            rt_bp_wr16(c, L.left, sub16(fl, ax, hw, 0));
            rt_bp_wr16(c, L.right, add16(fl, ax, hw, 0));
            rt_bp_wr16(c, L.top, sub16(fl, ay, hh, 0));
            rt_bp_wr16(c, L.bottom, add16(fl, ay, hh, 0));
        } else {
            if (place == PLACE_SCALED) {
                const uint16_t scale = mem_rd8(part_seg, (uint16_t)(part + PART_SCALE));
                w = shr16(fl, imul16_2(fl, scale, w), SCALE_SHIFT);
                h = shr16(fl, imul16_2(fl, scale, h), SCALE_SHIFT);
            }
            cmp8(fl, mem_rd8(part_seg, (uint16_t)(part + PART_SIDE)), 0);
            if (cc_e(fl)) {
                rt_bp_wr16(c, L.left, ax);
                rt_bp_wr16(c, L.right, add16(fl, ax, w, 0));
            } else {
                rt_bp_wr16(c, L.right, ax);
                rt_bp_wr16(c, L.left, sub16(fl, ax, w, 0));
            }
            rt_bp_wr16(c, L.top, ay);
            c->CX = ay;
            c->AX = h;
            rt_bp_wr16(c, L.bottom, add16(fl, c->CX, c->AX, 0));
        }
        // The argument sprite's box against the part's, every edge unsigned.
        c->ES = rt_bp16(c, ITEM + 2);
        c->BX = rt_bp16(c, ITEM);
        const uint16_t sw = shr16(fl, mem_rd16(c->ES, (uint16_t)(c->BX + ITEM_W)), 1);
        const uint16_t sh = shr16(fl, mem_rd16(c->ES, (uint16_t)(c->BX + ITEM_H)), 1);
        const uint16_t x = rt_bp16(c, X), y = rt_bp16(c, Y);
        const uint16_t r = umin(fl, add16(fl, x, sw, 0), rt_bp16(c, L.right));
        if (L.smaller) rt_bp_wr16(c, L.smaller, r);
        const uint16_t l = umax(fl, sub16(fl, x, sw, 0), rt_bp16(c, L.left));
        cmp16(fl, l, r);
        if (cc_b(fl)) {
            const uint16_t b = umin(fl, add16(fl, y, sh, 0), rt_bp16(c, L.bottom));
            if (L.smaller) rt_bp_wr16(c, L.smaller, b);
            const uint16_t t = umax(fl, sub16(fl, y, sh, 0), rt_bp16(c, L.top));
            cmp16(fl, t, b);
            if (cc_b(fl)) {
                c->AX = 1;
                rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
                return;
            }
        }
        next_part(k->poll_tested);
    }
    c->AX = 0;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(BoxOverlapCopy, box_overlap_body, prog, seg, off, __VA_ARGS__)
#include "translated/object_logic/box_overlap.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PartBoxCopy, part_box_body, prog, seg, off, __VA_ARGS__)
#include "translated/object_logic/part_box.inc"
#undef RECOMP_COPY
