// The guest harness: runs a translated function the way the guest runs it and
// records what it does.
//
// Layout (all segments relative to the load segment 0800h):
//   GH_CALLER_SEG:GH_CALLER_OFF  the synthetic caller; its address is the
//                                return address every harness call pushes
//   GH_DGROUP                    DS = ES = SS at reset, stack top GH_STACK_TOP
//   GH_FAR_SEG                   a far data segment for fixtures
//
// A test, in order:
//   1. gh_reset(&c)              fresh memory (a pattern, gh_mem_reset),
//                                far-call table, nesting, logs
//   2. gh_fake(...)              recording fakes for the callees (C-library
//                                routines, other families); they are registered
//                                ahead of the program, so they win
//   3. gh_register(...)          the program's registration function (or a fake
//                                program of the test's own, via g_recomp_registry)
//   4. fixtures into guest memory (mem_wr8/mem_wr16/mem_write_block): every
//      byte the routine reads, its zeros too, then
//      gh_push_args(&c, {a0, a1, ...}) and gh_far_call(&c, seg, off)
//   5. checks: registers and flags in `c`, guest memory, g_gh_calls (what the
//      fakes saw), g_gh_ports (port writes), g_gh_polls (poll points hit),
//      and SP (gh_sp_after_args()). Software interrupts reach the real
//      DOS and video BIOS services.
//      Ports are the real port layer (machine/ports.h); the harness only
//      listens on its trace hook.
// Fault paths run under the trap: gh_trap_far_call() or gh_trap() returns the
// fault code (0 when the call returned); without the trap a fault prints its
// report and ends the run with status 1, which GH_EXPECT_FAULT checks with
// the report's exact text (GH_EXPECT_FAULT_MATCHES with a pattern), and
// GH_EXPECT_ABORT checks the one report that still ends in abort() (the
// interrupt nesting limit).
// g_gh_poll_every_point (with rt_poll_countdown = 1) makes every poll point
// poll, so the poll log shows each one. gh_irq enters an interrupt handler
// through the interrupt table the way the hardware delivery does.
//
// Everything here is plain global state, made afresh by gh_reset.
#pragma once

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "runtime/call.h"
#include "runtime/cpu.h"
#include "runtime/memory.h"
#include "translated/framework/recomp_family.h"

constexpr uint16_t GH_LOAD_SEG = 0x0800;
constexpr uint16_t GH_CALLER_SEG = 0x0010;
constexpr uint16_t GH_CALLER_OFF = 0x0123;
constexpr uint16_t GH_DGROUP = 0x1000;
constexpr uint16_t GH_FAR_SEG = 0x2000;
constexpr uint16_t GH_STACK_TOP = 0xF000;

// Guest memory as a fresh unit rig has it: the runtime's reset (the interrupt
// table and BIOS data area as it sets them; the VGA window, the ROM area and
// the memory above 1 MiB clear), then every byte of conventional memory from
// GH_PATTERN_FROM up to the VGA window filled with a pattern: never 0, never
// the value of the byte below it, the same every run. A field read with the
// wrong width, or at a neighbour's place, so reads a byte that the test did
// not put there; a test sets every byte its routine reads, a 0 too.
constexpr uint32_t GH_PATTERN_FROM = 0x00500;
constexpr uint32_t GH_PATTERN_END = 0xA0000;
void gh_mem_reset();

// Fresh machine: memory as gh_mem_reset leaves it, far-call table emptied, load segment 0800h,
// nesting, shadow stack and recent-call ring reset, the ports as at power-on,
// logs emptied, trap and hooks off, the real program registry back in place,
// the recording poll installed. `c` gets DS = ES = SS = DGROUP,
// SP = GH_STACK_TOP, CS = the caller's segment, IF = 1.
void gh_reset(CpuContext *c);

// The timer, the interrupt controller's mask, the keyboard latch, the speaker
// gate, the FM index and the DSP as at power-on (the trace hook stays).
void gh_ports_power_on();

// Runs the registration function of `program` from g_recomp_registry.
void gh_register(const char *program);

// ---- the stack and calls -------------------------------------------------------

void gh_push(CpuContext *c, uint16_t word);

// Pushes the arguments as the C caller does: the last first, so args[0] lies
// lowest, just above the return address. Remembers the SP before the pushes.
void gh_push_args(CpuContext *c, std::initializer_list<uint16_t> args);

// SP the caller expects after a routine that leaves its arguments (RETF):
// the SP before gh_push_args less the pushed words.
uint16_t gh_sp_after_args();

// A far call from the synthetic caller: return address
// (load segment + GH_CALLER_SEG):GH_CALLER_OFF, target through the table.
void gh_far_call(CpuContext *c, uint16_t rel_seg, uint16_t off);

// A far call of a routine of the C calling convention, as the guest makes it:
// the arguments pushed, distinct SI, DI and BP handed in. The test fails
// unless the routine gives SI, DI and BP back and leaves SP where the pushes
// left it (the caller removes the arguments). Returns AX.
uint16_t gh_far_call_c(CpuContext *c, uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args);

// A near call from inside segment `rel_seg` (CS is set to it first).
void gh_near_call(CpuContext *c, uint16_t rel_seg, uint16_t off);

// Runs `f` under the fault trap; returns 0 when it returned, else the code
// the fault or missing-function report jumped with.
template <class F>
int gh_trap(F &&f) {
    jmp_buf buf;
    jmp_buf *volatile prev = rt_trap;
    rt_trap = &buf;
    int code = setjmp(buf);
    if (code == 0) f();
    rt_trap = prev;
    return code;
}

int gh_trap_far_call(CpuContext *c, uint16_t rel_seg, uint16_t off);

// Checks that the far-call table holds f_<prog>_<SSSS>_<OOOO> at seg:off
// (relative) with `flags`.
void gh_expect_registered(const char *prog, uint16_t rel_seg, uint16_t off, uint32_t flags = 0);

// ---- recording fakes --------------------------------------------------------------

enum GhReturn { GH_RET_NEAR, GH_RET_FAR, GH_RET_IRET };

constexpr int GH_FAKES = 32;
constexpr int GH_LOG = 512;

struct GhFake {
    uint16_t seg, off;       // where it is registered (relative)
    const char *name;
    GhReturn ret;            // how it removes its return address
    uint16_t ax;             // AX it returns
    int cf;                  // CF it returns, or -1 to leave CF alone
    void (*action)(CpuContext *c);  // optional extra behaviour, run first
    FarFn shim;              // gh_fake_shim: the real C-library shim that does the work
};

struct GhCall {
    int fake;                // index returned by gh_fake
    CpuContext regs;         // registers and flags at entry
    uint16_t stack[10];      // words at SS:SP at entry (return address, arguments)
};

// Registers a recording fake and returns its index. Returns AX = ax and, when
// cf is 0 or 1, that CF; then removes its return address as `ret` says.
int gh_fake(uint16_t rel_seg, uint16_t off, const char *name, GhReturn ret, uint16_t ax = 0, int cf = -1,
            void (*action)(CpuContext *) = nullptr);

// A recording fake in front of the real C-library shim called `name`
// (machine/crt_shims.inc): the call is logged like any fake's, then the shim
// runs and returns as it does (AX, flags and SP are its own). Returns the
// index, or -1 when there is no such shim.
int gh_fake_shim(uint16_t rel_seg, uint16_t off, const char *name);

// i-th argument word of a recorded call (after its return address).
uint16_t gh_arg(const GhCall &call, int i);

extern GhFake g_gh_fakes[GH_FAKES];
extern GhCall g_gh_calls[GH_LOG];
extern int g_gh_call_count;

// ---- ports, polls and software interrupts --------------------------------------

// Every byte written to a port, in order, taken from the port layer's trace
// hook (a word OUT is its two byte writes, port and port + 1).
struct GhPortWrite {
    uint16_t port;
    uint8_t value;
};

extern GhPortWrite g_gh_ports[GH_LOG];
extern int g_gh_port_count;

struct GhPoll {
    uint32_t addr;   // image-linear address the poll point passed
    CpuContext regs; // the context as the poll saw it
};

extern GhPoll g_gh_polls[GH_LOG];
extern int g_gh_poll_count;
// When set, every poll point polls (not only every 1024th).
extern bool g_gh_poll_every_point;
// Optional: runs inside each poll (for example a guest interrupt handler).
extern void (*g_gh_poll_action)(CpuContext *c);
// The image address of the poll being run (also past the log's end).
extern uint32_t g_gh_poll_addr;
// A routine whose loop never ends: past this many polls (GH_POLL_LIMIT after
// gh_reset) the test fails at once through gh_runaway instead of running
// into the test runner's time-out.
constexpr int GH_POLL_LIMIT = 100000;
extern int g_gh_poll_limit;

// The image address of every division run (DIV and IDIV), in order; the
// count runs on past the log's end.
extern uint32_t g_gh_divisions[GH_LOG];
extern int g_gh_division_count;

// Ends the test at once with a failure naming `what`: for a routine that runs
// away in the guest (a loop past its own bound), where returning would only
// let it go on. The process ends; the failure is reported first.
[[noreturn]] void gh_runaway(const std::string &what);

// The registers among AX BX CX DX SI DI BP SP CS DS ES SS whose values in
// `now` differ from `before`, as "BX=1234 (was 0000) ..."; registers named in
// `except` ("SP CS") are not compared. Empty when all are kept.
std::string gh_regs_changed(const CpuContext &now, const CpuContext &before, const char *except = "");

// ---- hardware interrupts --------------------------------------------------------

// Enters the handler that the interrupt-table entry `vector` points at the way
// the hardware delivery does: pushes a FLAGS word holding only bit 1 and the
// interrupted IF and DF, then CS and an IP of FFFFh, clears IF, sets CS to the
// handler's segment, runs it under rt_isr_call and restores CS. Returns false,
// having done nothing, when no function is registered at the vector's address.
bool gh_irq(CpuContext *c, uint8_t vector);

// ---- registration ------------------------------------------------------------------

// "f_<prog>_SSSS_OOOO", the name a translated function is registered under.
std::string gh_function_name(const char *prog, uint16_t rel_seg, uint16_t off);

// On a fresh machine with `prog` registered, the far-call table holds the
// function at rel_seg:off under its name, with `flags`.
void gh_expect_program_registers(const char *prog, uint16_t rel_seg, uint16_t off, uint32_t flags = 0);

// Every poll point polls from now on, so the poll log shows each one.
void gh_poll_every_point();

// From now on the countdown never runs out by itself: it stands at its
// largest value, also after every poll, so that only a waiting poll point
// (one that polls at once because its passes up to the poll would change
// nothing) reaches the poll. A wait loop with the plain countdown then runs
// 2^31 passes for each poll, so such a case runs in a bounded child
// (tests/support/bounded_run.h) and fails on the child's time bound.
void gh_poll_only_waiting();

// ---- reports ----------------------------------------------------------------------

// A regular expression that matches exactly `text` and nothing more, for
// EXPECT_DEATH with the exact text of a report.
std::string gh_exact(const std::string &text);

// A fault without the trap ends the process with status 1 after its report:
// `statement` must print exactly `text` on standard error (GH_EXPECT_FAULT),
// or something that `pattern` matches (GH_EXPECT_FAULT_MATCHES), and exit
// with 1, not die of a signal.
#define GH_EXPECT_FAULT_MATCHES(statement, pattern) EXPECT_EXIT(statement, ::testing::ExitedWithCode(1), pattern)
#define GH_EXPECT_FAULT(statement, text) GH_EXPECT_FAULT_MATCHES(statement, gh_exact(text))

// The interrupt nesting limit ends the process with abort(): `statement`
// must print exactly `text` on standard error and die of SIGABRT.
#define GH_EXPECT_ABORT(statement, text) \
    EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGABRT), gh_exact(text))
