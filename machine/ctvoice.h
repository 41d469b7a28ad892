// The voice-driver emulation: the native entries of the CT-VOICE and CTVDSK
// drivers that the programs carry, and the reset before each program start.
#pragma once

#include "runtime/cpu.h"

// Stops the clip and forgets the status address, the ready word and the error.
void ctvoice_reset();

// The drivers' far-call entries (function number in BX).
void ctvoice_entry(CpuContext *c);
void ctvdsk_entry(CpuContext *c);
