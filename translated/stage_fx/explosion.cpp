// The stage programs' explosion table: 30 records of 19 bytes in the far
// data, a short sprite animation each.
//
//   explosion_find_free()              AX = lowest free record, or 255
//   explosion_spawn(x, y, first_frame) fills the lowest free record
//   explosion_update()                 steps every record once
//   explosion_draw()                   draws every record in use
//
// Record: +0 state word (0 free), +4 frame byte (item of the effects bank),
// +5 lifetime byte (5 at the spawn), +7 x, +9 y, +11 vx, +13 vy.
//
// The state word is reached through the module's DGROUP word, every other
// field through the far data's paragraph as a constant; both name the same
// segment. SI holds the record index throughout.
//
// The update visits every record, in use or not: a record whose lifetime is
// not 0 is stepped, one whose lifetime is 0 is written free.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"
#include "translated/stage_fx/stage_fx.h"

namespace {

enum : uint16_t {
    RECORDS = 30, RECORD = 19, FULL = 255,
    STATE = 0, FRAME = 4, LIFETIME = 5, X = 7, Y = 9, VX = 11, VY = 13,
    LIFE = 5, ITEM = 10,
    DRIFT = 0x0047,               // the drift-select byte, in the segment of its DGROUP word
    VY_FIXED = 0xFFFC, VY_RISE = 0xFFF2,
};

enum : int { ARG_X = 6, ARG_Y = 8, ARG_FRAME = 0x0A };

// The spawn's call of the search (in its own segment, 41h below the spawn)
// returns 0Ah into the spawn; the draw's call of the corner sprite entry 81h.
enum : uint16_t { SPAWN_TO_FIND = 0x41, RET_FIND = 0x0A, RET_DRAW = 0x81 };

struct FindCopy {
    RecompAt at;
    uint16_t table_word, table;
};

struct SpawnCopy {
    RecompAt at;
    uint16_t table_word, far_seg, table;
    uint16_t vx;
    uint16_t drift_word;  // DGROUP word of the drift-select byte; 0 in the fixed-drift form
};

struct UpdateCopy {
    RecompAt at;
    uint16_t table_word, far_seg, table;
};

struct DrawCopy {
    RecompAt at;
    uint16_t table_word, sprite_word, far_seg, table, sprites;
    uint16_t entry_seg, entry_off;  // the corner sprite entry
};

void record_bx(CpuContext *c, uint8_t *fl) { stage_record_bx(c, fl, RECORD); }
bool next_record(CpuContext *c, uint8_t *fl) { return stage_next_record(c, fl, RECORDS); }

void far_const(CpuContext *c, uint16_t far_seg) {
    c->AX = rt_seg(far_seg);
    c->ES = c->AX;
}

void find_body(CpuContext *c, const FindCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = xor16(fl, c->SI, c->SI);
    do {
        record_bx(c, fl);
        far_es(c, k->table_word);
        cmp16(fl, mem_rd16(c->ES, (uint16_t)(c->BX + k->table + STATE)), 0);
        if (cc_e(fl)) {
            c->AX = c->SI;
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
            return;
        }
    } while (next_record(c, fl));
    c->AX = FULL;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void spawn_body(CpuContext *c, const SpawnCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off - SPAWN_TO_FIND), recomp_cs(k->at),
                   recomp_off(k->at, RET_FIND));
    c->SI = c->AX;
    cmp16(fl, c->SI, FULL);
    if (cc_e(fl)) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
        return;
    }
    record_bx(c, fl);
    far_es(c, k->table_word);
    mem_wr16(c->ES, (uint16_t)(c->BX + k->table + STATE), 1);
    far_const(c, k->far_seg);
    const uint16_t r = (uint16_t)(c->BX + k->table);
    mem_wr8(c->ES, (uint16_t)(r + FRAME), (uint8_t)rt_bp16(c, ARG_FRAME));
    mem_wr16(c->ES, (uint16_t)(r + X), rt_bp16(c, ARG_X));
    mem_wr16(c->ES, (uint16_t)(r + Y), rt_bp16(c, ARG_Y));
    mem_wr16(c->ES, (uint16_t)(r + VX), k->vx);
    uint16_t vy = VY_FIXED;
    if (k->drift_word) {
        cmp8(fl, far_rd8(c, k->drift_word, DRIFT), 1);
        if (cc_e(fl)) vy = VY_RISE;
        far_const(c, k->far_seg);
    }
    mem_wr16(c->ES, (uint16_t)(r + VY), vy);
    mem_wr8(c->ES, (uint16_t)(r + LIFETIME), LIFE);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void update_body(CpuContext *c, const UpdateCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = xor16(fl, c->SI, c->SI);
    do {
        record_bx(c, fl);
        far_const(c, k->far_seg);
        const uint16_t r = (uint16_t)(c->BX + k->table);
        const uint8_t life = mem_rd8(c->ES, (uint16_t)(r + LIFETIME));
        cmp8(fl, life, 0);
        if (cc_ne(fl)) {
            mem_wr8(c->ES, (uint16_t)(r + LIFETIME), dec8(fl, life));
            mem_wr8(c->ES, (uint16_t)(r + FRAME), inc8(fl, mem_rd8(c->ES, (uint16_t)(r + FRAME))));
            mem_wr16(c->ES, (uint16_t)(r + X),
                     add16(fl, mem_rd16(c->ES, (uint16_t)(r + X)), mem_rd16(c->ES, (uint16_t)(r + VX)), 0));
            mem_wr16(c->ES, (uint16_t)(r + Y),
                     add16(fl, mem_rd16(c->ES, (uint16_t)(r + Y)), mem_rd16(c->ES, (uint16_t)(r + VY)), 0));
        } else {
            far_es(c, k->table_word);
            mem_wr16(c->ES, (uint16_t)(r + STATE), 0);
        }
    } while (next_record(c, fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void draw_body(CpuContext *c, const DrawCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = xor16(fl, c->SI, c->SI);
    do {
        record_bx(c, fl);
        far_es(c, k->table_word);
        cmp16(fl, mem_rd16(c->ES, (uint16_t)(c->BX + k->table + STATE)), 0);
        if (cc_e(fl)) continue;
        c->AX = 0;
        push16(c, c->AX);  // not mirrored
        record_bx(c, fl);
        far_const(c, k->far_seg);
        c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + k->table + FRAME));
        c->DX = ITEM;
        mul16(c, fl, c->DX);
        far_es(c, k->sprite_word);
        c->DX = add16(fl, mem_rd16(c->ES, k->sprites), c->AX, 0);
        c->BX = mem_rd16(c->ES, (uint16_t)(k->sprites + 2));
        push16(c, c->BX);
        push16(c, c->DX);
        record_bx(c, fl);
        far_const(c, k->far_seg);
        push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + k->table + Y)));
        record_bx(c, fl);
        far_const(c, k->far_seg);
        push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + k->table + X)));
        rt_call_far_fl(c, fl, nullptr, k->entry_seg, k->entry_off, recomp_cs(k->at), recomp_off(k->at, RET_DRAW));
        rt_add_sp(c, fl, 10);
    } while (next_record(c, fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FindCopy, find_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/explosion_find.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SpawnCopy, spawn_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/explosion_spawn.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(UpdateCopy, update_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/explosion_update.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DrawCopy, draw_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/explosion_draw.inc"
#undef RECOMP_COPY
