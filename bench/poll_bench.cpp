// Cost of the poll: an empty poll, a poll that delivers one timer interrupt,
// a headless run of a synthetic guest loop (drawing, FM writes, a timer
// handler, retrace waits) in host CPU seconds per emulated second, and a
// windowed pause in host CPU seconds per paused second. The plain
// baseline is a call through a function pointer to an empty function.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <csetjmp>
#include <ctime>

#include "machine/bios.h"
#include "machine/platform.h"
#include "machine/poll.h"
#include "machine/ports.h"
#include "machine/vga.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"

namespace {

constexpr uint16_t HANDLER_SEG = 0x2000;
constexpr uint64_t T0 = 1000000;

void minimal_handler(CpuContext *c) { bios_interrupt_return(c); }

void music_handler(CpuContext *c) {
    mem_wr16(0x5000, 0, (uint16_t)(mem_rd16(0x5000, 0) + 1));
    port_out8(0x20, 0x20);
    bios_interrupt_return(c);
}

void machine_up(uint16_t reload, FarFn timer) {
    mem_reset();
    vga_reset(&g_vga);
    far_reset();
    g_load_seg = 0x800;
    rt_isr_reset();
    g_io.pic_mask = 0;
    g_io.pit_reload[0].store(reload);
    g_platform.opts = PlatformOptions{};
    g_platform.opts.headless = 1;
    platform_test_set_clock(T0);
    platform_install();
    g_platform_stats = PlatformStats{};
    far_register_abs(HANDLER_SEG, 0x100, timer, "bench timer", 0);
    mem_wr16(0, 0x20, 0x100);
    mem_wr16(0, 0x22, HANDLER_SEG);
}

CpuContext guest() {
    CpuContext c{};
    c.SS = 0x7000;
    c.SP = 0xFFF0;
    c.CS = 0x0800;
    c.IF = 1;
    return c;
}

void empty_fn(CpuContext *, uint32_t) {}

void BM_Baseline_EmptyCall(benchmark::State &state) {
    RtPollFn volatile fn = empty_fn;
    CpuContext c = guest();
    for (auto _ : state) fn(&c, 0x1234);
}
BENCHMARK(BM_Baseline_EmptyCall);

void BM_PollDeliversNothing(benchmark::State &state) {
    machine_up(0, minimal_handler);
    CpuContext c = guest();
    for (auto _ : state) {
        platform_test_set_clock(T0 + 2000);  // between ticks, outside the retrace window
        poll(&c, 0x1234);
    }
    benchmark::DoNotOptimize(g_platform_stats.timer_irqs);
}
BENCHMARK(BM_PollDeliversNothing);

void BM_PollDeliversTimer(benchmark::State &state) {
    machine_up(0, minimal_handler);
    CpuContext c = guest();
    for (auto _ : state) {
        platform_test_set_clock((uint64_t)g_next_tick_us + 1);
        poll(&c, 0x1234);
    }
    state.counters["irq0_per_poll"] = (double)g_platform_stats.timer_irqs / (double)g_platform_stats.polls;
}
BENCHMARK(BM_PollDeliversTimer);

jmp_buf g_end;
void end_run(int) { longjmp(g_end, 1); }

// One frame of a mode 13h game: wait for the retrace, copy the picture, write
// a few FM registers, wait for the retrace to end.
void guest_frames(CpuContext *c) {
    for (uint32_t frame = 0;; ++frame) {
        while (!(port_in8(0x3DA) & 0x08)) rt_poll_point(c, 0x0100);
        for (uint16_t i = 0; i < 64000; ++i) mem_wr8(0xA000, i, (uint8_t)(i + frame));
        for (uint8_t v = 0; v < 9; ++v) {
            port_out8(0x388, (uint8_t)(0xA0 + v));
            port_out8(0x389, (uint8_t)frame);
        }
        while (port_in8(0x3DA) & 0x08) rt_poll_point(c, 0x0110);
    }
}

// Runs the guest until the one-second limit ends it; returns host CPU seconds.
double run_guest_second() {
    machine_up(8228, music_handler);  // about 145 Hz, a music tempo
    g_platform.opts.seconds_limit = 1.0;
    g_platform.exit_fn = end_run;
    platform_test_set_clock(0);
    poll_reset_clocks();
    CpuContext c = guest();
    const volatile std::clock_t start = std::clock();
    if (setjmp(g_end) == 0) guest_frames(&c);
    return (double)(std::clock() - start) / CLOCKS_PER_SEC;
}

void BM_HeadlessGuestSecond(benchmark::State &state) {
    double cpu = 0, emulated = 0;
    for (auto _ : state) {
        cpu += run_guest_second();
        emulated += (double)platform_now_us() / 1e6;
    }
    state.counters["cpu_s_per_emulated_s"] = cpu / emulated;
    state.counters["frames"] = (double)g_platform_stats.frames;
    state.counters["timer_irqs"] = (double)g_platform_stats.timer_irqs;
}
BENCHMARK(BM_HeadlessGuestSecond)->Unit(benchmark::kMillisecond);

// A windowed run held in the pause for a quarter of a second of real time,
// ended by the seconds limit, with nothing asking for the picture: host CPU
// seconds per paused second, against one core's real time.
void BM_PausedQuarterSecond(benchmark::State &state) {
    SDL_Init(SDL_INIT_EVENTS);
    double cpu = 0, real = 0;
    for (auto _ : state) {
        machine_up(0, minimal_handler);
        g_platform.opts.headless = 0;
        platform_time_init();
        g_platform.opts.seconds_limit = 0.25;
        g_platform.exit_fn = end_run;
        g_paused = 1;
        CpuContext c = guest();
        const volatile std::clock_t start = std::clock();
        if (setjmp(g_end) == 0) poll(&c, 0x1234);
        cpu += (double)(std::clock() - start) / CLOCKS_PER_SEC;
        real += (double)platform_now_us() / 1e6;
        g_paused = 0;
    }
    state.counters["cpu_s_per_paused_s"] = cpu / real;
    state.counters["presents"] = (double)g_platform_stats.frames;
    state.counters["waits"] = (double)g_platform_stats.pause_waits;
    SDL_Quit();
}
BENCHMARK(BM_PausedQuarterSecond)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace
