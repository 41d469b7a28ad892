// The craft record of the full stage programs: 42 bytes of the far data
// segment at the same layout in every such program, shifted per program.
// Offsets are relative to the first field, `lives`; a copy row names the far
// offset of `lives` and every access adds one of these.
#pragma once

#include <cstdint>

enum CraftField : uint16_t {
    CRAFT_LIVES = 0x00,           // i16 lives left; negative: none left
    CRAFT_FRAME_TICK = 0x02,      // u16 tick word, stored by the stage main
    CRAFT_POWER = 0x04,           // i16 shot power 0..2
    CRAFT_SHIELD = 0x06,          // i16 shield, 4 full, 0 destroyed
    CRAFT_X = 0x08,               // i16 left edge of the craft sprite
    CRAFT_Y = 0x0A,               // i16 top edge
    CRAFT_FLAME_X = 0x0C,         // i16 x of the sprite drawn 29 rows below
    CRAFT_HIT_GUARD = 0x12,       // u8 a hit costs no shield while set
    CRAFT_EXPLOSION_STEP = 0x13,  // u8 frame 0..6 of the destroyed sequence
    CRAFT_FRAME = 0x14,           // u8 sprite frame 0, 1, 2
    CRAFT_PODS = 0x15,            // u8 the two side pods
    CRAFT_HIT = 0x16,             // u8 a hit waits to be counted
    CRAFT_TICK = 0x17,            // u8 frame counter, wraps at 256
    CRAFT_ENTRY = 0x18,           // u8 entry counter: 255 at start, entering while >= 129
    CRAFT_WEAPON_OWNED = 0x19,    // u8[3] weapon kinds picked up
    CRAFT_WEAPON = 0x1C,          // u8 weapon kind of the second button
    CRAFT_DECOY = 0x1D,           // u8 0: bullets aim at the craft; n: at weapon object n-1
    CRAFT_SPRITES = 0x1E,         // far pointer (offset, segment) to the sprite BankItem table
    CRAFT_UP = 0x22,              // u8 input flags, in this order
    CRAFT_DOWN = 0x23,
    CRAFT_LEFT = 0x24,
    CRAFT_RIGHT = 0x25,
    CRAFT_FIRE = 0x26,
    CRAFT_BUTTON2 = 0x27,
    CRAFT_PAD_AUX1 = 0x28,        // third and fourth pad buttons
    CRAFT_PAD_AUX2 = 0x29,
    CRAFT_SIZE = 42,
};

// Far offset of g_craft_entering in every full stage program: 1 while the
// craft enters after a stage start or a new life.
constexpr uint16_t CRAFT_ENTERING = 0x0005;

// Start value of the entry counter and the first value below the entry.
constexpr uint8_t CRAFT_ENTRY_START = 255;
constexpr uint8_t CRAFT_ENTRY_END = 129;
constexpr uint16_t CRAFT_FULL_SHIELD = 4;

// The set-up's order of the shield and hit writes, and the shield's source.
enum SetupOrder : uint8_t {
    SETUP_SHIELD_FIRST,     // shield 4, then hit 0
    SETUP_HIT_FIRST,        // hit 0, then shield 4
    SETUP_SHIELD_FROM_REF,  // shield from the RefRecord, then hit 0
};

// The two builds of the power-up items.
enum ItemBuild : uint8_t {
    ITEM_BUILD_FALL,   // fall 8 a pass, freed past y 210, hit guard on pick-up, corner drawing
    ITEM_BUILD_DRIFT,  // drift 4 left a pass, freed past x -10, centred drawing
};

// One power-up item slot of 7 bytes; six slots one after another.
enum ItemField : uint16_t {
    ITEM_ACTIVE = 0,
    ITEM_STEP = 1,  // animation step 0..2
    ITEM_KIND = 2,  // 1 power, 2..4 weapon kind - 2, 5 shield, 6 pods
    ITEM_X = 3,
    ITEM_Y = 5,
    ITEM_SIZE = 7,
    ITEM_SLOTS = 6,
};

// The two builds of the per-frame craft control, and its phase-100 action.
enum ControlBuild : uint8_t {
    CONTROL_BUILD_H,  // frame by left/right, right +6, entry rises without steering, exhaust x
    CONTROL_BUILD_V,  // frame by up/down, right +8, entry drifts right while steering
};
enum ControlPhase100 : uint8_t {
    CONTROL_100_NONE,     // the craft stays under control
    CONTROL_100_CLIMB3,   // exhaust x <- x + 14, y - 3
    CONTROL_100_CLIMB10,  // exhaust x <- x + 14, y - 10
    CONTROL_100_LEFT3,    // x - 3
};

// Game phases the craft routines test.
constexpr uint8_t PHASE_GAME_OVER = 4;
constexpr uint8_t PHASE_BOSS_BEATEN = 100;

// The two motions of the wreck, and the two endings of the next-life routine.
enum WreckMotion : uint8_t {
    WRECK_FALL,   // y + 5 a call; from row 200 back to 180
    WRECK_DRIFT,  // x - 10 a call; from column 0 on held at -15
};
enum NextLifeEnding : uint8_t {
    NEXT_LIFE_SAVE,     // counters cleared as bytes, RefRecord saved
    NEXT_LIFE_NO_SAVE,  // counters cleared as words, nothing saved
};
