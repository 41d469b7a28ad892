/*
 * Checks how host key events become XT codes in a queue and how the key rings behave when full,
 * empty or wrapped. key_event() is the way in: a hook may take a press, otherwise its codes go to
 * g_scancode_queue, which drain() reads back. Queues, hook, swallowed flags and g_fire_held are
 * globals that outlive a test, so each KeyEvent test starts from fresh_keyboard().
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/bios.h"
#include "machine/keyboard.h"
#include "runtime/far.h"
#include "runtime/memory.h"

namespace {

// Empties the ring as it reads, so a later call sees only newer entries.
std::vector<uint8_t> drain(KeyRing *r) {
    std::vector<uint8_t> out;
    while (!key_ring_empty(r)) out.push_back(key_ring_get(r));
    return out;
}

void fresh_keyboard() {
    platform_set_key_hook(nullptr);
    key_ring_clear(&g_scancode_queue);
    key_ring_clear(&g_bios_keys);
    // A flag left set would make that key's next release vanish, as a swallowed press takes its
    // release with it.
    for (uint8_t &f : g_key_swallowed) f = 0;
    g_fire_held = 0;
}

struct KeyCase {
    const char *what;
    int scancode;
    int pressed;
    std::vector<uint8_t> queued;
};

TEST(KeyEvent, TranslatesHostKeysToXtCodes) {
    // A release code is the press code plus 80h, and a carried modifier is let go last: D presses
    // as 1Dh, 20h and releases as A0h, 9Dh.
    const KeyCase cases[] = {
        {"D press carries Ctrl", 7, 1, {0x1D, 0x20}},
        {"D release", 7, 0, {0xA0, 0x9D}},
        {"C press carries Alt", 6, 1, {0x38, 0x2E}},
        {"C release", 6, 0, {0xAE, 0xB8}},
        {"A", 4, 1, {0x1E}},
        {"Z release", 29, 0, {0xAC}},
        {"Up", 82, 1, {0x48}},
        {"keypad 8", 96, 1, {0x48}},
        {"Left", 80, 1, {0x4B}},
        {"keypad 4", 92, 1, {0x4B}},
        {"Home", 74, 1, {0x47}},
        {"keypad 7", 95, 1, {0x47}},
        {"Page Down", 78, 1, {0x51}},
        {"keypad 3", 91, 1, {0x51}},
        {"left Ctrl", 224, 1, {0x1D}},
        {"right Ctrl", 228, 1, {0x1D}},
        {"right Alt", 230, 1, {0x38}},
        {"right Shift release", 229, 0, {0xB6}},
        {"Return", 40, 1, {0x1C}},
        {"keypad Enter", 88, 1, {0x1C}},
        {"Escape", 41, 1, {0x01}},
        {"0", 39, 1, {0x0B}},
        {"F10", 67, 1, {0x44}},
        {"slash", 56, 1, {0x35}},
        {"left bracket ignored", 47, 1, {}},
        {"grave ignored", 53, 1, {}},
        {"F11 ignored", 68, 1, {}},
        {"Insert ignored", 73, 1, {}},
        {"Delete ignored", 76, 0, {}},
        {"keypad 5 ignored", 93, 1, {}},
        {"keypad 0 ignored", 98, 1, {}},
        {"out of range ignored", 600, 1, {}},
        {"negative ignored", -3, 1, {}},
    };
    for (const KeyCase &kc : cases) {
        fresh_keyboard();
        key_event(kc.scancode, kc.pressed);
        EXPECT_EQ(drain(&g_scancode_queue), kc.queued) << kc.what;
    }
}

int g_hook_calls;
int hook_takes_p(int scancode) {
    ++g_hook_calls;
    return scancode == 19;
}

TEST(KeyEvent, HookSwallowsPressAndItsRelease) {
    fresh_keyboard();
    g_mem_writes = 0;
    g_hook_calls = 0;
    platform_set_key_hook(hook_takes_p);
    key_event(19, 1);
    EXPECT_TRUE(key_ring_empty(&g_scancode_queue));
    EXPECT_EQ(g_key_swallowed[19], 1);
    // A program change in between does not forget the swallowed press.
    platform_install();
    key_event(19, 0);
    EXPECT_TRUE(key_ring_empty(&g_scancode_queue));
    // The flag serves one release, so the second release of 19 below does queue its code, 19h plus
    // 80h = 99h.
    EXPECT_EQ(g_key_swallowed[19], 0);
    EXPECT_EQ(g_hook_calls, 1) << "releases are not offered to the hook";
    // The next release of P reaches the game again; other keys pass the hook.
    key_event(19, 0);
    key_event(4, 1);
    EXPECT_EQ(drain(&g_scancode_queue), (std::vector<uint8_t>{0x99, 0x1E}));
    // The second call is the press of A, which shows that the hook is still set after
    // platform_install().
    EXPECT_EQ(g_hook_calls, 2);
}

TEST(KeyEvent, FireHeldFollowsLeftCtrlAndD) {
    struct Step {
        int scancode, pressed, held;
    };
    // The rows run as one sequence on shared state: D sets the flag, releases of right Ctrl and A
    // leave it, and D's own release clears it.
    const Step steps[] = {
        {7, 1, 1}, {228, 0, 1}, {4, 0, 1}, {7, 0, 0}, {224, 1, 1}, {228, 1, 1}, {224, 0, 0},
    };
    fresh_keyboard();
    for (const Step &s : steps) {
        key_event(s.scancode, s.pressed);
        EXPECT_EQ(g_fire_held, s.held) << s.scancode << " " << s.pressed;
    }
}

TEST(KeyRing, HoldsOneEntryFewerThanItsSize) {
    struct RingCase {
        KeyRing *ring;
        int capacity;
    };
    const RingCase cases[] = {{&g_scancode_queue, 63}, {&g_bios_keys, 31}};
    for (const RingCase &rc : cases) {
        key_ring_clear(rc.ring);
        // Values start at 1 so that none equals the 0 an empty ring returns. With capacity 63, 1
        // to 68 go in and 64 to 68 are lost.
        for (int i = 0; i < rc.capacity + 5; ++i) key_ring_put(rc.ring, (uint8_t)(i + 1));
        std::vector<uint8_t> got = drain(rc.ring);
        ASSERT_EQ((int)got.size(), rc.capacity);
        for (int i = 0; i < rc.capacity; ++i) EXPECT_EQ(got[i], i + 1) << "oldest first, newest dropped";
        EXPECT_EQ(key_ring_get(rc.ring), 0) << "an empty ring gives 0";
        // Wrapping round the end keeps the order.
        for (int i = 0; i < 10; ++i) key_ring_put(rc.ring, (uint8_t)(0x40 + i));
        got = drain(rc.ring);
        ASSERT_EQ(got.size(), 10u);
        EXPECT_EQ(got.front(), 0x40);
        EXPECT_EQ(got.back(), 0x49);
    }
}

TEST(KeyEvent, FullQueueDropsTheNewestScancodes) {
    fresh_keyboard();
    for (int i = 0; i < 31; ++i) {
        key_event(4, 1);
        key_event(4, 0);
    }
    key_event(7, 1);  // 62 waiting: the carried Ctrl fills the queue, D itself is lost
    std::vector<uint8_t> got = drain(&g_scancode_queue);
    ASSERT_EQ(got.size(), 63u);
    EXPECT_EQ(got[61], 0x9E);
    EXPECT_EQ(got[62], 0x1D);
}

}  // namespace
