// The poll: where emulated time passes. Translated loops and native waits
// call it through rt_poll_slow; it reads the clock, delivers the hardware
// interrupts that are due into the handlers the game installed, keeps the
// 70.086 Hz frame grid on which the picture is presented, pumps host events,
// applies autofire, the pause, the shield cheat and the scripted events, and
// sleeps while the guest only waits.
#pragma once

#include <cstdint>

#include "machine/platform.h"
#include "machine/vga.h"
#include "runtime/cpu.h"

constexpr double POLL_FRAME_PERIOD_US = 14268.184801529549;  // 70.086 Hz
constexpr double POLL_RETRACE_US = 1430.0;                   // retrace window at each frame start
constexpr int POLL_IRQ0_PER_POLL = 8;                        // catch-up limit
constexpr double POLL_RESYNC_US = 250000.0;                  // lateness dropped beyond this
constexpr uint64_t POLL_EVENT_PUMP_US = 4000;
constexpr double POLL_MIN_SLEEP_US = 1500.0;
constexpr double POLL_SLEEP_EARLY_US = 500.0;
constexpr uint64_t POLL_VERBOSE_US = 500000;
constexpr int POLL_PAUSE_WAIT_MS = 100;  // longest wait for a host event while paused
// Headless busy step: 2 us per poll, and for a poll interval whose loop
// passes made more than POLL_BUSY_FREE_CALLS guest calls (more than one a
// pass), 1 us more for every 2^POLL_BUSY_CALL_SHIFT calls beyond them (a
// call of the game's machine took about that).
constexpr uint64_t POLL_BUSY_STEP_US = 2;
constexpr uint32_t POLL_BUSY_FREE_CALLS = 1024;
constexpr int POLL_BUSY_CALL_SHIFT = 0;

extern double g_next_tick_us;   // time of the next IRQ 0
extern double g_next_frame_us;  // next boundary of the frame grid
extern double g_grid_origin_us; // the retrace window is counted from here

// The headless clock step of a poll that is not idle, for the guest calls
// made since the previous poll.
uint64_t poll_busy_step_us(uint32_t calls);

void poll(CpuContext *c, uint32_t image_addr);

// Runs the guest handler of hardware interrupt `irq` (vector 8 + irq).
void deliver(CpuContext *c, int irq);

// The VGA status clock: the retrace flag from the frame grid.
void status_read(VgaState *v);

// True when every read of input port `port` up to the next poll gives what
// the last one gave and does nothing more: the input status register (3BAh,
// 3DAh) of a headless run, whose clock moves only in the poll, with the
// poll's own status clock installed and no port trace.
bool port_status_steady(uint16_t port);

// The retrace flag at clock value `now` for a grid counted from `origin`:
// fmod(now - origin, frame period) < retrace window. status_flag_fmod works
// it out in floating point; status_flag gives the same flag for every clock
// value from integer arithmetic and a remembered run of equal flags.
uint8_t status_flag_fmod(uint64_t now, double origin);
uint8_t status_flag(uint64_t now, double origin);

// Microseconds since `platform_init`: the virtual clock when headless, else
// the host counter.
uint64_t platform_now_us();

// Host counter ticks since `origin` in microseconds, without overflow for any
// counter value (0 when the frequency is 0).
uint64_t platform_counter_us(uint64_t counter, uint64_t origin, uint64_t freq);

// The clock part of `platform_init`: counter origin and frequency, the idle
// and rate log switches from the environment, and the run's time and counts
// from zero (virtual clock, statistics, recorded pictures, dumped audio).
void platform_time_init();

// The clock part of `platform_install`: grid origin = now, the next IRQ 0 one
// PIT period away, the next frame boundary one frame period away.
void poll_reset_clocks();

// Drains the host event queue: a quit request calls the exit callback with
// 0; key presses and releases that are not auto-repeats go to key_event.
void platform_pump_events();

// Test seam: sets the virtual clock of a headless run.
void platform_test_set_clock(uint64_t us);

// The host's time as a run with a window reads it: its clock in
// microseconds since `platform_time_init`, and the pause's wait for a host
// event, which takes one into *e and returns 1, or returns 0 after `ms`
// milliseconds without one (`e` null while the event system is not running:
// then it only waits).
struct PlatformHostTime {
    uint64_t (*now_us)();
    int (*wait_event)(SDL_Event *e, int ms);
};

// Test seam: a clock and wait of the test's own in place of the host's, so
// that what a windowed run counts over a time (the pause's waits) cannot move
// with the machine's load; nullptr puts the host's back.
void platform_test_set_host_time(const PlatformHostTime *t);
// Test seam: the host's own clock and wait, which a windowed run reads
// where no test stands its own in their place.
const PlatformHostTime *platform_host_time();
