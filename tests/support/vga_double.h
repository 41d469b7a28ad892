/*
 * Exposes the flat VGA window's bytes for direct inspection and presetting.
 */
#pragma once
#include <cstdint>

#include "runtime/memory.h"

extern uint8_t g_vga_double[0x10000];
