// The command line of the port: options, their defaults and the help text.
#pragma once

#include <cstdio>

#include "launcher/config.h"
#include "machine/platform.h"

struct MainOptions {
    const char *game;           // "--game"
    const char *launcher_shot;  // "--launcher-shot"
    const char *sound;          // "--sound", device letter for the dispatcher
    int voice;                  // 0 with "--no-voice"
    int skip_intro;             // "--skip-intro"
    int stage_fade;             // 0 with "--no-stage-fade"
    int no_launcher;            // "--no-launcher"
    PlatformOptions platform;
    int run_argc;               // "--run": the program and its arguments
    char **run_argv;
    const char *bad_word;       // the rejected word
    char bad_value[160];        // MAIN_ARGS_BAD_VALUE: the line that says why
};

// The largest "--scale": a window of 5120 x 3840 pixels, beyond any display.
constexpr int MAIN_MAX_SCALE = 16;

// MAIN_ARGS_BAD_VALUE: an option's value that cannot be carried out:
// "--seconds" that is not wholly a number, negative, not finite or above
// SCRIPT_MAX_SECONDS; "--scale" that is not a whole number from 1 to
// MAIN_MAX_SCALE; "--sound" whose first character is no device letter of the
// dispatcher; an empty name for "--game", "--record" or "--launcher-shot".
// bad_word is the value and bad_value the line naming it. An option that
// takes a value and stands as the last word is refused the same way, with
// bad_word the option and bad_value the line that says what it needs.
enum { MAIN_ARGS_OK = 0, MAIN_ARGS_HELP = 1, MAIN_ARGS_BAD = 2, MAIN_ARGS_BAD_VALUE = 3 };

// Fills the defaults, then reads argv word by word. A later occurrence of an
// option replaces an earlier one; "--run" takes every remaining word.
int main_parse_args(int argc, char **argv, MainOptions *o);
// Whether an option asks for a start without the launcher.
int main_direct_start(const MainOptions *o);
void main_print_help(FILE *out, const char *argv0);
// Takes the window and fire settings of a launch from the configuration.
void main_apply_config(const LauncherConfig *config, PlatformOptions *p);
