#include "tests/support/host_reset.h"

#include <SDL.h>

#include "launcher/stage.h"
#include "machine/audio.h"
#include "machine/crt_shim.h"
#include "machine/crt_system.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/enhanced_music.h"
#include "machine/heap.h"
#include "machine/keyboard.h"
#include "machine/platform.h"
#include "machine/platform_file.h"
#include "machine/poll.h"
#include "machine/vga.h"
#include "runtime/call.h"
#include "runtime/insn.h"
#include "runtime/memory.h"
#include "runtime/runner.h"
#include "tests/support/guest_harness.h"
#include "tests/support/port_run_keep.h"

void host_reset() {
    platform_shutdown();
    enhanced_music_shutdown();
    audio_shutdown();
    SDL_Quit();

    // The mixer: no clip, full volumes, the chip to be reset by the first
    // mixing step, as before audio_init ever ran.
    AudioMixer &m = g_audio;
    audio_voice_free(m.current_clip);
    m.current_clip = nullptr;
    audio_voice_free(m.pending_clip.exchange(nullptr));
    m.busy.store(0);
    m.stop_request.store(0);
    m.clip_position = 0;
    m.output_rate = AUDIO_DEFAULT_RATE;
    m.chip_ready = 0;
    m.paced = 0;
    m.paced_us = 0;
    m.unheard = 0;
    m.speaker_phase = 0;
    m.voice_clips = 0;
    m.voice_frames.store(0);
    audio_set_master_volume(100);
    audio_set_music_volume(100);
    audio_set_sfx_volume(100);
    audio_set_voice_volume(100);
    audio_opl_reset();
    gh_ports_power_on();  // the speaker gate and tone the mixer reads
    g_io.trace = nullptr;

    PlatformRecord &p = g_platform;
    p.opts = PlatformOptions{};
    p.present_interval_us = PLATFORM_DEFAULT_PRESENT_US;
    p.present_ms_total = 0;
    p.idle_sleep_ms_total = 0;
    p.exit_fn = nullptr;
    g_paused = 0;
    // The callbacks the port's start-up installs.
    platform_set_key_hook(nullptr);
    crt_getch_hook = nullptr;
    crt_exec_hook = nullptr;
    dos_exit_hook = nullptr;
    g_vga.status_clock = nullptr;  // the poll's retrace clock, installed with the BIOS
    // The runtime's hooks as a fresh process has them: no call hook or call
    // log, no fault trap, no lenient mode, no poll (a harness case's
    // recording poll runs in no later case), no division log, the real
    // program registry and the poll countdown at its interval.
    rt_call_hook = nullptr;
    rt_call_log = nullptr;
    rt_trap = nullptr;
    rt_lenient_mode = 0;
    rt_poll_fn = nullptr;
    g_poll_chain = nullptr;
    rt_divide_log = nullptr;
    g_recomp_registry = g_recomp_programs;
    static const int32_t fresh_interval = rt_poll_interval;  // the first call's: a fresh process's
    rt_poll_interval = fresh_interval;
    rt_poll_countdown = rt_poll_interval;
    // The poll as a run's start leaves it: the virtual clock at 0, its
    // counts, the log switches read from the environment again, what it
    // last saw the guest do (its calls, which make the busy step), the
    // host's own clock, and no script of events.
    platform_time_init();
    platform_test_set_host_time(nullptr);
    platform_clear_script();
    g_trace = -1;  // DO2_TRACE_EXEC read afresh at the next program run
    // The guest's files that a case left open (a run that ended through its
    // exit routine) close with it, and no line of a file waits for the next.
    dos_forget_short_reads();
    crt_close_streams();
    dos_close_handles();
    platform_file_forget_reports();  // each case's files are named afresh
    ++g_program_runs;                // and what a program run says once, said afresh
    dos_forget_unread();
    // No program's header left room below the heap: a refusal names no file
    // that an earlier case's program run loaded.
    g_heap_header_file[0] = '\0';
    g_heap_header_room = 0;
    port_run_keep_forget();  // a case's kept runs are numbered from 1
    // What the data guard's last start kept for the launcher's status line
    // (its note, what it could not remove, the folders set aside): a start
    // of the port looks once, and a case's launcher shows only its own. The
    // guard's own forgets (launcher/stage.h), which its public header has
    // no need of outside a test.
    do2_guard::note_forget();
    do2_guard::left_forget();
    do2_guard::aside_forget();
}
