// Calls between guest routines, interrupt-handler nesting and faults.
//
// The call routines only push the return address; the callee removes it (RET
// adds 2 to SP, RETF 4, IRET 6). Far calls resolve their target through the
// far-call table first, so a registered entry always wins over the function
// the caller names.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "runtime/cpu.h"
#include "runtime/far.h"

struct ShadowFrame {
    uint16_t segment, offset;          // callee, relative
    uint16_t caller_seg, caller_off;   // return address, segment relative
};

struct RecentCall {
    uint16_t segment, offset;
    uint16_t caller_seg, caller_off;
    const char *name;
    uint32_t repeats;
};

constexpr int RT_SHADOW_SLOTS = 256;
constexpr int RT_RECENT_SLOTS = 48;
constexpr int RT_ISR_MAX = 16;

typedef int32_t (*RtCallHook)(CpuContext *c, int kind, uint16_t seg, uint16_t off);
typedef void (*RtCallLog)(CpuContext *c, uint16_t seg, uint16_t off, const char *name);

extern RtCallHook rt_call_hook;
extern RtCallLog rt_call_log;
extern jmp_buf *rt_trap;
extern int32_t rt_lenient_mode;

extern ShadowFrame g_shadow[RT_SHADOW_SLOTS];
extern int32_t g_shadow_count;
extern RecentCall g_recent[RT_RECENT_SLOTS];
extern uint32_t g_recent_count;
// Near and far calls made by translated code since start (wrapping); the
// headless clock takes them as the guest's work between two polls.
extern uint32_t g_guest_calls;

void rt_call_near(CpuContext *c, FarFn fn, uint16_t rel_seg, uint16_t off, uint16_t ret_off);
void rt_call_far(CpuContext *c, FarFn fn, uint16_t rel_seg, uint16_t off, uint16_t ret_seg, uint16_t ret_off);
void rt_call_far_ptr(CpuContext *c, uint16_t abs_seg, uint16_t off, uint16_t ret_seg, uint16_t ret_off);

void rt_isr_call(CpuContext *c, FarFn fn);
int32_t rt_isr_depth();
void rt_isr_reset();
void rt_isr_unwind(CpuContext *c);

void rt_shadow_push(uint16_t seg, uint16_t off, uint16_t caller_seg, uint16_t caller_off);
void rt_shadow_pop();
void rt_shadow_reset();
void rt_shadow_print();

// A fault: the trap's jump when one is set, else the report on standard
// error, and the run ends with status 1 (through dos_exit_hook when one is
// installed), the files open for writing dropped so that they stay as they
// were.
[[noreturn]] void rt_fault(CpuContext *c, int code, uint32_t image_addr, const char *label);
// A call target without a function: the report, then the trap's jump with
// fault 6, the skipped call in lenient mode, else the end of a fault.
void missing(CpuContext *c, int far_flag, uint16_t seg, uint16_t off);
void recent_dump();
void shadow_dump();
