// The native game patches and the shield cheat as the runner arms them at
// each program start: the shield refill and its hook in front of each stage's
// craft-destroyed routine, the frame pacing in front of the craft control
// routine of the second to fourth stages, and the replacements of the trig
// table builders and of two bonus-stage system routines.
#pragma once

#include <cstdint>

#include "runtime/far.h"

// One row of g_shield_vars per stage program.
struct ShieldSite {
    const char *program;
    uint16_t segment_word;  // DGROUP offset of the word holding the far data paragraph
    uint16_t shield_offset; // the craft's shield in that segment
    uint16_t full_value;    // low byte written
    uint16_t routine_seg;   // craft-destroyed routine (relative), 0:0 when none
    uint16_t routine_off;
    FarFn routine;          // its translated function, or NULL
};

// One row of g_frame_sync per paced stage program.
struct FrameSyncSite {
    const char *program;
    uint16_t routine_seg;    // per-frame craft control routine (relative)
    uint16_t routine_off;
    uint32_t expected_return; // image-linear address the main loop resumes at
    uint16_t flag_offset;    // DGROUP offset of the frame flag byte
    FarFn routine;
};

constexpr int SHIELD_SITES = 11;
constexpr int FRAME_SYNC_SITES = 6;

extern const ShieldSite g_shield_vars[SHIELD_SITES];
extern const FrameSyncSite g_frame_sync[FRAME_SYNC_SITES];

// Where the patches act in the running program; set by the runner.
extern const ShieldSite *g_shield_site;
extern uint16_t g_shield_dgroup;  // relative DGROUP of the running program
extern const FrameSyncSite *g_frame_sync_site;

void do2_infinite_shield();
void shield_boom(CpuContext *c);
void frame_sync_wait(CpuContext *c);
void st1_trig_tables(CpuContext *c);
void jex2b_trig_tables(CpuContext *c);
void jex2b_setvideomode(CpuContext *c);
void jex2b_jsys(CpuContext *c);

// The shield cheat: the function its poll calls, and the layout switch.
extern void (*cheat_shield_fn)();
extern int32_t cheat_do2;
