// Shared pieces of the bonus stage's FLI player (translated/bonus/fli_*.cpp).
#pragma once

#include "translated/framework/recomp_decls.h"

// A whole 320 x 200 picture of one byte per pixel.
constexpr uint32_t FLI_FRAME_BYTES = 64000;
constexpr uint16_t FLI_ROW_BYTES = 320;
