#include "runtime/main_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/datadir.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "runtime/dispatcher.h"
#include "runtime/program_tables.h"
#include "runtime/runner.h"

static void set_defaults(MainOptions *o) {
    std::memset(o, 0, sizeof *o);
    o->sound = "A";
    o->voice = 1;
    o->stage_fade = 1;
    o->platform.scale = 3;
    o->platform.aspect_4_3 = 1;
}

// Refuses the value `word` of `option`, with the line that says why.
static int bad_value(MainOptions *o, const char *option, const char *word, const char *why) {
    o->bad_word = word;
    char shown[61];
    std::snprintf(o->bad_value, sizeof o->bad_value, "bad %s '%s': %s", option,
                  platform_spelled(word, shown, sizeof shown), why);
    return MAIN_ARGS_BAD_VALUE;
}

// "--seconds": a number of seconds, 0 for no limit. Text that is no number
// (which atof reads as 0) and negative values would mean no limit as well,
// so a run meant to end never would; a value past what the microsecond clock
// holds would end the run at once through a broken conversion.
static int read_seconds(MainOptions *o, const char *word) {
    double v = 0;
    // "nan" reads as a number to strtod, and is none.
    if (!platform_read_number(word, &v) || std::isnan(v))
        return bad_value(o, "--seconds", word, "not a number of seconds");
    if (v < 0) return bad_value(o, "--seconds", word, "below 0 (0 runs without a limit)");
    if (!std::isfinite(v) || v > SCRIPT_MAX_SECONDS) {
        char why[64];
        std::snprintf(why, sizeof why, "at most %.0f seconds", SCRIPT_MAX_SECONDS);
        return bad_value(o, "--seconds", word, why);
    }
    o->platform.seconds_limit = v;
    return MAIN_ARGS_OK;
}

// "--scale": a whole number of window pixels per picture pixel. Text that is
// no number, 0 and negative values would silently give the default, and a
// huge one a window size past what an int holds.
static int read_scale(MainOptions *o, const char *word) {
    double v = 0;
    if (!platform_read_number(word, &v) || v != std::floor(v) || v < 1 || v > MAIN_MAX_SCALE) {
        char why[64];
        std::snprintf(why, sizeof why, "a whole number from 1 to %d", MAIN_MAX_SCALE);
        return bad_value(o, "--scale", word, why);
    }
    o->platform.scale = (int32_t)v;
    return MAIN_ARGS_OK;
}

// A folder or file name: an empty one would name the root folder ("/" +
// the frame file names of "--record") or nothing at all.
static int read_name(MainOptions *o, const char *option, const char *word, const char **out, const char *what) {
    if (word[0] == 0) return bad_value(o, option, word, what);
    *out = word;
    return MAIN_ARGS_OK;
}

// "--sound": one letter the dispatcher knows. Any other (an empty text
// included) would end the game at its first request with a usage line and
// status 0 before anything is shown; the dispatcher reads only the first
// character, so a longer word would be taken for its first letter.
static int read_sound(MainOptions *o, const char *word) {
    if (std::strlen(word) != 1 || do2_device_code(word) < 0)
        return bad_value(o, "--sound", word, "not a device letter (A, I, M, S or L)");
    o->sound = word;
    return MAIN_ARGS_OK;
}

// "--run PROG ARGS..": the program and the words it gets. A word that
// begins with "--" is an option of the port's put in the wrong place (it
// would reach the program, and the port would run without it); a name or
// argument longer than the program start holds, or more arguments than it
// takes, would reach the program cut.
static int read_run(MainOptions *o, int count, char **words) {
    for (int i = 0; i < count; ++i) {
        const char *w = words[i];
        if (std::strncmp(w, "--", 2) == 0) {
            o->bad_word = w;
            char shown[61];
            std::snprintf(o->bad_value, sizeof o->bad_value,
                          "%s after --run: options go before --run; the words after PROG go to the program",
                          platform_spelled(w, shown, sizeof shown));
            return MAIN_ARGS_BAD_VALUE;
        }
        const size_t most = i == 0 ? RUN_NAME_MAX - 1 : RUN_ARG_MAX - 1;
        if (std::strlen(w) > most) {
            char why[64];
            std::snprintf(why, sizeof why, "longer than %d characters", (int)most);
            return bad_value(o, i == 0 ? "--run program" : "--run argument", w, why);
        }
    }
    // A program the game does not have would end the run at its start with
    // no word of what there is to run. The line quotes the word as typed:
    // the name the program start reads from it may be empty ("st1/..").
    char norm[RUN_NORM_MAX];
    do2_normalize_name(words[0], norm);
    if (std::strcmp(norm, "do2") != 0 && do2_module_find(norm) == nullptr) {
        o->bad_word = words[0];
        char shown[61];
        int n = std::snprintf(o->bad_value, sizeof o->bad_value, "no program '%s': --run takes do2",
                              platform_spelled(words[0], shown, sizeof shown));
        for (const ModuleInfo *m = g_do2_modules; m->name != nullptr && n > 0 && (size_t)n < sizeof o->bad_value;
             ++m)
            n += std::snprintf(o->bad_value + n, sizeof o->bad_value - (size_t)n, ", %s", m->name);
        return MAIN_ARGS_BAD_VALUE;
    }
    if (count > RUN_ARGS) {
        o->bad_word = words[RUN_ARGS];
        char shown[61];
        std::snprintf(o->bad_value, sizeof o->bad_value, "--run %s: at most %d words after the program",
                      platform_spelled(words[0], shown, sizeof shown), RUN_ARGS - 1);
        return MAIN_ARGS_BAD_VALUE;
    }
    o->run_argc = count;
    o->run_argv = words;
    return MAIN_ARGS_OK;
}

// The options that take the next word, with what they take and the form the
// help gives them.
struct ValueOption {
    const char *name;
    const char *what;
    const char *form;
};

static const ValueOption k_value_options[] = {
    {"--game", "a folder", "--game DIR"},
    {"--launcher-shot", "a file name", "--launcher-shot F"},
    {"--sound", "a device letter", "--sound X"},
    {"--run", "a program", "--run PROG ARGS.."},
    {"--scale", "a number", "--scale N"},
    {"--seconds", "a number", "--seconds S"},
    {"--shots", "a script", "--shots T:file.ppm,..."},
    {"--keys", "a script", "--keys T:KEY,..."},
    {"--record", "a folder", "--record DIR"},
};

// Whether `word`, the last word, is an option that takes a value; it then
// gets the line that says what the option needs.
static bool missing_value(MainOptions *o, const char *word) {
    for (const ValueOption &v : k_value_options)
        if (std::strcmp(word, v.name) == 0) {
            o->bad_word = word;
            std::snprintf(o->bad_value, sizeof o->bad_value, "%s needs %s: %s", v.name, v.what, v.form);
            return true;
        }
    return false;
}

// The options that take no value, and what each sets (--help, which ends
// the reading, sets nothing). The reading and the line of one written with
// "=" both take them from here, so that no flag is known to one alone.
struct FlagOption {
    const char *name;
    void (*set)(MainOptions *o);
};

static const FlagOption k_flag_options[] = {
    {"--help", nullptr},
    {"--no-launcher", [](MainOptions *o) { o->no_launcher = 1; }},
    {"--no-voice", [](MainOptions *o) { o->voice = 0; }},
    {"--skip-intro", [](MainOptions *o) { o->skip_intro = 1; }},
    {"--no-stage-fade", [](MainOptions *o) { o->stage_fade = 0; }},
    {"--fullscreen", [](MainOptions *o) { o->platform.fullscreen = 1; }},
    {"--verbose", [](MainOptions *o) { o->platform.verbose = 1; }},
    {"--headless", [](MainOptions *o) { o->platform.headless = 1; }},
};

// Sets what the flag `word` stands for; whether it is one.
static bool set_flag(MainOptions *o, const char *word) {
    for (const FlagOption &f : k_flag_options)
        if (f.set != nullptr && std::strcmp(word, f.name) == 0) {
            f.set(o);
            return true;
        }
    return false;
}

// Whether `word` is an option the port knows written with "=" and a value
// ("--scale=2", "--fullscreen=1"); it then gets the line that says how the
// option is written.
static bool joined_value(MainOptions *o, const char *word) {
    const char *eq = std::strchr(word, '=');
    if (std::strncmp(word, "--", 2) != 0 || eq == nullptr) return false;
    const size_t length = (size_t)(eq - word);
    auto named = [word, length](const char *name) {
        return std::strlen(name) == length && std::strncmp(word, name, length) == 0;
    };
    char word_shown[61], value_shown[61];
    platform_spelled(word, word_shown, sizeof word_shown);
    for (const ValueOption &v : k_value_options)
        if (named(v.name)) {
            o->bad_word = word;
            if (eq[1] == '\0')
                std::snprintf(o->bad_value, sizeof o->bad_value, "%s: the value is the next word: %s", word_shown,
                              v.form);
            else
                std::snprintf(o->bad_value, sizeof o->bad_value, "%s: the value is the next word: %s %s", word_shown,
                              v.name, platform_spelled(eq + 1, value_shown, sizeof value_shown));
            return true;
        }
    for (const FlagOption &f : k_flag_options)
        if (named(f.name)) {
            o->bad_word = word;
            std::snprintf(o->bad_value, sizeof o->bad_value, "%s: %s takes no value", word_shown, f.name);
            return true;
        }
    return false;
}

// The options of a direct start whose settings a launch takes from the
// launcher instead, in the order of the help; bit i of launcher_replaces
// stands for row i.
static const char *const k_launcher_replaces[] = {"--sound", "--skip-intro", "--no-stage-fade", "--no-voice",
                                                  "--scale", "--fullscreen"};

int main_parse_args(int argc, char **argv, MainOptions *o) {
    set_defaults(o);
    for (int i = 1; i < argc; ++i) {
        const char *w = argv[i];
        auto is = [w](const char *name) { return std::strcmp(w, name) == 0; };
        if (is("--help") || is("-h")) return MAIN_ARGS_HELP;
        if (i + 1 == argc && missing_value(o, w)) return MAIN_ARGS_BAD_VALUE;
        for (size_t r = 0; r < sizeof k_launcher_replaces / sizeof k_launcher_replaces[0]; ++r)
            if (is(k_launcher_replaces[r])) o->launcher_replaces |= 1u << r;
        if (set_flag(o, w)) continue;
        if (is("--run")) {
            return read_run(o, argc - (i + 1), argv + i + 1);
        } else if (is("--game")) {
            if (read_name(o, w, argv[++i], &o->game, "an empty folder name")) return MAIN_ARGS_BAD_VALUE;
        } else if (is("--launcher-shot")) {
            if (read_name(o, w, argv[++i], &o->launcher_shot, "an empty file name")) return MAIN_ARGS_BAD_VALUE;
        } else if (is("--sound")) {
            if (read_sound(o, argv[++i])) return MAIN_ARGS_BAD_VALUE;
        } else if (is("--scale")) {
            if (read_scale(o, argv[++i])) return MAIN_ARGS_BAD_VALUE;
        } else if (is("--seconds")) {
            if (read_seconds(o, argv[++i])) return MAIN_ARGS_BAD_VALUE;
        } else if (is("--shots")) {
            o->platform.shot_script = argv[++i];
        } else if (is("--keys")) {
            o->platform.key_script = argv[++i];
        } else if (is("--record")) {
            if (read_name(o, w, argv[++i], &o->platform.record_dir, "an empty folder name"))
                return MAIN_ARGS_BAD_VALUE;
        } else if (joined_value(o, w)) {
            return MAIN_ARGS_BAD_VALUE;
        } else {
            o->bad_word = w;
            return MAIN_ARGS_BAD;
        }
    }
    return MAIN_ARGS_OK;
}

int main_direct_start(const MainOptions *o) {
    return o->no_launcher || o->platform.headless || o->platform.shot_script || o->platform.key_script ||
           o->platform.record_dir || o->run_argc > 0;
}

bool main_launcher_replaced_line(const MainOptions *o, char *out, size_t size) {
    out[0] = 0;
    if (o->launcher_replaces == 0) return false;
    size_t n = (size_t)std::snprintf(out, size, "do2:");
    const size_t rows = sizeof k_launcher_replaces / sizeof k_launcher_replaces[0];
    int given = 0;
    for (size_t r = 0; r < rows; ++r)
        if (o->launcher_replaces & (1u << r)) {
            n += (size_t)std::snprintf(out + n, n < size ? size - n : 0, "%s %s", given ? "," : "",
                                       k_launcher_replaces[r]);
            ++given;
        }
    std::snprintf(out + n, n < size ? size - n : 0, " %s to a direct start (--no-launcher); the launcher's settings are used",
                  given > 1 ? "apply" : "applies");
    return true;
}

// The data folder as it is for this user: HOME's value, each byte that
// does not print spelled, and the folder below it; "HOME/..." where HOME is
// not set or empty, with a note saying which, as a direct start does. A
// HOME longer than a path holds is shown cut, with "..."; a relative one is
// said to put the folder under the working folder.
static void help_data_folder(char *out, size_t size) {
    const char *home = std::getenv("HOME");
    char spelled[4 * DO2_PATH_SIZE + 4];
    const char *note;
    if (home == nullptr || home[0] == '\0') {
        std::snprintf(spelled, sizeof spelled, "HOME");
        note = home == nullptr ? " (HOME is not set)" : " (HOME is empty)";
    } else {
        platform_spelled_within(home, std::strlen(home), DO2_PATH_SIZE, spelled, sizeof spelled);
        note = do2_data_home_note();
    }
    // The note stands on a line of its own, in the column of the
    // descriptions (it begins with a blank).
    std::snprintf(out, size, "%s/%s%s%s", spelled, DO2_DATA_BELOW_HOME, note[0] ? "\n                   " : "", note);
}

void main_print_help(FILE *out, const char *argv0) {
    char kinds[96];
    platform_fault_kind_list(kinds, sizeof kinds);
    char data[4 * DO2_PATH_SIZE + 160];
    help_data_folder(data, sizeof data);
    // The name the port was started by, as the shell gave it.
    char name[4 * 256 + 1];
    platform_spelled(argv0 != nullptr ? argv0 : "vedadoror2", name, sizeof name);
    std::fprintf(out,
                 "Jex Mivane II: Ostravel - native port\n"
                 "\n"
                 "Usage: %s [options]\n"
                 "  (no options)      open the launcher\n"
                 "  --no-launcher     start the game directly with the options below\n"
                 "  --game DIR        game files: the folder the launcher imported the game into,\n"
                 "                    %s\n"
                 "                    (DIR is taken as written: a leading ~ is not expanded);\n"
                 "                    default: the launcher's setting when the launcher opens;\n"
                 "                    work/extracted when the game starts directly, with one of\n"
                 "                    --no-launcher, --headless, --run, --shots, --keys, --record\n"
                 "  --launcher-shot F render the launcher into the PPM file F (as named) and exit\n"
                 "  --sound X         music: A AdLib/Sound Blaster FM (default), I PC speaker,\n"
                 "                    M or S MIDI on an MPU-401 (not emulated), L as JM.REF holds\n"
                 "  --skip-intro      start at the title screen (Esc/Space also skips the intro)\n"
                 "  --no-stage-fade   hard cut when a stage ends, as the original on a fast PC\n"
                 "  --no-voice        no Sound Blaster speech (as the shipped DEDO.BAT: \"do2 A\")\n"
                 "  --run PROG ARGS.. start at a program instead of DO2.EXE, e.g.\n"
                 "                    --run st1 a v V      (stage 1)\n"
                 "                    --run do2 a v N      (title screen route)\n"
                 "  --scale N         window scale, a whole number from 1 to %d (default 3)\n"
                 "  --fullscreen\n"
                 "  --verbose\n"
                 "  --headless --seconds S --shots T:file.ppm,... --keys T:KEY,... --record DIR\n"
                 "                    --headless: no window, no sound device, a virtual clock;\n"
                 "                    --seconds: end after S seconds (0: no limit); --shots: a\n"
                 "                    PPM picture at T seconds into each file; --keys: items\n"
                 "                    T:KEY or T:KEY~HOLD (T, HOLD in seconds; HOLD 0.12 when\n"
                 "                    left out), KEY one of ENTER SPACE ESC UP DOWN LEFT RIGHT\n"
                 "                    CTRL ALT SHIFT FIRE (D) BOMB (C), A-Z, 0-9; --record: about\n"
                 "                    60 pictures a second into the folder DIR\n"
                 "\n"
                 "Environment: DO2_NO_MIX=1 (a headless run mixes no audio),\n"
                 "  DO2_AUDIO_DUMP=F.wav (a headless run writes what it mixes to F.wav),\n"
                 "  DO2_TRACE_SOUND=1 (sound port writes to standard error),\n"
                 "  DO2_FAULT=kind:nth:times:cause (a test's failing disk: calls nth to\n"
                 "  nth+times-1 of the kind fail with the cause, an errno name such as EIO;\n"
                 "  times -1: every one from nth on; kind one of\n"
                 "  %s)\n"
                 "Debug environment: DO2_TRACE_EXEC=1, DO2_CALLHIST=1\n",
                 name, data, MAIN_MAX_SCALE, kinds);
}

void main_launch_settings(const LauncherConfig *config, MainLaunch *out, PlatformOptions *p) {
    out->pack = config->music_device & 3;
    out->device = main_dev[config->music_device & 3];
    out->speech = config->voice ? "v" : nullptr;
    out->skip_intro = config->skip_intro;
    out->stage_fade = config->stage_fade;
    out->infinite_shields = config->infinite_shields;
    // The launcher has no control for the effects, which are the PC
    // speaker's sound: the music volume governs them too.
    out->volume_master = config->volume_master;
    out->volume_music = config->volume_music;
    out->volume_effects = config->volume_music;
    out->volume_voice = config->volume_voice;
    out->game_dir = config->game_dir;
    p->scale = config->scale;
    p->fullscreen = config->fullscreen;
    p->aspect_4_3 = config->aspect_4_3;
    p->autofire = config->autofire;
}
