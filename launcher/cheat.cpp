// The infinite-shield switch, the key-sequence recogniser, the chime and the
// banner.
#include "launcher/cheat.h"

#include <cmath>
#include <cstdio>

#include "launcher/patches.h"
#include "machine/voice_clip.h"

// SDL scancodes.
enum {
    SC_LBRACKET = 47, SC_RBRACKET = 48, SC_F11 = 68, SC_F12 = 69, SC_INSERT = 73, SC_DELETE = 76,
    SC_RIGHT = 79, SC_LEFT = 80, SC_DOWN = 81, SC_UP = 82,
    SC_KP_2 = 90, SC_KP_4 = 92, SC_KP_6 = 94, SC_KP_8 = 96, SC_KP_0 = 98, SC_KP_PERIOD = 99,
};

// A direction group has two keys; 0 (no host key has it) fills its row.
const int k_cheat_groups[CHEAT_GROUPS][CHEAT_GROUP_KEYS] = {
    {SC_UP, SC_KP_8, 0, 0},
    {SC_DOWN, SC_KP_2, 0, 0},
    {SC_LEFT, SC_KP_4, 0, 0},
    {SC_RIGHT, SC_KP_6, 0, 0},
    {SC_F11, SC_INSERT, SC_KP_0, SC_LBRACKET},
    {SC_F12, SC_DELETE, SC_KP_PERIOD, SC_RBRACKET},
};

const int k_cheat_directions[8] = {CHEAT_UP,   CHEAT_UP,    CHEAT_DOWN, CHEAT_DOWN,
                                   CHEAT_LEFT, CHEAT_RIGHT, CHEAT_LEFT, CHEAT_RIGHT};

const char *const k_cheat_sequence_word = "Classic";

int32_t g_infinite_shield;
void (*cheat_shield_fn)();
int32_t cheat_do2;
int32_t g_in_menu = 1;
int32_t g_cheat_progress;
int32_t g_cheat_action;
uint8_t g_chime_pcm[CHIME_SAMPLES];
int32_t g_chime_ready;

// The groups of the latest presses, newest last: the presses the current
// progress is made of, so that a mismatch can fall back.
static int g_cheat_recent[CHEAT_STEPS];

void cheat_set_infinite_shield(int flag) { g_infinite_shield = flag ? 1 : 0; }
int cheat_is_infinite_shield() { return g_infinite_shield; }
void cheat_set_in_menu(int flag) { g_in_menu = flag; }

int cheat_key_group(int scancode) {
    if (scancode == 0) return CHEAT_NO_GROUP;
    for (int g = 0; g < CHEAT_GROUPS; ++g)
        for (int k = 0; k < CHEAT_GROUP_KEYS; ++k)
            if (k_cheat_groups[g][k] == scancode) return g;
    return CHEAT_NO_GROUP;
}

static bool is_action(int group) { return group == CHEAT_ACTION_A || group == CHEAT_ACTION_B; }

// Whether presses p[0..n-1] are the first n steps: eight directions, then
// both action groups in either order.
static bool matches_beginning(const int *p, int n) {
    for (int j = 0; j < n; ++j) {
        if (j < 8 && p[j] != k_cheat_directions[j]) return false;
        if (j >= 8 && !is_action(p[j])) return false;
        if (j == 9 && p[9] == p[8]) return false;
    }
    return true;
}

// ---- Chime ----------------------------------------------------------------------

struct ChimeNote {
    double frequency;
    uint32_t samples;
    uint32_t first;
};

static const ChimeNote k_chime_notes[] = {
    {523.25, 1543, 0},
    {659.25, 1543, 1543},
    {783.99, 1543, 3086},
    {1046.5, 4851, 4629},
};

void cheat_build_chime() {
    if (g_chime_ready) return;
    const double two_pi = 2.0 * 3.14159265358979323846;
    for (const ChimeNote &note : k_chime_notes) {
        const double f = note.frequency;
        for (uint32_t n = 0; n < note.samples; ++n) {
            const double t = n / (double)CHIME_RATE;
            const double attack = std::fmin(n / 110.25, 1.0);  // 5 ms linear attack
            const double envelope = attack * std::exp(-3.5 * n / note.samples);
            const double wave = 0.7 * std::sin(two_pi * f * t) + 0.2 * std::sin(two_pi * 2 * f * t) +
                                0.1 * std::sin(two_pi * 3 * f * t);
            g_chime_pcm[note.first + n] = (uint8_t)(int)(128.0 + 90.0 * envelope * wave + 0.5);
        }
    }
    g_chime_ready = 1;
}

static void hand_chime_to_mixer() {
    cheat_build_chime();
    audio_voice_play(g_chime_pcm, CHIME_SAMPLES, CHIME_RATE);
}

void cheat_play_sound() { hand_chime_to_mixer(); }

// ---- Recogniser ------------------------------------------------------------------

static void print_banner() {
    static const char rule[] = "=======================================================";
    static_assert(sizeof rule - 1 == 55, "a rule of 55 equals signs");
    std::fprintf(stderr, "\n%s\n", rule);
    std::fprintf(stderr, " [CHEAT] %s code activated: infinite shield enabled!\n", k_cheat_sequence_word);
    std::fprintf(stderr, "%s\n\n", rule);
}

void cheat_on_key(int scancode) {
    if (!g_in_menu) return;
    // The presses of the current progress and this one; the new progress is
    // the longest beginning of the sequence they end with (advancing by one
    // when the key is the one the step expects).
    const int n = g_cheat_progress + 1;
    g_cheat_recent[g_cheat_progress] = cheat_key_group(scancode);
    int k = n;
    while (k > 0 && !matches_beginning(g_cheat_recent + (n - k), k)) --k;
    for (int i = 0; i < k; ++i) g_cheat_recent[i] = g_cheat_recent[n - k + i];
    g_cheat_progress = k;
    if (k == 9) g_cheat_action = g_cheat_recent[8];
    if (k < CHEAT_STEPS) return;

    g_infinite_shield = 1;
    hand_chime_to_mixer();
    print_banner();
    g_cheat_progress = 0;
}

void cheat_poll() {
    if (g_infinite_shield && cheat_shield_fn) cheat_shield_fn();
}
