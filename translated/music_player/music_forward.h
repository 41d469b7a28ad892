// The bound on the bytes one forwarded message sends.
//
// One event or system-exclusive message forwards at most MUSIC_FORWARD_MAX
// data bytes, the 64 KiB window of its track once: a corrupt length would
// otherwise hold the timer interrupt for hours. music_forward_bounded says
// whether `sent` bytes have reached the bound, and says so once on standard
// error the first time; `what` names the message and `length` is its length.
#pragma once

#include <cstdint>

constexpr uint32_t MUSIC_FORWARD_MAX = 0x10000;
bool music_forward_bounded(uint32_t sent, uint32_t length, const char *what);
