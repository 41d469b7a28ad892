// The poll, the clock, interrupt delivery, the frame grid and the idle wait.
#include "machine/poll.h"

#include <SDL.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/keyboard.h"
#include "machine/platform_file.h"
#include "machine/ports.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"

double g_next_tick_us;
double g_next_frame_us;
double g_grid_origin_us;

PlatformStats g_platform_stats;

ScriptEvent *g_script_events;
int32_t g_script_count;
int32_t g_script_cursor;

FILE *g_audio_dump;
uint64_t g_audio_frames;

static uint64_t g_counter_origin;
static uint64_t g_counter_freq;
static uint64_t g_virtual_us;  // headless runs: the current time

static double g_next_present_us;
static uint64_t g_last_pump_us;
static uint32_t g_last_mem_writes;
static uint32_t g_last_guest_calls;
static int32_t g_autofire_count;
static int32_t g_sb_switch = -1;  // DO2_NO_SB_IRQ: -1 until the first poll looks
static int32_t g_missing_handlers;

static uint64_t g_last_verbose_us;
static uint64_t g_rate_second;
static uint64_t g_rate_irqs;
static int32_t g_idle_log;
static int32_t g_rate_log;

static double g_next_record_us;
static uint64_t g_record_frame;
static uint64_t g_record_written;  // pictures the record folder got
static int32_t g_record_stopped;   // a picture failed: the recording ended there
static uint64_t g_shots_failed;    // screenshots that could not be written

// A frame's picture name: at most 511 characters.
constexpr int RECORD_NAME_SIZE = 512;

constexpr int32_t HEADLESS_AUDIO_CHUNK = 4096;
static int16_t g_audio_buf[HEADLESS_AUDIO_CHUNK * 2];

// ---- Time ---------------------------------------------------------------------

uint64_t platform_counter_us(uint64_t counter, uint64_t origin, uint64_t freq) {
    if (freq == 0) return 0;
    // A nanosecond counter (the usual one): the same value as below, since
    // 1000000 / freq is then 1 / 1000 exactly, without a division by a
    // variable.
    if (freq == 1000000000u) return (counter - origin) / 1000u;
    // Whole seconds and the remainder apart: ticks * 1000000 would overflow 64
    // bits after about five hours at a 1 GHz counter.
    const uint64_t ticks = counter - origin;
    return ticks / freq * 1000000u + ticks % freq * 1000000u / freq;
}

static uint64_t host_counter_us() {
    return platform_counter_us(SDL_GetPerformanceCounter(), g_counter_origin, g_counter_freq);
}

// One wait of the pause's, for at most ms (at least one): for a host event,
// or only for the time while the event system is not running.
static int host_wait_once(SDL_Event *e, int ms) {
    if (e != nullptr) return SDL_WaitEventTimeout(e, ms);
    SDL_Delay((Uint32)ms);
    return 0;
}

// The pause's wait. SDL ends an event wait on its own millisecond clock,
// whose readings are off the true time by up to a millisecond either way
// (it rounds the part of a second towards zero), so that a wait it ends can
// come up to two milliseconds short; so the wait is measured on the host's
// counter, which the pause reads, and what is left of it is waited again:
// with nothing queued it lasts at least the time asked.
static int host_wait_event(SDL_Event *e, int ms) {
    const uint64_t freq = SDL_GetPerformanceFrequency(), start = SDL_GetPerformanceCounter();
    if (ms <= 0 || freq == 0) return host_wait_once(e, ms);
    const uint64_t asked_us = (uint64_t)ms * 1000u;
    for (uint64_t waited_us = 0; waited_us < asked_us;
         waited_us = platform_counter_us(SDL_GetPerformanceCounter(), start, freq)) {
        if (host_wait_once(e, (int)((asked_us - waited_us + 999u) / 1000u))) return 1;
    }
    return 0;
}

static const PlatformHostTime HOST_TIME = {host_counter_us, host_wait_event};
static PlatformHostTime g_host_time = HOST_TIME;

static uint64_t host_us() { return g_host_time.now_us(); }

uint64_t platform_now_us() { return g_platform.opts.headless ? g_virtual_us : host_us(); }

void platform_test_set_clock(uint64_t us) { g_virtual_us = us; }

void platform_test_set_host_time(const PlatformHostTime *t) { g_host_time = t != nullptr ? *t : HOST_TIME; }

const PlatformHostTime *platform_host_time() { return &HOST_TIME; }

void platform_time_init() {
    g_counter_freq = SDL_GetPerformanceFrequency();
    g_counter_origin = SDL_GetPerformanceCounter();
    g_idle_log = std::getenv("JEX_IDLE_LOG") != nullptr;
    g_rate_log = std::getenv("JEX_RATE_LOG") != nullptr;
    g_sb_switch = -1;
    // What the poll counts over a run starts again with it.
    g_virtual_us = 0;
    g_platform_stats = PlatformStats{};
    g_next_present_us = 0;
    g_last_pump_us = 0;
    g_autofire_count = 0;
    g_missing_handlers = 0;
    g_last_verbose_us = 0;
    g_rate_second = 0;
    g_rate_irqs = 0;
    g_next_record_us = 0;
    g_record_frame = 0;
    g_record_written = 0;
    g_record_stopped = 0;
    g_shots_failed = 0;
    g_audio_frames = 0;
    g_last_guest_calls = g_guest_calls;
}

void poll_reset_clocks() {
    const double now = (double)platform_now_us();
    g_grid_origin_us = now;
    g_next_tick_us = now + 1000000.0 / pit_ch0_hz();
    g_next_frame_us = now + POLL_FRAME_PERIOD_US;
}

uint8_t status_flag_fmod(uint64_t now, double origin) {
    const double phase = std::fmod((double)now - origin, POLL_FRAME_PERIOD_US);
    return phase < POLL_RETRACE_US ? 1 : 0;
}

// The frame period is a double, so it is exactly PERIOD_UNITS / 2^39 us, and
// for integer clock values below 2^53 the flag above is exact integer
// arithmetic: the phase in units of 2^-39 us is (d << 39) mod PERIOD_UNITS.
// From one clock value the run of values with the same flag is known (to
// the end of the retrace window, or to the next frame start), so a read
// inside the run is two comparisons; the flag is worked out afresh twice a
// frame, or when the grid's origin moves.
constexpr int STATUS_SHIFT = 39;
constexpr uint64_t STATUS_UNIT = 1ull << STATUS_SHIFT;
constexpr uint64_t PERIOD_UNITS = (uint64_t)(POLL_FRAME_PERIOD_US * (double)STATUS_UNIT);
constexpr uint64_t RETRACE_UNITS = (uint64_t)POLL_RETRACE_US << STATUS_SHIFT;
constexpr uint64_t STATUS_EXACT_LIMIT = 1ull << 53;
static_assert((double)PERIOD_UNITS == POLL_FRAME_PERIOD_US * (double)STATUS_UNIT, "the period is PERIOD_UNITS / 2^39");
static_assert(RETRACE_UNITS < PERIOD_UNITS, "the retrace window lies inside a frame");

struct StatusRun {
    uint64_t origin_bits;  // the grid origin the run was worked out for
    uint64_t from, span;   // clock values from .. from + span - 1 show `flag`
    uint8_t flag;
};
static StatusRun g_status_run;

static uint64_t double_bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Twice a frame: kept out of line so that the read's common path stays small.
__attribute__((noinline)) static uint8_t status_refill(uint64_t now, double origin) {
    StatusRun &r = g_status_run;
    r.origin_bits = double_bits(origin);
    r.from = now;
    r.span = 1;  // outside the exact range: no run, every read works it out
    const bool exact = origin >= 0 && origin < (double)STATUS_EXACT_LIMIT && origin == (double)(uint64_t)origin &&
                       now < STATUS_EXACT_LIMIT;
    if (!exact) return r.flag = status_flag_fmod(now, origin);
    const uint64_t o = (uint64_t)origin;
    if (now < o) {  // before the origin the phase is negative: inside the window
        r.span = o - now;
        return r.flag = 1;
    }
    const unsigned __int128 units = (unsigned __int128)(now - o) << STATUS_SHIFT;
    const uint64_t phase = (uint64_t)(units % PERIOD_UNITS);
    r.flag = phase < RETRACE_UNITS ? 1 : 0;
    const uint64_t to_change = (r.flag ? RETRACE_UNITS : PERIOD_UNITS) - phase;
    r.span = (to_change + STATUS_UNIT - 1) >> STATUS_SHIFT;
    if (r.span > STATUS_EXACT_LIMIT - now) r.span = STATUS_EXACT_LIMIT - now;
    return r.flag;
}

static inline uint8_t status_flag_inline(uint64_t now, double origin) {
    const StatusRun &r = g_status_run;
    if (now - r.from < r.span && double_bits(origin) == r.origin_bits) return r.flag;
    return status_refill(now, origin);
}

uint8_t status_flag(uint64_t now, double origin) { return status_flag_inline(now, origin); }

void status_read(VgaState *v) { v->retrace = status_flag_inline(platform_now_us(), g_grid_origin_us); }

bool port_status_steady(uint16_t port) {
    return (port == 0x3DA || port == 0x3BA) && g_platform.opts.headless && g_vga.status_clock == status_read &&
           !g_io.trace;
}

// ---- Interrupt delivery -------------------------------------------------------

static inline void push_word(CpuContext *c, uint16_t v) {
    c->SP = (uint16_t)(c->SP - 2);
    mem_wr16(c->SS, c->SP, v);
}

void deliver(CpuContext *c, int irq) {
    const uint16_t at = (uint16_t)((4 * irq + 0x20) & 0x3FC);
    const uint16_t off = mem_rd16(0, at);
    const uint16_t seg = mem_rd16(0, (uint16_t)(at + 2));
    FarFn handler = far_lookup_ex(seg, off, nullptr, nullptr);
    if (!handler) {
        if (g_missing_handlers++ == 0)
            std::fprintf(stderr, "do2: IRQ%d: vector %04X:%04X has no handler\n", irq, seg, off);
        return;
    }
    push_word(c, (uint16_t)(FLAGS_ONE | (c->IF & 1) << 9 | (c->DF & 1) << 10));
    push_word(c, c->CS);
    push_word(c, 0xFFFF);
    c->IF = 0;
    const uint16_t saved_cs = c->CS;
    c->CS = seg;
    rt_shadow_push(0xFFFF, (uint16_t)irq, (uint16_t)(seg - g_load_seg), 0);
    rt_isr_call(c, handler);
    rt_shadow_pop();
    c->CS = saved_cs;
    if (irq == 0)
        ++g_platform_stats.timer_irqs;
    else
        ++g_platform_stats.other_irqs;
}

static inline bool window_open(const CpuContext *c) { return c->IF && rt_isr_depth() <= 1; }

// ---- Host side ----------------------------------------------------------------------

// Whether a window event leaves the window without its picture until the
// next present: uncovered, shown again, resized, or its focus changed (some
// window managers draw a focused window afresh).
static bool window_needs_picture(uint8_t event) {
    switch (event) {
        case SDL_WINDOWEVENT_SHOWN: case SDL_WINDOWEVENT_EXPOSED: case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: case SDL_WINDOWEVENT_MAXIMIZED: case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_FOCUS_GAINED: case SDL_WINDOWEVENT_FOCUS_LOST:
            return true;
        default:
            return false;
    }
}

// One host event: a quit request calls the exit callback with 0; key presses
// and releases that are not auto-repeats go to key_event, but not those of a
// key held since the window opened or gained the focus; a window event lets the window's fit
// with its frame act. Returns whether the window must be shown its picture
// again.
static bool host_event(const SDL_Event &e) {
    switch (e.type) {
        case SDL_QUIT:
            if (g_platform.exit_fn) g_platform.exit_fn(0);
            return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int scancode = (int)e.key.keysym.scancode;
            const int pressed = e.type == SDL_KEYDOWN;
            if (!platform_key_held(scancode, pressed) && !e.key.repeat) key_event(scancode, pressed);
            return false;
        }
        case SDL_WINDOWEVENT:
            platform_fit_frame(&g_platform.fit, g_platform.window);
            return window_needs_picture(e.window.event);
        case SDL_SYSWMEVENT:
            platform_keys_focus_note(&e);
            return false;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            return true;
        default:
            return false;
    }
}

void platform_pump_events() {
    // Without the event subsystem (headless runs, tests) there are no host events.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) host_event(e);
    platform_keys_refresh();
}

volatile sig_atomic_t g_platform_end_signal;

// What the guest was writing when the signal came is unfinished: its side
// files go before the exit closes its files, so that none is put in place
// half written and none is left behind.
static void check_end_signal() {
    const int sig = g_platform_end_signal;
    if (sig == 0 || !g_platform.exit_fn) return;
    platform_side_discard_all();
    g_platform.exit_fn(128 + sig);
}

static void check_limit(uint64_t now) {
    const double limit = g_platform.opts.seconds_limit;
    if (limit > 0 && now >= (uint64_t)(limit * 1000000.0) && g_platform.exit_fn) g_platform.exit_fn(0);
}

static void play_script(uint64_t now) {
    while (g_script_cursor < g_script_count && g_script_events[g_script_cursor].time_us <= now) {
        const ScriptEvent *ev = &g_script_events[g_script_cursor++];
        if (ev->type == SCRIPT_SHOT) {
            if (write_ppm(ev->file) != 0)
                ++g_shots_failed;
            else if (g_platform.opts.verbose)
                std::fprintf(stderr, "[%.2fs] screenshot %s\n", now / 1e6, platform_quoted(ev->file));
        } else {
            key_event(ev->scancode, ev->type == SCRIPT_KEY_DOWN);
        }
    }
}

// The name of frame `frame` of the record folder; false when it does not fit.
static bool record_name(char (&name)[RECORD_NAME_SIZE], const char *folder, uint64_t frame) {
    const int n = std::snprintf(name, sizeof name, "%s/frame_%06llu.ppm", folder, (unsigned long long)frame);
    return n >= 0 && n < (int)sizeof name;
}

int platform_record_name_fits(const char *folder) {
    char name[RECORD_NAME_SIZE];
    return record_name(name, folder, 0);
}

// A picture that cannot be written ends the recording: the pictures before
// it stay whole and numbered without a gap, and the failure is said once
// instead of at every frame.
static void record_frame(uint64_t now) {
    const PlatformOptions &o = g_platform.opts;
    if (!o.record_dir || g_record_stopped || (double)now < g_next_record_us) return;
    char name[RECORD_NAME_SIZE];
    const bool fits = record_name(name, o.record_dir, g_record_frame);
    ++g_record_frame;
    if (!fits || platform_write_picture(name) != 0) {
        const int error = fits ? errno : ENAMETOOLONG;
        char cause[256];
        std::fprintf(stderr,
                     "do2: could not write the picture %s/frame_%06llu.ppm: %s; the recording stops after %llu "
                     "pictures\n",
                     platform_quoted(o.record_dir), (unsigned long long)(g_record_frame - 1),
                     platform_error_said(error, cause, sizeof cause), (unsigned long long)g_record_written);
        g_record_stopped = 1;
        return;
    }
    ++g_record_written;
    const double base = g_next_record_us != 0 ? g_next_record_us : (double)now;
    g_next_record_us = base + (o.record_rate > 0 ? 1000000.0 / o.record_rate : 16666.666666666668);
}

int platform_record_failed() { return g_record_stopped; }

uint64_t platform_shots_failed() { return g_shots_failed; }

int platform_finish_outputs() {
    int missing = platform_audio_dump_finish() != 0 || g_record_stopped;
    if (g_shots_failed != 0) {
        std::fprintf(stderr, "do2: %llu screenshot%s could not be written\n", (unsigned long long)g_shots_failed,
                     g_shots_failed == 1 ? "" : "s");
        missing = 1;
    }
    // The shots whose time the run never reached were not taken: one line
    // for them all (a run stopped early may leave hundreds), naming the
    // first and the last.
    const ScriptEvent *first = nullptr, *last = nullptr;
    long long untaken = 0;
    for (int32_t i = g_script_cursor; i < g_script_count; ++i) {
        const ScriptEvent &ev = g_script_events[i];
        if (ev.type != SCRIPT_SHOT) continue;
        if (first == nullptr) first = &ev;
        last = &ev;
        ++untaken;
    }
    const double ended = platform_now_us() / 1e6;
    if (untaken == 1)
        std::fprintf(stderr, "do2: the screenshot %s at %.2fs was not taken: the run ended at %.2fs\n",
                     platform_quoted(first->file), first->time_us / 1e6, ended);
    else if (untaken > 1)
        std::fprintf(stderr,
                     "do2: the screenshots %s at %.2fs to %s at %.2fs (%lld of them) were not taken: the run ended at "
                     "%.2fs\n",
                     platform_quoted(first->file), first->time_us / 1e6, platform_quoted(last->file),
                     last->time_us / 1e6, untaken, ended);
    if (untaken > 0) missing = 1;
    // The items the scripts skipped were named as they were read, before
    // the run: the end says it again, last.
    if (platform_script_say_skipped()) missing = 1;
    return missing;
}

static void headless_audio(uint64_t now) {
    const uint64_t target = now * (uint64_t)audio_sample_rate() / 1000000u;
    while (g_audio_frames < target) {
        const uint64_t left = target - g_audio_frames;
        const int32_t n = left < (uint64_t)HEADLESS_AUDIO_CHUNK ? (int32_t)left : HEADLESS_AUDIO_CHUNK;
        audio_render(g_audio_buf, n);
        platform_audio_dump_write(g_audio_buf, n);
        g_audio_frames += (uint64_t)n;
    }
}

static void frame_step(uint64_t now) {
    const double t = (double)now;
    g_next_frame_us += POLL_FRAME_PERIOD_US;
    if (g_next_frame_us < t) g_next_frame_us = t + POLL_FRAME_PERIOD_US;  // missed frames are skipped
    record_frame(now);
    if (g_platform.opts.headless) {
        ++g_platform_stats.frames;
        return;
    }
    if (t < g_next_present_us) return;
    const uint64_t t0 = host_us();
    platform_present();
    const double d = (double)(host_us() - t0);
    const double interval = g_platform.present_interval_us;
    g_next_present_us = t + interval + (d > interval / 2 ? 2 * d : 0);
}

// Sleeps until the next thing the guest can be waiting for. Returns true when
// the poll counts as idle.
static bool idle_wait(CpuContext *c, uint32_t image_addr, uint64_t now) {
    const double t = (double)now;
    const double phase = std::fmod(t - g_grid_origin_us, POLL_FRAME_PERIOD_US);
    const double frame_start = t - phase;
    double wake = std::fmin(g_next_tick_us, frame_start + POLL_FRAME_PERIOD_US);
    if (phase < POLL_RETRACE_US) wake = std::fmin(wake, frame_start + POLL_RETRACE_US);
    if (g_script_cursor < g_script_count) wake = std::fmin(wake, (double)g_script_events[g_script_cursor].time_us);
    const bool headless = g_platform.opts.headless != 0;
    if (headless && wake <= t) wake = t + 10;
    if (wake <= t) return true;
    ++g_platform_stats.idle_waits;
    if (g_idle_log && g_platform_stats.idle_waits <= 59)
        std::fprintf(stderr, "idle at %05X: %.4f -> %.4f (tick %.4f frame %.4f) ifl=%d imr=%02X\n", image_addr,
                     t / 1e6, wake / 1e6, g_next_tick_us / 1e6, g_next_frame_us / 1e6, c->IF, g_io.pic_mask);
    if (headless) {
        g_virtual_us = (uint64_t)wake + 1;
    } else if (wake - t > POLL_MIN_SLEEP_US) {
        const uint32_t ms = (uint32_t)((wake - t - POLL_SLEEP_EARLY_US) / 1000.0);
        const uint64_t t0 = host_us();
        SDL_Delay(ms);
        g_platform.idle_sleep_ms_total += (double)(host_us() - t0) / 1000.0;
    }
    return true;
}

// The pause: the loop sleeps until a host event comes, and the unchanged
// picture is shown again only when the window asks for it. The seconds limit
// and an end signal still end the run, so the wait is cut at the limit and
// at most POLL_PAUSE_WAIT_MS long. The clocks read afresh after the pause:
// the timer's lost time is dropped and the missed frames skipped, as after
// any stall.
static void pause_wait() {
    const bool events = SDL_WasInit(SDL_INIT_EVENTS) != 0;
    while (g_paused) {
        bool show = false;
        int wait_ms = POLL_PAUSE_WAIT_MS;
        const double limit = g_platform.opts.seconds_limit;
        if (limit > 0) {
            const double left_ms = (limit * 1000000.0 - (double)platform_now_us()) / 1000.0;
            if (left_ms < wait_ms) wait_ms = left_ms > 0 ? (int)left_ms + 1 : 0;
        }
        ++g_platform_stats.pause_waits;
        SDL_Event e;
        if (g_host_time.wait_event(events ? &e : nullptr, wait_ms)) {
            show = host_event(e);
            while (g_paused && SDL_PollEvent(&e)) show = host_event(e) || show;
            platform_keys_refresh();
        }
        if (show && g_paused) platform_present();
        check_limit(platform_now_us());
        check_end_signal();
    }
}

// ---- The poll -------------------------------------------------------------------------

// A poll comes every 1024 loop passes however long a pass is, so a fixed step
// lets a loop whose passes are heavy hold the clock nearly still: 1024
// passes that each call the C library three times (a palette written to the
// DAC) took about 100 us of host time for 2 us of the clock, and a guest
// caught in such a loop kept a headless run far past its seconds limit. The
// calls the passes make stand for their work and move the clock; a loop of
// at most one call a pass keeps the plain step.
uint64_t poll_busy_step_us(uint32_t calls) {
    const uint32_t heavy = calls > POLL_BUSY_FREE_CALLS ? calls - POLL_BUSY_FREE_CALLS : 0;
    return POLL_BUSY_STEP_US + (heavy >> POLL_BUSY_CALL_SHIFT);
}

void poll(CpuContext *c, uint32_t image_addr) {
    const PlatformOptions &o = g_platform.opts;

    // 1. Pause.
    if (g_paused) pause_wait();

    // 2-3. Shield cheat and autofire.
    cheat_poll();
    if (o.autofire && g_fire_held) {
        ++g_autofire_count;
        if ((g_autofire_count & 3) == 0)
            key_ring_put(&g_scancode_queue, 0x1D);
        else if ((g_autofire_count & 3) == 2)
            key_ring_put(&g_scancode_queue, 0x9D);
    }

    // 4-7. Clock, diagnostics, time limit.
    ++g_platform_stats.polls;
    const uint64_t now = platform_now_us();
    if (o.verbose && now - g_last_verbose_us >= POLL_VERBOSE_US) {
        std::fprintf(stderr, "[poll t=%.2fs] at=%05X ifl=%d isr=%d irq0=%llu irq1=%llu IVT8=%04X:%04X\n", now / 1e6,
                     image_addr, c->IF, rt_isr_depth(), (unsigned long long)g_platform_stats.timer_irqs,
                     (unsigned long long)g_platform_stats.other_irqs, mem_rd16(0, 0x22), mem_rd16(0, 0x20));
        g_last_verbose_us = now;
    }
    check_limit(now);
    check_end_signal();
    if (g_rate_log && now / 1000000u != g_rate_second) {
        std::fprintf(stderr, "[%3llus] PIT %.1f Hz, IRQ0 delivered %llu/s, ifl=%d depth=%d lag %.1f ms\n",
                     (unsigned long long)g_rate_second, pit_ch0_hz(),
                     (unsigned long long)(g_platform_stats.timer_irqs - g_rate_irqs), c->IF, rt_isr_depth(),
                     ((double)now - g_next_tick_us) / 1000.0);
        g_rate_second = now / 1000000u;
        g_rate_irqs = g_platform_stats.timer_irqs;
    }

    // 8. Scripted events.
    play_script(now);

    // 9-12. Interrupts.
    const double t = (double)now;
    const uint64_t delivered_before = g_platform_stats.timer_irqs + g_platform_stats.other_irqs;
    bool allowed = window_open(c);
    if (g_next_tick_us + POLL_RESYNC_US < t) g_next_tick_us = t;  // lost time is dropped
    for (int n = 0; allowed && n < POLL_IRQ0_PER_POLL && !(g_io.pic_mask & 0x01) && g_next_tick_us <= t; ++n) {
        g_next_tick_us += 1000000.0 / pit_ch0_hz();  // read afresh: a handler may reprogram the PIT
        deliver(c, 0);
        allowed = window_open(c);
    }
    if (g_sb_switch < 0) g_sb_switch = std::getenv("DO2_NO_SB_IRQ") != nullptr;
    if (!g_sb_switch && io_sb_irq_pending() && allowed && !(g_io.pic_mask & 0x80)) {
        io_sb_irq_ack();
        const bool trace = std::getenv("DO2_TRACE_VOICE") != nullptr;
        if (trace)
            std::fprintf(stderr, "IRQ7 deliver: vector %04X:%04X imr=%02X at=%05X\n", mem_rd16(0, 0x3E),
                         mem_rd16(0, 0x3C), g_io.pic_mask, image_addr);
        deliver(c, 7);
        if (trace) std::fputs("IRQ7 done\n", stderr);
        allowed = window_open(c);
    }
    if (allowed && !key_ring_empty(&g_scancode_queue) && !(g_io.pic_mask & 0x02)) {
        g_io.kbd_data = key_ring_get(&g_scancode_queue);
        deliver(c, 1);
    }
    const bool delivered = g_platform_stats.timer_irqs + g_platform_stats.other_irqs != delivered_before;

    // 13-16. Frame grid, host events, voice driver, headless audio.
    if (t >= g_next_frame_us) frame_step(now);
    if (!o.headless && now - g_last_pump_us >= POLL_EVENT_PUMP_US) {
        g_last_pump_us = now;
        platform_pump_events();
    }
    ctvoice_pump();
    if (o.headless && !o.no_mix) headless_audio(now);

    // 17-19. Idle wait, or the busy step of the virtual clock.
    bool idle = false;
    if (!delivered && g_mem_writes == g_last_mem_writes) idle = idle_wait(c, image_addr, now);
    if (o.headless && !idle) g_virtual_us += poll_busy_step_us(g_guest_calls - g_last_guest_calls);
    g_last_mem_writes = g_mem_writes;
    g_last_guest_calls = g_guest_calls;
}
