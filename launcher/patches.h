// Native patches that stand in front of a few game routines, through the
// far-call table and guest memory:
//
// - the infinite shield: the shield refill of the running stage and its hook
//   in front of each stage's craft-destroyed routine;
// - frame pacing: a wait in front of the per-frame craft control routine of
//   the second to fourth stages, so they advance at most one frame per tick;
// - the trig-table builders of the first and the bonus stage (the game builds
//   them with the x87), and the bonus stage's `_setvideomode` and its
//   software-interrupt routine that patches its own INT instruction.
//
// At every program start, after the far-call table was emptied and the BIOS
// handlers registered, and before the program's translated functions, the
// runner calls do2_register_patches once: the first registration of an
// address wins, so the hooks stand in front of the routines they replace.
#pragma once

#include <cstdint>

#include "runtime/far.h"

// One row of g_shield_vars per stage program.
struct ShieldSite {
    const char *program;     // lower-case module name
    uint16_t segment_word;   // DGROUP offset of the word holding the far data paragraph
    uint16_t shield_offset;  // the craft's shield in that segment
    uint16_t full_value;     // low byte written
    uint16_t routine_seg;    // craft-destroyed routine (relative), 0:0 when none
    uint16_t routine_off;
    FarFn routine;           // its translated function, or NULL
};

// One row of g_frame_sync per paced stage program.
struct FrameSyncSite {
    const char *program;
    uint16_t routine_seg;      // per-frame craft control routine (relative)
    uint16_t routine_off;
    uint32_t expected_return;  // image-linear address the main loop resumes at
    uint16_t flag_offset;      // DGROUP offset of the frame flag byte g_frame_flag
    FarFn routine;
};

constexpr int SHIELD_SITES = 11;
constexpr int FRAME_SYNC_SITES = 6;

extern const ShieldSite g_shield_vars[SHIELD_SITES];
extern const FrameSyncSite g_frame_sync[FRAME_SYNC_SITES];

// Where the patches act in the running program; set at every program start.
extern const ShieldSite *g_shield_site;
extern uint16_t g_shield_dgroup;  // relative DGROUP of the running program
extern const FrameSyncSite *g_frame_sync_site;

// The frame wait gives up after this long: a flag that nobody clears (the
// tick handler not installed) holds each frame for 200 ms, never for ever.
// Measured as elapsed microseconds / 64 > FRAME_SYNC_LIMIT_64US.
constexpr uint64_t FRAME_SYNC_LIMIT_64US = 3124;

// Refills the running stage's shield; does nothing outside the stages or
// while the stage's far data segment word is still 0.
void do2_infinite_shield();
// Hook in front of a ShieldSite routine.
void shield_boom(CpuContext *c);
// Hook in front of a FrameSyncSite routine.
void frame_sync_wait(CpuContext *c);

// ---- Trig tables and the bonus stage's system routines -------------------------

// Where a trig-table builder finds its constants and tables: DGROUP offsets
// of the multiplier M and the divisor D (IEEE doubles), of the words holding
// the sine and cosine tables' paragraphs, and the tables' offsets in them.
struct TrigRow {
    uint16_t mul_offset;
    uint16_t div_offset;
    uint16_t sin_seg_word;
    uint16_t sin_table;
    uint16_t cos_seg_word;
    uint16_t cos_table;
};

constexpr int TRIG_ENTRIES = 360;

// 360 signed 32-bit entries per table: 100 × sin (cos) of M × i / D,
// truncated toward zero. AX = 360; returns like a far procedure (SP + 4).
void trig_tables(CpuContext *c, const TrigRow *row);
void st1_trig_tables(CpuContext *c);
void jex2b_trig_tables(CpuContext *c);

// `_setvideomode(mode)` of the bonus stage's graphics library: FFFFh and 13h
// set mode 13h (AX = 25 text rows), any other mode is reported and answered
// with AX = 0.
void jex2b_setvideomode(CpuContext *c);

// The bonus stage's software interrupt with register blocks:
// (number, far input block, far output block); blocks of eight words AX, BX,
// CX, DX, SI, DI, DS, ES. AX = the FLAGS word after the interrupt.
void jex2b_jsys(CpuContext *c);

// Registers every patch that applies to `program`, the running program's
// lower-case module name ("st2"), and sets the patches' run state: the shield
// site and its hook, the frame-sync site and its hook, the replacements, and
// cheat_shield_fn / cheat_do2. Its place in the order of registrations is
// above: after the BIOS handlers, before the voice-driver entries and the
// program's translated functions.
void do2_register_patches(const char *program);

// The shield cheat: the function its poll calls, and the layout switch.
extern void (*cheat_shield_fn)();
extern int32_t cheat_do2;
