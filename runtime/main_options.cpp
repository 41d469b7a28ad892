#include "runtime/main_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static void set_defaults(MainOptions *o) {
    std::memset(o, 0, sizeof *o);
    o->sound = "A";
    o->voice = 1;
    o->stage_fade = 1;
    o->platform.scale = 3;
    o->platform.aspect_4_3 = 1;
}

int main_parse_args(int argc, char **argv, MainOptions *o) {
    set_defaults(o);
    for (int i = 1; i < argc; ++i) {
        const char *w = argv[i];
        const bool has_arg = i + 1 < argc;
        auto is = [w](const char *name) { return std::strcmp(w, name) == 0; };
        if (is("--help") || is("-h")) return MAIN_ARGS_HELP;
        if (is("--no-launcher")) {
            o->no_launcher = 1;
        } else if (is("--no-voice")) {
            o->voice = 0;
        } else if (is("--skip-intro")) {
            o->skip_intro = 1;
        } else if (is("--no-stage-fade")) {
            o->stage_fade = 0;
        } else if (is("--fullscreen")) {
            o->platform.fullscreen = 1;
        } else if (is("--verbose")) {
            o->platform.verbose = 1;
        } else if (is("--headless")) {
            o->platform.headless = 1;
        } else if (is("--run") && has_arg) {
            o->run_argc = argc - (i + 1);
            o->run_argv = argv + i + 1;
            return MAIN_ARGS_OK;
        } else if (has_arg && is("--game")) {
            o->game = argv[++i];
        } else if (has_arg && is("--launcher-shot")) {
            o->launcher_shot = argv[++i];
        } else if (has_arg && is("--sound")) {
            o->sound = argv[++i];
        } else if (has_arg && is("--scale")) {
            o->platform.scale = std::atoi(argv[++i]);
        } else if (has_arg && is("--seconds")) {
            // Read as atof reads it; a value past what the microsecond clock
            // holds would end the run at once through a broken conversion.
            const double v = std::atof(argv[++i]);
            if (!std::isfinite(v) || v > SCRIPT_MAX_SECONDS) {
                o->bad_word = argv[i];
                return MAIN_ARGS_BAD_SECONDS;
            }
            o->platform.seconds_limit = v;
        } else if (has_arg && is("--shots")) {
            o->platform.shot_script = argv[++i];
        } else if (has_arg && is("--keys")) {
            o->platform.key_script = argv[++i];
        } else if (has_arg && is("--record")) {
            o->platform.record_dir = argv[++i];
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

void main_print_help(FILE *out, const char *argv0) {
    std::fprintf(out,
                 "Jex Mivane II: Ostravel - native port\n"
                 "\n"
                 "Usage: %s [options]\n"
                 "  (no options)      open the launcher\n"
                 "  --no-launcher     start the game directly with the options below\n"
                 "  --game DIR        game files (default: launcher setting, else work/extracted)\n"
                 "  --launcher-shot F render the launcher to F.ppm and exit (docs)\n"
                 "  --sound X         DO2 music device: A (AdLib/Sound Blaster FM, default)\n"
                 "                    (M and S drive MIDI on an MPU-401, which is not emulated)\n"
                 "  --skip-intro      start at the title screen (Esc/Space also skips the intro)\n"
                 "  --no-stage-fade   hard cut when a stage ends, as the original on a fast PC\n"
                 "  --no-voice        no Sound Blaster speech (as the shipped DEDO.BAT: \"do2 A\")\n"
                 "  --run PROG ARGS.. start at a program instead of DO2.EXE, e.g.\n"
                 "                    --run st1 a v V      (stage 1)\n"
                 "                    --run do2 a v N      (title screen route)\n"
                 "  --scale N         window scale (default 3)\n"
                 "  --fullscreen\n"
                 "  --verbose\n"
                 "  --headless --seconds S --shots T:file.ppm,... --keys T:KEY,... --record DIR\n"
                 "\n"
                 "Debug environment: DO2_TRACE_EXEC=1, DO2_CALLHIST=1\n",
                 argv0);
}

void main_apply_config(const LauncherConfig *config, PlatformOptions *p) {
    p->scale = config->scale;
    p->fullscreen = config->fullscreen;
    p->aspect_4_3 = config->aspect_4_3;
    p->autofire = config->autofire;
}
