// The object spawn: one member of a wave into the free slot the search
// finds. The spawn class gives the energy, picture, animation and bullet
// kind; a type code below 10 makes a straight mover entering at the screen's
// edge, 10 and up a path object placed at the first point of its path, its
// relative axis measured from the member's place in the wave.
#include "translated/framework/recomp_family.h"
#include "translated/stage_objects/stage_objects.h"

namespace {

struct ObjectSpawnCopy {
    RecompAt at;
    SpawnBuild build;
    uint16_t classes, far_para, free_word, free_slot, energy_word, base_word, base, types_word, types, tiles_word,
        tiles, search;
};

constexpr uint16_t SPAWN_CLASSES = 9, SPAWN_CLASS_SIZE = 6;
enum : uint16_t { CLASS_FRAME = 0, CLASS_ENERGY = 2, CLASS_ANIM = 4, CLASS_FIRE = 5 };
constexpr uint16_t SPAWN_RET_SEARCH = 0x1C;

// The wave geometry of the two builds.
constexpr int16_t TOP_FALL = 6;                                     // straight movers fall 6 a frame
constexpr int16_t RIGHT_ENTRY_X = 320, RIGHT_STEP_X = -5;           // and enter at the right, 5 a frame left
constexpr int16_t RIGHT_BOTTOM = 200, RIGHT_ROW = 19;               // rows 19 apart up from the bottom

// The member's place in the wave: a tile width apart from the left, or a row
// of 19 up from the bottom.
uint16_t wave_place(CpuContext *c, uint8_t *fl, const ObjectSpawnCopy *k, uint16_t member) {
    if (k->build == SPAWN_BUILD_TOP) {
        c->ES = mem_rd16(c->DS, k->tiles_word);
        const uint16_t off = mem_rd16(c->ES, k->tiles), seg = mem_rd16(c->ES, (uint16_t)(k->tiles + 2));
        c->AX = member;
        imul16(c, fl, mem_rd16(seg, off));
        return c->AX;
    }
    c->AX = inc16(fl, member);
    c->CX = (uint16_t)RIGHT_ROW;
    imul16(c, fl, c->CX);
    return sub16(fl, (uint16_t)RIGHT_BOTTOM, c->AX, 0);
}

void put(CpuContext *c, uint8_t *fl, const ObjectSpawnCopy *k, uint16_t field, uint16_t v, bool word) {
    object_offset(c, fl);
    c->ES = rt_seg(k->far_para);
    if (word)
        mem_wr16(c->ES, object_field(c, field), v);
    else
        mem_wr8(c->ES, object_field(c, field), (uint8_t)v);
}

void object_spawn_body(CpuContext *c, const ObjectSpawnCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    cmp16(fl, rt_bp16(c, 6), SPAWN_CLASSES);
    if (cc_ge(fl)) goto done;
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->search, recomp_cs(k->at), recomp_off(k->at, SPAWN_RET_SEARCH));
    c->ES = mem_rd16(c->DS, k->free_word);
    cmp16(fl, mem_rd16(c->ES, k->free_slot), SLOT_NONE);
    if (cc_e(fl)) goto done;
    {
        c->SI = mem_rd16(c->ES, k->free_slot);
        c->AX = rt_bp16(c, 6);
        c->CX = SPAWN_CLASS_SIZE;
        imul16(c, fl, c->CX);
        c->DI = add16(fl, c->AX, k->classes, 0);
        put(c, fl, k, OBJ_FRAME, mem_rd8(c->DS, (uint16_t)(c->DI + CLASS_FRAME)), false);
        object_offset(c, fl);
        c->ES = mem_rd16(c->DS, k->energy_word);
        mem_wr16(c->ES, object_field(c, OBJ_ENERGY), mem_rd16(c->DS, (uint16_t)(c->DI + CLASS_ENERGY)));
        put(c, fl, k, OBJ_ANIM_MODE, mem_rd8(c->DS, (uint16_t)(c->DI + CLASS_ANIM)), false);
        put(c, fl, k, OBJ_ANIM_COUNTER, 0, true);
        put(c, fl, k, OBJ_FIRE_TIMER, 0, false);
        put(c, fl, k, OBJ_PATH_STEP, 0, false);
        const uint16_t type = rt_bp16(c, 8);
        put(c, fl, k, OBJ_TYPE_CODE, type, true);
        put(c, fl, k, OBJ_ITEM_KIND, rt_bp8(c, 10), false);
        put(c, fl, k, OBJ_FIRE_ARG, mem_rd8(c->DS, (uint16_t)(c->DI + CLASS_FIRE)), false);
        const uint16_t member = rt_bp16(c, 12);
        cmp16(fl, type, OBJ_PATH_TYPES);
        if (cc_l(fl)) {
            const bool top = k->build == SPAWN_BUILD_TOP;
            const uint16_t place = wave_place(c, fl, k, member);
            put(c, fl, k, top ? OBJ_X : OBJ_Y, place, true);
            put(c, fl, k, top ? OBJ_Y : OBJ_X, top ? 0 : (uint16_t)RIGHT_ENTRY_X, true);
            put(c, fl, k, OBJ_STEP_X, top ? 0 : (uint16_t)RIGHT_STEP_X, true);
            put(c, fl, k, OBJ_STEP_Y, top ? (uint16_t)TOP_FALL : 0, true);
        } else {
            const uint16_t place = wave_place(c, fl, k, member);
            c->ES = mem_rd16(c->DS, k->base_word);
            mem_wr16(c->ES, (uint16_t)(k->base + 2 * c->SI), place);
            // The type entry: g_object_types + 9 x (type code - 10).
            c->AX = sub16(fl, type, OBJ_PATH_TYPES, 0);
            c->CX = OBJ_TYPE_SIZE;
            imul16(c, fl, c->CX);
            c->ES = mem_rd16(c->DS, k->types_word);
            const uint16_t entry = add16(fl, c->AX, mem_rd16(c->ES, k->types), 0);
            const uint16_t tseg = mem_rd16(c->ES, (uint16_t)(k->types + 2));
            const uint16_t length = mem_rd8(tseg, (uint16_t)(entry + OBJ_TYPE_LENGTH));
            // The absolute axis takes the first point of its path.
            const uint16_t path = k->build == SPAWN_BUILD_TOP ? OBJ_TYPE_PATH_Y : OBJ_TYPE_PATH_X;
            const uint16_t first = mem_rd16(mem_rd16(tseg, (uint16_t)(entry + path + 2)), mem_rd16(tseg, (uint16_t)(entry + path)));
            if (k->build == SPAWN_BUILD_TOP) {
                put(c, fl, k, OBJ_X, place, true);
                put(c, fl, k, OBJ_Y, first, true);
            } else {
                put(c, fl, k, OBJ_X, first, true);
                put(c, fl, k, OBJ_Y, place, true);
            }
            put(c, fl, k, OBJ_STEP_X, length, true);
        }
        put(c, fl, k, OBJ_HIT_FLASH, 0, false);
    }
done:
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ObjectSpawnCopy, object_spawn_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_objects/object_spawn.inc"
#undef RECOMP_COPY
