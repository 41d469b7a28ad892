/*
 * Checks what platform_install sets up, how the BIOS timer, keyboard and plain-return handlers act
 * on guest memory and registers, and how a waiting getkey call gets its key. The tests drive
 * global machine state directly: a scancode goes into g_io.kbd_data, bios_int09 turns it into a
 * code in g_bios_keys, and the test or platform_bios_getkey takes it out. Since that state
 * outlives a test, each one starts from fresh_machine and sets or clears by hand the globals it
 * needs that the helper leaves alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/bios.h"
#include "machine/keyboard.h"
#include "machine/platform.h"
#include "machine/poll.h"
#include "machine/ports.h"
#include "machine/vga.h"
#include "runtime/far.h"
#include "runtime/memory.h"

namespace {

// The fixed clock of 1000000 us is the base for the exact times expected later. The scancode
// queue, rt_poll_fn and the g_io fields are not set here, so a test that depends on them must do
// so itself.
void fresh_machine() {
    mem_reset();
    vga_reset(&g_vga);
    far_reset();
    g_load_seg = 0x800;
    g_platform.opts = PlatformOptions{};
    g_platform.opts.headless = 1;
    platform_test_set_clock(1000000);
    key_ring_clear(&g_bios_keys);
}

// CS matches the g_load_seg of fresh_machine, and the stack lies at 7000:FFF0, well away from the
// vector table and the BIOS data that the tests read.
CpuContext guest() {
    CpuContext c{};
    c.SS = 0x7000;
    c.SP = 0xFFF0;
    c.CS = 0x0800;
    c.IF = 1;
    return c;
}

void other_fn(CpuContext *) {}

TEST(PlatformInstall, FillsTheTableAndRegistersTheHandlers) {
    fresh_machine();
    // Leftovers of a previous program: a game vector and waiting scancodes.
    mem_wr16(0, 0x24, 0x1234);
    // The vector written just above is at 0x24 = 9 * 4, the offset word of vector 9, so the loop
    // below also proves that install replaces an old vector.
    key_ring_put(&g_scancode_queue, 0x1E);
    // Both pointers are cleared so that finding them set afterwards can only be the work of
    // platform_install.
    rt_poll_fn = nullptr;
    g_vga.status_clock = nullptr;
    // Taken after the test's own store, which would count too. The table alone is 256 * 4 = 1024
    // byte writes, leaving exactly 4 for everything else install stores.
    const uint32_t before = g_mem_writes;
    platform_install();
    EXPECT_EQ(g_mem_writes - before, 1028u);
    for (int v = 0; v < 256; ++v) {
        const uint16_t off = mem_rd16(0, (uint16_t)(v * 4));
        const uint16_t seg = mem_rd16(0, (uint16_t)(v * 4 + 2));
        const uint16_t want = v == 8 ? BIOS_INT08_OFF : v == 9 ? BIOS_INT09_OFF : BIOS_IRET_OFF;
        EXPECT_EQ(seg, BIOS_SEG) << v;
        EXPECT_EQ(off, want) << v;
    }
    struct Entry {
        uint16_t off;
        FarFn fn;
        const char *name;
    };
    const Entry entries[] = {{BIOS_INT08_OFF, bios_int08, "bios_int08"},
                             {BIOS_INT09_OFF, bios_int09, "bios_int09"},
                             {BIOS_IRET_OFF, bios_dummy, "bios_iret"}};
    for (const Entry &e : entries) {
        // A nonzero start shows that the lookup really writes the flags, rather than leaving the
        // variable as it was.
        uint32_t flags = 7;
        const char *name = nullptr;
        EXPECT_EQ(far_lookup_ex(BIOS_SEG, e.off, &flags, &name), e.fn) << e.name;
        EXPECT_EQ(flags, 0u);
        EXPECT_STREQ(name, e.name);
    }
    EXPECT_EQ(rt_poll_fn, &poll);
    EXPECT_EQ(g_vga.status_clock, &status_read);
    EXPECT_TRUE(key_ring_empty(&g_scancode_queue));
    EXPECT_DOUBLE_EQ(g_grid_origin_us, 1000000.0);
    EXPECT_DOUBLE_EQ(g_next_frame_us, 1000000.0 + POLL_FRAME_PERIOD_US);
    EXPECT_DOUBLE_EQ(g_next_tick_us, 1000000.0 + 1000000.0 / pit_ch0_hz());
}

// A handler registered before install wins over the built-in one at the same address, while the
// other addresses still get theirs.
TEST(PlatformInstall, KeepsAnEarlierRegistration) {
    fresh_machine();
    far_register_abs(BIOS_SEG, BIOS_INT08_OFF, other_fn, "mine", 1);
    platform_install();
    EXPECT_EQ(far_lookup(BIOS_SEG, BIOS_INT08_OFF), &other_fn);
    EXPECT_EQ(far_lookup(BIOS_SEG, BIOS_INT09_OFF), &bios_int09);
}

TEST(BiosHandlers, InterruptReturnTakesOnlyIfAndDf) {
    struct Case {
        uint16_t flags_word;
        uint8_t want_if, want_df;
    };
    // IF is bit 9 (0x0200) and DF is bit 10 (0x0400). 0x0E03 also carries CF and OF, and 0xFDFF
    // has every bit but IF, so a handler that loaded the whole word would disturb the flags
    // checked below.
    const Case cases[] = {{0x0002, 0, 0}, {0x0202, 1, 0}, {0x0402, 0, 1}, {0x0E03, 1, 1}, {0xFDFF, 0, 1}};
    FarFn handlers[] = {bios_dummy, bios_int08, bios_int09};
    for (FarFn h : handlers) {
        for (const Case &k : cases) {
            fresh_machine();
            CpuContext c = guest();
            // Popping IP, CS and flags adds 6: 0xFFFA + 6 = 0x10000, which is 0 in 16 bits.
            c.SP = 0xFFFA;  // the three words at the top of the segment
            mem_wr16(c.SS, 0xFFFA, 0x1111);
            mem_wr16(c.SS, 0xFFFC, 0x2222);
            mem_wr16(c.SS, 0xFFFE, k.flags_word);
            // IF and DF start as the opposite of the wanted values, so a handler that leaves them
            // untouched fails.
            c.IF = (uint8_t)!k.want_if;
            c.DF = (uint8_t)!k.want_df;
            c.CF = 1;
            c.ZF = 1;
            c.OF = 0;
            h(&c);
            EXPECT_EQ(c.SP, 0x0000) << "wraps inside the stack segment";
            EXPECT_EQ(c.IF, k.want_if) << std::hex << k.flags_word;
            EXPECT_EQ(c.DF, k.want_df) << std::hex << k.flags_word;
            EXPECT_EQ(c.CF, 1);
            EXPECT_EQ(c.ZF, 1);
            EXPECT_EQ(c.OF, 0);
        }
    }
}

TEST(BiosHandlers, TimerCountsTicksAndWrapsAtMidnight) {
    struct Case {
        uint32_t before, after;
        uint8_t midnight;
        uint32_t writes;
    };
    // The second case carries from the low word into the high one. A dword store counts as 4
    // writes; the fifth at midnight is the flag byte.
    const Case cases[] = {
        {0, 1, 0, 4},
        {0x0000FFFF, 0x00010000, 0, 4},
        {1573038, 1573039, 0, 4},
        {1573039, 0, 1, 5},  // 1800AFh + 1 is one day
    };
    for (const Case &k : cases) {
        fresh_machine();
        mem_wr32(0, BIOS_TICK_ADDR, k.before);
        CpuContext c = guest();
        c.SP = 0x1000;
        const uint32_t w = g_mem_writes;
        bios_int08(&c);
        EXPECT_EQ(mem_rd32(0, BIOS_TICK_ADDR), k.after) << k.before;
        EXPECT_EQ(ram[BIOS_MIDNIGHT_ADDR], k.midnight) << k.before;
        EXPECT_EQ(g_mem_writes - w, k.writes) << k.before;
        EXPECT_EQ(c.SP, 0x1006);
    }
}

TEST(BiosHandlers, KeyboardTurnsMakeCodesIntoAscii) {
    struct Case {
        uint8_t port60;
        int queued;  // -1: nothing queued
    };
    // Bit 7 marks a release: 0x9E is 0x1E + 0x80 and queues nothing. A pressed key without a
    // character, such as 0x48, still queues a 0, which is why "nothing" needs -1.
    const Case cases[] = {
        {0x1E, 'a'}, {0x10, 'q'}, {0x2C, 'z'}, {0x32, 'm'}, {0x02, '1'}, {0x0B, '0'}, {0x0C, '-'},
        {0x0D, '='}, {0x1A, '['}, {0x1B, ']'}, {0x27, ';'}, {0x28, '\''}, {0x29, '`'}, {0x33, ','},
        {0x35, '/'}, {0x01, 0x1B}, {0x0E, 0x08}, {0x1C, 0x0D}, {0x39, ' '}, {0x0F, 0},   {0x1D, 0},
        {0x2A, 0},   {0x48, 0},   {0x3B, 0},   {0x7F, 0},   {0x9E, -1},  {0x81, -1},  {0xC8, -1},
    };
    for (const Case &k : cases) {
        fresh_machine();
        g_io.kbd_data = k.port60;
        CpuContext c = guest();
        c.SP = 0x1000;
        bios_int09(&c);
        EXPECT_EQ(c.SP, 0x1006);
        if (k.queued < 0) {
            EXPECT_TRUE(key_ring_empty(&g_bios_keys)) << std::hex << (int)k.port60;
        } else {
            ASSERT_FALSE(key_ring_empty(&g_bios_keys)) << std::hex << (int)k.port60;
            EXPECT_EQ(key_ring_get(&g_bios_keys), k.queued) << std::hex << (int)k.port60;
            EXPECT_TRUE(key_ring_empty(&g_bios_keys));
        }
    }
}

// A host key press travels the whole way to getch: key_event queues its
// scancodes, and bios_int09 turns each into the BIOS ring's code. The last
// code is the key's own character (a carried Ctrl or Alt comes first, as 0).
struct HostChar {
    int scancode;
    char ascii;
};

// Letters run from 4, so 'm' is 4 + 12 = 16, the code the scripted key test uses. Digits 1 to 9
// take 30 to 38 and '0' follows at 39. Codes 40 and 88 both give 0x0D.
std::vector<HostChar> host_chars() {
    std::vector<HostChar> v;
    for (int i = 0; i < 26; ++i) v.push_back({4 + i, (char)('a' + i)});
    for (int i = 0; i < 9; ++i) v.push_back({30 + i, (char)('1' + i)});
    const HostChar others[] = {{39, '0'}, {40, 0x0D}, {41, 0x1B}, {42, 0x08}, {44, ' '}, {45, '-'},
                               {46, '='}, {54, ','},  {55, '.'},  {56, '/'},  {88, 0x0D}};
    for (const HostChar &h : others) v.push_back(h);
    return v;
}

TEST(BiosHandlers, HostKeysReachTheKeyRingAsTheirCharacters) {
    for (const HostChar &h : host_chars()) {
        fresh_machine();
        platform_set_key_hook(nullptr);
        // fresh_machine empties only the BIOS ring, so scancodes left by an earlier test or key
        // must be dropped here.
        key_ring_clear(&g_scancode_queue);
        key_event(h.scancode, 1);
        ASSERT_FALSE(key_ring_empty(&g_scancode_queue)) << h.scancode;
        // No queued byte can equal -1, so a key that produces nothing fails the comparison below.
        int last = -1;
        while (!key_ring_empty(&g_scancode_queue)) {
            g_io.kbd_data = key_ring_get(&g_scancode_queue);
            CpuContext c = guest();
            bios_int09(&c);
            while (!key_ring_empty(&g_bios_keys)) last = key_ring_get(&g_bios_keys);
        }
        EXPECT_EQ(last, (uint8_t)h.ascii) << "host scancode " << h.scancode;
        key_event(h.scancode, 0);  // the release adds nothing to the ring
        while (!key_ring_empty(&g_scancode_queue)) {
            g_io.kbd_data = key_ring_get(&g_scancode_queue);
            CpuContext c = guest();
            bios_int09(&c);
        }
        EXPECT_TRUE(key_ring_empty(&g_bios_keys)) << h.scancode;
    }
}

int g_port60_reads;
// Direction 0 is a port read; writes and other ports are ignored.
void count_port60(int direction, uint16_t port, uint8_t) {
    if (direction == 0 && port == 0x60) ++g_port60_reads;
}

TEST(BiosHandlers, KeyboardReadsThePortThroughTheTrace) {
    fresh_machine();
    g_port60_reads = 0;
    g_io.trace = count_port60;
    g_io.kbd_data = 0x1E;
    CpuContext c = guest();
    bios_int09(&c);
    // The hook is global and would go on counting in later tests.
    g_io.trace = nullptr;
    EXPECT_EQ(g_port60_reads, 1);
}

TEST(BiosGetkey, PollsUntilAScriptedKeyArrives) {
    fresh_machine();
    g_io.pic_mask = 0;
    platform_install();
    ScriptEvent events[2] = {};
    // The clock starts at 1000000, so the key is due 250000 us into the wait. The release at
    // 1300000 gives the upper bound for the time check.
    events[0] = {1250000, SCRIPT_KEY_DOWN, 16, ""};  // M at 1.25 s
    events[1] = {1300000, SCRIPT_KEY_UP, 16, ""};
    g_script_events = events;
    g_script_count = 2;
    g_script_cursor = 0;
    CpuContext c = guest();
    EXPECT_EQ(platform_bios_getkey(&c), 'm');
    const uint64_t now = platform_now_us();
    EXPECT_GE(now, 1250000u);
    EXPECT_LT(now, 1300000u) << "idle polls jump the clock straight to the event";
    // Whatever interrupts ran during the wait must leave the caller's stack and interrupt flag as
    // they were.
    EXPECT_EQ(c.SP, 0xFFF0);
    EXPECT_EQ(c.IF, 1);
    // The events array is local to this test, so the global pointer must be dropped before it goes
    // out of scope.
    g_script_events = nullptr;
    g_script_count = 0;
    g_script_cursor = 0;
}

TEST(BiosGetkey, TakesAWaitingKeyWithoutPolling) {
    fresh_machine();
    // With no poll function set, both keys must come straight from the ring, oldest first.
    rt_poll_fn = nullptr;
    key_ring_put(&g_bios_keys, 'x');
    key_ring_put(&g_bios_keys, 'y');
    CpuContext c = guest();
    EXPECT_EQ(platform_bios_getkey(&c), 'x');
    EXPECT_EQ(platform_bios_getkey(&c), 'y');
}

}  // namespace
