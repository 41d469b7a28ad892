// Test double of the VGA side of the memory rule, until the adapter emulation
// exists: a flat 64 KiB window that records what was written.
#include "tests/support/vga_double.h"

uint8_t g_vga_double[0x10000];

uint8_t vga_mem_read(uint16_t offset) { return g_vga_double[offset]; }
void vga_mem_write(uint16_t offset, uint8_t value) { g_vga_double[offset] = value; }
