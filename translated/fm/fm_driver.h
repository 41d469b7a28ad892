// The game's FM driver: what every routine of it shares.
//
// Every program but the stage-start program links the driver whole. Its main
// code segment holds the driver's routines at fixed distances from the
// segment's first routine (FmRoutine); the OPL register write and the
// set-frequency routine lie in a small segment of their own. The driver keeps
// its state in DGROUP: the variables of FmDriverState around the base
// g_fm_voice_count, the slot parameter rows (FmSlotTables) and the per-slot
// tables of the program's initialised data. fm_driver.inc has one row per
// program; each routine's copy record is the whole row (FmProgram).
//
// A routine joins the driver with an FmRoutine and its distance, a column of
// the row (its entry, for the name), a RECOMP_COPY in FM_ROWS, its function
// in the row's list, and a default FM_THUNK_<tag> below.
//
// A body file maps the routine tags it builds to their bodies
// (#define FM_THUNK_<tag>(prog, seg, off, ...) RECOMP_THUNK(FmCopy, body, ...))
// before it includes this header; the tags it does not build expand to nothing.
#pragma once

#include <cstring>

#include "translated/framework/recomp_decls.h"

// The routines of the driver, in the order of the functions of FmProgram.
enum FmRoutine : uint8_t {
    FM_OPL_WRITE,  // fm_write_register, in the small segment
    FM_CHANGE,     // single slot parameter change
    FM_STORE,      // operator slot parameter store
    FM_DEFAULTS,   // slot defaults
    FM_DISPATCH,   // operator parameter dispatch
    FM_REFRESH,    // slot register refresh
    FM_LEVEL,      // operator level register write (40h)
    FM_R08,        // register 08h writer
    FM_C0,         // channel register C0h writer
    FM_R60,        // operator register 60h writer
    FM_R80,        // operator register 80h writer
    FM_R20,        // operator register 20h writer
    FM_BD,         // register BDh writer
    FM_E0,         // operator register E0h writer
    FM_START,      // driver start
    FM_RESET,      // chip reset and voice defaults
    FM_RHYTHM,     // rhythm-mode switch
    FM_WAVES,      // wave-select switch
    FM_RANGE,      // pitch-bend range setter
    FM_GLOBALS,    // global parameter setter (AM depth, vibrato depth, note select)
    FM_TIMBRE,     // voice timbre
    FM_VOLUME,     // voice volume
    FM_SET_BEND,   // voice pitch bend
    FM_NOTE_ON,    // note start
    FM_NOTE_OFF,   // note off
    FM_SLOT_RESET, // operator slot reset
    FM_PITCH,      // voice frequency refresh
    FM_DETECT,     // chip detection
    FM_FREQ,       // set-frequency routine, in the small segment
    FM_ROUTINES
};

// Distance of each routine of the main segment from the segment's first routine.
constexpr uint16_t kFmDistance[FM_ROUTINES] = {
    0,      // the OPL register write lies elsewhere
    0x64C,  // FM_CHANGE
    0x688,  // FM_STORE
    0x6F4,  // FM_DEFAULTS
    0x744,  // FM_DISPATCH
    0x7EF,  // FM_REFRESH
    0x844,  // FM_LEVEL
    0x931,  // FM_R08
    0x964,  // FM_C0
    0x9D6,  // FM_R60
    0xA2E,  // FM_R80
    0xA86,  // FM_R20
    0xB50,  // FM_BD
    0xBBF,  // FM_E0
    0x000,  // FM_START: the segment's first routine
    0x02A,  // FM_RESET
    0x0E0,  // FM_RHYTHM
    0x15D,  // FM_WAVES
    0x1B9,  // FM_RANGE
    0x1E9,  // FM_GLOBALS
    0x21E,  // FM_TIMBRE
    0x2F1,  // FM_VOLUME
    0x395,  // FM_SET_BEND
    0x3F2,  // FM_NOTE_ON
    0x4D1,  // FM_NOTE_OFF
    0x55A,  // FM_SLOT_RESET
    0xC0D,  // FM_PITCH
    0xC4C,  // FM_DETECT
    0,      // the set-frequency routine lies elsewhere
};

// The three layouts of the driver's variables around the base B. In every
// program g_fm_note_select lies at B+2, g_fm_am_depth at B+3, the word
// g_fm_wave_select at B+4, g_fm_voice_volume at B+6, g_fm_drum_bits at B+11h
// and the slot parameter rows at B-31Ch; the others lie below B at the
// distances of the program's layout.
enum FmVars : uint8_t {
    FM_VARS_NEAR,    // rhythm flag B-1, bend range B-0Ch
    FM_VARS_FAR,     // rhythm flag B-2, bend range B-16h
    FM_VARS_PACKED,  // as FM_VARS_FAR, with the note array right behind the vibrato
                     // depth and the port word 2 bytes below the slot rows
};

// g_fm_voice_keyon is the nine bytes right below the rhythm flag;
// g_fm_voice_b0 the nine bytes of the B0h images, each the value last written
// to register B0h + voice.
enum FmVar : uint8_t {
    FM_RHYTHM_MODE,
    FM_BEND_RANGE,
    FM_VIB_DEPTH,
    FM_VOICE_NOTE,
    FM_PORT,
    FM_VOICE_KEYON,
    FM_VOICE_B0,
    FM_LAYOUT_VARS
};

// B minus the variable's offset, per layout.
constexpr uint16_t kFmBelowBase[3][FM_LAYOUT_VARS] = {
    {0x001, 0x00C, 0x31E, 0x220, 0x320, 0x00A, 0x016},  // FM_VARS_NEAR
    {0x002, 0x016, 0x31E, 0x220, 0x320, 0x00B, 0x014},  // FM_VARS_FAR
    {0x002, 0x016, 0x220, 0x21F, 0x31E, 0x00B, 0x014},  // FM_VARS_PACKED
};

// Distances above B of the variables every layout shares.
enum : uint16_t {
    FM_SLOT_PARAMS_BELOW = 0x31C,  // slot_params = B - 31Ch
    FM_NOTE_SELECT = 0x02,
    FM_AM_DEPTH = 0x03,
    FM_WAVE_SELECT = 0x04,  // word
    FM_VOICE_VOLUME = 0x06,
    FM_DRUM_BITS = 0x11,
};

// The per-slot tables of the initialised data, back to back from
// g_fm_slot_offsets, 18 bytes each.
enum : uint16_t {
    FM_SLOT_OPERATOR = 0x12,      // 0: first operator of its voice
    FM_SLOT_VOICE = 0x24,         // the slot's voice in melodic mode
    FM_SLOT_VOICE_RHYTHM = 0x36,  // the slot's voice in rhythm mode
};

// The driver's other tables of the initialised data lie before
// g_fm_slot_offsets, at these distances below it.
enum : uint16_t {
    FM_DRUM_MASKS_BELOW = 0x9E,     // g_fm_drum_masks: the BDh bit of drum voices 6-10
    FM_SLOT_DEFAULTS_BELOW = 0x98,  // g_fm_slot_defaults: eight rows of 14 bytes
    FM_MELODIC_SLOTS_BELOW = 0x28,  // g_fm_melodic_slots: two slot bytes per voice 0-8
    FM_RHYTHM_SLOTS_BELOW = 0x16,   // g_fm_percussive_slots: two per voice 0-10
};

// The rows of g_fm_slot_defaults: the first operator's, the second
// operator's, then the drum rows in the order the slot reset loads them.
constexpr uint16_t FM_DEFAULT_ROW_BYTES = 14;
enum : uint8_t { FM_DEFAULT_FIRST, FM_DEFAULT_SECOND, FM_DEFAULT_DRUMS };

// The frequency tables from g_fm_fnum: 12 rows of 16 F-number words, the
// block byte and the row byte of each semitone 0-95.
enum : uint16_t {
    FM_BLOCKS = 0x180,          // g_fm_block
    FM_NOTE_IN_OCTAVE = 0x1E0,  // g_fm_note_row
};

// A slot's row of FmSlotTables: 14 bytes, one per parameter index.
enum FmParam : uint8_t {
    FM_KEY_SCALE_LEVEL,
    FM_MULTIPLIER,
    FM_FEEDBACK,
    FM_ATTACK,
    FM_SUSTAIN_LEVEL,
    FM_SUSTAINING,
    FM_DECAY,
    FM_RELEASE,
    FM_TOTAL_LEVEL,
    FM_TREMOLO,
    FM_VIBRATO,
    FM_KEY_SCALE_RATE,
    FM_CONNECTION,
    FM_WAVE,
    FM_ROW_BYTES
};

// The operator parameters of a row, before its wave select.
constexpr uint16_t FM_PARAMS = FM_WAVE;

// One program's driver: the row of fm_driver.inc.
struct FmProgram {
    uint16_t seg;           // main code segment, relative
    uint16_t base;          // offset of its first routine
    RecompAt opl, freq;     // OPL register write, set-frequency routine
    uint16_t b;             // DGROUP offset of g_fm_voice_count
    FmVars vars;            // layout of the variables below B
    uint16_t slot_offsets;  // DGROUP offset of g_fm_slot_offsets
    uint16_t far_seg;       // DGROUP offset of g_fm_far_seg
    uint16_t bend;          // far offset of g_fm_voice_bend
    uint16_t crt_seg, inp;  // the C library's segment and its inp
    uint16_t fnum;          // DGROUP offset of g_fm_fnum
    FarFn fn[FM_ROUTINES];  // the program's copies of the routines
};

struct FmCopy {
    RecompAt at;
    FmProgram p;
};

// The rows as data (fm_programs.cpp), ended by a row without a name.
struct FmNamedProgram {
    const char *name;
    FmProgram p;
};
extern const FmNamedProgram g_fm_programs[];

// The row of the program `name`, or null.
const FmProgram *fm_find_program(const char *name);

// ---- where things are ---------------------------------------------------------

inline uint16_t fm_var(const FmProgram &p, FmVar v) { return (uint16_t)(p.b - kFmBelowBase[p.vars][v]); }
inline uint16_t fm_above(const FmProgram &p, uint16_t d) { return (uint16_t)(p.b + d); }
inline uint16_t fm_slot_params(const FmProgram &p) { return (uint16_t)(p.b - FM_SLOT_PARAMS_BELOW); }
inline uint16_t fm_slot_table(const FmProgram &p, uint16_t table) { return (uint16_t)(p.slot_offsets + table); }
inline uint16_t fm_below_slots(const FmProgram &p, uint16_t d) { return (uint16_t)(p.slot_offsets - d); }

// The routine's address: the OPL write and the set-frequency routine at their
// own, the others at base + distance.
inline RecompAt fm_at(const FmProgram &p, FmRoutine r) {
    if (r == FM_OPL_WRITE) return p.opl;
    if (r == FM_FREQ) return p.freq;
    return RecompAt{p.seg, (uint16_t)(p.base + kFmDistance[r])};
}

// ---- instruction idioms of the driver -------------------------------------------

// A far call from the copy to one of the program's routines; the return
// address is the copy's own segment and its entry + ret_delta.
inline void fm_call(CpuContext *c, uint8_t *fl, const FmCopy *k, FmRoutine r, uint16_t ret_delta) {
    const RecompAt to = fm_at(k->p, r);
    rt_call_far_fl(c, fl, k->p.fn[r], to.seg, to.off, recomp_cs(k->at), recomp_off(k->at, ret_delta));
}

// PUSH word, the far call, ADD SP, 2: a routine of the program with one
// word argument.
inline void fm_call1(CpuContext *c, uint8_t *fl, const FmCopy *k, FmRoutine r, uint16_t arg, uint16_t ret_delta) {
    push16(c, arg);
    fm_call(c, fl, k, r, ret_delta);
    rt_add_sp(c, fl, 2);
}

// Offset of voice SI's entry in the voice-slot table of the current mode:
// SI x 2 plus the rhythm-mode table while the rhythm flag is nonzero, else
// the melodic one.
inline uint16_t fm_voice_slots_entry(CpuContext *c, uint8_t *fl, const FmProgram &p) {
    c->AX = shl16(fl, c->SI, 1);
    const uint8_t rhythm = mem_rd8(c->DS, fm_var(p, FM_RHYTHM_MODE));
    cmp8(fl, rhythm, 0);
    const uint16_t table = fm_below_slots(p, rhythm ? FM_RHYTHM_SLOTS_BELOW : FM_MELODIC_SLOTS_BELOW);
    return add16(fl, c->AX, table, 0);
}

// The compiler's "flag byte nonzero ? bit : 0": CMP byte, 0, then MOV AX, bit
// or XOR AX, AX.
inline uint16_t fm_flag_bit(CpuContext *c, uint8_t *fl, uint8_t flag, uint16_t bit) {
    cmp8(fl, flag, 0);
    c->AX = flag ? bit : xor16(fl, c->AX, c->AX);
    return c->AX;
}

// MOV AX, 14 / IMUL SI: DX:AX = slot x 14, the offset of the slot's row.
inline void fm_row_product(CpuContext *c, uint8_t *fl) {
    c->AX = FM_ROW_BYTES;
    imul16(c, fl, c->SI);
}

// The writers' closing steps: push the value, push the register, far-call the
// OPL register write, ADD SP, 4.
inline void fm_write(CpuContext *c, uint8_t *fl, const FmCopy *k, uint16_t reg, uint16_t value,
                     uint16_t ret_delta) {
    push16(c, value);
    push16(c, reg);
    fm_call(c, fl, k, FM_OPL_WRITE, ret_delta);
    rt_add_sp(c, fl, 4);
}

// ---- tags ---------------------------------------------------------------------

#define RECOMP_COPY(prog, seg, off, isr, routine, ...) FM_THUNK_##routine(prog, seg, off, __VA_ARGS__)

#ifndef FM_THUNK_opl_write
#define FM_THUNK_opl_write(...)
#endif
#ifndef FM_THUNK_change
#define FM_THUNK_change(...)
#endif
#ifndef FM_THUNK_store
#define FM_THUNK_store(...)
#endif
#ifndef FM_THUNK_defaults
#define FM_THUNK_defaults(...)
#endif
#ifndef FM_THUNK_dispatch
#define FM_THUNK_dispatch(...)
#endif
#ifndef FM_THUNK_refresh
#define FM_THUNK_refresh(...)
#endif
#ifndef FM_THUNK_level
#define FM_THUNK_level(...)
#endif
#ifndef FM_THUNK_r08
#define FM_THUNK_r08(...)
#endif
#ifndef FM_THUNK_c0
#define FM_THUNK_c0(...)
#endif
#ifndef FM_THUNK_r60
#define FM_THUNK_r60(...)
#endif
#ifndef FM_THUNK_r80
#define FM_THUNK_r80(...)
#endif
#ifndef FM_THUNK_r20
#define FM_THUNK_r20(...)
#endif
#ifndef FM_THUNK_bd
#define FM_THUNK_bd(...)
#endif
#ifndef FM_THUNK_e0
#define FM_THUNK_e0(...)
#endif
#ifndef FM_THUNK_start
#define FM_THUNK_start(...)
#endif
#ifndef FM_THUNK_reset
#define FM_THUNK_reset(...)
#endif
#ifndef FM_THUNK_rhythm
#define FM_THUNK_rhythm(...)
#endif
#ifndef FM_THUNK_waves
#define FM_THUNK_waves(...)
#endif
#ifndef FM_THUNK_range
#define FM_THUNK_range(...)
#endif
#ifndef FM_THUNK_globals
#define FM_THUNK_globals(...)
#endif
#ifndef FM_THUNK_timbre
#define FM_THUNK_timbre(...)
#endif
#ifndef FM_THUNK_volume
#define FM_THUNK_volume(...)
#endif
#ifndef FM_THUNK_set_bend
#define FM_THUNK_set_bend(...)
#endif
#ifndef FM_THUNK_note_on
#define FM_THUNK_note_on(...)
#endif
#ifndef FM_THUNK_note_off
#define FM_THUNK_note_off(...)
#endif
#ifndef FM_THUNK_slot_reset
#define FM_THUNK_slot_reset(...)
#endif
#ifndef FM_THUNK_pitch
#define FM_THUNK_pitch(...)
#endif
#ifndef FM_THUNK_detect
#define FM_THUNK_detect(...)
#endif
#ifndef FM_THUNK_freq
#define FM_THUNK_freq(...)
#endif
