// The game-state record RefRecord: the 42 bytes of JM.REF that carry the
// sound settings and the player's progress from one program to the next.
// Every program but the stage-start program keeps a copy in its far data,
// fills it once at start-up and, where it changes it, writes it back whole.
#pragma once

#include <cstdint>

struct CpuContext;

// Field offsets in the record.
enum : uint16_t {
    REF_DEVICE = 0x00,     // music device code: 1 speaker, 2 FM, 3 and 4 external MIDI
    REF_VOICE = 0x01,      // speech mode: 0 none, 1 without clips, 2 with clips
    REF_KEY_FLAG = 0x02,   // set and cleared by the stages' keyboard handlers
    REF_FRESH = 0x03,      // 3 after a fresh start of the dispatcher
    REF_CONTINUES = 0x05,  // continues left (an 8-bit count that wraps)
    REF_LIVES = 0x06,      // spare craft (signed word)
    REF_POWER = 0x08,      // shot level (word)
    REF_SHIELD = 0x0A,     // shield (word), 4 full
    REF_SCORE = 0x16,      // 32-bit score, low word first
    REF_PLAYER = 0x1D,     // craft byte
    REF_PLAYER2 = 0x21,    // four craft bytes, +24h the weapon kind
    REF_PLAYER_LAST = 0x25,
    REF_SIZE = 42,
};

// One field the stages' record save copies from the craft record into the
// record copy: far offsets of both, 1 or 2 bytes, or REF_FIELD_WIDEN for a
// byte stored as a word with a zero high byte.
struct RefFieldCopy {
    uint16_t craft, record;
    uint8_t width;
};

enum : uint8_t { REF_FIELD_WIDEN = 3 };

// Whether this program run has loaded its record copy from JM.REF: an exit
// saves the record only after a load, so a program that leaves before it
// has read the file (a refused allocation during its set-up) does not write
// the image's defaults over the player's progress.
bool ref_record_loaded();

// Whether the program that runs carries a routine that writes its record
// back to JM.REF (a stage's record save or result record, a scene or menu
// program's record copy in its save mode), among the routines registered
// for it: the record load then says that a JM.REF it cannot open is not
// saved either. DS is the program's DGROUP.
bool ref_run_writes_record(const CpuContext *c);
// The scene and menu programs' part of it (translated/scenes/scene_record.cpp).
bool scene_record_writes(const CpuContext *c);
