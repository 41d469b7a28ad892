// The PC the programs find at start-up and at every program start: a guest
// interrupt table whose vectors point at three native BIOS handlers in
// segment F000h, the BIOS timer tick in the BIOS data area, and the BIOS
// keyboard handler with its key ring behind `getch`.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

constexpr uint16_t BIOS_SEG = 0xF000;
constexpr uint16_t BIOS_INT08_OFF = 0xFEA5;  // timer
constexpr uint16_t BIOS_INT09_OFF = 0xE987;  // keyboard
constexpr uint16_t BIOS_IRET_OFF = 0xFF53;   // return from interrupt

constexpr uint32_t BIOS_TICK_ADDR = 0x46C;      // dword
constexpr uint32_t BIOS_MIDNIGHT_ADDR = 0x470;  // byte
constexpr uint32_t BIOS_TICKS_PER_DAY = 0x1800B0;

// Fills the interrupt table, registers the BIOS handlers, installs the poll
// and the VGA status clock, empties the scancode queue and restarts the
// poll's clocks. At start-up and before every program.
void platform_install();

// The interrupt return shared by the BIOS handlers: SP += 6; IF and DF come
// from the FLAGS word that was at SS:SP + 4; no other flag changes.
void bios_interrupt_return(CpuContext *c);

void bios_int08(CpuContext *c);
void bios_int09(CpuContext *c);
void bios_dummy(CpuContext *c);

// Waits, polling, for the next BIOS key and returns its ASCII code.
int platform_bios_getkey(CpuContext *c);
