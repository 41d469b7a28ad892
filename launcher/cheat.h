// The infinite-shield cheat: the switch that keeps the craft's shield full in
// the stages (the shield patch does the work), set from the launcher's cheat
// setting or by typing a ten-key sequence during play, which also plays a
// short chime and prints a banner. Nothing turns it off during a run.
//
// The sequence, as host (SDL) scancodes: eight direction steps
//     Up Up Down Down Left Right Left Right
// (each the arrow key or the keypad key of that direction: 8, 2, 4, 6), then
// one key of each action group in either order:
//     group A: F11, Insert, keypad 0, [
//     group B: F12, Delete, keypad period, ]
// The action keys are keys the port passes to no program, so typing them
// changes nothing in the game.
#pragma once

#include <cstdint>

constexpr int CHEAT_STEPS = 10;
constexpr int CHEAT_GROUP_KEYS = 4;
constexpr int CHEAT_NO_GROUP = -1;

// Key groups of the sequence.
enum CheatGroup { CHEAT_UP, CHEAT_DOWN, CHEAT_LEFT, CHEAT_RIGHT, CHEAT_ACTION_A, CHEAT_ACTION_B, CHEAT_GROUPS };

// The scancodes of each group (a direction group has two, the rest of its row
// is 0, which no host key has), and the group each direction step expects.
extern const int k_cheat_groups[CHEAT_GROUPS][CHEAT_GROUP_KEYS];
extern const int k_cheat_directions[8];

// The word naming the sequence in the banner.
extern const char *const k_cheat_sequence_word;

constexpr uint32_t CHIME_RATE = 22050;
constexpr uint32_t CHIME_SAMPLES = 9480;

extern int32_t g_infinite_shield;        // the switch; 0 at start
extern void (*cheat_shield_fn)();        // called at every poll while the switch is on
extern int32_t cheat_do2;                // 1: this system's program layout (the runner sets it)
extern int32_t g_in_menu;                // the recogniser works while nonzero; 1 at start
extern int32_t g_cheat_progress;         // sequence steps matched, 0-9
extern int32_t g_cheat_action;           // action group of the ninth press
extern uint8_t g_chime_pcm[CHIME_SAMPLES];  // 8-bit unsigned PCM at 22050 Hz
extern int32_t g_chime_ready;

void cheat_set_infinite_shield(int flag);
int cheat_is_infinite_shield();
// Every host key press that the key hook has not taken.
void cheat_on_key(int scancode);
// At the start of every platform poll.
void cheat_poll();
void cheat_build_chime();
// Builds the chime and hands it to the mixer.
void cheat_play_sound();
void cheat_set_in_menu(int flag);

// The group of a host scancode, or CHEAT_NO_GROUP.
int cheat_key_group(int scancode);
