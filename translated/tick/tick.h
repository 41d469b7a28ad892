// The game library's tick module: the chained int 08h tick handler, its
// installer and remover, the tick delays and the integer sine. The build and
// variant codes below are the values of the copy lists' variant columns.
#pragma once

#include <cstdint>

// Builds of the tick handler: what it does per tick after g_tick_count + 1.
enum TickBuild : uint8_t {
    TICK_FOUR_COUNTER,  // g_tick_short (u16) + 1, g_tick_total + 1, g_tick_flag = 0, all in DGROUP
    TICK_HOLD,          // g_tick_short (u8) + 1, g_tick_total + 1, g_tick_flag = 0 unless g_tick_hold is 1
    TICK_SINGLE,        // g_tick_flag = 0 in the far data
    TICK_COUNTDOWN,     // g_tick_flag = 0 in the far data, g_tick_countdown - 1 while it holds 1 to 19
};

// Variants of the tick delay: what it does before the wait, after each poll
// of the wait loop and when the count is reached.
enum TickDelayVariant : uint8_t {
    DELAY_KEY_BYTE,       // ends on a nonzero key byte (`KeyFlags.released`, or pro4's key byte)
    DELAY_KEY_BIT_CLEAR,  // clears bit 12 of g_key_bits first, ends when it is set again
    DELAY_KEY_BIT,        // ends when bit 12 of g_key_bits is set; the tick count lives in the argument slot
    DELAY_PLAIN_CLEAR,    // clears bit 12 of g_key_bits first, no key test
    DELAY_PLAIN,          // no key test
    DELAY_MUSIC,          // as DELAY_KEY_BYTE, then restarts the song while g_music_playing is 0
    DELAY_WRITE_BACK,     // no key test; returns the tick count and stores it over the argument
};
