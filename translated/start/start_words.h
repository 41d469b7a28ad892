// The stage-start program's DGROUP word through which it reaches its tick
// flag, which lies in DGROUP itself: once the loader has relocated the
// image, the word holds DGROUP's own paragraph.
#pragma once

#include <cstdint>

constexpr uint16_t START_TICK_WORD = 0x0510;
