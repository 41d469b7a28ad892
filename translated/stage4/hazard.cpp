// The background hazard check of the fourth stage's second program, whose
// background is solid: the craft's hit box from its current sprite and
// position goes into six far variables (the object logic and the stage
// behaviour read it later in the frame), then every tile of the visible map
// columns is tested against it, and a tile that overlaps it empties the
// shield. The walk does not stop at a hit.
//
// A tile number at or above the tile bank's count is an empty cell. Map
// columns past the end of the map are empty. A tile bank whose item 0 is 0
// wide ends the run there naming the bank (loader_require_size); a table
// that no bank loader placed stops it with the divide fault at the
// routine's entry.
#include "translated/framework/recomp_family.h"
#include "translated/loader/loader.h"

namespace {

struct HazardReads {
    uint16_t player, tiles, tile_count, map, scroll;
};

struct HazardBox {
    uint16_t width, height, left, right, top, bottom;
};

struct HazardBoxReads {
    uint16_t right, left, bottom, top;
};

struct HazardPolls {
    uint16_t empty, tested, column;
};

struct HazardCopy {
    RecompAt at;
    uint16_t map_columns;
    HazardReads r;
    HazardBox w;
    HazardBoxReads b;
    HazardPolls poll;
    uint16_t division;
};

enum : uint16_t {
    F_SCROLL = 0x0002,
    F_TILE_COUNT = 0x05B0,
    F_CRAFT_W = 0x06E4,
    F_CRAFT_H = 0x06E6,
    F_BOX_LEFT = 0x0A92,
    F_BOX_TOP = 0x0A94,
    F_BOX_RIGHT = 0x0A9C,
    F_SPRITE_TILES = 0x0A4C,
    F_BOX_BOTTOM = 0x0C20,
    F_MAP = 0x0C4C,
    F_SHIELD = 0x0D48,
    F_CRAFT_X = 0x0D4A,
    F_CRAFT_Y = 0x0D4C,
    F_CRAFT_FRAME = 0x0D56,
    F_SPRITE_CRAFT = 0x0D60,
    D_MAP_ROW = 0x0048,
    COLUMN_BYTES = 5,
    ITEM_BYTES = 10,
};

enum : int { L_COL = -2, L_ROW = -4, LOCALS = 10 };

inline uint16_t rd16(const CpuContext *c, uint16_t word, uint16_t off) {
    return mem_rd16(mem_rd16(c->DS, word), off);
}
inline void wr16(const CpuContext *c, uint16_t word, uint16_t off, uint16_t v) {
    mem_wr16(mem_rd16(c->DS, word), off, v);
}

void hit_box(CpuContext *c, uint8_t *fl, const HazardCopy *k) {
    const uint16_t pw = k->r.player;
    const uint16_t seg = rd16(c, pw, F_SPRITE_CRAFT + 2);
    const uint16_t item = (uint16_t)(rd16(c, pw, F_SPRITE_CRAFT) + ITEM_BYTES * mem_rd8(mem_rd16(c->DS, pw), F_CRAFT_FRAME));
    wr16(c, k->w.width, F_CRAFT_W, mem_rd16(seg, item));
    wr16(c, k->w.height, F_CRAFT_H, mem_rd16(seg, (uint16_t)(item + 2)));
    const uint16_t x = rd16(c, pw, F_CRAFT_X), y = rd16(c, pw, F_CRAFT_Y);
    wr16(c, k->w.left, F_BOX_LEFT, add16(fl, x, 5, 0));
    wr16(c, k->w.right, F_BOX_RIGHT, sub16(fl, add16(fl, x, rd16(c, k->w.width, F_CRAFT_W), 0), 5, 0));
    wr16(c, k->w.top, F_BOX_TOP, add16(fl, y, 3, 0));
    wr16(c, k->w.bottom, F_BOX_BOTTOM, sub16(fl, add16(fl, y, rd16(c, k->w.height, F_CRAFT_H), 0), 3, 0));
}

// The tile at (left, top), w0 x h0 with its edges clamped to the screen's,
// against the box; true when they overlap.
bool overlaps(CpuContext *c, uint8_t *fl, const HazardCopy *k, uint16_t w0, uint16_t h0) {
    if ((int16_t)c->SI < 0) c->SI = 0;
    if ((int16_t)c->DI < 0) c->DI = 0;
    uint16_t right = (uint16_t)(c->SI + w0);
    if (rd16(c, k->b.right, F_BOX_RIGHT) < right) right = rd16(c, k->b.right, F_BOX_RIGHT);
    uint16_t lo = c->SI;
    if ((int16_t)rd16(c, k->b.left, F_BOX_LEFT) > (int16_t)lo) lo = rd16(c, k->b.left, F_BOX_LEFT);
    cmp16(fl, lo, right);
    if (!cc_b(fl)) return false;
    uint16_t bottom = (uint16_t)(c->DI + h0);
    if (rd16(c, k->b.bottom, F_BOX_BOTTOM) < bottom) bottom = rd16(c, k->b.bottom, F_BOX_BOTTOM);
    uint16_t hi = c->DI;
    if ((int16_t)rd16(c, k->b.top, F_BOX_TOP) > (int16_t)hi) hi = rd16(c, k->b.top, F_BOX_TOP);
    cmp16(fl, hi, bottom);
    return cc_b(fl);
}

void hazard_body(CpuContext *c, const HazardCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    hit_box(c, fl, k);
    const uint16_t tw = k->r.tiles;
    for (rt_bp_wr16(c, L_COL, 0);; rt_bp_wr16(c, L_COL, inc16(fl, rt_bp16(c, L_COL)))) {
        const uint16_t tseg = rd16(c, tw, F_SPRITE_TILES + 2), toff = rd16(c, tw, F_SPRITE_TILES);
        const uint16_t w0 = mem_rd16(tseg, toff);
        loader_require_size(tseg, toff, 0, w0);  // a bank that cannot serve the stage ends the run
        c->AX = 320;
        c->DX = 0;
        div16(c, w0, recomp_image({k->at.seg, k->division}));
        const uint16_t cols = (uint16_t)(c->AX + 1);
        const uint16_t col = rt_bp16(c, L_COL);
        cmp16(fl, col, cols);
        if (!cc_b(fl)) break;
        const uint16_t index = (uint16_t)(mem_rd16(c->DS, D_MAP_ROW) + col);
        const uint16_t map_seg = rd16(c, k->r.map, F_MAP + 2);
        const uint16_t column = (uint16_t)(rd16(c, k->r.map, F_MAP) + COLUMN_BYTES * index);
        // A column past the map's end is empty.
        const uint8_t count = index < k->map_columns ? mem_rd8(map_seg, column) : 0;
        for (rt_bp_wr16(c, L_ROW, 0);; rt_bp_wr16(c, L_ROW, inc16(fl, rt_bp16(c, L_ROW)))) {
            const uint16_t row = rt_bp16(c, L_ROW);
            cmp16(fl, row, count);
            if (!cc_l(fl)) break;
            const uint8_t tile = mem_rd8(mem_rd16(map_seg, (uint16_t)(column + 3)),
                                         (uint16_t)(mem_rd16(map_seg, (uint16_t)(column + 1)) + row));
            cmp16(fl, tile, rd16(c, k->r.tile_count, F_TILE_COUNT));
            if (!cc_l(fl)) {
                rt_poll_fl(c, fl, recomp_image({k->at.seg, k->poll.empty}));
                continue;
            }
            const uint16_t h0 = mem_rd16(rd16(c, tw, F_SPRITE_TILES + 2), (uint16_t)(rd16(c, tw, F_SPRITE_TILES) + 2));
            c->SI = sub16(fl, imul16_2(fl, col, w0), rd16(c, k->r.scroll, F_SCROLL), 0);
            c->DI = sub16(fl, 200, imul16_2(fl, (uint16_t)(row + 1), h0), 0);
            if (overlaps(c, fl, k, w0, h0)) wr16(c, k->r.player, F_SHIELD, 0);
            rt_poll_fl(c, fl, recomp_image({k->at.seg, k->poll.tested}));
        }
        rt_poll_fl(c, fl, recomp_image({k->at.seg, k->poll.column}));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(HazardCopy, hazard_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage4/hazard.inc"
#undef RECOMP_COPY
