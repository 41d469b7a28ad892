// The voice drivers, answered natively. Every DOS program carries Creative's
// CT-VOICE driver (clips held in memory) and the prologue and code-entry
// programs also CTVDSK (clips read from a file) as driver images inside the
// load image. Their code never runs: the runner registers ctvoice_entry or
// ctvdsk_entry at offset 0 of each driver's segment, so every far call the
// game makes to a driver lands here. An entry decodes the clip, hands it to
// the mixer and keeps the game's voice status word up to date.
//
// The call: far call to offset 0, function number in BX; arguments in AX (AL
// for on/off), ES:DI (CT-VOICE addresses), DX:AX (CTVDSK addresses) or a DOS
// file handle in AX (CTVDSK's start). The result comes back in AX (DX for one
// CTVDSK function), CF clear, the return address removed (SP + 4); every
// other register is left as it was.
//
// Everything here runs on the main thread, inside translated code or the
// poll. The audio thread is reached only through the clip hand-over.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

// CTVDSK's error word.
enum : uint16_t {
    CTVDSK_ERR_NONE = 0,
    CTVDSK_ERR_UNSUPPORTED = 1,
    CTVDSK_ERR_PLAYING = 2,
    CTVDSK_ERR_BAD_HANDLE = 6,
    CTVDSK_ERR_NOT_READY = 8,
};

constexpr uint16_t CTVOICE_VERSION = 0x0202;
constexpr uint16_t CTVOICE_STATUS_PLAYING = 0xFFFF;
// CTVDSK reads the rest of the clip file into a host buffer that starts at
// this size and doubles whenever it fills.
constexpr uint32_t CTVDSK_FIRST_BUFFER = 64 * 1024;

// One state for both drivers, cleared before every program start.
struct CtVoiceState {
    uint16_t error;       // CTVDSK's last error (CTVDSK_ERR_*)
    uint16_t ready;       // CTVDSK's initialisation word; 0 = not initialised
    uint16_t base_port;   // given to function 1; nothing depends on it
    uint16_t interrupt;   // given to function 2; nothing depends on it
    uint16_t status_off;  // the game's voice status word
    uint16_t status_seg;
    uint8_t status_set;   // a status word address has been given
    uint8_t speaker;      // given to function 4; nothing depends on it
    uint8_t playing;      // a clip started by a driver call has not been seen to end
};

extern CtVoiceState g_ctvoice;

void ctvoice_entry(CpuContext *c);
void ctvdsk_entry(CpuContext *c);

// Runs at the start of every driver call and on every poll: once the mixer
// has finished the clip a driver call started, the status word falls to 0.
void ctvoice_pump();
// Writes the status word, when the game has given its address.
void set_status(uint16_t value);
// Stops the clip and forgets everything; the runner calls it before each
// program start, so each program sets the driver up again.
void ctvoice_reset();

// Native stand-ins for an older layout of the programs at fixed image
// addresses. Nothing calls ctvoice_register: the runner's signature scan
// registers the driver entries.
void ctvoice_register();
void sb_detect(CpuContext *c);
void sb_dsp_reset(CpuContext *c);
void sb_irq_probe(CpuContext *c);
void sb_irq_probe_jex2b(CpuContext *c);
void mpu401_entry(CpuContext *c);
