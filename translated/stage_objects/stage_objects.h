// The stage object table of the second to fourth stages: 40 records of 21
// bytes in the far data segment (STAGE_OBJECTS, translated/shots/shots.h),
// record i at STAGE_OBJECTS + 21 x i. A slot is free while its energy word,
// read signed, is 0 or less; 1200 is the falling state. Offsets of fields are
// relative to the record.
#pragma once

#include <cstdint>

#include "runtime/insn.h"
#include "translated/framework/recomp.h"
#include "translated/shots/shots.h"

enum ObjectField : uint16_t {
    OBJ_ENERGY = 0,         // i16 hits left; 0 or less free; OBJ_FALLING falls
    OBJ_PATH_STEP = 2,      // u8 point of the path reached (path objects)
    OBJ_ITEM_KIND = 3,      // u8 power-up item left behind (0 none)
    OBJ_FIRE_ARG = 4,       // u8 the bullet kind of its aimed fire
    OBJ_FRAME = 5,          // u8 picture in the object sprite bank
    OBJ_HIT_FLASH = 6,      // u8 1: hit since the last walk
    OBJ_ANIM_MODE = 7,      // u8 0 still, 1 two pictures, 2..4 cycles of 3..5
    OBJ_FIRE_TIMER = 8,     // u8 passes counted for the aimed fire
    OBJ_TYPE_CODE = 9,      // i16 below OBJ_PATH_TYPES a straight mover, else a path
    OBJ_X = 11,             // i16 left edge of the picture
    OBJ_Y = 13,             // i16 top edge
    OBJ_STEP_X = 15,        // i16 x step a frame; a path object's path length
    OBJ_STEP_Y = 17,        // i16 y step a frame
    OBJ_ANIM_COUNTER = 19,  // u16 place in the animation cycle
};

constexpr uint16_t OBJ_FALLING = 1200;
constexpr uint16_t OBJ_PATH_TYPES = 10;  // the first type code with a path
constexpr uint16_t OBJ_TYPE_SIZE = 9;    // one entry of the object-type table

// One entry of the object-type table: the path length byte and far pointers
// to the path's x values and y values (offset word, then segment word).
enum ObjectTypeField : uint16_t {
    OBJ_TYPE_LENGTH = 0,
    OBJ_TYPE_PATH_X = 1,
    OBJ_TYPE_PATH_Y = 5,
};

// BX <- 21 x SI, the record's distance from the table, through a signed
// multiply of AX into DX:AX.
inline void object_offset(CpuContext *c, uint8_t *fl) {
    c->AX = c->SI;
    c->CX = STAGE_OBJECT_SIZE;
    imul16(c, fl, c->CX);
    c->BX = c->AX;
}

// The field of the record of SI, as the offset in its segment.
inline uint16_t object_field(const CpuContext *c, uint16_t field) {
    return (uint16_t)(c->BX + STAGE_OBJECTS + field);
}

// The shoot-down routine's award.
enum DownAward : uint8_t {
    DOWN_AWARD_RAND,     // rand mod 401 + 100 into the 32-bit score
    DOWN_AWARD_50,       // 50 into the 32-bit score
    DOWN_AWARD_50_WORD,  // 50 into a 16-bit far word, the carry dropped
};

// The two builds of the object spawn's wave geometry.
enum SpawnBuild : uint8_t {
    SPAWN_BUILD_TOP,    // members side by side along the top, one tile apart; straight movers fall
    SPAWN_BUILD_RIGHT,  // members in 19-pixel rows at the right edge; straight movers go left
};

// The shoot-down routine's distance from the hit routine in every program.
constexpr uint16_t OBJ_DOWN_FROM_HIT = 0x5C;

// The object walk's fixed movement by picture number.
enum WalkStep : uint8_t {
    WALK_STEP_NONE,   // none
    WALK_STEP_ONE,    // picture 3: x + 7
    WALK_STEP_THREE,  // picture 13: y + 3; 10: x + 6; 3: x + 3
};

// Which energy words the walk takes for objects in use.
enum WalkInUse : uint8_t {
    WALK_IN_USE_NONZERO,   // any nonzero word
    WALK_IN_USE_POSITIVE,  // a word above 0, read signed
};

// DX:AX added to the 32-bit variable at far offset `var` (low word first),
// ES from the DGROUP word `word`: ADD to the low word, ADC to the high word.
inline void object_add_long(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t var) {
    c->ES = mem_rd16(c->DS, word);
    mem_wr16(c->ES, var, add16(fl, mem_rd16(c->ES, var), c->AX, 0));
    mem_wr16(c->ES, (uint16_t)(var + 2), add16(fl, mem_rd16(c->ES, (uint16_t)(var + 2)), c->DX, fl[FG_CF]));
}

// The two builds of the per-frame object routine.
enum FrameBuild : uint8_t {
    FRAME_BUILD_A,  // no contact test for negative x; falling objects leave past x 340; animation modes 0-3;
                    // straight movers only move; a path's x is relative; 16 bytes of locals
    FRAME_BUILD_B,  // negative coordinates clamped to 0 for the contact; falling objects leave below x -20;
                    // modes 0-4; straight movers leave with the clip window; a path's y is relative; 18 bytes
};

// What a contact with the craft does to the object.
enum FrameTail : uint8_t {
    FRAME_TAIL_REMOVE,  // the item drop of the file frees it and drops its item
    FRAME_TAIL_DROP,    // only a record of energy 0 or less is freed, its item dropped
};
