// The infinite-shield cheat: the key sequence, the switch, the poll, the
// chime and the banner, and that its keys stay clear of the game's.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/cheat.h"
#include "launcher/patches.h"
#include "machine/audio.h"
#include "machine/keyboard.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "support/guest_harness.h"

namespace {

// SDL scancodes used below.
enum {
    K_A = 4, K_P = 19, K_ESC = 41, K_SPACE = 44, K_LBRACKET = 47, K_RBRACKET = 48, K_F11 = 68, K_F12 = 69,
    K_INSERT = 73, K_DELETE = 76, K_RIGHT = 79, K_LEFT = 80, K_DOWN = 81, K_UP = 82,
    K_KP2 = 90, K_KP4 = 92, K_KP6 = 94, K_KP8 = 96, K_KP0 = 98, K_KPDOT = 99, K_LCTRL = 224,
};

// The eight direction steps in the order the cheat wants them. Two action keys must follow, one
// from each action group, which makes the ten steps.
const std::vector<int> ARROWS = {K_UP, K_UP, K_DOWN, K_DOWN, K_LEFT, K_RIGHT, K_LEFT, K_RIGHT};
// The same eight directions on the keypad. The cheat does not tell the two sets apart, so the
// mixed_keys case may switch between them at any step.
const std::vector<int> KEYPAD = {K_KP8, K_KP8, K_KP2, K_KP2, K_KP4, K_KP6, K_KP4, K_KP6};

// Joins key lists in the order given, so a case reads as directions followed by actions. For
// example, ARROWS, K_A, ARROWS and two action keys give 8 + 1 + 8 + 2 = 19 presses.
std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const std::vector<int> &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Compared byte for byte with what the cheat prints. It is an array and not a pointer so that
// sizeof gives its size; the text itself is sizeof BANNER - 1 bytes, without the terminator.
const char BANNER[] =
    "\n=======================================================\n"
    " [CHEAT] Classic code activated: infinite shield enabled!\n"
    "=======================================================\n\n";

// Counts banners by searching again from one byte past the start of each match. Text between
// banners goes unnoticed here, which is why the sequence test also checks the total size.
int count_banners(const std::string &err) {
    int n = 0;
    for (size_t at = err.find(BANNER); at != std::string::npos; at = err.find(BANNER, at + 1)) ++n;
    return n;
}

// The cheat's state lives in globals that outlast a test, so tests of the sequence or the switch
// start here. The menu flag has to be 1, as keys are ignored outside the menu. g_cheat_action and
// g_chime_ready are not reset: a test that depends on their starting value must set it itself.
void fresh_cheat() {
    g_infinite_shield = 0;
    g_cheat_progress = 0;
    g_in_menu = 1;
}

// ---- The key sequence -------------------------------------------------------------

struct SequenceCase {
    // Also becomes the last part of the test's name, so it must be unique in the suite and hold
    // only letters, digits and underscores.
    const char *name;
    std::vector<int> keys;
    // How many times the whole sequence completes, which is also the number of banners. Any value
    // above 0 means the shield must be on at the end.
    int completions;
    // Steps matched when the keys run out. It is 0 both after a completion and after a sequence
    // that was broken off, so only completions tells those two apart.
    int progress_after;
};

// The case by its name in test listings.
void PrintTo(const SequenceCase &k, std::ostream *os) {
    *os << k.name;
}

class CheatSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(CheatSequence, SwitchesTheShieldOnAtTheTenthStep) {
    const SequenceCase &k = GetParam();
    fresh_cheat();
    testing::internal::CaptureStderr();
    for (int key : k.keys) cheat_on_key(key);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_banners(err), k.completions);
    // With the count above this leaves no room for other output: the "twice" case must print
    // exactly two banner lengths.
    EXPECT_EQ(err.size(), k.completions * (sizeof BANNER - 1)) << "nothing but banners";
    EXPECT_EQ(cheat_is_infinite_shield(), k.completions ? 1 : 0);
    EXPECT_EQ(g_cheat_progress, k.progress_after);
}

// Two cases are worth tracing. In same_action_twice_then_other the second F11 drops the progress
// from 9 to 0, so F12 finds no directions before it. In directions_twice the ninth key, an Up,
// restarts at step 1, the next Up makes 2, and the second run of arrows carries on to 8 before the
// two actions.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CheatSequence,
    ::testing::Values(
        SequenceCase{"arrows_a_then_b", cat({ARROWS, {K_F11, K_F12}}), 1, 0},
        SequenceCase{"arrows_b_then_a", cat({ARROWS, {K_F12, K_F11}}), 1, 0},
        SequenceCase{"keypad_other_action_keys", cat({KEYPAD, {K_DELETE, K_INSERT}}), 1, 0},
        SequenceCase{"mixed_keys", {K_UP, K_KP8, K_DOWN, K_KP2, K_KP4, K_RIGHT, K_LEFT, K_KP6, K_KP0, K_KPDOT}, 1,
                     0},
        SequenceCase{"brackets", cat({ARROWS, {K_RBRACKET, K_LBRACKET}}), 1, 0},
        SequenceCase{"same_action_twice", cat({ARROWS, {K_F11, K_INSERT}}), 0, 0},
        SequenceCase{"same_action_twice_then_other", cat({ARROWS, {K_F11, K_F11, K_F12}}), 0, 0},
        SequenceCase{"stray_key_restarts", {K_UP, K_UP, K_DOWN, K_DOWN, K_A, K_LEFT, K_RIGHT, K_LEFT, K_RIGHT, K_F11,
                                            K_F12},
                     0, 0},
        SequenceCase{"stray_key_before_actions", cat({ARROWS, {K_SPACE, K_F11, K_F12}}), 0, 0},
        SequenceCase{"stray_key_then_whole_sequence", cat({ARROWS, {K_A}, ARROWS, {K_F11, K_F12}}), 1, 0},
        // A third Up keeps the two before it: the sequence goes on from step 2.
        SequenceCase{"third_up_falls_back_to_two", cat({{K_UP}, ARROWS, {K_F11, K_F12}}), 1, 0},
        // An Up in place of an action starts again at step 1.
        SequenceCase{"up_after_directions_restarts_at_one", cat({ARROWS, {K_UP}}), 0, 1},
        SequenceCase{"directions_twice", cat({ARROWS, ARROWS, {K_F11, K_F12}}), 1, 0},
        SequenceCase{"partial", {K_UP, K_UP, K_DOWN}, 0, 3},
        SequenceCase{"nine_steps_remember", cat({ARROWS, {K_F12}}), 0, 9},
        SequenceCase{"twice", cat({ARROWS, {K_F11, K_F12}, ARROWS, {K_F12, K_F11}}), 2, 0},
        // After a completion the progress starts from nothing.
        SequenceCase{"action_after_completion", cat({ARROWS, {K_F11, K_F12}, {K_F11}}), 1, 0}),
    [](const ::testing::TestParamInfo<SequenceCase> &i) { return std::string(i.param.name); });

TEST(CheatSequenceState, TheNinthPressIsRemembered) {
    fresh_cheat();
    for (int key : ARROWS) cheat_on_key(key);
    cheat_on_key(K_INSERT);
    EXPECT_EQ(g_cheat_progress, 9);
    EXPECT_EQ(g_cheat_action, CHEAT_ACTION_A);
    // The same key again is not the other action: the progress falls from 9 to 0 and the
    // directions have to be typed anew.
    cheat_on_key(K_INSERT);
    EXPECT_EQ(g_cheat_progress, 0);
    for (int key : ARROWS) cheat_on_key(key);
    // Either group may come first, and g_cheat_action records which one did.
    cheat_on_key(K_DELETE);
    EXPECT_EQ(g_cheat_action, CHEAT_ACTION_B);
}

TEST(CheatSequenceState, IgnoredWhileNotInMenu) {
    fresh_cheat();
    cheat_set_in_menu(0);
    for (int key : cat({ARROWS, {K_F11, K_F12}})) cheat_on_key(key);
    EXPECT_EQ(cheat_is_infinite_shield(), 0);
    // Zero here shows that the keys were not even counted, which is more than the sequence failing
    // to complete.
    EXPECT_EQ(g_cheat_progress, 0);
    cheat_set_in_menu(1);
}

TEST(CheatSequenceState, CompletingAgainReplaysChimeAndBanner) {
    fresh_cheat();
    // The shield is already on, so this tells switching on from toggling: a toggle would leave it
    // off at the end.
    cheat_set_infinite_shield(1);
    testing::internal::CaptureStderr();
    for (int key : cat({ARROWS, {K_F11, K_F12}})) cheat_on_key(key);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), BANNER);
    EXPECT_EQ(g_chime_ready, 1);
    EXPECT_EQ(cheat_is_infinite_shield(), 1);
}

// Each completion hands the chime to the mixer as a new clip, replacing the
// one that waits.
TEST(CheatSequenceState, CompletionHandsTheChimeToTheMixer) {
    fresh_cheat();
    // The counter may already stand above zero from earlier tests, so each round is measured
    // against this start.
    const uint32_t clips = audio_stats().voice_clips;
    testing::internal::CaptureStderr();
    for (int round = 1; round <= 2; ++round) {
        for (int key : cat({ARROWS, {K_F11, K_F12}})) cheat_on_key(key);
        EXPECT_EQ(audio_stats().voice_clips, clips + round);
        const VoiceClip *clip = g_audio.pending_clip.load();
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->length, CHIME_SAMPLES);
        EXPECT_EQ(clip->rate, CHIME_RATE);
        // Compares the samples and not the pointers, so the check holds whether the clip shares
        // the chime's buffer or has a copy.
        EXPECT_EQ(std::memcmp(clip->data, g_chime_pcm, CHIME_SAMPLES), 0);
        EXPECT_NE(audio_voice_busy(), 0);
    }
    testing::internal::GetCapturedStderr();
}

// Through the platform's key path: the action keys reach no program.
TEST(CheatSequenceState, TypedThroughTheKeyPathTheActionKeysQueueNothing) {
    fresh_cheat();
    // Codes left in the queue by an earlier test would spoil the count of 16 below.
    key_ring_clear(&g_scancode_queue);
    platform_set_key_hook(nullptr);
    testing::internal::CaptureStderr();
    for (int key : ARROWS) {
        key_event(key, 1);
        key_event(key, 0);
    }
    int queued = 0;
    while (!key_ring_empty(&g_scancode_queue)) {
        key_ring_get(&g_scancode_queue);
        ++queued;
    }
    // Eight arrows, each pressed and released, put one entry in the queue per event: 8 * 2 = 16.
    EXPECT_EQ(queued, 16) << "the arrows reach the game";
    for (int key : std::vector<int>{K_F12, K_KP0}) {
        key_event(key, 1);
        key_event(key, 0);
    }
    // The loop above drained the queue, so anything found here would come from the action keys.
    // The banner below shows that the cheat still received them.
    EXPECT_TRUE(key_ring_empty(&g_scancode_queue));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), BANNER);
    EXPECT_EQ(cheat_is_infinite_shield(), 1);
}

// ---- Keys ---------------------------------------------------------------------------

TEST(CheatKeys, ActionKeysArePassedToNoProgramAndAreNotThePortsKeys) {
    const int port_keys[] = {K_P, K_ESC, K_SPACE};  // pause and intro skip, taken by the key hook
    for (int g : {CHEAT_ACTION_A, CHEAT_ACTION_B}) {
        for (int key : k_cheat_groups[g]) {
            // Preset to a value other than 0, so that the check below proves key_xt_code writes
            // the carry even for a key without a code.
            uint8_t carry = 0xFF;
            EXPECT_EQ(key_xt_code(key, &carry), 0) << "key " << key << " would reach the game";
            EXPECT_EQ(carry, 0);
            for (int p : port_keys) EXPECT_NE(key, p);
            EXPECT_EQ(cheat_key_group(key), g);
        }
    }
}

TEST(CheatKeys, DirectionGroupsAreTheGamesArrowCodes) {
    // Direction keys do two jobs, unlike the action keys: the cheat counts them and they still
    // carry a code for the game. The arrow and the keypad key of one direction must agree in both.
    struct Dir {
        int group;
        std::vector<int> keys;
        uint8_t xt;
    };
    const Dir dirs[] = {{CHEAT_UP, {K_UP, K_KP8}, 0x48},
                        {CHEAT_DOWN, {K_DOWN, K_KP2}, 0x50},
                        {CHEAT_LEFT, {K_LEFT, K_KP4}, 0x4B},
                        {CHEAT_RIGHT, {K_RIGHT, K_KP6}, 0x4D}};
    for (const Dir &d : dirs) {
        for (int key : d.keys) {
            uint8_t carry;
            EXPECT_EQ(cheat_key_group(key), d.group) << key;
            EXPECT_EQ(key_xt_code(key, &carry), d.xt) << key;
        }
    }
    // The game's other keys belong to no group: fire, bomb, letters, Return.
    for (int key : std::vector<int>{K_LCTRL, 226, 6, 7, K_A, 40, K_SPACE, K_ESC, K_P, 0})
        EXPECT_EQ(cheat_key_group(key), CHEAT_NO_GROUP) << key;
}

// ---- Poll and switch ---------------------------------------------------------------------

int g_refills;
// Stands in for the function that refills the shield. It is called through a plain function
// pointer, so the count has to be a global.
void count_refill() { ++g_refills; }

struct PollCase {
    const char *name;
    int flag;
    bool fn_set;
    // The total over the two polls the test makes, so 2 means one refill at each poll.
    int refills;
};

// The case by its name in test listings.
void PrintTo(const PollCase &k, std::ostream *os) {
    *os << k.name;
}

class CheatPoll : public ::testing::TestWithParam<PollCase> {};

TEST_P(CheatPoll, RefillsOnlyWithTheSwitchOn) {
    const PollCase &k = GetParam();
    fresh_cheat();
    g_refills = 0;
    cheat_shield_fn = k.fn_set ? count_refill : nullptr;
    cheat_set_infinite_shield(k.flag);
    cheat_poll();
    cheat_poll();
    EXPECT_EQ(g_refills, k.refills);
    // The switch reads back as 0 or 1 whatever was stored: the case that sets 7 expects 1.
    EXPECT_EQ(cheat_is_infinite_shield(), k.flag ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Switch, CheatPoll,
                         ::testing::Values(PollCase{"off", 0, true, 0}, PollCase{"on", 1, true, 2},
                                           PollCase{"on_any_nonzero", 7, true, 2},
                                           PollCase{"on_without_function", 1, false, 0}),
                         [](const ::testing::TestParamInfo<PollCase> &i) { return std::string(i.param.name); });

struct StageCase {
    const char *program;
    bool writes;
};

// The case by its name in test listings.
void PrintTo(const StageCase &k, std::ostream *os) {
    *os << k.program;
}

class CheatPollStage : public ::testing::TestWithParam<StageCase> {};

constexpr uint16_t FAR = 0x6000;  // the stage's far data, clear of every DGROUP

// With the runner's set-up for a program: only a stage's shield is written.
TEST_P(CheatPollStage, WritesGuestMemoryOnlyInAStage) {
    const StageCase &k = GetParam();
    CpuContext c;
    gh_reset(&c);
    fresh_cheat();
    do2_register_patches(k.program);
    // The shield is reached in two steps: a word in the site's DGROUP names the segment, and the
    // shield lies at an offset in it. Both are laid out here, with the shield at 0 so that the
    // first poll has something to refill.
    if (g_shield_site) {
        mem_wr16(rt_seg(g_shield_dgroup), g_shield_site->segment_word, rt_seg(FAR));
        mem_wr16(rt_seg(FAR), g_shield_site->shield_offset, 0);
    }
    cheat_set_infinite_shield(1);
    // Taken after the set-up, so that the writes above are not mistaken for the poll's.
    const uint32_t w0 = g_mem_writes;
    cheat_poll();
    EXPECT_EQ(g_mem_writes != w0, k.writes);
    if (k.writes) {
        EXPECT_EQ(mem_rd8(rt_seg(FAR), g_shield_site->shield_offset), g_shield_site->full_value);
    }
    const uint32_t w1 = g_mem_writes;
    cheat_poll();
    EXPECT_EQ(g_mem_writes, w1) << "a full shield is left alone";
}

INSTANTIATE_TEST_SUITE_P(Programs, CheatPollStage,
                         ::testing::Values(StageCase{"st1", true}, StageCase{"st3", true}, StageCase{"st63", true},
                                           StageCase{"tit", false}, StageCase{"vis1", false},
                                           StageCase{"jex2b", false}, StageCase{"score", false}),
                         [](const ::testing::TestParamInfo<StageCase> &i) { return std::string(i.param.program); });

// ---- Chime ------------------------------------------------------------------------------------

TEST(CheatChime, BytesAsTheNotesGiveThem) {
    // Without clearing the flag, a chime built by an earlier test would be kept and nothing would
    // be built here.
    g_chime_ready = 0;
    cheat_build_chime();
    ASSERT_EQ(g_chime_ready, 1);
    // The last seven bytes of the first note, 1536 to 1542; the second note starts at 1543.
    const uint8_t at_1536[7] = {0x81, 0x80, 0x80, 0x80, 0x80, 0x7F, 0x7F};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(g_chime_pcm[1536 + i], at_1536[i]) << "byte " << 1536 + i;
    for (uint32_t i = CHIME_SAMPLES - 3; i < CHIME_SAMPLES; ++i) EXPECT_EQ(g_chime_pcm[i], 0x82) << i;
    // Every note starts from silence (no attack yet).
    for (uint32_t first : {0u, 1543u, 3086u, 4629u}) EXPECT_EQ(g_chime_pcm[first], 128) << first;
    int lo = 255, hi = 0;
    for (uint8_t b : g_chime_pcm) {
        lo = b < lo ? b : lo;
        hi = b > hi ? b : hi;
    }
    // Samples are unsigned bytes around 128. The outer limits allow a swing of 90 either way (128
    // - 90 = 38, 128 + 90 = 218), and the two checks after them require more than 58 on both
    // sides.
    EXPECT_GE(lo, 38);
    EXPECT_LE(hi, 218);
    EXPECT_LT(lo, 70) << "the chime is loud, not silence";
    EXPECT_GT(hi, 186);
}

TEST(CheatChime, BuiltOnceAndKept) {
    g_chime_ready = 0;
    cheat_build_chime();
    // Marks the buffer: flipping all bits always changes the byte, so the mark survives only if
    // neither the second build nor the playing writes the samples again.
    g_chime_pcm[100] ^= 0xFF;
    const uint8_t kept = g_chime_pcm[100];
    cheat_build_chime();
    cheat_play_sound();
    EXPECT_EQ(g_chime_pcm[100], kept);
    g_chime_ready = 0;
    cheat_play_sound();
    EXPECT_NE(g_chime_pcm[100], kept) << "a build after clearing the flag writes the samples again";
}

}  // namespace
