// The hidden keys of the keyboard file: distinct from each other and from
// every key the game handles or the port takes for itself, reachable from
// the host keyboard where they are meant to be pressed, and in the place of
// the compare chain that their poll points assume.
#include <gtest/gtest.h>

#include <set>

#include "tests/translated/keyboard/kbd_test_support.h"

namespace {

// Make codes the game itself acts on: the tracked keys of both handler
// builds, Insert, the pad keys F2 and F3, Esc and Enter of the menus.
const uint8_t kGameKeys[] = {0x1D, 0x2A, 0x36, 0x38, 0x47, 0x48, 0x49, 0x4B, 0x4D,
                             0x4F, 0x50, 0x51, 0x52, 0x3C, 0x3D, 0x01, 0x1C};
// Keys the port's host keyboard takes or turns into game keys: P (pause),
// Esc and Space (intro skip), D (sent as Ctrl and D) and C (Alt and C).
const uint8_t kPortKeys[] = {0x19, 0x01, 0x39, 0x20, 0x2E};

bool host_delivers(uint8_t code) {
    // Letters, digits and the usual keys the host maps; F1-F10 are 3Bh-44h.
    return (code >= 0x02 && code <= 0x39) || (code >= 0x3B && code <= 0x44);
}

TEST(KeyboardKeys, HiddenKeysCollideWithNothing) {
    const uint8_t hidden[] = {KBD_KEY_PHASE,      KBD_KEY_CHAIN_OFF, KBD_KEY_CHAIN_ON,       KBD_KEY_SWITCH_ON,
                              KBD_KEY_SWITCH_OFF, KBD_KEY_EXIT,      KBD_OLD_KEY_EXIT_CODE};
    std::set<uint8_t> seen;
    for (uint8_t h : hidden) {
        EXPECT_TRUE(seen.insert(h).second) << std::hex << int(h) << " used twice";
        for (uint8_t g : kGameKeys) EXPECT_NE(h, g) << std::hex << int(h);
        for (uint8_t p : kPortKeys) EXPECT_NE(h, p) << std::hex << int(h);
        EXPECT_LT(h, 0x80) << "a make code";
    }
    // The shortcut of the bonus stage and the first stage is the common exit
    // key; the code-entry program's is another function key.
    EXPECT_EQ(KBD_OLD_KEY_EXIT_BONUS, KBD_KEY_EXIT);
    EXPECT_NE(KBD_OLD_KEY_EXIT_BONUS, KBD_OLD_KEY_EXIT_CODE);
}

TEST(KeyboardKeys, KindsAndPlaces) {
    // The exit keys and the phase key are function keys the host sends.
    for (uint8_t f : {KBD_KEY_PHASE, KBD_KEY_EXIT, KBD_OLD_KEY_EXIT_BONUS, KBD_OLD_KEY_EXIT_CODE}) {
        EXPECT_GE(f, 0x3B);
        EXPECT_LE(f, 0x44);
        EXPECT_TRUE(host_delivers(f));
    }
    // The record-switch keys are letters between Ctrl and left Shift in the
    // compare chain, the set key first; the phase key between Alt and Up.
    EXPECT_GT(KBD_KEY_SWITCH_ON, 0x1D);
    EXPECT_LT(KBD_KEY_SWITCH_ON, KBD_KEY_SWITCH_OFF);
    EXPECT_LT(KBD_KEY_SWITCH_OFF, 0x2A);
    EXPECT_TRUE(host_delivers(KBD_KEY_SWITCH_ON));
    EXPECT_TRUE(host_delivers(KBD_KEY_SWITCH_OFF));
    EXPECT_GT(KBD_KEY_PHASE, 0x38);
    EXPECT_LT(KBD_KEY_PHASE, 0x48);
}

}  // namespace
