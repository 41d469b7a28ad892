// The three fixed tables of every full stage program's far data segment: the
// player's 20 shots, the 6 objects of the second button and the 32 enemy
// bullets. An entry is in use exactly while its state word (offset 0) is
// nonzero; a spawn fills only the fields it needs, the others keep what the
// entry held before. Offsets of fields are relative to the entry.
#pragma once

#include <cstdint>

// One player shot, 19 bytes.
enum ShotField : uint16_t {
    SHOT_STATE = 0,    // u16 0 free, else shot power + 1
    SHOT_SPRITE = 4,   // u8 animation step 0..3, or SHOT_HIT_MARKER
    SHOT_X = 7,        // i16 centre
    SHOT_Y = 9,        // i16 centre
    SHOT_STEP_X = 11,  // i16 pixels a frame
    SHOT_STEP_Y = 13,  // i16 pixels a frame
    SHOT_SIZE = 19,
    SHOT_SLOTS = 20,
};

// One second-button object, 39 bytes: homing missiles, the bomb and the
// special weapon. The x and y histories hold six points each, the newest
// first.
enum WeaponField : uint16_t {
    WEAPON_STATE = 0,         // u16 0 free, 10 missile, 30 bomb or special
    WEAPON_TARGET = 2,        // u16 missile: stage object 0..39, 100 none; else a frame counter
    WEAPON_SPRITE = 4,        // u8 picture in the shot bank, or SHOT_HIT_MARKER
    WEAPON_KIND = 5,          // u8 the craft's weapon kind at launch, 0..2
    WEAPON_TRAIL_COUNT = 6,   // u8 valid history points behind x, y (missile)
    WEAPON_X = 7,             // i16 x[0], then x[1..5]
    WEAPON_Y = 19,            // i16 y[0], then y[1..5]
    WEAPON_FINE_X = 31,       // i16 x in 1/100 pixel (missile)
    WEAPON_FINE_Y = 33,
    WEAPON_VEL_X = 35,        // i16 1/100 pixel a frame (missile)
    WEAPON_VEL_Y = 37,
    WEAPON_SIZE = 39,
    WEAPON_SLOTS = 6,
    WEAPON_HISTORY = 6,
};

// One enemy bullet, 19 bytes.
enum BulletField : uint16_t {
    BULLET_STATE = 0,       // u16 0 free, 1 flying
    BULLET_SPARE = 2,       // u16 zeroed at spawn, never read
    BULLET_SPRITE = 4,      // u8 picture in the effects bank
    BULLET_ACCEL = 5,       // u8 1: speeds up along x (some programs)
    BULLET_X = 7,           // i16 top-left corner
    BULLET_Y = 9,
    BULLET_VEL_X = 11,      // i16 1/100 pixel a frame
    BULLET_VEL_Y = 13,
    BULLET_FINE_X = 15,     // i16 position in 1/100 pixel
    BULLET_FINE_Y = 17,
    BULLET_SIZE = 19,
    BULLET_SLOTS = 32,
};

// Far offsets of the tables that stand at the same place in every program
// (the shot table moves per program).
constexpr uint16_t BULLET_TABLE = 0x0006;
constexpr uint16_t WEAPON_TABLE = 0x05B2;

// Picture of a shot or weapon object that has hit something: drawn once,
// then the entry is freed.
constexpr uint8_t SHOT_HIT_MARKER = 21;

// The index word a slot search leaves when no entry is free.
constexpr uint16_t SLOT_NONE = 0x00FF;

// The two tables a slot search can scan.
enum SlotTable : uint8_t {
    SLOT_SHOTS,    // the shot table, 20 entries of 19 bytes
    SLOT_WEAPONS,  // the weapon table, 6 entries of 39 bytes
};

// What the weapon-entry clear does besides freeing the entry.
enum WeaponClearForm : uint8_t {
    WEAPON_CLEAR_READS_POSITION,  // reads x and y through the segment constant, stores the index back
    WEAPON_CLEAR_STATE_ONLY,      // frees the entry and nothing more
};

// The two builds of the fire routine.
enum FireBuild : uint8_t {
    FIRE_BUILD_UP,     // single shot at x + half width, y; twins at (x + 3, y), (x + 29, y);
                       // steps 0 and -4 x height of shot picture 0
    FIRE_BUILD_RIGHT,  // single shot at x + width, y + half height; twins at (x + 33, y - 4),
                       // (x + 33, y + 22); steps 2 x width of shot picture 0 and 0
};

// DGROUP byte the fire routine sets after a volley: the stage main sounds the
// shot and lets the pods recoil, then clears it.
constexpr uint16_t SHOT_FIRED = 0x0044;

// The two builds of the second-button weapon.
enum WeaponBuild : uint8_t {
    WEAPON_BUILD_UP,     // missiles climb, the bomb starts above the craft
    WEAPON_BUILD_RIGHT,  // missiles fly right, the bomb starts ahead of the craft
};

// The stage objects the homing missiles choose their targets from.
constexpr uint16_t STAGE_OBJECTS = 0x0268;
constexpr uint16_t STAGE_OBJECT_SIZE = 21;
constexpr uint16_t STAGE_OBJECT_COUNT = 40;
constexpr uint16_t TARGET_NONE = 100;
