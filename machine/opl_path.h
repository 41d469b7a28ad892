// The OPL register path: FM register writes from the port emulation travel to
// the audio thread through a lock-free single-producer single-consumer ring;
// the same path answers status reads well enough for the FM driver's
// timer-1 chip test.
#pragma once

#include <atomic>
#include <cstdint>

#include "machine/opl_chip.h"

constexpr uint32_t OPL_RING_SIZE = 8192;
constexpr uint32_t OPL_RING_MASK = OPL_RING_SIZE - 1;

struct OplWriteRing {
    uint32_t entries[OPL_RING_SIZE];  // register << 8 | value; register bit 8 = second bank
    std::atomic<int32_t> write_index;  // free-running; written by the producer only
    std::atomic<int32_t> read_index;   // free-running; written by the consumer only
};

extern OplWriteRing g_ring;
extern uint8_t g_opl_status;          // bit 7 IRQ, bit 6 timer 1, bit 5 timer 2
extern uint32_t g_opl_writes;         // writes queued since the last reset
extern uint32_t g_opl_writes_dropped; // writes refused because the ring was full

// Empties the ring and clears the status byte and both counters (audio_init).
void audio_opl_reset();

// Main thread: one register write (0-1FFh) from a data port or the runner.
void audio_opl_write(uint16_t reg, uint8_t value);
uint8_t audio_opl_status();

// Mixing step: applies every queued write to the chip in order, forcing the
// slots of keyed-off channels and cleared rhythm instruments into release.
void audio_opl_drain(opl3_chip *chip);
