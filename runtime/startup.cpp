// Start-up of the port: reads the command line and the diagnostic switches,
// loads the launcher configuration, opens the launcher or starts directly,
// initialises the machine services in their order, installs the host
// callbacks and runs the game through the program runner. Every way out of
// the game comes back to one exit point here.
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/cheat.h"
#include "launcher/config.h"
#include "launcher/datadir.h"
#include "launcher/dataguard.h"
#include "launcher/frame.h"
#include "launcher/launcher.h"
#include "launcher/packs.h"
#include "machine/audio.h"
#include "machine/bios.h"
#include "machine/crt_shim.h"
#include "machine/crt_system.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/keyboard.h"
#include "machine/platform.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/vga.h"
#include "runtime/diag.h"
#include "runtime/main_options.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "runtime/runner.h"
#include "runtime/startup.h"

static jmp_buf g_exit_env;
static volatile int g_exit_code;

[[noreturn]] void on_exit_request(int code) {
    ch_dump(code);
    g_exit_code = code;
    std::longjmp(g_exit_env, 1);
}

int getch_hook(CpuContext *c) { return platform_bios_getkey(c); }

int do2_pause_key() {
    if (std::strncmp(g_current_program, "st", 2) == 0 || std::strcmp(g_current_program, "jex2b") == 0) {
        platform_toggle_pause();
        return 1;
    }
    return 0;
}

int do2_intro_skip_key() {
    if (std::strncmp(g_current_program, "pro", 3) == 0) {
        g_intro_skip_request = 1;
        return 1;
    }
    return 0;
}

int host_key(int scancode) {
    if (scancode == 19) return do2_pause_key();                       // P
    if (scancode == 41 || scancode == 44) return do2_intro_skip_key();  // Escape, Space
    return 0;
}

// What the run starts: the "--run" program and its words, else the
// dispatcher's fresh start with the device letter and, with speech, "v".
struct RunStart {
    const char *name;
    int argc;
    const char *const *argv;
};

static RunStart run_start(const MainOptions *o, const char *device, const char *speech) {
    static const char *words[3];
    if (o->run_argc > 0) return {o->run_argv[0], o->run_argc, o->run_argv};
    words[0] = "do2";
    words[1] = device;
    words[2] = speech;
    return {"do2.exe", speech ? 3 : 2, words};
}

// What --game takes, for a line about a folder that holds no game to run:
// the data folder the launcher imports `what` into, and where it is; with
// `imported`, one that holds an imported game is said to. Without a HOME to
// put it under, the line says whether HOME is not set or set empty; below a
// relative HOME, that the folder lies under the working folder. Where no
// data folder can be made for its path's length, the line before says so
// and what to do, and this one names no folder.
static void data_folder_next(char *out, size_t size, const char *what, bool imported) {
    char data[DO2_PATH_SIZE], shown[4 * DO2_PATH_SIZE + 1];
    const int place = do2_data_path(data, sizeof data);
    if (place == 0) platform_spelled(data, shown, sizeof shown);
    const char *note = do2_data_home_note();
    // A data folder whose path is too long (a path past a path's length
    // among them) or holds a name too long for its file system: said in the
    // launcher's own line, once a run, before this one.
    const bool unmade = place != -1 && do2_data_home_name_too_long();
    if (unmade && platform_file_first_report("HOME\n(a name too long)")) do2_data_say_home_name_too_long();
    if (unmade)
        std::snprintf(out, size,
                      "the launcher (started without options) imports %s into the data folder under HOME once one "
                      "can be made there, which --game then takes",
                      what);
    else if (imported && place == 0 && do2_data_ready(data))
        std::snprintf(out, size, "the launcher imported the game into the data folder %s%s, which --game takes", shown,
                      note);
    else if (place == -1)
        std::snprintf(out, size,
                      "the launcher (started without options) imports %s into the data folder under HOME (HOME is "
                      "%s), which --game then takes",
                      what, std::getenv("HOME") == nullptr ? "not set" : "empty");
    else
        std::snprintf(out, size,
                      "the launcher (started without options) imports %s into the data folder %s%s, which --game "
                      "then takes",
                      what, shown, note);
}

// A game folder that begins with "~" and holds no game: a shell expands no
// "~" inside quotes, and the port expands none, so the folder is one of
// that name. Said after the folder's own line, whose name the reader may
// have taken for the home folder's.
static const char k_taken_as_written[] = "the game folder is taken as written, its leading ~ not expanded (a shell "
                                         "expands no ~ inside quotes, but does expand \"$HOME\")";

static void say_folder_taken_as_written(const char *folder) {
    if (folder[0] == '~') std::fprintf(stderr, "do2: %s\n", k_taken_as_written);
}

// The game folder of a direct start, for the runner's hook below.
static const char *g_direct_game_folder;

// The runner's words for a direct start whose first program is in neither
// of its places, where its game folder held files: the folder holds no
// game, so the line says what --game takes and where, as an empty folder's
// line does, with its line of a leading "~" after it.
static void first_program_absent_next(char *out, size_t size) {
    static_assert(RUN_ABSENT_NEXT_MAX >= 4 * DO2_PATH_SIZE + 256 + sizeof k_taken_as_written + 1, "room for the words");
    data_folder_next(out, size, "the game", true);
    if (g_direct_game_folder[0] == '~') {
        const size_t n = std::strlen(out);
        std::snprintf(out + n, size - n, "\ndo2: %s", k_taken_as_written);
    }
}

// Says what is wrong with the game folder of a direct start, in one line;
// false when something is. A folder that is not there, is no folder, cannot
// be reached or is empty holds no program: the run does not start (the
// runner would only say again, of the first program, what the line said of
// the folder), except that an empty one is no fault when the programs'
// second place serves the program the run starts first (`first`), as the
// runner looks there too. One given with "--game" whose listing failed
// (*unlisted set) may still open its programs by name: the runner then tries.
// `given`: the folder came from "--game"; else it is the default, and
// without it there is no game to run. *installed is set when the folder is
// the game as DOS installed it or its installer set, which no program runs
// from: the line then says that the launcher imports it and where.
static bool check_game_folder(const char *folder, bool given, const RunStart *first, bool *installed,
                              bool *unlisted) {
    char why[160];
    *installed = false;
    *unlisted = false;
    const char *wrong = do2_folder_problem(folder, why, sizeof why);
    if (wrong == nullptr) {
        DIR *d = platform_folder_open(folder);
        int error = 0;
        if (d == nullptr) {
            error = errno;
        } else {
            wrong = "is empty";
            while (struct dirent *e = platform_folder_next(d, &error))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                    wrong = nullptr;
                    break;
                }
            platform_folder_close(d);
            if (wrong != nullptr && do2_run_second_place_serves(first->name, first->argc, first->argv)) return true;
        }
        // A listing that failed is no empty folder.
        if (error != 0) {
            Do2Cause said;
            std::snprintf(why, sizeof why, "cannot be read: %s", do2_error_said(std::strerror(error), error, folder,
                                                                                &said));
            wrong = why;
            *unlisted = true;
        }
    }
    const int kind = wrong == nullptr ? do2_import_source_kind(folder) : DO2_SOURCE_NONE;
    char next[4 * DO2_PATH_SIZE + 256], shown[4 * DO2_PATH_SIZE + 1];
    platform_spelled(folder, shown, sizeof shown);
    if (kind != DO2_SOURCE_NONE) {
        *installed = true;
        data_folder_next(next, sizeof next, "it", false);
        std::fprintf(stderr, "do2: the game folder %s is %s: %s\n", shown, do2_import_source_name(kind), next);
        return false;
    }
    if (wrong == nullptr) return true;
    // A folder that holds no game at all: what --game takes, and where it
    // is. A path that runs through a file (ENOTDIR) has nothing there, as
    // one that does not exist; the other causes that keep the folder from
    // being reached or read may pass, and the folder be the game's.
    char through_file[64];
    std::snprintf(through_file, sizeof through_file, "cannot be reached: %s", std::strerror(ENOTDIR));
    const bool no_game = *unlisted == false &&
                         (std::strncmp(wrong, "cannot be ", 10) != 0 || std::strcmp(wrong, through_file) == 0);
    data_folder_next(next, sizeof next, "the game", true);
    if (given)
        std::fprintf(stderr, "do2: the game folder %s %s%s%s\n", shown, wrong, no_game ? "; " : "",
                     no_game ? next : "");
    else
        std::fprintf(stderr, "do2: no game folder: give the folder of the game's files with --game DIR (%s %s); %s\n",
                     shown, wrong, next);
    say_folder_taken_as_written(folder);
    return false;
}

// The "--record" folder gets a picture every frame: one that is none, or
// that takes no file, is named before the run instead of at every frame.
static bool check_record_folder(const char *folder) {
    char why[160];
    const char *wrong = do2_folder_problem(folder, why, sizeof why);
    if (wrong == nullptr) {
        errno = 0;
        if (!platform_folder_writable(folder)) {
            const int error = errno;
            Do2Cause said;
            if (error != 0)
                std::snprintf(why, sizeof why, "cannot be written: %s",
                              do2_error_said(platform_file_cause(error), error, folder, &said));
            else
                std::snprintf(why, sizeof why, "cannot be written");
            wrong = why;
        }
    }
    if (wrong == nullptr && !platform_record_name_fits(folder)) wrong = "is too long for its pictures' names";
    if (wrong == nullptr) return true;
    char shown[4 * DO2_PATH_SIZE + 1];
    std::fprintf(stderr, "do2: the record folder %s %s\n", platform_spelled(folder, shown, sizeof shown), wrong);
    return false;
}

// Puts the "--game" folder into the configuration's game folder for the
// launcher; false, with a line, when it is longer than the field holds: it
// is never cut to another folder's name.
static bool take_game_option(LauncherConfig *config, const char *game) {
    if (game == nullptr) return true;
    if (std::strlen(game) >= sizeof config->game_dir) {
        static char shown[4 * DOS_PATH_MAX + 1];
        std::fprintf(stderr, "do2: the game folder %s is too long for the launcher (at most %d bytes)\n",
                     platform_spelled(game, shown, sizeof shown), (int)sizeof config->game_dir - 1);
        return false;
    }
    std::snprintf(config->game_dir, sizeof config->game_dir, "%s", game);
    return true;
}

// Standard input, output and error as the port needs them. A descriptor 0-2
// that the caller left closed gets /dev/null, so that no file the port opens
// later (the audio dump, a side file) takes its number and receives the
// messages meant for the stream. A message that cannot be written to a pipe
// whose reader went away is dropped (SIGPIPE ignored, as SIGXFSZ is), and
// the run goes on to save its files.
static void keep_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

// ---- Signals that end a run ------------------------------------------------------

// A run that a signal asked to end and that has not ended this long after
// ends at once: the main thread may be held in a host call that does not
// come back by itself (a write to a pipe nobody reads), and the poll that
// would take the signal never comes.
constexpr long END_SIGNAL_GRACE_NS = 1000000000L;

static pthread_t g_main_thread;
// 1 while a game runs: its poll takes a signal; else (before the run, in
// the launcher, while a picture or the settings are written) a signal ends
// the process at once, its side files and probe removed.
static volatile sig_atomic_t g_signals_to_poll;
// Wakes the watcher: one byte a signal. The write end never blocks.
static int g_signal_pipe[2] = {-1, -1};
static pid_t g_watcher_pid;  // the process whose watcher reads the pipe (a fork has none)
// Counted up when a run ends: a watcher woken for it then lets it be.
static std::atomic<unsigned> g_run_generation;

// Ends the process from a signal handler on the main thread, where the side
// files' table holds still: what was being written is dropped, as the poll
// drops it, and the status is the poll's.
[[noreturn]] static void end_now(int sig) {
    platform_side_abandon();
    _exit(128 + sig);
}

// The first signal asks the next poll to end the run, and wakes the watcher
// in case no poll comes. A second one, or the watcher's, ends the process at
// once, on the main thread.
static void on_end_signal(int sig) {
    if (!g_signals_to_poll) {
        // No poll comes to take it: the main thread ends the process now.
        if (!pthread_equal(pthread_self(), g_main_thread))
            pthread_kill(g_main_thread, sig);
        else
            end_now(sig);
        return;
    }
    const int first = g_platform_end_signal;
    if (first == 0) {
        g_platform_end_signal = sig;
        const int saved = errno;
        const char byte = (char)g_run_generation.load();
        if (g_signal_pipe[1] >= 0 && write(g_signal_pipe[1], &byte, 1) < 0) {
            // a full pipe has a wake-up in it already
        }
        errno = saved;
        return;
    }
    if (!pthread_equal(pthread_self(), g_main_thread)) {
        pthread_kill(g_main_thread, sig);
        return;
    }
    end_now(first);
}

// Waits for a signal's byte, then gives the run its grace; a run still
// going after it (the same run: its generation unchanged) gets the signal
// again on its main thread.
static void *end_watcher(void *) {
    for (;;) {
        char byte;
        const ssize_t n = read(g_signal_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        struct timespec left = {END_SIGNAL_GRACE_NS / 1000000000L, END_SIGNAL_GRACE_NS % 1000000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        const int sig = g_platform_end_signal;
        if (sig != 0 && (char)g_run_generation.load() == byte) pthread_kill(g_main_thread, sig);
    }
}

// The watcher thread of this process, made once (a forked child makes its
// own). It takes no signal itself.
static void start_end_watcher() {
    if (g_watcher_pid == getpid()) return;
    if (g_signal_pipe[0] >= 0) {
        close(g_signal_pipe[0]);
        close(g_signal_pipe[1]);
        g_signal_pipe[0] = g_signal_pipe[1] = -1;
    }
    // Without its pipe or thread a run held in a host call that does not
    // come back ends on a signal only when the call does: said once.
    static bool said;
    int fds[2];
    if (pipe(fds) != 0) {
        if (!said)
            std::fprintf(stderr, "do2: the signal watcher cannot start: no descriptor for its pipe: %s\n",
                         std::strerror(errno));
        said = true;
        return;
    }
    for (int fd : fds) fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    g_signal_pipe[0] = fds[0];
    g_signal_pipe[1] = fds[1];
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &was);
    pthread_t watcher;
    const int made = pthread_create(&watcher, nullptr, end_watcher, nullptr);
    if (made == 0) {
        pthread_detach(watcher);
        g_watcher_pid = getpid();
    } else if (!said) {
        std::fprintf(stderr, "do2: the signal watcher cannot start: %s\n", std::strerror(made));
        said = true;
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

// An interrupt key, a kill, a closed terminal or a quit key ends the process
// with the exit status 128 + the signal's number, from the start of main on.
// Before and after a game run it ends at once: a picture, the settings or a
// probe being written is removed, never put in place. In a run it ends the
// run at the next poll, as a closed window does: a write in progress
// finishes or is dropped, never put in place half written, and no side file
// stays behind. When no poll comes within the grace (the game held in a host
// call), the run ends at once with the same status, its side files removed.
// A signal the port was started with ignored (nohup, a background job) stays
// ignored.
static const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static struct sigaction g_signals_before[sizeof kEndSignals / sizeof kEndSignals[0]];

static void end_process_on_signals() {
    g_signals_to_poll = 0;
    g_platform_end_signal = 0;
    g_main_thread = pthread_self();
    start_end_watcher();
    for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i) {
        struct sigaction &was = g_signals_before[i];
        if (sigaction(kEndSignals[i], nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        struct sigaction now = {};
        now.sa_handler = on_end_signal;
        sigemptyset(&now.sa_mask);
        now.sa_flags = SA_RESTART;
        sigaction(kEndSignals[i], &now, nullptr);
    }
}

// The game run begins: its poll takes the signals.
static void end_runs_on_signals() {
    g_platform_end_signal = 0;
    g_signals_to_poll = 1;
}

// The run is over: a watcher woken for it lets the process be, and a signal
// ends the process at once again.
static void end_signals_done() {
    g_run_generation.fetch_add(1);
    g_signals_to_poll = 0;
    // One that came after the run's last poll ends the process now.
    const int late = g_platform_end_signal;
    if (late != 0 && g_exit_code != 128 + late) end_now(late);
}

// main returns: the signals get back what they had before it.
static void end_signals_restore() {
    for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i)
        sigaction(kEndSignals[i], &g_signals_before[i], nullptr);
}

static int main_run(int argc, char **argv);

int do2_main(int argc, char **argv) {
    keep_standard_streams();
    // A file-size limit then fails the write that crosses it instead of
    // killing the process: the side file is dropped and named, and the file
    // it was to replace stays as it was.
    std::signal(SIGXFSZ, SIG_IGN);
    end_process_on_signals();
    const int status = main_run(argc, argv);
    end_signals_restore();
    // The runner's hint for the first program is this start's: a later
    // run of the runner in the process (a test's) goes without it.
    g_run_first_absent_next = nullptr;
    return status;
}

static int main_run(int argc, char **argv) {
    static MainOptions opt;
    int parsed = main_parse_args(argc, argv, &opt);
    if (parsed == MAIN_ARGS_HELP) {
        main_print_help(stderr, argv[0]);
        return 0;
    }
    if (parsed == MAIN_ARGS_BAD_VALUE) {
        std::fprintf(stderr, "do2: %s\n", opt.bad_value);
        return 1;
    }
    if (parsed == MAIN_ARGS_BAD) {
        char shown[4 * DO2_PATH_SIZE + 1];
        std::fprintf(stderr, "do2: unknown option %s\n", platform_spelled(opt.bad_word, shown, sizeof shown));
        main_print_help(stderr, argv[0]);
        return 1;
    }

    diag_init_from_env();
    // Measurements of the emulation alone switch the headless mixing off.
    opt.platform.no_mix = std::getenv("DO2_NO_MIX") != nullptr;
    // A headless run writes the mixed output it makes to this WAV file.
    opt.platform.audio_dump_path = std::getenv("DO2_AUDIO_DUMP");

    static LauncherConfig config;
    launcher_config_use("vedadoror2.ini", "VedAdoror2");
    launcher_config_load(&config);
    // What a stopped import left beside the data folder is mended before the
    // launcher first looks at the folder (a direct start on the data folder
    // mends it when it takes the folder's lock, below).
    if (!main_direct_start(&opt)) do2_data_repair_at_start();
    // A direct start says too, in the launcher's line, that no data folder
    // can be named under its HOME (once: a line about the data folder says
    // it first where one follows).
    else if (do2_data_home_name_too_long() && platform_file_first_report("HOME\n(a name too long)"))
        do2_data_say_home_name_too_long();

    // The launcher and its picture take "--game" into the configuration.
    if ((opt.launcher_shot || !main_direct_start(&opt)) && !take_game_option(&config, opt.game)) return 1;
    if (opt.launcher_shot) {
        if (do2_launcher_snapshot(opt.launcher_shot, &config) == 0) return 0;
        const int cause = errno;
        char shown[4 * DO2_PATH_SIZE + 1];
        Do2Cause said;
        std::fprintf(stderr, "do2: could not write the launcher picture to %s: %s\n",
                     platform_spelled(opt.launcher_shot, shown, sizeof shown),
                     do2_error_said(platform_file_cause(cause), cause, opt.launcher_shot, &said));
        return 1;
    }
    // A window with nothing to show it would wait unseen for ever. A direct
    // start says what its folders lack too, as the user needs that next.
    PlatformLine no_display = {};
    if (!opt.platform.headless && !platform_display_found(&no_display)) {
        std::fputs(platform_line_text(&no_display), stderr);
        platform_line_free(&no_display);
        if (main_direct_start(&opt)) {
            bool installed = false, unlisted = false;
            const RunStart first = run_start(&opt, opt.sound, opt.voice ? "v" : nullptr);
            check_game_folder(opt.game ? opt.game : "work/extracted", opt.game != nullptr, &first, &installed,
                              &unlisted);
            if (opt.platform.record_dir) check_record_folder(opt.platform.record_dir);
        }
        return 1;
    }
    platform_line_free(&no_display);

    // One byte more than the DOS layer takes: a folder too long for it stays
    // too long here, and is refused below rather than cut to another name.
    static char game_folder[DOS_PATH_MAX + 1];
    const char *device = opt.sound;
    const char *speech = opt.voice ? "v" : nullptr;
    if (!main_direct_start(&opt)) {
        char replaced[256];
        if (main_launcher_replaced_line(&opt, replaced, sizeof replaced)) std::fprintf(stderr, "%s\n", replaced);
        const int launched = do2_launcher_run(&config);
        if (launched == LAUNCHER_NO_DISPLAY) {
            std::fputs(PLATFORM_NO_DISPLAY, stderr);
            return 1;
        }
        if (launched != 1) return 0;
        // A game running from the data folder holds its lock, so that no
        // import replaces the folder under it.
        if (do2_data_lock_game(config.game_dir) != 0) return 1;
        MainLaunch launch;
        main_launch_settings(&config, &launch, &opt.platform);
        // The songs copied before a failure stay replaced; the game starts
        // with the songs the folder holds.
        Do2FileError failed;
        if (do2_select_music(launch.game_dir, launch.pack, &failed) != 0) {
            char shown[4 * DO2_PATH_SIZE + 1];
            Do2Cause said;
            std::fprintf(stderr, "do2: could not switch the music pack: %s: %s\n",
                         platform_spelled(failed.path, shown, sizeof shown),
                         do2_error_said(failed.cause, failed.number, failed.path, &said));
        }
        device = launch.device;
        speech = launch.speech;
        do2_skip_intro = launch.skip_intro;
        do2_stage_fade = launch.stage_fade;
        cheat_set_infinite_shield(launch.infinite_shields);
        audio_set_master_volume(launch.volume_master);
        audio_set_music_volume(launch.volume_music);
        audio_set_sfx_volume(launch.volume_effects);
        audio_set_voice_volume(launch.volume_voice);
        std::snprintf(game_folder, sizeof game_folder, "%s", launch.game_dir);
    } else {
        do2_skip_intro = opt.skip_intro;
        do2_stage_fade = opt.stage_fade;
        std::snprintf(game_folder, sizeof game_folder, "%s", opt.game ? opt.game : "work/extracted");
        if (do2_data_lock_game(game_folder) != 0) return 1;
        bool installed = false;
        bool unlisted = false;
        const RunStart first = run_start(&opt, device, speech);
        // The folder as it was given: the copy is cut where a folder too long
        // for the DOS layer ends, which is refused below.
        if (!check_game_folder(opt.game ? opt.game : game_folder, opt.game != nullptr, &first, &installed,
                               &unlisted) &&
            (opt.game == nullptr || !unlisted))
            return 1;
        if (opt.platform.record_dir && !check_record_folder(opt.platform.record_dir)) return 1;
        g_direct_game_folder = opt.game ? opt.game : game_folder;
    }
    // A launcher start runs the data folder, whose line keeps the runner's hint.
    g_run_first_absent_next = main_direct_start(&opt) ? first_program_absent_next : nullptr;

    if (dos_init(game_folder) != 0) {
        static char shown[4 * DO2_PATH_SIZE + 1];
        std::fprintf(stderr, "do2: the game folder %s is too long (at most %d bytes)\n",
                     platform_spelled(opt.game ? opt.game : game_folder, shown, sizeof shown), DOS_PATH_MAX - 1);
        return 1;
    }
    mem_reset();
    vga_reset(&g_vga);
    // The platform names what did not start, in its one line.
    if (platform_init(&opt.platform) != 0) return 1;
    // The sound library's own lines are the verbose run's only.
    if (!opt.platform.headless && !opt.platform.verbose) audio_quiet_sound_library();
    // A driver name that SDL does not have is no missing sound card: the
    // line says which variable to mend.
    if (audio_init(44100, !opt.platform.headless) != 0 && !opt.platform.headless) {
        PlatformLine audio_line = {};
        if (audio_driver_unknown(&audio_line))
            std::fputs(platform_line_text(&audio_line), stderr);
        else
            std::fputs("do2: no audio output device; the game runs silently\n", stderr);
        platform_line_free(&audio_line);
    }
    platform_install();

    platform_set_exit(on_exit_request);
    dos_exit_hook = on_exit_request;
    crt_getch_hook = getch_hook;
    platform_set_key_hook(host_key);
    end_runs_on_signals();

    if (setjmp(g_exit_env) == 0) {
        const RunStart run = run_start(&opt, device, speech);
        const int result = do2_run_program(run.name, run.argc, run.argv);
        g_exit_code = result;
        ch_dump(result);
    }

    // Files the last program left open are closed as its exit would.
    crt_close_streams();
    dos_close_handles();
    if (opt.platform.verbose) {
        PlatformStats s = platform_stats();
        std::fprintf(stderr, "exit %d: %llu frames, %llu timer IRQs, %llu keyboard IRQs\n", (int)g_exit_code,
                     (unsigned long long)s.frames, (unsigned long long)s.timer_irqs,
                     (unsigned long long)s.other_irqs);
        AudioStats a = audio_stats();
        std::fprintf(stderr, "audio: %u opl writes, %u voice clips, %u voice frames\n", a.opl_writes,
                     a.voice_clips, a.voice_frames);
    }
    end_signals_done();
    // A picture, shot or dump that was asked for and not made was named; the
    // run did not do what it was asked.
    if (platform_finish_outputs() != 0 && (g_exit_code & 0xFF) == 0) g_exit_code = 1;
    platform_shutdown();
    audio_shutdown();
    return g_exit_code & 0xFF;
}
