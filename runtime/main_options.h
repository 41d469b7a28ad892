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
    char bad_value[320];        // MAIN_ARGS_BAD_VALUE: the line that says why
    unsigned launcher_replaces; // options given whose settings a launch takes from the launcher (a bit each)
};

// The largest "--scale", the same as the configuration file's.
constexpr int MAIN_MAX_SCALE = CONFIG_SCALE_MAX;

// MAIN_ARGS_BAD_VALUE: an option's value that cannot be carried out:
// "--seconds" that is not wholly a number, negative, not finite or above
// SCRIPT_MAX_SECONDS; "--scale" that is not a whole number from 1 to
// MAIN_MAX_SCALE; "--sound" that is not one device letter of the
// dispatcher; an empty name for "--game", "--record" or "--launcher-shot";
// a word after "--run" that begins with "--" (an option meant for the port,
// which would go to the program), a program name, argument or number of
// arguments after "--run" that the program start does not hold, and a
// program after "--run" that the game does not have (the line then lists
// the programs it has); an option the port knows written with "=" and a
// value ("--scale=2"), the line saying that the value is the next word, or
// that the option takes none.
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
// The line a launcher start says when the command line gave options that
// only a direct start takes (the launch takes sound, speech, intro, fade and
// window from the launcher's settings): false, and `out` empty, when none
// was given.
bool main_launcher_replaced_line(const MainOptions *o, char *out, size_t size);
// What a launch from the launcher hands on to the game run, all of it taken
// from the configuration: the command line's sound, speech, intro, fade and
// window options give way to it.
struct MainLaunch {
    int pack;              // the music pack to select: its index into PACKS (0-3)
    const char *device;    // the dispatcher's device letter
    const char *speech;    // "v", or null: the dispatcher gets no speech letter
    int skip_intro;        // do2_skip_intro
    int stage_fade;        // do2_stage_fade
    int infinite_shields;  // the infinite-shield cheat from the start
    int volume_master;     // the mixer's four volumes
    int volume_music;
    int volume_effects;
    int volume_voice;
    const char *game_dir;  // the game folder (the configuration's own text)
};

// Fills `out` from the configuration after a launch, and puts the window
// and fire settings (scale, full screen, 4:3 aspect, autofire) into `p`.
void main_launch_settings(const LauncherConfig *config, MainLaunch *out, PlatformOptions *p);
