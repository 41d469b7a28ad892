// The Nuked OPL3 chip emulator as linked from libadplug. Its header declares C
// functions without a linkage guard, so it is included here, once, inside one.
#pragma once

extern "C" {
#include <adplug/nukedopl.h>
}

// The envelope generator's release phase in the chip version we link (1.7.4:
// off 0, attack 1, decay 2, sustain 3, release 4). A calibration test keys a
// note off through the chip and checks that this is the phase it lands in.
constexpr Bit8u OPL_EG_RELEASE = 4;

// Puts one operator slot into its release phase at once, as a key-off does.
//
// This chip version keeps the envelope rate of the current phase in the slot
// and recomputes it only on a phase change or a rate register write, so the
// phase alone would keep a slot taken out of attack or decay at that phase's
// rate. The slot's sustain/release register is therefore written again with
// the value it holds, and the chip derives the release rate itself.
void opl_slot_release(opl3_slot *slot);
